// The zip repair dialog ("Zip Repair"): runs the salvage engine on a damaged zip or zipx
// archive, writes the result beside it under "<name>_QPFixed.<ext>" and lists every local
// header the engine met.
#pragma once

#include <QString>
#include <string>

#include "common/UnicodeForm.h"
#include "filetools/ZipFix.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace qp {
class TFormCenter;
}

namespace qp::tools {

// The repaired archive's name: ".zip" and ".zipx" (exact case) get "_QPFixed" before the
// extension; any other name gets "_QPFixed.zip" in place of its extension.
QString RepairedArchiveName(const QString& Input);

class TfrmRepair : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmRepair(QWidget* Parent = nullptr);

  QLabel* lblNote;
  QLineEdit* edtArc;
  QToolButton* btnBrowse;
  QPushButton *btnRepair, *btnClose, *btnHelp;
  QTreeWidget* Log;
  TZipFix ZipFix1;
  TFormCenter* FormCenter1;

  void btnRepairClick();
  void btnBrowseClick();

 protected:
  void showEvent(QShowEvent* E) override;

 private:
  void ZipFix1FileFound(TObject* Sender, const std::string& Filename, bool FileInfoIsOK);
  void AddRow(int Image, const QString& Caption, const QString& Status = {});
  int FReported = 0;
  int FKept = 0;
};

}  // namespace qp::tools
