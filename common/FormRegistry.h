// Forms by class name. The main window creates the dialogs it needs at start and shows the
// others on demand by name; a library that builds a dialog registers its factory here, so
// the window reaches it without knowing the library. Callers then talk to a form through the
// typed interface of its role (common/DialogInterfaces.h), never through its controls.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace qp {

using TFormFactory = std::function<QWidget*(QWidget* parent)>;

// A factory of higher rank replaces one of lower rank; stand-in forms register with rank 0,
// the real dialogs with rank 1 or more.
void RegisterForm(const QString& className, TFormFactory factory, int rank = 1);
bool HasForm(const QString& className);
int FormRank(const QString& className);  // -1 when none is registered
// A new form of that class (parented to `parent`), or null when none is registered.
QWidget* CreateForm(const QString& className, QWidget* parent);
QStringList RegisteredForms();

// Registers a factory from a static initialiser:
//   static const bool registered = qp::RegisterFormAtLoad("TfrmHash", [](QWidget* p) { ... });
bool RegisterFormAtLoad(const QString& className, TFormFactory factory, int rank = 1);

}  // namespace qp
