// Reading the numbered, named data blocks behind the last byte of a file (the layout is in
// ExtraResManager.h). Needs only streams and SHA-1, so the extractor stub reads its own
// settings with the same code the builder checks its output with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TStream;

namespace qp::sfx {

struct TExtraResInfo {
  uint32_t Total = 0;
  uint16_t Count = 0;
  uint8_t Digest[20] = {};
};

// A total below the empty trailer's 46 bytes or beyond the stream counts as no trailer.
bool ReadExtraResTrailer(TStream& Stream, TExtraResInfo* Info = nullptr);

// The blocks of a valid trailer, in order.
struct TExtraResBlock {
  int32_t ID = 0;
  std::string Name;
  std::string Data;
};
bool ReadExtraResBlocks(TStream& Stream, std::vector<TExtraResBlock>& Blocks);

}  // namespace qp::sfx
