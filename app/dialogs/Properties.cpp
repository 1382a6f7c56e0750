/*
 * Fills two windows of read-only facts each time they are shown, one for the open archive and one
 * for the first selected row. The constructors only build the labels and layouts; the values
 * arrive in showEvent, which asks the main window through DialogHost and leaves the labels as they
 * are when there is no host. For an archive the general values are written first and the 7z and
 * .zipx cases then overwrite some of them, so the order of those blocks matters. Both windows draw
 * their ratio as a ring, and the archive window computes its own from the two totals.
 */
#include "app/dialogs/Properties.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include "app/ArchiveDocument.h"
#include "app/FileList.h"
#include "app/MainHelpers.h"
#include "app/dialogs/DialogCommon.h"
#include "common/ByteNames.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

// With size 1,000,000 and packed 333,333 the sizes are more than 100,000 apart, so they become
// 10,000 and 3,333, and 66.67 rounds to 67. With 1,000 and 999 the result 0.1 rounds to 0 and is
// raised to 1. An archive larger than its contents gives 0, not a negative ratio.
int ZipRatioPercent(int64_t size, int64_t packed) {
  if (packed == 0 || size == 0 || packed >= size) return 0;
  double s = static_cast<double>(size), p = static_cast<double>(packed);
  if (size - packed > 100000) {
    // The divisor stays well above 0: for a packed size above 0, size exceeds 100,000 here, so s
    // is at least 1,000.
    s = std::nearbyint(s / 100.0);
    p = std::nearbyint(p / 100.0);
  }
  const int r = static_cast<int>(std::nearbyint((s - p) * 100.0 / s));
  return r == 0 ? 1 : r;
}

QString FormatByteCount(int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

TCircleProgress::TCircleProgress(QWidget* parent) : QWidget(parent) { setMinimumSize(90, 90); }

void TCircleProgress::SetPosition(int value) {
  // The clamp keeps the slice between nothing and a full turn whatever the caller passes; update()
  // only schedules the repaint.
  position_ = std::clamp(value, 0, 100);
  update();
}

void TCircleProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The circle takes the shorter edge less 4 pixels and is centred, so its outline keeps 2 pixels
  // clear of the widget's nearest edges.
  const int side = std::min(width(), height()) - 4;
  const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  p.setPen(palette().color(QPalette::Mid));
  p.setBrush(palette().color(QPalette::Base));
  p.drawEllipse(r);
  // drawPie counts in sixteenths of a degree, from three o'clock and counterclockwise, so 90 * 16
  // is the top and a negative span runs clockwise. Position 25 gives -25 * 360 * 16 / 100 = -1440,
  // a quarter turn.
  p.setBrush(palette().color(QPalette::Highlight));
  // From the top, clockwise.
  p.drawPie(r, 90 * 16, -position_ * 360 * 16 / 100);
  // This is the diameter of the hole that turns the pie into a ring; drawEllipse takes radii,
  // hence the halves below. It is drawn last, in the window's colour, to cover the middle of the
  // slice.
  const double inner = side * 0.35;
  p.setBrush(palette().color(QPalette::Window));
  p.drawEllipse(r.center(), inner / 2, inner / 2);
}

namespace {

// Exactly two digits are read as major and minor, so 20 gives "2.0". A cabinet's 1 to 3 is first
// multiplied by ten, so 1 gives "1.0". Any other length, such as 5 or 100, gives the substitute
// text St0241.
QString VersionText(int value, bool cab) {
  if (cab && value >= 1 && value <= 3) value *= 10;
  const QString d = QString::number(value);
  return d.size() == 2 ? d.left(1) + QLatin1Char('.') + d.right(1) : ui::St0241;
}

QString Bytes(int64_t v) { return FormatByteCount(v) + ui::St0242; }

void Row(QFormLayout* f, QWidget* parent, const char* labelName, const QString& caption, QWidget* value) {
  f->addRow(Named<QLabel>(parent, labelName, caption), value);
}

// The fields beside their picture, OK below on the right; OK closes the dialog.
void LayOut(QDialog* d, QFormLayout* f, QWidget* picture, QPushButton* ok) {
  auto* h = new QHBoxLayout;
  h->addLayout(f, 1);
  h->addWidget(picture);
  // Constructed on d, this becomes the dialog's own layout, and addLayout hands it the two rows,
  // so none of them is deleted by hand.
  auto* v = new QVBoxLayout(d);
  v->addLayout(h);
  auto* b = new QHBoxLayout;
  b->addStretch(1);
  b->addWidget(ok);
  v->addLayout(b);
  QObject::connect(ok, &QPushButton::clicked, d, [d] { d->done(QDialog::Accepted); });
}

}  // namespace

