/*
 * Extracts and lists ARJ archives. ReadHeader parses one header and WalkArjHeaders chains from
 * each to the next; both TUnARJ and ArjStart, the directory reader's step, are built on that walk.
 * Extraction takes two passes over each volume: RunVolume first collects the wanted entries, then
 * decodes them in order through DecodeEntry, which feeds ungarbled bytes to the decoder for the
 * entry's method. A file that spans volumes is carried from one RunVolume call to the next by
 * FAppendTo and FAppendWritten, so the volumes must be run in order. The listing instead gathers
 * the parts of such a file and reports it once.
 */
#include "engine/formats/arj/UnArj.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto/core/qpprim.h"
#include "engine/base/EngineHost.h"
#include "engine/base/DateTime.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/LzhDecode.h"
#include "engine/component/Volumes.h"
#include "engine/crypt/Crypt.h"
#include "engine/detect/ArcType.h"
#include "engine/io/Streams.h"
#include "engine/read/ArcDir.h"

namespace {

// Bounds the buffer in ReadHeader: the size field has 16 bits and could claim up to 65535 bytes.
constexpr int kMaxBasicHeader = 2600;
// ReadHeader takes fields up to offset 27 of the fixed part, so with 30 bytes none of them runs
// into the name.
constexpr int kMinFixedPart = 30;
// Methods 1 to 3: a 16-bit dictionary, 17 position codes with a 5-bit count.
constexpr TLzhParams kArjLzhParams{16, 17, 5};
constexpr int kMaxPasswordRounds = 10;

// Little-endian and independent of alignment: the bytes 34 12 give 0x1234.
uint16_t U16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t U32(const uint8_t* P) { return U16(P) | (static_cast<uint32_t>(U16(P + 2)) << 16); }

// A short read counts as a failure, so callers never work on a half-filled buffer.
bool ReadAt(TStream& S, int64_t Pos, void* Buffer, int32_t Count) {
  return S.Seek(Pos, soFromBeginning) == Pos && S.Read(Buffer, Count) == Count;
}

// End and Bad both stop the walk, but only Bad makes it report a damaged or cut archive.
enum class THeaderRead { Entry, End, Bad };

// One header at Pos: the fields, where its data starts; End for the end header.
THeaderRead ReadHeader(TStream& S, int64_t Pos, int64_t Size, TArjHeader& H) {
  uint8_t id[4];
  if (Pos + 4 > Size || !ReadAt(S, Pos, id, 4)) return THeaderRead::Bad;
  if (id[0] != 0x60 || id[1] != 0xEA) return THeaderRead::Bad;
  // A size of 0 is the end header; it has no fields, so H is left untouched.
  const int size = U16(id + 2);
  if (size == 0) return THeaderRead::End;
  // The 6 bytes are the header's 4-byte CRC and the 2-byte size of the first extended header,
  // which must be there even when it is 0.
  if (size > kMaxBasicHeader || Pos + 4 + size + 6 > Size) return THeaderRead::Bad;
  uint8_t b[kMaxBasicHeader + 1] = {};
  if (!ReadAt(S, Pos + 4, b, size)) return THeaderRead::Bad;
  // The first byte tells where the name starts. It must lie inside the header, or the length given
  // to strnlen below would be zero or negative.
  const int fixed = b[0];
  if (fixed < kMinFixedPart || fixed >= size) return THeaderRead::Bad;
  H = TArjHeader();
  H.Offset = Pos;
  H.ArchiverVersion = b[1];
  H.MinVersion = b[2];
  H.HostOs = b[3];
  H.Flags = b[4];
  H.Method = b[5];
  H.FileType = b[6];
  H.Modifier = b[7];
  H.Stamp = U32(b + 8);
  H.PackedSize = U32(b + 12);
  H.UnpackedSize = U32(b + 16);
  H.Crc = U32(b + 20);
  H.Attributes = U16(b + 26);
  const char* name = reinterpret_cast<const char*>(b + fixed);
  // The search stops at the header's end, so a name without a terminating zero takes the rest and
  // leaves no comment.
  const std::size_t nameLen = strnlen(name, static_cast<std::size_t>(size - fixed));
  H.Name = BackslashToSlash(std::string(name, nameLen));
  // With size 50, fixed part 30 and a 5-character name, the comment starts at 36 and may take 14
  // bytes at most.
  if (fixed + static_cast<int>(nameLen) + 1 < size) {
    const char* c = name + nameLen + 1;
    H.Comment.assign(c, strnlen(c, static_cast<std::size_t>(size - fixed) - nameLen - 1));
  }
  // Behind the basic header: its CRC, then extended headers (size, data, CRC) up to size 0.
  int64_t p = Pos + 4 + size + 4;
  // The limit keeps a long chain of tiny extended headers from holding up the walk.
  for (int n = 0; n < 64; ++n) {
    uint8_t e[2];
    if (!ReadAt(S, p, e, 2)) return THeaderRead::Bad;
    p += 2;
    if (U16(e) == 0) break;
    // The size was stepped over already; its data and a 4-byte CRC follow. A size of 10 thus moves
    // p by 16 in all, while the closing 0 moves it by just 2.
    p += U16(e) + 4;
  }
  H.DataPos = p;
  return THeaderRead::Entry;
}

// The decoder's bit reader (most significant bit first).
class TBits {
 public:
  // Keeps a reference to Read, not a copy: the function must outlive the reader.
  explicit TBits(const std::function<int32_t(uint8_t*, int32_t)>& Read) : FRead(Read) {}
  // Whole bytes are shifted in from the right until N bits are there, and the oldest bits are
  // handed out first. From 0xA5, Get(3) gives 5 (101) and a following Get(5) gives 5 (00101). Bits
  // already used stay in FAcc above FCount and are masked off. Get(0) reads nothing and gives 0.
  uint32_t Get(int N) {
    while (FCount < N) {
      if (FAt == FHave) {
        FHave = FRead ? std::max<int32_t>(0, FRead(FBuf, sizeof FBuf)) : 0;
        FAt = 0;
        if (FHave == 0) FPast += 8;  // bits past the data read as 0
      }
      const uint32_t byte = FAt < FHave ? FBuf[FAt++] : 0;
      FAcc = (FAcc << 8) | byte;
      FCount += 8;
    }
    FCount -= N;
    return static_cast<uint32_t>((FAcc >> FCount) & ((1ull << N) - 1));
  }
  // Up to 8 missing bytes are tolerated as zeros; from the ninth on this is true. The decode loop
  // needs it to end on cut data, since Get itself does not fail.
  bool Past() const { return FPast > 64; }

