/*
 * Repairs a damaged Zip archive into a new file beside it and logs what became of each entry. The
 * repair button starts ZipFix1, which reports entries through a callback; the callback adds a row
 * and counts, and the click handler builds its summary from those counts. The counters and the log
 * are reset at the start of each run.
 */
#include "app/tools/Repair.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/tools/FormBuild.h"
#include "app/tools/ToolHost.h"
#include "common/DialogSeam.h"
#include "common/UiTextNames.h"

namespace qp::tools {

namespace {

// The four row marks of the log, 10 x 15: refused, kept, information, blank.
QIcon RowMark(int Image) {
  QPixmap p(10, 15);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  switch (Image) {
    case 0:
      g.setPen(QPen(QColor(200, 30, 30), 2));
      g.drawLine(2, 4, 8, 10);
      g.drawLine(8, 4, 2, 10);
      break;
    case 1:
      g.setPen(QPen(QColor(30, 150, 30), 2));
      g.drawLine(1, 8, 4, 11);
      g.drawLine(4, 11, 9, 4);
      break;
    case 2:
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(40, 90, 200));
      g.drawEllipse(0, 2, 10, 10);
      g.setPen(QPen(Qt::white, 2));
      g.drawLine(5, 6, 5, 10);
      g.drawPoint(5, 4);
      break;
    // Any other number leaves the pixmap transparent, which keeps blank rows aligned with the
    // marked ones.
    default:
      break;
  }
  return QIcon(p);
}

}  // namespace

// Only ".zip" and ".zipx" in small letters are kept as the extension; anything else ends in
// ".zip". So "old.zipx" gives "old_QPFixed.zipx", and both "setup.exe" and "setup.ZIP" give
// "_QPFixed.zip" after "setup".
QString RepairedArchiveName(const QString& Input) {
  const QFileInfo fi(Input);
  const QString name = fi.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // The dot is sought in the file name alone, so one in a folder name does not count. A dot in
  // first place, as in ".zip", starts a hidden name and not an extension.
  const QString ext = dot > 0 ? name.mid(dot) : QString();
  const QString base = Input.left(Input.size() - ext.size());
  if (ext == QLatin1String(".zip") || ext == QLatin1String(".zipx")) return base + "_QPFixed" + ext;
  return base + "_QPFixed.zip";
}

TfrmRepair::TfrmRepair(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmRepair", "Zip Repair");
  lblNote = Named<QLabel>(this, "lblNote", "Note: It's not possible to repair AES encrypted  ZIP files.");
  QHBoxLayout* arcRow = BrowseRow(this, "edtArc", "btnBrowse", edtArc, btnBrowse);
  auto* lblArc = Named<QLabel>(this, "Label1", "Corrupted &Zip archive:");
  lblArc->setBuddy(edtArc);
  Log = Named<QTreeWidget>(this, "Log");
  Log->setColumnCount(2);
  Log->setHeaderLabels({"Name", "Status"});
  Log->setHeaderHidden(true);
  Log->setColumnWidth(0, 250);
  Log->setColumnWidth(1, 150);
  Log->setRootIsDecorated(false);
  Log->setSelectionBehavior(QAbstractItemView::SelectRows);
  Log->setIconSize(QSize(10, 15));
  btnRepair = Named<QPushButton>(this, "btnRepair", "Repair");
  btnRepair->setDefault(true);
  // The button stays off until the textChanged handler below finds an existing file that is not a
  // folder.
  btnRepair->setEnabled(false);
  btnClose = Named<QPushButton>(this, "btnClose", "&Close");
  btnHelp = Named<QPushButton>(this, "btnHelp", "&Help");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnRepair);
  buttons->addWidget(btnClose);
  auto* top = new QVBoxLayout(this);
  top->addWidget(lblNote);
  top->addWidget(lblArc);
  top->addLayout(arcRow);
  top->addWidget(Log, 1);
  top->addLayout(buttons);
  resize(440, 360);

  // The callback captures this dialog and forwards each report to the method that writes the log
  // and counts.
  ZipFix1.OnFileFound = [this](TObject* Sender, const std::string& Filename, bool FileInfoIsOK) {
    ZipFix1FileFound(Sender, Filename, FileInfoIsOK);
  };
  connect(edtArc, &QLineEdit::textChanged, this, [this](const QString& Text) {
    const QFileInfo fi(Text);
    btnRepair->setEnabled(!Text.isEmpty() && fi.exists() && !fi.isDir());
  });
  connect(btnBrowse, &QToolButton::clicked, this, &TfrmRepair::btnBrowseClick);
  connect(btnRepair, &QPushButton::clicked, this, &TfrmRepair::btnRepairClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { HostShowHelp(QStringLiteral("Zip_Repair.htm")); });
}

