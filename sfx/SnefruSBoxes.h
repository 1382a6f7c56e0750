// The Snefru S-boxes: two for each of the eight passes.
#pragma once

#include <cstdint>

namespace qp::sfx {

extern const uint32_t kSnefruSBoxes[16][256];

}  // namespace qp::sfx
