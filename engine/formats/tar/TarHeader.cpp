/*
 * Parses and builds tar headers together with their GNU and PAX extensions. TTarReader::Next
 * collects the meta records in front of a header, applies them to its fields and leaves FPos at
 * the following header; global records stay in FGlobal from call to call. TTarEndWatch follows the
 * same layout over bytes that arrive in pieces, with no seeking, to tell whether they stopped
 * before the tar ended. The writing functions produce GNU headers, with names too long for a field
 * in records ahead of the entry. Reading and writing use the same field offsets.
 */
#include "engine/formats/tar/TarHeader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/io/Streams.h"

namespace {

// Offsets of the header fields.
constexpr int kName = 0, kMode = 100, kUid = 108, kGid = 116, kSize = 124, kMTime = 136, kChecksum = 148,
              kType = 156, kLinkName = 157, kMagic = 257, kUName = 265, kGName = 297, kPrefix = 345;
// A text may fill its field to the last byte with no zero behind it, so reading and writing both
// go by these widths.
constexpr int kNameWidth = 100, kOwnerWidth = 32, kPrefixWidth = 155;
// Meta records larger than this are taken as damage rather than read.
constexpr int64_t kMetaLimit = int64_t{1} << 20;

// The bounded length matters for a full field: a name of exactly 100 bytes comes back whole,
// without running into the mode field.
std::string FieldText(const uint8_t* Field, int Width) {
  const auto* p = reinterpret_cast<const char*>(Field);
  return std::string(p, strnlen(p, static_cast<std::size_t>(Width)));
}

// Cuts the text at the width and writes no closing zero or padding, so the field must have been
// zeroed before.
void PutText(uint8_t* Field, int Width, const std::string& Text) {
  std::memcpy(Field, Text.data(), std::min<std::size_t>(Text.size(), static_cast<std::size_t>(Width)));
}

// A decimal number of a PAX record; a fraction of a second is dropped (towards minus infinity).
bool ParseDecimal(const std::string& Text, int64_t& Value, bool AllowFraction) {
  std::size_t i = 0;
  bool neg = false;
  if (i < Text.size() && (Text[i] == '-' || Text[i] == '+')) neg = Text[i++] == '-';
  const std::size_t digits = i;
  uint64_t v = 0;
  for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
    // Tested before the multiplication, with room for a digit of 9, so v stays within int64_t and
    // can be negated below. The price is that the top eight values of int64_t are refused as well.
    if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(Text[i] - '0');
  }
  // Refuses empty text, a lone sign and a number that starts with its point, such as ".5".
  if (i == digits) return false;
  bool fraction = false;
  if (i < Text.size() && Text[i] == '.' && AllowFraction) {
    for (++i; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i)
      if (Text[i] != '0') fraction = true;
  }
  if (i != Text.size()) return false;
  // "-1.5" has v = 1 and a fraction, so it gives -1 - 1 = -2; "1.5" gives 1 and "-1.0" stays -1.
  Value = neg ? -static_cast<int64_t>(v) - (fraction ? 1 : 0) : static_cast<int64_t>(v);
  return true;
}

bool AllZero(const uint8_t* P, std::size_t N) {
  for (std::size_t i = 0; i < N; ++i)
    if (P[i]) return false;
  return true;
}

// What the GNU.sparse records of an entry's own PAX header say.
struct TSparsePax {
  // Set by any GNU.sparse key; Next then treats the entry as sparse whatever its type byte says.
  bool Any = false;
  // Never cleared once set. The entry is still returned, marked with SparseBad.
  bool Bad = false;
  bool AwaitBytes = false;  // form 0.0: an offset waits for its numbytes record
  int64_t Major = 0;
  // Stays -1 when no record gives the size, which SparseMapFits refuses.
  int64_t RealSize = -1;
  std::vector<TTarSparsePiece> Map;
};

// More pieces than this in one map are taken as damage: the map itself would fill memory.
constexpr std::size_t kSparsePieceLimit = std::size_t{1} << 22;

