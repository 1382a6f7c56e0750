// Inflate speed: our stream inflater beside zlib and libdeflate on the same raw deflate data.
// Data: the benchmark corpus (bench/make_corpus.sh), compressed by zlib at levels 1, 6 and 9.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/codecs/Inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Here limit is the size that all may reach in total, not a quota for this file. The caller must
// pass a limit no smaller than all.size(), because the unsigned subtraction would otherwise wrap
// and let the whole file through. A file that cannot be opened adds nothing.
void AppendFile(Bytes& all, const std::filesystem::path& p, size_t limit) {
  std::ifstream f(p, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() > limit - all.size()) b.resize(limit - all.size());
  all.insert(all.end(), b.begin(), b.end());
}

// The corpus folder: QP_CORPUS_DIR, else bench/corpus beside this file (bench/make_corpus.sh).
std::string CorpusDir() {
  if (const char* e = std::getenv("QP_CORPUS_DIR")) return e;
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/') + 1) + "corpus";
}

// QP_BENCH_MB of each corpus file (16 MB of text, sources and binaries by default); without a
// corpus, a mix of the machine's documentation, headers, programs and libraries.
const Bytes& Corpus() {
  // Built once, on the first call; every later call returns the same buffer, so all decoders work
  // from identical bytes and the loading stays outside the timed loops.
  static const Bytes corpus = [] {
    size_t mb = 16;
    if (const char* e = std::getenv("QP_BENCH_MB")) mb = std::strtoul(e, nullptr, 10);
    Bytes all;
    for (const char* name : {"text.dat", "source.dat", "binary.dat"}) {
      std::error_code ec;
      std::filesystem::path p = CorpusDir() + "/" + name;
      // The limit moves with what is already collected, so each file gets its own quota: at 16 MB,
      // three full files end at 16, 32 and 48 MB.
      if (std::filesystem::is_regular_file(p, ec)) AppendFile(all, p, all.size() + (mb << 20));
    }
    // A single non-empty corpus file is enough to skip the fallback below.
    if (!all.empty()) return all;
    const size_t limit = 48u << 20;
    const char* roots[] = {"/usr/share/doc", "/usr/include", "/usr/bin", "/usr/lib/x86_64-linux-gnu"};
    for (const char* root : roots) {
      std::error_code ec;
      // Each root may add up to 12 MB, a quarter of the limit. What one root leaves unused is not
      // passed on: if the first gives 5 MB, the second stops at 17 MB.
      size_t perRoot = std::min(limit, all.size() + limit / 4);
      // With the error code overload a root that does not exist yields the end iterator instead of
      // throwing, so its loop is simply skipped.
      for (auto it = std::filesystem::recursive_directory_iterator(
               root, std::filesystem::directory_options::skip_permission_denied, ec);
           it != std::filesystem::recursive_directory_iterator() && all.size() < perRoot; it.increment(ec)) {
        if (ec) break;
        // is_regular_file follows links, so the second test is what keeps a linked library from
        // being added again beside its target.
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) AppendFile(all, it->path(), perRoot);
      }
    }
    return all;
  }();
  return corpus;
}

// Raw deflate data of the corpus, made on the first request for a level and kept; an empty slot
// means not yet made. The level is the array index, so it must lie in 0 to 9. The benchmarks call
// this before their loops, which keeps the compression out of the timing.
const Bytes& Compressed(int level) {
  static Bytes c[10];
  if (c[level].empty()) {
    const Bytes& in = Corpus();
    // zlib writes the data: what our readers meet most.
    c[level].resize(compressBound(static_cast<uLong>(in.size())) + 1024);
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = c[level].data();
    s.avail_out = static_cast<uInt>(c[level].size());
    deflate(&s, Z_FINISH);
    // Cut to the bytes really written, since the decoders take this size as their input length.
    c[level].resize(s.total_out);
    deflateEnd(&s);
  }
  return c[level];
}

void Finish(benchmark::State& state) {
  // Speed counts decompressed bytes, so the figures of different levels can be compared although
  // their inputs differ in size. The ratio is packed to original: 25 means a quarter.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Corpus().size()));
  state.counters["ratio%"] = 100.0 * Compressed(static_cast<int>(state.range(0))).size() / Corpus().size();
}

