// The writers' file scan of a folder tree (QP_SCAN_DIR, by default /usr/share/doc), with the
// folders listed ahead on 1 (none), 2, 4 or 8 threads, against a plain one-thread walk that
// stats every entry (nftw) as the floor of a walk without helpers. Wall time; run it twice,
// the first run fills the file system's caches.
#include <benchmark/benchmark.h>

#include <ftw.h>

#include <cstdlib>
#include <string>

#include "engine/base/Gbls.h"
#include "engine/write/FileScan.h"

namespace {

std::string ScanDir() {
  const char* e = std::getenv("QP_SCAN_DIR");
  return e ? e : "/usr/share/doc";
}

void BM_Scan(benchmark::State& State) {
  int64_t files = 0;
  for (auto _ : State) {
    TvovFileScan scan;
    scan.SetReadAheadThreads(static_cast<int>(State.range(0)));
    scan.SetRootDir(ScanDir());
    scan.SetFileSpec({AppendBackslash(ScanDir()) + "*"});
    scan.Scan();
    files = scan.FilesCount();
    benchmark::DoNotOptimize(files);
  }
  State.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_Scan)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

int64_t g_walked = 0;
int CountEntry(const char*, const struct stat*, int, struct FTW*) {
  ++g_walked;
  return 0;
}

void BM_Nftw(benchmark::State& State) {
  for (auto _ : State) {
    g_walked = 0;
    nftw(ScanDir().c_str(), CountEntry, 64, FTW_PHYS);
    benchmark::DoNotOptimize(g_walked);
  }
  State.counters["entries"] = static_cast<double>(g_walked);
}
BENCHMARK(BM_Nftw)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
