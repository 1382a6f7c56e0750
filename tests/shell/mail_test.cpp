// Mailing from the shell helper with a recording stand-in for the mail program on PATH: the
// arguments it receives for one file, several files and files zipped first, hostile names,
// the name question of -amex and the mail program's failures.
#include <sys/stat.h>

#include <sstream>

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "shell/Mail.h"
#include "shell/PasswordAdd.h"
#include "shell/Prompts.h"
#include "shell/ShellTexts.h"
#include "tests/shell/ShellTestSupport.h"

namespace qp::shell::test {
namespace {

using qp::test::ReadFile;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

// Types into a widget as the keyboard would.
void TypeText(QWidget* w, const QString& text) {
  // Each character goes as its own key press with key code 0, so only the event's text carries it.
  // sendEvent returns after the widget has handled the press. Unlike setText on a line edit, this
  // also raises the signals meant for user edits, which the name field's test depends on.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &press);
  }
}

// fromStdString reads the bytes as UTF-8, so this serves only names that are valid UTF-8. The test
// with Latin-1 names builds its lists with qp::NameText instead.
QStringList Args(std::initializer_list<std::string> a) {
  QStringList l;
  for (const std::string& s : a) l << QString::fromStdString(s);
  return l;
}

// Puts a recording script named xdg-email in front of PATH, so a run of the helper leaves its mail
// calls in Log. A test makes its files, runs the shell, then compares Calls() with what Expected()
// builds. No real mail program is started.
class ShellMailTest : public ShellTest {
 protected:
  // The script reads fake/exit anew on each call and ends with the number in it, or with 0 while
  // that file is missing. A test can therefore make the mail program fail by writing the file
  // after SetUp.
  void SetUp() override {
    ShellTest::SetUp();
    fs::create_directories(Root.Sub("fake"));
    Log = Root.Sub("mail.log");
    // Every call: a mark, then each argument, each ended by a zero byte.
    WriteFile(Root.Sub("fake/xdg-email"),
              "#!/bin/sh\nprintf 'CALL\\0' >> '" + Log + "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + Log +
                  "'; done\nexit $(cat '" + Root.Sub("fake/exit") + "' 2>/dev/null || echo 0)\n");
    ::chmod(Root.Sub("fake/xdg-email").c_str(), 0755);
    // The fake folder comes first so that its xdg-email wins over an installed one. The rest of
    // PATH stays, because the script needs cat and the tests look up unzip and 7zz. The fixed
    // fallback avoids building a string from a null pointer when PATH is unset.
    SaveEnv("PATH", Root.Sub("fake") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  }

  // The argument lists of the calls, in order.
  std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    // The log exists only after a first call, so a missing file means that nothing was mailed and
    // gives an empty list.
    const std::string log = qp::test::Exists(Log) ? ReadFile(Log) : std::string();
    size_t at = 0;
    while (at < log.size()) {
      // Zero bytes cannot occur inside an argument, so names with spaces or newlines come back
      // whole, and empty arguments are kept too. The bytes "CALL\0--utf8\0--subject\0" give one
      // call with two arguments. The mark is known by its text alone, so no test may pass CALL as
      // an argument.
      const size_t end = log.find('\0', at);
      const std::string arg = log.substr(at, end - at);
      at = end + 1;
      if (arg == "CALL") calls.emplace_back();
      else if (!calls.empty()) calls.back().push_back(arg);
    }
    return calls;
  }

  // The complete argument list of one call, in order. Each file gets an --attach of its own: the
  // subject "a.txt, b.pdf" with two files makes seven arguments.
  static std::vector<std::string> Expected(const std::string& subject, const std::vector<std::string>& files) {
    std::vector<std::string> a{"--utf8", "--subject", subject};
    for (const std::string& f : files) {
      a.push_back("--attach");
      a.push_back(f);
    }
    return a;
  }

