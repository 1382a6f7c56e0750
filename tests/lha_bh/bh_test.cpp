// BH archives: round trips through TBlakHole and TUnBh for every method with and without a
// password, the payloads checked by outside decoders (python's zlib, bzip2, unzip on an
// entry re-wrapped as zip), entries made by hand, updates and hostile names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/crypt/Crypt.h"
#include "engine/formats/Formats.h"
#include "engine/formats/bh/BlakHole.h"
#include "engine/formats/bh/UnBH.h"
#include "engine/read/ZipCheck.h"
#include "engine/codecs/LzhEncode.h"
#include "engine/records/ZipRecords.h"
#include "tests/lha_bh/lha_bh_util.h"

namespace {

using namespace lhatest;

// Writes BH archives with TBlakHole from a small source tree, reads them back with TUnBh, and
// compares data, times, listings and reported error codes. The fixture BhArchives holds the
// folder, the archive path and the writers' reports, while RunUnBh returns separate reports for
// each extraction or test. A round trip cannot show a mistake that writer and reader share, so
// payloads also go to outside programs and BhEntry builds entries byte by byte. Further tests
// cover updates, renames, refused input and the way to BH through TZipCheck.
constexpr int kCrcFailed = 25151;
constexpr int kRefusedName = 25245;
constexpr int kWrongPassword = 26517;
const std::string kPassword = "s3cret pass";
const qp::test::RunOptions kNoStderr{"", std::nullopt, false};
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt";

// Repeats Word with a counter that runs from 0 to 88, and ends the line where i is a multiple of
// 11: "black hole 0", a line break, then "black hole 1 " and so on. The result is cut to exactly N
// bytes and is the same on each call, so a test can call it again to get the expected data.
std::string Text(std::size_t N, const std::string& Word = "black hole ") {
  std::string s;
  for (std::size_t i = 0; s.size() < N; ++i) s += Word + std::to_string(i % 89) + (i % 11 ? " " : "\n");
  s.resize(N);
  return s;
}

// Bit by bit CRC-32, kept apart from the engine so that hand-made entries do not take their
// checksum from the code under test. Empty data gives 0, because the final complement undoes the
// starting value.
uint32_t Crc32(const std::string& Data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : Data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// An entry made by hand: fixed header, name, Payload (with the encryption header, if any).
std::string BhEntry(const std::string& Name, uint8_t Method, const std::string& Payload, uint32_t Size, uint32_t Crc,
                    uint8_t Flags = 0, uint16_t Attributes = 0x20, uint8_t Year = 0xDB) {
  // The array starts as zeros, and bytes 29 to 32, which nothing below sets, stay zero.
  uint8_t h[BhFixedSize] = {};
  PutU32(h, BhSignature);
  // This size includes the name, so it is also the distance from the start of the entry to its
  // payload; byte 6 holds the fixed part alone.
  PutU16(h + 4, static_cast<uint16_t>(BhFixedSize + Name.size()));
  h[6] = BhFixedSize;
  h[7] = Year;
  h[8] = 4;
  h[9] = Flags;
  h[10] = Method;
  PutU32(h + 11, 0x58210000);
  // The packed size includes an encryption header, the next field does not: the entry old.txt
  // below has 24 bytes of text and a 12 byte header, so 36 here and 24 there.
  PutU32(h + 15, static_cast<uint32_t>(Payload.size()));
  PutU32(h + 19, Size);
  PutU32(h + 23, Crc);
  PutU16(h + 27, Attributes);
  PutU16(h + 33, static_cast<uint16_t>(Name.size()));
  return std::string(reinterpret_cast<char*>(h), BhFixedSize) + Name + Payload;
}

struct TRun {
  TReports Reports;
  int Files = 0;
};

// Extracts or tests the whole archive with one password at most. An empty Target leaves the
// extract folder unset, which suits a test run.
TRun RunUnBh(const std::string& Archive, const std::string& Target, bool Test, const std::string& Password = {}) {
  TRun r;
  TUnBh x;
  // Attached before the archive is set, so reports from each later step are collected.
  r.Reports.Attach(x);
  x.SetArchiveFile(Archive);
  x.SetFileSpec({"*"});
  x.SetCreateStoredDirs(true);
  x.SetPasswordAttempts(1);
  if (!Password.empty()) x.SetPassword(Password);
  // Gives no password and asks for no further try, so an entry whose password is missing or wrong
  // ends in a report and not in another question.
  x.OnGetPassword = [](TObject*, const std::string&, std::string& Pw, TSeedKeyRecord&, TSeedKeyRecord&, bool& TryAgain) {
    Pw.clear();
    TryAgain = false;
  };
  if (!Target.empty()) x.SetExtractDir(Target);
  r.Files = Test ? x.Test() : x.Extract();
  return r;
}

class BhArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir.Sub("src");
    archive = dir.Sub("out/a.bh");
    fs::create_directories(dir.Sub("out"));
  }
  void Put(const std::string& Rel, const std::string& Data) {
    qp::test::WriteFileMakingFolders(src + "/" + Rel, Data);
    // A fixed time makes the extracted files comparable with the source. DOS times move in steps
    // of two seconds, and this even value fits one without rounding.
    qp::test::SetFileTime(src + "/" + Rel, 1600000000);
  }
  // The tree mixes data that shrinks, random data that does not, a very short file, an empty one,
  // nested folders and two names outside ASCII. It counts as eight entries: seven files and the
  // empty folder.
  void MakeTree() {
    Put("text.txt", Text(150000));
    const Bytes r = qp::test::RandomBytes(40000);
    Put("random.bin", std::string(r.begin(), r.end()));
    Put("tiny.txt", "abc");
    Put("empty.txt", "");
    Put("sub/deeper/n.txt", Text(5000, "nested "));
    Put("sub/caf\xC3\xA9.txt", Text(700, "cp437 survives "));
    Put(kJapanese, Text(900, "utf8 only "));
    fs::create_directories(src + "/empty_folder");
  }
  void Configure(TBlakHole& W, const std::string& Spec = {}) {
    W.SetTempDir(dir.Sub("out"));
    W.SetArchiveFile(archive);
    W.SetFileSpec({Spec.empty() ? src + "/*" : Spec});
    W.SetStoreEmptySubDirs(true);
    W.SetRecurseDirs(true);
    reports.Attach(W);
  }
  // The entry of a name in the archive.
  TBhHeader Entry(const std::string& Name) {
    TFileStream32 s(archive, fmOpenRead);
    TBhHeader h;
    // Goes from header to header by NextOffset and stops at the first result that is not Ok, so
    // the end of the archive and a damaged header both end the search.
    for (int64_t pos = 0; ReadBhHeader(s, pos, s.Size(), h) == TBhHeaderResult::Ok; pos = h.NextOffset)
      if (h.Name == Name) return h;
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and an empty header goes back to the caller.
    ADD_FAILURE() << Name << " not found";
    return {};
  }
  // The raw bytes as they lie in the archive. For an encrypted entry they begin with the
  // encryption header, which the zip wrapper below needs.
  std::string Payload(const TBhHeader& H) {
    return qp::test::ReadFile(archive).substr(static_cast<std::size_t>(H.DataOffset), H.PackedSize);
  }

