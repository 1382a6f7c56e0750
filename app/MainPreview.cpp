// The preview pane: a pause after the focus moves, the focused entry is extracted into the
// temporary folder and shown in the source editor (source files, with syntax colouring) or
// the multi-mode viewer; its three modes, size limits and commands. Also the extractors and
// writers the entry commands share, and the options they read.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/Options.h"
#include "app/View.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/Language.h"
#include "common/MainState.h"
#include "common/MultiViewer.h"
#include "common/Ribbon.h"
#include "common/SettingsFile.h"
#include "common/SourceView.h"
#include "common/UiTextNames.h"
#include "engine/base/Gbls.h"
#include "engine/base/Masks.h"
#include "engine/base/ScopeExit.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/formats/gzip/UnGZip.h"
#include "engine/formats/zip/UnZIP.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/write/CompBase.h"

namespace qp {

// Held through the shared pointer entryComponents_, which is created when the first
// syntax-coloured preview needs it. Each slot of OwnRules belongs to the name at the same position
// in kSyntaxNames and is filled by RulesOf.
struct TfrmMain::TEntryComponents {
  std::unique_ptr<TSyntaxRules> OwnRules[9];  // the preview's colourings while no viewer window exists
};

namespace {

// The types each table gives an extractor.
bool InTable(TArcType t, TfrmMain::TExtractorTable table) {
  // etExtract leaves the decision to CanExtractArcType, while the other tables name their types
  // one by one. A new archive type is therefore refused for checkout, preview and install until it
  // is listed here.
  switch (table) {
    case TfrmMain::etExtract: return CanExtractArcType(t);
    case TfrmMain::etCheckout:
      // Compared with the preview table, checkout leaves out atAceExe, atCabExe and atZipMV.
      switch (t) {
        case atAce: case atArc: case atArcExe: case atArj: case atArjExe: case atBh: case atBhExe: case atBz2:
        case atCab: case atGZip: case atJar: case atLha: case atLhaExe: case atLzh: case atLzhExe: case atRar:
        case atRarExe: case atTar: case atUUE: case atZip: case atZipExe: case atZoo: return true;
        default: return false;
      }
    case TfrmMain::etPreview:
    case TfrmMain::etInstall:
      switch (t) {
        case atAce: case atAceExe: case atArc: case atArcExe: case atArj: case atArjExe: case atBh: case atBhExe:
        case atCab: case atCabExe: case atGZip: case atJar: case atLha: case atLhaExe: case atLzh: case atLzhExe:
        case atRar: case atRarExe: case atTar: case atUUE: case atZip: case atZipExe: case atZoo: return true;
        // These two can be previewed but not installed from.
        case atBz2: case atZipMV: return table == TfrmMain::etPreview;
        default: return false;
      }
  }
  return false;
}

// The default is also the answer while there is no settings object, so callers need no test of
// their own.
QString ReadSetting(const char* section, const char* key, const QString& def) {
  return SettingsIni ? QString::fromStdString(SettingsIni->ReadString(section, key, def.toStdString())) : def;
}

// The extension of a name after its last "." ("" without one).
QString ExtensionOf(const QString& name) {
  // The folder part is cut off first so that a dot in a folder name does not count: "v1.2/readme"
  // gives "", while "a/b.tar.gz" gives "gz".
  const QString file = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  const int dot = file.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : file.mid(dot + 1);
}

// RulesOf uses the position of a name here as its slot in OwnRules, and SyntaxForFile produces
// these same spellings. The array sizes and the loop bound of nine go together.
const char* const kSyntaxNames[9] = {"cpp", "cs", "pascal", "basic", "java", "html", "ruby", "python", "php"};

}  // namespace

// ---- components ----------------------------------------------------------------------------

TUnBase* TfrmMain::EntryExtractor(TArcType type, TExtractorTable table, bool) {
  // The window's own extractor of the type, under this command's table of types.
  if (!InTable(type, table)) return nullptr;
  // The extractor belongs to doc_ and is reused, so whatever a command sets on it stays until it
  // is set again.
  TUnBase* x = doc_->ExtractorFor(type);
  if (!x) return nullptr;
  doc_->ActiveExtractor = x;
  if (auto* gz = dynamic_cast<TUnGZip*>(x)) {
    // Without a stored value the extractor keeps its present translation setting instead of being
    // forced to false.
    if (SettingsIni && SettingsIni->ValueExists("Misc", "Ascii"))
      gz->SetAsciiTranslation(SettingsIni->ReadBool("Misc", "Ascii", false));
  }
  if (auto* zip = dynamic_cast<TUnZip*>(x)) zip->SetZipCmntBufSize(doc_->ArcDir1->ZipCmntBufSize());
  return x;
}

TCompBase* TfrmMain::EntryWriter(TArcType type) {
  // Returns null for a type that has no format row, so the caller has to check.
  const TFormatInfo* f = FormatOf(type);
  return f ? doc_->WriterOfRow(QString::fromLatin1(f->Name)) : nullptr;
}

// ---- options -------------------------------------------------------------------------------

TViewerOptions TfrmMain::ViewerOptions() const {
  // The options dialog is asked first and the settings file is read only when it gives no answer.
  // Code that changes a viewer option in the settings must therefore also tell the dialog, as
  // SetPreviewMode does.
  if (TOptionsDialog* conf = OptionsDialog())
    if (std::optional<TViewerOptions> o = conf->viewerOptions()) return *o;
  // The settings file, with the dialog's design values for what it lacks.
  const TViewerOptions& d = DesignViewerOptions();
  // Starting from a copy of the design values keeps every field that is not read below, Pascal
  // among them, at its design value.
  TViewerOptions o = d;
  auto text = [](const char* key, const QString& def) { return ReadSetting("Viewer", key, def); };
  auto number = [](const char* key, int def) { return SettingsIni ? SettingsIni->ReadInteger("Viewer", key, def) : def; };
  // Mode 1 with limits of 10 and 5 applies when nothing is stored. DKTimerTimer multiplies both
  // limits by 1048576, so they count in units of that many bytes.
  o.Mode = number("ViewMode", 1);
  o.FileVal = number("FileVal", 10);
  o.SolidVal = number("SolidVal", 5);
  o.Text = text("Text", d.Text);
  o.Images = text("Images", d.Images);
  o.Media = text("Media", d.Media);
  o.Internet = text("Internet", d.Internet);
  o.Cpp = text("Cpp", d.Cpp);
  o.Cs = text("Cs", d.Cs);
  o.Java = text("Java", d.Java);
  o.Basic = text("Basic", d.Basic);
  o.Html = text("Html", d.Html);
  o.Ruby = text("Ruby", d.Ruby);
  o.Python = text("Python", d.Python);
  o.Php = text("Php", d.Php);
  // The Pascal list is never stored: the design text.
  o.UseSyntaxHtml = SettingsIni && SettingsIni->ReadBool("Viewer", "UseSyntaxHtml", false);
  // The two switches differ when there is no settings object: UseSyntaxHtml is then off and
  // PromptView on.
  o.PromptView = !SettingsIni || SettingsIni->ReadBool("Misc", "PromptView", true);
  o.ViewerPath = ReadSetting("Path", "Viewerpath", QString());
  return o;
}

TOptionsDialog* TfrmMain::OptionsDialog() const { return DialogAs<TOptionsDialog>(StartForm(QStringLiteral("TfrmConf"))); }

// Uses the same order of sources as ViewerOptions: dialog, settings file, then a default of true.
bool TfrmMain::ShowProgressOption() const {
  if (TOptionsDialog* conf = OptionsDialog())
    if (std::optional<bool> show = conf->showProgress()) return *show;
  return !SettingsIni || SettingsIni->ReadBool("Misc", "ShowProgress", true);
}

// Copies the lists into the viewer, which does not follow later changes by itself; DKTimerTimer
// therefore calls this before each Open.
void TfrmMain::ApplyViewerTypeLists(TMultiViewer& viewer) const {
  const TViewerOptions o = ViewerOptions();
  viewer.TextTypes = o.Text;
  viewer.ImageTypes = o.Images;
  viewer.MediaTypes = o.Media;
  viewer.WebTypes = o.Internet;
  viewer.RtfTypes = QStringLiteral("rtf");
}

// Returns a name from kSyntaxNames, or an empty string for a file without colouring. The empty
// result sends the file to the viewer instead of straight to the editor.
QString TfrmMain::SyntaxForFile(const QString& fileName) const {
  const QString ext = ExtensionOf(fileName).toLower();
  const TViewerOptions o = ViewerOptions();
  const std::pair<const QString*, const char*> lists[] = {{&o.Cpp, "cpp"},       {&o.Cs, "cs"},   {&o.Pascal, "pascal"},
                                                          {&o.Ruby, "ruby"},     {&o.Python, "python"}, {&o.Php, "php"},
                                                          {&o.Basic, "basic"},   {&o.Java, "java"}, {&o.Html, "html"}};
  // The search does not stop at a match, so the last list naming the extension wins. An extension
  // listed under both Cpp and Php is coloured as php.
  QString result;
  for (const auto& [list, name] : lists)
    for (const QString& item : list->split(QLatin1Char(',')))
      if (item.toLower() == ext) result = QString::fromLatin1(name);
  // The match is dropped, not replaced: an extension that Html shares with an earlier list gets no
  // colouring at all while this option is off.
  if (result == QLatin1String("html") && !o.UseSyntaxHtml) result.clear();
  return result;
}

// ---- the pane ------------------------------------------------------------------------------

namespace {

// The rules of a syntax name: the viewer window's, else the window's own.
const TSyntaxRules* RulesOf(TfrmMain* main, const QString& syntax,
                            std::unique_ptr<TSyntaxRules> (&own)[9]) {
  // When the viewer form exists its rules are used and OwnRules is not touched. In either case the
  // pointer is only lent, and the caller must not delete it.
  if (auto* view = qobject_cast<TfrmView*>(main->StartForm(QStringLiteral("TfrmView")))) return view->RulesFor(syntax);
  for (int i = 0; i < 9; ++i)
    if (syntax == QLatin1String(kSyntaxNames[i])) {
      // Built on first use and kept, so later previews of the same language reuse it and the
      // pointer given to the editor stays valid.
      if (!own[i]) own[i] = std::make_unique<TSyntaxRules>(syntax);
      return own[i].get();
    }
  return nullptr;
}

// role says which application colour to take; it is always stored as the widget's own Window
// colour. Auto-fill is needed for the widget to paint that colour itself.
void SetBackground(QWidget* w, QPalette::ColorRole role) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, QApplication::palette().color(role));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

}  // namespace

