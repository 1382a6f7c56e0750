/*
 * Reads ARC and PAK archives, both for extraction and for the directory listing. WalkArcHeaders
 * steps through the entry headers and hands each one to a visitor; the extractor and the directory
 * reader each supply their own. For extraction, ArcDecodeEntry picks the decoder for an entry's
 * method, and packed bytes flow from TArcIO.Read through TIn and the decoder, for some methods
 * through TRleOut, to TOut and TArcIO.Write. TOut holds the output to the size stated in the
 * header, and Finish turns the way a decoder ended into a TArcResult.
 */
#include "engine/formats/arc/UnArc.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/Lzw.h"
#include "engine/detect/ArcType.h"
#include "engine/io/Streams.h"
#include "engine/read/ArcDir.h"

namespace {

// The byte in front of every header; any other byte in its place ends the walk.
constexpr uint8_t kMarker = 0x1A;
constexpr uint8_t kRepeat = 0x90;  // run-length marker
constexpr int kFolderMethod = 30;
constexpr int kFolderEndMethod = 31;

uint16_t U16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
// The low half comes first: the bytes 78 56 34 12 give 0x12345678.
uint32_t U32(const uint8_t* P) { return U16(P) | (static_cast<uint32_t>(U16(P + 2)) << 16); }

// ---- byte input and output of a decoder ----------------------------------------------------

class TIn {
 public:
  // Only a reference is kept, so the TArcIO must outlive this object; the same holds for TOut.
  explicit TIn(const TArcIO& IO) : FIO(IO) {}
  // The next packed byte, or -1 at the end of the data.
  int Get() {
    if (FPos == FFill) {
      // The end is remembered: every later call returns -1 without asking the reader again. Code
      // that fetches two bytes can therefore test the second alone, as it is -1 whenever the first
      // was.
      if (FEnd) return -1;
      const int32_t got = FIO.Read ? FIO.Read(FBuf, sizeof FBuf) : 0;
      if (got <= 0) {
        FEnd = true;
        return -1;
      }
      FPos = 0;
      FFill = got;
    }
    return FBuf[FPos++];
  }

 private:
  const TArcIO& FIO;
  uint8_t FBuf[32768];
  int32_t FPos = 0, FFill = 0;
  bool FEnd = false;
};

// Decoded bytes, collected and written in pieces; never more than the entry's size.
class TOut {
 public:
  TOut(const TArcIO& IO, int64_t Limit) : FIO(IO), FLimit(Limit) {}
  bool Put(uint8_t C) {
    // A full buffer is written before the limit is tested. With a limit of 3 the fourth byte is
    // refused and marked as overflow, which Failure reports as bad data.
    if (FFill == sizeof FBuf && !Flush()) return false;
    if (FDone + static_cast<int64_t>(FFill) >= FLimit) {
      FOverflow = true;
      return false;
    }
    FBuf[FFill++] = C;
    return true;
  }
  bool Flush() {
    if (FFill == 0) return true;
    // Cancellation is noticed here, once per buffer and not per byte.
    if (FIO.Cancel && *FIO.Cancel) {
      FCancelled = true;
      return false;
    }
    if (!FIO.Write || !FIO.Write(FBuf, static_cast<int32_t>(FFill))) {
      FWriteFailed = true;
      return false;
    }
    FDone += static_cast<int64_t>(FFill);
    FFill = 0;
    return true;
  }
  int64_t Done() const { return FDone + static_cast<int64_t>(FFill); }
  // What stopped the output, or Ok.
  TArcResult Failure() const {
    if (FCancelled) return TArcResult::Cancelled;
    if (FWriteFailed) return TArcResult::WriteFailed;
    if (FOverflow) return TArcResult::BadData;
    return TArcResult::Ok;
  }

