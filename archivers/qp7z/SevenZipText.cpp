/*
 * Turns the text 7zz prints into values the archiver library acts on. ParseListing builds the
 * member records, whose time strings go through ParseTime only when a caller needs them. Progress
 * lines are read one at a time. Messages pass through ErrorLines first, and NamedIn then looks up
 * a path in the lines it kept. LinkStaysInside judges a link's text alone, without touching the
 * disk. Nothing is shared between calls, so each result depends only on the arguments.
 */
#include "archivers/qp7z/SevenZipText.h"

#include <algorithm>
#include <cstdlib>

namespace qp::sevenzip {

void ParseListing(const std::string& Text, TListing& L) {
  std::size_t pos = Text.find("\n----------\n");
  const std::size_t head = Text.find("\n--\n");
  if (head != std::string::npos) {
    const std::size_t t = Text.find("\nType = ", head);
    // A Type beyond the dashed line would come from the member blocks, so it is refused; a listing
    // without that line still gets its type.
    if (t != std::string::npos && (pos == std::string::npos || t < pos)) {
      const std::size_t e = Text.find('\n', t + 8);
      L.Type = Text.substr(t + 8, e - t - 8);
    }
  }
  if (pos == std::string::npos) return;
  // Skips the separator just found: ten dashes and the two line breaks around them.
  pos += 12;
  TMember m;
  bool have = false;
  while (pos <= Text.size()) {
    std::size_t end = Text.find('\n', pos);
    if (end == std::string::npos) end = Text.size();
    const std::string line = Text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) {
      // A blank line closes a block, and a block that had no Path is dropped. Fields start afresh,
      // so none leak into the next member.
      if (have) L.Members.push_back(m);
      m = TMember();
      have = false;
      if (end == Text.size()) break;
      continue;
    }
    // Only the first " = " splits, so "Path = a = b" keeps the name "a = b".
    const std::size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
    if (key == "Path") {
      m.Path = value;
      have = true;
    } else if (key == "Size") {
      m.Size = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "Packed Size") {
      m.Packed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "Modified") {
      m.Modified = value;
    } else if (key == "Created") {
      m.Created = value;
    } else if (key == "Accessed") {
      m.Accessed = value;
    } else if (key == "Attributes") {
      m.Attributes = value;
      // Attributes without a leading D leave the flag alone, while a Folder line overwrites it
      // either way.
      if (!value.empty() && value[0] == 'D') m.Folder = true;
    } else if (key == "Folder") {
      m.Folder = value == "+";
    } else if (key == "CRC") {
      m.Crc = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
      // Keeps an empty CRC field apart from a real CRC of 0.
      m.HasCrc = !value.empty();
    } else if (key == "Encrypted") {
      m.Encrypted = value == "+";
    } else if (key == "Method") {
      m.Method = value;
    }
  }
  // Text that ends without a blank line still has its last member open here.
  if (have) L.Members.push_back(m);
}

namespace {

// Up to MaxDigits decimal digits at S[At]; false when there are none or more.
bool Digits(const std::string& S, std::size_t& At, std::size_t MaxDigits, int& Value) {
  std::size_t n = 0;
  Value = 0;
  while (At < S.size() && S[At] >= '0' && S[At] <= '9') {
    // The cap also keeps Value from overflowing: with MaxDigits 4, "20245" fails at its fifth
    // digit.
    if (++n > MaxDigits) return false;
    Value = Value * 10 + (S[At++] - '0');
  }
  return n > 0;
}

bool Expect(const std::string& S, std::size_t& At, char C) {
  if (At >= S.size() || S[At] != C) return false;
  ++At;
  return true;
}

}  // namespace

