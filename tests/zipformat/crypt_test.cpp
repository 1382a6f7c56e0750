// Traditional zip encryption against Info-ZIP in both directions.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/core/qpprim.h"
#include "engine/crypt/Crypt.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"
#include "zf_util.h"

namespace {

// Runs the engine's traditional zip cipher against the zip and unzip tools: one test reads
// archives made by zip, another has unzip open an archive built here byte by byte. The remaining
// tests check the cipher by itself, on data and on header records. Data calls share the working
// keys under ksData, which move on with each byte, so the order of calls matters: the 12-byte
// header is made or checked first, and the data is then processed from the key state this leaves
// behind.
struct EntryBytes {
  LocalFileHeader Local;
  std::vector<uint8_t> Data;  // 12 header bytes and the enciphered data
};

// The first entry of a zip: its local header and the bytes behind name and extra field.
EntryBytes FirstEntry(const std::string& Zip) {
  const auto file = zf::ReadFile(Zip);
  EntryBytes e;
  TFileStream32 s(Zip, fmOpenRead);
  TZipDirInfo info;
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. On failure the
  // empty entry list leads to empty Data, and the caller stops at its 12-byte size check.
  EXPECT_GT(FindCentralDirectory(s, s.Size(), 0, info), 0);
  std::vector<TZipCentralEntry> entries;
  EXPECT_TRUE(ReadCentralEntries(s, info, atZip, entries));
  if (entries.empty()) return e;
  const std::size_t at = static_cast<std::size_t>(entries[0].LocalHeaderOffset);
  e.Local.Load(&file[at]);
  // The 30 fixed bytes are followed by a name and extra field whose lengths come from the local
  // header, because the central copy of the extra field may differ in length.
  const std::size_t data = at + 30 + e.Local.NameLength + e.Local.ExtraLength;
  e.Data.assign(file.begin() + static_cast<long>(data),
                file.begin() + static_cast<long>(data + entries[0].CompressedSize));
  // With flag bit 3 the CRC follows the data in a descriptor and the local field need not hold it,
  // so the central directory supplies it. The compressed size above comes from there for the same
  // reason.
  if (e.Local.Flags & 8) e.Local.Crc = entries[0].Header.Crc;
  return e;
}

// A zip of one stored entry enciphered with our cipher.
std::vector<uint8_t> MakeStoredEncryptedZip(const std::string& Name, const std::string& Text,
                                            const std::string& Password) {
  const uint32_t crc = qp::prim::Crc32Update(0, Text.data(), Text.size());
  uint8_t head[12];
  // This must come before EncryptBuffer: it leaves the ksData keys as they stand after password
  // and header, and the body continues from there.
  MakeEncryptionHeader(Password, crc, head);
  std::vector<uint8_t> data(head, head + 12);
  std::vector<uint8_t> body(Text.begin(), Text.end());
  EncryptBuffer(ksData, body.data(), body.size());
  data.insert(data.end(), body.begin(), body.end());

  LocalFileHeader l;
  l.VersionNeeded = 20;
  l.Flags = 1;
  l.Method = 0;
  l.Time = 0x6000;
  l.Date = 0x5A21;
  l.Crc = crc;
  // The size covers the 12 header bytes too, so a text of 42 bytes is stored as 54 while the
  // uncompressed size stays 42.
  l.CompressedSize = static_cast<uint32_t>(data.size());
  l.UncompressedSize = static_cast<uint32_t>(Text.size());
  l.NameLength = static_cast<uint16_t>(Name.size());
  std::vector<uint8_t> out(30);
  l.Store(out.data());
  out.insert(out.end(), Name.begin(), Name.end());
  out.insert(out.end(), data.begin(), data.end());
  // Taken before the central record is appended. For note.txt and 42 bytes of text it is 30 + 8 +
  // 54 = 92.
  const uint32_t cdAt = static_cast<uint32_t>(out.size());
  CentralFileHeader c;
  c.VersionMadeBy = 20;
  c.VersionNeeded = 20;
  c.Flags = 1;
  c.DosDateTime = (uint32_t{l.Date} << 16) | l.Time;
  c.Crc = crc;
  c.CompressedSize = l.CompressedSize;
  c.UncompressedSize = l.UncompressedSize;
  c.NameLength = l.NameLength;
  c.ExternalAttributes = 0x20;
  std::vector<uint8_t> rec(46);
  c.Store(rec.data());
  out.insert(out.end(), rec.begin(), rec.end());
  out.insert(out.end(), Name.begin(), Name.end());
  EndOfCentralDir e;
  e.EntriesThisDisk = e.EntriesTotal = 1;
  // Computed before the end record is added, so it counts just the central record and its name, 46
  // + 8 = 54 bytes for note.txt.
  e.CentralDirSize = static_cast<uint32_t>(out.size() - cdAt);
  e.CentralDirOffset = cdAt;
  std::vector<uint8_t> end(22);
  e.Store(end.data());
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

}  // namespace

TEST(TraditionalCipher, HeadersOfInfoZipArchivesCheckWithTheRightPasswordOnly) {
  zf::TempDir dir;
  zf::WriteText(dir / "f.txt", "the quick brown fox jumps over the lazy dog\n");
  const std::string longPw(300, 'k');
  struct Case {
    std::string Command, Password;
  } cases[] = {
      {"zip -q -0 -P secret a.zip f.txt", "secret"},
      {"zip -q -P secret a.zip f.txt", "secret"},
      {"cat f.txt | zip -q -0 -P secret a.zip -", "secret"},  // streamed: data descriptor, time check byte
      {"zip -q -0 -P " + longPw + " a.zip f.txt", longPw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command.substr(0, 40));
    // zip adds to an archive that already exists, so a leftover from the previous case could
    // supply the wrong first entry.
    std::remove((dir / "a.zip").c_str());
    ASSERT_EQ(zf::Run(dir.Path(), c.Command), 0);
    const EntryBytes e = FirstEntry(dir / "a.zip");
    ASSERT_GE(e.Data.size(), 12u);
    EXPECT_TRUE(CheckEncryptionHeader(e.Data.data(), e.Local.Flags, e.Local.Crc, c.Password, e.Local.Time));
    // A deflated entry would need unpacking, so the text is compared for stored entries only.
    // Deciphering has to follow the successful header check directly, before the wrong passwords
    // below disturb the keys.
    if (e.Local.Method == 0) {
      std::vector<uint8_t> plain(e.Data.begin() + 12, e.Data.end());
      DecryptBuffer(ksData, plain.data(), plain.size());
      EXPECT_EQ(std::string(plain.begin(), plain.end()), "the quick brown fox jumps over the lazy dog\n");
    }
    // One check byte lets about one wrong password in 256 through.
    int passed = 0;
    for (int i = 0; i < 40; ++i)
      passed += CheckEncryptionHeader(e.Data.data(), e.Local.Flags, e.Local.Crc, "wrong" + std::to_string(i),
                                      e.Local.Time);
    // 40 tries at 1 in 256 give about 0.16 passes on average, so a limit of 3 leaves ample room
    // for chance.
    EXPECT_LE(passed, 3);
    EXPECT_FALSE(CheckEncryptionHeader(e.Data.data(), e.Local.Flags, e.Local.Crc, "", e.Local.Time));
  }
}

TEST(TraditionalCipher, WhatWeEncipherInfoZipDeciphers) {
  if (!zf::HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
  zf::TempDir dir;
  const std::string text = "Enciphered by us, deciphered by Info-ZIP.\n";
  // The passwords have 2, 256 and 301 characters, and the last one has a different final letter,
  // well past position 256.
  for (const std::string& pw : {std::string("pw"), std::string(256, 'x'), std::string(300, 'y') + "z"}) {
    SCOPED_TRACE(pw.size());
    zf::WriteFile(dir / "ours.zip", MakeStoredEncryptedZip("note.txt", text, pw));
    EXPECT_EQ(zf::Run(dir.Path(), "unzip -t -P " + pw + " ours.zip"), 0);
    EXPECT_EQ(zf::Run(dir.Path(), "unzip -p -P " + pw + " ours.zip > out.txt"), 0);
    EXPECT_EQ(zf::ReadFile(dir / "out.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    // A long password is not its first 256 characters.
    if (pw.size() > 256) {
      EXPECT_NE(zf::Run(dir.Path(), "unzip -t -P " + pw.substr(0, 256) + " ours.zip"), 0);
    }
    EXPECT_NE(zf::Run(dir.Path(), "unzip -t -P nottheone ours.zip"), 0);
  }
}

TEST(TraditionalCipher, KeysAndHeaderBytes) {
  // Deciphering from the same starting keys gives the plain bytes and the same end state.
  InitDataKeys("abc");
  const TSeedKeyRecord start = GetWorkingKeys(ksData);
  std::vector<uint8_t> buf(1000);
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7);
  const auto plain = buf;
  EncryptBuffer(ksData, buf.data(), buf.size());
  const TSeedKeyRecord afterEnc = GetWorkingKeys(ksData);
  EXPECT_NE(buf, plain);
  // Enciphering moved the keys on, so they are set back first. The cipher updates its keys from
  // the plain byte in both directions, which is why the end states can be compared.
  SetWorkingKeys(ksData, start);
  DecryptBuffer(ksData, buf.data(), buf.size());
  EXPECT_EQ(buf, plain);
  EXPECT_EQ(GetWorkingKeys(ksData), afterEnc);

  // The format's starting keys, and a change of a working key is undone by the next start.
  TSeedKeys data(ksData);
  EXPECT_EQ(data.Key0(), 0x12345678u);
  data.SetKey0(1);
  InitDataKeys("abc");
  EXPECT_EQ(GetWorkingKeys(ksData), start);

  // Every password byte counts.
  InitDataKeys(std::string(256, 'a'));
  const TSeedKeyRecord k256 = GetWorkingKeys(ksData);
  InitDataKeys("");
  EXPECT_NE(k256, GetWorkingKeys(ksData));
  InitDataKeys(std::string(257, 'a'));
  EXPECT_NE(k256, GetWorkingKeys(ksData));

  // Random header bytes, with the CRC's high bytes last.
  uint8_t h1[12], h2[12], p1[12];
  // Password and CRC are the same in both calls, so a difference in the first ten bytes can come
  // only from the random filling.
  MakeEncryptionHeader("pw", 0xA1B2C3D4, h1);
  MakeEncryptionHeader("pw", 0xA1B2C3D4, h2);
  EXPECT_NE(std::memcmp(h1, h2, 10), 0);
  // With flags 0 the check uses the CRC and not the time. p1 receives the deciphered header, where
  // 0xA1B2C3D4 must leave 0xB2 and 0xA1 at the end.
  ASSERT_TRUE(CheckEncryptionHeader(h1, 0, 0xA1B2C3D4, "pw", 0, p1));
  EXPECT_EQ(p1[10], 0xB2);
  EXPECT_EQ(p1[11], 0xA1);
  EXPECT_TRUE(EncryptsData(emZip_V2));
  EXPECT_TRUE(EncryptsData(emAes2_256));
  EXPECT_FALSE(EncryptsData(emPkAes1_128));
  EXPECT_FALSE(EncryptsData(emNone));
}

TEST(TraditionalCipher, EncipheredHeaderRecords) {
  uint8_t local[30], central[46], end[22], large[46];
  std::memset(local, 0x11, sizeof local);
  std::memset(central, 0x22, sizeof central);
  std::memset(end, 0x33, sizeof end);
  std::memset(large, 0x44, sizeof large);
  PutU32(local, SigLocalEnc);
  PutU32(central, SigCentralEnc);
  PutU32(end, SigEndEnc);
  PutU32(large, SigLargeEndEnc);
  // Body is the record size less the 4 signature bytes, for example 30 - 4 = 26. Two cases share
  // zkEnd yet expect 18 and 42, so the signature has to decide the length.
  struct {
    uint8_t* Rec;
    std::size_t Size;
    int Kind, Body;
  } cases[] = {{local, 30, zkLocal, 26}, {central, 46, zkCentral, 42}, {end, 22, zkEnd, 18}, {large, 46, zkEnd, 42}};
  for (auto& c : cases) {
    EXPECT_EQ(HeaderRecordBodyLength(c.Rec, c.Kind), c.Body);
    std::vector<uint8_t> before(c.Rec, c.Rec + c.Size);
    EncryptZipHeaderRecord(c.Rec, c.Kind);
    EXPECT_EQ(std::memcmp(c.Rec, before.data(), 4), 0);  // the signature stays plain
    EXPECT_NE(std::memcmp(c.Rec + 4, before.data() + 4, static_cast<std::size_t>(c.Body)), 0);
    DecryptZipHeaderRecord(c.Rec, c.Kind);
    EXPECT_EQ(std::vector<uint8_t>(c.Rec, c.Rec + c.Size), before);
  }
  // The name continues the record's key stream.
  uint8_t rec[46] = {};
  PutU32(rec, SigCentralEnc);
  char name[] = "folder/name.txt";
  EncryptZipHeaderRecord(rec, zkCentral);
  EncryptHeaderBuffer(name, 15);
  EXPECT_NE(std::string(name, 15), "folder/name.txt");
  // Deciphering keeps the order of enciphering, record first and then name, because the name
  // depends on the key state after the record.
  DecryptZipHeaderRecord(rec, zkCentral);
  DecryptHeaderBuffer(name, 15);
  EXPECT_EQ(std::string(name, 15), "folder/name.txt");
}
