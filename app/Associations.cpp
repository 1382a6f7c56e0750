/*
 * Offers at start to make the program the handler of its archive types, and reads the current
 * user's registrations. The dialog does no registering itself: Yes stores the choice about asking
 * again and starts a separate registrar program, while No just stores the choice. The two free
 * functions share one reader of default values under Software\Classes and touch neither the dialog
 * nor the settings.
 */
#include "app/Associations.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/HelpTopic.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "platform/registry.h"

namespace qp {

TfrmAss::TfrmAss(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmAss"));
  setWindowTitle(QStringLiteral("Quillpack"));
  new TFormCenter(this);
  lblmain = new QLabel(QStringLiteral("For full access to Quillpack's shell interface, Quillpack\n"
                                      "must be properly associated with all supported archives.\n"
                                      "Quillpack is not currently associated with all supported archives."),
                       this);
  lblmain->setObjectName(QStringLiteral("lblmain"));
  lblAsso = new QLabel(QStringLiteral("Associate Quillpack with all supported archives now?"), this);
  lblAsso->setObjectName(QStringLiteral("lblAsso"));
  cbNever = new QCheckBox(QStringLiteral("Never display this message"), this);
  cbNever->setObjectName(QStringLiteral("cbNever"));
  btnYes = new QPushButton(QStringLiteral("&Yes"), this);
  btnYes->setObjectName(QStringLiteral("btnYes"));
  btnYes->setDefault(true);
  btnNo = new QPushButton(QStringLiteral("&No"), this);
  btnNo->setObjectName(QStringLiteral("btnNo"));
  btnHelp = new QPushButton(QStringLiteral("&Help"), this);
  btnHelp->setObjectName(QStringLiteral("btnHelp"));
  auto* v = new QVBoxLayout(this);
  v->addWidget(lblmain);
  v->addWidget(lblAsso);
  v->addWidget(cbNever);
  auto* h = new QHBoxLayout;
  h->addWidget(btnHelp);
  h->addStretch(1);
  h->addWidget(btnYes);
  h->addWidget(btnNo);
  v->addLayout(h);
  // The name is appended without a separator, so ProgramFolder() has to end in one.
  RegistrarPath = QString::fromStdString(ProgramFolder()) + QStringLiteral("qpreg");
  // Accepted means that Yes was pressed, not that the associations are in place.
  connect(btnYes, &QPushButton::clicked, this, [this] {
    btnYesClick();
    done(QDialog::Accepted);
  });
  connect(btnNo, &QPushButton::clicked, this, [this] {
    btnNoClick();
    done(QDialog::Rejected);
  });
  connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("Windows_Association.htm")); });
}

void TfrmAss::btnYesClick() {
  // The choice about asking again is stored before the registrar starts, and stays.
  if (SettingsIni) SettingsIni->WriteBool("Asso", "Asso", !cbNever->isChecked());
  // The registrar runs detached, so the error covers a failed start and not what the registrar
  // does later.
  if (!QProcess::startDetached(RegistrarPath, {QStringLiteral("/a")})) ShowError(ui::St0232);
}

void TfrmAss::btnNoClick() {
  if (SettingsIni) SettingsIni->WriteBool("Asso", "Asso", !cbNever->isChecked());
}

namespace {

// The read's own result is dropped; callers judge by the text, which starts out empty.
std::string ClassesValue(const std::string& key) {
  std::string value;
  platform::RegistryReadString(platform::RegistryRoot::CurrentUser, "Software\\Classes\\" + key, "", value);
  return value;
}

}  // namespace

// Two steps: the extension's key names a class, and that class's open command names the program. A
// quoted command is cut at its closing quote, so "/opt/my app/x" "%1" gives /opt/my app/x; an
// unquoted one ends at the first space.
QString AssociatedProgramOf(const QString& ext) {
  const std::string cls = ClassesValue(ext.toStdString());
  if (cls.empty()) return {};
  const QString command = QString::fromStdString(ClassesValue(cls + "\\Shell\\Open\\Command"));
  if (command.startsWith(QLatin1Char('"'))) return command.mid(1).section(QLatin1Char('"'), 0, 0);
  return command.section(QLatin1Char(' '), 0, 0);
}

// The match is exact, braces and letter case included.
bool ContextMenuHandlerRegistered() {
  return ClassesValue("*\\shellex\\ContextMenuHandlers\\Quillpack") == "{2F860D81-AF3C-11D4-BDB3-00E0987D2490}";
}

}  // namespace qp
