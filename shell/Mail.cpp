#include "shell/Mail.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/Language.h"
#include "common/SettingsFile.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Masks.h"
#include "engine/formats/zip/Zip.h"
#include "platform/mail.h"
#include "platform/process.h"
#include "shell/Adding.h"
#include "shell/MainAdd.h"
#include "shell/PasswordAdd.h"
#include "shell/Prompts.h"
#include "shell/ShellForms.h"
#include "shell/ShellNames.h"
#include "shell/ShellTexts.h"

namespace qp::shell {

namespace {

TMailPasswordQuestion& PasswordQuestion() {
  static TMailPasswordQuestion question;
  return question;
}

// Paths from the command line and the list are taken from the current folder, which the
// context menu makes the folder of the selected items.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  // By the folder's bytes: Qt's own current folder loses those of a name that is not UTF-8.
  return NameBytes(AbsoluteName(NameText(path)));
}

std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A selected item as the zip writer's mask: the add verbs' item (`content` set for a folder's
// content), with the mask characters of a name escaped so that a name is never taken as a mask.
std::string ItemMask(const std::string& path, bool& content) {
  const std::string item = AddItem(path);
  content = item.size() > 2 && item.compare(item.size() - 2, 2, "/*") == 0;
  return content ? item : PathNameMask(item);
}

QString SubjectOf(const std::vector<std::string>& attachments) {
  QStringList names;
  for (const std::string& a : attachments) names << QString::fromStdString(NamePart(a));
  return names.join(QStringLiteral(", "));
}

}  // namespace

// ---- the mail program ---------------------------------------------------------------------------

TMailResult SendMail(const QString& subject, const std::vector<std::string>& attachments) {
  platform::SpawnOptions o;
  o.Program = platform::MailProgram();
  if (o.Program.empty()) return TMailResult::NotStarted;
  platform::TMailMessage message;
  message.Subject = subject.toStdString();
  message.Attachments = attachments;
  o.Args = platform::MailArguments(message);
  o.MergeStderr = true;
  platform::ChildProcess child;
  if (!child.Start(o)) return TMailResult::NotStarted;
  // The mail program keeps its compose window to itself; its exit tells whether it took the
  // message.
  child.Finish([](int, const char*, std::size_t) {});
  if (child.ExitCode() == 0) return TMailResult::Sent;
  ShowError(txt::St0349);
  return TMailResult::Failed;
}

// ---- zipping first --------------------------------------------------------------------------------

std::string MailArchiveName(const std::string& p2, bool customName, const QString& typedName) {
  std::string target = p2;
  const std::string typed = NamePart(typedName.toStdString());
  if (customName && !typed.empty()) target = FolderPart(p2) + typed;
  const std::string name = NamePart(target);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.compare(dot, std::string::npos, ".zip") == 0) return target;
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  return FolderPart(target) + stem + ".zip";
}

