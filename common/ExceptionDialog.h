// The crash dialog: every exception that nothing else handles, in the main thread or any
// other, and every fatal signal, is shown in one dialog with a technical report the user
// can copy or mail, and the choice to go on, close or restart the program.
//
// Routes: an exception leaving an event handler is caught by the application object
// (TTrackedApplication) and shown; the program goes on. An exception that ends a thread
// (std::terminate) is shown in the main thread while that thread waits; the thread then
// stays parked, the program goes on. A fatal signal cannot be survived: the report is
// shown by a fresh copy of the program (`--crash-report <file>`) and this one ends.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/UnicodeForm.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qp {

// What the report says about one exception or fault.
struct TExceptionRecord {
  QString ClassName;
  QString Message;
  bool IsException = true;    // false: a raised object that is no exception (no message)
  long ThreadId = 0;          // 0: the main thread
  long MainThreadId = 0;      // 0: this process's
  QString ThreadDescription;  // "Thread: %s" when set (worker threads, signals)
  quintptr Address = 0;
  bool HasStack = false;
  std::vector<void*> Stack;               // resolved in this process
  std::vector<std::string> StackLines;    // as a fatal-signal handler wrote them
  std::time_t StackTime = 0;
  std::string Maps;  // the modules of another process (fatal-signal reports); empty: ours
  // The program cannot go on: Continue ends it as Close does.
  bool Fatal = false;
  // Restart: the process's program, command line (without the program) and folder.
  QString RestartProgram;
  QStringList RestartArguments;
  QString RestartFolder;
};

// The dialog's results beyond QDialog::Accepted (Continue).
enum TExceptionDialogResult { erClose = 2, erRestart = 3 };

class TExceptionDialog : public TUnicodeform {
  Q_OBJECT
public:
  explicit TExceptionDialog(QWidget* parent = nullptr);

  QPlainTextEdit* TextMemo;
  QLabel* lblInfo;
  QFrame* BevelDetails;
  QPlainTextEdit* DetailsMemo;
  QPushButton* OkBtn;
  QPushButton* DetailsBtn;
  QPushButton* SendBtn;
  QPushButton* CloseBtn;
  QPushButton* Button1;

  virtual int ReportLineWidth() const { return 78; }
  virtual QString ReportSeparatorChar() const { return QStringLiteral("-"); }

  // Message text and the report's first lines.
  void SetException(const TExceptionRecord& record);
  void BeforeDetails();
  void AfterDetails();
  void CreateDetailsReport();
  // CR LF and the whole report: what is copied and mailed.
  QString ReportText() const;
  bool DetailsShown() const { return FDetailsShown; }
  bool ReportBuilt() const { return FReportBuilt; }

  void DetailsBtnClick();
  void SendBtnClick();
  void CloseBtnClick();
  void Button1Click();

protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void AddSeparator();
  void AddLine(const QString& line);
  void UpdateTextScrollBar();
  void SetDetailsShown(bool shown);

  TExceptionRecord FRecord;
  bool FDetailsShown = true;
  bool FReportBuilt = false;
  int CollapsedHeight = 0;
  int FullClientHeight = 0;
  QWidget* LastActiveControl = nullptr;
  QStringList FLines;
};

// Sets up every route (once); `viewer` shows fatal-signal reports (default: this program).
void InstallExceptionDialog(const QString& viewer = {});
void RemoveExceptionDialog();
// Shows the dialog for the exception being handled (inside a catch block) or the one given.
void ExceptionDialogHandler(std::exception_ptr error);
// Builds and shows the dialog modally, then acts on the choice.
void ShowExceptionDialog(const TExceptionRecord& record);
bool ExceptionDialogShowing();
// The record of an exception: class, message and the stack of its throw.
TExceptionRecord RecordOf(std::exception_ptr error);

// Exceptions whose class is listed here never open the dialog (the silent stop).
void SetSilentExceptionClasses(const QStringList& classNames);

// The application object of a program with the dialog: exceptions leaving an event handler
// reach the dialog instead of ending the program.
class TTrackedApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

// "--crash-report <file>": shows the report of a crashed run and returns the exit code;
// -1 when the command line asks for something else.
int RunCrashReportIfAsked(int argc, char** argv);

// Seams: how the choices act (tests record them instead).
struct TExceptionDialogActions {
  std::function<bool(const QString& program, const QStringList& args, const QString& folder)> StartProcess;
  std::function<void(int code)> EndProcess;     // ends at once, no shutdown work
  std::function<void()> CloseApplication;       // the normal close of the program
  std::function<bool(const QStringList& args)> RunMailer;  // xdg-email's arguments
};
TExceptionDialogActions& ExceptionDialogActions();

// The address bug reports go to.
inline constexpr const char* BugReportAddress = "support@quillpack.org";

}  // namespace qp
