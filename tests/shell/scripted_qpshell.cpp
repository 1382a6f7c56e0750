// qpshell as the context menu starts it, with one difference for the tests that end a whole
// process: every progress report pumps, and the pump numbered QP_ANNOUNCE_PUMP is announced
// ("pump", one line) on the descriptor QP_ANNOUNCE_FD names; the work goes on once a
// termination request has come (at most a minute later). With QP_ANSWER_BOXES set, message
// boxes are answered with OK (offscreen nobody would close them) and announced at the end,
// "box <text>" each.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/DialogSeam.h"
#include "common/TerminationSignals.h"
#include "shell/MainAdd.h"
#include "shell/ShellMain.h"

int main(int argc, char** argv) {
  const char* fdText = std::getenv("QP_ANNOUNCE_FD");
  const char* pumpText = std::getenv("QP_ANNOUNCE_PUMP");
  const int fd = fdText ? std::atoi(fdText) : -1;
  const int announced = pumpText ? std::atoi(pumpText) : 0;
  std::unique_ptr<qp::TScriptedReplies> boxes;
  if (std::getenv("QP_ANSWER_BOXES")) {
    boxes = std::make_unique<qp::TScriptedReplies>();
    boxes->fallback = QMessageBox::Ok;
  }
  const int code = qp::shell::ShellHelperMain(argc, argv, [fd, announced](qp::shell::TfrmMainAdd& form) {
    if (announced <= 0) return;
    form.PumpIntervalMs = 0;
    form.OnPump = [fd, announced, pumps = 0]() mutable {
      if (++pumps != announced) return;
      [[maybe_unused]] ssize_t n = ::write(fd, "pump\n", 5);
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!qp::TerminationRequested() && std::chrono::steady_clock::now() < until) {
        const timespec step{0, 1'000'000};
        ::nanosleep(&step, nullptr);
      }
    };
  });
  if (boxes)
    for (const qp::TDialogRequest& r : boxes->Requests()) {
      const std::string line = "box " + r.text.simplified().toStdString() + "\n";
      [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    }
  return code;
}
