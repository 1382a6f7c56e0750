// The dialogs in the form registry: the main window creates and shows them by class name, so
// these replace its stand-ins when the program links this library whole.
#include "app/dialogs/Dialogs.h"
#include "app/dialogs/DropAdd.h"
#include "app/dialogs/Extract.h"
#include "app/dialogs/Find.h"
#include "app/dialogs/Notices.h"
#include "app/dialogs/Output.h"
#include "app/dialogs/Password.h"
#include "app/dialogs/Progress.h"
#include "app/dialogs/Properties.h"
#include "app/dialogs/AddDialog.h"
#include "common/FormRegistry.h"

namespace qp {

template <class T>
static void Register(const char* className) {
  RegisterForm(QString::fromLatin1(className), [](QWidget* p) { return new T(p); });
}

void RegisterDialogForms() {
  static bool done = false;
  if (done) return;
  done = true;
  Register<TfrmExtract>("TfrmExtract");
  Register<TfrmCreateFolder>("TfrmCreateFolder");
  Register<TfrmPassword>("TfrmPassword");
  Register<TfrmUnPass>("TfrmUnPass");
  Register<TfrmUAdd>("TfrmUAdd");
  Register<TfrmDropAdd>("TfrmDropAdd");
  Register<TfrmFind>("TfrmFind");
  Register<TfrmProp>("TfrmProp");
  Register<TfrmFileProp>("TfrmFileProp");
  Register<TfrmOverwrite>("TfrmOverwrite");
  Register<TfrmBusy>("TfrmBusy");
  Register<TfrmBigFiles>("TfrmBigFiles");
  Register<TfrmOutput>("TfrmOutput");
  Register<TfrmErrorMsgs>("TfrmErrorMsgs");
  Register<TfrmProgress>("TfrmProgress");
}

namespace {
const bool registeredAtLoad = (RegisterDialogForms(), true);
}

}  // namespace qp
