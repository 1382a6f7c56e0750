// Viewing, running and editing entries: the desktop's opener and viewer programs get each
// name as one argument; the caution window; the edit watch puts a changed file back into its
// zip under the same folder; other archives are never watched; Install; the viewer window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QItemSelectionModel>
#include "common/FormRegistry.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>

#include "app/CautionWindow.h"
#include "app/Main.h"
#include "app/Options.h"
#include "app/SelViewer.h"
#include "app/View.h"
#include "common/Browse.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/MainState.h"
#include "common/MultiViewer.h"
#include "common/SettingsFile.h"
#include "common/SourceView.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/read/ArcDir.h"
#include "platform/tempfiles.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;

namespace {

class ViewEdit : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("/usr/bin/zip") || !Have("/usr/bin/unzip")) GTEST_SKIP() << "zip and unzip are not installed";
    // The classic list shows every entry with its folder.
    folder_.WriteSettings("[Ui]\nStyle=0\n[Misc]\nPromptView=0\n");
    bin_.Add("xdg-open");
    bin_.Add("myviewer");
  }
  std::string MakeArchive(const std::vector<std::pair<std::string, std::string>>& files, const char* name = "v.zip") {
    const std::string in = dir_.Sub(std::string("in-") + name);
    std::vector<std::string> argv = {"/usr/bin/zip", "-q", "-r", dir_.Sub(name), "--"};
    for (const auto& [n, data] : files) {
      qp::test::WriteFileMakingFolders(in + "/" + n, data);
      argv.push_back(n);
    }
    qp::test::RunOptions how;
    how.Cwd = in;
    EXPECT_EQ(qp::test::RunProgram(argv, nullptr, how), 0);
    return dir_.Sub(name);
  }
  std::unique_ptr<qp::TfrmMain> Window(const std::string& archive) {
    auto w = StartWindow();
    w->Seams().Pause = [this](int ms) { pauses_.push_back(ms); };
    OpenInWindow(*w, archive);
    return w;
  }
  // Selects the entry by its stored name.
  static bool Focus(qp::TfrmMain& w, const QString& stored) {
    for (int r = 0; r < qp::Probe(w).elvFiles()->Model()->Count(); ++r)
      if (qp::Probe(w).elvFiles()->Model()->Row(r)->StoredName == stored) {
        qp::Probe(w).elvFiles()->Selection()->clearSelection();
        qp::Probe(w).elvFiles()->SetFocusedRow(r);
        qp::Probe(w).elvFiles()->SelectRow(r);
        return true;
      }
    return false;
  }
  // Gives the file new bytes and a later time of change.
  static void Change(const QString& file, const std::string& bytes) {
    qp::test::WriteFile(file.toStdString(), bytes);
    // Each change a time of its own, later than the one before.
    static int changes = 0;
    qp::test::SetFileTime(file.toStdString(), time(nullptr) + 60 * ++changes);
  }

  // Closes the window; the edited copy of the entry must be kept outside the program's own
  // temporary folder, and the user told where. Returns that copy (its folder goes with the test).
  QString CloseKeeping(qp::TfrmMain& w, const QString& entry) {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "edit_kept_at_close"); });
    w.FormClose();
    EXPECT_EQ(r.Requests().size(), 1u);
    EXPECT_EQ(qp::Probe(w).KeptEdits().size(), 1);
    const QString kept = qp::Probe(w).KeptEdits().value(0);
    if (r.Requests().empty() || kept.isEmpty()) return kept;
    EXPECT_EQ(r.Requests()[0].icon, QMessageBox::Information);
    EXPECT_TRUE(r.Requests()[0].text.contains(kept)) << r.Requests()[0].text.toStdString();
    EXPECT_TRUE(kept.endsWith(QLatin1Char('/') + entry));
    const QString own = QString::fromStdString(qp::platform::PrivateTempDir());
    EXPECT_FALSE(kept.startsWith(own + QLatin1Char('/'))) << kept.toStdString();
    const QString top = kept.left(kept.size() - entry.size() - 1);
    EXPECT_EQ(QFileInfo(top).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    keptFolders_.push_back(top.toStdString());
    return kept;
  }
  void TearDown() override {
    for (const std::string& f : keptFolders_) qp::platform::RemoveTree(f);
  }
  std::vector<std::string> keptFolders_;

  TProgramFolder folder_;
  TFakeBin bin_;
  qp::test::TempDir dir_{"qp-view"};
  std::vector<int> pauses_;
};

}  // namespace

