// The "UnExe" dialog: writes the archive a self-extracting program carries as a plain
// archive, through the self-extractor reader.
#pragma once

#include "common/UnicodeForm.h"
#include "engine/selfextract/UnSfx.h"

class QLineEdit;
class QPushButton;
class QToolButton;

namespace qp {
class TFormCenter;
}

namespace qp::tools {

class TfrmUnSFX : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmUnSFX(QWidget* Parent = nullptr);

  QLineEdit *edtArchivefile, *edtOutFilename;
  QToolButton* btnBrowse;
  QPushButton *btnOk, *btnCancel;
  TUnSfx UnSFX1;
  TFormCenter* FormCenter1;

  void btnBrowseClick();
  void btnOkClick();

 private:
  void UnSFX1Error(const std::string& FileName);
  void UnSFX1FileExists(const std::string& FileName, TOverwriteMode& OverwriteMode);
  // The answer to the last overwrite question of the current run.
  TOverwriteMode FOverwriteMode = omOverwrite;
  bool FErrorShown = false;
};

}  // namespace qp::tools
