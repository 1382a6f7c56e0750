// The tests' view into the main window: its widgets found by their object names, as the
// language files and a user see them, and the state the commands leave behind (the window
// keeps that private; this probe is its only reader outside the window).
#pragma once

#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "app/FileList.h"
#include "app/Main.h"
#include "app/OneInstance.h"
#include "common/MultiViewer.h"
#include "common/Ribbon.h"
#include "common/SourceView.h"

namespace qp {

// Holds a reference and no state of its own, so it is cheap to make for a single call but must not
// be used after the window is gone. Its const methods can still hand out writable members, because
// const does not reach through the reference.
struct TfrmMainProbe {
  TfrmMain& w;

  template <class T>
  T* Named(const char* name) const {
    // Searches the whole tree of children, and both the object name and the class must match.
    // Otherwise the result is null, so renaming an object in the window shows up in the tests as a
    // null pointer and not as a build error.
    return w.findChild<T*>(QString::fromLatin1(name));
  }

  // Widgets and timers.
  TFileListView* elvFiles() const { return Named<TFileListView>("elvFiles"); }
  QTreeView* vstTree() const { return Named<QTreeView>("vstTree"); }
  // Not a widget, but found the same way: the search covers QObject children, so the model needs
  // an object name and a parent within the window's tree.
  QStandardItemModel* TreeModel() const { return Named<QStandardItemModel>("TreeModel"); }
  TRibbon* dxRibbon() const { return Named<TRibbon>("dxRibbon"); }
  QMenuBar* tbMenu() const { return Named<QMenuBar>("tbMenu"); }
  QToolBar* tbAction() const { return Named<QToolBar>("tbAction"); }
  QToolBar* tbPath() const { return Named<QToolBar>("tbPath"); }
  QToolBar* tbPreview() const { return Named<QToolBar>("tbPreview"); }
  QStatusBar* stbBar() const { return Named<QStatusBar>("stbBar"); }
  QLabel* lblStatus1() const { return Named<QLabel>("lblStatus1"); }
  QLabel* lblStatus2() const { return Named<QLabel>("lblStatus2"); }
  QProgressBar* ProgressBar1() const { return Named<QProgressBar>("ProgressBar1"); }
  QDockWidget* pnlPreview() const { return Named<QDockWidget>("pnlPreview"); }
  QDockWidget* pnlFolders() const { return Named<QDockWidget>("pnlFolders"); }
  // Asked for as a plain QWidget, so any widget class with this name matches; pnlPreview and
  // pnlFolders must be real dock widgets.
  QWidget* pnlTree() const { return Named<QWidget>("pnlTree"); }
  QWidget* pnlComment() const { return Named<QWidget>("pnlComment"); }
  QPlainTextEdit* memComment() const { return Named<QPlainTextEdit>("memComment"); }
  QLineEdit* edtPath() const { return Named<QLineEdit>("edtPath"); }
  QToolButton* btnLevelup() const { return Named<QToolButton>("btnLevelup"); }
  QToolButton* tbbOpen() const { return Named<QToolButton>("tbbOpen"); }
  QMenu* popToolbar() const { return Named<QMenu>("popToolbar"); }
  QMenu* popSel() const { return Named<QMenu>("popSel"); }
  QMenu* mruList() const { return Named<QMenu>("mruList"); }
  // The object name differs from the method's name here; the string is what has to match the
  // window.
  QMenu* Mrulist2() const { return Named<QMenu>("mnuReopenMenu"); }
  QMenu* mnuIcons2() const { return Named<QMenu>("mnuIcons2"); }
  TMultiViewer* ATViewer() const { return Named<TMultiViewer>("ATViewer"); }
  TSourceView* SynEdit() const { return Named<TSourceView>("SynEdit"); }
  // The timers too are found by name, so one that is made without a parent in the window's tree
  // would come back as null.
  QTimer* VTimer() const { return Named<QTimer>("VTimer"); }
  QTimer* DKTimer() const { return Named<QTimer>("DKTimer"); }
  QTimer* ModTimer() const { return Named<QTimer>("ModTimer"); }
  QTimer* DropTimer() const { return Named<QTimer>("DropTimer"); }
  // Read straight from the window's member, as is OneInst below, so no object name is involved.
  const QList<QMenu*>& TopMenus() const { return w.TopMenus; }
  TOneInstanceEx* OneInst() const { return w.OneInst; }

  // State the commands leave behind.
  QStringList& MruHolder() const { return w.MruHolder; }
  // These accessors return the window's own members by reference: a test can set a state before a
  // command as well as read it afterwards.
  QStringList& Folderholder() const { return w.Folderholder; }
  QStringList& UnsaveHolder() const { return w.UnsaveHolder; }
  QStringList& LanguageNames() const { return w.LanguageNames; }
  // Keep the reference type to follow later changes: "bool& c = Probe(w).CancelRequested()" stays
  // live, while "auto c" takes a copy of the value at that moment.
  bool& CancelRequested() const { return w.CancelRequested; }
  bool& MinimizedDuringOperation() const { return w.MinimizedDuringOperation; }
  bool& ListingInProgress() const { return w.ListingInProgress; }
  bool& FolderFilterActive() const { return w.FolderFilterActive; }
  bool& ProgressWindowAllowed() const { return w.ProgressWindowAllowed; }
  bool& CommentChanged() const { return w.CommentChanged; }
  QString& ArchiveComment() const { return w.ArchiveComment; }
  QString& SelectedTreeFolder() const { return w.SelectedTreeFolder; }
  QString& ViewerFileName() const { return w.ViewerFileName; }
  QString& ViewerHighlighter() const { return w.ViewerHighlighter; }
  QString& WatchedFile() const { return w.WatchedFile; }
  QString& WatchedFolder() const { return w.WatchedFolder; }
  QString& WatchedEntryFolder() const { return w.WatchedEntryFolder; }
  QStringList& KeptEdits() const { return w.KeptEdits; }
  QString& DragTempFolder() const { return w.DragTempFolder; }
  int& DragStartX() const { return w.DragStartX; }
  int& DragStartY() const { return w.DragStartY; }
  // To measure what an action adds to a number, copy it into a plain int first. A reference kept
  // from before would be compared with itself, and the difference would be 0 whatever happened.
  int& ActiveOperations() const { return w.ActiveOperations; }
  int& ListingReads() const { return w.ListingReads; }
  int& PreviewExtractions() const { return w.PreviewExtractions; }
  int& SevenZipEntryCount() const { return w.SevenZipEntryCount; }
  int& CheckoutOrInstallImage() const { return w.CheckoutOrInstallImage; }
  int& SortColumn() const { return w.SortColumn; }
};

// Takes a non-const reference, so a temporary window is refused by the compiler. The braces fill
// the aggregate's one member, w; a constructor is not needed.
inline TfrmMainProbe Probe(TfrmMain& w) { return {w}; }

}  // namespace qp
