// The coded bytes of the PPMd encoder are fixed by the model: every change made for speed must
// leave them as they are. Each case pins the length and CRC-32 of the stream for one input and
// one set of parameters, over the kinds of data that take the model's different paths (text,
// code-like records with long repeats, skewed binary, noise, runs, the smallest inputs) and
// over every restoration method with a model small enough to run out of memory.
#include <gtest/gtest.h>

#include "bp_util.h"
#include "engine/codecs/PPMDi1.h"

namespace {

using bp::Bytes;

// Records as in tables of machine code: fixed opcodes, a growing offset, a few register bytes;
// the order-16 model walks long chains of contexts it already knows.
Bytes Records(std::size_t Size) {
  Bytes out;
  out.reserve(Size);
  uint32_t s = 99;
  for (uint32_t n = 0; out.size() < Size; n++) {
    s = s * 1664525u + 1013904223u;
    const uint8_t rec[] = {0x48,
                           0x8B,
                           static_cast<uint8_t>(0x40 + (s >> 29)),
                           0xE8,
                           static_cast<uint8_t>(n),
                           static_cast<uint8_t>(n >> 8),
                           0x00,
                           0x00,
                           static_cast<uint8_t>((s >> 27) ? 0x90 : 0xC3)};
    for (uint8_t b : rec)
      if (out.size() < Size) out.push_back(b);
  }
  return out;
}

struct PinnedCase {
  const char* Name;
  Bytes (*Make)();
  TPPMdParams Params;
  std::size_t Length;
  uint32_t Crc;
};

class PPMdPinned : public ::testing::TestWithParam<PinnedCase> {};

TEST_P(PPMdPinned, SameBytesAsEver) {
  const PinnedCase& c = GetParam();
  const Bytes data = c.Make();
  struct Sink {
    Bytes Out;
  } sink;
  TPPMdByteIO io;
  io.Ctx = &sink;
  io.WriteBlock = [](void* Ctx, const uint8_t* Data, std::size_t Size) {
    auto& out = static_cast<Sink*>(Ctx)->Out;
    out.insert(out.end(), Data, Data + Size);
  };
  ASSERT_EQ(PPMdEncodeBytes(c.Params, data.data(), data.size(), io), psOk);
  EXPECT_EQ(sink.Out.size(), c.Length);
  EXPECT_EQ(bp::Crc32(sink.Out), c.Crc);
}

Bytes Text() { return bp::TextSample(600000, 3); }
Bytes Code() { return Records(700000); }
Bytes Binary() { return bp::BinarySample(500000, 5); }
Bytes Random() { return bp::Noise(200000, 11); }
Bytes LongRun() { return Bytes(250000, 0x20); }
Bytes Empty() { return {}; }
Bytes OneByte() { return {0xE9}; }

constexpr TPPMdParams kWriter{16, 64, prRestart};

INSTANTIATE_TEST_SUITE_P(
    Streams, PPMdPinned,
    ::testing::Values(
        PinnedCase{"Text", Text, kWriter, 78891, 0x424E493Bu},
        PinnedCase{"Code", Code, kWriter, 177422, 0x9FF622FAu},
        PinnedCase{"Binary", Binary, kWriter, 362835, 0xF0326507u},
        PinnedCase{"Random", Random, kWriter, 206201, 0xCDE6CE64u},
        PinnedCase{"LongRun", LongRun, kWriter, 99, 0x306EFA52u},
        PinnedCase{"Empty", Empty, kWriter, 5, 0xB2DE047Cu},
        PinnedCase{"OneByte", OneByte, kWriter, 5, 0x9B468C30u},
        PinnedCase{"TextRestart", Text, {16, 1, prRestart}, 86547, 0x95061953u},
        PinnedCase{"TextCutOff", Text, {16, 1, prCutOff}, 78856, 0x7C3A01E6u},
        PinnedCase{"TextFreeze", Text, {16, 1, prFreeze}, 79353, 0x328F0CC1u},
        PinnedCase{"TextFrozen", Text, {16, 1, 3}, 393161, 0x5321A510u},
        PinnedCase{"CodeCutOff", Code, {12, 1, prCutOff}, 148208, 0x2FA606D7u},
        PinnedCase{"BinaryOrder2CutOff", Binary, {2, 1, prCutOff}, 387189, 0x36C54064u},
        PinnedCase{"BinaryOrder6Restart", Binary, {6, 1, prRestart}, 399132, 0xC7267250u},
        PinnedCase{"BinaryOrder8Freeze", Binary, {8, 2, prFreeze}, 384950, 0xFC95CDB4u}),
    [](const auto& i) { return std::string(i.param.Name); });

}  // namespace
