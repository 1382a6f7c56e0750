// The driver under the zip extractor: event order and path safety on real archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/read/ArcDir.h"
#include "engine/base/Gbls.h"
#include "engine/formats/zip/UnZIP.h"
#include "test_util.h"

namespace {

// The program's output is not collected; callers compare the result with 0 to make sure the
// archive was really built.
int RunArgv(const std::vector<std::string>& Argv, const std::string& Cwd) {
  qp::test::RunOptions how;
  how.Cwd = Cwd;
  return qp::test::RunProgram(Argv, nullptr, how);
}

// Extracts a real archive into a scratch target and records the events and errors. Both lists grow
// across calls, so a second Extract on the same ZipRun adds to the first one's records.
struct ZipRun {
  ScratchDir Dir;
  std::string Target, Outside;
  std::vector<std::string> Events;
  std::vector<std::pair<int, std::string>> Errors;

  ZipRun() {
    Target = Dir.Sub("target");
    Outside = Dir.Sub("outside");
    ::mkdir(Target.c_str(), 0755);
    ::mkdir(Outside.c_str(), 0755);
  }
  int Extract(const std::string& Zip) {
    // TArcDir is used only to recognise the archive type, which is then handed to the extractor
    // before the run.
    TArcDir probe;
    probe.SetArchiveFile(Zip);
    TUnZip x;
    x.OnActivate = [&](TObject*) { Events.push_back("activate"); };
    x.OnDeactivate = [&](TObject*) { Events.push_back("deactivate"); };
    // Only the last part of the output name is logged, which keeps the scratch path out of the
    // expected lists. A folder name ending in a separator leaves an empty string.
    x.OnBegin = [&](TObject*, const std::string& n, int, bool&) { Events.push_back("begin " + GetFileName(n)); };
    x.OnProgress = [&](TObject*, uint8_t, uint8_t) {
      // Repeated progress calls in a row collapse into one entry, because their number depends on
      // data size and buffering rather than on event order.
      if (Events.empty() || Events.back() != "progress") Events.push_back("progress");
    };
    x.OnEnd = [&](TObject*, const std::string& n, bool pass) {
      Events.push_back("end " + GetFileName(n) + (pass ? " pass" : " fail"));
    };
    x.OnError = [&](TObject*, const std::string& n, const std::string&, const std::string&, int id) {
      Errors.emplace_back(id, n);
    };
    // Clearing Cancel lets the run go on after a header complaint, so the outcome shows in the
    // files and errors.
    x.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
    x.SetArchiveFile(Zip);
    x.SetArcType(probe.ArcType());
    x.SetExtractDir(Target);
    x.SetFileSpec({"*"});
    x.SetCreateStoredDirs(true);
    return x.Extract();
  }
  int Count(int id) const {
    int n = 0;
    for (auto& e : Errors) n += e.first == id;
    return n;
  }
};

bool HavePython() { return ::access("/usr/bin/python3", X_OK) == 0; }

TEST(ZipDriver, EventsOfARealArchiveComeInTheRunOrder) {
  if (::access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "no zip";
  ZipRun r;
  ::mkdir(r.Dir.Sub("src").c_str(), 0755);
  ::mkdir(r.Dir.Sub("src/d").c_str(), 0755);
  WriteFile(r.Dir.Sub("src/a.txt"), std::string(100000, 'a'));
  WriteFile(r.Dir.Sub("src/d/b.txt"), "bee");
  ASSERT_EQ(RunArgv({"/usr/bin/zip", "-q", "-r", "-9", "../e.zip", "a.txt", "d"}, r.Dir.Sub("src")), 0);
  // Three entries are processed but two are counted: a.txt and d/b.txt. The folder entry d/ has
  // begin and end events without progress, seen below as "begin " and "end  pass" with no name.
  EXPECT_EQ(r.Extract(r.Dir.Sub("e.zip")), 2);
  const std::vector<std::string> want = {"activate", "begin a.txt", "progress", "end a.txt pass", "begin ",
                                         "end  pass", "begin b.txt", "progress", "end b.txt pass", "deactivate"};
  EXPECT_EQ(r.Events, want);
  EXPECT_EQ(ReadFile(r.Target + "/d/b.txt"), "bee");
}

TEST(ZipDriver, HostileNamesAndLinksAreRefusedAndNothingLandsOutside) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  ZipRun r;
  // Being a raw string, the doubled backslashes reach Python, which turns each pair into one. A
  // link is an entry whose Unix mode, in the upper 16 bits of external_attr, has the link type
  // 0120000 and whose data is the link target. The entry below "out" comes after the link "out",
  // so it would land outside if that link had been made.
  const std::string script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ['../evil1.txt', '/tmp/evil2.txt', 'a/../../evil3.txt', 'ok.txt']:
        z.writestr(name, 'payload')
    info = zipfile.ZipInfo('a\\..\\..\\evil4.txt'); z.writestr(info, 'payload')
    for name, target in [('out', '../outside'), ('abs', '/etc'), ('in', 'ok.txt')]:
        info = zipfile.ZipInfo(name); info.create_system = 3
        info.external_attr = (0o120777 << 16); z.writestr(info, target)
    z.writestr('out/through.txt', 'payload')
)";
  ASSERT_EQ(RunArgv({"/usr/bin/python3", "-c", script, r.Dir.Sub("h.zip")}, r.Dir.Path), 0);
  r.Extract(r.Dir.Sub("h.zip"));
  EXPECT_EQ(ReadFile(r.Target + "/ok.txt"), "payload");
  EXPECT_TRUE(IsLink(r.Target + "/in"));
  // The refused link leaves a plain folder for the later entry below its name.
  EXPECT_FALSE(IsLink(r.Target + "/out"));
  EXPECT_EQ(ReadFile(r.Target + "/out/through.txt"), "payload");
  EXPECT_FALSE(Exists(r.Target + "/abs"));
  // Four names holding "evil" plus the links "out" and "abs" make six; "in" points at ok.txt
  // inside the target and is allowed.
  EXPECT_EQ(r.Count(ERR_INVALID_FILE_NAME), 6);
  EXPECT_TRUE(ListTree(r.Outside).empty());
  std::vector<std::string> top = ListTree(r.Dir.Path);
  for (const std::string& p : top) EXPECT_EQ(p.find("evil"), std::string::npos) << p;
  // This name is absolute, so the listing of the scratch folder could not reveal it.
  EXPECT_FALSE(Exists("/tmp/evil2.txt"));
}

TEST(ZipDriver, AnExistingLinkInTheTargetIsNotFollowed) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  ZipRun r;
  ASSERT_EQ(::symlink(r.Outside.c_str(), (r.Target + "/sub").c_str()), 0);
  WriteFile(r.Outside + "/victim.txt", "keep");
  // Both entries of the archive lead to the same outside file, one through a folder link and one
  // through a file link, so a single look at victim.txt covers both routes.
  ASSERT_EQ(::symlink((r.Outside + "/victim.txt").c_str(), (r.Target + "/v.txt").c_str()), 0);
  const std::string script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('sub/victim.txt', 'overwritten'); z.writestr('v.txt', 'replaced')
)";
  ASSERT_EQ(RunArgv({"/usr/bin/python3", "-c", script, r.Dir.Sub("l.zip")}, r.Dir.Path), 0);
  r.Extract(r.Dir.Sub("l.zip"));
  EXPECT_EQ(ReadFile(r.Outside + "/victim.txt"), "keep");
  EXPECT_FALSE(IsLink(r.Target + "/v.txt"));
  EXPECT_EQ(ReadFile(r.Target + "/v.txt"), "replaced");
}

}  // namespace
