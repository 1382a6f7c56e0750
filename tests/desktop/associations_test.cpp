// File associations for the current user, in a private XDG home: what the registrar and
// TRegArchive write, checked with the desktop's own query tool (xdg-mime) where installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/launch.h"
#include "platform/mimeapps.h"
#include "platform/registry.h"
#include "reg/RegArchive.h"
#include "tests/support/TestSupport.h"

using namespace qp;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

namespace {

// Serves both as the answer expected from xdg-mime and as the file name of our entry under
// data/applications.
const std::string kOurs = QuillpackDesktopId;
const std::string kRegistrar = std::string(QP_BIN_DIR) + "/qpreg";
// The registrar associates the archive manager beside it; a build without it has nothing to
// associate.
const std::string kArchiveManager = std::string(QP_BIN_DIR) + "/qparc";

// A user of their own: config and data homes in a scratch folder, the system's data folder
// for the shared MIME database, no system-wide mimeapps.list.
class XdgHome : public ::testing::Test {
protected:
  // The private home is set up through environment variables because the registrar and xdg-mime
  // run as child processes and inherit them. The config folder is made here since the tests write
  // mimeapps.list straight into it.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", dir.Sub("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.Sub("data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", dir.Sub("etc").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", "/usr/share", 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::mkdir(dir.Sub("config").c_str(), 0700);
    // Class keys that Associate writes for the current user land in this scratch file, where
    // PerTypeSetTestAndProgram reads them back.
    platform::SetRegistryFile(platform::RegistryRoot::CurrentUser, dir.Sub("registry"));
  }
  // Runs before the fixture's members are destroyed, so the scratch folder still exists while the
  // registry is pointed away from it. The environment variables keep their values; the next SetUp
  // replaces them.
  void TearDown() override { platform::SetRegistryFile(platform::RegistryRoot::CurrentUser, ""); }

