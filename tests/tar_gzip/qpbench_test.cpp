// qpbench as one driver for every format of the table: create, list, test, extract, update,
// delete and rename by extension and by content, passwords from standard input or a
// descriptor, and its exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tar_gzip/tg_util.h"

namespace {

namespace fs = std::filesystem;
using namespace tg;
using qp::test::TempDir;
using qp::test::WriteFileMakingFolders;

class QpbenchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have(Qpbench().c_str())) GTEST_SKIP() << "qpbench not built";
    src = dir.Sub("src");
    const Bytes text = Text(30000);
    WriteFileMakingFolders(src + "/a.txt", text);
    WriteFileMakingFolders(src + "/sub/b.bin", qp::test::RandomBytes(20000));
    WriteFileMakingFolders(src + "/sub/c.txt", "c");
    fs::create_directories(src + "/empty");
  }
  // qpbench with Args, run in Cwd (the source folder unless given).
  int Qp(const std::vector<std::string>& Args, std::string* Out = nullptr, const std::string& Cwd = {},
         std::optional<std::string> Stdin = std::nullopt) {
    std::vector<std::string> a{Qpbench()};
    a.insert(a.end(), Args.begin(), Args.end());
    std::string out;
    const int rc = Exec(a, &out, Cwd.empty() ? src : Cwd, std::move(Stdin));
    if (Out) *Out = out;
    return rc;
  }
  // The names qpbench lists (third column), sorted.
  std::vector<std::string> Listed(const std::string& Archive) {
    std::string out;
    EXPECT_EQ(Qp({"list", Archive}, &out), 0) << out;
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(line.rfind('\t') + 1));
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir{"qpcli"};
  std::string src;
};

TEST_F(QpbenchCli, EveryWrittenTypeRoundTrips) {
  for (const char* ext : {".zip", ".jar", ".tar", ".tgz", ".tar.gz", ".tbz", ".tar.bz2"}) {
    SCOPED_TRACE(ext);
    const std::string archive = dir.Sub(std::string("all") + ext), out = dir.Sub(std::string("x") + ext);
    std::string text;
    ASSERT_EQ(Qp({"create", archive, "."}, &text), 0) << text;
    // Compressed tar archives list the tar inside; the others their entries, never "./".
    const std::string ext2 = ext;
    if (ext2 == ".tar" || ext2 == ".zip" || ext2 == ".jar") {
      EXPECT_EQ(Listed(archive), (std::vector<std::string>{"a.txt", "sub/b.bin", "sub/c.txt"}));
    }
    EXPECT_EQ(Qp({"test", archive}, &text), 0) << text;
    ASSERT_EQ(Qp({"extract", archive, out}, &text), 0) << text;
    EXPECT_EQ(Snapshot(out, false), Snapshot(src, false));
  }
  // The single-file writers take one file.
  for (const char* ext : {".gz", ".bz2"}) {
    const std::string archive = dir.Sub(std::string("one") + ext), out = dir.Sub(std::string("one-out") + ext);
    std::string text;
    ASSERT_EQ(Qp({"create", archive, "sub/b.bin"}, &text), 0) << text;
    ASSERT_EQ(Qp({"extract", archive, out}, &text), 0) << text;
    EXPECT_EQ(qp::test::ReadFile(out + "/" + (std::string(ext) == ".gz" ? "b.bin" : "one")),
              qp::test::ReadFile(src + "/sub/b.bin"));
  }
  std::string text;
  EXPECT_EQ(Qp({"create", dir.Sub("x.unknownext"), "."}, &text), 2) << text;
}

