// The engine's streams: 64-bit positions, sizes and copy counts; failed opens show as an
// invalid handle (-1) instead of an exception; hooks through which the owning component
// sees progress, asks for cancellation and counts the bytes still to process.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/Consts.h"

class TStream32;

// What a temporary stream needs of the component that owns it (the component base implements
// it): the run's cancel flag, its error report and its archive byte count.
class TStreamOwner {
 public:
  virtual bool* StreamCancelFlag() = 0;
  virtual void StreamError(int ECode, const std::string& FileName) = 0;
  virtual int64_t StreamArchiveBytes() = 0;

 protected:
  ~TStreamOwner() = default;
};

// Errors of the streams. A short read or write carries the counts asked for and done.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EReadError : public EStreamError {
 public:
  EReadError(const std::string& msg, int64_t requested, int64_t done)
      : EStreamError(msg), Requested(requested), Done(done) {}
  int64_t Requested;
  int64_t Done;
};

class EWriteError : public EStreamError {
 public:
  EWriteError(const std::string& msg, int64_t requested, int64_t done)
      : EStreamError(msg), Requested(requested), Done(done) {}
  int64_t Requested;
  int64_t Done;
};

// An operating-system call failed; ErrorCode is the errno value.
class EOSError : public std::runtime_error {
 public:
  EOSError(const std::string& msg, int code) : std::runtime_error(msg), ErrorCode(code) {}
  int ErrorCode;
};

// Open modes of TFileStream32: access in the low two bits, sharing in bits 4-7 (sharing
// has no meaning on this host and is ignored).
inline constexpr uint16_t fmCreate = 0xFFFF;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
// With fmOpenRead: a pipe, socket or character device under the name is refused at once
// (errno EINVAL) instead of opened, as for an archive the user named: opening a pipe waits for
// a writer and reading a device may never end. Files and disks open as usual.
inline constexpr uint16_t fmNoWait = 0x0100;

// Seek origins.
inline constexpr int soFromBeginning = 0;
inline constexpr int soFromCurrent = 1;
inline constexpr int soFromEnd = 2;

// Chunk of the stream copies.
inline constexpr int32_t StreamCopyChunk = 0x20000;
// Growth step of the memory streams.
inline constexpr int64_t MemoryDelta = 0x2000;

// Positioned reads and writes that go on after interruptions and short transfers: they
// return the bytes moved, fewer only at the end of the file or on failure (a write that
// moves nothing sets ENOSPC). The file position of the handle is not used.
int32_t PreadFd(int fd, void* buffer, int32_t count, int64_t pos);
int64_t PwriteFd(int fd, const void* buffer, int64_t count, int64_t pos);

// The abstract stream.
class TStream : public TObject {
 public:
  ~TStream() override = default;

  virtual int64_t GetSize();                     // default: seek to the end and back
  virtual void SetSize(int64_t NewSize);         // default: EStreamError
  // Reads up to Count bytes; returns the bytes read (0 at the end or on failure).
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Writes up to Count bytes; returns the bytes written (short on failure).
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Origin soFromBeginning, soFromCurrent or soFromEnd; returns the new position, -1 on failure.
  virtual int64_t Seek(int64_t Offset, int Origin) = 0;

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soFromBeginning); }
  int64_t Size() { return GetSize(); }

  // Read or write exactly Count bytes or raise EReadError / EWriteError with the real count.
  void ReadBuffer(void* Buffer, int32_t Count);
  void WriteBuffer(const void* Buffer, int32_t Count);
};

// (Stream, Archive, SameVolume, TempFileName): puts the temporary over the archive; raises on
// failure.
using TMoveTempEvent = std::function<void(TStream32* Stream, const std::string& Archive, bool SameVolume,
                                          const std::string& TempFileName)>;
// (Stream, Archive, var Cancel, TempFileName): fired before the move; may cancel it.
using TMoveBeginEvent = std::function<void(TStream32* Stream, const std::string& Archive, bool& Cancel,
                                           const std::string& TempFileName)>;
// (ECode, FileName): a report through the owner's error operation (disk full while moving).
using TStreamErrorEvent = std::function<void(int ECode, const std::string& FileName)>;

// Base of the engine streams: hooks and the 64-bit copy.
class TStream32 : public TStream {
 public:
  // Copies Count bytes from Source (Count 0: all of Source from its start) in chunks of
  // 128 KB, processing pending window messages before each chunk and stopping when the
  // cancel flag is set. Returns the bytes copied. A short read raises EReadError, a short
  // write EWriteError; both carry the bytes copied until then in Done.
  virtual int64_t CopyFrom(TStream& Source, int64_t Count);

  // Hooks, all set by the owner; empty when the stream is made.
  TNotifyEvent CopyProgressEvent;   // installed as ProgressEvent when a copy starts
  bool* CopyCancelFlag = nullptr;   // the flag the running copy watches
  TNotifyEvent ProgressEvent;       // fired by Progress
  bool* CancelFlag = nullptr;       // the owning component's cancel flag
  int64_t* BytesLeft = nullptr;     // bytes still to process, decreased as data passes
  TNotifyEvent ReadProgressEvent;   // fired after reads
  TMoveTempEvent MoveTempEvent;
  TMoveBeginEvent MoveBeginEvent;
  TNotifyEvent MoveEndEvent;

