/*
 * Lists and extracts Zoo archives. WalkZooDirectory follows the chain of directory entries and
 * passes each one to a visitor, and both the extractor and the directory reader are built on it.
 * Extraction collects the matching entries first, so the packed total is known before any file is
 * written, and then decodes them in a second pass by method number. Listing does its work inside
 * the visitor, one entry at a time. In both, a stop asked for by the visitor is kept apart from
 * damage, so cancelling reports no bad header.
 */
#include "engine/formats/zoo/UnZoo.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/LzhDecode.h"
#include "engine/detect/ArcType.h"
#include "engine/io/Streams.h"
#include "engine/read/ArcDir.h"

namespace {

constexpr uint32_t kZooTag = 0xFDC4A7DCu;
constexpr int kArchiveHeaderSize = 43;
// The last field used is the 13-byte name at offset 38, which ends at 51, so all reads stay inside
// these 58 bytes.
constexpr int kEntrySize = 58;
constexpr int64_t kCommentCap = 32767;
// Zoo method 2: a 13-bit dictionary, 14 position codes with a 4-bit count.
constexpr TLzhParams kZooLzhParams{13, 14, 4};

uint16_t U16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
// The upper half is widened to uint32_t before the shift; shifting it as an int could run into the
// sign bit. The bytes DC A7 C4 FD give 0xFDC4A7DC.
uint32_t U32(const uint8_t* P) { return U16(P) | (static_cast<uint32_t>(U16(P + 2)) << 16); }

bool ReadAt(TStream& S, int64_t Pos, void* Buffer, int32_t Count) {
  return S.Seek(Pos, soFromBeginning) == Pos && S.Read(Buffer, Count) == Count;
}

// Position 0 or length 0 means there is no text. The length is cut to the cap and to the end of
// the file: with Size 1000, Pos 990 and Length 50, ten bytes are read. A failed read gives an
// empty string, not a partial one.
std::string ReadText(TStream& S, int64_t Size, int64_t Pos, int64_t Length) {
  if (Pos <= 0 || Length <= 0 || Pos >= Size) return {};
  Length = std::min({Length, kCommentCap, Size - Pos});
  std::string t(static_cast<std::size_t>(Length), '\0');
  if (!ReadAt(S, Pos, t.data(), static_cast<int32_t>(Length))) return {};
  return t;
}

}  // namespace

// ---- the directory chain --------------------------------------------------------------------------

TZooArchive WalkZooDirectory(TStream& Stream, int64_t Size, const std::function<bool(const TZooEntry&)>& Visit) {
  TZooArchive a;
  uint8_t h[kArchiveHeaderSize];
  if (Size < kArchiveHeaderSize || !ReadAt(Stream, 0, h, kArchiveHeaderSize)) return a;
  const uint32_t start = U32(h + 24);
  // The second field is the two's complement of the first, so their 32-bit sum wraps to 0, as 0x22
  // + 0xFFFFFFDE does. The cast keeps the sum at 32 bits.
  if (static_cast<uint32_t>(start + U32(h + 28)) != 0) return a;
  a.Valid = true;
  a.Comment = ReadText(Stream, Size, U32(h + 35), U16(h + 39));
  int64_t pos = start;
  bool ended = false;  // the terminal entry was reached, or the visitor stopped
  // pos is 64 bits wide, so adding the entry size to the largest 32-bit offset cannot wrap past
  // the check.
  while (pos > 0 && pos + kEntrySize <= Size) {
    uint8_t e[kEntrySize];
    if (!ReadAt(Stream, pos, e, kEntrySize)) break;
    if (U32(e) != kZooTag) {
      a.Damaged = true;
      break;
    }
    const int64_t next = U32(e + 6);
    // Tested before the other fields are copied, so the visitor is not called for the terminal
    // entry.
    if (next == 0) {  // the terminal entry
      ended = true;
      break;
    }
    TZooEntry z;
    z.Offset = pos;
    z.Method = e[5];
    z.DataPos = U32(e + 10);
    // The date word goes into the upper half and the time word into the lower: 0x5821 and 0x6000
    // give 0x58216000.
    z.DosDate = (static_cast<uint32_t>(U16(e + 14)) << 16) | U16(e + 16);
    z.Crc = U16(e + 18);
    z.UnpackedSize = U32(e + 20);
    z.PackedSize = U32(e + 24);
    z.MajorVersion = e[28];
    z.MinorVersion = e[29];
    z.Deleted = e[30] != 0;
    z.Comment = ReadText(Stream, Size, U32(e + 32), U16(e + 36));
    const char* name = reinterpret_cast<const char*>(e + 38);
    // A name may fill all 13 bytes without a zero, so the length is bounded here and not left to a
    // terminator.
    z.Name.assign(name, strnlen(name, 13));
    // The visitor runs before the link is checked, so an entry whose own data is readable is still
    // seen when its next pointer is bad.
    if (!Visit(z)) {
      ended = true;
      break;
    }
    // The chain only goes forward: a pointer back would loop for ever.
    if (next <= pos) {
      a.Damaged = true;
      break;
    }
    pos = next;
  }
  // A chain that leaves the file before its terminal entry: no whole archive.
  if (!ended) a.Damaged = true;
  return a;
}

