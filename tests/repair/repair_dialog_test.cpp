// The repair dialog, offscreen: its controls and texts, runs with their log rows, a failure,
// help, and the run from the main window's command. Pictures go to build/screenshots/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "app/Main.h"
#include "app/tools/Repair.h"
#include "app/tools/ToolHost.h"
#include "common/DialogSeam.h"
#include "common/UiTextNames.h"
#include "tests/app_main/main_test_util.h"

using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;
using qp::tools::TfrmRepair;

namespace {

// The log as "image|caption|status" lines.
QStringList LogRows(const TfrmRepair& f) {
  // Column 0 keeps its image number under Qt::UserRole, apart from the caption. A row without that
  // data would read as 0, the same number the refused entries carry.
  QStringList rows;
  for (int i = 0; i < f.Log->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* r = f.Log->topLevelItem(i);
    rows << QString::number(r->data(0, Qt::UserRole).toInt()) + "|" + r->text(0) + "|" + r->text(1);
  }
  return rows;
}

// Low byte first, as zip records store numbers: U16(0x21) gives the bytes 21 00. The braces build
// the string from exactly two characters, so zero bytes are kept.
std::string U16(unsigned v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
// A stored local header and its data (CRC 0 does not matter to the salvage).
std::string Local(const std::string& Name, const std::string& Data) {
  // The fields follow the order of a zip local header: version, flags, method, time, date, CRC,
  // packed size, size, name length, extra length. The date 0x21 is month 1 (1 << 5) plus day 1,
  // the earliest valid DOS date. Both sizes are equal because the data is stored uncompressed.
  return std::string("PK\x03\x04", 4) + U16(10) + U16(0) + U16(0) + U16(0) + U16(0x21) + U32(0) +
         U32(uint32_t(Data.size())) + U32(uint32_t(Data.size())) + U16(unsigned(Name.size())) + U16(0) + Name + Data;
}

// GoogleTest builds a new fixture for each test, so each one gets its own folder and their files
// cannot collide. The application object must exist before a test creates its first widget, and
// the expected captions are the English ones.
class RepairDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    qptest::EnsureApp();
    qptest::EnsureEnglishTexts();
  }
  TempDir dir{"qp-repair"};
};

// The suffix goes before the extension. .zipx survives, .ZIP comes back in lower case, and a name
// without an extension gains .zip; the dot in the folder "a.b" must not be taken for one.
TEST(RepairNames, OutputNameBesideTheInput) {
  EXPECT_EQ(qp::tools::RepairedArchiveName("/d/a/b.zip"), "/d/a/b_QPFixed.zip");
  EXPECT_EQ(qp::tools::RepairedArchiveName("/d/a/b.zipx"), "/d/a/b_QPFixed.zipx");
  EXPECT_EQ(qp::tools::RepairedArchiveName("/d/a/b.ZIP"), "/d/a/b_QPFixed.zip");
  EXPECT_EQ(qp::tools::RepairedArchiveName("/d/a.b/archive"), "/d/a.b/archive_QPFixed.zip");
}

