// The converter's dialog driven through its real widgets, offscreen: its controls and texts,
// runs with their logs, the overwrite question, a password, cancel, and a run started from
// the main window with the open archive as source. A picture of each checked state is saved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include "app/Main.h"
#include "app/dialogs/Password.h"
#include "app/tools/Arc2Arc.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/NameEdit.h"
#include "common/QtEngineHost.h"
#include "common/UiTextNames.h"
#include "platform/tempfiles.h"
#include "tests/dialogs/dialog_test_util.h"

namespace {

using qp::tools::TfrmArc2Arc;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::TempDir;
using qp::test::WriteFile;

// Matched whole, so the converter's separator line has to be exactly 114 asterisks. A full log
// opens with it, and it is the last line after a finished or an aborted run.
const QString kStars(114, QLatin1Char('*'));

// Takes a copy of the log's texts. Closing the dialog clears the list, so a test that needs the
// lines afterwards has to call this while the dialog is still open.
QStringList LogLines(const TfrmArc2Arc& F) {
  QStringList lines;
  for (int i = 0; i < F.lbLog->count(); ++i) lines << F.lbLog->item(i)->text();
  return lines;
}

// A zip of two files made by zip; returns its path.
std::string MakeSource(const TempDir& Dir, const std::string& Name, const std::vector<std::string>& Extra = {}) {
  // Both files go under "in", and a second call with the same Dir writes them again with the same
  // contents. Tests can therefore make several archives in one folder, as long as each has its own
  // Name.
  qp::test::WriteFileMakingFolders(Dir.Sub("in/one.txt"), "first file\n");
  qp::test::WriteFileMakingFolders(Dir.Sub("in/two/2.txt"), std::string(500, 'z'));
  // With -D zip stores no folder entries, so the archive holds exactly one.txt and two/2.txt. The
  // checks that count two log lines per step rely on this.
  std::vector<std::string> argv{"/usr/bin/zip", "-q", "-r", "-D"};
  // Extra goes in ahead of the archive's name, so it can only carry options, such as -P with its
  // password.
  argv.insert(argv.end(), Extra.begin(), Extra.end());
  argv.insert(argv.end(), {Dir.Sub(Name), "--", "."});
  // zip runs inside "in" and packs ".", which makes the entry names relative: "two/2.txt", without
  // the temporary folder's path.
  EXPECT_EQ(RunProgram(argv, nullptr, {Dir.Sub("in"), {}, true}), 0);
  return Dir.Sub(Name);
}

// Runs an outside tool on a result. A non-zero exit is a failure that prints the tool's output,
// but the calling test goes on, since this is an EXPECT.
int Peer(const std::vector<std::string>& Argv) {
  std::string said;
  const int rc = RunProgram(Argv, &said);
  EXPECT_EQ(rc, 0) << said;
  return rc;
}

}  // namespace

