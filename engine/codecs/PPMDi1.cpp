/*
 * Compresses and expands byte streams with an adaptive context model (PPMd) whose symbol
 * frequencies drive a range coder. The encode and decode functions at the end check the
 * parameters, take the calling thread's model, give it memory, reset coder and model, and then
 * loop over EncodeSymbol or DecodeSymbol. A symbol is sought in the current context; when absent,
 * an escape is coded and the search moves to the suffix context with the symbols already ruled out
 * masked. Both directions then run the same update, so any change to its order or rounding breaks
 * the match between them. All model records share one memory block with its own sub-allocator, and
 * RestoreModel restarts, trims or freezes the model when that block runs out.
 */
#include "engine/codecs/PPMDi1.h"

// The model's hot loops gain from the compiler's higher optimisation level.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>


namespace {

// ---- model constants ---------------------------------------------------------------------------
constexpr unsigned kIntBits = 7;
// Highest Shift of a See record: SeeUpdate stops adapting there, which is also how DummySee stays
// out of the adaptation.
constexpr unsigned kPeriodBits = 7;
// Binary contexts use probabilities out of 2^14 = 16384; the shifts by 14 in EncodeBit0,
// EncodeBit1 and DecodeSymbol must agree with this.
constexpr unsigned kTotBits = 14;
constexpr unsigned kBinScale = 1u << kTotBits;
// Freq is one byte. A step of 4 from 124 gives 128 and starts Rescale, which adds 4 more before
// halving, so 132 still fits.
constexpr unsigned kMaxFreq = 124;
// One unit holds one Context, one free Node header, or two State records. A context with NumStats
// = n has n + 1 symbols and so needs (n + 2) >> 1 units.
constexpr unsigned kUnitSize = 12;
constexpr unsigned kNumIndexes = 38;
constexpr unsigned kMaxOrder = 16;
// Stamp in the first word of a free block. Seen through a Context it reads as NumStats 0xFF and
// Flags 0xFF, which RemoveBinContexts relies on.
constexpr uint32_t kEmptyNode = 0xFFFFFFFFu;
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr unsigned kSeeInitEnd = 256;

constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by the top four bits of a 14-bit binary probability after an escape: the likelier the
// lone symbol was, the smaller the escape share InitEsc gives to the context that grows from it.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// The model lives in one memory block addressed by 32-bit offsets, so its layout (and with it
// the moment memory runs out) is the same as in every other implementation of this model.
// The records overlay each other inside that block, hence may_alias.
struct __attribute__((may_alias)) State {
  uint8_t Symbol;
  uint8_t Freq;
  // Kept as two halves so that the record needs only 2-byte alignment and stays 6 bytes; a 32-bit
  // member would pad it to 8 and break the two-per-unit layout.
  uint16_t SuccessorLow;
  uint16_t SuccessorHigh;
};
static_assert(sizeof(State) == 6);

// With NumStats 0 the context is binary: SummFreq and Stats are then not a sum and an offset but
// the bytes of its single State. Suffix 0 marks order 0. Flags bits: 0x10 the symbol leading here
// was 0x40 or above, 0x08 a symbol held here is, 0x04 the context was rescaled.
struct __attribute__((may_alias)) Context {
  uint8_t NumStats;  // symbols - 1
  uint8_t Flags;
  uint16_t SummFreq;
  uint32_t Stats;
  uint32_t Suffix;
};
static_assert(sizeof(Context) == kUnitSize);

// Header written over the start of a free block. NU is its length in units, so a neighbour is
// found by stepping NU records ahead.
struct __attribute__((may_alias)) Node {
  uint32_t Stamp;
  uint32_t Next;
  uint32_t NU;
};
static_assert(sizeof(Node) == kUnitSize);

// Adaptive escape estimate: Summ >> Shift is the current value, and Count is the number of
// successes left until the next change of Shift.
struct See {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;
};

// A successor is an offset with three meanings: 0 for none, below UnitsStart a position in the
// text area (no context built yet), at or above UnitsStart a real Context.
inline uint32_t Successor(const State* s) { return s->SuccessorLow | (static_cast<uint32_t>(s->SuccessorHigh) << 16); }
inline void SetSuccessor(State* s, uint32_t v) {
  s->SuccessorLow = static_cast<uint16_t>(v);
  s->SuccessorHigh = static_cast<uint16_t>(v >> 16);
}
// The lone State of a binary context lies over SummFreq and Stats, so writing one destroys the
// other; callers that convert a context copy the State first.
inline State* OneState(Context* c) { return reinterpret_cast<State*>(&c->SummFreq); }
inline void SwapStates(State* a, State* b) {
  State t = *a;
  *a = *b;
  *b = t;
}
// Blocks of the sub-allocator never overlap and are mostly one to four units long: copied
// unit by unit in line rather than through a call.
inline void CopyUnits(void* dst, const void* src, unsigned nu) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // The count is tested after the copy, so nu must be at least 1.
  do {
    std::memcpy(d, s, kUnitSize);
    d += kUnitSize;
    s += kUnitSize;
  } while (--nu);
}

// Size classes of the sub-allocator and the quantisers that pick rows and columns of the adaptive
// probability tables.
struct Tables {
  uint8_t Indx2Units[kNumIndexes];
  uint8_t Units2Indx[128];
  uint8_t NS2Indx[260];
  uint8_t NS2BSIndx[256];
  Tables() {
    unsigned i, k, m;
    for (i = 0, k = 0; i < kNumIndexes; i++) {
      // Classes grow by 1 unit four times, then by 2, then by 3, then by 4: 1, 2, 3, 4, 6, 8, 10,
      // 12, 15, 18, 21, 24, 28 and so on to 128. A size between two classes maps to the larger: 5
      // units go to class 4, which holds 6.
      unsigned step = (i >= 12 ? 4 : (i >> 2) + 1);
      do {
        Units2Indx[k++] = static_cast<uint8_t>(i);
      } while (--step);
      Indx2Units[i] = static_cast<uint8_t>(k);
    }
    // The values 0, 2, 4 and 6 leave bit 0 free for PrevSuccess in the column sum of BinSummFor.
    NS2BSIndx[0] = 0 << 1;
    NS2BSIndx[1] = 1 << 1;
    std::memset(NS2BSIndx + 2, 2 << 1, 9);
    std::memset(NS2BSIndx + 11, 3 << 1, 256 - 11);
    for (i = 0; i < 5; i++) NS2Indx[i] = static_cast<uint8_t>(i);
    // From index 5 on, each value covers one index more than the one before: 5 maps to 5, 6 and 7
    // to 6, 8 to 10 to 7, 11 to 14 to 8. Value 24 covers 195 to 214, and index 256 gives 26; the
    // row counts of BinSumm and See_ depend on these limits.
    for (m = i, k = 1; i < 260; i++) {
      NS2Indx[i] = static_cast<uint8_t>(m);
      if (--k == 0) k = (++m) - 4;
    }
  }
};
const Tables kTab;

inline unsigned I2U(unsigned indx) { return kTab.Indx2Units[indx]; }
// Takes 1 to 128 units and rounds up to the class that can hold them.
inline unsigned U2I(unsigned nu) { return kTab.Units2Indx[nu - 1]; }
inline uint32_t U2B(unsigned nu) { return static_cast<uint32_t>(nu) * kUnitSize; }

// Bytes on their way to the caller: a block routine takes them in pieces, a byte routine one
// by one (the decoder's output, the encoder's code bytes).
// The decoder looks at the cancel flag every 4096 symbols; a flag set while a block is written
// is seen before the next symbol.
static_assert(kPPMdOutBlock % 4096 == 0);

// Keeps a reference to the IO record, which must outlive the queue. With WriteBlock set, bytes
// gather until a block is full; without it each byte goes straight to WriteByte and nothing is
// held. The destructor flushes, so an owner that must not write any more has to call Clear first.
class TOutQueue {
 public:
  explicit TOutQueue(const TPPMdByteIO& IO) : FIO(IO) {}
  ~TOutQueue() { Flush(); }
  void Put(uint8_t b) {
    if (!FIO.WriteBlock) {
      FIO.WriteByte(FIO.Ctx, b);
      return;
    }
    FBuf[FCount++] = b;
    if (FCount == kPPMdOutBlock) Flush();
  }
  void Flush() {
    // Bytes are queued only when WriteBlock is set, so a count above zero is what allows this
    // call.
    if (FCount != 0) FIO.WriteBlock(FIO.Ctx, FBuf, FCount);
    FCount = 0;
  }
  void Clear() { FCount = 0; }

 private:
  const TPPMdByteIO& FIO;
  std::size_t FCount = 0;
  uint8_t FBuf[kPPMdOutBlock];
};

// ---- the model ---------------------------------------------------------------------------------
class TPpmd8 {
 public:
  // Members are destroyed after this body, and the destructor of Coded would write whatever it
  // still holds; hence it is emptied here.
  ~TPpmd8() {
    Coded.Clear();  // what a failed run left is no one's now
    Free();
  }

