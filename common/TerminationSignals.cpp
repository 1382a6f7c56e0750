#include "common/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace qp {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_requested = 0;

// Only async-signal-safe calls: the flag and one byte into the pipe. The write end does not
// block, so a burst of signals never stalls the thread the handler interrupted.
void OnTerminationSignal(int) {
  const int saved = errno;
  g_requested = 1;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
  errno = saved;
}

}  // namespace

bool CatchTerminationSignals(QObject* context, std::function<void()> onRequest) {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [call = std::move(onRequest)] {
    // One call for the signals that came together.
    char buffer[64];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    if (call) call();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  return true;
}

bool TerminationRequested() { return g_requested != 0; }

void IgnoreFileSizeSignal() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGXFSZ, &sa, nullptr);
}

}  // namespace qp
