// The main window's file list: one TZipData per row, a table model that serves captions,
// icons and cell colours from the rows on demand, the list widget with its six view
// styles, and the sort with its four comparison kinds.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStackedWidget>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class QHeaderView;
class QItemSelectionModel;
class QListView;
class QTreeView;
class QAbstractItemView;

namespace qp {

// Columns of the list, in index order; the last carries the folder mark only.
enum TListColumn {
  colName, colType, colModified, colSize, colRatio, colPacked, colMethod, colAttributes, colPath, colCrc,
  colOffset, colEncrypted, colVolumeId, colFolderMark, kListColumns
};

// One row of the file list, owned by the list.
struct TZipData {
  QString Name, Path, Modified, Size, Packed, Method, FileType, Offset, Ratio, VolumeId, Crc, Attributes,
      Encrypted, FolderMark;
  int IconIndex = 0;
  // The entry's date-time (days since 30 December 1899; 0 for folder rows), the value the
  // Modified text shows.
  double ModifiedValue = 0;
  // The stored name as the archive holds it ("/" between folders); empty for folder rows.
  QString StoredName;

  bool IsFolderRow() const { return FolderMark == QLatin1String("0"); }
  const QString& Field(int column) const;
};

// Comparison kind of a column: 0 text, 1 whole number, 2 date-time, 3 size.
int SortKindOf(int column);

// Colour rules of the report view (colour-coded list).
struct TListColours {
  bool Enabled = true;
  bool FullRowSelect = true;
  std::array<QColor, 10> Colors;  // Base, Ratio1-3, Program, Source, Text, Web, Media, Image
  int64_t PackedTotal = 0;
  int64_t UnpackedTotal = 0;
};
// Background of a cell by the colour rules; invalid when the cell keeps the standard one.
QColor CellColour(const TZipData& row, int column, const TListColours& colours);

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TFileListModel(QObject* parent = nullptr);
  ~TFileListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetCaption(int column, const QString& caption);
  QString Caption(int column) const { return captions_[static_cast<size_t>(column)]; }
  TListColours& Colours() { return colours_; }

  // Bulk update: rows added between Begin and End appear at End.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return bulk_ > 0; }
  void Clear();
  void AddRow(std::unique_ptr<TZipData> row);
  void InsertRow(int position, std::unique_ptr<TZipData> row);
  const TZipData* Row(int i) const { return rows_[static_cast<size_t>(i)].get(); }
  int Count() const { return static_cast<int>(rows_.size()); }

  // Orders the rows by the texts of `column` under comparison `kind`; equal keys keep their
  // order ascending and are reversed descending. Persistent indexes follow their rows.
  void Sort(int column, int kind, bool ascending);
  // The row order that Sort would produce (indexes into the current rows).
  std::vector<int> SortedOrder(int column, int kind, bool ascending) const;

private:
  std::vector<std::unique_ptr<TZipData>> rows_;
  std::array<QString, kListColumns> captions_;
  TListColours colours_;
  int bulk_ = 0;
};

// elvFiles: one report view and one icon view over the same rows and selection.
class TFileListView : public QStackedWidget {
  Q_OBJECT
public:
  enum TViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3, vsTile = 4, vsThumbnail = 5 };

  explicit TFileListView(QWidget* parent = nullptr);
  TFileListModel* Model() const { return model_; }
  QTreeView* Report() const { return report_; }
  QListView* Icons() const { return icons_; }
  QHeaderView* Header() const;
  QItemSelectionModel* Selection() const;
  QAbstractItemView* ActiveView() const;

  int ViewStyle() const { return style_; }
  void SetViewStyle(int style);

  // Per-column sort direction (0 none, 1 ascending, 2 descending) and the focused column
  // (the one whose direction changed last), as the header shows them.
  int ColumnDirection(int column) const { return dirs_[static_cast<size_t>(column)]; }
  int FocusedColumn() const { return focused_; }
  void SetColumnDirection(int column, int direction);
  // Makes the column the focused one and flips its direction (none or descending becomes
  // ascending); the previous focused column loses its direction.
  void FlipColumn(int column);

  // Selection helpers.
  QList<int> SelectedRows() const;  // in list order
  int FocusedRow() const;           // -1 when no row has the focus
  void SelectRow(int row, bool select = true);
  // Adds many rows to the selection at once (any order, repeats allowed); with `replace` they
  // become the whole selection.
  void SelectRows(std::vector<int> rows, bool replace = false);
  // Selects the rows not selected and deselects the others.
  void InvertSelection();
  void SetFocusedRow(int row);

  // The width the Modified column gets by design: `given`, or wider when a date and time
  // written in the user's locale would not fit at the list's font.
  int ModifiedColumnWidth(int given) const;

  // Column layout of the report view by column index.
  void SetColumnPosition(int column, int position);
  int ColumnPosition(int column) const;

signals:
  void ColumnClicked(int column);

private:
  void ShowSortGlyph();
  TFileListModel* model_;
  QTreeView* report_;
  QListView* icons_;
  int style_ = vsReport;
  std::array<int, kListColumns> dirs_{};
  int focused_ = -1;
};

}  // namespace qp