TEST_F(QpbenchCli, UpdateDeleteAndRenameInPlace) {
  for (const char* ext : {".tar", ".zip"}) {
    SCOPED_TRACE(ext);
    const std::string archive = dir.Sub(std::string("u") + ext);
    std::string text;
    ASSERT_EQ(Qp({"create", archive, "a.txt", "sub"}, &text), 0) << text;
    WriteFileMakingFolders(src + "/sub/c.txt", "changed");
    WriteFileMakingFolders(src + "/new.txt", "new");
    EXPECT_EQ(Qp({"update", archive, "sub/c.txt", "new.txt"}, &text), 0) << text;
    EXPECT_EQ(Qp({"delete", archive, "a.txt"}, &text), 0) << text;
    EXPECT_EQ(Qp({"rename", archive, "sub/b.bin", "moved/b.bin"}, &text), 0) << text;
    EXPECT_EQ(Listed(archive), (std::vector<std::string>{"moved/b.bin", "new.txt", "sub/c.txt"}));
    const std::string out = dir.Sub(std::string("u-out") + ext);
    ASSERT_EQ(Qp({"extract", archive, out}, &text), 0) << text;
    EXPECT_EQ(qp::test::ReadFile(out + "/sub/c.txt"), "changed");
    EXPECT_EQ(qp::test::ReadFile(out + "/moved/b.bin"), qp::test::ReadFile(src + "/sub/b.bin"));
    // Names that are not there, and a new name that is taken: status 1, archive unchanged.
    const std::string before = qp::test::ReadFile(archive);
    EXPECT_EQ(Qp({"delete", archive, "no-such.txt"}, &text), 1) << text;
    EXPECT_EQ(Qp({"rename", archive, "new.txt", "sub/c.txt"}, &text), 1) << text;
    EXPECT_EQ(Qp({"rename", archive, "no-such.txt", "x"}, &text), 1) << text;
    EXPECT_EQ(qp::test::ReadFile(archive), before);
    WriteFileMakingFolders(src + "/sub/c.txt", "c");
  }
  // Compressed tar archives and missing archives are not changed in place.
  std::string text;
  ASSERT_EQ(Qp({"create", dir.Sub("c.tgz"), "a.txt"}, &text), 0) << text;
  EXPECT_EQ(Qp({"update", dir.Sub("c.tgz"), "new.txt"}, &text), 2) << text;
  EXPECT_EQ(Qp({"delete", dir.Sub("c.tgz"), "a.txt"}, &text), 2) << text;
  EXPECT_EQ(Qp({"delete", dir.Sub("missing.tar"), "a.txt"}, &text), 2) << text;
  // Nor is a cabinet: an update would leave only the new files in it.
  ASSERT_EQ(Qp({"create", dir.Sub("c.cab"), "a.txt", "sub"}, &text), 0) << text;
  const std::string cab = qp::test::ReadFile(dir.Sub("c.cab"));
  EXPECT_EQ(Qp({"update", dir.Sub("c.cab"), "new.txt"}, &text), 2) << text;
  EXPECT_EQ(qp::test::ReadFile(dir.Sub("c.cab")), cab);
}

// A plain name deletes that entry only: not its namesakes in other folders, nor the names a
// bracket in it would match as a mask. Wildcard masks still reach into every folder.
TEST_F(QpbenchCli, DeleteByPlainNameKeepsNamesakes) {
  for (const std::string name : {"readme.txt", "sub/readme.txt", "a[1].txt", "a1.txt"})
    WriteFileMakingFolders(src + "/odd/" + name, name);
  struct Case {
    std::vector<std::string> Masks;
    std::vector<std::string> Kept;
  };
  const Case cases[] = {
      {{"readme.txt"}, {"a1.txt", "a[1].txt", "sub/", "sub/readme.txt"}},
      {{"sub/readme.txt"}, {"a1.txt", "a[1].txt", "readme.txt", "sub/"}},
      {{"a1.txt", "a[[]1].txt"}, {"readme.txt", "sub/", "sub/readme.txt"}},
      {{"*me.txt"}, {"a1.txt", "a[1].txt", "sub/"}},
      {{"r?adme.txt"}, {"a1.txt", "a[1].txt", "sub/"}},
  };
  for (const char* ext : {".zip", ".tar", ".lzh"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ext) + " " + c.Masks.front());
      const std::string archive = dir.Sub(std::string("n") + ext);
      fs::remove(archive);
      std::string text;
      ASSERT_EQ(Qp({"create", archive, "."}, &text, src + "/odd"), 0) << text;
      std::vector<std::string> listed = Listed(archive);
      // Formats without folder entries list only the files.
      const bool folders = std::find(listed.begin(), listed.end(), "sub/") != listed.end();
      std::vector<std::string> args{"delete", archive};
      args.insert(args.end(), c.Masks.begin(), c.Masks.end());
      EXPECT_EQ(Qp(args, &text), 0) << text;
      std::vector<std::string> kept = c.Kept;
      if (!folders) kept.erase(std::remove(kept.begin(), kept.end(), "sub/"), kept.end());
      EXPECT_EQ(Listed(archive), kept);
    }
  }
}

