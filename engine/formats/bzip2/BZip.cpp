#include "engine/formats/bzip2/BZip.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/AheadPool.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/component/Base.h"
#include "engine/base/DateTime.h"
#include "engine/write/FileScan.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/Bzip2Encode.h"
#include "engine/codecs/PPMDi1.h"
#include "engine/io/Streams.h"
#include "engine/codecs/StreamsFilter.h"

// ---- TBZCompressStream --------------------------------------------------------------------------

TBZip2StateReuse::TBZip2StateReuse() = default;
TBZip2StateReuse::~TBZip2StateReuse() = default;

struct TBZCompressStream::TState {
  explicit TState(int BlockSize) : Writer(BlockSize) {}
  TBz2Writer Writer;
};

TBZCompressStream::TBZCompressStream(TZipCommon* Component, TBzProgress Progress, int64_t TotalSize, TStream* Target,
                                     int BlockSize, TvovAES* AES)
    : Tbz2Stream(Component, Target, TotalSize, std::move(Progress), AES) {
  try {
    FState = std::make_unique<TState>(std::clamp(BlockSize, 1, 9));
  } catch (const std::bad_alloc&) {
    throw Ebz2MEMError(Bz2MemErrorText);
  }
  FLibraryOpen = true;
}

TBZCompressStream::~TBZCompressStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor does not raise; callers that need the result call Finish themselves.
  }
  CloseLibrary();
}

void TBZCompressStream::CloseLibrary() { FLibraryOpen = false; }

void TBZCompressStream::FlushOutput() {
  std::vector<uint8_t>& bytes = FState->Writer.Out().Bytes();
  for (std::size_t done = 0; done < bytes.size();) {
    const int32_t n = static_cast<int32_t>(std::min<std::size_t>(bytes.size() - done, Bz2BufferSize));
    uint8_t* part = bytes.data() + done;
    // Every AES method is enciphered here, AE-1 as well as AE-2.
    if (Encipher)
      Encipher(part, n);
    else
      CryptBlock(part, n, true, true);
    if (!FStream || FStream->Write(part, n) != n) throw Ebz2libError(Bz2CompressErrorText);
    FBytesOut += n;
    done += static_cast<std::size_t>(n);
  }
  bytes.clear();
}

int32_t TBZCompressStream::Write(const void* Buffer, int32_t Count) {
  if (FFinished) return 0;
  if (Count <= 0) return 0;
  if (FComponent) FComponent->SetBytesRemaining(FComponent->BytesRemaining() - Count);
  FConsumed += Count;
  try {
    FState->Writer.Write(static_cast<const uint8_t*>(Buffer), static_cast<std::size_t>(Count));
  } catch (const std::bad_alloc&) {
    throw Ebz2MEMError(Bz2MemErrorText);
  }
  FlushOutput();
  ReportProgress();
  return Count;
}

void TBZCompressStream::Finish() {
  if (FFinished || !FLibraryOpen) return;
  FFinished = true;  // once, whatever happens below
  try {
    // Always a whole stream: with no input it is the 14-byte empty bzip2 stream.
    FState->Writer.Finish();
    FlushOutput();
  } catch (const std::bad_alloc&) {
    CloseLibrary();
    throw Ebz2libError(Bz2FinishErrorText);
  } catch (...) {
    CloseLibrary();
    throw;
  }
  ReportProgress();
  CloseLibrary();
}

int32_t TBZCompressStream::Read(void*, int32_t) { throw Ebz2libError(Bz2InvalidOpText); }

int64_t TBZCompressStream::Seek(int64_t, int) { return FConsumed; }

// ---- parallel streams ---------------------------------------------------------------------------

namespace {

// A piece stays a few bytes below a block's capacity after the first run-length step, so that
// it is always exactly one block.
std::size_t PieceCapacity(int BlockSize) { return Bz2BlockCapacity(BlockSize) - 8; }

// The first P in [From, To) where Data[P..P+3] are one byte four times, or To. Data holds at
// least To + 3 bytes. Eight bytes at a time: a zero in the difference of neighbours marks a pair.
std::size_t FirstRunOfFour(const uint8_t* Data, std::size_t From, std::size_t To) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  std::size_t p = From;
  for (; p + 6 <= To; p += 6) {
    uint64_t a, b;
    std::memcpy(&a, Data + p, 8);
    std::memcpy(&b, Data + p + 1, 8);
    const uint64_t d = a ^ b;
    // 0x80 exactly in the bytes of d that are zero.
    const uint64_t zero = ~(((d & kLow7) + kLow7) | d | kLow7);
    const uint64_t three = zero & (zero >> 8) & (zero >> 16) & 0x0000808080808080ULL;
    if (three) return p + static_cast<std::size_t>(__builtin_ctzll(three) >> 3);
  }
  for (; p < To; ++p)
    if (Data[p] == Data[p + 1] && Data[p] == Data[p + 2] && Data[p] == Data[p + 3]) return p;
  return To;
}

