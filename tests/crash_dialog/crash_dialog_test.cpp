// The crash dialog, driven offscreen: exceptions from an event handler and from a worker
// thread reach it with their stacks, the choices act as the rules say, and a fatal signal
// is reported by a fresh copy of the program (the helper crashes on purpose).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <stdexcept>
#include <thread>

#include "common/DialogSeam.h"
#include "common/ExceptionDialog.h"
#include "platform/crashtrace.h"
#include "platform/paths.h"
#include "tests/support/TestSupport.h"

using namespace qp;

namespace {

// Safe to call at the start of each test: the application is built once and kept, while the
// handler is installed again on each call. The argument variables are static because Qt's
// application object keeps referring to argc and argv for as long as it lives.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "crash_dialog_tests";
  static char* argv[] = {name, nullptr};
  if (!qApp) new TTrackedApplication(argc, argv);
  InstallExceptionDialog(QStringLiteral(QP_CRASH_HELPER));
}

// Runs the calling thread's event loop in slices until the condition holds, then returns its final
// value, so a timeout shows as false. The condition is evaluated several times and must have no
// side effects. Dialog callbacks call this too, from inside a running dialog.
bool PumpUntil(const std::function<bool()>& done) {
  // A guard against a dialog that never comes (a minute, for a loaded machine); no timing is
  // asserted. The worker posts its request from another thread: poll until it is there.
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is queued, so without this short sleep the loop
    // would spin at full load.
    if (!done()) QThread::msleep(2);
  }
  return done();
}

// Renders the widget through grab(), so no real screen is needed. The results of mkpath and save
// are ignored: a picture that can't be written doesn't fail a test.
void Screenshot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(QP_SCREENSHOTS));
  w->grab().save(QStringLiteral(QP_SCREENSHOTS "/%1.png").arg(name));
}

// What Inspect read from the dialog, kept for checks after the dialog has gone. The defaults make
// those checks fail if the callback never ran or gave up early.
struct Seen {
  QString text, report;
  bool collapsedFixed = false, expandedRange = false;
};

// Waits for the report, looks at the dialog, optionally takes pictures.
std::function<void(QWidget*)> Inspect(Seen& seen, const QString& shot = {}) {
  // The name is captured by value because the default argument is a temporary that is gone when
  // the dialog opens. The Seen object is captured by reference and must outlive the callback.
  return [&seen, shot](QWidget* w) {
    auto* d = qobject_cast<TExceptionDialog*>(w);
    // An ASSERT here leaves only this lambda, not the test; the caller notices through the fields
    // of Seen that stay unset.
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(PumpUntil([d] { return d->ReportBuilt(); }));
    EXPECT_TRUE(d->SendBtn->isEnabled());
    EXPECT_TRUE(d->DetailsBtn->isEnabled());
    seen.text = d->TextMemo->toPlainText();
    seen.report = d->ReportText();
    // Equal minimum and maximum heights mean the folded dialog can't be resized vertically.
    seen.collapsedFixed = !d->DetailsShown() && d->minimumHeight() == d->maximumHeight();
    if (!shot.isEmpty()) Screenshot(d, shot + QStringLiteral("_collapsed"));
    const int collapsed = d->height();
    d->DetailsBtn->click();
    // Unfolded, the minimum is tied to the folded height: if that was 200, the minimum must be
    // exactly 300 and the maximum anything above 200.
    seen.expandedRange = d->DetailsShown() && d->minimumHeight() == collapsed + 100 && d->maximumHeight() > collapsed;
    EXPECT_EQ(d->DetailsBtn->text(), QStringLiteral("<< &Details"));
    if (!shot.isEmpty()) Screenshot(d, shot + QStringLiteral("_details"));
    // The second click folds the dialog again, which shows that the button toggles both ways and
    // that its caption follows.
    d->DetailsBtn->click();
    EXPECT_EQ(d->DetailsBtn->text(), QStringLiteral("&Details >>"));
  };
}

