// What the dialogs of the main window may ask of it. The window implements this small
// interface and installs itself at creation; a dialog uses it, never the window's members.
// Adding a dialog that needs more: add a narrow method here (a question or a command, never a
// widget), implement it in the window, and use it through DialogHost().
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "engine/base/Consts.h"

class QWidget;
class TCompBase;

namespace qp {

class TArchiveDocument;
struct TZipData;

// One add through the 7-Zip driver: the target, its level and options, and the files with the
// folder their stored names are relative to.
struct TSevenZipPack {
  QString Target;
  bool NewArchive = false;
  int Level = 2;  // 0 Ultra, 1 Maximum, 2 Normal, 3 Fast, 4 None
  bool PPMd = false, LZMA2 = false, Multi = false, Solid = false, Subfolders = true;
  QString BaseFolder;
  QStringList Files;     // absolute paths
  QStringList Contents;  // folders whose entries go in below the folder's name, without its own entry
};

class TDialogHost {
public:
  virtual ~TDialogHost() = default;

  // The open archive and its components.
  virtual TArchiveDocument& Document() const = 0;
  virtual QString OpenArchiveName() const = 0;
  virtual bool IsSevenZipArchive(const QString& path) const = 0;
  // A form the window created at start, by class name (null when none).
  virtual QWidget* StartForm(const QString& className) const = 0;

  // The file list: rows listed, rows selected, the first selected row (null when none).
  virtual int ListedRows() const = 0;
  virtual int SelectedRows() const = 0;
  virtual const TZipData* FirstSelectedRow() const = 0;
  // The wait cursor over the file list while an add dialog works.
  virtual void SetListBusy(bool busy) = 0;
  // The status bar's texts as they stand without a command (totals, or "no archive").
  virtual void RestoreStatus() = 0;

  // Commands a dialog starts.
  virtual void OpenArchiveCommand() = 0;
  // A new archive is being named: nothing listed, no component chosen, an existing file of
  // that name moved to the trash. False (after the error box) when that file could not go.
  virtual bool StartNewArchive(const QString& name) = 0;
  // The new archive's name is set: the reader, the caption and the commands follow it.
  virtual void NewArchiveNamed(const QString& name) = 0;
  // The folder shown in the path bar when entries are added into it ("" at the top or when
  // the path bar is hidden); marks the add as one into that folder.
  virtual QString AddIntoFolder() = 0;
  // Runs a prepared writer over the items on the target and lists the result; EndAdd forgets
  // the add's password and folder however the add ended.
  virtual void RunAdd(TCompBase& writer, const QString& target, const std::vector<std::string>& items) = 0;
  virtual void EndAdd() = 0;
  // Runs the 7-Zip driver's add and lists the archive written (the window closes the archive
  // when none was); false when the driver failed.
  virtual bool RunSevenZipAdd(const TSevenZipPack& pack) = 0;

  // The wizard and the favourites browser.
  // Lists an archive as opening it does; the type the listing found.
  virtual TArcType ListArchive(const QString& path) = 0;
  // Extracts every listed entry with the reader of the listed type and the window's reader
  // events (overwrite question, password, progress); the number of files written.
  virtual int ExtractListed(const QString& folder, bool useStoredDirs, bool confirmOverwrites) = 0;
  // Runs a writer the caller set up over the items, with the add commands' settings (types
  // stored, temporary folder, empty folders by [Misc] Empty); true when files went in, else
  // after the error box.
  virtual bool CompressWith(TCompBase& writer, const std::vector<std::string>& items) = 0;
  virtual void MailListedArchive() = 0;
  // The desktop's file manager on a folder; false when it could not be started.
  virtual bool OpenFolder(const QString& folder) = 0;
  // The wizard hands the work back to the window, or ends the program.
  virtual void ReturnFromWizard() = 0;
  virtual void EndProgram() = 0;
  // Lists an archive chosen in the favourites browser: its type, and whether the browser closes.
  struct TBrowserOpen {
    TArcType Type = atNA;
    bool Close = false;
  };
  virtual TBrowserOpen OpenFromBrowser(const QString& path) = 0;
};

// The installed host (null when no window exists, as in some tests).
TDialogHost* DialogHost();
void SetDialogHost(TDialogHost* host);

}  // namespace qp
