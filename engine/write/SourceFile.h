// A file that a writer packs, read through one descriptor: opened once, its size, time and
// identity taken from that descriptor, its position kept here (nothing asks the system where
// it is), and a small file read whole in one call that also meets its end, so that a file
// that grew after it was opened shows in Size() without asking the system again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/Streams.h"

class TSourceFileStream : public TStream32 {
 public:
  // Buffer: a run's buffer, kept between its files (nullptr: the stream's own).
  explicit TSourceFileStream(std::vector<uint8_t>* Buffer = nullptr);
  ~TSourceFileStream() override;
  TSourceFileStream(const TSourceFileStream&) = delete;
  TSourceFileStream& operator=(const TSourceFileStream&) = delete;

  // Opens Path for reading (a link is followed). False, with errno set, when it cannot be
  // opened or is not a regular file (a fifo put in its place never blocks the run).
  bool Open(const std::string& Path);
  bool IsOpen() const { return FHandle >= 0; }
  // Of the open file, as its descriptor gave them.
  int64_t MTime() const { return FMTime; }
  uint64_t Device() const { return FDevice; }
  uint64_t Inode() const { return FInode; }

  // The size when the file was opened; once the file was read to its end, where the end was
  // found (asked again from the system when the reads stopped exactly at the old size).
  int64_t GetSize() override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, int Origin) override;

  // Reads that fill the buffer; larger requests go straight to the caller's memory.
  static constexpr int32_t BufferSize = 64 * 1024;

 private:
  int32_t ReadAt(int64_t Position, uint8_t* Into, int32_t Count);

  int FHandle = -1;
  int64_t FSize = 0;
  bool FEndSeen = false;     // FSize is where a read met the end
  bool FSizeAsked = false;   // the end was asked from the system once
  int64_t FMTime = 0;
  uint64_t FDevice = 0, FInode = 0;
  int64_t FPosition = 0;
  std::vector<uint8_t> FOwnBuffer;
  std::vector<uint8_t>* FBuffer;
  int64_t FBufferStart = 0;  // file position of the buffer's first byte
  int32_t FBuffered = 0;     // bytes of the file in the buffer
};
