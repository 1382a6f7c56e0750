/*
 * Carries bytes from a writer's thread to a coder running on a second thread, through a bounded
 * queue of chunks. Write and ReadFromFd fill one chunk, PassFilled queues it, and Take hands its
 * bytes to the coder, whose output goes straight into FFile. Used chunks return through FSpare, so
 * at most ten exist at once. One mutex and one condition variable guard the queue and the flags,
 * while the chunks being filled and taken belong to one thread each. Commit has to come last, and
 * only once, as it joins the thread.
 */
#include "engine/write/CodedArchive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// Chunks waiting for the coder: enough for the writer to read ahead of a busy coder, little
// enough that a large file does not sit in memory twice.
constexpr std::size_t kQueued = 8;

// Unwinds the coder when the stream is dropped without a commit.
struct TStopped {};

}  // namespace

TCodedArchiveStream::TCodedArchiveStream(std::unique_ptr<TTempFileStream> File, TCoder Coder,
                                         std::function<bool()> Cancelled)
    : FFile(std::move(File)) {
  // Started in the body, when every member that Run uses has been constructed.
  FThread = std::thread(&TCodedArchiveStream::Run, this, std::move(Coder), std::move(Cancelled));
}

TCodedArchiveStream::~TCodedArchiveStream() { Stop(); }

void TCodedArchiveStream::Stop() noexcept {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Set under the lock, or a coder just about to wait in Take could miss the wake-up and the
    // join would hang.
    FStopping = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TCodedArchiveStream::Run(TCoder Coder, std::function<bool()> Cancelled) {
  TBlockIO io;
  io.Read = [this](uint8_t* Buffer, std::size_t Count) { return Take(Buffer, Count); };
  io.Write = [this](const uint8_t* Data, std::size_t Count) {
    for (std::size_t done = 0; done < Count;) {
      // WriteBuffer counts in 32 bits, so large blocks go out in parts of 16 MiB: 40 MiB as 16, 16
      // and 8.
      const auto part = static_cast<int32_t>(std::min<std::size_t>(Count - done, std::size_t{1} << 24));
      FFile->WriteBuffer(Data + done, part);
      done += static_cast<std::size_t>(part);
    }
  };
  io.Remaining = [this]() -> int64_t {
    const int64_t expected = FExpected.load();
    // The hint may be too low: with 100 expected and 120 taken this gives 0, as a negative result
    // would read as unknown.
    return expected < 0 ? -1 : std::max<int64_t>(0, expected - FTakenTotal.load());
  };
  io.Cancelled = [this, Cancelled] {
    if (Cancelled && Cancelled()) return true;
    std::lock_guard<std::mutex> lock(FLock);
    return FStopping;
  };
  bool result = false;
  std::exception_ptr error;
  try {
    result = Coder(io);
  } catch (const TStopped&) {
  } catch (...) {
    // An exception leaving a thread's function would end the process, so it is kept for Commit to
    // raise on the writer's thread.
    error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    FCoderDone = true;
    FCoderResult = result;
    FCoderError = error;
  }
  FChanged.notify_all();
}

std::size_t TCodedArchiveStream::Take(uint8_t* Buffer, std::size_t Count) {
  std::size_t got = 0;
  while (got < Count) {
    // Also true before the first chunk, when both are 0. A count below the one asked for is
    // returned only at the end of the input.
    if (FTaken == FTakeEnd) {
      std::unique_lock<std::mutex> lock(FLock);
      if (FTaking) FSpare.push_back(std::move(FTaking));
      FChanged.notify_all();
      FChanged.wait(lock, [this] { return FStopping || !FQueue.empty() || FInputEnded; });
      // Tested before the queue, so a dropped stream does not code the chunks still waiting.
      if (FStopping) throw TStopped{};
      if (FQueue.empty()) break;  // the end of the input
      FTaking = std::move(FQueue.front().first);
      FTakeEnd = FQueue.front().second;
      FTaken = 0;
      FQueue.pop_front();
      FChanged.notify_all();
      continue;
    }
    const std::size_t n = std::min(Count - got, FTakeEnd - FTaken);
    std::memcpy(Buffer + got, FTaking.get() + FTaken, n);
    FTaken += n;
    got += n;
  }
  FTakenTotal.fetch_add(static_cast<int64_t>(got), std::memory_order_relaxed);
  return got;
}

bool TCodedArchiveStream::PassFilled() {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [this] { return FCoderDone || FQueue.size() < kQueued; });
  // The filled chunk stays where it is, which is how Commit learns that input was left over.
  if (FCoderDone) return false;
  FQueue.emplace_back(std::move(FFilling), FFilled);
  if (!FSpare.empty()) {
    FFilling = std::move(FSpare.back());
    FSpare.pop_back();
  } else {
    FFilling = TChunk();
  }
  FFilled = 0;
  lock.unlock();
  FChanged.notify_all();
  return true;
}

bool TCodedArchiveStream::MakeRoom() {
  // A full chunk is passed on only when more room is needed, so the last one waits for Commit even
  // when full.
  if (FFilled == kChunk && !PassFilled()) return false;
  // Every byte of a chunk is written before the coder reads it: no need to clear it first.
  if (!FFilling) FFilling = std::make_unique_for_overwrite<uint8_t[]>(kChunk);
  return true;
}

int32_t TCodedArchiveStream::Write(const void* Buffer, int32_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    if (!MakeRoom()) break;
    // With 1,000,000 bytes in the chunk, a Count of 100,000 puts 48,576 here and 51,424 in the
    // next one.
    const auto n = static_cast<int32_t>(std::min<std::size_t>(kChunk - FFilled, static_cast<std::size_t>(Count - done)));
    std::memcpy(FFilling.get() + FFilled, p + done, static_cast<std::size_t>(n));
    FFilled += static_cast<std::size_t>(n);
    done += n;
  }
  FPos += done;
  return done;
}

int32_t TCodedArchiveStream::ReadFromFd(int Fd, int32_t Count) {
  if (Count <= 0) return 0;
  if (!MakeRoom()) return -2;
  // Limited to the room left in the chunk, so a short count does not mean the end of the file.
  const std::size_t want = std::min<std::size_t>(kChunk - FFilled, static_cast<std::size_t>(Count));
  ssize_t n;
  do {
    n = ::read(Fd, FFilling.get() + FFilled, want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  FFilled += static_cast<std::size_t>(n);
  FPos += n;
  return static_cast<int32_t>(n);
}

int32_t TCodedArchiveStream::Read(void*, int32_t) { throw EStreamError("Invalid stream operation"); }

int64_t TCodedArchiveStream::Seek(int64_t Offset, int Origin) {
  // Other origins count from FPos, which is also the size.
  const int64_t to = Origin == soFromBeginning ? Offset : FPos + Offset;
  if (to != FPos) throw EStreamError("Invalid stream operation");
  return FPos;
}

bool TCodedArchiveStream::Commit() {
  // Input the coder never took: it stopped early, and its error or cancel tells why.
  const bool lost = FFilled > 0 && !PassFilled();
  {
    std::unique_lock<std::mutex> lock(FLock);
    FInputEnded = true;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return FCoderDone; });
  }
  FThread.join();
  // The coder's own error comes first, then a cancel; the leftover input is reported only when
  // neither explains it.
  if (FCoderError) std::rethrow_exception(FCoderError);
  if (!FCoderResult) return false;
  if (lost) throw EWriteError("Stream write error", static_cast<int64_t>(FFilled), 0);
  return FFile->Commit();
}
