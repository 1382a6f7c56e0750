// The reading side of bzip2: the stream classes shared by both directions, the decompressing
// stream over the bzip2 library's stream interface, and the routine that decompresses one
// bzip2 stream (zip method 12, BH archives, .bz2 files) into an output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/io/Streams.h"
#include "engine/read/UnBase.h"

class TZipCommon;
class TvovAES;
class TStream;

// Every failure the bzip2 library reports, and forbidden stream operations.
class Ebz2libError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The library ran out of memory.
class Ebz2MEMError : public Ebz2libError {
 public:
  using Ebz2libError::Ebz2libError;
};
// Declared for a user abort; nothing raises it.
class Ebz2USERError : public Ebz2libError {
 public:
  using Ebz2libError::Ebz2libError;
};

inline constexpr const char* Bz2MemErrorText = "The bz2 engine have not enough memory to initialize !";
inline constexpr const char* Bz2InitErrorText = "The bz2 engine reports a fatal error during initialization process !";
inline constexpr const char* Bz2DecompressErrorText = "The bz2 engine reports a fatal error during decompression process.";
inline constexpr const char* Bz2CompressErrorText = "The bz2 engine reports a fatal error during compression process.";
inline constexpr const char* Bz2FinishErrorText = "The bz2 engine reports a fatal error during terminaison process.";
inline constexpr const char* Bz2InvalidOpText = "Invalid stream operation";
inline constexpr const char* Bz2UserAbortText = "The client application abort bz2 process";

// Size of the pieces both streams move.
inline constexpr int32_t Bz2BufferSize = 16384;

// The progress routine of the streams (normally the component's progress hook).
using TBzProgress = std::function<void(uint8_t ByFile, uint8_t ByArchive)>;

// Common state of the bzip2 streams.
class Tbz2Stream : public TStream32 {
 public:
  Tbz2Stream(TZipCommon* Component, TStream* Underlying, int64_t TotalSize, TBzProgress Progress, TvovAES* AES);
  bool Finished() const { return FFinished; }
  int64_t Consumed() const { return FConsumed; }

 protected:
  // Entry percentage from the consumed count, archive percentage from the component's
  // counters; both stored in the component and passed to the routine.
  void ReportProgress();
  // Enciphers (Encrypt) or deciphers a block by the component's encryption method.
  void CryptBlock(uint8_t* Buffer, int32_t Count, bool Encrypt, bool AllAes);

  TZipCommon* FComponent = nullptr;
  TStream* FStream = nullptr;
  int64_t FTotal = 0;
  int64_t FConsumed = 0;
  bool FFinished = false;
  TBzProgress FProgress;
  TvovAES* FAES = nullptr;
};

// A read-only stream that yields the decompressed bytes of the bzip2 data read from Input.
class TBzDecompressStream : public Tbz2Stream {
 public:
  // SizeA and SizeB are accepted and not used. Raises Ebz2MEMError or Ebz2libError when the
  // library cannot be set up.
  TBzDecompressStream(TZipCommon* Component, TBzProgress Progress, int64_t SizeA, int64_t SizeB,
                      int64_t CompressedSize, TvovAES* AES, TStream* Input);
  ~TBzDecompressStream() override;

  // The bytes produced (fewer than Count only at the end or on bad data). Bad data sets
  // DataError and ends the stream; a stream that stops before its end marker counts as bad
  // data. Concatenated streams are decoded one after the other when MultiStream is set (each
  // checked by the library); other data behind a stream ends it.
  int32_t Read(void* Buffer, int32_t Count) override;
  // Raises Ebz2libError "Invalid stream operation".
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Forward only (reads and discards); returns the bytes produced so far.
  int64_t Seek(int64_t Offset, int Origin) override;

