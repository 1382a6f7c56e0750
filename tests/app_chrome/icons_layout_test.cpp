// The window's pictures and widths: every command's control shows a picture of its own, the
// folder tree shows folders, and the ribbon's groups stay reachable in a narrow window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <map>
#include <set>

#include "app/Main.h"
#include "common/Ribbon.h"
#include "tests/app_main/main_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using qptest::Screenshot;
using qptest::StartWindow;
using qptest::TProgramFolder;

namespace {

// Object is a QAction or a QToolButton. Both carry the dynamic properties "IconName" and
// "Command", so the test reads them through QObject and only IconOf needs to tell the two apart.
// The window owns the object, so an entry must not outlive it.
struct TControl {
  QString Where;  // object name, for messages
  QObject* Object;
};

// A submenu contributes its entries and then the action that opens it, so that action needs a
// picture and a command too. Recent files are left out, being data and not commands; hidden
// actions are kept.
void AddMenu(QMenu* m, std::vector<TControl>& out) {
  for (QAction* a : m->actions()) {
    if (a->isSeparator() || a->property("RecentItem").toBool()) continue;
    if (a->menu()) AddMenu(a->menu(), out);
    if (!a->text().isEmpty()) out.push_back({m->objectName() + QLatin1Char('/') + a->text(), a});
  }
}

// Every control of the window that runs a command: ribbon, application and selection menus,
// classic menus, toolbar, path bar and status bar buttons.
std::vector<TControl> CommandControls(TfrmMain& w) {
  // One command may come in several times, from the ribbon, a menu and the toolbar; the picture
  // test relies on sets to count it once.
  std::vector<TControl> out;
  // The lookahead drops names that end in "Link"; rbtnMail, for one, matches. The search goes
  // through the object tree, so buttons on tabs not shown at the moment are found as well.
  for (QToolButton* b : w.findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^(rbtn|tbb)(?!.*Link$)"))))
    out.push_back({b->objectName(), b});
  for (const char* name : {"btnPath", "btnLevelup", "btnViewStyle", "btnShowTree", "btnShowViewer", "btnSel", "btnDesel",
                           "btnComm"})
    if (auto* b = w.findChild<QToolButton*>(QString::fromLatin1(name))) out.push_back({b->objectName(), b});
  // The entries of the menu bar themselves are not added, only what their menus hold.
  for (QAction* top : qp::Probe(w).tbMenu()->actions())
    if (top->menu()) AddMenu(top->menu(), out);
  AddMenu(qp::Probe(w).dxRibbon()->ApplicationMenu(), out);
  if (auto* sel = w.findChild<QMenu*>(QStringLiteral("rmnuSelect"))) AddMenu(sel, out);
  for (QMenu* pop : {qp::Probe(w).popSel(), qp::Probe(w).popToolbar()}) AddMenu(pop, out);
  return out;
}

// One size and one pixel format for every icon, so that two results can be compared pixel by pixel
// or byte by byte. An empty icon gives a null image.
QImage Render(const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); }

// One pixel with any opacity is enough to make an image not blank. A null image has no pixels and
// so counts as blank.
bool Blank(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 0) return false;
  return true;
}

// Any other kind of object gives an empty icon, which the picture test then reports as a null
// image.
QIcon IconOf(QObject* o) {
  if (auto* a = qobject_cast<QAction*>(o)) return a->icon();
  if (auto* b = qobject_cast<QToolButton*>(o)) return b->icon();
  return {};
}

}  // namespace

