// The parameterised CRC: check values of every kind, split feeds against one feed, CRC-32 against zlib.
#include <zlib.h>

#include "tests/qcl/qcl_test_util.h"

using namespace qcl;

namespace {

// Bit-at-a-time model of the same parameter set, without any table.
uint32_t BitwiseCrc(const std::string& data, uint32_t width, uint32_t poly, uint32_t init,
                    uint32_t xorout, bool reflected) {
  // The shift is done in 64 bits because width goes up to 32: (1 << 32) - 1 gives 0xFFFFFFFF,
  // while shifting a 32-bit value by 32 would be undefined.
  const uint64_t mask = (uint64_t(1) << width) - 1;
  auto reflect = [](uint64_t v, unsigned w) {
    uint64_t r = 0;
    for (unsigned i = 0; i < w; ++i)
      if (v >> i & 1) r |= uint64_t(1) << (w - 1 - i);
    return r;
  };
  // The register runs most significant bit first for every kind. Reflected kinds are handled by
  // mirroring the start value, each input byte and the final register, so 0x01 enters as 0x80.
  uint64_t reg = reflected ? reflect(init, width) : init;
  for (unsigned char c : data) {
    uint64_t b = reflected ? reflect(c, 8) : c;
    // Lines the byte up with the top of the register, which needs a width of at least 8, the
    // smallest in kKinds.
    reg ^= b << (width - 8);
    for (int k = 0; k < 8; ++k) reg = (reg >> (width - 1) & 1) ? ((reg << 1) ^ poly) & mask : (reg << 1) & mask;
  }
  if (reflected) reg = reflect(reg, width);
  // The final XOR comes after the mirroring back; swapped, an asymmetric xorout would give another
  // result.
  return uint32_t((reg ^ xorout) & mask);
}

struct Kind {
  uint32_t width, poly, init, xorout;
  bool reflected;
  uint32_t check;  // over "123456789"
};

// The row number is the kind number handed to CrcOfKind and CrcInitKind, so rows must not be
// reordered.
const Kind kKinds[10] = {
    {8, 0xD1, 0, 0, true, 0x07},
    {10, 0x233, 0, 0, true, 0x391},
    {12, 0x80F, 0, 0, true, 0xC61},
    {16, 0x8005, 0, 0, true, 0xBB3D},            // CRC-16/ARC
    {16, 0x1021, 0x1D0F, 0, false, 0xE5CC},      // CRC-16/SPI-FUJITSU
    {16, 0x8408, 0, 0, true, 0xC73},
    {24, 0x864CFB, 0xB704CE, 0, false, 0x21CF02},  // CRC-24/OPENPGP
    {32, 0x9DB11213, 0xFFFFFFFF, 0xFFFFFFFF, true, 0x7DC08C09},
    {32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, 0xCBF43926},  // CRC-32
    {32, 0x04C11DB7, 0xFFFFFFFF, 0, true, 0x340BC6D9},           // CRC-32/JAMCRC
};

}  // namespace

TEST(QclCrc, EveryKindGivesItsCheckValueAndSplitFeedsEqualOneFeed) {
  const std::string digits = "123456789";
  const std::string data = qcltest::RandomBytes(1000, 7);
  for (int kind = 0; kind < 10; ++kind) {
    const Kind& k = kKinds[kind];
    EXPECT_EQ(CrcOfKind(kind, digits.data(), 9), k.check) << "kind " << kind;
    EXPECT_EQ(CrcOfKind(kind, data.data(), 1000),
              BitwiseCrc(data, k.width, k.poly, k.init, k.xorout, k.reflected))
        << "kind " << kind;
    // A cut of 0 makes the first feed empty. The second CrcUpdate must return the CRC over both
    // parts, with d carrying the state between them.
    for (size_t cut : {0u, 1u, 5u, 500u, 999u}) {
      CrcDefinition d;
      ASSERT_TRUE(CrcInitKind(d, kind));
      CrcUpdate(d, data.data(), static_cast<ptrdiff_t>(cut));
      EXPECT_EQ(CrcUpdate(d, data.data() + cut, static_cast<ptrdiff_t>(1000 - cut)),
                CrcOfKind(kind, data.data(), 1000))
          << "kind " << kind << " cut " << cut;
    }
  }
  // Kinds end at 9, so 10 is refused, and so is a table for a width of 7 bits.
  CrcDefinition d;
  EXPECT_FALSE(CrcInitKind(d, 10));
  EXPECT_FALSE(CrcBuildTable(d, 0x7, 7, 0, 0, false));
}

TEST(QclCrc, EmptyFeedsAndContinuation) {
  CrcDefinition d;
  // Kind 8 starts at 0xFFFFFFFF and XORs with the same value, so no data gives 0. Kind 6 has no
  // final XOR, so its start value shows through.
  ASSERT_TRUE(CrcInitKind(d, 8));
  EXPECT_EQ(CrcUpdate(d, nullptr, 0), 0u);
  ASSERT_TRUE(CrcInitKind(d, 6));
  EXPECT_EQ(CrcUpdate(d, "x", 0), 0xB704CEu);
  // A start value comes back unchanged for no data, not as a finished CRC of nothing.
  EXPECT_EQ(ContinueCrc32(0x12345678, "abc", 0), 0x12345678u);
  const std::string data = qcltest::RandomBytes(4096, 9);
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
  EXPECT_EQ(ContinueCrc32(0, data.data(), 4096), crc32(0, bytes, 4096));
  // The result of one call is the start value of the next, the same convention as zlib's crc32.
  const uint32_t first = ContinueCrc32(0, data.data(), 1000);
  EXPECT_EQ(ContinueCrc32(first, data.data() + 1000, 3096), crc32(0, bytes, 4096));
  EXPECT_EQ(ContinueCrc32(0x84485225, data.data(), 256), crc32(0x84485225, bytes, 256));
}
