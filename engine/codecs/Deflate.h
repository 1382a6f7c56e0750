// Deflate encoder: raw RFC 1951 output (or RFC 1950 framed) with hash chains,
// the fast and lazy matching strategies and the stored/static/dynamic block
// choice of the reference encoder, so that a given level yields its very bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/codecs/CodecRecord.h"
#include "engine/base/Consts.h"

// Flush values and result codes of the encoder calls.
enum : int {
  Z_DEF_NO_FLUSH = 0,
  Z_DEF_PARTIAL_FLUSH = 1,
  Z_DEF_SYNC_FLUSH = 2,
  Z_DEF_FULL_FLUSH = 3,
  Z_DEF_FINISH = 4,
};
enum : int {
  Z_DEF_OK = 0,
  Z_DEF_STREAM_END = 1,
  Z_DEF_STREAM_ERROR = -2,
  Z_DEF_DATA_ERROR = -3,
  Z_DEF_MEM_ERROR = -4,
  Z_DEF_BUF_ERROR = -5,
  Z_DEF_VERSION_ERROR = -6,
};

struct TDeflateState;  // private encoder state, hung on the record's State

// Level of each deflate type (stored, fast, normal, maximum); -1 is the
// encoder's default (6).
extern const int8_t DeflateLevels[4];

// Level -1 becomes 6. Method must be 8, MemLevel 1-9, |WindowBits| 8-15
// (negative: raw output without header and trailer), Level 0-9, Strategy 0-2;
// RecordSize must be kCodecRecordSize. While the record's cancel flag is set
// every Deflate call fails with Z_DEF_STREAM_ERROR.
int DeflateInit2(TCodecRecord& Stream, int Level, int Method, int WindowBits, int MemLevel, int Strategy,
                 int RecordSize = kCodecRecordSize);
int DeflateReset(TCodecRecord& Stream);
// Primes a fresh raw stream (before its first Deflate call) with the last bytes of Dictionary
// (at most the window): matches may reach back into them, and they count as neither input
// nor CRC. Blocks of one stream compressed apart stay as small as when compressed in a row.
int DeflateSetDictionary(TCodecRecord& Stream, const uint8_t* Dictionary, uint32_t Length);
int Deflate(TCodecRecord& Stream, int Flush);
int DeflateEnd(TCodecRecord& Stream);

