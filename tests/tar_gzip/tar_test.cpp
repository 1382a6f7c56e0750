// Tar archives: the header codec, both directions with GNU tar, bsdtar and python's tarfile
// (GNU, ustar and PAX forms), updates that keep the other entries byte for byte, and hostile
// archives that must not write outside the target folder.
#include <gtest/gtest.h>
#include <grp.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/formats/tar/Tar.h"
#include "engine/formats/tar/TarHeader.h"
#include "engine/formats/tar/UnTar.h"
#include "engine/io/Streams.h"
#include "engine/read/ArcDir.h"
#include "tests/support/ListedNames.h"
#include "tests/tar_gzip/tg_util.h"

namespace {

namespace fs = std::filesystem;
using namespace tg;
using qp::test::TempDir;
using qp::test::WriteFileMakingFolders;

// ---- the codec ------------------------------------------------------------------------------

TEST(TarCodec, NumberFields) {
  struct Case {
    std::vector<uint8_t> Field;
    bool Ok;
    int64_t Value;
  };
  auto text = [](const char* s, int width) {
    std::vector<uint8_t> f(static_cast<std::size_t>(width), 0);
    std::memcpy(f.data(), s, std::min<std::size_t>(std::strlen(s), f.size()));
    return f;
  };
  std::vector<uint8_t> big(12, 0), minusOne(12, 0xFF), bad256(12, 0);
  big[0] = 0x80;
  big[7] = 0x02;  // 2 << 32 = 8 GiB
  bad256[0] = 0x81;
  const Case cases[] = {
      {text("0000644", 8), true, 0644},       {text("   644 ", 8), true, 0644},
      {text("", 8), true, 0},                 {text("77777777777", 12), true, 8589934591LL},
      {big, true, 8589934592LL},              {minusOne, true, -1},
      {text("12a4", 8), false, 0},            {text("0008", 8), false, 0},
      {bad256, false, 0},
  };
  for (const Case& c : cases) {
    int64_t v = -99;
    EXPECT_EQ(ReadTarNumber(c.Field.data(), static_cast<int>(c.Field.size()), v), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(v, c.Value);
    }
  }
  // Written octal while it fits, base-256 beyond (sizes from 8 GiB, negative times, uids
  // beyond 7 octal digits); read back unchanged.
  for (auto [value, width, octal] : std::vector<std::tuple<int64_t, int, bool>>{
           {8589934591LL, 12, true}, {8589934592LL, 12, false}, {-1234, 12, false},
           {2097151, 8, true},       {2097152, 8, false},        {0, 8, true}}) {
    uint8_t f[12];
    WriteTarNumber(f, width, value);
    EXPECT_EQ((f[0] & 0x80) == 0, octal) << value;
    int64_t back = 0;
    ASSERT_TRUE(ReadTarNumber(f, width, back)) << value;
    EXPECT_EQ(back, value);
  }
}

TEST(TarCodec, ChecksumsAndPaxRecords) {
  TTarHeaderFields f;
  f.Name = "a.txt";
  f.Size = 5;
  uint8_t h[TarBlockSize];
  BuildTarHeader(h, f);
  EXPECT_TRUE(TarChecksumValid(h));
  EXPECT_EQ(std::memcmp(h + 257, "ustar  ", 8), 0);
  h[0] ^= 1;
  EXPECT_FALSE(TarChecksumValid(h));
  const uint8_t zero[TarBlockSize] = {};
  EXPECT_FALSE(TarChecksumValid(zero));

  // Lengths count their own digits, across a change of digit count; values may hold "=" and
  // line ends.
  std::vector<std::pair<std::string, std::string>> in{
      {"path", std::string(90, 'p')}, {"x", "a=b\nc"}, {"mtime", "1234567890.5"}, {"k", std::string(988, 'v')}};
  const std::string data = MakePaxRecords(in);
  std::vector<std::pair<std::string, std::string>> out;
  ASSERT_TRUE(ParsePaxRecords(data, out));
  EXPECT_EQ(out, in);
  for (const char* bad : {"5 a=b\n", "12 ab\n", "x a=b\n", "6 a=bc"}) {
    out.clear();
    EXPECT_FALSE(ParsePaxRecords(bad, out)) << bad;
  }
}

TEST(TarCodec, NameLengthsAndLongNameRecords) {
  for (std::size_t len : {99u, 100u, 101u, 255u, 300u}) {
    TTarHeaderFields f;
    f.Name = std::string(len, 'n');
    const std::string records = MakeTarEntryRecords(f);
    // Up to 100 bytes the name field holds it all; beyond, a long-name record comes first.
    if (len <= 100) {
      EXPECT_EQ(records.size(), 512u) << len;
    } else {
      const std::size_t data = (len + 1 + 511) / 512 * 512;
      ASSERT_EQ(records.size(), 512u + data + 512u) << len;
      EXPECT_EQ(records.substr(0, 13), "././@LongLink");
      EXPECT_EQ(records[156], 'L');
      int64_t size = 0;
      ASSERT_TRUE(ReadTarNumber(reinterpret_cast<const uint8_t*>(records.data()) + 124, 12, size));
      EXPECT_EQ(size, static_cast<int64_t>(len + 1));
    }
    TMemoryStream32 s;
    s.WriteBuffer(records.data(), static_cast<int32_t>(records.size()));
    TTarReader r(s, s.Size());
    TTarEntry e;
    ASSERT_EQ(r.Next(e), TTarStep::Entry);
    EXPECT_EQ(e.Name, f.Name);
    EXPECT_EQ(r.Next(e), TTarStep::End);
  }
  EXPECT_EQ(TarNameToHost("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(TarNameToHost("\x82t\x82"), "\x82t\x82");  // not UTF-8: the bytes, as GNU tar takes them
}

TEST(TarCodec, PaxGlobalAndLocalRecords) {
  TempDir t("qptar");
  std::string out;
  // A global time for every entry, a local path that overrides the header's name.
  ASSERT_EQ(Py("import sys, io, tarfile\n"
               "with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT, pax_headers={'mtime': '1234567890.75'}) as t:\n"
               "    for name in ['short.txt', 'x' * 120 + '/long.txt']:\n"
               "        i = tarfile.TarInfo(name); i.size = 3; i.mtime = 0\n"
               "        t.addfile(i, io.BytesIO(b'abc'))\n",
               {t.Sub("g.tar")}, &out),
            0)
      << out;
  TFileStream32 s(t.Sub("g.tar"), fmOpenRead);
  TTarReader r(s, s.Size());
  TTarEntry e;
  std::vector<std::string> names;
  while (r.Next(e) == TTarStep::Entry) {
    names.push_back(e.Name);
    EXPECT_EQ(e.Size, 3);
    EXPECT_EQ(e.MTime, 1234567890);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"short.txt", std::string(120, 'x') + "/long.txt"}));

  // Global records with no entry behind them end a sound, empty archive; a local record or a
  // long name without its entry is a cut one.
  ASSERT_EQ(Py("import sys, io, tarfile\n"
               "with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT, pax_headers={'comment': 'x'}) as t:\n"
               "    pass\n"
               "with tarfile.open(sys.argv[2], 'w', format=tarfile.PAX_FORMAT) as t:\n"
               "    i = tarfile.TarInfo('x' * 120); i.size = 0\n"
               "    t.addfile(i)\n"
               "data = open(sys.argv[2], 'rb').read()\n"
               "open(sys.argv[2], 'wb').write(data[:1024] + bytes(len(data) - 1024))\n"
               "open(sys.argv[3], 'wb').write(data[:1024])\n",
               {t.Sub("only-global.tar"), t.Sub("local-alone.tar"), t.Sub("local-at-end.tar")}, &out),
            0)
      << out;
  const std::pair<const char*, TTarStep> ends[] = {
      {"only-global.tar", TTarStep::End}, {"local-alone.tar", TTarStep::Damaged}, {"local-at-end.tar", TTarStep::Damaged}};
  for (const auto& [file, step] : ends) {
    TFileStream32 f(t.Sub(file), fmOpenRead);
    TTarReader reader(f, f.Size());
    EXPECT_EQ(reader.Next(e), step) << file;
  }
}

// ---- a sample tree ---------------------------------------------------------------------------

// Names of 99, 100, 101, 255 (and with Long300, 300) bytes, UTF-8 names, folders, an empty
// file and folder, links, modes and odd-second times.
void MakeTree(const std::string& Root, bool Long300 = true) {
  const std::string root = Root + "/";
  WriteFileMakingFolders(root + "plain.txt", Text(5000));
  WriteFileMakingFolders(root + "exec.sh", "#!/bin/sh\necho hi\n");
  WriteFileMakingFolders(root + "private.key", "secret");
  WriteFileMakingFolders(root + "empty.txt", "");
  fs::create_directories(root + "emptydir");
  WriteFileMakingFolders(root + "sub/deeper/data.bin", qp::test::RandomBytes(70000));
  WriteFileMakingFolders(root + "caf\xC3\xA9/na\xC3\xAFve \xE2\x80\x93 \xC3\xBC.txt", Text(300, 2));
  std::vector<std::size_t> lengths{99, 100, 101, 255};
  if (Long300) lengths.push_back(300);
  for (std::size_t len : lengths) {
    std::string name = "long/";
    // Two folder levels, so that ustar can split every folder and the 255-byte name.
    if (len > 200) name += std::string(90, 'd') + "/" + std::string(59, 'e') + "/";
    name += std::string(len - name.size(), static_cast<char>('a' + len % 26));
    WriteFileMakingFolders(root + name, std::to_string(len));
  }
  fs::create_symlink("plain.txt", root + "link.txt");
  fs::create_symlink("sub", root + "dirlink");
  fs::create_hard_link(root + "sub/deeper/data.bin", root + "hard.bin");
  ::chmod((root + "exec.sh").c_str(), 0755);
  ::chmod((root + "private.key").c_str(), 0600);
  int i = 0;
  for (const auto& e : fs::recursive_directory_iterator(Root))
    if (e.is_regular_file() && !e.is_symlink()) qp::test::SetFileTime(e.path(), 1500000001 + 7 * i++);
}

// ---- ours read by the peers --------------------------------------------------------------------

TEST(TarInterop, OurArchivesPassThePeers) {
  if (!Have(kTar)) GTEST_SKIP() << "GNU tar not installed";
  TempDir t("qptar");
  const std::string src = t.Sub("src"), archive = t.Sub("ours.tar");
  MakeTree(src);
  TReport r;
  ASSERT_GT(RunWriter(archive, src, TopNames(src), r), 0) << r.Text();
  EXPECT_TRUE(r.Codes.empty()) << r.Text();
  EXPECT_EQ(fs::file_size(archive) % TarRecordSize, 0u);
  std::string out;
  ASSERT_EQ(Exec({kTar, "-tvf", archive}, &out), 0) << out;
  EXPECT_NE(out.find("link.txt -> plain.txt"), std::string::npos) << out;
  EXPECT_NE(out.find("-rwxr-xr-x"), std::string::npos) << out;
  EXPECT_EQ(Exec({kTar, "--compare", "-f", archive}, &out, src), 0) << out;
  fs::create_directories(t.Sub("gnu"));
  ASSERT_EQ(Exec({kTar, "-xf", archive, "-C", t.Sub("gnu")}, &out), 0) << out;
  EXPECT_EQ(Snapshot(t.Sub("gnu")), Snapshot(src));
  if (Have(kBsdtar)) {
    fs::create_directories(t.Sub("bsd"));
    ASSERT_EQ(Exec({kBsdtar, "-xf", archive, "-C", t.Sub("bsd")}, &out), 0) << out;
    EXPECT_EQ(Snapshot(t.Sub("bsd")), Snapshot(src));
  }
  // The second name of the hard-linked file is a hard-link entry; folders end with "/".
  ASSERT_EQ(Py("import sys, tarfile\n"
               "with tarfile.open(sys.argv[1]) as t:\n"
               "    for m in t.getmembers(): print(m.type.decode(), oct(m.mode), m.name, m.linkname)\n",
               {archive}, &out),
            0)
      << out;
  EXPECT_NE(out.find("5 0o40755 emptydir "), std::string::npos) << out;
  EXPECT_NE(out.find("0 0o100600 private.key"), std::string::npos) << out;
  EXPECT_TRUE(out.find("1 0o100644 hard.bin sub/deeper/data.bin") != std::string::npos ||
              out.find("1 0o100644 sub/deeper/data.bin hard.bin") != std::string::npos)
      << out;
}

// A folder the user may not read is reported and the run ends with that error, for every
// writer: it once went in as an empty folder with nothing said, so its files were lost to an
// archive that looked complete. Run as an unprivileged user (root reads any folder).
TEST(TarInterop, AnUnreadableFolderIsReported) {
  TempDir t("qpunread");
  ASSERT_EQ(::chmod(t.Path().c_str(), 0755), 0);
  const std::string src = t.Sub("src"), out = t.Sub("out");
  WriteFileMakingFolders(src + "/tree/a.txt", "readable");
  WriteFileMakingFolders(src + "/tree/locked/inside.txt", "cannot be listed");
  fs::create_directories(out);
  ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
  // The child ends with _exit, so its private temporary folder stays: it goes here, with the
  // test's folder, instead of into the system's.
  const std::string tmp = t.Sub("tmp");
  fs::create_directories(tmp);
  ASSERT_EQ(::chmod(tmp.c_str(), 0777), 0);
  for (const char* name : {"ours.tar", "ours.zip", "ours.tar.gz"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::chmod((src + "/tree/locked").c_str(), 0), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!qp::test::DropRootToNobody()) ::_exit(90);
      if (::access((src + "/tree/locked/inside.txt").c_str(), F_OK) == 0) ::_exit(92);  // still readable
      ::setenv("TMPDIR", tmp.c_str(), 1);
      TReport r;
      const int written = RunWriter(out + "/" + name, src, {"tree"}, r);
      bool named = false;
      for (std::size_t i = 0; i < r.Codes.size(); ++i)
        named = named || (r.Codes[i] == ERR_OPENING_FILE && r.ErrorNames[i].find("tree/locked") != std::string::npos);
      ::_exit(!named ? 1 : written < 1 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(::chmod((src + "/tree/locked").c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90 || WEXITSTATUS(status) == 92)
      GTEST_SKIP() << "cannot make a folder unreadable here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the folder was not reported, 2: nothing written";
  }
}

// Every archive ends with two zero blocks, also when its entries end one block or no block
// before a record's end: without them 7zz reports the archive as cut short.
TEST(TarInterop, ArchivesEndWithTwoZeroBlocks) {
  // Data sizes whose single entry ends 2, 1 and 0 blocks before the end of the first record.
  for (const int64_t size : {int64_t{17 * 512}, int64_t{18 * 512}, int64_t{19 * 512}, int64_t{19 * 512 - 7}}) {
    SCOPED_TRACE(size);
    TempDir t("qptarend");
    const std::string src = t.Sub("src"), archive = t.Sub("ours.tar");
    WriteFileMakingFolders(src + "/f.bin", Text(static_cast<std::size_t>(size)));
    TReport r;
    ASSERT_EQ(RunWriter(archive, src, {"f.bin"}, r), 1) << r.Text();
    const std::string bytes = qp::test::ReadFile(archive);
    ASSERT_EQ(bytes.size() % TarRecordSize, 0u);
    const int64_t entryEnd = TarBlockSize + (size + TarBlockSize - 1) / TarBlockSize * TarBlockSize;
    ASSERT_GE(static_cast<int64_t>(bytes.size()), entryEnd + 2 * TarBlockSize);
    EXPECT_EQ(bytes.find_first_not_of('\0', static_cast<std::size_t>(entryEnd)), std::string::npos);
    if (Have(k7zz)) {
      std::string out;
      EXPECT_EQ(Exec({k7zz, "t", "-bd", archive}, &out), 0) << out;
    }
  }
}

// ---- the peers' archives read by us --------------------------------------------------------------

TEST(TarInterop, PeerArchivesExtract) {
  if (!Have(kTar)) GTEST_SKIP() << "GNU tar not installed";
  TempDir t("qptar");
  const std::string full = t.Sub("full"), short255 = t.Sub("short");
  MakeTree(full);
  MakeTree(short255, false);  // ustar names stop at 255 bytes
  const std::string py =
      "import sys, os, tarfile\n"
      "fmt = {'gnu': tarfile.GNU_FORMAT, 'ustar': tarfile.USTAR_FORMAT, 'pax': tarfile.PAX_FORMAT}[sys.argv[3]]\n"
      "os.chdir(sys.argv[2])\n"
      "with tarfile.open(sys.argv[1], 'w', format=fmt) as t:\n"
      "    for n in sorted(os.listdir('.')): t.add(n)\n";
  struct Case {
    std::string Name;
    std::string Tree;
    std::vector<std::string> Argv;  // run in the tree; "A" is the archive
    bool Python = false;
    std::string PyFormat;
  };
  std::vector<Case> cases{
      {"gnu tar gnu", full, {kTar, "--format=gnu", "-cf", "A"}, false, ""},
      {"gnu tar ustar", short255, {kTar, "--format=ustar", "-cf", "A"}, false, ""},
      {"gnu tar posix", full, {kTar, "--format=posix", "-cf", "A"}, false, ""},
      {"python gnu", full, {}, true, "gnu"},
      {"python ustar", short255, {}, true, "ustar"},
      {"python pax", full, {}, true, "pax"},
  };
  if (Have(kBsdtar)) cases.push_back({"bsdtar", full, {kBsdtar, "-cf", "A"}, false, ""});
  // Long names behind a stand-in name in the entry's own header.
  if (Have("/usr/bin/7zz")) cases.push_back({"7zz", full, {"/usr/bin/7zz", "a", "-bd", "-bso0", "-snl", "-ttar", "A"}, false, ""});
  int n = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = t.Sub("peer" + std::to_string(n) + ".tar");
    const std::string out = t.Sub("out" + std::to_string(n++));
    std::string text;
    if (c.Python) {
      ASSERT_EQ(Py(py, {archive, c.Tree, c.PyFormat}, &text), 0) << text;
    } else {
      std::vector<std::string> argv = c.Argv;
      for (auto& a : argv)
        if (a == "A") a = archive;
      for (const std::string& name : TopNames(c.Tree)) argv.push_back(name);
      ASSERT_EQ(Exec(argv, &text, c.Tree), 0) << text;
    }
    TReport r;
    EXPECT_GT(RunExtractor(archive, out, r), 0) << r.Text();
    EXPECT_TRUE(r.Codes.empty()) << r.Text();
    EXPECT_EQ(Snapshot(out), Snapshot(c.Tree));
  }
}

// Folder entries get back their times and permission bits as the peers restore them, also when
// files were made in them after the entry, and also when they are not made as entries but only
// for their files; the target folder keeps its own mode.
TEST(TarInterop, FolderTimesAndModesComeBackAfterTheirFiles) {
  TempDir t("qptardirs");
  const std::string tree = t.Sub("tree");
  WriteFileMakingFolders(tree + "/top/inner/f.txt", "data");
  fs::create_directories(tree + "/top/emptydir");
  const struct {
    const char* Path;
    mode_t Mode;
    time_t When;
  } folders[] = {{"top/inner", 0700, 1100000000}, {"top/emptydir", 0751, 1200000000}, {"top", 0750, 1300000000}};
  for (const auto& f : folders) {
    ::chmod((tree + "/" + f.Path).c_str(), f.Mode);
    qp::test::SetFileTime(tree + "/" + f.Path, f.When);
  }
  ::chmod(tree.c_str(), 0700);
  qp::test::SetFileTime(tree, 1000000000);
  const mode_t mask = ::umask(0);
  ::umask(mask);

  struct Case {
    std::string Name;
    const char* Tool;
    std::vector<std::string> Argv;  // run in the tree; "A" is the archive
  };
  const std::vector<Case> cases{
      {"gnu tar", kTar, {kTar, "-cf", "A", "top"}},
      {"gnu tar with ./", kTar, {kTar, "-cf", "A", "."}},
      {"python pax", kPython,
       {kPython, "-c", "import tarfile; t = tarfile.open('A', 'w', format=tarfile.PAX_FORMAT); t.add('top'); t.close()"}},
      {"info-zip", "/usr/bin/zip", {"/usr/bin/zip", "-qr", "A", "top"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!Have(c.Tool)) continue;
    const std::string archive = t.Sub("peer" + std::to_string(n) + (c.Name == "info-zip" ? ".zip" : ".tar"));
    const std::string out = t.Sub("out" + std::to_string(n++));
    std::vector<std::string> argv = c.Argv;
    for (auto& a : argv)
      if (a == "A") a = archive;
      else if (a.find("'A'") != std::string::npos) a.replace(a.find("'A'"), 3, "'" + archive + "'");
    std::string text;
    ASSERT_EQ(Exec(argv, &text, tree), 0) << text;
    // Folder entries made as entries, or only as the folders of their files (as the
    // extraction of selected entries does); an empty one is then not made.
    for (const bool made : {true, false}) {
      if (!made && c.Name == "info-zip") continue;  // tar entries only
      SCOPED_TRACE(made ? "folders made" : "folders of files only");
      const std::string to = made ? out : out + "-files";
      fs::create_directories(to);
      ::chmod(to.c_str(), 0755);
      TReport r;
      EXPECT_GT(RunExtractor(archive, to, r, 0, true, [made](TUnBase& x) { x.SetCreateStoredDirs(made); }), 0)
          << r.Text();
      EXPECT_TRUE(r.Codes.empty()) << r.Text();
      for (const auto& f : folders) {
        struct stat st {};
        if (!made && std::string(f.Path) == "top/emptydir") {
          EXPECT_NE(::lstat((to + "/" + f.Path).c_str(), &st), 0);
          continue;
        }
        ASSERT_EQ(::lstat((to + "/" + f.Path).c_str(), &st), 0) << f.Path;
        EXPECT_EQ(st.st_mtime, f.When) << f.Path;
        EXPECT_EQ(st.st_mode & 07777, f.Mode & ~mask) << f.Path;
      }
      struct stat target {};
      ASSERT_EQ(::stat(to.c_str(), &target), 0);
      EXPECT_EQ(target.st_mode & 07777, 0755u);
    }
  }
}

// Sparse files of GNU tar (old GNU 'S' entries, with and without more map blocks, and the PAX
// forms 0.0, 0.1 and 1.0) come back byte for byte, as files with holes on disk; the directory
// reader gives their own length, and a run into a stream gets their zeros.
// Renames entries of a tar with the writer, its messages going to R; the writer's count.
int RenameInTar(const std::string& Archive, const std::vector<std::pair<std::string, std::string>>& Renames,
                TReport& R) {
  TTar w;
  R.Attach(w);
  w.SetArchiveFile(Archive);
  return w.RenameEntries(Renames);
}

// A tar made of "." names its entries "./a.txt": they are renamed in that form, and only a
// name that leads out of the target folder is refused.
TEST(TarInterop, EntriesOfATarMadeOfItsFolderAreRenamedInPlace) {
  if (!Have(kTar)) GTEST_SKIP() << "GNU tar not installed";
  TempDir t("qptardot");
  qp::test::WriteFileMakingFolders(t.Sub("tree/a.txt"), "alpha");
  const std::string archive = t.Sub("dot.tar");
  std::string out;
  ASSERT_EQ(Exec({kTar, "-cf", archive, "."}, &out, t.Sub("tree")), 0) << out;
  TReport r;
  EXPECT_EQ(RenameInTar(archive, {{"./a.txt", "./../a.txt"}}, r), 0);
  EXPECT_TRUE(r.Has(25245)) << r.Text();
  EXPECT_EQ(RenameInTar(archive, {{"./a.txt", "./b.txt"}}, r), 1) << r.Text();
  ASSERT_EQ(Exec({kTar, "-tf", archive}, &out), 0) << out;
  EXPECT_EQ(out, "./\n./b.txt\n");
}

TEST(TarInterop, SparseFilesComeBackWithTheirHoles) {
  if (!Have(kTar)) GTEST_SKIP() << "GNU tar not installed";
  TempDir t("qptarsparse");
  const std::string tree = t.Sub("tree");
  fs::create_directories(tree);
  constexpr int64_t kMiB = 1048576;
  // Data pieces between holes: two pieces fit the header's map, twelve need more map blocks;
  // the first two files end in a hole, the third in data.
  const auto makeSparse = [&](const std::string& Name, int Pieces, int64_t Length, int64_t First) {
    const std::string path = tree + "/" + Name;
    { std::ofstream(path, std::ios::binary); }
    fs::resize_file(path, static_cast<std::uintmax_t>(Length));
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (int i = 0; i < Pieces; ++i) {
      f.seekp(static_cast<std::streamoff>(First + i * kMiB));
      f << "piece " << i;
    }
  };
  makeSparse("a_few.bin", 2, 2 * kMiB, kMiB / 2);
  makeSparse("b_many.bin", 12, 12 * kMiB, kMiB / 2);
  makeSparse("c_ends_in_data.bin", 1, 3 * kMiB, 3 * kMiB - 7);
  WriteFileMakingFolders(tree + "/d_after.txt", "after the sparse ones");
  const std::vector<std::string> names{"a_few.bin", "b_many.bin", "c_ends_in_data.bin", "d_after.txt"};
  std::string all;
  for (const std::string& n : names) all += qp::test::ReadFile(tree + "/" + n);

  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"gnu", {"--format=gnu"}},
      {"pax 0.0", {"--format=posix", "--sparse-version=0.0"}},
      {"pax 0.1", {"--format=posix", "--sparse-version=0.1"}},
      {"pax 1.0", {"--format=posix", "--sparse-version=1.0"}},
      {"gnu in gzip", {"--format=gnu", "-z"}},
  };
  int n = 0;
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    const bool gz = options.back() == "-z";
    const std::string archive = t.Sub("s" + std::to_string(n) + (gz ? ".tar.gz" : ".tar"));
    const std::string out = t.Sub("out" + std::to_string(n++));
    std::vector<std::string> argv{kTar, "-S", "-cf", archive};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), names.begin(), names.end());
    std::string text;
    ASSERT_EQ(Exec(argv, &text, tree), 0) << text;

    TReport r;
    EXPECT_EQ(RunExtractor(archive, out, r), 4) << r.Text();
    EXPECT_TRUE(r.Codes.empty()) << r.Text();
    EXPECT_EQ(TopNames(out), names);
    for (const std::string& f : names) {
      SCOPED_TRACE(f);
      EXPECT_TRUE(qp::test::ReadFile(out + "/" + f) == qp::test::ReadFile(tree + "/" + f));
      if (f == "d_after.txt") continue;
      struct stat st {};
      ASSERT_EQ(::stat((out + "/" + f).c_str(), &st), 0);
      EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, st.st_size / 4) << "holes were written";
    }
    TReport tested;
    EXPECT_EQ(RunExtractor(archive, "", tested, 7), 4) << tested.Text();
    EXPECT_TRUE(tested.Failed.empty()) << tested.Text();
    if (gz) continue;

    TMemoryStream32 stream;
    TUnTar x;
    x.SetArchiveFile(archive);
    x.SetFileSpec({"*"});
    x.SetOutputStream(&stream);
    EXPECT_EQ(x.ExtractWithMode(2), 4);
    EXPECT_TRUE(std::string(static_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())) == all);

    TArcDir dir;
    std::map<std::string, std::pair<int64_t, int64_t>> sizes;
    dir.SetArchiveFile(archive);
    dir.SetFileSpec({"*"});
    dir.OnRead = [&](TObject*, int64_t, int) { sizes[dir.EntryName()] = {dir.UnpackedSize(), dir.PackedSize()}; };
    ASSERT_TRUE(dir.Activate());
    ASSERT_EQ(sizes.size(), names.size());
    EXPECT_EQ(sizes["b_many.bin"].first, 12 * kMiB);
    EXPECT_LT(sizes["b_many.bin"].second, kMiB);
    EXPECT_EQ(sizes["c_ends_in_data.bin"].first, 3 * kMiB);

    // Renamed, a sparse entry keeps its map blocks and answers to its new name, for GNU tar
    // as for us.
    ASSERT_EQ(RenameInTar(archive, {{"b_many.bin", "moved/b.bin"}, {"a_few.bin", "a.bin"}}, r), 2) << r.Text();
    const std::vector<std::string> renamed{"a.bin", "c_ends_in_data.bin", "d_after.txt", "moved"};
    const std::string ours = out + "-renamed", gnu = out + "-gnu";
    fs::create_directories(gnu);
    ASSERT_EQ(Exec({kTar, "-xf", archive, "-C", gnu}, &text), 0) << text;
    EXPECT_EQ(RunExtractor(archive, ours, r), 4) << r.Text();
    for (const std::string& dest : {ours, gnu}) {
      SCOPED_TRACE(dest);
      EXPECT_EQ(TopNames(dest), renamed);
      EXPECT_TRUE(qp::test::ReadFile(dest + "/moved/b.bin") == qp::test::ReadFile(tree + "/b_many.bin"));
      EXPECT_TRUE(qp::test::ReadFile(dest + "/a.bin") == qp::test::ReadFile(tree + "/a_few.bin"));
    }
  }
}