 private:
  const TArcIO& FIO;
  int64_t FLimit;
  uint8_t FBuf[32768];
  std::size_t FFill = 0;
  int64_t FDone = 0;
  bool FOverflow = false, FWriteFailed = false, FCancelled = false;
};

// Run-length decoding in front of the output: 0x90 n repeats the last byte n - 1 more times,
// 0x90 0 is the byte 0x90 itself (which then counts as the last byte).
class TRleOut {
 public:
  explicit TRleOut(TOut& Out) : FOut(Out) {}
  bool Put(uint8_t C) {
    // A marker and its count may arrive in separate calls, even from different codes of an LZW
    // stream, so the pending marker is kept in FRepeat.
    if (FRepeat) {
      FRepeat = false;
      if (C == 0) {
        FLast = kRepeat;
        return FOut.Put(kRepeat);
      }
      if (FLast < 0) {
        FBad = true;  // a repeat before any byte
        return false;
      }
      // The count includes the byte already written: 41 90 04 gives 41 four times, so the loop
      // runs three times. A count of 1 adds nothing.
      for (int i = 1; i < C; ++i)
        if (!FOut.Put(static_cast<uint8_t>(FLast))) return false;
      return true;
    }
    if (C == kRepeat) {
      FRepeat = true;
      return true;
    }
    FLast = C;
    return FOut.Put(C);
  }
  bool Bad() const { return FBad; }

 private:
  TOut& FOut;
  int FLast = -1;
  bool FRepeat = false;
  bool FBad = false;
};

// The result of a decoder whose output stopped or whose input ended.
TArcResult Finish(TOut& Out, bool Complete, int64_t UnpackedSize) {
  const TArcResult f = Out.Failure();
  if (f != TArcResult::Ok) return f;
  if (!Out.Flush()) return Out.Failure();
  return Complete && Out.Done() == UnpackedSize ? TArcResult::Ok : TArcResult::BadData;
}

// ---- methods ---------------------------------------------------------------------------------

TArcResult Unstore(TIn& In, TOut& Out, int64_t Size, bool Rle) {
  TRleOut rle(Out);
  for (int c; (c = In.Get()) >= 0;) {
    if (!(Rle ? rle.Put(static_cast<uint8_t>(c)) : Out.Put(static_cast<uint8_t>(c))))
      return rle.Bad() ? TArcResult::BadData : Finish(Out, false, Size);
  }
  return Finish(Out, true, Size);
}

// Decodes squeezed data: a 16-bit node count, the nodes of the binary tree with two 16-bit
// children each, then the code bits, lowest bit of each byte first. The decoded symbols go through
// run-length decoding.
TArcResult Unsqueeze(TIn& In, TOut& Out, int64_t Size) {
  const int lo = In.Get(), hi = In.Get();
  // Data without a single byte is accepted for an entry of size 0; one lone byte is an error.
  if (hi < 0) return Size == 0 && lo < 0 ? TArcResult::Ok : TArcResult::BadData;
  const int count = static_cast<int16_t>(lo | (hi << 8));
  if (count < 0 || count > 256) return TArcResult::BadTree;
  // Without a tree nothing can be decoded, so Finish accepts this only for an entry of size 0.
  if (count == 0) return Finish(Out, true, Size);
  int16_t node[256][2];
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int a = In.Get(), b = In.Get();
      if (b < 0) return TArcResult::BadData;
      const int16_t child = static_cast<int16_t>(a | (b << 8));
      // A node refers to another node of the tree, or is a leaf of a byte or the end.
      if (child >= count || child < -257) return TArcResult::BadTree;
      node[i][k] = child;
    }
  }
  TRleOut rle(Out);
  int current = 0;
  for (;;) {
    const int byte = In.Get();
    if (byte < 0) return Finish(Out, true, Size);  // the end of the data may stand for the end symbol
    for (int bit = 0; bit < 8; ++bit) {
      // Each step uses up one bit of input, so even a tree whose nodes refer back to each other
      // cannot keep the loop running for ever.
      const int16_t child = node[current][(byte >> bit) & 1];
      if (child >= 0) {
        current = child;
        continue;
      }
      // Leaves are stored as negative numbers: -66 is byte 65, -1 is byte 0 and -257 is 256, the
      // end symbol.
      const int symbol = -(child + 1);
      if (symbol == 256) return Finish(Out, true, Size);
      if (!rle.Put(static_cast<uint8_t>(symbol))) return rle.Bad() ? TArcResult::BadData : Finish(Out, false, Size);
      current = 0;
    }
  }
}

