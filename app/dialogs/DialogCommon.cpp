/*
 * Gives the dialogs their access to the main window and a few control builders. The queries go
 * through DialogHost() and fall back to an empty text or 0 when there is no host, so a dialog can
 * also run alone. Folder choices ask the options dialog first and read the settings file only when
 * it holds none.
 */
#include "app/dialogs/DialogCommon.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ArchiveDocument.h"
#include "app/MainHelpers.h"
#include "common/ByteNames.h"
#include "common/SettingsFile.h"

namespace qp::dialogs {

QString OpenArchive() { return DialogHost() ? DialogHost()->OpenArchiveName() : QString(); }

int SelectedEntries() { return DialogHost() ? DialogHost()->SelectedRows() : 0; }

int ListedRows() { return DialogHost() ? DialogHost()->ListedRows() : 0; }

QString WriterRow(const TCompBase* writer) { return DialogHost() ? DialogHost()->Document().RowOfWriter(writer) : QString(); }

namespace {

TOptionsDialog* Options() {
  return DialogHost() ? DialogAs<TOptionsDialog>(DialogHost()->StartForm(QStringLiteral("TfrmConf"))) : nullptr;
}

// A missing mode key reads as 1; with no settings file at all the choice keeps its own defaults.
TFolderChoice SettingsFolderChoice(const char* modeKey, const char* folderKey) {
  TFolderChoice c;
  if (SettingsIni) {
    c.Mode = SettingsIni->ReadInteger("Path", modeKey, 1);
    c.Folder = NameText(SettingsIni->ReadString("Path", folderKey, ""));  // the folder's bytes
  }
  return c;
}

}  // namespace

TFolderChoice ExtractFolderChoice() {
  if (TOptionsDialog* conf = Options())
    if (std::optional<TFolderChoice> c = conf->extractFolder()) return *c;
  return SettingsFolderChoice("ExtractTo", "ExtractPath");
}

TFolderChoice AddFolderChoice() {
  if (TOptionsDialog* conf = Options())
    if (std::optional<TFolderChoice> c = conf->addFolder()) return *c;
  return SettingsFolderChoice("AddTo", "AddPath");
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

namespace {
class EnterFilter : public QObject {
public:
  EnterFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // Accepting ShortcutOverride makes Qt deliver Enter as a key press instead of a shortcut. The
    // action runs on the key press alone, so one stroke does not run it twice.
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (e->type() == QEvent::KeyPress && action_) action_();
    e->accept();
    return e->type() == QEvent::KeyPress;
  }

private:
  std::function<void()> action_;
};
}  // namespace

void OnEnter(QWidget* field, std::function<void()> action) {
  // The field owns the filter, which goes with it, so whatever the action refers to must live as
  // long as the field.
  field->installEventFilter(new EnterFilter(field, std::move(action)));
}

}  // namespace qp::dialogs
