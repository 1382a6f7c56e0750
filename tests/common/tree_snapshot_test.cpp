// The tree snapshot every area's tree comparison rests on: a link is an entry under its own
// name with its target's text, never followed, so it hides no file of its target's name and a
// link to a folder (even one that loops) brings nothing in.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TreeSnapshot.h"

namespace fs = std::filesystem;
using qp::test::TreeContents;
using qp::test::TreeSnapshot;
using qp::test::TTreeEntry;

TEST(TreeSnapshot, LinksAreEntriesOfTheirOwnAndNeverFollowed) {
  qp::test::TempDir t{"qp-tree"};
  const fs::path root = t.Sub("root");
  fs::create_directories(root / "sub" / "deep");
  qp::test::WriteFile(root / "sub" / "deep" / "small.txt", "small");
  fs::create_symlink("deep/small.txt", root / "sub" / "link.txt");
  fs::create_symlink("..", root / "sub" / "up");         // loops back to the root
  fs::create_symlink(t.Sub("outside"), root / "away");   // a folder outside the tree
  fs::create_directories(t.Sub("outside"));
  qp::test::WriteFile(t.Sub("outside/secret.txt"), "not in the tree");
  fs::create_symlink("missing", root / "dangling");

  const auto s = TreeSnapshot(root);
  EXPECT_EQ(s.size(), 7u);
  struct Want {
    const char* Path;
    TTreeEntry::TKind Kind;
    std::string Data;
  };
  const Want wants[] = {
      {"sub", TTreeEntry::Folder, ""},
      {"sub/deep", TTreeEntry::Folder, ""},
      {"sub/deep/small.txt", TTreeEntry::File, "small"},
      {"sub/link.txt", TTreeEntry::Link, "deep/small.txt"},
      {"sub/up", TTreeEntry::Link, ".."},
      {"away", TTreeEntry::Link, t.Sub("outside")},
      {"dangling", TTreeEntry::Link, "missing"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.Path);
    ASSERT_EQ(s.count(w.Path), 1u);
    EXPECT_EQ(s.at(w.Path).Kind, w.Kind);
    EXPECT_EQ(s.at(w.Path).Data, w.Data);
  }
  EXPECT_EQ(TreeContents(root, true).at("sub/link.txt"), "-> deep/small.txt");
  EXPECT_EQ(TreeContents(root, false).count("sub/"), 0u);
  EXPECT_TRUE(TreeSnapshot(t.Sub("none")).empty());
}
