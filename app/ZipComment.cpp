#include "app/ZipComment.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/HelpTopic.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/formats/zip/Zip.h"
#include "engine/read/ArcDir.h"

namespace qp {

TfrmZipComment::TfrmZipComment(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmZipComment"));
  setWindowTitle(QStringLiteral("Comment"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);
  resize(520, 360);
  new TFormCenter(this);
  auto* v = new QVBoxLayout(this);
  tbComment = new QToolBar(this);
  tbComment->setObjectName(QStringLiteral("tbComment"));
  auto button = [this](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    QAction* a = tbComment->addAction(QApplication::style()->standardIcon(icon), QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  btnBigger = button("btnBigger", "Bigger", QStyle::SP_ArrowUp);
  btnSmaler = button("btnSmaler", "Smaller", QStyle::SP_ArrowDown);
  btnOri = button("btnOri", "Default size", QStyle::SP_BrowserReload);
  tbComment->addSeparator();
  btnSave = button("btnSave", "Save", QStyle::SP_DialogSaveButton);
  btnCut = button("btnCut", "Cut", QStyle::SP_DialogDiscardButton);
  btnCopy = button("btnCopy", "Copy", QStyle::SP_FileDialogContentsView);
  btnPaste = button("btnPaste", "Paste", QStyle::SP_DialogOpenButton);
  btnClear = button("btnClear", "Clear", QStyle::SP_LineEditClearButton);
  tbComment->addSeparator();
  btnHelp = button("btnHelp", "Help", QStyle::SP_DialogHelpButton);
  // The toolbar takes no keyboard focus: the usual key saves without the mouse.
  btnSave->setShortcut(QKeySequence::Save);
  btnSave->setShortcutContext(Qt::WindowShortcut);
  memText = new QTextEdit(this);
  memText->setObjectName(QStringLiteral("memText"));
  memText->setAcceptRichText(false);
  memText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  v->addWidget(tbComment);
  v->addWidget(memText, 1);
  auto* esc = new QAction(this);
  esc->setObjectName(QStringLiteral("Action1"));
  esc->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(esc);
  connect(esc, &QAction::triggered, this, &QDialog::reject);
  connect(btnSave, &QAction::triggered, this, &TfrmZipComment::btnSaveClick);
  connect(btnClear, &QAction::triggered, this, &TfrmZipComment::btnClearClick);
  connect(btnCut, &QAction::triggered, memText, &QTextEdit::cut);
  connect(btnCopy, &QAction::triggered, this, &TfrmZipComment::btnCopyClick);
  connect(btnPaste, &QAction::triggered, memText, &QTextEdit::paste);
  connect(btnBigger, &QAction::triggered, this, &TfrmZipComment::btnBiggerClick);
  connect(btnSmaler, &QAction::triggered, this, &TfrmZipComment::btnSmalerClick);
  connect(btnOri, &QAction::triggered, this, &TfrmZipComment::btnOriClick);
  connect(btnHelp, &QAction::triggered, this, [] { ShowHelpTopic(QStringLiteral("Zip_Comments.htm")); });
  connect(memText, &QTextEdit::textChanged, this, &TfrmZipComment::memTextChange);
  connect(memText, &QTextEdit::selectionChanged, this, &TfrmZipComment::memTextSelectionChange);
  connect(this, &QDialog::finished, this, &TfrmZipComment::FormClose);
}

void TfrmZipComment::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  FormActivate();
}

void TfrmZipComment::FormActivate() {
  QString text = source_.Comment;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  memText->setPlainText(text);
  btnCut->setEnabled(false);
  btnCopy->setEnabled(false);
  SetVistaFont(this);
  writable_ = source_.Writable;
  btnSave->setVisible(writable_);
  btnSave->setEnabled(writable_);
  memText->setReadOnly(!writable_);
  memTextChange();
}

void TfrmZipComment::FormClose() { memText->clear(); }

void TfrmZipComment::btnSaveClick() {
  if (!writable_) return accept();
  QString before = source_.Comment;
  before.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  const QString text = memText->toPlainText();
  if (text != before) {
    TZip zip;
    // The archive by its bytes: its name need not be UTF-8.
    zip.SetArchiveFile(NameBytes(source_.Archive));
    // Errors reach the error list through the writer's error event. The opening step returns
    // 0 both for an empty archive and after an error, so the event also marks the failure.
    bool failed = false;
    bool said = false;
    int code = 0;
    zip.OnError = [this, &failed, &code](TObject* s, const std::string& f, const std::string& x, const std::string&, int c) {
      if (!failed) code = c;
      failed = true;
      if (source_.OnError) source_.OnError(s, f, x, c);
    };
    try {
      // No directory where the listing found entries: the archive changed or broke since.
      if (zip.OpenForComments() == 0 && source_.ListedEntries > 0 && !failed) {
        failed = said = true;
        ShowError(ui::St0057);
      }
      QString stored = text;
      stored.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
      // A zip comment holds at most 65535 bytes: a longer text would lose its end (perhaps in
      // the middle of a character) without a word. It stays in the editor to be shortened.
      if (!failed && stored.toUtf8().size() > kMaxZipCommentBytes) {
        ShowError(QString::fromLatin1(kZipCommentTooLong));
        return;
      }
      if (!failed) {
        zip.SetArchiveCommentText(stored.toStdString());
        if (zip.CommitComments(true) && !failed) {
          if (source_.OnSaved) source_.OnSaved();
        } else {
          failed = true;
        }
      }
    } catch (const std::exception& e) {
      failed = said = true;
      ShowError(QString::fromUtf8(e.what()));
    }
    // A comment that was not written is said, and stays in the editor for another try: the
    // error list alone would let the window close as if it had been saved.
    if (failed) {
      if (!said)
        ShowError(QString::fromStdString(LoadEngineMessage(code ? code : ERR_WRITING_FILE)) + QLatin1Char(' ') +
                  ShownName(source_.Archive));
      return;
    }
  }
  accept();
}

void TfrmZipComment::btnClearClick() {
  memText->clear();
  btnClear->setEnabled(false);
}

void TfrmZipComment::btnCopyClick() {
  QTextCursor c = memText->textCursor();
  if (c.hasSelection()) return memText->copy();
  // Nothing selected: the whole text is copied and the selection collapsed again.
  memText->selectAll();
  memText->copy();
  c.clearSelection();
  memText->setTextCursor(c);
}

void TfrmZipComment::btnBiggerClick() {
  QFont f = memText->font();
  if (f.pointSize() < 100) f.setPointSize(f.pointSize() + 1);
  memText->setFont(f);
}

void TfrmZipComment::btnSmalerClick() {
  QFont f = memText->font();
  if (f.pointSize() > 1) f.setPointSize(f.pointSize() - 1);
  memText->setFont(f);
}

void TfrmZipComment::btnOriClick() {
  QFont f = memText->font();
  f.setPointSize(10);
  memText->setFont(f);
}

void TfrmZipComment::memTextChange() {
  const bool any = !memText->toPlainText().isEmpty();
  if (any) btnSave->setEnabled(writable_);
  btnClear->setEnabled(any);
  btnCopy->setEnabled(any);
}

void TfrmZipComment::memTextSelectionChange() {
  const bool sel = memText->textCursor().hasSelection();
  btnCut->setEnabled(sel && !memText->isReadOnly());
  btnCopy->setEnabled(sel || !memText->toPlainText().isEmpty());
}

}  // namespace qp
