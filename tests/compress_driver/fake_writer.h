// A small archive format of the tests' own, written through the compression driver, so the
// driver's runs can be checked without any real format writer.
//
// Entry:      "QPL1" method:u16 namelen:u16 crc:u32 packed:u32 size:u32 date:u32 | name | data
// Directory:  per entry "QPC1" copy:28 offset:u32 namelen:u16 name  (copy = local header + attr:u32)
// End:        "QPE1" count:u32 diroffset:u32
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/write/CompBase.h"
#include "engine/io/Streams.h"

namespace fake {

// Bytes are little-endian: 02 01 00 00 reads as 0x102. The top byte is widened to unsigned before
// its shift, because a value of 0x80 or more shifted by 24 would not fit a signed int.
inline uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Magic 4, method 2, name length 2, then four 32-bit fields: 4 + 2 + 2 + 16 = 24. The name follows
// and is not counted.
constexpr int kLocal = 24;
// The 24 header bytes plus a 32-bit attribute word at offset 24.
constexpr int kCopy = 28;

// Supplies the format-specific steps for the compression base class. One header is built in
// FLocal, completed once sizes and CRC are known, and then copied into the entry's Directory,
// which FinishArchive writes out at the end.
class TFakeWriter : public TCompBase {
 public:
  TFakeWriter() : TCompBase(".qpf") {
    SetAllowedMethods({cmStore, cmDeflate, cmBz2, cmPPMDi});
    SetCompressMethod(cmDeflate);
  }

  // Seams.
  bool FailFinish = false;        // the directory write fails (raises as a writer must)
  // Makes FinishArchive report failure by its return value, where FailFinish makes it raise.
  bool FinishReturnsFalse = false;

  using TCompressClass::ExplorerBase;
  std::string& Explorer() { return ExplorerBase; }

 protected:
  int LocalHeaderSize() override { return kLocal; }
  int CentralHeaderSize() override { return kCopy; }
  uint8_t* LocalHeaderBuffer() override { return FLocal; }

  void CompressFile(TStream32* Stream, int Index, bool& Done, TCompressHeaderList& HeaderList) override {
    // The header is prepared before the base runs, so the file date is in place by the time
    // FinishLocalHeader fills in the rest.
    BuildLocalHeader(*HeaderList.GetItem(Index));
    TCompBase::CompressFile(Stream, Index, Done, HeaderList);
  }

  // Clearing the buffer first keeps values of the previous entry out. Method 8 and the all-ones
  // CRC are provisional, and name length and packed size stay 0; FinishLocalHeader replaces all
  // four. The date set here stays for anything but a folder.
  void BuildLocalHeader(TCompressFileInfo& Record) override {
    std::memset(FLocal, 0, sizeof FLocal);
    std::memcpy(FLocal, "QPL1", 4);
    Put16(FLocal + 4, 8);
    Put32(FLocal + 8, 0xFFFFFFFFu);
    Put32(FLocal + 16, static_cast<uint32_t>(Record.FileSize));
    Put32(FLocal + 20, GetFileDate(Record.FileDate));
  }

  void FinishLocalHeader(int64_t PackedSize, int64_t Size) override {
    // An empty entry can arrive with the CRC still at all ones. The CRC-32 of no bytes is 0, and
    // that is what Data() computes when it checks the entry.
    if (Size == 0 && RunCrc() == 0xFFFFFFFFu) SetRunCrc(0);
    // Entries with either AesExtra element set are stored as 11 bytes longer than the size passed
    // in, so a PackedSize of 100 is recorded as 111. GetStoredEntrySize and Parse rely on this
    // field to find the end of the data.
    if (CurrentEntry && (CurrentEntry->AesExtra[0] || CurrentEntry->AesExtra[1])) PackedSize += 11;
    Put16(FLocal + 4, HeaderMethod);
    Put16(FLocal + 6, static_cast<uint16_t>(EncodedName.size()));
    Put32(FLocal + 8, RunCrc());
    // A negative size is recorded as 0 instead of wrapping to a huge unsigned value.
    Put32(FLocal + 12, static_cast<uint32_t>(PackedSize > 0 ? PackedSize : 0));
    Put32(FLocal + 16, static_cast<uint32_t>(Size));
    if (CurrentEntry && CurrentEntry->IsFolder) Put32(FLocal + 20, GetFileDate(CurrentEntry->FileDate));
  }

