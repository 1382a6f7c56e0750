/*
 * Recorders on PATH are shell scripts that append their arguments to a log, which is later parsed
 * back into calls, so a test can check how the window started outside programs. The environment
 * changes last as long as the object that made them, and its destructor puts the earlier value
 * back. The remaining helpers drive the window's file list through the probe, or ask zipinfo and
 * unzip for an independent view of an archive.
 */
#include "tests/app_commands/commands_util.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <cstdlib>
#include <sstream>

#include "app/Main.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "tests/app_main/window_probe.h"

namespace qptest {

// Keeps the name as a bare pointer, so the caller's string must outlive the object.
TEnv::TEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (old) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

TEnv::~TEnv() {
  if (had_) ::setenv(name_, old_.c_str(), 1);
  else ::unsetenv(name_);
}

TFakeBin::TFakeBin() {
  const char* p = std::getenv("PATH");
  oldPath_ = p ? p : "";
  ::setenv("PATH", (dir_.Path() + ":" + oldPath_).c_str(), 1);
}

TFakeBin::~TFakeBin() { ::setenv("PATH", oldPath_.c_str(), 1); }

std::string TFakeBin::Add(const std::string& name, const std::string& path) {
  const std::string where = path.empty() ? dir_.Sub(name) : path;
  // The log and exit code files stay in this folder under the program's name even when the script
  // is placed elsewhere, so Calls and SetExitCode need only the name.
  const std::string log = dir_.Sub(name + ".log");
  const std::string rc = dir_.Sub(name + ".rc");
  // One record per start: the arguments, each ended by a zero byte, then a line feed. The
  // record is put together first and appended in one write, so starts that overlap cannot
  // mix their records.
  qp::test::WriteFile(where, "#!/bin/sh\nrec=$(mktemp)\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$rec\"\n"
                             "printf '\\n' >> \"$rec\"\ncat \"$rec\" >> '" + log + "'\nrm -f \"$rec\"\n"
                             "exit $(cat '" + rc + "' 2>/dev/null || echo 0)\n");
  ::chmod(where.c_str(), 0755);
  programs_.emplace_back(name, where);
  return where;
}

void TFakeBin::SetExitCode(const std::string& name, int code) {
  qp::test::WriteFile(dir_.Sub(name + ".rc"), std::to_string(code));
}

std::vector<std::vector<std::string>> TFakeBin::Calls(const std::string& name) const {
  const std::string text = qp::test::ReadFile(dir_.Sub(name + ".log"));
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> cur;
  std::string arg;
  for (char c : text) {
    if (c == '\0') {
      cur.push_back(arg);
      // A line feed ends a record only when no argument is pending. The bytes "a\0b\nc\0\n"
      // therefore give one call with the arguments "a" and "b\nc", and a lone line feed is a start
      // without arguments.
      arg.clear();
    } else if (c == '\n' && arg.empty()) {
      calls.push_back(cur);
      cur.clear();
    } else {
      arg += c;
    }
  }
  return calls;
}

bool TFakeBin::WaitForCalls(const std::string& name, size_t count) const {
  // Reads the log afresh at each check; more starts than asked for also satisfy it.
  return PumpUntil([&] { return Calls(name).size() >= count; });
}

void OpenInWindow(qp::TfrmMain& w, const std::string& archive) {
  w.OpenArchiveFile(qp::NameText(archive));
  QCoreApplication::processEvents();
}

bool SelectRows(qp::TfrmMain& w, const QStringList& names) {
  qp::TFileListModel* m = qp::Probe(w).elvFiles()->Model();
  qp::Probe(w).elvFiles()->Selection()->clearSelection();
  bool first = true;
  int found = 0;
  for (int r = 0; r < m->Count(); ++r) {
    if (!names.contains(m->Row(r)->Name)) continue;
    if (first) qp::Probe(w).elvFiles()->SetFocusedRow(r);
    qp::Probe(w).elvFiles()->SelectRow(r);
    first = false;
    ++found;
  }
  // Counts matching rows, not distinct names, so two rows sharing one requested name also make
  // this false.
  return found == names.size();
}

QStringList RowNames(qp::TfrmMain& w) {
  QStringList names;
  for (int r = 0; r < qp::Probe(w).elvFiles()->Model()->Count(); ++r) names << qp::Probe(w).elvFiles()->Model()->Row(r)->Name;
  return names;
}

std::vector<std::string> ZipNames(const std::string& zip) {
  std::string out;
  Run({"/usr/bin/zipinfo", "-1", zip}, &out);
  std::vector<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

std::string UnzipBytes(const std::string& zip, const std::string& entry) {
  std::string out;
  qp::test::RunOptions how;
  // Keeps unzip's messages out of the entry's bytes.
  how.CaptureStderr = false;
  qp::test::RunProgram({"/usr/bin/unzip", "-p", zip, entry}, &out, how);
  return out;
}

bool Have(const char* program) { return ::access(program, X_OK) == 0; }

void ReloadOptions(qp::TfrmMain& w) {
  if (auto* conf = qp::DialogAs<qp::TOptionsDialog>(w.StartForm(QStringLiteral("TfrmConf")))) conf->loadOptions();
}

}  // namespace qptest
