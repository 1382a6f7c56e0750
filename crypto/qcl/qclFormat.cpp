/*
 * Turns bytes into text and back for a family of formats, each chosen by a class reference. The
 * static functions pass the class to Of(), which checks it, creates its single instance on first
 * use and forwards to the virtual methods. Every alphabet is one string whose leading characters
 * are the digits in value order, followed by characters that the validity tests let through. The
 * MIME64, PGP, UU and XX coders send whole groups through the shared radix-64 core and deal with
 * tails, padding and foreign characters here. Decoders that refuse their input raise an error
 * naming the format.
 */
#include "crypto/qcl/qclFormat.h"

#include <map>
#include <memory>

#include "crypto/core/qpprim.h"
#include "crypto/qcl/qclCRC.h"

namespace qcl {

QCL_DEFINE_ABSTRACT_CLASS(TQCLFormat, TQCLObject)
QCL_DEFINE_CLASS(TFormat_Copy, TQCLFormat)
QCL_DEFINE_CLASS(TFormat_HEX, TQCLFormat)
QCL_DEFINE_CLASS(TFormat_HEXL, TFormat_HEX)
QCL_DEFINE_CLASS(TFormat_MIME32, TFormat_HEX)
QCL_DEFINE_CLASS(TFormat_MIME64, TFormat_HEX)
QCL_DEFINE_CLASS(TFormat_PGP, TFormat_MIME64)
QCL_DEFINE_CLASS(TFormat_UU, TQCLFormat)
QCL_DEFINE_CLASS(TFormat_XX, TFormat_UU)
QCL_DEFINE_CLASS(TFormat_ESCAPE, TQCLFormat)

namespace {

using namespace std::string_view_literals;

// Data characters first, then what the validity tests tolerate.
constexpr std::string_view kHexTable =
    "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
// Same layout as kHexTable with the letter cases exchanged, so values 10 to 15 encode as lower
// case while X and $ stay at 16 and 17.
constexpr std::string_view kHexLTable =
    "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r"sv;
// The first 32 characters are the digits; the space after them is the first tolerated character.
constexpr std::string_view kMime32Table =
    "abcdefghijklnpqrstuwxyz123456789 =$()[]{},;:-_\\*\"'\t\n\r"sv;
// The 64 digits are followed directly by "=" at index 64. Base64Decode searches 65 characters and
// recognises padding by that position.
constexpr std::string_view kMime64Table =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r"sv;
// Index 0 is the backtick, not the space. The space sits at index 64 and so counts as filler,
// never as a zero digit.
constexpr std::string_view kUUTable =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r"sv;
constexpr std::string_view kXXTable =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r"sv;
// Position n stands for byte 7 + n: "a" is 7, "n" is 10 and "r" is 13. Encoder and decoder both
// depend on this order.
constexpr std::string_view kEscapeLetters = "abtnvfr"sv;

// A character's position is its value, so a lost or doubled character would shift everything after
// it. Checking the lengths catches that while compiling.
static_assert(kHexTable.size() == 48 && kHexLTable.size() == 48 && kMime32Table.size() == 53 &&
              kMime64Table.size() == 85 && kUUTable.size() == 68 && kXXTable.size() == 74);

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
const char* Chars(const void* p) { return static_cast<const char*>(p); }

// The name comes from the instance's actual class, so decoders inherited by several formats still
// report the right one.
[[noreturn]] void RaiseInvalid(const TQCLObject& format) {
  RaiseQCL("Input is not an valid %s format.", ShortAlgorithmName(format.ClassType()).c_str());
}

// Base64 of a buffer, used by MIME64 and PGP alike.
std::string Base64(const uint8_t* d, size_t n) {
  const qp::prim::Radix64& r = qp::prim::Radix64::Base64();
  // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  std::string out((n + 2) / 3 * 4, '\0');
  const size_t groups = n / 3;
  r.EncodeGroups(d, groups, out.data());
  const size_t rest = n - groups * 3;
  if (rest) {
    char* t = out.data() + groups * 4;
    r.EncodeTail(d + groups * 3, rest, t);
    // One leftover byte fills two characters and two leftover bytes fill three. The remaining
    // places of the last group are set to "=" after the tail has been written.
    if (rest == 1) t[2] = '=';
    t[3] = '=';
  }
  return out;
}

// Appends the whole groups at the front of t that hold only alphabet characters (through the
// shared core); returns the characters taken.
size_t DecodeCleanGroups(const qp::prim::Radix64& r, const char* t, size_t n, std::string& out) {
  uint8_t buf[3 * 1024];
  size_t taken = 0;
  for (;;) {
    // Works in portions of at most 1024 groups so that the output fits buf. For 5000 characters
    // the portions are 1024 and 226 groups, and the next one is 0, which ends the loop.
    const size_t want = std::min<size_t>((n - taken) / 4, 1024);
    const size_t got = r.DecodeGroups(t + taken, want, buf);
    out.append(reinterpret_cast<const char*>(buf), got * 3);
    taken += got * 4;
    // A short count means that the next group holds a foreign character or padding. The caller has
    // to process that group itself before trying the core again.
    if (got < want || want == 0) return taken;
  }
}

// Lenient decoder: characters outside the alphabet are skipped, the first "=" ends the data, and
// nothing raises. MIME64 uses it directly, PGP for both body and checksum.
std::string Base64Decode(const char* t, size_t n) {
  const qp::prim::Radix64& r = qp::prim::Radix64::Base64();
  std::string out;
  out.reserve(n / 4 * 3 + 3);
  size_t i = 0;
  size_t drop = 0;
  bool ended = false;
  while (i < n && !ended) {
    // Runs of clean groups (the bulk of any text) go through the core; the group loop below
    // takes the one after it, with line breaks, foreign characters or padding.
    const size_t fast = DecodeCleanGroups(r, t + i, n - i, out);
    if (fast) drop = 0;
    i += fast;
    if (i >= n) break;
    uint32_t v = 0;
    int k = 0;
    while (k < 4 && i < n) {
      const int pos = AlphabetIndex(t[i++], kMime64Table, 65);
      // Foreign characters are skipped without counting towards the group, so a line break may
      // fall inside one.
      if (pos < 0) continue;
      if (pos == 64) { ended = true; break; }
      v = (v << 6) | uint32_t(pos);
      ++k;
    }
    if (k == 0) break;
    if (k < 4) {
      // Moves a short group up to full width so that the three byte extractions below work
      // unchanged. "QQ==" gives two digits of 16, v becomes 0x410000, the bytes 41 00 00 are
      // appended and drop = 2 leaves just "A".
      v <<= 6 * (4 - k);
      drop = 4 - k;  // only the last group's shortfall counts
    } else {
      drop = 0;
    }
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
    if (k < 4) break;
  }
  // A final group with one digit has drop = 3 and so adds nothing, since six bits do not make a
  // byte.
  out.resize(out.size() - std::min(drop, out.size()));
  return out;
}

// The shared coder of a UU-family alphabet, or null for one the core does not hold.
const qp::prim::Radix64* CoderOf(std::string_view Alphabet) {
  // Compares addresses, not contents, so an Alphabet() override must return the table of this file
  // itself to reach the core. A null result sends the UU coder through its own loops.
  if (Alphabet.data() == kUUTable.data()) return &qp::prim::Radix64::UU();
  if (Alphabet.data() == kXXTable.data()) return &qp::prim::Radix64::XX();
  return nullptr;
}

}  // namespace

// ---- class functions ---------------------------------------------------------------------------

const TQCLFormat& TQCLFormat::Of(TQCLClass Format) {
  // The instances are owned by this map and live until the program ends, so the returned
  // references stay valid for callers.
  static std::map<TQCLClass, std::unique_ptr<TQCLFormat>> instances;
  // This test must come before the map lookup and the cast: it keeps foreign classes out of the
  // map and makes the static_cast below correct.
  if (!Format || !Format->InheritsFrom(TQCLFormat::Class()))
    RaiseQCL("%s is not a format class", Format ? Format->Name : "nil");
  auto& slot = instances[Format];
  // An empty slot means first use. If creation throws, the slot stays empty and the next call
  // tries again.
  if (!slot) slot.reset(static_cast<TQCLFormat*>(Format->Create()));
  return *slot;
}

std::string TQCLFormat::Encode(TQCLClass Format, const void* Data, ptrdiff_t Size) {
  return Of(Format).EncodeBytes(Data, Size);
}

std::string TQCLFormat::Decode(TQCLClass Format, std::string_view Text) {
  return Of(Format).DecodeText(Text.data(), static_cast<ptrdiff_t>(Text.size()));
}

bool TQCLFormat::IsValid(TQCLClass Format, std::string_view Text) {
  return Of(Format).IsValidText(Text.data(), static_cast<ptrdiff_t>(Text.size()));
}

// Lets callers treat a null format as raw bytes, because Of() itself raises on null.
TQCLClass FormatOrCopy(TQCLClass Format) { return Format ? Format : TFormat_Copy::Class(); }

// Returns the character's position, which is its digit value, or -1. Count limits the search to
// the digits, or to the digits plus a few markers, so that the tolerated characters behind them
// are not taken for values. The comparison is case-sensitive.
int AlphabetIndex(char Char, std::string_view Table, int Count) {
  const int n = std::min<int>(Count, static_cast<int>(Table.size()));
  for (int i = 0; i < n; ++i)
    if (Table[i] == Char) return i;
  return -1;
}

// Text no longer than one line comes back unchanged, without a break. Longer text gets CR LF after
// each full line, including a full last one: at length 80, 100 characters give one break and 20
// trailing characters, while 160 give two breaks and end with one.
std::string InsertLineBreaks(const std::string& Text, int LineLength) {
  if (LineLength <= 0 || static_cast<size_t>(LineLength) >= Text.size()) return Text;
  std::string out;
  const size_t len = static_cast<size_t>(LineLength);
  out.reserve(Text.size() + (Text.size() / len + 1) * 2);
  size_t i = 0;
  for (; i + len <= Text.size(); i += len) {
    out.append(Text, i, len);
    out += "\r\n";
  }
  out.append(Text, i, std::string::npos);
  return out;
}

// ---- Copy --------------------------------------------------------------------------------------

std::string TFormat_Copy::EncodeBytes(const void* Data, ptrdiff_t Size) const {
  return Size > 0 ? std::string(Chars(Data), static_cast<size_t>(Size)) : std::string();
}
std::string TFormat_Copy::DecodeText(const void* Text, ptrdiff_t Size) const {
  return EncodeBytes(Text, Size);
}
bool TFormat_Copy::IsValidText(const void*, ptrdiff_t) const { return true; }

// ---- HEX, HEXL ---------------------------------------------------------------------------------

std::string_view TFormat_HEX::Alphabet() const { return kHexTable; }
std::string_view TFormat_HEXL::Alphabet() const { return kHexLTable; }

// The high nibble comes first: 0x4F becomes "4F", or "4f" with the HEXL alphabet. The virtual
// Alphabet() is the sole difference between the two formats.
std::string TFormat_HEX::EncodeBytes(const void* Data, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  const std::string_view t = Alphabet();
  std::string out(static_cast<size_t>(Size) * 2, '\0');
  const uint8_t* d = Bytes(Data);
  for (ptrdiff_t i = 0; i < Size; ++i) {
    out[2 * i] = t[d[i] >> 4];
    out[2 * i + 1] = t[d[i] & 15];
  }
  return out;
}

std::string TFormat_HEX::DecodeText(const void* Text, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  const std::string_view t = Alphabet();
  const char* s = Chars(Text);
  std::string out;
  out.reserve(static_cast<size_t>(Size) / 2);
  bool restarted = false;
  size_t nibbles = 0;
  for (ptrdiff_t i = 0; i < Size; ++i) {
    // Searching 18 characters instead of 16 also finds the prefix markers X and $, as values 16
    // and 17.
    int v = AlphabetIndex(s[i], t, 18);
    if (v < 0) {
      const char c = s[i];
      const char up = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
      // With the HEX table a lower-case "a" misses the first search and is found here as "A",
      // value 10. Just 16 characters are searched this time, so a lower-case "x" does not become a
      // marker and raises.
      v = AlphabetIndex(up, t, 16);
      if (v < 0) RaiseInvalid(*this);
    }
    if (v >= 16) {  // X or $: the first one drops what came before it
      // In "0X41" the leading 0 is discarded and the result is the byte 0x41. Later markers are
      // skipped and leave the digits already read in place.
      if (!restarted) {
        restarted = true;
        out.clear();
        nibbles = 0;
      }
      continue;
    }
    // An even count starts a new byte with the high nibble and an odd count fills in the low one:
    // "41" first appends 0x40, then merges 1.
    if (nibbles % 2 == 0) out += char(v << 4);
    else out.back() = char(uint8_t(out.back()) | v);
    ++nibbles;
  }
  if (nibbles % 2) out.pop_back();  // a last single digit is dropped
  return out;
}

// Tests characters against the whole table, filler included, and looks at neither their order nor
// their number; empty text passes. MIME32, MIME64 and PGP inherit it and are tested against their
// own Alphabet().
bool TFormat_HEX::IsValidText(const void* Text, ptrdiff_t Size) const {
  const std::string_view t = Alphabet();
  const char* s = Chars(Text);
  for (ptrdiff_t i = 0; i < Size; ++i)
    if (t.find(s[i]) == std::string_view::npos) return false;
  return true;
}

// ---- MIME32 ------------------------------------------------------------------------------------

std::string_view TFormat_MIME32::Alphabet() const { return kMime32Table; }

std::string TFormat_MIME32::EncodeBytes(const void* Data, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  const uint8_t* d = Bytes(Data);
  const size_t bits = static_cast<size_t>(Size) * 8;
  std::string out;
  out.reserve(bits / 5 + 1);
  // Takes five bits at a time starting from the lowest bit of the first byte, unlike Base64, which
  // starts from the highest. Byte 0x41 gives 1 and then 2, so the text is "bc". Bits past the end
  // count as zero.
  for (size_t o = 0; o < bits; o += 5) {
    unsigned v = 0;
    for (unsigned b = 0; b < 5; ++b) {
      const size_t bit = o + b;
      if (bit < bits && (d[bit / 8] >> (bit % 8)) & 1) v |= 1u << b;
    }
    out += kMime32Table[v];
  }
  return out;
}

std::string TFormat_MIME32::DecodeText(const void* Text, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  const char* s = Chars(Text);
  // B is the number of bits the text can still yield and o is the next bit to write. B starts as
  // if every character were a digit.
  size_t B = static_cast<size_t>(Size) * 5;
  // The spare bytes take the bits of the last digit that run past the final whole byte; the resize
  // at the end removes them.
  std::string out(B / 8 + 2, '\0');
  size_t o = 0;
  for (ptrdiff_t i = 0; i < Size && o < B; ++i) {
    const int v = AlphabetIndex(s[i], kMime32Table, 32);
    if (v < 0) {
      // A skipped character takes its five bits back out of the total. For "b c" B goes from 15 to
      // 10, which gives one byte, the same as for "bc".
      B -= 5;
      continue;
    }
    for (unsigned b = 0; b < 5; ++b)
      if ((v >> b) & 1) out[(o + b) / 8] = char(uint8_t(out[(o + b) / 8]) | (1u << ((o + b) % 8)));
    o += 5;
  }
  // Leftover bits that do not fill a byte are the encoder's zero padding: "bc" carries 10 bits and
  // 10 / 8 = 1 byte is kept.
  out.resize(B / 8);
  return out;
}

// ---- MIME64 ------------------------------------------------------------------------------------

std::string_view TFormat_MIME64::Alphabet() const { return kMime64Table; }

std::string TFormat_MIME64::EncodeBytes(const void* Data, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  return Base64(Bytes(Data), static_cast<size_t>(Size));
}

std::string TFormat_MIME64::DecodeText(const void* Text, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  return Base64Decode(Chars(Text), static_cast<size_t>(Size));
}

// ---- PGP ---------------------------------------------------------------------------------------

std::string TFormat_PGP::EncodeBytes(const void* Data, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  std::string t = InsertLineBreaks(Base64(Bytes(Data), static_cast<size_t>(Size)), PgpLineLength);
  // The checksum covers the raw bytes, not the text, so line breaks have no influence on it.
  const uint32_t crc = CrcOfKind(crcOpenPgp24, Data, Size);
  const uint8_t c[3] = {uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  // InsertLineBreaks ends with a break just when the last line of a longer text is full. In the
  // other cases one is added here, so the checksum gets its own line.
  if (t.empty() || t.back() != '\n') t += "\r\n";
  t += '=';
  // Three bytes always give four characters without padding, so the text ends in "=" plus four
  // characters. DecodeText looks for exactly these five.
  t += Base64(c, 3);
  return t;
}

std::string TFormat_PGP::DecodeText(const void* Text, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  const char* s = Chars(Text);
  size_t dataEnd = static_cast<size_t>(Size);
  bool haveCheck = false;
  uint32_t expected = 0;
  // The checksum line: a last "=" among the final five characters.
  for (ptrdiff_t i = Size - 1; i >= 0; --i) {
    if (s[i] != '=') continue;
    // The last "=" introduces a checksum only if it stands within the final five characters and
    // three bytes follow from it. In "QQ==" nothing follows the last "=", so it is ordinary
    // padding and the whole text is decoded as data.
    if (i >= Size - 5) {
      const std::string c = Base64Decode(s + i + 1, static_cast<size_t>(Size - i - 1));
      if (c.size() >= 3) {
        haveCheck = true;
        expected = (uint32_t(uint8_t(c[0])) << 16) | (uint32_t(uint8_t(c[1])) << 8) | uint8_t(c[2]);
        // The "=" stays inside the data range, where it stops the decoder, unless padding in the
        // body has done so earlier.
        dataEnd = static_cast<size_t>(i) + 1;
      }
    }
    break;
  }
  std::string out = Base64Decode(s, dataEnd);
  // The comparison needs the decoded bytes, so it comes last. Text in which no checksum was
  // recognised is returned without a comparison.
  if (haveCheck && CrcOfKind(crcOpenPgp24, out.data(), static_cast<ptrdiff_t>(out.size())) != expected)
    RaiseInvalid(*this);
  return out;
}

// ---- UU, XX ------------------------------------------------------------------------------------

std::string_view TFormat_UU::Alphabet() const { return kUUTable; }
std::string_view TFormat_XX::Alphabet() const { return kXXTable; }

// Writes lines of up to 45 bytes, each a count character followed by four characters per started
// group of three bytes. No line breaks are put between them; the count alone tells the decoder
// where a line ends.
std::string TFormat_UU::EncodeBytes(const void* Data, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  const std::string_view t = Alphabet();
  const qp::prim::Radix64* coder = CoderOf(t);
  const uint8_t* d = Bytes(Data);
  std::string out;
  out.reserve(static_cast<size_t>(Size) / 3 * 4 + static_cast<size_t>(Size) / 45 + 8);
  // 45 bytes are 15 groups of four characters, exactly 60.
  char line[60];
  for (ptrdiff_t pos = 0; pos < Size;) {
    const ptrdiff_t n = std::min<ptrdiff_t>(45, Size - pos);
    // The byte count is itself written as a digit: a full line of 45 starts with "M" in the UU
    // alphabet.
    out += t[n];
    if (coder) {
      const size_t groups = static_cast<size_t>(n) / 3, rest = static_cast<size_t>(n) % 3;
      coder->EncodeGroups(d + pos, groups, line);
      if (rest) coder->EncodeTail(d + pos + groups * 3, rest, line + groups * 4);
      // A partial group still takes four characters: 4 bytes give one whole group and a tail, so 8
      // characters.
      out.append(line, (groups + (rest ? 1 : 0)) * 4);
    } else {
      // The same layout without the core; bytes missing from the last group count as zero.
      for (ptrdiff_t g = 0; g < n; g += 3) {
        uint32_t v = uint32_t(d[pos + g]) << 16;
        if (g + 1 < n) v |= uint32_t(d[pos + g + 1]) << 8;
        if (g + 2 < n) v |= d[pos + g + 2];
        for (int s = 18; s >= 0; s -= 6) out += t[(v >> s) & 63];
      }
    }
    pos += n;
  }
  return out;
}

std::string TFormat_UU::DecodeText(const void* Text, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  const std::string_view t = Alphabet();
  const qp::prim::Radix64* coder = CoderOf(t);
  const char* s = Chars(Text);
  std::string out;
  out.reserve(static_cast<size_t>(Size) / 4 * 3);
  ptrdiff_t i = 0;
  uint8_t line[48];
  while (i < Size) {
    // The count character is read without skipping, so a filler character or line break at this
    // place raises, as does any count above 45.
    const int n = AlphabetIndex(s[i++], t, 64);
    if (n < 0 || n > 45) RaiseInvalid(*this);
    // A line whose groups hold only alphabet characters goes through the core in one piece.
    const ptrdiff_t groups = (n + 2) / 3;
    if (coder && i + 4 * groups <= Size &&
        coder->DecodeGroups(s + i, static_cast<size_t>(groups), line) == static_cast<size_t>(groups)) {
      // Decoding yields whole groups, but just n bytes belong to the line. With n = 4 the core
      // delivers 6 bytes and the last two are dropped.
      out.append(reinterpret_cast<const char*>(line), static_cast<size_t>(n));
      i += 4 * groups;
      continue;
    }
    // The core call did not move i, so this loop reads the line again from its first group, now
    // skipping foreign characters.
    for (int left = n; left > 0; left -= 3) {
      uint32_t v = 0;
      int k = 0;
      while (k < 4 && i < Size) {
        const int c = AlphabetIndex(s[i++], t, 64);
        if (c < 0) continue;
        v = (v << 6) | uint32_t(c);
        ++k;
      }
      // If the text ends inside a group, the missing digits count as zero, and the line still
      // yields the n bytes it announced.
      v <<= 6 * (4 - k);
      const int keep = std::min(left, 3);
      for (int b = 0; b < keep; ++b) out += char(v >> (16 - 8 * b));
    }
  }
  return out;
}

// Follows the line structure without decoding. It returns true only if the text ends on a line
// boundary, so empty text passes and a line cut short does not.
bool TFormat_UU::IsValidText(const void* Text, ptrdiff_t Size) const {
  const std::string_view t = Alphabet();
  const char* s = Chars(Text);
  ptrdiff_t expected = 0;
  bool lineStart = true;
  for (ptrdiff_t i = 0; i < Size; ++i) {
    const size_t pos = t.find(s[i]);
    if (pos == std::string_view::npos) return false;
    if (lineStart) {
      // Positions above 45 are either too large a count or filler, and neither may start a line.
      if (pos > 45) return false;
      // Counts just the digits that carry data: 1 byte needs (4 + 2) / 3 = 2, and 3 bytes need 4.
      // Padding digits of value 0 that follow are then read as counts of empty lines, which leaves
      // lineStart set.
      expected = (4 * static_cast<ptrdiff_t>(pos) + 2) / 3;
      lineStart = expected == 0;
    } else if (pos < 64) {
      // Filler, at position 64 and above, does not reach this line and so may appear anywhere
      // inside a line.
      if (--expected == 0) lineStart = true;
    }
  }
  return lineStart;
}

// ---- ESCAPE ------------------------------------------------------------------------------------

std::string TFormat_ESCAPE::EncodeBytes(const void* Data, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  static const char kHex[] = "0123456789ABCDEF";
  const uint8_t* d = Bytes(Data);
  std::string out;
  out.reserve(static_cast<size_t>(Size) + 16);
  for (ptrdiff_t i = 0; i < Size; ++i) {
    const uint8_t b = d[i];
    // Bytes from 128 up also pass unchanged, so the result is not limited to ASCII.
    if (b >= 32) {
      if (b == '\\') out += "\\\\";
      else if (b == '"') out += "\\\"";
      else out += char(b);
    } else if (b >= 7 && b <= 13) {
      out += '\\';
      out += kEscapeLetters[b - 7];
    } else {
      // Control bytes without a letter take a fixed two-digit form: byte 1 becomes "\x01". The
      // fixed width keeps a following digit from being read as part of it.
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string TFormat_ESCAPE::DecodeText(const void* Text, ptrdiff_t Size) const {
  if (Size <= 0) return std::string();
  const char* s = Chars(Text);
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(static_cast<size_t>(Size));
  for (ptrdiff_t i = 0; i < Size; ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= Size) break;  // a trailing backslash gives nothing
    const char c = s[i];
    if (c == 'x' || c == 'X') {
      // After "x" exactly two hex digits must follow; text that ends too early or holds another
      // character raises.
      if (Size - i - 1 < 2) RaiseInvalid(*this);
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) RaiseInvalid(*this);
      out += char(hi * 16 + lo);
      i += 2;
      continue;
    }
    const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    const size_t letter = kEscapeLetters.find(lower);
    // A known letter gives its control byte, in either case: "t" is at index 2, so 7 + 2 = 9. Any
    // other character stands for itself, which is how an escaped backslash or quote is restored.
    out += letter != std::string_view::npos ? char(7 + letter) : c;
  }
  return out;
}

bool TFormat_ESCAPE::IsValidText(const void*, ptrdiff_t) const {
  throw std::logic_error("Abstract Error");
}

}  // namespace qcl
