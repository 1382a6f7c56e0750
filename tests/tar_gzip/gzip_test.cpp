// gzip and compress (.Z) files, the tar.gz and tar.bz2 writers, tar archives inside compressed
// files, JAR archives and the tester's dispatch for these types, checked with gzip, compress,
// GNU tar, bzip2, unzip, 7zz and python.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/codecs/Lzw.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/gzip/GZip.h"
#include "engine/formats/gzip/UnGZip.h"
#include "engine/formats/tar/TarBZ.h"
#include "engine/formats/tar/TarGZ.h"
#include "engine/formats/zip/Jar.h"
#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "tests/tar_gzip/tg_util.h"

namespace {

namespace fs = std::filesystem;
using namespace tg;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

std::string Str(const Bytes& B) { return std::string(B.begin(), B.end()); }

// One file gzipped by TGZip into Target.
int GZipOne(const std::string& Source, const std::string& Target, TReport& R,
            const std::function<void(TGZip&)>& Tune = {}) {
  TGZip g;
  R.Attach(g);
  g.SetArchiveFile(Target);
  g.SetFileSpec({Source});
  g.SetRecurseDirs(false);
  g.SetStoredDirNames(sdNone);
  g.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& M) { M = omOverwrite; };
  if (Tune) Tune(g);
  return g.Compress();
}

// ---- the gzip writer --------------------------------------------------------------------------

