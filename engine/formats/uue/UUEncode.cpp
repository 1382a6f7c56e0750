#include "engine/formats/uue/UUEncode.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/DateTime.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/component/Volumes.h"
#include "engine/detect/ArcType.h"
#include "engine/io/Streams.h"
#include "platform/fileops.h"

namespace {

// The credit text of the first header line.
constexpr const char* kCredit = "Quillpack archive engine";
// Input is read in pieces of this many lines, so that only the last line of a file is short.
constexpr int64_t kLinesPerPiece = 4096;
// Output is collected up to this size before it is written.
constexpr std::size_t kOutBufferSize = 256 * 1024;
// Longest line the encoder writes (a file name in a header line may be longer: see Put).
constexpr std::size_t kMaxDataLine = 80;

std::string BareName(const std::string& Path) { return GetFileName(BackslashToSlash(Path)); }

// The name on a begin line: a line break in it would end the line there, and what follows
// would read as lines of their own ("end", another begin line naming another file).
std::string BeginLineName(const std::string& Name) {
  std::string n = Name;
  for (char& c : n)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return n;
}

bool NeedsEncodedParameter(const std::string& Name) {
  for (unsigned char c : Name)
    if (c < 0x20 || c >= 0x7F) return true;
  return false;
}

// A MIME parameter: name="value" with quotes and backslashes escaped, or the RFC 2231 form
// name*=utf-8''%XX... for names beyond printable ASCII.
std::string MimeParameter(const std::string& Key, const std::string& Value) {
  std::string out;
  if (NeedsEncodedParameter(Value)) {
    static const char kHex[] = "0123456789ABCDEF";
    out = Key + "*=utf-8''";
    for (unsigned char c : Value) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("!#$&+-.^_`|~", c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    return out;
  }
  out = Key + "=\"";
  for (char c : Value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A stream over a descriptor opened elsewhere; closed with the stream.
class TTakenFileStream32 : public TFileStream32 {
 public:
  explicit TTakenFileStream32(int Fd) { Handle = Fd; }
};

}  // namespace

std::string MimeContentType(const std::string& FileName) {
  const std::string ext = UpperCaseStr(GetFileExt(BareName(FileName))).substr(0, 4);
  if (ext == ".HTM") return "text/html";
  if (ext == ".TXT") return "text/plain; Charset=US-ASCII";
  if (ext == ".GIF") return "image/gif";
  if (ext == ".JPG") return "image/jpeg";
  if (ext == ".AIF") return "audio/aiff";
  if (ext == ".AU" || ext == ".SND") return "audio/basic";
  if (ext == ".AVI") return "video/avi";
  if (ext == ".RTF") return "text/rtf";
  return "application/octet-stream";
}

// ---- the state of one run ------------------------------------------------------------------

struct TUUEncode::TRun {
  // The encoding.
  bool Base64 = false;
  bool Mime = false;  // the single output file is a bare MIME part
  const qp::prim::Radix64* Coder = nullptr;
  std::size_t LineBytes = 45;
  const char* Eol = "\r\n";
  const char* Tag = "UUEncode ";
  // The input (the file itself, or the current part of a split zip set).
  std::unique_ptr<TFileStream32> Input;
  std::string InputName;
  bool SplitZip = false;
  int Part = 0;   // 1-based part of a split zip set
  int Parts = 0;
  uint32_t InputDate = 0;
  std::vector<uint8_t> InBuf;
  std::size_t InPos = 0, InFill = 0;
  bool InputEnded = false;
  int64_t InputSize = 0;
  int64_t InputDone = 0;
  // The output in work.
  std::unique_ptr<TTempFileStream> Out;
  std::string OutName;
  std::vector<char> OutBuf;
  std::size_t OutFill = 0;
  // Counters.
  int64_t ByteCount = 0;  // bytes encoded into the current encoding
  int Continuations = 0;
  int LineCounter = 3;
  int Budget = 0;         // 0: no line budget
  bool Failed = false;
};

// ---- TUUEncode ------------------------------------------------------------------------------

TUUEncode::TUUEncode() : TCompBase(".uue") {
  SetAllowedMethods({cmUUEncode, cmXXEncode, cmBase64});
  FCompressMethod = cmUUEncode;
  SetDefaultExt(".UUE");
  FArcType = atUUE;
}

TUUEncode::~TUUEncode() = default;

void TUUEncode::SetArchiveFile(const std::string& Value) {
  FArchiveFile = Value;
  FArcType = atUUE;
  *FCancelPtr = false;
  if (Value.empty()) return;
  const std::string ext = GetFileExt(Value);
  FOutFilename = Value.substr(0, Value.size() - ext.size()) + FDefaultExt;
}

void TUUEncode::SetArcType(TArcType) { FArcType = atUUE; }

void TUUEncode::SetOutFilename(const std::string& Value) {
  if (Value == ".") {
    FOutFilename.clear();
    return;
  }
  FOutFilename = Value;
  if (!Value.empty() && GetFileName(Value).find('.') == std::string::npos) FOutFilename += FDefaultExt;
}

void TUUEncode::SetDefaultExt(const std::string& Value) {
  const std::string keep = FArchiveFile;
  TCompBase::SetDefaultExt(Value);
  FArchiveFile = keep;
}

int TUUEncode::Compress() {
  FWritten = false;
  FFilesAdded = 0;
  ResetRunState();
  *FCancelPtr = false;
  TCompressHeaderList list;
  try {
    DoCompress(list);
  } catch (...) {
    // Reported where it was raised.
  }
  return FWritten && !GetCancel() ? 1 : 0;
}

void TUUEncode::DoCompress(TCompressHeaderList&) {
  FVolumeNumber = 0;
  if (FOutFilename.empty()) RaiseError("", "OutFile", "0", ERR_INVALID_FILE_NAME);
  if (FSwitch == swDelete) RaiseError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);

  struct stat st {};
  if (::lstat(FOutFilename.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      DoError(FOutFilename, "", "0", ERR_WRITING_FILE);  // a folder is never replaced by a file
      return;
    }
    if (FOverwriteMode == omSkip) {
      if (!OnFileExists) {
        ReportRequiredEvent("OnFileExists", FOutFilename);
        return;
      }
      PauseTimer();
      OnFileExists(this, FOutFilename, UnixTimeToDateTime(st.st_mtime), FOverwriteMode);
      ResumeTimer();
    }
    // The replaceable-file checks of the writers, applied to the output.
    const std::string input = FArchiveFile;
    FArchiveFile = FOutFilename;
    const bool replace = FOverwriteMode == omOverwrite && CanOverwriteArchive();
    FArchiveFile = input;
    if (!replace) return;
  }
  // The old output stays until the new one is complete: no deletion beforehand.

  bool process = true;
  if (OnBegin) {
    PauseTimer();
    OnBegin(this, FOutFilename, 1, process);
    ResumeTimer();
  }
  if (!process) return;

  TRun run;
  bool activated = false;
  bool ok = false;
  try {
    run.Input = OpenInput(FArchiveFile);
    if (run.Input->Handle < 0) RaiseError(FArchiveFile, "", "0", ERR_OPENING_FILE);
    run.InputName = FArchiveFile;
    FTimer.Start();
    if (OnActivate) OnActivate(this);
    activated = true;
    TArcDetection det;
    FArcType = DetectArcType(run.Input.get(), FArchiveFile, det);
    run.Input->Seek(0, soFromBeginning);
    const int32_t age = GetFileAge(FArchiveFile);
    run.InputDate = age < 0 ? 0 : static_cast<uint32_t>(age);
    if (FArcType == atZipMV && det.ZipInfo.EndDiskNumber() > 0) {
      // A split zip set: every part in turn, from the first.
      run.SplitZip = true;
      run.Parts = det.ZipInfo.EndDiskNumber() + 1;
      run.Part = 1;
      PauseTimer();
      if (OnDeactivate) OnDeactivate(this);
      int counter = 0;
      if (!OpenVolume(run, MakeVolumeName(FArchiveFile, counter, true, run.Parts)))
        RaiseError(run.InputName, "", "1", ERR_OPENING_FILE);
      if (OnActivate) OnActivate(this);
      ResumeTimer();
    }
    ok = EncodeFile(run);
    run.Input.reset();
    FWritten = ok;
    if (OnEnd) OnEnd(this, FOutFilename, ok && !GetCancel());
  } catch (...) {
    run.Out.reset();  // an unfinished output is discarded; the old file stays
    if (OnEnd) OnEnd(this, FOutFilename, false);
  }
  FTimer.Stop();
  if (OnElapsedTime) OnElapsedTime(this, FTimer.ElapsedTime());
  if (activated && OnDeactivate) OnDeactivate(this);
}

std::unique_ptr<TFileStream32> TUUEncode::OpenInput(const std::string& Name) const {
  if (FInputFilesOnly) return std::make_unique<TTakenFileStream32>(qp::platform::OpenFileForReading(Name));
  return std::make_unique<TFileStream32>(Name, fmOpenRead | fmShareDenyWrite);
}

bool TUUEncode::OpenVolume(TRun& Run, const std::string& Name) {
  auto in = OpenInput(Name);
  if (in->Handle < 0) {
    Run.InputName = Name;
    return false;
  }
  Run.Input = std::move(in);
  Run.InputName = Name;
  Run.InPos = Run.InFill = 0;
  Run.InputEnded = false;
  return true;
}

// ---- output -----------------------------------------------------------------------------------

namespace {

void FlushOut(TZipCommon& Owner, TStream32& Out, std::vector<char>& Buf, std::size_t& Fill) {
  if (Fill == 0) return;
  const int32_t n = static_cast<int32_t>(Fill);
  if (Out.Write(Buf.data(), n) != n) Owner.RaiseError(Owner.ArchiveFile(), "", "0", ERR_WRITING_FILE);
  Fill = 0;
}

}  // namespace

void TUUEncode::Put(TRun& Run, const std::string& Text) {
  if (Run.OutFill + Text.size() > Run.OutBuf.size()) FlushOut(*this, *Run.Out, Run.OutBuf, Run.OutFill);
  if (Text.size() > Run.OutBuf.size()) Run.OutBuf.resize(Text.size());
  std::memcpy(Run.OutBuf.data() + Run.OutFill, Text.data(), Text.size());
  Run.OutFill += Text.size();
}

void TUUEncode::WriteHeader(TRun& Run, const std::string& Name) {
  auto line = [&](const std::string& Text) { Put(Run, Text + Run.Eol); };
  const std::string tagLine = std::string(Run.Tag) + " " + std::to_string(VersionYear()) + "." +
                              std::to_string(VersionMonth()) + " (" + kCredit + ")";
  if (Run.Mime) {
    // Headers first, so that mail readers take the file as one MIME part.
    const std::string bare = BareName(FArchiveFile);
    line("Content-Type: " + MimeContentType(bare) + "; " + MimeParameter("name", bare) + ";");
    line("Content-Transfer-Encoding: base64");
    line("Content-Disposition: attachment; " + MimeParameter("filename", bare));
    line("Content-Description: " + tagLine);
    line("");
    return;
  }
  line(tagLine);
  line("");
  if (FWriteTableToFile) {
    line("table");
    line(std::string(Run.Coder->Alphabet(), 32));
    line(std::string(Run.Coder->Alphabet() + 32, 32));
  }
  line((Run.Base64 ? "begin-base64 664 " : "begin 644 ") + BeginLineName(Name));
}

void TUUEncode::WriteTrailer(TRun& Run, bool Last) {
  auto line = [&](const std::string& Text) { Put(Run, Text + Run.Eol); };
  if (Run.Base64) {
    if (Run.Mime) return;  // a bare MIME part ends with its data
    line("====");
  } else {
    line("end");
  }
  line(std::to_string(Run.ByteCount) + " bytes");
  if (Last && Run.Continuations > 0) line("encoded into " + std::to_string(Run.Continuations) + " file(s)");
}

void TUUEncode::CommitOutput(TRun& Run, bool DateIt) {
  FlushOut(*this, *Run.Out, Run.OutBuf, Run.OutFill);
  if (DateIt && Run.InputDate != 0) {
    try {
      const int64_t t = DateTimeToUnixTime(DosDateToDateTimeV(GetFileDate(Run.InputDate)));
      timespec times[2]{};
      times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(t);
      (void)::futimens(Run.Out->Handle, times);
    } catch (...) {
      // An output without the input's date is still complete.
    }
  }
  try {
    if (!Run.Out->Commit()) RaiseError(Run.OutName, "", "0", ERR_WRITING_FILE);
  } catch (const E_RAISE&) {
    throw;
  } catch (const std::exception& e) {
    // The rename (or the flush before it) failed: the temporary is gone, the old file stays.
    RaiseError(Run.OutName, e.what(), "0", ERR_WRITING_FILE);
  }
  Run.Out.reset();
}

void TUUEncode::StartContinuation(TRun& Run, const std::string& BeginName) {
  CommitOutput(Run, true);
  ++Run.Continuations;
  Run.OutName = MakeEncodedVolumeName(FOutFilename, Run.Continuations, nvChangeExt, false);
  Run.Out = std::make_unique<TTempFileStream>(this, fmCreate, Run.OutName, TempDir());
  if (Run.Out->Handle < 0) RaiseError(Run.OutName, "", "0", ERR_OPENING_FILE);
  Put(Run, "part " + std::to_string(Run.Continuations) + Run.Eol);
  // The parts of a split zip set are complete encodings with the form's own begin line.
  Put(Run, std::string(Run.SplitZip && Run.Base64 ? "begin-base64 664 " : "begin 644 ") + BeginLineName(BareName(BeginName)) +
               Run.Eol);
  Run.LineCounter = 3;
}

// ---- the encoding ---------------------------------------------------------------------------

bool TUUEncode::EncodeFile(TRun& Run) {
  Run.ByteCount = 0;
  Run.Continuations = 0;
  Run.InputEnded = false;
  FOutputMode = 0;
  Run.InputSize = Run.Input->Size();
  if (Run.SplitZip) {
    // The run's total is every part's size.
    Run.InputSize = 0;
    int counter = 0;
    for (int i = 1; i <= Run.Parts; ++i) {
      struct stat st {};
      if (::stat(MakeVolumeName(FArchiveFile, counter, true, Run.Parts).c_str(), &st) == 0) Run.InputSize += st.st_size;
    }
  }
  SetRunTotal(Run.InputSize);
  SetEntryTotal(Run.InputSize);
  SetBytesRemaining(Run.InputSize);

  switch (FCompressMethod) {
    case cmXXEncode:
      Run.Tag = "XXEncode ";
      Run.Coder = &qp::prim::Radix64::XX();
      FDefaultExt = ".XXE";
      break;
    case cmBase64:
      Run.Tag = "B64Encode";
      Run.Coder = &qp::prim::Radix64::Base64();
      Run.Base64 = true;
      Run.LineBytes = 57;
      Run.Eol = "\n";
      SetDefaultExt(FWriteMimeHeaders ? ".mim" : ".b64");
      break;
    default:
      Run.Tag = "UUEncode ";
      Run.Coder = &qp::prim::Radix64::UU();
      SetDefaultExt(".uue");
      break;
  }
  // The MIME wrapper only when the encoding is one file; sets of files use the plain form.
  Run.Mime = Run.Base64 && FWriteMimeHeaders && FKBytesPerVolume == 0 && !Run.SplitZip;
  Run.Budget = Run.SplitZip || FKBytesPerVolume == 0 ? 0 : 16 * FKBytesPerVolume;
  // Sized by the input, and always for at least one whole line (also for an empty input).
  const int64_t lines = Run.InputSize / static_cast<int64_t>(Run.LineBytes) + 1;
  const std::size_t pieceLines = static_cast<std::size_t>(std::min<int64_t>(lines, kLinesPerPiece));
  Run.InBuf.resize(Run.LineBytes * pieceLines);
  Run.OutBuf.resize(std::min(kOutBufferSize, pieceLines * kMaxDataLine + 1024));

  Run.OutName = FOutFilename;
  Run.Out = std::make_unique<TTempFileStream>(this, fmCreate, Run.OutName, TempDir());
  if (Run.Out->Handle < 0) {
    DoError(Run.OutName, "", "0", ERR_OPENING_FILE);
    return false;
  }
  try {
    WriteHeader(Run, BareName(Run.InputName));
    Run.LineCounter = 3;
    for (;;) {
      if (!EncodeLines(Run)) {
        // The line budget of this file is used.
        if (GetCancel()) break;
        StartContinuation(Run, FArchiveFile);
        continue;
      }
      if (GetCancel()) break;
      if (Run.SplitZip && Run.Part < Run.Parts) {
        // The next part of the set, a complete encoding of its own.
        WriteTrailer(Run, false);
        int counter = Run.Part;
        const std::string next = MakeVolumeName(FArchiveFile, counter, true, Run.Parts);
        if (!OpenVolume(Run, next)) RaiseError(next, "", std::to_string(Run.Part + 1), ERR_OPENING_FILE);
        ++Run.Part;
        Run.ByteCount = 0;
        StartContinuation(Run, next);
        continue;
      }
      break;
    }
    if (GetCancel()) {
      // A cancelled run leaves no output behind; the old file stays.
      Run.Out.reset();
      return false;
    }
    WriteTrailer(Run, true);
    CommitOutput(Run, false);
    return true;
  } catch (const E_RAISE&) {
    // Reported where it was raised; the unfinished output is discarded.
    Run.Out.reset();
    return false;
  }
}

bool TUUEncode::EncodeLines(TRun& Run) {
  const std::size_t n = Run.LineBytes;
  const qp::prim::Radix64& coder = *Run.Coder;
  const std::size_t eolLen = std::strlen(Run.Eol);
  for (;;) {
    if (GetCancel()) return true;
    // Refill: only the last line of the input is short.
    if (Run.InFill - Run.InPos < n && !Run.InputEnded) {
      const std::size_t keep = Run.InFill - Run.InPos;
      std::memmove(Run.InBuf.data(), Run.InBuf.data() + Run.InPos, keep);
      Run.InPos = 0;
      Run.InFill = keep;
      while (Run.InFill < Run.InBuf.size()) {
        const int32_t got = Run.Input->Read(Run.InBuf.data() + Run.InFill, static_cast<int32_t>(Run.InBuf.size() - Run.InFill));
        if (got <= 0) {
          Run.InputEnded = true;
          break;
        }
        Run.InFill += static_cast<std::size_t>(got);
        Run.InputDone += got;
        FBytesRemaining -= got;
      }
      DoProgress(FRunTotal, Run.InputSize, Run.InputDone);
      EngineHost().ProcessMessages();
      if (GetCancel()) return true;
    }
    const std::size_t c = std::min(n, Run.InFill - Run.InPos);
    if (c == 0 && Run.Base64) return true;  // Base64 has no closing data line
    if (Run.OutFill + kMaxDataLine > Run.OutBuf.size()) FlushOut(*this, *Run.Out, Run.OutBuf, Run.OutFill);
    char* o = Run.OutBuf.data() + Run.OutFill;
    char* start = o;
    const uint8_t* in = Run.InBuf.data() + Run.InPos;
    if (!Run.Base64) *o++ = coder.Char(static_cast<unsigned>(c));
    const std::size_t groups = c / 3, rest = c % 3;
    coder.EncodeGroups(in, groups, o);
    o += groups * 4;
    if (rest) {
      coder.EncodeTail(in + groups * 3, rest, o);
      if (Run.Base64) {
        o[3] = '=';
        if (rest == 1) o[2] = '=';
      }
      o += 4;
    }
    std::memcpy(o, Run.Eol, eolLen);
    o += eolLen;
    Run.OutFill += static_cast<std::size_t>(o - start);
    Run.InPos += c;
    Run.ByteCount += static_cast<int64_t>(c);
    ++Run.LineCounter;
    if (c == 0) return true;  // the closing line
    if (Run.Base64 && c < n) return true;
    if (Run.Budget > 0 && Run.LineCounter >= Run.Budget) return false;
  }
}

