/*
 * Lays out tool buttons in bars, groups and tabs, and keeps a quick-access bar with copies of some
 * of them. The ribbon's tabs, their shown flags, the stacked pages and the tab bar run in
 * parallel, so one index names the same tab in all four. Quick-access links are indexes into the
 * list of registered items, so a button must be registered before it can be linked, and a change
 * of the links rebuilds the bar. A tab that is shown or resized shrinks its groups step by step
 * until they fit, and scrolls if they still do not.
 */
#include "common/Ribbon.h"

#include <cstdlib>

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace qp {

namespace {
constexpr int kSmallPerColumn = 3;

// Keeps a quick-access copy's enabled and checked states in step with its item.
class TMirror : public QObject {
public:
  // Being a child of the copy, the mirror ends with it; Qt then drops the event filter and, as the
  // copy is the connection's context, the toggled link too.
  TMirror(QToolButton* item, QToolButton* copy) : QObject(copy), item_(item), copy_(copy) {
    item->installEventFilter(this);
    connect(item, &QToolButton::toggled, copy, [this](bool on) { copy_->setChecked(on); });
    Sync();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == item_ && (e->type() == QEvent::EnabledChange || e->type() == QEvent::ToolTipChange))
      Sync();
    return false;
  }
  void Sync() {
    // The item may be gone before its copy; the QPointer is then null.
    if (!item_) return;
    copy_->setEnabled(item_->isEnabled());
    copy_->setCheckable(item_->isCheckable());
    copy_->setChecked(item_->isChecked());
    // The copy shows only a picture, so an item without a tip lends its caption instead.
    copy_->setToolTip(item_->toolTip().isEmpty() ? item_->text() : item_->toolTip());
  }

private:
  QPointer<QToolButton> item_;
  QToolButton* copy_;
};
}  // namespace

// Scrolls the groups of a tab sideways; always tall enough for them and its scroll bar.
class TGroupScroll : public QScrollArea {
public:
  using QScrollArea::QScrollArea;
  // The height includes the scroll bar whether it is shown or not, so its appearance does not
  // cover the groups: groups 90 high and a bar of 14 give 106. The width may shrink to 40, which
  // is what lets a narrow window scroll.
  QSize minimumSizeHint() const override {
    const int h = widget() ? widget()->sizeHint().height() : 0;
    return {40, h + horizontalScrollBar()->sizeHint().height() + 2};
  }
  QSize sizeHint() const override {
    return {widget() ? widget()->sizeHint().width() : 40, minimumSizeHint().height()};
  }
};

// ---- TRibbonBar ----------------------------------------------------------------------------

TRibbonBar::TRibbonBar(const QString& name, QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  setObjectName(name);
  grid_->setContentsMargins(2, 2, 2, 2);
  grid_->setSpacing(1);
  grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TRibbonBar::SetCaption(const QString& caption) {
  caption_ = caption;
  emit CaptionChanged();
}

// column_ and row_ mark the next free cell. Two small buttons go to rows 0 and 1 of column 0; a
// large one then leaves row 2 empty and spans column 1, and the next button starts in column 2.
QToolButton* TRibbonBar::AddButton(const QString& name, const QString& text, const QIcon& icon, bool large) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setText(text);
  b->setIcon(icon);
  b->setAutoRaise(true);
  if (large) {
    if (row_ > 0) {
      ++column_;
      row_ = 0;
    }
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    grid_->addWidget(b, 0, column_, kSmallPerColumn, 1);
    ++column_;
  } else {
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid_->addWidget(b, row_, column_);
    if (++row_ == kSmallPerColumn) {
      row_ = 0;
      ++column_;
    }
  }
  buttons_.append(b);
  return b;
}

