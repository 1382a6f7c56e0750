/*
 * Shows the text log of the last operation and, in a second window, a table of reported errors.
 * The log window hands its text field to callers through log(), scrolls to the end on show, and
 * sends every change of text size through SetFontSize. The error window exposes its list in the
 * same way and adds keys for closing and for deleting a row.
 */
#include "app/dialogs/Output.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/HelpTopic.h"
#include "app/dialogs/DialogCommon.h"
#include "common/FormHelpers.h"

namespace qp {

using dialogs::Named;

TfrmOutput::TfrmOutput(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmOutput", QStringLiteral("View Last Output"));
  resize(640, 420);
  setSizeGripEnabled(true);
  memOutput = Named<QPlainTextEdit>(this, "memOutput");
  memOutput->setReadOnly(true);
  // A log of a long run is never undone: no undo step is kept per line.
  memOutput->setUndoRedoEnabled(false);
  // Each log line stays on one line, so long ones run out to the right; showEvent resets the
  // sideways position for that reason.
  memOutput->setLineWrapMode(QPlainTextEdit::NoWrap);
  memOutput->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  const auto tool = [this](const char* name, const QString& text) {
    auto* b = Named<QToolButton>(this, name);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
  };
  btnBigger = tool("btnBigger", QStringLiteral("A+"));
  btnSmaler = tool("btnSmaler", QStringLiteral("A-"));
  btnOri = tool("btnOri", QStringLiteral("A"));
  btnCopy = tool("btnCopy", QStringLiteral("Copy"));
  btnHelp = tool("btnHelp", QStringLiteral("Help"));
  auto* bar = new QHBoxLayout;
  for (QToolButton* b : {btnBigger, btnSmaler, btnOri, btnCopy, btnHelp}) bar->addWidget(b);
  bar->addStretch(1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(bar);
  v->addWidget(memOutput, 1);
  // Applies the default size to the text field, which therefore has to exist by now.
  SetFontSize(10);
  connect(btnBigger, &QToolButton::clicked, this, [this] {
    if (fontSize_ < 100) SetFontSize(fontSize_ + 1);
  });
  connect(btnSmaler, &QToolButton::clicked, this, [this] {
    if (fontSize_ > 0) SetFontSize(fontSize_ - 1);
  });
  connect(btnOri, &QToolButton::clicked, this, [this] { SetFontSize(10); });
  connect(btnCopy, &QToolButton::clicked, this, &TfrmOutput::btnCopyClick);
  connect(btnHelp, &QToolButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("Introduction_to_Quillpack.htm")); });
  // As a shortcut of the window, Escape also works while the text field has the focus.
  auto* esc = new QAction(this);
  esc->setObjectName(QStringLiteral("Action1"));
  esc->setShortcut(Qt::Key_Escape);
  addAction(esc);
  connect(esc, &QAction::triggered, this, [this] { done(QDialog::Rejected); });
}

void TfrmOutput::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // The verdict of the last operation stands at the end of a log that may be long.
  memOutput->moveCursor(QTextCursor::End);
  memOutput->ensureCursorVisible();
  // Lines are read from their start; the cursor's column must not scroll the view sideways.
  memOutput->horizontalScrollBar()->setValue(0);
}

// Values outside 0 to 100 are pulled to the nearest limit, so 120 becomes 100. Since 0 is drawn
// like 1, a step between these two changes the setting but not the picture.
void TfrmOutput::SetFontSize(int size) {
  fontSize_ = std::clamp(size, 0, 100);
  QFont f = memOutput->font();
  // The hint lets Qt pick another fixed-width font where no family of the given name exists.
  f.setStyleHint(QFont::Monospace);
  f.setFamily(QStringLiteral("monospace"));
  // A size of 0 is kept as the setting; the text is still drawn at one point.
  f.setPointSize(std::max(fontSize_, 1));
  memOutput->setFont(f);
}

// Copies the selection if there is one, otherwise the whole log. In the second case the temporary
// selection is removed again and the cursor is left at the end of the text.
void TfrmOutput::btnCopyClick() {
  if (memOutput->textCursor().hasSelection()) {
    memOutput->copy();
    return;
  }
  memOutput->selectAll();
  memOutput->copy();
  QTextCursor c = memOutput->textCursor();
  c.clearSelection();
  memOutput->setTextCursor(c);
}

TfrmErrorMsgs::TfrmErrorMsgs(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmErrorMsgs", QStringLiteral("Error Messages"));
  resize(680, 300);
  setSizeGripEnabled(true);
  ListView1 = Named<QTreeWidget>(this, "ListView1");
  ListView1->setRootIsDecorated(false);
  ListView1->setColumnCount(6);
  ListView1->setHeaderLabels({QStringLiteral("Classname"), QStringLiteral("Archive"), QStringLiteral("Filename"),
                              QStringLiteral("Error No."), QStringLiteral("Error Message"),
                              QStringLiteral("Extended Message")});
  // One width per column, in the order of the header labels; the loop, the column count and both
  // lists must change together.
  const int widths[] = {80, 100, 100, 60, 150, 150};
  for (int c = 0; c < 6; ++c) ListView1->setColumnWidth(c, widths[c]);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  (new QVBoxLayout(this))->addWidget(ListView1);
}

void TfrmErrorMsgs::DeleteSelectedRow() {
  QTreeWidgetItem* item = ListView1->currentItem();
  // The current row can be unselected, and then nothing is deleted.
  if (!item || !item->isSelected()) return;
  const int row = ListView1->indexOfTopLevelItem(item);
  // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
  delete ListView1->takeTopLevelItem(row);
  const int n = ListView1->topLevelItemCount();
  if (n == 0) return;
  // With five rows, deleting row 1 selects the former row 2, now at index 1. Deleting row 4 leaves
  // n = 4, and min(4, 3) picks the new last row.
  QTreeWidgetItem* next = ListView1->topLevelItem(std::min(row, n - 1));
  ListView1->setCurrentItem(next);
  next->setSelected(true);
}

// Handles keys that the list has not used itself. Both cases return early so that the base class
// does not act on the same key again.
void TfrmErrorMsgs::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    done(QDialog::Rejected);
    return;
  }
  if (e->key() == Qt::Key_Delete) {
    DeleteSelectedRow();
    return;
  }
  TUnicodeform::keyPressEvent(e);
}

}  // namespace qp