// Empties both displays and brings the viewer to the front. Both kinds of close use it, and it
// tolerates either widget being absent.
void TfrmMain::ResetPreview() {
  if (SynEdit) {
    SynEdit->clear();
    SynEdit->hide();
  }
  if (ATViewer) {
    ATViewer->show();
    SetBackground(ATViewer, QPalette::Window);
    ATViewer->Close();
  }
  pnlPreview->setWindowTitle(ui::St0334.isEmpty() ? QStringLiteral("Preview") : ui::St0334);
  UpdateViewerControls();
}

// The first step of the preview chain: this starts VTimer, VTimer starts DKTimer, and DKTimerTimer
// does the work. A running timer is not started again, so further focus moves do not prolong the
// pause.
void TfrmMain::elvFilesFocusChange() {
  if (elvFiles->FocusedRow() >= 0 && !VTimer->isActive()) VTimer->start();
}

void TfrmMain::VTimerTimer() {
  // Each focus change is to cause one run, so the timer stops itself. Only a selection of exactly
  // one row goes on to the preview.
  VTimer->stop();
  if (elvFiles->SelectedRows().size() == 1 && !DKTimer->isActive()) DKTimer->start();
}

void TfrmMain::UpdateViewerControls() {
  // Sets the toolbar action and its ribbon twin together. Replacing the first three characters
  // turns "btnUp" into "rbtnUp", so the names passed in must begin with "btn".
  auto enable = [this](const char* name, bool on) {
    if (QAction* a = tbPreview->findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(on);
    QString ribbon = QString::fromLatin1(name);
    ribbon.replace(0, 3, QStringLiteral("rbtn"));
    if (QToolButton* b = RibbonButton(ribbon)) b->setEnabled(on);
  };
  if (!ATViewer) return;
  // isVisibleTo asks whether the editor would show if the pane did, so the answer is right even
  // while the pane itself is hidden.
  const bool viewerShown = !SynEdit || !SynEdit->isVisibleTo(pnlPreview);
  if (viewerShown && ATViewer->FileName().isEmpty()) {
    for (const char* n : {"btnUp", "btnDown", "btnOri", "btnWrap"}) enable(n, false);
    return;
  }
  if (!viewerShown) return;  // the editor's commands were set when it was shown
  QLabel* label = ATViewer->ImageLabel();
  // The label shows either the load error in red or the picture's size, with the scale added only
  // when it is not 100: "640 x 480 (50%)".
  if (ATViewer->Mode() == vmodeMedia) {
    if (!ATViewer->ImageLoaded()) {
      label->setText(ATViewer->ImageError());
      label->setStyleSheet(QStringLiteral("color: red"));
    } else {
      QString t = QStringLiteral("%1 x %2").arg(ATViewer->ImageWidth()).arg(ATViewer->ImageHeight());
      if (ATViewer->ImageScale() != 100) t += QStringLiteral(" (%1%)").arg(ATViewer->ImageScale());
      label->setText(t);
      label->setStyleSheet(QStringLiteral("color: grey"));
    }
    label->setVisible(true);
  }
  // Loaded media has no use for zoom, fit or wrap, so all four commands go off.
  if (ATViewer->MediaLoaded()) {
    for (const char* n : {"btnUp", "btnDown", "btnOri", "btnWrap"}) enable(n, false);
    return;
  }
  enable("btnUp", true);
  enable("btnDown", true);
  // Fit belongs to pictures and wrap to everything else, so exactly one of the two is enabled.
  const bool picture = ATViewer->ImageLoaded();
  enable("btnOri", picture);
  enable("btnWrap", !picture);
}

void TfrmMain::DKTimerTimer() {
  // The rest is a row of gates: selection, folder row, mode, size limits and type list, followed
  // by extraction and display. Every gate that refuses hides the view tab and returns. Mode 0
  // passes the size and type gates unchecked.
  DKTimer->stop();
  UpdateViewerControls();
  TRibbonTab* context = RibbonTab(QStringLiteral("rtabView"));
  auto hideContext = [this, context] {
    if (context) dxRibbon->SetTabVisible(context, false);
  };
  auto showViewerEmpty = [this](const QString& caption) {
    SynEdit->clear();
    SynEdit->hide();
    ATViewer->show();
    pnlPreview->setWindowTitle(caption);
    SetBackground(ATViewer, QPalette::Window);
    ATViewer->Close();
  };
  const QList<int> selected = elvFiles->SelectedRows();
  // Without a selection the close commands and the selection's buttons are off.
  if (selected.isEmpty()) {
    Act(QStringLiteral("actClose"))->setEnabled(false);
    Act(QStringLiteral("actClose2"))->setEnabled(false);
    btnComm->hide();
    btnComm->setEnabled(false);
    imgShield->hide();
    btnSel->hide();
    btnDesel->hide();
    sp040->hide();
    SetStatus1(ui::St0011);
    stbBarResize();
    hideContext();
    return;
  }
  // Several selected rows show no preview.
  if (selected.size() > 1) {
    hideContext();
    return;
  }
  // A folder row shows an empty preview.
  if (elvFiles->FocusedRow() < 0) elvFiles->SetFocusedRow(selected.first());
  const TZipData* row = elvFiles->Model()->Row(elvFiles->FocusedRow());
  if (row->IsFolderRow()) {
    showViewerEmpty(QStringLiteral("Preview"));
    hideContext();
    return;
  }
  const TViewerOptions o = ViewerOptions();
  // Preview mode 2: nothing is previewed.
  if (o.Mode == 2) {
    // The pane is not emptied here; SetPreviewMode closes the viewer at the moment it switches to
    // mode 2.
    hideContext();
    return;
  }
  // Preview mode 1: only entries (and solid archives) up to their size limits.
  const QString archive = OpenArchiveName();
  if (o.Mode == 1) {
    const int64_t size = DigitsOf(row->Size);
    // A FileVal of 10 allows 10485760 bytes; an entry of exactly that size still passes and one
    // byte more is refused.
    if (static_cast<double>(size) > o.FileVal * 1048576.0) {
      hideContext();
      return;
    }
    // For these types the size of the whole archive counts as well, because one entry of a solid
    // archive may require unpacking those before it. If the archive is not found as a file, the
    // size is -1 and this gate lets it through.
    if (doc_->ArcDir1->ArcType() == atCab || IsSevenZipArchive(archive)) {
      // By the name's bytes: Qt's file classes cannot reach a name that is not UTF-8.
      const double onDisk = NameIsFile(archive) ? static_cast<double>(GetFileSize64(archive)) : -1.0;
      if (onDisk > o.SolidVal * 1048576.0) {
        hideContext();
        return;
      }
    }
  }
  // Every way out from here allows the progress window again.
  ProgressWindowAllowed = false;
  struct TAllow {
    bool& flag;
    ~TAllow() { flag = true; }
  } allow{ProgressWindowAllowed};
  // Preview mode 1: only the types the options list.
  if (o.Mode == 1) {
    // Commas around the list and around the extension make whole items match: ",c," is not found
    // in ",cpp,". The comparison ignores case.
    const QString list = QLatin1Char(',') + o.Text + QLatin1Char(',') + o.Images + QLatin1Char(',') + o.Media +
                         QLatin1Char(',') + o.Internet + QStringLiteral(",rtl,") + o.Cpp + QLatin1Char(',') + o.Pascal +
                         QLatin1Char(',') + o.Java + QLatin1Char(',') + o.Cs + QLatin1Char(',') + o.Basic +
                         QLatin1Char(',');
    const QString ext = ExtensionOf(row->Name);
    if (!list.contains(QLatin1Char(',') + ext + QLatin1Char(','), Qt::CaseInsensitive)) {
      showViewerEmpty(ui::St0334);
      hideContext();
      return;
    }
  }
  // Cleared before the extraction, so a failed one leaves no name or syntax from the previous
  // preview.
  ViewerHighlighter.clear();
  ViewerFileName.clear();
  if (archive.isEmpty() || elvFiles->SelectedRows().isEmpty()) {
    ShowInfo(ui::St0114);
    hideContext();
    return;
  }
  // The view tab follows a preview; the pane shows the entry when it is open.
  if (context) dxRibbon->SetTabVisible(context, true);
  // With the pane hidden nothing is extracted and only the tab appears. Selecting that tab later
  // opens the pane and starts DKTimer again, through dxRibbonTabChanged.
  if (pnlPreview->isVisibleTo(this)) {
    QString entryName = row->StoredName;
    const QString path = ExtractEntryFlat(entryName, etPreview, 126);
    // Text with a syntax goes to the editor, everything else to the viewer.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
      const QString shown = QFileInfo(path).fileName();
      // Has to be set before showEditor runs, since that loads the file by this member and not by
      // a parameter.
      ViewerFileName = path;
      if (auto* view = qobject_cast<TfrmView*>(StartForm(QStringLiteral("TfrmView")))) view->lblFn->setText(shown);
      const QString syntax = SyntaxForFile(path);
      // Moves the display from the viewer to the editor. It serves both coloured source and plain
      // text, which differ only in the gutter and the rules; null rules mean no colouring.
      auto showEditor = [this](bool gutter, const TSyntaxRules* rules) {
        SynEdit->clear();
        SynEdit->SetHighlighter(rules);
        SynEdit->SetGutterVisible(gutter);
        SynEdit->show();
        pnlPreview->setWindowTitle(QStringLiteral("Preview"));
        SetBackground(ATViewer, QPalette::Window);
        ATViewer->Close();
        ATViewer->hide();
        SynEdit->LoadFromFile(ViewerFileName);
        // Zoom acts on the viewer, so it is off while the editor shows. n + 3 skips "btn", which
        // gives "rbtnUp" and "rbtnDown".
        for (const char* n : {"btnUp", "btnDown"}) {
          if (QAction* a = tbPreview->findChild<QAction*>(QString::fromLatin1(n))) a->setEnabled(false);
          if (QToolButton* b = RibbonButton(QStringLiteral("rbtn") + QString::fromLatin1(n + 3))) b->setEnabled(false);
        }
        QAction* wrap = tbPreview->findChild<QAction*>(QStringLiteral("btnWrap"));
        if (wrap) wrap->setEnabled(true);
        if (QToolButton* b = RibbonButton(QStringLiteral("rbtnWrap"))) {
          b->setEnabled(true);
          b->setChecked(wrap && wrap->isChecked());
        }
        // The editor takes its wrapping from the btnWrap action, so the user's choice carries over
        // from one file to the next.
        SynEdit->SetWordWrap(wrap && wrap->isChecked());
      };
      if (!syntax.isEmpty()) {
        ViewerHighlighter = syntax;
        if (!entryComponents_) entryComponents_ = std::make_shared<TEntryComponents>();
        showEditor(true, RulesOf(this, syntax, entryComponents_->OwnRules));
      } else {
        SetBackground(ATViewer, ATViewer->Mode() == vmodeMedia ? QPalette::Dark : QPalette::Window);
        ApplyViewerTypeLists(*ATViewer);
        SynEdit->clear();
        SynEdit->hide();
        ATViewer->show();
        ATViewer->Open(path);
        UpdateViewerControls();
        // The mode is known only after Open. Plain text then moves to the editor, without gutter
        // or rules.
        if (ATViewer->Mode() == vmodeText) showEditor(false, nullptr);
      }
      // Written last because showEditor sets the title to a plain "Preview".
      pnlPreview->setWindowTitle(ui::St0127 + QLatin1Char(' ') + shown);
    }
    // Allowed again already here, ahead of DisplayTotals and the pause at the end; the guard would
    // do it only on leaving the function.
    ProgressWindowAllowed = true;
    DisplayTotals(1);
    FocusListWhenIdle = true;
    ApplicationWaiting();
  }
  if (seams_.Pause) seams_.Pause(200);
}