TEST_F(ViewEdit, NamesReachTheOpenerAsOneArgumentEach) {
  // A folder with the characters of a mask in its name: a mask's folder part is taken as it
  // is written, and the escaped one found nothing (nothing was shown or opened).
  const std::vector<std::string> names = {"my file.txt", "it's \"quoted\".txt", "-leading.txt",
                                          "sub/a b;c.txt", "d[x]/q?*.txt"};
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& n : names) files.emplace_back(n, "content of " + n);
  auto w = Window(MakeArchive(files));
  for (const auto& n : names) {
    ASSERT_TRUE(Focus(*w, QString::fromStdString(n))) << n;
    // View with the associated program: the flat copy in the temporary folder.
    w->actViewerExecute();
    // Open for editing: the copy below its own folder, under its stored path.
    w->OpenEntryForEditing(false);
  }
  const auto calls = bin_.Calls("xdg-open");
  ASSERT_EQ(calls.size(), names.size() * 2);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string base = names[i].substr(names[i].find_last_of('/') + 1);
    ASSERT_EQ(calls[2 * i].size(), 1u) << names[i];
    EXPECT_EQ(calls[2 * i][0], qp::AddBackslashW(qp::TempFolder).toStdString() + base);
    EXPECT_EQ(qp::test::ReadFile(calls[2 * i][0]), "content of " + names[i]);
    ASSERT_EQ(calls[2 * i + 1].size(), 1u) << names[i];
    EXPECT_TRUE(calls[2 * i + 1][0].size() > names[i].size() &&
                calls[2 * i + 1][0].compare(calls[2 * i + 1][0].size() - names[i].size() - 1, std::string::npos,
                                            "/" + names[i]) == 0)
        << calls[2 * i + 1][0];
    EXPECT_EQ(qp::test::ReadFile(calls[2 * i + 1][0]), "content of " + names[i]);
  }
  // One pause after each start (the preview pane's own pauses aside).
  EXPECT_EQ(std::count(pauses_.begin(), pauses_.end(), 350), static_cast<long>(names.size()));
}

// A double-clicked folder row opens that folder and nothing else. Opening it fills the list
// anew: the clicked row's number then named a row of the new folder (a file there was opened
// for editing) or no row at all (the program crashed).
TEST_F(ViewEdit, DoubleClickedFolderRowOpensItsFolderOnly) {
  folder_.WriteSettings("[Misc]\nPromptView=0\n");  // explorer style: folders are rows
  auto w = Window(MakeArchive({{"a/b/1.txt", "1"}, {"e/f/2.txt", "2"}, {"e/g.txt", "3"}, {"h/i/4.txt", "4"},
                               {"top.txt", "5"}}));
  QTreeView* view = qp::Probe(*w).elvFiles()->Report();
  auto doubleClick = [&](const QString& name) {
    for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r)
      if (qp::Probe(*w).elvFiles()->Model()->Row(r)->Name == name) {
        emit view->doubleClicked(view->model()->index(r, 0));
        return true;
      }
    return false;
  };
  // "h" is the third row; its folder has one row.
  ASSERT_TRUE(doubleClick("h"));
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("h/"));
  EXPECT_EQ(RowNames(*w), QStringList({"i"}));
  qp::Probe(*w).edtPath()->setText(QString());
  w->btnPath1Click();
  // "e" is the second row; the second row of its folder is a file.
  ASSERT_TRUE(doubleClick("e"));
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("e/"));
  EXPECT_EQ(RowNames(*w), QStringList({"f", "g.txt"}));
  EXPECT_TRUE(bin_.Calls("xdg-open").empty());
  Screenshot(w.get(), "folder_row_double_clicked");
}

