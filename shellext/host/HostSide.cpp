/*
 * Plays the host for a context-menu library. TShellExtLibrary loads the library and gets a context
 * menu from its class factory; TDataObject hands out the selection as a drop list. THostMenu
 * records what is inserted into it, and MenuListing turns that record into text. RegisteredLibrary
 * finds the library's path through the registry.
 */
#include "shellext/host/HostSide.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/registry.h"

namespace qp::shellhost {

namespace {

// Holds its own copy of the paths, so a drop list may outlive the data object that made it. The
// private destructor leaves Release as the way to end it.
class TDropFiles final : public IDropFiles {
 public:
  explicit TDropFiles(const std::vector<std::string>& paths) : FPaths(paths) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    // The count is kept in a local because no member may be read after the delete.
    const uint32_t left = --FRefs;
    if (left == 0) delete this;
    return left;
  }
  uint32_t DragQueryFile(uint32_t index, char* buffer, uint32_t size) override {
    if (index == 0xFFFFFFFFu) return static_cast<uint32_t>(FPaths.size());
    if (index >= FPaths.size()) return 0;
    const std::string& p = FPaths[index];
    if (buffer && size > 0) {
      // One byte is left for the NUL: "/home/a" with size 5 copies "/hom" and still returns 7,
      // which shows the caller that the text was cut.
      const std::size_t n = std::min<std::size_t>(p.size(), size - 1);
      std::memcpy(buffer, p.data(), n);
      buffer[n] = '\0';
    }
    return static_cast<uint32_t>(p.size());
  }

 private:
  ~TDropFiles() = default;
  std::vector<std::string> FPaths;
  // The first reference belongs to the creator; GetData passes it on in the medium.
  std::atomic<uint32_t> FRefs{1};
};

}  // namespace

bool THostMenu::InsertMenu(uint32_t position, uint32_t flags, uintptr_t item, const char* text) {
  if (!(flags & MF_BYPOSITION)) return false;
  THostEntry e;
  if (flags & MF_SEPARATOR) {
    e.Kind = THostEntry::Separator;
  } else if (flags & MF_POPUP) {
    e.Kind = THostEntry::Popup;
    // The integer is cast straight to THostMenu, so the popup must be one of ours, and IMenu must
    // stay at the start of the object.
    e.Submenu = reinterpret_cast<THostMenu*>(item);
  } else {
    e.Id = static_cast<uint32_t>(item);
  }
  if (text && e.Kind != THostEntry::Separator) e.Text = text;
  if (position >= Entries.size()) Entries.push_back(e);
  else Entries.insert(Entries.begin() + position, e);
  return true;
}

IMenu* THostMenu::CreatePopupMenu() {
  // Each popup is allocated on its own, so the pointers kept in Submenu stay valid while FPopups
  // grows. They end with the menu that made them.
  FPopups.push_back(std::make_unique<THostMenu>());
  return FPopups.back().get();
}

bool THostMenu::SetMenuItemBitmaps(uint32_t position, uint32_t flags, const TMenuBitmap* unchecked,
                                   const TMenuBitmap*) {
  if (!(flags & MF_BYPOSITION) || position >= Entries.size()) return false;
  // Only the pointer is kept, so the picture must live as long as the entry is used. The picture
  // for the checked state is ignored.
  Entries[position].Bitmap = unchecked;
  return true;
}

// Writes one line per entry with tab-separated fields, a popup's entries following it two blanks
// deeper. Command numbers are offsets: Id 105 with idCmdFirst 100 prints 5.
std::string MenuListing(const THostMenu& menu, uint32_t idCmdFirst, int indent) {
  std::string out;
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  for (const THostEntry& e : menu.Entries) {
    const char* icon = e.Bitmap ? "icon" : "-";
    switch (e.Kind) {
      case THostEntry::Separator: out += pad + "separator\n"; break;
      case THostEntry::Item:
        out += pad + "item\t" + std::to_string(e.Id - idCmdFirst) + "\t" + icon + "\t" + e.Text + "\n";
        break;
      case THostEntry::Popup:
        out += pad + "popup\t" + icon + "\t" + e.Text + "\n";
        if (e.Submenu) out += MenuListing(*e.Submenu, idCmdFirst, indent + 1);
        break;
    }
  }
  return out;
}

