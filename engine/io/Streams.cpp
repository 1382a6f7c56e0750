/*
 * Implements the engine's streams over file handles and memory blocks. The base class builds exact
 * reads, exact writes and a default size on the virtual Seek, Read and Write. Plain file streams
 * use the handle's own offset, while the buffered reader and a gathering temporary stream keep
 * their position in FPos and pass it with each system call, so the two ways must not be mixed on
 * one handle. Temporary streams collect a new archive and put it in the target's place only in
 * Commit; a temporary file that is not committed is deleted when its stream is destroyed.
 */
#include "engine/io/Streams.h"

#include "platform/fileops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/ScopeExit.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "platform/fileops.h"
#include "platform/tempfiles.h"

namespace {

constexpr int64_t kMaxMemoryStream = INT32_MAX;  // memory streams are 32-bit inside
constexpr int64_t kMoveEndThreshold = 65536;
constexpr uint32_t kEndOfCentralDirSig = 0x06054B50;

void PumpMessages() { EngineHost().ProcessMessages(); }

// Opens a file by the engine's mode convention; -1 on failure. A folder is not a file.
int OpenByMode(const std::string& name, uint16_t mode) {
  if (name.empty()) return -1;
  // fmCreate is compared as a whole before single bits are tested, so its bits are not mistaken
  // for flags. Only a read-only open takes the no-wait path.
  if (mode != fmCreate && (mode & fmNoWait) != 0 && (mode & 3) == 0)
    return qp::platform::OpenFileForReading(name, true);
  int flags = O_CLOEXEC;
  if (mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // The low two bits select the access; 3 is refused. The sharing bits have no effect on the
    // flags.
    switch (mode & 3) {
      case 0: flags |= O_RDONLY; break;
      case 1: flags |= O_WRONLY; break;
      case 2: flags |= O_RDWR; break;
      default: return -1;
    }
  }
  int fd;
  do {
    fd = open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  // A folder can be opened for reading, so it is sorted out here. errno is set after close, which
  // could otherwise overwrite it.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// Repeats short reads until count is reached, the data ends or an error occurs. The result does
// not tell the end from an error.
int32_t ReadFd(int fd, void* buffer, int32_t count) {
  if (fd < 0 || count <= 0 || !buffer) return 0;
  char* p = static_cast<char*>(buffer);
  int32_t total = 0;
  while (total < count) {
    const ssize_t n = read(fd, p + total, static_cast<size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // a failure counts as the bytes read so far
    }
    if (n == 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

int32_t WriteFd(int fd, const void* buffer, int32_t count) {
  if (fd < 0 || count <= 0 || !buffer) return 0;
  const char* p = static_cast<const char*>(buffer);
  int32_t total = 0;
  while (total < count) {
    const ssize_t n = write(fd, p + total, static_cast<size_t>(count - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      // A write of 0 bytes sets no error code, so one is supplied; IsDiskFull then recognizes the
      // case.
      errno = ENOSPC;
      break;
    }
    total += static_cast<int32_t>(n);
  }
  return total;
}

bool IsDiskFull(int code) { return code == ENOSPC || code == EDQUOT; }

// Inside a handler: the system error code of the exception being handled (errno for one
// that carries none).
int HandledErrorCode() {
  // errno is saved first, because the rethrow below may change it. The rethrow needs an active
  // exception: called outside a handler it would end the program.
  int code = errno;
  try {
    throw;
  } catch (const EOSError& e) {
    code = e.ErrorCode;
  } catch (...) {
  }
  return code;
}

// Ties a temporary stream to its owning component: its cancel flag, its error report and
// its archive byte count.
template <class S>
void BindOwner(S& stream, TStreamOwner* owner) {
  // The callbacks keep the bare owner pointer, so the owner must outlive the stream. The archive
  // byte count is bound only for stream types that have that member, decided at compile time.
  if (!owner) return;
  stream.CancelFlag = owner->StreamCancelFlag();
  stream.ErrorEvent = [owner](int code, const std::string& fileName) { owner->StreamError(code, fileName); };
  if constexpr (requires(S& st) { st.ArchiveBytes; }) {
    stream.ArchiveBytes = [owner] { return owner->StreamArchiveBytes(); };
  }
}

std::string FolderPart(const std::string& name) {
  // "a.zip" gives ".", "/a.zip" gives "/" and "/x/a.zip" gives "/x", so the result is never empty
  // for a file name.
  const size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  // stat follows links, so a link to a folder counts as a folder.
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- TStream ---------------------------------------------------------------------------

int64_t TStream::GetSize() {
  // Measures by seeking to the end and restores the old position afterwards. Streams that cannot
  // seek need their own version.
  const int64_t pos = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(pos, soFromBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* Buffer, int32_t Count) {
  if (Count == 0) return;
  // A negative count is not passed on; it ends in the exception below with 0 bytes done.
  const int32_t n = Count < 0 ? 0 : Read(Buffer, Count);
  if (n != Count) throw EReadError("Stream read error", Count, n);
}

void TStream::WriteBuffer(const void* Buffer, int32_t Count) {
  if (Count == 0) return;
  const int32_t n = Count < 0 ? 0 : Write(Buffer, Count);
  if (n != Count) throw EWriteError("Stream write error", Count, n);
}

// ---- TStream32 -------------------------------------------------------------------------

int64_t TStream32::CopyFrom(TStream& Source, int64_t Count) {
  // A count of 0 means the whole source from its start, not nothing. Callers with a length that
  // may be 0 must test it first, as LoadComment does.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  if (Count <= 0) return 0;
  const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(StreamCopyChunk, Count));
  std::vector<unsigned char> buffer(static_cast<size_t>(chunk));
  bool privateFlag = false;
  // The loop always has a flag to look at: the stream's own if it is set, else the local one. The
  // scope exit clears the pointer, which would otherwise outlive privateFlag.
  CopyCancelFlag = CancelFlag ? CancelFlag : &privateFlag;
  ProgressEvent = CopyProgressEvent;
  const auto reset = OnScopeExit([this] { CopyCancelFlag = nullptr; });

  int64_t result = 0;
  while (result < Count && !*CopyCancelFlag) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk, Count - result));
    PumpMessages();
    // Tested again because the messages just handled may include the user's cancel.
    if (*CopyCancelFlag) break;
    const int32_t got = Source.Read(buffer.data(), n);
    // What was read is written and counted before a short read throws. With 120 of 300 bytes left
    // in the source, those 120 are in this stream and the exception carries 120. A cancel throws
    // nothing and returns the count so far.
    if (got > 0) {
      const int32_t put = Write(buffer.data(), got);
      if (put != got) throw EWriteError("Stream write error", Count, result + std::max(put, 0));
      result += got;
    }
    if (got != n) throw EReadError("Stream read error", Count, result);
  }
  return result;
}

// ---- THandleStream32 -------------------------------------------------------------------

THandleStream32::THandleStream32(int AHandle) : Handle(AHandle) {}

int64_t THandleStream32::GetSize() {
  struct stat st;
  // For a regular file the size comes without moving the offset; other handles fall back on
  // seeking.
  if (Handle >= 0 && fstat(Handle, &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  return TStream::GetSize();
}

void THandleStream32::SetSize(int64_t NewSize) {
  // Leaves the position at the new end. A negative size already fails in Seek.
  if (Seek(NewSize, soFromBeginning) < 0) throw EOSError(std::strerror(errno), errno);
  if (ftruncate(Handle, NewSize) != 0) throw EOSError(std::strerror(errno), errno);
}

int32_t THandleStream32::Read(void* Buffer, int32_t Count) {
  const int32_t n = ReadFd(Handle, Buffer, Count);
  if (n > 0 && ReadProgressEvent) {
    // The counter is lowered before the event, so the handler sees the new value.
    if (BytesLeft) *BytesLeft -= n;
    ReadProgressEvent(this);
  }
  return n;
}

int32_t THandleStream32::Write(const void* Buffer, int32_t Count) { return WriteFd(Handle, Buffer, Count); }

int64_t THandleStream32::Seek(int64_t Offset, int Origin) {
  if (Handle < 0) return -1;
  int whence;
  switch (Origin) {
    case soFromBeginning: whence = SEEK_SET; break;
    case soFromCurrent: whence = SEEK_CUR; break;
    case soFromEnd: whence = SEEK_END; break;
    default: return -1;
  }
  const off_t r = lseek(Handle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

// ---- TFileStream32 ---------------------------------------------------------------------

TFileStream32::TFileStream32(const std::string& FileName, uint16_t Mode)
    : THandleStream32(OpenByMode(FileName, Mode)) {}

TFileStream32::~TFileStream32() {
  if (Handle >= 0) close(Handle);
  // Marks the handle as closed. TTempFileStream::Discard does the same, so this destructor does
  // not close the handle a second time.
  Handle = -1;
}

// ---- TBufferedReadStream32 -------------------------------------------------------------

// Count bytes at Pos (fewer only at the end of the file or on failure).
int32_t PreadFd(int fd, void* buffer, int32_t count, int64_t pos) {
  // pread takes its offset as an argument and leaves the handle's own offset alone, which lets
  // callers keep their position in FPos.
  char* p = static_cast<char*>(buffer);
  int32_t total = 0;
  while (total < count) {
    const ssize_t n = pread(fd, p + total, static_cast<size_t>(count - total), static_cast<off_t>(pos + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

int64_t PwriteFd(int fd, const void* buffer, int64_t count, int64_t pos) {
  const char* p = static_cast<const char*>(buffer);
  int64_t total = 0;
  while (total < count) {
    const ssize_t n = pwrite(fd, p + total, static_cast<size_t>(count - total), static_cast<off_t>(pos + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // As in WriteFd, a write that makes no progress is given the code for a full disk.
      if (n == 0) errno = ENOSPC;
      break;
    }
    total += n;
  }
  return total;
}

TBufferedReadStream32::TBufferedReadStream32(const std::string& FileName, uint16_t Mode, int32_t BufferSize)
    : TFileStream32(FileName, Mode), FBufferSize(std::max<int32_t>(BufferSize, 4096)) {}

bool TBufferedReadStream32::Fill() {
  // The buffer is allocated at the first small read, so a stream that makes only large reads never
  // needs it. The new window starts exactly at FPos, which makes the next pass of the read loop
  // hit it.
  if (FBuf.empty()) FBuf.resize(static_cast<size_t>(FBufferSize));
  FBufAt = FPos;
  FBufLen = PreadFd(Handle, FBuf.data(), FBufferSize, FPos);
  return FBufLen > 0;
}

int32_t TBufferedReadStream32::Read(void* Buffer, int32_t Count) {
  if (Handle < 0 || Count <= 0 || !Buffer || FPos < 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    // One read may span two windows. With a 4096-byte window at 0, FPos 4000 and a small Count of
    // 200, 96 bytes are copied, the buffer is refilled at 4096 and the other 104 follow.
    if (FPos >= FBufAt && FPos < FBufAt + FBufLen) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(Count - done, FBufAt + FBufLen - FPos));
      std::memcpy(out + done, FBuf.data() + (FPos - FBufAt), static_cast<size_t>(n));
      done += n;
      FPos += n;
      continue;
    }
    const int32_t left = Count - done;
    // Large remainders skip the buffer. PreadFd has already repeated short reads, so a second try
    // would gain nothing and the loop ends.
    if (left >= StraightRead || left >= FBufferSize) {
      const int32_t n = PreadFd(Handle, out + done, left, FPos);
      done += n;
      FPos += n;
      break;
    }
    if (!Fill()) break;
  }
  // Counts the bytes handed to the caller, not those read ahead into the buffer.
  if (done > 0 && ReadProgressEvent) {
    if (BytesLeft) *BytesLeft -= done;
    ReadProgressEvent(this);
  }
  return done;
}

int32_t TBufferedReadStream32::Write(const void* Buffer, int32_t Count) {
  if (Handle < 0 || Count <= 0 || !Buffer || FPos < 0) return 0;
  // Drops the window before the file changes, so a later read cannot return the old bytes.
  FBufLen = 0;
  const auto total = static_cast<int32_t>(PwriteFd(Handle, Buffer, Count, FPos));
  FPos += total;
  return total;
}

int64_t TBufferedReadStream32::Seek(int64_t Offset, int Origin) {
  if (Handle < 0) return -1;
  int64_t to;
  switch (Origin) {
    case soFromBeginning: to = Offset; break;
    case soFromCurrent: to = FPos + Offset; break;
    case soFromEnd: {
      const int64_t end = GetSize();
      if (end < 0) return -1;
      to = end + Offset;
      break;
    }
    default: return -1;
  }
  // A target before the start is refused and the position stays; one past the end is allowed, and
  // reads there give 0 bytes.
  if (to < 0) return -1;
  // Only the number changes. The window is kept, so a short jump back inside it costs no system
  // call.
  FPos = to;
  return FPos;
}

int64_t TBufferedReadStream32::GetSize() {
  struct stat st;
  if (Handle < 0 || fstat(Handle, &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return st.st_size;
  // Moves the handle's offset, which disturbs nothing here because reads and writes take theirs
  // from FPos.
  const off_t end = lseek(Handle, 0, SEEK_END);  // a device: its end as the system sees it
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

void TBufferedReadStream32::SetSize(int64_t NewSize) {
  FBufLen = 0;
  if (NewSize < 0 || ftruncate(Handle, NewSize) != 0) throw EOSError(std::strerror(errno), errno);
  FPos = NewSize;
}

// ---- TCustomMemoryStream32 / TMemoryStream32 -------------------------------------------

void TCustomMemoryStream32::SetPointer(void* AMemory, int64_t ASize) {
  // The old block is not freed; the caller must have dealt with it.
  FMemory = AMemory;
  FSize = ASize;
}

int32_t TCustomMemoryStream32::Read(void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize || !FMemory) return 0;
  const int64_t n = std::min<int64_t>(Count, FSize - FPosition);
  std::memcpy(Buffer, static_cast<const char*>(FMemory) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int64_t TCustomMemoryStream32::Seek(int64_t Offset, int Origin) {
  // No range check is made here: the position may become negative or pass the end, and Read and
  // Write test for that.
  switch (Origin) {
    case soFromBeginning: FPosition = Offset; break;
    case soFromCurrent: FPosition += Offset; break;
    case soFromEnd: FPosition = FSize + Offset; break;
    default: break;
  }
  return FPosition;
}

TMemoryStream32::~TMemoryStream32() {
  // The block comes from realloc, so it must go back through free, not delete.
  std::free(FMemory);
  FMemory = nullptr;
}

void* TMemoryStream32::Realloc(int64_t& NewCapacity) {
  if (NewCapacity < 0 || NewCapacity > kMaxMemoryStream)
    throw EStreamError("Out of memory while expanding memory stream");
  // Rounds up to a multiple of MemoryDelta, which must be a power of two for the mask to work;
  // with 8192, a request for 10000 would become 16384. A request equal to the present size is left
  // exact, so a stream can be trimmed to its contents. The caller gets the rounded value back
  // through the reference.
  if (NewCapacity > 0 && NewCapacity != FSize)
    NewCapacity = (NewCapacity + (MemoryDelta - 1)) & ~(MemoryDelta - 1);
  void* result = FMemory;
  if (NewCapacity != FCapacity) {
    if (NewCapacity == 0) {
      std::free(FMemory);
      result = nullptr;
    } else {
      result = std::realloc(FMemory, static_cast<size_t>(NewCapacity));
      // A failed realloc leaves the old block intact, and SetCapacity has not yet assigned
      // anything, so the stream keeps its contents.
      if (!result) throw EStreamError("Out of memory while expanding memory stream");
    }
  }
  return result;
}

void TMemoryStream32::SetCapacity(int64_t NewCapacity) {
  FMemory = Realloc(NewCapacity);
  FCapacity = NewCapacity;
  if (FSize > FCapacity) FSize = FCapacity;  // never leave bytes outside the block
}

void TMemoryStream32::SetSize(int64_t NewSize) {
  if (NewSize < 0 || NewSize > kMaxMemoryStream) throw EStreamError("Out of memory while expanding memory stream");
  // SetCapacity can cut FSize when it shrinks the block, so the old values are saved before the
  // call.
  const int64_t oldPosition = FPosition;
  const int64_t oldSize = FSize;
  SetCapacity(NewSize);
  FSize = NewSize;
  if (NewSize > oldSize)  // no stale heap bytes in the grown part
    std::memset(static_cast<char*>(FMemory) + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
  // A position beyond the new end is pulled back to it; others stay where they were.
  if (oldPosition > NewSize) Seek(0, soFromEnd);
}

int32_t TMemoryStream32::Write(const void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  const int64_t pos = FPosition + Count;
  // A write that would pass the limit is refused whole, with 0 returned and no exception.
  if (pos <= 0 || pos > kMaxMemoryStream) return 0;
  // With a capacity of 8192, a write ending at 9000 asks for 12288, before rounding. Growing can
  // move the block, so Buffer must not point into this stream.
  if (pos > FSize) {
    // Grown by half again at least, so that writing a large stream in pieces stays linear.
    if (pos > FCapacity) SetCapacity(std::min(std::max(pos, FCapacity + FCapacity / 2), kMaxMemoryStream));
    if (FPosition > FSize)  // a write past the end leaves zeros in the gap, not old heap bytes
      std::memset(static_cast<char*>(FMemory) + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = pos;
  }
  std::memcpy(static_cast<char*>(FMemory) + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = pos;
  return Count;
}

void TMemoryStream32::Clear() {
  // A capacity of 0 frees the block.
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream32::LoadFromStream(TStream& Source) {
  Source.SetPosition(0);
  const int64_t count = Source.Size();
  // Rejects sizes above the 32-bit limit, which also makes the cast in the next step lossless.
  SetSize(count);
  if (count != 0) Source.ReadBuffer(FMemory, static_cast<int32_t>(count));
}

void TMemoryStream32::LoadFromFile(const std::string& FileName) {
  TFileStream32 file(FileName, fmOpenRead | fmShareDenyWrite);
  // A file that cannot be opened raises no error here and leaves the old contents in place.
  if (file.Handle >= 0) LoadFromStream(file);
}

// ---- TMainCommentStream ----------------------------------------------------------------

int32_t TMainCommentStream::Read(void* Buffer, int32_t Count) {
  // Reading starts at the beginning whatever the position was, and ends there too, so repeated
  // reads return the same text.
  FPosition = 0;
  const int32_t n = TCustomMemoryStream32::Read(Buffer, Count);
  FPosition = 0;
  return n;
}

int32_t TMainCommentStream::Write(const void* Buffer, int32_t Count) {
  const int32_t n = TMemoryStream32::Write(Buffer, Count);
  if (n > 0) Changed = true;
  return n;
}

int64_t TMainCommentStream::LoadComment(const std::string& AArchiveName, TStream& Source, int64_t Count) {
  Clear();
  ArchiveName = AArchiveName;
  // Noted before the copy moves the source; SetComment later cuts the archive at this position.
  CommentPos = Source.Position();
  int64_t copied = 0;
  // A count of 0 means "no comment" here, never "the whole archive"; a comment cut short by
  // the end of a damaged file keeps what was there.
  if (Count > 0) {
    try {
      copied = CopyFrom(Source, Count);
    } catch (const EReadError& e) {
      copied = e.Done;
    }
  }
  // The copy went through Write, which sets Changed, so the flag is cleared only now.
  Changed = false;
  FPosition = 0;
  return copied;
}

bool TMainCommentStream::IsChanged(const void* Text, int32_t Len) {
  // Lengths are compared first. Two empty texts are equal, and a missing text or block counts as a
  // change.
  if (Len != FSize) return true;
  if (Len == 0) return false;
  return !Text || !FMemory || std::memcmp(Text, FMemory, static_cast<size_t>(Len)) != 0;
}

bool TMainCommentStream::SetComment(const void* Text, int32_t Len) {
  if (!Text) return false;
  // Returns true only when a new text was stored completely. An unchanged text and the cutting of
  // an old comment both give false.
  if (!Changed && !IsChanged(Text, Len)) return false;
  // Frees the old block before Text is read, so Text must not point into this stream.
  Clear();
  if (Len > 0) {
    const int32_t n = Write(Text, Len);
    FPosition = 0;
    return n == Len;
  }
  // An empty text cuts the old comment off the archive. Only a comment that was really
  // loaded from this archive is cut (a position of 0 would empty the whole file), and the
  // end record's comment length is set to 0 with it so the archive stays consistent.
  if (ArchiveName.empty() || CommentPos <= 0) return false;
  TFileStream32 file(ArchiveName, fmOpenReadWrite | fmShareDenyNone);
  // A position past the end would make SetSize lengthen the archive instead of cutting it.
  if (file.Handle < 0 || CommentPos > file.Size()) return false;
  try {
    // The end record has 22 fixed bytes with the comment length in the last two. For a record at
    // 1000, the comment must start at 1022 and the length is at 1020. If the loaded comment does
    // not start right behind the record, the field is left alone.
    if (EndSignature == kEndOfCentralDirSig && CommentPos == EndRecordPos + 22) {
      const unsigned char zero[2] = {0, 0};
      if (file.Seek(EndRecordPos + 20, soFromBeginning) == EndRecordPos + 20) file.Write(zero, 2);
    }
    file.SetSize(CommentPos);
    qp::platform::SyncFd(file.Handle);
  } catch (const EOSError&) {
  }
  return false;
}

// ---- TTempFileStream -------------------------------------------------------------------

TTempFileStream::TTempFileStream(TStreamOwner* AOwner, uint16_t Mode, const std::string& ATargetName,
                                 const std::string& TempDir)
    : Owner(AOwner), OpenMode(Mode) {
  BindOwner(*this, AOwner);
  if (Mode == fmCreate) {
    // An archive reached through a symbolic link: the file it points to is replaced.
    TargetName = ATargetName.empty() ? ATargetName : qp::platform::ReplacementTarget(ATargetName);
    IsTemp = true;
    // Beside the target first, so the finished file is renamed into place on one file
    // system; the temporary folder only when the target's folder cannot take it.
    std::vector<std::string> folders;
    if (!TargetName.empty()) folders.push_back(FolderPart(TargetName));
    if (IsFolder(TempDir)) folders.push_back(TempDir);
    folders.push_back(qp::platform::PrivateTempDir());
    // The first folder that accepts a file wins. When none does, the loop just ends without an
    // exception.
    for (const auto& folder : folders) {
      if (!IsFolder(folder)) continue;
      std::string name;
      const int fd = qp::platform::CreateTempFileIn(folder, "vov", ".tmp", name);
      if (fd >= 0) {
        Handle = fd;
        FileName = name;
        // Registers the file for the general removal of temporary files; Discard takes it off that
        // list again.
        qp::platform::RememberTempFile(name);
        break;
      }
    }
  } else {
    FileName = ATargetName;
    TargetName = ATargetName;
    // Any other mode opens the named file itself, with no temporary file between, so Commit has
    // only to close it.
    Handle = OpenByMode(ATargetName, Mode);
  }
}

TTempFileStream::~TTempFileStream() {
  if (!FDone) Discard();
}

void TTempFileStream::Discard() noexcept {
  // Bytes still gathered are dropped, not written. A file that is not temporary is closed but
  // never deleted.
  if (Handle >= 0) close(Handle);
  Handle = -1;
  if (IsTemp && !FileName.empty()) {
    // RemoveRememberedTempFiles deletes it only while it is still the file we made.
    qp::platform::ForgetTempFile(FileName);
    // lstat does not follow links, so only a regular file under this name is removed. After a
    // successful move the name is gone and the test fails.
    struct stat st;
    if (lstat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(FileName.c_str());
  }
  FDone = true;
}

bool TTempFileStream::Flush() {
  if (Handle < 0) return FBuf.empty();
  const auto size = static_cast<int64_t>(FBuf.size());
  // On failure the gathered bytes stay in the buffer, so the size still includes them and a later
  // call can try again.
  if (PwriteFd(Handle, FBuf.data(), size, FBufAt) != size) return false;
  FFileSize = std::max(FFileSize, FBufAt + static_cast<int64_t>(FBuf.size()));
  FBuf.clear();
  return true;
}

int32_t TTempFileStream::Write(const void* Buffer, int32_t Count) {
  if (!Gather) return TFileStream32::Write(Buffer, Count);
  if (Handle < 0 || Count <= 0 || !Buffer) return 0;
  constexpr std::size_t kGather = 1 << 20;
  const int64_t bufEnd = FBufAt + static_cast<int64_t>(FBuf.size());
  // The buffer is one unbroken stretch of the file. With 500 bytes gathered from 1000, a write at
  // 1200 overlays them, one at 1500 extends them, and one at 1501 would leave a gap, so the
  // stretch is flushed first. Growing beyond kGather flushes too.
  const bool inside = FPos >= FBufAt && FPos <= bufEnd;
  const int64_t newEnd = std::max(bufEnd, FPos + Count);
  if (!FBuf.empty() && (!inside || newEnd - FBufAt > static_cast<int64_t>(kGather)) && !Flush()) return 0;
  // An empty buffer starts a new stretch at the present position.
  if (FBuf.empty()) FBufAt = FPos;
  if (FBuf.empty() && static_cast<std::size_t>(Count) >= kGather) {
    // Large blocks go straight to the file.
    const auto done = static_cast<int32_t>(PwriteFd(Handle, Buffer, Count, FPos));
    FPos += done;
    FFileSize = std::max(FFileSize, FPos);
    return done;
  }
  const auto offset = static_cast<std::size_t>(FPos - FBufAt);
  if (offset + static_cast<std::size_t>(Count) > FBuf.size()) {
    if (FBuf.capacity() < kGather) FBuf.reserve(kGather);
    FBuf.resize(offset + static_cast<std::size_t>(Count));
  }
  std::memcpy(FBuf.data() + offset, Buffer, static_cast<std::size_t>(Count));
  FPos += Count;
  return Count;
}

int64_t TTempFileStream::Seek(int64_t Offset, int Origin) {
  if (!Gather) return TFileStream32::Seek(Offset, Origin);
  if (Handle < 0) return -1;
  int64_t to;
  switch (Origin) {
    case soFromBeginning: to = Offset; break;
    case soFromCurrent: to = FPos + Offset; break;
    case soFromEnd: to = GetSize() + Offset; break;
    default: return -1;
  }
  if (to < 0) return -1;
  FPos = to;
  return FPos;
}

int64_t TTempFileStream::GetSize() {
  if (!Gather) return TFileStream32::GetSize();
  // The gathered stretch may lie inside the part already written, as after a seek back, so the
  // larger end is the size.
  return std::max(FFileSize, FBufAt + static_cast<int64_t>(FBuf.size()));
}

void TTempFileStream::SetSize(int64_t NewSize) {
  if (!Gather) return TFileStream32::SetSize(NewSize);
  // Pending bytes go out before the cut; written later, they could make the file longer again.
  if (!Flush()) throw EOSError(std::strerror(errno), errno);
  if (NewSize < 0 || ftruncate(Handle, NewSize) != 0) throw EOSError(std::strerror(errno), errno);
  FFileSize = NewSize;
  FPos = NewSize;
}

int32_t TTempFileStream::Read(void* Buffer, int32_t Count) {
  if (Gather) {
    // Reads go to the file, so gathered bytes are written first to be visible there.
    if (Handle < 0 || Count <= 0 || !Buffer || !Flush()) return 0;
    const int32_t n = PreadFd(Handle, Buffer, Count, FPos);
    FPos += n;
    if (ReadProgressEvent && BytesLeft && *BytesLeft > 0) {
      *BytesLeft -= n;
      ReadProgressEvent(this);
    }
    return n;
  }
  const int32_t n = ReadFd(Handle, Buffer, Count);
  if (ReadProgressEvent && BytesLeft && *BytesLeft > 0) {
    *BytesLeft -= n;
    ReadProgressEvent(this);
  }
  return n;
}

int64_t TTempFileStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  if (Count <= 0) return 0;
  const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(StreamCopyChunk, Count));
  std::vector<unsigned char> buffer(static_cast<size_t>(chunk));
  int64_t result = 0;
  while (result < Count) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk, Count - result));
    PumpMessages();
    // Looked at after the messages were handled, since they can set the flag.
    if (Cancelled()) break;
    const int32_t got = Source.Read(buffer.data(), n);
    // Unlike TStream32::CopyFrom, a source that ends early is no error: the shorter count is
    // returned, and callers must compare it with what they asked for.
    if (got <= 0) break;
    const int32_t put = Write(buffer.data(), got);
    if (put != got) throw EWriteError("Stream write error", Count, result + std::max(put, 0));
    result += got;
  }
  return result;
}

void TTempFileStream::TGathered::reserve(std::size_t Count) {
  if (Count <= capacity_) return;
  // The new block is allocated before the old one is given up, so a failed allocation changes
  // nothing. Its bytes are not cleared; they count only once size_ covers them.
  std::unique_ptr<uint8_t[]> grown(new uint8_t[Count]);
  if (size_) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = Count;
}

int32_t TTempFileStream::ReadFromFd(int Fd, int32_t Count) {
  constexpr std::size_t kGather = 1 << 20;
  // A result of -1 means that this route does not apply or that the read failed, -2 that gathered
  // bytes could not be written, and 0 that the input has ended.
  if (!Gather || Handle < 0 || Count <= 0 || static_cast<std::size_t>(Count) > kGather) return -1;
  // Only at the end of the gathered bytes, and within the gathering size.
  const int64_t bufEnd = FBufAt + static_cast<int64_t>(FBuf.size());
  if (!FBuf.empty() && (FPos != bufEnd || FBuf.size() + static_cast<std::size_t>(Count) > kGather) && !Flush())
    return -2;
  if (FBuf.empty()) FBufAt = FPos;
  const std::size_t at = FBuf.size();
  if (FBuf.capacity() < kGather) FBuf.reserve(kGather);
  // Room is made for the full request, the data is read straight into it, and the length is then
  // cut to what arrived: 500 bytes plus a request for 300 that yields 120 leave 620.
  FBuf.resize(at + static_cast<std::size_t>(Count));
  ssize_t n;
  do {
    // Repeated only after an interruption, so a short count does not mean the end of the input.
    n = ::read(Fd, FBuf.data() + at, static_cast<std::size_t>(Count));
  } while (n < 0 && errno == EINTR);
  FBuf.resize(at + static_cast<std::size_t>(n > 0 ? n : 0));
  if (n > 0) FPos += n;
  return static_cast<int32_t>(n);
}

int64_t TTempFileStream::CopyFromFd(int Fd, int64_t Count) {
  if (Handle < 0 || Count <= 0) return 0;
  // One call copies at most 1 GiB and may copy less, so callers must go by the returned count. The
  // source is read at its own offset, which moves on with the copy.
  const auto want = static_cast<std::size_t>(std::min<int64_t>(Count, int64_t{1} << 30));
  if (!Gather) return static_cast<int64_t>(::copy_file_range(Fd, nullptr, Handle, nullptr, want, 0));
  // Gathered bytes must reach the file first; flushed later, they could overwrite what is copied
  // here.
  if (!Flush()) return -1;
  // The target offset is passed explicitly, because while gathering the handle's own offset does
  // not follow FPos.
  loff_t at = FPos;
  const ssize_t n = ::copy_file_range(Fd, nullptr, Handle, &at, want, 0);
  if (n > 0) {
    FPos += n;
    FFileSize = std::max(FFileSize, FPos);
  }
  return static_cast<int64_t>(n);
}

bool TTempFileStream::Commit() {
  // A second call does nothing; for a temporary file it returns false even if the first one
  // succeeded.
  if (FDone) return !IsTemp;
  if (!IsTemp) {
    if (Handle >= 0) close(Handle);
    Handle = -1;
    FDone = true;
    return true;
  }
  if (Handle < 0 || Cancelled() || OpenMode == 0 || TargetName.empty()) {
    Discard();
    return false;
  }
  // Taken while the handle is open; it is needed after the close to judge how big the run was.
  const int64_t size = GetSize();
  // The new file must be complete on the disk before it may replace the old one.
  const bool flushed = Flush();
  // Saved at once, because the calls that follow can overwrite errno.
  const int flushErr = errno;
  qp::platform::MatchTargetMode(Handle, TargetName);
  struct stat target {};
  // Syncing is needed when an existing target would be replaced, or when Durable asks for it.
  // Without an old file there is none to lose, and the wait is saved.
  const bool flush = Durable || ::lstat(TargetName.c_str(), &target) == 0;
  const bool synced = flushed && (!flush || qp::platform::SyncFd(Handle));
  const int syncErr = flushed ? errno : flushErr;
  // Closing can be the first call to report a delayed write error, so its result counts like that
  // of the sync.
  const bool closed = close(Handle) == 0;
  const int closeErr = errno;
  Handle = -1;
  if (!synced || !closed) {
    // The first failure decides the code, which is fixed before the error event and Discard can
    // disturb errno.
    const int code = !synced ? syncErr : closeErr;
    if (IsDiskFull(code) && ErrorEvent) ErrorEvent(ERR_DISK_FULL, TargetName);
    Discard();
    throw EOSError(std::strerror(code), code);
  }

  bool localCancel = false;
  // The handler gets the owner's flag when there is one, so a cancel it sets is seen by the owner
  // as well.
  bool& cancel = CancelFlag ? *CancelFlag : localCancel;
  if (MoveBeginEvent) MoveBeginEvent(this, TargetName, cancel, FileName);
  if (cancel) {
    Discard();
    return false;
  }
  const bool sameVolume = qp::platform::SameFileSystem(FileName, TargetName);
  // The end event is sent only above the threshold: a run of exactly 65536 bytes gets none. The
  // owner's count takes precedence over this file's size.
  const bool bigRun = (ArchiveBytes ? ArchiveBytes() : size) > kMoveEndThreshold;
  try {
    // A handler replaces the built-in move completely and must throw to signal failure.
    if (MoveTempEvent) {
      MoveTempEvent(this, TargetName, sameVolume, FileName);
    } else if (!qp::platform::ReplaceFile(FileName, TargetName)) {
      throw EOSError(std::strerror(errno), errno);
    }
  } catch (...) {
    // The code is read before anything else runs, as it may come from errno. After the report and
    // cleanup, the original exception goes on to the caller.
    if (IsDiskFull(HandledErrorCode()) && ErrorEvent) ErrorEvent(ERR_DISK_FULL, TargetName);
    if (bigRun && MoveEndEvent) MoveEndEvent(this);
    Discard();
    throw;
  }
  if (bigRun && MoveEndEvent) MoveEndEvent(this);
  Discard();  // after the rename there is nothing left to remove
  return true;
}

// ---- TTempMemStream --------------------------------------------------------------------

TTempMemStream::TTempMemStream(TStreamOwner* AOwner, uint16_t Mode, const std::string& ATargetName)
    : Owner(AOwner), OpenMode(Mode) {
  BindOwner(*this, AOwner);
  if (Mode == fmCreate) {
    TempName = "NoName";
    TargetName = ATargetName.empty() ? ATargetName : qp::platform::ReplacementTarget(ATargetName);
    IsTemp = true;
  } else {
    // Nothing is loaded here; a stream that does not create just keeps the name, and its Commit
    // has nothing to write.
    TempName = ATargetName;
  }
}

int64_t TTempMemStream::CopyFrom(TStream& Source, int64_t Count) { return TStream32::CopyFrom(Source, Count); }

bool TTempMemStream::Commit() {
  if (FDone) return !IsTemp;
  // Set before the work starts, so a commit that was cancelled or failed cannot be run again.
  FDone = true;
  if (!IsTemp) return true;
  if (Cancelled() || OpenMode == 0 || TargetName.empty()) return false;
  bool localCancel = false;
  bool& cancel = CancelFlag ? *CancelFlag : localCancel;
  if (MoveBeginEvent) MoveBeginEvent(this, TargetName, cancel, TempName);
  if (cancel) {
    // Here the end event follows on all paths after the begin event, cancel included, and without
    // regard to size.
    if (MoveEndEvent) MoveEndEvent(this);
    return false;
  }
  try {
    if (MoveTempEvent) {
      // There is no temporary file, so the handler is told that this is no move within one file
      // system and must take the bytes from the stream.
      MoveTempEvent(this, TargetName, false, TempName);
    } else if (!qp::platform::WriteFileReplacing(TargetName, FMemory, static_cast<size_t>(FSize))) {
      throw EOSError(std::strerror(errno), errno);
    }
  } catch (...) {
    if (IsDiskFull(HandledErrorCode()) && ErrorEvent) ErrorEvent(ERR_DISK_FULL, TargetName);
    if (MoveEndEvent) MoveEndEvent(this);
    throw;
  }
  if (MoveEndEvent) MoveEndEvent(this);
  return true;
}

// ---- reading names from streams --------------------------------------------------------

void ReadZStringAt(TStream& Stream, int64_t& Pos, std::string& S) {
  char buf[256];
  Stream.SetPosition(Pos);
  const int32_t n = std::max<int32_t>(Stream.Read(buf, sizeof buf), 0);
  // Bounded by what was read, so a name without a zero byte, at the end of the file for example,
  // stops there; names are cut at 256 bytes.
  const size_t len = strnlen(buf, static_cast<size_t>(n));
  S.assign(buf, len);
  // Steps over the name and its zero: "AB" at 100 moves Pos to 103.
  Pos += static_cast<int64_t>(len) + 1;
}

void ReadStringFromStream(TStream& Stream, int Len, std::string& S) {
  char buf[511];
  // Lengths above 511 are cut to the buffer and negative ones count as 0.
  const int32_t want = Len < 0 ? 0 : (Len > 511 ? 511 : Len);
  // Only what was really read: a short read never hands back stale buffer bytes.
  const int32_t n = want == 0 ? 0 : std::max<int32_t>(Stream.Read(buf, want), 0);
  S.assign(buf, static_cast<size_t>(n));
}

void ReadStringAt(TStream& Stream, int64_t& Pos, int Len, std::string& S) {
  Stream.SetPosition(Pos);
  ReadStringFromStream(Stream, Len, S);
  // Moves by the full field length even if less was stored, so the next field is found: a 600-byte
  // name at 1000 keeps 511 bytes, and Pos becomes 1600.
  Pos += Len;
}
