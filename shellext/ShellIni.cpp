/*
 * Parses ini-style files and works out where the settings file lies. Parse brings the bytes to
 * UTF-8 and then to a flat list of entries in file order; Find scans that list from the front, and
 * the string and integer readers build on Find. The drive and settings-path functions share one
 * system view, guarded by ViewLock, which they pass on as a copy.
 */
#include "shellext/ShellIni.h"

#include "common/SettingsLocation.h"
#include "common/Utf8.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace qp::shellext {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// UTF-16 (little- or big-endian) to UTF-8; a lone surrogate becomes U+FFFD.
std::string FromUtf16(const std::string& bytes, std::size_t start, bool bigEndian) {
  std::string out;
  auto unit = [&](std::size_t i) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  // A trailing odd byte is dropped, as it makes no whole unit.
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The extra step of two then skips the second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// At most n characters of UTF-8 text (never splitting a character).
std::string CutCharacters(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes are counted. The cut
    // falls on the lead byte of character n + 1: "aéz" with n = 2 is cut at byte 3, after both
    // bytes of "é".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars++ == n) return s.substr(0, i);
  }
  return s;
}

std::mutex ViewLock;
TSystemView View;

// Returns a copy, so callers can read files with it after the lock is gone.
TSystemView CurrentView() {
  std::lock_guard<std::mutex> g(ViewLock);
  return View;
}

}  // namespace

TProfileFile::TProfileFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return;
  FExists = true;
  Parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

TProfileFile TProfileFile::FromBytes(std::string bytes) {
  TProfileFile file;
  // Set even for empty bytes: Exists() tells that there was a source, not that it held entries.
  file.FExists = true;
  file.Parse(std::move(bytes));
  return file;
}

void TProfileFile::Parse(std::string bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    text = FromUtf16(bytes, 2, false);
  else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
           static_cast<unsigned char>(bytes[1]) == 0xFF)
    text = FromUtf16(bytes, 2, true);
  else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text = bytes.substr(3);
  else
    text = std::move(bytes);

  // Entries before the first header are filed under the empty section name.
  std::string section;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    // A ";" starts a comment only at the front of a line; later in the line it stays part of the
    // value.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      // A header without "]" takes the rest of the line, so "[Main" and "[Main] x" both name the
      // section "main".
      section = Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      continue;
    }
    // The first "=" splits the line, so a value may hold more of them.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = Trim(line.substr(eq + 1));
    // The size test keeps a lone quote from matching itself. Trimming came first, so blanks inside
    // the quotes survive.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    FEntries.push_back({section, Lower(Trim(line.substr(0, eq))), value});
  }
}

bool TProfileFile::Find(const std::string& section, const std::string& key, std::string& value) const {
  // Parse stored the names in lower case, so lowering the arguments once is enough for the exact
  // comparison below.
  const std::string s = Lower(section), k = Lower(key);
  for (const TEntry& e : FEntries) {
    if (e.Section == s && e.Key == k) {
      value = CutCharacters(e.Value, 2047);
      return true;
    }
  }
  return false;
}

std::string ReadIniStringW(const std::string& section, const std::string& key, const std::string& defaultValue,
                           const std::string& fileName) {
  const TProfileFile file(fileName);
  std::string value;
  return file.Find(section, key, value) ? value : defaultValue;
}

// Takes an optional sign, then an optional prefix, then digits up to the end of the text: "$1F"
// gives 31, "-0x10" gives -16, and "12ab" gives the default.
long ReadIniInteger(const TProfileFile& file, const std::string& section, const std::string& key, long defaultValue) {
  std::string text;
  if (!file.Find(section, key, text)) return defaultValue;
  int base = 10;
  std::size_t start = 0;
  bool negative = false;
  if (start < text.size() && (text[start] == '-' || text[start] == '+')) negative = text[start++] == '-';
  if (text.compare(start, 1, "$") == 0) {
    base = 16;
    start += 1;
  } else if (text.compare(start, 2, "0x") == 0 || text.compare(start, 2, "0X") == 0) {
    base = 16;
    start += 2;
  }
  // An empty value, or a sign or prefix with nothing after it, holds no number.
  if (start >= text.size()) return defaultValue;
  // strtol reports overflow through errno and does not clear it on success, so an old error would
  // otherwise spoil a good value.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str() + start, &end, base);
  // strtol itself skips blanks and takes a sign; the first-character test shuts out such text
  // after our own sign, as in "--5".
  if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(text[start]))) return defaultValue;
  return negative ? -v : v;
}

void SetSystemView(const std::string& mountInfo, const std::string& sysRoot) {
  std::lock_guard<std::mutex> g(ViewLock);
  View.MountInfo = mountInfo.empty() ? "/proc/self/mountinfo" : mountInfo;
  View.SysRoot = sysRoot.empty() ? "/sys" : RemoveTrailingBackslash(sysRoot);
}

// The qualified name reaches the function in the outer namespace; unqualified, the call would look
// in this one first.
std::vector<std::string> GetRemovableDrives() { return qp::GetRemovableDrives(CurrentView()); }

bool IsPortableMode(const std::string& libraryPath) { return qp::IsOnRemovableDrive(libraryPath, CurrentView()); }

std::string IncludeBackslash(const std::string& path) {
  return !path.empty() && path.back() != '/' ? path + "/" : path;
}

std::string RemoveTrailingBackslash(const std::string& path) {
  return !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

std::string GetSpecialFolderPath() {
  // A variable that is unset or not an absolute path is passed over, and the next source is tried;
  // the user database comes last.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return IncludeBackslash(x);
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return IncludeBackslash(h) + ".config/";
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return IncludeBackslash(pw->pw_dir) + ".config/";
  return {};
}

std::string SettingsFileName(const std::string& libraryPath) {
  // The shell helper's variant of the one rule: portable only on a removable drive.
  TSettingsRule rule;
  rule.PortableWhenShellHelperMissing = false;
  const std::string appData = GetSpecialFolderPath();
  // Without a per-user folder no settings file is looked for, and the caller gets an empty name.
  if (appData.empty()) return {};
  return LocateSettingsFile(libraryPath, appData, rule, CurrentView()).FileName;
}

}  // namespace qp::shellext