// Called once for each record in stored order, with S carrying the state between calls. In form
// 0.0 the records offset=0, numbytes=512, offset=4096, numbytes=100 build the map {0,512},
// {4096,100}. An unknown GNU.sparse key changes nothing but Any.
void ApplySparsePax(const std::string& Key, const std::string& Value, TTarEntry& E, TSparsePax& S) {
  S.Any = true;
  int64_t n = 0;
  const bool number = ParseDecimal(Value, n, false) && n >= 0;
  if (Key == "GNU.sparse.name") {
    if (!Value.empty()) E.Name = Value;
  } else if (Key == "GNU.sparse.major") {
    if (number) S.Major = n;
    else S.Bad = true;
  } else if (Key == "GNU.sparse.realsize" || Key == "GNU.sparse.size") {
    if (number) S.RealSize = n;
    else S.Bad = true;
  } else if (Key == "GNU.sparse.offset") {
    if (!number || S.AwaitBytes || S.Map.size() >= kSparsePieceLimit) S.Bad = true;
    else S.Map.push_back({n, 0});
    S.AwaitBytes = true;
  } else if (Key == "GNU.sparse.numbytes") {
    if (!number || !S.AwaitBytes) S.Bad = true;
    else S.Map.back().Size = n;
    S.AwaitBytes = false;
  } else if (Key == "GNU.sparse.map") {
    // "offset,size,offset,size,..."
    S.Map.clear();
    // Each turn takes the text up to the next comma, or to the end. "0,512" gives two values; in
    // "0,512," the empty part behind the last comma fails ParseDecimal and marks the map bad. An
    // empty value skips the loop and leaves an empty map.
    std::size_t at = 0;
    std::vector<int64_t> values;
    while (!Value.empty() && at <= Value.size()) {
      std::size_t comma = Value.find(',', at);
      if (comma == std::string::npos) comma = Value.size();
      if (!ParseDecimal(Value.substr(at, comma - at), n, false) || n < 0 || values.size() >= 2 * kSparsePieceLimit) {
        S.Bad = true;
        break;
      }
      values.push_back(n);
      at = comma + 1;
    }
    // An offset without its size is an error; the loop below pairs up only whole pairs.
    if (values.size() % 2) S.Bad = true;
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) S.Map.push_back({values[i], values[i + 1]});
  }
}

// Sparse: the local records' GNU.sparse keys (a global header never holds them).
void ApplyPax(const std::vector<std::pair<std::string, std::string>>& Records, TTarEntry& E, bool& SizeBad,
              TSparsePax* Sparse = nullptr) {
  // Each record overwrites its field, so the last one wins. Next relies on this by applying the
  // global records first and the local ones after them.
  for (const auto& [key, value] : Records) {
    int64_t n = 0;
    if (key == "path") {
      if (!value.empty()) E.Name = value;
    } else if (key == "linkpath") {
      if (!value.empty()) E.LinkName = value;
    } else if (key == "size") {
      // A bad size is reported, because the place of the next header depends on it. A bad mtime,
      // uid or gid just leaves the value the entry had.
      if (ParseDecimal(value, n, false) && n >= 0)
        E.Size = n;
      else
        SizeBad = true;
    } else if (key == "mtime") {
      if (ParseDecimal(value, n, true)) E.MTime = n;
    } else if (key == "uid") {
      if (ParseDecimal(value, n, false)) E.Uid = n;
    } else if (key == "gid") {
      if (ParseDecimal(value, n, false)) E.Gid = n;
    } else if (Sparse && key.rfind("GNU.sparse.", 0) == 0) {
      ApplySparsePax(key, value, E, *Sparse);
    }
  }
}

// The pieces lie in order inside the file, apart, and add up to the stored bytes.
bool SparseMapFits(const TTarEntry& E) {
  if (E.RealSize < 0) return false;
  int64_t end = 0, sum = 0;
  for (const TTarSparsePiece& p : E.SparseMap) {
    // As end starts at 0, the first test refuses negative offsets as well as overlap; pieces that
    // touch are allowed. The last test subtracts so that it cannot overflow: with RealSize 1000, a
    // piece of 200 at 900 fails because 200 > 100.
    if (p.Offset < end || p.Size < 0 || p.Offset > E.RealSize || p.Size > E.RealSize - p.Offset) return false;
    end = p.Offset + p.Size;
    sum += p.Size;
  }
  return sum == E.PiecesSize();
}

}  // namespace

// ---- numbers and checksums ------------------------------------------------------------------

bool ReadTarNumber(const uint8_t* Field, int Width, int64_t& Value) {
  // Cleared first, so a caller that ignores a failure finds 0 and not an old value.
  Value = 0;
  if (Width <= 0) return false;
  if (Field[0] & 0x80) {
    // Base-256: big-endian, the first byte's top bit marks the form; 0xFF starts a negative
    // value in two's complement.
    const bool neg = Field[0] == 0xFF;
    // Of the first bytes with the top bit set, only the exact markers 0x80 and 0xFF are taken.
    if (!neg && Field[0] != 0x80) return false;
    // A negative value starts as all ones so that a field with fewer than eight value bytes is
    // sign-extended: in a field of 8, FF followed by six FF and an FE reads as -2.
    uint64_t v = neg ? ~uint64_t{0} : 0;
    for (int i = 1; i < Width; ++i) {
      if (Width - i > 8) {
        // Bytes in front of the last eight only carry the sign.
        if (Field[i] != (neg ? 0xFF : 0x00)) return false;
        continue;
      }
      v = (v << 8) | Field[i];
    }
    const auto s = static_cast<int64_t>(v);
    // The sign of the last eight bytes must match the marker; otherwise the number does not fit
    // int64_t.
    if (neg != (s < 0)) return false;
    Value = s;
    return true;
  }
  // Blanks and zero bytes may stand on both sides of the digits, and a field with nothing else in
  // it reads as 0 with success. A byte of another kind behind the digits is a failure.
  int i = 0;
  while (i < Width && (Field[i] == ' ' || Field[i] == 0)) ++i;
  uint64_t v = 0;
  bool any = false;
  for (; i < Width && Field[i] >= '0' && Field[i] <= '7'; ++i) {
    v = (v << 3) | static_cast<uint64_t>(Field[i] - '0');
    any = true;
  }
  for (; i < Width; ++i)
    if (Field[i] != ' ' && Field[i] != 0) return false;
  (void)any;
  Value = static_cast<int64_t>(v);
  return true;
}

