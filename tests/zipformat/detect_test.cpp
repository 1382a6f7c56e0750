// Archive type detection against files made by the installed tools and the sample archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <random>

#include "engine/detect/ArcType.h"
#include "engine/component/Base.h"
#include "engine/io/Streams.h"
#include "zf_util.h"

namespace {

// Checks archive type detection by type and start offset, on files written by installed tools, on
// sample archives and on byte vectors put together in memory. Two small helpers pass a file or a
// vector to DetectArcType and return its result, which the tests compare with tables of expected
// answers. Truncated and random input shows that detection ends with an answer on damaged data.
// Other tests call the signature, extension and method name lookups directly, and the last one
// builds executables by hand to reach the different ways of finding an archive behind a stub.
TArcDetection DetectFile(const std::string& Name) {
  TArcDetection d;
  TFileStream32 s(Name, fmOpenRead);
  EXPECT_GE(s.Handle, 0) << Name;
  DetectArcType(&s, Name, d);
  return d;
}

// The name passed on is empty, so the answer rests on the bytes alone, with no extension to help.
// An empty vector skips the write and leaves a stream of size 0.
TArcDetection DetectBytes(const std::vector<uint8_t>& Bytes) {
  TMemoryStream32 m;
  if (!Bytes.empty()) m.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  TArcDetection d;
  DetectArcType(&m, "", d);
  return d;
}

}  // namespace