void TRibbonBar::SetCompact(int level) {
  compact_ = level;
  for (QToolButton* b : buttons_) {
    // The style tells the kinds apart: AddButton gives only large buttons TextUnderIcon, and small
    // ones switch between the other two styles, so the test holds at any level.
    if (b->toolButtonStyle() != Qt::ToolButtonTextUnderIcon) {
      b->setToolButtonStyle(level >= 1 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
      continue;
    }
    // Large buttons: the blank nearest the middle of the caption becomes a line break.
    QString text = b->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Breaks from an earlier call were turned back into blanks above, so the level can go up and
    // down freely. In "Extract to folder" (17 characters, middle 8) the blanks are at 7 and 10; 7
    // is nearer, so the break follows "Extract". On a tie the earlier blank wins, and if the
    // nearest blank is the leading one nothing is broken.
    if (level >= 2) {
      int best = -1;
      for (int i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
          best = i;
      if (best > 0) text[best] = QLatin1Char('\n');
    }
    if (text != b->text()) b->setText(text);
  }
}

void TRibbonBar::AddSeparator() {
  if (row_ > 0) {
    ++column_;
    row_ = 0;
  }
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  grid_->addWidget(line, 0, column_, kSmallPerColumn, 1);
  ++column_;
}

// ---- TRibbonGroup --------------------------------------------------------------------------

TRibbonGroup::TRibbonGroup(const QString& name, TRibbonBar* bar, QWidget* parent)
    : QFrame(parent), bar_(bar), label_(new QLabel(this)) {
  setObjectName(name);
  setFrameShape(QFrame::StyledPanel);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(3, 3, 3, 1);
  v->setSpacing(1);
  if (bar_) {
    bar_->setParent(this);
    v->addWidget(bar_, 1);
    connect(bar_, &TRibbonBar::CaptionChanged, this, &TRibbonGroup::UpdateLabel);
  } else {
    v->addStretch(1);
  }
  label_->setAlignment(Qt::AlignCenter);
  label_->setObjectName(name + QStringLiteral("Label"));
  v->addWidget(label_);
}

void TRibbonGroup::SetCaption(const QString& caption) {
  caption_ = caption;
  UpdateLabel();
}

QString TRibbonGroup::ShownCaption() const {
  if (!caption_.isEmpty() || !bar_) return caption_;
  return bar_->Caption();
}

void TRibbonGroup::UpdateLabel() { label_->setText(ShownCaption()); }

// ---- TRibbonTab ----------------------------------------------------------------------------

TRibbonTab::TRibbonTab(const QString& name, const QString& caption, bool contextual, TRibbon* ribbon)
    : QWidget(ribbon), ribbon_(ribbon), caption_(caption), contextual_(contextual) {
  setObjectName(name);
  // A narrow window scrolls the groups instead of growing to hold them all.
  auto* scroll = new TGroupScroll(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* inner = new QWidget(scroll);
  row_ = new QHBoxLayout(inner);
  scroll->setWidget(inner);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  scroll_ = scroll;
  row_->setContentsMargins(2, 2, 2, 2);
  row_->setSpacing(3);
  row_->addStretch(1);
}

// Starts from full captions, so a widened tab gets them back, then tightens one bar at a time and
// measures before each step. With three groups the order is 2, 1, 0 at level 1, then 2, 1, 0 at
// level 2. Groups without a bar are passed over, and if the last step is still too wide the scroll
// area takes over.
void TRibbonTab::FitGroups() {
  QWidget* inner = row_->parentWidget();
  const int available = scroll_->viewport()->width();
  if (available <= 0 || !isVisible()) return;  // hidden tabs fit when they are shown
  auto fits = [&] {
    // Nested layouts keep their measures until asked again from the bottom up.
    for (TRibbonGroup* g : groups_) {
      if (g->Bar()) {
        g->Bar()->layout()->invalidate();
        g->Bar()->updateGeometry();
      }
      g->layout()->invalidate();
      g->updateGeometry();
    }
    inner->layout()->invalidate();
    return inner->sizeHint().width() <= available;
  };
  for (TRibbonGroup* g : groups_)
    if (g->Bar()) g->Bar()->SetCompact(0);
  for (int level = 1; level <= 2; ++level)
    for (int i = static_cast<int>(groups_.size()) - 1; i >= 0 && !fits(); --i)
      if (groups_[i]->Bar()) groups_[i]->Bar()->SetCompact(level);
}

void TRibbonTab::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  FitGroups();
}

void TRibbonTab::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FitGroups();
}

void TRibbonTab::SetCaption(const QString& caption) {
  caption_ = caption;
  if (ribbon_) ribbon_->TabCaptionChanged(this);
}

TRibbonGroup* TRibbonTab::AddGroup(const QString& groupName, const QString& caption, const QString& barName,
                                   const QString& barCaption) {
  TRibbonBar* bar = nullptr;
  if (!barName.isEmpty()) {
    bar = new TRibbonBar(barName);
    bar->SetCaption(barCaption);
  }
  auto* g = new TRibbonGroup(groupName, bar, row_->parentWidget());
  // This call also fills the label from the bar when caption is empty: the bar got its caption
  // before the group was listening, and the group's constructor sets no text.
  g->SetCaption(caption);
  // The row ends with a stretch that keeps the groups to the left, and count - 1 is its place:
  // with two groups the row holds three entries, and the new group goes in at 2.
  row_->insertWidget(row_->count() - 1, g);
  groups_.append(g);
  return g;
}

// ---- TRibbon -------------------------------------------------------------------------------

TRibbon::TRibbon(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dxRibbon"));
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(0);

  topRow_ = new QHBoxLayout;
  topRow_->setSpacing(4);
  appButton_ = new QToolButton(this);
  appButton_->setObjectName(QStringLiteral("rbApplicationButton"));
  appButton_->setText(QStringLiteral("File"));
  appButton_->setPopupMode(QToolButton::InstantPopup);
  appMenu_ = new QMenu(appButton_);
  appMenu_->setObjectName(QStringLiteral("rbMenu"));
  appButton_->setMenu(appMenu_);
  quickAccess_ = new QToolBar(this);
  quickAccess_->setObjectName(QStringLiteral("tbQuickAccessToolbar"));
  quickAccess_->setIconSize(QSize(16, 16));
  tabBar_ = new QTabBar(this);
  tabBar_->setObjectName(QStringLiteral("dxRibbonTabs"));
  tabBar_->setDrawBase(false);
  tabBar_->setExpanding(false);
  helpButton_ = new QToolButton(this);
  helpButton_->setObjectName(QStringLiteral("dxRibbonHelpButton"));
  helpButton_->setText(QStringLiteral("?"));
  helpButton_->setAutoRaise(true);
  connect(helpButton_, &QToolButton::clicked, this, &TRibbon::HelpButtonClicked);

  topRow_->addWidget(appButton_);
  topRow_->addWidget(quickAccess_);
  topRow_->addWidget(tabBar_, 1);
  topRow_->addWidget(helpButton_);
  outer_->addLayout(topRow_);

  pages_ = new QStackedWidget(this);
  pages_->setObjectName(QStringLiteral("dxRibbonPages"));
  outer_->addWidget(pages_);
  quickRowBelow_ = new QWidget(this);
  auto* below = new QHBoxLayout(quickRowBelow_);
  below->setContentsMargins(0, 0, 0, 0);
  quickRowBelow_->hide();
  outer_->addWidget(quickRowBelow_);

  // A change of tab picks its page. While AddTab runs, syncing_ mutes this, because adding the
  // first tab already makes it current. A minimized ribbon changes its page but keeps the page
  // area hidden.
  connect(tabBar_, &QTabBar::currentChanged, this, [this](int i) {
    if (syncing_ || i < 0 || i >= tabs_.size()) return;
    pages_->setCurrentIndex(i);
    if (minimized_) pages_->setVisible(false);
  });
  connect(tabBar_, &QTabBar::tabBarDoubleClicked, this, [this](int) { SetMinimized(!minimized_); });

  // The order is fixed: the connections below and contextMenuEvent address the actions by
  // position, and callers get the list in this order.
  const char* names[] = {"rbsShowBelow", "rbsShowAbove", "rbsMinimize", "rbsAdd", "rbsCustomize", "rbsRemove"};
  const char* texts[] = {"Show Quick Access Toolbar Below the Ribbon", "Show Quick Access Toolbar Above the Ribbon",
                         "Minimize the Ribbon", "Add to Quick Access Toolbar", "Customize Quick Access Toolbar",
                         "Remove from Quick Access Toolbar"};
  for (int i = 0; i < 6; ++i) {
    auto* a = new QAction(QString::fromLatin1(texts[i]), this);
    a->setObjectName(QString::fromLatin1(names[i]));
    qatActions_.append(a);
  }
  qatActions_[2]->setCheckable(true);
  connect(qatActions_[0], &QAction::triggered, this, [this] { SetQuickAccessBelow(true); });
  connect(qatActions_[1], &QAction::triggered, this, [this] { SetQuickAccessBelow(false); });
  connect(qatActions_[2], &QAction::triggered, this, [this](bool on) { SetMinimized(on); });
  // menuTarget_ is set only while the context menu is handled, so a trigger from elsewhere does
  // nothing.
  connect(qatActions_[3], &QAction::triggered, this, [this] {
    if (menuTarget_) AddQuickAccessLink(IndexOfItem(menuTarget_));
  });
  connect(qatActions_[5], &QAction::triggered, this, [this] {
    if (menuTarget_) RemoveQuickAccessLink(IndexOfItem(menuTarget_));
  });
}

TRibbonTab* TRibbon::AddTab(const QString& name, const QString& caption, bool contextual) {
  auto* t = new TRibbonTab(name, caption, contextual, this);
  tabs_.append(t);
  tabShown_.append(!contextual);
  syncing_ = true;
  pages_->addWidget(t);
  const int i = tabBar_->addTab(caption);
  tabBar_->setTabVisible(i, !contextual);
  if (contextual) tabBar_->setTabTextColor(i, QColor(0x2a, 0x7a, 0x2a));
  syncing_ = false;
  SyncTabBar();
  return t;
}

TRibbonTab* TRibbon::ActiveTab() const {
  const int i = pages_->currentIndex();
  return i >= 0 && i < tabs_.size() ? tabs_[i] : nullptr;
}

void TRibbon::SetActiveTab(TRibbonTab* tab) {
  const int i = tabs_.indexOf(tab);
  if (i < 0) return;
  if (!tabShown_[i]) SetTabVisible(tab, true);
  tabBar_->setCurrentIndex(i);
  // The page is set directly too, since the tab bar emits nothing when i was already its current
  // tab.
  pages_->setCurrentIndex(i);
}

void TRibbon::SetTabVisible(TRibbonTab* tab, bool visible) {
  const int i = tabs_.indexOf(tab);
  if (i < 0) return;
  tabShown_[i] = visible;
  tabBar_->setTabVisible(i, visible);
  // If the hidden tab's page is still the current one, the first shown tab takes over; with no tab
  // left to show, the page stays.
  if (!visible && pages_->currentIndex() == i) {
    for (int k = 0; k < tabs_.size(); ++k)
      if (tabShown_[k]) {
        tabBar_->setCurrentIndex(k);
        pages_->setCurrentIndex(k);
        break;
      }
  }
}

bool TRibbon::TabVisible(TRibbonTab* tab) const {
  const int i = tabs_.indexOf(tab);
  return i >= 0 && tabShown_[i];
}

void TRibbon::TabCaptionChanged(TRibbonTab* tab) {
  const int i = tabs_.indexOf(tab);
  if (i >= 0) tabBar_->setTabText(i, tab->Caption());
}

void TRibbon::SyncTabBar() {
  const int i = pages_->currentIndex();
  if (i >= 0) tabBar_->setCurrentIndex(i);
}

void TRibbon::RegisterItem(QToolButton* item) {
  // Items are only appended and never twice, so an index, and with it each quick link, keeps its
  // meaning. The list holds plain pointers, so an item must outlive its use here.
  if (item && !items_.contains(item)) items_.append(item);
}

void TRibbon::ClearQuickAccess() {
  quickLinks_.clear();
  RebuildQuickAccess();
}

bool TRibbon::AddQuickAccessLink(int itemIndex) {
  if (itemIndex < 0 || itemIndex >= items_.size()) return false;
  quickLinks_.append(itemIndex);
  RebuildQuickAccess();
  return true;
}

void TRibbon::RemoveQuickAccessLink(int itemIndex) {
  if (quickLinks_.removeOne(itemIndex)) RebuildQuickAccess();
}

void TRibbon::RebuildQuickAccess() {
  quickAccess_->clear();
  for (int index : quickLinks_) {
    QToolButton* item = items_[index];
    auto* copy = new QToolButton(quickAccess_);
    copy->setObjectName(item->objectName() + QStringLiteral("Link"));
    copy->setIcon(item->icon());
    copy->setAutoRaise(true);
    copy->setToolButtonStyle(Qt::ToolButtonIconOnly);
    if (item->menu()) {
      copy->setMenu(item->menu());
      copy->setPopupMode(QToolButton::MenuButtonPopup);
    }
    new TMirror(item, copy);
    // A checkable copy flips itself first; item->click() then flips the item, whose toggled signal
    // sets the copy to the item's state. setChecked emits no clicked signal, so this does not
    // loop.
    connect(copy, &QToolButton::clicked, item, [item] { item->click(); });
    quickAccess_->addWidget(copy);
  }
}

void TRibbon::SetQuickAccessBelow(bool below) {
  if (below == qatBelow_) return;
  qatBelow_ = below;
  if (below) {
    topRow_->removeWidget(quickAccess_);
    quickRowBelow_->layout()->addWidget(quickAccess_);
    quickRowBelow_->show();
  } else {
    quickRowBelow_->layout()->removeWidget(quickAccess_);
    // With the toolbar out, the row holds the application button, the tabs and the help button at
    // 0, 1 and 2, so index 1 puts it back between the first two.
    topRow_->insertWidget(1, quickAccess_);
    quickRowBelow_->hide();
  }
}

void TRibbon::SetMinimized(bool minimized) {
  minimized_ = minimized;
  // setChecked emits toggled but not triggered, so the action's connection does not call back
  // here.
  qatActions_[2]->setChecked(minimized);
  pages_->setVisible(!minimized);
}

void TRibbon::contextMenuEvent(QContextMenuEvent* e) {
  menuTarget_ = nullptr;
  // The pointer may be over a child of a button, so the search climbs the parents until it meets a
  // registered item; a miss leaves add and remove disabled.
  for (QWidget* w = childAt(e->pos()); w; w = w->parentWidget()) {
    if (auto* b = qobject_cast<QToolButton*>(w); b && items_.contains(b)) {
      menuTarget_ = b;
      break;
    }
  }
  const int index = menuTarget_ ? IndexOfItem(menuTarget_) : -1;
  qatActions_[0]->setVisible(!qatBelow_);
  qatActions_[1]->setVisible(qatBelow_);
  qatActions_[3]->setEnabled(index >= 0 && !quickLinks_.contains(index));
  qatActions_[5]->setEnabled(index >= 0 && quickLinks_.contains(index));
  QMenu menu(this);
  menu.addActions(qatActions_);
  // The chosen action runs before exec returns and needs the target, so it is cleared only
  // afterwards.
  menu.exec(e->globalPos());
  menuTarget_ = nullptr;
}

}  // namespace qp
