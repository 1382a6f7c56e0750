// Self-extractors: TMakeSFX against zip -A, TUnSfx against zip -J, unzip -t and 7zz t on
// both, and our extractor stub run as a program.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/zip/Zip.h"
#include "engine/records/ZipRecords.h"
#include "engine/selfextract/MakeSfx.h"
#include "engine/selfextract/UnSfx.h"
#include "tests/selfextract/sfx_test_util.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZipCryptoProbe.h"

namespace fs = std::filesystem;
using qp::test::RandomBytes;
using qp::test::ReadBytes;
using qp::test::Tree;
using qp::test::ReadFile;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

namespace {

const std::string kBin = QP_BIN_DIR;

int Exec(const std::vector<std::string>& Argv, std::string* Out = nullptr, const std::string& Cwd = {},
        const std::string& Stdin = {}) {
  qp::test::RunOptions how;
  how.Cwd = Cwd;
  how.Stdin = Stdin;
  return qp::test::RunProgram(Argv, Out, how);
}

bool Have(const std::string& P) { return ::access(P.c_str(), X_OK) == 0; }

bool Passes(const std::vector<std::string>& Argv) {
  std::string out;
  const int rc = Exec(Argv, &out);
  if (rc != 0) ADD_FAILURE() << Argv[0] << ": " << out;
  return rc == 0;
}

class Sfx : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/bin/zip", "/usr/bin/unzip", "/usr/bin/7zz"})
      if (!Have(p)) GTEST_SKIP() << p << " is needed (scripts/setup.sh installs it)";
    realStub = kBin + "/vov_Zip.sfx";
    if (!fs::exists(realStub)) GTEST_SKIP() << "the extractor stub is not built: " << realStub;
    root = tmp.Path();
    // The static stub is short; the sanitizer build's is long and slow to search, so the
    // tests that do not run it take a marked stand-in there.
    stub = realStub;
    if (fs::file_size(realStub) >= (16u << 20)) {
      std::vector<uint8_t> fake(4096, 0);
      const uint8_t elf[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
      std::copy(std::begin(elf), std::end(elf), fake.begin());
      const std::string marker = std::string(SfxOffsetMarker) + "000000004096";
      std::copy(marker.begin(), marker.end(), fake.begin() + 256);
      stub = root + "/stand-in.sfx";
      WriteFile(stub, fake);
    }
    src = root + "/src";
    WriteFileMakingFolders(src + "/docs/readme.txt", std::string(5000, 'r'));
    WriteFileMakingFolders(src + "/docs/deep/data.bin", RandomBytes(20000, 5));
    WriteFileMakingFolders(src + "/top.txt", "top\n");
    WriteFileMakingFolders(src + "/empty.txt", "");
  }

  // zip archives of the sample tree: plain, with a comment, with data descriptors.
  std::string Made(const std::string& Kind) {
    const std::string zip = root + "/" + Kind + ".zip";
    if (Kind == "descriptors") {
      EXPECT_EQ(Exec({"/bin/sh", "-c", "/usr/bin/zip -qr - . | cat > \"$1\"", "sh", zip}, nullptr, src), 0);
    } else {
      EXPECT_EQ(Exec({"/usr/bin/zip", "-qr", zip, "."}, nullptr, src), 0);
      if (Kind == "comment") {
        EXPECT_EQ(Exec({"/bin/sh", "-c", "echo 'made here' | /usr/bin/zip -qz \"$1\"", "sh", zip}), 0);
      }
    }
    return zip;
  }

  // stub + zip adjusted by zip -A.
  std::string ByZipA(const std::string& Zip, const std::string& Out) {
    auto bytes = ReadBytes(stub);
    const auto z = ReadBytes(Zip);
    bytes.insert(bytes.end(), z.begin(), z.end());
    WriteFile(Out, bytes);
    EXPECT_EQ(Exec({"/usr/bin/zip", "-qA", Out}), 0);
    return Out;
  }

  bool Build(const std::string& Zip, const std::string& Target, std::vector<int>* Errors = nullptr) {
    TMakeSFX m;
    m.SetSfxStubFile(stub);
    m.OnError = [Errors](TObject*, const std::string&, const std::string&, const std::string&, int Code) {
      if (Errors) Errors->push_back(Code);
    };
    m.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    m.SetTargetSfx(Target);
    m.SetArchiveFile(Zip);
    return m.BuildSfx();
  }

