// The context-menu object: reads the selection, chooses and inserts the items, and starts our
// programs when one is picked. One object per right-click.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "shellext/ShellExtApi.h"

namespace qp::shellext {

// The kinds of a path, compared as texts.
extern const char* const KindError;    // "IsError"
extern const char* const KindFile;     // "IsFile"
extern const char* const KindZipZip;   // "IsZipZip"
extern const char* const KindZip;      // "IsZip"

std::string GetFileKind(const std::string& path);
// A long path cut to about 45 characters by dropping leading folders for "/...".
std::string ShortenPath(const std::string& path);

// Name helpers over "/" paths: the extension is the text from the last dot of the last
// component; replacing it appends when there is none.
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);  // with its trailing "/"
std::string ExtractFileExt(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// The folder of the library's own file with a trailing "/", and the file itself.
std::string LibraryFile();
std::string LibraryFolder();

// The picture beside the items; one per process, made when the library is loaded.
const TMenuBitmap* MenuItemBitmap();

class TContextMenu final : public IShellExtInit, public IContextMenu {
 public:
  TContextMenu();
  ~TContextMenu();

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT Initialize(const void* pidlFolder, IDataObject* dataObject, const char* progIdKey) override;
  HRESULT QueryContextMenu(IMenu* menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t idCmdLast,
                           uint32_t flags) override;
  HRESULT InvokeCommand(const CMINVOKECOMMANDINFO& info) override;
  HRESULT GetCommandString(uintptr_t idCmd, uint32_t type, uint32_t* reserved, char* buffer, uint32_t size) override;

  std::string SelectedPath;
  std::vector<std::string> SelectionList;
  bool MultiSelect = false;
  bool AllArchives = false;
  std::string MenuKind;
  std::string ListFileName;
  std::string LibraryDir;

 private:
  HRESULT DoInitialize(IDataObject* dataObject);
  HRESULT DoQueryContextMenu(IMenu* menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t flags);
  HRESULT DoInvokeCommand(const CMINVOKECOMMANDINFO& info);

  std::atomic<uint32_t> FRefCount{1};
};

}  // namespace qp::shellext
