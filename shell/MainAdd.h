// qpshell's main form: the small progress window that stays hidden until work has run for a
// moment, the start of a run (settings, language, help, write test), the loader rule, the
// verb dispatch and the end of the run; and the extraction verbs with their questions.
#pragma once

#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/UnicodeForm.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "shell/ShellCommandLine.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class TCompBase;

namespace qp {
class TPathLabel;
class TQtEngineHost;
}

namespace qp::shell {

class TfrmOverwriteAdd;
class Tfrm7zAdd;
class TfrmMainAdd;

// The work of a verb that is not one of the extraction verbs (add, mail, the extract-to
// dialog, self-extractors). A handler ends its run with CloseAndTerminate.
using TVerbHandler = std::function<void(TfrmMainAdd& main)>;
void RegisterVerbHandler(TShellVerb verb, TVerbHandler handler);

class TfrmMainAdd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmMainAdd(QWidget* parent = nullptr);
  ~TfrmMainAdd() override;

  QLabel* lblFile;
  TPathLabel* lblFN;
  QLabel* lblTime;
  QProgressBar* pbProgress;
  QPushButton* btnCancel;
  QPushButton* btnMinimize;
  QPushButton* btnBack;
  QSystemTrayIcon* rxTray = nullptr;  // made when Background is first pressed and a tray exists
  QTimer* Timer1;
  QTimer* Timer2;
  std::unique_ptr<TArcDir> ArcDir1;
  TfrmOverwriteAdd* frmOverwriteAdd;
  std::unique_ptr<Tfrm7zAdd> frm7zAdd;

  // ---- the run ------------------------------------------------------------------------------
  // Start: settings file, language, help file, write test; without arguments the "No
  // Parameter specified" box and the end. Starts Timer1, whose tick runs the command line.
  void FormCreate(const QStringList& arguments);
  // The command line, once: loader rule, then the verb.
  void Timer1Timer();
  // Ends the run: the list file goes (unless an elevated copy took the run over) and the
  // application is asked to quit with ExitCode(). Code after the call still runs.
  void CloseAndTerminate();
  bool TerminateRequested() const { return terminateRequested_; }
  // A termination request (SIGTERM, SIGINT, SIGHUP): the run is cancelled as by Cancel, so
  // the entry or archive in work is rolled back; an open question is turned down and none
  // is asked after it.
  void EndOnTerminationRequest();
  // 0 when the run did its work; 1 after an error, a cancel or a task left undone.
  int ExitCode() const;
  // Shows the progress window (once) before a question or an error of the run, so the box
  // opens over it: a run that fails or asks at once would otherwise show its box before the
  // window, wherever the window manager puts a box of an unmapped window.
  void ShowBehindQuestion();

  // ---- run state ----------------------------------------------------------------------------
  QStringList Arguments;  // after the program's path
  TShellVerb Verb = TShellVerb::None;
  std::vector<std::string> ListItems;  // the selection list, read when the verb starts
  std::string ListFileName;            // the list file of this run, removed at its end
  std::size_t ListPosition = 0;        // the listed archive in work (list extraction verbs)
  QString LanguageFileName;
  QString HelpFileName;
  QString HelpWindowSpec;
  bool CancelRequested = false;
  bool ErrorSeen = false;
  bool ElevationReplied = false;
  bool ElevatedRestart = false;  // an elevated copy runs the verb again
  bool SevenZipRoute = false;
  bool DialogOptionsApply = false;
  bool TaskFailed = false;  // something of the run was not done (error box, declined, cancelled)

  // ---- extraction ---------------------------------------------------------------------------
  void Extract();
  void ExtractList();
  // The reader for the type ArcDir1 detected, or null (with the St0060 box when the type
  // cannot be extracted).
  TUnBase* DefineExtractComponent();
  bool IsSevenZipArchive(const std::string& path);
  void Extract7z(const std::string& archive, bool overwriteWithoutAsking, const std::string& target,
                 bool keepFolders);
  // One archive into the target by its route; false when a list should stop here.
  bool ExtractOne(const std::string& archive, const std::string& target);
  // How ExtractOne extracts (the extract-to dialog's options): stored folders, and whether
  // an existing file is asked about.
  bool ReaderUseStoredDirs = true;
  bool ReaderConfirmOverwrites = true;
  // The extract-to dialog sets the overwrite question anew for each archive: "Yes to All"
  // given for one archive is no answer for the next.
  void ForgetYesToAll() { overwriteAll_ = false; }