  std::string realStub, stub, root, src;
  qp::test::TempDir tmp{"qp-sfx"};
};

}  // namespace

TEST_F(Sfx, BuildEqualsZipAAndPassesTheTools) {
  for (const std::string kind : {"plain", "comment", "descriptors"}) {
    SCOPED_TRACE(kind);
    const std::string zip = Made(kind);
    const std::string ours = root + "/" + kind + ".run";
    ASSERT_TRUE(Build(zip, ours));
    // zip -A also drops data descriptors; where there are none its bytes are ours.
    if (kind != "descriptors") {
      EXPECT_EQ(ReadBytes(ours), ReadBytes(ByZipA(zip, root + "/" + kind + ".zipA")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(ours.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(Passes({"/usr/bin/unzip", "-tq", ours}));
    EXPECT_TRUE(Passes({"/usr/bin/7zz", "t", "-bd", ours}));
    // Detection reads the stub's marker: a zip self-extractor starting behind the stub.
    TArcDetection d;
    ASSERT_TRUE(DetectArchiveFile(ours, d));
    EXPECT_EQ(d.ArcType, atZipExe);
    EXPECT_EQ(d.StartOffset, static_cast<int64_t>(fs::file_size(stub)));
  }
}

TEST_F(Sfx, TargetNamesKeepTheirFoldersAndOffsetsMoveByTheStubLength) {
  const std::string folder = root + "/My.Data";
  fs::create_directories(folder);
  fs::copy_file(Made("plain"), folder + "/Backup.ZIP");
  WriteFileMakingFolders(root + "/stubs/dummy.sfx", std::vector<uint8_t>(40000, 0xCC));
  TMakeSFX m;
  m.SetArchiveFile(folder + "/Backup.ZIP");
  EXPECT_EQ(m.TargetSfx(), folder + "/Backup.run");
  m.SetArchiveFile(folder + "/Other.zip");
  EXPECT_EQ(m.TargetSfx(), folder + "/Backup.run");
  m.SetArchiveFile(folder + "/Backup.ZIP");
  m.SetSfxType(stThirdParty);
  m.SetSfxStubPath(root + "/stubs");
  m.SetSfxStubFile("dummy.sfx");
  std::vector<int> errors;
  m.OnError = [&](TObject*, const std::string& F, const std::string&, const std::string&, int C) {
    errors.push_back(C);
    ADD_FAILURE() << C << " " << F;
  };
  ASSERT_TRUE(m.BuildSfx());
  TZipDirInfo before, after;
  std::vector<TZipCentralEntry> a, b;
  {
    TFileStream32 s(folder + "/Backup.ZIP", fmOpenRead);
    FindCentralDirectory(s, s.Size(), 0, before);
    ReadCentralEntries(s, before, atZip, a);
  }
  {
    TFileStream32 s(folder + "/Backup.run", fmOpenRead);
    FindCentralDirectory(s, s.Size(), 0, after);
    ReadCentralEntries(s, after, atZip, b);
  }
  EXPECT_EQ(after.End.CentralDirOffset, before.End.CentralDirOffset + 40000);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i].LocalHeaderOffset, a[i].LocalHeaderOffset + 40000);
}

// A JAR whose entries carry data descriptors: the local headers get CRC and sizes.
TEST_F(Sfx, JarLocalHeadersGetTheirSizes) {
  const std::string jar = root + "/app.jar";
  fs::copy_file(Made("descriptors"), jar);
  ASSERT_TRUE(Build(jar, root + "/app.run"));
  EXPECT_TRUE(Passes({"/usr/bin/unzip", "-tq", root + "/app.run"}));
  TFileStream32 s(root + "/app.run", fmOpenRead);
  TZipDirInfo info;
  std::vector<TZipCentralEntry> entries;
  FindCentralDirectory(s, s.Size(), 0, info);
  ReadCentralEntries(s, info, atJar, entries);
  ASSERT_FALSE(entries.empty());
  for (const TZipCentralEntry& e : entries) {
    uint8_t raw[30];
    s.Seek(e.LocalHeaderOffset, soFromBeginning);
    ASSERT_EQ(s.Read(raw, 30), 30);
    LocalFileHeader l;
    l.Load(raw);
    EXPECT_EQ(l.Crc, e.Header.Crc) << e.Name;
    EXPECT_EQ(l.CompressedSize, e.Header.CompressedSize) << e.Name;
  }
}

// A build that fails or is not wanted leaves an existing target as it was.
TEST_F(Sfx, FailedBuildsLeaveTheTargetAlone) {
  const std::string zip = Made("plain");
  const std::string target = root + "/t.run";
  WriteFile(target, "the old program");
  {
    std::vector<int> errors;
    TMakeSFX m;
    m.SetSfxStubPath(root);  // no stub there
    m.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int C) { errors.push_back(C); };
    m.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    m.SetTargetSfx(target);
    m.SetArchiveFile(zip);
    EXPECT_FALSE(m.BuildSfx());
    EXPECT_EQ(errors, std::vector<int>{ERR_FILE_NOT_FOUND});
  }
  {
    std::vector<int> errors;
    TMakeSFX m;
    m.SetSfxStubPath(kBin);
    m.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int C) { errors.push_back(C); };
    m.SetTargetSfx(target);
    m.SetArchiveFile(zip);
    EXPECT_FALSE(m.BuildSfx());  // nobody to ask about the existing target
    EXPECT_EQ(errors, std::vector<int>{ERR_REQUIRED_EVENT});
  }
  EXPECT_EQ(ReadFile(target), "the old program");
  // Zip64 records are not moved by a stub's length: refused.
  ASSERT_EQ(Exec({"/usr/bin/zip", "-qfz", "-r", root + "/z64.zip", "."}, nullptr, src), 0);
  std::vector<int> errors;
  EXPECT_FALSE(Build(root + "/z64.zip", target, &errors));
  EXPECT_EQ(errors, std::vector<int>{ERR_UNSUPPORTED_OPERATION});
  EXPECT_EQ(ReadFile(target), "the old program");
  TMakeSFX same;
  same.SetArchiveFile(zip);
  same.SetTargetSfx(zip);
  EXPECT_THROW(same.BuildSfx(), E_RAISE);
  // Nothing else was left in the folder.
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_TRUE(e.is_directory() || e.path().extension() == ".zip" || e.path() == target || e.path() == stub)
        << e.path();
}

