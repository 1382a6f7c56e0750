#include "engine/formats/uue/UUDecode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/component/Volumes.h"
#include "engine/io/Streams.h"
#include "engine/read/ArcDir.h"

using qp::prim::Radix64;

namespace {

constexpr std::size_t kInBufferSize = 256 * 1024;
constexpr std::size_t kOutBufferSize = 256 * 1024;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IStarts(std::string_view S, std::string_view Prefix) {
  if (S.size() < Prefix.size()) return false;
  for (std::size_t i = 0; i < Prefix.size(); ++i)
    if (Lower(S[i]) != Lower(Prefix[i])) return false;
  return true;
}

bool IEquals(std::string_view A, std::string_view B) { return A.size() == B.size() && IStarts(A, B); }

std::string_view TrimRight(std::string_view S) {
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r')) S.remove_suffix(1);
  return S;
}

std::string_view Trim(std::string_view S) {
  S = TrimRight(S);
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  return S;
}

// "end" alone on its line ends UU, XX and Base64 data; no data line can read so.
bool IsEndLine(std::string_view L) { return IEquals(TrimRight(L), "end"); }

// A buffer that is allocated without being cleared; growing drops what it held.
template <class T>
class TRawBuffer {
 public:
  void Ensure(std::size_t N) {
    if (N <= FSize) return;
    FData.reset(new T[N]);
    FSize = N;
  }
  T* data() { return FData.get(); }
  std::size_t size() const { return FSize; }

 private:
  std::unique_ptr<T[]> FData;
  std::size_t FSize = 0;
};

// ---- lines ---------------------------------------------------------------------------------

// The input as lines (without their line ends), over a large buffer. A line longer than the
// buffer comes in pieces, each but the last flagged as cut.
class TLineInput {
 public:
  void Reset(TStream* Stream, int64_t Size) {
    FStream = Stream;
    FLeft = Size < 0 ? 0 : Size;
    // Small inputs fit whole; large ones are read in pieces.
    FBuf.Ensure(static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(kInBufferSize), FLeft + 1)));
    FPos = FFill = FLastStart = 0;
    FEof = FLeft == 0;
    FConsumedBefore = 0;
  }

  bool Next(std::string_view& Line, bool& Cut) {
    for (;;) {
      const char* p = FBuf.data() + FPos;
      const std::size_t avail = FFill - FPos;
      if (const void* nl = std::memchr(p, '\n', avail)) {
        const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
        Take(p, len, len + 1, Line);
        Cut = false;
        return true;
      }
      if (FEof) {
        if (avail == 0) return false;
        Take(p, avail, avail, Line);
        Cut = false;
        return true;
      }
      if (FPos == 0 && FFill == FBuf.size()) {
        Take(p, avail, avail, Line);
        Cut = true;
        return true;
      }
      Refill();
    }
  }

  // The line just read comes again with the next call.
  void Unread() { FPos = FLastStart; }
  bool AtEnd() {
    if (FPos < FFill) return false;
    if (!FEof) Refill();
    return FPos >= FFill && FEof;
  }
  // Bytes of the input passed so far (up to the end of the last line read).
  int64_t Consumed() const { return FConsumedBefore + static_cast<int64_t>(FPos); }
  // Bytes of the input read from the stream so far.
  int64_t Read() const { return FConsumedBefore + static_cast<int64_t>(FFill); }

  std::function<void(int32_t Got)> OnRefill;

 private:
  void Take(const char* P, std::size_t Len, std::size_t Advance, std::string_view& Line) {
    FLastStart = FPos;
    FPos += Advance;
    if (Len > 0 && P[Len - 1] == '\r') --Len;
    Line = std::string_view(P, Len);
  }

  void Refill() {
    FConsumedBefore += static_cast<int64_t>(FPos);
    const std::size_t keep = FFill - FPos;
    std::memmove(FBuf.data(), FBuf.data() + FPos, keep);
    FPos = FLastStart = 0;
    FFill = keep;
    const std::size_t room = FBuf.size() - FFill;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(room), FLeft));
    int32_t got = 0;
    if (want > 0 && FStream) {
      try {
        got = FStream->Read(FBuf.data() + FFill, want);
      } catch (...) {
        got = 0;
      }
    }
    if (got <= 0) {
      FEof = true;
      FLeft = 0;
      return;
    }
    FFill += static_cast<std::size_t>(got);
    FLeft -= got;
    if (FLeft <= 0) FEof = true;
    if (OnRefill) OnRefill(got);
  }

  TStream* FStream = nullptr;
  int64_t FLeft = 0;
  TRawBuffer<char> FBuf;
  std::size_t FPos = 0, FFill = 0, FLastStart = 0;
  bool FEof = true;
  int64_t FConsumedBefore = 0;
};

