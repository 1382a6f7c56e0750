/*
 * Runs the wizard dialog, which leads through extracting an archive, creating a Zip archive or
 * adding files to one. GoTo sets page_, shows that page and lets PageChanged adapt the header and
 * the caption of Next. btnNextClick checks the input of the current page before moving on; from
 * the last input page it calls Extract or Compress, which work through the dialog host with the
 * bottom buttons disabled. The archive must be listed in the host before Extract, which works on
 * that listing and not on the edit field. When the dialog closes, tag_ decides whether the program
 * ends with it.
 */
#include "app/Wizard.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ArchiveDocument.h"
#include "app/DialogHost.h"
#include "app/HelpTopic.h"
#include "app/tools/FormBuild.h"
#include "app/MainHelpers.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/Masks.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/zip/ZipKeeper.h"
#include "engine/read/ArcDir.h"
#include "engine/write/CompBase.h"

namespace qp {

namespace {

QLabel* Text(QWidget* parent, const char* name, const QString& text) {
  QLabel* l = tools::Named<QLabel>(parent, name, text);
  l->setWordWrap(true);
  return l;
}

QFont Bold(QFont f) {
  f.setBold(true);
  return f;
}

// A folder's mask (folder/*.*). A chosen file is that file, brackets or a star in its name too.
bool IsMask(const QString& item) {
  // The disk is asked only about names that hold a wildcard. "/a/x*.txt" is a mask unless a file
  // of exactly that name exists.
  return (item.contains(QLatin1Char('*')) || item.contains(QLatin1Char('?'))) && !NameIsFile(item);
}
// A mask is passed on as it is, so that its wildcards stay in force; the name of a chosen file
// goes through PathNameMask first.
std::string SpecOf(const QString& item) { return IsMask(item) ? NameBytes(item) : PathNameMask(NameBytes(item)); }

// Names on the list keep their bytes; the list shows them readably.
bool Listed(const QListWidget* list, const QString& name) {
  // The names are compared exactly, so two spellings of one path count as two entries.
  for (int i = 0; i < list->count(); ++i)
    if (NameOfItem(list->item(i)) == name) return true;
  return false;
}

}  // namespace

TfrmWiz::TfrmWiz(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmWiz"));
  setWindowTitle(QStringLiteral("Quillpack Wizard"));
  new TFormCenter(this);

  nbMain = tools::Named<QStackedWidget>(this, "nbMain");
  nbMessage = tools::Named<QStackedWidget>(this, "nbMessage");
  nbOp = tools::Named<QStackedWidget>(this, "nbOp");

  // The message pages: welcome and the two "finished" pages.
  auto page = [](QStackedWidget* set, const char* name) {
    // A page's index in its stack is the order in which these blocks run, and GoTo selects by that
    // index. The blocks must therefore stay in the order of TPage, as the table in PageName shows
    // it; a new page needs its place in both.
    QWidget* p = tools::Named<QWidget>(set, name);
    set->addWidget(p);
    return new QVBoxLayout(p);
  };
  {
    QVBoxLayout* v = page(nbMessage, "tabBegin");
    lblTitel2 = Text(nbMessage, "lblTitel2", QStringLiteral("Welcome to the Quillpack Wizard"));
    v->addWidget(lblTitel2);
    v->addWidget(Text(nbMessage, "lblWelcome",
                      QStringLiteral("The Wizard helps you to extract the files of an archive, to create a new Zip "
                                     "archive or to add files to an existing one.")));
    v->addWidget(Text(nbMessage, "lblWelcome2",
                      QStringLiteral("Click \"Quillpack\" to work in the main window instead.")));
    v->addStretch(1);
  }
  {
    QVBoxLayout* v = page(nbMessage, "tabEndEx");
    v->addWidget(Text(nbMessage, "lblEndEx", QStringLiteral("The extract operation is finished.")));
    v->addWidget(Text(nbMessage, "lblExtractedToCaption", QStringLiteral("Files were extracted to:")));
    lblExtractedTo = Text(nbMessage, "lblExtractedTo", QString());
    v->addWidget(lblExtractedTo);
    lblDisplayIcons =
        Text(nbMessage, "lblDisplayIcons", QStringLiteral("The Quillpack Wizard has opened a window showing the extracted files."));
    v->addWidget(lblDisplayIcons);
    v->addStretch(1);
  }
  {
    QVBoxLayout* v = page(nbMessage, "tabEndCreate");
    v->addWidget(Text(nbMessage, "lblEndCreate", QStringLiteral("The Zip operation is finished.")));
    v->addWidget(Text(nbMessage, "lblMail", QStringLiteral("You can send the archive by mail now.")));
    btnMail = tools::Named<QPushButton>(nbMessage, "btnMail", QStringLiteral("&Mail..."));
    auto* h = new QHBoxLayout;
    h->addWidget(btnMail);
    h->addStretch(1);
    v->addLayout(h);
    v->addStretch(1);
  }

  // The operation pages under a header of title and description.
  {
    QVBoxLayout* v = page(nbOp, "tacChoose");
    rbExtract = tools::Named<QRadioButton>(nbOp, "rbExtract", QStringLiteral("E&xtract all files of an archive"));
    rbCreate = tools::Named<QRadioButton>(nbOp, "rbCreate", QStringLiteral("&Create a new Zip archive"));
    rbUpdate = tools::Named<QRadioButton>(nbOp, "rbUpdate", QStringLiteral("&Add files to an existing Zip archive"));
    // One choice is preset, so Next on this page finds an answer even if the user touches nothing.
    rbExtract->setChecked(true);
    v->addWidget(rbExtract);
    v->addWidget(rbCreate);
    v->addWidget(rbUpdate);
    v->addStretch(1);
  }
  {
    QVBoxLayout* v = page(nbOp, "tabSelArcEx");
    v->addWidget(Text(nbOp, "lblArcName", QStringLiteral("Archive:")));
    // BrowseRow creates the edit and the button and sets both members, so neither can be used
    // before this call.
    v->addLayout(tools::BrowseRow(nbOp, "edtArcName", "btnBrowseEx", edtArcName, btnBrowseEx));
    // Read-only, so the user can only fill it through the browse dialog, which asks for an
    // existing file.
    edtArcName->setReadOnly(true);
    v->addStretch(1);
  }
  {
    QVBoxLayout* v = page(nbOp, "tabExtract");
    cbOverwrite = tools::Named<QCheckBox>(nbOp, "cbOverwrite", QStringLiteral("C&onfirm file overwrites"));
    cbFolderNames = tools::Named<QCheckBox>(nbOp, "cbFolderNames", QStringLiteral("&Use folder names"));
    cbDisplayIcons = tools::Named<QCheckBox>(nbOp, "cbDisplayIcons", QStringLiteral("&Show the extracted files"));
    for (QCheckBox* c : {cbOverwrite, cbFolderNames, cbDisplayIcons}) c->setChecked(true);
    v->addWidget(Text(nbOp, "lblExtractFolder", QStringLiteral("Extract to:")));
    v->addLayout(tools::BrowseRow(nbOp, "edtExtractFolder", "btnBrowseEx2", edtExtractFolder, btnBrowseEx2));
    v->addWidget(cbOverwrite);
    v->addWidget(cbFolderNames);
    v->addWidget(cbDisplayIcons);
    v->addStretch(1);
  }
  {
    QVBoxLayout* v = page(nbOp, "tabProgressEx");
    lblFNExtract = Text(nbOp, "lblFNExtract", QString());
    prbExtract = tools::Named<QProgressBar>(nbOp, "prbExtract");
    prbExtract->setRange(0, 100);
    v->addWidget(lblFNExtract);
    v->addWidget(prbExtract);
    v->addStretch(1);
  }
  {
    QVBoxLayout* v = page(nbOp, "tbSelArcAdd");
    v->addWidget(Text(nbOp, "lblArcNameAdd", QStringLiteral("Zip archive:")));
    v->addLayout(tools::BrowseRow(nbOp, "edtArcNameAdd", "btnBrowseAdd", edtArcNameAdd, btnBrowseAdd));
    // Read-only as well, but when creating an archive the dialog also accepts a name that does not
    // exist yet; btnNextClick sorts out the cases.
    edtArcNameAdd->setReadOnly(true);
    v->addStretch(1);
  }
  {
    QVBoxLayout* v = page(nbOp, "tabAddFiles");
    lbList = tools::Named<QListWidget>(nbOp, "lbList");
    // Several rows can be selected at once, and btnRemoveClick removes them all.
    lbList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnAddFiles = tools::Named<QPushButton>(nbOp, "btnAddFiles", QStringLiteral("Add &Files..."));
    btnAddFolders = tools::Named<QPushButton>(nbOp, "btnAddFolders", QStringLiteral("Add F&older..."));
    btnRemove = tools::Named<QPushButton>(nbOp, "btnRemove", QStringLiteral("&Remove"));
    ckbSubfolders = tools::Named<QCheckBox>(nbOp, "ckbSubfolders", QStringLiteral("Include subfolders"));
    ckbSubfolders->hide();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnAddFiles);
    buttons->addWidget(btnAddFolders);
    buttons->addWidget(btnRemove);
    buttons->addStretch(1);
    auto* h = new QHBoxLayout;
    h->addWidget(lbList, 1);
    h->addLayout(buttons);
    v->addLayout(h);
  }
  {
    QVBoxLayout* v = page(nbOp, "tabProgressAdd");
    lblFNAdd = Text(nbOp, "lblFNAdd", QString());
    prbAdd = tools::Named<QProgressBar>(nbOp, "prbAdd");
    prbAdd->setRange(0, 0);  // no measure of a whole add: a busy bar
    v->addWidget(lblFNAdd);
    v->addWidget(prbAdd);
    v->addStretch(1);
  }
  // The operation pages share this panel, so one title and one description stand above whichever
  // page is shown.
  QWidget* opPanel = tools::Named<QWidget>(this, "pnlOp");
  {
    auto* v = new QVBoxLayout(opPanel);
    lblTitel = tools::Named<QLabel>(opPanel, "lblTitel");
    lblDis = Text(opPanel, "lblDis", QString());
    v->addWidget(lblTitel);
    v->addWidget(lblDis);
    v->addWidget(nbOp, 1);
  }
  // GoTo relies on this order: index 0 is the set of message pages, index 1 the operation panel.
  nbMain->addWidget(nbMessage);
  nbMain->addWidget(opPanel);
  // FormCreate: bold titles.
  lblTitel->setFont(Bold(lblTitel->font()));
  lblTitel2->setFont(Bold(lblTitel2->font()));

