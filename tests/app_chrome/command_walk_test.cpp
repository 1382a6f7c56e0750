// Every command of the main window's ribbon, menus, pop-up menus and toolbar does something
// when chosen with an archive open: it shows a dialog or a message (answered through the
// dialog seam), starts a program, writes a file, or changes what the window shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <cstdlib>

#include "app/DesktopLink.h"
#include "app/FileList.h"
#include "app/Main.h"
#include "app/tools/Span.h"
#include "common/DialogSeam.h"
#include "common/MainState.h"
#include "common/Ribbon.h"
#include "common/UiTextNames.h"
#include "tests/app_main/main_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using qptest::Screenshot;
using qptest::StartWindow;
using qptest::TProgramFolder;

namespace {

struct TCommand {
  QString Name;
  std::function<void()> Choose;
  std::function<bool()> Enabled;
};

void AddMenu(QMenu* m, const QString& path, std::vector<TCommand>& out) {
  for (QAction* a : m->actions()) {
    if (a->isSeparator() || !a->isVisible() || a->property("RecentItem").toBool()) continue;
    const QString name = path + QLatin1Char('/') + (a->objectName().isEmpty() ? a->text() : a->objectName());
    if (a->menu()) {
      AddMenu(a->menu(), name, out);
      continue;
    }
    out.push_back({name, [a] { a->trigger(); }, [a] { return a->isEnabled(); }});
  }
}

std::vector<TCommand> AllCommands(TfrmMain& w) {
  std::vector<TCommand> out;
  for (QAction* top : qp::Probe(w).tbMenu()->actions())
    if (top->menu()) AddMenu(top->menu(), top->menu()->objectName(), out);
  AddMenu(qp::Probe(w).dxRibbon()->ApplicationMenu(), QStringLiteral("rbMenu"), out);
  for (QMenu* m : w.findChildren<QMenu*>())
    if (m->objectName() == QLatin1String("rmnuSelect")) AddMenu(m, m->objectName(), out);
  AddMenu(qp::Probe(w).popSel(), QStringLiteral("popSel"), out);
  AddMenu(qp::Probe(w).popToolbar(), QStringLiteral("popToolbar"), out);
  AddMenu(qp::Probe(w).mnuIcons2(), QStringLiteral("mnuIcons2"), out);
  for (QToolButton* b : w.findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^(rbtn|tbb)(?!.*Link$)")))) {
    // A button whose only job is its drop-down menu is walked through its menu.
    if (b->menu() && b->popupMode() == QToolButton::InstantPopup) {
      AddMenu(b->menu(), b->objectName(), out);
      continue;
    }
    out.push_back({b->objectName(), [b] { b->click(); }, [b] { return b->isEnabled(); }});
  }
  return out;
}

// What the window shows, in a text that changes when a command changes any of it.
QString Snapshot(TfrmMain& w) {
  QStringList s;
  for (QWidget* x : std::initializer_list<QWidget*>{qp::Probe(w).dxRibbon(), qp::Probe(w).tbMenu(), qp::Probe(w).tbAction(), qp::Probe(w).tbPath(), qp::Probe(w).stbBar(), qp::Probe(w).pnlFolders(),
                                                     qp::Probe(w).pnlPreview(), qp::Probe(w).pnlComment(), &w})
    s << QString::number(x->isVisible());
  for (QAction* a : w.findChildren<QAction*>())
    if (a->isCheckable()) s << a->objectName() + QString::number(a->isChecked());
  s << QString::number(qp::Probe(w).elvFiles()->ViewStyle()) << QString::number(qp::Probe(w).elvFiles()->SelectedRows().size())
    << QApplication::style()->name() << w.OpenArchiveName() << QString::number(qp::Probe(w).tbAction()->toolButtonStyle())
    << QString::number(qp::Probe(w).tbAction()->isMovable()) << QString::number(qp::Probe(w).elvFiles()->Model()->Count())
    << QString::number(qp::Probe(w).elvFiles()->Model()->Colours().Enabled) << qp::Probe(w).lblStatus1()->text() << qp::Probe(w).lblStatus2()->text()
    << QString::number(qp::Probe(w).elvFiles()->Header()->sortIndicatorSection())
    << QString::number(qp::Probe(w).elvFiles()->Header()->sortIndicatorOrder()) << qp::Probe(w).memComment()->toPlainText()
    << QString::number(qp::Probe(w).dxRibbon()->Tabs().indexOf(qp::Probe(w).dxRibbon()->ActiveTab()));
  return s.join(QLatin1Char('|'));
}

}  // namespace

