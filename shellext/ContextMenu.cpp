/*
 * Turns the paths selected in the shell into context-menu items. Initialize reads the paths from
 * the data object; QueryContextMenu then picks one of five item sets by the number and kind of the
 * paths, drops the items switched off in the settings and inserts the rest with translated
 * captions. SelectedPath, SelectionList and MenuKind stay in the object, and InvokeCommand builds
 * the command line from them, so the three calls must come in that order on the same object.
 */
#include "shellext/ContextMenu.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

#include "shellext/LiveObjects.h"
#include "shellext/ShellIni.h"

namespace qp::shellext {

// The header declares these extern, which gives them external linkage; a namespace-scope const
// without that would be local to this file.
const char* const KindError = "IsError";
const char* const KindFile = "IsFile";
const char* const KindZipZip = "IsZipZip";
const char* const KindZip = "IsZip";

namespace {

// Entries must be lower case and begin with the dot, because GetFileKind compares them with the
// lowered result of ExtractFileExt.
constexpr std::array<const char*, 3> ZipZipExtensions = {".corvane", ".zip", ".zipx"};
constexpr std::array<const char*, 21> ZipExtensions = {".pk3", ".7z",  ".ace", ".arc", ".arj", ".bh",  ".cab",
                                                       ".gz",  ".jar", ".lha", ".lzh", ".rar", ".tar", ".uue",
                                                       ".xxe", ".enc", ".zoo", ".bz",  ".bz2", ".tbz", ".tgz"};

// Only A to Z change, whatever the locale; the bytes of other characters, such as UTF-8 sequences,
// stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

template <std::size_t N>
bool InList(const std::array<const char*, N>& list, const std::string& ext) {
  for (const char* e : list)
    if (ext == e) return true;
  return false;
}

// The [Shell] switches, in the order of their keys.
enum TSwitch { swZipMailEx, swZipMail, swAddTo, swAddTo7z, swAddToZip, swMD5, swMail, swExtractToFolder,
               swExtractToHere, swExtractTo, swExtractToSep, swSFX, swIcons, swSubMenu, swCount };
// Indexed by TSwitch, so a new switch needs its key at the same place here. A key left out would
// still compile and leave a null pointer at the end.
constexpr std::array<const char*, swCount> SwitchKeys = {
    "ZipMailEx", "ZipMail",     "AddTo",       "AddTo7z",        "AddToZip", "MD5",   "Mail",
    "ExtractToFolder", "ExtractToHere", "ExtractTo", "ExtractToSep", "SFX", "Icons", "SubMenu"};

struct TText {
  const char* Key;
  const char* English;
};
constexpr TText Shl01{"Shl01", "Zip and E-Mail Extra..."}, Shl02{"Shl02", "Zip and E-Mail"}, Shl03{"Shl03", "Add to"},
    Shl04{"Shl04", "Add to Archive..."}, Shl05{"Shl05", "MD5 Checksum"}, Shl06{"Shl06", "E-Mail"},
    Shl07{"Shl07", "Extract to folder"}, Shl08{"Shl08", "Extract to here"}, Shl09{"Shl09", "Extract to..."},
    Shl11{"Shl11", "Create Self-Extractor (.EXE)"}, Shl12{"Shl12", "Extract to separate folders"},
    Shl13{"Shl13", "Quillpack"};

// What follows an item's text after one blank.
enum TNamePart { npNone, npFolderZip, npFolder7z, npItemZip, npItem7z, npFileName, npShortFolder };

// Offset is added to the host's first command id and comes back in InvokeCommand as the index into
// that set's command table.
struct TItem {
  uint32_t Offset;
  TSwitch Switch;
  TText Text;
  TNamePart Name;
};
struct TMenuSet {
  const char* Name;
  uint16_t Count;
  std::vector<TItem> Items;  // in insertion order
};

// Row order sets only the order of insertion, while the offset decides which command runs. In
// Menu1 the .7z item with offset 3 stands before the .zip item with offset 2, and each still finds
// its own command. Count must be one more than the highest offset of the set.
const std::vector<TMenuSet>& MenuSets() {
  static const std::vector<TMenuSet> sets = {
      {"Menu1", 5,
       {{0, swZipMailEx, Shl01, npNone}, {1, swZipMail, Shl02, npFolderZip}, {3, swAddTo7z, Shl03, npFolder7z},
        {2, swAddTo, Shl03, npFolderZip}, {4, swAddToZip, Shl04, npNone}}},
      {"Menu2", 6,
       {{0, swMD5, Shl05, npNone}, {1, swZipMailEx, Shl01, npNone}, {2, swZipMail, Shl02, npItemZip},
        {4, swAddTo7z, Shl03, npItem7z}, {3, swAddTo, Shl03, npItemZip}, {5, swAddToZip, Shl04, npNone}}},
      {"Menu3", 5,
       {{0, swMD5, Shl05, npNone}, {1, swMail, Shl06, npFileName}, {2, swExtractToFolder, Shl07, npShortFolder},
        {3, swExtractToHere, Shl08, npNone}, {4, swExtractTo, Shl09, npNone}}},
      {"Menu5", 6,
       {{0, swMD5, Shl05, npNone}, {1, swMail, Shl06, npFileName}, {2, swSFX, Shl11, npNone},
        {3, swExtractToFolder, Shl07, npShortFolder}, {4, swExtractToHere, Shl08, npNone},
        {5, swExtractTo, Shl09, npNone}}},
      {"Menu6", 8,
       {{0, swExtractToSep, Shl12, npNone}, {1, swExtractToHere, Shl08, npNone}, {2, swExtractTo, Shl09, npNone},
        {3, swZipMailEx, Shl01, npNone}, {4, swZipMail, Shl02, npFolderZip}, {6, swAddTo7z, Shl03, npFolder7z},
        {5, swAddTo, Shl03, npFolderZip}, {7, swAddToZip, Shl04, npNone}}},
  };
  return sets;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of the folder that holds path, with its extension replaced.
std::string FolderArchiveName(const std::string& path, const std::string& ext) {
  // For "/home/docs/a.txt" and ".zip" this gives "docs.zip". A dot in the folder's name counts as
  // an extension too, so a folder "v1.2" gives "v1.zip".
  return ChangeFileExt(ExtractFileName(RemoveTrailingBackslash(ExtractFilePath(path))), ext);
}

}  // namespace

// Without a "/" rfind returns npos, and npos + 1 wraps to 0, so the whole text is the name.
std::string ExtractFileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string ExtractFilePath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last "/" belongs to a folder: "/a.d/b" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  // Only the last extension goes: "b.tar.gz" with ".zip" becomes "b.tar.zip".
  return path.substr(0, path.size() - ExtractFileExt(path).size()) + ext;
}

std::string GetFileKind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return KindError;
  // Tested before the extension, so a folder named "x.zip" is handled as a plain item and not as
  // an archive. For files the name alone decides; the content is not read.
  if (S_ISDIR(st.st_mode)) return KindFile;
  const std::string ext = Lower(ExtractFileExt(path));
  if (InList(ZipZipExtensions, ext)) return KindZipZip;
  if (InList(ZipExtensions, ext)) return KindZip;
  return KindFile;
}

