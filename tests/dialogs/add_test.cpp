// Adding to and creating archives through the main window with the real add dialogs: every
// type the engine writes passes its standard tester, the level list gives the methods
// zipinfo shows, path modes and the add-into-folder prefix show in the stored names, a
// cancelled or failed add leaves the archive as it was, a read-only archive is asked about,
// a password never outlives its add, and the drop-add dialog's kinds of lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <filesystem>

#include "app/Main.h"
#include "app/dialogs/DropAdd.h"
#include "app/dialogs/Password.h"
#include "app/dialogs/AddDialog.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/read/ArcDir.h"
#include "tests/dialogs/dialog_test_util.h"
#include "tests/app_main/window_probe.h"

using namespace qp;
using namespace qptest;
namespace fs = std::filesystem;

namespace {

const char* const kClassic = "[Ui]\nStyle=0\nTree=0\n";

// What the add dialog is given in a test.
struct TAddSpec {
  std::string source;          // folder the dialog shows
  std::vector<std::string> pick;  // names in it to select
  int level = -2;              // -2: as the dialog opens
  int path = 1;                // 0 none, 1 relative, 2 full
  bool subfolders = true;
  std::string password = {};   // non-empty: "Encrypt" with this password
  int method = 0;              // 0 zip 2.0, 1 AES-128, 2 AES-192, 3 AES-256
  std::string shot = {};       // screenshot name of the dialog
};

// The add dialog's answer: browse, select, choose, then press Add.
void AnswerAdd(TScriptedReplies& s, const TAddSpec& a) {
  s.Answer(QDialog::Accepted, [a](QWidget* d) {
    auto* add = static_cast<TfrmUAdd*>(d);
    add->Browse(QString::fromStdString(a.source));
    QStringList paths;
    for (const std::string& n : a.pick) paths << QString::fromStdString(a.source + "/" + n);
    add->SelectPaths(paths);
    if (a.level != -2) add->cboDeflate->setCurrentIndex(a.level);
    add->cboPath->setCurrentIndex(a.path);
    add->ckbSubfolders->setChecked(a.subfolders);
    add->ckbZipEncrypt->setChecked(!a.password.empty());
    if (!a.shot.empty()) Screenshot(d, a.shot);
    add->btnAdd->click();
  });
  if (a.password.empty()) return;
  s.Answer(QDialog::Accepted, [a](QWidget* d) {
    auto* p = static_cast<TfrmPassword*>(d);
    p->edtPass->setText(QString::fromStdString(a.password));
    p->edtVeri->setText(QString::fromStdString(a.password));
    QRadioButton* methods[] = {p->ckbZip, p->ckb128, p->ckb192, p->ckb256};
    if (methods[a.method]->isEnabled()) methods[a.method]->setChecked(true);
    Screenshot(d, "password_dialog");
    p->btnOk->click();
  });
}

void AnswerNewName(TScriptedReplies& s, const std::string& name) {
  s.Answer(QDialog::Accepted, [name](QWidget* d) {
    auto* fd = static_cast<QFileDialog*>(d);
    fd->selectFile(QString::fromStdString(name));
  });
}

// Names and zipinfo's method column ("defX", "stor", ...) of a zip, in archive order.
std::vector<std::pair<std::string, std::string>> ZipInfo(const std::string& zip) {
  std::string out;
  Peer({"/usr/bin/zipinfo", zip}, &out);
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string perm, ver, os, size, kind, method, date, time, name;
    if (!(f >> perm >> ver >> os >> size >> kind >> method >> date >> time)) continue;
    // Entry lines: permissions (Unix or DOS style), "x.y" version, host, size, "tx"-like kind.
    if (ver.size() != 3 || ver[1] != '.' || kind.size() != 2) continue;
    std::getline(f, name);
    rows.emplace_back(name.substr(name.find_first_not_of(' ')), kind + " " + method);
  }
  return rows;
}

std::vector<std::string> ZipNames(const std::string& zip) {
  std::vector<std::string> names;
  for (auto& [n, m] : ZipInfo(zip)) names.push_back(n);
  std::sort(names.begin(), names.end());
  return names;
}

// The member names GNU tar reads from a compressed tar, sorted.
std::vector<std::string> TarNames(const std::string& archive) {
  std::vector<std::string> names;
  FILE* p = ::popen(("/usr/bin/tar -tzf '" + archive + "' 2>/dev/null").c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string n(line);
    if (!n.empty() && n.back() == '\n') n.pop_back();
    names.push_back(n);
  }
  ::pclose(p);
  std::sort(names.begin(), names.end());
  return names;
}