TEST(CommandWalk, EveryCommandDoesSomething) {
  TProgramFolder folder;
  folder.WriteSettings("[Path]\nScannerPath=/usr/bin/true\n");
  const std::string zip = folder.Sub("walk.zip");
  qptest::MakeZip(zip, {"docs/", "docs/a.txt=100", "b.txt=50", "c.bin=20"});
  // The desktop of this test is a folder of its own.
  const QString desktop = QString::fromStdString(folder.Sub("Desktop"));
  QDir().mkpath(QString::fromStdString(folder.Sub("config")));
  {
    QFile dirs(QString::fromStdString(folder.Sub("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(("XDG_DESKTOP_DIR=\"" + desktop + "\"\n").toUtf8());
  }
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(folder.Sub("config")));
  ASSERT_EQ(DesktopFolder(), desktop);

  int listings = 0;
  int started = 0;
  auto w = StartWindow({QString::fromStdString(zip)});
  const auto wire = [&] {
    // Every toolbar button as if the user had put all of them on the toolbar.
    for (QAction* holder : qp::Probe(*w).tbAction()->actions()) holder->setVisible(true);
    // A reload of the list is something the user sees happen, even when the rows stay the same.
    QObject::connect(qp::Probe(*w).elvFiles()->Model(), &QAbstractItemModel::modelReset, [&] { ++listings; });
    w->Seams().ShellExecuteProgram = [&](const QString&, const QStringList&) { return ++started, true; };
    w->Seams().OpenWithAssociation = [&](const QString&) { return ++started, true; };
    w->Seams().SendMail = [&](const platform::TMailMessage&, std::function<void()>) { return ++started, true; };
  };
  ASSERT_FALSE(w->OpenArchiveName().isEmpty());
  wire();

  QStringList idle, disabled, walked;
  std::vector<TCommand> commands = AllCommands(*w);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (w->Terminated()) {
      // A command ended the program (the wizard's close does): the walk goes on in a new start.
      const QString next = commands[i].Name;
      w.reset();
      w = StartWindow({QString::fromStdString(zip)});
      wire();
      commands = AllCommands(*w);
      ASSERT_LT(i, commands.size());
      ASSERT_EQ(commands[i].Name, next);
    }
    const TCommand& c = commands[i];
    if (c.Name.contains(QLatin1String("Exit"))) continue;  // below, last
    if (w->OpenArchiveName().isEmpty()) w->OpenArchiveFile(QString::fromStdString(zip));
    if (!w->isVisible()) w->show();
    // The same start for each: one row selected and an archive in the recent list.
    qp::Probe(*w).elvFiles()->Selection()->clearSelection();
    qp::Probe(*w).elvFiles()->Selection()->select(qp::Probe(*w).elvFiles()->Model()->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (qp::Probe(*w).MruHolder().isEmpty()) qp::Probe(*w).MruHolder() << QString::fromStdString(zip);
    QCoreApplication::processEvents();
    if (!c.Enabled()) {
      disabled << c.Name;
      continue;
    }
    SCOPED_TRACE(c.Name.toStdString());
    const QString before = Snapshot(*w);
    const int startedBefore = started, listingsBefore = listings;
    const QStringList recentBefore = qp::Probe(*w).MruHolder();
    const int desktopFiles = static_cast<int>(QDir(desktop).entryList(QDir::Files).size());
    TScriptedReplies replies;
    replies.fallback = QDialog::Rejected;
    c.Choose();
    QCoreApplication::processEvents();
    const bool answered = !replies.Requests().empty();
    const bool acted = answered || started != startedBefore || listings != listingsBefore ||
                       qp::Probe(*w).MruHolder() != recentBefore || Snapshot(*w) != before ||
                       QDir(desktop).entryList(QDir::Files).size() != desktopFiles;
    if (!acted) idle << c.Name;
    walked << c.Name;
  }
  EXPECT_TRUE(idle.isEmpty()) << "commands that did nothing: " << idle.join(QLatin1Char(' ')).toStdString();
  EXPECT_GT(walked.size(), 150);
  // Disabled with an archive open, as the enabling rules say: find-next before a find, install
  // without a setup program, and the preview's zoom while the preview shows nothing.
  const QRegularExpression expected(QStringLiteral("actFindNext|rbtnFindNext|actInstall|rbtnInstall|rbtn(Up|Down|Ori|Wrap)$"));
  for (const QString& d : disabled) EXPECT_TRUE(expected.match(d).hasMatch()) << "disabled: " << d.toStdString();

  // Exit closes the window.
  w->Act(QStringLiteral("actExit"))->trigger();
  QCoreApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

// What the commands of this window's own make do, one by one.
TEST(CommandResults, ShortcutSplitWebScannerAndMissingDialogs) {
  TProgramFolder folder;
  folder.WriteSettings("[Path]\nScannerPath=/opt/scanner/scan\n");
  const std::string zip = folder.Sub("my archive.zip");
  qptest::MakeZip(zip, {"a.txt=10"});
  const QString desktop = QString::fromStdString(folder.Sub("Desktop"));
  auto w = StartWindow({QString::fromStdString(zip)});
  std::vector<std::pair<QString, QStringList>> started;
  w->Seams().ShellExecuteProgram = [&](const QString& p, const QStringList& a) { return started.emplace_back(p, a), true; };
  QStringList opened;
  bool openWorks = true;
  w->Seams().OpenWithAssociation = [&](const QString& f) { return opened << f, openWorks; };

  // The desktop link names the archive and points at it.
  const QString link = WriteDesktopLink(desktop, QString::fromStdString(zip));
  ASSERT_EQ(link, desktop + QStringLiteral("/my archive.zip.desktop"));
  QFile f(link);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Type=Link\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Name=my archive.zip\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("URL=file://") + QString::fromStdString(folder.Path()) + "/my%20archive.zip\n"));
  if (QFile::exists(QStringLiteral("/usr/bin/desktop-file-validate"))) {
    std::string out;
    EXPECT_EQ(qptest::Run({"/usr/bin/desktop-file-validate", link.toStdString()}, &out), 0) << out;
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(DesktopLinkText(QStringLiteral(" a\\b\nc"), QStringLiteral("/x")).split('\n')[2], QStringLiteral("Name=\\sa\\\\b\\nc"));

  {
    // Split starts from the open archive.
    TScriptedReplies replies;
    QString input;
    replies.Answer(QDialog::Rejected, [&](QWidget* d) {
      if (auto* split = qobject_cast<tools::TfrmWriteSpan*>(d)) input = split->edtInput->text();
    });
    w->Act(QStringLiteral("mnuSplit"))->trigger();
    EXPECT_EQ(input, w->OpenArchiveName());
  }
  {
    // The web site, and its message when no browser starts.
    TScriptedReplies replies;
    w->Act(QStringLiteral("mnuWeb"))->trigger();
    EXPECT_TRUE(replies.Requests().empty());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("https://")));
    openWorks = false;
    w->Act(QStringLiteral("mnuWeb"))->trigger();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, ui::St0113);
  }
  {
    // The virus scanner of the options gets the archive.
    w->Act(QStringLiteral("actVirus"))->trigger();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, QStringLiteral("/opt/scanner/scan"));
    EXPECT_EQ(started[0].second, QStringList{w->OpenArchiveName()});
  }
  {
    // A dialog no library of this build supplies, and the licence page without help files.
    TScriptedReplies replies;
    EXPECT_EQ(w->ShowNamedForm(QStringLiteral("TfrmNoSuchDialog")), -1);
    w->Act(QStringLiteral("mnuLicense"))->trigger();
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[0].text, ui::St0349);
    EXPECT_EQ(replies.Requests()[1].text, ui::St0107);
  }
}
