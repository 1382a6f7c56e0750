// The tools' dialogs in the form registry: the main window creates and shows them by class
// name, so these replace its stand-ins when the program links this library whole.
#include <QFileInfo>
#include <QLineEdit>

#include "app/tools/Arc2Arc.h"
#include "app/tools/Backup.h"
#include "app/tools/Encrypt.h"
#include "app/tools/Ftp.h"
#include "app/tools/Hash.h"
#include "app/tools/Repair.h"
#include "app/tools/Span.h"
#include "app/tools/UnExe.h"
#include "app/tools/Tools.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"

namespace qp::tools {

namespace {

// The decryption dialog shows itself as it is made when the program got exactly one
// parameter ending in ".qpe" (exact case).
QWidget* MakeDecrypt(QWidget* Parent) {
  auto* d = new TfrmDecrypt(Parent);
  const QStringList& params = StartParameters;
  if (params.size() == 1 && QFileInfo(params[0]).fileName().endsWith(QLatin1String(".qpe"))) {
    EnsureCipherLibrary();
    d->edtInput->setText(params[0]);
    ExecModal(d);
  }
  return d;
}

}  // namespace

void RegisterToolForms() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterForm("TfrmEncrypt", [](QWidget* p) { return new TfrmEncrypt(p); });
  RegisterForm("TfrmDecrypt", &MakeDecrypt);
  RegisterForm("TfrmHash", [](QWidget* p) { return new TfrmHash(p); });
  RegisterForm("TfrmFtp", [](QWidget* p) { return new TfrmFtp(p); });
  RegisterForm("TfrmFtpConfig", [](QWidget* p) { return new TfrmFtpConfig(p); });
  RegisterForm("TfrmUpload", [](QWidget* p) { return new TfrmUpload(p); });
  RegisterForm("TfrmBackup", [](QWidget* p) { return new TfrmBackup(p); });
  RegisterForm("TfrmFilter", [](QWidget* p) { return new TfrmFilter(p); });
  RegisterForm("TfrmRepair", [](QWidget* p) { return new TfrmRepair(p); });
  RegisterForm("TfrmReadSpan", [](QWidget* p) { return new TfrmReadSpan(p); });
  RegisterForm("TfrmWriteSpan", [](QWidget* p) { return new TfrmWriteSpan(p); });
  RegisterForm("TfrmUnSFX", [](QWidget* p) { return new TfrmUnSFX(p); });
  RegisterForm("TfrmArc2Arc", [](QWidget* p) { return new TfrmArc2Arc(p); });
}

namespace {
const bool registeredAtLoad = (RegisterToolForms(), true);
}

}  // namespace qp::tools
