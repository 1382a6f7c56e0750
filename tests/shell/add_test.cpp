// Adding from the context menu: a file manager's user picks "Add to Archive..." or "Add to
// <folder>.zip/.7z" in qpshellhost's menu, qpshell writes the archive, and the peer programs
// test it and extract the same tree. Also the password rules, the "Move" action (sources go
// only after the archive passed its test, and stay when the disk is full), the dialogs and
// the self-extractor verb.
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <sstream>

#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/PasswordPolicy.h"
#include "platform/launch.h"
#include "shell/AddDialog.h"
#include "shell/Adding.h"
#include "shell/PasswordAdd.h"
#include "shell/ShellNames.h"
#include "shell/ShellTexts.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/KeyPress.h"

namespace qp::shell::test {
namespace {

using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

// Runs code in another current folder (the folder a file manager starts qpshell in).
class TInFolder {
 public:
  explicit TInFolder(const std::string& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~TInFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// 200 files in nested folders with names in several scripts, an empty folder, and a file
// beside the folder: what the user selects is `<folder>/payload` and `<folder>/top.txt`.
void MakePayload(const std::string& folder) {
  static const char* const names[] = {"plain",   "Ærøskøbing", "Ελληνικά", "Русский", "日本語テキスト", "中文文件",
                                      "한국어",   "עברית",      "العربية", "हिन्दी",   "ไทย",           "naïve café",
                                      "emoji 😀", "Ünïcødé"};
  static const char* const dirs[] = {"",          "Ελληνικά/",          "Ελληνικά/深い/",        "docs/Русский/",
                                     "docs/Русский/עברית/", "mixed naïve/", "mixed naïve/한국어 폴더/deep/"};
  for (int i = 0; i < 200; ++i) {
    const std::string name = std::string("payload/") + dirs[i % std::size(dirs)] + names[i % std::size(names)] + "_" +
                              std::to_string(i) + (i % 3 ? ".txt" : ".bin");
    std::string content;
    if (i % 7 == 0) {
      content = "";
    } else if (i % 5 == 0) {
      const std::vector<uint8_t> r = qp::test::RandomBytes(3000 + i, static_cast<unsigned>(i));
      content.assign(r.begin(), r.end());
    } else {
      for (int k = 0; k < 20 + i; ++k) content += "line " + std::to_string(k) + " of file " + std::to_string(i) + "\n";
    }
    WriteFileMakingFolders(folder + "/" + name, content);
  }
  WriteFileMakingFolders(folder + "/payload/big.bin", std::string(200000, 'B') + "end");
  fs::create_directories(folder + "/payload/empty dir");
  WriteFile(folder + "/top.txt", "beside the folder\n");
}

// The choices the user makes in the add dialog (and the password dialog).
struct TChoice {
  int Type = atyZIP;
  int Level = -1;  // -1: the remembered one
  std::string Password;
  int Cipher = 0;  // 0 Zip 2.0, 1 AES-128, 2 AES-192, 3 AES-256
};

// The names of a tree (its contents are too long to print).
std::vector<std::string> Names(const std::map<std::string, std::string>& tree) {
  std::vector<std::string> names;
  for (const auto& [name, content] : tree) names.push_back(name);
  return names;
}

TChoice Pick(int type, int level, const std::string& password = {}, int cipher = 0) {
  TChoice c;
  c.Type = type;
  c.Level = level;
  c.Password = password;
  c.Cipher = cipher;
  return c;
}

QString QS(const std::string& s) { return QString::fromStdString(s); }

// Queues the replies of a user who makes these choices and presses Add.
void ChooseInAddDialog(TScriptedReplies& replies, const TChoice& c, const std::string& screenshot = {}) {
  replies.Answer(QDialog::Accepted, [c, screenshot](QWidget* w) {
    auto* d = qobject_cast<TfrmAdd*>(w);
    ASSERT_TRUE(d) << w->objectName().toStdString();
    d->cboArcType->setCurrentIndex(c.Type);
    emit d->cboArcType->activated(c.Type);
    if (c.Level >= 0) d->cboComp->setCurrentIndex(c.Level);
    if (!screenshot.empty()) Screenshot(d, screenshot);
    if (!c.Password.empty()) d->btnPassword->click();
    d->btnAdd->click();
  });
  if (c.Password.empty()) return;
  replies.Answer(QDialog::Accepted, [c](QWidget* w) {
    auto* p = qobject_cast<TfrmPasswordAdd*>(w);
    ASSERT_TRUE(p);
    p->edtPass->setText(QString::fromStdString(c.Password));
    p->edtVeri->setText(QString::fromStdString(c.Password));
    QRadioButton* radios[] = {p->ckbZip, p->ckb128, p->ckb192, p->ckb256};
    if (p->gbencrypt->isEnabled()) radios[c.Cipher]->setChecked(true);
    p->btnOk->click();
  });
}

// Started by the context-menu library in place of qpshell (test below): the user's choices
// come in QP_ADD_CHOICE as "type level cipher password" (the rest of the line is the password).
TEST(ShellAddChild, DISABLED_AnswersTheAddDialog) {
  EnsureApp();
  SetProgramFolder(QP_BIN_DIR);
  qp::outside::SetArchiverLibraryFolder(QP_BIN_DIR "/");
  RegisterAddVerbs();
  TChoice c;
  std::istringstream in(std::getenv("QP_ADD_CHOICE") ? std::getenv("QP_ADD_CHOICE") : "");
  in >> c.Type >> c.Level >> c.Cipher;
  in.get();
  std::getline(in, c.Password);
  if (c.Password == "-") c.Password.clear();
  TScriptedReplies replies;
  ChooseInAddDialog(replies, c);
  TfrmMainAdd form;
  form.FormCreate(ChildArguments());
  form.Timer1Timer();
  for (const TDialogRequest& r : replies.Requests())
    if (r.kind == TDialogRequest::MessageBox) ADD_FAILURE() << r.text.toStdString();
  EXPECT_EQ(replies.Unexpected(), 0);
  EXPECT_EQ(form.ExitCode(), 0);
}

// How a peer tests an archive and extracts it into a folder (the archive's name and the
// folder stand for ARC and OUT).
struct TPeer {
  std::vector<std::string> Test;
  std::vector<std::string> Extract;
  bool KeepsEmptyFolders;
};

const TPeer kUnzip{{"unzip", "-tq", "ARC"}, {"unzip", "-q", "ARC", "-d", "OUT"}, true};
const TPeer k7zz{{"7zz", "t", "-bd", "-bso0", "ARC"}, {"7zz", "x", "-bd", "-bso0", "ARC", "-oOUT"}, true};
const TPeer k7zzPass{{"7zz", "t", "-bd", "-bso0", "-pPASS", "ARC"}, {"7zz", "x", "-bd", "-bso0", "-pPASS", "ARC", "-oOUT"}, true};
const TPeer kUnzipPass{{"unzip", "-tq", "-PPASS", "ARC"}, {"unzip", "-q", "-PPASS", "ARC", "-d", "OUT"}, true};
const TPeer kTarGz{{"tar", "-tzf", "ARC"}, {"tar", "-xzf", "ARC", "-C", "OUT"}, true};
const TPeer kTarBz{{"tar", "-tjf", "ARC"}, {"tar", "-xjf", "ARC", "-C", "OUT"}, true};
const TPeer kLhasa{{"lhasa", "t", "ARC"}, {"lhasa", "xq", "ARC"}, false};
// No other program reads BH archives: our own extraction, run as its own program.
const TPeer kOwnReader{{QP_BIN_DIR "/qpshell", "-e", "ARC", "OUT.check"}, {QP_BIN_DIR "/qpshell", "-e", "ARC", "OUT"}, false};
const TPeer kCab{{"cabextract", "-q", "-t", "ARC"}, {"cabextract", "-q", "-d", "OUT", "ARC"}, false};

struct TAddCase {
  const char* Name;
  TChoice Choice;
  const char* Archive;  // the file written beside the selection
  TPeer Peer;
};

const TAddCase kAddCases[] = {
    {"zip_deflate_max", Pick(atyZIP, 2), "top.zip", kUnzip},
    {"zip_deflate_fast", Pick(atyZIP, 4), "top.zip", kUnzip},
    {"zip_store", Pick(atyZIP, 5), "top.zip", kUnzip},
    {"zip_bzip2", Pick(atyZIP, 1), "top.zipx", kUnzip},
    {"zip_ppmd", Pick(atyZIP, 0), "top.zipx", k7zz},
    {"zip_zipcrypto", Pick(atyZIP, 3, "Pw.zip-2", 0), "top.zip", kUnzipPass},
    {"zip_aes128", Pick(atyZIP, 3, "aes-128 pass", 1), "top.zip", k7zzPass},
    {"zip_aes192", Pick(atyZIP, 4, "aes-192 pass", 2), "top.zip", k7zzPass},
    {"zip_aes256", Pick(atyZIP, 2, "Wörter & $(echo) 256", 3), "top.zip", k7zzPass},
    {"jar", Pick(atyJAR, 1), "top.jar", kUnzip},
    {"lha_frozen6", Pick(atyLha, 0), "top.lzh", kLhasa},
    {"lha_frozen5", Pick(atyLha, 1), "top.lzh", kLhasa},
    {"lha_store", Pick(atyLha, 2), "top.lzh", kLhasa},
    {"tgz", Pick(atyTGZ, 0), "top.tgz", kTarGz},
    {"tbz", Pick(atyTBZ, 0), "top.tbz", kTarBz},
    {"cab_mszip", Pick(atyCAB, 0), "top.cab", kCab},
    {"cab_lzx", Pick(atyCAB, 1), "top.cab", kCab},
    {"cab_store", Pick(atyCAB, 2), "top.cab", kCab},
    {"bh_fuse", Pick(atyBH, 4), "top.bh", kOwnReader},
    {"bh_deflate_max", Pick(atyBH, 0), "top.bh", kOwnReader},
    {"7z_ultra", Pick(aty7z, 0), "top.7z", k7zz},
    {"7z_fast_aes", Pick(aty7z, 3, "seven secret"), "top.7z", k7zzPass},
};

std::vector<std::string> Substitute(std::vector<std::string> argv, const std::string& arc, const std::string& out,
                                    const std::string& password) {
  for (std::string& a : argv) {
    if (a == "ARC") {
      a = arc;
      continue;
    }
    if (auto at = a.find("OUT"); at != std::string::npos) a.replace(at, 3, out);
    if (auto at = a.find("PASS"); at != std::string::npos) a.replace(at, 4, password);
  }
  return argv;
}

class ShellAdd : public ShellTest {
 protected:
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

  void SetUp() override {
    ShellTest::SetUp();
    SaveEnv("TMPDIR", Root.Sub("tmp"));
    SaveEnv("HOME", Root.Sub("home"));
    SaveEnv("XDG_DATA_HOME", Root.Sub("home/.local/share"));
    SaveEnv("LC_ALL", "C.UTF-8");
    for (const char* d : {"tmp", "home/.local/share"}) fs::create_directories(Root.Sub(d));
    RegisterAddVerbs();
  }
  void TearDown() override {
    for (TShellVerb v : {TShellVerb::AddDialog, TShellVerb::AddOne, TShellVerb::AddOne7z, TShellVerb::AddList,
                         TShellVerb::AddList7z, TShellVerb::Sfx})
      RegisterVerbHandler(v, nullptr);
    ShellTest::TearDown();
  }

  // What the runs started besides the loader.
  std::vector<std::string> Programs() const {
    std::vector<std::string> p;
    for (const std::string& s : Started)
      if (!s.ends_with("/qploader")) p.push_back(s);
    return p;
  }

  // The menu line offset of the first item whose text holds every one of `parts`.
  int MenuOffset(const std::vector<std::string>& selection, const std::vector<std::string>& parts,
                 const std::string& library) {
    std::vector<std::string> argv{QP_SHELLHOST, "--library", library, "--"};
    argv.insert(argv.end(), selection.begin(), selection.end());
    std::string out;
    EXPECT_EQ(RunProgram(argv, &out), 0) << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("item\t") == std::string::npos) continue;
      bool all = true;
      for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
      if (all) return std::stoi(line.substr(line.find("item\t") + 5));
    }
    ADD_FAILURE() << "no menu item with the texts in\n" << out;
    return -1;
  }

