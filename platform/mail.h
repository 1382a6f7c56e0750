// The desktop's mail program (xdg-email) as the programs hand it a message: the composer
// opens with the subject, body and attachments filled in and the user sends it from there.
#pragma once

#include <string>
#include <vector>

namespace qp::platform {

// "xdg-email" as PATH finds it (absolute), else /usr/bin/xdg-email; "" when there is none.
std::string MailProgram();

struct TMailMessage {
  std::string Subject;
  std::string Body;                      // empty: none
  std::string Recipient;                 // empty: the user chooses in the composer
  std::vector<std::string> Attachments;  // absolute paths
};

// The mail program's arguments for the message (UTF-8 texts; each value one argument).
std::vector<std::string> MailArguments(const TMailMessage& message);

}  // namespace qp::platform
