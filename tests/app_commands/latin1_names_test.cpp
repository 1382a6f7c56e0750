// Entries whose names are not UTF-8 (Latin-1 bytes from a Linux folder, in a tar and in a zip
// made by the standard tools) previewed, viewed, opened for editing and dragged out: the
// right entry's bytes are shown, opened and dropped, and a changed file goes back under the
// entry's own name. UTF-8 names beside them keep working as before. A check-out goes into
// folders whose names are not UTF-8.
#include <gtest/gtest.h>

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QDrag>
#include <QDockWidget>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "app/Checkout.h"
#include "app/dialogs/DropAdd.h"
#include "app/dialogs/Notices.h"
#include "app/Main.h"
#include "app/SelViewer.h"
#include "app/View.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/Browse.h"
#include "common/FormHelpers.h"
#include "common/MainState.h"
#include "common/MultiViewer.h"
#include "common/SettingsFile.h"
#include "common/SourceView.h"
#include "common/UiTextNames.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;

namespace {

const std::string kLatin = "caf\xE9.txt";
const std::string kUtf8 = "caf\xC3\xA9.txt";
const std::string kInFolder = "d\xE9j\xE0/n\xF6te.txt";
const std::string kBracket = "a[1].txt";
const std::string kShownLatin = "caf\xEF\xBF\xBD.txt";  // the byte 0xE9 as U+FFFD

// The archive's entries as Python reads them: name bytes -> data.
std::map<std::string, std::string> ZipEntries(const std::string& zip) {
  std::string out;
  EXPECT_EQ(qptest::Run({"/usr/bin/python3", "-c",
                         "import sys, zipfile\n"
                         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                         "  n = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
                         "  print(n.hex(), zipfile.ZipFile(sys.argv[1]).read(i).hex())\n",
                         zip},
                        &out),
            0);
  std::map<std::string, std::string> entries;
  std::istringstream lines(out);
  for (std::string name, data; lines >> name >> data;) {
    auto unhex = [](const std::string& h) {
      std::string b;
      for (size_t i = 0; i + 1 < h.size(); i += 2) b += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
      return b;
    };
    entries[unhex(name)] = unhex(data);
  }
  return entries;
}

class Latin1Names : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("/usr/bin/zip") || !Have("/usr/bin/tar")) GTEST_SKIP() << "zip and tar are not installed";
    // The classic list shows every entry with its folder.
    folder_.WriteSettings("[Ui]\nStyle=0\n[Misc]\nPromptView=0\n[Viewer]\nViewMode=0\n");
    bin_.Add("xdg-open");
    const std::string in = dir_.Sub("in");
    for (const auto& [name, data] : Files()) qp::test::WriteFileMakingFolders(in + "/" + name, data);
    qp::test::RunOptions how;
    how.Cwd = in;
    std::vector<std::string> names = {"--"};
    for (const auto& [name, data] : Files()) names.push_back(name);
    std::vector<std::string> zip = {"/usr/bin/zip", "-q", dir_.Sub("l.zip")};
    zip.insert(zip.end(), names.begin(), names.end());
    ASSERT_EQ(qp::test::RunProgram(zip, nullptr, how), 0);
    std::vector<std::string> tar = {"/usr/bin/tar", "-cf", dir_.Sub("l.tar")};
    tar.insert(tar.end(), names.begin(), names.end());
    ASSERT_EQ(qp::test::RunProgram(tar, nullptr, how), 0);
    ASSERT_EQ(ZipEntries(dir_.Sub("l.zip")).count(kLatin), 1u) << "zip changed the name's bytes";
  }

  static std::vector<std::pair<std::string, std::string>> Files() {
    return {{kLatin, "Latin-1 name\n"},
            {kUtf8, "UTF-8 name\n"},
            {kInFolder, "in a Latin-1 folder\n"},
            {kBracket, "brackets\n"},
            {"a1.txt", "one\n"}};
  }

  std::unique_ptr<qp::TfrmMain> Window(const std::string& archive) {
    auto w = StartWindow();
    w->Seams().Pause = [](int) {};
    OpenInWindow(*w, archive);
    return w;
  }

  // Selects and focuses the entry by its stored bytes.
  static bool Focus(qp::TfrmMain& w, const std::string& stored) {
    for (int r = 0; r < qp::Probe(w).elvFiles()->Model()->Count(); ++r)
      if (qp::Probe(w).elvFiles()->Model()->Row(r)->StoredName == qp::NameText(stored)) {
        qp::Probe(w).elvFiles()->Selection()->clearSelection();
        qp::Probe(w).elvFiles()->SetFocusedRow(r);
        qp::Probe(w).elvFiles()->SelectRow(r);
        return true;
      }
    return false;
  }

  // Drops the URLs on the file list and answers the add dialog that follows: Check looks at
  // it, then Add is pressed.
  static void DropAndAdd(qp::TfrmMain& w, const QList<QUrl>& urls,
                         const std::function<void(qp::TfrmDropAdd*)>& check = {}) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    QWidget* list = qp::Probe(w).elvFiles()->Report()->viewport();
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &drop);
    ASSERT_TRUE(qp::Probe(w).DropTimer()->isActive());
    qp::Probe(w).DropTimer()->stop();
    qp::TScriptedReplies r;
    r.fallback = QMessageBox::No;
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* add = qobject_cast<qp::TfrmDropAdd*>(d);
      ASSERT_TRUE(add);
      if (check) check(add);
      add->btnAddClick();
    });
    w.DropTimerTimer();
  }

  // The preview's two stages, as the timers run them.
  static void Preview(qp::TfrmMain& w) {
    qp::Probe(w).VTimer()->stop();
    w.VTimerTimer();
    qp::Probe(w).DKTimer()->stop();
    w.DKTimerTimer();
  }

  TProgramFolder folder_;
  TFakeBin bin_;
  qp::test::TempDir dir_{"qp-latin1"};
};

