/*
 * Asks for passwords: one window sets the password and encryption method for adding files, the
 * other asks for the password of an entry. The first adapts its method choice to the open archive
 * on each show and, on OK, passes the input to the document in 7z add mode or else to the active
 * writer; Cancel clears both places. The second only holds the text until the caller fetches it
 * with takePassword. Both windows can be shown again, so their fields are emptied once the text
 * has been handed over.
 */
#include "app/dialogs/Password.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/ArchiveDocument.h"
#include "app/HelpTopic.h"
#include "app/dialogs/DialogCommon.h"
#include "app/tools/PasswordRules.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"
#include "engine/read/ArcDir.h"
#include "engine/write/CompBase.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {


// Starts in the same state that SetMasked(e, true) produces, hidden and bold, to match the
// initially ticked Mask box.
QLineEdit* MaskedEdit(QWidget* parent, const char* name) {
  auto* e = Named<QLineEdit>(parent, name);
  e->setEchoMode(QLineEdit::Password);
  QFont f = e->font();
  f.setBold(true);
  e->setFont(f);
  return e;
}

// Bold goes with the hidden state only; readable text is shown in normal weight.
void SetMasked(QLineEdit* e, bool on) {
  e->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
  QFont f = e->font();
  f.setBold(on);
  e->setFont(f);
}

// Clears a password field so that no copy of the text stays in the widget.
void Wipe(QLineEdit* e) {
  e->setText(QString(e->text().size(), QLatin1Char(' ')));
  e->clear();
}

// Without a writer the answer is false, so callers need no check of their own.
bool IsZipWriter(const TCompBase* w) { return w && dialogs::WriterRow(w) == QLatin1String("zip"); }

}  // namespace

// ---- TfrmPassword --------------------------------------------------------------------------

TfrmPassword::TfrmPassword(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmPassword", QStringLiteral("Password Encryption"));
  Label1 = Named<QLabel>(this, "Label1", QStringLiteral("PASSWORD POLICY:"));
  lblPP = Named<QLabel>(this, "lblPP", QStringLiteral("Password must at least 1 characters long."));
  lblPP->setWordWrap(true);
  lblPP->setMinimumSize(433, 73);
  lblPP->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  edtPass = MaskedEdit(this, "edtPass");
  edtVeri = MaskedEdit(this, "edtVeri");
  lblVeri = dialogs::Caption(this, "lblVeri", QStringLiteral("Please &confirm your password:"), edtVeri);
  cbMask = Named<QCheckBox>(this, "cbMask", QStringLiteral("&Mask Password"));
  cbMask->setChecked(true);
  gbencrypt = Named<QGroupBox>(this, "gbencrypt", QStringLiteral(" Encryption method"));
  ckbZip = Named<QRadioButton>(gbencrypt, "ckbZip", QStringLiteral("Zip 2.0 compatible encryption (weak/very fast/portable)"));
  ckb128 = Named<QRadioButton>(gbencrypt, "ckb128", QStringLiteral("128-Bit AES encryption (strong/fast)"));
  ckb192 = Named<QRadioButton>(gbencrypt, "ckb192", QStringLiteral("192-Bit AES encryption (stronger/slower)"));
  ckb256 = Named<QRadioButton>(gbencrypt, "ckb256", QStringLiteral("256-Bit AES encryption (strongest/slowest)"));
  ckbZip->setChecked(true);
  btnOk = Button(this, "btnOk", QStringLiteral("OK"));
  btnOk->setDefault(true);
  // Both fields start empty; UpdateOk enables the button once they match.
  btnOk->setEnabled(false);
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  btnHelp = Button(this, "btnHelp", QStringLiteral("&Help"));

  auto* methods = new QVBoxLayout(gbencrypt);
  for (QRadioButton* r : {ckbZip, ckb128, ckb192, ckb256}) methods->addWidget(r);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label1);
  v->addWidget(lblPP);
  v->addWidget(dialogs::Caption(this, "Label2", QStringLiteral("&Password:"), edtPass));
  v->addWidget(edtPass);
  v->addWidget(lblVeri);
  v->addWidget(edtVeri);
  v->addWidget(cbMask);
  v->addWidget(gbencrypt);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);
  v->addLayout(buttons);

  // While the password is readable, the confirmation field is read-only and has to be filled from
  // here, or the two would differ and OK would stay disabled.
  connect(edtPass, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!cbMask->isChecked()) edtVeri->setText(t);
    UpdateOk();
  });
  connect(edtVeri, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  // clicked reports the user's clicks only; setting the box from code does not run the handler.
  connect(cbMask, &QCheckBox::clicked, this, &TfrmPassword::cbMaskClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmPassword::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmPassword::btnCancelClick);
  connect(btnHelp, &QPushButton::clicked, this,
          [] { ShowHelpTopic(QStringLiteral("Password_Security_and_Encryption.htm")); });
}

