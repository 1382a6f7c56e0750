// TZipKeeper: a zip component of its own reading of the zip structure. It lists a zip's
// central directory, reads and rewrites the archive comment in place, renames entries and
// folders by rewriting the archive, deletes disk files (to the trash by default), and splits
// a zip into a set of parts or joins such a set again (ZipKeeperSpan.cpp).
//
// Messages go through OnMessage and, unless Unattended, the engine host's questions; the
// drive of an operation is the mount point that holds it (engine/io/DiskManager's device
// layer). Offsets are 32-bit here: archives with Zip64 records are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/Consts.h"
#include "engine/formats/zip/ZipKeeperFile.h"
#include "engine/records/ZipRecords.h"

// ---- messages --------------------------------------------------------------------------

// The component's own message ids.
inline constexpr int ZK_NO_ZIP_FILE = 10102;
inline constexpr int ZK_NO_MEMORY = 10103;
inline constexpr int ZK_COPYING = 10105;
inline constexpr int ZK_SFX_HEADER = 10140;
inline constexpr int ZK_RENAME_SPANNED = 10141;
inline constexpr int ZK_PROCESSING = 10142;
inline constexpr int ZK_RENAMED_TO = 10143;
inline constexpr int ZK_SEEK_READING = 10201;
inline constexpr int ZK_LIST_ERROR = 10202;
inline constexpr int ZK_STRUCTURE_WARNING = 10203;
inline constexpr int ZK_GARBAGE_WARNING = 10204;
inline constexpr int ZK_INPUT_MISSING = 11001;
inline constexpr int ZK_OPEN_FAILED = 11002;
inline constexpr int ZK_NOT_A_DRIVE = 11003;
inline constexpr int ZK_DRIVE_UNDEFINED = 11004;
inline constexpr int ZK_LABEL_NOT_SET = 11005;
inline constexpr int ZK_NO_MSGBOX = 11006;
inline constexpr int ZK_CANCELED = 11007;
inline constexpr int ZK_SEEK_INPUT = 11008;
inline constexpr int ZK_CREATE_OUTPUT = 11009;
inline constexpr int ZK_WRITE_OUTPUT = 11010;
inline constexpr int ZK_READ_END = 11011;
inline constexpr int ZK_READ_LOCAL = 11012;
inline constexpr int ZK_READ_CENTRAL = 11013;
inline constexpr int ZK_LOCAL_SIG = 11014;
inline constexpr int ZK_CENTRAL_SIG = 11015;
inline constexpr int ZK_LOCAL_NAME = 11016;
inline constexpr int ZK_CENTRAL_NAME = 11017;
inline constexpr int ZK_LOCAL_EXTRA = 11018;
inline constexpr int ZK_CENTRAL_EXTRA = 11019;
inline constexpr int ZK_DESCRIPTOR = 11020;
inline constexpr int ZK_DATA = 11021;
inline constexpr int ZK_FILE_COMMENT = 11022;
inline constexpr int ZK_ARCHIVE_COMMENT = 11023;
inline constexpr int ZK_UNKNOWN = 11024;
inline constexpr int ZK_UNATTENDED = 11025;
inline constexpr int ZK_NOT_IN_LIST = 11026;
inline constexpr int ZK_NO_TEMP = 11027;
inline constexpr int ZK_WRITE_LOCAL = 11028;
inline constexpr int ZK_WRITE_CENTRAL = 11029;
inline constexpr int ZK_WRITE_END = 11030;
inline constexpr int ZK_EXT_LOCAL_SIG = 11031;
inline constexpr int ZK_NO_SPACE = 11032;
inline constexpr int ZK_INSERT_LAST = 11033;
inline constexpr int ZK_INSERT_OF = 11034;
inline constexpr int ZK_IN_DRIVE = 11035;
inline constexpr int ZK_NOT_ZIP = 11036;
inline constexpr int ZK_FIRST_DISK = 11037;
inline constexpr int ZK_NTH_DISK = 11038;
inline constexpr int ZK_FILE_EXISTS = 11039;
inline constexpr int ZK_PREVIOUS_DISK = 11040;
inline constexpr int ZK_FIRST_FILE = 11045;
inline constexpr int ZK_INSERT = 11046;
inline constexpr int ZK_CENTRAL_DIRECTORY = 11047;

