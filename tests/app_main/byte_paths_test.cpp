// The whole program started with an archive whose path is not UTF-8, as a file manager starts
// it: the path's bytes reach the archive (its listing asks its question, it becomes a recent
// archive under its own bytes).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/app_main/main_test_util.h"
#include "tests/app_main/scripted_process.h"

using qptest::MakeCutZip;
using qptest::TScriptedProcess;

TEST(BytePaths, TheCommandLinesArchiveIsOpenedByItsBytes) {
  struct Case {
    const char* label;
    const char* folder;  // below the program's folder ("" for none)
    bool damaged;
  };
  const Case cases[] = {
      {"Latin-1 name, damaged", "", true},
      {"Latin-1 name in a Latin-1 folder, damaged", "d\xE9p\xF4t", true},
      {"Latin-1 name in a Latin-1 folder, sound", "d\xE9p\xF4t", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TScriptedProcess p;
    // The tip of the day comes when no archive is open (a damaged one), always for a sound one.
    qp::test::WriteFile(p.Sub("qp.config.ini"), c.damaged ? "[Asso]\nAsso=0\n[Tip]\nTip=1\n" : "[Asso]\nAsso=0\n[Tip]\nTip=0\n");
    if (*c.folder) {
      ASSERT_EQ(::mkdir(p.Sub(c.folder).c_str(), 0700), 0);
    }
    const std::string archive = p.Sub(*c.folder ? std::string(c.folder) + "/caf\xE9.zip" : std::string("caf\xE9.zip"));
    if (c.damaged)
      MakeCutZip(archive);
    else
      qptest::MakeZip(archive, {"a.txt=3"});
    p.Start({archive}, true);
    const std::string question = p.NextQuestion();
    if (c.damaged) {
      // The listing found the file and asks whether to read it anyway.
      EXPECT_EQ(question.rfind("box ", 0), 0u) << "asked: " << question << "\n" << p.Stderr();
    } else {
      EXPECT_EQ(question.rfind("dialog ", 0), 0u) << "asked: " << question << "\n" << p.Stderr();
    }
    EXPECT_EQ(p.Wait(), 0) << p.Stderr();
    if (!c.damaged) {
      EXPECT_EQ(p.Setting("Mru", "0"), archive);
    }
  }
}
