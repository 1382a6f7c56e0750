/*
 * Lists an MS GZ archive in two steps that share the reader's state: the start step finds the
 * first entry record and sets the read position and the fixed size; the header step decodes one
 * record, moves the position on and reports the entry when the filters take it. Either step ends
 * the listing by leaving the read position at the archive's end.
 */
#include "engine/formats/msgz/MsGzDir.h"

#include "engine/base/Gbls.h"
#include "engine/read/ArcDir.h"

namespace {

constexpr int kFixed = 29;
constexpr int kArchiveHeader = 54;
constexpr int kMaxChain = 65536;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void MsGzStart(TArcDir& Dir) {
  Dir.FFixedSize = 0;
  // Set before the first check, so that each early return leaves the position at the end and the
  // fixed size 0.
  Dir.FReadPos = Dir.ArchiveSize();
  uint8_t h[kArchiveHeader];
  if (!Dir.FStream || Dir.FStream->Seek(0, soFromBeginning) != 0 || Dir.FStream->Read(h, kArchiveHeader) != kArchiveHeader)
    return;
  int64_t pos = U32(h + 41);
  if (pos >= Dir.ArchiveSize()) return;  // no entries
  // The chain must move forward inside the file; a loop or a step past the end ends it.
  for (int guard = 0; guard < kMaxChain; ++guard) {
    uint8_t block[6];
    if (pos + 6 > Dir.ArchiveSize() || Dir.FStream->Seek(pos, soFromBeginning) != pos || Dir.FStream->Read(block, 6) != 6)
      return;
    const uint16_t length = U16(block + 2);
    if (length == 0) {
      Dir.FReadPos = pos + 6 - 5;
      Dir.FFixedSize = kFixed;
      return;
    }
    pos += length;
  }
}

void MsGzHeader(TArcDir& Dir) {
  const uint8_t* b = Dir.FHeaderBuf.data();
  const int64_t start = Dir.FHeaderOffset;
  const uint32_t unpacked = U32(b + 2), packed = U32(b + 6), offset = U32(b + 10), stamp = U32(b + 14);
  const uint16_t attr = U16(b + 18), length = U16(b + 22);
  const uint8_t nameLength = b[28];
  // The name follows the 29 fixed bytes, so the stream is simply read on; a name cut short ends
  // the listing.
  std::string name(nameLength, '\0');
  if (nameLength && Dir.FStream->Read(name.data(), nameLength) != nameLength) {
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  // Records only move forward: a length that does not would list the same entry for ever.
  Dir.FReadPos = length > 0 ? start + length : Dir.ArchiveSize();
  name = BackslashToSlash(name);
  Dir.SetCurrentFileName(name);
  if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
  Dir.ClearView();
  // The read position has already moved on, so a filtered entry is passed over and stays out of
  // the totals below.
  if (!Dir.PassesEntry(name, false, true)) return;
  Dir.FTotalPackedSize += packed;
  Dir.FTotalUnpackedSize += unpacked;
  Dir.FEntryName = name;
  Dir.FUnpackedSize = unpacked;
  Dir.FPackedSize = packed;
  Dir.FExternalAttr = Dir.FInternalAttr = attr;
  Dir.FExternalAttr32 = attr;
  Dir.FEntryDosDate = SwapWords(stamp);
  Dir.FEntryDate = Dir.DosDateToDateTimeV(Dir.FEntryDosDate);
  Dir.FRatio = static_cast<uint8_t>(CompressionRatio(Dir.FUnpackedSize, Dir.FPackedSize));
  Dir.DoRead(offset);
}

}  // namespace

const TArcDirSteps MsGzDirSteps{MsGzStart, MsGzHeader};
