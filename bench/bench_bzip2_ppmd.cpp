// bzip2 through our streams beside raw libbz2 on the same data, and PPMd (zip method 98)
// encode/decode speed. Data: QP_BENCH_MB (default 8) of the benchmark corpus' text and
// source files (bench/make_corpus.sh), or the file QP_BENCH_FILE; the PPMd comparison with
// 7zz is bench/ppmd_vs_7zz.sh.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/formats/bzip2/BZip.h"
#include "engine/component/Base.h"
#include "engine/codecs/PPMDi1.h"
#include "engine/io/Streams.h"
#include "engine/formats/bzip2/UnBZip.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string CorpusDir() {
  if (const char* e = std::getenv("QP_CORPUS_DIR")) return e;
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/') + 1) + "corpus";
}

const Bytes& Corpus() {
  static const Bytes corpus = [] {
    // One given file, whole (bench/ppmd_vs_7zz.sh gives 7zz the same file).
    if (const char* file = std::getenv("QP_BENCH_FILE")) {
      std::ifstream f(file, std::ios::binary);
      return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    std::size_t mb = 8;
    if (const char* e = std::getenv("QP_BENCH_MB")) mb = std::strtoul(e, nullptr, 10);
    const std::size_t each = (mb << 20) / 2;
    Bytes all;
    for (const char* name : {"text.dat", "source.dat"}) {
      std::ifstream f(CorpusDir() + "/" + name, std::ios::binary);
      Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (b.size() > each) b.resize(each);
      all.insert(all.end(), b.begin(), b.end());
    }
    if (all.empty()) {
      // Without a corpus: the machine's headers.
      for (auto it = std::filesystem::recursive_directory_iterator("/usr/include");
           it != std::filesystem::recursive_directory_iterator() && all.size() < (mb << 20); ++it) {
        if (!it->is_regular_file()) continue;
        std::ifstream f(it->path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        all.insert(all.end(), b.begin(), b.end());
      }
    }
    return all;
  }();
  return corpus;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Corpus().size()));
}

const Bytes& Bz2Packed() {
  static const Bytes packed = [] {
    const Bytes& in = Corpus();
    Bytes out(in.size() + in.size() / 100 + 1024);
    unsigned len = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                             const_cast<char*>(reinterpret_cast<const char*>(in.data())), static_cast<unsigned>(in.size()), 9, 0, 30);
    out.resize(len);
    return out;
  }();
  return packed;
}

void BM_Bzip2Compress_Ours(benchmark::State& state) {
  const Bytes& in = Corpus();
  for (auto _ : state) {
    TMemoryStream32 src, dst;
    src.SetPointer(const_cast<uint8_t*>(in.data()), static_cast<int64_t>(in.size()));
    TZipCommon comp;
    uint32_t crc = 0xFFFFFFFFu;
    CompressBZip2Stream(&comp, nullptr, src, {}, crc, 9, static_cast<int64_t>(in.size()), dst);
    benchmark::DoNotOptimize(dst.Size());
    src.SetPointer(nullptr, 0);
  }
  SetBytes(state);
}

void BM_Bzip2Compress_Libbz2(benchmark::State& state) {
  const Bytes& in = Corpus();
  Bytes out(in.size() + in.size() / 100 + 1024);
  for (auto _ : state) {
    unsigned len = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                             const_cast<char*>(reinterpret_cast<const char*>(in.data())), static_cast<unsigned>(in.size()), 9, 0, 30);
    benchmark::DoNotOptimize(len);
  }
  SetBytes(state);
}

