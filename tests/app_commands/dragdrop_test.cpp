// Drag and drop through the widgets' own event handlers with real QMimeData: what a drop
// opens or queues for the drop-add dialog, and entries dragged out of the list, extracted
// when the drop target asks for them, never outside their folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include "app/Main.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/MainState.h"
#include "common/UiTextNames.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;

namespace {

std::unique_ptr<QMimeData> Files(const std::vector<std::string>& paths) {
  auto m = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  m->setUrls(urls);
  return m;
}

// Delivers a drop to a widget as the platform does: enter, move, drop.
bool Drop(QWidget* target, const QMimeData* data) {
  const QPointF at(10, 10);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  if (!move.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

QStringList Queued(qp::TfrmMain& w) {
  QStringList items;
  auto* box = w.StartForm(QStringLiteral("TfrmDropAdd"))->findChild<QListWidget*>(QStringLiteral("lbxFileBox"));
  for (int i = 0; box && i < box->count(); ++i) items << box->item(i)->text();
  return items;
}

class DragDrop : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
    folder_.WriteSettings("[Ui]\nStyle=0\n");
  }
  TProgramFolder folder_;
  qp::test::TempDir dir_{"qp-dnd"};
};

}  // namespace

TEST_F(DragDrop, WhatADropOpensOrQueues) {
  const std::string a = dir_.Sub("a.zip"), b = dir_.Sub("B.ZIP");
  MakeZip(a, {"a1.txt=1"});
  MakeZip(b, {"b1.txt=1"});
  qp::test::WriteFile(dir_.Sub("note.txt"), "n");
  qp::test::WriteFileMakingFolders(dir_.Sub("full/deep/f.txt"), "f");
  QDir().mkpath(QString::fromStdString(dir_.Sub("empty/only/folders")));
  QDir().mkpath(QString::fromStdString(dir_.Sub("x.d")));
  qp::test::WriteFile(dir_.Sub("x.d/in.txt"), "i");
  auto w = StartWindow();
  QWidget* list = qp::Probe(*w).elvFiles()->Report()->viewport();
  const struct {
    std::vector<std::string> paths;
    bool onList;
    QString opens;   // the archive the drop opens, or empty
    QStringList queued;
  } cases[] = {
      {{a}, false, QString::fromStdString(a), {}},
      {{b}, true, QString::fromStdString(b), {}},
      {{a, b}, false, QString(), {QString::fromStdString(a), QString::fromStdString(b)}},
      {{dir_.Sub("note.txt")}, true, QString(), {QString::fromStdString(dir_.Sub("note.txt"))}},
      {{dir_.Sub("full"), dir_.Sub("empty")}, true, QString(),
       {QString::fromStdString(dir_.Sub("full/*")), QString::fromStdString(dir_.Sub("empty"))}},
      {{dir_.Sub("x.d")}, false, QString(), {QString::fromStdString(dir_.Sub("x.d"))}},
      {{dir_.Sub("x.d")}, true, QString(), {QString::fromStdString(dir_.Sub("x.d/*"))}},
  };
  for (const auto& c : cases) {
    w->actClose2Execute();
    w->ApplicationWaiting();
    qp::Probe(*w).DropTimer()->stop();
    auto data = Files(c.paths);
    ASSERT_TRUE(Drop(c.onList ? list : static_cast<QWidget*>(w.get()), data.get())) << c.paths[0];
    if (!c.opens.isEmpty()) {
      EXPECT_EQ(w->OpenArchiveName(), c.opens);
      EXPECT_FALSE(qp::Probe(*w).DropTimer()->isActive());
      continue;
    }
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
    EXPECT_EQ(Queued(*w), c.queued) << c.paths[0];
    // The dialog comes with the drop timer's tick, modally.
    ASSERT_TRUE(qp::Probe(*w).DropTimer()->isActive());
    qp::TScriptedReplies r;
    r.Answer(QDialog::Rejected);
    w->DropTimerTimer();
    ASSERT_EQ(r.Requests().size(), 1u);
    EXPECT_EQ(r.Requests()[0].name, QStringLiteral("frmDropAdd"));
  }
  // The folder tree takes no drops.
  auto data = Files({dir_.Sub("note.txt")});
  EXPECT_FALSE(Drop(qp::Probe(*w).vstTree()->viewport(), data.get()));
}