struct TEntryCase {
  const std::string& stored;
  const char* content;
  const char* shown;  // the name of the copy the window opens (UTF-8)
};

const TEntryCase kCases[] = {
    {kLatin, "Latin-1 name\n", "caf\xEF\xBF\xBD.txt"},
    {kUtf8, "UTF-8 name\n", "caf\xC3\xA9.txt"},
    {kInFolder, "in a Latin-1 folder\n", "n\xEF\xBF\xBDte.txt"},
    {kBracket, "brackets\n", "a[1].txt"},  // its mask characters stand for themselves
};

// The viewer window shows the Latin-1 entry under its shown name; a picture of it is saved.
void ExpectLatinInViewer(QWidget* d, bool& shown, const std::string& shot) {
  auto* view = qobject_cast<qp::TfrmView*>(d);
  ASSERT_TRUE(view);
  shown = true;
  EXPECT_EQ(qp::test::ReadFile(view->Viewer->FileName().toStdString()), "Latin-1 name\n");
  EXPECT_EQ(view->Viewer->DisplayedText(), QStringLiteral("Latin-1 name\n"));
  EXPECT_EQ(view->lblFn->text(), QString::fromUtf8(kShownLatin.c_str()));
  view->resize(640, 360);
  Screenshot(view, shot);
}

}  // namespace