 protected:
  void Progress(TObject* Sender) {
    if (ProgressEvent) ProgressEvent(Sender);
  }
  bool Cancelled() const { return CancelFlag && *CancelFlag; }
};

// Stream over an operating-system file descriptor; does not close a descriptor it was given.
class THandleStream32 : public TStream32 {
 public:
  explicit THandleStream32(int AHandle);

  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;  // raises EOSError when the file cannot be cut or grown
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;

  int Handle = -1;  // -1: none (a failed open)
};

// Opens (or with fmCreate creates) a named file. A failed open never raises: Handle is -1.
class TFileStream32 : public THandleStream32 {
 public:
  TFileStream32(const std::string& FileName, uint16_t Mode);
  ~TFileStream32() override;
  TFileStream32(const TFileStream32&) = delete;
  TFileStream32& operator=(const TFileStream32&) = delete;

 protected:
  TFileStream32() : THandleStream32(-1) {}
};

// A file read through a large buffer (an archive being listed, tested or extracted): reads
// and seeks inside the buffered window cost no system call; a read outside it refills the
// window at the new position, and a read of StraightRead bytes or more that the window does
// not hold goes straight to the file. Reads are positioned (pread), so the descriptor's own
// offset never moves: other readers of Handle use positioned reads of their own. Writing or
// resizing drops the window first.
class TBufferedReadStream32 : public TFileStream32 {
 public:
  static constexpr int32_t DefaultBufferSize = 256 * 1024;
  static constexpr int32_t StraightRead = 32 * 1024;

  TBufferedReadStream32(const std::string& FileName, uint16_t Mode, int32_t BufferSize = DefaultBufferSize);

  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  // Seek to Pos and Read of Count bytes in one step, when the window holds them all and no
  // read progress is reported: small records read entry by entry cost a copy. -1 otherwise
  // (nothing done).
  int32_t ReadHeldAt(int64_t Pos, void* Buffer, int32_t Count) {
    if (ReadProgressEvent || Pos < FBufAt || Count < 0 || Pos + Count > FBufAt + FBufLen) return -1;
    std::memcpy(Buffer, FBuf.data() + (Pos - FBufAt), static_cast<std::size_t>(Count));
    FPos = Pos + Count;
    return Count;
  }

 private:
  // Reads the window at FPos; false when nothing is there.
  bool Fill();
  std::vector<uint8_t> FBuf;  // allocated by the first read
  int32_t FBufferSize;
  int64_t FBufAt = 0;   // file position of FBuf[0]
  int32_t FBufLen = 0;  // valid bytes in FBuf
  int64_t FPos = 0;
};

// Stream over a memory block. 32-bit inside: the block holds at most 2 GiB - 1 bytes.
class TCustomMemoryStream32 : public TStream32 {
 public:
  void SetPointer(void* AMemory, int64_t ASize);
  void* Memory() const { return FMemory; }

  int64_t GetSize() override { return FSize; }
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  int32_t Write(const void*, int32_t) override { return 0; }

 protected:
  void* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// Growable memory block: the capacity is a multiple of 8 KB, and writes past it grow it by
// half again at least.
class TMemoryStream32 : public TCustomMemoryStream32 {
 public:
  TMemoryStream32() = default;
  ~TMemoryStream32() override;
  TMemoryStream32(const TMemoryStream32&) = delete;
  TMemoryStream32& operator=(const TMemoryStream32&) = delete;

  void SetSize(int64_t NewSize) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

  void Clear();
  int64_t Capacity() const { return FCapacity; }
  void SetCapacity(int64_t NewCapacity);

  // Loads the whole source from its start. Raises as ReadBuffer on a short read.
  virtual void LoadFromStream(TStream& Source);
  // Loads a file opened with fmOpenRead | fmShareDenyWrite; a failed open changes nothing.
  virtual void LoadFromFile(const std::string& FileName);

 protected:
  // Settles the capacity (rounded up to MemoryDelta unless it equals the size) and returns
  // the block; raises EStreamError "Out of memory while expanding memory stream".
  virtual void* Realloc(int64_t& NewCapacity);

  int64_t FCapacity = 0;
};

// The zip archive comment being edited.
class TMainCommentStream : public TMemoryStream32 {
 public:
  TMainCommentStream() = default;

  // Copies the comment from its first byte (at most Count bytes), then Position is 0.
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;  // sets Changed
  void LoadFromStream(TStream&) override {}
  void LoadFromFile(const std::string&) override {}

  // Empties the stream and copies Count bytes of Source from its current position (which
  // becomes CommentPos). Returns the bytes copied.
  int64_t LoadComment(const std::string& AArchiveName, TStream& Source, int64_t Count);
  // False exactly when Len equals Size and the bytes equal the held ones.
  bool IsChanged(const void* Text, int32_t Len);
  // Replaces the held text; see the source for the empty-text case.
  bool SetComment(const void* Text, int32_t Len);

