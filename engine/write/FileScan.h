// The file scanner of the writers: walks a root folder (and its subfolders), filters by
// attributes and wildcard masks and hands every accepted file to a file-found hook, which
// by default collects them in a sortable list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Consts.h"
#include "engine/base/Masks.h"

// One directory entry as the scanner sees it.
struct TFindRecord {
  std::string Name;
  uint32_t Attr = 0;       // faReadOnly, faDirectory, faArchive, faSysFile, ...
  int64_t Size = 0;
  int64_t MTime = 0;       // seconds since 1970 (UTC)
  uint64_t Device = 0;     // identity of what a link points to, else of the entry itself
  uint64_t Inode = 0;      // (0 when the reader does not know it)
};

// One found file; Name is empty for a folder; Folder ends with "/".
struct TFileObject {
  std::string Name;
  std::string Folder;
  int64_t Size = 0;
  uint32_t Attributes = 0;
  uint32_t DosDateTime = 0;  // packed local date (high word) and time (low word)
};

class TBaseFilesList {
 public:
  virtual ~TBaseFilesList() = default;
  virtual int Count() const = 0;
  virtual void Clear() = 0;
  virtual void Sort() = 0;
};

class TFilesList : public TBaseFilesList {
 public:
  // With a sort type other than soUnsort the item goes where a binary search puts it,
  // before any equal item; otherwise it is appended. Returns its index.
  int Add(std::unique_ptr<TFileObject> Item);
  void Delete(int Index);  // out of range: ignored
  void Clear() override;
  void Sort() override;
  int Count() const override { return static_cast<int>(FItems.size()); }
  const TFileObject& Item(int Index) const { return *FItems[static_cast<std::size_t>(Index)]; }
  TvovSortOptions SortType() const { return FSortType; }
  void SetSortType(TvovSortOptions Value) { FSortType = Value; }
  // <0, 0, >0 by the sort type.
  int Compare(const TFileObject& A, const TFileObject& B) const;

 private:
  TvovSortOptions FSortType = soUnsort;
  std::vector<std::unique_ptr<TFileObject>> FItems;
};

class TMultiMask {
 public:
  explicit TMultiMask(const std::string& Mask) : FMask(Mask) {}
  const TInternalMask& Mask() const { return FMask; }

 private:
  TInternalMask FMask;
};

using TOnFinishedEvent = std::function<void(TObject* Sender, int FilesCount, int64_t FilesSize)>;
using TOnRootDirChange = std::function<void(TObject* Sender, const std::string& Dir)>;
// (Sender, folder with "/", context, the entry) -> accepted.
using TFileFoundHook = std::function<bool(TObject* Sender, const std::string& Folder, void* Context,
                                          const TFindRecord& Entry)>;

class TFolderReadAhead;

class TvovFileScan : public TObject {
 public:
  TvovFileScan();

  // ---- published properties ----
  const std::vector<std::string>& FileSpec() const { return FFileSpec; }
  // Copies the list and drops the default mask text.
  void SetFileSpec(const std::vector<std::string>& Value);
  const std::string& RootDir() const { return FRootDir; }
  // Appends "/" to a non-empty value.
  virtual void SetRootDir(const std::string& Value);
  bool RecurseDirs() const { return FRecurseDirs; }
  void SetRecurseDirs(bool V) { FRecurseDirs = V; }
  // Folders whose name begins with "." count as hidden folders here.
  bool IncludeHiddenDirs() const { return FIncludeHiddenDirs; }
  void SetIncludeHiddenDirs(bool V) { FIncludeHiddenDirs = V; }
  TvovFileAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TvovFileAttributes V) { FAttributes = V; }
  TvovFileAttributes AttributesEx() const { return FAttributesEx; }
  void SetAttributesEx(TvovFileAttributes V) { FAttributesEx = V; }
  // Adds or removes one member (ordinal at most 15) of Attributes.
  void SetAttribute(TvovFileAttribute Attr, bool On);
  TfsScanOptions ScanOptions() const { return FScanOptions; }
  void SetScanOptions(TfsScanOptions V) { FScanOptions = V; }
  bool UpdateList() const { return FUpdateList; }
  void SetUpdateList(bool V) { FUpdateList = V; }
  TvovSortOptions Sorted() const { return FFiles.SortType(); }
  void SetSorted(TvovSortOptions Value);

  TOnScanFileEvent OnScanFile;
  TOnFinishedEvent OnFinished;
  TOnRootDirChange OnRootDirChange;
  TOnRecurseDir OnRecurseDir;
  // A folder of a recursive scan that could not be listed: nothing below it was found.
  std::function<void(TObject* Sender, const std::string& Folder)> OnUnreadableFolder;
  // A symbolic link that leads to no file (dangling, or to a folder) and that the attributes
  // leave out; it matched the masks. Unassigned, such links go without a word.
  std::function<void(TObject* Sender, const std::string& Folder, const TFindRecord& Entry)> OnLinkLeftOut;

  // ---- operations ----
  virtual void Scan();
  virtual void Cancel() { *FCancelPtr = true; }
  virtual void ScanRoot(const std::string& Root, uint32_t AttributeMask, const std::vector<TMultiMask*>& Masks);
  // The default file-found hook: adds a TFileObject to the list.
  virtual bool AddFileObject(TObject* Sender, const std::string& Folder, void* Context, const TFindRecord& Entry);

  // The hook and its context; an owner replaces them.
  TFileFoundHook FileFoundHook;
  void* HookContext = nullptr;
  // Cancel flag in use (the scanner's own unless an owner points it at its own flag).
  bool* CancelPtr() const { return FCancelPtr; }
  void SetCancelPtr(bool* P) { FCancelPtr = P ? P : &FCancel; }

  const TFilesList& Files() const { return FFiles; }
  TFilesList& Files() { return FFiles; }
  int FilesCount() const { return FFilesCount; }
  int64_t FilesSize() const { return FFilesSize; }

  // Reads a folder's entries (tests may replace it). The default lists the folder with
  // lstat: links are never followed into folders.
  std::function<bool(const std::string& Folder, std::vector<TFindRecord>& Entries)> ReadFolder;
  // Threads that list folders ahead of a recursive scan with the default reader: 0 one per
  // processor (at most eight), 1 none. What is found, and its order, is the same for every value.
  int ReadAheadThreads() const { return FReadAheadThreads; }
  void SetReadAheadThreads(int V) { FReadAheadThreads = V; }

 private:
  void ScanFolder(const std::string& Folder, const std::vector<TMultiMask*>& Masks);
  void ScanPatterns();
  void EntryTest(const std::string& Folder, const TFindRecord& F, const std::vector<TMultiMask*>& Masks);
  bool Cancelled() const { return *FCancelPtr; }
  void Pump();

  std::vector<std::string> FFileSpec;
  std::string FDefaultMask = "*";
  std::string FRootDir;
  bool FRecurseDirs = true;
  bool FIncludeHiddenDirs = false;
  TvovFileAttributes FAttributes{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};
  TvovFileAttributes FAttributesEx;
  TfsScanOptions FScanOptions = soScanDir;
  bool FUpdateList = true;
  TFilesList FFiles;
  int FFilesCount = 0;
  int64_t FFilesSize = 0;
  bool FCancel = false;
  bool* FCancelPtr = &FCancel;
  unsigned FPumpCounter = 0;
  int FReadAheadThreads = 0;
  TFolderReadAhead* FReadAhead = nullptr;  // set while a recursive scan runs
};

// The default folder reader.
bool ReadFolderEntries(const std::string& Folder, std::vector<TFindRecord>& Entries);
