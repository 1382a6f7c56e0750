#include "filetools/ZipFix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/base/Err_Msgs.h"
#include "engine/records/ZipRecords.h"
#include "filetools/ReplacingFile.h"
#include "filetools/ToolErrors.h"
#include "platform/codepage.h"
#include "platform/fileops.h"

namespace qp::tools {

namespace {

constexpr size_t npos = static_cast<size_t>(-1);
constexpr size_t kLocalHeaderSize = LocalFileHeader::Size;
constexpr size_t kDescriptorSize = DataDescriptor::Size;
constexpr size_t kDescriptor64Size = DataDescriptor64::Size;
constexpr size_t kMaxNameLength = 80;
constexpr uint32_t kAllOnes32 = 0xFFFFFFFFu;

void BuildSkipTable(std::array<uint32_t, 256>& Table, uint32_t Signature) {
  Table.fill(4);
  for (int i = 0; i < 4; ++i) Table[(Signature >> (8 * i)) & 0xFF] = static_cast<uint32_t>(3 - i);
}

constexpr uint16_t kUtf8NameFlag = 0x0800;

bool IsAscii(const std::string& S) {
  for (const char c : S)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The block of a local extra field with the given id: its data, or nullptr when missing
// (DataLength set when found).
const uint8_t* FindExtraBlock(const uint8_t* Extra, size_t Length, uint16_t Id, size_t& DataLength) {
  size_t p = 0;
  while (p + 4 <= Length) {
    const uint16_t id = GetU16(Extra + p);
    const size_t len = GetU16(Extra + p + 2);
    if (p + 4 + len > Length) return nullptr;
    if (id == Id) {
      DataLength = len;
      return Extra + p + 4;
    }
    p += 4 + len;
  }
  return nullptr;
}

// How much larger than its file an intact entry's data may be. Stored data is never larger
// (so a stored entry with a traditional encryption header is refused, as before); a coder
// may add its framing: deflate's stored blocks cost 5 bytes each, an empty file 2 bytes, an
// AES envelope 28 bytes; 5 bytes per 4 KiB and 64 bytes cover them all.
uint64_t Growth(const TFileInfo& Info) {
  if (Info.Header.Method == 0) return 0;
  return 64 + 5 * (Info.UncompressedSize / 4096 + 1);
}

void Put(std::ostream& Out, const void* Data, size_t Length) {
  Out.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Length));
  if (!Out.good()) throw EToolError("Cannot write the repaired archive");
}

}  // namespace

namespace {

// The input as it was when opened. Up to kCopyLimit it is read into a buffer, so nobody
// shortening the file meanwhile can hurt the run; beyond that it is mapped read-only, so
// archives larger than memory can be salvaged at all (a buffer is the fallback there too).
constexpr size_t kCopyLimit = size_t{1} << 30;

class TInputImage {
 public:
  explicit TInputImage(const std::string& Name) {
    const int fd = platform::OpenFileForReading(Name);  // a fifo must not block
    if (fd < 0 && (errno == EINVAL || errno == EISDIR)) throw EToolError("Not a file: " + Name);
    if (fd < 0) RaiseSystemError("Cannot open", Name, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      RaiseSystemError("Cannot read", Name, e);
    }
    const size_t size = static_cast<size_t>(st.st_size);
    if (size > kCopyLimit) {
      void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        ::madvise(map, size, MADV_SEQUENTIAL);
        FMap = static_cast<const uint8_t*>(map);
        FSize = size;
        ::close(fd);
        return;
      }
    }
    // A buffer that is not cleared first (the read fills it).
    FCopy.reset(new uint8_t[size ? size : 1]);
    while (FSize < size) {
      const ssize_t r = ::read(fd, FCopy.get() + FSize, size - FSize);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        const int e = errno;
        ::close(fd);
        RaiseSystemError("Cannot read", Name, e);
      }
      if (r == 0) break;  // the file shrank meanwhile
      FSize += static_cast<size_t>(r);
    }
    ::close(fd);
  }
  ~TInputImage() {
    if (FMap) ::munmap(const_cast<uint8_t*>(FMap), FSize);
  }
  TInputImage(const TInputImage&) = delete;
  TInputImage& operator=(const TInputImage&) = delete;

  const uint8_t* Data() const { return FMap ? FMap : FCopy.get(); }
  size_t Size() const { return FSize; }

 private:
  const uint8_t* FMap = nullptr;
  std::unique_ptr<uint8_t[]> FCopy;
  size_t FSize = 0;
};

}  // namespace