// Leading folders give way to "/..." until the text fits; the last name is never cut. The
// root (what stands before the first "/") stays in front.
std::string ShortenPath(const std::string& path) {
  // For example, five parts of ten characters, each counting its "/", make 50. With the tail added
  // that is 54; dropping the first part leaves 44, which fits. The tail comes off (40) and "/..."
  // goes in front, giving 44.
  constexpr std::size_t Limit = 45;
  std::string r = path;
  if (path.size() > Limit) {
    const std::size_t root = path.find('/');
    // The tail marks the end of the last name for the loop and reserves the four characters that
    // the "/..." in front will take.
    std::string t = path + "/...";
    bool lastReached = false;
    while (t.size() > Limit) {
      const std::size_t b = t.find('/');
      if (b == std::string::npos) {
        t.clear();
        break;
      }
      t.erase(b, 1);
      const std::size_t c = t.find('/');
      // The next "/" is the tail's own, so only the last name is left. Its "/" is put back and the
      // loop ends, even if the text is still over the limit.
      if (c == t.size() - 4) {
        t.insert(b, "/");
        lastReached = true;
        break;
      }
      t.erase(b, c - b);
    }
    if (t.empty()) {
      // Only a path without any "/" empties t; it has no folder to drop and is returned uncut.
      r = path;
    } else {
      if (!lastReached) t.erase(t.size() - 4);
      t.insert(root == std::string::npos ? 0 : root, "/...");
      r = t;
    }
  }
  // Takes off the tail that is still there when the loop stopped at the last name.
  if (r.size() >= 3 && r.compare(r.size() - 3, 3, "...") == 0) r.erase(r.size() >= 4 ? r.size() - 4 : 0);
  return r;
}