  // Keeps the present block when the size is the same, so a thread coding many entries does not
  // map memory each time; contents are not cleared, as Init rebuilds the model. On failure the old
  // block is already gone and Size is 0, so a later call tries again.
  bool Alloc(uint32_t size) {
    if (!Base || Size != size) {
      Free();
      // Gives 1 to 4, not 0 (4 for whole megabytes), so offset 0 lies before the first record and
      // can serve as the null reference everywhere in the model.
      AlignOffset = 4 - (size & 3);
      // Zero-filled pages of the system, on large pages where it offers them: the model is
      // walked at random over all of its memory.
      const std::size_t want = AlignOffset + static_cast<std::size_t>(size);
      // One large page more than needed, so that the start can be rounded up to a 2 MB boundary
      // and the wanted bytes still fit behind it. FMap keeps the unrounded address for munmap.
      FMapSize = want + kLargePage;
      void* m = ::mmap(nullptr, FMapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (m == MAP_FAILED) {
        FMapSize = 0;
        return false;
      }
      FMap = static_cast<uint8_t*>(m);
      const uintptr_t aligned = (reinterpret_cast<uintptr_t>(FMap) + kLargePage - 1) & ~(kLargePage - 1);
      Base = reinterpret_cast<uint8_t*>(aligned);
      ::madvise(Base, want, MADV_HUGEPAGE);
      Size = size;
      FFresh = true;
    }
    return true;
  }
  // The system zeroes a fresh mapping's pages as they are first touched: for the 64 MB model
  // a few percent of a long entry's time, spent on the coding thread. Before a run of Symbols
  // symbols or more another thread has the pages made ready meanwhile; it leaves their
  // contents alone, so it may run beside the coder.
  static constexpr uint64_t kPrefaultFrom = 4u << 20;
  void PrefaultAhead(uint64_t Symbols) {
    // Each mapping gets one chance: the mark is cleared even when the first run is too short for
    // the thread, because that run starts touching the pages itself.
    if (!FFresh) return;
    FFresh = false;
    if (Symbols < kPrefaultFrom) return;
#ifdef MADV_POPULATE_WRITE
    try {
      FPrefault = std::thread([p = Base, n = AlignOffset + static_cast<std::size_t>(Size)] {
        ::madvise(p, n, MADV_POPULATE_WRITE);  // an older kernel refuses: pages come at first touch
      });
    } catch (const std::system_error&) {
      // no thread to be had: the pages come at first touch as before
    }
#endif
  }
  void Free() {
    // The helper thread works on the mapping, so it must finish before munmap. Joining also
    // matters on destruction, since destroying a joinable std::thread ends the program.
    if (FPrefault.joinable()) FPrefault.join();
    FFresh = false;
    if (FMap) ::munmap(FMap, FMapSize);
    FMap = nullptr;
    FMapSize = 0;
    Base = nullptr;
    Size = 0;
  }
  std::size_t Held() const { return Base ? Size : 0; }

  // The order and method must be stored before RestartModel, which derives OrderFall and the run
  // length from MaxOrder. Storing the method again also ends the frozen state an earlier run may
  // have left.
  void Init(unsigned maxOrder, unsigned restoreMethod) {
    MaxOrder = maxOrder;
    RestoreMethod = restoreMethod;
    RestartModel();
    DummySee.Shift = kPeriodBits;
    DummySee.Summ = 0;
    DummySee.Count = 64;
  }

  // Range coder.
  void RangeEncInit() {
    Low = 0;
    Range = 0xFFFFFFFFu;
    Coded.Clear();
  }
  // Sends all four bytes of Low, which the decoder needs because RangeDecInit reads four ahead.
  void RangeEncFlush() {
    for (unsigned i = 0; i < 4; i++, Low <<= 8) Out(static_cast<uint8_t>(Low >> 24));
  }
  bool RangeDecInit() {
    Low = 0;
    Range = 0xFFFFFFFFu;
    Code = 0;
    for (unsigned i = 0; i < 4; i++) Code = (Code << 8) | In();
    return Code < 0xFFFFFFFFu;
  }

  void EncodeSymbol(int symbol);
  // Symbol, -1 for the end mark, -2 for bad data.
  int DecodeSymbol();

  TPPMdByteIO IO;
  // Refers to the member IO, so assigning IO redirects this queue too; RangeEncInit then drops
  // leftovers of an earlier run.
  TOutQueue Coded{IO};  // the encoder's output
  // Set once the input has nothing more to give. In then supplies zeros so the coder can finish
  // its step, and the decode loop checks this mark before using the symbol.
  bool InputOverrun = false;
  // The input block being read (IO.NextBlock); empty with the byte routine.
  const uint8_t* InPos = nullptr;
  const uint8_t* InEnd = nullptr;

 private:
  uint8_t* Ptr(uint32_t ref) const { return Base + ref; }
  uint32_t Ref(const void* ptr) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(ptr) - Base); }
  Context* Ctx(uint32_t ref) const { return reinterpret_cast<Context*>(Base + ref); }
  State* Stats(const Context* c) const { return reinterpret_cast<State*>(Base + c->Stats); }
  Context* Suffix(const Context* c) const { return Ctx(c->Suffix); }
  Node* NodeAt(uint32_t ref) const { return reinterpret_cast<Node*>(Base + ref); }

  // Model memory is mostly out of the caches: the coders fetch what the next steps read while
  // the present one is worked out. These fetch the symbols of a context ahead of a search in
  // them (a binary context holds its symbol itself; no branch, as the context may still be
  // on its way), and after an escape from c the suffix's symbols and, should the suffix hold
  // no other symbol, its own suffix.
  void PrefetchStats(const Context* c) const {
    // All ones when the context has several symbols, else zero: the mask picks the offset of the
    // symbol block or that of the context itself without a branch.
    const uint32_t many = 0u - static_cast<uint32_t>(c->NumStats != 0);
    __builtin_prefetch(Ptr((c->Stats & many) | (Ref(c) & ~many)));
  }

  void PrefetchEscape(const Context* c) const {
    const Context* up = Suffix(c);
    PrefetchStats(up);
    __builtin_prefetch(Ptr(up->Suffix));
  }

  void Out(uint8_t b) { Coded.Put(b); }

 public:
  void FlushOut() { Coded.Flush(); }

 private:
  uint32_t In() {
    if (InPos != InEnd) return *InPos++;
    return InRefill();
  }
  uint32_t InRefill();

  // Sub-allocator.
  void InsertNode(void* node, unsigned indx) {
    // Pushes the block at the head of its list. The header overwrites its first 12 bytes, so
    // anything still wanted from the block must be copied out before. The block must be exactly as
    // long as its class says, since NU is taken from the class.
    Node* n = static_cast<Node*>(node);
    n->Stamp = kEmptyNode;
    n->Next = FreeList[indx];
    n->NU = I2U(indx);
    FreeList[indx] = Ref(node);
    NonEmpty |= uint64_t{1} << indx;
    Stamps[indx]++;
  }
  // The list must not be empty. The returned block still carries the empty stamp, so the caller
  // has to overwrite its first word before a later glue takes it for free.
  void* RemoveNode(unsigned indx) {
    Node* n = NodeAt(FreeList[indx]);
    FreeList[indx] = n->Next;
    // The next block of this size is taken soon: its link word is read then.
    __builtin_prefetch(Ptr(n->Next));
    if (n->Next == 0) NonEmpty &= ~(uint64_t{1} << indx);
    Stamps[indx]--;
    return n;
  }
  // Keeps the front of the block for the caller and puts the rest on the free lists.
  void SplitBlock(void* ptr, unsigned oldIndx, unsigned newIndx) {
    unsigned i, nu = I2U(oldIndx) - I2U(newIndx);
    uint8_t* p = static_cast<uint8_t*>(ptr) + U2B(I2U(newIndx));
    // A rest that matches no class is cut in two. Splitting 12 units down to 1 leaves 11: class 6
    // takes 10 of them and the last unit goes to index 11 - 10 - 1 = 0. Gaps between classes are
    // under 4 units, where the index is the size minus one.
    if (I2U(i = U2I(nu)) != nu) {
      unsigned k = I2U(--i);
      InsertNode(p + U2B(k), nu - k - 1);
    }
    InsertNode(p, i);
  }
  void GlueFreeBlocks();
  void* AllocUnitsRare(unsigned indx);
  // Tries the free list of the exact class, then the untouched gap between LoUnit and HiUnit, then
  // the slow path, which may return null.
  void* AllocUnits(unsigned indx) {
    if (FreeList[indx] != 0) return RemoveNode(indx);
    const uint32_t numBytes = U2B(I2U(indx));
    if (numBytes <= static_cast<uint32_t>(HiUnit - LoUnit)) {
      void* r = LoUnit;
      LoUnit += numBytes;
      return r;
    }
    return AllocUnitsRare(indx);
  }
  // The result may be another address, so callers must store it. A free smaller block is
  // preferred, which gives back the old one whole; otherwise the old block is split in place.
  void* ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU) {
    unsigned i0 = U2I(oldNU), i1 = U2I(newNU);
    if (i0 == i1) return oldPtr;
    if (FreeList[i1] != 0) {
      void* ptr = RemoveNode(i1);
      CopyUnits(ptr, oldPtr, newNU);
      // Only after the copy, because the free header destroys the first two symbols of the old
      // block.
      InsertNode(oldPtr, i0);
      return ptr;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
  }
  void FreeUnits(void* ptr, unsigned nu) { InsertNode(ptr, U2I(nu)); }
  // For single units only. A unit lying right at UnitsStart is handed to the text area by moving
  // the border; any other goes to the list of class 0.
  void SpecialFreeUnit(void* ptr) {
    if (static_cast<uint8_t*>(ptr) != UnitsStart)
      InsertNode(ptr, 0);
    else
      UnitsStart += kUnitSize;
  }
  void* MoveUnitsUp(void* oldPtr, unsigned nu) {
    unsigned indx = U2I(nu);
    // Only blocks within 16 KB above the text area are worth moving, and only to a higher address.
    // An empty list needs no test of its own: its head is 0, and every block's offset is greater
    // than that.
    if (static_cast<uint8_t*>(oldPtr) > UnitsStart + 16 * 1024 || Ref(oldPtr) > FreeList[indx]) return oldPtr;
    void* ptr = RemoveNode(indx);
    CopyUnits(ptr, oldPtr, nu);
    if (static_cast<uint8_t*>(oldPtr) != UnitsStart)
      InsertNode(oldPtr, indx);
    else
      UnitsStart += U2B(I2U(indx));
    return ptr;
  }
  void ExpandTextArea();
  uint32_t GetUsedMemory() const {
    uint32_t v = 0;
    for (unsigned i = 0; i < kNumIndexes; i++) v += Stamps[i] * I2U(i);
    // Total size less the gap, the unused part of the text area and the blocks on the free lists.
    // It is right only while Stamps counts those blocks exactly.
    return Size - static_cast<uint32_t>(HiUnit - LoUnit) - static_cast<uint32_t>(UnitsStart - Text) - U2B(v);
  }

  // Model.
  void RestartModel();
  void Refresh(Context* ctx, unsigned oldNU, unsigned scale);
  uint32_t CutOff(Context* ctx, unsigned order);
  uint32_t RemoveBinContexts(Context* ctx, unsigned order);
  void RestoreModel(Context* c1, uint32_t fSuccessor);
  Context* CreateSuccessors(bool skip, State* s1, Context* c);
  Context* ReduceOrder(State* s1, Context* c);
  void UpdateModel();
  void Rescale();
  void NextContext() {
    Context* c = Ctx(Successor(FoundState));
    // At full order with a real context as successor there is nothing to add to the model, so the
    // costly update is skipped. Offsets at or below Text are text positions, not contexts.
    if (OrderFall == 0 && reinterpret_cast<uint8_t*>(c) > Text) {
      MinContext = MaxContext = c;
    } else {
      UpdateModel();
      MinContext = MaxContext;
    }
  }
  // For a symbol that is not the first of its context, so s[-1] exists. The symbol rises one place
  // when it overtakes its neighbour, and FoundState has to follow it because NextContext reads the
  // successor from there.
  void Update1() {
    State* s = FoundState;
    s->Freq = static_cast<uint8_t>(s->Freq + 4);
    MinContext->SummFreq = static_cast<uint16_t>(MinContext->SummFreq + 4);
    if (s[0].Freq > s[-1].Freq) {
      SwapStates(&s[0], &s[-1]);
      FoundState = --s;
      if (s->Freq > kMaxFreq) Rescale();
    }
    NextContext();
  }
  void Update1_0() {
    // Measured on the counts before they grow: success means the first symbol held at least half
    // of the total.
    PrevSuccess = (2u * FoundState->Freq >= MinContext->SummFreq);
    RunLength += static_cast<int32_t>(PrevSuccess);
    MinContext->SummFreq = static_cast<uint16_t>(MinContext->SummFreq + 4);
    if ((FoundState->Freq = static_cast<uint8_t>(FoundState->Freq + 4)) > kMaxFreq) Rescale();
    NextContext();
  }
  // Used after an escape, which has raised OrderFall above 0, so the shortcut of NextContext
  // cannot apply and the full update always runs.
  void Update2() {
    MinContext->SummFreq = static_cast<uint16_t>(MinContext->SummFreq + 4);
    if ((FoundState->Freq = static_cast<uint8_t>(FoundState->Freq + 4)) > kMaxFreq) Rescale();
    RunLength = InitRL;
    UpdateModel();
    MinContext = MaxContext;
  }
  void UpdateBin() {
    // The cap of 196 also bounds the table row: index 195 maps to 24, the last of BinSumm's 25
    // rows.
    FoundState->Freq = static_cast<uint8_t>(FoundState->Freq + (FoundState->Freq < 196));
    PrevSuccess = 1;
    RunLength++;
    NextContext();
  }
  uint16_t* BinSummFor() {
    // The column adds up separate bits: suffix size (0 to 6), PrevSuccess (1), Flags (0x08, 0x10)
    // and 0x20 while RunLength is negative. With frequency 3, suffix NumStats 5, PrevSuccess 1,
    // Flags 0x08 and RunLength -3, it is row 2, column 4 + 1 + 8 + 32 = 45. Flag 0x04 would
    // collide with the suffix part, which is why a context turned binary keeps only 0x10 and a
    // fresh 0x08.
    return &BinSumm[kTab.NS2Indx[OneState(MinContext)->Freq - 1]]
                   [kTab.NS2BSIndx[Suffix(MinContext)->NumStats] + PrevSuccess + MinContext->Flags +
                    ((RunLength >> 26) & 0x20)];
  }
  See* MakeEscFreq(unsigned numMasked, uint32_t* escFreq) {
    See* see;
    const unsigned ns = MinContext->NumStats;
    if (ns != 0xFF) {
      // The row grows with the number of symbols (ns 9 gives NS2Indx[11] - 3 = 5); the column
      // takes 1 for a high average frequency, 2 for few new symbols here compared with the suffix,
      // and 4, 8 and 16 from Flags, so it stays below 32.
      see = See_[kTab.NS2Indx[ns + 2] - 3] + (MinContext->SummFreq > 11 * (ns + 1)) +
            2 * (2 * ns < static_cast<unsigned>(Suffix(MinContext)->NumStats) + numMasked) + MinContext->Flags;
      // The estimate is taken out of Summ at once; when the context escapes again the caller adds
      // the whole total back, so failures raise it and successes lower it. An estimate of 0 is
      // used as 1, since an escape must keep some share of the range.
      unsigned r = see->Summ >> see->Shift;
      see->Summ = static_cast<uint16_t>(see->Summ - r);
      *escFreq = r + (r == 0);
    } else {
      see = &DummySee;
      *escFreq = 1;
    }
    return see;
  }
  static void SeeUpdate(See* see) {
    // Doubling Summ and raising Shift leaves the estimate unchanged but makes it react more
    // slowly. From Shift 3 and Count 7 the next counts are 24, 48, 96 and 192, and at Shift 7 the
    // changes stop.
    if (see->Shift < kPeriodBits && --see->Count == 0) {
      see->Summ = static_cast<uint16_t>(see->Summ << 1);
      see->Count = static_cast<uint8_t>(3 << see->Shift++);
    }
  }

  // Coder steps.
  void EncNormalize() {
    // A top byte that can no longer change is sent. When the range falls below 2^15 while a carry
    // is still possible, it is cut to end at the next multiple of 2^15: Low 0x00FFFFF0 with Range
    // 0x100 becomes Range 0x10, so no carry can reach bytes already sent. Decode repeats the same
    // test, and the two must stay alike.
    while ((Low ^ (Low + Range)) < kTop || (Range < kBot && ((Range = (0u - Low) & (kBot - 1)), true))) {
      Out(static_cast<uint8_t>(Low >> 24));
      Range <<= 8;
      Low <<= 8;
    }
  }
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    // The division happens inside this line, and the next line relies on Range already being the
    // width of one count.
    Low += start * (Range /= total);
    Range *= size;
    EncNormalize();
  }
  void EncodeBit0(uint32_t size0) {
    Range >>= 14;
    Range *= size0;
    EncNormalize();
  }
  void EncodeBit1(uint32_t size0) {
    Low += size0 * (Range >>= 14);
    Range *= (kBinScale - size0);
    EncNormalize();
  }
  // Expects Range to be divided by the total beforehand, which DecodeSymbol does for its
  // comparison. Code is kept relative to Low, hence the same amount is added to one and taken from
  // the other.
  void Decode(uint32_t start, uint32_t size) {
    start *= Range;
    Low += start;
    Code -= start;
    Range *= size;
    while ((Low ^ (Low + Range)) < kTop || (Range < kBot && ((Range = (0u - Low) & (kBot - 1)), true))) {
      Code = (Code << 8) | In();
      Range <<= 8;
      Low <<= 8;
    }
  }

  static constexpr std::size_t kLargePage = std::size_t{2} << 20;
  std::thread FPrefault;
  bool FFresh = false;  // no page of the mapping used yet
  uint8_t* FMap = nullptr;
  std::size_t FMapSize = 0;
  uint8_t* Base = nullptr;
  uint32_t Size = 0;
  uint32_t AlignOffset = 0;
  Context* MinContext = nullptr;
  Context* MaxContext = nullptr;
  State* FoundState = nullptr;
  // OrderFall is 0 at full order and grows with each escape. InitEsc is the escape share, set by
  // the last binary escape, for contexts that go from one symbol to two.
  unsigned OrderFall = 0, InitEsc = 0, PrevSuccess = 0, MaxOrder = 0, RestoreMethod = 0;
  // Only the sign of RunLength is used, in BinSummFor. It starts at minus the order (at most 12)
  // minus 1, so at order 6 seven successes bring it from -7 to 0, and Update2 sets it back.
  int32_t RunLength = 0, InitRL = 0;
  // From low to high the block holds the text written so far up to Text, free text space up to
  // UnitsStart, allocated units, the untouched gap from LoUnit to HiUnit, and units taken downward
  // from the top.
  uint8_t* Text = nullptr;
  uint8_t* UnitsStart = nullptr;
  uint8_t* LoUnit = nullptr;
  uint8_t* HiUnit = nullptr;
  // Slow allocations that found no larger block still to go before the free blocks are merged
  // again; 0 makes the next slow allocation merge at once.
  uint32_t GlueCount = 0;
  uint32_t Range = 0, Code = 0, Low = 0;
  uint32_t FreeList[kNumIndexes] = {};
  uint64_t NonEmpty = 0;  // bit i: FreeList[i] holds a block
  // Number of free blocks in each class.
  uint32_t Stamps[kNumIndexes] = {};
  See DummySee{};
  See See_[24][32]{};
  uint16_t BinSumm[25][64]{};
};