  // Invokes a menu item as the file manager would and waits for the programs it started;
  // their exit codes.
  std::vector<int> InvokeAndWait(const std::vector<std::string>& selection, const std::vector<std::string>& parts,
                                 const std::string& library = QP_BIN_DIR "/libqpshellext64.so") {
    const int offset = MenuOffset(selection, parts, library);
    if (offset < 0) return {-1};
    std::vector<std::string> argv{QP_SHELLHOST, "--library", library, "--invoke", std::to_string(offset), "--"};
    argv.insert(argv.end(), selection.begin(), selection.end());
    Launch(argv);
    std::vector<int> codes;
    EXPECT_TRUE(WaitForDescendants(&codes)) << "a program did not end";
    return codes;
  }

  // A folder with the payload; returns the tree of its files.
  std::map<std::string, std::string> CaseFolder(const std::string& name) {
    MakePayload(Root.Sub(name));
    return Files(Tree(Root.Sub(name)));
  }

  // The peer tests the archive and extracts it; its files equal `expected`.
  void CheckWithPeer(const TPeer& peer, const std::string& archive, const std::string& password,
                     const std::map<std::string, std::string>& expected) {
    for (const std::vector<std::string>* argv : {&peer.Test, &peer.Extract})
      if (!Have((*argv)[0])) GTEST_SKIP() << (*argv)[0] << " is not installed";
    const std::string out = archive + ".out";
    fs::create_directories(out);
    EXPECT_TRUE(Peer(Substitute(peer.Test, archive, out, password), out)) << "the peer's test";
    ASSERT_TRUE(Peer(Substitute(peer.Extract, archive, out, password), out));
    const std::map<std::string, std::string> tree = Tree(out);
    EXPECT_EQ(Names(Files(tree)), Names(expected));
    EXPECT_TRUE(Files(tree) == expected) << "the files' contents are the sources'";
    if (peer.KeepsEmptyFolders) {
      EXPECT_TRUE(tree.count("payload/empty dir/")) << "the empty folder is stored";
    }
  }
};

TEST_F(ShellAdd, EveryTypeFromTheMenusAddDialogPassesItsPeer) {
  if (!Have("unzip") || !Have("7zz")) GTEST_SKIP() << "unzip or 7zz is not installed";
  // The context-menu library in a folder of its own, whose "qpshell" is this test program
  // answering the add dialog as a user would.
  const std::string lib = Root.Sub("menu/");
  fs::create_directories(lib);
  fs::copy_file(QP_BIN_DIR "/libqpshellext64.so", lib + "libqpshellext64.so");
  const std::string self = fs::read_symlink("/proc/self/exe");
  WriteFile(lib + "qpshell", "#!/bin/sh\nexec '" + self +
                                 "' --gtest_also_run_disabled_tests --gtest_filter=ShellAddChild.* -- \"$@\"\n");
  ::chmod((lib + "qpshell").c_str(), 0755);
  for (const TAddCase& c : kAddCases) {
    SCOPED_TRACE(c.Name);
    const std::map<std::string, std::string> expected = CaseFolder(c.Name);
    ASSERT_EQ(expected.size(), 202u);
    const std::string choice = std::to_string(c.Choice.Type) + " " + std::to_string(c.Choice.Level) + " " +
                               std::to_string(c.Choice.Cipher) + " " +
                               (c.Choice.Password.empty() ? std::string("-") : c.Choice.Password);
    SaveEnv("QP_ADD_CHOICE", choice);
    const std::vector<int> codes =
        InvokeAndWait({Root.Sub(std::string(c.Name) + "/payload"), Root.Sub(std::string(c.Name) + "/top.txt")},
                      {"Add to Archive..."}, lib + "libqpshellext64.so");
    EXPECT_EQ(codes, std::vector<int>(codes.size(), 0));
    const std::string archive = Root.Sub(std::string(c.Name) + "/" + c.Archive);
    ASSERT_TRUE(fs::exists(archive)) << "no " << c.Archive;
    // The spaces and the shell characters of the password reach the peer unchanged.
    CheckWithPeer(c.Peer, archive, c.Choice.Password, expected);
    if (c.Choice.Type == aty7z && !c.Choice.Password.empty()) {
      // The password never went to 7zz on its command line, and the archive needs it.
      std::string listing;
      EXPECT_NE(RunProgram({platform::FindProgram("7zz"), "t", "-p", archive}, &listing), 0);
    }
  }
}

TEST_F(ShellAdd, QuickAddVerbsFromTheMenuGiveZipAnd7z) {
  if (!Have("unzip") || !Have("7zz")) GTEST_SKIP() << "unzip or 7zz is not installed";
  // "Add to <folder>.zip" and "Add to <folder>.7z" of two selected items, with the real qpshell.
  for (const char* ext : {".zip", ".7z"}) {
    SCOPED_TRACE(ext);
    const std::string name = std::string("quick") + (ext[1] == 'z' ? "zip" : "7z");
    const std::map<std::string, std::string> expected = CaseFolder(name);
    const std::vector<int> codes = InvokeAndWait({Root.Sub(name + "/payload"), Root.Sub(name + "/top.txt")},
                                                 {"Add to", name + ext});
    EXPECT_EQ(codes, std::vector<int>(codes.size(), 0));
    const std::string archive = Root.Sub(name + "/" + name + ext);
    ASSERT_TRUE(fs::exists(archive));
    CheckWithPeer(ext[1] == 'z' ? kUnzip : k7zz, archive, "", expected);
  }
  // One selected folder: "Add to payload.zip" beside it.
  const std::map<std::string, std::string> all = CaseFolder("single");
  std::map<std::string, std::string> expected = all;
  expected.erase("top.txt");
  const std::vector<int> codes = InvokeAndWait({Root.Sub("single/payload")}, {"Add to", "payload.zip"});
  EXPECT_EQ(codes, std::vector<int>(codes.size(), 0));
  CheckWithPeer(kUnzip, Root.Sub("single/payload.zip"), "", expected);
}

// ---- "Move" ------------------------------------------------------------------------------------------

TEST_F(ShellAdd, MoveRemovesTheSourcesOnlyAfterTheArchivePassedItsTest) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  const std::map<std::string, std::string> expected = CaseFolder("move");
  WriteFileMakingFolders(Root.Sub("config/Quillpack/qp.config.ini"), "[AddOptions]\nAdd=1\n");
  {
    TInFolder here(Root.Sub("move"));
    TScriptedReplies replies;
    const auto form = RunShell({"-al", QS(Root.Sub("move/move.zip")), [&] {
                                  const std::string list = Root.Sub("tmp/list.txt");
                                  WriteFile(list, Root.Sub("move/payload") + "\r\n" + Root.Sub("move/top.txt") + "\r\n");
                                  return QString::fromStdString(list);
                                }()});
    EXPECT_EQ(replies.Requests().size(), 0u);
    EXPECT_EQ(form->ExitCode(), 0);
  }
  // Only the archive is left; it holds everything, and the moved files are in the trash.
  EXPECT_EQ(Names(Tree(Root.Sub("move"))), std::vector<std::string>{"move.zip"});
  CheckWithPeer(kUnzip, Root.Sub("move/move.zip"), "", expected);
  EXPECT_TRUE(fs::exists(Root.Sub("home/.local/share/Trash/files/top.txt")));
}

// A small file system of its own, unmounted at the end.
class TSmallDisk {
 public:
  TSmallDisk(const std::string& folder, const char* size) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~TSmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(ShellAdd, MoveOnAFullDiskLeavesNoArchiveAndEverySource) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  TSmallDisk disk(Root.Sub("small"), "640k");
  if (!disk.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  // Files that do not compress, filling the disk to more than half: no archive of them fits.
  for (int i = 0; i < 12; ++i) {
    const std::vector<uint8_t> r = qp::test::RandomBytes(30000, static_cast<unsigned>(100 + i));
    WriteFileMakingFolders(Root.Sub("small/work/src/sub" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin"),
                           std::string(r.begin(), r.end()));
  }
  const std::map<std::string, std::string> before = Tree(Root.Sub("small/work"));
  WriteFileMakingFolders(Root.Sub("config/Quillpack/qp.config.ini"), "[AddOptions]\nAdd=1\nZip=5\n");
  const std::string list = Root.Sub("tmp/list.txt");
  WriteFile(list, Root.Sub("small/work/src") + "\n");
  {
    TInFolder here(Root.Sub("small/work"));
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    const auto form = RunShell({"-at", QS(Root.Sub("small/work/full.zip")), QS(list)}, [&](TfrmMainAdd&) {
      ChooseInAddDialog(replies, Pick(atyZIP, 5));
    });
    EXPECT_EQ(form->ExitCode(), 1);
    // The failure is said once.
    int boxes = 0;
    for (const TDialogRequest& r : replies.Requests())
      if (r.kind == TDialogRequest::MessageBox) {
        ++boxes;
        EXPECT_TRUE(r.text.startsWith(txt::St0346)) << r.text.toStdString();
      }
    EXPECT_EQ(boxes, 1);
  }
  // No archive and no piece of one; every source as it was.
  EXPECT_EQ(Names(Tree(Root.Sub("small/work"))), Names(before));
  EXPECT_TRUE(Tree(Root.Sub("small/work")) == before) << "the sources' contents are unchanged";
  EXPECT_TRUE(fs::is_empty(Root.Sub("home/.local/share")) || !fs::exists(Root.Sub("home/.local/share/Trash/files")));
}

// ---- the self-extractor verb -----------------------------------------------------------------------

TEST_F(ShellAdd, SelfExtractorFromAZipOffersToStartIt) {
  if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
  MakeSource();
  ASSERT_TRUE(Peer({"zip", "-qr", Root.Sub("out/data.zip"), "."}, Root.Sub("src")));
  WriteFile(Root.Sub("out/data.run"), "an older program");
  {
    TScriptedReplies replies;
    replies.Answer(QMessageBox::Yes);
    const auto form = RunShell({"-sfx", QS(Root.Sub("out/data.zip"))});
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, txt::St0097);
    EXPECT_EQ(form->ExitCode(), 0);
  }
  EXPECT_EQ(Programs(), qp::platform::InTerminal({Root.Sub("out/data.run")}))
      << "started after Yes, without arguments, in a terminal where there is one";
  struct stat st {};
  ASSERT_EQ(::stat(Root.Sub("out/data.run").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_TRUE(Peer({"unzip", "-tq", Root.Sub("out/data.run")}, Root.Sub("out")));
  // The program extracts what the zip holds.
  fs::create_directories(Root.Sub("run"));
  std::string out;
  EXPECT_EQ(RunProgram({Root.Sub("out/data.run")}, &out, {Root.Sub("run"), std::string(), true}), 0) << out;
  EXPECT_EQ(Files(Tree(Root.Sub("run"))), Files(Tree(Root.Sub("src"))));

  // Anything but a zip archive ends the run without a word; No starts nothing.
  Started.clear();
  WriteFile(Root.Sub("out/not.zip"), "just text");
  {
    TScriptedReplies replies;
    const auto form = RunShell({"-sfx", QS(Root.Sub("out/not.zip"))});
    EXPECT_EQ(replies.Requests().size(), 0u);
    EXPECT_EQ(form->ExitCode(), 1) << "nothing was made: no success";
    replies.Answer(QMessageBox::No);
    RunShell({"-sfx", QS(Root.Sub("out/data.zip"))});
    EXPECT_EQ(replies.Requests().size(), 1u);
  }
  EXPECT_EQ(Programs(), std::vector<std::string>{});
}

// ---- items -------------------------------------------------------------------------------------------

TEST_F(ShellAdd, ItemRuleAndSelectionKinds) {
  fs::create_directories(Root.Sub("src/empty"));
  WriteFileMakingFolders(Root.Sub("src/full/a.txt"), "a");
  WriteFile(Root.Sub("src/file.txt"), "f");
  EXPECT_EQ(AddItem(Root.Sub("src/empty")), Root.Sub("src/empty"));
  EXPECT_EQ(AddItem(Root.Sub("src/empty/")), Root.Sub("src/empty"));
  EXPECT_EQ(AddItem(Root.Sub("src/full")), Root.Sub("src/full/*"));
  EXPECT_EQ(AddItem(Root.Sub("src/file.txt")), Root.Sub("src/file.txt"));
  EXPECT_EQ(AddItem(Root.Sub("src/missing")), Root.Sub("src/missing"));
  EXPECT_EQ(GetSelectionKind({"/a/*", "/b/*"}), "folder");
  EXPECT_EQ(GetSelectionKind({"/a/x.txt", "/b", "/c/what?.txt"}), "file");
  EXPECT_EQ(GetSelectionKind({"/a/*", "/b/x.txt"}), "mix");
}

TEST_F(ShellAdd, NamesWithMaskCharactersAddOnlyThemselves) {
  if (!Have("unzip") || !Have("7zz")) GTEST_SKIP() << "unzip or 7zz is not installed";
  for (const char* n : {"report?.txt", "report1.txt", "star*.txt", "starry.txt", "[ab].txt", "a.txt"})
    WriteFileMakingFolders(Root.Sub(std::string("masks/") + n), n);
  const std::string list = Root.Sub("tmp/list.txt");
  const struct {
    const char* Verb;
    const char* Archive;
    std::vector<std::string> Peer;  // OUT: the folder
  } cases[] = {
      {"-al", "m.zip", {"unzip", "-q", "ARC", "-d", "OUT"}},
      {"-alsz", "m.7z", {"7zz", "x", "-bd", "-bso0", "ARC", "-oOUT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    WriteFile(list, Root.Sub("masks/report?.txt") + "\n" + Root.Sub("masks/star*.txt") + "\n" + Root.Sub("masks/[ab].txt") + "\n");
    const std::string archive = Root.Sub(std::string("masks/") + c.Archive);
    {
      TInFolder here(Root.Sub("masks"));
      TScriptedReplies replies;
      const auto form = RunShell({QString::fromLatin1(c.Verb), QS(archive), QS(list)});
      EXPECT_EQ(form->ExitCode(), 0);
    }
    const std::string out = archive + ".out";
    fs::create_directories(out);
    ASSERT_TRUE(Peer(Substitute(c.Peer, archive, out, ""), out));
    EXPECT_EQ(Names(Tree(out)), (std::vector<std::string>{"[ab].txt", "report?.txt", "star*.txt"}));
  }
}

// "Add to <folder>.zip" with that very archive among the selected items, or inside a
// selected folder: the archive is updated with the other items and never holds a copy of
// its old self.
TEST_F(ShellAdd, ArchiveAmongTheSelectedItemsIsNotStoredInItself) {
  if (!Have("unzip") || !Have("7zz")) GTEST_SKIP() << "unzip or 7zz is not installed";
  const std::string folder = Root.Sub("self");
  WriteFileMakingFolders(folder + "/a.txt", "a");
  WriteFileMakingFolders(folder + "/b.txt", "b");
  const std::string list = Root.Sub("tmp/list.txt");
  const struct {
    const char* Verb;
    const char* Archive;
    bool Folder;  // the item is the archive's folder (the run starts in its parent), else a
                  // list of b.txt and the archive
    std::vector<std::string> Peer;
  } cases[] = {
      {"-al", "s.zip", false, {"unzip", "-q", "ARC", "-d", "OUT"}},
      {"-alsz", "s.7z", false, {"7zz", "x", "-bd", "-bso0", "ARC", "-oOUT"}},
      {"-a", "inner.zip", true, {"unzip", "-q", "ARC", "-d", "OUT"}},
      {"-asz", "inner.7z", true, {"7zz", "x", "-bd", "-bso0", "ARC", "-oOUT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string archive = folder + "/" + c.Archive;
    TInFolder here(c.Folder ? Root.Sub("") : folder);
    for (int run = 0; run < 2; ++run) {
      // The first run makes the archive; the second one updates it with itself selected.
      WriteFile(list, folder + "/a.txt\n" + (run ? folder + "/b.txt\n" + archive + "\n" : std::string()));
      TScriptedReplies replies;
      const QString item = c.Folder ? QS(folder) : QS(list);
      const auto form = RunShell({QString::fromLatin1(c.Verb), QS(archive), item});
      EXPECT_EQ(form->ExitCode(), 0);
      EXPECT_TRUE(replies.Requests().empty());
    }
    const std::string out = Root.Sub(std::string("peer-") + c.Archive);
    fs::create_directories(out);
    ASSERT_TRUE(Peer(Substitute(c.Peer, archive, out, ""), out));
    for (const std::string& name : Names(Tree(out))) EXPECT_EQ(name.find(c.Archive), std::string::npos) << name;
    EXPECT_FALSE(Files(Tree(out)).empty());
  }
}

// A file manager hands over names as the file system holds them, UTF-8 or not: the quick
// add verbs store them and the extraction verb opens an archive so named.
TEST_F(ShellAdd, NamesThatAreNoUtf8AreAddedAndExtracted) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  const std::string folder = Root.Sub("raw");
  const std::string odd = "caf\xe9 \xff.txt";
  WriteFileMakingFolders(folder + "/" + odd, "odd");
  WriteFileMakingFolders(folder + "/plain.txt", "plain");
  const std::string list = Root.Sub("tmp/raw.txt");
  WriteFileMakingFolders(list, folder + "/plain.txt\n" + folder + "/" + odd + "\n");
  const std::map<std::string, std::string> one{{odd, "odd"}}, both{{odd, "odd"}, {"plain.txt", "plain"}};
  const struct {
    const char* Verb;
    std::string Archive;
    std::string Item;
    std::map<std::string, std::string> Expected;
  } cases[] = {
      {"-a", "one \xfe.zip", folder + "/" + odd, one},
      {"-asz", "one \xfe.7z", folder + "/" + odd, one},
      {"-al", "list.zip", list, both},
      {"-alsz", "list \xfe.7z", list, both},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Archive));
    const std::string archive = folder + "/" + c.Archive;
    if (c.Item == list) WriteFile(list, folder + "/plain.txt\n" + folder + "/" + odd + "\n");
    {
      TInFolder here(folder);
      TScriptedReplies replies;
      const auto form = RunShell({QString::fromLatin1(c.Verb), NameText(archive), NameText(c.Item)});
      EXPECT_EQ(form->ExitCode(), 0);
      EXPECT_TRUE(replies.Requests().empty()) << replies.Requests().front().text.toStdString();
    }
    ASSERT_TRUE(fs::exists(archive));
    const std::string peerOut = archive + ".peer";
    ASSERT_TRUE(Peer({"7zz", "x", "-bd", "-bso0", archive, "-o" + peerOut}, folder));
    EXPECT_TRUE(Files(Tree(peerOut)) == c.Expected) << "the peer's tree";
    // Back through the extraction verb, into a folder whose name is no UTF-8 either.
    const std::string ours = archive + ".\xfd";
    {
      TScriptedReplies replies;
      const auto form = RunShell({QStringLiteral("-e"), NameText(archive), NameText(ours)});
      EXPECT_EQ(form->ExitCode(), 0);
      EXPECT_TRUE(replies.Requests().empty()) << replies.Requests().front().text.toStdString();
    }
    EXPECT_TRUE(Files(Tree(ours)) == c.Expected) << "our extraction's tree";
  }
}

// An item deleted between the menu and the run: the others are added and the run says
// which one was missing, with a failing exit code, instead of ending as a success; a new
// archive that took nothing is not left behind.
TEST_F(ShellAdd, AnItemThatIsGoneIsReported) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  const std::string folder = Root.Sub("gone");
  WriteFileMakingFolders(folder + "/here.txt", "here");
  const std::string list = Root.Sub("tmp/gone.txt");
  const struct {
    const char* Verb;
    const char* Archive;
    std::string Item;
    std::vector<std::string> Stored;
    bool SevenZip;  // the 7z route has its own error
  } cases[] = {
      {"-a", "one.zip", folder + "/away.txt", {}, false},
      {"-al", "list.zip", list, {"here.txt"}, false},
      {"-asz", "one.7z", folder + "/away.txt", {}, true},
      {"-a",
       "latin.zip",
       folder + "/caf\xe9.txt",
       {},
       false},  // named readably, not by stray bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Verb);
    WriteFile(list, folder + "/here.txt\n" + folder + "/away.txt\n");
    const std::string archive = folder + "/" + c.Archive;
    TInFolder here(folder);
    TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "shell_add_item_gone"); });
    const auto form = RunShell({QString::fromLatin1(c.Verb), QS(archive), NameText(c.Item)});
    EXPECT_EQ(form->ExitCode(), 1);
    ASSERT_EQ(replies.Requests().size(), 1u);
    const QString missing = c.Item == list ? QS(folder + "/away.txt") : ShownName(NameText(c.Item));
    EXPECT_EQ(replies.Requests()[0].text, c.SevenZip
                                              ? txt::St0346 + QStringLiteral(" one.7z")
                                              : QStringLiteral("File not found: ") + missing);
    std::string out;
    if (c.Stored.empty()) {
      EXPECT_FALSE(fs::exists(archive));
      continue;
    }
    ASSERT_EQ(RunProgram({platform::FindProgram("unzip"), "-Z1", archive}, &out), 0);
    EXPECT_EQ(out, c.Stored[0] + "\n");
  }
}

// The archive named is no archive (text under a ".zip", ".jar" or ".lzh" name): the writer
// cannot add to it and the run says so in its box, leaving the file as it was. A zip or jar
// run ended with no word at all.
TEST_F(ShellAdd, AnArchiveThatIsNoneIsReported) {
  const std::string folder = Root.Sub("kinds");
  WriteFileMakingFolders(folder + "/item.txt", "item");
  for (const char* name : {"text.zip", "text.jar", "text.lzh"}) {
    SCOPED_TRACE(name);
    const std::string archive = folder + "/" + name;
    WriteFile(archive, std::string(300, 'x'));
    TInFolder here(folder);
    TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "shell_add_archive_is_none"); });
    const auto form = RunShell({QStringLiteral("-a"), QS(archive), QS(folder + "/item.txt")});
    EXPECT_EQ(form->ExitCode(), 1);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text.toStdString(), (txt::St0346 + QStringLiteral(" ")).toStdString() + name);
    EXPECT_EQ(ReadFile(archive), std::string(300, 'x'));
  }
}

