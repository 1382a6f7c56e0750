/*
 * Decodes zip entries on a worker pool and hands the results to one consumer in rising index
 * order. The constructor filters and sorts the jobs, makes one result slot per job and starts the
 * pool. Run, on a worker, fills its own slot; Take waits for a job through the pool and moves the
 * slot out. Spare buffers, taken by Run and returned by Recycle, are shared under FSpareLock. The
 * file of a large entry can instead be handed to the output through Adopt.
 */
#include "engine/read/UnpackAhead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "crypto/core/qpprim.h"
#include "engine/codecs/Inflate64.h"
#include "engine/read/UnBase.h"
#include "engine/records/ZipRecords.h"

namespace {

constexpr int64_t kBlock = 256 * 1024;

// Count bytes at Pos, all of them or false.
bool ReadAt(int Fd, int64_t Pos, uint8_t* Buffer, int64_t Count) {
  while (Count > 0) {
    // The count goes through an int32_t, so a longer range is read in pieces; a short read fails
    // the whole call.
    const auto piece = static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX));
    if (PreadFd(Fd, Buffer, piece, Pos) != piece) return false;
    Buffer += piece;
    Pos += piece;
    Count -= piece;
  }
  return true;
}

bool WriteAll(int Fd, const uint8_t* Buffer, std::size_t Count) {
  while (Count > 0) {
    const ssize_t n = ::write(Fd, Buffer, Count);
    // An interrupted write has written nothing and is tried again; a result of 0 counts as
    // failure, or the loop might never end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Buffer += n;
    Count -= static_cast<std::size_t>(n);
  }
  return true;
}

// The file has no name and vanishes with its last descriptor. O_EXCL is left out, since it would
// forbid the later linkat in Adopt.
int OpenUnnamed(int FolderFd) { return ::openat(FolderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }

}  // namespace

TUnpacked::~TUnpacked() {
  if (Fd >= 0) ::close(Fd);
}

int TUnpackAhead::OpenFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Not every file system supports O_TMPFILE, so one file is made and dropped here, before any job
  // depends on it.
  const int probe = OpenUnnamed(fd);
  if (probe < 0) {
    ::close(fd);
    return -1;
  }
  ::close(probe);
  return fd;
}

TUnpackAhead::TUnpackAhead(int ArchiveFd, int FolderFd, std::vector<TUnpackJob> Jobs, int Threads, int64_t Budget)
    : FArchiveFd(ArchiveFd), FFolderFd(FolderFd) {
  for (const TUnpackJob& j : Jobs)
    if (Decodes(j.Method) && j.Packed > 0 && j.Unpacked > 0) FJobs.push_back(j);
  // Take finds a job by binary search on Index, and the position in this order is also the job's
  // number in the pool and in FResults.
  std::sort(FJobs.begin(), FJobs.end(), [](const TUnpackJob& a, const TUnpackJob& b) { return a.Index < b.Index; });
  // What a job holds until it is taken is its file's data; a very large one runs alone.
  std::vector<int64_t> costs;
  costs.reserve(FJobs.size());
  for (const TUnpackJob& j : FJobs) costs.push_back(std::min(j.Unpacked, Budget));
  // The slots must exist before the pool starts, because a worker may store into one at once; the
  // vector keeps its size while workers run.
  FResults.resize(FJobs.size());
  if (!FJobs.empty())
    FPool = std::make_unique<TAheadPool>(
        std::move(costs), [this](int Job, const std::atomic<bool>& Stop) { Run(Job, Stop); }, Threads, Budget);
}

TUnpackAhead::~TUnpackAhead() {
  // The pool goes first: its workers still use the slots, the spare buffers and the folder
  // descriptor.
  FPool.reset();
  FResults.clear();
  if (FFolderFd >= 0) ::close(FFolderFd);
}

