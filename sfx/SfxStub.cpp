// Our extractor stub: the program in front of a self-extracting archive. It finds the archive
// appended to itself and lists, tests or extracts it through the engine. A console program:
// its questions are asked on the terminal, or read from standard input.
//
//   NAME [DIR] [--overwrite] [--yes] [--password-stdin]   extract
//   NAME --list                                           list the entries
//   NAME --test [--password-stdin]                        test every entry
//   NAME --help                                           these lines and the built-in settings
//
// The builder's settings block (behind the archive) names the folder to extract into, the
// caption, a start-up message with its buttons, the overwrite rule, whether the program runs
// unattended, and a command run in that folder after a complete extraction (an argument
// vector, never a shell). DIR and --overwrite take the place of the folder and the rule;
// --yes answers the start-up question and every other question as unattended programs do.
// Without a settings block the program extracts into the current folder and keeps existing
// files unless --overwrite is given.
//
// Names that would leave the folder, absolute names and links pointing out are refused by
// the extraction driver.
// Exit status: 0 every entry succeeded, 1 some entry failed (their names on standard error)
// or the archive's directory is damaged (what it holds is still read), 2 the archive or its settings could not be used or the arguments are wrong, 3 the start-up
// question was answered Cancel or No, 4 the command could not be started; once the command
// has started, its own status.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "engine/records/ZipRecords.h"
#include "platform/paths.h"
#include "platform/tempfiles.h"
#include "sfx/SfxRunSettings.h"

using qp::sfx::TSfxButtons;
using qp::sfx::TSfxRunSettings;

// The stub's own length goes here after linking (qpsfxmark); detection reads it.
extern "C" {
__attribute__((used)) volatile const char QpSfxArchiveOffset[] = "QPSFX-ARCHIVE-OFFSET=000000000000";
}

namespace {

const char* gName = "sfx";

constexpr int64_t kLongTrailer = 4096;

// Ctrl-C, a closed terminal or a termination request while extracting: the entry in work is
// cancelled (its part file dropped, a file it would replace kept as it was), then the program
// ends by that signal.
volatile sig_atomic_t gStopSignal = 0;

void NoteStop(int Signal) { gStopSignal = Signal; }

void CatchStops() {
  struct sigaction sa {};
  sa.sa_handler = NoteStop;
  sigemptyset(&sa.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    // A signal ignored by the starter (a background job's SIGINT) stays ignored.
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &sa, nullptr);
  }
}

void EndByStopSignal() {
  if (!gStopSignal) return;
  std::fflush(nullptr);
  ::signal(gStopSignal, SIG_DFL);
  ::raise(gStopSignal);
}

enum TExit { exOk = 0, exEntriesFailed = 1, exUnusable = 2, exDeclined = 3, exCommandFailed = 4 };

// A name from the archive as the terminal is to show it: control characters (C0, DEL and
// C1 in UTF-8) written out, so that no name can move the cursor, retitle the window or
// hide what is printed before it.
std::string Shown(const std::string& Name) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < Name.size(); ++i) {
    const auto c = static_cast<unsigned char>(Name[i]);
    const auto next = i + 1 < Name.size() ? static_cast<unsigned char>(Name[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(hex, sizeof hex, "\\u%04X", next);
      out += hex;
      ++i;
    } else {
      out += Name[i];
    }
  }
  return out;
}

struct TRun {
  std::set<std::string> Failed;
  bool Unusable = false;
  bool Damaged = false;  // the archive's directory: entries were read from their local headers
  int Exit() const {
    if (Unusable) return exUnusable;
    for (const std::string& n : Failed) std::fprintf(stderr, "%s\n", Shown(n).c_str());
    return Failed.empty() && !Damaged ? exOk : exEntriesFailed;
  }
};

int Fail(int Code, const std::string& Text) {
  std::fprintf(stderr, "%s: %s\n", gName, Text.c_str());
  return Code;
}

int Help(const TSfxRunSettings* Settings) {
  std::printf(
      "usage: %s [DIR] [--overwrite] [--yes] [--password-stdin]   extract\n"
      "       %s --list                                           list the entries\n"
      "       %s --test [--password-stdin]                        test every entry\n"
      "DIR          extract there instead of the folder below\n"
      "--overwrite  replace existing files without asking\n"
      "--yes        ask nothing: the start-up question is answered OK or Yes\n",
      gName, gName, gName);
  if (!Settings) {
    std::printf("Extracts into the current folder; existing files are kept.\n");
    return exOk;
  }
  bool temp = false;
  std::string error;
  const std::string base = qp::platform::SystemTempBase();
  qp::sfx::ExpandSfxFolder(Settings->ExtractTo, [](const char* n) { return std::getenv(n); }, base, temp, error);
  if (temp)
    std::printf("Extracts into: a new folder in %s\n", base.c_str());
  else
    std::printf("Extracts into: %s\n", Settings->ExtractTo.c_str());
  std::printf("Existing files: %s\n", Settings->Overwrite ? "replaced" : Settings->Autorun ? "kept" : "asked about on a terminal, else kept");
  if (!Settings->Command.empty()) std::printf("Then runs there: %s\n", Settings->Command.c_str());
  return exOk;
}