TEST_F(ViewEdit, ViewChoicesAndFallbacks) {
  auto w = Window(MakeArchive({{"notes.txt", "notes"}, {"code.cpp", "int x;\n"}}));
  qp::SettingsIni->WriteBool("Misc", "PromptView", true);
  ReloadOptions(*w);
  enum { rbAsso, rbIntern, rbStandard };
  auto choose = [&](int choice, const QString& program) {
    return [choice, program](QWidget* d) { qobject_cast<qp::TfrmSelViewer*>(d)->SetViewChoice(choice, program); };
  };
  ASSERT_TRUE(Focus(*w, QStringLiteral("notes.txt")));
  // 2: the viewer program, the file as its one argument.
  {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, choose(rbStandard, QStringLiteral("myviewer")));
    w->actViewerExecute();
  }
  ASSERT_TRUE(bin_.WaitForCalls("myviewer", 1));
  const std::string flat = qp::AddBackslashW(qp::TempFolder).toStdString() + "notes.txt";
  EXPECT_EQ(bin_.Calls("myviewer"), (std::vector<std::vector<std::string>>{{flat}}));
  // 0 with a failing opener: the question, then the viewer program.
  bin_.SetExitCode("xdg-open", 3);
  {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, choose(rbAsso, QStringLiteral("myviewer"))).Answer(QMessageBox::Yes);
    w->actViewerExecute();
    ASSERT_EQ(r.Requests().size(), 2u);
    EXPECT_EQ(r.Requests()[1].text, qp::ui::St0116);
  }
  EXPECT_TRUE(bin_.WaitForCalls("myviewer", 2));
  // ... and a viewer that cannot start.
  {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, choose(rbAsso, QStringLiteral("no-such-viewer"))).Answer(QMessageBox::Yes).Answer(
        QMessageBox::Ok);
    w->actViewerExecute();
    ASSERT_EQ(r.Requests().size(), 3u);
    EXPECT_EQ(r.Requests()[2].text, qp::ui::St0117);
  }
  bin_.SetExitCode("xdg-open", 0);
  // No choice checked: extracted, nothing opened.
  const size_t opened = bin_.Calls("xdg-open").size();
  {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, [](QWidget* d) {
      for (auto* b : d->findChildren<QRadioButton*>()) {
        b->setAutoExclusive(false);
        b->setChecked(false);
      }
    });
    w->actViewerExecute();
    for (auto* b : w->StartForm(QStringLiteral("TfrmSelViewer"))->findChildren<QRadioButton*>()) b->setAutoExclusive(true);
  }
  EXPECT_EQ(bin_.Calls("xdg-open").size(), opened);
  // 1: the viewer window with the source editor and its colouring.
  ASSERT_TRUE(Focus(*w, QStringLiteral("code.cpp")));
  bool shown = false;
  {
    qp::TScriptedReplies r;
    r.Answer(QDialog::Accepted, choose(rbIntern, QString()))
        .Answer(QDialog::Accepted, [&shown](QWidget* d) {
          auto* view = qobject_cast<qp::TfrmView*>(d);
          ASSERT_TRUE(view);
          shown = true;
          EXPECT_TRUE(view->SynEdit->isVisibleTo(view));
          EXPECT_EQ(view->SynEdit->toPlainText(), QStringLiteral("int x;\n"));
          EXPECT_EQ(view->SynEdit->Highlighter(), view->CppSyn);
          EXPECT_FALSE(view->mnuHex->isEnabled());
          EXPECT_FALSE(view->btnUp->isEnabled());
          EXPECT_TRUE(view->btnCopy->isEnabled());
          EXPECT_EQ(view->lblFn->text(), QStringLiteral("code.cpp"));
          view->resize(640, 360);
          Screenshot(view, "viewer_window_source");
        });
    w->actViewerExecute();
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(qp::Probe(*w).ViewerHighlighter(), QStringLiteral("cpp"));
}

