// LHA/LZH archives: the entry headers of levels 0 to 3 with their extended headers, the
// extractor TUnLha (methods -lh0-, -lh1-, -lh4- to -lh7- and folders -lhd-) and the steps of
// the directory reader.
//
// Header levels (little-endian). Levels 0 and 1: header size (bytes after the first two),
// checksum, method "-lh?-", packed size, unpacked size, DOS date and time, attributes, level,
// name length, name, CRC-16; level 1 adds the OS identifier and extended headers whose sizes
// its packed size includes. Levels 2 and 3: the whole header's size (2 bytes; level 3: 4 bytes
// at offset 24), Unix time, CRC-16, OS identifier and extended headers only. Extended header:
// type, data, size of the next one; type 1 is the file name, type 2 the folder (0xFF
// separated), 0x42 64-bit sizes, 0x50 Unix permissions, 0x54 Unix time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/read/UnBase.h"

class TArcDir;
class TStream;

// One entry header as read.
struct TLhaHeader {
  int64_t Offset = 0;        // where the header starts
  int Level = 0;
  uint8_t HeaderSizeByte = 0;  // levels 0 and 1: the first byte
  char Method[6] = {};       // "-lh5-"
  int64_t PackedSize = 0;    // bytes of data (extended headers of level 1 not counted)
  int64_t UnpackedSize = 0;
  uint32_t DosDate = 0;      // levels 0 and 1; otherwise made from UnixTime
  bool HasUnixTime = false;  // levels 2 and 3, or a Unix time header
  int64_t UnixTime = 0;
  uint8_t Attributes = 0;
  uint16_t Crc = 0;
  uint8_t OsId = 0;          // 0 at level 0
  uint16_t UnixMode = 0;     // from a Unix permission header, else 0
  std::string Name;          // as this host spells it, "/" separated
  std::string LinkTarget;    // a Unix link: "name|target" in a folder entry
  int64_t DataOffset = 0;
  int64_t NextOffset = 0;    // the next header

  char MethodChar() const { return Method[3]; }
  // "-lh" and "-" around the method character.
  bool IsLhMethod() const { return Method[0] == '-' && Method[1] == 'l' && Method[2] == 'h' && Method[4] == '-'; }
  bool IsFolder() const { return IsLhMethod() && MethodChar() == 'd' && LinkTarget.empty(); }
  // Methods the reader lists: "-lh" with 0 to 7 or d.
  bool Listed() const {
    const char c = MethodChar();
    return IsLhMethod() && (c == 'd' || (c >= '0' && c <= '7'));
  }
};

enum class TLhaHeaderResult {
  Ok,
  End,  // a zero header size or the end of the file
  Bad,  // a header that does not fit its sizes or the file
};

// Reads the header at Offset of an archive of ArchiveSize bytes.
TLhaHeaderResult ReadLhaHeader(TStream& Stream, int64_t Offset, int64_t ArchiveSize, TLhaHeader& Header);

// Whether the checksum byte of a level-0 or level-1 header fits (other levels: true).
bool LhaHeaderChecksumOk(TStream& Stream, const TLhaHeader& Header);

// The first header of an archive whose data starts at Start: the header there when it reads
// as one; else 128 bytes later (a first byte 0); else, with Search (self-extractors, whose
// code may hold a method's letters), the first header that reads as one in the next
// megabyte.
int64_t LhaFirstHeader(TStream& Stream, int64_t Start, int64_t ArchiveSize, bool Search);

// The directory reader's steps.
void LhaDirStart(TArcDir& Dir);
void LhaDirHeader(TArcDir& Dir);

class TUnLha : public TUnBase {
 public:
  TUnLha();
  ~TUnLha() override;

  // Lists the entries that the masks select, then extracts or tests each of them.
  void ExtractAll(TStream* Stream, int Mode) override;

 private:
  struct TItem {
    int64_t Offset;
  };
  void ExtractEntry(TStream& Stream, const TLhaHeader& H);
  std::vector<TItem> FItems;
};
