/*
 * Turns an uncaught exception, or the report a crashed process left behind, into a dialog with a
 * text report, then carries out the button chosen. Exceptions from event handlers arrive through
 * notify, those that end in std::terminate through OnTerminate; both are made into a record by
 * RecordOf and pass ShowRecord, which lets one dialog show at a time. RunCrashReportIfAsked fills
 * a record from a file instead and goes straight to ShowExceptionDialog. The dialog works in two
 * stages: SetException writes the head of the report and must run before showing, and
 * CreateDetailsReport adds the slower parts after the first show event. Buttons merely end the
 * dialog with a code; ShowExceptionDialog acts on it through the replaceable
 * ExceptionDialogActions.
 */
#include "common/ExceptionDialog.h"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <typeinfo>

#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/MailClient.h"
#include "common/ThrowTrace.h"
#include "common/UiTextNames.h"
#include "platform/crashtrace.h"
#include "platform/paths.h"

namespace qp {

namespace {

const QString kTitle1 = QStringLiteral(
    "This program has encountered a problem and needs to close.\r\n\r\n"
    "It's recommended that you save your work and close this application.\r\n\r\n");
const QString kTitle2 = QStringLiteral(
    "Please tell us about this problem.\r\n"
    "We have created an error report that you can send to us. We will treat this report as "
    "confidential and anonymous.\r\n\r\n");

bool g_installed = false;
std::atomic<bool> g_showing{false};
std::terminate_handler g_previousTerminate = nullptr;

// Compared with TExceptionRecord::ClassName as a whole string, so an entry must be the full
// demangled name with its namespaces; a class derived from a listed one does not match.
QStringList& SilentClasses() {
  static QStringList list{QStringLiteral("qp::tools::EAbort")};
  return list;
}

QString WithFullStop(QString text) {
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text;
}

// Every line break as CR LF.
QString CrLf(QString text) {
  // Pairs go first: were a lone CR replaced before them, "a\r\nb" would become "a\n\nb" and end
  // with two line breaks instead of one.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString ForDisplay(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

QString Now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

QString TimeText(std::time_t t) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString ThreadName() {
  // Zeroed, so a failing call leaves an empty name. Linux keeps thread names within 16 bytes,
  // terminator included.
  char name[32] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return QString::fromLocal8Bit(name);
}

bool InMainThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// _Exit runs no static destructors and no atexit handlers, so none of the failing program's
// cleanup can throw or hang on the way out.
void DefaultEnd(int code) { std::_Exit(code); }

}  // namespace

TExceptionDialogActions& ExceptionDialogActions() {
  // One shared object handed out by reference: a function stored in it replaces the real action
  // for all later calls. The initialisers go by position, in the order start, end, close, mail.
  static TExceptionDialogActions actions{
      [](const QString& program, const QStringList& args, const QString& folder) {
        return QProcess::startDetached(program, args, folder);
      },
      DefaultEnd,
      [] {
        // Windows get their close events first, while the event loop still runs; what they answer
        // is not looked at before the quit request.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
      },
      [](const QStringList& args) {
        std::vector<std::string> a;
        for (const QString& s : args) a.push_back(s.toStdString());
        // The mail program fails when no mail client is set up; the box then stands on the
        // dialog, which stays open.
        return StartMailProgram(qApp, a, [] { ShowError(ui::St0349); });
      }};
  return actions;
}

// ---- the dialog ---------------------------------------------------------------------------

TExceptionDialog::TExceptionDialog(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("ExceptionDialog"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Application Error"));
  new TFormCenter(this);

  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  TextMemo = new QPlainTextEdit(this);
  TextMemo->setObjectName(QStringLiteral("TextMemo"));
  TextMemo->setReadOnly(true);
  TextMemo->setFrameShape(QFrame::NoFrame);
  TextMemo->setToolTip(QStringLiteral("Use Ctrl+C to copy the report to the clipboard"));
  // Off until UpdateTextScrollBar has compared the text with the viewport.
  TextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TextMemo->setFixedHeight(150);
  TextMemo->viewport()->setAutoFillBackground(false);
  lblInfo = new QLabel(QStringLiteral("Please add a short error description, if you send a bug report."), this);
  lblInfo->setObjectName(QStringLiteral("lblInfo"));
  BevelDetails = new QFrame(this);
  BevelDetails->setObjectName(QStringLiteral("BevelDetails"));
  BevelDetails->setFrameShape(QFrame::HLine);
  BevelDetails->setFrameShadow(QFrame::Sunken);
  DetailsMemo = new QPlainTextEdit(this);
  DetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
  DetailsMemo->setReadOnly(true);
  DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono = DetailsMemo->font();
  mono.setFamily(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::TypeWriter);
  DetailsMemo->setFont(mono);

  auto button = [this](const char* name, const char* caption, const char* hint) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromUtf8(hint));
    // Push buttons in a dialog are auto-default otherwise, and the focused one would take Enter.
    // With this off, Enter goes to the default button, OkBtn, wherever the focus is among them.
    b->setAutoDefault(false);
    return b;
  };
  OkBtn = button("OkBtn", "Continue &Application", "Continue the application");
  OkBtn->setDefault(true);
  DetailsBtn = button("DetailsBtn", "&Details", "Show or hide additional information");
  // Stays disabled until CreateDetailsReport is through, as the memo holds just the head of the
  // report before that.
  DetailsBtn->setEnabled(false);
  SendBtn = button("SendBtn", "&Send Error Report", "Send bug report using default mail client");
  CloseBtn = button("CloseBtn", "&Close Application", "Close the application");
  Button1 = button("Button1", "&Restart Application", "Restart the application");

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(TextMemo, 1);
  auto* right = new QVBoxLayout;
  for (QPushButton* b : {OkBtn, CloseBtn, Button1, SendBtn, DetailsBtn}) right->addWidget(b);
  right->addStretch(1);
  top->addLayout(right);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addWidget(lblInfo);
  v->addWidget(BevelDetails);
  v->addWidget(DetailsMemo, 1);

