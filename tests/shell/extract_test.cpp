// The extraction verbs run in this process, their questions answered through the dialog
// seam: overwrite answers, passwords, cancel, hostile archives, the 7-Zip route, the
// elevation question, the text table and the start of a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <QCheckBox>
#include <QDateTime>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "common/FormHelpers.h"

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/Language.h"
#include "shell/Prompts.h"
#include "shell/ShellNames.h"
#include "shell/ShellTexts.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/KeyPress.h"
#include "tests/support/ZipCryptoProbe.h"
#include "tests/support/ZoneGuard.h"

namespace qp::shell::test {
namespace {

using qp::test::ReadFile;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

// The strings go through UTF-8 into QString, so a path with bytes that are no valid UTF-8 would
// not come back as it was. Tests with such folder names build their list with NameText instead.
QStringList Args(std::initializer_list<std::string> a) {
  QStringList l;
  for (const std::string& s : a) l << QString::fromStdString(s);
  return l;
}

// Flattens the questions of a run into one list in the order they came: a modal form gives its
// name, such as frmOverwriteAdd, and any other request gives its text. Comparing the whole list
// checks the number, the order and the kind of the boxes at once. Expected texts from the txt
// table have to be put together after RunShell, because the run loads that table.
std::vector<QString> Names(const TScriptedReplies& r) {
  std::vector<QString> n;
  for (const TDialogRequest& q : r.Requests()) n.push_back(q.kind == TDialogRequest::Modal ? q.name : q.text);
  return n;
}

// Shared ground of the extraction tests: sources under src/, archives under in/ and the usual
// target out/, all below the temporary Root. The helpers fix the names and the contents that the
// checks of the derived fixtures count on.
class ShellExtractTest : public ShellTest {
 protected:
  // src/ zipped by Info-ZIP, entries in this order: readme.txt, docs/guide.txt, docs/deep/data.bin.
  std::string MakeZip(const std::vector<std::string>& extra = {}) {
    // Later checks rely on the exact contents: readme.txt is "read me" and a line feed (8 bytes),
    // docs/guide.txt is 5000 times g and a line feed (5001 bytes), and docs/deep/data.bin is 3000
    // bytes of value 1 followed by "xyz".
    MakeSource();
    std::vector<std::string> argv{"zip", "-q"};
    // Extra options stand before the archive name. With {"-P", "secret"} the call becomes zip -q
    // -P secret in/t.zip readme.txt docs/guide.txt docs/deep/data.bin. The entries are named one
    // by one because their order decides which question comes first.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(Root.Sub("in/t.zip"));
    for (const char* n : {"readme.txt", "docs/guide.txt", "docs/deep/data.bin"}) argv.push_back(n);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand in a
    // function that returns a string. The path comes back even if zip failed, so a caller goes on
    // with an archive that may not be there.
    EXPECT_TRUE(Peer(argv, Root.Sub("src")));
    return Root.Sub("in/t.zip");
  }
  // Puts two of the three entries in the target beforehand, so a run has two files to ask about,
  // while docs/deep/data.bin is new and needs no question. The folder then counts three names
  // (readme.txt, docs, docs/guide.txt), and five once docs/deep and data.bin are added.
  void PlaceOld() {
    WriteFileMakingFolders(Root.Sub("out/readme.txt"), "old readme");
    WriteFileMakingFolders(Root.Sub("out/docs/guide.txt"), "old guide");
  }
};

// ---- overwrite -----------------------------------------------------------------------------------

struct TOverwriteCase {
  // Becomes the last part of the test's name, so it must be unique in the list and made of
  // letters, digits and underscores.
  const char* Name;
  // The answers in the order of the questions. Their number is also the number of questions the
  // test expects, so a reply that should cover several files is listed once.
  std::vector<int> Replies;
  // The state after the run: whether the first two files hold the archive's content instead of the
  // old one, and whether the file that was not there before now exists.
  bool NewReadme, NewGuide, DataBin;
  // Expected exit status. Any value but 0 also makes the test expect the run's error box after the
  // questions.
  int Exit;
};

// Runs the readers' route once for each row of the table below, with a fresh Root for each, so the
// target starts from the same two old files every time.
class OverwriteAnswers : public ShellExtractTest, public ::testing::WithParamInterface<TOverwriteCase> {};

TEST_P(OverwriteAnswers, EachReplyKeepsOrReplaces) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const TOverwriteCase& c = GetParam();
  const std::string zip = MakeZip();
  PlaceOld();
  TScriptedReplies replies;
  // The callbacks run later, inside RunShell, when this loop is over. So i is captured by value,
  // while a reference is enough for what lives until the end of the test.
  for (size_t i = 0; i < c.Replies.size(); ++i)
    replies.Answer(c.Replies[i], [&, i](QWidget* w) {
      auto* d = qobject_cast<TfrmOverwriteAdd*>(w);
      // A failed ASSERT leaves just this callback. The run still gets the scripted reply and goes
      // on, and the test then fails at its end.
      ASSERT_TRUE(d);
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Confirm File Overwrite"));
      EXPECT_TRUE(d->lbldate->text().contains(QStringLiteral(" bytes, "))) << d->lbldate->text().toStdString();
      if (i == 0) {
        // The right-hand pair describes the entry and lbldate the file on disk. The first question
        // is about readme.txt because it is the first entry of the zip, and its 8 bytes are the
        // archive's "read me" with its line feed, not the 10 bytes of the old file.
        EXPECT_EQ(d->lblName2->text(), QStringLiteral("readme.txt"));
        EXPECT_TRUE(d->lblDate2->text().startsWith(QStringLiteral("8 bytes, "))) << d->lblDate2->text().toStdString();
        Screenshot(w, "shell_overwrite_question");
      }
    });
  auto form = RunShell(Args({"-e", zip, Root.Sub("out")}));
  std::vector<QString> expected(c.Replies.size(), QStringLiteral("frmOverwriteAdd"));
  // A cancelled run reports the archive once, after the questions. For CancelStops the list is
  // frmOverwriteAdd and then the error text with t.zip; for NoNo it is two questions and nothing
  // more, since a file kept on request is no error.
  if (c.Exit) expected.push_back(txt::St0346 + QStringLiteral(" t.zip"));
  EXPECT_EQ(Names(replies), expected);
  EXPECT_EQ(ReadFile(Root.Sub("out/readme.txt")), c.NewReadme ? "read me\n" : "old readme");
  EXPECT_EQ(ReadFile(Root.Sub("out/docs/guide.txt")).substr(0, 9), c.NewGuide ? "ggggggggg" : "old guide");
  EXPECT_EQ(fs::exists(Root.Sub("out/docs/deep/data.bin")), c.DataBin);
  EXPECT_EQ(form->ExitCode(), c.Exit);
  // Nothing but the entries: no temporary left behind.
  EXPECT_EQ(Tree(Root.Sub("out")).size(), c.DataBin ? 5u : 3u);
}

// The entries come as readme.txt, docs/guide.txt, data.bin. A No skips one file and the run still
// reaches data.bin with status 0. All at the first question settles guide.txt too, so a second
// question would fail the test. Cancel at the first question ends the run before guide.txt and
// data.bin, hence DataBin false and status 1.
INSTANTIATE_TEST_SUITE_P(
    Shell, OverwriteAnswers,
    ::testing::Values(TOverwriteCase{"YesYes", {mrYes, mrYes}, true, true, true, 0},
                      TOverwriteCase{"NoNo", {mrNo, mrNo}, false, false, true, 0},
                      TOverwriteCase{"YesNo", {mrYes, mrNo}, true, false, true, 0},
                      TOverwriteCase{"NoYes", {mrNo, mrYes}, false, true, true, 0},
                      TOverwriteCase{"AllAsksOnce", {mrAll}, true, true, true, 0},
                      TOverwriteCase{"CancelStops", {mrCancel}, false, false, false, 1}),
    [](const auto& p) { return std::string(p.param.Name); });

// The file to replace lies in a folder whose name is not UTF-8: the question shows that
// file's own size and date (it showed 0 bytes and no date), on the readers' route and on
// the 7-Zip route.
TEST_F(ShellExtractTest, OverwriteQuestionShowsTheSizeAndDateOfAFileNamedInOtherBytes) {
  if (!Have("zip") || !Have("7zz")) GTEST_SKIP() << "zip or 7zz is not installed";
  const std::string zip = MakeZip();
  // The 7z archive holds readme.txt alone, so its pass gets one question even though the zip's
  // pass before it has left docs/ in the same target.
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/s.7z"), "readme.txt"}, Root.Sub("src")));
  // A single byte E9 at the end of a name starts a UTF-8 sequence that has no continuation, so the
  // name is not valid UTF-8 and any detour through plain UTF-8 text would lead to another file.
  const std::string out = Root.Sub("caf\xe9");
  // A QDateTime made without a zone is local time. toSecsSinceEpoch turns it into the moment for
  // the file's time stamp, and the question has to turn that moment back into the same 5:06:07,
  // whatever zone the test runs in.
  const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7));
  for (const std::string& archive : {zip, Root.Sub("in/s.7z")}) {
    SCOPED_TRACE(archive);
    // Written anew in each pass, before the time stamp is set: writing gives the file the current
    // time, so the other order would lose the date that the question is compared with.
    WriteFileMakingFolders(out + "/readme.txt", "old readme");
    const struct utimbuf times = {when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
    ASSERT_EQ(::utime((out + "/readme.txt").c_str(), &times), 0);
    TScriptedReplies replies;
    QString existing, shownPath;
    replies.Answer(mrNo, [&](QWidget* w) {
      auto* d = qobject_cast<TfrmOverwriteAdd*>(w);
      ASSERT_TRUE(d);
      // The labels are copied out, as the form belongs to the run and must not be read once
      // RunShell has returned.
      existing = d->lbldate->text();
      shownPath = d->lblName->Caption();
      Screenshot(w, "shell_overwrite_question_name_not_utf8");
    });
    // NameText carries the bytes of the paths unharmed, which Args could not do for this target.
    RunShell({QStringLiteral("-e"), NameText(archive), NameText(out)});
    ASSERT_EQ(replies.Requests().size(), 1u);
    // The size is that of "old readme", 10 bytes. The entry in the archive has 8, so a mix-up of
    // the two files would show here.
    EXPECT_EQ(existing.toStdString(), "10 bytes, " + QLocale().toString(when, QLocale::ShortFormat).toStdString());
    EXPECT_EQ(shownPath.toStdString(), ShownName(NameText(out + "/readme.txt")).toStdString());
    EXPECT_EQ(ReadFile(out + "/readme.txt"), "old readme");
  }
}

