// The end of a whole process of the program while a question of its start is open: a
// termination request (SIGTERM, SIGINT, SIGHUP) or a closed window ends it cleanly (status 0, settings written, its
// temporary folder gone) and nothing more is asked.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/UnicodeIni.h"
#include "tests/app_main/main_test_util.h"
#include "tests/app_main/scripted_process.h"

using qptest::MakeCutZip;
using qptest::TScriptedProcess;

namespace {

bool Empty(const std::string& folder) {
  return std::filesystem::is_empty(folder);
}

}  // namespace

TEST(Shutdown, EndsCleanlyWhileAStartQuestionIsOpen) {
  struct Case {
    const char* label;
    const char* file;        // the command line's file ("" for none)
    const char* question;    // the start of the announced question
    bool closeWindow;        // the window closed instead of a termination request
    int signal = SIGTERM;    // the request: a kill, Ctrl+C, a closed terminal or a logout
  };
  // The tip of the day would follow each question; it must not be shown once the end is asked.
  const Case cases[] = {
      {"damaged zip, terminated", "cut.zip", "box ", false},
      {"damaged zip, window closed", "cut.zip", "box ", true},
      {"damaged zip, interrupted", "cut.zip", "box ", false, SIGINT},
      {"damaged zip, hung up", "cut.zip", "box ", false, SIGHUP},
      {"no archive, terminated", "plain.txt", "box ", false},
      {"tip of the day, terminated", "", "dialog ", false},
      {"tip of the day, window closed", "", "dialog ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TScriptedProcess p;
    qp::test::WriteFile(p.Sub("qp.config.ini"), "[Asso]\nAsso=0\n[Tip]\nTip=0\n");
    MakeCutZip(p.Sub("cut.zip"));
    qp::test::WriteFile(p.Sub("plain.txt"), "no archive at all\n");
    p.Start(*c.file ? std::vector<std::string>{p.Sub(c.file)} : std::vector<std::string>{}, c.closeWindow);
    const std::string question = p.NextQuestion();
    ASSERT_EQ(question.rfind(c.question, 0), 0u) << "asked: " << question << "\n" << p.Stderr();
    if (!c.closeWindow) p.Signal(c.signal);
    EXPECT_EQ(p.Wait(), 0) << p.Stderr();
    EXPECT_TRUE(p.Later().empty()) << "asked after the end: " << p.Later().front();
    EXPECT_FALSE(p.Setting("Position", "MainWidth").empty());  // closed as the user would
    EXPECT_TRUE(Empty(p.TempFolder())) << "a temporary folder was left";
  }
}
