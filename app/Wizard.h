// The task wizard: a step-by-step way to extract a whole archive, create a new zip archive or
// add files to an existing one, driving the main window's components through its dialog host.
// Created at start and shown modally by the Wizard command; Close ends the program, the
// product button hands the work back to the main window.
#pragma once

#include <QStringList>

#include "common/DialogInterfaces.h"
#include "engine/base/Consts.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class TCompBase;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;

namespace qp {

class TfrmWiz : public TUnicodeform, public TWizardProgressDialog {
  Q_OBJECT
public:
  // The pages, each known by its name in the form.
  enum TPage {
    tabBegin, tabEndEx, tabEndCreate,  // nbMain 0: nbMessage 0..2
    tacChoose, tabSelArcEx, tabExtract, tabProgressEx, tbSelArcAdd, tabAddFiles, tabProgressAdd  // nbOp 0..6
  };
  explicit TfrmWiz(QWidget* parent = nullptr);

  TPage CurrentPage() const { return page_; }
  static QString PageName(TPage page);
  // 0: Close ends the program; 1: leaving to the main window.
  int Tag() const { return tag_; }

  // What "Compress" does with a selection: "file" (files only), "folder" (folder masks only),
  // "mix", or "" for an empty one. An entry with "*" or "?" is a folder mask.
  static QString ClassifySelection(const QStringList& items);
  // Whether the wizard extracts archives of a listed type.
  static bool ReadsType(TArcType type);

  // TWizardProgressDialog
  void setExtractingText(const QString& text) override;
  void setAddingText(const QString& text) override;
  int extractProgress() const override;
  void setExtractProgress(int percent) override;

  QStackedWidget* nbMain;
  QStackedWidget* nbMessage;
  QStackedWidget* nbOp;
  QLabel* lblTitel;
  QLabel* lblTitel2;
  QLabel* lblDis;
  QRadioButton* rbExtract;
  QRadioButton* rbCreate;
  QRadioButton* rbUpdate;
  QLineEdit* edtArcName;
  QLineEdit* edtExtractFolder;
  QLineEdit* edtArcNameAdd;
  QToolButton* btnBrowseEx;
  QToolButton* btnBrowseEx2;
  QToolButton* btnBrowseAdd;
  QCheckBox* cbOverwrite;
  QCheckBox* cbFolderNames;
  QCheckBox* cbDisplayIcons;
  QCheckBox* ckbSubfolders;
  QListWidget* lbList;
  QPushButton* btnAddFiles;
  QPushButton* btnAddFolders;
  QPushButton* btnRemove;
  QLabel* lblExtractedTo;
  QLabel* lblDisplayIcons;
  QLabel* lblFNExtract;
  QLabel* lblFNAdd;
  QProgressBar* prbExtract;
  QProgressBar* prbAdd;
  QPushButton* btnMail;
  QPushButton* btnNext;
  QPushButton* btnBack;
  QPushButton* btnClose;
  QPushButton* btnHelp;
  QPushButton* btnUltimate;

  void btnNextClick();
  void btnBackClick();
  void btnCloseClick();
  void btnUltimateClick();
  void btnHelpClick();
  void btnBrowseExClick();
  void btnBrowseEx2Click();
  void btnBrowseAddClick();
  void btnAddFilesClick();
  void btnAddFoldersClick();
  void btnRemoveClick();
  void btnMailClick();
  void SetButtonsEnabled(bool on);

protected:
  void showEvent(QShowEvent* e) override;

private:
  void GoTo(TPage page);
  void PageChanged();
  void SetHeader(const QString& title, const QString& description);
  void Extract();
  void Compress();
  bool CompressMixedSelection(TCompBase& zip, const QStringList& items);
  void FormClose();

  TPage page_ = tabBegin;
  int tag_ = 0;
  bool closing_ = false;
};

}  // namespace qp
