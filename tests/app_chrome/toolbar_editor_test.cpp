// The classic toolbar's layout in the settings file and its editor: restoring a saved
// layout, the editor's lists and buttons, Close saving and Reset going back to the design.
#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>

#include "app/Main.h"
#include "app/ToolbarEditor.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "tests/app_main/main_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using qptest::Screenshot;
using qptest::StartWindow;
using qptest::TProgramFolder;

namespace {

const QStringList kDesigned = {"New", "Open", "Favorites", "Add", "Extract", "Mail", "Encrypt", "View", "Wizard", "View Style"};

// Opens the editor through the toolbar's pop-up command; `work` runs on the shown editor.
void EditToolbar(TfrmMain& w, const std::function<void(TToolbarEditForm&)>& work, int result = QDialog::Accepted) {
  TScriptedReplies replies;
  replies.Answer(result, [&](QWidget* d) {
    auto* editor = qobject_cast<TToolbarEditForm*>(d);
    ASSERT_TRUE(editor);
    work(*editor);
  });
  w.Act(QStringLiteral("popSelButtons"))->trigger();
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].name, QStringLiteral("ToolbarEditForm"));
}

}  // namespace

TEST(ToolbarLayout, FirstStartWritesTheDesignedLayoutAndKeepsIt) {
  TProgramFolder folder;
  {
    auto w = StartWindow();
    EXPECT_EQ(VisibleToolbarCaptions(qp::Probe(*w).tbAction()), kDesigned);
    // Positions count the hidden CheckOut button: the keys skip 08.
    EXPECT_EQ(folder.ReadSetting("ToolbarOrder", "Button07"), "7");
    EXPECT_EQ(folder.ReadSetting("ToolbarOrder", "Button08"), "<missing>");
    EXPECT_EQ(folder.ReadSetting("ToolbarOrder", "Button10"), "10");
    w->close();
  }
  auto again = StartWindow();
  EXPECT_EQ(VisibleToolbarCaptions(qp::Probe(*again).tbAction()), kDesigned);
}

TEST(ToolbarLayout, SavedLayoutsAreRestored) {
  const struct {
    const char* Order;
    QStringList Shown;
  } cases[] = {
      {"Button00=3\nButton01=500\nButton02=4\n", {"Add", "Separator", "Extract"}},
      // The Open button with its drop-down of recent archives, by its tag, where it was saved.
      {"Button00=1\nButton01=0\nButton02=19\n", {"Open", "New", "Print"}},
      // Unknown tags and other keys are skipped; the rest keep their order.
      {"Button00=77\nButton01=x\nButton02=13\nButton03=500\nButton04=500\nButton05=12\n",
       {"Delete", "Separator", "Separator", "Exit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Order);
    TProgramFolder folder;
    folder.WriteSettings(std::string("[ToolbarOrder]\n") + c.Order);
    auto w = StartWindow();
    EXPECT_EQ(VisibleToolbarCaptions(qp::Probe(*w).tbAction()), c.Shown);
  }
}

TEST(ToolbarEditor, ChangesAndRestoresTheLayout) {
  TProgramFolder folder;
  auto w = StartWindow();
  w->Act(QStringLiteral("mnuSwitch"))->trigger();  // the classic interface shows the toolbar
  EditToolbar(*w, [&](TToolbarEditForm& e) {
    EXPECT_EQ(e.ToolbarCaptions(), kDesigned);
    // Every button is available, shown or not, and the inexhaustible separator last.
    EXPECT_EQ(e.AvailableCaptions(), QStringList({"CheckOut", "Help", "Exit", "Delete", "Virus Scan", "Test", "Make Exe",
                                                  "UUencode", "Info", "Print", "Separator"}));
    Screenshot(&e, "chrome_toolbar_editor_designed");
    // Three separators from the one entry.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(e.SelectAvailable(QStringLiteral("Separator")));
      e.btnSelectClick();
    }
    EXPECT_EQ(e.ToolbarCaptions().count(QStringLiteral("Separator")), 3);
    EXPECT_TRUE(e.AvailableCaptions().contains(QStringLiteral("Separator")));
    // A separator taken off the toolbar list is gone, not available twice.
    ASSERT_TRUE(e.SelectOnToolbar(QStringLiteral("Separator")));
    e.btnDeselectClick();
    EXPECT_EQ(e.ToolbarCaptions().count(QStringLiteral("Separator")), 2);
    EXPECT_EQ(e.AvailableCaptions().count(QStringLiteral("Separator")), 1);
    // Print onto the toolbar, Mail off it; Print moved first.
    ASSERT_TRUE(e.SelectAvailable(QStringLiteral("Print")));
    e.btnSelectClick();
    ASSERT_TRUE(e.SelectOnToolbar(QStringLiteral("Mail")));
    e.btnDeselectClick();
    EXPECT_TRUE(e.AvailableCaptions().contains(QStringLiteral("Mail")));
    ASSERT_TRUE(e.SelectOnToolbar(QStringLiteral("Print")));
    while (e.lstSelected->currentRow() > 0) e.btnMoveUpClick();
    const QStringList before = e.ToolbarCaptions();
    e.btnMoveUpClick();  // already first
    EXPECT_EQ(e.ToolbarCaptions(), before);
    e.lstSelected->setCurrentRow(e.lstSelected->count() - 1);
    e.btnMoveDnClick();  // already last
    EXPECT_EQ(e.ToolbarCaptions(), before);
    // Dragging within the list: New dropped before Print.
    ASSERT_TRUE(e.SelectOnToolbar(QStringLiteral("New")));
    e.DropEntry(e.lstSelected, e.lstSelected, 0);
    EXPECT_EQ(e.ToolbarCaptions().mid(0, 2), QStringList({"New", "Print"}));
    Screenshot(&e, "chrome_toolbar_editor_changed");
    e.btnOKClick();
  });
  const QStringList changed = VisibleToolbarCaptions(qp::Probe(*w).tbAction());
  EXPECT_EQ(changed.mid(0, 3), QStringList({"New", "Print", "Open"}));
  EXPECT_FALSE(changed.contains(QStringLiteral("Mail")));
  EXPECT_EQ(changed.count(QStringLiteral("Separator")), 2);
  Screenshot(w.get(), "chrome_toolbar_changed");
  EXPECT_EQ(folder.ReadSetting("ToolbarOrder", "Button01"), "19");
  w->close();

  // The next start shows the saved layout; Reset goes back to the design.
  auto again = StartWindow();
  again->Act(QStringLiteral("mnuSwitch"))->trigger();
  EXPECT_EQ(VisibleToolbarCaptions(qp::Probe(*again).tbAction()), changed);
  EditToolbar(*again, [&](TToolbarEditForm& e) {
    EXPECT_EQ(e.ToolbarCaptions(), changed);
    e.btnDefaultClick();
    EXPECT_EQ(e.ToolbarCaptions(), kDesigned);
    e.btnOKClick();
  });
  EXPECT_EQ(VisibleToolbarCaptions(qp::Probe(*again).tbAction()), kDesigned);
  Screenshot(again.get(), "chrome_toolbar_restored");
}

// Closing the editor with its close box changes nothing.
TEST(ToolbarEditor, CancelChangesNothing) {
  TProgramFolder folder;
  auto w = StartWindow();
  EditToolbar(*w, [&](TToolbarEditForm& e) {
    ASSERT_TRUE(e.SelectOnToolbar(QStringLiteral("New")));
    e.btnDeselectClick();
  }, QDialog::Rejected);
  EXPECT_EQ(VisibleToolbarCaptions(qp::Probe(*w).tbAction()), kDesigned);
}
