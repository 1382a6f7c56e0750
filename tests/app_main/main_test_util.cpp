/*
 * Sets up and drives the main window inside a test process. A TProgramFolder comes first: its
 * constructor makes the application if there is none, points the program at a fresh folder, fills
 * the text table and writes a settings file. StartWindow then builds the window on that state and
 * pumps events until its start work is over. The program folder, the ini objects and the text
 * table are global, so two TProgramFolder objects must not overlap, and one should outlive its
 * window.
 */
#include "tests/app_main/main_test_util.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QWidget>
#include <optional>

#include "app/Main.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/Language.h"
#include "common/SettingsFile.h"
#include "common/UiTexts.h"
#include "tests/app_main/window_probe.h"

namespace qptest {

namespace {
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  // The offscreen platform reports what it cannot do; nothing of ours.
  if (msg.contains(QLatin1String("propagateSizeHints")) || msg.contains(QLatin1String("QFileSystemWatcher")) ||
      msg.contains(QLatin1String("XDG_RUNTIME_DIR")) || msg.contains(QLatin1String("does not support raise")))
    return;
  if (type != QtDebugMsg) fprintf(stderr, "%s\n", qPrintable(msg));
}
}  // namespace

void EnsureApp() {
  // Static because QApplication keeps a reference to argc and uses the argv strings for as long as
  // it lives.
  static int argc = 1;
  static char name[] = "app_main_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    // Installed before the application is made, so that messages from its construction are
    // filtered too.
    qInstallMessageHandler(QuietHandler);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    new QApplication(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
  }
}

void EnsureEnglishTexts() {
  static const std::pair<const char*, const char*> texts[] = {
      {"St0011", "Select \"New\" to create or \"Open\" to open an archive"},
      {"St0013", "No files selected"},
      {"St0018", "Selected %d file, %s bytes"},
      {"St0019", "Selected %d files, %s KB"},
      {"St0020", "Selected %d files, %s bytes"},
      {"St0021", "Selected %d files, %s KB"},
      {"St0022", "Selected %d file(s)"},
      {"St0023", "Total %d file(s)/folder(s), %s bytes - [%s bytes]"},
      {"St0024", "Total %d file(s)/folder(s), %s KB - [%s KB]"},
      {"St0025", "Total 1 file, ?? bytes - [%s bytes]"},
      {"St0035", "Folder"},
      {"St0036", "Error while updating List."},
      {"St0037", " Loading File List..."},
      {"St0066", "Can not open %s - the file has been deleted or moved."},
      {"St0153", "No files found"},
      {"St0232", "Can not register inproc. server!"},
      {"St0112", "Archive operation interrupted. Continue?"},
      {"St0154", "No more files found"},
      {"rib019", "Archive"},
      {"rib021", "Viewer"},
      {"rib054", "View"},
  };
  // A text that is already set stays, so a loaded language wins over this list. Names are compared
  // exactly, and one the table does not have is passed over silently.
  for (const qp::TUiTextEntry& e : qp::UiTextEntries())
    for (const auto& [name, text] : texts)
      if (e.Text->isEmpty() && qstrcmp(e.Name, name) == 0) *e.Text = QString::fromUtf8(text);
}

// The condition is tested before the clock, so one that already holds returns true without
// handling an event, and the last pass still counts. The limit is checked between passes: a slow
// event handler can overrun it.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void Screenshot(QWidget* w, const std::string& name) {
  QDir().mkpath(QStringLiteral(QP_SCREENSHOTS));
  // Pending layout and paint events run first, so the picture shows the current state.
  QCoreApplication::processEvents();
  w->grab().save(QStringLiteral(QP_SCREENSHOTS "/") + QString::fromStdString(name) + QStringLiteral(".png"));
}

TProgramFolder::TProgramFolder() {
  EnsureApp();
  qp::SetProgramFolder(dir_.Path());
  // Drops the language file of an earlier folder before the table is set up again. The English
  // texts come after that, since they fill just the gaps it leaves.
  qp::LanguageIni.reset();
  qp::TextTableInitialization();
  EnsureEnglishTexts();
  WriteSettings("");
}