// Returns the next byte after the current block is used up and remembers the rest of the new
// block. A null or empty block counts as the end, as does a negative result of ReadByte.
uint32_t TPpmd8::InRefill() {
  if (IO.NextBlock) {
    std::size_t n = 0;
    const uint8_t* p = IO.NextBlock(IO.Ctx, n);
    if (p && n != 0) {
      InPos = p + 1;
      InEnd = p + n;
      return *p;
    }
  } else if (IO.ReadByte) {
    const int b = IO.ReadByte(IO.Ctx);
    if (b >= 0) return static_cast<uint32_t>(b);
  }
  InputOverrun = true;
  return 0;
}

// Fights fragmentation: the free lists are emptied into one chain while neighbouring free blocks
// are merged, and the merged blocks are then sorted back into classes.
void TPpmd8::GlueFreeBlocks() {
  uint32_t head = 0;
  uint32_t* prev = &head;
  GlueCount = 1 << 13;
  // Counts and list bits start from zero because InsertNode builds them up again in the second
  // pass.
  std::memset(Stamps, 0, sizeof(Stamps));
  NonEmpty = 0;
  // The order-0 context always holds the top unit, so only LoUnit needs a guard.
  if (LoUnit != HiUnit) reinterpret_cast<Node*>(LoUnit)->Stamp = 0;
  for (unsigned i = 0; i < kNumIndexes; i++) {
    uint32_t next = FreeList[i];
    FreeList[i] = 0;
    while (next != 0) {
      Node* node = NodeAt(next);
      // NU 0 marks a block already swallowed by the free block before it, so it is not chained a
      // second time.
      if (node->NU != 0) {
        Node* node2;
        *prev = next;
        prev = &node->Next;
        // Absorbs every free block that follows directly. The stamp cleared at LoUnit stops the
        // walk at the gap, whose old bytes could look like a free block.
        while ((node2 = node + node->NU)->Stamp == kEmptyNode) {
          node->NU += node2->NU;
          node2->NU = 0;
        }
      }
      next = node->Next;
    }
  }
  *prev = 0;
  while (head != 0) {
    Node* node = NodeAt(head);
    head = node->Next;
    unsigned nu = node->NU;
    if (nu == 0) continue;
    // The largest class is 128 units, so longer blocks are cut first: 300 units give 128, 128 and
    // 44.
    for (; nu > 128; nu -= 128, node += 128) InsertNode(node, kNumIndexes - 1);
    unsigned i;
    if (I2U(i = U2I(nu)) != nu) {
      unsigned k = I2U(--i);
      InsertNode(node + k, nu - k - 1);
    }
    InsertNode(node, i);
  }
}

