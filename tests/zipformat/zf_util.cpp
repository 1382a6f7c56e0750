#include "zf_util.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace zf {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zftest-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  FPath = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

int Run(const std::string& Dir, const std::string& Command) {
  const std::string line = "cd '" + Dir + "' && ( " + Command + " ) >/dev/null 2>&1";
  const int r = std::system(line.c_str());
  return r == -1 ? -1 : WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

bool HaveTool(const std::string& Name) { return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<uint8_t> ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& Name, const std::vector<uint8_t>& Data) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

void WriteText(const std::string& Name, const std::string& Text) {
  std::ofstream out(Name, std::ios::binary | std::ios::trunc);
  out << Text;
}

std::string TestData(const std::string& Rel) { return qp::test::SamplePath(Rel); }

}  // namespace zf