  // Copies whatever FLocal holds now, so it must run after FinishLocalHeader for this entry and
  // before BuildLocalHeader starts the next one. The resize adds four bytes, which then take the
  // attributes.
  void AddCentralRecord(int Index, uint32_t Attributes, TCompressHeaderList& HeaderList) override {
    TCompressFileInfo* r = HeaderList.GetItem(Index);
    r->Directory.assign(FLocal, FLocal + kLocal);
    r->Directory.resize(kCopy);
    Put32(r->Directory.data() + 24, Attributes);
  }

  // Overwrites packed size, size, date and attributes in the directory copy only. Both sizes get
  // the same value, and bytes 0 to 11 (magic, method, name length, CRC) keep what they had.
  void UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) override {
    Record.Directory.resize(kCopy);
    Put32(Record.Directory.data() + 12, static_cast<uint32_t>(NewInfo.Size));
    Put32(Record.Directory.data() + 16, static_cast<uint32_t>(NewInfo.Size));
    Put32(Record.Directory.data() + 20, static_cast<uint32_t>(NewInfo.Time));
    Put32(Record.Directory.data() + 24, NewInfo.Attr);
  }

  void GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) override {
    Out = TCompressEntryInfo{};
    // A record without a full directory copy yields the zeroed Out.
    if (Record.Directory.size() < kCopy) return;
    const uint8_t* d = Record.Directory.data();
    Out.PackedSize = Get32(d + 12);
    Out.Size = Get32(d + 16);
    Out.Date = Get32(d + 20);
    // Attribute bits outside the mask are not reported: a stored 0x120 comes back as 0x20.
    Out.Attributes = Get32(d + 24) & 0x40BF;
  }

  // Expects Source at the entry's local header and returns header, name and data together: a
  // 5-byte name and 100 packed bytes give 24 + 5 + 100 = 129. Returns 0 if no header is found. The
  // read moves Source past the header.
  int64_t GetStoredEntrySize(TStream32* Source, TStream32*, TCompressFileInfo&) override {
    uint8_t h[kLocal];
    if (Source->Read(h, kLocal) != kLocal || std::memcmp(h, "QPL1", 4) != 0) return 0;
    return kLocal + Get16(h + 6) + Get32(h + 12);
  }

  // Source must stand at the old entry's local header. The header is rewritten with the new name
  // length, the old name is skipped, and the packed data is copied as it is, so method, CRC and
  // sizes remain valid.
  void CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList, int Index) override {
    TCompressFileInfo* r = HeaderList.GetItem(Index);
    uint8_t h[kLocal];
    Source->ReadBuffer(h, kLocal);
    Source->Seek(Get16(h + 6), soFromCurrent);
    const std::string name = HeaderList.Name(Index);
    Put16(h + 6, static_cast<uint16_t>(name.size()));
    // Taken before the header is written, since the directory must point at the header's first
    // byte.
    r->LocalOffset = Dest->Position();
    Dest->WriteBuffer(h, kLocal);
    Dest->WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
    // An entry without data skips the copy, so CopyFrom is never asked for zero bytes.
    if (Get32(h + 12) && Dest->CopyFrom(*Source, Get32(h + 12)) != Get32(h + 12))
      RaiseError(ArchiveFile(), name, "0", ERR_WRITING_FILE);
  }

  // Must run once all entries are in NewStream, because the current position becomes the directory
  // offset. The cancel and failure checks come first, so in those cases nothing of the directory
  // is written.
  bool FinishArchive(TStream32*, TStream32* NewStream, TCompressHeaderList& HeaderList) override {
    if (GetCancel()) return false;
    if (FinishReturnsFalse) return false;
    if (FailFinish) RaiseError(ArchiveFile(), "", "0", ERR_WRITING_FILE);
    const uint32_t dirOffset = static_cast<uint32_t>(NewStream->Position());
    uint32_t count = 0;
    for (int i = 0; i < HeaderList.Count(); ++i) {
      TCompressFileInfo* r = HeaderList.GetItem(i);
      // Dropped entries are also left out of count, which has to equal the number of records a
      // reader will find.
      if (r->Action == caDrop) continue;
      const std::string name = HeaderList.Name(i);
      // 4 magic + 28 copy + 4 offset + 2 name length = 38 bytes; the name is written separately
      // after them.
      std::vector<uint8_t> rec(4 + kCopy + 6);
      std::memcpy(rec.data(), "QPC1", 4);
      std::vector<uint8_t> copy = r->Directory;
      copy.resize(kCopy);
      std::memcpy(rec.data() + 4, copy.data(), kCopy);
      Put32(rec.data() + 4 + kCopy, static_cast<uint32_t>(r->LocalOffset));
      Put16(rec.data() + 8 + kCopy, static_cast<uint16_t>(name.size()));
      NewStream->WriteBuffer(rec.data(), static_cast<int32_t>(rec.size()));
      NewStream->WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
      ++count;
    }
    uint8_t end[12];
    std::memcpy(end, "QPE1", 4);
    Put32(end + 4, count);
    Put32(end + 8, dirOffset);
    NewStream->WriteBuffer(end, 12);
    return true;
  }

  // The directory of the old archive.
  bool ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList&, int& Kind) override {
    const int64_t size = Stream->Size();
    if (size < 12) return false;
    uint8_t end[12];
    Stream->SetPosition(size - 12);
    if (Stream->Read(end, 12) != 12 || std::memcmp(end, "QPE1", 4) != 0) return false;
    FLeft = Get32(end + 4);
    DirectoryPosition = Get32(end + 8);
    Kind = hkCentral;
    if (FLeft == 0) return false;
    return ReadHeader(Stream, Name, Kind);
  }

  // Reads the record at DirectoryPosition and leaves its copy and offset in FLastCopy and
  // FLastOffset, where the next successful read replaces them. FLeft and DirectoryPosition advance
  // only after a complete record; after the last one the position becomes 0.
  bool ReadHeader(TStream32* Stream, std::string& Name, int) override {
    if (FLeft == 0) return false;
    Stream->SetPosition(DirectoryPosition);
    uint8_t rec[4 + kCopy + 6];
    if (Stream->Read(rec, sizeof rec) != static_cast<int32_t>(sizeof rec) || std::memcmp(rec, "QPC1", 4) != 0)
      return false;
    const uint16_t n = Get16(rec + 8 + kCopy);
    Name.assign(n, '\0');
    if (n && Stream->Read(Name.data(), n) != n) return false;
    FLastCopy.assign(rec + 4, rec + 4 + kCopy);
    FLastOffset = Get32(rec + 4 + kCopy);
    --FLeft;
    DirectoryPosition = FLeft ? Stream->Position() : 0;
    return true;
  }

  void ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) override {
    std::string name;
    int kind = 0;
    bool ok = ReadFirstHeader(name, Stream, HeaderList, kind);
    while (ok) {
      TCompressFileInfo r;
      r.Action = caKeep;
      // FLastOffset and FLastCopy describe the record just read, so they are taken before
      // ReadNextHeader is called.
      r.LocalOffset = FLastOffset;
      r.Directory = FLastCopy;
      if (Switch() == swDelete && Matches(name)) {
        // The entry stays in the list, marked so that FinishArchive passes over it.
        r.Action = caDrop;
        ++FFilesDeleted;
      }
      HeaderList.AddItem(r, 0, name);
      ok = ReadNextHeader(name, Stream, kind);
    }
  }

 private:
  // Case-sensitive. Only a leading star is a wildcard: "*.txt" compares the last four characters
  // of "a.txt" with ".txt", while "a*" matches only a name spelled exactly so.
  bool Matches(const std::string& name) const {
    for (const auto& m : FileSpec())
      if (m == name || m == "*" || (m.size() > 1 && m[0] == '*' && name.size() >= m.size() - 1 &&
                                    name.compare(name.size() - (m.size() - 1), m.size() - 1, m, 1) == 0))
        return true;
    return false;
  }
  // Holds one entry's header at a time; LocalHeaderBuffer hands out this same memory.
  uint8_t FLocal[kLocal] = {};
  // Directory records still to be read.
  uint32_t FLeft = 0;
  std::vector<uint8_t> FLastCopy;
  uint32_t FLastOffset = 0;
};

