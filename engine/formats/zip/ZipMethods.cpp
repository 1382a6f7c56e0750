/*
 * Binds the bzip2 and PPMd codecs to the engine's streams, ciphers, CRC and progress for zip
 * entries, in both directions. For PPMd, one TGlue per run carries the buffers and counters; the
 * codec gets its address as context, and the callbacks pull input through FillIn and push output
 * through WriteOut. CompressPPMdStream and ExtractPPMdStream set that state up, handle the
 * two-byte parameter word themselves and turn the flags left by the callbacks into Entry.Status.
 * DecodeZipPPMd and EncodeZipPPMd sit on top with their own read and write routines, while the
 * bzip2 functions drive the stream classes or the block-parallel coder directly. The two encoders
 * at the end take bytes in memory and need no component.
 */
#include "engine/formats/zip/ZipMethods.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/AheadPool.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/StreamsFilter.h"
#include "engine/component/Base.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/bzip2/UnBZip.h"
#include "engine/io/Streams.h"
#include "engine/write/CompBase.h"

// ---- PPMd (method 98): the glue between the codec and the engine ---------------------------

namespace {

constexpr int32_t kGlueBufSize = 32768;

// Relies on the order of the enumeration: the AES methods must stay at its start, with emAes2_256
// as the last of them.
bool IsAesMethod(TEncryptionMethod m) { return m <= emAes2_256; }

// Glue state of one entry's run; the codec hands it back to the callbacks as their context.
struct TGlue {
  TZipCommon* Component = nullptr;
  const TPPMdRoutineRecord* Routines = nullptr;
  TStream* Input = nullptr;
  TStream* Output = nullptr;
  bool Encoding = false;
  bool Decrypt = false;  // decoding an encrypted entry
  // Passed on to the read routine: 32 asks it to accumulate the CRC-32 of what it reads, 0 asks
  // for none.
  int ReadCrcKind = 0;
  std::vector<uint8_t> InBuf;
  int32_t InCount = 0;
  int32_t InPos = 0;
  // Filled by the encoder byte by byte; the decoder's blocks bypass it, so OutCount stays 0 while
  // decoding.
  std::vector<uint8_t> OutBuf;
  int32_t OutCount = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  // Input bytes not yet handed to the codec; when encoding these are bytes of the source. It falls
  // on hand-over, not on reading, so it equals the unread rest only while InBuf is used up, which
  // is when FillIn runs.
  int64_t CompressedLeft = 0;
  int64_t UncompressedLeft = 0;
  // Once set it stays set for the run, and WriteOut and FlushOut then drop further output. The
  // codec's write callbacks return nothing, so this flag is how a failed write reaches the end of
  // the run.
  bool WriteFailed = false;
  bool Cancelled = false;
};

TGlue& GlueOf(void* Ctx) { return *static_cast<TGlue*>(Ctx); }

// Asks the component, not the CancelFlag in the routine record.
bool GlueCancelled(TGlue& g) { return g.Component->GetCancel(); }

int32_t GlueRead(TGlue& g, void* Buffer, int32_t Count, bool Decrypt, int CrcKind) {
  // The first source present wins: the caller's routine, then the component's hook, then its own
  // block reader. All three get the same arguments, so a caller's routine is told about
  // deciphering and CRC but has to act on them itself.
  if (g.Routines->ReadRoutine) return g.Routines->ReadRoutine(*g.Input, Buffer, Count, Decrypt, CrcKind);
  if (g.Component->ReadBlockHook) return g.Component->ReadBlockHook(*g.Input, Buffer, Count, Decrypt, CrcKind);
  return g.Component->ReadDecryptBlock(*g.Input, Buffer, Count, Decrypt, CrcKind);
}

// Leaves the sizes and remaining counts alone; each direction sets those after BeginRun.
void PPMdResetCounters(TGlue& g) {
  g.InCount = 0;
  g.InPos = 0;
  g.OutCount = 0;
  g.WriteFailed = false;
  g.Cancelled = false;
}

void PPMdProgress(TGlue& g) {
  const TPPMdRoutineRecord& r = *g.Routines;
  if (!r.ProgressRoutine && !g.Component->ProgressHook) return;
  try {
    // The amount done is a difference, so it holds for an unknown size too: with a size of -1 and
    // 100 bytes written, UncompressedLeft is -101 and the difference is still 100.
    const uint8_t byFile = PercentOf(g.UncompressedSize, g.UncompressedSize - g.UncompressedLeft);
    const int64_t total = g.Component->RunTotal();
    const uint8_t byArchive = PercentOf(total, total - g.Component->BytesRemaining());
    if (r.ProgressRoutine)
      r.ProgressRoutine(byFile, byArchive);
    else
      g.Component->ProgressHook(byFile, byArchive);
  } catch (...) {
    // A failing progress display must not end the entry.
  }
}

// Passes n bytes through the write routine.
void WriteOut(TGlue& g, const uint8_t* Data, int32_t n) {
  // After one failed write nothing more is written, so the output does not go on behind a gap.
  if (n <= 0 || g.WriteFailed) return;
  int32_t done;
  try {
    if (g.Routines->WriteRoutine) {
      done = g.Routines->WriteRoutine(*g.Output, Data, n);
    } else {
      // Only the default decoding path adds to the component's CRC here. A caller's WriteRoutine
      // sees to its own, and when encoding these bytes are compressed data, not the entry's
      // contents.
      if (!g.Encoding) g.Component->UpdateCrc(32, Data, static_cast<std::size_t>(n));
      done = g.Output->Write(Data, n);
    }
  } catch (...) {
    // An exception is not let through the codec's callback. Since n is above 0 here, -1 can't
    // equal it, and the check below records the failure.
    done = -1;
  }
  if (done != n) g.WriteFailed = true;
}

// Flushes the output buffer through the write routine, enciphered when encoding.
void FlushOut(TGlue& g) {
  const int32_t n = g.OutCount;
  // Cleared before the early returns on purpose: the encoder's WriteByte stores at OutCount right
  // after a flush, so a count left at 32768 after a failed write would index past the end of
  // OutBuf.
  g.OutCount = 0;
  if (n <= 0 || g.WriteFailed) return;
  // Enciphering happens here only when the default writing is used; a caller's WriteRoutine
  // receives plain compressed bytes. The block is enciphered in place, which is fine because
  // OutBuf is refilled from its start afterwards.
  if (g.Encoding && !g.Routines->WriteRoutine && g.Component->EncryptionMethod() != emNone &&
      g.Component->EncryptionMethod() != emUnsupported) {
    try {
      g.Component->AesCryptBlock(g.OutBuf.data(), n, true);
    } catch (...) {
      g.WriteFailed = true;
      return;
    }
  }
  WriteOut(g, g.OutBuf.data(), n);
}

// Reads the next block of the entry's data into InBuf (the input is used up when InCount stays 0).
void FillIn(TGlue& g) {
  g.InPos = 0;
  g.InCount = 0;
  // The second round serves the case where the current volume gave nothing at all: the next one is
  // opened and the whole block is asked for again. A full or partly filled block ends the loop in
  // the first round.
  for (int attempt = 0; attempt < 2; attempt++) {
    // Never asks past the entry's data: with 40000 bytes left the first block is 32768 bytes and
    // the next 7232.
    const int64_t want64 = g.CompressedLeft < kGlueBufSize ? g.CompressedLeft : kGlueBufSize;
    const int32_t want = static_cast<int32_t>(want64 > 0 ? want64 : 0);
    if (want == 0) break;
    int32_t got = GlueRead(g, g.InBuf.data(), want, g.Decrypt, g.ReadCrcKind);
    if (got < 0) got = 0;
    g.InCount = got;
    if (got >= want) break;
    // The data goes on in the next volume of a spanned or split set.
    if (!g.Routines->NextVolume) break;
    // A refused volume counts as a cancel by the user, so the component's flag is set as well as
    // the run's own. After success, reading goes on from the same Input, so the routine must have
    // made that stream deliver the new volume.
    if (!g.Routines->NextVolume()) {
      g.Component->SetCancel(true);
      g.Cancelled = true;
      break;
    }
    // With 100 bytes wanted and 60 received, the remaining 40 are read in behind them at offset
    // 60. If the new volume gives fewer, the shorter block stands and a later call asks for the
    // rest.
    if (got > 0) {
      // Keep what came and read the rest from the new volume.
      int32_t more = GlueRead(g, g.InBuf.data() + got, want - got, g.Decrypt, g.ReadCrcKind);
      if (more < 0) more = 0;
      g.InCount = got + more;
      break;
    }
  }
}

// Input of the encoder, one byte at a time. Cancel and end of input both return -1; g.Cancelled is
// what tells them apart afterwards.
int PPMdReadByte(void* Ctx) {
  TGlue& g = GlueOf(Ctx);
  if (GlueCancelled(g)) {
    g.Cancelled = true;
    return -1;
  }
  if (g.InPos >= g.InCount) FillIn(g);
  if (g.InPos >= g.InCount) return -1;
  g.CompressedLeft--;
  return g.InBuf[static_cast<std::size_t>(g.InPos++)];
}

// The decoder's input: the rest of InBuf, refilled when it is used up.
const uint8_t* PPMdNextBlock(void* Ctx, std::size_t& Size) {
  TGlue& g = GlueOf(Ctx);
  Size = 0;
  if (GlueCancelled(g)) {
    g.Cancelled = true;
    return nullptr;
  }
  if (g.InPos >= g.InCount) FillIn(g);
  if (g.InPos >= g.InCount) return nullptr;
  const int32_t n = g.InCount - g.InPos;
  const uint8_t* p = g.InBuf.data() + g.InPos;
  // The whole block counts as consumed once it is handed out. The pointer refers to InBuf itself,
  // so it is good only until the next call, whose FillIn overwrites the buffer.
  g.InPos = g.InCount;
  g.CompressedLeft -= n;
  Size = static_cast<std::size_t>(n);
  return p;
}

// The decoder's output, a block at a time: written straight from the decoder's buffer.
void PPMdWriteBlock(void* Ctx, const uint8_t* Data, std::size_t Size) {
  TGlue& g = GlueOf(Ctx);
  const int64_t n = static_cast<int64_t>(Size);
  // Counted before the write and whether or not it succeeds, so progress follows what was decoded
  // rather than what was stored.
  g.UncompressedLeft -= n;
  // A write routine of the caller keeps the component's counters itself.
  if (!g.Routines->WriteRoutine) g.Component->SetBytesRemaining(g.Component->BytesRemaining() - n);
  WriteOut(g, Data, static_cast<int32_t>(Size));
  PPMdProgress(g);
}

// Encoder input: bytes of Source as the read routine gives them.
struct TEncSource {
  uint64_t Left = 0;
  bool Short = false;
};

// A fresh glue for one entry's run in either direction.
void BeginRun(TGlue& g, TZipCommon& Component, TStream& Input, TStream& Output, const TPPMdRoutineRecord& Routines,
              TPPMdEntry& Entry, bool Encoding) {
  // Prepares only the links, flags and result fields; the caller still has to set the sizes, the
  // remaining counts, ReadCrcKind and both buffers before the codec runs.
  g.Component = &Component;
  g.Routines = &Routines;
  g.Input = &Input;
  g.Output = &Output;
  g.Encoding = Encoding;
  PPMdResetCounters(g);
  Entry.Status = psOk;
  Entry.BytesOut = 0;
}

}  // namespace

