// The directory reader's HA and MS GZ steps, and the ACE steps' damaged headers, on archives
// made here by their layouts (no program on this system writes or reads HA or MS GZ files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/DateTime.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/read/ArcDir.h"
#include "tests/outside/ace_build.h"
#include "tests/support/TestSupport.h"

using qp::test::PutLe;
using qp::test::TempDir;

namespace {

// Checks what TArcDir reports for archives put together byte by byte in memory. A builder lays out
// the records, the test writes them to a temporary folder, and List runs the reader with callbacks
// that gather entries, totals and errors into a TListing. Damage is made by cutting or overwriting
// bytes of a built archive or by giving a record a false length, so the offsets in the tests
// depend on the field order of the builders.
struct TListed {
  std::string Name;
  int64_t Packed = 0, Unpacked = 0, Offset = 0;
  uint32_t Crc = 0, Dos = 0;
  uint16_t Attr = 0, Method = 0, Made = 0;
  std::string MethodName;
};

// The totals start at -1, so a run in which OnTotals is not called differs from one that reports
// zero.
struct TListing {
  std::vector<TListed> Entries;
  std::vector<int> Errors;
  int Files = -1;
  int64_t Packed = -1, Unpacked = -1;
};

// Callbacks, archive and file spec must all be in place before Activate, which does the reading.
// The callbacks fill the local listing by reference, so they are of use only during this call.
TListing List(const std::string& Path, TArcType Type, const std::vector<std::string>& Spec = {"*"}) {
  TListing l;
  TArcDir d;
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int E) { l.Errors.push_back(E); };
  d.SetArchiveFile(Path);
  EXPECT_EQ(d.ArcType(), Type);
  d.SetFileSpec(Spec);
  d.OnRead = [&](TObject* S, int64_t Offset, int) {
    auto& a = *static_cast<TArcDir*>(S);
    // The values are placed by position and must follow the order of the fields in TListed. They
    // are taken inside the callback, while the reader stands on this entry.
    l.Entries.push_back({a.EntryName(), a.PackedSize(), a.UnpackedSize(), Offset, a.EntryCrc(), a.EntryDosDate(),
                         a.ExternalAttr(), a.MethodId(), a.VersionMadeBy(), a.MethodName()});
  };
  d.OnTotals = [&](TObject*, int64_t U, int64_t P, int, int N) {
    l.Unpacked = U;
    l.Packed = P;
    l.Files = N;
  };
  d.Activate();
  return l;
}

// ---- HA ---------------------------------------------------------------------------------------

std::string HaEntry(const std::string& Path, const std::string& Name, const std::string& Data, uint32_t Time,
                    int Method = 0, const std::string& Machine = "\x01\xff") {
  std::string e;
  // The upper four bits are 2 and the lower four hold the method, so method 1 gives the byte 0x21.
  PutLe(e, (2u << 4) | static_cast<unsigned>(Method), 1);
  // Packed and unpacked size are both the plain length, whatever the method says: the data is not
  // really compressed, and a listing does not unpack it.
  PutLe(e, Data.size(), 4);
  PutLe(e, Data.size(), 4);
  PutLe(e, qp::prim::Crc32Update(0, Data.data(), Data.size()), 4);
  PutLe(e, Time, 4);
  // Path and name each end in a zero byte, also when the path is empty.
  e += Path + std::string(1, '\0') + Name + std::string(1, '\0');
  // One length byte precedes the machine part, so a reader has to skip by it to find the data.
  PutLe(e, Machine.size(), 1);
  return e + Machine + Data;
}

std::string HaArchive(const std::vector<std::string>& Entries) {
  std::string a = "HA";
  PutLe(a, Entries.size(), 2);
  for (const std::string& e : Entries) a += e;
  return a;
}

// ---- MS GZ ------------------------------------------------------------------------------------

std::string MsGzRecord(const std::string& Name, uint32_t Unpacked, uint32_t Packed, uint32_t Offset, uint16_t Date,
                       uint16_t Time, uint16_t Attr, int Length = -1) {
  std::string r;
  PutLe(r, 0, 2);
  PutLe(r, Unpacked, 4);
  PutLe(r, Packed, 4);
  PutLe(r, Offset, 4);
  PutLe(r, Date, 2);
  PutLe(r, Time, 2);
  PutLe(r, Attr, 2);
  PutLe(r, 0, 2);
  // The fixed fields take 29 bytes, with this length at offset 22 and the name's length at 28.
  // "one.txt" thus gives 36. A Length of zero or more replaces the true value to build a damaged
  // record.
  PutLe(r, Length < 0 ? 29 + Name.size() : static_cast<std::size_t>(Length), 2);
  PutLe(r, 0, 4);
  PutLe(r, Name.size(), 1);
  return r + Name;
}