// Many small entries, as a zip of small files with bzip2 entries: 1 KB streams one after
// another, each coder taking the set of buffers its thread kept (reuse:0) or, besides, within
// a run's keeper scope (reuse:1).
void BM_Bzip2SmallStreams(benchmark::State& state) {
  const Bytes& in = Corpus();
  const int64_t piece = 1024;
  const int count = 256;
  // The allocator's default for large blocks, as in a fresh program: freeing the corpus'
  // buffers above would otherwise have raised it past the compressor's blocks.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  for (auto _ : state) {
    std::unique_ptr<TBZip2StateReuse> reuse;
    if (state.range(0)) reuse = std::make_unique<TBZip2StateReuse>();
    for (int i = 0; i < count; ++i) {
      TMemoryStream32 src, dst;
      src.SetPointer(const_cast<uint8_t*>(in.data()) + piece * i, piece);
      TZipCommon comp;
      uint32_t crc = 0xFFFFFFFFu;
      CompressBZip2Stream(&comp, nullptr, src, {}, crc, 9, piece, dst);
      benchmark::DoNotOptimize(dst.Size());
      src.SetPointer(nullptr, 0);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_Bzip2Decompress_Ours(benchmark::State& state) {
  const Bytes& packed = Bz2Packed();
  for (auto _ : state) {
    TMemoryStream32 src, dst;
    src.SetPointer(const_cast<uint8_t*>(packed.data()), static_cast<int64_t>(packed.size()));
    dst.SetCapacity(static_cast<int64_t>(Corpus().size()));
    TZipCommon comp;
    comp.Crc32Val = 0xFFFFFFFFu;
    ExtractBZip2Stream(&comp, nullptr, src, {}, 0, 0, static_cast<int64_t>(packed.size()), dst);
    benchmark::DoNotOptimize(dst.Size());
    src.SetPointer(nullptr, 0);
  }
  SetBytes(state);
}

void BM_Bzip2Decompress_Libbz2(benchmark::State& state) {
  const Bytes& packed = Bz2Packed();
  Bytes out(Corpus().size());
  for (auto _ : state) {
    unsigned len = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &len,
                               const_cast<char*>(reinterpret_cast<const char*>(packed.data())), static_cast<unsigned>(packed.size()), 0, 0);
    benchmark::DoNotOptimize(len);
  }
  SetBytes(state);
}

const TPPMdParams kZipWriter = PPMdParseWord(PPMdWriterWord);

Bytes PPMdPacked() {
  Bytes out;
  TPPMdByteIO io;
  io.Ctx = &out;
  io.WriteByte = [](void* c, uint8_t b) { static_cast<Bytes*>(c)->push_back(b); };
  PPMdEncodeBytes(kZipWriter, Corpus().data(), Corpus().size(), io);
  return out;
}

void BM_PPMdEncode_Ours(benchmark::State& state) {
  const Bytes& in = Corpus();
  Bytes out;
  out.reserve(in.size());
  for (auto _ : state) {
    out.clear();
    TPPMdByteIO io;
    io.Ctx = &out;
    io.WriteByte = [](void* c, uint8_t b) { static_cast<Bytes*>(c)->push_back(b); };
    PPMdEncodeBytes(kZipWriter, in.data(), in.size(), io);
    benchmark::DoNotOptimize(out.size());
  }
  SetBytes(state);
  state.counters["ratio%"] = 100.0 * static_cast<double>(out.size()) / static_cast<double>(in.size());
}

void BM_PPMdDecode_Ours(benchmark::State& state) {
  static const Bytes packed = PPMdPacked();
  struct Ctx {
    const Bytes* In;
    std::size_t Pos;
    uint64_t Sum;
  };
  for (auto _ : state) {
    Ctx c{&packed, 0, 0};
    TPPMdByteIO io;
    io.Ctx = &c;
    io.ReadByte = [](void* p) -> int {
      auto* x = static_cast<Ctx*>(p);
      return x->Pos < x->In->size() ? (*x->In)[x->Pos++] : -1;
    };
    io.WriteByte = [](void* p, uint8_t b) { static_cast<Ctx*>(p)->Sum += b; };
    uint64_t written = 0;
    PPMdDecodeBytes(kZipWriter, io, static_cast<int64_t>(Corpus().size()), written);
    benchmark::DoNotOptimize(c.Sum);
  }
  SetBytes(state);
}

}  // namespace

// First, while the heap holds no freed block that would serve the compressor without mapping.
BENCHMARK(BM_Bzip2SmallStreams)->ArgName("reuse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Compress_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Compress_Libbz2)->Unit(benchmark::kMillisecond);
// Every core coding at once, as the parallel writers do: the blocks then share the caches.
BENCHMARK(BM_Bzip2Compress_Ours)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Compress_Libbz2)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress_Libbz2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPMdEncode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPMdDecode_Ours)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
