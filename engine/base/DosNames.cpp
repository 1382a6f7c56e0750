/*
 * Turns a stored archive member name into UTF-8: pure ASCII passes through unchanged, as do valid
 * UTF-8 names from writers other than DOS ones, and the rest goes through the OEM converter.
 */
#include "engine/base/DosNames.h"

#include <cstdint>

#include "platform/codepage.h"

namespace {

bool IsValidUtf8(const std::string& S) {
  std::size_t i = 0;
  while (i < S.size()) {
    const auto c = static_cast<unsigned char>(S[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the reads below within
    // bounds.
    if (i + static_cast<std::size_t>(extra) >= S.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(S[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, surrogates and values past U+10FFFF are refused: C1 81 decodes to 0x41,
    // below the 0x80 that a two-byte form needs.
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

bool IsPlainAscii(const std::string& Text) {
  for (const char c : Text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string DosEraNameToUtf8(const std::string& Stored, bool DosHost) {
  // Bytes from a DOS writer can form valid UTF-8 by chance, so validity counts only for the
  // others.
  if (IsPlainAscii(Stored) || (!DosHost && IsValidUtf8(Stored))) return Stored;
  std::string utf8;
  // CP437 maps every byte; only a missing converter fails.
  return qp::platform::OemToUtf8(Stored, utf8) ? utf8 : Stored;
}