int CompressPPMdStream(TZipCommon& Component, TStream& Source, TStream& Target, const TPPMdRoutineRecord& Routines,
                       TPPMdEntry& Entry) {
  TGlue g;
  BeginRun(g, Component, Source, Target, Routines, Entry, true);

  int64_t sourceSize = 0;
  try {
    sourceSize = Source.Size();
    Source.Seek(0, soFromBeginning);
  } catch (...) {
    // A source whose size or position can't be had is treated as empty. If the caller gave a
    // positive size, no input is read and the run ends as psTruncated.
    sourceSize = 0;
  }
  if (sourceSize < 0) sourceSize = 0;
  // Sizes are 64-bit throughout: a source of 4 GiB or more is coded whole.
  const uint64_t symbols = Entry.UncompressedSize >= 0 ? static_cast<uint64_t>(Entry.UncompressedSize)
                                                       : static_cast<uint64_t>(sourceSize);
  g.UncompressedSize = static_cast<int64_t>(symbols);
  g.UncompressedLeft = g.UncompressedSize;
  // Bounds the reading by the real source, while symbols is what the encoder is asked to code. A
  // given size larger than the source therefore shows up as n < symbols.
  g.CompressedLeft = sourceSize;
  const bool traditional = Component.EncryptionMethod() == emZip_V2;
  g.ReadCrcKind = traditional ? 0 : 32;

  const uint16_t word = PPMdWriterWord;
  // Low byte first, as ExtractPPMdStream puts it together: a word of 1023 (0x03FF) is stored as FF
  // 03.
  const uint8_t wordBytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  g.OutBuf.assign(kGlueBufSize, 0);
  g.InBuf.assign(kGlueBufSize, 0);
  std::memcpy(g.OutBuf.data(), wordBytes, 2);
  g.OutCount = 2;
  // The word goes out as a block of its own ahead of the coded data and passes through the same
  // enciphering, matching the extractor, which reads and deciphers these two bytes first.
  FlushOut(g);

  const TPPMdParams params = PPMdParseWord(word);
  TPPMdByteIO io;
  io.Ctx = &g;
  io.ReadByte = [](void* Ctx) {
    const int b = PPMdReadByte(Ctx);
    // PPMdReadByte lowers only CompressedLeft, so the count that progress is worked out from is
    // kept here.
    if (b >= 0) GlueOf(Ctx).UncompressedLeft--;
    return b;
  };
  io.WriteByte = [](void* Ctx, uint8_t b) {
    TGlue& glue = GlueOf(Ctx);
    // The buffer is flushed when a byte arrives and finds it full, not when it becomes full. Up to
    // 32768 bytes can thus still be waiting when the encoder returns, and the FlushOut after it is
    // needed.
    if (glue.OutCount > kGlueBufSize - 1) {
      FlushOut(glue);
      PPMdProgress(glue);
    }
    glue.OutBuf[static_cast<std::size_t>(glue.OutCount++)] = b;
  };
  uint64_t n = 0;
  if (PPMdEncodeStream(params, io, symbols, n) != psOk) {
    Entry.Status = psNoMemory;
    g.InBuf.clear();
    g.OutBuf.clear();
    return 0;
  }
  FlushOut(g);
  PPMdProgress(g);
  Entry.BytesOut = n;

  // The default read routine accumulated the CRC in the register; a caller's routine keeps its own.
  if (!traditional && !Routines.ReadRoutine) Component.Crc32Val ^= 0xFFFFFFFFu;
  g.InBuf.clear();
  g.OutBuf.clear();
  // Tested before the short count: a cancel makes PPMdReadByte return -1, which also leaves n
  // below symbols and would otherwise be reported as psTruncated.
  if (g.Cancelled || Component.GetCancel()) {
    Entry.Status = psCancelled;
    return 0;
  }
  if (n < symbols) {
    Entry.Status = psTruncated;
    return 0;
  }
  if (g.WriteFailed) {
    Entry.Status = psTruncated;
    return 0;
  }
  return 1;
}