  // The names stored in a zip archive, as Info-ZIP lists them.
  std::vector<std::string> ZipNames(const std::string& zip) {
    std::string out;
    // -Z1 prints one name per line, so a stored name holding a newline would come back as two.
    // Callers check Have("unzip") first and skip the test without it.
    EXPECT_EQ(qp::test::RunProgram({platform::FindProgram("unzip"), "-Z1", zip}, &out), 0) << out;
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    // Sorted, so that comparisons do not depend on the order in which the archive was written.
    // Expected lists must be in the same byte order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // One path per line, each line ended by CR LF. The file name is fixed, so a second list in the
  // same test replaces the first.
  std::string WriteList(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& i : items) text += i + "\r\n";
    WriteFile(Root.Sub("list.txt"), text);
    return Root.Sub("list.txt");
  }

  std::string Log;
};

// ---- the files as they are ----------------------------------------------------------------------

struct TNamesCase {
  // Becomes the end of the test's name, where GoogleTest accepts no spaces or punctuation.
  const char* Name;
  // Names below src/, made by the test before the run.
  std::vector<std::string> Files;
  // The bare names in selection order, joined by a comma and a space.
  std::string Subject;
};

// Adds a parameter to the same fixture that the TEST_F cases use, so both kinds share the
// recording script.
class MailAsTheyAre : public ShellMailTest, public ::testing::WithParamInterface<TNamesCase> {};

TEST_P(MailAsTheyAre, EachNameIsOneAttachmentAndStartsNothing) {
  const TNamesCase& c = GetParam();
  QStringList args{QStringLiteral("-m")};
  std::vector<std::string> paths;
  for (const std::string& f : c.Files) {
    // The mail program gets the path below src/, not the bare name. "-subject" therefore arrives
    // as a path ending in "/src/-subject" and does not begin with a dash; only the subject text
    // does.
    paths.push_back(Root.Sub("src/" + f));
    WriteFileMakingFolders(paths.back(), "content of " + f);
    args << QString::fromStdString(paths.back());
  }
  // No answer is scripted because no box is expected. A box that did come up would be recorded
  // here and fail the check after the run.
  TScriptedReplies replies;
  auto form = RunShell(args);
  EXPECT_TRUE(replies.Requests().empty());
  // Comparing the whole list also fixes the number of calls: all files go in a single mail, not
  // one mail each.
  EXPECT_EQ(Calls(), std::vector<std::vector<std::string>>{Expected(c.Subject, paths)});
  EXPECT_EQ(form->ExitCode(), 0);
  EXPECT_TRUE(form->TerminateRequested());
  // What a name would run, had it met a shell, is never run.
  EXPECT_FALSE(fs::exists(Root.Sub("pwned")));
  // The touch commands in the names use a relative path, so their file would appear in the current
  // folder of whatever ran them. Hence the look in this process's own folder as well.
  EXPECT_FALSE(fs::exists("pwned"));
}

INSTANTIATE_TEST_SUITE_P(
    Shell, MailAsTheyAre,
    ::testing::Values(TNamesCase{"OneFile", {"letter.txt"}, "letter.txt"},
                      TNamesCase{"SeveralFiles", {"a.txt", "b.pdf", "c"}, "a.txt, b.pdf, c"},
                      TNamesCase{"Spaces", {"my letter  .txt"}, "my letter  .txt"},
                      TNamesCase{"Quotes", {"say \"hi\" it's.txt"}, "say \"hi\" it's.txt"},
                      TNamesCase{"LeadingDash", {"-subject", "--attach"}, "-subject, --attach"},
                      TNamesCase{"Newline", {"two\nlines.txt"}, "two\nlines.txt"},
                      TNamesCase{"ShellSyntax", {"$(touch pwned)", "x;touch pwned", "`touch pwned`"},
                                 "$(touch pwned), x;touch pwned, `touch pwned`"}),
    [](const auto& p) { return std::string(p.param.Name); });

// A mail program that fails: its box stays until it is answered (the run ends only after
// it), then the run fails. The archive of -am stays on disk.
TEST_F(ShellMailTest, FailingMailProgramGivesUnknownError) {
  WriteFileMakingFolders(Root.Sub("src/letter.txt"), "x");
  // Holds for both runs below, since the script reads it on each call.
  WriteFile(Root.Sub("fake/exit"), "4\n");
  const std::string zip = Root.Sub("src/letter.zip");
  const QStringList runs[] = {Args({"-m", Root.Sub("src/letter.txt")}),
                              Args({"-am", zip, WriteList({Root.Sub("src/letter.txt")})})};
  for (const QStringList& args : runs) {
    SCOPED_TRACE(args.front().toStdString());
    // Filled by the setup callback of RunShell, before the box can appear. The answer handler runs
    // while RunShell is still at work, so it can ask the window whether the run has already ended.
    TfrmMainAdd* running = nullptr;
    // Starts as true so that the check below also fails when the handler is never reached.
    bool endedBeforeAnswer = true;
    TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [&](QWidget* box) {
      endedBeforeAnswer = running->TerminateRequested();
      if (args.front() == QStringLiteral("-m")) Screenshot(box, "shell_mail_failed");
    });
    auto form = RunShell(args, [&](TfrmMainAdd& f) { running = &f; });
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, QStringLiteral("Unknown Error"));
    EXPECT_FALSE(endedBeforeAnswer);
    EXPECT_TRUE(form->TerminateRequested());
    EXPECT_EQ(form->ExitCode(), 1);
  }
  // One call from each run, as both append to the same log.
  EXPECT_EQ(Calls().size(), 2u);
  EXPECT_TRUE(fs::exists(zip));
}

