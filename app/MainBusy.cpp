// Busy and idle state, the enabling of the archive commands and the Cancel command.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItem>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/Main.h"
#include "common/DialogSeam.h"
#include "common/MainState.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"

namespace qp {

// Starts from rules on the archive type and lets later rules overwrite earlier ones, since insert
// replaces the value under a key. Order therefore decides: a zip with 70000 entries first turns
// actComment on as a zip, then off again through the 65535 limit.
QHash<QString, bool> CommandStates(const TEnableInputs& in) {
  QHash<QString, bool> s;
  auto set = [&s](std::initializer_list<const char*> names, bool on) {
    for (const char* n : names) s.insert(QString::fromLatin1(n), on);
  };
  const TArcType t = in.Type;
  // Base states.
  set({"actAdd", "actAdd2", "actAddEx", "actDel"}, CanCompressArcType(t) && t != atCab && t != atGZip);
  set({"actExtract", "actView", "actViewer", "actVirus", "actTest", "actCheckout"}, CanExtractArcType(t));
  set({"actComment", "mnuSplit", "actRenameFile", "mnuSignature"}, t == atZip);
  set({"actFileComment", "actFComment"}, CanHaveComment(t));
  set({"actMakeExe"}, t == atAce || t == atArj || t == atBh || t == atJar || t == atLha || t == atRar || t == atZip);
  set({"actShortcut", "actFindFirst", "actRename", "actMail", "actFtp", "actPrint", "actSelect", "actProp",
       "actSelall", "actInvSel", "actDeSel", "actClose", "actClose2", "actDelArc", "actUue", "actMd5", "actDvd",
       "actCopy", "actMove", "mnuRefresh", "mnuSort"},
      in.Open);
  // Types that are read but not updated.
  if (t == atBz2 || t == atGZip || t == atZipExe || t == atZipDS || t == atZipMV)
    set({"actAdd", "actAdd2", "actAddEx", "actDel", "actComment", "actRenameFile", "mnuSignature"}, false);
  // Nothing listed.
  if (in.EntryCount == 0)
    set({"actDel", "actCheckout", "actExtract", "actView", "actViewer", "mnuSplit", "actMakeExe", "actUue", "actMd5",
         "actDvd"},
        false);
  // Large zip archives.
  if (t == atZip && (in.Zip64 || in.EntryCount > 65535))
    set({"actComment", "actRenameFile", "mnuSplit", "actMakeExe", "mnuSignature"}, false);
  // No virus scanner.
  if (in.ScannerPathEmpty) set({"actVirus"}, false);
  // 7z archives.
  if (in.SevenZip) {
    set({"actExtract", "actView", "actViewer", "actTest", "actUue", "actMd5", "actDvd", "actMakeExe", "actAdd",
         "actAdd2", "actAddEx", "actDel"},
        true);
    set({"actVirus", "actCheckout"}, false);
    if (in.SevenZipSolidState == 1) set({"actAddEx"}, false);
  }
  // Ribbon buttons without a command of their own.
  s.insert(QStringLiteral("rbtnOneClick"), s.value(QStringLiteral("actExtract")));
  // Read after the rules above have run, so these buttons take the final value of the command
  // named here, not an intermediate one.
  s.insert(QStringLiteral("rbtnSelect"), s.value(QStringLiteral("actExtract")));
  s.insert(QStringLiteral("rbtnCloud"), s.value(QStringLiteral("actMail")));
  s.insert(QStringLiteral("rbtnCheckout"), s.value(QStringLiteral("actCheckout")));
  s.insert(QStringLiteral("rbtnSplit"), s.value(QStringLiteral("mnuSplit")));
  return s;
}

void TfrmMain::EnableMenus() {
  TEnableInputs in;
  in.Type = doc_->ArcDir1->ArcType();
  in.Open = !OpenArchiveName().isEmpty();
  in.EntryCount = doc_->ListedEntryCount;
  in.Zip64 = ListingZip64;
  // Missing settings count as no scanner path, which switches actVirus off.
  in.ScannerPathEmpty = !SettingsIni || SettingsIni->ReadString("Path", "ScannerPath", "").empty();
  in.SevenZip = IsSevenZipArchive(OpenArchiveName());
  in.SevenZipSolidState = doc_->SevenZipSolidState;
  const QHash<QString, bool> states = CommandStates(in);
  for (auto it = states.cbegin(); it != states.cend(); ++it)
    if (QAction* a = Act(it.key())) a->setEnabled(it.value());
  // This pass has to follow the one over the actions. Setting an action also updates the ribbon
  // button bound to it, and for some buttons the table differs: rbtnSelect is bound to
  // actFindFirst, yet here it follows actExtract. In the other order the binding would win.
  for (auto it = states.cbegin(); it != states.cend(); ++it)
    if (QToolButton* b = RibbonButton(it.key())) b->setEnabled(it.value());
  // The Open buttons drop the recent list down when there is one.
  const bool recent = !MruHolder.isEmpty();
  if (tbbOpen) {
    tbbOpen->setMenu(recent ? mruList : nullptr);
    tbbOpen->setPopupMode(recent ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  }
  if (QToolButton* open = RibbonButton(QStringLiteral("rbtnOpen"))) {
    open->setMenu(recent ? rmnuOpen : nullptr);
    open->setPopupMode(recent ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  }
}

void TfrmMain::DisableTopMenus() {
  for (QMenu* m : TopMenus) m->menuAction()->setEnabled(false);
}

void TfrmMain::EnableTopMenus() {
  for (QMenu* m : TopMenus) m->menuAction()->setEnabled(true);
}

// Can be called again during a run. busyCursor_ keeps the override cursor from being stacked
// twice, and the focus is saved while OperationRunning is still false, so a second call does not
// replace the remembered widget with whatever has the focus by then.
void TfrmMain::ApplicationBusy() {
  bool hourglass = false;
  if (SettingsIni && SettingsIni->ValueExists("Misc", "ShowProgress"))
    hourglass = !SettingsIni->ReadBool("Misc", "ShowProgress", true);
  if (hourglass && !busyCursor_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyCursor_ = true;
  }
  // The widget that has the keyboard gets it back when the run ends: disabling the list
  // during the run would otherwise leave the focus on whatever came next.
  if (!qp::OperationRunning) {
    QWidget* f = QApplication::focusWidget();
    busyFocus_ = f && f->window() == this ? f : nullptr;
  }
  imgLights->setPixmap(imgRed->pixmap());
  pnlTree->raise();
  pnlTree->show();
  elvFiles->setEnabled(false);
  btnLevelup->setEnabled(false);
  tbAction->setEnabled(false);
  qp::OperationRunning = true;
  DisableTopMenus();
  // repaint draws the light at once, whereas update would wait for an event loop that a long
  // operation may not reach soon.
  imgLights->repaint();
  stbBarResize();
}

void TfrmMain::ApplicationWaiting() {
  imgLights->setPixmap(imgGreen->pixmap());
  if (busyCursor_) {
    QApplication::restoreOverrideCursor();
    busyCursor_ = false;
  }
  qp::OperationRunning = false;
  pnlTree->hide();
  elvFiles->setEnabled(true);
  // Level up needs a folder above the one shown.
  QStandardItem* node = SelectedNode();
  // With no node selected the button stays available; with one selected, it needs a parent. The
  // disabled path field rules it out in both cases.
  btnLevelup->setEnabled(edtPath->isEnabled() && (!node || node->parent()));
  tbAction->setEnabled(true);
  EnableTopMenus();
  imgLights->repaint();
  stbBarResize();
  if (FocusListWhenIdle) {
    elvFiles->setFocus();
  } else if (QWidget* f = busyFocus_.data(); f && f->isVisible() && f->isEnabled()) {
    QWidget* now = QApplication::focusWidget();
    // The focus is given back when nothing has it or when it moved to another widget of this
    // window. If it now sits in a different window, such as a dialog, it is left there.
    if (!now || (now != f && now->window() == this)) f->setFocus(Qt::OtherFocusReason);
  }
  busyFocus_ = nullptr;
  FocusListWhenIdle = false;
  if (closeWhenIdle_) {
    closeWhenIdle_ = false;
    // The zero timer lets this method and its callers return before the window closes.
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TfrmMain::actCancelExecute() {
  if (ListingInProgress) return;
  // Drops an earlier request before the idle check, so cancelling while nothing runs leaves no
  // request behind for the next operation.
  CancelRequested = false;
  if (!qp::OperationRunning) return;
  // Yes leaves the operation running; any other answer goes on to request the cancel and puts the
  // window back into its idle state.
  if (ShowMessageBox(ui::St0112, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) return;
  CancelRequested = true;
  SetStatus1(ui::St0032);
  ApplicationWaiting();
  DisplayTotals(0);
}

}  // namespace qp