bool TfrmPassword::CheckPasswordPolicy(const QString& password) {
  return tools::CheckPasswordPolicy(password, tools::HostPasswordPolicy());
}

// Two empty fields are equal too, so emptiness is tested separately. "abc" against "ab" keeps OK
// disabled.
void TfrmPassword::UpdateOk() { btnOk->setEnabled(!edtPass->text().isEmpty() && edtPass->text() == edtVeri->text()); }

// A readable password needs no confirmation: the second field then becomes read-only, takes the
// button colour as its background and receives a copy of the first. When masking is turned on
// again it is editable and still holds that copy.
void TfrmPassword::cbMaskClick() {
  const bool masked = cbMask->isChecked();
  SetMasked(edtPass, masked);
  SetMasked(edtVeri, masked);
  edtVeri->setReadOnly(!masked);
  lblVeri->setEnabled(masked);
  QPalette p = edtVeri->palette();
  p.setColor(QPalette::Base, masked ? edtPass->palette().color(QPalette::Base) : palette().color(QPalette::Button));
  edtVeri->setPalette(p);
  if (!masked) edtVeri->setText(edtPass->text());
  UpdateOk();
}

void TfrmPassword::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Restoring a minimised window must not reset the method the user has chosen.
  if (e->spontaneous()) return;
  tools::ShowPolicyText(Label1, lblPP, tools::HostPasswordPolicy());
  // Without a host there is no document; the method group is then disabled, and the code below has
  // to cope with a null m.
  TArchiveDocument* m = DialogHost() ? &DialogHost()->Document() : nullptr;
  TCompBase* writer = m ? m->ActiveCompressor : nullptr;
  // The method applies to zip archives only; other writers take the password alone.
  const bool zip = IsZipWriter(writer) || (m && !writer && m->ArcDir1->ArcType() == atZip && !m->SevenZipAddMode);
  // The open archive's name decides; the name of a new archive is looked at only when none is
  // open.
  const QString archive = dialogs::OpenArchive();
  const bool sevenZip = dialogs::Extension(archive) == QLatin1String(".7z") ||
                        (m && archive.isEmpty() && dialogs::Extension(m->NewArchiveName) == QLatin1String(".7z"));
  gbencrypt->setEnabled(zip && !sevenZip);
  for (QRadioButton* r : {ckbZip, ckb128, ckb192, ckb256}) r->setEnabled(gbencrypt->isEnabled());
  // The choice is greyed out for 7z, so the mark just shows 256-bit AES as the method.
  if (sevenZip) ckb256->setChecked(true);
  UpdateOk();
}

