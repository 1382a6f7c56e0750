// Favourite archive folders: the browser of the archives in the folders of a user-kept list
// (TfrmFav), its options (TfrmFavOpt: the list and whether the folder of an opened archive
// joins it, kept in [Favorites] and [FavMode]) and the search of a whole mounted file system
// (TfrmSearch). The favourites command creates the browser, which creates the other two and
// releases them with itself.
#pragma once

#include <QStringList>

#include "app/DirScan.h"
#include "common/UnicodeForm.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace qp {

class TfrmFav;

class TfrmFavOpt : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmFavOpt(QWidget* parent = nullptr);

  // The favourite folders in list order, and the mode: 0 add automatically, 1 ask, 2 never.
  QStringList Folders() const;
  int Mode() const;
  // Puts a folder at the top of the list (unless listed) and selects the first entry.
  void AddFolder(const QString& folder);
  // Rewrites [Favorites] to hold exactly the list, keys "0" .. "n-1".
  void SaveFolders() const;

  // Run by OK before the settings are written: the browser scans the new list.
  std::function<void()> OnApply;

  QListWidget* lbxFiles;
  QPushButton* btnAddFolders;
  QPushButton* btnRemoveFolders;
  QRadioButton* rbAuto;
  QRadioButton* rbAsk;
  QRadioButton* rbNot;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  void btnAddFoldersClick();
  void btnRemoveFoldersClick();
  void btnOkClick();
};

class TfrmSearch : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmSearch(TfrmFav* browser);

  // The mounted file systems offered (the readable ones of this system unless set).
  void SetDrives(const QStringList& mountPoints);
  static QStringList MountPoints();
  int FoldersScanned() const { return folders_; }
  int FilesFound() const { return files_; }

  QComboBox* cboDrive;
  QLabel* lblPath;
  QLabel* lblFound;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  void btnOkClick();
  void btnCancelClick();

protected:
  void showEvent(QShowEvent* e) override;

private:
  void ShowCounts();
  TfrmFav* browser_;
  TDADirScan* running_ = nullptr;
  int folders_ = 0, files_ = 0;
};

class TfrmFav : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmFav(QWidget* parent = nullptr);

  // The type filter: captions and accepted extensions, by item index.
  struct TFilter {
    const char* Caption;
    std::vector<std::string> Extensions;
  };
  static const std::vector<TFilter>& Filters();
  // Full names of the listed archives, in row order.
  QStringList Listed() const;

  TfrmFavOpt* frmFavOpt;
  TfrmSearch* frmSearch;
  QComboBox* cboArctype;
  QTreeWidget* lvList;
  QLabel* lblPath;
  QPushButton* btnOpen;
  QPushButton* btnOptions;
  QPushButton* btnSearch;
  QPushButton* btnHelp;
  QPushButton* btnClose;

  void Fill();
  void scan();
  void cboArctypeChange();
  void lvListDblClick();
  void lvListColumnClick(int column);
  void btnOptionsClick();
  void btnSearchClick();

protected:
  void showEvent(QShowEvent* e) override;

private:
  friend class TfrmSearch;
  void AddHolderRows();
  void SortRows();
  TDADirScan Scanner;
  QStringList Holder;
  int sortColumn_ = 0;
  bool descending_ = false;
};

}  // namespace qp
