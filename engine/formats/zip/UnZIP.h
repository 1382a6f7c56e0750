// The zip extractor: plain, self-extracting (data in front of the archive), split (".z01",
// ..., ".zip") and spanned zips; stored, shrunk, reduced, imploded, deflated and Deflate64
// entries, traditionally or WinZip-AES encrypted; bzip2 and PPMd through formats/zip/ZipMethods.
// The extraction driver (TUnBase) owns the run; this class supplies the zip loop: a listing
// pass over the central directory (or, without one, over the local headers) that keeps the
// wanted entries and the run totals, then an extraction pass that re-reads each local
// header and decodes the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/crypt/Crypt.h"
#include "engine/read/UnBase.h"
#include "engine/component/Volumes.h"
#include "engine/records/ZipRecords.h"

class TUnpackAhead;
class TvovAES;
struct TDecodeHooks;

// One entry kept by the listing pass. A run keeps one per wanted entry, so it holds only
// what the extraction pass reads again.
struct TUnZipHeaderItem {
  uint32_t Attributes = 0;   // external attributes of the central header
  int Volume = 1;            // 0-based disk of split sets; 1 for entries found by scanning
  int64_t LocalPos = 0;      // position of the local header in its volume
  // Values of the central header with their Zip64 high parts, and of a scanned entry's data
  // descriptor.
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  uint32_t Crc = 0;
  // Fields of the central header (0 for scanned entries).
  uint16_t VersionMadeBy = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  // The central header's extended timestamp, when it has one.
  bool HasModTime = false;
  int64_t ModTime = 0;
  // A scanned entry whose sizes were in a data descriptor that could not be found: it can
  // only fail.
  bool SizesUnknown = false;
  // Its data overlaps another entry's or reaches into the central directory: refused.
  bool Overlaps = false;
  // The converted name from the central header, in the run's name store (none for scanned
  // entries).
  uint32_t NameAt = 0;
  uint32_t NameLength = 0;
};

class TUnZip : public TUnBase {
 public:
  TUnZip();
  ~TUnZip() override;

  // Starting keys of the traditional cipher (data) and of enciphered header records.
  TSeedKeys& SeedDataKeys() { return *FSeedDataKeys; }
  TSeedKeys& SeedHeaderKeys() { return *FSeedHeaderKeys; }

  // ---- driver slots -----------------------------------------------------------------------
  void ExtractAll(TStream* Stream, int Mode) override;
  bool CheckPassword(const uint8_t* EncryptionHeader) override;
  // Extraction pass over the entries found in the central directory.
  virtual void ExtractEntry(TStream* Stream, int Mode);
  // One entry whose local header has just been read; Kind 16 a folder, 32 a file.
  virtual bool DecodeEntry(TStream* Stream, int Mode, int Kind);
  // The entry's encryption by its flags and the extra field read last.
  virtual TEncryptionMethod GetEntryEncryption(uint16_t Flags);

  // The three operations that descendants may replace; bound to this object's slots.
  std::function<void(TStream* Stream, int Mode)> ExtractEntryProc;
  std::function<bool(TStream* Stream, int Mode, int Kind)> DecodeEntryProc;
  std::function<TEncryptionMethod(uint16_t Flags)> GetEntryEncryptionProc;

  // ---- listing ----------------------------------------------------------------------------
  // Lists the wanted entries of the central directory; returns their number.
  int ReadCentralDirectory(TStream* Stream);
  // Lists the wanted entries by walking the local headers (no central directory).
  // CutShort: a directory was found but ends before its last record.
  int ScanLocalHeaders(TStream* Stream, bool CutShort = false);
  // Extraction pass after ScanLocalHeaders.
  void ExtractFromHeaderList(TStream* Stream, int Mode);
  // The method dispatch of the current entry. A decoder's fatal error (an E_RAISE such as
  // 25116 "Bad block") is shown through the engine host's question with an OK button; the
  // entry fails its check and the run goes on.
  void DecodeMethod(TStream* Stream, TUnBaseOutput& Output);

  // Run totals of the listing pass.
  int64_t TotalCompressed() const { return FTotalCompressed; }
  int64_t TotalUncompressed() const { return FTotalUncompressed; }
  uint32_t LatestDate() const { return FLatestDate; }
  // Correction added to local-header offsets of archives whose offsets do not count the data
  // in front of them (found from the first local header).
  int64_t LocalCorrection() const { return FCorrection; }

