// Zip records from archives written by other tools, and the directory search's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "crypto/core/qpprim.h"
#include "engine/crypt/Crypt.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"
#include "zf_util.h"

namespace {

// Reads zip archives made by command-line tools, taken from samples or patched byte by byte, and
// checks what the directory search finds in them. List runs FindCentralDirectory and then
// ReadCentralEntries on one stream, in that order because the second works from the TZipDirInfo
// that the first fills in. ListBytes puts a byte image into a file and passes it to List, and
// ExpectLocalHeaders checks the resulting offsets against the raw file. The later tests call the
// extra-field, signature and embedded-archive functions directly.
struct Listing {
  int64_t Result = 0;
  TZipDirInfo Info;
  std::vector<TZipCentralEntry> Entries;
  std::string Comment;
};

Listing List(const std::string& Zip) {
  Listing l;
  TFileStream32 s(Zip, fmOpenRead);
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
  // Listing can't do.
  EXPECT_GE(s.Handle, 0) << Zip;
  TMainCommentStream comment;
  l.Result = FindCentralDirectory(s, s.Size(), 0, l.Info, &comment);
  // Called whatever the search returned, so it also has to cope with an Info for which no
  // directory was found.
  ReadCentralEntries(s, l.Info, atZip, l.Entries);
  std::vector<char> c(static_cast<std::size_t>(comment.Size()));
  if (!c.empty()) comment.Read(c.data(), static_cast<int32_t>(c.size()));
  l.Comment.assign(c.begin(), c.end());
  return l;
}

// Every entry's local header is where the directory says (after the offset correction)
// and names the same entry.
void ExpectLocalHeaders(const std::string& Zip, const Listing& L, bool SameNames = true) {
  const auto file = zf::ReadFile(Zip);
  for (const auto& e : L.Entries) {
    // OffsetDelta makes up for bytes put in front of the archive: with 500 of them not counted in
    // the directory, a stored offset of 0 means position 500.
    const int64_t at = static_cast<int64_t>(e.LocalHeaderOffset) + L.Info.OffsetDelta;
    ASSERT_GE(at, 0);
    // 30 is the fixed part of a local header; the name follows it. Both lengths are checked
    // against the file before the bytes are touched.
    ASSERT_LE(static_cast<std::size_t>(at) + 30, file.size()) << e.Name;
    LocalFileHeader h;
    h.Load(&file[static_cast<std::size_t>(at)]);
    EXPECT_EQ(h.Signature, SigLocal) << e.Name;
    ASSERT_LE(static_cast<std::size_t>(at) + 30 + h.NameLength, file.size());
    if (SameNames) {
      // Compared with StoredName, because Name may come from a Unicode path block and then differs
      // from the header's bytes.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[static_cast<std::size_t>(at) + 30]), h.NameLength),
                e.StoredName);
    }
  }
}

std::vector<std::string> Names(const Listing& L) {
  std::vector<std::string> r;
  for (const auto& e : L.Entries) r.push_back(e.Name);
  return r;
}

}  // namespace