// Finds where a piece ends: as many whole runs of the first run-length step (1 to 255 equal
// bytes; four or more take five bytes of the block) as fit into the piece's capacity. Fed
// the input from the piece's start on as it grows; keeps its place between calls.
class TPieceCut {
 public:
  explicit TPieceCut(std::size_t Capacity) : FCapacity(Capacity) {}
  // Data holds Size bytes from the piece's start; End: no more input follows. True when the
  // piece's length is known (Length(); 0 only at the end of the input), false when the last
  // run may go on in input not yet given.
  bool Scan(const uint8_t* Data, std::size_t Size, bool End) {
    std::size_t i = FAt, coded = FCoded;
    for (;;) {
      // Runs shorter than four cost their length: stretches without a run of four are
      // skipped whole while they surely fit (a run of three may be cut by the skip; its
      // rest costs the same).
      if (i + 3 < Size && coded + 4 < FCapacity) {
        const std::size_t to = std::min(Size - 3, i + (FCapacity - coded) - 4);
        if (to > i) {
          const std::size_t p = FirstRunOfFour(Data, i, to);
          coded += p - i;
          i = p;
        }
      }
      if (i >= Size) {
        if (End) break;
        return Keep(i, coded);
      }
      const uint8_t c = Data[i];
      const std::size_t limit = std::min(Size, i + 255);
      std::size_t j = i + 1;
      while (j < limit && Data[j] == c) ++j;
      if (j == Size && j - i < 255 && !End) return Keep(i, coded);  // the run may go on
      const std::size_t add = j - i < 4 ? j - i : 5;
      if (coded + add > FCapacity) break;
      coded += add;
      i = j;
    }
    FAt = i;
    FCoded = coded;
    return true;
  }
  std::size_t Length() const { return FAt; }
  // Bytes of the block still free: at least as many input bytes as the piece still takes,
  // unless runs of four or more come.
  std::size_t Room() const { return FCapacity - FCoded; }
  // For the next piece, of at most Capacity block bytes.
  void Reset(std::size_t Capacity) {
    FCapacity = Capacity;
    FAt = FCoded = 0;
  }

 private:
  bool Keep(std::size_t At, std::size_t Coded) {
    FAt = At;
    FCoded = Coded;
    return false;
  }
  std::size_t FCapacity;
  std::size_t FAt = 0, FCoded = 0;
};

struct TBz2Piece {
  TScratchVector<uint8_t> Own;  // the input, when the piece holds it itself
  const uint8_t* In = nullptr;
  std::size_t InSize = 0;
  TBz2Bits Block;  // the coded block, BlockBits bits from its magic on
  uint64_t BlockBits = 0;
  uint32_t BlockCrc = 0;
};

void CompressPiece(TBz2Piece& P, int BlockSize, const std::atomic<bool>& Stop) {
  if (Stop.load(std::memory_order_relaxed)) return;
  // One coder per worker and block size: its buffers are kept from piece to piece.
  thread_local std::unique_ptr<TBz2BlockCoder> coders[9];
  std::unique_ptr<TBz2BlockCoder>& coder = coders[BlockSize - 1];
  try {
    if (!coder) coder = std::make_unique<TBz2BlockCoder>(BlockSize);
    if (coder->Feed(P.In, P.InSize) != P.InSize) throw Ebz2libError(Bz2CompressErrorText);
    P.Block.Clear();
    P.BlockCrc = coder->Code(P.Block);
  } catch (const std::bad_alloc&) {
    coder.reset();
    throw Ebz2MEMError(Bz2MemErrorText);
  }
  P.BlockBits = P.Block.BitCount();
  P.Block.Pad();
}

