/*
 * Runs a fake extractor over hand-made entry lists and checks on disk where the output went. A
 * SafetyRun supplies a scratch folder with "target" and "outside" side by side, so anything that
 * escapes the target shows up in the same tree. The extraction tests fill X.Entries, call Extract,
 * and then compare collected errors, file contents and link state. The last two tests write
 * nothing: they pass names to SetCurrentFileName and read back OutFileName and NameRefused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/Gbls.h"
#include "fake_extractor.h"
#include "test_util.h"

namespace {

// Dir comes first because the paths are made from it and because members are destroyed in reverse,
// so the extractor is gone before the folder is removed. The error handler captures this, so a
// SafetyRun must not be copied or moved: the handler would go on writing to the old object.
struct SafetyRun {
  ScratchDir Dir;
  std::string Target, Outside, Archive;
  TFakeExtractor X;
  std::vector<std::pair<int, std::string>> Errors;

  SafetyRun() {
    Target = Dir.Sub("target");
    Outside = Dir.Sub("outside");
    Archive = Dir.Sub("a.fake");
    WriteFile(Archive, "x");
    ::mkdir(Target.c_str(), 0755);
    ::mkdir(Outside.c_str(), 0755);
    X.SetArchiveFile(Archive);
    X.SetFileSpec({"*"});
    X.SetExtractDir(Target);
    X.SetCreateStoredDirs(true);
    X.OnError = [this](TObject*, const std::string& name, const std::string&, const std::string&, int id) {
      Errors.emplace_back(id, name);
    };
  }
  // Counts refused names only. Other errors, such as a file that could not be opened, stay in
  // Errors, so zero here does not mean the run had no errors.
  int Refusals() const {
    int n = 0;
    for (auto& e : Errors) n += e.first == ERR_INVALID_FILE_NAME;
    return n;
  }
};

TEST(ExtractSafety, StoredNamesStayBelowTheTargetFolder) {
  struct Case {
    const char* Stored;
    const char* WrittenAs;  // relative to the target; "" when refused
  };
  // A ".." that reaches or passes the target refuses the whole name; "a/.." is refused although it
  // only leads back to the target itself. Other names are repaired: drive and share prefixes go,
  // "." parts vanish, a colon inside a name becomes "_", and trailing dots and spaces are cut from
  // folder names. The leading space in " sub " stays, which gives " sub".
  const Case cases[] = {
      {"../evil.txt", ""},
      {"a/../../evil.txt", ""},
      {"a\\..\\..\\evil.txt", ""},
      {"..\\evil.txt", ""},
      {"/abs/evil.txt", ""},
      {"\\abs\\evil.txt", ""},
      {"a/..", ""},
      {"C:\\dir\\f.txt", "dir/f.txt"},
      {"c:/dir/g.txt", "dir/g.txt"},
      {"\\\\server\\share\\h.txt", "h.txt"},
      {"dir./ sub /k.txt", "dir/ sub/k.txt"},
      {"p/x:y/m.txt", "p/x_y/m.txt"},
      {"./plain/./n.txt", "plain/n.txt"},
      {"win\\style\\p.txt", "win/style/p.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    // A fresh run for each case keeps files and errors of earlier names out of the checks.
    SafetyRun r;
    r.X.Entries = {{c.Stored, "payload"}};
    const int n = r.X.Extract();
    if (*c.WrittenAs) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(ReadFile(r.Target + "/" + c.WrittenAs), "payload");
      EXPECT_EQ(r.Refusals(), 0);
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(r.Refusals(), 1);
      EXPECT_TRUE(ListTree(r.Target).empty());
    }
    // Nothing ever lands beside the target folder.
    std::vector<std::string> expected = {"a.fake", "outside", "target"};
    // What the target holds is taken as found, so a difference can only come from an extra or
    // missing path beside it.
    for (const std::string& p : ListTree(r.Target)) expected.push_back("target/" + p);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListTree(r.Dir.Path), expected);
  }
}

TEST(ExtractSafety, WithoutStoredFoldersATraversalNameIsRefusedToo) {
  SafetyRun r;
  r.X.SetUseStoredDirs(false);
  // Cut down to its last part, the first name would be a harmless "x.txt". It must still be
  // refused, so the check has to see the full stored name before the folders are dropped.
  r.X.Entries = {{"../../x.txt", "p"}, {"deep/y.txt", "q"}};
  EXPECT_EQ(r.X.Extract(), 1);
  EXPECT_EQ(r.Refusals(), 1);
  EXPECT_EQ(ListTree(r.Target), std::vector<std::string>{"y.txt"});
}

TEST(ExtractSafety, LinksPointingOutAreRefused) {
  struct Case {
    const char* Name;
    const char* Target;
    bool Made;
  };
  // Targets count from the folder that holds the link: "../f.txt" in d/l6 is target/f.txt and is
  // allowed, while "../../outside" in d/l3 leaves the target. A permitted link may dangle, as none
  // of these files exist.
  const Case cases[] = {
      {"l1", "../outside/secret", false},
      {"l2", "/etc/passwd", false},
      {"d/l3", "../../outside", false},
      {"d/l4", "x/../../../outside", false},
      {"d/l5", "s/../..", false},  // ".." behind a name could climb out through another link
      {"d/l6", "../f.txt", true},
      {"l7", "d/e/f.txt", true},
      {"l8", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SafetyRun r;
    FakeEntry e{c.Name, ""};
    e.LinkTarget = c.Target;
    r.X.Entries = {{"d/", "", true}, e};
    r.X.Extract();
    const std::string path = r.Target + "/" + c.Name;
    if (!*c.Target) {
      // An empty target is an ordinary (empty) file entry in this fake; nothing to check.
      continue;
    }
    EXPECT_EQ(IsLink(path), c.Made);
    EXPECT_EQ(r.Refusals(), c.Made ? 0 : 1);
    if (c.Made) {
      // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
      char buf[256] = {};
      ASSERT_GT(::readlink(path.c_str(), buf, sizeof buf - 1), 0);
      EXPECT_STREQ(buf, c.Target);
    }
  }
}

TEST(ExtractSafety, ExistingLinksInTheTargetAreNeverFollowed) {
  SafetyRun r;
  const std::string secret = r.Outside + "/secret.txt";
  WriteFile(secret, "keep me");
  // A link to a folder outside, and a link to a file outside, already in the target.
  ASSERT_EQ(::symlink(r.Outside.c_str(), (r.Target + "/sub").c_str()), 0);
  ASSERT_EQ(::symlink(secret.c_str(), (r.Target + "/f.txt").c_str()), 0);
  // The first two entries would pass through the folder link, one overwriting and one creating a
  // file outside. The third would write through the file link.
  r.X.Entries = {{"sub/secret.txt", "overwritten"}, {"sub/new.txt", "new"}, {"f.txt", "replaced"}};
  r.X.Extract();
  EXPECT_EQ(ReadFile(secret), "keep me");
  EXPECT_FALSE(Exists(r.Outside + "/new.txt"));
  // The file link itself was replaced by a plain file.
  EXPECT_FALSE(IsLink(r.Target + "/f.txt"));
  EXPECT_EQ(ReadFile(r.Target + "/f.txt"), "replaced");
  // The folder link stays a link; entries below it failed to open.
  EXPECT_TRUE(IsLink(r.Target + "/sub"));
  int openErrors = 0;
  for (auto& e : r.Errors) openErrors += e.first == ERR_OPENING_FILE;
  EXPECT_EQ(openErrors, 2);
}

TEST(ExtractSafety, ALinkMadeByTheArchiveIsNotWrittenThroughByALaterEntry) {
  SafetyRun r;
  FakeEntry link{"d", ""};
  link.LinkTarget = "e";
  // Order matters: the link d -> e stays inside the target and is made, so following it for the
  // last entry would put x.txt into e.
  r.X.Entries = {{"e/", "", true}, link, {"d/x.txt", "through the link"}};
  r.X.Extract();
  EXPECT_TRUE(IsLink(r.Target + "/d"));
  EXPECT_FALSE(Exists(r.Target + "/e/x.txt"));
}

TEST(ExtractSafety, HardLinkedTargetIsReplacedNotWrittenThrough) {
  SafetyRun r;
  const std::string other = r.Outside + "/other.txt";
  WriteFile(other, "shared inode");
  // Both names now share one inode, so truncating h.txt in place would also change the outside
  // file. Only a new file under that name keeps them apart.
  ASSERT_EQ(::link(other.c_str(), (r.Target + "/h.txt").c_str()), 0);
  r.X.Entries = {{"h.txt", "fresh"}};
  EXPECT_EQ(r.X.Extract(), 1);
  EXPECT_EQ(ReadFile(r.Target + "/h.txt"), "fresh");
  EXPECT_EQ(ReadFile(other), "shared inode");
}

TEST(ExtractSafety, SetUidSetGidAndStickyAreNeverRestored) {
  SafetyRun r;
  // The umask belongs to the whole process, so it is pinned for a predictable result and put back
  // before the checks. With 022, mode 0777 becomes 0755, and so does 0775.
  const mode_t old = ::umask(022);
  FakeEntry e{"tool", "#!/bin/sh\n"};
  e.HostByte = 3;
  e.Attributes = (0107777u << 16) | 0x20;  // regular file, every bit
  FakeEntry g{"group", "g"};
  g.HostByte = 3;
  g.Attributes = (0102775u << 16);
  r.X.Entries = {e, g};
  r.X.Extract();
  ::umask(old);
  EXPECT_EQ(ModeOf(r.Target + "/tool") & 07777, 0755u);
  EXPECT_EQ(ModeOf(r.Target + "/group") & 07777, 0755u);
}

}  // namespace

namespace {

// Any stored name: refused, or an output name below the target folder with no ".." in it.
TEST(ExtractSafety, RandomNamesNeverLeaveTheTargetFolder) {
  SafetyRun r;
  const std::string root = AppendBackslash(r.Target);
  // Dots and separators are listed twice to make ".." and folder breaks more frequent. The final
  // NUL is a real element of the array, so sizeof counts it and names can contain it.
  const char alphabet[] = {'a', 'b', '.', '.', '/', '/', '\\', '\\', ':', ' ', 'C', '~', '\0'};
  uint32_t seed = 7;
  // A fixed seed repeats the same names on each run. The low 8 bits are dropped because they have
  // short periods in a generator that wraps at 2^32.
  const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  int refused = 0, accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    const int len = 1 + static_cast<int>(next() % 14);
    for (int k = 0; k < len; ++k) name += alphabet[next() % sizeof alphabet];
    r.X.SetUseStoredDirs(next() % 4 != 0);
    r.X.SetCurrentFileName(name);
    if (r.X.NameRefused()) {
      ++refused;
      EXPECT_TRUE(r.X.OutFileName().empty());
      continue;
    }
    ++accepted;
    const std::string out = r.X.OutFileName();
    // A fatal check, since the substr below needs the root prefix to be there.
    ASSERT_EQ(out.compare(0, root.size(), root), 0) << name;
    // The added slashes let one search find ".." at the start, middle or end: "a/.." becomes
    // "/a/../".
    const std::string rel = "/" + out.substr(root.size()) + "/";
    EXPECT_EQ(rel.find("/../"), std::string::npos) << name;
    EXPECT_EQ(out.find('\0'), std::string::npos) << name;
  }
  // Guards against an empty success, where nearly all names fall on one side and the other branch
  // is hardly tried.
  EXPECT_GT(refused, 100);
  EXPECT_GT(accepted, 100);
}

}  // namespace

namespace {

// A name's treatment does not depend on where its characters fall: the same tail behind
// folders of every length up to two words gives the same output below them ("" = refused).
TEST(ExtractSafety, NamesAreJudgedAlikeAtEveryPosition) {
  SafetyRun r;
  const std::string root = AppendBackslash(r.Target);
  // The last tail needs its explicit length of 17 (10 letters, the NUL, 6 letters); without it the
  // string would end at the NUL and look like an ordinary name.
  const std::pair<std::string, std::string> cases[] = {
      {"a\\b.txt", "a/b.txt"}, {"abcdefghij\\klmnopqrst.txt", "abcdefghij/klmnopqrst.txt"},
      {"abcdefghij:klmnopqrst/z", "abcdefghij_klmnopqrst/z"}, {"x /y", "x/y"}, {"x./y", "x/y"},
      {"x/./y", "x/y"}, {"x//y", "x/y"}, {"plain.txt", "plain.txt"}, {"abcdefghijklmnop.txt", "abcdefghijklmnop.txt"},
      {std::string("abcdefghij\0klmnop", 17), ""}};
  for (const auto& [tail, expected] : cases)
    for (size_t k = 1; k <= 17; ++k) {
      const std::string folder(k, 'd');
      r.X.SetCurrentFileName(folder + "/" + tail);
      const std::string want = expected.empty() ? "" : root + folder + "/" + expected;
      EXPECT_EQ(r.X.OutFileName(), want) << tail << " behind " << k;
      EXPECT_EQ(r.X.NameRefused(), expected.empty()) << tail << " behind " << k;
    }
}

}  // namespace