 private:
  const std::function<int32_t(uint8_t*, int32_t)>& FRead;
  uint8_t FBuf[8192];
  int32_t FAt = 0, FHave = 0;
  uint64_t FAcc = 0;
  int FCount = 0;
  int FPast = 0;
};

// UNIX and NeXT hosts keep their own forms: names as bytes, times as Unix seconds, attributes
// as the file mode.
bool UnixHost(const TArjHeader& H) { return H.HostOs == 2 || H.HostOs == 8; }

// Extraction and listing both take their names from here, so an entry is called the same in
// either.
std::string HostName(const TArjHeader& H) {
  return TRegisterArcDir::OemToAnsiName(atArj, nullptr, UnixHost(H), H.Name);
}

uint32_t DosDateOf(const TArjHeader& H) { return UnixHost(H) ? UnixTimeToDosDateTime(H.Stamp) : H.Stamp; }

// Read-only, hidden, system and archive bits; from a file mode, read-only when its owner may
// not write.
uint16_t DosAttributesOf(const TArjHeader& H) {
  // 0x27 keeps 1 (read-only), 2 (hidden), 4 (system) and 0x20 (archive).
  if (!UnixHost(H)) return H.Attributes & 0x27;
  // 0200 is the owner's write bit: mode 0644 gives 0x20, mode 0444 gives 0x21.
  return (H.Attributes & 0200) ? 0x20 : 0x21;
}

// The attributes the driver restores: a Unix entry's mode goes over as the zip extractor's Unix
// attributes (permission bits only).
uint32_t ArjAttributes(const TArjHeader& H) {
  // The mode goes in the high half: 0644 (0x1A4) gives 0x01A40020.
  return DosAttributesOf(H) | (UnixHost(H) ? static_cast<uint32_t>(H.Attributes) << 16 : 0);
}

// Asked by RunVolume only, before an entry is queued for decoding; the directory reader shows
// entries that fail this test too. Method 4 is refused when archiver version 1 made it.
bool Listable(const TArjHeader& H) {
  return H.MinVersion <= 3 && H.Method <= 4 && !(H.Method == 4 && H.ArchiverVersion == 1);
}

}  // namespace

