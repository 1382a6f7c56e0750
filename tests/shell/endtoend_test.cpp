// As a file manager's user: the context-menu host invokes an extraction command, qpshell
// runs as its own process, and the tree it extracts equals the peer program's extraction.
// The test process adopts the detached programs (child subreaper) and waits for their end.
// Also: elevation as an unprivileged user with a recording pkexec, and one settings file
// for the archive manager and the context menu in a system-wide install.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <QPushButton>
#include <chrono>
#include <fstream>
#include <set>

#include "common/DialogSeam.h"
#include "shell/Prompts.h"
#include "tests/shell/ShellTestSupport.h"

namespace qp::shell::test {
namespace {

using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

struct TPeerArchive {
  const char* Name;  // also the top folder inside the archive
  const char* File;
  std::vector<std::string> Tools;
};

const TPeerArchive kArchives[] = {
    {"zipped", "zipped.zip", {"zip", "unzip"}},
    {"sevenz", "sevenz.7z", {"7zz"}},
    {"tarred", "tarred.tar", {"tar"}},
    {"gzipped", "gzipped.tar.gz", {"tar", "gzip"}},
    {"cabbed", "cabbed.cab", {"gcab", "cabextract"}},
    {"arjed", "arjed.arj", {"arj"}},
    {"lha", "lha.lzh", {"lhasa"}},
};

class ShellEndToEnd : public ShellTest {
 protected:
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

  void SetUp() override {
    ShellTest::SetUp();
    SaveEnv("TMPDIR", Root.Sub("tmp"));
    fs::create_directories(Root.Sub("tmp"));
    for (const TPeerArchive& a : kArchives)
      for (const std::string& t : a.Tools)
        if (!Have(t)) GTEST_SKIP() << t << " is not installed";
  }

  // Each archive holds its own top folder, so that archives extracted into one folder meet
  // no name twice. Made in pack/, extracted by its peer into peer/<name>/.
  void MakeArchives() {
    for (const TPeerArchive& a : kArchives) {
      const std::string top = Root.Sub(std::string("pack/") + a.Name);
      WriteFileMakingFolders(top + "/readme.txt", std::string("read me, ") + a.Name + "\n");
      WriteFileMakingFolders(top + "/docs/guide.txt", std::string(7000, 'g'));
      WriteFileMakingFolders(top + "/docs/deep/data.bin", std::string(2000, '\x02') + a.Name);
      const std::string pack = Root.Sub("pack"), out = Root.Sub(std::string("pack/") + a.File);
      const std::string n = a.Name;
      const std::string files[] = {n + "/readme.txt", n + "/docs/guide.txt", n + "/docs/deep/data.bin"};
      if (n == "zipped") {
        ASSERT_TRUE(Peer({"zip", "-qr", out, n}, pack));
      }
      if (n == "sevenz") {
        ASSERT_TRUE(Peer({"7zz", "a", "-bd", "-bso0", out, n}, pack));
      }
      if (n == "tarred") {
        ASSERT_TRUE(Peer({"tar", "cf", out, n}, pack));
      }
      if (n == "gzipped") {
        ASSERT_TRUE(Peer({"tar", "czf", out, n}, pack));
      }
      if (n == "cabbed") {
        ASSERT_TRUE(Peer({"gcab", "-c", out, files[0], files[1], files[2]}, pack));
      }
      if (n == "arjed") {
        ASSERT_TRUE(Peer({"arj", "a", "-r", "-y", a.File, n}, pack));
      }
      if (n == "lha") {
        // No LHA writer is installed: a sample written by LHa for UNIX with folders.
        fs::copy_file(std::string(QP_SOURCE_DIR) + "/tests/fixtures/lha/unix_h2_subdir.lzh", out);
      }
      const std::string peer = Root.Sub(std::string("peer/") + a.Name);
      fs::create_directories(peer);
      if (n == "zipped") {
        ASSERT_TRUE(Peer({"unzip", "-q", out, "-d", peer}, pack));
      }
      if (n == "sevenz") {
        ASSERT_TRUE(Peer({"7zz", "x", "-bd", "-bso0", out, "-o" + peer}, pack));
      }
      if (n == "tarred" || n == "gzipped") {
        ASSERT_TRUE(Peer({"tar", "xf", out, "-C", peer}, pack));
      }
      if (n == "cabbed") {
        ASSERT_TRUE(Peer({"cabextract", "-q", "-d", peer, out}, pack));
      }
      if (n == "arjed") {
        ASSERT_TRUE(Peer({"arj", "x", "-y", out}, peer));
      }
      if (n == "lha") {
        ASSERT_TRUE(Peer({"lhasa", "xq", out}, peer));
      }
    }
  }