  btnUltimate = tools::Named<QPushButton>(this, "btnUltimate", QStringLiteral("Quillpack"));
  btnHelp = tools::Named<QPushButton>(this, "btnHelp", QStringLiteral("&Help"));
  btnBack = tools::Named<QPushButton>(this, "btnBack", QStringLiteral("< &Back"));
  btnNext = tools::Named<QPushButton>(this, "btnNext", ui::St0298);
  btnClose = tools::Named<QPushButton>(this, "btnClose", QStringLiteral("Close"));
  btnNext->setDefault(true);
  btnNext->setFont(Bold(btnNext->font()));
  // Push buttons in a dialog are auto-default, so one that has the focus would take the Enter key
  // for itself. With this off for the bottom row, Enter there still goes to Next, whose own
  // setting is restored after the loop.
  for (QPushButton* b : {btnUltimate, btnHelp, btnBack, btnNext, btnClose}) b->setAutoDefault(false);
  btnNext->setAutoDefault(true);

  auto* v = new QVBoxLayout(this);
  v->addWidget(nbMain, 1);
  auto* h = new QHBoxLayout;
  h->addWidget(btnUltimate);
  h->addWidget(btnHelp);
  h->addStretch(1);
  h->addWidget(btnBack);
  h->addWidget(btnNext);
  h->addWidget(btnClose);
  v->addLayout(h);
  setMinimumSize(520, 340);

