// The directory reader's listing of zip archives against zipinfo -v: names, sizes, CRCs,
// methods, dates, attributes and comments; masks, folders and totals.
#include <gtest/gtest.h>

#include <sstream>

#include "crypto/core/qpprim.h"
#include "engine/read/ArcDir.h"
#include "engine/io/DiskManager.h"
#include "zip_test_util.h"

using namespace zt;

namespace {

// One row of a listing, filled either by ListWithReader or by ListWithZipinfo so that the two can
// be compared field by field. MethodName comes from the reader alone; the parser leaves it empty,
// and the test derives the expected text from Method.
struct Listed {
  std::string Name;
  int64_t Packed = 0, Unpacked = 0;
  uint32_t Crc = 0, Dos = 0, Ext = 0;
  // Made keeps the host system in its high byte and ten times the version in its low byte: Unix
  // with version 3.0 gives 0x031E.
  uint16_t Method = 0, Made = 0, Needed = 0, Internal = 0;
  bool Encrypted = false;
  std::string Comment;
  std::string MethodName;
};

struct Listing {
  std::vector<Listed> Entries;
  // The totals and the count start at -1, so a listing whose OnTotals did not fire cannot pass for
  // one with zero files.
  int64_t TotalPacked = -1, TotalUnpacked = -1;
  int Files = -1;
  std::string ArchiveComment;
  std::vector<int> Errors;
};

// Runs one listing and returns copies of what the events delivered. The handlers write into the
// local l and fire inside Activate, so they are assigned before that call; rows keep the order in
// which OnRead reports them.
Listing ListWithReader(const fs::path& Zip, bool ShowDirs, const std::vector<std::string>& Spec = {"*"}) {
  Listing l;
  TArcDir d;
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int E) { l.Errors.push_back(E); };
  d.SetArchiveFile(Zip.string());
  d.SetFileSpec(Spec);
  d.SetShowEmptyDirs(ShowDirs);
  // S is the reader itself. Its getters describe the entry being reported, so they are copied into
  // a row while the event is running.
  d.OnRead = [&](TObject* S, int64_t, int) {
    auto& a = *static_cast<TArcDir*>(S);
    Listed e;
    e.Name = a.EntryName();
    e.Packed = a.PackedSize();
    e.Unpacked = a.UnpackedSize();
    e.Crc = a.EntryCrc();
    e.Dos = a.EntryDosDate();
    e.Ext = a.ExternalAttr32();
    e.Method = a.MethodId();
    e.Made = a.VersionMadeBy();
    e.Needed = a.VersionNeeded();
    e.Internal = a.InternalAttr();
    e.Encrypted = a.Encrypted();
    e.Comment = a.EntryComment();
    e.MethodName = a.MethodName();
    l.Entries.push_back(e);
  };
  // The unpacked total arrives before the packed one. Both are int64_t, so exchanging them would
  // compile without a word.
  d.OnTotals = [&](TObject*, int64_t U, int64_t P, int, int N) {
    l.TotalUnpacked = U;
    l.TotalPacked = P;
    l.Files = N;
  };
  d.Activate();
  l.ArchiveComment = d.ArchiveComment();
  return l;
}

// Returns 1 to 12, as a DOS date counts months ("May" gives 5). An unknown name gives 0, which
// shows up as a date mismatch instead of stopping the parse.
int MonthOf(const std::string& m) {
  static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (m == names[i]) return i + 1;
  return 0;
}

// Returns what follows the first occurrence of key, without leading spaces. The result is empty
// both when key is absent and when nothing follows it, so callers take an empty string as "not
// this field". The key may match in the middle of a longer word.
std::string After(const std::string& line, const std::string& key) {
  const std::size_t p = line.find(key);
  if (p == std::string::npos) return {};
  std::string v = line.substr(p + key.size());
  const std::size_t s = v.find_first_not_of(' ');
  return s == std::string::npos ? std::string() : v.substr(s);
}

