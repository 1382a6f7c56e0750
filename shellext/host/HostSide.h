// What a host of the context-menu library supplies: a menu filled by position, the selection
// as a data object, an owner window for messages, and the loaded library itself. qpshellhost
// and the tests use these; a file-manager adaptor would too.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shellext/ShellExtApi.h"

namespace qp::shellhost {

using namespace qp::shellext;

class THostMenu;

struct THostEntry {
  enum TKind { Item, Separator, Popup } Kind = Item;
  uint32_t Id = 0;
  std::string Text;
  THostMenu* Submenu = nullptr;
  const TMenuBitmap* Bitmap = nullptr;
};

// A menu as the desktop keeps one: an entry inserted at a position goes before the entry
// that held it, a position past the end appends; bitmaps go only to existing positions.
class THostMenu final : public IMenu {
 public:
  bool InsertMenu(uint32_t position, uint32_t flags, uintptr_t item, const char* text) override;
  IMenu* CreatePopupMenu() override;
  bool SetMenuItemBitmaps(uint32_t position, uint32_t flags, const TMenuBitmap* unchecked,
                          const TMenuBitmap* checked) override;

  std::vector<THostEntry> Entries;

 private:
  std::vector<std::unique_ptr<THostMenu>> FPopups;
};

// One line per entry, popups' entries indented by two blanks:
// "separator", "item<TAB>offset<TAB>icon|-<TAB>text", "popup<TAB>icon|-<TAB>text".
// The offset is the identifier less idCmdFirst.
std::string MenuListing(const THostMenu& menu, uint32_t idCmdFirst, int indent = 0);

// The selection: the paths as a file-drop list; without a drop list GetData fails with
// DV_E_FORMATETC.
class TDataObject final : public IDataObject {
 public:
  explicit TDataObject(std::vector<std::string> paths, bool hasDropList = true);
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override;
  HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) override;

 private:
  ~TDataObject() = default;
  std::vector<std::string> FPaths;
  bool FHasDropList;
  std::atomic<uint32_t> FRefs{1};
};

// Messages of the library go to a function (a test records them; the host prints them).
class TOwnerWindow final : public IOwnerWindow {
 public:
  explicit TOwnerWindow(std::function<void(const std::string& text, const std::string& caption)> show)
      : FShow(std::move(show)) {}
  void MessageBox(const char* text, const char* caption, uint32_t) override { FShow(text ? text : "", caption ? caption : ""); }

 private:
  std::function<void(const std::string&, const std::string&)> FShow;
};

// The library loaded by absolute path with its exports; it is unloaded when it says it can be.
class TShellExtLibrary {
 public:
  explicit TShellExtLibrary(const std::string& path);
  ~TShellExtLibrary();
  TShellExtLibrary(const TShellExtLibrary&) = delete;
  TShellExtLibrary& operator=(const TShellExtLibrary&) = delete;

  bool Loaded() const { return FHandle != nullptr; }
  const std::string& Error() const { return FError; }

  DllGetClassObjectFn GetClassObject = nullptr;
  DllCanUnloadNowFn CanUnloadNow = nullptr;
  DllRegisterServerFn RegisterServer = nullptr;
  DllUnregisterServerFn UnregisterServer = nullptr;
  QpSetRegistryFileFn SetRegistryFile = nullptr;
  QpSetSystemViewFn SetSystemView = nullptr;

  // A new context-menu object through the class factory (null on failure).
  IContextMenu* CreateContextMenu(HRESULT* result = nullptr);

 private:
  void* FHandle = nullptr;
  std::string FError;
};

// The library that the machine registry names for the context-menu class, when the class is
// also approved; empty otherwise.
std::string RegisteredLibrary();

}  // namespace qp::shellhost