  // ShowExceptionDialog acts on erRestart and erClose; with this result, as with the Rejected that
  // Esc gives, it returns without doing anything.
  connect(OkBtn, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(DetailsBtn, &QPushButton::clicked, this, &TExceptionDialog::DetailsBtnClick);
  connect(SendBtn, &QPushButton::clicked, this, &TExceptionDialog::SendBtnClick);
  connect(CloseBtn, &QPushButton::clicked, this, &TExceptionDialog::CloseBtnClick);
  connect(Button1, &QPushButton::clicked, this, &TExceptionDialog::Button1Click);

  // FormCreate: the details start hidden.
  resize(640, 520);
  // The expanded height is noted before the first collapse, since SetDetailsShown(false) does not
  // record it for a dialog that is neither visible nor measured yet.
  FullClientHeight = height();
  SetDetailsShown(false);
  setWindowTitle(QStringLiteral("%1 - Application Error").arg(QStringLiteral("Quillpack")));
}

void TExceptionDialog::AddLine(const QString& line) { FLines << line; }

void TExceptionDialog::AddSeparator() { FLines << ReportSeparatorChar().repeated(ReportLineWidth()); }

void TExceptionDialog::SetException(const TExceptionRecord& record) {
  FRecord = record;
  // Read before the dialog shows and takes the focus itself; later the control the user was
  // working in could no longer be found.
  LastActiveControl = QApplication::focusWidget();
  // A thrown value that is no std::exception has no message, so its type stands in: throw 5 gives
  // "int." in the text.
  const QString what = record.IsException ? record.Message : record.ClassName;
  TextMemo->setPlainText(ForDisplay(CrLf(kTitle1 + kTitle2 + WithFullStop(what))));
  UpdateTextScrollBar();
  FLines.clear();
  AddSeparator();
  // The three values go in with one arg call, so a "%1" inside a title or path is not taken for a
  // placeholder.
  const QString header = QStringLiteral(
                             "Exception log with detailed tech info. Generated on %1.\r\n\r\n"
                             "Application title: %2\r\nApplication file: %3")
                             .arg(Now(), ProgramTitle(), QString::fromStdString(platform::ProgramPath()));
  // FLines holds one line per entry without line ends, so the same list can be joined with LF for
  // the memo and CR LF for ReportText.
  for (const QString& l : header.split(QStringLiteral("\r\n"))) AddLine(l);
  AddSeparator();
  AddLine(QStringLiteral("Exception class: %1").arg(record.ClassName));
  if (record.IsException) AddLine(QStringLiteral("Exception message: %1").arg(WithFullStop(record.Message)));
  // Thread and address exclude each other: a record with a thread description, from a worker
  // thread or a crash report, shows no address line.
  if (!record.ThreadDescription.isEmpty()) AddLine(QStringLiteral("Thread: %1").arg(record.ThreadDescription));
  else AddLine(QString::asprintf("Exception address: %p", reinterpret_cast<void*>(record.Address)));
  AddSeparator();
  DetailsMemo->setPlainText(FLines.join(QLatin1Char('\n')));
}

void TExceptionDialog::UpdateTextScrollBar() {
  // An estimate with some reserve, not a measurement: 8 blocks in 8 lines count as 8 + 2 = 10,
  // which at 16 pixels a line needs 160 and turns the bar on for a 150 pixel viewport.
  const int lines = TextMemo->document()->blockCount() + TextMemo->document()->lineCount() / 4;
  const int need = lines * TextMemo->fontMetrics().height();
  TextMemo->setVerticalScrollBarPolicy(need > TextMemo->viewport()->height() ? Qt::ScrollBarAsNeeded
                                                                              : Qt::ScrollBarAlwaysOff);
}

// No report can be sent while it is half built; AfterDetails allows it again.
void TExceptionDialog::BeforeDetails() { SendBtn->setEnabled(false); }
void TExceptionDialog::AfterDetails() { SendBtn->setEnabled(true); }

void TExceptionDialog::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // A dialog can be shown more than once; after the report is built, a further showing neither
  // beeps nor gathers again.
  if (FReportBuilt) return;
  SetVistaFont(this);
  BeforeDetails();
  QApplication::beep();
  // The report is built once the dialog is on screen.
  QTimer::singleShot(0, this, [this] {
    // Two show events before the timer fires queue two calls; the second finds the report built.
    if (!FReportBuilt) CreateDetailsReport();
  });
}

void TExceptionDialog::CreateDetailsReport() {
  // The wait cursor and the halted repainting are undone at the end of the method. The catch-all
  // below makes sure that end is reached.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  DetailsMemo->setUpdatesEnabled(false);
  try {
    // A record from a crash report carries the ids of the crashed process. Zero means the
    // exception belongs to this process, and a zero ThreadId that it was thrown in the main
    // thread.
    const long mainId = FRecord.MainThreadId ? FRecord.MainThreadId : platform::MainThreadId();
    AddLine(QStringLiteral("Main thread ID = %1").arg(mainId));
    AddLine(QStringLiteral("Exception thread ID = %1").arg(FRecord.ThreadId ? FRecord.ThreadId : mainId));
    AddSeparator();
    if (FRecord.HasStack) {
      AddLine(QStringLiteral("Exception stack"));
      AddLine(QStringLiteral("Stack list, generated %1").arg(TimeText(FRecord.StackTime)));
      // The stack comes in one of two forms: addresses of this process from RecordOf, resolved
      // here, or lines of text from a crash report, whose addresses would mean nothing in this
      // process. The loop for the other form finds an empty list.
      for (const platform::TStackFrame& f : platform::ResolveStack(FRecord.Stack))
        AddLine(QString::fromStdString(platform::FormatStackLine(f)));
      for (const std::string& l : FRecord.StackLines)
        AddLine(QString::fromStdString(platform::FormatStackLine(platform::ParseSymbolLine(l))));
      AddSeparator();
    }
    const platform::TSystemFigures s = platform::ReadSystemFigures();
    AddLine(QString::asprintf("System   : %s %s, Version: %d.%d (Build %d) (%s) %s", s.OsName.c_str(),
                              s.OsDescription.c_str(), s.Major, s.Minor, s.Build, s.Bits.c_str(),
                              s.ServicePack.c_str()));
    AddLine(QString::asprintf("Processor: %s, %s, %d MHz", s.CpuVendor.c_str(), s.CpuName.c_str(), s.CpuMHz) +
            QString::fromStdString(s.CpuFeatures));
    AddLine(QString::asprintf("Memory: %lld; free %lld", s.MemoryMiB, s.FreeMiB));
    const QScreen* screen = QGuiApplication::primaryScreen();
    AddLine(QString::asprintf("Display  : %dx%d pixels, %d bpp", screen ? screen->size().width() : 0,
                              screen ? screen->size().height() : 0, screen ? screen->depth() : 0));
    AddSeparator();
    // The crashed process's own map when the record has one; this process's map would list the
    // viewer's modules.
    const std::string maps = FRecord.Maps.empty() ? platform::ReadWholeFile("/proc/self/maps") : FRecord.Maps;
    const std::vector<platform::TModule> modules = platform::LoadedModules(maps);
    if (!modules.empty()) {
      AddLine(QStringLiteral("List of loaded modules:"));
      for (const platform::TModule& m : modules) {
        AddLine(QString::asprintf("[%.8llx] %s", static_cast<unsigned long long>(m.Base), m.Path.c_str()));
        // Eleven blanks match "[", eight hex digits, "]" and a space, so the text starts under the
        // path of a module whose base has eight digits.
        AddLine(QString(11, QLatin1Char(' ')) + QStringLiteral("(no module version info)"));
      }
      AddSeparator();
    }
    if (LastActiveControl) {
      AddLine(QStringLiteral("Active controls hierarchy:"));
      // Walks from the focused control up to its window and stops there; a dialog's parent is
      // another window and is not listed.
      for (QWidget* w = LastActiveControl; w; w = w->isWindow() ? nullptr : w->parentWidget())
        AddLine(QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName()));
      AddSeparator();
    }
  } catch (...) {
    // A failing part ends the building; what was gathered stays.
  }
  // From here on everything runs after a failure too, so the user gets a shorter report but
  // working buttons, and FReportBuilt keeps the building from being tried again.
  DetailsMemo->setPlainText(FLines.join(QLatin1Char('\n')));
  DetailsMemo->moveCursor(QTextCursor::Start);
  AfterDetails();
  DetailsMemo->setUpdatesEnabled(true);
  FReportBuilt = true;
  OkBtn->setEnabled(true);
  DetailsBtn->setEnabled(true);
  OkBtn->setFocus();
  QApplication::restoreOverrideCursor();
}

