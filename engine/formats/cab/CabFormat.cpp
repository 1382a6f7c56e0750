/*
 * Reads cabinet directories through a caller's read function and computes the checksums of data
 * blocks. ReadCabHeader finds the signature, the optional reserve sizes and the set names, and so
 * learns where the folder records begin; ReadCabDirectory builds on it and goes on through folders
 * and file entries. Both read through a TWindowReader, where Peek shows bytes and Skip moves past
 * them. Results are given as codes, and after a failure the directory may hold the part read so
 * far.
 */
#include "engine/formats/cab/CabFormat.h"

#include <algorithm>
#include <cstring>

#include "engine/base/Gbls.h"
#include "engine/base/Register.h"


namespace qp::cab {

// For the bytes 01 to 07 and Seed 0, the word 0x04030201 is XORed with the tail 0x050607, which
// gives 0x04060406.
uint32_t Checksum(const uint8_t* Data, std::size_t Count, uint32_t Seed) {
  uint32_t sum = Seed;
  std::size_t i = 0;
  for (; i + 4 <= Count; i += 4) sum ^= GetU32(Data + i);
  uint32_t tail = 0;
  switch (Count - i) {
    case 3:
      tail = (static_cast<uint32_t>(Data[i]) << 16) | (static_cast<uint32_t>(Data[i + 1]) << 8) | Data[i + 2];
      break;
    case 2:
      tail = (static_cast<uint32_t>(Data[i]) << 8) | Data[i + 1];
      break;
    case 1:
      tail = Data[i];
      break;
    default:
      break;
  }
  return sum ^ tail;
}

uint32_t DataBlockChecksum(const uint8_t* Packed, uint16_t PackedSize, uint16_t UnpackedSize) {
  uint8_t sizes[4];
  PutU16(sizes, PackedSize);
  PutU16(sizes + 2, UnpackedSize);
  // The sum of the packed bytes is the seed for the sizes, which count as one more word: 100
  // packed and 32768 unpacked bytes XOR in 0x80000064.
  return Checksum(sizes, 4, Checksum(Packed, PackedSize, 0));
}

std::string HostName(const std::string& Stored, uint16_t Attributes) {
  return BackslashToSlash(TRegisterArcDir::OemToAnsiName(atCab, nullptr, (Attributes & kAttrUtfName) != 0, Stored));
}

bool TakeName(const uint8_t* Buffer, std::size_t Count, std::string& Name, std::size_t& Used) {
  // A name of 255 bytes with its NUL just fits and sets Used to 256. An empty name is accepted
  // with Used at 1; on failure Name and Used keep their old values.
  const std::size_t limit = std::min(Count, kMaxName + 1);
  const void* nul = std::memchr(Buffer, 0, limit);
  if (!nul) return false;
  const std::size_t n = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - Buffer);
  Name.assign(reinterpret_cast<const char*>(Buffer), n);
  Used = n + 1;
  return true;
}

namespace {

// Sequential reads through a window of the file, so that entries of a few bytes each do not
// cost one read call apiece.
class TWindowReader {
 public:
  TWindowReader(const CabReadAt& ReadAt, int64_t Position) : FReadAt(ReadAt), FPos(Position) {}

  // At least Need bytes at the current position (fewer only at the end of the file); the
  // result points at them and Have receives how many there are.
  const uint8_t* Peek(std::size_t Need, std::size_t& Have) {
    // Loads a new window at the current position when the wanted bytes are not all in the old one.
    // That may move the buffer, so a pointer from an earlier Peek must not be used afterwards.
    if (FPos < FBufPos || FPos + static_cast<int64_t>(Need) > FBufPos + static_cast<int64_t>(FBuf.size())) {
      FBuf.resize(std::max<std::size_t>(Need, 65536));
      const int32_t got = FReadAt(FPos, FBuf.data(), static_cast<int32_t>(FBuf.size()));
      // A failed read leaves an empty window, so callers see Have at 0 as they would at the end of
      // the file.
      FBuf.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      FBufPos = FPos;
    }
    const std::size_t off = static_cast<std::size_t>(FPos - FBufPos);
    Have = FBuf.size() - off;
    return FBuf.data() + off;
  }
  void Skip(std::size_t Count) { FPos += static_cast<int64_t>(Count); }
  int64_t Position() const { return FPos; }
  void SetPosition(int64_t Value) { FPos = Value; }

 private:
  // Kept by reference: the read function must live as long as the reader.
  const CabReadAt& FReadAt;
  int64_t FPos;
  int64_t FBufPos = -1;
  std::vector<uint8_t> FBuf;
};

CabReadResult ReadSetName(TWindowReader& R, std::string& Name) {
  std::size_t have = 0;
  const uint8_t* p = R.Peek(kMaxName + 1, have);
  std::size_t used = 0;
  // With 255 bytes or fewer the file ended before the NUL could come; with more, the name itself
  // is too long.
  if (!TakeName(p, have, Name, used)) return have <= kMaxName ? CabReadResult::Truncated : CabReadResult::Damaged;
  R.Skip(used);
  return CabReadResult::Ok;
}

}  // namespace