// ---- the header walk --------------------------------------------------------------------------------

bool WalkArjHeaders(TStream& Stream, int64_t Start, int64_t Size, TArjHeader& Main,
                    const std::function<bool(const TArjHeader&)>& Visit) {
  // The main header comes first and is not shown to Visit. An end header in its place also counts
  // as a failure.
  if (ReadHeader(Stream, Start, Size, Main) != THeaderRead::Entry) return false;
  int64_t pos = Main.DataPos;
  for (;;) {
    TArjHeader h;
    const THeaderRead r = ReadHeader(Stream, pos, Size, h);
    if (r == THeaderRead::End) return true;
    // The entries before the damage have been visited by now, so callers can still use them.
    if (r == THeaderRead::Bad) return false;
    if (!Visit(h)) return true;
    // Packed data that runs past the end of the file shows up here as a bad next header, after its
    // entry was visited.
    pos = h.DataPos + h.PackedSize;  // always forward
  }
}

// ---- method 4 ----------------------------------------------------------------------------------------

bool ArjDecodeMethod4(const std::function<int32_t(uint8_t* Buffer, int32_t Count)>& Read,
                      const std::function<bool(const uint8_t* Buffer, int32_t Count)>& Write, int64_t UnpackedSize,
                      const bool* Cancel) {
  // Serves as dictionary and output buffer in one. The farthest match reaches back 15872 bytes
  // (7680 + 8191 + 1), well within it.
  constexpr uint32_t kWindow = 32768;
  std::unique_ptr<uint8_t[]> window(new uint8_t[kWindow]);
  TBits bits(Read);
  uint32_t w = 0;
  int64_t done = 0;
  // Hands over what was decoded since the last flush. Only w is reset: the bytes stay in place, as
  // later matches copy from them. An empty flush succeeds; a cancel or a failed write ends the
  // decode.
  auto flush = [&]() {
    if (w == 0) return true;
    if (Cancel && *Cancel) return false;
    const bool ok = Write && Write(window.get(), static_cast<int32_t>(w));
    w = 0;
    return ok;
  };
  while (done < UnpackedSize) {
    if (bits.Past()) return false;  // the packed data ended long ago
    int width = 0;
    uint32_t plus = 0;
    // The length code: up to seven 1 bits, ended by a 0 if fewer, give the width of the number
    // that follows, and each adds its power to the base. The bits 1 1 0 and then 10 give width 2,
    // base 3 and value 3 + 2 = 5.
    for (uint32_t power = 1; width < 7; ++width, power <<= 1) {
      if (!bits.Get(1)) break;
      plus += power;
    }
    const uint32_t value = plus + (width ? bits.Get(width) : 0);
    // A single 0 bit: a literal byte follows.
    if (value == 0) {
      window[w++] = static_cast<uint8_t>(bits.Get(8));
      ++done;
      if (w == kWindow && !flush()) return false;
      continue;
    }
    // Value 1 is the shortest match, 3 bytes; the largest, 127 + 127, gives 256.
    int64_t length = value + 2;
    int pwidth = 9;
    uint32_t pplus = 0;
    // The same scheme for the distance, with widths from 9 to 13. A first 0 means 9 bits, 0 to
    // 511; the bits 1 0 and then ten bits worth 5 give 512 + 5 = 517, a source 518 bytes back.
    for (uint32_t power = 1u << 9; pwidth < 13; ++pwidth, power <<= 1) {
      if (!bits.Get(1)) break;
      pplus += power;
    }
    const uint32_t distance = pplus + bits.Get(pwidth);
    // Checked before copying, so the output cannot exceed the entry's size.
    if (length > UnpackedSize - done) return false;  // more than the entry holds
    // The source lies behind the write position; bytes before the data's start read as 0.
    uint32_t from = (w + kWindow - distance - 1) % kWindow;
    done += length;
    // Copied byte by byte because source and target may overlap: distance 0 with length 5 repeats
    // the last byte five times. A flush in the middle is harmless, as the window keeps its content
    // and from stays valid.
    while (length-- > 0) {
      window[w++] = window[from];
      from = (from + 1) % kWindow;
      if (w == kWindow && !flush()) return false;
    }
  }
  return flush();
}

