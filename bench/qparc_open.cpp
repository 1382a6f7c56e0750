// Times opening a large zip into the main window's file list against "7zz l" listing the
// same archive, in one run, and prints the ratio (ours / 7zz). Also times a folder change
// in explorer style, which shows the entries read before instead of reading again.
//
//   build/bench/qparc_open_bench [ARCHIVE|deep] [RUNS]
//
// Without an archive it makes one of 70,000 entries (Python's zipfile); with "deep", one of
// 50,000 entries each in its own chain of 30 folders (1.5 million folders, of which explorer
// style makes tree nodes only for those shown). Runs offscreen.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Main.h"
#include "bench/child_run.h"
#include "bench/quiet_window.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "common/UiTexts.h"
#include "tests/app_main/window_probe.h"

namespace {

using qpbenchutil::RunQuiet;

double Seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

template <class F>
double Best(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    best = std::min(best, Seconds(t));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder[] = "/tmp/qparc-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 2;
  const bool deep = argc > 1 && std::string(argv[1]) == "deep";
  std::string archive = argc > 1 && !deep ? argv[1] : std::string(folder) + "/big.zip";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (argc <= 1 || deep) {
    const std::string make =
        deep ? "import sys, zipfile\n"
               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
               "for i in range(50000): z.writestr('/'.join('e%d_%d' % (i, k) for k in range(30)) + '/f.txt', b'x')\n"
               "z.close()\n"
             : "import sys, zipfile\n"
               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
               "for i in range(70000): z.writestr('d%03d/f%05d.txt' % (i % 300, i), b'x' * (i % 64))\n"
               "z.close()\n";
    if (RunQuiet({"/usr/bin/python3", "-c", make, archive}) != 0) return 2;
  }
  int qargc = 1;
  char name[] = "qparc_open_bench";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  if (!qpbenchutil::UseQuietProgramFolder(folder)) return 2;
  qp::TScriptedReplies answers;  // nothing is asked; anything that is gets Cancel
  auto* w = new qp::TfrmMain(QStringList());
  w->CreateStartForms();
  w->show();
  while (qp::TfrmMain::StartIsPending()) QCoreApplication::processEvents();
  const QString path = QString::fromStdString(archive);

  const double sevenZip = Best(runs, [&] { RunQuiet({"/usr/bin/7zz", "l", archive}); });
  const double classic = Best(runs, [&] {
    w->actClose2Execute();
    w->RefreshList(path);
  });
  const int rows = qp::Probe(*w).elvFiles()->Model()->Count();
  w->btnViewStyleClick();  // explorer style: read once, then the top level from that read
  const double explorer = Best(runs, [&] {
    w->actClose2Execute();
    w->RefreshList(path);
  });
  QStandardItem* archiveNode = qp::Probe(*w).TreeModel()->item(0);
  QStandardItem* first = archiveNode && archiveNode->rowCount() ? archiveNode->child(0) : nullptr;
  const int readsBefore = qp::Probe(*w).ListingReads();
  const double folderChange = Best(runs, [&] {
    w->SelectNode(first);
    w->SelectNode(archiveNode);
  }) / 2;
  std::printf("archive: %s, %d rows\n", archive.c_str(), rows);
  std::printf("7zz l:                      %.3f s\n", sevenZip);
  std::printf("open, classic style:        %.3f s  (%.2f x 7zz)\n", classic, classic / sevenZip);
  std::printf("open, explorer style:       %.3f s  (%.2f x 7zz)\n", explorer, explorer / sevenZip);
  std::printf("folder change (no re-read): %.3f s  (%d reads during the changes)\n", folderChange,
              qp::Probe(*w).ListingReads() - readsBefore);
  delete w;
  RunQuiet({"/bin/rm", "-rf", folder});
  return 0;
}
