// The compress (.Z) LZW decoder over hostile bytes: the header flags, widths, clear codes,
// codes beyond the table, and (with a small pool, chosen by the first byte) the walked
// strings as well as the copied ones.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/codecs/Lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t pool = (data[0] & 1) ? std::size_t{1} << 16 : std::size_t{8} << 20;
  const uint8_t* in = data + 1;
  std::size_t left = size - 1;
  TLzwHooks hooks;
  hooks.Read = [&](uint8_t* Buffer, int32_t Count) -> int32_t {
    // Small pieces too, so that refills meet codes and groups at every offset.
    const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(Count) > 7 ? (data[0] >> 1) % 61 + 7 : Count);
    std::memcpy(Buffer, in, n);
    in += n;
    left -= n;
    return static_cast<int32_t>(n);
  };
  // Streams of long strings grow to gigabytes; the writer refuses beyond 1 MB, which ends
  // the decode as a failed write does.
  uint64_t sum = 0, total = 0;
  hooks.Write = [&](const uint8_t* Buffer, int32_t Count) {
    for (int32_t i = 0; i < Count; i += 4096) sum += Buffer[i];
    total += static_cast<uint64_t>(Count);
    return total < (uint64_t{1} << 20) && sum != 0xFFFFFFFFFFFFFFFFull;
  };
  hooks.PoolLimit = pool;
  int64_t out = 0;
  (void)DecodeLzw(hooks, &out);
  return 0;
}