// ---- TfrmProp --------------------------------------------------------------------------------

TfrmProp::TfrmProp(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmProp", QStringLiteral("Properties"));
  labName = Named<QLabel>(this, "labName");
  labName->setTextFormat(Qt::PlainText);  // a name like "<b>x.zip" is no markup
  labType = Named<QLabel>(this, "labType");
  labPath = Named<TPathLabel>(this, "labPath");
  labPath->setMinimumWidth(260);
  labSize = Named<QLabel>(this, "labSize");
  labPSize = Named<QLabel>(this, "labPSize");
  labFiles = Named<QLabel>(this, "labFiles");
  lblDate = Named<QLabel>(this, "lblDate");
  lblToExtract = Named<QLabel>(this, "lblToExtract");
  lblMadeBy = Named<QLabel>(this, "lblMadeBy");
  labSolid = Named<QLabel>(this, "labSolid", QStringLiteral("No"));
  labSec = Named<QLabel>(this, "labSec", QStringLiteral("n/a"));
  labRatio = Named<QLabel>(this, "labRatio", QStringLiteral("..."));
  pie = Named<TCircleProgress>(this, "pie");
  btnOk = Button(this, "btnOk", QStringLiteral("OK"));
  btnOk->setDefault(true);
  auto* f = new QFormLayout;
  f->addRow(labName);
  Row(f, this, "Label1", QStringLiteral("Archivetype:"), labType);
  Row(f, this, "Label2", QStringLiteral("Location:"), labPath);
  Row(f, this, "Label3", QStringLiteral("Unpacked size:"), labSize);
  Row(f, this, "Label4", QStringLiteral("Packed size:"), labPSize);
  Row(f, this, "Label5", QStringLiteral("Files:"), labFiles);
  Row(f, this, "Label6", QStringLiteral("Date/Time:"), lblDate);
  Row(f, this, "Label7", QStringLiteral("Ver. to extract:"), lblToExtract);
  Row(f, this, "Label8", QStringLiteral("Ver. made by:"), lblMadeBy);
  Row(f, this, "Label9", QStringLiteral("Solid:"), labSolid);
  Row(f, this, "Label10", QStringLiteral("Security Zone:"), labSec);
  Row(f, this, "Label11", QStringLiteral("Ratio:"), labRatio);
  LayOut(this, f, pie, btnOk);
}