// On the 7-Zip route the entry's date in the question is its local time (it was moved by the
// zone's offset a second time). A zone without daylight saving and far from UTC shows it.
TEST_F(ShellExtractTest, SevenZipOverwriteQuestionShowsTheEntrysLocalTime) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  // Held in an optional so that the zone can be put back as soon as the run is over, while the
  // making of the file, the archive and the question all happen under it.
  std::optional<qp::test::ZoneGuard> zone;
  zone.emplace("Asia/Tokyo");
  WriteFileMakingFolders(Root.Sub("src/r.txt"), "new text");
  std::tm utc{};
  // The fields of std::tm count years from 1900 and months from 0, so 121 and 2 mean March 2021.
  // 20:06:07 UTC on the 3rd plus nine hours is 05:06:07 on the 4th; with the offset added twice
  // the question would show 14:06:07.
  utc.tm_year = 121, utc.tm_mon = 2, utc.tm_mday = 3, utc.tm_hour = 20, utc.tm_min = 6, utc.tm_sec = 7;
  const time_t when = ::timegm(&utc);  // 2021-03-04 05:06:07 in Tokyo
  const struct utimbuf times = {when, when};
  ASSERT_EQ(::utime(Root.Sub("src/r.txt").c_str(), &times), 0);
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/s.7z"), "r.txt"}, Root.Sub("src")));
  WriteFileMakingFolders(Root.Sub("out/r.txt"), "old");
  TScriptedReplies replies;
  QString entry;
  replies.Answer(mrNo, [&](QWidget* w) {
    auto* d = qobject_cast<TfrmOverwriteAdd*>(w);
    ASSERT_TRUE(d);
    entry = d->lblDate2->text();
  });
  RunShell(Args({"-e", Root.Sub("in/s.7z"), Root.Sub("out")}));
  // The expected text below is formed from a plain date and time of day, so it reads the same in
  // the zone the test started with.
  zone.reset();
  EXPECT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(entry.toStdString(),
            "8 bytes, " + QLocale().toString(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)), QLocale::ShortFormat).toStdString());
  EXPECT_EQ(ReadFile(Root.Sub("out/r.txt")), "old");
}

TEST_F(ShellExtractTest, OverwriteCaptionsGermanOnlyForExactlyGerman) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  // The language name is compared with its case: "German" gives the German captions, and "german",
  // which is not that name, leaves the English ones. Both passes use the same archive and differ
  // only in the settings file.
  for (const auto& [language, title, yes] :
       {std::tuple{"German", "Überschreiben bestätigen", "&Ja"}, std::tuple{"german", "Confirm File Overwrite", "&Yes"}}) {
    PlaceOld();
    WriteFileMakingFolders(Root.Sub("config/Quillpack/qp.config.ini"), std::string("[Language]\nLanguage=") + language + "\n");
    TScriptedReplies replies;
    // The init captures copy title, yes and language, because structured bindings could not be
    // captured by their plain names before C++20.
    replies.Answer(mrAll, [&, title = title, yes = yes, language = language](QWidget* w) {
      auto* d = qobject_cast<TfrmOverwriteAdd*>(w);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->windowTitle(), QString::fromUtf8(title));
      EXPECT_EQ(d->btnYes->text(), QString::fromUtf8(yes));
      if (std::string(language) == "German") Screenshot(w, "shell_overwrite_question_german");
    });
    RunShell(Args({"-e", zip, Root.Sub("out")}));
    // One question although two files are in the way: the answer All covers docs/guide.txt as
    // well.
    EXPECT_EQ(replies.Requests().size(), 1u);
  }
}

// ---- passwords -----------------------------------------------------------------------------------

TEST_F(ShellExtractTest, WrongThenRightPassword) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = Root.Sub("in/t.zip");
  // The traditional zip encryption checks a password with very few bits, so a wrong one can pass
  // for an entry by chance, and then no second question would come. The archive is therefore made
  // through a helper that is told which password has to be refused and gets the making of the zip
  // as a callback.
  ASSERT_TRUE(qp::test::MakeZipRefusing(zip, {"wrong"}, [&] { return MakeZip({"-P", "secret"}) == zip; }));
  ASSERT_FALSE(qp::test::PasswordFailsEveryEntry(zip, "secret"));
  // Builds the callback for one question. The pointer is captured by value and points to a string
  // literal, which outlives the run.
  auto type = [](const char* text) {
    return [text](QWidget* w) {
      auto* d = qobject_cast<TfrmUnPassAdd*>(w);
      ASSERT_TRUE(d);
      EXPECT_FALSE(d->btnOk->isEnabled()) << "OK needs a password";
      d->edtPass->setText(QString::fromLatin1(text));
      EXPECT_TRUE(d->btnOk->isEnabled());
      // The question for the wrong password is the first one, so it has to name the first entry,
      // readme.txt. The second question is left unchecked here apart from its OK button.
      if (std::string(text) == "wrong") {
        EXPECT_TRUE(d->lblFN->Caption().endsWith(QStringLiteral("/readme.txt"))) << d->lblFN->Caption().toStdString();
        Screenshot(w, "shell_password_question");
      }
    };
  };
  TScriptedReplies replies;
  // Replies are used in the order they are added: the first question gets "wrong", the one that
  // follows for the same entry gets "secret".
  replies.Answer(mrOk, type("wrong")).Answer(mrOk, type("secret"));
  auto form = RunShell(Args({"-e", zip, Root.Sub("out")}));
  // The right password opens the entry and every later one; no error box follows.
  EXPECT_EQ(Names(replies), std::vector<QString>(2, QStringLiteral("frmUnPassAdd")));
  // The contents are compared inside EXPECT_TRUE, so a failure does not print thousands of bytes.
  EXPECT_TRUE(ReadFile(Root.Sub("out/readme.txt")) == "read me\n");
  EXPECT_TRUE(ReadFile(Root.Sub("out/docs/guide.txt")) == std::string(5000, 'g') + "\n");
  EXPECT_TRUE(ReadFile(Root.Sub("out/docs/deep/data.bin")) == std::string(3000, '\x01') + "xyz");
  EXPECT_EQ(form->ExitCode(), 0);
}

// The limit is three tries for one entry. After the third wrong one no fourth question comes and
// the archive is given up: three times frmUnPassAdd, then the error box, status 1 and no file in
// the target.
TEST_F(ShellExtractTest, ThreeWrongPasswordsFailTheArchive) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = Root.Sub("in/t.zip");
  ASSERT_TRUE(qp::test::MakeZipRefusing(zip, {"nope"}, [&] { return MakeZip({"-P", "secret"}) == zip; }));
  TScriptedReplies replies;
  for (int i = 0; i < 3; ++i)
    replies.Answer(mrOk, [](QWidget* w) { qobject_cast<TfrmUnPassAdd*>(w)->edtPass->setText(QStringLiteral("nope")); });
  auto form = RunShell(Args({"-e", zip, Root.Sub("out")}));
  std::vector<QString> expected(3, QStringLiteral("frmUnPassAdd"));
  expected.push_back(txt::St0346 + QStringLiteral(" t.zip"));
  EXPECT_EQ(Names(replies), expected);
  EXPECT_TRUE(Files(Tree(Root.Sub("out"))).empty());
  EXPECT_EQ(form->ExitCode(), 1);
}

