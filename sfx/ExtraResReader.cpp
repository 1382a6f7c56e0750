/*
 * Finds and checks the block trailer at the end of a stream and unpacks its records. The total in
 * the last four bytes leads back to the header; the digests in header and tail must agree with
 * each other and with the content. ReadExtraResBlocks parses records only after that check has
 * passed.
 */
#include "sfx/ExtraResReader.h"

#include <cstring>

#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_bytes.h"
#include "engine/io/Streams.h"

namespace qp::sfx {

using namespace qp::prim::bytes;

namespace {

constexpr uint32_t kEmptyTrailer = 46;  // two digests, the count and the total

// SHA-1 of Count bytes from the stream's position, read in 4 KiB pieces; false when the
// stream ends early.
bool DigestOf(TStream& Stream, int64_t Count, uint8_t Out[20]) {
  qp::prim::Sha1Ctx ctx;
  uint8_t buf[4096];
  while (Count > 0) {
    const auto want = static_cast<int32_t>(Count < int64_t(sizeof buf) ? Count : int64_t(sizeof buf));
    if (Stream.Read(buf, want) != want) return false;
    ctx.Update(buf, static_cast<size_t>(want));
    Count -= want;
  }
  ctx.Final(Out);
  return true;
}

}  // namespace

bool ReadExtraResTrailer(TStream& Stream, TExtraResInfo* Info) {
  const int64_t size = Stream.Size();
  if (size < kEmptyTrailer) return false;
  uint8_t tail[24];
  Stream.SetPosition(size - 24);
  if (Stream.Read(tail, 24) != 24) return false;
  const uint32_t total = Load32LE(tail + 20);
  if (total < kEmptyTrailer || total > size) return false;
  uint8_t head[20];
  Stream.SetPosition(size - total);
  // Comparing the two stored digests first rejects ordinary files without hashing their content.
  if (Stream.Read(head, 20) != 20 || std::memcmp(head, tail, 20) != 0) return false;
  uint8_t d[20];
  // The stream stands right behind the header digest, at the count, which is where the hashed part
  // begins.
  if (!DigestOf(Stream, total - 44, d) || std::memcmp(d, head, 20) != 0) return false;
  if (Info) {
    Info->Total = total;
    uint8_t count[2];
    // Hashing moved the stream to the tail, so the count has to be sought again.
    Stream.SetPosition(size - total + 20);
    Stream.Read(count, 2);
    Info->Count = static_cast<uint16_t>(count[0] | count[1] << 8);
    std::memcpy(Info->Digest, head, 20);
  }
  return true;
}

// A false result can leave the blocks read so far in Blocks, so test the result before using them.
bool ReadExtraResBlocks(TStream& Stream, std::vector<TExtraResBlock>& Blocks) {
  Blocks.clear();
  TExtraResInfo info;
  if (!ReadExtraResTrailer(Stream, &info)) return false;
  const int64_t end = Stream.Size() - 24;
  // end + 24 - Total is the trailer's first byte; 22 more skip digest and count.
  Stream.SetPosition(end + 24 - info.Total + 22);
  for (unsigned i = 0; i < info.Count; ++i) {
    uint8_t rec[9];
    if (Stream.Read(rec, 9) != 9) return false;
    TExtraResBlock b;
    const uint32_t len = Load32LE(rec);
    b.ID = static_cast<int32_t>(Load32LE(rec + 4));
    b.Name.resize(rec[8]);
    // Tested before the buffer is sized, so a length reaching into the tail allocates nothing. The
    // 64-bit sum cannot wrap.
    if (Stream.Position() + rec[8] + int64_t(len) > end) return false;
    if (rec[8] && Stream.Read(b.Name.data(), rec[8]) != rec[8]) return false;
    b.Data.resize(len);
    if (len && Stream.Read(b.Data.data(), static_cast<int32_t>(len)) != static_cast<int32_t>(len)) return false;
    Blocks.push_back(std::move(b));
  }
  return true;
}

}  // namespace qp::sfx
