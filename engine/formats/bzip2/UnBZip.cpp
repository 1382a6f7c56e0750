#include "engine/formats/bzip2/UnBZip.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/crypt/AES.h"
#include "engine/component/Base.h"
#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/Inflate64.h"
#include "engine/codecs/PPMDi1.h"
#include "engine/codecs/StreamsFilter.h"
#include "engine/read/PrivateOutput.h"

namespace {

bool IsAes(TEncryptionMethod m) { return m <= emAes2_256; }

}  // namespace

// ---- Tbz2Stream ------------------------------------------------------------------------------

Tbz2Stream::Tbz2Stream(TZipCommon* Component, TStream* Underlying, int64_t TotalSize, TBzProgress Progress,
                       TvovAES* AES)
    : FComponent(Component), FStream(Underlying), FTotal(TotalSize < 0 ? 0 : TotalSize),
      FProgress(std::move(Progress)), FAES(AES) {}

void Tbz2Stream::ReportProgress() {
  if (!FProgress) return;
  try {
    const uint8_t byFile = PercentOf(FTotal, FConsumed);
    uint8_t byArchive = 0;
    if (FComponent) {
      const int64_t total = FComponent->RunTotal();
      byArchive = PercentOf(total, total - FComponent->BytesRemaining());
    }
    FProgress(byFile, byArchive);
  } catch (...) {
    // A failing progress display must not end the entry.
  }
}

void Tbz2Stream::CryptBlock(uint8_t* Buffer, int32_t Count, bool Encrypt, bool AllAes) {
  if (!FComponent || Count <= 0) return;
  const TEncryptionMethod m = FComponent->EncryptionMethod();
  if (IsAes(m) && (AllAes || m >= emAes2_128)) {
    if (FAES) {
      if (Encrypt)
        FAES->EncryptBlock(Buffer, Count);
      else
        FAES->DecryptBlock(Buffer, Count);
    } else if (Encrypt) {
      AesEncryptBlock(Buffer, Count);
    } else {
      AesDecryptBlock(Buffer, Count);
    }
  } else if (m == emZip_V2) {
    FilterCryptBuffer(emZip_V2, Buffer, Count, Encrypt);
  }
}

// ---- TBzDecompressStream ----------------------------------------------------------------------

struct TBzDecompressStream::TState {
  bz_stream Strm{};
  uint8_t Buffer[Bz2BufferSize];
};

TBzDecompressStream::TBzDecompressStream(TZipCommon* Component, TBzProgress Progress, int64_t /*SizeA*/,
                                         int64_t /*SizeB*/, int64_t CompressedSize, TvovAES* AES, TStream* Input)
    : Tbz2Stream(Component, Input, CompressedSize, std::move(Progress), AES),
      FState(std::make_unique<TState>()),
      FCompressedLeft(CompressedSize < 0 ? 0 : CompressedSize) {
  ReportProgress();
  const int r = BZ2_bzDecompressInit(&FState->Strm, 0, 0);
  if (r == BZ_MEM_ERROR) throw Ebz2MEMError(Bz2MemErrorText);
  if (r != BZ_OK) throw Ebz2libError(Bz2InitErrorText);
  FLibraryOpen = true;
}

TBzDecompressStream::~TBzDecompressStream() { EndLibrary(); }

void TBzDecompressStream::EndLibrary() {
  if (FLibraryOpen) {
    BZ2_bzDecompressEnd(&FState->Strm);
    FLibraryOpen = false;
  }
}

int32_t TBzDecompressStream::ReadInput(uint8_t* Buffer, int32_t Count) {
  int32_t got = 0;
  try {
    if (Reader) {
      got = Reader(Buffer, Count);
    } else if (FStream) {
      got = FStream->Read(Buffer, Count);
      if (got > 0) CryptBlock(Buffer, got, false, true);
    }
  } catch (...) {
    got = 0;
  }
  return got < 0 ? 0 : (got > Count ? Count : got);
}

bool TBzDecompressStream::Refill() {
  bz_stream& s = FState->Strm;
  // Keep what is left at the front of the buffer.
  if (s.avail_in > 0 && s.next_in != reinterpret_cast<char*>(FState->Buffer))
    std::memmove(FState->Buffer, s.next_in, s.avail_in);
  s.next_in = reinterpret_cast<char*>(FState->Buffer);
  const int32_t space = Bz2BufferSize - static_cast<int32_t>(s.avail_in);
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(space, FCompressedLeft));
  if (want <= 0) return false;
  int32_t got = ReadInput(FState->Buffer + s.avail_in, want);
  if (got == 0) {
    const bool spanned = FComponent && (FComponent->ArcType() == atZipDS || FComponent->ArcType() == atZipMV);
    if (spanned && NextVolume) {
      if (!NextVolume()) {
        FComponent->SetCancel(true);
        throw Ebz2libError(Bz2DecompressErrorText);
      }
      got = ReadInput(FState->Buffer + s.avail_in, want);
    }
    // The input ended while compressed bytes remain: a truncated entry.
    if (got == 0) throw Ebz2libError(Bz2DecompressErrorText);
  }
  s.avail_in += static_cast<unsigned>(got);
  FCompressedLeft -= got;
  FConsumed += got;
  if (FComponent && CountComponentBytes) FComponent->SetBytesRemaining(FComponent->BytesRemaining() - got);
  ReportProgress();
  return true;
}

