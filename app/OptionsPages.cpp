// The pages of the options dialog: controls with the names the language files use, in the
// design states the settings file starts from.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/Options.h"
#include "app/tools/FormBuild.h"

namespace qp {

using tools::Named;

namespace {

// The caption goes through fromUtf8, so literals passed here have to be UTF-8. The state is set at
// creation, which makes the last argument of each call the design state of that box.
QCheckBox* Check(QWidget* p, const char* name, const char* text, bool on) {
  auto* c = Named<QCheckBox>(p, name, QString::fromUtf8(text));
  c->setChecked(on);
  return c;
}

// Leaves the button unchecked. The page code checks one button per set, and when it does so
// matters: radio buttons exclude each other among siblings of one parent, and that parent changes
// once Group takes them in.
QRadioButton* Radio(QWidget* p, const char* name, const char* text) {
  return Named<QRadioButton>(p, name, QString::fromUtf8(text));
}

QLineEdit* Edit(QWidget* p, const char* name, const QString& text) {
  auto* e = Named<QLineEdit>(p, name);
  e->setText(text);
  return e;
}

// setLayout hands the layout to the box and makes the widgets already placed in it children of the
// box. Controls are created with the page as parent, so this call is what moves them off the page
// and, for radio buttons, splits them into separate exclusive sets. The layout must come in
// without a parent widget of its own.
QGroupBox* Group(QWidget* p, const char* name, const char* title, QLayout* layout) {
  auto* g = Named<QGroupBox>(p, name, QString::fromUtf8(title));
  g->setLayout(layout);
  return g;
}

// "Folder:" rows: three radios, the last with its box and browse button.
QGroupBox* FolderGroup(QWidget* p, const char* name, const char* title, QRadioButton* a, QRadioButton* b,
                       QRadioButton* c, QLineEdit* edit, QToolButton* browse) {
  // The first two radios get a line each, and the third shares its line with the edit and the
  // button. The stretch of 1 gives the edit the spare width, so the radio and the button keep
  // their natural size. All six controls become children of the returned box, since Group also
  // reparents what sits in the nested row.
  auto* v = new QVBoxLayout;
  v->addWidget(a);
  v->addWidget(b);
  auto* row = new QHBoxLayout;
  row->addWidget(c);
  row->addWidget(edit, 1);
  row->addWidget(browse);
  v->addLayout(row);
  return Group(p, name, title, v);
}

QToolButton* Dots(QWidget* p, const char* name) {
  auto* b = Named<QToolButton>(p, name);
  b->setText(QStringLiteral("..."));
  return b;
}

// Tabs line up in the order of the calls, so moving a Page call also shifts the index of the tabs
// after it. The page comes back without a layout; the caller installs one once its groups exist.
QWidget* Page(QTabWidget* tabs, const char* name, const char* caption) {
  auto* w = Named<QWidget>(tabs, name);
  tabs->addTab(w, QString::fromUtf8(caption));
  return w;
}

}  // namespace

// Needs tbcOptions to exist. Every page follows one pattern: create the controls with the page as
// parent, arrange them in layouts that have no parent yet, wrap those with Group, and finally put
// the boxes into a layout constructed on the page itself. Controls placed in a box end up as its
// children, so they are no longer direct children of the page.
void TfrmConf::BuildViewPages() {
  // ---- View ----
  tbsView = Page(tbcOptions, "tbsView", "View");
  {
    // This array, captions and ColumnBoxes run in parallel: index i must mean the same column in
    // all three. Inserting a column means changing both arrays, the size 13 and the loop bound
    // together.
    static const char* names[13] = {"cbFN",   "cbFileType", "cbModified", "cbSize",   "cbRatio",
                                    "cbPacked", "cbMethod", "cbAttribute", "cbPath",  "cbCRC",
                                    "cbOffset", "cbEncrypted", "cbVolumeID"};
    static const char* captions[13] = {"Name",       "Type", "Modified",    "Size",      "Ratio",
                                       "Packed",     "Method", "Attributes", "Path",      "CRC",
                                       "File Offset", "Encrypted", "Volume ID"};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 13; ++i) {
      ColumnBoxes[i] = Check(tbsView, names[i], captions[i], true);
      // Fills downwards, five boxes to a column. Index 7 (cbAttribute) lands in row 2, column 1,
      // and the last one, index 12, in row 2, column 2.
      grid->addWidget(ColumnBoxes[i], i % 5, i / 5);
    }
    // Index 0 is the Name column. It was checked by the loop above and is then disabled, so the
    // user cannot switch it off.
    ColumnBoxes[0]->setEnabled(false);
    btnDefaultColumns = Named<QPushButton>(tbsView, "btnDefaultColumns", QStringLiteral("&Defaults"));
    // The boxes use rows 0 to 4, so row 5 is the first free one; column 2 is the last column in
    // use.
    grid->addWidget(btnDefaultColumns, 5, 2);
    auto* columns = Group(tbsView, "gbColumns", "Columns", grid);

    rbIcon = Radio(tbsView, "rbIcon", "Large &Icons");
    rbSmall = Radio(tbsView, "rbSmall", "&Small Icons");
    rbList = Radio(tbsView, "rbList", "&List");
    rbReport = Radio(tbsView, "rbReport", "&Report");
    rbThumb = Radio(tbsView, "rbThumb", "T&humbnail");
    rbTile = Radio(tbsView, "rbTile", "&Tile");
    // Checking before grouping is fine here, because these six are the only radios on the page and
    // move into one box together.
    rbReport->setChecked(true);
    auto* sv = new QVBoxLayout;
    for (QRadioButton* r : {rbIcon, rbSmall, rbList, rbReport, rbThumb, rbTile}) sv->addWidget(r);
    auto* style = Group(tbsView, "gbStyle", "View Style", sv);

    cbGrid = Check(tbsView, "cbGrid", "&Gridlines", false);
    cbRow = Check(tbsView, "cbRow", "&Full row select", false);
    cbHot = Check(tbsView, "cbHot", "&HTML style (single click)", false);
    auto* ov = new QVBoxLayout;
    for (QCheckBox* c : {cbGrid, cbRow, cbHot}) ov->addWidget(c);
    // The stretch takes up the height left over when the neighbouring style box with its six rows
    // is taller, which keeps the three check boxes together at the top.
    ov->addStretch(1);
    auto* options = Group(tbsView, "gbListOptions", "List View Options", ov);

    ckbColor = Check(tbsView, "ckbColor", "Enable Color Coded File List", true);
    // Parallel to panelCaptions and ColorPanels, as with the columns above. The order fixes which
    // index of ColorPanels stands for which colour, so all three have to change together.
    static const char* panels[10] = {"pnlBase", "pnlRatio1", "pnlRatio2", "pnlRatio3", "pnlProgram",
                                     "pnlSource", "pnlText", "pnlWeb", "pnlMedia", "pnlImage"};
    static const char* panelCaptions[10] = {"Base", "Ratio 1", "Ratio 2", "Ratio 3", "Program",
                                            "Source Code", "Text", "Web/Office", "Media", "Image"};
    auto* cg = new QGridLayout;
    cg->addWidget(ckbColor, 0, 0, 1, 5);
    for (int i = 0; i < 10; ++i) {
      ColorPanels[i] = Named<QPushButton>(tbsView, panels[i], QString::fromUtf8(panelCaptions[i]));
      // A flat button normally leaves its background unpainted. Filling it automatically makes the
      // button colour of its palette visible, so the panel can serve as a colour swatch.
      ColorPanels[i]->setFlat(true);
      ColorPanels[i]->setAutoFillBackground(true);
      // Row 0 belongs to ckbColor, which spans all five columns, hence the 1 added to the row.
      // Here the filling goes across: index 7 (pnlWeb) gives row 1 + 7 / 5 = 2 and column 7 % 5 =
      // 2.
      cg->addWidget(ColorPanels[i], 1 + i / 5, i % 5);
    }
    btnDefaultColors = Named<QPushButton>(tbsView, "btnDefaultColors", QStringLiteral("Defaults"));
    cg->addWidget(btnDefaultColors, 3, 4);
    auto* colors = Group(tbsView, "gbColors", "Color Coding", cg);

    // Constructed with the page as argument, so this grid becomes the layout of the page at once;
    // the grids above had none because Group installs them on a box. Columns and colours span both
    // columns, while style and options share the middle row.
    auto* g = new QGridLayout(tbsView);
    g->addWidget(columns, 0, 0, 1, 2);
    g->addWidget(style, 1, 0);
    g->addWidget(options, 1, 1);
    g->addWidget(colors, 2, 0, 1, 2);
  }

