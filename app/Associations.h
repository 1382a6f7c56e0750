// File associations: `TRegArchive` (reg/RegArchive.h: per type set, test, which program opens
// it, AssociateAll, AllAssociated) and the association offer at start, which asks whether the
// program should become the handler of every archive type it supports and remembers whether
// it may ask again ([Asso] Asso).
#pragma once

#include "common/UnicodeForm.h"
#include "reg/RegArchive.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace qp {

class TfrmAss : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmAss(QWidget* parent = nullptr);

  QLabel* lblmain;
  QLabel* lblAsso;
  QCheckBox* cbNever;
  QPushButton* btnYes;
  QPushButton* btnNo;
  QPushButton* btnHelp;

  void btnYesClick();
  void btnNoClick();
  // The registrar and its parameter; tests point it elsewhere.
  QString RegistrarPath;
};

// What the options dialog reads of the registrations (layout of the association classes
// under Software\Classes of the current user): the program that opens an extension, without
// quotes and arguments ("" when none), and whether the context-menu handler is registered.
QString AssociatedProgramOf(const QString& ext);
bool ContextMenuHandlerRegistered();

}  // namespace qp
