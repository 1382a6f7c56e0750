/*
 * Drives the dialog in which a password for a new archive is typed twice, and opens the help
 * topics of the shell's forms. Each showing reads the policy rules, sets up the cipher choice from
 * the two purpose flags and leaves OK disabled until both fields hold the same non-empty text. OK
 * checks the policy, moves the password into pending_ and empties the fields; Cancel only empties
 * them. Both end in done, which clears the purpose flags, so a caller sets them before each
 * showing and reads the password and cipher afterwards.
 */
#include "shell/PasswordAdd.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/SettingsFile.h"
#include "engine/component/Base.h"
#include "shell/MainAdd.h"
#include "shell/ShellForms.h"
#include "shell/ShellTexts.h"

namespace qp::shell {

namespace {

// Switches echo mode and bold type together, so the constructor and cbMaskClick give a field the
// same look for the same state.
void SetMasked(QLineEdit* e, bool masked) {
  e->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  QFont f = e->font();
  f.setBold(masked);
  e->setFont(f);
}

}  // namespace

void ShowShellHelp(const QString& topic) {
  // The extract-to dialog stands in as the main form while it shows: its owner is the window.
  const TfrmMainAdd* main = nullptr;
  // Climbs from the current main form through its parents until a TfrmMainAdd turns up; if none
  // does, main stays null, the file name is empty and the error box is shown.
  for (QWidget* w = MainForm(); w && !main; w = w->parentWidget()) main = qobject_cast<TfrmMainAdd*>(w);
  const QString file = main ? main->HelpFileName : QString();
  if (!file.isEmpty() && QFileInfo::exists(file)) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file + topic));
    return;
  }
  ShowError(txt::St0107);
}

