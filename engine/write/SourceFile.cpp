/*
 * Serves reads from one descriptor through a 64 KiB window that remembers which file range it
 * holds. Read copies from that window, refills it through ReadAt, or bypasses it for large
 * requests. ReadAt uses pread, so FPosition alone decides where the next read starts. When ReadAt
 * meets the end it corrects FSize, which GetSize and Seek then rely on.
 */
#include "engine/write/SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// A passed buffer must outlive the stream and serve one stream at a time, because the range it
// holds is remembered per stream.
TSourceFileStream::TSourceFileStream(std::vector<uint8_t>* Buffer) : FBuffer(Buffer ? Buffer : &FOwnBuffer) {}

TSourceFileStream::~TSourceFileStream() {
  if (FHandle >= 0) close(FHandle);
}

bool TSourceFileStream::Open(const std::string& Path) {
  if (FHandle >= 0 || Path.empty()) {
    errno = EINVAL;
    return false;
  }
  int fd;
  do {
    fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // close may overwrite errno, so the reason is saved before it and restored after.
    close(fd);
    errno = err;
    return false;
  }
  FHandle = fd;
  FSize = st.st_size;
  FMTime = st.st_mtime;
  FDevice = static_cast<uint64_t>(st.st_dev);
  FInode = static_cast<uint64_t>(st.st_ino);
  return true;
}

int64_t TSourceFileStream::GetSize() {
  // Example: one Read of 131072 bytes from a file of that size fills the request without a short
  // read, so fstat is asked, once.
  if (FHandle >= 0 && !FEndSeen && !FSizeAsked && FPosition > 0 && FPosition >= FSize) {
    // Read up to the old size without meeting the end: the file may have grown.
    FSizeAsked = true;
    struct stat st;
    if (fstat(FHandle, &st) == 0) FSize = st.st_size;
  }
  return FSize;
}

int32_t TSourceFileStream::ReadAt(int64_t Position, uint8_t* Into, int32_t Count) {
  int32_t total = 0;
  bool end = false;
  while (total < Count) {
    const ssize_t n = pread(FHandle, Into + total, static_cast<size_t>(Count - total), Position + total);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // a failure counts as the bytes read so far
    }
    total += static_cast<int32_t>(n);
    // A regular file reads short only at its end: once the expected bytes are in, a short
    // read is the end and needs no read of nothing to confirm it.
    if (n == 0 || (total < Count && Position + total >= FSize)) {
      end = true;
      break;
    }
  }
  // With FSize 10, a 65536-byte request at 0 that returns 15 bytes sets FSize to 15.
  if (end) {
    FEndSeen = true;
    FSize = Position + total;
  }
  return total;
}

int32_t TSourceFileStream::Read(void* Buffer, int32_t Count) {
  if (FHandle < 0 || Count <= 0 || !Buffer || FPosition < 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    // The range check keeps the window valid across seeks, so Seek need not discard it.
    if (FPosition >= FBufferStart && FPosition < FBufferStart + FBuffered) {
      const int32_t n =
          static_cast<int32_t>(std::min<int64_t>(Count - done, FBufferStart + FBuffered - FPosition));
      std::memcpy(out + done, FBuffer->data() + (FPosition - FBufferStart), static_cast<std::size_t>(n));
      FPosition += n;
      done += n;
      continue;
    }
    if (FEndSeen && FPosition >= FSize) break;
    const int32_t want = Count - done;
    if (want >= BufferSize) {
      const int32_t n = ReadAt(FPosition, out + done, want);
      FPosition += n;
      done += n;
      if (n < want) break;
      continue;
    }
    if (FBuffer->size() < static_cast<std::size_t>(BufferSize)) FBuffer->resize(BufferSize);
    FBufferStart = FPosition;
    FBuffered = ReadAt(FPosition, FBuffer->data(), BufferSize);
    // Zero means end or failure; stopping here prevents an endless loop.
    if (FBuffered == 0) break;
  }
  // One event per call, after BytesLeft is lowered, so the handler sees the new remainder.
  if (done > 0 && ReadProgressEvent) {
    if (BytesLeft) *BytesLeft -= done;
    ReadProgressEvent(this);
  }
  return done;
}

int64_t TSourceFileStream::Seek(int64_t Offset, int Origin) {
  if (FHandle < 0) return -1;
  int64_t to;
  switch (Origin) {
    case soFromBeginning: to = Offset; break;
    case soFromCurrent: to = FPosition + Offset; break;
    case soFromEnd: to = GetSize() + Offset; break;
    default: return -1;
  }
  if (to < 0) {
    errno = EINVAL;
    return -1;
  }
  FPosition = to;
  return to;
}
