#include "shell/MainAdd.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/Language.h"
#include "common/QtEngineHost.h"
#include "common/SettingsFile.h"
#include "engine/base/DateTime.h"
#include "engine/base/Err_Msgs.h"
#include "engine/component/Base.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/write/CompBase.h"
#include "platform/launch.h"
#include "platform/process.h"
#include "shell/Prompts.h"
#include "shell/SevenZipRunner.h"
#include "shell/ShellNames.h"
#include "shell/ShellTexts.h"

namespace qp::shell {

namespace {

std::map<TShellVerb, TVerbHandler>& VerbHandlers() {
  static std::map<TShellVerb, TVerbHandler> handlers;
  return handlers;
}

QString Q(const std::string& s) { return NameText(s); }

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A day count from 1899-12-30 (local time) as a date-time.
QDateTime DateTimeOfDays(TDateTime days) {
  const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
  return base.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
}

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

QString DateText(const QDateTime& dt) { return QLocale().toString(dt, QLocale::ShortFormat); }

QString ElapsedText(qint64 ms) {
  const qint64 s = ms / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The file an entry of a 7z archive would replace in Folder, or empty. 7zz lists a line break
// in a name as "_", so each "_" of the listed name may stand for either.
std::string ExistingFileFor(const std::string& Folder, const std::string& Listed) {
  struct stat st;
  const std::string plain = Folder + Listed;
  if (::lstat(plain.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::string() : plain;
  if (Listed.find('_') == std::string::npos) return {};
  // The folder as it is, the name with "?" for each "_".
  std::string pattern;
  const auto add = [&pattern](const std::string& Text, bool Widen) {
    for (const char c : Text) {
      if (Widen && c == '_') {
        pattern += '?';
        continue;
      }
      if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
      pattern += c;
    }
  };
  add(Folder, false);
  add(Listed, true);
  std::string found;
  glob_t g{};
  if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc && found.empty(); ++i) {
      const std::string candidate = g.gl_pathv[i];
      std::string shown = candidate.substr(std::min(Folder.size(), candidate.size()));
      std::replace(shown.begin(), shown.end(), '\n', '_');
      if (shown == Listed && ::lstat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) found = candidate;
    }
  }
  ::globfree(&g);
  return found;
}

}  // namespace

void RegisterVerbHandler(TShellVerb verb, TVerbHandler handler) { VerbHandlers()[verb] = std::move(handler); }

// ---- the window --------------------------------------------------------------------------------

TfrmMainAdd::TfrmMainAdd(QWidget* parent)
    : TUnicodeform(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmMainAdd"));
  setWindowTitle(QStringLiteral("Quillpack"));
  SetMainForm(this);
  engineHost_ = std::make_unique<TQtEngineHost>();
  SetEngineHost(engineHost_.get());
  ArcDir1 = std::make_unique<TArcDir>();
  BuildWindow();
  frmOverwriteAdd = new TfrmOverwriteAdd(this);
  frm7zAdd = std::make_unique<Tfrm7zAdd>(Tfrm7zAdd::TRelay{
      [this] { return CancelRequested; },
      [this] { CancelRequested = false; },
      [this] { PumpMessages(); },
      [this](const std::string& item) { lblFN->SetCaption(Q(item)); },
      [this](int percent) { pbProgress->setValue(percent); },
      [this] { btnCancel->setEnabled(false); },
  });
  StartProgram = [](const std::string& program, const std::vector<std::string>& args) {
    return platform::StartDetached(program, args);
  };
  FolderWritableProbe = [](const std::string& folder) { return FolderWritable(folder); };
  UserIsAdmin = [] { return ::geteuid() == 0; };
  OpenDocument = [](const std::string& path) { return platform::OpenWithDesktop(path); };
  ResetTextTable();
}

TfrmMainAdd::~TfrmMainAdd() {
  readers_.clear();
  SetEngineHost(nullptr);
  if (MainForm() == this) SetMainForm(nullptr);
}

void TfrmMainAdd::BuildWindow() {
  auto named = [this](auto* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  lblFile = named(new QLabel(QStringLiteral("Filename:"), this), "lblFile");
  lblFN = named(new TPathLabel(this), "lblFN");
  lblFN->setMinimumWidth(280);
  lblTime = named(new QLabel(QStringLiteral("00:00:00"), this), "lblTime");
  lblTime->setMinimumWidth(lblTime->fontMetrics().horizontalAdvance(QStringLiteral("Time: 00:00:00 ")));
  pbProgress = named(new QProgressBar(this), "pbProgress");
  pbProgress->setRange(0, 100);
  pbProgress->setValue(0);
  btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  btnMinimize = named(new QPushButton(QStringLiteral("&Minimize"), this), "btnMinimize");
  btnBack = named(new QPushButton(QStringLiteral("&Background"), this), "btnBack");
  Timer1 = named(new QTimer(this), "Timer1");
  Timer1->setInterval(200);
  Timer1->setSingleShot(true);
  Timer2 = named(new QTimer(this), "Timer2");
  Timer2->setInterval(50);

  auto* head = new QHBoxLayout;
  head->addWidget(lblFile);
  head->addWidget(lblFN, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblTime);
  buttons->addStretch(1);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnMinimize);
  buttons->addWidget(btnCancel);
  auto* all = new QVBoxLayout(this);
  all->addLayout(head);
  all->addWidget(pbProgress);
  all->addLayout(buttons);
  resize(378, 146);

  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { CancelRequested = true; });
  connect(btnMinimize, &QPushButton::clicked, this, [this] { showMinimized(); });
  connect(btnBack, &QPushButton::clicked, this, [this] { BackgroundClick(); });
}

void TfrmMainAdd::keyPressEvent(QKeyEvent* e) {
  // Left to the dialog, Escape would hide the window while the work went on to its end.
  // Only the key: a close that ends the application must still close the window.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    if (btnCancel->isEnabled()) CancelRequested = true;
    return;
  }
  TUnicodeform::keyPressEvent(e);
}

