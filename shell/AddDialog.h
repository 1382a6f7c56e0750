// The shell helper's add dialog: archive name and type, action, level, folder and attribute
// choices, the 7-Zip options and the password. The adding itself is shell/Adding.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "common/UnicodeForm.h"
#include "engine/base/Consts.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace qp {
class TPathLabel;
}

namespace qp::shell {

class TfrmPasswordAdd;

// The archive types of the list, in its order.
enum TAddType : int { atyBH, atyCAB, atyJAR, atyLha, atyTBZ, atyTGZ, atyZIP, aty7z, atyCount };

// One type's level list: text keys of the entries (or literal texts), the [AddOptions] key of
// the remembered index (null: none), the index used without that key, and what each entry
// does to the writer.
struct TAddLevel {
  const char* Text;  // a text-table key ("cbo06") or, for names no table holds, the name
  bool SetMethod;
  TCompressMethod Method;
  bool SetDeflate;
  TDeflateType Deflate;
};
struct TAddTypeInfo {
  const char* Name;       // as the list shows it
  const char* Extension;  // the type's extension with its dot
  const char* Row;        // the row of the table of formats ("7z" for the driver route)
  const char* Key;        // [AddOptions] key of the level index; null: none kept
  int DefaultLevel;
  std::vector<TAddLevel> Levels;
  bool Encrypts;          // Encrypt is offered
};
const TAddTypeInfo& AddTypeInfo(TAddType type);
// The type an archive name's extension selects (exact case), or -1.
int AddTypeOfName(const QString& name);
// The remembered level index of a type (the key when present, else its default), within the list.
int RememberedLevel(TAddType type);

class TfrmAdd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmAdd(QWidget* parent = nullptr);

  QLabel* lblFiles;
  TPathLabel* lblPath;
  QLabel* lblArc;
  QLineEdit* edtArcFile;
  QToolButton* SpeedButton1;
  QLabel* lbltype;
  QComboBox* cboArcType;
  QLabel* lblAction;
  QComboBox* cboAction;
  QLabel* lblComp;
  QComboBox* cboComp;
  QGroupBox* gbFolders;
  QCheckBox* ckbFullPath;
  QGroupBox* gbAttributes;
  QCheckBox* ckbArchive;
  QCheckBox* ckbSys;
  QGroupBox* gb7z;
  QCheckBox* ckbLZMA;
  QCheckBox* ckbPPMd;
  QCheckBox* ckbSolid;
  QCheckBox* ckbHeader;
  QCheckBox* ckbMulti;
  QPushButton* btnAdd;
  QPushButton* btnCancel;
  QPushButton* btnPassword;
  QListWidget* lbxFileBox;
  QFileDialog* odOpen = nullptr;  // made when "..." is first pressed

  // ---- input ----------------------------------------------------------------------------
  void SetArchiveName(const QString& name);
  void SetItems(const QStringList& items);
  void SetArchiveType(TAddType type);
  // The password dialog that Encrypt opens (the run owns it).
  void SetPasswordDialog(TfrmPasswordAdd* dialog) { password_ = dialog; }

  // ---- the choices --------------------------------------------------------------------------
  QString archiveName() const;
  QStringList items() const;
  int archiveType() const;  // TAddType, or -1 when none is selected
  bool moveFiles() const;   // "Move"
  int level() const;        // index in the type's level list
  bool fullPath() const;
  bool archiveAttributeOnly() const;
  bool includeSystemAndHidden() const;
  bool lzma2() const;
  bool ppmd() const;
  bool solid() const;  // checked and enabled (an existing 7z archive stays as it is)
  bool multiThreading() const;

  // What showing does: the remembered options, the name's type and its level list. The
  // quick verbs call it without showing the dialog.
  void FormShow();
  void FormActivate();
  void cboArcTypeChange();
  void Button4Click();
  void btnPasswordClick();
  // Closes the dialog with Accepted; the run then saves the options and adds.
  void btnAddClick();
  // The choices into [AddOptions] (the level under the type's key).
  void SaveOptions() const;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void ChooseTypeFromName();
  TfrmPasswordAdd* password_ = nullptr;
};

}  // namespace qp::shell