int ExtractPPMdStream(TZipCommon& Component, TStream& Archive, TStream& Output, const TPPMdRoutineRecord& Routines,
                      TPPMdEntry& Entry) {
  TGlue g;
  BeginRun(g, Component, Archive, Output, Routines, Entry, false);
  g.CompressedSize = Entry.CompressedSize;
  g.UncompressedSize = Entry.UncompressedSize;
  g.UncompressedLeft = Entry.UncompressedSize;
  g.CompressedLeft = Entry.CompressedSize;
  if (Entry.CompressedSize <= 0) {
    Entry.Status = psNoData;
    return 0;
  }
  const TEncryptionMethod em = Component.EncryptionMethod();
  // Taken from the component's current method, not from Entry.Encryption.
  g.Decrypt = em != emNone && em != emUnsupported && (IsAesMethod(em) || em == emZip_V2);
  g.ReadCrcKind = 0;
  g.InBuf.assign(kGlueBufSize, 0);
  g.OutBuf.assign(kGlueBufSize, 0);

  uint8_t wordBytes[2];
  int32_t got = 0;
  // Read directly rather than through FillIn, so no counter moves by itself. An entry of one byte
  // skips the read, leaves got at 0 and ends as psNoData.
  if (Entry.CompressedSize >= 2) got = GlueRead(g, wordBytes, 2, g.Decrypt, 0);
  if (got < 2) {
    Entry.Status = psNoData;
    g.InBuf.clear();
    g.OutBuf.clear();
    return 0;
  }
  // The word is part of the stored size: an entry of 102 compressed bytes leaves 100 for the
  // decoder. Without this, FillIn would ask for two bytes beyond the entry.
  g.CompressedSize -= 2;
  g.CompressedLeft -= 2;
  if (Entry.ComponentCompressedLeft) *Entry.ComponentCompressedLeft -= 2;
  const TPPMdParams params = PPMdParseWord(static_cast<uint16_t>(wordBytes[0] | (wordBytes[1] << 8)));

  TPPMdByteIO io;
  io.Ctx = &g;
  io.NextBlock = PPMdNextBlock;
  io.WriteBlock = PPMdWriteBlock;
  uint64_t written = 0;
  // Bounded by the entry's size, the end of its data and the cancel flag, whatever the data says.
  Entry.Status = PPMdDecodeBytes(params, io, Entry.UncompressedSize, written, Component.CancelPtr());
  // On cancel PPMdNextBlock returns no data, which looks to the decoder like input that ended
  // early; the flag restores the real cause.
  if (Entry.Status == psTruncated && g.Cancelled) Entry.Status = psCancelled;
  FlushOut(g);
  PPMdProgress(g);
  Entry.BytesOut = written;
  // The decoder isn't told of a failed write and may finish with psOk. An error it did report is
  // kept, as it came from the data.
  if (g.WriteFailed && Entry.Status == psOk) Entry.Status = psTruncated;
  g.InBuf.clear();
  g.OutBuf.clear();
  // Returns 1 even when decoding failed; from here on the caller must look at Entry.Status.
  return 1;
}

