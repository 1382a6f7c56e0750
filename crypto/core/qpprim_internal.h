// Internal to qpprim: run-time dispatch and byte-order helpers shared by its sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define QP_PRIM_X86 1
#else
#define QP_PRIM_X86 0
#endif

namespace qp::prim::detail {

enum Feature : unsigned {
  kPclmul = 1u << 0,  // PCLMULQDQ + SSE4.1
  kAesNi = 1u << 1,   // AES-NI + SSE4.1
  kShaNi = 1u << 2,   // SHA extensions + SSE4.1
  kVpclmul = 1u << 3, // VPCLMULQDQ on 512-bit vectors (AVX-512F/BW/VL usable by the OS)
  kVaes = 1u << 4,    // VAES on 512-bit vectors (same AVX-512 conditions)
  kBmi2 = 1u << 5,    // BMI1 + BMI2 (scalar rotates and and-not without flags)
};

// The features the CPU has, whether or not acceleration is currently enabled.
unsigned CpuFeatures();
// The features to use now (CpuFeatures() masked by the test hook).
unsigned ActiveFeatures();

inline bool Use(Feature f) { return (ActiveFeatures() & f) != 0; }

inline uint32_t Load32LE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Store32LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline uint32_t Load32BE(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void Store32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline uint64_t Load64BE(const uint8_t* p) {
  return uint64_t(Load32BE(p)) << 32 | Load32BE(p + 4);
}
inline void Store64BE(uint8_t* p, uint64_t v) {
  Store32BE(p, uint32_t(v >> 32)); Store32BE(p + 4, uint32_t(v));
}
inline uint32_t Rotl32(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << ((32 - n) & 31)); }
inline uint64_t Rotr64(uint64_t x, int n) { return (x >> n) | (x << ((64 - n) & 63)); }

// Portable block functions, reachable for the accelerated paths' own fallbacks.
void Sha1CompressPortable(uint32_t state[5], const uint8_t* blocks, size_t nblocks);
void Sha256CompressPortable(uint32_t state[8], const uint8_t* blocks, size_t nblocks);
uint32_t Crc32RawPortable(uint32_t reg, const uint8_t* p, size_t len);

}  // namespace qp::prim::detail
