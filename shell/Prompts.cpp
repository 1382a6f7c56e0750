/*
 * Builds the three questions an extraction may put to the user: whether to replace an existing
 * file, the password of an entry, and whether to go on with administrator rights. The caller fills
 * in the names before showing a form, and the buttons close it through done with an mr code that
 * is the answer. The forms can be shown repeatedly, so each showEvent puts back what the last
 * showing may have changed. What the caller needs besides the code, the typed password or the
 * "don't ask again" state, stays in the widgets after closing.
 */
#include "shell/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "common/FormHelpers.h"
#include "shell/ShellForms.h"
#include "shell/ShellTexts.h"

namespace qp::shell {

namespace {

// Asks the parent's style for the icon, so the picture follows the desktop theme; top alignment
// keeps it level with the first line of text.
QLabel* Picture(QWidget* parent, QStyle::StandardPixmap which) {
  auto* l = Named<QLabel>(parent, "Image1");
  l->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
  l->setAlignment(Qt::AlignTop);
  return l;
}

// The questions' layout: the picture beside the texts, the buttons in a row below.
QVBoxLayout* PictureTextButtons(QWidget* form, QWidget* picture, QLayout* text,
                                std::initializer_list<QPushButton*> buttons) {
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  // Only the text column has a stretch factor, so extra width goes to the names and not to the
  // picture.
  top->addLayout(text, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  // Creating the layout on the form installs it, and the form becomes the parent of the widgets in
  // the nested rows. A form must therefore call this once and have no layout of its own.
  auto* all = new QVBoxLayout(form);
  all->addLayout(top);
  all->addLayout(row);
  return all;
}

}  // namespace

// ---- replace an existing file ------------------------------------------------------------------

TfrmOverwriteAdd::TfrmOverwriteAdd(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmOverwriteAdd"));
  new TFormCenter(this);
  Image1 = Picture(this, QStyle::SP_MessageBoxQuestion);
  lblReplace = Named<QLabel>(this, "lblReplace");
  lblWith = Named<QLabel>(this, "lblWith");
  lblName = Named<TPathLabel>(this, "lblName");
  lblName2 = Named<QLabel>(this, "lblName2");
  lbldate = Named<QLabel>(this, "lbldate");
  lblDate2 = Named<QLabel>(this, "lblDate2");
  btnYes = Named<QPushButton>(this, "btnYes");
  btnAll = Named<QPushButton>(this, "btnAll");
  btnNo = Named<QPushButton>(this, "btnNo");
  btnCancel = Named<QPushButton>(this, "btnCancel");
  CheckBox1 = Named<QCheckBox>(this, "CheckBox1");
  CheckBox1->setText(QStringLiteral("Don't ask again"));
  // The box is never offered to the user; it only stores the state that done sets and DontAskAgain
  // reports.
  CheckBox1->hide();
  lblName->setMinimumWidth(300);

  auto* text = new QVBoxLayout;
  // The casts give the braced list one element type, since lblName is a TPathLabel and the others
  // are plain labels. The order is the reading order: the existing file with its facts, then the
  // entry that would replace it.
  for (QWidget* w : {static_cast<QWidget*>(lblReplace), static_cast<QWidget*>(lblName),
                     static_cast<QWidget*>(lbldate), static_cast<QWidget*>(lblWith),
                     static_cast<QWidget*>(lblName2), static_cast<QWidget*>(lblDate2)})
    text->addWidget(w);
  text->addWidget(CheckBox1);
  PictureTextButtons(this, Image1, text, {btnYes, btnAll, btnNo, btnCancel});

  connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
  connect(btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
  connect(btnAll, &QPushButton::clicked, this, [this] { done(mrAll); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  // Enter therefore answers Yes for this one file.
  btnYes->setDefault(true);
  ApplyCaptions();
}

// Both fact lines arrive ready formatted; the form only displays them. Call it before each
// showing, because the texts of the previous question otherwise remain.
void TfrmOverwriteAdd::SetQuestion(const QString& existing, const QString& existingLine, const QString& entryName,
                                   const QString& entryLine) {
  lblName->SetCaption(existing);
  lbldate->setText(existingLine);
  lblName2->setText(entryName);
  lblDate2->setText(entryLine);
}

// Valid from the closing of the form until its next showing, which clears the box. After mrAll or
// mrCancel it is true, after mrYes or mrNo false, so the caller needs the result code as well to
// tell "replace all" from "stop".
bool TfrmOverwriteAdd::DontAskAgain() const { return CheckBox1->isChecked(); }

void TfrmOverwriteAdd::done(int result) {
  // After Yes to All and Cancel no further question is asked in this run.
  CheckBox1->setChecked(result == mrAll || result == mrCancel);
  TUnicodeform::done(result);
}

// The ampersand marks the shortcut letter, which has to be unique within a language: in German
// "Abbrechen" takes the A, so "Ja, alle" uses its first l.
void TfrmOverwriteAdd::ApplyCaptions() {
  struct TCaption {
    QWidget* w;
    const char* english;
    const char* german;
  };
  const TCaption captions[] = {
      {this, "Confirm File Overwrite", "Überschreiben bestätigen"},
      {lblReplace, "Replace file:", "Datei ersetzen:"},
      {lblWith, "With file:", "Mit Datei:"},
      {btnCancel, "&Cancel", "&Abbrechen"},
      {btnAll, "Yes to &All", "Ja, a&lle"},
      {btnYes, "&Yes", "&Ja"},
      {btnNo, "&No", "&Nein"},
  };
  for (const TCaption& c : captions) {
    // The table holds UTF-8 text with an umlaut, so the conversion has to be fromUtf8 and not a
    // Latin-1 one.
    const QString t = QString::fromUtf8(german_ ? c.german : c.english);
    // The form itself is in the table for its title. Other rows are matched by type, and a widget
    // that is neither a label nor a push button would be passed over silently.
    if (c.w == this) setWindowTitle(t);
    else if (auto* l = qobject_cast<QLabel*>(c.w)) l->setText(t);
    else if (auto* b = qobject_cast<QPushButton*>(c.w)) b->setText(t);
  }
}

void TfrmOverwriteAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Applied again at each showing, so a change of german_ since construction takes effect.
  ApplyCaptions();
  // Drops the state left by the previous answer, so it cannot be taken for the answer to this
  // question.
  CheckBox1->setChecked(false);
}

// ---- password of an entry -------------------------------------------------------------------

TfrmUnPassAdd::TfrmUnPassAdd(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmUnPassAdd"));
  setWindowTitle(QStringLiteral("Password"));
  new TFormCenter(this);
  lblPass = Named<QLabel>(this, "lblPass");
  lblPass->setText(QStringLiteral("&Password for:"));
  lblFN = Named<TPathLabel>(this, "lblFN");
  lblFN->setMinimumWidth(260);
  edtPass = Named<QLineEdit>(this, "edtPass");
  edtPass->setEchoMode(QLineEdit::Password);
  lblPass->setBuddy(edtPass);
  cbMask = Named<QCheckBox>(this, "cbMask");
  cbMask->setText(QStringLiteral("&Mask Password"));
  cbMask->setChecked(true);
  btnOk = Named<QPushButton>(this, "btnOk");
  btnOk->setText(QStringLiteral("&OK"));
  btnOk->setDefault(true);
  // The field starts empty and textChanged fires only on a change, so the disabled state has to be
  // set by hand here.
  btnOk->setEnabled(false);
  btnCancel = Named<QPushButton>(this, "btnCancel");
  btnCancel->setText(QStringLiteral("Cancel"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(lblPass, 0, 0);
  // The grid has three columns; the label takes the first and the path the other two, while the
  // rows below span all three.
  grid->addWidget(lblFN, 0, 1, 1, 2);
  grid->addWidget(edtPass, 1, 0, 1, 3);
  grid->addWidget(cbMask, 2, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 3, 0, 1, 3);

  // Any non-empty text enables OK. There is no confirmation field, as the password is for an entry
  // that already exists.
  connect(edtPass, &QLineEdit::textChanged, this, [this](const QString& t) { btnOk->setEnabled(!t.isEmpty()); });
  connect(cbMask, &QCheckBox::toggled, this,
          [this](bool on) { edtPass->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); });
  // The field keeps its text after OK, because the caller fetches it through Password once the
  // form has closed.
  connect(btnOk, &QPushButton::clicked, this, [this] {
    if (!edtPass->text().isEmpty()) done(mrOk);
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    // Emptied before closing, so Password returns nothing after a Cancel.
    edtPass->clear();
    done(mrCancel);
  });
}

void TfrmUnPassAdd::SetEntryName(const QString& name) { lblFN->SetCaption(name); }

QString TfrmUnPassAdd::Password() const { return edtPass->text(); }

// For the caller, once it has taken the password or moves on to another entry; clearing also
// disables OK through textChanged.
void TfrmUnPassAdd::ClearPassword() { edtPass->clear(); }

void TfrmUnPassAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Text left from an earlier showing is selected, so typing replaces it and Enter submits it
  // again.
  edtPass->selectAll();
  edtPass->setFocus();
}

// ---- elevation ---------------------------------------------------------------------------------

TfrmElevate::TfrmElevate(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmElevate"));
  setWindowTitle(QStringLiteral("Quillpack"));
  new TFormCenter(this);
  Image1 = Picture(this, QStyle::SP_MessageBoxWarning);
  lblInfo = Named<QLabel>(this, "lblInfo");
  lblInfo->setWordWrap(true);
  lblInfo->setMinimumSize(313, 105);
  lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  btnYes = Named<QPushButton>(this, "btnYes");
  btnYes->setText(QStringLiteral("Yes"));
  // The shield is a standard icon of the style; where the style has none the button simply shows
  // its text.
  btnYes->setIcon(style()->standardIcon(QStyle::SP_VistaShield));
  btnNo = Named<QPushButton>(this, "btnNo");
  btnNo->setText(QStringLiteral("No"));
  auto* text = new QVBoxLayout;
  text->addWidget(lblInfo);
  PictureTextButtons(this, Image1, text, {btnYes, btnNo});
  connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
  connect(btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
  resize(377, 177);
}

void TfrmElevate::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  lblInfo->setText(txt::St0351);
  // Someone who is already administrator gains nothing from a restart, so Yes is disabled and No
  // gets the focus. The button state is set before the focus because a disabled button cannot take
  // it.
  btnYes->setEnabled(!admin_);
  (admin_ ? btnNo : btnYes)->setFocus();
}

}  // namespace qp::shell