  // ---- Toolbar ----
  tbsToolbar = Page(tbcOptions, "tbsToolbar", "Toolbar");
  {
    cboShrink = Named<QComboBox>(tbsToolbar, "cboShrink");
    // The entries are told apart by position, Chevron being 0, Wrap 1 and None 2. Adding to an
    // empty combo box selects the first entry, so Chevron is the design state.
    cboShrink->addItems({QStringLiteral("Chevron"), QStringLiteral("Wrap"), QStringLiteral("None")});
    cbHint = Check(tbsToolbar, "cbHint", "&Show tooltips", true);
    cbText = Check(tbsToolbar, "cbText", "Show &text", true);
    cbFix = Check(tbsToolbar, "cbFix", "&Lock Toolbar", false);
    cboStyle = Named<QComboBox>(tbsToolbar, "cboStyle");
    // Eight themes with indexes 0 to 7. Default is first and therefore the one selected initially;
    // a theme inserted in the middle would shift the indexes of those after it.
    cboStyle->addItems({QStringLiteral("Default"), QStringLiteral("Aluminium"), QStringLiteral("Athen"),
                        QStringLiteral("BlitzByte"), QStringLiteral("Office 2007 Blue"),
                        QStringLiteral("Office 2007 Silver"), QStringLiteral("Office 2007 Black"),
                        QStringLiteral("Xito")});
    btnButtons = Named<QPushButton>(tbsToolbar, "btnButtons", QStringLiteral("Select &Buttons..."));
    edtSkin = Named<QLineEdit>(tbsToolbar, "edtSkin");
    btnSkin = Dots(tbsToolbar, "btnSkin");
    imgSkin = Named<QLabel>(tbsToolbar, "imgSkin");
    // Keeps the framed area at least 60 pixels high even while there is no picture in it, so the
    // layout does not collapse it to a line.
    imgSkin->setMinimumHeight(60);
    imgSkin->setFrameShape(QFrame::StyledPanel);
    auto* f = new QGridLayout;
    f->addWidget(Named<QLabel>(tbsToolbar, "lblShrink", QStringLiteral("Shrink mode:")), 0, 0);
    f->addWidget(cboShrink, 0, 1);
    f->addWidget(cbHint, 1, 0, 1, 2);
    f->addWidget(cbText, 2, 0, 1, 2);
    f->addWidget(cbFix, 3, 0, 1, 2);
    f->addWidget(btnButtons, 4, 0);
    auto* tb = Group(tbsToolbar, "gbToolbar", "Toolbar", f);
    auto* s = new QGridLayout;
    s->addWidget(Named<QLabel>(tbsToolbar, "lblStyle", QStringLiteral("Theme:")), 0, 0);
    // The grid has three columns. The combo box spans the last two, the edit the first two, which
    // leaves column 2 of row 1 for the browse button, and the picture takes the full width below.
    s->addWidget(cboStyle, 0, 1, 1, 2);
    s->addWidget(edtSkin, 1, 0, 1, 2);
    s->addWidget(btnSkin, 1, 2);
    s->addWidget(imgSkin, 2, 0, 1, 3);
    auto* skin = Group(tbsToolbar, "gbSkin", "Theme", s);
    auto* v = new QVBoxLayout(tbsToolbar);
    v->addWidget(tb);
    v->addWidget(skin);
    v->addStretch(1);
  }

