// The LZ77 + static-Huffman coding shared by LHA methods -lh4- to -lh7-, Zoo method 2, ARJ
// methods 1 to 3 and BH methods 1 and 3: blocks of literal/length and position codes, each
// block led by its code-length tables, read most significant bit first.
//
// The coders know no archive: packed bytes come from a read routine (which may decipher on
// the way), decoded bytes go to a write routine (which keeps the entry's CRC and writes the
// file). The variant is chosen by three numbers per call.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/codecs/Inflate64.h"

// One variant of the coding.
struct TLzhParams {
  int DictionaryBits = 13;  // the window is 1 << DictionaryBits bytes (8..19)
  int PositionCodes = 14;   // size of the position alphabet (2..24)
  int PositionBits = 4;     // width of the position table's count field (1..8)
};

// The variants of the archive formats.
inline constexpr TLzhParams LzhParamsLh4{12, 13, 4};
inline constexpr TLzhParams LzhParamsLh5{13, 14, 4};
inline constexpr TLzhParams LzhParamsLh6{15, 16, 5};  // 32 KB, as LHA writers make it
inline constexpr TLzhParams LzhParamsLh7{16, 17, 5};

// Coding constants.
inline constexpr int LzhLiteralLengthSymbols = 510;  // 0-255 bytes, 256-509 lengths 3-256
inline constexpr int LzhCodeLengthSymbols = 19;
inline constexpr int LzhMinMatch = 3;
inline constexpr int LzhMaxMatch = 256;

// Where the coders take bytes from and where they put them.
struct TLzhIO {
  // Up to Count bytes into Buffer; the count read, 0 when nothing more comes.
  std::function<int32_t(uint8_t* Buffer, int32_t Count)> Read;
  // Count bytes from Buffer; false when they could not all be written.
  std::function<bool(const uint8_t* Buffer, int32_t Count)> Write;
  // Watched between blocks of output; may be null.
  const bool* Cancel = nullptr;
};

// The routines of the whole-entry decoders' hook record: packed bytes from Input through the
// block reader, decoded bytes to Output through the block writer, the cancel flag.
TLzhIO LzhIOFromHooks(const TDecodeHooks& Hooks, TStream* Input, TStream* Output);

enum class TLzhResult {
  Ok,          // every byte decoded (or, for the encoder, the packed form written)
  BadData,     // a table, block or distance that no valid stream holds
  Cancelled,
  WriteFailed,
  Unpackable,  // encoder only: the packed form would not be smaller than the source
};

// Decodes UnpackedSize bytes, reading at most PackedSize packed bytes; bits past the packed
// data read as 0, and a stream that needs more than a few of them is BadData (a short entry
// fails its CRC check either way). On BadData the bytes decoded before the fault have been
// written. Parameters out of range give BadData.
TLzhResult LzhDecodeEntry(const TLzhParams& Params, const TLzhIO& IO, int64_t PackedSize, int64_t UnpackedSize);