QString TExceptionDialog::ReportText() const { return QStringLiteral("\r\n") + FLines.join(QStringLiteral("\r\n")); }

void TExceptionDialog::SetDetailsShown(bool shown) {
  FDetailsShown = shown;
  QString caption = DetailsBtn->text();
  // The old arrows are stripped before new ones are added, or they would pile up: "&Details >>"
  // becomes "&Details", then "<< &Details".
  caption.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
  caption = caption.trimmed();
  DetailsBtn->setText(shown ? QStringLiteral("<< ") + caption : caption + QStringLiteral(" >>"));
  const QScreen* screen = this->screen();
  const int screenHeight = screen ? screen->availableGeometry().height() : 2000;
  if (shown) {
    DetailsMemo->setVisible(true);
    DetailsMemo->setEnabled(true);
    // At least 100 pixels are kept for the details. With a collapsed height of 260 and a
    // remembered 520, the limit becomes 360 and the dialog opens at 520. The same sum in the
    // maximum keeps it from falling below the minimum on a low screen.
    setMinimumHeight(CollapsedHeight + 100);
    setMaximumHeight(std::max(screenHeight, CollapsedHeight + 100));
    resize(width(), std::max(FullClientHeight, CollapsedHeight + 100));
  } else {
    // Remembers the height the user gave the open dialog, for the next time the details are shown.
    if (isVisible() || CollapsedHeight) FullClientHeight = height();
    DetailsMemo->setEnabled(false);
    DetailsMemo->setVisible(false);
    // Measured once, and only after the memo is hidden: the layout must be activated again first,
    // or the size hint would still include the memo.
    if (CollapsedHeight == 0) {
      layout()->activate();
      CollapsedHeight = sizeHint().height();
    }
    // The collapsed dialog cannot be resized in height.
    setMinimumHeight(CollapsedHeight);
    setMaximumHeight(CollapsedHeight);
    resize(width(), CollapsedHeight);
  }
}

