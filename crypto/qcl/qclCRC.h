// Table-driven CRC of width 8 to 32 in the usual parameter model, with ten predefined kinds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qcl {

struct CrcDefinition {
  uint32_t Table[256];
  uint32_t Register;
  uint32_t Reflected;   // not zero: data taken least significant bit first
  uint32_t Shift;       // width - 8
  uint32_t InitialValue;
  uint32_t FinalXor;
  uint32_t Mask;
  uint32_t Width;
  uint32_t Polynomial;  // normal notation, without the x^width term
};

enum CrcKind : int {
  crcKind8 = 0, crcKind10, crcKind12, crcArc16, crcAugCcitt16, crcKind16Rev,
  crcOpenPgp24, crcKind32Alt, crcZip32, crcJam32
};

bool CrcBuildTable(CrcDefinition& Definition, uint32_t Polynomial, uint32_t Width,
                   uint32_t InitialValue, uint32_t FinalXor, bool Reflected);
uint32_t CrcUpdate(CrcDefinition& Definition, const void* Buffer, ptrdiff_t Size);
// Kinds 0 to 9 only; returns false for any other kind.
bool CrcInitKind(CrcDefinition& Definition, int Kind);
uint32_t CrcOfKind(int Kind, const void* Buffer, ptrdiff_t Size);
uint32_t ContinueCrc32(uint32_t Start, const void* Buffer, ptrdiff_t Size);

}  // namespace qcl