TDataObject::TDataObject(std::vector<std::string> paths, bool hasDropList)
    : FPaths(std::move(paths)), FHasDropList(hasDropList) {}

HRESULT TDataObject::QueryInterface(const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(iid == IID_IUnknown || iid == IID_IDataObject)) return E_NOINTERFACE;
  *object = static_cast<IDataObject*>(this);
  AddRef();
  return S_OK;
}

uint32_t TDataObject::Release() {
  const uint32_t left = --FRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT TDataObject::GetData(const FORMATETC& format, STGMEDIUM& medium) {
  // tymed is a set of bits, so a caller may offer other media as well. On refusal the medium is
  // left as it was.
  if (!FHasDropList || format.cfFormat != CF_HDROP || !(format.tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
  medium.tymed = TYMED_HGLOBAL;
  // The new object's one reference goes to the caller, who drops it with ReleaseStgMedium.
  medium.hDrop = new TDropFiles(FPaths);
  return S_OK;
}

TShellExtLibrary::TShellExtLibrary(const std::string& path) {
  // dlopen would search the library folders for a bare name and resolve a relative path against
  // the current folder.
  if (path.empty() || path[0] != '/') {
    FError = "the library must be named by an absolute path: " + path;
    return;
  }
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
  // the library's symbols out of those loaded after it.
  FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* e = ::dlerror();
    FError = e ? e : "cannot load " + path;
    return;
  }
  GetClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(FHandle, "DllGetClassObject"));
  CanUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(FHandle, "DllCanUnloadNow"));
  RegisterServer = reinterpret_cast<DllRegisterServerFn>(::dlsym(FHandle, "DllRegisterServer"));
  UnregisterServer = reinterpret_cast<DllUnregisterServerFn>(::dlsym(FHandle, "DllUnregisterServer"));
  SetRegistryFile = reinterpret_cast<QpSetRegistryFileFn>(::dlsym(FHandle, "QpSetRegistryFile"));
  SetSystemView = reinterpret_cast<QpSetSystemViewFn>(::dlsym(FHandle, "QpSetSystemView"));
  // The two Qp exports are not demanded here, so their pointers may be null and need a test before
  // use.
  if (!GetClassObject || !CanUnloadNow || !RegisterServer || !UnregisterServer) {
    FError = "not a context-menu library: " + path;
    ::dlclose(FHandle);
    // Cleared so that the destructor does not close the handle a second time.
    FHandle = nullptr;
  }
}

TShellExtLibrary::~TShellExtLibrary() {
  // If the library does not agree, it stays loaded, since objects still held would otherwise lose
  // their code.
  if (FHandle && CanUnloadNow() == S_OK) ::dlclose(FHandle);
}

IContextMenu* TShellExtLibrary::CreateContextMenu(HRESULT* result) {
  HRESULT hr = E_FAIL;
  IContextMenu* menu = nullptr;
  IClassFactory* factory = nullptr;
  if (Loaded()) {
    hr = GetClassObject(CLSID_ContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (Succeeded(hr)) {
      hr = factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu));
      // The factory is needed for one call and is released whether or not that call succeeded; the
      // menu carries its own reference, which the caller must release.
      factory->Release();
    }
  }
  if (result) *result = hr;
  return Succeeded(hr) ? menu : nullptr;
}

// The class must have an entry in the approved list, whose text is not looked at, and a registered
// server path.
std::string RegisteredLibrary() {
  using namespace qp::platform;
  const std::string clsid = GuidText(CLSID_ContextMenu);
  std::string approved, library;
  if (!RegistryReadString(RegistryRoot::LocalMachine,
                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved", clsid, approved))
    return {};
  if (!RegistryReadString(RegistryRoot::LocalMachine, std::string("Software\\Classes\\CLSID\\") + clsid + "\\InprocServer32",
                          "", library))
    return {};
  // A path that is not absolute counts as not registered, in line with what TShellExtLibrary
  // accepts.
  return !library.empty() && library[0] == '/' ? library : std::string();
}

}  // namespace qp::shellhost
