/*
 * Lays an archive listing out on portrait pages and offers it as a preview, on a printer or as a
 * PDF. PrintArchiveList makes a short-lived painter object whose Run starts each page with marks
 * and headers, prints the rows and closes with the totals; its helpers share one line position
 * that moves down the page. The dialog keeps the listing and its time stamp, and preview, Print
 * button and PDF export all pass them to PrintArchiveList, so they show the same content.
 * setListing has to come first, as it supplies both.
 */
#include "app/dialogs/ListingPrint.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/dialogs/DialogCommon.h"
#include "app/dialogs/Properties.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {

// Column positions in mm from the 20 mm left margin.
constexpr int kName = 0, kModified = 40, kSize = 100, kRatio = 115, kPacked = 150;
constexpr double kWide = 4000;  // room for a text to either side of its column (0.1 mm)

// The page in tenths of a millimetre from the paper's top-left corner; lines go down as the
// current line y (in mm) goes below zero.
class TListingPrinter {
 public:
  // The printer and the listing are held by reference and must outlive the object; the time is
  // copied.
  TListingPrinter(QPrinter& printer, const TPrintListing& listing, const QDateTime& now)
      : printer_(printer), listing_(listing), now_(now) {}

  bool Run() {
    const QFileInfo archive(listing_.ArchiveFile);
    printer_.setDocName(archive.fileName());
    // The origin must be the paper's corner: the coordinates used below already contain the
    // margins, and the printer's own would be added to them.
    printer_.setFullPage(true);
    printer_.setPageOrientation(QPageLayout::Portrait);
    if (!painter_.begin(&printer_)) return false;
    // Read after the orientation is set, so that width and height are those of the upright page;
    // fractions of a millimetre are dropped.
    const QRectF paper = printer_.pageLayout().fullRect(QPageLayout::Millimeter);
    pageWidth_ = static_cast<int>(paper.width());
    pageHeight_ = static_cast<int>(paper.height());
    StartPage();
    for (size_t i = 0; i < listing_.Rows.size(); ++i) {
      PrintListRow(i);
      // Rows start at y = -45 and take 5 mm each. On a page 297 mm high the limit is -287, so
      // after the 49th row y is -290 and a new page begins.
      if (y_ < 10 - pageHeight_) {
        printer_.newPage();
        StartPage();
      }
    }
    PrintTotals();
    return painter_.end();
  }

 private:
  void StartPage() {
    ++page_;
    // The painter keeps its transform from page to page, so without the reset the scales would
    // multiply. At 1200 dpi, 1200 / 254 gives about 4.72 printer dots per tenth of a millimetre.
    painter_.resetTransform();
    const double scale = printer_.resolution() / 254.0;
    painter_.scale(scale, scale);
    y_ = -10;
    PrintFilingMarks();
    PrintPageHeader();
    PrintColumnHeader();
  }

  // Font by cell height in tenths of a millimetre.
  void SetFont(int height, bool bold) {
    QFont f = painter_.font();
    f.setBold(bold);
    f.setPixelSize(height);
    // The pixel size does not equal the line height, so it is corrected by the measured ratio: 40
    // with a measured height of 47 becomes 40 * 40 / 47 = 34. The lower bound is there because a
    // pixel size must be above 0.
    const double cell = QFontMetricsF(f).height();
    if (cell > 0) f.setPixelSize(std::max(1, static_cast<int>(height * height / cell)));
    painter_.setFont(f);
  }

  void SetPen(int width) { painter_.setPen(QPen(Qt::black, width)); }
  double Top() const { return -y_ * 10.0; }
  // Adds the 20 mm margin: column 40 lies at 600 tenths.
  static double ColumnX(int mm) { return mm * 10.0 + 200; }

  // x is the left edge of a left-aligned text and the right edge of a right-aligned one; the box
  // reaches from x to the other side.
  void TextAt(double x, const QString& text, Qt::Alignment side) {
    const QRectF box = side == Qt::AlignRight ? QRectF(x - kWide, Top(), kWide, 200) : QRectF(x, Top(), kWide, 200);
    painter_.drawText(box, side | Qt::AlignTop | Qt::TextSingleLine, text);
  }
  void PrintTextLeft(int mm, const QString& text) { TextAt(ColumnX(mm), text, Qt::AlignLeft); }
  void PrintTextRight(int mm, const QString& text) { TextAt(ColumnX(mm), text, Qt::AlignRight); }