  qp::test::TempDir dir;
  std::string src, archive;
  // Shared by the writers that Configure sets up, so a test with several runs must empty it to see
  // the errors of one run alone.
  TReports reports;
};

// ---- round trips ---------------------------------------------------------------------------------

TEST_F(BhArchives, EveryMethodRoundTripsWithAndWithoutPassword) {
  MakeTree();
  const auto source = Tree(src);
  struct TCase {
    TCompressMethod Method;
    uint8_t Written;  // method of text.txt in the archive
  };
  for (const TCase c : {TCase{cmStore, 0}, TCase{cmDeflate, 8}, TCase{cmFuse, 3}, TCase{cmBz2, 12}}) {
    for (const std::string& pw : {std::string(), kPassword}) {
      SCOPED_TRACE(std::string(EnumName(c.Method)) + (pw.empty() ? "" : " encrypted"));
      // An archive left from the last round would be updated, not written anew.
      fs::remove(archive);
      reports = {};
      TBlakHole w;
      Configure(w);
      w.SetCompressMethod(c.Method);
      if (!pw.empty()) w.SetPassword(pw);
      ASSERT_EQ(w.Compress(), 8);  // seven files and the empty folder
      EXPECT_TRUE(reports.Errors.empty());
      std::map<std::string, TListed> l;
      for (const TListed& e : List(archive)) l[e.Name] = e;
      EXPECT_EQ(l["text.txt"].Method, c.Written);
      EXPECT_EQ(l["text.txt"].Encrypted, !pw.empty());
      EXPECT_EQ(l["text.txt"].Size, 150000);
      // Data that does not shrink is stored (the driver's bzip2 path keeps what it made).
      if (c.Method != cmBz2) {
        EXPECT_EQ(l["random.bin"].Method, 0);
        EXPECT_EQ(l["random.bin"].Packed, 40000) << "the listing leaves the encryption header out";
      }
      EXPECT_FALSE(l["empty.txt"].Encrypted) << "an empty file is never encrypted";
      EXPECT_EQ(l["empty.txt"].Crc, 0u);
      // Asked with count, because l[...] would add a blank entry for a missing name.
      EXPECT_TRUE(l.count("empty_folder/"));
      // Extracted and tested with the password.
      const std::string out = dir.Sub("x");
      // Files from the last round must not stand in for ones this round fails to write.
      fs::remove_all(out);
      const TRun x = RunUnBh(archive, out, false, pw);
      // Compress counted eight entries, but the extractor's count leaves the folder out; the
      // folder is checked by itself below.
      EXPECT_EQ(x.Files, 7);
      EXPECT_EQ(x.Reports.Failed(), 0);
      const auto got = Tree(out);
      ASSERT_EQ(got.size(), source.size());
      for (const auto& [path, f] : source) {
        ASSERT_TRUE(got.count(path)) << path;
        // Compared inside EXPECT_TRUE so that a failure prints the path and not up to 150000 bytes
        // of data.
        EXPECT_TRUE(got.at(path).Data == f.Data) << path;
        EXPECT_EQ(got.at(path).MTime, f.MTime) << path;
      }
      EXPECT_TRUE(fs::is_directory(out + "/empty_folder"));
      EXPECT_EQ(RunUnBh(archive, "", true, pw).Reports.Failed(), 0);
      if (!pw.empty()) {
        // A wrong password: the encrypted entries are skipped and reported, nothing of them
        // is written. The header's check is one byte of a random header, so about one entry in
        // 256 passes it with a wrong password; that entry deciphers to noise and fails its CRC.
        const std::string bad = dir.Sub("bad");
        fs::remove_all(bad);
        const TRun y = RunUnBh(archive, bad, false, "wrong");
        EXPECT_TRUE(y.Reports.Has(kWrongPassword));
        for (int id : y.Reports.Errors) EXPECT_TRUE(id == kWrongPassword || id == kCrcFailed) << id;
        EXPECT_EQ(y.Files, 1);  // the empty file
        // An entry that gets past the one byte check and then fails its CRC must leave no file
        // either, so the count is one in both cases.
        EXPECT_EQ(Tree(bad).size(), 1u);
      }
    }
  }
}

