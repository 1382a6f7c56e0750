// ARC archives made by arc (stored, packed, squeezed, crunched, squashed) against nomarch, the
// decoders' edge cases, and archives written here: folders, the old stored header, an end
// record with bytes behind it, names that climb out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "dos_util.h"
#include "engine/formats/arc/UnArc.h"
#include "tests/support/ZoneGuard.h"

namespace {

namespace fs = std::filesystem;
using qp::test::RunProgram;
using qp::test::TempDir;

// Bit-by-bit CRC-16, low bit first: register starts at 0, polynomial 0xA001, no final inversion.
// Empty data gives 0, and the single byte 01 gives 0xC0C1. Entry stores this value over the
// unpacked bytes.
uint16_t Crc16(const std::string& D) {
  uint16_t c = 0;
  for (unsigned char b : D) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
  }
  return c;
}

// Low byte first, so 0x5A21 becomes 21 5A; bits above the low sixteen are dropped. Tests that
// patch header bytes in place rely on this order.
void Put16(std::string& S, uint32_t V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
void Put32(std::string& S, uint32_t V) {
  Put16(S, V & 0xFFFF);
  Put16(S, V >> 16);
}

// One header and its data (stored with method 2 unless said otherwise).
std::string Entry(const std::string& Name, const std::string& Data, int Method = 2, uint32_t Unpacked = 0,
                  uint16_t Crc = 0, bool KeepCrc = false) {
  // Offsets in the finished header: mark 0, method 1, name 2 to 14, packed size 15, date 19, time
  // 21, CRC 23, unpacked size 25, data from 29. Other tests cut and patch at these fixed places,
  // so a change here must be carried over to them.
  std::string h = "\x1A";
  h += static_cast<char>(Method);
  std::string name = Name;
  // The name field is a fixed 13 bytes. Shorter names are padded with NULs and longer ones cut, so
  // keep names to 12 characters if a NUL must end them.
  name.resize(13, '\0');
  h += name;
  Put32(h, static_cast<uint32_t>(Data.size()));
  Put16(h, 0x5A21);  // date
  Put16(h, 0x6000);  // time
  // The default CRC is that of Data as given, which fits only data stored unpacked. For packed
  // data pass the CRC of the unpacked bytes and set KeepCrc; without the flag Crc is ignored.
  Put16(h, KeepCrc ? Crc : Crc16(Data));
  // The old method 1 header ends after the CRC, at 25 bytes instead of 29, because stored data
  // needs no second size. An Unpacked of 0 stands for the size of Data.
  if (Method != 1) Put32(h, Unpacked ? Unpacked : static_cast<uint32_t>(Data.size()));
  return h + Data;
}
std::string Folder(const std::string& Name, const std::string& Inside) {
  // A folder is a method 30 header of 29 bytes, then its entries, then the pair 1A 1F that closes
  // it. The size field stays 0 and does not count Inside, so a reader finds the end by the closing
  // pair; folders nest by passing one as Inside.
  return Entry(Name, "", 30).substr(0, 29) + Inside + std::string("\x1A\x1F", 2);
}
// The length is spelled out because the second byte is NUL; built from the bare literal, the
// string would hold 1A alone.
const std::string kEnd("\x1A\0", 2);

TEST(Arc, ArchivesOfArcAgreeWithNomarch) {
  if (!dos::Have(dos::kArc)) GTEST_SKIP() << "arc not installed";
  TempDir dir;
  fs::create_directories(dir.Sub("src"));
  dos::WriteSamples(dir.Sub("src"));
  std::string runs;
  // Forty runs of 20 to 59 equal letters, 1580 bytes in all, with neighbouring runs always of
  // different letters.
  for (int i = 0; i < 40; ++i) runs += std::string(static_cast<std::size_t>(20 + i), static_cast<char>('a' + i % 26));
  qp::test::WriteFile(dir.Sub("src/runs.txt"), runs);  // packed (run-length only)
  // Many symbols of skewed frequency and little repetition: squeezed.
  std::string skew;
  std::vector<uint8_t> noise = qp::test::RandomBytes(30000, 8);
  // Leaves at most 56 byte values, the largest 6 * 37 + 7 = 229. A noise byte of 200, for example,
  // gives 4 * 37 + 6 = 154.
  for (uint8_t b : noise) skew += static_cast<char>((b % 7) * 37 + (b >> 5));
  qp::test::WriteFile(dir.Sub("src/skew.bin"), skew);
  const std::vector<std::string> files = {"text.txt", "random.bin", "empty.dat", "runs.txt", "skew.bin"};
  for (const char* mode : {"a", "aq"}) {
    SCOPED_TRACE(mode);
    const std::string archive = dir.Sub(std::string(mode) + ".arc");
    std::vector<std::string> argv = {dos::kArc, mode, archive};
    argv.insert(argv.end(), files.begin(), files.end());
    // Run from inside src, so the bare file names in argv are found there.
    ASSERT_EQ(RunProgram(argv, nullptr, dos::InDir(dir.Sub("src"))), 0);
    std::vector<int> errors;
    const auto listed = dos::List(archive, &errors);
    EXPECT_TRUE(errors.empty());
    std::set<int> methods;
    for (const auto& l : listed) methods.insert(l.Method);
    EXPECT_EQ(listed.size(), files.size());
    // The two modes differ in one method, 8 for "a" and 9 for "aq". Only the presence of these
    // methods is required; another one in the listing is no failure.
    const std::set<int> expected = std::string(mode) == "a" ? std::set<int>{2, 3, 4, 8} : std::set<int>{2, 3, 4, 9};
    for (int m : expected) EXPECT_TRUE(methods.count(m)) << "method " << m << " not made by arc";
    EXPECT_EQ(dos::Run(archive, "").Passed(), static_cast<int>(files.size()));
    const std::string out = dir.Sub(std::string("out") + mode);
    const dos::TLog x = dos::Run(archive, out);
    EXPECT_TRUE(x.Errors.empty());
    for (const std::string& f : files) EXPECT_TRUE(dos::SameFile(out + "/" + f, dir.Sub("src/" + f)));
    if (dos::Have(dos::kNomarch)) {
      std::string said;
      EXPECT_EQ(RunProgram({dos::kNomarch, "-t", archive}, &said), 0) << said;
      for (const std::string& f : files) EXPECT_NE(said.find(f), std::string::npos) << said;
    }
  }
}

TEST(Arc, DecoderEdges) {
  struct Case {
    const char* Name;
    int Method;
    std::string Packed;
    int64_t Size;
    TArcResult Result;
    std::string Output;
  };
  // A repeat count includes the byte already written: 41 90 05 is five A's in all, and 41 90 FF
  // would make 255 where the entry holds 5. The 300-node tree (2C 01) comes with all its 1200
  // bytes, four per node, so the input is not short. In the squash case nine-bit codes are taken
  // from the low end: first 0x041, then nine one bits, 511, which nothing has defined yet. Strings
  // with a NUL inside need an explicit length.
  const std::vector<Case> cases = {
      {"0x90 0 is the byte itself", 3, std::string("\x90\x00", 2), 1, TArcResult::Ok, "\x90"},
      {"a repeat", 3, "\x41\x90\x05", 5, TArcResult::Ok, "AAAAA"},
      {"a repeat of a literal 0x90", 3, std::string("\x90\x00\x90\x03", 4), 3, TArcResult::Ok, "\x90\x90\x90"},
      {"a repeat before any byte", 3, "\x90\x05", 4, TArcResult::BadData, ""},
      {"more than the entry holds", 3, "\x41\x90\xFF", 5, TArcResult::BadData, ""},
      {"squeeze tree of no nodes", 4, std::string("\0\0", 2), 0, TArcResult::Ok, ""},
      {"squeeze tree of 300 nodes", 4, std::string("\x2C\x01", 2) + std::string(1200, '\0'), 10, TArcResult::BadTree, ""},
      {"squeeze child beyond the tree", 4, std::string("\x01\x00\x05\x00\xFE\xFE", 6), 10, TArcResult::BadTree, ""},
      {"crunch without its 12-bit mark", 8, "\x0D\x00\x00", 10, TArcResult::BadBits, ""},
      {"squash code beyond the table", 9, std::string("\x41\xFE\xFF\xFF\xFF", 5), 10, TArcResult::BadData, ""},
      {"stored, cut short", 2, "abc", 5, TArcResult::BadData, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::size_t at = 0;
    std::string out;
    TArcIO io;
    // Hands out what is left, up to N bytes, and 0 once the data is used up, which is how the
    // decoder learns that its input has ended.
    io.Read = [&](uint8_t* B, int32_t N) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(N), c.Packed.size() - at);
      std::memcpy(B, c.Packed.data() + at, n);
      at += n;
      return static_cast<int32_t>(n);
    };
    io.Write = [&](const uint8_t* B, int32_t N) {
      out.append(reinterpret_cast<const char*>(B), static_cast<std::size_t>(N));
      return true;
    };
    EXPECT_EQ(static_cast<int>(ArcDecodeEntry(c.Method, io, c.Size)), static_cast<int>(c.Result));
    // What a failing decoder wrote before it stopped is left open; only its result is checked.
    if (c.Result == TArcResult::Ok) {
      EXPECT_EQ(out, c.Output);
    }
  }
}