TEST(GZipWriter, EveryOutputPassesGzip) {
  if (!Have(kGzip)) GTEST_SKIP() << "gzip not installed";
  TempDir t("qpgz");
  struct Case {
    std::string Name;
    Bytes Data;
    TDeflateType Level;
  };
  const Case cases[] = {
      {"empty.txt", {}, dtDeflateN},          {"text.txt", Text(200000), dtDeflateN},
      {"fast.txt", Text(50000), dtDeflateF},  {"max.txt", Text(50000), dtDeflateX},
      {"stored.txt", Text(50000), dtDeflateS}, {"random.bin", qp::test::RandomBytes(70000), dtDeflateN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string src = t.Sub(c.Name), gz = src + ".gz";
    WriteFile(src, c.Data);
    qp::test::SetFileTime(src, 1500000003);
    TReport r;
    ASSERT_EQ(GZipOne(src, gz, r, [&](TGZip& g) { g.SetDeflateType(c.Level); }), 1) << r.Text();
    std::string out;
    EXPECT_EQ(Exec({kGzip, "-t", gz}, &out), 0) << out;
    ASSERT_EQ(Exec({kGzip, "-dc", gz}, &out), 0);
    EXPECT_EQ(out, Str(c.Data));
    const std::string bytes = ReadFile(gz);
    // 1F 8B, deflate, FNAME, MTIME of the file, XFL 2 (4 when empty), OS 0, then the name.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x1F\x8B\x08\x08", 4));
    EXPECT_EQ(bytes.substr(4, 4), std::string("\x03\x2F\x68\x59", 4));  // 1500000003
    EXPECT_EQ(static_cast<uint8_t>(bytes[8]), c.Data.empty() ? 4 : 2);
    EXPECT_EQ(bytes.substr(10, c.Name.size() + 1), c.Name + '\0');
    if (c.Data.empty()) {
      EXPECT_EQ(bytes.substr(bytes.size() - 10), std::string("\x03\x00\0\0\0\0\0\0\0\0", 10));
    }
  }
}

TEST(GZipWriter, GzipListShowsOurTimeAndName) {
  if (!Have(kGzip)) GTEST_SKIP() << "gzip not installed";
  // A zone away from UTC, for the engine and for gzip alike.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  TempDir t("qpgz");
  const std::string src = t.Sub("report.txt");
  WriteFile(src, Text(1000));
  const time_t when = 1700000001;
  qp::test::SetFileTime(src, when);
  TReport r;
  ASSERT_EQ(GZipOne(src, t.Sub("r.gz"), r), 1) << r.Text();
  std::string out;
  ASSERT_EQ(Exec({kGzip, "-lvN", t.Sub("r.gz")}, &out), 0) << out;
  char expected[32];
  struct tm tmv {};
  ::localtime_r(&when, &tmv);
  std::strftime(expected, sizeof expected, "%b %e %H:%M", &tmv);
  EXPECT_NE(out.find(expected), std::string::npos) << out << " wants " << expected;
  EXPECT_NE(out.find("report.txt"), std::string::npos) << out;
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(GZipWriter, NamingRulesAndSourcesThatAreKept) {
  TempDir t("qpgz");
  const std::string dir = t.Sub("d");
  for (const char* n : {"report.txt", "report.doc", "notes.txt", "data.gz"}) WriteFileMakingFolders(dir + "/" + n, n);
  struct Case {
    TGZipExt Ext;
    std::string Source, Target;
  };
  for (const Case& c : std::vector<Case>{{exAppendGZ, "notes.txt", "notes.gz"},
                                         {exUnderScore, "notes.txt", "notes.tx_"},
                                         {exNone, "notes.txt", "notes.txt.gz"}}) {
    EXPECT_EQ(TGZip::TargetName(dir + "/" + c.Source, dir + "/" + (c.Ext == exNone ? c.Target : c.Source), c.Ext, ".gz"),
              dir + "/" + c.Target);
  }
  EXPECT_EQ(TGZip::TargetName(dir + "/notes.txt", dir + "/notes.txt", exNone, ".gz"), dir + "/notes.gz");

  // Two sources, one target: the second replaces the first after OnFileExists; a file
  // whose target is itself is never touched.
  TGZip g;
  TReport r;
  r.Attach(g);
  int asked = 0;
  g.OnFileExists = [&](TObject*, const std::string&, TDateTime, TOverwriteMode& M) {
    ++asked;
    M = omOverwrite;
  };
  g.DefaultDir = dir;
  g.SetFileSpec({dir + "/report.*", dir + "/data.gz"});
  g.SetStoredDirNames(sdNone);
  EXPECT_EQ(g.Compress(), 2) << r.Text();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(r.Has(25191)) << r.Text();
  EXPECT_EQ(ReadFile(dir + "/data.gz"), "data.gz");

  // Moving: the second source of the same target stays, since the first is gone already.
  TGZip m;
  TReport rm;
  rm.Attach(m);
  m.DefaultDir = dir;
  m.SetConfirmOverwrites(false);
  m.SetSwitch(swMove);
  m.DeleteFileProc = [](const std::string& P, TDeleteOptions) { return ::unlink(P.c_str()) == 0; };
  m.SetFileSpec({dir + "/report.*"});
  EXPECT_EQ(m.Compress(), 1) << rm.Text();
  EXPECT_EQ(fs::exists(dir + "/report.txt") + fs::exists(dir + "/report.doc"), 1);
  EXPECT_TRUE(rm.Has(25191)) << rm.Text();
}

// A file named without wildcards is that file only, also when the run goes into subfolders
// (as the programs add): "d/readme.txt" once also took d/sub/readme.txt, whose bytes ended up
// in the one target.
TEST(GZipWriter, ANamedFileIsThatFileOnlyInSubfolderRuns) {
  for (const char* name : {"r.gz", "r.bz2"}) {
    SCOPED_TRACE(name);
    TempDir t("qpgzname");
    const std::string dir = t.Sub("d"), out = t.Sub("out");
    WriteFileMakingFolders(dir + "/readme.txt", "top");
    WriteFileMakingFolders(dir + "/sub/readme.txt", "below");
    fs::create_directories(out);
    TReport r;
    EXPECT_EQ(RunWriter(out + "/" + name, dir, {"readme.txt"}, r), 1) << r.Text();
    EXPECT_TRUE(r.Codes.empty()) << r.Text();
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(out)) made.push_back(e.path().filename().string());
    ASSERT_EQ(made.size(), 1u);  // the .bz2 writer names its output after the source
    std::string text;
    EXPECT_EQ(Exec({std::string(name) == "r.gz" ? kGzip : kBzip2, "-dc", out + "/" + made[0]}, &text), 0) << text;
    EXPECT_EQ(text, "top");
  }
}

// A source that gives fewer bytes than its size (a kernel file that says 4096) is reported as
// the source's read error, and no output is made: gzip called it a write error of the target,
// bzip2 said nothing at all.
TEST(GZipWriter, ASourceThatEndsEarlyIsReportedAsSuch) {
  std::string shrinking;
  for (const char* p : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                        "/sys/devices/system/cpu/online"}) {
    struct stat st {};
    if (::stat(p, &st) == 0 && S_ISREG(st.st_mode) && static_cast<off_t>(ReadFile(p).size()) < st.st_size) {
      shrinking = p;
      break;
    }
  }
  if (shrinking.empty()) GTEST_SKIP() << "no file here that is shorter than its size";
  for (const char* name : {"s.gz", "s.bz2"}) {
    SCOPED_TRACE(name);
    TempDir t("qpgzshort");
    TReport r;
    const std::string folder = shrinking.substr(0, shrinking.rfind('/'));
    EXPECT_EQ(RunWriter(t.Sub(name), folder, {shrinking.substr(folder.size() + 1)}, r), 0);
    ASSERT_EQ(r.Codes, std::vector<int>{25236}) << r.Text();
    EXPECT_EQ(r.ErrorNames[0], shrinking);
    EXPECT_TRUE(fs::is_empty(t.Path()));
  }
}