// ---- payloads checked by outside decoders -----------------------------------------------------------

TEST_F(BhArchives, PayloadsAreStandardDeflateBzip2AndZipEncryption) {
  const std::string text = Text(60000);
  Put("text.txt", text);
  for (const TCompressMethod m : {cmDeflate, cmBz2}) {
    fs::remove(archive);
    TBlakHole w;
    Configure(w);
    w.SetCompressMethod(m);
    ASSERT_EQ(w.Compress(), 1);
    const TBhHeader h = Entry("text.txt");
    qp::test::WriteFile(dir.Sub("payload"), Payload(h));
    std::string out;
    if (m == cmDeflate) {
      ASSERT_EQ(h.Method, 8);
      // The -15 makes zlib expect raw deflate data without a zlib header. Exit code 3 reports a
      // stream that stops before its end mark, which equal output alone would not show.
      ASSERT_EQ(qp::test::RunProgram({"/usr/bin/python3", "-c",
                                      "import sys,zlib; d=zlib.decompressobj(-15); "
                                      "sys.stdout.buffer.write(d.decompress(open(sys.argv[1],'rb').read())); "
                                      "sys.exit(0 if d.eof else 3)",
                                      dir.Sub("payload")},
                                     &out, kNoStderr),
                0);
    } else {
      ASSERT_EQ(h.Method, 12);
      // The payload is a complete bzip2 stream with its own header, so the program reads it
      // without any wrapping.
      ASSERT_EQ(qp::test::RunProgram({"/usr/bin/bzip2", "-dc", dir.Sub("payload")}, &out, kNoStderr), 0);
    }
    EXPECT_TRUE(out == text);
  }
  // An encrypted deflate entry re-wrapped as a zip entry: the same cipher, check byte and data.
  fs::remove(archive);
  {
    TBlakHole w;
    Configure(w);
    w.SetPassword(kPassword);
    ASSERT_EQ(w.Compress(), 1);
  }
  const TBhHeader h = Entry("text.txt");
  ASSERT_TRUE(h.Encrypted());
  const std::string data = Payload(h);
  const std::string name = "text.txt";
  Bytes zip;
  // Writes the local or the central header, which share their middle fields. The central one has
  // one more version field in front and, behind the lengths, the comment length, disk, attributes
  // and the local header's offset, which is 0 for the one entry here.
  const auto local = [&](Bytes& b, bool central) {
    PutLe32(b, central ? 0x02014b50 : 0x04034b50);
    if (central) PutLe16(b, 20);
    PutLe16(b, 20);
    // Bit 0 marks encryption. Masking off bit 3 tells unzip that sizes and CRC stand in this
    // header, and that the check byte of the encryption header belongs to the top byte of the CRC.
    PutLe16(b, h.Flags & 7);
    // 8 is deflate in a zip too; the writer above was given no method and deflate is its default.
    PutLe16(b, 8);
    PutLe32(b, h.DosDate);
    PutLe32(b, h.Crc);
    PutLe32(b, h.PackedSize);
    PutLe32(b, h.UnpackedSize);
    PutLe16(b, static_cast<uint16_t>(name.size()));
    PutLe16(b, 0);
    if (central) {
      PutLe16(b, 0);
      PutLe16(b, 0);
      PutLe16(b, 0);
      PutLe32(b, 0);
      PutLe32(b, 0);
    }
    b.insert(b.end(), name.begin(), name.end());
  };
  local(zip, false);
  zip.insert(zip.end(), data.begin(), data.end());
  const auto cdStart = static_cast<uint32_t>(zip.size());
  local(zip, true);
  // Taken before the end record is added, since the size covers the central header alone.
  const auto cdSize = static_cast<uint32_t>(zip.size()) - cdStart;
  PutLe32(zip, 0x06054b50);
  PutLe32(zip, 0);
  PutLe16(zip, 1);
  PutLe16(zip, 1);
  PutLe32(zip, cdSize);
  PutLe32(zip, cdStart);
  PutLe16(zip, 0);
  qp::test::WriteFile(dir.Sub("wrapped.zip"), zip);
  std::string out;
  // The test passes only if keys, check byte, deflate data and CRC all agree with the zip rules.
  EXPECT_EQ(qp::test::RunProgram({"/usr/bin/unzip", "-t", "-P", kPassword, dir.Sub("wrapped.zip")}, &out), 0) << out;
  EXPECT_NE(out.find("No errors"), std::string::npos) << out;
}

