// Compresses the files of a writer run on all processors ahead of the writer: one file per
// worker, into memory, in the order the writer will ask for them (the slow methods: long
// files first); deflate here, other methods through the coder the writer hands over, which
// may share a large file's pieces among the workers (TAheadPool::RunShared). The writer still writes
// every entry itself in its own order, so the archive is the one a single thread makes; a file
// a worker could not read or that changed is simply deflated again by the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/AheadPool.h"
#include "engine/base/Consts.h"
#include "engine/io/Streams.h"

// Codes all of a file's bytes into Out as the writer would; false when it cannot. Runs on a
// worker: it may touch nothing but its arguments.
using TAheadCoder = std::function<bool(const uint8_t* Data, std::size_t Size, TMemoryStream32& Out)>;

struct TPackJob {
  int Index = 0;          // header-list index of the file
  std::string Path;
  int64_t Size = 0;       // as the scan found it
  TDeflateType Level = dtDeflateN;
  TCompressMethod Method = cmDeflate;
  int Param = 0;          // what else the coder depends on (bzip2's block size)
  TAheadCoder Coder;      // methods other than deflate
};

struct TPacked {
  int64_t Size = 0;       // bytes read, all of the file
  uint32_t Crc = 0;       // finished CRC-32 of them
  TDeflateType Level = dtDeflateN;
  TCompressMethod Method = cmDeflate;
  int Param = 0;
  TMemoryStream32 Data;   // the entry's data as the method codes it
};

class TPackAhead {
 public:
  // Files larger than Budget / 4 are left to the writer (they stream to the archive).
  TPackAhead(std::vector<TPackJob> Jobs, int Threads, int64_t Budget);
  ~TPackAhead();
  // The deflated file of header-list item Index (waits for it); nullptr when no worker made
  // it. Items before Index not taken yet are given up.
  std::unique_ptr<TPacked> Take(int Index);

  // The memory a run lets its workers hold ahead of the writer.
  static int64_t DefaultBudget();

 private:
  void Run(int Job, const std::atomic<bool>& Stop);

  std::vector<TPackJob> FJobs;
  std::unordered_map<int, int> FJobOf;
  std::vector<std::unique_ptr<TPacked>> FResults;
  int FTaken = 0;  // jobs before this one are done with
  std::unique_ptr<TAheadPool> FPool;  // last: stopped before the slots go
};