TEST_F(Latin1Names, ThePreviewShowsTheEntry) {
  for (const char* archive : {"l.zip", "l.tar"}) {
    auto w = Window(dir_.Sub(archive));
    if (!qp::Probe(*w).pnlPreview()->isVisibleTo(w.get())) w->btnShowViewer1Click();
    w->resize(900, 500);
    for (const auto& c : kCases) {
      ASSERT_TRUE(Focus(*w, c.stored)) << archive << " " << c.stored;
      Preview(*w);
      const QString file = qp::Probe(*w).ViewerFileName();
      ASSERT_FALSE(file.isEmpty()) << archive << " " << c.stored << ": nothing shown";
      EXPECT_EQ(file, qp::TempFolder + QString::fromUtf8(c.shown)) << archive;
      EXPECT_EQ(qp::test::ReadFile(file.toStdString()), c.content) << archive << " " << c.stored;
      ASSERT_TRUE(qp::Probe(*w).SynEdit()->isVisibleTo(qp::Probe(*w).pnlPreview())) << c.stored;
      EXPECT_EQ(qp::Probe(*w).SynEdit()->toPlainText(), QString::fromLatin1(c.content)) << archive << " " << c.stored;
      EXPECT_EQ(qp::Probe(*w).pnlPreview()->windowTitle(), qp::ui::St0127 + QLatin1Char(' ') + QString::fromUtf8(c.shown));
      if (&c.stored == &kLatin) Screenshot(w.get(), std::string("preview_latin1_") + archive);
    }
  }
}

TEST_F(Latin1Names, ViewOpensTheEntryWithItsProgramAndInTheViewerWindow) {
  for (const char* archive : {"l.zip", "l.tar"}) {
    auto w = Window(dir_.Sub(archive));
    const size_t before = bin_.Calls("xdg-open").size();
    // The desktop's handler: the flat copy, its name one the handler can take.
    for (const auto& c : kCases) {
      ASSERT_TRUE(Focus(*w, c.stored));
      w->actViewerExecute();
    }
    const auto calls = bin_.Calls("xdg-open");
    ASSERT_EQ(calls.size(), before + std::size(kCases)) << archive;
    for (size_t i = 0; i < std::size(kCases); ++i) {
      ASSERT_EQ(calls[before + i].size(), 1u);
      EXPECT_EQ(calls[before + i][0], qp::TempFolder.toStdString() + kCases[i].shown) << archive;
      EXPECT_EQ(qp::test::ReadFile(calls[before + i][0]), kCases[i].content) << archive << " " << kCases[i].stored;
    }
    // The program's own viewer window.
    qp::SettingsIni->WriteBool("Misc", "PromptView", true);
    ReloadOptions(*w);
    ASSERT_TRUE(Focus(*w, kLatin));
    bool shown = false;
    {
      qp::TScriptedReplies r;
      r.Answer(QDialog::Accepted,
               [](QWidget* d) { qobject_cast<qp::TfrmSelViewer*>(d)->SetViewChoice(1, QString()); })
          .Answer(QDialog::Accepted, [&shown, archive](QWidget* d) {
            ExpectLatinInViewer(d, shown, std::string("view_window_latin1_") + archive);
          });
      w->actViewerExecute();
    }
    EXPECT_TRUE(shown) << archive;
    qp::SettingsIni->WriteBool("Misc", "PromptView", false);
    ReloadOptions(*w);
  }
}

// The viewer and scanner programs of the settings may lie in a folder whose name is not
// UTF-8: each is started by its own bytes, and the viewer choice saves them back as they were.
TEST_F(Latin1Names, ViewerAndScannerProgramsKeepTheirBytes) {
  const std::string viewer = dir_.Sub("b\xEEn/viewer"), scanner = dir_.Sub("b\xEEn/scanner");
  folder_.WriteSettings("[Misc]\nPromptView=1\n[Path]\nViewerpath=" + viewer + "\nScannerPath=" + scanner + "\n");
  auto w = Window(dir_.Sub("l.zip"));
  std::vector<std::string> started;
  w->Seams().ShellExecuteProgram = [&started](const QString& program, const QStringList&) {
    started.push_back(qp::NameBytes(program));
    return true;
  };
  ASSERT_TRUE(Focus(*w, kLatin));
  {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [](QWidget* d) {
      auto* sel = qobject_cast<qp::TfrmSelViewer*>(d);
      ASSERT_TRUE(sel);
      sel->rbStandard->setChecked(true);
      sel->btnViewClick();
    });
    w->actViewerExecute();
  }
  EXPECT_EQ(qp::SettingsIni->ReadString("Path", "Viewerpath", ""), viewer);
  QAction* virus = w->findChild<QAction*>(QStringLiteral("actVirus"));
  ASSERT_TRUE(virus && virus->isEnabled());
  virus->trigger();
  EXPECT_EQ(started, (std::vector<std::string>{viewer, scanner}));
}

