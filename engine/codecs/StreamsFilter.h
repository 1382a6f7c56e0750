// Filtering streams: they sit between a zip component and the archive stream and deflate,
// inflate, store or checksum entry data on the way, passing it through the cipher filter they
// are given (the traditional zip cipher or AES), and keep the owner's progress, cancel flag
// and remaining-bytes counter up to date. None of them owns Inner.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "engine/codecs/CodecRecord.h"
#include "engine/codecs/Deflate.h"
#include "engine/codecs/Inflate.h"
#include "engine/crypt/CipherFilter.h"
#include "engine/io/Streams.h"

// The platform's range error, raised by the 64-bit seeks for offsets beyond 32 bits.
class ERangeError : public std::out_of_range {
 public:
  ERangeError() : std::out_of_range("Range check error") {}
};

// Size of the filter buffers.
inline constexpr int32_t FilterBufferSize = 65536;
// Chunk of TStoreStream.StoreFrom.
inline constexpr int32_t StoreChunk = 102400;

class TCustomStream : public TStream32 {
 public:
  explicit TCustomStream(TStream* AInner);
  ~TCustomStream() override;
  TCustomStream(const TCustomStream&) = delete;
  TCustomStream& operator=(const TCustomStream&) = delete;

  TStream* Inner = nullptr;
  int64_t InnerPos = 0;
  TCodecRecord FZRec;  // the codec record of the inflate engine

 protected:
  // Puts Inner back where this stream left it when something else moved it.
  void RestoreInner();
  uint8_t* FBuffer = nullptr;
};

// Deflates what is written to it into Dest.
class TCompressStream : public TCustomStream {
 public:
  // Level 0..3 picks the deflate level from [0, 1, -1 (default), 9].
  TCompressStream(TStream* Dest, int Level, int Strategy);
  ~TCompressStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;

  virtual void InitDeflate(int Level, int Method, int MemLevel, int Strategy);
  // Flushes the encoder to the end of the stream; runs once.
  virtual void Finish();

  TCodecRecord& ZRec() { return FZRec; }
  bool Finished() const { return FFinished; }

  // Enciphers each output buffer before it goes to Dest; empty: none.
  TCipherFilter Encipher;

 private:
  void FlushBuffer(uint32_t Count);
  bool FCancel = false;
  bool FFinished = false;
  bool FInitOk = false;
};

// Inflates what is read from Source.
class TDecompressStream : public TCustomStream {
 public:
  // ADecipher deciphers each buffer read from Source; empty: none.
  TDecompressStream(TStream* Source, int WindowBits, TCipherFilter ADecipher = {});
  ~TDecompressStream() override;

  // Returns the bytes produced (0 once the data has ended), or a negative engine result:
  // -5 when the source ran out, -3 for bad data.
  int32_t Read(void* Buffer, int32_t Count) override;
  // As Read, but each refill reads at most MaxIn bytes (and never more than InLeft) and
  // subtracts what it read from InLeft.
  int32_t ReadLimited(void* Buffer, int64_t& InLeft, int32_t Count, int64_t MaxIn);
  int32_t Write(const void* Buffer, int32_t Count) override;
  // (0, soFromBeginning) restarts; forward seeks read and discard; returns TotalOut.
  int64_t Seek(int64_t Offset, int Origin) override;

  virtual void ResetInflate();
  virtual void EndInflate();
  virtual int InitInflate(int WindowBits);

  TCipherFilter Decipher;
  int32_t LastRefill = 0;
  bool StreamEnded() const { return FZRec.StreamEnd != 0; }
  int InitResult() const { return FInitResult; }

 private:
  int32_t DoRead(void* Buffer, int32_t Count, int64_t* InLeft, int64_t MaxIn);
  int FInitResult = 0;
};

// The copy record of the CRC copies.
struct TCopyInfo {
  uint32_t Crc = 0;
  int64_t* BytesLeft = nullptr;
  bool* CancelFlag = nullptr;
};

// Computes the CRC of what is written to it; the constructor copies Count bytes of Source.
class TCalcStreamCRC : public TStream32 {
 public:
  TCalcStreamCRC(TStream32* Source, TNotifyEvent AProgressEvent, bool* ACancelFlag, TCopyInfo* Info, int Width,
                 int64_t Count);

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;

  int Width = 32;
  uint32_t Crc = 0;  // the register, not inverted
  int64_t Copied = 0;

 private:
  TStream32* FSource;
};

// The CRC-32 register (not inverted) of Count bytes of Source (0 = all from the start);
// Source is left at position 0.
uint32_t CopyStreamWithCrc(TStream32* Source, TCopyInfo* Info, bool* ACancelFlag, TNotifyEvent AProgressEvent,
                           int64_t Count);

// The writer's pass-through for stored entries: the CRC, or the cipher filter when one is
// given, on the way to Dest.
class TStoreStream : public TCustomStream {
 public:
  TStoreStream(TStream* Dest, const TCopyInfo& Info, int AWidth, TCipherFilter AEncipher = {});

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;

  // Copies Count bytes of Source (0 = all from position 0) in 100 KB chunks; returns the
  // bytes really copied (stops on the cancel flag or a read of 0 bytes).
  virtual int64_t StoreFrom(TStream32* Source, int64_t Count);
  // StoreFrom with the store stream's cancel flag and the owner's progress event on Source.
  int64_t StoreStream(TStream32* Source);

  int Width = 32;
  TCipherFilter Encipher;
  uint32_t Crc = 0;  // the register, not inverted; kept only without a cipher filter
  bool* OwnerCancel = nullptr;
  TNotifyEvent OwnerProgress;
  uint64_t TotalIn = 0;

 private:
  TStream32* FSource = nullptr;
};

// The writers' driver: deflates the whole of Source (from its start) at the
// level of DeflateType into Dest through a compressing stream, which passes
// its output through Encipher when one is given. Record gives the starting CRC
// register, the progress counter and the cancel flag; ProgressRoutine is
// called with Owner as the data passes. Without a cipher filter Crc receives
// the finished CRC-32 (0 for an empty source).
// Returns false when the run was cancelled.
bool DeflateStream(TStream32* Source, TStream* Dest, const TCodecRecord& Record, const TNotifyEvent& ProgressRoutine,
                   TObject* Owner, TDeflateType DeflateType, uint32_t& Crc, const TCipherFilter& Encipher = {});