// The slow path: merge free blocks when due, then split the nearest larger block, then take space
// from the top of the text area. Null means the memory is used up, and callers answer it by going
// to RestoreModel or by passing null on.
void* TPpmd8::AllocUnitsRare(unsigned indx) {
  if (GlueCount == 0) {
    GlueFreeBlocks();
    if (FreeList[indx] != 0) return RemoveNode(indx);
  }
  // The first larger block on the free lists, else a block from the text area.
  const uint64_t larger = NonEmpty >> (indx + 1);
  if (larger == 0) {
    const uint32_t numBytes = U2B(I2U(indx));
    GlueCount--;
    // The strict comparison leaves at least one byte between Text and UnitsStart.
    if (static_cast<uint32_t>(UnitsStart - Text) > numBytes) {
      UnitsStart -= numBytes;
      return UnitsStart;
    }
    return nullptr;
  }
  // Bit 0 of the shifted mask stands for class indx + 1, so the lowest set bit names the smallest
  // class that can be split.
  const unsigned i = indx + 1 + static_cast<unsigned>(__builtin_ctzll(larger));
  void* r = RemoveNode(i);
  SplitBlock(r, i, indx);
  return r;
}

// Gives free blocks lying directly above the text area back to it. The first walk clears their
// stamps and counts them by class; the second unlinks them from the lists and stops as soon as the
// counted ones are found.
void TPpmd8::ExpandTextArea() {
  uint32_t count[kNumIndexes] = {};
  if (LoUnit != HiUnit) reinterpret_cast<Node*>(LoUnit)->Stamp = 0;
  {
    Node* node = reinterpret_cast<Node*>(UnitsStart);
    for (; node->Stamp == kEmptyNode; node += node->NU) {
      node->Stamp = 0;
      count[U2I(node->NU)]++;
    }
    UnitsStart = reinterpret_cast<uint8_t*>(node);
  }
  for (unsigned i = 0; i < kNumIndexes; i++) {
    uint32_t* next = &FreeList[i];
    while (count[i] != 0) {
      Node* node = NodeAt(*next);
      while (node->Stamp == 0) {
        *next = node->Next;
        node = NodeAt(*next);
        Stamps[i]--;
        if (--count[i] == 0) break;
      }
      next = &node->Next;
    }
    if (FreeList[i] == 0) NonEmpty &= ~(uint64_t{1} << i);
  }
}

void TPpmd8::RestartModel() {
  std::memset(FreeList, 0, sizeof(FreeList));
  NonEmpty = 0;
  std::memset(Stamps, 0, sizeof(Stamps));
  Text = Base + AlignOffset;
  HiUnit = Text + Size;
  // Seven eighths of the memory go to units, rounded to whole ones. For 1 MB: 1048576 / 8 / 12 =
  // 10922, times 7 times 12 = 917448 bytes, which leaves 131128 for the text.
  LoUnit = UnitsStart = HiUnit - Size / 8 / kUnitSize * 7 * kUnitSize;
  GlueCount = 0;

  OrderFall = MaxOrder;
  RunLength = InitRL = -static_cast<int32_t>(MaxOrder < 12 ? MaxOrder : 12) - 1;
  PrevSuccess = 0;

  // The order-0 context takes the top unit and knows all 256 byte values with frequency 1 each.
  // The sum of 257 leaves one count for an escape, which from here is the end mark.
  HiUnit -= kUnitSize;
  MinContext = MaxContext = reinterpret_cast<Context*>(HiUnit);
  MinContext->Suffix = 0;
  MinContext->NumStats = 255;
  MinContext->Flags = 0;
  MinContext->SummFreq = 256 + 1;
  FoundState = reinterpret_cast<State*>(LoUnit);
  // 256 records of 6 bytes fill exactly 128 units.
  LoUnit += U2B(256 / 2);
  MinContext->Stats = Ref(FoundState);
  for (unsigned i = 0; i < 256; i++) {
    State* s = &FoundState[i];
    s->Symbol = static_cast<uint8_t>(i);
    s->Freq = 1;
    SetSuccessor(s, 0);
  }
  // Each row starts from the estimate of the highest frequency that maps to it.
  for (unsigned i = 0; i < 260; i++) {
    const unsigned r = kTab.NS2Indx[i];
    // BinSumm has 25 rows, and later values of NS2Indx are larger still.
    if (r >= 25) break;
    for (unsigned k = 0; k < 8; k++) {
      // Later i overwrite earlier ones of the same row. For i = 2 and k = 0 the start is 16384 -
      // 15581 / 4 = 12489, so a symbol seen more often starts out more probable. The eight columns
      // are repeated over all 64.
      const uint16_t val = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) BinSumm[r][k + m] = val;
    }
  }
  // Likewise each secondary-escape row starts from its largest symbol count.
  for (unsigned ns = 1; ns < kSeeInitEnd; ns++) {
    const unsigned r = kTab.NS2Indx[ns + 2] - 3u;
    for (unsigned k = 0; k < 32; k++) {
      See* s = &See_[r][k];
      s->Shift = kPeriodBits - 4;
      // Scaled by Shift 3: one symbol beyond the first gives (2 + 5) << 3 = 56, an escape estimate
      // of 7.
      s->Summ = static_cast<uint16_t>((2 * ns + 5) << s->Shift);
      s->Count = 7;
    }
  }
}

// Recounts a context after symbols were removed or its counts grew too large, and shrinks its
// symbol block. Scale 1 halves each frequency rounding up, so 5 becomes 3 and none becomes 0;
// scale 0 keeps them. The loop needs NumStats of at least 1, and oldNU must be the size before the
// removal.
void TPpmd8::Refresh(Context* ctx, unsigned oldNU, unsigned scale) {
  unsigned i = ctx->NumStats, escFreq, sumFreq, flags;
  State* s = static_cast<State*>(ShrinkUnits(Stats(ctx), oldNU, (i + 2) >> 1));
  ctx->Stats = Ref(s);
  flags = (ctx->Flags & (0x10 + 0x04 * scale)) + 0x08 * (s->Symbol >= 0x40);
  // What remains of SummFreq after every old frequency is taken off is the escape share, scaled
  // separately below.
  escFreq = ctx->SummFreq - s->Freq;
  sumFreq = (s->Freq = static_cast<uint8_t>((s->Freq + scale) >> scale));
  do {
    escFreq -= (++s)->Freq;
    sumFreq += (s->Freq = static_cast<uint8_t>((s->Freq + scale) >> scale));
    flags |= 0x08 * (s->Symbol >= 0x40);
  } while (--i);
  ctx->SummFreq = static_cast<uint16_t>(sumFreq + ((escFreq + scale) >> scale));
  ctx->Flags = static_cast<uint8_t>(flags);
}