// A file whose name holds a "\\" is refused by the writer (it would come back as another
// file): the others are added, and the box names the refused file with the writer's text
// rather than the general notice; the run fails.
TEST_F(ShellAdd, AFileRefusedByItsNameIsNamed) {
  if (!Have("unzip") || !Have("tar")) GTEST_SKIP() << "unzip or tar is not installed";
  const std::string folder = Root.Sub("slash");
  WriteFileMakingFolders(folder + "/here.txt", "here");
  WriteFile(folder + "/back\\slash.txt", "refused");
  const struct {
    const char* Archive;
    std::vector<std::string> Lister;  // the peer's argv before the archive
  } cases[] = {
      {"one.zip", {platform::FindProgram("unzip"), "-Z1"}},
      {"one.tgz", {platform::FindProgram("tar"), "-tzf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    const std::string archive = Root.Sub(c.Archive);
    TInFolder here(folder);
    TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [](QWidget* box) { Screenshot(box, "shell_add_name_refused"); });
    const std::string list = Root.Sub("tmp/slash.txt");
    WriteFile(list, folder + "/here.txt\n" + folder + "/back\\slash.txt\n");
    const auto form = RunShell({QStringLiteral("-al"), QS(archive), QS(list)});
    EXPECT_EQ(form->ExitCode(), 1);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, QStringLiteral("Invalid file name: ") + QS(folder + "/back\\slash.txt"));
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    std::vector<std::string> argv = c.Lister;
    argv.push_back(archive);
    std::string out;
    ASSERT_EQ(RunProgram(argv, &out), 0) << out;
    EXPECT_EQ(out, "here.txt\n");
  }
}

