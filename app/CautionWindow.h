// The caution window: warns before an entry of a type that can run code is opened, and
// keeps the choice not to be warned again ([Misc] Caution, written at every close).
#pragma once

#include "common/UnicodeForm.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace qp {

class TfrmUnsafe : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmUnsafe(QWidget* parent = nullptr);

  QLabel* lblNo1;
  QLabel* lblType;
  QLabel* lblName;
  QLabel* lblNo2;
  QCheckBox* cbCaution;
  QPushButton* btnYes;  // result OK
  QPushButton* btnNo;   // result No
  QPushButton* btnHelp;

  void FormClose();
  void btnHelpClick();
};

}  // namespace qp
