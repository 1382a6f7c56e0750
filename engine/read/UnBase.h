// The extraction driver: the common base of every extractor and of the integrity tester.
// It owns the run (archive opened, target folder checked, run events), and gives the format
// loops their per-entry steps in a fixed order:
//
//   FileSpecMatch -> SetCurrentFileName -> DoBeginFile -> ReadPassword (encrypted entries)
//   -> CreateOutput -> UnstoreEntry / codec + WriteOutputBlock -> SetOutputFileTime
//   -> DoEndFile
//
// A format extractor derives from TUnBase and overrides ExtractAll (its loop over the
// entries, usually a listing pass that fills the run totals and an extraction pass) and,
// where it has one, CheckPassword.
//
// Names stored in archives are outside input. A stored "\" is a separator like "/"; after
// that, a name that is absolute on this host or has a ".." component is refused (25245
// through OnError) and never written; every file and folder is created beneath ExtractDir
// with no symbolic link followed on the way, an existing link at the output name is
// replaced (never written through), and set-uid, set-gid and sticky bits are never restored.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

#include "engine/component/Base.h"
#include "engine/io/Streams.h"

class TvovAES;

// Raised by WriteOutputBlock when the disk is full; ends the run. Format loops that catch
// E_RAISE from their decoders must let this one pass (or test RunStopped()).
class EDiskFull : public E_RAISE {
 public:
  EDiskFull() : E_RAISE(ERR_DISK_FULL) {}
};

// The current-entry record the decoders receive (filled by the format reader).
struct TUnBaseEntryRecord {
  uint16_t Flags = 0;         // general-purpose flags
  uint32_t Method = 0;
  int64_t PackedSize = 0;     // bytes of entry data still to read (UnstoreEntry counts it down)
  int64_t UnpackedSize = 0;
  int64_t RunTotal = 0;       // uncompressed total of the run
};

// Index item of output modes 1 and 3: the stored name and where its data starts.
struct TUnBaseIndexItem {
  std::string Name;
  int64_t Position = 0;
};

// A caller's stream with its index (output modes 1 and 3).
struct TUnBaseIndexedStream {
  TStream* Stream = nullptr;
  std::vector<TUnBaseIndexItem> Items;
};

// A folder beneath the target opened during a run; closed when its last holder lets it go.
struct TOutputFolder {
  explicit TOutputFolder(int AFd) : Fd(AFd) {}
  ~TOutputFolder();
  TOutputFolder(const TOutputFolder&) = delete;
  TOutputFolder& operator=(const TOutputFolder&) = delete;
  int Fd;
};
using TOutputFolderRef = std::shared_ptr<TOutputFolder>;

// A file being written that is not yet the entry's output: created new (mode 0600, never
// through a link), it takes the output name only when the entry passed its check. Where the
// name was free the file is made under it directly (O_EXCL; Direct) and removed again when
// the entry fails; where something is there the file is made under a temporary name beside
// it and renamed over it, so that an old file of that name stays as it was until then.
struct TPendingOutput {
  TOutputFolderRef Folder;  // the output's folder
  std::string TempLeaf;     // the temporary's name in it
  std::string Leaf;         // the output's name in it
  bool Direct = false;      // made under Leaf itself
  bool Pending() const { return Folder && (Direct || !TempLeaf.empty()); }
  // Gives the file its output name; false (the file removed) when it cannot.
  bool Commit();
  // Removes the file.
  void Discard();
};

// The output of the entry in progress: a file the driver created (modes 0, 8, 10) or the
// caller's stream (modes 1 to 3); nothing for modes 4, 7, 9. Gone without being handed on,
// its temporary file goes too.
struct TUnBaseOutput {
  TUnBaseOutput() = default;
  ~TUnBaseOutput();
  TUnBaseOutput(const TUnBaseOutput&) = delete;
  TUnBaseOutput& operator=(const TUnBaseOutput&) = delete;

  std::unique_ptr<TFileStream32> File;
  TStream* Stream = nullptr;  // where blocks go (File.get() or the caller's stream)
  TPendingOutput Temp;        // modes 0 and 10: the temporary File is
  bool Open() const { return Stream != nullptr; }
};

