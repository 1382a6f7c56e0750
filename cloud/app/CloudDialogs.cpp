/*
 * Lets the user create, list and delete cloud profiles, each one a section of the settings, and
 * shows an about box. The profiles dialog has two states: idle, with the details disabled, and
 * editing a new profile, which New enters and Save leaves. The list is read afresh from the
 * settings after each change, so the settings stay the one source of what it shows. Both dialogs
 * place themselves over the main window when shown.
 */
#include "cloud/app/CloudDialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "cloud/app/CloudLists.h"

namespace qp::cloud {

namespace {

// Entry is the text in the provider box and Service the index that ServiceTexts takes. The box is
// filled from this table in order, so a row number in the box is also an index here.
struct TProviderChoice {
  const char* Entry;
  int Service;
};
// The provider list's order differs from the service order.
const TProviderChoice kChoices[] = {{"Box", svBox}, {"Dropbox", svDropbox}, {"Google Drive", svGDrive}, {"OneDrive", svOneDrive}};

}  // namespace

// Adds half the difference of the sizes to the main window's position: a window at x 100, 600
// wide, puts a dialog 300 wide at 100 + 300 - 150 = 250. A result of 0 or less becomes 1. The
// dialog needs its final size before the call.
void CenterOver(QWidget* Dialog, QWidget* MainWindow) {
  if (!MainWindow) return;
  const QRect m = MainWindow->geometry();
  int left = MainWindow->x() + m.width() / 2 - Dialog->width() / 2;
  int top = MainWindow->y() + m.height() / 2 - Dialog->height() / 2;
  Dialog->move(left <= 0 ? 1 : left, top <= 0 ? 1 : top);
}

// The list is filled and the details are idled last, once all the widgets exist, so that the
// accessors already work before the dialog is shown.
TfrmConf::TfrmConf(TUnicodeIniFile& Settings, QWidget* MainWindow)
    : QDialog(MainWindow), FSettings(Settings), FMain(MainWindow) {
  setObjectName(QStringLiteral("frmConf"));
  setWindowTitle(QStringLiteral("Profiles"));
  auto* profile = new QGroupBox(QStringLiteral("Cloud Profile"), this);
  auto* pl = new QHBoxLayout(profile);
  pl->addWidget(new QLabel(QStringLiteral("Profile:"), profile));
  cboProfile = new QComboBox(profile);
  cboProfile->setObjectName(QStringLiteral("cboProfile"));
  cboProfile->setMinimumWidth(200);
  pl->addWidget(cboProfile, 1);
  auto* btnNew = new QPushButton(QStringLiteral("&New"), profile);
  btnSave = new QPushButton(QStringLiteral("Save"), profile);
  auto* btnDelete = new QPushButton(QStringLiteral("&Delete"), profile);
  pl->addWidget(btnNew);
  pl->addWidget(btnSave);
  pl->addWidget(btnDelete);

  auto* details = new QGroupBox(QStringLiteral("Details"), this);
  auto* dl = new QGridLayout(details);
  lblName = new QLabel(QStringLiteral("Name:"), details);
  edtName = new QLineEdit(details);
  edtName->setObjectName(QStringLiteral("edtName"));
  lblProvider = new QLabel(QStringLiteral("Provider:"), details);
  cboProvider = new QComboBox(details);
  cboProvider->setObjectName(QStringLiteral("cboProvider"));
  for (const auto& c : kChoices) cboProvider->addItem(QString::fromLatin1(c.Entry));
  dl->addWidget(lblName, 0, 0);
  dl->addWidget(edtName, 0, 1);
  dl->addWidget(lblProvider, 1, 0);
  dl->addWidget(cboProvider, 1, 1);

  auto* close = new QPushButton(QStringLiteral("Close"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(profile);
  layout->addWidget(details);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnNew, &QPushButton::clicked, this, [this] { btnNewClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  FillProfiles(true);
  DetailsIdle();
}

QStringList TfrmConf::Profiles() const {
  QStringList out;
  for (int i = 0; i < cboProfile->count(); ++i) out << cboProfile->itemText(i);
  return out;
}
QString TfrmConf::CurrentProfile() const { return cboProfile->currentText(); }
// A name that is not in the list gives index -1, which leaves no profile selected.
void TfrmConf::SetCurrentProfile(const QString& Section) { cboProfile->setCurrentIndex(cboProfile->findText(Section)); }
QString TfrmConf::ProfileName() const { return edtName->text(); }
void TfrmConf::SetProfileName(const QString& Name) { edtName->setText(Name); }
QString TfrmConf::Provider() const { return cboProvider->currentText(); }
void TfrmConf::SetProvider(const QString& Provider) { cboProvider->setCurrentIndex(cboProvider->findText(Provider)); }
bool TfrmConf::DetailsEnabled() const { return btnSave->isEnabled() && edtName->isEnabled(); }

// adjustSize comes before CenterOver, which computes from the dialog's width and height. The list
// is read again because the settings may have changed since the constructor ran.
void TfrmConf::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  adjustSize();
  CenterOver(this, FMain);
  FillProfiles(true);
  if (cboProfile->count()) cboProfile->setCurrentIndex(0);
  DetailsIdle();
}

// Sorting goes by byte value, so "Cloud 10" comes before "Cloud 2"; without it the order in which
// the settings give the sections stays.
void TfrmConf::FillProfiles(bool Sorted) {
  std::vector<std::string> names = FSettings.ReadSections();
  if (Sorted) std::sort(names.begin(), names.end());
  cboProfile->clear();
  for (const auto& s : ProfileSections(names)) cboProfile->addItem(QString::fromStdString(s));
}

void TfrmConf::DetailsIdle() {
  btnSave->setEnabled(false);
  edtName->setEnabled(false);
  lblName->setEnabled(false);
  edtName->clear();
  cboProvider->setEnabled(false);
  lblProvider->setEnabled(false);
  cboProvider->setCurrentIndex(0);
}

// Proposes a free name and the first provider; nothing is written to the settings until Save.
void TfrmConf::btnNewClick() {
  btnSave->setEnabled(true);
  edtName->setEnabled(true);
  cboProvider->setEnabled(true);
  edtName->setText(QString::fromStdString(NewProfileName(FSettings.ReadSections())));
  cboProvider->setCurrentIndex(0);
}

// The section is the typed name plus the provider's suffix: "Cloud 1" with Dropbox becomes "Cloud
// 1 (Dropbox)".
void TfrmConf::btnSaveClick() {
  // With no provider selected the index is -1, and the first entry is taken.
  const int service = kChoices[std::max(0, cboProvider->currentIndex())].Service;
  const std::string name = edtName->text().toStdString();
  FSettings.WriteString(name + ServiceTexts(service).Suffix, "Provider", ServiceTexts(service).Provider);
  FSettings.UpdateFile();
  FillProfiles(true);
  // The entries carry their suffix, so the typed name is looked for as a part of an entry.
  // DetailsIdle has to come after this search, because it empties the name field.
  int found = -1;
  for (int i = 0; i < cboProfile->count() && found < 0; ++i)
    if (cboProfile->itemText(i).contains(edtName->text())) found = i;
  cboProfile->setCurrentIndex(found >= 0 ? found : (cboProfile->count() ? 0 : -1));
  DetailsIdle();
}

// Erases the section with exactly the selected name and forgets its stored tokens along with it.
// When no section matches, the settings stay as they are and only the list is refilled.
void TfrmConf::btnDeleteClick() {
  const std::string section = cboProfile->currentText().toStdString();
  for (const auto& s : FSettings.ReadSections())
    if (s == section) {
      FSettings.EraseSection(section);
      TCloudBase::ForgetTokens(FSettings.FileName(), section);
      break;
    }
  FillProfiles(false);
  cboProfile->setCurrentIndex(!FSettings.ReadSections().empty() && cboProfile->count() ? 0 : -1);
}

TfrmAbout::TfrmAbout(QWidget* MainWindow) : QDialog(MainWindow), FMain(MainWindow) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About Quillpack Cirrovane"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
  auto* title = new QLabel(QStringLiteral("Quillpack Cirrovane"), this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* ok = new QPushButton(QStringLiteral("Ok"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(title, 1);
  layout->addLayout(top);
  layout->addWidget(line);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(ok);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The size is settled first, since the centred position depends on it.
void TfrmAbout::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  adjustSize();
  CenterOver(this, FMain);
}

}  // namespace qp::cloud
