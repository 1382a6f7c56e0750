// The main window as a desktop user meets it: mouse clicks in the folder tree, questions on
// top of the window that waits for them, cancelled runs, sorting and Delete in a folder, the
// add dialog's keys and texts, restored positions, "Show with Viewer", and archives made by
// GNU tar with names in many scripts.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QToolBar>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest/QTest>
#include <unistd.h>

#include <iostream>
#include <set>

#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/View.h"
#include "app/dialogs/AddDialog.h"
#include "app/dialogs/Extract.h"
#include "common/HistoryCombo.h"
#include "common/FormHelpers.h"
#include "app/tools/Ftp.h"
#include "app/tools/Hash.h"
#include "app/tools/PasswordRules.h"
#include "common/DialogSeam.h"
#include "common/MainState.h"
#include "common/UiTextNames.h"
#include "tests/dialogs/dialog_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using namespace qptest;

namespace {

QStringList Names(TfrmMain& w) { return RowTexts(w, {colName}); }

void OpenArchiveFileForTest(TfrmMain& w, const std::string& archive) {
  w.OpenArchiveFile(QString::fromStdString(archive));
  ASSERT_EQ(w.OpenArchiveName(), QString::fromStdString(archive));
}

QStandardItem* TreeNode(TfrmMain& w, const QString& fullPath) {
  std::function<QStandardItem*(QStandardItem*)> walk = [&](QStandardItem* n) -> QStandardItem* {
    if (n->parent() && GetNodePath(n) == fullPath + QLatin1Char('/')) return n;
    for (int r = 0; r < n->rowCount(); ++r)
      if (QStandardItem* hit = walk(n->child(r))) return hit;
    return nullptr;
  };
  return qp::Probe(w).TreeModel()->rowCount() ? walk(qp::Probe(w).TreeModel()->item(0)) : nullptr;
}

void ClickNode(TfrmMain& w, QStandardItem* node) {
  ASSERT_NE(node, nullptr);
  qp::Probe(w).vstTree()->scrollTo(node->index());
  QTest::mouseClick(qp::Probe(w).vstTree()->viewport(), Qt::LeftButton, {}, qp::Probe(w).vstTree()->visualRect(node->index()).center());
}

// What a question must be when it appears: the active window, holding the keyboard focus,
// above a progress window that stays on top.
void ExpectInFront(const TDialogRequest& r, const char* what) {
  ASSERT_NE(r.dialog, nullptr) << what;
  // Activation reaches the window through the window system's events.
  EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == r.dialog; }, 5000)) << what;
  EXPECT_TRUE(r.dialog->isAncestorOf(QApplication::focusWidget())) << what;
  QWidget* progress = MainForm() ? static_cast<TfrmMain*>(MainForm())->ProgressWindow() : nullptr;
  if (progress && progress->isVisible()) {
    EXPECT_TRUE(r.dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << what;
  }
}

}  // namespace

// A click in the tree shows the folder clicked, not the one selected before; the arrow keys
// move on from there.
TEST(DesktopFaults, MouseClickInTheTreeShowsThatFolder) {
  UseRealDialogs();
  TProgramFolder f;
  const std::string zip = f.Sub("tree.zip");
  MakeZip(zip, {"docs/d.txt=1", "src/s.txt=2", "tree/t.txt=3", "top.txt=4"});
  auto w = StartWindow({QString::fromStdString(zip)});
  ASSERT_TRUE(qp::Probe(*w).tbPath()->isVisible());
  ClickNode(*w, TreeNode(*w, QStringLiteral("docs")));
  EXPECT_EQ(Names(*w), QStringList({"d.txt"}));
  EXPECT_EQ(qp::Probe(*w).edtPath()->text(), QStringLiteral("docs/"));
  Screenshot(w.get(), "tree_click_docs");
  ClickNode(*w, TreeNode(*w, QStringLiteral("src")));
  EXPECT_EQ(Names(*w), QStringList({"s.txt"}));
  Screenshot(w.get(), "tree_click_src");
  qp::Probe(*w).vstTree()->setFocus();
  QTest::keyClick(qp::Probe(*w).vstTree(), Qt::Key_Down);
  EXPECT_EQ(Names(*w), QStringList({"t.txt"}));
  QTest::keyClick(qp::Probe(*w).vstTree(), Qt::Key_Up);
  QTest::keyClick(qp::Probe(*w).vstTree(), Qt::Key_Up);
  EXPECT_EQ(Names(*w), QStringList({"d.txt"}));
}

