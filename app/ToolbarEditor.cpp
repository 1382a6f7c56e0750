/*
 * Stores, restores and edits the order of a toolbar's buttons. InitToolbarLayout comes first: it
 * notes the toolbar and its settings names in the shared ToolbarLayout state, captures the default
 * captions and loads the saved order. Saving writes button tags under numbered keys; loading turns
 * the tags back into captions, and ApplyToolbarLayout rearranges the toolbar from such a caption
 * list. The editor form works on two lists of captions and touches the toolbar when its btnOK is
 * pressed, by applying, saving and loading again. Captions identify buttons throughout, so they
 * have to be distinct.
 */
#include "app/ToolbarEditor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <map>

#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/Language.h"
#include "common/SettingsFile.h"

namespace qp {

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// An empty name, as SaveToolbarLayout and LoadToolbarLayout pass it, gives the section
// ToolbarOrder.
QString OrderSection(const QString& name) { return QStringLiteral("Toolbar") + name + QStringLiteral("Order"); }
QString OptionsSection(const QString& name) { return QStringLiteral("Toolbar") + name + QStringLiteral("Options"); }
// Pads to at least two digits: 3 gives Button03 and 12 gives Button12.
QString ButtonKey(int i) { return QString::asprintf("Button%.2d", i); }

// The button an item holds (plain and sub-menu buttons alike); null for a separator.
QToolButton* ItemButton(QAction* item) {
  auto* holder = qobject_cast<QWidgetAction*>(item);
  return holder ? qobject_cast<QToolButton*>(holder->defaultWidget()) : nullptr;
}

// Null for a position past the end is intended: QToolBar::insertAction appends when the action to
// insert before is null.
QAction* ItemAt(QToolBar* toolbar, int position) {
  const QList<QAction*> items = toolbar->actions();
  return position >= 0 && position < items.size() ? items[position] : nullptr;
}

}  // namespace

// One state for the whole program, created on first use. A further InitToolbarLayout call replaces
// the toolbar that the editor works on.
TToolbarLayoutState& ToolbarLayout() {
  static TToolbarLayoutState state;
  return state;
}

// Records the visible items in order, a separator as an empty string. A button without text would
// look the same as a separator in this list, so buttons need a caption.
void CaptureToolbarDefaults(QToolBar* toolbar, QStringList& list) {
  list.clear();
  for (QAction* item : toolbar->actions()) {
    // This is the action's own flag, so the result does not depend on whether the toolbar is on
    // screen.
    if (!item->isVisible()) continue;
    if (item->isSeparator()) list << QString();
    else if (QToolButton* b = ItemButton(item)) list << b->text();
  }
}

// Same list as CaptureToolbarDefaults, but with separators under the caption that the editor and
// ApplyToolbarLayout compare with.
QStringList VisibleToolbarCaptions(QToolBar* toolbar) {
  QStringList out;
  CaptureToolbarDefaults(toolbar, out);
  for (QString& c : out)
    if (c.isEmpty()) c = kSeparatorCaption;
  return out;
}

// The defaults have to be captured before the load, which hides and reorders items. The other way
// round, the editor's Reset would bring back the saved layout and not the designed one.
void InitToolbarLayout(QToolBar* toolbar, const QString& registryKey, const QString& profileName) {
  TToolbarLayoutState& s = ToolbarLayout();
  s.EditedToolbar = toolbar;
  s.ToolbarRegistryKey = registryKey;
  s.ToolbarIniName = profileName;
  CaptureToolbarDefaults(toolbar, s.ToolbarDefaultCaptions);
  LoadToolbarLayout(toolbar);
}

// After this the editor's Reset has nothing to fill its toolbar list with, so it belongs after the
// last use of the editor.
void FreeToolbarDefaults() { ToolbarLayout().ToolbarDefaultCaptions.clear(); }

void SaveToolbarLayout(QToolBar* toolbar) { SaveToolbarLayoutNamed(toolbar, QString()); }
void LoadToolbarLayout(QToolBar* toolbar) { LoadToolbarLayoutNamed(toolbar, QString()); }