void TfrmProp::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Only a showing made by the program reloads the facts; a window restored by the window system
  // keeps what it has.
  if (e->spontaneous()) return;
  TDialogHost* m = DialogHost();
  if (!m) return;
  const TArchiveDocument& doc = m->Document();
  const QString archive = m->OpenArchiveName();
  // With no rows listed the fields are blanked, so nothing remains from an earlier showing. The 7z
  // and .zipx blocks further down still run in this case.
  if (dialogs::ListedRows() == 0) {
    for (QLabel* l : {labName, labType, labSize, labPSize, labFiles, lblDate, lblToExtract, lblMadeBy, labSolid, labSec,
                      labRatio})
      l->clear();
    labPath->SetCaption(QString());
    pie->SetPosition(0);
  } else {
    // The table is built once but holds pointers, so each showing reads the current text of these
    // strings; copies would keep the text of the first showing.
    static const QString* zones[] = {&ui::St0264, &ui::St0265, &ui::St0266, &ui::St0267, &ui::St0268};
    const int zone = GetUrlZone(archive);
    // The zone is an index into the table, so a value outside 0 to 4 must not reach it and gets
    // St0263 instead.
    labSec->setText(zone >= 0 && zone <= 4 ? *zones[zone] : ui::St0263);
    labName->setText(ShownName(QFileInfo(archive).fileName()));
    const TArcType type = doc.ArcDir1->ArcType();
    labType->setText(QString::fromLatin1(ArcTypeDisplayName(type).data(), ArcTypeDisplayName(type).size()).trimmed());
    labPath->SetCaption(ShownName(QFileInfo(archive).absolutePath()));
    labSize->setText(Bytes(doc.ListingUnpackedTotal));
    labPSize->setText(Bytes(doc.ListingPackedTotal));
    labFiles->setText(QString::number(doc.ListedEntryCount));
    const int ratio = ZipRatioPercent(doc.ListingUnpackedTotal, doc.ListingPackedTotal);
    labRatio->setText(QString::number(ratio) + QLatin1Char('%'));
    pie->SetPosition(ratio);
    // By the name's bytes: Qt's file classes cannot reach a name that is not UTF-8.
    const QDateTime modified = NameModified(archive);
    if (modified.isValid()) lblDate->setText(QLocale().toString(modified, QLocale::ShortFormat));
    else lblDate->clear();
    // Only the low byte is the version number: in a ZIP the high byte of "made by" names the host
    // system. 0x0314 is cut to 0x14, which is 20 and shows as "2.0".
    if (type == atCab || type == atZip || type == atZipExe || type == atZipMV) {
      lblMadeBy->setText(VersionText(doc.ArcDir1->VersionMadeBy() & 0xFF, type == atCab));
      lblToExtract->setText(VersionText(doc.ArcDir1->VersionNeeded() & 0xFF, type == atCab));
    } else {
      lblMadeBy->setText(ui::St0241);
      lblToExtract->setText(ui::St0241);
    }
    // This comes after the general case has written St0241 for a RAR, and replaces it only when a
    // version is known: 29 shows as "2.9", while 0 leaves the substitute text.
    const int rar = doc.ArcDir1->VersionMadeBy() & 0xFF;
    if ((type == atRar || type == atRarExe) && rar != 0) {
      const QString d = QString::number(rar);
      const QString text = d.left(1) + QLatin1Char('.') + d.right(1);
      lblMadeBy->setText(text);
      lblToExtract->setText(text);
    }
  }
  // A 7z archive has totals of its own, so this must follow the general block, whose sizes, file
  // count and ratio it overwrites. Packed size is the size of the archive file itself, and the
  // ratio is computed again from it so that the label and the pie agree with the sizes shown.
  if (m->IsSevenZipArchive(archive)) {
    labType->setText(QStringLiteral("7z"));
    if (doc.SevenZipSolidState == 1) labSolid->setText(ui::St0204);
    const int64_t packed = static_cast<int64_t>(GetFileSize64(archive));
    labPSize->setText(Bytes(packed));
    labSize->setText(Bytes(doc.TotalUnpackedSize));
    labFiles->setText(QString::number(dialogs::ListedRows()));
    const int ratio = ZipRatioPercent(doc.TotalUnpackedSize, packed);
    labRatio->setText(QString::number(ratio) + QLatin1Char('%'));
    pie->SetPosition(ratio);
  }
  // This comes last so that the extension decides the name shown, over the detected type.
  if (archive.endsWith(QLatin1String(".zipx"))) labType->setText(QStringLiteral("ZIPX"));
}

// ---- TfrmFileProp ----------------------------------------------------------------------------

