// The new archive of a compressed tar (tar.gz, tar.bz2): a forward-only stream whose bytes a
// block coder compresses, on a thread of its own, into the temporary beside the target while
// the writer goes on with the next files. No uncompressed tar is ever stored. The temporary
// takes the target's name only through Commit; a run that fails, is cancelled or drops the
// stream leaves nothing behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/BlockPipeline.h"
#include "engine/io/Streams.h"

class TCodedArchiveStream : public TStream32 {
 public:
  // Codes all of IO.Read's input through IO.Write into the temporary; false when cancelled.
  // Raises when coding or writing fails.
  using TCoder = std::function<bool(const TBlockIO& IO)>;

  // Starts Coder at once; Cancelled (may be empty) stops it early.
  TCodedArchiveStream(std::unique_ptr<TTempFileStream> File, TCoder Coder, std::function<bool()> Cancelled);
  // Without a commit: stops the coder and deletes the temporary.
  ~TCodedArchiveStream() override;
  TCodedArchiveStream(const TCodedArchiveStream&) = delete;
  TCodedArchiveStream& operator=(const TCodedArchiveStream&) = delete;

  // Raises EStreamError: the stream only goes forward.
  int32_t Read(void* Buffer, int32_t Count) override;
  // Takes all of Count, or fewer (none) once the coder has stopped.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // The bytes taken so far; positions elsewhere raise EStreamError.
  int64_t Seek(int64_t Offset, int Origin) override;
  int64_t GetSize() override { return FPos; }
  // Up to Count bytes of the open file Fd read straight into the coder's input: the count,
  // 0 at the end of the file, -1 when reading failed (errno set), -2 when the coder stopped.
  int32_t ReadFromFd(int Fd, int32_t Count);

  // About how many bytes the whole input will have (a hint that lets the coder size its last
  // blocks; -1 unknown).
  void ExpectInput(int64_t Total) { FExpected.store(Total); }

  // Ends the input, waits for the coder and puts the temporary over the target. False when
  // the coder was cancelled (the temporary is deleted); raises what the coder or the move raised.
  bool Commit();

 private:
  using TChunk = std::unique_ptr<uint8_t[]>;  // kChunk bytes, or none
  // Room in the chunk being filled; false when the coder stopped.
  bool MakeRoom();
  // Hands the filled chunk to the coder, waiting while it is far behind.
  bool PassFilled();
  // The coder's side: up to Count bytes of input; 0 at its end.
  std::size_t Take(uint8_t* Buffer, std::size_t Count);
  void Run(TCoder Coder, std::function<bool()> Cancelled);
  void Stop() noexcept;

  std::unique_ptr<TTempFileStream> FFile;
  int64_t FPos = 0;
  TChunk FFilling;
  std::size_t FFilled = 0;
  TChunk FTaking;  // the coder's current chunk
  std::size_t FTaken = 0, FTakeEnd = 0;

  std::atomic<int64_t> FExpected{-1};
  std::atomic<int64_t> FTakenTotal{0};  // bytes the coder has taken
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::pair<TChunk, std::size_t>> FQueue;
  std::vector<TChunk> FSpare;
  bool FInputEnded = false;
  bool FStopping = false;
  bool FCoderDone = false;
  bool FCoderResult = false;
  std::exception_ptr FCoderError;
  std::thread FThread;
};