void SaveToolbarLayoutNamed(QToolBar* toolbar, const QString& name) {
  // Returns ahead of BeginUpdate, so the BeginUpdate and EndUpdate calls stay paired.
  if (ToolbarLayout().ToolbarIniName.isEmpty() || !SettingsIni || !toolbar) return;
  TUnicodeIniFile& ini = *SettingsIni;
  const std::string section = S(OrderSection(name));
  ini.BeginUpdate();
  // Without the erase, keys of a longer earlier layout would remain and bring removed buttons back
  // on the next load.
  ini.EraseSection(section);
  const QList<QAction*> items = toolbar->actions();
  for (int i = 0; i < items.size(); ++i) {
    // The key number is the position among visible and hidden items together. With a button, a
    // hidden button and a separator, the keys written are Button00 and Button02.
    if (!items[i]->isVisible()) continue;
    if (items[i]->isSeparator()) ini.WriteInteger(section, S(ButtonKey(i)), kToolbarSeparatorTag);
    else if (QToolButton* b = ItemButton(items[i])) ini.WriteInteger(section, S(ButtonKey(i)), b->property("Tag").toInt());
  }
  ini.EndUpdate();
}

void LoadToolbarLayoutNamed(QToolBar* toolbar, const QString& name) {
  if (!toolbar) return;
  TToolbarLayoutState& s = ToolbarLayout();
  bool show = toolbar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
  QStringList entries;
  if (!s.ToolbarIniName.isEmpty() && SettingsIni) {
    TUnicodeIniFile& ini = *SettingsIni;
    const std::string order = S(OrderSection(name));
    const bool first = !ini.SectionExists(order);
    show = ini.ReadBool(S(OptionsSection(name)), "Show Captions", show);
    if (first) {
      // A first start writes the layout as designed.
      s.ToolbarShowCaptions = show;
      SaveToolbarLayout(toolbar);
    }
    // The numbered keys give the order. A layout saved while a button in the middle was hidden
    // has a gap in its numbers (positions count hidden items too): the gap is skipped rather
    // than cutting off the buttons after it.
    std::map<int, QString> numbered;
    for (const std::string& key : ini.ReadSection(order)) {
      const QString k = QString::fromStdString(key);
      bool ok = false;
      // Six is the length of the word Button, so Button02 gives 2. Keys with another start or
      // without a number are passed over.
      const int n = k.startsWith(QLatin1String("Button"), Qt::CaseInsensitive) ? k.mid(6).toInt(&ok) : -1;
      if (ok && n >= 0) numbered[n] = QString::fromStdString(ini.ReadString(order, key, ""));
    }
    // The map sorts by number, not by text, so Button100 follows Button99 whatever the order of
    // the keys in the file.
    for (const auto& [n, value] : numbered) entries << value;
    for (QString& e : entries) {
      // Separators are recognized by this text before the tag search, as no button stands for
      // them.
      if (e == QLatin1String("500")) {
        e = kSeparatorCaption;
        continue;
      }
      bool ok = false;
      const int tag = e.toInt(&ok);
      // A value that is not a number is kept as it is and so taken for a caption.
      if (!ok) continue;
      // The first button with the tag wins, so tags have to be distinct. A tag that no button has
      // stays as digits in the list, and ApplyToolbarLayout then finds no such caption and skips
      // it.
      for (QAction* item : toolbar->actions())
        if (QToolButton* b = ItemButton(item); b && b->property("Tag").toInt() == tag) {
          e = b->text();
          break;
        }
    }
  }
  ApplyToolbarLayout(toolbar, entries, show);
}

// Searches from the end and compares captions exactly; hidden buttons are found too, which
// ApplyToolbarLayout relies on after hiding them. Returns -1 when nothing matches.
int FindToolbarItem(QToolBar* toolbar, const QString& caption) {
  const QList<QAction*> items = toolbar->actions();
  for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
    if (items[i]->isSeparator()) {
      if (caption == kSeparatorCaption) return i;
    } else if (QToolButton* b = ItemButton(items[i]); b && b->text() == caption) {
      return i;
    }
  }
  return -1;
}

// Clears the toolbar and then brings the named items to the front one by one; buttons not named
// stay hidden. With buttons A, B, C and entries C, A: C is found at 2 and moved to 0, giving C, A,
// B; A is then already at 1 and is shown; B remains hidden.
void ApplyToolbarLayout(QToolBar* toolbar, const QStringList& entries, bool showCaptions) {
  toolbar->setUpdatesEnabled(false);
  // actions() returns a copy of the list, so removing items inside the loop is fine. Separators
  // are deleted because new ones are made below, while buttons are just hidden, since a later
  // layout may need them again.
  for (QAction* item : toolbar->actions()) {
    if (item->isSeparator()) {
      toolbar->removeAction(item);
      delete item;
    } else {
      item->setVisible(false);
    }
  }
  if (showCaptions) toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  for (int n = 0; n < entries.size(); ++n) {
    if (entries[n] == kSeparatorCaption) {
      auto* sep = new QAction(toolbar);
      sep->setSeparator(true);
      sep->setObjectName(QStringLiteral("ToolbarSep2K%1").arg(n));
      toolbar->insertAction(ItemAt(toolbar, n), sep);
      continue;
    }
    const int a = FindToolbarItem(toolbar, entries[n]);
    if (a < 0) continue;
    QAction* item = toolbar->actions()[a];
    // The item is taken out before ItemAt is asked, so the position refers to the toolbar without
    // it and the item lands at n.
    if (a != n) {
      toolbar->removeAction(item);
      toolbar->insertAction(ItemAt(toolbar, n), item);
    }
    item->setVisible(true);
    if (QToolButton* b = ItemButton(item); b && showCaptions) b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  }
  toolbar->setUpdatesEnabled(true);
}

