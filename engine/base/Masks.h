// Wildcard masks: "*" any run, "?" one character, "[set]" and "[!set]" with ranges, other
// characters compared without regard to ASCII case. A character is one UTF-8 sequence, so
// "?" matches "é". The mask "*." selects names without an extension.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// "'%s' is an invalid mask at (%d)": the mask and the 1-based position being read.
class EMaskException : public std::runtime_error {
 public:
  EMaskException(const std::string& Mask, int Position);
  std::string Mask;
  int Position = 0;
};

// Most states that may follow a "*".
inline constexpr int MaxMaskSkipStates = 30;

class TInternalMask {
 public:
  // Compiles Mask; raises EMaskException for a bad one.
  explicit TInternalMask(const std::string& Mask);
  virtual ~TInternalMask() = default;
  bool Matches(const std::string& Name) const;
  const std::string& MaskText() const { return FMask; }

 protected:
  enum TKind : uint8_t { mkLiteral, mkAny, mkSet, mkEnd };
  struct TState {
    TKind Kind = mkLiteral;
    bool Skip = false;       // any run of characters may come first
    std::string Literal;     // one character (upper-cased when ASCII)
    bool Negate = false;
    uint8_t Set[32] = {};    // bytes 0..255, upper-cased
  };
  bool MatchNamed(const std::string& Name) const;
  bool MatchOne(const TState& S, const std::string& Name, std::size_t At, std::size_t& Len) const;

  std::string FMask;
  std::vector<TState> FStates;
  bool FEndsWithDot = false;
};

// Compiles Mask, tests Name, frees the mask.
bool MaskMatches(const std::string& Name, const std::string& Mask);

// As MaskMatches, but an invalid mask matches nothing: for entry filters, where one bad mask
// given by the caller must not end the run.
bool MaskMatchesOrNone(const std::string& Name, const std::string& Mask) noexcept;

// The mask that matches Text itself (ASCII case aside): its "*", "?" and "[" become sets of
// one character, so a name such as "a[1].txt" selects neither "a1.txt" nor anything else.
std::string EscapedMask(const std::string& Text);

// A path whose name part matches only itself: the writers and readers take the folder part of
// a mask as it is written and its last part as a mask, so only that part is escaped.
std::string PathNameMask(const std::string& Path);

namespace vovGbls {
// The folder-component matcher of the folder-path rules: an empty mask matches every name,
// and a name without "." is always matched with "." appended (so "*.*" matches folder
// names without a dot).
class TInternalMask : public ::TInternalMask {
 public:
  explicit TInternalMask(const std::string& Mask);
  bool Matches(const std::string& Name) const;
};
}  // namespace vovGbls