TEST(ConvertDialog, ControlsTextsAndTheTypeRules) {
  qptest::UseRealDialogs();
  TfrmArc2Arc f;
  // Only the text matters here. No run is started in this test, so /data/a.rar need not exist.
  f.Edit1->setText("/data/a.rar");
  f.show();
  EXPECT_EQ(f.windowTitle(), "Quillpack Archive Converter");
  EXPECT_EQ(f.lblHeading->text(), "Convert archive types from one to another");
  const struct {
    const char* Name;
    const char* Text;
  } labels[] = {{"Label1", "&Input ArciveFile:"}, {"Label2", "&Output ArchiveFile:"},
                {"Label3", "Output Archive &Type:"}, {"Label4", "&Method:"},
                {"Label5", "&DateAttribute:"},      {"Label6", "Log:"}};
  for (const auto& l : labels) {
    auto* label = f.findChild<QLabel*>(l.Name);
    // A missing label ends the test here, before the null pointer would be used on the next line.
    ASSERT_TRUE(label) << l.Name;
    EXPECT_EQ(label->text().toStdString(), l.Text);
  }
  QStringList types;
  for (int i = 0; i < f.cboType->count(); ++i) types << f.cboType->itemText(i);
  // The order counts as much as the names: the tests pick a type by its position in this list, for
  // example 1 for Cabinet, 4 for Tar and 7 for Zip.
  EXPECT_EQ(types, QStringList({"BlakHole (.bh)", "Cabinet (.cab)", "Jar (.jar)", "Lha (.lha)", "Tar (.tar)",
                                "Tar Gzip (.tar.gz)", "Tar Bzip (.tar.bz)", "Zip (.zip)"}));
  EXPECT_EQ(f.cboMethod->itemText(1), "Add Files");
  EXPECT_EQ(f.cboDate->itemText(2), "MaxFileDate");
  EXPECT_EQ(f.ckbTest->text(), "Inte&grity Check");
  EXPECT_TRUE(f.ckbTest->isChecked());
  EXPECT_EQ(f.lblStatus->text(), "Waiting for Files...");
  EXPECT_FALSE(f.btnCancel->isEnabled());
  EXPECT_FALSE(f.ProgressBar2->isVisibleTo(&f));
  // The source proposes a target of the first type; both fields filled enable OK.
  EXPECT_EQ(f.Edit2->text(), "/data/a.BH");
  EXPECT_TRUE(f.btnOK->isEnabled());
  qptest::Screenshot(&f, "convert_dialog_shown");
  f.Edit2->clear();
  EXPECT_FALSE(f.btnOK->isEnabled());
  f.Edit2->setText("/data/a.BH");
  // Each type: its proposed extension, the test box and the method list.
  const struct {
    // Position in cboType, followed by the target name that Edit2 must then show and whether the
    // test box and the method list are enabled.
    int Index;
    const char* Proposed;
    bool Test, Method;
  } rules[] = {{7, "/data/a.ZIP", true, true},  {1, "/data/a.CAB", false, false}, {2, "/data/a.JAR", true, true},
               {3, "/data/a.LHA", true, true},  {4, "/data/a.TAR", true, true},   {5, "/data/a.TAR", false, true},
               {6, "/data/a.TAR", true, true},  {0, "/data/a.BH", true, true}};
  for (const auto& r : rules) {
    // Moves the method off its first item beforehand. Otherwise the index 0 expected below could
    // simply be the old selection and would not show that Cabinet resets it.
    if (r.Index == 1) f.cboMethod->setCurrentIndex(1);  // Cabinet forces "Create new Archive"
    // Each row differs from the type selected before it, because Qt reports no change when the
    // current index is set again. The rows start at 7 since 0 is already selected, and end at 0,
    // which the folder check further down needs for its ".BH" name.
    f.cboType->setCurrentIndex(r.Index);
    EXPECT_EQ(f.Edit2->text(), r.Proposed);
    EXPECT_EQ(f.ckbTest->isEnabled(), r.Test) << r.Index;
    EXPECT_EQ(f.cboMethod->isEnabled(), r.Method) << r.Index;
    if (r.Index == 1) {
      EXPECT_EQ(f.cboMethod->currentIndex(), 0);
      qptest::Screenshot(&f, "convert_dialog_cabinet");
    }
  }
  // A folder chosen for the target gets the proposed name inside it, not the folder itself.
  TempDir out("qp-convert-folder");
  {
    qp::TScriptedReplies r;
    // The answer must be queued before the button is clicked, because the browse dialog is opened
    // and closed within that call. The function picks the folder while the dialog is up, and
    // Accepted then confirms it.
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      if (auto* b = qobject_cast<qp::TfrmBrowse*>(d)) b->SelectPath(QString::fromStdString(out.Path()));
    });
    f.btnBrowse2Click();
  }
  // The name is built from the source's base name "a" and the type left selected by the last rule,
  // BlakHole.
  EXPECT_EQ(f.Edit2->text().toStdString(), out.Path() + "/a.BH");
  // Closing clears the log and both fields.
  f.lbLog->addItem("x");
  f.reject();
  EXPECT_TRUE(f.Edit1->text().isEmpty());
  EXPECT_TRUE(f.Edit2->text().isEmpty());
  EXPECT_EQ(f.lbLog->count(), 0);
  const struct {
    const char* In;
    const char* Out;
  } paths[] = {{"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"/", "/"}};
  // A slash is added only where none ends the path, so "/a/b" becomes "/a/b/" while "/a/b/" and
  // the root "/" come back unchanged.
  for (const auto& p : paths) EXPECT_EQ(qp::tools::AddBackslash(p.In), p.Out);
}

TEST(ConvertDialog, RunsWriteTheLogAndArchivesTheToolsAccept) {
  qptest::UseRealDialogs();
  TempDir dir("qp-convert-dlg");
  const std::string zip = MakeSource(dir, "a.zip");
  TfrmArc2Arc f;
  f.Edit1->setText(QString::fromStdString(zip));
  f.show();
  const struct {
    // Position in cboType, then the file expected beside the source. For type 5 the edit proposes
    // a.TAR, but the file written is a.TAR.gz.
    int Type;
    const char* Written;
    std::vector<std::string> Check;  // the peer's argv before the archive
  } runs[] = {{2, "a.JAR", {"/usr/bin/unzip", "-tq"}},
              {3, "a.LHA", {"/usr/bin/lhasa", "t"}},
              {5, "a.TAR.gz", {"/usr/bin/gzip", "-t"}}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.Written);
    // Choosing the type also renames the target in Edit2, so one form with one source writes a
    // different file in each round.
    f.cboType->setCurrentIndex(r.Type);
    // No answer is queued: none of the targets exists yet, so the run must go through without a
    // question or an error box. The count of requests is checked after the click.
    qp::TScriptedReplies replies;
    // The status bar's whole text (its tooltip; the label elides) after each event that sets one.
    QStringList statuses;
    // The form's own handlers are kept and called first by the wrappers below, because they set
    // the status text that the wrappers then read.
    const auto extractBegin = f.Arc2Arc1->OnExtractBegin;
    const auto removed = f.Arc2Arc1->OnRemoveTempfile;
    f.Arc2Arc1->OnExtractBegin = [&](TObject* s, const std::string& n, int c, bool& x) {
      extractBegin(s, n, c, x);
      statuses << f.lblStatus->toolTip();
    };
    f.Arc2Arc1->OnRemoveTempfile = [&](TObject* s, const std::string& n) {
      removed(s, n);
      statuses << f.lblStatus->toolTip();
    };
    // The whole conversion takes place inside this click, so the log and the target can be checked
    // as soon as it returns.
    f.btnOK->click();
    // The wrappers refer to statuses, which ends with this round. Leaving them in place would let
    // the next run write to a dead list and would wrap a wrapper again.
    f.Arc2Arc1->OnExtractBegin = extractBegin;
    f.Arc2Arc1->OnRemoveTempfile = removed;
    EXPECT_EQ(replies.Requests().size(), 0u);
    ASSERT_TRUE(qp::test::Exists(dir.Sub(r.Written)));
    std::vector<std::string> argv = r.Check;
    argv.push_back(dir.Sub(r.Written));
    Peer(argv);
    const QStringList log = LogLines(f);
    // Stops a short log here, before the fixed positions below are read.
    ASSERT_GE(log.size(), 12);
    EXPECT_EQ(log[0], kStars);
    EXPECT_TRUE(log[2].startsWith("Converter Log - ")) << log[2].toStdString();
    EXPECT_EQ(log[5], "Archive File:  " + QString::fromStdString(zip));
    // Extracted and removed files are named inside the user's archive, never by their place
    // in the converter's private folder; the folder's own removal is no line of its own.
    const QString source = QRegularExpression::escape(QString::fromStdString(zip));
    EXPECT_EQ(log.filter(QRegularExpression("^\\([12]\\)Processing:" + source + ": (one\\.txt|two/2\\.txt)$")).size(), 2)
        << log.join("|").toStdString();
    EXPECT_EQ(log.filter(QRegularExpression("^Removed: " + source + ": (one\\.txt|two/2\\.txt)$")).size(), 2)
        << log.join("|").toStdString();
    // The count above looks at lines naming the two entries. This one takes every "Removed: "
    // line, so a third one for anything else would show.
    EXPECT_EQ(log.filter(QRegularExpression("^Removed: ")).size(), 2) << log.join("|").toStdString();
    const QString privateFolder = QString::fromStdString(qp::platform::PrivateTempDir());
    EXPECT_EQ(log.filter(privateFolder).size(), 0) << log.join("|").toStdString();
    EXPECT_EQ(statuses.filter(privateFolder).size(), 0) << statuses.join("|").toStdString();
    EXPECT_TRUE(statuses.contains("Processing:" + QString::fromStdString(zip) + ": one.txt"))
        << statuses.join("|").toStdString();
    EXPECT_EQ(log.filter(QRegularExpression("^\\([12]\\) Compressing: (one\\.txt|two/2\\.txt)$")).size(), 2)
        << log.join("|").toStdString();
    EXPECT_TRUE(log.contains("Extract done"));
    EXPECT_TRUE(log.contains("Compression done"));
    // Matches the enabled state of the test box in the type rules: Jar and Lha can be tested, Tar
    // Gzip cannot.
    EXPECT_EQ(log.contains("Integrity check done"), r.Type != 5);  // tar.gz is not tested
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({"", "Converter finished", kStars}));
    EXPECT_EQ(f.lblStatus->text(), "Waiting for file to convert...");
    EXPECT_FALSE(f.btnCancel->isEnabled());
    EXPECT_FALSE(f.ProgressBar2->isVisibleTo(&f));
    qptest::Screenshot(&f, std::string("convert_dialog_log_") + std::to_string(r.Type));
  }
  // A RAR source is proposed as a.ZIP and written as a zip.
  const std::string rar = dir.Sub("a.rar");
  // The fixture is copied first, because the proposed target lies beside its source and would
  // otherwise land in the source tree.
  WriteFile(rar, ReadFile(std::string(QP_SOURCE_DIR) + "/tests/fixtures/rar/test_read_format_rar.rar"));
  f.Edit1->setText(QString::fromStdString(rar));
  // The target starts out as the source's own name. Moving from type 5 to 7 must replace its
  // extension, giving a.ZIP, so the run does not write over the RAR.
  f.Edit2->setText(QString::fromStdString(rar));
  f.cboType->setCurrentIndex(7);
  EXPECT_EQ(f.Edit2->text(), QString::fromStdString(dir.Sub("a.ZIP")));
  f.btnOK->click();
  Peer({"/usr/bin/unzip", "-tq", dir.Sub("a.ZIP")});
}

