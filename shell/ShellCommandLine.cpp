#include "shell/ShellCommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/base/DateTime.h"

namespace qp::shell {

namespace {

struct TVerbRow {
  const char* Text;
  TShellVerb Verb;
  int ListArg;
};

// In the order the verbs are tested.
const TVerbRow kVerbs[] = {
    {"-e", TShellVerb::Extract, 0},           {"-eth", TShellVerb::ExtractHere, 0},
    {"-ethl", TShellVerb::ExtractListHere, 2}, {"-ethll", TShellVerb::ExtractListTo, 2},
    {"-ets", TShellVerb::ExtractListSep, 2},   {"-etss", TShellVerb::ExtractListSepTo, 2},
    {"-et", TShellVerb::ExtractTo, 0},         {"-etl", TShellVerb::ExtractToList, 2},
    {"-at", TShellVerb::AddDialog, 3},         {"-m", TShellVerb::Mail, 0},
    {"-a", TShellVerb::AddOne, 0},             {"-asz", TShellVerb::AddOne7z, 0},
    {"-sfx", TShellVerb::Sfx, 0},              {"-al", TShellVerb::AddList, 3},
    {"-alsz", TShellVerb::AddList7z, 3},       {"-amex", TShellVerb::AddMailAsk, 3},
    {"-am", TShellVerb::AddMail, 3},
};

// The path without the last extension of its file-name part.
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

bool ParseWhole(const std::string& text, long long& value) {
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  const auto r = std::from_chars(b, e, value);
  return r.ec == std::errc() && r.ptr == e && b != e;
}

// A day count as the main program writes it: C-locale decimal point.
bool ParseDayCount(const std::string& text, double& value) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> value;
  if (in.fail()) return false;
  in >> std::ws;
  return in.eof() && std::isfinite(value);
}

// Text of full paths, one a line: no zero byte, and every line that is not empty starts
// with "/". Read until the first sign of something else.
bool ReadsAsList(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  bool lineStart = true, list = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) list = false;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && list; ++i) {
      const char c = buffer[i];
      if (c == '\0') list = false;
      else if (lineStart && c != '/' && c != '\r' && c != '\n') list = false;
      lineStart = c == '\n';
    }
    if (!list) break;
  }
  ::close(fd);
  return list;
}

}  // namespace

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

TShellVerb VerbFromArgument(const std::string& argument) {
  for (const TVerbRow& r : kVerbs)
    if (argument == r.Text) return r.Verb;
  return TShellVerb::None;
}

const char* VerbText(TShellVerb verb) {
  for (const TVerbRow& r : kVerbs)
    if (r.Verb == verb) return r.Text;
  return "";
}

bool IsExtractionVerb(TShellVerb verb) {
  switch (verb) {
    case TShellVerb::Extract:
    case TShellVerb::ExtractHere:
    case TShellVerb::ExtractListHere:
    case TShellVerb::ExtractListTo:
    case TShellVerb::ExtractListSep:
    case TShellVerb::ExtractListSepTo: return true;
    default: return false;
  }
}

int ListArgument(TShellVerb verb) {
  for (const TVerbRow& r : kVerbs)
    if (r.Verb == verb) return r.ListArg;
  return 0;
}

std::string ExtractTarget(TShellVerb verb, const std::vector<std::string>& params, const std::string& archive,
                          const std::string& firstListed) {
  const std::string p3 = params.size() >= 2 ? params[1] : std::string();
  switch (verb) {
    case TShellVerb::Extract:
    case TShellVerb::ExtractHere: return WithSlash(!p3.empty() ? p3 : FolderPart(archive));
    case TShellVerb::ExtractListHere: return FolderPart(firstListed);
    case TShellVerb::ExtractListTo: return WithSlash(p3);
    case TShellVerb::ExtractListSep: return WithSlash(WithoutExtension(archive));
    case TShellVerb::ExtractListSepTo: return WithSlash(p3) + WithoutExtension(NamePart(archive)) + "/";
    default: return {};
  }
}

std::string NearestExistingFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (;;) {
    struct stat st;
    if (!p.empty() && ::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? WithSlash(p) : std::string();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return "./";
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

bool FolderWritable(const std::string& folder) {
  if (folder.empty()) return false;
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool ReadListFile(const std::string& name, std::vector<std::string>& lines) {
  lines.clear();
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return !in.bad();
}

uid_t ListOwner() {
  // The elevated copy runs as root for the user who started it; that user's list is its own.
  if (::geteuid() == 0)
    if (const char* by = std::getenv("PKEXEC_UID")) {
      unsigned long uid = 0;
      const char* end = by + std::strlen(by);
      if (*by && std::from_chars(by, end, uid).ptr == end) return static_cast<uid_t>(uid);
    }
  return ::getuid();
}

void RemoveListFile(const std::string& name) {
  if (name.empty()) return;
  struct stat st;
  // Only a plain file of the user who handed it over: the list argument is a path anybody
  // may type, and the elevated copy could otherwise delete any file at all.
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ListOwner()) return;
  // Nor a file that is no list: an archive or a document named where a list belongs (a
  // mistyped verb) is the user's data.
  if (!ReadsAsList(name)) return;
  ::unlink(name.c_str());
  // The context menu gives every list file a private folder of its own: gone with its file.
  std::string folder = FolderPart(name);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string leaf = NamePart(folder);
  if (leaf.size() != 9 || leaf.compare(0, 3, "qp_") != 0) return;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::rmdir(folder.c_str());  // only when empty
}

std::string WriteListFile(const std::vector<std::string>& lines) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = WithSlash(tmp && *tmp ? tmp : "/tmp") + "qp_XXXXXX";
  if (!::mkdtemp(folder.data())) return {};
  const std::string name = folder + "/list.tmp";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  std::size_t done = 0;
  while (fd >= 0 && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = fd >= 0 && ::close(fd) == 0 && done == text.size();
  if (written) return name;
  ::unlink(name.c_str());
  ::rmdir(folder.c_str());
  return {};
}

bool LoaderDue(const std::string& reload, const std::string& last, double now) {
  long long days = 0;
  double lastDay = 0;
  if (!ParseWhole(reload.empty() ? "0" : reload, days)) days = 0;
  if (!ParseDayCount(last.empty() ? "0" : last, lastDay)) lastDay = 0;
  return static_cast<double>(days) < std::trunc(now - lastDay) + 1;
}

double DayCountNow() { return UnixTimeToDateTime(static_cast<int64_t>(std::time(nullptr))); }

}  // namespace qp::shell
