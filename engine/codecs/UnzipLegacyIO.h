// Byte reader, bit reader and output buffer shared by Unshrink and Unreduce (zip methods 1-5).
// Input comes through the component's block reader in 32 KB refills, output goes through its
// block writer in 32 KB writes with progress after each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/codecs/Inflate64.h"

class TLegacyIO {
 public:
  static constexpr uint32_t kBlock = 32768;

  TLegacyIO(TStream* in, TStream* out, const TDecodeHooks& hooks, const TDecodeEntry& entry)
      : in_(in), out_(out), hooks_(hooks), entry_(entry), inBuf_(new uint8_t[kBlock]),
        outBuf_(new uint8_t[kBlock]),
        compLeft_(entry.CompressedSize > 0 ? entry.CompressedSize : 0),
        outLeft_(entry.UncompressedSize > 0 ? entry.UncompressedSize : 0) {}

  // Next archive byte, -1 at the end (or when the run is cancelled).
  int ReadByte() {
    if (hooks_.CancelFlag && *hooks_.CancelFlag) {
      inPos_ = inFill_ = 0;
      compLeft_ = 0;
      return -1;
    }
    if (inPos_ == inFill_) {
      if (compLeft_ <= 0 || !hooks_.BlockReader) return -1;
      uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kBlock, compLeft_));
      uint32_t got = hooks_.BlockReader(in_, inBuf_.get(), want);
      if (got == 0) {
        compLeft_ = 0;
        return -1;
      }
      if (got > want) got = want;
      inPos_ = 0;
      inFill_ = got;
    }
    --compLeft_;
    return inBuf_[inPos_++];
  }

  // Next n bits (n <= 16), least significant first; -1 when the input ends before n bits.
  int ReadBits(unsigned n) {
    while (bitCnt_ < n) {
      int b = ReadByte();
      if (b < 0) return -1;
      bitBuf_ |= static_cast<uint32_t>(b) << bitCnt_;
      bitCnt_ += 8;
    }
    int v = static_cast<int>(bitBuf_ & ((1u << n) - 1));
    bitBuf_ >>= n;
    bitCnt_ -= n;
    return v;
  }

  // Appends a byte; false on a write failure. Bytes past the entry's size are dropped.
  bool PutByte(uint8_t c) {
    if (outLeft_ <= 0) return true;
    outBuf_[outFill_++] = c;
    --outLeft_;
    if (outFill_ == kBlock) return Flush();
    return true;
  }
  bool Full() const { return outLeft_ <= 0; }
  uint64_t Output() const { return done_ + outFill_; }

  bool Flush() {
    if (outFill_ == 0) return true;
    uint32_t n = outFill_;
    outFill_ = 0;
    uint32_t w = hooks_.BlockWriter ? hooks_.BlockWriter(out_, outBuf_.get(), n) : n;
    done_ += n;
    if (hooks_.Remaining) *hooks_.Remaining -= n;
    if (hooks_.Progress)
      hooks_.Progress(Percent(entry_.UncompressedSize, static_cast<int64_t>(done_)),
                      Percent(entry_.RunTotal, entry_.RunTotal - (hooks_.Remaining ? *hooks_.Remaining : 0)));
    return w == n;
  }

  static uint8_t Percent(int64_t total, int64_t part) {
    if (total <= 0 || part <= 0) return 0;
    long double p = static_cast<long double>(part) * 100.0L / static_cast<long double>(total);
    return p >= 100.0L ? 100 : static_cast<uint8_t>(p + 0.5L);
  }

 private:
  TStream* in_;
  TStream* out_;
  const TDecodeHooks& hooks_;
  const TDecodeEntry& entry_;
  std::unique_ptr<uint8_t[]> inBuf_, outBuf_;
  uint32_t inPos_ = 0, inFill_ = 0;
  int64_t compLeft_;
  int64_t outLeft_;
  uint32_t bitBuf_ = 0;
  unsigned bitCnt_ = 0;
  uint32_t outFill_ = 0;
  uint64_t done_ = 0;
};
