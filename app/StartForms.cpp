/*
 * Turns a table of dialog descriptions into simple working forms and enters them in the form
 * registry. RegisterMainForms hands over one factory for each table row at rank 0 and seven
 * finished dialogs at rank 1. When a table factory runs, MakeStandIn finds the row and builds a
 * plain TStandInForm or a subclass with a typed interface or behaviour of its own. The base
 * constructor creates the controls and files them by name in fields_, where the subclasses fetch
 * them with Field. The names in the table and in those calls therefore have to agree exactly,
 * upper and lower case included.
 */
#include "app/StartForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "app/About.h"
#include "app/Associations.h"
#include "app/Favorites.h"
#include "app/Options.h"
#include "app/Tip.h"
#include "app/Wizard.h"
#include "common/Browse.h"
#include "common/DialogInterfaces.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "common/UnicodeForm.h"
#include "common/MainState.h"

namespace qp {

namespace {

// Selects the widget TStandInForm creates for a field. A new kind needs its own case in that
// constructor's switch; without one w stays null and the setObjectName call after the switch would
// dereference it.
enum TFieldKind { fkEdit, fkCheck, fkRadio, fkCombo, fkEditCombo, fkLabel, fkPathLabel, fkList, fkMemo, fkDate,
                  fkProgress, fkReport, fkTabs };

// The text matters to the edit, check, radio, combo, label and memo kinds; the other kinds ignore
// it. The pointers refer to string literals, so nothing here owns memory.
struct TField {
  TFieldKind kind;
  const char* name;
  const char* text;   // caption, or "|"-separated items of a combo box
};

// Decides the button row and with it the result codes: bnOkCancel ends in Accepted or Rejected,
// bnYesNo in QMessageBox::Yes or QMessageBox::No, bnClose in Rejected.
enum TButtons { bnOkCancel, bnYesNo, bnClose };

// One row of the table. className is the key for FindStandIn and for the registry, and without its
// leading T it becomes the form's object name. Empty fields give a form with nothing but its
// button row.
struct TStandIn {
  const char* className;
  const char* caption;
  TButtons buttons;
  std::vector<TField> fields;
};

// What the callers of these dialogs set and read.
const std::vector<TStandIn>& StandIns() {
  // Built on the first call and constant from then on, so the pointers FindStandIn returns into it
  // stay valid.
  static const std::vector<TStandIn> list = {
      {"TfrmCreateFolder", "Create Folder", bnOkCancel, {{fkEdit, "edtFolder", ""}}},
      {"TfrmDecrypt", "Decrypt", bnOkCancel,
       {{fkEdit, "edtInput", ""}, {fkEdit, "edtOutput", ""}, {fkEdit, "edtPassword", ""}}},
      {"TfrmSelViewer", "Open with", bnOkCancel,
       {{fkRadio, "rbAsso", "&Associated program"}, {fkRadio, "rbIntern", "&Internal Multi-Viewer"},
        {fkRadio, "rbStandard", "&Viewer"}, {fkEdit, "edtView", ""}}},
      {"TfrmPassword", "Password", bnOkCancel, {{fkEdit, "edtPassword", ""}}},
      {"TfrmFilter", "Filters", bnClose,
       {{fkRadio, "rbInclude", "Include only"}, {fkRadio, "rbExclude", "Exclude only"}, {fkList, "FList", ""},
        {fkEdit, "edtFilter", "*.*"}}},
      {"TfrmOutput", "Output", bnClose, {{fkMemo, "memOutput", ""}}},
      {"TfrmErrorMsgs", "Error Messages", bnClose, {{fkReport, "ListView1", ""}}},
      {"TfrmFind", "Find Files", bnOkCancel,
       {{fkTabs, "pcFind", ""},
        {fkEditCombo, "cboFind", ""},
        {fkRadio, "rbDate1", "All dates"},
        {fkRadio, "rbDate2", "Between"},
        {fkDate, "Date1", ""},
        {fkDate, "date2", ""},
        {fkRadio, "rbSize1", "All sizes"},
        {fkRadio, "rbSize2", "Size"},
        {fkCombo, "cboSize", ">|<|="},
        {fkEdit, "edtSize", ""}}},
      {"TfrmBigFiles", "Quillpack", bnYesNo, {{fkCheck, "cbNever", "Never display this message"}}},
      {"TfrmFtp", "FTP Upload", bnClose, {}},
      {"TfrmFtpConfig", "FTP Profiles", bnClose, {}},
      {"TfrmConfig", "FTP Profile", bnOkCancel, {}},
      {"TfrmUpload", "Upload", bnClose, {}},
      {"TfrmOverwrite", "Confirm File Overwrite", bnYesNo,
       {{fkPathLabel, "lblName", ""}, {fkLabel, "lbldate", ""}, {fkPathLabel, "lblName2", ""},
        {fkLabel, "lblDate2", ""}}},
      {"TfrmUnsafe", "Caution", bnYesNo, {}},
      {"TfrmDropAdd", "Add", bnClose,
       {{fkEdit, "edtArcFile", ""}, {fkList, "lbxFileBox", ""}, {fkLabel, "lblPath", ""}}},
      {"TfrmDl", "Download", bnClose, {}},
      {"TfrmUpdate", "Check for Updates", bnClose, {}},
      {"TdlgArchiverProgress", "Progress", bnClose, {}},
      {"TfrmView", "Viewer", bnClose, {{fkMemo, "memView", ""}}},
      {"TfrmEncrypt", "Encrypt", bnOkCancel, {{fkEdit, "edtInput", ""}, {fkEdit, "edtOutput", ""}}},
      {"TfrmHash", "Checksum", bnClose, {{fkEdit, "boxInputFile", ""}}},
      {"TfrmBackup", "Quillpack Script Wizard", bnClose, {{fkEdit, "edtArcFile", ""}}},
      {"TfrmDialogDummy", "", bnClose, {}},
      {"TfrmProgress", "Progress", bnClose, {{fkPathLabel, "lblFileName", ""}, {fkProgress, "prbFile", ""}}},
      {"TfrmBusy", "Quillpack", bnClose,
       {{fkLabel, "lblBusy", "Quillpack is busy with an archive operation. Open the archive again when it has ended."}}},
  };
  return list;
}

// Builds a form from its table row. The controls exist and are filed in fields_ when this
// constructor ends, so the constructor of a subclass may already call Field.
class TStandInForm : public TUnicodeform {
public:
  TStandInForm(const TStandIn& desc, QWidget* parent) : TUnicodeform(parent) {
    const QString cls = QString::fromLatin1(desc.className);
    setObjectName(FormNameOf(cls));
    setWindowTitle(QString::fromUtf8(desc.caption));
    // Lets other code tell such a form from the real dialog at run time.
    setProperty("StandIn", true);
    new TFormCenter(this);
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    QTabWidget* tabs = nullptr;
    for (const TField& f : desc.fields) {
      const QString name = QString::fromLatin1(f.name);
      const QString text = QString::fromUtf8(f.text);
      QWidget* w = nullptr;
      switch (f.kind) {
        case fkEdit: w = new QLineEdit(text); break;
        case fkCheck: w = new QCheckBox(text); break;
        case fkRadio: w = new QRadioButton(text); break;
        case fkCombo:
        case fkEditCombo: {
          auto* c = new QComboBox;
          c->setEditable(f.kind == fkEditCombo);
          // ">|<|=" gives three items with the indexes 0, 1 and 2. The test is needed because
          // splitting an empty text yields one empty string, which would become a blank item.
          if (!text.isEmpty()) c->addItems(text.split(QLatin1Char('|')));
          // Filling an empty combo box makes Qt select the first item; -1 takes that back, so the
          // box starts with nothing chosen.
          c->setCurrentIndex(-1);
          w = c;
          break;
        }
        case fkLabel: w = new QLabel(text); break;
        case fkPathLabel: w = new TPathLabel; break;
        case fkList: w = new QListWidget; break;
        case fkMemo: w = new QPlainTextEdit(text); break;
        // This is the day the form is created, not the day it is shown. A form kept for later use
        // needs the date set again, as resetForSearch does for date2.
        case fkDate: w = new QDateEdit(QDate::currentDate()); break;
        case fkProgress: w = new QProgressBar; break;
        case fkReport: {
          auto* t = new QTreeWidget;
          // Has to match the six headers and widths that TStandInErrorList sets.
          t->setColumnCount(6);
          t->setRootIsDecorated(false);
          w = t;
          break;
        }
        case fkTabs: {
          tabs = new QTabWidget;
          // The pages stay empty, because the other fields go into the form layout and not into a
          // page. The doubled ampersand shows as a single one and makes no shortcut.
          tabs->addTab(new QWidget, QStringLiteral("Name && Location"));
          tabs->addTab(new QWidget, QStringLiteral("Date && Size"));
          w = tabs;
          break;
        }
      }
      w->setObjectName(name);
      fields_.insert(name, w);
      // The tabs enter the outer layout at once while the form layout joins it after the loop, so
      // the tabs stand above the rows wherever fkTabs is listed. The widgets are made without a
      // parent and get the dialog as parent through these layouts.
      if (f.kind == fkTabs) v->addWidget(w);
      else form->addRow(w);
    }
    v->addLayout(form);
    QDialogButtonBox::StandardButtons b = desc.buttons == bnOkCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                          : desc.buttons == bnYesNo  ? QDialogButtonBox::Yes | QDialogButtonBox::No
                                                                     : QDialogButtonBox::Close;
    auto* box = new QDialogButtonBox(b);
    v->addWidget(box);
    // One handler for the clicked signal keeps the codes apart: Yes and No end with their
    // QMessageBox values, not with Accepted and Rejected. Cancel and Close fall to the default and
    // give Rejected.
    connect(box, &QDialogButtonBox::clicked, this, [this, box](QAbstractButton* button) {
      switch (box->standardButton(button)) {
        case QDialogButtonBox::Ok: done(QDialog::Accepted); break;
        case QDialogButtonBox::Yes: done(QMessageBox::Yes); break;
        case QDialogButtonBox::No: done(QMessageBox::No); break;
        default: done(QDialog::Rejected); break;
      }
    });
  }

protected:
  // One of this form's own fields, by its name in the table above.
  template <class W>
  W* Field(const char* name) const {
    // Gives null when the name is not in the form's row or the widget is of another class. The
    // methods below use the result directly, so renaming a field or changing its kind in the table
    // means changing them too.
    return qobject_cast<W*>(fields_.value(QString::fromLatin1(name)));
  }

private:
  // For lookup alone; the widgets belong to the dialog as its children. A name used twice in one
  // row would keep just the later widget here.
  QHash<QString, QWidget*> fields_;
};

// The stand-ins of the dialogs the window reaches through a typed face.
class TStandInOutput : public TStandInForm, public TOutputDialog {
public:
  using TStandInForm::TStandInForm;
  QPlainTextEdit* log() const override { return Field<QPlainTextEdit>("memOutput"); }
};

class TStandInErrorList : public TStandInForm, public TErrorListDialog {
public:
  // The base constructor has already created ListView1, so errorList finds it here.
  TStandInErrorList(const TStandIn& desc, QWidget* parent) : TStandInForm(desc, parent) {
    QTreeWidget* list = errorList();
    list->setHeaderLabels({QStringLiteral("Classname"), QStringLiteral("Archive"), QStringLiteral("Filename"),
                           QStringLiteral("Error No."), QStringLiteral("Error Message"),
                           QStringLiteral("Extended Message")});
    // The widths add up to 640, which leaves 40 of the form's 680 for margins and frame.
    const int widths[] = {80, 100, 100, 60, 150, 150};
    for (int i = 0; i < 6; ++i) list->setColumnWidth(i, widths[i]);
    resize(680, 260);
  }
  QTreeWidget* errorList() const override { return Field<QTreeWidget>("ListView1"); }
};

class TStandInFind : public TStandInForm, public TFindDialog {
public:
  using TStandInForm::TStandInForm;
  void resetForSearch() override {
    Field<QRadioButton>("rbDate1")->setChecked(true);
    Field<QRadioButton>("rbSize1")->setChecked(true);
    Field<QLineEdit>("edtSize")->clear();
    Field<QTabWidget>("pcFind")->setCurrentIndex(0);
    // What the real dialog does at each show.
    Field<QComboBox>("cboFind")->setEditText(QStringLiteral("*.*"));
    // Set anew at each reset, since the form may have been created on an earlier day. Date1 and
    // cboSize keep their values through a reset.
    Field<QDateEdit>("date2")->setDate(QDate::currentDate());
  }
  TFindCriteria criteria() const override {
    TFindCriteria c;
    c.Mask = Field<QComboBox>("cboFind")->currentText();
    c.DateRange = Field<QRadioButton>("rbDate2")->isChecked();
    c.From = Field<QDateEdit>("Date1")->date();
    c.To = Field<QDateEdit>("date2")->date();
    c.SizeLimit = Field<QRadioButton>("rbSize2")->isChecked();
    // The position in the table's ">|<|=" list is the value: 0 for greater, 1 for less, 2 for
    // equal, -1 when nothing is chosen. Reordering that list would change the meaning of Relation.
    c.Relation = Field<QComboBox>("cboSize")->currentIndex();
    // Handed on as typed; nothing here checks that it is a number.
    c.Size = Field<QLineEdit>("edtSize")->text();
    return c;
  }
  void setCriteria(const TFindCriteria& c) override {
    Field<QComboBox>("cboFind")->setEditText(c.Mask);
    Field<QRadioButton>(c.DateRange ? "rbDate2" : "rbDate1")->setChecked(true);
    // A default QDate is invalid, so criteria without dates leave the two date fields as they
    // were.
    if (c.From.isValid()) Field<QDateEdit>("Date1")->setDate(c.From);
    if (c.To.isValid()) Field<QDateEdit>("date2")->setDate(c.To);
    Field<QRadioButton>(c.SizeLimit ? "rbSize2" : "rbSize1")->setChecked(true);
    Field<QComboBox>("cboSize")->setCurrentIndex(c.Relation);
    Field<QLineEdit>("edtSize")->setText(c.Size);
  }
};

class TStandInBigFiles : public TStandInForm, public TBigFilesDialog {
public:
  // The finished signal follows Yes and No alike, so the choice is stored whatever the answer. The
  // stored flag is the inverse of the box: a checked box writes BigFile as false.
  TStandInBigFiles(const TStandIn& desc, QWidget* parent) : TStandInForm(desc, parent) {
    QObject::connect(this, &QDialog::finished, this, [this] {
      if (SettingsIni) SettingsIni->WriteBool("Misc", "BigFile", !neverShowAgain());
    });
  }
  bool neverShowAgain() const override { return Field<QCheckBox>("cbNever")->isChecked(); }
  void setNeverShowAgain(bool on) override { Field<QCheckBox>("cbNever")->setChecked(on); }
};

class TStandInOverwrite : public TStandInForm, public TOverwriteDialog {
public:
  using TStandInForm::TStandInForm;
  // lblName and lbldate describe the file already there, lblName2 and lblDate2 the incoming one.
  // The uneven capitals are those of the table and have to stay the same in both places.
  void setFiles(const QString& existing, const QString& existingInfo, const QString& incoming,
                const QString& incomingInfo) override {
    Field<TPathLabel>("lblName")->SetCaption(existing);
    Field<QLabel>("lbldate")->setText(existingInfo);
    Field<TPathLabel>("lblName2")->SetCaption(incoming);
    Field<QLabel>("lblDate2")->setText(incomingInfo);
  }
};

class TStandInDropAdd : public TStandInForm, public TDropAddDialog {
public:
  using TStandInForm::TStandInForm;
  void setArchiveFile(const QString& path) override { Field<QLineEdit>("edtArcFile")->setText(path); }
  void clearPaths() override { Field<QListWidget>("lbxFileBox")->clear(); }
  void addPath(const QString& path) override {
    QString item = path;
    // A folder is listed as a mask for its contents, its path ending in *; a file is listed as
    // given.
    if (QFileInfo(path).isDir()) item = AddBackslashW(path) + QLatin1Char('*');
    QListWidget* box = Field<QListWidget>("lbxFileBox");
    box->addItem(item);
    // A single entry is shown by its text, several by their number: after the third path the label
    // reads 3.
    Field<QLabel>("lblPath")->setText(box->count() == 1 ? box->item(0)->text() : QString::number(box->count()));
  }
  // Unlike addPath this looks at nothing on disk; the entry and the label text come from the
  // caller as they are to appear.
  void addItem(const QString& item, const QString& shownPath) override {
    Field<QListWidget>("lbxFileBox")->addItem(item);
    Field<QLabel>("lblPath")->setText(shownPath);
  }
  QStringList paths() const override {
    QStringList items;
    QListWidget* box = Field<QListWidget>("lbxFileBox");
    for (int i = 0; i < box->count(); ++i) items << box->item(i)->text();
    return items;
  }
};

// No progress bar of the archive: the window's own bar shows the run.
class TStandInProgress : public TStandInForm, public TProgressDialog {
public:
  using TStandInForm::TStandInForm;
  void setOperation(const QString&) override {}
  void setFileName(const QString& name) override { Field<TPathLabel>("lblFileName")->SetCaption(name); }
  // Stays -1 whatever setArchiveProgress was given, because that call drops its value.
  int archiveProgress() const override { return -1; }
  void setArchiveProgress(int) override {}
  void setActions(std::function<void()>, std::function<void()>) override {}
};

// One encrypted file on the command line: the dialog takes it at creation.
class TStandInDecrypt : public TStandInForm {
public:
  // Runs the dialog inside its own constructor when there is exactly one parameter and its file
  // name ends in .qpe, so creation does not return before ExecModal does. The ending is compared
  // with case: a.qpe is taken, a.QPE is not. The handler that empties the fields is connected
  // first and so covers this early run too.
  TStandInDecrypt(const TStandIn& desc, QWidget* parent, const QStringList& params) : TStandInForm(desc, parent) {
    QObject::connect(this, &QDialog::finished, this, [this] {
      for (const char* n : {"edtInput", "edtOutput", "edtPassword"}) Field<QLineEdit>(n)->clear();
    });
    if (params.size() == 1 && QFileInfo(params[0]).fileName().endsWith(QLatin1String(".qpe"))) {
      Field<QLineEdit>("edtInput")->setText(params[0]);
      ExecModal(this);
    }
  }
};

// The match is exact, including case; null means the table has no such class.
const TStandIn* FindStandIn(const QString& className) {
  for (const TStandIn& s : StandIns())
    if (className == QLatin1String(s.className)) return &s;
  return nullptr;
}

// A class with an interface or behaviour of its own needs a line here. Without one its name yields
// a plain TStandInForm, which has the controls but not the interface.
QWidget* MakeStandIn(const QString& className, QWidget* parent) {
  const TStandIn* desc = FindStandIn(className);
  if (!desc) return nullptr;
  const auto is = [&className](const char* name) { return className == QLatin1String(name); };
  if (is("TfrmOutput")) return new TStandInOutput(*desc, parent);
  if (is("TfrmErrorMsgs")) return new TStandInErrorList(*desc, parent);
  if (is("TfrmFind")) return new TStandInFind(*desc, parent);
  if (is("TfrmBigFiles")) return new TStandInBigFiles(*desc, parent);
  if (is("TfrmOverwrite")) return new TStandInOverwrite(*desc, parent);
  if (is("TfrmDropAdd")) return new TStandInDropAdd(*desc, parent);
  if (is("TfrmProgress")) return new TStandInProgress(*desc, parent);
  // StartParameters is read when the factory runs, not at registration, so it has to be filled
  // before the forms are created.
  if (is("TfrmDecrypt")) return new TStandInDecrypt(*desc, parent, StartParameters);
  return new TStandInForm(*desc, parent);
}

}  // namespace

// The names are the keys passed to RegisterForm: 25 come from the table, while TfrmConf, TfrmWiz
// and TfrmBrowse come from the rank 1 registrations. A class can be registered without being
// created at start; TfrmBusy and TfrmTip are examples.
const QStringList& StartFormClasses() {
  static const QStringList list = {
      QStringLiteral("TfrmConf"),      QStringLiteral("TfrmCreateFolder"), QStringLiteral("TfrmDecrypt"),
      QStringLiteral("TfrmSelViewer"), QStringLiteral("TfrmPassword"),     QStringLiteral("TfrmFilter"),
      QStringLiteral("TfrmOutput"),    QStringLiteral("TfrmErrorMsgs"),    QStringLiteral("TfrmWiz"),
      QStringLiteral("TfrmFind"),      QStringLiteral("TfrmBigFiles"),     QStringLiteral("TfrmFtp"),
      QStringLiteral("TfrmFtpConfig"), QStringLiteral("TfrmConfig"),       QStringLiteral("TfrmUpload"),
      QStringLiteral("TfrmOverwrite"), QStringLiteral("TfrmUnsafe"),       QStringLiteral("TfrmDropAdd"),
      QStringLiteral("TfrmDl"),        QStringLiteral("TfrmUpdate"),       QStringLiteral("TdlgArchiverProgress"),
      QStringLiteral("TfrmView"),      QStringLiteral("TfrmEncrypt"),      QStringLiteral("TfrmHash"),
      QStringLiteral("TfrmBackup"),    QStringLiteral("TfrmBrowse"),       QStringLiteral("TfrmDialogDummy"),
      QStringLiteral("TfrmProgress")};
  return list;
}

// Drops a single leading capital T, so TToolbarEditForm gives ToolbarEditForm. A name that does
// not start with it comes back unchanged.
QString FormNameOf(const QString& className) {
  return className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
}

// Enters factories and creates no form itself. The flag is set ahead of the work, so a second call
// returns at once and registers nothing twice.
void RegisterMainForms() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const TStandIn& s : StandIns()) {
    const QString cls = QString::fromLatin1(s.className);
    // The name is captured by value because the factory is called long after this loop variable is
    // gone.
    RegisterForm(cls, [cls](QWidget* parent) { return MakeStandIn(cls, parent); }, 0);
  }
  // These seven classes have no row in the table, so MakeStandIn would return null for them; their
  // constructors are registered directly.
  RegisterForm(QStringLiteral("TfrmBrowse"), [](QWidget* p) { return new TfrmBrowse(p); }, 1);
  RegisterForm(QStringLiteral("TfrmTip"), [](QWidget* p) { return new TfrmTip(p); }, 1);
  RegisterForm(QStringLiteral("TfrmAss"), [](QWidget* p) { return new TfrmAss(p); }, 1);
  RegisterForm(QStringLiteral("TfrmAbout"), [](QWidget* p) { return new TfrmAbout(p); }, 1);
  RegisterForm(QStringLiteral("TfrmWiz"), [](QWidget* p) { return new TfrmWiz(p); }, 1);
  RegisterForm(QStringLiteral("TfrmFav"), [](QWidget* p) { return new TfrmFav(p); }, 1);
  RegisterForm(QStringLiteral("TfrmConf"), [](QWidget* p) { return new TfrmConf(p); }, 1);
}

}  // namespace qp
