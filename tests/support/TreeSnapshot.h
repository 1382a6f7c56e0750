// A folder tree as the tests compare it. Every entry is filed under its own path relative to
// the root, taken lexically (fs::relative resolves links and would file a link under its
// target's name, where it hides that file), and links are never followed: a link is an entry
// of its own with its target's text, so a link to a folder neither loops nor brings in the
// target's files.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "tests/support/TestSupport.h"

namespace qp::test {

struct TTreeEntry {
  enum TKind { File, Folder, Link, Other } Kind = Other;
  std::string Data;  // a file's content, a link's target
  mode_t Mode = 0;   // permission bits
  time_t MTime = 0;
  bool operator==(const TTreeEntry& o) const { return Kind == o.Kind && Data == o.Data; }
};

// Path below Root (generic form, "/" between folders) -> entry; the root itself is not listed.
// A root that does not exist gives an empty map.
inline std::map<std::string, TTreeEntry> TreeSnapshot(const std::filesystem::path& Root) {
  namespace fs = std::filesystem;
  std::map<std::string, TTreeEntry> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(Root, ec))) return out;
  // Without follow_directory_symlink: a link to a folder is listed, not entered.
  for (auto it = fs::recursive_directory_iterator(Root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    TTreeEntry e;
    e.Mode = st.st_mode & 07777;
    e.MTime = st.st_mtim.tv_sec;
    if (S_ISLNK(st.st_mode)) {
      e.Kind = TTreeEntry::Link;
      e.Data = fs::read_symlink(p, ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      e.Kind = TTreeEntry::Folder;
    } else if (S_ISREG(st.st_mode)) {
      e.Kind = TTreeEntry::File;
      e.Data = ReadFile(p);
    }
    out[p.lexically_relative(Root).generic_string()] = e;
  }
  return out;
}

// The tree as path -> content, for tests that compare contents: a file's bytes, a link as
// "-> <target>", a fifo or device as "(special file)", and with Folders set each folder as "<path>/" -> "".
inline std::map<std::string, std::string> TreeContents(const std::filesystem::path& Root, bool Folders) {
  std::map<std::string, std::string> out;
  for (const auto& [name, e] : TreeSnapshot(Root)) {
    if (e.Kind == TTreeEntry::Folder) {
      if (Folders) out[name + "/"] = "";
    } else if (e.Kind == TTreeEntry::Link) {
      out[name] = "-> " + e.Data;
    } else if (e.Kind == TTreeEntry::Other) {
      out[name] = "(special file)";
    } else {
      out[name] = e.Data;
    }
  }
  return out;
}

}  // namespace qp::test