// The crunched methods 5 to 7: 12-bit codes naming slots of a 4,096-entry table whose strings
// are placed by a hash of (predecessor, byte), collisions moved along a chain and then probed
// from 101 slots further on.
class THashedLzw {
 public:
  explicit THashedLzw(bool NewHash) : FNewHash(NewHash) {
    // The single bytes go in first and in ascending order, since the slot taken on a collision
    // depends on what is already there. They fill 256 slots, which leaves 3840 for strings.
    for (unsigned c = 0; c < 256; ++c) Enter(kNone, static_cast<uint8_t>(c));
    FLeft = 4096 - 256;
  }

  // Decodes until the codes run out. Each code's string is collected backwards from its last byte,
  // written in the right order, and then the previous string plus this one's first byte enters the
  // table.
  TArcResult Decode(TIn& In, TOut& Out, bool Rle, int64_t Size) {
    TRleOut rle(Out);
    auto put = [&](uint8_t C) { return Rle ? rle.Put(C) : Out.Put(C); };
    int held = -1;  // the low half of a byte that belongs to the next code
    // Two codes share three bytes: 12 34 56 gives 0x123, with the 4 held back, and then 0x456.
    // Held is -1 when nothing waits, because 0 is a valid half. Too few bytes for another code end
    // the data.
    auto next = [&]() -> int {
      if (held < 0) {
        const int a = In.Get(), b = In.Get();
        if (b < 0) return -1;
        held = b & 0x0F;
        return (a << 4) | (b >> 4);
      }
      const int c = In.Get();
      const int code = c < 0 ? -1 : (held << 8) | c;
      held = -1;
      return code;
    };
    int old = next();
    if (old < 0) return Finish(Out, true, Size);
    // Nothing precedes the first code, so it has to name a single byte.
    if (!FUsed[old] || FPred[old] != kNone) return TArcResult::BadData;
    uint8_t first = FSuffix[old];
    if (!put(first)) return rle.Bad() ? TArcResult::BadData : Finish(Out, false, Size);
    uint8_t stack[4096];
    for (int code; (code = next()) >= 0;) {
      int sp = 0;
      int walk = code;
      if (!FUsed[walk]) {
        // A string followed by its own first byte.
        stack[sp++] = first;
        // The new string is the previous one with its first byte added. That byte comes last, so
        // it is pushed first, and the walk then continues through the previous string.
        walk = old;
      }
      while (FPred[walk] != kNone) {
        // Stops a chain that leads back into itself and keeps one place free for the first byte,
        // which is pushed after the loop.
        if (sp >= 4095) return TArcResult::StackOverflow;
        stack[sp++] = FSuffix[walk];
        walk = FPred[walk];
      }
      if (!FUsed[walk]) return TArcResult::BadData;
      first = FSuffix[walk];
      stack[sp++] = first;
      while (sp > 0)
        if (!put(stack[--sp])) return rle.Bad() ? TArcResult::BadData : Finish(Out, false, Size);
      // Once 3840 strings have been added the table stays as it is, and later codes are decoded
      // with what it holds.
      if (FLeft > 0) {
        Enter(static_cast<uint16_t>(old), first);
        --FLeft;
      }
      old = code;
    }
    return Finish(Out, true, Size);
  }

 private:
  static constexpr uint16_t kNone = 0xFFFF;

  unsigned Hash(uint16_t Pred, uint8_t Byte) const {
    // For single bytes the predecessor 0xFFFF makes the sum wrap: byte 0x41 gives 0x40. The newer
    // hash puts that in slot 2112. The older one squares 0x840, drops six bits and arrives at slot
    // 64.
    const uint32_t sum = static_cast<uint16_t>(Pred + Byte);  // 16-bit arithmetic
    if (FNewHash) return (sum * 15073u) & 0xFFF;
    const uint32_t mid = sum | 0x800;  // mid-square
    return ((mid * mid) >> 6) & 0xFFF;
  }

