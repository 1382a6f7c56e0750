// The codec record through which the filtering streams drive the inflate and deflate engines.
// It holds all a run's codec state, as the stream struct of a deflate library does; cipher
// state stays outside it (the streams take a cipher filter). Kept in its own small header so
// that the engines need nothing of the stream classes.
#pragma once

#include <cstdint>


using TCodecAlloc = void* (*)(void* Opaque, uint32_t Count, uint32_t Size);  // zero-filled
using TCodecFree = void (*)(void* Opaque, void* Block);

struct TCodecRecord {
  const uint8_t* NextIn = nullptr;
  uint32_t AvailIn = 0;
  uint64_t TotalIn = 0;
  uint8_t* NextOut = nullptr;
  uint32_t AvailOut = 0;
  uint64_t TotalOut = 0;
  void* State = nullptr;
  TCodecAlloc Alloc = nullptr;
  TCodecFree Free = nullptr;
  void* Opaque = nullptr;
  uint32_t DataType = 0;
  uint32_t Checksum = 0;
  uint32_t Reserved = 0;
  uint32_t Crc = 0;
  int64_t* BytesLeft = nullptr;
  bool* CancelFlag = nullptr;
  uint8_t StreamEnd = 0;
  // Decode Deflate64 (64 KB window, zip method 9); read when the inflater is set up.
  bool Deflate64 = false;
};

// The size the engines accept in their init calls (the record's packed size on the original
// platform; callers pass this constant).
constexpr int kCodecRecordSize = 74;

// Default allocation routines (zero-filled calloc / free).
void* CodecDefaultAlloc(void* Opaque, uint32_t Count, uint32_t Size);
void CodecDefaultFree(void* Opaque, void* Block);

