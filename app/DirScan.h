// The directory scanner of the favourites browser: reports the files of a folder (or of a
// whole tree) whose names end with one of the accepted extensions. A tree walk never follows
// a link to a folder, stays on the file system it started on and stops at a depth limit, so
// that a search from a mount point ends and never loops.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qp {

class TDADirScan {
public:
  std::string StartFolder;
  bool Recursive = false;
  int Levels = 50;  // folder levels below the start folder that a recursive scan enters
  std::vector<std::string> Extensions;  // ".zip", ".tar.gz", ...

  std::function<void(const std::string& path)> OnFileFound;
  std::function<void(const std::string& folder)> OnDirFound;  // every folder entered, the start included
  // Called once per folder before it is read (the caller pumps its window messages there).
  std::function<void()> OnNextDir;

  // Walks from StartFolder; folders it cannot read are passed over. Stops early on Cancel.
  void Execute();
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }

  // Whether a file name ends with one of the extensions, compared without regard to case.
  static bool Accepts(const std::string& name, const std::vector<std::string>& extensions);

private:
  void Walk(const std::string& folder, int level, unsigned long long device);
  bool cancelled_ = false;
};

}  // namespace qp