  connect(btnNext, &QPushButton::clicked, this, &TfrmWiz::btnNextClick);
  connect(btnBack, &QPushButton::clicked, this, &TfrmWiz::btnBackClick);
  connect(btnClose, &QPushButton::clicked, this, &TfrmWiz::btnCloseClick);
  connect(btnUltimate, &QPushButton::clicked, this, &TfrmWiz::btnUltimateClick);
  connect(btnHelp, &QPushButton::clicked, this, &TfrmWiz::btnHelpClick);
  connect(btnBrowseEx, &QToolButton::clicked, this, &TfrmWiz::btnBrowseExClick);
  connect(btnBrowseEx2, &QToolButton::clicked, this, &TfrmWiz::btnBrowseEx2Click);
  connect(btnBrowseAdd, &QToolButton::clicked, this, &TfrmWiz::btnBrowseAddClick);
  connect(btnAddFiles, &QPushButton::clicked, this, &TfrmWiz::btnAddFilesClick);
  connect(btnAddFolders, &QPushButton::clicked, this, &TfrmWiz::btnAddFoldersClick);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmWiz::btnRemoveClick);
  connect(btnMail, &QPushButton::clicked, this, &TfrmWiz::btnMailClick);
  // Close, the title bar and Esc all end here.
  connect(this, &QDialog::finished, this, [this] { FormClose(); });
  // GoTo uses the stacks and btnNext, so it can only be called once they are built. It also gives
  // page_ its first value.
  GoTo(tabBegin);
}