std::string LibraryFile() {
  Dl_info info{};
  // Asks the loader which file holds this very function, which gives the library's path and not
  // that of the host program. An empty result makes registration fail and keeps InvokeCommand from
  // starting anything.
  if (::dladdr(reinterpret_cast<const void*>(&LibraryFile), &info) == 0 || !info.dli_fname) return {};
  char real[PATH_MAX];
  return ::realpath(info.dli_fname, real) ? std::string(real) : std::string(info.dli_fname);
}

std::string LibraryFolder() { return ExtractFilePath(LibraryFile()); }

TContextMenu::TContextMenu() { ObjectCreated(); }
TContextMenu::~TContextMenu() { ObjectDestroyed(); }

HRESULT TContextMenu::QueryInterface(const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // IUnknown is answered through the same base each time, since COM clients compare that pointer
  // to tell whether two interfaces belong to one object.
  if (iid == IID_IUnknown || iid == IID_IShellExtInit) *object = static_cast<IShellExtInit*>(this);
  else if (iid == IID_IContextMenu) *object = static_cast<IContextMenu*>(this);
  else return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

uint32_t TContextMenu::AddRef() { return ++FRefCount; }

uint32_t TContextMenu::Release() {
  // The count is kept in a local because FRefCount no longer exists after the delete.
  const uint32_t left = --FRefCount;
  if (left == 0) delete this;
  return left;
}

HRESULT TContextMenu::Initialize(const void*, IDataObject* dataObject, const char*) {
  try {
    return DoInitialize(dataObject);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TContextMenu::DoInitialize(IDataObject* dataObject) {
  if (!dataObject) return E_INVALIDARG;
  const FORMATETC format{CF_HDROP, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium;
  const HRESULT got = dataObject->GetData(format, medium);
  if (!Succeeded(got)) return got;
  if (!medium.hDrop) return E_FAIL;

  // Paths of any length are taken whole: the length is asked first.
  auto fileAt = [&](uint32_t i) {
    // The length excludes the closing null, so the buffer gets one character more, and the resize
    // below removes it again.
    const uint32_t length = medium.hDrop->DragQueryFile(i, nullptr, 0);
    std::string path(length + 1, '\0');
    const uint32_t copied = medium.hDrop->DragQueryFile(i, path.data(), length + 1);
    path.resize(std::min(copied, length));
    return path;
  };
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const uint32_t count = medium.hDrop->DragQueryFile(0xFFFFFFFFu, nullptr, 0);
  HRESULT result = S_OK;
  SelectionList.clear();
  if (count == 0) {
    SelectedPath.clear();
    result = E_FAIL;
  } else if (count == 1) {
    SelectedPath = fileAt(0);
    SelectionList.push_back(SelectedPath);
    // AllArchives can keep its old value here, as the choice of the item set reads it only when
    // MultiSelect is true.
    MultiSelect = false;
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      // SelectedPath ends as the last path of the selection; captions and archive names for
      // several items are derived from it.
      SelectedPath = fileAt(i);
      SelectionList.push_back(SelectedPath);
    }
    AllArchives = true;
    for (const std::string& p : SelectionList) {
      const std::string kind = GetFileKind(p);
      if (kind != KindZipZip && kind != KindZip) {
        AllArchives = false;
        break;
      }
    }
    MultiSelect = true;
  }
  // An empty selection also comes through here with its E_FAIL in result, so the medium is
  // released in that case too.
  ReleaseStgMedium(medium);
  return result;
}

HRESULT TContextMenu::QueryContextMenu(IMenu* menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t,
                                       uint32_t flags) {
  try {
    return DoQueryContextMenu(menu, indexMenu, idCmdFirst, flags);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TContextMenu::DoQueryContextMenu(IMenu* menu, uint32_t indexMenu, uint32_t idCmdFirst, uint32_t flags) {
  const std::string library = LibraryFile();
  const std::string libraryDir = ExtractFilePath(library);
  const TProfileFile settings(SettingsFileName(library));
  std::string language;
  if (!settings.Find("Language", "Language", language)) language = "English";
  // Only a plain name: the language file lies beside the library.
  const std::string languageFile =
      language.find('/') == std::string::npos ? libraryDir + language + ".lng" : std::string();
  std::array<bool, swCount> on{};
  for (int s = 0; s < swCount; ++s) on[s] = ReadIniInteger(settings, "Shell", SwitchKeys[s], 1) != 0;

  const std::string shortFolder = ShortenPath(ChangeFileExt(SelectedPath, ""));

  const std::string kind = GetFileKind(SelectedPath);
  const char* setName = nullptr;
  // Several paths get Menu1 unless all are archives, which gives Menu6. A single path gets Menu2,
  // Menu3 or Menu5 by its kind. A single path that stat cannot reach is KindError, matches nothing
  // and adds no items.
  if (MultiSelect && !AllArchives) setName = "Menu1";
  else if (!MultiSelect && kind == KindFile) setName = "Menu2";
  else if (!MultiSelect && kind == KindZip) setName = "Menu3";
  else if (!MultiSelect && kind == KindZipZip) setName = "Menu5";
  else if (MultiSelect && AllArchives && (kind == KindZip || kind == KindZipZip)) setName = "Menu6";
  if (!setName) return MakeResult(0);
  MenuKind = setName;

  // With other flags the call still succeeds but reports no ids used.
  if (!((flags & 0xF) == 0 || (flags & CMF_EXPLORE))) return MakeResult(0);
  if (!menu) return E_INVALIDARG;

  const TMenuSet* set = nullptr;
  for (const TMenuSet& s : MenuSets())
    if (MenuKind == s.Name) set = &s;

  const TProfileFile texts(languageFile);
  auto text = [&](const TText& t) {
    std::string value;
    // The fallback works key by key, so an incomplete language file gives a menu partly in
    // English.
    return texts.Find("Misc", t.Key, value) ? value : std::string(t.English);
  };
  const TMenuBitmap* bitmap = on[swIcons] ? MenuItemBitmap() : nullptr;

  IMenu* target = menu;
  if (on[swSubMenu]) {
    IMenu* popup = menu->CreatePopupMenu();
    if (!popup) return E_OUTOFMEMORY;
    menu->InsertMenu(indexMenu, MF_BYPOSITION | MF_POPUP, reinterpret_cast<uintptr_t>(popup), text(Shl13).c_str());
    if (bitmap) menu->SetMenuItemBitmaps(indexMenu, MF_BYPOSITION, bitmap, bitmap);
    // Inserted at the same position as the submenu entry, so the separator comes to stand above
    // it.
    menu->InsertMenu(indexMenu, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
    target = popup;
  }
  const bool isFolder = IsFolder(SelectedPath);
  for (const TItem& item : set->Items) {
    if (!on[item.Switch]) continue;
    // Menu2 serves both plain files and folders, and a folder has no checksum item.
    if (item.Switch == swMD5 && MenuKind == "Menu2" && isFolder) continue;
    std::string name;
    switch (item.Name) {
      case npNone: break;
      case npFolderZip: name = FolderArchiveName(SelectedPath, ".zip"); break;
      case npFolder7z: name = FolderArchiveName(SelectedPath, ".7z"); break;
      case npItemZip: name = ChangeFileExt(ExtractFileName(SelectedPath), ".zip"); break;
      case npItem7z: name = ChangeFileExt(ExtractFileName(SelectedPath), ".7z"); break;
      case npFileName: name = ExtractFileName(SelectedPath); break;
      case npShortFolder: name = shortFolder; break;
    }
    std::string caption = text(item.Text);
    // An "&" of a name is a plain character, not the mark of the next letter as a menu key.
    if (item.Name != npNone) {
      caption += ' ';
      // "R&D.txt" gives the caption name "R&&D.zip". Only the name is doubled, so a translated
      // text can still mark a menu key with "&".
      for (const char c : name) caption.append(c == '&' ? 2 : 1, c);
    }
    target->InsertMenu(indexMenu, MF_BYPOSITION | MF_STRING, idCmdFirst + item.Offset, caption.c_str());
    if (bitmap) target->SetMenuItemBitmaps(indexMenu, MF_BYPOSITION, bitmap, bitmap);
  }
  // Goes in last at the position used for the items, which puts the separator above them.
  if (!on[swSubMenu]) menu->InsertMenu(indexMenu, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
  // Reports the full range even when items were skipped, because offsets do not close up: in Menu3
  // with only "Extract to..." on, the id in use is idCmdFirst + 4, so five ids must be reserved.
  return MakeResult(set->Count);
}

HRESULT TContextMenu::GetCommandString(uintptr_t, uint32_t, uint32_t*, char*, uint32_t) { return E_NOTIMPL; }

}  // namespace qp::shellext