// The Repair button follows the text of the path field: it is enabled only while that names
// something that exists and is not a folder.
TEST_F(RepairDialog, ControlsTextsAndTheRepairButton) {
  TfrmRepair f;
  f.show();
  EXPECT_EQ(f.windowTitle(), "Zip Repair");
  EXPECT_EQ(f.lblNote->text(), "Note: It's not possible to repair AES encrypted  ZIP files.");
  EXPECT_EQ(f.findChild<QLabel*>("Label1")->text(), "Corrupted &Zip archive:");
  EXPECT_EQ(f.btnBrowse->text(), "...");
  EXPECT_EQ(f.btnRepair->text(), "Repair");
  EXPECT_TRUE(f.btnRepair->isDefault());
  EXPECT_EQ(f.btnClose->text(), "&Close");
  EXPECT_EQ(f.btnHelp->text(), "&Help");
  EXPECT_TRUE(f.Log->isHeaderHidden());
  EXPECT_EQ(f.Log->columnCount(), 2);
  EXPECT_FALSE(f.btnRepair->isEnabled());
  qptest::Screenshot(&f, "repair_empty");

  const std::string zip = dir.Sub("x.zip");
  f.edtArc->setText(QString::fromStdString(zip));
  EXPECT_FALSE(f.btnRepair->isEnabled()) << "no such file yet";
  WriteFile(zip, "PK");
  // QLineEdit signals a change only when the text differs. The path is already in the field from
  // before the file existed, so a space is added and removed again to have it checked anew.
  f.edtArc->setText(QString::fromStdString(zip) + " ");
  f.edtArc->setText(QString::fromStdString(zip));
  EXPECT_TRUE(f.btnRepair->isEnabled());
  f.edtArc->setText(QString::fromStdString(dir.Path()));
  EXPECT_FALSE(f.btnRepair->isEnabled()) << "a folder is no archive";

  {
    // The inner block ends this script before the help check below sets up its own, whose request
    // count must start from nothing.
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&](QWidget* w) {
      auto* d = static_cast<QFileDialog*>(w);
      EXPECT_EQ(d->windowTitle(), "Open");
      EXPECT_EQ(d->nameFilters(), QStringList{"Zip files (*.zip)"});
      d->selectFile(QString::fromStdString(zip));
    });
    // Emptying the field first proves that the path found afterwards came from the file dialog.
    f.edtArc->clear();
    f.btnBrowse->click();
    EXPECT_EQ(f.edtArc->text(), QString::fromStdString(zip));
    EXPECT_TRUE(f.btnRepair->isEnabled());
  }

  // Without a help handler, the button has to fall back to a message, which is caught as the
  // single request.
  qp::tools::ToolHost().ShowHelp = nullptr;
  qp::TScriptedReplies replies;
  f.btnHelp->click();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, qp::ui::St0107);
}

