// Shared pieces of the dialog and command tests: a started main window with the real dialogs,
// sample archives made with the standard tools, the files of a folder for comparing
// extractions, and scripted answers that fill a dialog's controls before answering.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/DialogSeam.h"
#include "tests/app_main/main_test_util.h"

class QWidget;

namespace qptest {

// The real dialogs in the registry, once.
void UseRealDialogs();

// Every file below a folder: relative path -> content ("dir/" -> "" for folders).
std::map<std::string, std::string> FolderTree(const std::string& dir, bool withFolders = false);

// A folder of sample files: name=content pairs ("a/b.txt=hello"); a name ending in "/" is a
// folder.
void MakeFiles(const std::string& root, const std::vector<std::string>& files);

// Runs a peer tool; fails the test when it cannot start. Returns its exit status.
int Peer(const std::vector<std::string>& argv, std::string* output = nullptr, const std::string& cwd = {});

// Rows of the main file list whose names are given, selected.
void SelectRows(qp::TfrmMain& w, const QStringList& names);

// The named control of a dialog, as type T (null when missing).
template <class T>
T* Control(QWidget* dialog, const char* name) {
  return dialog ? dialog->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// The output window's lines.
QStringList OutputLines(qp::TfrmMain& w);

// The requests of a script by the dialog's name ("frmOverwrite") or message text part.
int CountRequests(const qp::TScriptedReplies& s, const QString& nameOrText);

// Whether the engine in this build reads, or writes, archives of a type or name (formats
// that land later make their tests run without further edits).
bool EngineExtracts(int arcType);
bool EngineWrites(const std::string& name);

}  // namespace qptest