// Local to this file: its name comes from the program's own symbol table.
class FaultyWidget : public QObject {
public:
  // For a User event the exception passes out of event() into Qt's delivery code, so it has to be
  // caught above this object, and QObject::event is not reached.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) CrashDialogThrowingHandler();
    return QObject::event(e);
  }
  static void CrashDialogThrowingHandler();
};

}  // namespace

// Kept out of line so that it has a stack frame of its own; the test looks for this function's
// name in the report. The message has no final period, and the dialog is expected to add one.
__attribute__((noinline)) void FaultyWidget::CrashDialogThrowingHandler() {
  throw std::runtime_error("The disk is on fire");
}

__attribute__((noinline)) void CrashDialogWorkerBody() { throw std::out_of_range("index 7 of 3."); }

TEST(CrashDialog, EventHandlerExceptionAndTheProgramGoesOn) {
  EnsureApp();
  TScriptedReplies replies;
  Seen seen;
  // Queued before the event is posted, because the dialog opens, is inspected and is answered
  // inside the PumpUntil call below.
  replies.Answer(QDialog::Accepted, Inspect(seen, QStringLiteral("crash_dialog_main_thread")));
  FaultyWidget target;
  // Posted rather than sent, so the handler throws from the event loop and not under a direct call
  // from the test. Qt takes ownership of a posted event, hence no delete.
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  ASSERT_TRUE(PumpUntil([&] { return !replies.Requests().empty(); }));
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].title, QStringLiteral("Quillpack - Application Error"));
  EXPECT_TRUE(seen.text.startsWith(QStringLiteral("This program has encountered a problem and needs to close.\n\n")));
  EXPECT_TRUE(seen.text.endsWith(QStringLiteral("anonymous.\n\nThe disk is on fire."))) << seen.text.toStdString();
  EXPECT_TRUE(seen.report.startsWith(QStringLiteral("\r\n") + QString(78, QLatin1Char('-')) + QStringLiteral("\r\n")));
  // The report uses CRLF line ends. A leading "\r\n" in a pattern pins it to the start of a line,
  // and one at both ends demands that the whole line match.
  for (const char* line : {"\r\nException class: std::runtime_error\r\n", "\r\nException message: The disk is on fire.\r\n",
                           "\r\nException stack\r\n",
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer keeps the throw to itself: the catch site shows
                           "FaultyWidget::CrashDialogThrowingHandler()",
#endif
                           "\r\nList of loaded modules:\r\n", "\r\nSystem   : Linux ", "\r\nProcessor: ",
                           "\r\nDisplay  : ", "(no module version info)"})
    EXPECT_TRUE(seen.report.contains(QString::fromLatin1(line))) << line << "\n" << seen.report.toStdString();
  EXPECT_TRUE(seen.collapsedFixed);
  EXPECT_TRUE(seen.expandedRange);
  EXPECT_FALSE(ExceptionDialogShowing());
  // The program goes on: events are still delivered.
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  EXPECT_TRUE(PumpUntil([&] { return ran; }));
}

