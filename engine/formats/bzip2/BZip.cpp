#include "engine/formats/bzip2/BZip.h"

#include <bzlib.h>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/EngineHost.h"
#include "engine/component/Base.h"
#include "engine/base/DateTime.h"
#include "engine/write/FileScan.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/PPMDi1.h"
#include "engine/io/Streams.h"
#include "engine/codecs/StreamsFilter.h"

// ---- TBZCompressStream --------------------------------------------------------------------------

struct TBZCompressStream::TState {
  bz_stream Strm{};
  char Out[Bz2BufferSize];
};

TBZCompressStream::TBZCompressStream(TZipCommon* Component, TBzProgress Progress, int64_t TotalSize, TStream* Target,
                                     int BlockSize, TvovAES* AES)
    : Tbz2Stream(Component, Target, TotalSize, std::move(Progress), AES), FState(std::make_unique<TState>()) {
  const int r = BZ2_bzCompressInit(&FState->Strm, std::clamp(BlockSize, 1, 9), 0, 30);
  if (r == BZ_MEM_ERROR) throw Ebz2MEMError(Bz2MemErrorText);
  if (r != BZ_OK) throw Ebz2libError(Bz2InitErrorText);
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

void TBZCompressStream::CloseLibrary() {
  if (FLibraryOpen) {
    BZ2_bzCompressEnd(&FState->Strm);
    FLibraryOpen = false;
  }
}

void TBZCompressStream::FlushOutput() {
  bz_stream& s = FState->Strm;
  const int32_t n = Bz2BufferSize - static_cast<int32_t>(s.avail_out);
  if (n > 0) {
    // Every AES method is enciphered here, AE-1 as well as AE-2.
    if (Encipher)
      Encipher(reinterpret_cast<uint8_t*>(FState->Out), n);
    else
      CryptBlock(reinterpret_cast<uint8_t*>(FState->Out), n, true, true);
    if (!FStream || FStream->Write(FState->Out, n) != n) throw Ebz2libError(Bz2CompressErrorText);
    FBytesOut += n;
  }
  s.next_out = FState->Out;
  s.avail_out = Bz2BufferSize;
}

int32_t TBZCompressStream::Write(const void* Buffer, int32_t Count) {
  if (FFinished) return 0;
  if (Count <= 0) return 0;
  if (FComponent) FComponent->SetBytesRemaining(FComponent->BytesRemaining() - Count);
  FConsumed += Count;
  bz_stream& s = FState->Strm;
  s.next_in = const_cast<char*>(static_cast<const char*>(Buffer));
  s.avail_in = static_cast<unsigned>(Count);
  s.next_out = FState->Out;
  s.avail_out = Bz2BufferSize;
  while (s.avail_in > 0) {
    if (BZ2_bzCompress(&s, BZ_RUN) != BZ_RUN_OK) throw Ebz2libError(Bz2CompressErrorText);
    FlushOutput();
    ReportProgress();
  }
  return Count;
}

void TBZCompressStream::Finish() {
  if (FFinished || !FLibraryOpen) return;
  FFinished = true;  // once, whatever happens below
  bz_stream& s = FState->Strm;
  s.next_in = nullptr;
  s.avail_in = 0;
  s.next_out = FState->Out;
  s.avail_out = Bz2BufferSize;
  // Always a whole stream: with no input it is the 14-byte empty bzip2 stream.
  for (;;) {
    const int r = BZ2_bzCompress(&s, BZ_FINISH);
    if (r == BZ_FINISH_OK) {
      FlushOutput();
      ReportProgress();
      continue;
    }
    if (r == BZ_STREAM_END) {
      FlushOutput();
      break;
    }
    CloseLibrary();
    throw Ebz2libError(Bz2FinishErrorText);
  }
  CloseLibrary();
}

int32_t TBZCompressStream::Read(void*, int32_t) { throw Ebz2libError(Bz2InvalidOpText); }

int64_t TBZCompressStream::Seek(int64_t, int) { return FConsumed; }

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

bool CompressBZip2Stream(TZipCommon* Component, TvovAES* AES, TStream& Source, TBzProgress Progress,
                         uint32_t& CrcRegister, int BlockSize, int64_t SourceSize, TStream& Target) {
  TBZCompressStream stream(Component, std::move(Progress), SourceSize, &Target, BlockSize, AES);
  const TEncryptionMethod m = Component ? Component->EncryptionMethod() : emNone;
  const bool accumulate = !(m <= emAes2_256 || m == emZip_V2);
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
                      int BlockSize, const std::string& TargetName) {
  try {
    TFileStream32 source(SourceName, fmOpenRead | fmShareDenyNone);
    if (source.Handle < 0) return false;
    TZipCommon fallback;
    TZipCommon* owner = Component ? Component : &fallback;
    // Written beside the target; Commit puts it over the target only when complete.
    TTempFileStream target(owner, fmCreate, TargetName, {});
    if (target.Handle < 0) return false;
    uint32_t crc = 0xFFFFFFFFu;
    const int64_t size = source.Size();
    CompressBZip2Stream(Component, AES, source, std::move(Progress), crc, BlockSize, size, target);
    if (owner->GetCancel()) return false;
    if (source.Position() != size) return false;  // the source changed while it was read
    return target.Commit();
  } catch (...) {
    return false;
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
        success = CompressFile(nullptr, f.Path, ProgressHook, this, FCompressLevel, target);
        if (success) ++FFilesDone;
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
