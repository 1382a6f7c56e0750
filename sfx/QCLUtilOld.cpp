/*
 * Runs buffers, streams, files and strings through a chain of linked TProtection objects, and
 * turns bytes into text and back by format number. The stream and data entry points bracket their
 * ProcessBuffer calls with BeginAction and EndAction, and EndAction also runs when processing
 * throws. ProcessString joins both halves, going through TextToBytes or BytesToText, which look
 * the format up in a registry guarded by a mutex. The formats are shared objects held by plain
 * pointer, so a registered one must outlive its use. The byte, checksum and seed helpers at the
 * end keep no state between calls apart from a constant table.
 */
#include "sfx/QCLUtilOld.h"

#include <strings.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "crypto/core/qpprim.h"
#include "crypto/qcl/qclFormat.h"
#include "engine/io/Streams.h"

namespace qp::sfx {

// ---- TProtection -------------------------------------------------------------------------------

TProtection::TProtection(std::shared_ptr<TProtection> Link) : FLink(std::move(Link)) {}
TProtection::~TProtection() = default;

void TProtection::SetLinkedProtection(std::shared_ptr<TProtection> Value) {
  // The walk starts at Value itself, so linking an object to itself is refused as well as a longer
  // loop; the forwarding calls below would recurse without end in either. It runs before the
  // assignment, so a refused link leaves the old one in place.
  for (const TProtection* p = Value.get(); p; p = p->FLink.get())
    if (p == this) throw EProtection("Circular Protection detected, Protection Object is invalid.");
  FLink = std::move(Value);
}

void TProtection::BeginAction(TPAction Action) {
  // The base class does no work of its own and only hands the call down the chain. An override
  // that wants its link to take part has to call this version.
  if (FLink) FLink->BeginAction(Action);
}
void TProtection::EndAction(TPAction Action) {
  if (FLink) FLink->EndAction(Action);
}
void TProtection::ProcessBuffer(uint8_t* Buffer, size_t Size, TPAction Action) {
  if (FLink) FLink->ProcessBuffer(Buffer, Size, Action);
}

void TProtection::ProcessStream(TStream& Source, TStream* Dest, int64_t Size, TPAction Action) {
  if (!Dest) Dest = &Source;
  // A negative Size rewinds the source and takes all of it; any other Size counts from the current
  // position.
  if (Size < 0) {
    Source.SetPosition(0);
    Size = Source.Size();
  }
  BeginAction(Action);
  try {
    uint8_t buf[4096];
    // Read after the rewind, so that in-place work on a whole stream starts writing at 0, over the
    // bytes it has just read.
    int64_t destPos = Dest->Position();
    while (Size > 0) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(Size, sizeof buf));
      const int32_t got = Source.Read(buf, want);
      // A source that ends before Size bytes is no error here: what was read has been processed
      // and the loop stops.
      if (got <= 0) break;
      ProcessBuffer(buf, static_cast<size_t>(got), Action);
      if (Action != paCalc) {
        // Source and destination may be one stream: each keeps its own running position.
        const int64_t srcPos = Source.Position();
        Dest->SetPosition(destPos);
        Dest->WriteBuffer(buf, got);
        destPos += got;
        // In place, the write ends where the read ended (4096 and 4096 after the first full
        // buffer), so the seek is left out.
        if (Dest != &Source || srcPos != destPos) Source.SetPosition(srcPos);
      }
      Size -= got;
    }
  } catch (...) {
    // BeginAction stands outside the try, so EndAction runs only after a BeginAction that
    // succeeded.
    EndAction(Action);
    throw;
  }
  EndAction(Action);
}

void TProtection::ProcessFile(const std::string& Source, const std::string& Dest, TPAction Action) {
  // A blank Dest means in place, except for paCalc, which writes nothing and so takes the first
  // branch with the source opened read-only.
  const bool blank = Dest.find_first_not_of(" \t") == std::string::npos;
  const bool separate = strcasecmp(Source.c_str(), Dest.c_str()) != 0 && (!blank || Action == paCalc);
  if (separate) {
    TFileStream32 src(Source, fmOpenRead | fmShareDenyNone);
    if (src.Handle < 0) throw EStreamError("Cannot open file \"" + Source + "\"");
    std::unique_ptr<TFileStream32> dst;
    if (Action != paCalc) {
      dst = std::make_unique<TFileStream32>(Dest, fmCreate);
      if (dst->Handle < 0) throw EStreamError("Cannot create file \"" + Dest + "\"");
    }
    // With paCalc dst is null and ProcessStream falls back to the source as destination, which it
    // then never writes to.
    ProcessStream(src, dst.get(), -1, Action);
    // The position after the last write is the end of the output, so the file is given exactly
    // that length.
    if (dst) dst->SetSize(dst->Position());
    return;
  }
  TFileStream32 file(Source, fmOpenReadWrite);
  if (file.Handle < 0) throw EStreamError("Cannot open file \"" + Source + "\"");
  ProcessStream(file, nullptr, -1, Action);
}