void TfrmMainAdd::closeEvent(QCloseEvent* e) {
  // The window manager's close (Alt+F4) is a cancel while the work runs: the window would
  // otherwise go while the work went on out of reach of Cancel. The end of the run closes it.
  if (!terminateRequested_) {
    if (btnCancel->isEnabled()) CancelRequested = true;
    e->ignore();
    return;
  }
  TUnicodeform::closeEvent(e);
}

void TfrmMainAdd::BackgroundClick() {
  // Without a tray to come back from, the window stays.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  if (!rxTray) {
    rxTray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveHDIcon), this);
    rxTray->setObjectName(QStringLiteral("rxTray"));
    rxTray->setToolTip(windowTitle());
    connect(rxTray, &QSystemTrayIcon::activated, this, [this] {
      show();
      rxTray->hide();
    });
  }
  rxTray->show();
  hide();
}

void TfrmMainAdd::ShowBehindQuestion() {
  if (windowShown_) return;
  windowShown_ = true;
  show();
}

void TfrmMainAdd::Timer2Timer() {
  // The window shows once work has run for a tick: short runs never flash it.
  ShowBehindQuestion();
  lblTime->setText(txt::St0344 + QLatin1Char(' ') + ElapsedText(StartTime.isValid() ? StartTime.elapsed() : 0));
  if (!SevenZipRoute) {
    pbProgress->setValue(ProgressHigh);
    if (!CurrentItemName.empty()) lblFN->SetCaption(Q(NamePart(CurrentItemName)));
    pbProgress->repaint();
  }
}

void TfrmMainAdd::PumpMessages() {
  QCoreApplication::processEvents();
  if (OnPump) OnPump();
}

// ---- start and end of a run ----------------------------------------------------------------------

void TfrmMainAdd::FormCreate(const QStringList& arguments) {
  Arguments = arguments;
  CancelRequested = false;
  if (arguments.isEmpty()) {
    ShowMessageBox(QStringLiteral("No Parameter specified"), QMessageBox::Information);
    CloseAndTerminate();
  }
  DialogOptionsApply = false;
  Timer1->start();
  // One settings file with the other programs; portable only on a removable drive.
  TSettingsRule rule;
  rule.PortableWhenShellHelperMissing = false;
  OpenSettingsIni(rule);
  LanguageFileName = LanguageSetting(*SettingsIni) + QStringLiteral(".lng");
  LanguageIni = OpenLanguageFile(LanguageFileName);
  if (LanguageIni) {
    TranslateForms({this}, LanguageIni.get());
    LoadTextTable();
  }
  const QString folder = QString::fromStdString(ProgramFolder());
  if (LanguageFileName == QLatin1String("English.lng")) {
    HelpFileName = folder + QStringLiteral("Quillpack.chm");
    HelpWindowSpec = folder + QStringLiteral("Quillpack.chm>NewWindow");
  } else if (LanguageFileName == QLatin1String("German.lng")) {
    HelpFileName = folder + QStringLiteral("Quilpack_de.chm");
    HelpWindowSpec = folder + QStringLiteral("Quillpack.chm>NewWindow");
  }
  bool written;
  if (SettingsIni->ValueExists("Start", "First")) {
    written = SettingsIni->WriteBool("Start", "First", false) && SettingsIni->UpdateFile();
  } else {
    written = SettingsIni->WriteBool("Start", "First", true) && SettingsIni->UpdateFile();
    if (!written) ShowError(txt::St0029);
  }
}

