// The archive directory reader: lists an archive's entries without extracting anything.
// Setting ArchiveFile detects the type (and loads a zip archive's comment); Activate walks the
// headers, fills the entry view and fires OnRead once per entry that passes the masks, then
// OnTotals. Every format, zip and jar too, joins through its own walk (read/FormatTable.h),
// found in the table of formats the reader is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/component/Base.h"
#include "engine/io/Streams.h"
#include "engine/read/FormatTable.h"
#include "engine/records/ZipRecords.h"

class TSeedKeys;

class TCustomArcDir : public TZipCommon {
 public:
  TCustomArcDir();
  ~TCustomArcDir() override;

  TOnTotals OnTotals;
  TOnReadFile OnReadFile;
  TNotifyEvent OnReadBegin;
  TNotifyEvent OnReadEnd;
};

class TArcDir : public TCustomArcDir {
 public:
  TArcDir();
  ~TArcDir() override;

  // Detects the type; for zip archives the comment goes into MainComment().
  void SetArchiveFile(const std::string& Value) override;
  // The stored name unchanged is the current entry name while listing.
  virtual void SetCurrentFileName(const std::string& Name) { FFileName = Name; }

  // Reads the directory and reports it. False only when an exception escaped the listing.
  bool Activate();

  // The formats the listing dispatches through: the installed table unless one is given.
  const TFormatTable& FormatTable() const { return FFormats ? *FFormats : InstalledFormatTable(); }
  void SetFormatTable(const TFormatTable& Value) { FFormats = &Value; }

  // Read-only in effect: the setter ignores the value.
  const std::vector<std::string>& ArchiveExts() const { return FArchiveExts; }
  void SetArchiveExts(const std::vector<std::string>&) {}
  TSeedKeys& SeedHeaderKeys() { return *FSeedHeaderKeys; }
  TMainCommentStream& MainComment() { return *FMainComment; }
  // The archive comment as loaded when ArchiveFile was set, at most ZipCmntBufSize bytes.
  std::string ArchiveComment() const;

  // ---- the entry view -------------------------------------------------------------------
  const std::string& EntryName() const { return FEntryName; }
  TDateTime EntryDate() const { return FEntryDate; }
  uint32_t EntryDosDate() const { return FEntryDosDate; }
  int64_t PackedSize() const { return FPackedSize; }
  int64_t UnpackedSize() const { return FUnpackedSize; }
  uint32_t EntryCrc() const { return FEntryCrc; }
  bool Encrypted() const { return FEncrypted; }
  const std::string& MethodName() const { return FMethodName; }
  uint16_t MethodId() const { return FMethodId; }
  uint16_t ExternalAttr() const { return FExternalAttr; }
  // The whole 32-bit external attributes of a zip entry (Unix mode in the high half).
  uint32_t ExternalAttr32() const { return FExternalAttr32; }
  uint16_t InternalAttr() const { return FInternalAttr; }
  uint16_t VersionMadeBy() const { return FVersionMadeBy; }
  uint16_t VersionNeeded() const { return FVersionNeeded; }
  uint8_t Ratio() const { return FRatio; }
  const std::string& EntryComment() const { return FEntryComment; }
  int FileCount() const { return FFileCount; }
  int64_t TotalPackedSize() const { return FTotalPackedSize; }
  int64_t TotalUnpackedSize() const { return FTotalUnpackedSize; }
  uint8_t TotalRatio() const { return FTotalRatio; }
  int64_t HeaderOffset() const { return FHeaderOffset; }

 // ---- the listing state and the entry view, for the format walks (read/FormatTable.h) -----
  // Reads the directory position of the file now at ArchiveFile (another disk), type kept.
  void SetArchiveFileKeepType();
  void DoRead(int64_t Offset);
  void ClearView();
  // The volume the entry being reported lies in (formats read over several files).
  void SetVolumeName(const std::string& Value) { FVolumeName = Value; }
  // The common tail: mask test, directory rule, counts and totals. True when reported.
  bool PassesEntry(const std::string& Name, bool IsDir, bool FolderAware);

  std::vector<std::string> FArchiveExts;
  std::unique_ptr<TMainCommentStream> FMainComment;
  std::unique_ptr<TSeedKeys> FSeedHeaderKeys;

  // Listing state.
  bool FActive = false;
  std::unique_ptr<TFileStream32> FStream;
  int64_t FReadPos = 0;
  int FFixedSize = 0;
  std::vector<uint8_t> FHeaderBuf;
  // The zip directory found when ArchiveFile was set (zip and jar archives only).
  TZipDirInfo FDir;
  bool FDirKnown = false;

  // Entry view.
  std::string FEntryName;
  TDateTime FEntryDate = 0;
  uint32_t FEntryDosDate = 0;
  int64_t FPackedSize = 0;
  int64_t FUnpackedSize = 0;
  uint32_t FEntryCrc = 0;
  bool FEncrypted = false;
  std::string FMethodName;
  uint16_t FMethodId = 0;
  uint16_t FExternalAttr = 0;
  uint32_t FExternalAttr32 = 0;
  uint16_t FInternalAttr = 0;
  uint16_t FVersionMadeBy = 0;
  uint16_t FVersionNeeded = 0;
  uint8_t FRatio = 0;
  std::string FEntryComment;
  int FFileCount = 0;
  int64_t FTotalPackedSize = 0;
  int64_t FTotalUnpackedSize = 0;
  uint8_t FTotalRatio = 0;
  int64_t FHeaderOffset = 0;

 private:
  const TFormatTable* FFormats = nullptr;
};

// The steps of a format that keeps nothing between headers, as plain routines.
struct TArcDirSteps {
  void (*Start)(TArcDir& Dir) = nullptr;
  void (*Header)(TArcDir& Dir) = nullptr;
};

// A walk over a pair of stateless steps. Without a header step the walk ends after Start.
class TStepsWalk final : public TArcDirWalk {
 public:
  explicit TStepsWalk(const TArcDirSteps& Steps) : FSteps(Steps) {}
  void Start(TArcDir& Dir) override;
  void Header(TArcDir& Dir) override;

 private:
  TArcDirSteps FSteps;
};
