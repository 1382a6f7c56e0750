#include "platform/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"

namespace qp::platform {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> SplitList(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find(sep, i);
    if (j == std::string::npos) j = text.size();
    parts.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The string escapes of a desktop entry value (\s \n \t \r \\).
std::string UnescapeValue(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char c = v[++i];
    switch (c) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += c; break;
    }
  }
  return out;
}

// Hands each "name=value" line of a desktop entry's main group to Take, in file order, split
// at its first "=", until Take returns true.
template <class F>
void WalkDesktopEntry(const std::string& path, F&& Take) {
  std::ifstream in(path);
  std::string line;
  bool main = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      main = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (main && eq != std::string::npos && Take(line.substr(0, eq), line.substr(eq + 1))) return;
  }
}

// A key's value in a desktop entry's main group; empty when there is none.
std::string DesktopEntryValue(const std::string& path, const std::string& key) {
  std::string value;
  WalkDesktopEntry(path, [&](const std::string& name, const std::string& raw) {
    if (name != key) return false;
    value = UnescapeValue(raw);
    return true;
  });
  return value;
}

std::string ExecOfDesktopFile(const std::string& path) { return DesktopEntryValue(path, "Exec"); }

// The user's message locale as the C library reads it: LC_ALL, LC_MESSAGES, then LANG.
std::string MessageLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (!Env(name).empty()) return Env(name);
  return {};
}

// A localised key of a desktop entry's main group: the best of key[lang_COUNTRY@MODIFIER],
// key[lang_COUNTRY], key[lang@MODIFIER], key[lang] for the locale, else the plain key.
std::string LocalizedDesktopEntryValue(const std::string& path, const std::string& key, const std::string& locale) {
  // lang_COUNTRY.ENCODING@MODIFIER: the encoding plays no part in the match.
  std::string lang = locale, country, modifier;
  if (const std::size_t at = lang.find('@'); at != std::string::npos) {
    modifier = lang.substr(at + 1);
    lang.erase(at);
  }
  if (const std::size_t dot = lang.find('.'); dot != std::string::npos) lang.erase(dot);
  if (const std::size_t us = lang.find('_'); us != std::string::npos) {
    country = lang.substr(us + 1);
    lang.erase(us);
  }
  std::vector<std::string> wanted;  // best first; the plain key last
  if (!lang.empty() && lang != "C" && lang != "POSIX") {
    if (!country.empty() && !modifier.empty()) wanted.push_back(lang + "_" + country + "@" + modifier);
    if (!country.empty()) wanted.push_back(lang + "_" + country);
    if (!modifier.empty()) wanted.push_back(lang + "@" + modifier);
    wanted.push_back(lang);
  }
  wanted.emplace_back();
  std::vector<std::string> found(wanted.size());
  std::vector<bool> have(wanted.size(), false);
  auto trim = [](const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
  };
  WalkDesktopEntry(path, [&](const std::string& rawName, const std::string& raw) {
    const std::string name = trim(rawName);
    std::string tag;  // empty: the plain key
    if (name != key) {
      if (name.size() <= key.size() + 2 || name.compare(0, key.size() + 1, key + "[") != 0 || name.back() != ']')
        return false;
      tag = name.substr(key.size() + 1, name.size() - key.size() - 2);
    }
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (wanted[i] == tag && !have[i]) {
        have[i] = true;
        found[i] = UnescapeValue(trim(raw));
      }
    return false;
  });
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (have[i] && !found[i].empty()) return found[i];
  return {};
}