TEST(ZipRecords, ArchivesOfOtherTools) {
  zf::TempDir dir;
  zf::WriteText(dir / "f.txt", "hello\n");
  zf::WriteText(dir / "g.txt", std::string(5000, 'g'));
  zf::WriteText(dir / "stub.bin", std::string(777, 'S'));
  // A Unicode path block written by hand: one entry whose CRC matches, one left stale.
  zf::WriteText(dir / "mk7075.py", R"(
import struct, zipfile, zlib
def up(stored, text):
    t = text.encode('utf-8')
    return struct.pack('<HHBI', 0x7075, 5 + len(t), 1, zlib.crc32(stored.encode())) + t
z = zipfile.ZipFile('a.zip', 'w')
i = zipfile.ZipInfo('cafe.txt'); i.extra = up('cafe.txt', 'caf\u00e9.txt'); z.writestr(i, b'one')
i = zipfile.ZipInfo('stale.txt'); i.extra = up('renamed.txt', 'st\u00e4le.txt'); z.writestr(i, b'two')
z.close()
)");
  struct Case {
    std::string Command;
    std::vector<std::string> Names;
    // The states that must be among those found; further ones may be set without failing the row.
    THeaderTypeState MustHave;
    // Expected where zip writes into a pipe: it can't go back to fill in the header, so sizes and
    // CRC follow the data.
    bool DataDescriptor = false;
    bool Aes = false;
    // 777 for both archives behind the stub, whether the stored offsets leave the stub out or "zip
    // -A" has corrected them to include it.
    int64_t ArchiveStart = 0;
  } cases[] = {
      {"zip -q a.zip f.txt g.txt", {"f.txt", "g.txt"}, {htEnding, htCentral, htLocal}},
      {"cat f.txt | zip -q a.zip -", {"-"}, {htEnding, htCentral, htLocal, htLocator, htEnding64}},
      {"zip -q - f.txt g.txt | cat > a.zip", {"f.txt", "g.txt"}, {htEnding, htCentral, htLocal}, true},
      {"cat f.txt | zip -q - - | cat > a.zip", {"-"}, {htEnding, htCentral, htLocal}, true},
      {"zip -q -fz a.zip f.txt g.txt", {"f.txt", "g.txt"}, {htEnding, htCentral, htLocal, htLocator, htEnding64}},
      {"7zz a -tzip -pPW -mem=AES256 a.zip f.txt g.txt", {"f.txt", "g.txt"}, {htEnding, htCentral, htLocal}, false, true},
      {"python3 mk7075.py", {"caf\xC3\xA9.txt", "stale.txt"}, {htEnding, htCentral, htLocal}},
      {"zip -q t.zip f.txt g.txt && cat stub.bin t.zip > a.zip", {"f.txt", "g.txt"}, {htEnding, htCentral}, false, false, 777},
      {"zip -q t.zip f.txt g.txt && cat stub.bin t.zip > a.zip && zip -q -A a.zip", {"f.txt", "g.txt"},
       {htEnding, htCentral, htLocal}, false, false, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    // zip adds to an archive that already exists, so leftovers of the previous row would show up
    // as extra entries.
    std::remove((dir / "a.zip").c_str());
    std::remove((dir / "t.zip").c_str());
    // Leaves out this one row when the tool is missing; the other rows still run.
    if (c.Command.rfind("7zz", 0) == 0 && !zf::HaveTool("7zz")) continue;
    ASSERT_EQ(zf::Run(dir.Path(), c.Command), 0);
    const Listing l = List(dir / "a.zip");
    EXPECT_GT(l.Result, 0);
    // "*" is the intersection of the two sets, so this asks whether MustHave is contained in the
    // state.
    EXPECT_EQ(l.Info.HeaderState * c.MustHave, c.MustHave) << l.Info.HeaderState.Bits();
    EXPECT_EQ(Names(l), c.Names);
    EXPECT_EQ(l.Info.ArchiveStart, c.ArchiveStart);
    EXPECT_EQ(l.Info.TotalEntries(), c.Names.size());
    ExpectLocalHeaders(dir / "a.zip", l);
    for (const auto& e : l.Entries) {
      // "-" is the name zip gives to data from standard input, here the 6 bytes of f.txt.
      if (e.Name == "f.txt" || e.Name == "-") {
        EXPECT_EQ(e.UncompressedSize, 6u);
      }
      if (e.Name == "g.txt") {
        EXPECT_EQ(e.UncompressedSize, 5000u);
      }
      // Bit 3 of the flags, value 8, marks an entry with a data descriptor.
      EXPECT_EQ((e.Header.Flags & 8) != 0, c.DataDescriptor);
      EXPECT_EQ(e.Extra.HasAes, c.Aes);
      if (c.Aes) {
        // Method 99 stands for AES encryption; the real compression method moves into the AES
        // block, where strength 3 means the 256-bit key asked for in the command.
        EXPECT_EQ(e.Header.Method, 99);
        EXPECT_EQ(e.Extra.Aes.Strength, 3);
        EXPECT_EQ(e.Extra.Aes.VendorId[0], 'A');
        // Stored or deflated: the choice is left to the tool, and a file of 6 bytes gains nothing
        // from compression.
        EXPECT_TRUE(e.Extra.Aes.Method == 0 || e.Extra.Aes.Method == 8);
      }
    }
  }
}

TEST(ZipRecords, UnicodePathSample) {
  const Listing l = List(zf::TestData("zip/test_read_format_zip_7075_utf8_paths.zip"));
  // Guards the fixed indexes up to 3 used below.
  ASSERT_GE(l.Entries.size(), 4u);
  int fromBlock = 0;
  for (const auto& e : l.Entries) {
    fromBlock += e.Extra.HasUnicodePath;
    if (e.Extra.HasUnicodePath) {
      EXPECT_EQ(e.Name, e.Extra.UnicodePath);
    }
  }
  // Blocks whose CRC does not match the stored name are left aside: the stored CP437 name.
  EXPECT_EQ(fromBlock, 1);
  EXPECT_EQ(l.Entries[1].Name, "File 2 - \xC3\xB6.txt");
  EXPECT_EQ(l.Entries[2].Name, "File 3 - \xC3\xA4.txt");
  EXPECT_EQ(l.Entries[3].Name, "File 4 - \xC3\xA5.txt");
  EXPECT_TRUE(l.Entries[3].Extra.HasUnicodePath);
}

TEST(ZipRecords, SampleArchivesAgreeWithZipinfo) {
  if (!std::filesystem::is_directory(std::string(QP_TESTDATA) + "/zip"))
    GTEST_SKIP() << "the full zip sample set (../shared/testdata/zip) is not here";
  std::vector<std::string> files;
  for (const auto& d : {zf::TestData("zip"), zf::TestData("zip/from-zip2"), zf::TestData("zip/from-zip2/legacy")}) {
    // With an error code a missing folder gives an empty iteration instead of an exception, and
    // the count below decides whether enough samples were found.
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(d, ec))
      if (f.is_regular_file() && f.path().string().find(".zip") != std::string::npos) files.push_back(f.path());
  }
  ASSERT_GT(files.size(), 30u);
  zf::TempDir dir;
  int compared = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const Listing l = List(f);  // damaged samples must simply not crash
    // Archives that zipinfo can't list cleanly end here; List has already run on them by then.
    if (zf::Run(dir.Path(), "zipinfo -1 '" + f + "' > names.txt") != 0) continue;
    const auto text = zf::ReadFile(dir / "names.txt");
    // "zipinfo -1" prints one name per line, so the newlines are the number of entries.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(static_cast<long>(l.Entries.size()), lines);
    ExpectLocalHeaders(f, l, false);  // some samples spell names differently in the two headers
    ++compared;
  }
  // Without this bound the test would pass with nothing compared, for instance when zipinfo is not
  // installed.
  EXPECT_GT(compared, 25);
}

