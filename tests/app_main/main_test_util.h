// Shared pieces of the main-window tests: one offscreen application with a pinned locale,
// a program folder of its own for each window (settings and language files live there),
// sample archives made with the standard tools, a started window, and pictures of states.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

class QWidget;
namespace qp {
class TfrmMain;
}

namespace qptest {

void EnsureApp();
// The English texts the tests read, where the text table has none yet.
void EnsureEnglishTexts();
// Pumps events until the condition holds or the time is up; returns the condition.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Saves a picture of the widget as build/screenshots/<name>.png.
void Screenshot(QWidget* w, const std::string& name);

// A program folder of its own: the window's settings file (portable mode) and language
// files go there; it is made the program folder for the time the object lives.
class TProgramFolder {
public:
  TProgramFolder();
  ~TProgramFolder();
  const std::string& Path() const { return dir_.Path(); }
  std::string Sub(const std::string& name) const { return dir_.Sub(name); }
  std::string SettingsFile() const { return Sub("qp.config.ini"); }
  // Writes the settings file before the window starts (the association offer and the tip
  // of the day are off unless the text says otherwise).
  void WriteSettings(const std::string& text) const;
  std::string ReadSetting(const std::string& section, const std::string& key) const;

private:
  qp::test::TempDir dir_{"qparc-test"};
};

// Creates the window with the parameters, shows it and waits until its start work ran.
std::unique_ptr<qp::TfrmMain> StartWindow(const QStringList& params = {});

// A zip made with Python's zipfile: each entry is name=size (bytes of 'x') or name/ for a
// folder; dates are 2021-03-04 05:06 plus one minute per entry.
void MakeZip(const std::string& path, const std::vector<std::string>& entries, bool stored = false);
// Runs a program (argument vector, no shell); returns its exit status and output.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr);

// The rows of the window's list as "Name|Size|Packed|Path" texts, in list order.
QStringList RowTexts(qp::TfrmMain& w, const std::vector<int>& columns);

}  // namespace qptest

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