void TfrmRepair::showEvent(QShowEvent* E) {
  TUnicodeform::showEvent(E);
  if (E->spontaneous()) return;
  // Clearing a filled edit also fires textChanged, which switches the repair button off again.
  edtArc->clear();
  Log->clear();
}

void TfrmRepair::btnBrowseClick() { BrowseInto(edtArc, ui::St0338, ui::od06); }

void TfrmRepair::AddRow(int Image, const QString& Caption, const QString& Status) {
  // Passing Log as the parent appends the row and gives the tree ownership of it.
  auto* row = new QTreeWidgetItem(Log, {Caption, Status});
  row->setIcon(0, RowMark(Image));
  // The mark's number is kept with the row, so its kind can be read without looking at the icon.
  row->setData(0, Qt::UserRole, Image);
}

// Each report raises FReported, and only a usable entry raises FKept, so their difference is the
// number refused. An entry without a name gets a fixed text in its place.
void TfrmRepair::ZipFix1FileFound(TObject*, const std::string& Filename, bool FileInfoIsOK) {
  ++FReported;
  const QString name = Filename.empty() ? ui::St0270 : QString::fromStdString(Filename);
  if (FileInfoIsOK) {
    ++FKept;
    AddRow(1, name, ui::St0271);
  } else {
    AddRow(0, name, ui::St0272);
  }
}

// Locks the buttons, writes three heading rows, runs the repair and adds a summary if it
// succeeded. The counters have to be reset before FixFile, because reports raise them.
void TfrmRepair::btnRepairClick() {
  const QString input = edtArc->text();
  btnClose->setEnabled(false);
  btnRepair->setEnabled(false);
  btnBrowse->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Log->clear();
  FReported = 0;
  FKept = 0;
  const QString output = RepairedArchiveName(input);
  AddRow(2, ui::St0273 + QFileInfo(input).fileName());
  AddRow(2, ui::St0274 + QFileInfo(output).fileName());
  AddRow(3, QString());
  bool done = false;
  try {
    ZipFix1.FixFile(Ansi(input), Ansi(output));
    // Reached only when FixFile did not throw, so a failed run gets no summary.
    done = true;
  } catch (const std::exception& e) {
    // A failure leaves the log after its third row; the dialog is usable again.
    QApplication::restoreOverrideCursor();
    ShowError(QString::fromStdString(e.what()));
    // Override cursors form a stack. The wait cursor was taken off for the message, so it is set
    // again to match the restore at the end of the method.
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  if (done) {
    AddRow(3, QString());
    QString summary = QString::number(FKept) + ui::St0275;
    // With 5 reported and 3 kept, the summary starts with 3 and its text, followed by " --2" and
    // the text for refused entries. When all were kept this part is left out.
    if (FKept != FReported) summary += " --" + QString::number(FReported - FKept) + ui::St0276;
    AddRow(2, summary);
  }
  // Success and a caught failure both arrive here, so the buttons come back in either case.
  btnClose->setEnabled(true);
  btnRepair->setEnabled(true);
  btnBrowse->setEnabled(true);
  QApplication::restoreOverrideCursor();
}

}  // namespace qp::tools
