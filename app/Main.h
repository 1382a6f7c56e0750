// The archive manager's main window: it owns the listing component and every command, the
// ribbon and the classic menus, the file list, the folder tree and path bar, the status
// bar, the settings of the window and the one-shot start-up work on the command line.
// Names follow the form: controls and commands are members whose objectName is the name the
// language files use.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "app/ArchiveDocument.h"
#include "app/DialogHost.h"
#include "common/DialogInterfaces.h"
#include "app/FileList.h"
#include "app/HelpTopic.h"
#include "engine/base/Consts.h"
#include "platform/mail.h"

class TArcDir;
class TCompBase;
class TUnBase;
class TZipCheck;
class TArchiverOptions;
class QAction;
class QActionGroup;
class QDockWidget;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QStandardItem;
class QStandardItemModel;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;

namespace qp {

class TOneInstanceEx;
struct TCheckoutChoice;
struct TListingCache;
class TRibbon;
class TRibbonTab;
class TQtEngineHost;

// Inputs and result of the command-enabling rules; the result maps command names to their
// enabled state (only the commands the rules touch).
struct TEnableInputs {
  TArcType Type = atNA;
  bool Open = false;
  int EntryCount = 0;
  bool Zip64 = false;
  bool ScannerPathEmpty = true;
  bool SevenZip = false;
  int SevenZipSolidState = 0;
};
QHash<QString, bool> CommandStates(const TEnableInputs& in);

// Widths of the two status texts from the status bar's width and what else it shows.
struct TStatusWidths {
  int First;
  int Second;
};
TStatusWidths StatusTextWidths(int barWidth, bool commentButton, int imagesShown, bool progressShown,
                               bool noArchiveText);

// The help file for a language file name ("German.lng" -> "Quillpack_de.chm", ...).
QString HelpFileFor(const QString& languageFile);

// What the window asks of the outside world; tests replace them.
struct TWindowSeams {
  // Whether every archive type is associated with the program (the offer at start).
  std::function<bool()> AllAssociated;
  // Opens a folder in the desktop's file manager; false when it could not be started.
  std::function<bool(const QString& folder)> OpenFolderInShell;
  // Moves a file to the trash; false when it could not.
  std::function<bool(const QString& path)> MoveToTrash;
  // The blocking pauses, the desktop's opener and programs.
  std::function<void(int ms)> Pause;
  std::function<bool(const QString& file)> OpenWithAssociation;
  std::function<bool(const QString& program, const QStringList& args)> ShellExecuteProgram;
  // Hands a message to the mail program and returns at once; false when it could not be
  // started. `failed` runs later if the mail program ends with an error.
  std::function<bool(const platform::TMailMessage& message, std::function<void()> failed)> SendMail;
  // Runs a drag out of the list (the platform's drag loop).
  std::function<Qt::DropAction(class QDrag*)> DragExec;
};

class TfrmMain : public QMainWindow, public TDialogHost, private TDocumentView {
  Q_OBJECT
public:
  // params: the command-line parameters without the program name.
  explicit TfrmMain(const QStringList& params = {}, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The open archive, its components and passwords (no widgets).
  TArchiveDocument& Document() const override { return *doc_; }
  // The outside world as the window sees it.
  TWindowSeams& Seams() { return seams_; }
  // Whether the start work of the window made last is still to run.
  static bool StartIsPending() { return StartPending; }
  // The help file of the language in use (empty when there is none).
  QString HelpFile() const { return HelpFileName; }
  // True when a running instance took the command line (the reuse option).
  bool HandOverToRunningInstance(const QStringList& params);
  // Asks the running archive operation to stop at its next step.
  void RequestCancel() { CancelRequested = true; }

  // Every command and menu item by name (actOpen, mnuReuse, ...), and every ribbon button
  // (rbtnOpen, ...).
  QAction* Act(const QString& name) const;
  QToolButton* RibbonButton(const QString& name) const;
  TRibbonTab* RibbonTab(const QString& name) const;

  // ---- start-up and shutdown ----------------------------------------------------------------
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose();
  void StartTimerTimer();
  void DeleteTempItems();
  void AskDeleteCheckout();
  void mnuContents1Click();
  void mnuTip1Click();
  void ShowTipOfTheDay(int tip, int tipNo);
  // Puts the dialog the command line asked for in front of the window, with the keyboard.
  void FrontCommandLineForm();
  // The drop-add dialog with the archive and paths of "-a archive paths", shown.
  void OfferCommandLineAdd(const QStringList& params);
  // Loads the language of [Language] Language and applies it (creation and show).
  void LoadConfiguredLanguage();
  void UpdateColumnCaptions();
  void UpdateRibbonCaptions();
  void LanguageItemClick(const QString& name);

  // ---- single instance ----------------------------------------------------------------------
  void OneInstSwitch(const QStringList& parameters);
  void mnuReuse1Click();

  // ---- listing ----------------------------------------------------------------------------
  void RefreshList(const QString& archivePath);
  void DisplayTotals(int selectionMode);
  void BigArchiveCheck();
  bool IsSevenZipArchive(const QString& path) const override;
  // The 7z route: two walks through the 7-Zip driver. Listed, or why nothing could be: the
  // headers' password was not given (or every one given was refused), or the driver cannot
  // open the file at all.
  enum class TSevenZipListing { Listed, NoPassword, NotOpened };
  TSevenZipListing ListSevenZip();
  QString OpenArchiveName() const override;  // the ArchiveFile of ArcDir1

  // ---- file list ----------------------------------------------------------------------------
  void elvFilesColumnClick(int column);
  void RefreshSort();
  void SortMenuClick(int column);
  void View1Click(int style);
  void mnuIcons2Popup();
  void actSelallExecute();
  void actDeSelExecute();
  void actInvSelExecute();
  QStringList SelectionToFileSpec() const;
  // The selected rows as a test on stored names (a folder row takes everything under it), for
  // selections longer than an extractor's mask list.
  std::function<bool(const std::string&)> SelectionFilter() const;
  // Hands the selection to an extractor: as masks, or, when they are more than its list
  // holds, as the whole archive's masks with the document's filter set (cleared by the next
  // call with fewer).
  void ChooseSelectedEntries(TUnBase& x, const QStringList& chosen);
  // The selection as exact 7z entry names (a folder row names its folder, which takes
  // everything under it); the 7z route passes them with wildcards off.
  QStringList SelectionToSevenZipList() const;
  void AppendSelectionToSevenZipList(QStringList& list) const;
  void actFindFirstExecute();
  void actFindNextExecute();
  void actSelectExecute();
  bool RowPasses(int row) const;

  // ---- folder tree and path bar ------------------------------------------------------------
  void vstTreeFocusChanged();
  void btnLevelUp1Click();
  void btnPath1Click();
  // Shows the folder the text names (as typed in the path bar); false when the archive has
  // no such folder.
  bool GoToFolder(const QString& text);
  // Lists the archive again from the top of its tree (so that its folders are as they are
  // now) and shows the folder shown before, or the nearest one above it that is left.
  void ListAgainInFolderShown(const QString& archive);
  void btnViewStyleClick();
  void mnuFolderTreeClick();
  void btnShowTree1Click();
  void pnlFoldersClose();
  QStandardItem* SelectedNode() const;
  void SelectNode(QStandardItem* node);
  void EmptyFolderTree();
  QStandardItem* RebuildFolderTree();  // from Folderholder, for the open archive

  // ---- opening and closing -----------------------------------------------------------------
  void actOpenExecute();
  void actOpen2Execute();
  void OpenArchiveFile(const QString& path);  // Open after the dialog
  void mruListClick(const QString& path);
  void mnuRefresh1Click();
  void actCloseExecute();
  void actClose2Execute();
  void AddToMru(const QString& path);
  void SaveMruList();
  void LoadMruList();
  void FillMruMenu(QMenu* menu);
  QString OpenDialogStartFolder() const;
  // Runs the open dialog (through the dialog seam); empty when cancelled.
  QString RunOpenDialog(const QString& filter, int filterIndex);

  // ---- busy state and commands -------------------------------------------------------------
  void ApplicationBusy();
  void ApplicationWaiting();
  void DisableTopMenus();
  void EnableTopMenus();
  void EnableMenus();
  void actCancelExecute();

  // ---- extraction and testing (MainExtract.cpp) ---------------------------------------------
  void actExtractExecute();
  void actOneClickExecute();
  void actTestExecute();
  // The output window's log.
  QPlainTextEdit* OutputMemo() const;
  void OutputClear();
  void OutputAdd(const QString& line);
  // The progress window (null while none exists).
  QWidget* ProgressWindow() const;

  // ---- adding and creating (MainAdd.cpp) ------------------------------------------------------
  bool DefineCompressComponent();
  void actAddExExecute();
  void actNewXExecute();
  void actAddStdExecute();
  void actNewStdExecute();
  // Writer settings of the add and new commands and of the drop-add dialog: the stored-
  // compression list, the temporary folder and empty folders by [Misc].
  void PrepareWriterRun(TCompBase& writer, bool emptyFoldersByDefault);
  // Runs the writer over its FileSpec; a failed run shows the first error it reported. True
  // when files went in.
  bool RunWriter(TCompBase& writer);
  // Runs the writer over every item: a list longer than a FileSpec holds is added in several
  // runs into the same archive, each storing the names one run over all of it would. A writer
  // that makes its archive whole in one run refuses such a list with an error.
  bool RunWriter(TCompBase& writer, const std::vector<std::string>& items);
  // Clears the password and encryption of every writer (after each add, however it ended).
  void ForgetWriterPasswords();

  // ---- chrome -------------------------------------------------------------------------------
  void rbtnSwitchClick();
  void ApplyRibbonState(bool ribbon);
  void SelectSkin(const QString& name);
  QString CurrentSkin() const { return currentSkin_; }
  void stbBarResize();
  void mnuToolbar1Click();
  void mnuStatusbar1Click();
  void mnuClassic1Click();
  void mnuColorClick();
  void ClearHistory12Click();
  void popTextClick();
  void popHintClick();
  void popFixClick();
  void rmnuOpenPopup();
  void rbMenuPopup();
  void TimerTimer();
  void ApplyToolbarFix(bool fixed);
  void ApplyToolbarText(bool text);
  void ApplyToolbarHint(bool hint);
  bool RibbonVisible() const;

  // Forms created at start, by class name (placeholders for those no library supplies).
  QWidget* StartForm(const QString& className) const override;
  QList<QWidget*> StartForms() const { return startForms_; }
  void CreateStartForms();
  // Ends the program: the window closes (saving its settings) and the message loop ends
  // with the status.
  void TerminateProgram(int status = 0);
  bool Terminated() const { return terminated_; }
  int TerminateStatus() const { return terminateStatus_; }
  // A start that handed its command line over ends without the close work: the window
  // never showed, and the running instance owns the settings it would write.
  void EndWithoutClose() { closing_ = true; }
  // A form created and released by the command that needs it, shown modally.
  int ShowOnDemandForm(const QString& className, const std::function<void(QWidget*)>& prepare = {});

  // ---- tool commands (MainTools.cpp) --------------------------------------------------------
  // Fills the tools' host hooks (open archive, help) and sets the tools up.
  void InstallToolHost();
  void ConnectToolCommands();
  // Shortcut, split, licence, web site, virus scan, toolbar editor (MainChromeCommands.cpp).
  void ConnectChromeCommands();
  // An on-demand dialog by class name; St0349 when no library supplies it.
  int ShowNamedForm(const QString& className, const std::function<void(QWidget*)>& prepare = {});
  void actMailExecute();
  // The Create (0), Edit (1) and Run (2) commands of backup scripts: the script's open
  // dialog, then the wizard.
  void BackupScriptCommand(int kind);
  QString RunBackupOpenDialog(const QString& title, bool mustExist);

  // ---- entries: 7z route, preview, viewing and editing, drag and drop, entry and archive-file
  // commands (MainSevenZip, MainPreview, MainView, MainDragDrop, MainEntries) ----------------
  void ConnectEntryCommands();
  // Which extractor table a command uses: the preview's (also View and open for editing),
  // Install's (no bzip2 and multi-volume zip), the check-out's, the extract command's (drag).
  enum TExtractorTable { etPreview, etInstall, etCheckout, etExtract };
  // The extractor for a type under a table, made on first use with the window's handlers;
  // null (after the table's error box) for a type without one.
  TUnBase* EntryExtractor(TArcType type, TExtractorTable table, bool quiet = false);
  // The writer of the open archive's type, made on first use; null when the type has none.
  TCompBase* EntryWriter(TArcType type);

  // 7z route. Names are exact entry names, never masks: an entry named "*" is that entry alone.
  void SevenZipExtract(const QString& archive, bool overwrite, bool keepPaths, const QString& folder,
                       const QStringList& names);
  void SevenZipExtractForDrag(const QString& archive, bool overwrite, const QStringList& names, const QString& folder);
  void SevenZipTest(const QString& archive);
  // The password switch of a run on an archive whose listing found enciphered entries: the
  // archive's password, asked for when none is known yet. False when the user declined.
  bool SevenZipRunPassword(const QString& archive, TArchiverOptions& options);
  // Asks for the archive's password and keeps it; false when the user gave none.
  bool AskSevenZipPassword(const QString& archive);
  // After such a run: a password that did not open the headers is asked again after a failure.
  void SevenZipRunDone(const QString& archive, int result);
  // The password that opened the archive's enciphered headers; null when they needed none.
  const std::string* HeaderPassword(const QString& archive) const;
  // What the add dialog chose for a 7z pack.
  using TSevenZipPack = qp::TSevenZipPack;
  bool SevenZipPack(const TSevenZipPack& pack);
  // The add dialog's choices with its files, and the add command's 7z route (MainAdd).
  static TSevenZipPack SevenZipPackOf(const TAddDialogChoices& choices, const QString& target, bool newArchive);
  void AddThroughSevenZip(const QString& archive, bool newArchive);
  void SevenZipDelete();
  void SevenZipMakeSfx();
  // The output window's text: the library's output without its banner and its last line.
  void SetArchiverOutput(const QString& text);

  // Preview pane.
  // The options as the options dialog's controls hold them (the settings file while it
  // has none).
  TViewerOptions ViewerOptions() const;
  void ApplyViewerTypeLists(class TMultiViewer& viewer) const;
  QString SyntaxForFile(const QString& fileName) const;
  void elvFilesFocusChange();
  void VTimerTimer();
  void DKTimerTimer();
  void UpdateViewerControls();
  void btnShowViewer1Click();
  void pnlPreviewClose();
  void btnUpClick();
  void btnDownClick();
  void btnOriClick();
  void btnWrapClick();
  void SetPreviewMode(int mode);
  void btnModePopup();
  void dxRibbonTabChanged();
  // Extracts the focused entry flat into the temporary folder (preview and View); the path
  // of the file, empty when nothing could be extracted.
  QString ExtractEntryFlat(const QString& entryName, TExtractorTable table, int unsupportedText);

  // Viewing, running and editing.
  void actViewerExecute();
  void OpenEntryForEditing(bool singleClick);
  // A folder row of the list, double-clicked: the tree goes to that folder.
  void OpenFolderRow(QString name);
  void ModTimerTimer();
  void NoteUntakenEdit();   // records a change of the watched file that was never offered
  void ResumeEditWatch();   // after a listing of the watched archive
  void FollowMovedArchive(const QString& from, const QString& to);  // the archive file was renamed or moved
  void KeepUntakenEdits();  // at close: edited copies no archive holds outlive the program
  void actInstallExecute();
  void actPropExecute();
  void actPrintExecute();
  void TBXItem7Click();
  void actCommentExecute();
  void actCheckoutExecute();
  void RunCheckout(const TCheckoutChoice& choice);
  void actUueExecute();
  void mnuUUEncoder1Click();

  // Drag and drop.
  void DroppyDrop(const QStringList& paths, bool windowDrop);
  bool elvFilesOLEDragDrop(const class QMimeData* data);
  void DropTimerTimer();
  bool elvFilesMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& pos);
  bool DropFileDrop();