// Three good entries behind a cut-off directory, then four good and two refused headers:
// the log rows and the summary, an old output replaced, the result accepted by unzip.
TEST_F(RepairDialog, RunsListEveryHeaderAndSummarise) {
  if (::access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "zip is needed";
  // Each file is 500 copies of its name's second letter: 'n', 'w' and 'h'.
  for (const char* n : {"one.txt", "two.txt", "three.txt"}) WriteFile(dir.Sub(n), std::string(500, n[1]));
  std::string out;
  qp::test::RunOptions how;
  how.Cwd = dir.Path();
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", "full.zip", "one.txt", "two.txt", "three.txt"}, &out, how), 0);
  const std::string full = ReadFile(dir.Sub("full.zip"));
  // Cutting at the first central directory signature leaves just the local headers with their
  // data.
  WriteFile(dir.Sub("x.zip"), full.substr(0, full.find(std::string("PK\x01\x02", 4))));
  WriteFile(dir.Sub("x_QPFixed.zip"), "an older repair");

  TfrmRepair f;
  f.show();
  f.edtArc->setText(QString::fromStdString(dir.Sub("x.zip")));
  {
    qp::TScriptedReplies replies;
    f.btnRepair->click();
    EXPECT_TRUE(replies.Requests().empty());
  }
  const QStringList want{"2|Corrupted archive: x.zip|", "2|Repaired archve: x_QPFixed.zip|", "3||",
                         "1|one.txt|fixed",          "1|two.txt|fixed",                  "1|three.txt|fixed",
                         "3||",                      "2|3 file(s) fixed|"};
  EXPECT_EQ(LogRows(f), want);
  EXPECT_TRUE(f.btnRepair->isEnabled() && f.btnClose->isEnabled() && f.btnBrowse->isEnabled());
  EXPECT_EQ(qp::test::RunProgram({"/usr/bin/unzip", "-t", "-q", dir.Sub("x_QPFixed.zip")}, &out), 0) << out;
  qptest::Screenshot(&f, "repair_fixed");

  std::string mixed;
  // The name with a control byte is refused. It follows f0 and f1 only, giving the order f0, bad,
  // f1, bad, f2, f3.
  for (int i = 0; i < 4; ++i) mixed += Local("f" + std::to_string(i), "data") + (i < 2 ? Local("a\x02", "x") : "");
  WriteFile(dir.Sub("mixed.zipx"), mixed);
  f.edtArc->setText(QString::fromStdString(dir.Sub("mixed.zipx")));
  f.btnRepair->click();
  const QStringList rows = LogRows(f);
  // Three heading rows, six headers, then a blank row and the summary. Row 3 is therefore f0 and
  // row 4 the first refused header.
  ASSERT_EQ(rows.size(), 3 + 6 + 2);
  EXPECT_EQ(rows[1], "2|Repaired archve: mixed_QPFixed.zipx|");
  EXPECT_EQ(rows[4], "0|??? filename ???|corrupted");
  EXPECT_EQ(rows.last(), "2|4 file(s) fixed --2 file(s) corrpted|");
  EXPECT_TRUE(qp::test::Exists(dir.Sub("mixed_QPFixed.zipx")));
  qptest::Screenshot(&f, "repair_mixed");
}

// A failure comes through an error box; the log ends after its third row and the dialog is
// usable again. The input is a fifo, which must not block the run.
TEST_F(RepairDialog, FailureShowsTheErrorAndRestoresTheDialog) {
  // A fifo exists and is no folder, so the button accepts it. A plain blocking open for reading
  // would wait forever here, since nothing ever writes to it.
  const std::string fifo = dir.Sub("pipe.zip");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TfrmRepair f;
  f.show();
  f.edtArc->setText(QString::fromStdString(fifo));
  ASSERT_TRUE(f.btnRepair->isEnabled());
  qp::TScriptedReplies replies;
  // The answer must be queued before the click, because the error box appears while the click is
  // still being handled.
  replies.Answer(QMessageBox::Ok);
  f.btnRepair->click();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(replies.Requests()[0].text.contains("pipe.zip"));
  EXPECT_EQ(LogRows(f).size(), 3);
  EXPECT_TRUE(f.btnRepair->isEnabled() && f.btnClose->isEnabled() && f.btnBrowse->isEnabled());
  // A wait cursor left behind would show up here as a non-null pointer.
  EXPECT_FALSE(QApplication::overrideCursor());
  EXPECT_FALSE(qp::test::Exists(dir.Sub("pipe_QPFixed.zip")));
  qptest::Screenshot(&f, "repair_failed");
}

// A file with nothing to keep is reported as a failure after the rows of the headers met,
// with no summary and no output.
TEST_F(RepairDialog, NothingKeptIsAFailure) {
  // The 200 filler bytes contain no signature, so the one header met is the refused one, and it
  // adds the only row after the three heading rows.
  WriteFile(dir.Sub("junk.zip"), std::string(200, 'j') + Local("a\x02", "x"));
  TfrmRepair f;
  f.show();
  f.edtArc->setText(QString::fromStdString(dir.Sub("junk.zip")));
  qp::TScriptedReplies replies;
  replies.Answer(QMessageBox::Ok);
  f.btnRepair->click();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(replies.Requests()[0].text,
            QString::fromStdString(dir.Sub("junk.zip")) + ": Header not found. File may be corrupt");
  EXPECT_EQ(LogRows(f), (QStringList{"2|Corrupted archive: junk.zip|", "2|Repaired archve: junk_QPFixed.zip|", "3||",
                                     "0|??? filename ???|corrupted"}));
  EXPECT_TRUE(f.btnRepair->isEnabled() && f.btnClose->isEnabled() && f.btnBrowse->isEnabled());
  EXPECT_FALSE(qp::test::Exists(dir.Sub("junk_QPFixed.zip")));
  qptest::Screenshot(&f, "repair_nothing_kept");
}

// The window's "Zip Repair" command shows the dialog modally; a repair runs inside it.
TEST_F(RepairDialog, RunFromTheWindow) {
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  auto w = qptest::StartWindow();
  const std::string zip = dir.Sub("w.zip");
  WriteFile(zip, Local("only.txt", "bytes"));
  // Filled inside the reply, while the dialog is still open, and checked after the command has
  // returned.
  QStringList rows;
  qp::TScriptedReplies replies;
  replies.Answer(QDialog::Rejected, [&](QWidget* d) {
    auto* f = qobject_cast<TfrmRepair*>(d);
    // A failed ASSERT leaves only this lambda, so the checks after the trigger still run.
    ASSERT_NE(f, nullptr);
    f->edtArc->setText(QString::fromStdString(zip));
    f->btnRepair->click();
    rows = LogRows(*f);
    qptest::Screenshot(f, "repair_from_window");
  });
  w->Act(QStringLiteral("mnuRepair"))->trigger();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].name, "frmRepair");
  // Row 3 is the first after the heading rows. value() yields an empty string when the row is
  // absent, so a short log fails the check instead of reading out of range.
  EXPECT_EQ(rows.value(3), "1|only.txt|fixed");
  EXPECT_TRUE(qp::test::Exists(dir.Sub("w_QPFixed.zip")));
}

}  // namespace