TEST(CrashDialog, WorkerThreadExceptionShownInTheMainThread) {
  EnsureApp();
  TScriptedReplies replies;
  Seen seen;
  long worker = 0;
  replies.Answer(QDialog::Accepted, Inspect(seen, QStringLiteral("crash_dialog_worker_thread")));
  // The thread writes the id once, before it throws, and doesn't touch the captured local again,
  // so it may outlive the test's stack frame.
  std::thread t([&worker] {
    worker = platform::CurrentThreadId();
    CrashDialogWorkerBody();
  });
  // Joining would never return, and destroying a std::thread that is still joinable calls
  // std::terminate. Detaching comes before the first ASSERT so that an early return is covered
  // too.
  t.detach();  // it stays parked after the dialog
  ASSERT_TRUE(PumpUntil([&] { return !replies.Requests().empty(); }));
  EXPECT_TRUE(seen.text.endsWith(QStringLiteral("index 7 of 3."))) << seen.text.toStdString();  // no second "."
  EXPECT_TRUE(seen.report.contains(QStringLiteral("\r\nException class: std::out_of_range\r\n")));
  EXPECT_TRUE(seen.report.contains(QStringLiteral("\r\nThread: %1 ").arg(worker))) << seen.report.toStdString();
  EXPECT_TRUE(seen.report.contains(QStringLiteral("\r\nException thread ID = %1\r\n").arg(worker)));
  // On Linux the main thread's id equals the process id.
  EXPECT_TRUE(seen.report.contains(QStringLiteral("\r\nMain thread ID = %1\r\n").arg(::getpid())));
  EXPECT_TRUE(seen.report.contains(QStringLiteral("CrashDialogWorkerBody()"))) << seen.report.toStdString();
}

// Has no std::exception base and so no what() text: the dialog can show only the type name, and
// the report has no message line.
struct NotAnException {};
struct SilentStop : std::runtime_error {
  SilentStop() : std::runtime_error("stop") {}
};

TEST(CrashDialog, WhatEachKindOfErrorShows) {
  EnsureApp();
  struct Case {
    std::exception_ptr error;
    QString memoEnd;
    bool messageLine;
  };
  // The endings cover the final period and line breaks: "Bad CRC" gains a period, "Done." must not
  // become "Done..", and the CRLF inside "two\r\nlines" reads back as a single "\n".
  const std::vector<Case> cases = {
      {std::make_exception_ptr(std::runtime_error("Bad CRC")), QStringLiteral("Bad CRC."), true},
      {std::make_exception_ptr(std::runtime_error("Done.")), QStringLiteral("anonymous.\n\nDone."), true},
      {std::make_exception_ptr(std::runtime_error("two\r\nlines")), QStringLiteral("two\nlines."), true},
      {std::make_exception_ptr(NotAnException{}), QStringLiteral("NotAnException."), false},
  };
  for (const Case& c : cases) {
    TExceptionDialog d;
    // The dialog is never shown and CreateDetailsReport isn't called, so the message line must be
    // in ReportText after SetException alone.
    d.SetException(RecordOf(c.error));
    SCOPED_TRACE(c.memoEnd.toStdString());
    EXPECT_TRUE(d.TextMemo->toPlainText().endsWith(c.memoEnd)) << d.TextMemo->toPlainText().toStdString();
    EXPECT_EQ(d.ReportText().contains(QStringLiteral("Exception message:")), c.messageLine);
  }
  // A silent stop never opens the dialog.
  SetSilentExceptionClasses({QStringLiteral("SilentStop")});
  TScriptedReplies replies;
  ExceptionDialogHandler(std::make_exception_ptr(SilentStop{}));
  EXPECT_TRUE(replies.Requests().empty());
  // The list of silent classes outlives this test, so it is emptied again. The null pointer that
  // follows is then ignored for being null, not for being listed as silent.
  SetSilentExceptionClasses({});
  ExceptionDialogHandler(nullptr);
  EXPECT_TRUE(replies.Requests().empty());
}

TEST(CrashDialog, AnExceptionWhileShowingGetsThePlainBox) {
  EnsureApp();
  TScriptedReplies replies;
  // The second exception is raised while the first dialog is still waiting for its answer. The
  // replies are used in order: the first for the modal dialog, the second for the message box.
  replies.Answer(QDialog::Accepted, [](QWidget*) {
    ExceptionDialogHandler(std::make_exception_ptr(std::runtime_error("second")));
  });
  replies.Answer(QMessageBox::Ok);
  ExceptionDialogHandler(std::make_exception_ptr(std::runtime_error("first")));
  ASSERT_EQ(replies.Requests().size(), 2u);
  EXPECT_EQ(replies.Requests()[0].kind, TDialogRequest::Modal);
  EXPECT_EQ(replies.Requests()[1].kind, TDialogRequest::MessageBox);
  // The plain box shows the bare message, without the period the full dialog would add.
  EXPECT_EQ(replies.Requests()[1].text, QStringLiteral("second"));
  EXPECT_EQ(replies.Unexpected(), 0);
}

