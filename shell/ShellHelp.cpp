/*
 * Opens a help topic through the main form's document opener, and shows the St0107 box when no
 * help is set, its path is gone or opening fails.
 */
#include "shell/ShellHelp.h"

#include <QFileInfo>

#include "common/DialogSeam.h"
#include "platform/launch.h"
#include "shell/MainAdd.h"
#include "shell/ShellTexts.h"

namespace qp::shell {

void ShowShellHelp(const TfrmMainAdd& main, const QString& topic) {
  const QFileInfo help(main.HelpFileName);
  if (main.HelpFileName.isEmpty() || !help.exists()) {
    ShowError(txt::St0107);
    return;
  }
  const QString page = help.isDir() ? main.HelpFileName + QLatin1Char('/') + topic : main.HelpFileName;
  if (!main.OpenDocument(page.toStdString())) ShowError(txt::St0107);
}

}  // namespace qp::shell