TEST(ConvertDialog, OverwriteQuestionPasswordAndCancel) {
  qptest::UseRealDialogs();
  TempDir dir("qp-convert-dlg");
  const std::string locked = MakeSource(dir, "locked.zip", {"-P", "open sesame"});
  const std::string target = dir.Sub("locked.TAR");
  // A file already under the target's name is what brings up the overwrite question. Its text is
  // no valid tar, so the later listing by tar proves that it was replaced.
  WriteFile(target, "old target");
  TfrmArc2Arc f;
  f.Edit1->setText(QString::fromStdString(locked));
  f.show();
  f.cboType->setCurrentIndex(4);
  ASSERT_EQ(f.Edit2->text(), QString::fromStdString(target));
  {
    // No to the question: the run stops, the old target stays.
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    f.btnOK->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, QString::fromStdString(target) + " already exists,overwrite?");
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Information);
    EXPECT_EQ(ReadFile(target), "old target");
    // This is the entire log, not just its end: after a No there is no header and no processing
    // line, though the closing lines still say finished.
    EXPECT_EQ(LogLines(f), QStringList({"", "Converter finished", kStars}));
  }
  {
    // Yes, then the password dialog names the archive and takes the password.
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    QString shownFile;
    // The same answer is queued twice, so a second password prompt in the run would be served as
    // well.
    for (int i = 0; i < 2; ++i)
      replies.Answer(QDialog::Accepted, [&](QWidget* d) {
        auto* prompt = qobject_cast<qp::TfrmUnPass*>(d);
        // Inside this function a failed ASSERT leaves only the function, not the test. It still
        // keeps a null prompt from being used below.
        ASSERT_TRUE(prompt);
        shownFile = prompt->lblFN->Caption();
        prompt->edtPass->setText("open sesame");
        qptest::Screenshot(d, "convert_dialog_password");
      });
    f.btnOK->click();
    EXPECT_EQ(replies.Unexpected(), 0);
    EXPECT_FALSE(shownFile.isEmpty());
    std::string listed;
    ASSERT_EQ(RunProgram({"/usr/bin/tar", "-tf", target}, &listed), 0) << listed;
    EXPECT_NE(listed.find("two/2.txt"), std::string::npos) << listed;
  }
  {
    // Cancel during extraction: the log ends with the aborted line, the target stays.
    const std::string plain = MakeSource(dir, "plain.zip");
    WriteFile(dir.Sub("plain.TAR"), "old target");
    f.Edit1->setText(QString::fromStdString(plain));
    // Set after the source, since filling in the source can itself propose a target.
    f.Edit2->setText(QString::fromStdString(dir.Sub("plain.TAR")));
    auto begin = f.Arc2Arc1->OnExtractBegin;
    QString statusAtCancel;
    // Cancel is clicked from within the extraction event, when the run is certain to be under way.
    // The form's handler runs first, so the "Aborted" read afterwards comes from the click and is
    // not overwritten by the handler's own status.
    f.Arc2Arc1->OnExtractBegin = [&](TObject* s, const std::string& n, int c, bool& x) {
      begin(s, n, c, x);
      f.btnCancel->click();
      statusAtCancel = f.lblStatus->text();
      qptest::Screenshot(&f, "convert_dialog_cancelling");
    };
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    f.btnOK->click();
    // The replacement refers to variables of this block, so the form gets its own handler back
    // before they go.
    f.Arc2Arc1->OnExtractBegin = begin;
    EXPECT_EQ(statusAtCancel, "Aborted");
    // The user had agreed to the overwrite, yet the old file must survive: it may be replaced only
    // once there is a finished archive.
    EXPECT_EQ(ReadFile(dir.Sub("plain.TAR")), "old target");
    const QStringList log = LogLines(f);
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({"", "Converter aborted", kStars}));
    EXPECT_FALSE(log.contains("Compression done"));
    qptest::Screenshot(&f, "convert_dialog_aborted");
  }
}

