#include "app/dialogs/BatchRun.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qp {

namespace fs = std::filesystem;

namespace {

// Every path below a folder; links are listed, never entered.
std::vector<std::string> Below(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return out;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    out.push_back(it->path().string());
  return out;
}

}  // namespace

TBatchSnapshot::TBatchSnapshot(std::string root) : root_(std::move(root)) {
  std::error_code ec;
  existed_ = fs::exists(fs::symlink_status(root_, ec));
  for (std::string& p : Below(root_)) paths_.insert(std::move(p));
}

void TBatchSnapshot::RemoveNew() const {
  if (root_.empty()) return;
  std::error_code ec;
  if (!existed_) {
    // The whole place is new: remove_all removes links themselves, not what they point to.
    fs::remove_all(root_, ec);
    return;
  }
  std::vector<std::string> fresh;
  for (std::string& p : Below(root_))
    if (!paths_.count(p)) fresh.push_back(std::move(p));
  // Deeper paths sort after their folders: remove from the end.
  std::sort(fresh.begin(), fresh.end());
  for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
    if (fs::is_directory(fs::symlink_status(*it, ec))) fs::remove_all(*it, ec);
    else fs::remove(*it, ec);
  }
}

void TBatchSnapshot::RemoveIfNewAndEmpty() const {
  std::error_code ec;
  if (root_.empty() || existed_ || !fs::is_directory(fs::symlink_status(root_, ec))) return;
  if (fs::is_empty(root_, ec) && !ec) fs::remove(root_, ec);
}

}  // namespace qp