// ---- MIME headers ------------------------------------------------------------------------------

// A header field's parameters (after the first ";"): name = token or quoted string.
std::vector<std::pair<std::string, std::string>> ParseParameters(std::string_view Value) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = Value.find(';');
  while (i != std::string_view::npos && i < Value.size()) {
    ++i;
    const std::size_t eq = Value.find('=', i);
    const std::size_t semi = Value.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      i = semi;
      continue;
    }
    std::string key(Trim(Value.substr(i, eq - i)));
    for (char& c : key) c = Lower(c);
    std::size_t j = eq + 1;
    while (j < Value.size() && (Value[j] == ' ' || Value[j] == '\t')) ++j;
    std::string val;
    if (j < Value.size() && Value[j] == '"') {
      for (++j; j < Value.size() && Value[j] != '"'; ++j) {
        if (Value[j] == '\\' && j + 1 < Value.size()) ++j;
        val += Value[j];
      }
      i = Value.find(';', j);
    } else {
      const std::size_t end = Value.find(';', j);
      val = std::string(Trim(Value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
      i = end;
    }
    out.emplace_back(std::move(key), std::move(val));
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// RFC 2231 value text: "%XX" escapes undone (the charset and language prefix removed first
// when HasPrefix).
std::string PercentDecode(std::string_view S, bool HasPrefix) {
  if (HasPrefix) {
    const std::size_t a = S.find('\'');
    const std::size_t b = a == std::string_view::npos ? a : S.find('\'', a + 1);
    if (b != std::string_view::npos) S.remove_prefix(b + 1);
  }
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '%' && i + 2 < S.size() + 0 && HexValue(S[i + 1]) >= 0 && HexValue(S[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(S[i + 1]) * 16 + HexValue(S[i + 2]));
      i += 2;
    } else {
      out += S[i];
    }
  }
  return out;
}

// A parameter's value in any of its forms: key="v", key*=charset''v, key*0=..., key*1*=...
std::string ParameterValue(const std::vector<std::pair<std::string, std::string>>& Params, const std::string& Key) {
  for (const auto& [k, v] : Params)
    if (k == Key + "*") return PercentDecode(v, true);
  std::string joined;
  bool any = false;
  for (int n = 0; n < 1000; ++n) {
    const std::string plain = Key + "*" + std::to_string(n);
    bool found = false;
    for (const auto& [k, v] : Params) {
      if (k == plain) {
        joined += v;
        found = true;
      } else if (k == plain + "*") {
        joined += PercentDecode(v, n == 0);
        found = true;
      }
    }
    if (!found) break;
    any = true;
  }
  if (any) return joined;
  for (const auto& [k, v] : Params)
    if (k == Key) return v;
  return {};
}

bool IsHeaderField(std::string_view L) {
  const std::size_t colon = L.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = L[i];
    if (c <= ' ' || c >= 0x7F) return false;
  }
  return true;
}

bool StartsMimeBlock(std::string_view L) {
  return (IStarts(L, "Content-") || IStarts(L, "MIME-Version")) && IsHeaderField(L);
}

// What a block of MIME header fields says.
struct TMimeInfo {
  bool Base64 = false;
  std::string Boundary;
  std::string Name;
};

// ---- the scanner ----------------------------------------------------------------------------

