/*
 * Serves the context-menu class to COM: hands out its factory, tells the host whether the library
 * may be unloaded, and writes or removes the registry entries. A host asks DllGetClassObject for
 * the factory, whose CreateInstance makes a new TContextMenu per call. Unloading depends on two
 * counters, the live menu objects and the locks taken through LockServer. The exports that
 * register or pass on settings catch exceptions themselves, so that none crosses the C interface
 * into the host.
 */
#include "shellext/ComServer.h"

#include <atomic>

#include "shellext/ContextMenu.h"
#include "shellext/LiveObjects.h"
#include "shellext/RegistryFile.h"
#include "shellext/ShellIni.h"

namespace qp::shellext {

namespace {

std::atomic<int> LockCount{0};

const char* const Description = "Quillpack Shell Extension 32";
const char* const ApprovedKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// The class keys are machine-wide: they go below the machine root's Software\Classes.
const char* const ClassesRoot = "Software\\Classes\\";

// The factory lives as long as the library; its references only count.
class TContextMenuFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override { return --FRefs; }

  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      TContextMenu* menu = new TContextMenu;
      // The new object starts with one reference. QueryInterface adds the caller's and Release
      // drops the first, so the count ends at one; for an unsupported interface it falls to zero
      // and the object deletes itself.
      const HRESULT hr = menu->QueryInterface(iid, object);
      menu->Release();
      return hr;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT LockServer(bool lock) override {
    lock ? ++LockCount : --LockCount;
    return S_OK;
  }

 private:
  std::atomic<uint32_t> FRefs{1};
};

TContextMenuFactory& Factory() {
  static TContextMenuFactory factory;
  return factory;
}

// 16 x 16, 24 bits: a blue-edged parcel with a band and a clasp.
struct TPicture {
  // Rows follow each other without padding, three bytes a pixel: the one at x = 1, y = 3 starts at
  // (3 * 16 + 1) * 3 = 147.
  uint8_t Pixels[16 * 16 * 3];
  TMenuBitmap Bitmap;
  TPicture() {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        uint8_t r = 0xFF, g = 0xFF, b = 0xFF;  // white stands for transparent
        const bool inside = x >= 1 && x <= 14 && y >= 3 && y <= 14;
        const bool edge = inside && (x == 1 || x == 14 || y == 3 || y == 14);
        if (edge) r = 0x1F, g = 0x3F, b = 0x8F;
        else if (inside && (x == 7 || x == 8)) r = 0xD0, g = 0x30, b = 0x30;
        else if (inside) r = 0xF0, g = 0xD0, b = 0x90;
        if ((x == 6 || x == 9) && y >= 0 && y <= 3) r = 0xD0, g = 0x30, b = 0x30;
        uint8_t* p = Pixels + (y * 16 + x) * 3;
        p[0] = r, p[1] = g, p[2] = b;
      }
    }
    // Points into this object's own array, so a copied TPicture would still refer to the pixels of
    // the first.
    Bitmap = {16, 16, 24, Pixels};
  }
};

// Made when the library is loaded, with the factory.
const TPicture Picture;
// Calls Factory() while the library loads, so the static inside it is built then and not at the
// first request.
[[maybe_unused]] TContextMenuFactory& RegisterContextMenuFactory = Factory();

}  // namespace

const TMenuBitmap* MenuItemBitmap() { return &Picture.Bitmap; }

bool UpdateRegistry(bool doRegister) {
  const std::string clsid = GuidText(CLSID_ContextMenu);
  const std::string classKey = std::string(ClassesRoot) + "CLSID\\" + clsid;
  const std::string handlers[] = {std::string(ClassesRoot) + "*\\shellex", std::string(ClassesRoot) + "Folder\\shellex"};
  if (doRegister) {
    const std::string library = LibraryFile();
    if (library.empty()) return false;
    // The && chain stops at the first failed write, and the loop below then writes nothing more
    // because ok is already false.
    bool ok = RegWriteString(classKey, "", Description) &&
              RegWriteString(classKey + "\\InprocServer32", "", library) &&
              RegWriteString(classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    for (const std::string& shellex : handlers) {
      ok = ok && RegWriteString(shellex, "", "") && RegWriteString(shellex + "\\ContextMenuHandlers", "", "") &&
           RegWriteString(shellex + "\\ContextMenuHandlers\\Quillpack", "", clsid);
    }
    return ok && RegWriteString(ApprovedKey, clsid, "Quillpack Shell Extension");
  }
  // The InprocServer32 subkey goes before the class key that holds it, and a failed deletion skips
  // those after it.
  return RegDeleteKey(handlers[0] + "\\ContextMenuHandlers\\Quillpack") &&
         RegDeleteKey(handlers[1] + "\\ContextMenuHandlers\\Quillpack") &&
         RegDeleteKey(classKey + "\\InprocServer32") && RegDeleteKey(classKey);
}

}  // namespace qp::shellext

using namespace qp::shellext;

#define QP_EXPORT extern "C" __attribute__((visibility("default")))

QP_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == CLSID_ContextMenu)) return CLASS_E_CLASSNOTAVAILABLE;
  return Factory().QueryInterface(iid, object);
}

// S_FALSE keeps the library loaded while a menu object exists or a lock is held; after an early
// unload the host would call code that is gone.
QP_EXPORT HRESULT DllCanUnloadNow() { return LiveObjects() > 0 || LockCount > 0 ? S_FALSE : S_OK; }

QP_EXPORT HRESULT DllRegisterServer() {
  try {
    return UpdateRegistry(true) ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

QP_EXPORT HRESULT DllUnregisterServer() {
  try {
    return UpdateRegistry(false) ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

QP_EXPORT void QpSetSystemView(const char* mountInfo, const char* sysRoot) {
  try {
    // A null argument is replaced by an empty text before it is passed on.
    SetSystemView(mountInfo ? mountInfo : "", sysRoot ? sysRoot : "");
  } catch (...) {
  }
}

QP_EXPORT void QpSetRegistryFile(const char* machineFile) {
  try {
    SetMachineRegistryFile(machineFile ? machineFile : "");
  } catch (...) {
  }
}