// The associated program is shown by the name its desktop entry gives, in the user's
// language where the entry has one; the entry's file name only when there is no name.
TEST_F(ViewEdit, TheAssociatedProgramShowsByItsName) {
  auto w = Window(MakeArchive({{"notes.txt", "notes"}}));
  qp::SettingsIni->WriteBool("Misc", "PromptView", true);
  ReloadOptions(*w);
  ASSERT_TRUE(Focus(*w, QStringLiteral("notes.txt")));
  // The desktop's answer for the default application, and the entries in the user's data folder.
  const std::string mime = bin_.Folder() + "/xdg-mime";
  qp::test::WriteFile(mime, "#!/bin/sh\ncat '" + dir_.Sub("default-id") + "'\n");
  ::chmod(mime.c_str(), 0755);
  TEnv dataHome("XDG_DATA_HOME", dir_.Sub("data"));
  const std::string apps = dir_.Sub("data") + "/applications/";
  qp::test::WriteFileMakingFolders(apps + "org.example.Vim.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Vi IMproved\nName[de]=Vi verbessert\n"
                                   "Name[pt_BR]=Vi melhorado\nExec=vim %F\n[Desktop Action new]\nName=Other\n");
  qp::test::WriteFileMakingFolders(apps + "tools/pad.desktop", "[Desktop Entry]\nName = Pad \\& Pen\nExec=pad\n");
  qp::test::WriteFileMakingFolders(apps + "noname.desktop", "[Desktop Entry]\nExec=noname\n");
  TEnv lcAll("LC_ALL", "");
  TEnv lcMessages("LC_MESSAGES", "");
  const struct {
    const char* id;
    const char* lang;
    QString caption;
  } cases[] = {
      {"org.example.Vim.desktop", "C", QStringLiteral("Associated program [Vi IMproved]")},
      {"org.example.Vim.desktop", "de_DE.UTF-8", QStringLiteral("Associated program [Vi verbessert]")},
      {"org.example.Vim.desktop", "pt_BR.UTF-8@euro", QStringLiteral("Associated program [Vi melhorado]")},
      {"org.example.Vim.desktop", "pt_PT.UTF-8", QStringLiteral("Associated program [Vi IMproved]")},
      // An "&" is the name's own, not a keyboard mark; a nested id is found below its folder.
      {"tools-pad.desktop", "en_US.UTF-8", QStringLiteral("Associated program [Pad && Pen]")},
      {"noname.desktop", "de_DE.UTF-8", QStringLiteral("Associated program [noname.desktop]")},
      {"gone.desktop", "de_DE.UTF-8", QStringLiteral("Associated program [gone.desktop]")},
      {"", "C", QStringLiteral("Associated program")},
  };
  int shot = 0;
  for (const auto& c : cases) {
    qp::test::WriteFile(dir_.Sub("default-id"), std::string(c.id) + (*c.id ? "\n" : ""));
    TEnv lang("LANG", c.lang);
    QString shown;
    {
      qp::TScriptedReplies r;
      r.Answer(QDialog::Rejected, [&](QWidget* d) {
        auto* sel = qobject_cast<qp::TfrmSelViewer*>(d);
        ASSERT_TRUE(sel);
        shown = sel->rbAsso->text();
        Screenshot(sel, ("viewer_choice_associated_" + std::to_string(shot++)).c_str());
      });
      w->actViewerExecute();
    }
    EXPECT_EQ(shown, c.caption) << c.id << " " << c.lang;
  }
}

TEST_F(ViewEdit, AChangedFileGoesBackUnderItsFolder) {
  const std::string zip = MakeArchive({{"dir/doc.txt", "old doc"},
                                       {"root.txt", "old root"},
                                       {"other.txt", "o"},
                                       {"data[1].txt", "old data"},
                                       {"d[x]/q?*.txt", "old q"}});
  auto w = Window(zip);
  // Names with the characters of a mask went nowhere: the writer took the name as a mask.
  const struct {
    const char* stored;
    std::string bytes;
  } cases[] = {{"dir/doc.txt", "new doc bytes"},
               {"data[1].txt", "new data bytes"},
               {"d[x]/q?*.txt", "new q bytes"},
               {"root.txt", "new root bytes"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(Focus(*w, QString::fromLatin1(c.stored)));
    w->OpenEntryForEditing(false);
    ASSERT_TRUE(qp::Probe(*w).ModTimer()->isActive()) << c.stored;
    EXPECT_TRUE(qp::Probe(*w).WatchedFile().endsWith(QLatin1Char('/') + QString::fromLatin1(c.stored)));
    // An unchanged file asks nothing.
    w->ModTimerTimer();
    EXPECT_TRUE(qp::Probe(*w).ModTimer()->isActive());
    Change(qp::Probe(*w).WatchedFile(), c.bytes);
    {
      qp::TScriptedReplies r;
      r.Answer(QMessageBox::Yes);
      w->ModTimerTimer();
      ASSERT_EQ(r.Requests().size(), 1u);
      EXPECT_EQ(r.Requests()[0].text, QString(qp::ui::St0130).replace(QLatin1String("%s"), qp::Probe(*w).WatchedFile()));
    }
    // unzip takes its names as patterns too.
    std::string literal;
    for (const char ch : std::string(c.stored)) {
      if (ch == '[' || ch == ']' || ch == '?' || ch == '*') literal += '\\';
      literal += ch;
    }
    EXPECT_EQ(UnzipBytes(zip, literal), c.bytes) << c.stored;
    EXPECT_TRUE(qp::Probe(*w).ModTimer()->isActive());
    EXPECT_TRUE(qp::TempItems.contains(qp::Probe(*w).WatchedFolder()));
  }
  std::vector<std::string> names = ZipNames(zip);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d[x]/q?*.txt", "data[1].txt", "dir/doc.txt",
                                             "other.txt", "root.txt"}));
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tqq", zip}), 0);
  // Declined twice: the watch ends; declined, then the temporary copy deleted.
  Change(qp::Probe(*w).WatchedFile(), "again");
  {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::No).Answer(QMessageBox::Yes);
    w->ModTimerTimer();
  }
  EXPECT_FALSE(qp::test::Exists(qp::Probe(*w).WatchedFile().toStdString()));
  EXPECT_EQ(UnzipBytes(zip, "root.txt"), "new root bytes");
  // A second open replaces the watch.
  ASSERT_TRUE(Focus(*w, QStringLiteral("other.txt")));
  w->OpenEntryForEditing(false);
  ASSERT_TRUE(Focus(*w, QStringLiteral("dir/doc.txt")));
  w->OpenEntryForEditing(false);
  EXPECT_TRUE(qp::Probe(*w).WatchedFile().endsWith(QStringLiteral("/dir/doc.txt")));
  EXPECT_EQ(qp::Probe(*w).WatchedEntryFolder(), QStringLiteral("dir"));
}