TEST(ConvertDialog, TheWindowsCommandStartsFromTheOpenArchive) {
  qptest::UseRealDialogs();
  qptest::TProgramFolder folder;
  TempDir dir("qp-convert-win");
  const std::string zip = MakeSource(dir, "opened.zip");
  auto w = qptest::StartWindow({QString::fromStdString(zip)});
  ASSERT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));
  qp::TScriptedReplies replies;
  QString source, target;
  // The function runs while the converter is open, and Rejected closes it afterwards. Closing
  // empties both edits, so source and target have to be copied in here.
  replies.Answer(QDialog::Rejected, [&](QWidget* d) {
    auto* f = qobject_cast<TfrmArc2Arc*>(d);
    ASSERT_TRUE(f);
    source = f->Edit1->text();
    f->cboType->setCurrentIndex(4);
    target = f->Edit2->text();
    f->btnOK->click();
    qptest::Screenshot(f, "convert_dialog_from_window");
  });
  // The dialog opens and closes within this call, so the values copied above are ready on the next
  // line.
  w->Act(QStringLiteral("mnuConverter"))->trigger();
  EXPECT_EQ(source, QString::fromStdString(zip));
  EXPECT_EQ(target, QString::fromStdString(dir.Sub("opened.TAR")));
  Peer({"/usr/bin/tar", "-tf", dir.Sub("opened.TAR")});
}

