// The self-extractor builder's small protection library: the processing base TProtection
// (digests build on it), the byte-to-text formats with their registry, and the bit helpers
// the digests share. The text coders reuse the cipher library's cores; identifiers, names,
// character tables and error texts are this library's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TStream;

namespace qp::sfx {

class EProtection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EStringFormat : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Processing actions.
enum TPAction : int { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };

// Format identifiers.
inline constexpr int fmtDEFAULT = -1;
inline constexpr int fmtNONE = 0;
inline constexpr int fmtCOPY = 1;
inline constexpr int fmtHEX = 16;
inline constexpr int fmtHEXL = 1016;
inline constexpr int fmtMIME64 = 0x1064;
inline constexpr int fmtUU = 0x5555;
inline constexpr int fmtXX = 0x5858;

class TProtection : public std::enable_shared_from_this<TProtection> {
 public:
  explicit TProtection(std::shared_ptr<TProtection> Link = nullptr);
  virtual ~TProtection();
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  const std::shared_ptr<TProtection>& LinkedProtection() const { return FLink; }
  // Raises EProtection when Value's chain of links leads back to this object.
  void SetLinkedProtection(std::shared_ptr<TProtection> Value);

  virtual void BeginAction(TPAction Action);
  virtual void EndAction(TPAction Action);
  virtual void ProcessBuffer(uint8_t* Buffer, size_t Size, TPAction Action);

  // Dest null: the source itself; Size < 0: the whole source from its start.
  void ProcessStream(TStream& Source, TStream* Dest, int64_t Size, TPAction Action);
  void ProcessFile(const std::string& Source, const std::string& Dest, TPAction Action);
  std::string ProcessString(const std::string& Text, TPAction Action, int Format);
  size_t ProcessData(void* Buffer, size_t Size, TPAction Action);

 private:
  std::shared_ptr<TProtection> FLink;
};

// A text format: class-level behaviour through one shared instance per class.
class TStringFormat {
 public:
  virtual ~TStringFormat() = default;
  virtual std::string FromText(std::string_view Text) const;
  virtual std::string ToText(std::string_view Bytes) const;
  virtual std::string DisplayName() const { return "copy Input to Output"; }
  virtual int FormatId() const { return fmtCOPY; }
  // Encoding is always valid; decoding needs every character in CharTable.
  virtual bool IsValid(std::string_view Data, bool Decoding) const;
  virtual std::string_view CharTable() const { return {}; }
  static const TStringFormat& Instance();
};

class TStringFormat_HEX : public TStringFormat {
 public:
  std::string FromText(std::string_view Text) const override;
  std::string ToText(std::string_view Bytes) const override;
  std::string DisplayName() const override { return "Hexadecimal"; }
  int FormatId() const override { return fmtHEX; }
  std::string_view CharTable() const override;
  static const TStringFormat& Instance();
};

class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  std::string ToText(std::string_view Bytes) const override;
  std::string DisplayName() const override { return "Hexadecimal lowercase"; }
  int FormatId() const override { return fmtHEXL; }
  std::string_view CharTable() const override;
  static const TStringFormat& Instance();
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  std::string FromText(std::string_view Text) const override;
  std::string ToText(std::string_view Bytes) const override;
  std::string DisplayName() const override { return "MIME Base 64"; }
  int FormatId() const override { return fmtMIME64; }
  std::string_view CharTable() const override;
  static const TStringFormat& Instance();
};

class TStringFormat_UU : public TStringFormat {
 public:
  std::string FromText(std::string_view Text) const override;
  std::string ToText(std::string_view Bytes) const override;
  std::string DisplayName() const override { return "UU Coding"; }
  int FormatId() const override { return fmtUU; }
  // Decoding also needs every run to hold the data characters its length announces.
  bool IsValid(std::string_view Data, bool Decoding) const override;
  std::string_view CharTable() const override;
  static const TStringFormat& Instance();
};

class TStringFormat_XX : public TStringFormat_UU {
 public:
  std::string ToText(std::string_view Bytes) const override;
  std::string DisplayName() const override { return "XX Coding"; }
  int FormatId() const override { return fmtXX; }
  std::string_view CharTable() const override;
  static const TStringFormat& Instance();
};

// A format whose identifier is already registered replaces it; -1 is never registered.
void RegisterTextFormats(const std::vector<const TStringFormat*>& Formats);
// -1: the default format (MIME64); nullptr when not registered.
const TStringFormat* FindTextFormat(int Format);
std::string BytesToText(std::string_view Bytes, int Format);
std::string TextToBytes(std::string_view Text, int Format);

void XorBlocks(const uint8_t* A, const uint8_t* B, size_t Count, uint8_t* Dest);
inline uint32_t RotateLeft32(uint32_t V, unsigned N) { N &= 31; return N ? (V << N) | (V >> (32 - N)) : V; }
inline uint32_t RotateRight32(uint32_t V, unsigned N) { N &= 31; return N ? (V >> N) | (V << (32 - N)) : V; }
inline uint32_t ByteSwap32(uint32_t V) { return __builtin_bswap32(V); }
void ByteSwap32Array(uint32_t* Words, size_t Count);
// Reflected CRC steps without start value or final complement.
uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Size);
uint16_t Crc16Update(uint16_t Crc, const void* Data, size_t Size);
uint32_t TimeSeed();
uint32_t SeedScramble(uint32_t Seed, uint8_t* Buffer, size_t Size);

}  // namespace qp::sfx
