// The zip writer: what goes into each local header, central record and end record, how the
// directory of an existing archive is read back for an update, how kept, renamed and dropped
// entries are carried over, and comment editing. The run itself is the compression driver's.
//
// Large archives (4 GiB and more, 65,535 entries and more, entries of 4 GiB and more) get the
// standard Zip64 records so that every other tool reads them. Names that do not survive the
// CP437 round trip stay UTF-8 and carry general-purpose bit 11 beside host 11.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/write/CompBase.h"
#include "engine/crypt/Crypt.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"

class TDiskSpanObj;

// Bytes of the Zip64 block a new entry's local header carries when it may reach 4 GiB
// (identifier, data size, uncompressed and compressed sizes).
inline constexpr int Zip64LocalExtraLength = 20;
// A file this large (or larger) gets the Zip64 block in its local header: the compressed
// size may exceed the source by the store fallback's envelope, so the margin is generous.
inline constexpr int64_t Zip64LocalThreshold = 0xFFFFFFFFLL - 0x10000LL;

class TZipBase : public TCompBase {
 public:
  TZipBase();
  ~TZipBase() override;

  // The run; after a spanned set was written it counts the files of the set.
  int Compress() override;
  // Always atZip; a name without extension then gets DefaultExt.
  void SetArcType(TArcType Value) override;

  int64_t LeaveSpaceOnFirstDisk() const { return FLeaveSpaceOnFirstDisk; }
  void SetLeaveSpaceOnFirstDisk(int64_t Value) { FLeaveSpaceOnFirstDisk = Value < 0 ? 0 : Value; }
  TSeedKeys& SeedDataKeys() { return *FSeedDataKeys; }
  TSeedKeys& SeedHeaderKeys() { return *FSeedHeaderKeys; }
  // The archive comment: what is written behind the end record. An update keeps the old
  // archive's comment unless this stream was changed before the run.
  TMainCommentStream& ArchiveComment() { return *FComment; }
  // Replaces the archive comment text (marks it changed).
  void SetArchiveCommentText(const std::string& Text);
  std::string ArchiveCommentText();

  // ---- comment editing ----------------------------------------------------------------------
  // Reads the directory of ArchiveFile for editing; the number of entries (0 on failure).
  int OpenForComments() override;
  void GetEntryComment(int Index, std::string& Name, int& Length, std::string& Comment) override;
  void SetEntryComment(int Index, const void* Comment, int Length) override;
  bool CommentsChanged() override;
  // Writes the changed comments through a temporary archive that replaces the target only when
  // complete. True when the archive now holds them (or nothing had to be written).
  bool CommitComments(bool Write) override;

  // ---- spanning ---------------------------------------------------------------------------
  bool TargetIsSpanningDisk() override;
  // Writes the central directory of HeaderList (through Span when given) and fills the
  // directory size and offset. False on a short write.
  bool WriteCentralDirectory(TStream32* NewStream, TStream32* OldStream, TCompressHeaderList& HeaderList,
                             TDiskSpanObj* Span = nullptr);
  // Directory size, start and entry count of the last WriteCentralDirectory.
  int64_t DirectorySize() const { return FDirSize; }
  int64_t DirectoryOffset() const { return FDirOffset; }
  int64_t DirectoryEntries() const { return FDirEntries; }
  // The disk (0-based) and count of central records written onto the last disk while spanning.
  uint16_t DirectoryDisk() const { return FDirDisk; }
  int64_t EntriesOnLastDisk() const { return FEntriesOnLastDisk; }
  // The last run wrote a spanned set onto disks (its temporary archive is not moved).
  bool SpannedSetWritten = false;
  int FSpanFilesAdded = 0;
  // Seam for tests: the spanning object about to run (the test may adjust it).
  std::function<void(TDiskSpanObj& Span)> OnSpanCreated;