TEST(Pictures, EveryCommandShowsAPictureOfItsOwn) {
  TProgramFolder folder;
  auto w = StartWindow();
  const std::vector<TControl> controls = CommandControls(*w);
  // The checks below loop over what was found and would pass on an empty list; this floor makes a
  // broken search fail instead.
  ASSERT_GT(controls.size(), 150u);
  // A picture's name leads to the distinct commands that show it. Two controls of one command
  // leave a set of size 1; a second command under the same picture makes it 2 and fails.
  std::map<QString, std::set<QString>> commandsByPicture;
  std::map<QString, QImage> images;
  for (const TControl& c : controls) {
    SCOPED_TRACE(c.Where.toStdString());
    const QString picture = c.Object->property("IconName").toString();
    const QString command = c.Object->property("Command").toString();
    ASSERT_FALSE(picture.isEmpty()) << "no picture";
    ASSERT_FALSE(command.isEmpty());
    commandsByPicture[picture].insert(command);
    const QImage img = Render(IconOf(c.Object));
    ASSERT_FALSE(img.isNull());
    EXPECT_FALSE(Blank(img)) << picture.toStdString();
    // Only the first image under a name is kept; later controls with that name do not replace it.
    images.emplace(picture, img);
  }
  for (const auto& [picture, commands] : commandsByPicture)
    EXPECT_EQ(commands.size(), 1u) << picture.toStdString() << " is shown for "
                                   << QStringList(commands.begin(), commands.end()).join(QLatin1Char(' ')).toStdString();
  // Two names of one picture (links in the theme) would look the same: the art differs too.
  std::map<QByteArray, QString> seen;
  // The raw pixels are the key. ARGB32 takes four bytes a pixel, so rows have no padding bytes
  // that could make equal pictures differ. When the key is already there, emplace inserts nothing
  // and returns the earlier entry, whose name goes into the message.
  for (const auto& [picture, img] : images) {
    const QByteArray bits(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
    auto [it, fresh] = seen.emplace(bits, picture);
    EXPECT_TRUE(fresh) << picture.toStdString() << " looks like " << it->second.toStdString();
  }
  // The ribbon button of a command and its menu item show one picture.
  EXPECT_EQ(w->RibbonButton(QStringLiteral("rbtnMail"))->property("IconName"), w->Act(QStringLiteral("actMail"))->property("IconName"));
  EXPECT_EQ(w->RibbonButton(QStringLiteral("rbtnMail"))->property("IconName").toString(), QStringLiteral("mail-attachment"));
  EXPECT_EQ(w->RibbonButton(QStringLiteral("rbtnHelp"))->property("IconName").toString(), QStringLiteral("help-contents"));
}

TEST(Pictures, FolderTreeShowsTheArchiveAndItsFolders) {
  TProgramFolder folder;
  const std::string zip = folder.Sub("tree.zip");
  // The inner folder docs/old gives docs something to expand, and docs is taken below as the first
  // row under the archive.
  qptest::MakeZip(zip, {"docs/", "docs/a.txt=10", "docs/old/b.txt=5", "c.txt=3"});
  auto w = StartWindow({QString::fromStdString(zip)});
  QStandardItemModel* m = qp::Probe(*w).TreeModel();
  ASSERT_EQ(m->rowCount(), 1);
  const QModelIndex root = m->index(0, 0);
  ASSERT_GT(m->rowCount(root), 0);
  const QModelIndex docs = m->index(0, 0, root);
  const QImage archive = Render(qvariant_cast<QIcon>(m->data(root, Qt::DecorationRole)));
  // Collapsed explicitly, so that the closed picture does not depend on how the tree starts out.
  // The icon is read from the model again after each change because the same row is expected to
  // change its picture.
  qp::Probe(*w).vstTree()->collapse(docs);
  const QImage closed = Render(qvariant_cast<QIcon>(m->data(docs, Qt::DecorationRole)));
  qp::Probe(*w).vstTree()->expand(docs);
  const QImage open = Render(qvariant_cast<QIcon>(m->data(docs, Qt::DecorationRole)));
  for (const QImage* img : {&archive, &closed, &open}) EXPECT_FALSE(Blank(*img));
  EXPECT_NE(archive, closed);
  EXPECT_NE(closed, open);
  Screenshot(w.get(), "chrome_folder_tree");
}

// Every group of every ribbon tab shows a caption and at least one button: the Options tab
// had a group with neither.
TEST(Widths, RibbonHasNoEmptyGroup) {
  TProgramFolder folder;
  auto w = StartWindow();
  w->resize(1000, 560);
  QCoreApplication::processEvents();
  for (TRibbonTab* tab : qp::Probe(*w).dxRibbon()->Tabs()) {
    // Tabs that are hidden in this state are skipped; they cannot be made active for a user
    // either.
    if (!qp::Probe(*w).dxRibbon()->TabVisible(tab)) continue;
    // The events must run after the switch so that the tab is laid out before its groups are
    // examined.
    qp::Probe(*w).dxRibbon()->SetActiveTab(tab);
    QCoreApplication::processEvents();
    for (TRibbonGroup* g : tab->Groups()) {
      // isVisibleTo asks whether the group would show if the tab did, so the answer does not
      // depend on the state of the windows above the tab.
      if (!g->isVisibleTo(tab)) continue;
      const std::string where = tab->objectName().toStdString() + "/" + g->objectName().toStdString();
      EXPECT_FALSE(g->ShownCaption().isEmpty()) << where;
      int buttons = 0;
      // A group without a bar keeps the count at 0 and fails below like one whose buttons are all
      // hidden.
      if (g->Bar())
        for (QToolButton* b : g->Bar()->Buttons()) buttons += b->isVisibleTo(tab) ? 1 : 0;
      EXPECT_GT(buttons, 0) << where;
    }
    if (tab->objectName() == QLatin1String("rtabOptions")) Screenshot(w.get(), "chrome_ribbon_options_groups");
  }
}

// At 800 pixels every group of every ribbon tab is shown whole, without scrolling.
TEST(Widths, RibbonGroupsFitANarrowWindow) {
  TProgramFolder folder;
  auto w = StartWindow();
  for (int width : {800, 1600}) {
    w->resize(width, 560);
    QCoreApplication::processEvents();
    for (TRibbonTab* tab : qp::Probe(*w).dxRibbon()->Tabs()) {
      if (!qp::Probe(*w).dxRibbon()->TabVisible(tab)) continue;
      qp::Probe(*w).dxRibbon()->SetActiveTab(tab);
      QCoreApplication::processEvents();
      auto* scroll = tab->findChild<QScrollArea*>();
      ASSERT_TRUE(scroll);
      // The viewport is measured, not assumed to be as wide as the window, since frames and
      // margins can take some of the width.
      const int shown = scroll->viewport()->width();
      for (TRibbonGroup* g : tab->Groups()) {
        // The group's corner is mapped into the viewport's coordinates. QRect::right() is left +
        // width - 1, so a group that starts at 700 and is 100 wide ends at 799.
        const QRect r(g->mapTo(scroll->viewport(), QPoint(0, 0)), g->size());
        EXPECT_LE(r.right(), shown) << width << " px: " << tab->objectName().toStdString() << "/"
                                    << g->objectName().toStdString() << " ends at " << r.right();
      }
      if (tab->objectName() == QLatin1String("rtabHome") || tab->objectName() == QLatin1String("rtabOptions"))
        Screenshot(w.get(), "chrome_ribbon_" + tab->objectName().toStdString() + "_" + std::to_string(width));
    }
    // The command toggles between ribbon and classic look. The second trigger at the end of the
    // loop body restores the ribbon, which the next width's tab checks need.
    w->Act(QStringLiteral("mnuSwitch"))->trigger();  // classic menus and toolbar
    QCoreApplication::processEvents();
    ASSERT_TRUE(qp::Probe(*w).tbAction()->isVisible());
    for (QAction* a : qp::Probe(*w).tbAction()->actions()) {
      // An action may have no widget on the toolbar, hence the null test; hidden actions take no
      // room and are not measured.
      QWidget* b = qp::Probe(*w).tbAction()->widgetForAction(a);
      if (b && a->isVisible()) {
        EXPECT_LE(b->geometry().right(), qp::Probe(*w).tbAction()->width()) << width << " px: " << b->objectName().toStdString();
      }
    }
    Screenshot(w.get(), "chrome_classic_" + std::to_string(width));
    w->Act(QStringLiteral("mnuSwitch"))->trigger();
    QCoreApplication::processEvents();
  }
}
