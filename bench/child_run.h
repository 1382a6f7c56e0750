// Runs a program for the benchmarks that time a window against a tool: an argument vector,
// no shell, its output thrown away.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qpbenchutil {

// Returns the exit status (-1 when it did not exit); the child's resource use when asked.
inline int RunQuiet(const std::vector<std::string>& argv, rusage* usage = nullptr) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> c;
    for (const std::string& a : argv) c.push_back(const_cast<char*>(a.c_str()));
    c.push_back(nullptr);
    ::execv(c[0], c.data());
    ::_exit(127);
  }
  int status = 0;
  rusage r{};
  ::wait4(pid, &status, 0, usage ? usage : &r);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qpbenchutil