// The text of a message id: the component's table, else the engine's table, else the text
// that names the missing id ("SFX not supported" for 10804, "Span not supported" for 11048).
std::string ZipKeeperMessage(int Id);

class EZipKeeper : public std::runtime_error {
 public:
  EZipKeeper(int Id, bool Display);
  EZipKeeper(int Id, int Value);                 // the text formatted with Value (%d)
  EZipKeeper(int Id, const std::string& Text);   // the text formatted with Text (%s)
  int Id() const { return FId; }
  bool Display() const { return FDisplay; }

 private:
  int FId;
  bool FDisplay = true;
};

// ---- types -----------------------------------------------------------------------------

enum CodePageOpts : uint8_t { cpAuto, cpNone, cpOEM };
enum DeleteOpts : uint8_t { htdFinal, htdAllowUndo };
enum AddStoreSuffixEnum : uint8_t {
  assGIF, assPNG, assZ, assZIP, assZOO, assARC, assLZH, assARJ, assTAZ, assTGZ, assLHA, assRAR,
  assACE, assCAB, assGZ, assGZIP, assJAR, assEXE, assEXT
};
using AddStoreExts = TSet<AddStoreSuffixEnum>;
enum SpanOptsEnum : uint8_t { spNoVolumeName, spCompatName, spWipeFiles, spTryFormat };
using SpanOpts = TSet<SpanOptsEnum>;
enum AddOptsEnum : uint8_t {
  AddDirNames, AddRecurseDirs, AddMove, AddFreshen, AddUpdate, AddZipTime, AddForceDOS, AddHiddenFiles,
  AddArchiveOnly, AddResetArchive, AddEncrypt, AddSeparateDirs, AddVolume, AddFromDate, AddSafe, AddDiskSpan,
  AddDiskSpanErase
};
using AddOpts = TSet<AddOptsEnum>;
enum ZipDiskStatusEnum : uint8_t { zdsEmpty, zdsHasFiles, zdsPreviousDisk, zdsSameFileName, zdsNotEnoughSpace };
using TZipDiskStatus = TSet<ZipDiskStatusEnum>;
enum TZipDiskAction : uint8_t { zdaOk, zdaErase, zdaReject, zdaCancel };
enum ProgressType : uint8_t { NewFile, ProgressUpdate, EndOfBatch, TotalFiles2Process, TotalSize2Process };

// One listed entry: the central header as stored (signature to local-header offset), the
// name as this host spells it (UTF-8, "/" separated), the extra field and the comment.
struct ZipDirEntry {
  CentralFileHeader Header;
  std::string FileName;
  bool Encrypted = false;
  std::vector<uint8_t> ExtraData;
  std::string FileComment;
};

// One rename: old and new name ("/" or "\" separated; a folder ends with a separator) and a
// packed DOS date and time for the entry (0 keeps its own).
struct ZipRenameRec {
  std::string Source;
  std::string Dest;
  int32_t DateTime = 0;
};

// Entry records while an archive is rewritten.
struct TMZipDataRec {
  uint16_t DiskStart = 0;
  uint32_t RelOffLocal = 0;
  uint16_t FileNameLen = 0;
  std::string FileName;  // at most 255 bytes here; the full name is kept by the callers
  uint32_t ComprSize = 0;
  uint32_t DateTime = 0;
};

