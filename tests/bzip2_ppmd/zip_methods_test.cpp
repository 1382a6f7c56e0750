// Zip entries of methods 12 (bzip2) and 98 (PPMd) extracted end to end by the zip extractor,
// which calls their decoders directly; compared with what 7zz extracts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bp_util.h"
#include "engine/read/ArcDir.h"
#include "engine/formats/bzip2/UnBZip.h"
#include "engine/formats/zip/UnZIP.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/zip/Zip.h"
#include "tests/support/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;
using bp::Bytes;

const char* k7zz = "/usr/bin/7zz";

struct RunResult {
  int Done = 0;
  std::vector<std::string> Passed, Failed;
  std::vector<int> Errors;
};

// A directory reader opens the archive first, because the extractor below is handed the archive
// type through SetArcType.
RunResult Extract(const std::string& Archive, const std::string& Dir, const std::string& Password = {}) {
  RunResult r;
  TArcDir probe;
  probe.SetArchiveFile(Archive);
  TUnZip u;
  u.SetCreateStoredDirs(true);
  u.SetPasswordAttempts(1);
  u.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int ECode) {
    r.Errors.push_back(ECode);
  };
  // The handlers write into r by reference; r is declared before u, so it is still alive whenever
  // the extractor calls them.
  u.OnEnd = [&](TObject*, const std::string& FileName, bool Pass) { (Pass ? r.Passed : r.Failed).push_back(FileName); };
  // The handler supplies no password and clears TryAgain; together with the single attempt set
  // above, this keeps a missing or wrong password from turning into repeated questions.
  u.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&, bool& TryAgain) {
    TryAgain = false;
  };
  u.SetArchiveFile(Archive);
  u.SetArcType(probe.ArcType());
  u.SetExtractDir(Dir);
  u.SetFileSpec({"*"});
  u.SetUseStoredDirs(true);
  u.SetConfirmOverwrites(false);
  u.SetOverwriteMode(omOverwrite);
  if (!Password.empty()) u.SetPassword(Password);
  r.Done = u.Extract();
  return r;
}

// Every file under Root by its relative name (a link as "-> target").
std::map<std::string, Bytes> Tree(const std::string& Root) {
  std::map<std::string, Bytes> out;
  for (const auto& [name, data] : qp::test::TreeContents(Root, false)) out[name] = Bytes(data.begin(), data.end());
  return out;
}

// Equal sizes plus every 7zz name being found in our tree mean that both trees hold the same
// names, so neither a missing nor an extra file passes. An ASSERT that fails here leaves this
// helper only; the calling test goes on with its next archive.
void SameAs7zz(const std::string& Archive, int Expected, const std::string& Password = {}) {
  bp::TempFolder dir;
  fs::create_directories(dir / "ours");
  fs::create_directories(dir / "7zz");
  const RunResult r = Extract(Archive, dir / "ours", Password);
  EXPECT_EQ(r.Done, Expected);
  EXPECT_TRUE(r.Failed.empty());
  // 7zz takes the values of -o and -p joined to the switch, so each pair is built as one argument.
  std::vector<std::string> argv = {k7zz, "x", "-y", "-o" + (dir / "7zz")};
  if (!Password.empty()) argv.push_back("-p" + Password);
  argv.push_back(Archive);
  ASSERT_EQ(bp::Run(argv), 0);
  const auto ours = Tree(dir / "ours"), theirs = Tree(dir / "7zz");
  EXPECT_EQ(ours.size(), theirs.size());
  for (const auto& [name, data] : theirs) {
    auto it = ours.find(name);
    // This has to stop when the name is missing, as the next line dereferences the iterator.
    ASSERT_NE(it, ours.end()) << name;
    EXPECT_TRUE(it->second == data) << name;
  }
}

TEST(ZipMethods, WrittenBy7zz) {
  if (!bp::HaveTool(k7zz)) GTEST_SKIP() << "7zz not installed";
  bp::TempFolder dir;
  fs::create_directories(dir / "src/sub");
  bp::WriteFile(dir / "src/a.txt", bp::TextSample(300000, 1));
  bp::WriteFile(dir / "src/sub/b.bin", bp::BinarySample(200000));
  bp::WriteFile(dir / "src/empty", {});
  for (const char* m : {"-mm=BZip2", "-mm=PPMd", "-mm=PPMd:o=4:mem=1m", "-mm=BZip2:d=100k"}) {
    SCOPED_TRACE(m);
    // m + 4 skips "-mm=", so "-mm=BZip2:d=100k" gives "xBZip2:d=100k.zip". Each method needs a
    // file of its own, since the a command of 7zz adds to an archive that already exists.
    const std::string zip = dir / (std::string("x") + (m + 4) + ".zip");
    ASSERT_EQ(bp::Run({k7zz, "a", "-tzip", m, zip, dir / "src/a.txt", dir / "src/sub", dir / "src/empty"}), 0);
    // The three are a.txt, sub/b.bin and empty; the folder sub does not raise the count.
    SameAs7zz(zip, 3);
  }
}

