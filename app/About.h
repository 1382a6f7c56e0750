// The about box: program picture, version, rights notice and scrolling credits with a
// link to the support page.
#pragma once

#include "common/UnicodeForm.h"

class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;

namespace qp {

// The version compiled into the program.
QString GetExeFileVersion();

class TfrmAbout : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  QLabel* imgLogo;
  QLabel* lblVersion;
  QLabel* lblCopy;
  QTextBrowser* ACredits;
  QPushButton* btnOk;
  QPushButton* btnCredits;

  // The credits lines for a language file name ("English.lng", ...).
  static QStringList CreditLines(const QString& languageFile);
  static QString SupportPage();

protected:
  void showEvent(QShowEvent* e) override;

private:
  QTimer* scroll_;
};

}  // namespace qp