// zipinfo -v, parsed into the same fields.
std::vector<Listed> ListWithZipinfo(const fs::path& Zip, const fs::path& Tmp) {
  // The exit status is not looked at: if zipinfo prints nothing, the result is an empty list, and
  // the caller's comparison of sizes fails.
  Sh("zipinfo -v " + Q(Zip) + " > " + Q(Tmp) + " 2>/dev/null");
  std::istringstream in(ReadFile(Tmp));
  std::vector<Listed> v;
  std::string line;
  // The parser's state between lines: wantName holds from an entry's heading until its name is
  // found, inComment between the two comment markers. Both are handled before the field keys are
  // tried.
  bool inComment = false, wantName = false;
  while (std::getline(in, line)) {
    if (line.rfind("Central directory entry #", 0) == 0) {
      v.emplace_back();
      wantName = true;
      continue;
    }
    // Lines before the first heading describe the archive as a whole. Skipping them also keeps
    // v.back() from being called on an empty vector.
    if (v.empty()) continue;
    Listed& e = v.back();
    if (wantName) {
      // Rules made of dashes, blank lines and the note about extra bytes can stand between the
      // heading and the name. An empty line is caught here too, since find_first_not_of then
      // returns npos.
      if (line.find_first_not_of("- ") == std::string::npos || line.find("There are an extra") != std::string::npos)
        continue;
      // The name is indented by two spaces. Only those are removed, so further spaces stay part of
      // the name.
      e.Name = line.substr(2);
      wantName = false;
      continue;
    }
    if (line.find("file comment begins") != std::string::npos) {
      inComment = true;
      continue;
    }
    // The end marker has to be tested before the inComment branch below, which would otherwise add
    // it to the comment and go on collecting.
    if (line.find("file comment ends") != std::string::npos) {
      inComment = false;
      // Each collected line got a newline back after getline took it off; the last one is not part
      // of the comment.
      if (!e.Comment.empty() && e.Comment.back() == '\n') e.Comment.pop_back();
      continue;
    }
    // Comment lines skip the field keys below, so a comment that happens to contain such a key
    // changes no field.
    if (inComment) {
      e.Comment += line + "\n";
      continue;
    }
    std::string s;
    if (!(s = After(line, "32-bit CRC value (hex):")).empty()) e.Crc = static_cast<uint32_t>(std::stoul(s, nullptr, 16));
    // The two leading spaces in the key matter: "compressed size:" alone is also found inside
    // "uncompressed size:", and the unpacked size would then land in Packed.
    if (!(s = After(line, "  compressed size:")).empty()) e.Packed = std::stoll(s);
    if (!(s = After(line, "uncompressed size:")).empty()) e.Unpacked = std::stoll(s);
    // Versions are stored as ten times their value: "4.5" becomes 45. Adding 0.5 before the cast
    // rounds to the nearest integer, so an inexact product does not lose one.
    if (!(s = After(line, "minimum software version required to extract:")).empty())
      e.Needed = static_cast<uint16_t>(std::stod(s) * 10 + 0.5);
    // Made is put together from two lines of the report. Each replaces its own byte and keeps the
    // other, so their order does not matter.
    if (!(s = After(line, "version of encoding software:")).empty())
      e.Made = static_cast<uint16_t>((e.Made & 0xFF00) | static_cast<uint16_t>(std::stod(s) * 10 + 0.5));
    if (!(s = After(line, "file system or operating system of origin:")).empty())
      e.Made = static_cast<uint16_t>((e.Made & 0xFF) | ((s == "Unix" ? 3 : 0) << 8));
    // "none" and "enhanced" are matched as prefixes because more text may follow them. Any other
    // method becomes 999, which makes the comparison with the reader's id fail visibly.
    if (!(s = After(line, "compression method:")).empty())
      e.Method = s.rfind("none", 0) == 0 ? 0 : s == "deflated" ? 8 : s.rfind("enhanced", 0) == 0 ? 9 : 999;
    if (!(s = After(line, "apparent file type:")).empty()) e.Internal = s == "text" ? 1 : 0;
    // A prefix test, because "not encrypted" contains the word as well.
    if (!(s = After(line, "file security status:")).empty()) e.Encrypted = s.rfind("encrypted", 0) == 0;
    // The Unix mode is printed in octal and fills the upper 16 bits: 100644 gives 0x81A40000. The
    // MS-DOS line below supplies the low bits in hexadecimal, hence the |= in both. std::stoul
    // stops at the first character that is not a digit of its base.
    if (line.find("Unix file attributes (") != std::string::npos) {
      const std::size_t p = line.find('(');
      e.Ext |= static_cast<uint32_t>(std::stoul(line.substr(p + 1), nullptr, 8)) << 16;
    }
    if (line.find("MS-DOS file attributes (") != std::string::npos) {
      const std::size_t p = line.find('(');
      e.Ext |= static_cast<uint32_t>(std::stoul(line.substr(p + 1), nullptr, 16));
    }
    // Rebuilds the packed DOS value: year since 1980, month, day, hour, minute and seconds halved.
    // For 2021 May 6 07:08:10 the fields are 41, 5, 6, 7, 8 and 5, which gives 0x52A63905.
    if (!(s = After(line, "file last modified on (DOS date/time):")).empty()) {
      std::istringstream d(s);
      int y = 0, day = 0, h = 0, mi = 0, sec = 0;
      std::string mon, hms;
      d >> y >> mon >> day >> hms;
      std::sscanf(hms.c_str(), "%d:%d:%d", &h, &mi, &sec);
      e.Dos = (static_cast<uint32_t>(y - 1980) << 25) | (static_cast<uint32_t>(MonthOf(mon)) << 21) |
              (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(mi) << 5) |
              static_cast<uint32_t>(sec / 2);
    }
  }
  return v;
}

}  // namespace