 protected:
  void CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList, int Index) override;
  void AddCentralRecord(int Index, uint32_t Attributes, TCompressHeaderList& HeaderList) override;
  void BuildLocalHeader(TCompressFileInfo& Record) override;
  void FinishLocalHeader(int64_t PackedSize, int64_t Size) override;
  void UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) override;
  void WriteEmptyArchive(TStream32* Stream) override;
  void DoEndFile() override;
  bool ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList& HeaderList, int& Kind) override;
  int CentralHeaderSize() override { return 46; }
  bool ReadNextHeader(std::string& Name, TStream32* Stream, int Kind) override;
  void CompressFile(TStream32* Stream, int Index, bool& Done, TCompressHeaderList& HeaderList) override;
  int WriteLocalExtra(TStream32* Stream, TCompressFileInfo& Record) override;
  void ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) override;
  void AfterAdd(TCompressHeaderList& HeaderList) override;
  int LocalHeaderSize() override { return 30; }
  bool DeflatesAhead() const override { return true; }
  TAheadMethod AheadMethod(TCompressMethod Method, int BlockSize) const override;
  bool GathersArchiveWrites() const override { return true; }
  bool FinishArchive(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) override;
  uint8_t* LocalHeaderBuffer() override { return FLocalBuf; }
  void GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) override;
  int64_t GetStoredEntrySize(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record) override;
  bool ReadHeader(TStream32* Stream, std::string& Name, int Kind) override;
  // bzip2 (12) and PPMd (98), coded directly (formats/zip/ZipMethods).
  bool EncodeEntryMethod(TCompressMethod Method, TStream32* Source, TStream32* Dest, int BlockSize) override;

  // Writes the end record(s) and the archive comment behind the directory; False on a short
  // write. Zip64 records when the entry count, directory size or offset need them.
  bool WriteEndRecords(TStream32* Stream, int64_t Entries, int64_t DirSize, int64_t DirOffset, bool WithComment);
  // The same through a writer (spanning); EndPos is where the records begin on their disk.
  bool WriteEndRecordsTo(const std::function<bool(const void*, std::size_t)>& Put, int64_t EndPos, int64_t Entries,
                         int64_t DirSize, int64_t DirOffset, bool WithComment, uint32_t ThisDisk, uint32_t DirDisk,
                         int64_t EntriesThisDisk);
  // The bytes the end records and the archive comment take on the last disk, at most.
  int64_t SpannedEndRecordsSize();
  // Directory and end records onto the disks once spanning has put the entries there.
  bool WriteSpannedDirectory(TDiskSpanObj& Span, TStream32* Source, TStream32* OldStream,
                             TCompressHeaderList& HeaderList);
  // A complete copy of the new archive (NewStream's entries with a directory) beside the
  // user's files, for a spanned update that failed after the old archive was deleted; its
  // name, empty when it could not be written.
  std::string WriteRescueCopy(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList);
  // The name as a zip stores it: "/" separators, its bytes as they are (bit 11 when UTF-8).
  static std::string EncodeStoredName(const std::string& Name);
  std::string StoredNameBytes(const std::string& Name) override;
  // The bytes of a data descriptor behind an entry's data at Stream's position (0 when the
  // entry has none there); Stream's position is restored.
  static int DataDescriptorLength(TStream& Stream, uint32_t Crc, int64_t Packed, int64_t Size);

  // High words of the 64-bit values that do not fit the directory copy's 32-bit fields are
  // kept in the record: PackedHigh, SizeHigh, and the new local-header offset's high word here.
  static uint16_t OffsetHigh(const TCompressFileInfo& Record);
  static void SetOffsetHigh(TCompressFileInfo& Record, uint16_t Value);
  // The 64-bit local-header offset, compressed and uncompressed sizes of a directory copy.
  static int64_t CopyOffset(const TCompressFileInfo& Record);
  static void SetCopyOffset(TCompressFileInfo& Record, int64_t Offset);
  static int64_t CopyPacked(const TCompressFileInfo& Record);
  static int64_t CopySize(const TCompressFileInfo& Record);

  uint8_t FLocalBuf[30] = {};    // the local header in work (enciphered after FinishLocalHeader
                                 // when EncryptHeaders)
  uint8_t FLocalPlain[30] = {};  // the same, plain
  uint8_t FCentralBuf[46] = {};
  int64_t FEntryPacked = 0;      // 64-bit compressed size of the entry in work
  int64_t FEntrySize = 0;        // its uncompressed size
  bool FEntryZip64 = false;      // its local header carries the Zip64 block
  uint32_t FEntryCrc = 0;        // the CRC written for it
  bool FEntryCrcOk = false;      // the run's CRC register agrees with it
  bool FEntryFinished = false;   // its header was completed
  bool FLargeArchive = false;

  // Reading an existing directory.
  TZipDirInfo FDirInfo;
  int64_t FDirEndPos = 0;        // position where directory reading stops
  int64_t FOffsetDelta = 0;      // correction of stored offsets (data in front)
  uint8_t FReadRecord[46] = {};  // the record read last (plain)
  uint32_t FReadSignature = 0;
  bool FReadEnciphered = false;
  int64_t FReadStart = 0;        // its position
  int64_t FReadExtraPos = 0;     // its extra field's position
  uint16_t FReadExtraLength = 0;
  std::string FReadRawName;      // its name bytes as stored (plain)
  std::vector<uint8_t> FReadComment;
  TZipExtraState FReadExtra;
  int64_t FReadPacked = 0, FReadSize = 0, FReadOffset = 0;  // 64-bit values of the record
  // Raw stored names of the kept entries (by header-list index).
  std::vector<std::string> FRawNames;

  // Comment editing.
  std::unique_ptr<TCompressHeaderList> FCommentList;
  std::vector<std::string> FCommentRawNames;
  int64_t FCommentDirPos = -1;   // where the old directory starts in the file

  int64_t FDirSize = 0;
  int64_t FDirOffset = 0;
  int64_t FDirEntries = 0;
  uint16_t FDirDisk = 0;
  int64_t FEntriesOnLastDisk = 0;
  bool FSpanning = false;
  bool FSpanNoticeGiven = false;

 private:
  std::unique_ptr<TSeedKeys> FSeedDataKeys;
  std::unique_ptr<TSeedKeys> FSeedHeaderKeys;
  std::unique_ptr<TMainCommentStream> FComment;
  int64_t FLeaveSpaceOnFirstDisk = 0;
};

// TZip publishes StreamType, Switch and the temporary-file events of the base; nothing else
// changes.
class TZip : public TZipBase {
 public:
  TZip() = default;
};