// Returns the path where the copy should be, even if extraction failed, so the caller must test
// that the file exists. An empty string means that nothing was attempted. Folders in the entry's
// name are dropped: "docs/a.txt" becomes "a.txt" in the temporary folder.
QString TfrmMain::ExtractEntryFlat(const QString& entryName, TExtractorTable table, int unsupportedText) {
  const QString archive = OpenArchiveName();
  const QString folder = AddBackslashW(TempFolder);
  QString name = entryName;
  ++PreviewExtractions;
  // The copy's path; an older copy there (a namesake's, or an earlier archive's) goes first, so
  // that an entry that cannot be extracted (a password declined, a damaged entry) shows
  // nothing rather than that file under its name.
  const auto copyOf = [&folder](const QString& stored) {
    const QString path = folder + ShownName(stored.mid(stored.lastIndexOf(QLatin1Char('/')) + 1));
    QFile::remove(path);
    return path;
  };
  QString path;
  if (IsSevenZipArchive(archive)) {
    // This branch works from the list's selection, not from entryName. Names ending in "/" are
    // folders and are removed; if nothing else is selected the result is empty. The first
    // remaining name decides the returned path.
    SevenZipFileList.clear();
    AppendSelectionToSevenZipList(SevenZipFileList);
    SevenZipFileList.erase(std::remove_if(SevenZipFileList.begin(), SevenZipFileList.end(),
                                          [](const QString& s) { return s.endsWith(QLatin1Char('/')); }),
                           SevenZipFileList.end());
    if (SevenZipFileList.isEmpty()) return {};
    name = SevenZipFileList.first();
    path = copyOf(name);
    SevenZipExtract(archive, true, false, folder, SevenZipFileList);
    SevenZipFileList.clear();
  } else {
    TUnBase* x = EntryExtractor(doc_->ArcDir1->ArcType(), table);
    if (!x) {
      // unsupportedText only chooses the message: 126 gives St0126, any other number St0060.
      ShowError(unsupportedText == 126 ? ui::St0126 : ui::St0060);
      return {};
    }
    x->SetArchiveFile(NameBytes(archive));
    x->SetExtractDir(NameBytes(folder));
    // Stored folders must be off because copyOf expects the file directly in the temporary folder.
    x->SetUseStoredDirs(false);
    x->SetConfirmOverwrites(false);
    // The entry the user chose is shown, never an older file of the same name.
    x->SetOverwriteMode(omOverwrite);
    x->SetRestoreFileAttr(false);
    // The entry's own bytes, and only that entry: flat, a namesake in another folder (or a
    // name the mask characters of this one also match) would land on the same file.
    const std::string stored = NameBytes(name);
    x->SetFileSpec({PathNameMask(stored)});
    x->SetExcludeSpec({});
    // The mask narrows the choice and this test makes it exact. Entry names are compared with
    // their backslashes turned into slashes.
    doc_->EntryWanted = [stored](const std::string& entry) { return BackslashToSlash(entry) == stored; };
    // The copy is opened through Qt and other programs by its path, which cannot carry a
    // byte that is not UTF-8: such a name is written with U+FFFD in place of those bytes.
    x->OnRenameFile = [](TObject*, const std::string& out, std::string& reply) {
      // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole string is taken as
      // the file name and the folder part is empty.
      const size_t slash = out.rfind('/') + 1;
      const QString file = NameText(out.substr(slash));
      if (!IsUtf8Name(file)) reply = out.substr(0, slash) + ShownName(file).toStdString();
    };
    // The extractor and doc_ outlive this call. Left in place, EntryWanted would go on limiting
    // later operations to this one entry, so both hooks are removed on every way out.
    const auto restore = OnScopeExit([this, x] {
      doc_->EntryWanted = nullptr;
      x->OnRenameFile = nullptr;
    });
    // The old copy is deleted only now, after the check for an extractor, and before Extract
    // writes the new one.
    path = copyOf(name);
    ApplicationBusy();
    try {
      x->Extract();
    } catch (...) {
      // Failures were reported through the error event.
    }
  }
  // Recorded once per path, whether or not the extraction produced a file.
  if (!TempItems.contains(path)) TempItems.append(path);
  return path;
}