// Writes Width - 1 octal digits and a zero byte when the value fits, otherwise the base-256 form
// that ReadTarNumber also takes. A field of 12 holds values below 2^33 (8 GiB) in octal, a field
// of 8 values below 2^21. The test for 21 digits comes first because from 22 digits on the shift
// would pass 63 bits.
void WriteTarNumber(uint8_t* Field, int Width, int64_t Value) {
  const int digits = Width - 1;
  const bool fits = Value >= 0 && (digits >= 21 || static_cast<uint64_t>(Value) < (uint64_t{1} << (3 * digits)));
  if (fits) {
    // Two digits a step from a table: every header has six of these numbers.
    static constexpr auto kPairs = [] {
      std::array<std::array<uint8_t, 2>, 64> t{};
      for (int i = 0; i < 64; ++i) t[static_cast<std::size_t>(i)] = {static_cast<uint8_t>('0' + i / 8), static_cast<uint8_t>('0' + i % 8)};
      return t;
    }();
    Field[digits] = 0;
    auto v = static_cast<uint64_t>(Value);
    int i = digits;
    // Fills from the right. For 420 (octal 644) in a field of 8, the pairs are "44", "06" and
    // "00", and the step below puts the odd "0" in front: "0000644".
    for (; i >= 2; i -= 2, v >>= 6) std::memcpy(Field + i - 2, kPairs[v & 63].data(), 2);
    if (i == 1) Field[0] = static_cast<uint8_t>('0' + (v & 7));
    return;
  }
  const bool neg = Value < 0;
  auto v = static_cast<uint64_t>(Value);
  for (int i = Width - 1; i >= 1; --i) {
    Field[i] = static_cast<uint8_t>(v & 0xFF);
    // The top byte is refilled with the sign, so in a field of 12 the bytes in front of the last
    // eight come out as FF for a negative value and 00 for a positive one.
    v = neg ? ((v >> 8) | (uint64_t{0xFF} << 56)) : (v >> 8);
  }
  Field[0] = neg ? 0xFF : 0x80;
}

// Tells whether the block carries a matching checksum. An all-zero block has no digits and fails,
// so the callers that must tell the end of the archive from damage test for zeros separately.
bool TarChecksumValid(const uint8_t* Header) {
  uint64_t stored = 0;
  bool any = false;
  // Reading ends at a zero byte and other characters are passed over, so "001234", zero, blank and
  // "  1234", zero, blank both give octal 1234.
  for (int i = kChecksum; i < kChecksum + 8 && Header[i]; ++i) {
    if (Header[i] >= '0' && Header[i] <= '7') {
      stored = (stored << 3) | static_cast<uint64_t>(Header[i] - '0');
      any = true;
    }
  }
  if (!any) return false;
  // The sum with the checksum field counted as blanks; old writers summed signed bytes.
  uint32_t sum = 8 * ' ';
  for (int i = 0; i < TarBlockSize; ++i) sum += Header[i];
  for (int i = kChecksum; i < kChecksum + 8; ++i) sum -= Header[i];
  if (stored == sum) return true;
  // The two sums differ only when a byte is above 127: 0xC3 counts as 195 in the first and as -61
  // here.
  int32_t signedSum = 8 * ' ';
  for (int i = 0; i < TarBlockSize; ++i) signedSum += static_cast<int8_t>(Header[i]);
  for (int i = kChecksum; i < kChecksum + 8; ++i) signedSum -= static_cast<int8_t>(Header[i]);
  return static_cast<int64_t>(stored) == signedSum;
}

// Must run after the other fields are filled, since it sums the whole block. The blanks go in
// first because the format counts the checksum field as eight blanks.
void SetTarChecksum(uint8_t* Header) {
  std::memset(Header + kChecksum, ' ', 8);
#if defined(__SSE2__)
  // Sixteen bytes a step: each sum of absolute differences from zero is a byte sum.
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < TarBlockSize; i += 16)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Header + i)), _mm_setzero_si128()));
  // The instruction leaves one sum for each half of the register, and the two halves are added
  // here.
  const auto sum = static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
#else
  // The byte sum eight bytes at a time: four 16-bit lanes of byte pairs cannot overflow.
  uint64_t lanes = 0;
  // 64 steps add at most 2 * 255 each to a lane, 32640 in all, which stays below 65536.
  for (int i = 0; i < TarBlockSize; i += 8) {
    uint64_t w;
    std::memcpy(&w, Header + i, 8);
    lanes += (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
  }
  const uint32_t sum = static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                             (lanes >> 48));
#endif
  // The largest sum, 512 * 255 = 130560, has six octal digits, so the seven of this field always
  // hold it.
  WriteTarNumber(Header + kChecksum, 8, sum);
}