// The ini objects go while dir_ still exists: members are destroyed after this body.
TProgramFolder::~TProgramFolder() {
  qp::SettingsIni.reset();
  qp::LanguageIni.reset();
  qp::SetProgramFolder(std::string());
}

// Looks for the section header, not the key: a text with its own [Tip] gets no Tip default even if
// it leaves the key out. "[Misc]\nReuse=1\n" gets both default sections in front, so the text must
// begin with a section header, or its first keys would land in [Tip].
void TProgramFolder::WriteSettings(const std::string& text) const {
  std::string defaults;
  if (text.find("[Asso]") == std::string::npos) defaults += "[Asso]\nAsso=0\n";
  if (text.find("[Tip]") == std::string::npos) defaults += "[Tip]\nTip=2\n";
  qp::test::WriteFile(SettingsFile(), defaults + text);
}

std::string TProgramFolder::ReadSetting(const std::string& section, const std::string& key) const {
  // Opened anew from disk, so this shows what was written and not what SettingsIni holds in
  // memory.
  qp::TUnicodeIniFile ini(SettingsFile());
  return ini.ReadString(section, key, "<missing>");
}

// The header only declares TfrmMain, so a caller that lets the returned pointer destroy the window
// must include app/Main.h.
std::unique_ptr<qp::TfrmMain> StartWindow(const QStringList& params) {
  // Dialogs the start may show are answered with Cancel unless the test answers them.
  std::optional<qp::TScriptedReplies> guard;
  // A responder the test has set up keeps priority. The guard ends with this function, so dialogs
  // opened later need replies of the test's own.
  if (!qp::HasDialogResponder()) {
    guard.emplace();
    guard->fallback = QDialog::Rejected;
  }
  auto w = std::make_unique<qp::TfrmMain>(params);
  w->CreateStartForms();
  w->show();
  PumpUntil([] { return !qp::TfrmMain::StartIsPending(); });
  QCoreApplication::processEvents();
  return w;
}

void MakeZip(const std::string& path, const std::vector<std::string>& entries, bool stored) {
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED if sys.argv[2] == '1' else zipfile.ZIP_DEFLATED)\n"
      "for i, e in enumerate(sys.argv[3:]):\n"
      "    t = (2021, 3, 4, 5, 6 + i % 50, 0)\n"
      "    if e.endswith('/'):\n"
      "        z.writestr(zipfile.ZipInfo(e, t), b'')\n"
      "    else:\n"
      "        n, s = e.rsplit('=', 1)\n"
      "        zi = zipfile.ZipInfo(n, t); zi.compress_type = z.compression\n"
      "        z.writestr(zi, (b'x' * int(s)))\n"
      "z.close()\n";
  // In the script sys.argv[1] is the path, [2] the stored flag and [3:] the entries. The split is
  // at the last '=', so "a=b.txt=10" is a file "a=b.txt" of 10 bytes. Minutes run from 6 to 55 and
  // then repeat: the 51st entry is dated 05:06 again.
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script, path, stored ? "1" : "0"};
  argv.insert(argv.end(), entries.begin(), entries.end());
  Run(argv);
}

int Run(const std::vector<std::string>& argv, std::string* output) {
  return qp::test::RunProgram(argv, output);
}

// Cells follow the order of the given columns, so {2, 0} puts column 2 first. They come from the
// model, so scrolling does not matter; a '|' inside a cell is not escaped.
QStringList RowTexts(qp::TfrmMain& w, const std::vector<int>& columns) {
  QStringList rows;
  const qp::TFileListModel* m = qp::Probe(w).elvFiles()->Model();
  for (int r = 0; r < m->Count(); ++r) {
    QStringList cells;
    for (int c : columns) cells << m->Row(r)->Field(c);
    rows << cells.join(QLatin1Char('|'));
  }
  return rows;
}

}  // namespace qptest