  // Codes are slot numbers, so a string must land exactly where the packer put it; a change to the
  // hash, the chain or the probing would make later codes name other strings.
  void Enter(uint16_t Pred, uint8_t Byte) {
    unsigned slot = Hash(Pred, Byte);
    if (FUsed[slot]) {
      while (FNext[slot] != 0) slot = FNext[slot];
      const unsigned end = slot;
      // The search wraps round the table: from slot 4000 it starts at 4101 - 4096 = 5 and goes up
      // one slot at a time until it finds a free one.
      unsigned probe = (end + 101) & 0xFFF;
      for (int n = 0; FUsed[probe] && n < 4096; ++n) probe = (probe + 1) & 0xFFF;
      if (FUsed[probe]) return;  // the table is full
      FNext[end] = static_cast<uint16_t>(probe);
      slot = probe;
    }
    FUsed[slot] = true;
    FPred[slot] = Pred;
    FSuffix[slot] = Byte;
  }

  bool FNewHash;
  bool FUsed[4096] = {};
  uint16_t FNext[4096] = {};
  uint16_t FPred[4096] = {};
  uint8_t FSuffix[4096] = {};
  int FLeft = 0;
};

// The crunched method 8 and the squashed method 9: the LZW of the compress program (9 up to
// 12 or 13 bits, clear code 256) without its file header.
TArcResult DynamicLzw(TIn& In, TOut& Out, int MaxBits, bool Rle, int64_t Size) {
  TRleOut rle(Out);
  // DecodeLzw is handed the three bytes that start a compress file, put in front of the entry's
  // data: the two signature bytes, then the clear-code flag with the code width, which is 0x8C for
  // 12 bits and 0x8D for 13.
  const uint8_t header[3] = {0x1F, 0x9D, static_cast<uint8_t>(0x80 | MaxBits)};
  int headerLeft = 3;
  TLzwHooks hooks;
  // Gives out the made-up header first, however small the requests are, and then the entry's
  // bytes. A short count means that the data has ended.
  hooks.Read = [&](uint8_t* Buffer, int32_t Count) -> int32_t {
    int32_t n = 0;
    while (n < Count && headerLeft > 0) Buffer[n++] = header[3 - headerLeft--];
    while (n < Count) {
      const int c = In.Get();
      if (c < 0) break;
      Buffer[n++] = static_cast<uint8_t>(c);
    }
    return n;
  };
  hooks.Write = [&](const uint8_t* Buffer, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i)
      if (!(Rle ? rle.Put(Buffer[i]) : Out.Put(Buffer[i]))) return false;
    return true;
  };
  const TLzwResult r = DecodeLzw(hooks);
  // To DecodeLzw a bad repeat looks like a failed write, so it is asked for first. For other
  // refused writes Finish finds the cause in Out: cancelled, failed or too long.
  if (rle.Bad()) return TArcResult::BadData;
  if (r == lzwCancelled) return TArcResult::Cancelled;
  if (r == lzwWriteFailed) return Finish(Out, false, Size);
  return Finish(Out, r == lzwOk, Size);
}

}  // namespace

// ---- the header walk ---------------------------------------------------------------------------