std::string TarNameToHost(const std::string& Stored) {
  // Tar names are file-system bytes: one that is not UTF-8 names the same file here as for
  // every other tar reader.
  return Stored;
}

// ---- entries ----------------------------------------------------------------------------------

bool TTarEntry::IsFolder() const {
  // Old archives mark a folder only by a slash at the end of the name, so IsRegular can be true
  // for a folder as well; code that wants files only must test both.
  return Type == TarTypeFolder || (IsRegular() && !Name.empty() && Name.back() == '/');
}

bool TTarEntry::IsRegular() const {
  return Type == TarTypeFile || Type == TarTypeOldFile || Type == TarTypeContiguous;
}

// ---- PAX records ------------------------------------------------------------------------------

bool ParsePaxRecords(const std::string& Data, std::vector<std::pair<std::string, std::string>>& Records) {
  // A record is its length, a blank, key=value and a line feed, the length counting all of it: "12
  // path=abc\n" has 12 bytes. On failure the records read so far remain in Records, so a caller
  // must go by the result.
  std::size_t pos = 0;
  while (pos < Data.size()) {
    // Trailing zero bytes pad the data of some writers.
    if (Data[pos] == 0) break;
    std::size_t i = pos;
    uint64_t len = 0;
    while (i < Data.size() && Data[i] >= '0' && Data[i] <= '9' && len < Data.size()) len = len * 10 + (Data[i++] - '0');
    // The length must reach past its own digits and the blank, stay inside the data and end on a
    // line feed. The digit loop stops once len reaches the data size, so a long run of digits
    // cannot overflow it.
    if (i == pos || i >= Data.size() || Data[i] != ' ' || len == 0 || pos + len > Data.size() ||
        len <= i - pos + 1 || Data[pos + len - 1] != '\n')
      return false;
    const std::string record = Data.substr(i + 1, pos + len - 1 - (i + 1));
    // The first '=' splits the record, so a value may hold further ones; a line feed in a value is
    // fine too, since the length marks the end.
    const std::size_t eq = record.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    Records.emplace_back(record.substr(0, eq), record.substr(eq + 1));
    pos += len;
  }
  return true;
}

std::string MakePaxRecords(const std::vector<std::pair<std::string, std::string>>& Records) {
  std::string out;
  for (const auto& [key, value] : Records) {
    const std::size_t body = 1 + key.size() + 1 + value.size() + 1;  // " key=value\n"
    // A body of 98 bytes starts at 99, becomes 2 + 98 = 100, then 3 + 98 = 101, which agrees with
    // its own three digits and ends the loop.
    std::size_t len = body + 1;
    // The length counts its own digits.
    while (std::to_string(len).size() + body != len) len = std::to_string(len).size() + body;
    out += std::to_string(len) + " " + key + "=" + value + "\n";
  }
  return out;
}

// ---- the reader --------------------------------------------------------------------------------

TTarReader::TTarReader(TStream& Stream, int64_t ArchiveSize, int64_t Start)
    : FStream(Stream), FSize(ArchiveSize), FPos(Start < 0 ? 0 : Start) {}

// Seeks each time, so it does not matter where other code left the stream. A short read counts as
// failure.
bool TTarReader::ReadBlock(int64_t At, uint8_t* Block) {
  if (FStream.Seek(At, 0) != At) return false;
  return FStream.Read(Block, TarBlockSize) == TarBlockSize;
}

bool TTarReader::ReadData(int64_t At, int64_t Size, std::string& Data) {
  // Checked before the string is sized, so a wild size field costs no memory. The limit also keeps
  // the int32_t casts below exact, and the subtraction avoids an overflow of At + Size.
  if (Size < 0 || Size > kMetaLimit || At > FSize || Size > FSize - At) return false;
  Data.assign(static_cast<std::size_t>(Size), '\0');
  if (Size == 0) return true;
  if (FStream.Seek(At, 0) != At) return false;
  return FStream.Read(Data.data(), static_cast<int32_t>(Size)) == static_cast<int32_t>(Size);
}

