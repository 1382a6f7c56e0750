// The split-set dialogs: "Merge Multi-Volume Set" joins a zip split into parts back into one
// archive, "Create Multi-Volume Set" splits one archive into parts of a chosen size. The
// user sees parts named x.z01, x.z02, ..., x.zip; the zip component reads and writes them as
// x001.zip, x002.zip, ..., so the dialogs rename between the two around each run.
#pragma once

#include <QString>
#include <cstdint>

#include "common/UnicodeForm.h"
#include "engine/formats/zip/ZipKeeper.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace qp {
class TFormCenter;
}

namespace qp::tools {

// Part N (from 1) of the set named Name in the component's scheme: folder, base name, three
// digits, ".zip".
QString ComponentPartName(const QString& Name, int N);
// Part N of the set named Name (x.zip) in the user's scheme: x.z01 ... x.z09, x.z10 ...
QString UserPartName(const QString& Name, int N);

// The segment sizes of the split dialog's list, in its order ("Automatic" is 0).
struct TSegmentSize {
  const char* Text;
  int64_t Bytes;
};
extern const TSegmentSize SegmentSizes[12];

class TfrmReadSpan : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmReadSpan(QWidget* Parent = nullptr);

  QLineEdit *edtInput, *edtOutput;
  QToolButton *btnInput, *btnOutput;
  QPushButton *btnOK, *btnCancel;
  TZipKeeper SpanMaster;
  TFormCenter* FormCenter1;

  void btnOKClick();
};

class TfrmWriteSpan : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmWriteSpan(QWidget* Parent = nullptr);

  QLineEdit *edtInput, *edtOutput;
  QToolButton *btnInput, *btnOutput;
  QComboBox* cboSize;
  QPushButton *btnOK, *btnCancel;
  TZipKeeper SpanMaster;
  TFormCenter* FormCenter1;

  void btnOKClick();
  // The archive the split command offers; the fields are otherwise empty when shown.
  void SetSourceArchive(const QString& path) { sourceArchive_ = path; }

 protected:
  void showEvent(QShowEvent* E) override;

 private:
  QString sourceArchive_;
};

}  // namespace qp::tools
