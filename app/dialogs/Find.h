// The search dialog of the main window's Find Files and Select Files commands: a name mask
// with a history, an optional date range and an optional size comparison.
#pragma once

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qp {

class TFormCenter;
class THistoryComboBox;

class TfrmFind : public TUnicodeform, public TFindDialog {
  Q_OBJECT
 public:
  explicit TfrmFind(QWidget* parent = nullptr);

  THistoryComboBox* cboFind;
  QTabWidget* pcFind;
  QRadioButton *rbDate1, *rbDate2, *rbSize1, *rbSize2;
  QDateEdit *Date1, *date2;
  QLabel *lblBetween, *lblAnd, *lblSize;
  QLineEdit* edtSize;
  QComboBox* cboSize;
  QPushButton *btnFind, *btnCancel;
  TFormCenter* FormCenter1;

  void btnFindClick();

  void resetForSearch() override;
  TFindCriteria criteria() const override;
  void setCriteria(const TFindCriteria& c) override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void UpdateEnabled();
};

}  // namespace qp
