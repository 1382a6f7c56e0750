// Pieces the tests of the window's entry commands share: programs on PATH that record how
// they were started, a window with an archive open, row selection by name, and the standard
// tools' view of an archive.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "tests/app_main/main_test_util.h"

namespace qp {
class TfrmMain;
}

namespace qptest {

// A folder put in front of PATH holding recording stand-ins of outside programs. Each start
// is recorded with its whole argument vector; the exit status is the one set for it (0).
class TFakeBin {
public:
  TFakeBin();
  ~TFakeBin();
  // Adds a recorder under that name (in this folder, or at `path` when given).
  std::string Add(const std::string& name, const std::string& path = {});
  void SetExitCode(const std::string& name, int code);
  // Every start of the program, oldest first.
  std::vector<std::vector<std::string>> Calls(const std::string& name) const;
  // Waits (pumping events) until the program was started that many times: programs started
  // without waiting record their start a moment later.
  bool WaitForCalls(const std::string& name, size_t count) const;
  const std::string& Folder() const { return dir_.Path(); }

private:
  qp::test::TempDir dir_{"qp-fakebin"};
  std::string oldPath_;
  std::vector<std::pair<std::string, std::string>> programs_;  // name, path
};

// The window with the archive open (through its Open route, dialogs answered by the caller).
void OpenInWindow(qp::TfrmMain& w, const std::string& archive);
// Selects exactly the rows with these display names (and focuses the first); false when one
// is missing.
bool SelectRows(qp::TfrmMain& w, const QStringList& names);
// The options dialog takes what a test wrote into the settings file (its controls are the
// live options, loaded at each showing).
void ReloadOptions(qp::TfrmMain& w);
// The display names of the list's rows.
QStringList RowNames(qp::TfrmMain& w);
// Entry names as zipinfo lists them, and the bytes unzip -p gives for an entry.
std::vector<std::string> ZipNames(const std::string& zip);
std::string UnzipBytes(const std::string& zip, const std::string& entry);
bool Have(const char* program);

// Sets an environment variable for the life of the object.
class TEnv {
public:
  TEnv(const char* name, const std::string& value);
  ~TEnv();

private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace qptest
