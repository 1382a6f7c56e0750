/*
 * Converts entry data while it streams to or from another stream: raw deflate, inflate, plain
 * store or checksum only. The compressing and decompressing streams each work through a codec
 * record and a 64 KB buffer, which holds output on its way to Inner or input just read from it;
 * the cipher filter works in place on that buffer, after deflating and before inflating. InnerPos
 * remembers where Inner was left, so that the next operation resumes there. Compressed output is
 * complete only once Finish has run, and DeflateStream drives such a run from start to end.
 */
#include "engine/codecs/StreamsFilter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/ScopeExit.h"
#include "engine/base/EngineHost.h"

namespace {

// Takes and returns the bare register without any inversion. The callers start it at 0 for width
// 16 and at all ones for width 32.
uint32_t UpdateWidth(int width, uint32_t reg, const uint8_t* p, size_t n) {
  if (width == 16) return qp::prim::Crc16Update(static_cast<uint16_t>(reg), p, n);
  return qp::prim::Crc32Raw(reg, p, n);
}

void CheckRange(int64_t Offset) {
  if (Offset < std::numeric_limits<int32_t>::min() || Offset > std::numeric_limits<int32_t>::max())
    throw ERangeError();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TCustomStream::TCustomStream(TStream* AInner) : Inner(AInner) {
  FBuffer = new uint8_t[FilterBufferSize];
  InnerPos = Inner ? Inner->Position() : 0;
  FZRec.Alloc = CodecDefaultAlloc;
  FZRec.Free = CodecDefaultFree;
}

// Derived destructors run before this one, so the last flush of a compressing stream still finds
// its buffer.
TCustomStream::~TCustomStream() { delete[] FBuffer; }

void TCustomStream::RestoreInner() {
  if (Inner && Inner->Position() != InnerPos) Inner->SetPosition(InnerPos);
}

// ---------------------------------------------------------------------------------------------

TCompressStream::TCompressStream(TStream* Dest, int Level, int Strategy) : TCustomStream(Dest) {
  FZRec.NextOut = FBuffer;
  FZRec.AvailOut = FilterBufferSize;
  FZRec.Crc = 0xFFFFFFFFu;
  // Points at a flag of its own until an owner's flag replaces it, as DeflateStream does when its
  // record has one.
  FZRec.CancelFlag = &FCancel;
  // A level outside 0..3 is clamped to the nearest index: 7 becomes 3 and picks deflate level 9.
  int level = DeflateLevels[std::clamp(Level, 0, 3)];
  InitDeflate(level, 8, 8, Strategy);
}

void TCompressStream::InitDeflate(int Level, int Method, int MemLevel, int Strategy) {
  FInitOk = DeflateInit2(FZRec, Level, Method, -15, MemLevel, Strategy) == Z_DEF_OK;
}

TCompressStream::~TCompressStream() {
  try {
    // NextIn may still point into the buffer of the last Write call, which the caller can have
    // released by now, so no input may be left for the final Deflate calls.
    FZRec.AvailIn = 0;
    Finish();
  } catch (...) {
    // A failed final write is the writer's to notice through the archive's size and CRC.
  }
}

// Sends the first Count bytes of the buffer to Inner and empties it. Enciphering overwrites the
// buffer, so it must come before the write and run once per buffer. Write and Finish call this
// with a full buffer, except for the remainder at the end of the stream.
void TCompressStream::FlushBuffer(uint32_t Count) {
  if (Encipher) Encipher(FBuffer, static_cast<int32_t>(Count));
  Inner->WriteBuffer(FBuffer, static_cast<int32_t>(Count));
  InnerPos = Inner->Position();
  FZRec.NextOut = FBuffer;
  FZRec.AvailOut = FilterBufferSize;
}

int32_t TCompressStream::Write(const void* Buffer, int32_t Count) {
  if (!FInitOk || FFinished || Count <= 0) return Count;
  FZRec.NextIn = static_cast<const uint8_t*>(Buffer);
  FZRec.AvailIn = static_cast<uint32_t>(Count);
  RestoreInner();
  while (FZRec.AvailIn > 0 && !(FZRec.CancelFlag && *FZRec.CancelFlag)) {
    uint32_t before = FZRec.AvailIn;
    int rc = Deflate(FZRec, Z_DEF_NO_FLUSH);
    // Counts input consumed by the encoder, not output written, so the counter follows the
    // uncompressed size.
    if (FZRec.BytesLeft) *FZRec.BytesLeft -= static_cast<int64_t>(before - FZRec.AvailIn);
    if (FZRec.AvailOut == 0) FlushBuffer(FilterBufferSize);
    Progress(this);
    if (rc != Z_DEF_OK && rc != Z_DEF_BUF_ERROR) break;
  }
  return Count;
}

void TCompressStream::Finish() {
  if (FFinished) return;
  // Set before the work starts: if a write throws, the destructor's call returns at once instead
  // of ending the encoder a second time.
  FFinished = true;
  if (!FInitOk) return;
  // Ends the encoder on each way out, a throwing FlushBuffer included.
  const auto end = OnScopeExit([this] { DeflateEnd(FZRec); });
  RestoreInner();
  for (;;) {
    if (FZRec.CancelFlag && *FZRec.CancelFlag) break;
    int rc = Deflate(FZRec, Z_DEF_FINISH);
    // Z_DEF_OK with no room left means that more output is pending, so the buffer is emptied and
    // Deflate called again.
    if (rc == Z_DEF_OK && FZRec.AvailOut == 0) {
      FlushBuffer(FilterBufferSize);
      continue;
    }
    break;  // stream end, room left, or an error
  }
  // What the loop left behind: with AvailOut at 65000, 65536 - 65000 = 536 bytes are still to be
  // written.
  uint32_t n = FilterBufferSize - FZRec.AvailOut;
  if (n > 0) FlushBuffer(n);
}

int32_t TCompressStream::Read(void*, int32_t) { return -1; }

// Serves only as a position query and answers in uncompressed bytes taken in; real moves return
// -1.
int64_t TCompressStream::Seek(int64_t Offset, int Origin) {
  CheckRange(Offset);
  if (Offset == 0 && Origin == soFromCurrent) return static_cast<int64_t>(FZRec.TotalIn);
  return -1;
}

// ---------------------------------------------------------------------------------------------

TDecompressStream::TDecompressStream(TStream* Source, int WindowBits, TCipherFilter ADecipher)
    : TCustomStream(Source), Decipher(std::move(ADecipher)) {
  FZRec.NextIn = FBuffer;
  // Starting with no input makes the first read refill the buffer.
  FZRec.AvailIn = 0;
  FInitResult = InitInflate(WindowBits);
}

int TDecompressStream::InitInflate(int WindowBits) {
  return InflateInit(FZRec, WindowBits, kCodecRecordSize);
}

void TDecompressStream::ResetInflate() {
  InflateReset(FZRec);
  FZRec.NextIn = FBuffer;
  FZRec.AvailIn = 0;
}

void TDecompressStream::EndInflate() {
  if (FZRec.State) InflateEnd(FZRec);
}

TDecompressStream::~TDecompressStream() {
  // Example: with InnerPos at 65536 and 100 bytes not yet inflated, the source is set to 65436,
  // where the data after the entry begins.
  try {
    // The source stands right behind the compressed bytes the inflater consumed.
    if (Inner && FZRec.AvailIn > 0) Inner->SetPosition(InnerPos - static_cast<int64_t>(FZRec.AvailIn));
  } catch (...) {
  }
  EndInflate();
}

// Shared by Read and ReadLimited; InLeft is null for the unlimited form. Input left in FBuffer
// stays there for the next call, so a refill happens only when AvailIn is 0.
int32_t TDecompressStream::DoRead(void* Buffer, int32_t Count, int64_t* InLeft, int64_t MaxIn) {
  if (Count <= 0) return 0;
  if (!FZRec.State) return Z_INF_STREAM_ERROR;
  FZRec.NextOut = static_cast<uint8_t*>(Buffer);
  FZRec.AvailOut = static_cast<uint32_t>(Count);
  RestoreInner();
  while (FZRec.AvailOut > 0) {
    if ((FZRec.CancelFlag && *FZRec.CancelFlag) || Cancelled()) break;
    if (FZRec.AvailIn == 0) {
      int64_t want = std::min<int64_t>(Count, FilterBufferSize);
      if (InLeft) want = std::min<int64_t>({want, MaxIn, std::max<int64_t>(*InLeft, 0)});
      // At the end of the source or the limit n is 0 and Inflate is called with no input; its
      // negative result then ends the loop.
      int32_t n = want > 0 ? Inner->Read(FBuffer, static_cast<int32_t>(want)) : 0;
      if (n < 0) n = 0;
      InnerPos += n;
      if (InLeft) {
        *InLeft -= n;
        LastRefill = n;
      }
      if (n > 0) {
        // Each byte must pass the cipher once and in order, so this is done right at the refill
        // and not when the bytes are inflated.
        if (Decipher) Decipher(FBuffer, n);
        Progress(this);
      }
      FZRec.NextIn = FBuffer;
      FZRec.AvailIn = static_cast<uint32_t>(n);
    }
    int rc = Inflate(FZRec, 0);
    if (rc == Z_INF_STREAM_END) {
      FZRec.StreamEnd = 1;
      break;
    }
    if (rc < 0) return rc;
  }
  // The bytes really produced: at the end of the data this is less than Count, then 0.
  return Count - static_cast<int32_t>(FZRec.AvailOut);
}

int32_t TDecompressStream::Read(void* Buffer, int32_t Count) { return DoRead(Buffer, Count, nullptr, 0); }

int32_t TDecompressStream::ReadLimited(void* Buffer, int64_t& InLeft, int32_t Count, int64_t MaxIn) {
  return DoRead(Buffer, Count, &InLeft, MaxIn);
}

int32_t TDecompressStream::Write(const void*, int32_t) { return -1; }

int64_t TDecompressStream::Seek(int64_t Offset, int Origin) {
  CheckRange(Offset);
  const int64_t total = static_cast<int64_t>(FZRec.TotalOut);
  if (Offset == 0 && Origin == soFromBeginning) {
    ResetInflate();
    // A restart goes to position 0 of Inner, so it fits only a source whose compressed data begins
    // there.
    if (Inner) Inner->SetPosition(0);
    InnerPos = 0;
    return static_cast<int64_t>(FZRec.TotalOut);
  }
  int64_t skip = -1;
  // With 1000 bytes produced, a seek to 1500 from the beginning skips 500. A target of 400 leaves
  // skip at -1, so nothing moves and 1000 is returned.
  if (Origin == soFromCurrent && Offset >= 0) skip = Offset;
  else if (Origin == soFromBeginning && Offset > total) skip = Offset - total;
  if (skip > 0) {
    uint8_t scratch[4096];
    while (skip > 0) {
      int32_t n = Read(scratch, static_cast<int32_t>(std::min<int64_t>(skip, sizeof scratch)));
      // The end of the data or an error stops the skip early, so the position returned can be less
      // than the one asked for.
      if (n <= 0) break;
      skip -= n;
    }
  }
  return static_cast<int64_t>(FZRec.TotalOut);
}

// ---------------------------------------------------------------------------------------------

TCalcStreamCRC::TCalcStreamCRC(TStream32* Source, TNotifyEvent AProgressEvent, bool* ACancelFlag, TCopyInfo* Info,
                               int AWidth, int64_t Count)
    : Width(AWidth == 16 ? 16 : 32), FSource(Source) {
  // The copy runs at the end of this constructor, so the register, the event and the counter must
  // be set before it.
  Crc = Width == 16 ? 0u : 0xFFFFFFFFu;
  if (Source) Source->ProgressEvent = AProgressEvent;
  CopyProgressEvent = AProgressEvent;
  CancelFlag = ACancelFlag;
  BytesLeft = Info ? Info->BytesLeft : nullptr;
  if (Source) Copied = CopyFrom(*Source, Count);
}

int32_t TCalcStreamCRC::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  Crc = UpdateWidth(Width, Crc, static_cast<const uint8_t*>(Buffer), static_cast<size_t>(Count));
  if (FSource && FSource->ProgressEvent) {
    // Lowered before the event is called, so that the handler sees the new value.
    if (BytesLeft) *BytesLeft -= Count;
    FSource->ProgressEvent(FSource);
  }
  return Count;
}

int32_t TCalcStreamCRC::Read(void*, int32_t) { return -1; }
int64_t TCalcStreamCRC::Seek(int64_t, int) { return -1; }

uint32_t CopyStreamWithCrc(TStream32* Source, TCopyInfo* Info, bool* ACancelFlag, TNotifyEvent AProgressEvent,
                           int64_t Count) {
  uint32_t crc;
  {
    TCalcStreamCRC calc(Source, std::move(AProgressEvent), ACancelFlag, Info, 32, Count);
    Source->SetPosition(0);
    crc = calc.Crc;
  }
  return crc;
}

// ---------------------------------------------------------------------------------------------

TStoreStream::TStoreStream(TStream* Dest, const TCopyInfo& Info, int AWidth, TCipherFilter AEncipher)
    : TCustomStream(Dest), Width(AWidth == 16 ? 16 : 32), Encipher(std::move(AEncipher)) {
  Crc = Width == 16 ? 0u : 0xFFFFFFFFu;
  BytesLeft = Info.BytesLeft;
  OwnerCancel = Info.CancelFlag;
  FZRec.NextOut = FBuffer;
  FZRec.AvailOut = FilterBufferSize;
}

int32_t TStoreStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  if (Encipher) {
    // Enciphered in the filter buffer so that the caller's bytes stay as they are.
    int32_t done = 0;
    while (done < Count) {
      // A chunk of 102400 bytes passes the cipher as 65536 and then 36864 bytes.
      int32_t n = std::min(Count - done, FilterBufferSize);
      std::memcpy(FBuffer, p + done, static_cast<size_t>(n));
      Encipher(FBuffer, n);
      Inner->WriteBuffer(FBuffer, n);
      done += n;
    }
  } else {
    Crc = UpdateWidth(Width, Crc, p, static_cast<size_t>(Count));
    Inner->WriteBuffer(p, Count);
  }
  TotalIn += static_cast<uint64_t>(Count);
  if (BytesLeft) *BytesLeft -= Count;
  if (FSource && FSource->ProgressEvent) FSource->ProgressEvent(FSource);
  return Count;
}