// The target is the document's password in 7z add mode, otherwise the active writer. With neither
// there is nobody to take the password, and the window stays open with its input.
void TfrmPassword::btnOkClick() {
  TArchiveDocument* m = DialogHost() ? &DialogHost()->Document() : nullptr;
  const QString password = edtPass->text();
  const bool same = password == edtVeri->text();
  if (m && m->SevenZipAddMode) {
    // The earlier password goes before the new one is checked, so a refused input leaves none
    // behind. The window then stays open for a correction.
    m->ArchivePassword.Wipe();
    if (same && !password.isEmpty() && !CheckPasswordPolicy(password)) {
      ShowError(ui::St0256);
      return;
    }
    m->ArchivePassword.Set(password);
  } else if (m && m->ActiveCompressor) {
    TCompBase* w = m->ActiveCompressor;
    // Password and method are reset first, so nothing from an earlier add remains on the writer.
    w->SetPassword("");
    w->SetEncryptionMethod(emNone);
    if (same) {
      w->SetPassword(password.toStdString());
      // Writers for other formats stay at emNone and get the password alone. With none of the
      // three AES buttons checked, the Zip 2.0 method is used.
      if (IsZipWriter(w))
        w->SetEncryptionMethod(ckb128->isChecked()   ? emAes2_128
                               : ckb192->isChecked() ? emAes2_192
                               : ckb256->isChecked() ? emAes2_256
                                                     : emZip_V2);
    }
  } else {
    return;
  }
  // Emptying the fields also runs UpdateOk through textChanged, so OK is disabled again for the
  // next show. The password was copied out above.
  Wipe(edtPass);
  Wipe(edtVeri);
  done(QDialog::Accepted);
}

// Undoes more than this window's input: a password set earlier on the document or the writer is
// dropped as well, so the add cannot go on with an old one.
void TfrmPassword::btnCancelClick() {
  Wipe(edtPass);
  Wipe(edtVeri);
  if (TArchiveDocument* m = DialogHost() ? &DialogHost()->Document() : nullptr) {
    m->ArchivePassword.Wipe();
    if (m->ActiveCompressor) {
      m->ActiveCompressor->SetPassword("");
      m->ActiveCompressor->SetEncryptionMethod(emNone);
    }
  }
  // Differs from QDialog::Accepted, which is 1, so callers can tell it from OK.
  done(2);
}

// The dialog is kept for the next add: closing it any other way would leave the typed
// password in its fields and an earlier one on the writer.
void TfrmPassword::reject() { btnCancelClick(); }

// ---- TfrmUnPass ----------------------------------------------------------------------------

TfrmUnPass::TfrmUnPass(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmUnPass", QStringLiteral("Password"));
  lblFN = Named<TPathLabel>(this, "lblFN");
  lblFN->setMinimumWidth(300);
  edtPass = MaskedEdit(this, "edtPass");
  cbMask = Named<QCheckBox>(this, "cbMask", QStringLiteral("&Mask Password"));
  cbMask->setChecked(true);
  btnOk = Button(this, "btnOk", QStringLiteral("&OK"));
  btnOk->setDefault(true);
  btnOk->setEnabled(false);
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  btnHelp = Button(this, "btnHelp", QStringLiteral("&Help"));
  auto* form = new QFormLayout;
  form->addRow(dialogs::Caption(this, "Label1", QStringLiteral("&Password for:"), edtPass), lblFN);
  form->addRow(QString(), edtPass);
  form->addRow(QString(), cbMask);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);
  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addLayout(buttons);
  // With a single field there is nothing to compare; any text enables OK.
  connect(edtPass, &QLineEdit::textChanged, this, [this](const QString& t) { btnOk->setEnabled(!t.isEmpty()); });
  connect(cbMask, &QCheckBox::clicked, this, [this] { SetMasked(edtPass, cbMask->isChecked()); });
  // The text stays in the field here, because the caller fetches it with takePassword after the
  // window has closed.
  connect(btnOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    Wipe(edtPass);
    done(2);
  });
  connect(btnHelp, &QPushButton::clicked, this,
          [] { ShowHelpTopic(QStringLiteral("Password_Security_and_Encryption.htm")); });
}

void TfrmUnPass::setEntryName(const QString& name) { lblFN->SetCaption(name); }

// Meant to be called once per answer: the text is copied before the field is wiped, so a second
// call returns an empty string.
QString TfrmUnPass::takePassword() {
  const QString password = edtPass->text();
  Wipe(edtPass);
  return password;
}

void TfrmUnPass::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Text left in the field is selected, so typing replaces it. A window that is merely restored
  // keeps its cursor and selection.
  if (!e->spontaneous()) edtPass->selectAll();
}

}  // namespace qp