// Sparse maps that cannot be true fail their entry as corrupt input: no file is made of the
// pieces, nothing hangs on a length no disk holds, and the entries behind come out whole.
TEST(TarHostile, SparseMapsThatCannotBeTrue) {
  TempDir t("qptarsparse");
  // Each case: PAX records (';'-separated key=value), the entry's data, and the header type.
  const std::string py =
      "import sys, io, tarfile\n"
      "def pax(t, recs, data):\n"
      "    i = tarfile.TarInfo('sparse.bin'); i.size = len(data)\n"
      "    i.pax_headers = dict(r.split('=', 1) for r in recs.split(';'))\n"
      "    t.addfile(i, io.BytesIO(data))\n"
      "def old(t, pieces, real, data):\n"
      "    i = tarfile.TarInfo('sparse.bin'); i.size = len(data); i.type = tarfile.GNUTYPE_SPARSE\n"
      "    h = bytearray(i.tobuf(tarfile.GNU_FORMAT))\n"
      "    for k, (o, n) in enumerate(pieces):\n"
      "        h[386 + 24 * k:398 + 24 * k] = b'%011o\\0' % o\n"
      "        h[398 + 24 * k:410 + 24 * k] = b'%011o\\0' % n\n"
      "    h[483:495] = b'%011o\\0' % real\n"
      "    h[148:156] = b'        '\n"
      "    h[148:156] = b'%06o\\0 ' % sum(h[:512])\n"
      "    t.fileobj.write(bytes(h[:512])); t.fileobj.write(data + b'\\0' * (-len(data) % 512))\n"
      "    t.offset += 512 + len(data) + (-len(data) % 512)\n"
      "kind, arg, real = sys.argv[2], sys.argv[3], int(sys.argv[4])\n"
      "with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT) as t:\n"
      "    if kind == 'old':\n"
      "        nums = [int(v) for v in arg.split(',')]\n"
      "        old(t, list(zip(nums[::2], nums[1::2])), real, b'x' * 20)\n"
      "    elif kind == 'pax':\n"
      "        pax(t, arg, b'x' * 20)\n"
      "    else:\n"
      "        pax(t, 'GNU.sparse.major=1;GNU.sparse.minor=0;GNU.sparse.realsize=%d' % real,\n"
      "            arg.encode().decode('unicode_escape').encode() + b'x' * 20)\n"
      "    i = tarfile.TarInfo('after.txt'); i.size = 5\n"
      "    t.addfile(i, io.BytesIO(b'whole'))\n";
  struct Case {
    const char* Name;
    const char* Kind;
    std::string Arg;
    int64_t Real;
  };
  const Case cases[] = {
      {"pieces overlap", "pax", "GNU.sparse.size=100;GNU.sparse.map=0,10,5,10", 0},
      {"piece beyond the length", "pax", "GNU.sparse.size=100;GNU.sparse.map=0,10,95,10", 0},
      {"pieces short of the data", "pax", "GNU.sparse.size=100;GNU.sparse.map=0,10", 0},
      {"no length", "pax", "GNU.sparse.map=0,10,50,10", 0},
      {"odd map", "pax", "GNU.sparse.size=100;GNU.sparse.map=0,10,50", 0},
      {"size without offset", "pax", "GNU.sparse.size=100;GNU.sparse.numbytes=20", 0},
      {"unknown major form", "pax", "GNU.sparse.major=2;GNU.sparse.realsize=100", 0},
      {"map in data: huge count", "data", "99999999999\\n", 100},
      {"map in data: not a number", "data", "2\\n0\\nten\\n", 100},
      {"map in data: cut", "data", "2\\n0\\n10\\n", 100},
      {"old form: pieces out of order", "old", "50,10,0,10", 100},
      {"old form: beyond the length", "old", "0,10,20,10", 25},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = t.Sub("h" + std::to_string(n) + ".tar"), out = t.Sub("out" + std::to_string(n++));
    std::string text;
    ASSERT_EQ(Py(py, {archive, c.Kind, c.Arg, std::to_string(c.Real)}, &text), 0) << text;
    TReport r;
    EXPECT_EQ(RunExtractor(archive, out, r), 1) << r.Text();
    EXPECT_TRUE(r.Has(25146)) << r.Text();
    EXPECT_EQ(TopNames(out), std::vector<std::string>{"after.txt"});
    EXPECT_EQ(qp::test::ReadFile(out + "/after.txt"), "whole");
    TReport tested;
    RunExtractor(archive, "", tested, 7);
    EXPECT_EQ(tested.Failed.size(), 1u) << tested.Text();
  }

  // A sound map of a length beyond what the file system holds: the entry fails, at once.
  const std::string huge = t.Sub("huge.tar"), out = t.Sub("outhuge");
  std::string text;
  ASSERT_EQ(Py(py, {huge, "pax", "GNU.sparse.size=4611686018427387904;GNU.sparse.map=0,20", "0"}, &text), 0) << text;
  TReport r;
  EXPECT_EQ(RunExtractor(huge, out, r), 1) << r.Text();
  EXPECT_TRUE(r.Has(25136)) << r.Text();
  EXPECT_EQ(TopNames(out), std::vector<std::string>{"after.txt"});
}

