// The task wizard over a started main window: every page and the way between them, extracting
// a whole archive (compared with what unzip extracts), creating and updating zip archives from
// files, folders and both (checked with unzip), the refusals and failures, and leaving by
// Close (ends the program) or the product button (back to the window).
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/Wizard.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"
#include "engine/read/ArcDir.h"
#include "tests/dialogs/dialog_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using namespace qptest;
namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

TScriptedReplies::Reply PickFile(const std::string& path) {
  return {QDialog::Accepted, [path](QWidget* d) { static_cast<QFileDialog*>(d)->selectFile(Q(path)); }};
}

TScriptedReplies::Reply PickFolder(const std::string& path) {
  return {QDialog::Accepted, [path](QWidget* d) { qobject_cast<TfrmBrowse*>(d)->SelectPath(Q(path)); }};
}

void Answer(TScriptedReplies& s, const TScriptedReplies::Reply& r) { s.Answer(r.result, r.before); }

// The texts of the message boxes a script answered, in order.
QStringList Messages(const TScriptedReplies& s) {
  QStringList texts;
  for (const TDialogRequest& r : s.Requests())
    if (r.kind == TDialogRequest::MessageBox) texts << r.text;
  return texts;
}

// File entries of a zip as unzip lists them (folders left out), sorted.
std::set<std::string> ZipFiles(const std::string& zip) {
  std::string out;
  EXPECT_EQ(Peer({"/usr/bin/unzip", "-Z1", zip}, &out), 0);
  std::set<std::string> names;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string n = out.substr(at, end - at);
    if (!n.empty() && n.back() != '/') names.insert(n);
    at = end + 1;
  }
  return names;
}

const std::vector<std::string> kSample = {"docs/readme.txt=read me\n", "docs/sub/deep.txt=deep inside\n",
                                          "top.txt=top level text\n", "notes.txt=some notes\n"};

class WizardTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseRealDialogs();
    folder.WriteSettings("[Ui]\nStyle=0\nTree=0\n");
    w = StartWindow();
    w->Seams().OpenFolderInShell = [this](const QString& f) {
      opened << f;
      return openSucceeds;
    };
    w->Seams().ShellExecuteProgram = [this](const QString& program, const QStringList& args) {
      started << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
      return true;
    };
    w->Seams().SendMail = [this](const platform::TMailMessage& m, std::function<void()>) {
      QString line = QStringLiteral("mail ") + QString::fromStdString(m.Subject);
      for (const std::string& a : m.Attachments) line += QLatin1Char(' ') + QString::fromStdString(a);
      started << line;
      return true;
    };
    wiz = qobject_cast<TfrmWiz*>(w->StartForm(QStringLiteral("TfrmWiz")));
    ASSERT_NE(wiz, nullptr);
  }
  std::string Path(const std::string& rel) const { return work.Sub(rel); }
  void Next() { wiz->btnNext->click(); }
  // From the choice page to the files page of a new (or updated) archive.
  void ToAddFiles(TScriptedReplies& s, const std::string& archive, QRadioButton* kind) {
    kind->setChecked(true);
    Next();
    ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tbSelArcAdd);
    Answer(s, PickFile(archive));
    wiz->btnBrowseAdd->click();
    Next();
  }
  void AddItems(TScriptedReplies& s, const std::vector<std::string>& files, const std::vector<std::string>& folders) {
    for (const std::string& f : files) {
      Answer(s, PickFile(f));
      wiz->btnAddFiles->click();
    }
    for (const std::string& f : folders) {
      Answer(s, PickFolder(f));
      wiz->btnAddFolders->click();
    }
  }

  TProgramFolder folder;
  qp::test::TempDir work{"qp-wizard"};
  std::unique_ptr<TfrmMain> w;
  TfrmWiz* wiz = nullptr;
  QStringList opened, started;
  bool openSucceeds = true;
};

}  // namespace

