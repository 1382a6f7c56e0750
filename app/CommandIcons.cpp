/*
 * Turns a command's name into a picture in three steps: an alias table folds commands that share a
 * picture into one, a second table gives that command's icon name, and the icon is then looked up
 * by name. Breeze's own SVG files are tried first and the desktop's current theme second. The
 * tables, the theme folders and the finished icons are kept in function statics, filled at first
 * use and held until the program ends. A command without an entry gets a null icon, not an error.
 */
#include "app/CommandIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace qp {

namespace {

// Commands that run the same thing as another one show its picture.
const QHash<QString, QString>& Aliases() {
  // Aliases are followed for one step only, so a value here must not be a key here as well, and it
  // needs its own entry in Names(). For example actAdd, actAdd2 and actAddStd all point straight
  // at actAddEx, which has the picture.
  static const QHash<QString, QString> aliases = {
      {QStringLiteral("actClose"), QStringLiteral("actClose2")},   {QStringLiteral("mnuClose"), QStringLiteral("actClose2")},
      {QStringLiteral("actNewStd"), QStringLiteral("actNewX")},    {QStringLiteral("actAdd"), QStringLiteral("actAddEx")},
      {QStringLiteral("actAdd2"), QStringLiteral("actAddEx")},     {QStringLiteral("actAddStd"), QStringLiteral("actAddEx")},
      {QStringLiteral("actView"), QStringLiteral("actViewer")},    {QStringLiteral("mnuHashTool"), QStringLiteral("actMd5")},
      {QStringLiteral("mnuSfx"), QStringLiteral("actMakeExe")},    {QStringLiteral("mnuSignature"), QStringLiteral("actSig")},
      {QStringLiteral("actFComment"), QStringLiteral("actFileComment")},
      {QStringLiteral("mnuCloudUpload"), QStringLiteral("actCloudUpload")},
      {QStringLiteral("tbbViewStyle"), QStringLiteral("rbtnViewStyle")}, {QStringLiteral("btnViewStyle"), QStringLiteral("rbtnViewStyle")},
      {QStringLiteral("tbbVirus"), QStringLiteral("actVirus")},    {QStringLiteral("btnShowTree"), QStringLiteral("mnuShowTree")},
      {QStringLiteral("btnShowViewer"), QStringLiteral("mnuShowViewer")},
  };
  // Returning a reference is fine because the static table outlives every caller.
  return aliases;
}

const QHash<QString, QString>& Names() {
  // Keys are the commands left after aliasing. An entry for a command that Aliases() redirects
  // would not be reached through CommandIconName. Values are icon names without folder, size or
  // extension, since ThemeIcon adds those for the Breeze files and passes the bare name to the
  // desktop theme.
  static const QHash<QString, QString> names = {
      // archive file
      {QStringLiteral("actNewX"), QStringLiteral("document-new")},
      {QStringLiteral("actOpen"), QStringLiteral("document-open")},
      {QStringLiteral("mnuReopen"), QStringLiteral("document-open-recent")},
      {QStringLiteral("actClose2"), QStringLiteral("document-close")},
      {QStringLiteral("actFav"), QStringLiteral("folder-favorites")},
      {QStringLiteral("actMail"), QStringLiteral("mail-attachment")},
      {QStringLiteral("actDvd"), QStringLiteral("tools-media-optical-burn")},
      {QStringLiteral("actFtp"), QStringLiteral("network-server")},
      {QStringLiteral("actCloudUpload"), QStringLiteral("cloud-upload")},
      {QStringLiteral("actCirrovane"), QStringLiteral("folder-cloud")},
      {QStringLiteral("actPrint"), QStringLiteral("document-print")},
      {QStringLiteral("actProp"), QStringLiteral("document-properties")},
      {QStringLiteral("actShortcut"), QStringLiteral("insert-link")},
      {QStringLiteral("actMove"), QStringLiteral("transform-move")},
      {QStringLiteral("actCopy"), QStringLiteral("edit-copy")},
      {QStringLiteral("actRename"), QStringLiteral("document-save-as")},
      {QStringLiteral("actDelArc"), QStringLiteral("edit-delete")},
      {QStringLiteral("actWiz"), QStringLiteral("tools-wizard")},
      {QStringLiteral("actExit"), QStringLiteral("application-exit")},
      // selection
      {QStringLiteral("actSelall"), QStringLiteral("edit-select-all")},
      {QStringLiteral("actDeSel"), QStringLiteral("edit-select-none")},
      {QStringLiteral("actInvSel"), QStringLiteral("edit-select-invert")},
      {QStringLiteral("actFindFirst"), QStringLiteral("edit-find")},
      {QStringLiteral("actFindNext"), QStringLiteral("go-down-search")},
      {QStringLiteral("actSelect"), QStringLiteral("view-filter")},
      // entries
      {QStringLiteral("actAddEx"), QStringLiteral("archive-insert")},
      {QStringLiteral("actDel"), QStringLiteral("archive-remove")},
      {QStringLiteral("actExtract"), QStringLiteral("archive-extract")},
      {QStringLiteral("actOneClick"), QStringLiteral("folder-download")},
      {QStringLiteral("actRenameFile"), QStringLiteral("edit-rename")},
      {QStringLiteral("actViewer"), QStringLiteral("document-preview")},
      {QStringLiteral("actRun"), QStringLiteral("system-run")},
      {QStringLiteral("actVirus"), QStringLiteral("security-high")},
      {QStringLiteral("actMakeExe"), QStringLiteral("application-x-executable")},
      {QStringLiteral("actMd5"), QStringLiteral("document-equal")},
      {QStringLiteral("actUue"), QStringLiteral("code-context")},
      {QStringLiteral("actTest"), QStringLiteral("checkmark")},
      {QStringLiteral("actComment"), QStringLiteral("view-pim-notes")},
      {QStringLiteral("actFileComment"), QStringLiteral("edit-comment")},
      {QStringLiteral("actCheckout"), QStringLiteral("document-export")},
      {QStringLiteral("actInstall"), QStringLiteral("run-install")},
      {QStringLiteral("actCancel"), QStringLiteral("process-stop")},
      {QStringLiteral("actSig"), QStringLiteral("document-edit-sign")},
      {QStringLiteral("mnuRefresh"), QStringLiteral("view-refresh")},
      {QStringLiteral("mnuSplit"), QStringLiteral("split")},
      {QStringLiteral("mnuSort"), QStringLiteral("view-sort")},
      {QStringLiteral("mnuFileProp"), QStringLiteral("help-whatsthis")},
      // backup and tools
      {QStringLiteral("mnuBackupCreate"), QStringLiteral("backup")},
      {QStringLiteral("mnuBackupEdit"), QStringLiteral("dialog-scripts")},
      {QStringLiteral("mnuBackupRun"), QStringLiteral("media-playback-start")},
      {QStringLiteral("mnuConverter"), QStringLiteral("document-swap")},
      {QStringLiteral("mnuBatchCreate"), QStringLiteral("archive-insert-directory")},
      {QStringLiteral("mnuBatchExtract"), QStringLiteral("folder-sync")},
      {QStringLiteral("mnuSpans"), QStringLiteral("view-split-left-right")},
      {QStringLiteral("mnuCreateSpan"), QStringLiteral("object-columns")},
      {QStringLiteral("mnuMergeSpan"), QStringLiteral("merge")},
      {QStringLiteral("mnuEncrypt"), QStringLiteral("document-encrypt")},
      {QStringLiteral("mnuDecrypt"), QStringLiteral("document-decrypt")},
      {QStringLiteral("mnuUnExe"), QStringLiteral("application-x-archive")},
      {QStringLiteral("mnuUUEncoder"), QStringLiteral("format-text-code")},
      {QStringLiteral("mnuRepair"), QStringLiteral("tools")},
      // options and view
      {QStringLiteral("mnuConfiguration"), QStringLiteral("configure")},
      {QStringLiteral("mnuSwitch"), QStringLiteral("swap-panels")},
      {QStringLiteral("mnuToolbar"), QStringLiteral("bookmark-toolbar")},
      {QStringLiteral("mnuStatusbar"), QStringLiteral("kt-show-statusbar")},
      {QStringLiteral("mnuClassic"), QStringLiteral("view-form")},
      {QStringLiteral("mnuFolderTree"), QStringLiteral("view-list-tree")},
      {QStringLiteral("mnuShowTree"), QStringLiteral("sidebar-expand-left")},
      {QStringLiteral("mnuShowViewer"), QStringLiteral("view-preview")},
      {QStringLiteral("mnuColor"), QStringLiteral("color-management")},
      {QStringLiteral("mnuReuse"), QStringLiteral("window-duplicate")},
      {QStringLiteral("mnuClearHistory"), QStringLiteral("edit-clear-history")},
      {QStringLiteral("mnuOutput"), QStringLiteral("text-x-log")},
      {QStringLiteral("rbtnViewStyle"), QStringLiteral("view-choose")},
      {QStringLiteral("rbtnLanguage"), QStringLiteral("preferences-desktop-locale")},
      {QStringLiteral("popText"), QStringLiteral("draw-text")},
      {QStringLiteral("popHint"), QStringLiteral("text-field")},
      {QStringLiteral("popFix"), QStringLiteral("window-pin")},
      {QStringLiteral("popSelButtons"), QStringLiteral("format-list-unordered")},
      // help
      {QStringLiteral("mnuContents"), QStringLiteral("help-contents")},
      {QStringLiteral("mnuTip"), QStringLiteral("games-hint")},
      {QStringLiteral("mnuWeb"), QStringLiteral("globe")},
      {QStringLiteral("mnuUpdate"), QStringLiteral("system-software-update")},
      {QStringLiteral("mnuLicense"), QStringLiteral("license")},
      {QStringLiteral("mnuInfo"), QStringLiteral("help-about")},
      // preview pane
      {QStringLiteral("rbtnUp"), QStringLiteral("zoom-in")},
      {QStringLiteral("rbtnDown"), QStringLiteral("zoom-out")},
      {QStringLiteral("rbtnOri"), QStringLiteral("zoom-original")},
      {QStringLiteral("rbtnWrap"), QStringLiteral("text-wrap")},
      {QStringLiteral("rbtnMode"), QStringLiteral("view-visible")},
      // path bar
      {QStringLiteral("btnPath"), QStringLiteral("go-next")},
      {QStringLiteral("btnLevelup"), QStringLiteral("go-up")},
  };
  return names;
}

// Breeze's folders below each theme root, largest first so that big buttons get big art.
QStringList BreezeRoots() {
  // The search for folders runs once, in the initializer; a theme installed while the program runs
  // is not noticed until the next start. The list keeps the order of the data folders, and
  // ThemeIcon relies on it to decide which copy of an icon wins.
  static const QStringList roots = [] {
    QStringList out;
    for (const QString& d : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons/breeze"),
                                                      QStandardPaths::LocateDirectory))
      out << d;
    // The data folders come from the environment and may leave out /usr/share, so the usual place
    // is tried by its full path. If that is missing too, the list stays empty and ThemeIcon goes
    // straight to the desktop theme.
    if (out.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/share/icons/breeze")))
      out << QStringLiteral("/usr/share/icons/breeze");
    return out;
  }();
  return roots;
}

}  // namespace

