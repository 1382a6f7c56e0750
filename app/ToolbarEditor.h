// The classic action toolbar's layout: which buttons it shows, in which order, with which
// separators, kept in the settings file ([ToolbarOrder] ButtonNN = tag, 500 for a separator)
// and restored at start; and the editor window that rearranges it.
#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

#include "common/UnicodeForm.h"

class QPushButton;
class QToolBar;

namespace qp {

inline constexpr int kToolbarSeparatorTag = 500;
inline const QString kSeparatorCaption = QStringLiteral("Separator");

// Process-wide state of the layout routines (one edited toolbar per process).
struct TToolbarLayoutState {
  QToolBar* EditedToolbar = nullptr;
  QString ToolbarRegistryKey;
  QString ToolbarIniName;  // empty: nothing is loaded or saved
  QStringList ToolbarDefaultCaptions;  // visible items as designed; "" for a separator
  bool ToolbarShowCaptions = false;
};
TToolbarLayoutState& ToolbarLayout();

void InitToolbarLayout(QToolBar* toolbar, const QString& registryKey, const QString& profileName);
void SaveToolbarLayoutNamed(QToolBar* toolbar, const QString& name);
void SaveToolbarLayout(QToolBar* toolbar);
void LoadToolbarLayoutNamed(QToolBar* toolbar, const QString& name);
void LoadToolbarLayout(QToolBar* toolbar);
void ApplyToolbarLayout(QToolBar* toolbar, const QStringList& entries, bool showCaptions);
int FindToolbarItem(QToolBar* toolbar, const QString& caption);
void CaptureToolbarDefaults(QToolBar* toolbar, QStringList& list);
void FreeToolbarDefaults();
// The captions of the toolbar's visible items in order, "Separator" for a separator.
QStringList VisibleToolbarCaptions(QToolBar* toolbar);

// A list of the editor: entries are dragged between and within the two lists.
class TToolbarList : public QListWidget {
  Q_OBJECT
public:
  explicit TToolbarList(const QString& name, QWidget* parent);

signals:
  void Dropped(QListWidget* source, int beforeRow);

protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
};

class TToolbarEditForm : public TUnicodeform {
  Q_OBJECT
public:
  explicit TToolbarEditForm(QWidget* parent = nullptr);

  TToolbarList *lstAvailable, *lstSelected;
  QPushButton *btnOK, *btnDefault, *btnSelect, *btnDeselect, *btnMoveUp, *btnMoveDn;
  QStringList SelectedCaptions;

  // The captions of the lists, in order.
  QStringList AvailableCaptions() const;
  QStringList ToolbarCaptions() const;
  // Selects the first entry with the caption (no partial match); false when none.
  bool SelectAvailable(const QString& caption);
  bool SelectOnToolbar(const QString& caption);

  void FillLists();
  void btnSelectClick();
  void btnDeselectClick();
  void btnMoveUpClick();
  void btnMoveDnClick();
  void btnDefaultClick();
  void btnOKClick();
  // Drops the source list's selected entry on the target before the row (-1: at the end).
  void DropEntry(QListWidget* source, QListWidget* target, int beforeRow);

protected:
  void showEvent(QShowEvent* e) override;

private:
  void FillAvailable();
  QIcon SeparatorImage() const;
};

}  // namespace qp