// A pipe, a character device (through a link) or a socket where the gzip or bzip2 writer puts
// its file: the writer says it cannot open it, asks nothing, writes nothing and leaves it as it
// was. (They asked about it and then put the new file in its place, or over the device itself
// when reached through the link.) Each run is a child, so a wait on the pipe would show.
TEST(SingleFileWriters, PipeDeviceOrSocketTargetIsAnOpenError) {
  TempDir t("qpgznofile");
  WriteFileMakingFolders(t.Sub("src/a.bin"), "some text\n");
  const std::string zero = qp::test::ZeroDevice(t.Sub("zero"));
  int n = 0;
  for (const char* ext : {".gz", ".bz2"})
    for (qp::test::TNoFile kind : {qp::test::TNoFile::Pipe, qp::test::TNoFile::Device, qp::test::TNoFile::Socket}) {
      const std::string out = t.Sub("out" + std::to_string(n++));
      fs::create_directories(out);
      const std::unique_ptr<TCompBase> probe = CreateWriterFor(out + "/a" + ext);
      ASSERT_TRUE(probe);
      const auto* bz = dynamic_cast<const TBZip*>(probe.get());
      const std::string target =
          bz ? BZipTargetName(t.Sub("src/a.bin"), out, bz->DefaultExt(), bz->KeepFileExt()) : out + "/a.gz";
      SCOPED_TRACE(target);
      ASSERT_TRUE(qp::test::MakeNoFile(kind, target, zero));
      const int status = qp::test::RunInChild([&] {
        TReport r;
        bool asked = false;
        const int done = RunWriter(out + "/a" + ext, t.Sub("src"), {"a.bin"}, r, swAdd, [&](TCompBase& w) {
          w.WorkerThreads = 1;
          const TOnFileExists overwrite = [&](TObject*, const std::string&, TDateTime, TOverwriteMode& M) {
            asked = true;
            M = omOverwrite;
          };
          if (auto* g = dynamic_cast<TGZip*>(&w)) g->OnFileExists = overwrite;
          if (auto* b = dynamic_cast<TBZip*>(&w)) b->OnFileExists = overwrite;
        });
        const bool refused = r.Codes == std::vector<int>{ERR_OPENING_FILE} && r.ErrorNames[0] == target;
        return done == 0 && !asked && refused ? 0 : 1;
      });
      EXPECT_EQ(status, 0) << "-1: the writer did not end; 1: not refused with the open error alone";
      EXPECT_TRUE(qp::test::NoFileAsMade(kind, target, zero));
      EXPECT_EQ(TopNames(out), std::vector<std::string>{fs::path(target).filename().string()});
    }
}

// ---- the gzip and compress reader -----------------------------------------------------------------

TEST(GZipReader, PeerFilesDecode) {
  if (!Have(kGzip)) GTEST_SKIP() << "gzip not installed";
  TempDir t("qpgz");
  const Bytes text = Text(300000), other = qp::test::RandomBytes(40000);
  WriteFile(t.Sub("text.txt"), text);
  WriteFile(t.Sub("other.bin"), other);
  struct Case {
    std::string File;
    std::vector<std::string> Argv;  // output to the file; empty: made below
    std::string OutName;
    Bytes Expected;
  };
  std::vector<Case> cases;
  for (const char* level : {"-1", "-6", "-9"})
    cases.push_back({std::string("g") + level + ".gz", {kGzip, level, "-c", t.Sub("text.txt")}, "text.txt", text});
  cases.push_back({"noname.gz", {kGzip, "-n", "-c", t.Sub("text.txt")}, "noname", text});
  std::string out;
  // python: FEXTRA and FCOMMENT added to a member; two members joined.
  ASSERT_EQ(Py("import sys, gzip\n"
               "d = gzip.compress(open(sys.argv[1], 'rb').read(), mtime=1234567890)\n"
               "h = bytes([0x1f, 0x8b, 8, 0x04 | 0x08 | 0x10]) + d[4:10]\n"
               "h += (6).to_bytes(2, 'little') + b'AB\\x02\\x00xy' + b'py.txt\\0' + b'a comment\\0'\n"
               "open(sys.argv[2], 'wb').write(h + d[10:])\n"
               "e = gzip.compress(open(sys.argv[3], 'rb').read())\n"
               "open(sys.argv[4], 'wb').write(d + e)\n",
               {t.Sub("text.txt"), t.Sub("fields.gz"), t.Sub("other.bin"), t.Sub("joined.gz")}, &out),
            0)
      << out;
  Bytes joined = text;
  joined.insert(joined.end(), other.begin(), other.end());
  cases.push_back({"fields.gz", {}, "py.txt", text});
  cases.push_back({"joined.gz", {}, "joined", joined});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    if (!c.Argv.empty()) {
      ASSERT_EQ(Capture(c.Argv, t.Sub(c.File)), 0);
    }
    TReport r;
    const std::string dir = t.Sub("out-" + c.File);
    EXPECT_EQ(RunExtractor(t.Sub(c.File), dir, r), 1) << r.Text();
    EXPECT_EQ(qp::test::ReadBytes(dir + "/" + c.OutName), c.Expected);
    TReport rt;
    EXPECT_EQ(RunExtractor(t.Sub(c.File), dir, rt, 7), 1) << rt.Text();
    EXPECT_TRUE(rt.Failed.empty() && rt.Codes.empty()) << rt.Text();
  }
}

