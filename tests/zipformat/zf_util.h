// Helpers of the zip-format tests: a private folder per test, files, and the installed tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zf {

// A fresh folder that is removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Runs a shell command line in Dir; the exit status (-1 when it could not run).
int Run(const std::string& Dir, const std::string& Command);
bool HaveTool(const std::string& Name);
std::vector<uint8_t> ReadFile(const std::string& Name);
void WriteFile(const std::string& Name, const std::vector<uint8_t>& Data);
void WriteText(const std::string& Name, const std::string& Text);
std::string TestData(const std::string& Rel);  // a sample by its path below the shared sample folder

}  // namespace zf
