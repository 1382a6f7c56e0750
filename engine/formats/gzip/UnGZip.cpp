/*
 * Decodes a gzip or compress file into one output, or only tests it. ScanArchive reads the header
 * and fills the name, date and sizes that ExtractEntry relies on, so it has to succeed first. The
 * decoding itself is in two free functions, DecodeGZipMembers and DecodeCompressFile, which know
 * the run only through hooks; the directory reader calls them too, without an output. During
 * extraction their blocks pass through WriteBlock, where the first one decides whether the content
 * is a tar to be redirected into a private file. ExtractEntry closes the entry and then unpacks
 * that tar from there.
 */
#include "engine/formats/gzip/UnGZip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/Inflate.h"
#include "engine/codecs/Lzw.h"
#include "engine/formats/tar/TarHeader.h"
#include "engine/formats/tar/UnTar.h"

namespace {

constexpr int ERR_SAME_NAMES = 25191;
constexpr int ERR_MULTI_PART = 25265;

// Bits of the header's flag byte. A member with 0x02 or 0x20 set is not decoded: ExtractEntry
// refuses it when it is the first, and DecodeGZipMembers takes it as bad data when it follows
// another.
constexpr uint8_t kFlagHeaderCrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10,
                  kFlagEncrypted = 0x20;
constexpr int32_t kInChunk = 1 << 18;
// InflateMembers casts the size of an output block to int32_t, so this has to stay within that
// range.
constexpr std::size_t kOutChunk = 1 << 18;
// Names and comments longer than this are taken as damage.
constexpr int64_t kTextLimit = int64_t{1} << 20;

// Built byte by byte, so neither host byte order nor alignment matters: 0D 0C 0B 0A gives
// 0x0A0B0C0D.
uint32_t Le32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
         (static_cast<uint32_t>(P[3]) << 24);
}

// Reads a zero-terminated text at Pos; Pos moves behind its zero byte.
bool ReadZText(TStream& Stream, int64_t& Pos, int64_t Size, std::string* Text) {
  char buf[4096];
  std::string acc;
  // A text of 5000 bytes takes two rounds: Pos moves by 4096, then by 904, then by one more for
  // the zero byte. Reads stop at Size, so a text without a zero byte before the end of the file
  // fails, and Text is set only on success.
  while (Pos < Size) {
    if (Stream.Seek(Pos, soFromBeginning) != Pos) return false;
    const int32_t n = Stream.Read(buf, static_cast<int32_t>(std::min<int64_t>(sizeof buf, Size - Pos)));
    if (n <= 0) return false;
    const void* z = std::memchr(buf, 0, static_cast<std::size_t>(n));
    const std::size_t take = z ? static_cast<std::size_t>(static_cast<const char*>(z) - buf) : static_cast<std::size_t>(n);
    if (Text) acc.append(buf, take);
    Pos += static_cast<int64_t>(take);
    if (z) {
      ++Pos;
      if (Text) *Text = std::move(acc);
      return true;
    }
    // A text that is not collected leaves acc empty, so there the file position is bounded
    // instead, at 64 MiB.
    if (static_cast<int64_t>(acc.size()) > kTextLimit || (!Text && Pos > kTextLimit * 64)) return false;
  }
  return false;
}