bool ZipForMail(TfrmMainAdd& main, const std::string& archive, const std::vector<std::string>& items,
                const std::string& password, TEncryptionMethod method, std::vector<std::string>* refused) {
  if (items.empty()) return false;
  // Folders (with everything below them) go in one run that recurses; files and empty
  // folders in a second one that does not, so that a file's name never picks up files of the
  // same name further down. A mask compares without regard to case, so the second run keeps
  // only the names that were selected.
  std::vector<std::string> folders, files;
  std::set<std::string> selected;
  const std::string base = FolderPart(WithoutSlash(Absolute(items.front())));
  for (const std::string& item : items) {
    const std::string path = WithoutSlash(Absolute(item));
    bool content = false;
    const std::string mask = ItemMask(path, content);
    if (content) {
      folders.push_back(mask);
    } else {
      files.push_back(mask);
      const std::string stored = path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path.substr(1);
      selected.insert(stored);
      selected.insert(stored + "/");
    }
  }
  bool failed = false;
  auto run = [&](const std::vector<std::string>& masks, bool recurse) {
    TZip z;
    z.SetSwitch(swAdd);
    z.SetCompressMethod(cmDeflate);
    z.SetDeflateType(dtDeflateF);
    z.SetRecurseDirs(recurse);
    z.SetIncludeHiddenDirs(true);
    TvovFileAttributes attributes = z.Attributes();
    attributes.Include(fsHidden);
    z.SetAttributes(attributes);
    z.SetStoreEmptySubDirs(SettingsIni ? SettingsIni->ReadBool("Misc", "Empty", true) : true);
    z.SetStoredDirNames(sdExplorer_UserDefineDefaultDir);
    z.DefaultDir = base;
    if (!password.empty()) {
      z.SetPassword(password);
      z.SetEncryptionMethod(method);
    }
    z.SetFileSpec(masks);
    z.SetArchiveFile(archive);
    z.OnError = [&](TObject*, const std::string& file, const std::string&, const std::string&, int code) {
      if (code != 25272) failed = true;  // "Nothing to do" is no failure
      if (code == ERR_INVALID_FILE_NAME && !file.empty() && refused) refused->push_back(file);
    };
    z.OnProgress = [&](TObject*, uint8_t, uint8_t byArchive) {
      main.pbProgress->setValue(byArchive);
      main.PumpMessages();
      if (main.CancelRequested) z.SetCancel(true);
    };
    if (!recurse)
      z.OnBegin = [&](TObject*, const std::string& name, int, bool& take) { take = selected.count(name) > 0; };
    try {
      z.Compress();
    } catch (const std::exception&) {
      failed = true;
    }
    if (z.GetCancel()) failed = true;
  };
  // The progress window shows the bar of the writer (the reader's tick would reset it).
  main.lblFile->setText(txt::St0038);
  main.lblFile->setVisible(true);
  main.pbProgress->setValue(0);
  if (!folders.empty()) run(folders, true);
  if (!failed && !files.empty()) run(files, false);
  struct stat st;
  return !failed && ::stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetMailPasswordQuestion(TMailPasswordQuestion question) { PasswordQuestion() = std::move(question); }

// ---- TfrmExtraAdd -----------------------------------------------------------------------------------

TfrmExtraAdd::TfrmExtraAdd(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmExtraAdd"));
  setWindowTitle(QStringLiteral("Quillpack - Zip and E-Mail Extra"));
  new TFormCenter(this);
  gbMail = Named<QGroupBox>(this, "gbMail", QStringLiteral("Options"));
  rbName = Named<QRadioButton>(gbMail, "rbName");
  rbCustom = Named<QRadioButton>(gbMail, "rbCustom", QStringLiteral("Use this name:"));
  edtname = Named<QLineEdit>(gbMail, "edtname");
  cbPass = Named<QCheckBox>(this, "cbPass", QStringLiteral("Encrypt Zip archive"));
  btnOk = Named<QPushButton>(this, "btnOk", QStringLiteral("Ok"));
  btnOk->setDefault(true);
  btnCancel = Named<QPushButton>(this, "btnCancel", QStringLiteral("Cancel"));
  btnHelp = Named<QPushButton>(this, "btnHelp", QStringLiteral("&Help"));
  rbName->setChecked(true);

  auto* custom = new QHBoxLayout;
  custom->addWidget(rbCustom);
  custom->addWidget(edtname, 1);
  auto* group = new QVBoxLayout(gbMail);
  group->addWidget(rbName);
  group->addLayout(custom);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);
  auto* all = new QVBoxLayout(this);
  all->addWidget(gbMail);
  all->addWidget(cbPass);
  all->addStretch(1);
  all->addLayout(buttons);
  resize(322, 176);

  connect(edtname, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (!t.isEmpty()) rbCustom->setChecked(true);
  });
  connect(btnOk, &QPushButton::clicked, this, &TfrmExtraAdd::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(btnHelp, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
}

void TfrmExtraAdd::SetProposedArchive(const std::string& p2) {
  p2_ = p2;
  rbName->setText(txt::St0345 + QLatin1Char(' ') + QString::fromStdString(NamePart(p2)));
}

std::string TfrmExtraAdd::archiveName() const { return MailArchiveName(p2_, rbCustom->isChecked(), edtname->text()); }

bool TfrmExtraAdd::encrypt() const { return cbPass->isChecked(); }

void TfrmExtraAdd::WipePassword() {
  WipeSecret(password_);
  method_ = emNone;
}

void TfrmExtraAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  if (e->spontaneous()) return;
  if (LanguageIni) TranslateForms({this}, LanguageIni.get());
  // The St0345 caption is built in code; the language file's caption of the button would hide it.
  SetProposedArchive(p2_);
  cbPass->setEnabled(static_cast<bool>(PasswordQuestion()));
  if (!cbPass->isEnabled()) cbPass->setChecked(false);
}