// ---- the extractor's decoders --------------------------------------------------------------

namespace {

int32_t HookWrite(const TDecodeHooks& Hooks, TStream* Output, const void* Buffer, int32_t Count) {
  // Without a writer the block counts as written, so an entry can be decoded in full with its
  // output dropped.
  if (!Hooks.BlockWriter) return Count;
  return static_cast<int32_t>(Hooks.BlockWriter(Output, static_cast<const uint8_t*>(Buffer), static_cast<uint32_t>(Count)));
}

}  // namespace

bool DecodeZipBZip2(TZipCommon* Component, TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
                    TDecodeEntry& Entry) {
  Entry.Result = 0;
  if (!Input) {
    Entry.Result = -4;
    return false;
  }
  try {
    TBzDecompressStream stream(Component, Hooks.Progress, Entry.UncompressedSize, Entry.RunTotal, Entry.CompressedSize,
                               nullptr, Input);
    stream.MultiStream = true;
    stream.CountComponentBytes = false;  // the extractor's writer keeps the counters
    stream.Reader = [&](void* Buffer, int32_t Count) -> int32_t {
      // Returning 0 tells the stream that the input has ended.
      if (!Hooks.BlockReader) return 0;
      const uint32_t got = Hooks.BlockReader(Input, static_cast<uint8_t*>(Buffer), static_cast<uint32_t>(Count));
      // Lowered by what really came, not by what was asked for.
      if (Hooks.Remaining) *Hooks.Remaining -= static_cast<int64_t>(got);
      return static_cast<int32_t>(got);
    };
    std::vector<uint8_t> buf(Bz2BufferSize);
    int64_t written = 0;
    for (;;) {
      if (Hooks.CancelFlag && *Hooks.CancelFlag) {
        Entry.Result = -5;
        return false;
      }
      const int32_t n = stream.Read(buf.data(), Bz2BufferSize);
      if (n > 0) {
        // Never more than the entry holds.
        const int64_t room = Entry.UncompressedSize >= 0 ? Entry.UncompressedSize - written : n;
        // With a size of 100, 90 bytes written and 20 decoded, room is 10: ten bytes are written,
        // and the surplus then ends the entry with -4. A negative size sets no limit.
        const int32_t put = static_cast<int32_t>(std::min<int64_t>(n, room < 0 ? 0 : room));
        if (put > 0 && HookWrite(Hooks, Output, buf.data(), put) != put) {
          Entry.Result = -2;
          return false;
        }
        written += put;
        if (put < n) {
          Entry.Result = -4;
          return false;
        }
      }
      // Looked at only after the block was written, so bytes decoded ahead of the damage still
      // reach the output.
      if (stream.DataError()) {
        Entry.Result = -4;
        return false;
      }
      if (stream.Finished()) break;
      // Input that gives nothing more without finishing must leave the loop, or it would spin;
      // StreamEnded below then decides whether the entry was complete.
      if (n <= 0) break;
    }
    if (!stream.StreamEnded()) {
      Entry.Result = -4;
      return false;
    }
    return true;
  } catch (const Ebz2libError&) {
    Entry.Result = -3;
    return false;
  } catch (...) {
    Entry.Result = -4;
    return false;
  }
}

