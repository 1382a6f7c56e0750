#include "common/HistoryCombo.h"

#include <QLineEdit>

#include "common/UnicodeIni.h"

namespace qp {

THistoryComboBox::THistoryComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
}

void THistoryComboBox::LoadHistory(TUnicodeIniFile& ini, const QString& section) {
  clear();
  setEditText(QString());
  const std::string s = section.toStdString();
  for (int i = 0; i < MaxHistoryLength; ++i) {
    const std::string value = ini.ReadString(s, std::to_string(i), "");
    if (value.empty()) break;
    addItem(QString::fromStdString(value));
  }
  setCurrentIndex(-1);
  setEditText(QString());
}

void THistoryComboBox::AddToHistory(const QString& text) {
  if (!text.isEmpty()) {
    QStringList items;
    items << text;
    for (int i = 0; i < count(); ++i)
      if (itemText(i) != text) items << itemText(i);
    while (items.size() > MaxHistoryLength) items.removeLast();
    clear();
    addItems(items);
  }
  setCurrentIndex(-1);
  setEditText(text);
}

void THistoryComboBox::SaveHistory(TUnicodeIniFile& ini, const QString& section) {
  const std::string s = section.toStdString();
  ini.BeginUpdate();
  if (ini.SectionExists(s)) ini.EraseSection(s);
  AddToHistory(currentText());
  for (int i = 0; i < count(); ++i) ini.WriteString(s, std::to_string(i), itemText(i).toStdString());
  ini.EndUpdate();
}

}  // namespace qp
