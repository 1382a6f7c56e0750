// Digests of whole files and the checksum file: five CRLF lines, four comments and the
// entry "<HEX digest> *<file name>", so that md5sum/sha*sum -c read it as well (a name with a
// line break is written in their escaped form: a backslash first, then the entry with the
// name's backslashes and line breaks written as \\, \n and \r).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "crypto/qcc/qccBase.h"

namespace qp::tools {

enum class TChecksumAlgo { MD5, SHA1, SHA256, SHA384, SHA512, RIPEMD160 };
inline constexpr int kChecksumAlgoCount = 6;

// "MD5", "SHA1", "SHA256", "SHA384", "SHA512", "RIPEMD160" (the list's texts).
const char* ChecksumAlgoName(TChecksumAlgo Algo);
// ".md5", ".sha" (every SHA) or ".rmd".
const char* ChecksumFileExtension(TChecksumAlgo Algo);
std::unique_ptr<qcc::TQCC_hash> NewDigest(TChecksumAlgo Algo);

// Read size of the digest loop.
inline constexpr int kDigestBlock = 16384;

// Upper-case hexadecimal digest of a file, read in blocks of 16384 bytes; after each block
// Progress gets the bytes read so far. Raises EToolError when the file cannot be read, and
// for anything but a regular file or a disk (a pipe or a character device may never end).
std::string DigestOfFile(const std::string& Path, TChecksumAlgo Algo,
                         const std::function<void(int64_t Done)>& Progress = {});
std::string HexUpper(const uint8_t* Bytes, size_t Count);

// "yyyy-mm-dd hh:nn:ss" of a local time; the time is left out at exactly midnight.
std::string ChecksumDateText(const std::tm& Local);
// The whole checksum file.
std::string ChecksumFileText(TChecksumAlgo Algo, const std::string& Digest,
                             const std::string& FileName, const std::string& DateText);
// Folder of the digested file + DefaultName + the algorithm's extension.
std::string ChecksumFilePath(const std::string& DigestedFile, TChecksumAlgo Algo,
                             const std::string& DefaultName);

struct TChecksumEntry {
  TChecksumAlgo Algo = TChecksumAlgo::MD5;
  bool Empty = true;         // the file had no line at all
  std::string StoredDigest;  // as written (callers compare upper-cased)
  std::string FileName;      // as written; empty when the entry has no separator
};
// Applies the reading rules: comment lines dropped (a "; <algorithm>" comment chooses the
// algorithm, the last one wins), the first other line is the entry, split at the first of
// two spaces, "|" and " *" (searched from the second character); a line that starts with a
// backslash is md5sum's escaped form (the backslash dropped, \\, \n and \r in the name
// unescaped). Without a choosing comment the digest's length decides (32 MD5, 40 SHA-1 or,
// for a ".rmd" file, RIPEMD-160, 64, 96, 128 the SHA-2 lengths), else MD5.
TChecksumEntry ParseChecksumFile(const std::string& Text, const std::string& ChecksumPath);

}  // namespace qp::tools