TEST(TarInterop, DirectoryReaderListsPeerNames) {
  if (!Have(kTar)) GTEST_SKIP() << "GNU tar not installed";
  TempDir t("qptar");
  const std::string src = t.Sub("src"), archive = t.Sub("p.tar");
  MakeTree(src);
  std::vector<std::string> argv{kTar, "--format=posix", "-cf", archive};
  for (const std::string& n : TopNames(src)) argv.push_back(n);
  ASSERT_EQ(Exec(argv, nullptr, src), 0);
  TArcDir dir;
  dir.SetArchiveFile(archive);
  ASSERT_EQ(dir.ArcType(), atTar);
  dir.SetFileSpec({"*"});
  dir.SetShowEmptyDirs(true);
  std::map<std::string, int64_t> listed;
  dir.OnRead = [&](TObject*, int64_t, int) { listed[dir.EntryName()] = dir.UnpackedSize(); };
  ASSERT_TRUE(dir.Activate());
  std::map<std::string, int64_t> expected;
  for (const auto& [rel, e] : qp::test::TreeSnapshot(src)) {
    if (e.Kind == qp::test::TTreeEntry::Link) expected[rel] = 0;
    else if (e.Kind == qp::test::TTreeEntry::Folder) expected[rel + "/"] = 0;
    else expected[rel] = static_cast<int64_t>(e.Data.size());
  }
  // GNU tar stores the second name of a hard-linked file as a link without data.
  for (auto& [name, size] : listed)
    if (name == "hard.bin" || name == "sub/deeper/data.bin") expected[name] = size;
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(dir.FileCount(), static_cast<int>(expected.size()));
}