TEST(GZipReader, EntryNames) {
  struct Case {
    const char* Stored;  // nullptr: no FNAME
    const char* Archive;
    const char* Name;
  };
  const Case cases[] = {
      {nullptr, "/d/x.gz", "x"},         {nullptr, "/d/data.tgz", "data.tar"}, {nullptr, "/d/photo_tar", "photo.tar"},
      {nullptr, "/d/x.tar.Z", "x.tar"},  {nullptr, "/d/y.GZIP", "y"},         {"inner.txt", "/d/x.gz", "inner.txt"},
      {"caf\xC3\xA9", "/d/x.gz", "caf\xC3\xA9"}, {"\x82t\x82", "/d/x.gz", "\x82t\x82"},  // not UTF-8: the bytes, as gzip -N makes them
  };
  for (const Case& c : cases) {
    TGZipHeader h;
    h.Magic = 0x8B1F;
    h.HasName = c.Stored != nullptr;
    if (c.Stored) h.Name = c.Stored;
    EXPECT_EQ(GZipEntryName(h, c.Archive), c.Name) << c.Archive;
  }
}

TEST(GZipReader, RefusedAndDamagedMembers) {
  TempDir t("qpgz");
  const std::string src = t.Sub("s.txt");
  WriteFile(src, Text(20000));
  TReport w;
  ASSERT_EQ(GZipOne(src, t.Sub("good.gz"), w), 1);
  const std::string good = ReadFile(t.Sub("good.gz"));
  struct Case {
    std::string Name;
    std::string Bytes;
    int Code;
    bool Output;  // an output was begun; it fails and is removed
  };
  auto flag = [&](uint8_t Bits) {
    std::string b = good;
    b[3] = static_cast<char>(b[3] | Bits);
    return b;
  };
  std::string badCrc = good, lyingSize = good, method = good;
  badCrc[good.size() - 6] ^= 1;
  lyingSize[good.size() - 2] ^= 1;
  method[2] = 9;
  std::string badSecond = good + good;
  badSecond[good.size() + 30] ^= 0x77;
  const Case cases[] = {
      {"header CRC flag", flag(0x02), 25265, false}, {"enciphered flag", flag(0x20), 25290, false},
      {"reserved flags", flag(0x40), 25114, false},  {"method 9", method, 25326, false},
      {"wrong CRC", badCrc, 25151, true},            {"wrong size", lyingSize, 25151, true},
      {"cut short", good.substr(0, good.size() / 2), 25151, true},
      {"damaged second member", badSecond, 25151, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = t.Sub("bad" + std::to_string(n) + ".gz"), dir = t.Sub("out" + std::to_string(n++));
    WriteFile(file, c.Bytes);
    TReport r;
    RunExtractor(file, dir, r);
    EXPECT_TRUE(r.Has(c.Code)) << r.Text();
    EXPECT_FALSE(fs::exists(dir + "/s.txt"));
    if (c.Output) {
      EXPECT_FALSE(r.Failed.empty()) << r.Text();
    }
  }
}

TEST(GZipReader, LargeOutputsAreCancelledAndCheckedAgainstTheTrailer) {
  TempDir t("qpgz");
  std::string out;
  // 64 MB of zero bytes in about 64 KB; a copy whose trailer claims a smaller size.
  ASSERT_EQ(Py("import sys, gzip\nd = gzip.compress(bytes(64 << 20), mtime=1)\n"
               "open(sys.argv[1], 'wb').write(d)\n"
               "open(sys.argv[2], 'wb').write(d[:-4] + (1000).to_bytes(4, 'little'))\n",
               {t.Sub("bomb.gz"), t.Sub("lying.gz")}, &out),
            0)
      << out;
  TReport cancelled;
  int reports = 0;
  RunExtractor(t.Sub("bomb.gz"), t.Sub("out"), cancelled, 7, true, [&](TUnBase& x) {
    x.OnProgress = [&](TObject*, uint8_t ByFile, uint8_t) {
      ++reports;
      if (ByFile >= 10) x.SetCancel(true);
    };
  });
  EXPECT_TRUE(cancelled.Has(25443)) << cancelled.Text();
  EXPECT_TRUE(cancelled.Passed.empty());
  EXPECT_GT(reports, 1);
  TReport lying;
  RunExtractor(t.Sub("lying.gz"), t.Sub("out"), lying, 7);
  EXPECT_TRUE(lying.Has(25151)) << lying.Text();
}

TEST(GZipReader, StoredNamesStayInsideTheTarget) {
  TempDir t("qpgz");
  for (const std::string& stored : {std::string("../up.txt"), t.Sub("abs.txt"), std::string("a/../../b.txt")}) {
    SCOPED_TRACE(stored);
    std::string out;
    ASSERT_EQ(Py("import sys, gzip\nd = gzip.compress(b'payload', mtime=1)\n"
                 "open(sys.argv[1], 'wb').write(d[:3] + bytes([8]) + d[4:10] + sys.argv[2].encode() + b'\\0' + d[10:])\n",
                 {t.Sub("evil.gz"), stored}, &out),
              0)
        << out;
    TReport r;
    RunExtractor(t.Sub("evil.gz"), t.Sub("target"), r);
    EXPECT_TRUE(r.Has(25245)) << r.Text();
    EXPECT_EQ(TopNames(t.Path()), (std::vector<std::string>{"evil.gz", "target"}));
    EXPECT_TRUE(fs::is_empty(t.Sub("target")));
  }
}

TEST(GZipReader, DirectoryReaderListsOneEntry) {
  if (!Have(kGzip) || !Have(kBzip2) || !Have(kCompress)) GTEST_SKIP() << "gzip, bzip2 or compress missing";
  TempDir t("qpgz");
  const Bytes data = Text(50000);
  WriteFile(t.Sub("data.txt"), data);
  ASSERT_EQ(Capture({kGzip, "-c", t.Sub("data.txt")}, t.Sub("named.gz")), 0);
  ASSERT_EQ(Capture({kGzip, "-n", "-c", t.Sub("data.txt")}, t.Sub("site_tar")), 0);
  ASSERT_EQ(Capture({kCompress, "-c", t.Sub("data.txt")}, t.Sub("old.tar.Z")), 0);
  ASSERT_EQ(Capture({kBzip2, "-c", t.Sub("data.txt")}, t.Sub("pack.tbz2")), 0);
  struct Case {
    const char* File;
    const char* Name;
    bool FullSize;  // the unpacked size is known
  };
  for (const Case& c : {Case{"named.gz", "data.txt", true}, Case{"site_tar", "site.tar", true},
                        Case{"old.tar.Z", "old.tar", false}, Case{"pack.tbz2", "pack.tar", false}}) {
    SCOPED_TRACE(c.File);
    TArcDir dir;
    dir.SetArchiveFile(t.Sub(c.File));
    dir.SetFileSpec({"*"});
    std::vector<std::string> names;
    int64_t size = 0;
    dir.OnRead = [&](TObject*, int64_t, int) {
      names.push_back(dir.EntryName());
      size = dir.UnpackedSize();
    };
    ASSERT_TRUE(dir.Activate());
    EXPECT_EQ(names, std::vector<std::string>{c.Name});
    EXPECT_EQ(dir.FileCount(), 1);
    if (c.FullSize) {
      EXPECT_EQ(size, static_cast<int64_t>(data.size()));
    }
  }
}

TEST(Compress, PeerWidthsDecode) {
  if (!Have(kCompress)) GTEST_SKIP() << "ncompress not installed";
  TempDir t("qpz");
  // compress -b9 fills its table after a few hundred bytes and then writes codes it cannot
  // represent (neither its own nor any other reader decodes them), so 9 bits get a short text.
  WriteFile(t.Sub("short.txt"), Text(200));
  WriteFile(t.Sub("text.txt"), Text(400000));
  WriteFile(t.Sub("zeros.bin"), Bytes(1000000, 0));
  for (int bits = 9; bits <= 16; ++bits) {
    for (const char* name : {"short.txt", "text.txt", "zeros.bin"}) {
      if (bits == 9 && std::string(name) != "short.txt") continue;
      SCOPED_TRACE(std::string(name) + " -b" + std::to_string(bits));
      fs::create_directories(t.Sub("b" + std::to_string(bits)));
      const std::string z = t.Sub("b" + std::to_string(bits) + "/" + name + ".Z");
      ASSERT_EQ(Capture({kCompress, "-b" + std::to_string(bits), "-c", t.Sub(name)}, z), 0);
      TReport r;
      const std::string dir = t.Sub("out");
      EXPECT_EQ(RunExtractor(z, dir, r), 1) << r.Text();
      EXPECT_EQ(ReadFile(dir + "/" + name), ReadFile(t.Sub(name)));
      fs::remove_all(dir);
    }
  }
}

// Decodes a .Z image held in memory; the output goes to Out.
TLzwResult DecodeBytes(const std::string& Z, std::string& Out, std::size_t PoolLimit = std::size_t{8} << 20) {
  std::size_t at = 0;
  TLzwHooks h;
  h.Read = [&](uint8_t* B, int32_t N) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(N), Z.size() - at);
    std::memcpy(B, Z.data() + at, n);
    at += n;
    return static_cast<int32_t>(n);
  };
  h.Write = [&](const uint8_t* B, int32_t N) {
    Out.append(reinterpret_cast<const char*>(B), static_cast<std::size_t>(N));
    return true;
  };
  h.PoolLimit = PoolLimit;
  return DecodeLzw(h);
}

