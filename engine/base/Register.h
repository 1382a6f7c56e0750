// Root of every archive component: the engine version stamp, the comment-buffer size, header
// enciphering, and the code-page rules for entry names.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Consts.h"

// Engine version stamp, parsed from "2011.04.01": year, month, day.
class TParseVersion {
 public:
  explicit TParseVersion(const std::string& Text = "2011.04.01");
  int Year = 0;
  int Month = 0;
  int Day = 0;
};

// The process's version stamp (parsed when the first component is created).
const TParseVersion& EngineVersion();

// Version-made-by of a zip entry whose name had to stay UTF-8: host 11, version 2.0.
inline constexpr uint16_t VersionMadeByUtf8Name = 0x0B14;
// Version-made-by of a zip entry whose name is bytes that are not UTF-8: host 3 (Unix),
// version 2.0, so readers take the bytes as they are rather than as CP437.
inline constexpr uint16_t VersionMadeByUnixName = 0x0314;
// Version-made-by of every other entry.
inline constexpr uint16_t VersionMadeByOem = 20;
// General-purpose flag bit 11: the entry's name and comment are UTF-8.
inline constexpr uint16_t GeneralPurposeUtf8Flag = 0x0800;

class TRegisterArcDir : public TObject {
 public:
  TRegisterArcDir();
  ~TRegisterArcDir() override = default;
  TRegisterArcDir(const TRegisterArcDir&) = delete;
  TRegisterArcDir& operator=(const TRegisterArcDir&) = delete;

  bool EncryptHeaders() const { return FEncryptHeaders; }
  void SetEncryptHeaders(bool Value) { FEncryptHeaders = Value; }

  // Clamped to 2000..32767 when set; 0 until set.
  int ZipCmntBufSize() const { return FZipCmntBufSize; }
  void SetZipCmntBufSize(int Value);

  // Entry names. "ANSI" is UTF-8 on this host, "OEM" is CP437.
  // True when Name goes to CP437 and back unchanged; a failed conversion means it does not.
  static bool NameSurvivesOemRoundTrip(const std::string& Name);
  // Name in CP437 when KeepAnsi is false and it survives the round trip; else Name as it is.
  static std::string AnsiToOemName(bool KeepAnsi, const std::string& Name);
  // True when every byte of Name is ASCII.
  static bool IsPlainAscii(const std::string& Name);
  // The zip writer's version-made-by of a name: 20 when Mode is 2 or the name is plain ASCII;
  // 0x0B14 (host 11), beside the UTF-8 flag, for other valid UTF-8; 0x0314 (host 3) for a
  // name whose bytes are not UTF-8.
  static uint16_t VersionMadeByForName(const std::string& Name, int Mode);
  // The general-purpose flag bits a zip writer sets for the name: bit 11 exactly when the name
  // is valid UTF-8 and not plain ASCII (VersionMadeByForName gives 0x0B14). Other bytes are
  // stored as they are, without the flag.
  static uint16_t GeneralPurposeFlagsForName(const std::string& Name, int Mode);
  // True for the hosts whose flagless names are CP437: DOS, OS/2 HPFS, NTFS, VFAT (0, 6, 11, 14).
  static bool OemHostByte(int Host) { return Host == 0 || Host == 6 || Host == 11 || Host == 14; }
  // External attributes fitting VersionMadeBy: an entry of host 3 whose high word holds no
  // Unix mode gets one made from its DOS bits (a folder 040755, read-only 0100444, else
  // 0100644); readers of a Unix entry take the high word as its mode. Others as they are.
  static uint32_t ExternalAttributesForHost(uint16_t VersionMadeBy, uint32_t Attributes);
  // A stored name as this host spells it. Raw names are taken as they are. Zip types: a name
  // with the UTF-8 flag is taken as it is; without it, a name from a DOS, OS/2, NTFS or VFAT
  // host (host byte 0, 6, 11, 14 of VersionMadeBy) is CP437, one from any other host is taken
  // as it is (bytes, as the file system of such hosts holds them), and one with no header at
  // hand (VersionMadeBy null) is taken as it is when it is valid UTF-8, else as CP437.
  // Other types are converted from CP437.
  static std::string OemToAnsiName(TArcType ArcType, const uint16_t* VersionMadeBy, bool Raw,
                                   const std::string& StoredName, uint16_t GeneralPurposeFlags = 0);
  // The same into Out (its room is reused: listing passes call this once per entry).
  static void OemToAnsiNameInto(TArcType ArcType, const uint16_t* VersionMadeBy, bool Raw, const std::string& StoredName,
                                uint16_t GeneralPurposeFlags, std::string& Out);

 private:
  bool FEncryptHeaders = false;
  int FZipCmntBufSize = 0;
};
