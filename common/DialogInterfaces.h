// The typed faces of the dialogs the main window shows. A dialog is created by class name
// through the form registry (the real dialog of a library, or a stand-in while none is
// linked); the window then reaches it through one of these interfaces, never through its
// controls. A dialog implements the interface of its role beside TUnicodeform:
//   class TfrmExtract : public TUnicodeform, public TExtractDialog { ... };
// and a caller writes
//   if (auto* d = DialogAs<TExtractDialog>(form)) folder = d->destinationFolder();
#pragma once

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <vector>

class QPlainTextEdit;
class QTreeWidget;
class QWidget;

namespace qp {

// The interface a form offers, or null when it offers none (or is null).
template <class I>
I* DialogAs(QWidget* form) {
  return dynamic_cast<I*>(form);
}

// TfrmExtract: where and how the open archive is extracted.
class TExtractDialog {
public:
  virtual ~TExtractDialog() = default;
  // A folder the tree moves to before showing (empty: where it was).
  virtual void setTreeFolder(const QString& folder) = 0;
  virtual QString destinationFolder() const = 0;
  virtual bool useFolderNames() const = 0;
  virtual bool openFolderAfter() const = 0;
  virtual bool confirmOverwrite() const = 0;
  virtual bool selectedOnly() const = 0;
};

// TfrmUAdd: the files to add and how.
struct TAddDialogChoices {
  bool Sys = false, Archive = false, SubFolders = true, QpeEncrypt = false;
  int Switch = 0;  // 0 add, 1 freshen, 2 move
  int Path = 1;    // stored path information
  int Level = -1;  // index in the writer's level list
  bool PPMd = false, LZMA2 = false, Multi = false, Solid = false;
  QStringList Items;  // the chosen paths ("folder/*" for a folder's contents)
  QStringList Paths;  // the same choices in the same order, each as itself (a folder without "/*")
  QString CurrentFolder, LastFolder;
};
class TAddDialog {
public:
  virtual ~TAddDialog() = default;
  // The spanning row: enabled for a zip on a removable drive, else showing why not.
  virtual void setSpanning(bool enabled, const QString& reason) = 0;
  virtual TAddDialogChoices choices() const = 0;
};

// TfrmUnPass: the password of one entry.
class TEntryPasswordDialog {
public:
  virtual ~TEntryPasswordDialog() = default;
  virtual void setEntryName(const QString& name) = 0;
  // The typed password; the field is cleared, so it stays in the dialog no longer than needed.
  virtual QString takePassword() = 0;
};

// TfrmOverwrite: the existing file and the one that would replace it.
class TOverwriteDialog {
public:
  virtual ~TOverwriteDialog() = default;
  virtual void setFiles(const QString& existing, const QString& existingInfo, const QString& incoming,
                        const QString& incomingInfo) = 0;
};

// TfrmFind: what Find and Select Files look for.
struct TFindCriteria {
  QString Mask;
  bool DateRange = false;
  QDate From, To;
  bool SizeLimit = false;
  int Relation = -1;  // 0 at least, 1 at most, 2 exactly; -1 none chosen
  QString Size;
};
class TFindDialog {
public:
  virtual ~TFindDialog() = default;
  // Back to all dates and sizes on the first page, as each search starts.
  virtual void resetForSearch() = 0;
  virtual TFindCriteria criteria() const = 0;
  virtual void setCriteria(const TFindCriteria& c) = 0;
};

// TfrmBigFiles: the notice before a very large archive is listed.
class TBigFilesDialog {
public:
  virtual ~TBigFilesDialog() = default;
  virtual bool neverShowAgain() const = 0;
  virtual void setNeverShowAgain(bool on) = 0;
};

// TfrmOutput: the log of the last operation.
class TOutputDialog {
public:
  virtual ~TOutputDialog() = default;
  virtual QPlainTextEdit* log() const = 0;
};

// TfrmErrorMsgs: the errors the components reported.
class TErrorListDialog {
public:
  virtual ~TErrorListDialog() = default;
  virtual QTreeWidget* errorList() const = 0;
};

// TfrmProgress (and the stand-in): the progress window of archive operations.
class TProgressDialog {
public:
  virtual ~TProgressDialog() = default;
  virtual void setOperation(const QString& text) = 0;
  virtual void setFileName(const QString& name) = 0;
  virtual int archiveProgress() const = 0;  // -1 when the window has no bar
  virtual void setArchiveProgress(int percent) = 0;
  // What its Cancel and Minimize buttons do (the window's cancel and minimize).
  virtual void setActions(std::function<void()> cancel, std::function<void()> minimize) = 0;
};

// TfrmWiz: the task wizard's own progress line while it drives a run.
class TWizardProgressDialog {
public:
  virtual ~TWizardProgressDialog() = default;
  virtual void setExtractingText(const QString& text) = 0;
  virtual void setAddingText(const QString& text) = 0;
  virtual int extractProgress() const = 0;  // -1 when the wizard has no bar
  virtual void setExtractProgress(int percent) = 0;
};

// TfrmDropAdd: adding dropped or command-line paths.
class TDropAddDialog {
public:
  virtual ~TDropAddDialog() = default;
  virtual void setArchiveFile(const QString& path) = 0;
  virtual void clearPaths() = 0;
  // A path by the dialog's own rule (a folder with files becomes "folder/*").
  virtual void addPath(const QString& path) = 0;
  // An item as the caller made it, with the path the dialog shows for it.
  virtual void addItem(const QString& item, const QString& shownPath) = 0;
  virtual QStringList paths() const = 0;
};

// The options dialog's choices that commands read while it exists. Each returns nothing where
// the dialog does not hold the choice; callers take the settings file then.
struct TFolderChoice {
  int Mode = 1;  // 0 the open archive's folder, 1 the last folder used, 2 the folder given
  QString Folder;
};
struct TViewerOptions {
  int Mode = 1;  // 0 Always, 1 Smart, 2 Disabled
  int FileVal = 10, SolidVal = 5;
  QString Text, Images, Media, Internet, Cpp, Cs, Java, Basic, Html, Ruby, Python, Php, Pascal;
  bool UseSyntaxHtml = false, PromptView = true;
  QString ViewerPath;
};
struct TPasswordRules {
  bool LowerCase = false, UpperCase = false, Number = false, Symbol = false;
  int MinLength = 0;
};
struct TChecksumOptions {
  bool SaveDate = true;
  bool UseDefaultName = true;  // else the checked file's name
  QString DefaultName = QStringLiteral("checksum");
  int Delimiter = 0;  // 0 space and asterisk, 1 two spaces, 2 vertical bar
};
// What the dialog mirrors of the main window while it shows, and what OK hands back for the
// window to apply: columns, view and toolbar states, list colours, stay-on-top, preview bar.
struct TOptionsWindowState {
  std::array<bool, 13> Columns{};  // visible, in column order (Name first)
  int ViewStyle = 3;               // as the file list numbers its styles
  bool GridLines = false, FullRowSelect = true, HotTrack = false;
  bool ShowHint = true, ShowText = true, LockToolbars = false;
  int Shrink = 0;  // 0 Chevron, 1 Wrap, 2 None
  bool OnTop = false;
  bool ColorCoded = true;
  std::array<QColor, 10> ListColors;  // Base, Ratio 1-3, Program, Source, Text, Web, Media, Image
  bool PreviewBar = false;
  QString Skin;
};
class TOptionsDialog {
public:
  virtual ~TOptionsDialog() = default;
  virtual void showFirstPage() {}
  virtual QString skinStyle() const { return {}; }
  virtual std::optional<bool> showProgress() const { return {}; }
  virtual std::optional<TFolderChoice> extractFolder() const { return {}; }
  virtual std::optional<TFolderChoice> addFolder() const { return {}; }
  virtual std::optional<TViewerOptions> viewerOptions() const { return {}; }
  virtual void setViewerMode(int) {}
  // Takes the settings file's values into the controls, as each showing does.
  virtual void loadOptions() {}
  virtual std::optional<TPasswordRules> passwordRules() const { return {}; }
  virtual std::optional<TChecksumOptions> checksumOptions() const { return {}; }
  virtual std::optional<QStringList> unsafeTypes() const { return {}; }
  virtual std::optional<QString> checkoutFolder() const { return {}; }
  // Before each showing: the window's present state; after OK: the state to apply.
  virtual void setWindowState(const TOptionsWindowState&) {}
  virtual std::optional<TOptionsWindowState> windowState() const { return {}; }
};

// TfrmPrintList: the listing to print, as the file list shows it. A text or total that could
// not be read is absent (printed as "?").
struct TPrintRow {
  std::optional<QString> Name, Modified, Size, Ratio, Packed;
};
struct TPrintListing {
  QString ArchiveFile;  // full path of the open archive
  std::vector<TPrintRow> Rows;
  std::optional<int64_t> TotalSize, TotalPacked;
};
class TListingPrintDialog {
public:
  virtual ~TListingPrintDialog() = default;
  virtual void setListing(const TPrintListing& listing) = 0;
};

}  // namespace qp