// Trims the tree below ctx: successors into the text are dropped, deeper contexts are visited
// recursively up to MaxOrder, and contexts left without use are freed. Returns the context's
// offset, or 0 when it is gone, and the caller stores that as the new successor.
uint32_t TPpmd8::CutOff(Context* ctx, unsigned order) {
  int i;
  unsigned tmp;
  State* s;
  if (!ctx->NumStats) {
    s = OneState(ctx);
    if (Ptr(Successor(s)) >= UnitsStart) {
      if (order < MaxOrder)
        SetSuccessor(s, CutOff(Ctx(Successor(s)), order + 1));
      else
        SetSuccessor(s, 0);
      // A binary context without a successor still survives up to order 9, but only if its
      // successor was a real context before this call.
      if (Successor(s) || order <= 9) return Ref(ctx);
    }
    SpecialFreeUnit(ctx);
    return 0;
  }
  tmp = (static_cast<unsigned>(ctx->NumStats) + 2) >> 1;
  ctx->Stats = Ref(MoveUnitsUp(Stats(ctx), tmp));
  // Runs from the last symbol to the first and swaps symbols with a text successor behind the kept
  // ones; the record swapped in has been handled already. Afterwards i is the new NumStats, or -1
  // when nothing is left.
  for (s = Stats(ctx) + (i = ctx->NumStats); s >= Stats(ctx); s--) {
    if (Ptr(Successor(s)) < UnitsStart) {
      State* s2 = Stats(ctx) + (i--);
      SetSuccessor(s, 0);
      SwapStates(s, s2);
    } else if (order < MaxOrder) {
      SetSuccessor(s, CutOff(Ctx(Successor(s)), order + 1));
    } else {
      SetSuccessor(s, 0);
    }
  }
  // Order 0 keeps all its symbols, since every byte value must remain codable there.
  if (i != ctx->NumStats && order) {
    ctx->NumStats = static_cast<uint8_t>(i);
    s = Stats(ctx);
    if (i < 0) {
      FreeUnits(s, tmp);
      SpecialFreeUnit(ctx);
      return 0;
    }
    if (i == 0) {
      ctx->Flags = static_cast<uint8_t>((ctx->Flags & 0x10) + 0x08 * (s->Symbol >= 0x40));
      *OneState(ctx) = *s;
      FreeUnits(s, tmp);
      // The frequency shrinks to about an eighth and stays at least 1: 20 becomes 31 >> 3 = 3.
      OneState(ctx)->Freq = static_cast<uint8_t>((static_cast<unsigned>(OneState(ctx)->Freq) + 11) >> 3);
    } else {
      Refresh(ctx, tmp, ctx->SummFreq > 16 * i);
    }
  }
  return Ref(ctx);
}

// Prepares the freeze: clears successors into the text and frees binary contexts that have no
// successor and whose suffix is binary or already freed. Returns 0 for a freed context, as CutOff
// does.
uint32_t TPpmd8::RemoveBinContexts(Context* ctx, unsigned order) {
  State* s;
  if (!ctx->NumStats) {
    s = OneState(ctx);
    if (Ptr(Successor(s)) >= UnitsStart && order < MaxOrder)
      SetSuccessor(s, RemoveBinContexts(Ctx(Successor(s)), order + 1));
    else
      SetSuccessor(s, 0);
    // A suffix may already be gone (several successors share it): its first word is then
    // the empty-node stamp.
    if (!Successor(s) && (!Suffix(ctx)->NumStats || Suffix(ctx)->Flags == 0xFF)) {
      FreeUnits(ctx, 1);
      return 0;
    }
    return Ref(ctx);
  }
  for (s = Stats(ctx) + ctx->NumStats; s >= Stats(ctx); s--) {
    if (Ptr(Successor(s)) >= UnitsStart && order < MaxOrder)
      SetSuccessor(s, RemoveBinContexts(Ctx(Successor(s)), order + 1));
    else
      SetSuccessor(s, 0);
  }
  return Ref(ctx);
}

// Brings the model back to a consistent state after memory ran out in the middle of an update.
// Contexts from MaxContext down to c1 have already received the new symbol and lose it again;
// those from c1 to MinContext have not. MaxContext is then set anew, and the callers of
// UpdateModel take MinContext from it.
void TPpmd8::RestoreModel(Context* c1, uint32_t fSuccessor) {
  Context* c;
  State* s;
  Text = Base + AlignOffset;
  for (c = MaxContext; c != c1; c = Suffix(c)) {
    if (--(c->NumStats) == 0) {
      s = Stats(c);
      c->Flags = static_cast<uint8_t>((c->Flags & 0x10) + 0x08 * (s->Symbol >= 0x40));
      *OneState(c) = *s;
      // The block held two symbols, which is one unit.
      SpecialFreeUnit(s);
      OneState(c)->Freq = static_cast<uint8_t>((static_cast<unsigned>(OneState(c)->Freq) + 11) >> 3);
    } else {
      // NumStats is already one lower here, so adding 3 instead of 2 gives the size before the
      // removal.
      Refresh(c, (c->NumStats + 3) >> 1, 0);
    }
  }
  for (; c != MinContext; c = Suffix(c)) {
    if (!c->NumStats)
      OneState(c)->Freq = static_cast<uint8_t>(OneState(c)->Freq - (OneState(c)->Freq >> 1));
    else if ((c->SummFreq = static_cast<uint16_t>(c->SummFreq + 4)) > 128 + 4 * c->NumStats)
      Refresh(c, (c->NumStats + 2) >> 1, 1);
  }
  if (RestoreMethod > prFreeze) {
    // Only a real context may become the longest one (a successor into the text is none).
    if (fSuccessor && Ptr(fSuccessor) >= UnitsStart) MaxContext = Ctx(fSuccessor);
    GlueCount += !(Stamps[1] & 1);
  } else if (RestoreMethod == prFreeze) {
    while (MaxContext->Suffix) MaxContext = Suffix(MaxContext);
    RemoveBinContexts(MaxContext, 0);
    // A value above prFreeze is the mark of the frozen state. From now on UpdateModel and
    // ReduceOrder link symbols straight to contexts and reset Text instead of letting it grow.
    RestoreMethod++;
    GlueCount = 0;
    OrderFall = MaxOrder;
  } else if (RestoreMethod == prRestart || GetUsedMemory() < (Size >> 1)) {
    RestartModel();
  } else {
    while (MaxContext->Suffix) MaxContext = Suffix(MaxContext);
    // Trims repeatedly until no more than three quarters of the memory are in use; each pass also
    // returns the freed blocks next to the text area.
    do {
      CutOff(MaxContext, 0);
      ExpandTextArea();
    } while (GetUsedMemory() > 3 * (Size >> 2));
    GlueCount = 0;
    OrderFall = MaxOrder;
  }
}

// Turns a text position into real contexts. It walks down the suffixes collecting the states of
// the found symbol that still point to that position, then builds one binary context for each.
// With skip, FoundState is left to the caller; s1 is its state in the first suffix, when already
// known. Returns the longest context, or null when memory is out.
Context* TPpmd8::CreateSuccessors(bool skip, State* s1, Context* c) {
  State upState;
  const uint32_t upBranch = Successor(FoundState);
  // The text byte at upBranch is read after the walk below; fetch it meanwhile.
  __builtin_prefetch(Ptr(upBranch));
  State* ps[kMaxOrder + 2];
  unsigned numPs = 0;
  const uint8_t fSymbol = FoundState->Symbol;
  if (!skip) ps[numPs++] = FoundState;
  while (c->Suffix) {
    State* s;
    c = Suffix(c);
    // The next shorter context is needed after this one's search: fetch both at once.
    __builtin_prefetch(Ptr(c->Suffix));
    if (s1) {
      s = s1;
      s1 = nullptr;
    } else if (c->NumStats != 0) {
      for (s = Stats(c); s->Symbol != fSymbol; s++) {
      }
      if (s->Freq < kMaxFreq - 9) {
        s->Freq++;
        c->SummFreq++;
      }
    } else {
      s = OneState(c);
      s->Freq = static_cast<uint8_t>(s->Freq + (!Suffix(c)->NumStats & (s->Freq < 24)));
    }
    const uint32_t successor = Successor(s);
    // A different successor means that a context for this symbol already exists at this order, and
    // the new ones hang from it.
    if (successor != upBranch) {
      c = Ctx(successor);
      break;
    }
    if (numPs >= kMaxOrder + 1) return nullptr;  // deeper than any order: not a valid model
    ps[numPs++] = s;
  }
  if (numPs == 0) return c;

  // The text byte at the position is the symbol that followed last time; it becomes the only
  // symbol of each new context, with the position after it as successor.
  upState.Symbol = *Ptr(upBranch);
  SetSuccessor(&upState, upBranch + 1);
  const uint8_t flags = static_cast<uint8_t>(0x10 * (fSymbol >= 0x40) + 0x08 * (upState.Symbol >= 0x40));
  if (c->NumStats == 0) {
    upState.Freq = OneState(c)->Freq;
  } else {
    State* s;
    const uint8_t upSymbol = upState.Symbol;
    for (s = Stats(c); s->Symbol != upSymbol; s++) {
    }
    const uint32_t cf = s->Freq - 1u;
    const uint32_t s0 = c->SummFreq - c->NumStats - cf;
    // The starting frequency comes from the symbol's share in the parent. With cf 3 and s0 10, 2 *
    // 3 <= 10 and 5 * 3 > 10 give 2; with cf 10 and s0 4 it is 1 + (10 + 8 - 3) / 4 = 4.
    upState.Freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
  }
  do {
    Context* c1;
    // Contexts are taken from the top of the gap downward and symbol blocks from the bottom
    // upward, so both share what is left.
    if (HiUnit != LoUnit) {
      c1 = reinterpret_cast<Context*>(HiUnit -= kUnitSize);
    } else if (FreeList[0] != 0) {
      c1 = static_cast<Context*>(RemoveNode(0));
    } else {
      c1 = static_cast<Context*>(AllocUnitsRare(0));
      if (!c1) return nullptr;
    }
    c1->NumStats = 0;
    c1->Flags = flags;
    *OneState(c1) = upState;
    c1->Suffix = Ref(c);
    // Works from the shortest order to the longest, because each new context needs the one before
    // as its suffix.
    SetSuccessor(ps[--numPs], Ref(c1));
    c = c1;
  } while (numPs != 0);
  return c;
}