  std::string MimeApps() const { return dir.Sub("config/mimeapps.list"); }
  // A desktop entry of another program, and that program.
  std::string OtherApp(const std::string& id, const std::string& types) {
    // The path is the same whatever the id, so two entries made in one test would share this
    // program.
    const std::string program = dir.Sub("other/zipper");
    WriteFileMakingFolders(program, "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    // The types go into the MimeType line as given, so the caller supplies the closing semicolon,
    // as in "application/zip;". This line is what lets the program be found again for a type once
    // our own association is removed.
    WriteFileMakingFolders(dir.Sub("data/applications/" + id),
                           "[Desktop Entry]\nType=Application\nName=Other\nExec=" + program +
                               " %U\nMimeType=" + types + "\n");
    return program;
  }
  // Asks in a child process, so the answer comes from the files on disk and not from any state in
  // this one. The exit code is not looked at: a type without a default shows as an empty string.
  static std::string Query(const std::string& type) {
    std::string out;
    qp::test::RunOptions how;
    // Warnings on stderr would otherwise end up in the text that is compared with a desktop id.
    how.CaptureStderr = false;
    RunProgram({"/usr/bin/xdg-mime", "query", "default", type}, &out, how);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  static bool Have(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

  // GoogleTest builds a new fixture object for each test, so no test sees the files or
  // associations of another.
  qp::test::TempDir dir{"qpdesktop"};
};

// Gives a TRegArchive that works on the main window's extensions for the given program. A test
// that checks the registrar's work must pass the program the registrar registers, or IsAssociated
// compares against the wrong one.
TRegArchive Registrar(const std::string& program) {
  TRegArchive reg;
  reg.SetActivateOnStartup(false);
  reg.SetArcExtensions(MainWindowArcExtensions());
  reg.SetProgramFile(program);
  return reg;
}

}  // namespace

// What a file manager asks: our entry after associating, the user's earlier choice back after
// removing, and the user's choice for another type never touched.
TEST_F(XdgHome, DesktopQueryFollowsAssociateAndRemove) {
  if (!Have(kRegistrar) || !Have(kArchiveManager) || !Have("/usr/bin/xdg-mime"))
    GTEST_SKIP() << "needs qpreg and qparc (programs target) and xdg-mime";
  // Zipper has two parts here: it is the user's choice before associating, and the program that
  // zip must fall back to afterwards.
  OtherApp("org.example.Zipper.desktop", "application/zip;");
  const std::string userLines = "# mine\n[Default Applications]\napplication/zip=org.example.Zipper.desktop;\n"
                                "text/plain=vim.desktop;\n";
  WriteFile(MimeApps(), userLines);
  // A baseline taken before the registrar runs: it shows that the query reads the private home,
  // without which the later comparisons would mean nothing.
  ASSERT_EQ(Query("application/zip"), "org.example.Zipper.desktop");

  ASSERT_EQ(RunProgram({kRegistrar, "/a"}), 0);
  for (const char* type : {"application/zip", "application/x-7z-compressed", "application/x-tar",
                           "application/x-quillpack-backup"})
    EXPECT_EQ(Query(type), kOurs) << type;
  EXPECT_EQ(Query("text/plain"), "vim.desktop");
  EXPECT_EQ(RunProgram({"/usr/bin/desktop-file-validate", dir.Sub("data/applications/" + kOurs)}), 0);

  // The options dialog's parameters arrive as one string.
  ASSERT_EQ(RunProgram({kRegistrar, "/e / /.zip"}), 0);
  // The first list is empty, so nothing is added; the second names .zip, which returns to Zipper
  // while 7z stays ours.
  EXPECT_EQ(Query("application/zip"), "org.example.Zipper.desktop");
  EXPECT_EQ(Query("application/x-7z-compressed"), kOurs);
  EXPECT_EQ(Query("text/plain"), "vim.desktop");

  // With no program of the user's left for a type, nothing of ours is offered for it.
  ASSERT_EQ(RunProgram({kRegistrar, "/e", "/", "/.7z"}), 0);
  // The same command form as above, this time as three separate arguments.
  EXPECT_EQ(Query("application/x-7z-compressed"), "");
  const std::string after = ReadFile(MimeApps());
  // Position 0 means that the user's comment and the group heading still open the file, with
  // nothing put in before them.
  EXPECT_EQ(after.find("# mine\n[Default Applications]\n"), 0u) << after;
  EXPECT_NE(after.find("\ntext/plain=vim.desktop;\n"), std::string::npos) << after;
}

TEST_F(XdgHome, RegistrarCommandLines) {
  if (!Have(kRegistrar) || !Have(kArchiveManager)) GTEST_SKIP() << "needs qpreg and qparc (programs target)";
  // Made once, before any command runs, yet it has to report what each child process has changed
  // since, so IsAssociated must look at the stored state on every call.
  const TRegArchive reg = Registrar(kArchiveManager);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> ours, notOurs;
  };
  // The rows run in order in one home, and each row's lists describe the state left by it and the
  // rows before. Row 1 adds .zip and .7z; row 2 adds .rar and removes .7z, so .zip is still ours
  // from row 1. Row 3 has two empty lists and changes nothing. The last two rows are refused with
  // exit code 2 and must leave the associations alone. Moving a row changes what the later ones
  // should expect.
  const std::vector<Case> cases = {
      {{"/e /.zip;.7z /.rar"}, 0, {".zip", ".7z"}, {".rar", ".tar"}},
      {{"/e", "/.rar", "/.7z"}, 0, {".zip", ".rar"}, {".7z"}},
      {{"/e / /"}, 0, {".zip", ".rar"}, {".7z"}},
      {{"/e /.lzh /"}, 0, {".lzh", ".lha"}, {}},  // one type, two extensions
      {{"/x"}, 2, {".zip"}, {".7z"}},
      {{}, 2, {".zip"}, {".7z"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{kRegistrar};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Indexing the empty argument list of the last row would be undefined, hence the test for it.
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    EXPECT_EQ(RunProgram(argv), c.exitCode);
    for (const std::string& e : c.ours) EXPECT_TRUE(reg.IsAssociated(e)) << e;
    for (const std::string& e : c.notOurs) EXPECT_FALSE(reg.IsAssociated(e)) << e;
  }
}

// "/r" changes the machine's registration: an ordinary user goes through pkexec.
TEST_F(XdgHome, ContextMenuRegistrationElevatesThroughPkexec) {
  // Root is needed to become the ordinary user 65534 through setpriv.
  if (!Have(kRegistrar) || ::geteuid() != 0 || !Have("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs qpreg, root and setpriv";
  ::chmod(dir.Path().c_str(), 0755);
  const std::string fake = dir.Sub("bin/pkexec"), log = dir.Sub("pkexec.args");
  // Writes one argument per line; the log is overwritten on each call, so the second verb's check
  // does not see the first one's lines.
  WriteFileMakingFolders(fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log + "\"\n");
  ::chmod(fake.c_str(), 0755);
  ::chmod(dir.Sub("bin").c_str(), 0755);
  ::chown(dir.Path().c_str(), 65534, 65534);
  for (const char* verb : {"/r", "/u"}) {
    EXPECT_EQ(RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
                          "PATH=" + dir.Sub("bin") + ":/usr/bin:/bin", kRegistrar, verb}),
              0);
    // The registrar must hand pkexec its own full path and the unchanged verb, for example the
    // path on one line and "/r" on the next.
    EXPECT_EQ(ReadFile(log), kRegistrar + "\n" + verb + "\n");
  }
}

TEST_F(XdgHome, PerTypeSetTestAndProgram) {
  const std::string program = dir.Sub("prog/qparc");
  // An empty executable file is enough, as the program is registered and compared but not started.
  // So this test needs no built programs.
  WriteFileMakingFolders(program, "");
  ::chmod(program.c_str(), 0755);
  TRegArchive reg = Registrar(program);
  const std::string zipper = OtherApp("org.example.Zipper.desktop", "application/zip;");
  WriteFile(MimeApps(), "[Default Applications]\napplication/zip=org.example.Zipper.desktop;\n");

  // Before we associate anything, the answer is the program from the Exec line of the user's
  // default entry.
  EXPECT_EQ(reg.GetAssociatedProgram(".zip"), zipper);
  EXPECT_EQ(reg.GetAssociatedProgram(".arj"), "");
  EXPECT_FALSE(reg.AllAssociated());
  ASSERT_TRUE(reg.Associate(".zip"));
  EXPECT_EQ(reg.GetAssociatedProgram(".zip"), program);
  // Also shows that the case of the extension does not matter.
  EXPECT_EQ(reg.GetAssociatedProgram(".ZIPX"), program);  // the same type
  EXPECT_TRUE(reg.IsAssociated(".zip"));
  EXPECT_FALSE(reg.IsAssociated(".arj"));
  // Our own types come with their MIME package.
  ASSERT_TRUE(reg.Associate(".qpb"));
  EXPECT_EQ(platform::MimeTypeForExtension(".qpb"), "application/x-quillpack-backup");
  EXPECT_EQ(reg.GetAssociatedProgram(".qpb"), program);

  ASSERT_TRUE(reg.AssociateAll());
  EXPECT_TRUE(reg.AllAssociated());
  ASSERT_TRUE(reg.RemoveAssociation(".tar"));
  EXPECT_FALSE(reg.AllAssociated());  // one foreign type is enough
  EXPECT_EQ(reg.GetAssociatedProgram(".tar"), "");
  ASSERT_TRUE(reg.RemoveAssociation(".zip"));
  // Associating had replaced the user's choice for zip; removal finds Zipper again, whereas .tar
  // above had no other program to return to.
  EXPECT_EQ(reg.GetAssociatedProgram(".zip"), zipper);

  // The registry stand-in holds the class layout as well.
  std::string value;
  ASSERT_TRUE(platform::RegistryReadString(platform::RegistryRoot::CurrentUser, "Software\\Classes\\qp.7z\\Shell\\Open\\Command", "", value));
  // Both parts are in quotes, so a program or archive path with spaces stays one argument.
  EXPECT_EQ(value, "\"" + program + "\" \"%1\"");
  ASSERT_TRUE(platform::RegistryReadString(platform::RegistryRoot::CurrentUser, "Software\\Classes\\qp.7z", "", value));
  EXPECT_EQ(value, "Quillpack 7-ZIP File");
}

TEST(RegArchive, PropertiesAndLists) {
  TRegArchive reg;
  reg.SetArcExtensions({".zip", ".EXE", ".exe", ".rar"});
  // .exe is dropped from the list in either case of its letters.
  EXPECT_EQ(reg.ArcExtensions(), (std::vector<std::string>{".zip", ".rar"}));
  reg.SetExtraExtensions({".jar"});
  EXPECT_EQ(reg.ArcExtensions(), (std::vector<std::string>{".zip", ".rar"}));  // .jar is never added
  EXPECT_EQ(reg.ExtDescription(), "[Appname]");
  reg.SetExtDescription("");
  EXPECT_EQ(reg.ExtDescription(), "[Appname]");
  EXPECT_EQ(reg.FileDescription(), "[Appname file]");
  EXPECT_EQ(reg.ParamString(), "%1");
  reg.SetParamString("");
  EXPECT_EQ(reg.ParamString(), "%1");
  EXPECT_TRUE(reg.ActivateOnStartup());
  // These sizes pin the extension tables: adding or removing an extension means changing the
  // number here too.
  EXPECT_EQ(MainWindowArcExtensions().size(), 34u);
  EXPECT_EQ(OptionsArcExtensions().size(), 33u);
  EXPECT_EQ(OptionsExtraExtensions().size(), 22u);
  EXPECT_EQ(TRegArchive::ClassDescription(".zipx"), "Quillpack ZIPX File");
  EXPECT_EQ(TRegArchive::ClassDescription(".ZIP"), "");  // the table compares with case

  // ActivateOnStartup is true by default, as checked above, so the silent Loaded() below is due to
  // the empty list, which counts as fully associated.
  TRegArchive none;
  none.SetArcExtensions({});
  EXPECT_TRUE(none.AllAssociated());
  // The start-up event fires only while something is not ours.
  int fired = 0;
  std::string appName;
  none.OnAssociation = [&](TRegArchive*, const std::string& n) { ++fired, appName = n; };
  none.Loaded();
  EXPECT_EQ(fired, 0);
}

// The user's file keeps every line it had; only the type's own line changes.
TEST_F(XdgHome, MimeAppsEditsKeepTheRestOfTheFile) {
  struct Case {
    std::string before, afterAdd, afterRemove;
  };
  const std::string removedGroup = "\n[Removed Associations]\napplication/zip=x.desktop;\n";
  // Row 1 starts from an empty file, so both groups are created; removal takes the line out of
  // Added Associations but leaves its heading. Row 2 replaces an existing default in place,
  // keeping the note after it. Row 3 has the groups in the opposite order, and each new line goes
  // to the end of its group, before the blank line.
  const std::vector<Case> cases = {
      {"", "[Default Applications]\napplication/zip=x.desktop;\n\n[Added Associations]\napplication/zip=x.desktop;\n",
       "[Default Applications]\napplication/zip=a.desktop;b.desktop;\n\n[Added Associations]\n" + removedGroup},
      {"[Default Applications]\napplication/zip=a.desktop;b.desktop;\n# note\n\n[Added Associations]\n",
       "[Default Applications]\napplication/zip=x.desktop;\n# note\n\n[Added Associations]\n"
       "application/zip=x.desktop;\n",
       "[Default Applications]\napplication/zip=a.desktop;b.desktop;\n# note\n\n[Added Associations]\n" + removedGroup},
      {"[Added Associations]\ntext/plain=v.desktop;\n\n[Default Applications]\ntext/plain=v.desktop;\n",
       "[Added Associations]\ntext/plain=v.desktop;\napplication/zip=x.desktop;\n\n[Default Applications]\n"
       "text/plain=v.desktop;\napplication/zip=x.desktop;\n",
       "[Added Associations]\ntext/plain=v.desktop;\n\n[Default Applications]\ntext/plain=v.desktop;\n"
       "application/zip=a.desktop;b.desktop;\n" + removedGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(MimeApps(), c.before);
    ASSERT_TRUE(platform::AddUserDefault("application/zip", "x.desktop"));
    EXPECT_EQ(ReadFile(MimeApps()), c.afterAdd);
    ASSERT_TRUE(platform::AddUserDefault("application/zip", "x.desktop"));  // twice changes nothing
    EXPECT_EQ(ReadFile(MimeApps()), c.afterAdd);
    EXPECT_EQ(platform::UserDefaultTypes("x.desktop"), std::vector<std::string>{"application/zip"});
    // The last argument lists the programs that take over as defaults, in that order: the line
    // becomes "a.desktop;b.desktop;".
    ASSERT_TRUE(platform::RemoveUserDefault("application/zip", "x.desktop", {"a.desktop", "b.desktop"}));
    EXPECT_EQ(ReadFile(MimeApps()), c.afterRemove);
    EXPECT_EQ(platform::UserDefaultTypes("x.desktop"), std::vector<std::string>{});
    // Associating again takes it out of the removed ones.
    ASSERT_TRUE(platform::AddUserDefault("application/zip", "x.desktop"));
    EXPECT_EQ(ReadFile(MimeApps()).find("[Removed Associations]\napplication/zip"), std::string::npos);
  }
}

// A program path of any shape stays one literal argument of the Exec line, and the entry
// stays valid.
TEST_F(XdgHome, DesktopEntryQuotesTheProgram) {
  // The paths hold characters with a meaning in an Exec line: a space, a double quote, a dollar
  // sign, backquotes, a percent sign and a backslash. In the last one an unescaped "%f" would be
  // replaced by the archive's name.
  for (const std::string program : {"/usr/lib/quillpack/qparc", "/opt/quill pack/qparc", "/opt/a\"b/qparc", "/opt/$HOME/`id`/qparc",
                                     "/opt/100%/qparc", "/opt/back\\slash/qparc", "/opt/%f/qparc"}) {
    SCOPED_TRACE(program);
    const std::string file = dir.Sub("data/applications/" + kOurs);
    WriteFileMakingFolders(file, QuillpackDesktopEntry(program, {"application/zip"}));
    const std::vector<std::string> cmd =
        platform::ExpandDesktopExec(platform::DesktopEntryValue(file, "Exec"), "/tmp/a b.zip");
    // A round trip: the entry is written, read back and expanded, and must give exactly two
    // arguments, though the archive's name has a space as well.
    EXPECT_EQ(cmd, (std::vector<std::string>{program, "/tmp/a b.zip"}));
    if (Have("/usr/bin/desktop-file-validate")) {
      EXPECT_EQ(RunProgram({"/usr/bin/desktop-file-validate", file}), 0);
    }
  }
}

TEST_F(XdgHome, MimeTypesOfExtensions) {
  struct Case {
    const char* ext;
    const char* type;
  };
  // Nothing has been associated in this home, so the lookup does not depend on an earlier
  // Associate. Case is ignored; an unknown extension, or one without its dot, gives an empty type.
  for (const Case& c : std::vector<Case>{{".zip", "application/zip"},
                                         {".ZIP", "application/zip"},
                                         {".7z", "application/x-7z-compressed"},
                                         {".qpe", "application/x-quillpack-encrypted"},
                                         {".pk_", "application/x-quillpack-pku"},
                                         {".nothing-knows-this", ""},
                                         {"zip", ""}}) {
    EXPECT_EQ(TRegArchive::MimeTypeOf(c.ext), c.type) << c.ext;
  }
}
