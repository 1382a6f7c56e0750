// The settings block as the extractor stub reads it: what the builder writes parses back,
// anything else is refused, and the folder and command texts become a path and an argument
// vector without a shell.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sfx/MainSfx.h"
#include "sfx/SfxRunSettings.h"

using namespace qp::sfx;

namespace {

// Writes each UTF-16 unit low byte first and with no byte order mark, so '%' (0x25) becomes the
// bytes 25 00. The refusal cases below are built from this, and a bare "\r\n" takes four bytes.
std::string Utf16(const std::u16string& s) {
  std::string out;
  for (const char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(SfxRunSettings, Radix64DecodesWhatTheBuilderEncodes) {
  // Digits stand for 0 to 9, capitals for 10 to 35 and small letters from 36. "abc" splits into
  // the six-bit groups 24, 22, 9, 35, which gives O, M, 9, Z. A short tail is filled with zero
  // bits and gets no padding sign, so "a" is 24, 16: "OG".
  const std::map<std::string, std::string> known = {{"OM9Z", "abc"}, {"OM8", "ab"}, {"OG", "a"}, {"mwa", "\xC3\xA9"}, {"", ""}};
  for (const auto& [text, bytes] : known) {
    std::string back;
    EXPECT_TRUE(DecodeRadix64(text, back)) << text;
    EXPECT_EQ(back, bytes) << text;
    EXPECT_EQ(EncodeRadix64(bytes), text);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Dropping 0 to 7 leading bytes gives lengths 256 down to 249, so each remainder modulo three is
  // met, with byte values above 0x7F in every round.
  for (size_t n = 0; n < 8; ++n) {
    std::string back;
    ASSERT_TRUE(DecodeRadix64(EncodeRadix64(all.substr(n)), back));
    EXPECT_EQ(back, all.substr(n));
  }
  std::string out;
  EXPECT_FALSE(DecodeRadix64("OM=Z", out));
  EXPECT_FALSE(DecodeRadix64("O M", out));
}

TEST(SfxRunSettings, WhatTheBuilderWritesParsesBack) {
  TSfxSettings in;
  in.ExtractTo = QStringLiteral("~/Sample App/$USER");
  // The literal is broken before "e" because a hex escape takes every hex digit that follows, and
  // \x9Fe would not fit a char. The last character lies outside the 16-bit range, so it has to
  // survive as a surrogate pair.
  in.Caption = QString::fromUtf8("Setup f\xC3\xBCr Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xA6");
  in.MessageCaption = QStringLiteral("Welcome");
  in.Message = QString::fromUtf8("Line one\nLine tw\xC3\xB6");
  in.Buttons = 2;
  in.Command = QStringLiteral("./setup.sh \"a b\"");
  in.Autorun = true;
  in.Overwrite = false;
  TSfxRunSettings out;
  ASSERT_TRUE(ParseSfxSettingsBlock(SfxSettingsBlock(in), out));
  EXPECT_EQ(out.ExtractTo, in.ExtractTo.toStdString());
  EXPECT_EQ(out.Caption, in.Caption.toStdString());
  EXPECT_EQ(out.MessageCaption, "Welcome");
  // The message comes back with CRLF line ends although it was typed with a bare line feed.
  EXPECT_EQ(out.Message, "Line one\r\nLine tw\xC3\xB6");
  EXPECT_EQ(out.Buttons, TSfxButtons::YesNo);
  EXPECT_EQ(out.Command, "./setup.sh \"a b\"");
  EXPECT_TRUE(out.Autorun);
  EXPECT_FALSE(out.Overwrite);

  // Lines pasted into a one-line field: the field keeps its first line, the block its eight.
  const struct {
    QString Typed;
    std::string Kept;
  } pasted[] = {{QStringLiteral("./setup.sh\n"), "./setup.sh"},
                {QStringLiteral("/opt/app\r\n"), "/opt/app"},
                {QStringLiteral("first\rsecond"), "first"},
                {QStringLiteral("one\ntwo\nthree"), "one"}};
  for (const auto& p : pasted) {
    TSfxSettings s;
    s.ExtractTo = s.Caption = s.MessageCaption = s.Command = p.Typed;
    s.Message = QStringLiteral("Hello");
    ASSERT_TRUE(ParseSfxSettingsBlock(SfxSettingsBlock(s), out)) << p.Kept;
    EXPECT_EQ(out.ExtractTo, p.Kept);
    EXPECT_EQ(out.Caption, p.Kept);
    EXPECT_EQ(out.MessageCaption, p.Kept);
    EXPECT_EQ(out.Command, p.Kept);
    EXPECT_EQ(out.Message, "Hello");
  }
  TSfxSettings breakFirst;
  breakFirst.ExtractTo = QStringLiteral("\n/opt/app");
  // The first line of this text is empty, so the folder counts as not filled in and gets the
  // default, not the second line.
  ASSERT_TRUE(ParseSfxSettingsBlock(SfxSettingsBlock(breakFirst), out));
  EXPECT_EQ(out.ExtractTo, "%temp%");

  // All fields empty: "%temp%", no message, overwrite on.
  ASSERT_TRUE(ParseSfxSettingsBlock(SfxSettingsBlock(TSfxSettings()), out));
  EXPECT_EQ(out.ExtractTo, "%temp%");
  EXPECT_TRUE(out.Message.empty());
  EXPECT_TRUE(out.Command.empty());
  EXPECT_FALSE(out.Autorun);
  EXPECT_TRUE(out.Overwrite);
}

TEST(SfxRunSettings, ForeignBlocksAreRefused) {
  // The eight lines are folder, two captions, message in radix-64, buttons, command and two flags
  // written as 0 or -1. The buttons line is empty when there is no message; even a 0 there is
  // refused below.
  const std::string good = Utf16(u"%temp%\r\n\r\n\r\n\r\n\r\n\r\n0\r\n-1\r\n");
  TSfxRunSettings s;
  // The unchanged block must parse first, otherwise the refusals below could come from a fault
  // they all share.
  ASSERT_TRUE(ParseSfxSettingsBlock(good, s));
  const struct {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"seven lines", Utf16(u"%temp%\r\n\r\n\r\n\r\n\r\n0\r\n-1\r\n")},
      {"nine lines", good + Utf16(u"\r\n")},
      {"no last line end", good.substr(0, good.size() - 4)},
      {"bare line feeds", Utf16(u"%temp%\n\n\n\n\n\n0\n-1\n")},
      {"odd length", good + "x"},
      {"lone surrogate", Utf16(u"\xD800x\r\n\r\n\r\n\r\n\r\n\r\n0\r\n-1\r\n")},
      {"flag 1", Utf16(u"%temp%\r\n\r\n\r\n\r\n\r\n\r\n1\r\n-1\r\n")},
      {"buttons without a message", Utf16(u"%temp%\r\n\r\n\r\n\r\n0\r\n\r\n0\r\n-1\r\n")},
      {"buttons 3", Utf16(u"%temp%\r\n\r\n\r\nOG\r\n3\r\n\r\n0\r\n-1\r\n")},
      {"message not radix-64", Utf16(u"%temp%\r\n\r\n\r\n-=\r\n0\r\n\r\n0\r\n-1\r\n")},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseSfxSettingsBlock(c.Bytes, s)) << c.What;
}

TEST(SfxRunSettings, FolderForms) {
  const std::map<std::string, std::string> env = {{"HOME", "/home/new"}, {"APP", "Tool"}, {"EMPTY", ""}};
  // A null result means unset and "" means set but empty; a folder that needs either one is
  // refused. The pointer refers to the string held in env, which outlives the calls.
  const TGetEnv getEnv = [&env](const char* n) -> const char* {
    const auto it = env.find(n);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const struct {
    const char* Text;
    const char* Folder;  // empty: refused
    // True only when the temporary folder is the whole text: "%temp%/setup" names a fixed folder
    // below it and gives false.
    bool Temp;
  } cases[] = {
      {"~", "/home/new", false},
      {"~/Sample App", "/home/new/Sample App", false},
      {"~other/x", "~other/x", false},
      {"/opt/$APP/bin", "/opt/Tool/bin", false},
      {"/opt/${APP}s", "/opt/Tools", false},
      {"%app%/x", "Tool/x", false},  // a Windows form in any case, the variable in capitals
      {"%temp%", "/scratch", true},
      {"%TMP%", "/scratch", true},
      {"$TMPDIR", "/scratch", true},
      {"%temp%/setup", "/scratch/setup", false},
      {"/srv/50%/a%b/c%", "/srv/50%/a%b/c%", false},
      {"/cost$/x", "/cost$/x", false},
      {"$NOPE/x", "", false},
      {"%EMPTY%/x", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a call that leaves the flag unset fails the
    // check.
    bool temp = !c.Temp;
    std::string error;
    EXPECT_EQ(ExpandSfxFolder(c.Text, getEnv, "/scratch", temp, error), c.Folder) << c.Text;
    EXPECT_EQ(temp, c.Temp) << c.Text;
    // An error text and a folder exclude each other: exactly one of them is empty after each call.
    EXPECT_EQ(error.empty(), *c.Folder != 0) << c.Text << ": " << error;
  }
  // HOME unset: "~" is refused rather than taken as the root.
  bool temp = false;
  std::string error;
  EXPECT_EQ(ExpandSfxFolder("~/x", [](const char*) { return nullptr; }, "/tmp", temp, error), "");
  EXPECT_NE(error.find("HOME"), std::string::npos);
}

TEST(SfxRunSettings, CommandsSplitWithoutAShell) {
  using V = std::vector<std::string>;
  // Inside double quotes a backslash escapes a quote or another backslash, while \n keeps both
  // characters. Quoted pieces that touch join into one word, and an empty pair of quotes still
  // makes an argument.
  const struct {
    const char* Line;
    V Argv;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"./setup", {"./setup"}},
      {"  run  a\tb ", {"run", "a", "b"}},
      {"./setup \"two words\" 'and three here'", {"./setup", "two words", "and three here"}},
      {"x \"say \\\"hi\\\" \\\\ \\n\"", {"x", "say \"hi\" \\ \\n"}},
      {"x 'it''s'", {"x", "its"}},
      {"x a\\ b", {"x", "a b"}},
      {"x \"\" ''", {"x", "", ""}},
      {"x $HOME;rm -rf ~ | cat `id` $(id) > out &", {"x", "$HOME;rm", "-rf", "~", "|", "cat", "`id`", "$(id)", ">", "out", "&"}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards, which shows most plainly in the blank lines, where
    // success means an empty vector.
    V argv{"stale"};
    EXPECT_TRUE(SplitSfxCommand(c.Line, argv)) << c.Line;
    EXPECT_EQ(argv, c.Argv) << c.Line;
  }
  V argv;
  // In the last text the backslash escapes the second quote, so the first one is never closed.
  for (const char* open : {"x \"a", "x 'a", "x \"a\\\""}) EXPECT_FALSE(SplitSfxCommand(open, argv)) << open;
}

}  // namespace