// ---- the Zoo LZW ---------------------------------------------------------------------------------

TZooResult ZooLzwDecode(const std::function<int32_t(uint8_t* Buffer, int32_t Count)>& Read,
                        const std::function<bool(const uint8_t* Buffer, int32_t Count)>& Write, int64_t UnpackedSize,
                        const bool* Cancel) {
  constexpr int kMaxBits = 13;
  constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kTable = 1u << kMaxBits;
  std::unique_ptr<uint16_t[]> prefix(new uint16_t[kTable]);
  std::unique_ptr<uint8_t[]> suffix(new uint8_t[kTable]);
  // One slot more than the table: the chain loop can fill kTable slots, and the root byte is
  // pushed after it.
  std::unique_ptr<uint8_t[]> stack(new uint8_t[kTable + 1]);
  uint8_t in[4096];
  int32_t have = 0, at = 0;
  bool eof = false;
  uint64_t bits = 0;
  int bitCount = 0;
  uint8_t out[4096];
  std::size_t outFill = 0;
  int64_t done = 0;
  // Returns -1 at the end of the data. The end is remembered, so Read is not called again after it
  // has once given nothing.
  auto getByte = [&]() -> int {
    if (at == have) {
      if (eof) return -1;
      have = Read ? Read(in, sizeof in) : 0;
      at = 0;
      if (have <= 0) {
        have = 0;
        eof = true;
        return -1;
      }
    }
    return in[at++];
  };
  int width = 9;
  // Collects whole bytes above the bits left over until one code is complete. At width 9 the bytes
  // 00 03 form 0x300: the code is 0x300 & 0x1FF = 256, and 7 bits with the value 1 stay for the
  // next code. A code cut off by the end of the data counts as no code.
  auto getCode = [&]() -> int64_t {
    while (bitCount < width) {
      const int b = getByte();
      if (b < 0) return -1;
      bits |= static_cast<uint64_t>(b) << bitCount;
      bitCount += 8;
    }
    const int64_t code = static_cast<int64_t>(bits & ((1u << width) - 1));
    bits >>= width;
    bitCount -= width;
    return code;
  };
  // done grows only after Write has accepted the block, so it counts delivered bytes; the bytes
  // still in out are counted by outFill.
  auto flush = [&]() -> bool {
    if (outFill == 0) return true;
    if (Cancel && *Cancel) return false;
    if (!Write || !Write(out, static_cast<int32_t>(outFill))) return false;
    done += static_cast<int64_t>(outFill);
    outFill = 0;
    return true;
  };
  TZooResult bad = TZooResult::BadData;
  // On false, the caller returns bad: it is still BadData when the output would exceed
  // UnpackedSize, and is replaced only when the flush failed or was cancelled.
  auto put = [&](uint8_t C) -> bool {
    if (done + static_cast<int64_t>(outFill) >= UnpackedSize) return false;  // more than the entry holds
    if (outFill == sizeof out && !flush()) {
      bad = Cancel && *Cancel ? TZooResult::Cancelled : TZooResult::WriteFailed;
      return false;
    }
    out[outFill++] = C;
    return true;
  };

  // Codes widen when nextFree reaches limit: storing entry 511 makes nextFree 512, so the next
  // code has 10 bits and limit becomes 1024.
  uint32_t limit = 512, nextFree = kFirst;
  int64_t prev = -1;
  uint8_t first = 0;
  for (;;) {
    int64_t code = getCode();
    if (code < 0) break;  // the data ended without its end code: the size decides
    if (code == kEnd) break;
    // The first code, at the start or after a clear, has no string before it. It must be a plain
    // byte and adds no table entry.
    if (code == kClear || prev < 0) {
      if (code == kClear) {
        width = 9;
        limit = 512;
        nextFree = kFirst;
        code = getCode();
        if (code < 0 || code == kEnd) break;
      }
      if (code > 255) return TZooResult::BadData;
      prev = code;
      first = static_cast<uint8_t>(code);
      if (!put(first)) return bad;
      continue;
    }
    const int64_t incoming = code;
    uint32_t sp = 0;
    // A code equal to nextFree names the entry about to be made: the previous string plus its own
    // first byte. After code 65, code 258 gives "AA", and entry 258 is then stored as prefix 65,
    // suffix 65.
    if (code >= nextFree) {
      if (code > nextFree) return TZooResult::BadData;  // beyond the table
      stack[sp++] = first;
      code = prev;
    }
    // The prefix chain yields the string from its last byte to its first; popping the stack puts
    // it in order.
    while (code > 255) {
      if (sp >= kTable) return TZooResult::BadData;
      stack[sp++] = suffix[code];
      code = prefix[code];
    }
    first = static_cast<uint8_t>(code);
    stack[sp++] = first;
    while (sp > 0)
      if (!put(stack[--sp])) return bad;
    // A full table stays as it is, with 13-bit codes, until a clear code arrives.
    if (nextFree < kTable) {
      prefix[nextFree] = static_cast<uint16_t>(prev);
      suffix[nextFree] = first;
      ++nextFree;
      if (nextFree >= limit && width < kMaxBits) {
        ++width;
        limit <<= 1;
      }
    }
    // code has been walked down to its root byte by now, so the code as it was read is kept.
    prev = incoming;
  }
  if (!flush()) return Cancel && *Cancel ? TZooResult::Cancelled : TZooResult::WriteFailed;
  return done == UnpackedSize ? TZooResult::Ok : TZooResult::BadData;
}

