// The library's own read-only access to the settings and language files, and the rule that
// finds the settings file. The library is loaded into a file manager's process, so it links
// nothing of ours and only ever reads these files.
#pragma once

#include <string>
#include <vector>

namespace qp::shellext {

// A private-profile file read whole: "[section]" lines and "key=value" lines; section and key
// names compare without regard to ASCII case, the first of duplicates counts, blanks around
// names and values go, and one pair of matching quotes around a value goes. UTF-16 files with
// their byte-order mark are read as well as UTF-8 (with or without the mark).
class TProfileFile {
 public:
  // A file that cannot be read gives an empty profile (Exists() false).
  explicit TProfileFile(const std::string& fileName);
  // The profile in bytes as a file would hold them.
  static TProfileFile FromBytes(std::string bytes);
  bool Exists() const { return FExists; }
  // False when the key is missing.
  bool Find(const std::string& section, const std::string& key, std::string& value) const;

 private:
  struct TEntry {
    std::string Section, Key, Value;  // Section and Key in lower case
  };
  TProfileFile() = default;
  void Parse(std::string bytes);
  std::vector<TEntry> FEntries;
  bool FExists = false;
};

// The value of key, at most 2047 characters; the default when the file or the key is missing.
std::string ReadIniStringW(const std::string& section, const std::string& key, const std::string& defaultValue,
                           const std::string& fileName);
// An integer value, decimal or with a "$" or "0x" prefix hexadecimal; the default when the
// key is missing or holds no integer.
long ReadIniInteger(const TProfileFile& file, const std::string& section, const std::string& key, long defaultValue);

// Where the mount table and the kernel's device tree are read (empty: the system's own).
void SetSystemView(const std::string& mountInfo, const std::string& sysRoot);
// Mount points of the removable drives, in mount-table order.
std::vector<std::string> GetRemovableDrives();
// The library lies on a removable drive.
bool IsPortableMode(const std::string& libraryPath);

// Appends "/" to a non-empty path that lacks it; removes one trailing "/".
std::string IncludeBackslash(const std::string& path);
std::string RemoveTrailingBackslash(const std::string& path);
// The per-user application-data folder ($XDG_CONFIG_HOME, else ~/.config) with a trailing "/".
std::string GetSpecialFolderPath();

// The settings file for a library at libraryPath (the per-user folder is made when the
// library is not portable). The limited file beside the library counts only when it belongs
// to root or this user and nobody else may write it.
std::string SettingsFileName(const std::string& libraryPath);

}  // namespace qp::shellext