TEST(Compress, RefusedStreamsAndTheWalkedStrings) {
  std::string out;
  struct Case {
    std::string Bytes;
    TLzwResult Result;
    std::string Out = {};
  };
  // (compress -C, which should write streams without block mode, writes streams that no
  // reader decodes, its own included; so these are made by hand.)
  const Case cases[] = {
      {std::string("\x1F\x9D\x90", 3) + std::string("\x41\x00", 2), lzwOk, "A"},  // one literal
      // Without block mode 256 is the first entry ("AB"), not the clear code.
      {std::string("\x1F\x9D\x10\x41\x84\x00\x04", 7), lzwOk, "ABAB"},
      {std::string("\x1F\x9D\xF0\x41\x00", 5), lzwFlagsReserved},           // bits 5 and 6
      {std::string("\x1F\x9D\x88\x41\x00", 5), lzwBadWidth},                // 8 bits
      {std::string("\x1F\x9D\x91\x41\x00", 5), lzwBadWidth},                // 17 bits
      {std::string("\x1F\x9D\x90\x01\x03", 5), lzwBadFirstCode},            // first code 257
      {std::string("\x1F\x9D\x90\x41\xFE\x03", 6), lzwCorrupt},             // a code past the next free one
      {std::string("\x1F\x9D", 2), lzwCorrupt},
      // The first byte of a code, the rest cut off.
      {std::string("\x1F\x9D\x90\x41", 4), lzwCut},
  };
  for (const Case& c : cases) {
    out.clear();
    EXPECT_EQ(DecodeBytes(c.Bytes, out), c.Result);
    if (c.Result == lzwOk) {
      EXPECT_EQ(out, c.Out);
    }
  }
  // Long runs make long strings; with a small pool the later ones are walked in the table,
  // and the bytes are the same.
  if (!Have(kCompress)) GTEST_SKIP() << "ncompress not installed";
  TempDir t("qpz");
  Bytes data(2000000, 'a');
  const Bytes tail = Text(500000);
  data.insert(data.end(), tail.begin(), tail.end());
  WriteFile(t.Sub("runs"), data);
  ASSERT_EQ(Capture({kCompress, "-c", t.Sub("runs")}, t.Sub("runs.Z")), 0);
  const std::string z = ReadFile(t.Sub("runs.Z"));
  std::string pooled, walked;
  EXPECT_EQ(DecodeBytes(z, pooled), lzwOk);
  EXPECT_EQ(DecodeBytes(z, walked, 4096), lzwOk);
  EXPECT_EQ(pooled, Str(data));
  EXPECT_EQ(walked, Str(data));
}

