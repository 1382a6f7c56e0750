// Tip of the day: one of thirty short tips, the next one on demand, and the user's choice
// of when tips appear at start ([Tip] Tip and TipNo of the settings file).
#pragma once

#include "common/UnicodeForm.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace qp {

class TfrmTip : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmTip(QWidget* parent = nullptr);

  static constexpr int TipCount = 30;
  QLabel* lblTop;
  QLabel* lblTip;
  QComboBox* cboTip;
  QPushButton* btnNext;
  QPushButton* btnClose;
  int TipNo = 0;  // the tip counter (index of the tip shown)

  // Text of tip n (0-based); an empty text is replaced by the eleventh tip.
  static QString TipText(int n);
  void btnNextClick();

protected:
  void showEvent(QShowEvent* e) override;
  void done(int result) override;

private:
  void ShowTip();
};

}  // namespace qp