size_t TProtection::ProcessData(void* Buffer, size_t Size, TPAction Action) {
  BeginAction(Action);
  try {
    ProcessBuffer(static_cast<uint8_t*>(Buffer), Size, Action);
  } catch (...) {
    EndAction(Action);
    throw;
  }
  EndAction(Action);
  return Size;
}

std::string TProtection::ProcessString(const std::string& Text, TPAction Action, int Format) {
  // Decoding turns text into bytes before processing, while the other actions process first and
  // make text last. The work is done on a copy, so Text stays as it was. With fmtNONE the result
  // is empty, yet outside decoding the bytes still pass through ProcessBuffer.
  std::string data = Action == paDecode ? TextToBytes(Text, Format) : Text;
  ProcessData(data.data(), data.size(), Action);
  return Action == paDecode ? data : BytesToText(data, Format);
}

// ---- text formats ------------------------------------------------------------------------------

namespace {

const qcl::TQCLFormat& Core(qcl::TQCLClass c) { return qcl::TQCLFormat::Of(c); }

// The character tables are the cipher library's: data characters first, then the tolerated.
std::string_view HexTable(qcl::TQCLClass c) { return static_cast<const qcl::TFormat_HEX&>(Core(c)).Alphabet(); }
// The cast is unchecked, so c has to be the UU or the XX class.
std::string_view UUTable(qcl::TQCLClass c) { return static_cast<const qcl::TFormat_UU&>(Core(c)).Alphabet(); }

std::string CoreEncode(qcl::TQCLClass c, std::string_view b) {
  return Core(c).EncodeBytes(b.data(), static_cast<ptrdiff_t>(b.size()));
}
std::string CoreDecode(qcl::TQCLClass c, std::string_view t) {
  return Core(c).DecodeText(t.data(), static_cast<ptrdiff_t>(t.size()));
}

struct TFormatRegistry {
  std::mutex Lock;
  std::map<int, const TStringFormat*> Formats;
  // Each built-in format is filed under its own FormatId. Creating their instances here also
  // completes them before the registry, so they are destroyed after it.
  TFormatRegistry() {
    for (const TStringFormat* f :
         {&TStringFormat::Instance(), &TStringFormat_HEX::Instance(), &TStringFormat_HEXL::Instance(),
          &TStringFormat_MIME64::Instance(), &TStringFormat_UU::Instance(), &TStringFormat_XX::Instance()})
      Formats[f->FormatId()] = f;
  }
};
TFormatRegistry& Registry() {
  // Built on first use, which the language makes safe between threads and independent of the order
  // of static initialisation.
  static TFormatRegistry r;
  return r;
}

}  // namespace

std::string TStringFormat::FromText(std::string_view Text) const { return std::string(Text); }
std::string TStringFormat::ToText(std::string_view Bytes) const { return std::string(Bytes); }
bool TStringFormat::IsValid(std::string_view Data, bool Decoding) const {
  // An empty table, as in the copy format, sets no limit on the characters.
  if (!Decoding || CharTable().empty()) return true;
  const std::string_view t = CharTable();
  return std::all_of(Data.begin(), Data.end(), [&](char c) { return t.find(c) != std::string_view::npos; });
}
const TStringFormat& TStringFormat::Instance() {
  static const TStringFormat f;
  return f;
}

