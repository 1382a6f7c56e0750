// Shared helpers of the decoder tests: sample data, zlib as the oracle, a bit writer for
// hand-made streams.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace codectest {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
  std::ifstream f(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() > limit) b.resize(limit);
  return b;
}

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// Text and binaries from the machine: a program, a shared library, some text, mixed.
inline Bytes MachineMix(size_t limit) {
  Bytes all;
  const char* files[] = {"/usr/bin/cmake", "/usr/share/common-licenses/GPL-3", "/usr/bin/bash",
                         "/usr/include/stdio.h", "/usr/lib/x86_64-linux-gnu/libz.so.1",
                         "/usr/include/zlib.h", "/etc/services"};
  for (const char* f : files) {
    Bytes b = ReadFile(f, limit / 4);
    all.insert(all.end(), b.begin(), b.end());
    if (all.size() >= limit) break;
  }
  if (all.size() > limit) all.resize(limit);
  return all;
}

// Low-entropy data with long runs and repeats at all distances.
inline Bytes Repetitive(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    unsigned kind = rng() % 4;
    if (kind == 0 || b.size() < 100) {
      for (unsigned i = rng() % 20; i-- > 0;) b.push_back("abcde\n"[rng() % 6]);
    } else if (kind == 1) {
      size_t run = rng() % 300;
      uint8_t c = static_cast<uint8_t>(rng());
      b.insert(b.end(), run, c);
    } else {
      size_t dist = 1 + rng() % std::min<size_t>(b.size(), 40000);
      size_t len = 3 + rng() % 400;
      size_t from = b.size() - dist;
      for (size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
    }
  }
  b.resize(n);
  return b;
}

// zlib as the oracle: windowBits -15 raw, 15 framed, 31 gzip.
inline Bytes ZCompress(const Bytes& in, int level, int strategy, int windowBits = -15, int memLevel = 8) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, windowBits, memLevel, strategy);
  Bytes out(deflateBound(&s, in.size()) + 64);
  s.next_in = const_cast<Bytes::value_type*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Bits least significant first, as deflate stores them.
struct BitWriter {
  Bytes out;
  uint64_t acc = 0;
  unsigned n = 0;
  void Put(uint32_t v, unsigned bits) {
    acc |= uint64_t(v) << n;
    n += bits;
    while (n >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  // A Huffman code, most significant bit first.
  void PutCode(uint32_t code, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) Put((code >> i) & 1, 1);
  }
  void Align() {
    if (n & 7) Put(0, 8 - (n & 7));
  }
  Bytes Finish() {
    Align();
    return out;
  }
  // Fixed-code symbols.
  void FixedLit(unsigned sym) {
    if (sym < 144) PutCode(0x30 + sym, 8);
    else if (sym < 256) PutCode(0x190 + sym - 144, 9);
    else if (sym < 280) PutCode(sym - 256, 7);
    else PutCode(0xC0 + sym - 280, 8);
  }
  void FixedDist(unsigned code) { PutCode(code, 5); }
  void Stored(const Bytes& data, bool last) {
    Put(last ? 1 : 0, 1);
    Put(0, 2);
    Align();
    Put(static_cast<uint32_t>(data.size()), 16);
    Put(static_cast<uint32_t>(~data.size()) & 0xFFFF, 16);
    out.insert(out.end(), data.begin(), data.end());
  }
};

}  // namespace codectest

#include "engine/codecs/Inflate64.h"

namespace codectest {

// Hooks over memory: the block reader hands out the input in the pieces asked for (or in at
// most maxRead bytes), the block writer collects the output.
struct MemHooks {
  Bytes input;
  size_t pos = 0;
  size_t maxRead = SIZE_MAX;
  Bytes output;
  int64_t remaining = 0;
  bool cancel = false;
  int writes = 0;
  int progressCalls = 0;
  size_t failWriteAfter = SIZE_MAX;  // writes allowed before a short write
  TDecodeHooks hooks;

  explicit MemHooks(Bytes in) : input(std::move(in)) {
    hooks.BlockReader = [this](TStream*, uint8_t* buf, uint32_t count) -> uint32_t {
      size_t n = std::min<size_t>({count, input.size() - pos, maxRead});
      std::copy(input.begin() + pos, input.begin() + pos + n, buf);
      pos += n;
      return static_cast<uint32_t>(n);
    };
    hooks.BlockWriter = [this](TStream*, const uint8_t* buf, uint32_t count) -> uint32_t {
      if (static_cast<size_t>(writes) >= failWriteAfter) return count / 2;
      ++writes;
      output.insert(output.end(), buf, buf + count);
      return count;
    };
    hooks.Progress = [this](uint8_t, uint8_t) { ++progressCalls; };
    hooks.Remaining = &remaining;
    hooks.CancelFlag = &cancel;
  }
};

// The first local header of a zip file: method, flags, sizes and the data's offset.
struct LocalEntry {
  uint16_t flags = 0, method = 0;
  uint32_t crc = 0, csize = 0, usize = 0;
  size_t dataOffset = 0;
};
inline LocalEntry FirstLocalEntry(const Bytes& zip) {
  auto u16 = [&](size_t o) { return uint16_t(zip[o] | (zip[o + 1] << 8)); };
  auto u32 = [&](size_t o) { return uint32_t(u16(o) | (uint32_t(u16(o + 2)) << 16)); };
  LocalEntry e;
  if (zip.size() < 30 || u32(0) != 0x04034b50) return e;
  e.flags = u16(6);
  e.method = u16(8);
  e.crc = u32(14);
  e.csize = u32(18);
  e.usize = u32(22);
  e.dataOffset = 30 + u16(26) + u16(28);
  return e;
}

}  // namespace codectest
