/*
 * Shows one tip at a time and remembers the tip and the startup mode in the settings. Opening the
 * dialog moves TipNo one step on, stores it and displays the text; the Next Tip button does the
 * same while the dialog is open. Closing goes through done, which stores the mode chosen in
 * cboTip.
 */
#include "app/Tip.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/FormHelpers.h"
#include "common/SettingsFile.h"
#include "common/UiTexts.h"

namespace qp {

TfrmTip::TfrmTip(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmTip"));
  setWindowTitle(QStringLiteral("Quillpack - Tip of the Day"));
  new TFormCenter(this);
  lblTop = new QLabel(QStringLiteral("Did you know..."), this);
  lblTop->setObjectName(QStringLiteral("lblTop"));
  QFont f = lblTop->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  lblTop->setFont(f);
  lblTip = new QLabel(this);
  lblTip->setObjectName(QStringLiteral("lblTip"));
  lblTip->setWordWrap(true);
  lblTip->setMinimumSize(360, 120);
  lblTip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cboTip = new QComboBox(this);
  cboTip->setObjectName(QStringLiteral("cboTip"));
  // The position of an item is the number stored as the mode, so reordering these would change the
  // meaning of saved settings.
  cboTip->addItems({QStringLiteral("Alway show tips at startup"),
                    QStringLiteral("Show tips at startup if not opening an archive"),
                    QStringLiteral("Never show tips at startup")});
  btnNext = new QPushButton(QStringLiteral("&Next Tip"), this);
  btnNext->setObjectName(QStringLiteral("btnNext"));
  btnClose = new QPushButton(QStringLiteral("&Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setDefault(true);
  auto* v = new QVBoxLayout(this);
  v->addWidget(lblTop);
  v->addWidget(lblTip, 1);
  auto* h = new QHBoxLayout;
  h->addWidget(cboTip, 1);
  h->addWidget(btnNext);
  h->addWidget(btnClose);
  v->addLayout(h);
  connect(btnNext, &QPushButton::clicked, this, &TfrmTip::btnNextClick);
  connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

QString TfrmTip::TipText(int n) {
  // The key counts from 1 and has two digits: index 0 reads Tip01, index 29 reads Tip30.
  const QString t = UiText(QStringLiteral("Tip%1").arg(n + 1, 2, 10, QLatin1Char('0')));
  return t.isEmpty() ? UiText(QStringLiteral("Tip11")) : t;
}

void TfrmTip::ShowTip() { lblTip->setText(TipText(TipNo)); }

void TfrmTip::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // A spontaneous show comes from the window system, for example when a minimized window is
  // restored, and must not use up a tip.
  if (e->spontaneous()) return;
  // Each opening continues after the tip seen last.
  int n = 0;
  if (SettingsIni && SettingsIni->SectionExists("Tip")) n = SettingsIni->ReadInteger("Tip", "TipNo", 1);
  n = n + 1;
  // A stored 4 leads to index 5; a stored 29 gives 30, which equals TipCount and wraps to 0.
  // Damaged values outside the range also end at 0.
  if (n >= TipCount || n < 0) n = 0;
  TipNo = n;
  if (SettingsIni) SettingsIni->WriteInteger("Tip", "TipNo", n);
  ShowTip();
  // A missing value, or one outside 0 to 2, selects the middle item.
  const int mode = SettingsIni && SettingsIni->ValueExists("Tip", "Tip") ? SettingsIni->ReadInteger("Tip", "Tip", 1) : 1;
  cboTip->setCurrentIndex(mode >= 0 && mode < cboTip->count() ? mode : 1);
}

void TfrmTip::btnNextClick() {
  TipNo = TipNo + 1 >= TipCount ? 0 : TipNo + 1;
  if (SettingsIni) SettingsIni->WriteInteger("Tip", "TipNo", TipNo);
  ShowTip();
}

// The Close button and a reject both pass here, so the mode is saved however the dialog is left.
void TfrmTip::done(int result) {
  if (SettingsIni) SettingsIni->WriteInteger("Tip", "Tip", cboTip->currentIndex());
  if (MainForm()) MainForm()->update();
  TUnicodeform::done(result);
}

}  // namespace qp