// Bits written most significant first, handed on in whole bytes.
class TBitOut {
 public:
  explicit TBitOut(const std::function<void(const uint8_t*, std::size_t)>& Write) : FWrite(Write) {
    FBuf.reserve(kChunk + 16);
  }
  void Bits(uint64_t Value, int Count) {
    while (Count-- > 0) {
      FPart = static_cast<uint8_t>(FPart | (((Value >> Count) & 1u) << (7 - FPartBits)));
      if (++FPartBits == 8) PushPart();
    }
  }
  // Count bits of Data from its first bit on.
  void Stream(const uint8_t* Data, uint64_t Count) {
    const std::size_t whole = static_cast<std::size_t>(Count >> 3);
    const int k = FPartBits;
    for (std::size_t done = 0; done < whole;) {
      const std::size_t part = std::min(whole - done, kChunk);
      const std::size_t at = FBuf.size();
      FBuf.resize(at + part);
      uint8_t* o = FBuf.data() + at;
      const uint8_t* in = Data + done;
      if (k == 0) {
        std::memcpy(o, in, part);
      } else {
        uint8_t carry = FPart;
        std::size_t i = 0;
        // Eight bytes at a time, as one big-endian word shifted by k.
        for (; i + 8 <= part; i += 8) {
          uint64_t w;
          std::memcpy(&w, in + i, 8);
          w = __builtin_bswap64(w);
          const uint64_t shifted = __builtin_bswap64((uint64_t{carry} << 56) | (w >> k));
          std::memcpy(o + i, &shifted, 8);
          carry = static_cast<uint8_t>(w << (8 - k));
        }
        for (; i < part; ++i) {
          o[i] = static_cast<uint8_t>(carry | (in[i] >> k));
          carry = static_cast<uint8_t>(in[i] << (8 - k));
        }
        FPart = carry;
      }
      done += part;
      if (FBuf.size() >= kChunk) Drain();
    }
    const int rest = static_cast<int>(Count & 7);
    if (rest) Bits(Data[whole] >> (8 - rest), rest);
  }
  // Pads the last byte with zero bits and hands everything on.
  void Finish() {
    if (FPartBits) PushPart();
    Drain();
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  void PushPart() {
    FBuf.push_back(FPart);
    FPart = 0;
    FPartBits = 0;
    if (FBuf.size() >= kChunk) Drain();
  }
  void Drain() {
    if (!FBuf.empty()) FWrite(FBuf.data(), FBuf.size());
    FBuf.clear();
  }
  const std::function<void(const uint8_t*, std::size_t)>& FWrite;
  TScratchVector<uint8_t> FBuf;
  uint8_t FPart = 0;
  int FPartBits = 0;
};

// The stream's frame around the blocks: header, then each block's bits with the combined CRC
// kept, then the end.
class TBz2Joiner {
 public:
  TBz2Joiner(const std::function<void(const uint8_t*, std::size_t)>& Write, int BlockSize) : FOut(Write) {
    FOut.Bits(0x425A68u, 24);  // "BZh"
    FOut.Bits(static_cast<uint64_t>('0' + BlockSize), 8);
  }
  void Add(TBz2Piece& P) {
    FOut.Stream(P.Block.Bytes().data(), P.BlockBits);
    FCombined = Bz2CombineCrc(FCombined, P.BlockCrc);
  }
  void Finish() {
    FOut.Bits(kBz2EndMagic, 48);
    FOut.Bits(FCombined, 32);
    FOut.Finish();
  }

 private:
  TBitOut FOut;
  uint32_t FCombined = 0;
};

}  // namespace

// The capacity of the next piece. Full blocks, until the input known to come would leave the
// workers' last blocks ending far apart: then pieces shrink with what is left (a part of it per
// two workers each time), so that workers free early take the small ones at the end.
std::size_t PieceSize(const TBlockIO& IO, std::size_t Full, std::size_t Buffered, int Threads) {
  if (!IO.Remaining || Threads < 2) return Full;
  const int64_t coming = IO.Remaining();
  if (coming < 0) return Full;
  constexpr std::size_t kSmallest = 100000;  // the smallest block size of the format
  const std::size_t left = Buffered + static_cast<std::size_t>(coming);
  return std::clamp(left / (2 * static_cast<std::size_t>(Threads)), std::min(kSmallest, Full), Full);
}

