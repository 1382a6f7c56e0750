/*
 * Finds out what kind of archive a stream holds and where in the file it starts. DetectArcType
 * saves the stream position, lets a TDetector run its tests in a fixed order (end marks,
 * executable stubs, leading signature, tar, zip end record, byte scan, bzip2, text) and completes
 * the result. The tests share that result: StartOffset stays -1 until one of them places the
 * archive, and dfEndRecord in Flags tells that zip directory records were found. The tables at the
 * end answer questions about types, extensions and method names without reading a file.
 */
#include "engine/detect/ArcType.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/base/DateTime.h"
#include "engine/io/DiskManager.h"
#include "engine/base/Gbls.h"
#include "engine/io/Streams.h"

namespace {

// Size of the first read and of one scan step, and the largest file that EndMarkOnly looks at.
constexpr int32_t kBlock = 32768;

// Compares without regard to case and without a bounds check: the caller must know that n bytes
// are readable at p.
bool IEquals(const uint8_t* p, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(p[i]) != std::toupper(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

uint32_t GetU32BE(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool IsLocalSig(const uint8_t* p) {
  bool enc;
  return ClassifyZipSignature(GetU32(p), zkLocal, enc) == zkLocal;
}

// One detection over one stream. Run sets FSize and fills FBuf with the first FN bytes; the other
// methods rely on both, so nothing may be called before it. Stream, name and result are held by
// reference and must outlive the object.
class TDetector {
 public:
  TDetector(TStream& S, const std::string& Name, TArcDetection& R, TDiskManager* Disk)
      : FS(S), FName(Name), FR(R), FDisk(Disk) {}

  TArcType Run();

 private:
  // Reads up to Count bytes at Pos into Buf; the count read.
  int32_t ReadAt(int64_t Pos, void* Buf, int32_t Count) {
    // A position outside the file or a failed seek counts as nothing read. Callers can thus pass
    // offsets taken straight from file fields and need to test just the count.
    if (Pos < 0 || Pos >= FSize || FS.Seek(Pos, soFromBeginning) != Pos) return 0;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(Count, FSize - Pos));
    const int32_t got = FS.Read(Buf, want);
    return got < 0 ? 0 : got;
  }
  bool ReadExact(int64_t Pos, void* Buf, int32_t Count) { return ReadAt(Pos, Buf, Count) == Count; }

  TArcType Classify(int Mode, const uint8_t* B, int64_t At);
  TArcType SpannedDiskCheck();
  int64_t ZipEndSearch();
  TArcType DetectExecutable(bool Elf);
  TArcType ScanSfxStubs();
  TArcType FromStringResources();
  TArcType FromElfMarker();
  TArcType FromImageEnd(bool Elf);
  TArcType FromAmigaSfxMark();
  TArcType ScanEmbedded(int64_t Start);
  bool TarTest();
  TArcType TextTest();
  TArcType EndMarkOnly();
  int64_t ElfImageEnd();
  bool PeStringResources(std::vector<std::string>& Out);

  TStream& FS;
  const std::string& FName;
  TArcDetection& FR;
  TDiskManager* FDisk;
  int64_t FSize = 0;
  std::vector<uint8_t> FBuf;
  int32_t FN = 0;
};

// ---- the zip end record ------------------------------------------------------------------

int64_t TDetector::ZipEndSearch() {
  // Returns the start of the zip archive, or -1 when no zip record was found. Callers also look at
  // dfEndRecord, which is set here as a side effect, so the search must run before that flag is
  // tested.
  TZipDirInfo& info = FR.ZipInfo;
  const int64_t r = FindCentralDirectory(FS, FSize, 0, info);
  if (r == 0 && info.HeaderState.Empty()) return -1;
  if (info.HeaderState.Contains(htEnding) || info.HeaderState.Contains(htCentral) || r != 0)
    FR.Flags |= dfEndRecord;
  // A start known from the records wins; otherwise the offset correction is used, with a negative
  // one taken as 0.
  if (info.ArchiveStart >= 0) return info.ArchiveStart;
  return std::max<int64_t>(info.OffsetDelta, 0);
}

TArcType TDetector::SpannedDiskCheck() {
  TDiskManager own;
  // The caller's disk manager is used when there is one, else a temporary one that lives for this
  // call.
  TDiskManager& dm = FDisk ? *FDisk : own;
  if (FName.empty() || !dm.CheckDisk(FName)) return atNA;
  // Decides between the two kinds of multi-part zip: just a removable disk can be atZipDS, and
  // then by its label alone.
  if (dm.DriveType() != DRIVE_REMOVABLE) return atZipMV;
  std::string label = dm.VolumeLabel();
  const auto blank = label.find(' ');
  if (blank != std::string::npos) label.resize(blank);
  while (!label.empty() && std::isspace(static_cast<unsigned char>(label.back()))) label.pop_back();
  // The label was cut at its first blank, so "PKBACK# 001" compares as "PKBACK#" and gives
  // atZipDS.
  return label == "PKBACK#" ? atZipDS : atZipMV;
}

// The signature table with the cases that need the file.
TArcType TDetector::Classify(int Mode, const uint8_t* B, int64_t At) {
  const bool pk = (B[0] == 'P' && (B[1] == 'K' || B[1] == 'L'));
  // A file that begins with a central directory header is the last part of a set. The search runs
  // even if the disk check gave atNA, because it also fills ZipInfo and the flags.
  if (pk && B[2] == 1 && B[3] == 2) {
    const TArcType t = SpannedDiskCheck();
    const int64_t s = ZipEndSearch();
    if (s >= 0 && FR.StartOffset < 0) FR.StartOffset = s;
    return t;
  }
  if (pk && B[2] == 7 && B[3] == 8) return SpannedDiskCheck();
  const TArcType t = ClassifySignature(Mode, B, FR.StartOffset);
  // ARC picks each entry's method by what packs best, so a first entry may be old-stored,
  // packed, squeezed or crunched as well: those count when the name field holds a name.
  if (t == atNA && Mode == 0 && B[0] == 0x1A && B[1] >= 0x01 && B[1] <= 0x07 && B[1] != 0x02 &&
      At == 0) {
    // The name must end within 13 bytes, not be empty and hold no blank, control character or DEL:
    // 1A 03 followed by "A.TXT" and a zero counts, 1A 03 00 does not.
    const uint8_t* name = B + 2;
    const auto* end = static_cast<const uint8_t*>(std::memchr(name, 0, 13));
    if (end && end != name &&
        std::all_of(name, end, [](uint8_t c) { return c > 0x20 && c != 0x7F; }))
      return atArc;
  }
  return t;
}

// ---- executables -------------------------------------------------------------------------

TArcType TDetector::ScanSfxStubs() {
  // Kept in ascending order, since the loop stops at the first offset that lies beyond the file.
  static const int64_t kOffsets[] = {6674, 6867, 7716, 8601, 13138};
  for (int64_t off : kOffsets) {
    uint8_t b[2];
    if (off + 2 > FSize) break;
    if (!ReadExact(off, b, 2)) break;
    if (b[0] == 0x1A && (b[1] == 0x08 || b[1] == 0x09)) return FR.StartOffset = off, atArcExe;
    if (b[0] == 0x1A && (b[1] == 0x0A || b[1] == 0x0B)) return FR.StartOffset = off, atPakExe;
  }
  uint8_t b[5];
  // An LHA header has its method text two bytes in, so "-lh" at 1947 means an archive that starts
  // at 1945.
  if (FSize > 1949 && ReadExact(1947, b, 5) && b[0] == '-' && b[1] == 'l' && b[2] == 'h' && b[4] == '-')
    return FR.StartOffset = 1945, atLhaExe;
  if (FSize > 7616 && ReadExact(7612, b, 4) && IsLocalSig(b)) return FR.StartOffset = 7612, atZipExe;
  if (FSize > 25665 && ReadExact(25661, b, 4) && IsLocalSig(b)) return FR.StartOffset = 25661, atZipExe;
  return atNA;
}

// Strings 1 to 7 of the executable's string table (a small reader of the PE resource tree
// that only follows offsets it has checked).
bool TDetector::PeStringResources(std::vector<std::string>& Out) {
  uint8_t h[64];
  if (!ReadExact(0, h, 64)) return false;
  const int64_t pe = GetU32(h + 0x3C);
  uint8_t coff[24];
  if (!ReadExact(pe, coff, 24) || std::memcmp(coff, "PE\0\0", 4) != 0) return false;
  const unsigned sections = GetU16(coff + 6);
  const unsigned optSize = GetU16(coff + 20);
  // Bounds the two header reads below and makes sure the smaller optional header layout can fit.
  if (sections == 0 || sections > 96 || optSize < 96 || optSize > 1024) return false;
  std::vector<uint8_t> opt(optSize);
  if (!ReadExact(pe + 24, opt.data(), static_cast<int32_t>(optSize))) return false;
  const uint16_t magic = GetU16(opt.data());
  // The data directories start at 112 in a 64-bit image and at 96 in a 32-bit one. Resources are
  // the third entry of 8 bytes, so a 32-bit image has their address at 96 + 16 = 112.
  const std::size_t dirAt = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
  if (!dirAt || dirAt + 3 * 8 > optSize) return false;
  const uint32_t resRva = GetU32(&opt[dirAt + 16]);
  if (resRva == 0) return false;
  std::vector<uint8_t> sec(static_cast<std::size_t>(sections) * 40);
  if (!ReadExact(pe + 24 + optSize, sec.data(), static_cast<int32_t>(sec.size()))) return false;
  // Turns a memory address into a file offset through the section that covers it: with a section
  // at 0x5000 stored at 0x3000, 0x5120 becomes 0x3120. The larger of the two section sizes counts
  // as its extent; -1 when no section fits.
  auto rvaToOffset = [&](uint32_t rva) -> int64_t {
    for (unsigned i = 0; i < sections; ++i) {
      const uint8_t* s = &sec[i * 40];
      const uint32_t va = GetU32(s + 12), vsize = std::max(GetU32(s + 8), GetU32(s + 16)), raw = GetU32(s + 20);
      if (rva >= va && rva - va < vsize) return static_cast<int64_t>(raw) + (rva - va);
    }
    return -1;
  };
  const int64_t root = rvaToOffset(resRva);
  if (root < 0) return false;
  // Finds the entry with Id in the directory at Dir (offset from the root); Id -1 takes the
  // first entry. Returns the entry's raw offset field, or -1.
  auto findEntry = [&](int64_t Dir, int Id) -> int64_t {
    uint8_t d[16];
    if (!ReadExact(root + Dir, d, 16)) return -1;
    const unsigned named = GetU16(d + 12), ids = GetU16(d + 14);
    const unsigned total = std::min(named + ids, 4096u);
    for (unsigned i = 0; i < total; ++i) {
      uint8_t e[8];
      if (!ReadExact(root + Dir + 16 + 8 * i, e, 8)) return -1;
      const uint32_t name = GetU32(e);
      // The high bit of the first field marks an entry with a name instead of a number; a search
      // by Id passes over those.
      if (Id < 0 || (!(name & 0x80000000u) && name == static_cast<uint32_t>(Id))) return GetU32(e + 4);
    }
    return -1;
  };
  int64_t e = findEntry(0, 6);  // string tables
  // In the returned field the high bit means a further directory. The first two levels must have
  // it and the language level must not, as that one leads to the data entry.
  if (e < 0 || !(e & 0x80000000)) return false;
  e = findEntry(e & 0x7FFFFFFF, 1);  // strings 0..15
  if (e < 0 || !(e & 0x80000000)) return false;
  e = findEntry(e & 0x7FFFFFFF, -1);  // first language
  if (e < 0 || (e & 0x80000000)) return false;
  uint8_t leaf[16];
  if (!ReadExact(root + e, leaf, 16)) return false;
  // The data entry holds a memory address, unlike the directory offsets, which count from the
  // root; hence the second conversion.
  const int64_t data = rvaToOffset(GetU32(leaf));
  const uint32_t dataSize = std::min<uint32_t>(GetU32(leaf + 4), 65536);
  if (data < 0) return false;
  std::vector<uint8_t> tab(dataSize);
  if (!ReadExact(data, tab.data(), static_cast<int32_t>(dataSize))) return false;
  std::size_t at = 0;
  for (int i = 0; i < 8 && at + 2 <= tab.size(); ++i) {
    // A string is a 16-bit length and that many 16-bit characters, without a terminator. An empty
    // slot is a bare zero length and still uses up an id.
    const std::size_t len = GetU16(&tab[at]);
    at += 2;
    if (at + 2 * len > tab.size()) break;
    std::string s;
    // Keeps at most 16 characters, which is enough because FromStringResources refuses more than
    // five; the full length is skipped further down all the same.
    for (std::size_t k = 0; k < len && k < 16; ++k) {
      const uint16_t c = GetU16(&tab[at + 2 * k]);
      s += c < 128 ? static_cast<char>(c) : '?';
    }
    at += 2 * len;
    if (i >= 1) Out.push_back(s);  // ids 1..7
  }
  return true;
}

// Takes the strings as decimal payload offsets and accepts the first that leads to a known
// signature.
TArcType TDetector::FromStringResources() {
  std::vector<std::string> strings;
  if (!PeStringResources(strings)) return atNA;
  for (const std::string& s : strings) {
    // The first string that is not a number of one to five digits ends the list. The test also
    // means stoll cannot fail here.
    if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      break;
    const int64_t off = std::stoll(s);
    if (off >= FSize) break;
    // Zeroed because a read near the end of the file may give as few as 4 of the 14 bytes, while
    // the ACE test looks at bytes 7 to 13.
    uint8_t b[14] = {};
    if (ReadAt(off, b, 14) < 4) continue;
    if (IEquals(b + 7, "**ACE**", 7)) return FR.StartOffset = off, atAceExe;
    int64_t start = -1;
    const TArcType t = ClassifySignature(1, b, start);
    if (t == atNA) continue;
    if (IsZipFamilyType(t)) {
      const int64_t z = ZipEndSearch();
      // Flags already holds dfExecutable, so a different value means that the search found zip
      // records. Then their start is used, otherwise the offset from the string.
      FR.StartOffset = (FR.Flags != 0 && FR.Flags != dfExecutable && z >= 0) ? z : off;
    } else {
      FR.StartOffset = start >= 0 ? start : off;
    }
    return t;
  }
  return atNA;
}

// The end of an ELF image: the furthest of its section and program header tables and the
// file parts of its segments and sections.
int64_t TDetector::ElfImageEnd() {
  uint8_t h[64];
  if (!ReadExact(0, h, 64) || h[4] != 2 || h[5] != 1) return -1;  // 64-bit little-endian only
  const uint64_t phoff = GetU64(h + 32), shoff = GetU64(h + 40);
  const unsigned phentsize = GetU16(h + 54), phnum = GetU16(h + 56);
  const unsigned shentsize = GetU16(h + 58), shnum = GetU16(h + 60);
  // The 64-byte header is the least an image can have, so the result is never below 64 once the
  // header is accepted.
  uint64_t end = 64;
  auto note = [&](uint64_t a, uint64_t n) {
    // Parts that reach beyond the file are ignored, and comparing n with the room left avoids an
    // overflow of a + n. In a file of 1000 bytes, 200 bytes at 900 do not count because just 100
    // are left.
    if (a <= static_cast<uint64_t>(FSize) && n <= static_cast<uint64_t>(FSize) - a) end = std::max(end, a + n);
  };
  if (phentsize >= 56 && phnum < 4096) {
    note(phoff, static_cast<uint64_t>(phentsize) * phnum);
    for (unsigned i = 0; i < phnum; ++i) {
      uint8_t p[56];
      if (!ReadExact(static_cast<int64_t>(phoff + static_cast<uint64_t>(i) * phentsize), p, 56)) break;
      note(GetU64(p + 8), GetU64(p + 32));
    }
  }
  if (shentsize >= 64 && shnum < 65535) {
    note(shoff, static_cast<uint64_t>(shentsize) * shnum);
    for (unsigned i = 0; i < shnum; ++i) {
      uint8_t s[64];
      if (!ReadExact(static_cast<int64_t>(shoff + static_cast<uint64_t>(i) * shentsize), s, 64)) break;
      if (GetU32(s + 4) != 8) note(GetU64(s + 24), GetU64(s + 32));  // SHT_NOBITS holds no bytes
    }
  }
  return static_cast<int64_t>(end);
}

// Looks inside the ELF image for the offset marker, which is followed by the payload's offset as
// decimal digits and a zero byte.
TArcType TDetector::FromElfMarker() {
  // The search covers at most the first 64 MiB; the -1 of an unsuitable image leaves through the
  // next line.
  const int64_t end = std::min<int64_t>(ElfImageEnd(), 64 << 20);
  if (end <= 0) return atNA;
  const std::size_t mlen = sizeof(SfxOffsetMarker) - 1;
  // The 32 extra bytes overlap the next block, so a marker that begins near the end of a block is
  // still compared whole, as long as it has no more than 33 bytes.
  std::vector<uint8_t> b(static_cast<std::size_t>(kBlock) + 32);
  for (int64_t at = 0; at < end; at += kBlock) {
    const int32_t got = ReadAt(at, b.data(), static_cast<int32_t>(b.size()));
    if (got < static_cast<int32_t>(mlen)) break;
    // Starts from kBlock on belong to the next round, so no position is tried twice.
    for (int32_t i = 0; i + static_cast<int32_t>(mlen) <= got && i < kBlock; ++i) {
      if (b[static_cast<std::size_t>(i)] != static_cast<uint8_t>(SfxOffsetMarker[0]) ||
          std::memcmp(&b[static_cast<std::size_t>(i)], SfxOffsetMarker, mlen) != 0)
        continue;
      uint8_t digits[14] = {};
      const int32_t n = ReadAt(at + i + static_cast<int64_t>(mlen), digits, 13);
      int64_t off = 0;
      int k = 0;
      for (; k < n && k < 12 && digits[k] >= '0' && digits[k] <= '9'; ++k) off = off * 10 + (digits[k] - '0');
      // Needs 1 to 12 digits, a zero byte right after them and an offset inside the file: "4096"
      // and a zero gives 4096. Anything else is a chance match, such as the marker text used
      // elsewhere in the program, and the search goes on.
      if (k == 0 || k >= n || digits[k] != 0 || off <= 0 || off >= FSize) continue;
      uint8_t s[14] = {};
      if (ReadAt(off, s, 14) < 4) return atNA;
      int64_t start = -1;
      const TArcType t = ClassifySignature(1, s, start);
      // A well-formed marker is final: if no archive is found at its offset, no further marker is
      // tried.
      if (t == atNA) return atNA;
      if (IsZipFamilyType(t)) {
        const int64_t z = ZipEndSearch();
        FR.StartOffset = z > 0 ? z : off;
      } else {
        FR.StartOffset = start >= 0 ? start : off;
      }
      return t;
    }
  }
  return atNA;
}

TArcType TDetector::FromImageEnd(bool Elf) {
  int64_t off;
  if (Elf) {
    off = ElfImageEnd();
  } else {
    const int64_t pages = GetU16(&FBuf[4]), last = GetU16(&FBuf[2]);
    // The header counts 512-byte pages including the partly used last one: 3 pages with 100 bytes
    // in the last give 1536 + 100 - 512 = 1124.
    off = pages * 512 + last - 512;
  }
  uint8_t b[4];
  if (off <= 0 || off + 4 > FSize || !ReadExact(off, b, 4)) return atNA;
  // An ARJ header may begin two bytes after the image end; the offset then moves onto its 60 EA
  // mark.
  if (b[2] == 0x60 && b[3] == 0xEA) off += 2;
  // A local zip header is refused here, so DetectExecutable goes on to ZipEndSearch, which gets
  // the start from the directory.
  if (off + 4 > FSize || !ReadExact(off, b, 4) || IsLocalSig(b)) return atNA;
  int64_t start = -1;
  const TArcType t = ClassifySignature(1, b, start);
  if (t != atNA) FR.StartOffset = start >= 0 ? start : off;
  return t;
}

// LhA's Amiga self-extractor (a hunk executable) carries an archive of its own usage text in
// front of the payload; the payload's offset follows its "SFX!" mark and a version word.
TArcType TDetector::FromAmigaSfxMark() {
  // The hunk format is big-endian, and so is the payload offset read below.
  if (GetU32BE(FBuf.data()) != 0x3F3) return atNA;
  const int32_t look = std::min<int32_t>(FN, 1024);
  for (int32_t i = 0; i + 12 <= look; i += 2) {
    if (std::memcmp(&FBuf[static_cast<std::size_t>(i)], "SFX!", 4) != 0) continue;
    const int64_t off = GetU32BE(&FBuf[static_cast<std::size_t>(i + 8)]);
    uint8_t h[7];
    // The payload must lie behind the mark and look like an LHA header, with '-', 'l' and '-' at
    // bytes 2, 3 and 6. The first mark decides: if it fails, no later one is tried.
    if (off <= i || !ReadExact(off, h, 7) || h[2] != '-' || h[3] != 'l' || h[6] != '-') return atNA;
    FR.Flags |= dfExecutable;
    FR.StartOffset = off;
    return atLhaExe;
  }
  return atNA;
}

TArcType TDetector::DetectExecutable(bool Elf) {
  FR.Flags |= dfExecutable;
  // The fixed stub offsets belong to DOS and Windows stubs; in an ELF program they would
  // only meet code bytes.
  TArcType t = Elf ? atNA : ScanSfxStubs();
  if (t != atNA) {
    if (IsZipFamilyType(t)) {
      // The directory gives a better start than the fixed stub offset, which stays in force when
      // the search yields nothing above 0.
      const int64_t z = ZipEndSearch();
      if (z > 0) FR.StartOffset = z;
    }
    return t;
  }
  // From here on each test runs just when the one before found nothing: the offset noted in the
  // program, the end of the image, the zip directory and last the byte scan.
  t = Elf ? FromElfMarker() : FromStringResources();
  if (t != atNA) return t;
  t = FromImageEnd(Elf);
  if (t != atNA) return t;
  const int64_t z = ZipEndSearch();
  if (z > 0) {
    FR.StartOffset = z;
    return atZipExe;
  }
  // Skips the first 1500 bytes, which belong to the stub itself.
  return ScanEmbedded(1500);
}

// ---- embedded archives, tar, text ----------------------------------------------------------

TArcType TDetector::ScanEmbedded(int64_t Start) {
  // Tries every byte from Start on as the beginning of an archive and returns at the first match.
  // The types differ by position: a hit at offset 0 is a plain archive, a later one mostly a
  // self-extracting one.
  if (Start < 0 || Start >= FSize) return atNA;
  // Bytes read beyond each block, so that a signature across the block border can be compared in
  // full.
  constexpr int32_t kLook = 16;
  std::vector<uint8_t> b(static_cast<std::size_t>(kBlock + kLook));
  // Eleven blocks cover 360448 bytes; an archive that starts later is not found.
  for (int blk = 0; blk < 11; ++blk) {
    const int64_t base = Start + static_cast<int64_t>(blk) * kBlock;
    if (base >= FSize) break;
    const int32_t got = ReadAt(base, b.data(), kBlock + kLook);
    const int32_t inBlock = std::min(got, kBlock);
    for (int32_t i = 0; i < inBlock; ++i) {
      const uint8_t* p = &b[static_cast<std::size_t>(i)];
      const int64_t hit = base + i;
      const int32_t avail = got - i;  // bytes from p on that were read
      const int64_t left = FSize - hit;
      switch (p[0]) {
        case '*':
          // The ACE mark stands 7 bytes into the header, so the archive starts at hit - 7, and a
          // mark closer to the file start than that cannot be one.
          if (avail >= 7 && left >= 7 && std::memcmp(p, "**ACE**", 7) == 0 && hit >= 7) {
            FR.StartOffset = hit - 7;
            return hit == 7 ? atAce : atAceExe;
          }
          break;
        case '-':
          // The same for LHA, whose method text begins at byte 2.
          if (avail >= 5 && left >= 5 && p[1] == 'l' && p[2] == 'h' && p[4] == '-' && hit >= 2) {
            FR.StartOffset = hit - 2;
            return hit == 2 ? atLha : atLhaExe;
          }
          break;
        case 'B':
          // The excluded four bytes are a sequence that may follow the mark by chance without
          // being a BH header; the same kind of exception stands in the zip case.
          if (avail >= 8 && p[1] == 'H' && p[2] == 5 && p[3] == 7 &&
              !(p[4] == 0x0F && p[5] == 0x94 && p[6] == 0xC3 && p[7] == 0x84)) {
            FR.StartOffset = hit;
            return hit == 0 ? atBh : atBhExe;
          }
          break;
        case 'M':
          if (avail >= 8 && left >= 8 && std::memcmp(p, "MSCF\0\0\0\0", 8) == 0) {
            if (Start == 0) return atNA;
            FR.StartOffset = hit;
            return hit == 0 ? atCab : atCabExe;
          }
          break;
        case 'P':
          if (avail >= 8 && IsLocalSig(p) && !(p[4] == 0x74 && p[5] == 0x0B && p[6] == 0x3D && p[7] == 0x00)) {
            TArcType t = Start == 0 ? atZip : atZipExe;
            const int64_t z = ZipEndSearch();
            // A local header alone is not enough: without directory records the whole scan ends as
            // unsupported instead of looking further.
            if (z < 0 || !(FR.Flags & dfEndRecord)) return atUnsupported;
            FR.StartOffset = z;
            // In an executable, a zip that starts below 10000 is not accepted either.
            if (t == atZipExe && z < 10000) t = atUnsupported;
            return t;
          }
          break;
        case 'R':
          if (avail >= 4 && std::memcmp(p, "Rar!", 4) == 0) {
            FR.StartOffset = hit;
            return hit == 0 ? atRar : atRarExe;
          }
          break;
        case 'Z':
          if (avail >= 5 && std::memcmp(p, "ZOO ", 4) == 0 && (p[4] == '1' || p[4] == '2') && hit != 0) {
            FR.StartOffset = hit;
            return atZoo;
          }
          break;
        case 0x60:
          if (avail >= 4 && p[1] == 0xEA) {
            // The two-byte ARJ mark is too short to rely on, so a second header must follow. The
            // size field leaves out 10 bytes: a header at i = 100 with size 40 puts the next mark
            // at 150. Both must lie in the same block.
            const int64_t next = i + static_cast<int64_t>(GetU16(p + 2)) + 10;
            if (next + 2 <= inBlock && b[static_cast<std::size_t>(next)] == 0x60 &&
                b[static_cast<std::size_t>(next + 1)] == 0xEA) {
              FR.StartOffset = hit;
              return hit == 0 ? atArj : atArjExe;
            }
          }
          break;
        default:
          break;
      }
    }
    // A short read means the end of the file was reached.
    if (got < kBlock) break;
  }
  return atNA;
}

bool TDetector::TarTest() {
  if (FSize <= 512) return false;
  uint8_t h[512];
  if (!ReadExact(0, h, 512)) return false;
  int64_t at = 0;
  // Type 'V' is a volume label; the first real header is then the next 512-byte block, and
  // StartOffset points there.
  if (h[156] == 'V') {
    if (FSize < 1024 || !ReadExact(512, h, 512)) return false;
    at = 512;
    FR.StartOffset = 512;
  }
  if (IsValidTarHeader(h)) return true;
  // Takes back the 512 set above, since Run goes on to the zip search only while StartOffset is
  // negative.
  FR.StartOffset = -1;
  (void)at;
  return false;
}

// A writer that dropped every entry leaves its format's end mark alone: one zero byte of
// LHA, 1A 00 of ARC and PAK, the zero blocks of tar, nothing at all of BH (which has no end
// mark). None is a signature, so the file's extension must name the format as well.
TArcType TDetector::EndMarkOnly() {
  // Bounds the buffer below, as the whole file is read to prove that it holds nothing but the end
  // mark.
  if (FSize < 0 || FSize > kBlock) return atNA;
  const std::string ext = LowerCaseStr(GetFileExt(FName));
  if (FSize == 0) {
    if (ext != ".bh") return atNA;
    FR.StartOffset = 0;
    return atBh;
  }
  TArcType t = atNA;
  if (FSize == 1 && (ext == ".lha" || ext == ".lzh"))
    t = atLha;
  else if (FSize == 2 && (ext == ".arc" || ext == ".pak"))
    t = ext == ".arc" ? atArc : atPak;
  else if (FSize >= 1024 && FSize % 512 == 0 && ext == ".tar")
    t = atTar;
  if (t == atNA) return atNA;
  std::vector<uint8_t> b(static_cast<std::size_t>(FSize));
  if (!ReadExact(0, b.data(), static_cast<int32_t>(FSize))) return atNA;
  if (t == atArc || t == atPak) {
    // ARC and PAK need exactly 1A 00; for LHA and tar all bytes must be zero.
    if (b[0] != 0x1A || b[1] != 0) return atNA;
  } else if (std::any_of(b.begin(), b.end(), [](uint8_t c) { return c != 0; })) {
    return atNA;
  }
  FR.StartOffset = 0;
  return t;
}

TArcType TDetector::TextTest() {
  const int32_t n = FN;
  const uint8_t* b = FBuf.data();
  for (int32_t i = 0; i + 2 < n; ++i) {
    // A mark counts at the start of a line only, that is at offset 0 or after a line feed.
    if (i != 0 && b[i - 1] != '\n') continue;
    if (n - i >= 33 && IEquals(b + i, "Content-Transfer-Encoding: Base64", 33)) return atB64;
    if (n - i >= 7 && (IEquals(b + i, "begin 6", 7) || IEquals(b + i, "begin 7", 7))) return atUUE;
    // Other modes ("begin 600", "begin 444", the split-set mark 999) and the Base64 begin
    // line of uuencode -m.
    if (n - i >= 13 && IEquals(b + i, "begin-base64 ", 13)) return atUUE;
    const auto digit = [&](int32_t k) { return b[k] >= '0' && b[k] <= '9'; };
    // Accepts three or four digits and then a blank, as in "begin 644 name" and "begin 0644 name".
    if (n - i >= 10 && IEquals(b + i, "begin ", 6) && digit(i + 6) && digit(i + 7) && digit(i + 8) &&
        (b[i + 9] == ' ' || (n - i >= 11 && digit(i + 9) && b[i + 10] == ' ')))
      return atUUE;
  }
  return atNA;
}

// ---- the whole detection -------------------------------------------------------------------

TArcType TDetector::Run() {
  FR.Flags = 0;
  FR.StartOffset = -1;
  FR.ZipInfo = TZipDirInfo();
  FSize = FS.Size();
  if (FSize < 0) FSize = 0;
  FR.ArchiveSize = FSize;
  // Has to come before the length limit below, because an end mark can be as short as 0, 1 or 2
  // bytes.
  if (const TArcType e = EndMarkOnly(); e != atNA) return e;
  if (FSize <= 19) return atNA;
  // Zero filled to its full size, so fixed offsets such as 130 can be read even if the file has
  // just 20 bytes.
  FBuf.assign(static_cast<std::size_t>(kBlock), 0);
  FN = ReadAt(0, FBuf.data(), kBlock);
  if (FN < 20) return atNA;

  TArcType t = atNA;
  const bool mz = FBuf[0] == 'M' && FBuf[1] == 'Z';
  const bool elf = std::memcmp(FBuf.data(), "\x7F" "ELF", 4) == 0;
  if (mz || elf) {
    t = DetectExecutable(elf);
  } else {
    // Leading zero bytes are skipped before the signature test; z is their count and thus the
    // offset of the first other byte.
    int32_t z = 0;
    while (z < FN && FBuf[static_cast<std::size_t>(z)] == 0) ++z;
    // An LHA archive behind a 128-byte prefix has its "-l" at 128 + 2 = 130.
    if (FN - z > 132 && FBuf[130] == '-' && FBuf[131] == 'l') {
      FR.StartOffset = 128;
      return atLha;
    }
    if (IEquals(&FBuf[7], "**ACE**", 7)) {
      t = atAce;
    } else if (z + 4 <= FN) {
      t = Classify(0, &FBuf[static_cast<std::size_t>(z)], z);
    }
    // Runs when the signature table knows nothing, which is the normal case for a hunk executable.
    if (t == atNA) t = FromAmigaSfxMark();
    if (t == atNA) {
      if (TarTest()) {
        t = atTar;
      } else if (FR.StartOffset < 0) {
        // Catches a zip with foreign data in front: no signature at the start, but a directory at
        // the end. A non-zero end disk number means a part of a set; otherwise a start above 0
        // makes it a plain zip.
        const int64_t s = ZipEndSearch();
        if (FR.Flags & dfEndRecord) {
          if (FR.ZipInfo.EndDiskNumber() != 0) {
            t = SpannedDiskCheck();
            if (t != atNA) {
              FR.StartOffset = std::max<int64_t>(s, 0);
              if (FR.Flags == 0 || FR.Flags == dfExecutable) FR.Flags = 1;
            }
          } else if (s > 0) {
            FR.StartOffset = s;
            t = atZip;
          }
        }
      }
      // Last try for an archive within the data. It comes before the bzip2 and text tests, so a
      // signature met in the scan wins over them.
      if (t == atNA) t = ScanEmbedded(0);
    } else if (t == atUnknown) {
      // kept as it is
    } else if (IsZipFamilyType(t)) {
      // The signature alone does not make a zip: without directory records it becomes
      // atUnsupported.
      const int64_t s = ZipEndSearch();
      if (!(FR.Flags & dfEndRecord)) {
        t = atUnsupported;
      } else {
        FR.StartOffset = s;
        // When the search gives 0 and does not mark the start as fixed, the skipped zeros count as
        // the prefix: with four zero bytes before "PK" the start becomes 4.
        if (s == 0 && !(FR.Flags & dfStartFixed)) {
          FR.StartOffset = z;
          FR.Flags |= dfStartFixed;
        }
      }
    } else if (t == atZipDS || t == atZipMV) {
      // Classify has set StartOffset if it searched with success; otherwise the search runs now,
      // because the next test needs its dfEndRecord.
      if (FR.StartOffset < 0) FR.StartOffset = ZipEndSearch();
      if (!(FR.Flags & dfEndRecord))
        t = atUnsupported;
      else if (FR.Flags == 0 || FR.Flags == dfExecutable || FR.Flags == dfEndRecord)
        FR.Flags = 1 | dfEndRecord;
    }
    if (t == atNA) {
      if (FN >= 10 && IsBzip2Signature(FBuf.data()))
        t = atBz2;
      else
        t = TextTest();
    }
  }
  if (t == atNA) t = atUnknown;  // a readable file with no known signature
  return t;
}

}  // namespace

// ---- public routines -------------------------------------------------------------------------

TArcType ClassifySignature(int Mode, const uint8_t* B, int64_t& StartOffset) {
  // Any Mode but 0 means that B was found behind a program stub: the self-extracting type is
  // returned, or atUnsupported for formats that have none. B must hold at least 4 bytes.
  // StartOffset is written for some ARC signatures alone and is otherwise left as the caller set
  // it.
  const bool exe = Mode != 0;
  auto is = [&](const char* s) { return std::memcmp(B, s, 4) == 0; };
  // The four-byte marks come before the two-byte ones further down, so the more exact match wins.
  if (B[0] == 'B' && B[1] == 'H' && B[2] == 5 && B[3] == 7) return exe ? atBhExe : atBh;
  if (is("ZOO ")) return exe ? atUnsupported : atZoo;
  if (is("Rar!")) return exe ? atRarExe : atRar;
  if (is("PKG5")) return atUnknown;
  if (is("MSCF")) return exe ? atCabExe : atCab;
  if (B[0] == 0xB7 && B[1] == 0xDF && B[2] == 0x54 && B[3] == 0x57) {
    if (!exe) return atArc;
    StartOffset = 7716;
    return atArcExe;
  }
  if (B[0] == 0x13 && B[1] == 0x5D && B[2] == 0x65 && B[3] == 0x8C) return exe ? atUnsupported : atMsGZ;
  // This looks at bytes 2 and 3, as LHA begins with a size and a checksum that can have any value.
  // It must precede the two-byte tests, which such a pair could meet by chance.
  if (B[2] == '-' && B[3] == 'l') return exe ? atLhaExe : atLha;
  const uint8_t b0 = B[0], b1 = B[1];
  if (b0 == 0x1A && (b1 == 0x02 || b1 == 0x1E)) return exe ? atUnsupported : atArc;
  if (b0 == 0x1A && (b1 == 0x08 || b1 == 0x09)) return exe ? atArcExe : atArc;
  if (b0 == 0x1A && (b1 == 0x0A || b1 == 0x0B)) return exe ? atPakExe : atPak;
  if ((b0 == 0x1F && (b1 == 0x1E || b1 == 0x8B || b1 == 0x9D || b1 == 0x9E || b1 == 0xA0)) ||
      (b0 == 0x25 && b1 == 0x21))
    return exe ? atUnsupported : atGZip;
  if (b0 == 'H' && b1 == 'A') return exe ? atUnsupported : atHA;
  if (b0 == 'P' && (b1 == 'K' || b1 == 'L')) {
    // "PKG4" and "PKCI" share the first two letters with zip but are not taken for one.
    if ((B[2] == 'G' && B[3] == '4') || (B[2] == 'C' && B[3] == 'I')) return atNA;
    return exe ? atZipExe : atZip;
  }
  if (b0 == 'Z' && b1 == 'O') return exe ? atUnsupported : atZoo;
  if (b0 == 0xB7 && (b1 == 0x92 || b1 == 0xDF)) {
    StartOffset = 7716;
    return atArcExe;
  }
  if (b0 == 0x60 && b1 == 0xEA) return exe ? atArjExe : atArj;
  return atNA;
}

TArcType DetectArcType(TStream* Stream, const std::string& FileName, TArcDetection& Result, TDiskManager* Disk) {
  // Without a stream just ArcType is set; the other fields keep what the caller had in them.
  if (!Stream) {
    Result.ArcType = atNA;
    return atNA;
  }
  // The position is put back after the detection, also when it ended in an exception, so the
  // caller can read on where it was.
  const int64_t saved = Stream->Position();
  TArcType t = atNA;
  try {
    TDetector d(*Stream, FileName, Result, Disk);
    t = d.Run();
  } catch (const std::exception&) {
    // A zip search that fails on damaged data: the file is not usable as such.
    t = atUnsupported;
  }
  // Signatures matched at the very start leave StartOffset at -1, which becomes 0 here; types that
  // are no archive keep -1.
  if (IsArchiveType(t) && Result.StartOffset < 0) Result.StartOffset = 0;
  // The contents of a jar are those of a zip, so the extension decides, in any case of letters. A
  // self-extracting zip stays atZipExe.
  if (t == atZip && LowerCaseStr(GetFileExt(FileName)) == ".jar") t = atJar;
  Stream->Seek(saved, soFromBeginning);
  Result.ArcType = t;
  // Stands unless the file can be opened by name and has a usable time.
  Result.ArcDate = DosDateFloor;
  if (!FileName.empty()) {
    // Only for its time: a pipe of that name must not hold the open up.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
      const uint32_t d = GetHandleDosTime(fd, 0);
      if (d != 0) Result.ArcDate = d;
      ::close(fd);
    }
  }
  return t;
}

bool DetectArchiveFile(const std::string& Name, TArcDetection& R) {
  R = TArcDetection();
  R.FileName.clear();
  R.ArcType = atNA;
  if (Name.empty() || !PathExists(Name)) return true;  // missing, or a folder: no report
  R.FileName = Name;
  TFileStream32 s(Name, fmOpenRead | fmShareDenyNone | fmNoWait);
  // The one case that returns false: the file exists but cannot be opened. An unknown format is
  // still true, with the type in R.
  if (s.Handle < 0) return false;
  DetectArcType(&s, Name, R);
  if (IsArchiveType(R.ArcType)) {
    std::string letter;
    int number = 0;
    try {
      ParseVolumeNumber(Name, R.ArcType, letter, number);
    } catch (const std::exception&) {
      // A name whose volume number cannot be parsed is no error; letter and number are then
      // reported as none.
      letter.clear();
      number = 0;
    }
    R.VolumeLetter = letter.empty() ? 0 : letter[0];
    R.FirstVolumeNumber = number;
  }
  return true;
}

// ---- sets and tables --------------------------------------------------------------------------

namespace {
constexpr TSet<TArcType> kNotArchive{atNA, atUnsupported, atFileOpenErr, atUnknown};
constexpr TSet<TArcType> kExtract{atAce, atAceExe, atArc, atArcExe, atArj, atArjExe, atB64, atBh, atBhExe, atBz2,
                                  atCab, atCabExe, atGZip, atJar, atLha, atLhaExe, atLzh, atLzhExe, atRar,
                                  atRarExe, atTar, atTarGz, atTarBz, atUUE, atZip, atZipExe, atZipDS, atZipMV,
                                  atZoo};
constexpr TSet<TArcType> kCompress{atBh, atBz2, atCab, atGZip, atJar, atLha, atLzh, atTar, atTarGz, atTarBz,
                                   atZip, atZipMV};
constexpr TSet<TArcType> kOutside{atAce, atAceExe, atCab, atCabExe, atRar, atRarExe};
// atZipDS and atZipMV are left out on purpose of this set: Run treats them in a branch of their
// own after the one for this family.
constexpr TSet<TArcType> kZipFamily{atJar, atJarExe, atZip, atZipExe};
constexpr TSet<TArcType> kSfx{atAceExe, atArcExe, atArjExe, atBhExe, atLhaExe, atLzhExe, atPakExe, atRarExe,
                              atZipExe};
constexpr unsigned kLastType = 39;

// Values above kLastType give false without asking the set.
bool In(TSet<TArcType> s, TArcType v) { return static_cast<unsigned>(v) <= kLastType && s.Contains(v); }

// Upper case, because lookups convert their argument to it. The order fixes the numbers that
// IndexOfArchiveExt returns, so a new extension in the middle shifts those behind it.
const char* const kArchiveExts[ArchiveExtCount] = {
    ".ACE", ".ARC", ".ARJ", ".BH",  ".BZ",  ".BZ2", ".CAB", ".ENC", ".GZ",  ".HA",
    ".JAR", ".LHA", ".LZH", ".MIM", ".PAK", ".PK3", ".PK_", ".RAR", ".TAR", ".TBZ",
    ".TGZ", ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZIPX", ".ZOO", ".VOV"};
}  // namespace

bool IsArchiveType(TArcType V) { return static_cast<unsigned>(V) <= atZoo && !kNotArchive.Contains(V); }
bool CanExtractArcType(TArcType V) { return In(kExtract, V); }
bool CanCompressArcType(TArcType V) { return In(kCompress, V); }
bool CanHaveComment(TArcType V) { return V == atZip; }
bool IsOutsideLibraryType(TArcType V) { return In(kOutside, V); }
bool IsZipFamilyType(TArcType V) { return In(kZipFamily, V); }
bool IsSfxType(TArcType V) { return In(kSfx, V); }

// Counts from 1, with the dot as part of Ext: ".ace" gives 1, ".ZIP" gives 27, and an unknown one
// -1. ArchiveExt is the way back and returns a null pointer outside that range.
int IndexOfArchiveExt(const std::string& Ext) {
  const std::string u = UpperCaseStr(Ext);
  for (int i = 0; i < ArchiveExtCount; ++i)
    if (u == kArchiveExts[i]) return i + 1;
  return -1;
}

const char* ArchiveExt(int Index) { return Index >= 1 && Index <= ArchiveExtCount ? kArchiveExts[Index - 1] : nullptr; }

bool IsBzip2Name(const std::string& Name) {
  const std::string u = UpperCaseStr(Name);
  for (const char* ext : {".BZ2", ".BZ", ".TBZ2", ".TBZ"}) {
    const size_t n = std::strlen(ext);
    // The length test keeps the subtraction from wrapping for names shorter than the extension.
    if (u.size() >= n && u.compare(u.size() - n, n, ext) == 0) return true;
  }
  return false;
}

std::string GetMethodName(TArcType T, int Method, int Flags, bool IsDir, int AesMethod, const std::string& FileName) {
  // Looks Method up in a list whose first name belongs to number base. For PAK with base 2, method
  // 10 is index 8, "Crushed"; method 1 is index -1 and gives "Unsupported".
  auto pick = [&](std::initializer_list<const char*> names, int base) -> std::string {
    const int i = Method - base;
    if (i >= 0 && i < static_cast<int>(names.size())) return *(names.begin() + i);
    return "Unsupported";
  };
  switch (T) {
    case atAce: case atAceExe:
      return pick({"Fastest", "Fast", "Normal", "Good", "Best", "Lzw"}, 0);
    case atArc: case atArcExe:
      if (Method == 30) return "<Dir>";
      return pick({"Stored", "Stored", "Packed", "Squeezed", "Crunched", "Crunched", "Squashed", "Pack10",
                   "Pack11", "Pack12", "Stored"}, 1);
    case atArj: case atArjExe:
      if (IsDir) return "<Dir>";
      return pick({"Stored", "Most", "2nd Most", "2nd Fast"}, 0);
    case atBh: case atBhExe:
      if (Method == 8 || Method == 12) return GetDeflateMethodName(T, Flags);
      return pick({"Stored", "Fused1", "Deflate", "Fused3"}, 0);
    case atBz2:
      return pick({"Stored", "BZ'd"}, 0);
    case atCab: case atCabExe: {
      // The low four bits hold the compression type, the higher ones its parameters: 0x1503 gives
      // 3, "Lzx".
      const int m = Method & 0x0F;
      if (m <= 3) return std::initializer_list<const char*>{"Stored", "MsZIP", "Quantum", "Lzx"}.begin()[m];
      return "Lzx" + std::to_string(m);
    }
    case atGZip:
      if (Method == 0) return "Stored";
      if (Method == 8) return "Deflate";
      if (Method == 144) return "LzwMAGIC";
      // Here Flags carries the file's first two bytes in little-endian order: 0x1E1F is 1F 1E and
      // 0xA01F is 1F A0, both among the marks that ClassifySignature takes as atGZip.
      if (Flags == 0x1E1F) return "PackMAGIC";
      if (Flags == 0xA01F) return "LzhMAGIC";
      return "Unsupported";
    case atHA:
      if (Method == 14) return "<Dir>";
      if (Method == 15) return "Special";
      return pick({"Cpy", "Asc", "HSC"}, 0);
    case atJar: case atJarExe: case atZip: case atZipExe: case atZipDS: case atZipMV:
      switch (Method) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        case 2: return "Reduce-1";
        case 3: return "Reduce-2";
        case 4: return "Reduce-3";
        case 5: return "Reduce-4";
        case 6: return "Imploded";
        case 7: return "Tokened";
        case 8: case 9: return GetDeflateMethodName(T, Flags);
        case 10: return "DCL-implode";
        case 12: return "BZip2";
        case 14: return "Lzma";
        case 97: return "Wavpack";
        case 98: return "PPMd";
        case 99:
          // Method 99 stands for AES encryption, and the real method comes in AesMethod: with 8
          // the name is that of deflate. Refusing 99 there keeps the call from repeating itself.
          if (AesMethod >= 0 && AesMethod != 99) return GetMethodName(T, AesMethod, Flags, IsDir);
          return "Unsupported";
        default: return IsDir ? "<Dir>" : "Unsupported";
      }
    case atLha: case atLhaExe: case atLzh: case atLzhExe:
      // For LHA, Method is the character from the method text, not a number: "-lh5-" gives '5' and
      // "Frozen-5".
      if (Method == '0') return "Stored";
      if (Method >= '1' && Method <= '7') return "Frozen-" + std::string(1, static_cast<char>(Method));
      if (Method == 'd') return "<Dir>";
      return "Unsupported";
    case atPak: case atPakExe:
      return pick({"Stored", "RLE", "Squeezed", "FixedLen", "FixedLen", "FixedLen", "Varible", "Varible",
                   "Crushed", "Distill"}, 2);
    case atRar: case atRarExe:
      if (IsDir) return "<Dir>";
      if (Method >= '0' && Method <= '5')
        return std::initializer_list<const char*>{"Stored", "Fastest", "Fast", "Normal", "Good", "Best"}.begin()[Method - '0'];
      return "Unsupported";
    case atTar:
      if (Method == 0) return "Tarred";
      // With a method other than 0, a name that has no file part counts as a folder.
      return GetFileName(FileName).empty() ? "<Dir>" : "Unsupported";
    case atZoo:
      return pick({"Stored", "Fastest", "Greatest"}, 0);
    default:
      return "Unsupported";
  }
}
