#include "shell/Adding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/SettingsFile.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/base/Masks.h"
#include "engine/component/Base.h"
#include "engine/formats/Formats.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/selfextract/MakeSfx.h"
#include "engine/write/CompBase.h"
#include "platform/launch.h"
#include "platform/tempfiles.h"
#include "shell/AddDialog.h"
#include "shell/MainAdd.h"
#include "shell/PasswordAdd.h"
#include "shell/SevenZipRunner.h"
#include "shell/ShellNames.h"
#include "shell/ShellTexts.h"

namespace qp::shell {

namespace {

QString Q(const std::string& s) { return NameText(s); }

QString ChangeExt(const QString& name, const QString& ext) {
  const int slash = name.lastIndexOf(QLatin1Char('/'));
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return (dot > slash ? name.left(dot) : name) + ext;
}

QString NamePart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

const TFormatInfo* RowNamed(const char* row) {
  for (const TFormatInfo& f : EngineFormats())
    if (std::strcmp(f.Name, row) == 0) return &f;
  return nullptr;
}

namespace fs = std::filesystem;

// The start header of a 7z archive; one of no entries has nothing after it.
constexpr std::uintmax_t kEmpty7zSize = 32;

bool IsFolderContent(const QString& item) { return item.endsWith(QLatin1String("/*")); }

// A pipe, socket or device under the archive's name (after links): opening a pipe waits for a
// writer and a device may never end, so it is neither asked about nor written. Nor is a
// folder: "Add to photos.zip" on a folder named so names that folder as the archive.
bool IsNoFile(const QString& name) {
  struct stat st;
  return ::stat(NameBytes(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

std::string AddItem(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return path;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (std::filesystem::is_empty(folder, ec) && !ec) return folder;
  return folder + "/*";
}

std::string GetSelectionKind(const QStringList& items) {
  int masks = 0;
  for (const QString& i : items)
    if (IsFolderContent(i)) ++masks;
  if (masks == items.size()) return "folder";
  if (masks == 0) return "file";
  return "mix";
}

// ---- the writer's events in the progress window ----------------------------------------------

void TfrmMainAdd::StartWorkClock() {
  StartTime.start();
  Timer2->start();
}

void TfrmMainAdd::BindWriter(TCompBase& w) {
  w.OnActivate = [this](TObject* s) {
    UnZip1Activate(s);
    lblFile->setText(txt::St0038);
  };
  w.OnBegin = [this](TObject* s, const std::string& f, int, bool&) {
    lblFile->setText(txt::St0038);
    UnZip1Begin(s, f);
  };
  w.OnRecurseDir = [this](TObject*, const std::string&) {
    lblFile->setText(txt::St0163);
    lblFN->SetCaption(QString());
  };
  w.OnTmpFileMoveBegin = [this](TObject*, const std::string&, const std::string&, bool&) {
    lblFile->setText(txt::St0159);
    lblFN->SetCaption(QString());
  };
  w.OnTmpFileProgress = [this](TObject*, uint8_t, uint8_t byArchive) {
    ProgressHigh = byArchive;
    pbProgress->setValue(byArchive);
    pbProgress->repaint();
    PumpMessages();
  };
  w.OnProgress = [this](TObject* s, uint8_t f, uint8_t a) { UnZip1Progress(s, f, a); };
  w.OnEnd = [](TObject*, const std::string&, bool) {};
  w.OnError = [this](TObject* s, const std::string& f, const std::string&, const std::string&, int c) {
    if (c != ERR_USER_CANCELED) Zip1Error(s, f, c);
  };
  w.OnDeactivate = [this](TObject* s) { UnZip1Deactivate(s); };
  w.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t, int,
                       int, bool& replace) { replace = true; };
  w.OnNonWriteableArchive = [](TObject*, const std::string&, bool& write) { write = true; };
  auto disk = [this](const QString& text, bool& abort) {
    ShowBehindQuestion();
    abort = ShowMessageBox(text, QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok;
  };
  w.OnDiskInDrvErr = [disk](TObject*, bool& abort) { disk(txt::St0133, abort); };
  w.OnDiskWriteProtectErr = [disk](TObject*, bool& abort) { disk(txt::St0134, abort); };
  w.OnLimitedUser = [this](TObject* s, const std::string&, std::string&, bool& cancel) { UnZip1LimitedUser(s, cancel); };
}

// ---- the run -------------------------------------------------------------------------------------

TAddRun::TAddRun(TfrmMainAdd& main, TShellVerb verb)
    : QObject(&main),
      main_(main),
      verb_(verb),
      quick_(verb != TShellVerb::AddDialog) {
  frmAdd = new TfrmAdd(&main);
  frmPasswordAdd = new TfrmPasswordAdd(frmAdd);
  frmAdd->SetPasswordDialog(frmPasswordAdd);
}

TAddRun::~TAddRun() { frmPasswordAdd->ForgetPassword(); }

void TAddRun::Start() {
  main_.setWindowTitle(QStringLiteral("Quillpack - ") + txt::St0342);
  const QString archive = main_.Arguments.value(1);
  QStringList items;
  if (verb_ == TShellVerb::AddOne || verb_ == TShellVerb::AddOne7z) {
    if (!main_.Arguments.value(2).isEmpty()) items << Q(AddItem(NameBytes(main_.Arguments.value(2))));
  } else {
    for (const std::string& line : main_.ListItems) items << Q(AddItem(line));
  }
  frmAdd->SetItems(items);
  if (!quick_) {
    // The dialog's remembered folder and attribute choices apply only to a list the menu gave.
    frmAdd->SetArchiveName(ChangeExt(archive, QStringLiteral(".zip")));
    main_.DialogOptionsApply = !main_.ListItems.empty();
    if (ExecModal(frmAdd) == QDialog::Accepted) {
      frmAdd->SaveOptions();
      btnAddClick();
      return;
    }
    main_.CancelRequested = true;
    frmPasswordAdd->ForgetPassword();
    main_.CloseAndTerminate();
    return;
  }
  main_.DialogOptionsApply = false;
  frmAdd->SetArchiveName(archive);
  frmAdd->FormShow();
  frmAdd->FormActivate();
  if (verb_ == TShellVerb::AddOne7z || verb_ == TShellVerb::AddList7z) frmAdd->SetArchiveType(aty7z);
  frmAdd->SaveOptions();
  btnAddClick();
}

void TAddRun::btnAddClick() {
  QString archive = frmAdd->archiveName();
  if (frmAdd->archiveType() == aty7z && !archive.endsWith(QLatin1String(".7z"))) archive = ChangeExt(archive, QStringLiteral(".7z"));
  if (IsNoFile(archive)) {
    main_.TaskFailed = true;
    main_.ShowBehindQuestion();
    ShowError(QString::fromStdString(LoadEngineMessage(ERR_OPENING_FILE)) + QLatin1String(": ") +
              ShownName(archive));
  } else if (frmAdd->archiveType() == aty7z) {
    AddThroughSevenZip();
  } else {
    AddThroughEngine();
  }
  frmPasswordAdd->ForgetPassword();
  main_.CloseAndTerminate();
}

void TAddRun::AddThroughEngine() {
  const int type = frmAdd->archiveType();
  const QStringList items = frmAdd->items();
  // Without items nothing is written and nothing is wrong.
  if (items.isEmpty()) return;
  // A name whose extension is no type of the list (".tar", ".gz", ".uue" typed on the command
  // line) has no writer here: a run that writes nothing is a failure, not a success.
  const TFormatInfo* row = type < 0 ? nullptr : RowNamed(AddTypeInfo(static_cast<TAddType>(type)).Row);
  if (!row || !row->CreateWriter) {
    main_.TaskFailed = true;
    main_.ShowBehindQuestion();
    ShowError(txt::St0030);
    return;
  }
  const TAddTypeInfo& info = AddTypeInfo(static_cast<TAddType>(type));
  std::unique_ptr<TCompBase> writer = row->CreateWriter();
  TCompBase& w = *writer;
  const bool apply = main_.DialogOptionsApply;
  const bool move = frmAdd->moveFiles();
  w.SetRelativeDir(byItem);
  w.SetDeleteOptions(doAllowUndo);
  std::vector<std::string> stored;
  for (const char* e : {".ACE", ".ARC", ".ARJ", ".BH",  ".CAB", ".ENC", ".GZ",  ".HA",  ".JAR", ".LHA", ".LZH", ".PAK",
                        ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ", ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZOO"})
    stored.emplace_back(e);
  if (type == atyCAB || type == atyTBZ || type == atyTGZ)
    for (const char* e : {".bz", ".bz2", ".mbf", ".mim", ".tbz", ".zap", ".vov"}) stored.emplace_back(e);
  w.SetStoreFilesOfType(stored);
  w.SetAttributes({fsZeroAttr, fsArchive, fsDirectory, fsHidden, fsReadOnly, fsSysFile});
  if (apply && !frmAdd->includeSystemAndHidden()) w.SetAttributesEx(w.AttributesEx() + TvovFileAttributes{fsSysFile, fsHidden});
  // Every regular file carries the archive attribute here; folders stay so their content is found.
  if (apply && frmAdd->archiveAttributeOnly()) w.SetAttributes({fsZeroAttr, fsArchive, fsDirectory});
  w.SetRecurseDirs(true);
  w.SetSwitch(move ? swMove : swAdd);
  w.SetDeflateType(dtDeflateN);
  const std::string& password = frmPasswordAdd->PendingPassword();
  w.SetPassword(password);
  w.SetIncludeHiddenDirs(true);
  if (type == atyZIP) w.SetEncryptionMethod(password.empty() ? emNone : frmPasswordAdd->EncryptionMethod());
  const int level = std::clamp(frmAdd->level(), 0, static_cast<int>(info.Levels.size()) - 1);
  const TAddLevel& l = info.Levels[static_cast<size_t>(level)];
  if (l.SetMethod) w.SetCompressMethod(l.Method);
  if (l.SetDeflate) w.SetDeflateType(l.Deflate);
  w.SetTempDir(platform::PrivateTempDir());
  const std::string kind = GetSelectionKind(items);
  if (kind == "folder") w.SetRecurseDirs(true);
  if (kind == "file") w.SetRecurseDirs(false);
  w.SetStoredDirNames(apply && frmAdd->fullPath() ? sdAbsoluteNoRoot : sdExplorer_UserDefineDefaultDir);
  if (kind == "mix") w.SetRecurseDirs(true);
  if (verb_ == TShellVerb::AddOne || verb_ == TShellVerb::AddList) {
    w.SetCompressMethod(cmDeflate);
    w.SetDeflateType(dtDeflateF);
  }
  QString archive = frmAdd->archiveName();
  // PPMd and bzip2 zips are ".zipx" when they are new.
  if (archive.endsWith(QLatin1String(".zip")) && type == atyZIP &&
      (w.CompressMethod() == cmPPMDi || w.CompressMethod() == cmBz2) && !NameExists(archive))
    archive += QLatin1Char('x');
  // Compressed tars and cabinets are written whole, never added to: an existing one would
  // lose every entry it holds, so it is replaced only after a Yes.
  // Looked for by its bytes: Qt's file classes miss a name that is not UTF-8.
  if ((type == atyTGZ || type == atyTBZ || type == atyCAB) && NameExists(archive)) {
    main_.ShowBehindQuestion();
    if (ShowMessageBox(QString(txt::St0087).replace(QLatin1String("%s"), ShownName(archive)),
                       QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
      main_.CancelRequested = true;
      return;
    }
  }
  w.SetArchiveFile(NameBytes(archive));
  std::error_code cwdError;
  w.DefaultDir = fs::current_path(cwdError).string();
  w.SetStoreEmptySubDirs(!SettingsIni || !SettingsIni->ValueExists("Misc", "Empty") ||
                         SettingsIni->ReadBool("Misc", "Empty", true));
  std::vector<std::string> masks;
  for (const QString& i : items)
    masks.push_back(IsFolderContent(i) ? NameBytes(i) : PathNameMask(NameBytes(i)));
  // One run over the whole selection, however long: FileSpec keeps the first masks and the
  // writer takes the rest from WholeSelection.
  w.SetFileSpec(masks);
  if (masks.size() > MaxSpecMasks) w.WholeSelection = masks;
  main_.BindWriter(w);
  // Moved files go only after the archive is in place and has passed its test.
  moved_.clear();
  w.DeleteFileProc = [this](const std::string& path, TDeleteOptions options) {
    moved_.emplace_back(path, static_cast<int>(options));
    return true;
  };
  // An item that is gone since the menu was shown matches nothing, and the writer says
  // nothing about a mask without a match: the run names it instead of ending as a success.
  QString missing;
  for (QString item : items) {
    if (IsFolderContent(item)) item.chop(2);
    struct stat st;
    if (::lstat(NameBytes(item).c_str(), &st) != 0) {
      missing = item;
      break;
    }
  }
  main_.StartWorkClock();
  int added = 0;
  try {
    added = w.Compress();
  } catch (...) {
    main_.ErrorSeen = true;
  }
  w.WholeSelection.clear();
  const std::string written = w.ArchiveFile();
  w.SetPassword("");
  if (!missing.isEmpty() && !main_.CancelRequested && !w.GetCancel()) {
    main_.TaskFailed = true;
    main_.ShowBehindQuestion();
    ShowError(QString::fromStdString(LoadEngineMessage(ERR_FILE_NOT_FOUND)) + QLatin1String(": ") +
              ShownName(missing));
  }
  // A writer that stopped before its run began (an archive it cannot read) said nothing yet.
  if (main_.ErrorSeen && !main_.TaskFailed && !main_.ElevationReplied && !main_.CancelRequested && !w.GetCancel()) {
    main_.TaskFailed = true;
    main_.ShowBehindQuestion();
    ShowError(txt::St0346 + QLatin1Char(' ') + NamePart(Q(written)));
  }
  if (!move || moved_.empty()) return;
  if (added > 0 && !main_.ErrorSeen && !main_.CancelRequested && !w.GetCancel() &&
      ArchivePassesTest(written, password)) {
    DeleteMovedSources(items);
    return;
  }
  // The sources stay; say so once, unless the run's error box said it already.
  if (!main_.TaskFailed) {
    main_.TaskFailed = true;
    main_.ShowBehindQuestion();
    ShowError(txt::St0346 + QLatin1Char(' ') + NamePart(Q(written)));
  }
  moved_.clear();
}

bool TAddRun::ArchivePassesTest(const std::string& archive, const std::string& password) {
  TArcDir dir;
  dir.SetArchiveFile(archive);
  TArcType type = dir.ArcType();
  if (type == atTarGz) type = atGZip;
  if (type == atTarBz) type = atBz2;
  std::unique_ptr<TUnBase> x = CreateExtractorOf(type);
  if (!x) return false;
  bool failed = false;
  x->SetArchiveFile(archive);
  x->SetFileSpec({"*"});
  x->SetPassword(password);
  x->OnEnd = [&failed](TObject*, const std::string& name, bool crcPass) {
    if (!crcPass && !name.ends_with('/')) failed = true;
  };
  x->OnError = [&failed](TObject*, const std::string&, const std::string&, const std::string&, int) { failed = true; };
  x->OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&, bool& again) {
    again = false;
  };
  x->OnNestedTarFile = [](TObject*, const std::string&, bool& doUnTar) { doUnTar = true; };
  int tested = 0;
  try {
    tested = x->Test();
  } catch (...) {
    failed = true;
  }
  x->SetPassword("");
  return !failed && tested > 0;
}

void TAddRun::DeleteMovedSources(const QStringList& items) {
  for (const auto& [path, options] : moved_)
    if (!RemoveFile(path, static_cast<TDeleteOptions>(options))) main_.TaskFailed = true;
  moved_.clear();
  // The moved folders go too once nothing is left in them (links are never followed).
  namespace fs = std::filesystem;
  for (QString item : items) {
    if (IsFolderContent(item)) item.chop(2);
    const std::string folder = NameBytes(item);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
    std::vector<std::string> folders{folder};
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path().string());
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& f : folders) ::rmdir(f.c_str());
  }
}

void TAddRun::AddThroughSevenZip() {
  main_.SevenZipRoute = true;
  QString archive = frmAdd->archiveName();
  if (!archive.endsWith(QLatin1String(".7z"))) archive = ChangeExt(archive, QStringLiteral(".7z"));
  // Names relative to the current folder (the folder of the selection); an item elsewhere has
  // no such name and is left out rather than handed over empty.
  std::error_code cwdError;
  const QString base = NameText(fs::current_path(cwdError).string()) + QLatin1Char('/');
  std::vector<std::string> files;
  bool allExist = true;
  for (QString item : frmAdd->items()) {
    if (IsFolderContent(item)) item.chop(2);
    // The archive itself, selected with its sources, is not packed into itself.
    std::error_code sameError;
    if (fs::equivalent(NameBytes(item), NameBytes(archive), sameError)) continue;
    if (!item.startsWith(base) || item.size() == base.size()) {
      main_.ErrorSeen = true;
      continue;
    }
    files.push_back(NameBytes(item.mid(base.size())));
    std::error_code statError;
    allExist = allExist && fs::exists(fs::symlink_status(NameBytes(item), statError));
  }
  if (files.empty()) return;
  const std::string& password = frmPasswordAdd->PendingPassword();
  main_.pbProgress->setRange(0, 100);
  main_.pbProgress->setValue(0);
  main_.lblFile->setVisible(false);
  main_.StartWorkClock();
  // A folder this user may not write gets the elevation question; either reply ends the run.
  const QString folder = QFileInfo(archive).absolutePath();
  if (!main_.FolderWritableProbe(NameBytes(folder))) {
    main_.AskElevation();
    return;
  }
  std::error_code existsError;
  const bool existed = fs::exists(NameBytes(archive), existsError);
  int result = 0;
  try {
    TArchiveFile driver;
    driver.SetFileName(NameBytes(archive));
    driver.SetArchiverType(at7z);
    TArchiverOptions& o = driver.Options();
    o.Setx(1);
    o.Setjc(1);
    o.Setjf(frmAdd->solid() ? 0 : 1);
    static const int8_t lzma[5] = {4, 3, 2, 1, 0};
    static const int8_t ppmd[5] = {8, 7, 6, 5, 0};
    const int level = std::clamp(frmAdd->level(), 0, 4);
    o.Setjso(frmAdd->ppmd() ? ppmd[level] : lzma[level]);
    o.Setgyo(frmAdd->lzma2() ? 1 : 0);
    o.Setjsl(frmAdd->multiThreading() ? 1 : 0);
    if (!password.empty()) o.Setjob(password);
    o.SetIncludeExtraStreams(false);
    o.Setn(0);
    // Files that are there are names: a file named "*" is not every file of its folder, and
    // no name is looked for again in subfolders (a folder still goes in whole).
    if (allExist) {
      o.SetUserOptions("-spd");
      o.Setjc(0);
    }
    // An archive inside a selected folder: 7zz would pack its old self into it.
    const QString below = QFileInfo(archive).absoluteFilePath();
    if (below.startsWith(base) && !below.contains(QLatin1Char('*')) && !below.contains(QLatin1Char('?')))
      o.Setjx({NameBytes(below.mid(base.size()))});
    if (verb_ == TShellVerb::AddOne7z || verb_ == TShellVerb::AddList7z) {
      o.Setjso(4);
      o.Setjf(1);
      o.Setgyo(1);
      o.Setjsl(1);
    }
    driver.SetOutputSize(8192000);
    result = main_.frm7zAdd->RunPack(driver, nullptr, files);
    o.Setjob(std::string());
  } catch (const std::exception& e) {
    main_.TaskFailed = true;
    main_.ShowBehindQuestion();
    ShowError(QString::fromStdString(e.what()));
    return;
  }
  if (result != 0 || main_.ErrorSeen) {
    // A new archive that took nothing is its 32-byte start header alone: it goes, so that no
    // empty archive is left beside the sources as if something had been packed.
    std::error_code ec;
    const std::string written = NameBytes(archive);
    if (!existed && fs::is_regular_file(written, ec) && fs::file_size(written, ec) <= kEmpty7zSize && !ec)
      fs::remove(written, ec);
    main_.TaskFailed = true;
    main_.ShowBehindQuestion();
    ShowError(txt::St0346 + QLatin1Char(' ') + NamePart(archive));
  }
}

// ---- verbs ---------------------------------------------------------------------------------------

namespace {

void MakeSelfExtractor(TfrmMainAdd& main) {
  const std::string zip = NameBytes(main.Arguments.value(1));
  main.ArcDir1->SetArchiveFile(zip);
  // Anything but a zip archive ends the run without a word, though not as a success.
  if (zip.empty() || main.ArcDir1->ArcType() != atZip) {
    main.TaskFailed = true;
    main.CloseAndTerminate();
    return;
  }
  TMakeSFX make;
  make.SetArchiveFile(zip);
  make.SetSfxStubPath(ProgramFolder() + "sfx");
  make.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& mode) { mode = omOverwrite; };
  bool built = false;
  try {
    built = make.BuildSfx();
  } catch (...) {
  }
  if (!built) {
    main.TaskFailed = true;
    ShowError(txt::St0099);
  } else if (ShowMessageBox(txt::St0097, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) ==
             QMessageBox::Yes) {
    // The self-extractor is a console program: it runs in a terminal window, or shows nothing.
    const std::vector<std::string> run = platform::InTerminal({make.TargetSfx()});
    if (!main.StartProgram(run[0], {run.begin() + 1, run.end()})) {
      main.TaskFailed = true;
      ShowError(txt::St0098);
    }
  }
  main.CloseAndTerminate();
}

}  // namespace

void RegisterAddVerbs() {
  for (TShellVerb verb : {TShellVerb::AddDialog, TShellVerb::AddOne, TShellVerb::AddOne7z, TShellVerb::AddList,
                          TShellVerb::AddList7z})
    RegisterVerbHandler(verb, [verb](TfrmMainAdd& main) { (new TAddRun(main, verb))->Start(); });
  RegisterVerbHandler(TShellVerb::Sfx, MakeSelfExtractor);
}

}  // namespace qp::shell