bool TBzDecompressStream::NextStreamFollows() {
  bz_stream& s = FState->Strm;
  while (s.avail_in < 4 && FCompressedLeft > 0) {
    try {
      if (!Refill()) break;
    } catch (const Ebz2libError&) {
      break;
    }
  }
  if (s.avail_in < 4) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(s.next_in);
  return p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9';
}

int32_t TBzDecompressStream::Read(void* Buffer, int32_t Count) {
  FDataError = false;
  if (FFinished || Count <= 0) return 0;
  bz_stream& s = FState->Strm;
  s.next_out = static_cast<char*>(Buffer);
  s.avail_out = static_cast<unsigned>(Count);
  auto produced = [&]() { return Count - static_cast<int32_t>(s.avail_out); };
  for (;;) {
    if (s.avail_in == 0) Refill();
    const unsigned inBefore = s.avail_in, outBefore = s.avail_out;
    const int r = BZ2_bzDecompress(&s);
    if (r == BZ_DATA_ERROR || r == BZ_DATA_ERROR_MAGIC) {
      EndLibrary();
      FFinished = true;
      FDataError = true;
      FProduced += produced();
      return produced();
    }
    if (r == BZ_MEM_ERROR) {
      EndLibrary();
      FFinished = true;
      throw Ebz2MEMError(Bz2MemErrorText);
    }
    if (r == BZ_STREAM_END) {
      ++FStreamsEnded;
      // Concatenated streams: every one is decoded and checked, as bzip2 itself does.
      if (MultiStream && NextStreamFollows()) {
        EndLibrary();
        const unsigned keepIn = s.avail_in;
        char* keepNext = s.next_in;
        char* out = s.next_out;
        const unsigned outLeft = s.avail_out;
        s = bz_stream{};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
          FFinished = true;
          throw Ebz2MEMError(Bz2MemErrorText);
        }
        FLibraryOpen = true;
        s.next_in = keepNext;
        s.avail_in = keepIn;
        s.next_out = out;
        s.avail_out = outLeft;
        if (s.avail_out == 0) {
          FProduced += Count;
          return Count;
        }
        continue;
      }
      FFinished = true;
      EndLibrary();
      FProduced += produced();
      return produced();
    }
    if (r != BZ_OK) throw Ebz2libError(Bz2DecompressErrorText);
    if (s.avail_out == 0) {
      FProduced += Count;
      return Count;
    }
    // No progress with no input left: the stream stops before its end marker.
    if (s.avail_in == 0 && inBefore == 0 && outBefore == s.avail_out && FCompressedLeft <= 0) {
      EndLibrary();
      FFinished = true;
      FDataError = true;
      FCut = true;
      FProduced += produced();
      return produced();
    }
  }
}

int32_t TBzDecompressStream::Write(const void*, int32_t) { throw Ebz2libError(Bz2InvalidOpText); }

int64_t TBzDecompressStream::Seek(int64_t Offset, int Origin) {
  int64_t skip = 0;
  if (Origin == soFromCurrent && Offset >= 0)
    skip = Offset;
  else if (Origin == soFromBeginning && Offset >= FProduced)
    skip = Offset - FProduced;
  else
    throw Ebz2libError(Bz2InvalidOpText);
  std::vector<uint8_t> scratch(Bz2BufferSize);
  while (skip > 0) {
    const int32_t n = Read(scratch.data(), static_cast<int32_t>(std::min<int64_t>(skip, Bz2BufferSize)));
    if (n <= 0) break;
    skip -= n;
  }
  return static_cast<int32_t>(FProduced);
}

// ---- ExtractBZip2Stream -------------------------------------------------------------------------

