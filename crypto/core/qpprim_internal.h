// Internal to qpprim: run-time dispatch shared by its sources, and the byte-order helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/core/qpprim_bytes.h"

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
  kAvx2 = 1u << 6,    // AVX2 with BMI1/BMI2 (256-bit integer vectors saved by the OS)
  kAvx512Vl = 1u << 7, // kAvx2 plus AVX-512F/BW/VL (rotates, three-way logic, 512-bit bytes)
};

// The features the CPU has, whether or not acceleration is currently enabled.
unsigned CpuFeatures();
// The features to use now (CpuFeatures() masked by the test hook).
unsigned ActiveFeatures();

inline bool Use(Feature f) { return (ActiveFeatures() & f) != 0; }

// Byte order and rotations, unqualified in qpprim's sources.
using namespace qp::prim::bytes;

// Portable block functions, reachable for the accelerated paths' own fallbacks.
void Sha1CompressPortable(uint32_t state[5], const uint8_t* blocks, size_t nblocks);
void Sha256CompressPortable(uint32_t state[8], const uint8_t* blocks, size_t nblocks);
uint32_t Crc32RawPortable(uint32_t reg, const uint8_t* p, size_t len);

// Every SHA-512 block function, so that tests can run each one the CPU supports (the
// dispatch reaches only the best).
void Sha512CompressPortable(uint64_t state[8], const uint8_t* blocks, size_t nblocks);
#if QP_PRIM_X86
void Sha512CompressBmi2(uint64_t state[8], const uint8_t* blocks, size_t nblocks);       // kBmi2
void Sha512CompressAvx2(uint64_t state[8], const uint8_t* blocks, size_t nblocks);       // kAvx2
void Sha512CompressAvx512(uint64_t state[8], const uint8_t* blocks, size_t nblocks);     // kAvx512Vl
void Sha512CompressAvx512x4(uint64_t state[8], const uint8_t* blocks, size_t nblocks);   // kAvx512Vl
#endif

}  // namespace qp::prim::detail