// ---- TUnARJ --------------------------------------------------------------------------------------------

TUnARJ::TUnARJ() { SetArcType(atArj); }

TUnARJ::~TUnARJ() = default;

void TUnARJ::ExtractAll(TStream* Stream, int /*Arg*/) {
  if (!Stream) return;
  if (FPasswordAttempts > kMaxPasswordRounds) FPasswordAttempts = kMaxPasswordRounds;
  // The state of a spanning file and of the password questions lasts across volumes, but must not
  // leak from one run into the next.
  FAppendTo.clear();
  FAppendWritten = false;
  FSkipGarbled = false;
  // An accepted answer replaces the password during the run; the caller's own is put back at the
  // end.
  const std::string entered = Password();
  std::unique_ptr<TFileStream32> volume;
  TStream* current = Stream;
  // Only the first volume can have something in front of the archive; later ones start at 0.
  int64_t start = ArcStartOffset() > 0 ? ArcStartOffset() : 0;
  for (int number = 1;; ++number) {
    bool continues = false;
    RunVolume(*current, start, continues);
    // Continues tells whether the last entry goes on in another volume; without that there is no
    // next volume to ask for.
    if (!continues || GetCancel() || RunStopped()) break;
    // The next volume: named after ArchiveFile, never after a name inside the archive.
    std::string next = GetVolumeName(ArchiveFile(), number, 'a');
    TZipVolumes volumes(*this);
    volumes.VolumeNumber = number;
    if (!volumes.GetNextVolume(next, number)) break;
    auto s = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
    if (s->Handle < 0) {
      DoError(next, "", std::to_string(number), ERR_OPENING_FILE);
      break;
    }
    // The previous volume is closed here, after RunVolume has finished with it; current only
    // borrows the stream.
    volume = std::move(s);
    current = volume.get();
    FVolumeName = next;
    start = 0;
  }
  SetPassword(entered);
}

