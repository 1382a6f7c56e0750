// A ribbon: an application button with its menu, a quick-access bar, tabs of groups of tool
// buttons, contextual tabs that appear on demand and a help button. Groups are filled by a
// bar (a named row of buttons with a caption of its own); the group shows its own caption,
// or the bar's when it has none.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QAction;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QVBoxLayout;

namespace qp {

class TRibbon;

// The buttons of one group, laid out in columns: a large button takes a column of its own,
// small buttons stack three to a column.
class TRibbonBar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  explicit TRibbonBar(const QString& name, QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  QToolButton* AddButton(const QString& name, const QString& text, const QIcon& icon, bool large);
  void AddSeparator();
  QList<QToolButton*> Buttons() const { return buttons_; }
  // Compact level 1: the small buttons show their pictures only (their captions stay as
  // tips); level 2: the large buttons' captions also break into two lines.
  void SetCompact(int level);
  int Compact() const { return compact_; }

signals:
  void CaptionChanged();

private:
  QGridLayout* grid_;
  QList<QToolButton*> buttons_;
  QString caption_;
  int column_ = 0;
  int row_ = 0;
  int compact_ = 0;
};

class TRibbonGroup : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  TRibbonGroup(const QString& name, TRibbonBar* bar, QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TRibbonBar* Bar() const { return bar_; }
  QString ShownCaption() const;  // what the group's label shows

private:
  void UpdateLabel();
  TRibbonBar* bar_;
  QLabel* label_;
  QString caption_;
};

class TRibbonTab : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  TRibbonTab(const QString& name, const QString& caption, bool contextual, TRibbon* ribbon);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  bool Contextual() const { return contextual_; }
  // A group filled by a new bar (bar may be empty for a group without one).
  TRibbonGroup* AddGroup(const QString& groupName, const QString& caption, const QString& barName,
                         const QString& barCaption);
  QList<TRibbonGroup*> Groups() const { return groups_; }
  // Makes groups compact, the last first, until all of them fit the tab's width.
  void FitGroups();

protected:
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  TRibbon* ribbon_;
  QScrollArea* scroll_;
  QHBoxLayout* row_;
  QList<TRibbonGroup*> groups_;
  QString caption_;
  bool contextual_;
};

class TRibbon : public QWidget {
  Q_OBJECT
public:
  explicit TRibbon(QWidget* parent = nullptr);

  QToolButton* ApplicationButton() const { return appButton_; }
  QMenu* ApplicationMenu() const { return appMenu_; }
  QToolBar* QuickAccessToolbar() const { return quickAccess_; }
  QToolButton* HelpButton() const { return helpButton_; }

  TRibbonTab* AddTab(const QString& name, const QString& caption, bool contextual = false);
  QList<TRibbonTab*> Tabs() const { return tabs_; }
  TRibbonTab* ActiveTab() const;
  void SetActiveTab(TRibbonTab* tab);
  // Contextual tabs are hidden until shown.
  void SetTabVisible(TRibbonTab* tab, bool visible);
  bool TabVisible(TRibbonTab* tab) const;
  void TabCaptionChanged(TRibbonTab* tab);

  // Every button of every bar, in the order they were made (the bar manager's items); the
  // quick-access bar refers to them by index.
  QList<QToolButton*> Items() const { return items_; }
  int IndexOfItem(QToolButton* item) const { return items_.indexOf(item); }
  void RegisterItem(QToolButton* item);
  // Quick-access bar: links to items, in order.
  void ClearQuickAccess();
  bool AddQuickAccessLink(int itemIndex);
  void RemoveQuickAccessLink(int itemIndex);
  QList<int> QuickAccessLinks() const { return quickLinks_; }

  // The six commands of the quick-access bar's own menu (below/above, minimise, add,
  // customise, remove), in that order.
  QList<QAction*> QuickAccessMenuActions() const { return qatActions_; }
  bool QuickAccessBelow() const { return qatBelow_; }
  void SetQuickAccessBelow(bool below);
  bool Minimized() const { return minimized_; }
  void SetMinimized(bool minimized);

signals:
  void HelpButtonClicked();

protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

private:
  void RebuildQuickAccess();
  void SyncTabBar();

  QToolButton* appButton_;
  QMenu* appMenu_;
  QToolBar* quickAccess_;
  QWidget* quickRowBelow_;
  QHBoxLayout* topRow_;
  QVBoxLayout* outer_;
  QTabBar* tabBar_;
  QStackedWidget* pages_;
  QToolButton* helpButton_;
  QList<TRibbonTab*> tabs_;
  QList<bool> tabShown_;
  QList<QToolButton*> items_;
  QList<int> quickLinks_;
  QList<QAction*> qatActions_;
  QToolButton* menuTarget_ = nullptr;  // the item under the pointer when the menu opened
  bool qatBelow_ = false;
  bool minimized_ = false;
  bool syncing_ = false;
};

}  // namespace qp
