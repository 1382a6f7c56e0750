// File list commands: sorting by column, view styles, the selection commands, the
// selection as masks for the archive commands, and Find, Find Next and Select Files.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTreeView>
#include <cmath>
#include <unordered_set>

#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/Gbls.h"
#include "engine/base/Masks.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"

namespace qp {

// ---- sorting -------------------------------------------------------------------------------

void TfrmMain::elvFilesColumnClick(int column) {
  elvFiles->FlipColumn(column);
  const bool ascending = elvFiles->ColumnDirection(column) != 2;
  SortColumn = column;
  SettingsIni->WriteInteger("Listview", "SortCol", column);
  SettingsIni->WriteBool("Listview", "Ascending", ascending);
  ApplicationBusy();
  elvFiles->Model()->Sort(column, SortKindOf(column), ascending);
  ApplicationWaiting();
  elvFiles->setFocus();
}

void TfrmMain::RefreshSort() {
  // The texts of the column the header shows as sorted, compared the way of SortColumn.
  const int shown = elvFiles->FocusedColumn() >= 0 ? elvFiles->FocusedColumn() : SortColumn;
  const bool ascending = elvFiles->ColumnDirection(SortColumn) != 2;
  elvFiles->Model()->Sort(shown, SortKindOf(SortColumn), ascending);
}

// A sort command sorts at once, as a click on the column's header does: a menu choice that
// only moved the header's glyph left the rows in their old order.
void TfrmMain::SortMenuClick(int column) { elvFilesColumnClick(column); }

void TfrmMain::View1Click(int style) { elvFiles->SetViewStyle(style); }

void TfrmMain::mnuIcons2Popup() {
  for (QAction* a : mnuIcons2->actions()) a->setChecked(a->data().toInt() == elvFiles->ViewStyle());
}

// ---- selection -----------------------------------------------------------------------------

void TfrmMain::actSelallExecute() {
  if (qp::OperationRunning || elvFiles->Model()->Count() == 0) return;
  BulkSelectionRunning = true;
  elvFiles->ActiveView()->selectAll();
  BulkSelectionRunning = false;
  DisplayTotals(1);
  elvFiles->setFocus();
}

void TfrmMain::actDeSelExecute() {
  if (qp::OperationRunning || elvFiles->Model()->Count() == 0) return;
  BulkSelectionRunning = true;
  elvFiles->Selection()->clearSelection();
  BulkSelectionRunning = false;
  DisplayTotals(1);
  elvFiles->setFocus();
}

void TfrmMain::actInvSelExecute() {
  BulkSelectionRunning = true;
  if (elvFiles->Model()->Count() > 0) elvFiles->InvertSelection();
  BulkSelectionRunning = false;
  DisplayTotals(1);
  elvFiles->setFocus();
}

namespace {

// The path box as the base of folder masks: "/" counts as empty, a trailing "/" is added
// and one leading "/" removed.
QString MaskBase(const QString& box) {
  QString base = box == QLatin1String("/") ? QString() : box;
  if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  if (base.startsWith(QLatin1Char('/'))) base.remove(0, 1);
  return base;
}

}  // namespace

QStringList TfrmMain::SelectedNames(const QString& folderTail) const {
  const QString base = MaskBase(edtPath->text());
  QStringList names;
  for (int r : elvFiles->SelectedRows()) {
    const TZipData* row = elvFiles->Model()->Row(r);
    // An entry is named exactly as stored: the "*" that marks an encrypted entry in the list
    // is no part of its name, so it must not turn the name into a mask for longer names.
    const QString name = row->IsFolderRow() ? base + row->Name + folderTail : row->StoredName;
    if (!name.isEmpty() && !name.endsWith(QLatin1Char('/'))) names.append(name);
  }
  return names;
}

QStringList TfrmMain::SelectionToFileSpec() const { return SelectedNames(QStringLiteral("/*")); }

std::function<bool(const std::string&)> TfrmMain::SelectionFilter() const {
  const QString base = MaskBase(edtPath->text());
  std::unordered_set<std::string> files, folders;
  for (int r : elvFiles->SelectedRows()) {
    const TZipData* row = elvFiles->Model()->Row(r);
    if (row->IsFolderRow())
      folders.insert(NameBytes(base + row->Name + QLatin1Char('/')));
    else if (!row->StoredName.isEmpty())
      files.insert(NameBytes(row->StoredName));
  }
  return [files = std::move(files), folders = std::move(folders)](const std::string& stored) {
    const std::string name = BackslashToSlash(stored);
    if (files.count(name)) return true;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      if (folders.count(name.substr(0, slash + 1))) return true;
    return false;
  };
}

void TfrmMain::ChooseSelectedEntries(TUnBase& x, const QStringList& chosen) {
  doc_->EntryWanted = nullptr;
  if (chosen.isEmpty()) {
    x.SetFileSpec({});
    return;
  }
  // The masks narrow the run (and its totals) to about the selection; the filter makes it
  // exact, as a mask also reaches namesakes in other folders.
  if (static_cast<size_t>(chosen.size()) <= MaxSpecMasks) {
    std::vector<std::string> masks;
    for (const QString& m : chosen) {
      const std::string mask = NameBytes(m);
      const bool folderRow = mask.ends_with("/*");
      masks.push_back(folderRow || mask.ends_with('/') ? mask : PathNameMask(mask));
    }
    x.SetFileSpec(masks);
  } else {
    x.SetFileSpec(doc_->ArcDir1->FileSpec());
  }
  doc_->EntryWanted = SelectionFilter();
}

QStringList TfrmMain::SelectionToSevenZipList() const { return SelectedNames({}); }

void TfrmMain::AppendSelectionToSevenZipList(QStringList& list) const {
  for (int r : elvFiles->SelectedRows()) {
    const TZipData* row = elvFiles->Model()->Row(r);
    list.append(row->IsFolderRow() ? row->Path + row->Name : row->StoredName);
  }
}

// ---- find ----------------------------------------------------------------------------------

namespace {

// Prepares the search dialog as Find and Select Files do.
QDialog* PrepareFind(TfrmMain* main, const QString& caption) {
  QWidget* form = main->StartForm(QStringLiteral("TfrmFind"));
  auto* find = qobject_cast<QDialog*>(form);
  auto* search = DialogAs<TFindDialog>(form);
  if (!find || !search) return nullptr;
  find->setWindowTitle(caption);
  search->resetForSearch();
  return find;
}

}  // namespace

bool TfrmMain::RowPasses(int r) const {
  auto* find = DialogAs<TFindDialog>(StartForm(QStringLiteral("TfrmFind")));
  const TZipData* row = elvFiles->Model()->Row(r);
  if (!find || row->Modified.isEmpty()) return false;
  const TFindCriteria c = find->criteria();
  if (!WildcardMatch(c.Mask.toLower(), row->Name.toLower())) return false;
  if (c.DateRange) {
    const QDate day = DateTimeOfDays(row->ModifiedValue).date();
    if (!c.From.isValid() || !c.To.isValid() || day < c.From || day > c.To) return false;
  }
  if (c.SizeLimit) {
    const int64_t n = c.Size.trimmed().toLongLong();
    const int64_t s = std::max<int64_t>(DigitsOf(row->Size), 0);
    switch (c.Relation) {
      case 0: return s >= n;
      case 1: return s <= n;
      case 2: return s == n;
      default: return false;
    }
  }
  return true;
}

void TfrmMain::actFindFirstExecute() {
  QDialog* find = PrepareFind(this, ui::St0152);
  if (!find) return;
  if (ExecModal(find) != QDialog::Accepted) {
    ApplicationWaiting();
    elvFiles->setFocus();
    return;
  }
  elvFiles->setFocus();
  ApplicationBusy();
  elvFiles->Selection()->clearSelection();
  for (int r = 0; r < elvFiles->Model()->Count(); ++r) {
    if (!RowPasses(r)) continue;
    elvFiles->SelectRow(r);
    elvFiles->SetFocusedRow(r);
    Act(QStringLiteral("actFindNext"))->setEnabled(true);
    ApplicationWaiting();
    // The selection changed while the window was busy, when the list's own event leaves
    // the totals alone: the status bar is told here.
    DisplayTotals(1);
    elvFiles->setFocus();
    return;
  }
  ShowInfo(ui::St0153);
  ApplicationWaiting();
}

void TfrmMain::actFindNextExecute() {
  ApplicationBusy();
  const QList<int> selected = elvFiles->SelectedRows();
  if (!selected.isEmpty() && elvFiles->FocusedRow() < 0) elvFiles->SetFocusedRow(selected.first());
  const int start = elvFiles->FocusedRow() + 1;
  const int n = elvFiles->Model()->Count();
  if (start >= n) {
    ShowInfo(ui::St0154);
    ApplicationWaiting();
    return;
  }
  for (int r = start; r < n; ++r) {
    if (!RowPasses(r)) continue;
    elvFiles->Selection()->clearSelection();
    elvFiles->SelectRow(r);
    elvFiles->SetFocusedRow(r);
    Act(QStringLiteral("actFindNext"))->setEnabled(true);
    ApplicationWaiting();
    // The selection changed while the window was busy, when the list's own event leaves
    // the totals alone: the status bar is told here.
    DisplayTotals(1);
    elvFiles->setFocus();
    return;
  }
  ShowInfo(ui::St0154);
  ApplicationWaiting();
  elvFiles->setFocus();
}

void TfrmMain::actSelectExecute() {
  QDialog* find = PrepareFind(this, ui::St0155);
  if (!find) return;
  Act(QStringLiteral("actFindNext"))->setEnabled(false);
  if (ExecModal(find) != QDialog::Accepted) return;
  elvFiles->setFocus();
  ApplicationBusy();
  std::vector<int> passing;
  for (int r = 0; r < elvFiles->Model()->Count(); ++r)
    if (RowPasses(r)) passing.push_back(r);
  const bool any = !passing.empty();
  BulkSelectionRunning = true;
  if (any) elvFiles->SelectRows(std::move(passing));
  BulkSelectionRunning = false;
  elvFiles->ActiveView()->viewport()->update();
  if (!any) ShowInfo(ui::St0153);
  ApplicationWaiting();
  DisplayTotals(1);
}

}  // namespace qp