// A change the archive cannot take (here another program has put other bytes in its place) is
// said, and the edited copy stays on disk: it used to go without a word and be deleted at close.
TEST_F(ViewEdit, AChangeTheArchiveCannotTakeIsSaidAndKept) {
  const std::string zip = MakeArchive({{"dir/doc.txt", "old doc"}});
  auto w = Window(zip);
  ASSERT_TRUE(Focus(*w, QStringLiteral("dir/doc.txt")));
  w->OpenEntryForEditing(false);
  ASSERT_TRUE(qp::Probe(*w).ModTimer()->isActive());
  const QString edited = qp::Probe(*w).WatchedFile();
  qp::test::WriteFile(zip, "these bytes are no archive");
  Change(edited, "the user's edit");
  {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Yes).Answer(QMessageBox::Ok, [](QWidget* box) {
      Screenshot(box, "edit_watch_update_failed");
    });
    r.fallback = QMessageBox::Ok;
    w->ModTimerTimer();
    ASSERT_GE(r.Requests().size(), 2u);
    EXPECT_EQ(r.Requests()[0].text, QString(qp::ui::St0130).replace(QLatin1String("%s"), edited));
    EXPECT_EQ(r.Requests()[1].icon, QMessageBox::Critical);
    EXPECT_EQ(r.Requests()[1].text,
              QString::fromStdString(LoadEngineMessage(ERR_UNKNOWN_FILE_TYPE)));
  }
  EXPECT_EQ(qp::test::ReadFile(zip), "these bytes are no archive");
  EXPECT_EQ(qp::test::ReadFile(edited.toStdString()), "the user's edit");
  EXPECT_FALSE(qp::TempItems.contains(qp::Probe(*w).WatchedFolder()));
  // The program's own temporary folder goes at exit; the edit does not go with it.
  const QString kept = CloseKeeping(*w, "dir/doc.txt");
  EXPECT_EQ(qp::test::ReadFile(kept.toStdString()), "the user's edit");
}

// Reading the list again (Refresh, a command's re-listing) used to end the watch, so that a
// later save never reached the archive. Another archive is never written from it.
TEST_F(ViewEdit, TheWatchOutlivesAReadingOfItsArchive) {
  const std::string zip = MakeArchive({{"dir/doc.txt", "old doc"}, {"other.txt", "o"}});
  const std::string second = MakeArchive({{"b.txt", "b"}}, "b.zip");
  auto w = Window(zip);
  ASSERT_TRUE(Focus(*w, QStringLiteral("dir/doc.txt")));
  w->OpenEntryForEditing(false);
  ASSERT_TRUE(qp::Probe(*w).ModTimer()->isActive());
  w->mnuRefresh1Click();
  EXPECT_TRUE(qp::Probe(*w).ModTimer()->isActive());
  OpenInWindow(*w, second);
  EXPECT_FALSE(qp::Probe(*w).ModTimer()->isActive());
  OpenInWindow(*w, zip);
  EXPECT_TRUE(qp::Probe(*w).ModTimer()->isActive());
  Change(qp::Probe(*w).WatchedFile(), "saved after a refresh");
  {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Yes);
    w->ModTimerTimer();
    EXPECT_EQ(r.Requests().size(), 1u);
  }
  EXPECT_EQ(UnzipBytes(zip, "dir/doc.txt"), "saved after a refresh");
  EXPECT_EQ(ZipNames(second), std::vector<std::string>{"b.txt"});
  EXPECT_TRUE(qp::Probe(*w).ModTimer()->isActive());
}

