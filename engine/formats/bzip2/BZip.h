// The writing side of bzip2: the compressing stream over our block coder, the routine that compresses one input into a bzip2 stream (zip entries of
// method 12, tar.bz2), and the per-file steps of the .bz2 writer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/BlockPipeline.h"
#include "engine/codecs/Bzip2Encode.h"
#include "engine/write/CompBase.h"
#include "engine/base/Consts.h"
#include "engine/formats/bzip2/UnBZip.h"

// Writers open one per run: while it lives, the block coders of one stream leave their
// buffers to those of the next (see TBz2KeepBuffers).
class TBZip2StateReuse {
 public:
  TBZip2StateReuse();
  ~TBZip2StateReuse();
  TBZip2StateReuse(const TBZip2StateReuse&) = delete;
  TBZip2StateReuse& operator=(const TBZip2StateReuse&) = delete;

 private:
  TBz2KeepBuffers FKeep;
};

// A write-only stream that compresses what is written to it into Target.
class TBZCompressStream : public Tbz2Stream {
 public:
  // BlockSize 1..9 (x 100,000 bytes). Raises Ebz2MEMError when memory runs out.
  TBZCompressStream(TZipCommon* Component, TBzProgress Progress, int64_t TotalSize, TStream* Target, int BlockSize,
                    TvovAES* AES);
  // Finishes the stream when Finish was not called (failures are swallowed here).
  ~TBZCompressStream() override;

  // Takes Count bytes; returns Count (0 once finished). Raises Ebz2libError when a step fails.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Raises Ebz2libError "Invalid stream operation".
  int32_t Read(void* Buffer, int32_t Count) override;
  // The bytes taken in.
  int64_t Seek(int64_t Offset, int Origin) override;

  // Completes the bzip2 stream (always a whole stream, even with no byte given). Raises Ebz2libError (termination text) when a finishing step fails.
  void Finish();
  int64_t BytesOut() const { return FBytesOut; }
  // Enciphers each compressed block before it is written; empty: by the component's
  // encryption method.
  std::function<void(uint8_t* Buffer, int32_t Count)> Encipher;

 private:
  struct TState;
  void FlushOutput();
  void CloseLibrary();
  std::unique_ptr<TState> FState;
  bool FLibraryOpen = false;
  int64_t FBytesOut = 0;
};

// One bzip2 stream coded on Threads workers: the input is cut where a block of BlockSize
// (1..9) would be full, each piece is coded on its own as one block, and the blocks' bits are
// joined behind one stream header with the combined stream CRC. The result is an ordinary
// bzip2 stream (an empty input gives the 14-byte empty stream). Size receives the input's
// length. False when cancelled; raises Ebz2MEMError when memory runs out, and what the
// routines raise.
bool ParallelBZip2(const TBlockIO& IO, int BlockSize, int Threads, uint64_t& Size);

// Runs all of a list of jobs, on as many threads as it has, and returns when every one ran;
// rethrows what one raised.
using TBz2RunAll = std::function<void(std::vector<std::function<void()>>& Jobs)>;
// All of Data as one bzip2 stream, the bytes ParallelBZip2 makes of it, its blocks coded as
// the jobs of RunAll (empty: one after another on this thread) and handed to Write in order.
// Writes nothing once Stop is set; raises Ebz2MEMError when memory runs out.
void BZip2OfBytes(const uint8_t* Data, std::size_t Size, int BlockSize, const TBz2RunAll& RunAll,
                  const std::atomic<bool>& Stop, const std::function<void(const uint8_t*, std::size_t)>& Write);

// Block size of zip entries compressed with bzip2: dtDeflateF 2, dtDeflateN 6, others 9.
int BZip2BlockSizeFor(TDeflateType Type);

// Compresses SourceSize bytes of Source (from its position) into Target as one bzip2 stream.
// The CRC-32 of the data goes into CrcRegister (not inverted at the start; finished with all
// ones) unless the component's encryption is AES or traditional (the caller handles it then).
// With Threads above 1, a source of more than one block without encryption is compressed on
// that many workers (ParallelBZip2). Returns true; failures pass to the caller as exceptions.
bool CompressBZip2Stream(TZipCommon* Component, TvovAES* AES, TStream& Source, TBzProgress Progress,
                         uint32_t& CrcRegister, int BlockSize, int64_t SourceSize, TStream& Target,
                         int Threads = 1);

// Whether Size bytes make more than one bzip2 block of BlockSize: only then do more threads help.
bool BZip2SpansBlocks(int64_t Size, int BlockSize);

// A TBlockIO over a stream: writes go to Target whole or raise Ebz2libError.
void WriteWholeBz2(TStream& Target, const uint8_t* Data, std::size_t Count);

// ---- the .bz2 writer's per-file steps ------------------------------------------------------------

// The target of a source file: OutputDir (ending with "/") + the name with its extension
// replaced by DefaultExt, or with DefaultExt appended when KeepFileExt is set or the
// extension is ".tar" or ".txt".
std::string BZipTargetName(const std::string& SourceName, const std::string& OutputDir, const std::string& DefaultExt,
                           bool KeepFileExt);

// Compresses SourceName into TargetName. The new file is written beside the target and put
// over it only when complete, so a failure keeps the old target and leaves no partial file.
// False on any failure; Failure (when given) then tells which: ERR_OPENING_FILE (the source),
// ERR_READING_FILE (the source gave other than its size) or ERR_WRITING_FILE (the target).
bool BZipCompressFile(TvovAES* AES, const std::string& SourceName, TBzProgress Progress, TZipCommon* Component,
                      int BlockSize, const std::string& TargetName, int Threads = 1, int* Failure = nullptr);


// ---- the .bz2 writer -------------------------------------------------------------------------------

// Turns each selected file into its own bzip2 file.
class TBZip : public TCompBase {
 public:
  TBZip();
  ~TBZip() override;

  // From 1 to 9, the bzip2 block size (default 9).
  int CompressLevel() const { return FCompressLevel; }
  void SetCompressLevel(int Value) { FCompressLevel = Value < 1 ? 1 : (Value > 9 ? 9 : Value); }
  // Only swAdd and swMove are kept; any other value becomes swAdd.
  void SetSwitch(TSwitch Value) { TCompressClass::SetSwitch(Value == swMove ? swMove : swAdd); }
  bool KeepFileExt() const { return FKeepFileExt; }
  void SetKeepFileExt(bool Value) { FKeepFileExt = Value; }
  // Empty: the folder of ArchiveFile.
  const std::string& OutputDir() const { return FOutputDir; }
  void SetOutputDir(const std::string& Value) { FOutputDir = Value; }
  // As given (the writer base lower-cases and cuts its own extensions).
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }

  // (Sender, TargetName, source file date, var OverwriteMode) when a target exists.
  TOnFileExists OnFileExists;

  // Compresses every file of FileSpec; returns the number of files compressed.
  int Compress() override;
  // OnBegin (Sender, FileName, Index, var Process) and the current file name; the result is Process.
  bool BeginEntry(const std::string& FileName, int Index);
  // One file; see BZipCompressFile.
  static bool CompressFile(TvovAES* AES, const std::string& SourceName, TBzProgress Progress, TZipCommon* Component,
                           int BlockSize, const std::string& TargetName, int Threads = 1, int* Failure = nullptr) {
    return BZipCompressFile(AES, SourceName, std::move(Progress), Component, BlockSize, TargetName, Threads, Failure);
  }

 protected:
  int LocalHeaderSize() override { return 10; }

 private:
  int FCompressLevel = 9;
  bool FKeepFileExt = true;
  std::string FOutputDir;
};