QString TfrmWiz::PageName(TPage page) {
  static const char* const names[] = {"tabBegin",      "tabEndEx",    "tabEndCreate", "tacChoose",   "tabSelArcEx",
                                      "tabExtract",    "tabProgressEx", "tbSelArcAdd", "tabAddFiles", "tabProgressAdd"};
  // The page's value is the index, so the names must stand in the order of TPage: tacChoose
  // follows the three message pages and is names[3].
  return QString::fromLatin1(names[page]);
}

QString TfrmWiz::ClassifySelection(const QStringList& items) {
  bool files = false, masks = false;
  // The conditional yields one of the two flags itself, not a copy, so the assignment sets that
  // flag.
  for (const QString& item : items) (IsMask(item) ? masks : files) = true;
  if (files && masks) return QStringLiteral("mix");
  if (masks) return QStringLiteral("folder");
  if (files) return QStringLiteral("file");
  return {};
}

// A list of what is allowed: a type not named here, one added to TArcType later included, is
// refused by Extract until it is entered.
bool TfrmWiz::ReadsType(TArcType type) {
  switch (type) {
    case atAce: case atArc: case atArcExe: case atArj: case atArjExe: case atBh: case atBhExe: case atBz2:
    case atCab: case atGZip: case atJar: case atLha: case atLhaExe: case atLzh: case atLzhExe: case atRar:
    case atRarExe: case atTar: case atUUE: case atZip: case atZipExe: case atZoo:
      return true;
    default:
      return false;
  }
}

void TfrmWiz::setExtractingText(const QString& text) { lblFNExtract->setText(text); }
void TfrmWiz::setAddingText(const QString& text) { lblFNAdd->setText(text); }
int TfrmWiz::extractProgress() const { return prbExtract->value(); }
// The bar's range is 0 to 100, and QProgressBar ignores a value outside its range.
void TfrmWiz::setExtractProgress(int percent) { prbExtract->setValue(percent); }

void TfrmWiz::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // A spontaneous show comes from the window system, for instance when a minimised window is
  // restored; the page and the input must survive that.
  if (e->spontaneous()) return;
  // Each opening starts on the welcome page; child windows coming and going do not.
  tag_ = 0;
  // FormClose lets one call through per opening. Without this reset, closing the wizard after a
  // second opening would do nothing there.
  closing_ = false;
  GoTo(tabBegin);
  // There is no page before the welcome page; btnNextClick enables the button again on leaving it.
  btnBack->setEnabled(false);
  btnNext->setText(ui::St0298);
}

// Switching on covers Back too, so code that ends on a finished page must disable Back again after
// this call.
void TfrmWiz::SetButtonsEnabled(bool on) {
  for (QPushButton* b : {btnNext, btnBack, btnClose, btnHelp, btnUltimate}) b->setEnabled(on);
}

void TfrmWiz::SetHeader(const QString& title, const QString& description) {
  lblTitel->setText(title);
  lblDis->setText(description);
}

void TfrmWiz::GoTo(TPage page) {
  // Must be set before PageChanged, which takes the page from here.
  page_ = page;
  if (page <= tabEndCreate) {
    nbMain->setCurrentIndex(0);
    nbMessage->setCurrentIndex(page);
  } else {
    nbMain->setCurrentIndex(1);
    // The stack counts from its own first page: tabExtract is 5 and tacChoose is 3, so index 2 is
    // shown, the third operation page.
    nbOp->setCurrentIndex(page - tacChoose);
  }
  PageChanged();
}