// ---- the pane's commands -------------------------------------------------------------------

void TfrmMain::btnShowViewer1Click() {
  if (SynEdit) SynEdit->hide();
  if (ATViewer) {
    ATViewer->show();
    SetBackground(ATViewer, QPalette::Window);
    ATViewer->Close();
  }
  pnlPreview->setWindowTitle(QStringLiteral("Preview"));
  // The new state is the opposite of what the pane shows now, not what the button says. The
  // button, the menu item, the ribbon button and the stored setting are all set from it, so they
  // stay in step.
  const bool on = !pnlPreview->isVisibleTo(this);
  btnShowViewer->setChecked(on);
  Act(QStringLiteral("mnuShowViewer"))->setChecked(on);
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnShowViewer"))) b->setChecked(on);
  pnlPreview->setVisible(on);
  if (SettingsIni) {
    SettingsIni->WriteBool("Ui", "Preview", on);
    SettingsIni->UpdateFile();
  }
}

void TfrmMain::pnlPreviewClose() {
  // btnShowViewer1Click is a toggle, so calling it for a pane already hidden would open it again.
  if (pnlPreview->isVisibleTo(this)) btnShowViewer1Click();
  edtPath->setMaximumWidth(std::max(0, tbPath->width() - 190));
}

void TfrmMain::btnUpClick() {
  ATViewer->ImageZoomIn();
  UpdateViewerControls();
}