class TDecompressClass : public TZipCommon {
 public:
  TDecompressClass();
  ~TDecompressClass() override;

  // ---- published properties -------------------------------------------------------------
  TCpuType CpuType() const { return FCpuType; }
  void SetCpuType(TCpuType Value) { FCpuType = Value; }
  bool CreateStoredDirs() const { return FCreateStoredDirs; }
  void SetCreateStoredDirs(bool Value) { FCreateStoredDirs = Value; }
  bool RestoreFileAttr() const { return FRestoreFileAttr; }
  void SetRestoreFileAttr(bool Value) { FRestoreFileAttr = Value; }

  // ---- public operations ----------------------------------------------------------------
  // Output mode 0: files on disk. Returns the number of entries written (0 when the archive
  // cannot be opened).
  int Extract();
  // Output mode 7: decode and check only. Returns the number of entries tested.
  int Test();
  // The same run with any output mode (1: IndexedStream, 2: OutputStream, 3: SecondIndexed,
  // 4: OutputBuffer, 9: nothing); no public operation of the programs selects these.
  int ExtractWithMode(uint8_t Mode);

  // Targets of the stream and memory modes; the caller keeps ownership.
  void SetOutputStream(TStream* Value) { FModeStream = Value; }
  void SetIndexedStream(TUnBaseIndexedStream* Value) { FIndexed = Value; }
  void SetSecondIndexedStream(TUnBaseIndexedStream* Value) { FSecondIndexed = Value; }
  void SetOutputBuffer(uint8_t* Buffer, int64_t Size) {
    FOutBuffer = Buffer;
    FOutBufferSize = Size;
    FOutBufferPos = 0;
  }
  int64_t OutputBufferPosition() const { return FOutBufferPos; }

  // Files done so far (the result of Extract and Test).
  int FileCount() const { return FFilesDone; }

  // Worker threads that decode entries ahead of the run (zip): 0 one per processor, 1 none.
  // The files, the events and the results are the same for every value.
  int WorkerThreads = 0;

  // Per-run state cleared at the start of every run.
  void ResetRunState();
  // Takes over what type detection found for another component (archive name, type, size,
  // offsets, flags, volume) without detecting again.
  void CopyDetectionFrom(const TDecompressClass& Source);

  // ---- archive ----------------------------------------------------------------------------
  // Opens ArchiveFile for reading (nil stream for the types read through an outside
  // library). False after reporting 25192 (empty name) or 25235.
  virtual bool OpenArchive(std::unique_ptr<TStream>& Stream);
  virtual void CloseArchive(std::unique_ptr<TStream>& Stream);
  // The run (see the source); returns the files-done counter. Catches everything raised
  // inside; the end events always fire.
  int RunExtract(TStream* Stream);
  // Split and spanned sets (atZipDS, atZipMV): whether the archive's drive answers. Unset: the
  // component's disk manager checks it (CheckArchiveDrive).
  std::function<bool()> AcceptArchiveDrive;

  // ---- the per-format loop and its hooks ---------------------------------------------------
  // The loop over the entries (empty here). Stream is null for types read through an outside
  // library. Arg is the output mode.
  virtual void ExtractAll(TStream* Stream, int Arg);
  // Checks Password against the entry's 12-byte traditional encryption header (a copy; the
  // driver keeps the original bytes). False here.
  virtual bool CheckPassword(const uint8_t* EncryptionHeader);
  // CRC test (the register of CrcKind or its complement equals ExpectedCrc), OnEnd, 25151.
  // False when cancelled or failed. The file the entry wrote takes its name here when the
  // test passed; otherwise it is removed and an old file of that name stays.
  virtual bool DoEndFile(int CrcKind, uint32_t ExpectedCrc);