// ---- updates -------------------------------------------------------------------------------------

// Each entry's bytes (its records, header and data) by name.
std::map<std::string, std::string> EntryBytes(const std::string& Archive) {
  std::map<std::string, std::string> m;
  const std::string all = qp::test::ReadFile(Archive);
  TFileStream32 s(Archive, fmOpenRead);
  TTarReader r(s, s.Size());
  TTarEntry e;
  while (r.Next(e) == TTarStep::Entry) m[e.Name] = all.substr(static_cast<std::size_t>(e.Start), static_cast<std::size_t>(e.Next - e.Start));
  return m;
}

TEST(TarUpdate, AddReplaceDeleteRenameKeepOtherEntriesByteForByte) {
  if (!Have(kTar)) GTEST_SKIP() << "GNU tar not installed";
  TempDir t("qptar");
  const std::string src = t.Sub("src"), archive = t.Sub("u.tar");
  MakeTree(src);
  TReport r;
  ASSERT_GT(RunWriter(archive, src, TopNames(src), r), 0) << r.Text();
  const auto before = EntryBytes(archive);

  // Add a file, replace a changed one.
  WriteFileMakingFolders(src + "/added.txt", "new");
  WriteFileMakingFolders(src + "/exec.sh", "#!/bin/sh\necho changed\n");
  ASSERT_EQ(RunWriter(archive, src, {"added.txt", "exec.sh"}, r), 2) << r.Text();
  // Delete one, rename two (one to a name that needs a long-name record).
  ASSERT_EQ(RunWriter(archive, src, {"private.key"}, r, swDelete), 1) << r.Text();
  const std::string longer = "renamed/" + std::string(140, 'r') + ".txt";
  EXPECT_EQ(RenameInTar(archive, {{"plain.txt", longer}, {"emptydir", "gone-empty"}}, r), 2) << r.Text();
  // Refresh: only entries already there, and only when their file is newer.
  WriteFileMakingFolders(src + "/not-in-archive.txt", "no");
  WriteFileMakingFolders(src + "/empty.txt", "now with text");
  EXPECT_EQ(RunWriter(archive, src, {"empty.txt", "not-in-archive.txt"}, r, swRefresh), 1) << r.Text();
  const auto after = EntryBytes(archive);
  EXPECT_FALSE(after.count("not-in-archive.txt"));
  for (const auto& [name, bytes] : before) {
    if (name == "exec.sh" || name == "private.key" || name == "plain.txt" || name == "emptydir/" ||
        name == "empty.txt")
      continue;
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name;
  }
  EXPECT_FALSE(after.count("private.key"));
  EXPECT_TRUE(after.count("added.txt"));
  EXPECT_TRUE(after.count("gone-empty/"));
  ASSERT_TRUE(after.count(longer));
  // The renamed entry keeps its data, the hard link its target.
  std::string out;
  ASSERT_EQ(Exec({kTar, "-tvf", archive}, &out), 0) << out;
  fs::create_directories(t.Sub("x"));
  ASSERT_EQ(Exec({kTar, "-xf", archive, "-C", t.Sub("x")}, &out), 0) << out;
  EXPECT_EQ(qp::test::ReadFile(t.Sub("x/" + longer)), qp::test::ReadFile(src + "/plain.txt"));
  EXPECT_EQ(qp::test::ReadFile(t.Sub("x/exec.sh")), "#!/bin/sh\necho changed\n");
  EXPECT_TRUE(r.Codes.empty()) << r.Text();
}