// Every page by Next and Back, with its header, Next caption and Back state; the empty-field
// messages keep the page.
TEST_F(WizardTest, PagesCaptionsAndTheWayBetweenThem) {
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  wiz->show();
  struct TStep {
    const char* what;
    std::function<void()> act;
    TfrmWiz::TPage page;
    QString title, next;
    bool back;
    QString message;  // the box the step shows, if any
  };
  const QString nextText = QStringLiteral("&Next >");
  const std::vector<TStep> steps = {
      {"open", [] {}, TfrmWiz::tabBegin, QString(), nextText, false, {}},
      {"welcome next", [&] { Next(); }, TfrmWiz::tacChoose, ui::strWhatT, nextText, true, {}},
      {"extract chosen", [&] { Next(); }, TfrmWiz::tabSelArcEx, ui::strSelArcT, nextText, true, {}},
      {"no archive", [&] { Next(); }, TfrmWiz::tabSelArcEx, ui::strSelArcT, nextText, true, ui::St0305},
      {"back to choice", [&] { wiz->btnBack->click(); }, TfrmWiz::tacChoose, ui::strWhatT, nextText, true, {}},
      {"create chosen", [&] { wiz->rbCreate->setChecked(true); Next(); }, TfrmWiz::tbSelArcAdd, ui::strSelArcAddT,
       nextText, true, {}},
      {"no name", [&] { Next(); }, TfrmWiz::tbSelArcAdd, ui::strSelArcAddT, nextText, true, ui::St0302},
      {"back again", [&] { wiz->btnBack->click(); }, TfrmWiz::tacChoose, ui::strWhatT, nextText, true, {}},
      {"update chosen", [&] { wiz->rbUpdate->setChecked(true); Next(); }, TfrmWiz::tbSelArcAdd, ui::strSelArcT,
       nextText, true, {}},
      {"back to choice 2", [&] { wiz->btnBack->click(); }, TfrmWiz::tacChoose, ui::strWhatT, nextText, true, {}},
      {"back to welcome", [&] { wiz->btnBack->click(); }, TfrmWiz::tabBegin, QString(), nextText, false, {}},
  };
  QString lastTitle;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t before = Messages(s).size();
    step.act();
    EXPECT_EQ(wiz->CurrentPage(), step.page);
    if (!step.title.isEmpty()) {
      EXPECT_EQ(wiz->lblTitel->text(), step.title);
    }
    EXPECT_EQ(wiz->btnNext->text(), step.next);
    EXPECT_EQ(wiz->btnBack->isEnabled(), step.back);
    const QStringList texts = Messages(s);
    if (step.message.isEmpty()) {
      EXPECT_EQ(static_cast<size_t>(texts.size()), before);
    } else {
      ASSERT_EQ(static_cast<size_t>(texts.size()), before + 1);
      EXPECT_EQ(texts.last(), step.message);
    }
    Screenshot(wiz, "wizard_" + TfrmWiz::PageName(step.page).toStdString() +
                        (step.page == TfrmWiz::tbSelArcAdd ? (wiz->rbUpdate->isChecked() ? "_update" : "_create") : ""));
  }
  EXPECT_EQ(s.Unexpected(), 2);  // the two information boxes, answered OK
  EXPECT_EQ(wiz->windowTitle(), QStringLiteral("Quillpack Wizard"));
}