// One encoded file as its header describes it.
struct THead {
  std::string Name;
  bool Base64 = false;
  bool Mime = false;         // a MIME part: the input or a boundary ends it
  bool BeginBase64 = false;  // "begin-base64": "====" ends it
  bool SplitZip = false;     // mode 999: each further volume is a file of its own
  std::shared_ptr<Radix64> Table;  // UU or XX alphabet (space also 0)
  int64_t Start = 0;         // where its header line starts in the input
};

enum class TBodyEnd { EndLine, InputEnded, Cancelled };

std::shared_ptr<Radix64> CoderWithSpace(const Radix64& Base) {
  auto r = std::make_shared<Radix64>(Base);
  r->Alias(' ', 0);
  return r;
}

// Whether a line fits an alphabet as a data line: a valid length character and as many
// valid characters as it announces (UU lines may have lost trailing spaces, or carry one
// check character more).
bool FitsAlphabet(const Radix64& R, std::string_view L, bool Uu) {
  if (L.empty()) return false;
  const int c = R.Value(L[0]);
  if (c < 0) return false;
  const std::size_t need = 4 * ((static_cast<std::size_t>(c) + 2) / 3);
  const std::size_t have = L.size() - 1;
  if (have > need + 1 || have + (Uu ? 3 : 0) < need) return false;
  for (std::size_t i = 1; i < L.size() && i <= need; ++i)
    if (R.Value(L[i]) < 0) return false;
  return true;
}

class TScanner {
 public:
  TScanner(TZipCommon& Owner, bool Quiet) : FOwner(Owner), FQuiet(Quiet) {}

  TLineInput In;
  // Starts reading Stream; the output buffer is sized for what it can hold.
  void Reset(TStream* Stream, int64_t Size) {
    In.Reset(Stream, Size);
    FOutTarget = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(kOutBufferSize), Size + 64));
  }
  TDecodeMethod Algorithm = uudecode;
  int MaxHeaderLines = 100;
  // Per file: decoded bytes, characters outside the alphabet or a cut group seen.
  int64_t Bytes = 0;
  bool Damaged = false;
  // Decoded bytes go here when the output buffer is full and at Flush; unset: counted only.
  std::function<void(const uint8_t* Data, std::size_t Count)> Sink;
  // The choice of UU or XX failed: 25326 was reported and the run ends.
  bool Unsupported = false;

  bool ReadHeader(THead& H);
  TBodyEnd DecodeBody(const THead& H);
  bool FindBegin(THead& H);
  void StartFile() {
    Bytes = 0;
    Damaged = false;
    FAcc = 0;
    FAccN = 0;
    FPadded = false;
  }
  // The end of a file's data: a Base64 group left open is damage.
  void EndData() {
    if (FAccN != 0) Damaged = true;
    FAccN = 0;
  }
  void Flush() {
    if (FOutFill && Sink) Sink(Out.data(), FOutFill);
    FOutFill = 0;
  }

 private:
  bool ParseBegin(std::string_view L, THead& H);
  bool ChooseAlphabet(THead& H);
  void ReadMimeBlock(std::string_view First, TMimeInfo& Info, int& Lines);
  bool IsBoundary(std::string_view L) const;
  void DecodeUULine(std::string_view L, const Radix64& R);
  void FeedBase64(std::string_view L);
  uint8_t* Reserve(std::size_t N) {
    if (FOutFill + N > Out.size()) {
      Flush();
      Out.Ensure(std::max(N, FOutTarget));
    }
    return Out.data() + FOutFill;
  }
  void Commit(std::size_t N) {
    FOutFill += N;
    Bytes += static_cast<int64_t>(N);
  }
  void Report(const std::string& Name, const std::string& Extra, int Code) {
    if (!FQuiet) FOwner.DoError(Name, Extra, "0", Code);
  }

  TZipCommon& FOwner;
  bool FQuiet;
  TRawBuffer<uint8_t> Out;
  std::size_t FOutFill = 0;
  std::size_t FOutTarget = kOutBufferSize;
  std::vector<std::string> FBoundaries;
  std::string FTable;  // a "table" or "charmap" alphabet (64 characters) or empty
  uint32_t FAcc = 0;
  int FAccN = 0;
  bool FPadded = false;
};

