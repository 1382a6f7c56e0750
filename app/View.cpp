/*
 * Builds a file viewer window and switches it between two views that share one layout slot:
 * SynEdit for files that come with a syntax name and Viewer for the rest. Each activation asks the
 * Source callback for the file and syntax, loads the view that fits, and then sets the menu and
 * toolbar actions to match. Mode changes and zooming go to Viewer, and the image label is
 * refreshed after each. The word wrap state lives only in the check mark of mnuWrap, and both
 * views are set from it.
 */
#include "app/View.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/HelpTopic.h"
#include "common/FormHelpers.h"
#include "common/MultiViewer.h"
#include "common/SourceView.h"

namespace qp {

// Creates the child widgets first and connects them at the end, since the connections and the
// OnFileLoad callback use pointers set earlier in the body. No file is loaded here; that waits for
// showEvent.
TfrmView::TfrmView(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmView"));
  setWindowTitle(QStringLiteral("Viewer"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  resize(720, 520);
  new TFormCenter(this);
  auto rules = [this](const char* name, const char* language) {
    auto* r = new TSyntaxRules(QString::fromLatin1(language), this);
    r->setObjectName(QString::fromLatin1(name));
    return r;
  };
  CppSyn = rules("CppSyn", "cpp");
  CsSyn = rules("CsSyn", "cs");
  PasSyn = rules("PasSyn", "pascal");
  BasSyn = rules("BasSyn", "basic");
  JavaSyn = rules("JavaSyn", "java");
  HtmlSyn = rules("HtmlSyn", "html");
  RubySyn = rules("RubySyn", "ruby");
  PythonSyn = rules("PythonSyn", "python");
  PHPSyn = rules("PHPSyn", "php");

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  Toolbar = new QMenuBar(this);
  Toolbar->setObjectName(QStringLiteral("Toolbar"));
  // The layout places the menu bar above its items, so it is not added with addWidget like the
  // toolbar and the views.
  v->setMenuBar(Toolbar);
  auto action = [this](QMenu* menu, const char* name, const char* caption) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  QMenu* file = Toolbar->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  mnuClose = action(file, "mnuClose", "Close");
  QMenu* edit = Toolbar->addMenu(QStringLiteral("Edit"));
  edit->setObjectName(QStringLiteral("mnuEdit"));
  mnuCopy = action(edit, "mnuCopy", "Copy");
  mnuSel = action(edit, "mnuSel", "Select All");
  QMenu* view = Toolbar->addMenu(QStringLiteral("View"));
  view->setObjectName(QStringLiteral("mnuView"));
  mnuText = action(view, "mnuText", "Text");
  mnuBin = action(view, "mnuBin", "Binary");
  mnuHex = action(view, "mnuHex", "Hex");
  mnuMedia = action(view, "mnuMedia", "Image/Multimedia");
  mnuWeb = action(view, "mnuWeb", "Internet/Office");
  mnuUni = action(view, "mnuUni", "Unicode/Unicode Hex");
  mnuRtf = action(view, "mnuRtf", "RTF/UTF-8");
  view->addSeparator();
  mnuZoom = view->addMenu(QStringLiteral("Zoom"));
  mnuZoom->setObjectName(QStringLiteral("mnuZoom"));
  mnuZoomIn = action(mnuZoom, "mnuZoomIn", "Zoom In");
  mnuZoomOut = action(mnuZoom, "mnuZoomOut", "Zoom Out");
  mnuOriginal = action(mnuZoom, "mnuOriginal", "Original Size");
  mnuWrap = action(view, "mnuWrap", "Word Wrap");
  mnuWrap->setCheckable(true);

  tbView = new QToolBar(this);
  tbView->setObjectName(QStringLiteral("tbView"));
  auto button = [this](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    QAction* a = tbView->addAction(QApplication::style()->standardIcon(icon), QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  btnUp = button("btnUp", "Zoom In", QStyle::SP_ArrowUp);
  btnDown = button("btnDown", "Zoom Out", QStyle::SP_ArrowDown);
  btnOri = button("btnOri", "Original Size", QStyle::SP_BrowserReload);
  btnCopy = button("btnCopy", "Copy", QStyle::SP_FileDialogContentsView);
  btnHelp = button("btnHelp", "Help", QStyle::SP_DialogHelpButton);
  v->addWidget(tbView);

  Viewer = new TMultiViewer(this);
  Viewer->setObjectName(QStringLiteral("Viewer"));
  Viewer->SetCaption(QStringLiteral("No Files Loaded"));
  Viewer->RtfTypes = QStringLiteral("rtf");
  SynEdit = new TSourceView(this);
  SynEdit->setObjectName(QStringLiteral("SynEdit"));
  // Starts hidden so that Viewer is the view on display until FormActivate chooses one.
  SynEdit->hide();
  auto* popSyn = new QMenu(SynEdit);
  popSyn->setObjectName(QStringLiteral("popSyn"));
  popSyn->addAction(QStringLiteral("Copy"), this, &TfrmView::mnuCopyClick);
  popSyn->addAction(QStringLiteral("Select All"), this, &TfrmView::mnuSelClick);
  // With this policy Qt emits customContextMenuRequested instead of opening the editor's built-in
  // menu, so popSyn takes its place.
  SynEdit->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SynEdit, &QWidget::customContextMenuRequested, this,
          [this, popSyn](const QPoint& p) { popSyn->popup(SynEdit->mapToGlobal(p)); });
  // Both views get stretch 1, but a hidden widget takes no room in a layout, so the visible one
  // fills the space between toolbar and status bar.
  v->addWidget(Viewer, 1);
  v->addWidget(SynEdit, 1);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar1"));
  lblFn = new QLabel(StatusBar);
  lblFn->setObjectName(QStringLiteral("lblFn"));
  StatusBar->addWidget(lblFn, 1);
  v->addWidget(StatusBar);

  connect(mnuClose, &QAction::triggered, this, &QDialog::accept);
  connect(mnuCopy, &QAction::triggered, this, &TfrmView::mnuCopyClick);
  connect(btnCopy, &QAction::triggered, this, &TfrmView::mnuCopyClick);
  connect(mnuSel, &QAction::triggered, this, &TfrmView::mnuSelClick);
  const std::pair<QAction*, TViewerMode> modes[] = {{mnuText, vmodeText}, {mnuBin, vmodeBinary}, {mnuHex, vmodeHex},
                                                    {mnuMedia, vmodeMedia}, {mnuWeb, vmodeWeb}, {mnuUni, vmodeUnicode},
                                                    {mnuRtf, vmodeRTF}};
  for (const auto& [a, m] : modes) {
    // A plain copy for the lambda: C++17 does not allow a structured binding to be captured, and
    // SetMode takes an int anyway.
    const int mode = m;
    connect(a, &QAction::triggered, this, [this, mode] { SetMode(mode); });
  }
  for (QAction* a : {btnUp, mnuZoomIn}) connect(a, &QAction::triggered, this, &TfrmView::btnUpClick);
  for (QAction* a : {btnDown, mnuZoomOut}) connect(a, &QAction::triggered, this, &TfrmView::btnDownClick);
  for (QAction* a : {btnOri, mnuOriginal}) connect(a, &QAction::triggered, this, &TfrmView::btnOriClick);
  connect(mnuWrap, &QAction::triggered, this, &TfrmView::mnuWrapClick);
  connect(btnHelp, &QAction::triggered, this, &TfrmView::btnHelpClick);
  // QDialog emits finished for accept and reject alike, so the Close item, Escape and the title
  // bar button all reach FormClose through this one connection.
  connect(this, &QDialog::finished, this, &TfrmView::FormClose);
  // FormActivate does not refresh the image label after Open; that is left to this callback.
  Viewer->OnFileLoad = [this] { ShowImageInfo(); };
}

// The match is exact and case-sensitive: "cpp" and "CPP" are different names. Without a match the
// result is nullptr, which FormActivate hands to SetHighlighter as it is.
TSyntaxRules* TfrmView::RulesFor(const QString& syntax) const {
  for (TSyntaxRules* r : {CppSyn, CsSyn, PasSyn, BasSyn, JavaSyn, HtmlSyn, RubySyn, PythonSyn, PHPSyn})
    if (r->Language() == syntax) return r;
  return nullptr;
}

// The flag is set before loading so that the activation that follows the show is skipped in
// changeEvent instead of loading the file a second time.
void TfrmView::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  freshShow_ = true;
  FormActivate();
}

// Qt sends ActivationChange both when the window gains and when it loses activation; the
// isActiveWindow test keeps only the gain, and the isVisible test drops activations of a hidden
// window.
void TfrmView::changeEvent(QEvent* e) {
  TUnicodeform::changeEvent(e);
  if (e->type() != QEvent::ActivationChange || !isActiveWindow() || !isVisible()) return;
  // The show already loaded the file; later activations load it again.
  if (freshShow_) freshShow_ = false;
  else FormActivate();
}

void TfrmView::FormActivate() {
  // Without a callback an empty TSource is used. The local must live to the end of the method,
  // because file and syntax are references into it.
  const TSource source = Source ? Source() : TSource{};
  const QString& file = source.File;
  const QString& syntax = source.Syntax;
  const bool wrap = mnuWrap->isChecked();
  SynEdit->SetWordWrap(wrap);
  Viewer->SetTextWrap(wrap);
  // The syntax name alone decides the view: "pascal" shows SynEdit, an empty name shows Viewer.
  // The other view is hidden first, so the two never share the slot.
  if (!syntax.isEmpty()) {
    if (!SynEdit->Highlighter()) SynEdit->SetHighlighter(RulesFor(syntax));
    Viewer->hide();
    SynEdit->show();
    SynEdit->LoadFromFile(file);
  } else {
    SynEdit->hide();
    Viewer->show();
    if (ApplyTypeLists) ApplyTypeLists(*Viewer);
    // Set again after ApplyTypeLists, so Open works with "rtf" whatever the callback stored there.
    Viewer->RtfTypes = QStringLiteral("rtf");
    Viewer->Open(file);
  }
  // Must come last: UpdateCommands reads which view is showing and what Viewer holds.
  UpdateCommands();
}

void TfrmView::FormClose() { Viewer->Close(); }

void TfrmView::UpdateCommands() {
  // isVisibleTo(this) ignores whether the form itself is on screen, so the answer depends on the
  // hide and show calls in FormActivate and not on the window's state.
  const bool editor = SynEdit->isVisibleTo(this);
  for (QAction* a : {mnuText, mnuBin, mnuHex, mnuUni, mnuRtf}) a->setEnabled(!editor);
  mnuMedia->setEnabled(!editor && (Viewer->ImageLoaded() || Viewer->MediaLoaded()));
  mnuWeb->setEnabled(!editor && Viewer->Mode() == vmodeWeb && !Viewer->FileName().isEmpty());
  const bool image = !editor && Viewer->ImageLoaded();
  mnuZoom->setEnabled(image);
  mnuZoom->menuAction()->setEnabled(image);
  for (QAction* a : {btnUp, btnDown, btnOri}) a->setEnabled(image);
  btnCopy->setEnabled(true);
}

// Writes the size of a loaded image, or the load error in media mode; in other cases the label
// keeps its text. An 800 by 600 image reads "800 x 600" at scale 100 and "800 x 600 (50%)" at
// scale 50.
void TfrmView::ShowImageInfo() {
  QLabel* label = Viewer->ImageLabel();
  if (Viewer->ImageLoaded()) {
    QString text = QStringLiteral("%1 x %2").arg(Viewer->ImageWidth()).arg(Viewer->ImageHeight());
    if (Viewer->ImageScale() != 100) text += QStringLiteral(" (%1%)").arg(Viewer->ImageScale());
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: white; background: #404040"));
  } else if (Viewer->Mode() == vmodeMedia && !Viewer->ImageError().isEmpty()) {
    label->setText(Viewer->ImageError());
    label->setStyleSheet(QStringLiteral("color: red"));
  }
  if (Viewer->MediaLoaded()) {
    for (QAction* a : {btnUp, btnDown, btnCopy}) a->setEnabled(false);
  }
}

bool TfrmView::TextSelectionEmpty() const { return Viewer->SelectionLength() == 0; }

// The mode is changed first because both refreshes read it back from Viewer; the Internet/Office
// item, for one, is enabled only while the mode is vmodeWeb.
void TfrmView::SetMode(int mode) {
  Viewer->SetMode(static_cast<TViewerMode>(mode));
  ShowImageInfo();
  UpdateCommands();
}

void TfrmView::btnUpClick() {
  Viewer->ImageZoomIn();
  ShowImageInfo();
}

void TfrmView::btnDownClick() {
  Viewer->ImageZoomOut();
  ShowImageInfo();
}

void TfrmView::btnOriClick() {
  if (Viewer->Mode() != vmodeMedia || !Viewer->ImageLoaded()) return;
  Viewer->SetImageScale(100);
  ShowImageInfo();
}

void TfrmView::mnuCopyClick() {
  if (SynEdit->isVisibleTo(this)) {
    if (SynEdit->textCursor().hasSelection()) SynEdit->copy();
    return;
  }
  // Relies on the order of TViewerMode: modes below vmodeMedia need a selection, while vmodeMedia
  // and those above it go straight to CopyToClipboard.
  if (Viewer->Mode() < vmodeMedia && TextSelectionEmpty()) return;
  Viewer->CopyToClipboard();
}

// Selects in both views without asking which is showing; mnuCopyClick copies only from the visible
// one, so the hidden selection has no effect there.
void TfrmView::mnuSelClick() {
  SynEdit->selectAll();
  Viewer->SelectAll();
}

void TfrmView::mnuWrapClick() {
  // A checkable action flips before triggered is emitted, so this is already the new state. Both
  // views get it, which keeps them alike when the next file switches views.
  const bool on = mnuWrap->isChecked();
  SynEdit->SetWordWrap(on);
  Viewer->SetTextWrap(on);
}

void TfrmView::btnHelpClick() { ShowHelpTopic(QStringLiteral("Built-In_Text_Viewer.htm")); }

}  // namespace qp