TEST_F(QpbenchCli, PasswordsFromStandardInputOrADescriptor) {
  const std::string archive = dir.Sub("secret.zip");
  const std::string pw = "s3cret-Pa55";
  std::string text;
  ASSERT_EQ(Qp({"create", archive, "a.txt", "--cipher", "aes256", "--password-stdin"}, &text, {}, pw + "\n"), 0)
      << text;
  EXPECT_EQ(text.find(pw), std::string::npos);
  EXPECT_EQ(Qp({"test", archive, "--password-fd", "0"}, &text, {}, pw + "\r\n"), 0) << text;
  EXPECT_EQ(Qp({"extract", archive, dir.Sub("sx"), "--password-stdin"}, &text, {}, pw), 0) << text;
  EXPECT_EQ(qp::test::ReadFile(dir.Sub("sx/a.txt")), qp::test::ReadFile(src + "/a.txt"));
  EXPECT_EQ(Qp({"test", archive, "--password-stdin"}, &text, {}, "wrong\n"), 1) << text;
  EXPECT_EQ(text.find("wrong"), std::string::npos) << text;
  if (Have(k7zz)) {
    EXPECT_EQ(Exec({k7zz, "t", "-bd", "-p" + pw, archive}, &text), 0) << text;
  }
  // No password at all, two of them, or one for a type that is never enciphered.
  EXPECT_EQ(Qp({"test", archive, "--password-stdin"}, &text, {}, ""), 2) << text;
  EXPECT_EQ(Qp({"test", archive, "--password", "a", "--password-stdin"}, &text, {}, "b\n"), 2) << text;
  EXPECT_EQ(Qp({"create", dir.Sub("p.tar"), "a.txt", "--password-stdin"}, &text, {}, "x\n"), 2) << text;
  EXPECT_FALSE(fs::exists(dir.Sub("p.tar")));
}

TEST_F(QpbenchCli, ExitCodes) {
  std::string text;
  WriteFileMakingFolders(dir.Sub("plain.txt"), "not an archive");
  EXPECT_EQ(Qp({"list", dir.Sub("plain.txt")}, &text), 2) << text;
  EXPECT_EQ(Qp({"test", dir.Sub("nothing.tar")}, &text), 2) << text;
  EXPECT_EQ(Qp({"list"}, &text), 2) << text;
  EXPECT_EQ(Qp({"create", dir.Sub("x.tar"), "no-such-file"}, &text), 2) << text;
  // A damaged header behind good entries: the good ones are listed, the job fails.
  ASSERT_EQ(Qp({"create", dir.Sub("d.tar"), "a.txt", "sub"}, &text), 0) << text;
  std::string bytes = qp::test::ReadFile(dir.Sub("d.tar"));
  bytes[512 + 20480 + 512 + 512 + 5] ^= 0x21;  // the third entry's header (a.txt)
  qp::test::WriteFile(dir.Sub("d.tar"), bytes);
  EXPECT_EQ(Qp({"list", dir.Sub("d.tar")}, &text), 1) << text;
  EXPECT_NE(text.find("sub/b.bin"), std::string::npos) << text;
  // A link to nothing fails that entry only: the archive holds the other files.
  fs::create_symlink("no-such-target", src + "/dangling");
  EXPECT_EQ(Qp({"create", dir.Sub("l.zip"), "a.txt", "dangling"}, &text), 1) << text;
  EXPECT_EQ(Listed(dir.Sub("l.zip")), std::vector<std::string>{"a.txt"});
  fs::remove(src + "/dangling");
  // A read-only archive is left as it is, and the job says it was not written.
  for (const char* name : {"ro.zip", "ro.tar"}) {
    SCOPED_TRACE(name);
    const std::string ro = dir.Sub(name);
    ASSERT_EQ(Qp({"create", ro, "a.txt"}, &text), 0) << text;
    fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = qp::test::ReadFile(ro);
    EXPECT_EQ(Qp({"update", ro, "sub/c.txt"}, &text), 2) << text;
    EXPECT_EQ(Qp({"delete", ro, "a.txt"}, &text), 2) << text;
    EXPECT_EQ(qp::test::ReadFile(ro), before);
  }
}

}  // namespace
