// The encode dialog: turns one file into a text file by uuencode, xxencode or Base64 with the
// main window's text encoder, optionally split into volumes of a chosen size.
#pragma once

#include <QString>

#include <functional>

#include "common/UnicodeForm.h"

class TCompBase;

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qp {

// The output extension of an encode method (0 UUEncode, 1 XXEncode, 2 Base64).
QString EncodedExtension(int Method);
// Name with its extension (after the last "." of the file part) replaced by Ext.
QString WithExtension(const QString& Name, const QString& Ext);
// The volume size of a cboSpan row in kilobytes; 0 is one output file.
int SpanKBytes(int Row);

class TfrmUUEncode : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmUUEncode(QWidget* parent = nullptr);

  QLineEdit *Edit1, *Edit2;
  QToolButton *BitBtn1, *btnSelectDir;
  QComboBox *cboMethod, *cboSpan;
  QCheckBox* ckbTable;
  QPushButton *btnOK, *btnClose;
  // 1 when opened from the tool item: the fields start empty.
  int Tag = 0;

  // The window's open archive (the file to encode unless Tag is 1), its encoder and the run
  // that reports the encoder's errors; without them the dialog encodes on its own.
  QString OpenArchive;
  std::function<TCompBase*()> WindowEncoder;
  std::function<void(TCompBase&)> RunEncoder;

  void FormActivate();
  void Edit1Change();
  void BitBtn1Click();
  void btnSelectDirClick();
  void cboMethodChange();
  void btnOKClick();

protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace qp
