// 6-bit group coding: table-driven, two characters per lookup when encoding and one
// pre-shifted table per character position when decoding, so that a group costs a handful of
// loads and one test for characters outside the alphabet.
#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_internal.h"

namespace qp::prim {

Radix64::Radix64(const char* alphabet) {
  for (int i = 0; i < 64; ++i) enc_[i] = alphabet[i];
  // The decoders OR four entries and test the result against kBad, so kBad must not share a bit
  // with the 24 bits that valid entries use.
  for (auto& row : dec_)
    for (uint32_t& v : row) v = kBad;
  for (int i = 63; i >= 0; --i) {  // backwards, so the first occurrence wins
    const auto c = static_cast<uint8_t>(alphabet[i]);
    // The shifts are 18, 12, 6 and 0, so OR-ing one entry per position yields the 24-bit group.
    for (int pos = 0; pos < 4; ++pos) dec_[pos][c] = static_cast<uint32_t>(i) << (18 - 6 * pos);
  }
  // The first character goes in the low byte, because the little-endian stores write that byte
  // first. With the Base64 alphabet, pairs_[1] is 0x4241, stored as "AB".
  for (unsigned v = 0; v < 4096; ++v)
    pairs_[v] = static_cast<uint16_t>(static_cast<uint8_t>(enc_[v >> 6]) | (static_cast<uint8_t>(enc_[v & 63]) << 8));
}

// Affects decoding only. A character that already decodes keeps its value, so neither the alphabet
// nor an earlier alias can be overridden.
void Radix64::Alias(char c, unsigned value) {
  const auto u = static_cast<uint8_t>(c);
  if (dec_[0][u] != kBad) return;
  for (int pos = 0; pos < 4; ++pos) dec_[pos][u] = (value & 63u) << (18 - 6 * pos);
}

int Radix64::Value(char c) const {
  // Position 3 has shift 0, so its entry is the plain 6-bit value.
  const uint32_t v = dec_[3][static_cast<uint8_t>(c)];
  return v == kBad ? -1 : static_cast<int>(v);
}

void Radix64::EncodeGroups(const uint8_t* in, size_t groups, char* out) const {
  // Two groups per step: six bytes give 48 bits, four pair lookups, one 8-byte store.
  for (; groups >= 2; groups -= 2, in += 6, out += 8) {
    const uint64_t v = (uint64_t(in[0]) << 40) | (uint64_t(in[1]) << 32) | (uint64_t(in[2]) << 24) |
                       (uint64_t(in[3]) << 16) | (uint64_t(in[4]) << 8) | uint64_t(in[5]);
    const uint64_t w = uint64_t(pairs_[(v >> 36) & 0xFFF]) | (uint64_t(pairs_[(v >> 24) & 0xFFF]) << 16) |
                       (uint64_t(pairs_[(v >> 12) & 0xFFF]) << 32) | (uint64_t(pairs_[v & 0xFFF]) << 48);
    bytes::Store64LE(reinterpret_cast<uint8_t*>(out), w);
  }
  if (groups) {
    // In Base64, "Man" is 0x4D616E: the halves 0x4D6 and 0x16E look up "TW" and "Fu".
    const uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    const uint32_t w = uint32_t(pairs_[v >> 12]) | (uint32_t(pairs_[v & 0xFFF]) << 16);
    bytes::Store32LE(reinterpret_cast<uint8_t*>(out), w);
  }
}

// Writes four characters whatever n is, and no padding sign. The first n + 1 carry data when n is
// 1 or 2: the single byte 0x4D gives "TQAA" in Base64, where only "TQ" matters.
void Radix64::EncodeTail(const uint8_t* in, size_t n, char* out) const {
  uint8_t g[3] = {0, 0, 0};
  for (size_t i = 0; i < n && i < 3; ++i) g[i] = in[i];
  EncodeGroups(g, 1, out);
}

// Returns the number of whole groups decoded before the first one with an invalid character.
// Nothing is written for that group, so out holds three bytes per group counted.
size_t Radix64::DecodeGroups(const char* in, size_t groups, uint8_t* out) const {
  const auto* p = reinterpret_cast<const uint8_t*>(in);
  size_t done = 0;
  // Two groups per step with one test for both.
  for (; done + 2 <= groups; done += 2, p += 8, out += 6) {
    const uint32_t a = dec_[0][p[0]] | dec_[1][p[1]] | dec_[2][p[2]] | dec_[3][p[3]];
    const uint32_t b = dec_[0][p[4]] | dec_[1][p[5]] | dec_[2][p[6]] | dec_[3][p[7]];
    // Leaves before writing or advancing, so the single-group loop below retries this pair. If
    // group 3, counted from 0, is bad, that loop still decodes group 2 and the result is 3.
    if ((a | b) & kBad) break;
    out[0] = static_cast<uint8_t>(a >> 16);
    out[1] = static_cast<uint8_t>(a >> 8);
    out[2] = static_cast<uint8_t>(a);
    out[3] = static_cast<uint8_t>(b >> 16);
    out[4] = static_cast<uint8_t>(b >> 8);
    out[5] = static_cast<uint8_t>(b);
  }
  for (; done < groups; ++done, p += 4, out += 3) {
    const uint32_t a = dec_[0][p[0]] | dec_[1][p[1]] | dec_[2][p[2]] | dec_[3][p[3]];
    if (a & kBad) break;
    out[0] = static_cast<uint8_t>(a >> 16);
    out[1] = static_cast<uint8_t>(a >> 8);
    out[2] = static_cast<uint8_t>(a);
  }
  return done;
}

const Radix64& Radix64::Base64() {
  static const Radix64 r("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  return r;
}

const Radix64& Radix64::UU() {
  // Value v is the character with code 32 + v, except that 0 is a backquote. A space is therefore
  // invalid in this table.
  static const Radix64 r("`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_");
  return r;
}

const Radix64& Radix64::XX() {
  // Digits come before letters here, so the values differ from Base64 even for shared characters:
  // '+' is 0 rather than 62.
  static const Radix64 r("+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return r;
}

}  // namespace qp::prim