void TExceptionDialog::DetailsBtnClick() { SetDetailsShown(!FDetailsShown); }

void TExceptionDialog::SendBtnClick() {
  // Command-line arguments have a limit; a very long report is cut.
  const QString body = ReportText().left(100000);
  platform::TMailMessage message;
  message.Subject = "Automatic Bug Report";
  message.Body = body.toStdString();
  message.Recipient = BugReportAddress;
  QStringList args;
  for (const std::string& a : platform::MailArguments(message)) args << QString::fromStdString(a);
  // False means the mailer did not start. One that starts and then fails is reported by the
  // callback handed to StartMailProgram.
  if (!ExceptionDialogActions().RunMailer(args))
    ShowError(QStringLiteral("The mail program (xdg-email) could not be started."));
}

// Just ends the modal loop; the closing itself happens in ShowExceptionDialog, when this dialog is
// already deleted.
void TExceptionDialog::CloseBtnClick() { done(erClose); }
void TExceptionDialog::Button1Click() { done(erRestart); }

void TExceptionDialog::keyPressEvent(QKeyEvent* e) {
  // Reached when the focused child has not used the key itself; it copies the whole report,
  // whatever is selected.
  if (e->matches(QKeySequence::Copy)) {
    QApplication::clipboard()->setText(ReportText());
    QApplication::beep();
    return;
  }
  TUnicodeform::keyPressEvent(e);
}