TEST(CrashDialog, ChoicesCopyAndMail) {
  EnsureApp();
  TExceptionDialogActions saved = ExceptionDialogActions();
  QStringList log;
  QStringList mailArgs;
  ExceptionDialogActions().StartProcess = [&](const QString& p, const QStringList& a, const QString& f) {
    log << QStringLiteral("start %1 [%2] in %3").arg(p, a.join(QLatin1Char(',')), f);
    return true;
  };
  ExceptionDialogActions().EndProcess = [&](int code) { log << QStringLiteral("end %1").arg(code); };
  ExceptionDialogActions().CloseApplication = [&] { log << QStringLiteral("close"); };
  ExceptionDialogActions().RunMailer = [&](const QStringList& a) {
    mailArgs = a;
    return true;
  };
  struct Case {
    int result;
    QStringList expected;
  };
  // The program path, its arguments without the program name, and the current folder. With only
  // the name passed in EnsureApp, mid(1) is empty and the text holds "[]".
  const QString restart = QStringLiteral("start %1 [%2] in %3")
                              .arg(QString::fromStdString(platform::ProgramPath()),
                                   QCoreApplication::arguments().mid(1).join(QLatin1Char(',')), QDir::currentPath());
  // OK does nothing more, closing only asks the application to close, and restarting must start
  // the new copy before it ends this one with code 1.
  for (const Case& c : std::vector<Case>{{QDialog::Accepted, {}},
                                         {erClose, {QStringLiteral("close")}},
                                         {erRestart, {restart, QStringLiteral("end 1")}}}) {
    log.clear();
    TScriptedReplies replies;
    replies.Answer(c.result);
    ExceptionDialogHandler(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(log, c.expected) << c.result;
  }
  // The buttons give those results.
  for (auto [button, result] : std::vector<std::pair<QPushButton* TExceptionDialog::*, int>>{
           {&TExceptionDialog::OkBtn, QDialog::Accepted},
           {&TExceptionDialog::CloseBtn, erClose},
           {&TExceptionDialog::Button1, erRestart}}) {
    TExceptionDialog d;
    int got = -1;
    // Connected before the click, since click() runs its handlers directly and the result is in
    // place when it returns.
    QObject::connect(&d, &QDialog::finished, [&](int r) { got = r; });
    d.show();
    (d.*button)->click();
    EXPECT_EQ(got, result);
  }
  // Mail and Ctrl+C carry the whole report.
  TExceptionDialog d;
  d.SetException(RecordOf(std::make_exception_ptr(std::runtime_error("mail me"))));
  d.CreateDetailsReport();
  d.SendBtn->click();
  // An ASSERT because the lines below index up to mailArgs[5].
  ASSERT_EQ(mailArgs.size(), 6);
  EXPECT_EQ(mailArgs.mid(0, 4), (QStringList{"--utf8", "--subject", "Automatic Bug Report", "--body"}));
  EXPECT_EQ(mailArgs[4], d.ReportText());
  EXPECT_EQ(mailArgs[5], QString::fromLatin1(BugReportAddress));
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  // sendEvent delivers at once and takes no ownership, so the event can live on the stack.
  QCoreApplication::sendEvent(&d, &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), d.ReportText());
  ExceptionDialogActions() = saved;
}