bool DecodeZipPPMd(TZipCommon* Component, TStream* Input, TStream* Output, const TDecodeHooks& Hooks,
                   TDecodeEntry& Entry) {
  Entry.Result = 0;
  if (!Component || !Input) {
    Entry.Result = -4;
    return false;
  }
  TMemoryStream32 unused;  // the extractor's writer ignores the stream
  if (!Output) Output = &unused;
  TPPMdRoutineRecord r;
  // The last two parameters are ignored because the block reader deciphers on its own and no CRC
  // is wanted from it here.
  r.ReadRoutine = [&](TStream& In, void* Buffer, int32_t Count, bool, int) -> int32_t {
    if (!Hooks.BlockReader) return 0;
    const uint32_t got = Hooks.BlockReader(&In, static_cast<uint8_t*>(Buffer), static_cast<uint32_t>(Count));
    if (Hooks.Remaining) *Hooks.Remaining -= static_cast<int64_t>(got);
    return static_cast<int32_t>(got);
  };
  // Setting this routine also turns off the component's CRC in WriteOut and its remaining-bytes
  // count in PPMdWriteBlock, leaving both to the hook behind it.
  r.WriteRoutine = [&](TStream& Out, const void* Buffer, int32_t Count) { return HookWrite(Hooks, &Out, Buffer, Count); };
  // The extractor's writer reports progress itself.
  r.ProgressRoutine = Hooks.Progress ? Hooks.Progress : [](uint8_t, uint8_t) {};
  r.CancelFlag = Hooks.CancelFlag;
  TPPMdEntry e;
  e.CompressedSize = Entry.CompressedSize;
  e.UncompressedSize = Entry.UncompressedSize;
  e.Encryption = emNone;  // the block reader deciphers
  const int res = ExtractPPMdStream(*Component, *Input, *Output, r, e);
  // ExtractPPMdStream reports a compressed size of 0 as psNoData. For an entry that is also empty
  // when unpacked, that is the proper outcome and not an error.
  if (res == 0 && e.Status == psNoData && Entry.UncompressedSize == 0 && Entry.CompressedSize == 0) return true;
  switch (e.Status) {
    case psOk:
      // A known size must be met exactly, so 99 bytes of 100 give false; a negative size accepts
      // whatever count was decoded.
      return e.BytesOut == static_cast<uint64_t>(Entry.UncompressedSize) || Entry.UncompressedSize < 0;
    case psCancelled:
      Entry.Result = -5;
      return false;
    case psTruncated:
      Entry.Result = -3;
      return false;
    default:
      Entry.Result = -4;
      return false;
  }
}