namespace {

// A stored zip with the given comment bytes after the end record and the given value in
// the comment-length field.
std::vector<uint8_t> ZipWithComment(const std::string& Dir, const std::string& Comment, int LengthField) {
  zf::WriteText(Dir + "/c.txt", "comment test\n");
  // The old archive is removed first, since zip would otherwise update it. "-0" stores the data
  // uncompressed.
  zf::Run(Dir, "rm -f c.zip && zip -q -0 c.zip c.txt");
  auto z = zf::ReadFile(Dir + "/c.zip");
  // zip wrote no comment, so the end record closes the file and its last two bytes are the length
  // field. The value need not agree with the comment appended next, which is how the mismatch
  // cases are made.
  PutU16(&z[z.size() - 2], static_cast<uint16_t>(LengthField));
  z.insert(z.end(), Comment.begin(), Comment.end());
  return z;
}

Listing ListBytes(const std::string& Dir, const std::vector<uint8_t>& Bytes) {
  zf::WriteFile(Dir + "/x.zip", Bytes);
  return List(Dir + "/x.zip");
}

}  // namespace

TEST(ZipRecords, EndRecordSearch) {
  zf::TempDir dir;
  const std::string d = dir.Path();
  {
    SCOPED_TRACE("comment of 100 bytes");
    const std::string c(100, 'c');
    const Listing l = ListBytes(d, ZipWithComment(d, c, 100));
    EXPECT_GT(l.Result, 0);
    EXPECT_EQ(l.Comment, c);
  }
  {
    SCOPED_TRACE("comment length field too small: the bytes to the end are the comment");
    const std::string c(100, 'c');
    // The field says 50 but 100 bytes follow; the whole 100 must come back.
    const Listing l = ListBytes(d, ZipWithComment(d, c, 50));
    EXPECT_GT(l.Result, 0);
    EXPECT_EQ(l.Comment, c);
    EXPECT_EQ(Names(l), std::vector<std::string>{"c.txt"});
  }
  {
    SCOPED_TRACE("longest comment, holding end-record signatures of its own");
    // 65535 is the largest value of the 16-bit length field, so the search has to reach back 65535
    // + 22 bytes from the end.
    std::string c(65535, 'x');
    // A complete 22-byte end record with comment length 3. Even the copy nearest the end, at
    // 65505, has 8 bytes behind it, so none of the three reaches the end of the file. The length
    // is passed explicitly below because of the zero bytes inside.
    const char fake[] = "PK\x05\x06\0\0\0\0\x01\0\x01\0\x10\0\0\0\x05\0\0\0\x03\0";
    for (std::size_t at : {std::size_t{10}, std::size_t{40000}, std::size_t{65535 - 30}})
      c.replace(at, 22, fake, 22);
    const Listing l = ListBytes(d, ZipWithComment(d, c, 65535));
    EXPECT_GT(l.Result, 0);
    EXPECT_EQ(l.Comment.size(), 65535u);
    EXPECT_EQ(Names(l), std::vector<std::string>{"c.txt"});
  }
  {
    SCOPED_TRACE("a signature in the comment whose length does not reach the end is passed over");
    std::string c(60, 'y');
    // This record claims no comment, yet 38 of the 60 bytes follow it.
    c.replace(0, 22, std::string("PK\x05\x06", 4) + std::string(18, '\0'));  // comment length 0
    auto z = ZipWithComment(d, c, 60);
    const Listing l = ListBytes(d, z);
    // The real record starts 22 + 60 = 82 bytes before the end.
    EXPECT_EQ(l.Info.EndRecordPos, static_cast<int64_t>(z.size()) - 82);
    EXPECT_EQ(Names(l), std::vector<std::string>{"c.txt"});
  }
  {
    // An archive with no entries: the record at the first byte counts when it counts
    // nothing; bytes behind it (after its comment or not) are the comment's, as behind a
    // record with entries.
    SCOPED_TRACE("only an end record at offset 0");
    std::vector<uint8_t> z(22);
    EndOfCentralDir e;
    e.Store(z.data());
    const Listing l = ListBytes(d, z);
    // -1 although the archive is valid: there is no entry to point at, so EmptyArchive must be
    // asked, not the result alone.
    EXPECT_EQ(l.Result, -1);
    EXPECT_TRUE(l.Info.EmptyArchive());
    EXPECT_EQ(l.Info.EndRecordPos, 0);
    // 11 bytes follow the record. With length 0 or 4 the comment is still the whole "abcdGARBAGE",
    // not just "abcd".
    for (const uint16_t commentLength : {0, 4}) {
      e.CommentLength = commentLength;
      std::vector<uint8_t> t(22);
      e.Store(t.data());
      const std::string rest = "abcdGARBAGE";
      t.insert(t.end(), rest.begin(), rest.end());
      const Listing trailing = ListBytes(d, t);
      EXPECT_EQ(trailing.Result, -1);
      EXPECT_TRUE(trailing.Info.EmptyArchive());
      EXPECT_EQ(trailing.Comment, rest);
    }
    // One that counts entries is none.
    e.CommentLength = 0;
    // A record at offset 0 has no room in front of it for the entry it now counts, so it must not
    // be accepted.
    e.EntriesTotal = e.EntriesThisDisk = 1;
    e.Store(z.data());
    z.resize(27);
    EXPECT_TRUE(ListBytes(d, z).Info.ZipStructureNotFound());
  }
  {
    SCOPED_TRACE("500 bytes in front, offsets not counting them");
    auto z = ZipWithComment(d, "", 0);
    // The directory offset in the end record is now 500 too low, and the search has to work out
    // that difference itself.
    z.insert(z.begin(), 500, 0xEE);
    const Listing l = ListBytes(d, z);
    EXPECT_GT(l.Result, 500);
    EXPECT_EQ(l.Info.SfxOffset, 0);
    EXPECT_EQ(l.Info.OffsetDelta, 500);
    EXPECT_EQ(l.Info.ArchiveStart, 500);
  }
  {
    SCOPED_TRACE("enciphered end record");
    auto z = ZipWithComment(d, "", 0);
    uint8_t* end = &z[z.size() - 22];
    // Gives the record the signature of its enciphered form. The count of 1 expected below shows
    // that the search hands back deciphered fields.
    PutU32(end, SigEndEnc);
    EncryptZipHeaderRecord(end, zkEnd);
    const Listing l = ListBytes(d, z);
    EXPECT_GT(l.Result, 0);
    EXPECT_TRUE(l.Info.EndEnciphered);
    EXPECT_EQ(l.Info.End.EntriesTotal, 1);
  }
  {
    SCOPED_TRACE("central directory gone: the first local header");
    auto z = ZipWithComment(d, "", 0);
    // The directory offset is at byte 16 of the 22-byte end record, so 6 bytes from the end.
    // Overwriting the first byte there destroys the only central header's signature.
    const uint32_t cd = GetU32(&z[z.size() - 6]);
    z[cd] = 'X';
    const Listing l = ListBytes(d, z);
    // 0 is a real position here, the start of the file; a failed search gives -1.
    EXPECT_EQ(l.Result, 0 + 0);  // the local header at offset 0
    EXPECT_EQ(l.Info.HeaderState, THeaderTypeState{htLocal});
  }
  {
    SCOPED_TRACE("the large end record of this engine");
    auto z = ZipWithComment(d, "", 0);
    EndOfCentralDir e;
    e.Load(&z[z.size() - 22]);
    LargeEndOfCentralDir big;
    big.EntriesThisDisk = big.EntriesTotal = 1;
    big.CentralDirSize = e.CentralDirSize;
    big.CentralDirOffset = e.CentralDirOffset;
    // The ordinary end record is cut off, leaving the large one as the only way to the directory.
    z.resize(z.size() - 22);
    std::vector<uint8_t> rec(46);
    big.Store(rec.data());
    z.insert(z.end(), rec.begin(), rec.end());
    const Listing l = ListBytes(d, z);
    EXPECT_EQ(l.Result, e.CentralDirOffset);
    EXPECT_EQ(l.Info.TotalEntries(), 1u);
    EXPECT_EQ(Names(l), std::vector<std::string>{"c.txt"});
  }
}