// A selection longer than the masks a writer keeps is added whole, in one run.
TEST_F(ShellAdd, ALongSelectionIsAddedWhole) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  std::string listed;
  for (int i = 0; i < 150; ++i) {
    const std::string name = Root.Sub("long/f" + std::to_string(1000 + i) + ".txt");
    WriteFileMakingFolders(name, std::to_string(i));
    listed += name + "\n";
  }
  // More items than a writer's masks, also into a compressed tar, which is made whole at once.
  for (const char* name : {"l.zip", "l.tgz"}) {
    SCOPED_TRACE(name);
    const std::string list = Root.Sub("tmp/long.txt");
    WriteFile(list, listed);
    const std::string archive = Root.Sub(std::string("out/") + name);
    fs::create_directories(Root.Sub("out"));
    TInFolder here(Root.Sub("long"));
    TScriptedReplies replies;
    const auto form = RunShell({"-al", QS(archive), QS(list)});
    Screenshot(form.get(), std::string("shell_add_long_selection_") + name);
    EXPECT_EQ(form->ExitCode(), 0);
    EXPECT_EQ(replies.Requests().size(), 0u);
    const std::string out = Root.Sub(std::string("long.out.") + name);
    fs::create_directories(out);
    const bool zip = std::string(name).ends_with(".zip");
    ASSERT_TRUE(zip ? Peer({"unzip", "-q", archive, "-d", out}, out) : Peer({"tar", "-xzf", archive, "-C", out}, out));
    EXPECT_EQ(Tree(out).size(), 150u);
  }
}

