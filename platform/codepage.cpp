/*
 * Converts text between UTF-8 and one process-wide OEM code page through iconv, and checks whether
 * text is ASCII, valid UTF-8 or able to survive the trip to OEM and back. The page name is shared
 * state behind a mutex, and each conversion works on a copy of it. Pure ASCII passes through
 * unchanged without iconv, whatever page is set.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace qp::platform {
namespace {

std::mutex g_cpLock;
std::string g_oemCp = "CP437";

// Fills out only on full success; after any failure it is left empty.
bool Convert(const std::string& to, const std::string& from, std::string_view in, std::string& out) {
  out.clear();
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  // Room for four output bytes per input byte plus 16, so 10 bytes in gives 56; the loop grows it
  // if that falls short.
  result.resize(in.size() * 4 + 16);
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outp = result.data();
  size_t outLeft = result.size();
  bool ok = true;
  while (inLeft > 0) {
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        // Resizing may move the buffer, so the write position is kept as an offset and rebuilt.
        // iconv has already advanced the input, so the loop resumes where it stopped.
        const size_t used = static_cast<size_t>(outp - result.data());
        result.resize(result.size() * 2);
        outp = result.data() + used;
        outLeft = result.size() - used;
        continue;
      }
      ok = false;  // EILSEQ / EINVAL: a character the other side cannot hold
      break;
    }
  }
  // Flush any shift state.
  if (ok && iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) ok = false;
  iconv_close(cd);
  if (!ok) return false;
  result.resize(static_cast<size_t>(outp - result.data()));
  out = std::move(result);
  return true;
}

}  // namespace

std::string OemCodePage() {
  std::lock_guard<std::mutex> lock(g_cpLock);
  return g_oemCp;
}

void SetOemCodePage(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_cpLock);
  g_oemCp = name.empty() ? std::string("CP437") : name;
}

bool Utf8ToOem(std::string_view utf8, std::string& out) {
  if (IsPlainAscii(utf8)) {
    out.assign(utf8);
    return true;
  }
  return Convert(OemCodePage(), "UTF-8", utf8, out);
}

bool OemToUtf8(std::string_view oem, std::string& out) {
  if (IsPlainAscii(oem)) {
    out.assign(oem);
    return true;
  }
  return Convert("UTF-8", OemCodePage(), oem, out);
}

// The final comparison is needed because iconv may report success after substituting a character.
bool SurvivesOemRoundTrip(std::string_view utf8) {
  if (IsPlainAscii(utf8)) return true;
  std::string oem, back;
  if (!Utf8ToOem(utf8, oem)) return false;
  if (!OemToUtf8(oem, back)) return false;
  return back == utf8;
}

bool IsPlainAscii(std::string_view s) {
  // The unsigned type matters: as signed char, bytes from 0x80 up would be negative and pass.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII eight bytes at a time (most names are).
    uint64_t w;
    while (i + 8 <= s.size() && (std::memcpy(&w, s.data() + i, 8), (w & 0x8080808080808080ull) == 0)) i += 8;
    if (i >= s.size()) break;
    // An ASCII tail of a name of eight bytes or more: one load that overlaps the word before.
    if (s.size() >= 8 && i + 8 > s.size() &&
        (std::memcpy(&w, s.data() + s.size() - 8, 8), (w & 0x8080808080808080ull) == 0))
      break;
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // n counts the continuation bytes still to come. For C3 A9, cp starts at 3 and becomes (3 <<
      // 6) | 0x29 = 0xE9.
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // kMin is indexed by n, so E0 80 80 decodes to 0, below 0x800, and is refused.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace qp::platform
