#include "common/FormRegistry.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "common/FormHelpers.h"

namespace qp {

namespace {
struct TEntry {
  TFormFactory factory;
  int rank = -1;
};
QHash<QString, TEntry>& Registry() {
  static QHash<QString, TEntry> registry;
  return registry;
}
}  // namespace

void RegisterForm(const QString& className, TFormFactory factory, int rank) {
  TEntry& e = Registry()[className];
  if (!e.factory || rank >= e.rank) {
    e.factory = std::move(factory);
    e.rank = rank;
  }
}

bool RegisterFormAtLoad(const QString& className, TFormFactory factory, int rank) {
  RegisterForm(className, std::move(factory), rank);
  return true;
}

bool HasForm(const QString& className) { return Registry().contains(className); }

int FormRank(const QString& className) {
  auto it = Registry().constFind(className);
  return it == Registry().constEnd() ? -1 : it->rank;
}

QWidget* CreateForm(const QString& className, QWidget* parent) {
  auto it = Registry().constFind(className);
  if (it == Registry().constEnd() || !it->factory) return nullptr;
  return it->factory(parent);
}

QStringList RegisteredForms() { return Registry().keys(); }

QWidget* FormControl(QWidget* form, const QString& name) {
  if (!form) return nullptr;
  if (form->objectName() == name) return form;
  return form->findChild<QWidget*>(name);
}

bool SetControlText(QWidget* form, const QString& name, const QString& text) {
  QWidget* c = FormControl(form, name);
  if (auto* e = qobject_cast<QLineEdit*>(c)) e->setText(text);
  else if (auto* cb = qobject_cast<QComboBox*>(c)) {
    if (cb->isEditable()) cb->setEditText(text);
    else cb->setCurrentIndex(cb->findText(text));
  } else if (auto* pe = qobject_cast<QPlainTextEdit*>(c)) pe->setPlainText(text);
  else if (auto* te = qobject_cast<QTextEdit*>(c)) te->setPlainText(text);
  else if (auto* pl = qobject_cast<TPathLabel*>(c)) pl->SetCaption(text);
  else if (auto* l = qobject_cast<QLabel*>(c)) l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(c)) b->setText(text);
  else return false;
  return true;
}

QString ControlText(QWidget* form, const QString& name) {
  QWidget* c = FormControl(form, name);
  if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
  if (auto* cb = qobject_cast<QComboBox*>(c)) return cb->currentText();
  if (auto* pe = qobject_cast<QPlainTextEdit*>(c)) return pe->toPlainText();
  if (auto* te = qobject_cast<QTextEdit*>(c)) return te->toPlainText();
  if (auto* pl = qobject_cast<TPathLabel*>(c)) return pl->Caption();
  if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(c)) return b->text();
  return {};
}

bool SetControlChecked(QWidget* form, const QString& name, bool checked) {
  auto* b = qobject_cast<QAbstractButton*>(FormControl(form, name));
  if (!b) return false;
  b->setChecked(checked);
  return true;
}

bool ControlChecked(QWidget* form, const QString& name) {
  auto* b = qobject_cast<QAbstractButton*>(FormControl(form, name));
  return b && b->isChecked();
}

}  // namespace qp
