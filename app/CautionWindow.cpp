/*
 * Builds the warning shown before a risky entry is opened and turns the answer into a dialog
 * result. Yes and No each end the dialog through done(), which emits finished, and that signal
 * runs the one place where the check box is saved. The buttons therefore need no saving code of
 * their own.
 */
#include "app/CautionWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/Main.h"
#include "common/FormHelpers.h"
#include "common/SettingsFile.h"

namespace qp {

TfrmUnsafe::TfrmUnsafe(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmUnsafe"));
  setWindowTitle(QStringLiteral("Quillpack Caution"));
  new TFormCenter(this);
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("imgIcon"));
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  top->addWidget(icon);
  auto* texts = new QVBoxLayout;
  lblNo1 = new QLabel(QStringLiteral("This archive has a potentially unsafe file type of"), this);
  lblNo1->setObjectName(QStringLiteral("lblNo1"));
  // The type and name labels start without text; they need filling before the window is shown, or
  // the sentence begun in lblNo1 has no ending.
  lblType = new QLabel(this);
  lblType->setObjectName(QStringLiteral("lblType"));
  QFont bold = lblType->font();
  bold.setBold(true);
  lblType->setFont(bold);
  lblName = new QLabel(this);
  lblName->setObjectName(QStringLiteral("lblName"));
  lblNo2 = new QLabel(QStringLiteral("You should not open this file if you recieved or downloaded\nit from an untrusted "
                                     "source.\n\nDo you still want to open this file?"),
                      this);
  lblNo2->setObjectName(QStringLiteral("lblNo2"));
  // This order makes the labels read as one message: the sentence, the type in bold, the name,
  // then the question.
  for (QLabel* l : {lblNo1, lblType, lblName, lblNo2}) texts->addWidget(l);
  top->addLayout(texts, 1);
  v->addLayout(top);
  cbCaution = new QCheckBox(QStringLiteral("Do not display this message in future when opening potentially unsave files."),
                            this);
  cbCaution->setObjectName(QStringLiteral("cbCaution"));
  v->addWidget(cbCaution);
  auto* buttons = new QHBoxLayout;
  btnHelp = new QPushButton(QStringLiteral("Help"), this);
  btnHelp->setObjectName(QStringLiteral("btnHelp"));
  btnYes = new QPushButton(QStringLiteral("&Yes"), this);
  btnYes->setObjectName(QStringLiteral("btnYes"));
  btnNo = new QPushButton(QStringLiteral("&No"), this);
  btnNo->setObjectName(QStringLiteral("btnNo"));
  // Enter in the check box answers No, so opening the file takes a deliberate Yes.
  btnNo->setDefault(true);
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnYes);
  buttons->addWidget(btnNo);
  v->addLayout(buttons);
  connect(btnYes, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  // QMessageBox::No is not zero and differs from QDialog::Rejected, which Escape gives. A caller
  // has to compare with Accepted; testing for a nonzero result would take No for a yes.
  connect(btnNo, &QPushButton::clicked, this, [this] { done(QMessageBox::No); });
  connect(btnHelp, &QPushButton::clicked, this, &TfrmUnsafe::btnHelpClick);
  // Whichever way the window closes, the choice is kept.
  connect(this, &QDialog::finished, this, &TfrmUnsafe::FormClose);
}

void TfrmUnsafe::FormClose() {
  if (SettingsIni) {
    // The stored value is the opposite of the box: ticked writes false, meaning no more warnings.
    SettingsIni->WriteBool("Misc", "Caution", !cbCaution->isChecked());
    SettingsIni->UpdateFile();
  }
}

void TfrmUnsafe::btnHelpClick() { ShowHelpTopic(QStringLiteral("Unsave.htm")); }

}  // namespace qp
