#include "app/dialogs/DialogCommon.h"

#include <QLabel>
#include <QPushButton>

#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "engine/read/ArcDir.h"

namespace qp::dialogs {

TfrmMain* Main() { return MainWindow(); }

QString OpenArchive() { return Main() ? Main()->OpenArchiveName() : QString(); }

int SelectedEntries() { return Main() ? static_cast<int>(Main()->elvFiles->SelectedRows().size()) : 0; }

int ListedRows() { return Main() ? Main()->elvFiles->Model()->Count() : 0; }

QString WriterRow(const TCompBase* writer) { return Main() ? Main()->RowOfWriter(writer) : QString(); }

namespace {

TFolderChoice FolderChoice(const char* open, const char* given, const char* edit,
                           const char* modeKey, const char* folderKey) {
  TFolderChoice c;
  QWidget* conf = Main() ? Main()->StartForm(QStringLiteral("TfrmConf")) : nullptr;
  if (FormControl(conf, QString::fromLatin1(open))) {
    c.Mode = ControlChecked(conf, QString::fromLatin1(open)) ? 0 : ControlChecked(conf, QString::fromLatin1(given)) ? 2 : 1;
    c.Folder = ControlText(conf, QString::fromLatin1(edit));
    return c;
  }
  if (SettingsIni) {
    c.Mode = SettingsIni->ReadInteger("Path", modeKey, 1);
    c.Folder = QString::fromStdString(SettingsIni->ReadString("Path", folderKey, ""));
  }
  return c;
}

}  // namespace

TFolderChoice ExtractFolderChoice() {
  return FolderChoice("rbExOpen", "rbExFolder", "edtExFolder", "ExtractTo", "ExtractPath");
}

TFolderChoice AddFolderChoice() {
  return FolderChoice("rbAddOpen", "rbAddFolder", "edtAddFolder", "AddTo", "AddPath");
}

QString Extension(const QString& name) { return ExtOf(name); }

QLabel* Caption(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* l = Named<QLabel>(parent, name, text);
  l->setBuddy(buddy);
  return l;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  return Named<QPushButton>(parent, name, caption);
}

}  // namespace qp::dialogs