void TZipFix::FixFile(const std::string& InFile, const std::string& OutFile) {
  if (SameFile(InFile, OutFile))
    throw EToolError("The repaired archive would replace its source: " + OutFile);
  const TInputImage input(InFile);
  TReplacingFile out(OutFile);
  // Nothing salvaged is no repaired archive: an earlier result of that name stays.
  if (Run(input.Data(), input.Size(), out.Stream()) == 0)
    throw EToolError(InFile + ": " + LoadEngineMessage(ERR_HEADER_NOT_FOUND));
  out.Commit();
}

void TZipFix::FixStream(const std::vector<uint8_t>* Input, std::ostream* Output) {
  if (Input == nullptr || Output == nullptr)
    throw EToolError("No input or no output stream has been defined");
  Run(Input->data(), Input->size(), *Output);
}

size_t TZipFix::Run(const uint8_t* Input, size_t Size, std::ostream& Output) {
  FInput = Input;
  FInputSize = Size;
  FOutput = &Output;
  FFound.clear();
  FDescFrom = npos;
  FDescAt = npos;
  struct TRunEnd {
    TZipFix* Fix;
    ~TRunEnd() {
      Fix->FFound.clear();
      Fix->FFound.shrink_to_fit();
      Fix->FInput = nullptr;
      Fix->FInputSize = 0;
      Fix->FOutput = nullptr;
    }
  } runEnd{this};
  Rebuild();
  return FFound.size();
}

size_t TZipFix::FindSignature(size_t Pos, const std::array<uint32_t, 256>& Table,
                              uint32_t Signature, size_t Room) const {
  // Pos is the last byte of a four-byte window; it is never below 3.
  while (Pos < FInputSize) {
    const uint32_t skip = Table[FInput[Pos]];
    if (skip != 0) {
      Pos += skip;
      continue;
    }
    const size_t start = Pos - 3;
    if (GetU32(FInput + start) == Signature && Room <= FInputSize - start) return start;
    Pos = start + 7;
  }
  return npos;
}

size_t TZipFix::FindDescriptor(size_t From) {
  const bool known = FDescFrom != npos && FDescFrom <= From && (FDescAt == npos || From <= FDescAt);
  if (!known) {
    FDescFrom = From;
    FDescAt = FindSignature(From + 3, FDescriptorSkip, SigSpanMarker, kDescriptorSize);
  }
  return FDescAt;
}