TEST(Detection, FilesOfTheInstalledTools) {
  zf::TempDir dir;
  zf::WriteText(dir / "f.txt", "A small text file for the archivers.\n");
  std::string big;
  // The fixed seed gives the same bytes on each run. They hardly compress, so 300000 bytes split
  // at 64k need several volumes and sp.z01 comes into being.
  std::mt19937 rng(7);
  for (int i = 0; i < 300000; ++i) big += static_cast<char>(rng());
  zf::WriteText(dir / "big.bin", big);
  zf::WriteText(dir / "stub.bin", std::string(777, 'S'));
  // This stub is 2 + 1998 = 2000 bytes long and starts with MZ, which turns the expected type into
  // atZipExe. The 777-byte stub has no such start and leaves it atZip.
  std::string mz = "MZ" + std::string(1998, '\0');
  zf::WriteText(dir / "mz.bin", mz);
  zf::WriteText(dir / "mime.txt", "From: a@b\nMIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\nQUJD\n");
  ASSERT_EQ(zf::Run(dir.Path(), "zip -q t.zip f.txt"), 0);
  // The size of /bin/true differs between systems, so the expected offset is measured here instead
  // of written as a number.
  const int64_t elfSize = static_cast<int64_t>(zf::ReadFile("/bin/true").size());

  // Start is the offset of the archive in the file, or -1 where none is recognised. Some stubbed
  // zips appear twice, once simply joined and once after zip -A has corrected the stored offsets,
  // and both must give the same start. A tar with a volume label starts at 512, behind the label's
  // header block.
  struct Case {
    std::string Tool, Command, File;
    TArcType Type;
    int64_t Start;
  } cases[] = {
      {"zip", "cp t.zip a.zip", "a.zip", atZip, 0},
      {"zip", "cp t.zip a.jar", "a.jar", atJar, 0},
      {"zip", "cat stub.bin t.zip > a.zip", "a.zip", atZip, 777},
      {"zip", "cat stub.bin t.zip > a.zip && zip -q -A a.zip", "a.zip", atZip, 777},
      {"zip", "cat mz.bin t.zip > a.exe", "a.exe", atZipExe, 2000},
      {"zip", "cat mz.bin t.zip > a.exe && zip -q -A a.exe", "a.exe", atZipExe, 2000},
      {"zip", "cat /bin/true t.zip > a.run && zip -q -A a.run", "a.run", atZipExe, elfSize},
      {"zip", "head -c 100 /dev/zero > z.bin && cat z.bin t.zip > a.zip", "a.zip", atZip, 100},
      {"zip", "cp t.zip a.zip && zip -q -d a.zip f.txt", "a.zip", atZip, 0},  // no entries left
      {"python3", "python3 -c 'import zipfile; zipfile.ZipFile(\"a.zip\", \"w\").close()'", "a.zip", atZip, 0},
      {"zip", "zip -q -s 64k sp.zip big.bin", "sp.zip", atZipMV, 0},
      {"zip", "zip -q -s 64k sp.zip big.bin", "sp.z01", atUnsupported, -1},
      {"tar", "tar cf a.tar f.txt", "a.tar", atTar, 0},
      {"tar", "tar cf a.tar -V LABEL f.txt", "a.tar", atTar, 512},
      {"gzip", "gzip -c f.txt > a.gz", "a.gz", atGZip, 0},
      {"gzip", "tar czf a.tgz f.txt", "a.tgz", atGZip, 0},
      {"bzip2", "bzip2 -c big.bin > a.bz2", "a.bz2", atBz2, 0},
      {"compress", "compress -c big.bin > a.Z", "a.Z", atGZip, 0},
      {"arj", "arj a a.arj f.txt", "a.arj", atArj, 0},
      {"arj", "arj a a.arj f.txt && cat /bin/true a.arj > a.run", "a.run", atArjExe, elfSize},
      {"gcab", "gcab -c a.cab f.txt", "a.cab", atCab, 0},
      {"7zz", "7zz a a.7z f.txt", "a.7z", atUnknown, -1},
      {"uuencode", "uuencode f.txt f.txt > a.uue", "a.uue", atUUE, 0},
      {"uuencode", "uuencode -m f.txt f.txt > a.b64", "a.b64", atUUE, 0},
      {"uuencode", "chmod 400 f.txt && uuencode f.txt f.txt > r.uue", "r.uue", atUUE, 0},  // mode 400
      {"cat", "true", "mime.txt", atB64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    // A missing tool counts as a failure, not a skip, but the remaining rows still run.
    if (!zf::HaveTool(c.Tool)) {
      ADD_FAILURE() << c.Tool << " is not installed";
      continue;
    }
    // Clears the previous row's output, which zip would otherwise update. The patterns spare
    // t.zip, f.txt and the stubs, which later rows still need.
    zf::Run(dir.Path(), "rm -f a.* sp.*");
    ASSERT_EQ(zf::Run(dir.Path(), c.Command), 0);
    const TArcDetection d = DetectFile(dir / c.File);
    EXPECT_EQ(EnumName(d.ArcType), EnumName(c.Type));
    EXPECT_EQ(d.StartOffset, c.Start);
    // The size is that of the whole file, stub included, and not the part from StartOffset on.
    EXPECT_EQ(d.ArchiveSize, static_cast<int64_t>(zf::ReadFile(dir / c.File).size()));
  }
}

TEST(Detection, SampleArchives) {
  struct Case {
    std::string File;
    TArcType Type;
    int64_t Start;
  } cases[] = {
      {"lha/lha213/lh5.lzh", atLha, 0},
      {"lha/lh2_222/lh0.lzh", atLha, 0},
      {"lha/lha213/sfx.exe", atLhaExe, 1636},
      {"rar/test_read_format_rar.rar", atRar, 0},
      {"rar/test_read_format_rar4_encrypted.rar", atRar, 0},
      {"cab/test_read_format_cab_1.cab", atCab, 0},
      {"cab/test_read_format_cab_multi.p1.cab", atCab, 0},
      {"7z/test_read_format_7zip_lzma2.7z", atUnknown, -1},
      {"zip/test_read_format_zip.zip", atZip, 0},
      {"zip/test_read_format_zip_comment_stored_2.zip", atZip, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const TArcDetection d = DetectFile(zf::TestData(c.File));
    EXPECT_EQ(EnumName(d.ArcType), EnumName(c.Type));
    EXPECT_EQ(d.StartOffset, c.Start);
  }
  // Every sample gives some answer without reading beyond its end (checked under ASan).
  for (const char* folder : {"zip", "rar", "cab", "7z", "lha/lha213", "lha/generated"}) {
    // With an error code the iterator yields no entries for a folder it cannot open, where the
    // other form would throw.
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(zf::TestData(folder), ec))
      if (f.is_regular_file()) DetectFile(f.path());
  }
}

TEST(Detection, NonArchives) {
  EXPECT_EQ(DetectBytes({}).ArcType, atNA);
  // The bytes begin with a valid local header signature, so the answer atNA shows that the length
  // counts before the signature does.
  std::vector<uint8_t> pk19 = {'P', 'K', 3, 4};
  pk19.resize(19);
  EXPECT_EQ(DetectBytes(pk19).ArcType, atNA);  // 19 bytes are never an archive
  std::mt19937 rng(12345);
  std::vector<uint8_t> random(100000);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  const TArcDetection r = DetectBytes(random);
  EXPECT_EQ(EnumName(r.ArcType), "atUnknown");
  EXPECT_EQ(r.StartOffset, -1);
  std::vector<uint8_t> pkg5 = {'P', 'K', 'G', '5'};
  pkg5.resize(100);
  EXPECT_EQ(DetectBytes(pkg5).ArcType, atUnknown);

  // Every truncation of real archives: never a crash, never a read past the end.
  zf::TempDir dir;
  zf::WriteText(dir / "f.txt", std::string(3000, 'q'));
  ASSERT_EQ(zf::Run(dir.Path(), "zip -q a.zip f.txt && tar cf a.tar f.txt && cat /bin/true a.zip > a.run"), 0);
  for (const char* name : {"a.zip", "a.tar"}) {
    const auto full = zf::ReadFile(dir / name);
    // Steps by one byte through the first 600 lengths, where the headers are, then by 97 to keep
    // the number of runs small on the longer tar.
    for (std::size_t n = 0; n <= full.size(); n += (n < 600 ? 1 : 97)) {
      const TArcDetection d = DetectBytes(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n)));
      if (n <= 19) {
        EXPECT_EQ(d.ArcType, atNA);
      }
      // An end record without a comment is 22 bytes, so up to full.size() - 22 no byte of it is
      // present. Longer cuts hold part of it and are only run, without a fixed expectation.
      if (std::string(name) == "a.zip" && n > 19 && n + 22 <= full.size()) {
        EXPECT_EQ(EnumName(d.ArcType), "atUnsupported") << n;  // a zip without its end record
      }
    }
  }
  const auto run = zf::ReadFile(dir / "a.run");
  for (std::size_t n = 0; n <= run.size(); n += 1013)
    DetectBytes(std::vector<uint8_t>(run.begin(), run.begin() + static_cast<long>(n)));
}