// The password prompt and the cancel question come up over the progress window, active and
// with the keyboard; the cancel question asks; a cancelled run reports no problems.
TEST(DesktopFaults, QuestionsComeUpInFrontAndCancelIsNoProblem) {
  UseRealDialogs();
  TProgramFolder f;
  f.WriteSettings("[Ui]\nStyle=0\nTree=0\n[Misc]\nShowProgress=1\n");
  MakeFiles(f.Sub("src"), {"a.txt=first secret", "b.txt=second secret"});
  const std::string zip = f.Sub("enc.zip");
  ASSERT_EQ(Peer({"/usr/bin/zip", "-q", "-P", "pw", zip, "a.txt", "b.txt"}, nullptr, f.Sub("src")), 0);
  auto w = StartWindow({QString::fromStdString(zip)});
  w->Document().CachedArchivePassword.Wipe();
  TScriptedReplies s;
  s.fallback = QDialog::Rejected;
  bool asked = false;
  // Extract dialog, then the password prompt during the run; the cancel question is asked
  // while the prompt is open and answered No (stop).
  s.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* e = static_cast<TfrmExtract*>(d);
    e->cboPath->setEditText(QString::fromStdString(f.Sub("out")));
    e->ckbShowFolder->setChecked(false);
    e->rbAll->setChecked(true);
  });
  s.Answer(QDialog::Rejected, [&](QWidget* d) {
    ExpectInFront(s.Requests().back(), "password prompt");
    Screenshot(d, "question_password_in_front");
    asked = true;
    w->actCancelExecute();
  });
  s.Answer(QMessageBox::No, [&](QWidget* box) {
    const TDialogRequest& r = s.Requests().back();
    EXPECT_EQ(r.text, ui::St0112);
    EXPECT_TRUE(r.text.endsWith(QLatin1Char('?')));
    ExpectInFront(r, "cancel question");
    Screenshot(box, "question_cancel_in_front");
  });
  w->actExtractExecute();
  EXPECT_TRUE(asked);
  EXPECT_EQ(CountRequests(s, ui::St0086), 0) << "a cancelled run has no problems to report";
  EXPECT_EQ(s.Unexpected(), 0);

  // The overwrite question of a plain archive, answered Cancel: in front, and no problems.
  const std::string plain = f.Sub("plain.zip");
  ASSERT_EQ(Peer({"/usr/bin/zip", "-q", plain, "a.txt", "b.txt"}, nullptr, f.Sub("src")), 0);
  MakeFiles(f.Sub("out2"), {"a.txt=older"});
  OpenArchiveFileForTest(*w, plain);
  TScriptedReplies s2;
  s2.fallback = QDialog::Rejected;
  s2.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* e = static_cast<TfrmExtract*>(d);
    e->cboPath->setEditText(QString::fromStdString(f.Sub("out2")));
    e->ckbShowFolder->setChecked(false);
    e->ckbConfirm->setChecked(true);
    e->rbAll->setChecked(true);
  });
  bool overwriteAsked = false;
  s2.Answer(2, [&](QWidget* d) {
    EXPECT_EQ(s2.Requests().back().name, QStringLiteral("frmOverwrite"));
    ExpectInFront(s2.Requests().back(), "overwrite question");
    Screenshot(d, "question_overwrite_in_front");
    overwriteAsked = true;
  });
  w->actExtractExecute();
  EXPECT_TRUE(overwriteAsked);
  EXPECT_EQ(CountRequests(s2, ui::St0086), 0);
  EXPECT_EQ(qp::test::ReadFile(f.Sub("out2/a.txt")), "older");
  // A dialog made once keeps no hint it got for one showing.
  if (QWidget* overwrite = w->StartForm(QStringLiteral("TfrmOverwrite"))) {
    EXPECT_FALSE(overwrite->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  }
}

