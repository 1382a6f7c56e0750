// A combo box whose list is a history kept in one section of the settings file: keys "0",
// "1", ... newest first, at most MaxHistoryLength of them.
#pragma once

#include <QComboBox>
#include <QString>

namespace qp {

class TUnicodeIniFile;

class THistoryComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit THistoryComboBox(QWidget* parent = nullptr);

  int MaxHistoryLength = 10;
  QString Key;  // kept for forms that name a registry path; not used

  // Empties the box and reads "0", "1", ... up to the first empty value.
  void LoadHistory(TUnicodeIniFile& ini, const QString& section);
  // Puts Text first (no duplicates, exact comparison), cuts the list, sets the box's text.
  void AddToHistory(const QString& text);
  // Adds the box's text to the list and rewrites the section with it (not flushed).
  void SaveHistory(TUnicodeIniFile& ini, const QString& section);
  // The text in the edit with the bytes of the entry or name it stands for.
  QString EditName() const;
  // Entry I with its bytes, and a new last entry kept by its bytes and shown readable.
  QString ItemName(int i) const;
  void AddName(const QString& name);
};

}  // namespace qp
