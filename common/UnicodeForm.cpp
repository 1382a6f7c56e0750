/*
 * Gives dialogs their shared behaviour: the constructor applies the font, and a show requested by
 * the program recentres and retranslates the form, while spontaneous shows from the window system
 * leave it in place.
 */
#include "common/UnicodeForm.h"

#include <QShowEvent>

#include "common/FormHelpers.h"
#include "common/Language.h"

namespace qp {

TUnicodeform::TUnicodeform(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) { SetVistaFont(this); }

void ShowFormPattern(QWidget* form) {
  if (!form) return;
  if (auto* center = form->findChild<TFormCenter*>(QString(), Qt::FindDirectChildrenOnly)) {
    center->SetReference(MainForm());
    center->CenterForm();
  }
  if (LanguageIni) TranslateForms({form}, LanguageIni.get());
}

void TUnicodeform::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) ShowFormPattern(this);
}

}  // namespace qp