void TfrmWiz::PageChanged() {
  // Set for every page first, so that a page without a caption of its own does not keep that of
  // the page before.
  btnNext->setText(ui::St0298);
  switch (page_) {
    case tacChoose:
      SetHeader(ui::strWhatT, ui::strWhatD);
      // Coming back to the choice starts a new job, whether by Back, from a finished page or after
      // a failed add. The names and the list are dropped; the radio buttons and check boxes keep
      // their state.
      edtArcNameAdd->clear();
      edtArcName->clear();
      edtExtractFolder->clear();
      lbList->clear();
      break;
    case tabSelArcEx: SetHeader(ui::strSelArcT, ui::strSelArcD); break;
    case tabExtract:
      SetHeader(ui::strExtractT, ui::strExtractD);
      btnNext->setText(ui::St0306);
      break;
    case tabProgressEx:
      SetHeader(ui::strProExt, ui::strProExD);
      btnNext->setText(ui::St0306);
      break;
    case tbSelArcAdd:
      // Creating and adding share this page; only the header tells them apart.
      if (rbUpdate->isChecked()) SetHeader(ui::strSelArcT, ui::strSelArcD);
      else SetHeader(ui::strSelArcAddT, ui::strSelArcAddD);
      break;
    case tabAddFiles:
      SetHeader(ui::strAddFilesT, ui::strAddFilesD);
      btnNext->setText(ui::St0307);
      break;
    case tabProgressAdd:
      SetHeader(ui::strProAddT, ui::strProAddD);
      lblFNAdd->setText(ui::St0308);
      btnNext->setText(ui::St0307);
      break;
    default: break;
  }
}

void TfrmWiz::btnNextClick() {
  const QString name = NameInEdit(edtArcNameAdd);
  // Only the last part of the path goes into the question: for "/a/b.zip" the last slash is at 2,
  // so the text from 3 on, "b.zip", is shown in capitals. Without a slash, lastIndexOf gives -1
  // and the whole name is kept.
  const QString question = ShownName(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1)).toUpper() + ui::St0299;
  // The host may be null; the pages then still change, but nothing is listed, and Extract and
  // Compress return at once.
  TDialogHost* host = DialogHost();
  switch (page_) {
    case tabEndCreate:
    case tabEndEx:
      GoTo(tacChoose);
      // Extract and Compress leave Back disabled on their finished pages, so it has to be enabled
      // here.
      btnBack->setEnabled(true);
      break;
    case tabAddFiles:
      if (lbList->count() == 0) ShowInfo(ui::St0300);
      else Compress();
      break;
    case tbSelArcAdd: {
      if (name.isEmpty()) {
        ShowInfo(ui::St0302);
        break;
      }
      // An existing archive is listed in the host before files are chosen, while a new name has
      // nothing to list yet. If the user wants to create an archive but the file exists, a
      // question comes first: Yes lists it and goes on without deleting it here, No stays on this
      // page so that another name can be picked.
      const bool exists = NameIsFile(name);
      if (exists && rbUpdate->isChecked()) {
        if (host) host->ListArchive(name);
        GoTo(tabAddFiles);
      } else if (!exists && !rbUpdate->isChecked()) {
        GoTo(tabAddFiles);
      } else if (exists) {
        if (ShowMessageBox(question, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes) {
          if (host) host->ListArchive(name);
          GoTo(tabAddFiles);
        }
      }
      break;
    }
    case tabExtract:
      if (edtExtractFolder->text().isEmpty()) ShowInfo(ui::St0303);
      else Extract();
      break;
    case tabSelArcEx:
      if (edtArcName->text().isEmpty()) {
        ShowInfo(ui::St0305);
      } else {
        GoTo(tabExtract);
        // Extract takes the archive from the host and not from this edit, so it has to be listed
        // before Next is clicked on tabExtract.
        if (host) host->ListArchive(NameInEdit(edtArcName));
      }
      break;
    // Create and add both lead to tbSelArcAdd, where the radio buttons are asked again.
    case tacChoose: GoTo(rbExtract->isChecked() ? tabSelArcEx : tbSelArcAdd); break;
    case tabBegin:
      GoTo(tacChoose);
      btnBack->setEnabled(true);
      break;
    default: break;  // progress pages
  }
}