uint32_t ExtractBZip2Stream(TZipCommon* Component, TvovAES* AES, TStream& Input, TBzProgress Progress, int64_t SizeA,
                            int64_t SizeB, int64_t CompressedSize, TStream& Output, const TBzWriteCallback& Write,
                            TBzExtractStatus* Status, bool MultiStream) {
  TBzExtractStatus st;
  uint32_t result = 0xFFFFFFFFu;
  if (CompressedSize <= 0) {
    if (Status) *Status = st;
    return result;
  }
  try {
    TBzDecompressStream stream(Component, std::move(Progress), SizeA, SizeB, CompressedSize, AES, &Input);
    stream.MultiStream = MultiStream;
    std::vector<uint8_t> buf(Bz2BufferSize);
    for (;;) {
      const int32_t n = stream.Read(buf.data(), Bz2BufferSize);
      // What a cut stream decoded still goes out (the entry fails below): it is its whole
      // blocks, each checked, and a tar inside is read that far. The read in which damage
      // showed may hold the bad block's bytes: they never go out.
      const bool dataError = stream.DataError();
      if (n > 0 && (!dataError || stream.Cut())) {
        int32_t w;
        try {
          if (Write) {
            w = Write(Output, buf.data(), n);
          } else {
            w = Output.Write(buf.data(), n);
            if (Component) Component->UpdateCrc(32, buf.data(), static_cast<std::size_t>(w > 0 ? w : 0));
          }
        } catch (const E_RAISE&) {
          throw;
        } catch (...) {
          w = -1;
        }
        if (w != n) {
          if (Component) Component->DoError(Component->CurrentFileName(), "", "0", ERR_WRITING_FILE);
          st.WriteFailed = true;
          break;
        }
        st.BytesOut += n;
      }
      if (dataError) {
        if (Component) Component->Crc32Val = 0xFFFFFFFFu;
        st.DataError = true;
        st.Cut = stream.Cut();
        break;
      }
      if (Component && Component->GetCancel()) {
        st.Cancelled = true;
        break;
      }
      // The stream ends at its (last) end marker; data behind it is not read on.
      if (stream.Finished()) break;
      if (n <= 0 && stream.CompressedLeft() <= 0) break;
    }
    st.Streams = stream.StreamsEnded();
    st.Completed = stream.StreamEnded() && !st.WriteFailed && !st.Cancelled;
    result = st.DataError || !Component ? 0xFFFFFFFFu : Component->Crc32Val;
  } catch (const std::exception& e) {
    st.Error = e.what();
    st.Completed = false;
    result = 0xFFFFFFFFu;
  }
  if (Status) *Status = st;
  return result;
}

