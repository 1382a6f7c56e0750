// The random pool and its fallback generator.
#include <openssl/sha.h>

#include <cstring>

#include "tests/qcl/qcl_test_util.h"

using namespace qcl;

namespace {

// The pool as described, over OpenSSL's SHA-1, from a seed of the given bytes.
struct ModelPool {
  uint8_t pool[128] = {};
  uint32_t counter = 0;
  explicit ModelPool(const std::string& seed) {
    for (size_t i = 0; i < seed.size(); ++i) pool[i % 128] ^= uint8_t(seed[i]);
    for (int i = 0; i < 128; ++i) Byte();
    counter = 0;
  }
  uint8_t Byte() {
    uint8_t msg[132];
    for (int i = 0; i < 4; ++i) msg[i] = uint8_t(counter >> (8 * i));
    std::memcpy(msg + 4, pool, 128);
    uint8_t d[20];
    SHA1(msg, sizeof msg, d);
    pool[counter % 128] ^= d[0];
    ++counter;
    return d[1];
  }
};

// Takes the hooks away for the fallback generator's tests, and puts them back.
struct NoHooks {
  TRandomHook buffer = RandomBufferHook, seed = RandomSeedHook;
  NoHooks() { RandomBufferHook = RandomSeedHook = nullptr; }
  ~NoHooks() { RandomBufferHook = buffer; RandomSeedHook = seed; }
};

}  // namespace

TEST(QclRandom, FallbackGenerator) {
  NoHooks guard;
  const uint8_t seed[2] = {1, 2};
  RandomSeedBuffer(seed, 2);
  EXPECT_EQ(LcgState, 0x0201u);
  uint8_t b[2];
  EXPECT_EQ(LcgFill(0, b, 1), 1u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(LcgFill(1, b, 1), 134775814u);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(LcgFill(5, nullptr, 3), 5u);
  LcgState = 0;
  EXPECT_EQ(MakeRandomString(2).size(), 2u);
  EXPECT_EQ(LcgState, 134775814u);  // two steps of the generator from 0
}

// Salts drawn from the same pool state (a program that never reseeds, run twice) differ.
TEST(QclRandom, SaltsNeverRepeatFromTheSameState) {
  PoolSeed(nullptr, 0);
  const std::string first = MakeRandomString(16);
  PoolSeed(nullptr, 0);
  EXPECT_NE(MakeRandomString(16), first);
  NoHooks guard;
  LcgState = 0;
  const std::string lcg = MakeRandomString(16);
  LcgState = 0;
  EXPECT_NE(MakeRandomString(16), lcg);
}

TEST(QclRandom, PoolFollowsItsDefinition) {
  ASSERT_NE(RandomBufferHook, nullptr);  // installed at start
  EXPECT_EQ(MakeRandomString(0), "");
  RandomSeedBuffer(nullptr, 0);  // the start state
  ModelPool model("");
  std::string got(300, '\0');
  PoolRandomBuffer(got.data(), 300);
  std::string expect;
  for (int i = 0; i < 300; ++i) expect += char(model.Byte());
  EXPECT_EQ(qcltest::Hex(got), qcltest::Hex(expect));
  const auto pool = [](ptrdiff_t n) {
    std::string s(static_cast<size_t>(n), '\0');
    PoolRandomBuffer(s.data(), n);
    return s;
  };
  // Restarting repeats the same bytes.
  PoolSeed(nullptr, 0);
  EXPECT_EQ(pool(300), got);
  // A clock reseed (with the kernel's bytes) leaves that sequence.
  PoolSeed(nullptr, 0);
  ReseedRandom();
  EXPECT_NE(pool(300), got);

  // Seeds longer than the pool fold back onto its start.
  std::string longSeed = qcltest::RandomBytes(129, 5), folded = longSeed.substr(0, 128);
  folded[0] = char(folded[0] ^ longSeed[128]);
  PoolSeed(longSeed.data(), 129);
  const std::string a = pool(64);
  PoolSeed(folded.data(), 128);
  EXPECT_EQ(pool(64), a);
  ModelPool m2(folded);
  std::string b;
  for (int i = 0; i < 64; ++i) b += char(m2.Byte());
  EXPECT_EQ(a, b);

  ReleaseRandomPool();
  for (uint8_t v : RandomPool) ASSERT_EQ(v, 0);
  EXPECT_EQ(RandomPoolCounter, 0u);
  EXPECT_EQ(MakeRandomString(4).size(), 4u);  // the hooks stay; the hash object comes back
  PoolSeed(nullptr, -1);
}
