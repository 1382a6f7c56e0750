// The builder told to end (kill, Ctrl+C, a closed session) while one of its questions is
// open or while it builds, as a whole process: it closes as the user would, asks nothing more,
// starts nothing, leaves the folder of the archive as the answer it got says (a build cut
// short leaves no program) and its temporary folder empty.
// Killed outright it left its private folder (with the stub's copy, when the build had not
// run yet) behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/AnnouncedProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace {

using qp::test::TAnnouncedProcess;
using qp::test::TreeSnapshot;
using qp::test::TTreeEntry;

struct TSfxTermCase {
  const char* Label;
  int Signal;
  bool OldProgram;       // a program of the target's name exists: the overwrite question
  const char* Question;  // the start of the question the signal comes in
  bool DuringBuild;      // the question is answered Yes and the signal comes with the answer
};

const TSfxTermCase kCases[] = {
    {"overwrite_question_terminated", SIGTERM, true, "box ", false},
    {"test_offer_terminated", SIGTERM, false, "box Exe archive was successfully created.", false},
    {"test_offer_hung_up", SIGHUP, false, "box Exe archive was successfully created.", false},
    {"build_interrupted", SIGINT, true, "box ", true},
};

class SfxTermination : public ::testing::TestWithParam<TSfxTermCase> {};

void PrintTo(const TSfxTermCase& c, std::ostream* os) { *os << c.Label; }

std::string CaseName(const ::testing::TestParamInfo<TSfxTermCase>& i) { return i.param.Label; }

}  // namespace

TEST_P(SfxTermination, ClosesAsTheUserWouldAndLeavesNothingBehind) {
  const TSfxTermCase& c = GetParam();
  qp::test::TempDir root{"qp-sfx-term"};
  std::filesystem::create_directories(root.Sub("config"));
  std::filesystem::create_directories(root.Sub("work"));
  const std::string archive = root.Sub("work/setup.zip");
  if (qp::test::RunProgram({"/usr/bin/zip", "-q", "-j", archive, QP_SOURCE_DIR "/README.md"}) != 0)
    GTEST_SKIP() << "zip is not installed";
  if (c.OldProgram) qp::test::WriteFile(root.Sub("work/setup.run"), "the old program\n");
  const auto before = TreeSnapshot(root.Sub("work"));

  TAnnouncedProcess p;
  std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", root.Sub("config")},
                                                          {"HOME", root.Path()}};
  if (c.DuringBuild) env.emplace_back("QP_YES_THEN_SIGNAL", std::to_string(c.Signal));
  p.Start({QP_SCRIPTED_QPSFX, archive}, env);
  const std::string question = p.NextLine();
  ASSERT_EQ(question.rfind(c.Question, 0), 0u) << "asked: " << question << "\n" << p.Output();
  if (!c.DuringBuild) p.Signal(c.Signal);
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  // Wait() collected what was announced after the signal: nothing.
  EXPECT_TRUE(p.Later().empty()) << "after the end: " << p.Later().front();

  const auto after = TreeSnapshot(root.Sub("work"));
  if (c.DuringBuild) {
    // Stopped at the next step: the program it had begun is gone, the archive untouched.
    EXPECT_EQ(after.count("setup.run"), 0u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.at("setup.zip"), before.at("setup.zip"));
  } else if (c.OldProgram) {
    // Turned down: the old program stays, nothing was written beside it.
    EXPECT_EQ(after, before);
  } else {
    // The build had ended: its program is there whole (stub, archive, settings block).
    ASSERT_EQ(after.size(), before.size() + 1);
    ASSERT_TRUE(after.count("setup.run"));
    EXPECT_EQ(after.at("setup.run").Kind, TTreeEntry::File);
    const std::string& program = after.at("setup.run").Data;
    const std::string& zip = before.at("setup.zip").Data;
    EXPECT_GT(program.size(), zip.size());
    EXPECT_NE(program.find(zip.substr(0, 64)), std::string::npos) << "the archive is not inside";
    EXPECT_EQ(after.at("setup.zip"), before.at("setup.zip"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(p.TempFolder())) << "a temporary folder was left";
}

INSTANTIATE_TEST_SUITE_P(Signals, SfxTermination, ::testing::ValuesIn(kCases), CaseName);

// An archive named on the command line in a folder whose name is not UTF-8 is found by its
// bytes and its program made beside it; Qt's decoding of the arguments named a folder that
// does not exist, and the build failed.
TEST(SfxCommandLine, ArchiveInAFolderWhoseNameIsNotUtf8IsBuilt) {
  qp::test::TempDir root{"qp-sfx-name"};
  std::filesystem::create_directories(root.Sub("config"));
  const std::string folder = root.Sub("caf\xe9");
  std::filesystem::create_directories(folder);
  const std::string archive = folder + "/setup.zip";
  if (qp::test::RunProgram({"/usr/bin/zip", "-q", "-j", archive, QP_SOURCE_DIR "/README.md"}) != 0)
    GTEST_SKIP() << "zip is not installed";
  TAnnouncedProcess p;
  p.Start({QP_SCRIPTED_QPSFX, archive},
          {{"XDG_CONFIG_HOME", root.Sub("config")}, {"HOME", root.Path()}});
  const std::string question = p.NextLine();
  EXPECT_EQ(question.rfind("box Exe archive was successfully created.", 0), 0u) << question << "\n"
                                                                                << p.Output();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/setup.run"));
}
