// Cabinet folder coding on the benchmark corpus (bench/make_corpus.sh): each corpus file is
// cut into 32 KB frames and coded as a cabinet folder is, MSZIP (our deflate at level 6, each
// frame a whole deflate stream behind "CK") and LZX (our encoder, 2 MB window). Reports the
// speed and the packed size per method, and for LZX how much smaller it is than MSZIP.
// QP_BENCH_MB limits the sample taken from each file (all of it by default).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/codecs/Deflate.h"
#include "engine/codecs/LzxEncoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string CorpusDir() {
  if (const char* e = std::getenv("QP_CORPUS_DIR")) return e;
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/') + 1) + "corpus";
}

const Bytes& CorpusFile(const std::string& Name) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(Name);
  if (it != cache.end()) return it->second;
  size_t limit = SIZE_MAX;
  if (const char* e = std::getenv("QP_BENCH_MB")) limit = std::strtoul(e, nullptr, 10) << 20;
  std::ifstream f(CorpusDir() + "/" + Name, std::ios::binary);
  Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (data.size() > limit) data.resize(limit);
  if (data.empty()) std::fprintf(stderr, "no corpus file %s: run bench/make_corpus.sh first\n", Name.c_str());
  return cache.emplace(Name, std::move(data)).first->second;
}

size_t MsZipFrames(const Bytes& In) {
  TCodecRecord z;
  DeflateInit2(z, 6, 8, -15, 8, 0);
  Bytes out(2 + 32768 + 32768 / 8 + 64);
  size_t total = 0;
  for (size_t at = 0; at < In.size(); at += kLzxFrameSize) {
    const size_t n = std::min(kLzxFrameSize, In.size() - at);
    DeflateReset(z);
    z.NextIn = In.data() + at;
    z.AvailIn = static_cast<uint32_t>(n);
    z.NextOut = out.data();
    z.AvailOut = static_cast<uint32_t>(out.size());
    Deflate(z, Z_DEF_FINISH);
    total += 2 + out.size() - z.AvailOut + 8;  // "CK", the data, the block header
  }
  DeflateEnd(z);
  return total;
}

size_t LzxFrames(const Bytes& In, int WindowBits) {
  TLzxEncoder enc(WindowBits);
  Bytes out;
  size_t total = 0;
  for (size_t at = 0; at < In.size(); at += kLzxFrameSize) {
    out.clear();
    enc.EncodeFrame(In.data() + at, std::min(kLzxFrameSize, In.size() - at), out);
    total += out.size() + 8;
  }
  return total;
}

void Report(benchmark::State& State, const Bytes& In, size_t Packed) {
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * In.size()));
  State.counters["packed_%"] = 100.0 * static_cast<double>(Packed) / static_cast<double>(In.size());
}

void BM_MsZip(benchmark::State& State, const std::string& Name) {
  const Bytes& in = CorpusFile(Name);
  size_t packed = 0;
  for (auto _ : State) packed = MsZipFrames(in);
  Report(State, in, packed);
}

void BM_Lzx(benchmark::State& State, const std::string& Name) {
  const Bytes& in = CorpusFile(Name);
  size_t packed = 0;
  for (auto _ : State) packed = LzxFrames(in, 21);
  Report(State, in, packed);
  const double mszip = static_cast<double>(MsZipFrames(in));
  State.counters["smaller_than_mszip_%"] = 100.0 * (1.0 - static_cast<double>(packed) / mszip);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : {"text.dat", "source.dat", "binary.dat"}) {
    benchmark::RegisterBenchmark((std::string("MsZip/") + name).c_str(), BM_MsZip, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark((std::string("Lzx/") + name).c_str(), BM_Lzx, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
