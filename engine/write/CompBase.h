// The writing side of the archive components: one complete writer run (check and prepare the
// target, gather the files, read the old directory, decide per file, compress each new file,
// write everything into a temporary archive and put it over the target) with the per-format
// steps left to virtual operations that each writer overrides.
//
// Safety of a run: the target archive is replaced only by an explicit commit after the whole
// new archive (entries, directory, end record) was written; any failure or cancel before that
// leaves the target byte for byte as it was. Moved source files are deleted only after the
// commit, and only those whose stored names the committed archive holds.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/component/Base.h"
#include "engine/base/Consts.h"
#include "engine/base/Gbls.h"

class TStream;
class TStream32;
class TTempFileStream;
class TDiskManager;
class TvovAES;
class TvovFileScan;
class TCompressClass;
class TPackAhead;
struct TPacked;

// Actions of a header-list record.
enum : uint8_t {
  caCompress = 0,    // compress this file
  caKeep = 1,        // keep the existing entry as it is
  caDrop = 2,        // drop the existing entry (or a file that could not be written)
  caKeepRenamed = 3  // keep the existing entry under a new name
};

// Kinds of directory records read back from an existing archive.
enum : int { hkLocal = 1, hkCentral = 2 };

// Sizes, date and attributes of an entry as the writer compares them.
struct TCompressEntryInfo {
  int64_t Size = 0;          // uncompressed, 64-bit
  int64_t PackedSize = 0;    // compressed, 64-bit
  uint32_t Date = 0;         // packed DOS date (high word) and time (low word)
  uint32_t Attributes = 0;   // reduced to read-only, hidden, system, volume, folder, archive,
                             // normal and encrypted
};

// One record of the header list.
struct TCompressFileInfo {
  uint8_t Action = caCompress;
  int64_t LocalOffset = 0;       // old archive for actions 1-3, new archive once written
  uint16_t SizeHigh = 0;         // bits 32-47 of the uncompressed size
  uint16_t PackedHigh = 0;       // bits 32-47 of the compressed size
  uint8_t HeaderEncrypted = 0;   // EncryptHeaders for this entry
  uint8_t Encryption = emNone;   // TEncryptionMethod of the entry
  uint16_t CommentLength = 0;
  std::vector<uint8_t> Comment;  // the entry comment bytes (CommentLength of them)
  int64_t ExtraPosition = 0;     // old archive: the old directory record's extra field
  uint8_t AesExtra[11] = {};     // AES extra block of an AES entry (records: StoreAesExtra)
  uint16_t OffsetHigh = 0;       // bits 32-47 of LocalOffset as the directory copy holds it

  // The writer's directory copy of the entry (for zip the 46-byte central record). New files
  // get the local-header template here until UpdateEntryInfo and AddCentralRecord fill it.
  std::vector<uint8_t> Directory;
  // Facts of a file to add, from the scanner's search record (also kept for kept entries
  // that are refreshed in place).
  bool IsFolder = false;
  int64_t FileSize = 0;
  uint32_t FileDate = 0;        // packed DOS date and time of the last write
  int64_t FileMTime = 0;        // the last write in Unix seconds
  uint32_t FileAttributes = 0;  // as the scanner found them (qp::platform fa* bits)
  // A new file that replaces the existing entry of this index (-1: none); when the file
  // cannot be written the old entry is kept.
  int Replaces = -1;
};

// The writers' header list: first every entry of the existing archive, then every file that is
// added. Each item has its record, its name (the full path of a file to add, the stored name of
// an old entry; renamed or written entries get their new stored name) and the length of its
// relative base (the base is the first that many characters of the name).
template <>
class TCompressHeaderObj<TCompressFileInfo> : public THeaderObj {
 public:
  TCompressHeaderObj() = default;
  void Init() { ClearItems(); }
  bool AddItem(TCompressFileInfo Record, uint16_t BaseLength, std::string Name);
  TCompressFileInfo* GetItem(int Index) {
    return Index >= 0 && Index < FCount ? &FItems[static_cast<std::size_t>(Index)].Record : nullptr;
  }
  const std::string& Name(int Index) const {
    static const std::string kNone;
    return Index >= 0 && Index < FCount ? FItems[static_cast<std::size_t>(Index)].Name : kNone;
  }
  void SetName(int Index, const std::string& Name);
  // The relative-base length of item Index.
  uint16_t Value(int Index) const {
    return Index >= 0 && Index < FCount ? FItems[static_cast<std::size_t>(Index)].BaseLength : 0;
  }
  void SetValue(int Index, uint16_t BaseLength);
  // Index of the first item with this name (names compare exactly: file names on this host
  // are case-sensitive); -1 when none. ActiveOnly skips dropped items.
  int IndexOfName(const std::string& Name, bool ActiveOnly = false) const;
  // Names may be wiped while the records stay (a run with nothing to do).
  void ClearNames();
  void ClearItems() {
    FItems.clear();
    FCount = 0;
    FChanged = false;
  }
  void Done() { ClearItems(); }
  // Comment editing marks the list changed.
  bool Changed() const { return FChanged; }
  void SetChanged(bool Value) { FChanged = Value; }

