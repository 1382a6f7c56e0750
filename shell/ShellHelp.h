// The Help buttons of the shell helper's dialogs: a topic of the help chosen by language at
// start (TfrmMainAdd::HelpFileName); a missing help gives the St0107 box.
#pragma once

#include <QString>

namespace qp::shell {

class TfrmMainAdd;

// The help is a folder of pages named after the topics ("<help>/<topic>"), or one file opened
// as it is, through the main form's document opener.
void ShowShellHelp(const TfrmMainAdd& main, const QString& topic);

}  // namespace qp::shell
