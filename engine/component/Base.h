// The archive component base: options, events, per-run counters, cancel, progress, elapsed
// time, error reporting and the CRC registers shared by every archive component.
// Extractors (TDecompressClass > TUnBase) and writers (TCompressClass > TCompBase) derive from
// TZipCommon; their run drivers fill in the virtual operations marked as theirs below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/base/Consts.h"
#include "engine/base/Register.h"
#include "engine/base/ScopeExit.h"
#include "engine/codecs/Inflate64.h"
#include "engine/io/DiskManager.h"
#include "engine/io/Streams.h"

class TStream;

// Set by the main window before an add operation (stored-name modes sdExplorer_Auto and
// sdExplorer_UserDefineDefaultDir).
extern std::string StoredNameBaseFolder;
extern std::string AddIntoFolderPrefix;
extern bool AddIntoFolderSet;

// Most masks FileSpec and ExcludeSpec keep.
inline constexpr std::size_t MaxSpecMasks = 100;

// Elapsed time of a run, paused while handlers wait for the user.
class TZipTimer {
 public:
  // Milliseconds of a monotonic clock; tests may replace it.
  std::function<uint64_t()> TickCount;

  TZipTimer();
  void Start();
  void Stop();
  void Pause();
  void Resume();
  bool Started() const { return FStarted; }
  bool Paused() const { return FPaused; }
  float ElapsedTime() const { return FElapsedTime; }

 private:
  uint64_t FStartTick = 0;
  uint64_t FStopTick = 0;
  uint64_t FPauseTick = 0;
  float FElapsedTime = 0;
  bool FStarted = false;
  bool FPaused = false;
};

class TZipCommon : public TRegisterArcDir, public TStreamOwner {
 public:
  TZipCommon();
  ~TZipCommon() override;

  // What the temporary streams need of their owner.
  bool* StreamCancelFlag() override { return CancelPtr(); }
  void StreamError(int ECode, const std::string& FileName) override { DoError(FileName, "", "", ECode); }
  int64_t StreamArchiveBytes() override { return ArchiveSize(); }

  // ---- published properties -------------------------------------------------------------
  const std::string& ArchiveFile() const { return FArchiveFile; }
  // Type detection hooks in here.
  virtual void SetArchiveFile(const std::string& Value);
  TArcType ArcType() const { return FArcType; }
  // The property's setter: while ArchiveFile is set the value is ignored and the file's type
  // is detected again (atFileOpenErr when it cannot be opened); without an archive file the
  // value is taken.
  virtual void SetArcType(TArcType Value);

  // Setters keep at most the first 100 masks.
  const std::vector<std::string>& FileSpec() const { return FFileSpec; }
  void SetFileSpec(const std::vector<std::string>& Value);
  const std::vector<std::string>& ExcludeSpec() const { return FExcludeSpec; }
  void SetExcludeSpec(const std::vector<std::string>& Value);

  const std::string& ExtractDir() const { return FExtractDir; }
  virtual void SetExtractDir(const std::string& Value);

  // The stored folder when set and existing; otherwise the process's private temporary
  // folder (stored from then on). Always ends with "/".
  std::string TempDir();
  void SetTempDir(const std::string& Value);