  // A copy of every archive in a folder of its own.
  std::vector<std::string> ArchivesIn(const std::string& folder) {
    fs::create_directories(Root.Sub(folder));
    std::vector<std::string> paths;
    for (const TPeerArchive& a : kArchives) {
      paths.push_back(Root.Sub(folder + "/" + a.File));
      fs::copy_file(Root.Sub(std::string("pack/") + a.File), paths.back());
    }
    return paths;
  }

  // The menu for the selection, and the offset of the item with this text (the same for
  // every selection of one kind: one archive, one zip archive, several).
  int Offset(const std::vector<std::string>& selection, const std::string& text) {
    const std::string kind = selection.size() > 1                    ? "several"
                             : selection[0].ends_with(".zip") ? "zip"
                                                               : "other";
    int& known = offsets_[kind + "|" + text];
    if (known == 0) known = LookUpOffset(selection, text) + 1;
    return known - 1;
  }
  int LookUpOffset(const std::vector<std::string>& selection, const std::string& text) {
    std::vector<std::string> argv{QP_SHELLHOST, "--library", std::string(QP_BIN_DIR) + "/libqpshellext64.so", "--"};
    argv.insert(argv.end(), selection.begin(), selection.end());
    std::string out;
    EXPECT_EQ(RunProgram(argv, &out), 0) << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(text) == std::string::npos || line.find("item\t") == std::string::npos) continue;
      return std::stoi(line.substr(line.find("item\t") + 5));
    }
    ADD_FAILURE() << "no item \"" << text << "\" in\n" << out;
    return -1;
  }

  // Invokes the item as the file manager would; qpshell runs detached.
  void Invoke(const std::vector<std::string>& selection, const std::string& text) {
    const int offset = Offset(selection, text);
    ASSERT_GE(offset, 0);
    std::vector<std::string> argv{QP_SHELLHOST, "--library", std::string(QP_BIN_DIR) + "/libqpshellext64.so",
                                  "--invoke", std::to_string(offset), "--"};
    argv.insert(argv.end(), selection.begin(), selection.end());
    Launch(argv);
  }

  void RunQpShell(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(QP_BIN_DIR) + "/qpshell"};
    argv.insert(argv.end(), args.begin(), args.end());
    Launch(argv);
  }

  // The peer's tree of an archive.
  std::map<std::string, std::string> Expected(const TPeerArchive& a) {
    return Tree(Root.Sub(std::string("peer/") + a.Name));
  }

  // A list file as the context menu writes it, in a private folder of its own.
  std::string ListFile(const std::vector<std::string>& paths, const std::string& folderName) {
    const std::string folder = Root.Sub("tmp/" + folderName);
    fs::create_directories(folder);
    std::string text;
    for (const std::string& p : paths) text += p + "\r\n";
    WriteFile(folder + "/qp_00C0FFEE.tmp", text);
    return folder + "/qp_00C0FFEE.tmp";
  }

  std::map<std::string, int> offsets_;

  // No list file or private folder is left (Qt's own runtime folder may be there).
  std::vector<std::string> ListFilesLeft() {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(Root.Sub("tmp")))
      if (e.path().filename().string().rfind("qp_", 0) == 0) left.push_back(e.path().string());
    return left;
  }
};