  // ---- elevation ----------------------------------------------------------------------------
  // Asks whether to run the task again with administrator rights; on Yes restarts
  // elevated. True when the task may go on (never: the question is asked only when it may
  // not), so callers stop after it.
  void AskElevation();
  void RestartElevated();

  // ---- adding (shell/Adding.cpp) --------------------------------------------------------------
  // The writer's events shown in this window, as the readers' are; the clock of a run.
  void BindWriter(TCompBase& w);
  void StartWorkClock();

  // ---- seams --------------------------------------------------------------------------------
  // Starts a program without waiting (the loader, pkexec); false when it could not start.
  std::function<bool(const std::string& program, const std::vector<std::string>& args)> StartProgram;
  // Whether a folder may be written (the elevation question comes when it may not).
  std::function<bool(const std::string& folder)> FolderWritableProbe;
  std::function<bool()> UserIsAdmin;
  // Opens a folder with the desktop's handler (the extracted folder).
  std::function<bool(const std::string& path)> OpenDocument;
  // Called at every pump of the window's messages during work.
  std::function<void()> OnPump;
  // Milliseconds between two pumps from progress reports.
  int PumpIntervalMs = 250;

  void PumpMessages();
  // The elapsed-time tick: shows the window (first tick), the time, the bar and the item.
  void Timer2Timer();

private:
  void BuildWindow();
  bool CheckTargetWritable(const std::string& target);
  void ExtractByReader(const std::string& archive, const std::string& target);
  // 7zz cannot ask for a password: the archive is listed first and one is asked here when
  // its headers or an entry are enciphered. False when the question was declined.
  bool SevenZipRunPassword(const std::string& archive, std::string& password);
  bool AskSevenZipPassword(const std::string& archive, std::string& password);
  void BindReader(TUnBase& x);
  void BackgroundClick();
  void ReadListForVerb();
  void UnsupportedVerb();

  // Reader events.
  void UnZip1Activate(TObject* sender);
  void UnZip1Begin(TObject* sender, const std::string& fileName);
  void UnZip1Progress(TObject* sender, uint8_t byFile, uint8_t byArchive);
  void UnGZip1End(TObject* sender, const std::string& fileName, bool crcPass);
  void UnZip1Deactivate(TObject* sender);
  void Zip1Error(TObject* sender, const std::string& fileName, int code);
  void UnZip1FileExists(TObject* sender, const std::string& fileName, std::string& newFileName,
                        TOverwriteMode& mode);
  void UnZip1GetPassword(TObject* sender, const std::string& fileName, std::string& password, bool& tryAgain);
  void UnZip1LimitedUser(TObject* sender, bool& cancel);
  void UnZip1NextVolume(TObject* sender, std::string& volumeName, int volumeId, bool exists, bool& cancel);

  // The size and date of the entries of the archive in work, listed when the first
  // overwrite question needs them.
  struct TEntryFacts {
    int64_t Size = 0;
    TDateTime Date = 0;
  };
  bool EntryFacts(const std::string& storedName, TEntryFacts& facts);
  // The overwrite question for an existing file and the entry that would replace it; the
  // dialog's result.
  int AskOverwrite(const std::string& fileName, int64_t entrySize, TDateTime entryDate);

  std::map<std::string, std::unique_ptr<TUnBase>> readers_;  // by the row of the table of formats
  TUnBase* ReaderInUse = nullptr;
  std::string ArchiveInWork;
  std::string CurrentItemName;
  int ProgressHigh = 0;
  QElapsedTimer StartTime;
  QElapsedTimer LastPump;
  bool windowShown_ = false;
  bool terminateRequested_ = false;
  bool overwriteAll_ = false;
  bool passwordRejected_ = false;  // a password of the entry in work was refused
  // The run's files refused by their names, and whether it saw any other error.
  std::vector<std::string> refusedNames_;
  bool otherErrorSeen_ = false;
  std::string factsArchive_;
  std::map<std::string, TEntryFacts> facts_;
  std::unique_ptr<TQtEngineHost> engineHost_;

 protected:
  // Escape is the Cancel button: the work stops and the window stays until the run ends.
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};

// The lines that name files the writer refused by their names ("Invalid file name: <path>"),
// ten at most and then "...".
QStringList RefusedNameLines(const std::vector<std::string>& names);

}  // namespace qp::shell
