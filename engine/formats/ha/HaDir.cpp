#include "engine/formats/ha/HaDir.h"

#include <stdexcept>

#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"

namespace {

constexpr int kFixed = 18;      // read from one byte before each entry
constexpr std::size_t kMaxText = 256;

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A text ending in a zero byte, at most Max bytes; false when the stream ends first or no
// zero comes within Max + 1 bytes.
bool ReadZText(TStream& S, std::string& Out) {
  Out.clear();
  char c;
  while (Out.size() <= kMaxText) {
    if (S.Read(&c, 1) != 1) return false;
    if (c == '\0') return true;
    Out += c;
  }
  return false;
}

void HaStart(TArcDir& Dir) {
  const int64_t start = Dir.ArcStartOffset() > 0 ? Dir.ArcStartOffset() : 0;
  Dir.FReadPos = start + 3;
  Dir.FFixedSize = kFixed;
}

void HaHeader(TArcDir& Dir) {
  const uint8_t* b = Dir.FHeaderBuf.data();
  const uint8_t type = b[1];
  const uint32_t packed = U32(b + 2), unpacked = U32(b + 6), crc = U32(b + 10), time = U32(b + 14);
  std::string path, name;
  if (!ReadZText(*Dir.FStream, path) || !ReadZText(*Dir.FStream, name)) {
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  // The next entry starts behind the machine information (its length byte, then that many
  // bytes) and the data; it is read from one byte before it.
  uint8_t machine = 2;
  if (Dir.FStream->Read(&machine, 1) != 1) {
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  const int64_t afterName = Dir.FHeaderOffset + kFixed + static_cast<int64_t>(path.size()) + 1 +
                            static_cast<int64_t>(name.size()) + 1;
  Dir.FReadPos = afterName + machine + packed;
  Dir.SetCurrentFileName(name);
  if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
  Dir.ClearView();
  if (!Dir.PassesEntry(name, false, true)) return;
  Dir.FTotalPackedSize += packed;
  Dir.FTotalUnpackedSize += unpacked;
  Dir.FEntryName = name;
  // The stored modification time (the entries carry one; the current time would say nothing).
  try {
    Dir.FEntryDate = UnixTimeToDateTime(time);
    Dir.FEntryDosDate = DateTimeToDosDateTime(Dir.FEntryDate);
  } catch (const std::exception&) {
    Dir.FEntryDate = DefaultDosDateTime;
    Dir.FEntryDosDate = DosDateFloor;
  }
  Dir.FMethodId = type & 0x0F;
  Dir.FVersionMadeBy = Dir.FVersionNeeded = type >> 4;
  Dir.FPackedSize = packed;
  Dir.FUnpackedSize = unpacked;
  Dir.FEntryCrc = crc;
  Dir.FMethodName = GetMethodName(atHA, type & 0x0F, 0, false);
  Dir.FExternalAttr = Dir.FInternalAttr = 32;
  Dir.FExternalAttr32 = 32;
  Dir.FRatio = static_cast<uint8_t>(CompressionRatio(Dir.FUnpackedSize, Dir.FPackedSize));
  Dir.DoRead(Dir.FHeaderOffset + 1);
}

}  // namespace

const TArcDirSteps HaDirSteps{HaStart, HaHeader};
