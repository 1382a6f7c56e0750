// qpsfx's window: joins an extractor stub, a zip or 7z archive and a settings block into one
// self-extracting program named after the archive with ".run".
#pragma once

#include <QMainWindow>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Consts.h"
#include "sfx/SfxRunSettings.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QFrame;
class QLabel;
class TObject;

namespace qp::sfx {

// The program's texts.
inline const char* const SfxAppTitle = "Quillpack Self-Extractor";
inline const char* const SfxFileExists = "%s already exists, overwrite?";
inline const char* const SfxMakeError = "Error while creating Exe-file";
inline const char* const SfxBuilt =
    "Exe archive was successfully created. \r\n"
    "Before distributing the Exe file, please test it in all target enviroments.\r\n\r\n"
    "Do you want to test it now?";
inline const char* const SfxRunFailed = "Can not execute the Exe file.";
inline const char* const SfxCopyFailed = "Error executing copyFile %s";

// The fields of the settings block.
struct TSfxSettings {
  QString ExtractTo, Caption, MessageCaption, Message, Command;
  int Buttons = 0;
  bool Autorun = false, Overwrite = true;
};
// The eight lines, each ended by CR LF, as UTF-16 little-endian bytes without a byte-order mark;
// a one-line field is taken up to its first line break.
std::string SfxSettingsBlock(const TSfxSettings& Settings);

// Prefix and Count characters: "B".."[" or digits.
std::string RandomTempName(const std::string& Prefix, int Count);
// Starts a program (argument vector, absolute path); Wait: until it ends. False when it
// could not be started.
bool RunProgramAndWait(const std::vector<std::string>& Argv, bool Hide, bool Wait);

// The scrolling box of the window's fields: it asks for the room all fields need.
class TFieldsScroll : public QScrollArea {
  Q_OBJECT
 public:
  explicit TFieldsScroll(QWidget* Parent) : QScrollArea(Parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  QSize sizeHint() const override;
};

class TfrmMainSfx : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMainSfx(const QStringList& Params = {}, QWidget* Parent = nullptr);
  ~TfrmMainSfx() override;

  QLineEdit* edtPath;
  QToolButton* btnPath;
  QLineEdit* edtExtract;
  QLineEdit* edtCaption;
  QCheckBox* cbOverwrite;
  QLineEdit* edtMessage;
  QPlainTextEdit* memMemo;
  QComboBox* cboButtons;
  QLineEdit* edtCommand;
  QCheckBox* cbAuto;
  QPushButton* btnOk;
  QPushButton* Button1;
  QFileDialog* odOpen;
  TFieldsScroll* Fields;  // holds every field but the two buttons

  // Makes the window as large as its fields need, but never taller or wider than the screen.
  void FitOnScreen();

  // The settings of the window's fields.
  TSfxSettings Settings() const;
  // The stub beside the program ("sfx/qp_zip.sfx" in the program folder).
  static std::string ZipStubPath();
  // Where the test offer starts the built program (tests replace it).
  std::function<bool(const std::vector<std::string>& Argv)> StartProgram;

  void TntFormCreate(const QStringList& Params);
  void btnPathClick();
  void Button1Click();
  void btnOkClick();
  void MakeSfxError(TObject* Sender, const std::string& FileName, const std::string& ExtendedMsg,
                    const std::string& VolumeID, int ECode);
  void MakeSfxFileExists(TObject* Sender, const std::string& FileName, TDateTime FileDate,
                         TOverwriteMode& OverwriteMode);

 private:
  bool BuildZipRoute(const std::string& Archive, const std::string& Exe, const std::string& Stub);
  bool BuildSevenZipRoute(const std::string& Archive, const std::string& Exe);
};

}  // namespace qp::sfx