int64_t TStoreStream::StoreFrom(TStream32* Source, int64_t Count) {
  if (!Source) return 0;
  // Only a Count of 0 rewinds the source; any other count copies from where the source stands.
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  FSource = Source;
  Source->ProgressEvent = OwnerProgress;
  // Small sources get a buffer of their own size, and the lower bound of 1 keeps it from being
  // empty when Count is 0.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(StoreChunk, std::max<int64_t>(Count, 1))));
  int64_t done = 0;
  bool* cancel = OwnerCancel ? OwnerCancel : CancelFlag;
  while (done < Count) {
    // The cancel flag is tested right after this, so a cancel raised while messages are handled
    // stops the copy before the next read.
    EngineHost().ProcessMessages();
    if (cancel && *cancel) break;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), Count - done));
    int32_t got = Source->Read(chunk.data(), n);
    if (got <= 0) break;
    Write(chunk.data(), got);
    done += got;
  }
  // Write reports progress through FSource, so later direct writes must not reach a source that
  // may be gone.
  FSource = nullptr;
  return done;
}

int64_t TStoreStream::StoreStream(TStream32* Source) {
  if (!Source) return 0;
  Source->CancelFlag = OwnerCancel ? OwnerCancel : CancelFlag;
  return StoreFrom(Source, 0);
}

