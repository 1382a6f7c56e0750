// Zoo archives: the directory chain shared by the extractor and the directory reader, the Zoo
// LZW decoder (method 1), and the extractor TUnZoo. Method 2 is the LZ77 + static-Huffman
// coding of codecs/LzhDecode with a 13-bit dictionary.
//
// The chain is followed only forward (each next-entry offset beyond the current entry and
// inside the file), so a chain that points back ends the walk instead of looping. Every entry
// but the terminal one is listed, entries marked deleted included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"

class TStream;

struct TZooEntry {
  int64_t Offset = 0;      // of the directory entry
  int64_t DataPos = 0;
  uint8_t Method = 0;      // 0 stored, 1 LZW, 2 LZ77 + static Huffman
  std::string Name;        // the 13-byte short name (CP437)
  uint32_t DosDate = 0;    // date in the high half
  uint16_t Crc = 0;
  uint32_t UnpackedSize = 0;
  uint32_t PackedSize = 0;
  uint8_t MajorVersion = 0, MinorVersion = 0;
  bool Deleted = false;
  std::string Comment;
};

// What a walk found besides the entries.
struct TZooArchive {
  bool Valid = false;      // the archive header's first-entry offset and its negation agree
  std::string Comment;     // the archive comment
  bool Damaged = false;    // an entry without the Zoo tag, or a chain that points back
};

// Walks the directory chain; Visit sees each entry (false stops the walk).
TZooArchive WalkZooDirectory(TStream& Stream, int64_t Size, const std::function<bool(const TZooEntry&)>& Visit);

// How a decode ended.
enum class TZooResult { Ok, BadData, WriteFailed, Cancelled };

// The Zoo LZW (9 to 13-bit codes read least significant bit first, clear code 256, end code
// 257) of one entry: Read gives packed bytes (0 at the end), Write takes decoded bytes.
TZooResult ZooLzwDecode(const std::function<int32_t(uint8_t* Buffer, int32_t Count)>& Read,
                        const std::function<bool(const uint8_t* Buffer, int32_t Count)>& Write, int64_t UnpackedSize,
                        const bool* Cancel = nullptr);

class TUnZoo : public TUnBase {
 public:
  TUnZoo();
  ~TUnZoo() override;

  void ExtractAll(TStream* Stream, int Arg) override;

 private:
  std::vector<TZooEntry> FListed;
};

extern const TArcDirSteps ZooDirSteps;
