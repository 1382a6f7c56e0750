// Times the main window's list commands on a large archive, in classic (flat) style: the
// open, a sort by each column, Select All, Select Files with a mask that picks every tenth
// row (disjoint rows), the selection made into masks, Invert Selection, and the delete of the
// rows the mask picks (on a copy of the archive). Run it on
// archives of 10,000 and 100,000 entries: each figure should grow about tenfold.
//
//   build/bench/qparc_bulk_bench ARCHIVE [MASK]
//
// MASK defaults to "*0.txt". Runs offscreen.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QItemSelectionModel>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/FileList.h"
#include "app/Main.h"
#include "bench/child_run.h"
#include "bench/quiet_window.h"
#include "common/DialogInterfaces.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "common/UiTexts.h"
#include "tests/app_main/window_probe.h"

namespace {

double Seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

template <class F>
double Time(F&& f) {
  QElapsedTimer t;
  t.start();
  f();
  return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qparc_bulk_bench ARCHIVE [MASK]\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder[] = "/tmp/qparc-bulk-XXXXXX";
  if (!::mkdtemp(folder)) return 2;
  const QString mask = QString::fromLocal8Bit(argc > 2 ? argv[2] : "*0.txt");
  int qargc = 1;
  char name[] = "qparc_bulk_bench";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  if (!qpbenchutil::UseQuietProgramFolder(folder)) return 2;
  qp::TScriptedReplies answers;
  answers.fallback = QMessageBox::Ok;
  auto* w = new qp::TfrmMain(QStringList());
  w->CreateStartForms();
  w->show();
  while (qp::TfrmMain::StartIsPending()) QCoreApplication::processEvents();
  qp::TFileListView* list = qp::Probe(*w).elvFiles();
  const QString path = QString::fromLocal8Bit(argv[1]);

  std::printf("open:                %.3f s\n", Time([&] { w->RefreshList(path); }));
  const int rows = list->Model()->Count();
  for (int c = 0; c < qp::colFolderMark; ++c) {
    const double t = Time([&] { w->elvFilesColumnClick(c); });
    std::printf("sort %-15s  %.3f s\n", qPrintable(list->Model()->Caption(c)), t);
  }
  std::printf("select all:          %.3f s\n", Time([&] { w->actSelallExecute(); }));
  std::printf("  masks of it:       %.3f s\n", Time([&] { (void)w->SelectionToFileSpec(); }));
  w->actDeSelExecute();
  answers.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* find = qp::DialogAs<qp::TFindDialog>(d);
    qp::TFindCriteria c = find->criteria();
    c.Mask = mask;
    find->setCriteria(c);
  });
  std::printf("select files %s:  %.3f s\n", qPrintable(mask), Time([&] { w->actSelectExecute(); }));
  const qsizetype picked = list->SelectedRows().size();
  std::printf("  selected rows:     %.3f s (%lld rows)\n", Time([&] { (void)list->SelectedRows(); }),
              static_cast<long long>(picked));
  std::printf("  masks of it:       %.3f s\n", Time([&] { (void)w->SelectionToFileSpec(); }));
  std::printf("invert selection:    %.3f s\n", Time([&] { w->actInvSelExecute(); }));
  std::printf("  selected rows:     %.3f s (%lld rows)\n", Time([&] { (void)list->SelectedRows(); }),
              static_cast<long long>(list->SelectedRows().size()));
  // Delete: on a copy, the rows Select Files picks.
  const std::string copy = std::string(folder) + "/copy" + QFileInfo(path).suffix().prepend('.').toStdString();
  qpbenchutil::RunQuiet({"/bin/cp", argv[1], copy});
  w->RefreshList(QString::fromStdString(copy));
  answers.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* find = qp::DialogAs<qp::TFindDialog>(d);
    qp::TFindCriteria c = find->criteria();
    c.Mask = mask;
    find->setCriteria(c);
  });
  w->actSelectExecute();
  const qsizetype doomed = list->SelectedRows().size();
  answers.Answer(QMessageBox::Yes);
  const double del = Time([&] { w->actDelExecute(); });
  std::printf("delete %lld rows:     %.3f s (%d rows left)\n", static_cast<long long>(doomed), del,
              list->Model()->Count());
  std::printf("archive: %s, %d rows\n", argv[1], rows);
  delete w;
  qpbenchutil::RunQuiet({"/bin/rm", "-rf", folder});
  return 0;
}
