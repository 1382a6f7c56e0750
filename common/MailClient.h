// Handing a message to the desktop's mail program from a window, and watching how it ends.
// The program may stay as long as its composer is open (the message counts as taken); when
// it ends with an error status, the send failed. One still running when its window goes is
// ended without a word.
#pragma once

#include <functional>

#include "platform/mail.h"

class QObject;

namespace qp {

// Starts the mail program with its arguments (platform::MailArguments) as a child of `owner`
// (object name "MailProgram") and returns at once; false when there is no mail program or it
// could not be started. `failed` runs in the owner's thread when the program ends with an
// error, never after the owner is gone.
bool StartMailProgram(QObject* owner, const std::vector<std::string>& args, std::function<void()> failed);

}  // namespace qp