  // Ends at the right edge of the Packed column: 150 * 10 + 200 = 1700.
  void Rule() { painter_.drawLine(QPointF(200, Top()), QPointF(1700, Top())); }

  void PrintFilingMarks() {
    // Half the page height in tenths, 297 * 5 = 1485. The circles have their centres 40 mm above
    // and below it.
    const double m = pageHeight_ * 5.0;
    SetPen(1);
    painter_.drawLine(QPointF(0, m), QPointF(50, m));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawEllipse(QRectF(30, m + 380, 40, 40));
    painter_.drawEllipse(QRectF(30, m - 420, 40, 40));
  }

  void PrintPageHeader() {
    const QFileInfo archive(listing_.ArchiveFile);
    SetFont(80, true);
    const QString name = archive.fileName();
    const double width = painter_.fontMetrics().horizontalAdvance(name);
    // On a 210 mm page a name 600 tenths wide starts at (2100 - 600) / 2 = 750.
    TextAt(static_cast<int>((pageWidth_ * 10 - width) / 2), name, Qt::AlignLeft);
    y_ -= 10;
    SetFont(40, false);
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));  // no zone name
    PrintTextLeft(0, locale.toString(now_.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now_.time(), timeFormat.trimmed()));
    PrintTextRight(160, QStringLiteral("Page ") + QString::number(page_));
    y_ -= 4;
    // The loop stops at one character, so the root folder stays "/".
    QString folder = archive.absolutePath();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    PrintTextLeft(0, QStringLiteral("Filepath: ") + folder);
    y_ -= 8;
  }

  void PrintColumnHeader() {
    SetFont(40, true);
    PrintTextLeft(kName, QStringLiteral("Name"));
    PrintTextLeft(kModified, QStringLiteral("Modiefied"));
    PrintTextRight(kSize, QStringLiteral("Size"));
    PrintTextLeft(kRatio, QStringLiteral("Ratio"));
    PrintTextRight(kPacked, QStringLiteral("Packed"));
    y_ -= 8;
    SetPen(3);
    Rule();
    y_ -= 5;
    SetPen(1);
  }

  void PrintListRow(size_t index) {
    const TPrintRow& row = listing_.Rows[index];
    // Set again for every row, because the page header leaves the bold caption font behind.
    SetFont(40, false);
    // A missing value becomes a question mark that ends at the column position instead of starting
    // there.
    const auto left = [this](int mm, const std::optional<QString>& text) {
      if (text)
        PrintTextLeft(mm, *text);
      else
        PrintTextRight(mm, QStringLiteral("?"));
    };
    const auto right = [this](int mm, const std::optional<QString>& text) {
      PrintTextRight(mm, text ? *text : QStringLiteral("?"));
    };
    // A long name is shortened in its middle rather than written over the date.
    std::optional<QString> name = row.Name;
    // The limit is (40 - 0 - 1) * 10 = 390 tenths, which leaves 1 mm free before the date.
    if (name) name = painter_.fontMetrics().elidedText(*name, Qt::ElideMiddle, (kModified - kName - 1) * 10);
    left(kName, name);
    left(kModified, row.Modified);
    right(kSize, row.Size);
    if (row.Ratio)
      PrintTextLeft(kRatio, *row.Ratio);
    else
      PrintTextRight(kRatio, QStringLiteral("?%"));
    right(kPacked, row.Packed);
    y_ -= 5;
  }

  void PrintTotals() {
    y_ -= 4;
    SetPen(3);
    Rule();
    y_ -= 5;
    SetPen(1);
    SetFont(40, true);
    PrintTextLeft(kName, QString::number(listing_.Rows.size()) + QStringLiteral(" File(s)"));
    const auto& size = listing_.TotalSize;
    const auto& packed = listing_.TotalPacked;
    PrintTextRight(kSize, size ? FormatByteCount(*size) : QStringLiteral("?"));
    // The ratio needs both totals; if one is missing, the other is still printed in its own
    // column.
    if (size && packed)
      PrintTextLeft(kRatio, QString::number(ZipRatioPercent(*size, *packed)) + QLatin1Char('%'));
    else
      PrintTextRight(kRatio, QStringLiteral("?%"));
    PrintTextRight(kPacked, packed ? FormatByteCount(*packed) : QStringLiteral("?"));
  }

  QPrinter& printer_;
  const TPrintListing& listing_;
  QDateTime now_;
  QPainter painter_;
  int pageWidth_ = 210, pageHeight_ = 297;
  int page_ = 0;
  int y_ = -10;
};

}  // namespace