// Reading the fake archives back.
struct Entry {
  std::string Name;
  uint16_t Method = 0;
  uint32_t Crc = 0;
  uint32_t Packed = 0;
  uint32_t Size = 0;
  // Position of the local header, not of the data.
  uint32_t Offset = 0;
  std::vector<uint8_t> Raw;  // the bytes behind the name (packed of them)
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Entries in directory order; false when the archive is not well formed.
inline bool Parse(const std::vector<uint8_t>& a, std::vector<Entry>& out) {
  // On a false return, out may still hold the entries parsed before the fault.
  out.clear();
  if (a.size() < 12 || std::memcmp(a.data() + a.size() - 12, "QPE1", 4) != 0) return false;
  const uint32_t count = Get32(a.data() + a.size() - 8);
  size_t pos = Get32(a.data() + a.size() - 4);
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + 38 > a.size() || std::memcmp(a.data() + pos, "QPC1", 4) != 0) return false;
    Entry e;
    e.Offset = Get32(a.data() + pos + 32);
    const uint16_t n = Get16(a.data() + pos + 36);
    e.Name.assign(reinterpret_cast<const char*>(a.data() + pos + 38), n);
    pos += 38 + n;
    const size_t lo = e.Offset;
    if (lo + kLocal > a.size() || std::memcmp(a.data() + lo, "QPL1", 4) != 0) return false;
    // Method, CRC and sizes come from the local header, not from the directory's copy of it.
    e.Method = Get16(a.data() + lo + 4);
    const uint16_t ln = Get16(a.data() + lo + 6);
    e.Crc = Get32(a.data() + lo + 8);
    e.Packed = Get32(a.data() + lo + 12);
    e.Size = Get32(a.data() + lo + 16);
    // The name is stored twice, and both spellings must agree.
    if (std::string(reinterpret_cast<const char*>(a.data() + lo + kLocal), ln) != e.Name) return false;
    const size_t data = lo + kLocal + ln;
    if (data + e.Packed > a.size()) return false;
    e.Raw.assign(a.begin() + static_cast<long>(data), a.begin() + static_cast<long>(data + e.Packed));
    out.push_back(std::move(e));
  }
  return true;
}

inline bool Inflate(const std::vector<uint8_t>& in, size_t size, std::vector<uint8_t>& out) {
  out.assign(size, 0);
  z_stream z{};
  // Negative window bits select raw deflate data, without zlib header or trailer.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(size);
  // The output buffer has exactly the expected size, so one call must reach the end of the stream.
  // Longer data does not fit and shorter data fails the total_out test.
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return r == Z_STREAM_END && z.total_out == size;
}

// The plain data of an unenciphered entry (store or deflate), checked against its CRC.
inline bool Data(const Entry& e, std::vector<uint8_t>& out) {
  // Method 0 is stored data and 8 is deflate; any other method returns false.
  if (e.Method == 0) out = e.Raw;
  else if (e.Method != 8 || !Inflate(e.Raw, e.Size, out)) return false;
  if (out.size() != e.Size) return false;
  return crc32(0, out.data(), static_cast<uInt>(out.size())) == e.Crc;
}

}  // namespace fake