// Handles a found symbol without a successor: it and the same symbol in shorter contexts are
// pointed at the current text position until one with a successor turns up. OrderFall counts the
// levels passed. Returns the context to go on from, or null when none can be had.
Context* TPpmd8::ReduceOrder(State* s1, Context* c) {
  State* s = nullptr;
  Context* c1 = c;
  const uint32_t upBranch = Ref(Text);
  State* ps[kMaxOrder + 2];
  unsigned numPs = 0;
  ps[numPs++] = FoundState;
  SetSuccessor(FoundState, upBranch);
  OrderFall++;
  for (;;) {
    if (s1) {
      c = Suffix(c);
      s = s1;
      s1 = nullptr;
    } else {
      // Order 0 is reached without a successor, so it is itself the next context. A frozen model
      // links the collected states to it, as text positions are no longer kept.
      if (!c->Suffix) {
        if (RestoreMethod > prFreeze) {
          do {
            SetSuccessor(ps[--numPs], Ref(c));
          } while (numPs);
          Text = Base + AlignOffset + 1;
          OrderFall = 1;
        }
        return c;
      }
      c = Suffix(c);
      if (c->NumStats) {
        if ((s = Stats(c))->Symbol != FoundState->Symbol) do {
            s++;
          } while (s->Symbol != FoundState->Symbol);
        if (s->Freq < kMaxFreq - 9) {
          s->Freq = static_cast<uint8_t>(s->Freq + 2);
          c->SummFreq = static_cast<uint16_t>(c->SummFreq + 2);
        }
      } else {
        s = OneState(c);
        s->Freq = static_cast<uint8_t>(s->Freq + (s->Freq < 32));
      }
    }
    if (Successor(s)) break;
    if (numPs < kMaxOrder + 1) ps[numPs++] = s;
    SetSuccessor(s, upBranch);
    OrderFall++;
  }
  if (RestoreMethod > prFreeze) {
    if (Ptr(Successor(s)) < UnitsStart) return nullptr;  // not a context: the model stays as it is
    c = Ctx(Successor(s));
    do {
      SetSuccessor(ps[--numPs], Ref(c));
    } while (numPs);
    Text = Base + AlignOffset + 1;
    OrderFall = 1;
    return c;
  }
  // The successor is still a text position, so its contexts are built now. CreateSuccessors starts
  // from FoundState, which is therefore replaced for the call and restored afterwards.
  if (Successor(s) <= upBranch) {
    State* s2 = FoundState;
    FoundState = s;
    Context* successor = CreateSuccessors(false, nullptr, c);
    SetSuccessor(s, successor ? Ref(successor) : 0);
    FoundState = s2;
  }
  if (OrderFall == 1 && c1 == MaxContext) {
    SetSuccessor(FoundState, Successor(s));
    Text--;
  }
  if (Successor(s) == 0) return nullptr;
  return Ctx(Successor(s));
}

// Learns the symbol just coded: raises its count in the suffix, finds or builds the next context,
// and adds the symbol to each context from MaxContext down to MinContext that lacked it. Every
// failed allocation leaves through RestoreModel, which has to know how far the adding got.
void TPpmd8::UpdateModel() {
  uint32_t successor, fSuccessor = Successor(FoundState);
  Context* c;
  unsigned s0, ns, fFreq = FoundState->Freq;
  uint8_t flag, fSymbol = FoundState->Symbol;
  State* s = nullptr;
  // Where a real context, it is the next one the decoder reads.
  __builtin_prefetch(Ptr(fSuccessor));

  // The suffix learns only while the symbol's own frequency is below 31.
  if (fFreq < kMaxFreq / 4 && MinContext->Suffix != 0) {
    c = Suffix(MinContext);
    if (c->NumStats == 0) {
      s = OneState(c);
      if (s->Freq < 32) s->Freq++;
    } else {
      s = Stats(c);
      if (s->Symbol != fSymbol) {
        do {
          s++;
        } while (s->Symbol != fSymbol);
        if (s[0].Freq >= s[-1].Freq) {
          SwapStates(&s[0], &s[-1]);
          s--;
        }
      }
      if (s->Freq < kMaxFreq - 9) {
        s->Freq = static_cast<uint8_t>(s->Freq + 2);
        c->SummFreq = static_cast<uint16_t>(c->SummFreq + 2);
      }
    }
    // Successor creation starts from this symbol's successor.
    __builtin_prefetch(Ptr(Successor(s)));
  }

  c = MaxContext;
  // At full order only the text position has to become a context; the symbol is missing nowhere,
  // so nothing more is added.
  if (OrderFall == 0 && fSuccessor) {
    Context* cs = CreateSuccessors(true, s, MinContext);
    if (!cs) {
      SetSuccessor(FoundState, 0);
      RestoreModel(c, fSuccessor);
    } else {
      SetSuccessor(FoundState, Ref(cs));
      MaxContext = cs;
    }
    return;
  }

  *Text++ = FoundState->Symbol;
  successor = Ref(Text);
  // The text has reached the units: memory is out although no allocation failed.
  if (Text >= UnitsStart) {
    RestoreModel(c, fSuccessor);
    return;
  }

  if (!fSuccessor) {
    Context* cs = ReduceOrder(s, MinContext);
    if (!cs) {
      RestoreModel(c, 0);
      return;
    }
    fSuccessor = Ref(cs);
  } else if (Ptr(fSuccessor) < UnitsStart) {
    Context* cs = CreateSuccessors(false, s, MinContext);
    if (!cs) {
      RestoreModel(c, 0);
      return;
    }
    fSuccessor = Ref(cs);
  }

  // Back at full order, the added symbols can point to the real context, and the text byte just
  // written is withdrawn if escapes took place.
  if (--OrderFall == 0) {
    successor = fSuccessor;
    Text -= (MaxContext != MinContext);
  } else if (RestoreMethod > prFreeze) {
    successor = fSuccessor;
    Text = Base + AlignOffset;
    OrderFall = 0;
  }

  ns = MinContext->NumStats;
  s0 = MinContext->SummFreq - ns - fFreq;
  flag = static_cast<uint8_t>(0x08 * (fSymbol >= 0x40));

  for (; c != MinContext; c = Suffix(c)) {
    unsigned ns1;
    uint32_t cf, sf;
    // The symbols of the next context down get the new symbol after these.
    PrefetchStats(Suffix(c));
    if ((ns1 = c->NumStats) != 0) {
      // An odd NumStats means an even number of symbols, which fills the units.
      if ((ns1 & 1) != 0) {
        // The stats are full: grow them by one unit.
        const unsigned oldNU = (ns1 + 1) >> 1;
        const unsigned i = U2I(oldNU);
        // Rounding may have left room: 5 units are stored in a block of 6, so growing to 6 moves
        // nothing.
        if (i != U2I(oldNU + 1)) {
          void* ptr = AllocUnits(i + 1);
          if (!ptr) {
            RestoreModel(c, fSuccessor);
            return;
          }
          void* oldPtr = Stats(c);
          CopyUnits(ptr, oldPtr, oldNU);
          InsertNode(oldPtr, i);
          c->Stats = Ref(ptr);
        }
      }
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + (3 * ns1 + 1 < ns));
    } else {
      State* s2 = static_cast<State*>(AllocUnits(0));
      if (!s2) {
        RestoreModel(c, fSuccessor);
        return;
      }
      *s2 = *OneState(c);
      c->Stats = Ref(s2);
      // On leaving the binary state a frequency below 30 is doubled and any other becomes 120,
      // just under the limit of 124.
      if (s2->Freq < kMaxFreq / 4 - 1)
        s2->Freq = static_cast<uint8_t>(s2->Freq << 1);
      else
        s2->Freq = kMaxFreq - 4;
      c->SummFreq = static_cast<uint16_t>(s2->Freq + InitEsc + (ns > 2));
    }
    // The new symbol's frequency follows its weight where it was found, between 1 and 7. With
    // fFreq 2, SummFreq 10 and s0 6, cf is 64 and sf 16: 64 < 96, so it is 1 + 1 + 1 = 3.
    cf = 2 * fFreq * (c->SummFreq + 6u);
    sf = static_cast<uint32_t>(s0) + c->SummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + cf);
    }
    State* s2 = Stats(c) + ns1 + 1;
    SetSuccessor(s2, successor);
    s2->Symbol = fSymbol;
    s2->Freq = static_cast<uint8_t>(cf);
    c->Flags |= flag;
    c->NumStats = static_cast<uint8_t>(ns1 + 1);
  }
  MaxContext = MinContext = Ctx(fSuccessor);
}