bool TZipFix::ReadEntry(size_t Start, TFileInfo& Info, size_t& End) {
  LocalFileHeader& local = Info.Header;
  local.Load(FInput + Start);
  Info.Crc = local.Crc;
  Info.CompressedSize = local.CompressedSize;
  Info.UncompressedSize = local.UncompressedSize;
  Info.LocalOffset = Start;

  const size_t room = FInputSize - Start;  // the search left at least a header's room
  if (local.NameLength == 0 || local.NameLength > kMaxNameLength) return false;
  if (kLocalHeaderSize + local.NameLength > room) return false;
  const uint8_t* name = FInput + Start + kLocalHeaderSize;
  for (size_t i = 0; i < local.NameLength; ++i)
    if (name[i] < 0x20) return false;
  Info.Name.assign(reinterpret_cast<const char*>(name), local.NameLength);
  {
    // Reported as a reader names the entry from this header alone: the UTF-8 flag and a
    // Unicode path block count, other names are CP437.
    const size_t extraRoom = std::min<size_t>(local.ExtraLength, room - kLocalHeaderSize - local.NameLength);
    TZipExtraState extra;
    ParseExtraField(name + local.NameLength, extraRoom, 0, {}, Info.Name, extra);
    Info.ShownName = ZipEntryName(atZip, nullptr, local.Flags, Info.Name, extra);
  }

  const size_t headerLength = kLocalHeaderSize + local.NameLength + local.ExtraLength;
  if (headerLength > room) return false;
  const size_t dataStart = Start + headerLength;

  size_t blockLength = 0;
  const uint8_t* zip64 = FindExtraBlock(name + local.NameLength, local.ExtraLength, Zip64ExtraId, blockLength);
  size_t aesLength = 0;
  if (const uint8_t* aes = FindExtraBlock(name + local.NameLength, local.ExtraLength, AesExtraId, aesLength))
    Info.AesBlock.assign(reinterpret_cast<const char*>(aes) - 4, aesLength + 4);
  size_t pathLength = 0;
  if (const uint8_t* path = FindExtraBlock(name + local.NameLength, local.ExtraLength, UnicodePathExtraId, pathLength))
    Info.UnicodePathBlock.assign(reinterpret_cast<const char*>(path) - 4, pathLength + 4);
  Info.Zip64 = zip64 != nullptr;
  if (Info.Zip64) {
    // A local Zip64 block holds both sizes; a shorter one holds those that the header marks.
    const bool wideSize = Info.UncompressedSize == kAllOnes32;
    const bool widePacked = Info.CompressedSize == kAllOnes32;
    if (blockLength >= 16) {
      Info.UncompressedSize = GetU64(zip64);
      Info.CompressedSize = GetU64(zip64 + 8);
    } else if (blockLength >= 8 && wideSize != widePacked) {
      (wideSize ? Info.UncompressedSize : Info.CompressedSize) = GetU64(zip64);
    } else if (wideSize || widePacked) {
      return false;
    }
  } else if (Info.UncompressedSize == kAllOnes32 || Info.CompressedSize == kAllOnes32) {
    return false;  // marked as Zip64 without its block: the sizes are unknown
  }

  if (local.Flags & 0x0008) {
    const size_t d = FindDescriptor(dataStart);
    if (d == npos) return false;
    const size_t length = Info.Zip64 ? kDescriptor64Size : kDescriptorSize;
    if (length > FInputSize - d) return false;
    Info.Crc = GetU32(FInput + d + 4);
    Info.CompressedSize = Info.Zip64 ? GetU64(FInput + d + 8) : GetU32(FInput + d + 8);
    Info.UncompressedSize = Info.Zip64 ? GetU64(FInput + d + 16) : GetU32(FInput + d + 12);
    if (d - dataStart != Info.CompressedSize) return false;
    Info.DescriptorLength = static_cast<uint32_t>(length);
    End = d + length;
  } else {
    if (Info.CompressedSize > FInputSize - dataStart) return false;
    End = dataStart + static_cast<size_t>(Info.CompressedSize);
  }
  return Info.CompressedSize <= Info.UncompressedSize ||
         Info.CompressedSize - Info.UncompressedSize <= Growth(Info);
}

void TZipFix::ScanLocalHeaders() {
  if (FHeaderSkip[0] == 0) {
    BuildSkipTable(FHeaderSkip, SigLocal);
    BuildSkipTable(FDescriptorSkip, SigSpanMarker);
  }
  size_t pos = 3;
  for (;;) {
    const size_t start = FindSignature(pos, FHeaderSkip, SigLocal, kLocalHeaderSize);
    if (start == npos) return;
    TFileInfo info;
    size_t end = 0;
    const bool ok = ReadEntry(start, info, end);
    if (ok) {
      FFound.push_back(std::move(info));
      if (OnFileFound) OnFileFound(this, FFound.back().ShownName, true);
      // The next search starts behind the entry: bytes of a kept entry are never examined.
      pos = end + 3;
    } else {
      if (OnFileFound) OnFileFound(this, info.ShownName, false);
      pos = start + 4;
    }
  }
}

