// Archive type detection: what a file is (signatures, self-extractor stubs, embedded
// archives, the zip end record, text markers) and where the archive proper starts inside
// it; the type sets, the archive extension table and the display names of methods.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Consts.h"
#include "engine/records/ZipRecords.h"

class TStream;
class TDiskManager;

// Detection flag bits.
inline constexpr uint8_t dfStartFixed = 0x01;   // start offset fixed by detection
inline constexpr uint8_t dfEndRecord = 0x04;    // the zip end record was found
inline constexpr uint8_t dfExecutable = 0x20;   // the file is an executable ("MZ" or ELF)

// What detection found.
struct TArcDetection {
  std::string FileName;        // the archive file as stored (empty when not acceptable)
  TArcType ArcType = atNA;
  int64_t StartOffset = -1;    // -1 unknown; 0 the archive starts at the file's start
  int64_t ArchiveSize = 0;
  uint8_t Flags = 0;
  uint32_t ArcDate = DosDateFloor;  // creation time, packed local DOS value
  // Volume naming of multi-volume sets (from the archive's extension).
  char VolumeLetter = 0;
  int FirstVolumeNumber = 0;
  // What the last zip end-record search found.
  TZipDirInfo ZipInfo;
};

// A marker our own Linux extractor stubs carry in place of a Windows stub's string
// resources: the marker text, then the archive's offset in decimal digits (at most 12),
// ended by a zero byte. Searched for in the stub's ELF image.
inline constexpr char SfxOffsetMarker[] = "QPSFX-ARCHIVE-OFFSET=";

// The detection of a stream (read from its start; nothing is written). FileName is the
// archive's name, used for the ".jar" rule, the drive of a spanned set and the creation
// time; it may be empty. Disk, when given, is the disk manager that asks about the drive.
TArcType DetectArcType(TStream* Stream, const std::string& FileName, TArcDetection& Result,
                       TDiskManager* Disk = nullptr);

// What setting ArchiveFile does: the existence test, the open, the detection and the
// volume naming. False when the file exists but cannot be opened (the caller reports 25235);
// a missing file or a folder is no archive and no failure.
bool DetectArchiveFile(const std::string& Name, TArcDetection& Result);

// Signature table: Mode 0 at the start of a file, 1 for data found inside an executable.
// Types that fix their own start offset set StartOffset; atNA means no type. The zip
// directory cases (which need the file) are left to the caller: they give atZip here.
TArcType ClassifySignature(int Mode, const uint8_t* B, int64_t& StartOffset);

// ---- type sets and tables --------------------------------------------------------------
bool IsArchiveType(TArcType Value);
bool CanExtractArcType(TArcType Value);
bool CanCompressArcType(TArcType Value);
bool CanHaveComment(TArcType Value);
bool IsOutsideLibraryType(TArcType Value);  // no stream is opened for them
bool IsZipFamilyType(TArcType Value);       // jar and zip, with their executables
bool IsSfxType(TArcType Value);

// 1-based position of Ext (".ZIP", case-insensitive) in the archive extension table, or -1.
int IndexOfArchiveExt(const std::string& Ext);
inline constexpr int ArchiveExtCount = 30;
const char* ArchiveExt(int Index);  // 1-based; null outside the table
// Whether a file name carries a bzip2 extension (".bz2", ".bz", ".tbz2", ".tbz", any case):
// such an archive holds one stream, so there is no choice of entries.
bool IsBzip2Name(const std::string& Name);

// Display name of an entry's compression method for an archive type. Flags carries the
// deflate option bits (zip, BH) or the format's folder marker as the table says:
// zip: external attributes in bits 16-47 are not available, so IsDir tells a folder entry;
// AesMethod is the method inside an AES envelope (zip method 99).
std::string GetMethodName(TArcType ArcType, int Method, int Flags, bool IsDir = false,
                          int AesMethod = -1, const std::string& FileName = {});