std::string_view TStringFormat_HEX::CharTable() const { return HexTable(qcl::TFormat_HEX::Class()); }
std::string TStringFormat_HEX::ToText(std::string_view Bytes) const { return CoreEncode(qcl::TFormat_HEX::Class(), Bytes); }
std::string TStringFormat_HEX::FromText(std::string_view Text) const {
  // Digits in either case; the first X or $ starts again; everything else is skipped.
  std::string out;
  // The restart drops a prefix: in "0x1F" the 0 opens a byte, the x clears it, and 1F gives 31. A
  // later X is merely skipped.
  bool restarted = false;
  size_t nibbles = 0;
  for (const char c : Text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') v = (c | 0x20) - 'a' + 10;
    else if (c == 'X' || c == 'x' || c == '$') {
      if (!restarted) {
        restarted = true;
        out.clear();
        nibbles = 0;
      }
      continue;
    } else continue;
    // The first digit of a pair opens a byte with its high half, the second fills in the low half.
    if (nibbles++ % 2 == 0) out += static_cast<char>(v << 4);
    else out.back() = static_cast<char>(static_cast<uint8_t>(out.back()) | v);
  }
  // A digit without a partner is dropped, so "ABC" gives the single byte AB.
  if (nibbles % 2) out.pop_back();
  return out;
}
const TStringFormat& TStringFormat_HEX::Instance() {
  static const TStringFormat_HEX f;
  return f;
}

std::string_view TStringFormat_HEXL::CharTable() const { return HexTable(qcl::TFormat_HEXL::Class()); }
// FromText is inherited from the HEX class and takes both cases, but TextToBytes first checks the
// text against this class's own table.
std::string TStringFormat_HEXL::ToText(std::string_view Bytes) const { return CoreEncode(qcl::TFormat_HEXL::Class(), Bytes); }
const TStringFormat& TStringFormat_HEXL::Instance() {
  static const TStringFormat_HEXL f;
  return f;
}

std::string_view TStringFormat_MIME64::CharTable() const { return HexTable(qcl::TFormat_MIME64::Class()); }
std::string TStringFormat_MIME64::ToText(std::string_view Bytes) const { return CoreEncode(qcl::TFormat_MIME64::Class(), Bytes); }
std::string TStringFormat_MIME64::FromText(std::string_view Text) const { return CoreDecode(qcl::TFormat_MIME64::Class(), Text); }
const TStringFormat& TStringFormat_MIME64::Instance() {
  static const TStringFormat_MIME64 f;
  return f;
}

std::string_view TStringFormat_UU::CharTable() const { return UUTable(qcl::TFormat_UU::Class()); }
std::string TStringFormat_UU::ToText(std::string_view Bytes) const { return CoreEncode(qcl::TFormat_UU::Class(), Bytes); }
std::string TStringFormat_UU::FromText(std::string_view Text) const {
  // Characters outside the 64 letters (blanks, line ends) are skipped, also between runs.
  const std::string_view letters = CharTable().substr(0, 64);
  std::string clean;
  clean.reserve(Text.size());
  for (const char c : Text)
    if (letters.find(c) != std::string_view::npos) clean += c;
  try {
    // The XX class inherits this method; the virtual FormatId and CharTable make it use its own
    // letters and decoder.
    return CoreDecode(FormatId() == fmtXX ? qcl::TFormat_XX::Class() : qcl::TFormat_UU::Class(), clean);
  } catch (const qcl::EQCLException&) {
    // Translated so that callers meet the same exception type here as for text that fails IsValid.
    throw EStringFormat("Input is not an valid " + DisplayName() + " Format.");
  }
}
bool TStringFormat_UU::IsValid(std::string_view Data, bool Decoding) const {
  if (!TStringFormat::IsValid(Data, Decoding)) return false;
  if (!Decoding) return true;
  // Each run: a length character (0 to 45), then four characters per started three bytes.
  const std::string_view t = CharTable().substr(0, 64);
  size_t expected = 0;
  bool runStart = true;
  for (const char c : Data) {
    const size_t v = t.find(c);
    if (v == std::string_view::npos) continue;  // blanks and line ends between runs
    if (runStart) {
      if (v > 45) return false;
      // A length of 4 gives (4 + 2) / 3 * 4 = 8 characters and 45 gives 60. A length of 0
      // announces none, so the next letter is again a length.
      expected = (v + 2) / 3 * 4;
      runStart = expected == 0;
    } else if (--expected == 0) {
      runStart = true;
    }
  }
  // False when the text stops inside a run; empty text passes.
  return runStart;
}
const TStringFormat& TStringFormat_UU::Instance() {
  static const TStringFormat_UU f;
  return f;
}

std::string_view TStringFormat_XX::CharTable() const { return UUTable(qcl::TFormat_XX::Class()); }
std::string TStringFormat_XX::ToText(std::string_view Bytes) const { return CoreEncode(qcl::TFormat_XX::Class(), Bytes); }
const TStringFormat& TStringFormat_XX::Instance() {
  static const TStringFormat_XX f;
  return f;
}

