// The forms the program entry creates at start, in their fixed order, and stand-ins for
// the dialogs that no library supplies yet: each stand-in carries the controls its callers
// set and read (by objectName), so the main window's commands work before the real dialog
// exists. A library that registers the real dialog (rank 1) replaces the stand-in.
#pragma once

#include <QStringList>

class QWidget;

namespace qp {

// TfrmConf ... TfrmProgress: the 28 forms created after the main window, in order.
const QStringList& StartFormClasses();

// Registers the stand-ins (rank 0) and the dialogs of this program (tip of the day,
// association offer, about box, folder picker). Safe to call more than once.
void RegisterMainForms();

// Form name of a class name ("TfrmHash" -> "frmHash").
QString FormNameOf(const QString& className);

}  // namespace qp
