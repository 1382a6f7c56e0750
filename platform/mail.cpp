/*
 * Finds the xdg-email program and turns a message into the argument list for it; nothing is
 * started here.
 */
#include "platform/mail.h"

#include <unistd.h>

#include "platform/launch.h"

namespace qp::platform {

std::string MailProgram() {
  const std::string found = FindProgram("xdg-email");
  if (!found.empty()) return found;
  return ::access("/usr/bin/xdg-email", X_OK) == 0 ? std::string("/usr/bin/xdg-email") : std::string();
}

std::vector<std::string> MailArguments(const TMailMessage& message) {
  // The subject is passed even when empty; an empty body or recipient adds nothing. Options come
  // first, the bare recipient last.
  std::vector<std::string> args{"--utf8", "--subject", message.Subject};
  if (!message.Body.empty()) {
    args.push_back("--body");
    args.push_back(message.Body);
  }
  for (const std::string& a : message.Attachments) {
    args.push_back("--attach");
    args.push_back(a);
  }
  // An address that looked like an option would be taken for one.
  if (!message.Recipient.empty() && message.Recipient[0] != '-') args.push_back(message.Recipient);
  return args;
}

}  // namespace qp::platform