// A command without an alias comes back unchanged, an unknown or empty one included, so the result
// can be used as a key without a check.
QString CanonicalCommand(const QString& command) { return Aliases().value(command, command); }

// Gives an empty string for a command without a picture. Traced: actAdd becomes actAddEx, which
// gives archive-insert; actOpen has no alias and gives document-open directly.
QString CommandIconName(const QString& command) { return Names().value(CanonicalCommand(command)); }

QIcon ThemeIcon(const QString& name) {
  // The cache is a plain hash without a lock, so calls must stay on one thread.
  static QHash<QString, QIcon> cache;
  // An empty name is the answer for a command without a picture; leaving here keeps it out of the
  // file search and the cache.
  if (name.isEmpty()) return {};
  if (auto it = cache.constFind(name); it != cache.constEnd()) return *it;
  static const char* const contexts[] = {"actions", "places", "mimetypes", "devices", "status", "apps",
                                         "preferences", "categories", "emblems"};
  // These are the names of the size folders and also the pixel sizes the files are registered
  // under.
  static const int sizes[] = {16, 22, 24, 32, 48, 64};
  QIcon icon;
  for (const QString& root : BreezeRoots()) {
    // All contexts and sizes are tried without stopping at a match, because one icon collects a
    // file for each size it is found in. That is up to 54 file checks per root for a name, which
    // is why results are cached.
    for (const char* context : contexts)
      for (int size : sizes) {
        // The first arg() fills %1 and %2 together, and the next two fill the lowest marker left,
        // so their order matters. With root /usr/share/icons/breeze, context actions, size 22 and
        // name go-up the file is /usr/share/icons/breeze/actions/22/go-up.svg.
        const QString file = QStringLiteral("%1/%2/%3/%4.svg").arg(root, QLatin1String(context)).arg(size).arg(name);
        if (QFileInfo::exists(file)) icon.addFile(file, QSize(size, size));
      }
    // The first root that has the name supplies every size, so drawings from two installed copies
    // are not mixed in one icon.
    if (!icon.isNull()) break;
  }
  // Reached when no root has the name, or when there is no root at all; the result may still be
  // null.
  if (icon.isNull()) icon = QIcon::fromTheme(name);
  // A null icon is stored as well, so a name found nowhere costs the search only once.
  cache.insert(name, icon);
  return icon;
}

// Aliases share one cache entry, because the cache is keyed by icon name and not by command.
QIcon CommandIcon(const QString& command) { return ThemeIcon(CommandIconName(command)); }

}  // namespace qp
