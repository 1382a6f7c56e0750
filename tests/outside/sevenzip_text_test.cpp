// The readers of 7zz's texts: the technical listing, the times in it, the progress lines and
// the error lines, with the entry names an archive can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archivers/qp7z/SevenZipText.h"

using namespace qp::sevenzip;

namespace {

// Feeds hand-written 7zz output to the text readers and compares what they return, so no archive
// and no 7zz run is needed. Listing tests go through Parse, which puts this fixed header block in
// front of the member blocks under test; the other tests call their reader directly, four of the
// six looping over a table whose failing row SCOPED_TRACE names. The header ends in a line of
// dashes: the Path above it belongs to the archive itself and must not show up as a member.
const std::string kHead =
    "\n7-Zip (z) 26.02 (x64)\n\nListing archive: t.7z\n\n--\nPath = t.7z\nType = 7z\nPhysical Size "
    "= 273\n\n"
    "----------\n";

TListing Parse(const std::string& Members) {
  TListing l;
  ParseListing(kHead + Members, l);
  return l;
}

}  // namespace

TEST(SevenZipListing, MembersAndTheirFields) {
  const TListing l = Parse(
      "Path = dir\nSize = 0\nPacked Size = 0\nModified = 2026-12-16 11:24:16.5165048\nAttributes = "
      "D drwxr-xr-x\n"
      "CRC = \nEncrypted = -\nMethod = \n\n"
      "Path = dir/a.txt\nSize = 12\nPacked Size = 10\nAttributes = A -rw-r--r--\nCRC = "
      "4AD0CF31\nEncrypted = +\n"
      "Method = LZMA2:12 7zAES\n\n");
  EXPECT_EQ(l.Type, "7z");
  ASSERT_EQ(l.Members.size(), 2u);
  EXPECT_EQ(l.Members[0].Path, "dir");
  // Nothing but the attributes marks this member as a folder, and its CRC key with no value has to
  // leave HasCrc false.
  EXPECT_TRUE(l.Members[0].Folder);
  EXPECT_FALSE(l.Members[0].HasCrc);
  EXPECT_EQ(l.Members[1].Path, "dir/a.txt");
  EXPECT_EQ(l.Members[1].Size, 12u);
  EXPECT_EQ(l.Members[1].Packed, 10u);
  EXPECT_EQ(l.Members[1].Crc, 0x4AD0CF31u);
  EXPECT_TRUE(l.Members[1].HasCrc);
  EXPECT_TRUE(l.Members[1].Encrypted);
  EXPECT_FALSE(l.Members[1].Folder);
  EXPECT_EQ(l.Members[1].Method, "LZMA2:12 7zAES");
}

