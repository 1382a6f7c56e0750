// Compressed tar archives that are cut short or damaged. Cut: every tar entry that is whole in
// what could be decoded comes back byte for byte, and the entry the cut reaches fails without
// touching a file of its name in the target. Damaged: the damage may lie anywhere before the
// point where it showed, so nothing comes out and every file of the target stays as it was.
// The run reports the failure either way. A damaged tar in a whole stream gives back the
// entries before the damage, extracted or tested alike. Archives are made with GNU
// tar, gzip, bzip2 and compress; cut points are placed by the decoded offset they reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/read/ArcDir.h"
#include "tests/tar_gzip/tg_util.h"

namespace {

namespace fs = std::filesystem;
using namespace tg;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;

constexpr int kCrcError = 25151, kBadHeader = 25114;

// The members of the sample tar, in order, with the end of each one's padded data.
struct TMember {
  std::string Name;
  int64_t End;
};

struct TSample {
  std::string Src, Tar;
  std::vector<TMember> Members;
};

TSample MakeSample(TempDir& T) {
  TSample s;
  s.Src = T.Sub("src");
  fs::create_directories(s.Src);
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"a.txt", Text(30000, 1)},
      {"b.bin", qp::test::RandomBytes(30000)},
      {"c.txt", Text(60000, 3)},
      {"d.bin", qp::test::RandomBytes(20000, 9)}};
  std::vector<std::string> argv{kTar, "--format=gnu", "-cf", T.Sub("s.tar")};
  int64_t pos = 0;
  for (const auto& [name, data] : files) {
    WriteFile(s.Src + "/" + name, std::string(data.begin(), data.end()));
    argv.push_back(name);
    pos += 512 + (static_cast<int64_t>(data.size()) + 511) / 512 * 512;
    s.Members.push_back({name, pos});
  }
  EXPECT_EQ(Exec(argv, nullptr, s.Src), 0);
  s.Tar = T.Sub("s.tar");
  return s;
}

// The shortest prefix of a gzip or compress file of which gzip decodes at least Offset bytes.
std::size_t CutReaching(const std::string& File, int64_t Offset) {
  std::string out;
  Py("import sys, subprocess\nd = open(sys.argv[1], 'rb').read()\nk = int(sys.argv[2])\n"
     "lo, hi = 1, len(d)\n"
     "while lo < hi:\n    m = (lo + hi) // 2\n"
     "    got = subprocess.run([sys.argv[3], '-dc'], input=d[:m], capture_output=True).stdout\n"
     "    lo, hi = (m + 1, hi) if len(got) < k else (lo, m)\nprint(lo)\n",
     {File, std::to_string(Offset), kGzip}, &out);
  return static_cast<std::size_t>(std::stoull(out));
}