// An open archive whose name is not UTF-8 ("caf\xe9.zip"): the command converts that very
// file, into "caf\xe9.TAR" beside it, and the edits show the names readably.
TEST(ConvertDialog, TheWindowsCommandConvertsAnArchiveWhoseNameIsNotUtf8) {
  qptest::UseRealDialogs();
  qptest::TProgramFolder folder;
  TempDir dir("qp-convert-win");
  // The lone byte 0xE9 is not valid UTF-8. The escape ends at the dot, which is no hex digit, so
  // the name is "caf", that byte and ".zip".
  const std::string zip = MakeSource(dir, "caf\xe9.zip");
  auto w = qptest::StartWindow();
  // QString::fromStdString would turn the invalid byte into a replacement character and lose the
  // real name. NameText is used wherever this name passes into the interface.
  w->OpenArchiveFile(qp::NameText(zip));
  QCoreApplication::processEvents();
  ASSERT_EQ(w->OpenArchiveName(), qp::NameText(zip));
  qp::TScriptedReplies replies;
  QStringList log;
  replies.Answer(QDialog::Rejected, [&](QWidget* d) {
    auto* f = qobject_cast<TfrmArc2Arc*>(d);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Edit1->text(), qp::ShownName(qp::NameText(zip)));
    f->cboType->setCurrentIndex(4);
    EXPECT_EQ(f->Edit2->text(), qp::ShownName(qp::NameText(dir.Sub("caf\xe9.TAR"))));
    f->btnOK->click();
    // Copied before the dialog closes, because closing clears the log.
    log = LogLines(*f);
    qptest::Screenshot(f, "convert_dialog_byte_name");
  });
  w->Act(QStringLiteral("mnuConverter"))->trigger();
  EXPECT_TRUE(log.contains("Converter finished")) << log.join("|").toStdString();
  // The single request is the converter dialog itself, so no error box or question came up during
  // the run.
  EXPECT_EQ(replies.Requests().size(), 1u) << replies.Requests().back().text.toStdString();
  Peer({"/usr/bin/tar", "-tf", dir.Sub("caf\xe9.TAR")});
}