// ---- tar inside gzip and bzip2 ------------------------------------------------------------------

TEST(NestedTar, GnuTarGzAndBz2ExtractInOneRun) {
  if (!Have(kTar) || !Have(kGzip) || !Have(kBzip2)) GTEST_SKIP() << "GNU tar, gzip or bzip2 missing";
  TempDir t("qpnest");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/a.txt", Str(Text(40000)));
  WriteFileMakingFolders(src + "/sub/b.bin", qp::test::RandomBytes(30000));
  WriteFileMakingFolders(src + "/noext", "no dot");
  for (const char* kind : {"z", "j"}) {
    SCOPED_TRACE(kind);
    const std::string archive = t.Sub(std::string("site.") + (kind[0] == 'z' ? "tgz" : "tbz"));
    ASSERT_EQ(Exec({kTar, std::string("-c") + kind + "f", archive, "a.txt", "sub", "noext"}, nullptr, src), 0);
    const std::string dir = t.Sub(std::string("out-") + kind);
    fs::create_directories(dir);
    WriteFile(dir + "/site.tar~", "an editor's backup");
    TReport r;
    std::vector<std::string> changed;
    EXPECT_EQ(RunExtractor(archive, dir, r, 0, true,
                           [&](TUnBase& x) {
                             x.OnChangeArchive = [&](TObject*, const std::string& Name, TArcType Type) {
                               if (Type == atTar) changed.push_back(Name);
                             };
                           }),
              3)
        << r.Text();
    EXPECT_TRUE(r.Codes.empty()) << r.Text();
    auto expected = Snapshot(src);
    expected["site.tar~"] = Snapshot(dir)["site.tar~"];
    EXPECT_EQ(Snapshot(dir), expected);
    EXPECT_EQ(ReadFile(dir + "/site.tar~"), "an editor's backup");
    EXPECT_EQ(changed.size(), 1u);
    // Declined: the tar file is the result.
    const std::string kept = t.Sub(std::string("kept-") + kind);
    TReport rk;
    EXPECT_EQ(RunExtractor(archive, kept, rk, 0, false), 1) << rk.Text();
    EXPECT_EQ(TopNames(kept), std::vector<std::string>{"site.tar"});
    // Tested: the tar's entries are tested in the same run (nothing is left behind).
    TZipCheck check;
    std::vector<std::string> tested;
    check.OnStatus = [&](TObject*, const std::string& Name, bool Pass) {
      if (Pass) tested.push_back(Name);
    };
    check.OnNestedTarFile = [](TObject*, const std::string&, bool& Untar) { Untar = true; };
    check.SetArchiveFile(archive);
    check.SetFileSpec({"*"});
    check.Activate();
    std::sort(tested.begin(), tested.end());
    EXPECT_EQ(tested, (std::vector<std::string>{"a.txt", "noext", "site.tar", "sub/b.bin"}));
  }
}