// Opened for editing, the copy keeps the entry's very name, so that a changed file replaces
// that entry and adds no other.
TEST_F(Latin1Names, AnEditedEntryGoesBackUnderItsOwnName) {
  const std::string zip = dir_.Sub("l.zip");
  auto w = Window(zip);
  const struct {
    const std::string& stored;
    const char* content;
    const char* changed;
  } cases[] = {{kLatin, "Latin-1 name\n", "changed Latin-1\n"},
               {kInFolder, "in a Latin-1 folder\n", "changed in folder\n"},
               {kUtf8, "UTF-8 name\n", "changed UTF-8\n"}};
  for (const auto& c : cases) {
    const size_t before = bin_.Calls("xdg-open").size();
    ASSERT_TRUE(Focus(*w, c.stored));
    w->OpenEntryForEditing(false);
    const auto calls = bin_.Calls("xdg-open");
    ASSERT_EQ(calls.size(), before + 1) << c.stored;
    const std::string opened = calls.back().at(0);
    ASSERT_TRUE(opened.ends_with("/" + c.stored)) << QByteArray::fromStdString(opened).toHex().toStdString();
    EXPECT_EQ(qp::test::ReadFile(opened), c.content);
    ASSERT_TRUE(qp::Probe(*w).ModTimer()->isActive()) << c.stored;
    EXPECT_EQ(qp::NameBytes(qp::Probe(*w).WatchedFile()), opened);
    // Unchanged: nothing asked.
    w->ModTimerTimer();
    EXPECT_TRUE(qp::Probe(*w).ModTimer()->isActive());
    qp::test::WriteFile(opened, c.changed);
    qp::test::SetFileTime(opened, time(nullptr) + 120);
    {
      qp::TScriptedReplies r;
      r.Answer(QMessageBox::Yes);
      w->ModTimerTimer();
      ASSERT_EQ(r.Requests().size(), 1u) << c.stored;
      EXPECT_FALSE(r.Requests()[0].text.contains(QChar(0xDCE9)));
    }
    const auto entries = ZipEntries(zip);
    EXPECT_EQ(entries.size(), Files().size()) << "the changed file was added under another name";
    ASSERT_EQ(entries.count(c.stored), 1u) << c.stored;
    EXPECT_EQ(entries.at(c.stored), c.changed);
  }
  // Declined, then the copy deleted.
  const std::string watched = qp::NameBytes(qp::Probe(*w).WatchedFile());
  qp::test::WriteFile(watched, "again");
  qp::test::SetFileTime(watched, time(nullptr) + 240);
  {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::No).Answer(QMessageBox::Yes);
    w->ModTimerTimer();
  }
  EXPECT_FALSE(qp::test::Exists(watched));
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tqq", zip}), 0);
}