// A zip without its directory: the header notice asks a question that Yes and No answer.
TEST(DesktopFaults, HeaderErrorAsksAQuestion) {
  UseRealDialogs();
  TProgramFolder f;
  f.WriteSettings("[Ui]\nStyle=0\nTree=0\n");
  MakeFiles(f.Sub("src"), {"a.txt=" + std::string(3000, 'a'), "b.txt=" + std::string(3000, 'b')});
  const std::string zip = f.Sub("cut.zip");
  ASSERT_EQ(Peer({"/usr/bin/zip", "-q0", zip, "a.txt", "b.txt"}, nullptr, f.Sub("src")), 0);
  const std::string bytes = qp::test::ReadFile(zip);
  qp::test::WriteFile(zip, bytes.substr(0, bytes.size() - 40));
  TScriptedReplies s;
  s.fallback = QMessageBox::Yes;
  s.Answer(QMessageBox::Yes, [&](QWidget* box) {
    ExpectInFront(s.Requests().back(), "header question");
    Screenshot(box, "question_header_error");
  });
  auto w = StartWindow({QString::fromStdString(zip)});
  bool seen = false;
  for (const TDialogRequest& r : s.Requests())
    if (r.text.startsWith(ui::St0057)) {
      seen = true;
      EXPECT_TRUE(r.text.trimmed().endsWith(QLatin1Char('?'))) << r.text.toStdString();
      EXPECT_EQ(r.buttons, QMessageBox::Yes | QMessageBox::No);
    }
  EXPECT_TRUE(seen);
}

// Rows follow the sort glyph after opening, after a folder change, and Delete keeps the
// folder shown.
TEST(DesktopFaults, SortGlyphMatchesRowsAndDeleteKeepsTheFolder) {
  UseRealDialogs();
  TProgramFolder f;
  const std::string zip = f.Sub("order.zip");
  MakeZip(zip, {"c.txt=1", "a.txt=2", "b.txt=3", "docs/z.txt=4", "docs/x.txt=5", "docs/y.txt=6", "docs/sub/q.txt=7"});
  auto w = StartWindow({QString::fromStdString(zip)});
  QHeaderView* h = qp::Probe(*w).elvFiles()->Header();
  ASSERT_TRUE(h->isSortIndicatorShown());
  EXPECT_EQ(h->sortIndicatorSection(), colName);
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Names(*w), QStringList({"docs", "a.txt", "b.txt", "c.txt"}));
  ClickNode(*w, TreeNode(*w, QStringLiteral("docs")));
  EXPECT_EQ(Names(*w), QStringList({"sub", "x.txt", "y.txt", "z.txt"}));
  Screenshot(w.get(), "sorted_after_folder_change");
  // Delete one entry in docs: the list stays in docs.
  qp::Probe(*w).elvFiles()->Report()->setFocus();
  SelectRows(*w, {"y.txt"});
  TScriptedReplies s;
  s.Answer(QMessageBox::Yes);
  w->actDelExecute();
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("docs/"));
  EXPECT_EQ(qp::Probe(*w).edtPath()->text(), QStringLiteral("docs/"));
  EXPECT_EQ(Names(*w), QStringList({"sub", "x.txt", "z.txt"}));
  // Deleting a folder row inside docs removes that folder's entries.
  SelectRows(*w, {"sub"});
  s.Answer(QMessageBox::Yes);
  w->actDelExecute();
  EXPECT_EQ(Names(*w), QStringList({"x.txt", "z.txt"}));
  std::string listing;
  Peer({"/usr/bin/unzip", "-Z1", zip}, &listing);
  EXPECT_EQ(listing.find("docs/sub/q.txt"), std::string::npos) << listing;
  Screenshot(w.get(), "after_delete_in_folder");
}

// The add dialog: Enter in the folder field goes to the folder and adds nothing. A key typed
// in the field reaches the combo box first (the field hands its focus to it), which passes it
// to the field without the field's event filters: that route used to press Add ("No files
// selected") and leave the list where it was.
TEST(DesktopFaults, AddDialogEnterInFolderFieldBrowses) {
  UseRealDialogs();
  TProgramFolder f;
  MakeFiles(f.Sub("pick/inner"), {"x.txt=1"});
  for (const bool toCombo : {false, true}) {
    SCOPED_TRACE(toCombo ? "key at the combo box" : "key at the field");
    TfrmUAdd dialog;
    dialog.show();
    QLineEdit* field = dialog.cboShell->lineEdit();
    ASSERT_EQ(field->focusProxy(), dialog.cboShell);
    field->setFocus();
    field->setText(QString::fromStdString(f.Sub("pick")));
    bool finished = false;
    QObject::connect(&dialog, &QDialog::finished, [&] { finished = true; });
    TScriptedReplies s;
    QTest::keyClick(toCombo ? static_cast<QWidget*>(dialog.cboShell) : field, Qt::Key_Return);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(s.Requests().empty()) << s.Requests().front().text.toStdString();
    EXPECT_EQ(dialog.choices().CurrentFolder, QString::fromStdString(f.Sub("pick")));
    EXPECT_EQ(dialog.elvList->rootIndex().data(QFileSystemModel::FilePathRole).toString(),
              QString::fromStdString(f.Sub("pick")));
    Screenshot(&dialog, toCombo ? "add_dialog_after_enter_at_combo" : "add_dialog_after_enter");
  }
}

