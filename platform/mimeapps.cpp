/*
 * Answers file-type questions by parsing the desktop's text files on each call; nothing is cached,
 * so a change on disk shows at the next call. Lookups walk folder lists with the user's folder
 * first, so that its entries can override the system's. ReadLines, KeyFileValue and SplitIds do
 * the reading, while changes go through EditUserList, which rewrites the user's own mimeapps.list.
 * DefaultDesktopEntry accepts an id only once FindDesktopEntry has found its file.
 */
#include "platform/mimeapps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fileops.h"
#include "platform/launch.h"

namespace qp::platform {

namespace {

// A relative value counts as unset, so callers put their default in its place and the paths built
// here stay absolute.
std::string EnvPath(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string Home() {
  const char* h = std::getenv("HOME");
  return h && h[0] == '/' ? std::string(h) : std::string("/");
}

// An unset or empty variable takes the fallback; relative and empty parts are dropped: "/a::b:/c"
// gives "/a" and "/c".
std::vector<std::string> SplitList(const char* value, const std::string& fallback) {
  std::string s = value && value[0] ? value : fallback;
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, ':');)
    if (!part.empty() && part[0] == '/') out.push_back(part);
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that cannot be opened gives no lines, which the lookups treat like a file without the
// key. A carriage return at a line's end goes, so it does not become part of a value.
std::vector<std::string> ReadLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<std::string> SplitIds(const std::string& value) {
  std::vector<std::string> ids;
  std::stringstream in(value);
  for (std::string id; std::getline(in, id, ';');)
    if (!Trim(id).empty()) ids.push_back(Trim(id));
  return ids;
}

std::string JoinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += id + ";";
  return out;
}

// The value of `key` in `group` of a key file; false when missing.
bool KeyFileValue(const std::vector<std::string>& lines, const std::string& group, const std::string& key,
                  std::string& value) {
  // The first match wins. Group headers are compared whole, so a key in [Desktop Action x] is not
  // taken for one in [Desktop Entry].
  bool inGroup = false;
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[" + group + "]";
      continue;
    }
    const size_t eq = line.find('=');
    if (inGroup && eq != std::string::npos && Trim(line.substr(0, eq)) == key) {
      value = Trim(line.substr(eq + 1));
      return true;
    }
  }
  return false;
}

// The mimeapps.list files in the order they take precedence.
std::vector<std::string> MimeAppsLists() {
  // For XDG_CURRENT_DESKTOP "One:Two" each folder yields one-mimeapps.list, two-mimeapps.list and
  // then mimeapps.list, so a desktop's own file outranks the general one beside it.
  std::vector<std::string> desktops;
  if (const char* d = std::getenv("XDG_CURRENT_DESKTOP")) {
    std::stringstream in(d);
    for (std::string name; std::getline(in, name, ':');)
      if (!name.empty()) desktops.push_back(Lower(name));
  }
  std::vector<std::string> files;
  auto addFolder = [&](const std::string& dir) {
    for (const std::string& desk : desktops) files.push_back(dir + "/" + desk + "-mimeapps.list");
    files.push_back(dir + "/mimeapps.list");
  };
  addFolder(XdgConfigHome());
  for (const std::string& d : XdgConfigDirs()) addFolder(d);
  addFolder(XdgDataHome() + "/applications");
  for (const std::string& d : XdgDataDirs()) addFolder(d + "/applications");
  return files;
}

std::string UserMimeAppsList() { return XdgConfigHome() + "/mimeapps.list"; }