// ---- zipped first ---------------------------------------------------------------------------------

// A file the writer refuses by its name ("\\" in it): nothing is mailed, and the box names
// the refused file under the general notice.
TEST_F(ShellMailTest, ZippedFirstNamesAFileRefusedByItsName) {
  WriteFileMakingFolders(Root.Sub("src/letter.txt"), "x");
  // A valid file stands beside the refused one, which shows that one bad name stops the whole mail
  // rather than just being left out.
  WriteFile(Root.Sub("src/back\\slash.txt"), "refused");
  const std::string zip = Root.Sub("src/letter.zip");
  TScriptedReplies replies;
  replies.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "shell_mail_name_refused"); });
  auto form = RunShell(Args({"-am", zip, WriteList({Root.Sub("src/letter.txt"), Root.Sub("src/back\\slash.txt")})}));
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, txt::St0346 + QStringLiteral(" letter.zip\nInvalid file name: ") +
                                            QString::fromStdString(Root.Sub("src/back\\slash.txt")));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(form->ExitCode(), 1);
}

TEST_F(ShellMailTest, ZippedFirstHoldsExactlyTheSelection) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  // A folder with content, an empty folder, a file whose name is a mask, and names the
  // mask would also catch (other case, further down) that were not selected.
  WriteFileMakingFolders(Root.Sub("src/docs/guide.txt"), "guide");
  WriteFileMakingFolders(Root.Sub("src/docs/deep/a*.txt"), "deep star");
  fs::create_directories(Root.Sub("src/empty"));
  WriteFileMakingFolders(Root.Sub("src/a*.txt"), "star");
  WriteFileMakingFolders(Root.Sub("src/ab.txt"), "not selected");
  WriteFileMakingFolders(Root.Sub("src/Notes.txt"), "notes");
  WriteFileMakingFolders(Root.Sub("src/notes.txt"), "other case, not selected");
  WriteFileMakingFolders(Root.Sub("src/sub/Notes.txt"), "further down, not selected");
  const std::string list =
      WriteList({Root.Sub("src/docs"), Root.Sub("src/empty"), Root.Sub("src/a*.txt"), Root.Sub("src/Notes.txt")});
  const std::string zip = Root.Sub("src/src.zip");
  TScriptedReplies replies;
  auto form = RunShell(Args({"-am", zip, list}));
  EXPECT_TRUE(replies.Requests().empty());
  EXPECT_EQ(Calls(), std::vector<std::vector<std::string>>{Expected("src.zip", {zip})});
  // Byte order puts "Notes.txt" before "a*.txt". The empty folder has an entry of its own,
  // "empty/", while docs and docs/deep appear only through their files. ab.txt, notes.txt and
  // sub/Notes.txt must be missing, which shows that "a*.txt" was taken as a name and not as a
  // mask.
  EXPECT_EQ(ZipNames(zip),
            (std::vector<std::string>{"Notes.txt", "a*.txt", "docs/deep/a*.txt", "docs/guide.txt", "empty/"}));
  std::string out;
  EXPECT_EQ(qp::test::RunProgram({platform::FindProgram("unzip"), "-tq", zip}, &out), 0) << out;
  // The archive is the user's and stays; the list goes with the run.
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(list));
  EXPECT_EQ(form->ExitCode(), 0);
}

