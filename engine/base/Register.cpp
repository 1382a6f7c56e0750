/*
 * Holds the rules for writing and reading the names of archive entries, along with the version
 * stamp and the comment-buffer limit. On the writing side VersionMadeByForName classifies a name,
 * and the UTF-8 flag is derived from its answer. On the reading side OemToAnsiNameInto uses that
 * flag and the host byte to choose between keeping the bytes and converting them from CP437.
 */
#include "engine/base/Register.h"

#include <cstdlib>

#include "platform/codepage.h"

namespace {
bool IsZipType(TArcType t) {
  return t == atJar || t == atJarExe || t == atZip || t == atZipExe || t == atZipDS || t == atZipMV;
}

// Leading and trailing blanks and control characters go, as the stamp's parts are trimmed.
std::string Trim(const std::string& s) {
  // The unsigned comparison keeps bytes from 0x80 up, which a signed char would make negative and
  // so trim.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}
}  // namespace

// "2011.04.01" gives 2011, 4 and 1. Parts that are absent stay 0, and text after the third is
// ignored.
TParseVersion::TParseVersion(const std::string& Text) {
  std::string rest = Text;
  int* parts[] = {&Year, &Month, &Day};
  for (int* part : parts) {
    rest = Trim(rest);
    if (rest.empty()) break;
    const std::size_t dot = rest.find('.');
    const std::string head = rest.substr(0, dot);
    rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    *part = std::atoi(Trim(head).c_str());
  }
}

const TParseVersion& EngineVersion() {
  static const TParseVersion stamp;
  return stamp;
}

TRegisterArcDir::TRegisterArcDir() { (void)EngineVersion(); }

void TRegisterArcDir::SetZipCmntBufSize(int Value) {
  if (Value > 32767) Value = 32767;
  if (Value < 2000) Value = 2000;
  FZipCmntBufSize = Value;
}

bool TRegisterArcDir::NameSurvivesOemRoundTrip(const std::string& Name) {
  return qp::platform::SurvivesOemRoundTrip(Name);
}

std::string TRegisterArcDir::AnsiToOemName(bool KeepAnsi, const std::string& Name) {
  if (KeepAnsi) return Name;
  std::string oem;
  if (!qp::platform::Utf8ToOem(Name, oem)) return Name;
  std::string back;
  // A conversion can succeed and still change the name, so the CP437 form is used only if it
  // converts back to the same bytes.
  if (!qp::platform::OemToUtf8(oem, back) || back != Name) return Name;
  return oem;
}

bool TRegisterArcDir::IsPlainAscii(const std::string& Name) { return qp::platform::IsPlainAscii(Name); }

uint16_t TRegisterArcDir::VersionMadeByForName(const std::string& Name, int Mode) {
  // ASCII is tested first because it is also valid UTF-8 and would otherwise get the UTF-8
  // version.
  if (Mode == 2 || IsPlainAscii(Name)) return VersionMadeByOem;
  return qp::platform::IsValidUtf8(Name) ? VersionMadeByUtf8Name : VersionMadeByUnixName;
}

uint32_t TRegisterArcDir::ExternalAttributesForHost(uint16_t VersionMadeBy, uint32_t Attributes) {
  if ((VersionMadeBy >> 8) != 3 || (Attributes >> 16) != 0) return Attributes;
  // The folder bit wins over read-only. Attributes 0x20 become 0x81A40020, as 0100644 is 0x81A4;
  // the high word was zero, so nothing is lost.
  const uint32_t mode = (Attributes & 0x10) ? 040755u : (Attributes & 0x01) ? 0100444u : 0100644u;
  return Attributes | (mode << 16);
}

uint16_t TRegisterArcDir::GeneralPurposeFlagsForName(const std::string& Name, int Mode) {
  return VersionMadeByForName(Name, Mode) == VersionMadeByUtf8Name ? GeneralPurposeUtf8Flag : 0;
}

std::string TRegisterArcDir::OemToAnsiName(TArcType ArcType, const uint16_t* VersionMadeBy, bool Raw,
                                           const std::string& StoredName, uint16_t GeneralPurposeFlags) {
  std::string name;
  OemToAnsiNameInto(ArcType, VersionMadeBy, Raw, StoredName, GeneralPurposeFlags, name);
  return name;
}

void TRegisterArcDir::OemToAnsiNameInto(TArcType ArcType, const uint16_t* VersionMadeBy, bool Raw,
                                        const std::string& StoredName, uint16_t GeneralPurposeFlags, std::string& Out) {
  bool asIs = Raw;
  if (IsZipType(ArcType) && !asIs) {
    // A null VersionMadeBy gives -1, which is no OEM host, so the validity test below decides.
    // 0x0B14 gives host 11, whose names are CP437 unless the flag is set.
    const int host = VersionMadeBy ? (*VersionMadeBy >> 8) : -1;
    const bool dosHost = OemHostByte(host);
    if (GeneralPurposeFlags & GeneralPurposeUtf8Flag || (host >= 0 && !dosHost))
      asIs = true;
    else if (host < 0)
      asIs = qp::platform::IsValidUtf8(StoredName);
  }
  // CP437 maps every byte, so conversion only fails when the converter is missing.
  if (asIs || !qp::platform::OemToUtf8(StoredName, Out)) Out.assign(StoredName);
}