TEST_F(DragDrop, DropsOntoArchivesThatTakeNoFiles) {
  if (!Have("/usr/bin/gzip")) GTEST_SKIP() << "gzip is not installed";
  qp::test::WriteFile(dir_.Sub("g"), "gzip me");
  ASSERT_EQ(qptest::Run({"/usr/bin/gzip", "-k", dir_.Sub("g")}), 0);
  qp::test::WriteFile(dir_.Sub("add.txt"), "a");
  auto w = StartWindow();
  OpenInWindow(*w, dir_.Sub("g.gz"));
  ASSERT_FALSE(w->Act(QStringLiteral("actAdd"))->isEnabled());
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::Ok);
  auto data = Files({dir_.Sub("add.txt")});
  Drop(qp::Probe(*w).elvFiles()->Report()->viewport(), data.get());
  ASSERT_EQ(r.Requests().size(), 1u);
  EXPECT_EQ(r.Requests()[0].text, qp::ui::St0030);
  EXPECT_FALSE(qp::Probe(*w).DropTimer()->isActive());
}

// "-a": the add dialog shows before the window does, and the start questions open over the
// window after it; once they are answered the dialog is the window in front, tied to the
// main window, with or without a question before it.
TEST_F(DragDrop, AddStartDialogIsInFrontOnceTheStartQuestionsAreAnswered) {
  const std::string zip = dir_.Sub("to.zip");
  MakeZip(zip, {"old.txt=1"});
  qp::test::WriteFile(dir_.Sub("new.txt"), "n");
  const struct {
    const char* tip;  // [Tip] Tip: 0 asks at every start, 2 never
    size_t questions;
  } cases[] = {{"0", 1}, {"2", 0}};
  for (const auto& c : cases) {
    folder_.WriteSettings(std::string("[Ui]\nStyle=0\n[Tip]\nTip=") + c.tip + "\n");
    qp::TScriptedReplies r;
    r.fallback = QDialog::Rejected;
    auto w = StartWindow({QStringLiteral("-a"), QString::fromStdString(zip), QString::fromStdString(dir_.Sub("new.txt"))});
    QWidget* drop = w->StartForm(QStringLiteral("TfrmDropAdd"));
    ASSERT_TRUE(drop && drop->isVisible());
    EXPECT_EQ(r.Requests().size(), c.questions) << c.tip;
    EXPECT_TRUE(PumpUntil([drop] { return QApplication::activeWindow() == drop; })) << c.tip;
    ASSERT_TRUE(drop->windowHandle() && w->windowHandle());
    EXPECT_EQ(drop->windowHandle()->transientParent(), w->windowHandle()) << c.tip;
    Screenshot(drop, std::string("add_start_in_front_tip") + c.tip);
    drop->close();
  }
}

// "-a" handed over by a second start (Reuse Window on) is that start's add, not a file named
// "-a": the running window lists the archive and offers the paths, with no error box.
TEST_F(DragDrop, AddHandedOverByASecondStartIsOffered) {
  const std::string zip = dir_.Sub("to.zip");
  MakeZip(zip, {"old.txt=1"});
  const std::string other = dir_.Sub("other.zip");
  MakeZip(other, {"x.txt=2"});
  qp::test::WriteFile(dir_.Sub("new.txt"), "n");
  folder_.WriteSettings("[Ui]\nStyle=0\n[Tip]\nTip=2\n");
  qp::TScriptedReplies r;
  r.fallback = QDialog::Rejected;
  auto w = StartWindow();
  OpenInWindow(*w, other);
  const size_t before = r.Requests().size();
  w->OneInstSwitch({QStringLiteral("-a"), QString::fromStdString(zip), QString::fromStdString(dir_.Sub("new.txt"))});
  EXPECT_EQ(r.Requests().size(), before) << r.Requests().back().text.toStdString();
  QWidget* drop = w->StartForm(QStringLiteral("TfrmDropAdd"));
  ASSERT_TRUE(drop && drop->isVisible());
  EXPECT_EQ(qp::DialogAs<qp::TDropAddDialog>(drop)->paths(), QStringList{QString::fromStdString(dir_.Sub("new.txt"))});
  EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));
  EXPECT_TRUE(PumpUntil([drop] { return QApplication::activeWindow() == drop; }));
  Screenshot(drop, "add_handed_over_by_a_second_start");
  drop->close();
}