void BM_Inflate_Ours(benchmark::State& state) {
  const Bytes& comp = Compressed(static_cast<int>(state.range(0)));
  Bytes out(Corpus().size());
  for (auto _ : state) {
    TCodecRecord rec;
    InflateInit(rec, -15, kCodecRecordSize);
    rec.NextIn = comp.data();
    rec.AvailIn = static_cast<uint32_t>(comp.size());
    rec.NextOut = out.data();
    rec.AvailOut = static_cast<uint32_t>(out.size());
    int rc = Inflate(rec, 0);
    // The end code shows that the stream was finished, the total that it gave back as many bytes
    // as the corpus holds.
    if (rc != Z_INF_STREAM_END || rec.TotalOut != out.size()) state.SkipWithError("inflate failed");
    InflateEnd(rec);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

// The stream inflater as the filtering stream drives it: 64 KB input refills, 64 KB output.
void BM_Inflate_Ours_64K(benchmark::State& state) {
  const Bytes& comp = Compressed(static_cast<int>(state.range(0)));
  Bytes out(65536);
  for (auto _ : state) {
    TCodecRecord rec;
    InflateInit(rec, -15, kCodecRecordSize);
    size_t pos = 0, total = 0;
    int rc = Z_INF_OK;
    while (rc == Z_INF_OK) {
      // Input is refilled only once used up, because a call may also stop on a full output buffer
      // with input left. A 150000 byte stream arrives as 65536, 65536 and 18928 bytes.
      if (rec.AvailIn == 0) {
        size_t n = std::min<size_t>(65536, comp.size() - pos);
        rec.NextIn = comp.data() + pos;
        rec.AvailIn = static_cast<uint32_t>(n);
        pos += n;
      }
      rec.NextOut = out.data();
      rec.AvailOut = static_cast<uint32_t>(out.size());
      rc = Inflate(rec, 0);
      // The same 64 KB buffer is overwritten on each call, so the output is only counted: its size
      // less the room left over.
      total += out.size() - rec.AvailOut;
    }
    if (rc != Z_INF_STREAM_END || total != Corpus().size()) state.SkipWithError("inflate failed");
    InflateEnd(rec);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BM_Inflate_Zlib(benchmark::State& state) {
  const Bytes& comp = Compressed(static_cast<int>(state.range(0)));
  Bytes out(Corpus().size());
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = const_cast<Bytef*>(comp.data());
    s.avail_in = static_cast<uInt>(comp.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH suits a single call with all the input and room for all the output; anything short
    // of that returns a code other than Z_STREAM_END.
    int rc = inflate(&s, Z_FINISH);
    if (rc != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BM_Inflate_Zlib_64K(benchmark::State& state) {
  const Bytes& comp = Compressed(static_cast<int>(state.range(0)));
  Bytes out(65536);
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, -15);
    size_t pos = 0;
    int rc = Z_OK;
    // If the input ran out before the end of the stream, zlib would make no progress and return
    // Z_BUF_ERROR, which ends the loop too.
    while (rc == Z_OK) {
      if (s.avail_in == 0) {
        size_t n = std::min<size_t>(65536, comp.size() - pos);
        s.next_in = const_cast<Bytef*>(comp.data() + pos);
        s.avail_in = static_cast<uInt>(n);
        pos += n;
      }
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&s, Z_NO_FLUSH);
    }
    if (rc != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BM_Inflate_Libdeflate(benchmark::State& state) {
  const Bytes& comp = Compressed(static_cast<int>(state.range(0)));
  Bytes out(Corpus().size());
  // One decompressor serves all iterations, so its allocation is not timed, whereas the zlib and
  // stream inflater loops include their set-up and tear-down.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t got = 0;
    if (libdeflate_deflate_decompress(d, comp.data(), comp.size(), out.data(), out.size(), &got) !=
        LIBDEFLATE_SUCCESS)
      state.SkipWithError("libdeflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  Finish(state);
}

}  // namespace

// Medians of five runs (the _median rows) for every side.
BENCHMARK(BM_Inflate_Ours)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Inflate_Zlib)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Inflate_Libdeflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The chunked pair runs at level 6 only. libdeflate decodes whole buffers and has no streaming
// call to set beside it.
BENCHMARK(BM_Inflate_Ours_64K)->Arg(6)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Inflate_Zlib_64K)->Arg(6)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