// Form 1.0 keeps the map in front of the pieces: decimal numbers, each ended by a line feed
// (the count of pieces, then offset and size of each), padded to whole blocks.
bool TTarReader::ReadSparseMap(TTarEntry& E) {
  E.SparseMap.clear();
  // The map is part of the entry's data, so reading ends at the end of the entry or of the
  // archive, whichever comes first.
  const int64_t avail = std::min(E.Size, FSize - E.DataPos);
  int64_t at = 0, count = -1, offset = 0;
  bool haveOffset = false;
  uint64_t value = 0;
  bool digits = false;
  uint8_t buf[4096];
  int32_t got = 0, used = 0;
  // A count of -1 means the first number is still to come. After it, numbers alternate between
  // offset and size until the map holds count pieces; a count of 0 ends the loop at once.
  while (count < 0 || static_cast<int64_t>(E.SparseMap.size()) < count || haveOffset) {
    if (used == got) {
      if (at >= avail) return false;
      const auto want = static_cast<int32_t>(std::min<int64_t>(sizeof buf, avail - at));
      if (FStream.Seek(E.DataPos + at, 0) != E.DataPos + at || FStream.Read(buf, want) != want) return false;
      got = want;
      used = 0;
    }
    const uint8_t c = buf[used++];
    ++at;
    if (c >= '0' && c <= '9') {
      if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 9) / 10) return false;
      value = value * 10 + (c - '0');
      digits = true;
      continue;
    }
    // A number needs at least one digit and must end in a line feed, so blank lines and signs are
    // refused.
    if (c != '\n' || !digits) return false;
    const auto n = static_cast<int64_t>(value);
    value = 0;
    digits = false;
    if (count < 0) {
      // Refused before any piece is stored, so the map cannot grow past the limit.
      if (n > static_cast<int64_t>(kSparsePieceLimit)) return false;
      count = n;
    } else if (!haveOffset) {
      offset = n;
      haveOffset = true;
    } else {
      E.SparseMap.push_back({offset, n});
      haveOffset = false;
    }
  }
  // The text "2\n0\n512\n4096\n100\n" has 17 bytes and gives two pieces; with 495 bytes of padding
  // the stored data starts 512 bytes behind DataPos.
  const int64_t mapBytes = at + TarPadding(at);
  if (mapBytes > E.Size) return false;
  E.PiecesPos = E.DataPos + mapBytes;
  return true;
}

