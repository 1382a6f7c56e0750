// Times extracting a zip through the main window (the extract command with its dialog, the
// progress bar, the progress window and the output window) against "qpbench extract" on the
// same archive, in one run, and prints the ratio (window / qpbench) of wall and processor
// time. It also prints the longest gap between two updates of the window's progress bar, so
// that a throttle which starves the screen shows as well as one which slows the run.
//
//   build/bench/qparc_extract_bench ARCHIVE [RUNS] [QPBENCH]
//
// QPBENCH defaults to qpbench beside this program. Runs offscreen; the target folders go
// below /tmp and are removed between runs, outside the timing.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QRadioButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/dialogs/Dialogs.h"
#include "app/dialogs/Extract.h"
#include "common/HistoryCombo.h"
#include "bench/child_run.h"
#include "bench/quiet_window.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "common/UiTexts.h"
#include "tests/app_main/window_probe.h"

namespace {

struct TTimes {
  double wall = 1e30, cpu = 1e30;
};

double CpuOf(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Runs a program quietly; adds its wall and processor time to the best so far.
int RunTimed(const std::vector<std::string>& argv, TTimes* best) {
  QElapsedTimer t;
  t.start();
  rusage r{};
  const int status = qpbenchutil::RunQuiet(argv, &r);
  if (best) {
    best->wall = std::min(best->wall, static_cast<double>(t.nsecsElapsed()) / 1e9);
    best->cpu = std::min(best->cpu, CpuOf(r));
  }
  return status;
}

void Remove(const std::string& path) { RunTimed({"/bin/rm", "-rf", "--", path}, nullptr); }

double SelfCpu() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return CpuOf(r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE [RUNS] [QPBENCH]\n", argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string archive = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::string qpbench = argc > 3 ? argv[3] : std::string();
  if (qpbench.empty()) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string here = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    qpbench = here.substr(0, here.rfind('/') + 1) + "qpbench";
  }
  if (::access(qpbench.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "qpbench not found: %s\n", qpbench.c_str());
    return 2;
  }
  char folder[] = "/tmp/qparc-extract-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 2;
  const std::string target = std::string(folder) + "/out";

  int qargc = 1;
  char name[] = "qparc_extract_bench";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  if (!qpbenchutil::UseQuietProgramFolder(folder)) return 2;
  qp::RegisterDialogForms();
  auto* w = new qp::TfrmMain(QStringList{QString::fromStdString(archive)});
  {
    qp::TScriptedReplies start;  // whatever the start asks is answered with Cancel
    w->CreateStartForms();
    w->show();
    while (qp::TfrmMain::StartIsPending()) QCoreApplication::processEvents();
  }
  if (w->OpenArchiveName().toStdString() != archive) {
    std::fprintf(stderr, "the window did not open %s\n", archive.c_str());
    return 1;
  }

  // The longest time the bar went without an update while a run lasted.
  QElapsedTimer clock;
  clock.start();
  qint64 lastUpdate = -1, longestGap = 0;
  int updates = 0, gapEnd = 0;
  QObject::connect(qp::Probe(*w).ProgressBar1(), &QProgressBar::valueChanged, [&](int v) {
    const qint64 now = clock.elapsed();
    if (lastUpdate >= 0 && now - lastUpdate > longestGap) {
      longestGap = now - lastUpdate;
      gapEnd = v;
    }
    lastUpdate = now;
    ++updates;
  });

  TTimes window, bench;
  for (int i = 0; i < runs; ++i) {
    Remove(target);
    RunTimed({qpbench, "extract", archive, target}, &bench);
    Remove(target);
    qp::TScriptedReplies s;
    s.fallback = QMessageBox::No;  // the end-of-run question, should anything fail
    s.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* e = static_cast<qp::TfrmExtract*>(d);
      e->cboPath->setEditText(QString::fromStdString(target));
      e->ckbConfirm->setChecked(false);
      e->ckbFolderNames->setChecked(true);
      e->ckbShowFolder->setChecked(false);
      e->rbAll->setChecked(true);
    });
    lastUpdate = -1;
    const double cpu0 = SelfCpu();
    QElapsedTimer t;
    t.start();
    w->actExtractExecute();
    window.wall = std::min(window.wall, static_cast<double>(t.nsecsElapsed()) / 1e9);
    window.cpu = std::min(window.cpu, SelfCpu() - cpu0);
    if (s.Requests().size() != 1) std::fprintf(stderr, "run %d asked %zu questions\n", i, s.Requests().size());
  }
  Remove(target);

  std::printf("archive: %s\n", archive.c_str());
  std::printf("qpbench extract:      %.3f s wall, %.3f s processor\n", bench.wall, bench.cpu);
  std::printf("extract, main window: %.3f s wall, %.3f s processor  (%.2f x, %.2f x)\n", window.wall, window.cpu,
              window.wall / bench.wall, window.cpu / bench.cpu);
  std::printf("progress bar: %d updates in %d runs, longest gap %lld ms (ending at %d%%)\n", updates, runs,
              static_cast<long long>(longestGap), gapEnd);
  delete w;
  Remove(folder);
  return 0;
}