int64_t SizeOf(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int Usage() { return Fail(exUnusable, "wrong arguments (--help tells them)"); }

TOnError Reporter(TRun& R, const std::string& Self) {
  return [&R, Self](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    std::fprintf(stderr, "%s: %d %s%s%s%s\n", gName, ECode, LoadEngineMessage(ECode).c_str(),
                 FileName.empty() ? "" : ": ", Shown(FileName).c_str(),
                 Extra.empty() ? "" : (" (" + Shown(Extra) + ")").c_str());
    // A full disk names the archive and, as its extra text, the file it could not write: an
    // entry failed, the archive itself is sound.
    if (ECode == ERR_DISK_FULL && !Extra.empty())
      R.Failed.insert(Extra);
    else if (FileName.empty() || FileName == Self || ECode == ERR_BAD_FILE_HEADER || ECode == ERR_FILE_NOT_FOUND ||
             ECode == ERR_ACCESS_PERMISSIONS)
      R.Unusable = true;
    else
      R.Failed.insert(FileName);
  };
}

// Every question the engine may ask is answered here: an event left unassigned would reach
// the user as a raw event name.
void Quiet(TZipCommon& C, TRun& R) {
  C.OnLimitedUser = [](TObject*, const std::string&, std::string&, bool& Cancel) { Cancel = true; };
  C.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                       bool& TryAgain) { TryAgain = false; };
  // A damaged directory is read as far as it goes, and said: the run is then no success.
  C.OnCorruptZipHeader = [&R](TObject*, THeaderTypeState, bool& Cancel) {
    if (!R.Damaged)
      std::fprintf(stderr, "%s: the archive's directory is damaged; its entries are read from their own headers\n", gName);
    R.Damaged = true;
    Cancel = false;
  };
  C.OnNestedTarFile = [](TObject*, const std::string&, bool& Go) { Go = false; };
}

// A line of standard input without its line end; false at the end of input with nothing read.
bool ReadLine(std::string& Line, size_t Limit) {
  Line.clear();
  bool any = false;
  char c;
  for (;;) {
    const ssize_t n = ::read(0, &c, 1);
    // Ctrl-C at a question ends the question too (the extraction then stops).
    if (n < 0 && errno == EINTR && !gStopSignal) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    Line += c;
    if (Line.size() > Limit) break;
  }
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  return any;
}

// Typed on a terminal, the password is not echoed.
bool ReadPassword(std::string& Password) {
  termios before {};
  const bool tty = ::isatty(0) && ::tcgetattr(0, &before) == 0;
  if (tty) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(0, TCSANOW, &quiet);
    std::fprintf(stderr, "Password: ");
  }
  const bool ok = ReadLine(Password, 4096) && !Password.empty() && Password.size() <= 4096;
  if (tty) {
    ::tcsetattr(0, TCSANOW, &before);
    std::fprintf(stderr, "\n");
  }
  return ok;
}

// A question answered by a line of standard input: an empty line takes the first choice, a
// line starting with y or o (Yes, OK) the first, anything else and the end of input the second.
bool Ask(const char* Prompt) {
  std::printf("%s", Prompt);
  std::fflush(stdout);
  std::string line;
  if (!ReadLine(line, 256)) {
    std::printf("\n");
    return false;
  }
  return line.empty() || std::strchr("yYoO", line[0]) != nullptr;
}

// The start-up message; false when its question was answered Cancel or No.
bool StartupMessage(const TSfxRunSettings& S, bool Unattended) {
  if (S.Message.empty()) return true;
  std::string text;
  for (const char c : S.Message)
    if (c != '\r') text += c;
  if (!S.MessageCaption.empty()) std::printf("%s\n\n", S.MessageCaption.c_str());
  std::printf("%s\n", text.c_str());
  if (Unattended) return true;
  switch (S.Buttons) {
    case TSfxButtons::Ok:
      if (::isatty(0)) Ask("Press Enter to go on. ");
      return true;
    case TSfxButtons::OkCancel:
      return Ask("OK or Cancel? [O/c] ");
    case TSfxButtons::YesNo:
      return Ask("Yes or No? [Y/n] ");
  }
  return true;
}

