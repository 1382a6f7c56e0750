/*
 * Asks the kernel for the paths of the program and the working folder, and normalises paths either
 * by text alone (AbsolutePath) or through the file system (CanonicalPath). It also holds the
 * switch that turns off core dumps.
 */
#include "platform/paths.h"

#include <sys/prctl.h>

#include <limits.h>
#include <cerrno>
#include <string>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace qp::platform {

std::string ProgramPath() {
  std::string buf(4096, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error, so a full buffer counts as cut: 4096 bytes
    // returned means a retry with 8192.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string ProgramDir() {
  const std::string p = ProgramPath();
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return {};
  return p.substr(0, slash + 1);
}

std::string CurrentDir() {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size())) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return CurrentDir();
  std::string full = path[0] == '/' ? path : CurrentDir() + "/" + path;
  const bool trailing = full.size() > 1 && full.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    // "/a/./b//../c/" leaves the parts a and c and gives "/a/c/"; a ".." at the root is dropped.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) return "/";
  if (trailing) out += "/";
  return out;
}

bool CanonicalPath(const std::string& path, std::string& out) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return false;
  out = r;
  // realpath allocated the buffer, so it is freed here once copied.
  free(r);
  return true;
}

void KeepSecretsOutOfCoreDumps() { (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace qp::platform