// ---- the writer's encoders -----------------------------------------------------------------

namespace {

// Whether an entry's encryption byte enciphers (0-5 WinZip AES, 6 traditional).
bool Enciphers(uint8_t Encryption) { return Encryption <= emZip_V2; }

}  // namespace

bool EncodeZipBZip2(TStream32* Source, TStream* Dest, TCompressClass& Owner, int BlockSize) {
  if (!Source || !Dest) return false;
  const TCompressFileInfo* rec = Owner.CurrentEntryInfo();
  // Without a current entry the data is written plain, and its CRC is published.
  const uint8_t enc = rec ? rec->Encryption : static_cast<uint8_t>(emNone);
  try {
    const int64_t size = Source->Size();
    // An empty file is stored (the writer's header says so): no data, CRC 0.
    if (size == 0) {
      if (!Enciphers(enc)) Owner.SetRunCrc(0);
      return true;
    }
    const int threads = Owner.WorkerThreads > 0 ? Owner.WorkerThreads : TAheadPool::DefaultThreads();
    // The parallel path writes straight to Dest without a cipher filter, so an enciphered entry
    // must take the serial path below.
    if (threads > 1 && !Enciphers(enc) && BZip2SpansBlocks(size, BlockSize)) {
      // The blocks of one large entry on all workers; the CRC is taken as the input is read.
      uint32_t crc = 0xFFFFFFFFu;
      int64_t done = 0;
      TBlockIO io;
      io.Read = [&](uint8_t* Buffer, std::size_t Count) -> std::size_t {
        // Capped at 16 MiB, which keeps the count within int32_t. For a source of 20000000 bytes
        // and a large Count, the reads are 16777216 and then 3222784 bytes.
        const int32_t want = static_cast<int32_t>(std::min<int64_t>({size - done, static_cast<int64_t>(Count), int64_t{1} << 24}));
        if (want <= 0) return 0;
        const int32_t n = Source->Read(Buffer, want);
        if (n <= 0) return 0;
        crc = qp::prim::Crc32Raw(crc, Buffer, static_cast<std::size_t>(n));
        done += n;
        return static_cast<std::size_t>(n);
      };
      io.Write = [&](const uint8_t* Data, std::size_t Count) { WriteWholeBz2(*Dest, Data, Count); };
      int64_t reported = 0;
      io.Progress = [&](uint64_t Coded) {
        // Coded is a running total, so only its growth is taken off: reports of 900000 and 1800000
        // each lower the counter by 900000.
        Owner.SetBytesRemaining(Owner.BytesRemaining() - (static_cast<int64_t>(Coded) - reported));
        reported = static_cast<int64_t>(Coded);
        Owner.ReportEntryProgress(reported);
        EngineHost().ProcessMessages();
      };
      io.Cancelled = [&Owner] { return Owner.GetCancel(); };
      uint64_t coded = 0;
      if (!ParallelBZip2(io, BlockSize, threads, coded)) return false;
      if (done != size) return false;  // the source shrank: the entry is not written
      Owner.SetRunCrc(crc ^ 0xFFFFFFFFu);
      return !Owner.GetCancel();
    }
    TBZCompressStream stream(&Owner, {}, size, Dest, BlockSize, nullptr);
    if (Enciphers(enc)) stream.Encipher = CipherFilterFor(enc, true);
    std::vector<uint8_t> buf(Bz2BufferSize);
    uint32_t crc = 0xFFFFFFFFu;
    int64_t done = 0;
    while (done < size) {
      // Checked once per buffer, so a cancel takes effect before the next read.
      if (Owner.GetCancel()) return false;
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(size - done, Bz2BufferSize));
      const int32_t n = Source->Read(buf.data(), want);
      if (n <= 0) return false;  // the source shrank: the entry is not written
      crc = qp::prim::Crc32Raw(crc, buf.data(), static_cast<std::size_t>(n));
      stream.Write(buf.data(), n);
      done += n;
      Owner.ReportEntryProgress(done);
      EngineHost().ProcessMessages();
    }
    stream.Finish();
    // The CRC of the plain data is published only when the entry isn't enciphered.
    if (!Enciphers(enc)) Owner.SetRunCrc(crc ^ 0xFFFFFFFFu);
    return !Owner.GetCancel();
  } catch (const E_RAISE&) {
    // E_RAISE goes on to the caller; any other exception becomes a plain false.
    throw;
  } catch (...) {
    return false;
  }
}