// The archive with the signature of its first local header spoiled (the directory intact).
std::string DamagedLocalHeader(std::string zip) {
  zip[1] = 'X';
  return zip;
}

class AddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRealDialogs();
    MakeFiles(Path("src"), {"docs/readme.txt=" + std::string(3000, 'r'), "docs/sub/deep.txt=deep inside\n",
                            "top.txt=" + std::string(5000, 't'), "notes.txt=some notes\n"});
  }
  TProgramFolder folder;
  qp::test::TempDir work{"qp-add"};
  std::string Path(const std::string& rel) const { return work.Sub(rel); }

  // A new archive through the new-archive command; returns the script for checks.
  std::unique_ptr<TScriptedReplies> NewArchive(TfrmMain& w, const std::string& name, TAddSpec a) {
    auto s = std::make_unique<TScriptedReplies>();
    AnswerNewName(*s, name);
    AnswerAdd(*s, a);
    w.actNewStdExecute();
    return s;
  }
};

}  // namespace

// Every type the engine's table writes, made through the new-archive command, passes the
// standard tool that tests it and lists again in the window.
TEST_F(AddTest, NewArchiveOfEveryWritableTypePassesItsTester) {
  folder.WriteSettings(kClassic);
  struct TCase {
    std::string name;
    std::vector<std::string> pick;
    // "{}" is the archive, "{out}" a file the tester may write (uudecode gives its output the
    // mode the archive names, so it must not be /dev/null)
    std::vector<std::vector<std::string>> testers;
  } cases[] = {
      {"n.zip", {"docs", "top.txt"}, {{"/usr/bin/unzip", "-tq", "{}"}, {"/usr/bin/7zz", "t", "{}"}}},
      {"n.jar", {"docs", "top.txt"}, {{"/usr/bin/unzip", "-tq", "{}"}}},
      {"n.tar", {"docs", "top.txt"}, {{"/usr/bin/tar", "-tf", "{}"}}},
      {"n.tgz", {"docs", "top.txt"}, {{"/usr/bin/gzip", "-t", "{}"}, {"/usr/bin/tar", "-tzf", "{}"}}},
      {"n.tbz", {"docs", "top.txt"}, {{"/usr/bin/bzip2", "-t", "{}"}, {"/usr/bin/tar", "-tjf", "{}"}}},
      {"n.gz", {"top.txt"}, {{"/usr/bin/gzip", "-t", "{}"}}},
      {"n.bz2", {"top.txt"}, {{"/usr/bin/bzip2", "-t", "{}"}}},
      {"n.lzh", {"docs", "top.txt"}, {{"/usr/bin/lhasa", "t", "{}"}}},
      {"n.bh", {"docs", "top.txt"}, {}},
      {"n.cab", {"notes.txt", "top.txt"}, {{"/usr/bin/cabextract", "-t", "{}"}}},
      {"n.uue", {"top.txt"}, {{"/usr/bin/uudecode", "-o", "{out}", "{}"}}},
      {"n.b64", {"top.txt"}, {{"/usr/bin/uudecode", "-o", "{out}", "{}"}}},
      {"n.xxe", {"top.txt"}, {}},
      // Through the 7-Zip driver.
      {"n.7z", {"docs", "top.txt"}, {{"/usr/bin/7zz", "t", "{}"}}},
      // A MIME message whose attachment Python's mail parser decodes to the file.
      {"n.mim",
       {"top.txt"},
       {{"/usr/bin/python3", "-c",
         "import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
         "p=[x for x in m.walk() if x.get_filename()]; "
         "sys.exit(0 if p and p[0].get_payload(decode=True)==b't'*5000 else 1)",
         "{}"}}},
  };
  auto w = StartWindow();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "n.7z" ? ::access(QP_BIN_DIR "/libqp7z.so", R_OK) != 0 : !EngineWrites(c.name)) {
      std::cerr << c.name << " skipped: this build's table of formats has no writer for it\n";
      continue;
    }
    const std::string archive = Path(c.name);
    TAddSpec a;
    a.source = Path("src");
    a.pick = c.pick;
    a.shot = c.name == "n.zip" ? "add_dialog_new_zip" : "";
    auto s = NewArchive(*w, archive, a);
    EXPECT_EQ(s->Unexpected(), 0);
    ASSERT_TRUE(fs::exists(archive));
    for (std::vector<std::string> t : c.testers) {
      for (std::string& arg : t) {
        if (arg == "{}") arg = archive;
        if (arg == "{out}") arg = Path("decoded.out");
      }
      std::string out;
      EXPECT_EQ(Peer(t, &out), 0) << t[0] << ": " << out;
    }
    // The new archive is the open one, listed.
    EXPECT_EQ(w->OpenArchiveName().toStdString(), archive);
    EXPECT_GT(c.name == "n.7z" ? qp::Probe(*w).SevenZipEntryCount() : w->Document().ListedEntryCount, 0);
  }
}

