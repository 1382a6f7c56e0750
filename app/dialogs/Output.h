// The log of the last archive operation (TfrmOutput) and the list of errors the archive
// components reported (TfrmErrorMsgs).
#pragma once

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QPlainTextEdit;
class QToolButton;
class QTreeWidget;

namespace qp {

class TFormCenter;

class TfrmOutput : public TUnicodeform, public TOutputDialog {
  Q_OBJECT
 public:
  explicit TfrmOutput(QWidget* parent = nullptr);

  QPlainTextEdit* memOutput;
  QToolButton *btnBigger, *btnSmaler, *btnOri, *btnCopy, *btnHelp;
  TFormCenter* FormCenter1;

  // The log's font size: grows to 100 at most, shrinks to 0 at least, 10 by default.
  int FontSize() const { return fontSize_; }
  void SetFontSize(int size);
  void btnCopyClick();

  QPlainTextEdit* log() const override { return memOutput; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  int fontSize_ = 10;
};

class TfrmErrorMsgs : public TUnicodeform, public TErrorListDialog {
  Q_OBJECT
 public:
  explicit TfrmErrorMsgs(QWidget* parent = nullptr);

  QTreeWidget* ListView1;
  TFormCenter* FormCenter1;

  // Del on a selected row: the row goes and the row that takes its place gets the focus.
  void DeleteSelectedRow();

  QTreeWidget* errorList() const override { return ListView1; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace qp