// Without a desktop handler, the viewer program gets the entry's very name; without one
// either, the viewer window shows the entry.
TEST_F(Latin1Names, AnEntryOpenedWithoutAHandlerGoesToTheViewer) {
  auto w = Window(dir_.Sub("l.tar"));
  bin_.SetExitCode("xdg-open", 3);
  bin_.Add("myviewer");
  qp::SettingsIni->WriteString("Path", "Viewerpath", "myviewer");
  ReloadOptions(*w);
  ASSERT_TRUE(Focus(*w, kLatin));
  {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Yes);
    w->OpenEntryForEditing(false);
    ASSERT_EQ(r.Requests().size(), 1u);
    EXPECT_EQ(r.Requests()[0].text, qp::ui::St0128);
  }
  ASSERT_TRUE(bin_.WaitForCalls("myviewer", 1));
  const std::string viewed = bin_.Calls("myviewer").at(0).at(0);
  EXPECT_TRUE(viewed.ends_with("/" + kLatin)) << QByteArray::fromStdString(viewed).toHex().toStdString();
  EXPECT_EQ(qp::test::ReadFile(viewed), "Latin-1 name\n");
  // No viewer program: the desktop's text viewer is missing too, and the window shows it.
  qp::SettingsIni->WriteString("Path", "Viewerpath", "");
  ReloadOptions(*w);
  w->Seams().ShellExecuteProgram = [](const QString&, const QStringList&) { return false; };
  bool shown = false;
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::Yes).Answer(QDialog::Accepted,
                                    [&shown](QWidget* d) { ExpectLatinInViewer(d, shown, "edit_fallback_latin1"); });
  w->OpenEntryForEditing(false);
  EXPECT_TRUE(shown);
  ASSERT_GE(r.Requests().size(), 1u);
  EXPECT_EQ(r.Requests()[0].text, qp::ui::St0128);
  for (const auto& q : r.Requests()) EXPECT_NE(q.text, qp::ui::St0129);
}

TEST_F(Latin1Names, DraggedOutEntriesArriveUnderTheirOwnNames) {
  for (const char* archive : {"l.zip", "l.tar"}) {
    auto w = Window(dir_.Sub(archive));
    qp::Probe(*w).elvFiles()->Selection()->clearSelection();
    std::vector<std::string> wanted = {kLatin, kInFolder, kUtf8};
    for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r)
      for (const auto& s : wanted)
        if (qp::Probe(*w).elvFiles()->Model()->Row(r)->StoredName == qp::NameText(s)) qp::Probe(*w).elvFiles()->SelectRow(r);
    ASSERT_EQ(qp::Probe(*w).elvFiles()->SelectedRows().size(), 3);
    QList<QUrl> offered;
    QByteArray uriList;
    w->Seams().DragExec = [&](QDrag* drag) {
      offered = drag->mimeData()->urls();
      uriList = drag->mimeData()->data(QStringLiteral("text/uri-list"));
      return Qt::CopyAction;
    };
    qp::Probe(*w).DragStartX() = 5;
    qp::Probe(*w).DragStartY() = 5;
    ASSERT_TRUE(w->elvFilesMouseMove(Qt::LeftButton, Qt::NoModifier, QPoint(5, 40)));
    const std::string folder = qp::Probe(*w).DragTempFolder().toStdString();
    ASSERT_EQ(offered.size(), 3) << archive;
    std::vector<std::string> paths;
    for (const QUrl& u : offered) paths.push_back(qp::NameBytes(qp::LocalPathOf(u)));
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected;
    for (const auto& s : wanted) expected.push_back(folder + "/" + s);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected) << archive;
    // The list as the target reads it: the bytes percent-encoded.
    EXPECT_TRUE(uriList.contains("/caf%E9.txt\r\n")) << uriList.toStdString();
    EXPECT_TRUE(uriList.contains("/d%E9j%E0/n%F6te.txt\r\n")) << uriList.toStdString();
    EXPECT_TRUE(uriList.contains("/caf%C3%A9.txt\r\n")) << uriList.toStdString();
    for (const auto& [name, data] : Files()) {
      if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) {
        EXPECT_EQ(qp::test::ReadFile(folder + "/" + name), data) << archive << " " << name;
      }
    }
    // No folder under another spelling of the Latin-1 one.
    size_t made = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) made += e.is_directory() ? 1 : 0;
    EXPECT_EQ(made, 1u) << archive;
  }
}