bool PrintArchiveList(QPrinter& printer, const TPrintListing& listing, const QDateTime& now) {
  return TListingPrinter(printer, listing, now).Run();
}

TfrmPrintList::TfrmPrintList(QWidget* parent)
    : TUnicodeform(parent), printer_(new QPrinter(QPrinter::HighResolution)) {
  setObjectName(QStringLiteral("frmPrintList"));
  setWindowTitle(QStringLiteral("Print Preview"));
  FormCenter1 = new TFormCenter(this);
  printer_->setPageOrientation(QPageLayout::Portrait);
  Preview = new QPrintPreviewWidget(printer_, this);
  Preview->setObjectName(QStringLiteral("Preview"));
  btnPrint = Button(this, "btnPrint", QStringLiteral("&Print..."));
  btnPdf = Button(this, "btnPdf", QStringLiteral("Save as P&DF..."));
  btnClose = Button(this, "btnClose", QStringLiteral("Close"));
  btnPrint->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnPrint);
  buttons->addWidget(btnPdf);
  buttons->addWidget(btnClose);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Preview, 1);
  v->addLayout(buttons);
  resize(720, 820);
  connect(Preview, &QPrintPreviewWidget::paintRequested, this,
          [this](QPrinter* p) { PrintArchiveList(*p, listing_, printedAt_); });
  connect(btnPrint, &QPushButton::clicked, this, &TfrmPrintList::btnPrintClick);
  connect(btnPdf, &QPushButton::clicked, this, &TfrmPrintList::btnPdfClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmPrintList::~TfrmPrintList() {
  // The preview works on printer_ and has to go first. Left to the parent, it would be deleted
  // only after this destructor, when the printer is gone.
  delete Preview;
  delete printer_;
}

void TfrmPrintList::setListing(const TPrintListing& listing) {
  listing_ = listing;
  // The time is taken once per listing, not per printout. The repaint reads both members, so they
  // are set before updatePreview.
  printedAt_ = QDateTime::currentDateTime();
  Preview->updatePreview();
}

void TfrmPrintList::btnPrintClick() {
  // The dialog works on printer_ itself, so the chosen settings stay for the next print, and the
  // page layout for the PDF.
  QPrintDialog choose(printer_, this);
  if (ExecModal(&choose) != QDialog::Accepted) return;
  if (!PrintArchiveList(*printer_, listing_, printedAt_))
    ShowError(QStringLiteral("The listing could not be printed on \"%1\".").arg(printer_->printerName()));
}

bool TfrmPrintList::SaveAsPdf(const QString& file) {
  QPrinter pdf(QPrinter::HighResolution);
  pdf.setOutputFormat(QPrinter::PdfFormat);
  pdf.setOutputFileName(file);
  pdf.setPageLayout(printer_->pageLayout());
  // A finished paint is not enough: an empty or absent file, for which QFileInfo gives size 0,
  // also counts as a failure.
  if (PrintArchiveList(pdf, listing_, printedAt_) && QFileInfo(file).size() > 0) return true;
  ShowError(QStringLiteral("The listing could not be written to \"%1\".").arg(file));
  return false;
}

void TfrmPrintList::btnPdfClick() {
  QFileDialog save(this, QStringLiteral("Save as PDF"));
  save.setOption(QFileDialog::DontUseNativeDialog);
  save.setAcceptMode(QFileDialog::AcceptSave);
  save.setNameFilter(QStringLiteral("PDF files (*.pdf)"));
  save.setDefaultSuffix(QStringLiteral("pdf"));
  const QFileInfo archive(listing_.ArchiveFile);
  // Proposes a name beside the archive, with the last extension replaced: "data.tar.gz" gives
  // "data.tar.pdf".
  save.selectFile(archive.absoluteDir().filePath(archive.completeBaseName() + QStringLiteral(".pdf")));
  if (ExecModal(&save) != QDialog::Accepted || save.selectedFiles().isEmpty()) return;
  SaveAsPdf(save.selectedFiles().first());
}

namespace {
// Initialising this constant makes the call as the program loads, so the form can be created by
// name without further setup.
const bool registered =
    RegisterFormAtLoad(QStringLiteral("TfrmPrintList"), [](QWidget* p) { return new TfrmPrintList(p); });
}  // namespace

}  // namespace qp