// Rewrites the ids of `mimeType` in `group` with `edit`; an empty result drops the line.
template <class Edit>
bool EditUserList(const std::string& mimeType, const std::string& group, Edit edit) {
  // `edit` is called once: with the ids of the first matching line, or with an empty list when
  // there is no such line. The other lines keep their text and order, comments included.
  const std::string file = UserMimeAppsList();
  std::vector<std::string> lines = ReadLines(file);
  bool inGroup = false, done = false;
  size_t groupEnd = std::string::npos;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
    if (!line.empty() && line[0] == '[') {
      // The index of the header that follows the group; it stays npos when the group is the last
      // in the file or absent.
      if (inGroup && groupEnd == std::string::npos) groupEnd = i;
      inGroup = line == "[" + group + "]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos || Trim(line.substr(0, eq)) != mimeType) continue;
    const std::vector<std::string> ids = edit(SplitIds(line.substr(eq + 1)));
    // Erasing shifts the later indexes, so the loop must not go on after this; the break below
    // sees to it.
    if (ids.empty()) lines.erase(lines.begin() + long(i));
    else lines[i] = mimeType + "=" + JoinIds(ids);
    done = true;
    break;
  }
  if (!done) {
    const std::vector<std::string> ids = edit(std::vector<std::string>{});
    if (ids.empty()) return true;
    const std::string entry = mimeType + "=" + JoinIds(ids);
    bool haveGroup = false;
    for (const std::string& l : lines) haveGroup = haveGroup || Trim(l) == "[" + group + "]";
    if (!haveGroup) {
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + group + "]");
      lines.push_back(entry);
    } else if (groupEnd == std::string::npos) {
      lines.push_back(entry);
    } else {
      // Before the blank lines that close the group.
      size_t at = groupEnd;
      while (at > 0 && Trim(lines[at - 1]).empty()) --at;
      // With the group's header at index 0, an entry at 1, a blank at 2 and the next header at 3,
      // `at` goes from 3 to 2 and the new entry lands before the blank.
      lines.insert(lines.begin() + long(at), entry);
    }
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  // XdgConfigHome is absolute, so rfind finds a slash. mkdir makes just the last folder level and
  // its result is ignored, since it also fails when the folder exists.
  const std::string dir = file.substr(0, file.rfind('/'));
  ::mkdir(dir.c_str(), 0700);
  return WriteFileReplacing(file, text.data(), text.size());
}

}  // namespace

std::string XdgConfigHome() {
  const std::string v = EnvPath("XDG_CONFIG_HOME");
  return v.empty() ? Home() + "/.config" : v;
}

std::string XdgDataHome() {
  const std::string v = EnvPath("XDG_DATA_HOME");
  return v.empty() ? Home() + "/.local/share" : v;
}

