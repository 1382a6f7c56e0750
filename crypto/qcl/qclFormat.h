// Binary-to-text formats. They are used as class references only: the class functions below take
// the format class and dispatch to its one shared (field-less) instance.
#pragma once

#include <string>
#include <string_view>

#include "crypto/qcl/qclBase.h"

namespace qcl {

// Formats must not keep state between calls: one instance serves every user of its class, and the
// methods are const for that reason.
class TQCLFormat : public TQCLObject {
  QCL_DECLARE_CLASS(TQCLFormat)
 public:
  virtual std::string EncodeBytes(const void* Data, ptrdiff_t Size) const = 0;
  virtual std::string DecodeText(const void* Text, ptrdiff_t Size) const = 0;
  virtual bool IsValidText(const void* Text, ptrdiff_t Size) const = 0;

  // Class functions: Format names the class (nullptr is not allowed here; see FormatOrCopy).
  static std::string Encode(TQCLClass Format, const void* Data, ptrdiff_t Size);
  // Convenience form for strings; the length comes from the view, so zero bytes inside Data are
  // encoded too.
  static std::string Encode(TQCLClass Format, std::string_view Data) {
    return Encode(Format, Data.data(), static_cast<ptrdiff_t>(Data.size()));
  }
  static std::string Decode(TQCLClass Format, std::string_view Text);
  static bool IsValid(TQCLClass Format, std::string_view Text);
  // The shared instance of a format class.
  static const TQCLFormat& Of(TQCLClass Format);
};

// The identity format: both directions return the bytes as they are and any text is valid.
// FormatOrCopy() substitutes it for a null class.
class TFormat_Copy : public TQCLFormat {
  QCL_DECLARE_CLASS(TFormat_Copy)
 public:
  std::string EncodeBytes(const void* Data, ptrdiff_t Size) const override;
  std::string DecodeText(const void* Text, ptrdiff_t Size) const override;
  bool IsValidText(const void* Text, ptrdiff_t Size) const override;
};

// Also the base of the MIME formats, which reuse its IsValidText() with their own Alphabet().
class TFormat_HEX : public TQCLFormat {
  QCL_DECLARE_CLASS(TFormat_HEX)
 public:
  std::string EncodeBytes(const void* Data, ptrdiff_t Size) const override;
  std::string DecodeText(const void* Text, ptrdiff_t Size) const override;
  bool IsValidText(const void* Text, ptrdiff_t Size) const override;
  // Digits must come first in value order. The characters after them are accepted by IsValidText()
  // but carry no value.
  virtual std::string_view Alphabet() const;
};

class TFormat_HEXL : public TFormat_HEX {
  QCL_DECLARE_CLASS(TFormat_HEXL)
 public:
  std::string_view Alphabet() const override;
};

// Inherits from HEX for the validity test alone; both coding directions are its own.
class TFormat_MIME32 : public TFormat_HEX {
  QCL_DECLARE_CLASS(TFormat_MIME32)
 public:
  std::string EncodeBytes(const void* Data, ptrdiff_t Size) const override;
  std::string DecodeText(const void* Text, ptrdiff_t Size) const override;
  std::string_view Alphabet() const override;
};

class TFormat_MIME64 : public TFormat_HEX {
  QCL_DECLARE_CLASS(TFormat_MIME64)
 public:
  std::string EncodeBytes(const void* Data, ptrdiff_t Size) const override;
  std::string DecodeText(const void* Text, ptrdiff_t Size) const override;
  std::string_view Alphabet() const override;
};

// MIME64 broken into lines of PgpLineLength characters, followed by a CRC-24 line that
// DecodeText() compares when it finds one.
class TFormat_PGP : public TFormat_MIME64 {
  QCL_DECLARE_CLASS(TFormat_PGP)
 public:
  std::string EncodeBytes(const void* Data, ptrdiff_t Size) const override;
  std::string DecodeText(const void* Text, ptrdiff_t Size) const override;
};

class TFormat_UU : public TQCLFormat {
  QCL_DECLARE_CLASS(TFormat_UU)
 public:
  std::string EncodeBytes(const void* Data, ptrdiff_t Size) const override;
  std::string DecodeText(const void* Text, ptrdiff_t Size) const override;
  bool IsValidText(const void* Text, ptrdiff_t Size) const override;
  // An override that returns a table of its own is still coded correctly, but by the slower loops
  // instead of the shared core.
  virtual std::string_view Alphabet() const;
};

// Differs from UU in its alphabet only; line layout and validity test are inherited.
class TFormat_XX : public TFormat_UU {
  QCL_DECLARE_CLASS(TFormat_XX)
 public:
  std::string_view Alphabet() const override;
};

class TFormat_ESCAPE : public TQCLFormat {
  QCL_DECLARE_CLASS(TFormat_ESCAPE)
 public:
  std::string EncodeBytes(const void* Data, ptrdiff_t Size) const override;
  std::string DecodeText(const void* Text, ptrdiff_t Size) const override;
  // This format has no validity test: asking for one is an abstract call and raises.
  bool IsValidText(const void* Text, ptrdiff_t Size) const override;
};

// Counted in characters without the CR LF.
inline constexpr int PgpLineLength = 80;

TQCLClass FormatOrCopy(TQCLClass Format);
// Returns -1 when Char is not among the first Count characters of Table; a Count beyond the
// table's length is cut to it.
int AlphabetIndex(char Char, std::string_view Table, int Count);
std::string InsertLineBreaks(const std::string& Text, int LineLength);

}  // namespace qcl