// Extract: the archive chosen, the folder chosen, every file written as unzip writes it, with
// and without folder names; the open-folder choice and its notice.
TEST_F(WizardTest, ExtractsTheWholeArchiveLikeUnzip) {
  MakeFiles(Path("src"), kSample);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qr", Path("s.zip"), "docs", "top.txt", "notes.txt"}, nullptr, Path("src")), 0);
  struct TCase {
    const char* name;
    bool useFolders, displayIcons, openOk, notice;
    std::vector<std::string> peer;
  };
  const std::vector<TCase> cases = {
      {"folders", true, true, true, true, {"/usr/bin/unzip", "-qo", Path("s.zip"), "-d", Path("peer-folders")}},
      {"flat", false, true, false, false, {"/usr/bin/unzip", "-qjo", Path("s.zip"), "-d", Path("peer-flat")}},
      {"no window", true, false, true, false, {"/usr/bin/unzip", "-qo", Path("s.zip"), "-d", Path("peer-no window")}},
  };
  wiz->show();
  Next();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedReplies s;
    opened.clear();
    openSucceeds = c.openOk;
    ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tacChoose);
    EXPECT_TRUE(wiz->edtArcName->text().isEmpty());  // the choice page starts afresh
    wiz->rbExtract->setChecked(true);
    Next();
    Answer(s, PickFile(Path("s.zip")));
    wiz->btnBrowseEx->click();
    EXPECT_EQ(wiz->edtArcName->text(), Q(Path("s.zip")));
    Next();
    ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabExtract);
    EXPECT_EQ(w->OpenArchiveName(), Q(Path("s.zip")));  // the window lists what the wizard works on
    EXPECT_EQ(wiz->btnNext->text(), ui::St0306);
    const std::string out = Path(std::string("out-") + c.name);
    fs::create_directories(out);
    Answer(s, PickFolder(out));
    wiz->btnBrowseEx2->click();
    wiz->cbFolderNames->setChecked(c.useFolders);
    wiz->cbDisplayIcons->setChecked(c.displayIcons);
    Screenshot(wiz, "wizard_tabExtract");
    Next();
    ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabEndEx);
    EXPECT_EQ(s.Unexpected(), 0);
    EXPECT_EQ(wiz->lblExtractedTo->text(), Q(out));
    EXPECT_FALSE(wiz->btnBack->isEnabled());
    EXPECT_TRUE(wiz->btnNext->isEnabled());
    // The window's reader events wrote the progress line of the wizard's own page.
    EXPECT_TRUE(wiz->lblFNExtract->text().startsWith(QStringLiteral("Extracting:"))) << wiz->lblFNExtract->text().toStdString();
    EXPECT_EQ(opened, c.displayIcons ? QStringList{Q(out)} : QStringList{});
    EXPECT_EQ(wiz->lblDisplayIcons->isVisibleTo(wiz), c.notice);
    ASSERT_EQ(Peer(c.peer), 0);
    EXPECT_EQ(FolderTree(out), FolderTree(c.peer.back()));
    if (c.notice) Screenshot(wiz, "wizard_tabEndEx");
    Next();
  }
}

// Confirming overwrites: the window's question comes while the progress page shows with every
// button off; No keeps the file. Without confirming, the file is replaced silently.
TEST_F(WizardTest, OverwritesAreConfirmedWhileTheProgressPageShows) {
  MakeFiles(Path("src"), kSample);
  ASSERT_EQ(Peer({"/usr/bin/zip", "-q", Path("s.zip"), "top.txt", "notes.txt"}, nullptr, Path("src")), 0);
  wiz->show();
  Next();
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm);
    const std::string out = Path(confirm ? "confirm" : "silent");
    MakeFiles(out, {"top.txt=old"});
    TScriptedReplies s;
    Next();
    Answer(s, PickFile(Path("s.zip")));
    wiz->btnBrowseEx->click();
    Next();
    wiz->edtExtractFolder->setText(Q(out));
    wiz->cbOverwrite->setChecked(confirm);
    wiz->cbDisplayIcons->setChecked(false);
    TfrmWiz::TPage pageAsked = TfrmWiz::tabBegin;
    bool buttonsOff = false;
    if (confirm)
      s.Answer(7, [&](QWidget*) {  // No
        pageAsked = wiz->CurrentPage();
        buttonsOff = !wiz->btnNext->isEnabled() && !wiz->btnBack->isEnabled() && !wiz->btnClose->isEnabled() &&
                     !wiz->btnHelp->isEnabled() && !wiz->btnUltimate->isEnabled();
        Screenshot(wiz, "wizard_tabProgressEx");
      });
    Next();
    EXPECT_EQ(s.Unexpected(), 0);
    EXPECT_EQ(CountRequests(s, QStringLiteral("frmOverwrite")), confirm ? 1 : 0);
    if (confirm) {
      EXPECT_EQ(pageAsked, TfrmWiz::tabProgressEx);
      EXPECT_TRUE(buttonsOff);
    }
    EXPECT_EQ(qp::test::ReadFile(out + "/top.txt"), confirm ? "old" : "top level text\n");
    EXPECT_EQ(qp::test::ReadFile(out + "/notes.txt"), "some notes\n");
    EXPECT_EQ(wiz->CurrentPage(), TfrmWiz::tabEndEx);
    Next();
  }
}