// Loops over meta records until a header of an entry comes. Entry is assigned only with the result
// Entry; on End or Damaged it keeps its old content. FPos moves past each meta record as it is
// taken, and on damage stays at the block that could not be used.
TTarStep TTarReader::Next(TTarEntry& Entry) {
  std::string longName, longLink;
  bool hasLongName = false, hasLongLink = false;
  std::vector<std::pair<std::string, std::string>> local;
  std::vector<std::pair<int64_t, int64_t>> globals;
  // Keeps the place of the first record in front of the header, so Start to HeaderPos spans the
  // meta records that came with this entry.
  int64_t start = FPos;
  // Global records hold for the archive, so the archive may end behind them; any other record
  // before a header belongs to that header.
  bool ownRecords = false;
  uint8_t block[TarBlockSize];
  for (;;) {
    // An archive that simply stops after an entry, with no zero block, is accepted as ended.
    if (FPos >= FSize) return ownRecords ? TTarStep::Damaged : TTarStep::End;
    if (FSize - FPos < TarBlockSize) {
      // A piece of a block at the end: zero padding ends the archive, anything else is cut.
      std::vector<uint8_t> rest(static_cast<std::size_t>(FSize - FPos));
      if (FStream.Seek(FPos, 0) != FPos ||
          FStream.Read(rest.data(), static_cast<int32_t>(rest.size())) != static_cast<int32_t>(rest.size()))
        return TTarStep::Damaged;
      return AllZero(rest.data(), rest.size()) && !ownRecords ? TTarStep::End : TTarStep::Damaged;
    }
    if (!ReadBlock(FPos, block)) return TTarStep::Damaged;
    // One zero block is enough to end the archive; no second one is looked for.
    if (AllZero(block, TarBlockSize)) return ownRecords ? TTarStep::Damaged : TTarStep::End;
    if (!TarChecksumValid(block)) return TTarStep::Damaged;
    int64_t size = 0;
    if (!ReadTarNumber(block + kSize, 12, size) || size < 0) return TTarStep::Damaged;
    const char type = static_cast<char>(block[kType]);
    const int64_t dataPos = FPos + TarBlockSize;
    // Leaves room for a whole block, so that adding the data and its padding to dataPos below
    // cannot overflow.
    if (size > std::numeric_limits<int64_t>::max() - dataPos - TarBlockSize) return TTarStep::Damaged;
    if (type == TarTypeLongName || type == TarTypeLongLink || type == TarTypePaxLocal || type == TarTypePaxGlobal) {
      std::string data;
      if (!ReadData(dataPos, size, data)) return TTarStep::Damaged;
      ownRecords = ownRecords || type != TarTypePaxGlobal;
      if (type == TarTypeLongName || type == TarTypeLongLink) {
        // Text from the first zero byte on is dropped. Without one, find gives npos and the
        // minimum keeps the whole string.
        data.resize(std::min(data.size(), data.find('\0')));
        (type == TarTypeLongName ? longName : longLink) = data;
        (type == TarTypeLongName ? hasLongName : hasLongLink) = true;
      } else {
        std::vector<std::pair<std::string, std::string>> records;
        if (!ParsePaxRecords(data, records)) return TTarStep::Damaged;
        if (type == TarTypePaxLocal) {
          local.insert(local.end(), records.begin(), records.end());
        } else {
          // The offset and full length of the record in the archive, header and padding included.
          globals.emplace_back(FPos, dataPos + size + TarPadding(size) - FPos);
          for (auto& r : records) {
            // A repeated key replaces its old value, so FGlobal holds each key once, with the
            // latest value.
            auto it = std::find_if(FGlobal.begin(), FGlobal.end(), [&](const auto& g) { return g.first == r.first; });
            if (it != FGlobal.end())
              it->second = r.second;
            else
              FGlobal.push_back(r);
          }
        }
      }
      FPos = dataPos + size + TarPadding(size);
      continue;
    }

    TTarEntry e;
    std::memcpy(e.Header, block, TarBlockSize);
    e.Type = type;
    e.Size = size;
    const std::string ownName = FieldText(block + kName, kNameWidth);
    // Only the POSIX form has a name prefix: "a/b" and "c" join to "a/b/c". GNU headers, with
    // blanks after "ustar", use those bytes for other things.
    const bool posixUstar = std::memcmp(block + kMagic, "ustar\0", 6) == 0;
    const std::string prefix = posixUstar ? FieldText(block + kPrefix, kPrefixWidth) : std::string();
    const std::string headerName = prefix.empty() ? ownName : prefix + "/" + ownName;
    // A long name belongs to this header when the header's name begins it, or when the
    // header holds the "@PathCut/" stand-in that some writers put there in its place.
    if (hasLongName && (ownName.empty() || longName.compare(0, ownName.size(), ownName) == 0 ||
                        ownName.rfind("@PathCut/", 0) == 0)) {
      e.Name = longName;
      e.HadLongName = true;
    } else {
      e.Name = headerName;
    }
    e.LinkName = hasLongLink ? longLink : FieldText(block + kLinkName, kNameWidth);
    int64_t n = 0;
    // These fields are taken only if they can be read; otherwise the entry keeps its defaults.
    // Only the size is needed to find the next header, so only it counts as damage.
    if (ReadTarNumber(block + kMode, 8, n)) e.Mode = static_cast<uint32_t>(n);
    if (ReadTarNumber(block + kUid, 8, n)) e.Uid = n;
    if (ReadTarNumber(block + kGid, 8, n)) e.Gid = n;
    if (ReadTarNumber(block + kMTime, 12, n)) e.MTime = n;
    if (ReadTarNumber(block + kChecksum, 8, n)) e.Checksum = static_cast<uint32_t>(n);
    bool sizeBad = false;
    std::vector<std::pair<std::string, std::string>> globalsBut;
    // A global path, linkpath or size would give all following entries the same name or length, so
    // these keys are left out.
    for (const auto& g : FGlobal)
      if (g.first != "path" && g.first != "linkpath" && g.first != "size") globalsBut.push_back(g);
    TSparsePax sparse;
    ApplyPax(globalsBut, e, sizeBad);
    // Comes after the globals and the long names, so a local record overrides both.
    ApplyPax(local, e, sizeBad, &sparse);
    // Tested again because a PAX size may have replaced the header's size checked above.
    if (sizeBad || e.Size > std::numeric_limits<int64_t>::max() - dataPos - TarBlockSize) return TTarStep::Damaged;
    e.Pax = std::move(local);
    e.Globals = std::move(globals);
    e.Start = start;
    e.HeaderPos = FPos;
    e.DataPos = dataPos;
    if (type == TarTypeGnuSparse) {
      // Four pieces in the header, 21 in each further map block while "is extended" is set;
      // those blocks are not counted in the size. An empty size field ends a block's pieces.
      e.Sparse = true;
      bool bad = !ReadTarNumber(block + 483, 12, e.RealSize);
      const auto addPieces = [&](const uint8_t* At, int Count) {
        for (int i = 0; i < Count && !bad; ++i, At += 24) {
          // Byte 12 of a piece is the first of its size field.
          if (At[12] == 0) break;
          TTarSparsePiece p;
          if (!ReadTarNumber(At, 12, p.Offset) || !ReadTarNumber(At + 12, 12, p.Size) ||
              e.SparseMap.size() >= kSparsePieceLimit)
            bad = true;
          else
            e.SparseMap.push_back(p);
        }
      };
      addPieces(block + 386, 4);
      bool extended = block[482] != 0;
      while (extended) {
        uint8_t more[TarBlockSize];
        // A map block that cannot be read leaves the next header's place unknown, so the walk
        // ends. A map that merely makes no sense only sets SparseBad, and the entries behind it
        // can still be read.
        if (e.DataPos > FSize - TarBlockSize || !ReadBlock(e.DataPos, more)) return TTarStep::Damaged;
        addPieces(more, 21);
        extended = more[504] != 0;
        // DataPos moves past each map block, so the sum for Next needs no extra term for them.
        e.DataPos += TarBlockSize;
      }
      e.PiecesPos = e.DataPos;
      e.SparseBad = bad || !SparseMapFits(e);
    } else if (sparse.Any) {
      e.Sparse = true;
      e.RealSize = sparse.RealSize;
      e.SparseMap = std::move(sparse.Map);
      e.PiecesPos = dataPos;
      bool bad = sparse.Bad || sparse.AwaitBytes || sparse.Major > 1;
      // Only form 1.0 has its map in the data, and ReadSparseMap then moves PiecesPos behind it;
      // in the other forms the pieces start at dataPos.
      if (!bad && sparse.Major == 1) bad = !ReadSparseMap(e);
      e.SparseBad = bad || !SparseMapFits(e);
    }
    // With DataPos 1024 and Size 700 the padding is 324, and the next header is at 2048.
    e.Next = e.DataPos + e.Size + TarPadding(e.Size);
    FPos = e.Next;
    Entry = std::move(e);
    return TTarStep::Entry;
  }
}

