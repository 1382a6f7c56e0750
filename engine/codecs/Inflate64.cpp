#include "engine/codecs/Inflate64.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/codecs/Inflate.h"

namespace {

constexpr uint32_t kInBlock = 32768;
constexpr uint32_t kInSlack = 32;  // spare bytes after an input buffer

uint8_t Percent(int64_t total, int64_t part) {
  if (total <= 0 || part <= 0) return 0;
  long double p = static_cast<long double>(part) * 100.0L / static_cast<long double>(total);
  if (p >= 100.0L) return 100;
  return static_cast<uint8_t>(p + 0.5L);
}

// Input of one entry: 32 KB refills through the block reader, never more than the entry's
// compressed size; bytes are counted off the remaining counter as the decoder takes them.
class TEntryInput {
 public:
  // Buffer: kInBlock bytes, owned by the caller.
  TEntryInput(TStream* in, const TDecodeHooks& hooks, int64_t compressedSize, uint8_t* buffer)
      : in_(in), hooks_(hooks), toRead_(compressedSize > 0 ? compressedSize : 0), buf_(buffer) {}

  const uint8_t* Data() const { return buf_ + pos_; }
  size_t Avail() const { return fill_ - pos_; }
  bool Ended() const { return eof_; }
  // Bytes of the entry not yet taken by the decoder.
  int64_t Left() const { return static_cast<int64_t>(fill_ - pos_) + toRead_; }
  // Zero bytes readable after the held data: the whole rest of the entry is held, and the
  // buffer's spare tail is cleared behind it (for decoders that read ahead).
  size_t Slack() {
    if (toRead_ > 0 && !eof_) return 0;
    std::memset(buf_ + fill_, 0, kInSlack);
    return kInSlack;
  }

  // Makes at least one byte available; false at the end of the input.
  bool Refill() {
    if (pos_ < fill_) return true;
    pos_ = fill_ = 0;
    return ReadMore();
  }
  // Tries to hold n contiguous bytes (n <= 32 KB); returns what is held.
  size_t Ensure(size_t n) {
    if (fill_ - pos_ >= n) return fill_ - pos_;
    std::memmove(buf_, buf_ + pos_, fill_ - pos_);
    fill_ -= pos_;
    pos_ = 0;
    while (fill_ < n && ReadMore()) {
    }
    return fill_;
  }
  void Take(size_t n) {
    pos_ += n;
    if (hooks_.Remaining) *hooks_.Remaining -= static_cast<int64_t>(n);
  }

 private:
  bool ReadMore() {
    if (eof_) return false;
    size_t space = kInBlock - fill_;
    int64_t want = std::min<int64_t>(static_cast<int64_t>(space), toRead_);
    if (want <= 0 || !hooks_.BlockReader) {
      eof_ = true;
      return false;
    }
    uint32_t got = hooks_.BlockReader(in_, buf_ + fill_, static_cast<uint32_t>(want));
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (got > want) got = static_cast<uint32_t>(want);
    toRead_ -= got;
    fill_ += got;
    return true;
  }

  TStream* in_;
  const TDecodeHooks& hooks_;
  int64_t toRead_;
  bool eof_ = false;
  size_t pos_ = 0, fill_ = 0;
  uint8_t* buf_;
};

// Output window of one entry, written through the block writer with progress after each write.
class TEntryOutput {
 public:
  // Buffer: size bytes, owned by the caller; its contents are not looked at before written.
  TEntryOutput(TStream*& out, const TDecodeHooks& hooks, const TDecodeEntry& entry, uint8_t* buffer, size_t size)
      : out_(out), hooks_(hooks), entry_(entry), buf_(buffer), size_(size) {}

  uint8_t* Begin() { return buf_; }
  uint8_t* Pos() { return buf_ + fill_; }
  uint8_t* End() { return buf_ + size_; }
  void SetPos(uint8_t* p) { fill_ = static_cast<size_t>(p - buf_); }
  bool Full() const { return fill_ == size_; }
  uint64_t Done() const { return done_ + fill_; }
  uint32_t MemberCrc() const { return memberCrc_; }
  uint64_t MemberSize() const { return memberSize_; }
  void StartMember() {
    memberCrc_ = 0;
    memberSize_ = 0;
  }

