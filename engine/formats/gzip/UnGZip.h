// The gzip and compress (.Z) extractor. A gzip file is one entry: every member is decoded in
// turn (RFC 1952: FEXTRA, FNAME and FCOMMENT read) and each member's CRC-32 and size are
// checked against its own trailer. When the decoded data begins with a tar header and
// OnNestedTarFile asks for it, the tar archive inside is extracted (or tested) in the same run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/read/PrivateOutput.h"
#include "engine/read/UnBase.h"

// The fixed part and the optional fields of a gzip member header, or the magic of a compress
// (or other recognised) file.
struct TGZipHeader {
  uint16_t Magic = 0;     // first two bytes, little-endian (0x8B1F gzip, 0x9D1F compress)
  uint8_t Method = 0;
  uint8_t Flags = 0;
  uint32_t MTime = 0;
  uint8_t Xfl = 0;
  uint8_t Os = 0;
  bool HasName = false;
  std::string Name;       // FNAME as stored
  int64_t DataStart = 0;  // first byte of the deflate data (of the whole stream for others)
};

// The gzip magic words (0x8B1F and the old 0x9E1F).
bool IsGZipMember(uint16_t Magic);
// Reads the header at At. For gzip magics the optional fields are read (a name or comment
// without its ending zero byte, or fields cut short, give false); for the other magics of
// IsGZipMagic only the magic and the byte behind it (Method) are taken.
bool ReadGZipHeader(TStream& Stream, int64_t At, TGZipHeader& Header);
// The entry name: FNAME, else the archive's file name; then ".gz", ".gzip" and ".z" are
// dropped, ".tgz" becomes ".tar", and a name without "." ending in "_tar" gets ".tar".
std::string GZipEntryName(const TGZipHeader& Header, const std::string& ArchiveFile);

// How the members of a gzip file decoded.
enum class TGZipDecode { Whole, Cut, BadData, BadCheck, Stopped };
struct TGZipDecodeHooks {
  // Each piece of decoded data; false stops the decode.
  std::function<bool(const uint8_t* Data, std::size_t Count)> Write;
  // Checked before every step, with the compressed bytes read so far; false stops the decode.
  std::function<bool(int64_t Done)> Go;
};
// Decodes every member of a gzip file from the first one's data (at DataStart), each checked
// against its own trailer; Decoded gets the bytes that came out. A member cut short still gives
// what it decoded.
TGZipDecode DecodeGZipMembers(TStream& Stream, int64_t DataStart, const TGZipDecodeHooks& Hooks, uint64_t& Decoded);

struct TLzwHooks;
enum TLzwResult : int;
// Decodes a compress (.Z) file from its start. A .Z holds no length of its own: beside a code
// cut in the middle (lzwCut of the decoder), a stream cut at a code's end shows only in what it
// holds, so a whole stream whose bytes hold a tar archive that stops short of its end is also
// lzwCut.
TLzwResult DecodeCompressFile(TStream& Stream, const TLzwHooks& Hooks, int64_t* Decoded = nullptr);

class TUnGZip : public TUnBase {
 public:
  TUnGZip();
  ~TUnGZip() override;

  // Stored only.
  TDeleteOptions GzTarDeleteOptions() const { return FGzTarDeleteOptions; }
  void SetGzTarDeleteOptions(TDeleteOptions Value) { FGzTarDeleteOptions = Value; }

  void ExtractAll(TStream* Stream, int Arg) override;

 private:
  bool ScanArchive(TStream& Stream);
  void ExtractEntry(TStream& Stream, int Mode);
  // Decodes every gzip member from the first one's data; False on bad or cut data.
  bool InflateMembers(TStream& Stream, TUnBaseOutput& Output);
  bool DecodeCompress(TStream& Stream, TUnBaseOutput& Output);
  // The block writer of the entry: the nested-tar test on the first block, then the output
  // (or the private file of a nested tar). False when it failed.
  bool WriteBlock(TUnBaseOutput& Output, const uint8_t* Data, int32_t Count);
  void NestedTarWriteHook(const uint8_t* Data, int32_t Count);

  TDeleteOptions FGzTarDeleteOptions = doAllowUndo;
  TGZipHeader FHeader;
  std::string FName;
  int64_t FPackedSize = 0;
  int64_t FUnpackedSize = 0;
  uint32_t FDosDate = 0;
  bool FListed = false;
  // Nested tar of the member in work.
  bool FFirstBlock = true;
  bool FNestedTar = false;
  // The stream ended before its end (a cut file): what was decoded is exact, only short.
  bool FStreamCut = false;
  std::unique_ptr<TPrivateOutputFile> FRedirect;  // the decoded tar, outside the target
};
