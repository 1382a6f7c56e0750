// What the dialogs of this library share: named controls, what they read of the main window
// (through its dialog host), and the options dialog's choices with the settings file as their
// fall-back.
#pragma once

#include <QString>
#include <QStringList>

#include "app/DialogHost.h"
#include "app/tools/FormBuild.h"
#include "common/DialogInterfaces.h"

#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TCompBase;

namespace qp {

namespace dialogs {

using tools::Named;

QString OpenArchive();     // path of the open archive; empty when none
int SelectedEntries();     // entries selected in the main file list
int ListedRows();          // rows of the main file list
// Row of the table of formats that the writer belongs to ("zip", "tar.gz", ...).
QString WriterRow(const TCompBase* writer);

// The options dialog's folder choice while it holds one, else [Path].
TFolderChoice ExtractFolderChoice();
TFolderChoice AddFolderChoice();

// The extension of a name with its dot, as written ("" without one).
QString Extension(const QString& name);

// A label whose accelerator ("&Name:") moves the focus to its control.
QLabel* Caption(QWidget* parent, const char* name, const QString& text, QWidget* buddy);

// A push button with a name and caption.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption);

// Enter in the field runs `action` and goes no further: the dialog's default button is not
// pressed by a field that has its own meaning for Enter (a folder to go to). For an editable
// combo box give the box itself: the keys typed in its field are delivered to the box, which
// hands them to the field past the field's event filters.
void OnEnter(QWidget* field, std::function<void()> action);

}  // namespace dialogs
}  // namespace qp