CabReadResult ReadCabHeader(const CabReadAt& ReadAt, int64_t Start, CabDirectory& Dir) {
  // Clears the names and records of a cabinet read into Dir before.
  Dir = CabDirectory{};
  TWindowReader r(ReadAt, Start);
  std::size_t have = 0;
  // Four bytes more than the fixed header, so that the reserve sizes can be taken from the same
  // pointer without another Peek.
  const uint8_t* p = r.Peek(kHeaderSize + 4, have);
  if (have < 4) return CabReadResult::NotCabinet;
  if (GetU32(p) != kSignature) return CabReadResult::NotCabinet;
  if (have < kHeaderSize) return CabReadResult::Truncated;
  Dir.Header.Load(p);
  Dir.Header.HeaderReserve = 0;
  Dir.Header.FolderReserve = Dir.Header.DataReserve = 0;
  r.Skip(kHeaderSize);
  if (Dir.Header.Flags & kReservePresent) {
    if (have < kHeaderSize + 4) return CabReadResult::Truncated;
    Dir.Header.HeaderReserve = GetU16(p + kHeaderSize);
    Dir.Header.FolderReserve = p[kHeaderSize + 2];
    Dir.Header.DataReserve = p[kHeaderSize + 3];
    // With a header reserve of 20 bytes, the set names or folders begin at 36 + 4 + 20 = 60.
    r.Skip(4 + Dir.Header.HeaderReserve);
  }
  CabReadResult res = CabReadResult::Ok;
  if (Dir.Header.Flags & kPrevCabinet) {
    if ((res = ReadSetName(r, Dir.PrevCabinet)) != CabReadResult::Ok) return res;
    if ((res = ReadSetName(r, Dir.PrevDisk)) != CabReadResult::Ok) return res;
  }
  if (Dir.Header.Flags & kNextCabinet) {
    if ((res = ReadSetName(r, Dir.NextCabinet)) != CabReadResult::Ok) return res;
    if ((res = ReadSetName(r, Dir.NextDisk)) != CabReadResult::Ok) return res;
  }
  Dir.FirstFolderPos = r.Position() - Start;
  return CabReadResult::Ok;
}

CabReadResult ReadCabDirectory(const CabReadAt& ReadAt, int64_t Start, int64_t Size, CabDirectory& Dir) {
  CabReadResult res = ReadCabHeader(ReadAt, Start, Dir);
  if (res != CabReadResult::Ok) return res;
  const CabHeader& h = Dir.Header;
  // Where the bytes of this cabinet end: the file's end, or the header's size when smaller.
  int64_t end = h.CabinetSize;
  if (Size >= 0 && Size < end) end = Size;
  const std::size_t folderStep = kFolderSize + h.FolderReserve;
  // Checked before memory is reserved: two folders of 8 bytes from position 36 need the cabinet to
  // reach at least 52.
  if (Dir.FirstFolderPos + static_cast<int64_t>(folderStep) * h.FolderCount > end) return CabReadResult::Truncated;
  TWindowReader r(ReadAt, Start + Dir.FirstFolderPos);
  Dir.Folders.reserve(h.FolderCount);
  for (unsigned i = 0; i < h.FolderCount; ++i) {
    std::size_t have = 0;
    const uint8_t* p = r.Peek(folderStep, have);
    if (have < folderStep) return CabReadResult::Truncated;
    CabFolder f;
    f.Load(p);
    Dir.Folders.push_back(f);
    // The step includes the folder reserve, which Load does not read.
    r.Skip(folderStep);
  }
  if (h.FilesOffset < Dir.FirstFolderPos + static_cast<int64_t>(folderStep) * h.FolderCount)
    return CabReadResult::Damaged;
  // An entry takes at least 17 bytes, the fixed part and the NUL of an empty name, so 100 files
  // need 1700 bytes.
  if (static_cast<int64_t>(h.FilesOffset) + static_cast<int64_t>(kFileSize + 1) * h.FileCount > end)
    return CabReadResult::Truncated;
  r.SetPosition(Start + h.FilesOffset);
  Dir.Files.reserve(h.FileCount);
  for (unsigned i = 0; i < h.FileCount; ++i) {
    std::size_t have = 0;
    const uint8_t* p = r.Peek(kFileSize + kMaxName + 1, have);
    if (have < kFileSize + 1) return CabReadResult::Truncated;
    CabFile f;
    f.Load(p);
    std::size_t used = 0;
    if (!TakeName(p + kFileSize, have - kFileSize, f.Name, used))
      return have - kFileSize <= kMaxName ? CabReadResult::Truncated : CabReadResult::Damaged;
    // The check before the loop assumed empty names; here the real length is known.
    if (r.Position() + static_cast<int64_t>(kFileSize + used) - Start > end) return CabReadResult::Truncated;
    const bool continued = f.FolderIndex >= kContinuedFromPrev;
    // With two folders, index 1 passes and 2 is damaged, while 0xFFFD to 0xFFFF are continuation
    // marks and not indexes.
    if (!continued && f.FolderIndex >= h.FolderCount) return CabReadResult::Damaged;
    Dir.Files.push_back(std::move(f));
    r.Skip(kFileSize + used);
  }
  return CabReadResult::Ok;
}

}  // namespace qp::cab