  // ---- per-entry steps --------------------------------------------------------------------
  // True when the entry is wanted by FileSpec, RecurseDirs and ExcludeSpec. Every mask is
  // tried in order, so an empty FileSpec wants nothing (hosts set "*" for everything). A
  // mask without "." may get one appended in the list (so "*." selects names without one).
  bool FileSpecMatch(const std::string& Name);
  bool FileSpecMatch(const std::string& Name, std::vector<std::string>& Spec, bool Recurse,
                     const std::vector<std::string>& Exclude);
  // True when an exclude mask catches the name (Folder with trailing "/", FileName).
  static bool ExcludeMatch(const std::vector<std::string>& Exclude, const std::string& Folder,
                           const std::string& FileName);
  // The writers' store-only test and the directory reader's entry filter.
  bool MatchesStoreTypes(const std::string& Name, const std::vector<std::string>& Masks,
                         const std::vector<std::string>& ExcludeMasks);

  // Gives the output name of a stored name (OutFileName()); the stored name is kept as
  // CurrentFileName(). A refused name (absolute, "..") is reported with 25245 and leaves
  // the output name empty and NameRefused() true: DoBeginFile then skips the entry.
  virtual void SetCurrentFileName(const std::string& Name);
  bool NameRefused() const { return FNameRefused; }
  void SetExtractDir(const std::string& Value) override;

  // Entry attributes as stored (DOS attributes in the low bits, Unix mode in the high 16
  // bits for entries of a Unix host); read by DoBeginFile (folder attribute) and passed to
  // SetOutputFileTime.
  uint32_t EntryAttributes() const { return FEntryAttributes; }
  void SetEntryAttributes(uint32_t Value) { FEntryAttributes = Value; }
  // The entry's encryption (emNone, emZip_V2, an AES method or emUnsupported) and, for AES,
  // its key strength (1..3) and the context over the archive stream that checks passwords.
  TEncryptionMethod EntryEncryption() const { return FEntryEncryption; }
  void SetEntryEncryption(TEncryptionMethod Value) { FEntryEncryption = Value; }
  void SetEntryAes(TvovAES* Context, int Strength) {
    FAesContext = Context;
    FAesStrength = Strength;
  }
  bool EntryEncrypted() const { return FEntryEncryption != emNone; }
  TUnBaseEntryRecord& CurrentEntry() { return FEntry; }