bool WalkArcHeaders(TStream& Stream, int64_t Start, int64_t Size, const std::function<bool(const TArcHeader&)>& Visit) {
  std::vector<std::string> folders;
  int64_t pos = Start < 0 ? 0 : Start;
  for (;;) {
    // Every archive ends with its end record: a file that ends before it (inside a header,
    // inside an entry's data or where the next header belongs) was cut.
    if (pos >= Size) return false;
    uint8_t b[29] = {};
    if (Stream.Seek(pos, soFromBeginning) != pos) return false;
    const int32_t got = Stream.Read(b, static_cast<int32_t>(std::min<int64_t>(29, Size - pos)));
    if (got < 1) return false;
    if (b[0] != kMarker) return true;  // no further header: the end
    if (got < 2) return false;
    const int method = b[1];
    if (method == 0) return true;  // the end record; what follows is not read
    if (method == kFolderEndMethod) {
      // An end-of-folder record is just the marker and the method, 2 bytes long; one without an
      // open folder is passed over.
      if (!folders.empty()) folders.pop_back();
      pos += 2;
      continue;
    }
    // Method 1 has the shorter header, without the unpacked size, which is therefore taken from
    // the packed size below.
    const int size = method == 1 ? 25 : 29;
    if (got < size) return false;
    TArcHeader h;
    h.Offset = pos;
    h.DataPos = pos + size;
    h.Method = static_cast<uint8_t>(method);
    const char* name = reinterpret_cast<const char*>(b + 2);
    // The name field has 13 bytes and may fill them without a terminating zero.
    const std::string own(name, strnlen(name, 13));
    // Stored names carry no path, so it is built from the open folders: "A.TXT" inside "DOCS"
    // becomes "DOCS/A.TXT".
    for (const std::string& f : folders) h.Name += f + "/";
    h.Name += own;
    h.PackedSize = U32(b + 15);
    // The date is stored before the time; joined, the date is the high half, as in a DOS date and
    // time value.
    h.DosDate = (static_cast<uint32_t>(U16(b + 19)) << 16) | U16(b + 21);
    h.Crc = U16(b + 23);
    h.UnpackedSize = method == 1 ? h.PackedSize : U32(b + 25);
    if (method == kFolderMethod) {
      // The folder's headers follow in its data.
      h.Folder = true;
      h.Name += "/";
      if (!Visit(h)) return true;
      folders.push_back(own);
      // The walk goes into the folder's data and does not jump over it; its entries are visited
      // next, until the end-of-folder record closes it.
      pos = h.DataPos;
      continue;
    }
    if (!Visit(h)) return true;
    pos = h.DataPos + h.PackedSize;
  }
}

// Decodes one entry from IO.Read to IO.Write. Methods 3, 4, 6, 7 and 8 are run-length coded
// beneath their packing; 1, 2, 5 and 9 are not. The CRC is left to the caller.
TArcResult ArcDecodeEntry(int Method, const TArcIO& IO, int64_t UnpackedSize) {
  TIn in(IO);
  TOut out(IO, UnpackedSize);
  switch (Method) {
    case 1:
    case 2:
      return Unstore(in, out, UnpackedSize, false);
    case 3:
      return Unstore(in, out, UnpackedSize, true);
    case 4:
      return Unsqueeze(in, out, UnpackedSize);
    case 5:
    case 6:
    case 7: {
      // Only method 7 uses the newer hash. The table takes some 24 KB, so it is kept off the
      // stack.
      auto table = std::make_unique<THashedLzw>(Method == 7);
      return table->Decode(in, out, Method != 5, UnpackedSize);
    }
    case 8:
      // Method 8 data opens with its code width, and 12 is the one value accepted; method 9 has no
      // such byte.
      if (in.Get() != 12) return TArcResult::BadBits;
      return DynamicLzw(in, out, 12, true, UnpackedSize);
    case 9:
      return DynamicLzw(in, out, 13, false, UnpackedSize);
    default:
      return TArcResult::Unsupported;
  }
}

// ---- TUnArc ------------------------------------------------------------------------------------

namespace {

bool IsPak(TArcType T) { return T == atPak || T == atPakExe; }
// Has to agree with the cases of ArcDecodeEntry, so that other methods are reported before an
// output is opened for them.
bool Supported(int Method) { return Method >= 1 && Method <= 9; }

// Extraction and listing both convert names here, so a name taken from the listing matches the
// same entry when it is used as a mask.
std::string HostName(TArcType Type, const std::string& Stored) {
  return TRegisterArcDir::OemToAnsiName(Type, nullptr, false, Stored);
}

}  // namespace

