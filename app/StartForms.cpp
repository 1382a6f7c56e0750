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
#include "app/Ass.h"
#include "app/Main.h"
#include "app/Tip.h"
#include "common/Browse.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "common/UnicodeForm.h"
#include "engine/read/ArcDir.h"

namespace qp {

namespace {

enum TFieldKind { fkEdit, fkCheck, fkRadio, fkCombo, fkEditCombo, fkLabel, fkPathLabel, fkList, fkMemo, fkDate,
                  fkProgress, fkReport, fkTabs };

struct TField {
  TFieldKind kind;
  const char* name;
  const char* text;   // caption, or "|"-separated items of a combo box
};

enum TButtons { bnOkCancel, bnYesNo, bnClose };

struct TStandIn {
  const char* className;
  const char* caption;
  TButtons buttons;
  std::vector<TField> fields;
};

// What the callers of these dialogs set and read.
const std::vector<TStandIn>& StandIns() {
  static const std::vector<TStandIn> list = {
      {"TfrmConf", "Configuration", bnOkCancel, {{fkCombo, "cboStyle", "Default|Ribbon2013"}}},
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
      {"TfrmWiz", "Wizard", bnClose,
       {{fkLabel, "lblFNExtract", ""}, {fkLabel, "lblFNAdd", ""}, {fkProgress, "prbExtract", ""}}},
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

class TStandInForm : public TUnicodeform {
public:
  TStandInForm(const TStandIn& desc, QWidget* parent) : TUnicodeform(parent) {
    const QString cls = QString::fromLatin1(desc.className);
    setObjectName(FormNameOf(cls));
    setWindowTitle(QString::fromUtf8(desc.caption));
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
          if (!text.isEmpty()) c->addItems(text.split(QLatin1Char('|')));
          c->setCurrentIndex(-1);
          w = c;
          break;
        }
        case fkLabel: w = new QLabel(text); break;
        case fkPathLabel: w = new TPathLabel; break;
        case fkList: w = new QListWidget; break;
        case fkMemo: w = new QPlainTextEdit(text); break;
        case fkDate: w = new QDateEdit(QDate::currentDate()); break;
        case fkProgress: w = new QProgressBar; break;
        case fkReport: {
          auto* t = new QTreeWidget;
          t->setColumnCount(6);
          t->setRootIsDecorated(false);
          w = t;
          break;
        }
        case fkTabs: {
          tabs = new QTabWidget;
          tabs->addTab(new QWidget, QStringLiteral("Name && Location"));
          tabs->addTab(new QWidget, QStringLiteral("Date && Size"));
          w = tabs;
          break;
        }
      }
      w->setObjectName(name);
      if (f.kind == fkTabs) v->addWidget(w);
      else form->addRow(w);
    }
    v->addLayout(form);
    QDialogButtonBox::StandardButtons b = desc.buttons == bnOkCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                          : desc.buttons == bnYesNo  ? QDialogButtonBox::Yes | QDialogButtonBox::No
                                                                     : QDialogButtonBox::Close;
    auto* box = new QDialogButtonBox(b);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::clicked, this, [this, box](QAbstractButton* button) {
      switch (box->standardButton(button)) {
        case QDialogButtonBox::Ok: done(QDialog::Accepted); break;
        case QDialogButtonBox::Yes: done(QMessageBox::Yes); break;
        case QDialogButtonBox::No: done(QMessageBox::No); break;
        default: done(QDialog::Rejected); break;
      }
    });
  }
};

const TStandIn* FindStandIn(const QString& className) {
  for (const TStandIn& s : StandIns())
    if (className == QLatin1String(s.className)) return &s;
  return nullptr;
}

QWidget* MakeStandIn(const QString& className, QWidget* parent) {
  const TStandIn* desc = FindStandIn(className);
  if (!desc) return nullptr;
  auto* form = new TStandInForm(*desc, parent);
  const QStringList params = MainWindow() ? MainWindow()->Params : QStringList();
  if (className == QLatin1String("TfrmDecrypt")) {
    // One encrypted file on the command line: the dialog takes it at creation.
    QObject::connect(form, &QDialog::finished, form, [form] {
      for (const char* n : {"edtInput", "edtOutput", "edtPassword"}) SetControlText(form, QString::fromLatin1(n), {});
    });
    if (params.size() == 1 && QFileInfo(params[0]).fileName().endsWith(QLatin1String(".qpe"))) {
      SetControlText(form, QStringLiteral("edtInput"), params[0]);
      ExecModal(form);
    }
  } else if (className == QLatin1String("TfrmBigFiles")) {
    QObject::connect(form, &QDialog::finished, form, [form] {
      if (SettingsIni) SettingsIni->WriteBool("Misc", "BigFile", !ControlChecked(form, QStringLiteral("cbNever")));
    });
  } else if (className == QLatin1String("TfrmDropAdd")) {
    // "-a" archive paths: list the archive and offer the paths for adding.
    TfrmMain* main = MainWindow();
    if (main && params.size() >= 2 && params[0] == QLatin1String("-a")) {
      SetControlText(form, QStringLiteral("edtArcFile"), params[1]);
      main->ArcDir1->SetArchiveFile(params[1].toStdString());
      main->RefreshList(params[1]);
      auto* box = form->findChild<QListWidget*>(QStringLiteral("lbxFileBox"));
      const QStringList lines = params.size() > 2 ? params[2].split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
      for (QString line : lines) {
        line.remove(QLatin1Char('\r'));
        if (QFileInfo(line).isDir()) line = AddBackslashW(line) + QLatin1Char('*');
        box->addItem(line);
      }
      SetControlText(form, QStringLiteral("lblPath"),
                     box->count() == 1 ? box->item(0)->text() : QString::number(box->count()));
      form->show();
    }
  }
  return form;
}

}  // namespace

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

QString FormNameOf(const QString& className) {
  return className.startsWith(QLatin1Char('T')) ? className.mid(1) : className;
}

void RegisterMainForms() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const TStandIn& s : StandIns()) {
    const QString cls = QString::fromLatin1(s.className);
    RegisterForm(cls, [cls](QWidget* parent) { return MakeStandIn(cls, parent); }, 0);
  }
  RegisterForm(QStringLiteral("TfrmBrowse"), [](QWidget* p) { return new TfrmBrowse(p); }, 1);
  RegisterForm(QStringLiteral("TfrmTip"), [](QWidget* p) { return new TfrmTip(p); }, 1);
  RegisterForm(QStringLiteral("TfrmAss"), [](QWidget* p) { return new TfrmAss(p); }, 1);
  RegisterForm(QStringLiteral("TfrmAbout"), [](QWidget* p) { return new TfrmAbout(p); }, 1);
}

}  // namespace qp
