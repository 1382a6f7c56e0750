/*
 * Helpers that let dialog tests drive a main window: they register the forms, build sample
 * folders, run outside tools, and work on the window's file list and output. Samples go from
 * MakeFiles through Peer into archives, and FolderTree reads a folder back for comparison.
 */
#include "tests/dialogs/dialog_test_util.h"

#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QWidget>
#include <filesystem>

#include "app/Main.h"
#include "app/StartForms.h"
#include "app/dialogs/Dialogs.h"
#include "engine/base/DriverHelpers.h"
#include "engine/formats/Formats.h"
#include "gtest/gtest.h"
#include "tests/app_main/window_probe.h"
#include "tests/support/TreeSnapshot.h"

namespace qptest {

namespace fs = std::filesystem;

void UseRealDialogs() {
  EnsureApp();
  // The tests run from build/tests; the outside libraries (the cabinet layer) lie in build/bin.
  qp::outside::SetArchiverLibraryFolder(QP_BIN_DIR "/");
  qp::RegisterMainForms();
  qp::RegisterDialogForms();
}

std::map<std::string, std::string> FolderTree(const std::string& dir, bool withFolders) {
  return qp::test::TreeContents(dir, withFolders);
}

void MakeFiles(const std::string& root, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    // Only the first '=' splits, so "a=b=c" writes "b=c" to a; without one, the whole string names
    // an empty file.
    const auto eq = f.find('=');
    const std::string name = f.substr(0, eq);
    if (!name.empty() && name.back() == '/') {
      fs::create_directories(root + "/" + name);
      continue;
    }
    qp::test::WriteFileMakingFolders(root + "/" + name, eq == std::string::npos ? std::string() : f.substr(eq + 1));
  }
}

int Peer(const std::vector<std::string>& argv, std::string* output, const std::string& cwd) {
  qp::test::RunOptions how;
  how.Cwd = cwd;
  std::string out;
  const int rc = qp::test::RunProgram(argv, &out, how);
  // The expectation records the failure without stopping, so the caller still receives 127.
  EXPECT_NE(rc, 127) << "could not start " << argv[0];
  if (output) *output = out;
  return rc;
}

void SelectRows(qp::TfrmMain& w, const QStringList& names) {
  // Rows left selected by an earlier call must not add to this choice.
  qp::Probe(w).elvFiles()->Selection()->clearSelection();
  const qp::TFileListModel* m = qp::Probe(w).elvFiles()->Model();
  for (int r = 0; r < m->Count(); ++r) {
    QString n = m->Row(r)->Name;
    // One trailing star is dropped from the copy, so the row "aes.txt*" answers to "aes.txt".
    if (n.endsWith(QLatin1Char('*'))) n.chop(1);
    if (names.contains(n)) qp::Probe(w).elvFiles()->SelectRow(r);
  }
}

QStringList OutputLines(qp::TfrmMain& w) {
  QPlainTextEdit* m = w.OutputMemo();
  // An empty memo yields one empty line; only a missing memo yields an empty list.
  return m ? m->toPlainText().split(QLatin1Char('\n')) : QStringList();
}

int CountRequests(const qp::TScriptedReplies& s, const QString& nameOrText) {
  int n = 0;
  // An empty argument matches only empty names, because every text contains the empty string.
  for (const qp::TDialogRequest& r : s.Requests())
    if (r.name == nameOrText || (!nameOrText.isEmpty() && r.text.contains(nameOrText))) ++n;
  return n;
}

bool EngineExtracts(int arcType) {
  const TFormatInfo* f = FormatOf(static_cast<TArcType>(arcType));
  return f && f->CreateExtractor;
}

bool EngineWrites(const std::string& name) { return WriterFormatFor(name) != nullptr; }

}  // namespace qptest
