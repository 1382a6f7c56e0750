/*
 * Deflates one input on several threads and writes the coded blocks in input order as a single raw
 * stream. The calling thread does the reading and writing: it fills a piece, submits it with a
 * copy of the previous block's tail as dictionary, and collects finished pieces from the front of
 * a queue. Each job changes only its own piece, and written pieces go back to a spare store.
 * Reading runs one block ahead so that the final block is known before it is submitted.
 */
#include "engine/codecs/ParDeflate.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/codecs/CodecRecord.h"
#include "engine/codecs/Deflate.h"

namespace {

constexpr uint32_t kWindow = 32768;

using TBytes = std::vector<uint8_t>;

// A block and its coded bytes. Pieces are used again once written, so that their buffers are
// neither cleared nor faulted in anew for every block.
struct TPiece {
  TBytes In = TBytes(kParDeflateBlock);
  std::size_t InSize = 0;
  TBytes Dict;  // the end of the previous block
  bool Last = false;
  TBytes Out;
  std::size_t OutSize = 0;
  uint32_t Crc = 0;  // zlib convention
};

void DeflatePiece(TPiece& P, int Level, const std::atomic<bool>& Stop) {
  if (Stop.load(std::memory_order_relaxed)) return;
  TCodecRecord z;
  // The CRC runs as an uninverted register from all ones; the XOR at the end gives the form that
  // Crc32Combine joins.
  z.Crc = 0xFFFFFFFFu;
  if (DeflateInit2(z, Level, 8, -15, 8, 0) != Z_DEF_OK) throw std::bad_alloc();
  struct TEnd {
    TCodecRecord& Z;
    ~TEnd() { DeflateEnd(Z); }
  } end{z};
  if (!P.Dict.empty() &&
      DeflateSetDictionary(z, P.Dict.data(), static_cast<uint32_t>(P.Dict.size())) != Z_DEF_OK)
    throw std::runtime_error("deflate dictionary");
  z.NextIn = P.In.data();
  z.AvailIn = static_cast<uint32_t>(P.InSize);
  // A first guess that the loop doubles when full: a 1 MiB block starts with 524288 + 4096 =
  // 528384 bytes. A reused piece keeps its larger buffer, so OutSize, not Out.size(), is the coded
  // length.
  if (P.Out.size() < P.InSize / 2 + 4096) P.Out.resize(P.InSize / 2 + 4096);
  std::size_t used = 0;
  const int flush = P.Last ? Z_DEF_FINISH : Z_DEF_SYNC_FLUSH;
  for (;;) {
    if (used == P.Out.size()) P.Out.resize(P.Out.size() * 2);
    z.NextOut = P.Out.data() + used;
    z.AvailOut = static_cast<uint32_t>(P.Out.size() - used);
    const int r = Deflate(z, flush);
    used = P.Out.size() - z.AvailOut;
    if (r == Z_DEF_STREAM_END) break;
    if (r != Z_DEF_OK && r != Z_DEF_BUF_ERROR) throw std::runtime_error("deflate");
    // A sync flush is complete once the coder leaves room in the output.
    if (!P.Last && z.AvailIn == 0 && z.AvailOut != 0) break;
    if (Stop.load(std::memory_order_relaxed)) return;
  }
  P.OutSize = used;
  P.Crc = z.Crc ^ 0xFFFFFFFFu;
}

}  // namespace

bool ParallelDeflate(const TBlockIO& IO, int Level, int Threads, uint32_t& Crc, uint64_t& Size) {
  Crc = 0;
  Size = 0;
  std::deque<std::shared_ptr<TPiece>> ahead;
  TSparePieces<TPiece> spare;
  TBlockPipeline pool(Threads);

  auto readPiece = [&]() {
    std::shared_ptr<TPiece> p = spare.Take();
    std::size_t got = 0;
    while (got < p->In.size()) {
      const std::size_t n = IO.Read(p->In.data() + got, p->In.size() - got);
      if (n == 0) break;
      got += n;
    }
    p->InSize = got;
    return p;
  };
  // Writes the oldest block's output and joins its CRC.
  auto writeOldest = [&]() -> bool {
    // Each Submit goes with one push_back and each CollectOldest with one pop_front, so the job
    // collected here is that of ahead.front().
    pool.CollectOldest();
    std::shared_ptr<TPiece> p = std::move(ahead.front());
    ahead.pop_front();
    if (IO.Cancelled && IO.Cancelled()) return false;
    IO.Write(p->Out.data(), p->OutSize);
    Crc = qp::prim::Crc32Combine(Crc, p->Crc, p->InSize);
    Size += p->InSize;
    spare.Give(std::move(p));
    if (IO.Progress) IO.Progress(Size);
    return true;
  };

  const std::size_t depth = static_cast<std::size_t>(std::max(1, Threads)) * 2;
  TBytes tail;  // the last 32 KB of the block before
  std::shared_ptr<TPiece> next = readPiece();
  for (;;) {
    if (IO.Cancelled && IO.Cancelled()) return false;
    std::shared_ptr<TPiece> cur = std::move(next);
    // A full block may still be the last one, so the next read decides: input of exactly 1 MiB
    // gives an empty next piece, which is handed back, and cur becomes final. Empty input still
    // submits one final piece of 0 bytes.
    next = cur->InSize == cur->In.size() ? readPiece() : nullptr;
    if (next && next->InSize == 0) {
      spare.Give(std::move(next));
      next = nullptr;
    }
    cur->Last = !next;
    cur->Dict = tail;
    const std::size_t keep = std::min<std::size_t>(cur->InSize, kWindow);
    tail.assign(cur->In.data() + cur->InSize - keep, cur->In.data() + cur->InSize);
    ahead.push_back(cur);
    pool.Submit([cur, Level, &pool] { DeflatePiece(*cur, Level, pool.Stopping()); });
    if (cur->Last) break;
    while (ahead.size() >= depth)
      if (!writeOldest()) return false;
  }
  while (!ahead.empty())
    if (!writeOldest()) return false;
  return true;
}