bool TScanner::IsBoundary(std::string_view L) const {
  if (L.size() < 3 || L[0] != '-' || L[1] != '-') return false;
  if (L[2] == '=') return true;
  for (const std::string& b : FBoundaries)
    if (L.size() >= 2 + b.size() && L.compare(2, b.size(), b) == 0) return true;
  return false;
}

void TScanner::ReadMimeBlock(std::string_view First, TMimeInfo& Info, int& Lines) {
  std::vector<std::string> fields{std::string(First)};
  std::string_view l;
  bool cut = false;
  while (Lines < 1000 && In.Next(l, cut)) {
    ++Lines;
    if (l.empty()) break;  // the part's body follows
    if (l[0] == ' ' || l[0] == '\t') {
      fields.back() += " ";
      fields.back() += std::string(Trim(l));
    } else if (IsHeaderField(l)) {
      fields.emplace_back(l);
    } else {
      In.Unread();  // not a header: the block ended without its empty line
      break;
    }
  }
  std::string typeName, dispositionName;
  for (const std::string& f : fields) {
    const std::size_t colon = f.find(':');
    const std::string_view key = Trim(std::string_view(f).substr(0, colon));
    const std::string_view value = Trim(std::string_view(f).substr(colon + 1));
    if (IEquals(key, "Content-Transfer-Encoding")) {
      Info.Base64 = IEquals(Trim(value.substr(0, value.find(';'))), "base64");
    } else if (IEquals(key, "Content-Type")) {
      const auto params = ParseParameters(value);
      if (IStarts(value, "multipart/")) Info.Boundary = ParameterValue(params, "boundary");
      typeName = ParameterValue(params, "name");
    } else if (IEquals(key, "Content-Disposition")) {
      dispositionName = ParameterValue(ParseParameters(value), "filename");
    }
  }
  Info.Name = !dispositionName.empty() ? dispositionName : typeName;
  if (Info.Name.size() > 255) Info.Name.resize(255);
}

bool TScanner::ParseBegin(std::string_view L, THead& H) {
  std::size_t i;
  bool b64 = false;
  if (L.compare(0, 13, "begin-base64 ") == 0) {
    i = 13;
    b64 = true;
  } else if (L.compare(0, 6, "begin ") == 0) {
    i = 6;
  } else {
    return false;
  }
  while (i < L.size() && L[i] == ' ') ++i;
  const std::size_t digits = i;
  while (i < L.size() && L[i] >= '0' && L[i] <= '7' + 2) ++i;  // octal digits, and 999
  if (i == digits || i >= L.size() || L[i] != ' ') return false;
  const std::string_view mode = L.substr(digits, i - digits);
  std::string name(TrimRight(L.substr(i + 1)));
  if (name.empty()) return false;
  // A name without extension that holds a space is cut at the space.
  if (GetFileExt(name).empty()) {
    const std::size_t sp = name.find(' ');
    if (sp != std::string::npos) name.resize(sp);
  }
  if (name.empty()) return false;
  H.Name = name;
  H.Base64 = b64;
  H.BeginBase64 = b64;
  H.SplitZip = mode == "999";
  return true;
}

bool TScanner::ChooseAlphabet(THead& H) {
  if (H.Base64) return true;
  if (Algorithm == B64Decode) {
    H.Base64 = true;
    return true;
  }
  if (FTable.size() == 64) {
    H.Table = CoderWithSpace(Radix64(FTable.c_str()));
    return true;
  }
  // The first data line tells UU from XX.
  std::string_view first;
  bool cut = false;
  const bool have = In.Next(first, cut);
  if (have) In.Unread();
  const Radix64& uu = Radix64::UU();
  const Radix64& xx = Radix64::XX();
  if (!have || first.empty() || first[0] == 'M' || IsEndLine(first)) {
    H.Table = CoderWithSpace(uu);
  } else if (first[0] == 'h') {
    H.Table = CoderWithSpace(xx);
  } else {
    auto u = CoderWithSpace(uu), x = CoderWithSpace(xx);
    if (FitsAlphabet(*u, first, true))
      H.Table = u;
    else if (FitsAlphabet(*x, first, false))
      H.Table = x;
  }
  if (!H.Table) {
    Report(FOwner.ArchiveFile(), "", ERR_UNSUPPORTED_METHOD);
    Unsupported = true;
    return false;
  }
  return true;
}

