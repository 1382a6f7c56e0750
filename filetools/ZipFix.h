// TZipFix rebuilds a damaged zip archive without trusting its central directory or end
// record: it searches the whole file for local headers, keeps every entry whose header,
// name and sizes hold together inside the file, copies those entries unchanged into a new
// archive and writes a fresh central directory and end record after them. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/Consts.h"
#include "engine/records/ZipRecords.h"

namespace qp::tools {

// One entry found: its local header as read, the CRC-32 and sizes that count (from the
// descriptor or the Zip64 block where there is one), its offset and its name. The central
// record is made from these (version made by, comment, disk and attributes 0).
struct TFileInfo {
  LocalFileHeader Header;
  uint32_t Crc = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint64_t LocalOffset = 0;  // in the input while scanning, in the output once written
  std::string Name;
  // The name as readers spell it from the local header (UTF-8), as the events report it.
  std::string ShownName;
  // The sizes are Zip64 ones (the local header has a Zip64 block), and the bytes of the data
  // descriptor after the data (0: none).
  bool Zip64 = false;
  uint32_t DescriptorLength = 0;
  // The entry's AES block from its local extra field (id, length and data; empty: none):
  // without it in the central record no reader knows the entry's cipher and real method.
  std::string AesBlock;
  // Its Unicode path block, likewise: readers of the central record take the name from it.
  std::string UnicodePathBlock;
};

using TOnFileFoundEvent =
    std::function<void(TObject* Sender, const std::string& Filename, bool FileInfoIsOK)>;

class TZipFix : public TObject {
 public:
  TOnFileFoundEvent OnFileFound;

  // Reads the whole input, rebuilds it and puts the result at OutFile only when complete
  // (a temporary beside it, renamed over it); raises EToolError on failure, and when no
  // entry could be kept, leaving OutFile as it was. The input is never written.
  void FixFile(const std::string& InFile, const std::string& OutFile);
  // Rebuilds Input into Output; raises EToolError when either is missing or a write fails.
  void FixStream(const std::vector<uint8_t>* Input, std::ostream* Output);

 private:
  // The number of entries kept.
  size_t Run(const uint8_t* Input, size_t Size, std::ostream& Output);
  void Rebuild();
  void ScanLocalHeaders();
  bool ReadEntry(size_t Start, TFileInfo& Info, size_t& End);
  size_t FindSignature(size_t Pos, const std::array<uint32_t, 256>& Table, uint32_t Signature,
                       size_t Room) const;
  size_t FindDescriptor(size_t From);

  const uint8_t* FInput = nullptr;
  size_t FInputSize = 0;
  std::ostream* FOutput = nullptr;
  std::vector<TFileInfo> FFound;
  // The last descriptor search: the first descriptor at or after FDescFrom lies at FDescAt
  // (npos: none), so headers that all ask for a descriptor scan the file once, not once each.
  size_t FDescFrom = static_cast<size_t>(-1);
  size_t FDescAt = static_cast<size_t>(-1);
  std::array<uint32_t, 256> FHeaderSkip{};
  std::array<uint32_t, 256> FDescriptorSkip{};
};

}  // namespace qp::tools