// Extracted again over its own files, every one of them kept (skipped silently or by the
// overwrite question): the run leaves the target as it was, no tar in it and none in the
// temporary folder, and counts no file done. A tar of which the masks want nothing (they name
// the compressed file's own entry) is still the result.
TEST(NestedTar, SkippedEntriesLeaveNoTarBehind) {
  if (!Have(kTar) || !Have(kGzip) || !Have(kBzip2)) GTEST_SKIP() << "GNU tar, gzip or bzip2 missing";
  TempDir t("qpnestskip");
  const std::string src = t.Sub("src"), temp = t.Sub("temp");
  WriteFileMakingFolders(src + "/a.txt", Str(Text(4000)));
  WriteFileMakingFolders(src + "/sub/b.txt", "b");
  fs::create_directories(temp);
  for (const char* kind : {"z", "j"}) {
    for (const bool ask : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (ask ? " asked" : " silent"));
      const std::string archive = t.Sub(std::string("site.") + (kind[0] == 'z' ? "tgz" : "tbz"));
      ASSERT_EQ(Exec({kTar, std::string("-c") + kind + "f", archive, "a.txt", "sub"}, nullptr, src), 0);
      const std::string dir = t.Sub(std::string("out-") + kind + (ask ? "-ask" : ""));
      TReport first;
      ASSERT_EQ(RunExtractor(archive, dir, first), 2) << first.Text();
      const auto before = Snapshot(dir);
      TReport again;
      const auto keep = [&](TUnBase& x) {
        x.SetTempDir(temp);
        x.SetConfirmOverwrites(ask);
        x.SetOverwriteMode(omSkip);
        x.OnFileExists = [](TObject*, const std::string&, std::string&, TOverwriteMode& M) { M = omSkip; };
      };
      EXPECT_EQ(RunExtractor(archive, dir, again, 0, true, keep), 0) << again.Text();
      EXPECT_EQ(Snapshot(dir), before);
      EXPECT_TRUE(fs::is_empty(temp));
      // Nothing of the tar wanted: the tar is what comes out.
      const std::string none = t.Sub(std::string("none-") + kind + (ask ? "-ask" : ""));
      TReport rn;
      RunExtractor(archive, none, rn, 0, true, [&](TUnBase& x) {
        keep(x);
        x.SetFileSpec({"site.tar"});
      });
      EXPECT_EQ(TopNames(none), std::vector<std::string>{"site.tar"}) << rn.Text();
      EXPECT_TRUE(fs::is_empty(temp));
    }
  }
}

// ---- tar.gz, tar.bz2 and JAR writers ------------------------------------------------------------

TEST(CompressedTar, WritersKeepTheNameAndPassThePeers) {
  if (!Have(kTar) || !Have(kGzip) || !Have(kBzip2)) GTEST_SKIP() << "GNU tar, gzip or bzip2 missing";
  TempDir t("qptgz");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/a.txt", Str(Text(40000)));
  WriteFileMakingFolders(src + "/sub/b.bin", qp::test::RandomBytes(30000));
  for (const char* name : {"site.tgz", "site.tar.gz", "site.tbz", "site.tar.bz2"}) {
    SCOPED_TRACE(name);
    const std::string archive = t.Sub(name);
    const bool gz = std::string(name).find('g') != std::string::npos;
    for (int round = 0; round < 2; ++round) {  // the second run replaces the archive
      TReport r;
      ASSERT_EQ(RunWriter(archive, src, {"a.txt", "sub"}, r), 2) << r.Text();
    }
    EXPECT_EQ(TopNames(t.Path()), (std::vector<std::string>{name, "src"}));  // nothing left beside
    std::string out;
    ASSERT_EQ(Exec({kTar, gz ? "-tzf" : "-tjf", archive}, &out), 0) << out;
    EXPECT_EQ(out, "sub/b.bin\na.txt\n");  // folders' contents come first
    EXPECT_EQ(Exec({gz ? kGzip : kBzip2, "-t", archive}, &out), 0) << out;
    EXPECT_EQ(Exec({kTar, "--compare", gz ? "-z" : "-j", "-f", archive}, &out, src), 0) << out;
    fs::remove(archive);
  }
  std::unique_ptr<TCompBase> w = CreateWriterFor(t.Sub("x.tar.gz"));
  w->SetArcType(atZip);
  EXPECT_EQ(w->ArcType(), atTarGz);
}

