/*
 * Expands data of the zip Reduce methods by undoing two layers in one loop. It first loads 256
 * follower sets, which let a byte be coded as a short index chosen by the byte before it. The
 * bytes decoded that way drive a small state machine that emits literals or copies earlier output
 * from a 4096-byte window.
 */
#include "engine/codecs/Unreduce.h"

#include <cstring>
#include <memory>

#include "engine/codecs/UnzipLegacyIO.h"
#include "engine/base/Err_Msgs.h"

namespace {

struct TFollowerSet {
  uint8_t len;
  uint8_t ch[32];
};

constexpr unsigned kWindow = 4096;

// Five followers need 3 bits, which can also give 5, 6 or 7; the caller must therefore check the
// index against the set's length.
unsigned IndexBits(unsigned n) {
  if (n <= 2) return 1;
  if (n <= 4) return 2;
  if (n <= 8) return 3;
  if (n <= 16) return 4;
  return 5;
}

}  // namespace

bool Unreduce(TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
              TDecodeEntry& EntryRecord) {
  if (EntryRecord.CrcRegister) *EntryRecord.CrcRegister = 0xFFFFFFFFu;
  // Methods 2..5 give factors 1..4.
  const unsigned factor = EntryRecord.Method >= 2 && EntryRecord.Method <= 5 ? EntryRecord.Method - 1u : 1u;
  const unsigned mask = 0xFFu >> factor;  // $7F, $3F, $1F, $0F
  TLegacyIO io(Input, Output, Hooks, EntryRecord);
  std::unique_ptr<TFollowerSet[]> sets(new TFollowerSet[256]);
  std::unique_ptr<uint8_t[]> window(new uint8_t[2 * kWindow]);
  // A copy reaching back before the start of the output reads zeros.
  std::memset(window.get(), 0, 2 * kWindow);
  unsigned wpos = 0;
  bool ok = true;
  auto out = [&](uint8_t c) {
    window[wpos] = c;
    wpos = (wpos + 1) & (kWindow - 1);
    if (!io.PutByte(c)) ok = false;
  };

  bool damaged = false;
  // The sets are stored from 255 down to 0.
  for (int c = 255; c >= 0 && !damaged; --c) {
    int n = io.ReadBits(6);
    // Six bits can hold up to 63, but a set has room for 32.
    if (n < 0 || n > 32) {
      damaged = true;
      break;
    }
    sets[c].len = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
      int f = io.ReadBits(8);
      if (f < 0) {
        damaged = true;
        break;
      }
      sets[c].ch[i] = static_cast<uint8_t>(f);
    }
  }

  unsigned last = 0, state = 0, v = 0, len = 0;
  while (!damaged && ok && !io.Full()) {
    int ch;
    const TFollowerSet& fs = sets[last];
    if (fs.len == 0) {
      ch = io.ReadBits(8);
    } else {
      int bit = io.ReadBits(1);
      if (bit < 0) break;
      if (bit) {
        ch = io.ReadBits(8);
      } else {
        int idx = io.ReadBits(IndexBits(fs.len));
        if (idx < 0) break;
        if (idx >= fs.len) {
          damaged = true;
          break;
        }
        ch = fs.ch[idx];
      }
    }
    if (ch < 0) break;
    // Updated for each decoded byte, length and distance bytes included, since they select
    // follower sets too.
    last = static_cast<unsigned>(ch);
    switch (state) {
      case 0:
        if (ch == 144) state = 1;
        else out(static_cast<uint8_t>(ch));
        break;
      case 1:
        // 144 introduces a copy, so a literal 144 is coded as 144, 0.
        if (ch == 0) {
          out(144);
          state = 0;
        } else {
          v = static_cast<unsigned>(ch);
          len = v & mask;
          state = len == mask ? 2 : 3;
        }
        break;
      case 2:
        len += static_cast<unsigned>(ch);
        state = 3;
        break;
      case 3: {
        // Example with factor 2, v = 0xC5 and ch = 10: the top two bits give 3, so dist = 768 + 10
        // + 1 = 779, and len = 5 copies 8 bytes.
        unsigned dist = ((v >> (8 - factor)) << 8) + static_cast<unsigned>(ch) + 1;
        unsigned from = (wpos - dist) & (kWindow - 1);
        // Goes byte by byte because the ranges may overlap: a distance of 1 repeats the last byte.
        for (unsigned i = 0; i < len + 3 && ok && !io.Full(); ++i) {
          out(window[from]);
          from = (from + 1) & (kWindow - 1);
        }
        state = 0;
        break;
      }
    }
  }
  if (!io.Flush()) ok = false;
  if (!ok) {
    if (Hooks.Error) Hooks.Error(ERR_WRITING_FILE);
    return false;
  }
  return !damaged;
}