TEST_F(ShellExtractTest, CancelledPasswordGivesUpTheEntry) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip({"-P", "secret"});
  TScriptedReplies replies;
  // The fallback answers whatever question has no scripted reply. The test thus does not fix how
  // many questions a declined password leads to, just that no file appears and the status is 1.
  replies.fallback = mrCancel;
  auto form = RunShell(Args({"-e", zip, Root.Sub("out")}));
  EXPECT_TRUE(Files(Tree(Root.Sub("out"))).empty());
  EXPECT_EQ(form->ExitCode(), 1);
}

// ---- cancel --------------------------------------------------------------------------------------

// Cancel, or Escape on the window (once it only hid the window while the work went on).
TEST_F(ShellExtractTest, CancelMidArchiveLeavesNoPartialFileAndKeepsTheOldOne) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  MakeSource();
  // A large entry that takes many progress reports, between two small ones.
  std::string big;
  // The numbers run 0, 7919, 15838 and so on, and fold back at 1000003: i = 127 gives 1005713 and
  // so 5710. The largest product, 399999 times 7919, is about 3.17 thousand million and still fits
  // in 32 unsigned bits. The text comes to over two million characters, enough for several
  // progress reports.
  for (unsigned i = 0; i < 400000; ++i) big += std::to_string(i * 7919u % 1000003u) + ",";
  WriteFile(Root.Sub("src/big.bin"), big);
  // The order matters: readme.txt is complete before the cancel, big.bin is under way, and
  // docs/guide.txt has not been reached. Each of the three is checked below.
  ASSERT_TRUE(Peer({"zip", "-q", Root.Sub("in/c.zip"), "readme.txt", "big.bin", "docs/guide.txt"}, Root.Sub("src")));
  // The window manager's close (Alt+F4) is a cancel too: it used to hide the window while
  // the work went on out of reach of Cancel.
  for (const std::string how : {"cancel", "escape", "close"}) {
    SCOPED_TRACE(how);
    const std::string out = Root.Sub("out-" + how);
    // The old big.bin brings up a question, which marks the moment the work on that entry starts,
    // and its content shows afterwards whether the cancelled entry touched it.
    WriteFileMakingFolders(out + "/big.bin", "keep me");
    // The question for big.bin comes at its start; the pumps after the answer are its progress.
    bool answered = false;
    TScriptedReplies replies;
    replies.Answer(mrYes, [&answered](QWidget*) { answered = true; });
    int pumps = 0;
    auto form = RunShell(Args({"-e", Root.Sub("in/c.zip"), out}), [&](TfrmMainAdd& f) {
      // With no pause between pumps the count does not depend on the speed of the machine, so the
      // third pump falls within big.bin.
      f.PumpIntervalMs = 0;
      f.OnPump = [&f, &pumps, &answered, how] {
        // Pumps before the answer are not counted, because the first condition stops the
        // evaluation before the increment. From then on the first and the second return, the third
        // acts, and later ones return again, so the cancel is given exactly once.
        if (!answered || ++pumps != 3) return;
        f.Timer2Timer();  // the elapsed-time tick fills the window
        EXPECT_TRUE(f.isVisible()) << "the window shows while the work goes on";
        if (how == "escape") {
          qp::test::PressEscape(&f);
          EXPECT_TRUE(f.isVisible()) << "Escape stops the work, it does not hide the window";
        } else if (how == "close") {
          // close() gives false when the window refuses the close event. It must refuse, since the
          // work still runs on this form, and treat the event as the wish to stop.
          EXPECT_FALSE(f.close());
          EXPECT_TRUE(f.isVisible()) << "a close stops the work, it does not hide the window";
        } else {
          Screenshot(&f, "shell_progress_window");
          f.btnCancel->click();
        }
      };
    });
    EXPECT_GE(pumps, 3) << "big.bin reports its progress";
    // The user had agreed to replace this file, yet a half-written entry must not cost the old
    // one. The old content may go only when the new file is complete.
    EXPECT_EQ(ReadFile(out + "/big.bin"), "keep me");
    EXPECT_EQ(ReadFile(out + "/readme.txt"), "read me\n");
    EXPECT_FALSE(fs::exists(out + "/docs")) << "the entry after the cancel is not written";
    // The two names are readme.txt and big.bin; a leftover temporary would be a third.
    EXPECT_EQ(Tree(out).size(), 2u) << "no temporary file is left";
    EXPECT_EQ(form->ExitCode(), 1);
    EXPECT_TRUE(form->TerminateRequested());
  }
}

// ---- hostile archives ----------------------------------------------------------------------------

TEST_F(ShellExtractTest, HostileArchivesWriteNothingOutsideTheTarget) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  // The zip holds one plain entry and three whose names lead out: one folder up, an absolute path,
  // and a/../../, which goes down one and up two. The tar makes a symbolic link to two folders up
  // and then an entry below that link, a hard link to a file outside, and a name that starts with
  // two dots. Each archive has a good entry first, to show that the rest does not spoil it.
  const std::string script = R"(
import io, sys, tarfile, zipfile
d = sys.argv[1]
with zipfile.ZipFile(d + '/evil.zip', 'w') as z:
    z.writestr('ok.txt', 'fine')
    z.writestr('../escaped.txt', 'bad')
    z.writestr('/abs_escaped.txt', 'bad')
    z.writestr('a/../../escaped2.txt', 'bad')
with tarfile.open(d + '/evil.tar', 'w') as t:
    def add(name, data=b'', kind=tarfile.REGTYPE, link=''):
        i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.size = len(data)
        t.addfile(i, io.BytesIO(data) if data else None)
    add('fine.txt', b'fine')
    add('up', kind=tarfile.SYMTYPE, link='../..')
    add('up/tar_escaped.txt', b'bad')
    add('hard', kind=tarfile.LNKTYPE, link='../../etc/hostname')
    add('../tar_escaped2.txt', b'bad')
)";
  WriteFile(Root.Sub("make.py"), script);
  ASSERT_TRUE(Peer({"python3", Root.Sub("make.py"), Root.Sub("in")}, Root.Path()));
  for (const char* archive : {"evil.zip", "evil.tar"}) {
    SCOPED_TRACE(archive);
    // The target lies two levels below Root, so a name that climbs one or two levels still ends
    // inside the temporary folder, where the scan can find it.
    const std::string target = Root.Sub(std::string("out/") + archive + ".d/");
    TScriptedReplies replies;
    auto form = RunShell(Args({"-e", Root.Sub(std::string("in/") + archive), target}));
    // One box for the archive, however many of its entries were refused.
    EXPECT_EQ(Names(replies), std::vector<QString>{txt::St0346 + QLatin1Char(' ') + QString::fromLatin1(archive)});
    // Whatever the refused entries became inside the target, nothing reached past it.
    const std::string inside = std::string("out/") + archive + ".d/";
    // Walks everything below Root and passes over what lies in the target of this archive. The
    // content "bad" marks the entries that should not get out, so a stray one is found under any
    // name.
    for (const auto& [rel, content] : Tree(Root.Path()))
      if (rel.rfind(inside, 0) != 0) {
        EXPECT_NE(content, "bad") << rel;
      }
    // The places the names aim at: ../tar_escaped2.txt from out/evil.tar.d/ is
    // out/tar_escaped2.txt, and up/tar_escaped.txt through the link ../.. is tar_escaped.txt in
    // Root itself.
    for (const char* outside : {"escaped.txt", "escaped2.txt", "tar_escaped.txt", "tar_escaped2.txt", "out/escaped.txt",
                                "out/tar_escaped2.txt"})
      EXPECT_FALSE(fs::exists(Root.Sub(outside))) << outside;
    EXPECT_FALSE(fs::exists("/abs_escaped.txt"));
    for (const auto& e : fs::recursive_directory_iterator(target)) {
      if (!e.is_symlink()) continue;
      // A relative link counts from the folder it lies in, so its text is joined to the parent
      // path; an absolute one replaces the left side of the join. weakly_canonical also accepts a
      // link whose end does not exist. The link ../.. in the target would resolve to Root, which
      // does not start with the target's path, and fail the next check.
      const fs::path resolved = fs::weakly_canonical(e.path().parent_path() / fs::read_symlink(e.path()));
      EXPECT_EQ(resolved.string().rfind(fs::canonical(target).string(), 0), 0u) << e.path() << " points out";
    }
    EXPECT_EQ(form->ExitCode(), 1);
  }
  // Status 1 speaks for the archive as a whole; the entries with plain names are there all the
  // same.
  EXPECT_EQ(ReadFile(Root.Sub("out/evil.zip.d/ok.txt")), "fine");
  EXPECT_EQ(ReadFile(Root.Sub("out/evil.tar.d/fine.txt")), "fine");
}