TEST(ZipMethods, SampleArchives) {
  if (!bp::HaveTool(k7zz)) GTEST_SKIP() << "7zz not installed";
  QP_NEED_SAMPLES("zip/test_read_format_zip_bzip2_multi.zipx", "zip/test_read_format_zip_ppmd8_multi.zipx",
                  "zip/test_read_format_zip_winzip_aes256_large_ppmd.zip",
                  "zip/test_read_format_zip_winzip_aes256_large_bzip2.zip");
  const std::string base = qp::test::SamplePath("zip") + "/";
  SameAs7zz(base + "test_read_format_zip_bzip2_multi.zipx", 3);
  SameAs7zz(base + "test_read_format_zip_ppmd8_multi.zipx", 3);
  SameAs7zz(base + "test_read_format_zip_winzip_aes256_large_ppmd.zip", 4, "password");
  SameAs7zz(base + "test_read_format_zip_winzip_aes256_large_bzip2.zip", 4, "password");
}

}  // namespace

namespace {

// The zip writer codes methods 12 and 98 without any set-up by the program; 7zz and unzip
// test the result and the zip extractor reads it back.
TEST(ZipMethods, ZipWriterEntries) {
  bp::TempFolder dir;
  fs::create_directories(dir / "src/sub");
  const Bytes a = bp::TextSample(250000, 2), b = bp::BinarySample(90000);
  bp::WriteFile(dir / "src/a.txt", a);
  bp::WriteFile(dir / "src/sub/b.bin", b);
  bp::WriteFile(dir / "src/empty.txt", {});
  struct {
    const char* Name;
    TCompressMethod Method;
    TEncryptionMethod Enc;
  } cases[] = {{"bzip2", cmBz2, emNone}, {"ppmd", cmPPMDi, emNone}, {"bzip2-zipcrypto", cmBz2, emZip_V2},
               {"ppmd-aes", cmPPMDi, emAes2_256}, {"bzip2-aes", cmBz2, emAes2_128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string zip = dir / (std::string(c.Name) + ".zip");
    std::vector<int> errors;
    {
      // The inner block destroys the writer before 7zz, unzip and our extractor open the archive
      // it made.
      TZip z;
      z.SetTempDir(dir.Path);
      z.SetArchiveFile(zip);
      z.SetFileSpec({dir / "src/*"});
      z.SetRecurseDirs(true);
      z.SetCompressMethod(c.Method);
      z.SetDeflateType(dtDeflateF);
      if (c.Enc != emNone) {
        z.SetPassword("pw 123");
        z.SetEncryptionMethod(c.Enc);
      }
      z.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int ECode) { errors.push_back(ECode); };
      EXPECT_EQ(z.Compress(), 3);
    }
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? 0 : errors[0]);
    std::vector<std::string> argv = {k7zz, "t"};
    // This is the switch -p followed by the password "pw 123"; the space stays inside because the
    // arguments are passed as a list.
    if (c.Enc != emNone) argv.push_back("-ppw 123");
    argv.push_back(zip);
    if (bp::HaveTool(k7zz)) {
      EXPECT_EQ(bp::Run(argv), 0);
    }
    // No password is passed to unzip, and Info-ZIP's unzip does not decode PPMd, so it checks just
    // the plain bzip2 archive.
    if (c.Method == cmBz2 && c.Enc == emNone && bp::HaveTool("/usr/bin/unzip")) {
      EXPECT_EQ(bp::Run({"/usr/bin/unzip", "-t", zip}), 0);
    }
    bp::TempFolder out;
    const RunResult r = Extract(zip, out.Path, c.Enc != emNone ? "pw 123" : "");
    // The count includes empty.txt; the two files with data are compared with their sources below.
    EXPECT_EQ(r.Done, 3);
    EXPECT_TRUE(bp::ReadFile(out / "a.txt") == a);
    EXPECT_TRUE(bp::ReadFile(out / "sub/b.bin") == b);
  }
}

}  // namespace
