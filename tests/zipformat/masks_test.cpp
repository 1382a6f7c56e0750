// Wildcard masks.
#include <gtest/gtest.h>

#include "engine/base/Masks.h"

// Checks wildcard masks through tables of masks and names: matching with MaskMatches, the error
// position when TInternalMask refuses a mask, and the differing rules of the folder variant in
// vovGbls. A failing row prints its mask, so the tables can grow without further code.
TEST(Masks, MatchTable) {
  // Case is ignored, in sets too, and "?" takes one UTF-8 character, not one byte. "*.*" needs a
  // dot in the name, while "*." wants a name without one.
  struct Case {
    const char* Mask;
    const char* Name;
    bool Match;
  } cases[] = {
      {"*", "anything.txt", true},          {"*.*", "README", false},
      {"*.txt", "a.TXT", true},             {"*.txt", "a.txt.bak", false},
      {"*.", "README", true},               {"*.", "README.TXT", false},
      {"a*?", "a", true},                   {"a*?", "abc", true},  // "?" after "*" is dropped
      {"a?c", "abc", true},                 {"a?c", "ac", false},
      {"?", "\xC3\xA9", true},              {"caf?.txt", "caf\xC3\xA9.txt", true},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"[a-c]*", "B.doc", true},            {"[a-c]*", "d.doc", false},
      {"[!abc]x", "dx", true},              {"[!abc]x", "Ax", false},
      {"x[0-9][0-9]", "x42", true},         {"x[0-9][0-9]", "x4a", false},
      {"*ab*cd", "xxabyyabzcd", true},      {"*ab*cd", "xxabyyabzcde", false},
      {"*a*a*a", "aaa", true},              {"*a*a*a", "aa", false},
      {"", "", true},                       {"", "x", false},
      {".profile", ".PROFILE", true},       {"*.tar.gz", "x.tar.gz", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskMatches(c.Name, c.Mask), c.Match) << c.Mask << " / " << c.Name;
}

TEST(Masks, Errors) {
  // Positions count from 1. A set left open is reported one past the end: "[a-" has 3 characters
  // and gives 4.
  struct Case {
    std::string Mask;
    int Position;
  } cases[] = {{"[a-", 4}, {"[]", 2}, {"[-a]", 2}, {"abc[de", 7}, {"[!]", 3}};
  for (const Case& c : cases) {
    try {
      TInternalMask m(c.Mask);
      ADD_FAILURE() << c.Mask << " compiled";
    } catch (const EMaskException& e) {
      EXPECT_EQ(e.Position, c.Position) << c.Mask;
      EXPECT_EQ(std::string(e.what()), "'" + c.Mask + "' is an invalid mask at (" + std::to_string(c.Position) + ")");
    }
  }
  std::string thirty, thirtyOne;
  for (int i = 0; i < 30; ++i) thirty += "*a";
  // Thirty stars are the limit; this adds the thirty-first.
  thirtyOne = thirty + "*";
  EXPECT_NO_THROW(TInternalMask{thirty});
  EXPECT_THROW(TInternalMask{thirtyOne}, EMaskException);
  EXPECT_TRUE(MaskMatches(std::string(30, 'a'), thirty));
}

TEST(Masks, FolderVariant) {
  // Here an empty mask matches, "*.*" needs no dot, and "abc" without a wildcard does not match
  // even itself.
  struct Case {
    const char* Mask;
    const char* Name;
    bool Match;
  } cases[] = {
      {"", "anything", true}, {"*.*", "folder", true}, {"*.*", "my.folder", true},
      {"abc", "abc", false},  {"ab*", "abc", true},    {"abc*", "abc", true},
  };
  for (const Case& c : cases) EXPECT_EQ(vovGbls::TInternalMask(c.Mask).Matches(c.Name), c.Match) << c.Mask << " / " << c.Name;
}
