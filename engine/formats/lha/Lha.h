// The LHA writer TLha: new entries with method -lh0-, -lh5- or -lh6- (stored when they do not
// shrink) and folders -lhd-, in level-0 headers while the name is plain ASCII of at most 233
// bytes, else in level-2 headers (UTF-8 name and folder headers, system "U"). Kept entries of
// every level are copied as they are; renamed ones keep their header with the new name in it
// (levels 0 to 2) or get a header of the same kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/write/CompBase.h"

struct TLhaHeader;

// What the writer keeps of an entry in its header list (the record's directory copy).
struct TLhaEntryRecord {
  int64_t PackedSize = 0;
  int64_t Size = 0;
  uint32_t DosDate = 0;
  uint32_t Attributes = 0;
  uint16_t Crc = 0;
  char Method = '0';
  uint8_t Level = 0;
  int64_t EntryLength = 0;  // header and data in the archive
};

// The name as a level-0 header stores it ("\" separators), or empty when the name needs a
// level-2 header (not plain ASCII, or longer than 233 bytes).
std::string LhaLevel0Name(const std::string& Name);

// A complete entry header for Name (UTF-8, "/" separated; a folder ends with "/"): level 0
// when LhaLevel0Name allows, else level 2. UnixTime is used by level 2 (else DosDate). A
// non-zero UnixMode (kept from an entry made on Unix) needs level 2 and its permission header.
std::vector<uint8_t> MakeLhaHeader(const std::string& Name, char Method, int64_t PackedSize,
                                   int64_t Size, uint32_t DosDate, int64_t UnixTime,
                                   uint8_t Attributes, uint16_t Crc, uint16_t UnixMode = 0);

class TLha : public TCompBase {
 public:
  TLha();
  ~TLha() override;

  // Always atLha; a name without extension then gets DefaultExt.
  void SetArcType(TArcType Value) override;

 protected:
  void CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList,
                        int Index) override;
  void UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) override;
  void DoEndFile() override;
  bool ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList& HeaderList,
                       int& Kind) override;
  int CentralHeaderSize() override { return static_cast<int>(sizeof(TLhaEntryRecord)); }
  bool CompressData(TStream32* Source, TStream32* Dest, int Index,
                    TCompressHeaderList& HeaderList) override;
  void ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) override;
  void AfterAdd(TCompressHeaderList& HeaderList) override;
  void GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) override;
  int64_t GetStoredEntrySize(TStream32* Source, TStream32* Dest,
                             TCompressFileInfo& Record) override;
  bool ReadHeader(TStream32* Stream, std::string& Name, int Kind) override;

 private:
  static TLhaEntryRecord RecordOf(const TCompressFileInfo& Record);
  static void SetRecord(TCompressFileInfo& Record, const TLhaEntryRecord& Entry);
  // Writes Header at Position and returns to the end.
  void RewriteHeader(TStream32* Dest, int64_t Position, const std::vector<uint8_t>& Header);
  bool FEntryWritten = false;
};