bool ParseTime(const std::string& S, std::tm& T, uint32_t& Ticks) {
  T = std::tm{};
  Ticks = 0;
  std::size_t at = 0;
  int year, mon, day, hour, min, sec;
  // Each step starts where the previous one left at, and the first mismatch ends the chain, so the
  // parts are read only once all are set.
  if (!Digits(S, at, 4, year) || !Expect(S, at, '-') || !Digits(S, at, 2, mon) ||
      !Expect(S, at, '-') || !Digits(S, at, 2, day) || !Expect(S, at, ' ') ||
      !Digits(S, at, 2, hour) || !Expect(S, at, ':') || !Digits(S, at, 2, min) ||
      !Expect(S, at, ':') || !Digits(S, at, 2, sec))
    return false;
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > 60) return false;
  if (at < S.size() && S[at] == '.') {
    ++at;
    std::string frac;
    while (at < S.size() && frac.size() < 7 && S[at] >= '0' && S[at] <= '9') frac += S[at++];
    // Padding on the right makes the digits count 100 ns units: ".5" becomes "5000000", half a
    // second. Digits past the seventh are ignored.
    frac.resize(7, '0');
    Ticks = static_cast<uint32_t>(std::strtoul(frac.c_str(), nullptr, 10));
  }
  T.tm_year = year - 1900;
  T.tm_mon = mon - 1;
  T.tm_mday = day;
  T.tm_hour = hour;
  T.tm_min = min;
  T.tm_sec = sec;
  T.tm_isdst = -1;
  return true;
}

// Percent is left untouched when the result is false, but Name is cleared in every case. For "37%
// 2 + name", rest is " 2 + name": the count 2 is skipped, k lands on "+", and the name starts two
// characters later.
bool ParseProgressLine(const std::string& L, int& Percent, std::string& Name) {
  Name.clear();
  std::size_t i = L.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  std::size_t j = i;
  while (j < L.size() && L[j] >= '0' && L[j] <= '9') ++j;
  if (j == i || j >= L.size() || L[j] != '%') return false;
  // More than three digits is no percent 7zz writes; it is read as a full one.
  Percent = j - i > 3 ? 100 : std::min(100, std::atoi(L.substr(i, j - i).c_str()));
  const std::string rest = L.substr(j + 1);
  // An optional file count, then the operation's sign and the name.
  std::size_t k = rest.find_first_not_of(' ');
  if (k != std::string::npos && rest[k] >= '0' && rest[k] <= '9') {
    while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') ++k;
    k = rest.find_first_not_of(' ', k);
  }
  if (k != std::string::npos && k + 2 < rest.size() && rest[k + 1] == ' ')
    Name = rest.substr(k + 2);
  while (!Name.empty() && Name.back() == ' ') Name.pop_back();
  return true;
}

std::vector<std::string> ErrorLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < Text.size()) {
    std::size_t end = Text.find('\n', pos);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Looking from position 0 matches only at the start of the line, so the same words inside an
    // entry name do not count.
    if (line.rfind("ERROR: ", 0) == 0) lines.push_back(std::move(line));
  }
  return lines;
}

bool NamedIn(const std::vector<std::string>& Lines, const std::string& Path) {
  const std::string field = " : " + Path;
  for (const std::string& l : Lines) {
    // Goes on after a failed hit, because the field may first appear as the start of a longer
    // name: "a.txt" must not match " : a.txt.bak".
    for (std::size_t at = l.find(field); at != std::string::npos; at = l.find(field, at + 1)) {
      const std::size_t end = at + field.size();
      if (end == l.size() || l.compare(end, 3, " : ") == 0) return true;
    }
  }
  return false;
}

// Depth is the number of folders that leading ".." parts may climb: at Depth 1, "../b" passes and
// "../../b" fails.
bool LinkStaysInside(const std::string& Text, int Depth) {
  if (Text.empty() || Text[0] == '/') return false;
  bool descended = false;
  std::size_t i = 0;
  while (i <= Text.size()) {
    std::size_t j = Text.find('/', i);
    if (j == std::string::npos) j = Text.size();
    const std::string c = Text.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // Once a name has been entered, ".." is refused whatever the depth. That name may itself be
      // a link, so "a/.." need not lead back to where it began.
      if (descended || --Depth < 0) return false;
    } else {
      descended = true;
    }
  }
  return true;
}

}  // namespace qp::sevenzip
