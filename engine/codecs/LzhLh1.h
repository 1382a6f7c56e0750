// LHA method -lh1-: LZ77 over a 4 KB window with an adaptive Huffman code for literals and
// match lengths (3 to 60) and a fixed code for the upper six bits of match positions.
#pragma once

#include <cstdint>

#include "engine/codecs/LzhDecode.h"

// Decodes UnpackedSize bytes, reading at most PackedSize packed bytes through IO.Read; bits
// past them read as 0, and a stream that needs more than a few of them is BadData.
TLzhResult Lh1DecodeEntry(const TLzhIO& IO, int64_t PackedSize, int64_t UnpackedSize);
