// LHA names that are not UTF-8: a Unix writer's bytes come back as they are (the files lhasa
// makes), a DOS writer's as CP437.
#include <gtest/gtest.h>

#include "engine/formats/lha/UnLha.h"
#include "tests/lha_bh/lha_bh_util.h"

namespace {

using namespace lhatest;

// A stored entry with a level-0 header; with UnixExtension the Unix writer's "U" block (time,
// mode, owner) follows the CRC.
Bytes Level0StoredEntry(const std::string& Name, const std::string& Data, bool UnixExtension) {
  Bytes body;
  const std::string method = "-lh0-";
  body.insert(body.end(), method.begin(), method.end());
  PutLe32(body, static_cast<uint32_t>(Data.size()));
  PutLe32(body, static_cast<uint32_t>(Data.size()));
  PutLe32(body, 0x3C210000);  // 2010-01-01 00:00
  body.push_back(0x20);
  body.push_back(0);
  body.push_back(static_cast<uint8_t>(Name.size()));
  body.insert(body.end(), Name.begin(), Name.end());
  PutLe16(body, Crc16(Data));
  if (UnixExtension) {
    body.push_back('U');
    body.push_back(0);
    PutLe32(body, 1262304000);
    PutLe16(body, 0100644);
    PutLe16(body, 1000);
    PutLe16(body, 1000);
  }
  uint8_t sum = 0;
  for (uint8_t c : body) sum = static_cast<uint8_t>(sum + c);
  Bytes b{static_cast<uint8_t>(body.size()), sum};
  b.insert(b.end(), body.begin(), body.end());
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

// A stored entry with a level-1 header of system Os and no extended headers.
Bytes Level1StoredEntry(const std::string& Name, const std::string& Data, char Os) {
  Bytes body;
  const std::string method = "-lh0-";
  body.insert(body.end(), method.begin(), method.end());
  PutLe32(body, static_cast<uint32_t>(Data.size()));
  PutLe32(body, static_cast<uint32_t>(Data.size()));
  PutLe32(body, 0x3C210000);
  body.push_back(0x20);
  body.push_back(1);
  body.push_back(static_cast<uint8_t>(Name.size()));
  body.insert(body.end(), Name.begin(), Name.end());
  PutLe16(body, Crc16(Data));
  body.push_back(static_cast<uint8_t>(Os));
  PutLe16(body, 0);
  uint8_t sum = 0;
  for (uint8_t c : body) sum = static_cast<uint8_t>(sum + c);
  Bytes b{static_cast<uint8_t>(body.size()), sum};
  b.insert(b.end(), body.begin(), body.end());
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

enum class THeader { Level0, Level0Unix, Level1, Level2 };

struct TNameCase {
  const char* What;
  THeader Header;
  char Os;             // system byte of levels 1 and 2
  std::string Folder;  // level-2 folder header (0xFF separated), raw
  std::string Stored;  // the name as stored, raw
  std::string Want;    // the name we list and extract
};

const std::string kCafeLatin1 = "caf\xE9.txt";
const std::string kCafeCp437 = "caf\xCE\x98.txt";  // 0xE9 is capital theta in CP437

const std::vector<TNameCase> kNameCases = {
    {"Latin-1, level 2", THeader::Level2, 'U', "", kCafeLatin1, kCafeLatin1},
    {"Latin-1 folder and file", THeader::Level2, 'U', "d\xE9j\xE0\xFF", "\xFC" "ber.txt", "d\xE9j\xE0/\xFC" "ber.txt"},
    {"Shift-JIS", THeader::Level2, 'U', "", "\x83\x65\x83\x58\x83\x67.txt", "\x83\x65\x83\x58\x83\x67.txt"},
    {"overlong slash is no separator", THeader::Level2, 'U', "", "a\xC0\xAF" "b.txt", "a\xC0\xAF" "b.txt"},
    {"encoded surrogate", THeader::Level2, 'U', "", "\xED\xA0\x80.txt", "\xED\xA0\x80.txt"},
    {"cut sequence at the end", THeader::Level2, 'U', "", "abc\xE2\x82", "abc\xE2\x82"},
    {"valid UTF-8", THeader::Level2, 'U', "", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
    {"Latin-1, level 1", THeader::Level1, 'U', "", "na\xEFve.txt", "na\xEFve.txt"},
    {"Latin-1, level 0 with the Unix block", THeader::Level0Unix, 0, "", kCafeLatin1, kCafeLatin1},
    // DOS-era writers keep their code page.
    {"DOS, level 0", THeader::Level0, 0, "", kCafeLatin1, kCafeCp437},
    {"DOS, level 1", THeader::Level1, 'M', "", kCafeLatin1, kCafeCp437},
    {"DOS, level 2", THeader::Level2, 'M', "", kCafeLatin1, kCafeCp437},
};

bool UnixWriter(const TNameCase& C) { return C.Header == THeader::Level0Unix || C.Os == 'U'; }

Bytes ArchiveOf(const TNameCase& C, const std::string& Data) {
  Bytes a;
  switch (C.Header) {
    case THeader::Level0:
    case THeader::Level0Unix:
      a = Level0StoredEntry(C.Stored, Data, C.Header == THeader::Level0Unix);
      break;
    case THeader::Level1:
      a = Level1StoredEntry(C.Stored, Data, C.Os);
      break;
    case THeader::Level2:
      a = Level2StoredEntry(C.Folder, C.Stored, Data, 1262304000, C.Os);
      break;
  }
  a.push_back(0);
  return a;
}

TEST(LhaNames, UnixNamesAreTheirBytesAndDosNamesCp437) {
  const bool lhasa = HaveProgram(kLhasa);
  for (const TNameCase& c : kNameCases) {
    SCOPED_TRACE(c.What);
    const qp::test::TempDir dir;
    const std::string archive = dir.Sub("a.lzh");
    qp::test::WriteFile(archive, ArchiveOf(c, "payload"));

    TReports rep;
    const std::vector<TListed> listed = List(archive, &rep);
    EXPECT_TRUE(rep.Errors.empty());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Name, c.Want);

    TUnLha x;
    TReports xr;
    xr.Attach(x);
    x.SetArchiveFile(archive);
    x.SetFileSpec({"*"});
    x.SetCreateStoredDirs(true);
    x.SetExtractDir(dir.Sub("ours"));
    EXPECT_EQ(x.Extract(), 1);
    EXPECT_TRUE(xr.Errors.empty());
    const auto ours = Tree(dir.Sub("ours"));
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours.begin()->first, c.Want);
    EXPECT_EQ(ours.begin()->second.Data, "payload");

    // lhasa takes every name as its bytes; a Unix writer's names agree with it.
    if (lhasa && UnixWriter(c)) {
      ASSERT_EQ(LhasaExtract(archive, dir.Sub("lhasa")), 0);
      const auto theirs = Tree(dir.Sub("lhasa"));
      ASSERT_EQ(theirs.size(), 1u);
      EXPECT_EQ(theirs.begin()->first, ours.begin()->first);
    }
  }
}

}  // namespace