bool TScanner::ReadHeader(THead& H) {
  H = THead();
  FTable.clear();
  int lines = 0;
  std::string_view l;
  bool cut = false;
  while (lines < MaxHeaderLines && !Unsupported) {
    const int64_t start = In.Consumed();
    if (!In.Next(l, cut)) return false;
    ++lines;
    if (IsBoundary(l)) {
      lines = 0;  // a new part: its headers follow
      continue;
    }
    if (StartsMimeBlock(l)) {
      TMimeInfo info;
      ReadMimeBlock(l, info, lines);
      if (!info.Boundary.empty()) FBoundaries.push_back(info.Boundary);
      if (info.Base64 && !info.Name.empty()) {
        H.Name = info.Name;
        H.Base64 = H.Mime = true;
        H.Start = start;
        return true;
      }
      continue;
    }
    if (ParseBegin(l, H)) {
      H.Start = start;
      return ChooseAlphabet(H);
    }
    if (l.compare(0, 5, "table") == 0) {
      std::string_view a, b;
      if (In.Next(a, cut) && In.Next(b, cut) && a.size() >= 32 && b.size() >= 32)
        FTable = std::string(a.substr(0, 32)) + std::string(b.substr(0, 32));
      lines += 2;
    } else if (l.compare(0, 7, "charmap") == 0 && l.size() >= 72) {
      FTable = std::string(l.substr(8, 64));
    }
  }
  return false;
}

void TScanner::DecodeUULine(std::string_view L, const Radix64& R) {
  const int c = R.Value(L[0]);
  if (c <= 0) return;  // not a data line, or the closing line
  const std::size_t groups = (static_cast<std::size_t>(c) + 2) / 3;
  const std::size_t need = 4 * groups;
  const char* text = L.data() + 1;
  char padded[4 * 22];
  if (L.size() - 1 < need) {
    // Trailing spaces (zeros) lost on the way.
    std::memset(padded, ' ', need);
    std::memcpy(padded, text, L.size() - 1);
    text = padded;
  }
  uint8_t* o = Reserve(groups * 3);
  const std::size_t done = R.DecodeGroups(text, groups, o);
  for (std::size_t g = done; g < groups; ++g) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      int x = R.Value(text[4 * g + static_cast<std::size_t>(k)]);
      if (x < 0) {
        Damaged = true;
        x = 0;
      }
      v = (v << 6) | static_cast<uint32_t>(x);
    }
    o[3 * g] = static_cast<uint8_t>(v >> 16);
    o[3 * g + 1] = static_cast<uint8_t>(v >> 8);
    o[3 * g + 2] = static_cast<uint8_t>(v);
  }
  Commit(static_cast<std::size_t>(c));
}

void TScanner::FeedBase64(std::string_view L) {
  const Radix64& r = Radix64::Base64();
  std::size_t i = 0;
  if (FAccN == 0 && !FPadded && L.size() >= 4) {
    const std::size_t groups = L.size() / 4;
    const std::size_t done = r.DecodeGroups(L.data(), groups, Reserve(groups * 3));
    Commit(done * 3);
    i = done * 4;
  }
  for (; i < L.size(); ++i) {
    const char ch = L[i];
    const int v = r.Value(ch);
    if (v >= 0) {
      if (FPadded) {
        Damaged = true;  // data after the end of the data
        continue;
      }
      FAcc = (FAcc << 6) | static_cast<uint32_t>(v);
      if (++FAccN == 4) {
        uint8_t* o = Reserve(3);
        o[0] = static_cast<uint8_t>(FAcc >> 16);
        o[1] = static_cast<uint8_t>(FAcc >> 8);
        o[2] = static_cast<uint8_t>(FAcc);
        Commit(3);
        FAccN = 0;
        FAcc = 0;
      }
    } else if (ch == '=') {
      if (FPadded) continue;
      FPadded = true;
      if (FAccN == 2 || FAccN == 3) {
        const std::size_t n = static_cast<std::size_t>(FAccN) - 1;
        const uint32_t v24 = FAcc << (6 * (4 - FAccN));
        uint8_t* o = Reserve(2);
        o[0] = static_cast<uint8_t>(v24 >> 16);
        o[1] = static_cast<uint8_t>(v24 >> 8);
        Commit(n);
      } else if (FAccN == 1) {
        Damaged = true;
      }
      FAccN = 0;
      FAcc = 0;
    } else if (ch != ' ' && ch != '\t' && ch != '\r') {
      Damaged = true;
    }
  }
}