void RegisterTextFormats(const std::vector<const TStringFormat*>& Formats) {
  TFormatRegistry& r = Registry();
  // Held over the whole loop, so a lookup sees either none or all of the list.
  std::lock_guard<std::mutex> g(r.Lock);
  for (const TStringFormat* f : Formats)
    if (f && f->FormatId() != fmtDEFAULT) r.Formats[f->FormatId()] = f;
}

const TStringFormat* FindTextFormat(int Format) {
  // The default is resolved here, since RegisterTextFormats never stores anything under -1.
  if (Format == fmtDEFAULT) Format = fmtMIME64;
  TFormatRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  const auto it = r.Formats.find(Format);
  return it == r.Formats.end() ? nullptr : it->second;
}

namespace {

const TStringFormat& RequireFormat(int Format) {
  const TStringFormat* f = FindTextFormat(Format);
  if (!f) {
    char msg[64];
    // The longest number, eleven characters with its sign, makes a message of 39, which fits.
    std::snprintf(msg, sizeof msg, "String Format \"%d\" not exists.", Format);
    throw EStringFormat(msg);
  }
  return *f;
}

}  // namespace

std::string BytesToText(std::string_view Bytes, int Format) {
  // Empty input returns before the lookup, so an unknown format number raises nothing for it.
  if (Format == fmtNONE || Bytes.empty()) return {};
  const TStringFormat& f = RequireFormat(Format);
  if (!f.IsValid(Bytes, false)) throw EStringFormat("Input can not be convert to " + f.DisplayName() + " Format.");
  return f.ToText(Bytes);
}

std::string TextToBytes(std::string_view Text, int Format) {
  if (Format == fmtNONE || Text.empty()) return {};
  const TStringFormat& f = RequireFormat(Format);
  if (!f.IsValid(Text, true)) throw EStringFormat("Input is not an valid " + f.DisplayName() + " Format.");
  return f.FromText(Text);
}

// ---- helpers -----------------------------------------------------------------------------------

void XorBlocks(const uint8_t* A, const uint8_t* B, size_t Count, uint8_t* Dest) {
  for (size_t i = 0; i < Count; ++i) Dest[i] = A[i] ^ B[i];
}

void ByteSwap32Array(uint32_t* Words, size_t Count) {
  for (size_t i = 0; i < Count; ++i) Words[i] = ByteSwap32(Words[i]);
}

uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Size) { return qp::prim::Crc32Raw(Crc, Data, Size); }

uint16_t Crc16Update(uint16_t Crc, const void* Data, size_t Size) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned v = i;
      // Eight shifts, low bit first, give the effect of one whole byte; entry 1 becomes 0xC0C1.
      for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
      t[i] = static_cast<uint16_t>(v);
    }
    return t;
  }();
  const auto* p = static_cast<const uint8_t*>(Data);
  // The returned value can be passed in as Crc for the next piece, giving the same result as one
  // call over all the data.
  for (size_t i = 0; i < Size; ++i) Crc = static_cast<uint16_t>(table[(Crc ^ p[i]) & 0xFF] ^ (Crc >> 8));
  return Crc;
}

uint32_t TimeSeed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  // Milliseconds since midnight UTC, below 86,400,000 on an ordinary day.
  const uint32_t ms = static_cast<uint32_t>(((utc.tm_hour * 60 + utc.tm_min) * 60 + utc.tm_sec) * 1000 +
                                            now.tv_nsec / 1000000);
  const uint64_t counter = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Both halves of the 64-bit counter are folded in, so neither is lost in the 32-bit result.
  return ms ^ static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32);
}

uint32_t SeedScramble(uint32_t Seed, uint8_t* Buffer, size_t Size) {
  for (size_t i = 0; i < Size; ++i) {
    // Only the low byte of Seed takes in the data; the multiplication, modulo 2^32, then spreads
    // it upwards, and the top byte becomes the output. With Seed 0, two zero bytes become 0 and 8.
    // The old byte is read before it is overwritten, and each output depends on the bytes before
    // it.
    Seed = (Seed & ~0xFFu) | ((Seed ^ Buffer[i]) & 0xFFu);
    Seed = Seed * 134775813u + 1;
    Buffer[i] = static_cast<uint8_t>(Seed >> 24);
  }
  // Returned so that a caller can carry on with the next piece of the data.
  return Seed;
}

}  // namespace qp::sfx