 private:
  struct TItem {
    TCompressFileInfo Record;
    std::string Name;
    uint16_t BaseLength = 0;
  };
  std::vector<TItem> FItems;
  bool FChanged = false;
};
using TCompressHeaderList = TCompressHeaderObj<TCompressFileInfo>;

// The extensions of string 26001 (".ace" to ".vov", 33 of them).
void FillArchiveExtensions(std::vector<std::string>& List);

class TCompressClass : public TZipCommon {
 public:
  TCompressClass();
  ~TCompressClass() override;

  // ---- published properties -------------------------------------------------------------
  TSwitch Switch() const { return FSwitch; }
  void SetSwitch(TSwitch Value) { FSwitch = Value; }
  TDeflateType DeflateType() const { return FDeflateType; }
  void SetDeflateType(TDeflateType Value) { FDeflateType = Value; }
  TRelativeDir RelativeDir() const { return FRelativeDir; }
  void SetRelativeDir(TRelativeDir Value) { FRelativeDir = Value; }
  bool StoreEmptySubDirs() const { return FStoreEmptySubDirs; }
  void SetStoreEmptySubDirs(bool Value) { FStoreEmptySubDirs = Value; }
  // Kept for the programs that set it; moved sources are always checked against the names of
  // the committed archive before they are deleted, whatever it says.
  bool VerifyBeforeDelete() const { return FVerifyBeforeDelete; }
  void SetVerifyBeforeDelete(bool Value) { FVerifyBeforeDelete = Value; }
  // Extensions with their dot; compared without regard to case.
  const std::vector<std::string>& StoreFilesOfType() const { return FStoreFilesOfType; }
  void SetStoreFilesOfType(const std::vector<std::string>& Value) { FStoreFilesOfType = Value; }
  TCompressMethod CompressMethod() const { return FCompressMethod; }
  const std::string& DefaultExt() const { return FDefaultExt; }

  // No type detection: ArchiveIsNew, "\" to "/", DefaultExt appended to a name without
  // extension, archive start unknown, cancel flag cleared.
  void SetArchiveFile(const std::string& Value) override;

  // Base folder of sdExplorer_UserDefineDefaultDir (the host sets it for that mode).
  std::string DefaultDir;
  // A selection longer than the masks FileSpec keeps: an add takes its files from it, in one
  // run (one rewrite of the archive, and a compressed tar or cabinet made whole at once), and
  // the bases of the stored names come from it. Empty: FileSpec alone.
  std::vector<std::string> WholeSelection;
  // A delete's selection beyond the masks FileSpec keeps (the host's test of a stored name):
  // one run drops what it or FileSpec names, instead of one rewrite of the archive for each
  // hundred names.
  std::function<bool(const std::string& storedName)> DeleteAlso;
  // The names and masks a run adds.
  const std::vector<std::string>& NamedSources() const { return WholeSelection.empty() ? FFileSpec : WholeSelection; }

  // ---- public operations ----------------------------------------------------------------
  // The run. Returns FilesAdded, or FilesDeleted for swDelete; 0 when cancelled, failed or
  // for swRead.
  virtual int Compress();  // 18

  // Current entry name := MakeStoredName(Name, RelativeBase).
  void SetCurrentFileName(const std::string& Name);
  // Stored name of Name by StoredDirNames (see the source for the modes). Names use "/".
  void MakeStoredName(const std::string& Name, const std::string& Base, std::string& Stored) const;
  // Flags with the general-purpose bits of the deflate level: S 6, F 4, N 0, X 2.
  uint16_t DeflateFlagBits(uint16_t Flags) const;
  // Writes the current entry name as stored (StoredNameBytes) and keeps the bytes as
  // EncodedName. Raises 25136 on a short write.
  void WriteEntryName(TStream32* Stream);
  // The bytes a name is stored as: "/" separators, CP437 when it survives the round trip
  // (the zip writer stores UTF-8).
  virtual std::string StoredNameBytes(const std::string& Name);
  // Copies Source unchanged (CRC of kind 16 or 32, or enciphered by Record.Encryption) into
  // Dest; True when every byte of Source was copied. For an entry without encryption the
  // finished CRC is published in RunCrc (kind 32) or Crc16Val (kind 16).
  bool StoreEntryData(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record, int CrcKind);

