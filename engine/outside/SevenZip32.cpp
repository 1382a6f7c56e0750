/*
 * Builds 7-Zip commands from the archiver options and looks after the one library object that all
 * drivers in the process share. The extract, pack and delete builders only choose the letter, the
 * response file use and the folder for BuildCommand. LoadDLL and GetArchiverDll create the shared
 * object when it is missing, and FreeDLL destroys it for every driver. Self-extractors need no
 * library call: a module and the archive are written into one file.
 */
#include "engine/outside/SevenZip32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/base/Gbls.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/tempfiles.h"

namespace {

// Shared by every driver of the process; created on first need.
std::unique_ptr<TArchiverDll> gSevenZipDll;

TArchiverDll& SevenZipDll() {
  if (!gSevenZipDll) gSevenZipDll = std::make_unique<TArchiverDll>("DLL not found", "libqp7z.so", "SevenZip");
  return *gSevenZipDll;
}

// Values 0 to 4 choose a compression level and 5 to 8 a PPMd model with growing memory and order.
// Any other value gives null, and BuildCommand then adds no switch from here.
const char* MethodSwitch(int Jso) {
  switch (Jso) {
    case 0: return "-mx0";
    case 1: return "-mx1";
    case 2: return "-mx5";
    case 3: return "-mx7";
    case 4: return "-mx9";
    case 5: return "-m0=PPMd:mem4m:o4";
    case 6: return "-m0=PPMd:mem24m:o6";
    case 7: return "-m0=PPMd:mem64m:o16";
    case 8: return "-m0=PPMd:mem192m:o32";
    default: return nullptr;
  }
}

[[noreturn]] void RaiseFileError(const std::string& Name) {
  throw EArchiver("Cannot open file \"" + Name + "\". " + std::strerror(errno));
}

}  // namespace

TSevenZip32::TSevenZip32() { LoadDLL(); }

TSevenZip32::~TSevenZip32() = default;

void TSevenZip32::LoadDLL() {
  // The object can exist without a loaded module, because CanSevenZipOpen keeps it when loading
  // throws, so both are tested.
  if (gSevenZipDll && gSevenZipDll->Module()) return;
  try {
    SevenZipDll().LoadDLL();
  } catch (...) {
    gSevenZipDll.reset();
    throw;
  }
}

// Pointers handed out earlier by GetArchiverDll dangle after this, whichever driver obtained them.
void TSevenZip32::FreeDLL() { gSevenZipDll.reset(); }

TCustomArchiverDll* TSevenZip32::GetArchiverDll() {
  if (!gSevenZipDll) LoadDLL();
  return gSevenZipDll.get();
}

// The list is built once and returned by reference, so a caller's change lasts for the process.
// MakeSfx takes the first ordinary file, so order is priority.
std::vector<std::string>& TSevenZip32::SfxModuleCandidates() {
  static std::vector<std::string> places = [] {
    const std::string sfx = qp::platform::ProgramDir() + "sfx/";
    return std::vector<std::string>{sfx + "7zC.sfx", sfx + "7zCon.sfx", "/usr/lib/p7zip/7zCon.sfx"};
  }();
  return places;
}

TArchiverCommand TSevenZip32::BuildCommand(const std::string& Letter, const std::string& Archive,
                                           bool UseResponseFile, TResFileUse Use,
                                           const std::vector<std::string>& Names, const std::string& Folder,
                                           const TArchiverOptions& O) {
  TCmdOpt cmd;
  // Letter is still "x" here even if the command later becomes "e" or "t".
  if (Letter == "x" && O.m() != 2 && O.jn() <= 0 && O.c() > 0) cmd.Add("-aoa");
  std::string temp;
  GetTempDirectory(temp);
  cmd.AddQuoted("-w", temp);
  cmd.Add("-hide");
  switch (O.jc()) {
    case 0: cmd.Add("-r-"); break;
    case 1: cmd.Add("-r0"); break;
    case 2: cmd.Add("-r"); break;
    default: break;
  }
  if (O.y() > 0) cmd.Add("-y");
  cmd.Add(O.jf() == 1 ? "-ms=off" : "-ms=on");
  if (!O.job().empty()) cmd.AddPassword("-p", O.job());
  if (O.jsl() > 0) cmd.Add("-mmt");
  if (const char* m = MethodSwitch(O.jso())) cmd.Add(m);
  const bool ppmd = O.jso() >= 5 && O.jso() <= 8;
  // LZMA is left out only for a PPMd method with gyo 0: jso 6 with gyo 0 keeps just its PPMd
  // switch, while jso 2 with gyo 0 gives -mx5 and -m0=LZMA.
  if (!(ppmd && O.gyo() == 0)) cmd.Add("-m0=LZMA");
  if (O.gyo() == 1) cmd.Add("-m0=LZMA2 -mf=on");
  cmd.AddNames("x!", O.jx());
  cmd.AddFolderSwitch("o", Folder);
  cmd.Add(O.UserOptions());
  // 7-Zip takes the first name as the archive, so it has to come before the file names.
  cmd.AddSwitch("", Archive);
  if (UseResponseFile) {
    AddFileNames(cmd, Use, Names, O);
  } else {
    for (const std::string& n : Names) cmd.AddSwitch("", n);
    cmd.AddOperandText(O.UserFileList());
  }
  std::string letter = Letter;
  if (letter == "x" && O.x() == 0) letter = "e";
  // Tested last, so it wins: letter "x" with x 0 and jso 10 becomes "e" and then "t".
  if (O.jso() == 10) letter = "t";
  TArchiverCommand c;
  c.Text = letter + cmd.Text();
  c.Args = cmd.Args();
  c.Args.insert(c.Args.begin(), letter);
  return c;
}

