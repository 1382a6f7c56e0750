#include "engine/formats/gzip/GZipDir.h"

#include <stdexcept>

#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/Lzw.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/gzip/UnGZip.h"
#include "engine/read/ArcDir.h"
#include "platform/fileops.h"

namespace {

uint32_t Le32At(TStream& S, int64_t At) {
  uint8_t b[4] = {};
  if (At < 0 || S.Seek(At, soFromBeginning) != At || S.Read(b, 4) != 4) return 0;
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

TDateTime ArchiveDate(const std::string& Name) {
  const int32_t age = GetFileAge(Name);
  return age == -1 ? DefaultDosDateTime : DosDateTimeToDateTime(static_cast<uint32_t>(age));
}

void GZipStart(TArcDir& Dir) {
  Dir.FFixedSize = 0;
  Dir.FReadPos = Dir.ArchiveSize();
  TGZipHeader h;
  if (!Dir.FStream || !ReadGZipHeader(*Dir.FStream, 0, h)) return;
  Dir.ClearView();
  const bool gzip = IsGZipMember(h.Magic);
  const int64_t size = Dir.ArchiveSize();
  const std::string name = GZipEntryName(h, Dir.ArchiveFile());
  Dir.SetCurrentFileName(name);
  if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
  Dir.FEntryName = name;
  try {
    // A member without a time (MTIME 0, as tar writes it) takes the archive file's time, as
    // extraction does; it is not 1 January 1970 or the earliest DOS date.
    Dir.FEntryDate = gzip && h.MTime != 0 ? UnixTimeToDateTime(h.MTime) : ArchiveDate(Dir.ArchiveFile());
    Dir.FEntryDosDate = DateTimeToDosDateTime(Dir.FEntryDate);
  } catch (const std::exception&) {
    Dir.FEntryDate = DefaultDosDateTime;
    Dir.FEntryDosDate = DosDateFloor;
  }
  Dir.FPackedSize = std::max<int64_t>(0, size - (gzip ? 8 : 10));
  Dir.FUnpackedSize = gzip ? Le32At(*Dir.FStream, size - 4) : Dir.FPackedSize;
  // The members are decoded and checked, as a test would, so that a file cut short or damaged
  // is reported when it is listed; the size shown is what decoded (a trailer keeps only the
  // low 32 bits of its member's size, and the last bytes of a cut file are no trailer).
  int verdict = 0;
  if (gzip && !(h.Flags & 0x22) && h.Method == 8) {
    TGZipDecodeHooks hooks;
    hooks.Go = [&Dir](int64_t) { return !Dir.GetCancel(); };
    uint64_t decoded = 0;
    const TGZipDecode result = DecodeGZipMembers(*Dir.FStream, h.DataStart, hooks, decoded);
    if (result != TGZipDecode::Stopped) Dir.FUnpackedSize = static_cast<int64_t>(decoded);
    switch (result) {
      case TGZipDecode::Whole:
        break;
      case TGZipDecode::Cut:
        verdict = ERR_UNEXPECTED_END_OF_FILE;
        break;
      case TGZipDecode::BadData:
        verdict = ERR_CORRUPT_INPUT;
        break;
      case TGZipDecode::BadCheck:
        verdict = ERR_CRC_CHECK;
        break;
      case TGZipDecode::Stopped:
        break;
    }
  }
  if (h.Magic == 0x9D1F) {
    // A compress file is decoded too: its end shows a cut only in what it holds.
    TLzwHooks hooks;
    hooks.CancelFlag = Dir.CancelPtr();
    int64_t decoded = 0;
    const TLzwResult result = DecodeCompressFile(*Dir.FStream, hooks, &decoded);
    if (result != lzwCancelled) Dir.FUnpackedSize = decoded;
    switch (result) {
      case lzwOk:
      case lzwCancelled:
        break;
      case lzwCut:
        verdict = ERR_UNEXPECTED_END_OF_FILE;
        break;
      case lzwFlagsReserved:
        verdict = ERR_INCOMPLETE_CODE_SET;
        break;
      case lzwBadWidth:
        verdict = ERR_UNSUPPORTED_METHOD;
        break;
      default:
        verdict = ERR_CORRUPT_INPUT;
        break;
    }
  }
  if (Dir.FUnpackedSize < Dir.FPackedSize) Dir.FUnpackedSize = Dir.FPackedSize;
  Dir.FEntryCrc = gzip ? Le32At(*Dir.FStream, size - 8) : 0;
  Dir.FEncrypted = gzip && (h.Flags & 0x20);
  uint32_t attr = qp::platform::GetFileAttributes(Dir.ArchiveFile());
  if (attr == qp::platform::faInvalid || attr == 0x80) attr = 0;
  Dir.FExternalAttr = static_cast<uint16_t>(attr);
  Dir.FExternalAttr32 = attr;
  Dir.FMethodId = h.Method;
  Dir.FMethodName = GetMethodName(atGZip, h.Method, gzip ? h.Flags : h.Magic);
  Dir.FRatio = static_cast<uint8_t>(CompressionRatio(Dir.FUnpackedSize, Dir.FPackedSize));
  ++Dir.FFileCount;
  Dir.FTotalPackedSize += Dir.FPackedSize;
  Dir.FTotalUnpackedSize += Dir.FUnpackedSize;
  Dir.DoRead(0);
  if (verdict != 0) Dir.DoError(Dir.ArchiveFile(), "", "0", verdict);
}

}  // namespace

const TArcDirSteps GZipDirSteps{GZipStart, nullptr};
