// Self-extractors built through the builder's window and run as a person runs them
// (`./x.run`, a fresh environment; as a new unprivileged user when the tests run as root):
// the stub honours the settings block — folder, overwrite rule, caption, start-up message
// and the command run after a complete extraction, never through a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "engine/io/Streams.h"
#include "engine/selfextract/UnSfx.h"
#include "sfx/ExtraResManager.h"
#include "sfx/MainSfx.h"
#include "tests/selfextract/sfx_test_util.h"
#include "tests/sfx_builder/sfx_app.h"
#include "tests/support/TestSupport.h"

// The cases name only the fields they set; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using namespace qp::sfx;
using qp::test::ReadFile;
using qp::test::Tree;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

namespace {

constexpr uid_t kNewUser = 65534;

bool Have(const char* Program) { return ::access(Program, X_OK) == 0; }

struct TFields {
  std::string ExtractTo, Caption, MessageCaption, Message;
  int Buttons = 0;
  std::string Command;
  bool Autorun = false, Overwrite = true;
};

struct TRunHow {
  std::vector<std::string> Args;
  std::string Stdin;
  std::vector<std::string> Env;  // "NAME=value" beside HOME and PATH
  bool NewUser = false;          // as another, unprivileged user (when these tests run as root)
};

class SfxStubSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
    EnsureSfxApp();
    qp::SetProgramFolder(std::string(QP_BIN_DIR) + "/");
    ASSERT_TRUE(fs::exists(TfrmMainSfx::ZipStubPath())) << "the zip stub is not built";
    root = dir.Path();
    home = root + "/home";
    fs::create_directories(home);
    WriteFileMakingFolders(root + "/src/a.txt", "from the archive\n");
    WriteFileMakingFolders(root + "/src/sub/b.bin", qp::test::RandomBytes(40000, 7));
    // The command: records its arguments and its folder, one line a run.
    WriteFile(root + "/src/run.sh", "#!/bin/sh\nprintf '%s|' \"$@\" >> ran.log\necho \"$PWD\" >> ran.log\n");
    ::chmod((root + "/src/run.sh").c_str(), 0755);
    zip = MakeZip("x.zip", root + "/src");
  }
  void TearDown() override { qp::SetProgramFolder(std::string()); }

  std::string MakeZip(const std::string& Name, const std::string& From) {
    qp::test::RunOptions how;
    how.Cwd = From;
    EXPECT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-qr", root + "/" + Name, "."}, nullptr, how), 0);
    return root + "/" + Name;
  }

  // Through the builder's window: the fields filled, OK, the test offer declined.
  std::string Build(const TFields& F, const std::string& Zip) {
    const std::string exe = fs::path(Zip).replace_extension(".run").string();
    fs::remove(exe);
    TfrmMainSfx w({QString::fromStdString(Zip)});
    w.edtExtract->setText(QString::fromStdString(F.ExtractTo));
    w.edtCaption->setText(QString::fromStdString(F.Caption));
    w.edtMessage->setText(QString::fromStdString(F.MessageCaption));
    w.memMemo->setPlainText(QString::fromStdString(F.Message));
    w.cboButtons->setCurrentIndex(F.Buttons);
    w.edtCommand->setText(QString::fromStdString(F.Command));
    w.cbAuto->setChecked(F.Autorun);
    w.cbOverwrite->setChecked(F.Overwrite);
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::No);
    w.btnOkClick();
    EXPECT_EQ(replies.Requests().size(), 1u);
    EXPECT_TRUE(fs::exists(exe));
    return exe;
  }

  // `./x.run` from its own folder, in a fresh environment.
  int Run(const std::string& Exe, const TRunHow& How, std::string* Out = nullptr) {
    std::vector<std::string> argv;
    if (How.NewUser && ::geteuid() == 0) {
      // The new user may pass through the test folder and owns its home.
      ::chmod(root.c_str(), 0755);
      for (const auto& e : fs::recursive_directory_iterator(home)) (void)!::lchown(e.path().c_str(), kNewUser, kNewUser);
      (void)!::chown(home.c_str(), kNewUser, kNewUser);
      argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    for (const std::string& a : {std::string("/usr/bin/env"), std::string("-i"), "HOME=" + home,
                                 std::string("PATH=/usr/bin:/bin"), "TMPDIR=" + root + "/tmp"})
      argv.push_back(a);
    argv.insert(argv.end(), How.Env.begin(), How.Env.end());
    argv.push_back("./" + fs::path(Exe).filename().string());
    argv.insert(argv.end(), How.Args.begin(), How.Args.end());
    qp::test::RunOptions options;
    options.Cwd = fs::path(Exe).parent_path().string();
    options.Stdin = How.Stdin;
    std::string out;
    const int rc = qp::test::RunProgram(argv, &out, options);
    if (Out) *Out = out;
    return rc;
  }

  qp::test::TempDir dir{"qpsfx-stub"};
  std::string root, home, zip;
};