TEST(DesktopFaults, FilterTextsAndPasswordRule) {
  struct TCase {
    QString filter;
    QStringList shown;
  };
  const TCase cases[] = {
      {QStringLiteral("Jar files (*.jar)|*.jar (*.jar)"), {QStringLiteral("Jar files (*.jar)")}},
      {QStringLiteral("Zip files (*.zip)|*.zip|Tar files|*.tar"), {QStringLiteral("Zip files (*.zip)"), QStringLiteral("Tar files (*.tar)")}},
      {QStringLiteral("All (a, b)(*.zip; *.cab)|*.zip; *.cab; *.zip"), {QStringLiteral("All (a, b) (*.zip *.cab)")}},
      {QStringLiteral("Any|*.*"), {QStringLiteral("Any (*)")}},
  };
  for (const TCase& c : cases) EXPECT_EQ(NameFilters(c.filter), c.shown) << c.filter.toStdString();
  for (const QString& f : NameFilters(ui::od03)) EXPECT_EQ(f.count(QLatin1Char('(')) , f.count(QLatin1Char(')'))) << f.toStdString();
  tools::TPasswordPolicy none;
  none.MinLength = 0;
  EXPECT_FALSE(tools::PolicyText(none).contains(QStringLiteral("at least")));
  tools::TPasswordPolicy eight;
  eight.MinLength = 8;
  EXPECT_TRUE(tools::PolicyText(eight).startsWith(QString(ui::St0257).replace(QStringLiteral("%d"), QStringLiteral("8"))));
}

// A saved position from another scale factor or screen layout is brought onto a screen.
TEST(DesktopFaults, RestoredPositionStaysOnScreen) {
  const QRect screen(0, 0, 1280, 800);
  struct TCase {
    QRect saved, expected;
  } cases[] = {
      {{100, 100, 830, 500}, {100, 100, 830, 500}},     // fits: unchanged
      {{2400, 1500, 1660, 1000}, {0, 0, 1280, 800}},    // doubled: moved and shrunk
      {{1000, 600, 830, 500}, {450, 300, 830, 500}},    // hanging over the edge
      {{-5000, -5000, 400, 300}, {0, 0, 400, 300}},     // on no screen at all
  };
  for (const TCase& c : cases) EXPECT_EQ(FitOnScreens(c.saved, {screen}), c.expected);
  // Two screens side by side: the one holding most of the window takes it.
  EXPECT_EQ(FitOnScreens({1200, 100, 800, 500}, {screen, QRect(1280, 0, 1920, 1080)}), QRect(1280, 100, 800, 500));

  UseRealDialogs();
  TProgramFolder f;
  f.WriteSettings("[Position]\nMainTop=3000\nMainLeft=4000\nMainWidth=5000\nMainHeight=4000\n");
  auto w = StartWindow();
  const QRect avail = w->screen()->availableGeometry();
  const QRect g = w->geometry();
  EXPECT_TRUE(avail.contains(g.topLeft())) << g.x() << "," << g.y();
  EXPECT_LE(g.width(), std::max(avail.width(), w->minimumSizeHint().width()));
  EXPECT_LE(g.height(), std::max(avail.height(), w->minimumSizeHint().height()));
}