// A pipe, a character device (through a link) or a socket under the program's name is an open
// error at once: not asked about and not replaced (the build asked, then renamed its program
// over it). Each build is a child, so a wait on the pipe would show.
TEST_F(Sfx, PipeDeviceOrSocketTargetIsAnOpenError) {
  const std::string zip = Made("plain");
  const std::string zero = qp::test::ZeroDevice(root + "/zero");
  int n = 0;
  for (qp::test::TNoFile kind : {qp::test::TNoFile::Pipe, qp::test::TNoFile::Device, qp::test::TNoFile::Socket}) {
    const std::string target = root + "/t" + std::to_string(n++) + ".run";
    SCOPED_TRACE(target);
    ASSERT_TRUE(qp::test::MakeNoFile(kind, target, zero));
    const int status = qp::test::RunInChild([&] {
      std::vector<std::pair<std::string, int>> errors;
      bool asked = false;
      TMakeSFX m;
      m.SetSfxStubFile(stub);
      m.OnError = [&](TObject*, const std::string& F, const std::string&, const std::string&, int C) {
        errors.emplace_back(F, C);
      };
      m.OnFileExists = [&](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) {
        asked = true;
        Mode = omOverwrite;
      };
      m.SetTargetSfx(target);
      m.SetArchiveFile(zip);
      const bool built = m.BuildSfx();
      return !built && !asked && errors == std::vector<std::pair<std::string, int>>{{target, ERR_OPENING_FILE}} ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "-1: the build did not end; 1: not refused with the open error alone";
    EXPECT_TRUE(qp::test::NoFileAsMade(kind, target, zero));
  }
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_TRUE(e.is_directory() || e.path().extension() == ".zip" || e.path().extension() == ".run" ||
                e.path() == stub || e.path() == root + "/zero")
        << e.path();
}

TEST_F(Sfx, UndoGivesTheArchiveBack) {
  struct Case {
    const char* Kind;
    bool Adjusted;  // offsets count the stub (zip -A)
  };
  for (const Case& c : {Case{"plain", true}, Case{"comment", true}, Case{"descriptors", true}, Case{"plain", false}}) {
    SCOPED_TRACE(std::string(c.Kind) + (c.Adjusted ? " adjusted" : " as appended"));
    const std::string zip = Made(c.Kind);
    std::string sfx = root + "/setup.run";
    if (c.Adjusted) {
      ByZipA(zip, sfx);
    } else {
      auto bytes = ReadBytes(stub);
      const auto z = ReadBytes(zip);
      bytes.insert(bytes.end(), z.begin(), z.end());
      WriteFile(sfx, bytes);
    }
    std::vector<int> errors;
    TUnSfx u;
    u.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int C) { errors.push_back(C); };
    u.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    u.SetArchiveFile(sfx);
    EXPECT_EQ(u.OutFilename(), root + "/setup.ZIP");
    u.ExtractArchive();
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    EXPECT_TRUE(Passes({"/usr/bin/unzip", "-tq", u.OutFilename()}));
    if (c.Adjusted) {
      fs::remove(root + "/byJ.zip");
      ASSERT_EQ(Exec({"/usr/bin/zip", "-qJ", sfx, "--out", root + "/byJ.zip"}), 0);
      EXPECT_EQ(ReadBytes(u.OutFilename()), ReadBytes(root + "/byJ.zip"));
    } else {
      EXPECT_EQ(ReadBytes(u.OutFilename()), ReadBytes(zip));
    }
  }
}

TEST_F(Sfx, UndoRefusals) {
  std::vector<int> errors;
  auto reporter = [&](TObject*, const std::string&, const std::string&, const std::string&, int C) {
    errors.push_back(C);
  };
  // Not a self-extractor.
  const std::string zip = Made("plain");
  TUnSfx plain;
  plain.OnError = reporter;
  plain.SetArchiveFile(zip);
  EXPECT_EQ(plain.OutFilename(), "");
  EXPECT_EQ(errors, std::vector<int>{ERR_UNSUPPORTED_OPERATION});
  // An existing output and nobody to ask.
  errors.clear();
  ByZipA(zip, root + "/s.run");
  WriteFile(root + "/s.ZIP", "keep");
  TUnSfx u;
  u.OnError = reporter;
  u.SetArchiveFile(root + "/s.run");
  u.ExtractArchive();
  EXPECT_EQ(errors, std::vector<int>{ERR_REQUIRED_EVENT});
  EXPECT_EQ(ReadFile(root + "/s.ZIP"), "keep");
  // The executable itself as the output, by another spelling or through a link: refused even
  // when the question about the existing file is answered with "overwrite".
  fs::create_directories(root + "/sub");
  fs::create_symlink(root + "/s.run", root + "/link.run");
  const auto sfxBytes = ReadBytes(root + "/s.run");
  for (const std::string& out : {root + "/sub/../s.run", root + "/./s.run", root + "/link.run"}) {
    SCOPED_TRACE(out);
    TUnSfx same;
    same.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    same.SetArchiveFile(root + "/s.run");
    same.SetOutFilename(out);
    EXPECT_THROW(same.ExtractArchive(), E_RAISE);
    EXPECT_EQ(ReadBytes(root + "/s.run"), sfxBytes);
    EXPECT_TRUE(fs::is_symlink(root + "/link.run"));
  }
  // Zip64 behind a stub.
  errors.clear();
  ASSERT_EQ(Exec({"/usr/bin/zip", "-qfz", "-r", root + "/z64.zip", "."}, nullptr, src), 0);
  auto bytes = ReadBytes(stub);
  const auto z64 = ReadBytes(root + "/z64.zip");
  bytes.insert(bytes.end(), z64.begin(), z64.end());
  WriteFile(root + "/z64.run", bytes);
  TUnSfx big;
  big.OnError = reporter;
  big.SetArchiveFile(root + "/z64.run");
  big.ExtractArchive();
  EXPECT_EQ(errors, std::vector<int>{ERR_UNSUPPORTED_OPERATION});
  EXPECT_FALSE(fs::exists(root + "/z64.ZIP"));
}

// Enciphered headers: the builder moves the offsets inside the enciphered records and the
// undoer writes them back enciphered; the stub and qpbench read both with the password.
TEST_F(Sfx, EncipheredHeadersAreRebasedBothWays) {
  const std::string zip = root + "/hidden.zip";
  {
    TZip z;
    z.SetTempDir(root);
    z.SetArchiveFile(zip);
    z.SetFileSpec({src + "/*"});
    z.SetRecurseDirs(true);
    z.SetDeleteOptions(doFinal);
    z.SetEncryptHeaders(true);
    z.SetPassword("pw");
    z.SetEncryptionMethod(emZip_V2);
    z.OnError = [](TObject*, const std::string& F, const std::string&, const std::string&, int C) {
      ADD_FAILURE() << C << " " << F;
    };
    ASSERT_EQ(z.Compress(), 4);
  }
  const auto plain = ReadBytes(zip);
  ASSERT_EQ(ReadFile(zip).find("readme.txt"), std::string::npos);  // the names are hidden
  stub = realStub;
  ASSERT_TRUE(Build(zip, root + "/h.run"));
  std::string out;
  EXPECT_EQ(Exec({root + "/h.run", "--test", "--password-stdin"}, &out, {}, "pw\n"), 0) << out;
  ASSERT_EQ(Exec({root + "/h.run", root + "/out", "--password-stdin"}, &out, {}, "pw\n"), 0) << out;
  EXPECT_EQ(Tree(root + "/out"), Tree(src));

  TUnSfx u;
  u.OnError = [](TObject*, const std::string& F, const std::string&, const std::string&, int C) {
    ADD_FAILURE() << C << " " << F;
  };
  u.SetArchiveFile(root + "/h.run");
  u.ExtractArchive();
  EXPECT_EQ(ReadBytes(u.OutFilename()), plain);
}

// Other types are copied from where the archive starts: built with the stub of their type
// (ours runs them), or with a stub of someone else's (RAR), or made elsewhere (a DOS LHA
// self-extractor); the undone archive is the original, named by its type.
TEST_F(Sfx, OtherTypesAreUndoneAndRun) {
  const std::string fixtures = std::string(QP_SOURCE_DIR) + "/tests/fixtures";
  if (Have("/usr/bin/arj")) {
    WriteFileMakingFolders(root + "/arjsrc/a.txt", std::string(3000, 'a'));
    ASSERT_EQ(Exec({"/usr/bin/arj", "a", "-y", root + "/t.arj", "a.txt"}, nullptr, root + "/arjsrc"), 0);
  }
  struct Case {
    std::string Archive;
    bool ThirdPartyStub;  // else the stub of its type
    std::string Ext;
    bool Runs;  // our stub extracts this type
  };
  for (const Case& c : {Case{fixtures + "/lha/jlha_lh5_level0.lzh", false, ".Lha", true},
                        Case{root + "/t.arj", false, ".ARJ", true},
                        Case{fixtures + "/selfextract/tiny.bh", false, ".BH", true},
                        Case{fixtures + "/rar/test_read_format_rar5_stored.rar", true, ".RAR", false},
                        Case{fixtures + "/lha/lha213_sfx.exe", false, ".Lha", false}}) {
    SCOPED_TRACE(c.Archive);
    if (!fs::exists(c.Archive)) {
      std::printf("skipped %s: arj is not installed\n", c.Archive.c_str());
      continue;
    }
    const bool built = GetFileExt(c.Archive) != ".exe";
    const std::string sfx = root + "/l.run";
    std::vector<uint8_t> archive = ReadBytes(c.Archive);
    if (built) {
      TMakeSFX m;
      std::vector<int> errors;
      m.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int C) { errors.push_back(C); };
      m.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
      m.SetSfxStubPath(kBin);
      if (c.ThirdPartyStub) {
        m.SetSfxType(stThirdParty);
        m.SetSfxStubFile(stub);
      }
      m.SetTargetSfx(sfx);
      m.SetArchiveFile(c.Archive);
      ASSERT_TRUE(m.BuildSfx()) << ::testing::PrintToString(errors);
    } else {
      fs::copy_file(c.Archive, sfx, fs::copy_options::overwrite_existing);
    }
    TUnSfx u;
    u.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    u.SetArchiveFile(sfx);
    EXPECT_EQ(u.OutFilename(), root + "/l" + c.Ext);
    u.ExtractArchive();
    const auto back = ReadBytes(u.OutFilename());
    if (built) {
      EXPECT_EQ(back, archive);
    } else {
      // The archive is the tail of the program; lha itself accepts it.
      ASSERT_FALSE(back.empty());
      EXPECT_TRUE(std::equal(back.rbegin(), back.rend(), archive.rbegin()));
      if (Have("/usr/bin/lha")) {
        EXPECT_TRUE(Passes({"/usr/bin/lha", "t", u.OutFilename()}));
      }
    }
    if (c.Runs) {
      EXPECT_EQ(Exec({sfx, "--test"}), 0);
    }
    fs::remove(u.OutFilename());
  }
}