void TZipFix::Rebuild() {
  ScanLocalHeaders();
  if (FFound.empty()) return;
  std::ostream& out = *FOutput;
  // The flags both headers get. Made by 0 (DOS), readers take a flagless name for CP437; read
  // from a local header alone, a UTF-8 name is taken as UTF-8: such a name is flagged, in the
  // local header too, or readers that compare the two take them for different names.
  const auto flags = [](const TFileInfo& f) {
    return static_cast<uint16_t>(
        f.Header.Flags | (!IsAscii(f.Name) && platform::IsValidUtf8(f.Name) ? kUtf8NameFlag : 0));
  };
  uint64_t written = 0;
  for (TFileInfo& f : FFound) {
    const size_t length = kLocalHeaderSize + f.Header.NameLength + f.Header.ExtraLength +
                          static_cast<size_t>(f.CompressedSize) + f.DescriptorLength;
    if (flags(f) != f.Header.Flags) {
      uint8_t head[kLocalHeaderSize];
      std::copy(FInput + f.LocalOffset, FInput + f.LocalOffset + kLocalHeaderSize, head);
      PutU16(head + 6, flags(f));
      Put(out, head, kLocalHeaderSize);
      Put(out, FInput + f.LocalOffset + kLocalHeaderSize, length - kLocalHeaderSize);
    } else {
      Put(out, FInput + f.LocalOffset, length);
    }
    f.LocalOffset = written;
    written += length;
  }

  const uint64_t directoryStart = written;
  std::vector<uint8_t> record;
  for (const TFileInfo& f : FFound) {
    // Sizes and offsets that do not fit 32 bits go into a Zip64 block, as the format has it.
    std::vector<uint64_t> wide;
    const bool wideSizes =
        f.Zip64 || f.UncompressedSize >= kAllOnes32 || f.CompressedSize >= kAllOnes32;
    if (wideSizes) {
      wide.push_back(f.UncompressedSize);
      wide.push_back(f.CompressedSize);
    }
    const bool wideOffset = f.LocalOffset >= kAllOnes32;
    if (wideOffset) wide.push_back(f.LocalOffset);
    std::vector<uint8_t> extra = wide.empty() ? std::vector<uint8_t>() : MakeZip64Extra(wide);
    extra.insert(extra.end(), f.AesBlock.begin(), f.AesBlock.end());
    extra.insert(extra.end(), f.UnicodePathBlock.begin(), f.UnicodePathBlock.end());

    CentralFileHeader central;
    central.VersionNeeded = f.Header.VersionNeeded;
    central.Flags = flags(f);
    central.Method = f.Header.Method;
    central.DosDateTime = f.Header.Time | static_cast<uint32_t>(f.Header.Date) << 16;
    central.Crc = f.Crc;
    central.CompressedSize = wideSizes ? kAllOnes32 : static_cast<uint32_t>(f.CompressedSize);
    central.UncompressedSize = wideSizes ? kAllOnes32 : static_cast<uint32_t>(f.UncompressedSize);
    central.NameLength = f.Header.NameLength;
    central.ExtraLength = static_cast<uint16_t>(extra.size());
    central.LocalHeaderOffset = wideOffset ? kAllOnes32 : static_cast<uint32_t>(f.LocalOffset);
    record.assign(CentralFileHeader::Size, 0);
    central.Store(record.data());
    record.insert(record.end(), f.Name.begin(), f.Name.end());
    record.insert(record.end(), extra.begin(), extra.end());
    Put(out, record.data(), record.size());
    written += record.size();
  }

  const uint64_t directorySize = written - directoryStart;
  const uint64_t count = FFound.size();
  // More entries than the end record counts, or a directory beyond 32 bits: the Zip64 end
  // record and its locator come first, and the end record's fields say to look there.
  const bool zip64End =
      count >= 0xFFFF || directoryStart >= kAllOnes32 || directorySize >= kAllOnes32;
  if (zip64End) {
    Zip64EndOfCentralDir end64;
    end64.RecordSize = Zip64EndOfCentralDir::Size - 12;
    end64.VersionMadeBy = end64.VersionNeeded = 45;
    end64.EntriesThisDisk = end64.EntriesTotal = count;
    end64.CentralDirSize = directorySize;
    end64.CentralDirOffset = directoryStart;
    Zip64EndLocator locator;
    locator.Zip64EndOffset = written;
    locator.TotalDisks = 1;
    uint8_t bytes[Zip64EndOfCentralDir::Size + Zip64EndLocator::Size];
    end64.Store(bytes);
    locator.Store(bytes + Zip64EndOfCentralDir::Size);
    Put(out, bytes, sizeof bytes);
  }
  EndOfCentralDir end;
  end.EntriesThisDisk = end.EntriesTotal = count >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count);
  end.CentralDirSize =
      directorySize >= kAllOnes32 ? kAllOnes32 : static_cast<uint32_t>(directorySize);
  end.CentralDirOffset =
      directoryStart >= kAllOnes32 ? kAllOnes32 : static_cast<uint32_t>(directoryStart);
  uint8_t endBytes[EndOfCentralDir::Size];
  end.Store(endBytes);
  Put(out, endBytes, sizeof endBytes);
  out.flush();
  if (!out.good()) throw EToolError("Cannot write the repaired archive");
}

}  // namespace qp::tools