// Types the wizard does not read are refused on the extract page, which stays.
TEST_F(WizardTest, RefusesArchiveTypesItDoesNotRead) {
  MakeFiles(Path("src"), kSample);
  struct TCase {
    const char* name;
    std::vector<std::string> make;
  };
  // Not an archive at all: the window says so when it lists it, the wizard when asked to extract.
  // 7z goes by the 7-Zip route; a zip is listed first so that no earlier listing decides.
  std::vector<TCase> cases = {{"top.txt", {"/usr/bin/cp", Path("src/top.txt"), Path("top.txt")}}};
  if (fs::exists("/usr/bin/7zz"))
    cases.push_back({"s.7z", {"/usr/bin/7zz", "a", "-bso0", Path("s.7z"), Path("src/top.txt")}});
  ASSERT_EQ(Peer({"/usr/bin/zip", "-qj", Path("first.zip"), Path("src/top.txt")}), 0);
  w->ListArchive(Q(Path("first.zip")));
  if (fs::exists("/usr/bin/7zz"))
    cases.push_back({"s.7z", {"/usr/bin/7zz", "a", "-bso0", Path("s.7z"), Path("src/top.txt")}});
  wiz->show();
  Next();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Peer(c.make), 0);
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    Next();
    Answer(s, PickFile(Path(c.name)));
    wiz->btnBrowseEx->click();
    Next();
    ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabExtract);
    wiz->edtExtractFolder->setText(Q(Path(std::string("out-") + c.name)));
    Next();
    EXPECT_EQ(Messages(s).last(), ui::St0304) << int(w->Document().ArcDir1->ArcType());
    EXPECT_EQ(wiz->CurrentPage(), TfrmWiz::tabExtract);
    EXPECT_TRUE(wiz->btnNext->isEnabled());
    EXPECT_FALSE(fs::exists(Path(std::string("out-") + c.name)));
    wiz->btnBack->click();
    wiz->btnBack->click();
  }
  EXPECT_EQ(wiz->CurrentPage(), TfrmWiz::tacChoose);
}

