// The Options command: what the options dialog mirrors of the window and what the window
// applies at once after OK.
#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "app/Main.h"
#include "common/DialogSeam.h"

namespace qp {

namespace {

// Widths a hidden column gets when it is shown again (Name is never touched).
constexpr std::array<int, 13> kDefaultColumnWidths = {0, 75, 90, 75, 75, 75, 100, 75, 150, 75, 75, 75, 150};

// The position in this array is the Shrink number of the options; the ShrinkMode property holds
// the text. Both directions use the same order, so a reordering changes what a given number means.
const char* const kShrinkModes[3] = {"Chevron", "Wrap", "None"};

}  // namespace

void TfrmMain::mnuConfigurationClick() {
  // One form reached through two types: TOptionsDialog to exchange values, QDialog to run it.
  // Without either, the command does nothing.
  TOptionsDialog* conf = OptionsDialog();
  auto* dialog = qobject_cast<QDialog*>(StartForm(QStringLiteral("TfrmConf")));
  if (!conf || !dialog) return;
  conf->setWindowState(OptionsWindowState());
  conf->showFirstPage();
  if (ExecModal(dialog) != QDialog::Accepted) return;
  // Each result is optional; an absent one leaves the window, or UnsaveHolder, unchanged.
  if (std::optional<TOptionsWindowState> s = conf->windowState()) ApplyOptions(*s);
  if (std::optional<QStringList> unsafe = conf->unsafeTypes()) UnsaveHolder = *unsafe;
}

// Gathers the live state of the widgets, not stored settings, in the same structure that
// ApplyOptions takes back.
TOptionsWindowState TfrmMain::OptionsWindowState() const {
  TOptionsWindowState s;
  const QHeaderView* h = elvFiles->Header();
  for (size_t i = 0; i < s.Columns.size(); ++i) s.Columns[i] = !h->isSectionHidden(static_cast<int>(i));
  s.ViewStyle = elvFiles->ViewStyle();
  QTreeView* r = elvFiles->Report();
  s.GridLines = r->property("GridLines").toBool();
  s.FullRowSelect = elvFiles->Model()->Colours().FullRowSelect;
  s.HotTrack = r->hasMouseTracking();
  s.ShowHint = Act(QStringLiteral("popHint"))->isChecked();
  s.ShowText = Act(QStringLiteral("popText"))->isChecked();
  s.LockToolbars = Act(QStringLiteral("popFix"))->isChecked();
  const QString shrink = tbAction->property("ShrinkMode").toString();
  // A property text that matches none of the three leaves Shrink at its initial value.
  for (int i = 0; i < 3; ++i)
    if (shrink == QLatin1String(kShrinkModes[i])) s.Shrink = i;
  s.OnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  s.ColorCoded = Act(QStringLiteral("mnuColor"))->isChecked();
  s.ListColors = elvFiles->Model()->Colours().Colors;
  // isHidden() reports the bar's own state, so it does not depend on whether the main window is
  // showing.
  s.PreviewBar = !tbPreview->isHidden();
  s.Skin = CurrentSkin();
  return s;
}

void TfrmMain::ApplyOptions(const TOptionsWindowState& s) {
  TListColours& c = elvFiles->Model()->Colours();
  c.Colors = s.ListColors;
  // setChecked does not emit triggered, so the handler is called by hand.
  Act(QStringLiteral("mnuColor"))->setChecked(s.ColorCoded);
  mnuColorClick();
  QTreeView* r = elvFiles->Report();
  r->setProperty("GridLines", s.GridLines);
  c.FullRowSelect = s.FullRowSelect;
  r->setSelectionBehavior(s.FullRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  r->setMouseTracking(s.HotTrack);
  if (s.Shrink >= 0 && s.Shrink < 3) tbAction->setProperty("ShrinkMode", QString::fromLatin1(kShrinkModes[s.Shrink]));
  elvFiles->SetViewStyle(s.ViewStyle);
  QHeaderView* h = elvFiles->Header();
  // Only columns whose state changes are touched, so a column already shown keeps its present
  // width. Column 2, hidden and now wanted, comes back 90 wide.
  for (int i = 1; i < static_cast<int>(s.Columns.size()); ++i) {
    const bool hidden = h->isSectionHidden(i);
    if (s.Columns[static_cast<size_t>(i)] && hidden) {
      h->setSectionHidden(i, false);
      const int given = kDefaultColumnWidths[static_cast<size_t>(i)];
      h->resizeSection(i, i == colModified ? elvFiles->ModifiedColumnWidth(given) : given);
    } else if (!s.Columns[static_cast<size_t>(i)] && !hidden) {
      h->setSectionHidden(i, true);
    }
  }
  // The toolbar states: a menu command that differs runs once (it toggles).
  const struct {
    const char* action;
    bool wanted;
  } toggles[] = {{"popHint", s.ShowHint}, {"popText", s.ShowText}, {"popFix", s.LockToolbars}};
  for (const auto& t : toggles)
    if (QAction* a = Act(QString::fromLatin1(t.action)); a && a->isChecked() != t.wanted) a->trigger();
  // Changing a window flag makes Qt hide the window, so it is shown again if it was visible. The
  // comparison avoids that flicker when nothing changed.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != s.OnTop) {
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, s.OnTop);
    if (shown) show();
  }
  // Without the ribbon the preview toolbar is shown whatever the option says.
  tbPreview->setVisible(!RibbonVisible() || s.PreviewBar);
  // An empty skin name means no change.
  if (!s.Skin.isEmpty() && s.Skin != CurrentSkin()) SelectSkin(s.Skin);
  elvFiles->ActiveView()->viewport()->update();
}

}  // namespace qp