// The zip list: PPMd and bzip2 make ".zipx" archives; the deflate levels and "None" give the
// methods zipinfo shows. The choice is kept under [AddOptions] Zip.
TEST_F(AddTest, ZipLevelListGivesTheMethods) {
  folder.WriteSettings(kClassic);
  const struct {
    int index;
    const char* file;
    const char* method;
  } cases[] = {{0, "l0.zipx", "ppmd"}, {1, "l1.zipx", "bzp2"}, {2, "l2.zip", "defX"},
               {3, "l3.zip", "defN"},  {4, "l4.zip", "defF"},  {5, "l5.zip", "stor"}};
  auto w = StartWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TAddSpec a;
    a.source = Path("src");
    a.pick = {"top.txt"};
    a.level = c.index;
    NewArchive(*w, Path("l" + std::to_string(c.index) + ".zip"), a);
    const std::string made = Path(c.file);
    ASSERT_TRUE(fs::exists(made));
    const auto rows = ZipInfo(made);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second.substr(3), c.method);
    EXPECT_EQ(Peer({"/usr/bin/7zz", "t", made}), 0);
    EXPECT_EQ(folder.ReadSetting("AddOptions", "Zip"), std::to_string(c.index));
    EXPECT_EQ(w->OpenArchiveName().toStdString(), made);
  }
}