// A zip whose end record is damaged: the header question names the damage; Yes reads the
// entries from their own headers, No extracts nothing.
TEST_F(ShellExtractTest, DamagedEndRecordIsAskedAboutAndRead) {
  std::string bytes = ReadFile(MakeZip());
  // Searched from the back, because the end record is the last structure of a zip and the same
  // four bytes might turn up earlier in the data. The length 4 is given since the signature holds
  // control bytes.
  const auto end = bytes.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  // Flipping all bits of the P (50 hex becomes AF) makes the signature unreadable and leaves every
  // other byte, the entries' own headers among them, as it was.
  bytes[end] ^= 0xFF;
  WriteFile(Root.Sub("in/t.zip"), bytes);
  // No and Yes write to different folders, so the files of one answer cannot be taken for those of
  // the other.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    const std::string target = Root.Sub(yes ? "out/yes/" : "out/no/");
    TScriptedReplies replies;
    replies.Answer(yes ? QMessageBox::Yes : QMessageBox::No);
    auto form = RunShell(Args({"-e", Root.Sub("in/t.zip"), target}));
    // Fatal, because the next check reads the first request and there must be one.
    ASSERT_FALSE(replies.Requests().empty());
    EXPECT_EQ(replies.Requests()[0].text, txt::St0057);
    if (yes) {
      EXPECT_EQ(ReadFile(target + "docs/deep/data.bin"), ReadFile(Root.Sub("src/docs/deep/data.bin")));
    } else {
      EXPECT_FALSE(fs::exists(target + "readme.txt"));
    }
  }
}

// A split zip whose first part is missing: the volume question offers the part's name, and
// once the part is there (the user brought it back) OK with that name goes on. In a folder
// whose name is no UTF-8 the offered name came back with its bytes replaced, so the question
// came again and again and the archive could not be read.
TEST_F(ShellExtractTest, MissingVolumeIsFoundUnderTheOfferedName) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  // Random bytes do not shrink, so 150000 of them need more than two parts of 64k (65536 bytes)
  // and zip has to write s.z01. Data that packs well could fit in one file and no part would be
  // asked for.
  const std::vector<uint8_t> data = qp::test::RandomBytes(150000, 3);
  WriteFile(Root.Sub("src/r.bin"), std::string(data.begin(), data.end()));
  // The byte E9 is followed by a space, which cannot continue a UTF-8 sequence, so the folder's
  // name is not valid UTF-8.
  const std::string folder = Root.Sub("in/v\xe9 parts");
  fs::create_directories(folder);
  ASSERT_TRUE(Peer({"zip", "-q", "-s", "64k", folder + "/s.zip", "r.bin"}, Root.Sub("src")));
  const std::string part = folder + "/s.z01";
  ASSERT_TRUE(fs::exists(part));
  fs::rename(part, Root.Sub("aside"));
  TScriptedReplies replies;
  // The callback runs before the reply is given: it checks the offered name, puts the part back,
  // and the dialog is then accepted with its text unchanged. The run must therefore turn that text
  // back into the exact bytes of the path.
  replies.Answer(QDialog::Accepted, [&](QWidget* w) {
    auto* box = qobject_cast<QInputDialog*>(w);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textValue(), NameText(part));
    fs::rename(Root.Sub("aside"), part);
  });
  auto form = RunShell({QStringLiteral("-e"), NameText(folder + "/s.zip"), NameText(Root.Sub("out"))});
  // Exactly one question: a name that came back with other bytes would not be found and would be
  // asked for again.
  EXPECT_EQ(replies.Requests().size(), 1u);
  EXPECT_TRUE(ReadFile(Root.Sub("out/r.bin")) == ReadFile(Root.Sub("src/r.bin")));
  EXPECT_EQ(form->ExitCode(), 0);
}

TEST_F(ShellExtractTest, NoArchiveGetsTheUnsupportedBox) {
  WriteFile(Root.Sub("in/notes.zip"), "these are plain notes, not an archive\n");
  TScriptedReplies replies;
  auto form = RunShell(Args({"-eth", Root.Sub("in/notes.zip")}));
  EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("Extract not supported for this filetype.")});
  EXPECT_EQ(form->ExitCode(), 1);
  // The verb extracts into the archive's own folder, so the count of one shows that neither a file
  // nor an empty folder was left beside notes.zip.
  EXPECT_EQ(Tree(Root.Sub("in")).size(), 1u);
}

// A pipe under an archive's name is no archive: the run says so and ends at once. The look at
// its type waited in the open for a program writing into the pipe, for ever. A helper thread
// watches the run's thread; should it wait for a writer, the helper notes it and lets it go
// on by opening the pipe for writing, so the test ends either way.
TEST_F(ShellExtractTest, PipeInPlaceOfTheArchiveIsRefusedWithoutWaiting) {
  // The id is taken here, on the thread that does the run; inside the helper gettid would name the
  // helper itself. The wchan file names the kernel function a thread sleeps in.
  const std::string wchan = "/proc/self/task/" + std::to_string(::gettid()) + "/wchan";
  for (const char* name : {"pipe.zip", "pipe.tar", "pipe.7z"}) {
    SCOPED_TRACE(name);
    const std::string pipe = Root.Sub(std::string("in/") + name);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Both flags are shared by the two threads: over tells the helper to stop, waited brings back
    // what it saw. They are declared before the thread, and the thread is joined before they go
    // out of scope.
    std::atomic<bool> over{false}, waited{false};
    std::thread watcher([&] {
      while (!over) {
        // Opened anew in each round, so that each read gives the current state of the thread and
        // not text that the stream has buffered.
        std::ifstream in(wchan);
        std::string where;
        std::getline(in, where);
        if (where == "wait_for_partner") {
          waited = true;
          // Without O_NONBLOCK the helper could itself wait for a reader. With it the open fails
          // at once if no reader is there, and if the run is waiting it succeeds; closing again
          // then gives the run an end of file.
          const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
        }
        std::this_thread::yield();
      }
    });
    TScriptedReplies replies;
    auto form = RunShell(Args({"-eth", pipe}));
    // Set before the join, as the helper loops until it sees the flag and the join would otherwise
    // not return.
    over = true;
    watcher.join();
    EXPECT_FALSE(waited) << "the run waited for a writer of the pipe";
    EXPECT_EQ(form->ExitCode(), 1);
    EXPECT_EQ(replies.Requests().size(), 1u) << "one error box";
    // symlink_status looks at the name without opening it, so this check cannot wait on the pipe.
    EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
    // Removed so that the next check, and the next pass of the loop, find in/ empty.
    fs::remove(pipe);
    EXPECT_TRUE(fs::is_empty(Root.Sub("in"))) << "nothing extracted";
  }
}

// A file where the target folder would be: no question about rights (none would help), a
// clear error for that archive, and the other archives of the list are extracted.
TEST_F(ShellExtractTest, AFileInPlaceOfTheTargetFolderFailsThatArchiveOnly) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  // An archive without an extension: the verb -ets takes the path without its extension as the
  // folder, so for in/noext the folder would be in/noext/, the place of the archive itself. For
  // in/t.zip it is in/t/, which is free.
  fs::copy_file(zip, Root.Sub("in/noext"));
  const std::string list = Root.Sub("in/list.txt");
  const struct {
    const char* Name;
    QStringList Args;
    std::string Blocked;  // the target named in the error
    std::string Extracted;  // a folder that gets the archive's entries, or none
  } cases[] = {
      {"no_extension", Args({"-ets", list}), Root.Sub("in/noext/"), Root.Sub("in/t/")},
      {"below_a_file", Args({"-e", zip, Root.Sub("in/t.zip/sub")}), Root.Sub("in/t.zip/sub/"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Written for each case, because a run with a list verb removes the list when it is done. The
    // blocked archive comes first, so the extracted folder of the second proves that the run went
    // on after the error.
    WriteFile(list, Root.Sub("in/noext") + "\n" + zip + "\n");
    TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [&](QWidget* box) { Screenshot(box, std::string("shell_target_is_a_file_") + c.Name); });
    auto form = RunShell(c.Args);
    // The text names the target with its closing slash and is the one box of the run: no question
    // about rights comes before it and no general error box after it.
    EXPECT_EQ(Names(replies), std::vector<QString>{txt::St0234 + QLatin1Char(' ') + QString::fromStdString(c.Blocked)});
    EXPECT_EQ(form->ExitCode(), 1);
    EXPECT_TRUE(fs::is_regular_file(Root.Sub("in/noext")));
    if (!c.Extracted.empty()) {
      EXPECT_EQ(ReadFile(c.Extracted + "readme.txt"), "read me\n");
    }
  }
}

// ---- where the boxes of a run open --------------------------------------------------------------