// The question for an existing file on a terminal; "all" and "none" hold for the rest.
TUnBase_OnFileExists AskAboutExisting() {
  auto always = std::make_shared<int>(-1);  // -1 ask, else the mode for every file
  return [always](TObject*, const std::string& FileName, std::string&, TOverwriteMode& Mode) {
    if (*always >= 0) {
      Mode = static_cast<TOverwriteMode>(*always);
      return;
    }
    std::printf("%s exists. Replace it? [y]es, [n]o, [A]ll, [N]one: ", Shown(FileName).c_str());
    std::fflush(stdout);
    std::string line;
    if (!ReadLine(line, 256)) {
      std::printf("\n");
      line = "N";
    }
    const char c = line.empty() ? 'n' : line[0];
    Mode = c == 'y' || c == 'Y' || c == 'A' ? omOverwrite : omSkip;
    if (c == 'A' || c == 'N') *always = Mode;
  };
}

// The archive part of this program in a file of its own, for a settings block so long that
// the archive's end record lies beyond where readers look for it. The copy is unlinked at
// once and named through this process's descriptor.
std::string TrimmedCopy(const std::string& Self, int64_t End) {
  std::string name;
  const int out = qp::platform::CreateTempFileIn(qp::platform::SystemTempBase(), "qpsfx-", ".run", name);
  if (out < 0) return {};
  ::unlink(name.c_str());
  const int in = ::open(Self.c_str(), O_RDONLY | O_CLOEXEC);
  int error = in >= 0 ? 0 : errno;
  std::vector<char> buf(1 << 20);
  for (int64_t left = End; !error && left > 0;) {
    const ssize_t n = ::read(in, buf.data(), static_cast<size_t>(std::min<int64_t>(left, int64_t(buf.size()))));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;  // this program's own file grew shorter
      break;
    }
    // A short write is no failure yet: the next one tells why it stopped (a full disk).
    for (ssize_t done = 0; !error && done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) error = w < 0 ? errno : ENOSPC;
      else done += w;
    }
    left -= n;
  }
  if (in >= 0) ::close(in);
  if (error) {
    ::close(out);
    errno = error;
    return {};
  }
  return "/proc/self/fd/" + std::to_string(out);
}

int List(const std::string& Archive) {
  TArcDir dir;
  TRun r;
  dir.OnError = Reporter(r, Archive);
  Quiet(dir, r);
  dir.SetArchiveFile(Archive);
  dir.SetFileSpec({"*"});
  dir.OnRead = [](TObject* Sender, int64_t, int) {
    auto& d = *static_cast<TArcDir*>(Sender);
    std::printf("%12" PRId64 "  %s\n", d.UnpackedSize(), Shown(d.EntryName()).c_str());
  };
  dir.Activate();
  return r.Exit();
}

int Test(const std::string& Archive, TArcType Type, const std::string* Password) {
  TZipCheck check;
  TRun r;
  check.OnError = Reporter(r, Archive);
  check.OnStatus = [&r](TObject*, const std::string& FileName, bool Pass) {
    if (!Pass) r.Failed.insert(FileName);
  };
  Quiet(check, r);
  check.SetArchiveFile(Archive);
  check.SetArcType(Type);
  check.SetFileSpec({"*"});
  check.SetPasswordAttempts(1);
  if (Password) check.SetPasswords({*Password});
  check.Activate();
  return r.Exit();
}

struct TExtractHow {
  TOverwriteMode Mode = omSkip;
  bool AskOnTerminal = false;  // ask about each existing file
};

int Extract(const std::string& Archive, TArcType Type, const std::string& Dir, const std::string* Password,
            const TExtractHow& How) {
  std::unique_ptr<TUnBase> extractor = CreateExtractorOf(Type);
  TUnBase& x = *extractor;
  TRun r;
  x.OnError = Reporter(r, Archive);
  x.OnEnd = [&r](TObject*, const std::string& FileName, bool Pass) {
    if (!Pass) r.Failed.insert(FileName);
  };
  const auto stopOnSignal = [&x] {
    if (gStopSignal && !x.GetCancel()) x.SetCancel(true);
  };
  x.OnProgress = [stopOnSignal](TObject*, uint8_t, uint8_t) { stopOnSignal(); };
  x.OnBegin = [stopOnSignal](TObject*, const std::string&, int, bool&) { stopOnSignal(); };
  Quiet(x, r);
  x.OnFileExists = How.AskOnTerminal ? AskAboutExisting()
                                     : [](TObject*, const std::string&, std::string&, TOverwriteMode&) {};
  x.SetCreateStoredDirs(true);
  x.SetPasswordAttempts(1);
  x.SetArchiveFile(Archive);
  x.SetArcType(Type);
  x.SetExtractDir(Dir);
  x.SetFileSpec({"*"});
  x.SetUseStoredDirs(true);
  x.SetConfirmOverwrites(How.AskOnTerminal);
  x.SetOverwriteMode(How.Mode);
  if (Password) x.SetPassword(*Password);
  CatchStops();
  x.Extract();
  EndByStopSignal();
  return r.Exit();
}