// ---- following a tar as it comes ----------------------------------------------------------------

void TTarEndWatch::TakeHeader() {
  // Works out from one complete block what comes next: the end, a PAX body to collect, map blocks,
  // or a number of bytes to pass over. Resetting FHave makes FBlock ready for the next block,
  // while its content is still read here through b.
  const uint8_t* b = FBlock;
  FHave = 0;
  if (AllZero(b, TarBlockSize)) {
    // The end block (or meta records without their entry: damage, the reader's to report).
    FState = TState::Done;
    return;
  }
  int64_t size = 0;
  if (!TarChecksumValid(b) || !ReadTarNumber(b + kSize, 12, size) || size < 0 ||
      size > std::numeric_limits<int64_t>::max() - TarBlockSize) {
    FState = TState::Done;
    return;
  }
  const char type = static_cast<char>(b[kType]);
  if (type == TarTypeLongName || type == TarTypeLongLink || type == TarTypePaxLocal || type == TarTypePaxGlobal) {
    if (size > kMetaLimit) {
      FState = TState::Done;
      return;
    }
    FOwnRecords = FOwnRecords || type != TarTypePaxGlobal;
    // Only a local PAX body is collected, because a size key in it changes how much data follows
    // the next header. The other meta records are passed over with their padding.
    if (type == TarTypePaxLocal) {
      FMeta.clear();
      FMetaSize = size;
      // The padding is noted now and used up in the Data state, once Feed has the whole body.
      FLeft = TarPadding(size);
      FState = TState::Meta;
    } else {
      FLeft = size + TarPadding(size);
      FState = TState::Data;
    }
    if (FState == TState::Meta && size == 0) FState = TState::Data;
    return;
  }
  // A PAX size replaces the header's own for this one entry, then is cleared so that it cannot
  // reach the one after.
  if (FNextSize >= 0) size = FNextSize;
  FNextSize = -1;
  FOwnRecords = false;
  FLeft = size + TarPadding(size);
  // An old GNU sparse header may be followed by blocks of its map, not counted in the size.
  FState = type == TarTypeGnuSparse && b[482] != 0 ? TState::SparseMap : TState::Data;
}

// Data may be cut at any byte: FState, FLeft, FHave and FMeta hold the place between calls. Once
// the state is Done, further bytes are ignored.
void TTarEndWatch::Feed(const uint8_t* Data, std::size_t Count) {
  while (Count > 0 && FState != TState::Done) {
    if (FState == TState::Data) {
      // An entry without data arrives here with nothing left to pass over; the state changes and
      // no input is used.
      if (FLeft == 0) {
        FState = TState::Header;
        continue;
      }
      const auto n = static_cast<std::size_t>(std::min<int64_t>(FLeft, static_cast<int64_t>(Count)));
      FLeft -= static_cast<int64_t>(n);
      Data += n;
      Count -= n;
      if (FLeft == 0) FState = TState::Header;
      continue;
    }
    if (FState == TState::Meta) {
      const auto n = static_cast<std::size_t>(
          std::min<int64_t>(FMetaSize - static_cast<int64_t>(FMeta.size()), static_cast<int64_t>(Count)));
      FMeta.append(reinterpret_cast<const char*>(Data), n);
      Data += n;
      Count -= n;
      if (static_cast<int64_t>(FMeta.size()) < FMetaSize) continue;
      std::vector<std::pair<std::string, std::string>> records;
      TTarEntry e;
      // Minus one stands for no size key, so a recorded size of 0 can be told from a missing one.
      e.Size = -1;
      bool sizeBad = false;
      if (!ParsePaxRecords(FMeta, records)) {
        FState = TState::Done;
        continue;
      }
      ApplyPax(records, e, sizeBad);
      if (sizeBad) {
        FState = TState::Done;
        continue;
      }
      if (e.Size >= 0) FNextSize = e.Size;
      FMeta.clear();
      FState = TState::Data;  // its padding
      continue;
    }
    // A header block, or a block of a sparse map.
    const std::size_t n = std::min(Count, static_cast<std::size_t>(TarBlockSize) - FHave);
    // A block may come in several calls, so it is collected in FBlock and looked at only when
    // complete.
    std::memcpy(FBlock + FHave, Data, n);
    FHave += n;
    Data += n;
    Count -= n;
    if (FHave < static_cast<std::size_t>(TarBlockSize)) continue;
    if (FState == TState::First && (AllZero(FBlock, TarBlockSize) || !TarChecksumValid(FBlock))) {
      FState = TState::Done;  // no tar
    } else if (FState == TState::SparseMap) {
      FHave = 0;
      // FLeft was set from the entry's size when its header was taken, so it is ready for the data
      // behind the last map block.
      if (FBlock[504] == 0) FState = TState::Data;
    } else {
      TakeHeader();
    }
  }
}