struct TRunBoxCase {
  // Selects the set-up in the test body and not just the test's name: a new row needs a branch
  // there, or it gets the plain text file.
  const char* Name;
  const char* Archive;  // made in in/ by the test
  std::vector<const char*> Boxes;  // dialog names or texts; "failed" is the run's error box
};

// Each row is a run that opens a box very early. What is compared is the box's parent and whether
// that parent was already visible at the moment the box opened.
class RunBoxes : public ShellExtractTest, public ::testing::WithParamInterface<TRunBoxCase> {};

// A run that fails or asks at once opens its box over the progress window, not over a window
// that is not shown yet (the window manager puts such a box in a corner, under other windows).
TEST_P(RunBoxes, OpenOverTheShownProgressWindow) {
  const TRunBoxCase& c = GetParam();
  const std::string archive = Root.Sub(std::string("in/") + c.Archive);
  const std::string name = c.Name;
  // A fixed seed gives the same 4000 bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4000, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  if (name == "password" || name == "read_only_target") {
    if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
    ASSERT_EQ(MakeZip({"-P", "secret"}), archive);
  } else if (name == "noise_after_rar_signature") {
    // The length 7 is needed because the signature ends in a zero byte, which a plain C string
    // would drop.
    WriteFile(archive, std::string("Rar!\x1a\x07\x00", 7) + noise);
  } else {
    WriteFile(archive, "these are plain notes, not an archive\n");
  }
  // Filled in by the set-up callback of RunShell. The reply callbacks are made before the window
  // exists, so they hold a reference to this pointer and read it when a box opens.
  TfrmMainAdd* window = nullptr;
  std::vector<bool> overShownWindow;
  TScriptedReplies replies;
  replies.fallback = mrCancel;
  for (size_t i = 0; i < c.Boxes.size(); ++i)
    replies.Answer(mrCancel, [&, i](QWidget* box) {
      overShownWindow.push_back(box->parentWidget() == window && window->isVisible());
      if (i == 0) Screenshot(window, "shell_run_box_" + name);
    });
  auto form = RunShell(Args({"-e", archive, Root.Sub("out")}), [&](TfrmMainAdd& f) {
    window = &f;
    if (name == "read_only_target") {
      // The target is reported as not writable and the user as an administrator, so the run stops
      // at the elevation question. Declining that one brings no further error box, which is why
      // its row lists a single name.
      f.FolderWritableProbe = [](const std::string&) { return false; };
      f.UserIsAdmin = [] { return true; };
    }
  });
  // The run loads the text table.
  std::vector<QString> expected;
  // "failed" stands for the error text followed by the archive's name. It is put in here because
  // the txt table is filled during the run.
  for (const char* b : c.Boxes)
    expected.push_back(std::string(b) == "failed" ? txt::St0346 + QLatin1Char(' ') + QString::fromLatin1(c.Archive)
                                                  : QString::fromLatin1(b));
  EXPECT_EQ(Names(replies), expected);
  EXPECT_EQ(overShownWindow, std::vector<bool>(c.Boxes.size(), true));
  EXPECT_EQ(form->ExitCode(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, RunBoxes,
    ::testing::Values(
        TRunBoxCase{"noise_after_rar_signature", "r.rar", {"failed"}},
        TRunBoxCase{"password", "t.zip", {"frmUnPassAdd", "failed"}},
        TRunBoxCase{"read_only_target", "t.zip", {"frmElevate"}},
        TRunBoxCase{"no_archive", "notes.zip", {"Extract not supported for this filetype."}}),
    [](const ::testing::TestParamInfo<TRunBoxCase>& i) { return std::string(i.param.Name); });

// ---- the 7-Zip route -----------------------------------------------------------------------------

TEST_F(ShellExtractTest, SevenZipRouteExtractsAndNeverReplaces) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  MakeSource();
  // The extension is written with a capital Z on purpose: the route has to be chosen without
  // regard to case, as the check of SevenZipRoute confirms.
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/s.7Z"), "."}, Root.Sub("src")));
  WriteFileMakingFolders(Root.Sub("out/readme.txt"), "old readme");
  TScriptedReplies replies;
  // One reply is enough, since readme.txt is the only file of the archive that is there already;
  // the others are new and come without a question.
  replies.Answer(mrNo);  // the existing file is asked about, and kept
  int reports = 0;
  auto form = RunShell(Args({"-e", Root.Sub("in/s.7Z"), Root.Sub("out")}), [&](TfrmMainAdd& f) {
    f.OnPump = [&reports] { ++reports; };
  });
  EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("frmOverwriteAdd")});
  EXPECT_TRUE(form->SevenZipRoute);
  EXPECT_GT(reports, 0) << "the library's progress reaches the window";
  EXPECT_EQ(ReadFile(Root.Sub("out/readme.txt")), "old readme");
  EXPECT_TRUE(ReadFile(Root.Sub("out/docs/guide.txt")) == std::string(5000, 'g') + "\n");
  EXPECT_TRUE(ReadFile(Root.Sub("out/docs/deep/data.bin")) == std::string(3000, '\x01') + "xyz");
  EXPECT_EQ(form->ExitCode(), 0);
}

TEST_F(ShellExtractTest, SevenZipEntryWithALineBreakIsAskedAboutByItsOwnFile) {
  // 7zz lists the line break as "_": the question is about the file that entry would replace,
  // and No keeps it (and leaves that entry alone out).
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  WriteFileMakingFolders(Root.Sub("src/nl\nend"), "new nl");
  // A name with a real underscore, the character that stands in the listing for a line break. It
  // does not exist in the target, so it has to be extracted without a question, next to the entry
  // that is asked about and kept.
  WriteFileMakingFolders(Root.Sub("src/x_y"), "new xy");
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/s.7z"), "."}, Root.Sub("src")));
  WriteFileMakingFolders(Root.Sub("out/nl\nend"), "old nl");
  TScriptedReplies replies;
  replies.Answer(mrNo, [&](QWidget* w) {
    auto* d = qobject_cast<TfrmOverwriteAdd*>(w);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->lblName->Caption(), QString::fromStdString(Root.Sub("out/nl\nend")));
  });
  auto form = RunShell(Args({"-e", Root.Sub("in/s.7z"), Root.Sub("out")}));
  EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("frmOverwriteAdd")});
  EXPECT_EQ(ReadFile(Root.Sub("out/nl\nend")), "old nl");
  EXPECT_EQ(ReadFile(Root.Sub("out/x_y")), "new xy");
  EXPECT_EQ(form->ExitCode(), 0);
}

// 7zz cannot ask: the helper asks about every file that is there already, before the run,
// and each answer keeps or replaces as on the readers' route. 7zz lists docs/deep/data.bin,
// docs/guide.txt, readme.txt in this order.
struct TSevenZipOverwriteCase {
  const char* Name;
  std::vector<int> Replies;
  bool NewGuide, NewReadme;
  int Exit;
};

// The counterpart of OverwriteAnswers for 7z archives. The replies fall on other files here,
// because the questions follow the order of 7zz's listing.
class SevenZipOverwriteAnswers : public ShellExtractTest,
                                 public ::testing::WithParamInterface<TSevenZipOverwriteCase> {};

TEST_P(SevenZipOverwriteAnswers, EachReplyKeepsOrReplaces) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  const TSevenZipOverwriteCase& c = GetParam();
  MakeSource();
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/s.7z"), "."}, Root.Sub("src")));
  PlaceOld();
  TScriptedReplies replies;
  for (size_t i = 0; i < c.Replies.size(); ++i)
    replies.Answer(c.Replies[i], [&, i](QWidget* w) {
      auto* d = qobject_cast<TfrmOverwriteAdd*>(w);
      ASSERT_TRUE(d);
      // data.bin comes first in the listing but is not in the target, so the first question is
      // about docs/guide.txt and the second about readme.txt, the reverse of the zip tests.
      EXPECT_EQ(d->lblName->Caption(), QString::fromStdString(Root.Sub(i == 0 ? "out/docs/guide.txt" : "out/readme.txt")));
      if (i == 0) {
        EXPECT_TRUE(d->lblDate2->text().startsWith(QStringLiteral("5001 bytes, "))) << d->lblDate2->text().toStdString();
        Screenshot(w, "shell_7z_overwrite_question");
      }
    });
  auto form = RunShell(Args({"-e", Root.Sub("in/s.7z"), Root.Sub("out")}));
  // Nothing but the questions is expected, even in the cancel row: on this route a cancel gives
  // status 1 without an error box.
  EXPECT_EQ(Names(replies), std::vector<QString>(c.Replies.size(), QStringLiteral("frmOverwriteAdd")));
  EXPECT_EQ(ReadFile(Root.Sub("out/readme.txt")), c.NewReadme ? "read me\n" : "old readme");
  EXPECT_EQ(ReadFile(Root.Sub("out/docs/guide.txt")).substr(0, 9), c.NewGuide ? "ggggggggg" : "old guide");
  // Holds for the cancel row too: data.bin was not in the way and stands before the first question
  // in the listing, so it is extracted although the two files after it are left out.
  EXPECT_TRUE(ReadFile(Root.Sub("out/docs/deep/data.bin")) == std::string(3000, '\x01') + "xyz");
  EXPECT_EQ(form->ExitCode(), c.Exit);
  EXPECT_EQ(Tree(Root.Sub("out")).size(), 5u) << "nothing left of the staging folder";
}