// Replaces this process by the command, in the current folder. A name without a slash is
// looked for along PATH; a file that is no program is not handed to a shell.
int RunCommand(const std::vector<std::string>& Argv) {
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  const std::string& program = Argv.front();
  int err = ENOENT;
  if (program.find('/') != std::string::npos) {
    ::execv(program.c_str(), args.data());
    err = errno;
  } else {
    const char* path = std::getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    bool denied = false;
    for (size_t at = 0;;) {
      const size_t colon = dirs.find(':', at);
      const std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
      ::execv(((dir.empty() ? "." : dir) + "/" + program).c_str(), args.data());
      if (errno == EACCES) denied = true;
      else if (errno != ENOENT && errno != ENOTDIR) err = errno;
      if (colon == std::string::npos) break;
      at = colon + 1;
    }
    if (denied && err == ENOENT) err = EACCES;
  }
  return Fail(exCommandFailed, "cannot start " + program + ": " + std::strerror(err));
}

// The first part of the absolute path Dir, from the folder itself up, that stands in a folder
// everyone may write to (the shared temporary folder) and belongs to another user than this
// one or root: someone else made it there. Empty when there is none.
std::string OtherUsersPart(std::string Dir) {
  const uid_t me = ::geteuid();
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  while (Dir.size() > 1) {
    const size_t slash = Dir.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string parent = slash == 0 ? "/" : Dir.substr(0, slash);
    struct stat st {}, up{};
    if (::lstat(Dir.c_str(), &st) == 0 && ::stat(parent.c_str(), &up) == 0 && (up.st_mode & S_IWOTH) &&
        st.st_uid != me && st.st_uid != 0)
      return Dir;
    Dir = parent;
  }
  return {};
}

// Where to extract: DIR, else the settings' folder (a private new folder when it names the
// temporary folder), else here. Empty after reporting why.
std::string TargetFolder(const std::vector<std::string>& Pos, const TSfxRunSettings* Settings) {
  std::string dir;
  if (!Pos.empty()) {
    dir = qp::platform::AbsolutePath(Pos[0]);
  } else if (Settings) {
    bool temp = false;
    std::string error;
    const std::string base = qp::platform::SystemTempBase();
    dir = qp::sfx::ExpandSfxFolder(Settings->ExtractTo, [](const char* n) { return std::getenv(n); }, base, temp, error);
    if (dir.empty()) {
      Fail(exUnusable, "cannot extract into " + Settings->ExtractTo + ": " + error);
      return {};
    }
    if (temp) {
      dir = qp::platform::CreateTempFolderIn(dir, "qpsfx-");
      if (dir.empty()) {
        Fail(exUnusable, "cannot make a folder in " + base + ": " + std::strerror(errno));
        return {};
      }
    }
    dir = qp::platform::AbsolutePath(dir);
  } else {
    dir = qp::platform::CurrentDir();
  }
  if (dir.empty() || (!DirExists(dir) && !CreateDirPath(dir))) {
    std::fprintf(stderr, "%s: %d %s: %s\n", gName, ERR_CREATING_DIR, LoadEngineMessage(ERR_CREATING_DIR).c_str(),
                 dir.c_str());
    return {};
  }
  // The settings' folder (often one under the shared temporary folder) must not be one that
  // another user made or can swap: files planted there would be kept, and run by the command.
  if (Pos.empty() && Settings) {
    const std::string other = OtherUsersPart(dir);
    if (!other.empty()) {
      Fail(exUnusable, "cannot extract into " + dir + ": " + other + " belongs to another user");
      return {};
    }
  }
  return dir;
}