  bool Changed = false;
  std::string ArchiveName;
  uint32_t EndSignature = 0;
  int64_t EndRecordPos = 0;
  int64_t CentralDirPos = 0;
  int64_t CommentPos = 0;
};

// A writer's new archive. With fmCreate a new temporary file is made beside TargetName
// (else in TempDir, else in the private temporary folder) and Commit puts it over the
// target; any other mode opens TargetName itself.
//
// Commit is explicit: a stream destroyed without a successful Commit deletes its temporary
// and leaves the target as it was. The destructor never raises.
class TTempFileStream : public TFileStream32 {
 public:
  TTempFileStream(TStreamOwner* AOwner, uint16_t Mode, const std::string& ATargetName,
                  const std::string& TempDir);
  ~TTempFileStream() override;

  // With Gather set (before the first write), a temporary keeps its position itself and
  // gathers writes in a buffer that goes to the file when the writes leave it, before reads
  // and resizing, on Flush and at Commit: a writer's small header writes and its one patch of
  // each header cost no system call of their own. The file descriptor alone then does not
  // show the stream's position or its last writes.
  bool Gather = false;
  // Writes the gathered bytes; false (errno set) on failure.
  bool Flush();
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;
  // As TStream32::CopyFrom, but reads with Source.Read, stops early at a read of 0 bytes
  // and returns the bytes really copied. A short write raises EWriteError.
  int64_t CopyFrom(TStream& Source, int64_t Count) override;
  // Up to Count bytes of the open file Fd (from its offset) copied by the kernel to the
  // stream's position, after the gathered bytes; the count copied, 0 when the kernel cannot
  // copy between the two, -1 on failure (errno set).
  int64_t CopyFromFd(int Fd, int64_t Count);
  // Up to Count bytes (at most 1 MB) read from the open file Fd straight into the gathered
  // writes at the stream's position (which must be gathering); the count read, 0 at the end
  // of the file, -1 when reading failed, -2 when writing the gathered bytes failed (errno set).
  int32_t ReadFromFd(int Fd, int32_t Count);

  // Replaces the target with the complete temporary. Returns true when the target now holds
  // the new archive (or when the stream is not a temporary); false when cancelled (the
  // temporary is deleted, the target untouched). Raises when the move fails, after
  // reporting 25160 "Disk full" through ErrorEvent for a full disk; the target is then
  // untouched and the temporary deleted.
  bool Commit();

  bool IsTemp = false;
  // Flushed to the disk before it takes the target's name. A writer clears it for a new
  // archive whose sources stay: a crash then loses at most that archive, never a file of the
  // user's; an existing target is always replaced by a flushed file.
  bool Durable = true;
  std::string TargetName;
  TStreamOwner* Owner = nullptr;
  uint16_t OpenMode = 0;
  std::string FileName;  // the name actually opened
  // The owner's archive byte count; MoveEndEvent fires after the move when it exceeds
  // 65,536 (without it: the temporary's size). Bound to the owner's ArchiveSize.
  std::function<int64_t()> ArchiveBytes;
  TStreamErrorEvent ErrorEvent;

 private:
  void Discard() noexcept;
  bool FDone = false;
  // Bytes for the file range from FBufAt. Growing it leaves the new bytes as they are: they
  // are written right after.
  class TGathered {
   public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    uint8_t* data() { return data_.get(); }
    void clear() { size_ = 0; }
    void reserve(std::size_t Count);
    void resize(std::size_t Count) {
      if (Count > capacity_) reserve(std::max(Count, 2 * capacity_));
      size_ = Count;
    }

   private:
    std::unique_ptr<uint8_t[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
  };
  TGathered FBuf;
  int64_t FBufAt = 0;
  int64_t FPos = 0;
  int64_t FFileSize = 0;      // of the file itself, without the buffer
};

// A writer's archive built in memory; Commit writes the image to the target (by the owner's
// MoveTempEvent when bound, else beside the target and renamed over it).
class TTempMemStream : public TMemoryStream32 {
 public:
  TTempMemStream(TStreamOwner* AOwner, uint16_t Mode, const std::string& ATargetName);
  ~TTempMemStream() override = default;

  // As TStream32::CopyFrom; returns the bytes really copied.
  int64_t CopyFrom(TStream& Source, int64_t Count) override;
  // As TTempFileStream::Commit.
  bool Commit();

  TStreamOwner* Owner = nullptr;
  uint16_t OpenMode = 0;
  bool IsTemp = false;
  std::string TargetName;
  std::string TempName;
  TStreamErrorEvent ErrorEvent;

 private:
  bool FDone = false;
};

// Reading names from streams (engine global helpers that need a stream).
// A text ended by a zero byte (at most 256 bytes) at Pos; Pos moves behind its zero byte.
void ReadZStringAt(TStream& Stream, int64_t& Pos, std::string& S);
// Len bytes (at most 511) from the stream's position; only what was really read.
void ReadStringFromStream(TStream& Stream, int Len, std::string& S);
// Len bytes at Pos; Pos moves by Len.
void ReadStringAt(TStream& Stream, int64_t& Pos, int Len, std::string& S);