INSTANTIATE_TEST_SUITE_P(
    Shell, SevenZipOverwriteAnswers,
    ::testing::Values(TSevenZipOverwriteCase{"YesYes", {mrYes, mrYes}, true, true, 0},
                      TSevenZipOverwriteCase{"NoYes", {mrNo, mrYes}, false, true, 0},
                      TSevenZipOverwriteCase{"AllAsksOnce", {mrAll}, true, true, 0},
                      TSevenZipOverwriteCase{"CancelLeavesTheRestOut", {mrCancel}, false, false, 1}),
    [](const auto& p) { return std::string(p.param.Name); });

// Cancel at a question of the first archive of a list ends the run: the next one is not
// extracted and no error box follows.
TEST_F(ShellExtractTest, SevenZipCancelEndsAListRun) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  MakeSource();
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/a.7z"), "readme.txt"}, Root.Sub("src")));
  // The second archive has nothing in common with the target, so it would be extracted without a
  // question if the run went on. That makes the absence of docs a proof that the cancel ended the
  // whole list.
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/b.7z"), "docs"}, Root.Sub("src")));
  WriteFileMakingFolders(Root.Sub("out/readme.txt"), "old readme");
  WriteFile(Root.Sub("in/list"), Root.Sub("in/a.7z") + "\r\n" + Root.Sub("in/b.7z") + "\r\n");
  TScriptedReplies replies;
  replies.Answer(mrCancel);
  auto form = RunShell(Args({"-ethll", Root.Sub("in/list"), Root.Sub("out")}));
  EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("frmOverwriteAdd")});
  EXPECT_EQ(ReadFile(Root.Sub("out/readme.txt")), "old readme");
  EXPECT_FALSE(fs::exists(Root.Sub("out/docs")));
  EXPECT_EQ(form->ExitCode(), 1);
}

TEST_F(ShellExtractTest, DamagedSevenZipArchiveIsReported) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  MakeSource();
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", Root.Sub("in/s.7z"), "."}, Root.Sub("src")));
  std::string bytes = ReadFile(Root.Sub("in/s.7z"));
  // A 7z file starts with a 32-byte header. The damage begins after it, at byte 40, so the file is
  // still taken for a 7z archive and fails during the work. XOR with a value other than zero
  // changes each byte it meets, and the second bound covers an archive shorter than 200 bytes.
  for (size_t i = 40; i < 200 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  WriteFile(Root.Sub("in/s.7z"), bytes);
  TScriptedReplies replies;
  auto form = RunShell(Args({"-e", Root.Sub("in/s.7z"), Root.Sub("out")}));
  EXPECT_EQ(Names(replies), std::vector<QString>{txt::St0346 + QStringLiteral(" s.7z")});
  EXPECT_EQ(form->ExitCode(), 1);
}

// Enciphered headers with the password question declined: extract and extract-here fail with
// the run's box and status 1, nothing is written and the archive stays as it was.
TEST_F(ShellExtractTest, SevenZipArchiveWhoseHeadersNeedAPasswordFails) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  MakeSource();
  // With -mhe=on the list of names is enciphered as well, so without the password not even the
  // entries can be listed and the question has to come before anything else.
  ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", "-pSecret", "-mhe=on", Root.Sub("in/h.7z"), "."}, Root.Sub("src")));
  const std::string bytes = ReadFile(Root.Sub("in/h.7z"));
  const struct {
    const char* Verb;
    std::string Target;  // where the entries would land
  } cases[] = {{"-e", Root.Sub("out/")}, {"-eth", Root.Sub("in/")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Verb);
    TScriptedReplies replies;
    QStringList args = Args({c.Verb, Root.Sub("in/h.7z")});
    // Extract-here takes no folder and works beside the archive, so the target is added for -e
    // alone.
    if (std::string(c.Verb) == "-e") args << QString::fromStdString(Root.Sub("out"));
    auto form = RunShell(args);
    EXPECT_EQ(Names(replies), (std::vector<QString>{QStringLiteral("frmUnPassAdd"), txt::St0346 + QStringLiteral(" h.7z")}));
    EXPECT_EQ(form->ExitCode(), 1);
    EXPECT_FALSE(fs::exists(c.Target + "readme.txt"));
    EXPECT_FALSE(fs::exists(c.Target + "docs"));
    // Matters most for -eth, whose target is the folder that holds the archive.
    EXPECT_EQ(ReadFile(Root.Sub("in/h.7z")), bytes);
  }
}

// Enciphered 7z archives: 7zz cannot ask, so the helper lists the archive and asks (with its
// name) before the run. A declined question runs nothing and fails the archive.
struct TSevenZipPasswordCase {
  const char* Name;
  std::vector<std::vector<std::string>> Make;  // 7zz "a" runs in src/ in order; "-p" takes kSevenZipPassword
  std::vector<const char*> Typed;              // the answers to the questions; null declines
  bool Extracted;                              // else the run's box, status 1 and nothing written
};

// GoogleTest finds this by its name and prints the case's name in messages, where it would
// otherwise print the bytes of the struct.
void PrintTo(const TSevenZipPasswordCase& c, std::ostream* os) { *os << c.Name; }

// Holds a letter of two UTF-8 bytes, spaces, quotes and a $( ), so it arrives unchanged only if no
// shell reads it and its encoding is kept.
constexpr char kSevenZipPassword[] = "S\xc3\xa9 cret \"$(id)\" q7";

// Whether the command line of a process this one started holds the text.
bool ChildCommandLineHolds(const std::string& text) {
  // The error code overload makes a /proc that cannot be opened an empty range instead of an
  // exception.
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The line reads "pid (name) state parent ...", and the name may itself hold spaces and
    // brackets. Reading on from the last closing bracket is sure: in "812 (a) b) S 700" it leaves
    // " S 700", the format skips the S and the parent is 700. Entries of /proc that are no process
    // give no such line and are passed over.
    const size_t close = line.rfind(')');
    int ppid = 0;
    if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %*c %d", &ppid) != 1 || ppid != ::getpid())
      continue;
    // The arguments are separated by zero bytes, hence the binary stream read to its end. The
    // search runs over all of them together, so the text is also found behind an option such as
    // -p.
    std::ifstream cmdline(e.path() / "cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (args.find(text) != std::string::npos) return true;
  }
  return false;
}

class SevenZipPasswords : public ShellExtractTest, public ::testing::WithParamInterface<TSevenZipPasswordCase> {};

TEST_P(SevenZipPasswords, AskedBeforeTheRun) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  const TSevenZipPasswordCase& c = GetParam();
  MakeSource();
  const std::string archive = Root.Sub("in/p.7z");
  // Taken by value, since the arguments are completed in place and the case's table is constant.
  // Each list is one run of 7zz on the same archive, so {"readme.txt"} and then {"-p", "docs"}
  // gives an archive with plain and enciphered entries.
  for (std::vector<std::string> argv : c.Make) {
    for (std::string& a : argv)
      if (a == "-p") a += kSevenZipPassword;
    argv.insert(argv.begin(), {"7zz", "a", "-bd", "-bso0", archive});
    ASSERT_TRUE(Peer(argv, Root.Sub("src")));
  }
  TfrmMainAdd* window = nullptr;
  std::vector<bool> overShownWindow;
  TScriptedReplies replies;
  for (size_t i = 0; i < c.Typed.size(); ++i) {
    const char* typed = c.Typed[i];
    // A null entry is a declined question, answered with Cancel and without typing. The pointer
    // and i are copied, because the callback runs after the loop.
    replies.Answer(typed ? mrOk : mrCancel, [&, typed, i](QWidget* w) {
      auto* d = qobject_cast<TfrmUnPassAdd*>(w);
      ASSERT_TRUE(d);
      // The question is about the archive as a whole and shows its name, unlike the zip route,
      // which names the entry.
      EXPECT_EQ(d->lblFN->Caption(), QStringLiteral("p.7z"));
      overShownWindow.push_back(w->parentWidget() == window && window->isVisible());
      if (typed) d->edtPass->setText(QString::fromUtf8(typed));
      if (i == 0 && std::string(c.Name) == "EncipheredHeaders") Screenshot(w, "shell_7z_password_question");
    });
  }
  bool passwordSeen = false;
  int pumps = 0;  // the run's progress reports
  auto form = RunShell(Args({"-e", archive, Root.Sub("out")}), [&](TfrmMainAdd& f) {
    window = &f;
    f.OnPump = [&] {
      ++pumps;
      // Looked at during each progress report, while 7zz is running as a child. Once the text has
      // been seen the flag stays set and /proc is not searched again.
      passwordSeen = passwordSeen || ChildCommandLineHolds(kSevenZipPassword);
    };
  });
  // Just the last answer counts. With no questions at all the archive is not enciphered and the
  // run goes ahead, so declined is false for an empty list.
  const bool declined = !c.Typed.empty() && !c.Typed.back();
  // Progress comes from the run of 7zz alone. A wrong password for entries does reach that run and
  // fails there, so pumps are expected in that row as well.
  EXPECT_EQ(pumps > 0, !declined) << "a declined question runs nothing";
  std::vector<QString> expected(c.Typed.size(), QStringLiteral("frmUnPassAdd"));
  if (!c.Extracted) expected.push_back(txt::St0346 + QStringLiteral(" p.7z"));
  EXPECT_EQ(Names(replies), expected);
  EXPECT_EQ(overShownWindow, std::vector<bool>(c.Typed.size(), true));
  EXPECT_FALSE(passwordSeen) << "the password reached a command line";
  if (c.Extracted) EXPECT_EQ(Files(Tree(Root.Sub("out"))), Files(Tree(Root.Sub("src"))));
  else EXPECT_TRUE(Files(Tree(Root.Sub("out"))).empty());
  EXPECT_EQ(form->ExitCode(), c.Extracted ? 0 : 1);
}

