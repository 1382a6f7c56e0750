// Edits and list rows that show a file name whose bytes need not be UTF-8. They show its
// ShownName and keep the name itself, so the file reached is the one named.
#pragma once

#include <QString>

class QLineEdit;
class QListWidgetItem;
class QTreeWidgetItem;

namespace qp {

// The edit shows ShownName(name). NameInEdit gives the name back, with its bytes, as long as
// the edit still shows that text; text the user typed instead is taken as it stands.
void SetNameInEdit(QLineEdit* edit, const QString& name);
QString NameInEdit(const QLineEdit* edit);

// A row showing ShownName(name) (in a column of a tree row) that keeps the name as its data.
void SetNameOfItem(QListWidgetItem* item, const QString& name);
QString NameOfItem(const QListWidgetItem* item);
void SetNameOfItem(QTreeWidgetItem* item, int column, const QString& name);
QString NameOfItem(const QTreeWidgetItem* item, int column);

}  // namespace qp