// A gzip file of the tar whose deflate data is damaged where the decoded part reaches Offset:
// an empty stored block placed there gets a length check that cannot hold.
std::string GzipDamagedAt(const std::string& Tar, int64_t Offset) {
  std::string out;
  Py("import sys, zlib\nt = open(sys.argv[1], 'rb').read()\nk = int(sys.argv[2])\n"
     "z = zlib.compressobj(9, zlib.DEFLATED, 31)\n"
     "head = z.compress(t[:k]) + z.flush(zlib.Z_FULL_FLUSH)\n"
     "assert head[-4:] == b'\\0\\0\\xff\\xff'\nhead = head[:-2] + b'\\0\\0'\n"
     "sys.stdout.buffer.write((head + z.compress(t[k:]) + z.flush()).hex().encode())\n",
     {Tar, std::to_string(Offset)}, &out);
  std::string bytes;
  for (std::size_t i = 0; i + 1 < out.size(); i += 2)
    bytes += static_cast<char>(std::stoi(out.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(DamagedCompressedTar, WholeEntriesComeBackAndTheCutOneFailsAlone) {
  if (!Have(kTar) || !Have(kGzip) || !Have(kBzip2) || !Have(kCompress) || !Have(kPython))
    GTEST_SKIP() << "peer tools missing";
  TempDir t("qpcut");
  const TSample s = MakeSample(t);
  ASSERT_EQ(s.Members.size(), 4u);
  ASSERT_EQ(Capture({kGzip, "-9", "-n", "-c", s.Tar}, t.Sub("s.tgz")), 0);
  ASSERT_EQ(Capture({kBzip2, "-1", "-c", s.Tar}, t.Sub("s.tbz")), 0);
  ASSERT_EQ(Capture({kCompress, "-c", s.Tar}, t.Sub("s.tar.Z")), 0);
  const std::string tgz = ReadFile(t.Sub("s.tgz")), tbz = ReadFile(t.Sub("s.tbz")),
                    taz = ReadFile(t.Sub("s.tar.Z"));
  const int64_t aEnd = s.Members[0].End, bEnd = s.Members[1].End, cEnd = s.Members[2].End;
  // Codes of all one bits, beyond the next free code, in the middle of c.txt.
  std::string badLzw = taz;
  badLzw.replace(CutReaching(t.Sub("s.tar.Z"), bEnd + 20000), 4, 4, '\xFF');
  // The stream's own check value (the last 32 bits before the padding): every block passes,
  // the stream fails. A flip inside a block's data is no fixed case: where the sample's tar
  // header bytes (times) put it, bzip2 may read it as a stream that stops short instead.
  std::string badBz2 = tbz;
  badBz2[tbz.size() - 2] ^= 0x10;
  std::string badCrc = tgz;
  badCrc[tgz.size() - 8] ^= 0x10;
  // A tar whose third header fails its checksum, in whole gzip and bzip2 streams.
  std::string badTar = ReadFile(s.Tar);
  badTar[static_cast<std::size_t>(bEnd)] ^= 0x01;
  WriteFile(t.Sub("bad.tar"), badTar);
  ASSERT_EQ(Capture({kGzip, "-9", "-n", "-c", t.Sub("bad.tar")}, t.Sub("bad.tgz")), 0);
  ASSERT_EQ(Capture({kBzip2, "-1", "-c", t.Sub("bad.tar")}, t.Sub("bad.tbz")), 0);
  // A header that names the member, cut in the name.
  std::string cutName = tgz.substr(0, 10) + std::string(30, 'n');
  cutName[3] = static_cast<char>(cutName[3] | 0x08);

  struct Case {
    std::string Name, Ext, Bytes;
    int Whole;  // leading members that come back byte for byte
    int Code;   // reported besides the failed tar
  };
  const Case cases[] = {
      {"cut in the gzip header", ".tgz", cutName, 0, kBadHeader},
      {"cut in a member's data", ".tgz", tgz.substr(0, CutReaching(t.Sub("s.tgz"), bEnd + 20000)),
       2, kCrcError},
      {"cut just after a member", ".tgz", tgz.substr(0, CutReaching(t.Sub("s.tgz"), aEnd + 100)), 1,
       kBadHeader},
      {"cut in the trailer", ".tgz", tgz.substr(0, tgz.size() - 3), 4, kCrcError},
      {"wrong check value", ".tgz", badCrc, 0, kCrcError},
      {"damaged deflate data", ".tgz", GzipDamagedAt(s.Tar, cEnd - 3000), 0, kCrcError},
      {"compress cut in a member's data", ".tar.Z",
       taz.substr(0, CutReaching(t.Sub("s.tar.Z"), bEnd + 20000)), 2, kCrcError},
      {"damaged compress data", ".tar.Z", badLzw, 0, kCrcError},
      // bzip2 -1 makes blocks of about 100 KB: the first one ends inside c.txt, the second
      // holds the random d.bin.
      {"bzip2 cut in its second block", ".tbz", tbz.substr(0, tbz.size() - 5000), 2, kCrcError},
      {"bzip2 with a wrong check value", ".tbz", badBz2, 0, kCrcError},
      {"damaged tar header in a whole gzip stream", ".tgz", ReadFile(t.Sub("bad.tgz")), 2, kBadHeader},
      {"damaged tar header in a whole bzip2 stream", ".tbz", ReadFile(t.Sub("bad.tbz")), 2, kBadHeader},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = t.Sub("cut" + std::to_string(n) + c.Ext),
                      out = t.Sub("out" + std::to_string(n++));
    WriteFile(archive, c.Bytes);
    // Files of the target named like the members: the cut one and those behind it stay as they
    // were.
    for (const TMember& m : s.Members)
      qp::test::WriteFileMakingFolders(out + "/" + m.Name, "kept " + m.Name);
    TReport r;
    RunExtractor(archive, out, r);
    EXPECT_TRUE(r.Has(c.Code)) << r.Text();
    for (int i = 0; i < static_cast<int>(s.Members.size()); ++i) {
      const std::string& name = s.Members[static_cast<std::size_t>(i)].Name;
      EXPECT_EQ(ReadFile(out + "/" + name),
                i < c.Whole ? ReadFile(s.Src + "/" + name) : "kept " + name)
          << name;
    }
    EXPECT_EQ(TopNames(out).size(), s.Members.size());
    // Tested: the same whole members pass, and the run still fails.
    TReport rt;
    RunExtractor(archive, out, rt, 7);
    EXPECT_TRUE(rt.Has(c.Code)) << rt.Text();
    for (int i = 0; i < c.Whole; ++i) {
      const std::string& name = s.Members[static_cast<std::size_t>(i)].Name;
      EXPECT_NE(std::find(rt.Passed.begin(), rt.Passed.end(), name), rt.Passed.end())
          << name << "\n"
          << rt.Text();
    }
  }
}

// Listing decodes the compressed stream as gzip -t and bzip2 -t do: a file cut short (in its
// data, or just before the gzip trailer) or failing its check is reported while its one entry
// is still listed; a whole one lists quietly with the size it decodes to.
// Lists a compressed tar, which shows as one entry: the errors reported and the size it
// decoded to.
TReport ListOnce(const std::string& archive, int64_t& size) {
  TArcDir dir;
  TReport r;
  dir.OnError = [&](TObject*, const std::string& FileName, const std::string&, const std::string&, int Code) {
    r.Codes.push_back(Code);
    r.ErrorNames.push_back(FileName);
  };
  dir.OnRead = [&](TObject*, int64_t, int) { size = dir.UnpackedSize(); };
  dir.SetArchiveFile(archive);
  dir.SetFileSpec({"*"});
  dir.Activate();
  EXPECT_EQ(dir.FileCount(), 1);
  return r;
}

TEST(DamagedCompressedTar, ListingReportsACutOrDamagedStream) {
  if (!Have(kTar) || !Have(kGzip) || !Have(kBzip2)) GTEST_SKIP() << "GNU tar, gzip or bzip2 missing";
  TempDir t("qpcutlist");
  const TSample s = MakeSample(t);
  ASSERT_EQ(Capture({kGzip, "-9", "-n", "-c", s.Tar}, t.Sub("s.tgz")), 0);
  ASSERT_EQ(Capture({kBzip2, "-1", "-c", s.Tar}, t.Sub("s.tbz")), 0);
  const std::string tgz = ReadFile(t.Sub("s.tgz")), tbz = ReadFile(t.Sub("s.tbz"));
  std::string badCrc = tgz, badBz2 = tbz;
  badCrc[tgz.size() - 8] ^= 0x10;
  badBz2[tbz.size() - 2] ^= 0x10;
  const struct {
    const char* Name;
    const char* Ext;
    std::string Bytes;
    int Code;  // 0: whole
  } cases[] = {
      {"whole gzip", ".tgz", tgz, 0},
      {"gzip cut in its data", ".tgz", tgz.substr(0, tgz.size() / 2), ERR_UNEXPECTED_END_OF_FILE},
      {"gzip cut before its trailer", ".tar.gz", tgz.substr(0, tgz.size() - 8), ERR_UNEXPECTED_END_OF_FILE},
      {"damaged deflate data", ".tgz", GzipDamagedAt(s.Tar, s.Members[2].End - 3000), ERR_CORRUPT_INPUT},
      {"gzip with a wrong check value", ".tgz", badCrc, kCrcError},
      {"whole bzip2", ".tbz", tbz, 0},
      {"bzip2 cut in its data", ".tar.bz2", tbz.substr(0, tbz.size() / 2), ERR_UNEXPECTED_END_OF_FILE},
      {"bzip2 with a wrong check value", ".tbz", badBz2, ERR_CORRUPT_INPUT},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = t.Sub("list" + std::to_string(n++) + c.Ext);
    WriteFile(archive, c.Bytes);
    int64_t size = -1;
    const TReport r = ListOnce(archive, size);
    if (c.Code == 0) {
      EXPECT_TRUE(r.Codes.empty()) << r.Text();
      EXPECT_EQ(size, static_cast<int64_t>(ReadFile(s.Tar).size()));
    } else {
      EXPECT_EQ(r.Codes, std::vector<int>{c.Code}) << r.Text();
      EXPECT_EQ(r.ErrorNames, std::vector<std::string>{archive});
    }
  }
}

// A compress file holds no length and no check: a cut shows where the tar inside stops short
// of its end block, or where the codes stop inside a code. Listed, extracted or tested, such a
// file is an error, as a cut .tgz is, and the tar entries before the cut still come back.
TEST(DamagedCompressedTar, ACutCompressFileIsAnError) {
  if (!Have(kTar) || !Have(kGzip) || !Have(kCompress) || !Have(kPython)) GTEST_SKIP() << "peer tools missing";
  TempDir t("qpcutz");
  const TSample s = MakeSample(t);
  ASSERT_EQ(Capture({kCompress, "-c", s.Tar}, t.Sub("s.tar.Z")), 0);
  const std::string taz = ReadFile(t.Sub("s.tar.Z"));
  const struct {
    const char* Name;
    std::string Bytes;
    int Whole;  // leading members that come back
  } cases[] = {
      {"whole", taz, 4},
      {"cut in a member's data", taz.substr(0, CutReaching(t.Sub("s.tar.Z"), s.Members[1].End + 20000)), 2},
      {"cut just after a member", taz.substr(0, CutReaching(t.Sub("s.tar.Z"), s.Members[0].End + 100)), 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string stem = "cut" + std::to_string(n++);
    const std::string archive = t.Sub(stem + ".tar.Z");
    WriteFile(archive, c.Bytes);
    const bool cut = c.Whole < 4;
    int64_t size = -1;
    const TReport listed = ListOnce(archive, size);
    EXPECT_EQ(listed.Codes, cut ? std::vector<int>{ERR_UNEXPECTED_END_OF_FILE} : std::vector<int>{}) << listed.Text();
    if (!cut) {
      EXPECT_EQ(size, static_cast<int64_t>(ReadFile(s.Tar).size()));
    }
    for (int mode : {0, 7}) {
      SCOPED_TRACE(mode == 0 ? "extracted" : "tested");
      const std::string out = t.Sub(stem + "-" + std::to_string(mode));
      TReport r;
      RunExtractor(archive, out, r, mode);
      // The compressed file's own entry fails, as a cut gzip member's does.
      const bool failed = std::any_of(r.Failed.begin(), r.Failed.end(),
                                      [&](const std::string& f) { return f.ends_with(stem + ".tar"); });
      EXPECT_EQ(failed, cut) << r.Text();
      EXPECT_EQ(r.Has(kCrcError), cut) << r.Text();
      for (int i = 0; i < c.Whole; ++i) {
        const std::string& name = s.Members[static_cast<std::size_t>(i)].Name;
        if (mode == 0) {
          EXPECT_EQ(ReadFile(out + "/" + name), ReadFile(s.Src + "/" + name)) << name;
        } else {
          EXPECT_NE(std::find(r.Passed.begin(), r.Passed.end(), name), r.Passed.end()) << name << "\n" << r.Text();
        }
      }
    }
  }
}

TEST(DamagedCompressedTar, ACutBzip2StreamGivesBackEveryEntryOfItsWholeBlocks) {
  if (!Have(kTar) || !Have(kBzip2)) GTEST_SKIP() << "GNU tar or bzip2 missing";
  TempDir t("qpcutbz");
  // Many small entries, so that some end close before the end of a block's output.
  const std::string src = t.Sub("src");
  fs::create_directories(src);
  std::vector<std::string> argv{kTar, "--format=gnu", "-cf", t.Sub("s.tar")};
  std::vector<TMember> members;
  for (int i = 0; i < 160; ++i) {
    const std::string name = "f" + std::to_string(1000 + i) + ".txt";
    const Bytes data = Text(700, static_cast<unsigned>(i + 10));
    WriteFile(src + "/" + name, std::string(data.begin(), data.end()));
    argv.push_back(name);
    members.push_back({name, (i + 1) * int64_t{1536}});
  }
  ASSERT_EQ(Exec(argv, nullptr, src), 0);
  ASSERT_EQ(Capture({kBzip2, "-1", "-c", t.Sub("s.tar")}, t.Sub("s.tbz")), 0);
  const std::string tbz = ReadFile(t.Sub("s.tbz"));
  const std::string archive = t.Sub("cut.tbz"), out = t.Sub("out");
  WriteFile(archive, tbz.substr(0, tbz.size() * 5 / 6));
  // What the cut stream's whole blocks hold, as libbz2 decodes them (`bzip2 -dc` is no
  // oracle here: it drops up to 5,000 decoded bytes when the stream ends early).
  std::string decoded;
  ASSERT_EQ(Py("import bz2, sys\nprint(len(bz2.BZ2Decompressor().decompress(open(sys.argv[1], 'rb').read())))\n",
               {archive}, &decoded),
            0);
  const int64_t wholeBytes = std::stoll(decoded);
  const auto whole = static_cast<std::size_t>(
      std::count_if(members.begin(), members.end(), [&](const TMember& m) { return m.End <= wholeBytes; }));
  ASSERT_GT(whole, 0u);
  ASSERT_LT(whole, members.size());
  for (const TMember& m : members) qp::test::WriteFileMakingFolders(out + "/" + m.Name, "kept");
  TReport r;
  RunExtractor(archive, out, r);
  EXPECT_TRUE(r.Has(kCrcError)) << r.Text();
  for (std::size_t i = 0; i < members.size(); ++i)
    EXPECT_EQ(ReadFile(out + "/" + members[i].Name),
              i < whole ? ReadFile(src + "/" + members[i].Name) : "kept")
        << members[i].Name;
}

}  // namespace
