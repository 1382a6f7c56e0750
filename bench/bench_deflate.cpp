// Deflate at levels 1, 6 and 9: our encoder beside zlib and libdeflate on the
// benchmark corpus (bench/make_corpus.sh). Our output is checked to equal
// zlib's before timing. QP_BENCH_MB sets the sample taken from each corpus file
// (16 MB of text, sources and binaries each by default).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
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

// Each coder compresses the whole input into Out (sized once, outside the timed loop, and
// the same for every coder) and returns the compressed size; set-up and tear-down of the
// coder are timed on every side.
size_t Ours(const Bytes& in, int level, Bytes& out) {
  TCodecRecord z;
  DeflateInit2(z, level, 8, -15, 8, 0);
  z.NextIn = in.data();
  z.AvailIn = static_cast<uint32_t>(in.size());
  z.NextOut = out.data();
  z.AvailOut = static_cast<uint32_t>(out.size());
  Deflate(z, Z_DEF_FINISH);
  const size_t n = z.TotalOut;
  DeflateEnd(z);
  return n;
}

size_t Zlib(const Bytes& in, int level, Bytes& out) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  const size_t n = z.total_out;
  deflateEnd(&z);
  return n;
}

size_t Libdeflate(const Bytes& in, int level, Bytes& out) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  const size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return n;
}

// Room for any coder's output: zlib's bound plus slack (libdeflate's bound is below it).
Bytes OutputBuffer(const Bytes& in) { return Bytes(compressBound(static_cast<uLong>(in.size())) + in.size() / 1000 + 4096); }

template <size_t (*F)(const Bytes&, int, Bytes&)>
void Run(benchmark::State& state) {
  const Bytes& in = Corpus();
  int level = static_cast<int>(state.range(0));
  Bytes out = OutputBuffer(in);
  if (F == &Ours) {
    static int checked[10];
    if (!checked[level]) {
      checked[level] = 1;
      Bytes theirs = OutputBuffer(in);
      const size_t n = Ours(in, level, out), m = Zlib(in, level, theirs);
      if (n != m || !std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), theirs.begin()))
        state.SkipWithError("output differs from zlib");
    }
  }
  size_t outSize = 0;
  for (auto _ : state) {
    outSize = F(in, level, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio%"] = in.empty() ? 0 : 100.0 * static_cast<double>(outSize) / static_cast<double>(in.size());
}

// Five runs of two passes each; compare the _median rows.
void Levels(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(Run<Ours>)->Name("deflate/ours")->Apply(Levels);
BENCHMARK(Run<Zlib>)->Name("deflate/zlib")->Apply(Levels);
BENCHMARK(Run<Libdeflate>)->Name("deflate/libdeflate")->Apply(Levels);

}  // namespace

BENCHMARK_MAIN();