TUnArc::TUnArc() { SetArcType(atArc); }

TUnArc::~TUnArc() = default;

// Works in two passes: the first collects the selected headers and the total of their packed
// sizes, the second extracts them one by one. The total has to be known before the first progress
// report.
void TUnArc::ExtractAll(TStream* Stream, int /*Arg*/) {
  FListed.clear();
  if (!Stream) return;
  const int64_t size = Stream->Size();
  const int64_t start = ArcStartOffset() > 0 ? ArcStartOffset() : 0;
  int64_t total = 0;
  PauseTimer();
  const bool whole = WalkArcHeaders(*Stream, start, size, [&](const TArcHeader& H) {
    if (GetCancel()) return false;
    std::string name = HostName(ArcType(), H.Name);
    // Folder names from the walk end in a slash, which is dropped so that the masks are compared
    // with "DOCS" and not "DOCS/".
    if (H.Folder) name.pop_back();
    if (name.empty() || !FileSpecMatch(name)) return true;
    FListed.push_back(H);
    if (!H.Folder) {
      total += H.PackedSize;
      NoteFileDate(H.DosDate);
    }
    return true;
  });
  ResumeTimer();
  SetRunTotal(total);
  SetBytesRemaining(total);

  for (const TArcHeader& h : FListed) {
    if (GetCancel() || RunStopped()) break;
    SetCurrentFileName(HostName(ArcType(), h.Name));
    TUnBaseEntryRecord& rec = CurrentEntry();
    rec.Method = h.Method;
    rec.PackedSize = h.PackedSize;
    rec.UnpackedSize = h.UnpackedSize;
    rec.RunTotal = RunTotal();
    SetEntryAttributes(h.Folder ? 0x10 : 0x20);
    if (h.Folder) {
      // The entry is announced first, in test runs too; the folder itself is made only when files
      // are written, stored folders are wanted and its name was not refused.
      if (DoBeginFile(true) && WritesFiles() && CreateStoredDirs() && !NameRefused() &&
          !OutFileName().empty() && CreateOutputFolder(OutFileName())) {
        TUnBaseOutput none;
        SetOutputFileTime(none, OutFileName(), 0x10, h.DosDate);
      }
      continue;
    }
    if (!Supported(h.Method)) {
      DoError(CurrentFileName(), "", "0", ERR_UNSUPPORTED_METHOD);
      // Progress is counted in packed bytes, so a skipped entry still has to move it by its packed
      // size.
      SkipEntryProgress(h.PackedSize);
      continue;
    }
    if (!DoBeginFile(false)) {
      SkipEntryProgress(h.PackedSize);
      continue;
    }
    TUnBaseOutput output;
    if (!OpenEntryOutput(output, OutFileName(), CurrentFileName())) {
      SkipEntryProgress(h.PackedSize);
      continue;
    }
    // Each entry is positioned afresh, because the decoder before it may have stopped short of the
    // end of its data.
    Stream->Seek(h.DataPos, soFromBeginning);
    // Limits reading to what the file really holds: an entry of 1000 packed bytes that starts 200
    // bytes before the end gets 200.
    int64_t left = std::min<int64_t>(h.PackedSize, std::max<int64_t>(0, size - h.DataPos));
    TArcIO io;
    // Never hands out bytes beyond this entry. Once left is 0 it returns 0, which TIn takes as the
    // end of the data.
    io.Read = [&](uint8_t* Buffer, int32_t Count) -> int32_t {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(Count, left));
      const int32_t got = want > 0 ? Stream->Read(Buffer, want) : 0;
      if (got > 0) {
        left -= got;
        FBytesRemaining -= got;
        DoProgress(FRunTotal, h.PackedSize, h.PackedSize - left);
        EngineHost().ProcessMessages();
      }
      return got;
    };
    io.Write = [&](const uint8_t* Buffer, int32_t Count) {
      return WriteOutputBlock(output, Buffer, true, Count, 16) == Count;
    };
    io.Cancel = CancelPtr();
    // The checksum register belongs to the component and has to start at 0 for each entry.
    Crc16Val = 0;
    const TArcResult r = ArcDecodeEntry(h.Method, io, h.UnpackedSize);
    // A stopped run closes the output here, without setting a date or giving a verdict on the
    // entry.
    if (RunStopped()) {
      CloseOutputStream(output);
      break;
    }
    // These three results have messages of their own; the other failures show through the checksum
    // verdict below.
    switch (r) {
      case TArcResult::BadTree: DoError(CurrentFileName(), "", "0", ERR_INVALID_DECODE_TREE); break;
      case TArcResult::BadBits: DoError(CurrentFileName(), "", "0", ERR_INCORRECT_NUMBER_OF_BITS); break;
      case TArcResult::StackOverflow: DoError(CurrentFileName(), "", "0", ERR_STACK_OVERFLOW); break;
      default: break;
    }
    SetOutputFileTime(output, OutFileName(), 0x20, h.DosDate);
    const uint32_t reg = Crc16Val & 0xFFFF;
    // A failed decode must not pass even if the bytes written happen to have the right checksum.
    // The expected value is therefore made to differ in one bit: a register of 0x1234 is compared
    // with 0x1235.
    DoEndFile(16, r == TArcResult::Ok ? h.Crc : (reg ^ 1u));
  }
  FListed.clear();
  // The entries that are there are done; the archive itself was cut.
  if (!whole && !GetCancel() && !RunStopped())
    DoError(FArchiveFile, "", "0", ERR_UNEXPECTED_END_OF_FILE);
}