// Lists a plain and an encrypted archive of the same tree with both tools and compares them entry
// by entry, then checks the totals against sums built from the rows.
TEST(ZipList, AgreesWithZipinfo) {
  if (!Have("zip") || !Have("zipinfo") || !Have("python3")) GTEST_SKIP() << "zip, zipinfo or python3 missing";
  TmpDir t;
  MakeTree(t / "src" / "tree", true);
  const fs::path zip = t / "l.zip";
  // The cd makes the stored names start with "tree/". With -y the symbolic link is stored as a
  // link, so a Unix mode other than a file's or folder's is compared too.
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q -r -y " + Q(zip) + " tree"), 0);
  // Entry and archive comments.
  const std::string script =
      "import sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1],'a')\n"
      "z.comment=b'the archive comment'\n"
      "z.writestr('commented.txt','x'*5000, compress_type=zipfile.ZIP_DEFLATED)\n"
      "z.getinfo('commented.txt').comment=b'an entry comment'\n"
      "z.close()\n";
  // The script appends to the archive zip made, so one directory holds entries from two writers.
  // The comments are set before close(), which is when zipfile writes the directory.
  WriteFile(t / "c.py", script);
  ASSERT_EQ(Sh("python3 " + Q(t / "c.py") + " " + Q(zip)), 0);
  // An encrypted archive too (listing shows the data size without the 12-byte header).
  const fs::path enc = t / "e.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q -r -e -P pw " + Q(enc) + " tree"), 0);

  for (const fs::path& z : {zip, enc}) {
    SCOPED_TRACE(z.string());
    const auto ref = ListWithZipinfo(z, t / "zi.txt");
    const Listing ours = ListWithReader(z, true);
    // Must stop the test on failure, because the loop indexes our entries by the reference's
    // count.
    ASSERT_EQ(ours.Entries.size(), ref.size());
    int64_t packed = 0, unpacked = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      const Listed& r = ref[i];
      const Listed& o = ours.Entries[i];
      SCOPED_TRACE(r.Name);
      EXPECT_EQ(o.Name, r.Name);
      EXPECT_EQ(o.Unpacked, r.Unpacked);
      // For an encrypted entry zipinfo's figure includes the 12 bytes: 112 there is 100 here. The
      // check for more than 11 keeps the expected size from going negative.
      EXPECT_EQ(o.Packed, r.Packed - (r.Encrypted && r.Packed > 11 ? 12 : 0));
      EXPECT_EQ(o.Crc, r.Crc);
      EXPECT_EQ(o.Method, r.Method);
      EXPECT_EQ(o.Dos, r.Dos);
      EXPECT_EQ(o.Ext, r.Ext);
      EXPECT_EQ(o.Made, r.Made);
      EXPECT_EQ(o.Needed, r.Needed);
      // The parser knows only the text flag, bit 0, so the reader's other bits are masked off.
      EXPECT_EQ(o.Internal & 1, r.Internal);
      EXPECT_EQ(o.Encrypted, r.Encrypted);
      EXPECT_EQ(o.Comment, r.Comment);
      // Display names: none for folders, "Stored", the deflate option names.
      if (r.Name.back() == '/')
        EXPECT_EQ(o.MethodName, "");
      else if (r.Method == 0)
        EXPECT_EQ(o.MethodName, "Stored");
      else
        EXPECT_EQ(o.MethodName.rfind("DFLT-", 0), 0u) << o.MethodName;
      // Folders stay out of both sums, yet they count in Files below because this listing shows
      // them. The packed sum uses zipinfo's sizes, so for encrypted entries it exceeds the sum of
      // the sizes the reader shows per entry.
      if (r.Name.back() != '/') {
        packed += r.Packed;  // totals count the stored sizes
        unpacked += o.Unpacked;
      }
    }
    EXPECT_EQ(ours.TotalPacked, packed);
    EXPECT_EQ(ours.TotalUnpacked, unpacked);
    EXPECT_EQ(ours.Files, static_cast<int>(ref.size()));
  }
  EXPECT_EQ(ListWithReader(zip, true).ArchiveComment, "the archive comment");
}