// No path, relative path and full path; with the path bar on a folder of the archive the
// relative names go under that folder.
TEST_F(AddTest, PathModesAndTheAddIntoFolderPrefix) {
  folder.WriteSettings(kClassic);
  const std::string src = Path("src");
  const std::string noRoot = src.substr(1);
  const struct {
    int mode;
    std::vector<std::string> names;
  } cases[] = {{0, {"deep.txt", "readme.txt", "top.txt"}},
               {1, {"docs/readme.txt", "docs/sub/deep.txt", "top.txt"}},
               {2, {noRoot + "/docs/readme.txt", noRoot + "/docs/sub/deep.txt", noRoot + "/top.txt"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string zip = Path("p" + std::to_string(c.mode) + ".zip");
    MakeZip(zip, {"keep.txt=4"});
    auto w = StartWindow({QString::fromStdString(zip)});
    TScriptedReplies s;
    AnswerAdd(s, {src, {"docs", "top.txt"}, -2, c.mode});
    w->actAddStdExecute();
    EXPECT_EQ(s.Unexpected(), 0);
    std::vector<std::string> want = c.names;
    want.push_back("keep.txt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ZipNames(zip), want) << OutputLines(*w).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(folder.ReadSetting("AddOptions", "Path"), std::to_string(c.mode));
  }
  // Explorer style, the list showing "inner/" of the archive: the new files go there.
  folder.WriteSettings("[Ui]\nStyle=1\nTree=1\n");
  const std::string zip = Path("prefix.zip");
  MakeZip(zip, {"inner/", "inner/old.txt=3"});
  auto w = StartWindow({QString::fromStdString(zip)});
  ASSERT_TRUE(qp::Probe(*w).tbPath()->isVisibleTo(w.get()));
  qp::Probe(*w).edtPath()->setText(QStringLiteral("/inner/"));
  TScriptedReplies s;
  AnswerAdd(s, {src, {"top.txt", "docs"}, -2, 1});
  w->actAddStdExecute();
  EXPECT_EQ(ZipNames(zip), (std::vector<std::string>{"inner/", "inner/docs/readme.txt", "inner/docs/sub/deep.txt",
                                                     "inner/old.txt", "inner/top.txt"}));
  EXPECT_EQ(Peer({"/usr/bin/unzip", "-tq", zip}), 0);
}

// A cancelled add, a failed add and a No to the read-only question leave the archive byte
// for byte as it was; Yes writes into the read-only archive.
TEST_F(AddTest, CancelledFailedOrRefusedAddLeavesTheArchive) {
  folder.WriteSettings(kClassic);
  std::vector<std::string> big;
  for (int i = 0; i < 30; ++i) big.push_back("big/f" + std::to_string(i) + ".bin=" + std::string(300000, char('a' + i)));
  MakeFiles(Path("src"), big);
  const std::string zip = Path("keep.zip");
  MakeZip(zip, {"a.txt=10", "b.txt=20"});
  const std::string before = qp::test::ReadFile(zip);
  {
    auto w = StartWindow({QString::fromStdString(zip)});
    TScriptedReplies s;
    AnswerAdd(s, {Path("src"), {"big"}});
    s.Answer(QMessageBox::No);  // "Archive operation interrupted. Continue?"
    s.fallback = QMessageBox::No;
    bool pressed = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (pressed || qp::Probe(*w).ActiveOperations() == 0) return;
      pressed = true;
      w->Act(QStringLiteral("actCancel"))->trigger();
    });
    poll.start();
    w->actAddStdExecute();
    poll.stop();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(qp::test::ReadFile(zip), before);
  }
  {
    // An entry's local header is damaged: the writer refuses and says why.
    const std::string broken = Path("broken.zip");
    const std::string bytes = DamagedLocalHeader(before);
    qp::test::WriteFile(broken, bytes);
    auto w = StartWindow({QString::fromStdString(broken)});
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    AnswerAdd(s, {Path("src"), {"top.txt"}});
    w->actAddStdExecute();
    EXPECT_EQ(qp::test::ReadFile(broken), bytes);
    bool told = false;
    for (const TDialogRequest& r : s.Requests()) told = told || r.icon == QMessageBox::Critical;
    EXPECT_TRUE(told);
  }
  {
    ::chmod(zip.c_str(), 0444);
    auto w = StartWindow({QString::fromStdString(zip)});
    TScriptedReplies s;
    AnswerAdd(s, {Path("src"), {"top.txt"}});
    s.Answer(QMessageBox::No, [](QWidget* box) { Screenshot(box, "readonly_archive_question"); });
    w->actAddStdExecute();
    ASSERT_GE(s.Requests().size(), 2u);
    EXPECT_EQ(s.Requests()[1].text, QString::fromStdString(zip) + QLatin1Char(' ') + ui::St0049);
    EXPECT_EQ(qp::test::ReadFile(zip), before);
    EXPECT_EQ(w->Document().ListedEntryCount, 2);
    TScriptedReplies yes;
    AnswerAdd(yes, {Path("src"), {"top.txt"}});
    yes.Answer(QMessageBox::Yes);
    w->actAddStdExecute();
    EXPECT_EQ(ZipNames(zip), (std::vector<std::string>{"a.txt", "b.txt", "top.txt"}));
  }
}

// A new archive made with "Encrypt" is written encrypted: the add dialog's activation runs
// once per showing, so the password dialog closing does not clear the writer's password.
TEST_F(AddTest, NewArchiveKeepsItsEncryption) {
  folder.WriteSettings(kClassic);
  auto w = StartWindow();
  const std::string zip = Path("new-enc.zip");
  auto s = NewArchive(*w, zip, {Path("src"), {"top.txt", "notes.txt"}, -2, 1, true, "Pa55word", 3});
  EXPECT_EQ(s->Unexpected(), 0);
  std::string slt;
  Peer({"/usr/bin/7zz", "l", "-slt", zip}, &slt);
  EXPECT_NE(slt.find("AES-256"), std::string::npos) << slt;
  EXPECT_EQ(Peer({"/usr/bin/7zz", "t", "-pPa55word", zip}), 0);
  EXPECT_NE(Peer({"/usr/bin/7zz", "t", "-pwrong", zip}), 0);
}

// A password set for one add encrypts that add only: the next add writes in the clear, also
// after an add that failed.
TEST_F(AddTest, PasswordNeverOutlivesItsAdd) {
  folder.WriteSettings(kClassic);
  const std::string zip = Path("enc.zip");
  MakeZip(zip, {"plain.txt=7"});
  auto w = StartWindow({QString::fromStdString(zip)});
  {
    TScriptedReplies s;
    AnswerAdd(s, {Path("src"), {"top.txt"}, -2, 1, true, "Pa55word", 3});
    w->actAddStdExecute();
    EXPECT_EQ(s.Unexpected(), 0);
  }
  std::string slt;
  Peer({"/usr/bin/7zz", "l", "-slt", zip}, &slt);
  EXPECT_NE(slt.find("AES-256"), std::string::npos) << slt;
  EXPECT_EQ(Peer({"/usr/bin/7zz", "t", "-pPa55word", zip}), 0);
  {
    // An add that fails on a damaged archive, with a password set: the password goes too.
    const std::string broken = Path("broken.zip");
    const std::string bytes = DamagedLocalHeader(qp::test::ReadFile(zip));
    qp::test::WriteFile(broken, bytes);
    w->OpenArchiveFile(QString::fromStdString(broken));
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    AnswerAdd(s, {Path("src"), {"notes.txt"}, -2, 1, true, "other"});
    w->actAddStdExecute();
  }
  w->OpenArchiveFile(QString::fromStdString(zip));
  {
    TScriptedReplies s;
    AnswerAdd(s, {Path("src"), {"notes.txt"}});
    w->actAddStdExecute();
    EXPECT_EQ(s.Unexpected(), 0);
  }
  for (const auto& [name, kind] : ZipInfo(zip)) {
    // zipinfo writes the text/binary letter in capitals for encrypted entries.
    const bool encrypted = std::isupper(static_cast<unsigned char>(kind[0]));
    EXPECT_EQ(encrypted, name == "top.txt") << name << " " << kind;
  }
}

// The add dialog keeps its choices in [AddOptions] and starts from them next time; Cancel
// keeps them too.
TEST_F(AddTest, AddOptionsAreRemembered) {
  folder.WriteSettings(kClassic);
  const std::string zip = Path("opt.zip");
  MakeZip(zip, {"a.txt=1"});
  auto w = StartWindow({QString::fromStdString(zip)});
  {
    TScriptedReplies s;
    s.Answer(2, [](QWidget* d) {
      auto* add = static_cast<TfrmUAdd*>(d);
      EXPECT_EQ(add->cboPath->currentIndex(), 1);   // relative path without the key
      EXPECT_EQ(add->cboDeflate->currentIndex(), 3);  // zip "Normal" without the key
      EXPECT_EQ(add->cboDeflate->count(), 6);
      add->cboPath->setCurrentIndex(2);
      add->cboSwitch->setCurrentIndex(2);
      add->ckbSubfolders->setChecked(false);
      add->btnCancel->click();
    });
    w->actAddStdExecute();
  }
  EXPECT_EQ(folder.ReadSetting("AddOptions", "Path"), "2");
  EXPECT_EQ(folder.ReadSetting("AddOptions", "Add"), "2");
  EXPECT_EQ(folder.ReadSetting("AddOptions", "SubFolders"), "0");
  TScriptedReplies s;
  s.Answer(2, [](QWidget* d) {
    auto* add = static_cast<TfrmUAdd*>(d);
    EXPECT_EQ(add->cboPath->currentIndex(), 2);
    EXPECT_EQ(add->cboSwitch->currentIndex(), 2);
    EXPECT_FALSE(add->ckbSubfolders->isChecked());
  });
  w->actAddStdExecute();
}

// The drop-add dialog: files only are stored by name, folders only recurse into each folder,
// and files with folders take the folders' own files; its New button makes the target.
TEST_F(AddTest, DropAddKindsOfLists) {
  folder.WriteSettings(kClassic);
  const std::string src = Path("src");
  const struct {
    const char* name;
    std::vector<std::string> drop;
    const char* kind;
    std::vector<std::string> names;
  } cases[] = {{"files", {"top.txt", "notes.txt"}, "file", {"notes.txt", "top.txt"}},
               {"folders", {"docs"}, "folder", {"readme.txt", "sub/deep.txt"}},
               {"mix", {"top.txt", "docs"}, "mix", {"docs/readme.txt", "top.txt"}}};
  auto w = StartWindow();
  auto* drop = qobject_cast<TfrmDropAdd*>(w->StartForm(QStringLiteral("TfrmDropAdd")));
  ASSERT_NE(drop, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = Path(std::string("drop-") + c.name + ".zip");
    for (const std::string& d : c.drop) drop->AddPath(QString::fromStdString(src + "/" + d));
    EXPECT_EQ(drop->FileSpecKind(), QString::fromLatin1(c.kind));
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* dlg = static_cast<TfrmDropAdd*>(d);
      dlg->btnNew->click();
      EXPECT_EQ(dlg->edtArcFile->text().toStdString(), zip);
      if (std::string(c.name) == "mix") Screenshot(d, "drop_add_dialog");
      dlg->btnAdd->click();
    });
    AnswerNewName(s, zip);
    ExecModal(drop);
    EXPECT_EQ(s.Unexpected(), 0);
    EXPECT_EQ(Peer({"/usr/bin/unzip", "-tq", zip}), 0);
    EXPECT_EQ(ZipNames(zip), c.names);
  }
}