class TMZipDataList {
 public:
  explicit TMZipDataList(std::size_t Count) : FItems(Count) {}
  std::size_t Count() const { return FItems.size(); }
  // Raises std::out_of_range "Index (%d) outside range 1..%d" outside the list.
  TMZipDataRec& Items(std::size_t Index);
  // The first record whose name equals Name without regard to ASCII case; EZipKeeper 11026
  // when there is none.
  std::size_t IndexOf(const std::string& Name) const;

 private:
  std::vector<TMZipDataRec> FItems;
};

using TMessageEvent = std::function<void(TObject* Sender, int ErrCode, const std::string& Message)>;
using TProgressEvent = std::function<void(TObject* Sender, ProgressType ProgrType, const std::string& Filename,
                                          int64_t FileSize)>;
using TNewNameEvent = std::function<void(TObject* Sender, int SeqNo, const ZipDirEntry& ZipEntry)>;
using TGetNextDiskEvent = std::function<void(TObject* Sender, int DiskSeqNo, int DiskTotal, const std::string& Drive,
                                             bool& AbortAction)>;
using TStatusDiskEvent = std::function<void(TObject* Sender, int PreviousDisk, const std::string& PreviousFile,
                                            TZipDiskStatus Status, TZipDiskAction& Action)>;

// ---- the component ---------------------------------------------------------------------

class TZipKeeper : public TObject {
 public:
  TZipKeeper();
  ~TZipKeeper() override;
  TZipKeeper(const TZipKeeper&) = delete;
  TZipKeeper& operator=(const TZipKeeper&) = delete;

  // ---- published properties ---------------------------------------------------------
  const std::string& ZipFileName() const { return FZipFileName; }
  void SetZipFileName(const std::string& Value);  // reads the directory
  bool Unattended() const { return FUnattended; }
  void SetUnattended(bool Value) { FUnattended = Value; }
  bool Verbose() const { return FVerbose; }
  void SetVerbose(bool Value) { FVerbose = Value; }
  bool Trace() const { return FTrace; }
  void SetTrace(bool Value) { FTrace = Value; }
  CodePageOpts CodePage() const { return FCodePage; }
  void SetCodePage(CodePageOpts Value) { FCodePage = Value; }
  DeleteOpts HowToDelete() const { return FHowToDelete; }
  void SetHowToDelete(DeleteOpts Value) { FHowToDelete = Value; }
  // Folder of temporary files (kept with a trailing "/"); rewritten archives are always
  // written beside themselves, whatever it says.
  const std::string& TempDir() const { return FTempDir; }
  void SetTempDir(const std::string& Value);
  bool UseDirOnlyEntries() const { return FUseDirOnlyEntries; }
  void SetUseDirOnlyEntries(bool Value) { FUseDirOnlyEntries = Value; }
  unsigned PasswordReqCount() const { return FPasswordReqCount; }
  void SetPasswordReqCount(unsigned Value) { FPasswordReqCount = Value > 15 ? 15 : Value; }
  AddStoreExts AddStoreSuffixes() const { return FAddStoreSuffixes; }
  void SetAddStoreSuffixes(AddStoreExts Value) { FAddStoreSuffixes = Value; }
  const std::string& ExtAddStoreSuffixes() const { return FExtAddStoreSuffixes; }
  void SetExtAddStoreSuffixes(const std::string& Value);
  std::string VersionInfo() const { return "1.72"; }
  void SetVersionInfo(const std::string&) {}
  SpanOpts SpanOptions() const { return FSpanOptions; }
  void SetSpanOptions(SpanOpts Value) { FSpanOptions = Value; }
  bool ConfirmErase() const { return FConfirmErase; }
  void SetConfirmErase(bool Value) { FConfirmErase = Value; }
  int64_t KeepFreeOnDisk1() const { return FKeepFreeOnDisk1; }
  void SetKeepFreeOnDisk1(int64_t Value) { FKeepFreeOnDisk1 = Value; }
  int64_t KeepFreeOnAllDisks() const { return FKeepFreeOnAllDisks; }
  void SetKeepFreeOnAllDisks(int64_t Value) { FKeepFreeOnAllDisks = Value; }
  int64_t MaxVolumeSize() const { return FMaxVolumeSize; }
  void SetMaxVolumeSize(int64_t Value) { FMaxVolumeSize = Value; }
  int64_t MinFreeVolumeSize() const { return FMinFreeVolumeSize; }
  void SetMinFreeVolumeSize(int64_t Value) { FMinFreeVolumeSize = Value; }
  AddOpts AddOptions() const { return FAddOptions; }
  void SetAddOptions(AddOpts Value) { FAddOptions = Value; }
  // Settings of the self-extractor holder, stored only.
  std::string SFXCaption = "Self-extracting Archive";
  std::string SFXCommandLine, SFXDefaultDir, SFXMessage, SFXPath;