TEST_F(DragDrop, EntriesDraggedOutAreExtractedAtTheDropAndStayInTheirFolder) {
  const std::string zip = dir_.Sub("out.zip");
  ASSERT_EQ(qptest::Run({"/usr/bin/python3", "-c",
                 "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                 "z.writestr('ok.txt',b'ok')\nz.writestr('../x',b'escape')\nz.writestr('dir/in.txt',b'inside')\n"
                 "z.writestr('/abs.txt',b'absolute')\nz.close()",
                 zip}),
            0);
  auto w = StartWindow();
  OpenInWindow(*w, zip);
  w->actSelallExecute();
  ASSERT_EQ(qp::Probe(*w).elvFiles()->SelectedRows().size(), 4);
  QWidget* viewport = qp::Probe(*w).elvFiles()->Report()->viewport();
  QStringList offered;
  int drags = 0;
  w->Seams().DragExec = [&](QDrag* drag) {
    ++drags;
    EXPECT_TRUE(qp::TempItems.contains(qp::Probe(*w).DragTempFolder()));
    // Nothing is extracted before the target asks.
    EXPECT_FALSE(qp::test::Exists(qp::Probe(*w).DragTempFolder().toStdString() + "/ok.txt"));
    for (const QUrl& u : drag->mimeData()->urls()) offered << u.toLocalFile();
    return Qt::MoveAction;
  };
  auto press = [&](QPoint p, Qt::KeyboardModifiers mods) {
    QMouseEvent e(QEvent::MouseButtonPress, p, viewport->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(viewport, &e);
  };
  auto move = [&](QPoint p, Qt::KeyboardModifiers mods) {
    QMouseEvent e(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(viewport, &e);
  };
  // Short moves and moves with a modifier start nothing.
  qp::Probe(*w).DragStartX() = qp::Probe(*w).DragStartY() = -1;
  w->elvFilesMouseMove(Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  qp::Probe(*w).DragStartX() = 5;
  qp::Probe(*w).DragStartY() = 5;
  EXPECT_FALSE(w->elvFilesMouseMove(Qt::LeftButton, Qt::NoModifier, QPoint(14, 14)));
  EXPECT_FALSE(w->elvFilesMouseMove(Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 40)));
  EXPECT_FALSE(w->elvFilesMouseMove(Qt::LeftButton | Qt::RightButton, Qt::NoModifier, QPoint(40, 40)));
  EXPECT_EQ(drags, 0);
  // The refused names are logged; the offer to show the log is declined.
  qp::TScriptedReplies replies;
  replies.fallback = QMessageBox::No;
  w->actSelallExecute();
  press(QPoint(5, 5), Qt::NoModifier);
  w->actSelallExecute();  // the press may have narrowed the selection
  move(QPoint(5, 30), Qt::NoModifier);
  ASSERT_EQ(drags, 1);
  const QString folder = qp::Probe(*w).DragTempFolder();
  EXPECT_EQ(offered.size(), 2) << offered.join(',').toStdString();
  EXPECT_TRUE(offered.contains(folder + QStringLiteral("/ok.txt")));
  EXPECT_TRUE(offered.contains(folder + QStringLiteral("/dir/in.txt")));
  EXPECT_EQ(qp::test::ReadFile(folder.toStdString() + "/ok.txt"), "ok");
  EXPECT_EQ(qp::test::ReadFile(folder.toStdString() + "/dir/in.txt"), "inside");
  // Nothing of the hostile names beside or above the drag folder.
  const QString parent = QFileInfo(folder).path();
  EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/x")));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(parent).path() + QStringLiteral("/x")));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs.txt")));
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"dir", "ok.txt"}));
}
