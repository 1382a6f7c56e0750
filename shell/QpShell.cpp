// qpshell: carries out one command of the context menu (extract, add, mail, self-extractor)
// with a small progress window, then ends. The first argument names the command.
#include <QApplication>

#include "shell/MainAdd.h"
#include "shell/ShellNames.h"
#include "shell/ShellVerbs.h"

int ShellHelperMain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillpack"));
  QApplication::setQuitOnLastWindowClosed(false);
  qp::shell::RegisterShellVerbs();
  qp::shell::TfrmMainAdd form;
  // Not QApplication::arguments(): a name that is no UTF-8 would lose its bytes there.
  form.FormCreate(qp::shell::NameArguments(argc, argv));
  if (!form.TerminateRequested()) QApplication::exec();
  return form.ExitCode();
}

int main(int argc, char** argv) { return ShellHelperMain(argc, argv); }