// Lists one archive four ways, varying only the folder switch and the masks, and checks how the
// results relate instead of fixed counts.
TEST(ZipList, MasksFoldersAndEmptySpec) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  MakeTree(t / "src" / "tree", false);
  const fs::path zip = t / "m.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q -r " + Q(zip) + " tree"), 0);
  const Listing all = ListWithReader(zip, true);
  const Listing files = ListWithReader(zip, false);
  // An empty mask list selects nothing; it does not mean "everything".
  const Listing none = ListWithReader(zip, false, {});
  const Listing txt = ListWithReader(zip, false, {"*.txt"});
  int dirs = 0;
  for (const auto& e : all.Entries) dirs += e.Name.back() == '/';
  EXPECT_GT(dirs, 0);
  EXPECT_EQ(files.Entries.size() + dirs, all.Entries.size());
  EXPECT_EQ(files.Files, static_cast<int>(files.Entries.size()));  // hidden folders are not counted
  EXPECT_EQ(files.TotalUnpacked, all.TotalUnpacked);               // folders add nothing
  EXPECT_TRUE(none.Entries.empty());
  EXPECT_EQ(none.Files, 0);
  // Without this, the loop below would pass on an empty list.
  ASSERT_FALSE(txt.Entries.empty());
  for (const auto& e : txt.Entries) EXPECT_NE(e.Name.find(".txt"), std::string::npos) << e.Name;
  // MakeTree writes three .txt files among five, so the mask has to leave some out.
  EXPECT_LT(txt.Entries.size(), files.Entries.size());
}

TEST(ZipList, TruncatedArchiveListsCompleteEntriesAndTotals) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "a.txt", TextBytes(3000, 1));
  WriteFile(t / "src" / "b.txt", TextBytes(3000, 2));
  const fs::path zip = t / "cut.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + Q(zip) + " a.txt b.txt"), 0);
  std::string bytes = ReadFile(zip);
  // Cuts 10 bytes before the first central header. The directory and the end record are gone, and
  // b.txt loses the tail of its data, while a.txt stays whole.
  bytes.resize(bytes.find(std::string("PK\x01\x02", 4)) - 10);
  WriteFile(zip, bytes);
  TArcDir d;
  int totals = 0, corrupt = 0;
  std::vector<std::string> names;
  d.SetArchiveFile(zip.string());
  d.SetFileSpec({"*"});
  // Leaving Cancel false lets the reader go on without a directory. The count shows that it asks
  // once for the archive, not once per entry.
  d.OnCorruptZipHeader = [&](TObject*, THeaderTypeState, bool& Cancel) {
    ++corrupt;
    Cancel = false;
  };
  d.OnRead = [&](TObject* S, int64_t, int) { names.push_back(static_cast<TArcDir*>(S)->EntryName()); };
  d.OnTotals = [&](TObject*, int64_t, int64_t, int, int) { ++totals; };
  EXPECT_TRUE(d.Activate());
  EXPECT_EQ(corrupt, 1);
  EXPECT_EQ(totals, 1);
  // Only the complete first entry is required; whether the damaged b.txt is listed as well is left
  // open.
  ASSERT_GE(names.size(), 1u);
  EXPECT_EQ(names[0], "a.txt");
}