// ---- entries made by hand ---------------------------------------------------------------------------

TEST_F(BhArchives, EntriesOfOtherKindsAreRead) {
  const std::string far = [] {
    // The second half repeats the first from 31000 bytes back, which is inside a window of 15 bits
    // (32768) and outside one of 14 bits (16384).
    std::string a = Text(31000, "far window ");
    return a + a;
  }();
  // Method 3 with the whole 32 KB window of its 15 dictionary bits.
  Bytes packed;
  {
    std::size_t pos = 0;
    TLzhIO io;
    io.Read = [&](uint8_t* B, int32_t N) {
      // Gives at most what is left, so the count falls to 0 at the end of the text and the encoder
      // sees the end of its input.
      const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(N), far.size() - pos);
      std::memcpy(B, far.data() + pos, k);
      pos += k;
      return static_cast<int32_t>(k);
    };
    io.Write = [&](const uint8_t* B, int32_t N) {
      packed.insert(packed.end(), B, B + N);
      return true;
    };
    ASSERT_EQ(LzhEncodeStream(TLzhParams{15, 16, 5}, io), TLzhResult::Ok);
  }
  // Method 2 is deflate: the payload of one of our method-8 entries.
  Put("text.txt", Text(20000));
  {
    TBlakHole w;
    Configure(w);
    ASSERT_EQ(w.Compress(), 1);
  }
  const TBhHeader deflated = Entry("text.txt");
  // An encrypted stored entry of the oldest writers: keys from the password, data plain.
  const std::string plain = "written before version 3";
  uint8_t cryptHeader[12];
  MakeEncryptionHeader(kPassword, Crc32(plain), cryptHeader);
  std::string all = BhEntry("far.txt", 3, std::string(packed.begin(), packed.end()), static_cast<uint32_t>(far.size()),
                            Crc32(far));
  // Payload reads the archive on disk, so this must run before WriteFile below replaces that file.
  all += BhEntry("method2.txt", 2, Payload(deflated), 20000, deflated.Crc);
  // Byte 7 of this header is 2, not the 0xDB of the other entries, and flag bit 0 is set. The
  // reader must step over the 12 byte header and give out the 24 bytes behind it unchanged.
  all += BhEntry("old.txt", 0, std::string(reinterpret_cast<char*>(cryptHeader), 12) + plain,
                 static_cast<uint32_t>(plain.size()), Crc32(plain), 1, 0x20, 2);
  // The attributes are 0, without the DOS directory bit, so the backslash at the end of the name
  // alone has to make this a folder.
  all += BhEntry("folder\\", 0, "", 0, 0, 0, 0);
  qp::test::WriteFile(archive, all);
  const TRun r = RunUnBh(archive, dir.Sub("x"), false, kPassword);
  EXPECT_EQ(r.Reports.Failed(), 0);
  const auto got = Tree(dir.Sub("x"));
  EXPECT_TRUE(got.at("far.txt").Data == far);
  EXPECT_TRUE(got.at("method2.txt").Data == Text(20000));
  EXPECT_TRUE(got.at("old.txt").Data == plain);
  EXPECT_TRUE(fs::is_directory(dir.Sub("x/folder")));
}