  // ---- Folders ----
  tbsFolders = Page(tbcOptions, "tbsFolders", "Folders");
  {
    // The nine radios of this page all start as siblings. Checking rbExLast, rbAddLast and
    // rbStartLast at this stage would leave only rbStartLast checked, as each check clears the
    // previous one. That is why the design state is set at the end, after FolderGroup has given
    // each set its own parent.
    rbExOpen = Radio(tbsFolders, "rbExOpen", "Open archive folder");
    rbExLast = Radio(tbsFolders, "rbExLast", "Last extract folder");
    rbExFolder = Radio(tbsFolders, "rbExFolder", "Folder:");
    edtExFolder = Named<QLineEdit>(tbsFolders, "edtExFolder");
    btnBrowse7 = Dots(tbsFolders, "btnBrowse7");
    rbAddOpen = Radio(tbsFolders, "rbAddOpen", "Open archive folder");
    rbAddLast = Radio(tbsFolders, "rbAddLast", "Last add folder");
    rbAddFolder = Radio(tbsFolders, "rbAddFolder", "Folder:");
    edtAddFolder = Named<QLineEdit>(tbsFolders, "edtAddFolder");
    btnBrowse6 = Dots(tbsFolders, "btnBrowse6");
    rbStartopen = Radio(tbsFolders, "rbStartopen", "System default");
    rbStartLast = Radio(tbsFolders, "rbStartLast", "Last open archive");
    rbStartFolder = Radio(tbsFolders, "rbStartFolder", "Folder:");
    edtStartfolder = Named<QLineEdit>(tbsFolders, "edtStartfolder");
    btnBrowse5 = Dots(tbsFolders, "btnBrowse5");
    // The edit and button members are passed to the helper rather than assigned here. What comes
    // back is a row layout, which Group below installs on a box like those built by hand.
    QHBoxLayout* checkout = tools::BrowseRow(tbsFolders, "edtCheckout", "btnBrowse4", edtCheckout, btnBrowse4);
    QHBoxLayout* temp = tools::BrowseRow(tbsFolders, "edtTemp", "btnBrowse3", edtTemp, btnBrowse3);
    auto* v = new QVBoxLayout(tbsFolders);
    v->addWidget(FolderGroup(tbsFolders, "gbExtract", " Default extract folder ", rbExOpen, rbExLast, rbExFolder,
                             edtExFolder, btnBrowse7));
    v->addWidget(FolderGroup(tbsFolders, "gbAdd", " Default add folder ", rbAddOpen, rbAddLast, rbAddFolder,
                             edtAddFolder, btnBrowse6));
    v->addWidget(FolderGroup(tbsFolders, "gbStart", " Start-up folder ", rbStartopen, rbStartLast, rbStartFolder,
                             edtStartfolder, btnBrowse5));
    v->addWidget(Group(tbsFolders, "gbCheckout", " Checkout base folder ", checkout));
    v->addWidget(Group(tbsFolders, "gbTemp", " Temp folder", temp));
    // Checked once each group holds its radios (siblings of one parent exclude each other).
    for (QRadioButton* r : {rbExLast, rbAddLast, rbStartLast}) r->setChecked(true);
    v->addStretch(1);
  }
}