TfrmPasswordAdd::TfrmPasswordAdd(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmPasswordAdd"));
  setWindowTitle(QStringLiteral("Password Encryption"));
  new TFormCenter(this);
  lblTop = Named<QLabel>(this, "lblTop", QStringLiteral("PASSWORD POLICY:"));
  lblPP = Named<QLabel>(this, "lblPP");
  lblPP->setWordWrap(true);
  lblPP->setMinimumSize(409, 73);
  lblPP->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblPass = Named<QLabel>(this, "lblPass", QStringLiteral("&Password:"));
  edtPass = Named<QLineEdit>(this, "edtPass");
  lblVeri = Named<QLabel>(this, "lblVeri", QStringLiteral("Please &confirm your password:"));
  edtVeri = Named<QLineEdit>(this, "edtVeri");
  lblPass->setBuddy(edtPass);
  lblVeri->setBuddy(edtVeri);
  for (QLineEdit* e : {edtPass, edtVeri}) {
    SetMasked(e, true);
    // U+2022 is the mask character of the style's password echo where the style allows it.
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  }
  cbMask = Named<QCheckBox>(this, "cbMask", QStringLiteral("&Mask Password"));
  cbMask->setChecked(true);
  gbencrypt = Named<QGroupBox>(this, "gbencrypt", QStringLiteral("Encryption Method"));
  ckbZip = Named<QRadioButton>(gbencrypt, "ckbZip", QStringLiteral("Zip 2.0 compatible encryption (weak/ fast/ portable)"));
  ckb128 = Named<QRadioButton>(gbencrypt, "ckb128", QStringLiteral("128-Bit AES (strong/ fast) "));
  ckb192 = Named<QRadioButton>(gbencrypt, "ckb192", QStringLiteral("192-Bit AES (stronger/slower)"));
  ckb256 = Named<QRadioButton>(gbencrypt, "ckb256", QStringLiteral("256-Bit AES (slowest/ strongest/ recommended)"));
  ckbZip->setChecked(true);
  auto* methods = new QVBoxLayout(gbencrypt);
  for (QRadioButton* r : {ckbZip, ckb128, ckb192, ckb256}) methods->addWidget(r);
  btnOk = Named<QPushButton>(this, "btnOk", QStringLiteral("&OK"));
  btnOk->setDefault(true);
  // Both fields start empty; from here on UpdateOk decides the state of the button.
  btnOk->setEnabled(false);
  btnCancel = Named<QPushButton>(this, "btnCancel", QStringLiteral("Cancel"));
  btnHelp = Named<QPushButton>(this, "btnHelp", QStringLiteral("&Help"));

  auto* all = new QVBoxLayout(this);
  all->addWidget(lblTop);
  all->addWidget(lblPP);
  auto* grid = new QGridLayout;
  grid->addWidget(lblPass, 0, 0);
  grid->addWidget(edtPass, 0, 1);
  grid->addWidget(lblVeri, 1, 0);
  grid->addWidget(edtVeri, 1, 1);
  grid->addWidget(cbMask, 2, 1);
  all->addLayout(grid);
  all->addWidget(gbencrypt);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  all->addLayout(buttons);
  resize(425, 344);

  connect(edtPass, &QLineEdit::textChanged, this, [this](const QString& t) {
    // While the mask is off the confirmation is read-only and follows the password, since
    // otherwise the two could never match again and OK would stay disabled.
    if (!cbMask->isChecked()) edtVeri->setText(t);
    UpdateOk();
  });
  // An empty confirmation never enables OK: it would "encrypt" with no password.
  connect(edtVeri, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  // The clicked signal comes only from the user, so a setChecked in code would change the box
  // without running cbMaskClick.
  connect(cbMask, &QCheckBox::clicked, this, [this] { cbMaskClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnHelp, &QPushButton::clicked, this,
          [] { ShowShellHelp(QStringLiteral("::/Password_Security_and_Encryption.htm")); });
}

TfrmPasswordAdd::~TfrmPasswordAdd() { ForgetPassword(); }

void TfrmPasswordAdd::ForgetPassword() { WipeSecret(pending_); }

// The buttons share one group box and exclude each other, so the order of the tests does not
// matter. Zip 2.0 is the answer when no AES button is checked. The choice survives closing, so it
// can be read after OK.
TEncryptionMethod TfrmPasswordAdd::EncryptionMethod() const {
  if (ckb128->isChecked()) return emAes2_128;
  if (ckb192->isChecked()) return emAes2_192;
  if (ckb256->isChecked()) return emAes2_256;
  return emZip_V2;
}

// With MinLength 8 and only Number set, the text is the St0257 line with 8 in place of %d,
// followed by the St0260 line. The length line appears even for 0, and the symbol line, being the
// last, gets no line break.
QString TfrmPasswordAdd::PolicyText(const TPasswordPolicy& p) {
  QString t = QString(txt::St0257).replace(QLatin1String("%d"), QString::number(p.MinLength)) + QLatin1Char('\n');
  if (p.LowerCase) t += txt::St0258 + QLatin1Char('\n');
  if (p.UpperCase) t += txt::St0259 + QLatin1Char('\n');
  if (p.Number) t += txt::St0260 + QLatin1Char('\n');
  if (p.Symbol) t += txt::St0261;
  return t;
}

void TfrmPasswordAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // A spontaneous show event comes from the window system, for example on restoring a minimized
  // window; it must not reread the rules or move the focus while the user is typing.
  if (e->spontaneous()) return;
  // Without a settings file or a Password section policy_ keeps its present values; with the
  // section, a missing key counts as not required, or as length 0.
  if (SettingsIni && SettingsIni->SectionExists("Password")) {
    policy_.LowerCase = SettingsIni->ReadBool("Password", "LowerCase", false);
    policy_.UpperCase = SettingsIni->ReadBool("Password", "UpperCase", false);
    policy_.Number = SettingsIni->ReadBool("Password", "Number", false);
    policy_.Symbol = SettingsIni->ReadBool("Password", "Punkt", false);
    policy_.MinLength = SettingsIni->ReadInteger("Password", "Length", 0);
  }
  lblPP->setText(PolicyText(policy_));
  // If both flags are set, 7z wins and the choice is locked. The choice is also locked when
  // neither is set, and then the button checked before stays checked.
  gbencrypt->setEnabled(PasswordForZip && !PasswordFor7z);
  for (QRadioButton* r : {ckbZip, ckb128, ckb192, ckb256}) r->setEnabled(gbencrypt->isEnabled());
  // This stays checked after closing, so a later zip showing opens with 256-bit AES selected until
  // another button is chosen.
  if (PasswordFor7z) ckb256->setChecked(true);
  UpdateOk();
  edtPass->setFocus();
}

// Typing "abc" and then "ab" keeps OK disabled; the third letter of the confirmation enables it.
// The policy is not tested here but in btnOkClick, so a password that breaks it still enables OK
// and then gets the error box.
void TfrmPasswordAdd::UpdateOk() {
  btnOk->setEnabled(!edtPass->text().isEmpty() && edtPass->text() == edtVeri->text());
}

void TfrmPasswordAdd::cbMaskClick() {
  const bool masked = cbMask->isChecked();
  SetMasked(edtPass, masked);
  SetMasked(edtVeri, masked);
  lblVeri->setEnabled(masked);
  // Read-only blocks the keyboard but not setText, which the mirroring from edtPass relies on.
  edtVeri->setReadOnly(!masked);
  QPalette p = edtVeri->palette();
  // The confirmation takes the button colour while it cannot be edited, and gets the base colour
  // of edtPass back when masking returns.
  p.setColor(QPalette::Base, masked ? edtPass->palette().color(QPalette::Base) : palette().color(QPalette::Button));
  edtVeri->setPalette(p);
  // Brings over what was typed before the mask went off; later changes arrive through the
  // textChanged handler. Turning the mask on again keeps the mirrored text, so OK stays enabled.
  if (!masked) edtVeri->setText(edtPass->text());
  UpdateOk();
}

void TfrmPasswordAdd::ClearEdits() {
  // Overwrite before clearing, so the line edits' buffers keep no copy of the password.
  for (QLineEdit* e : {edtPass, edtVeri}) {
    // Each setText and clear emits textChanged, so UpdateOk runs along the way and OK ends up
    // disabled with both fields empty.
    e->setText(QString(e->text().size(), QLatin1Char(' ')));
    e->clear();
  }
}

void TfrmPasswordAdd::btnOkClick() {
  // The earlier password goes first, so an attempt refused below leaves PendingPassword empty
  // instead of returning the old one.
  ForgetPassword();
  const QString password = edtPass->text();
  // Repeats the test of UpdateOk because this method is public and can be called without the
  // button.
  if (password.isEmpty() || password != edtVeri->text()) return;
  if (!CheckPasswordPolicy(password)) {
    ShowError(txt::St0256);
    // The dialog stays open with both fields untouched, so the user can correct the password.
    return;
  }
  // The password is kept as UTF-8, so its byte count can exceed its character count: one "ä" takes
  // two bytes. The temporary array is overwritten once pending_ has its copy.
  QByteArray bytes = password.toUtf8();
  pending_.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  bytes.fill('\0');
  ClearEdits();
  done(QDialog::Accepted);
}

// Leaves pending_ alone, so a password accepted by an earlier OK is still there after a Cancel.
void TfrmPasswordAdd::btnCancelClick() {
  ClearEdits();
  done(QDialog::Rejected);
}

// The dialog is shown again within the run: closing it any other way would keep the typed
// password in its edits.
void TfrmPasswordAdd::reject() { btnCancelClick(); }

// OK, Cancel and reject all pass through here, so neither flag can carry over into the next
// showing.
void TfrmPasswordAdd::done(int result) {
  PasswordForZip = false;
  PasswordFor7z = false;
  TUnicodeform::done(result);
}

}  // namespace qp::shell