void TUnpackAhead::Run(int Job, const std::atomic<bool>& Stop) {
  const TUnpackJob& job = FJobs[static_cast<std::size_t>(Job)];
  auto out = std::make_unique<TUnpacked>();
  out->Job = job;
  // The slot is filled before any check, so each early return below leaves a result whose Ok is
  // still false.
  FResults[static_cast<std::size_t>(Job)] = std::move(out);
  TUnpacked& r = *FResults[static_cast<std::size_t>(Job)];
  uint8_t rec[LocalFileHeader::Size];
  if (!ReadAt(FArchiveFd, job.HeaderPos, rec, sizeof rec)) return;
  LocalFileHeader h;
  h.Load(rec);
  // Enciphered entries (and enciphered headers) are the extractor's own.
  if (h.Signature != SigLocal || (h.Flags & 1)) return;
  // The lengths come from the local header itself, as the central copy's may differ. With the
  // header at 1000, a name of 8 and an extra field of 20, data starts at 1000 + 30 + 8 + 20 =
  // 1058.
  r.DataPos = job.HeaderPos + static_cast<int64_t>(LocalFileHeader::Size) + h.NameLength + h.ExtraLength;
  uint8_t* memory = nullptr;
  if (FFolderFd >= 0 && job.Unpacked <= InMemory) {
    {
      const std::lock_guard<std::mutex> hold(FSpareLock);
      if (!FSpare.empty()) {
        r.Data = std::move(FSpare.back());
        FSpare.pop_back();
      }
    }
    if (!r.Data) r.Data.reset(new uint8_t[InMemory]);  // no zero-fill: only written bytes are read
    memory = r.Data.get();
  } else if (FFolderFd >= 0 && (r.Fd = OpenUnnamed(FFolderFd)) < 0) {
    return;
  }
  const auto stopped = [&] { return Stop.load(std::memory_order_relaxed); };

  uint32_t crc = 0xFFFFFFFFu;
  int64_t written = 0;
  // Never more than the entry says it holds, as on the extractor's own path.
  const auto take = [&](const uint8_t* Buffer, uint32_t Count) -> uint32_t {
    // A block that would pass the declared size is refused whole: with 100 bytes declared and 90
    // written, a block of 20 gives 0. This also keeps the memcpy inside the InMemory buffer.
    if (stopped() || Count > job.Unpacked - written) return 0;
    if (memory)
      std::memcpy(memory + written, Buffer, Count);
    else if (r.Fd >= 0 && !WriteAll(r.Fd, Buffer, Count))
      return 0;
    crc = qp::prim::Crc32Raw(crc, Buffer, Count);
    written += Count;
    return Count;
  };
  bool ok;
  if (job.Method == 0) {
    // Stored data is its own output, so unequal sizes fail before anything is read.
    ok = job.Packed == job.Unpacked;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<std::size_t>(std::min(job.Packed, kBlock))]);
    while (ok && written < job.Unpacked) {
      const auto n = static_cast<uint32_t>(std::min(job.Unpacked - written, kBlock));
      ok = ReadAt(FArchiveFd, r.DataPos + written, buf.get(), n) && take(buf.get(), n) == n;
    }
  } else {
    int64_t at = r.DataPos, left = job.Packed;
    TDecodeHooks hooks;
    hooks.BlockReader = [&](TStream*, uint8_t* Buffer, uint32_t Count) -> uint32_t {
      // Input ends at the entry's packed size, so the decoder never gets bytes of the next entry.
      const int64_t n = std::min<int64_t>(Count, left);
      if (n <= 0 || stopped() || !ReadAt(FArchiveFd, at, Buffer, n)) return 0;
      at += n;
      left -= n;
      return static_cast<uint32_t>(n);
    };
    hooks.BlockWriter = [&](TStream*, const uint8_t* Buffer, uint32_t Count) { return take(Buffer, Count); };
    TDecodeEntry de;
    de.Flags = h.Flags;
    de.Method = job.Method;
    de.Deflate64 = job.Method == 9;
    de.CompressedSize = job.Packed;
    de.UncompressedSize = job.Unpacked;
    // The decoder gets a register of its own to write to; the result's CRC is the one counted in
    // take.
    uint32_t reg = 0;
    de.CrcRegister = &reg;
    TStream* none = nullptr;
    ok = InflateFile(nullptr, none, hooks, 32, de);
  }
  r.Crc = crc;
  // A decoder that ends early without an error still fails here, because written falls short of
  // the declared size.
  r.Ok = ok && written == job.Unpacked && !stopped();
}

std::unique_ptr<TUnpacked> TUnpackAhead::Take(int Index) {
  if (!FPool) return nullptr;
  const auto it = std::lower_bound(FJobs.begin(), FJobs.end(), Index,
                                   [](const TUnpackJob& j, int i) { return j.Index < i; });
  if (it == FJobs.end() || it->Index != Index) return nullptr;
  const int job = static_cast<int>(it - FJobs.begin());
  if (job < FTaken || !FPool->Take(job)) return nullptr;
  // Moving on gives up the jobs skipped: with FTaken 3 and job 5, slots 3 and 4 are recycled and
  // FTaken becomes 6, so a later request for them gets nullptr.
  for (int q = FTaken; q < job; ++q) Recycle(std::move(FResults[static_cast<std::size_t>(q)]));
  FTaken = job + 1;
  std::unique_ptr<TUnpacked> r = std::move(FResults[static_cast<std::size_t>(job)]);
  if (!r) r = std::make_unique<TUnpacked>();  // never run: as a failed job
  return r;
}

// Keeps only the data buffer; the rest of the result dies on return, which closes its file if it
// has one. Run allocates every buffer with InMemory bytes, so any spare fits any job.
void TUnpackAhead::Recycle(std::unique_ptr<TUnpacked> Result) {
  if (!Result || !Result->Data) return;
  const std::lock_guard<std::mutex> hold(FSpareLock);
  FSpare.push_back(std::move(Result->Data));
}

bool TUnpackAhead::Adopt(TUnpacked& Result, TUnBaseOutput& Output) {
  TPendingOutput& temp = Output.Temp;
  if (Result.Fd < 0 || !Output.File || Output.File->Handle < 0 || !temp.Pending()) return false;
  // The worker's file is linked in beside the file made for the entry (its temporary, or the
  // new file under the output name) and renamed over it, so that name always names one whole
  // file.
  const std::string self = "/proc/self/fd/" + std::to_string(Result.Fd);
  const std::string& name = temp.Direct ? temp.Leaf : temp.TempLeaf;
  // A direct output "a.txt" gives ".a.txt~", a temporary "x.tmp" gives "x.tmp~". linkat does not
  // replace an existing file, so a name already in use makes Adopt return false.
  const std::string beside = (temp.Direct ? "." + name : name) + "~";
  const int folder = temp.Folder->Fd;
  if (::linkat(AT_FDCWD, self.c_str(), folder, beside.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  if (::renameat(folder, beside.c_str(), folder, name.c_str()) != 0) {
    ::unlinkat(folder, beside.c_str(), 0);
    return false;
  }
  ::close(Output.File->Handle);
  // The descriptor changes owner; without the -1 below, the destructor of TUnpacked would close
  // the output's file.
  Output.File->Handle = Result.Fd;
  Result.Fd = -1;
  return true;
}