TEST_F(ShellEndToEnd, EveryExtractionVerbGivesThePeersTree) {
  MakeArchives();
  ASSERT_FALSE(HasFailure());

  // All commands at once, each in its own folder: into the archive's folder and into a
  // folder named after the archive (one archive each), several archives each into a folder
  // of its own and all into the first one's folder (the context menu's list file), and to a
  // chosen folder (qpshell's list verbs with a folder).
  const std::vector<std::string> here = ArchivesIn("here"), named = ArchivesIn("named");
  const std::vector<std::string> separate = ArchivesIn("separate"), together = ArchivesIn("together");
  const std::vector<std::string> chosen = ArchivesIn("chosen");
  // The menus first, so that the hosts do not wait for the extractions.
  for (const char* text : {"Extract to here", "Extract to folder"})
    for (const std::string& archive : {here[0], here[1]}) Offset({archive}, text);
  Offset(separate, "Extract to separate folders");
  Offset(together, "Extract to here");
  for (size_t i = 0; i < std::size(kArchives); ++i) {
    Invoke({here[i]}, "Extract to here");
    Invoke({named[i]}, "Extract to folder");
  }
  Invoke(separate, "Extract to separate folders");
  Invoke(together, "Extract to here");
  RunQpShell({"-ethll", ListFile(chosen, "qp_L1st01"), Root.Sub("chosen out")});
  RunQpShell({"-etss", ListFile(chosen, "qp_L1st02"), Root.Sub("chosen sep")});
  std::vector<int> codes;
  ASSERT_TRUE(WaitForDescendants(&codes)) << "a program did not end";
  // 16 hosts and 18 runs of qpshell (and the loaders they start), each ended with 0.
  EXPECT_GE(codes.size(), 16u + 18u);
  EXPECT_EQ(codes, std::vector<int>(codes.size(), 0));
  EXPECT_EQ(ListFilesLeft(), std::vector<std::string>{}) << "the list files and their private folders are gone";

  for (const TPeerArchive& a : kArchives) {
    SCOPED_TRACE(a.File);
    const std::map<std::string, std::string> expected = Expected(a);
    ASSERT_FALSE(expected.empty());
    std::string stem = a.File;
    stem = stem.substr(0, stem.rfind('.'));
    auto subtree = [](const std::map<std::string, std::string>& t, const std::string& top) {
      std::map<std::string, std::string> s;
      for (const auto& [k, v] : t)
        if (k.rfind(top, 0) == 0) s[k] = v;
      return s;
    };
    const std::string top = a.Name == std::string("lha") ? "" : std::string(a.Name) + "/";
    // The LHA sample's names are its own: compare the whole folder without the archives.
    auto without = [&](std::map<std::string, std::string> t) {
      for (const TPeerArchive& b : kArchives) t.erase(b.File);
      return t;
    };
    if (top.empty()) {
      EXPECT_EQ(without(Tree(Root.Sub("named/" + stem))), expected);
      EXPECT_EQ(without(Tree(Root.Sub("separate/" + stem))), expected);
      EXPECT_EQ(without(Tree(Root.Sub("chosen sep/" + stem))), expected);
      continue;
    }
    EXPECT_EQ(subtree(Tree(Root.Sub("here")), top), expected);
    EXPECT_EQ(Tree(Root.Sub("named/" + stem)), expected);
    EXPECT_EQ(Tree(Root.Sub("separate/" + stem)), expected);
    EXPECT_EQ(subtree(Tree(Root.Sub("together")), top), expected);
    EXPECT_EQ(subtree(Tree(Root.Sub("chosen out")), top), expected);
    EXPECT_EQ(Tree(Root.Sub("chosen sep/" + stem)), expected);
  }
}

// ---- elevation as a user who may not write the target -------------------------------------------