// ---- the editor ----------------------------------------------------------------------------

TToolbarList::TToolbarList(const QString& name, QWidget* parent) : QListWidget(parent) {
  setObjectName(name);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
}

void TToolbarList::dragEnterEvent(QDragEnterEvent* e) {
  if (qobject_cast<QListWidget*>(e->source())) e->acceptProposedAction();
  else e->ignore();
}

void TToolbarList::dragMoveEvent(QDragMoveEvent* e) {
  if (qobject_cast<QListWidget*>(e->source())) e->acceptProposedAction();
  else e->ignore();
}

// Reports the drop and leaves the lists unchanged; the base class handler is not called, as it
// would insert the entry a second time. A drop on empty space reports -1, which DropEntry takes as
// the end of the list.
void TToolbarList::dropEvent(QDropEvent* e) {
  auto* source = qobject_cast<QListWidget*>(e->source());
  if (!source) return e->ignore();
  QListWidgetItem* under = itemAt(e->position().toPoint());
  // The editor moves the entry itself; the view must not remove the dragged row too.
  e->setDropAction(Qt::CopyAction);
  e->accept();
  emit Dropped(source, under ? row(under) : -1);
}

TToolbarEditForm::TToolbarEditForm(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("ToolbarEditForm"));
  setWindowTitle(QStringLiteral("Customize Toolbar"));
  SetVistaFont(this);
  lstAvailable = new TToolbarList(QStringLiteral("lstAvailable"), this);
  lstSelected = new TToolbarList(QStringLiteral("lstSelected"), this);
  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  btnOK = button("btnOK", "&Close");
  btnOK->setDefault(true);
  btnDefault = button("btnDefault", "R&eset");
  btnSelect = button("btnSelect", "&Add ->");
  btnDeselect = button("btnDeselect", "<- &Remove");
  btnMoveUp = button("btnMoveUp", "Move &Up");
  btnMoveDn = button("btnMoveDn", "Move &Down");
  auto* available = new QLabel(QStringLiteral("A&vailable toolbar buttons:"), this);
  available->setObjectName(QStringLiteral("lblAvailable"));
  available->setBuddy(lstAvailable);
  auto* selected = new QLabel(QStringLiteral("Current &toolbar buttons:"), this);
  selected->setObjectName(QStringLiteral("lblSelected"));
  selected->setBuddy(lstSelected);

  auto* grid = new QGridLayout(this);
  grid->addWidget(available, 0, 0);
  grid->addWidget(selected, 0, 2);
  grid->addWidget(lstAvailable, 1, 0);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(btnSelect);
  middle->addWidget(btnDeselect);
  middle->addStretch(1);
  grid->addLayout(middle, 1, 1);
  grid->addWidget(lstSelected, 1, 2);
  auto* right = new QVBoxLayout;
  for (QPushButton* b : {btnOK, btnDefault}) right->addWidget(b);
  right->addStretch(1);
  right->addWidget(btnMoveUp);
  right->addWidget(btnMoveDn);
  grid->addLayout(right, 1, 3);
  resize(542, 194);

  connect(btnSelect, &QPushButton::clicked, this, &TToolbarEditForm::btnSelectClick);
  connect(btnDeselect, &QPushButton::clicked, this, &TToolbarEditForm::btnDeselectClick);
  connect(btnMoveUp, &QPushButton::clicked, this, &TToolbarEditForm::btnMoveUpClick);
  connect(btnMoveDn, &QPushButton::clicked, this, &TToolbarEditForm::btnMoveDnClick);
  connect(btnDefault, &QPushButton::clicked, this, &TToolbarEditForm::btnDefaultClick);
  connect(btnOK, &QPushButton::clicked, this, &TToolbarEditForm::btnOKClick);
  connect(lstAvailable, &QListWidget::itemDoubleClicked, this, &TToolbarEditForm::btnSelectClick);
  connect(lstSelected, &QListWidget::itemDoubleClicked, this, &TToolbarEditForm::btnSelectClick);
  // Each list reports the drops it receives, so it is the target and the sender of the drag is the
  // source.
  for (TToolbarList* list : {lstAvailable, lstSelected})
    connect(list, &TToolbarList::Dropped, this,
            [this, list](QListWidget* source, int before) { DropEntry(source, list, before); });
  // Moving applies to the toolbar list only.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == lstSelected) {
      btnMoveUp->setEnabled(true);
      btnMoveDn->setEnabled(true);
    } else if (now == lstAvailable) {
      btnMoveUp->setEnabled(false);
      btnMoveDn->setEnabled(false);
    }
  });

  // "Show Captions" of the toolbar's options section; the settings file stands in for the
  // profile file of that name.
  TToolbarLayoutState& s = ToolbarLayout();
  if (!s.ToolbarIniName.isEmpty() && SettingsIni && s.EditedToolbar)
    s.ToolbarShowCaptions =
        SettingsIni->ReadBool(S(s.EditedToolbar->objectName() + QStringLiteral("Options")), "Show Captions", false);
}

