// The contract between the context-menu library and its host, in the shape of the desktop's
// component model: reference-counted interfaces found by identifier, HRESULT results, a class
// factory reached through exported C entry points. The host (qpshellhost, or a file-manager
// adaptor) supplies the selection, the menu to fill and its window; the library supplies the
// items and starts our programs. Both sides are built from this one header by one compiler, so
// the interfaces are plain abstract classes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace qp::shellext {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);

inline bool Succeeded(HRESULT hr) { return hr >= 0; }
// A success code that carries a count (QueryContextMenu's identifiers).
inline HRESULT MakeResult(uint16_t count) { return static_cast<HRESULT>(count); }

struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
// The standard text of an identifier: upper case, with braces and hyphens.
inline std::string GuidText(const GUID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                id.Data4[7]);
  return text;
}

// {2F860D81-AF3C-11D4-BDB3-00E0987D2490}: the one class the library serves.
constexpr GUID CLSID_ContextMenu = {0x2F860D81, 0xAF3C, 0x11D4, {0xBD, 0xB3, 0x00, 0xE0, 0x98, 0x7D, 0x24, 0x90}};
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The selection: the file-drop list. Index 0xFFFFFFFF gives the count; otherwise the path
// (UTF-8 bytes as the file system holds them) is copied into buffer, cut to size - 1 bytes
// and ended by a NUL, and its full length is returned (a buffer too small for it is seen
// by the caller). A null buffer only returns the length.
struct IDropFiles : IUnknown {
  virtual uint32_t DragQueryFile(uint32_t index, char* buffer, uint32_t size) = 0;

 protected:
  ~IDropFiles() = default;
};

constexpr uint16_t CF_HDROP = 15;
constexpr uint32_t DVASPECT_CONTENT = 1;
constexpr uint32_t TYMED_HGLOBAL = 1;

struct FORMATETC {
  uint16_t cfFormat;
  uint32_t dwAspect;
  int32_t lindex;
  uint32_t tymed;
};
// The storage medium of a drop list; released by ReleaseStgMedium.
struct STGMEDIUM {
  uint32_t tymed = 0;
  IDropFiles* hDrop = nullptr;
};
inline void ReleaseStgMedium(STGMEDIUM& medium) {
  if (medium.hDrop) medium.hDrop->Release();
  medium.hDrop = nullptr;
}

struct IDataObject : IUnknown {
  // Fills medium (one reference that the caller releases) or returns a failure code.
  virtual HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) = 0;

 protected:
  ~IDataObject() = default;
};

// A 16 x 16 picture beside a menu entry: rows from the top, bytes red, green, blue.
struct TMenuBitmap {
  int Width = 0, Height = 0, BitsPerPixel = 0;
  const uint8_t* Pixels = nullptr;
};

constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_BYPOSITION = 0x0400;
constexpr uint32_t MF_POPUP = 0x0010;
constexpr uint32_t MF_SEPARATOR = 0x0800;

// A menu of the host, filled by position as the desktop's menus are: an entry inserted at a
// position goes before the entry that held it; a position past the end appends.
struct IMenu {
  // item: the command identifier, or for MF_POPUP the IMenu* of the popup (as an integer).
  virtual bool InsertMenu(uint32_t position, uint32_t flags, uintptr_t item, const char* text) = 0;
  // A new empty popup that this menu's host owns; null when it cannot be made.
  virtual IMenu* CreatePopupMenu() = 0;
  virtual bool SetMenuItemBitmaps(uint32_t position, uint32_t flags, const TMenuBitmap* unchecked,
                                  const TMenuBitmap* checked) = 0;

 protected:
  ~IMenu() = default;
};

// The owner window of a command: where the library's messages are shown.
constexpr uint32_t MB_ICONERROR = 0x0010;
struct IOwnerWindow {
  virtual void MessageBox(const char* text, const char* caption, uint32_t flags) = 0;

 protected:
  ~IOwnerWindow() = default;
};

constexpr uint32_t CMF_NORMAL = 0x0000;
constexpr uint32_t CMF_DEFAULTONLY = 0x0001;
constexpr uint32_t CMF_VERBSONLY = 0x0002;
constexpr uint32_t CMF_EXPLORE = 0x0004;

// lpVerb: a command offset (below 0x10000) or the address of a verb text.
struct CMINVOKECOMMANDINFO {
  IOwnerWindow* hwnd = nullptr;
  uintptr_t lpVerb = 0;
};

struct IShellExtInit : IUnknown {
  virtual HRESULT Initialize(const void* pidlFolder, IDataObject* dataObject, const char* progIdKey) = 0;

 protected:
  ~IShellExtInit() = default;
};

struct IContextMenu : IUnknown {
  virtual HRESULT QueryContextMenu(IMenu* menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t idCmdLast,
                                   uint32_t flags) = 0;
  virtual HRESULT InvokeCommand(const CMINVOKECOMMANDINFO& info) = 0;
  virtual HRESULT GetCommandString(uintptr_t idCmd, uint32_t type, uint32_t* reserved, char* buffer,
                                   uint32_t size) = 0;

 protected:
  ~IContextMenu() = default;
};

// The library's exports, as the host finds them with dlsym.
using DllGetClassObjectFn = HRESULT (*)(const GUID& clsid, const GUID& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
// Points the machine root of the registry at another file (null or "" restores the default),
// for tests and for hosts that keep their own registry.
using QpSetRegistryFileFn = void (*)(const char* machineFile);
// Points the mount table and the kernel's device tree that tell removable drives elsewhere
// (null or "" restores the system's own), for tests.
using QpSetSystemViewFn = void (*)(const char* mountInfo, const char* sysRoot);

}  // namespace qp::shellext
