#include <gtest/gtest.h>

#include <string>

#include "engine/component/Base.h"

namespace {
// A reader that has just read an entry header.
struct EntryReader : TZipCommon {
  void Entry(TArcType t, uint8_t host) {
    SetArcType(t);
    SetEntryHostByte(host);
  }
};
}  // namespace

TEST(EntryNames, CodePageRoundTrip) {
  struct Case {
    const char* name;
    bool survives;
    const char* oem;  // CP437 bytes when it survives
    bool utf8 = true;
  };
  const Case cases[] = {
      {"readme.txt", true, "readme.txt"},
      {"dir/Sub Folder/file-1.dat", true, "dir/Sub Folder/file-1.dat"},
      {"M\xC3\xBC""ller.txt", true, "M\x81ller.txt"},              // u-umlaut is 0x81 in CP437
      {"\xC3\x89t\xC3\xA9.doc", true, "\x90t\x82.doc"},             // E-acute, e-acute
      {"\xE2\x82\xAC""uro.txt", false, nullptr},                    // euro sign: not in CP437
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false, nullptr},             // Japanese
      {"\xC5\x81\xC3\xB3""d\xC5\xBA.txt", false, nullptr},          // Polish L-stroke
      {"bad\xFF""utf8", false, nullptr, false},                     // not UTF-8 at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TRegisterArcDir::NameSurvivesOemRoundTrip(c.name), c.survives);
    const std::string stored = TRegisterArcDir::AnsiToOemName(false, c.name);
    if (c.survives) {
      EXPECT_EQ(stored, c.oem);
      const uint16_t host0 = 20;
      EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atZip, &host0, false, stored), c.name);
    } else {
      EXPECT_EQ(stored, c.name);  // kept as it is
    }
    // The zip writer stores every UTF-8 name that is not plain ASCII with bit 11 and host 11,
    // so that other readers decode it; a plain ASCII name carries neither; bytes that are not
    // UTF-8 go without the flag and with host 3, whose readers take them as they are.
    const bool ascii = TRegisterArcDir::IsPlainAscii(c.name);
    const uint16_t vmb = TRegisterArcDir::VersionMadeByForName(c.name, 0);
    const uint16_t flags = TRegisterArcDir::GeneralPurposeFlagsForName(c.name, 0);
    EXPECT_EQ(vmb, ascii ? 20 : c.utf8 ? 0x0B14 : 0x0314);
    EXPECT_EQ(flags, ascii || !c.utf8 ? 0 : 0x0800);
    EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atZip, &vmb, false, c.name, flags), c.name);
    EXPECT_EQ(TRegisterArcDir::VersionMadeByForName(c.name, 2), 20);  // mode 2 always 20
    EXPECT_EQ(TRegisterArcDir::AnsiToOemName(true, c.name), c.name);  // KeepAnsi
  }
}

// Zip names without the UTF-8 flag: CP437 from DOS-like hosts, the bytes as they are from
// others (as unzip and 7zz take them); with no header at hand UTF-8 when the bytes are, else
// CP437.
TEST(EntryNames, ZipNamesWithoutTheFlagByHost) {
  const std::string utf8 = "M\xC3\xBCller.txt", cp437 = "M\x81ller.txt";
  struct Case {
    int host;  // -1: no header at hand
    uint16_t flags;
    std::string stored, read;
  } cases[] = {
      {0, 0, cp437, utf8},        {6, 0, cp437, utf8},    {11, 0, cp437, utf8},  {14, 0, cp437, utf8},
      {0, 0, utf8, "M\xE2\x94\x9C\xE2\x95\x9Dller.txt"},  // DOS host: the UTF-8 bytes are CP437 too
      {3, 0, utf8, utf8},         {3, 0, cp437, cp437},   {19, 0, utf8, utf8},   {19, 0, cp437, cp437},
      {-1, 0, utf8, utf8},
      {-1, 0, cp437, utf8},       {0, 0x0800, utf8, utf8}, {3, 0x0800, cp437, cp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.host) + " " + c.stored);
    const uint16_t vmb = static_cast<uint16_t>((c.host < 0 ? 0 : c.host) << 8 | 20);
    EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atZip, c.host < 0 ? nullptr : &vmb, false, c.stored, c.flags), c.read);
  }
}

TEST(EntryNames, OemNamesOfOtherReaders) {
  const std::string oem = "M\x81ller.txt";
  const std::string ansi = "M\xC3\xBCller.txt";
  EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atArj, nullptr, false, oem), ansi);
  EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atZip, nullptr, false, oem), ansi);  // no header
  EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atArj, nullptr, true, oem), oem);    // raw
  const uint16_t unixHost = 0x0314;
  EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atJar, &unixHost, false, ansi), ansi);
  EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atJar, &unixHost, false, oem), oem);  // not UTF-8: the bytes
  // The host byte and the UTF-8 flag only speak for zip types.
  EXPECT_EQ(TRegisterArcDir::OemToAnsiName(atLha, &unixHost, false, oem, 0x0800), ansi);
}

TEST(Attributes, DosStyle) {
  struct Case { TArcType type; uint32_t attr; char fill; const char* text; };
  const Case cases[] = {
      {atZip, 0x00, '-', "-----"},
      {atZip, 0x20, '-', "a----"},
      {atZip, 0x30, '-', "d----"},          // folder wins over archive
      {atZip, 0x27, '.', "arsh."},
      {atZip, 0x4002, ' ', "   e "},        // encrypted wins over hidden
      {atArj, 0x01, '_', "_r___"},
      {atRar, 0x21, '-', "ar---"},          // RAR from a DOS host
      {atAce, 0x10, '-', "d----"},
  };
  EntryReader z;
  for (const auto& c : cases) {
    z.Entry(c.type, c.type == atRar || c.type == atAce ? 2 : 0);
    EXPECT_EQ(z.GetAttrString(c.attr, c.fill), c.text) << std::hex << c.attr;
  }
}

TEST(Attributes, UnixStyleForUnixRarAndAce) {
  struct Case { TArcType type; uint32_t attr; const char* text; };
  const Case cases[] = {
      {atRar, 0x41ED, "drwxr-xr-x"},  // folder 0755
      {atRarExe, 0x81A4, "-rw-r--r--"},
      {atAce, 0x0DED, "-rwsr-sr-x"},  // set-uid and set-gid with x
      {atRar, 0x0C00, "---S--S---"},  // set-uid and set-gid without x
      {atAce, 0x01FF, "-rwxrwxrwx"},
  };
  EntryReader z;
  for (const auto& c : cases) {
    z.Entry(c.type, 3);
    EXPECT_EQ(z.GetAttrString(c.attr, '-'), c.text) << std::hex << c.attr;
  }
  z.Entry(atZip, 3);  // zip entries from Unix still use the DOS style
  EXPECT_EQ(z.GetAttrString(0x20, '-'), "a----");
}

TEST(Attributes, EmptyOutsideArchiveTypes) {
  EntryReader z;
  for (TArcType t : {atNA, atUnsupported, atFileOpenErr, atUnknown, static_cast<TArcType>(45)}) {
    z.Entry(t, 0);
    EXPECT_EQ(z.GetAttrString(0x20, '-'), "") << int(t);
  }
}
