// PPMd var.I rev.1 for zip entries of method 98: the model with its sub-allocator, the
// carry-less range coder, and the glue that binds them to the engine's buffered reading,
// writing, enciphering, CRC and progress.
//
// The entry data is a 2-byte little-endian parameter word (order - 1 in bits 0-3, model
// memory in MB - 1 in bits 4-11, restoration method in bits 12-15) followed by the coded
// symbols, the end mark and 4 flushed code bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/base/Consts.h"

class TStream;
class TZipCommon;

// ---- parameter word ----------------------------------------------------------------------

// Restoration methods of the model when its memory runs out.
enum TPPMdRestore : uint8_t { prRestart = 0, prCutOff = 1, prFreeze = 2 };

// What the writer always stores: order 16, 64 MB, restart.
inline constexpr uint16_t PPMdWriterWord = 1023;

struct TPPMdParams {
  unsigned Order = 16;     // 1..16
  unsigned MemoryMB = 64;  // 1..256
  unsigned Restore = 0;    // 0 restart, 1 cut-off, 2 freeze (above 2: an already frozen model)
};

TPPMdParams PPMdParseWord(uint16_t Word);
// Order 1..16, MemoryMB 1..256, Restore 0..15; values outside are clamped.
uint16_t PPMdMakeWord(const TPPMdParams& Params);

// ---- the codec over byte routines ----------------------------------------------------------

// Result of a coding run.
enum TPPMdStatus : uint8_t {
  psOk,           // all symbols coded (decoding: the entry's size reached or the end mark met)
  psEndMark,      // decoding met the end mark before the entry's size
  psDataError,    // decoding: the code is not a valid symbol
  psTruncated,    // decoding: the input ended before the data did; encoding: the source was short
  psCancelled,    // the cancel flag was set
  psNoMemory,     // the model memory could not be allocated
  psUnsupported,  // parameter word not usable (order 1 needs a model of an earlier entry)
  psNoData,       // compressed size 0 or the parameter word could not be read
};

// Byte source and sink of the coder. ReadByte returns -1 past the end of the input.
struct TPPMdByteIO {
  int (*ReadByte)(void* Ctx) = nullptr;
  void (*WriteByte)(void* Ctx, uint8_t Byte) = nullptr;
  void* Ctx = nullptr;
};

// Encodes Count bytes of Data (Params not written) into Out and flushes the coder; the whole
// stream that follows the parameter word. Returns psOk or psNoMemory.
TPPMdStatus PPMdEncodeBytes(const TPPMdParams& Params, const uint8_t* Data, std::size_t Count,
                            const TPPMdByteIO& Out);
// Decodes the stream behind the parameter word; stops after MaxOut symbols (MaxOut < 0: only
// at the end mark), at the end mark, at a data error or when the input runs out. Symbols go to
// Out.WriteByte; Written receives their count.
TPPMdStatus PPMdDecodeBytes(const TPPMdParams& Params, const TPPMdByteIO& In, int64_t MaxOut, uint64_t& Written,
                            const bool* Cancel = nullptr);

// Frees the model memory that is kept between entries.
void PPMdFreeModel();
// Size in bytes of the model memory held now (0: none).
std::size_t PPMdModelSize();

// ---- the glue for zip entries --------------------------------------------------------------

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