// "Show with Viewer?" Yes shows the file, also where the desktop's text viewer is a program
// that needs a terminal.
TEST(DesktopFaults, ShowWithViewerYesShowsTheFile) {
  UseRealDialogs();
  TProgramFolder f;
  f.WriteSettings("[Ui]\nStyle=0\nTree=0\n[Misc]\nCaution=0\n");
  // A desktop whose text viewer runs in a terminal only.
  qp::test::TempDir home("qp-home");
  MakeFiles(home.Sub("data/applications"), {"termview.desktop=[Desktop Entry]\nType=Application\nName=T\n"
                                            "Exec=/bin/true %f\nTerminal=true\nMimeType=text/plain;\n"});
  MakeFiles(home.Sub("config"), {"mimeapps.list=[Default Applications]\ntext/plain=termview.desktop\n"});
  const std::string oldData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  const std::string oldConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_DATA_HOME", home.Sub("data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.Sub("config").c_str(), 1);
  const std::string zip = f.Sub("v.zip");
  MakeZip(zip, {"note.txt=12"});
  auto w = StartWindow({QString::fromStdString(zip)});
  w->Seams().OpenWithAssociation = [](const QString&) { return false; };
  w->Seams().Pause = [](int) {};
  SelectRows(*w, {"note.txt"});
  TScriptedReplies s;
  QString shown;
  s.Answer(QMessageBox::Yes, [&](QWidget*) { EXPECT_EQ(s.Requests().back().text, ui::St0128); });
  s.Answer(QDialog::Rejected, [&](QWidget* d) {
    auto* view = qobject_cast<TfrmView*>(d);
    ASSERT_NE(view, nullptr);
    shown = view->lblFn->text();
    Screenshot(d, "show_with_viewer_yes");
  });
  w->OpenEntryForEditing(false);
  EXPECT_EQ(shown, QStringLiteral("note.txt"));
  EXPECT_EQ(CountRequests(s, ui::St0129), 0);
  EXPECT_EQ(s.Unexpected(), 0);
  setenv("XDG_DATA_HOME", oldData.c_str(), 1);
  setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
  if (oldData.empty()) unsetenv("XDG_DATA_HOME");
  if (oldConfig.empty()) unsetenv("XDG_CONFIG_HOME");
}

namespace {

struct TVerdictCase {
  const char* name;                       // archive file name
  std::vector<std::string> make;          // in the source folder; "{a}" is the archive
  std::vector<std::string> peerTest;      // "{a}" is the archive
  const char* fixture = nullptr;          // a copied archive in place of `make`
};

std::vector<std::string> WithArchive(std::vector<std::string> argv, const std::string& a) {
  for (std::string& s : argv)
    if (const auto at = s.find("{a}"); at != std::string::npos) s.replace(at, 3, a);
  return argv;
}

std::string Sample(char seed, size_t n) {
  std::string s;
  uint32_t x = static_cast<uint32_t>(seed);
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>('a' + (x >> 16) % 7);
  }
  return s;
}

// Runs Test through the window; returns the log and whether its end was in view.
QStringList TestInWindow(TfrmMain& w, bool* endInView, const std::string& shot) {
  TScriptedReplies s;
  s.fallback = QMessageBox::Yes;
  *endInView = false;
  s.Answer(QDialog::Rejected, [&](QWidget* d) {
    auto* log = d->findChild<QPlainTextEdit*>(QStringLiteral("memOutput"));
    ASSERT_NE(log, nullptr);
    QScrollBar* bar = log->verticalScrollBar();
    *endInView = bar->value() == bar->maximum();
    Screenshot(d, shot);
  });
  w.actTestExecute();
  EXPECT_EQ(CountRequests(s, QStringLiteral("frmOutput")), 1);

  return OutputLines(w);
}

}  // namespace