void TfrmMainAdd::Timer1Timer() {
  Timer1->stop();
  if (terminateRequested_) return;
  // The loader, when its days have passed (every run with the defaults).
  const std::string reload = SettingsIni ? SettingsIni->ReadString("Loader", "Reload", "0") : "0";
  const std::string last = SettingsIni ? SettingsIni->ReadString("Loader", "Last", "0") : "0";
  if (LoaderDue(reload, last, DayCountNow())) {
    const std::string loader = ProgramFolder() + "qploader";
    if (::access(loader.c_str(), X_OK) == 0) StartProgram(loader, {});
  }
  Verb = VerbFromArgument(NameBytes(Arguments.value(0)));
  if (Verb == TShellVerb::None) {
    TaskFailed = true;
    CloseAndTerminate();
    return;
  }
  ReadListForVerb();
  if (terminateRequested_) return;
  if (IsExtractionVerb(Verb)) {
    lblFile->setVisible(true);
    setWindowTitle(QStringLiteral("Quillpack - ") + txt::St0306);
    if (Verb == TShellVerb::Extract || Verb == TShellVerb::ExtractHere) Extract();
    else ExtractList();
    return;
  }
  if (auto it = VerbHandlers().find(Verb); it != VerbHandlers().end() && it->second) {
    it->second(*this);
    return;
  }
  UnsupportedVerb();
}

void TfrmMainAdd::ReadListForVerb() {
  const int n = ListArgument(Verb);
  if (n == 0) return;
  ListFileName = NameBytes(Arguments.value(n - 1));
  if (ListFileName.empty() || !ReadListFile(ListFileName, ListItems)) {
    ListItems.clear();
    // The add dialog opens without items; every other list verb has nothing to do.
    if (Verb == TShellVerb::AddDialog) return;
    TaskFailed = true;
    ShowError(txt::St0237 + QLatin1Char(' ') + Q(ListFileName));
    CloseAndTerminate();
  }
}

void TfrmMainAdd::UnsupportedVerb() {
  TaskFailed = true;
  ShowInfo(QStringLiteral("The command \"%1\" is not available in this version.")
               .arg(QString::fromLatin1(VerbText(Verb))));
  CloseAndTerminate();
}

