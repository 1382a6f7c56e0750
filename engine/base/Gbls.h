// The engine's global helpers: paths and names, folders and files, temporary names,
// shell information, reading names from buffers, percentages and dates, archive types and
// signatures. Strings are UTF-8; "/" is the path separator.
#pragma once

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/Consts.h"

// A text that cannot be read as a number or a path that cannot be converted.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Paths and names ----
std::string AppendBackslash(const std::string& Path);  // adds "/" unless empty or present
std::string RemoveBackslash(const std::string& Path);  // drops one trailing "/"
std::string JoinPath(const std::string& Folder, const std::string& Name);
std::string ChangeExtension(const std::string& Name, const std::string& Ext);
std::string GetFileDir(const std::string& Name);    // folder without the trailing "/"
std::string GetFilePath(const std::string& Name);   // folder with the trailing "/"
std::string GetFileName(const std::string& Name);   // name part
std::string GetFileExt(const std::string& Name);    // extension with its dot
std::string GetFileDrive(const std::string& Name);  // always empty: no drives here
std::string ExpandName(const std::string& Name);    // absolute path
char LastChar(const std::string& S);                // '\0' for an empty string
std::string LowerCaseStr(const std::string& S);     // ASCII letters only
std::string UpperCaseStr(const std::string& S);
char UpCaseChar(char C);
int CompareNames(const std::string& A, const std::string& B);  // ASCII case-insensitive
int CompareNamesExact(const std::string& A, const std::string& B);
// Host form and stored form both use "/": each turns every "\" into "/".
std::string SlashToBackslash(const std::string& Path);
std::string BackslashToSlash(const std::string& Path);
// Every "\", "/" and byte 0xFF becomes "/", then characters up to the space are trimmed
// from both ends.
std::string NormalizeStoredPath(const std::string& Name);
// Whether a new stored name ("\" or "/" separated) stays beneath the folder it is extracted
// to: not empty, not from the root, no ".." part ("./a.txt" of a tar made in "." stays).
bool StoredNameStaysInside(const std::string& Name);
int CountPathSeparators(const std::string& Path);  // "\" and "/" (0..255)
std::string ShallowestFolder(const std::vector<std::string>& List);
void SplitFirst(std::string& S, const std::string& Sep, std::string& Head);
bool CharAtIn(const std::string& S, const std::string& Chars, int Index);  // Index 1-based
void TrimTrailingDotsSpaces(const std::string& S, std::string& R);
void CleanFolderPath(const std::string& Path, std::string& R);
std::string NormalizeFolderMask(const std::string& S);
// Folder-path matching; Path and Pattern are folder paths ending with "/". Every component of
// Path is tried against the components of Pattern from its first one (the folder variant of
// the masks; a pattern component without "." gets one appended); the Path components that
// match one make up Matched, the others are left out. Matched is cleared when the last Path
// component matched a Pattern component other than the last, and (unless Loose) when it
// matched none.
void MatchFolderPath(const std::string& Path, const std::string& Pattern, bool Loose, std::string& Matched);
// Matched := MatchFolderPath of both after NormalizeFolderMask; True when Matched is not
// empty and not longer than the normalized Path.
bool FolderMatches(const std::string& Path, const std::string& Pattern, std::string& Matched, bool Loose);
std::string GetShortName(const std::string& Path);  // no short names here: the path itself
// The path as the file system spells it (links resolved); raises EConvertError when the
// path cannot be resolved.
void GetLongPathViaShell(const std::string& Path, std::string& R);

// ---- Folders and files ----
bool DirExists(const std::string& Path);
bool PathExists(const std::string& Name);  // a file; a folder gives false
bool FileExistsAttr(const std::string& Name, uint32_t& Attr);
bool IsOrdinaryFile(const std::string& Name);
// A pipe, a socket or a device under the name (after links): never a file to write or replace.
bool IsNoFileNorFolder(const std::string& Name);
bool IsUNCPath(const std::string& Path);  // no UNC paths here: always false
bool CreateSingleDir(const std::string& Path);
bool CreateDirPath(const std::string& Path);
bool ForceDirs(const std::string& Path);  // raises E_RAISE 25157 for an empty path
bool RemoveDirTree(const std::string& Path);
bool RemoveDirectoryName(const std::string& Path);
// No file, link or device within 32 levels; empty and hidden subfolders count as nothing.
bool IsFolderEmpty(const std::string& Folder);
bool IsFolderWritable(const std::string& Path);
bool EraseFile(const std::string& Name);
bool RemoveFile(const std::string& Name, TDeleteOptions Options);
bool SetFileAttr(const std::string& Name, uint32_t Attr);
int32_t GetFileAge(const std::string& Name);  // packed DOS date and time, -1 on failure
void GetCurrentDir(std::string& Dir);

