// Facts about the open archive (TfrmProp) and about the first selected entry (TfrmFileProp),
// read from the main window's listing and file list; nothing is read from the archive again.
#pragma once

#include <QWidget>
#include <cstdint>

#include "common/UnicodeForm.h"

class QLabel;
class QPushButton;

namespace qp {

class TFormCenter;
class TPathLabel;

// The compression ratio in percent: 0 when a size is 0 or nothing was saved; sizes more than
// 100,000 apart are first taken in hundreds; halves round to even; a ratio that rounds to 0
// while something was saved is 1.
int ZipRatioPercent(int64_t size, int64_t packed);
// Every digit, with the locale's thousands separators.
QString FormatByteCount(int64_t value);

// A pie that shows a percentage.
class TCircleProgress : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int Position READ Position WRITE SetPosition)
 public:
  explicit TCircleProgress(QWidget* parent = nullptr);
  int Position() const { return position_; }
  void SetPosition(int value);
  QSize sizeHint() const override { return {90, 90}; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int position_ = 0;
};

class TfrmProp : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmProp(QWidget* parent = nullptr);

  QLabel *labName, *labType, *labSize, *labPSize, *labFiles, *lblDate, *lblToExtract, *lblMadeBy, *labSolid,
      *labSec, *labRatio;
  TPathLabel* labPath;
  TCircleProgress* pie;
  QPushButton* btnOk;
  TFormCenter* FormCenter1;

 protected:
  void showEvent(QShowEvent* e) override;
};

class TfrmFileProp : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmFileProp(QWidget* parent = nullptr);

  QLabel *lblFileName, *lblUnpacked, *lblPacked, *lblType, *lblModified, *lblAttr, *lblMethod, *lblCRC, *lblOffset,
      *lblEnc, *lblVolumeID, *lblRatio;
  TPathLabel* lblPath;
  TCircleProgress* cpProg;
  QPushButton* btnOk;
  TFormCenter* FormCenter1;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace qp