// Same pattern as BuildViewPages, and it too needs tbcOptions. The boxes on the file format and
// shell pages are kept in members instead of locals, so other methods can reach a whole group at
// once.
void TfrmConf::BuildSystemPages() {
  // ---- File formats ----
  tbsFormats = Page(tbcOptions, "tbsFormats", "File Formates");
  {
    FList = Named<QTreeWidget>(tbsFormats, "FList");
    // The column count comes before the resize mode further down, because a mode can only be set
    // on a header section that exists.
    FList->setColumnCount(2);
    FList->setHeaderLabels({QStringLiteral("Extension"), QStringLiteral("Program")});
    // Without root decoration the tree shows no expander space and reads as a flat two-column
    // list.
    FList->setRootIsDecorated(false);
    // Extension takes just the width its entries need, leaving the remaining width to Program.
    FList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    btnSelect = Named<QPushButton>(tbsFormats, "btnSelect", QStringLiteral("&Select all"));
    btnDeselect = Named<QPushButton>(tbsFormats, "btnDeselect", QStringLiteral("&Deselect all"));
    btnAssociate = Named<QPushButton>(tbsFormats, "btnAssociate", QStringLiteral("&Associate now"));
    btnHelp2 = Named<QPushButton>(tbsFormats, "btnHelp2", QStringLiteral("&Help"));
    cbCheck = Check(tbsFormats, "cbCheck", "&Check association on program start", true);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnSelect, btnDeselect, btnAssociate, btnHelp2}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* g = new QGridLayout;
    g->addWidget(FList, 0, 0);
    g->addLayout(buttons, 0, 1);
    g->addWidget(cbCheck, 1, 0, 1, 2);
    gbFormat = Group(tbsFormats, "gbFormat", "Associations", g);
    lblDisabled = Named<QLabel>(tbsFormats, "lblDisabled", QStringLiteral("This Page is disabeld in Portable Mode."));
    // The notice shares the page layout with gbFormat but starts hidden, and a hidden widget takes
    // no room. Hiding the box and showing the label is therefore enough to swap them, with no
    // change to the layout.
    lblDisabled->hide();
    auto* v = new QVBoxLayout(tbsFormats);
    v->addWidget(gbFormat);
    v->addWidget(lblDisabled);
  }

  // ---- Shell extension ----
  tbsShl = Page(tbcOptions, "tbsShl", "Explorer Shell Extension");
  {
    // The extension itself starts off, while the menu items further down start on. Nothing in this
    // method links the two states.
    cbShell = Check(tbsShl, "cbShell", "&Use shell extension", false);
    btnInstall = Named<QPushButton>(tbsShl, "btnInstall", QStringLiteral("Install/Uninstall "));
    auto* sh = new QHBoxLayout;
    sh->addWidget(cbShell);
    sh->addStretch(1);
    sh->addWidget(btnInstall);
    gbShl = Group(tbsShl, "gbShl", "Shell Extension", sh);
    ckbIcons = Check(tbsShl, "ckbIcons", "&Display icons on context menus", true);
    ckbSubMenu = Check(tbsShl, "ckbSubMenu", "Display context menu items in a &submenu", true);
    auto* gen = new QVBoxLayout;
    gen->addWidget(ckbIcons);
    gen->addWidget(ckbSubMenu);
    gbGen = Group(tbsShl, "gbGen", "General", gen);
    ckbAddtoZip = Check(tbsShl, "ckbAddtoZip", "&Add to Archive...", true);
    ckbAddTo7z = Check(tbsShl, "ckbAddTo7z", "Add to <file name>.7z", true);
    ckbAddto = Check(tbsShl, "ckbAddto", "A&dd to <file name>.zip", true);
    ckbExtractTo = Check(tbsShl, "ckbExtractTo", "&Extract to...", true);
    ckbExtractToHere = Check(tbsShl, "ckbExtractToHere", "Extract to &here", true);
    ckbSeparate = Check(tbsShl, "ckbSeparate", "Extract to separate &folders", true);
    ckbExtractToFolder = Check(tbsShl, "ckbExtractToFolder", "E&xtract to <folder name>", true);
    ckbSFX = Check(tbsShl, "ckbSFX", "&Create Self-Extractor (.EXE)", true);
    ckbZipMail = Check(tbsShl, "ckbZipMail", "&Zip and E-Mail", true);
    ckbZipMailEx = Check(tbsShl, "ckbZipMailEx", "Zip and E-Mail Ex&tra...", true);
    ckbMail = Check(tbsShl, "ckbMail", "E-&Mail", true);
    ckbOpen = Check(tbsShl, "ckbOpen", "&Open with Quillpack ", true);
    ckbMd5 = Check(tbsShl, "ckbMd5", "MD&5 Checksum", true);
    auto* items = new QGridLayout;
    int i = 0;
    for (QCheckBox* c : {ckbAddtoZip, ckbAddTo7z, ckbAddto, ckbExtractTo, ckbExtractToHere, ckbSeparate,
                         ckbExtractToFolder, ckbSFX, ckbZipMail, ckbZipMailEx, ckbMail, ckbOpen, ckbMd5}) {
      // Seven items to a column, filled downwards in list order. Index 6 (ckbExtractToFolder) ends
      // column 0, index 7 (ckbSFX) opens column 1, and index 12 (ckbMd5) sits in row 5 there.
      // Reordering the list moves the boxes on screen.
      items->addWidget(c, i % 7, i / 7);
      ++i;
    }
    gbContext = Group(tbsShl, "gbContext", "Context Menu Items", items);
    ckbFast = Check(tbsShl, "ckbFast", "Use &fast mode (check extension only)", true);
    auto* fast = new QVBoxLayout;
    fast->addWidget(ckbFast);
    gbFastmode = Group(tbsShl, "gbFastmode", "Fast Mode", fast);
    lblDisabled2 = Named<QLabel>(tbsShl, "lblDisabled2", QStringLiteral("This Page is disabeld in Portable Mode."));
    lblDisabled2->hide();
    auto* v = new QVBoxLayout(tbsShl);
    // The element type is spelled out because the list mixes QGroupBox and QLabel pointers, from
    // which a plain braced list could not deduce a common type.
    for (QWidget* w : std::initializer_list<QWidget*>{gbShl, gbGen, gbContext, gbFastmode, lblDisabled2})
      v->addWidget(w);
    v->addStretch(1);
  }

  // ---- Security ----
  tbsSec = Page(tbcOptions, "tbsSec", "Security");
  {
    UnsaveList = Named<QListWidget>(tbsSec, "UnsaveList");
    // Several rows can be selected with Ctrl or Shift, so code that reads the selection must
    // expect more than one item.
    UnsaveList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    edtAddUnsave = Named<QLineEdit>(tbsSec, "edtAddUnsave");
    btnAddUnsafe = Named<QPushButton>(tbsSec, "btnAddUnsafe", QStringLiteral("&Add"));
    btnRemove = Named<QPushButton>(tbsSec, "btnRemove", QStringLiteral("&Remove"));
    btnDefault = Named<QPushButton>(tbsSec, "btnDefault", QStringLiteral("&Default"));
    rbOn = Radio(tbsSec, "rbOn", "On (recommended)");
    rbOff = Radio(tbsSec, "rbOff", "Off (not recommended)");
    rbOn->setChecked(true);
    cbCaution = Check(tbsSec, "cbCaution", "Caution", true);
    // Hidden but still in the row layout, where it takes no space. It starts checked, matching
    // rbOn, but no connection is made here that would keep it in step with the two radios.
    cbCaution->hide();
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(edtAddUnsave);
    for (QPushButton* b : {btnAddUnsafe, btnRemove, btnDefault}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* list = new QHBoxLayout;
    list->addWidget(UnsaveList, 1);
    list->addLayout(buttons);
    auto* caution = new QHBoxLayout;
    caution->addWidget(rbOn);
    caution->addWidget(rbOff);
    caution->addWidget(cbCaution);
    caution->addStretch(1);
    auto* v = new QVBoxLayout(tbsSec);
    // The stretch of 1 gives this box the spare height, so the list grows with the dialog and the
    // caution row stays at its natural height.
    v->addWidget(Group(tbsSec, "gbUnsafe", "Potentially unsafe file types", list), 1);
    v->addWidget(Group(tbsSec, "gbCaution", "Caution messages", caution));
  }

  // ---- Passwords ----
  tbsPwd = Page(tbcOptions, "tbsPwd", "Passwords");
  {
    ckbLowercase = Check(tbsPwd, "ckbLowercase", "at least one lower case character (a-z)", false);
    ckbUppercase = Check(tbsPwd, "ckbUppercase", "at least one upper case character (A-Z)", false);
    ckbNumber = Check(tbsPwd, "ckbNumber", "at least one numeric character  (0-9)", false);
    ckbPunkt = Check(tbsPwd, "ckbPunkt", "at least one symbol character (!,@,#,$,%,^,*,...)", false);
    sePassword = Named<QSpinBox>(tbsPwd, "sePassword");
    // A spin box starts at 0, which this range keeps. Together with the four unchecked boxes the
    // design state therefore asks for no particular password.
    sePassword->setRange(0, 999);
    auto* len = new QHBoxLayout;
    len->addWidget(Named<QLabel>(tbsPwd, "lblPassword", QStringLiteral("Minimum password length")));
    len->addWidget(sePassword);
    len->addStretch(1);
    auto* g = new QVBoxLayout;
    g->addLayout(len);
    for (QCheckBox* c : {ckbLowercase, ckbUppercase, ckbNumber, ckbPunkt}) g->addWidget(c);
    auto* v = new QVBoxLayout(tbsPwd);
    v->addWidget(Group(tbsPwd, "gbPassword", "Password rules", g));
    v->addStretch(1);
  }
}