// A hard link holds no data: the entry it names does. Renaming, deleting or replacing that
// entry must leave every link with the file's bytes, for GNU tar as for us.
TEST(TarUpdate, HardLinksKeepTheirDataWhenTheirTargetGoesOrMoves) {
  if (!Have(kTar)) GTEST_SKIP() << "GNU tar not installed";
  TempDir t("qptarlinks");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/data.txt", "the one file's bytes\n");
  ASSERT_EQ(::link((src + "/data.txt").c_str(), (src + "/link1.txt").c_str()), 0);
  fs::create_directories(src + "/sub");
  ASSERT_EQ(::link((src + "/data.txt").c_str(), (src + "/sub/link2.txt").c_str()), 0);
  const std::string old = "the one file's bytes\n";

  struct TCase {
    const char* Name;
    std::function<void(const std::string&, TReport&)> Change;
    std::map<std::string, std::string> Expected;  // every file afterwards
  };
  const std::vector<TCase> cases{
      {"target renamed",
       [](const std::string& A, TReport& R) {
         ASSERT_EQ(RenameInTar(A, {{"data.txt", "moved.txt"}}, R), 1) << R.Text();
       },
       {{"moved.txt", old}, {"link1.txt", old}, {"sub/link2.txt", old}}},
      {"target deleted",
       [&](const std::string& A, TReport& R) { ASSERT_EQ(RunWriter(A, src, {"data.txt"}, R, swDelete), 1) << R.Text(); },
       {{"link1.txt", old}, {"sub/link2.txt", old}}},
      {"target and first link deleted",
       [&](const std::string& A, TReport& R) {
         ASSERT_EQ(RunWriter(A, src, {"data.txt", "link1.txt"}, R, swDelete), 2) << R.Text();
       },
       {{"sub/link2.txt", old}}},
      {"target replaced",
       [&](const std::string& A, TReport& R) {
         const std::string other = t.Sub("other");
         WriteFileMakingFolders(other + "/data.txt", "a new file of that name\n");
         ASSERT_EQ(RunWriter(A, other, {"data.txt"}, R), 1) << R.Text();
       },
       {{"data.txt", "a new file of that name\n"}, {"link1.txt", old}, {"sub/link2.txt", old}}},
  };
  int n = 0;
  for (const char* format : {"--format=gnu", "--format=posix"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(format) + ", " + c.Name);
      const std::string archive = t.Sub("l" + std::to_string(++n) + ".tar");
      std::string text;
      ASSERT_EQ(Exec({kTar, format, "-cf", archive, "data.txt", "link1.txt", "sub/link2.txt"}, &text, src), 0)
          << text;
      TReport r;
      c.Change(archive, r);
      const std::string ours = t.Sub("ours" + std::to_string(n)), gnu = t.Sub("gnu" + std::to_string(n));
      fs::create_directories(gnu);
      EXPECT_EQ(Exec({kTar, "-xf", archive, "-C", gnu}, &text), 0) << text;
      EXPECT_EQ(RunExtractor(archive, ours, r), static_cast<int>(c.Expected.size())) << r.Text();
      for (const std::string& dest : {ours, gnu}) {
        std::map<std::string, std::string> files;
        for (const auto& [rel, e] : qp::test::TreeSnapshot(dest))
          if (e.Kind == qp::test::TTreeEntry::File) files[rel] = e.Data;
        EXPECT_EQ(files, c.Expected) << dest;
      }
    }
  }
}

