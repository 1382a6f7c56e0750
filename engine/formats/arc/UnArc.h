// ARC and PAK archives: the header walk shared by the extractor and the directory reader, the
// decoders of the entry data (methods 1 to 9), and the extractor TUnArc.
//
// Headers: 0x1A, method, a 13-byte name, packed size, DOS date and time, CRC-16, unpacked size
// (29 bytes; 25 for the old stored form, method 1, which has no unpacked size). Method 0 is the
// end of the archive: bytes behind it are never read as entries. Method 30 opens a folder
// whose own headers follow; method 31 (a 2-byte record) closes it, so each entry gets the
// path of the folders it lies in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"

class TStream;

// One header of the walk.
struct TArcHeader {
  int64_t Offset = 0;      // where the header starts
  int64_t DataPos = 0;     // where its data starts
  uint8_t Method = 0;
  std::string Name;        // the stored name (CP437), with the path of the folders around it
  bool Folder = false;     // method 30
  uint32_t PackedSize = 0;
  uint32_t UnpackedSize = 0;
  uint32_t DosDate = 0;    // date in the high half
  uint16_t Crc = 0;
};

// Walks the headers of an archive from Start; Visit sees every entry and folder (names with
// their folder path, "/" separated, folders ending in "/"). Returns false when the file ends
// before the end record (a header or an entry's data cut short, or no end record); true at the
// end record, at a byte that begins no header, or when Visit stops the walk. The walk always
// moves forward, so it ends on any input.
bool WalkArcHeaders(TStream& Stream, int64_t Start, int64_t Size, const std::function<bool(const TArcHeader&)>& Visit);

// How a decode ended.
enum class TArcResult { Ok, BadData, BadTree, BadBits, StackOverflow, Unsupported, WriteFailed, Cancelled };

struct TArcIO {
  // Up to Count packed bytes; 0 at the end of the entry's data.
  std::function<int32_t(uint8_t* Buffer, int32_t Count)> Read;
  // Count decoded bytes; false when they could not all be written.
  std::function<bool(const uint8_t* Buffer, int32_t Count)> Write;
  const bool* Cancel = nullptr;
};

// Decodes the data of one entry of the given method (1 stored, 2 stored, 3 packed, 4 squeezed,
// 5-7 crunched with the hashed table, 8 crunched, 9 squashed). Never writes more than
// UnpackedSize bytes: output beyond that is bad data.
TArcResult ArcDecodeEntry(int Method, const TArcIO& IO, int64_t UnpackedSize);

class TUnArc : public TUnBase {
 public:
  TUnArc();
  ~TUnArc() override;

  void ExtractAll(TStream* Stream, int Arg) override;

 private:
  std::vector<TArcHeader> FListed;
};

// The directory reader's steps for ARC and PAK archives.
extern const TArcDirSteps ArcDirSteps;