  // ---- temporary-archive operations (bound by the temporary streams) -------------------------
  // Fires OnTmpFileMoveBegin.
  void DoTmpFileMoveBegin(TStream32* Stream, const std::string& Archive, bool& Cancel,
                          const std::string& TempFileName);
  // Puts the temporary over the archive so that the archive is at every moment the old file or
  // the complete new one; raises (EOSError) when it cannot, the old archive and the temporary
  // then both stay. Across file systems the copy reports progress through OnTmpFileProgress.
  void MoveTempArchive(TStream32* Stream, const std::string& Archive, bool SameVolume,
                       const std::string& TempFileName);
  // Fires OnTmpFileMoveEnd.
  void DoTmpFileMoveEnd(TStream32* Stream);
  // Progress of the temporary-archive copy when OnTmpFileProgress is assigned.
  void DoTmpFileProgress(TStream32* Stream);

  // ---- comment operations (writers with comments override them) ------------------------------
  virtual bool CommitComments(bool Write);  // 19: reports ERR_UNSUPPORTED_OPERATION
  virtual bool CommentsChanged();           // 20: False
  virtual void GetEntryComment(int Index, std::string& Name, int& Length, std::string& Comment);  // 23
  virtual int OpenForComments();            // 25: reports ERR_UNSUPPORTED_OPERATION, 0
  virtual void SetEntryComment(int Index, const void* Comment, int Length);  // 31: reports ERR_UNSUPPORTED_OPERATION

  // ---- per-run results ---------------------------------------------------------------------
  int FilesAdded() const { return FFilesAdded; }
  int FilesDeleted() const { return FFilesDeleted; }
  bool ArchiveIsNew() const { return FArchiveIsNew; }
  // The new archive is flushed to the disk before it takes its name when it replaces an
  // archive or when sources are deleted after it.
  virtual bool FlushesArchive() const { return !FArchiveIsNew || FSwitch == swMove; }
  int CurrentIndex() const { return FCurrentIndex; }
  const std::string& RelativeBase() const { return FRelativeBase; }
  uint32_t NewestFileDate() const { return FNewestFileDate; }
  uint32_t RunCrc() const { return FRunCrc; }
  // The disk manager says the target is a spanning disk (a floppy); writers that span override.
  virtual bool TargetIsSpanningDisk();

  // Seam for tests: replaces the deletion of moved source files (path, DeleteOptions).
  std::function<bool(const std::string& Path, TDeleteOptions Options)> DeleteFileProc;

  // The record in work and the CRC that the method encoders publish.
  TCompressFileInfo* CurrentEntryInfo() const { return CurrentEntry; }
  void SetRunCrc(uint32_t Value) { FRunCrc = Value; }
  // Bytes of the entry in work passed so far: progress of the method encoders.
  void ReportEntryProgress(int64_t Done) {
    EntryDone = Done;
    EntryProgress(nullptr);
  }

  // Gives existing entries new names: each pair is (stored name, new stored name); a folder
  // entry may be named without its trailing "/". The archive is rewritten through a temporary
  // and replaced only when complete, the other entries copied byte for byte. Returns the
  // number of entries renamed; 0 (archive untouched) when none matched, a new name is taken
  // already or the run failed.
  int RenameEntries(const std::vector<std::pair<std::string, std::string>>& Renames);

  // Worker threads that deflate files ahead of the writer and list folders ahead of the scan:
  // 0 one per processor, 1 none. The archive, the events and the results are the same for
  // every value.
  int WorkerThreads = 0;

  // Writers that store symbolic links as links (instead of what they point to) take them
  // from the file scan; the others never see them.
  virtual bool StoresLinks() const { return false; }

  // Rewrites the archive through a temporary beside it: Write gets the old archive (for
  // reading) and the new one; when it returns true the new one replaces the archive, else
  // (and when anything raises) the archive stays as it was. For comment editing.
  bool RunOnTemporaryArchive(const std::function<bool(TStream32* OldStream, TStream32* NewStream)>& Write);