TEST_F(BhArchives, HostileNamesAndDamageAreReported) {
  const std::string data = "evil";
  std::string all = BhEntry("../evil.txt", 0, data, 4, Crc32(data));
  all += BhEntry("/tmp/abs.txt", 0, data, 4, Crc32(data));
  // With both separators obeyed, ok/.. leads back to the target and the next .. to the folder
  // above it, so evil2.txt would land beside target.
  all += BhEntry("ok/..\\..\\evil2.txt", 0, data, 4, Crc32(data));
  // One flipped bit is enough to make the stored CRC differ from that of the data.
  all += BhEntry("bad_crc.txt", 0, data, 4, Crc32(data) ^ 1);
  all += BhEntry("unknown.txt", 9, data, 4, Crc32(data));
  // The target is a folder inside the box, so a file that climbs one level out of it still shows
  // up in AllPaths.
  const qp::test::TempDir box;
  qp::test::WriteFile(box.Sub("hostile.bh"), all);
  const std::string target = box.Sub("target");
  const TRun r = RunUnBh(box.Sub("hostile.bh"), target, false);
  for (const std::string& p : AllPaths(box.Path()))
    EXPECT_TRUE(p == "hostile.bh" || p.rfind("target", 0) == 0) << p;
  EXPECT_TRUE(r.Reports.Has(kRefusedName));
  EXPECT_TRUE(r.Reports.Has(kCrcFailed));
  EXPECT_TRUE(r.Reports.Has(25326));
  // One refusal for each of the three names. The count also covers /tmp/abs.txt, which the walk
  // through the box would not see.
  EXPECT_EQ(std::count(r.Reports.Errors.begin(), r.Reports.Errors.end(), kRefusedName), 3);
}