TEST_F(Sfx, TheStubExtractsWhatUnzipExtracts) {
  const std::string zip = Made("plain");
  stub = realStub;
  ASSERT_TRUE(Build(zip, root + "/x.run"));
  std::string out;
  EXPECT_EQ(Exec({root + "/x.run", "--help"}, &out), 0);
  EXPECT_EQ(Exec({root + "/x.run", "--test"}, &out), 0) << out;
  EXPECT_EQ(Exec({root + "/x.run", "--list"}, &out), 0) << out;
  EXPECT_NE(out.find("docs/deep/data.bin"), std::string::npos) << out;
  ASSERT_EQ(Exec({root + "/x.run", root + "/ours"}, &out), 0) << out;
  ASSERT_EQ(Exec({"/usr/bin/unzip", "-q", zip, "-d", root + "/theirs"}), 0);
  EXPECT_EQ(Tree(root + "/ours"), Tree(root + "/theirs"));
  // The current folder by default.
  fs::create_directories(root + "/here");
  ASSERT_EQ(Exec({root + "/x.run"}, &out, root + "/here"), 0) << out;
  EXPECT_EQ(Tree(root + "/here"), Tree(root + "/theirs"));
  EXPECT_EQ(Exec({root + "/x.run", "--bogus"}), 2);
}