TEST(SevenZipListing, HostileNamesAndDamagedBlocks) {
  const std::string longName(1 << 20, 'L');
  struct Case {
    const char* What;
    std::string Members;
    std::vector<std::string> Paths;
  };
  // Only the first " = " of a line splits key from value, so "Path = Size = 5" names a member
  // "Size = 5". A block with no Path line gives no member, but a Path line with an empty value
  // does.
  const std::vector<Case> cases = {
      // 7zz writes a line break in a name as "_": the rest of the name is no field.
      {"field inside a name", "Path = a_Path = ../x\nSize = 1\n\n", {"a_Path = ../x"}},
      {"key-like name", "Path = Size = 5\n\nPath = -dash\n\n", {"Size = 5", "-dash"}},
      {"bytes that are no UTF-8", "Path = bad\xff\xfe\n\n", {"bad\xff\xfe"}},
      {"no end of line at the end", "Path = last", {"last"}},
      {"fields without a path", "Size = 5\nCRC = 00000000\n\nPath = p\n\n", {"p"}},
      {"lines without a key", "garbage\nPath = p\n=\n = \n\n", {"p"}},
      {"a very long name", "Path = " + longName + "\n\n", {longName}},
      {"empty name", "Path = \n\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TListing l = Parse(c.Members);
    std::vector<std::string> paths;
    for (const TMember& m : l.Members) paths.push_back(m.Path);
    // Comparing the whole vector also catches extra, missing or reordered members.
    EXPECT_EQ(paths, c.Paths);
  }
  // No member block: the type alone; no header block: nothing.
  TListing l;
  ParseListing("\n--\nPath = x\nType = zip", l);
  EXPECT_EQ(l.Type, "zip");
  EXPECT_TRUE(l.Members.empty());
  TListing none;
  ParseListing("Path = x\n\n", none);
  EXPECT_TRUE(none.Members.empty());
  EXPECT_EQ(none.Type, "");
}

TEST(SevenZipListing, TimesOutOfRangeAreNoTimes) {
  struct Case {
    const char* Text;
    bool Valid;
    int Year = 0, Mon = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
    uint32_t Ticks = 0;
  };
  // Year and Mon hold tm values, counted from 1900 and from 0: 2026-12 becomes 126 and 11. Ticks
  // are ten-millionths of a second, so ".5" gives 5000000, and digits past the seventh are cut,
  // not rounded: .51650489999 stays 5165048. Day 4294967297 is 2^32 + 1, which would pass as day 1
  // if it wrapped in 32 bits.
  const Case cases[] = {
      {"2026-12-16 11:24:16.5165048", true, 126, 11, 16, 11, 24, 16, 5165048},
      {"1980-01-01 00:00:00", true, 80, 0, 1, 0, 0, 0, 0},
      {"2026-12-16 11:24:16.5", true, 126, 11, 16, 11, 24, 16, 5000000},
      {"2026-12-16 11:24:16.51650489999", true, 126, 11, 16, 11, 24, 16, 5165048},
      {"2026-13-01 00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2026-00-01 00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2026-01-32 00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2026-01-01 24:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2026-01-01 00:60:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"-2147483648-01-01 00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"99999999999-01-01 00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2026-01-4294967297 00:00:00", false, 0, 0, 0, 0, 0, 0, 0},
      {"2026-01-01", false, 0, 0, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::tm t;
    // Starts at 1 so that a time without a fraction has to set it to 0.
    uint32_t ticks = 1;
    ASSERT_EQ(ParseTime(c.Text, t, ticks), c.Valid);
    if (!c.Valid) continue;
    EXPECT_EQ(t.tm_year, c.Year);
    EXPECT_EQ(t.tm_mon, c.Mon);
    EXPECT_EQ(t.tm_mday, c.Day);
    EXPECT_EQ(t.tm_hour, c.Hour);
    EXPECT_EQ(t.tm_min, c.Min);
    EXPECT_EQ(t.tm_sec, c.Sec);
    EXPECT_EQ(ticks, c.Ticks);
  }
}

TEST(SevenZipProgress, PercentStaysInRangeAndNamesAreKept) {
  struct Case {
    const char* Line;
    bool Progress;
    int Percent;
    const char* Name;
  };
  // Values over 100 are capped, and the name is what follows the "-" or "+" sign, its inner spaces
  // kept and its trailing ones dropped. Without such a sign, as in "50%x", the line still counts
  // as progress but has no name.
  const Case cases[] = {
      {" 37% 2 - dir/a.txt", true, 37, "dir/a.txt"},
      {"  5%", true, 5, ""},
      {"100% + name with  spaces  ", true, 100, "name with  spaces"},
      {"250% - x", true, 100, "x"},
      // Far more digits than a percent has: never a negative or wrapped one.
      {"4294967295% - x", true, 100, "x"},
      {"99999999999999999999% - x", true, 100, "x"},
      {"50%x", true, 50, ""},
      {"Everything is Ok", false, 0, ""},
      {"%", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    int percent = -1;
    // The old name must be overwritten: "  5%" is expected to leave it empty.
    std::string name = "old";
    ASSERT_EQ(ParseProgressLine(c.Line, percent, name), c.Progress);
    if (!c.Progress) continue;
    EXPECT_EQ(percent, c.Percent);
    EXPECT_EQ(name, c.Name);
  }
}

TEST(SevenZipMessages, ErrorLinesNameWholeFields) {
  const std::vector<std::string> lines = ErrorLines(
      "Extracting\nERROR: Data Error : dir/a : b.txt\r\nWARNING: x : other\nERROR: CRC Failed : ab "
      "\n");
  // Only the two ERROR lines are kept; the WARNING is dropped.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "ERROR: CRC Failed : ab");
  // A name may itself contain " : ", so both the full rest of the line and its first part match.
  // The carriage return at the end must not count as part of the name.
  EXPECT_TRUE(NamedIn(lines, "dir/a : b.txt"));
  EXPECT_TRUE(NamedIn(lines, "dir/a"));
  EXPECT_TRUE(NamedIn(lines, "ab"));
  // "a" occurs inside "dir/a", but part of a field is no match.
  EXPECT_FALSE(NamedIn(lines, "a"));
  EXPECT_FALSE(NamedIn(lines, "other"));
}

TEST(SevenZipMessages, LinksStayInsideTheTarget) {
  struct Case {
    const char* Text;
    // Folder levels the link may climb: "../x" is inside at 1 and outside at 0.
    int Depth;
    bool Inside;
  };
  // "a/../../x" is refused at depth 2 although counting levels (3, 2, 1) never leaves the target,
  // so a count alone does not decide. "." and empty parts change nothing, while an absolute or
  // empty target is refused.
  const Case cases[] = {
      {"a/b", 0, true},        {"../x", 1, true},   {"../x", 0, false}, {"/etc/passwd", 3, false},
      {"a/../../x", 2, false}, {"././/a", 0, true}, {"", 0, false},     {"../../..", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(LinkStaysInside(c.Text, c.Depth), c.Inside);
  }
}
