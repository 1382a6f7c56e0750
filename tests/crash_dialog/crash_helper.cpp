// A program that fails on purpose, for the crash dialog's tests:
//   crash_helper segv <report>        a null write in CrashHelperFaultingFunction
//   crash_helper throw-main <report>  an exception that leaves main()
//   crash_helper segv-in-malloc       the null write while another thread holds the allocator's
//                                     lock (a crash inside malloc leaves it so)
// The dialog is answered by a script that waits for the report, saves it to <report> (and a
// picture), then chooses Close. "--crash-report <file>" is the viewer the handler starts.
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <stdexcept>
#include <string>

#include "common/DialogSeam.h"
#include "common/ExceptionDialog.h"

// What is tested is the program's own handler: the address sanitizer leaves the signals to it.
extern "C" __attribute__((used)) const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0";
}

namespace {

std::string g_reportFile;

void AnswerByScript() {
  qp::SetDialogResponder([](const qp::TDialogRequest& r) -> int {
    auto* d = qobject_cast<qp::TExceptionDialog*>(r.dialog);
    if (!d) return QMessageBox::Ok;
    while (!d->ReportBuilt()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const char* out = std::getenv("QP_CRASH_REPORT_OUT");
    std::ofstream(out ? out : "/dev/null") << d->ReportText().toStdString();
    const char* shot = std::getenv("QP_CRASH_SHOT");
    if (shot && *shot) {
      QDir().mkpath(QStringLiteral(QP_SCREENSHOTS));
      d->grab().save(QStringLiteral(QP_SCREENSHOTS "/%1.png").arg(QString::fromLocal8Bit(shot)));
    }
    return qp::erClose;
  });
}

}  // namespace

// Not exported: its name comes from the program's own symbol table.
// The fault itself is the point: the undefined-behaviour check must not stop it first.
static __attribute__((noinline, no_sanitize("undefined"))) void CrashHelperFaultingFunction() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 42;
}

// The allocator's statistics are printed with its lock held: into a full pipe, the print
// blocks and the lock stays taken.
void HoldTheAllocatorLock() {
  int p[2];
  if (::pipe(p) != 0) return;
  ::fcntl(p[1], F_SETFL, O_NONBLOCK);
  const char block[4096] = {};
  while (::write(p[1], block, sizeof block) > 0) {
  }
  ::fcntl(p[1], F_SETFL, 0);
  stderr = ::fdopen(p[1], "w");
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::thread([] { ::malloc_stats(); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

__attribute__((noinline)) void CrashHelperThrowingFunction() { throw std::logic_error("left main on purpose"); }

int main(int argc, char** argv) {
  AnswerByScript();
  if (const int rc = qp::RunCrashReportIfAsked(argc, argv); rc >= 0) return rc;
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  qp::TTrackedApplication app(argc, argv);
  qp::InstallExceptionDialog();
  if (mode == "segv") CrashHelperFaultingFunction();
  if (mode == "segv-in-malloc") {
    HoldTheAllocatorLock();
    CrashHelperFaultingFunction();
  }
  if (mode == "throw-main") CrashHelperThrowingFunction();
  return 3;
}