// The mail program fails when no mail client is set up, which is known only when it ends:
// the error box then stands on the dialog, and the dialog stays open.
TEST(CrashDialog, FailedMailProgramIsReportedOnTheDialog) {
  EnsureApp();
  qp::test::TempDir dir("qp-crash-mail");
  qp::test::WriteFile(dir.Sub("xdg-email"), "#!/bin/sh\nexit 3\n");
  ::chmod(dir.Sub("xdg-email").c_str(), 0755);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(dir.Path()) + ':' + path);
  TExceptionDialog d;
  d.SetException(RecordOf(std::make_exception_ptr(std::runtime_error("mail me"))));
  d.CreateDetailsReport();
  d.show();
  TScriptedReplies replies;
  replies.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, QStringLiteral("crash_mail_failed")); });
  d.SendBtn->click();
  auto* mailer = qApp->findChild<QProcess*>(QStringLiteral("MailProgram"));
  ASSERT_NE(mailer, nullptr);
  // Nothing is reported right after the click, because the exit status isn't known yet.
  EXPECT_TRUE(replies.Requests().empty());
  // Waits without a time limit. QProcess emits finished from within this call, so the error box is
  // opened and answered before it returns.
  mailer->waitForFinished(-1);
  qputenv("PATH", path);
  ASSERT_EQ(replies.Requests().size(), 1u);
  EXPECT_EQ(replies.Requests()[0].text, QStringLiteral("Unknown Error"));
  EXPECT_EQ(replies.Requests()[0].parent, &d);
  EXPECT_TRUE(d.isVisible());
  // Carries out pending deleteLater requests now, as no event loop runs here that would do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The fatal routes end the process; the report comes from the viewer the handler starts.
TEST(CrashDialog, FatalSignalAndTerminateInTheMainThread) {
  // The helpers inherit TMPDIR, so their temporary files land in this folder, where the count
  // below can find any left behind.
  qp::test::TempDir dir("qpcrash");
  ::setenv("TMPDIR", dir.Path().c_str(), 1);
  struct Case {
    const char* mode;
    const char* shot;
    // An exception that leaves main ends the helper with status 1, while both signal cases must
    // still die by the signal and give -1.
    int exitStatus;  // -1: ended by a signal
    std::vector<const char*> lines;
  };
  const std::vector<Case> cases = {
      {"segv", "crash_dialog_sigsegv", -1,
       {"Exception class: SIGSEGV (invalid memory access)", "Thread: ", "Exception stack", "CrashHelperFaultingFunction",
        "List of loaded modules:", "crash_helper"}},
      // Another thread holds the allocator's lock, as a crash inside malloc leaves it: the
      // handler still starts the viewer, and the program still ends.
      {"segv-in-malloc", "", -1, {"Exception class: SIGSEGV (invalid memory access)", "CrashHelperFaultingFunction"}},
      {"throw-main", "", 1,
       {"Exception class: std::logic_error", "Exception message: left main on purpose.",
        "CrashHelperThrowingFunction()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string out = dir.Sub(std::string(c.mode) + ".txt");
    ::setenv("QP_CRASH_REPORT_OUT", out.c_str(), 1);
    ::setenv("QP_CRASH_SHOT", c.shot, 1);
    EXPECT_EQ(qp::test::RunProgram({QP_CRASH_HELPER, c.mode}), c.exitStatus);
    const std::string report = qp::test::ReadFile(out);
    for (const char* l : c.lines) EXPECT_NE(report.find(l), std::string::npos) << l << "\n" << report;
  }
  // The report files are gone: only the outputs are left.
  int files = 0;
  // Three cases leave three .txt outputs; a report file that was not removed would make the count
  // four.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, static_cast<int>(cases.size()));
  // A handler that cannot write its report still ends the program by the signal, plainly.
  ::setenv("TMPDIR", "/nonexistent/folder", 1);
  ::setenv("QP_CRASH_REPORT_OUT", dir.Sub("none.txt").c_str(), 1);
  EXPECT_EQ(qp::test::RunProgram({QP_CRASH_HELPER, "segv"}), -1);
  // The absent output shows that no viewer wrote a report for this crash.
  EXPECT_FALSE(qp::test::Exists(dir.Sub("none.txt")));
  ::unsetenv("TMPDIR");
}
