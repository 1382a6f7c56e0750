// The base of every dialog: it centres itself over the main window and translates itself
// from the loaded language file each time it is shown.
#pragma once

#include <QDialog>

namespace qp {

class TFormCenter;

class TUnicodeform : public QDialog {
  Q_OBJECT
public:
  explicit TUnicodeform(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

protected:
  void showEvent(QShowEvent* e) override;
};

// Runs the show pattern on a form: centre through its TFormCenter over the main window,
// then translate it when a language file is loaded. Main windows built on QMainWindow
// call the translation part themselves.
void ShowFormPattern(QWidget* form);

}  // namespace qp
