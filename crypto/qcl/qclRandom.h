// Random bytes for the library: two replaceable routines with a small LCG behind them, and the
// SHA-1 stirred pool that replaces them at start-up. What FillRandom and MakeRandomString hand
// out also carries the system's random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/qcl/qclBase.h"

namespace qcl {

using TRandomHook = void (*)(void* Buffer, ptrdiff_t Size);
extern TRandomHook RandomBufferHook;
extern TRandomHook RandomSeedHook;
extern uint32_t LcgState;
extern uint8_t RandomPool[128];
extern uint32_t RandomPoolCounter;
extern TQCLClass RandomPoolHashClass;

// Through RandomBufferHook (or the fallback generator), with the system's random bytes
// (getrandom) mixed in, so that no salt or key repeats across runs; raises EQCLException when
// the system gives none.
void FillRandom(void* Buffer, ptrdiff_t Size);
std::string MakeRandomString(ptrdiff_t Size);
void RandomSeedBuffer(const void* Buffer, ptrdiff_t Size);
void ReseedRandom();
uint32_t LcgFill(uint32_t State, void* Buffer, ptrdiff_t Size);
uint32_t ClockSeedValue();

uint8_t PoolRandomByte();
void PoolRandomBuffer(void* Buffer, ptrdiff_t Size);
// Size < 0 mixes the clock (and the kernel's random bytes) into the pool; Size >= 0 restarts
// the pool from the given bytes.
void PoolSeed(const void* Buffer, ptrdiff_t Size);
void InstallRandomPool();
void ReleaseRandomPool();

}  // namespace qcl