// Runs in a copy of this program started as an unprivileged user by the test below: the
// question is answered Yes, the restart goes to the recording pkexec on PATH.
TEST(ShellElevationChild, DISABLED_AsUnprivilegedUser) {
  const char* dir = std::getenv("QP_SHELL_CHILD_DIR");
  ASSERT_TRUE(dir);
  EnsureApp();
  SetProgramFolder(QP_BIN_DIR);
  std::ofstream result(std::string(dir) + "/result");
  TScriptedReplies replies;
  replies.Answer(mrYes, [dir](QWidget* w) {
    auto* d = qobject_cast<TfrmElevate*>(w);
    if (d && d->btnYes->isEnabled()) w->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/question.png"));
  });
  RegisterShellVerbs();
  TfrmMainAdd form;
  form.FormCreate(ChildArguments());
  form.Timer1Timer();
  for (const TDialogRequest& r : replies.Requests())
    result << (r.kind == TDialogRequest::Modal ? r.name.toStdString() : r.text.toStdString()) << "\n";
  result << "restart " << form.ElevatedRestart << "\n";
}

TEST_F(ShellEndToEnd, ProtectedTargetAsksAndRestartsThroughPkexec) {
  if (!Have("setpriv") || !Have("zip")) GTEST_SKIP() << "setpriv or zip is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the subject as another user";
  // A root-owned folder with an archive; the child's own folder is nobody's.
  MakeSource();
  fs::create_directories(Root.Sub("protected"));
  ASSERT_TRUE(Peer({"zip", "-qr", Root.Sub("protected/t.zip"), "."}, Root.Sub("src")));
  const std::string child = Root.Sub("child");
  for (const char* d : {"", "/config", "/tmp", "/bin"}) fs::create_directories(child + d);
  WriteFile(child + "/bin/pkexec", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + child +
                                       "/pkexec.args\"\n");
  ::chmod((child + "/bin/pkexec").c_str(), 0755);
  for (const auto& e : fs::recursive_directory_iterator(child)) ::chown(e.path().c_str(), 65534, 65534);
  ::chown(child.c_str(), 65534, 65534);
  ::chmod(Root.Path().c_str(), 0755);
  SaveEnv("QP_SHELL_CHILD_DIR", child);
  SaveEnv("XDG_CONFIG_HOME", child + "/config");
  SaveEnv("HOME", child);
  SaveEnv("TMPDIR", child + "/tmp");
  SaveEnv("PATH", child + "/bin:" + std::getenv("PATH"));
  std::string out;
  const std::string self = fs::read_symlink("/proc/self/exe");
  const int rc = RunProgram({platform::FindProgram("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups", self,
                             "--gtest_also_run_disabled_tests", "--gtest_filter=ShellElevationChild.*", "--", "-eth",
                             Root.Sub("protected/t.zip")},
                            &out);
  EXPECT_EQ(rc, 0) << out;
  ASSERT_TRUE(WaitForDescendants());
  EXPECT_EQ(ReadFile(child + "/result"), "frmElevate\nrestart 1\n") << out;
  EXPECT_EQ(ReadFile(child + "/pkexec.args"), std::string(QP_BIN_DIR) + "/qpshell\n-eth\n" + Root.Sub("protected/t.zip") + "\n");
  EXPECT_EQ(Tree(Root.Sub("protected")).size(), 1u) << "nothing written without elevation";
  if (fs::exists(child + "/question.png")) {
    fs::create_directories(QP_SCREENSHOTS);
    fs::copy_file(child + "/question.png", std::string(QP_SCREENSHOTS) + "/shell_elevation_question_unprivileged.png",
                  fs::copy_options::overwrite_existing);
  }
}

// ---- mail ------------------------------------------------------------------------------------------

TEST_F(ShellEndToEnd, MailItemsHandTheSelectionToTheMailProgram) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  // The recording mail program: each call's arguments, each ended by a zero byte, in a file
  // of its own (the two runs go at the same time).
  const std::string calls = Root.Sub("calls");
  fs::create_directories(calls);
  fs::create_directories(Root.Sub("fake"));
  WriteFile(Root.Sub("fake/xdg-email"),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + calls + "/'$$\n");
  ::chmod(Root.Sub("fake/xdg-email").c_str(), 0755);
  SaveEnv("PATH", Root.Sub("fake") + ":" + std::getenv("PATH"));
  // An archive whose name a shell would run, and a selection of a file and a folder.
  const std::string hostile = Root.Sub("sel/-x \"q\" $(touch pwned);\ny.zip");
  WriteFileMakingFolders(hostile, std::string("PK\5\6", 4) + std::string(18, '\0'));
  WriteFileMakingFolders(Root.Sub("sel/a.txt"), "a");
  WriteFileMakingFolders(Root.Sub("sel/b/c.txt"), "c");
  const std::vector<std::string> several{Root.Sub("sel/a.txt"), Root.Sub("sel/b")};
  Offset({hostile}, "E-Mail -x");
  Offset(several, "Zip and E-Mail sel.zip");
  Invoke({hostile}, "E-Mail -x");
  Invoke(several, "Zip and E-Mail sel.zip");
  std::vector<int> codes;
  ASSERT_TRUE(WaitForDescendants(&codes));
  EXPECT_EQ(codes, std::vector<int>(codes.size(), 0));
  std::set<std::vector<std::string>> got;
  for (const auto& e : fs::directory_iterator(calls)) {
    const std::string log = ReadFile(e.path());
    std::vector<std::string> args;
    for (size_t at = 0, end; (end = log.find('\0', at)) != std::string::npos; at = end + 1)
      args.push_back(log.substr(at, end - at));
    got.insert(args);
  }
  const std::string zip = Root.Sub("sel/sel.zip");
  const std::set<std::vector<std::string>> expected{
      {"--utf8", "--subject", "-x \"q\" $(touch pwned);\ny.zip", "--attach", hostile},
      {"--utf8", "--subject", "sel.zip", "--attach", zip}};
  EXPECT_EQ(got, expected);
  std::string out;
  EXPECT_EQ(RunProgram({platform::FindProgram("unzip"), "-Z1", zip}, &out), 0);
  EXPECT_EQ(out, "b/c.txt\na.txt\n");
  EXPECT_FALSE(fs::exists(Root.Sub("sel/pwned")));
  EXPECT_FALSE(fs::exists("pwned"));
}

