// The check of the extracting fuzz targets: beside the private target folder only the input
// may stand, and no link made below it may lead out of it.
#pragma once

#include <filesystem>
#include <string>

namespace qpfuzz {

inline void CheckTargetFolder(const std::string& WorkDir, const std::string& InputName, const std::string& Out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(WorkDir, ec)) {
    const fs::path n = e.path().filename();
    if (n != InputName && n != fs::path(Out).filename()) __builtin_trap();  // something left the target folder
  }
  const fs::path root = fs::path(Out).lexically_normal();
  for (auto it = fs::recursive_directory_iterator(Out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path to = fs::read_symlink(it->path(), ec);
    if (ec) break;
    const fs::path rel = (it->path().parent_path() / to).lexically_normal().lexically_relative(root);
    if (to.is_absolute() || rel.empty() || *rel.begin() == "..") __builtin_trap();  // a link out of the target
  }
}

}  // namespace qpfuzz