// The file of a desktop id in the data folders ("a-b.desktop" may also be "a/b.desktop").
std::string FindDesktopFile(const std::string& id) {
  std::vector<std::string> dirs;
  std::string home = Env("XDG_DATA_HOME");
  if (home.empty() && !Env("HOME").empty()) home = Env("HOME") + "/.local/share";
  if (!home.empty()) dirs.push_back(home);
  std::string data = Env("XDG_DATA_DIRS");
  if (data.empty()) data = "/usr/local/share:/usr/share";
  for (const std::string& d : SplitList(data, ':'))
    if (!d.empty()) dirs.push_back(d);
  for (const std::string& d : dirs) {
    const std::string plain = d + "/applications/" + id;
    struct stat st {};
    if (::stat(plain.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return plain;
    std::string nested = id;
    for (char& c : nested)
      if (c == '-') c = '/';
    const std::string sub = d + "/applications/" + nested;
    if (::stat(sub.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return sub;
  }
  return {};
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) {
    const std::string abs = AbsolutePath(name);
    return IsExecutableFile(abs) ? abs : std::string();
  }
  for (const std::string& dir : SplitList(Env("PATH"), ':')) {
    if (dir.empty() || dir[0] != '/') continue;  // a relative PATH entry would depend on the current folder
    const std::string candidate = dir + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

std::string DesktopOpener() {
  const std::string found = FindProgram("xdg-open");
  return found.empty() ? std::string("/usr/bin/xdg-open") : found;
}

bool OpenWithDesktop(const std::string& path, int waitMs) {
  auto child = std::make_shared<ChildProcess>();
  SpawnOptions o;
  o.Program = DesktopOpener();
  o.Args = {path};
  o.MergeStderr = true;
  if (!child->Start(o)) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!child->Pump(static_cast<int>(left.count()), nullptr)) return child->ExitCode() == 0;
  }
  // Still running: it has taken the file over; its end is collected in the background.
  std::thread([child] { child->Finish(nullptr); }).detach();
  return true;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  const std::string path = FindProgram(program);
  return !path.empty() && StartDetached(path, args);
}

std::vector<std::string> InTerminal(const std::vector<std::string>& argv) {
  if (argv.empty()) return argv;
  std::string terminal = FindProgram("x-terminal-emulator");
  if (terminal.empty()) terminal = FindProgram("xterm");
  if (terminal.empty()) return argv;
  // The script is fixed; the program comes in as its positional parameters.
  std::vector<std::string> out{terminal, "-e", "/bin/sh", "-c",
                               "\"$@\"; status=$?; printf '\\n%s ' 'Press Enter to close this window.'; "
                               "read -r _; exit $status",
                               "sh"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::vector<std::string> ExpandDesktopExec(const std::string& exec, const std::string& file) {
  // Arguments are separated by blanks; a double-quoted argument keeps its blanks, and a
  // backslash inside quotes takes the next character as it is.
  std::vector<std::string> raw;
  std::vector<bool> quoted;
  std::string cur;
  bool inQuotes = false, have = false, wasQuoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (inQuotes) {
      if (c == '\\' && i + 1 < exec.size()) cur += exec[++i];
      else if (c == '"') inQuotes = false;
      else cur += c;
    } else if (c == '"') {
      inQuotes = have = wasQuoted = true;
    } else if (c == ' ' || c == '\t') {
      if (have) {
        raw.push_back(cur);
        quoted.push_back(wasQuoted);
      }
      cur.clear();
      have = wasQuoted = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) {
    raw.push_back(cur);
    quoted.push_back(wasQuoted);
  }
  std::vector<std::string> out;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const std::string& a = raw[k];
    if (!quoted[k] && (a == "%f" || a == "%F" || a == "%u" || a == "%U")) {
      out.push_back(file);
      continue;
    }
    std::string expanded;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] == '%' && i + 1 < a.size()) {
        const char code = a[++i];
        if (code == '%') expanded += '%';
        else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') expanded += file;
        // other field codes (%i %c %k and the deprecated ones) are dropped
      } else {
        expanded += a[i];
      }
    }
    if (!expanded.empty() || quoted[k]) out.push_back(expanded);
  }
  return out;
}

std::string DefaultApplicationFor(const std::string& mimeType) {
  const std::string mime = FindProgram("xdg-mime");
  if (mime.empty() || mimeType.empty()) return {};
  ChildProcess child;
  SpawnOptions o;
  o.Program = mime;
  o.Args = {"query", "default", mimeType};
  if (!child.Start(o)) return {};
  std::string id;
  child.Finish([&id](int stream, const char* data, std::size_t size) {
    if (stream == 1) id.append(data, size);
  });
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
  if (id.find('/') != std::string::npos || id.find('\n') != std::string::npos) return {};
  return id;
}

std::string DesktopEntryName(const std::string& file) {
  return LocalizedDesktopEntryValue(file, "Name", MessageLocale());
}

std::string DefaultApplicationName(const std::string& mimeType) {
  const std::string id = DefaultApplicationFor(mimeType);
  if (id.empty()) return {};
  const std::string entry = FindDesktopFile(id);
  const std::string name = entry.empty() ? std::string() : DesktopEntryName(entry);
  return name.empty() ? id : name;
}

std::vector<std::string> TextViewerCommand(const std::string& file) {
  const std::string id = DefaultApplicationFor("text/plain");
  if (id.empty()) return {};
  const std::string entry = FindDesktopFile(id);
  if (entry.empty()) return {};
  // A terminal program started without a terminal shows nothing and ends at once.
  if (DesktopEntryValue(entry, "Terminal") == "true") return {};
  std::vector<std::string> cmd = ExpandDesktopExec(ExecOfDesktopFile(entry), file);
  if (cmd.empty()) return {};
  bool hasFile = false;
  for (const std::string& a : cmd) hasFile = hasFile || a == file;
  if (!hasFile) cmd.push_back(file);
  return cmd;
}

}  // namespace qp::platform