int32_t TStoreStream::Read(void*, int32_t) { return -1; }

int64_t TStoreStream::Seek(int64_t Offset, int Origin) {
  CheckRange(Offset);
  if (Offset == 0 && Origin == soFromCurrent) return static_cast<int64_t>(TotalIn);
  return -1;
}

// ---------------------------------------------------------------------------------------------

bool DeflateStream(TStream32* Source, TStream* Dest, const TCodecRecord& Record, const TNotifyEvent& ProgressRoutine,
                   TObject* Owner, TDeflateType DeflateType, uint32_t& Crc, const TCipherFilter& Encipher) {
  bool* cancel = Record.CancelFlag;
  uint64_t passed = 0;
  uint32_t reg = 0;
  {
    TCompressStream cs(Dest, static_cast<int>(DeflateType), 0);
    TCodecRecord& z = cs.ZRec();
    z.Crc = Record.Crc;
    z.BytesLeft = Record.BytesLeft;
    if (cancel) z.CancelFlag = cancel;
    cs.Encipher = Encipher;
    if (ProgressRoutine) {
      // Copies the routine because Source keeps this event after the function returns. Owner is
      // held as a bare pointer and must live as long as Source can call the event.
      TNotifyEvent progress = [ProgressRoutine, Owner](TObject*) { ProgressRoutine(Owner); };
      cs.ProgressEvent = progress;
      cs.CopyProgressEvent = progress;
      Source->ReadProgressEvent = progress;
    }
    cs.CancelFlag = cancel;
    Source->CancelFlag = cancel;
    cs.CopyFrom(*Source, 0);
    // Called here and not left to the destructor, which swallows exceptions: a failed final write
    // must reach the caller.
    cs.Finish();
    passed = z.TotalIn;
    reg = z.Crc;
  }
  if (!Encipher) {
    Crc = reg ^ 0xFFFFFFFFu;
    // A record with a starting register of 0 would turn into 0xFFFFFFFF for an empty source; one
    // starting at all ones gives 0 already.
    if (passed == 0 && Crc == 0xFFFFFFFFu) Crc = 0;
  }
  return !(cancel && *cancel);
}