// Tells, after the last Feed, whether the bytes stopped inside the tar. Fewer bytes than one block
// never showed a tar at all, so First is not short; Done covers a proper end as well as data this
// watch gave up on.
bool TTarEndWatch::StoppedShort() const {
  switch (FState) {
    case TState::First:
    case TState::Done:
      return false;
    // Stopping exactly between entries counts as short here, although TTarReader takes the same
    // place as the end.
    case TState::Header:
      // Zeros of a block cut short end the archive, as for the reader.
      return FOwnRecords || FHave == 0 || !AllZero(FBlock, FHave);
    default:
      return true;
  }
}

// ---- writing ------------------------------------------------------------------------------------

void BuildTarHeader(uint8_t* Header, const TTarHeaderFields& F) {
  // PutText leaves the rest of a field alone, so stale bytes would end up in names and in the
  // checksum without this.
  std::memset(Header, 0, TarBlockSize);
  // A longer name is cut to 100 bytes. Next then accepts the long record because this cut name
  // begins it.
  PutText(Header + kName, kNameWidth, F.Name);
  WriteTarNumber(Header + kMode, 8, F.Mode);
  WriteTarNumber(Header + kUid, 8, F.Uid);
  WriteTarNumber(Header + kGid, 8, F.Gid);
  WriteTarNumber(Header + kSize, 12, F.Size);
  WriteTarNumber(Header + kMTime, 12, F.MTime);
  Header[kType] = static_cast<uint8_t>(F.Type);
  PutText(Header + kLinkName, kNameWidth, F.LinkName);
  // Seven characters and their zero byte fill both magic and version in the GNU form, so Next
  // looks for no prefix in these headers.
  std::memcpy(Header + kMagic, "ustar  ", 8);
  PutText(Header + kUName, kOwnerWidth, F.UName);
  PutText(Header + kGName, kOwnerWidth, F.GName);
  SetTarChecksum(Header);
}

// Builds a meta header, the text with a closing zero, and padding to whole blocks. It starts from
// a copy of the entry's header, so fields not replaced here, such as the user name, carry over.
std::string MakeTarLongRecord(const uint8_t* Entry, char Type, const std::string& Text) {
  uint8_t h[TarBlockSize];
  std::memcpy(h, Entry, TarBlockSize);
  std::memset(h + kName, 0, kNameWidth);
  std::memcpy(h + kName, "././@LongLink", 13);
  std::memset(h + kLinkName, 0, kNameWidth);
  h[kType] = static_cast<uint8_t>(Type);
  // Seven characters and the string's own zero byte make up the eight bytes; the time field below
  // is filled by twelve characters with no zero.
  for (int field : {kMode, kUid, kGid}) std::memcpy(h + field, "     0 ", 8);
  std::memcpy(h + kMTime, "          0 ", 12);
  // The size: blanks, the octal digits, a zero byte.
  std::memset(h + kSize, ' ', 11);
  h[kSize + 11] = 0;
  // Counts the closing zero byte: a text of 120 bytes gives 121, written as octal 171.
  uint64_t len = Text.size() + 1;
  for (int i = 10; i >= 0; --i) {
    h[kSize + i] = static_cast<uint8_t>('0' + (len & 7));
    len >>= 3;
    // Stops after the leading digit, so the places in front stay blank; a value of 0 would still
    // get one digit.
    if (!len) break;
  }
  std::memset(h + kGName, 0, kOwnerWidth);
  std::memcpy(h + kGName, "system", 6);
  // The checksum: blanks, the octal digits, a zero byte.
  std::memset(h + kChecksum, ' ', 8);
  uint32_t sum = 0;
  // The checksum field holds blanks at this point, as the format wants it counted.
  for (uint8_t b : h) sum += b;
  h[kChecksum + 7] = 0;
  for (int i = 6; i >= 0; --i) {
    h[kChecksum + i] = static_cast<uint8_t>('0' + (sum & 7));
    sum >>= 3;
    if (!sum) break;
  }
  std::string out(reinterpret_cast<const char*>(h), TarBlockSize);
  out += Text;
  out += '\0';
  // For a text of 120 bytes, 391 zeros bring 121 up to 512, so the record takes 1024 bytes with
  // its header.
  out.append(static_cast<std::size_t>(TarPadding(static_cast<int64_t>(Text.size()) + 1)), '\0');
  return out;
}

// The entry's header is built first, since both long records copy from it, but is appended last: a
// long record applies to the header that follows it.
std::string MakeTarEntryRecords(const TTarHeaderFields& Fields) {
  uint8_t h[TarBlockSize];
  BuildTarHeader(h, Fields);
  std::string out;
  // A text of exactly 100 bytes fills its field and needs no record.
  if (Fields.LinkName.size() > static_cast<std::size_t>(kNameWidth))
    out += MakeTarLongRecord(h, TarTypeLongLink, Fields.LinkName);
  if (Fields.Name.size() > static_cast<std::size_t>(kNameWidth))
    out += MakeTarLongRecord(h, TarTypeLongName, Fields.Name);
  out.append(reinterpret_cast<const char*>(h), TarBlockSize);
  return out;
}
