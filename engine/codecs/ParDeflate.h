// One raw deflate stream coded on several threads: the input is cut into blocks, each block
// is deflated on its own with the 32 KB before it as preset dictionary and ends byte-aligned
// on an empty stored block (sync flush), the last one as the final block; the blocks written
// one after another are one valid stream. Its CRC-32 is joined from the blocks' CRCs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/BlockPipeline.h"

// Input block of the parallel deflate.
inline constexpr std::size_t kParDeflateBlock = std::size_t{1} << 20;

// Deflates all of IO.Read's input at deflate Level (1..9) on Threads workers into IO.Write.
// Crc receives the CRC-32 of the input (0 for none), Size its length. An input of one block
// gives the very bytes of a single-threaded stream. False when cancelled; raises what the
// routines raise, and EOutOfMemory-like std::bad_alloc when the coder cannot be set up.
bool ParallelDeflate(const TBlockIO& IO, int Level, int Threads, uint32_t& Crc, uint64_t& Size);
