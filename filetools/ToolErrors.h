// Exceptions of the tools: a silent stop the user asked for, a refused password, and every
// other failure with a text for the user (never holding a password).
#pragma once

#include <stdexcept>
#include <string>

namespace qp::tools {

// The user cancelled; reported by the caller's own message, if at all.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

class EWrongPassword : public std::runtime_error {
 public:
  EWrongPassword() : std::runtime_error("Wrong Password!") {}
};

class EToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what> <path>: <system reason>" for a failed system call (errno).
[[noreturn]] void RaiseSystemError(const std::string& What, const std::string& Path, int Errno);

}  // namespace qp::tools