void TfrmMain::btnDownClick() {
  ATViewer->ImageZoomOut();
  UpdateViewerControls();
}

void TfrmMain::btnOriClick() {
  ATViewer->SetImageFitWindow(!ATViewer->ImageFitWindow());
  UpdateViewerControls();
}

void TfrmMain::btnWrapClick() {
  // The action's checked state is the source here; the ribbon button, the setting, the viewer and
  // the editor all follow it.
  QAction* wrap = tbPreview->findChild<QAction*>(QStringLiteral("btnWrap"));
  const bool on = wrap && wrap->isChecked();
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnWrap"))) b->setChecked(on);
  if (SettingsIni) {
    SettingsIni->WriteBool("Viewer", "Wrap", on);
    SettingsIni->UpdateFile();
  }
  ATViewer->SetTextWrap(on);
  SynEdit->SetWordWrap(on);
}

void TfrmMain::SetPreviewMode(int mode) {
  if (SettingsIni) {
    SettingsIni->WriteInteger("Viewer", "ViewMode", mode);
    SettingsIni->UpdateFile();
  }
  // ViewerOptions prefers the dialog to the settings file, so without this step the dialog's old
  // mode would win over the one just stored.
  if (TOptionsDialog* conf = OptionsDialog()) conf->setViewerMode(mode);
  if (mode == 2) {
    pnlPreview->setWindowTitle(QStringLiteral("Preview"));
    SetBackground(ATViewer, QPalette::Window);
    ATViewer->Close();
  }
}