TBodyEnd TScanner::DecodeBody(const THead& H) {
  std::string_view l;
  bool cut = false, lineStart = true;
  while (In.Next(l, cut)) {
    if (FOwner.GetCancel()) return TBodyEnd::Cancelled;
    const bool atStart = lineStart;
    lineStart = !cut;
    if (H.Base64) {
      if (atStart) {
        if (IsEndLine(l)) return TBodyEnd::EndLine;
        if (H.Mime ? IsBoundary(l) : TrimRight(l) == "====") return TBodyEnd::EndLine;
      }
      FeedBase64(l);
    } else if (atStart && !l.empty()) {
      if (IsEndLine(l)) return TBodyEnd::EndLine;
      DecodeUULine(l, *H.Table);
    }
  }
  return TBodyEnd::InputEnded;
}

bool TScanner::FindBegin(THead& H) {
  std::string_view l;
  bool cut = false;
  for (int lines = 0; lines < MaxHeaderLines && In.Next(l, cut); ++lines) {
    THead b;
    if (ParseBegin(l, b)) {
      H.Name = b.Name;
      return true;
    }
    const bool data = H.Base64 ? l.size() == 76 && Radix64::Base64().DecodeGroups(l.data(), 19, Reserve(57)) == 19
                               : !l.empty() && H.Table->Value(l[0]) == 45;
    if (data) {
      Report(FOwner.ArchiveFile(),
             "line starting with " + std::to_string(static_cast<unsigned char>(l[0])) + " found before \"begin\"", ERR_LINE_BEFORE_BEGIN);
      In.Unread();
      return true;
    }
  }
  return false;
}

bool IsSplitZipPartName(const std::string& Name) {
  const std::string ext = LowerCaseStr(GetFileExt(Name));
  if (ext.size() < 4 || ext[1] != 'z') return false;
  for (std::size_t i = 2; i < ext.size(); ++i)
    if (ext[i] < '0' || ext[i] > '9') return false;
  return true;
}

// The first line that is not empty starts with "part ".
bool StartsWithPartLine(const std::string& File) {
  TFileStream32 s(File, fmOpenRead | fmShareDenyWrite);
  if (s.Handle < 0) return false;
  char buf[256];
  const int32_t n = s.Read(buf, sizeof buf);
  std::string_view t(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!t.empty() && (t[0] == '\r' || t[0] == '\n' || t[0] == ' ')) t.remove_prefix(1);
  return t.compare(0, 5, "part ") == 0;
}

}  // namespace

// ---- names ---------------------------------------------------------------------------------------

std::string EncodedOutputName(const std::string& Stored) {
  const std::string n = BackslashToSlash(Stored);
  if (n.empty()) return {};
  if (n[0] == '/') return Stored;  // absolute: refused by the driver
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = n.find('/', from);
    if (n.compare(from, (to == std::string::npos ? n.size() : to) - from, "..") == 0) return Stored;
    if (to == std::string::npos) break;
    from = to + 1;
  }
  const std::string last = n.substr(n.find_last_of('/') == std::string::npos ? 0 : n.find_last_of('/') + 1);
  if (last.empty() || last == ".") return {};
  return last;
}

// ---- TUUDecode ------------------------------------------------------------------------------

struct TUUDecode::TRun {
  explicit TRun(TUUDecode& Owner) : Scan(Owner, false) {}
  TScanner Scan;
  THead Head;                             // the file in work
  std::unique_ptr<TFileStream32> Volume;  // the continuation volume being read
  int VolumeNumber = 0;                   // 1-based number of that volume
  // Opens the next volume; false (reported) when there is none.
  bool NextVolume(TUUDecode& Owner, bool Ask);
};