// Whether the bytes behind the zip archive in Self begin a settings trailer that did not read
// as one: its digest fails, or the file was cut short in it (a broken download). The trailer's
// first record sits 20 bytes in: a count, then length, ID 0 and the name "STREAM".
bool DamagedSettingsBehindZip(const std::string& Self) {
  TFileStream32 f(Self, fmOpenRead | fmShareDenyWrite);
  if (f.Handle < 0) return false;
  TZipDirInfo info;
  FindCentralDirectory(f, f.Size(), 0, info);
  if (!info.HeaderState.Contains(htEnding) || info.EndRecordPos < 0 || IsLargeEndSignature(info.EndSignature))
    return false;
  const int64_t end = info.EndRecordPos + EndOfCentralDir::Size + info.End.CommentLength;
  const std::string name = qp::sfx::SfxSettingsBlockName;
  uint8_t rec[2 + 4 + 4 + 1 + 6];
  if (f.Size() < end + 20 + int64_t(sizeof rec)) return false;
  f.SetPosition(end + 20);
  if (f.Read(rec, sizeof rec) != int32_t(sizeof rec)) return false;
  return GetU32(rec + 6) == 0 && rec[10] == name.size() && std::memcmp(rec + 11, name.data(), name.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] && *argv[0]) gName = argv[0];
  bool list = false, test = false, overwrite = false, yes = false, help = false, hasPassword = false;
  std::string password;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--test") {
      test = true;
    } else if (a == "--overwrite") {
      overwrite = true;
    } else if (a == "--yes") {
      yes = true;
    } else if (a == "--password-stdin") {
      if (hasPassword || !ReadPassword(password)) return Usage();
      hasPassword = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) pos.push_back(argv[i]);
    } else if (a.rfind("-", 0) == 0) {
      return Usage();
    } else {
      pos.push_back(a);
    }
  }
  // An empty folder name (an unset variable in a script) is no folder, not the current one.
  if (std::find(pos.begin(), pos.end(), std::string()) != pos.end()) return Usage();
  if ((list && test) || pos.size() > 1 || ((list || test) && !pos.empty()) || (list && (overwrite || hasPassword || yes)))
    return Usage();

  const std::string self = qp::platform::ProgramPath();
  if (self.empty()) return Fail(exUnusable, "cannot read this program's own file");
  TSfxRunSettings settings;
  bool haveSettings = false;
  int64_t archiveEnd = 0;
  if (!qp::sfx::ReadSfxRunSettings(self, settings, haveSettings, archiveEnd)) {
    if (haveSettings) return Fail(exUnusable, "the settings behind this program are damaged");
    return Fail(exUnusable, "cannot read this program's own file");
  }
  if (!haveSettings && DamagedSettingsBehindZip(self)) return Fail(exUnusable, "the settings behind this program are damaged");
  if (help) return Help(haveSettings ? &settings : nullptr);

  // Readers look for a zip archive's end record in the last 64 KiB: behind a long settings
  // block (a long start-up message) it is not found there.
  const std::string archive = SizeOf(self) - archiveEnd > kLongTrailer ? TrimmedCopy(self, archiveEnd) : self;
  if (archive.empty()) return Fail(exUnusable, std::string("cannot copy the archive: ") + std::strerror(errno));
  TArcDir probe;
  probe.SetArchiveFile(archive);
  const TArcType type = probe.ArcType();
  const TFormatInfo* format = FormatOf(type);
  if (!format || !format->CreateExtractor)
    return Fail(exUnusable, "no archive that can be extracted is appended to this program");
  if (list) return List(archive);
  const std::string* pw = hasPassword ? &password : nullptr;
  if (test) return Test(archive, type, pw);

  // The command is checked before anything is written.
  std::vector<std::string> command;
  if (haveSettings && !qp::sfx::SplitSfxCommand(settings.Command, command))
    return Fail(exUnusable, "the command in this program's settings has an open quote: " + settings.Command);
  const bool unattended = yes || (haveSettings && settings.Autorun);
  if (haveSettings) {
    if (!settings.Caption.empty()) std::printf("%s\n\n", settings.Caption.c_str());
    if (!StartupMessage(settings, unattended)) return exDeclined;
  }
  const std::string dir = TargetFolder(pos, haveSettings ? &settings : nullptr);
  if (dir.empty()) return exUnusable;
  TExtractHow how;
  if (overwrite || (haveSettings && settings.Overwrite)) how.Mode = omOverwrite;
  else how.AskOnTerminal = haveSettings && !unattended && ::isatty(0);
  if (haveSettings) {
    std::printf("Extracting into %s\n", dir.c_str());
    std::fflush(stdout);
  }
  const int rc = Extract(archive, type, AppendBackslash(dir), pw, how);
  if (rc != exOk || command.empty()) {
    if (rc != exOk && !command.empty()) Fail(rc, "the command is not started: the extraction did not complete");
    return rc;
  }
  if (::chdir(dir.c_str()) != 0) return Fail(exCommandFailed, "cannot enter " + dir + ": " + std::strerror(errno));
  return RunCommand(command);
}
