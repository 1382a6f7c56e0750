// ARJ archives: the header walk of one volume shared by the extractor and the directory
// reader, the method-4 decoder, and the extractor TUnARJ (methods 0 to 4, garbled entries,
// multi-volume sets). Methods 1 to 3 are the LZ77 + static-Huffman coding of codecs/LzhDecode
// with a 16-bit dictionary and 17 position codes.
//
// The names of further volumes come from ArchiveFile (x.arj, x.a01, x.a02, ...), never from
// the name a main header carries. A wrong password writes nothing: a garbled entry is first
// decoded without output, and written only once its CRC matches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"

class TStream;

struct TArjHeader {
  int64_t Offset = 0;     // where the header starts
  int64_t DataPos = 0;    // where its packed data starts
  uint8_t ArchiverVersion = 0, MinVersion = 0, HostOs = 0;
  uint8_t Flags = 0;      // 0x01 garbled, 0x04 continues in the next volume, 0x08 continued
  uint8_t Method = 0;
  uint8_t FileType = 0;   // 0 binary, 1 text, 2 main header, 3 folder, 4 label
  uint8_t Modifier = 0;   // the password modifier of a garbled entry
  uint32_t Stamp = 0;     // the date field: Unix seconds from a UNIX or NeXT host, else a DOS date
  uint32_t PackedSize = 0, UnpackedSize = 0, Crc = 0;
  uint16_t Attributes = 0;  // the file mode from a UNIX or NeXT host, else DOS attributes
  std::string Name;       // as stored ("\" turned into "/")
  std::string Comment;
};

inline constexpr uint8_t ArjGarbled = 0x01;
inline constexpr uint8_t ArjContinues = 0x04;
inline constexpr uint8_t ArjContinued = 0x08;

// Reads the headers of one volume: first the main header (Main), then each entry until the
// end header; Visit sees each entry (false stops the walk). False when the main header is not
// an ARJ header or a header is damaged (the walk then ends).
bool WalkArjHeaders(TStream& Stream, int64_t Start, int64_t Size, TArjHeader& Main,
                    const std::function<bool(const TArjHeader&)>& Visit);

// The method-4 decoder: Read gives packed bytes (0 at the end), Write takes decoded bytes;
// false on damaged data or a failed write.
bool ArjDecodeMethod4(const std::function<int32_t(uint8_t* Buffer, int32_t Count)>& Read,
                      const std::function<bool(const uint8_t* Buffer, int32_t Count)>& Write, int64_t UnpackedSize,
                      const bool* Cancel = nullptr);

class TUnARJ : public TUnBase {
 public:
  TUnARJ();
  ~TUnARJ() override;

  void ExtractAll(TStream* Stream, int Arg) override;

 private:
  struct TListed {
    TArjHeader H;
    std::string Name;  // host name
  };
  // Lists and extracts one volume; the last header's continuation flag in Continues.
  void RunVolume(TStream& Stream, int64_t Start, bool& Continues);
  // One entry; Password is the garble key (modifier applied) or empty.
  bool DecodeEntry(TStream& Stream, const TArjHeader& H, TUnBaseOutput* Output, const std::string& Key);
  // Asks OnGetPassword for the password of a garbled entry; false when none is given.
  bool GetPassword(const std::string& Name, std::string& Entered);

  std::string FAppendTo;   // output of a file whose next part follows in the next volume
  bool FAppendWritten = false;
  bool FSkipGarbled = false;
};

extern const TArcDirSteps ArjDirSteps;