TfrmFileProp::TfrmFileProp(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmFileProp", QStringLiteral("File Properties"));
  lblFileName = Named<QLabel>(this, "lblFileName");
  lblFileName->setTextFormat(Qt::PlainText);  // an entry's name is no markup
  lblUnpacked = Named<QLabel>(this, "lblUnpacked");
  lblPacked = Named<QLabel>(this, "lblPacked");
  lblType = Named<QLabel>(this, "lblType");
  lblModified = Named<QLabel>(this, "lblModified");
  lblAttr = Named<QLabel>(this, "lblAttr");
  lblPath = Named<TPathLabel>(this, "lblPath");
  lblPath->setMinimumWidth(260);
  lblMethod = Named<QLabel>(this, "lblMethod");
  lblCRC = Named<QLabel>(this, "lblCRC");
  lblOffset = Named<QLabel>(this, "lblOffset");
  lblEnc = Named<QLabel>(this, "lblEnc");
  lblVolumeID = Named<QLabel>(this, "lblVolumeID");
  lblRatio = Named<QLabel>(this, "lblRatio");
  cpProg = Named<TCircleProgress>(this, "cpProg");
  btnOk = Button(this, "btnOk", QStringLiteral("OK"));
  btnOk->setDefault(true);
  auto* f = new QFormLayout;
  f->addRow(lblFileName);
  Row(f, this, "Label1", QStringLiteral("Type:"), lblType);
  Row(f, this, "Label2", QStringLiteral("Path:"), lblPath);
  Row(f, this, "Label3", QStringLiteral("Modified:"), lblModified);
  Row(f, this, "Label4", QStringLiteral("Size:"), lblUnpacked);
  Row(f, this, "Label5", QStringLiteral("Packed:"), lblPacked);
  Row(f, this, "Label6", QStringLiteral("Ratio:"), lblRatio);
  Row(f, this, "Label7", QStringLiteral("Method:"), lblMethod);
  Row(f, this, "Label8", QStringLiteral("Attributes:"), lblAttr);
  Row(f, this, "Label9", QStringLiteral("CRC:"), lblCRC);
  Row(f, this, "Label10", QStringLiteral("Offset:"), lblOffset);
  Row(f, this, "Label11", QStringLiteral("Encrypted:"), lblEnc);
  Row(f, this, "Label12", QStringLiteral("Volume ID:"), lblVolumeID);
  LayOut(this, f, cpProg, btnOk);
}

void TfrmFileProp::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  if (e->spontaneous()) return;
  TDialogHost* m = DialogHost();
  // Without a host, an open archive or a selected row there is nothing to describe, and the labels
  // are left untouched.
  if (!m || m->OpenArchiveName().isEmpty()) return;
  const TZipData* row = m->FirstSelectedRow();
  if (!row) return;
  QString name = row->Name;
  // One trailing asterisk is a mark in the list and not shown: "a.txt*" becomes "a.txt".
  if (name.endsWith(QLatin1Char('*'))) name.chop(1);
  lblFileName->setText(ShownName(name));
  const QString archive = m->OpenArchiveName();
  const bool bzip2 = IsBzip2Name(NameBytes(archive));
  const bool sevenZip = m->IsSevenZipArchive(archive);
  // For bzip2 the row's date and sizes are not used; St0241 stands in for them.
  if (bzip2) {
    for (QLabel* l : {lblModified, lblUnpacked, lblPacked, lblRatio}) l->setText(ui::St0241);
    cpProg->SetPosition(0);
  } else {
    lblModified->setText(row->Modified);
    lblUnpacked->setText(row->Size + ui::St0242);
  }
  // A 7z row keeps the date and unpacked size set above, but like bzip2 it gets no packed size or
  // ratio of its own.
  if (!bzip2 && !sevenZip) {
    QString ratio = row->Ratio;
    if (ratio.endsWith(QLatin1Char('%'))) ratio.chop(1);
    // "45%" becomes 45; text that is no number becomes 0. The label below reads the value back
    // from the pie, after its clamp, so the two cannot differ.
    cpProg->SetPosition(ratio.toInt());
    lblRatio->setText(QString::number(cpProg->Position()) + QLatin1Char('%'));
    lblPacked->setText(row->Packed + ui::St0242);
  } else {
    cpProg->SetPosition(0);
    lblRatio->setText(ui::St0241);
    lblPacked->setText(ui::St0241);
  }
  lblMethod->setText(row->Method);
  lblAttr->setText(row->Attributes);
  lblPath->SetCaption(row->Path);
  lblType->setText(row->FileType);
  lblCRC->setText(row->Crc);
  lblOffset->setText(row->Offset);
  lblEnc->setText(row->Encrypted);
  lblVolumeID->setText(row->VolumeId);
  const TArcType type = m->Document().ArcDir1->ArcType();
  // ZIP's AES encryption can store a zero CRC in place of the real one, so an encrypted entry with
  // that CRC gets the more specific text St0243. The size test is needed because the CRC of an
  // empty file is zero anyway. It must follow the plain assignment of lblEnc above.
  if (row->Crc == QLatin1String("00000000") && row->Encrypted == ui::St0204 && (type == atZip || type == atZipExe) &&
      DigitsOf(row->Size) > 0)
    lblEnc->setText(ui::St0243);
}

}  // namespace qp
