#include "engine/write/PackAhead.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "crypto/core/qpprim.h"

#include "engine/codecs/CodecRecord.h"
#include "engine/codecs/StreamsFilter.h"
#include "engine/write/SourceFile.h"

TPackAhead::TPackAhead(std::vector<TPackJob> Jobs, int Threads, int64_t Budget) {
  for (auto& j : Jobs)
    if (j.Size > 0 && j.Size <= Budget / 4) FJobs.push_back(std::move(j));
  std::vector<int64_t> costs;
  costs.reserve(FJobs.size());
  for (std::size_t i = 0; i < FJobs.size(); ++i) {
    FJobOf[FJobs[i].Index] = static_cast<int>(i);
    costs.push_back(FJobs[i].Size);
  }
  FResults.resize(FJobs.size());
  if (!FJobs.empty()) {
    // The slower methods take long on large files: the budget alone bounds how far ahead
    // the workers go, so that the other files go on while one large file is coded, and the
    // largest start first, so that none of them is the last job left.
    const bool slow = static_cast<bool>(FJobs.front().Coder);
    FPool = std::make_unique<TAheadPool>(
        std::move(costs), [this](int Job, const std::atomic<bool>& Stop) { Run(Job, Stop); }, Threads, Budget,
        slow ? static_cast<int>(FJobs.size()) : 0, slow);
  }
}

TPackAhead::~TPackAhead() { FPool.reset(); }

int64_t TPackAhead::DefaultBudget() { return TAheadPool::DefaultBudget(); }

void TPackAhead::Run(int Job, const std::atomic<bool>& Stop) {
  const TPackJob& job = FJobs[static_cast<std::size_t>(Job)];
  TSourceFileStream source;
  if (!source.Open(job.Path)) return;
  const int64_t size = source.Size();
  if (size != job.Size) return;
  auto out = std::make_unique<TPacked>();
  out->Method = job.Method;
  out->Param = job.Param;
  out->Level = job.Level;
  if (job.Coder) {
    // Not cleared first: the reads fill all of it.
    const std::unique_ptr<uint8_t[]> data(new uint8_t[static_cast<std::size_t>(size)]);
    for (int64_t got = 0; got < size;) {
      if (Stop.load(std::memory_order_relaxed)) return;
      const int32_t n = source.Read(data.get() + got, static_cast<int32_t>(std::min<int64_t>(size - got, int64_t{1} << 24)));
      if (n <= 0) return;
      got += n;
    }
    if (source.Size() != size || Stop.load(std::memory_order_relaxed)) return;
    if (!job.Coder(data.get(), static_cast<std::size_t>(size), out->Data)) return;
    out->Size = size;
    out->Crc = qp::prim::Crc32Update(0, data.get(), static_cast<std::size_t>(size));
    FResults[static_cast<std::size_t>(Job)] = std::move(out);
    return;
  }
  bool cancel = false;
  TCodecRecord z;
  z.Crc = 0xFFFFFFFFu;
  z.CancelFlag = &cancel;
  // The codec looks at its own flag between blocks; a given-up job raises it here.
  const TNotifyEvent progress = [&](TObject*) {
    if (Stop.load(std::memory_order_relaxed)) cancel = true;
  };
  uint32_t crc = 0;
  if (!DeflateStream(&source, &out->Data, z, progress, nullptr, job.Level, crc)) return;
  if (source.Position() != size || source.Size() != size) return;
  out->Size = size;
  out->Crc = crc;
  FResults[static_cast<std::size_t>(Job)] = std::move(out);
}

std::unique_ptr<TPacked> TPackAhead::Take(int Index) {
  const auto it = FJobOf.find(Index);
  if (it == FJobOf.end() || !FPool) return nullptr;
  const int job = it->second;
  if (job < FTaken || !FPool->Take(job)) return nullptr;
  for (int q = FTaken; q < job; ++q) FResults[static_cast<std::size_t>(q)].reset();
  FTaken = job + 1;
  return std::move(FResults[static_cast<std::size_t>(job)]);
}
