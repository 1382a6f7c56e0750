/*
 * Gives tests a temporary folder whose paths are joined with "/", and converts text with the iconv
 * command. Both converters write their input to a mkstemp file, let the shell redirect the result
 * into a second file beside it and read that back; a failing command yields an empty string.
 */
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace qptest {

// A private folder that is removed at the end of the test.
struct TempDir {
  // Must stay declared before path, whose initialiser calls Path() on it: members are initialised
  // in the order of their declaration.
  qp::test::TempDir dir{"qpcommon"};
  std::string path = dir.Path();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

using qp::test::ReadFile;
using qp::test::WriteFile;

// Converts UTF-8 text with iconv, the independent reference for the encodings.
inline std::string Iconv(const std::string& text, const std::string& to) {
  char in[] = "/tmp/qpiconv.XXXXXX";
  const int fd = ::mkstemp(in);
  ::close(fd);
  WriteFile(in, text);
  const std::string out = std::string(in) + ".out";
  const std::string cmd = "iconv -f UTF-8 -t " + to + " '" + in + "' > '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::string r = ReadFile(out);
  ::unlink(in);
  ::unlink(out.c_str());
  return r;
}

inline std::string IconvToUtf8(const std::string& bytes, const std::string& from) {
  char in[] = "/tmp/qpiconv.XXXXXX";
  const int fd = ::mkstemp(in);
  ::close(fd);
  WriteFile(in, bytes);
  const std::string out = std::string(in) + ".out";
  const std::string cmd = "iconv -f " + from + " -t UTF-8 '" + in + "' > '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::string r = ReadFile(out);
  ::unlink(in);
  ::unlink(out.c_str());
  return r;
}

}  // namespace qptest