// ---- TUnZoo ----------------------------------------------------------------------------------------

namespace {

std::string HostName(const std::string& Stored) { return TRegisterArcDir::OemToAnsiName(atZoo, nullptr, false, Stored); }

}  // namespace

TUnZoo::TUnZoo() { SetArcType(atZoo); }

TUnZoo::~TUnZoo() = default;

void TUnZoo::ExtractAll(TStream* Stream, int /*Arg*/) {
  FListed.clear();
  if (!Stream) return;
  const int64_t size = Stream->Size();
  int64_t total = 0;
  PauseTimer();
  // The name is converted before it is matched, so the file filter sees the same form of the name
  // that is later used for the output.
  const TZooArchive a = WalkZooDirectory(*Stream, size, [&](const TZooEntry& E) {
    if (GetCancel()) return false;
    const std::string name = HostName(E.Name);
    if (name.empty() || !FileSpecMatch(name)) return true;
    FListed.push_back(E);
    total += E.PackedSize;
    NoteFileDate(E.DosDate);
    return true;
  });
  ResumeTimer();
  // Damage is reported but does not end the run: the entries collected before the broken link are
  // still extracted.
  if (!a.Valid || a.Damaged) DoError(ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
  SetRunTotal(total);
  SetBytesRemaining(total);

  for (const TZooEntry& z : FListed) {
    if (GetCancel() || RunStopped()) break;
    SetCurrentFileName(HostName(z.Name));
    TUnBaseEntryRecord& rec = CurrentEntry();
    rec.Method = z.Method;
    rec.PackedSize = z.PackedSize;
    rec.UnpackedSize = z.UnpackedSize;
    rec.RunTotal = RunTotal();
    SetEntryAttributes(0x20);
    if (z.Method > 2) {
      DoError(CurrentFileName(), "", "0", ERR_UNSUPPORTED_METHOD);
      SkipEntryProgress(z.PackedSize);
      continue;
    }
    if (!DoBeginFile(false)) {
      SkipEntryProgress(z.PackedSize);
      continue;
    }
    TUnBaseOutput output;
    if (!OpenEntryOutput(output, OutFileName(), CurrentFileName())) {
      SkipEntryProgress(z.PackedSize);
      continue;
    }
    Crc16Val = 0;
    bool ok = false;
    Stream->Seek(z.DataPos, soFromBeginning);
    // Packed bytes that really lie in the file: with size 1000, DataPos 900 and PackedSize 300,
    // left is 100. It is 0 when DataPos is past the end.
    int64_t left = std::min<int64_t>(z.PackedSize, std::max<int64_t>(0, size - z.DataPos));
    // Gives the decoders at most left bytes, so they cannot run on into the next entry, and 0 once
    // the entry is used up.
    const auto read = [&](uint8_t* Buffer, int32_t Count) -> int32_t {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(Count, left));
      const int32_t got = want > 0 ? Stream->Read(Buffer, want) : 0;
      if (got > 0) {
        left -= got;
        FBytesRemaining -= got;
        DoProgress(FRunTotal, z.PackedSize, z.PackedSize - left);
        EngineHost().ProcessMessages();
      }
      return got;
    };
    const auto write = [&](const uint8_t* Buffer, int32_t Count) {
      return WriteOutputBlock(output, Buffer, true, Count, 16) == Count;
    };
    if (z.Method == 0) {
      // The record gets the clamped size before the copy, and a stored entry whose two sizes
      // differ counts as failed.
      CurrentEntry().PackedSize = left;
      ok = UnstoreEntry(*Stream, output, 16) == 0 && z.PackedSize == z.UnpackedSize;
    } else if (z.Method == 1) {
      ok = ZooLzwDecode(read, write, z.UnpackedSize, CancelPtr()) == TZooResult::Ok;
    } else {
      TLzhIO io;
      io.Read = read;
      io.Write = write;
      io.Cancel = CancelPtr();
      ok = LzhDecodeEntry(kZooLzhParams, io, z.PackedSize, z.UnpackedSize) == TLzhResult::Ok;
    }
    if (RunStopped()) {
      CloseOutputStream(output);
      break;
    }
    SetOutputFileTime(output, OutFileName(), 0x20, z.DosDate);
    const uint32_t reg = Crc16Val & 0xFFFF;
    // A failed decode passes a value that differs from the computed checksum in its lowest bit,
    // 0x1234 becoming 0x1235, so a matching checksum cannot hide the failure.
    DoEndFile(16, ok ? z.Crc : (reg ^ 1u));
  }
  FListed.clear();
}

