// The LZH coders on the corpus text (bench/make_corpus.sh): -lh5- encoding at the usual
// search depth and with the longest match at every position (the reference size: the
// format's classic encoder, a trie, finds exactly those), -lh6- encoding, and decoding of
// both. Counters: "size_vs_longest" is our archive size over the reference's. QP_BENCH_MB
// sets the sample (16 MB of text by default).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/codecs/LzhDecode.h"
#include "engine/codecs/LzhEncode.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string CorpusDir() {
  // The environment variable wins and is used as given, with no check that the folder exists;
  // Text() finds that out when its read yields nothing.
  if (const char* e = std::getenv("QP_CORPUS_DIR")) return e;
  std::string f = __FILE__;
  // Cuts the source path after its last slash: "bench/bench_lzh.cpp" gives "bench/corpus". With no
  // slash, rfind returns npos, adding 1 wraps to 0, and the result is plain "corpus".
  return f.substr(0, f.rfind('/') + 1) + "corpus";
}

const Bytes& Text() {
  // A function-local static, so the file is read once, at the first call, and every benchmark
  // works on the same bytes.
  static Bytes data = [] {
    std::size_t mb = 16;
    if (const char* e = std::getenv("QP_BENCH_MB")) mb = std::strtoul(e, nullptr, 10);
    std::ifstream f(CorpusDir() + "/text.dat", std::ios::binary);
    Bytes b(mb << 20);
    f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // Trims the buffer to what was really read: 16 MB asks for 16 << 20 = 16777216 bytes, a
    // shorter file gives fewer, and a file that can't be opened gives none.
    b.resize(static_cast<std::size_t>(f.gcount()));
    if (b.empty()) std::fprintf(stderr, "no corpus: run bench/make_corpus.sh first\n");
    return b;
  }();
  return data;
}

// Pos and the buffers are captured by reference or pointer, so the caller must keep them alive
// until the coder returns.
TLzhIO MemoryIO(const Bytes& In, std::size_t& Pos, Bytes* Out) {
  TLzhIO io;
  io.Read = [&In, &Pos](uint8_t* B, int32_t N) {
    // Caps the request at what is left; once Pos reaches the end, k is 0 and the reader returns 0.
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(N), In.size() - Pos);
    std::memcpy(B, In.data() + Pos, k);
    Pos += k;
    return static_cast<int32_t>(k);
  };
  io.Write = [Out](const uint8_t* B, int32_t N) {
    if (Out) Out->insert(Out->end(), B, B + N);
    return true;
  };
  return io;
}

Bytes Encode(const TLzhParams& P, int Depth) {
  Bytes out;
  out.reserve(Text().size() / 2);
  std::size_t pos = 0;
  LzhEncodeStream(P, MemoryIO(Text(), pos, &out), nullptr, Depth);
  return out;
}

void Encoder(benchmark::State& State, TLzhParams P, int Depth) {
  const Bytes& src = Text();
  std::size_t size = 0;
  // Each pass encodes the whole text into a new buffer; the size kept is that of the last pass.
  for (auto _ : State) size = Encode(P, Depth).size();
  // Initialised once per process, outside the timed loop, and shared by all captures of this
  // function, so the slow reference encode isn't repeated for each.
  static std::size_t longest5 = Encode(LzhParamsLh5, 1 << 20).size();
  // The reference is an lh5 archive, so the counter is left out when the dictionary size differs,
  // as for lh6.
  if (P.DictionaryBits == LzhParamsLh5.DictionaryBits)
    State.counters["size_vs_longest"] = static_cast<double>(size) / static_cast<double>(longest5);
  State.counters["ratio"] = static_cast<double>(size) / static_cast<double>(src.size());
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * src.size()));
}

void Decoder(benchmark::State& State, TLzhParams P) {
  const Bytes& src = Text();
  // The archive is made before timing starts.
  const Bytes packed = Encode(P, 0);
  Bytes out;
  out.reserve(src.size());
  for (auto _ : State) {
    // clear() keeps the capacity reserved above, so the loop doesn't pay for growing the buffer
    // again.
    out.clear();
    std::size_t pos = 0;
    if (LzhDecodeEntry(P, MemoryIO(packed, pos, &out), static_cast<int64_t>(packed.size()),
                       static_cast<int64_t>(src.size())) != TLzhResult::Ok ||
        out != src)
      State.SkipWithError("decoded data differ");
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * src.size()));
}

}  // namespace

BENCHMARK_CAPTURE(Encoder, lh5, LzhParamsLh5, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encoder, lh5_longest_match, LzhParamsLh5, 1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encoder, lh6, LzhParamsLh6, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decoder, lh5, LzhParamsLh5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decoder, lh6, LzhParamsLh6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
