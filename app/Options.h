// The options dialog: twelve pages over most of the archive manager's settings. Every
// showing reloads the controls from the settings file; OK writes them back and hands the
// main window what it applies at once; Cancel writes nothing. Other windows read the
// choices through its typed face (TOptionsDialog), never through its controls.
#pragma once

#include <QStringList>
#include <array>
#include <functional>
#include <vector>

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace qp {

namespace tools {
class TfrmFtpConfig;
}

// The default list of potentially unsafe types.
const QStringList& DefaultUnsafeTypes();
// The viewer choices as the dialog is designed (lists, highlighting, preview limits).
const TViewerOptions& DesignViewerOptions();
// The ten list colours' keys and defaults (0x00BBGGRR, as stored).
extern const std::array<const char*, 10> kListColorKeys;
extern const std::array<int, 10> kListColorDefaults;
QColor ColorFromStored(int value);
int ColorToStored(const QColor& c);
// The second column of the association list for a program path ("[Quillpack]", "[Name]",
// "[not associated]").
QString AssociationCaption(const QString& programPath);

class TfrmConf : public TUnicodeform, public TOptionsDialog {
  Q_OBJECT
public:
  explicit TfrmConf(QWidget* parent = nullptr);
  ~TfrmConf() override;

  // ---- pages ----
  QTabWidget* tbcOptions;
  QWidget *tbsView, *tbsToolbar, *tbsFolders, *tbsFormats, *tbsShl, *tbsSec, *tbsPwd, *tbsMD5, *tbsFTP,
      *tbsViewOptions, *tbsLanguage, *tbsMis;
  QPushButton *btnOk, *btnCancel, *btnHelp;

  // View
  std::array<QCheckBox*, 13> ColumnBoxes{};  // cbFN ... cbVolumeID
  QPushButton* btnDefaultColumns;
  QRadioButton *rbIcon, *rbSmall, *rbList, *rbReport, *rbThumb, *rbTile;
  QCheckBox *cbGrid, *cbRow, *cbHot, *ckbColor;
  std::array<QPushButton*, 10> ColorPanels{};  // pnlBase ... pnlImage
  QPushButton* btnDefaultColors;
  // Toolbar
  QComboBox *cboShrink, *cboStyle;
  QCheckBox *cbHint, *cbText, *cbFix;
  QPushButton* btnButtons;
  QLineEdit* edtSkin;
  QToolButton* btnSkin;
  QLabel* imgSkin;
  // Folders
  QRadioButton *rbStartopen, *rbStartLast, *rbStartFolder, *rbExOpen, *rbExLast, *rbExFolder, *rbAddOpen,
      *rbAddLast, *rbAddFolder;
  QLineEdit *edtStartfolder, *edtExFolder, *edtAddFolder, *edtCheckout, *edtTemp;
  QToolButton *btnBrowse3, *btnBrowse4, *btnBrowse5, *btnBrowse6, *btnBrowse7;
  // File formats
  QGroupBox* gbFormat;
  QTreeWidget* FList;
  QPushButton *btnSelect, *btnDeselect, *btnAssociate, *btnHelp2;
  QCheckBox* cbCheck;
  QLabel* lblDisabled;
  // Shell extension
  QGroupBox *gbShl, *gbGen, *gbContext, *gbFastmode;
  QCheckBox* cbShell;
  QPushButton* btnInstall;
  QCheckBox *ckbIcons, *ckbAddtoZip, *ckbAddTo7z, *ckbAddto, *ckbExtractTo, *ckbExtractToHere, *ckbSeparate,
      *ckbExtractToFolder, *ckbSFX, *ckbZipMail, *ckbZipMailEx, *ckbMail, *ckbOpen, *ckbSubMenu, *ckbFast, *ckbMd5;
  QLabel* lblDisabled2;
  // Security
  QListWidget* UnsaveList;
  QLineEdit* edtAddUnsave;
  QPushButton *btnAddUnsafe, *btnRemove, *btnDefault;
  QRadioButton *rbOn, *rbOff;
  QCheckBox* cbCaution;  // never shown: the radio pair stands for it
  // Passwords
  QCheckBox *ckbLowercase, *ckbUppercase, *ckbNumber, *ckbPunkt;
  QSpinBox* sePassword;
  // Checksum options
  QCheckBox* ckbDate;
  QRadioButton *rbDefault, *rbFilename, *rbAst, *rbSpace, *rbBar;
  QLineEdit* edtDefault;
  // FTP profiles
  QListWidget* lbName;
  QPushButton *btnNew, *btnEdit, *btnDelete;
  // Viewer options
  QLineEdit *edtViewerText, *edtViewerImages, *edtViewerMedia, *edtViewerInternet, *edtCpp, *edtCs, *edtjava,
      *edtbasic, *edtHtml, *edtRuby, *edtPython, *edtPHP, *edtPascal, *edtViewer;
  QCheckBox* ckbHtml;
  QSpinBox *seFiles, *seSolid;
  QComboBox* cboViewMode;
  QToolButton* btnBrowse1;
  QPushButton* btnRestore;
  // Language
  QComboBox* cboLanguage;
  // Miscellaneous
  QCheckBox *cbZipComment, *cbOnTop, *cbPrompt, *cbStoreComp, *cbShowProgress, *cbAscii, *cbUpdate, *cbBigfile,
      *cbEmpty, *cbPrevBar, *cbAutoOpen, *cbDesktop, *cbStartMenu;

  // ---- the outside world (tests point these elsewhere) ----
  QString RegistrarPath;     // qpreg in the program folder
  QString DesktopFolder;     // where "Quillpack.desktop" goes for cbDesktop
  QString StartMenuFolder;   // and for cbStartMenu
  QString ProgramFile;       // the program the shortcuts start
  // The program that opens an extension for this user ("" when none).
  std::function<QString(const QString& ext)> AssociatedProgram;
  // Whether the context-menu handler is registered.
  std::function<bool()> ShellExtensionRegistered;

  // ---- operations ----
  void LoadOptions();
  // Writes every key; false when the settings file refused a write.
  bool SaveOptions();
  void LoadViewerSettings();
  void LoadFtpProfiles();
  void FillAssociationList();
  void DeleteXml();
  // OK: save, then the process-wide values; the window applies windowState() afterwards.
  void btnOkClick();
  void btnDefaultColumnsClick();
  void btnDefaultColorsClick();
  void btnAddUnsafeClick();
  void btnRemoveClick();
  void btnDefaultClick();
  void btnRestoreClick();
  void btnAssociateClick();
  void btnInstallClick();
  void btnButtonsClick();
  void btnNewClick();
  void btnEditClick();
  void btnDeleteClick();
  void btnSkinClick();
  void cbShellClick();
  QStringList AssociationExtensions;

  // ---- TOptionsDialog ----
  void showFirstPage() override;
  QString skinStyle() const override;
  std::optional<bool> showProgress() const override;
  std::optional<TFolderChoice> extractFolder() const override;
  std::optional<TFolderChoice> addFolder() const override;
  std::optional<TViewerOptions> viewerOptions() const override;
  void setViewerMode(int mode) override;
  void loadOptions() override { LoadOptions(); }
  std::optional<TPasswordRules> passwordRules() const override;
  std::optional<TChecksumOptions> checksumOptions() const override;
  std::optional<QStringList> unsafeTypes() const override;
  std::optional<QString> checkoutFolder() const override;
  void setWindowState(const TOptionsWindowState& state) override;
  std::optional<TOptionsWindowState> windowState() const override;

  void done(int r) override;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void BuildViewPages();
  void BuildSystemPages();
  void BuildSettingPages();
  void SetPanelColor(int i, const QColor& c);
  void FormActivate();
  void ApplyShortcut(QCheckBox* box, const QString& folder);
  int RunRegistrar(const QStringList& args, bool wait);
  std::array<QColor, 10> colors_;
  TOptionsWindowState window_;
  tools::TfrmFtpConfig* ftpEditor_ = nullptr;
  // The controls' values as shown, put back by a Cancel: the live readers (password rules,
  // folders, viewer lists) must not go on with edits the user threw away.
  void KeepShownValues();
  std::vector<std::function<void()>> restoreShown_;
};

}  // namespace qp