  bool DataError() const { return FDataError; }
  // The data stopped before the end marker without being bad: every byte handed out came from
  // a whole block that passed its check.
  bool Cut() const { return FCut; }
  // At least one end-of-stream marker was reached and nothing bad came after it.
  bool StreamEnded() const { return FStreamsEnded > 0 && !FDataError; }
  int StreamsEnded() const { return FStreamsEnded; }
  int64_t CompressedLeft() const { return FCompressedLeft; }

  bool MultiStream = true;
  // Whether the compressed bytes read are counted off the component's remaining bytes.
  bool CountComponentBytes = true;
  // Where compressed bytes come from; empty: Input.Read, deciphered by the component's
  // encryption method. A reader that deciphers itself (the extractor's block reader) goes here.
  std::function<int32_t(void* Buffer, int32_t Count)> Reader;
  // Opens the next volume of a spanned or split zip set; empty: the component's type decides
  // (a set without this routine ends with an error).
  std::function<bool()> NextVolume;

 private:
  struct TState;
  // Fills the library's input; false when nothing more can come.
  bool Refill();
  int32_t ReadInput(uint8_t* Buffer, int32_t Count);
  void EndLibrary();
  // Whether another bzip2 stream follows in the input.
  bool NextStreamFollows();

  std::unique_ptr<TState> FState;
  bool FLibraryOpen = false;
  bool FDataError = false;
  bool FCut = false;
  int FStreamsEnded = 0;
  int64_t FCompressedLeft = 0;
  int64_t FProduced = 0;
};

// How a decompression ended (the register alone cannot tell an empty stream from a failure).
struct TBzExtractStatus {
  bool Completed = false;  // every stream reached its end marker and all output was written
  bool DataError = false;  // bad or truncated data
  bool Cut = false;        // truncated, what came out is exact
  bool Cancelled = false;
  bool WriteFailed = false;
  std::string Error;  // the text of a library failure that ended the run
  int Streams = 0;
  int64_t BytesOut = 0;
};

// The write callback: (Output, Buffer, Count) -> bytes written. Empty: Output.Write with the
// bytes added to the CRC-32 register of the component.
using TBzWriteCallback = std::function<int32_t(TStream& Output, const void* Buffer, int32_t Count)>;

// Decompresses the bzip2 data at Input's position into Output; returns the CRC register after
// the last write, or all ones when CompressedSize <= 0, on bad data or on a failure (the
// failure is not passed on). SizeA and SizeB are carried into the stream.
uint32_t ExtractBZip2Stream(TZipCommon* Component, TvovAES* AES, TStream& Input, TBzProgress Progress,
                            int64_t SizeA, int64_t SizeB, int64_t CompressedSize, TStream& Output,
                            const TBzWriteCallback& Write = {}, TBzExtractStatus* Status = nullptr,
                            bool MultiStream = true);

// The name a .bz2 archive extracts to: its file name without folder, trimmed; ".bz", ".bz2",
// ".bzip", ".bzip2" removed, ".tbz" and ".tbz2" replaced by ".tar", any other kept.
std::string UnBZipOutputName(const std::string& ArchiveName);

// ---- the .bz2 extractor ---------------------------------------------------------------------------

// Restores the file inside a .bz2 (.bzip, .bzip2, .bz, .tbz, .tbz2) file. Published beside the
// extractor base's properties: OnGetOutFilename (Sender, var FileName), whose name is used.
class TUnBZip : public TUnBase {
 public:
  TUnBZip();
  ~TUnBZip() override;

  // One entry: the archive's name without its bzip2 extension (".tbz"/".tbz2" give ".tar"),
  // every concatenated stream decoded and checked; an empty stream is a valid empty file.
  void ExtractAll(TStream* Stream, int Arg) override;

  // The nested-tar step: when the file written is a tar archive and OnNestedTarFile asks for
  // it, this routine extracts it (the tar extractor's ExtractNestedTar) and returns the number
  // of files it extracted, with the number of tar entries the masks wanted in Listed. Unset:
  // the .tar file is left as it is.
  std::function<int(TUnBZip& Owner, const std::string& TarFile, int& Listed)> NestedTarExtract;
};
