#include "engine/formats/lha/UnLha.h"

#include <algorithm>
#include <cstring>

#include "engine/base/DateTime.h"
#include "engine/base/DosNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/LzhDecode.h"
#include "engine/codecs/LzhLh1.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"
#include "engine/records/ZipRecords.h"

namespace {

constexpr int kMaxExtendedHeaders = 4096;
constexpr uint32_t kMaxLevel3Header = 1u << 20;
constexpr int64_t kFirstHeaderSearch = 1 << 20;

bool ReadAt(TStream& S, int64_t Pos, void* Buffer, int64_t Count) {
  if (Count <= 0) return true;
  return S.Seek(Pos, soFromBeginning) == Pos && S.Read(Buffer, static_cast<int32_t>(Count)) == Count;
}

// What the extended headers carry.
struct TExtended {
  std::string FileName;
  bool HasFileName = false;
  std::string Folder;
  bool HasFolder = false;
  bool HasUnixTime = false;
  int64_t UnixTime = 0;
  bool HasUnixMode = false;
  uint16_t UnixMode = 0;
  bool HasSizes64 = false;
  uint64_t Packed64 = 0, Size64 = 0;
};

void TakeExtended(const uint8_t* P, std::size_t DataLength, TExtended& X) {
  const uint8_t type = P[0];
  const char* data = reinterpret_cast<const char*>(P + 1);
  switch (type) {
    case 0x01:
      X.FileName.assign(data, DataLength);
      X.HasFileName = true;
      break;
    case 0x02:
      X.Folder.assign(data, DataLength);
      X.HasFolder = true;
      break;
    case 0x50:
      if (DataLength >= 2) {
        X.UnixMode = GetU16(P + 1);
        X.HasUnixMode = true;
      }
      break;
    case 0x42:
      if (DataLength >= 16) {
        X.Packed64 = GetU64(P + 1);
        X.Size64 = GetU64(P + 9);
        X.HasSizes64 = true;
      }
      break;
    case 0x54:
      if (DataLength >= 4) {
        X.UnixTime = GetU32(P + 1);
        X.HasUnixTime = true;
      }
      break;
    default:
      break;
  }
}

// Walks a chain of extended headers from Pos on, the first of Next bytes; Width is the
// width of the size fields. End receives the position behind the last one. False when a
// header does not fit the file (or, with Limit, more than Limit bytes in all).
bool WalkExtended(TStream& S, int64_t Pos, uint32_t Next, int Width, int64_t ArchiveSize, int64_t Limit,
                  TExtended& X, int64_t& End) {
  const int64_t start = Pos;
  std::vector<uint8_t> eb;
  for (int n = 0; Next != 0; ++n) {
    if (n >= kMaxExtendedHeaders || Next < static_cast<uint32_t>(1 + Width) || Next > kMaxLevel3Header ||
        Pos + Next > ArchiveSize || (Limit >= 0 && Pos - start + Next > Limit))
      return false;
    eb.resize(Next);
    if (!ReadAt(S, Pos, eb.data(), Next)) return false;
    TakeExtended(eb.data(), Next - 1 - static_cast<uint32_t>(Width), X);
    const uint8_t* nextField = &eb[Next - static_cast<std::size_t>(Width)];
    Pos += Next;
    Next = Width == 2 ? GetU16(nextField) : GetU32(nextField);
  }
  End = Pos;
  return true;
}

// OS-9 writers put the OS-9 attributes in the permission header: read, write and execute of
// the owner in bits 0 to 2, of everyone else in bits 3 to 5, a folder in bit 7.
uint16_t Os9ToUnixMode(uint16_t Attributes) {
  const auto rwx = [](unsigned Bits) {
    return ((Bits & 1) ? 4u : 0u) | ((Bits & 2) ? 2u : 0u) | ((Bits & 4) ? 1u : 0u);
  };
  const unsigned owner = rwx(Attributes), others = rwx(Attributes >> 3);
  return static_cast<uint16_t>(((Attributes & 0x80) ? 040000u : 0100000u) | owner << 6 |
                               others << 3 | others);
}

}  // namespace