  // Begin of an entry: OnRenameFile, OnBegin, OnFileExists. True when the entry is to be
  // extracted (files done + 1 then).
  bool DoBeginFile(bool IsFolder);
  // Asks for a password fitting the current entry (stored Password, Passwords, then
  // OnGetPassword rounds). Traditional entries: the 12-byte header is read from Stream.
  // Sets the password-failed flag when none fits.
  bool ReadPassword(TStream& Stream);
  bool PasswordFailed() const { return FPasswordFailed; }
  // The end of an encrypted entry left out for want of its password (Asked: ReadPassword ran
  // for it): OnEnd with a failed verdict, reported as skipped for its password (26517, unless
  // the password question already told why), never as a failed check, since nothing was
  // decoded. Only an entry whose encryption header could not even be read counts as damaged
  // (25151). False.
  bool EndEntryWithoutPassword(bool Asked);
  void SetPasswordFailed(bool Value) { FPasswordFailed = Value; }
  // Opens the output for OutputName (modes 0, 8, 10: beneath ExtractDir, folders created).
  // True without opening anything for an encrypted entry once the password failed.
  bool CreateOutput(TUnBaseOutput& Output, const std::string& OutputName, const std::string& StoredName);
  // CreateOutput for the entry in progress, or report it: when the output cannot be opened in
  // a run that writes files, 25235 "Error opening file" names OutputName (StoredName when that
  // is empty) and, with Uncount, the entry leaves the run's count. The caller skips the data.
  bool OpenEntryOutput(TUnBaseOutput& Output, const std::string& OutputName, const std::string& StoredName,
                       bool Uncount = true);
  // Creates the folder of a folder entry beneath ExtractDir (no link followed). True when it
  // exists or was made.
  bool CreateOutputFolder(const std::string& FolderName);
  // A symbolic link entry: created beneath ExtractDir when Target stays inside ExtractDir
  // (relative, resolved lexically from the link's folder); otherwise refused with 25245.
  // An existing file or link of that name is replaced only under the overwrite rules that
  // DoBeginFile already applied.
  bool CreateOutputLink(const std::string& OutputName, const std::string& Target);
  // As CreateOutputLink, telling a refused link (reported with 25245) from one the file system
  // would not make (reported with 25136).
  enum TLinkOutcome : uint8_t { loMade, loRefused, loFailed };
  TLinkOutcome MakeOutputLink(const std::string& OutputName, const std::string& Target);
  // A hard link entry: OutputName becomes a second name of the file at TargetOutput (both
  // beneath ExtractDir) only when that is a regular file this run wrote (TrackRunOutputs);
  // anything else there, a file that was in the target folder before the run included, is
  // refused with 25245. An existing file at OutputName is replaced only once the link is made.
  TLinkOutcome MakeOutputHardLink(const std::string& OutputName, const std::string& TargetOutput);
  // Notes (device and inode) every file of the run as it takes its output name, for
  // MakeOutputHardLink; off at the start of every run.
  void SetTrackRunOutputs(bool Value) { FTrackRunOutputs = Value; }
  // Writes Count bytes to the output of the current mode (CR/LF translation with
  // AsciiTranslation); adds the bytes to the CRC of CrcKind when IsData. Returns the bytes
  // written. A full disk raises EDiskFull after reporting 25160.
  int32_t WriteOutputBlock(TUnBaseOutput& Output, const void* Buffer, bool IsData, int32_t Count,
                           int CrcKind);
  // The block writer of stored copies: deciphers (when Decrypt) as the reading side does,
  // then WriteOutputBlock with CRC kind CrcKind.
  virtual int32_t WriteStoredBlock(TUnBaseOutput& Output, void* Buffer, int32_t Count, bool Decrypt,
                                   int CrcKind);
  // Copies the rest of a stored entry (CurrentEntry().PackedSize) in blocks of 32 KB; CrcKind
  // 16, 32 or 64 (no CRC). Returns the bytes not copied.
  int64_t UnstoreEntry(TStream& Stream, TUnBaseOutput& Output, int CrcKind);
  // Closes the output; True when closed (25142 otherwise, and a temporary file goes). A file
  // written under a temporary name is handed on: DoEndFile renames it when the entry passed
  // (removes it when it failed); without DoEndFile it is renamed when the next entry's output
  // is made or the run ends, unless the run was cancelled or stopped.
  bool CloseOutputStream(TUnBaseOutput& Output);
  // Date, close, attributes (files modes); for other modes the output name goes back to the
  // stored name. A file written under a temporary name waits for DoEndFile (an extractor that
  // checks nothing has it renamed when the next entry begins or the run ends).
  void SetOutputFileTime(TUnBaseOutput& Output, const std::string& Name, uint32_t Attributes,
                         uint32_t DosDate);
  // A modification time of the current entry in Unix seconds (from a format's own time
  // field, such as the zip extended timestamp), used by the next SetOutputFileTime in place
  // of its DOS date while DateAttribute is daFileDate; that call clears it.
  void SetEntryUnixTime(int64_t UnixSeconds) {
    FEntryUnixTime = UnixSeconds;
    FHasEntryUnixTime = true;
  }
  // Skipped entry data: lowers the bytes remaining by PackedSize and reports progress.
  void SkipEntryProgress(int64_t PackedSize);
  std::function<void(int64_t PackedSize)> SkipEntryHook;

  // The entry is counted as not done (once per entry).
  void UncountEntry();
  // True once a run-ending error (disk full) was raised; loops stop as when cancelled.
  bool RunStopped() const { return FRunStopped; }
  // The test sink of output mode 7 (the integrity tester's block writer). Unset: blocks are
  // counted as written (the CRC being added by WriteOutputBlock). A zip entry a worker
  // decoded (WorkerThreads) sends it no blocks: its CRC is the worker's.
  std::function<int32_t(const void* Buffer, int32_t Count, int CrcKind, bool Decrypt)> TestSink;