TEST_F(ShellMailTest, ZippedFirstWithHostileNames) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  const std::vector<std::string> names{"-dash", "say \"hi\"", "$(touch pwned)", "x;touch pwned"};
  std::vector<std::string> items;
  for (const std::string& n : names) {
    WriteFileMakingFolders(Root.Sub("src/" + n), n);
    items.push_back(Root.Sub("src/" + n));
  }
  // The archive's own name is hostile too: a leading dash, a space and a quote. It reaches both
  // the zip step and the mail's subject.
  const std::string zip = Root.Sub("src/-a b\".zip");
  auto form = RunShell(Args({"-am", zip, WriteList(items)}));
  EXPECT_EQ(Calls(), std::vector<std::vector<std::string>>{Expected("-a b\".zip", {zip})});
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ZipNames(zip), sorted);
  EXPECT_FALSE(fs::exists(Root.Sub("src/pwned")));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ShellMailTest, NothingToZipMailsNothing) {
  const std::string zip = Root.Sub("src/none.zip");
  TScriptedReplies replies;
  auto form = RunShell(Args({"-am", zip, WriteList({Root.Sub("src/missing.txt")})}));
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_EQ(form->ExitCode(), 1);
}

// ---- the name question of -amex ----------------------------------------------------------------

TEST(ShellMailNames, ArchiveNameRule) {
  // With custom off, the typed text is ignored. With it on, folders are dropped and the last
  // extension gives way to .zip: "a.b.tar" becomes a.b.zip and "../up/x" becomes x.zip, still in
  // /w. Empty text falls back to the proposed name.
  struct {
    bool custom;
    const char* typed;
    const char* expected;
  } cases[] = {
      {false, "", "/w/w.zip"},            {false, "ignored", "/w/w.zip"},     {true, "notes", "/w/notes.zip"},
      {true, "notes.ZIP", "/w/notes.zip"}, {true, "a.b.tar", "/w/a.b.zip"},    {true, "keep.zip", "/w/keep.zip"},
      {true, "../up/x", "/w/x.zip"},       {true, "", "/w/w.zip"},             {true, "/etc/passwd", "/w/passwd.zip"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MailArchiveName("/w/w.zip", c.custom, QString::fromUtf8(c.typed)), c.expected) << c.typed;
  // The proposed name gets the .zip extension as well, even when nothing is typed.
  EXPECT_EQ(MailArchiveName("/w/w.rar", false, QString()), "/w/w.zip");
}

TEST_F(ShellMailTest, AskedNameIsWrittenAndMailed) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  WriteFileMakingFolders(Root.Sub("w/a.txt"), "a");
  TScriptedReplies replies;
  replies.Answer(mrOk, [](QWidget* w) {
    // Runs while the dialog is open inside RunShell. A failed ASSERT leaves only this handler, not
    // the test, so the checks after the run still execute.
    auto* d = qobject_cast<TfrmExtraAdd*>(w);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Quillpack - Zip and E-Mail Extra"));
    EXPECT_EQ(d->rbName->text(), QStringLiteral("Use this name: w.zip"));
    EXPECT_TRUE(d->rbName->isChecked());
    Screenshot(w, "shell_zip_and_mail");
    TypeText(d->edtname, QStringLiteral("notes"));  // typing checks "Use this name:"
    EXPECT_TRUE(d->rbCustom->isChecked());
    d->btnOk->click();
  });
  auto form = RunShell(Args({"-amex", Root.Sub("w/w.zip"), WriteList({Root.Sub("w/a.txt")})}));
  EXPECT_EQ(Calls(), std::vector<std::vector<std::string>>{Expected("notes.zip", {Root.Sub("w/notes.zip")})});
  EXPECT_FALSE(fs::exists(Root.Sub("w/w.zip")));
  EXPECT_EQ(ZipNames(Root.Sub("w/notes.zip")), std::vector<std::string>{"a.txt"});
}

