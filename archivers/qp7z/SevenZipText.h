// The texts 7zz writes, read: its technical listing, its progress lines and its error
// lines. Entry names in them are the archive's, so hostile text; nothing here trusts a
// field to be there, to be short or to hold what its key says.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qp::sevenzip {

struct TMember {
  std::string Path;
  uint64_t Size = 0;
  uint64_t Packed = 0;
  std::string Modified, Created, Accessed;
  std::string Attributes;
  uint32_t Crc = 0;
  bool HasCrc = false;
  bool Folder = false;
  bool Encrypted = false;
  std::string Method;
};

struct TListing {
  std::string Type;
  std::vector<TMember> Members;
};

// The output of "7zz l -slt": the archive's type and one member per block after the
// "----------" line.
void ParseListing(const std::string& Text, TListing& L);

// "YYYY-MM-DD hh:mm:ss[.fffffff]" (local time) to its parts (tm_year since 1900, tm_mon
// from 0) and the 100 ns ticks; false when it is not one or a part is out of its range.
bool ParseTime(const std::string& S, std::tm& T, uint32_t& Ticks);

// A progress line ("37% 2 + name", "100%"): its percent (0..100) and the name, empty when
// the line has none. False when the line is not a progress line.
bool ParseProgressLine(const std::string& L, int& Percent, std::string& Name);

// The lines of 7zz's messages that report a failure ("ERROR: <what> : <name>[ : <more>]").
std::vector<std::string> ErrorLines(const std::string& Text);
// True when a line names Path as a whole field.
bool NamedIn(const std::vector<std::string>& Lines, const std::string& Path);
// True when the link text, read from a link Depth folders below the target, stays inside it.
bool LinkStaysInside(const std::string& Text, int Depth);

}  // namespace qp::sevenzip
