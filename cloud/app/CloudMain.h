// The companion's main window: the profile drop-down, connecting to one of the four services,
// the folder tree and file list of its drive, and the file operations on it.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/app/CloudLists.h"
#include "cloud/CloudBaseWin.h"
#include "common/UnicodeIni.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace qp::cloud {

class TfrmCloudMain : public QMainWindow {
 public:
  // Args: the program's arguments without its own name. SettingsFile: qpc.config.ini.
  TfrmCloudMain(const QStringList& Args, const std::string& SettingsFile, QWidget* Parent = nullptr);
  ~TfrmCloudMain() override;

  // Each client once made (tests point them at their stand-ins here).
  static std::function<void(TCloudStorageWin& Client, int Service)> ClientSetup;
  // Called after every progress update of a transfer.
  std::function<void()> OnTransferProgress;

  TCloudStorageWin* Client(int Service) const { return FClients[size_t(Service)].get(); }
  TCloudStorageWin* Storage() const { return FStorage; }
  TUnicodeIniFile& Settings() { return *FSettings; }
  const std::string& LoadN() const { return FLoadN; }
  bool Connected() const;
  int ServiceIndex() const { return FServiceIndex; }
  const std::string& ProfileSection() const { return FProfileSection; }
  const std::vector<std::string>& FolderList() const { return FFolderList; }
  const std::vector<TPathEntry>& FileList() const { return FFileList; }

  // The placement from the arguments or the settings file, then show.
  void ShowAtStart();
  void Connect(int Index, const std::string& Section);
  void NewProfile(int Index);
  void ProfileItemClick(const std::string& Caption);
  QStringList ProfileMenuEntries();  // refreshes the drop-down like opening it does
  void DoDisconnect();
  // FullPath: the names as the path lists write them (PathPiece), joined by "\"; "" for the root.
  void SelectFolder(const std::string& FullPath);
  void SelectRows(const QStringList& Names);
  void SortByColumn(int Column);

  // A termination request (SIGTERM, SIGINT, SIGHUP): a transfer in work is cancelled (a
  // download's partial file goes), the window closes as the user would and nothing more is
  // asked; the event loop ends once the operation has returned.
  void EndOnTerminationRequest();

  void actUploadExecute();
  void actDownloadExecute();
  void actNewFolderExecute();
  void actDeleteExecute();
  void actCloudsExecute();
  void mnuAboutClick();

  QAction* Action(const QString& Name) const;
  QTreeWidget* FolderTree() const { return FTree; }
  QTreeWidget* Files() const { return FFiles; }
  QString StatusText() const;
  QString PathText() const;
  QString FileRowText(int Row, int Column) const;
  int FileRowCount() const;
  bool IsBusy() const { return FBusy; }
  bool ProgressVisible() const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildUi();
  void MakeClients();
  void SetCredentials();
  void SetHosts();
  void Busy();
  void Waiting();
  void DoConnect();
  // The five file actions: on while connected and idle. Busy, they stay off also in the file
  // list's context menu, so that no second operation starts inside a running one.
  void ShowActions();
  void LoadDrive();
  void ShowQuota();
  void FillFolderTree(const std::string& RootName);
  void FolderChanged();
  void FillFileList(const std::vector<TPathEntry>& Entries);
  void FileDoubleClicked();
  void UpClick();
  void Progress(int64_t Position, int64_t Total);
  void Reconnect();
  // Runs an operation; a service error reaches the error box and the window returns to idle.
  void Guarded(const std::function<void()>& Work);
  std::string PathBox() const;

  std::unique_ptr<TUnicodeIniFile> FSettings;
  std::string FSettingsFile;
  std::vector<std::unique_ptr<TCloudStorageWin>> FClients;
  TCloudStorageWin* FStorage = nullptr;
  std::vector<std::string> FFolderList;
  std::vector<TPathEntry> FFileList;
  std::string FPathKey;  // the path box's folder as the path lists write it
  std::string FLoadN;
  QStringList FArgs;
  int FServiceIndex = 0;
  std::string FProfileSection;
  bool FAuthenticated = false;
  bool FCancelPressed = false;  // by the user, in the operation that runs
  bool FConnected = false;
  bool FBusy = false;
  int FLastColClicked = 0;

  QMenu* FProfileMenu = nullptr;
  QAction* FProfileSeparator = nullptr;
  QToolBar* FMainBar = nullptr;
  QToolBar* FPathBar = nullptr;
  QLineEdit* FPath = nullptr;
  QTreeWidget* FTree = nullptr;
  QTreeWidget* FFiles = nullptr;
  QLabel* FStatus = nullptr;
  QLabel* FLight = nullptr;
  QProgressBar* FProgress = nullptr;
  QPushButton* FCancel = nullptr;
};


}  // namespace qp::cloud