  TNotifyEvent OnDirUpdate;
  TNewNameEvent OnNewName;
  TMessageEvent OnMessage;
  TProgressEvent OnProgress;
  TGetNextDiskEvent OnGetNextDisk;
  TStatusDiskEvent OnStatusDisk;

  // ---- directory and comment --------------------------------------------------------
  void ReadDirectory();
  // Finds and reads the end record of the current input file; true when found.
  bool ReadEndRecord(EndOfCentralDir& EndRecord, bool RaiseOnError);
  const std::vector<ZipDirEntry>& ZipContents() const { return FDir; }
  int Count() const { return static_cast<int>(FDir.size()); }
  // The archive comment as text: UTF-8 bytes as they are, other bytes from the OEM code
  // page where the conversion rule applies.
  std::string GetZipComment();
  // Writes a new comment into the archive in place (through a copy beside it, so that a
  // failure leaves the archive as it was); comments over 65,535 bytes are refused.
  void SetZipComment(const std::string& Comment);
  // ANSI (UTF-8 here) to OEM (ToOem) or back, under the conversion rule.
  std::string ConvertComment(const std::string& Text, bool ToOem) const;

  // ---- rename and files -------------------------------------------------------------
  // 0 on success; -255 busy; -10 a file renamed to a folder name; -7 (EZipKeeper), -8 (no
  // memory), -9 (other failure).
  int RenameEntries(const std::vector<ZipRenameRec>& RenameList, int32_t DateTime = 0);
  // -1 when the file does not exist; 0 when it was deleted (moved to the trash with
  // htdAllowUndo); another value when it could not be.
  int DeleteDiskFile(const std::string& FileName, DeleteOpts How);
  // A new, empty temporary file (O_EXCL) in TempDir or the process's private folder; its
  // name, empty on failure.
  std::string MakeTempFileName(const std::string& Prefix = "zip", const std::string& Extension = ".zip");

  // ---- spanning (ZipKeeperSpan.cpp) -------------------------------------------------
  // Writes the zip InFileName as a split set named after OutFileName; 0, -7, -8 or -9.
  int WriteSpannedSet(const std::string& InFileName, const std::string& OutFileName);
  // Joins the set whose (last) part InFileName names into OutFilePath (given the extension
  // ".zip"); 0, -7, -8 or -9; on failure OutFilePath becomes empty and nothing is left.
  int JoinSpannedSet(const std::string& InFileName, std::string& OutFilePath);
  // The part name for the current part number (below).
  std::string MakePartName(const std::string& Name, bool StripDigits) const;
  bool IsFixedDrive(const std::string& Drive);
  bool CheckDrive();
  void GetDiskFree(int Which);
  // -3: formatting is not available here.
  static int FormatFloppy(const std::string& Drive) {
    (void)Drive;
    return -3;
  }