TArchiverCommand TSevenZip32::BuildExtractCommand(const std::string& Archive, bool UseResponseFile,
                                                  const std::vector<std::string>& Names, const std::string& Folder,
                                                  const TArchiverOptions& Options) {
  return BuildCommand("x", Archive, UseResponseFile, ruOnUnpack, Names, Folder, Options);
}

TArchiverCommand TSevenZip32::BuildPackCommand(const std::string& Archive, bool UseResponseFile,
                                               const std::vector<std::string>& Names, const std::string& Folder,
                                               const TArchiverOptions& Options) {
  return BuildCommand("a", Archive, UseResponseFile, ruOnPack, Names, Folder, Options);
}

TArchiverCommand TSevenZip32::BuildDeleteCommand(const std::string& Archive, bool UseResponseFile,
                                                 const std::vector<std::string>& Names, const std::string& /*Folder*/,
                                                 const TArchiverOptions& Options) {
  return BuildCommand("d", Archive, UseResponseFile, ruOnRemoveItem, Names, "", Options);
}

int TSevenZip32::MakeSfx(void* /*Window*/, const std::string& Archive, std::string& /*Output*/,
                         std::string& /*Command*/, const std::string& Folder, const TArchiverOptions& Options) {
  if (Options.gw() <= 0) throw EArchiver("16bit SFX \u0082Modul not Found");
  // Only these fixed places: a module beside a downloaded archive must never become the head
  // of a self-extractor.
  std::string module;
  for (const std::string& place : SfxModuleCandidates()) {
    if (IsOrdinaryFile(place)) {
      module = place;
      break;
    }
  }
  if (module.empty()) throw ESfxNoRequiredFile("7z", "", "7zC.sfx");
  std::string output = ChangeExtension(Archive, ".run");
  if (!Folder.empty()) output = JoinFolderName(Folder, GetFileName(output));
  // A pipe, a socket or a device under that name is not replaced by the program.
  if (IsNoFileNorFolder(output)) {
    // RaiseFileError takes its reason from errno, and no system call has failed here, so it is set
    // by hand.
    errno = EINVAL;
    RaiseFileError(output);
  }

  // Written beside the target and renamed over it when complete; a program, so executable.
  std::string failed;
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
  // output mode 0755.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const bool ok = qp::platform::ReplaceFileWith(
      output,
      [&](int fd) {
        // The module has to come first, because the system starts the file by its head. A failed
        // copy leaves the part's name in failed for the error message.
        for (const std::string& part : {module, Archive})
          if (qp::platform::CopyFileToFd(part, fd) < 0) {
            failed = part;
            return false;
          }
        return true;
      },
      0777 & ~mask);
  if (!ok) RaiseFileError(failed.empty() ? output : failed);
  return 0;
}

// A library that cannot be loaded gives false too, so false does not prove the file is damaged.
bool CanSevenZipOpen(const std::string& FileName) {
  try {
    TArchiverDll& dll = SevenZipDll();
    dll.LoadDLL();
    const HARC h = dll.OpenArchive(nullptr, ExpandName(FileName), 0x800002);
    dll.CloseArchive(h);
    return h != 0;
  } catch (...) {
    return false;
  }
}
