// The LZW decoder of the compress program's streams (.Z files): codes of 9 up to 16 bits,
// read least-significant bit first in groups of eight codes, with block mode (the clear code
// 256) or without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// How a decode ended.
enum TLzwResult : int {
  lzwOk = 0,            // every code was decoded and written
  lzwFlagsReserved,     // flag bits 5 or 6 set ("Incomplete code set")
  lzwBadWidth,          // a largest code width outside 9..16
  lzwBadFirstCode,      // the first code is not a literal ("Corrupt input")
  lzwCorrupt,           // a code beyond the next free one, or a truncated header
  lzwWriteFailed,       // the writer took fewer bytes than given
  lzwCancelled,
  lzwCut,               // the input ended inside a code: a whole byte of it or more is there
};

struct TLzwHooks {
  // Fills up to Count bytes; 0 at the end of the input.
  std::function<int32_t(uint8_t* Buffer, int32_t Count)> Read;
  // Takes Count decoded bytes; false when they could not be written.
  std::function<bool(const uint8_t* Buffer, int32_t Count)> Write;
  // Called after each read with the compressed bytes taken so far.
  std::function<void(int64_t BytesIn)> Progress;
  const bool* CancelFlag = nullptr;
  // Most bytes kept as copies of the table's strings (they are copied out in one piece);
  // strings beyond it are walked in the table.
  std::size_t PoolLimit = std::size_t{8} << 20;
};

// Decodes a whole stream, its three header bytes (1F 9D, flags) included. BytesOut, when
// given, receives the bytes written. Output already written stays written on failure.
TLzwResult DecodeLzw(const TLzwHooks& Hooks, int64_t* BytesOut = nullptr);