TEST_F(Sfx, TheStubRefusesAWrongPasswordAndHostileNames) {
  const std::string zip = root + "/secret.zip";
  ASSERT_TRUE(qp::test::MakeZipRefusing(
      zip, {"wrong"}, [&] { return Exec({"/usr/bin/zip", "-qr", "-P", "right", zip, "."}, nullptr, src) == 0; }));
  stub = realStub;
  ASSERT_TRUE(Build(zip, root + "/s.run"));
  std::string out;
  EXPECT_EQ(Exec({root + "/s.run", root + "/wrong", "--password-stdin"}, &out, {}, "wrong\n"), 1) << out;
  EXPECT_TRUE(Tree(root + "/wrong").empty());
  EXPECT_EQ(Exec({root + "/s.run", root + "/right", "--password-stdin"}, &out, {}, "right\n"), 0) << out;
  EXPECT_EQ(Tree(root + "/right"), Tree(src));
  // Without a password every entry is skipped for it, none is said to fail its check.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--test"}, {root + "/none"}}) {
    std::vector<std::string> argv{root + "/s.run"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(Exec(argv, &out, {}, ""), 1) << out;
    EXPECT_EQ(out.find(std::to_string(ERR_CRC_CHECK)), std::string::npos) << out;
    int skipped = 0;
    for (size_t at = 0; (at = out.find(std::to_string(ERR_INVALID_PASSWORD) + " Invalid password: ", at)) != std::string::npos; ++at)
      ++skipped;
    EXPECT_EQ(skipped, 4) << out;  // each file of the tree
  }
  EXPECT_TRUE(Tree(root + "/none").empty());

  // Entries that climb out of the folder or start at the root.
  const std::string bad = root + "/bad.zip";
  ASSERT_EQ(qp::test::MakeHostileZip(bad), 0);
  fs::create_directories(root + "/box");
  ASSERT_TRUE(Build(bad, root + "/box/bad.run"));
  fs::create_directories(root + "/box/in");
  EXPECT_NE(Exec({root + "/box/bad.run", root + "/box/in"}, &out), 0);
  EXPECT_EQ(Tree(root + "/box"), (std::map<std::string, std::string>{{"bad.run", ReadFile(root + "/box/bad.run")},
                                                                     {"in/fine.txt", "fine"}}));
  EXPECT_FALSE(fs::exists(root + "/evil.txt"));
  EXPECT_FALSE(fs::exists("/abs/evil2.txt"));
}