// Walks the whole volume before decoding anything, so that the totals for the progress are known.
// Continues reports whether the volume's last visited entry goes on in the next one.
void TUnARJ::RunVolume(TStream& Stream, int64_t Start, bool& Continues) {
  std::vector<TListed> listed;
  const int64_t size = Stream.Size();
  int64_t total = 0;
  TArjHeader main;
  PauseTimer();
  const bool whole = WalkArjHeaders(Stream, Start, size, main, [&](const TArjHeader& H) {
    if (GetCancel()) return false;
    // Set before any filter, and overwritten by each header: an entry that is not wanted can still
    // be the one that leads to the next volume.
    Continues = (H.Flags & ArjContinues) != 0;
    std::string name = HostName(H);
    // A folder is matched against the file specs without its closing slash.
    if (H.FileType == 3 && !name.empty() && name.back() == '/') name.pop_back();
    if (name.empty() || !FileSpecMatch(name)) return true;
    // Asked before Listable, which would refuse the entry too, to report the version rather than
    // the method.
    if (H.MinVersion > 3) {
      DoError(name, "", "0", ERR_VERSION);
      return true;
    }
    if (!Listable(H)) {
      DoError(name, "", "0", ERR_UNSUPPORTED_METHOD);
      return true;
    }
    listed.push_back({H, name});
    total += H.PackedSize;
    NoteFileDate(DosDateOf(H));
    return true;
  });
  ResumeTimer();
  // Reported, but not the end: the entries found before the damage are still extracted.
  if (!whole) DoError(FVolumeName.empty() ? ArchiveFile() : FVolumeName, "", "0", ERR_BAD_FILE_HEADER);
  SetRunTotal(RunTotal() + total);
  SetBytesRemaining(BytesRemaining() + total);

  for (const TListed& l : listed) {
    if (GetCancel() || RunStopped()) break;
    const TArjHeader& h = l.H;
    SetCurrentFileName(l.Name);
    TUnBaseEntryRecord& rec = CurrentEntry();
    rec.Flags = h.Flags;
    rec.Method = h.Method;
    rec.PackedSize = h.PackedSize;
    rec.UnpackedSize = h.UnpackedSize;
    rec.RunTotal = RunTotal();
    SetEntryAttributes(h.Attributes);
    const bool continued = (h.Flags & ArjContinued) != 0;
    const bool continues = (h.Flags & ArjContinues) != 0;
    if (h.FileType == 3) {
      if (DoBeginFile(true) && WritesFiles() && CreateStoredDirs() && !NameRefused() &&
          !OutFileName().empty() && CreateOutputFolder(OutFileName())) {
        // Its time (and a Unix folder's mode), as a file gets them.
        SetEntryHostByte(UnixHost(h) ? 3 : 0);
        if (UnixHost(h)) SetEntryUnixTime(h.Stamp);
        TUnBaseOutput none;
        SetOutputFileTime(none, OutFileName(), ArjAttributes(h), DosDateOf(h));
      }
      continue;
    }
    if (h.FileType == 4) continue;  // a volume label: nothing to write
    // Types 0 and 1 are decoded as files; folders and labels were dealt with above.
    if (h.FileType > 1) {
      DoError(CurrentFileName(), "", "0", ERR_UNKNOWN_FILE_TYPE);
      // Entries left out still count in the totals made above, so their packed size has to be
      // passed over in the progress.
      SkipEntryProgress(h.PackedSize);
      continue;
    }
    if (continued) {
      // The rest of a file begun in the volume before: only onto the output written there.
      if (NameRefused() || FAppendTo != (WritesFiles() ? OutFileName() : CurrentFileName())) {
        SkipEntryProgress(h.PackedSize);
        continue;
      }
      if (!FAppendWritten) {
        // A part before failed: the file fails without going on.
        if (!continues) {
          // ~Crc32Val is the finished CRC; with its lowest bit flipped it cannot equal the
          // computed one.
          DoEndFile(32, ~Crc32Val ^ 1u);
          UncountEntry();
          FAppendTo.clear();
        }
        SkipEntryProgress(h.PackedSize);
        continue;
      }
    } else if (!DoBeginFile(false)) {
      SkipEntryProgress(h.PackedSize);
      FAppendTo.clear();
      continue;
    }
    // A garbled entry: each password is tried without output first (the one set, those of
    // the password list, then up to PasswordAttempts asked through OnGetPassword).
    std::string key;
    if (h.Flags & ArjGarbled) {
      bool found = false;
      // The key is each password byte plus the entry's Modifier, modulo 256: 'a' (97) with
      // Modifier 3 gives 100. It differs per entry, so it is made anew for each.
      const auto keyOf = [&](const std::string& Entered) {
        std::string k;
        for (std::size_t i = 0; i < Entered.size() && i < 255; ++i)
          k += static_cast<char>(static_cast<uint8_t>(Entered[i]) + h.Modifier);
        return k;
      };
      std::vector<std::string> known;
      // The current password goes first. An accepted answer becomes the current one, so further
      // entries with the same password raise no question.
      if (!Password().empty()) known.push_back(Password());
      for (const std::string& p : Passwords()) known.push_back(p);
      for (const std::string& p : known) {
        // Each try decodes the entire entry and compares its CRC; key keeps the one that fits for
        // the real decode below.
        if ((found = DecodeEntry(Stream, h, nullptr, key = keyOf(p)))) break;
      }
      bool reported = false;
      // FSkipGarbled stays set after a declined question, so later garbled entries are tried with
      // the known passwords only.
      for (int round = 0; !found && round < FPasswordAttempts && !FSkipGarbled && !GetCancel(); ++round) {
        std::string entered;
        if (!GetPassword(CurrentFileName(), entered)) {
          FSkipGarbled = true;  // no more questions in this run
          break;
        }
        if ((found = DecodeEntry(Stream, h, nullptr, key = keyOf(entered)))) {
          SetPassword(entered);
          break;
        }
        DoError(CurrentFileName(), "", "0", ERR_INVALID_PASSWORD);
        reported = true;
      }
      if (!found) {
        // Left out for its password, nothing written: an answer rejected above was the report,
        // else one is made here; never a failed check on top, the data was not read.
        FPasswordReported = reported;
        FEncryptionUnreadable = false;
        EndEntryWithoutPassword(true);
        UncountEntry();
        SkipEntryProgress(h.PackedSize);
        FAppendTo.clear();
        continue;
      }
    }
    TUnBaseOutput output;
    // The mode is changed just for opening a later part and put back at once, so the next entry
    // opens with the caller's setting.
    const uint8_t mode = OutputMode();
    if (continued && WritesFiles()) SetOutputMode(8);  // appended to the part before
    const bool opened = OpenEntryOutput(output, OutFileName(), CurrentFileName(), !continued);
    SetOutputMode(mode);
    if (!opened) {
      SkipEntryProgress(h.PackedSize);
      FAppendTo.clear();
      continue;
    }
    // Restarted for each part, since a part's CRC covers only its own data.
    Crc32Val = 0xFFFFFFFFu;
    const bool ok = DecodeEntry(Stream, h, &output, key);
    if (RunStopped()) {
      CloseOutputStream(output);
      break;
    }
    SetEntryHostByte(UnixHost(h) ? 3 : 0);
    if (UnixHost(h)) SetEntryUnixTime(h.Stamp);
    SetOutputFileTime(output, OutFileName(), ArjAttributes(h), DosDateOf(h));
    // Every part carries the CRC of its own data; the file's end comes with its last part and
    // fails when any part failed.
    const bool partOk = ok && ~Crc32Val == h.Crc;
    // A first part sets the flag, a later one can only keep or clear it: good then bad leaves
    // false, and the file fails at its end.
    FAppendWritten = partOk && (!continued || FAppendWritten);
    if (continues) {
      // The name the next volume's part must match to be appended.
      FAppendTo = WritesFiles() ? OutFileName() : CurrentFileName();
      continue;
    }
    // The stored CRC is passed only if all parts were right; otherwise a value that differs from
    // the computed one makes the check fail.
    if (!DoEndFile(32, FAppendWritten ? h.Crc : ~Crc32Val ^ 1u) && continued) UncountEntry();
    FAppendTo.clear();
  }
}

