// The viewer choice: how the View command shows an entry (the program associated with its
// type, the internal viewer window, or a viewer program the user names).
#pragma once

#include "common/UnicodeForm.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qp {

class TfrmSelViewer : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmSelViewer(QWidget* parent = nullptr);

  QRadioButton* rbAsso;
  QRadioButton* rbIntern;
  QRadioButton* rbStandard;
  QLineEdit* edtView;
  QPushButton* btnBrowse;
  QPushButton* btnView;
  QPushButton* btnCancel;

  // The associated program's caption ("Associated program [name]").
  void SetAssociatedCaption(const QString& caption);
  // 0 the associated program, 1 the internal viewer, 2 the viewer program; -1 none chosen.
  int ViewChoice() const;
  QString ViewerProgram() const;
  void SetViewChoice(int choice, const QString& program);

  void FormActivate();
  void btnViewClick();
  void btnBrowseClick();

protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace qp
