// Path helpers of the host: "/" is the separator.
#pragma once

#include <string>

namespace qp::platform {

// The running program, read from /proc/self/exe (links in a bin/ folder do not mislead it).
std::string ProgramPath();
// The program folder with a trailing "/"; empty when it cannot be read.
std::string ProgramDir();

// The current folder without a trailing "/" (except for "/" itself); empty on failure.
std::string CurrentDir();

// The absolute form of a path made lexically (no file-system access): relative paths are
// taken from the current folder; "." parts and empty parts go, ".." removes the part
// before it (never above "/"). A trailing "/" is kept.
std::string AbsolutePath(const std::string& path);

// The canonical path through realpath (links resolved); false when it cannot be resolved.
bool CanonicalPath(const std::string& path, std::string& out);

// From now on the process leaves no core dump (and cannot be attached to by other users):
// called once the process holds a password.
void KeepSecretsOutOfCoreDumps();

}  // namespace qp::platform