void TExceptionDialog::resizeEvent(QResizeEvent* e) {
  // A new width wraps the text differently, so the need for a scroll bar is decided again.
  TUnicodeform::resizeEvent(e);
  UpdateTextScrollBar();
}

// ---- routing ------------------------------------------------------------------------------

TExceptionRecord RecordOf(std::exception_ptr error) {
  // The error must not be null, as rethrowing a null pointer is undefined; both callers check.
  // Rethrowing is how the type is learned: typeid on the caught reference names the class actually
  // thrown, not std::exception.
  TExceptionRecord r;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    r.ClassName = QString::fromStdString(platform::Demangle(typeid(e).name()));
    r.Message = QString::fromUtf8(e.what());
  } catch (...) {
    // Answers for the exception being handled, so it has to be asked inside this catch block. It
    // can be null for an exception that did not come from C++.
    const std::type_info* t = abi::__cxa_current_exception_type();
    r.ClassName = t ? QString::fromStdString(platform::Demangle(t->name())) : QStringLiteral("unknown");
    r.IsException = false;
  }
  r.HasStack = LastThrowStack(r.Stack, r.StackTime);
  if (!r.HasStack) {
    // Without a record of the throw the stack here serves: while std::terminate runs, the
    // throwing frames are still on it.
    r.Stack = platform::CaptureStack(1);
    r.StackTime = std::time(nullptr);
    r.HasStack = !r.Stack.empty();
  }
  if (r.HasStack) r.Address = reinterpret_cast<quintptr>(r.Stack.front());
  return r;
}

bool ExceptionDialogShowing() { return g_showing; }

// Replaces the list as a whole, the built-in entry included; a caller who wants to keep that must
// name it again.
void SetSilentExceptionClasses(const QStringList& classNames) { SilentClasses() = classNames; }

void ShowExceptionDialog(const TExceptionRecord& record) {
  auto* dialog = new TExceptionDialog(MainForm());
  dialog->SetException(record);
  const int result = ExecModal(dialog);
  // Deleted before any action runs, so closing all windows does not meet this dialog again.
  delete dialog;
  TExceptionDialogActions& act = ExceptionDialogActions();
  if (result == erRestart) {
    // Program, arguments and folder belong together: a record that names a program supplies all
    // three, otherwise all three are taken from this process. The program's own path, argument 0,
    // is dropped in both cases.
    const QString program =
        record.RestartProgram.isEmpty() ? QString::fromStdString(platform::ProgramPath()) : record.RestartProgram;
    const QStringList args = record.RestartProgram.isEmpty() ? QCoreApplication::arguments().mid(1)
                                                             : record.RestartArguments;
    const QString folder = record.RestartProgram.isEmpty() ? QDir::currentPath() : record.RestartFolder;
    // Whether it started is not checked: this process ends regardless.
    act.StartProcess(program, args, folder);
    act.EndProcess(1);
  } else if (result == erClose) {
    act.CloseApplication();
  }
}