// Every type of the table that a peer can test: a good and a damaged archive, tested through
// the window; the verdict is in view at the end of the log and agrees with the peer's.
TEST(DesktopFaults, TestVerdictsMatchThePeerTesters) {
  UseRealDialogs();
  const TVerdictCase cases[] = {
      {"t.zip", {"/usr/bin/zip", "-q", "{a}", "a.txt", "b.txt"}, {"/usr/bin/unzip", "-tq", "{a}"}},
      {"t.7z", {"/usr/bin/7zz", "a", "-bd", "-bb0", "{a}", "a.txt", "b.txt"}, {"/usr/bin/7zz", "t", "{a}"}},
      {"t.tar", {"/usr/bin/tar", "cf", "{a}", "a.txt", "b.txt"}, {"/usr/bin/tar", "-tf", "{a}"}},
      {"t.tgz", {"/usr/bin/tar", "czf", "{a}", "a.txt", "b.txt"}, {"/usr/bin/tar", "-tzf", "{a}"}},
      {"t.tar.bz2", {"/usr/bin/tar", "cjf", "{a}", "a.txt", "b.txt"}, {"/usr/bin/tar", "-tjf", "{a}"}},
      {"t.cab", {"/usr/bin/gcab", "-cz", "{a}", "a.txt", "b.txt"}, {"/usr/bin/cabextract", "-t", "{a}"}},
      {"t.lzh", {}, {"/usr/bin/lha", "t", "{a}"}, "lha/jlha_lh5_level0.lzh"},
  };
  for (const TVerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tool = c.make.empty() ? c.peerTest.front() : c.make.front();
    if (::access(tool.c_str(), X_OK) != 0 || ::access(c.peerTest.front().c_str(), X_OK) != 0) {
      std::cout << "skipping " << c.name << ": " << tool << " is not installed\n";
      continue;
    }
    TProgramFolder f;
    f.WriteSettings("[Ui]\nStyle=0\nTree=0\n");
    MakeFiles(f.Sub("src"), {"a.txt=" + Sample('a', 40000), "b.txt=" + Sample('b', 60000)});
    for (const bool damaged : {false, true}) {
      const std::string archive = f.Sub(std::string(damaged ? "bad-" : "good-") + c.name);
      if (c.fixture)
        qp::test::WriteFile(archive, qp::test::ReadFile(QP_FIXTURES "/../" + std::string(c.fixture)));
      else
        ASSERT_EQ(Peer(WithArchive(c.make, archive), nullptr, f.Sub("src")), 0);
      if (damaged) {
        const std::string bytes = qp::test::ReadFile(archive);
        qp::test::WriteFile(archive, bytes.substr(0, bytes.size() * 3 / 5));
      }
      std::string peerOut;
      const bool peerGood = Peer(WithArchive(c.peerTest, archive)) == 0;
      ASSERT_EQ(peerGood, !damaged) << "the peer's view of the sample";
      const bool sevenZip = std::string(c.name).ends_with(".7z");
      std::unique_ptr<TfrmMain> w;
      {
        TScriptedReplies opening;  // a damaged zip's header question: read it anyway
        opening.fallback = QMessageBox::Yes;
        w = StartWindow({QString::fromStdString(archive)});
        // A 7z cut short has no directory 7zz can read: the window's verdict comes at the
        // open, which closes it rather than show it empty.
        if (sevenZip && damaged) {
          std::vector<QString> texts;
          for (const auto& r : opening.Requests()) texts.push_back(r.text);
          EXPECT_EQ(texts, std::vector<QString>{ui::St0006});
          EXPECT_TRUE(w->OpenArchiveName().isEmpty());
          Screenshot(w.get(), std::string("verdict_bad_") + c.name);
          continue;
        }
      }
      ASSERT_FALSE(w->OpenArchiveName().isEmpty());
      bool endInView = false;
      const QStringList lines = TestInWindow(*w, &endInView, std::string("verdict_") + (damaged ? "bad_" : "good_") + c.name);
      const QString log = lines.join(QLatin1Char('\n'));
      EXPECT_TRUE(endInView) << log.toStdString();
      EXPECT_FALSE(log.contains(ui::St0092)) << log.toStdString();
      QString verdict;
      for (int i = lines.size() - 1; i >= 0 && verdict.isEmpty(); --i) verdict = lines[i].trimmed();
      const bool windowGood = sevenZip ? log.contains(QStringLiteral("Everything is Ok")) && !log.contains(QStringLiteral("ERROR"))
                                       : verdict.startsWith(ui::St0080);
      EXPECT_EQ(windowGood, peerGood) << log.toStdString();
      if (!sevenZip && damaged) {
        EXPECT_TRUE(log.contains(ui::St0081)) << log.toStdString();
      }
    }
  }
}

