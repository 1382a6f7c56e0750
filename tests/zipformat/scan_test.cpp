// The file scanner on a real folder tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "engine/write/FileScan.h"
#include "zf_util.h"

namespace {

struct Tree {
  zf::TempDir Dir;
  std::string Root;
  Tree() {
    Root = Dir / "root";
    const std::string r = Root;
    std::filesystem::create_directories(r + "/sub/deep");
    std::filesystem::create_directories(r + "/.cache");
    std::filesystem::create_directories(Dir / "other");
    zf::WriteText(r + "/a.txt", "aaaa");
    zf::WriteText(r + "/b.doc", "bb");
    zf::WriteText(r + "/sub/c.txt", "ccccccc");
    zf::WriteText(r + "/sub/deep/d.txt", "d");
    zf::WriteText(r + "/.cache/e.txt", "eeeeeeeeee");
    zf::WriteText(r + "/.profile", "pp");
    zf::WriteText(r + "/ro.txt", "rrr");
    chmod((r + "/ro.txt").c_str(), 0444);
    mkfifo((r + "/pipe").c_str(), 0600);
    zf::WriteText(Dir / "other/x.doc", "x");
    // Distinct modification times for the time order.
    int i = 0;
    for (const char* f : {"/b.doc", "/a.txt", "/ro.txt", "/.profile", "/sub/c.txt", "/sub/deep/d.txt"}) {
      struct utimbuf t{1600000000 + 3600 * i, 1600000000 + 3600 * i};
      utime((r + f).c_str(), &t);
      ++i;
    }
  }
};

// Found files as paths relative to Base.
std::set<std::string> Found(const TvovFileScan& S, const std::string& Base) {
  std::set<std::string> r;
  for (int i = 0; i < S.Files().Count(); ++i) {
    const auto& f = S.Files().Item(i);
    std::string p = f.Folder + f.Name;
    if (p.rfind(Base, 0) == 0) p = p.substr(Base.size());
    r.insert(p);
  }
  return r;
}

using Set = std::set<std::string>;

}  // namespace