// Runs that make no archive: the box names the file and what went wrong, the log says the
// converter was aborted (never that compression was done or the converter finished), and no
// target is written.
TEST(ConvertDialog, AFailedRunSaysSoAndNamesTheFile) {
  qptest::UseRealDialogs();
  qp::TQtEngineHost host;
  // The host is a local of this test, so the previous one is kept and put back at the end.
  TEngineHost* oldHost = SetEngineHost(&host);
  TempDir dir("qp-convert-dlg");
  WriteFile(dir.Sub("plain.txt"), std::string(400, 'q'));
  const std::string damaged = dir.Sub("damaged.zip");
  // Stored without compression, the 400 bytes of text stand in the archive as they are, which lets
  // one of them be damaged at a known place.
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-0", "-j", damaged, "--", dir.Sub("plain.txt")}), 0);
  std::string bytes = ReadFile(damaged);
  // The entry's header takes 30 bytes plus 9 for "plain.txt" and a short extra field, so offset
  // 100 falls within the 400 data bytes. There 'q' (0x71) becomes 0x24. The headers stay intact,
  // so the archive opens and only the CRC check fails.
  bytes[100] ^= 0x55;  // inside the stored data
  WriteFile(damaged, bytes);
  const std::string plain = MakeSource(dir, "plain.zip");
  const std::string nowhere = dir.Sub("no/such/folder/plain.ZIP");
  const QString missing = QString::fromStdString(dir.Sub("missing.zip"));
  const struct {
    const char* Case;
    // The targets differ from their sources only in the case of the extension. The check that no
    // target exists therefore needs a file system that tells damaged.ZIP from damaged.zip.
    std::string Source, Target;
    QString Box;        // the one box shown
    QStringList Tail;   // the last lines of the log
    const char* Shot;
  } cases[] = {
      {"damaged entry", damaged, dir.Sub("damaged.ZIP"), QString::fromStdString(damaged) + ": plain.txt\nExtract failed!",
       {"", QString::fromStdString(damaged), "File fails CRC check", "Converter aborted", kStars}, "convert_dialog_damaged"},
      {"folder of the target missing", plain, nowhere, QString::fromStdString(nowhere) + "\nError writing to file",
       {"", QString::fromStdString(nowhere), "Error writing to file", "Converter aborted", kStars},
       "convert_dialog_no_folder"},
      {"source missing", missing.toStdString(), dir.Sub("missing.ZIP"), missing + "\nFile not found",
       {"", missing, "File not found", "Converter aborted", kStars}, "convert_dialog_missing_source"},
  };
  TfrmArc2Arc f;
  f.show();
  // Chosen before the loop because a change of type rewrites the target field. The type then stays
  // the same, so each case's own target is left alone.
  f.cboType->setCurrentIndex(7);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Case);
    f.Edit1->setText(QString::fromStdString(k.Source));
    f.Edit2->setText(QString::fromStdString(k.Target));
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    f.btnOK->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, k.Box);
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(qp::test::Exists(k.Target));
    const QStringList log = LogLines(f);
    // Compares as many closing lines as the case lists, five in each, so the file, the reason and
    // the aborted line must appear in that order.
    EXPECT_EQ(log.mid(log.size() - k.Tail.size()), k.Tail) << log.join("|").toStdString();
    EXPECT_FALSE(log.contains("Compression done"));
    EXPECT_FALSE(log.contains("Converter finished"));
    qptest::Screenshot(&f, k.Shot);
  }
  // The converter must not create the missing folders of a target, not even the topmost one.
  EXPECT_FALSE(qp::test::Exists(dir.Sub("no")));
  SetEngineHost(oldHost);
}