TEST(Arc, WrittenHereFoldersOldHeadersAndHostileNames) {
  TempDir dir;
  const std::string archive = Entry("TOP.TXT", "top") +
                              Folder("DOCS", Entry("A.TXT", "in docs") + Folder("DEEP", Entry("B.TXT", "deeper"))) +
                              Entry("OLD.TXT", "old form", 1) + Entry("..", "x") + Entry("LAST.TXT", "last") + kEnd +
                              std::string(40, '\x1A') + Entry("GHOST.TXT", "after the end");
  qp::test::WriteFile(dir.Sub("t.arc"), archive);
  std::vector<int> errors;
  const auto listed = dos::List(dir.Sub("t.arc"), &errors);
  std::vector<std::string> names;
  for (const auto& l : listed) names.push_back(l.Name);
  // Each folder is listed with a trailing slash ahead of its contents. OLD.TXT without a prefix
  // shows that both closing pairs were honoured, and the absence of GHOST.TXT that the walk
  // stopped at the end record. The name ".." is listed as it stands and refused only on
  // extraction.
  EXPECT_EQ(names, (std::vector<std::string>{"TOP.TXT", "DOCS/", "DOCS/A.TXT", "DOCS/DEEP/", "DOCS/DEEP/B.TXT", "OLD.TXT",
                                             "..", "LAST.TXT"}));
  const dos::TLog log = dos::Run(dir.Sub("t.arc"), dir.Sub("out"));
  EXPECT_TRUE(log.HasError(ERR_INVALID_FILE_NAME));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"TOP.TXT", "top"}, {"DOCS/A.TXT", "in docs"}, {"DOCS/DEEP/B.TXT", "deeper"}, {"OLD.TXT", "old form"}, {"LAST.TXT", "last"}};
  for (const auto& [name, content] : files) EXPECT_EQ(qp::test::ReadFile(dir.Sub("out/" + name)), content) << name;
  EXPECT_FALSE(fs::exists(dir.Sub("out/GHOST.TXT")));
  // Eight names are listed; the two folders do not count and ".." is refused, which leaves five.
  EXPECT_EQ(log.Passed(), 5);

  // A CRC that does not match fails its entry; a cut archive ends the walk.
  qp::test::WriteFile(dir.Sub("bad.arc"), Entry("BAD.TXT", "data", 2, 0, 0x1234, true) + kEnd);
  dos::TLog bad = dos::Run(dir.Sub("bad.arc"), "");
  ASSERT_EQ(bad.Ends.size(), 1u);
  EXPECT_FALSE(bad.Ends[0].second);
  EXPECT_TRUE(bad.HasError(ERR_CRC_CHECK));
  // TOP.TXT takes 29 + 3 = 32 bytes, so 40 bytes keep it whole and leave 8 bytes of the DOCS
  // header.
  qp::test::WriteFile(dir.Sub("cut.arc"), archive.substr(0, 40));
  EXPECT_EQ(dos::List(dir.Sub("cut.arc")).size(), 1u);
}