// ---- updates and the component -----------------------------------------------------------------------

TEST_F(BhArchives, UpdatesAddRenameAndDelete) {
  Put("a.txt", Text(10000, "first "));
  {
    TBlakHole w;
    Configure(w);
    w.SetCompressMethod(cmFuse);
    w.SetPassword(kPassword);
    ASSERT_EQ(w.Compress(), 1);
  }
  Put("b.txt", Text(10000, "second "));
  Put("a.txt", Text(12000, "changed "));
  // The changed file is 200 seconds newer than the entry stored for it.
  qp::test::SetFileTime(src + "/a.txt", 1600000200);
  {
    TBlakHole w;
    Configure(w);
    // Refusing the replacement leads to the question for another name. The old entry then moves to
    // kept/a-old.txt and the changed file goes in as a.txt, so two files are added and three
    // entries remain.
    w.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                         int, int, bool& Replace) { Replace = false; };
    w.OnRenameDupeFile = [](TObject*, const std::string&, std::string& NewName, bool& Rename) {
      NewName = "kept/a-old.txt";
      Rename = true;
    };
    ASSERT_EQ(w.Compress(), 2);
  }
  std::map<std::string, TListed> l;
  for (const TListed& e : List(archive)) l[e.Name] = e;
  ASSERT_EQ(l.size(), 3u);
  // The second writer has no password, so the old entry stays encrypted only if its data is
  // carried over as it is.
  EXPECT_TRUE(l["kept/a-old.txt"].Encrypted);
  EXPECT_EQ(l["kept/a-old.txt"].Size, 10000);
  EXPECT_EQ(l["a.txt"].Size, 12000);
  const TRun t = RunUnBh(archive, "", true, kPassword);
  EXPECT_EQ(t.Files, 3);
  EXPECT_EQ(t.Reports.Failed(), 0);
  {
    TBlakHole w;
    Configure(w, "kept/*");
    w.SetSwitch(swDelete);
    EXPECT_EQ(w.Compress(), 1);
  }
  EXPECT_EQ(List(archive).size(), 2u);
}

// Entries without data (an empty file, a folder) keep their place when renamed: the rest of
// the old archive is not copied in behind them.
TEST_F(BhArchives, EntriesWithoutDataAreRenamedAlone) {
  Put("empty.txt", "");
  Put("text.txt", Text(5000));
  fs::create_directories(src + "/folder");
  {
    TBlakHole w;
    Configure(w);
    ASSERT_EQ(w.Compress(), 3);
  }
  const struct {
    std::string From, To;
    std::vector<std::string> Names;
  } cases[] = {
      {"empty.txt", "none.txt", {"folder/", "none.txt", "text.txt"}},
      {"folder", "dir", {"dir/", "none.txt", "text.txt"}},
  };
  // Both cases work on the same archive in this order: the second expects the none.txt that the
  // first one made.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.From);
    const auto size = fs::file_size(archive);
    TBlakHole w;
    w.SetTempDir(dir.Sub("out"));
    w.SetArchiveFile(archive);
    EXPECT_EQ(w.RenameEntries({{c.From, c.To}}), 1);
    std::vector<std::string> names;
    for (const TListed& l : List(archive)) names.push_back(l.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.Names);
    // Both new names are shorter than the old ones, so the archive has no reason to grow; a second
    // copy of the data of text.txt would go well past 16 bytes.
    EXPECT_LT(fs::file_size(archive), size + 16);
    EXPECT_EQ(RunUnBh(archive, "", true).Reports.Failed(), 0);
  }
}

