// The encoder of the LZ77 + static-Huffman coding (LzhDecode.h gives the stream format):
// LHA -lh5- and -lh6-, BH method 3.
#pragma once

#include <cstdint>

#include "engine/codecs/LzhDecode.h"

struct TLzhEncodeStats {
  int64_t BytesIn = 0;   // source bytes read
  int64_t BytesOut = 0;  // packed bytes written
};

// Reads the whole source through IO.Read and writes the packed stream through IO.Write.
// Unpackable (written bytes to be discarded by the caller, who stores the source instead)
// as soon as the packed form is not smaller than the source read so far; Cancelled when
// *IO.Cancel is set. Params.DictionaryBits 8..16, PositionCodes DictionaryBits + 1.
// SearchDepth: match candidates looked at per position; 0 for the usual trade of speed and
// size, a large number for the longest match everywhere (the benchmark's reference).
TLzhResult LzhEncodeStream(const TLzhParams& Params, const TLzhIO& IO, TLzhEncodeStats* Stats = nullptr,
                           int SearchDepth = 0);
