// Check-out: extracts the whole open archive into a folder and makes a menu group with one
// shortcut per listed entry, so that the contents can be used like an installed program; the
// main window offers to remove both when the archive or the program closes. Shortcuts are
// desktop entries of the Link type in a folder of the user's applications menu
// ($XDG_DATA_HOME/applications/<group>/), pointing at the extracted files by file URL.
#pragma once

#include "common/ShellFolderTree.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qp {

// One path component made of a name: no separators, never "." or "..".
QString SafeComponent(QString name);

// The folder of the user's applications menu ("Programs"), with a trailing "/".
QString ProgramsMenuFolder();

// A shortcut file: a desktop entry named `caption` that opens `target`. False when it
// cannot be written (an existing file of that name is replaced).
bool WriteShortcut(const QString& linkFile, const QString& caption, const QString& target);

// What the check-out dialog chose; the window extracts and makes the shortcuts.
struct TCheckoutChoice {
  QString Folder;     // without a trailing slash
  QString Group;      // usable as one path element
  QString IconsText;  // the most shortcuts, as typed
  bool DocumentsOnly = false, OpenGroup = false;
};

class TfrmCheckout : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmCheckout(QWidget* parent = nullptr);

  QLineEdit* edtFolder;
  QLineEdit* edtGroup;
  QLineEdit* edtIcons;
  QCheckBox* cbDoc;
  QCheckBox* cbGroup;
  TShellFolderTree* ftTree;
  QPushButton* btnBrowse;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* Button1;  // help

  // The archive to check out (its folder and name start the fields).
  void SetArchive(const QString& archive) { archive_ = archive; }
  TCheckoutChoice Choice() const;

  void FormActivate();
  void btnOkClick();
  void btnBrowseClick();
  void ftTreeChange();

protected:
  void showEvent(QShowEvent* e) override;

private:
  QString archive_;
  bool activated_ = false;
};

}  // namespace qp