 protected:
  // ---- virtual operations of the writers, in the order of their table ----------------------
  virtual void DoCompress(TCompressHeaderList& HeaderList);  // 1
  virtual void ListEntryHook(const std::string& Name);       // 2: before each OnRead of swRead
  // 3: copy the old entry at Source's position under its new (list) name into Dest.
  virtual void CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList, int Index);
  // 4: store the finished directory record of the new entry Index (0-based) in its record.
  virtual void AddCentralRecord(int Index, uint32_t Attributes, TCompressHeaderList& HeaderList);
  virtual void BuildLocalHeader(TCompressFileInfo& Record);            // 5: before compression
  virtual void FinishLocalHeader(int64_t PackedSize, int64_t Size);    // 6: after compression
  // 7: a file's date, size and attributes into the record's directory copy.
  virtual void UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo);
  virtual void WriteEmptyArchive(TStream32* Stream);  // 8
  virtual void DoEndFile();                           // 9
  // 10: positions at the first directory record and reads it through 30; Kind receives the kind.
  virtual bool ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList& HeaderList, int& Kind);
  virtual int CentralHeaderSize();  // 11: 0
  // 12: the record at DirectoryPosition through 30 when that position is not 0.
  virtual bool ReadNextHeader(std::string& Name, TStream32* Stream, int Kind);
  // 13: one new file (Index 0-based); Done when it was written.
  virtual void CompressFile(TStream32* Stream, int Index, bool& Done, TCompressHeaderList& HeaderList);
  virtual int WriteLocalExtra(TStream32* Stream, TCompressFileInfo& Record);  // 14: bytes written, 0
  virtual bool OpenAndCompress(TStream32* Stream, int Index, TCompressHeaderList& HeaderList);  // 15
  virtual bool CompressData(TStream32* Source, TStream32* Dest, int Index, TCompressHeaderList& HeaderList);  // 16
  // The methods a writer codes through another unit (bzip2, PPMd): Source from its start into
  // Dest behind the entry's envelope, enciphered by CurrentEntryInfo().Encryption, the CRC
  // published through SetRunCrc for an entry without encryption. BlockSize is bzip2's, 1-9.
  // False when cancelled or failed; here: 25326 for every method.
  virtual bool EncodeEntryMethod(TCompressMethod Method, TStream32* Source, TStream32* Dest, int BlockSize);
  // 17: the old directory into the header list (Stream at the start of the archive data).
  virtual void ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList);
  virtual void AfterAdd(TCompressHeaderList& HeaderList);  // 21: when FilesAdded > 0
  virtual void WriteEntries(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList);  // 22
  virtual int LocalHeaderSize();  // 24: 0
  // Whether the run may deflate files on worker threads ahead of the writer (raw deflate
  // streams that the writer puts into its own envelope).
  virtual bool DeflatesAhead() const { return false; }
  // Coding ahead for the methods other than deflate (the writer's own coder of Method with
  // bzip2's BlockSize, for files of at most MaxSize bytes); an empty coder: none.
  struct TAheadMethod {
    std::function<bool(const uint8_t* Data, std::size_t Size, TMemoryStream32& Out)> Coder;
    int64_t MaxSize = INT64_MAX;
  };
  virtual TAheadMethod AheadMethod(TCompressMethod /*Method*/, int /*BlockSize*/) const { return {}; }
  // Whether the run's temporary archive gathers its writes (TTempFileStream::Gather): writers
  // that reach the archive only through the stream.
  virtual bool GathersArchiveWrites() const { return false; }
  // The stream the run writes its new archive through: the temporary File itself, or a
  // TCodedArchiveStream that compresses into it as the writer goes.
  virtual std::unique_ptr<TStream32> NewArchiveStream(std::unique_ptr<TTempFileStream> File);
  // 26: directory and end record. False: the new archive must not replace the target. A
  // write that fails must raise (RaiseError ... 25136): the run then ends, the temporary
  // archive is discarded and the target stays as it was.
  virtual bool FinishArchive(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList);
  virtual uint8_t* LocalHeaderBuffer();  // 27: none
  // 28: sizes, date and reduced attributes of a kept entry from its directory copy.
  virtual void GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out);
  // 29: with Source at the entry's LocalOffset: the total length of the stored entry.
  virtual int64_t GetStoredEntrySize(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record);
  // 30: one local (Kind 1) or central (Kind 2) record at DirectoryPosition.
  virtual bool ReadHeader(TStream32* Stream, std::string& Name, int Kind);

  // ---- the writers with one output per source (gzip, bzip2) --------------------------------
  struct TSourceFile {
    std::string Path;
    uint32_t Date = 0;  // packed DOS date of its last write
    int64_t MTime = 0;  // its last write in Unix seconds
  };
  // A file scan from the current folder with these attributes, the hidden-folder option and
  // the writer's cancel flag.
  void SetUpFileScan(TvovFileScan& Scan, TvovFileAttributes Attributes, TvovFileAttributes AttributesEx);
  // Every file FileSpec selects, in scan order (folders are walked, never taken; excluded
  // names fire OnExcludeFile); the run's totals become their sizes.
  std::vector<TSourceFile> ScanSourceFiles();
  // Whether Target may be written. With ConfirmOverwrites an existing target is put to
  // Handler (none: 25277), and an overwrite must pass CanOverwriteArchive; Stop is set when
  // the run must end there. A pipe, a socket or a device there is an open error (25235),
  // never asked about.
  bool MayWriteTarget(const std::string& Target, uint32_t SourceDate, const TOnFileExists& Handler, bool& Stop);

  // ---- steps of the run --------------------------------------------------------------------
  // Counters, cancel flag and per-run lists back to the start of a run.
  void ResetWriterRun();
  bool PrepareArchive();
  void ListArchive();
  bool CanOverwriteArchive();
  void BuildFileList(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList);
  bool ScanFileFound(const std::string& Folder, const TSearchRec& Rec, TCompressHeaderList& HeaderList);
  // Path: the folder, or the folder and the file's name.
  void AddFileToList(std::string Path, const TSearchRec& Rec, TCompressHeaderList& HeaderList);
  bool DoReplaceFile(int Index, const TCompressEntryInfo& Old, const std::string& NewName, const TSearchRec& Rec);
  // Asks OnRenameDupeFile for a new name of the existing entry Index; True with NewName.
  bool DoRenameDupeFile(int Index, TCompressHeaderList& HeaderList, std::string& NewName);
  // The copy of a kept entry (raw bytes, from its LocalOffset).
  virtual void CopyKeptEntry(TStream32* OldStream, TStream32* NewStream, TCompressFileInfo& Record);
  // Steps of CompressData.
  bool StoreInstead(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record);
  bool WriteFolderEntry(TStream32* Dest, int Index, TCompressHeaderList& HeaderList);
  // Deletes the moved source files after a successful commit (checked against the committed
  // archive's names).
  void DeleteMovedFiles(TCompressHeaderList& HeaderList);
  // The stored names the committed archive holds (read back from it); false when it cannot
  // be read.
  virtual bool CommittedNames(std::unordered_set<std::string>& Names);
  // Progress of the entry in work (EntrySize, the run total and the bytes done).
  void EntryProgress(TStream32* Stream);
  bool BeginEntry();
  int AppendFile(std::string Path, const TSearchRec& Rec, TCompressHeaderList& HeaderList);
  bool ExcludedByMask(const std::string& Folder, const std::string& FileName) const;
  // Whether the part of Path that the current stored name keeps holds a "\".
  bool StoredPartHoldsBackslash(const std::string& Path) const;
  // Reports a link a writer without links cannot store: 25192 dangling, 25110 to a folder.
  void ReportLinkLeftOut(const std::string& Path);
  void KeepOldEntry(int Index, TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList);
  bool DeflateEntry(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record, TDeflateType Level, int64_t Size);
  bool SourceCrc32(TStream32* Source, uint32_t& Crc);
  void SourceUnchanged(TStream32* Source, int64_t Size);
  bool EnoughDiskSpace(TStream32* NewStream, int64_t OldSize);
  void Failed(bool Activated);
  void BindTemporary(TStream32* Stream);
  void RestoreArcType(TArcType Type, int64_t Start) {
    FArcType = Type;
    FArcStartOffset = Start;
  }
  // The allowed-method test; TCompBase fills the set.
  bool MethodAllowed(TCompressMethod Value) const {
    return static_cast<unsigned>(Value) < 32 && ((FAllowedMethods >> static_cast<unsigned>(Value)) & 1u) != 0;
  }

  // ---- per-run state that the writers read and write ----------------------------------------
  TSwitch FSwitch = swAdd;
  TDeflateType FDeflateType = dtDeflateN;
  TRelativeDir FRelativeDir = byItem;
  bool FStoreEmptySubDirs = false;
  bool FVerifyBeforeDelete = false;
  std::vector<std::string> FStoreFilesOfType;
  TCompressMethod FCompressMethod = cmStore;
  uint32_t FAllowedMethods = 0;
  std::string FDefaultExt;

  int FFilesAdded = 0;
  int FFilesDeleted = 0;
  std::vector<std::string> MovedFiles;
  bool FArchiveIsNew = true;
  bool SomethingToDo = false;
  std::string FRelativeBase;
  std::string ExplorerBase;            // shallowest or common folder of FileSpec
  TCompressFileInfo* CurrentEntry = nullptr;
  int FCurrentIndex = 0;               // 1-based number of the record in work
  uint16_t HeaderMethod = 0;           // 0 store, 8 deflate, 12 bzip2, 98 PPMd
  bool EntryEncrypted = false;
  TCompressFileInfo EntryTemplate;     // template of records of new files
  uint32_t FNewestFileDate = 0;
  int64_t ProgressTotal = 0;
  int64_t EntrySize = 0;
  int64_t EntryDone = 0;
  uint32_t FRunCrc = 0xFFFFFFFFu;      // finished CRC of the entry's data; all ones before
  int64_t DirectoryPosition = 0;
  std::string EncodedName;             // the current entry's name as written by WriteEntryName
  std::string DisplayName;             // ArchiveFile as given, for messages
  int DirCopySize = 0;                 // CentralHeaderSize of the run
  TCompressHeaderList* RunHeaderList = nullptr;  // the list of the run in progress
  TStream32* NewArchive = nullptr;     // the temporary archive of the run in progress
  std::string NewArchiveName;          // its file name (stFile)
  bool Committed = false;              // the new archive replaced the target

 private:
  // Cut-back point and encryption state of the entry in work.
  int64_t FHeaderStart = 0;
  int64_t FDataStart = 0;
  uint32_t FZipCryptCrc = 0;
  uint8_t FZipCryptHeader[12] = {};
  TSeedKeyRecord FZipCryptKeys;
  int64_t FPackStart = 0;
  TvovAES* FAes = nullptr;
  bool FLastReadShort = false;
  // Files deflated ahead by workers, and the header-list index of the file in work.
  std::unique_ptr<TPackAhead> FPackAhead;
  int FDataIndex = -1;
  void StartPackAhead(TCompressHeaderList& HeaderList);
  // The entry's data as a worker coded it with Method and Param, when one did and the file is
  // still the one it read (the run's counters and progress then count it as done).
  std::unique_ptr<TPacked> TakePacked(TStream32* Source, const TCompressFileInfo& Record, int64_t Size,
                                      TCompressMethod Method, int Param);
  void WritePacked(TPacked& Packed, TStream32* Dest);
  // Old records of entries being refreshed or replaced, to be put back when the file fails.
  struct TRestore {
    TCompressFileInfo Record;
    std::string Name;
    uint16_t BaseLength = 0;
  };
  std::map<int, TRestore> FRestore;
  // Stored names of the list (old entries and files taken) to their index.
  std::unordered_map<std::string, int> FNameIndex;
  // Source path of each written file to its index.
  std::unordered_map<std::string, int> FMovedIndex;
  // The temporary archive of the run as the file system knows it, and the paths under which
  // the file scan met it (it is never added to itself).
  uint64_t FArchiveDevice = 0, FArchiveInode = 0;
  std::unordered_set<std::string> FArchiveAliases;
  // The read buffer of the run's source files, kept from one file to the next.
  std::vector<uint8_t> FSourceBuffer;
};

class TCompBase : public TCompressClass {
 public:
  // OwnDefaultExt: the writer's own extension (".zip"), restored by an empty DefaultExt.
  explicit TCompBase(const std::string& OwnDefaultExt = ".zip");

  // Kept when Value is not in the allowed-method set (or above 31).
  void SetCompressMethod(TCompressMethod Value);
  // "" or "." restore the writer's own; else a "." in front when missing, cut to 4 characters,
  // lower-cased; ArchiveFile follows (see the source).
  void SetDefaultExt(const std::string& Value);
  // Appends DefaultExt to a non-empty ArchiveFile without extension.
  void AddDefaultExt();

  uint32_t AllowedMethods() const { return FAllowedMethods; }

 protected:
  // Writers' constructors fill the allowed-method set.
  void SetAllowedMethods(std::initializer_list<TCompressMethod> Methods);
  std::string FOwnDefaultExt;
};