TLhaHeaderResult ReadLhaHeader(TStream& Stream, int64_t Offset, int64_t ArchiveSize, TLhaHeader& H) {
  H = TLhaHeader{};
  H.Offset = Offset;
  if (Offset < 0 || Offset >= ArchiveSize) return TLhaHeaderResult::End;
  uint8_t b[32] = {};
  const int64_t avail = std::min<int64_t>(32, ArchiveSize - Offset);
  if (!ReadAt(Stream, Offset, b, avail)) return TLhaHeaderResult::Bad;
  if (b[0] == 0) return TLhaHeaderResult::End;
  if (avail < 22) return TLhaHeaderResult::Bad;
  H.Level = b[20];
  std::memcpy(H.Method, b + 2, 5);
  uint32_t packed = GetU32(b + 7);
  H.UnpackedSize = GetU32(b + 11);
  H.Attributes = b[19];
  TExtended x;
  std::string baseName;
  int64_t dataOffset = 0;
  switch (H.Level) {
    case 0:
    case 1: {
      H.HeaderSizeByte = b[0];
      const uint32_t total = b[0] + 2u;
      if (b[0] < 22 || Offset + total > ArchiveSize) return TLhaHeaderResult::Bad;
      std::vector<uint8_t> hb(total);
      if (!ReadAt(Stream, Offset, hb.data(), total)) return TLhaHeaderResult::Bad;
      const uint32_t n = hb[21];
      if (22 + n + (H.Level == 0 ? 2u : 5u) > total) return TLhaHeaderResult::Bad;
      baseName.assign(reinterpret_cast<const char*>(&hb[22]), n);
      H.Crc = GetU16(&hb[22 + n]);
      H.DosDate = GetU32(&hb[15]);
      dataOffset = Offset + total;
      // Unix writers extend a level-0 header: "U", a version byte, the Unix time, the mode.
      if (H.Level == 0 && total >= 22 + n + 8 && hb[24 + n] == 'U') {
        H.OsId = 'U';
        x.UnixTime = GetU32(&hb[26 + n]);
        x.HasUnixTime = true;
        if (total >= 22 + n + 10) {
          x.UnixMode = GetU16(&hb[30 + n]);
          x.HasUnixMode = true;
        }
      }
      if (H.Level == 1) {
        H.OsId = hb[24 + n];
        // The extended headers follow the base header; the packed size counts them.
        int64_t end = 0;
        if (!WalkExtended(Stream, dataOffset, GetU16(&hb[total - 2]), 2, ArchiveSize, packed, x, end))
          return TLhaHeaderResult::Bad;
        const auto extended = static_cast<uint32_t>(end - dataOffset);
        dataOffset += extended;
        packed -= extended;
      }
      break;
    }
    case 2:
    case 3: {
      const int width = H.Level == 2 ? 2 : 4;
      uint32_t total;
      if (H.Level == 2) {
        total = GetU16(b);
      } else {
        if (GetU16(b) != 4 || avail < 32) return TLhaHeaderResult::Bad;
        total = GetU32(b + 24);
        if (total > kMaxLevel3Header) return TLhaHeaderResult::Bad;
      }
      const uint32_t fixed = H.Level == 2 ? 26 : 32;
      if (total < fixed || Offset + total > ArchiveSize) return TLhaHeaderResult::Bad;
      H.UnixTime = GetU32(b + 15);
      H.HasUnixTime = true;
      H.Crc = GetU16(b + 21);
      H.OsId = b[23];
      // Some writers count the header a few bytes short: the data follows the last extended
      // header in any case.
      int64_t end = 0;
      if (!WalkExtended(Stream, Offset + fixed, width == 2 ? GetU16(b + 24) : GetU32(b + 28), width, ArchiveSize, -1, x,
                        end))
        return TLhaHeaderResult::Bad;
      dataOffset = std::max<int64_t>(Offset + total, end);
      break;
    }
    default:
      return TLhaHeaderResult::Bad;
  }
  H.PackedSize = packed;
  // Sizes of 4 GB and more come in a header of their own (levels 2 and 3).
  if (x.HasSizes64 && H.Level >= 2) {
    if (x.Packed64 > static_cast<uint64_t>(ArchiveSize) || x.Size64 > (uint64_t{1} << 62)) return TLhaHeaderResult::Bad;
    H.PackedSize = static_cast<int64_t>(x.Packed64);
    H.UnpackedSize = static_cast<int64_t>(x.Size64);
  }
  H.DataOffset = dataOffset;
  H.NextOffset = dataOffset + H.PackedSize;
  if (x.HasUnixTime) {
    H.HasUnixTime = true;
    H.UnixTime = x.UnixTime;
  }
  if (H.HasUnixTime) {
    try {
      H.DosDate = DateTimeToDosDateTime(UnixTimeToDateTime(H.UnixTime));
    } catch (...) {
      H.DosDate = DosDateFloor;
    }
  }
  // The name: the file name header (or the base header's name) behind the folder header;
  // some writers put a file comment behind a zero byte.
  std::string raw = x.HasFileName ? x.FileName : baseName;
  raw.resize(std::min(raw.size(), raw.find('\0')));
  // 0xFF separates the folders of the folder header; in a file name header it is a byte of
  // the name (a Unix name need not be UTF-8), so only the folder part goes through the
  // separator rule with it.
  std::string folder;
  if (x.HasFolder) {
    folder = x.Folder;
    if (!folder.empty() && folder.back() != '\\' && static_cast<uint8_t>(folder.back()) != 0xFF &&
        folder.back() != '/')
      folder += '\\';
  }
  std::string path;
  if (x.HasFileName) {
    std::string file = raw;
    for (char& c : file)
      if (c == '\\') c = '/';
    path = NormalizeStoredPath(folder) + file;
    // Blanks and control bytes at either end go, as the separator rule drops them.
    size_t from = 0, to = path.size();
    while (from < to && static_cast<uint8_t>(path[from]) <= ' ') ++from;
    while (to > from && static_cast<uint8_t>(path[to - 1]) <= ' ') --to;
    path = path.substr(from, to - from);
  } else {
    path = NormalizeStoredPath(folder + raw);
  }
  // A Unix writer stores its file names' bytes, UTF-8 or not, and every LHA tool on Unix
  // gives them back as they are (as tar does). DOS writers (a level-0 header without the Unix
  // extension has no system byte) store their code page; others UTF-8 where it is valid.
  std::string name = H.OsId == 'U' ? path : DosEraNameToUtf8(path, H.Level == 0 || H.OsId == 'M');
  // DOS, Windows and Mac writers record folders from the archive's root with a leading
  // separator; only a Unix writer's leading "/" is an absolute name (refused on extraction).
  if (H.OsId != 'U') name.erase(0, std::min(name.size(), name.find_first_not_of('/')));
  if (H.IsLhMethod() && H.MethodChar() == 'd') {
    // A Unix link: "name|target".
    const std::size_t bar = name.find('|');
    if (bar != std::string::npos) {
      H.LinkTarget = name.substr(bar + 1);
      name.resize(bar);
      if (H.LinkTarget.empty()) H.LinkTarget = ".";
    }
  }
  // Some writers store a folder as an empty stored file named with a trailing separator.
  if (H.IsLhMethod() && H.MethodChar() == '0' && H.UnpackedSize == 0 && !name.empty() && name.back() == '/')
    H.Method[3] = 'd';
  H.Name = name;
  if (x.HasUnixMode)
    H.UnixMode = (H.OsId == '9' || H.OsId == 'K') ? Os9ToUnixMode(x.UnixMode) : x.UnixMode;
  return TLhaHeaderResult::Ok;
}