bool TUUDecode::TRun::NextVolume(TUUDecode& Owner, bool Ask) {
  const int number = VolumeNumber + 1;
  std::string name = MakeEncodedVolumeName(Owner.ArchiveFile(), number, Owner.FNextVolumeName, Owner.FVolumeLongFilenames);
  if (Ask) {
    TZipVolumes volumes(Owner);
    volumes.VolumeNumber = VolumeNumber;
    if (!volumes.GetNextVolume(name, number)) return false;
  } else if (name.empty() || !PathExists(name) || !StartsWithPartLine(name)) {
    return false;
  }
  auto s = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
  if (s->Handle < 0) {
    Owner.DoError(name, "", std::to_string(number), ERR_OPENING_FILE);
    return false;
  }
  const int64_t size = s->Size();
  Volume = std::move(s);
  VolumeNumber = number;
  Owner.FVolumeName = name;
  Owner.FRunTotal += size;
  Owner.FBytesRemaining += size;
  Scan.Reset(Volume.get(), size);
  return true;
}

TUUDecode::TUUDecode() { SetArcType(atUUE); }

TUUDecode::~TUUDecode() = default;

void TUUDecode::EndFile(const std::string& Name, bool Intact, bool Damaged) {
  // The file takes its name only when its data came whole, as a checked entry does: damaged
  // or cut text never replaces a file of that name.
  const std::string& shown = WritesFiles() ? OutFileName() : CurrentFileName();
  bool committed = true;
  Intact = SettleEntryOutput(Intact, shown, committed);
  PauseTimer();
  try {
    if (OnEnd) OnEnd(this, shown, Intact);
  } catch (...) {
    ResumeTimer();
    throw;
  }
  ResumeTimer();
  if (Damaged && committed) DoError(Name, "", "0", ERR_CRC_CHECK);
}

void TUUDecode::ExtractAll(TStream* Stream, int /*Arg*/) {
  if (!Stream) return;
  FAlgorithm = FUserAlgorithm;
  const int64_t size = ArchiveSize() > 0 ? ArchiveSize() : Stream->Size();
  SetRunTotal(size);
  SetEntryTotal(size);
  SetBytesRemaining(size);
  Stream->Seek(0, soFromBeginning);
  TRun run(*this);
  TScanner& scan = run.Scan;
  scan.MaxHeaderLines = FMaxHeaderLines;
  scan.Reset(Stream, size);
  scan.In.OnRefill = [this](int32_t Got) {
    FBytesRemaining -= Got;
    DoProgress(FRunTotal, FRunTotal, FRunTotal - FBytesRemaining);
    EngineHost().ProcessMessages();
  };
  struct TRestore {
    TUUDecode& D;
    ~TRestore() { D.FAlgorithm = D.FUserAlgorithm; }
  } restore{*this};
  bool splitPart = false;
  while (!GetCancel() && !RunStopped()) {
    FAlgorithm = FUserAlgorithm;  // each file says again what it is
    scan.Algorithm = FUserAlgorithm;
    if (!scan.ReadHeader(run.Head)) {
      // A part of a split zip set, complete in itself: the next part follows in its own file.
      if (splitPart && !scan.Unsupported && scan.In.AtEnd() && run.NextVolume(*this, false)) {
        splitPart = false;
        continue;
      }
      break;
    }
    FAlgorithm = run.Head.Base64 ? B64Decode : (run.Head.Table->Value('h') == 45 ? xxdecode : uudecode);
    if (!DecodeAll(run)) break;
    splitPart = IsSplitZipPartName(run.Head.Name);
  }
}