TEST_F(ShellMailTest, CancelWritesAndMailsNothing) {
  WriteFileMakingFolders(Root.Sub("w/a.txt"), "a");
  const std::string list = WriteList({Root.Sub("w/a.txt")});
  TScriptedReplies replies;
  replies.Answer(mrCancel);
  auto form = RunShell(Args({"-amex", Root.Sub("w/w.zip"), list}));
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(fs::exists(Root.Sub("w/w.zip")));
  // The list file is removed on Cancel too, just as after a finished run.
  EXPECT_FALSE(fs::exists(list));
  EXPECT_TRUE(form->TerminateRequested());
}

TEST_F(ShellMailTest, EncryptAsksThePasswordQuestion) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  WriteFileMakingFolders(Root.Sub("w/a.txt"), "secret content");
  int asked = 0;
  // Set once the window is made (it installs the password dialog as the question).
  auto question = [&](TfrmMainAdd&) {
    // The counter is captured by reference and outlives the run, so the test can check that the
    // question came exactly once.
    SetMailPasswordQuestion([&](QWidget*, std::string& password, TEncryptionMethod& method) {
      ++asked;
      password = "pass word";
      method = emAes2_256;
      return true;
    });
  };
  TScriptedReplies replies;
  replies.Answer(mrOk, [](QWidget* w) {
    auto* d = qobject_cast<TfrmExtraAdd*>(w);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->cbPass->isEnabled());
    d->cbPass->setChecked(true);
    d->btnOk->click();
  });
  auto form = RunShell(Args({"-amex", Root.Sub("w/w.zip"), WriteList({Root.Sub("w/a.txt")})}), question);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Calls().size(), 1u);
  std::string out;
  // The wrong password has to fail first. An archive left unencrypted would pass the test with the
  // right password as well, and the next check alone would prove nothing.
  EXPECT_NE(qp::test::RunProgram({platform::FindProgram("7zz"), "t", "-pwrong", Root.Sub("w/w.zip")}, &out), 0);
  EXPECT_EQ(qp::test::RunProgram({platform::FindProgram("7zz"), "t", "-ppass word", Root.Sub("w/w.zip")}, &out), 0)
      << out;
  // The technical listing (-slt) names the method of each entry, which is where AES-256 is looked
  // for.
  EXPECT_EQ(qp::test::RunProgram({platform::FindProgram("7zz"), "l", "-slt", "-ppass word", Root.Sub("w/w.zip")}, &out), 0);
  EXPECT_NE(out.find("AES-256"), std::string::npos) << out;
}

TEST_F(ShellMailTest, EncryptWithoutPasswordMailsNothing) {
  WriteFileMakingFolders(Root.Sub("w/a.txt"), "a");
  TScriptedReplies replies;
  replies.Answer(mrOk, [](QWidget* w) {
    auto* d = qobject_cast<TfrmExtraAdd*>(w);
    ASSERT_TRUE(d);
    d->cbPass->setChecked(true);
    d->btnOk->click();
    EXPECT_TRUE(d->isVisible()) << "the dialog waits for a password or a change";
  });
  auto form = RunShell(Args({"-amex", Root.Sub("w/w.zip"), WriteList({Root.Sub("w/a.txt")})}), [](TfrmMainAdd&) {
    // Returning false stands for a password question that was given up.
    SetMailPasswordQuestion([](QWidget*, std::string&, TEncryptionMethod&) { return false; });
  });
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(fs::exists(Root.Sub("w/w.zip")));
  EXPECT_EQ(form->ExitCode(), 1);
}