// Renaming or moving the open archive used to end the watch: a later save was never offered,
// and the edit sat unseen in the temporary folder. The watch follows the archive.
TEST_F(ViewEdit, TheWatchFollowsTheArchiveRenamedOrMoved) {
  ASSERT_EQ(::mkdir(dir_.Sub("moved").c_str(), 0700), 0);
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "rename");
    const std::string zip = MakeArchive({{"dir/doc.txt", "old doc"}}, move ? "m.zip" : "r.zip");
    const std::string now = move ? dir_.Sub("moved/m.zip") : dir_.Sub("renamed.zip");
    auto w = Window(zip);
    ASSERT_TRUE(Focus(*w, QStringLiteral("dir/doc.txt")));
    w->OpenEntryForEditing(false);
    ASSERT_TRUE(qp::Probe(*w).ModTimer()->isActive());
    {
      qp::TScriptedReplies r;
      r.Answer(QDialog::Accepted, [this](QWidget* d) {
        if (auto* box = qobject_cast<QInputDialog*>(d)) box->setTextValue(QStringLiteral("renamed.zip"));
        if (auto* b = qobject_cast<qp::TfrmBrowse*>(d)) b->SelectPath(QString::fromStdString(dir_.Sub("moved")));
      });
      if (move) w->actMoveExecute();
      else w->actRenameExecute();
      EXPECT_EQ(r.Requests().size(), 1u);
    }
    ASSERT_EQ(w->OpenArchiveName(), QString::fromStdString(now));
    EXPECT_TRUE(qp::Probe(*w).ModTimer()->isActive());
    Change(qp::Probe(*w).WatchedFile(), "saved after the archive moved");
    {
      qp::TScriptedReplies r;
      r.Answer(QMessageBox::Yes);
      w->ModTimerTimer();
      EXPECT_EQ(r.Requests().size(), 1u);
    }
    EXPECT_EQ(UnzipBytes(now, "dir/doc.txt"), "saved after the archive moved");
    EXPECT_FALSE(qp::test::Exists(zip));
    // Taken: nothing is left to keep at close.
    qp::TScriptedReplies r;
    w->FormClose();
    EXPECT_TRUE(r.Requests().empty());
  }
}

// A save while another run works on the archive (here a delete, which rewrites it) used to be
// offered at once, and a Yes started a second writer on the half-written archive. The watch
// waits for the run to end.
TEST_F(ViewEdit, TheWatchWaitsForARunningCommand) {
  std::vector<std::pair<std::string, std::string>> files = {{"dir/doc.txt", "old doc"}};
  for (int i = 0; i < 30; ++i) files.push_back({"f" + std::to_string(i) + ".bin", std::string(200000, char('a' + i % 26))});
  const std::string zip = MakeArchive(files);
  auto w = Window(zip);
  ASSERT_TRUE(Focus(*w, QStringLiteral("dir/doc.txt")));
  w->OpenEntryForEditing(false);
  ASSERT_TRUE(qp::Probe(*w).ModTimer()->isActive());
  Change(qp::Probe(*w).WatchedFile(), "saved during the delete");
  ASSERT_TRUE(Focus(*w, QStringLiteral("f7.bin")));
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::Yes);  // delete the selection?
  r.fallback = QMessageBox::Yes;
  // The watch's tick comes while the delete pumps messages.
  bool ticked = false;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (ticked || qp::Probe(*w).ActiveOperations() == 0) return;
    ticked = true;
    w->ModTimerTimer();
  });
  poll.start();
  w->actDelExecute();
  poll.stop();
  ASSERT_TRUE(ticked);
  EXPECT_EQ(r.Requests().size(), 1u);
  EXPECT_EQ(qptest::Run({"/usr/bin/unzip", "-tqq", zip}), 0);
  std::vector<std::string> names = ZipNames(zip);
  EXPECT_EQ(std::count(names.begin(), names.end(), "f7.bin"), 0);
  EXPECT_EQ(names.size(), 30u);
  EXPECT_EQ(UnzipBytes(zip, "dir/doc.txt"), "old doc");
  // Once the run is over, the change is offered.
  EXPECT_TRUE(qp::Probe(*w).ModTimer()->isActive());
  w->ModTimerTimer();
  ASSERT_EQ(r.Requests().size(), 2u);
  EXPECT_EQ(r.Requests()[1].text, QString(qp::ui::St0130).replace(QLatin1String("%s"), qp::Probe(*w).WatchedFile()));
  EXPECT_EQ(UnzipBytes(zip, "dir/doc.txt"), "saved during the delete");
}