void TfrmExtraAdd::btnOkClick() {
  WipePassword();
  // The password is asked for before the dialog closes; without one the dialog stays, so
  // that an archive meant to be encrypted is never mailed in the clear.
  if (encrypt()) {
    std::string password;
    TEncryptionMethod method = emZip_V2;
    const bool given = PasswordQuestion() && PasswordQuestion()(this, password, method) && !password.empty();
    if (given) {
      password_ = password;
      method_ = method;
    }
    WipeSecret(password);
    if (!given) return;
  }
  done(mrOk);
}

// ---- the verbs -------------------------------------------------------------------------------------

namespace {

// -m P2 [P3 ...]: the files as they are, one attachment each.
void MailVerb(TfrmMainAdd& main) {
  main.Timer1->stop();
  main.pbProgress->setValue(100);
  main.setWindowTitle(QStringLiteral("Quillpack"));
  main.hide();
  std::vector<std::string> files;
  for (const QString& a : main.Arguments.mid(1)) files.push_back(Absolute(NameBytes(a)));
  // The run ends after the mail: a box of the send would close with the ending run.
  if (files.empty() || SendMail(SubjectOf(files), files) != TMailResult::Sent) main.TaskFailed = true;
  main.CloseAndTerminate();
}

// Zips the items into the archive and mails it (-am, -amex).
void ZipAndMail(TfrmMainAdd& main, const std::string& archive, const std::string& password, TEncryptionMethod method) {
  std::vector<std::string> refused;
  const bool written = ZipForMail(main, archive, main.ListItems, password, method, &refused);
  if (!written) {
    main.TaskFailed = true;
    // Nothing is mailed; the box names the files refused by their names, if any.
    QStringList lines{txt::St0346 + QLatin1Char(' ') + QString::fromStdString(NamePart(archive))};
    lines << RefusedNameLines(refused);
    if (!main.CancelRequested) ShowError(lines.join(QLatin1Char('\n')));
  } else {
    main.hide();
    const TMailResult sent = SendMail(SubjectOf({archive}), {archive});
    if (sent == TMailResult::NotStarted) ShowError(txt::St0172);
    if (sent != TMailResult::Sent) main.TaskFailed = true;
  }
  main.CloseAndTerminate();
}

void AddMailVerb(TfrmMainAdd& main) {
  main.setWindowTitle(QStringLiteral("Quillpack - ") + txt::St0342);
  main.show();
  ZipAndMail(main, Absolute(NameBytes(main.Arguments.value(1))), std::string(), emNone);
}

void AddMailAskVerb(TfrmMainAdd& main) {
  main.setWindowTitle(QStringLiteral("Quillpack - ") + txt::St0342);
  main.show();
  TfrmExtraAdd dialog(&main);
  dialog.SetProposedArchive(Absolute(NameBytes(main.Arguments.value(1))));
  dialog.OnHelp = [] { ShowShellHelp(QStringLiteral("::/Zip_and_Mail.htm")); };
  if (ExecModal(&dialog) != mrOk || (dialog.encrypt() && dialog.password().empty())) {
    dialog.WipePassword();
    main.TaskFailed = true;
    main.CloseAndTerminate();
    return;
  }
  std::string password = dialog.password();
  const TEncryptionMethod method = password.empty() ? emNone : dialog.encryptionMethod();
  dialog.WipePassword();
  ZipAndMail(main, dialog.archiveName(), password, method);
  WipeSecret(password);
}

}  // namespace

// The add verbs' password dialog, without its cipher choice (zip's first choice stands).
bool AskPasswordWithDialog(QWidget* parent, std::string& password, TEncryptionMethod& method) {
  TfrmPasswordAdd dialog(parent);
  if (ExecModal(&dialog) != QDialog::Accepted || dialog.PendingPassword().empty()) {
    dialog.ForgetPassword();
    return false;
  }
  password = dialog.PendingPassword();
  method = dialog.EncryptionMethod();
  dialog.ForgetPassword();
  return true;
}

void RegisterMailVerbs() {
  SetMailPasswordQuestion(AskPasswordWithDialog);
  RegisterVerbHandler(TShellVerb::Mail, MailVerb);
  RegisterVerbHandler(TShellVerb::AddMail, AddMailVerb);
  RegisterVerbHandler(TShellVerb::AddMailAsk, AddMailAskVerb);
}

}  // namespace qp::shell