// Check-out: each shortcut's URL names the extracted file by its bytes.
TEST_F(Latin1Names, CheckoutShortcutsReachFilesWhoseNamesAreNotUtf8) {
  TEnv dataHome("XDG_DATA_HOME", dir_.Sub("data"));
  auto w = Window(dir_.Sub("l.tar"));
  const std::string tools = dir_.Sub("Tools");
  std::filesystem::create_directories(tools);
  {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* c = qobject_cast<qp::TfrmCheckout*>(d);
      ASSERT_TRUE(c);
      c->edtFolder->setText(QString::fromStdString(tools));
      c->cbDoc->setChecked(false);
      c->cbGroup->setChecked(false);
      c->btnOkClick();
    });
    w->actCheckoutExecute();
  }
  const std::string group = (qp::ProgramsMenuFolder() + QStringLiteral("l")).toStdString();
  for (const auto& [stored, data] : Files()) {
    const std::string base = stored.substr(stored.find_last_of('/') + 1);
    const std::string link =
        qp::test::ReadFile(group + "/" + qp::ShownName(qp::NameText(base)).toStdString() + ".desktop");
    const size_t at = link.find("URL=");
    ASSERT_NE(at, std::string::npos) << stored;
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(link.substr(at + 4, link.find('\n', at) - at - 4)));
    EXPECT_EQ(qp::NameBytes(qp::LocalPathOf(url)), tools + "/l/" + stored);
    EXPECT_EQ(qp::test::ReadFile(qp::NameBytes(qp::LocalPathOf(url))), data) << stored;
    EXPECT_NE(link.find("Name=" + qp::ShownName(qp::NameText(base)).toStdString() + "\n"), std::string::npos) << link;
  }
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::Yes);
  w->actClose2Execute();
}

// The check-out folder of the settings and the archive's own name (the group) are not UTF-8:
// the files, the shortcuts and the clean-up reach them by their bytes.
TEST_F(Latin1Names, CheckoutGoesIntoFoldersWhoseNamesAreNotUtf8) {
  TEnv dataHome("XDG_DATA_HOME", dir_.Sub("data"));
  const std::string tools = dir_.Sub("T\xF6ols"), archive = dir_.Sub("caf\xE9.tar");
  std::filesystem::create_directories(tools);
  ASSERT_EQ(::rename(dir_.Sub("l.tar").c_str(), archive.c_str()), 0);
  folder_.WriteSettings("[Ui]\nStyle=0\n[Misc]\nPromptView=0\n[Viewer]\nViewMode=0\n[Path]\nCheckOutPath=" + tools + "\n");
  const std::string group = qp::NameBytes(qp::ProgramsMenuFolder()) + "caf\xE9";
  // The folder of the settings as it is, or one given by the folder picker (U+FFFD for the byte).
  for (const bool picked : {false, true}) {
    SCOPED_TRACE(picked ? "picked" : "settings");
    const std::string into = picked ? dir_.Sub("Z\xFC" "el") : tools;
    std::filesystem::create_directories(into);
    auto w = Window(archive);
    {
      qp::TScriptedReplies r;
      r.Answer(QDialog::Accepted, [&](QWidget* d) {
        auto* c = qobject_cast<qp::TfrmCheckout*>(d);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->edtFolder->text(), qp::ShownName(qp::NameText(tools + "/caf\xE9")));
        if (picked) c->btnBrowse->click();
        c->cbDoc->setChecked(false);
        c->cbGroup->setChecked(false);
        Screenshot(c, picked ? "checkout_latin1_picked" : "checkout_latin1_folders");
        c->btnOkClick();
      });
      if (picked)
        r.Answer(QDialog::Accepted, [&](QWidget* d) {
          if (auto* b = qobject_cast<qp::TfrmBrowse*>(d)) b->lblPath->SetCaption(qp::ShownName(qp::NameText(into)));
        });
      w->actCheckoutExecute();
      EXPECT_EQ(r.Unexpected(), 0);
    }
    for (const auto& [stored, data] : Files()) {
      EXPECT_EQ(qp::test::ReadFile(into + "/caf\xE9/" + stored), data) << stored;
      const std::string base = stored.substr(stored.find_last_of('/') + 1);
      const std::string link =
          qp::test::ReadFile(group + "/" + qp::ShownName(qp::NameText(base)).toStdString() + ".desktop");
      EXPECT_NE(link.find("URL="), std::string::npos) << stored;
    }
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Yes);
    w->actClose2Execute();
    EXPECT_FALSE(qp::test::Exists(into + "/caf\xE9"));
    EXPECT_FALSE(qp::test::Exists(group));
    EXPECT_TRUE(qp::test::Exists(into));
  }
}

