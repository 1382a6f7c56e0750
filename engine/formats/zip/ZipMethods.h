// The zip methods that other units code: bzip2 (12) through the bzip2 streams and PPMd (98)
// through the PPMd codec, in both directions, with the glue that binds those codecs to the
// engine's buffered reading, writing, enciphering, CRC and progress. The zip extractor and
// the zip writer call these directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/base/Consts.h"
#include "engine/codecs/Inflate64.h"
#include "engine/codecs/PPMDi1.h"

class TStream;
class TStream32;
class TZipCommon;
class TCompressClass;

// ---- PPMd glue ------------------------------------------------------------------------------

// The routines the caller passes. Empty routines fall back to the component's own:
// ReadRoutine -> Component.ReadBlockHook (deciphers and adds to the CRC as asked),
// WriteRoutine -> Stream.Write after enciphering the block (encoding) or Stream.Write with
// CRC-32 accumulation (decoding), ProgressRoutine -> Component.ProgressHook. A write routine
// given here keeps the component's remaining-bytes counter itself.
struct TPPMdRoutineRecord {
  std::function<int32_t(TStream& Stream, void* Buffer, int32_t Count, bool Decrypt, int CrcKind)> ReadRoutine;
  std::function<int32_t(TStream& Stream, const void* Buffer, int32_t Count)> WriteRoutine;
  std::function<void(uint8_t ByFile, uint8_t ByArchive)> ProgressRoutine;
  // Opens the next volume of a spanned or split set when the input ends early; false when
  // there is none (the cancel flag is then set). Empty: the input simply ends.
  std::function<bool()> NextVolume;
  bool* CancelFlag = nullptr;  // carried; the coder reads the component's own flag
};

// The entry as the caller prepared it.
struct TPPMdEntry {
  int64_t CompressedSize = 0;    // decoding: the entry's compressed size (with the word)
  int64_t UncompressedSize = 0;  // decoding: < 0 when unknown; encoding: < 0 takes Source's size
  TEncryptionMethod Encryption = emNone;
  // The component's own count of the entry's compressed bytes, reduced by the word (may be null).
  int64_t* ComponentCompressedLeft = nullptr;
  // Filled in by the call.
  TPPMdStatus Status = psOk;
  uint64_t BytesOut = 0;  // decoding: bytes written; encoding: bytes coded
};

// Encodes the whole of Source (from its start) into Target behind the word 1023, with the
// end mark. With the default read routine the CRC of the data is accumulated in Crc32Val and
// finished, except for traditional encryption (the writer computed it before). Returns 1, or 0 when the
// model memory could not be had, the source was short or the run was cancelled.
int CompressPPMdStream(TZipCommon& Component, TStream& Source, TStream& Target, const TPPMdRoutineRecord& Routines,
                       TPPMdEntry& Entry);

// Decodes one entry from Archive (at the entry's data) into Output, through the component's
// write routine with CRC-32 accumulation. Returns 0 when the compressed size is 0 or the
// parameter word cannot be read whole, else 1; Entry.Status tells how decoding ended (the
// caller's CRC check reports any damage).
int ExtractPPMdStream(TZipCommon& Component, TStream& Archive, TStream& Output, const TPPMdRoutineRecord& Routines,
                      TPPMdEntry& Entry);

// ---- the extractor's decoders ----------------------------------------------------------------

// Read at most Entry.CompressedSize bytes through Hooks.BlockReader (which deciphers) and write
// through Hooks.BlockWriter, never more than Entry.UncompressedSize bytes; false on bad data
// (Entry.Result -4), a short input (-3), a failed write (-2) or cancel (-5).
bool DecodeZipBZip2(TZipCommon* Component, TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
                    TDecodeEntry& Entry);
bool DecodeZipPPMd(TZipCommon* Component, TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
                   TDecodeEntry& Entry);

// ---- the writer's encoders -------------------------------------------------------------------

// Compress the whole of Source into Dest (the archive behind the entry's envelope),
// enciphered by the writer's current entry (CurrentEntryInfo().Encryption). They publish the
// CRC through SetRunCrc for an entry without encryption, report progress, watch the cancel
// flag and return false when cancelled or failed. BlockSize is bzip2's, 1-9.
bool EncodeZipBZip2(TStream32* Source, TStream* Dest, TCompressClass& Owner, int BlockSize);
bool EncodeZipPPMd(TStream32* Source, TStream* Dest, TCompressClass& Owner);

// The same data without encryption from bytes in memory, for the writer's workers: the very
// bytes the encoders above write. False when the coder cannot be set up.
bool EncodeBZip2Bytes(const uint8_t* Data, std::size_t Size, int BlockSize, TStream& Out);
bool EncodePPMdBytes(const uint8_t* Data, std::size_t Size, TStream& Out);