  // Entry and archive-file commands.
  void actDelExecute();
  void actRenameFileExecute();
  void actRenameExecute();
  void actCopyExecute();
  void actMoveExecute();
  void actDelArcExecute();
  void actMakeExeExecute();
  void mnuExtractor1Click();
  void DoUueDecode();
  void UUEncode1Activate(const QString& outFileName);
  // The program folder's self-extractor builder.
  QString SfxBuilderPath() const;

  // ---- what the dialogs ask of the window (MainDialogHost.cpp) -------------------------------
  // Gives a form the window made what it needs: its typed input and the window's actions.
  void PrepareForm(QWidget* form);
  int ListedRows() const override;
  int SelectedRows() const override;
  const TZipData* FirstSelectedRow() const override;
  void SetListBusy(bool busy) override;
  void RestoreStatus() override;
  void OpenArchiveCommand() override;
  bool StartNewArchive(const QString& name) override;
  void NewArchiveNamed(const QString& name) override;
  QString AddIntoFolder() override;
  void RunAdd(TCompBase& writer, const QString& target, const std::vector<std::string>& items) override;
  void EndAdd() override;
  bool RunSevenZipAdd(const TSevenZipPack& pack) override { return SevenZipPack(pack); }
  // The wizard's and the favourites' side (MainWizardHost.cpp).
  void actWizExecute();
  TArcType ListArchive(const QString& path) override;
  int ExtractListed(const QString& folder, bool useStoredDirs, bool confirmOverwrites) override;
  bool CompressWith(TCompBase& writer, const std::vector<std::string>& items) override;
  void MailListedArchive() override;
  bool OpenFolder(const QString& folder) override;
  void ReturnFromWizard() override;
  void EndProgram() override;
  TBrowserOpen OpenFromBrowser(const QString& path) override;

protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void BuildActions();
  void BuildMenus();
  void BuildToolbar();
  void BuildRibbon();
  void BuildWorkArea();
  void BuildStatusBar();
  void BuildPathBar();
  void ConnectCommands();
  void Command(const QString& name, std::function<void()> fn, bool whileBusy = false);
  QAction* NewAction(const QString& name, const QString& caption, const QString& shortcut = {});
  QToolButton* AddRibbonButton(class TRibbonBar* bar, const QString& name, const QString& caption, bool large,
                               const QString& action = {});
  void BindButton(QToolButton* button, QAction* action);
  void ReadListSettings();
  void ApplyColumnLayout(const QString& order, const QString& width, const QString& visible);
  void SetStatus1(const QString& text);
  // The options dialog's face (null while none is made), and whether progress windows show.
  TOptionsDialog* OptionsDialog() const;
  bool ShowProgressOption() const;

public:
  // The Options command: the dialog mirrors the window's state; OK hands back what the
  // window applies at once (MainOptions.cpp).
  void mnuConfigurationClick();
  TOptionsWindowState OptionsWindowState() const;
  void ApplyOptions(const TOptionsWindowState& s);

private:
  void ResetPreview();
  void ShowBusyNotice();
  // When the archive file at `path` is no longer there (deleted or moved on disk while it
  // was open), closes it so that no row, folder or total of it stays on show, says so, and
  // returns true.
  bool CloseWhenArchiveGone(const QString& path);
  QString CaptionWithArchive(const QString& path) const;
  void SetCaption(const QString& caption);
  void PumpListing();