// Extracted onto a file of the same name, the question shows that file's own size and date,
// read by its bytes, and the entry replaces it.
TEST_F(Latin1Names, TheOverwriteQuestionShowsTheExistingFile) {
  const std::string target = dir_.Sub("l");
  const std::string existing = target + "/" + kLatin;
  qp::test::WriteFileMakingFolders(existing, "old!");
  const time_t when = 1600000000;
  qp::test::SetFileTime(existing, when);
  auto w = Window(dir_.Sub("l.tar"));
  w->Seams().OpenFolderInShell = [](const QString&) { return true; };
  qp::Probe(*w).elvFiles()->Selection()->clearSelection();
  QString shown;
  {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Yes, [&shown](QWidget* d) {
      auto* question = qobject_cast<qp::TfrmOverwrite*>(d);
      ASSERT_TRUE(question);
      shown = question->lbldate->text();
      Screenshot(d, "overwrite_latin1");
    });
    w->actOneClickExecute();
    EXPECT_EQ(r.Requests().size(), 1u);
  }
  EXPECT_EQ(shown, QStringLiteral("4 ") + qp::ui::St0033 + QLatin1Char(' ') +
                       QLocale().toString(QDateTime::fromSecsSinceEpoch(when), QLocale::ShortFormat));
  EXPECT_EQ(qp::test::ReadFile(existing), "Latin-1 name\n");
}

// The folder tree: a folder whose name is not UTF-8 opens from its row, its entry previews,
// and the folder row dragged out arrives with the folder's own name and its file.
TEST_F(Latin1Names, AFolderWhoseNameIsNotUtf8InTheTree) {
  folder_.WriteSettings("[Misc]\nPromptView=0\n[Viewer]\nViewMode=0\n");  // the folder tree and its list
  auto w = Window(dir_.Sub("l.tar"));
  if (!qp::Probe(*w).pnlPreview()->isVisibleTo(w.get())) w->btnShowViewer1Click();
  const QString folderName = qp::NameText("d\xE9j\xE0");
  auto folderRow = [&] {
    for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r)
      if (qp::Probe(*w).elvFiles()->Model()->Row(r)->IsFolderRow() &&
          qp::Probe(*w).elvFiles()->Model()->Row(r)->Name == folderName)
        return r;
    return -1;
  };
  const int row = folderRow();
  ASSERT_GE(row, 0);
  // Dragged out.
  qp::Probe(*w).elvFiles()->Selection()->clearSelection();
  qp::Probe(*w).elvFiles()->SetFocusedRow(row);
  qp::Probe(*w).elvFiles()->SelectRow(row);
  QList<QUrl> offered;
  w->Seams().DragExec = [&offered](QDrag* drag) {
    offered = drag->mimeData()->urls();
    return Qt::CopyAction;
  };
  qp::Probe(*w).DragStartX() = 5;
  qp::Probe(*w).DragStartY() = 5;
  ASSERT_TRUE(w->elvFilesMouseMove(Qt::LeftButton, Qt::NoModifier, QPoint(5, 40)));
  const std::string drag = qp::Probe(*w).DragTempFolder().toStdString();
  ASSERT_EQ(offered.size(), 1);
  EXPECT_EQ(qp::NameBytes(qp::LocalPathOf(offered[0])), drag + "/d\xE9j\xE0");
  EXPECT_EQ(qp::test::ReadFile(drag + "/" + kInFolder), "in a Latin-1 folder\n");
  // Opened from its row: the tree's node, and the entry inside previews.
  qp::Probe(*w).elvFiles()->Selection()->clearSelection();
  qp::Probe(*w).elvFiles()->SetFocusedRow(folderRow());
  qp::Probe(*w).elvFiles()->SelectRow(folderRow());
  w->OpenEntryForEditing(false);
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), folderName + QLatin1Char('/'));
  ASSERT_TRUE(Focus(*w, kInFolder));
  Preview(*w);
  EXPECT_EQ(qp::test::ReadFile(qp::Probe(*w).ViewerFileName().toStdString()), "in a Latin-1 folder\n");
  Screenshot(w.get(), "tree_latin1_folder");
}