  // Setting a password couples EncryptionMethod: empty -> emNone; non-empty while emNone ->
  // emZip_V2; any other method is kept.
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value);
  const std::vector<std::string>& Passwords() const { return FPasswords; }
  void SetPasswords(const std::vector<std::string>& Value);
  // Puts Value at the front of Passwords.
  void AddPasswordInFront(const std::string& Value);
  // Passwords are wiped from the component's memory when replaced and when the component
  // goes; once one is held, the process leaves no core dump.
  int PasswordAttempts() const { return FPasswordAttempts; }
  void SetPasswordAttempts(int Value) { FPasswordAttempts = Value; }
  TEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  virtual void SetEncryptionMethod(TEncryptionMethod Value);

  TStoredDirNames StoredDirNames() const { return FStoredDirNames; }
  void SetStoredDirNames(TStoredDirNames Value) { FStoredDirNames = Value; }
  bool UseStoredDirs() const { return FUseStoredDirs; }
  void SetUseStoredDirs(bool Value) { FUseStoredDirs = Value; }
  TOverwriteMode OverwriteMode() const { return FOverwriteMode; }
  void SetOverwriteMode(TOverwriteMode Value) { FOverwriteMode = Value; }
  bool ConfirmOverwrites() const { return FConfirmOverwrites; }
  void SetConfirmOverwrites(bool Value) { FConfirmOverwrites = Value; }
  TDateAttribute DateAttribute() const { return FDateAttribute; }
  void SetDateAttribute(TDateAttribute Value) { FDateAttribute = Value; }
  TDeleteOptions DeleteOptions() const { return FDeleteOptions; }
  void SetDeleteOptions(TDeleteOptions Value) { FDeleteOptions = Value; }
  TvovFileAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TvovFileAttributes Value) { FAttributes = Value; }
  TvovFileAttributes AttributesEx() const { return FAttributesEx; }
  void SetAttributesEx(TvovFileAttributes Value) { FAttributesEx = Value; }
  // Add (Include) or remove one attribute by ordinal; ordinals above 15 are ignored.
  void SetAttribute(int Value, bool Include);
  void SetAttributeEx(int Value, bool Include);
  bool IncludeHiddenDirs() const { return FIncludeHiddenDirs; }
  void SetIncludeHiddenDirs(bool Value) { FIncludeHiddenDirs = Value; }
  bool RecurseDirs() const { return FRecurseDirs; }
  void SetRecurseDirs(bool Value) { FRecurseDirs = Value; }
  bool ShowEmptyDirs() const { return FShowEmptyDirs; }
  void SetShowEmptyDirs(bool Value) { FShowEmptyDirs = Value; }
  bool TranslateOemChar() const { return FTranslateOemChar; }
  void SetTranslateOemChar(bool Value) { FTranslateOemChar = Value; }
  bool AsciiTranslation() const { return FAsciiTranslation; }
  void SetAsciiTranslation(bool Value) { FAsciiTranslation = Value; }
  TStreamType StreamType() const { return FStreamType; }
  void SetStreamType(TStreamType Value) { FStreamType = Value; }

  // ---- events (storage of every component's published events) ---------------------------
  TOnActivate OnActivate;
  TNotifyEvent OnDeactivate;
  TOnBegin OnBegin;
  TOnEnd OnEnd;
  TOnProgress OnProgress;
  TOnError OnError;
  TOnElapsedTime OnElapsedTime;
  TOnLimitedUser OnLimitedUser;
  TOnExcludeFile OnExcludeFile;
  TUnBase_OnFileExists OnFileExists;
  TOnRenameFile OnRenameFile;
  TOnGetPassword OnGetPassword;
  TOnNextVolume OnNextVolume;
  TOnGetZipFirstDisk OnGetZipFirstDisk;
  TOnGetZipNextDisk OnGetZipNextDisk;
  TOnGetZipLastDisk OnGetZipLastDisk;
  TOnCorruptZipHeader OnCorruptZipHeader;
  TOnChangeArchive OnChangeArchive;
  TOnNestedTarFile OnNestedTarFile;
  TOnGetOutFilename OnGetOutFilename;
  TOnRead OnRead;
  TOnDeleteFile OnDeleteFile;
  TOnScanFileEvent OnFileScanStatus;
  TOnRecurseDir OnRecurseDir;
  TOnNonWriteableArchive OnNonWriteableArchive;
  TOnRenameDupeFile OnRenameDupeFile;
  TOnReplaceFile OnReplaceFile;
  TTmpFileMoveBegin OnTmpFileMoveBegin;
  TNotifyEvent OnTmpFileMoveEnd;
  TOnProgress OnTmpFileProgress;
  TOnClearDisk OnClearDisk;
  TOnDiskError OnDiskWriteProtectErr;
  TOnDiskError OnDiskInDrvErr;
  TOnFileExists OnDiskSpanFileExists;
  TOnInsertDisk OnInsertDisk;
  TOnCreateDirectory OnCreateDirectory;
  TOnFilename OnFilename;

  // ---- error reporting -----------------------------------------------------------------
  // Reports through OnError and never raises. While the run is cancelled every id but 25274
  // and 25275 becomes 25443. ExtendedMsg and VolumeID are cut to 255 characters; a password
  // never reaches OnError (26517 and 26522 carry no extra text but the cancel text, and an
  // extra text that is or carries a password of the component is dropped).
  virtual void DoError(const std::string& FileName, const std::string& ExtendedMsg,
                       const std::string& VolumeID, int ECode);
  // Reports as DoError (while cancelled every id becomes 25443) and then, unless the run is
  // cancelled, throws ExceptionClass with the table text of the id.
  template <class ExceptionClass = E_RAISE>
  void RaiseError(const std::string& FileName, const std::string& ExtendedMsg,
                  const std::string& VolumeID, int ECode) {
    if (ReportForRaise(FileName, ExtendedMsg, VolumeID, ECode))
      throw ExceptionClass(LoadEngineMessage(ECode));
  }
  // RaiseError with the current output name, 25136 "Error writing to file", VolumeID "0".
  void RaiseWriteError();
  // 25277 "Required event not assigned" with the event's name as extra text.
  void ReportRequiredEvent(const std::string& EventName, const std::string& FileName = {},
                           const std::string& VolumeID = "0");

  // ---- cancel --------------------------------------------------------------------------
  // The flag is read and written through a pointer; an owner running a subordinate points
  // the subordinate's pointer at its own flag so one cancel stops the whole run.
  virtual bool GetCancel() const { return *FCancelPtr; }
  // Setting True also reports 25443 "User canceled".
  virtual void SetCancel(bool Value);
  bool* CancelPtr() const { return FCancelPtr; }
  void SetCancelPtr(bool* Value) { FCancelPtr = Value ? Value : &FCancel; }
  bool* OwnCancelFlag() { return &FCancel; }

  // ---- progress ------------------------------------------------------------------------
  // File percentage PercentOf(EntryTotal, EntryDone), archive percentage
  // PercentOf(RunTotal, RunTotal - BytesRemaining); both stored and passed to ProgressHook.
  // Exceptions inside are swallowed.
  void DoProgress(int64_t RunTotal, int64_t EntryTotal, int64_t EntryDone);
  // The progress hook: the host's message pump first, then OnProgress.
  virtual void ProgressCallback(uint8_t ByFile, uint8_t ByArchive);
  uint8_t FilePercent() const { return FFilePercent; }
  uint8_t ArchivePercent() const { return FArchivePercent; }
  int64_t BytesRemaining() const { return FBytesRemaining; }
  void SetBytesRemaining(int64_t Value) { FBytesRemaining = Value; }
  int64_t RunTotal() const { return FRunTotal; }
  void SetRunTotal(int64_t Value) { FRunTotal = Value; }

  int64_t EntryTotal() const { return FEntryTotal; }
  void SetEntryTotal(int64_t Value) { FEntryTotal = Value; }
  // When OnProgress is assigned: DoProgress(RunTotal, EntryTotal, Stream position).
  void ReportStreamProgress(TStream& Stream);

  // Hooks that codecs call in place of virtual operations; bound to this component.
  std::function<void(uint8_t ByFile, uint8_t ByArchive)> ProgressHook;
  std::function<int32_t(TStream& Stream, void* Buffer, int32_t Count, bool Decrypt, int CrcKind)> ReadBlockHook;

  // ---- reading entry data ----------------------------------------------------------------
  // Reads up to Count bytes (a read error counts as 0), deciphers them when Decrypt is set
  // (AesCryptBlock) and adds them to the CRC of kind CrcKind; returns the count read.
  virtual int32_t ReadDecryptBlock(TStream& Stream, void* Buffer, int32_t Count, bool Decrypt, int CrcKind);
  // Enciphers (Encrypt) or deciphers a block of the current entry by ArcType: ARJ types XOR
  // with the password (position ArjPasswordPos, 1-based, kept across blocks); BlakHole, jar
  // and zip types go through EntryCipher, which the cipher of the current entry installs.
  virtual void AesCryptBlock(uint8_t* Buffer, int32_t Count, bool Encrypt);
  std::function<void(uint8_t* Buffer, int32_t Count, bool Encrypt)> EntryCipher;
  int ArjPasswordPos() const { return FArjPasswordPos; }
  void SetArjPasswordPos(int Value) { FArjPasswordPos = Value; }

  // Reads one tar header during listing (Header: the 512 bytes just read, Stream positioned
  // behind them). A GNU long-name record ("L") makes its name the pending current name; any
  // other header takes the pending name when its own name is that name's first 100
  // characters, else its own name (up to the first zero byte, at most 100 characters).
  // NextOffset becomes the offset of the next header, or ArchiveSize when the listing ends.
  // False when the header's checksum is wrong. Tar names are UTF-8 and are not converted.
  bool ReadTarEntryHeader(TStream& Stream, const uint8_t* Header, bool& LongNamePending, int64_t& NextOffset);
  void SetArchiveSize(int64_t Value) { FArchiveSize = Value; }

  // Opens an existing file for reading and writing; reports 25235 "Error opening file" and
  // returns -1 when it cannot.
  int OpenExistingFile(const std::string& Name);
  // Opens a file for reading and records its size as the archive size (0 when it cannot be
  // opened); returns the descriptor or -1.
  int OpenFileForAce(const std::string& Name);

  // ---- elapsed time --------------------------------------------------------------------
  TZipTimer& Timer() { return FTimer; }
  // Pause/resume around handlers that may wait for the user; only when OnElapsedTime is set.
  void PauseTimer();
  void ResumeTimer();
  // The timer paused until the guard returned goes, however the scope ends.
  [[nodiscard]] auto PausedTimer() {
    PauseTimer();
    return OnScopeExit([this] { ResumeTimer(); });
  }

  // ---- CRC -----------------------------------------------------------------------------
  // The CRC registers of the entry in progress, this run's own (extraction workers keep
  // theirs). Neither is inverted here; the run drivers start and finish them.
  uint32_t Crc16Val = 0;
  uint32_t Crc32Val = 0;
  // Kind 16: CRC-16 (reflected 0xA001) into Crc16Val; kind 32: CRC-32 (reflected
  // 0xEDB88320) into Crc32Val; other kinds do nothing.
  void UpdateCrc(int Kind, const void* Buffer, std::size_t Count);

  // ---- dates ---------------------------------------------------------------------------
  // Packed DOS date and time (date in the high 16 bits) to a date-time; values below
  // 1980-01-01 00:01 (unsigned) are raised to it and invalid ones give it.
  virtual TDateTime DosDateToDateTimeV(uint32_t DosDateTime);
  // The packed DOS value to store for an entry by DateAttribute.
  uint32_t GetFileDate(uint32_t Date) const;
  // Notes the date of an entry of this run for daMaxFileDate.
  void NoteFileDate(uint32_t Date);

  // ---- names and attributes ------------------------------------------------------------
  static std::string GetArcTypeName(TArcType Value) { return std::string(ArcTypeDisplayName(Value)); }
  std::string GetArcTypeName() const { return GetArcTypeName(FArcType); }
  // Attributes as text: Unix style (10 characters) for ACE and RAR entries made on Unix (host
  // byte 3), DOS style (5 characters) for other archive types, empty for non-archive types.
  std::string GetAttrString(uint32_t Attributes, char Fill) const;
  // The version number (low byte of version-made-by) of the entry header read last.
  uint8_t GetVersionMadeBy() const { return static_cast<uint8_t>(FLastVersionMadeBy & 0xFF); }
  // Version-made-by word and host system byte of the entry read last; set by the readers.
  void SetLastEntryVersion(uint16_t VersionMadeBy) { FLastVersionMadeBy = VersionMadeBy; }
  uint8_t EntryHostByte() const { return FEntryHostByte; }
  void SetEntryHostByte(uint8_t Value) { FEntryHostByte = Value; }

  // ---- the drive -------------------------------------------------------------------------
  // The component's disk manager (made with it): drive checks of archives on removable media
  // and the writers' free space.
  TDiskManager& DiskManager() { return *FDiskManager; }
  // Checks the drive of Path through the disk manager with this component's disk handlers and
  // error routines (25170 when it is not accessible, 25443 when the user gives up).
  bool CheckArchiveDrive(const std::string& Path);

  // ---- write access --------------------------------------------------------------------
  // Output modes 0 and 10 write files to disk.
  bool WritesFiles() const { return FOutputMode == 0 || FOutputMode == 10; }
  uint8_t OutputMode() const { return FOutputMode; }
  void SetOutputMode(uint8_t Value) { FOutputMode = Value; }
  // True when Folder is writable, asking OnLimitedUser for another folder while it is not;
  // Folder may be replaced by the folder offered.
  bool CheckWriteAccess(std::string& Folder);
  // Whether a folder can be written; tests replace it (root writes everywhere).
  std::function<bool(const std::string& Folder)> FolderWritableProbe;

  // Asks OnRenameFile for a new name of an entry until it gives none, the same name
  // (case-insensitive) or one that InEntryList does not know; True (with NewName) when the
  // entry is to be renamed.
  bool AskRenameEntry(const std::string& Name, const std::function<bool(const std::string&)>& InEntryList,
                      std::string& NewName);

  // ---- run counters and state of the current archive/entry ---------------------------------
  int FilesDone() const { return FFilesDone; }
  int EntriesSeen() const { return FEntriesSeen; }
  uint32_t MaxFileDate() const { return FMaxFileDate; }
  int64_t ArchiveSize() const { return FArchiveSize; }
  int64_t ArcStartOffset() const { return FArcStartOffset; }
  uint32_t ArcDate() const { return FArcDate; }
  int VolumeNumber() const { return FVolumeNumber; }
  const std::string& VolumeName() const { return FVolumeName; }
  const std::string& CurrentFileName() const { return FFileName; }
  const std::string& OutFileName() const { return FOutFileName; }
  // Clears the run counters and the cancel flag at the start of a run.
  void ResetRunState();

  // Called by the writers after each entry's local header; the base does nothing.
  virtual int AfterLocalHeaderHook(TStream& /*Stream*/, TEncryptionMethod /*Method*/) { return 0; }

  // ---- virtual operations with fixed base behaviour --------------------------------------
  virtual bool IsSpecialEntry() { return false; }
  virtual int GetDefaultVersion() { return 10; }
  virtual int GetDefaultBufSize() { return 65536; }
  virtual int GetDefaultZero() { return 0; }
  virtual void Slot27Hook() {}
  virtual void ClearInternalList() { FInternalList.clear(); }
  virtual void Slot31Hook() {}
  virtual void Slot32Hook() {}
  virtual void Slot33Hook() {}
  virtual std::string ClearText() { return {}; }

  // ---- engine version stamp copied at construction --------------------------------------
  int VersionYear() const { return FVersionYear; }
  int VersionMonth() const { return FVersionMonth; }

 protected:
  // Stores a type the component found itself (a format's own recognition), without detection.
  void AssignArcType(TArcType Value) { FArcType = Value; }
  // Shared reporting step of RaiseError; true when the exception is to be thrown.
  bool ReportForRaise(const std::string& FileName, const std::string& ExtendedMsg,
                      const std::string& VolumeID, int ECode);
  // The extra text that may reach OnError for this id (never a password).
  std::string SafeExtendedMsg(const std::string& ExtendedMsg, int ECode) const;
  // Fires OnError (texts already cut) with the timer paused around the handler.
  void FireOnError(const std::string& FileName, const std::string& Ext, const std::string& Vol, int ECode);

  // Archive
  std::string FArchiveFile;
  TArcType FArcType = atNA;
  int64_t FArchiveSize = 0;
  int64_t FArcStartOffset = -1;
  uint32_t FArcDate = DosDateFloor;
  uint8_t FDetectFlags = 0;  // bit 0 offset fixed, bit 2 end record found, bit 5 executable
  int FVolumeNumber = -1;
  std::string FVolumeName;
  char FExtLetter = 0;
  // Current entry
  std::string FFileName;
  std::string FOutFileName;
  uint16_t FLastVersionMadeBy = 0;
  uint8_t FEntryHostByte = 0;
  int64_t FEntryTotal = 0;
  int FArjPasswordPos = 1;
  uint8_t FOutputMode = 0;
  int64_t FBytesRemaining = 0;
  int64_t FRunTotal = 0;
  uint8_t FFilePercent = 0;
  uint8_t FArchivePercent = 0;
  // Run counters
  int FFilesDone = 0;
  int FEntriesSeen = 0;
  uint32_t FMaxFileDate = 0;
  // Cancel
  bool FCancel = false;
  bool* FCancelPtr = &FCancel;
  // Options
  std::vector<std::string> FFileSpec;
  std::vector<std::string> FExcludeSpec;
  std::vector<std::string> FPasswords;
  std::vector<std::string> FInternalList;
  std::string FExtractDir;
  std::string FTempDir;
  std::string FPassword;
  int FPasswordAttempts = 3;
  TEncryptionMethod FEncryptionMethod = emNone;
  TStoredDirNames FStoredDirNames = sdRelative;
  bool FUseStoredDirs = true;
  TOverwriteMode FOverwriteMode = omOverwrite;
  bool FConfirmOverwrites = false;
  TDateAttribute FDateAttribute = daFileDate;
  TDeleteOptions FDeleteOptions = doAllowUndo;
  TvovFileAttributes FAttributes{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};
  TvovFileAttributes FAttributesEx{fsReparsePoints};
  bool FIncludeHiddenDirs = false;
  bool FRecurseDirs = true;
  bool FShowEmptyDirs = false;
  bool FTranslateOemChar = false;
  bool FAsciiTranslation = false;
  TStreamType FStreamType = stFile;
  // Owned helpers
  TZipTimer FTimer;
  std::unique_ptr<TDiskManager> FDiskManager = std::make_unique<TDiskManager>();
  int FVersionYear = 0;
  int FVersionMonth = 0;
};

