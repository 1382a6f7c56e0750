#include "app/FileList.h"

#include <QCollator>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QSet>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/MainHelpers.h"

namespace qp {

const QString& TZipData::Field(int column) const {
  switch (column) {
    case colName: return Name;
    case colType: return FileType;
    case colModified: return Modified;
    case colSize: return Size;
    case colRatio: return Ratio;
    case colPacked: return Packed;
    case colMethod: return Method;
    case colAttributes: return Attributes;
    case colPath: return Path;
    case colCrc: return Crc;
    case colOffset: return Offset;
    case colEncrypted: return Encrypted;
    case colVolumeId: return VolumeId;
    case colFolderMark: return FolderMark;
    default: {
      static const QString none;
      return none;
    }
  }
}

int SortKindOf(int column) {
  switch (column) {
    case colOffset: return 1;
    case colModified: return 2;
    case colSize:
    case colRatio:
    case colPacked: return 3;
    default: return 0;
  }
}

// ---- colours -------------------------------------------------------------------------------

namespace {

QSet<QString> ExtSet(std::initializer_list<const char*> list) {
  QSet<QString> s;
  for (const char* e : list) s.insert(QString::fromLatin1(e));
  return s;
}

// Colour index (4 Program ... 9 Image) of an extension written as in the name; -1 for none.
int ExtensionColour(const QString& ext) {
  static const QSet<QString> image = ExtSet(
      {".bmp", ".ico", ".wmf", ".emf", ".jpg", ".jpeg", ".jpe", ".jfif", ".rle", ".dib", ".gif", ".win", ".vst", ".vda",
       ".tga", ".icb", ".tif", ".tiff", ".fax", ".eps", ".pcx", ".pcc", ".rpf", ".rla", ".sgi", ".rgba", ".rgb", ".bw",
       ".psd", ".pdd", ".ppm", ".pgm", ".pbm", ".cel", ".pic", ".pcd", ".cut", ".pal", ".psp", ".png"});
  static const QSet<QString> text = ExtSet({".ini", ".bat", ".cmd", ".url", ".txt", ".nfo", ".reg", ".log"});
  static const QSet<QString> web = ExtSet(
      {".htm", ".html", ".htx", ".shtml", ".xhtml", ".shtm", ".stm", ".xml", ".xsl", ".php", ".php2", ".php3", ".asp",
       ".pl", ".vrml", ".plg", ".mht", ".htt", ".doc", ".dot", ".xls", ".xlt", ".pot", ".pps", ".ppz", ".ppt", ".wbk",
       ".wps", ".csv", ".odt", ".ods", ".odp", ".odg", ".odf", ".odb", ".odm", ".ott", ".oth", ".ots", ".otg", ".otp",
       ".sxw", ".sxc", ".sxg", ".sxi", ".sxd", ".sxm", ".stw", ".stc", ".std", ".sti", ".pdf", ".swf", ".xps", ".css",
       ".docx"});
  static const QSet<QString> program = ExtSet({".exe", ".pif", ".com"});
  static const QSet<QString> media = ExtSet(
      {".avi", ".mpg", ".mpeg", ".mpe", ".mpv", ".mp3", ".mp2", ".mp1", ".m1v", ".m2v", ".mpv2", ".mp2v", ".mpa",
       ".m1a", ".m2a", ".asf", ".lsf", ".lsx", ".ivf", ".wav", ".mid", ".midi", ".rmi", ".kar", ".aif", ".aifc", ".aiff",
       ".au", ".snd", ".mov", ".qt", ".3gp", ".3gp2", ".3g2", ".3gpp", ".ra", ".rm", ".ram", ".rmvb", ".rpm", ".rt",
       ".rp", ".smi", ".smil", ".roq", ".asx", ".m3u", ".pls", ".wvx", ".wax", ".wmx", ".wmv", ".wma", ".wmp", ".wm",
       ".cda", ".ac3", ".dts", ".vob", ".ifo", ".d2v", ".fli", ".flc"});
  static const QSet<QString> source = ExtSet({".h", ".hpp", ".hxx", ".c", ".cpp", ".cxx", ".cc", ".pas", ".pp", ".dpr",
                                              ".dpk", ".inc", ".dfm", ".cs", ".bas", ".vb", ".rb", ".py", ".js"});
  if (image.contains(ext)) return 9;
  if (text.contains(ext)) return 6;
  if (web.contains(ext)) return 7;
  if (program.contains(ext)) return 4;
  if (media.contains(ext)) return 8;
  if (source.contains(ext)) return 5;
  return -1;
}

int ShareColour(int64_t share) {
  if (share >= 76) return 3;
  if (share >= 51) return 2;
  if (share >= 26) return 1;
  return 0;
}

int64_t ShareOf(const QString& text, int64_t total) {
  const int64_t v = std::max<int64_t>(DigitsOf(text), 0);
  if (total == 0) total = 1;
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(v) / static_cast<double>(total) * 100.0));
}

}  // namespace