// An edit the archive does not hold outlives the program, in a folder the user is told of;
// one the archive took or the user had deleted goes with the temporary folder.
TEST_F(ViewEdit, AnEditNoArchiveHoldsIsKeptAtClose) {
  const struct {
    const char* what;
    std::vector<int> answers;  // to the watch's questions; none: the change was never offered
    bool kept;
  } cases[] = {{"declined both", {QMessageBox::No, QMessageBox::No}, true},
               {"never offered", {}, true},
               {"taken", {QMessageBox::Yes}, false},
               {"deleted", {QMessageBox::No, QMessageBox::Yes}, false}};
  for (const auto& c : cases) {
    const std::string zip = MakeArchive({{"dir/doc.txt", "old doc"}});
    auto w = Window(zip);
    ASSERT_TRUE(Focus(*w, QStringLiteral("dir/doc.txt")));
    w->OpenEntryForEditing(false);
    Change(qp::Probe(*w).WatchedFile(), std::string("edit ") + c.what);
    if (!c.answers.empty()) {
      qp::TScriptedReplies r;
      for (int a : c.answers) r.Answer(a);
      w->ModTimerTimer();
      EXPECT_EQ(r.Requests().size(), c.answers.size()) << c.what;
    }
    if (c.kept) {
      const QString kept = CloseKeeping(*w, "dir/doc.txt");
      EXPECT_EQ(qp::test::ReadFile(kept.toStdString()), std::string("edit ") + c.what) << c.what;
    } else {
      qp::TScriptedReplies r;
      w->FormClose();
      EXPECT_TRUE(r.Requests().empty()) << c.what;
      EXPECT_TRUE(qp::Probe(*w).KeptEdits().isEmpty()) << c.what;
    }
  }
}

TEST_F(ViewEdit, OnlyPlainZipArchivesAreWatched) {
  if (!Have("/usr/bin/tar")) GTEST_SKIP() << "tar is not installed";
  const std::string in = dir_.Sub("tin");
  qp::test::WriteFileMakingFolders(in + "/t.txt", "tar entry");
  qp::test::RunOptions how;
  how.Cwd = in;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/tar", "cf", dir_.Sub("t.tar"), "t.txt"}, nullptr, how), 0);
  const std::string zip = MakeArchive({{"z.txt", "zip entry"}});
  // A self-extracting zip: the same zip behind a program.
  std::string sfx = qp::test::ReadFile("/usr/bin/true") + qp::test::ReadFile(zip);
  qp::test::WriteFile(dir_.Sub("s.run"), sfx);
  ASSERT_EQ(qptest::Run({"/usr/bin/zip", "-qA", dir_.Sub("s.run")}), 0);
  for (const auto& [archive, entry] : {std::pair<std::string, QString>{dir_.Sub("t.tar"), QStringLiteral("t.txt")},
                                       {dir_.Sub("s.run"), QStringLiteral("z.txt")}}) {
    auto w = Window(archive);
    ASSERT_NE(w->Document().ArcDir1->ArcType(), atZip) << archive;
    ASSERT_TRUE(Focus(*w, entry)) << archive;
    w->OpenEntryForEditing(false);
    EXPECT_FALSE(qp::Probe(*w).ModTimer()->isActive()) << archive;
    EXPECT_TRUE(qp::TempItems.contains(qp::Probe(*w).WatchedFolder())) << archive;
    EXPECT_EQ(bin_.Calls("xdg-open").back(), std::vector<std::string>{qp::Probe(*w).WatchedFile().toStdString()});
  }
}