// A global PAX header holds for every entry behind it (an owner, the comment a source tarball
// carries): deleting, renaming or replacing the entry it stands in front of keeps it for the rest.
TEST(TarUpdate, GlobalRecordsOutliveTheEntryTheyStandBefore) {
  if (!Have(kPython)) GTEST_SKIP() << "python3 not installed";
  TempDir t("qptarglobal");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/one.txt", "one");
  WriteFileMakingFolders(src + "/two.txt", "two");
  const std::string make =
      "import sys, tarfile\n"
      "with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT,\n"
      "                  pax_headers={'comment': 'release 1', 'uname': 'maker'}) as t:\n"
      "    t.add('one.txt'); t.add('two.txt')\n";
  const std::string show =
      "import sys, tarfile\n"
      "t = tarfile.open(sys.argv[1])\n"
      "print(t.pax_headers.get('comment'), *sorted(m.name + ':' + m.uname for m in t))\n";
  const std::vector<std::pair<std::string, std::function<int(const std::string&, TReport&)>>> cases{
      {"release 1 two.txt:maker\n",
       [&](const std::string& A, TReport& R) { return RunWriter(A, src, {"one.txt"}, R, swDelete); }},
      {"release 1 two.txt:maker uno.txt:maker\n",
       [](const std::string& A, TReport& R) { return RenameInTar(A, {{"one.txt", "uno.txt"}}, R); }},
      // The new file comes behind the records too, as any file added to the archive does.
      {"release 1 one.txt:maker two.txt:maker\n",
       [&](const std::string& A, TReport& R) {
         WriteFileMakingFolders(t.Sub("new/one.txt"), "a new one");
         return RunWriter(A, t.Sub("new"), {"one.txt"}, R);
       }},
  };
  int n = 0;
  for (const auto& [expected, change] : cases) {
    SCOPED_TRACE(expected);
    const std::string archive = t.Sub("g" + std::to_string(++n) + ".tar");
    std::string text;
    ASSERT_EQ(Py(make, {archive}, &text, src), 0) << text;
    TReport r;
    EXPECT_EQ(change(archive, r), 1) << r.Text();
    ASSERT_EQ(Py(show, {archive}, &text), 0) << text;
    EXPECT_EQ(text, expected);
  }
}

// ---- names that are bytes -------------------------------------------------------------------------

// A Linux name need not be UTF-8; a tar holds its bytes. Every tar reader gives them back as
// they are, so we make the same files as GNU tar, never a CP437 reading of them.
const char* const kByteNames[] = {"plain.txt", "caf\xC3\xA9.txt", "caf\xE9.txt", "\xFF", "d\xE9j\xE0/in.txt"};

void MakeByteNamedTree(const std::string& Root) {
  for (const char* n : kByteNames) WriteFileMakingFolders(Root + "/" + n, Text(700, static_cast<unsigned>(n[0])));
  ASSERT_EQ(::symlink("caf\xE9.txt", (Root + "/l\xE9nk").c_str()), 0);
}

int EntriesNamed(const std::string& Archive, const std::string& Name) {
  TFileStream32 s(Archive, fmOpenRead);
  TTarReader reader(s, s.Size());
  TTarEntry e;
  int n = 0;
  while (reader.Next(e) == TTarStep::Entry) n += e.Name == Name;
  return n;
}

TEST(TarNames, NamesThatAreNotUtf8ComeBackAsTheirBytes) {
  TempDir t("qptar");
  const std::string src = t.Sub("src"), archive = t.Sub("names.tar");
  MakeByteNamedTree(src);
  TReport r;
  ASSERT_EQ(RunWriter(archive, src, TopNames(src), r), 6) << r.Text();
  EXPECT_TRUE(r.Codes.empty()) << r.Text();

  fs::create_directories(t.Sub("ours"));
  EXPECT_EQ(RunExtractor(archive, t.Sub("ours"), r), 6) << r.Text();
  EXPECT_EQ(Snapshot(t.Sub("ours")), Snapshot(src));

  // Listed as the bytes, and chosen by them.
  const std::vector<std::string> names = qp::test::ListedNames(archive);
  const std::set<std::string> listed(names.begin(), names.end());
  for (const char* n : kByteNames) EXPECT_TRUE(listed.count(n)) << n;
  fs::create_directories(t.Sub("one"));
  EXPECT_EQ(RunExtractor(archive, t.Sub("one"), r, 0, true, [](TUnBase& x) { x.SetFileSpec({"caf\xE9.txt"}); }), 1);
  EXPECT_EQ(TopNames(t.Sub("one")), std::vector<std::string>{"caf\xE9.txt"});

  if (Have(kTar)) {
    std::string out;
    fs::create_directories(t.Sub("gnu"));
    ASSERT_EQ(Exec({kTar, "-xf", archive, "-C", t.Sub("gnu")}, &out), 0) << out;
    EXPECT_EQ(Snapshot(t.Sub("gnu")), Snapshot(src));
    const std::string peer = t.Sub("peer.tar");
    std::vector<std::string> argv{kTar, "-cf", peer};
    for (const std::string& n : TopNames(src)) argv.push_back(n);
    ASSERT_EQ(Exec(argv, &out, src), 0) << out;
    fs::create_directories(t.Sub("frompeer"));
    EXPECT_GT(RunExtractor(peer, t.Sub("frompeer"), r), 0) << r.Text();
    EXPECT_EQ(Snapshot(t.Sub("frompeer")), Snapshot(src));
  }

  // An update finds the entry by its bytes: replaced, not added a second time; deleted by them.
  WriteFileMakingFolders(src + "/caf\xE9.txt", "changed");
  EXPECT_EQ(RunWriter(archive, src, {"caf\xE9.txt"}, r), 1) << r.Text();
  EXPECT_EQ(EntriesNamed(archive, "caf\xE9.txt"), 1);
  EXPECT_EQ(RunWriter(archive, src, {"\xFF"}, r, swDelete), 1) << r.Text();
  EXPECT_EQ(EntriesNamed(archive, "\xFF"), 0);
  EXPECT_TRUE(r.Codes.empty()) << r.Text();
}

// Files the scan found as plain files but that are something else when their turn comes: a
// fifo is left out without waiting on it, a link is stored as a link (never what it points
// to), a folder as a folder; the file before them is stored as it is.
TEST(TarWrite, FilesThatChangedKindAfterTheScan) {
  TempDir t("qptar");
  const std::string src = t.Sub("src"), archive = t.Sub("k.tar");
  for (const char* n : {"1-file.txt", "2-fifo", "3-link", "4-folder"}) WriteFileMakingFolders(src + "/" + n, n);
  TReport r;
  bool swapped = false;
  const int n = RunWriter(archive, src, {"1-file.txt", "2-fifo", "3-link", "4-folder"}, r, swAdd, [&](TCompBase& w) {
    w.OnBegin = [&](TObject*, const std::string&, int, bool&) {
      if (swapped) return;
      swapped = true;
      fs::remove(src + "/2-fifo");
      ASSERT_EQ(::mkfifo((src + "/2-fifo").c_str(), 0600), 0);
      fs::remove(src + "/3-link");
      fs::create_symlink("/etc/passwd", src + "/3-link");
      fs::remove(src + "/4-folder");
      fs::create_directory(src + "/4-folder");
    };
  });
  EXPECT_EQ(n, 3) << r.Text();
  TFileStream32 s(archive, fmOpenRead);
  TTarReader reader(s, s.Size());
  TTarEntry e;
  std::map<std::string, char> kinds;
  while (reader.Next(e) == TTarStep::Entry) kinds[e.Name] = static_cast<char>(e.Type);
  EXPECT_EQ(kinds, (std::map<std::string, char>{{"1-file.txt", '0'}, {"3-link", '2'}, {"4-folder/", '5'}}));
  EXPECT_EQ(EntryBytes(archive).at("1-file.txt").substr(512, 10), "1-file.txt");
}

