// The archive listing on paper: a page header, the column captions, one line per entry, the
// totals on the last page and filing marks at the left edge of every page, laid out in
// millimetres from the paper's edge. The Print command shows it in a preview, from which it
// goes to a printer or to a PDF file.
#pragma once

#include <QDateTime>

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

namespace qp {

class TFormCenter;

// Paints the listing on the printer's pages (portrait); `now` is the time in the header.
// False when the printer could not be started.
bool PrintArchiveList(QPrinter& printer, const TPrintListing& listing, const QDateTime& now);

class TfrmPrintList : public TUnicodeform, public TListingPrintDialog {
  Q_OBJECT
 public:
  explicit TfrmPrintList(QWidget* parent = nullptr);
  ~TfrmPrintList() override;

  QPrintPreviewWidget* Preview;
  QPushButton *btnPrint, *btnPdf, *btnClose;
  TFormCenter* FormCenter1;

  void setListing(const TPrintListing& listing) override;
  const TPrintListing& Listing() const { return listing_; }

  void btnPrintClick();
  // Writes the listing to a PDF file; false (after the error box) when it could not.
  bool SaveAsPdf(const QString& file);
  void btnPdfClick();

 private:
  QPrinter* printer_;
  TPrintListing listing_;
  QDateTime printedAt_;
};

}  // namespace qp
