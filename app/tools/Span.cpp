#include "app/tools/Span.h"

#include <fcntl.h>
#include <stdio.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/tools/FormBuild.h"
#include "app/tools/ToolHost.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/io/DiskManager.h"
#include "filetools/ReplacingFile.h"

namespace qp::tools {

const TSegmentSize SegmentSizes[12] = {
    {"Automatic", 0},          {"160 KB ", 163840},      {"180 KB", 184320},        {"320 KB", 327680},
    {"360 KB", 368640},        {"720 KB", 728832},       {"1.2 MB", 1258291},       {"1.44 MB", 1457664},
    {"2.88 MB", 2915328},      {"95.7 MB", 100348723},   {"650 MB", 681574400},     {"700 MB", 734003200}};

QString ComponentPartName(const QString& Name, int N) {
  const QFileInfo fi(Name);
  const QString folder = Name.left(Name.size() - fi.fileName().size());
  // The component keeps the set name's own extension (x.ZIP gives x001.ZIP).
  const QString ext = fi.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0 ? fi.suffix() : "zip";
  return folder + fi.completeBaseName() + QStringLiteral("%1").arg(N, 3, 10, QLatin1Char('0')) + "." + ext;
}

QString UserPartName(const QString& Name, int N) {
  return Name.left(Name.size() - 3) + (N < 10 ? "z0" : "z") + QString::number(N);
}

namespace {

bool Exists(const QString& Path) { return QFileInfo::exists(Path); }

// The most parts a set can have: its part numbers are 16 bits wide.
constexpr int kMaxParts = 65535;

// One file dialog for both browse buttons: an input must exist, an output need not.
void BrowseFile(QLineEdit* Edit, const QString& Title, const QString& Filter, bool MustExist,
                const QString& DefaultSuffix = {}) {
  QFileDialog dlg(MainForm(), Title, QString(), QtFilter(Filter));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  if (!DefaultSuffix.isEmpty()) dlg.setDefaultSuffix(DefaultSuffix);
  if (ExecModal(&dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) Edit->setText(dlg.selectedFiles().first());
}

// The shared layout: two labelled file rows, the optional size list, OK and Cancel.
void BuildForm(QWidget* Form, const QString& InLabel, QLineEdit*& In, QToolButton*& InButton, const QString& OutLabel,
               QLineEdit*& Out, QToolButton*& OutButton, QWidget* Extra, QPushButton*& Ok, QPushButton*& Cancel) {
  QHBoxLayout* inRow = BrowseRow(Form, "edtInput", "btnInput", In, InButton);
  QHBoxLayout* outRow = BrowseRow(Form, "edtOutput", "btnOutput", Out, OutButton);
  auto* lblIn = Named<QLabel>(Form, "lblInput", InLabel);
  lblIn->setBuddy(In);
  auto* lblOut = Named<QLabel>(Form, "lblOutput", OutLabel);
  lblOut->setBuddy(Out);
  Ok = Named<QPushButton>(Form, "btnOK", "OK");
  Ok->setDefault(true);
  Cancel = Named<QPushButton>(Form, "btnCancel", "Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Ok);
  buttons->addWidget(Cancel);
  auto* top = new QVBoxLayout(Form);
  top->addWidget(lblIn);
  top->addLayout(inRow);
  top->addWidget(lblOut);
  top->addLayout(outRow);
  if (Extra) top->addWidget(Extra);
  top->addStretch(1);
  top->addLayout(buttons);
  QObject::connect(Cancel, &QPushButton::clicked, Form, [Form] { static_cast<QDialog*>(Form)->reject(); });
  // Tab goes down the form as it reads: the extra row was made first and so stood first.
  QList<QWidget*> order{In, InButton, Out, OutButton};
  if (Extra)
    for (QWidget* w : Extra->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->focusPolicy() & Qt::TabFocus) order << w;
  order << Ok << Cancel;
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Renames From to To only when To does not exist, so the user's files are never replaced.
bool RenameNoReplace(const QString& From, const QString& To) {
  return ::renameat2(AT_FDCWD, Ansi(From).c_str(), AT_FDCWD, Ansi(To).c_str(), RENAME_NOREPLACE) == 0;
}

// Where a name leads: its folder with links, "." and ".." resolved, and its own name. A name
// that does not exist yet (a part's name while the set is merged) is placed by its folder.
QString Place(const QString& Path) {
  const QFileInfo fi(Path);
  const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
  if (folder.isEmpty()) return QDir::cleanPath(fi.absoluteFilePath());
  return folder == QLatin1String("/") ? folder + fi.fileName() : folder + "/" + fi.fileName();
}

// Whether two names lead to one place, or to the same existing file through a link.
bool SamePlace(const QString& A, const QString& B) { return Place(A) == Place(B) || SameFile(Ansi(A), Ansi(B)); }

// The parts of a set already in the component's numbering whose last part is In (x003.zip:
// x001.zip, x002.zip, x003.zip): the number In carries, 0 when its name holds none.
int NumberedParts(const QString& In) {
  const QString base = QFileInfo(In).completeBaseName();
  qsizetype digits = 0;
  while (digits < base.size() && base[base.size() - 1 - digits].isDigit()) ++digits;
  if (digits < 3) return 0;
  bool ok = false;
  const qlonglong n = base.right(digits).toLongLong(&ok);
  return ok && n > 0 ? int(std::min<qlonglong>(n, kMaxParts)) : 0;
}

// Part N of such a set: the name of In with its own number replaced by N.
QString NumberedPartName(const QString& In, int N) {
  const QFileInfo fi(In);
  const QString base = fi.completeBaseName();
  qsizetype digits = 0;
  while (digits < base.size() && base[base.size() - 1 - digits].isDigit()) ++digits;
  const QString folder = In.left(In.size() - fi.fileName().size());
  const QString ext = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
  return folder + base.left(base.size() - digits) + QStringLiteral("%1").arg(N, 3, 10, QLatin1Char('0')) + ext;
}

// Part N of a set named in capitals: X.ZIP gives X.Z01.
QString UpperPartName(const QString& Name, int N) {
  return Name.left(Name.size() - 3) + (N < 10 ? "Z0" : "Z") + QString::number(N);
}

// A list of renames made in order and undone in reverse.
struct TRenames {
  std::vector<std::pair<QString, QString>> Done;
  bool Add(const QString& From, const QString& To) {
    if (!RenameNoReplace(From, To)) return false;
    Done.emplace_back(From, To);
    return true;
  }
  void Undo() {
    for (auto it = Done.rbegin(); it != Done.rend(); ++it) RenameNoReplace(it->second, it->first);
    Done.clear();
  }
};

}  // namespace

// ---- merge ---------------------------------------------------------------------------------

TfrmReadSpan::TfrmReadSpan(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmReadSpan", "Merge Multi-Volume Set");
  BuildForm(this, "&Spanned archive to merge:", edtInput, btnInput, "&Merged output archive:", edtOutput, btnOutput,
            Named<QLabel>(this, "lblHint", "Select the last segment of the set."), btnOK, btnCancel);
  resize(420, 200);
  SpanMaster.SetUnattended(false);
  connect(btnInput, &QToolButton::clicked, this, [this] { BrowseFile(edtInput, ui::St0338, ui::od13, true); });
  connect(btnOutput, &QToolButton::clicked, this, [this] { BrowseFile(edtOutput, ui::St0338, ui::od06, false); });
  connect(btnOK, &QPushButton::clicked, this, &TfrmReadSpan::btnOKClick);
}

void TfrmReadSpan::btnOKClick() {
  const QString in = edtInput->text();
  QString source = in;
  int count = 0;
  TRenames renames;
  // A set made where the case of names does not count may carry X.Z01 ... X.ZIP: its parts
  // are found and named back in their own case.
  const bool upper = !Exists(UserPartName(in, 1)) && Exists(UpperPartName(in, 1));
  const auto userPart = [&](int N) { return upper ? UpperPartName(in, N) : UserPartName(in, N); };
  const bool userScheme = Exists(userPart(1));
  if (userScheme)
    while (count < kMaxParts - 1 && Exists(userPart(count + 1))) ++count;
  // The merged archive (named as the component names it) takes the place of no file of the
  // set: the parts are read while it is made and get their names back afterwards.
  const QString merged = FromAnsi(ChangeExtension(Ansi(edtOutput->text()), ".zip"));
  bool clash = !edtOutput->text().isEmpty() && SamePlace(merged, in);
  for (int n = 1; !clash && userScheme && n <= count + 1; ++n)
    clash = SamePlace(merged, userPart(n)) || SamePlace(merged, ComponentPartName(in, n));
  // A set in the component's numbering is read under its own names.
  const int numbered = userScheme || clash || edtOutput->text().isEmpty() ? 0 : NumberedParts(in);
  for (int n = 1; !clash && n <= numbered; ++n) clash = SamePlace(merged, NumberedPartName(in, n));
  if (clash) {
    ShowError(merged + ": " + FromAnsi(LoadEngineMessage(ERR_SAME_INPUT_OUTPUT)));
    return;
  }
  if (userScheme) {
    bool ok = true;
    for (int n = 1; ok && n <= count; ++n) ok = renames.Add(userPart(n), ComponentPartName(in, n));
    source = ComponentPartName(in, count + 1);
    if (ok) ok = renames.Add(in, source);
    if (!ok) {
      // A part the component's scheme needs is taken: nothing is merged and nothing renamed.
      const QString err = QString::fromLocal8Bit(std::strerror(errno));
      renames.Undo();
      ShowError(source + ": " + err);
      return;
    }
  }
  std::string out = Ansi(edtOutput->text());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int result = -9;
  try {
    result = SpanMaster.JoinSpannedSet(Ansi(source), out);
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    ShowError(QString::fromStdString(e.what()));
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  QApplication::restoreOverrideCursor();
  renames.Undo();
  if (result == 0) ShowInfo(ui::St0269);
}

// ---- split ---------------------------------------------------------------------------------

TfrmWriteSpan::TfrmWriteSpan(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmWriteSpan", "Create Multi-Volume Set");
  auto* sizeBox = new QWidget(this);
  auto* sizeRow = new QHBoxLayout(sizeBox);
  sizeRow->setContentsMargins(0, 0, 0, 0);
  cboSize = Named<QComboBox>(sizeBox, "cboSize");
  cboSize->setEditable(true);
  cboSize->setInsertPolicy(QComboBox::NoInsert);
  for (const TSegmentSize& s : SegmentSizes) cboSize->addItem(QString::fromLatin1(s.Text));
  auto* lblSize = Named<QLabel>(sizeBox, "lblSize", "S&egment size (in bytes):");
  lblSize->setBuddy(cboSize);
  sizeRow->addWidget(lblSize);
  sizeRow->addWidget(cboSize, 1);
  BuildForm(this, "&Archive to span:", edtInput, btnInput, "&Spanned output archive:", edtOutput, btnOutput, sizeBox,
            btnOK, btnCancel);
  resize(420, 220);
  SpanMaster.SetUnattended(false);
  SpanMaster.OnGetNextDisk = [](TObject*, int DiskSeqNo, int, const std::string&, bool&) {
    ShowInfo(ui::St0056 + QString::number(DiskSeqNo));
  };
  connect(btnInput, &QToolButton::clicked, this, [this] { BrowseFile(edtInput, ui::St0338, "Zip |*.zip", true, "zip"); });
  connect(btnOutput, &QToolButton::clicked, this,
          [this] { BrowseFile(edtOutput, ui::St0338, "Zip |*.zip", false, "zip"); });
  connect(btnOK, &QPushButton::clicked, this, &TfrmWriteSpan::btnOKClick);
}

void TfrmWriteSpan::showEvent(QShowEvent* E) {
  TUnicodeform::showEvent(E);
  if (E->spontaneous()) return;
  // The window's command starts from empty fields and "Automatic"; the split command from the
  // open archive.
  // The open archive's name keeps its bytes (it need not be UTF-8).
  SetNameInEdit(edtInput, sourceArchive_);
  edtOutput->clear();
  cboSize->setCurrentIndex(0);
  // The keyboard starts in the first field still to fill.
  (sourceArchive_.isEmpty() ? edtInput : edtOutput)->setFocus();
}

void TfrmWriteSpan::btnOKClick() {
  const QString in = NameInEdit(edtInput);
  // A set is a zip whatever name was typed: the parts are named after x.zip.
  QString out = edtOutput->text();
  if (!out.isEmpty() && QFileInfo(out).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
    out += QStringLiteral(".zip");
  const QString sizeText = cboSize->currentText();
  const int index = cboSize->findText(sizeText, Qt::MatchExactly);
  int64_t size = 0;
  if (index >= 0) {
    size = SegmentSizes[index].Bytes;
  } else {
    bool ok = false;
    size = sizeText.toLongLong(&ok);
    if (!ok) {
      ShowError(QStringLiteral("'%1' is not a valid integer value").arg(sizeText));
      return;
    }
  }
  if (index == 0 && SpanMaster.IsFixedDrive(DiskDevices().DriveOf(Ansi(QFileInfo(out).absoluteFilePath())))) {
    ShowError(ui::St0195);
    return;
  }
  // The set's last part takes the output's own name: an existing file there (the archive to
  // span itself, say) is never replaced.
  if (Exists(out)) {
    ShowError(out + ": " + QString::fromLocal8Bit(std::strerror(EEXIST)));
    return;
  }
  SpanMaster.SetMaxVolumeSize(size);
  // Part names already taken before the run: a failed run removes only the parts it created.
  const QStringList before =
      QFileInfo(out).absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  const QSet<QString> existed(before.begin(), before.end());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int result = -9;
  try {
    result = SpanMaster.WriteSpannedSet(NameBytes(in), Ansi(out));
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    ShowError(QString::fromStdString(e.what()));
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  QApplication::restoreOverrideCursor();
  // The run's own count of parts: parts of an older, longer set beside it are none of this set.
  const int count = std::min(SpanMaster.CurrentPart() + 1, kMaxParts);
  const auto created = [&](int N) { return !existed.contains(QFileInfo(ComponentPartName(out, N)).fileName()); };
  const auto removeCreated = [&] {
    for (int n = 1; n <= count; ++n)
      if (created(n)) QFile::remove(ComponentPartName(out, n));
  };
  if (result != 0) {
    removeCreated();
    return;
  }
  const auto userName = [&](int N) { return N == count ? out : UserPartName(out, N); };
  // The user's files keep their place: a part name that is taken ends the run before any
  // rename, and the parts this run wrote are removed.
  for (int n = 1; n <= count; ++n) {
    if (!Exists(userName(n))) continue;
    removeCreated();
    ShowError(userName(n) + ": " + QString::fromLocal8Bit(std::strerror(EEXIST)));
    return;
  }
  for (int n = 1; n <= count; ++n) {
    if (!RenameNoReplace(ComponentPartName(out, n), userName(n))) {
      // The set is on disk but not under the names the user asked for: no success message.
      ShowError(userName(n) + ": " + QString::fromLocal8Bit(std::strerror(errno)));
      return;
    }
  }
  ShowInfo(ui::St0196);
}

}  // namespace qp::tools