// False means no answer: no handler, a declined question or an empty password. Entered is then
// left as it was.
bool TUnARJ::GetPassword(const std::string& Name, std::string& Entered) {
  if (!OnGetPassword) {
    ReportRequiredEvent("OnGetPassword", Name);
    return false;
  }
  std::string pw;
  bool tryAgain = true;
  TSeedKeyRecord headerKeys = GetSeedKeys(ksHeader), dataKeys = GetSeedKeys(ksData);
  // The time the user takes to answer is not counted.
  PauseTimer();
  OnGetPassword(this, Name, pw, headerKeys, dataKeys, tryAgain);
  ResumeTimer();
  if (!tryAgain || pw.empty()) return false;
  Entered = pw;
  return true;
}

// Without Output this is the password test: nothing is written, no progress is shown, and success
// means the CRC fits too. With Output the caller compares the CRC. It seeks to the data itself, so
// it can be called repeatedly for one entry.
bool TUnARJ::DecodeEntry(TStream& Stream, const TArjHeader& H, TUnBaseOutput* Output, const std::string& Key) {
  const int64_t size = Stream.Size();
  Stream.Seek(H.DataPos, soFromBeginning);
  // Clipped to what the file holds: 1000 packed bytes at 9500 in a file of 10000 leave 500, and
  // the decoder meets an early end.
  int64_t left = std::min<int64_t>(H.PackedSize, std::max<int64_t>(0, size - H.DataPos));
  // Lives across reads, so the key runs on however the data is split: with a 3-byte key, byte 8192
  // is XORed with Key[2].
  std::size_t keyAt = 0;
  // Starts at 0 and is compared as it is, unlike Crc32Val, which starts with all bits set and is
  // inverted for the comparison.
  uint32_t crc = 0;  // of a decode without output (the password test)
  int64_t written = 0;
  const std::function<int32_t(uint8_t*, int32_t)> read = [&](uint8_t* Buffer, int32_t Count) -> int32_t {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(Count, left));
    const int32_t got = want > 0 ? Stream.Read(Buffer, want) : 0;
    if (got <= 0) return 0;
    left -= got;
    if (!Key.empty()) {
      for (int32_t i = 0; i < got; ++i) {
        Buffer[i] ^= static_cast<uint8_t>(Key[keyAt]);
        keyAt = (keyAt + 1) % Key.size();
      }
    }
    if (Output) {
      FBytesRemaining -= got;
      DoProgress(FRunTotal, H.PackedSize, H.PackedSize - left);
      EngineHost().ProcessMessages();
    }
    return got;
  };
  const std::function<bool(const uint8_t*, int32_t)> write = [&](const uint8_t* Buffer, int32_t Count) {
    written += Count;
    // Tested before the block goes out, so a decoder that yields too much fails without writing
    // the excess.
    if (written > H.UnpackedSize) return false;
    if (!Output) {
      crc = qp::prim::Crc32Update(crc, Buffer, static_cast<std::size_t>(Count));
      return true;
    }
    return WriteOutputBlock(*Output, Buffer, true, Count, 32) == Count;
  };
  bool ok;
  switch (H.Method) {
    case 0: {
      uint8_t buf[32768];
      ok = true;
      for (int32_t n; ok && (n = read(buf, sizeof buf)) > 0;) ok = write(buf, n);
      // Stored data has no end mark of its own; only the size shows that it was cut short.
      ok = ok && written == H.UnpackedSize;
      break;
    }
    case 1:
    case 2:
    case 3: {
      TLzhIO io;
      io.Read = read;
      io.Write = write;
      io.Cancel = CancelPtr();
      ok = LzhDecodeEntry(kArjLzhParams, io, H.PackedSize, H.UnpackedSize) == TLzhResult::Ok;
      break;
    }
    case 4:
      ok = ArjDecodeMethod4(read, write, H.UnpackedSize, CancelPtr());
      break;
    default:
      DoError(CurrentFileName(), "", "0", ERR_UNKNOWN_FILE_TYPE);
      return false;
  }
  if (!Output) return ok && crc == H.Crc;
  return ok;
}