// The writer takes names as masks: a chosen or dropped "data[1].txt" put "data1.txt" into the
// archive in its place, "q?*.txt" took every name like it along, and a dropped empty folder
// "e[1]" put the file "e1" in instead of itself.
TEST_F(AddTest, FilesWhoseNamesLookLikeMasksGoInAsThemselves) {
  folder.WriteSettings(kClassic);
  const std::string src = Path("masklike");
  MakeFiles(src, {"data[1].txt=bracket", "data1.txt=decoy", "q?*.txt=marks", "qz.txt=decoy", "e1=decoy"});
  fs::create_directories(src + "/e[1]");
  const std::vector<std::string> wanted{"data[1].txt", "q?*.txt"};
  auto w = StartWindow();
  {
    const std::string zip = Path("masklike-add.zip");
    TScriptedReplies s;
    AnswerNewName(s, zip);
    AnswerAdd(s, {src, wanted, -2, 0, false});
    w->actNewStdExecute();
    EXPECT_EQ(s.Unexpected(), 0);
    EXPECT_EQ(ZipNames(zip), wanted);
    EXPECT_EQ(Peer({"/usr/bin/unzip", "-tq", zip}), 0);
  }
  auto* drop = qobject_cast<TfrmDropAdd*>(w->StartForm(QStringLiteral("TfrmDropAdd")));
  ASSERT_NE(drop, nullptr);
  const std::string zip = Path("masklike-drop.zip");
  for (const std::string& d : wanted) drop->AddPath(QString::fromStdString(src + "/" + d));
  drop->AddPath(QString::fromStdString(src + "/e[1]"));
  TScriptedReplies s;
  s.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* dlg = static_cast<TfrmDropAdd*>(d);
    dlg->btnNew->click();
    Screenshot(d, "drop_add_mask_like_names");
    dlg->btnAdd->click();
  });
  AnswerNewName(s, zip);
  ExecModal(drop);
  EXPECT_EQ(s.Unexpected(), 0);
  EXPECT_EQ(ZipNames(zip), (std::vector<std::string>{"data[1].txt", "e[1]/", "q?*.txt"}));
}