// A long selection stores its names against the whole selection's base folder, not that of
// the first masks the writer keeps (here those hold only the deep files).
TEST_F(ShellAdd, ALongSelectionKeepsOneBaseFolderForAllItsRuns) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  std::string listed;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 120; ++i) {
    const std::string rel = "a/deep/f" + std::to_string(1000 + i) + ".txt";
    WriteFileMakingFolders(Root.Sub("sel/" + rel), std::to_string(i));
    listed += Root.Sub("sel/" + rel) + "\n";
    expected[rel] = std::to_string(i);
  }
  WriteFileMakingFolders(Root.Sub("sel/x.txt"), "top");
  listed += Root.Sub("sel/x.txt") + "\n";
  expected["x.txt"] = "top";
  const std::string list = Root.Sub("tmp/sel.txt");
  WriteFile(list, listed);
  const std::string archive = Root.Sub("out/sel.zip");
  fs::create_directories(Root.Sub("out"));
  {
    TInFolder here(Root.Sub("out"));  // the items lie outside the current folder
    TScriptedReplies replies;
    const auto form = RunShell({"-al", QS(archive), QS(list)});
    EXPECT_EQ(form->ExitCode(), 0);
  }
  fs::create_directories(Root.Sub("sel.out"));
  ASSERT_TRUE(Peer({"unzip", "-q", archive, "-d", Root.Sub("sel.out")}, Root.Sub("sel.out")));
  const std::map<std::string, std::string> got = Files(Tree(Root.Sub("sel.out")));
  EXPECT_EQ(Names(got), Names(expected));
  EXPECT_TRUE(got == expected);
}