QColor CellColour(const TZipData& row, int column, const TListColours& c) {
  if (!c.Enabled || column < colType || column > colVolumeId) return {};
  int index = 0;
  switch (column) {
    case colType: {
      const int dot = row.Name.lastIndexOf(QLatin1Char('.'));
      if (dot >= 0) {
        const int k = ExtensionColour(row.Name.mid(dot));
        if (k >= 0) index = k;
      }
      break;
    }
    case colPacked: index = ShareColour(ShareOf(row.Packed, c.PackedTotal)); break;
    case colSize: index = ShareColour(ShareOf(row.Size, c.UnpackedTotal)); break;
    case colRatio: {
      bool ok = false;
      const int v = row.Ratio.left(row.Ratio.size() - 1).toInt(&ok);
      index = ShareColour(ok ? (v & 0xFF) : 0);
      break;
    }
    default: break;
  }
  return c.Colors[static_cast<size_t>(index)];
}

// ---- model ---------------------------------------------------------------------------------

TFileListModel::TFileListModel(QObject* parent) : QAbstractTableModel(parent) {
  static const char* english[kListColumns] = {"Name",   "Type", "Modified", "Size",      "Ratio",     "Packed",
                                              "Method", "Attributes", "Path", "CRC", "Offset", "Encrypted",
                                              "Volume ID", "Foldermark"};
  for (int i = 0; i < kListColumns; ++i) captions_[static_cast<size_t>(i)] = QString::fromLatin1(english[i]);
}

TFileListModel::~TFileListModel() = default;

int TFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || bulk_ > 0 ? 0 : static_cast<int>(rows_.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kListColumns; }

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || bulk_ > 0 || index.row() >= static_cast<int>(rows_.size())) return {};
  const TZipData& r = *rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return r.Field(index.column());
    case Qt::DecorationRole:
      if (index.column() == colName) return IconAt(r.IconIndex);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == colSize || index.column() == colRatio || index.column() == colPacked)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole: {
      const QColor c = CellColour(r, index.column(), colours_);
      return c.isValid() ? QVariant(c) : QVariant();
    }
    default: return {};
  }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kListColumns) return {};
  if (role == Qt::DisplayRole) return captions_[static_cast<size_t>(section)];
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue((section == colSize || section == colRatio || section == colPacked ? Qt::AlignRight
                                                                                                   : Qt::AlignLeft) |
                               Qt::AlignVCenter);
  return {};
}