TEST(ZipRecords, ExtraFields) {
  // Builds one extra-field block: a 16-bit id, a 16-bit data size, then the data.
  auto block = [](uint16_t id, std::vector<uint8_t> data) {
    std::vector<uint8_t> b(4);
    PutU16(&b[0], id);
    PutU16(&b[2], static_cast<uint16_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  auto u64 = [](uint64_t v) {
    std::vector<uint8_t> b(8);
    PutU64(b.data(), v);
    return b;
  };
  const std::vector<uint8_t> aes = block(AesExtraId, {2, 0, 'A', 'E', 3, 8, 0});
  {
    SCOPED_TRACE("Zip64 block of 16 bytes and an AES block; 2^32 + 5");
    // The uncompressed size comes first in the block. 2^32 + 5 must split into 5 in the 32-bit
    // variable and 1 in UncompressedHigh.
    auto z = u64((1ull << 32) + 5);
    auto c = u64(7);
    z.insert(z.end(), c.begin(), c.end());
    auto field = block(Zip64ExtraId, z);
    field.insert(field.end(), aes.begin(), aes.end());
    // 0xFFFFFFFF in a 32-bit size field says that the true value is in the Zip64 block.
    uint32_t usize = 0xFFFFFFFF, csize = 0xFFFFFFFF;
    TZipExtraState st;
    std::vector<std::pair<int, int>> hooks;
    ParseExtraField(field.data(), field.size(), 0, {&usize, &csize, nullptr}, "n", st,
                    [&](int k, int len, int64_t) { hooks.push_back({k, len}); });
    EXPECT_EQ(usize, 5u);
    EXPECT_EQ(st.UncompressedHigh, 1);
    EXPECT_EQ(csize, 7u);
    EXPECT_EQ(st.CompressedHigh, 0);
    EXPECT_TRUE(st.HasZip64);
    ASSERT_TRUE(st.HasAes);
    EXPECT_EQ(st.Aes.VendorVersion, 2);
    EXPECT_EQ(st.Aes.Strength, 3);
    EXPECT_EQ(st.Aes.Method, 8);
    // The hook runs once per block, in field order: 16 bytes of Zip64 data with kind 1, then 7
    // bytes of AES data with kind 0.
    EXPECT_EQ(hooks, (std::vector<std::pair<int, int>>{{1, 16}, {0, 7}}));
  }
  {
    SCOPED_TRACE("Unicode path and AES; a stale path block; a block running past the end");
    const std::string stored = "Ru.txt", utf = "\xD0\xAF.txt";
    // Version 1, then four bytes for the CRC of the stored name, filled in on the next line. The
    // UTF-8 name follows.
    std::vector<uint8_t> up{1, 0, 0, 0, 0};
    PutU32(&up[1], qp::prim::Crc32Update(0, stored.data(), stored.size()));
    up.insert(up.end(), utf.begin(), utf.end());
    auto field = block(UnicodePathExtraId, up);
    field.insert(field.end(), aes.begin(), aes.end());
    TZipExtraState st;
    ParseExtraField(field.data(), field.size(), 1, {}, stored, st);
    EXPECT_TRUE(st.HasAes);
    EXPECT_EQ(ZipEntryName(atZip, nullptr, 0, stored, st), utf);

    // The same state is used again with a name whose CRC differs, so the flag set by the first
    // call has to be cleared, not just left alone.
    ParseExtraField(field.data(), field.size(), 1, {}, "Other.txt", st);
    EXPECT_FALSE(st.HasUnicodePath);
    EXPECT_EQ(ZipEntryName(atZip, nullptr, 0, "Other.txt", st), "Other.txt");

    auto cut = block(SizeHighExtraId, {1, 0, 2, 0, 3, 0, 0, 0});
    // The block still claims 8 data bytes but 6 are left, so its values must not be taken:
    // CompressedHigh stays 0.
    cut.resize(cut.size() - 2);  // runs past the field's end
    ParseExtraField(cut.data(), cut.size(), 1, {}, "n", st);
    EXPECT_EQ(st.CompressedHigh, 0);
    auto strong = block(StrongEncryptionExtraId, {1, 2, 3});
    ParseExtraField(strong.data(), strong.size(), 1, {}, "n", st);
    EXPECT_TRUE(st.StrongEncryption);
  }
  {
    SCOPED_TRACE("ReadExtraField leaves the stream behind the field");
    auto field = block(SizeHighExtraId, {1, 0, 2, 0, 3, 0, 0, 0});
    // 4 header bytes, 8 data bytes and this one make a field of 13. The stream starts at 3 and
    // must end at 16, in front of the "z", though the last byte belongs to no block.
    field.push_back(0xAB);  // a stray byte that makes no block
    TMemoryStream32 m;
    m.Write("abc", 3);
    m.Write(field.data(), static_cast<int32_t>(field.size()));
    m.Write("z", 1);
    m.SetPosition(3);
    TZipExtraState st;
    ReadExtraField(m, static_cast<int>(field.size()), false, 1, {}, "n", st);
    EXPECT_EQ(m.Position(), 3 + static_cast<int64_t>(field.size()));
    EXPECT_EQ(st.CompressedHigh, 1);
    EXPECT_EQ(st.UncompressedHigh, 2);
    EXPECT_EQ(st.OffsetHigh, 3);
  }
}

TEST(ZipRecords, Signatures) {
  // Starts as true so that the first row, which expects false, fails if the function leaves it
  // unset.
  bool enc = true;
  EXPECT_EQ(MakeZipSignature(0, false), SigLocal);
  EXPECT_EQ(MakeZipSignature(0, true), SigLocalEnc);
  EXPECT_EQ(MakeZipSignature(1, true), SigCentralEnc);
  // Asking for an enciphered end record gives the plain SigEnd, unlike the local and central
  // kinds.
  EXPECT_EQ(MakeZipSignature(2, true), SigEnd);
  EXPECT_EQ(MakeZipSignature(5, false), SigSpanMarker);
  // A signature of the wanted kind returns that kind, otherwise 6. The plain, enciphered and large
  // end records share kind 2; the Zip64 end record does not belong to it, nor does a value one
  // byte off.
  struct {
    uint32_t Value;
    int Kind, Expect;
    bool Enc;
  } t[] = {{SigLocal, 0, 0, false},      {SigLocalEnc, 0, 0, true},  {SigCentral, 0, 6, false},
           {SigCentralEnc, 1, 1, true},  {SigEnd, 2, 2, false},      {SigEndEnc, 2, 2, true},
           {SigLargeEnd, 2, 2, false},   {SigLargeEndEnc, 2, 2, true}, {0x06054D50, 2, 6, false},
           {SigZip64End, 2, 6, false}};
  for (const auto& c : t) {
    EXPECT_EQ(ClassifyZipSignature(c.Value, c.Kind, enc), c.Expect) << std::hex << c.Value;
    EXPECT_EQ(enc, c.Enc) << std::hex << c.Value;
  }
  EXPECT_TRUE(IsEncipheredHeaderSignature(SigLargeEndEnc));
  EXPECT_FALSE(IsEncipheredHeaderSignature(SigLargeEnd));
  EXPECT_TRUE(IsEntryHeaderSignature(SigCentralEnc));
  EXPECT_FALSE(IsEntryHeaderSignature(SigEnd));
  EXPECT_TRUE(IsLargeEndSignature(SigLargeEndEnc));
}

TEST(ZipRecords, EmbeddedAndFirstLocalHeader) {
  zf::TempDir dir;
  zf::WriteText(dir / "f.txt", "x\n");
  // 20000 zero bytes in front of the archive, so the local header starts at exactly 20000.
  ASSERT_EQ(zf::Run(dir.Path(), "zip -q t.zip f.txt && head -c 20000 /dev/zero > a.bin && cat a.bin t.zip > s.zip"), 0);
  TFileStream32 s(dir / "s.zip", fmOpenRead);
  bool enc = true;
  THeaderTypeState st;
  EXPECT_EQ(FindEmbeddedZipOffset(s, enc, &st), 20000);
  EXPECT_FALSE(enc);
  EXPECT_EQ(st, THeaderTypeState{htLocal});
  // An arbitrary position that FindFirstLocalHeader has to restore after its search.
  s.SetPosition(123);
  LocalFileHeader h;
  EXPECT_EQ(FindFirstLocalHeader(s, h), 20000);
  EXPECT_EQ(s.Position(), 123);
  EXPECT_EQ(h.NameLength, 5);
  // Two bytes of text, shorter than a signature: both searches must answer -1.
  TFileStream32 f(dir / "f.txt", fmOpenRead);
  EXPECT_EQ(FindEmbeddedZipOffset(f, enc), -1);
  EXPECT_EQ(FindFirstLocalHeader(f, h), -1);
}