std::string UnBZipOutputName(const std::string& ArchiveName) {
  std::string name = GetFileName(ArchiveName);
  const std::size_t first = name.find_first_not_of(" \t\r\n");
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  const std::size_t dot = name.find_last_of('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : LowerCaseStr(name.substr(dot));
  const std::string stem = name.substr(0, name.size() - ext.size());
  if (ext == ".bz" || ext == ".bz2" || ext == ".bzip" || ext == ".bzip2") return stem;
  if (ext == ".tbz" || ext == ".tbz2") return stem + ".tar";
  return name;
}

// ---- TUnBZip ----------------------------------------------------------------------------------------

TUnBZip::TUnBZip() { AssignArcType(atBz2); }

TUnBZip::~TUnBZip() = default;

namespace {

// Whether two names are the same file (or the same path when neither exists yet).
bool SameFile(const std::string& A, const std::string& B) {
  std::error_code ec;
  if (std::filesystem::exists(A, ec) && std::filesystem::exists(B, ec)) return std::filesystem::equivalent(A, B, ec);
  return std::filesystem::weakly_canonical(A, ec) == std::filesystem::weakly_canonical(B, ec);
}

}  // namespace

void TUnBZip::ExtractAll(TStream* Stream, int Arg) {
  (void)Arg;
  if (ArcType() != atBz2) {
    DoError(ArchiveFile(), "", "0", ERR_UNSUPPORTED_OPERATION);
    return;
  }
  if (!Stream) return;
  const int64_t size = ArchiveSize() > 0 ? ArchiveSize() : Stream->Size();
  SetRunTotal(size);
  SetEntryTotal(size);
  SetBytesRemaining(size);
  Crc32Val = 0xFFFFFFFFu;

  std::string name = UnBZipOutputName(ArchiveFile());
  // The handler's name is the one used.
  if (OnGetOutFilename) OnGetOutFilename(this, name);
  SetCurrentFileName(name);
  if (WritesFiles() && !OutFileName().empty() && SameFile(OutFileName(), ArchiveFile())) {
    DoError(ArchiveFile(), "", "0", ERR_SAME_INPUT_OUTPUT);
    return;
  }
  TUnBaseEntryRecord& e = CurrentEntry();
  e.Method = 12;
  e.PackedSize = size;
  e.UnpackedSize = 0;
  e.RunTotal = size;
  if (!DoBeginFile(false)) {
    SkipEntryProgress(size);
    return;
  }
  TUnBaseOutput output;
  if (!OpenEntryOutput(output, OutFileName(), CurrentFileName())) {
    SkipEntryProgress(size);
    return;
  }
  Stream->Seek(0, soFromBeginning);
  TMemoryStream32 unused;  // the writer below ignores the stream
  TBzExtractStatus st;
  Crc32Val = 0xFFFFFFFFu;
  // The first 512 bytes are held back until they show whether the data is a tar archive;
  // a tar that is to be extracted goes into a private file, never into the target. A test
  // goes into the tar as well (from the private file), as the gzip extractor's does: a valid
  // stream around a damaged tar is no whole archive.
  std::string head;
  const bool testRun = OutputMode() == 7;
  bool decided = !NestedTarExtract || !(WritesFiles() || testRun);
  TPrivateOutputFile nested;
  const auto sink = [&](const void* Buffer, int32_t Count) -> int32_t {
    if (nested.IsOpen()) {
      if (nested.Write(Buffer, Count)) {
        UpdateCrc(32, static_cast<const uint8_t*>(Buffer), static_cast<std::size_t>(Count));
        return Count;
      }
      DoError(nested.Name(), "", "0", ERR_WRITING_FILE);
      return 0;
    }
    return WriteOutputBlock(output, Buffer, true, Count, 32);
  };
  const auto decide = [&]() -> bool {
    decided = true;
    bool untar = false;
    const std::string tarName = testRun ? CurrentFileName() : OutFileName();  // a test has no output name
    if (head.size() >= 512 && IsValidTarHeader(reinterpret_cast<const uint8_t*>(head.data()))) {
      if (OnNestedTarFile)
        OnNestedTarFile(this, tarName, untar);
      else
        ReportRequiredEvent("OnNestedTarFile", tarName);
    }
    if (untar && nested.Open(*this, tarName)) {
      // The output made in the target before the data showed a tar goes again, untouched.
      output.Temp.Discard();
      output.File.reset();
      output.Stream = nullptr;
      if (testRun) TestEveryNestedTarEntry(*this);
    }
    const std::string held = std::move(head);
    head.clear();
    return held.empty() || sink(held.data(), static_cast<int32_t>(held.size())) == static_cast<int32_t>(held.size());
  };
  ExtractBZip2Stream(this, nullptr, *Stream, ProgressHook, size, size, size, unused,
                     [&](TStream&, const void* Buffer, int32_t Count) -> int32_t {
                       if (decided) return sink(Buffer, Count);
                       const auto* bytes = static_cast<const char*>(Buffer);
                       const std::size_t take = std::min<std::size_t>(512 - head.size(), static_cast<std::size_t>(Count));
                       head.append(bytes, take);
                       if (head.size() < 512) return Count;
                       if (!decide()) return 0;
                       const int32_t rest = Count - static_cast<int32_t>(take);
                       return rest == 0 || sink(bytes + take, rest) == rest ? Count : 0;
                     },
                     &st, true);
  if (!decided && !RunStopped()) decide();  // fewer than 512 bytes: no tar
  if (RunStopped()) {
    CloseOutputStream(output);
    return;
  }
  const bool isNested = nested.IsOpen();
  const bool written = nested.Close();
  if (isNested)
    CloseOutputStream(output);  // nothing of it is in the target
  else
    SetOutputFileTime(output, OutFileName(), EntryAttributes(), ArcDate());
  // Success is the end marker of every stream, not the register: an empty file is valid.
  const uint32_t reg = Crc32Val;
  const bool passed = DoEndFile(32, st.Completed && written ? reg : (reg ^ 1u));

  // A tar archive inside: handed to the tar extractor when asked for. A cut stream still gives
  // back the tar's entries that are whole in what was decoded; the entry the cut reaches fails
  // there, and the tar itself has failed above. A damaged one gives nothing.
  if (!isNested) return;
  if (!passed && (!st.Cut || !written || st.WriteFailed || st.Cancelled || GetCancel())) return;
  int listed = 0;
  const int n = NestedTarExtract(*this, nested.Name(), listed);
  if (n > 0 || listed > 0) FFilesDone = n;
  if (n > 0) {
    if (OnChangeArchive) OnChangeArchive(this, CurrentFileName(), atTar);
  } else if (passed && WritesFiles() && listed == 0 && PathExists(nested.Name())) {
    // Nothing of the tar was wanted: the tar itself is the result. Entries that were wanted but
    // skipped (files kept) or failed leave no tar behind.
    nested.PlaceAsOutput(*this, OutFileName(), CurrentFileName(), ArcDate());
  }
}