// New zip archives from files only, folders only, and both: the names unzip lists, the data
// it tests, the archive listed in the window, and the mail button on the finished page.
TEST_F(WizardTest, CreatesZipArchivesFromFilesFoldersAndBoth) {
  MakeFiles(Path("src"), {"a.txt=alpha", "b.txt=beta", "dir/x.txt=ex", "dir/sub/y.txt=why", "other/z.txt=zed",
                          "r[1].txt=one", "r1.txt=r1", "a*b.txt=star", "aXb.txt=axb"});
  struct TCase {
    const char* name;
    std::vector<std::string> files, folders;
    std::set<std::string> stored;
  };
  const std::vector<TCase> cases = {
      {"files", {Path("src/a.txt"), Path("src/dir/x.txt")}, {}, {"a.txt", "x.txt"}},
      {"folders", {}, {Path("src/dir"), Path("src/other")}, {"dir/x.txt", "dir/sub/y.txt", "other/z.txt"}},
      {"mix", {Path("src/a.txt"), Path("src/b.txt")}, {Path("src/dir")}, {"a.txt", "b.txt", "dir/x.txt", "dir/sub/y.txt"}},
      // Names that read as masks are the files chosen, not their neighbours.
      {"masklike", {Path("src/r[1].txt"), Path("src/a*b.txt")}, {}, {"r[1].txt", "a*b.txt"}},
  };
  wiz->show();
  Next();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    const std::string zip = Path(std::string(c.name) + ".zip");
    ToAddFiles(s, zip, wiz->rbCreate);
    ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabAddFiles);
    EXPECT_EQ(wiz->btnNext->text(), ui::St0307);
    Next();  // nothing chosen yet
    EXPECT_EQ(Messages(s).value(0), ui::St0300);
    AddItems(s, c.files, c.folders);
    AddItems(s, c.files, {});  // a file chosen twice is listed once
    EXPECT_EQ(wiz->lbList->count(), static_cast<int>(c.files.size() + c.folders.size()));
    for (int i = static_cast<int>(c.files.size()); i < wiz->lbList->count(); ++i)
      EXPECT_TRUE(wiz->lbList->item(i)->text().endsWith(QStringLiteral("/*.*")));
    Screenshot(wiz, "wizard_tabAddFiles");
    Next();
    ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabEndCreate) << Messages(s).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(s.Unexpected(), 1);  // only the empty-list box
    EXPECT_EQ(ZipFiles(zip), c.stored);
    EXPECT_EQ(Peer({"/usr/bin/unzip", "-tq", zip}), 0);
    EXPECT_EQ(w->OpenArchiveName(), Q(zip));
    EXPECT_EQ(wiz->lblFNAdd->text().startsWith(ui::St0044), true) << wiz->lblFNAdd->text().toStdString();
    started.clear();
    wiz->btnMail->click();
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].startsWith(QStringLiteral("mail ")));
    EXPECT_TRUE(started[0].endsWith(Q(zip)));
    Screenshot(wiz, "wizard_tabEndCreate");
    Next();
  }
}

// An existing name when creating: the question names the file in upper case; No keeps the
// page, Yes updates it. Its comment survives. Updating a missing name does nothing.
TEST_F(WizardTest, ExistingNameAsksAndTheUpdateKeepsTheComment) {
  MakeFiles(Path("src"), {"new.txt=new data"});
  ASSERT_EQ(Peer({"/usr/bin/python3", "-c",
                  "import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                  "z.writestr('old.txt', 'old data')\n"
                  "z.comment = b'keep this comment'\n"
                  "z.close()\n",
                  Path("Old.zip")}),
            0);
  wiz->show();
  Next();
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  // Update with a name that does not exist: Next does nothing.
  ToAddFiles(s, Path("missing.zip"), wiz->rbUpdate);
  EXPECT_EQ(wiz->CurrentPage(), TfrmWiz::tbSelArcAdd);
  EXPECT_TRUE(Messages(s).isEmpty());
  wiz->btnBack->click();
  // Create with an existing name: No stays, Yes goes on.
  ToAddFiles(s, Path("Old.zip"), wiz->rbCreate);
  ASSERT_EQ(Messages(s).size(), 1);
  EXPECT_EQ(Messages(s)[0], QStringLiteral("OLD.ZIP") + ui::St0299);
  EXPECT_EQ(s.Requests().back().buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(wiz->CurrentPage(), TfrmWiz::tbSelArcAdd);  // the fallback answered No
  s.Answer(QMessageBox::Yes);
  Next();
  ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabAddFiles);
  AddItems(s, {Path("src/new.txt")}, {});
  Next();
  ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabEndCreate);
  EXPECT_EQ(ZipFiles(Path("Old.zip")), (std::set<std::string>{"old.txt", "new.txt"}));
  std::string comment;
  ASSERT_EQ(Peer({"/usr/bin/unzip", "-z", Path("Old.zip")}, &comment), 0);
  EXPECT_NE(comment.find("keep this comment"), std::string::npos) << comment;
  EXPECT_EQ(Peer({"/usr/bin/unzip", "-tq", Path("Old.zip")}), 0);

  // Update chosen as such: no question.
  Next();
  const size_t asked = Messages(s).size();
  ToAddFiles(s, Path("Old.zip"), wiz->rbUpdate);
  EXPECT_EQ(wiz->CurrentPage(), TfrmWiz::tabAddFiles);
  EXPECT_EQ(static_cast<size_t>(Messages(s).size()), asked);
}