bool EncodeZipPPMd(TStream32* Source, TStream* Dest, TCompressClass& Owner) {
  if (!Source || !Dest) return false;
  const TCompressFileInfo* rec = Owner.CurrentEntryInfo();
  const uint8_t enc = rec ? rec->Encryption : static_cast<uint8_t>(emNone);
  if (Source->Size() == 0) {  // stored by the writer, as above
    if (!Enciphers(enc)) Owner.SetRunCrc(0);
    return true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  TPPMdRoutineRecord r;
  // Because a read routine is given, CompressPPMdStream leaves the component's Crc32Val alone, and
  // the CRC gathered here is the one published at the end.
  r.ReadRoutine = [&](TStream& In, void* Buffer, int32_t Count, bool, int) -> int32_t {
    const int32_t n = In.Read(Buffer, Count);
    if (n > 0) crc = qp::prim::Crc32Raw(crc, Buffer, static_cast<std::size_t>(n));
    return n;
  };
  r.WriteRoutine = [&](TStream& Out, const void* Buffer, int32_t Count) -> int32_t {
    if (!Enciphers(enc)) return Out.Write(Buffer, Count);
    // The buffer is const and the cipher works in place, hence the copy. Blocks arrive in archive
    // order, starting with the two-byte word, so the cipher runs over the data in the order it is
    // stored.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
    FilterCryptBuffer(enc, copy.data(), Count, true);
    return Out.Write(copy.data(), Count);
  };
  r.ProgressRoutine = [&](uint8_t, uint8_t) {
    Owner.ReportEntryProgress(Source->Position());
    EngineHost().ProcessMessages();
  };
  r.CancelFlag = Owner.CancelPtr();
  TPPMdEntry e;
  e.UncompressedSize = -1;  // the source's size
  e.Encryption = static_cast<TEncryptionMethod>(enc);
  try {
    if (CompressPPMdStream(Owner, *Source, *Dest, r, e) != 1) return false;
  } catch (const E_RAISE&) {
    throw;
  } catch (...) {
    return false;
  }
  // Reached only after a complete run, so a short or failed entry publishes no CRC.
  if (!Enciphers(enc)) Owner.SetRunCrc(crc ^ 0xFFFFFFFFu);
  return !Owner.GetCancel();
}


bool EncodeBZip2Bytes(const uint8_t* Data, std::size_t Size, int BlockSize, TStream& Out) {
  try {
    if (BZip2SpansBlocks(static_cast<int64_t>(Size), BlockSize)) {
      // Its blocks on the workers that come free: the bytes the writer makes of a large entry.
      static const std::atomic<bool> never{false};
      // Null when no stop flag applies to the calling thread; the static flag that stays false
      // then takes its place, since the coder is passed a flag either way.
      const std::atomic<bool>* stop = TAheadPool::CurrentStop();
      BZip2OfBytes(Data, Size, BlockSize, TAheadPool::RunShared, stop ? *stop : never,
                   [&Out](const uint8_t* Chunk, std::size_t Count) { WriteWholeBz2(Out, Chunk, Count); });
      // A stopped run may leave Out incomplete, so its contents must not be used when this gives
      // false.
      return !(stop && stop->load());
    }
    TBZCompressStream stream(nullptr, {}, static_cast<int64_t>(Size), &Out, BlockSize, nullptr);
    for (std::size_t done = 0; done < Size;) {
      // Split into parts of at most 16 MiB because Write is given an int32_t count, while Size may
      // exceed that range.
      const int32_t part = static_cast<int32_t>(std::min<std::size_t>(Size - done, std::size_t{1} << 24));
      stream.Write(Data + done, part);
      done += static_cast<std::size_t>(part);
    }
    stream.Finish();
    return true;
  } catch (...) {
    return false;
  }
}

bool EncodePPMdBytes(const uint8_t* Data, std::size_t Size, TStream& Out) {
  struct TCtx {
    TStream* Out;
    // The write callback returns nothing, so a short write is remembered here. The encoder runs on
    // to its end, and the failure shows only in the final result.
    bool Failed = false;
  } ctx{&Out};
  const uint16_t word = PPMdWriterWord;
  const uint8_t wordBytes[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
  if (Out.Write(wordBytes, 2) != 2) return false;
  TPPMdByteIO io;
  io.Ctx = &ctx;
  io.WriteBlock = [](void* C, const uint8_t* Block, std::size_t Count) {
    auto& c = *static_cast<TCtx*>(C);
    if (c.Out->Write(Block, static_cast<int32_t>(Count)) != static_cast<int32_t>(Count)) c.Failed = true;
  };
  return PPMdEncodeBytes(PPMdParseWord(word), Data, Size, io) == psOk && !ctx.Failed;
}