// ---- the directory reader's steps -------------------------------------------------------------------------

namespace {

// Lists the archive volume by volume. Parts wait in pending until one without the continues flag
// completes the file; if a volume cannot be had, the unfinished file is not reported.
void ArjStart(TArcDir& Dir) {
  Dir.FFixedSize = 0;  // the walk below is the whole listing
  if (!Dir.FStream) return;
  const int64_t start = Dir.ArcStartOffset() > 0 ? Dir.ArcStartOffset() : 0;
  // One volume at a time; a file spanning volumes is reported once, from its first part, with
  // the sizes of all its parts.
  std::unique_ptr<TFileStream32> volume;
  TStream* current = Dir.FStream.get();
  int64_t begin = start;
  std::vector<TArjHeader> pending;  // the parts of a file that goes on in the next volume
  for (int number = 1;; ++number) {
    bool continues = false;
    TArjHeader main;
    // The sizes are passed in because they are sums over all parts; everything else, the CRC
    // included, comes from the first part.
    const auto report = [&](const TArjHeader& First, uint32_t Packed, uint32_t Unpacked) {
      const std::string name = HostName(First);
      const bool folder = First.FileType == 3;
      Dir.SetCurrentFileName(name);
      if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
      Dir.ClearView();
      // Entries filtered out have raised OnReadFile by now, but do not count in the totals.
      if (!Dir.PassesEntry(name, folder, true)) return;
      Dir.FTotalPackedSize += Packed;
      Dir.FTotalUnpackedSize += Unpacked;
      Dir.FEntryName = name;
      Dir.FEntryDosDate = DosDateOf(First);
      Dir.FEntryDate = Dir.DosDateToDateTimeV(Dir.FEntryDosDate);
      if (UnixHost(First)) {
        try {
          // If the conversion throws, the date made from the DOS form above stays.
          Dir.FEntryDate = UnixTimeToDateTime(First.Stamp);
        } catch (const std::exception&) {
        }
      }
      Dir.FVersionMadeBy = First.ArchiverVersion;
      Dir.FVersionNeeded = First.MinVersion;
      Dir.FPackedSize = Packed;
      Dir.FUnpackedSize = Unpacked;
      Dir.FEntryCrc = First.Crc;
      Dir.FEncrypted = First.Flags & ArjGarbled;
      Dir.FMethodId = First.Method;
      Dir.FMethodName = GetMethodName(atArj, First.Method, 0, folder);
      Dir.FExternalAttr = Dir.FInternalAttr = DosAttributesOf(First);
      Dir.FEntryComment = First.Comment;
      Dir.FRatio = static_cast<uint8_t>(CompressionRatio(Unpacked, Packed));
      Dir.DoRead(First.Offset);
    };
    const bool whole = WalkArjHeaders(*current, begin, current->Size(), main, [&](const TArjHeader& H) {
      if (Dir.GetCancel()) return false;
      continues = (H.Flags & ArjContinues) != 0;
      if (H.Flags & ArjContinued) {
        if (pending.empty()) return true;  // its first part lies in a volume not read
        pending.push_back(H);
      } else {
        // A fresh start drops the parts of a file that was never completed.
        pending.assign(1, H);
      }
      if (continues) return true;
      uint32_t packed = 0, unpacked = 0;
      // Parts of 700 and 300 packed bytes are listed as one entry of 1000.
      for (const TArjHeader& p : pending) {
        packed += p.PackedSize;
        unpacked += p.UnpackedSize;
      }
      report(pending.front(), packed, unpacked);
      pending.clear();
      return true;
    });
    // Only damage in the first volume is reported; in a later one the listing just ends.
    if (!whole && number == 1) Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
    if (!whole || !continues || Dir.GetCancel()) break;
    std::string next = GetVolumeName(Dir.ArchiveFile(), number, 'a');
    TZipVolumes volumes(Dir);
    volumes.VolumeNumber = number;
    if (!volumes.GetNextVolume(next, number)) {
      // A missing volume cancels the listing, whereas one that fails to open only ends it with an
      // error.
      Dir.SetCancel(true);
      break;
    }
    auto s = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
    if (s->Handle < 0) {
      Dir.DoError(next, "", std::to_string(number), ERR_OPENING_FILE);
      break;
    }
    volume = std::move(s);
    current = volume.get();
    begin = 0;
  }
}

}  // namespace

const TArcDirSteps ArjDirSteps{ArjStart, nullptr};
