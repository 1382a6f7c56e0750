/*
 * Fills buffers with random bytes by drawing from a replaceable generator and xoring the kernel's
 * bytes over the result. The generator is a hash-stirred 128-byte pool, installed through two
 * hooks during static initialisation; with the hooks null, a linear congruential generator takes
 * its place. Seeding goes through the matching hook, so draws and seeds must be switched together.
 * All state is global and unlocked, so calls must not overlap across threads.
 */
#include "crypto/qcl/qclRandom.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "crypto/core/qpprim.h"
#include "crypto/qcl/qclHash.h"

namespace qcl {

TRandomHook RandomBufferHook = nullptr;
TRandomHook RandomSeedHook = nullptr;
uint32_t LcgState = 0;
uint8_t RandomPool[128] = {};
uint32_t RandomPoolCounter = 0;
TQCLClass RandomPoolHashClass = nullptr;

namespace {

// Declared before poolLifetime because that constructor already hashes through it; the reverse
// destruction order also keeps it alive for ReleaseRandomPool.
std::unique_ptr<TQCLHash> poolHash;

// The pool replaces the fallback generator as soon as this unit is part of the program.
struct PoolLifetime {
  PoolLifetime() { InstallRandomPool(); }
  ~PoolLifetime() { ReleaseRandomPool(); }
} poolLifetime;

}  // namespace

uint32_t LcgFill(uint32_t State, void* Buffer, ptrdiff_t Size) {
  if (!Buffer || Size <= 0) return State;
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  for (ptrdiff_t i = 0; i < Size; ++i) {
    State = State * 134775813u + 1u;
    // Only the top byte is handed out, since the low bits of a generator modulo 2^32 have short
    // periods. From state 0 the states 1 and 0x08088406 give the bytes 0 and 8.
    p[i] = uint8_t(State >> 24);
  }
  return State;
}

uint32_t ClockSeedValue() {
  timespec real{}, mono{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const time_t secs = real.tv_sec;
  tm utc{};
  gmtime_r(&secs, &utc);
  // Milliseconds since midnight UTC: 12:00:01.500 gives 43201500.
  const uint32_t t = uint32_t(((utc.tm_hour * 60 + utc.tm_min) * 60 + utc.tm_sec) * 1000 +
                              real.tv_nsec / 1000000);
  const uint64_t counter = uint64_t(mono.tv_sec) * 1000000000ull + uint64_t(mono.tv_nsec);
  const uint64_t first = uint64_t(t) + uint32_t(counter >> 32);
  // Adds both halves of the monotonic nanosecond count, and the carry of the first sum, modulo
  // 2^32.
  return uint32_t(first + uint32_t(counter) + (first >> 32));
}

void FillRandom(void* Buffer, ptrdiff_t Size) {
  if (!Buffer || Size <= 0) return;
  if (RandomBufferHook) RandomBufferHook(Buffer, Size);
  else LcgState = LcgFill(LcgState, Buffer, Size);
  // The generators above repeat from run to run unless reseeded; salts and keys must not:
  // the kernel's random bytes are mixed into every draw (random xor anything is random).
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  uint8_t kernel[256];
  for (ptrdiff_t done = 0; done < Size;) {
    // A request of 600 bytes goes in pieces of 256, 256 and 88; a short read only advances done by
    // what arrived.
    const size_t want = static_cast<size_t>(std::min<ptrdiff_t>(Size - done, sizeof kernel));
    const ssize_t got = getrandom(kernel, want, 0);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      qp::prim::SecureZero(kernel, sizeof kernel);
      // The buffer may already hold generator output here, so a caller must discard it.
      throw EQCLException("no random bytes from the system");
    }
    for (ssize_t i = 0; i < got; ++i) p[done + i] ^= kernel[i];
    done += got;
  }
  qp::prim::SecureZero(kernel, sizeof kernel);
}

std::string MakeRandomString(ptrdiff_t Size) {
  if (Size <= 0) return std::string();
  std::string s(static_cast<size_t>(Size), '\0');
  FillRandom(s.data(), Size);
  return s;
}

void RandomSeedBuffer(const void* Buffer, ptrdiff_t Size) {
  if (RandomSeedHook) {
    RandomSeedHook(const_cast<void*>(Buffer), Size);
    return;
  }
  if (Size < 0) {
    LcgState = ClockSeedValue();
    return;
  }
  LcgState = 0;
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  // Runs from the last byte to the first, so 01 02 03 gives 0x030201; a fifth byte rotates round
  // onto the first.
  for (ptrdiff_t i = Size - 1; p && i >= 0; --i) LcgState = ((LcgState << 8) | (LcgState >> 24)) ^ p[i];
}

void ReseedRandom() { RandomSeedBuffer(nullptr, -1); }

uint8_t PoolRandomByte() {
  if (!RandomPoolHashClass) RandomPoolHashClass = THash_SHA1::Class();
  // A changed RandomPoolHashClass takes effect at the next byte.
  if (!poolHash || poolHash->ClassType() != RandomPoolHashClass) poolHash = TQCLHash::New(RandomPoolHashClass);
  const uint8_t counter[4] = {uint8_t(RandomPoolCounter), uint8_t(RandomPoolCounter >> 8),
                              uint8_t(RandomPoolCounter >> 16), uint8_t(RandomPoolCounter >> 24)};
  poolHash->Init();
  poolHash->Feed(counter, 4);
  poolHash->Feed(RandomPool, sizeof RandomPool);
  poolHash->Complete();
  const uint8_t* d = poolHash->Digest();
  // One digest byte alters the pool and a different one is returned, so output never shows the
  // value stirred in. Counter 130 alters slot 2.
  RandomPool[RandomPoolCounter % 128] ^= d[0];
  ++RandomPoolCounter;
  return d[1];
}

void PoolRandomBuffer(void* Buffer, ptrdiff_t Size) {
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  for (ptrdiff_t i = 0; p && i < Size; ++i) p[i] = PoolRandomByte();
}

void PoolSeed(const void* Buffer, ptrdiff_t Size) {
  if (Size < 0) {
    uint32_t t = ClockSeedValue();
    for (int i = 0; i < 128; ++i) {
      RandomPool[i] ^= uint8_t(t);
      t = (t << 1) | (t >> 31);
    }
    // The clock alone is guessable; the kernel's generator makes the pool unpredictable.
    uint8_t kernel[128];
    if (getrandom(kernel, sizeof kernel, 0) == static_cast<ssize_t>(sizeof kernel))
      for (int i = 0; i < 128; ++i) RandomPool[i] ^= kernel[i];
    qp::prim::SecureZero(kernel, sizeof kernel);
  } else {
    std::memset(RandomPool, 0, sizeof RandomPool);
    RandomPoolCounter = 0;
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    // Seeds longer than the pool wrap: byte 128 is xored onto slot 0.
    for (ptrdiff_t i = 0; p && i < Size; ++i) RandomPool[i % 128] ^= p[i];
  }
  // 128 consecutive counter values stir each slot once, whatever the counter started at.
  for (int i = 0; i < 128; ++i) PoolRandomByte();
  RandomPoolCounter = 0;
}

void InstallRandomPool() {
  RandomBufferHook = PoolRandomBuffer;
  RandomSeedHook = [](void* Buffer, ptrdiff_t Size) { PoolSeed(Buffer, Size); };
  PoolSeed(nullptr, 0);
}

void ReleaseRandomPool() {
  try {
    poolHash.reset();
  } catch (...) {
  }
  qp::prim::SecureZero(RandomPool, sizeof RandomPool);
  RandomPoolCounter = 0;
}

}  // namespace qcl
