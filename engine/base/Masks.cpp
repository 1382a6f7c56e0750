/*
 * Compiles a wildcard mask into a vector of states and matches names against it one character at a
 * time. A "*" gets no state of its own: it sets Skip on the state that follows, and an mkEnd state
 * closes the vector. Matches settles the rule about dots, then MatchNamed walks the states, asks
 * MatchOne about each character and backs up when one fails. ASCII letters are upper-cased both
 * when compiling and when matching, so the two sides must keep folding alike. The variant in
 * vovGbls reuses the compiler and the walk under its own dot rule.
 */
#include "engine/base/Masks.h"

#include <cstdio>

namespace {

inline unsigned char Up(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Length of the UTF-8 sequence at S[At] (1 for a byte that does not start a valid one).
std::size_t CharLen(const std::string& S, std::size_t At) {
  const unsigned char c = static_cast<unsigned char>(S[At]);
  std::size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (c >= 0xF8) n = 1;
  // A sequence cut off by the end of the string counts as single bytes, so stepping by this length
  // never passes the end.
  if (At + n > S.size()) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(S[At + i]) & 0xC0) != 0x80) return 1;
  return n;
}

std::string FormatMaskError(const std::string& Mask, int Position) {
  return "'" + Mask + "' is an invalid mask at (" + std::to_string(Position) + ")";
}

}  // namespace

EMaskException::EMaskException(const std::string& M, int P)
    : std::runtime_error(FormatMaskError(M, P)), Mask(M), Position(P) {}

