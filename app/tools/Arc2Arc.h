// The archive converter's dialog ("Quillpack Archive Converter"): source and target, the
// target format, method, date rule and test, a running log and the converter that does the work.
#pragma once

#include <QString>
#include <memory>

#include "common/UnicodeForm.h"
#include "engine/convert/Arc2Arc.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace qp {
class TFormCenter;
}

namespace qp::tools {

// The path with a trailing "/" (kept when it has one already).
QString AddBackslash(const QString& Path);

class TfrmArc2Arc : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmArc2Arc(QWidget* Parent = nullptr);
  ~TfrmArc2Arc() override;

  // The archive to convert (the main window's open archive when it starts from there).
  void SetSourceArchive(const QString& path);

  QLabel* lblHeading;
  QLineEdit *Edit1, *Edit2;
  QToolButton *btnBrowse, *btnBrowse2;
  QComboBox *cboType, *cboMethod, *cboDate;
  QCheckBox* ckbTest;
  QPushButton *btnOK, *btnCancel, *btnClose;
  QListWidget* lbLog;
  QStatusBar* stbStatus;
  QLabel* lblStatus;
  QProgressBar* ProgressBar2;
  TFormCenter* FormCenter1;
  std::unique_ptr<TArc2Arc> Arc2Arc1;

  // The extension proposed for a position of cboType (".BH" ... ".ZIP").
  static QString ProposedExt(int TypeIndex);
  static TOutArcType TargetType(int TypeIndex);

  void btnOKClick();
  void btnCancelClick();
  void btnBrowseClick();
  void btnBrowse2Click();
  void cboTypeChange();
  void EditChange();

 protected:
  void showEvent(QShowEvent* E) override;
  void done(int R) override;

 private:
  void Log(const QString& Line);
  void Status(const QString& Text);
  void ConnectEngine();
  // A file an event names, as the user knows it: one in the converter's private working
  // folders is "<source or target>: <entry>", any other is shown as it is.
  QString UserName(const std::string& FileName) const;
  // The file name with its extension replaced by the selected type's proposal.
  QString Proposed(const QString& Name) const;
  int FTested = 0;
};

}  // namespace qp::tools