TEST(Detection, SignatureTable) {
  // Normal is the answer expected for a first argument of 0, Exe for 1, the case of an archive
  // behind a stub. Types with no self-extracting form give atUnsupported there. Some signatures
  // need just two bytes, such as Z O, while others depend on all four: P K 3 4 is a zip but P K G
  // 4 is nothing.
  struct Case {
    std::vector<uint8_t> Bytes;
    TArcType Normal, Exe;
  } cases[] = {
      {{'B', 'H', 5, 7}, atBh, atBhExe},           {{'Z', 'O', 'O', ' '}, atZoo, atUnsupported},
      {{'R', 'a', 'r', '!'}, atRar, atRarExe},     {{'P', 'K', 'G', '5'}, atUnknown, atUnknown},
      {{'M', 'S', 'C', 'F'}, atCab, atCabExe},     {{0xB7, 0xDF, 0x54, 0x57}, atArc, atArcExe},
      {{0x13, 0x5D, 0x65, 0x8C}, atMsGZ, atUnsupported},
      {{'x', 'x', '-', 'l'}, atLha, atLhaExe},     {{0x1A, 0x02, 0, 0}, atArc, atUnsupported},
      {{0x1A, 0x09, 0, 0}, atArc, atArcExe},       {{0x1A, 0x0B, 0, 0}, atPak, atPakExe},
      {{0x1F, 0x8B, 8, 0}, atGZip, atUnsupported}, {{0x25, 0x21, 0, 0}, atGZip, atUnsupported},
      {{'H', 'A', 0, 0}, atHA, atUnsupported},     {{'P', 'K', 3, 4}, atZip, atZipExe},
      {{'P', 'L', 3, 4}, atZip, atZipExe},         {{'P', 'K', 'G', '4'}, atNA, atNA},
      {{'P', 'K', 'C', 'I'}, atNA, atNA},          {{'Z', 'O', 0, 0}, atZoo, atUnsupported},
      {{0xB7, 0x92, 0, 0}, atArcExe, atArcExe},    {{0x60, 0xEA, 0, 0}, atArj, atArjExe},
      {{'a', 'b', 'c', 'd'}, atNA, atNA},
  };
  for (const Case& c : cases) {
    int64_t s = -1;
    EXPECT_EQ(EnumName(ClassifySignature(0, c.Bytes.data(), s)), EnumName(c.Normal)) << int(c.Bytes[0]);
    EXPECT_EQ(EnumName(ClassifySignature(1, c.Bytes.data(), s)), EnumName(c.Exe)) << int(c.Bytes[0]);
  }
  int64_t s = -1;
  // The third argument is an output: for this signature behind a stub the call itself sets the
  // start offset. The temporary vector lives until the end of the statement, so its pointer stays
  // valid during the call.
  ClassifySignature(1, std::vector<uint8_t>{0xB7, 0xDF, 0x54, 0x57}.data(), s);
  EXPECT_EQ(s, 7716);
}