// Uses the same pattern as the other two builders. Where a page has two sets of radios or shares a
// row counter between grids, the order of the steps matters.
void TfrmConf::BuildSettingPages() {
  // ---- Checksum options ----
  tbsMD5 = Page(tbcOptions, "tbsMD5", "Checksum Options");
  {
    rbDefault = Radio(tbsMD5, "rbDefault", "Specify a Default File Name:");
    rbFilename = Radio(tbsMD5, "rbFilename", "Use File Name");
    rbDefault->setChecked(true);
    edtDefault = Edit(tbsMD5, "edtDefault", QStringLiteral("checksum"));
    auto* name = new QGridLayout;
    name->addWidget(rbDefault, 0, 0);
    name->addWidget(edtDefault, 0, 1);
    name->addWidget(rbFilename, 1, 0);
    // The first set must be boxed before the delimiter radios are checked. By then rbDefault and
    // rbFilename are children of gbName, so checking rbAst cannot clear rbDefault, which it would
    // if all five were still siblings on the page.
    auto* nameBox = Group(tbsMD5, "gbName", "Checksum file name", name);
    rbAst = Radio(tbsMD5, "rbAst", "Space-&Asterisk \" *\"");
    rbSpace = Radio(tbsMD5, "rbSpace", "&Two Spaces \"  \"");
    rbBar = Radio(tbsMD5, "rbBar", "&Vertical Bar \"|\"");
    rbAst->setChecked(true);
    auto* delim = new QVBoxLayout;
    for (QRadioButton* r : {rbAst, rbSpace, rbBar}) delim->addWidget(r);
    auto* delimBox = Group(tbsMD5, "gbDelimiter", "Item delimiter", delim);
    // The doubled ampersand shows as a single one; the one before "Save" marks the shortcut
    // letter.
    ckbDate = Check(tbsMD5, "ckbDate", "&Save Date && Time to Checksum File", true);
    auto* v = new QVBoxLayout(tbsMD5);
    v->addWidget(nameBox);
    v->addWidget(delimBox);
    v->addWidget(ckbDate);
    v->addStretch(1);
  }

  // ---- FTP profiles ----
  tbsFTP = Page(tbcOptions, "tbsFTP", "FTP Profiles");
  {
    lbName = Named<QListWidget>(tbsFTP, "lbName");
    btnNew = Named<QPushButton>(tbsFTP, "btnNew", QStringLiteral("New Profile"));
    btnEdit = Named<QPushButton>(tbsFTP, "btnEdit", QStringLiteral("Edit Frofile"));
    btnDelete = Named<QPushButton>(tbsFTP, "btnDelete", QStringLiteral("Delete Profile"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnNew, btnEdit, btnDelete}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* h = new QHBoxLayout(tbsFTP);
    h->addWidget(lbName, 1);
    h->addLayout(buttons);
  }

  // ---- Viewer options ----
  tbsViewOptions = Page(tbcOptions, "tbsViewOptions", "Viewer Options");
  {
    // The file type lists come from DesignViewerOptions instead of literals here, so a changed
    // default belongs there. The edits take their text once; later changes in an edit do not reach
    // d.
    const TViewerOptions& d = DesignViewerOptions();
    edtViewerText = Edit(tbsViewOptions, "edtViewerText", d.Text);
    edtViewerImages = Edit(tbsViewOptions, "edtViewerImages", d.Images);
    edtViewerMedia = Edit(tbsViewOptions, "edtViewerMedia", d.Media);
    edtViewerInternet = Edit(tbsViewOptions, "edtViewerInternet", d.Internet);
    edtCpp = Edit(tbsViewOptions, "edtCpp", d.Cpp);
    edtCs = Edit(tbsViewOptions, "edtCs", d.Cs);
    edtjava = Edit(tbsViewOptions, "edtjava", d.Java);
    edtbasic = Edit(tbsViewOptions, "edtbasic", d.Basic);
    edtHtml = Edit(tbsViewOptions, "edtHtml", d.Html);
    edtRuby = Edit(tbsViewOptions, "edtRuby", d.Ruby);
    edtPython = Edit(tbsViewOptions, "edtPython", d.Python);
    edtPHP = Edit(tbsViewOptions, "edtPHP", d.Php);
    edtPascal = Edit(tbsViewOptions, "edtPascal", d.Pascal);
    ckbHtml = Check(tbsViewOptions, "ckbHtml", "Use Syntax Highlighting for HTML Files", false);
    seFiles = Named<QSpinBox>(tbsViewOptions, "seFiles");
    seSolid = Named<QSpinBox>(tbsViewOptions, "seSolid");
    // The range is widened before the values are set, since a spin box clamps to the range it has
    // at that moment. The usual 0 to 99 would hold 10 and 5, but a default such as 200 set earlier
    // would be cut to 99. The labels below give the unit as MB.
    for (QSpinBox* s : {seFiles, seSolid}) s->setRange(0, 100000);
    seFiles->setValue(10);
    seSolid->setValue(5);
    cboViewMode = Named<QComboBox>(tbsViewOptions, "cboViewMode");
    cboViewMode->addItems({QStringLiteral("Always"), QStringLiteral("Smart"), QStringLiteral("Disabled")});
    // Index 1 is Smart, so it depends on the order of the three entries above.
    cboViewMode->setCurrentIndex(1);
    QHBoxLayout* viewer = tools::BrowseRow(tbsViewOptions, "edtViewer", "btnBrowse1", edtViewer, btnBrowse1);
    btnRestore = Named<QPushButton>(tbsViewOptions, "btnRestore", QStringLiteral("Restore Default Viewer Settings"));

    auto* types = new QGridLayout;
    // The table copies the pointers as they are now, so it has to come after the edits have been
    // created. To add a file type, create its edit first and then add a row.
    const struct {
      const char* caption;
      QLineEdit* edit;
    } typeRows[] = {{"Text:", edtViewerText}, {"Images:", edtViewerImages}, {"Media:", edtViewerMedia},
                    {"Web/Office:", edtViewerInternet}};
    int r = 0;
    for (const auto& t : typeRows) {
      types->addWidget(new QLabel(QString::fromUtf8(t.caption), tbsViewOptions), r, 0);
      // The label is placed with the current r and the increment happens only here, so both land
      // in the same row. After four entries r is 4, the free row in which btnRestore goes.
      types->addWidget(t.edit, r++, 1);
    }
    types->addWidget(btnRestore, r, 1, Qt::AlignRight);
    auto* syntax = new QGridLayout;
    const struct {
      const char* caption;
      QLineEdit* edit;
    } syntaxRows[] = {{"C++:", edtCpp},   {"C#:", edtCs},       {"Java:", edtjava}, {"Basic:", edtbasic},
                      {"HTML:", edtHtml}, {"Ruby:", edtRuby},   {"Python:", edtPython}, {"PHP:", edtPHP},
                      {"Pascal:", edtPascal}};
    // The counter is shared with the grid above and would otherwise still be 4, which would start
    // this grid in the wrong cell.
    r = 0;
    for (const auto& t : syntaxRows) {
      // Five entries per block, each block two grid columns wide: label, then edit. Ruby, index 5,
      // gets row 0 with columns 2 and 3; Pascal, index 8, gets row 3 with the same columns.
      syntax->addWidget(new QLabel(QString::fromUtf8(t.caption), tbsViewOptions), r % 5, (r / 5) * 2);
      syntax->addWidget(t.edit, r % 5, (r / 5) * 2 + 1);
      ++r;
    }
    // Row 5 lies just below the five entry rows, and the span of 4 covers both label and edit
    // pairs.
    syntax->addWidget(ckbHtml, 5, 0, 1, 4);
    auto* preview = new QGridLayout;
    preview->addWidget(new QLabel(QStringLiteral("Preview:"), tbsViewOptions), 0, 0);
    preview->addWidget(cboViewMode, 0, 1);
    preview->addWidget(new QLabel(QStringLiteral("Preview files smaler than:"), tbsViewOptions), 1, 0);
    preview->addWidget(seFiles, 1, 1);
    preview->addWidget(new QLabel(QStringLiteral("MB"), tbsViewOptions), 1, 2);
    preview->addWidget(new QLabel(QStringLiteral("Preview 7zip, CAB archives smaller than:"), tbsViewOptions), 2, 0);
    preview->addWidget(seSolid, 2, 1);
    preview->addWidget(new QLabel(QStringLiteral("MB"), tbsViewOptions), 2, 2);
    auto* v = new QVBoxLayout(tbsViewOptions);
    v->addWidget(Group(tbsViewOptions, "gbTypes", "Internal viewer file types", types));
    v->addWidget(Group(tbsViewOptions, "gbSyntax", "Syntax highlighting", syntax));
    v->addWidget(Group(tbsViewOptions, "gbExternal", " External Viewer ", viewer));
    v->addWidget(Group(tbsViewOptions, "gbPreview", "Preview", preview));
  }

  // ---- Language ----
  tbsLanguage = Page(tbcOptions, "tbsLanguage", "Language");
  {
    cboLanguage = Named<QComboBox>(tbsLanguage, "cboLanguage");
    // English is the only entry added here and is selected by being the first.
    cboLanguage->addItem(QStringLiteral("English"));
    auto* h = new QHBoxLayout;
    h->addWidget(cboLanguage, 1);
    auto* v = new QVBoxLayout(tbsLanguage);
    v->addWidget(Group(tbsLanguage, "gbLanguage", "Language", h));
    v->addStretch(1);
  }

  // ---- Miscellaneous ----
  tbsMis = Page(tbcOptions, "tbsMis", "Miscellaneous");
  {
    cbZipComment = Check(tbsMis, "cbZipComment", "Show &comments when opening zip files", false);
    cbOnTop = Check(tbsMis, "cbOnTop", "Allways have Quillpack on &top", false);
    cbPrompt = Check(tbsMis, "cbPrompt", "Prompt when \"&View\" button is pushed", true);
    cbStoreComp = Check(tbsMis, "cbStoreComp", "St&ore already compressed files", true);
    cbShowProgress = Check(tbsMis, "cbShowProgress", "Show \"&Progress\" dialog", true);
    cbAscii = Check(tbsMis, "cbAscii", "Use Ascii Translation with &GZip compressed files", false);
    cbUpdate = Check(tbsMis, "cbUpdate", "Ask to &update archive if file has been changed", true);
    cbBigfile = Check(tbsMis, "cbBigfile", "Big Zip file warning (warn if a big Zip file may not be compatible)", true);
    cbEmpty = Check(tbsMis, "cbEmpty", "Store empt&y sub folders", true);
    cbPrevBar = Check(tbsMis, "cbPrevBar", "Show Preview Toolbar with Ribbon", false);
    cbAutoOpen = Check(tbsMis, "cbAutoOpen", "&Automatically show the opendialog at start up", false);
    cbDesktop = Check(tbsMis, "cbDesktop", "Include Quillpack on the &desktop", false);
    cbStartMenu = Check(tbsMis, "cbStartMenu", "Include Quillpack in the &startmenu", false);
    auto* v = new QVBoxLayout(tbsMis);
    // Eleven of the thirteen boxes go straight onto the page. cbDesktop and cbStartMenu are left
    // out because they go into the Shortcuts box below; a widget can sit in only one layout.
    for (QCheckBox* c : {cbZipComment, cbOnTop, cbPrompt, cbStoreComp, cbShowProgress, cbAscii, cbUpdate, cbBigfile,
                         cbEmpty, cbPrevBar, cbAutoOpen})
      v->addWidget(c);
    auto* links = new QVBoxLayout;
    links->addWidget(cbDesktop);
    links->addWidget(cbStartMenu);
    v->addWidget(Group(tbsMis, "gbShortcuts", "Shortcuts", links));
    v->addStretch(1);
  }
}

}  // namespace qp
