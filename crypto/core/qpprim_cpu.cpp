// CPU feature detection, the acceleration switch and SecureZero.
#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_internal.h"

#include <atomic>

#if QP_PRIM_X86
#include <cpuid.h>
#endif

namespace qp::prim {
namespace detail {
namespace {

// Finds which instruction sets the CPU and operating system support and lets a process-wide level
// narrow them at run time. CpuFeatures caches the detected mask, and ActiveFeatures filters it by
// the current level on each call, so a change of level affects later choices of code path without
// new detection.
unsigned DetectFeatures() {
  unsigned f = 0;
#if QP_PRIM_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const bool sse41 = (c >> 19) & 1;
  const bool ssse3 = (c >> 9) & 1;
  const bool pclmul = (c >> 1) & 1;
  const bool aes = (c >> 25) & 1;
  const bool osxsave = (c >> 27) & 1;
  if (sse41 && ssse3 && pclmul) f |= kPclmul;
  if (sse41 && ssse3 && aes) f |= kAesNi;
  unsigned maxLeaf = __get_cpuid_max(0, nullptr);
  if (maxLeaf >= 7) {
    unsigned a7, b7, c7, d7;
    __cpuid_count(7, 0, a7, b7, c7, d7);
    if (sse41 && ssse3 && ((b7 >> 29) & 1)) f |= kShaNi;
    if (((b7 >> 3) & 1) && ((b7 >> 8) & 1)) f |= kBmi2;
    // XGETBV is an invalid instruction unless OSXSAVE is set, so that bit is tested first.
    if (osxsave && ((b7 >> 5) & 1) && (f & kBmi2)) {
      unsigned lo, hi;
      __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      if ((lo & 0x6) == 0x6) f |= kAvx2;  // XMM and YMM state saved by the OS
    }
    const bool avx512f = (b7 >> 16) & 1;
    const bool avx512bw = (b7 >> 30) & 1;
    const bool avx512vl = (b7 >> 31) & 1;
    const bool vpclmul = (c7 >> 10) & 1;
    const bool vaes = (c7 >> 9) & 1;
    if (osxsave && avx512f && avx512bw && avx512vl) {
      unsigned lo, hi;
      __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      // XMM, YMM, opmask and both halves of the ZMM state saved by the OS.
      if ((lo & 0xE6) == 0xE6) {
        // Wide forms are reported only together with their 128-bit forms, so code using them can
        // pass its remainder to the narrower version.
        if (vpclmul && (f & kPclmul)) f |= kVpclmul;
        if (vaes && (f & kAesNi)) f |= kVaes;
        if (f & kAvx2) f |= kAvx512Vl;
      }
    }
  }
#endif
  return f;
}

// Relaxed access is enough: the level stands alone and publishes no other data.
std::atomic<int> g_level{int(Acceleration::kAll)};

}  // namespace

unsigned CpuFeatures() {
  static const unsigned features = DetectFeatures();
  return features;
}

unsigned ActiveFeatures() {
  switch (Acceleration(g_level.load(std::memory_order_relaxed))) {
    case Acceleration::kNone: return 0u;
    // Drops the AVX2 and AVX-512 based bits and keeps the rest.
    case Acceleration::k128: return CpuFeatures() & (kPclmul | kAesNi | kShaNi | kBmi2);
    case Acceleration::kAll: break;
  }
  return CpuFeatures();
}

}  // namespace detail

// These queries report what was detected, whatever level is set.
bool HasPclmul() { return (detail::CpuFeatures() & detail::kPclmul) != 0; }
bool HasAesNi() { return (detail::CpuFeatures() & detail::kAesNi) != 0; }
bool HasShaNi() { return (detail::CpuFeatures() & detail::kShaNi) != 0; }

void SetAcceleration(Acceleration level) {
  detail::g_level.store(int(level), std::memory_order_relaxed);
}
Acceleration GetAcceleration() { return Acceleration(detail::g_level.load(std::memory_order_relaxed)); }
// Enabling selects kAll, even if the level was k128 before.
void SetAccelerationEnabled(bool enabled) {
  SetAcceleration(enabled ? Acceleration::kAll : Acceleration::kNone);
}
bool AccelerationEnabled() { return GetAcceleration() != Acceleration::kNone; }

void SecureZero(void* p, size_t n) {
  // An empty range returns before p is used.
  if (n == 0) return;
  std::memset(p, 0, n);
  // The barrier makes the compiler assume the zeros are read, so the memset stays.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace qp::prim