// Halves the frequencies of MinContext, keeps them sorted in falling order and drops symbols that
// reach 0. The symbol block may move or vanish, so FoundState is set anew on both ways out.
void TPpmd8::Rescale() {
  unsigned i, adder, sumFreq, escFreq;
  State* stats = Stats(MinContext);
  State* s = FoundState;
  // The found state moves to the front.
  if (s != stats) {
    State tmp = *s;
    do
      s[0] = s[-1];
    while (--s != stats);
    *s = tmp;
  }
  escFreq = MinContext->SummFreq - s->Freq;
  s->Freq = static_cast<uint8_t>(s->Freq + 4);
  // Rounding up keeps every symbol alive; only a model at full order and not frozen rounds down
  // and can lose symbols.
  adder = (OrderFall != 0 || RestoreMethod > prFreeze);
  s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
  sumFreq = s->Freq;

  i = MinContext->NumStats;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
    if (s[0].Freq > s[-1].Freq) {
      State* s1 = s;
      State tmp = *s1;
      do
        s1[0] = s1[-1];
      while (--s1 != stats && tmp.Freq > s1[-1].Freq);
      *s1 = tmp;
    }
  } while (--i);

  // The list is sorted, so zeros can only be at the end, and looking at the last symbol is enough.
  if (s->Freq == 0) {
    const unsigned numStats = MinContext->NumStats;
    do {
      i++;
    } while ((--s)->Freq == 0);
    // Each dropped symbol adds one count to the escape share. This also makes escFreq nonzero for
    // the division below.
    escFreq += i;
    MinContext->NumStats = static_cast<uint8_t>(MinContext->NumStats - i);
    if (MinContext->NumStats == 0) {
      State tmp = *stats;
      // One symbol is left, and its frequency becomes its ratio to the escapes, rounded up: 60
      // against 5 gives (120 + 4) / 5 = 24. It is limited to 41.
      tmp.Freq = static_cast<uint8_t>((2 * tmp.Freq + escFreq - 1) / escFreq);
      if (tmp.Freq > kMaxFreq / 3) tmp.Freq = kMaxFreq / 3;
      InsertNode(stats, U2I((numStats + 2) >> 1));
      MinContext->Flags = static_cast<uint8_t>((MinContext->Flags & 0x10) + 0x08 * (tmp.Symbol >= 0x40));
      *(FoundState = OneState(MinContext)) = tmp;
      return;
    }
    const unsigned n0 = (numStats + 2) >> 1;
    const unsigned n1 = (MinContext->NumStats + 2) >> 1;
    if (n0 != n1) MinContext->Stats = Ref(ShrinkUnits(stats, n0, n1));
    MinContext->Flags &= ~0x08;
    s = Stats(MinContext);
    MinContext->Flags |= 0x08 * (s->Symbol >= 0x40);
    i = MinContext->NumStats;
    do {
      MinContext->Flags |= 0x08 * ((++s)->Symbol >= 0x40);
    } while (--i);
  }
  // Half of the escape share is removed, rounded so that a single count survives.
  MinContext->SummFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  MinContext->Flags |= 0x04;
  FoundState = Stats(MinContext);
}

// Codes one byte, or -1 for the end mark: that matches no symbol, so it escapes from every context
// until order 0 has no suffix left. In charMask 0xFF means still possible and 0 ruled out.
void TPpmd8::EncodeSymbol(int symbol) {
  uint8_t charMask[256];
  // As in decoding: the suffix's symbols for a model update, and the next context.
  PrefetchStats(Suffix(MinContext));
  if (MinContext->NumStats != 0) {
    State* s = Stats(MinContext);
    if (s->Symbol == symbol) {
      __builtin_prefetch(Ptr(Successor(s)));
      Encode(0, s->Freq, MinContext->SummFreq);
      FoundState = s;
      Update1_0();
      return;
    }
    PrevSuccess = 0;
    uint32_t sum = s->Freq;
    unsigned i = MinContext->NumStats;
    do {
      if ((++s)->Symbol == symbol) {
        __builtin_prefetch(Ptr(Successor(s)));
        Encode(sum, s->Freq, MinContext->SummFreq);
        FoundState = s;
        Update1();
        return;
      }
      sum += s->Freq;
    } while (--i);
    std::memset(charMask, 0xFF, sizeof(charMask));
    charMask[s->Symbol] = 0;
    i = MinContext->NumStats;
    do {
      charMask[(--s)->Symbol] = 0;
    } while (--i);
    PrefetchEscape(MinContext);
    Encode(sum, MinContext->SummFreq - sum, MinContext->SummFreq);
  } else {
    uint16_t* prob = BinSummFor();
    State* s = OneState(MinContext);
    if (s->Symbol == symbol) {
      __builtin_prefetch(Ptr(Successor(s)));
      // The update keeps the probability between 95 and 16352: below 96 the decrease is 0, and at
      // 16352 the increase of 128 is cancelled by (16352 + 32) >> 7. Both outcomes thus keep a
      // share of the range.
      EncodeBit0(*prob);
      *prob = static_cast<uint16_t>(*prob + (1 << kIntBits) - ((*prob + 32) >> 7));
      FoundState = s;
      UpdateBin();
      return;
    }
    PrefetchEscape(MinContext);
    EncodeBit1(*prob);
    *prob = static_cast<uint16_t>(*prob - ((*prob + 32) >> 7));
    InitEsc = kExpEscape[*prob >> 10];
    std::memset(charMask, 0xFF, sizeof(charMask));
    charMask[s->Symbol] = 0;
    PrevSuccess = 0;
  }
  for (;;) {
    uint32_t escFreq;
    // A suffix holds all symbols of the longer context, so one with the same number has nothing
    // new and is passed over without coding an escape.
    const unsigned numMasked = MinContext->NumStats;
    do {
      OrderFall++;
      if (!MinContext->Suffix) return;  // the end mark
      MinContext = Suffix(MinContext);
    } while (MinContext->NumStats == numMasked);

    See* see = MakeEscFreq(numMasked, &escFreq);
    State* s = Stats(MinContext);
    uint32_t sum = 0;
    unsigned i = MinContext->NumStats + 1;
    do {
      const int cur = s->Symbol;
      if (cur == symbol) {
        const uint32_t low = sum;
        State* s1 = s;
        __builtin_prefetch(Ptr(Successor(s1)));
        // The total must include the symbols after the found one, so the sum runs on to the end;
        // masked ones add 0 through the AND.
        do {
          sum += (s->Freq & charMask[s->Symbol]);
          s++;
        } while (--i);
        Encode(low, s1->Freq, sum + escFreq);
        SeeUpdate(see);
        FoundState = s1;
        Update2();
        return;
      }
      sum += (s->Freq & charMask[cur]);
      charMask[cur] = 0;
      s++;
    } while (--i);

    PrefetchEscape(MinContext);
    Encode(sum, escFreq, sum + escFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + sum + escFreq);
  }
}