// A full disk fails the entry it could not write (1, its name on standard error); the
// archive itself was sound, so it is not the code of an unusable archive (2).
TEST_F(Sfx, TheStubOnAFullDiskFailsTheEntry) {
  const std::string small = root + "/small";
  fs::create_directories(small);
  if (::mount("qp_sfx_small", small.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  struct Unmount {
    std::string p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{small};
  const std::string big = root + "/big";
  WriteFileMakingFolders(big + "/noise.bin", RandomBytes(600000, 9));
  const std::string zip = root + "/big.zip";
  ASSERT_EQ(Exec({"/usr/bin/zip", "-q0", zip, "noise.bin"}, nullptr, big), 0);
  stub = realStub;
  ASSERT_TRUE(Build(zip, root + "/big.run"));
  std::string out;
  EXPECT_EQ(Exec({root + "/big.run", small + "/out", "--overwrite"}, &out), 1) << out;
  EXPECT_NE(out.find("Disk full"), std::string::npos) << out;
  EXPECT_NE(out.find("\n" + small + "/out/noise.bin\n"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(small + "/out/noise.bin"));
}

// Stopped by a signal while it writes an entry (Ctrl-C, a termination request), the program
// drops that entry's part and keeps the file it would replace, then ends by the signal. A
// partly written file under the entry's own name, or a hidden part beside the old file, was
// left behind. The run is paused once the part shows, so the signal meets it mid-entry.
TEST_F(Sfx, TheStubStoppedBySignalLeavesNoPartOfTheEntry) {
  const std::string big = root + "/big";
  WriteFileMakingFolders(big + "/noise.bin", RandomBytes(64u << 20, 11));
  const std::string zip = root + "/big.zip";
  ASSERT_EQ(Exec({"/usr/bin/zip", "-q0", zip, "noise.bin"}, nullptr, big), 0);
  stub = realStub;
  ASSERT_TRUE(Build(zip, root + "/big.run"));
  const uintmax_t full = fs::file_size(big + "/noise.bin");
  const std::string self = root + "/big.run";
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "over an old file" : "new file");
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      const std::string out = root + "/out" + std::to_string(old) + std::to_string(attempt);
      if (old) WriteFileMakingFolders(out + "/noise.bin", "old");
      // Everything the child needs is made before the fork: it may not allocate.
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        ::execl(self.c_str(), self.c_str(), out.c_str(), "--overwrite", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // The part being written: the entry's own name, or a hidden name beside the old file.
      auto partSize = [&]() -> uintmax_t {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(out, ec)) {
          if (old && e.path().filename() == "noise.bin") continue;
          const uintmax_t n = fs::file_size(e.path(), ec);
          if (!ec) return n;
        }
        return 0;
      };
      int status = 0;
      for (;;) {
        const uintmax_t n = partSize();
        if (n > 0 && n < full) {
          ::kill(pid, SIGSTOP);
          const uintmax_t m = partSize();
          caught = m > 0 && m < full;
          if (caught) ::kill(pid, SIGTERM);
          ::kill(pid, SIGCONT);
          break;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          status = -1;
          break;
        }
        ::usleep(200);
      }
      if (status != -1) {
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      }
      if (!caught) continue;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      const auto left = Tree(out);
      if (old) {
        EXPECT_EQ(left.size(), 1u);
        EXPECT_EQ(ReadFile(out + "/noise.bin"), "old");
      } else {
        EXPECT_TRUE(left.empty()) << left.begin()->first;
      }
    }
    if (!caught) GTEST_SKIP() << "the run was never met inside the entry";
  }
}

// A self-extractor whose end record is damaged (signature flipped, or cut inside it): list,
// test and extraction all read the entries from their own headers, say that the directory is
// damaged, and end with 1, never 0.
TEST_F(Sfx, TheStubReadsADamagedDirectoryAndSaysSo) {
  const std::string zip = Made("plain");
  stub = realStub;
  ASSERT_TRUE(Build(zip, root + "/x.run"));
  const std::string good = ReadFile(root + "/x.run");
  const std::size_t end = good.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  std::string flipped = good;
  flipped[end] ^= 0xFF;
  const std::pair<const char*, std::string> cases[] = {
      {"flipped", flipped}, {"cut", good.substr(0, end + 10)}, {"cut-signature", good.substr(0, end + 2)}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string exe = root + "/" + name + ".run";
    WriteFile(exe, bytes);
    ::chmod(exe.c_str(), 0755);
    const std::string out = root + "/out-" + name;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--list"}, {"--test"}, {out}}) {
      std::vector<std::string> argv{exe};
      argv.insert(argv.end(), args.begin(), args.end());
      std::string said;
      EXPECT_EQ(Exec(argv, &said), 1) << args[0] << ": " << said;
      EXPECT_NE(said.find("directory is damaged"), std::string::npos) << args[0] << ": " << said;
    }
    EXPECT_EQ(Tree(out), Tree(src));
  }
}