// Tar archives packed by gzip or bzip2, made by GNU tar with names in several scripts: the
// window lists the inner tar with the archive file's time, a double click opens it, and the
// inner listing is what tar -tvf lists (names, sizes, times).
TEST(DesktopFaults, CompressedTarsOpenAndTheInnerTarListsAsTarDoes) {
  UseRealDialogs();
  if (::access("/usr/bin/tar", X_OK) != 0) GTEST_SKIP() << "GNU tar is not installed";
  TProgramFolder f;
  f.WriteSettings("[Ui]\nStyle=0\nTree=0\n[Misc]\nCaution=0\n");
  const std::vector<std::string> names = {"d/café.txt", "d/Кириллица.txt", "d/ελληνικά/α.txt", "d/漢字 かな.txt",
                                          "d/emoji 😀.txt", "d/plain.txt"};
  std::vector<std::string> files;
  for (size_t i = 0; i < names.size(); ++i) files.push_back(names[i] + "=" + std::string(100 + 37 * i, 'x'));
  MakeFiles(f.Sub("src"), files);
  ASSERT_EQ(Peer({"/usr/bin/touch", "-d", "2023-06-07 08:09", f.Sub("src/d/café.txt")}), 0);
  struct TCase {
    const char* name;
    const char* flag;
    const char* inner;
  } cases[] = {{"x.tgz", "-czf", "x.tar"}, {"x.tar.gz", "-czf", "x.tar"}, {"x.tar.bz2", "-cjf", "x.tar"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = f.Sub(c.name);
    ASSERT_EQ(Peer({"/usr/bin/tar", c.flag, archive, "d"}, nullptr, f.Sub("src")), 0);
    // A fixed time of its own, told apart from the entries' and from now.
    ASSERT_EQ(Peer({"/usr/bin/touch", "-d", "2024-01-02 03:04", archive}), 0);
    TScriptedReplies s;
    auto w = StartWindow({QString::fromStdString(archive)});
    ASSERT_EQ(w->OpenArchiveName(), QString::fromStdString(archive));
    ASSERT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 1);
    const TZipData& outer = *qp::Probe(*w).elvFiles()->Model()->Row(0);
    EXPECT_EQ(outer.Name, QString::fromLatin1(c.inner));
    if (std::string(c.name).ends_with(".gz") || std::string(c.name).ends_with(".tgz")) {
      EXPECT_EQ(outer.Modified, DateTimeText(QLocale(), QDateTime(QDate(2024, 1, 2), QTime(3, 4))));
    }
    // Double click on the inner tar's row.
    QTreeView* report = qp::Probe(*w).elvFiles()->Report();
    const QRect cell = report->visualRect(qp::Probe(*w).elvFiles()->Model()->index(0, 0));
    QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(report->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(w->OpenArchiveName().endsWith(QLatin1String("/x.tar"))) << w->OpenArchiveName().toStdString();
    Screenshot(w.get(), std::string("inner_tar_of_") + c.name);
    // tar -tvf of the same inner tar.
    std::string peer;
    ASSERT_EQ(Peer({"/usr/bin/tar", "-tvf", w->OpenArchiveName().toStdString()}, &peer), 0);
    std::set<QString> want, got;
    for (const QString& line : QString::fromStdString(peer).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QStringList p = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      ASSERT_GE(p.size(), 6);
      if (p[0].startsWith(QLatin1Char('d'))) continue;
      const QString name = p.mid(5).join(QLatin1Char(' '));
      const QDateTime when = QDateTime::fromString(p[3] + QLatin1Char(' ') + p[4], QStringLiteral("yyyy-MM-dd HH:mm"));
      want.insert(name + QLatin1Char('|') + QLocale().toString(p[2].toLongLong()) + QLatin1Char('|') +
                  DateTimeText(QLocale(), when));
    }
    for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r) {
      const TZipData& row = *qp::Probe(*w).elvFiles()->Model()->Row(r);
      if (row.IsFolderRow() || row.StoredName.endsWith(QLatin1Char('/'))) continue;
      got.insert(row.StoredName + QLatin1Char('|') + row.Size + QLatin1Char('|') + row.Modified);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(want.size(), names.size());
    // The temporary inner tar is no recent archive.
    for (const QString& recent : qp::Probe(*w).MruHolder()) EXPECT_FALSE(recent.endsWith(QLatin1String("/x.tar"))) << recent.toStdString();
  }
}

// Enter in the path bar goes to the folder as a user types it (with or without the
// slashes, in another case); a folder the archive lacks is named in a message. Then the
// list has the keys.
TEST(DesktopFaults, PathBarEnterGoesToTheFolderTyped) {
  UseRealDialogs();
  TProgramFolder f;
  const std::string zip = f.Sub("keys.zip");
  MakeZip(zip, {"docs/img/a.png=10", "docs/readme.txt=5", "y.txt=3"});
  auto w = StartWindow({QString::fromStdString(zip)});
  w->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == w.get(); }, 5000));
  QLineEdit* path = qp::Probe(*w).edtPath();
  const struct {
    const char* typed;
    const char* shown;  // the path bar afterwards
    QStringList names;
    bool found;
  } cases[] = {
      {"docs", "docs/", {"img", "readme.txt"}, true},
      {"/docs/img/", "docs/img/", {"a.png"}, true},
      {"/", "/", {"docs", "y.txt"}, true},
      {"DOCS", "docs/", {"img", "readme.txt"}, true},
      {"nowhere", "nowhere", {"img", "readme.txt"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    path->setFocus();
    path->setText(QString::fromLatin1(c.typed));
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(path->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(Names(*w), c.names);
    if (c.found) {
      EXPECT_TRUE(s.Requests().empty());
      EXPECT_EQ(QApplication::focusWidget(), qp::Probe(*w).elvFiles()->Report());
    } else {
      ASSERT_EQ(s.Requests().size(), 1u);
      EXPECT_EQ(s.Requests()[0].text, ui::St0237 + QStringLiteral(" nowhere"));
    }
  }
  Screenshot(w.get(), "path_bar_enter");
}

// When a command is done, and any dialog it showed is closed, the keys go to the list again,
// wherever they were before; keys in the folder tree stay in the tree while it navigates.
TEST(DesktopFaults, TheListHasTheKeysAfterACommand) {
  UseRealDialogs();
  TProgramFolder f;
  const std::string zip = f.Sub("focus.zip");
  MakeZip(zip, {"docs/d.txt=1", "src/s.txt=2", "top.txt=4"});
  auto w = StartWindow({QString::fromStdString(zip)});
  w->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == w.get(); }, 5000));
  const struct {
    const char* command;
    QWidget* before;
  } cases[] = {
      {"mnuRefresh", qp::Probe(*w).vstTree()},
      {"actFindFirst", qp::Probe(*w).vstTree()},
      {"actInvSel", qp::Probe(*w).vstTree()},
      {"actSelall", qp::Probe(*w).edtPath()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TScriptedReplies s;
    s.fallback = QDialog::Rejected;
    c.before->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), c.before)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none") << " in "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    w->Act(QString::fromLatin1(c.command))->trigger();
    // A dialog that was shown hands the activation back through the window system.
    w->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == w.get(); }, 5000));
    EXPECT_EQ(QApplication::focusWidget(), qp::Probe(*w).elvFiles()->Report());
    Screenshot(w.get(), std::string("focus_after_") + c.command);
  }
  // Arrow keys in the tree: each step lists another folder, and the tree keeps the keys.
  qp::Probe(*w).vstTree()->setFocus();
  QTest::keyClick(qp::Probe(*w).vstTree(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), qp::Probe(*w).vstTree());
  QTest::keyClick(qp::Probe(*w).vstTree(), Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), qp::Probe(*w).vstTree());
  EXPECT_EQ(Names(*w), QStringList({"s.txt"}));
}

