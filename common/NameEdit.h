// Edits and list rows that show a file name whose bytes need not be UTF-8. They show its
// ShownName and keep the name itself, so the file reached is the one named.
#pragma once

#include <QString>

class QInputDialog;
class QLineEdit;
class QListWidgetItem;
class QTreeWidgetItem;

namespace qp {

// The edit shows ShownName(name). NameInEdit gives the name back, with its bytes, as long as
// the edit still shows that text; text the user typed instead is taken as it stands.
void SetNameInEdit(QLineEdit* edit, const QString& name);
QString NameInEdit(const QLineEdit* edit);

// Asks in box (titled and labelled by the caller) for a name, its edit starting at name (a
// part of a split archive that was not found, say). On OK name becomes the answer, with the
// bytes it was given unless the user typed; false when the box was cancelled.
bool AskNameInBox(QInputDialog& box, QString& name);

// A row showing ShownName(name) (in a column of a tree row) that keeps the name as its data.
void SetNameOfItem(QListWidgetItem* item, const QString& name);
QString NameOfItem(const QListWidgetItem* item);
void SetNameOfItem(QTreeWidgetItem* item, int column, const QString& name);
QString NameOfItem(const QTreeWidgetItem* item, int column);

}  // namespace qp