// The archive header (its signature, the chain's offset at 41), a chain of blocks with the
// given lengths, then the records. The first record starts five bytes before the end of the
// chain's last block, so that block is the record's first bytes: a chain ends there only when
// the record's bytes 1 and 2 (the first byte of its uncompressed size) are zero.
std::string MsGzArchive(const std::vector<uint16_t>& Chain, const std::vector<std::string>& Records) {
  std::string a("\x13\x5D\x65\x8C", 4);
  a.resize(54, '\0');
  const uint32_t chainAt = 54;
  // The chain's offset is stored with its low byte first, so 54 puts 0x36 at 41 and zeros at 42 to
  // 44.
  for (int i = 0; i < 4; ++i) a[41 + i] = static_cast<char>((chainAt >> (8 * i)) & 0xFF);
  std::size_t last = 0;
  for (uint16_t length : Chain) {
    last = a.size();
    std::string block(6, '\0');
    block[2] = static_cast<char>(length & 0xFF);
    block[3] = static_cast<char>(length >> 8);
    a += block;
    // A length counts the six bytes of the block itself, so a length of 10 adds four zero bytes.
    if (length > 6) a.resize(last + length, '\0');
  }
  // Only the first byte of the closing block is kept and the first record follows it. For the
  // chain {6, 10, 0} the blocks start at 54, 60 and 70, and the record starts at 71.
  if (!Chain.empty() && Chain.back() == 0) a.resize(last + 1);
  for (const std::string& r : Records) a += r;
  return a;
}

}  // namespace

TEST(HaListing, EntriesWithTheirSizesChecksAndMethods) {
  TempDir d;
  const uint32_t when = 1700000000;
  const std::string path = d.Sub("t.ha");
  qp::test::WriteFile(path, HaArchive({HaEntry("", "a.txt", "hello\n", when), HaEntry("dir/", "b.txt", "second\n", when, 1),
                                       HaEntry("", "c.bin", "xyz", when, 2, std::string("\x01\x02\x03", 3))}));
  const TListing l = List(path, atHA);
  ASSERT_EQ(l.Entries.size(), 3u);
  EXPECT_EQ(l.Entries[0].Name, "a.txt");
  EXPECT_EQ(l.Entries[1].Name, "b.txt");  // the name alone, without its path
  EXPECT_EQ(l.Entries[2].Name, "c.bin");  // behind a machine part of three bytes
  EXPECT_EQ(l.Entries[0].Unpacked, 6);
  EXPECT_EQ(l.Entries[1].Crc, qp::prim::Crc32Update(0, "second\n", 7));
  EXPECT_EQ(l.Entries[0].MethodName, "Cpy");
  EXPECT_EQ(l.Entries[1].MethodName, "Asc");
  EXPECT_EQ(l.Entries[2].MethodName, "HSC");
  EXPECT_EQ(l.Entries[0].Made, 2);
  EXPECT_EQ(l.Entries[0].Attr, 32);
  EXPECT_EQ(l.Entries[0].Dos, DateTimeToDosDateTime(UnixTimeToDateTime(when)));
  EXPECT_EQ(l.Files, 3);
  // 6 + 7 + 3 bytes for the three entries.
  EXPECT_EQ(l.Unpacked, 16);
  EXPECT_EQ(List(path, atHA, {"*.txt"}).Entries.size(), 2u);
}