TEST(Detection, SetsTablesAndNames) {
  EXPECT_FALSE(IsArchiveType(atNA));
  EXPECT_FALSE(IsArchiveType(atUnknown));
  EXPECT_TRUE(IsArchiveType(atZoo));
  EXPECT_FALSE(IsArchiveType(static_cast<TArcType>(40)));
  EXPECT_TRUE(CanExtractArcType(atZipMV));
  EXPECT_FALSE(CanExtractArcType(atJarExe));
  EXPECT_FALSE(CanExtractArcType(atPak));
  EXPECT_TRUE(CanCompressArcType(atZipMV));
  EXPECT_FALSE(CanCompressArcType(atZipExe));
  EXPECT_TRUE(CanHaveComment(atZip));
  EXPECT_FALSE(CanHaveComment(atJar));
  EXPECT_TRUE(IsOutsideLibraryType(atRarExe));
  EXPECT_TRUE(IsSfxType(atPakExe));
  EXPECT_FALSE(IsSfxType(atJarExe));
  // The results are positions in a fixed table, so inserting an extension ahead of these shifts
  // them. Case is ignored, and an unknown extension gives -1.
  EXPECT_EQ(IndexOfArchiveExt(".ace"), 1);
  EXPECT_EQ(IndexOfArchiveExt(".ZIP"), 27);
  EXPECT_EQ(IndexOfArchiveExt(".vov"), 30);
  EXPECT_EQ(IndexOfArchiveExt(".7z"), -1);
  for (const char* name : {"a.bz2", "A.BZ2", "x.tar.bz", "b.tbz2", "dir.d/c.TbZ"}) EXPECT_TRUE(IsBzip2Name(name)) << name;
  // Only the ending counts, and it needs its dot: bz2 alone fails, as do a further extension and a
  // trailing slash.
  for (const char* name : {"", ".bz2x", "a.bz2.zip", "a.gz", "bz2", "a.tbz2/"}) EXPECT_FALSE(IsBzip2Name(name)) << name;
  EXPECT_EQ(GetMethodName(atZip, 0, 0), "Stored");
  EXPECT_EQ(GetMethodName(atZip, 12, 0), "BZip2");
  // In a zip, method 99 marks AES encryption, so the name comes from the last argument, the real
  // method 98.
  EXPECT_EQ(GetMethodName(atZip, 99, 0, false, 98), "PPMd");
  // The folder argument takes precedence over the method: 77 has no name of its own, as the next
  // line shows.
  EXPECT_EQ(GetMethodName(atZip, 77, 0, true), "<Dir>");
  EXPECT_EQ(GetMethodName(atZip, 77, 0), "Unsupported");
  // Both cabinet values have 0x15 in the high byte. The low byte, 3 or 5, makes the difference in
  // the name.
  EXPECT_EQ(GetMethodName(atCab, 0x1503, 0), "Lzx");
  EXPECT_EQ(GetMethodName(atCab, 0x1505, 0), "Lzx5");
  EXPECT_EQ(GetMethodName(atLha, '5', 0), "Frozen-5");
  EXPECT_EQ(GetMethodName(atArc, 30, 0), "<Dir>");
  EXPECT_EQ(GetMethodName(atPak, 11, 0), "Distill");
  // 0x1E1F is the byte pair 1F 1E read low byte first, the magic number of pack files.
  EXPECT_EQ(GetMethodName(atGZip, 3, 0x1E1F), "PackMAGIC");
  EXPECT_EQ(GetMethodName(atRar, '3', 0), "Normal");
  EXPECT_EQ(GetMethodName(atTar, 0, 0), "Tarred");
  EXPECT_EQ(GetMethodName(atNA, 0, 0), "Unsupported");
}