void TfrmWiz::btnBackClick() {
  switch (page_) {
    case tacChoose:
      GoTo(tabBegin);
      btnBack->setEnabled(false);
      break;
    case tabSelArcEx: GoTo(tacChoose); break;
    case tabExtract: GoTo(tabSelArcEx); break;
    case tbSelArcAdd: GoTo(tacChoose); break;
    // The list of files survives this step, as only tacChoose clears it; another archive can be
    // chosen without adding the files anew.
    case tabAddFiles: GoTo(tbSelArcAdd); break;
    default: break;
  }
}

void TfrmWiz::Extract() {
  TDialogHost* host = DialogHost();
  if (!host) return;
  // Nothing listed (not an archive) and 7z, which is listed by another route, are refused too.
  const QString archive = host->OpenArchiveName();
  // The tests run from left to right, so the type is asked only when an archive is listed. A
  // refusal comes before anything is changed: the page, the folder and the buttons stay as they
  // are.
  if (archive.isEmpty() || host->IsSevenZipArchive(archive) || !ReadsType(host->Document().ArcDir1->ArcType())) {
    ShowError(ui::St0304);
    return;
  }
  // A relative folder is taken from the archive's folder: the program never changes the
  // process's current folder.
  QString folder = NameInEdit(edtExtractFolder);
  // With "/data/in/a.zip" listed, "../out" becomes "/data/in/../out" and then "/data/out". An
  // absolute folder is used as it stands.
  if (!folder.startsWith(QLatin1Char('/')))
    folder = QDir::cleanPath(archive.left(archive.lastIndexOf(QLatin1Char('/')) + 1) + folder);
  // Disabled before the host starts, so that Next cannot start a second run while this one is
  // going on.
  SetButtonsEnabled(false);
  // Progress and name are reset before the page appears, so that it does not show the end of an
  // earlier run.
  prbExtract->setValue(0);
  lblFNExtract->clear();
  GoTo(tabProgressEx);
  host->ExtractListed(folder, cbFolderNames->isChecked(), cbOverwrite->isChecked());
  lblExtractedTo->setText(ShownName(folder));
  SetButtonsEnabled(true);
  // After SetButtonsEnabled, which has just enabled Back: a finished page has no step back.
  btnBack->setEnabled(false);
  GoTo(tabEndEx);
  // The folder is opened only if the box is checked, and the sentence about the window appears
  // only if OpenFolder reports success.
  lblDisplayIcons->setVisible(cbDisplayIcons->isChecked() && host->OpenFolder(folder));
}

