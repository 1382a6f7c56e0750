/*
 * An editable combo box whose list is a history, newest name first, stored under the keys 0, 1, 2
 * and so on of an ini section. Loading rebuilds the list and leaves the edit empty. Saving first
 * moves the edit's name to the front, then writes the list back.
 */
#include "common/HistoryCombo.h"

#include <QLineEdit>

#include "common/ByteNames.h"
#include "common/NameEdit.h"
#include "common/UnicodeIni.h"

namespace qp {

// Each entry is kept with its bytes (a folder's name need not be UTF-8) and shown with
// ShownName; a chosen entry stands in the edit as that name.
THistoryComboBox::THistoryComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) SetNameInEdit(lineEdit(), ItemName(i));
  });
}

QString THistoryComboBox::ItemName(int i) const {
  const QVariant name = itemData(i);
  return name.isValid() ? name.toString() : itemText(i);
}

void THistoryComboBox::AddName(const QString& name) { addItem(ShownName(name), name); }

QString THistoryComboBox::EditName() const { return NameInEdit(lineEdit()); }

void THistoryComboBox::LoadHistory(TUnicodeIniFile& ini, const QString& section) {
  clear();
  setEditText(QString());
  const std::string s = section.toStdString();
  for (int i = 0; i < MaxHistoryLength; ++i) {
    const std::string value = ini.ReadString(s, std::to_string(i), "");
    // The first missing or empty number ends the list, so entries after a gap are not read.
    if (value.empty()) break;
    const QString name = NameText(value);
    addItem(ShownName(name), name);
  }
  // Qt makes the first item added to an empty combo current, which fills the edit; both are
  // cleared again.
  setCurrentIndex(-1);
  setEditText(QString());
}

void THistoryComboBox::AddToHistory(const QString& text) {
  if (!text.isEmpty()) {
    // With A, B, C listed, adding C gives C, A, B: the old copy is dropped, and names beyond
    // MaxHistoryLength fall off the end.
    QStringList items;
    items << text;
    for (int i = 0; i < count(); ++i)
      if (ItemName(i) != text) items << ItemName(i);
    while (items.size() > MaxHistoryLength) items.removeLast();
    clear();
    for (const QString& name : items) AddName(name);
  }
  setCurrentIndex(-1);
  SetNameInEdit(lineEdit(), text);
}

void THistoryComboBox::SaveHistory(TUnicodeIniFile& ini, const QString& section) {
  const std::string s = section.toStdString();
  ini.BeginUpdate();
  // Erased first, or a list now shorter would leave old higher numbers behind for the next load.
  if (ini.SectionExists(s)) ini.EraseSection(s);
  AddToHistory(EditName());
  for (int i = 0; i < count(); ++i) ini.WriteString(s, std::to_string(i), NameBytes(ItemName(i)));
  ini.EndUpdate();
}

}  // namespace qp
