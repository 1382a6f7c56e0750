// Deflate at levels 1, 6 and 9: our encoder beside zlib and libdeflate on the
// benchmark corpus (bench/make_corpus.sh). Our output is checked to equal
// zlib's before timing. QP_BENCH_MB sets the sample taken from each corpus file
// (16 MB of text, sources and binaries each by default).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/codecs/Deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The corpus folder: QP_CORPUS_DIR, else bench/corpus beside this file.
std::string CorpusDir() {
  if (const char* e = std::getenv("QP_CORPUS_DIR")) return e;
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/') + 1) + "corpus";
}

const Bytes& Corpus() {
  static Bytes data = [] {
    size_t mb = 16;
    if (const char* e = std::getenv("QP_BENCH_MB")) mb = std::strtoul(e, nullptr, 10);
    Bytes all;
    for (const char* name : {"text.dat", "source.dat", "binary.dat"}) {
      std::ifstream f(CorpusDir() + "/" + name, std::ios::binary);
      Bytes part(mb << 20);
      f.read(reinterpret_cast<char*>(part.data()), static_cast<std::streamsize>(part.size()));
      part.resize(static_cast<size_t>(f.gcount()));
      all.insert(all.end(), part.begin(), part.end());
    }
    if (all.empty()) std::fprintf(stderr, "no corpus: run bench/make_corpus.sh first\n");
    return all;
  }();
  return data;
}

Bytes Ours(const Bytes& in, int level) {
  TCodecRecord z;
  DeflateInit2(z, level, 8, -15, 8, 0);
  Bytes out(in.size() + in.size() / 1000 + 1024);
  z.NextIn = in.data();
  z.AvailIn = static_cast<uint32_t>(in.size());
  z.NextOut = out.data();
  z.AvailOut = static_cast<uint32_t>(out.size());
  Deflate(z, Z_DEF_FINISH);
  out.resize(z.TotalOut);
  DeflateEnd(z);
  return out;
}

Bytes Zlib(const Bytes& in, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes Libdeflate(const Bytes& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
  out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

template <Bytes (*F)(const Bytes&, int)>
void Run(benchmark::State& state) {
  const Bytes& in = Corpus();
  int level = static_cast<int>(state.range(0));
  if (F == &Ours) {
    static int checked[10];
    if (!checked[level]) {
      checked[level] = 1;
      if (Ours(in, level) != Zlib(in, level)) state.SkipWithError("output differs from zlib");
    }
  }
  size_t outSize = 0;
  for (auto _ : state) {
    Bytes out = F(in, level);
    outSize = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio%"] = in.empty() ? 0 : 100.0 * static_cast<double>(outSize) / static_cast<double>(in.size());
}

void Levels(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(2); }

BENCHMARK(Run<Ours>)->Name("deflate/ours")->Apply(Levels);
BENCHMARK(Run<Zlib>)->Name("deflate/zlib")->Apply(Levels);
BENCHMARK(Run<Libdeflate>)->Name("deflate/libdeflate")->Apply(Levels);

}  // namespace

BENCHMARK_MAIN();
