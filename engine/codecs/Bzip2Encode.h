// The bzip2 block coder: the first run-length step, the Burrows-Wheeler transform of the
// block's rotations (a suffix sort of the block's least rotation), move-to-front with
// zero-run coding, and up to six Huffman tables chosen per group of 50 symbols. Blocks are
// coded on their own, so a stream can be cut into blocks and coded on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Sorts the cyclic rotations of In[0..Size) and writes the last column of the sorted rows to
// Last (Size bytes); returns the row of the rotation that starts at 0. Rotations that are
// equal (periodic input) keep no particular order among themselves: their rows are alike.
// Scratch grows with Size and is best kept for the next call.
// Memory of the coder's scratch buffers is not cleared when they grow: every step writes
// what it reads later, and a block's worth of clearing costs as much as a small block's sort.
template <class T>
struct TUncleared : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = TUncleared<U>;
  };
  TUncleared() = default;
  template <class U>
  TUncleared(const TUncleared<U>&) noexcept {}
  template <class U>
  void construct(U* P) noexcept {
    ::new (static_cast<void*>(P)) U;
  }
  template <class U, class... A>
  void construct(U* P, A&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<A>(Args)...);
  }
};
template <class T>
using TScratchVector = std::vector<T, TUncleared<T>>;

struct TBwtScratch {
  std::size_t Capacity = 0;                      // the largest block expected, when known
  TScratchVector<int32_t> Order;                 // the suffix array, with the first stage inside
  TScratchVector<uint8_t> Root;
  std::vector<TScratchVector<int32_t>> Buckets;  // per level of the induced sort: symbol starts, buckets
  TScratchVector<int32_t> Wide;                  // a small block's root for the induced sort
  TScratchVector<int32_t> Pairs;                 // counts and bounds per pair of first bytes
  TScratchVector<uint64_t> StarBits;             // the positions sorted in the first stage
};
// Used, when given, gets which byte values In holds (256 flags). With Ranks, Last holds each
// byte's rank among those values (0 for the lowest) instead of the byte.
uint32_t BwtOfRotations(const uint8_t* In, std::size_t Size, uint8_t* Last, TBwtScratch& Scratch,
                        bool* Used = nullptr, bool Ranks = false);

// Bits written most significant first into whole bytes.
class TBz2Bits {
 public:
  void Put(uint32_t Value, int Count) {  // Count 1..32, Value below 2^Count
    FAcc = (FAcc << Count) | Value;
    FCount += Count;
    if (FCount >= 32) {
      FCount -= 32;
      StageWord(static_cast<uint32_t>(FAcc >> FCount), FStaged);
    }
  }
  // Puts the codes of Count symbols, Table[Sym[k]] being a code shifted left by 5 and its
  // length (1..27) in the low 5 bits.
  void PutCodes(const uint16_t* Sym, std::size_t Count, const uint32_t* Table);
  // Moves the whole bytes held back into Bytes(); fewer than 8 bits stay pending.
  void Settle() {
    Drain();
    while (FCount >= 8) {
      FCount -= 8;
      FBytes.push_back(static_cast<uint8_t>(FAcc >> FCount));
    }
  }
  // Settles and pads the last byte with zero bits.
  void Pad() {
    Settle();
    if (FCount > 0) FBytes.push_back(static_cast<uint8_t>(FAcc << (8 - FCount)));
    FCount = 0;
  }
  uint64_t BitCount() const { return uint64_t{FBytes.size() + FStaged} * 8 + static_cast<uint64_t>(FCount); }
  // Whole bytes written; the caller may take them out and clear the vector.
  std::vector<uint8_t>& Bytes() {
    Drain();
    return FBytes;
  }
  void Clear() {
    FBytes.clear();
    FStaged = 0;
    FCount = 0;
  }

