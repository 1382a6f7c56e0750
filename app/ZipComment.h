// The archive comment editor: shows the open archive's main comment and, for zip archives
// without large-archive records, writes an edited comment back into the archive.
#pragma once

#include "common/UnicodeForm.h"

class QAction;
class QTextEdit;
class QToolBar;

namespace qp {

class TfrmZipComment : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmZipComment(QWidget* parent = nullptr);

  QTextEdit* memText;
  QToolBar* tbComment;
  QAction *btnBigger, *btnSmaler, *btnOri, *btnSave, *btnCut, *btnCopy, *btnPaste, *btnClear, *btnHelp;
  // Whether Save may write (a zip below 4 GiB with at most 65535 entries).
  bool Writable() const { return writable_; }

  void FormActivate();
  void FormClose();
  void btnSaveClick();
  void btnClearClick();
  void btnCopyClick();
  void btnBiggerClick();
  void btnSmalerClick();
  void btnOriClick();
  void memTextChange();
  void memTextSelectionChange();

protected:
  void showEvent(QShowEvent* e) override;

private:
  bool writable_ = false;
};

}  // namespace qp