TEST(Detection, ArchiveFileOfAComponent) {
  zf::TempDir dir;
  zf::WriteText(dir / "f.txt", "x");
  ASSERT_EQ(zf::Run(dir.Path(), "zip -q a.zip f.txt"), 0);
  TArcDetection d;
  EXPECT_TRUE(DetectArchiveFile(dir / "a.zip", d));
  EXPECT_EQ(d.ArcType, atZip);
  EXPECT_EQ(d.FileName, dir / "a.zip");
  EXPECT_NE(d.ArcDate, 0u);
  // The result is true even for a missing file, so callers must look at ArcType to learn whether
  // there is an archive. Since d still holds the values of a.zip, the empty FileName also shows
  // that old results are cleared.
  EXPECT_TRUE(DetectArchiveFile(dir / "missing.zip", d));
  EXPECT_EQ(d.ArcType, atNA);
  EXPECT_TRUE(d.FileName.empty());
  EXPECT_TRUE(DetectArchiveFile(dir.Path(), d));  // a folder
  EXPECT_EQ(d.ArcType, atNA);
  EXPECT_TRUE(d.FileName.empty());
}

namespace {

// A minimal PE32 image whose string table holds Strings as ids 1, 2, ...
std::vector<uint8_t> MakePe(const std::vector<std::string>& Strings) {
  // The first 0x200 bytes hold the headers and the rest is the resource section. Strings start at
  // 0x258, two bytes of which go to string 0, and nothing checks that they fit before 0x400.
  std::vector<uint8_t> f(0x400, 0);
  auto u16 = [&](std::size_t at, uint16_t v) { f[at] = v & 0xFF; f[at + 1] = v >> 8; };
  auto u32 = [&](std::size_t at, uint32_t v) { u16(at, v & 0xFFFF); u16(at + 2, v >> 16); };
  f[0] = 'M';
  f[1] = 'Z';
  // The field at 0x3C of the DOS header gives the position of the PE signature.
  u32(0x3C, 0x40);
  std::memcpy(&f[0x40], "PE\0\0", 4);
  u16(0x44, 0x14C);  // machine
  u16(0x46, 1);      // sections
  u16(0x54, 0xE0);   // optional header size
  const std::size_t opt = 0x58;
  u16(opt, 0x10B);
  // In PE32 the data directories begin 96 bytes into the optional header, at 8 bytes each, so the
  // resource entry, number 2, is 16 bytes further.
  u32(opt + 96 + 16, 0x1000);  // resource directory RVA
  u32(opt + 96 + 20, 0x200);
  const std::size_t sec = opt + 0xE0;
  std::memcpy(&f[sec], ".rsrc", 5);
  u32(sec + 8, 0x200);
  // The section is mapped at RVA 0x1000 and stored at file offset 0x200, so a reader turns an RVA
  // into a file position by subtracting 0xE00.
  u32(sec + 12, 0x1000);
  u32(sec + 16, 0x200);
  u32(sec + 20, 0x200);
  const std::size_t r = 0x200;
  // A resource directory has 16 bytes, with its count of id entries at 14, and then entries of 8
  // bytes. The next level therefore starts at 0x18. The high bit in an entry's offset marks a
  // further directory, and such offsets count from the start of the section.
  u16(r + 14, 1);  // root: one id entry, string tables
  u32(r + 16, 6);
  u32(r + 20, 0x80000000u | 0x18);
  u16(r + 0x18 + 14, 1);  // strings 0..15
  u32(r + 0x18 + 16, 1);
  u32(r + 0x18 + 20, 0x80000000u | 0x30);
  u16(r + 0x30 + 14, 1);  // one language
  u32(r + 0x30 + 16, 0x409);
  u32(r + 0x30 + 20, 0x48);
  // Unlike the directory offsets, the data entry holds an RVA: 0x1058 leads to file offset 0x258,
  // where the strings begin.
  u32(r + 0x48, 0x1000 + 0x58);  // data entry
  std::size_t at = r + 0x58;
  // A block lists its strings by position, each with a length in front, so an empty string 0 is
  // needed to make the first given string id 1.
  u16(at, 0);  // string 0
  at += 2;
  for (const std::string& s : Strings) {
    u16(at, static_cast<uint16_t>(s.size()));
    at += 2;
    for (char c : s) {
      u16(at, static_cast<uint16_t>(c));
      at += 2;
    }
  }
  // Written last because the length is known only now. For the single string 9000 it is 2 + 2 + 8
  // = 12 bytes.
  u32(r + 0x48 + 4, static_cast<uint32_t>(at - (r + 0x58)));
  return f;
}

// The same image with a string table of no bytes.
std::vector<uint8_t> WithEmptyStringTable(std::vector<uint8_t> Pe) {
  // Clears only the size in the data entry, at 0x24C. The string bytes remain, so a reader that
  // ignores the size would still find them.
  std::fill_n(&Pe[0x200 + 0x48 + 4], 4, 0);
  return Pe;
}

// Puts Tail at exactly Offset, with zeros filling the gap. A Stub longer than Offset is cut, so
// nested calls need rising offsets, as with 6674 and then 7000.
std::vector<uint8_t> At(std::vector<uint8_t> Stub, std::size_t Offset, const std::vector<uint8_t>& Tail) {
  Stub.resize(Offset, 0);
  Stub.insert(Stub.end(), Tail.begin(), Tail.end());
  return Stub;
}

}  // namespace