// A file of the archive's name that is no archive (notes saved as .bh) is refused and left as
// it was, not replaced by a new archive.
TEST_F(BhArchives, AFileThatIsNoArchiveIsNeverReplaced) {
  const std::string notes = "my notes, not an archive\n";
  qp::test::WriteFile(archive, notes);
  TBlakHole w;
  Configure(w);
  EXPECT_EQ(w.Compress(), 0);
  // A count of 0 does not show that the file was kept, so its bytes are compared too.
  EXPECT_EQ(qp::test::ReadFile(archive), notes);
  EXPECT_TRUE(reports.Has(ERR_UNKNOWN_FILE_TYPE));
}

// A file larger than the 32-bit sizes of the headers is left out and said, not stored with its
// size cut (the archive then tested as damaged); the other files go in.
TEST_F(BhArchives, AFileTooLargeForTheFormatIsLeftOutAndSaid) {
  Put("small.txt", Text(3000));
  qp::test::WriteFileMakingFolders(src + "/huge.bin", "");
  // The size is 4294967297, which cut to 32 bits would read as 1.
  fs::resize_file(src + "/huge.bin", (int64_t(1) << 32) + 1);  // sparse: nothing is read
  TBlakHole w;
  Configure(w);
  EXPECT_EQ(w.Compress(), 1);
  EXPECT_TRUE(reports.Has(ERR_MAX_FILE_SIZE));
  std::vector<std::string> names;
  for (const TListed& l : List(archive)) names.push_back(l.Name);
  EXPECT_EQ(names, std::vector<std::string>{"small.txt"});
  EXPECT_EQ(RunUnBh(archive, "", true).Reports.Failed(), 0);
}

// Sends an encrypted BH archive and two LHA fixtures, one of them truncated, through TZipCheck,
// which finds the extractor by the type of the file. The password is needed for the BH archive.
TEST_F(BhArchives, TheTesterReachesLhaAndBhThroughTheTable) {
  Put("a.txt", Text(30000));
  {
    TBlakHole w;
    Configure(w);
    w.SetCompressMethod(cmFuse);
    w.SetPassword(kPassword);
    ASSERT_EQ(w.Compress(), 1);
  }
  for (const std::string& file : {archive, kFixtures + "unix_h2_subdir.lzh", kFixtures + "regression_truncated.lzh"}) {
    SCOPED_TRACE(file);
    std::map<std::string, bool> status;
    TZipCheck check;
    check.OnStatus = [&](TObject*, const std::string& Name, bool Pass) { status[Name] = Pass; };
    check.OnError = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};
    check.SetArchiveFile(file);
    check.SetFileSpec({"*"});
    check.SetPasswords({kPassword});
    check.Activate();
    // Without a single status the loop below would check nothing and still pass.
    ASSERT_FALSE(status.empty());
    // The fixture's name decides what is expected: each entry reported for the truncated file must
    // fail, and each one of the other two must pass.
    const bool damaged = file.find("truncated") != std::string::npos;
    for (const auto& [name, pass] : status) EXPECT_EQ(pass, !damaged) << name;
  }
}

TEST_F(BhArchives, TheWriterStaysABhWriter) {
  TBlakHole w;
  EXPECT_EQ(w.CompressMethod(), cmDeflate);
  // A method that BH does not take is ignored without changing the current one, so deflate stays;
  // the three in the loop are accepted.
  w.SetCompressMethod(cmFrozen5);
  EXPECT_EQ(w.CompressMethod(), cmDeflate);
  for (const TCompressMethod m : {cmStore, cmFuse, cmBz2}) {
    w.SetCompressMethod(m);
    EXPECT_EQ(w.CompressMethod(), m);
  }
  w.SetArchiveFile(dir.Sub("noext"));
  EXPECT_EQ(w.ArchiveFile(), dir.Sub("noext.BH"));
  // The type is fixed too: asking for LHA leaves the writer at BH.
  w.SetArcType(atLha);
  EXPECT_EQ(w.ArcType(), atBh);
  auto made = CreateWriterFor("x.bh");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->ArcType(), atBh);
}

}  // namespace