constexpr const char* kRight = kSevenZipPassword;

// The two rows with a wrong password differ for a reason. Enciphered headers cannot be listed with
// it, so the mistake is noticed before the run and the question comes again. With enciphered
// entries the listing works, the wrong password shows up during the run, and the archive fails
// after one question.
INSTANTIATE_TEST_SUITE_P(
    Shell, SevenZipPasswords,
    ::testing::Values(
        TSevenZipPasswordCase{"NoEncryptionNoQuestion", {{"."}}, {}, true},
        TSevenZipPasswordCase{"EncipheredEntries", {{"-p", "."}}, {kRight}, true},
        TSevenZipPasswordCase{"EncipheredHeaders", {{"-p", "-mhe=on", "."}}, {kRight}, true},
        TSevenZipPasswordCase{"HeadersAskAgainAfterAWrongPassword", {{"-p", "-mhe=on", "."}}, {"wrong", kRight}, true},
        TSevenZipPasswordCase{"OneEncipheredEntryAfterPlainOnes", {{"readme.txt"}, {"-p", "docs"}}, {kRight}, true},
        TSevenZipPasswordCase{"DeclinedRunsNothing", {{"-p", "."}}, {nullptr}, false},
        TSevenZipPasswordCase{"WrongEntriesPasswordFails", {{"-p", "."}}, {"wrong"}, false}),
    [](const ::testing::TestParamInfo<TSevenZipPasswordCase>& i) { return std::string(i.param.Name); });

// ---- elevation -----------------------------------------------------------------------------------

class ShellElevationTest : public ShellExtractTest {
 protected:
  void SetUp() override {
    ShellExtractTest::SetUp();
    fs::create_directories(Root.Sub("fakebin"));
    // Stands in front of the real pkexec on PATH and ends with success at once, so a test can
    // follow a restart without a prompt and without a second copy doing work.
    WriteFile(Root.Sub("fakebin/pkexec"), "#!/bin/sh\nexit 0\n");
    ::chmod(Root.Sub("fakebin/pkexec").c_str(), 0755);
    SaveEnv("PATH", Root.Sub("fakebin") + ":" + std::getenv("PATH"));
  }
  // The run with a target the user may not write, as a user who is not an administrator.
  std::unique_ptr<TfrmMainAdd> RunProtected(const QStringList& args, bool admin = false) {
    // The two probes replace the real look at the folder and the user, so the outcome does not
    // depend on the rights of whoever runs the tests. admin is copied into the inner function, as
    // the form calls it after this callback has returned.
    return RunShell(args, [admin](TfrmMainAdd& f) {
      f.FolderWritableProbe = [](const std::string&) { return false; };
      f.UserIsAdmin = [admin] { return admin; };
    });
  }
};

TEST_F(ShellElevationTest, YesRestartsTheSameVerbThroughPkexec) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  // The second path is not made by the test: the question about rights comes before the archive is
  // opened, so a restart is offered for it just the same.
  for (const std::string& archive : {zip, Root.Sub("in/t.7z")}) {
    // Started gathers the started programs over all runs of a test and has to be emptied for each
    // pass.
    Started.clear();
    TScriptedReplies replies;
    replies.Answer(mrYes, [](QWidget* w) {
      auto* d = qobject_cast<TfrmElevate*>(w);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->lblInfo->text(), txt::St0351);
      EXPECT_TRUE(d->btnYes->isEnabled());
      Screenshot(w, "shell_elevation_question");
    });
    auto form = RunProtected(Args({"-e", archive, Root.Sub("out dir/x")}));
    EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("frmElevate")});
    const std::vector<std::string> restart{Root.Sub("fakebin/pkexec"), std::string(QP_BIN_DIR) + "/qpshell", "-e", archive,
                                           Root.Sub("out dir/x")};
    ASSERT_GE(Started.size(), restart.size());
    // Only the tail is compared, since the loader may have been started earlier in the run. The
    // folder "out dir/x" has to stay one argument despite its space.
    EXPECT_EQ(std::vector<std::string>(Started.end() - static_cast<long>(restart.size()), Started.end()), restart);
    EXPECT_TRUE(form->ElevatedRestart);
    EXPECT_FALSE(fs::exists(Root.Sub("out dir"))) << "nothing is written by this run";
  }
}

TEST_F(ShellElevationTest, NoAbandonsWithoutErrorBoxAndListFileStaysOnlyForTheElevatedCopy) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  for (int reply : {mrNo, mrYes}) {
    fs::create_directories(Root.Sub("tmp/qp_AbCdEf"));
    const std::string list = Root.Sub("tmp/qp_AbCdEf/qp_01234567.tmp");
    // Written for each reply, because after No the run removes the list together with its private
    // folder.
    WriteFile(list, zip + "\r\n");
    TScriptedReplies replies;
    replies.Answer(reply);
    auto form = RunProtected(Args({"-ets", list}));
    EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("frmElevate")}) << "no error box follows";
    EXPECT_FALSE(fs::exists(Root.Sub("in/t"))) << "nothing written";
    EXPECT_EQ(fs::exists(list), reply == mrYes) << "the elevated copy reads and removes the list";
    EXPECT_EQ(form->ExitCode(), 1);
  }
}

TEST_F(ShellElevationTest, AListRunGoesOnElevatedWhereItStopped) {
  // The first archive's target may be written, the second's not: the elevated copy gets the
  // rest of the list only, never the archive this run extracted (nor its overwrite questions).
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string first = MakeZip();
  const std::string second = Root.Sub("prot/u.zip");
  fs::create_directories(Root.Sub("prot"));
  fs::copy_file(first, second);
  SaveEnv("TMPDIR", Root.Sub("tmp"));
  struct Case {
    const char* Verb;
    std::function<bool(const std::string&)> Writable;
    std::vector<std::string> Tail;  // after the list argument
    std::string Written;            // by this run
  };
  // Lives outside the table, as the probe of the second case holds a reference to it: the first
  // call says writable and each later one says no.
  int calls = 0;
  // In the first case the targets are in/t/ and prot/u/, and the probe refuses what lies under
  // prot. In the second both archives go to in/, so the path cannot tell them apart and the count
  // of calls decides.
  const std::vector<Case> cases = {
      {"-ets", [&](const std::string& f) { return f.rfind(Root.Sub("prot"), 0) != 0; }, {}, Root.Sub("in/t/readme.txt")},
      // All into the first archive's folder, which this run could write once: the copy goes on
      // into that folder by name.
      {"-ethl", [&](const std::string&) { return ++calls == 1; }, {Root.Sub("in/")}, Root.Sub("in/readme.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Verb);
    fs::create_directories(Root.Sub("tmp/qp_AbCdEf"));
    const std::string list = Root.Sub("tmp/qp_AbCdEf/qp_01234567.tmp");
    WriteFile(list, first + "\r\n" + second + "\r\n");
    Started.clear();
    TScriptedReplies replies;
    replies.Answer(mrYes);
    auto form = RunShell(Args({c.Verb, list}), [&c](TfrmMainAdd& f) {
      f.FolderWritableProbe = c.Writable;
      f.UserIsAdmin = [] { return false; };
    });
    EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("frmElevate")});
    EXPECT_EQ(ReadFile(c.Written), "read me\n");
    // The loader may stand before it. Behind pkexec come the program, the verb, the list and then
    // the rest, so args[1] is the verb, args[2] the list and the tail starts at 3.
    const auto pk = std::find(Started.begin(), Started.end(), Root.Sub("fakebin/pkexec"));
    ASSERT_NE(pk, Started.end());
    std::vector<std::string> args(pk + 1, Started.end());
    ASSERT_GE(args.size(), 3u);
    // -ethl takes its folder from the first archive of the list. The list handed on starts with
    // prot/u.zip, so the same verb would extract into prot/; -ethll with in/ as an argument keeps
    // the folder the run began with.
    EXPECT_EQ(args[1], c.Verb == std::string("-ethl") ? "-ethll" : c.Verb);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()), c.Tail);
    EXPECT_EQ(ReadFile(args[2]), second + "\r\n");
    EXPECT_FALSE(fs::exists(Root.Sub("tmp/qp_AbCdEf"))) << "the list handed over goes with this run";
    fs::remove_all(fs::path(args[2]).parent_path());  // the elevated copy's to remove
    fs::remove_all(Root.Sub("in/t"));
  }
}