// The platform's file search over "folder/mask" (mask with "*" and "?"; "*.*" and "*" match
// every name; letters match without regard to case). "." and ".." are never found.
// Regular files are always found; folders and special files (devices, fifos, sockets)
// only when Attr includes faDirectory or faSysFile.
struct TSearchRec {
  int32_t Time = 0;     // packed DOS date and time
  int64_t MTime = 0;    // the same in Unix seconds, where the finder knows it (else 0)
  int64_t Size = 0;
  uint32_t Attr = 0;
  std::string Name;
  uint32_t ExcludeAttr = 0;
  void* FindHandle = nullptr;
  std::string FindPath;  // folder searched, with "/"
  std::string FindMask;
};
int FileFindFirst(const std::string& Path, uint32_t Attr, TSearchRec& F);  // 0 = found
int FileFindNext(TSearchRec& F);
void FileFindClose(TSearchRec& F);

// ---- Temporary names ----
// The temporary folder of this process (private, mode 0700) with a trailing "/".
void GetTempDirectory(std::string& Dir);
// A new empty file "vov<unique>.tmp" in Folder when it is a folder, else in the temporary
// folder; Name := its full path (empty on failure). The file stays.
void MakeTempFileNameIn(const std::string& Folder, std::string& Name);
// As above, but the file is left open: returns its descriptor (-1 on failure).
int MakeTempFileIn(const std::string& Folder, std::string& Name);
// A new, empty, private folder "vov<unique>/" inside the temporary folder (made with mode
// 0700 so nobody else can take the name); Name ends with "/"; empty on failure.
void MakeTempFileName(std::string& Name);

// ---- Shell information ----
std::string GetFileTypeName(const std::string& Name);  // fallback: extension + " File"
int GetSysIconIndex(const std::string& Name);          // 0 without a provider

// ---- Reading names from buffers (the stream readers are in io/Streams) ----
// Pos is a 0-based index into Buffer.
void ReadLine255(const char* Buffer, int Length, int& Pos, std::string& S);
bool SameBytes(const void* A, const void* B, int Len);
void MoveBytes(const void* Src, void* Dst, int Len);

// ---- Numbers and dates ----
uint8_t PercentOf(int64_t Total, int64_t Part);
int CompressionRatio(int64_t Unpacked, int64_t Packed);
uint32_t SwapWords(uint32_t V);
// Seconds since 1970 (UTC) -> local time -> packed DOS value (date high, time low).
// ZoneRead: the time zone as platform ReadTimeZone (or the last conversion) left it, not read again.
uint32_t FileTimeToDosTime(int64_t UnixSeconds, bool ZoneRead = false);
TDateTime DosDateTimeToDateTime(uint32_t DosDateTime);
bool TryEncodeDays(int Year, int Month, int Day, int& Days);
TDateTime EncodeDateOrDefault(int Year, int Month, int Day);
inline constexpr TDateTime DefaultDosDateTime = 29221.0 + 1.0 / 1440.0;  // 1980-01-01 00:01
uint32_t KeepAttributes(uint32_t Attr);
uint32_t AttributesToFileMask(TvovFileAttributes Attrs);

// ---- Archive types, signatures and names ----
bool CanTestArcType(TArcType T);
bool UsesSeedKeys(TArcType T);
bool IsGZipMagic(uint16_t Magic);
bool IsBzip2Signature(const uint8_t* Bytes);  // 10 bytes
// Raises EConvertError when a digit of the extension is followed by a non-digit.
void ParseVolumeNumber(const std::string& Name, TArcType T, std::string& Letter, int& Number);
std::string GetDeflateMethodName(TArcType T, int Flags);
