// The termination helper: a signal becomes one call from the event loop; a signal the program
// was started with ignored (nohup, a background job) stays ignored.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "common/TerminationSignals.h"
#include "tests/common/qt_app.h"

TEST(TerminationSignals, OneCallFromTheEventLoopAndIgnoredSignalsStayIgnored) {
  qptest::EnsureApp();
  ::signal(SIGHUP, SIG_IGN);
  QObject context;
  int calls = 0;
  QEventLoop loop;
  ASSERT_TRUE(qp::CatchTerminationSignals(&context, [&] {
    ++calls;
    loop.quit();
  }));
  struct sigaction hup {};
  ::sigaction(SIGHUP, nullptr, &hup);
  EXPECT_EQ(hup.sa_handler, SIG_IGN);
  EXPECT_FALSE(qp::TerminationRequested());

  // Two requests before the loop runs: noted at once, one call.
  ::raise(SIGTERM);
  ::raise(SIGINT);
  EXPECT_TRUE(qp::TerminationRequested());
  EXPECT_EQ(calls, 0);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a bound, never reached when it works
  loop.exec();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
}