void TfrmMainAdd::CloseAndTerminate() {
  terminateRequested_ = true;
  Timer1->stop();
  Timer2->stop();
  // An elevated copy that runs the verb again reads the list and removes it itself.
  if (!ListFileName.empty() && !ElevatedRestart) {
    RemoveListFile(ListFileName);
    ListFileName.clear();
  }
  QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void TfrmMainAdd::EndOnTerminationRequest() {
  CancelRequested = true;
  TaskFailed = true;
  CloseAndTerminate();
  // Ends the loops of open questions too; later ones return at once.
  QCoreApplication::exit(1);
}

int TfrmMainAdd::ExitCode() const { return TaskFailed || CancelRequested || ErrorSeen ? 1 : 0; }

// ---- extraction ------------------------------------------------------------------------------------

void TfrmMainAdd::Extract() {
  std::vector<std::string> params;
  for (const QString& a : Arguments.mid(1)) params.push_back(NameBytes(a));
  if (!params.empty()) ExtractOne(params[0], ExtractTarget(Verb, params, params[0], std::string()));
  else TaskFailed = true;
  CloseAndTerminate();
}

void TfrmMainAdd::ExtractList() {
  std::vector<std::string> params;
  for (const QString& a : Arguments.mid(1)) params.push_back(NameBytes(a));
  const std::string first = ListItems.empty() ? std::string() : ListItems.front();
  for (ListPosition = 0; ListPosition < ListItems.size(); ++ListPosition) {
    const std::string& archive = ListItems[ListPosition];
    if (!ExtractOne(archive, ExtractTarget(Verb, params, archive, first))) break;
    if (terminateRequested_) break;
  }
  CloseAndTerminate();
}

bool TfrmMainAdd::CheckTargetWritable(const std::string& target) {
  const std::string folder = NearestExistingFolder(target.empty() ? std::string("./") : target);
  if (!folder.empty() && FolderWritableProbe(folder)) return true;
  AskElevation();
  return false;
}

bool TfrmMainAdd::ExtractOne(const std::string& archive, const std::string& target) {
  // A file where the target folder would be (an archive without extension, extracted into a
  // folder named like it) is no matter of rights, and no elevation would help: this archive
  // fails and the list goes on.
  if (NearestExistingFolder(target.empty() ? std::string("./") : target).empty()) {
    TaskFailed = true;
    ShowBehindQuestion();
    ShowError(txt::St0234 + QLatin1Char(' ') + Q(target));
    return true;
  }
  if (IsSevenZipArchive(archive)) {
    StartTime.start();
    Timer2->start();
    if (!CheckTargetWritable(target)) return false;
    Extract7z(archive, !ReaderConfirmOverwrites, target, ReaderUseStoredDirs);
    return true;
  }
  // A target below a folder the user may not write gets the question before anything is
  // made (the reader would otherwise fail to make the folder without asking).
  if (!CheckTargetWritable(target)) return false;
  ExtractByReader(archive, target);
  return !ElevationReplied;
}

bool TfrmMainAdd::IsSevenZipArchive(const std::string& path) {
  std::string ext = path.size() >= 3 ? path.substr(path.size() - 3) : std::string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  SevenZipRoute = ext == ".7z";
  return SevenZipRoute;
}

TUnBase* TfrmMainAdd::DefineExtractComponent() {
  ReaderInUse = nullptr;
  TArcType type = ArcDir1->ArcType();
  // Compressed tars are read by their compressor's reader, which goes on into the tar.
  if (type == atTarGz) type = atGZip;
  if (type == atTarBz) type = atBz2;
  const TFormatInfo* f = IsArchiveType(type) ? FormatOf(type) : nullptr;
  if (!f || !f->CreateExtractor) {
    TaskFailed = true;
    ShowBehindQuestion();
    ShowError(txt::St0060);
    return nullptr;
  }
  std::unique_ptr<TUnBase>& slot = readers_[f->Name];
  if (!slot) {
    slot = f->CreateExtractor();
    slot->SetCreateStoredDirs(true);
    slot->SetTranslateOemChar(false);
    slot->SetCpuType(cptAuto);
    // Three tries: a run stops asking for the archive's other entries once an entry's
    // questions are used up, so one mistyped password would lose them all.
    if (f->Encrypts) slot->SetPasswordAttempts(3);
    BindReader(*slot);
  }
  ReaderInUse = slot.get();
  return ReaderInUse;
}

void TfrmMainAdd::BindReader(TUnBase& x) {
  x.OnActivate = [this](TObject* s) { UnZip1Activate(s); };
  x.OnBegin = [this](TObject* s, const std::string& f, int, bool&) { UnZip1Begin(s, f); };
  x.OnProgress = [this](TObject* s, uint8_t f, uint8_t a) { UnZip1Progress(s, f, a); };
  x.OnEnd = [this](TObject* s, const std::string& f, bool crc) { UnGZip1End(s, f, crc); };
  x.OnDeactivate = [this](TObject* s) { UnZip1Deactivate(s); };
  x.OnError = [this](TObject* s, const std::string& f, const std::string&, const std::string&, int c) {
    Zip1Error(s, f, c);
  };
  x.OnFileExists = [this](TObject* s, const std::string& f, std::string& n, TOverwriteMode& m) {
    UnZip1FileExists(s, f, n, m);
  };
  x.OnGetPassword = [this](TObject* s, const std::string& f, std::string& p, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& again) { UnZip1GetPassword(s, f, p, again); };
  x.OnNextVolume = [this](TObject* s, std::string& v, int id, bool exists, bool& cancel) {
    UnZip1NextVolume(s, v, id, exists, cancel);
  };
  auto disk = [this](const QString& text, bool& cancel) {
    ShowBehindQuestion();
    if (ShowMessageBox(text, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
      cancel = true;
  };
  x.OnGetZipFirstDisk = [disk](TObject*, bool& cancel) { disk(txt::St0054, cancel); };
  x.OnGetZipLastDisk = [disk](TObject*, bool& cancel) { disk(txt::St0055, cancel); };
  x.OnGetZipNextDisk = [disk](TObject*, const std::string& v, bool& cancel) {
    disk(txt::St0056 + QLatin1Char(' ') + Q(v), cancel);
  };
  x.OnCorruptZipHeader = [this](TObject*, THeaderTypeState damaged, bool& cancel) {
    if (damaged.Contains(htCentral) || damaged.Contains(htEnding)) return;
    ShowBehindQuestion();
    if (ShowMessageBox(txt::St0057, QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
      cancel = false;
  };
  x.OnNestedTarFile = [](TObject*, const std::string&, bool& doUnTar) { doUnTar = true; };
  x.OnLimitedUser = [this](TObject* s, const std::string&, std::string&, bool& cancel) { UnZip1LimitedUser(s, cancel); };
}

void TfrmMainAdd::ExtractByReader(const std::string& archive, const std::string& target) {
  ArcDir1->SetArchiveFile(archive);
  TUnBase* x = DefineExtractComponent();
  if (!x) return;
  x->SetCancel(false);
  x->SetExtractDir(target);
  x->SetFileSpec({"*"});
  x->SetArchiveFile(archive);
  x->SetUseStoredDirs(ReaderUseStoredDirs);
  x->SetConfirmOverwrites(ReaderConfirmOverwrites && !overwriteAll_);
  StartTime.start();
  Timer2->start();
  try {
    x->Extract();
  } catch (...) {
    // Failures reach the user through the error events.
  }
}

void TfrmMainAdd::Extract7z(const std::string& archive, bool overwriteWithoutAsking, const std::string& target,
                            bool keepFolders) {
  lblFile->setText(QStringLiteral("Extracting:"));
  pbProgress->setRange(0, 100);
  pbProgress->setValue(0);
  int result = 0;
  bool failed = false;
  bool cancelled = false;
  std::string password;
  try {
    // A declined password runs nothing and fails the archive, as a declined entry password
    // of the readers does.
    if (!SevenZipRunPassword(archive, password)) {
      result = -1;
    } else {
      TArchiveFile driver;
      driver.SetFileName(archive);
      driver.Options().Setx(keepFolders ? 1 : 0);
      driver.Options().Setc(overwriteWithoutAsking ? 1 : 0);
      // 7zz cannot ask: each entry whose file is there already is asked about before the
      // run, as the readers ask, and left out unless the answer lets it replace the file.
      if (!overwriteWithoutAsking) {
        driver.Options().Setc(1);
        driver.OnEnumMember = [&](TObject*, TEnumMemberInfo64& m, bool& leaveOut) {
          if (cancelled) leaveOut = true;
          if (cancelled || overwriteAll_ || (m.Attributes & 0x10) != 0) return;
          const std::string stored(m.FileName, strnlen(m.FileName, sizeof m.FileName));
          const std::string file = ExistingFileFor(WithSlash(target), keepFolders ? stored : NamePart(stored));
          if (file.empty()) return;
          const int64_t seconds = static_cast<int64_t>(m.LastWriteTime / 10000000ULL) - 11644473600LL;
          const TDateTime date = m.LastWriteTime ? UnixTimeToDateTime(seconds) : 29221;  // local already
          switch (AskOverwrite(file, static_cast<int64_t>(m.OriginalSize), date)) {
            case mrYes: break;
            case mrNo: leaveOut = true; break;
            case mrAll: overwriteAll_ = true; break;
            default:
              // The entries from here on stay out; those already answered are extracted.
              cancelled = true;
              leaveOut = true;
              break;
          }
        };
      }
      // Set once: the options wipe it when the driver goes.
      if (!password.empty()) driver.Options().Setjob(password);
      WipeSecret(password);
      result = frm7zAdd->RunExtract(driver, nullptr, {}, target);
    }
  } catch (const std::exception& e) {
    failed = true;
    TaskFailed = true;
    ShowBehindQuestion();
    ShowError(QString::fromStdString(e.what()));
  }
  WipeSecret(password);
  if (cancelled) {
    // As a cancelled reader: the run ends, the archives of a list after this one included.
    CancelRequested = true;
    TaskFailed = true;
    CloseAndTerminate();
  }
  // A failed library call is reported as the readers' failures are.
  if (!failed && !cancelled && result != 0) {
    TaskFailed = true;
    ShowBehindQuestion();
    ShowError(txt::St0346 + QLatin1Char(' ') + Q(NamePart(archive)));
  }
  lblFile->setVisible(true);
}

bool TfrmMainAdd::SevenZipRunPassword(const std::string& archive, std::string& password) {
  // Enciphered headers: asked until they open or the user gives up. Each try has its own
  // driver, whose options wipe the password they held.
  for (;;) {
    TArchiveFile listing;
    listing.SetFileName(archive);
    if (!password.empty()) listing.Options().Setjob(password);
    if (!listing.OpenArchive(nullptr, 0)) {
      bool enciphered = false;
      TArchiverMemberInfo m{};
      for (int r = listing.FindFirst("*", m); r == 0 && !enciphered; r = listing.FindNext(m))
        enciphered = (m.Flag & ARC_MEMBER_ENCIPHERED) != 0;
      listing.CloseArchive();
      return !enciphered || !password.empty() || AskSevenZipPassword(archive, password);
    }
    // An archive that does not open for another reason is left to the run, which reports it.
    if (!listing.PasswordWanted()) return true;
    if (!AskSevenZipPassword(archive, password)) return false;
  }
}

bool TfrmMainAdd::AskSevenZipPassword(const std::string& archive, std::string& password) {
  WipeSecret(password);
  const bool timing = Timer2->isActive();
  Timer2->stop();
  TfrmUnPassAdd dialog(this);
  dialog.SetEntryName(Q(NamePart(archive)));
  ShowBehindQuestion();
  if (ExecModal(&dialog) == mrOk) {
    QByteArray typed = dialog.Password().toUtf8();
    password.assign(typed.constData(), static_cast<size_t>(typed.size()));
    typed.fill('\0');
  }
  dialog.ClearPassword();
  if (timing && !terminateRequested_) Timer2->start();
  return !password.empty();
}

// ---- reader events -----------------------------------------------------------------------------------

void TfrmMainAdd::UnZip1Activate(TObject* sender) {
  ErrorSeen = false;
  passwordRejected_ = false;
  otherErrorSeen_ = false;
  refusedNames_.clear();
  lblFile->setText(txt::St0001);
  StartTime.start();
  ProgressHigh = 0;
  LastPump.start();
  if (auto* x = dynamic_cast<TZipCommon*>(sender)) ArchiveInWork = x->ArchiveFile();
}

void TfrmMainAdd::UnZip1Begin(TObject* sender, const std::string& fileName) {
  if (passwordRejected_) ErrorSeen = true;
  passwordRejected_ = false;
  if (CancelRequested) {
    if (auto* x = dynamic_cast<TZipCommon*>(sender); x && !x->GetCancel()) x->SetCancel(true);
    CloseAndTerminate();
  }
  CurrentItemName = fileName;
  PumpMessages();
}

void TfrmMainAdd::UnZip1Progress(TObject* sender, uint8_t, uint8_t byArchive) {
  if (!LastPump.isValid() || LastPump.elapsed() >= PumpIntervalMs) {
    PumpMessages();
    LastPump.start();
  }
  // Cancel stops the entry in work too: its output is dropped, a file it would replace stays.
  if (CancelRequested) {
    if (auto* x = dynamic_cast<TZipCommon*>(sender); x && !x->GetCancel()) x->SetCancel(true);
    CloseAndTerminate();
  }
  if (byArchive > ProgressHigh) ProgressHigh = byArchive;
}

void TfrmMainAdd::UnGZip1End(TObject* sender, const std::string& fileName, bool crcPass) {
  auto* x = dynamic_cast<TZipCommon*>(sender);
  // A password typed wrong and then right is no failure of the entry.
  if (crcPass) passwordRejected_ = false;
  if (!crcPass && !EndsWith(fileName, "/") && !EndsWith(fileName, "\\") && !(x && x->GetCancel())) {
    ErrorSeen = true;
    otherErrorSeen_ = true;
  }
}

void TfrmMainAdd::Zip1Error(TObject* sender, const std::string& fileName, int code) {
  if (code == ERR_INVALID_PASSWORD) {
    passwordRejected_ = true;
  } else if (code == ERR_INVALID_FILE_NAME && !fileName.empty() && dynamic_cast<TCompBase*>(sender)) {
    // A file the writer refused by its name ("\\" in it) is named in the run's box.
    ErrorSeen = true;
    refusedNames_.push_back(fileName);
  } else if (code != 25268 && code != 25272) {
    ErrorSeen = true;
    otherErrorSeen_ = true;
  }
}

QStringList RefusedNameLines(const std::vector<std::string>& names) {
  constexpr std::size_t shown = 10;
  const QString text = QString::fromStdString(LoadEngineMessage(ERR_INVALID_FILE_NAME)) + QLatin1String(": ");
  QStringList lines;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) lines << text + Q(names[i]);
  if (names.size() > shown) lines << QStringLiteral("...");
  return lines;
}

void TfrmMainAdd::UnZip1Deactivate(TObject*) {
  if (passwordRejected_) {
    ErrorSeen = true;
    otherErrorSeen_ = true;
  }
  passwordRejected_ = false;
  if (ErrorSeen && !ElevationReplied) {
    TaskFailed = true;
    ShowBehindQuestion();
    // The refused files are named, each with the writer's text; the general notice stays for
    // any other error of the run.
    QStringList lines;
    if (otherErrorSeen_ || refusedNames_.empty()) lines << txt::St0346 + QLatin1Char(' ') + Q(NamePart(ArchiveInWork));
    lines << RefusedNameLines(refusedNames_);
    ShowError(lines.join(QLatin1Char('\n')));
  }
  refusedNames_.clear();
  otherErrorSeen_ = false;
  lblFN->SetCaption(QString());
}

bool TfrmMainAdd::EntryFacts(const std::string& storedName, TEntryFacts& facts) {
  if (factsArchive_ != ArchiveInWork) {
    factsArchive_ = ArchiveInWork;
    facts_.clear();
    TArcDir dir;
    dir.SetArchiveFile(ArchiveInWork);
    dir.SetFileSpec({"*"});
    dir.OnRead = [this, &dir](TObject*, int64_t, int) {
      facts_[dir.EntryName()] = TEntryFacts{dir.UnpackedSize(), dir.EntryDate()};
    };
    dir.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& again) { again = false; };
    try {
      dir.Activate();
    } catch (...) {
    }
  }
  std::string name = storedName;
  for (char& c : name)
    if (c == '\\') c = '/';
  for (const std::string& n : {storedName, name}) {
    if (auto it = facts_.find(n); it != facts_.end()) {
      facts = it->second;
      return true;
    }
  }
  return false;
}

int TfrmMainAdd::AskOverwrite(const std::string& fileName, int64_t entrySize, TDateTime entryDate) {
  const bool timing = Timer2->isActive();
  Timer2->stop();
  const QFileInfo existing(Q(fileName));
  // The file itself is looked at by its bytes: Qt would look for its name with each byte
  // outside UTF-8 replaced.
  struct stat st {};
  const int64_t size = ::stat(fileName.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  const QString bytes = QLatin1Char(' ') + txt::St0033 + QLatin1Char(' ');
  frmOverwriteAdd->SetQuestion(ShownName(existing.absoluteFilePath()),
                               QString::number(size) + bytes + DateText(NameModified(Q(fileName))),
                               ShownName(existing.fileName()), QString::number(entrySize) + bytes + DateText(DateTimeOfDays(entryDate)));
  frmOverwriteAdd->SetGerman(SettingsIni && SettingsIni->ReadString("Language", "Language", "") == "German");
  ShowBehindQuestion();
  const int answer = ExecModal(frmOverwriteAdd);
  if (timing && !terminateRequested_) Timer2->start();
  return answer;
}

void TfrmMainAdd::UnZip1FileExists(TObject* sender, const std::string& fileName, std::string& newFileName,
                                   TOverwriteMode& mode) {
  auto* x = dynamic_cast<TDecompressClass*>(sender);
  TEntryFacts entry;
  entry.Date = 29221;  // 1980-01-01
  if (x && !EntryFacts(x->CurrentFileName(), entry)) entry.Size = x->CurrentEntry().UnpackedSize;
  const int answer = AskOverwrite(fileName, entry.Size, entry.Date);
  newFileName = fileName;
  switch (answer) {
    case mrYes: mode = omOverwrite; break;
    case mrNo: mode = omSkip; break;
    case mrAll:
      mode = omOverwrite;
      overwriteAll_ = true;
      break;
    default:
      CancelRequested = true;
      if (x && !x->GetCancel()) x->SetCancel(true);
      break;
  }
  if (x) x->SetConfirmOverwrites(!frmOverwriteAdd->DontAskAgain());
}

void TfrmMainAdd::UnZip1GetPassword(TObject*, const std::string& fileName, std::string& password, bool& tryAgain) {
  TfrmUnPassAdd dialog(this);
  dialog.SetEntryName(Q(fileName));
  ShowBehindQuestion();
  const int answer = ExecModal(&dialog);
  if (answer == mrOk && !dialog.Password().isEmpty()) password = dialog.Password().toStdString();
  else tryAgain = false;
  dialog.ClearPassword();
}

void TfrmMainAdd::UnZip1LimitedUser(TObject*, bool& cancel) {
  AskElevation();
  cancel = true;
}

void TfrmMainAdd::UnZip1NextVolume(TObject*, std::string& volumeName, int volumeId, bool exists, bool& cancel) {
  if (exists) return;
  ShowBehindQuestion();
  QInputDialog box(this);
  box.setWindowTitle(Q(NamePart(ArcDir1->ArchiveFile())));
  box.setLabelText(QStringLiteral("Volume ID: ") + QString::number(volumeId));
  box.setTextValue(Q(volumeName));
  if (ExecModal(&box) == QDialog::Accepted) volumeName = NameBytes(box.textValue());
  else cancel = true;
}

// ---- elevation ---------------------------------------------------------------------------------------

void TfrmMainAdd::AskElevation() {
  const bool timing = Timer2->isActive();
  Timer2->stop();
  TfrmElevate dialog(this);
  const bool admin = UserIsAdmin();
  dialog.SetUserIsAdmin(admin);
  ShowBehindQuestion();
  const int answer = ExecModal(&dialog);
  ElevationReplied = true;
  TaskFailed = true;
  if (answer == mrYes && !admin) RestartElevated();
  if (timing && !terminateRequested_) Timer2->start();
}

void TfrmMainAdd::RestartElevated() {
  // The same verb and arguments, one argument each, through polkit's pkexec; our polkit
  // action names this program.
  std::vector<std::string> args{ProgramFolder() + "qpshell"};
  for (const QString& a : Arguments) args.push_back(NameBytes(a));
  // A list run goes on where it stopped: the archives already extracted are not done again
  // (nor asked about again file by file), so the copy gets a new list of the rest, and the
  // list handed over goes with this run.
  const bool listRun = Verb == TShellVerb::ExtractListHere || Verb == TShellVerb::ExtractListTo ||
                       Verb == TShellVerb::ExtractListSep || Verb == TShellVerb::ExtractListSepTo;
  std::string rest;
  bool ready = true;
  if (listRun && ListPosition > 0 && ListPosition < ListItems.size() && args.size() >= 3) {
    std::vector<std::string> lines;
    for (std::size_t i = ListPosition; i < ListItems.size(); ++i) {
      std::error_code e;
      const std::filesystem::path full = std::filesystem::absolute(ListItems[i], e);
      lines.push_back(e ? ListItems[i] : full.string());
    }
    rest = WriteListFile(lines);
    ready = !rest.empty();
    args[2] = rest;
    // Into the folder of the first listed archive, which is no longer the list's first.
    if (Verb == TShellVerb::ExtractListHere) {
      args[1] = VerbText(TShellVerb::ExtractListTo);
      args.resize(3);
      args.push_back(ExtractTarget(Verb, {}, ListItems.front(), ListItems.front()));
    }
  }
  const std::string pkexec = platform::FindProgram("pkexec");
  ElevatedRestart = ready && !pkexec.empty() && StartProgram(pkexec, args);
  if (!rest.empty()) {
    RemoveListFile(ElevatedRestart ? ListFileName : rest);
    if (ElevatedRestart) ListFileName.clear();
  }
  ElevationReplied = true;
  if (!ElevatedRestart) ShowError(txt::St0232);
}

}  // namespace qp::shell