 protected:
  void DoEndRun();
  // The written file of the last entry: committed when Keep (and the run goes on), else removed.
  void SettlePendingOutput(bool Keep);
  // The end of an entry whose verdict the format found itself: the file the entry wrote takes
  // its name when Pass, otherwise it goes (an old file of that name stays) and the entry counts
  // as not done. False when the entry failed or its file could not take its name (25136 then
  // reported with Name, and Committed false).
  bool SettleEntryOutput(bool Pass, const std::string& Name, bool& Committed);
  // Creates the parent folders of a path beneath ExtractDir; returns a descriptor of the
  // innermost folder (or -1; the caller closes it), with Leaf the last component.
  int OpenParentBeneath(const std::string& OutputName, bool Create, std::string& Leaf);
  // As OpenParentBeneath, shared: folders beneath ExtractDir opened once in a run are kept
  // open (a few of them) for the next entries in them.
  TOutputFolderRef OutputFolderOf(const std::string& OutputName, bool Create, std::string& Leaf);
  // Forgets the folders kept open.
  void ForgetOutputFolders() { FOutputFolders.clear(); }
  // The entry's DOS date as Unix seconds for the output's time; false when it has none.
  bool OutputUnixTime(uint32_t DosDate, int64_t& Seconds);
  bool WriteAll(TStream* Stream, const uint8_t* Data, int32_t Count, int32_t& Written, int& Errno);

  TCpuType FCpuType = cptAuto;
  bool FCreateStoredDirs = false;
  bool FRestoreFileAttr = true;
  bool FPasswordFailed = false;
  bool FPasswordReported = false;      // ReadPassword told the user why the entry is left out
  bool FEncryptionUnreadable = false;  // ReadPassword found the encryption header cut short
  int FCounter1 = 0;
  int FCounter2 = 0;
  // run state
  int64_t FRunPosition = 0;
  int64_t FTotalUnpacked = 0;
  int64_t FTotalPacked = 0;
  int64_t FFirstVolumeSize = 0;
  std::string FBaseFolder;
  bool FRunStopped = false;
  bool FEntryCounted = false;
  bool FNameRefused = false;
  std::string FNameWork, FFolderWork;  // SetCurrentFileName's working copies, kept for their room
  std::unique_ptr<uint8_t[]> FStoreBuffer;  // UnstoreEntry's block
  // the entry
  TUnBaseEntryRecord FEntry;
  uint32_t FEntryAttributes = 0;
  TEncryptionMethod FEntryEncryption = emNone;
  TvovAES* FAesContext = nullptr;
  int FAesStrength = 0;
  uint8_t FEncHeader[12] = {};
  int64_t FEntryUnixTime = 0;
  bool FHasEntryUnixTime = false;
  // output targets of the stream modes
  TStream* FModeStream = nullptr;
  TUnBaseIndexedStream* FIndexed = nullptr;
  TUnBaseIndexedStream* FSecondIndexed = nullptr;
  uint8_t* FOutBuffer = nullptr;
  int64_t FOutBufferSize = 0;
  int64_t FOutBufferPos = 0;
  bool FPendingCR = false;  // CR/LF translation: the previous block ended with a CR
  mode_t FUmask = 022;      // the process's file-creation mask, read when the run starts
  TPendingOutput FPendingOutput;  // the last entry's file, waiting for its check
  // Files this run gave their output names (device, inode), while FTrackRunOutputs.
  bool FTrackRunOutputs = false;
  std::set<std::pair<dev_t, ino_t>> FRunOutputs;
  bool CommitPendingOutput();
  // Folders of the run kept open, by their path (the most recent last).
  std::vector<std::pair<std::string, TOutputFolderRef>> FOutputFolders;
  // DOS dates of the run converted to Unix seconds (the zone is read once per date).
  std::unordered_map<uint32_t, int64_t> FOutputTimes;
  // Folder entries' times and modes, set when the run ends: the files made in a folder
  // afterwards would change its time, and a read-only folder would refuse them.
  struct TFolderStamp {
    std::string Name;
    int64_t Seconds = 0;
    bool HasTime = false;
    mode_t Mode = 0;
    bool HasMode = false;
  };
  std::vector<TFolderStamp> FFolderStamps;
  void SettleFolderStamps();
};

// Publishes RecurseDirs and OnExcludeFile (both held by the base).
class TUnBase : public TDecompressClass {
 public:
  TUnBase() = default;
  ~TUnBase() override = default;
};