TEST(FileScan, MasksRecursionAndAttributes) {
  Tree t;
  const std::string R = t.Root + "/";
  struct Case {
    std::string Name;
    std::vector<std::string> Spec;
    bool Recurse = true;
    bool Hidden = false;
    TvovFileAttributes Attr{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};
    TvovFileAttributes AttrEx{};
    Set Expect;
  } cases[] = {
      {"txt recursive", {R + "*.txt"}, true, false, {fsZeroAttr, fsReadOnly, fsArchive}, {},
       {"a.txt", "ro.txt", "sub/c.txt", "sub/deep/d.txt"}},
      {"everything, no hidden folders, no special files", {R + "*"}, true, false, {fsArchive, fsReadOnly}, {},
       {"a.txt", "b.doc", "ro.txt", ".profile", "sub/c.txt", "sub/deep/d.txt"}},
      {"hidden folders too", {R + "*.txt"}, true, true, {fsArchive}, {},
       {"a.txt", "ro.txt", "sub/c.txt", "sub/deep/d.txt", ".cache/e.txt"}},
      {"folder given as dir/*", {R + "sub/*"}, true, false, {fsArchive}, {}, {"sub/c.txt", "sub/deep/d.txt"}},
      {"no recursion", {R + "*.txt", R + "sub/*"}, false, false, {fsArchive}, {}, {"a.txt", "ro.txt", "sub/c.txt"}},
      {"exclude read-only", {R + "*.txt"}, true, false, {fsArchive}, {fsReadOnly},
       {"a.txt", "sub/c.txt", "sub/deep/d.txt"}},
      {"read-only only", {R + "*"}, true, false, {fsReadOnly}, {}, {"ro.txt"}},
      {"special files with the system attribute", {R + "p*"}, true, false, {fsSysFile}, {}, {"pipe"}},
      {"two masks of one folder", {R + "*.doc", R + "a.*"}, true, false, {fsArchive}, {}, {"a.txt", "b.doc"}},
      {"folders themselves", {R + "sub/*.none"}, true, false, {fsDirectory}, {}, {"sub/deep/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TvovFileScan s;
    s.SetFileSpec(c.Spec);
    s.SetRecurseDirs(c.Recurse);
    s.SetIncludeHiddenDirs(c.Hidden);
    s.SetAttributes(c.Attr);
    s.SetAttributesEx(c.AttrEx);
    int finished = 0;
    s.OnFinished = [&](TObject*, int, int64_t) { ++finished; };
    s.Scan();
    EXPECT_EQ(Found(s, R), c.Expect);
    EXPECT_EQ(finished, 1);
    if (!c.Recurse) {
      EXPECT_EQ(s.FileSpec(), c.Spec);
    }
    if (c.Recurse) {
      EXPECT_TRUE(s.FileSpec().empty());
    }
    if (!(c.Attr.Contains(fsDirectory))) {
      EXPECT_EQ(s.FilesCount(), static_cast<int>(c.Expect.size()));
    }
  }
}

TEST(FileScan, GroupsPerFolder) {
  Tree t;
  const std::string R = t.Root + "/";
  TvovFileScan s;
  s.SetFileSpec({R + "*.txt", R + "*.*", t.Dir / "other/x.doc"});
  std::vector<std::string> roots;
  std::vector<std::string> recursed;
  s.OnRootDirChange = [&](TObject*, const std::string& d) { roots.push_back(d); };
  s.OnRecurseDir = [&](TObject*, const std::string& d) { recursed.push_back(d); };
  s.Scan();
  EXPECT_EQ(roots, (std::vector<std::string>{R, t.Dir / "other/"}));
  EXPECT_TRUE(s.FileSpec().empty());
  // "*.*" covered "*.txt": the root was walked once.
  EXPECT_EQ(std::count(recursed.begin(), recursed.end(), R), 1);
  EXPECT_EQ(Found(s, R).count("b.doc"), 1u);
  EXPECT_EQ(Found(s, t.Dir.Path() + "/").count("other/x.doc"), 1u);

  // Masks without a folder are grouped only with the root: the root is walked per mask.
  TvovFileScan u;
  u.SetRootDir(R);
  u.SetFileSpec({"*.txt", "*.doc"});
  int walks = 0;
  u.OnRecurseDir = [&](TObject*, const std::string& d) { walks += d == R; };
  u.Scan();
  EXPECT_EQ(walks, 2);
  EXPECT_EQ(Found(u, R), (Set{"a.txt", "ro.txt", "sub/c.txt", "sub/deep/d.txt", "b.doc"}));
}

TEST(FileScan, DefaultMaskHookCancelSortAndErrors) {
  Tree t;
  const std::string R = t.Root + "/";
  {
    TvovFileScan s;  // no root: nothing
    s.Scan();
    EXPECT_EQ(s.FilesCount(), 0);
    s.SetRootDir(t.Root);
    EXPECT_EQ(s.RootDir(), R);
    s.Scan();
    EXPECT_EQ(s.FilesCount(), 6);
    EXPECT_EQ(s.FilesSize(), 4 + 2 + 7 + 1 + 2 + 3);
  }
  {
    TvovFileScan s;
    s.SetFileSpec({R + "*"});
    s.FileFoundHook = [](TObject*, const std::string&, void* ctx, const TFindRecord& e) {
      ++*static_cast<int*>(ctx);
      return e.Name != "b.doc";
    };
    int calls = 0;
    s.HookContext = &calls;
    s.Scan();
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(s.FilesCount(), 5);
  }
  {
    TvovFileScan s;
    bool ownerCancel = false;
    s.SetCancelPtr(&ownerCancel);
    s.SetFileSpec({R + "*"});
    s.OnScanFile = [&](TObject* sender, const std::string&, int count, int64_t) {
      if (count == 2) static_cast<TvovFileScan*>(sender)->Cancel();
    };
    s.Scan();
    EXPECT_TRUE(ownerCancel);
    EXPECT_EQ(s.FilesCount(), 2);
  }
  {
    TvovFileScan s;
    s.SetFileSpec({R + "*"});
    s.Scan();
    int finished = 0;
    s.OnFinished = [&](TObject*, int, int64_t) { ++finished; };
    s.SetSorted(soByTime);
    EXPECT_EQ(finished, 1);
    std::vector<std::string> order;
    for (int i = 0; i < s.Files().Count(); ++i) order.push_back(s.Files().Item(i).Name);
    EXPECT_EQ(order, (std::vector<std::string>{"b.doc", "a.txt", "ro.txt", ".profile", "c.txt", "d.txt"}));
    s.SetSorted(soBySize);
    EXPECT_EQ(s.Files().Item(0).Size, 1);
    s.SetSorted(soByName);
    EXPECT_EQ(s.Files().Item(0).Name, ".profile");
    EXPECT_EQ(s.Files().Item(1).Name, "a.txt");
    auto extra = std::make_unique<TFileObject>();
    extra->Name = "B.TXT";
    EXPECT_EQ(s.Files().Add(std::move(extra)), 3);  // between "b.doc" and "c.txt"
    s.Files().Delete(99);
    s.Files().Delete(3);
    EXPECT_EQ(s.Files().Count(), 6);
  }
  {
    TvovFileScan s;
    s.SetFileSpec({R + "[a-"});
    int finished = 0;
    s.OnFinished = [&](TObject*, int, int64_t) { ++finished; };
    EXPECT_THROW(s.Scan(), EMaskException);
    EXPECT_EQ(finished, 1);
  }
}

// Names given one by one, without recursion (a selection of many files in a file manager):
// each folder is read once, however many of its files are named, and exactly the named
// files are found.
TEST(FileScan, NamedFilesReadTheirFolderOnce) {
  Tree t;
  const std::string R = t.Root + "/";
  const std::string O = t.Dir / "other/";
  struct Case {
    std::string Name;
    std::vector<std::string> Spec;
    std::map<std::string, int> Reads;
    Set Expect;
  } cases[] = {
      {"one folder", {R + "a.txt", R + "b.doc", R + "ro.txt", R + "sub/c.txt"}, {{R, 1}, {R + "sub/", 1}},
       {"a.txt", "b.doc", "ro.txt", "sub/c.txt"}},
      {"two folders taken in turns", {R + "a.txt", O + "x.doc", R + "b.doc", O + "x.doc", R + "*.txt"},
       {{R, 1}, {O, 1}}, {"a.txt", "b.doc", "ro.txt", O + "x.doc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TvovFileScan s;
    s.SetRecurseDirs(false);
    s.SetAttributes({fsZeroAttr, fsReadOnly, fsArchive});
    s.SetFileSpec(c.Spec);
    std::map<std::string, int> reads;
    s.ReadFolder = [&reads](const std::string& Folder, std::vector<TFindRecord>& Entries) {
      ++reads[Folder];
      return ReadFolderEntries(Folder, Entries);
    };
    s.Scan();
    EXPECT_EQ(reads, c.Reads);
    EXPECT_EQ(Found(s, R), c.Expect);
  }
}

// Folders listed ahead on other threads: the same files, folders and order as one thread,
// with hidden folders in or out, a link to a folder never entered, and a cancel mid-walk.
TEST(FileScan, ReadAheadFindsTheSameInTheSameOrder) {
  zf::TempDir dir;
  const std::string root = dir / "tree";
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 5; ++b) {
      const std::string sub = root + "/d" + std::to_string(a) + (a % 2 ? "/.h" : "/s") + std::to_string(b);
      std::filesystem::create_directories(sub + "/leaf");
      for (int f = 0; f < 3; ++f) zf::WriteText(sub + "/f" + std::to_string(f) + ".txt", std::string(f + 1, 'x'));
      zf::WriteText(sub + "/leaf/z.txt", "z");
    }
  std::filesystem::create_directories(root + "/empty");
  std::filesystem::create_directory_symlink(root + "/d0", root + "/link");
  zf::WriteText(dir / "outside.txt", "o");

  auto walk = [&](int Threads, bool Hidden, int CancelAt, std::vector<std::string>& Folders) {
    TvovFileScan s;
    s.SetReadAheadThreads(Threads);
    s.SetIncludeHiddenDirs(Hidden);
    s.SetAttributes({fsArchive, fsDirectory});
    s.SetFileSpec({root + "/*"});
    Folders.clear();
    s.OnRecurseDir = [&](TObject* Sender, const std::string& D) {
      Folders.push_back(D);
      if (static_cast<int>(Folders.size()) == CancelAt) static_cast<TvovFileScan*>(Sender)->Cancel();
    };
    s.Scan();
    std::vector<std::string> found;
    for (int i = 0; i < s.Files().Count(); ++i) found.push_back(s.Files().Item(i).Folder + s.Files().Item(i).Name);
    return found;
  };
  for (const bool hidden : {false, true}) {
    for (const int cancelAt : {0, 7}) {
      SCOPED_TRACE(std::string(hidden ? "hidden folders" : "no hidden folders") + (cancelAt ? ", cancelled" : ""));
      std::vector<std::string> folders1, folders8;
      const auto one = walk(1, hidden, cancelAt, folders1);
      for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(walk(8, hidden, cancelAt, folders8), one);
        EXPECT_EQ(folders8, folders1);
      }
      if (cancelAt) {
        EXPECT_EQ(folders1.size(), 7u);
      } else {
        // 1 root, 1 empty, 6 d*, 30 subfolders (or 15 without the hidden ones) and their leaves.
        EXPECT_EQ(folders1.size(), hidden ? 68u : 38u);
        EXPECT_EQ(std::count_if(folders1.begin(), folders1.end(),
                                [](const std::string& F) { return F.find("/link/") != std::string::npos; }),
                  0);
      }
    }
  }
}