void TfrmMain::btnModePopup() {
  const int mode = ViewerOptions().Mode;
  const char* names[3] = {"btnAlways", "btnSmart", "btnDisabled"};
  const char* ribbon[3] = {"rmnuAlways", "rmnuSmart", "rmnuDisabled"};
  // The position in both arrays is the mode number, so the check marks depend on this order: 0
  // always, 1 smart, 2 disabled.
  for (int i = 0; i < 3; ++i) {
    if (QAction* a = tbPreview->findChild<QAction*>(QString::fromLatin1(names[i]))) a->setChecked(i == mode);
    if (QAction* a = Act(QString::fromLatin1(ribbon[i]))) a->setChecked(i == mode);
  }
}

void TfrmMain::dxRibbonTabChanged() {
  TRibbonTab* context = RibbonTab(QStringLiteral("rtabView"));
  // Acts only when the view tab has become active while the pane is hidden; any other tab change
  // passes without effect.
  if (!context || dxRibbon->ActiveTab() != context || pnlPreview->isVisibleTo(this)) return;
  pnlPreview->show();
  btnShowViewer->setChecked(true);
  Act(QStringLiteral("mnuShowViewer"))->setChecked(true);
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnShowViewer"))) b->setChecked(true);
  if (SettingsIni) SettingsIni->WriteBool("Ui", "Preview", true);
  // Goes straight to DKTimer, skipping the VTimer step, because the focused entry was not
  // extracted while the pane was hidden.
  DKTimer->start();
}

}  // namespace qp