// A split zip in a folder not named in UTF-8 ("caf\xe9") whose first part is missing: the
// question for the part names it by its bytes, and once the part is back an OK reaches it.
TEST(ConvertDialog, AMissingPartOfASplitSourceIsFoundByItsBytes) {
  qptest::UseRealDialogs();
  TempDir dir("qp-convert-dlg");
  const std::string folder = dir.Sub("caf\xe9");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::string data(150000, '\0');
  uint32_t seed = 5;
  // A fixed seed gives the same varied bytes on each run, so a lost or misplaced part would show
  // in the final comparison.
  for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  WriteFile(dir.Sub("big.bin"), data);
  const std::string split = folder + "/vol.zip";
  // Nothing is compressed, so 150000 bytes in parts of 64k (65536) need three: two full ones,
  // vol.z01 and vol.z02, and the rest in vol.zip.
  Peer({"/usr/bin/zip", "-q", "-j", "-0", "-s", "64k", split, "--", dir.Sub("big.bin")});
  const std::string part = folder + "/vol.z01";
  // Moved out of the folder under another name, so the converter cannot come across it beside
  // vol.zip.
  ASSERT_EQ(::rename(part.c_str(), dir.Sub("aside").c_str()), 0);
  TfrmArc2Arc f;
  // The source is handed over as a name rather than typed into the edit, which shows only a
  // readable form of it.
  f.SetSourceArchive(qp::NameText(split));
  f.show();
  f.cboType->setCurrentIndex(4);
  const std::string target = folder + "/vol.TAR";
  // Compares the name kept behind the edit, byte for byte, not the text on display.
  ASSERT_EQ(qp::NameBytes(qp::NameInEdit(f.Edit2)), target);
  qp::TScriptedReplies replies;
  QString asked;
  replies.Answer(QDialog::Accepted, [&](QWidget* d) {
    asked = d->objectName();
    qptest::Screenshot(d, "convert_dialog_missing_part");
    // The part returns while the question is still open. Accepted then lets the run look again and
    // find it.
    ASSERT_EQ(::rename(dir.Sub("aside").c_str(), part.c_str()), 0);
  });
  f.btnOK->click();
  EXPECT_EQ(asked, "InputBox");
  EXPECT_EQ(replies.Unexpected(), 0);
  // One question only: after the OK the part is found and not asked for again.
  EXPECT_EQ(replies.Requests().size(), 1u);
  EXPECT_TRUE(LogLines(f).contains("Converter finished")) << LogLines(f).join("|").toStdString();
  ASSERT_EQ(::mkdir(dir.Sub("out").c_str(), 0700), 0);
  Peer({"/usr/bin/tar", "-xf", target, "-C", dir.Sub("out")});
  // The whole content is compared, which covers the data from all parts, including the one that
  // was missing at first.
  EXPECT_EQ(ReadFile(dir.Sub("out/big.bin")), data);
}