// An archive cut anywhere before its end record says so (the system's "Unexpected end of
// file", with the archive's name) when it is listed, tested or extracted; the entries before
// the cut are still done. nomarch, too, reports every one of these cuts.
TEST(Arc, ACutArchiveIsReported) {
  TempDir dir;
  const std::string first = Entry("A.TXT", "the first entry");
  const std::string second = Entry("B.TXT", "the second entry");
  const std::string archive = first + second + kEnd;
  qp::test::WriteFile(dir.Sub("whole.arc"), archive);
  std::vector<int> errors;
  EXPECT_EQ(dos::List(dir.Sub("whole.arc"), &errors).size(), 2u);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(dos::Run(dir.Sub("whole.arc"), "").Errors.empty());
  // The entries take 44 and 45 bytes and the archive 91, so the cuts fall at 89, 90, 54 and 85.
  // The last leaves 12 of the second entry's 16 data bytes, so only the first can pass.
  const struct {
    const char* Name;
    std::size_t Size;
    int Passed;
  } cuts[] = {{"no end record", archive.size() - 2, 2},
              {"half an end record", archive.size() - 1, 2},
              {"inside a header", first.size() + 10, 1},
              {"inside an entry's data", archive.size() - 6, 1}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.Name);
    const std::string cut = dir.Sub("cut.arc");
    qp::test::WriteFile(cut, archive.substr(0, c.Size));
    errors.clear();
    dos::List(cut, &errors);
    // Compares the whole list, so the cut must be reported exactly once.
    EXPECT_EQ(errors, std::vector<int>{ERR_UNEXPECTED_END_OF_FILE});
    const dos::TLog test = dos::Run(cut, "");
    EXPECT_TRUE(test.HasError(ERR_UNEXPECTED_END_OF_FILE));
    EXPECT_EQ(test.Passed(), c.Passed);
    const dos::TLog x = dos::Run(cut, dir.Sub("out"));
    EXPECT_TRUE(x.HasError(ERR_UNEXPECTED_END_OF_FILE));
    EXPECT_EQ(qp::test::ReadFile(dir.Sub("out/A.TXT")), "the first entry");
    if (dos::Have(dos::kNomarch)) {
      std::string said;
      qp::test::RunProgram({dos::kNomarch, "-t", cut}, &said);
      // Only a message under nomarch's own name is looked for; its exit status is not checked.
      EXPECT_NE(said.find("nomarch:"), std::string::npos) << said;
    }
  }
}