TEST_F(ShellMailTest, EncryptThroughThePasswordDialog) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  WriteFileMakingFolders(Root.Sub("w/a.txt"), "secret content");
  TScriptedReplies replies;
  replies.Answer(mrOk, [](QWidget* w) {
    auto* d = qobject_cast<TfrmExtraAdd*>(w);
    ASSERT_TRUE(d);
    d->cbPass->setChecked(true);
    d->btnOk->click();
  });
  // Answers the real password dialog, since this test does not replace the question. It has to be
  // scripted before the run, because the dialog opens while RunShell is still working.
  replies.Answer(QDialog::Accepted, [](QWidget* w) {
    auto* p = qobject_cast<TfrmPasswordAdd*>(w);
    ASSERT_TRUE(p);
    // No cipher choice here: zip's first one stands.
    EXPECT_FALSE(p->gbencrypt->isEnabled());
    p->edtPass->setText(QStringLiteral("Tr1cky pass"));
    p->edtVeri->setText(QStringLiteral("Tr1cky pass"));
    p->btnOk->click();
  });
  auto form = RunShell(Args({"-amex", Root.Sub("w/w.zip"), WriteList({Root.Sub("w/a.txt")})}));
  EXPECT_EQ(Calls().size(), 1u);
  std::string out;
  EXPECT_EQ(qp::test::RunProgram({platform::FindProgram("7zz"), "l", "-slt", "-pTr1cky pass", Root.Sub("w/w.zip")}, &out), 0);
  EXPECT_NE(out.find("ZipCrypto"), std::string::npos) << out;
  EXPECT_EQ(qp::test::RunProgram({platform::FindProgram("7zz"), "t", "-pTr1cky pass", Root.Sub("w/w.zip")}, &out), 0)
      << out;
}

// Names relative to a current folder whose own name is not UTF-8 (a command line in it): the
// file mailed and the archive written are there, and no folder of another name is made.
TEST_F(ShellMailTest, RelativeNamesInAFolderNamedInLatin1) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  // The byte E9 is an accented e in Latin-1 but is not valid UTF-8 here, so an ordinary conversion
  // to QString would lose it.
  const std::string folder = Root.Sub("caf\xE9");
  WriteFileMakingFolders(folder + "/n\xE9.txt", "latin");
  const fs::path old = fs::current_path();
  // The current folder belongs to the whole process. It is put back before the first ASSERT, so a
  // failing check cannot leave later tests in this folder.
  fs::current_path(folder);
  TScriptedReplies replies;
  auto mailed = RunShell({QStringLiteral("-m"), qp::NameText("n\xE9.txt")});
  // The archive name is relative while the list holds a full path, so this run tests how the
  // archive's name is resolved.
  auto zipped = RunShell({QStringLiteral("-am"), QStringLiteral("rel.zip"),
                          qp::NameText(WriteList({folder + "/n\xE9.txt"}))});
  fs::current_path(old);
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].back(), folder + "/n\xE9.txt");
  EXPECT_EQ(calls[1].back(), folder + "/rel.zip");
  EXPECT_EQ(ZipNames(folder + "/rel.zip"), std::vector<std::string>{"n\xE9.txt"});
  // EF BF BD is the UTF-8 form of the replacement character, so this is the folder a lossy
  // conversion of the name would have made.
  EXPECT_FALSE(fs::exists(Root.Sub("caf\xEF\xBF\xBD")));
  EXPECT_EQ(mailed->ExitCode(), 0);
  EXPECT_EQ(zipped->ExitCode(), 0);
}

}  // namespace
}  // namespace qp::shell::test
