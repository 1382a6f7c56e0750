// Commands of the window's menus and ribbon that neither open an archive nor change its
// entries: the desktop shortcut, the split dialog with the open archive, the licence page,
// the web site, the virus scanner and the toolbar editor.
#include <QAction>
#include <QFileInfo>

#include "app/DesktopLink.h"
#include "app/HelpTopic.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/ToolbarEditor.h"
#include "app/tools/Span.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"

namespace qp {

namespace {
const QString kWebSite = QStringLiteral("https://quillpack.example.org");
}

void TfrmMain::ConnectChromeCommands() {
  Command(QStringLiteral("actShortcut"), [this] {
    const QString archive = OpenArchiveName();
    if (archive.isEmpty()) return;
    if (WriteDesktopLink(DesktopFolder(), archive).isEmpty()) ShowError(ui::St0349);
  });
  Command(QStringLiteral("mnuSplit"), [this] {
    const QString archive = OpenArchiveName();
    if (archive.isEmpty()) return;  // nothing to split
    ShowNamedForm(QStringLiteral("TfrmWriteSpan"), [archive](QWidget* d) {
      if (auto* split = qobject_cast<tools::TfrmWriteSpan*>(d)) split->SetSourceArchive(archive);
    });
  });
  Command(QStringLiteral("mnuLicense"), [] { ShowHelpTopic(QStringLiteral("License.htm")); }, true);
  Command(QStringLiteral("mnuWeb"), [this] {
    if (!seams_.OpenWithAssociation || !seams_.OpenWithAssociation(kWebSite)) ShowMessageBox(ui::St0113, QMessageBox::NoIcon);
  }, true);
  Command(QStringLiteral("actVirus"), [this] {
    // The scanner of the options checks the open archive.
    const QString archive = OpenArchiveName();
    const QString scanner = NameText(SettingsIni->ReadString("Path", "ScannerPath", ""));
    if (archive.isEmpty() || scanner.isEmpty()) return;
    if (!seams_.ShellExecuteProgram || !seams_.ShellExecuteProgram(scanner, {QFileInfo(archive).absoluteFilePath()}))
      ShowError(ui::St0349);
  });
  Command(QStringLiteral("popSelButtons"), [this] { ShowNamedForm(QStringLiteral("TToolbarEditForm")); }, true);
}

int TfrmMain::ShowNamedForm(const QString& className, const std::function<void(QWidget*)>& prepare) {
  // A dialog that no library of this build supplies is reported, never silently skipped.
  if (!HasForm(className)) {
    ShowError(ui::St0349);
    return -1;
  }
  return ShowOnDemandForm(className, prepare);
}

}  // namespace qp