// Adding to an archive that is written whole (compressed tars, cabinets) would replace every
// entry it holds: the user is asked first, and a No leaves the archive as it was. A zip is
// added to without a question.
TEST_F(ShellAdd, AddingToAnArchiveWrittenWholeAsksFirst) {
  WriteFileMakingFolders(Root.Sub("whole/first.txt"), "first\n");
  WriteFileMakingFolders(Root.Sub("whole/second.txt"), "second\n");
  struct Case {
    const char* Name;
    bool Asks;
  };
  // "caf\xE9.tgz": a name that is not UTF-8 is found by its bytes.
  for (const Case& c : {Case{"t.tgz", true}, Case{"t.tbz", true}, Case{"t.cab", true},
                        Case{"t.zip", false}, Case{"caf\xE9.tgz", true}}) {
    SCOPED_TRACE(c.Name);
    const std::string archive = Root.Sub(std::string("whole/") + c.Name);
    TInFolder here(Root.Sub("whole"));
    {
      TScriptedReplies replies;
      EXPECT_EQ(RunShell({"-a", NameText(archive), QS(Root.Sub("whole/first.txt"))})->ExitCode(),
                0);
      EXPECT_TRUE(replies.Requests().empty());
    }
    const std::string before = ReadFile(archive);
    TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    const auto form = RunShell({"-a", NameText(archive), QS(Root.Sub("whole/second.txt"))});
    if (c.Asks) {
      ASSERT_EQ(replies.Requests().size(), 1u);
      EXPECT_EQ(replies.Requests()[0].text,
                ShownName(NameText(archive)) + QS(" already exists, overwrite?"));
      EXPECT_EQ(ReadFile(archive), before);
      if (c.Name == std::string("t.tgz")) Screenshot(form.get(), "shell_add_whole_archive_declined");
    } else {
      EXPECT_TRUE(replies.Requests().empty());
      EXPECT_NE(ReadFile(archive), before);
    }
  }
}

