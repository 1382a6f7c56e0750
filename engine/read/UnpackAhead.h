// Decodes the entries of a zip extraction run on all processors ahead of the extractor, one
// entry per worker, in the order the extractor will reach them. The extractor still does every
// step of every entry itself and in its order (names, questions, outputs, events, checks); for
// an entry a worker decoded it only writes the worker's bytes out, or takes over the worker's
// file, in place of running the decoder. A worker reads the archive with positioned reads of
// its own and decodes into memory, a large entry into an unnamed file of the target folder
// (testing, it only counts the CRC): nothing it does can be seen, asks the user or fires an
// event, so a run with workers writes the same files and fires the same events as one
// without, and a cancelled run leaves nothing of theirs behind. A job that fails in any way
// gives no result; the extractor then stops the workers and decodes that entry and the rest
// itself, reporting what goes wrong exactly as it always does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/AheadPool.h"

struct TUnBaseOutput;

struct TUnpackJob {
  int Index = 0;          // the extractor's entry index
  int64_t HeaderPos = 0;  // position of the entry's local header in the archive
  int64_t Packed = 0;     // bytes of entry data (not enciphered)
  int64_t Unpacked = 0;   // bytes the data decodes to
  uint16_t Method = 0;    // 0 stored, 8 deflated, 9 Deflate64
};

struct TUnpacked {
  TUnpackJob Job;
  bool Ok = false;          // decoded to the last byte, Unpacked bytes
  int64_t DataPos = 0;      // where the entry's data starts (after its local header)
  uint32_t Crc = 0;         // CRC-32 register over the decoded bytes, started at all ones
  int Fd = -1;              // the unnamed file holding them (extraction of large entries)
  std::unique_ptr<uint8_t[]> Data;  // or the bytes themselves (extraction of the others; InMemory bytes)
  TUnpacked() = default;
  ~TUnpacked();
  TUnpacked(const TUnpacked&) = delete;
  TUnpacked& operator=(const TUnpacked&) = delete;
};

class TUnpackAhead {
 public:
  // The methods workers decode; other entries are the extractor's own.
  static bool Decodes(uint16_t Method) { return Method == 0 || Method == 8 || Method == 9; }
  // A descriptor of Folder to make the workers' files in; -1 when it cannot hold unnamed files.
  static int OpenFolder(const std::string& Folder);

  // Entries up to this size are decoded into memory (when extracting).
  static constexpr int64_t InMemory = 1 << 20;

  // ArchiveFd is read with pread only (its file position never moves) and must stay open while
  // the object lives. FolderFd (taken over; -1 when testing: only the CRC is kept) is where
  // workers make the files of entries larger than InMemory.
  TUnpackAhead(int ArchiveFd, int FolderFd, std::vector<TUnpackJob> Jobs, int Threads, int64_t Budget);
  ~TUnpackAhead();
  TUnpackAhead(const TUnpackAhead&) = delete;
  TUnpackAhead& operator=(const TUnpackAhead&) = delete;

  // The job of extractor index Index once it has run (waits for it); nullptr when Index has no
  // job. Jobs before Index not taken yet are given up.
  std::unique_ptr<TUnpacked> Take(int Index);
  // Gives Output (a file the extractor made under its temporary name) the worker's file: that
  // file takes the temporary name and Output's descriptor. False, nothing changed, when it
  // cannot (another file system beneath the target folder).
  static bool Adopt(TUnpacked& Result, TUnBaseOutput& Output);
  // Takes back a result's memory for the jobs to come (pages already mapped cost nothing).
  void Recycle(std::unique_ptr<TUnpacked> Result);

 private:
  void Run(int Job, const std::atomic<bool>& Stop);

  int FArchiveFd;
  int FFolderFd;
  std::vector<TUnpackJob> FJobs;
  std::vector<std::unique_ptr<TUnpacked>> FResults;
  int FTaken = 0;  // jobs before this one are done with
  std::mutex FSpareLock;
  std::vector<std::unique_ptr<uint8_t[]>> FSpare;  // buffers of InMemory bytes
  std::unique_ptr<TAheadPool> FPool;  // last: stopped before the slots go
};
