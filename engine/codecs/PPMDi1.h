// PPMd var.I rev.1, the codec of zip entries of method 98: the model with its sub-allocator
// and the carry-less range coder over byte routines. (The zip entry glue, with the engine's
// buffered reading, writing, enciphering, CRC and progress, is the zip format's:
// formats/zip/ZipMethods.)
//
// The entry data is a 2-byte little-endian parameter word (order - 1 in bits 0-3, model
// memory in MB - 1 in bits 4-11, restoration method in bits 12-15) followed by the coded
// symbols, the end mark and 4 flushed code bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/base/Consts.h"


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
// The decoder takes the block routines instead where they are set: NextBlock returns the next
// piece of input and its size (0 at the end; the piece stays valid until the next call), and
// WriteBlock receives the decoded bytes in pieces of up to kPPMdOutBlock.
struct TPPMdByteIO {
  int (*ReadByte)(void* Ctx) = nullptr;
  void (*WriteByte)(void* Ctx, uint8_t Byte) = nullptr;
  void* Ctx = nullptr;
  const uint8_t* (*NextBlock)(void* Ctx, std::size_t& Size) = nullptr;
  void (*WriteBlock)(void* Ctx, const uint8_t* Data, std::size_t Size) = nullptr;
};
inline constexpr std::size_t kPPMdOutBlock = 32768;

// Encodes Count bytes of Data (Params not written) into Out and flushes the coder; the whole
// stream that follows the parameter word. The encoders write through Out.WriteBlock, in pieces
// of up to kPPMdOutBlock, where it is set. Returns psOk or psNoMemory.
TPPMdStatus PPMdEncodeBytes(const TPPMdParams& Params, const uint8_t* Data, std::size_t Count,
                            const TPPMdByteIO& Out);
// Encodes the bytes that IO.ReadByte gives (at most MaxSymbols; a byte of -1 ends the source
// early) into IO.WriteByte, then the end mark, and flushes the coder. Coded receives the number
// of symbols coded. Returns psOk, psNoMemory or psUnsupported.
TPPMdStatus PPMdEncodeStream(const TPPMdParams& Params, const TPPMdByteIO& IO, uint64_t MaxSymbols, uint64_t& Coded);
// Decodes the stream behind the parameter word; stops after MaxOut symbols (MaxOut < 0: only
// at the end mark), at the end mark, at a data error or when the input runs out. Symbols go to
// Out.WriteByte; Written receives their count.
TPPMdStatus PPMdDecodeBytes(const TPPMdParams& Params, const TPPMdByteIO& In, int64_t MaxOut, uint64_t& Written,
                            const bool* Cancel = nullptr);

// Frees the calling thread's model memory that is kept between entries.
void PPMdFreeModel();
// Size in bytes of the calling thread's model memory held now (0: none).
std::size_t PPMdModelSize();