bool TUUDecode::DecodeAll(TRun& Run) {
  TScanner& scan = Run.Scan;
  THead& head = Run.Head;
  TUnBaseOutput output;
  bool writing = false;
  std::string shownName;

  // The steps of the extraction driver for a file named in the input; false: its data is
  // passed over (a refused name, a skipped or unopenable file).
  const auto beginFile = [&](const std::string& Stored) -> bool {
    shownName = Stored;
    scan.StartFile();
    scan.Sink = nullptr;
    const std::string name = EncodedOutputName(Stored);
    if (name.empty()) {
      DoError(Stored, "", "0", ERR_INVALID_FILE_NAME);
      return false;
    }
    SetCurrentFileName(name);
    TUnBaseEntryRecord& e = CurrentEntry();
    e.PackedSize = FBytesRemaining;
    e.UnpackedSize = 0;
    e.RunTotal = FRunTotal;
    if (!DoBeginFile(false)) return false;
    if (!OpenEntryOutput(output, OutFileName(), CurrentFileName())) {
      return false;
    }
    Crc32Val = 0xFFFFFFFFu;
    scan.Sink = [this, &output](const uint8_t* Data, std::size_t Count) {
      WriteOutputBlock(output, Data, true, static_cast<int32_t>(Count), 32);
    };
    return true;
  };
  const auto endFile = [&](bool Ended) {
    scan.EndData();
    scan.Flush();
    scan.Sink = nullptr;
    if (!writing) return;
    writing = false;
    if (!Ended && !GetCancel()) DoError(shownName, "", "0", ERR_EOL_NOT_FOUND);
    // Written under a private temporary name (0600): the file gets the mode of any new file.
    if (output.File && output.File->Handle >= 0 && output.Temp.Pending())
      (void)::fchmod(output.File->Handle, static_cast<mode_t>(0666 & ~FUmask));
    CloseOutputStream(output);
    if (FOutputMode != 0 && FOutputMode != 10) FOutFileName = FFileName;
    EndFile(shownName, Ended && !scan.Damaged && !GetCancel(), scan.Damaged);
  };

  writing = beginFile(head.Name);
  bool ended = false;
  for (;;) {
    const TBodyEnd how = scan.DecodeBody(head);
    if (how == TBodyEnd::EndLine) {
      ended = true;
      break;
    }
    if (how == TBodyEnd::Cancelled || RunStopped()) break;
    if (head.Mime) {
      ended = true;  // a bare MIME part ends with the input
      break;
    }
    // Data without its end line goes on in the next volume.
    scan.Flush();
    if (GetCancel() || !Run.NextVolume(*this, true)) break;
    THead next = head;
    if (!scan.FindBegin(next)) continue;
    if (head.SplitZip) {
      // Each further volume of a split zip set is a file of its own.
      endFile(true);
      head.Name = next.Name;
      writing = beginFile(head.Name);
    }
  }
  endFile(ended);
  return !GetCancel() && !RunStopped() && !scan.Unsupported;
}

// ---- directory-reader steps -------------------------------------------------------------------

void UUEncodedDirStart(TArcDir& Dir) {
  Dir.FFixedSize = 0;  // the whole listing happens here
  if (!Dir.FStream) return;
  TScanner scan(Dir, true);
  Dir.FStream->Seek(0, soFromBeginning);
  scan.Reset(Dir.FStream.get(), Dir.ArchiveSize());
  const int32_t age = GetFileAge(Dir.ArchiveFile());
  const uint32_t date = age < 0 ? 0 : static_cast<uint32_t>(age);
  THead head;
  while (!Dir.GetCancel() && scan.ReadHeader(head)) {
    scan.StartFile();
    const TBodyEnd how = scan.DecodeBody(head);
    scan.EndData();
    Dir.ClearView();
    Dir.SetCurrentFileName(head.Name);
    if (Dir.OnReadFile) Dir.OnReadFile(&Dir, head.Name);
    ++Dir.FFileCount;
    Dir.FEntryName = head.Name;
    Dir.FEntryDosDate = date;
    Dir.FEntryDate = Dir.DosDateToDateTimeV(date);
    Dir.FPackedSize = scan.In.Consumed() - head.Start;
    Dir.FUnpackedSize = scan.Bytes;
    Dir.FTotalPackedSize += Dir.FPackedSize;
    Dir.FTotalUnpackedSize += Dir.FUnpackedSize;
    Dir.FExternalAttr = Dir.FInternalAttr = 32;
    Dir.DoRead(head.Start);
    if (how == TBodyEnd::Cancelled) break;
  }
}