  std::array<int, kListColumns> columnWidths_{};  // last width of each column while shown
  mutable QHash<QString, bool> sevenZipExe_;  // self-extractor verdicts by path, size and time
  QHash<QString, QAction*> actions_;
  QHash<QString, QToolButton*> ribbonButtons_;
  QHash<QString, TRibbonTab*> ribbonTabs_;
  QList<QWidget*> startForms_;
  QPointer<QWidget> commandLineForm_;  // the dialog "-a" showed at start
  // The selected rows' stored names; a folder row is the folder below the path box followed
  // by folderTail.
  QStringList SelectedNames(const QString& folderTail) const;
  std::unique_ptr<TQtEngineHost> engineHost_;
  QString currentSkin_;
  bool startPending_ = false;
  bool closing_ = false;
  // The window was asked to close (perhaps put off until the running operation ends): the code
  // still running shows no further dialogs.
  bool endRequested_ = false;
  bool terminated_ = false;
  int terminateStatus_ = 0;
  bool activatedOnce_ = false;
  bool replaying_ = false;
  bool busyCursor_ = false;
  QPointer<QWidget> busyFocus_;  // had the keyboard when the window went busy
  bool programmaticTreeSelect_ = false;
  bool emptyingTree_ = false;  // the focus leaving removed nodes is no navigation
  bool closeWhenIdle_ = false;
  bool shownOnce_ = false;
  int readCount_ = 0;
  // The archive as listed last (for explorer-style navigation without a re-read).
  std::unique_ptr<TListingCache> cache_;
  std::unique_ptr<TArchiveDocument> doc_;
  uint64_t lastProgressDraw_ = 0;
  QString writerError_;  // the first error a writer reported in the running add
  QString failedTestEntry_;  // the entry whose test status said "Failed" last
  bool testInterrupted_ = false;  // the running test was given up (Cancel, a volume not given)