TEST_F(ShellElevationTest, AdministratorCanOnlyDecline) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  TScriptedReplies replies;
  replies.Answer(mrNo, [](QWidget* w) {
    auto* d = qobject_cast<TfrmElevate*>(w);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->btnYes->isEnabled());
  });
  // With true the user already counts as an administrator, so a restart would gain nothing and the
  // Yes button is disabled. The script answers No, the one answer left.
  RunProtected(Args({"-eth", zip}), true);
  EXPECT_EQ(replies.Requests().size(), 1u);
  EXPECT_TRUE(std::none_of(Started.begin(), Started.end(), [](const std::string& s) { return s.find("pkexec") != s.npos; }));
}

TEST_F(ShellElevationTest, MissingPkexecIsReported) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  // Set after MakeZip, which still needs PATH to find zip. The whole path is replaced, so a pkexec
  // installed on the machine is not found either.
  SaveEnv("PATH", Root.Sub("nothing-here"));
  TScriptedReplies replies;
  replies.Answer(mrYes);
  auto form = RunProtected(Args({"-eth", zip}));
  EXPECT_EQ(Names(replies), (std::vector<QString>{QStringLiteral("frmElevate"), txt::St0232}));
  EXPECT_FALSE(form->ElevatedRestart);
}

// ---- start of a run, the loader and the text table ------------------------------------------------

TEST_F(ShellExtractTest, WithoutArgumentsOneBoxAndNoVerb) {
  TScriptedReplies replies;
  auto form = RunShell({});
  EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("No Parameter specified")});
  EXPECT_TRUE(form->TerminateRequested());
  EXPECT_TRUE(Started.empty()) << "not even the loader";
}

TEST_F(ShellExtractTest, UnknownVerbDoesNothing) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  const std::string zip = MakeZip();
  TScriptedReplies replies;
  // Verbs are compared with their case, so "-E" is none. The run then ends without a box and
  // without touching the target, and status 1 is the one sign of it.
  auto form = RunShell(Args({"-E", zip, Root.Sub("out")}));
  EXPECT_TRUE(replies.Requests().empty());
  EXPECT_TRUE(Tree(Root.Sub("out")).empty());
  EXPECT_TRUE(form->TerminateRequested());
  EXPECT_EQ(form->ExitCode(), 1);
}

TEST_F(ShellExtractTest, LoaderStartsByItsRule) {
  const std::string loader = std::string(QP_BIN_DIR) + "/qploader";
  // A day count as the archive manager writes it: a decimal point whatever the locale.
  auto days = [](double d) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Six digits, the default, would turn 46000.75 into 46000.8 and move the time by more than an
    // hour; 17 digits give a double back exactly.
    out.precision(17);
    out << d;
    return out.str();
  };
  struct TCase {
    std::string Settings;
    bool Due;
  } cases[] = {{"", true}, {"[Loader]\nReload=3\nLast=" + days(DayCountNow() - 2.5) + "\n", false},
               {"[Loader]\nReload=3\nLast=" + days(DayCountNow() - 3.01) + "\n", true}};
  for (const TCase& c : cases) {
    WriteFileMakingFolders(Root.Sub("config/Quillpack/qp.config.ini"), c.Settings);
    Started.clear();
    TScriptedReplies replies;
    // An argument that is no verb keeps the run to its start, where the loader is decided on, so
    // Started holds the loader or nothing.
    RunShell(Args({"-E"}));
    EXPECT_EQ(Started == std::vector<std::string>{loader}, c.Due) << c.Settings;
    EXPECT_EQ(Started.empty(), !c.Due);
  }
}

TEST_F(ShellExtractTest, FirstStartIsWrittenAndAFailedWriteIsReported) {
  // One script for all three runs: the requests add up, so the check in the middle shows that two
  // runs asked nothing, and the last one shows that the third gave exactly one box.
  TScriptedReplies replies;
  RunShell(Args({"-E"}));
  const std::string settings = Root.Sub("config/Quillpack/qp.config.ini");
  // The first run finds no settings and writes 1, the second finds that entry and writes 0.
  EXPECT_NE(ReadFile(settings).find("First=1"), std::string::npos);
  RunShell(Args({"-E"}));
  EXPECT_NE(ReadFile(settings).find("First=0"), std::string::npos);
  EXPECT_TRUE(replies.Requests().empty());
  // A settings file that cannot be written: the box, and the run goes on.
  SaveEnv("XDG_CONFIG_HOME", Root.Sub("config2"));
  // A folder in the place of the settings file cannot be written as a file even by root, where
  // taking away write permission would not be enough.
  fs::create_directories(Root.Sub("config2/Quillpack/qp.config.ini"));
  RunShell(Args({"-E"}));
  EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("Can not write first start to registry!")});
}

TEST_F(ShellExtractTest, LanguageFileRefillsTheTable) {
  fs::create_directories(Root.Sub("prog"));
  WriteFile(Root.Sub("prog/French.lng"),
            "[Misc]\nSt0060=Type non pris*|*en charge.\n[frmMainAdd]\nfrmMainAdd.btnMinimize.Caption=&Réduire\n");
  WriteFileMakingFolders(Root.Sub("config/Quillpack/qp.config.ini"), "[Language]\nLanguage=French\n");
  WriteFile(Root.Sub("in/notes.zip"), "no archive");
  SetProgramFolder(Root.Sub("prog"));
  TScriptedReplies replies;
  auto form = RunShell(Args({"-eth", Root.Sub("in/notes.zip")}));
  // The pair *|* in the language file stands for a line break in the text shown.
  EXPECT_EQ(Names(replies), std::vector<QString>{QStringLiteral("Type non pris\nen charge.")});
  EXPECT_EQ(form->btnMinimize->text(), QStringLiteral("&Réduire"));
  EXPECT_TRUE(txt::St0346.isEmpty()) << "a key the file lacks gives an empty text";
  EXPECT_TRUE(form->HelpFileName.isEmpty()) << "no help file for French";
  // The table and the language file are global to the process. Without putting them back, later
  // tests would compare with French or empty texts.
  LanguageIni.reset();
  ResetTextTable();
  EXPECT_EQ(txt::St0346, QStringLiteral("Error or aborted by User, check your archive or the extracted files:"));
}

TEST_F(ShellExtractTest, BackgroundWithoutTrayKeepsTheWindow) {
  TfrmMainAdd form;
  form.show();
  form.btnBack->click();
  // Going to the background hides the window only if a tray icon can bring it back. Stated as an
  // equation, the check holds on a desktop with a tray and on one without.
  EXPECT_EQ(form.isVisible(), !QSystemTrayIcon::isSystemTrayAvailable());
}

TEST_F(ShellExtractTest, VerbWithoutHandlerEndsWithAClearMessage) {
  {
    TScriptedReplies replies;
    // The set-up callback runs after the window has registered its own handlers, so the removal
    // takes effect for this run.
    auto form = RunShell(Args({"-m", Root.Sub("in/x.zip")}),
                         [](TfrmMainAdd&) { RegisterVerbHandler(TShellVerb::Mail, nullptr); });
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_TRUE(replies.Requests()[0].text.contains(QStringLiteral("-m")));
    EXPECT_TRUE(form->TerminateRequested());
  }
  // A handler registered for a verb takes it over (the window registers its own verbs when
  // it is made).
  bool ran = false;
  TScriptedReplies replies;
  RunShell(Args({"-m", Root.Sub("in/x.zip")}), [&ran](TfrmMainAdd&) {
    RegisterVerbHandler(TShellVerb::Mail, [&ran](TfrmMainAdd& f) {
      ran = true;
      // The handler has the run in its hands from here and must end it itself.
      f.CloseAndTerminate();
    });
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(replies.Requests().empty());
  // The registry outlives this test and the handler holds a reference to a local variable, so it
  // has to go before ran does. The next window registers its own handler again.
  RegisterVerbHandler(TShellVerb::Mail, nullptr);
}

}  // namespace
}  // namespace qp::shell::test