 protected:
  struct TLocalEntry;
  // Reads the local header at Pos of the current input into Local (name converted unless
  // NeedName is false: the central header's name is used); false when there is none.
  bool ReadLocalHeader(TStream& In, int64_t Pos, const uint16_t* VersionMadeBy, TLocalEntry& Local,
                       bool NeedName = true);
  // The central header's name of a listed entry (empty for scanned entries).
  std::string ItemName(const TUnZipHeaderItem& Item) const { return FItemNames.substr(Item.NameAt, Item.NameLength); }
  // Marks the listed entries whose data overlaps another's (many records over one entry's
  // data, the pattern of archives that expand far beyond their size) or reaches past the
  // start of the central directory, and takes them out of the run totals.
  void MarkOverlappingEntries();
  // The directory read piece by piece, and one record of it taken apart.
  class TDirPieces;
  struct TCentralRecord;
  // Takes apart the next record; false at the end of the directory or at a damaged record.
  // The name is converted only when WantName is set.
  bool NextCentralRecord(TDirPieces& Dir, TCentralRecord& R, bool WantName);
  // The listed entry of a record (its local header where the listing found it).
  void ItemOfRecord(const TCentralRecord& R, TUnZipHeaderItem& Item) const;
  // Plain archives keep no entry list: the extraction pass reads the directory again and
  // takes the records the listing kept (FRecordFlags).
  void ExtractFromDirectory(TStream* Stream, int Mode);
  // Overlap marking of plain archives whose directory is not in data order: one more pass
  // over the directory.
  void MarkOverlapsFromDirectory();
  // Extraction of listed entry Index; false ends the pass.
  bool ExtractListed(int Index, const TUnZipHeaderItem& Item, const std::string& Name, int Mode);
  // The run's zip layout (directory position, kind of set), from the directory search.
  bool FindDirectory(TStream& Stream);
  // Makes volume Disk (0-based) of a split set the current input; false when refused.
  bool OpenSplitVolume(int Disk);
  // The next volume while an entry's data runs over (split sets).
  bool OpenNextDataVolume();
  std::string SplitVolumeName(int Disk) const;
  // Block reader of the decoders: raw archive bytes of the entry (across volumes), deciphered.
  uint32_t ReadEntryData(uint8_t* Buffer, uint32_t Count);
  void InstallEntryCipher();
  bool IsSplit() const { return FSplit; }
  // Writes a symbolic link entry (the data is the target). Refused: the target points out of
  // the target folder (reported as such, not as damaged data).
  bool DecodeLink(TUnBaseOutput& Output, bool& Refused);
  void DecodeCurrent(TStream* Stream, int Mode, const TUnZipHeaderItem* Item);
  // Workers that decode the listed entries ahead of the extraction pass (plain archives only).
  void StartUnpackAhead(TStream* Stream);
  // The current entry as a worker decoded it: its file becomes Output's, Crc32Val its CRC and
  // Written its size. False (nothing done) when no worker did or what it found differs from
  // what the pass found; a failed job also stops the workers.
  bool DecodeAhead(TUnBaseOutput& Output, uint16_t Method, int64_t DataLen, int64_t& Written);

  // Spanned sets: the disk requests, and the disk's stream once one was asked for.
  std::unique_ptr<TDiskSpannObj> FDiskSpann;
  std::unique_ptr<TStream32> FDiskStream;
  bool FSpanned = false;
  bool FFirstDiskAsked = false;
  std::vector<std::unique_ptr<TStream32>> FRetiredDisks;
  // Asks for the disks up to Disk (0-based; only forward), Offset where reading goes on.
  bool RequestSpannedDisk(int Disk, int64_t Offset);

  std::unique_ptr<TSeedKeys> FSeedDataKeys;
  std::unique_ptr<TSeedKeys> FSeedHeaderKeys;
  std::unique_ptr<TUnBaseHeaderObj<TUnZipHeaderItem>> FHeaderList;
  std::string FItemNames;  // the listed entries' names, one after the other
  // Plain archives: per directory record, kListed and kOverlaps; the number listed; the
  // listed entries large enough for the workers.
  bool FFromDirectory = false;
  std::vector<uint8_t> FRecordFlags;
  int FListed = 0;
  struct TAheadCandidate {
    int Record = 0;
    int Index = 0;
    int64_t LocalPos = 0;
    int64_t Compressed = 0;
    int64_t Uncompressed = 0;
    uint16_t Method = 0;
  };
  std::vector<TAheadCandidate> FAheadCandidates;
  std::unique_ptr<TvovAES> FAes;

  TZipDirInfo FDir;
  bool FSplit = false;
  int FLastDisk = 0;        // 0-based disk of the end record
  int64_t FCorrection = 0;  // local-header correction
  bool FCorrectionKnown = false;
  // The directory walk ended before the records the end record counts (a damaged record).
  bool CentralDirectoryCutShort() const;
  // Drops what the directory walk listed, for a walk over the local headers.
  void ForgetCentralDirectory();
  int FEntriesRead = 0;  // records of the run's directory (or local headers) read whole
  int64_t FTotalCompressed = 0;
  int64_t FTotalUncompressed = 0;
  uint32_t FLatestDate = 0;

  // Input of the entry in progress: the run's stream or an opened volume.
  TStream* FRunStream = nullptr;
  TStream* FIn = nullptr;
  std::unique_ptr<TFileStream32> FVolume;
  std::vector<std::unique_ptr<TFileStream32>> FRetired;
  int FCurrentDisk = -1;
  int64_t FDataLeft = 0;  // raw entry bytes still to read

  // The entry in progress.
  TZipExtraState FExtra;          // extra field of the local header
  std::string FStoredName;        // converted name
  std::string FLocalRawName;      // the local header's stored name
  std::unique_ptr<uint8_t[]> FStoredBuffer;  // copy buffer of stored entries
  // The decoders' hooks, made once per component; what the block writer keeps for the entry
  // in progress (never more than Limit bytes: damaged or hostile data stops there).
  struct TEntryWrite {
    TUnBaseOutput* Output = nullptr;
    int64_t Limit = 0;
    int64_t Count = 0;
    bool Overrun = false;
  } FWrite;
  std::unique_ptr<TDecodeHooks> FHooks;
  uint16_t FLocalTime = 0;
  uint32_t FDosDate = 0;
  // The entry's exact time from an extended timestamp (local header first, else central).
  bool FHasModTime = false;
  int64_t FModTime = 0;
  uint32_t FExpectedCrc = 0;
  int FAesStrength = 0;
  uint16_t FAesMethod = 0;
  bool FAesAe2 = false;
  bool FIsLink = false;
  bool FSizesUnknown = false;
  std::unique_ptr<TUnpackAhead> FUnpackAhead;
  int FEntryIndex = -1;       // header-list index of the entry in progress
  int64_t FEntryDataPos = 0;  // where its data starts
};

// TUnJar is TUnZip with nothing changed but its class.
class TUnJar : public TUnZip {
 public:
  TUnJar() = default;
};