TEST(CompressedTar, MovedSourcesGoOnlyWithTheFinalArchive) {
  TempDir t("qptgz");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/a.txt", "a");
  // The archive's name is taken by a folder: the gzip step fails, and the sources stay.
  fs::create_directories(t.Sub("busy.tgz"));
  TReport r;
  EXPECT_EQ(RunWriter(t.Sub("busy.tgz"), src, {"a.txt"}, r, swMove), 0);
  EXPECT_TRUE(fs::exists(src + "/a.txt"));
  TReport ok;
  EXPECT_EQ(RunWriter(t.Sub("done.tar.bz2"), src, {"a.txt"}, ok, swMove,
                      [](TCompBase& w) {
                        w.DeleteFileProc = [](const std::string& P, TDeleteOptions) { return ::unlink(P.c_str()) == 0; };
                      }),
            1)
      << ok.Text();
  EXPECT_FALSE(fs::exists(src + "/a.txt"));
  EXPECT_TRUE(fs::exists(t.Sub("done.tar.bz2")));
}

TEST(Jar, WrittenJarsPassThePeers) {
  TempDir t("qpjar");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n");
  WriteFileMakingFolders(src + "/org/x/A.class", Str(Text(3000, 5)));
  WriteFileMakingFolders(src + "/org/x/readme.txt", Str(Text(20000)));
  TJar jar;
  jar.SetCompressMethod(cmBz2);
  EXPECT_EQ(jar.CompressMethod(), cmDeflate);
  jar.SetArcType(atZip);
  EXPECT_EQ(jar.ArcType(), atJar);
  TReport r;
  const std::string archive = t.Sub("app.jar");
  ASSERT_EQ(RunWriter(archive, src, {"META-INF", "org"}, r), 3) << r.Text();
  std::string out;
  if (Have(kUnzip)) {
    EXPECT_EQ(Exec({kUnzip, "-tq", archive}, &out), 0) << out;
  }
  if (Have(k7zz)) {
    EXPECT_EQ(Exec({k7zz, "t", "-bd", archive}, &out), 0) << out;
  }
  EXPECT_EQ(Py("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
               "print(sorted(set(i.compress_type for i in z.infolist())))\n",
               {archive}, &out),
            0)
      << out;
  EXPECT_EQ(out, "[0, 8]\n");  // the short manifest is stored
}

// ---- the tester's dispatch ------------------------------------------------------------------------

TEST(Tester, TestsEveryTypeOfTheTable) {
  if (!Have(kTar) || !Have(kGzip) || !Have(kBzip2) || !Have(kCompress)) GTEST_SKIP() << "peers missing";
  TempDir t("qptest");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/a.txt", Str(Text(9000)));
  ASSERT_EQ(Exec({kTar, "-cf", t.Sub("t.tar"), "a.txt"}, nullptr, src), 0);
  ASSERT_EQ(Capture({kGzip, "-c", src + "/a.txt"}, t.Sub("a.txt.gz")), 0);
  ASSERT_EQ(Capture({kBzip2, "-c", src + "/a.txt"}, t.Sub("a.txt.bz2")), 0);
  ASSERT_EQ(Capture({kCompress, "-c", src + "/a.txt"}, t.Sub("a.txt.Z")), 0);
  for (const char* f : {"t.tar", "a.txt.gz", "a.txt.bz2", "a.txt.Z"}) {
    SCOPED_TRACE(f);
    TZipCheck check;
    TReport r;
    check.OnError = [&](TObject*, const std::string& N, const std::string&, const std::string&, int C) {
      r.Codes.push_back(C);
      r.ErrorNames.push_back(N);
    };
    std::vector<std::string> passed;
    check.OnStatus = [&](TObject*, const std::string& Name, bool Pass) {
      if (Pass) passed.push_back(Name);
    };
    check.SetArchiveFile(t.Sub(f));
    check.SetFileSpec({"*"});
    check.Activate();
    EXPECT_EQ(passed, std::vector<std::string>{"a.txt"}) << r.Text();
    EXPECT_TRUE(r.Codes.empty()) << r.Text();
  }
}

}  // namespace