// Lists in which readers and writers keep their per-entry header records during a run. The
// record type is the reader's or writer's own; the list owns the records and extra blocks.
class THeaderObj {
 public:
  virtual ~THeaderObj() = default;
  int Count() const { return FCount; }

 protected:
  int FCount = 0;
};

// Entry records of an extractor run, with the extra blocks of those that have one.
template <class TRecord>
class TUnBaseHeaderObj : public THeaderObj {
 public:
  TUnBaseHeaderObj() { Init(); }
  void Init() { ClearItems(); }
  // Appends a copy of Record and, when ExtraLength is not 0 and Extra is given, a copy of the
  // extra block. False (nothing added) when memory runs out.
  bool AddItem(const TRecord& Record, const void* Extra = nullptr, std::size_t ExtraLength = 0) {
    return AddItem(TRecord(Record), Extra, ExtraLength);
  }
  bool AddItem(TRecord&& Record, const void* Extra = nullptr, std::size_t ExtraLength = 0) {
    // The lists grow geometrically: a run over many entries stays linear.
    try {
      if (Extra && ExtraLength) {
        const auto* p = static_cast<const uint8_t*>(Extra);
        FExtras.emplace_back(p, p + ExtraLength);
      }
      FItems.push_back(std::move(Record));
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++FCount;
    return true;
  }
  // Room for Count records (a hint: a list that cannot get it grows as it goes).
  void Reserve(std::size_t Count) {
    try {
      FItems.reserve(Count);
    } catch (const std::exception&) {
    }
  }
  // Record Index; null outside the list.
  TRecord* GetItem(int Index) {
    return Index >= 0 && Index < FCount ? &FItems[static_cast<std::size_t>(Index)] : nullptr;
  }
  const std::vector<std::vector<uint8_t>>& Extras() const { return FExtras; }
  void ClearItems() {
    FItems.clear();
    FExtras.clear();
    FCount = 0;
  }
  void Done() {
    ClearItems();
    FItems.shrink_to_fit();
    FExtras.shrink_to_fit();
  }

 private:
  std::vector<TRecord> FItems;
  std::vector<std::vector<uint8_t>> FExtras;
};

// Entry records of a writer run, each with its name, a 16-bit value and its extra blocks.
template <class TRecord>
class TCompressHeaderObj : public THeaderObj {
 public:
  TCompressHeaderObj() { Init(); }
  void Init() { ClearItems(); }
  bool AddItem(const TRecord& Record, uint16_t Value, const void* Extra, std::size_t ExtraLength,
               const std::string& Name) {
    try {
      if (Extra && ExtraLength) {
        const auto* p = static_cast<const uint8_t*>(Extra);
        FExtras.emplace_back(p, p + ExtraLength);
      }
      std::string name = Name;
      FItems.push_back(Record);
      FValues.push_back(Value);
      FNames.push_back(std::move(name));
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++FCount;
    return true;
  }
  TRecord* GetItem(int Index) {
    return Index >= 0 && Index < FCount ? &FItems[static_cast<std::size_t>(Index)] : nullptr;
  }
  // Name and value of item Index (empty / 0 outside the list).
  std::string Name(int Index) const {
    return Index >= 0 && Index < FCount ? FNames[static_cast<std::size_t>(Index)] : std::string();
  }
  uint16_t Value(int Index) const {
    return Index >= 0 && Index < FCount ? FValues[static_cast<std::size_t>(Index)] : 0;
  }
  const std::vector<std::vector<uint8_t>>& Extras() const { return FExtras; }
  void ClearItems() {
    FItems.clear();
    FExtras.clear();
    FNames.clear();
    FValues.clear();
    FCount = 0;
  }
  void Done() { ClearItems(); }

 private:
  std::vector<TRecord> FItems;
  std::vector<std::vector<uint8_t>> FExtras;
  std::vector<std::string> FNames;
  std::vector<uint16_t> FValues;
};

// Overwrites a secret's bytes (in a way the compiler keeps) and empties it.
void WipeSecret(std::string& Secret);

// The decoder hook record of a component: its block reader (ReadBlockHook, deciphering when
// Decrypt, no CRC of the compressed bytes), its progress hook and cancel flag, the given
// remaining-bytes counter, the caller's block writer (the extractor's output step) and its
// error report (RaiseError with the current entry's name).
TDecodeHooks ComponentDecodeHooks(TZipCommon& Component, bool Decrypt, int64_t* Remaining,
                                  std::function<uint32_t(TStream* Output, const uint8_t* Buffer, uint32_t Count)> Writer);