// A streamed zip (sizes and CRCs in data descriptors) that lost its directory lists every
// entry with the descriptor's figures, as extraction finds them; an entry whose descriptor
// cannot be found runs to the end and closes the list.
TEST(ZipList, DataDescriptorEntriesWithoutDirectory) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  // Compressible text, noise and a very short file, in the order they are named to zip, so that
  // entry i can be checked against files[i].
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", TextBytes(40000, 1)}, {"b.bin", NoiseBytes(30000, 2)}, {"c.txt", TextBytes(100, 3)}};
  for (const auto& [name, data] : files) WriteFile(t / "src" / name, data);
  const fs::path zip = t / "dd.zip";
  // The pipe to cat matters: zip cannot seek back in a pipe to fill in the local headers, so it
  // writes sizes and CRCs behind the data.
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q - a.txt b.bin c.txt | cat > " + Q(zip)), 0);
  std::string bytes = ReadFile(zip);
  // Cut exactly where the directory begins, so the last entry's descriptor stays intact.
  bytes.resize(bytes.find(std::string("PK\x01\x02", 4)));
  WriteFile(zip, bytes);
  const Listing l = ListWithReader(zip, false);
  ASSERT_EQ(l.Entries.size(), files.size());
  int64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& data = files[i].second;
    EXPECT_EQ(l.Entries[i].Name, files[i].first);
    EXPECT_EQ(l.Entries[i].Unpacked, static_cast<int64_t>(data.size()));
    EXPECT_EQ(l.Entries[i].Crc, qp::prim::Crc32Update(0, data.data(), data.size())) << files[i].first;
    // There is no reference for the compressed size here, so it only has to be positive.
    EXPECT_GT(l.Entries[i].Packed, 0);
    total += static_cast<int64_t>(data.size());
  }
  EXPECT_EQ(l.TotalUnpacked, total);

  // The second entry's descriptor is gone: it is listed as the last one.
  const std::size_t second = bytes.find(std::string("PK\x07\x08", 4), bytes.find(std::string("PK\x03\x04", 4), 4));
  // The inner search starts at offset 4, past the first entry's signature, and finds b.bin's local
  // header. The outer one goes on from there to the descriptor behind b.bin's data.
  ASSERT_NE(second, std::string::npos);
  // Spoiling one byte of the signature is enough to hide the descriptor. c.txt is still in the
  // file, but the list must end with two entries.
  bytes[second + 2] = 'X';
  WriteFile(zip, bytes);
  const Listing cut = ListWithReader(zip, false);
  ASSERT_EQ(cut.Entries.size(), 2u);
  EXPECT_EQ(cut.Entries[0].Name, "a.txt");
  EXPECT_EQ(cut.Entries[1].Name, "b.bin");
}

// The archive comment is held in a buffer of ZipCmntBufSize bytes (32000 by default; the
// setter keeps 2000 to 32767).
TEST(ZipList, CommentBufferSize) {
  if (!Have("python3")) GTEST_SKIP() << "python3 not installed";
  TmpDir t;
  const fs::path zip = t / "long.zip";
  WriteFile(t / "mk.py",
            "import sys,zipfile\n"
            "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
            "  z.writestr('a.txt','a'); z.comment=bytes(i%26+97 for i in range(40000))\n");
  ASSERT_EQ(Sh("python3 " + Q(t / "mk.py") + " " + Q(zip)), 0);
  std::string full;
  // The same pattern as in the script, where 97 is 'a'. At 40000 bytes it is longer than both
  // buffer sizes tried, so each expected comment is a prefix of it.
  for (int i = 0; i < 40000; ++i) full += static_cast<char>('a' + i % 26);
  TArcDir d;
  d.SetArchiveFile(zip.string());
  EXPECT_EQ(d.ArchiveComment(), full.substr(0, 32000));
  d.SetZipCmntBufSize(100);  // raised to 2000
  // The file is set again after the size changes, so that the comment is read with the new buffer.
  d.SetArchiveFile(zip.string());
  EXPECT_EQ(d.ArchiveComment(), full.substr(0, 2000));
}

