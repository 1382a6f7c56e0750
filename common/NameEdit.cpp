/*
 * A name is held twice: as ShownName text for the eye, and unchanged in a property or in item
 * data. The edit helpers return the kept name only while the text still matches it, and
 * AskNameInBox wraps them around a modal box. Rows return the kept name whatever their text says.
 */
#include "common/NameEdit.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QTreeWidgetItem>
#include <QVariant>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"

namespace qp {

namespace {
constexpr char kNameProperty[] = "qpCarriedName";
constexpr int kNameRole = Qt::UserRole + 0x51;
}  // namespace

void SetNameInEdit(QLineEdit* edit, const QString& name) {
  if (!edit) return;
  // The property goes first, so a slot run by setText already finds the new name through
  // NameInEdit.
  edit->setProperty(kNameProperty, name);
  edit->setText(ShownName(name));
}

QString NameInEdit(const QLineEdit* edit) {
  if (!edit) return {};
  const QString text = edit->text();
  const QString name = edit->property(kNameProperty).toString();
  // Only an untouched edit stands for the name it was given; a name that is UTF-8 is its
  // own text anyway.
  return !name.isEmpty() && text == ShownName(name) ? name : text;
}

bool AskNameInBox(QInputDialog& box, QString& name) {
  box.setTextValue(ShownName(name));
  auto* edit = box.findChild<QLineEdit*>();
  SetNameInEdit(edit, name);
  if (ExecModal(&box) != QDialog::Accepted) return false;
  name = edit ? NameInEdit(edit) : box.textValue();
  return true;
}

void SetNameOfItem(QListWidgetItem* item, const QString& name) {
  item->setText(ShownName(name));
  item->setData(kNameRole, name);
}

QString NameOfItem(const QListWidgetItem* item) {
  const QVariant name = item->data(kNameRole);
  // An invalid variant means that no name was set, so the text serves; a stored empty name is
  // valid and is returned.
  return name.isValid() ? name.toString() : item->text();
}

void SetNameOfItem(QTreeWidgetItem* item, int column, const QString& name) {
  item->setText(column, ShownName(name));
  item->setData(column, kNameRole, name);
}

QString NameOfItem(const QTreeWidgetItem* item, int column) {
  const QVariant name = item->data(column, kNameRole);
  return name.isValid() ? name.toString() : item->text(column);
}

}  // namespace qp
