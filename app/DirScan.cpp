/*
 * Walks folders depth first and reports matching files through callbacks. Execute checks the start
 * folder and notes its device; Walk then reads one folder, reports its files in sorted order and
 * calls itself for the sorted subfolders. The callbacks run inside the walk, so one of them may
 * call Cancel, which is looked at between the steps.
 */
#include "app/DirScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace qp {

bool TDADirScan::Accepts(const std::string& name, const std::vector<std::string>& extensions) {
  for (const std::string& ext : extensions) {
    if (ext.empty() || ext.size() > name.size()) continue;
    // For "a.tar.GZ" and ".gz" the comparison starts at 8 - 3 = 5, the last dot.
    const auto at = name.size() - ext.size();
    bool same = true;
    for (size_t i = 0; i < ext.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[at + i])) == std::tolower(static_cast<unsigned char>(ext[i]));
    if (same) return true;
  }
  return false;
}

void TDADirScan::Execute() {
  cancelled_ = false;
  std::string start = StartFolder;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  struct stat st {};
  if (start.empty() || stat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  Walk(start, 0, static_cast<unsigned long long>(st.st_dev));
}

void TDADirScan::Walk(const std::string& folder, int level, unsigned long long device) {
  if (cancelled_) return;
  if (OnNextDir) OnNextDir();
  // Checked again because OnNextDir may have handled a click that cancelled.
  if (cancelled_) return;
  if (OnDirFound) OnDirFound(folder);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> files, folders;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = prefix + name;
    // lstat does not follow links, so a link to a folder is never entered, while a link to a
    // regular file is still accepted below.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (static_cast<unsigned long long>(st.st_dev) == device) folders.push_back(path);
    } else if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
      if (Accepts(name, Extensions)) files.push_back(path);
    }
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& f : files) {
    if (cancelled_) return;
    if (OnFileFound) OnFileFound(f);
  }
  // The start folder is level 0, so Levels = 1 reads its direct subfolders and no deeper.
  if (!Recursive || level >= Levels) return;
  for (const std::string& f : folders) {
    if (cancelled_) return;
    Walk(f, level + 1, device);
  }
}

}  // namespace qp