  // False on a short write.
  bool Flush() {
    if (fill_ == 0) return true;
    uint32_t n = static_cast<uint32_t>(fill_);
    uint32_t w = hooks_.BlockWriter ? hooks_.BlockWriter(out_, buf_, n) : n;
    // Only gzip members carry their own CRC; zip entries are checked by the block writer.
    if (entry_.GzipMembers) memberCrc_ = qp::prim::Crc32Update(memberCrc_, buf_, fill_);
    memberSize_ += fill_;
    done_ += fill_;
    fill_ = 0;
    if (hooks_.Progress)
      hooks_.Progress(Percent(entry_.UncompressedSize, static_cast<int64_t>(done_)),
                      Percent(entry_.RunTotal, entry_.RunTotal - (hooks_.Remaining ? *hooks_.Remaining : 0)));
    return w == n;
  }

 private:
  TStream*& out_;
  const TDecodeHooks& hooks_;
  const TDecodeEntry& entry_;
  uint8_t* buf_;
  size_t size_;
  size_t fill_ = 0;
  uint64_t done_ = 0;
  uint32_t memberCrc_ = 0;
  uint64_t memberSize_ = 0;
};

// The block decoder and the buffers of one decoding, kept per thread from entry to entry: a
// run over many small entries would otherwise allocate, and clear, about 100 KB for each.
struct TInflateWork {
  std::unique_ptr<TInflateBlocks> Core[2];  // deflate, Deflate64
  std::unique_ptr<uint8_t[]> In{new uint8_t[kInBlock + kInSlack]};
  std::unique_ptr<uint8_t[]> Out{new uint8_t[65536]};
  bool Busy = false;
};

// The thread's work set, or a fresh one when the thread's is in use (a decoding started from
// inside another one's hooks).
class TInflateLease {
 public:
  TInflateLease() {
    thread_local TInflateWork kept;
    if (!kept.Busy) {
      work_ = &kept;
    } else {
      own_ = std::make_unique<TInflateWork>();
      work_ = own_.get();
    }
    work_->Busy = true;
  }
  ~TInflateLease() { work_->Busy = false; }
  TInflateLease(const TInflateLease&) = delete;
  TInflateLease& operator=(const TInflateLease&) = delete;
  TInflateWork* operator->() const { return work_; }

 private:
  std::unique_ptr<TInflateWork> own_;
  TInflateWork* work_;
};

bool Cancelled(const TDecodeHooks& h) { return h.CancelFlag && *h.CancelFlag; }

// Reads n bytes (n <= 32 KB) from the input; false when they are not there.
bool ReadBytes(TEntryInput& in, uint8_t* dst, size_t n) {
  if (in.Ensure(n) < n) return false;
  std::memcpy(dst, in.Data(), n);
  in.Take(n);
  return true;
}

// Skips the optional fields of a gzip member header (after the 10 fixed bytes).
bool SkipGzipFields(TEntryInput& in, uint8_t flags) {
  if (flags & 0x04) {  // extra field
    uint8_t len[2];
    if (!ReadBytes(in, len, 2)) return false;
    size_t n = len[0] | (len[1] << 8);
    if (in.Ensure(n) < n) return false;
    in.Take(n);
  }
  for (uint8_t bit : {uint8_t(0x08), uint8_t(0x10)}) {  // name, comment
    if (!(flags & bit)) continue;
    // The Part's rule for names: look at most 256 bytes for the zero byte; without one
    // nothing is skipped. Comments are skipped the same way.
    size_t have = in.Ensure(256);
    size_t lim = std::min<size_t>(have, 256);
    const uint8_t* z = static_cast<const uint8_t*>(std::memchr(in.Data(), 0, lim));
    if (z) in.Take(static_cast<size_t>(z - in.Data()) + 1);
  }
  if (flags & 0x02) {  // header CRC
    uint8_t c[2];
    if (!ReadBytes(in, c, 2)) return false;
  }
  return true;
}

}  // namespace