// The lists are filled anew at each show, so they follow the toolbar as it is now and drop changes
// left from a dialog that was not confirmed.
void TToolbarEditForm::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  if (LanguageIni) TranslateForms({this}, LanguageIni.get());
  FillLists();
}

// Draws a vertical line in the toolbar's icon size, or 32 by 32 without a toolbar. For 32 the line
// is at x = 16 and runs from 2 to 30.
QIcon TToolbarEditForm::SeparatorImage() const {
  const QToolBar* t = ToolbarLayout().EditedToolbar;
  const QSize size = t ? t->iconSize() : QSize(32, 32);
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(Qt::black);
  const int x = (size.width() + 1) / 2;
  p.drawLine(x, 2, x, size.height() - 2);
  return QIcon(pm);
}

// Lists the toolbar's buttons, hidden ones included, and then a single separator entry. The
// toolbar's own separators are left out because ItemButton gives null for them.
void TToolbarEditForm::FillAvailable() {
  lstAvailable->clear();
  QToolBar* t = ToolbarLayout().EditedToolbar;
  if (t) {
    lstAvailable->setIconSize(t->iconSize());
    lstSelected->setIconSize(t->iconSize());
    for (QAction* item : t->actions())
      if (QToolButton* b = ItemButton(item)) {
        auto* entry = new QListWidgetItem(b->icon(), b->text(), lstAvailable);
        entry->setData(Qt::UserRole, b->objectName());
      }
  }
  new QListWidgetItem(SeparatorImage(), kSeparatorCaption, lstAvailable);
}

// Starts with everything available and moves the visible captions over in toolbar order, as if the
// user had pressed Add for each. For a toolbar of A, separator, B with C hidden, the available
// list ends with C and the separator.
void TToolbarEditForm::FillLists() {
  FillAvailable();
  lstSelected->clear();
  if (QToolBar* t = ToolbarLayout().EditedToolbar)
    for (const QString& caption : VisibleToolbarCaptions(t))
      if (SelectAvailable(caption)) btnSelectClick();
  // Set directly because the focus may already be in lstAvailable, and then no focus change would
  // disable them.
  btnMoveUp->setEnabled(false);
  btnMoveDn->setEnabled(false);
  lstAvailable->setFocus();
}

namespace {
// Makes the first entry with this caption current, which is what btnSelectClick and DropEntry act
// on. Without a match the current entry stays as it was.
bool SelectCaption(QListWidget* list, const QString& caption) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == caption) {
      list->setCurrentRow(i);
      return true;
    }
  return false;
}
QStringList Captions(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}
}  // namespace

bool TToolbarEditForm::SelectAvailable(const QString& caption) { return SelectCaption(lstAvailable, caption); }
bool TToolbarEditForm::SelectOnToolbar(const QString& caption) { return SelectCaption(lstSelected, caption); }
QStringList TToolbarEditForm::AvailableCaptions() const { return Captions(lstAvailable); }
QStringList TToolbarEditForm::ToolbarCaptions() const { return Captions(lstSelected); }