// ---- one settings file -------------------------------------------------------------------------------

TEST_F(ShellEndToEnd, SystemWideInstallSharesTheUsersSettingsFile) {
  // The program folder of an install: root's, with the archive manager, qpshell and the
  // context-menu library beside each other.
  const std::string prog = Root.Sub("usr/lib/quillpack/");
  fs::create_directories(prog);
  for (const char* p : {"qparc", "qpshell", "qploader"}) WriteFile(prog + p, "");
  fs::copy_file(std::string(QP_BIN_DIR) + "/libqpshellext64.so", prog + "libqpshellext64.so");
  const std::string base = Root.Sub("config");
  const TSettingsLocation arc = LocateSettingsFile(prog + "qparc", base, TSettingsRule{});
  TSettingsRule shellRule;
  shellRule.PortableWhenShellHelperMissing = false;
  const TSettingsLocation shell = LocateSettingsFile(prog + "qpshell", base, shellRule);
  EXPECT_FALSE(arc.PortableMode);
  EXPECT_EQ(arc.FileName, base + "/Quillpack/qp.config.ini");
  EXPECT_EQ(shell.FileName, arc.FileName);
  // A switch the archive manager's options turn off is gone from the menu the host shows.
  const std::string zip = Root.Sub("src/x.zip");
  WriteFile(zip, "PK\5\6" + std::string(18, '\0'));
  auto menu = [&] {
    std::string out;
    RunProgram({QP_SHELLHOST, "--library", prog + "libqpshellext64.so", "--", zip}, &out);
    return out;
  };
  EXPECT_NE(menu().find("Extract to here"), std::string::npos);
  {
    TUnicodeIniFile settings(arc.FileName);
    ASSERT_TRUE(settings.WriteInteger("Shell", "ExtractToHere", 0));
  }
  EXPECT_EQ(menu().find("Extract to here"), std::string::npos);
}

}  // namespace
}  // namespace qp::shell::test