TEST_F(ViewEdit, TypesThatCanRunCodeGetTheCautionWindow) {
  auto w = Window(MakeArchive({{"Setup.EXE", "MZ"}, {"noext", "plain"}, {"tool.sh", "echo"}}));
  const struct {
    const char* entry;
    bool caution;
    int answer;
    bool opened;
  } cases[] = {{"Setup.EXE", true, QMessageBox::No, false},
               {"Setup.EXE", true, QDialog::Accepted, true},
               {"tool.sh", true, QMessageBox::No, false},
               {"noext", false, 0, true}};
  for (const auto& c : cases) {
    const size_t before = bin_.Calls("xdg-open").size();
    ASSERT_TRUE(Focus(*w, QString::fromLatin1(c.entry)));
    qp::TScriptedReplies r;
    if (c.caution)
      r.Answer(c.answer, [&c](QWidget* d) {
        auto* u = qobject_cast<qp::TfrmUnsafe*>(d);
        ASSERT_TRUE(u);
        const QString ext = QString::fromLatin1(c.entry).mid(QString::fromLatin1(c.entry).lastIndexOf('.'));
        EXPECT_EQ(u->lblType->text(), ext.toUpper() + QLatin1Char(':'));
        EXPECT_EQ(u->lblName->text(), QString::fromLatin1(c.entry));
      });
    w->OpenEntryForEditing(false);
    EXPECT_EQ(r.Requests().size(), c.caution ? 1u : 0u) << c.entry;
    EXPECT_EQ(bin_.Calls("xdg-open").size(), before + (c.opened ? 1 : 0)) << c.entry;
  }
  // The options dialog's list (its OK hands it to the window) knows only the fixed types:
  // the desktop's own runnable types keep their caution all the same.
  qp::Probe(*w).UnsaveHolder() = qp::DefaultUnsafeTypes();
  for (const char* entry : {"Setup.EXE", "tool.sh"}) {
    ASSERT_TRUE(Focus(*w, QString::fromLatin1(entry)));
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::No);
    w->OpenEntryForEditing(false);
    EXPECT_EQ(r.Requests().size(), 1u) << entry;
  }
  // The caution window writes the choice at every close: ticked means no more warnings.
  auto* u = qobject_cast<qp::TfrmUnsafe*>(w->StartForm(QStringLiteral("TfrmUnsafe")));
  u->cbCaution->setChecked(true);
  u->done(QMessageBox::No);
  EXPECT_FALSE(qp::SettingsIni->ReadBool("Misc", "Caution", true));
  ASSERT_TRUE(Focus(*w, QStringLiteral("Setup.EXE")));
  qp::TScriptedReplies none;
  w->OpenEntryForEditing(false);
  EXPECT_TRUE(none.Requests().empty());
}

// An entry that fails (its data damaged here) is reported by the run; nothing is opened or
// offered after that, since there is no file.
TEST_F(ViewEdit, AnEntryThatFailsIsNotOpened) {
  const std::string zip = MakeArchive({{"bad.txt", "a text that deflate cannot shrink much: 8f3a91c2d7e4b605"}});
  std::string bytes = qp::test::ReadFile(zip);
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  const std::size_t data = 30 + static_cast<unsigned char>(bytes[26]) + 256u * static_cast<unsigned char>(bytes[27]) +
                           static_cast<unsigned char>(bytes[28]) + 256u * static_cast<unsigned char>(bytes[29]);
  for (std::size_t i = data + 4; i < data + 12; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  qp::test::WriteFile(zip, bytes);
  auto w = Window(zip);
  ASSERT_TRUE(Focus(*w, QStringLiteral("bad.txt")));
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::No);  // the notice of problems: no list of them
  w->OpenEntryForEditing(false);
  ASSERT_EQ(r.Requests().size(), 1u);
  EXPECT_NE(r.Requests()[0].text, qp::ui::St0128);
  EXPECT_TRUE(bin_.Calls("xdg-open").empty());
  EXPECT_TRUE(bin_.Calls("myviewer").empty());
}

TEST_F(ViewEdit, InstallExtractsEverythingAndStartsSetup) {
  auto w = Window(MakeArchive({{"setup.exe", "MZ setup"}, {"data/payload.bin", "payload"}}));
  ASSERT_TRUE(w->Act(QStringLiteral("actInstall"))->isEnabled());
  {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Cancel);
    w->actInstallExecute();
  }
  EXPECT_TRUE(bin_.Calls("xdg-open").empty());
  {
    qp::TScriptedReplies r;
    r.Answer(QMessageBox::Ok);
    w->actInstallExecute();
  }
  const auto calls = bin_.Calls("xdg-open");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 1u);
  const QString setup = QString::fromStdString(calls[0][0]);
  EXPECT_TRUE(setup.endsWith(QStringLiteral("/setup.exe")));
  EXPECT_TRUE(setup.contains(QStringLiteral("/qp_")));
  EXPECT_EQ(qp::test::ReadFile((setup.left(setup.lastIndexOf('/')) + QStringLiteral("/data/payload.bin")).toStdString()),
            "payload");
  bin_.SetExitCode("xdg-open", 4);
  qp::TScriptedReplies r;
  r.Answer(QMessageBox::Ok).Answer(QMessageBox::Ok);
  w->actInstallExecute();
  ASSERT_EQ(r.Requests().size(), 2u);
  EXPECT_EQ(r.Requests()[1].text, qp::ui::St0109);
}