// A name the command line gives with an extension of no type the helper writes: no archive
// appears, one box says so, and the exit code says it failed.
TEST_F(ShellAdd, NameOfNoWritableTypeIsRefused) {
  WriteFileMakingFolders(Root.Sub("none/first.txt"), "first\n");
  for (const char* name : {"t.tar", "t.gz", "t.uue", "t.tar.gz", "t.ZIP", "t"}) {
    SCOPED_TRACE(name);
    TInFolder here(Root.Sub("none"));
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QMessageBox::Ok, [&](QWidget* box) {
      if (name == std::string("t.tar")) Screenshot(box, "shell_add_no_writable_type");
    });
    const auto form = RunShell({"-a", QS(Root.Sub(std::string("none/") + name)), QS(Root.Sub("none/first.txt"))});
    EXPECT_EQ(form->ExitCode(), 1);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, QStringLiteral("Compression not supported for this archive"));
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Names(Tree(Root.Sub("none"))), std::vector<std::string>{"first.txt"});
  }
}

// ---- the password rules ---------------------------------------------------------------------------

TEST(ShellPasswordPolicy, PasswordsAgainstTheRules) {
  const TPasswordPolicy none;
  const TPasswordPolicy lowerNumber8{8, true, false, true, false};
  const TPasswordPolicy allClasses8{8, true, true, true, true};
  const TPasswordPolicy symbolOnly{0, false, false, false, true};
  const TPasswordPolicy length4{4, false, false, false, false};
  const struct {
    const TPasswordPolicy* Policy;
    const char* Password;
    bool Accepted;
  } cases[] = {
      {&none, "x", true},
      {&none, "", true},  // the dialog never offers OK for an empty one
      {&lowerNumber8, "abcd1234", true},
      {&lowerNumber8, "abcdefgh", false},
      {&lowerNumber8, "abc1234", false},          // seven characters
      {&allClasses8, "abcd1234", false},          // no upper case, no symbol
      {&allClasses8, "Abcd123!", true},
      {&allClasses8, "Abcß123!", true},           // ß counts in no class, but for the length
      {&allClasses8, "ABCD123!", false},          // no lower case
      {&allClasses8, "Abcdefg!", false},          // no digit
      {&symbolOnly, "°", true},
      {&symbolOnly, "§", true},
      {&symbolOnly, "´", true},
      {&symbolOnly, "²³", true},
      {&symbolOnly, "|", true},
      {&symbolOnly, "\\", true},
      {&symbolOnly, "ç", false},                  // its UTF-8 bytes hold §'s code, but it is a letter
      {&symbolOnly, "é", false},
      {&symbolOnly, "@", false},                  // not one of the 36 symbols
      {&symbolOnly, "€", false},
      {&symbolOnly, "abc 123", false},            // a blank is no symbol
      {&length4, "ääää", true},                   // characters, not bytes
      {&length4, "äää", false},
      {&length4, "😀😀😀😀", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckPasswordPolicy(QString::fromUtf8(c.Password), *c.Policy), c.Accepted) << c.Password;
}

class ShellDialogs : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    SetMainForm(nullptr);
    ResetTextTable();
    OpenSettingsIni(TSettingsRule{});
  }
};