// A folder entry's folder gets the entry's date once the files in it are written.
TEST(Arc, FolderEntriesGetTheirDates) {
  TempDir dir;
  std::string inner = Folder("DEEP", Entry("B.TXT", "deeper"));
  // Offset 19 holds date and time, here 0x4F42 and 0x5800. This must be done before inner is
  // wrapped, while its own header is still at the front; the same offset in archive below belongs
  // to DOCS.
  inner.replace(19, 4, std::string("\x42\x4F\x00\x58", 4));  // 2019-10-02 11:00:00
  std::string archive = Folder("DOCS", Entry("A.TXT", "in docs") + inner) + kEnd;
  archive.replace(19, 4, std::string("\x21\x5A\x00\x60", 4));  // 2025-01-01 12:00:00
  qp::test::WriteFile(dir.Sub("f.arc"), archive);
  const dos::TLog log = dos::Run(dir.Sub("f.arc"), dir.Sub("out"));
  EXPECT_EQ(log.Passed(), 2);
  struct stat st {};
  ASSERT_EQ(::stat(dir.Sub("out/DOCS").c_str(), &st), 0);
  // DOS dates carry no time zone and are read as local time, hence LocalTime. Writing A.TXT and
  // creating DEEP touch this folder's time, so a date set too early would be lost.
  EXPECT_EQ(st.st_mtime, qp::test::LocalTime(2025, 1, 1, 12));
  ASSERT_EQ(::stat(dir.Sub("out/DOCS/DEEP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, qp::test::LocalTime(2019, 10, 2, 11));
}

// An archive is known as ARC by its first entry, whatever method packed that entry, as long
// as the header holds a name; a squeezed stream is written here: "ABBA" over a tree of three
// leaves ('A' = 0, 'B' = 10, end = 11, bits taken from the low end of each byte).
TEST(Arc, KnownByAFirstEntryOfAnyMethod) {
  TempDir dir;
  // Two nodes of two children each. A negative child is a leaf for -(child + 1): BE FF is -66,
  // 'A'; BD FF is -67, 'B'; FF FE is -257, the end mark 256. The byte CA read from its low end is
  // 0 10 10 0 11, that is A, B, B, A, end.
  const std::string squeezed = std::string(
      "\x02\x00"
      "\xBE\xFF\x01\x00"
      "\xBD\xFF\xFF\xFE"
      "\xCA",
      11);
  const struct {
    const char* Name;
    // Every case unpacks to "ABBA". The packed literal is split before its last A because "\x02A"
    // would be read as one hex escape.
    std::string First;
  } cases[] = {
      {"old stored", Entry("OLD.TXT", "ABBA", 1)},
      {"stored", Entry("STORED.TXT", "ABBA")},
      {"packed", Entry("PACKED.TXT",
                       "AB\x90\x02"
                       "A",
                       3, 4, Crc16("ABBA"), true)},
      {"squeezed", Entry("SQUEEZED.TXT", squeezed, 4, 4, Crc16("ABBA"), true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = dir.Sub(std::string(c.Name) + ".arc");
    // The second entry is found only if the reader steps over the first by its packed size,
    // whatever its method.
    qp::test::WriteFile(archive, c.First + Entry("NEXT.TXT", "next") + kEnd);
    TArcDir probe;
    probe.SetArchiveFile(archive);
    EXPECT_EQ(probe.ArcType(), atArc);
    std::vector<int> errors;
    EXPECT_EQ(dos::List(archive, &errors).size(), 2u);
    EXPECT_TRUE(errors.empty());
    const std::string out = dir.Sub(std::string("out-") + c.Name);
    const dos::TLog log = dos::Run(archive, out);
    EXPECT_EQ(log.Passed(), 2);
    // Takes the name back out of the header: 13 bytes from offset 2, cut at the first NUL.
    std::string name = c.First.substr(2, 13);
    name.resize(name.find('\0'));
    EXPECT_EQ(qp::test::ReadFile(out + "/" + name), "ABBA");
    if (dos::Have(dos::kNomarch)) {
      std::string said;
      EXPECT_EQ(RunProgram({dos::kNomarch, "-t", archive}, &said), 0) << said;
    }
  }
  // Without a name in the header, 1A 04 is no mark of an archive.
  std::string nameless = Entry("X", "ABBA", 4);
  // Offset 2 is the first byte of the name, so a NUL there makes the name empty while the mark and
  // the method stay as they were.
  nameless[2] = '\0';
  qp::test::WriteFile(dir.Sub("nameless.bin"), nameless + kEnd);
  TArcDir probe;
  probe.SetArchiveFile(dir.Sub("nameless.bin"));
  EXPECT_NE(probe.ArcType(), atArc);
}

}  // namespace