TInternalMask::TInternalMask(const std::string& Mask) : FMask(Mask) {
  FEndsWithDot = !Mask.empty() && Mask.back() == '.';
  bool skip = false, afterStar = false;
  int skipStates = 0;
  // Moves a pending "*" onto the state being added: "a*b" gives A, B with Skip, then the end. A
  // run of stars sets one flag only, and a trailing "*" lands on the end state, which counts
  // towards the limit too.
  auto add = [&](TState s, std::size_t at) {
    s.Skip = skip;
    if (skip && ++skipStates > MaxMaskSkipStates) throw EMaskException(Mask, static_cast<int>(at) + 1);
    skip = false;
    FStates.push_back(std::move(s));
  };
  std::size_t i = 0;
  while (i < Mask.size()) {
    const unsigned char c = static_cast<unsigned char>(Mask[i]);
    if (c == '*') {
      skip = true;
      afterStar = true;
      ++i;
      continue;
    }
    if (c == '?') {
      if (!afterStar) {
        TState s;
        s.Kind = mkAny;
        add(std::move(s), i);
      }
      ++i;
      continue;
    }
    afterStar = false;
    if (c == '[') {
      const std::size_t open = i;
      TState s;
      s.Kind = mkSet;
      ++i;
      if (i < Mask.size() && Mask[i] == '!') {
        s.Negate = true;
        ++i;
      }
      bool any = false, closed = false;
      int prev = -1;
      while (i < Mask.size()) {
        const unsigned char d = static_cast<unsigned char>(Mask[i]);
        if (d == ']') {
          closed = true;
          ++i;
          break;
        }
        if (d >= 0xC0) {  // characters beyond ASCII take no part in sets
          i += CharLen(Mask, i);
          prev = -1;
          continue;
        }
        if (d == '-') {
          // A range needs a single character just before it. A finished range clears prev, so
          // "[a-c-e]" is refused at position 5.
          if (prev < 0) throw EMaskException(Mask, static_cast<int>(i) + 1);
          ++i;
          if (i >= Mask.size()) throw EMaskException(Mask, static_cast<int>(i) + 1);
          const unsigned char e = static_cast<unsigned char>(Mask[i]);
          if (e == ']') throw EMaskException(Mask, static_cast<int>(i) + 1);
          // Both bounds are folded first: "[a-c]" sets bits 65 to 67, which are bits 1 to 3 of
          // Set[8].
          unsigned lo = Up(static_cast<unsigned char>(prev)), hi = Up(e);
          for (unsigned k = lo; k <= hi && k < 256; ++k) s.Set[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
          any = true;
          prev = -1;
          ++i;
          continue;
        }
        const unsigned u = Up(d);
        s.Set[u >> 3] |= static_cast<uint8_t>(1u << (u & 7));
        any = true;
        prev = d;
        ++i;
      }
      // Once closed, i is already past the "]", so it equals that bracket's 1-based position: "[]"
      // reports 2. An unclosed set reports one past the mask's end.
      if (!closed || !any) throw EMaskException(Mask, static_cast<int>(closed ? i : i + 1));
      add(std::move(s), open);
      continue;
    }
    TState s;
    s.Kind = mkLiteral;
    const std::size_t n = CharLen(Mask, i);
    s.Literal = Mask.substr(i, n);
    if (n == 1) s.Literal[0] = static_cast<char>(Up(c));
    add(std::move(s), i);
    i += n;
  }
  TState end;
  end.Kind = mkEnd;
  add(std::move(end), Mask.size());
}

// Len is set whenever a character is left at At, even if the match fails. A multi-byte character
// is never in a set, so "[a]" refuses "é" and "[!a]" accepts it.
bool TInternalMask::MatchOne(const TState& S, const std::string& Name, std::size_t At, std::size_t& Len) const {
  if (At >= Name.size()) return false;
  Len = CharLen(Name, At);
  switch (S.Kind) {
    case mkAny:
      return true;
    case mkLiteral:
      if (Len != S.Literal.size()) return false;
      if (Len == 1) return Up(static_cast<unsigned char>(Name[At])) == static_cast<unsigned char>(S.Literal[0]);
      return Name.compare(At, Len, S.Literal) == 0;
    case mkSet: {
      bool in = false;
      if (Len == 1) {
        const unsigned u = Up(static_cast<unsigned char>(Name[At]));
        in = (S.Set[u >> 3] >> (u & 7)) & 1;
      }
      return in != S.Negate;
    }
    default:
      return false;
  }
}

bool TInternalMask::MatchNamed(const std::string& Name) const {
  if (FMask.size() == 1 && FMask[0] == '*') return true;  // the usual whole selection
  // Backtracking to the most recent state that may skip is enough for these masks.
  std::size_t si = 0, ni = 0;
  long retryState = -1;
  std::size_t retryAt = 0;
  // With "*ab" and "aab", A matches at 0 and B fails at 1, so the walk restarts from the skip
  // state at 1 and reaches the end at 3. The end state never sets ok, which keeps si inside
  // FStates.
  for (;;) {
    const TState& st = FStates[si];
    if (st.Skip) {
      retryState = static_cast<long>(si);
      retryAt = ni;
    }
    bool ok;
    std::size_t len = 0;
    if (st.Kind == mkEnd) {
      if (ni == Name.size()) return true;
      ok = false;
    } else {
      ok = MatchOne(st, Name, ni, len);
    }
    if (ok) {
      ni += len;
      ++si;
      continue;
    }
    if (retryState < 0 || retryAt >= Name.size()) return false;
    // Steps over a whole character, so that a retry does not start inside a UTF-8 sequence.
    retryAt += CharLen(Name, retryAt);
    ni = retryAt;
    si = static_cast<std::size_t>(retryState);
    // Re-entering the skip state records the new place itself.
  }
}

bool TInternalMask::Matches(const std::string& Name) const {
  // "*." thus selects "readme", tried as "readme.", but not "readme.txt", which already has a dot
  // and does not end in one.
  if (FEndsWithDot && Name.find('.') == std::string::npos) return MatchNamed(Name + ".");
  return MatchNamed(Name);
}

bool MaskMatches(const std::string& Name, const std::string& Mask) { return TInternalMask(Mask).Matches(Name); }

bool MaskMatchesOrNone(const std::string& Name, const std::string& Mask) noexcept {
  try {
    return MaskMatches(Name, Mask);
  } catch (const std::exception&) {
    return false;
  }
}

std::string EscapedMask(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    // "]" needs no escape, being a literal outside a set: "a[1].txt" becomes "a[[]1].txt".
    if (c == '*' || c == '?' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

std::string PathNameMask(const std::string& Path) {
  const std::size_t name = Path.rfind('/') + 1;  // 0 without a folder part
  return Path.substr(0, name) + EscapedMask(Path.substr(name));
}

namespace vovGbls {

TInternalMask::TInternalMask(const std::string& Mask) : ::TInternalMask(Mask) {}

// Hides the base method rather than overriding it, as that one is not virtual: a call through a
// base reference follows the base's dot rule.
bool TInternalMask::Matches(const std::string& Name) const {
  if (FMask.empty() || (FMask.size() == 1 && FMask[0] == '*')) return true;
  if (Name.find('.') == std::string::npos) return MatchNamed(Name + ".");
  return MatchNamed(Name);
}

}  // namespace vovGbls
