// Zoo archives built by a small script of the tests (stored and LZW entries, a method-2 entry
// whose data comes from an -lh5- archive, comments, a deleted entry) read against lsar and
// unar, and chains that loop or lose their tag.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "dos_util.h"
#include "engine/formats/zoo/UnZoo.h"

namespace {

namespace fs = std::filesystem;
using qp::test::RunProgram;
using qp::test::TempDir;

// Writes a Zoo archive: argv = output, lh5 source, then name:method:file[:deleted] items.
// The LZW coder here is its own (9 to 13 bits, least significant bit first, a clear code first
// and the end code 257 last); method 2 takes the packed data of the -lh5- archive's entry.
const char* kZooWriter = R"PY(
import struct, sys
def crc16(d):
    c = 0
    for b in d:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return c
def lzw(data):
    out = bytearray(); st = {'acc': 0, 'n': 0, 'w': 9}
    def emit(code):
        st['acc'] |= code << st['n']; st['n'] += st['w']
        while st['n'] >= 8:
            out.append(st['acc'] & 255); st['acc'] >>= 8; st['n'] -= 8
    table = {bytes([i]): i for i in range(256)}; nxt = 258; limit = 512
    def grow():
        nonlocal nxt, limit
        if nxt < 8192:
            nxt += 1
            if nxt > limit and st['w'] < 13:
                st['w'] += 1; limit <<= 1
    emit(256)
    w = b''
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc; continue
        emit(table[w])
        if nxt < 8192: table[wc] = nxt
        grow()
        w = bytes([b])
    if w:
        emit(table[w]); grow()
    emit(257)
    if st['n']: out.append(st['acc'] & 255)
    return bytes(out)
out, lzh = sys.argv[1], open(sys.argv[2], 'rb').read()
hs = lzh[0] + 2
n = lzh[21]
lh5 = (lzh[hs:hs + struct.unpack('<I', lzh[7:11])[0]], struct.unpack('<I', lzh[11:15])[0], struct.unpack('<H', lzh[22 + n:24 + n])[0])
items = [a.split(':') for a in sys.argv[3:]]
body = bytearray(b'\0' * 43)
acomment = b'archive comment\r\n'
acmt_pos = len(body); body += acomment
entries = []
for it in items:
    name, method = it[0], int(it[1])
    if method == 2:
        packed, size, crc = lh5
    else:
        data = open(it[2], 'rb').read()
        packed = data if method == 0 else lzw(data)
        size, crc = len(data), crc16(data)
    cmt = ('comment of ' + name).encode()
    entries.append((name, method, packed, size, crc, cmt, len(it) > 3))
first = len(body)
# Directory entries and data: each entry, then its comment and data, then the next entry.
pos = first
for i, (name, method, packed, size, crc, cmt, deleted) in enumerate(entries):
    cpos = pos + 58; dpos = cpos + len(cmt); nxt = dpos + len(packed)
    e = struct.pack('<IBBIIHHHIIBBBBIH13sHBH', 0xFDC4A7DC, 1, method, nxt, dpos, 0x5A21, 0x6000, crc, size,
                    len(packed), 2, 0, 1 if deleted else 0, 0, cpos, len(cmt), name.encode(), 0, 127, 0)
    e += b'\0\0'
    assert len(e) == 58
    body += e + cmt + packed
    pos = nxt
body += struct.pack('<IBBIIHHHIIBBBBIH13sHBH', 0xFDC4A7DC, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, b'', 0, 127, 0) + b'\0\0'
head = b'ZOO 2.10 Archive.\x1a\0\0' + struct.pack('<IIiBBBIHH', 0xFDC4A7DC, first, -first, 2, 0, 1, acmt_pos, len(acomment), 0)
body[0:43] = head
open(out, 'wb').write(bytes(body))
)PY";

std::string Fixture(const std::string& Name) { return std::string(QP_SOURCE_DIR) + "/tests/fixtures/zoo/" + Name; }

class Zoo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dos::Have(dos::kPython)) GTEST_SKIP() << "python3 not installed";
    fs::create_directories(dir.Sub("src"));
    dos::WriteSamples(dir.Sub("src"));
  }
  // Builds an archive of the given items (name:method:file[:deleted]).
  std::string Build(const std::string& Name, const std::vector<std::string>& Items) {
    std::vector<std::string> argv = {dos::kPython, "-c", kZooWriter, dir.Sub(Name), Fixture("lh5.lzh")};
    argv.insert(argv.end(), Items.begin(), Items.end());
    std::string out;
    EXPECT_EQ(RunProgram(argv, &out), 0) << out;
    return dir.Sub(Name);
  }
  TempDir dir;
};