namespace {

void ShowRecord(const TExceptionRecord& record) {
  // The exchange tests and sets in one step, so of two threads arriving together just one opens
  // the dialog.
  if (g_showing.exchange(true)) {
    // An exception while the dialog is open gets the plain box.
    ShowError(record.IsException ? record.Message : record.ClassName);
    return;
  }
  // Created after the early return above, so the call that shows the plain box does not clear the
  // flag of the dialog still open. It clears it on each later way out, an exception included.
  struct Reset {
    ~Reset() { g_showing = false; }
  } reset;
  if (SilentClasses().contains(record.ClassName)) return;
  ShowExceptionDialog(record);
}

[[noreturn]] void OnTerminate() {
  // One flag per thread: a failure while this thread is already reporting aborts at once instead
  // of coming round again.
  static thread_local bool inside = false;
  std::exception_ptr error = std::current_exception();
  if (inside || !error || !qApp) {
    // No exception to show (or a second one): the fatal-signal route reports the abort.
    std::abort();
  }
  inside = true;
  TExceptionRecord record = RecordOf(error);
  // The main thread has to show the dialog directly; a blocking call queued to its own event loop
  // would wait for itself forever.
  if (InMainThread()) {
    // An exception that escaped outside any event handler: the program cannot go on.
    record.Fatal = true;
    ShowRecord(record);
    // Whatever button was chosen, the process ends here. The abort covers a replaced EndProcess
    // that returns, since a terminate handler must not.
    ExceptionDialogActions().EndProcess(1);
    std::abort();
  }
  // Id and name are read here because they describe the calling thread; in the main thread the
  // same calls would name that one. The record lives on this stack, and the blocking call keeps it
  // alive while the dialog uses it.
  record.ThreadId = platform::CurrentThreadId();
  record.ThreadDescription = QStringLiteral("%1 \"%2\"").arg(record.ThreadId).arg(ThreadName());
  // The dialog runs in the main thread while this thread waits for it.
  QMetaObject::invokeMethod(qApp, [&record] { ShowRecord(record); }, Qt::BlockingQueuedConnection);
  // The thread's work cannot go on; it stays parked so that the program can.
  for (;;) ::pause();
}

}  // namespace

void ExceptionDialogHandler(std::exception_ptr error) {
  if (!error) return;
  ShowRecord(RecordOf(error));
}

bool TTrackedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    // Exceptions must not travel on through Qt's event loop. Caught here, one costs a single
    // event, reported as not handled, and the loop goes on.
    return QApplication::notify(receiver, event);
  } catch (...) {
    ExceptionDialogHandler(std::current_exception());
    return false;
  }
}

void InstallExceptionDialog(const QString& viewer) {
  // A second installation would save OnTerminate as its own predecessor, and removal could not
  // restore the real one. A different viewer in a later call is therefore ignored as well.
  if (g_installed) return;
  g_installed = true;
  SetThrowTracking(true);
  g_previousTerminate = std::set_terminate(OnTerminate);
  // Without a viewer the program is its own; its main then has to call RunCrashReportIfAsked
  // before its usual start.
  platform::InstallFatalSignalHandlers(viewer.isEmpty() ? platform::ProgramPath() : viewer.toStdString());
}

void RemoveExceptionDialog() {
  if (!g_installed) return;
  g_installed = false;
  SetThrowTracking(false);
  std::set_terminate(g_previousTerminate);
  platform::RemoveFatalSignalHandlers();
}

int RunCrashReportIfAsked(int argc, char** argv) {
  // The result tells main how to go on: -1 is an ordinary start, 0 means the report was shown, 1
  // that it could not be read.
  if (argc != 3 || std::string(argv[1]) != "--crash-report") return -1;
  platform::TFatalReport report;
  // A report serves once: its file is deleted right after reading, readable or not, and the rest
  // works from the copy in memory.
  const bool read = platform::ReadFatalReport(argv[2], report);
  ::unlink(argv[2]);
  if (!read) return 1;
  // Created only for a report that was read; on an ordinary start the caller makes its own
  // application object, and there can be just one.
  QApplication app(argc, argv);
  TExceptionRecord r;
  r.ClassName = QString::fromStdString(platform::SignalName(report.Signal));
  r.Message = QStringLiteral("The program was stopped by %1 at address %2")
                  .arg(r.ClassName)
                  .arg(QString::asprintf("%p", reinterpret_cast<void*>(report.FaultAddress)));
  r.ThreadId = report.ThreadId;
  r.MainThreadId = report.MainThreadId;
  r.ThreadDescription = QString::number(report.ThreadId);
  r.HasStack = !report.StackLines.empty();
  r.StackLines = report.StackLines;
  r.StackTime = report.When;
  r.Maps = report.Maps;
  r.Fatal = true;
  // Being set, this makes Restart launch the crashed program with its own arguments and folder
  // instead of this viewer.
  r.RestartProgram = QString::fromStdString(report.Program);
  for (size_t i = 1; i < report.Arguments.size(); ++i) r.RestartArguments << QString::fromStdString(report.Arguments[i]);
  r.RestartFolder = QString::fromStdString(report.WorkDir);
  // The program file of the report is the crashed one, not this viewer.
  ShowExceptionDialog(r);
  return 0;
}

}  // namespace qp
