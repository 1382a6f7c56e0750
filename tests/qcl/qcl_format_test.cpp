// Binary-to-text formats: the edge cases, round trips, errors, and agreement with the
// system's own encoders where they speak the same format.
#include <unistd.h>

#include <fstream>

#include "tests/qcl/qcl_test_util.h"

using namespace qcl;
using qcltest::QclError;

namespace {

std::string Enc(TQCLClass f, const std::string& s) { return TQCLFormat::Encode(f, s); }
std::string Dec(TQCLClass f, const std::string& s) { return TQCLFormat::Decode(f, s); }

// A file with the given bytes in a private temporary folder; removed with the object.
struct TempFile {
  std::string dir, path;
  // mkdtemp writes the chosen name over the X's, so the template must be a writable array. The
  // unnamed ofstream is closed at the end of its statement, so the bytes are on disk before an
  // outside command reads the path.
  explicit TempFile(const std::string& data) {
    char tmpl[] = "/tmp/qcltestXXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/data.bin";
    std::ofstream(path, std::ios::binary) << data;
  }
  ~TempFile() {
    // rmdir removes only an empty folder, so the file has to go first.
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

std::string StripNewlines(std::string s) {
  std::string out;
  for (char c : s)
    if (c != '\n' && c != '\r') out += c;
  return out;
}

}  // namespace

TEST(QclFormat, HexEdgeCases) {
  // The explicit length 2 keeps the leading zero byte; built from the bare literal, the string
  // would end there and be empty.
  EXPECT_EQ(Enc(TFormat_HEX::Class(), std::string("\x00\xAB", 2)), "00AB");
  EXPECT_EQ(Enc(TFormat_HEXL::Class(), std::string("\x00\xAB", 2)), "00ab");
  EXPECT_EQ(Dec(TFormat_HEX::Class(), "$1F"), "\x1F");
  // Whatever stands before the first X is dropped, so the 7 adds no digit.
  EXPECT_EQ(Dec(TFormat_HEX::Class(), "7X1F"), "\x1F");
  // A digit without a partner is dropped: 12 makes one byte and the 3 makes none.
  EXPECT_EQ(Dec(TFormat_HEX::Class(), "123"), "\x12");
  EXPECT_EQ(Dec(TFormat_HEX::Class(), "ab"), "\xAB");  // lower case accepted through its upper form
  EXPECT_EQ(Dec(TFormat_HEX::Class(), "X12X34"), "\x12\x34");  // only the first X restarts
  EXPECT_EQ(QclError([] { Dec(TFormat_HEX::Class(), "12 34"); }), "Input is not an valid HEX format.");
  EXPECT_EQ(QclError([] { Dec(TFormat_HEX::Class(), "0x12"); }), "Input is not an valid HEX format.");
  // The tolerance is one-sided: HEX takes lower case, but HEXL refuses upper case.
  EXPECT_EQ(QclError([] { Dec(TFormat_HEXL::Class(), "AB"); }), "Input is not an valid HEXL format.");
  // IsValid accepts more than Decode does: the 0x prefix and the blank, both refused by Dec above,
  // pass here together with the comma and the h.
  EXPECT_TRUE(TQCLFormat::IsValid(TFormat_HEX::Class(), "0x12, 34h"));
  EXPECT_FALSE(TQCLFormat::IsValid(TFormat_HEX::Class(), "12G"));
  EXPECT_EQ(Enc(TFormat_HEX::Class(), ""), "");
}

TEST(QclFormat, Mime64EdgeCasesAndPgpArmour) {
  const TQCLClass m64 = TFormat_MIME64::Class();
  EXPECT_EQ(Enc(m64, "abc"), "YWJj");
  EXPECT_EQ(Enc(m64, "a"), "YQ==");
  EXPECT_EQ(Dec(m64, "YW Jj"), "abc");
  EXPECT_EQ(Dec(m64, "YQ=="), "a");
  EXPECT_EQ(Dec(m64, "YQ==YWJj"), "a");  // "=" ends the input
  EXPECT_EQ(Dec(m64, "YWJjZA"), "abcd");  // a short last group

  const std::string data = qcltest::RandomBytes(100, 3);
  const std::string pgp = Enc(TFormat_PGP::Class(), data);
  const std::string b64 = Enc(m64, data);
  // 100 bytes are 33 full groups of three and one byte over, so 34 groups of four characters: 136.
  ASSERT_EQ(b64.size(), 136u);
  // The armour is a line of 80 characters, a line of the remaining 56, each ended by CR LF, then
  // "=" and four characters for the three CRC bytes.
  const std::string expectStart = b64.substr(0, 80) + "\r\n" + b64.substr(80) + "\r\n=";
  EXPECT_EQ(pgp.substr(0, expectStart.size()), expectStart);
  EXPECT_EQ(pgp.size(), expectStart.size() + 4);
  const uint32_t crc = CrcOfKind(crcOpenPgp24, data.data(), 100);
  // The 24-bit CRC is stored high byte first.
  const char c[3] = {char(crc >> 16), char(crc >> 8), char(crc)};
  EXPECT_EQ(pgp.substr(expectStart.size()), Enc(m64, std::string(c, 3)));
  EXPECT_EQ(Dec(TFormat_PGP::Class(), pgp), data);
  std::string flipped = pgp;
  // Swapping in A or B always changes the character yet stays within the alphabet, so the text
  // still decodes and it is the checksum that fails.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  EXPECT_EQ(QclError([&] { Dec(TFormat_PGP::Class(), flipped); }), "Input is not an valid PGP format.");
  // With a line end after the checksum nothing is checked.
  EXPECT_EQ(Dec(TFormat_PGP::Class(), flipped + "\r\n").size(), 100u);

  // With two full lines, the last one gets a break as well. Text that fits in a single line comes
  // back without a break, as "abc" at length 3 shows, and a length of 0 turns breaking off.
  EXPECT_EQ(InsertLineBreaks(std::string(160, 'x'), 80), std::string(80, 'x') + "\r\n" + std::string(80, 'x') + "\r\n");
  EXPECT_EQ(InsertLineBreaks("abc", 0), "abc");
  EXPECT_EQ(InsertLineBreaks("abc", 3), "abc");
}

TEST(QclFormat, UUXXAndEscape) {
  const std::string data = qcltest::RandomBytes(46, 4);
  const std::string uu = Enc(TFormat_UU::Class(), data);
  // Each line holds up to 45 bytes behind a count character. 46 bytes give a count plus 60
  // characters, then a count plus 4 for the last byte, with no line break between them.
  ASSERT_EQ(uu.size(), 1u + 60 + 1 + 4);
  // The count is written as 32 plus the number of bytes: 45 becomes 77, 'M', and 1 becomes 33,
  // '!'. The second count sits at index 61, right after the first line.
  EXPECT_EQ(uu[0], 'M');   // 45
  EXPECT_EQ(uu[61], '!');  // 1
  EXPECT_EQ(Dec(TFormat_UU::Class(), uu), data);
  EXPECT_EQ(QclError([] { Dec(TFormat_UU::Class(), "\nabc"); }), "Input is not an valid UU format.");
  EXPECT_EQ(QclError([] { Dec(TFormat_XX::Class(), "zabc"); }), "Input is not an valid XX format.");
  // Validity: a 3-byte line written by the encoder passes; cut short, it does not.
  const std::string three = Enc(TFormat_UU::Class(), "abc");
  EXPECT_TRUE(TQCLFormat::IsValid(TFormat_UU::Class(), three));
  // The count still announces 3 bytes, which need four characters, but only two follow.
  EXPECT_FALSE(TQCLFormat::IsValid(TFormat_UU::Class(), three.substr(0, 3)));
  EXPECT_FALSE(TQCLFormat::IsValid(TFormat_UU::Class(), "N"));  // 46 bytes announced

  const std::string raw("\x09\x00\x41\x5C", 4);
  const std::string esc = Enc(TFormat_ESCAPE::Class(), raw);
  // The tab has a short escape, the zero byte becomes \x00, A stays as it is and the backslash is
  // doubled.
  EXPECT_EQ(esc, "\\t\\x00A\\\\");
  EXPECT_EQ(Dec(TFormat_ESCAPE::Class(), esc), raw);
  // Of these control and high bytes only 0x1F is escaped; 0x7F and 0xFF pass through unchanged.
  EXPECT_EQ(Enc(TFormat_ESCAPE::Class(), "\"\x1F\x7F\xFF"), "\\\"\\x1F\x7F\xFF");
  // Escape letters work in either case, an unknown one such as \q stands for itself, \X4a is J,
  // and a lone backslash at the end yields nothing.
  EXPECT_EQ(Dec(TFormat_ESCAPE::Class(), "\\N\\'\\q\\X4a\\"), "\n'qJ");
  // \x needs exactly two hex digits: one that is cut short and one with a G are both refused.
  EXPECT_EQ(QclError([] { Dec(TFormat_ESCAPE::Class(), "\\x4"); }), "Input is not an valid ESCAPE format.");
  EXPECT_EQ(QclError([] { Dec(TFormat_ESCAPE::Class(), "\\xG0"); }), "Input is not an valid ESCAPE format.");
}

TEST(QclFormat, Mime32BitStream) {
  // Bits are taken least significant first: byte 0x01 is value 1 then 0.
  EXPECT_EQ(Enc(TFormat_MIME32::Class(), "\x01"), "ba");
  EXPECT_EQ(Dec(TFormat_MIME32::Class(), "b a"), "\x01");  // an unknown character is skipped
  EXPECT_TRUE(TQCLFormat::IsValid(TFormat_MIME32::Class(), "ab = 12"));
  // Validity is stricter than decoding here: an unknown letter fails it, though Dec skips
  // characters it does not know.
  EXPECT_FALSE(TQCLFormat::IsValid(TFormat_MIME32::Class(), "m"));
}

TEST(QclFormat, EveryFormatRoundTrips) {
  const TQCLClass all[] = {TFormat_Copy::Class(),   TFormat_HEX::Class(), TFormat_HEXL::Class(),
                           TFormat_MIME32::Class(), TFormat_MIME64::Class(), TFormat_PGP::Class(),
                           TFormat_UU::Class(),     TFormat_XX::Class(),  TFormat_ESCAPE::Class()};
  // Sizes 1 to 5 leave every possible remainder of a 3-byte group; 44 to 46 and 90 to 91 lie
  // around the 45-byte line of UU.
  for (size_t size : {1u, 2u, 3u, 4u, 5u, 44u, 45u, 46u, 90u, 91u, 256u, 1000u}) {
    const std::string data = qcltest::RandomBytes(size, uint32_t(size));
    for (TQCLClass f : all) {
      const std::string text = Enc(f, data);
      EXPECT_EQ(Dec(f, text), data) << f->Name << " size " << size;
      // All nine formats must round-trip, but only the other six must also pass IsValid on their
      // own output.
      if (f != TFormat_ESCAPE::Class() && f != TFormat_UU::Class() && f != TFormat_XX::Class()) {
        EXPECT_TRUE(TQCLFormat::IsValid(f, text)) << f->Name;
      }
    }
  }
}

TEST(QclFormat, AgreesWithSystemEncoders) {
  for (size_t size : {1u, 2u, 3u, 45u, 100u, 1000u, 4099u}) {
    const std::string data = qcltest::RandomBytes(size, uint32_t(size) * 31);
    TempFile file(data);
    // -w0 turns line wrapping off, and basenc writes upper-case digits, so the text can be
    // compared with HEX directly.
    const std::string b16 = StripNewlines(qcltest::RunCapture("basenc --base16 -w0 " + file.path));
    // The data is never empty, so empty output means the tool did not run.
    ASSERT_FALSE(b16.empty()) << "basenc missing";
    EXPECT_EQ(Enc(TFormat_HEX::Class(), data), b16);
    EXPECT_EQ(Dec(TFormat_HEX::Class(), b16), data);

    const std::string b64 = StripNewlines(qcltest::RunCapture("base64 -w0 " + file.path));
    EXPECT_EQ(Enc(TFormat_MIME64::Class(), data), b64);
    const std::string b64wrapped = qcltest::RunCapture("base64 " + file.path);
    EXPECT_EQ(Dec(TFormat_MIME64::Class(), b64wrapped), data);  // line breaks are skipped

    // uuencode: the data lines between "begin" and the closing "`" line, joined.
    const std::string uu = qcltest::RunCapture("uuencode x < " + file.path);
    std::string joined;
    // Skips the "begin" line. If uuencode printed nothing, find returns npos, adding 1 wraps to 0,
    // the loop does not run and the check on joined reports it.
    size_t pos = uu.find('\n') + 1;
    while (pos < uu.size()) {
      const size_t end = uu.find('\n', pos);
      const std::string line = uu.substr(pos, end - pos);
      pos = end + 1;
      // A lone "`" is the zero-length line that closes the data. A real data line has a count and
      // at least four characters, so it cannot be mistaken for it.
      if (line == "`" || line == "end") break;
      joined += line;
    }
    ASSERT_FALSE(joined.empty()) << "uuencode missing";
    EXPECT_EQ(Enc(TFormat_UU::Class(), data), joined) << size;
    EXPECT_EQ(Dec(TFormat_UU::Class(), joined), data);
  }
}

TEST(QclFormat, GarbageNeverCrashesADecoder) {
  // Texts drawn mostly from the formats' own characters, so decoding gets deep before failing.
  const std::string pool = "0123456789ABCDEFabcdefXx$=`!\"#+-/\\ \t\r\n{}()MN+zZ";
  const TQCLClass all[] = {TFormat_HEX::Class(), TFormat_HEXL::Class(), TFormat_MIME32::Class(),
                           TFormat_MIME64::Class(), TFormat_PGP::Class(), TFormat_UU::Class(),
                           TFormat_XX::Class(), TFormat_ESCAPE::Class(), TFormat_Copy::Class()};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 200, '\0');
    // About one character in eight is an arbitrary byte; the rest come from the pool.
    for (auto& c : text) c = (rng() % 8) ? pool[rng() % pool.size()] : char(rng());
    for (TQCLClass f : all) {
      try {
        // EQCLException is the accepted way to refuse a text. Another exception type would escape
        // and fail the test; the decoded bytes are not looked at.
        Dec(f, text);
      } catch (const EQCLException&) {
      }
      // This call stands outside the try, so IsValid has to answer without throwing, even for
      // garbage.
      if (f != TFormat_ESCAPE::Class()) TQCLFormat::IsValid(f, text);
    }
  }
}