// More files than one writer run takes, from two folders, and with them a folder: all of
// them go in, each under the name a short list gives.
TEST_F(WizardTest, LongListsGoInWhole) {
  std::vector<std::string> files, picked;
  std::set<std::string> stored{"dir/x.txt"};
  char n[32];
  for (int i = 0; i < 150; ++i) {
    std::snprintf(n, sizeof n, "%sg%03d.txt", i < 100 ? "" : "p/", i);
    files.push_back(std::string(n) + "=" + n);
    picked.push_back(Path(std::string("src/") + n));
    stored.insert(fs::path(n).filename().string());
  }
  files.push_back("dir/x.txt=ex");
  MakeFiles(Path("src"), files);
  const struct {
    const char* name;
    std::vector<std::string> folders;
  } cases[] = {{"files", {}}, {"mix", {Path("src/dir")}}};
  wiz->show();
  Next();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    const std::string zip = Path(std::string("long-") + c.name + ".zip");
    ToAddFiles(s, zip, wiz->rbCreate);
    AddItems(s, picked, c.folders);
    ASSERT_EQ(wiz->lbList->count(), static_cast<int>(picked.size() + c.folders.size()));
    Next();
    ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabEndCreate) << Messages(s).join(QLatin1Char('|')).toStdString();
    Screenshot(wiz, std::string("wizard_long_list_") + c.name);
    EXPECT_EQ(s.Unexpected(), 0);
    std::set<std::string> want = stored;
    if (c.folders.empty()) want.erase("dir/x.txt");
    EXPECT_EQ(ZipFiles(zip), want);
    EXPECT_EQ(Peer({"/usr/bin/unzip", "-tq", zip}), 0);
    Next();
  }
}

// Nothing added is a failure: the error, back on the choice page, no archive made.
TEST_F(WizardTest, NothingAddedReportsTheFailure) {
  MakeFiles(Path("src"), {"gone.txt=soon gone"});
  wiz->show();
  Next();
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  ToAddFiles(s, Path("never.zip"), wiz->rbCreate);
  AddItems(s, {Path("src/gone.txt")}, {});
  fs::remove(Path("src/gone.txt"));
  // The writer's own error comes while the progress page shows.
  TfrmWiz::TPage pageAsked = TfrmWiz::tabBegin;
  s.Answer(QMessageBox::Ok, [&](QWidget*) {
    pageAsked = wiz->CurrentPage();
    Screenshot(wiz, "wizard_tabProgressAdd");
  });
  Next();
  EXPECT_EQ(pageAsked, TfrmWiz::tabProgressAdd);
  ASSERT_FALSE(Messages(s).isEmpty());
  EXPECT_EQ(Messages(s).last(), ui::St0301);
  EXPECT_EQ(wiz->CurrentPage(), TfrmWiz::tacChoose);
  EXPECT_TRUE(wiz->btnNext->isEnabled());
  EXPECT_FALSE(fs::exists(Path("never.zip")));
}