TEST(Detection, ExecutableStubs) {
  zf::TempDir dir;
  zf::WriteText(dir / "f.txt", "x\n");
  ASSERT_EQ(zf::Run(dir.Path(), "zip -q t.zip f.txt && arj a t.arj f.txt"), 0);
  const auto zip = zf::ReadFile(dir / "t.zip");
  const auto arj = zf::ReadFile(dir / "t.arj");
  std::vector<uint8_t> ace(64, 'a');
  // The ACE signature stands 7 bytes into the archive, so the archive starts before its signature
  // and the expected offset is 9000, not 9007.
  std::memcpy(&ace[7], "**ACE**", 7);
  struct Case {
    std::string Name;
    std::vector<uint8_t> Bytes;
    TArcType Type;
    int64_t Start;
  } cases[] = {
      {"string resource names a zip", At(MakePe({"9000"}), 9000, zip), atZipExe, 9000},
      {"string resource names an ACE archive", At(MakePe({"9000"}), 9000, ace), atAceExe, 9000},
      {"second string after a bad first one", At(MakePe({"99999", "9000"}), 9000, arj), atNA, -1},
      {"fixed stub offset 7612", At(MakePe({}), 7612, zip), atZipExe, 7612},
      {"fixed stub offset 6674 with an ARC header", At(At(MakePe({}), 6674, {0x1A, 0x08}), 7000, zip), atArcExe, 6674},
      {"ARJ found by the embedded scan", At(MakePe({}), 20000, arj), atArjExe, 20000},
      {"string table of no bytes", At(WithEmptyStringTable(MakePe({"9000"})), 20000, arj), atArjExe, 20000},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TArcDetection d = DetectBytes(c.Bytes);
    // Here atNA is not an expected answer but marks the one row that is checked against values of
    // its own.
    if (c.Type == atNA) {
      // "99999" lies beyond the file: the resource route ends, the embedded scan finds it.
      EXPECT_EQ(EnumName(d.ArcType), "atArjExe");
      EXPECT_EQ(d.StartOffset, 9000);
      continue;
    }
    EXPECT_EQ(EnumName(d.ArcType), EnumName(c.Type));
    EXPECT_EQ(d.StartOffset, c.Start);
    EXPECT_TRUE(d.Flags & dfExecutable);
  }

  // Our Linux stubs carry the offset behind a marker inside their ELF image.
  auto elf = zf::ReadFile("/bin/true");
  ASSERT_GT(elf.size(), 5000u);
  // The archive starts 100 zero bytes behind the ELF image, so its start cannot be taken from the
  // image's size and has to come from the marker or a scan.
  const std::size_t off = elf.size() + 100;
  const std::string marker = std::string(SfxOffsetMarker) + std::to_string(off);
  // The extra byte copies the terminating zero, which ends the decimal number. Without it, digits
  // that happen to follow in the image could be read as part of the offset.
  std::memcpy(&elf[4000], marker.c_str(), marker.size() + 1);
  const TArcDetection d = DetectBytes(At(elf, off, arj));
  EXPECT_EQ(EnumName(d.ArcType), "atArjExe");
  EXPECT_EQ(d.StartOffset, static_cast<int64_t>(off));
}