bool LhaHeaderChecksumOk(TStream& Stream, const TLhaHeader& Header) {
  if (Header.Level > 1) return true;
  uint8_t b[257];
  const int n = Header.HeaderSizeByte + 2;
  if (!ReadAt(Stream, Header.Offset, b, n)) return false;
  uint8_t sum = 0;
  for (int i = 2; i < n; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  return sum == b[1];
}

int64_t LhaFirstHeader(TStream& Stream, int64_t Start, int64_t ArchiveSize, bool Search) {
  const auto valid = [&](int64_t At) {
    TLhaHeader h;
    return ReadLhaHeader(Stream, At, ArchiveSize, h) == TLhaHeaderResult::Ok && h.IsLhMethod() &&
           LhaHeaderChecksumOk(Stream, h);
  };
  uint8_t first = 0;
  if (!ReadAt(Stream, Start, &first, 1) || valid(Start)) return Start;
  if (first == 0 && valid(Start + 128)) return Start + 128;
  if (!Search) return Start;
  // Behind a self-extractor's code, whose strings may look like a method: the first header
  // that reads as one.
  std::vector<uint8_t> buf(65536 + 4);
  const int64_t stop = std::min(ArchiveSize, Start + kFirstHeaderSearch);
  for (int64_t at = Start + 1; at + 5 <= stop; at += 65536) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(buf.size()), stop - at);
    if (!ReadAt(Stream, at, buf.data(), want)) break;
    for (int64_t i = 2; i + 5 <= want; ++i)
      if (buf[static_cast<std::size_t>(i)] == '-' && buf[static_cast<std::size_t>(i) + 1] == 'l' &&
          buf[static_cast<std::size_t>(i) + 4] == '-' && valid(at + i - 2))
        return at + i - 2;
  }
  return Start;
}