// A file that grows while it is read: the entry would hold only the bytes of its first look,
// no copy of the file. It fails as a shrunk file does (GNU tar says "file changed as we read
// it"), and a move keeps it; a plain tar drops the entry, a compressed one keeps it as failed.
TEST(TarWrite, AFileThatGrowsWhileReadFailsAndIsNotMoved) {
  TempDir t("qpgrow");
  for (const char* name : {"g.tar", "g.tar.gz"}) {
    SCOPED_TRACE(name);
    const std::string src = t.Sub(std::string("src-") + name);
    WriteFileMakingFolders(src + "/a.txt", "moved whole");
    const std::vector<uint8_t> bytes = qp::test::RandomBytes(3u << 20, 7);
    const std::string first(bytes.begin(), bytes.end());
    WriteFileMakingFolders(src + "/big.bin", first);
    const std::string archive = t.Sub(name);
    TReport r;
    bool grown = false;
    RunWriter(archive, src, {"a.txt", "big.bin"}, r, swMove, [&](TCompBase& w) {
      // In the middle of big.bin, the only file that reports progress between its ends.
      w.OnProgress = [&](TObject*, uint8_t ByFile, uint8_t) {
        if (grown || ByFile == 0 || ByFile >= 100) return;
        grown = true;
        std::ofstream(src + "/big.bin", std::ios::app | std::ios::binary) << "more";
      };
    });
    ASSERT_TRUE(grown);
    EXPECT_TRUE(r.Has(ERR_READING_FILE)) << r.Text();
    EXPECT_NE(std::find(r.Failed.begin(), r.Failed.end(), "big.bin"), r.Failed.end()) << r.Text();
    EXPECT_TRUE(qp::test::ReadFile(src + "/big.bin") == first + "more") << "the grown file is kept";
    EXPECT_FALSE(fs::exists(src + "/a.txt")) << "the whole file is moved";
    std::string out;
    ASSERT_EQ(Py("import sys, tarfile\n"
                 "with tarfile.open(sys.argv[1]) as t:\n"
                 "    for m in t.getmembers(): print(m.name, m.size)\n",
                 {archive}, &out),
              0)
        << out;
    EXPECT_NE(out.find("a.txt 11"), std::string::npos) << out;
    EXPECT_EQ(out.find("big.bin") != std::string::npos, std::string(name) == "g.tar.gz") << out;
  }
}

// A file that ends before the size its header promised (here a kernel file that says 4096
// bytes and gives fewer). A plain tar drops the entry; a compressed one cannot take its header
// back from the coder, so the entry is filled with zeros (as GNU tar does) and fails, and the
// archive with the other files is still written. It used to fail whole, with a write error.
TEST(TarWrite, AFileThatEndsEarlyFailsAloneInEveryTar) {
  std::string shrinking;
  for (const char* p : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                        "/sys/devices/system/cpu/online", "/sys/power/state"}) {
    struct stat st {};
    if (::stat(p, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<off_t>(qp::test::ReadFile(p).size()) < st.st_size) {
      shrinking = p;
      break;
    }
  }
  if (shrinking.empty()) GTEST_SKIP() << "no file here that is shorter than its size";
  const std::string content = qp::test::ReadFile(shrinking);
  auto HexOf = [](const std::string& Bytes) {
    std::string h;
    for (const unsigned char c : Bytes) h += "0123456789abcdef"[c >> 4], h += "0123456789abcdef"[c & 15];
    return h;
  };
  TempDir t("qpshrink");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/a.txt", "kept whole");
  for (const char* name : {"s.tar", "s.tar.gz", "s.tar.bz2"}) {
    SCOPED_TRACE(name);
    const std::string archive = t.Sub(name);
    TReport r;
    RunWriter(archive, src, {"a.txt"}, r, swAdd, [&](TCompBase& w) {
      w.SetFileSpec({shrinking, src + "/a.txt"});
      w.DefaultDir = "/";
    });
    EXPECT_TRUE(r.Has(ERR_READING_FILE)) << r.Text();
    ASSERT_TRUE(fs::exists(archive)) << r.Text();
    std::string out;
    ASSERT_EQ(Py("import sys, tarfile\n"
                 "with tarfile.open(sys.argv[1]) as t:\n"
                 "    for m in t.getmembers(): print(m.name, m.size, t.extractfile(m).read().hex())\n",
                 {archive}, &out),
              0)
        << out;
    const std::string a = src.substr(1) + "/a.txt";
    EXPECT_NE(out.find(a + " 10 " + HexOf("kept whole")), std::string::npos) << out;
    const std::string sys = shrinking.substr(1);
    if (std::string(name) == "s.tar") {
      EXPECT_EQ(out.find(sys), std::string::npos) << out;
    } else {
      const std::string padded = content + std::string(4096 - content.size(), '\0');
      EXPECT_NE(out.find(sys + " 4096 " + HexOf(padded)), std::string::npos) << out;
    }
    EXPECT_NE(std::find(r.Failed.begin(), r.Failed.end(), sys), r.Failed.end()) << r.Text();
  }
}

TEST(TarUpdate, FailedOrCancelledRunsLeaveTheArchiveAsItWas) {
  TempDir t("qptar");
  const std::string src = t.Sub("src"), archive = t.Sub("f.tar");
  MakeTree(src, false);
  TReport r;
  ASSERT_GT(RunWriter(archive, src, TopNames(src), r), 0) << r.Text();
  WriteFileMakingFolders(src + "/added.txt", "new");

  // A run cancelled in its first entry.
  std::string original = qp::test::ReadFile(archive);
  EXPECT_EQ(RunWriter(archive, src, {"added.txt"}, r, swAdd,
                      [](TCompBase& w) {
                        w.OnBegin = [&w](TObject*, const std::string&, int, bool&) { w.SetCancel(true); };
                      }),
            0);
  EXPECT_EQ(qp::test::ReadFile(archive), original);
  // A rename to a name the archive holds.
  {
    TTar w;
    TReport rr;
    rr.Attach(w);
    w.SetArchiveFile(archive);
    EXPECT_EQ(w.RenameEntries({{"plain.txt", "empty.txt"}}), 0);
    EXPECT_TRUE(rr.Has(25245)) << rr.Text();
    EXPECT_EQ(w.RenameEntries({{"no-such-entry", "x"}}), 0);
  }
  EXPECT_EQ(qp::test::ReadFile(archive), original);
  // A damaged header in the middle: the entries behind it cannot be carried over, so nothing
  // is written.
  std::string damaged = original;
  TFileStream32 s(archive, fmOpenRead);
  TTarReader reader(s, s.Size());
  TTarEntry e;
  ASSERT_EQ(reader.Next(e), TTarStep::Entry);
  ASSERT_EQ(reader.Next(e), TTarStep::Entry);
  damaged[static_cast<std::size_t>(e.HeaderPos) + 10] ^= 0x55;
  qp::test::WriteFile(archive, damaged);
  for (TSwitch sw : {swAdd, swDelete}) {
    TReport rd;
    EXPECT_EQ(RunWriter(archive, src, {sw == swDelete ? "empty.txt" : "added.txt"}, rd, sw), 0);
    EXPECT_TRUE(rd.Has(25114)) << rd.Text();
    EXPECT_EQ(qp::test::ReadFile(archive), damaged);
  }
}

// ---- hostile archives ----------------------------------------------------------------------------

TEST(TarHostile, NothingIsWrittenOutsideTheTarget) {
  TempDir t("qptar");
  const std::string archive = t.Sub("h.tar"), target = t.Sub("target");
  WriteFileMakingFolders(t.Sub("outside.txt"), "keep me");
  std::string out;
  ASSERT_EQ(Py("import sys, io, tarfile\n"
               "def add(t, name, data=b'x', kind=tarfile.REGTYPE, link=''):\n"
               "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link\n"
               "    i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
               "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n"
               "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
               "    add(t, '../up.txt')\n"
               "    add(t, sys.argv[2] + '/abs.txt')\n"
               "    add(t, 'a/../../up2.txt')\n"
               "    add(t, 'escape', kind=tarfile.SYMTYPE, link=sys.argv[2])\n"
               "    add(t, 'escape/through.txt', b'through')\n"
               "    add(t, 'rel', kind=tarfile.SYMTYPE, link='../..')\n"
               "    add(t, 'passwd', kind=tarfile.LNKTYPE, link='/etc/passwd')\n"
               "    add(t, 'outside', kind=tarfile.LNKTYPE, link='../outside.txt')\n"
               "    add(t, 'ok.txt', b'fine')\n"
               "    add(t, 'inside', kind=tarfile.SYMTYPE, link='ok.txt')\n"
               "    add(t, 'twin', kind=tarfile.LNKTYPE, link='ok.txt')\n"
               "    add(t, 'twin', b'replaces the link, not its target')\n",
               {archive, t.Path()}, &out),
            0)
      << out;
  TReport r;
  RunExtractor(archive, target, r);
  EXPECT_EQ(TopNames(t.Path()), (std::vector<std::string>{"h.tar", "outside.txt", "target"}));
  EXPECT_EQ(qp::test::ReadFile(t.Sub("outside.txt")), "keep me");
  EXPECT_EQ(std::count(r.Codes.begin(), r.Codes.end(), 25245), 7) << r.Text();
  EXPECT_EQ(Snapshot(target, false), (std::map<std::string, std::string>{
                                         {"escape", "d"},
                                         {"escape/through.txt", Snapshot(target, false)["escape/through.txt"]},
                                         {"inside", "l:ok.txt"},
                                         {"ok.txt", Snapshot(target, false)["ok.txt"]},
                                         {"twin", Snapshot(target, false)["twin"]},
                                     }));
  EXPECT_EQ(qp::test::ReadFile(target + "/ok.txt"), "fine");
  EXPECT_EQ(qp::test::ReadFile(target + "/twin"), "replaces the link, not its target");
}