// Enter in the upload window's file fields uploads; it never makes a new profile.
TEST(DesktopFaults, UploadEnterUploads) {
  UseRealDialogs();
  TProgramFolder f;
  tools::TfrmFtp dialog;
  dialog.show();
  QString ran;
  QObject::connect(dialog.btnUpload, &QPushButton::clicked, [&] { ran += QStringLiteral("upload;"); });
  QObject::connect(dialog.btnNew, &QPushButton::clicked, [&] { ran += QStringLiteral("new;"); });
  TScriptedReplies s;
  s.fallback = QDialog::Rejected;
  for (QLineEdit* field : {dialog.edtSource, dialog.edtDest}) {
    field->setFocus();
    field->setText(QStringLiteral("x.zip"));
    QTest::keyClick(field, Qt::Key_Return);
  }
  EXPECT_EQ(ran, QStringLiteral("upload;upload;"));
  EXPECT_TRUE(s.Requests().empty());
  Screenshot(&dialog, "upload_enter");
}

// Enter in the checksum window runs the command of the page the field is on.
TEST(DesktopFaults, HashEnterRunsThePagesCommand) {
  UseRealDialogs();
  TProgramFolder f;
  qp::test::WriteFile(f.Sub("data.bin"), "some bytes");
  tools::TfrmHash dialog;
  dialog.show();
  QString ran;
  QObject::connect(dialog.btnHash, &QPushButton::clicked, [&] { ran += QStringLiteral("hash;"); });
  QObject::connect(dialog.btnVerify, &QPushButton::clicked, [&] { ran += QStringLiteral("verify;"); });
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  dialog.boxInputFile->setFocus();
  dialog.boxInputFile->setText(QString::fromStdString(f.Sub("data.bin")));
  QTest::keyClick(dialog.boxInputFile, Qt::Key_Return);
  EXPECT_EQ(ran, QStringLiteral("hash;"));
  EXPECT_FALSE(dialog.edtOutput->text().isEmpty());
  Screenshot(&dialog, "hash_enter_creates");
  dialog.Page->setCurrentWidget(dialog.tbVerify);
  dialog.edtMD5->setFocus();
  dialog.edtMD5->setText(QString::fromStdString(f.Sub("data.bin.md5")));
  QTest::keyClick(dialog.edtMD5, Qt::Key_Return);
  EXPECT_EQ(ran, QStringLiteral("hash;verify;"));
  EXPECT_TRUE(dialog.isVisible());
  Screenshot(&dialog, "hash_enter_verifies");
}
