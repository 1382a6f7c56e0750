#include "app/Checkout.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "app/HelpTopic.h"
#include "app/MainHelpers.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/MainState.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "platform/fileops.h"
#include "platform/launch.h"

namespace qp {

namespace {

// A desktop entry value: backslashes and line breaks escaped.
QString EntryValue(const QString& s) {
  QString out;
  for (QChar c : s) {
    if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
    else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
    else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
    else if (c == QLatin1Char('\t')) out += QLatin1String("\\t");
    else out += c;
  }
  return out;
}

}  // namespace

QString SafeComponent(QString name) {
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  if (name == QLatin1String(".") || name == QLatin1String("..")) name.replace(QLatin1Char('.'), QLatin1Char('_'));
  return name;
}

QString ProgramsMenuFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + QLatin1Char('/');
}

bool WriteShortcut(const QString& linkFile, const QString& caption, const QString& target) {
  // A link entry names its target by URL, so nothing of the names is ever run as a command;
  // the URL carries the target's bytes, UTF-8 or not, the caption only text.
  const QString text = QStringLiteral("[Desktop Entry]\nType=Link\nName=%1\nURL=%2\n")
                           .arg(EntryValue(ShownName(caption)), QString::fromLatin1(FileUrlOf(target).toEncoded()));
  // The group folder's name need not be UTF-8: the file is reached by its bytes.
  const std::string file = NameBytes(linkFile);
  ::unlink(file.c_str());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const QByteArray bytes = text.toUtf8();
  const bool written = platform::WriteAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
  return ::close(fd) == 0 && written;
}

TfrmCheckout::TfrmCheckout(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmCheckout"));
  setWindowTitle(QStringLiteral("CheckOut"));
  new TFormCenter(this);
  auto* v = new QVBoxLayout(this);
  ftTree = new TShellFolderTree(this);
  ftTree->setObjectName(QStringLiteral("ftTree"));
  v->addWidget(ftTree, 1);
  auto* grid = new QGridLayout;
  edtFolder = new QLineEdit(this);
  edtFolder->setObjectName(QStringLiteral("edtFolder"));
  btnBrowse = new QPushButton(QStringLiteral("..."), this);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  edtGroup = new QLineEdit(this);
  edtGroup->setObjectName(QStringLiteral("edtGroup"));
  edtIcons = new QLineEdit(QStringLiteral("500"), this);
  edtIcons->setObjectName(QStringLiteral("edtIcons"));
  grid->addWidget(new QLabel(QStringLiteral("Folder:"), this), 0, 0);
  grid->addWidget(edtFolder, 0, 1);
  grid->addWidget(btnBrowse, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Group:"), this), 1, 0);
  grid->addWidget(edtGroup, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Max. Icons"), this), 2, 0);
  grid->addWidget(edtIcons, 2, 1, 1, 2);
  v->addLayout(grid);
  cbDoc = new QCheckBox(QStringLiteral("Create icons for programs and docs only"), this);
  cbDoc->setObjectName(QStringLiteral("cbDoc"));
  cbDoc->setChecked(true);
  cbGroup = new QCheckBox(QStringLiteral("Open group folder after CheckOut"), this);
  cbGroup->setObjectName(QStringLiteral("cbGroup"));
  cbGroup->setChecked(true);
  v->addWidget(cbDoc);
  v->addWidget(cbGroup);
  auto* row = new QHBoxLayout;
  Button1 = new QPushButton(QStringLiteral("Help"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  row->addWidget(Button1);
  row->addStretch(1);
  row->addWidget(btnOk);
  row->addWidget(btnCancel);
  v->addLayout(row);
  connect(btnOk, &QPushButton::clicked, this, &TfrmCheckout::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnBrowse, &QPushButton::clicked, this, &TfrmCheckout::btnBrowseClick);
  connect(Button1, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("CheckOut_Feature.htm")); });
  connect(ftTree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmCheckout::ftTreeChange);
}

void TfrmCheckout::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Once per opening: coming back from the folder picker keeps the fields.
  if (!activated_) FormActivate();
  activated_ = true;
}

void TfrmCheckout::FormActivate() {
  const QFileInfo fi(archive_);
  // The settings file holds the folder's bytes.
  const QString base = SettingsIni ? NameText(SettingsIni->ReadString("Path", "CheckOutPath", "")) : QString();
  const QString folder =
      !base.isEmpty() ? AddBackslashW(base) + fi.completeBaseName() : fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName();
  SetNameInEdit(edtFolder, folder);
  SetNameInEdit(edtGroup, fi.completeBaseName());
  // The tree shows the folder the check-out goes into; selecting it gives the same field text.
  // The tree keeps it selected and in view while the folders on the way are read.
  const QString start = folder.left(folder.lastIndexOf(QLatin1Char('/')));
  if (IsUtf8Name(start)) ftTree->MoveTo(start.isEmpty() ? QStringLiteral("/") : start);
  edtFolder->selectAll();
  edtFolder->setFocus();
}

void TfrmCheckout::ftTreeChange() {
  const QString folder = ftTree->SelectedPath();
  if (!folder.isEmpty()) SetNameInEdit(edtFolder, AddBackslashW(NameOnDisk(folder)) + NameInEdit(edtGroup));
}

void TfrmCheckout::btnBrowseClick() {
  TfrmBrowse browse(this);
  QString folder;
  if (BrowseForFolder(&browse, folder)) SetNameInEdit(edtFolder, folder);
}

void TfrmCheckout::btnOkClick() {
  if (edtFolder->text().isEmpty()) {
    ShowError(ui::St0231);
    return;
  }
  // Without a group the shortcuts would go straight into the applications menu folder, and
  // the clean-up would take that folder (and the chosen one) for the check-out's own.
  if (edtGroup->text().trimmed().isEmpty()) {
    ShowError(QString::fromLatin1(kNoCheckoutGroup));
    return;
  }
  accept();
}

TCheckoutChoice TfrmCheckout::Choice() const {
  TCheckoutChoice c;
  c.Folder = RemoveBackslashW(NameInEdit(edtFolder));
  c.Group = SafeComponent(NameInEdit(edtGroup));
  c.IconsText = edtIcons->text();
  c.DocumentsOnly = cbDoc->isChecked();
  c.OpenGroup = cbGroup->isChecked();
  return c;
}

}  // namespace qp
