// The tool commands of the main window: encrypted files, checksums, FTP upload, mail and
// backup scripts. The dialogs are the tools library's; the window hands them the open
// archive and its help through the tools' host hooks.
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/tools/ToolHost.h"
#include "app/tools/Tools.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/MainState.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "common/UiTexts.h"

namespace qp {

namespace {

// The cloud companion from the program folder; with the open archive it opens at this window's
// place ready to upload that archive.
void StartCloudCompanion(TfrmMain& w, bool upload) {
  const QString program = QString::fromStdString(ProgramFolder()) + QStringLiteral("qpcloud");
  QStringList args;
  const QString archive = upload ? w.OpenArchiveName() : QString();
  if (!archive.isEmpty())
    args = {QFileInfo(archive).absoluteFilePath(), QString::number(w.x()), QString::number(w.y())};
  if (!w.Seams().ShellExecuteProgram || !w.Seams().ShellExecuteProgram(program, args)) ShowError(ui::St0349);
}

}  // namespace

void TfrmMain::InstallToolHost() {
  tools::TToolHost& host = tools::ToolHost();
  // The hooks outlive no window: a closed window answers "no archive".
  const QPointer<TfrmMain> self(this);
  host.OpenArchivePath = [self] { return self ? self->OpenArchiveName() : QString(); };
  host.ShowHelp = [](const QString& topic) { ShowHelpTopic(topic); };
  // The rules as the options dialog holds them (its edits count at once).
  host.PasswordPolicy = [self] {
    std::optional<TPasswordRules> r = self && self->OptionsDialog() ? self->OptionsDialog()->passwordRules()
                                                                    : std::nullopt;
    if (!r) return tools::ReadPasswordPolicy();
    return tools::TPasswordPolicy{r->MinLength, r->LowerCase, r->UpperCase, r->Number, r->Symbol};
  };
  tools::InitTools();
}

void TfrmMain::ConnectToolCommands() {
  Command(QStringLiteral("mnuEncrypt"), [] { tools::ShowEncryptDialog(); });
  Command(QStringLiteral("mnuDecrypt"), [] { tools::ShowDecryptDialog(); });
  Command(QStringLiteral("actMd5"), [] { tools::ShowChecksumTool(); });
  Command(QStringLiteral("mnuHashTool"), [] { tools::ShowChecksumTool(); });
  Command(QStringLiteral("actFtp"), [] { tools::ShowFtpUpload(); });
  Command(QStringLiteral("actMail"), [this] { actMailExecute(); });
  Command(QStringLiteral("mnuBackupCreate"), [this] { BackupScriptCommand(0); });
  Command(QStringLiteral("mnuBackupEdit"), [this] { BackupScriptCommand(1); });
  Command(QStringLiteral("mnuBackupRun"), [this] { BackupScriptCommand(2); });
  Command(QStringLiteral("actCirrovane"), [this] { StartCloudCompanion(*this, false); });
  Command(QStringLiteral("actCloudUpload"), [this] { StartCloudCompanion(*this, true); });
}

void TfrmMain::actMailExecute() {
  const QString archive = OpenArchiveName();
  if (archive.isEmpty()) return;
  // The desktop's mail composer with the archive attached; the user picks the recipients.
  platform::TMailMessage message;
  message.Subject = ShownName(QFileInfo(archive).fileName()).toStdString();
  message.Attachments = {NameBytes(AbsoluteName(archive))};
  // The mail program fails when no mail client is set up; that is only known when it ends.
  const auto failed = [] { ShowError(ui::St0349); };
  if (!seams_.SendMail || !seams_.SendMail(message, failed)) ShowError(ui::St0349);
}

QString TfrmMain::RunBackupOpenDialog(const QString& title, bool mustExist) {
  QFileDialog dialog(this, title);
  dialog.setObjectName(QStringLiteral("BackupOpen"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("qpb"));
  dialog.setNameFilters(NameFilters(ui::od08));
  if (ExecModal(&dialog) != QDialog::Accepted) return {};
  const QString file = dialog.selectedFiles().value(0);
  return file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
}

void TfrmMain::BackupScriptCommand(int kind) {
  static const QString* titles[] = {&ui::St0339, &ui::St0340, &ui::St0341};
  const QString script = RunBackupOpenDialog(*titles[kind], kind == 2);
  if (script.isEmpty()) return;
  if (kind == 0 && QFileInfo::exists(script) &&
      AskYesNo(script + QLatin1Char(' ') + ui::St0169) != QMessageBox::Yes)
    return;
  // Run opens the wizard on the script's overview; the user starts it there.
  tools::ShowBackupWizard(script, kind == 2);
}

}  // namespace qp
