// Deflates the files of a writer run on all processors ahead of the writer: one file per
// worker, into memory, in the order the writer will ask for them. The writer still writes
// every entry itself in its own order, so the archive is the one a single thread makes; a file
// a worker could not read or that changed is simply deflated again by the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/AheadPool.h"
#include "engine/base/Consts.h"
#include "engine/io/Streams.h"

struct TPackJob {
  int Index = 0;          // header-list index of the file
  std::string Path;
  int64_t Size = 0;       // as the scan found it
  TDeflateType Level = dtDeflateN;
};

struct TPacked {
  int64_t Size = 0;       // bytes read, all of the file
  uint32_t Crc = 0;       // finished CRC-32 of them
  TDeflateType Level = dtDeflateN;
  TMemoryStream32 Data;   // the raw deflate stream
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