// ---- the directory reader's steps ---------------------------------------------------------------------

namespace {

void ZooStart(TArcDir& Dir) {
  Dir.FFixedSize = 0;  // the walk below is the whole listing
  if (!Dir.FStream) return;
  const TZooArchive a = WalkZooDirectory(*Dir.FStream, Dir.ArchiveSize(), [&](const TZooEntry& E) {
    if (Dir.GetCancel()) return false;
    const std::string name = HostName(E.Name);
    Dir.SetCurrentFileName(name);
    if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
    Dir.ClearView();
    Dir.FEntryComment = E.Comment;
    // An entry that is filtered out adds nothing to the totals, and the walk goes on.
    if (!Dir.PassesEntry(name, false, true)) return true;
    Dir.FTotalPackedSize += E.PackedSize;
    Dir.FTotalUnpackedSize += E.UnpackedSize;
    Dir.FEntryName = name;
    Dir.FEntryDosDate = E.DosDate;
    Dir.FEntryDate = Dir.DosDateToDateTimeV(E.DosDate);
    Dir.FVersionMadeBy = E.MajorVersion;
    Dir.FVersionNeeded = E.MinorVersion;
    Dir.FPackedSize = E.PackedSize;
    Dir.FUnpackedSize = E.UnpackedSize;
    Dir.FEntryCrc = E.Crc;
    Dir.FMethodId = E.Method;
    Dir.FMethodName = GetMethodName(atZoo, E.Method, 0);
    Dir.FRatio = static_cast<uint8_t>(CompressionRatio(E.UnpackedSize, E.PackedSize));
    // Called last, once all fields describe this entry.
    Dir.DoRead(E.Offset);
    return true;
  });
  if (!a.Valid || a.Damaged) Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
  // Depends on Valid alone: the archive comment is kept even when the chain turns out to be
  // damaged.
  if (a.Valid) {
    Dir.MainComment().Clear();
    if (!a.Comment.empty()) Dir.MainComment().Write(a.Comment.data(), static_cast<int32_t>(a.Comment.size()));
  }
}

}  // namespace

// The second step is null because ZooStart already walks the whole chain.
const TArcDirSteps ZooDirSteps{ZooStart, nullptr};