  // ---- messages and state -----------------------------------------------------------
  void ShowZipMessage(int Id, const std::string& Extra = {});
  void ShowExceptionError(const EZipKeeper& E);
  void TraceMessage(const std::string& Text);
  // Copies Count bytes (-1: to the end) between open files; 0 on success, 254 on failure.
  int CopyBuffer(int InHandle, int OutHandle, int64_t Count);
  // Set to stop a running split at its next write (11007).
  void Cancel() { FCancel = true; }
  void StartBusy();
  void StopBusy();
  bool IsBusy() const { return FReadBusy || FRenameBusy || FJoinBusy; }
  int ErrCode() const { return FErrCode; }
  const std::string& Message() const { return FMessage; }
  bool Spanned() const { return FSpanned; }
  int64_t FileSize() const { return FFileSize; }
  int64_t CentralDirOffset() const { return FCentralDirOffset; }
  int64_t EndRecordOffset() const { return FEndRecordOffset; }
  int64_t FirstLocalHeaderOffset() const { return FFirstLocalOffset; }
  int DirOnlyCount() const { return FDirOnlyCount; }
  int CurrentPart() const { return FPartNumber; }

 private:
  // Bytes moved per read and write when data is copied.
  static constexpr int32_t kCopyPiece = 1 << 20;

  // Whether names and comments of the last central header read are OEM text.
  bool ConversionApplies() const;
  void ClearDirectory();
  void ReadDirectoryBody();
  // The input file, opened for reading; raises (Id) when it cannot be.
  void OpenInput(const std::string& Name, int Id);
  void CloseInput();
  // The archive must not carry Zip64 records (its offsets are 32-bit here).
  // Archives with Zip64 records (32-bit offsets here) or enciphered headers are refused.
  void RefuseZip64(const TZipDirInfo& Info, const std::vector<TZipCentralEntry>& Entries);
  // The central directory of the open one-part archive whose end record is End, every entry
  // of it (Info: what the search found); refused archives raise.
  std::vector<TZipCentralEntry> ReadWholeDirectory(const EndOfCentralDir& End, TZipDirInfo& Info);
  void RenameBody(const std::vector<ZipRenameRec>& List, int32_t DateTime, TKeeperFile& Out);
  int HandleException(std::exception_ptr E);
  bool AskOkCancel(const std::string& Text, bool ErrorIcon);
  int PartNumberOfName() const;
  // Disk prompts and part handling.
  void GetNewDisk(bool ForWriting);
  bool CheckForDisk();
  void OpenDisk(int PartNumber);
  int EraseFloppy();
  void ClearFloppy(const std::string& Folder);
  // Reading the input: a short read at the end of a part goes on in the next part unless
  // this is the last one; anything else short raises ErrorId.
  void ReadSpan(void* Buffer, int32_t Count, int ErrorId);
  // Copies Count bytes of the input (across parts) to Out; a short write raises ErrorId too.
  void CopyFromSpan(TKeeperFile& Out, int64_t Count, int ErrorId);
  void WriteOut(TKeeperFile& Out, const void* Buffer, int32_t Count, int ErrorId);
  // Writing a split set: Count bytes into the parts; MinFree bytes must fit into the
  // current part or a new part is begun (headers are never split).
  void WriteSplit(const void* Buffer, int64_t Count, int64_t MinFree);
  void MakeRoom(int64_t MinFree);
  void CopyToSplit(int64_t Count, int ErrorId);
  void OpenPartForWriting();
  void ClosePart();
  int WriteSpannedBody(const std::string& InFileName, const std::string& OutFileName);
  int JoinBody(TKeeperFile& Out);
  // The bytes of a data descriptor behind an entry's data (16 with its signature, 12
  // without; 8 more when the local header has a Zip64 block, whose sizes are then 8 bytes),
  // read from the input; raises ErrorId when they cannot be read.
  std::vector<uint8_t> ReadDescriptor(int ErrorId, bool Zip64 = false);
  void Progress(ProgressType Kind, const std::string& Name, int64_t Size);
  // The bytes of an entry's data: the central header's count where the local header leaves
  // it to a data descriptor or to a Zip64 block.
  static int64_t EntryDataLength(const LocalFileHeader& Local, uint64_t CentralSize);
  // Copies what follows a local header and its name: extra field, data, data descriptor.
  void CopyEntryBody(TKeeperFile& Out, const LocalFileHeader& Local, uint64_t CentralSize);
  // The archive comment behind the end record found last, every byte as stored.
  std::string ReadArchiveComment(const EndOfCentralDir& End);
  // The end record of a one-part archive whose Count central headers start at DirStart and
  // end at Out's position.
  void WriteEndRecord(TKeeperFile& Out, EndOfCentralDir End, std::size_t Count, int64_t DirStart,
                      const std::string& Comment);
  // Out (a temporary beside Target) takes Target's place when Result is 0; otherwise, or when
  // that fails, it is removed. The result afterwards.
  // Syncs and closes Out and, when Result is 0, puts it in Target's place (the old file to the
  // trash with Undo); the temporary file goes on failure. The result, or the commit's failure.
  int FinishOutput(TKeeperFile& Out, const std::string& Target, int Result, bool Undo);
  // Count bytes from the input's position to the output's; false on any failure.
  bool CopyRange(int InHandle, int OutHandle, int64_t Count);