// A file and a folder whose names are not UTF-8 dropped onto the window go into the archive
// under their own names: the drop's URLs are read by their bytes.
TEST_F(Latin1Names, FilesDroppedOntoTheWindowAreAddedUnderTheirOwnNames) {
  const std::string zip = dir_.Sub("l.zip");
  const std::string dropped = dir_.Sub("drop/r\xE9sum\xE9.txt");
  const std::string folder = dir_.Sub("drop/f\xF6lder");
  qp::test::WriteFileMakingFolders(dropped, "dropped bytes\n");
  qp::test::WriteFileMakingFolders(folder + "/x.txt", "in a dropped folder\n");
  auto w = Window(zip);
  const QList<QUrl> urls{qp::FileUrlOf(qp::NameText(dropped)), qp::FileUrlOf(qp::NameText(folder))};
  EXPECT_TRUE(urls[0].toEncoded().contains("/r%E9sum%E9.txt"));
  DropAndAdd(*w, urls, [&](qp::TfrmDropAdd* add) {
    // The folder holds a file: queued as its files.
    EXPECT_EQ(add->paths(), (QStringList{qp::NameText(dropped), qp::NameText(folder + "/*")}));
  });
  const auto entries = ZipEntries(zip);
  ASSERT_EQ(entries.count("r\xE9sum\xE9.txt"), 1u) << "entries: " << entries.size();
  EXPECT_EQ(entries.at("r\xE9sum\xE9.txt"), "dropped bytes\n");
  ASSERT_EQ(entries.count("f\xF6lder/x.txt"), 1u) << "entries: " << entries.size();
  EXPECT_EQ(entries.at("f\xF6lder/x.txt"), "in a dropped folder\n");
}

// A file dropped while the window shows a folder of the archive whose name is not UTF-8 goes
// into that very folder.
TEST_F(Latin1Names, AFileDroppedIntoAFolderWhoseNameIsNotUtf8GoesThere) {
  folder_.WriteSettings("[Misc]\nPromptView=0\n[Viewer]\nViewMode=0\n");  // the folder tree and the path bar
  const std::string zip = dir_.Sub("l.zip"), dropped = dir_.Sub("drop/new.txt");
  qp::test::WriteFileMakingFolders(dropped, "dropped bytes\n");
  auto w = Window(zip);
  ASSERT_TRUE(w->GoToFolder(qp::NameText("d\xE9j\xE0/")));
  DropAndAdd(*w, {qp::FileUrlOf(qp::NameText(dropped))});
  const auto entries = ZipEntries(zip);
  ASSERT_EQ(entries.count("d\xE9j\xE0/new.txt"), 1u) << "entries: " << entries.size();
  EXPECT_EQ(entries.at("d\xE9j\xE0/new.txt"), "dropped bytes\n");
  Screenshot(w.get(), "latin1_folder_drop_add");
}