bool ParallelBZip2(const TBlockIO& IO, int BlockSize, int Threads, uint64_t& Size) {
  Size = 0;
  BlockSize = std::clamp(BlockSize, 1, 9);
  std::deque<std::shared_ptr<TBz2Piece>> ahead;
  TSparePieces<TBz2Piece> spare;
  TBlockPipeline pool(Threads);

  TBz2Joiner out(IO.Write, BlockSize);
  uint64_t written = 0;
  auto writeOldest = [&]() -> bool {
    pool.CollectOldest();
    std::shared_ptr<TBz2Piece> p = std::move(ahead.front());
    ahead.pop_front();
    if (IO.Cancelled && IO.Cancelled()) return false;
    out.Add(*p);
    written += p->InSize;
    spare.Give(std::move(p));
    if (IO.Progress) IO.Progress(written);
    return true;
  };

  // The input not yet cut into pieces is buf[0, end). Reads go little past where the piece
  // will end; its buffer then goes with the piece and only what lies past the cut is copied.
  TPieceCut cut(PieceCapacity(BlockSize));
  TScratchVector<uint8_t> buf;
  std::size_t end = 0;
  bool eof = false;
  auto readMore = [&] {
    const std::size_t want = std::clamp<std::size_t>(cut.Room() + 4096, std::size_t{64} << 10, std::size_t{4} << 20);
    if (buf.size() - end < want) buf.resize(end + want);
    const std::size_t got = IO.Read(buf.data() + end, want);
    end += got;
    if (got == 0) eof = true;
  };
  const std::size_t depth = static_cast<std::size_t>(std::max(1, Threads)) * 2;
  const std::size_t full = PieceCapacity(BlockSize);
  for (;;) {
    if (IO.Cancelled && IO.Cancelled()) return false;
    cut.Reset(PieceSize(IO, full, end, Threads));
    while (!cut.Scan(buf.data(), end, eof)) readMore();
    const std::size_t n = cut.Length();
    if (n == 0) break;  // the input is used up
    std::shared_ptr<TBz2Piece> piece = spare.Take();
    piece->Own.swap(buf);
    piece->In = piece->Own.data();
    piece->InSize = n;
    const std::size_t rest = end - n;
    if (buf.size() < rest) buf.resize(rest);
    if (rest) std::memcpy(buf.data(), piece->In + n, rest);
    end = rest;
    Size += n;
    ahead.push_back(piece);
    pool.Submit([piece, BlockSize, &pool] { CompressPiece(*piece, BlockSize, pool.Stopping()); });
    while (ahead.size() >= depth)
      if (!writeOldest()) return false;
  }
  while (!ahead.empty())
    if (!writeOldest()) return false;
  out.Finish();
  return true;
}

void BZip2OfBytes(const uint8_t* Data, std::size_t Size, int BlockSize, const TBz2RunAll& RunAll,
                  const std::atomic<bool>& Stop, const std::function<void(const uint8_t*, std::size_t)>& Write) {
  BlockSize = std::clamp(BlockSize, 1, 9);
  std::vector<TBz2Piece> pieces;
  TPieceCut cut(PieceCapacity(BlockSize));
  for (std::size_t at = 0;;) {
    cut.Reset(PieceCapacity(BlockSize));
    cut.Scan(Data + at, Size - at, true);
    if (cut.Length() == 0) break;
    TBz2Piece& p = pieces.emplace_back();
    p.In = Data + at;
    p.InSize = cut.Length();
    at += cut.Length();
  }
  std::vector<std::function<void()>> jobs;
  jobs.reserve(pieces.size());
  for (TBz2Piece& p : pieces) jobs.push_back([&p, BlockSize, &Stop] { CompressPiece(p, BlockSize, Stop); });
  if (RunAll)
    RunAll(jobs);
  else
    for (auto& j : jobs) j();
  if (Stop.load()) return;
  TBz2Joiner out(Write, BlockSize);
  for (TBz2Piece& p : pieces) {
    out.Add(p);
    std::vector<uint8_t>().swap(p.Block.Bytes());  // joined: its memory goes now
  }
  out.Finish();
}

// ---- routines ---------------------------------------------------------------------------------------

int BZip2BlockSizeFor(TDeflateType Type) {
  switch (Type) {
    case dtDeflateF:
      return 2;
    case dtDeflateN:
      return 6;
    default:
      return 9;
  }
}

bool BZip2SpansBlocks(int64_t Size, int BlockSize) {
  return Size > static_cast<int64_t>(PieceCapacity(std::clamp(BlockSize, 1, 9)));
}

void WriteWholeBz2(TStream& Target, const uint8_t* Data, std::size_t Count) {
  while (Count > 0) {
    const int32_t part = static_cast<int32_t>(std::min<std::size_t>(Count, std::size_t{1} << 24));
    if (Target.Write(Data, part) != part) throw Ebz2libError(Bz2CompressErrorText);
    Data += part;
    Count -= static_cast<std::size_t>(part);
  }
}

