#include "sfx/MainSfx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QGuiApplication>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/TerminationSignals.h"
#include "engine/base/Gbls.h"
#include "engine/io/Streams.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/read/ArcDir.h"
#include "engine/selfextract/MakeSfx.h"
#include "platform/fileops.h"
#include "platform/launch.h"
#include "platform/process.h"
#include "platform/tempfiles.h"
#include "sfx/ExtraResManager.h"

namespace qp::sfx {

// ---- routines ----------------------------------------------------------------------------------

std::string RandomTempName(const std::string& Prefix, int Count) {
  std::mt19937 rng(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
  auto draw = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::string name = Prefix;
  for (int i = 0; i < Count; ++i)
    name += draw(100) % 2 ? static_cast<char>(66 + draw(26)) : static_cast<char>('0' + draw(10));
  return name;
}

bool RunProgramAndWait(const std::vector<std::string>& Argv, bool /*Hide*/, bool Wait) {
  if (Argv.empty()) return false;
  const std::vector<std::string> args(Argv.begin() + 1, Argv.end());
  if (!Wait) return qp::platform::StartDetached(Argv[0], args);
  qp::platform::ChildProcess child;
  qp::platform::SpawnOptions how;
  how.Program = Argv[0];
  how.Args = args;
  if (!child.Start(how)) return false;
  child.Finish([](int, const char*, size_t) {});
  return true;
}

namespace {

// A one-line field up to its first line break, as a one-line edit of the platform takes pasted
// lines: a break inside a field would add lines, and the stub refuses any but eight.
QString OneLine(const QString& Text) {
  const qsizetype end = Text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
  return end < 0 ? Text : Text.left(end);
}

}  // namespace

std::string SfxSettingsBlock(const TSfxSettings& Settings) {
  TSfxSettings S = Settings;
  for (QString* field : {&S.ExtractTo, &S.Caption, &S.MessageCaption, &S.Command}) *field = OneLine(*field);
  const bool memo = !S.Message.isEmpty();
  QString memoText = S.Message;
  memoText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  const QStringList lines = {
      S.ExtractTo.isEmpty() ? QStringLiteral("%temp%") : S.ExtractTo,
      S.Caption,
      memo ? S.MessageCaption : QString(),
      memo ? QString::fromStdString(EncodeRadix64(memoText.toUtf8().toStdString())) : QString(),
      memo ? QString::number(S.Buttons) : QString(),
      S.Command,
      S.Autorun ? QStringLiteral("-1") : QStringLiteral("0"),
      S.Overwrite ? QStringLiteral("-1") : QStringLiteral("0")};
  std::string out;
  for (const QString& line : lines) {
    for (const QChar c : line + QStringLiteral("\r\n")) {
      out += static_cast<char>(c.unicode() & 0xFF);
      out += static_cast<char>(c.unicode() >> 8);
    }
  }
  return out;
}

// ---- window ------------------------------------------------------------------------------------

namespace {

QLabel* AddLabel(QVBoxLayout* l, QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  l->addWidget(label);
  return label;
}

QLineEdit* AddEdit(QVBoxLayout* l, QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  l->addWidget(e);
  return e;
}

void AddBevel(QVBoxLayout* l, QWidget* parent, const char* name) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameShape(QFrame::HLine);
  f->setFrameShadow(QFrame::Sunken);
  l->addWidget(f);
}

// The boxes that stand for the application's own (a failed stub copy, an exception) carry the
// application's title; the builder's questions and errors carry the product's.
int ShowApplicationBox(const QString& Text, QMessageBox::Icon Icon) {
  const QString product = ProgramTitle();
  SetProgramTitle(QString::fromLatin1(SfxAppTitle));
  const int answer = ShowMessageBox(Text, Icon);
  SetProgramTitle(product);
  return answer;
}

std::string ExeNameFor(const std::string& Archive) {
  // Self-extractors here are Linux programs named ".run".
  return std::filesystem::path(Archive).replace_extension(".run").string();
}

// The per-build folder inside this process's private temporary folder.
std::string MakeBuildFolder() {
  const std::string base = qp::platform::PrivateTempDir();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string dir = base + "/" + RandomTempName("QP_", 6);
    if (::mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) break;
  }
  return {};
}

}  // namespace

