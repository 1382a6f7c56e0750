// Stream inflater: deflate (RFC 1951) and Deflate64 decoding driven through the codec record,
// with optional RFC 1950 framing. The block decoder below is also what the whole-entry
// inflater of vovInflate64 runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/codecs/CodecRecord.h"

// Results of the stream inflater.
enum : int {
  Z_INF_OK = 0,
  Z_INF_STREAM_END = 1,
  Z_INF_NEED_DICT = 2,
  Z_INF_STREAM_ERROR = -2,
  Z_INF_DATA_ERROR = -3,
  Z_INF_MEM_ERROR = -4,
  Z_INF_BUF_ERROR = -5,
  Z_INF_VERSION_ERROR = -6,
};

// RFC 1950 checksum. The two sums are reduced after at most 3,854 bytes.
uint32_t Adler32(uint32_t adler, const uint8_t* buf, size_t len);

// Resumable block decoder (RFC 1951, or Deflate64 when built with deflate64 on).
// Decode consumes input and produces output until one of them runs out, the last block ends,
// or the data is bad. It keeps its own window of the last 2^windowBits bytes, so the caller's
// output buffer may be anything from one byte up.
class TInflateBlocks {
 public:
  enum Result { kMore = 0, kEnd = 1, kBad = -3 };

  TInflateBlocks() = default;
  ~TInflateBlocks();
  TInflateBlocks(const TInflateBlocks&) = delete;
  TInflateBlocks& operator=(const TInflateBlocks&) = delete;

  // windowBits 8..16. strictCounts: a dynamic block declaring more than 286 literal/length or
  // 30 distance codes is bad (in deflate mode); otherwise up to 288/32 are accepted and the
  // extra symbols are bad only when used. Returns false when memory is short.
  bool Init(bool deflate64, unsigned windowBits, bool strictCounts);
  void Reset();

  // in/out pointers advance by what was consumed/produced. `slack` bytes after inEnd may be
  // read and are zeros: the caller holds the whole input and padded it, so the fast loop can
  // run to the end of the data (reading past it means the data is cut short: bad).
  static constexpr size_t kMaxSlack = 32;
  Result Decode(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outEnd, size_t slack = 0);

  bool Finished() const { return mode_ == kDone; }
  // After the last block: drop the padding bits up to the byte boundary.
  void AlignToByte() { bitbuf_ >>= (bitcnt_ & 7); bitcnt_ &= ~7u; }
  // Whole bytes still held in the bit buffer (after the end they belong to the trailer).
  unsigned HeldBytes() const { return bitcnt_ >> 3; }
  uint8_t TakeHeldByte() {
    uint8_t b = static_cast<uint8_t>(bitbuf_);
    bitbuf_ >>= 8;
    bitcnt_ -= 8;
    return b;
  }

  struct Tables;  // decode tables (private layout)

 private:
  enum Mode : uint8_t { kHead, kStoredHead, kStored, kTable, kLenLens, kCodeLens, kLen, kDist, kMatch, kDone, kBadMode, kCutShort };

  bool NeedBits(unsigned n, const uint8_t*& in, const uint8_t* inEnd);
  bool BuildDynamic();
  Result FastLoop(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outEnd, uint8_t* outStart);
  bool CopyMatch(uint8_t*& out, uint8_t* outEnd, uint8_t* outStart);  // false on bad distance
  void UpdateWindow(const uint8_t* outStart, size_t produced);

  bool deflate64_ = false;
  bool strict_ = true;
  Mode mode_ = kHead;
  bool last_ = false;
  uint64_t bitbuf_ = 0;
  unsigned bitcnt_ = 0;

  // stored block
  uint32_t storedLeft_ = 0;
  // dynamic header
  unsigned nlen_ = 0, ndist_ = 0, ncode_ = 0, have_ = 0;
  uint8_t lens_[288 + 32] = {};
  // pending match
  uint32_t length_ = 0, dist_ = 0;

  // window
  uint8_t* window_ = nullptr;
  uint32_t wsize_ = 0, whave_ = 0, wnext_ = 0;

  Tables* tables_ = nullptr;
  const uint32_t* lencode_ = nullptr;
  const uint32_t* distcode_ = nullptr;
  unsigned lenbits_ = 0, distbits_ = 0;
};

// Stream inflater over the codec record.
int InflateInit(TCodecRecord& Record, int WindowBits, int RecordSize);
int Inflate(TCodecRecord& Record, int Flush);
int InflateReset(TCodecRecord& Record);
int InflateEnd(TCodecRecord& Record);

