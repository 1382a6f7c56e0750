/*
 * Computes table-driven CRCs of 8 to 32 bits. CrcInitKind picks a parameter row and CrcBuildTable
 * turns it into a 256-entry table; CrcUpdate then runs bytes through the register kept in the
 * definition, so a message may come in pieces. ContinueCrc32 works without a definition.
 */
#include "crypto/qcl/qclCRC.h"

#include <cstring>

#include "crypto/core/qpprim.h"

namespace qcl {

namespace {

struct KindRow {
  uint32_t Width, Polynomial, InitialValue, FinalXor;
  bool Reflected;
};

constexpr KindRow kKinds[10] = {
    {8, 0xD1, 0, 0, true},
    {10, 0x233, 0, 0, true},
    {12, 0x80F, 0, 0, true},
    {16, 0x8005, 0, 0, true},
    {16, 0x1021, 0x1D0F, 0, false},
    {16, 0x8408, 0, 0, true},
    {24, 0x864CFB, 0xB704CE, 0, false},
    {32, 0x9DB11213, 0xFFFFFFFF, 0xFFFFFFFF, true},
    {32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true},
    {32, 0x04C11DB7, 0xFFFFFFFF, 0, true},
};

// The test for n = 0 avoids a shift by 32, which is undefined; the case occurs at Width 32.
uint32_t Rotl(uint32_t v, unsigned n) { n &= 31; return n ? (v << n) | (v >> (32 - n)) : v; }
uint32_t Rotr(uint32_t v, unsigned n) { n &= 31; return n ? (v >> n) | (v << (32 - n)) : v; }

}  // namespace

bool CrcBuildTable(CrcDefinition& D, uint32_t Polynomial, uint32_t Width, uint32_t InitialValue,
                   uint32_t FinalXor, bool Reflected) {
  if (Width < 8 || Width > 32) return false;
  // 1u << 32 is undefined, so Width 32 has its own mask.
  const uint32_t mask = Width == 32 ? 0xFFFFFFFFu : ((1u << Width) - 1);
  D.Register = InitialValue;
  D.Reflected = Reflected ? 1 : 0;
  D.Shift = Width - 8;
  D.InitialValue = InitialValue;
  D.FinalXor = FinalXor;
  D.Mask = mask;
  D.Width = Width;
  D.Polynomial = Polynomial;
  if (Reflected) {
    uint32_t r = 0;
    // Reverses the polynomial's bits: at Width 16, 0x8005 becomes 0xA001.
    for (uint32_t bit = 0; bit < Width; ++bit)
      if (Polynomial & (1u << bit)) r |= 1u << (Width - 1 - bit);
    for (int i = 255; i >= 0; --i) {
      uint32_t v = static_cast<uint32_t>(i);
      for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ r : v >> 1;
      D.Table[i] = v;
    }
  } else {
    // Aligns the polynomial to bit 31 so that one top-bit test serves all widths: 0x1021 at Width
    // 16 becomes 0x10210000. Rotr moves each finished entry back.
    const uint32_t q = Rotl(Polynomial & mask, 32 - Width);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i << 24;
      for (int k = 0; k < 8; ++k) v = (v & 0x80000000u) ? (v << 1) ^ q : v << 1;
      D.Table[i] = Rotr(v, 32 - Width);
    }
  }
  return true;
}

uint32_t CrcUpdate(CrcDefinition& D, const void* Buffer, ptrdiff_t Size) {
  if (Buffer && Size > 0) {
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    uint32_t reg = D.Register;
    if (D.Reflected) {
      for (ptrdiff_t i = 0; i < Size; ++i) reg = (reg >> 8) ^ D.Table[(reg ^ p[i]) & 0xFF];
    } else {
      const uint32_t shift = D.Shift;
      // Bits above Width may pile up in reg; the index ignores them and the final Mask removes
      // them.
      for (ptrdiff_t i = 0; i < Size; ++i) reg = (reg << 8) ^ D.Table[((reg >> shift) ^ p[i]) & 0xFF];
    }
    D.Register = reg;
  }
  // FinalXor goes into the returned value, not into D.Register, so a later call can continue the
  // same message.
  return (D.Register ^ D.FinalXor) & D.Mask;
}

bool CrcInitKind(CrcDefinition& D, int Kind) {
  if (Kind < 0 || Kind > 9) return false;
  const KindRow& k = kKinds[Kind];
  return CrcBuildTable(D, k.Polynomial, k.Width, k.InitialValue, k.FinalXor, k.Reflected);
}

uint32_t CrcOfKind(int Kind, const void* Buffer, ptrdiff_t Size) {
  CrcDefinition d;
  // An unknown Kind yields 0 and does not raise.
  if (!CrcInitKind(d, Kind)) return 0;
  return CrcUpdate(d, Buffer, Size);
}

// The kind-8 CRC continued from a previous value; it is the standard CRC-32, so the shared fast
// core computes it (same table, same bytes).
uint32_t ContinueCrc32(uint32_t Start, const void* Buffer, ptrdiff_t Size) {
  if (!Buffer || Size <= 0) return Start;
  return qp::prim::Crc32Update(Start, Buffer, static_cast<size_t>(Size));
}

}  // namespace qcl
