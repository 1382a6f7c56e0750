// The scripted program as a whole process of its own (a folder, temporary and runtime
// folders, its questions announced on a pipe), for the tests that drive the real program.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/UnicodeIni.h"
#include "tests/app_main/main_test_util.h"
#include "tests/support/AnnouncedProcess.h"

namespace qptest {

// A copy of the scripted program in a folder of its own (its settings live there), run as an
// announced process: its questions come on the pipe, its TMPDIR and runtime folder its own.
class TScriptedProcess {
public:
  TScriptedProcess() {
    std::filesystem::copy_file(QP_SCRIPTED_QPARC, dir_.Sub("qparc"));
    ::chmod(dir_.Sub("qparc").c_str(), 0755);
  }
  std::string Sub(const std::string& n) const { return dir_.Sub(n); }
  std::string TempFolder() const { return proc_.TempFolder(); }

  void Start(const std::vector<std::string>& args, bool closeOnQuestion) {
    std::vector<std::string> argv = {dir_.Sub("qparc")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> env;
    if (closeOnQuestion) env.emplace_back("QP_CLOSE_ON_QUESTION", "1");
    proc_.Start(argv, env);
  }
  // The next announced question; empty when the program ended (or hung) without one.
  std::string NextQuestion(int timeoutMs = 60000) { return proc_.NextLine(timeoutMs); }
  void Signal(int sig) const { proc_.Signal(sig); }
  // The exit status, 128 + the signal for a process a signal ended, -1 when it did not end.
  int Wait(int timeoutMs = 60000) { return proc_.Wait(timeoutMs); }
  // What was asked after the process was told to end.
  const std::vector<std::string>& Later() const { return proc_.Later(); }
  std::string Setting(const char* section, const char* key) const {
    qp::TUnicodeIniFile ini(dir_.Sub("qp.config.ini"));
    return ini.ReadString(section, key, "");
  }
  std::string Stderr() const { return proc_.Output(); }

private:
  qp::test::TempDir dir_{"qparc-scripted"};
  qp::test::TAnnouncedProcess proc_;  // ends before the folder goes
};

// A zip cut before its central directory: its listing asks whether to read it anyway.
inline void MakeCutZip(const std::string& path) {
  qptest::MakeZip(path, {"a.txt=10", "b.txt=10", "c.txt=10"});
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  in.close();
  data.resize(data.find(std::string("PK\x01\x02", 4)));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

}  // namespace qptest