// Covers an archive that does not exist, a folder given as archive, the fixed list of extensions,
// and a call of Activate from inside its own event. Only the last part needs zip.
TEST(ZipList, MissingArchiveAndReentry) {
  TmpDir t;
  TArcDir d;
  std::vector<int> errors;
  int lastAsked = 0;
  d.OnGetZipLastDisk = [&](TObject*, bool&) { ++lastAsked; };
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int E) { errors.push_back(E); };
  d.OnRead = [](TObject*, int64_t, int) {};
  d.SetArchiveFile((t / "nothing.zip").string());
  EXPECT_FALSE(d.Activate());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], 25192);
  // A folder is not an archive file either.
  d.SetArchiveFile(t.path().string());
  EXPECT_FALSE(d.Activate());
  // ArchiveExts holds the patterns of message 26001; setting it changes nothing.
  const auto exts = d.ArchiveExts();
  // Has to stop the test on failure, since exts[30] is read below.
  ASSERT_EQ(exts.size(), 33u);
  EXPECT_EQ(exts.front(), "*.ace");
  EXPECT_EQ(exts[30], "*.zipx");
  EXPECT_EQ(exts.back(), "*.vov");
  d.SetArchiveExts({"*.nope"});
  EXPECT_EQ(d.ArchiveExts(), exts);

  // A plain return, not a skip: the checks above have already run and should be reported as
  // passed.
  if (!Have("zip")) return;
  WriteFile(t / "src" / "a.txt", "a");
  WriteFile(t / "src" / "b.txt", "b");
  const fs::path zip = t / "r.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + Q(zip) + " a.txt b.txt"), 0);
  TArcDir r;
  int reads = 0;
  r.SetArchiveFile(zip.string());
  r.SetFileSpec({"*"});
  r.OnRead = [&](TObject*, int64_t, int) {
    ++reads;
    // The nested call returns true but starts no second listing. Two files therefore give two
    // reads; a nested run would raise the count.
    EXPECT_TRUE(r.Activate());  // refused while running
  };
  r.Activate();
  EXPECT_EQ(reads, 2);
}

namespace {
// Stands in for the machine's drives: whatever path is asked about lies on one removable disk,
// mounted at Mount, present and labelled.
class TRemovable : public TDiskDevices {
 public:
  std::string Mount;
  std::string DriveOf(const std::string&) override { return Mount; }
  uint8_t DriveType(const std::string&) override { return DRIVE_REMOVABLE; }
  bool DiskPresent(const std::string&) override { return true; }
  bool GetVolumeInfo(const std::string&, TDiskVolumeInfo& Info, int&) override {
    Info = TDiskVolumeInfo();
    Info.Label = "PKBACK# 001";
    return true;
  }
};
}  // namespace

// An ordinary one-file zip must be typed as a disk-spanning set merely because its drive is
// removable.
TEST(ZipList, ZipOnRemovableDiskIsReadAsSpannedSet) {
  if (!Have("zip")) GTEST_SKIP() << "Info-ZIP not installed";
  TmpDir t;
  WriteFile(t / "src" / "a.txt", TextBytes(1000, 1));
  const fs::path zip = t / "d.zip";
  ASSERT_EQ(Sh("cd " + Q(t / "src") + " && zip -q " + Q(zip) + " a.txt"), 0);
  TRemovable dev;
  dev.Mount = t.path().string();
  // The devices are replaced globally and before the reader is given its file. dev is a local, so
  // the previous devices must be restored before it goes out of scope; an ASSERT between here and
  // the restore could return early and leave a dangling pointer.
  TDiskDevices* before = SetDiskDevices(&dev);
  TArcDir d;
  d.SetArchiveFile(zip.string());
  d.SetFileSpec({"*"});
  std::vector<std::string> volumes;
  std::vector<int> errors;
  int lastAsked = 0;
  d.OnGetZipLastDisk = [&](TObject*, bool&) { ++lastAsked; };
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int E) { errors.push_back(E); };
  d.OnRead = [&](TObject* S, int64_t, int) { volumes.push_back(static_cast<TArcDir*>(S)->VolumeName()); };
  d.Activate();
  SetDiskDevices(before);
  EXPECT_EQ(d.ArcType(), atZipDS);
  // errors[0] is evaluated only when the check fails, that is, when there is an element to print.
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(lastAsked, 0);  // the disk in the drive is the last one
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0], "PKBACK# 001");
}
