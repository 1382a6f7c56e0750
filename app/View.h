// The viewer window: shows one file (as a rule an entry the main window extracted) in the
// multi-mode viewer or, for source code, in the read-only source editor with the syntax
// colouring the main window chose. Created once at start and shown modally per file; it
// reads the main window's ViewerFileName and ViewerHighlighter when it becomes active.
#pragma once

#include <functional>

#include "common/UnicodeForm.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;

namespace qp {

class TMultiViewer;
class TSourceView;
class TSyntaxRules;

class TfrmView : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmView(QWidget* parent = nullptr);

  TMultiViewer* Viewer;
  TSourceView* SynEdit;
  QMenuBar* Toolbar;
  QToolBar* tbView;
  QStatusBar* StatusBar;
  QLabel* lblFn;
  QAction *mnuClose, *mnuCopy, *mnuSel, *mnuText, *mnuBin, *mnuHex, *mnuMedia, *mnuWeb, *mnuUni, *mnuRtf, *mnuWrap;
  QMenu* mnuZoom;
  QAction *mnuZoomIn, *mnuZoomOut, *mnuOriginal;
  QAction *btnUp, *btnDown, *btnOri, *btnCopy, *btnHelp;
  // The colourings, shared with the main window's preview pane.
  TSyntaxRules *CppSyn, *CsSyn, *PasSyn, *BasSyn, *JavaSyn, *HtmlSyn, *RubySyn, *PythonSyn, *PHPSyn;
  // The rules of a syntax name ("cpp", ...); null for an unknown name.
  TSyntaxRules* RulesFor(const QString& syntax) const;

  // What the window has it show: the file and its colouring ("" none), and the viewer's
  // type lists from the window's options.
  struct TSource {
    QString File, Syntax;
  };
  std::function<TSource()> Source;
  std::function<void(TMultiViewer&)> ApplyTypeLists;

  void FormActivate();
  void FormClose();
  void UpdateCommands();
  void ShowImageInfo();
  bool TextSelectionEmpty() const;
  void SetMode(int mode);
  void btnUpClick();
  void btnDownClick();
  void btnOriClick();
  void mnuCopyClick();
  void mnuSelClick();
  void mnuWrapClick();
  void btnHelpClick();

protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

private:
  bool freshShow_ = false;
};

}  // namespace qp