// A name of 40 KB stands for 20,000 folders. The path of each was built while the file's
// folder was opened: memory by the square of the depth, so a tar of a few hundred kilobytes
// naming 200,000 levels took all the machine's memory. The run here has its address space
// bounded, in a child process.
TEST(TarHostile, AFileTwentyThousandFoldersDeep) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the bound allows";
#else
  constexpr int kDepth = 20000;
  TempDir t("qptar");
  const std::string archive = t.Sub("deep.tar"), target = t.Sub("target");
  std::string out;
  ASSERT_EQ(Py("import sys, io, tarfile\n"
               "with tarfile.open(sys.argv[1], 'w', format=tarfile.PAX_FORMAT) as t:\n"
               "    for name, data in (('d/' * int(sys.argv[2]) + 'f.txt', b'deep'), ('ok.txt', b'fine')):\n"
               "        i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n",
               {archive, std::to_string(kDepth)}, &out),
            0)
      << out;
  const pid_t child = ::fork();
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20);
    const rlimit limit{bound, bound};
    ::setrlimit(RLIMIT_AS, &limit);
    TReport r;
    const int done = RunExtractor(archive, target, r, 0, true, [](TUnBase& X) { X.WorkerThreads = 1; });
    ::_exit(done == 2 && r.Codes.empty() ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The deep file, reached one folder at a time (its path is longer than the system takes).
  int dir = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < kDepth && dir >= 0; ++i) {
    const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  ASSERT_GE(dir, 0);
  const int file = ::openat(dir, "f.txt", O_RDONLY | O_CLOEXEC);
  ::close(dir);
  ASSERT_GE(file, 0);
  char data[8] = {};
  EXPECT_EQ(::read(file, data, sizeof data), 4);
  ::close(file);
  EXPECT_STREQ(data, "deep");
  EXPECT_EQ(qp::test::ReadFile(target + "/ok.txt"), "fine");
  EXPECT_EQ(Exec({"/bin/rm", "-rf", target}), 0);  // deeper than the test folder's own clean-up goes
#endif
}

TEST(TarHostile, SpecialModeBitsAreNeverRestored) {
  TempDir t("qptar");
  const std::string archive = t.Sub("m.tar"), target = t.Sub("target");
  std::string out;
  ASSERT_EQ(Py("import sys, io, tarfile\n"
               "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
               "    for name, mode in (('suid', 0o4755), ('sgid', 0o2775), ('sticky', 0o1777), ('open', 0o666)):\n"
               "        i = tarfile.TarInfo(name); i.mode = mode; i.size = 1\n"
               "        t.addfile(i, io.BytesIO(b'x'))\n",
               {archive}, &out),
            0)
      << out;
  const mode_t old = ::umask(027);
  TReport r;
  RunExtractor(archive, target, r);
  ::umask(old);
  EXPECT_TRUE(r.Codes.empty()) << r.Text();
  // Permission bits only, masked by the umask.
  const std::pair<const char*, mode_t> expected[] = {{"suid", 0750}, {"sgid", 0750}, {"sticky", 0750}, {"open", 0640}};
  for (const auto& [name, mode] : expected) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::lstat((target + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

TEST(TarHostile, CutAndLyingArchivesAreReported) {
  TempDir t("qptar");
  const std::string src = t.Sub("src");
  WriteFileMakingFolders(src + "/a.txt", Text(3000));
  WriteFileMakingFolders(src + "/b.bin", qp::test::RandomBytes(20000));
  WriteFileMakingFolders(src + "/c.txt", "tail");
  TReport w;
  ASSERT_EQ(RunWriter(t.Sub("ok.tar"), src, {"a.txt", "b.bin", "c.txt"}, w), 3);
  const std::string good = qp::test::ReadFile(t.Sub("ok.tar"));
  const std::size_t bData = 512 + 3072 + 512;  // a.txt's header and data, b.bin's header

  struct Case {
    std::string Name;
    std::string Bytes;
    int Code;            // reported
    std::string Cut;     // entry whose output is shorter than declared
    std::size_t CutSize;
  };
  std::string lying = good;
  // b.bin claims more than the archive holds (checksum made again).
  std::memcpy(lying.data() + 3584 + 124, "77777777777", 11);
  uint8_t* h = reinterpret_cast<uint8_t*>(lying.data() + 3584);
  SetTarChecksum(h);
  std::string damaged = good;
  damaged[bData + 20000 + 480 + 3] ^= 0x40;  // c.txt's header
  const Case cases[] = {
      {"cut in b.bin's data", good.substr(0, bData + 5000), 25151, "b.bin", 5000},
      {"size beyond the end", lying, 25151, "b.bin", good.size() - bData},
      {"damaged header", damaged, 25114, "", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = t.Sub("bad" + std::to_string(n) + ".tar"), out = t.Sub("out" + std::to_string(n++));
    qp::test::WriteFile(archive, c.Bytes);
    TReport r;
    RunExtractor(archive, out, r);
    EXPECT_TRUE(r.Has(c.Code)) << r.Text();
    EXPECT_EQ(qp::test::ReadFile(out + "/a.txt"), qp::test::ReadFile(src + "/a.txt"));
    if (!c.Cut.empty()) {
      // The cut entry is reported and leaves no partial file behind.
      EXPECT_FALSE(fs::exists(out + "/" + c.Cut)) << c.CutSize;
      EXPECT_NE(std::find(r.Failed.begin(), r.Failed.end(), out + "/" + c.Cut), r.Failed.end());
    }
    // Testing reports the same damage.
    TReport rt;
    RunExtractor(archive, out, rt, 7);
    EXPECT_TRUE(rt.Has(c.Code)) << rt.Text();
  }
}

// ---- large entries ------------------------------------------------------------------------------

TEST(TarLarge, SizesFrom8GiBUseTheBase256Form) {
  // A header of a 9 GiB entry (its data is not needed to read the header).
  TTarHeaderFields f;
  f.Name = "big.bin";
  f.Size = 9LL << 30;
  f.Mode = 0100644;
  f.MTime = 1600000000;
  uint8_t h[TarBlockSize];
  BuildTarHeader(h, f);
  EXPECT_EQ(h[124], 0x80);
  TempDir t("qptar");
  qp::test::WriteFile(t.Sub("big.tar"), std::string(reinterpret_cast<const char*>(h), TarBlockSize));
  std::string out;
  ASSERT_EQ(Py("import sys, tarfile\nt = tarfile.open(sys.argv[1])\nm = t.next()\nprint(m.name, m.size)\n",
               {t.Sub("big.tar")}, &out),
            0)
      << out;
  EXPECT_EQ(out, "big.bin 9663676416\n");
  // The real thing with a sparse file, on request (it writes 8 GiB).
  if (!std::getenv("QP_LARGE_TESTS")) GTEST_SKIP() << "set QP_LARGE_TESTS=1 for the 8 GiB archive";
  const std::string src = t.Sub("src");
  fs::create_directories(src);
  {
    TFileStream32 big(src + "/big.bin", fmCreate);
    big.SetSize((8LL << 30) + 1);
  }
  TReport r;
  ASSERT_EQ(RunWriter(t.Sub("large.tar"), src, {"big.bin"}, r), 1) << r.Text();
  ASSERT_EQ(Exec({kTar, "-tvf", t.Sub("large.tar")}, &out), 0) << out;
  EXPECT_NE(out.find("8589934593"), std::string::npos) << out;
}

}  // namespace
