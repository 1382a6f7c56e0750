/*
 * Two dialogs that encrypt or decrypt one file, built on a shared base with the name and password
 * fields and the progress display. A click checks the input and then runs EncryptFile or
 * DecryptFile within the handler, with the form passed along as the receiver of progress. A
 * counter in each form is 0 when idle, 1 during a run and higher once a stop is requested. The
 * progress call handles pending window messages, so a click or Escape can raise the counter, and
 * then throws EAbort to leave the run. The counter must be back at 0 before the form is closed,
 * because done() refuses to close it otherwise.
 */
#include "app/tools/Encrypt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/tools/FormBuild.h"
#include "app/tools/PasswordRules.h"
#include "app/tools/ToolHost.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/UiTextNames.h"
#include "filetools/ToolErrors.h"

namespace qp::tools {

static const QChar kBullet(0x2022);

// Bold goes together with the hidden state, the same look that BoldPassword gives a new field.
static void Mask(QLineEdit* E, bool On) {
  E->setEchoMode(On ? QLineEdit::Password : QLineEdit::Normal);
  QFont f = E->font();
  f.setBold(On);
  E->setFont(f);
}

// Round half to even, as the bar positions have always been rounded.
static int RoundEven(double V) { return static_cast<int>(std::nearbyint(V)); }

static QLineEdit* BoldPassword(QWidget* Parent, const char* Name) {
  auto* e = Named<QLineEdit>(Parent, Name);
  e->setEchoMode(QLineEdit::Password);
  QFont f = e->font();
  f.setBold(true);
  e->setFont(f);
  return e;
}

// ---- shared part ----------------------------------------------------------------------------

TFileCipherForm::TFileCipherForm(QWidget* Parent, const char* Name, const QString& Caption) : TUnicodeform(Parent) {
  // The base only fills Fields and ProgressRow and installs no layout. Each derived constructor
  // must add both to its own layout.
  FormCenter1 = StartForm(this, Name, Caption);
  QHBoxLayout* inRow = BrowseRow(this, "edtInput", "btnBrowse", edtInput, btnBrowse);
  // The name can't be typed; it comes from the browse button or setInputFile. The change of text
  // then lets the derived form propose an output name.
  edtInput->setReadOnly(true);
  edtOutput = Named<QLineEdit>(this, "edtOutput");
  edtPass = BoldPassword(this, "edtPass");
  ProgressBar1 = Named<QProgressBar>(this, "ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->hide();
  lblDone = Named<QLabel>(this, "lblDone");
  Fields = new QFormLayout;
  Fields->addRow(Named<QLabel>(this, "Label1", "Input File:"), inRow);
  Fields->addRow(Named<QLabel>(this, "Label2", "Output File:"), edtOutput);
  Fields->addRow(Named<QLabel>(this, "Label3", "Password:"), edtPass);
  ProgressRow = new QHBoxLayout;
  ProgressRow->addWidget(ProgressBar1, 1);
  ProgressRow->addWidget(lblDone);
}

// The edits keep a name's own bytes (it need not be UTF-8) and show its readable form.
QString TFileCipherForm::inputFile() const { return NameInEdit(edtInput); }

void TFileCipherForm::setInputFile(const QString& path) { SetNameInEdit(edtInput, path); }

std::string TFileCipherForm::InputBytes() const { return NameBytes(NameInEdit(edtInput)); }

std::string TFileCipherForm::OutputBytes() const { return NameBytes(NameInEdit(edtOutput)); }

// Draws at most once per 100 ticks and returns false for the calls in between. The derived forms
// look for a stop request only after true, since only then have new clicks been handled.
bool TFileCipherForm::DrawProgress(int64_t Min, int64_t Max, int64_t Pos) {
  const uint64_t now = TickCount();
  if (now < NextProgressTick) return false;
  NextProgressTick = now + 100;
  // Messages are handled before the return, so a stop click waiting here is seen by the caller in
  // this same call.
  HostProcessMessages();
  // With Min 0 and Max 200, Pos 50 gives 25 and Pos 25 gives 12.5, which rounds to 12. An empty
  // range shows 100 and avoids a division by zero.
  const int p = Max > Min ? RoundEven(100.0 / double(Max - Min) * double(Pos - Min)) : 100;
  ProgressBar1->setValue(p);
  lblDone->setText(QString::number(p) + "%");
  ProgressBar1->repaint();
  return true;
}

// Both forms call this after every run, stopped and failed ones included, so 100% says only that
// the run is over.
void TFileCipherForm::ShowFinished() {
  ProgressBar1->setValue(100);
  lblDone->setText(QString::number(ProgressBar1->value()) + "%");
}

void TFileCipherForm::ClearFields() {
  // The input goes first: clearing it fires textChanged, and the Encrypt form answers by writing a
  // proposed name into the output field. Clearing the output afterwards removes that again.
  edtInput->clear();
  edtOutput->clear();
  edtPass->clear();
  ProgressBar1->hide();
  ProgressBar1->setValue(0);
  lblDone->clear();
}

// ---- TfrmEncrypt ----------------------------------------------------------------------------

TfrmEncrypt::TfrmEncrypt(QWidget* Parent) : TFileCipherForm(Parent, "frmEncrypt", "QPE-Encrypt") {
  edtConfirm = BoldPassword(this, "edtConfirm");
  cbMask = Named<QCheckBox>(this, "cbMask", "&Hide Password");
  cbMask->setChecked(true);
  cboAlgo = Named<QComboBox>(this, "cboAlgo");
  // The position in this list is what btnEncryptClick hands to SetEncryptCipherIndex, so the order
  // must match the indexes expected there.
  cboAlgo->addItems({"AES-256 Bit", "Twofish-256 Bit"});
  auto* options = Named<QGroupBox>(this, "GroupBox1", " Options ");
  ckbHide = Named<QCheckBox>(options, "ckbHide", "Hide &Filename");
  (new QVBoxLayout(options))->addWidget(ckbHide);
  Label6 = Named<QLabel>(this, "Label6", "PASSWORD POLICY:");
  lblPP = Named<QLabel>(this, "lblPP");
  pbPwd = Named<QProgressBar>(this, "pbPwd");
  Label7 = Named<QLabel>(this, "Label7", "Password quality:");
  // The quality bar and its label are hidden and belong to no layout, though edtPassChange keeps
  // the bar's value up to date.
  pbPwd->hide();
  Label7->hide();
  btnEncrypt = Named<QPushButton>(this, "btnEncrypt", "&Encrypt");
  btnClose = Named<QPushButton>(this, "btnClose", "&Close");

  lblConfirm = Named<QLabel>(this, "Label4", "Confirm:");
  Fields->addRow(lblConfirm, edtConfirm);
  Fields->addRow(QString(), cbMask);
  Fields->addRow(Named<QLabel>(this, "Label5", "Algorithm:"), cboAlgo);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnEncrypt);
  buttons->addWidget(btnClose);
  auto* all = new QVBoxLayout(this);
  all->addLayout(Fields);
  all->addWidget(options);
  all->addWidget(Label6);
  all->addWidget(lblPP);
  all->addLayout(ProgressRow);
  all->addLayout(buttons);
  resize(460, sizeHint().height());

  connect(btnEncrypt, &QPushButton::clicked, this, &TfrmEncrypt::btnEncryptClick);
  // reject() ends in done(), so this button during a run asks for a stop instead of closing the
  // form.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnBrowse, &QToolButton::clicked, this, &TfrmEncrypt::btnBrowseClick);
  connect(edtInput, &QLineEdit::textChanged, this, &TfrmEncrypt::edtInputChange);
  connect(edtPass, &QLineEdit::textChanged, this, &TfrmEncrypt::edtPassChange);
  connect(cbMask, &QCheckBox::clicked, this, &TfrmEncrypt::cbMaskClick);
}

bool TfrmEncrypt::CheckPasswordPolicy(const QString& Password) const {
  // The qualified name is needed because this method hides the free function of the same name.
  return qp::tools::CheckPasswordPolicy(Password, HostPasswordPolicy());
}

void TfrmEncrypt::showEvent(QShowEvent* E) {
  TUnicodeform::showEvent(E);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. They must not reset the chosen algorithm.
  if (E->spontaneous()) return;
  ShowPolicyText(Label6, lblPP, HostPasswordPolicy());
  // The policy text has just changed, so the layout is brought up to date before its size hint is
  // used for the height.
  layout()->activate();
  resize(width(), sizeHint().height());
  cboAlgo->setCurrentIndex(0);
  Mask(edtPass, cbMask->isChecked());
  Mask(edtConfirm, cbMask->isChecked());
}

void TfrmEncrypt::edtInputChange() {
  const QString in = inputFile();
  const QFileInfo fi(in);
  // Only the file name is searched for a dot, so one in a folder name does no harm:
  // "/a/report.txt" gives "/a/report.qpe", and "/a.b/data" gives "/a.b/data.qpe".
  const QString suffix = fi.fileName().contains('.') ? fi.fileName().mid(fi.fileName().lastIndexOf('.')) : QString();
  SetNameInEdit(edtOutput, in.left(in.size() - suffix.size()) + ".qpe");
}

void TfrmEncrypt::edtPassChange() {
  // With the password visible, the confirmation is read-only and follows each keystroke, so the
  // comparison in btnEncryptClick still holds.
  if (!cbMask->isChecked()) edtConfirm->setText(edtPass->text());
  pbPwd->setRange(0, 100);
  pbPwd->setValue(StrengthPercent(edtPass->text()));
}

void TfrmEncrypt::cbMaskClick() {
  const bool on = cbMask->isChecked();
  Mask(edtPass, on);
  Mask(edtConfirm, on);
  // A visible password needs no second typing. The confirmation is locked, takes the button colour
  // as background and is filled at once, because edtPassChange copies only on the next change.
  // Hiding the password again unlocks the field and keeps its text.
  edtConfirm->setReadOnly(!on);
  lblConfirm->setEnabled(on);
  if (on) {
    edtConfirm->setPalette(edtPass->palette());
  } else {
    edtConfirm->setText(edtPass->text());
    QPalette p = edtConfirm->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    edtConfirm->setPalette(p);
  }
}

void TfrmEncrypt::btnBrowseClick() {
  BrowseInto(edtInput, ui::St0338, ui::St0318);
}

void TfrmEncrypt::Progress(int64_t Min, int64_t Max, int64_t Pos) {
  // The run's own click has set the count to 1, so anything above that is a stop request. The
  // exception leaves EncryptFile and is caught in btnEncryptClick.
  if (DrawProgress(Min, Max, Pos) && ClickCount > 1) throw EAbort();
}

void TfrmEncrypt::btnEncryptClick() {
  // A press during a run is the Abort button: it asks the run to stop and nothing else.
  if (ClickCount != 0) {
    // close() may lead to done(), which counts once more. That does no harm, since Progress asks
    // only whether the count is above 1.
    ++ClickCount;
    close();
    return;
  }
  const std::string output = OutputBytes();
  // An existing output file needs an explicit Yes. Any other answer returns with the fields
  // untouched.
  if (!output.empty() && NameExists(NameText(output)) &&
      ShowMessageBox(ui::St0315, QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  if (edtInput->text().isEmpty()) {
    ShowError(ui::St0316);
    return;
  }
  if (edtPass->text() != edtConfirm->text()) {
    ShowError(ui::St0317);
    return;
  }
  if (!CheckPasswordPolicy(edtPass->text())) {
    ShowError(ui::St0256);
    return;
  }
  // The cipher is set apart from the call, as EncryptFile takes no argument for it; it has to be
  // set before the run.
  SetEncryptCipherIndex(cboAlgo->currentIndex());
  const std::string input = InputBytes();
  // Unless the name is to be hidden, only its last part is stored: "/a/report.txt" goes in as
  // "report.txt", without the folder.
  const std::string stored = ckbHide->isChecked() ? HiddenStoredName(input) : std::filesystem::path(input).filename().string();
  // From here until the reset to 0, a press of this button or an attempt to close the form counts
  // as a stop request.
  ClickCount = 1;
  btnEncrypt->setText(ui::St0314);
  ProgressBar1->show();
  // Zero lets the first progress call draw at once, whatever the previous run left here.
  NextProgressTick = 0;
  std::string password = Ansi(edtPass->text());
  try {
    EncryptFile(input, output, password, stored, this);
  } catch (const EAbort&) {
    ShowError(ui::St0313);
  } catch (const std::exception& e) {
    ShowError(QString::fromStdString(e.what()));
  }
  // The handlers above do not return, so the local copy of the password is wiped after success, a
  // stop or an error alike.
  qcl::OverwriteString(password);
  ShowFinished();
  // Must come before close(): with a count other than 0, done() would only record another stop
  // request and leave the form open.
  ClickCount = 0;
  btnEncrypt->setText(ui::St0312);
  ProgressBar1->hide();
  // An Abort (or Escape) has hidden the form already, and closing a hidden form never gets
  // to done(): the fields, the password among them, are emptied here.
  FormClose();
  close();
}

void TfrmEncrypt::FormClose() {
  // Clearing the password reaches the confirmation only while the password is visible, so that
  // field is cleared separately. Running this twice, here and again through done(), changes
  // nothing more.
  ClearFields();
  edtConfirm->clear();
}

void TfrmEncrypt::done(int R) {
  // Escape or the close box during a run is the Abort button: the form stays until the run
  // has noticed the request (it went on behind the hidden form and wrote its output).
  if (ClickCount != 0) {
    ++ClickCount;
    return;
  }
  // QDialog's accept() and reject() both end in done(), so the password fields are emptied on
  // either way out.
  FormClose();
  TUnicodeform::done(R);
}

// ---- TfrmDecrypt ----------------------------------------------------------------------------

TfrmDecrypt::TfrmDecrypt(QWidget* Parent) : TFileCipherForm(Parent, "frmDecrypt", "QPE-Decrypt") {
  btnDecrypt = Named<QPushButton>(this, "btnDecrypt", "Decrypt");
  btnDecrypt->setDefault(true);
  btnCancel = Named<QPushButton>(this, "btnCancel", "&Close");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnDecrypt);
  buttons->addWidget(btnCancel);
  auto* all = new QVBoxLayout(this);
  all->addLayout(Fields);
  all->addLayout(ProgressRow);
  all->addLayout(buttons);
  resize(460, sizeHint().height());

  connect(btnDecrypt, &QPushButton::clicked, this, &TfrmDecrypt::btnDecryptClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    // Close during a run asks the run to stop; the form closes when it has.
    if (CancelCount != 0) ++CancelCount;
    else reject();
  });
  connect(btnBrowse, &QToolButton::clicked, this, &TfrmDecrypt::btnBrowseClick);
  connect(edtInput, &QLineEdit::textChanged, this, &TfrmDecrypt::edtInputChange);
}

void TfrmDecrypt::edtInputChange() {
  // ClearFields empties the input too, and no name should be proposed for that.
  if (edtInput->text().isEmpty()) return;
  SetNameInEdit(edtOutput, NameText(ProposedOutputName(InputBytes())));
}

void TfrmDecrypt::btnBrowseClick() {
  BrowseInto(edtInput, ui::St0338, ui::od14);
}

void TfrmDecrypt::ReportProgress(int64_t Min, int64_t Max, int64_t Pos) {
  // Works as in the Encrypt form: the count is 1 while the run goes on, and closing the form or
  // pressing Close raises it.
  if (DrawProgress(Min, Max, Pos) && CancelCount > 1) throw EAbort();
}

void TfrmDecrypt::btnDecryptClick() {
  // A second press during a run does nothing here; stopping is left to the Close button, Escape
  // and the close box.
  if (CancelCount != 0) return;
  const std::string in = InputBytes(), out = OutputBytes();
  const auto refuse = [](const char* Text) { ShowMessageBox(QString::fromLatin1(Text), QMessageBox::Critical); };
  // Unlike the Encrypt form, this one offers no overwriting: an existing output file ends the
  // attempt.
  if (!out.empty() && NameExists(NameText(out))) return refuse("Output file already exists, please enter an other file name.");
  if (in.empty()) return refuse("Please enter an input file.");
  if (out.empty()) return refuse("Please enter an output file.");
  if (in == out) return refuse("Input and output files are the same.");
  std::string password = Ansi(edtPass->text());
  // A file in the current format carries a check text, so a wrong password is found before any
  // output is written. For other files only the run can tell, through EWrongPassword.
  const bool current = IsCurrentFormat(in);
  // A header cut before its check text is a damaged file, which the run itself reports.
  const std::string check = current ? ReadCheckText(in) : std::string();
  if (!check.empty() && PasswordCheckTextOf(password) != check) {
    // This early return never reaches the wipe after the run, so the copy is wiped here.
    qcl::OverwriteString(password);
    return refuse("Wrong Password!");
  }
  // Set before the messages are handled below. A second click waiting there is then ignored by the
  // test at the top, and a close request counts as a cancel.
  CancelCount = 1;
  NextProgressTick = 0;
  ProgressBar1->show();
  HostProcessMessages();
  // Only a wrong password keeps the form open, with its fields intact for another try. Success, a
  // cancel and other failures all close it.
  bool closeAfter = true;
  try {
    DecryptFile(in, out, password, this);
    // Only files not in the current format get this message; for the others the form just closes.
    if (!current) {
      ProgressBar1->hide();
      ShowMessageBox(QStringLiteral("The file was successfuly decrypted!"), QMessageBox::Information);
    }
  } catch (const EAbort&) {
    ShowError(ui::St0111);
  } catch (const EWrongPassword&) {
    refuse("Wrong Password!");
    closeAfter = false;
  } catch (const std::exception&) {
    refuse("Decryption failed!");
  }
  qcl::OverwriteString(password);
  ShowFinished();
  // Has to be 0 before reject(), because done() takes any other value as a running job and keeps
  // the form open.
  CancelCount = 0;
  if (!closeAfter) {
    ProgressBar1->hide();
    return;
  }
  // Emptied here as well as in done(), so the password is gone even if the form is already hidden.
  FormClose();
  reject();
}

void TfrmDecrypt::FormClose() { ClearFields(); }

void TfrmDecrypt::done(int R) {
  // Escape or the close box during a run is the Close button: a cancel request, and the
  // form closes when the run has stopped.
  if (CancelCount != 0) {
    ++CancelCount;
    return;
  }
  // Reached only when no run is active, so the fields are never emptied under a running
  // DecryptFile.
  FormClose();
  TUnicodeform::done(R);
}

}  // namespace qp::tools