 private:
  // Whole words gather in a small stage that joins the vector in one step when full: growing
  // the vector by four bytes at a time costs more than the coding. Staged: the stage's fill.
  void StageWord(uint32_t W, std::size_t& Staged) {
    uint8_t* at = FStage + Staged;
    at[0] = static_cast<uint8_t>(W >> 24);
    at[1] = static_cast<uint8_t>(W >> 16);
    at[2] = static_cast<uint8_t>(W >> 8);
    at[3] = static_cast<uint8_t>(W);
    Staged += 4;
    if (Staged == kStage) {
      FStaged = Staged;
      Drain();
      Staged = 0;
    }
  }
  void Drain() {
    FBytes.insert(FBytes.end(), FStage, FStage + FStaged);
    FStaged = 0;
  }
  static constexpr std::size_t kStage = 256;
  std::vector<uint8_t> FBytes;
  uint64_t FAcc = 0;
  int FCount = 0;
  std::size_t FStaged = 0;
  uint8_t FStage[kStage];
};

// The block coder's large buffers (sort, last column, symbols).
struct TBz2Work;

// A coder that ends leaves its buffers to the next coder of its thread (one set per thread,
// until the thread ends). While one of these lives, the sets that no thread keeps (a thread
// that ends, a second coder of a thread) go to the next coder on any thread instead of being
// freed, so that a run of many small streams on workers that come and go neither allocates
// nor faults in a block's worth of memory for each stream.
class TBz2KeepBuffers {
 public:
  TBz2KeepBuffers();
  ~TBz2KeepBuffers();
  TBz2KeepBuffers(const TBz2KeepBuffers&) = delete;
  TBz2KeepBuffers& operator=(const TBz2KeepBuffers&) = delete;
};

// One block at a time: Feed takes input until the block is full, Code writes it.
class TBz2BlockCoder {
 public:
  // BlockSize 1..9 (x 100,000 bytes after the run-length step).
  explicit TBz2BlockCoder(int BlockSize);
  ~TBz2BlockCoder();
  TBz2BlockCoder(const TBz2BlockCoder&) = delete;
  TBz2BlockCoder& operator=(const TBz2BlockCoder&) = delete;

  // Takes bytes of Data until the block is full; returns how many it took.
  std::size_t Feed(const uint8_t* Data, std::size_t Size);
  bool Empty() const { return FUsed == 0 && FRunLength == 0; }
  // Appends the block (from its magic to its last symbol) to Out, starts a new block and
  // returns the block's CRC. Not for an empty block.
  uint32_t Code(TBz2Bits& Out);

 private:
  void FlushRun();
  void Grow(std::size_t Want);
  std::size_t FCapacity;
  std::size_t FUsed = 0;
  int FRunByte = -1;
  int FRunLength = 0;
  uint32_t FCrc = 0xFFFFFFFFu;
  std::unique_ptr<TBz2Work> FWork;  // taken at the first input, kept until the coder ends
};

// A whole bzip2 stream: header, blocks, end marker and stream CRC. The coded bytes gather in
// Out().Bytes() for the caller to take.
class TBz2Writer {
 public:
  explicit TBz2Writer(int BlockSize);
  void Write(const uint8_t* Data, std::size_t Size);
  // Codes the last block, the end marker and the stream CRC; the output is whole bytes then.
  void Finish();
  TBz2Bits& Out() { return FBits; }

 private:
  void CodeBlock();
  TBz2BlockCoder FCoder;
  TBz2Bits FBits;
  uint32_t FCombined = 0;
};

// The end marker of a bzip2 stream (48 bits), followed by the stream CRC.
inline constexpr uint64_t kBz2EndMagic = 0x177245385090ull;
// The combined stream CRC after one more block.
inline uint32_t Bz2CombineCrc(uint32_t Combined, uint32_t BlockCrc) {
  return ((Combined << 1) | (Combined >> 31)) ^ BlockCrc;
}
// The largest block after the run-length step for BlockSize 1..9.
inline std::size_t Bz2BlockCapacity(int BlockSize) { return 100000u * static_cast<unsigned>(BlockSize) - 19; }