bool InflateFile(TStream* Input, TStream*& Output, const TDecodeHooks& Hooks,
                 int /*TableKind*/, TDecodeEntry& EntryRecord) {
  const bool d64 = EntryRecord.Deflate64;
  EntryRecord.Result = 0;
  if (EntryRecord.CrcRegister) *EntryRecord.CrcRegister = 0xFFFFFFFFu;
  TInflateLease work;
  std::unique_ptr<TInflateBlocks>& kept = work->Core[d64 ? 1 : 0];
  if (!kept) kept = std::make_unique<TInflateBlocks>();
  TInflateBlocks* core = kept.get();
  if (!core->Init(d64, d64 ? 16 : 15, false)) {
    EntryRecord.Result = -4;
    return false;
  }
  TEntryInput inputOf(Input, Hooks, EntryRecord.CompressedSize, work->In.get());
  TEntryInput* const input = &inputOf;
  TEntryOutput output(Output, Hooks, EntryRecord, work->Out.get(), d64 ? 65536 : 32768);
  const bool gzip = EntryRecord.GzipMembers;
  int result = 0;

  for (;;) {  // one gzip member per round
    core->Reset();
    output.StartMember();
    if (!d64 && EntryRecord.CrcRegister) *EntryRecord.CrcRegister = 0xFFFFFFFFu;
    for (;;) {
      if (Cancelled(Hooks)) {
        result = -5;
        break;
      }
      if (!input->Refill()) {
        // No input left: only a decoder that still needs none can go on (output room).
      }
      const uint8_t* in = input->Data();
      const uint8_t* inEnd = in + input->Avail();
      uint8_t* out = output.Pos();
      uint8_t* outStart = out;
      TInflateBlocks::Result r = core->Decode(in, inEnd, out, output.End(), input->Slack());
      input->Take(static_cast<size_t>(in - input->Data()));
      output.SetPos(out);
      if (output.Full() && !output.Flush()) {
        result = -2;
        break;
      }
      if (r == TInflateBlocks::kBad) {
        result = -4;
        break;
      }
      if (r == TInflateBlocks::kEnd) break;
      if (input->Avail() == 0 && input->Ended() && out == outStart) {
        result = -3;
        break;
      }
    }
    if (result == -2) break;
    if (!output.Flush()) {
      result = -2;
      break;
    }
    if (result != 0 || !gzip || Cancelled(Hooks)) break;

    // gzip trailer: CRC-32 and size of the member, both checked here.
    core->AlignToByte();
    uint8_t trailer[8];
    size_t have = 0;
    while (have < 8 && core->HeldBytes() > 0) trailer[have++] = core->TakeHeldByte();
    if (!ReadBytes(*input, trailer + have, 8 - have)) {
      result = -3;
      break;
    }
    uint32_t crc = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (uint32_t(trailer[3]) << 24);
    uint32_t isize = trailer[4] | (trailer[5] << 8) | (trailer[6] << 16) | (uint32_t(trailer[7]) << 24);
    EntryRecord.ExpectedCrc = crc;
    if (crc != output.MemberCrc() || isize != static_cast<uint32_t>(output.MemberSize())) {
      result = -4;
      break;
    }
    if (input->Left() < 18) break;
    uint8_t header[10];
    if (!ReadBytes(*input, header, 10)) break;
    bool ok = EntryRecord.CheckGzipHeader ? EntryRecord.CheckGzipHeader(header)
                                          : (header[0] == 0x1F && header[1] == 0x8B && header[2] == 8);
    if (!ok) break;
    if (!SkipGzipFields(*input, header[3])) {
      result = -3;
      break;
    }
  }
  EntryRecord.Result = result;
  return result == 0;
}

// ---------------------------------------------------------------------------------------------
// Explode (imploded zip entries)

namespace {

// A Shannon-Fano tree decoded canonically: the stored codes are the complements of the
// canonical Huffman codes of the same lengths, so the input bits are inverted.
struct TSFTree {
  uint16_t count[17] = {};
  uint16_t symbol[256] = {};
};

class TBitInput {
 public:
  explicit TBitInput(TEntryInput& in) : in_(in) {}
  // -1 when the input ends first.
  int Bits(unsigned n) {
    while (cnt_ < n) {
      if (!in_.Refill()) return -1;
      buf_ |= uint32_t(*in_.Data()) << cnt_;
      in_.Take(1);
      cnt_ += 8;
    }
    int v = static_cast<int>(buf_ & ((1u << n) - 1));
    buf_ >>= n;
    cnt_ -= n;
    return v;
  }
  int Byte() {  // byte-aligned reads of the trees
    return Bits(8);
  }

 private:
  TEntryInput& in_;
  uint32_t buf_ = 0;
  unsigned cnt_ = 0;
};

// Reads a stored tree of n codes; -4 when damaged, -3 when the input ends.
int ReadTree(TBitInput& bits, unsigned n, TSFTree& t) {
  int b = bits.Byte();
  if (b < 0) return -3;
  unsigned bytes = static_cast<unsigned>(b) + 1;
  uint8_t lens[256];
  unsigned k = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    int v = bits.Byte();
    if (v < 0) return -3;
    unsigned len = (v & 0x0F) + 1, rep = (v >> 4) + 1;
    if (k + rep > n) return -4;
    while (rep--) lens[k++] = static_cast<uint8_t>(len);
  }
  if (k != n) return -4;
  for (unsigned l = 0; l <= 16; ++l) t.count[l] = 0;
  for (unsigned i = 0; i < n; ++i) t.count[lens[i]]++;
  int left = 1;
  for (unsigned l = 1; l <= 16; ++l) {
    left <<= 1;
    left -= t.count[l];
    if (left < 0) return -4;  // over-subscribed
  }
  uint16_t offs[18] = {};
  for (unsigned l = 1; l <= 16; ++l) offs[l + 1] = offs[l] + t.count[l];
  for (unsigned i = 0; i < n; ++i) t.symbol[offs[lens[i]]++] = static_cast<uint16_t>(i);
  return 0;
}