// Compares device and inode, so another spelling of the path or a link to the same file is
// recognised. A file that does not exist yet is never the same.
bool SameFile(const std::string& A, const std::string& B) {
  struct stat sa {}, sb {};
  if (::stat(A.c_str(), &sa) != 0 || ::stat(B.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// The magic is read low byte first, so the file's bytes 1F 8B appear here as 0x8B1F. Other values
// that IsGZipMagic accepts have no gzip header behind them.
bool IsGZipMember(uint16_t Magic) { return Magic == 0x8B1F || Magic == 0x9E1F; }

// Fills Header from the bytes at At and leaves DataStart at the first byte to decode. The optional
// fields are walked in their order in the file, since each one starts where the one before it
// ended.
bool ReadGZipHeader(TStream& Stream, int64_t At, TGZipHeader& Header) {
  Header = TGZipHeader{};
  const int64_t size = Stream.Size();
  uint8_t b[10];
  if (At < 0 || Stream.Seek(At, soFromBeginning) != At) return false;
  const int32_t got = Stream.Read(b, 10);
  // Three bytes are enough for a file that is not a gzip member; the full ten are required further
  // down.
  if (got < 3) return false;
  Header.Magic = static_cast<uint16_t>(b[0] | (b[1] << 8));
  if (!IsGZipMagic(Header.Magic)) return false;
  Header.Method = b[2];
  if (!IsGZipMember(Header.Magic)) {
    // Nothing is skipped for these files: DecodeCompressFile reads from the start of the file,
    // magic included.
    Header.DataStart = At;
    return true;
  }
  if (got < 10) return false;
  Header.Flags = b[3];
  Header.MTime = Le32(b + 4);
  Header.Xfl = b[8];
  Header.Os = b[9];
  int64_t pos = At + 10;
  if (Header.Flags & kFlagExtra) {
    uint8_t x[2];
    if (Stream.Seek(pos, soFromBeginning) != pos || Stream.Read(x, 2) != 2) return false;
    // The extra field is stepped over by its length: length bytes 06 00 move pos by 8. A length
    // that leads past the end of the file is caught by the check of pos against size, or earlier
    // by a failing read.
    pos += 2 + (x[0] | (x[1] << 8));
  }
  if (Header.Flags & kFlagName) {
    if (!ReadZText(Stream, pos, size, &Header.Name)) return false;
    Header.HasName = true;
  }
  // The comment is not kept, but it has to be read through to find where it ends.
  if ((Header.Flags & kFlagComment) && !ReadZText(Stream, pos, size, nullptr)) return false;
  if (Header.Flags & kFlagHeaderCrc) pos += 2;
  if (pos > size) return false;
  Header.DataStart = pos;
  return true;
}

// Derives the name of the unpacked file: "notes.txt.gz" gives "notes.txt", "src.tgz" gives
// "src.tar", and "src_tar", having no dot, gives "src.tar". The rules apply to a stored name as
// well as to the archive's own.
std::string GZipEntryName(const TGZipHeader& Header, const std::string& ArchiveFile) {
  std::string name = Header.HasName && !Header.Name.empty() ? TarNameToHost(Header.Name) : GetFileName(ArchiveFile);
  std::string ext = LowerCaseStr(GetFileExt(name));
  while (!ext.empty() && (ext.back() == ' ' || ext.back() == '\t')) ext.pop_back();
  if (ext == ".gz" || ext == ".gzip" || ext == ".z") {
    // The extension was compared without its trailing blanks but is cut off with them, so the
    // length comes from the name again and not from ext.
    name.resize(name.size() - GetFileExt(name).size());
  } else if (ext == ".tgz") {
    name = ChangeExtension(name, ".tar");
  } else if (GetFileName(name).find('.') == std::string::npos) {
    const std::string lower = LowerCaseStr(name);
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, "_tar") == 0) name[name.size() - 4] = '.';
  }
  return name;
}

// ---- TUnGZip -----------------------------------------------------------------------------------

TUnGZip::TUnGZip() { SetArcType(atGZip); }

TUnGZip::~TUnGZip() = default;

// A false scan means a reported header error, a cancel or a name the file specification does not
// take; in each case nothing is extracted.
void TUnGZip::ExtractAll(TStream* Stream, int Arg) {
  if (!Stream) return;
  if (!ScanArchive(*Stream)) return;
  ExtractEntry(*Stream, Arg);
}

bool TUnGZip::ScanArchive(TStream& Stream) {
  PauseTimer();
  // Restarts the timer on every return below, including the early ones.
  struct TResume {
    TUnGZip* Self;
    ~TResume() { Self->ResumeTimer(); }
  } resume{this};
  const int64_t size = Stream.Size();
  SetArchiveSize(size);
  FListed = false;
  if (GetCancel()) return false;
  if (!ReadGZipHeader(Stream, 0, FHeader)) {
    DoError(ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
    return false;
  }
  FName = GZipEntryName(FHeader, ArchiveFile());
  if (!FileSpecMatch(FName)) return false;
  const bool gzip = IsGZipMember(FHeader.Magic);
  if (gzip && FHeader.MTime != 0) {
    FDosDate = UnixTimeToDosDateTime(FHeader.MTime);
  } else {
    const int32_t age = GetFileAge(ArchiveFile());
    FDosDate = age == -1 ? DosDateFloor : static_cast<uint32_t>(age);
  }
  // For a file of 1000 bytes with data from offset 20 this is 972, the trailer's 8 bytes left out.
  // Headers and trailers of further joined members stay included. A compress file counts whole, as
  // it is decoded from its first byte.
  FPackedSize = gzip ? std::max<int64_t>(0, size - FHeader.DataStart - 8) : size;
  FUnpackedSize = FPackedSize;
  // This is the size field of the last member only, so it can be less than what decodes when
  // members are joined or the data passes 4 GiB. DecodeGZipMembers checks each member against its
  // own trailer instead.
  if (gzip && size >= 8) {
    uint8_t t[4];
    if (Stream.Seek(size - 4, soFromBeginning) == size - 4 && Stream.Read(t, 4) == 4) FUnpackedSize = Le32(t);
  }
  NoteFileDate(FDosDate);
  // The run is measured in packed bytes, which is why both decoders report input positions as
  // progress.
  SetRunTotal(FPackedSize);
  SetBytesRemaining(FPackedSize);
  FListed = true;
  return true;
}

// Runs on the first decoded block only. Anything not longer than one tar block is not looked at,
// which also ensures that IsValidTarHeader has a full block to read. Without an OnNestedTarFile
// handler the answer stays no, and the content is written like any other file.
void TUnGZip::NestedTarWriteHook(const uint8_t* Data, int32_t Count) {
  if (OutputMode() == 10 || Count <= TarBlockSize || !IsValidTarHeader(Data)) return;
  bool untar = false;
  if (OnNestedTarFile) {
    PauseTimer();
    OnNestedTarFile(this, CurrentFileName(), untar);
    ResumeTimer();
  } else {
    ReportRequiredEvent("OnNestedTarFile", CurrentFileName());
  }
  FNestedTar = untar;
  if (!FNestedTar) return;
  // The tar goes into a file of a private folder, never into the target: its entries are
  // extracted (or tested) from there.
  FRedirect = std::make_unique<TPrivateOutputFile>();
  // If the private file cannot be opened, the data falls back to the ordinary output, as though
  // the handler had declined.
  if (!FRedirect->Open(*this, CurrentFileName())) {
    FRedirect.reset();
    FNestedTar = false;
    return;
  }
  if (!WritesFiles()) TestEveryNestedTarEntry(*this);
}

// A false result stops the decoder. An empty block returns before FFirstBlock is touched, so that
// the tar check gets the first real data.
bool TUnGZip::WriteBlock(TUnBaseOutput& Output, const uint8_t* Data, int32_t Count) {
  if (Count <= 0) return true;
  if (FFirstBlock) {
    FFirstBlock = false;
    NestedTarWriteHook(Data, Count);
    // The output made in the target before the data showed a tar goes again, untouched.
    if (FRedirect) {
      Output.Temp.Discard();
      Output.File.reset();
      Output.Stream = nullptr;
    }
  }
  if (FRedirect) {
    if (FRedirect->Write(Data, Count)) return true;
    DoError(FRedirect->Name(), "", "0", ERR_WRITING_FILE);
    return false;
  }
  return WriteOutputBlock(Output, Data, true, Count, 0) >= Count;
}

// Decodes member after member and gives Whole only when each one matched its trailer. Decoded adds
// up the bytes of all members. Output still in the buffer is handed on when the stream is cut but
// dropped when the data is bad.
TGZipDecode DecodeGZipMembers(TStream& Stream, int64_t DataStart, const TGZipDecodeHooks& Hooks, uint64_t& Decoded) {
  Decoded = 0;
  TInflateBlocks blocks;
  if (!blocks.Init(false, 15, true)) return TGZipDecode::BadData;
  std::vector<uint8_t> in(static_cast<std::size_t>(kInChunk));
  std::vector<uint8_t> out(kOutChunk);
  const int64_t size = Stream.Size();
  int64_t pos = DataStart;
  int64_t done = 0;  // compressed bytes read so far
  for (bool first = true;; first = false) {
    // The decoder and both buffers are reused, so its state must be cleared between members. The
    // checksum and byte count start again below, while Decoded and pos carry on.
    if (!first) blocks.Reset();
    if (Stream.Seek(pos, soFromBeginning) != pos) return TGZipDecode::Cut;
    int64_t bufPos = pos;  // file offset of in[0]
    const uint8_t* ip = in.data();
    const uint8_t* ie = ip;
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t produced = 0;
    std::size_t used = 0;
    // Hands on what the buffer holds and empties it. Without a Write hook the data is only checked
    // and counted, which is how the directory reader uses it.
    auto flush = [&]() {
      if (used == 0) return true;
      crc = qp::prim::Crc32Raw(crc, out.data(), used);
      produced += used;
      Decoded += used;
      const bool ok = !Hooks.Write || Hooks.Write(out.data(), used);
      used = 0;
      return ok;
    };
    for (;;) {
      // Asked before every decode step and not only at reads, so a cancel also takes effect while
      // a little input yields much output.
      if (Hooks.Go && !Hooks.Go(done)) return TGZipDecode::Stopped;
      if (ip == ie) {
        // Moves past the block just used up, before the read replaces it. In the first round ie is
        // still the buffer's start and nothing is added; after a full read from offset 20 the next
        // block starts at 262164.
        bufPos += ie - in.data();
        const int32_t n = Stream.Read(in.data(), kInChunk);
        if (n <= 0) {
          // The member is cut short: what it gave so far is exact and still goes out (a tar
          // inside is read as far as it holds whole entries).
          return flush() ? TGZipDecode::Cut : TGZipDecode::Stopped;
        }
        ip = in.data();
        ie = ip + n;
        done = bufPos + n - DataStart;
        continue;
      }
      uint8_t* op = out.data() + used;
      const TInflateBlocks::Result r = blocks.Decode(ip, ie, op, out.data() + out.size());
      used = static_cast<std::size_t>(op - out.data());
      // Tested before the flush, so the output of the step that found the damage is not handed on.
      if (r == TInflateBlocks::kBad) return TGZipDecode::BadData;
      if (used == out.size() && !flush()) return TGZipDecode::Stopped;
      if (r == TInflateBlocks::kEnd) break;
    }
    if (!flush()) return TGZipDecode::Stopped;
    // The trailer follows the last block, at the next byte boundary.
    blocks.AlignToByte();
    // The decoder can have taken whole bytes from the buffer that it did not need, and they belong
    // to the trailer. With bufPos 20, 500 bytes consumed and 2 held, the trailer starts at 518.
    const int64_t trailer = bufPos + (ip - in.data()) - static_cast<int64_t>(blocks.HeldBytes());
    uint8_t t[8];
    // Read from the stream and not from the buffer, because the eight bytes may lie across the
    // buffer's end.
    if (Stream.Seek(trailer, soFromBeginning) != trailer || Stream.Read(t, 8) != 8) return TGZipDecode::Cut;
    // The running checksum is kept inverted, hence the XOR. The size is compared in its low 32
    // bits only, so a member of more than 4 GiB can match too.
    if (Le32(t) != (crc ^ 0xFFFFFFFFu) || Le32(t + 4) != static_cast<uint32_t>(produced)) return TGZipDecode::BadCheck;
    pos = trailer + 8;
    // Another member follows (files joined with cat); anything else behind is not data.
    uint8_t m[2];
    if (pos + 2 > size || Stream.Seek(pos, soFromBeginning) != pos || Stream.Read(m, 2) != 2) break;
    if (!IsGZipMember(static_cast<uint16_t>(m[0] | (m[1] << 8)))) break;
    TGZipHeader next;
    // Once the magic has matched, an unreadable header is taken as damage and no longer as foreign
    // bytes behind the data.
    if (!ReadGZipHeader(Stream, pos, next) || next.Method != 8 ||
        (next.Flags & (kFlagHeaderCrc | kFlagEncrypted)))
      return TGZipDecode::BadData;
    pos = next.DataStart;
  }
  return TGZipDecode::Whole;
}

// Connects the member decoder to this run's output, progress and cancel state. A bad member is not
// reported here: false is returned and ExtractEntry fails the entry.
bool TUnGZip::InflateMembers(TStream& Stream, TUnBaseOutput& Output) {
  TGZipDecodeHooks hooks;
  int64_t done = 0;
  hooks.Write = [&](const uint8_t* Data, std::size_t Count) {
    const bool ok = WriteBlock(Output, Data, static_cast<int32_t>(Count));
    // Small input may give much output: the host hears of the run (and may cancel it) as the
    // output grows, not only as input is read.
    DoProgress(RunTotal(), FPackedSize, done);
    return ok;
  };
  hooks.Go = [&](int64_t Done) {
    if (GetCancel() || RunStopped()) return false;
    // Done also counts trailers, so it can pass the packed size: in a file of 1000 bytes with data
    // from 20 it reaches 980 against 972. Without the limit the bytes remaining would go negative.
    const int64_t now = std::min(FPackedSize, Done);
    if (now != done) {
      done = now;
      SetBytesRemaining(FPackedSize - done);
      DoProgress(RunTotal(), FPackedSize, done);
    }
    return true;
  };
  uint64_t decoded = 0;
  const TGZipDecode result = DecodeGZipMembers(Stream, FHeader.DataStart, hooks, decoded);
  // A cut stream: what was decoded is exact, only short; the entry fails.
  if (result == TGZipDecode::Cut) FStreamCut = true;
  return result == TGZipDecode::Whole;
}

// Works on a copy of the caller's hooks, with its own Read and with Write passing through a tar
// watch. A compress file stores neither length nor checksum, so a clean end of the codes proves
// little; if the watch saw a tar that stops short, lzwOk becomes lzwCut.
TLzwResult DecodeCompressFile(TStream& Stream, const TLzwHooks& Hooks, int64_t* Decoded) {
  if (Decoded) *Decoded = 0;
  if (Stream.Seek(0, soFromBeginning) != 0) return lzwCorrupt;
  TTarEndWatch tar;
  TLzwHooks hooks = Hooks;
  hooks.Read = [&Stream](uint8_t* Buffer, int32_t Count) { return Stream.Read(Buffer, Count); };
  hooks.Write = [&](const uint8_t* Buffer, int32_t Count) {
    tar.Feed(Buffer, static_cast<std::size_t>(Count));
    return !Hooks.Write || Hooks.Write(Buffer, Count);
  };
  const TLzwResult r = DecodeLzw(hooks, Decoded);
  return r == lzwOk && tar.StoppedShort() ? lzwCut : r;
}

bool TUnGZip::DecodeCompress(TStream& Stream, TUnBaseOutput& Output) {
  TLzwHooks hooks;
  int64_t done = 0;
  // The Write hook reports the last input position that Progress stored in done, so both hooks
  // share that variable.
  hooks.Write = [this, &Output, &done](const uint8_t* Buffer, int32_t Count) {
    const bool ok = WriteBlock(Output, Buffer, Count);
    DoProgress(RunTotal(), FPackedSize, done);  // as the output grows too
    return ok;
  };
  hooks.Progress = [this, &done](int64_t BytesIn) {
    done = std::min(FPackedSize, BytesIn);
    SetBytesRemaining(FPackedSize - done);
    DoProgress(RunTotal(), FPackedSize, done);
  };
  hooks.CancelFlag = CancelPtr();
  switch (DecodeCompressFile(Stream, hooks)) {
    case lzwOk:
      return true;
    case lzwCut:
      // What was decoded is exact, only short: the entry fails, as a cut gzip member does.
      FStreamCut = true;
      return false;
    case lzwFlagsReserved:
      DoError(ArchiveFile(), "", "0", ERR_INCOMPLETE_CODE_SET);
      return false;
    case lzwBadWidth:
      DoError(ArchiveFile(), "", "0", ERR_UNSUPPORTED_METHOD);
      return false;
    case lzwBadFirstCode:
      DoError(ArchiveFile(), "", "0", ERR_CORRUPT_INPUT);
      return false;
    // The remaining results, a cancel among them, get no message of their own here; the caller
    // only sees false.
    default:
      return false;
  }
}

void TUnGZip::ExtractEntry(TStream& Stream, int Mode) {
  if (GetCancel()) return;
  SetCurrentFileName(FName);
  // Writing onto the archive would destroy the input while it is being read, so this has to be
  // settled before an output is opened.
  if (WritesFiles() && !OutFileName().empty() && SameFile(OutFileName(), ArchiveFile())) {
    DoError(ArchiveFile(), "", "0", ERR_SAME_NAMES);
    return;
  }
  TUnBaseEntryRecord& e = CurrentEntry();
  const bool gzip = IsGZipMember(FHeader.Magic);
  e.Flags = FHeader.Flags;
  e.Method = FHeader.Method;
  e.PackedSize = FPackedSize;
  e.UnpackedSize = FUnpackedSize;
  e.RunTotal = FPackedSize;
  // Members this extractor refuses produce no output at all.
  if (gzip) {
    // The first match decides: a member with flags 0x22 is reported as ERR_MULTI_PART, not as
    // password protected.
    int refused = 0;
    if (FHeader.Method != 8)
      refused = ERR_UNSUPPORTED_METHOD;
    else if (FHeader.Flags & kFlagHeaderCrc)
      refused = ERR_MULTI_PART;
    else if (FHeader.Flags & kFlagEncrypted)
      refused = ERR_PASSWORD_PROTECTED;
    else if (FHeader.Flags & 0xC0)
      refused = ERR_BAD_FILE_HEADER;
    if (refused) {
      DoError(OutFileName().empty() ? CurrentFileName() : OutFileName(), "", "0", refused);
      return;
    }
  } else if (FHeader.Magic != 0x9D1F) {
    DoError(ArchiveFile(), "", "0", ERR_UNSUPPORTED_METHOD);
    return;
  }
  if (!DoBeginFile(false)) {
    SkipEntryProgress(FPackedSize);
    return;
  }
  const bool savedAscii = AsciiTranslation();
  // This bit of the header switches text translation off for this entry only; the saved setting is
  // put back after decoding and also when the output cannot be opened.
  if (FHeader.Xfl & 0x02) SetAsciiTranslation(false);
  TUnBaseOutput output;
  if (!OpenEntryOutput(output, OutFileName(), CurrentFileName())) {
    SetAsciiTranslation(savedAscii);
    SkipEntryProgress(FPackedSize);
    return;
  }
  // WriteBlock and the decoders work on these fields, so they must be fresh before the first block
  // arrives.
  FFirstBlock = true;
  FNestedTar = false;
  FStreamCut = false;
  FRedirect.reset();
  // Releases the redirected tar on every way out, and not before ExtractNestedTar has read it by
  // name.
  struct TDropRedirect {
    TUnGZip* Self;
    ~TDropRedirect() { Self->FRedirect.reset(); }
  } dropRedirect{this};

  const bool ok = gzip ? InflateMembers(Stream, output) : DecodeCompress(Stream, output);
  SetAsciiTranslation(savedAscii);
  // A stopped run closes its output and leaves without DoEndFile or any look at a nested tar.
  if (RunStopped()) {
    CloseOutputStream(output);
    return;
  }
  const bool nested = FRedirect != nullptr;
  // The private file must be closed before it is read again by name, and a failing close counts
  // against the entry like a failed write.
  const bool written = nested ? FRedirect->Close() : true;
  if (nested && WritesFiles()) {
    CloseOutputStream(output);  // nothing of it is in the target
  } else {
    // DOS dates move in steps of two seconds, so the exact MTIME is handed over as well when the
    // member has one.
    if (gzip && FHeader.MTime != 0) SetEntryUnixTime(FHeader.MTime);
    SetOutputFileTime(output, OutFileName(), 0x20, FDosDate);
  }
  // The decoders have already judged the data, so only the verdict is passed on, in the form of a
  // checksum: the value itself for success, or one bit off, 0xFFFFFFFE, for failure.
  Crc32Val = 0xFFFFFFFFu;
  const bool passed = DoEndFile(32, ok && written ? Crc32Val : (Crc32Val ^ 1u));

  // A tar archive inside: extracted (or tested) in the same run when asked for. A cut stream
  // still gives back the tar's entries that are whole in what was decoded; the entry the cut
  // reaches fails there, and the tar itself has failed above. Damaged data gives nothing: the
  // damage may lie anywhere before the point where it showed, and tar entries carry no check.
  if (!nested || Mode == 10) return;
  if (!passed && (!FStreamCut || !written || GetCancel() || RunStopped())) return;
  int listed = 0;
  const int n = ExtractNestedTar(*this, Mode, OnEnd, FRedirect->Name(), &listed);
  // The tar's entries replace the tar itself in the count. If three were listed and none came out,
  // the count is 0; if nothing was listed or extracted, the count stands as it was.
  if (n > 0 || listed > 0) FFilesDone = n;
  if (n > 0) {
    if (OnChangeArchive) OnChangeArchive(this, WritesFiles() ? OutFileName() : FRedirect->Name(), atTar);
  } else if (passed && WritesFiles() && listed == 0 && PathExists(FRedirect->Name())) {
    // Nothing of the tar was wanted: the tar itself is the result. Entries that were wanted but
    // skipped (files kept) or failed leave no tar behind.
    if (gzip && FHeader.MTime != 0) SetEntryUnixTime(FHeader.MTime);
    // For a redirected tar the branch above only closed the output, so it is here that the target
    // gets its file and date.
    FRedirect->PlaceAsOutput(*this, OutFileName(), CurrentFileName(), FDosDate);
  }
}