TEST_F(ShellDialogs, PasswordDialogShowsThePolicyAndRefusesWhatBreaksIt) {
  TfrmPasswordAdd d;
  // No [Password] section: only the length line, with 0.
  d.PasswordForZip = true;
  d.show();
  EXPECT_EQ(d.lblPP->text(), QString(txt::St0257).replace("%d", "0") + "\n");
  EXPECT_TRUE(d.gbencrypt->isEnabled());
  EXPECT_TRUE(d.ckbZip->isChecked());
  EXPECT_FALSE(d.btnOk->isEnabled());
  Screenshot(&d, "shell_password_zip");
  d.hide();

  SettingsIni->WriteInteger("Password", "Length", 8);
  SettingsIni->WriteBool("Password", "LowerCase", true);
  SettingsIni->WriteBool("Password", "Number", true);
  SettingsIni->WriteBool("Password", "UpperCase", true);
  d.PasswordForZip = true;
  d.show();
  EXPECT_EQ(d.lblPP->text(), QString(txt::St0257).replace("%d", "8") + "\n" + txt::St0258 + "\n" + txt::St0259 + "\n" +
                                 txt::St0260 + "\n");
  // Confirmation differs, then is empty: OK stays off.
  d.edtPass->setText("abcd1234");
  d.edtVeri->setText("abcd123");
  EXPECT_FALSE(d.btnOk->isEnabled());
  d.edtVeri->setText("abcd1234");
  EXPECT_TRUE(d.btnOk->isEnabled());
  Screenshot(&d, "shell_password_policy");
  {
    TScriptedReplies replies;
    d.btnOk->click();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text, txt::St0256);
  }
  EXPECT_TRUE(d.isVisible()) << "the dialog stays open with both texts";
  EXPECT_EQ(d.edtVeri->text(), "abcd1234");
  EXPECT_TRUE(d.PendingPassword().empty());
  d.edtPass->setText("Abcd1234");
  d.edtVeri->setText("Abcd1234");
  d.ckb256->setChecked(true);
  d.btnOk->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.PendingPassword(), "Abcd1234");
  EXPECT_EQ(d.EncryptionMethod(), emAes2_256);
  EXPECT_TRUE(d.edtPass->text().isEmpty());
  EXPECT_TRUE(d.edtVeri->text().isEmpty());
  d.ForgetPassword();
  EXPECT_TRUE(d.PendingPassword().empty());

  // Unmasked, typing in the first edit fills the second; for 7z the cipher is fixed.
  d.PasswordFor7z = true;
  d.show();
  EXPECT_FALSE(d.gbencrypt->isEnabled());
  EXPECT_TRUE(d.ckb256->isChecked());
  d.cbMask->click();
  EXPECT_FALSE(d.cbMask->isChecked());
  EXPECT_TRUE(d.edtVeri->isReadOnly());
  EXPECT_FALSE(d.lblVeri->isEnabled());
  d.edtPass->setText("Visible1");
  EXPECT_EQ(d.edtVeri->text(), "Visible1");
  EXPECT_TRUE(d.btnOk->isEnabled());
  Screenshot(&d, "shell_password_7z_unmasked");
  d.btnCancel->click();
  EXPECT_TRUE(d.PendingPassword().empty());

  // Escape and the close box are Cancel: nothing typed stays in the edits.
  for (const bool closeBox : {false, true}) {
    d.show();
    d.edtPass->setText("Typed123");
    d.edtVeri->setText("Typed123");
    if (closeBox) {
      d.close();
    } else {
      qp::test::PressEscape(&d);
    }
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(d.edtPass->text().isEmpty()) << closeBox;
    EXPECT_TRUE(d.edtVeri->text().isEmpty()) << closeBox;
    EXPECT_TRUE(d.PendingPassword().empty()) << closeBox;
  }
}

TEST_F(ShellDialogs, AddDialogFollowsTheNameAndTheType) {
  WriteFile(Root.Sub("src/existing.7z"), "7z");
  TfrmAdd d;
  d.SetItems({QS(Root.Sub("src/a.txt")), QS(Root.Sub("src/docs/*"))});
  d.SetArchiveName(QS(Root.Sub("src/new.zip")));
  d.show();
  EXPECT_EQ(d.archiveType(), atyZIP);
  EXPECT_EQ(d.cboComp->currentText(), txt::cbo20) << "no [AddOptions] Zip: BZip (.zipx)";
  EXPECT_EQ(d.cboComp->count(), 6);
  EXPECT_EQ(d.lblPath->Caption(), "2");
  EXPECT_TRUE(d.btnPassword->isEnabled());
  EXPECT_FALSE(d.gb7z->findChild<QCheckBox*>("ckbSolid")->isEnabled());
  Screenshot(&d, "shell_add_zip");
  const struct {
    int Type;
    const char* Name;
    int Levels;
    int Default;
    bool Encrypt;
  } types[] = {{atyBH, "new.bh", 6, 4, true},    {atyCAB, "new.cab", 3, 0, false}, {atyJAR, "new.jar", 5, 1, true},
               {atyLha, "new.lzh", 3, 1, false}, {atyTBZ, "new.tbz", 1, 0, false}, {atyTGZ, "new.tgz", 1, 0, false},
               {aty7z, "new.7z", 5, 1, true},    {atyZIP, "new.zip", 6, 1, true}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.Name);
    d.cboArcType->setCurrentIndex(t.Type);
    emit d.cboArcType->activated(t.Type);
    EXPECT_EQ(d.archiveName(), QS(Root.Sub(std::string("src/") + t.Name)));
    EXPECT_EQ(d.cboComp->count(), t.Levels);
    EXPECT_EQ(d.level(), t.Default);
    EXPECT_EQ(d.btnPassword->isEnabled(), t.Encrypt);
    EXPECT_EQ(d.cboAction->isEnabled(), t.Type != aty7z);
    EXPECT_EQ(d.ckbLZMA->isEnabled(), t.Type == aty7z);
  }
  d.cboArcType->setCurrentIndex(aty7z);
  emit d.cboArcType->activated(aty7z);
  Screenshot(&d, "shell_add_7z_new");
  EXPECT_TRUE(d.solid());
  // An existing 7z archive is added to as it is: "Solid Archive" is off.
  d.SetArchiveName(QS(Root.Sub("src/existing.7z")));
  d.SetArchiveType(aty7z);
  EXPECT_FALSE(d.ckbSolid->isEnabled());
  EXPECT_FALSE(d.solid());
  Screenshot(&d, "shell_add_7z_existing");
  // LZMA2 and PPMd exclude each other.
  d.ckbLZMA->click();
  d.ckbPPMd->click();
  EXPECT_FALSE(d.ckbLZMA->isChecked());
  EXPECT_TRUE(d.ppmd());
  // A remembered level and action come back; the choices are written as they are.
  SettingsIni->WriteInteger("AddOptions", "lha", 2);
  SettingsIni->WriteInteger("AddOptions", "Add", 1);
  d.hide();
  d.SetArchiveName(QS(Root.Sub("src/x.lha")));
  d.show();
  EXPECT_EQ(d.archiveType(), atyLha);
  EXPECT_EQ(d.archiveName(), QS(Root.Sub("src/x.lzh")));
  EXPECT_EQ(d.cboComp->currentText(), txt::cbo05);
  EXPECT_TRUE(d.moveFiles());
  Screenshot(&d, "shell_add_lha_move");
  d.cboComp->setCurrentIndex(0);
  d.ckbFullPath->setChecked(true);
  d.SaveOptions();
  EXPECT_EQ(SettingsIni->ReadInteger("AddOptions", "Lha", -1), 0);
  EXPECT_TRUE(SettingsIni->ReadBool("AddOptions", "FullPath", false));
}

}  // namespace
}  // namespace qp::shell::test
