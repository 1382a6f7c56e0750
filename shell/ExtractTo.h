// The extract-to dialog of -et (one archive) and -etl (a list of archives): where to extract,
// with the history of earlier targets, a folder tree and the options; and the new-folder
// dialog it opens.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "common/ShellFolderTree.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeView;

namespace qp {
class THistoryComboBox;
class TPathLabel;
}  // namespace qp

namespace qp::shell {

// The shell helper's own history of targets: values "H0" to "H9", newest first, of this key
// of the current user's registry.
inline constexpr const char* kExtractFoldersKey = "Software\\Tarnwick Software\\Quillpack\\ExtractFolders";
// "H0", "H1", ... up to the first missing or empty value, at most 10.
QStringList ReadRegistryHistory();
// Writes the list as "H0", "H1", ... in its order (at most 10).
void WriteRegistryHistory(const QStringList& history);

class TfrmExtractAdd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmExtractAdd(QWidget* parent = nullptr);
  ~TfrmExtractAdd() override;

  QLabel* lblPath;
  THistoryComboBox* cboPath;
  QToolButton* btnGo;
  QToolButton* btnNew;
  QLabel* lblFolders;
  TShellFolderTree* ftTree;
  QGroupBox* gbOptions;
  QCheckBox* ckbOverwrite;
  QCheckBox* ckbFolders;
  QCheckBox* ckbShowFolder;
  QGroupBox* gbFiles;
  QRadioButton* rbSel;
  QRadioButton* rbAll;
  QPushButton* btnExtract;
  QPushButton* btnCancel;
  QPushButton* btnHelp;

  // The registry history into the path box (done when the verb creates the dialog).
  void LoadRegistryHistory();
  // The folder the tree goes to when the dialog shows.
  void SetStartFolder(const QString& folder) { startFolder_ = folder; }

  // The chosen target: the path box's text, a relative one taken from the start folder.
  QString destinationFolder() const;
  bool useFolderNames() const;
  bool confirmOverwrite() const;
  bool openFolderAfter() const;
  // The folder the tree shows as selected ("" when none).
  QString TreeSelectedPath() const { return ftTree->SelectedPath(); }
  void MoveTree(const QString& folder) { ftTree->MoveTo(folder); }

  // Extract pressed with a target (history and options already saved); Cancel, or Extract
  // with an empty path box (after the St0237 box). Either ends the run.
  std::function<void()> OnExtract;
  std::function<void()> OnCancel;
  std::function<void()> OnHelp;

  void btnGoClick();
  void btnNewClick();
  void btnExtractClick();
  void done(int result) override;

protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

private:
  void FormShow();
  void ftTreeChange();
  QString startFolder_;
  QStringList registryHistory_;
  bool finished_ = false;
  QWidget* previousMain_ = nullptr;
};

class TfrmCreateFolderAdd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmCreateFolderAdd(TfrmExtractAdd* target);

  QLabel* lblFolder;
  TPathLabel* lblPath;
  QLabel* lblname;
  QLineEdit* edtFolder;
  QLabel* lblNote;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  void btnOkClick();

protected:
  void showEvent(QShowEvent* e) override;

private:
  TfrmExtractAdd* target_;
};

// Registers -et and -etl with the verb dispatch.
void RegisterExtractToVerbs();

}  // namespace qp::shell