TEST_F(Zoo, ListTestExtractAgainstUnar) {
  const std::string archive = Build(
      "a.zoo", {"TEXT.TXT:1:" + dir.Sub("src/text.txt"), "RANDOM.BIN:0:" + dir.Sub("src/random.bin"), "GPL-2:2",
                "EMPTY.DAT:1:" + dir.Sub("src/empty.dat"), "GONE.TXT:1:" + dir.Sub("src/text.txt") + ":deleted"});
  std::vector<int> errors;
  std::string comment;
  const auto listed = dos::List(archive, &errors, &comment);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(comment, "archive comment\r\n");
  std::vector<std::string> names;
  for (const auto& l : listed) names.push_back(l.Name);
  // Entries marked deleted are listed like the others.
  EXPECT_EQ(names, (std::vector<std::string>{"TEXT.TXT", "RANDOM.BIN", "GPL-2", "EMPTY.DAT", "GONE.TXT"}));
  EXPECT_EQ(listed[2].Size, 18092);
  EXPECT_EQ(listed[2].Crc, 0xA33Au);

  EXPECT_EQ(dos::Run(archive, "").Passed(), 5);
  const dos::TLog x = dos::Run(archive, dir.Sub("out"));
  EXPECT_TRUE(x.Errors.empty());
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/TEXT.TXT"), dir.Sub("src/text.txt")));
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/RANDOM.BIN"), dir.Sub("src/random.bin")));
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/EMPTY.DAT"), dir.Sub("src/empty.dat")));

  if (!dos::Have(dos::kUnar) || !dos::Have(dos::kLsar)) return;
  // lsar lists the same entries, the deleted one included.
  std::string said;
  ASSERT_EQ(RunProgram({dos::kLsar, archive}, &said), 0);
  std::string expected = archive + ": Zoo\n";
  for (const std::string& n : names) expected += n + "\n";
  EXPECT_EQ(said, expected);
  // unar decodes our script's LZW and the method-2 data alike (on an archive without the
  // deleted entry, which makes unar 1.10 crash).
  const std::string kept = Build("kept.zoo", {"TEXT.TXT:1:" + dir.Sub("src/text.txt"), "RANDOM.BIN:0:" + dir.Sub("src/random.bin"),
                                              "GPL-2:2", "EMPTY.DAT:1:" + dir.Sub("src/empty.dat")});
  ASSERT_EQ(RunProgram({dos::kUnar, "-q", "-o", dir.Sub("peer"), "-D", kept}, &said), 0) << said;
  for (const char* f : {"TEXT.TXT", "RANDOM.BIN", "GPL-2", "EMPTY.DAT"})
    EXPECT_TRUE(dos::SameFile(dir.Sub(std::string("out/") + f), dir.Sub(std::string("peer/") + f)));
}

TEST_F(Zoo, LzwWidthsAndATableFilledToTheEnd) {
  // Enough varied text for every code width and a full table.
  std::string text;
  for (int i = 0; i < 60000; ++i) text += std::to_string(i * 7919 % 100003) + (i % 13 ? " " : "\n");
  qp::test::WriteFile(dir.Sub("src/long.txt"), text);
  const std::string archive = Build("w.zoo", {"LONG.TXT:1:" + dir.Sub("src/long.txt")});
  const dos::TLog x = dos::Run(archive, dir.Sub("out"));
  EXPECT_EQ(x.Passed(), 1);
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/LONG.TXT"), dir.Sub("src/long.txt")));
}

TEST_F(Zoo, ChainsThatLoopOrLoseTheirTag) {
  const std::string archive = Build("l.zoo", {"ONE.TXT:0:" + dir.Sub("src/text.txt"), "TWO.TXT:0:" + dir.Sub("src/text.txt")});
  std::string data = qp::test::ReadFile(archive);
  // The second entry's next pointer aimed back at the first entry.
  const std::size_t first = data.find("ONE.TXT") - 38, second = data.find("TWO.TXT") - 38;
  std::string looped = data;
  for (int i = 0; i < 4; ++i) looped[second + 6 + static_cast<std::size_t>(i)] = static_cast<char>((first >> (8 * i)) & 0xFF);
  qp::test::WriteFile(dir.Sub("loop.zoo"), looped);
  std::vector<int> errors;
  EXPECT_EQ(dos::List(dir.Sub("loop.zoo"), &errors).size(), 2u);
  dos::TLog log = dos::Run(dir.Sub("loop.zoo"), "");
  EXPECT_EQ(log.Passed(), 2);
  EXPECT_TRUE(log.HasError(ERR_BAD_FILE_HEADER));

  std::string untagged = data;
  untagged[second] = 'X';
  qp::test::WriteFile(dir.Sub("tag.zoo"), untagged);
  log = dos::Run(dir.Sub("tag.zoo"), "");
  EXPECT_EQ(log.Passed(), 1);
  EXPECT_TRUE(log.HasError(ERR_BAD_FILE_HEADER));

  // An archive header whose offsets do not agree has no entries.
  std::string bad = data;
  bad[28] ^= 1;
  qp::test::WriteFile(dir.Sub("bad.zoo"), bad);
  EXPECT_TRUE(dos::List(dir.Sub("bad.zoo")).empty());
}

TEST(ZooLzw, CodesBeyondTheTableAndCutData) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Packed;
  };
  // 9-bit codes least significant bit first: clear (256), 'A', then 300 (beyond the table).
  const std::vector<Case> cases = {
      {"code beyond the table", {0x00, 0x83, 0xB0, 0x04}},
      {"nothing", {}},
      {"no clear first, a code above 255", {0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::size_t at = 0;
    const auto read = [&](uint8_t* B, int32_t N) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(N), c.Packed.size() - at);
      if (n) std::memcpy(B, c.Packed.data() + at, n);
      at += n;
      return static_cast<int32_t>(n);
    };
    const auto write = [](const uint8_t*, int32_t) { return true; };
    EXPECT_EQ(ZooLzwDecode(read, write, 100), TZooResult::BadData);
  }
}

}  // namespace