// ---- directory reader --------------------------------------------------------------------------

void LhaDirStart(TArcDir& Dir) {
  Dir.FReadPos = LhaFirstHeader(*Dir.FStream, std::max<int64_t>(Dir.ArcStartOffset(), 0), Dir.ArchiveSize(),
                                IsSfxType(Dir.ArcType()));
  Dir.FFixedSize = 22;
}

void LhaDirHeader(TArcDir& Dir) {
  TLhaHeader h;
  const TLhaHeaderResult r = ReadLhaHeader(*Dir.FStream, Dir.FHeaderOffset, Dir.ArchiveSize(), h);
  if (r != TLhaHeaderResult::Ok) {
    if (r == TLhaHeaderResult::Bad) Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  Dir.FReadPos = h.NextOffset > Dir.FHeaderOffset ? h.NextOffset : Dir.ArchiveSize();
  if (!h.Listed()) return;
  Dir.ClearView();
  Dir.SetCurrentFileName(h.Name);
  if (Dir.OnReadFile) Dir.OnReadFile(&Dir, h.Name);
  const bool isDir = h.IsFolder();
  if (!Dir.PassesEntry(h.Name, isDir, true)) return;
  if (!isDir) {
    Dir.FTotalPackedSize += h.PackedSize;
    Dir.FTotalUnpackedSize += h.UnpackedSize;
  }
  Dir.FEntryName = h.Name;
  Dir.FEntryDosDate = h.DosDate;
  Dir.FEntryDate = h.HasUnixTime ? UnixTimeToDateTime(h.UnixTime) : Dir.DosDateToDateTimeV(h.DosDate);
  Dir.FPackedSize = h.PackedSize;
  Dir.FUnpackedSize = h.UnpackedSize;
  Dir.FEntryCrc = h.Crc;
  Dir.FMethodId = static_cast<uint8_t>(h.MethodChar());
  Dir.FMethodName = GetMethodName(Dir.ArcType(), h.MethodChar(), 0, isDir);
  Dir.FInternalAttr = 32;
  // A link is no folder, whatever its writer put in the attributes.
  Dir.FExternalAttr = isDir ? static_cast<uint16_t>(h.Attributes | 0x10) : static_cast<uint16_t>(h.Attributes & ~0x10);
  Dir.FRatio = static_cast<uint8_t>(CompressionRatio(h.UnpackedSize, h.PackedSize));
  Dir.DoRead(h.Offset);
}

// ---- TUnLha ----------------------------------------------------------------------------------------

TUnLha::TUnLha() { SetArcType(atLha); }

TUnLha::~TUnLha() = default;

void TUnLha::ExtractAll(TStream* Stream, int /*Mode*/) {
  FItems.clear();
  if (!Stream) return;
  const int64_t size = Stream->Size();
  int64_t pos = LhaFirstHeader(*Stream, std::max<int64_t>(FArcStartOffset, 0), size, IsSfxType(FArcType));
  int64_t totalUnpacked = 0;
  uint32_t newest = 0;
  // Listing: the entries the masks select, with their sizes in the run totals.
  while (!GetCancel()) {
    TLhaHeader h;
    const TLhaHeaderResult r = ReadLhaHeader(*Stream, pos, size, h);
    if (r == TLhaHeaderResult::End) break;
    if (r == TLhaHeaderResult::Bad) {
      DoError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
      break;
    }
    std::string name = h.Name;
    if (h.IsFolder() && !name.empty() && name.back() == '/') name.pop_back();
    if (h.Listed() && FileSpecMatch(name)) {
      FItems.push_back({pos});
      totalUnpacked += h.UnpackedSize;
      newest = std::max(newest, h.DosDate);
    }
    if (h.NextOffset <= pos) break;
    pos = h.NextOffset;
  }
  NoteFileDate(newest);
  SetRunTotal(totalUnpacked);
  SetBytesRemaining(totalUnpacked);
  for (const TItem& item : FItems) {
    if (GetCancel() || RunStopped()) break;
    TLhaHeader h;
    if (ReadLhaHeader(*Stream, item.Offset, size, h) != TLhaHeaderResult::Ok) {
      DoError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
      break;
    }
    ExtractEntry(*Stream, h);
  }
  FItems.clear();
}

void TUnLha::ExtractEntry(TStream& Stream, const TLhaHeader& H) {
  const bool folder = H.IsFolder();
  const bool link = !H.LinkTarget.empty();
  SetCurrentFileName(H.Name);
  TUnBaseEntryRecord& e = CurrentEntry();
  e.Flags = 0;
  e.Method = static_cast<uint8_t>(H.MethodChar());
  e.PackedSize = H.PackedSize;
  e.UnpackedSize = H.UnpackedSize;
  e.RunTotal = RunTotal();
  // Permissions of a Unix writer come as they do from a zip entry of a Unix host.
  const uint32_t attributes = folder ? H.Attributes | 0x10u : H.Attributes;
  SetEntryAttributes(H.UnixMode ? attributes | static_cast<uint32_t>(H.UnixMode) << 16 : attributes);
  SetEntryHostByte(H.UnixMode ? 3 : 0);
  SetEntryEncryption(emNone);
  const auto setTime = [&] {
    if (H.HasUnixTime) SetEntryUnixTime(H.UnixTime);
  };
  if (!DoBeginFile(folder)) {
    SkipEntryProgress(H.UnpackedSize);
    return;
  }
  Crc16Val = 0;
  if (folder || link) {
    bool ok = true;
    if (WritesFiles()) {
      if (link) {
        const TLinkOutcome made = MakeOutputLink(OutFileName(), H.LinkTarget);
        if (made == loRefused) {
          // Reported as a refused name (25245); the entry itself is sound.
          UncountEntry();
          return;
        }
        ok = made == loMade;
      } else if (CreateStoredDirs()) {
        ok = CreateOutputFolder(OutFileName());
        if (ok) {
          TUnBaseOutput none;
          setTime();
          SetOutputFileTime(none, OutFileName(), EntryAttributes(), H.DosDate);
        }
      }
    }
    if (!ok) Crc16Val = H.Crc ^ 1u;
    DoEndFile(16, H.Crc);
    return;
  }
  const char m = H.MethodChar();
  const bool known = m == '0' || m == '1' || (m >= '4' && m <= '7');
  if (!known) {
    // Nothing is created for a method no decoder here reads.
    DoError(CurrentFileName(), "", "0", ERR_UNSUPPORTED_METHOD);
    SkipEntryProgress(H.UnpackedSize);
    Crc16Val = H.Crc ^ 1u;
    DoEndFile(16, H.Crc);
    return;
  }
  TUnBaseOutput out;
  if (!OpenEntryOutput(out, OutFileName(), CurrentFileName())) {
    SkipEntryProgress(H.UnpackedSize);
    return;
  }
  Stream.Seek(H.DataOffset, soFromBeginning);
  SetEntryTotal(H.UnpackedSize);
  bool complete = true;
  if (m == '0') {
    // A stored entry never gives more than its size.
    e.PackedSize = std::min<int64_t>(H.PackedSize, H.UnpackedSize);
    complete = UnstoreEntry(Stream, out, 16) == 0 && H.PackedSize >= H.UnpackedSize;
  } else {
    int64_t written = 0, remaining = H.PackedSize;
    TDecodeHooks hooks =
        ComponentDecodeHooks(*this, false, &remaining, [&](TStream*, const uint8_t* Buffer, uint32_t Count) -> uint32_t {
          const int32_t w = WriteOutputBlock(out, Buffer, true, static_cast<int32_t>(Count), 16);
          if (w > 0) {
            written += w;
            SetBytesRemaining(BytesRemaining() - w);
          }
          DoProgress(RunTotal(), H.UnpackedSize, written);
          return w < 0 ? 0 : static_cast<uint32_t>(w);
        });
    const TLzhIO io = LzhIOFromHooks(hooks, &Stream, nullptr);
    TLzhResult r;
    if (m == '1') {
      r = Lh1DecodeEntry(io, H.PackedSize, H.UnpackedSize);
    } else {
      static const TLzhParams params[4] = {LzhParamsLh4, LzhParamsLh5, LzhParamsLh6, LzhParamsLh7};
      r = LzhDecodeEntry(params[m - '4'], io, H.PackedSize, H.UnpackedSize);
    }
    complete = r == TLzhResult::Ok && written == H.UnpackedSize;
  }
  if (RunStopped()) {
    CloseOutputStream(out);
    return;
  }
  setTime();
  SetOutputFileTime(out, OutFileName(), EntryAttributes(), H.DosDate);
  // Damaged data never passes, whatever its CRC happens to be.
  if (!complete && Crc16Val == H.Crc) Crc16Val ^= 1u;
  DoEndFile(16, H.Crc);
}