void TFileListModel::SetCaption(int column, const QString& caption) {
  if (column < 0 || column >= kListColumns) return;
  captions_[static_cast<size_t>(column)] = caption;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void TFileListModel::BeginUpdate() {
  if (bulk_++ == 0) beginResetModel();
}

void TFileListModel::EndUpdate() {
  if (bulk_ > 0 && --bulk_ == 0) endResetModel();
}

void TFileListModel::Clear() {
  if (bulk_ > 0) {
    rows_.clear();
    return;
  }
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void TFileListModel::AddRow(std::unique_ptr<TZipData> row) { InsertRow(static_cast<int>(rows_.size()), std::move(row)); }

void TFileListModel::InsertRow(int position, std::unique_ptr<TZipData> row) {
  position = std::clamp(position, 0, static_cast<int>(rows_.size()));
  if (bulk_ > 0) {
    rows_.insert(rows_.begin() + position, std::move(row));
    return;
  }
  beginInsertRows({}, position, position);
  rows_.insert(rows_.begin() + position, std::move(row));
  endInsertRows();
}

std::vector<int> TFileListModel::SortedOrder(int column, int kind, bool ascending) const {
  const int n = static_cast<int>(rows_.size());
  std::vector<int> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  if (kind == 0) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    collator.setNumericMode(false);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(n));
    for (const auto& r : rows_) keys.push_back(collator.sortKey(r->Field(column)));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const bool fa = rows_[static_cast<size_t>(a)]->IsFolderRow(), fb = rows_[static_cast<size_t>(b)]->IsFolderRow();
      if (fa != fb) return fa;
      return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]) < 0;
    });
  } else {
    std::vector<double> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const TZipData& r = *rows_[static_cast<size_t>(i)];
      const QString& t = r.Field(column);
      double k = 0;
      if (kind == 1) {
        k = t.isEmpty() || t == QLatin1String("?") ? -1 : static_cast<double>(t.toLongLong());
      } else if (kind == 2) {
        k = t.isEmpty() || t == QLatin1String("?") ? 0 : r.ModifiedValue;
      } else {
        k = static_cast<double>(DigitsOf(t));
      }
      keys[static_cast<size_t>(i)] = k;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]; });
  }
  if (!ascending) std::reverse(order.begin(), order.end());
  return order;
}

void TFileListModel::Sort(int column, int kind, bool ascending) {
  if (column < 0 || column >= kListColumns) return;
  const std::vector<int> order = SortedOrder(column, kind, ascending);
  if (bulk_ > 0) {
    // Inside a bulk update the views are told once, by the reset at its end.
    std::vector<std::unique_ptr<TZipData>> sorted;
    sorted.reserve(order.size());
    for (int from : order) sorted.push_back(std::move(rows_[static_cast<size_t>(from)]));
    rows_ = std::move(sorted);
    return;
  }
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRowOf(order.size());
  std::vector<std::unique_ptr<TZipData>> sorted;
  sorted.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
  }
  rows_ = std::move(sorted);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from) to.append(index(newRowOf[static_cast<size_t>(i.row())], i.column()));
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- view ----------------------------------------------------------------------------------

namespace {

// The report's cells, with grid lines while its "GridLines" property is on.
class TGridDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(p, option, index);
    if (!parent() || !parent()->property("GridLines").toBool()) return;
    p->save();
    p->setPen(option.palette.color(QPalette::Dark));
    const QRect r = option.rect;
    p->drawLine(r.topRight(), r.bottomRight());
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->restore();
  }
};

// Tiles: the icon, then three detail lines (Name, Type, Modified).
class TTileDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool tiles = false;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!tiles) {
      QStyledItemDelegate::paint(p, option, index);
      return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    QStyledItemDelegate::paint(p, opt, index);  // background and selection
    const QRect r = option.rect.adjusted(4, 4, -4, -4);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    icon.paint(p, QRect(r.topLeft(), QSize(32, 32)));
    const QRect text = r.adjusted(40, 0, 0, 0);
    const int h = option.fontMetrics.height();
    for (int line = 0; line < 3; ++line) {
      const QString s = index.sibling(index.row(), line).data().toString();
      p->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                      : option.palette.text().color());
      p->drawText(QRect(text.left(), text.top() + line * h, text.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                  option.fontMetrics.elidedText(s, Qt::ElideRight, text.width()));
    }
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!tiles) return QStyledItemDelegate::sizeHint(option, index);
    return {230, std::max(40, option.fontMetrics.height() * 3 + 8)};
  }
};

}  // namespace