bool CompressBZip2Stream(TZipCommon* Component, TvovAES* AES, TStream& Source, TBzProgress Progress,
                         uint32_t& CrcRegister, int BlockSize, int64_t SourceSize, TStream& Target, int Threads) {
  const TEncryptionMethod em = Component ? Component->EncryptionMethod() : emNone;
  if (Threads > 1 && !AES && em == emNone && BZip2SpansBlocks(SourceSize, BlockSize)) {
    int64_t left = SourceSize;
    uint64_t reported = 0;
    TBlockIO io;
    io.Read = [&](uint8_t* Buffer, std::size_t Count) -> std::size_t {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>({left, static_cast<int64_t>(Count), int64_t{1} << 24}));
      if (want <= 0) return 0;
      const int32_t n = Source.Read(Buffer, want);
      if (n <= 0) return 0;  // a short source ends the stream; the sizes then tell
      left -= n;
      CrcRegister = qp::prim::Crc32Raw(CrcRegister, Buffer, static_cast<std::size_t>(n));
      return static_cast<std::size_t>(n);
    };
    io.Write = [&](const uint8_t* Data, std::size_t Count) { WriteWholeBz2(Target, Data, Count); };
    io.Progress = [&](uint64_t Done) {
      if (Component) Component->SetBytesRemaining(Component->BytesRemaining() - static_cast<int64_t>(Done - reported));
      reported = Done;
      if (Progress) {
        const int64_t total = Component ? Component->RunTotal() : 0;
        Progress(PercentOf(SourceSize, static_cast<int64_t>(Done)),
                 Component ? PercentOf(total, total - Component->BytesRemaining()) : 0);
      }
      EngineHost().ProcessMessages();
    };
    io.Cancelled = [Component] { return Component && Component->GetCancel(); };
    uint64_t size = 0;
    ParallelBZip2(io, BlockSize, Threads, size);
    CrcRegister ^= 0xFFFFFFFFu;
    return true;
  }
  TBZCompressStream stream(Component, std::move(Progress), SourceSize, &Target, BlockSize, AES);
  const bool accumulate = !(em <= emAes2_256 || em == emZip_V2);
  std::vector<uint8_t> buf(Bz2BufferSize);
  int64_t left = SourceSize < 0 ? 0 : SourceSize;
  while (left > 0) {
    if (Component && Component->GetCancel()) break;
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, Bz2BufferSize));
    left -= want;
    const int32_t n = Source.Read(buf.data(), want);
    if (n <= 0) break;  // a short source ends the stream; the sizes then tell
    if (accumulate) CrcRegister = qp::prim::Crc32Raw(CrcRegister, buf.data(), static_cast<std::size_t>(n));
    stream.Write(buf.data(), n);
    EngineHost().ProcessMessages();
  }
  if (accumulate) CrcRegister ^= 0xFFFFFFFFu;
  stream.Finish();
  return true;
}

// ---- the .bz2 writer's per-file steps ------------------------------------------------------------

namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string FileNameOf(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The extension with its dot ("" when none), looked at in the file name only.
std::string ExtOf(const std::string& Name) {
  const auto dot = Name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : Name.substr(dot);
}

bool EqualNoCase(const std::string& A, const std::string& B) { return Lower(A) == Lower(B); }


}  // namespace

std::string BZipTargetName(const std::string& SourceName, const std::string& OutputDir, const std::string& DefaultExt,
                           bool KeepFileExt) {
  std::string dir = OutputDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string name = FileNameOf(SourceName);
  const std::string ext = Lower(ExtOf(name));
  if (!KeepFileExt && ext != ".tar" && ext != ".txt")
    return dir + name.substr(0, name.size() - ext.size()) + DefaultExt;
  return dir + name + DefaultExt;
}

