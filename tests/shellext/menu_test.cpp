// Which items the context menu offers for a selection, in which order, with which texts and
// command offsets, under the [Shell] switches and the language file.
#include <fstream>

#include "shellext/ContextMenu.h"
#include "shellext/ShellIni.h"
#include "tests/shellext/ShellExtFixture.h"

namespace qp::shellext::test {
namespace {

// Puts the entries straight into the host's menu without pictures, so that a row's listing depends
// on its selection alone. The odd capitals also show that section and key names are matched in any
// case.
const char* const Flat = "[shell]\nsubmenu=0\nICONS=0\n";

// One line of the listing that Query returns: Item(3, "Extract to here") gives
// "item\t3\t-\tExtract to here\n". Entries inside the popup are indented, so the rows put two
// blanks in front of them.
std::string Item(int offset, const std::string& text, bool icon = false) {
  return "item\t" + std::to_string(offset) + "\t" + (icon ? "icon" : "-") + "\t" + text + "\n";
}
const std::string Sep = "separator\n";

// Rows are filled by position, so a new field belongs at the end with a default; otherwise the
// existing rows shift or stop compiling.
struct TMenuCase {
  const char* Name;
  std::vector<std::string> Items;  // below data/; a trailing "/" makes a folder; "!" prefix: not made
  std::string Settings;            // empty: no settings file
  // The number of offsets the item set takes up, not the number of entries inserted. It stays 5
  // for two text files even when the switches remove all entries.
  HRESULT Result;
  std::string Expected;            // "{S}" stands for the shortened target folder of ShortStem
  // A path below data/, shortened at run time because data/ lies in a folder that is not known
  // when the table is written. It matters only to rows whose Expected holds "{S}".
  const char* ShortStem = "";
  uint32_t Flags = CMF_NORMAL;
  // Index is the position in the host's menu at which to insert, and Prefill the number of entries
  // the host already has there, listed as offsets 500, 501 and so on. With Index 1 and Prefill 3
  // the library's entries come between "host 1" and "host 2".
  uint32_t Index = 0, Prefill = 0;
  // When empty, no language file is written.
  std::string Language = {};       // contents of <Language>.lng beside the library
  // Names the file that is written, not the language that is chosen. A row that wants another
  // language must also set it under [Language] in Settings.
  const char* LanguageName = "English";
};

// Little-endian UTF-16 with its byte-order mark.
std::string Utf16Le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  // Low byte first: U+00E4 becomes E4 00. Code units are copied one by one, so a surrogate pair
  // would pass through as its two units.
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Replaces repeatedly from the start of the string, so "to" must not contain "from", or the loop
// would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

// Offsets are fixed per item set and listed in menu order, top to bottom, so they do not rise
// evenly. An entry that is switched off or does not fit leaves a gap and the others keep their
// numbers: a folder has no MD5 entry, so it shows 1 to 5 without 0 and still returns 6. The
// damaged settings row passes an explicit length because its text holds a NUL byte, at which a
// plain literal would end.
const std::vector<TMenuCase>& MenuCases() {
  static const std::vector<TMenuCase> cases = {
      {"two text files: Menu1, last inserted on top", {"a.txt", "b.txt"}, Flat, 5,
       Sep + Item(4, "Add to Archive...") + Item(2, "Add to data.zip") + Item(3, "Add to data.7z") +
           Item(1, "Zip and E-Mail data.zip") + Item(0, "Zip and E-Mail Extra...")},
      {"a text file and a zip: Menu1", {"a.txt", "b.zip"}, Flat, 5,
       Sep + Item(4, "Add to Archive...") + Item(2, "Add to data.zip") + Item(3, "Add to data.7z") +
           Item(1, "Zip and E-Mail data.zip") + Item(0, "Zip and E-Mail Extra...")},
      {"the last item a folder, another an archive: Menu1", {"a.zip", "sub/"}, Flat, 5,
       Sep + Item(4, "Add to Archive...") + Item(2, "Add to data.zip") + Item(3, "Add to data.7z") +
           Item(1, "Zip and E-Mail data.zip") + Item(0, "Zip and E-Mail Extra...")},
      {"two rar archives: Menu6", {"a.rar", "b.RAR"}, Flat, 8,
       Sep + Item(7, "Add to Archive...") + Item(5, "Add to data.zip") + Item(6, "Add to data.7z") +
           Item(4, "Zip and E-Mail data.zip") + Item(3, "Zip and E-Mail Extra...") + Item(2, "Extract to...") +
           Item(1, "Extract to here") + Item(0, "Extract to separate folders")},
      {"one upper-case zip: Menu5", {"set.ZIP"}, Flat, 6,
       Sep + Item(5, "Extract to...") + Item(4, "Extract to here") + Item(3, "Extract to folder {S}") +
           Item(2, "Create Self-Extractor (.EXE)") + Item(1, "E-Mail set.ZIP") + Item(0, "MD5 Checksum"),
       "set"},
      {"one rar into a filled menu: Menu3 between the host's entries", {"b.rar"}, Flat, 5,
       Item(500, "host 1") + Sep + Item(4, "Extract to...") + Item(3, "Extract to here") +
           Item(2, "Extract to folder {S}") + Item(1, "E-Mail b.rar") + Item(0, "MD5 Checksum") + Item(501, "host 2") +
           Item(502, "host 3"),
       "b", CMF_NORMAL, 1, 3},
      {"a folder: Menu2 without MD5", {"photos/"}, Flat, 6,
       Sep + Item(5, "Add to Archive...") + Item(3, "Add to photos.zip") + Item(4, "Add to photos.7z") +
           Item(2, "Zip and E-Mail photos.zip") + Item(1, "Zip and E-Mail Extra...")},
      {"only the last extension is replaced", {"report.final.txt"}, Flat, 6,
       Sep + Item(5, "Add to Archive...") + Item(3, "Add to report.final.zip") + Item(4, "Add to report.final.7z") +
           Item(2, "Zip and E-Mail report.final.zip") + Item(1, "Zip and E-Mail Extra...") + Item(0, "MD5 Checksum")},
      {"the folder's own extension is replaced", {"live.2019/a.txt", "live.2019/b.txt"}, Flat, 5,
       Sep + Item(4, "Add to Archive...") + Item(2, "Add to live.zip") + Item(3, "Add to live.7z") +
           Item(1, "Zip and E-Mail live.zip") + Item(0, "Zip and E-Mail Extra...")},
      {"every switch off: the separator alone, the count all the same", {"a.txt", "b.txt"},
       "[Shell]\nZipMailEx=0\nZipMail=0\nAddTo=0\nAddTo7z=0\nAddToZip=0\nMD5=0\nMail=0\nExtractToFolder=0\n"
       "ExtractToHere=0\nExtractTo=0\nExtractToSep=0\nSFX=0\nIcons=0\nSubMenu=0\n",
       5, Sep},
      {"default only: nothing", {"b.rar"}, Flat, 0, "", "", CMF_DEFAULTONLY},
      {"the explore bit inserts beside other bits", {"b.rar"}, "[Shell]\nSubMenu=0\nIcons=0\nExtractTo=0\nMail=0\n"
       "ExtractToFolder=0\n", 5, Sep + Item(3, "Extract to here") + Item(0, "MD5 Checksum"), "",
       CMF_EXPLORE | CMF_VERBSONLY},
      {"flags above the low four bits insert", {"b.rar"}, "[Shell]\nSubMenu=0\nIcons=0\nExtractTo=0\nMail=0\n"
       "ExtractToFolder=0\nMD5=0\n", 5, Sep + Item(3, "Extract to here"), "", 0x20},
      {"a missing item: nothing", {"!gone.txt"}, Flat, 0, ""},
      {"no settings file: one popup with icons", {"b.rar"}, "", 5,
       Sep + "popup\ticon\tQuillpack\n" + "  " + Item(4, "Extract to...", true) + "  " +
           Item(3, "Extract to here", true) + "  " + Item(2, "Extract to folder {S}", true) + "  " +
           Item(1, "E-Mail b.rar", true) + "  " + Item(0, "MD5 Checksum", true),
       "b"},
      {"popup with a position inside the host menu: appended until it holds that many", {"b.rar"}, "", 5,
       Item(500, "host 1") + Item(501, "host 2") + Sep + "popup\ticon\tQuillpack\n" + "  " + Item(0, "MD5 Checksum") +
           "  " + Item(1, "E-Mail b.rar") + "  " + Item(4, "Extract to...", true) + "  " +
           Item(3, "Extract to here", true) + "  " + Item(2, "Extract to folder {S}", true),
       "b", CMF_NORMAL, 2, 2},
      {"icons without the popup", {"b.zip"}, "[Shell]\nSubMenu=0\nMD5=0\nMail=0\nExtractTo=0\nExtractToFolder=0\n"
       "ExtractToHere=0\n", 6, Sep + Item(2, "Create Self-Extractor (.EXE)", true)},
      {"switch values: no integer gives the default, hexadecimal and blanks are read", {"b.rar"},
       "[Shell]\nSubMenu=0\nIcons=0\nMD5=yes\nMail=0x0\nExtractTo=$0\nExtractToHere= 0 \n", 5,
       Sep + Item(2, "Extract to folder {S}") + Item(0, "MD5 Checksum"), "b"},
      {"a damaged settings file reads as defaults", {"a.txt"}, std::string("\x01\xff[Sh\0ell\nSubMenu\n=\n[", 18), 6,
       Sep + "popup\ticon\tQuillpack\n" + "  " + Item(5, "Add to Archive...", true) + "  " +
           Item(3, "Add to a.zip", true) + "  " + Item(4, "Add to a.7z", true) + "  " +
           Item(2, "Zip and E-Mail a.zip", true) + "  " + Item(1, "Zip and E-Mail Extra...", true) + "  " +
           Item(0, "MD5 Checksum", true)},
      {"language texts; a missing key gives English, an empty one nothing", {"b.rar"},
       std::string(Flat) + "[Language]\nLanguage=Deutsch\n", 5,
       Sep + Item(4, "Entpacken nach...") + Item(3, "Hier entpacken") + Item(2, "Extract to folder {S}") +
           Item(1, " b.rar") + Item(0, "MD5 Checksum"),
       "b", CMF_NORMAL, 0, 0, "[Misc]\nShl08=Hier entpacken\nShl06=\nShl09 = \"Entpacken nach...\"\n", "Deutsch"},
      {"a language file in UTF-16 with its mark; names in any case", {"b.rar"},
       "[Shell]\nIcons=0\nMD5=0\nMail=0\nExtractTo=0\nExtractToFolder=0\n", 5,
       Sep + "popup\t-\tQuillp\xC3\xA4" "ck\n" + "  " + Item(3, "Extract to here"), "", CMF_NORMAL, 0, 0,
       Utf16Le(u"[MISC]\r\nshl13=Quillp\u00e4ck\r\n")},
      {"a language name with a folder in it is not followed", {"b.rar"},
       std::string(Flat) + "[Language]\nLanguage=../data/evil\n", 5,
       Sep + Item(4, "Extract to...") + Item(3, "Extract to here") + Item(2, "Extract to folder {S}") +
           Item(1, "E-Mail b.rar") + Item(0, "MD5 Checksum"),
       "b", CMF_NORMAL, 0, 0, "[Misc]\nShl05=Bad\n", "../data/evil"},
  };
  return cases;
}

// Each row runs on its own fixture object, so settings and language files written for one row are
// not seen by the next.
class MenuCaseTest : public ShellExtTest, public ::testing::WithParamInterface<TMenuCase> {};

// Settings and language file have to be in place before the query, since that is when the texts
// and switches take effect. The whole listing is compared as one string, so order, offsets,
// pictures and texts are all checked together.
TEST_P(MenuCaseTest, ItemsOrderTextsAndOffsets) {
  const TMenuCase& c = GetParam();
  std::vector<std::string> names, missing;
  // Splits the names by the "!" mark and drops it: "!gone.txt" goes to missing as "gone.txt",
  // while "a.txt" goes to names as it is.
  for (const std::string& n : c.Items) (n[0] == '!' ? missing : names).push_back(n[0] == '!' ? n.substr(1) : n);
  std::vector<std::string> paths = MakeItems(names);
  // Paths that were not made are added after the existing ones, so in a mixed row a missing item
  // would be the last of the selection, whatever its place in Items.
  for (const std::string& m : missing) paths.push_back(Data + m);
  // A row with empty Settings runs with no file at all, which is how the built-in defaults are
  // tested.
  if (!c.Settings.empty()) WriteSettings(c.Settings);
  // The name may lead out of the library's folder, as "../data/evil" does, so folders on the way
  // are made if needed. That row proves the file is ignored although it exists.
  if (!c.Language.empty()) qp::test::WriteFileMakingFolders(Bin + c.LanguageName + ".lng", c.Language);

  ASSERT_EQ(Select(paths), S_OK);
  const TQuery q = Query(c.Flags, c.Index, c.Prefill);
  EXPECT_EQ(q.Result, c.Result);
  // The expected text uses ShortenPath itself, so a fault there would not show here; the next test
  // checks it against fixed strings.
  EXPECT_EQ(q.Listing, Replace(c.Expected, "{S}", ShortenPath(Data + c.ShortStem)));
}

INSTANTIATE_TEST_SUITE_P(Selections, MenuCaseTest, ::testing::ValuesIn(MenuCases()),
                         CaseName<TMenuCase>);

// The rows fit a limit of 45 characters, counted with the inserted "/...". The first input has 46:
// "/home" goes and "/..." comes in, which gives 45 and is kept. The slash with 44 letters is
// exactly 45 and stays as it is. With the drive letter, dropping "/Users" alone would still leave
// 47, so "/someone" goes too.
TEST(ShortenPath, LeadingFoldersGiveWayTheLastNameStays) {
  // Longer than the limit by itself: the folder before it is dropped, yet the result still has 55
  // characters, because the last name is not cut.
  const std::string fifty(50, 'n');
  const struct {
    std::string In, Out;
  } cases[] = {
      {"/home/someone/Documents/Quarterly/2024/archive", "/.../someone/Documents/Quarterly/2024/archive"},
      {"C:/Users/someone/Documents/Quarterly/2024/archive", "C:/.../Documents/Quarterly/2024/archive"},
      {"/short/enough/path", "/short/enough/path"},
      {std::string("/") + std::string(44, 'x'), std::string("/") + std::string(44, 'x')},
      {"/a/" + fifty, "/.../" + fifty},
      {"/a/b/c/" + std::string(40, 'y'), "/.../" + std::string(40, 'y')},  // the appended "/..." counts too
      {std::string(60, 'z'), std::string(60, 'z')},  // nothing to drop
      {"/data/wait...", "/data/wai"},                // a text that ends in dots loses them and one more
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenPath(c.In), c.Out) << c.In;
}

// The kind follows from the last extension, in any case of letters, and only for something that
// exists. A bare "zip" has no extension, ".zip" is taken as nothing but one, and "x.zip.bak"
// counts by "bak".
TEST(FileKind, ExistenceAndExtensionLists) {
  qp::test::TempDir dir("qp-kind");
  const struct {
    const char* Name;
    const char* Kind;
  } cases[] = {{"x.zip", "IsZipZip"}, {"x.ZIPX", "IsZipZip"}, {"x.corvane", "IsZipZip"}, {"x.tar.gz", "IsZip"},
               {"x.7z", "IsZip"},     {"x.Tgz", "IsZip"},       {"x.enc", "IsZip"},       {"x.txt", "IsFile"},
               {"zip", "IsFile"},      {".zip", "IsZipZip"},     {"x.zip.bak", "IsFile"}};
  for (const auto& c : cases) {
    // The content is a single letter in all the files, so the answers can come only from the
    // names.
    qp::test::WriteFile(dir.Sub(c.Name), "x");
    EXPECT_EQ(GetFileKind(dir.Sub(c.Name)), c.Kind) << c.Name;
  }
  std::filesystem::create_directory(dir.Sub("folder.zip"));
  // A folder is no archive, whatever its name ends in.
  EXPECT_EQ(GetFileKind(dir.Sub("folder.zip")), "IsFile");
  EXPECT_EQ(GetFileKind(dir.Sub("missing.zip")), "IsError");
  ::symlink("nowhere", dir.Sub("dangling.zip").c_str());
  // The link itself exists but its target does not, so the existence check has to follow links to
  // give this answer.
  EXPECT_EQ(GetFileKind(dir.Sub("dangling.zip")), "IsError");
}

// Builds one file holding the awkward cases together: a byte-order mark, a comment, blanks around
// key and value, quotes, a duplicate key, an overlong value and the same key in two sections.
TEST(ProfileFile, ReadsAsThePrivateProfileRoutineDoes) {
  qp::test::TempDir dir("qp-ini");
  const std::string file = dir.Sub("x.ini");
  EXPECT_EQ(ReadIniStringW("Misc", "Key", "default", file), "default");  // no file
  qp::test::WriteFile(file, std::string("\xEF\xBB\xBF; comment\r\n[Misc]\r\nKey = ' quoted ' \r\nKey=second\r\n"
                                        "Long=") + std::string(3000, 'L') + "\r\n[Other]\r\nKey=other\r\n");
  // Blanks outside the quotes are trimmed, then the quotes go and the blanks inside them stay.
  // Section and key are found in any case of letters.
  EXPECT_EQ(ReadIniStringW("misc", "KEY", "default", file), " quoted ");  // first of duplicates, quotes go
  // A value of 3000 characters is cut to 2047 without an error.
  EXPECT_EQ(ReadIniStringW("Misc", "Long", "", file).size(), 2047u);
  EXPECT_EQ(ReadIniStringW("Misc", "None", "default", file), "default");
  // The search stays within the named section, otherwise the earlier Key under [Misc] would be
  // returned.
  EXPECT_EQ(ReadIniStringW("Other", "Key", "", file), "other");
  const TProfileFile ints(file);
  // The text " quoted " is no integer, so the given default 7 comes back and not 0.
  EXPECT_EQ(ReadIniInteger(ints, "Misc", "Key", 7), 7);
  // Big-endian UTF-16 with a character beyond the first plane.
  const TProfileFile wide = TProfileFile::FromBytes(std::string("\xFE\xFF\0[\0M\0]\0\n\0K\0=\xD8\x3D\xDE\x00\0!", 20));
  std::string value;
  ASSERT_TRUE(wide.Find("m", "k", value));
  // The units D83D and DE00 join to one character: 0x10000 + (0x3D << 10) + 0x200 is 0x1F600, four
  // bytes in UTF-8. The last line has no line break and is read all the same.
  EXPECT_EQ(value, "\xF0\x9F\x98\x80!");
}

// The limited file beside the library counts only when nobody else may change it.
TEST_F(ShellExtTest, LimitedSettingsFileBesideTheLibrary) {
  const std::vector<std::string> paths = MakeItems({"b.rar"});
  const std::string limited = Bin + "qp.config.limited.ini";
  // The two files differ in what they switch off, so the listing tells which of them was read:
  // this one leaves a single entry, the per-user one all five.
  qp::test::WriteFile(limited, "[Shell]\nSubMenu=0\nIcons=0\nMD5=0\nMail=0\nExtractTo=0\nExtractToFolder=0\n");
  WriteSettings("[Shell]\nSubMenu=0\nIcons=0\n");
  ::chmod(limited.c_str(), 0644);
  ASSERT_EQ(Select(paths), S_OK);
  EXPECT_EQ(Query().Listing, Sep + Item(3, "Extract to here"));
  ::chmod(limited.c_str(), 0664);
  // Write permission for the group is enough to have the file passed over, and the per-user
  // settings apply. The same selection is queried again without a new Select, so the settings are
  // read afresh by each query.
  EXPECT_EQ(Query().Listing, Sep + Item(4, "Extract to...") + Item(3, "Extract to here") +
                                 Item(2, "Extract to folder " + ShortenPath(Data + "b")) + Item(1, "E-Mail b.rar") +
                                 Item(0, "MD5 Checksum"));
  EXPECT_TRUE(std::filesystem::is_directory(Root.Sub("config/Quillpack")));
}

// On a removable disk the library reads the settings file beside it, and only that one.
TEST_F(ShellExtTest, PortableLibraryReadsTheSettingsBesideIt) {
  namespace fs = std::filesystem;
  // The hook is a pointer that may be null, so the test stops here before calling it.
  ASSERT_TRUE(Library->SetSystemView);
  // A small copy of the kernel's device tree. The partition sdb1 carries the device number, while
  // the removable flag sits one level up at the disk sdb, so the lookup has to go from the
  // partition to its parent.
  const std::string sys = Root.Sub("sys");
  fs::create_directories(sys + "/devices/usb/sdb/sdb1");
  fs::create_directories(sys + "/dev/block");
  qp::test::WriteFile(sys + "/devices/usb/sdb/removable", "1\n");
  qp::test::WriteFile(sys + "/devices/usb/sdb/sdb1/dev", "8:17\n");
  // The link target is relative to sys/dev/block, so "../../devices" leads to the devices folder
  // made above.
  fs::create_directory_symlink("../../devices/usb/sdb/sdb1", sys + "/dev/block/8:17");
  const std::string mounts = Root.Sub("mountinfo");
  // The library's folder lies under both mount points, "/" on 8:1 and its own on 8:17. Only the
  // deeper one leads to the removable disk. Bin's trailing slash is cut because mount points are
  // listed without it.
  qp::test::WriteFile(mounts, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / " + Bin.substr(0, Bin.size() - 1) +
                                  " rw,nosuid - vfat /dev/sdb1 rw\n");
  Library->SetSystemView(mounts.c_str(), sys.c_str());

  const std::vector<std::string> paths = MakeItems({"b.rar"});
  // Again the files are told apart by their listings: this one leaves one entry, the limited one
  // all five.
  qp::test::WriteFile(Bin + "qp.config.ini", "[Shell]\nSubMenu=0\nIcons=0\nMD5=0\nMail=0\nExtractTo=0\nExtractToFolder=0\n");
  qp::test::WriteFile(Bin + "qp.config.limited.ini", "[Shell]\nSubMenu=0\nIcons=0\n");
  ::chmod((Bin + "qp.config.limited.ini").c_str(), 0644);
  ASSERT_EQ(Select(paths), S_OK);
  // The limited file has the mode under which it counted in the test before, but here it must lose
  // to the portable one.
  EXPECT_EQ(Query().Listing, Sep + Item(3, "Extract to here"));
  EXPECT_FALSE(fs::exists(Root.Sub("config/Quillpack"))) << "no per-user folder in portable mode";

  // The same disk not removable: the limited file beside the library counts.
  qp::test::WriteFile(sys + "/devices/usb/sdb/removable", "0\n");
  // Only the flag has changed and neither Select nor SetSystemView is called again, so the query
  // itself looks up the disk each time.
  EXPECT_EQ(Query().Listing, Sep + Item(4, "Extract to...") + Item(3, "Extract to here") +
                                 Item(2, "Extract to folder " + ShortenPath(Data + "b")) + Item(1, "E-Mail b.rar") +
                                 Item(0, "MD5 Checksum"));
  // Proof that leaving portable mode brings back the per-user folder, which the first query had
  // not made.
  EXPECT_TRUE(fs::exists(Root.Sub("config/Quillpack")));
}

TEST_F(ShellExtTest, PerUserFolderIsMadeWhenMissing) {
  const std::vector<std::string> paths = MakeItems({"a.txt"});
  // Makes sure the folder is not there from the fixture, or the check after the query would prove
  // nothing.
  ASSERT_FALSE(std::filesystem::exists(Root.Sub("config/Quillpack")));
  ASSERT_EQ(Select(paths), S_OK);
  EXPECT_EQ(Query().Result, 6);
  EXPECT_TRUE(std::filesystem::is_directory(Root.Sub("config/Quillpack")));
  // The query makes the folder but no file in it, so the defaults are used without being stored.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));  // only read, never written
}

}  // namespace
}  // namespace qp::shellext::test