// ---- the directory reader's steps -----------------------------------------------------------------

namespace {

// Does the whole listing in one call, which is why ArcDirSteps has no second step.
void ArcStart(TArcDir& Dir) {
  Dir.FFixedSize = 0;  // the walk below is the whole listing
  if (!Dir.FStream) return;
  const int64_t start = Dir.ArcStartOffset() > 0 ? Dir.ArcStartOffset() : 0;
  const bool pak = IsPak(Dir.ArcType());
  const bool whole =
      WalkArcHeaders(*Dir.FStream, start, Dir.ArchiveSize(), [&](const TArcHeader& H) {
        if (Dir.GetCancel()) return false;
        const std::string name = HostName(Dir.ArcType(), H.Name);
        Dir.SetCurrentFileName(name);
        if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
        // Cleared for every entry, because a folder sets no sizes, CRC or ratio and would
        // otherwise show those of the entry before it.
        Dir.ClearView();
        // An entry that is filtered out returns true, since false would end the walk.
        if (!Dir.PassesEntry(name, H.Folder, true)) return true;
        if (!H.Folder) {
          Dir.FTotalPackedSize += H.PackedSize;
          Dir.FTotalUnpackedSize += H.UnpackedSize;
          Dir.FPackedSize = H.PackedSize;
          Dir.FUnpackedSize = H.UnpackedSize;
          Dir.FEntryCrc = H.Crc;
          Dir.FRatio = static_cast<uint8_t>(CompressionRatio(H.UnpackedSize, H.PackedSize));
        }
        Dir.FEntryName = name;
        Dir.FEntryDosDate = H.DosDate;
        Dir.FEntryDate = Dir.DosDateToDateTimeV(H.DosDate);
        Dir.FMethodId = H.Method;
        Dir.FMethodName = GetMethodName(Dir.ArcType(), H.Method, 0, H.Folder);
        Dir.FExternalAttr = Dir.FInternalAttr = !pak && H.Folder ? 16 : 32;
        // Reports the entry, so all its fields have to be filled in before this call.
        Dir.DoRead(H.Offset);
        return true;
      });
  if (!whole && !Dir.GetCancel())
    Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_UNEXPECTED_END_OF_FILE);
}

}  // namespace

const TArcDirSteps ArcDirSteps{ArcStart, nullptr};