bool BZipCompressFile(TvovAES* AES, const std::string& SourceName, TBzProgress Progress, TZipCommon* Component,
                      int BlockSize, const std::string& TargetName, int Threads, int* Failure) {
  int failure = ERR_WRITING_FILE;
  const auto fail = [&](int Code) {
    if (Failure) *Failure = Code;
    return false;
  };
  try {
    TFileStream32 source(SourceName, fmOpenRead | fmShareDenyNone);
    if (source.Handle < 0) return fail(ERR_OPENING_FILE);
    TZipCommon fallback;
    TZipCommon* owner = Component ? Component : &fallback;
    // Written beside the target; Commit puts it over the target only when complete.
    TTempFileStream target(owner, fmCreate, TargetName, {});
    if (target.Handle < 0) return fail(ERR_WRITING_FILE);
    uint32_t crc = 0xFFFFFFFFu;
    const int64_t size = source.Size();
    try {
      CompressBZip2Stream(Component, AES, source, std::move(Progress), crc, BlockSize, size, target, Threads);
    } catch (const EReadError&) {
      return fail(ERR_READING_FILE);
    }
    if (owner->GetCancel()) return fail(0);
    if (source.Position() != size) return fail(ERR_READING_FILE);  // the source changed while it was read
    if (!target.Commit()) return fail(ERR_WRITING_FILE);
    return true;
  } catch (...) {
    return fail(failure);
  }
}


// ---- TBZip --------------------------------------------------------------------------------------------

TBZip::TBZip() : TCompBase(".Bz2") {
  FDefaultExt = ".Bz2";
  FCompressMethod = cmBz2;
  SetEncryptionMethod(emNone);
  AssignArcType(atBz2);
}

TBZip::~TBZip() = default;

bool TBZip::BeginEntry(const std::string& FileName, int Index) {
  bool process = true;
  if (OnBegin) {
    {
      const auto resume = PausedTimer();
      OnBegin(this, FileName, Index, process);
    }
  }
  FFileName = FileName;
  return process;
}

int TBZip::Compress() {
  TBZip2StateReuse reuse;  // one compressor state for all the files of the run
  FOutputMode = 0;
  FFilesDone = 0;
  const std::string keptOutputDir = FOutputDir;
  const bool keptConfirm = FConfirmOverwrites;
  std::string outDir = FOutputDir;
  if (outDir.empty()) {
    const auto slash = FArchiveFile.find_last_of('/');
    outDir = slash == std::string::npos ? std::string(".") : FArchiveFile.substr(0, slash);
    if (outDir.empty()) outDir = "/";
  }
  if (outDir.back() != '/') outDir += '/';
  if (!CheckWriteAccess(outDir)) return 0;
  if (outDir.back() != '/') outDir += '/';
  if (GetCancel() || FFileSpec.empty()) {
    DoError("", FArchiveFile, "0", ERR_NOTHING_TO_DO);
    return 0;
  }
  if (OnActivate) OnActivate(this);
  FTimer.Start();
  try {
    // The files of FileSpec, in scan order.
    const std::vector<TSourceFile> found = ScanSourceFiles();

    int index = 0;
    for (const TSourceFile& f : found) {
      EngineHost().ProcessMessages();
      if (GetCancel()) break;
      if (!BeginEntry(f.Path, ++index)) {
        if (OnEnd) OnEnd(this, f.Path, false);
        continue;
      }
      const std::string target = BZipTargetName(f.Path, outDir, FDefaultExt, FKeepFileExt);
      FArchiveFile = target;
      if (EqualNoCase(f.Path, target)) {
        DoError(f.Path, target, "0", ERR_SAME_INPUT_OUTPUT);
        break;
      }
      if (OnFilename) OnFilename(this, f.Path, target);
      bool stop = false;
      const bool write = MayWriteTarget(target, f.Date, OnFileExists, stop);
      if (stop) break;
      bool success = false;
      if (write) {
        // The old target stays until the new file is complete (no deletion beforehand).
        const int threads = WorkerThreads > 0 ? WorkerThreads : TAheadPool::DefaultThreads();
        int failure = 0;
        success = CompressFile(nullptr, f.Path, ProgressHook, this, FCompressLevel, target, threads, &failure);
        if (success) ++FFilesDone;
        // Said, not only a failed end: the source or the target, and why.
        if (!success && failure != 0 && !GetCancel())
          DoError(failure == ERR_WRITING_FILE ? target : f.Path, "", "0", failure);
      }
      if (OnEnd) OnEnd(this, target, success);
    }
  } catch (...) {
    // The run ends quietly with the count reached so far.
  }
  FConfirmOverwrites = keptConfirm;
  FTimer.Stop();
  if (OnElapsedTime) OnElapsedTime(this, FTimer.ElapsedTime());
  if (OnDeactivate) OnDeactivate(this);
  FOutputDir = keptOutputDir;
  return FFilesDone;
}