TFileListView::TFileListView(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("elvFiles"));
  model_ = new TFileListModel(this);
  report_ = new QTreeView(this);
  report_->setObjectName(QStringLiteral("elvFilesReport"));
  report_->setModel(model_);
  report_->setRootIsDecorated(false);
  report_->setItemsExpandable(false);
  report_->setUniformRowHeights(true);
  report_->setAllColumnsShowFocus(true);
  report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  report_->setSelectionBehavior(QAbstractItemView::SelectRows);
  report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  report_->setItemDelegate(new TGridDelegate(report_));
  report_->setDragEnabled(false);
  QHeaderView* h = report_->header();
  h->setSectionsMovable(true);
  h->setSectionsClickable(true);
  h->setStretchLastSection(false);
  h->setSortIndicatorShown(false);
  h->setContextMenuPolicy(Qt::CustomContextMenu);
  static const int widths[kListColumns] = {120, 90, 90, 75, 45, 75, 50, 50, 90, 50, 50, 50, 50, 0};
  static const bool shown[kListColumns] = {true, true, true, true, true, true, false, false, true,
                                           false, false, false, false, false};
  for (int i = 0; i < kListColumns; ++i) {
    h->resizeSection(i, i == colModified ? ModifiedColumnWidth(widths[i]) : widths[i]);
    h->setSectionHidden(i, !shown[i]);
  }
  connect(h, &QHeaderView::sectionClicked, this, [this](int c) {
    if (c >= 0 && c < colFolderMark) emit ColumnClicked(c);
  });
  connect(h, &QHeaderView::sectionHandleDoubleClicked, this, [this](int c) { report_->resizeColumnToContents(c); });

  icons_ = new QListView(this);
  icons_->setObjectName(QStringLiteral("elvFilesIcons"));
  icons_->setModel(model_);
  icons_->setSelectionModel(report_->selectionModel());
  icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  icons_->setUniformItemSizes(true);
  icons_->setLayoutMode(QListView::Batched);
  icons_->setBatchSize(2000);
  icons_->setResizeMode(QListView::Adjust);
  icons_->setWrapping(true);
  icons_->setItemDelegate(new TTileDelegate(icons_));

  addWidget(report_);
  addWidget(icons_);
  setCurrentWidget(report_);
  setFocusProxy(report_);
}

int TFileListView::ModifiedColumnWidth(int given) const {
  // The widest of the texts the column shows: two-digit days and hours, every month (names
  // differ in length), a morning and an evening time (designators differ too).
  const QFontMetrics metrics(report_->font());
  int text = 0;
  for (int month = 1; month <= 12; ++month)
    for (const QTime& time : {QTime(10, 58), QTime(23, 58)})
      text = std::max(text, metrics.horizontalAdvance(DateTimeText(QLocale(), QDateTime(QDate(2028, month, 28), time))));
  // The cell's text margins as the item delegate lays them out, and a pixel to spare.
  const int margin = report_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, report_) + 1;
  return std::max(given, text + 2 * margin + 2);
}

QHeaderView* TFileListView::Header() const { return report_->header(); }
QItemSelectionModel* TFileListView::Selection() const { return report_->selectionModel(); }
QAbstractItemView* TFileListView::ActiveView() const {
  return style_ == vsReport ? static_cast<QAbstractItemView*>(report_) : icons_;
}

void TFileListView::SetViewStyle(int style) {
  if (style < vsIcon || style > vsThumbnail) return;
  style_ = style;
  auto* tiles = static_cast<TTileDelegate*>(icons_->itemDelegate());
  tiles->tiles = style == vsTile;
  switch (style) {
    case vsReport:
      setCurrentWidget(report_);
      setFocusProxy(report_);
      return;
    case vsIcon:
      icons_->setViewMode(QListView::IconMode);
      icons_->setIconSize(QSize(32, 32));
      icons_->setGridSize(QSize(96, 72));
      icons_->setFlow(QListView::LeftToRight);
      break;
    case vsSmallIcon:
      icons_->setViewMode(QListView::ListMode);
      icons_->setIconSize(QSize(16, 16));
      icons_->setGridSize(QSize(160, 22));
      icons_->setFlow(QListView::LeftToRight);
      break;
    case vsList:
      icons_->setViewMode(QListView::ListMode);
      icons_->setIconSize(QSize(16, 16));
      icons_->setGridSize(QSize());
      icons_->setFlow(QListView::TopToBottom);
      break;
    case vsTile:
      icons_->setViewMode(QListView::ListMode);
      icons_->setIconSize(QSize(32, 32));
      icons_->setGridSize(QSize(234, std::max(44, fontMetrics().height() * 3 + 12)));
      icons_->setFlow(QListView::LeftToRight);
      break;
    case vsThumbnail:
      icons_->setViewMode(QListView::IconMode);
      icons_->setIconSize(QSize(96, 96));
      icons_->setGridSize(QSize(120, 130));
      icons_->setFlow(QListView::LeftToRight);
      break;
  }
  icons_->setWrapping(true);
  icons_->setResizeMode(QListView::Adjust);
  setCurrentWidget(icons_);
  setFocusProxy(icons_);
}