// Symbol, -3 at the end of input, -4 for a code outside the tree.
int DecodeSF(TBitInput& bits, const TSFTree& t) {
  int code = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    int b = bits.Bits(1);
    if (b < 0) return -3;
    code |= b ^ 1;
    int count = t.count[len];
    if (code - first < count) return t.symbol[index + (code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -4;
}

}  // namespace

bool ExplodeFile(TStream* Input, TStream*& Output, const TDecodeHooks& Hooks,
                 int /*TableKind*/, TDecodeEntry& EntryRecord) {
  EntryRecord.Result = 0;
  if (EntryRecord.CrcRegister) *EntryRecord.CrcRegister = 0xFFFFFFFFu;
  TInflateLease work;
  TEntryInput inputOf(Input, Hooks, EntryRecord.CompressedSize, work->In.get());
  TEntryInput* const input = &inputOf;
  auto trees = std::make_unique<TSFTree[]>(3);
  // Cleared: the window may be looked back into before it was written.
  std::vector<uint8_t> window(32768);
  TEntryOutput output(Output, Hooks, EntryRecord, window.data(), window.size());
  TBitInput bits(*input);
  const bool litTree = EntryRecord.Flags & 0x04;
  const unsigned distLow = (EntryRecord.Flags & 0x02) ? 7 : 6;
  const unsigned minMatch = litTree ? 3 : 2;
  TSFTree& lit = trees[0];
  TSFTree& len = trees[1];
  TSFTree& dist = trees[2];
  int result = 0;
  if (litTree) result = ReadTree(bits, 256, lit);
  if (result == 0) result = ReadTree(bits, 64, len);
  if (result == 0) result = ReadTree(bits, 64, dist);

  const uint64_t size = EntryRecord.UncompressedSize > 0 ? static_cast<uint64_t>(EntryRecord.UncompressedSize) : 0;
  // The 32 KB output buffer doubles as the window: 8 KB back at most.
  uint8_t* const wbuf = output.Begin();
  const size_t wsize = 32768;
  size_t w = 0;
  uint64_t total = 0;
  auto put = [&](uint8_t c) -> bool {
    wbuf[w++] = c;
    ++total;
    if (w == wsize) {
      output.SetPos(wbuf + w);
      if (!output.Flush()) return false;
      w = 0;
    }
    return true;
  };
  while (result == 0 && total < size) {
    if (Cancelled(Hooks)) {
      result = -5;
      break;
    }
    int b = bits.Bits(1);
    if (b < 0) {
      result = -3;
      break;
    }
    if (b) {
      int c = litTree ? DecodeSF(bits, lit) : bits.Bits(8);
      if (c < 0) {
        result = litTree ? c : -3;
        break;
      }
      if (!put(static_cast<uint8_t>(c))) result = -2;
      continue;
    }
    int low = bits.Bits(distLow);
    if (low < 0) {
      result = -3;
      break;
    }
    int high = DecodeSF(bits, dist);
    if (high < 0) {
      result = high;
      break;
    }
    uint32_t d = ((static_cast<uint32_t>(high) << distLow) | static_cast<uint32_t>(low)) + 1;
    int l = DecodeSF(bits, len);
    if (l < 0) {
      result = l;
      break;
    }
    uint32_t n = static_cast<uint32_t>(l);
    if (n == 63) {
      int extra = bits.Bits(8);
      if (extra < 0) {
        result = -3;
        break;
      }
      n += static_cast<uint32_t>(extra);
    }
    n += minMatch;
    if (n > size - total) n = static_cast<uint32_t>(size - total);
    for (uint32_t i = 0; i < n && result == 0; ++i) {
      // Before the start of the output the window holds zeros.
      uint8_t c = (d > total) ? 0 : wbuf[(w + wsize - d) % wsize];
      if (!put(c)) result = -2;
    }
  }
  output.SetPos(wbuf + w);
  if (result != -2 && !output.Flush()) result = -2;
  EntryRecord.Result = result;
  return result == 0;
}