  std::string FZipFileName;
  std::string FArchivePath;  // FZipFileName with a link at that name resolved
  bool FUnattended = false;
  bool FVerbose = false;
  bool FTrace = false;
  CodePageOpts FCodePage = cpAuto;
  DeleteOpts FHowToDelete = htdAllowUndo;
  std::string FTempDir;
  bool FUseDirOnlyEntries = false;
  unsigned FPasswordReqCount = 1;
  AddStoreExts FAddStoreSuffixes{assGIF, assPNG, assZ,   assZIP, assZOO, assARC, assLZH, assARJ, assTAZ,
                                 assTGZ, assLHA, assRAR, assACE, assCAB, assGZ,  assGZIP, assJAR};
  std::string FExtAddStoreSuffixes;
  SpanOpts FSpanOptions;
  bool FConfirmErase = true;
  int64_t FKeepFreeOnDisk1 = 0;
  int64_t FKeepFreeOnAllDisks = 0;
  int64_t FMaxVolumeSize = 0;
  int64_t FMinFreeVolumeSize = 65536;
  AddOpts FAddOptions;

  // Directory state.
  std::vector<ZipDirEntry> FDir;
  std::string FComment;  // as stored
  int64_t FEndRecordOffset = -1;
  int64_t FFileSize = 0;
  int64_t FCentralDirOffset = 0;
  int64_t FFirstLocalOffset = 0;
  int FDirOnlyCount = 0;
  uint8_t FHostByte = 0;
  uint8_t FVersionByte = 0;
  int FLastDisk = 0;
  bool FSpanned = false;
  std::string FMessage;
  int FErrCode = 0;
  int FBusyLevel = 0;
  bool FReadBusy = false, FRenameBusy = false, FJoinBusy = false;
  // What the names of a joined set's parts start with, taken from its last part once its
  // number is known (empty: the name less three digits).
  std::string FPartStem;
  bool FProgressOn = false;
  bool FCancel = false;
  std::vector<uint8_t> FCopyBuffer;

  // Files and drive of the current operation.
  TKeeperFile FIn;
  std::string FInName;
  struct timespec FSourceDate {};  // modification time of the source archive
  // The part being written by a split.
  TKeeperFile FOut;
  std::string FTargetName;
  int64_t FPartBytes = 0;
  int64_t FPartFree = 0;
  int64_t FInputSize = 0;
  std::string FDrive;
  bool FFixed = true;
  std::string FVolumeLabel;
  int64_t FDiskFree = -1, FDiskSize = -1;
  int FPartNumber = 0;
  int FLastPart = -1;
  bool FNewDiskWanted = false;
  TZipDiskAction FLastStatusAction = zdaOk;
};