void TFileListView::SetColumnDirection(int column, int direction) {
  if (column < 0 || column >= kListColumns) return;
  dirs_[static_cast<size_t>(column)] = direction;
  if (direction != 0) focused_ = column;
  ShowSortGlyph();
}

void TFileListView::FlipColumn(int column) {
  if (column < 0 || column >= kListColumns) return;
  if (focused_ >= 0 && focused_ != column) dirs_[static_cast<size_t>(focused_)] = 0;
  int& d = dirs_[static_cast<size_t>(column)];
  d = d == 1 ? 2 : 1;
  focused_ = column;
  ShowSortGlyph();
}

void TFileListView::ShowSortGlyph() {
  QHeaderView* h = Header();
  if (focused_ < 0 || dirs_[static_cast<size_t>(focused_)] == 0) {
    h->setSortIndicatorShown(false);
    return;
  }
  h->setSortIndicatorShown(true);
  h->setSortIndicator(focused_, dirs_[static_cast<size_t>(focused_)] == 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Rows are read from the selection's ranges: the selection model's own row query looks at
// every range for every row, which freezes the window once a mask has picked thousands of
// rows that do not touch.
QList<int> TFileListView::SelectedRows() const {
  QList<int> rows;
  const int count = model_->Count();
  for (const QItemSelectionRange& range : Selection()->selection()) {
    if (!range.isValid() || range.parent().isValid() || range.left() > 0) continue;
    for (int r = std::max(range.top(), 0); r <= std::min(range.bottom(), count - 1); ++r) rows.append(r);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TFileListView::SelectRows(std::vector<int> rows, bool replace) {
  const int count = model_->Count();
  if (!replace)
    for (int r : SelectedRows()) rows.push_back(r);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // One whole-row range per run of neighbouring rows, given in one call after the old
  // selection is dropped and without the Rows flag: each call that adds to a selection, and
  // each row range the flag widens, is compared with every range already there.
  QItemSelection runs;
  const int last = kListColumns - 1;
  for (size_t i = 0; i < rows.size();) {
    if (rows[i] < 0 || rows[i] >= count) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1 && rows[j + 1] < count) ++j;
    runs.append(QItemSelectionRange(model_->index(rows[i], 0), model_->index(rows[j], last)));
    i = j + 1;
  }
  Selection()->clearSelection();
  if (!runs.isEmpty()) Selection()->select(runs, QItemSelectionModel::Select);
}

void TFileListView::InvertSelection() {
  const QList<int> selected = SelectedRows();
  std::vector<int> rest;
  const int count = model_->Count();
  rest.reserve(static_cast<size_t>(std::max(count - static_cast<int>(selected.size()), 0)));
  qsizetype k = 0;
  for (int r = 0; r < count; ++r) {
    while (k < selected.size() && selected[k] < r) ++k;
    if (k < selected.size() && selected[k] == r) continue;
    rest.push_back(r);
  }
  SelectRows(std::move(rest), true);
}

int TFileListView::FocusedRow() const {
  const QModelIndex i = Selection()->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TFileListView::SelectRow(int row, bool select) {
  if (row < 0 || row >= model_->Count()) return;
  Selection()->select(model_->index(row, 0), (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                  QItemSelectionModel::Rows);
}

void TFileListView::SetFocusedRow(int row) {
  if (row < 0 || row >= model_->Count()) return;
  Selection()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
  ActiveView()->scrollTo(model_->index(row, 0));
}

void TFileListView::SetColumnPosition(int column, int position) {
  QHeaderView* h = Header();
  if (column < 0 || column >= kListColumns || position < 0 || position >= kListColumns) return;
  const int from = h->visualIndex(column);
  if (from != position) h->moveSection(from, position);
}

int TFileListView::ColumnPosition(int column) const { return Header()->visualIndex(column); }

}  // namespace qp