// Moves the current entry of source to target before the given row, or to the end for a negative
// row. An ordinary entry is copied and the old one deleted. A separator dragged to the toolbar
// list leaves its original behind, so more can be added; one dragged back is just deleted.
void TToolbarEditForm::DropEntry(QListWidget* source, QListWidget* target, int beforeRow) {
  QListWidgetItem* dragged = source ? source->currentItem() : nullptr;
  if (!dragged || !target) return;
  const bool separator = dragged->text() == kSeparatorCaption;
  const int sourceRow = source->row(dragged);
  // The available list never takes a separator back, and never gives its own away.
  const bool copy = !(separator && source == lstSelected && target == lstAvailable);
  const bool keepSource = separator && source == lstAvailable && target == lstSelected;
  // An entry dropped on itself stays where it is.
  if (source == target && beforeRow == sourceRow) return;
  if (copy) {
    auto* entry = new QListWidgetItem(dragged->icon(), dragged->text());
    entry->setData(Qt::UserRole, dragged->data(Qt::UserRole));
    const int at = beforeRow < 0 ? target->count() : beforeRow;
    target->insertItem(at, entry);
    // The row is asked for again because an insertion in the same list may have shifted it.
    // Dragging C onto A in A, B, C inserts the copy at 0 and pushes the old C from row 2 to 3;
    // deleting row 2 would remove B. takeItem gives up ownership, hence the delete.
    if (!keepSource) delete source->takeItem(source->row(dragged));
    target->setCurrentItem(entry);
  } else if (!keepSource) {
    delete source->takeItem(sourceRow);
  }
}

// Selects the entry that is current after the move, so pressing Add repeatedly goes on through the
// list.
void TToolbarEditForm::btnSelectClick() {
  if (!lstAvailable->currentItem()) return;
  DropEntry(lstAvailable, lstSelected, -1);
  lstAvailable->setFocus();
  if (lstAvailable->currentItem()) lstAvailable->currentItem()->setSelected(true);
}

void TToolbarEditForm::btnDeselectClick() {
  if (!lstSelected->currentItem()) return;
  DropEntry(lstSelected, lstAvailable, -1);
  lstSelected->setFocus();
  if (lstSelected->currentItem()) lstSelected->currentItem()->setSelected(true);
}

// With no current entry the row is -1, and at the top it is 0; both leave the list unchanged. The
// moved item becomes current again, so repeated presses carry the same entry further.
void TToolbarEditForm::btnMoveUpClick() {
  const int row = lstSelected->currentRow();
  if (row > 0) {
    QListWidgetItem* item = lstSelected->takeItem(row);
    lstSelected->insertItem(row - 1, item);
    lstSelected->setCurrentItem(item);
  }
  lstSelected->setFocus();
}

void TToolbarEditForm::btnMoveDnClick() {
  const int row = lstSelected->currentRow();
  if (row >= 0 && row < lstSelected->count() - 1) {
    QListWidgetItem* item = lstSelected->takeItem(row);
    // The index counts after the removal: taking A from A, B, C leaves B, C, and inserting at 1
    // gives B, A, C.
    lstSelected->insertItem(row + 1, item);
    lstSelected->setCurrentItem(item);
  }
  lstSelected->setFocus();
}

// Changes the two lists only; the toolbar keeps its layout until btnOKClick. Default captions that
// no button carries now are skipped.
void TToolbarEditForm::btnDefaultClick() {
  lstAvailable->setUpdatesEnabled(false);
  lstSelected->setUpdatesEnabled(false);
  lstSelected->clear();
  FillAvailable();
  for (const QString& caption : ToolbarLayout().ToolbarDefaultCaptions)
    if (SelectAvailable(caption.isEmpty() ? kSeparatorCaption : caption)) btnSelectClick();
  lstAvailable->setUpdatesEnabled(true);
  lstSelected->setUpdatesEnabled(true);
}

// The order counts: saving reads the visible items of the toolbar, so the new list has to be
// applied first. Leaving the dialog by reject skips this and the toolbar stays as it was.
void TToolbarEditForm::btnOKClick() {
  TToolbarLayoutState& s = ToolbarLayout();
  SelectedCaptions = ToolbarCaptions();
  if (s.EditedToolbar) {
    ApplyToolbarLayout(s.EditedToolbar, SelectedCaptions, s.ToolbarShowCaptions);
    SaveToolbarLayout(s.EditedToolbar);
    LoadToolbarLayout(s.EditedToolbar);
  }
  accept();
}

// The variable exists for its initializer, which registers the editor's factory during static
// initialization.
static const bool registered =
    RegisterFormAtLoad(QStringLiteral("TToolbarEditForm"), [](QWidget* p) { return new TToolbarEditForm(p); });

}  // namespace qp
