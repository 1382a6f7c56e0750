// Where the settings file of our programs lives: one rule for the archive manager, the shell
// helper, the self-extractor builder and the context-menu library. Plain C++ without Qt or
// any other part of the system, so that the context-menu library compiles it in as well.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qp {

// The places the rule looks at; tests point them at a fake tree.
struct TSystemView {
  std::string MountInfo = "/proc/self/mountinfo";
  std::string SysRoot = "/sys";  // holds block/<disk>/{dev,removable} and block/<disk>/<part>/dev
  // Whether this user may write into a folder; empty: asks the file system.
  std::function<bool(const std::string& folder)> CanWriteFolder;
};

// The variants of the rule that our programs follow.
struct TSettingsRule {
  std::string FileName = "qp.config.ini";
  std::string LimitedFileName = "qp.config.limited.ini";  // empty: the program has no limited mode
  // The archive manager also runs portably when the shell helper is not beside it.
  bool PortableWhenShellHelperMissing = true;
  std::string ShellHelperName = "qpshell";
  std::string FolderName = "Quillpack";  // below the per-user application-data base
};

struct TSettingsLocation {
  bool PortableMode = false;
  bool LimitedMode = false;
  std::string FileName;        // the settings file to open
  std::string PerUserFolder;   // "<base>/Quillpack/", empty in portable mode
  bool PerUserFolderCreated = false;
  // A limited file that other users may change was present and left unused: it would let
  // them choose, for example, the programs this user's session starts.
  bool LimitedFileRejected = false;
};

// Mount points of removable drives, in the order the mount table lists them.
std::vector<std::string> GetRemovableDrives(const TSystemView& sys = {});
// Whether the file system holding `path` lives on a removable drive.
bool IsOnRemovableDrive(const std::string& path, const TSystemView& sys = {});
bool IsPortableMode(const std::string& exePath, const TSettingsRule& rule, const TSystemView& sys = {});

// The per-user application-data base: $XDG_CONFIG_HOME, else ~/.config.
std::string PerUserConfigBase();

// Chooses the settings file for a program at `exePath`. A program counts as portable only
// when this user may write into its folder: an installed copy in a folder of root's (or on
// a read-only medium) keeps its settings in the per-user folder like every other program. The per-user folder is created
// (with missing parents) whenever the program is not portable, also in limited mode.
// The limited file counts only when it belongs to root or to this user and no one else
// may write it.
TSettingsLocation LocateSettingsFile(const std::string& exePath, const std::string& perUserBase,
                                     const TSettingsRule& rule, const TSystemView& sys = {});

}  // namespace qp
