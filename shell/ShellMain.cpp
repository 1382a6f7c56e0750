#include "shell/ShellMain.h"

#include <QApplication>

#include "common/TerminationSignals.h"
#include "shell/MainAdd.h"
#include "shell/ShellNames.h"
#include "shell/ShellVerbs.h"

namespace qp::shell {

int ShellHelperMain(int argc, char** argv, const std::function<void(TfrmMainAdd&)>& prepare) {
  IgnoreFileSizeSignal();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillpack"));
  QApplication::setQuitOnLastWindowClosed(false);
  RegisterShellVerbs();
  TfrmMainAdd form;
  // A kill or a logout cancels the run like the Cancel button: killed outright, the program
  // left its temporary folder and a half-written archive or file behind.
  CatchTerminationSignals(&app, [&form] { form.EndOnTerminationRequest(); });
  if (prepare) prepare(form);
  // Not QApplication::arguments(): a name that is no UTF-8 would lose its bytes there.
  form.FormCreate(NameArguments(argc, argv));
  if (!form.TerminateRequested()) QApplication::exec();
  return form.ExitCode();
}

}  // namespace qp::shell