void TfrmWiz::Compress() {
  TDialogHost* host = DialogHost();
  TCompBase* zip = host ? host->Document().WriterOfRow(QStringLiteral("zip")) : nullptr;
  // Without a host or a Zip writer nothing has been changed yet, so the page simply stays.
  if (!zip) return;
  SetButtonsEnabled(false);
  const QString name = NameInEdit(edtArcNameAdd);
  // The comment of an archive that is updated survives the update.
  std::string comment;
  // The comment is read before the writer touches the file. A new archive has none, and the empty
  // string then means that nothing is put back after the run.
  if (NameIsFile(name)) {
    try {
      TZipKeeper keeper;
      keeper.SetZipFileName(NameBytes(name));
      comment = keeper.GetZipComment();
    } catch (const std::exception&) {
      // An unreadable comment does not stop the add; it is treated like a missing one.
      comment.clear();
    }
  }
  QStringList items;
  for (int i = 0; i < lbList->count(); ++i) items << NameOfItem(lbList->item(i));
  zip->SetArchiveFile(NameBytes(name));
  // Whatever an earlier add left on the shared writer: the wizard only ever adds, in clear.
  zip->SetSwitch(swAdd);
  zip->SetPassword("");
  zip->SetEncryptionMethod(emNone);
  zip->SetAttributes({fsArchive, fsDirectory, fsHidden, fsReadOnly, fsSysFile});
  zip->DefaultDir.clear();
  zip->SetRecurseDirs(ckbSubfolders->isChecked());
  zip->SetStoredDirNames(sdRelative);
  std::vector<std::string> masks;
  for (const QString& item : items) masks.push_back(SpecOf(item));
  zip->SetFileSpec(masks);
  zip->SetDeflateType(dtDeflateN);
  GoTo(tabProgressAdd);

  bool ok = false;
  // The kind decides the passes and overrides the recursion set above: a mixed list needs two runs
  // with different settings, a list of one kind needs one.
  const QString kind = ClassifySelection(items);
  if (kind == QLatin1String("mix")) {
    ok = CompressMixedSelection(*zip, items);
  } else {
    if (kind == QLatin1String("folder")) {
      // Folder masks alone are stored as the second pass of a mixed selection stores them:
      // each folder under its own name, with its subfolders.
      zip->SetRecurseDirs(true);
      zip->SetStoredDirNames(sdRelativeStoreStart);
    } else {
      // Files are chosen one by one with their full names, so no subfolder is to be searched for
      // them.
      zip->SetRecurseDirs(false);
    }
    zip->SetArchiveFile(NameBytes(name));  // probed again just before the run
    ok = host->CompressWith(*zip, masks);
  }
  // This waits until the runs are over, since it writes to the same file. It does not depend on
  // ok: an archive that still exists after a failed add gets its comment back too.
  if (!comment.empty() && NameIsFile(name)) {
    try {
      TZipKeeper keeper;
      keeper.SetZipFileName(NameBytes(name));
      keeper.SetZipComment(comment);
    } catch (const std::exception& e) {
      // The user is told, but ok stays as it is: files that went in count as added even if the
      // comment could not be written.
      ShowError(QString::fromUtf8(e.what()));
    }
  }
  // Success means files went in, not merely that the writer holds a name.
  if (ok && IsArchiveType(zip->ArcType()) && !zip->FileSpec().empty() && NameIsFile(name)) {
    GoTo(tabEndCreate);
    SetButtonsEnabled(true);
    // Must follow SetButtonsEnabled, which turns Back on with the others.
    btnBack->setEnabled(false);
    // The Mail button on the finished page sends the archive the host has listed, so this one has
    // to be listed now.
    host->ListArchive(name);
  } else {
    ShowError(ui::St0301);
    // Going back to the choice also clears the names and the list. Back may stay enabled here, as
    // it leads to the welcome page.
    GoTo(tacChoose);
    SetButtonsEnabled(true);
  }
}

bool TfrmWiz::CompressMixedSelection(TCompBase& zip, const QStringList& items) {
  // Not tested for null: Compress calls this only after it has found a host and a writer.
  TDialogHost* host = DialogHost();
  // Kept as a copy, since the writer's own name is emptied between the runs and has to be set
  // again.
  const std::string name = zip.ArchiveFile();
  std::vector<std::string> files, masks;
  for (const QString& item : items) (IsMask(item) ? masks : files).push_back(SpecOf(item));
  // Files by their names alone.
  zip.SetStoredDirNames(sdNone);
  zip.SetRecurseDirs(false);
  zip.SetArchiveFile(name);
  const bool first = host->CompressWith(zip, files);
  // Folders under their own names with their subfolders; the archive is probed again.
  zip.SetArchiveFile("");
  zip.DefaultDir = "Dummy";
  zip.SetStoredDirNames(sdRelativeStoreStart);
  zip.SetRecurseDirs(true);
  zip.SetArchiveFile(name);
  const bool second = host->CompressWith(zip, masks);
  // The writer is used again for later adds, so the value set for the second run must not stay on
  // it.
  zip.DefaultDir.clear();
  return first && second;
}

void TfrmWiz::btnCloseClick() {
  // Zero lets FormClose end the program. Esc and the title bar do not pass through here; they rely
  // on the zero that showEvent sets.
  tag_ = 0;
  done(QDialog::Rejected);
}

void TfrmWiz::btnUltimateClick() {
  // One makes FormClose leave the program running. It must be set before done, which emits
  // finished and so calls FormClose.
  tag_ = 1;
  if (TDialogHost* host = DialogHost()) host->ReturnFromWizard();
  done(QDialog::Rejected);
}

void TfrmWiz::FormClose() {
  // If closing leads here a second time, the program must not be ended twice; showEvent opens the
  // way again.
  if (closing_) return;
  closing_ = true;
  if (tag_ == 0)
    if (TDialogHost* host = DialogHost()) host->EndProgram();
}