TEST(HaListing, DamagedArchivesStopWhereTheyBreak) {
  TempDir d;
  const std::string good = HaArchive({HaEntry("", "a.txt", "hello\n", 1), HaEntry("", "b.txt", "more\n", 1)});
  const std::string path = d.Sub("t.ha");
  struct Case {
    const char* What;
    std::string Bytes;
    std::size_t Want;
  };
  std::string hugePacked = good;
  // Two bytes of signature, two of count and one of method come first, so 5 is the low byte of the
  // packed size. It becomes 255 in an archive of 69 bytes.
  hugePacked[5] = '\xff';  // the first entry's packed size runs past the end
  std::string noEnd = HaArchive({HaEntry("", std::string(300, 'n'), "x", 1)});
  // Cutting nine bytes removes the second entry's data (5), machine part (2), its length byte (1)
  // and the zero that ends the name. An entry whose own header is whole is still wanted, even if
  // its data is said to run past the end.
  const Case cases[] = {
      {"cut in the second name", good.substr(0, good.size() - 9), 1},
      {"packed size past the end", hugePacked, 1},
      {"a name without its end", noEnd, 0},
      {"only the signature", "HA\x01", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    qp::test::WriteFile(path, c.Bytes);
    TArcDir probe;
    probe.SetArchiveFile(path);
    // List itself expects the type to match, so a file not recognised as HA has to be passed over
    // before calling it.
    if (probe.ArcType() != atHA) continue;  // too short to be taken for one
    EXPECT_EQ(List(path, atHA).Entries.size(), c.Want);
  }
}

TEST(MsGzListing, EntriesBehindTheChain) {
  TempDir d;
  const std::string path = d.Sub("t.gz_");
  // DOS packing: years since 1980, month and day in 7, 4 and 5 bits, then hours, minutes and
  // seconds halved. This is 15 June 2020, 12:30.
  const uint16_t date = ((2020 - 1980) << 9) | (6 << 5) | 15, time = (12 << 11) | (30 << 5);
  // The first uncompressed size must have a zero low byte for the chain to end, hence 512; the
  // second record is free to use 7.
  qp::test::WriteFile(path, MsGzArchive({6, 10, 0}, {MsGzRecord("one.txt", 512, 40, 1234, date, time, 0x20),
                                                    MsGzRecord("two.dat", 7, 7, 5678, date, time, 0x01)}));
  const TListing l = List(path, atMsGZ);
  ASSERT_EQ(l.Entries.size(), 2u);
  EXPECT_EQ(l.Entries[0].Name, "one.txt");
  EXPECT_EQ(l.Entries[0].Unpacked, 512);
  EXPECT_EQ(l.Entries[0].Packed, 40);
  EXPECT_EQ(l.Entries[0].Offset, 1234);
  EXPECT_EQ(l.Entries[0].Dos, (static_cast<uint32_t>(date) << 16) | time);
  EXPECT_EQ(l.Entries[1].Attr, 0x01);
  EXPECT_EQ(l.Entries[1].MethodName, "");
  EXPECT_EQ(l.Files, 2);
}

TEST(MsGzListing, LoopsAndOverrunsEnd) {
  TempDir d;
  const std::string path = d.Sub("t.gz_");
  struct Case {
    const char* What;
    std::string Bytes;
    std::size_t Want;
  };
  std::string farChain = MsGzArchive({0}, {MsGzRecord("a", 256, 1, 0, 0, 0, 0)});
  // Together the two bytes turn the offset from 54 into 0xFF00, or 65280, far beyond this small
  // file.
  farChain[41] = '\x00';
  farChain[42] = '\xff';  // the chain starts past the end: no entries
  // A length of 0 would lead back to the same record for ever, so the reader must stop after one.
  // The chain {6, 6} runs up to offset 66, which is the end of the file. The last case keeps 31 of
  // 35 bytes, so two of the name's six characters.
  const Case cases[] = {
      {"a record of length 0 is listed once", MsGzArchive({0}, {MsGzRecord("a", 256, 1, 0, 0, 0, 0, 0), MsGzRecord("b", 1, 1, 0, 0, 0, 0)}), 1},
      {"a chain without its end", MsGzArchive({6, 6}, {}), 0},
      {"a chain past the end", farChain, 0},
      {"a name cut short", MsGzArchive({0}, {MsGzRecord("abcdef", 256, 1, 0, 0, 0, 0).substr(0, 31)}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    qp::test::WriteFile(path, c.Bytes);
    EXPECT_EQ(List(path, atMsGZ).Entries.size(), c.Want);
  }
}

TEST(AceListing, AnOversizedHeaderIsReportedAndPassedOver) {
  TempDir d;
  const std::string path = d.Sub("t.ace");
  qp::test::WriteFile(path, qp::test::BuildAce({{"a.txt", "one", "", 0, 0x20},
                                                {std::string(240, 'n'), "long", "", 0, 0x20},
                                                {"c.txt", "three", "", 0, 0x20}}));
  const TListing l = List(path, atAce);
  // The entry with the 240-character name is missing while the one after it is present, so reading
  // resumed at the right place.
  ASSERT_EQ(l.Entries.size(), 2u);
  EXPECT_EQ(l.Entries[1].Name, "c.txt");
  EXPECT_EQ(std::count(l.Errors.begin(), l.Errors.end(), ERR_BAD_FILE_HEADER), 1);
  // Cut in the middle of the last header: the entries before it are listed.
  const std::string whole = qp::test::ReadFile(path);
  qp::test::WriteFile(path, whole.substr(0, whole.size() - 20));
  // One entry is left because the oversized header in the middle is still passed over.
  EXPECT_EQ(List(path, atAce).Entries.size(), 1u);
}