// A list longer than one run of the writer takes: the add dialog on the open archive, the
// new-archive command and the drop-add dialog put every item in with the name one run over
// the whole list gives; a compressed tar, made whole in one run, refuses the list.
TEST_F(AddTest, LongListsKeepEveryItemAndItsName) {
  folder.WriteSettings(kClassic);
  // "many": 148 files and two folders (150 items in one folder); "two": 100 files in it and 50
  // in "two/p" (a run of the "p" files alone would store them without "p/").
  std::vector<std::string> files{"many/a/x.txt=x", "many/z/y.txt=y"}, pick{"a", "z"}, picked{"a/x.txt", "z/y.txt"};
  std::vector<std::string> drop, dropped;
  char n[32];
  for (int i = 0; i < 148; ++i) {
    std::snprintf(n, sizeof n, "f%03d.txt", i);
    files.push_back(std::string("many/") + n + "=" + n);
    pick.push_back(n);
    picked.push_back(n);
  }
  for (int i = 0; i < 150; ++i) {
    std::snprintf(n, sizeof n, "%sg%03d.txt", i < 100 ? "" : "p/", i);
    files.push_back(std::string("two/") + n + "=" + n);
    drop.push_back(Path(std::string("two/") + n));
    dropped.push_back(n);
  }
  MakeFiles(work.Path(), files);
  ASSERT_EQ(picked.size(), 150u);

  const struct {
    const char* route;
    const char* name;
    std::vector<std::string> names;
  } cases[] = {{"add", "open.zip", picked},
               {"new", "new.zip", picked},
               {"drop", "drop.zip", dropped},
               {"new", "whole.tgz", picked}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = Path(c.name);
    const std::string route = c.route;
    std::vector<std::string> want = c.names;
    std::unique_ptr<TfrmMain> w;
    TScriptedReplies s;
    s.fallback = QMessageBox::Ok;
    if (route == "add") {
      MakeZip(archive, {"keep.txt=4"});
      want.push_back("keep.txt");
      w = StartWindow({QString::fromStdString(archive)});
      AnswerAdd(s, {Path("many"), pick});
      w->actAddStdExecute();
    } else if (route == "new") {
      w = StartWindow();
      AnswerNewName(s, archive);
      AnswerAdd(s, {Path("many"), pick});
      w->actNewStdExecute();
    } else {
      w = StartWindow();
      auto* dlg = qobject_cast<TfrmDropAdd*>(w->StartForm(QStringLiteral("TfrmDropAdd")));
      ASSERT_NE(dlg, nullptr);
      for (const std::string& d : drop) dlg->AddPath(QString::fromStdString(d));
      s.Answer(QDialog::Accepted, [](QWidget* d) {
        auto* dd = static_cast<TfrmDropAdd*>(d);
        dd->btnNew->click();
        dd->btnAdd->click();
      });
      AnswerNewName(s, archive);
      ExecModal(dlg);
    }
    Screenshot(w.get(), std::string("long_list_") + c.route + "_" + c.name);
    EXPECT_EQ(s.Unexpected(), 0);
    std::sort(want.begin(), want.end());
    // A compressed tar is made whole in one run: the list beyond the writer's masks is in it.
    if (archive.ends_with(".tgz")) {
      EXPECT_EQ(TarNames(archive), want) << OutputLines(*w).join(QLatin1Char('\n')).toStdString();
      continue;
    }
    EXPECT_EQ(Peer({"/usr/bin/unzip", "-tq", archive}), 0);
    EXPECT_EQ(ZipNames(archive), want) << OutputLines(*w).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w->Document().ListedEntryCount, static_cast<int>(want.size()));
  }
}