// The Wizard command hides the window; the product button hands back, Close ends the program.
// With the folder tree shown (as it is by default), the archive the wizard lists afterwards (one it made, or the
// one it is to extract) gets its own tree: the window handed back shows no folders of the
// archive listed before.
// Names that are not UTF-8, as the file dialogs and the folder picker give them (U+FFFD for
// each such byte): the files, the folder and the archive are the ones on disk.
TEST_F(WizardTest, NamesThatAreNotUtf8ReachTheirFiles) {
  MakeFiles(Path("src"), {"caf\xe9.txt=coffee", "f\xf6lder/x.txt=ex"});
  const std::string zip = Path("new.zip"), latin = Path("r\xe9sum\xe9.zip");
  wiz->show();
  Next();
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  ToAddFiles(s, zip, wiz->rbCreate);
  ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabAddFiles);
  AddItems(s, {Path("src/caf\xe9.txt")}, {});
  s.Answer(QDialog::Accepted, [&](QWidget* d) {
    qobject_cast<TfrmBrowse*>(d)->lblPath->SetCaption(ShownName(NameText(Path("src/f\xf6lder"))));
  });
  wiz->btnAddFolders->click();
  ASSERT_EQ(wiz->lbList->count(), 2);
  EXPECT_EQ(wiz->lbList->item(0)->text(), ShownName(NameText(Path("src/caf\xe9.txt"))));
  Screenshot(wiz, "wizard_byte_names");
  Next();
  ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabEndCreate) << Messages(s).join(QLatin1Char('|')).toStdString();
  Next();

  // The archive under a name that is not UTF-8, extracted into a folder beside it.
  fs::rename(zip, latin);
  wiz->rbExtract->setChecked(true);
  Next();
  Answer(s, PickFile(latin));
  wiz->btnBrowseEx->click();
  EXPECT_EQ(wiz->edtArcName->text(), ShownName(NameText(latin)));
  Next();
  ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabExtract);
  EXPECT_EQ(w->OpenArchiveName(), NameText(latin));
  wiz->edtExtractFolder->setText(QStringLiteral("out"));
  Next();
  ASSERT_EQ(wiz->CurrentPage(), TfrmWiz::tabEndEx) << Messages(s).join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(qp::test::ReadFile(Path("out/caf\xe9.txt")), "coffee");
  EXPECT_EQ(qp::test::ReadFile(Path("out/f\xf6lder/x.txt")), "ex");
  Screenshot(wiz, "wizard_byte_names_extracted");
}

TEST(WizardListing, TheFolderTreeFollowsTheArchiveTheWizardLists) {
  TProgramFolder folder;
  folder.WriteSettings("");
  qp::test::TempDir work{"qp-wizard-tree"};
  const std::string first = work.Sub("first.zip"), second = work.Sub("second.zip");
  MakeZip(first, {"olddir/a.txt=1", "b.txt=1"});
  MakeZip(second, {"newdir/c.txt=1"});
  auto w = StartWindow({Q(first)});
  QStandardItemModel* tree = Probe(*w).TreeModel();
  auto allTexts = [&] {
    QStringList texts;
    std::function<void(QStandardItem*)> walk = [&](QStandardItem* item) {
      texts << NodeText(item);
      for (int r = 0; r < item->rowCount(); ++r) walk(item->child(r));
    };
    for (int r = 0; r < tree->rowCount(); ++r) walk(tree->item(r));
    return texts.join(QLatin1Char(' '));
  };
  ASSERT_TRUE(allTexts().contains("first.zip")) << allTexts().toStdString();
  w->ListArchive(Q(second));
  const QString texts = allTexts();
  EXPECT_TRUE(texts.contains("second.zip")) << texts.toStdString();
  EXPECT_TRUE(texts.contains("newdir")) << texts.toStdString();
  EXPECT_FALSE(texts.contains("first.zip") || texts.contains("olddir")) << texts.toStdString();
  Screenshot(w.get(), "wizard_listed_tree");
}

TEST_F(WizardTest, CloseEndsTheProgramAndTheProductButtonReturns) {
  struct TCase {
    const char* name;
    bool viaClose;
  };
  for (const TCase& c : {TCase{"product button", false}, TCase{"close", true}}) {
    SCOPED_TRACE(c.name);
    TScriptedReplies s;
    bool windowHidden = false;
    QString title;
    s.Answer(QDialog::Rejected, [&](QWidget* d) {
      windowHidden = !w->isVisible();
      title = d->windowTitle();
      auto* wz = qobject_cast<TfrmWiz*>(d);
      wz->btnNext->click();  // any page: the choice page here
      Screenshot(d, "wizard_from_command");
      (c.viaClose ? wz->btnClose : wz->btnUltimate)->click();
    });
    w->Act(QStringLiteral("actWiz"))->trigger();
    EXPECT_TRUE(windowHidden);
    EXPECT_EQ(title, QStringLiteral("Quillpack Wizard"));
    EXPECT_EQ(w->Terminated(), c.viaClose);
    EXPECT_EQ(w->isVisible(), !c.viaClose);
  }
}