// Mirrors EncodeSymbol step by step. Frequencies, masks and update calls must come in the same
// order, or the two models drift apart.
int TPpmd8::DecodeSymbol() {
  uint8_t charMask[256];
  // Thresholds are compared as Code < cumFreq * Range (products in 64 bits) rather than by a
  // second division; the outcome is the same as floor(Code / Range) < cumFreq.
  Context* const mc = MinContext;
  if (mc->NumStats != 0) {
    State* s = Stats(mc);
    // The first symbols are the likeliest: start fetching their successor contexts while
    // this symbol is decoded and the model updated (a context has two symbols or more).
    const unsigned last = mc->NumStats;
    __builtin_prefetch(Ptr(Successor(s)));
    __builtin_prefetch(Ptr(Successor(s + 1)));
    __builtin_prefetch(Ptr(Successor(s + (last < 2 ? last : 2))));
    __builtin_prefetch(Ptr(Successor(s + (last < 3 ? last : 3))));
    // The model update that usually follows starts at the suffix.
    __builtin_prefetch(Ptr(mc->Suffix));
    const uint32_t summFreq = mc->SummFreq;
    Range /= summFreq;
    // A total larger than the range leaves no width for a count, and no valid stream leads there.
    if (Range == 0) return -2;
    const uint64_t range = Range;
    uint32_t hiCnt = s->Freq;
    if (Code < hiCnt * range) {
      // The model update, where one follows, searches the suffix's symbols.
      PrefetchStats(Suffix(mc));
      Decode(0, hiCnt);
      FoundState = s;
      // Read before the update, which may move or overwrite the record behind s.
      const uint8_t symbol = s->Symbol;
      Update1_0();
      return symbol;
    }
    PrevSuccess = 0;
    unsigned i = mc->NumStats;
    do {
      if ((hiCnt += (++s)->Freq) * range > Code) {
        __builtin_prefetch(Ptr(Successor(s)));
        PrefetchStats(Suffix(mc));
        Decode(hiCnt - s->Freq, s->Freq);
        FoundState = s;
        const uint8_t symbol = s->Symbol;
        Update1();
        return symbol;
      }
    } while (--i);
    if (Code >= summFreq * range) return -2;
    PrefetchEscape(mc);
    Decode(hiCnt, summFreq - hiCnt);
    std::memset(charMask, 0xFF, sizeof(charMask));
    charMask[s->Symbol] = 0;
    i = mc->NumStats;
    do {
      charMask[(--s)->Symbol] = 0;
    } while (--i);
  } else {
    State* s = OneState(mc);
    // A binary context usually sees its one symbol again: fetch the successor meanwhile.
    __builtin_prefetch(Ptr(Successor(s)));
    uint16_t* prob = BinSummFor();
    PrefetchStats(Suffix(mc));
    const uint32_t p = *prob;
    // The shift inside the comparison also prepares Range for either Decode call below.
    if (Code < p * (Range >>= 14)) {
      Decode(0, p);
      *prob = static_cast<uint16_t>(p + (1 << kIntBits) - ((p + 32) >> 7));
      FoundState = s;
      const uint8_t symbol = s->Symbol;
      UpdateBin();
      return symbol;
    }
    PrefetchEscape(mc);
    Decode(p, kBinScale - p);
    *prob = static_cast<uint16_t>(p - ((p + 32) >> 7));
    InitEsc = kExpEscape[*prob >> 10];
    std::memset(charMask, 0xFF, sizeof(charMask));
    charMask[s->Symbol] = 0;
    PrevSuccess = 0;
  }
  for (;;) {
    State* ps[256];
    uint32_t freqSum, hiCnt;
    const unsigned numMasked = MinContext->NumStats;
    do {
      OrderFall++;
      if (!MinContext->Suffix) return -1;
      MinContext = Suffix(MinContext);
    } while (MinContext->NumStats == numMasked);
    hiCnt = 0;
    State* s = Stats(MinContext);
    State* const end = s + MinContext->NumStats + 1;
    // All masked symbols are expected in this context, so this many are new; the search can stop
    // once they are collected.
    const std::size_t num = MinContext->NumStats - numMasked;
    std::size_t i = 0;
    // The unmasked symbols go to ps, up to the last of the num expected; two at a time.
    auto take = [&](State* t) {
      const uint32_t m = charMask[t->Symbol];  // 0xFF: not masked
      hiCnt += static_cast<uint32_t>(t->Freq) & m;
      ps[i] = t;
      i += m & 1;
    };
    for (std::size_t pairs = static_cast<std::size_t>(end - s) / 2;; s += 2) {
      if (pairs-- == 0) {
        if (s != end && i != num) take(s);
        break;
      }
      take(s);
      if (i == num) break;
      take(s + 1);
      if (i == num) break;
    }
    if (i != num) return -2;  // the masked symbols are not all here: not a valid model state

    See* see = MakeEscFreq(numMasked, &freqSum);
    freqSum += hiCnt;
    Range /= freqSum;
    if (Range == 0) return -2;  // a total beyond the coder's range: never from a valid stream
    const uint64_t range = Range;
    if (Code < hiCnt * range) {
      // Position within the total, in counts. The comparison above guarantees that it lies below
      // hiCnt, so the walk through ps ends on a valid entry.
      const uint32_t count = Code / Range;
      State** pps = ps;
      for (hiCnt = 0; (hiCnt += (*pps)->Freq) <= count; pps++) {
      }
      s = *pps;
      __builtin_prefetch(Ptr(Successor(s)));
      Decode(hiCnt - s->Freq, s->Freq);
      SeeUpdate(see);
      FoundState = s;
      const uint8_t symbol = s->Symbol;
      Update2();
      return symbol;
    }
    if (Code >= freqSum * range) return -2;
    PrefetchEscape(MinContext);
    Decode(hiCnt, freqSum - hiCnt);
    see->Summ = static_cast<uint16_t>(see->Summ + freqSum);
    do {
      charMask[ps[--i]->Symbol] = 0;
    } while (i != 0);
  }
}

// One model per thread, so that workers code entries side by side; its memory is kept
// between the thread's entries and freed when the thread ends.
TPpmd8& Model() {
  thread_local std::unique_ptr<TPpmd8> model;  // on the heap: every thread has the slot
  if (!model) model = std::make_unique<TPpmd8>();
  return *model;
}

// The upper order limit protects the fixed arrays in CreateSuccessors and ReduceOrder, and 256 MB
// shifted to bytes still fits in 32 bits.
bool ParamsUsable(const TPPMdParams& p) { return p.Order >= 2 && p.Order <= kMaxOrder && p.MemoryMB >= 1 && p.MemoryMB <= 256; }

}  // namespace

// ---- parameter word -------------------------------------------------------------------------------

TPPMdParams PPMdParseWord(uint16_t Word) {
  // Bits 0 to 3 hold the order minus 1, bits 4 to 11 the megabytes minus 1, bits 12 to 15 the
  // restore method. 0x00F7 is order 8, 16 MB, method 0. Nothing is rejected here: an order of 1
  // can come out, and the coding functions refuse it.
  TPPMdParams p;
  p.Order = (Word & 15u) + 1;
  p.MemoryMB = ((Word >> 4) & 255u) + 1;
  p.Restore = Word >> 12;
  return p;
}

// Values out of range are clamped rather than refused, so each field stays within its own bits.
uint16_t PPMdMakeWord(const TPPMdParams& Params) {
  auto clamp = [](unsigned v, unsigned lo, unsigned hi) { return v < lo ? lo : (v > hi ? hi : v); };
  const unsigned order = clamp(Params.Order, 1, 16);
  const unsigned mem = clamp(Params.MemoryMB, 1, 256);
  const unsigned restore = clamp(Params.Restore, 0, 15);
  return static_cast<uint16_t>((order - 1) | ((mem - 1) << 4) | (restore << 12));
}

// Frees only the calling thread's memory; other threads keep theirs.
void PPMdFreeModel() { Model().Free(); }

std::size_t PPMdModelSize() { return Model().Held(); }

TPPMdStatus PPMdEncodeBytes(const TPPMdParams& Params, const uint8_t* Data, std::size_t Count, const TPPMdByteIO& Out) {
  if (!ParamsUsable(Params)) return psUnsupported;
  TPpmd8& m = Model();
  if (!m.Alloc(static_cast<uint32_t>(Params.MemoryMB) << 20)) return psNoMemory;
  m.PrefaultAhead(Count);
  m.IO = Out;
  m.RangeEncInit();
  m.Init(Params.Order, Params.Restore);
  for (std::size_t i = 0; i < Count; i++) m.EncodeSymbol(Data[i]);
  // The end mark must precede the flush, and FlushOut comes last because RangeEncFlush itself
  // writes into the queue.
  m.EncodeSymbol(-1);
  m.RangeEncFlush();
  m.FlushOut();
  return psOk;
}

TPPMdStatus PPMdEncodeStream(const TPPMdParams& Params, const TPPMdByteIO& IO, uint64_t MaxSymbols,
                             uint64_t& Coded) {
  Coded = 0;
  if (!ParamsUsable(Params)) return psUnsupported;
  TPpmd8& m = Model();
  if (!m.Alloc(static_cast<uint32_t>(Params.MemoryMB) << 20)) return psNoMemory;
  m.PrefaultAhead(MaxSymbols);
  m.IO = IO;
  m.RangeEncInit();
  m.Init(Params.Order, Params.Restore);
  // Coded is the caller's variable and rises only after a byte has gone through the model. Input
  // is taken through ReadByte, which must be set.
  for (; Coded < MaxSymbols; ++Coded) {
    const int b = IO.ReadByte(IO.Ctx);
    if (b < 0) break;  // a short source ends the stream here; it is never padded
    m.EncodeSymbol(b);
  }
  m.EncodeSymbol(-1);
  m.RangeEncFlush();
  m.FlushOut();
  return psOk;
}

TPPMdStatus PPMdDecodeBytes(const TPPMdParams& Params, const TPPMdByteIO& In, int64_t MaxOut, uint64_t& Written,
                            const bool* Cancel) {
  Written = 0;
  if (!ParamsUsable(Params)) return psUnsupported;
  TPpmd8& m = Model();
  if (!m.Alloc(static_cast<uint32_t>(Params.MemoryMB) << 20)) return psNoMemory;
  // Without a limit the length is unknown and treated as long, so the pages are prepared.
  m.PrefaultAhead(MaxOut < 0 ? UINT64_MAX : static_cast<uint64_t>(MaxOut));
  m.IO = In;
  m.InputOverrun = false;
  m.InPos = m.InEnd = nullptr;
  m.RangeDecInit();
  m.Init(Params.Order, Params.Restore);
  // The stream ended within its first four bytes, before any symbol.
  if (m.InputOverrun) return psTruncated;
  const bool bounded = MaxOut >= 0;
  const uint64_t limit = bounded ? static_cast<uint64_t>(MaxOut) : UINT64_MAX;
  // Flushed by its destructor on every return below, so bytes decoded before an error or a cancel
  // still reach the caller.
  TOutQueue out(In);
  for (;;) {
    // Tested before decoding: once MaxOut bytes are out the result is psOk without reading on to
    // the end mark, and a limit of 0 decodes nothing.
    if (Written >= limit) return psOk;
    // Every 4096 symbols, so also right after each output block.
    if ((Written & 4095) == 0 && Cancel && *Cancel) return psCancelled;
    const int sym = m.DecodeSymbol();
    // Comes before the symbol is looked at, because a symbol worked out from the substituted zeros
    // means nothing.
    if (m.InputOverrun) return psTruncated;
    // With a limit given, an end mark here means fewer bytes than the limit, which the caller is
    // told through a status of its own.
    if (sym == -1) return bounded ? psEndMark : psOk;
    if (sym < 0) return psDataError;
    out.Put(static_cast<uint8_t>(sym));
    Written++;
  }
}