void TfrmWiz::btnHelpClick() { ShowHelpTopic(QStringLiteral("Quillpack_Wizard.htm")); }

namespace {

// An open dialog over the wizard; the chosen files (none when cancelled).
QStringList AskFiles(QWidget* owner, const char* name, const QString& title, const QString& filter,
                     QFileDialog::FileMode mode, const QString& defaultSuffix = {}) {
  QFileDialog od(owner, title);
  od.setObjectName(QString::fromLatin1(name));
  od.setOption(QFileDialog::DontUseNativeDialog);
  // Whether an existing archive may be used is asked in btnNextClick, so the dialog does not ask
  // as well.
  od.setOption(QFileDialog::DontConfirmOverwrite);
  od.setAcceptMode(QFileDialog::AcceptOpen);
  od.setFileMode(mode);
  // This applies to a name typed without a suffix: "new" becomes "new.zip".
  if (!defaultSuffix.isEmpty()) od.setDefaultSuffix(defaultSuffix);
  od.setNameFilters(NameFilters(filter));
  if (ExecModal(&od) != QDialog::Accepted) return {};
  // The dialog shows each byte of a name that is not UTF-8 as U+FFFD: the name on disk is
  // looked up again, so that the file chosen is the one reached.
  QStringList files;
  for (const QString& f : od.selectedFiles())
    if (!f.isEmpty()) files << NameOnDisk(QFileInfo(f).absoluteFilePath());
  return files;
}

}  // namespace

void TfrmWiz::btnBrowseExClick() {
  const QStringList f = AskFiles(this, "odOpen", ui::St0338, ui::od06, QFileDialog::ExistingFile);
  // An empty list means the dialog was cancelled, and the earlier choice then stays in the edit.
  if (!f.isEmpty()) SetNameInEdit(edtArcName, f.first());
}

void TfrmWiz::btnBrowseEx2Click() {
  TfrmBrowse browse(this);
  QString folder = NameInEdit(edtExtractFolder);
  // The folder now in the edit is handed over and replaced only when BrowseForFolder returns true;
  // otherwise the edit keeps its text.
  if (BrowseForFolder(&browse, folder)) SetNameInEdit(edtExtractFolder, folder);
}

void TfrmWiz::btnBrowseAddClick() {
  const bool create = rbCreate->isChecked();
  // A new archive needs AnyFile, so that a name which does not exist yet can be entered; adding
  // asks for an existing file.
  const QStringList f = create ? AskFiles(this, "odOpenadd", ui::St0338, ui::od06, QFileDialog::AnyFile, QStringLiteral("zip"))
                               : AskFiles(this, "odOpenAdd2", ui::St0338, ui::od06, QFileDialog::ExistingFile);
  if (!f.isEmpty()) SetNameInEdit(edtArcNameAdd, f.first());
}

void TfrmWiz::btnAddFilesClick() {
  // Names already on the list are skipped. Creating an item with the list as its parent appends it
  // and makes the list its owner.
  for (const QString& f : AskFiles(this, "odAddFiles", ui::St0342, ui::St0318, QFileDialog::ExistingFiles))
    if (!Listed(lbList, f)) SetNameOfItem(new QListWidgetItem(lbList), f);
}

void TfrmWiz::btnAddFoldersClick() {
  TfrmBrowse browse(this);
  QString folder;
  if (!BrowseForFolder(&browse, folder)) return;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  const QString mask = AddBackslashW(folder) + QStringLiteral("*.*");
  if (!Listed(lbList, folder) && !Listed(lbList, mask)) SetNameOfItem(new QListWidgetItem(lbList), mask);
}

void TfrmWiz::btnRemoveClick() {
  // Runs from the last row to the first, because taking out a row moves those below it up and
  // would make a forward loop skip one. takeItem gives up the list's ownership, so the item has to
  // be deleted here.
  for (int i = lbList->count() - 1; i >= 0; --i)
    if (lbList->item(i)->isSelected()) delete lbList->takeItem(i);
}

void TfrmWiz::btnMailClick() {
  if (TDialogHost* host = DialogHost()) host->MailListedArchive();
}

}  // namespace qp