std::vector<std::string> XdgConfigDirs() { return SplitList(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg"); }

std::vector<std::string> XdgDataDirs() {
  return SplitList(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share");
}

// Keeps two candidates: `best`, the exact-case match within the current folder, and `caseless`,
// the heaviest match across the folders read. For ".ZIP" the line "50:application/zip:*.zip" fails
// the exact test but matches in lower case with weight 50; it is the answer if no folder lists
// "*.ZIP" itself and no caseless match weighs more.
std::string MimeTypeForExtension(const std::string& ext) {
  if (ext.size() < 2 || ext[0] != '.') return {};
  const std::string glob = "*" + ext;
  const std::string lowerGlob = Lower(glob);
  std::vector<std::string> folders{XdgDataHome()};
  for (const std::string& d : XdgDataDirs()) folders.push_back(d);
  std::string caseless;
  int caselessWeight = -1;
  for (const std::string& folder : folders) {
    int bestWeight = -1;
    std::string best;
    for (const std::string& line : ReadLines(folder + "/mime/globs2")) {
      // weight:type:glob[:flags]
      if (line.empty() || line[0] == '#') continue;
      std::stringstream in(line);
      std::string weight, type, pattern, flags;
      std::getline(in, weight, ':');
      std::getline(in, type, ':');
      std::getline(in, pattern, ':');
      std::getline(in, flags);
      const int w = std::atoi(weight.c_str());
      // Both tests use a strict ">", so among equal weights the earlier line, and for `caseless`
      // the earlier folder, is kept. The "cs" flag bars a glob from the caseless match only.
      if (pattern == glob && w > bestWeight) {
        bestWeight = w;
        best = type;
      } else if (flags.find("cs") == std::string::npos && Lower(pattern) == lowerGlob && w > caselessWeight) {
        caselessWeight = w;
        caseless = type;
      }
    }
    // The user's database comes first; a folder that names the glob settles it.
    if (!best.empty()) return best;
  }
  return caseless;
}

std::string FindDesktopEntry(const std::string& id) {
  // A slash would let the id name a file outside the applications folders.
  if (id.empty() || id.find('/') != std::string::npos) return {};
  std::vector<std::string> folders{XdgDataHome()};
  for (const std::string& d : XdgDataDirs()) folders.push_back(d);
  for (const std::string& folder : folders) {
    const std::string file = folder + "/applications/" + id;
    if (IsFile(file)) return file;
  }
  return {};
}

// Undoes the escapes in one pass from left to right: two backslashes and an "n" become one
// backslash and "n", not a line break. A single backslash at the very end is kept.
std::string DesktopEntryValue(const std::string& file, const std::string& key) {
  std::string raw;
  if (!KeyFileValue(ReadLines(file), "Desktop Entry", key, raw)) return {};
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    switch (raw[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += raw[i];
    }
  }
  return out;
}

std::string DesktopEntryProgram(const std::string& file) {
  const std::vector<std::string> cmd = ExpandDesktopExec(DesktopEntryValue(file, "Exec"), "");
  if (cmd.empty()) return {};
  return FindProgram(cmd[0]);
}

std::string DefaultDesktopEntry(const std::string& mimeType) {
  for (const std::string& list : MimeAppsLists()) {
    std::string value;
    if (!KeyFileValue(ReadLines(list), "Default Applications", mimeType, value)) continue;
    // A list whose ids all lack a desktop entry does not end the search; the next list is tried.
    for (const std::string& id : SplitIds(value))
      if (!FindDesktopEntry(id).empty()) return id;
  }
  return {};
}

// Ids are returned without a check that their desktop entries exist. Read before AddUserDefault,
// which replaces the line, the result can serve as `restore` for RemoveUserDefault.
std::vector<std::string> UserDefaults(const std::string& mimeType) {
  std::string value;
  if (!KeyFileValue(ReadLines(UserMimeAppsList()), "Default Applications", mimeType, value)) return {};
  return SplitIds(value);
}

bool AddUserDefault(const std::string& mimeType, const std::string& id) {
  auto only = [&](const std::vector<std::string>&) { return std::vector<std::string>{id}; };
  auto putFirst = [&](std::vector<std::string> ids) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    ids.insert(ids.begin(), id);
    return ids;
  };
  auto takeOut = [&](std::vector<std::string> ids) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    return ids;
  };
  // Each call reads and writes the file anew, so each works on the result of the one before. A
  // failed write stops the rest, and the edits already written stay.
  return EditUserList(mimeType, "Default Applications", only) &&
         EditUserList(mimeType, "Added Associations", putFirst) &&
         EditUserList(mimeType, "Removed Associations", takeOut);
}

bool RemoveUserDefault(const std::string& mimeType, const std::string& id, const std::vector<std::string>& restore) {
  auto takeOut = [&](std::vector<std::string> ids) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    return ids;
  };
  auto putLast = [&](std::vector<std::string> ids) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    ids.push_back(id);
    return ids;
  };
  auto takeOutOrRestore = [&](std::vector<std::string> ids) {
    ids = takeOut(std::move(ids));
    // With the line "a.desktop;", id "a.desktop" and `restore` {"b.desktop", "a.desktop"}, the
    // line becomes "b.desktop;". The id is filtered from `restore` too, so it cannot come back
    // that way; if nothing is left, the line goes.
    if (ids.empty()) ids = takeOut(restore);
    return ids;
  };
  return EditUserList(mimeType, "Default Applications", takeOutOrRestore) &&
         EditUserList(mimeType, "Added Associations", takeOut) &&
         EditUserList(mimeType, "Removed Associations", putLast);
}

std::vector<std::string> UserDefaultTypes(const std::string& id) {
  std::vector<std::string> types;
  bool inGroup = false;
  for (const std::string& raw : ReadLines(UserMimeAppsList())) {
    const std::string line = Trim(raw);
    if (!line.empty() && line[0] == '[') {
      inGroup = line == "[Default Applications]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    const std::vector<std::string> ids = SplitIds(line.substr(eq + 1));
    if (!ids.empty() && ids.front() == id) types.push_back(Trim(line.substr(0, eq)));
  }
  return types;
}

std::string QuoteExecArgument(const std::string& arg) {
  // Quoted only when it must be: some desktop tools take an unquoted program name as it is.
  const bool plain = !arg.empty() && arg.find_first_of(" \t\n\r\"'\\><~|&;$*?#()`=") == std::string::npos;
  // A path a$b passes through two layers: quoting gives "a\$b" with one backslash, and the
  // key-file pass below doubles it to "a\\$b". A percent sign alone needs no quotes: 50% becomes
  // 50%%. An empty argument becomes a pair of quotes.
  std::string quoted = plain ? std::string() : "\"";
  for (char c : arg) {
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (!plain) quoted += '"';
  // The key file's own escapes come on top: every backslash is written twice.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

}  // namespace qp::platform