TEST_F(SfxStubSettings, FolderOverwriteCaptionAndCommand) {
  const std::string exe = Build({.ExtractTo = "~/Sample App",
                                 .Caption = "Sample setup",
                                 .Command = "./run.sh \"two words\" ; '$HOME' `id`",
                                 .Overwrite = false},
                                zip);
  std::string out;
  if (Have("/usr/bin/unzip")) {
    EXPECT_EQ(qp::test::RunProgram({"/usr/bin/unzip", "-tq", exe}, &out), 0) << out;
  }
  // 7zz looks for the archive of a self-extractor only in its first 8 MB; the sanitizer
  // build's stub is larger than that.
  if (Have("/usr/bin/7zz") && fs::file_size(exe) - fs::file_size(zip) < (8u << 20)) {
    EXPECT_EQ(qp::test::RunProgram({"/usr/bin/7zz", "t", "-bd", exe}, &out), 0) << out;
  }

  // A file of the user's own is there already: overwrite "never" keeps it.
  const std::string target = home + "/Sample App";
  WriteFileMakingFolders(target + "/a.txt", "the user's own\n");
  ASSERT_EQ(Run(exe, {.NewUser = true}, &out), 0) << out;
  EXPECT_EQ(out.rfind("Sample setup\n", 0), 0u) << out;
  EXPECT_NE(out.find("Extracting into " + target + "\n"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(target + "/a.txt"), "the user's own\n");
  EXPECT_EQ(ReadFile(target + "/sub/b.bin"), ReadFile(root + "/src/sub/b.bin"));
  // Once, in the folder, with its words as they stand.
  EXPECT_EQ(ReadFile(target + "/ran.log"), "two words|;|$HOME|`id`|" + target + "\n");
  if (::geteuid() == 0) {
    struct stat st {};
    ASSERT_EQ(::stat((target + "/sub/b.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNewUser);
  }
}

TEST_F(SfxStubSettings, NoCommandAfterAFailedExtraction) {
  const TFields fields{.ExtractTo = "~/out", .Command = "./run.sh"};
  const std::string exe = Build(fields, zip);
  const std::string good = ReadFile(exe);
  // Damaged data: one entry fails its check, the others land, the command does not run.
  std::string damaged = good;
  const size_t at = damaged.find("sub/b.bin");
  ASSERT_NE(at, std::string::npos);
  damaged[at + 2000] = static_cast<char>(damaged[at + 2000] ^ 0x55);
  // Cut short: the entries are read from their own headers and the cut one fails (the
  // settings block put back behind it).
  const TSfxSettings settings{.ExtractTo = "~/out", .Command = "./run.sh"};
  const struct {
    const char* What;
    std::string Bytes;
    bool SettingsAgain;
    int Exit;
  } cases[] = {
      {"damaged entry", damaged, false, 1},
      {"cut short", good.substr(0, good.find("sub/b.bin") + 3000), true, 1},
  };
  for (const auto& c : cases) {
    const std::string bad = root + "/bad.run";
    WriteFile(bad, c.Bytes);
    ::chmod(bad.c_str(), 0755);
    if (c.SettingsAgain) {
      const std::string block = SfxSettingsBlock(settings);
      TMemoryStream32 stream;
      stream.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
      TExtraResManager m;
      m.AddResource(&stream, 0, SfxSettingsBlockName);
      m.AppendToFile(bad);
    }
    fs::remove_all(home + "/out");
    std::string out;
    EXPECT_EQ(Run(bad, {.NewUser = true}, &out), c.Exit) << c.What << ": " << out;
    EXPECT_NE(out.find("the command is not started"), std::string::npos) << c.What << ": " << out;
    EXPECT_FALSE(fs::exists(home + "/out/ran.log")) << c.What;
  }
  // The sound program still runs its command once.
  fs::remove_all(home + "/out");
  std::string out;
  ASSERT_EQ(Run(exe, {.NewUser = true}, &out), 0) << out;
  EXPECT_EQ(ReadFile(home + "/out/ran.log"), "|" + home + "/out\n");
}

TEST_F(SfxStubSettings, StartupMessageAndItsAnswers) {
  const std::string message = "Installs the sample.\nProceed? \xC3\xA9t\xC3\xA9";
  const struct {
    int Buttons;
    std::string Stdin;
    bool Autorun;
    std::vector<std::string> Args;
    int Exit;
  } cases[] = {
      {0, "", false, {}, 0},        // OK: nothing to answer off a terminal
      {1, "", false, {}, 3},        // nobody answered: Cancel
      {1, "c\n", false, {}, 3},
      {1, "\n", false, {}, 0},      // Enter takes the first button
      {1, "ok\n", false, {}, 0},
      {2, "no\n", false, {}, 3},
      {2, "y\n", false, {}, 0},
      {2, "", true, {}, 0},         // an unattended program asks nothing
      {2, "", false, {"--yes"}, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string folder = root + "/out" + std::to_string(++n);
    const std::string exe = Build({.ExtractTo = folder,
                                   .Caption = "Sample",
                                   .MessageCaption = "Welcome",
                                   .Message = message,
                                   .Buttons = c.Buttons,
                                   .Command = "./run.sh",
                                   .Autorun = c.Autorun},
                                  zip);
    std::string out;
    EXPECT_EQ(Run(exe, {.Args = c.Args, .Stdin = c.Stdin}, &out), c.Exit) << n << ": " << out;
    EXPECT_EQ(out.rfind("Sample\n\nWelcome\n\nInstalls the sample.\nProceed? \xC3\xA9t\xC3\xA9\n", 0), 0u) << out;
    // Declined: nothing written, not even the folder.
    EXPECT_EQ(fs::exists(folder), c.Exit == 0) << n;
    EXPECT_EQ(fs::exists(folder + "/ran.log"), c.Exit == 0) << n;
  }
}

TEST_F(SfxStubSettings, FolderFormsAndSwitches) {
  // "%temp%" (the empty field): a new private folder in the temporary folder.
  fs::create_directories(root + "/tmp");
  std::string out;
  std::string exe = Build({.Command = "./run.sh"}, zip);
  ASSERT_EQ(Run(exe, {}, &out), 0) << out;
  std::vector<fs::path> made;
  for (const auto& e : fs::directory_iterator(root + "/tmp")) made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].filename().string().rfind("qpsfx-", 0), 0u);
  EXPECT_EQ(fs::status(made[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(made[0] / "a.txt"), "from the archive\n");
  EXPECT_EQ(ReadFile(made[0] / "ran.log"), "|" + made[0].string() + "\n");

  // Environment forms; an unset variable writes nothing.
  exe = Build({.ExtractTo = "$DEST/${APP} %App%", .Overwrite = false}, zip);
  ASSERT_EQ(Run(exe, {.Env = {"DEST=" + root + "/dest", "APP=tool"}}, &out), 0) << out;
  const std::string dest = root + "/dest/tool tool";
  EXPECT_EQ(Tree(dest), Tree(root + "/src"));
  EXPECT_EQ(Run(exe, {.Env = {"APP=tool"}}, &out), 2) << out;
  EXPECT_NE(out.find("DEST is not set"), std::string::npos) << out;

  // --overwrite replaces what "never" keeps; DIR takes the folder's place.
  WriteFile(dest + "/a.txt", "old");
  ASSERT_EQ(Run(exe, {.Env = {"DEST=" + root + "/dest", "APP=tool"}}, &out), 0) << out;
  EXPECT_EQ(ReadFile(dest + "/a.txt"), "old");
  ASSERT_EQ(Run(exe, {.Args = {"--overwrite"}, .Env = {"DEST=" + root + "/dest", "APP=tool"}}, &out), 0) << out;
  EXPECT_EQ(ReadFile(dest + "/a.txt"), "from the archive\n");
  ASSERT_EQ(Run(exe, {.Args = {"elsewhere"}}, &out), 0) << out;
  EXPECT_EQ(Tree(root + "/elsewhere"), Tree(root + "/src"));
  // The box "Overwrite files without prompting" replaces too.
  exe = Build({.ExtractTo = dest}, zip);
  WriteFile(dest + "/a.txt", "old");
  ASSERT_EQ(Run(exe, {}, &out), 0) << out;
  EXPECT_EQ(ReadFile(dest + "/a.txt"), "from the archive\n");

  // --help tells the switches and what this program will do.
  exe = Build({.ExtractTo = "~/App", .Command = "./run.sh go", .Overwrite = false}, zip);
  ASSERT_EQ(Run(exe, {.Args = {"--help"}}, &out), 0);
  for (const char* text : {"--overwrite", "--yes", "--list", "Extracts into: ~/App", "Then runs there: ./run.sh go"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  EXPECT_FALSE(fs::exists(home + "/App"));
  EXPECT_EQ(Run(exe, {.Args = {"--test"}}, &out), 0) << out;
  EXPECT_EQ(Run(exe, {.Args = {"--list", "--yes"}}, &out), 2) << out;
  // An empty folder name is refused, not taken for the current folder.
  for (const std::vector<std::string>& args : {std::vector<std::string>{""}, {"--overwrite", "--", ""}}) {
    EXPECT_EQ(Run(exe, {.Args = args}, &out), 2) << out;
    EXPECT_FALSE(fs::exists(root + "/a.txt"));
  }
  // The empty field is told in words, not as the stored "%temp%".
  ASSERT_EQ(Run(Build({}, zip), {.Args = {"--help"}}, &out), 0);
  EXPECT_NE(out.find("Extracts into: a new folder in " + root + "/tmp"), std::string::npos) << out;
  EXPECT_EQ(out.find("%temp%"), std::string::npos) << out;
}

TEST_F(SfxStubSettings, CommandsThatCannotRun) {
  WriteFile(root + "/src/plain.txt", "touch pwned\n");
  ::chmod((root + "/src/plain.txt").c_str(), 0755);
  const std::string zip2 = MakeZip("y.zip", root + "/src");
  const struct {
    const char* Command;
    int Exit;
    bool Extracted;
    const char* Says;
  } cases[] = {
      {"./run.sh \"open", 2, false, "open quote"},
      {"./missing", 4, true, "cannot start ./missing"},
      {"no-such-program-here", 4, true, "cannot start no-such-program-here"},
      {"./sub/b.bin", 4, true, "cannot start"},      // no program, and not executable
      {"./plain.txt", 4, true, "cannot start"},      // executable text without #!: no shell reads it
      {"echo $HOME;id", 0, true, "$HOME;id"},        // found along PATH, its words as they stand
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string folder = root + "/cmd" + std::to_string(++n);
    const std::string exe = Build({.ExtractTo = folder, .Command = c.Command}, zip2);
    std::string out;
    EXPECT_EQ(Run(exe, {}, &out), c.Exit) << c.Command << ": " << out;
    EXPECT_NE(out.find(c.Says), std::string::npos) << c.Command << ": " << out;
    EXPECT_EQ(fs::exists(folder + "/a.txt"), c.Extracted) << c.Command;
    EXPECT_FALSE(fs::exists(folder + "/pwned")) << c.Command;
  }
}

TEST_F(SfxStubSettings, LongMessageAndHostileNames) {
  // A start-up message over 64 KiB puts the archive's end record out of readers' sight; the
  // stub finds the archive through the trailer.
  const std::string exe = Build({.ExtractTo = root + "/long", .Message = std::string(70000, 'm'), .Command = "./run.sh",
                                 .Autorun = true},
                                zip);
  std::string out;
  ASSERT_EQ(Run(exe, {}, &out), 0) << out.substr(0, 300);
  EXPECT_EQ(ReadFile(root + "/long/ran.log"), "|" + root + "/long\n");
  EXPECT_EQ(Run(exe, {.Args = {"--test"}}, &out), 0) << out.substr(0, 300);
  // Undone, the program gives back the archive it was made of, byte for byte.
  {
    TUnSfx undo;
    std::vector<int> errors;
    undo.OnError = [&errors](TObject*, const std::string&, const std::string&, const std::string&, int Code) {
      errors.push_back(Code);
    };
    undo.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    undo.SetArchiveFile(exe);
    undo.SetOutFilename(root + "/back.zip");
    undo.ExtractArchive();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(ReadFile(root + "/back.zip") == ReadFile(zip));
  }
  // The copy cannot be written whole (a file size limit stands in for a full disk): the
  // reason is told, and nothing is extracted.
  fs::remove_all(root + "/long");
  ASSERT_EQ(qp::test::RunProgram({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\"", exe}, &out), 2) << out;
  EXPECT_NE(out.find("cannot copy the archive: File too large"), std::string::npos) << out.substr(0, 300);
  EXPECT_FALSE(fs::exists(root + "/long"));

  // Names that climb out or start at the root: refused as the engine refuses them, the rest
  // lands, and the command does not run.
  if (!Have("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string bad = root + "/bad.zip";
  ASSERT_EQ(qp::test::MakeHostileZip(bad), 0);
  fs::create_directories(root + "/box");
  fs::rename(bad, root + "/box/bad.zip");
  const std::string badExe = Build({.ExtractTo = "~/in", .Command = "/bin/touch ran"}, root + "/box/bad.zip");
  EXPECT_NE(Run(badExe, {.NewUser = true}, &out), 0) << out;
  EXPECT_EQ(Tree(home), (std::map<std::string, std::string>{{"in/fine.txt", "fine"}}));
  EXPECT_EQ(Tree(root + "/box").size(), 2u);  // the archive and its program
  EXPECT_FALSE(fs::exists(root + "/evil.txt"));
  EXPECT_FALSE(fs::exists("/abs/evil2.txt"));
}

// What goes wrong is said in the engine's words: never as the name of an event the stub
// left unanswered, whoever runs the program.
TEST_F(SfxStubSettings, FailuresAreWorded) {
  const std::string exe = Build({.ExtractTo = "~/out", .Autorun = true}, zip);
  const std::string good = ReadFile(exe);
  const std::string cut = root + "/cut.run";
  WriteFile(cut, good.substr(0, good.find("sub/b.bin") + 3000));
  ::chmod(cut.c_str(), 0755);
  const std::string locked = root + "/locked";
  fs::create_directories(locked);
  WriteFile(locked + "/a.txt", "mine");
  ::chmod(locked.c_str(), 0555);
  const struct {
    const char* What;
    std::string Exe;
    std::vector<std::string> Args;
    bool NewUser;
    int Exit;
    std::string Says;
  } cases[] = {
      {"list cut short", cut, {"--list"}, false, 1, "directory is damaged"},
      {"test cut short", cut, {"--test"}, false, 1, "File fails CRC check: sub/b.bin"},
      {"folder not writable", exe, {locked, "--overwrite"}, true, 2, "Access permissions: " + locked},
      {"settings folder not writable", exe, {}, true, 2, "Access permissions: " + home + "/out"},
  };
  for (const auto& c : cases) {
    if (c.What == std::string("settings folder not writable")) {
      fs::create_directories(home + "/out");
      ::chmod((home + "/out").c_str(), 0555);
    }
    std::string out;
    EXPECT_EQ(Run(c.Exe, {.Args = c.Args, .NewUser = c.NewUser}, &out), c.Exit) << c.What << ": " << out;
    EXPECT_NE(out.find(c.Says), std::string::npos) << c.What << ": " << out;
    EXPECT_EQ(out.find("Required event"), std::string::npos) << c.What << ": " << out;
  }
  EXPECT_EQ(ReadFile(locked + "/a.txt"), "mine");
  EXPECT_EQ(Tree(home + "/out").size(), 0u);
}

// Settings that were appended but cannot be read (a broken download, a changed byte) end the
// program before anything is written: neither their folder nor the current one gets a file.
TEST_F(SfxStubSettings, DamagedOrCutSettingsEndTheRun) {
  const std::string exe = Build({.ExtractTo = "~/out", .Command = "./run.sh", .Autorun = true}, zip);
  const std::string good = ReadFile(exe);
  const std::string block = SfxSettingsBlock({.ExtractTo = "~/out", .Command = "./run.sh", .Autorun = true});
  const size_t total = 61 + block.size();
  const size_t trailer = good.size() - total;
  ASSERT_EQ(good.compare(trailer + 31, 6, "STREAM"), 0);
  const auto flipped = [&](size_t At) {
    std::string b = good;
    b[At] = static_cast<char>(b[At] ^ 0x01);
    return b;
  };
  const struct {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"a byte of the settings", flipped(good.size() - 24 - 20)},
      {"the first digest", flipped(trailer + 3)},
      {"the total", flipped(good.size() - 2)},
      {"cut in the settings", good.substr(0, trailer + 60)},
      {"cut in the second digest", good.substr(0, good.size() - 10)},
  };
  const std::string here = root + "/here";
  for (const auto& c : cases) {
    fs::remove_all(here);
    fs::create_directories(here);
    const std::string bad = here + "/bad.run";
    WriteFile(bad, c.Bytes);
    ::chmod(bad.c_str(), 0755);
    std::string out;
    EXPECT_EQ(Run(bad, {}, &out), 2) << c.What << ": " << out;
    EXPECT_NE(out.find("the settings behind this program are damaged"), std::string::npos) << c.What << ": " << out;
    EXPECT_EQ(Tree(here).size(), 1u) << c.What;
    EXPECT_FALSE(fs::exists(home + "/out")) << c.What;
  }
  // A program without settings still extracts into the current folder.
  fs::remove_all(here);
  fs::create_directories(here);
  WriteFile(here + "/plain.run", good.substr(0, trailer));
  ::chmod((here + "/plain.run").c_str(), 0755);
  std::string out;
  EXPECT_EQ(Run(here + "/plain.run", {}, &out), 0) << out;
  EXPECT_EQ(ReadFile(here + "/a.txt"), "from the archive\n");
}

// A folder under the shared temporary folder that another user made is not extracted into:
// a file planted there would be kept and run by the command. One this run makes is used.
TEST_F(SfxStubSettings, AnotherUsersFolderInTheSharedTemporaryFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
  const std::string exe =
      Build({.ExtractTo = "%temp%/MyApp", .Command = "./run.sh", .Autorun = true, .Overwrite = false}, zip);
  const std::string shared = root + "/tmp", app = shared + "/MyApp";
  fs::create_directories(app);
  ::chmod(shared.c_str(), 01777);
  WriteFile(app + "/run.sh", "#!/bin/sh\necho planted > planted.log\n");
  ::chmod((app + "/run.sh").c_str(), 0777);
  ASSERT_EQ(::lchown((app + "/run.sh").c_str(), kNewUser, kNewUser), 0);
  ASSERT_EQ(::lchown(app.c_str(), kNewUser, kNewUser), 0);
  std::string out;
  EXPECT_EQ(Run(exe, {}, &out), 2) << out;
  EXPECT_NE(out.find("cannot extract into " + app + ": " + app + " belongs to another user"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(app + "/planted.log"));
  EXPECT_FALSE(fs::exists(app + "/a.txt"));

  fs::remove_all(app);
  EXPECT_EQ(Run(exe, {}, &out), 0) << out;
  EXPECT_EQ(ReadFile(app + "/ran.log"), "|" + app + "\n");
}

// The program on a pseudo-terminal that python3 opens; Input is typed once the terminal
// shows Prompt (at once when it is empty; the wait is bounded only so that a program that
// never asks cannot hang the test). Out is what the terminal showed.
int RunOnTerminal(const std::string& Exe, const std::vector<std::string>& Args, const std::string& Prompt,
                  const std::string& Input, std::string& Out) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import os, pty, select, sys\n"
                                   "pid, fd = pty.fork()\n"
                                   "if pid == 0:\n"
                                   "    os.chdir(os.path.dirname(sys.argv[3]))\n"
                                   "    os.execv(sys.argv[3], sys.argv[3:])\n"
                                   "out = b''\n"
                                   "def more():\n"
                                   "    global out\n"
                                   "    try:\n"
                                   "        b = os.read(fd, 4096)\n"
                                   "    except OSError:\n"
                                   "        return False\n"
                                   "    out += b\n"
                                   "    return bool(b)\n"
                                   "while sys.argv[1].encode() not in out:\n"
                                   "    if not select.select([fd], [], [], 60)[0] or not more():\n"
                                   "        break\n"
                                   "os.write(fd, sys.argv[2].encode())\n"
                                   "while more():\n"
                                   "    pass\n"
                                   "sys.stdout.write(out.decode('utf-8', 'replace'))\n"
                                   "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n",
                                   Prompt, Input, Exe};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return qp::test::RunProgram(argv, &Out);
}

// Questions on a terminal (a pseudo-terminal that python3 opens): the start-up question and
// one question per existing file when files are not overwritten without prompting.
TEST_F(SfxStubSettings, QuestionsOnATerminal) {
  if (!Have("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string folder = root + "/tty";
  WriteFileMakingFolders(folder + "/a.txt", "old a");
  WriteFileMakingFolders(folder + "/run.sh", "old run");
  WriteFileMakingFolders(folder + "/sub/b.bin", "old b");
  const std::string exe = Build({.ExtractTo = folder, .Message = "Go on?", .Buttons = 2, .Overwrite = false}, zip);
  // Answers: Yes to the message, then per file in archive order; "N" keeps the rest.
  std::string order;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/unzip", "-Z1", zip}, &order), 0);
  std::vector<std::string> files;
  for (size_t at = 0, end; (end = order.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string f = order.substr(at, end - at);
    if (!f.ends_with("/")) files.push_back(f);
  }
  ASSERT_EQ(files.size(), 3u);
  std::string out;
  ASSERT_EQ(RunOnTerminal(exe, {}, "", "y\ny\nN\n", out), 0) << out;
  EXPECT_NE(out.find("Yes or No? [Y/n]"), std::string::npos) << out;
  EXPECT_NE(out.find(folder + "/" + files[0] + " exists. Replace it?"), std::string::npos) << out;
  // The first file was replaced, the next one kept, and no more questions were asked.
  const std::map<std::string, std::string> old = {{"a.txt", "old a"}, {"run.sh", "old run"}, {"sub/b.bin", "old b"}};
  EXPECT_EQ(ReadFile(folder + "/" + files[0]), ReadFile(root + "/src/" + files[0]));
  EXPECT_EQ(ReadFile(folder + "/" + files[1]), old.at(files[1]));
  EXPECT_EQ(ReadFile(folder + "/" + files[2]), old.at(files[2]));
  EXPECT_EQ(out.find(files[2] + " exists"), std::string::npos) << out;
}

// Ctrl-C at the question about an existing file ends the program by that signal: the question
// is not asked again and nothing more is written.
TEST_F(SfxStubSettings, CtrlCAtAQuestionEndsTheRun) {
  if (!Have("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string folder = root + "/tty";
  WriteFileMakingFolders(folder + "/a.txt", "old a");
  WriteFileMakingFolders(folder + "/run.sh", "old run");
  WriteFileMakingFolders(folder + "/sub/b.bin", "old b");
  const std::string exe = Build({.ExtractTo = folder, .Overwrite = false}, zip);
  std::string out;
  // python3 gives a child killed by SIGINT as -2, which its exit status carries as 254.
  EXPECT_EQ(RunOnTerminal(exe, {}, "Replace it?", "\x03", out), 254) << out;
  EXPECT_EQ(ReadFile(folder + "/a.txt"), "old a");
  EXPECT_EQ(ReadFile(folder + "/run.sh"), "old run");
  EXPECT_EQ(ReadFile(folder + "/sub/b.bin"), "old b");
  EXPECT_EQ(Tree(folder).size(), 3u) << out;
}

// A password typed on a terminal is not shown there.
TEST_F(SfxStubSettings, PasswordOnATerminalIsNotEchoed) {
  if (!Have("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  qp::test::RunOptions how;
  how.Cwd = root + "/src";
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-qr", "-P", "Sesame-4711", root + "/locked.zip", "."}, nullptr, how), 0);
  const std::string exe = Build({.ExtractTo = root + "/pw", .Autorun = true}, root + "/locked.zip");
  std::string out;
  ASSERT_EQ(RunOnTerminal(exe, {"--password-stdin"}, "Password:", "Sesame-4711\n", out), 0) << out;
  EXPECT_NE(out.find("Password:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Sesame"), std::string::npos) << out;
  EXPECT_EQ(Tree(root + "/pw"), Tree(root + "/src"));
}

// Names from the archive reach the terminal with their control characters written out.
TEST_F(SfxStubSettings, NamesCannotDriveTheTerminal) {
  if (!Have("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string bad = root + "/esc.zip";
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/python3", "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    z.writestr('a\\x1b]0;title\\x07.txt', 'x')\n"
                                  "    z.writestr('../b\\x1b[2J\\r\\u009b1m.txt', 'y')\n",
                                  bad}),
            0);
  const std::string exe = Build({.ExtractTo = root + "/esc", .Autorun = true}, bad);
  const struct {
    std::vector<std::string> Args;
    int Exit;
    std::vector<std::string> Says;
  } cases[] = {
      {{"--list"}, 0, {"a\\x1B]0;title\\x07.txt", "../b\\x1B[2J\\x0D\\u009B1m.txt"}},
      {{}, 1, {"Invalid file name: ../b\\x1B[2J\\x0D\\u009B1m.txt"}},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Run(exe, {.Args = c.Args}, &out), c.Exit) << out;
    for (const std::string& text : c.Says) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    EXPECT_EQ(out.find_first_of("\x1b\x07\r"), std::string::npos) << out;
    EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << out;
  }
  EXPECT_EQ(ReadFile(root + "/esc/a\x1b]0;title\x07.txt"), "x");
}

}  // namespace
