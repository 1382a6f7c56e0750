// What the dialogs of this library share: named controls, the main window's state they read,
// and the options dialog's choices with the settings file as their fall-back.
#pragma once

#include <QString>
#include <QStringList>

#include "app/tools/FormBuild.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;
class TCompBase;

namespace qp {

class TfrmMain;

namespace dialogs {

using tools::Named;

// The main window (null when none exists, as in some tests).
TfrmMain* Main();
QString OpenArchive();     // path of the open archive; empty when none
int SelectedEntries();     // entries selected in the main file list
int ListedRows();          // rows of the main file list
// Row of the table of formats that the writer belongs to ("zip", "tar.gz", ...).
QString WriterRow(const TCompBase* writer);

// The options dialog's folder choice: 0 the open archive's folder, 1 the last folder used,
// 2 the folder given. Read from its controls when it has them, else from [Path].
struct TFolderChoice {
  int Mode = 1;
  QString Folder;
};
TFolderChoice ExtractFolderChoice();  // rbExOpen / rbExLast / rbExFolder, edtExFolder
TFolderChoice AddFolderChoice();      // rbAddOpen / rbAddLast / rbAddFolder, edtAddFolder

// The extension of a name with its dot, as written ("" without one).
QString Extension(const QString& name);

// A label whose accelerator ("&Name:") moves the focus to its control.
QLabel* Caption(QWidget* parent, const char* name, const QString& text, QWidget* buddy);

// A push button with a name and caption.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption);

}  // namespace dialogs
}  // namespace qp