TfrmMainSfx::TfrmMainSfx(const QStringList& Params, QWidget* Parent) : QMainWindow(Parent) {
  setObjectName(QStringLiteral("frmMainSfx"));
  // The builder's questions stand on this window.
  SetMainForm(this);
  setWindowTitle(QStringLiteral("Quillpack Self-Extractor"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The fields scroll when the screen is lower than they need (a large font or scale); the
  // buttons stay beside them.
  auto* frame = new QWidget(this);
  auto* row = new QHBoxLayout(frame);
  Fields = new TFieldsScroll(frame);
  Fields->setObjectName(QStringLiteral("sbFields"));
  auto* central = new QWidget(Fields);
  auto* fields = new QVBoxLayout(central);
  fields->setContentsMargins(0, 0, 0, 0);
  auto* buttons = new QVBoxLayout;
  row->addWidget(Fields, 1);
  row->addLayout(buttons);

  AddLabel(fields, central, "TntLabel2", "Archiv:");
  auto* pathRow = new QHBoxLayout;
  edtPath = new QLineEdit(central);
  edtPath->setObjectName(QStringLiteral("edtPath"));
  btnPath = new QToolButton(central);
  btnPath->setObjectName(QStringLiteral("btnPath"));
  btnPath->setText(QStringLiteral("..."));
  pathRow->addWidget(edtPath);
  pathRow->addWidget(btnPath);
  fields->addLayout(pathRow);
  AddBevel(fields, central, "TntBevel1");
  AddLabel(fields, central, "TntLabel3", "Extract to:");
  edtExtract = AddEdit(fields, central, "edtExtract");
  AddLabel(fields, central, "TntLabel1", "Caption:");
  edtCaption = AddEdit(fields, central, "edtCaption");
  cbOverwrite = new QCheckBox(QStringLiteral("Overwrite files without prompting"), central);
  cbOverwrite->setObjectName(QStringLiteral("cbOverwrite"));
  cbOverwrite->setChecked(true);
  cbOverwrite->setFocusPolicy(Qt::NoFocus);
  fields->addWidget(cbOverwrite);
  AddBevel(fields, central, "TntBevel2");
  AddLabel(fields, central, "TntLabel5", "Startup Message Caption:");
  edtMessage = AddEdit(fields, central, "edtMessage");
  AddLabel(fields, central, "TntLabel4", "Startup Message:");
  memMemo = new QPlainTextEdit(central);
  memMemo->setObjectName(QStringLiteral("memMemo"));
  memMemo->setFixedHeight(89);
  fields->addWidget(memMemo);
  AddLabel(fields, central, "TntLabel6", "Startup Message Buttons:");
  cboButtons = new QComboBox(central);
  cboButtons->setObjectName(QStringLiteral("cboButtons"));
  cboButtons->addItems({QStringLiteral("OK"), QStringLiteral("OK Cancel"), QStringLiteral("Yes No")});
  cboButtons->setCurrentIndex(0);
  fields->addWidget(cboButtons);
  AddBevel(fields, central, "TntBevel3");
  AddLabel(fields, central, "TntLabel7", "Command line:");
  edtCommand = AddEdit(fields, central, "edtCommand");
  AddBevel(fields, central, "TntBevel4");
  cbAuto = new QCheckBox(QStringLiteral("Create Autorun Archive"), central);
  cbAuto->setObjectName(QStringLiteral("cbAuto"));
  fields->addWidget(cbAuto);

  btnOk = new QPushButton(QStringLiteral("OK"), central);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  Button1 = new QPushButton(QStringLiteral("Cancel"), central);
  Button1->setObjectName(QStringLiteral("Button1"));
  buttons->addWidget(btnOk);
  buttons->addWidget(Button1);
  buttons->addStretch(1);
  Fields->setWidget(central);
  setCentralWidget(frame);

  // Tab order as the window lays it out: path, caption, extract folder, buttons, OK, memo,
  // Cancel, message caption, command line, autorun.
  const QList<QWidget*> order = {edtPath, edtCaption, edtExtract, cboButtons, btnOk, memMemo,
                                 Button1, edtMessage, edtCommand, cbAuto};
  for (int i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);

  odOpen = new QFileDialog(this);
  odOpen->setObjectName(QStringLiteral("odOpen"));
  odOpen->setOption(QFileDialog::DontUseNativeDialog);
  odOpen->setFileMode(QFileDialog::ExistingFile);
  odOpen->setNameFilter(QStringLiteral("Zip Files (*.zip *.zipx)"));
  odOpen->setDefaultSuffix(QStringLiteral("zip"));

  connect(btnPath, &QToolButton::clicked, this, [this] { btnPathClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  StartProgram = [](const std::vector<std::string>& argv) { return RunProgramAndWait(argv, false, false); };
  TntFormCreate(Params);
  FitOnScreen();
}

TfrmMainSfx::~TfrmMainSfx() = default;

QSize TFieldsScroll::sizeHint() const {
  // All the fields, not the scroll area's capped guess.
  const int f = 2 * frameWidth();
  return widget() ? widget()->sizeHint() + QSize(f + verticalScrollBar()->sizeHint().width(), f)
                  : QScrollArea::sizeHint();
}

void TfrmMainSfx::FitOnScreen() {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  // Room for the title bar and the borders the window manager adds.
  const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 16;
  const QRect avail = s->availableGeometry();
  const QSize want = sizeHint();
  resize(std::min(want.width(), avail.width() - 16), std::min(want.height(), avail.height() - frame));
}

void TfrmMainSfx::TntFormCreate(const QStringList& Params) {
  if (Params.size() == 1) SetNameInEdit(edtPath, Params.front());
}

void TfrmMainSfx::btnPathClick() {
  if (ExecModal(odOpen) == QDialog::Accepted && !odOpen->selectedFiles().isEmpty())
    edtPath->setText(odOpen->selectedFiles().front());
}

void TfrmMainSfx::Button1Click() { close(); }

TSfxSettings TfrmMainSfx::Settings() const {
  TSfxSettings s;
  s.ExtractTo = edtExtract->text();
  s.Caption = edtCaption->text();
  s.MessageCaption = edtMessage->text();
  s.Message = memMemo->toPlainText();
  s.Buttons = cboButtons->currentIndex();
  s.Command = edtCommand->text();
  s.Autorun = cbAuto->isChecked();
  s.Overwrite = cbOverwrite->isChecked();
  return s;
}

std::string TfrmMainSfx::ZipStubPath() { return qp::ProgramFolder() + "sfx/qp_zip.sfx"; }

void TfrmMainSfx::MakeSfxError(TObject*, const std::string&, const std::string&, const std::string&, int ECode) {
  if (ECode != 25443) ShowError(QString::fromLatin1(SfxMakeError));
}

void TfrmMainSfx::MakeSfxFileExists(TObject*, const std::string& FileName, TDateTime, TOverwriteMode& OverwriteMode) {
  const QString text = QString::fromLatin1(SfxFileExists).replace(QStringLiteral("%s"), QString::fromStdString(FileName));
  OverwriteMode = AskYesNo(text) == QMessageBox::Yes ? omOverwrite : omSkip;
}

bool TfrmMainSfx::BuildZipRoute(const std::string& Archive, const std::string& Exe, const std::string& Stub) {
  TArcDir probe;
  probe.SetTranslateOemChar(false);
  probe.SetArchiveFile(Archive);
  if (probe.ArcType() != atZip) return false;
  TMakeSFX maker;
  maker.OnError = [this](TObject* s, const std::string& f, const std::string& x, const std::string& v, int e) {
    MakeSfxError(s, f, x, v, e);
  };
  maker.OnFileExists = [this](TObject* s, const std::string& f, TDateTime d, TOverwriteMode& m) {
    MakeSfxFileExists(s, f, d, m);
  };
  maker.SetArchiveFile(Archive);
  maker.SetSfxStubFile(Stub);
  // The target keeps its case: lower-casing a path names another file on Linux.
  maker.SetTargetSfx(Exe);
  return maker.BuildSfx();
}

bool TfrmMainSfx::BuildSevenZipRoute(const std::string& Archive, const std::string& Exe) {
  // A pipe, a socket or a device of that name is not asked about: the driver refuses it.
  if (::access(Exe.c_str(), F_OK) == 0 && !IsNoFileNorFolder(Exe)) {
    const QString name = QString::fromStdString(std::filesystem::path(Exe).filename().string());
    if (AskYesNo(QString(SfxFileExists).replace(QStringLiteral("%s"), name)) != QMessageBox::Yes) return false;
    // The old program stays until the new one is complete: the driver writes beside it and
    // renames over it.
  }
  try {
    TArchiveFile driver;
    driver.SetFileName(Archive);
    driver.Options().Setx(1);
    driver.Options().Setgw(3);
    driver.SetOutputSize(8192);
    driver.MakeSfx(this, nullptr, "");
  } catch (const std::exception& e) {
    ShowApplicationBox(QString::fromStdString(e.what()), QMessageBox::Critical);
    return false;
  }
  return ::access(Exe.c_str(), F_OK) == 0;
}

void TfrmMainSfx::btnOkClick() {
  const std::string archive = NameBytes(NameInEdit(edtPath));
  const std::string exe = ExeNameFor(archive);
  // A private copy of the stub for this build.
  const std::string folder = MakeBuildFolder();
  const std::string stub = folder.empty() ? std::string() : folder + "/qp_zip.sfx";
  bool copied = false;
  if (!folder.empty()) {
    const int fd = ::open(stub.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    copied = fd >= 0 && qp::platform::CopyFileToFd(ZipStubPath(), fd) >= 0;
    const int e = errno;
    if (fd >= 0) ::close(fd);
    if (!copied) ::unlink(stub.c_str());  // the maker must find no stub rather than a partial one
    errno = e;
  }
  if (!copied)
    ShowApplicationBox(
        QString::fromLatin1(SfxCopyFailed).replace(QStringLiteral("%s"), QString::fromLocal8Bit(std::strerror(errno))),
        QMessageBox::NoIcon);
  auto cleanUp = [&] {
    if (!stub.empty()) ::unlink(stub.c_str());
    if (!folder.empty()) ::rmdir(folder.c_str());
  };
  // Told to end (a kill, Ctrl+C, a logout): the build stops at its next step, and a program
  // it has begun goes, since one without its settings block is no self-extractor to keep.
  if (TerminationRequested()) {
    cleanUp();
    return;
  }
  // The archive becomes a program: the 7z module or our stub in front of it.
  const bool sevenZip = std::filesystem::path(archive).extension() == ".7z";
  bool built = false;
  try {
    built = sevenZip ? BuildSevenZipRoute(archive, exe) : BuildZipRoute(archive, exe, stub);
  } catch (const std::exception& e) {
    // The maker raises when the archive already bears the program's name.
    ShowApplicationBox(QString::fromStdString(e.what()), QMessageBox::Critical);
  }
  if (!built || TerminationRequested()) {
    if (built) ::unlink(exe.c_str());
    cleanUp();
    return;
  }
  // The settings block behind the program.
  try {
    const std::string block = SfxSettingsBlock(Settings());
    TMemoryStream32 stream;
    stream.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
    TExtraResManager manager;
    manager.TempOptions().SetUseTempFiles(false);
    manager.AddResource(&stream, 0, SfxSettingsBlockName);
    manager.AppendToFile(exe);
  } catch (const std::exception& e) {
    cleanUp();
    ShowApplicationBox(QString::fromStdString(e.what()), QMessageBox::Critical);
    return;
  }
  cleanUp();
  // The offer to run the new program as a test; none once the program was told to end.
  if (::access(exe.c_str(), F_OK) != 0 || TerminationRequested()) return;
  if (ShowMessageBox(QString::fromLatin1(SfxBuilt), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  // The self-extractor is a console program: it runs in a terminal window, or shows nothing.
  if (!StartProgram(platform::InTerminal({std::filesystem::absolute(exe).string()})))
    ShowError(QString::fromLatin1(SfxRunFailed));
}

}  // namespace qp::sfx