  // ---- the document's events (what its components report) ----------------------------------
  void ArcDir1Activate() override;
  void ArcDir1Read(TObject* sender, int64_t offset) override;
  void ArcDir1Deactivate() override;
  void ArcDir1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) override;
  // The error list over the window, not modal: errors a listing reported.
  void ShowErrorList();
  void ArcDir1NextVolume(std::string& volumeName, int volumeId, bool exists, bool& cancel) override;
  void ArcDir1GetZipFirstDisk(bool& cancel) override;
  void ArcDir1GetZipLastDisk(bool& cancel) override;
  void ArcDir1GetZipNextDisk(const std::string& volumeName, bool& cancel) override;
  void ArcDir1CorruptZipHeader(THeaderTypeState state, bool& cancel) override;
  bool AskEntryPassword(const std::string& fileName, std::string& password) override;
  void UnZIP1Activate(TObject* sender) override;
  void UnZIP1Begin(TObject* sender, const std::string& fileName) override;
  void UnZIP1Progress(TObject* sender, uint8_t byFile, uint8_t byArchive) override;
  void UnZIP1FileExists(TObject* sender, const std::string& fileName, std::string& newFileName,
                        TOverwriteMode& mode) override;
  void UnZIP1End(TObject* sender, const std::string& fileName, bool crcPass) override;
  void UnZIP1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) override;
  void UnZIP1Deactivate(TObject* sender) override;
  void ZipCheckActivate() override;
  void ZipCheckBegin(const std::string& fileName) override;
  void ZipCheckStatus(const std::string& fileName, bool passed) override;
  void ZipCheckError(TObject* sender, const std::string& fileName, const std::string& extended, int code) override;
  void ZipCheckCorruptZipHeader(THeaderTypeState intact, bool& cancel) override;
  void ZipCheckDeactivate() override;
  void Zip1Activate(TObject* sender) override;
  void Zip1Begin(TObject* sender, const std::string& fileName) override;
  void Zip1Deactivate(TObject* sender) override;
  void Zip1DeleteFile(const std::string& fileName) override;
  void Zip1RecurseDir(const std::string& folder) override;
  void Zip1NonWriteableArchive(const std::string& archive, bool& writeAnyway) override;
  void Zip1TmpFileMoveBegin() override;
  void Zip1TmpFileProgress(uint8_t percent) override;
  void Zip1InsertDisk(const std::string& volume, bool& cancel) override;
  void Zip1DiskError(bool writeProtect, bool& abort) override;
  void Zip1LimitedUser(const std::string& folder, bool& cancel) override;
  void Zip1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) override;

  void ConnectArchiveCommands();
  int RunExtraction(bool selected, bool oneClick);
  struct TEntryComponents;  // what the entry commands keep (the preview's own colourings)
  std::shared_ptr<TEntryComponents> entryComponents_;  // shared: its deleter is made where it is known

  friend struct TfrmMainProbe;  // the tests' view of the state below
  class TDragMimeData;
  class TDragDropFilter;
  QObject* dragDropFilter_ = nullptr;  // deleted first on destruction: it reads the widgets
  void InstallDragDrop();
  void ShowInViewerWindow(const QString& file, const QString& label);
  bool StartViewer(const QString& viewer, const QString& file);
  // Process-wide state of the main unit.
  static bool StartPending;
  TWindowSeams seams_;

  // ---- components, widgets and state (the commands change them) ----------------------------
  TOneInstanceEx* OneInst = nullptr;
  QTimer* StartTimer = nullptr;
  QTimer* Timer = nullptr;
  QTimer* VTimer = nullptr;
  QTimer* ModTimer = nullptr;
  QTimer* PathTimer = nullptr;
  QTimer* DropTimer = nullptr;
  QStringList MruHolder, FtpHolder, NodeHolder, SkinHolder, Folderholder, noComp, UnsaveHolder;
  // visual
  TRibbon* dxRibbon = nullptr;
  QMenuBar* tbMenu = nullptr;
  QToolBar* tbAction = nullptr;
  QToolBar* tbPath = nullptr;
  QToolBar* tbPreview = nullptr;
  QStatusBar* stbBar = nullptr;
  QLabel* lblStatus1 = nullptr;
  QLabel* lblStatus2 = nullptr;
  TFileListView* elvFiles = nullptr;
  QTreeView* vstTree = nullptr;
  QStandardItemModel* TreeModel = nullptr;
  QWidget* pnlTree = nullptr;
  QDockWidget* pnlFolders = nullptr;
  QDockWidget* pnlPreview = nullptr;
  QWidget* pnlComment = nullptr;
  QPlainTextEdit* memComment = nullptr;
  QLineEdit* edtPath = nullptr;
  QToolButton* btnPath = nullptr;
  QToolButton* btnLevelup = nullptr;
  QToolButton* btnViewStyleMenu = nullptr;  // holds mnuIcons2
  QToolButton* btnShowTree = nullptr;
  QToolButton* btnShowViewer = nullptr;
  QToolButton* btnSel = nullptr;
  QToolButton* btnDesel = nullptr;
  QToolButton* btnComm = nullptr;
  QFrame* sp040 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* imgLimited = nullptr;
  QLabel* imgUsb = nullptr;
  QLabel* imgShield = nullptr;
  QLabel* imgLights = nullptr;
  QLabel* imgGreen = nullptr;
  QLabel* imgRed = nullptr;
  QToolButton* tbbOpen = nullptr;
  QToolButton* tbbCheckOut = nullptr;
  QToolButton* tbbViewStyle = nullptr;
  QMenu* mruList = nullptr;
  QMenu* Mrulist2 = nullptr;
  QMenu* mnuReopen = nullptr;
  QMenu* mnuLanguage = nullptr;
  QMenu* mnuIcons = nullptr;
  QMenu* mnuIcons2 = nullptr;
  QMenu* mnuOptions = nullptr;
  QMenu* popSel = nullptr;
  QMenu* popDum = nullptr;
  QMenu* popSortEx = nullptr;
  QMenu* popToolbar = nullptr;
  QMenu* rmnuOpen = nullptr;
  QMenu* rbtnLanguageMenu = nullptr;
  QList<QMenu*> TopMenus;  // mnuFile, mnuActions, mnuOptions, mnuTools, mnuHelp, mnuEdit, mnuBackup
  QStringList Params;
  QString HelpFileName, HelpWindowSpec;
  QStringList LanguageNames;
  bool FolderFilterActive = false;
  QString SelectedTreeFolder;
  QString FileSpecExtension = QStringLiteral(".*");
  bool IgnoreCorruptHeaders = false;
  QString CurrentEntryName;
  QString ArchiveComment;
  bool CommentChanged = false;
  bool SignatureCheckRunning = false;
  bool CancelRequested = false;
  bool MinimizedDuringOperation = false;
  bool UploadFromBackup = false;
  bool KeepCaptionOnClose = false;
  bool BulkSelectionRunning = false;
  bool FocusListWhenIdle = false;
  bool CloseArchiveWhenIdle = false;
  // Archive operations under way (a cancelled one keeps running until its component returns).
  int ActiveOperations = 0;
  // Listing state.
  bool ListingRowsEnabled = false;
  bool ListingInProgress = false;
  int SevenZipEntryCount = 0;
  int CheckoutOrInstallImage = 11;
  bool ListingZip64 = false;
  int ListingReads = 0;  // archives read by the directory reader (not shown again from the last read)
  int SortColumn = 0;
  // Extraction, testing and adding.
  QString CurrentExtractFile;
  bool OverwriteAllConfirmed = false;
  bool ProgressWindowAllowed = true;
  bool ExtractErrorsLogged = false;
  bool TestErrorsLogged = false;
  int TestErrorCount = 0;
  bool ExtractOpenFolder = false;  // the open-folder choice of the running extraction
  bool AddIntoFolderActive = false;
  bool NewArchiveMode = false;
  // 7z route.
  QStringList SevenZipFileList;
  bool SevenZipErrorSeen = false;
  // Preview pane.
  class TMultiViewer* ATViewer = nullptr;
  class TSourceView* SynEdit = nullptr;
  QTimer* DKTimer = nullptr;
  QString ViewerHighlighter, ViewerFileName;
  int PreviewExtractions = 0;  // extractions the preview ran (tests count them)
  // Viewing, running and editing.
  QString InstallFileName;
  QString WatchedFile, WatchedFolder, WatchedEntryFolder;
  QDateTime WatchedFileAge;
  QString WatchedArchive;       // the archive a running watch writes into; empty: no watch
  bool WatchAsking = false;     // a question of the watch is open
  QMap<QString, QString> UntakenEdits;  // edited copies whose changes no archive holds -> folder
  QStringList KeptEdits;                // where such copies were kept at close
  // Drag and drop.
  QString DragTempFolder;
  int DragStartX = -1, DragStartY = -1;
  QStringList DropFileList;          // the files offered to the drop target
  QStringList PendingDropPaths;      // paths the drop-add dialog gets at the drop timer's tick
};

// The program entry: creates the forms in their fixed order, hands the command line to a
// running instance when that one takes it, and runs the message loop.
int ArchiveManagerMain(int argc, char** argv);

// The main window of the process (null before it is created).
TfrmMain* MainWindow();

}  // namespace qp