// A folder that holds only names that are not UTF-8 is not empty: it is added with its contents
// ("<folder>/*"), an empty one as itself.
TEST_F(AddTest, AFolderOfNamesThatAreNotUtf8IsAddedWithItsContents) {
  MakeFiles(Path("pick"), {"latin/caf\xe9.txt=coffee", "plain.txt=p"});
  fs::create_directories(Path("pick/empty"));
  TfrmUAdd add;
  add.show();
  add.Browse(QString::fromStdString(Path("pick")));
  add.SelectPaths({QString::fromStdString(Path("pick/latin")), QString::fromStdString(Path("pick/empty"))});
  ASSERT_EQ(add.elvList->selectionModel()->selectedRows().size(), 2);
  Screenshot(&add, "add_folder_of_byte_names");
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  add.btnAddClick();
  EXPECT_EQ(s.Requests().size(), 0u);
  QStringList items = add.choices().Items;
  items.sort();
  EXPECT_EQ(items, (QStringList{QString::fromStdString(Path("pick/empty")), QString::fromStdString(Path("pick/latin/*"))}));
}

// A new archive named in a folder whose name is not UTF-8, as the file dialog gives it (U+FFFD
// for each such byte): made in that very folder.
TEST_F(AddTest, ANewArchiveIsMadeInAFolderWhoseNameIsNotUtf8) {
  MakeFiles(Path("src"), {"a.txt=aa"});
  fs::create_directories(Path("d\xe9p\xf4t"));
  auto w = StartWindow();
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  s.Answer(QDialog::Accepted, [this](QWidget* d) {
    auto* fd = static_cast<QFileDialog*>(d);
    fd->setDirectory(QString::fromStdString(work.Path()));
    fd->selectFile(ShownName(NameText("d\xe9p\xf4t/new.zip")));
  });
  AnswerAdd(s, {Path("src"), {"a.txt"}});
  w->actNewStdExecute();
  EXPECT_EQ(ZipNames(Path("d\xe9p\xf4t/new.zip")), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(NameBytes(w->OpenArchiveName()), Path("d\xe9p\xf4t/new.zip"));
  Screenshot(w.get(), "new_archive_in_byte_named_folder");
}
