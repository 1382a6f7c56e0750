// qpbench's commands on whole zip files run as a user runs them: split, join, comment and
// rename through TZipKeeper, make-sfx and undo-sfx through the self-extractor units. unzip -t,
// unzip -z, zipnote and zip -s 0 judge the files they write; wrong use ends with status 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "keeper_util.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using qp::test::ReadBytes;
using qp::test::ReadFile;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

TEST(QpbenchKeeper, SplitJoinCommentRenameAndSelfExtractors) {
  const std::string qp = ::qp::test::QpbenchPath();
  if (!kt::Have(qp)) GTEST_SKIP() << "qpbench is not built: " << qp;
  for (const char* p : {"/usr/bin/zip", "/usr/bin/unzip", "/usr/bin/zipnote"})
    if (!kt::Have(p)) GTEST_SKIP() << p << " is needed (scripts/setup.sh installs it)";
  qp::test::TempDir tmp{"qp-qpbench-keeper"};
  const std::string root = tmp.Path();
  WriteFileMakingFolders(root + "/src/docs/a.txt", qp::test::RandomBytes(90000, 7));
  WriteFileMakingFolders(root + "/src/b.txt", std::string(40000, 'b'));
  const std::string zip = root + "/t.zip";
  ASSERT_TRUE(kt::Zip(root + "/src", {"-r", zip, "."}));
  const auto original = ReadBytes(zip);
  std::string out;
  auto qpb = [&](std::vector<std::string> Args) {
    Args.insert(Args.begin(), qp);
    return kt::Run(Args, &out);
  };

  // Both namings of a split set; zip -s 0 joins ours and we join ours back to the same bytes.
  struct SetCase {
    const char* Name;
    std::vector<std::string> Extra;
    std::string First;
  };
  for (const SetCase& c : {SetCase{"compatible names", {}, "c.z01"}, SetCase{"numbered names", {"--numbered"}, "n001.zip"}}) {
    SCOPED_TRACE(c.Name);
    fs::create_directories(root + "/set");
    const std::string name = root + "/set/" + (c.Extra.empty() ? "c.zip" : "n.zip");
    std::vector<std::string> args = {"split", zip, "64k", name};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    ASSERT_EQ(qpb(args), 0) << out;
    ASSERT_TRUE(fs::exists(root + "/set/" + c.First)) << out;
    // The set exists now: a second split asks, and without --overwrite declines.
    EXPECT_EQ(qpb(args), 2);
    EXPECT_NE(out.find("--overwrite"), std::string::npos) << out;
    const std::string joined = root + "/joined.zip";
    fs::remove(joined);
    ASSERT_EQ(qpb({"join", root + "/set/" + c.First, joined}), 0) << out;
    EXPECT_EQ(ReadBytes(joined), original);
    if (c.Extra.empty()) {
      fs::remove(root + "/byzip.zip");
      ASSERT_TRUE(kt::Zip(root, {"-s", "0", name, "--out", root + "/byzip.zip"}));
      EXPECT_TRUE(kt::UnzipOk(root + "/byzip.zip"));
    }
    fs::remove_all(root + "/set");
  }

  // Comments: written, shown by unzip -z, printed back.
  ASSERT_EQ(qpb({"comment", zip, "said by qpbench"}), 0) << out;
  ASSERT_EQ(kt::Run({"/usr/bin/unzip", "-zq", zip}, &out), 0);
  EXPECT_EQ(out, "said by qpbench\n");
  ASSERT_EQ(qpb({"comment", zip}), 0);
  EXPECT_EQ(out, "said by qpbench\n");

  // A folder rename; an unknown name fails as an entry does (1) and changes nothing.
  ASSERT_EQ(qpb({"rename", zip, "docs/", "papers/"}), 0) << out;
  auto names = kt::ZipnoteNames(zip);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "papers/", "papers/a.txt"}));
  EXPECT_TRUE(kt::UnzipOk(zip));
  const auto renamed = ReadBytes(zip);
  EXPECT_EQ(qpb({"rename", zip, "nothing.txt", "x.txt"}), 1);
  EXPECT_EQ(ReadBytes(zip), renamed);

  // A self-extractor and back; a stub that is not there fails without leaving a target.
  const std::string stub = std::string(QP_BIN_DIR) + "/vov_Zip.sfx";
  if (fs::exists(stub)) {
    ASSERT_EQ(qpb({"make-sfx", zip, root + "/t.run"}), 0) << out;
    EXPECT_TRUE(kt::UnzipOk(root + "/t.run"));
    ASSERT_EQ(qpb({"undo-sfx", root + "/t.run", root + "/back.zip"}), 0) << out;
    EXPECT_EQ(ReadBytes(root + "/back.zip"), renamed);
  }
  EXPECT_EQ(qpb({"make-sfx", zip, root + "/u.run", "--stub", root + "/no-such.sfx"}), 2);
  EXPECT_FALSE(fs::exists(root + "/u.run"));
  EXPECT_EQ(qpb({"undo-sfx", zip, root + "/plain.zip"}), 2);  // not a self-extractor
  EXPECT_FALSE(fs::exists(root + "/plain.zip"));

  // Wrong use.
  for (const std::vector<std::string>& a :
       {std::vector<std::string>{"split", zip, "0", root + "/z.zip"}, {"split", zip, "64x", root + "/z.zip"},
        {"join", root + "/missing.z01", root + "/j.zip"}, {"comment", root + "/missing.zip"},
        {"make-sfx", zip}, {"undo-sfx", zip, root + "/a", root + "/b"}, {"split", zip, "64k", root + "/z.zip", "--bogus"}}) {
    SCOPED_TRACE(a[0] + " " + std::to_string(a.size()));
    EXPECT_EQ(qpb(a), 2);
  }
}
