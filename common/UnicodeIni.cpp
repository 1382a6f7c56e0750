/*
 * Keeps settings in INI files edited line by line, so that untouched comments, blank lines and
 * order survive a write. TIniDocument holds the parsed lines plus an index of sections and keys
 * that points into them, and each edit must keep the two in step. TUnicodeIniFile rereads a
 * changed file before a read, queues edits in pending_, and at commit replays them over the
 * current file contents under a lock. TUnicodeMemIniFile parses a file once and then answers from
 * memory. Text is UTF-8 inside, whatever the encoding on disk.
 */
#include "common/UnicodeIni.h"

#include "common/Utf8.h"
#include "platform/fileops.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qp {

// ---------------------------------------------------------------------------------------
// Text conversions

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 for an invalid byte.
static size_t DecodeUtf8(const std::string& s, size_t i, char32_t& c) {
  return DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, c);
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = DecodeUtf8(s, i, c);
    // An invalid byte becomes one U+FFFD and the scan moves on by one byte, so the loop advances
    // on bad input too.
    if (n == 0) { c = 0xFFFD; n = 1; }
    i += n;
    if (c >= 0x10000) {
      // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose top bits 0x3D
      // give 0xD83D and whose low ten bits 0x200 give 0xDE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Only a high surrogate directly followed by a low one is joined, and the extra ++i skips the
    // second unit. A surrogate without its partner becomes U+FFFD, since UTF-8 cannot carry it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Value rules

static char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Case is ignored for A to Z only; other bytes, including those of accented letters, must match
// exactly. Fold applies the same rule to the index.
bool IniSameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Limits a value by its length in UTF-16 units, not bytes, and cuts between characters. With 2046
// ASCII letters followed by a character that needs two units, 2046 + 2 exceeds 2047, so the whole
// character is dropped and 2046 units remain.
std::string IniCutValue(const std::string& value) {
  constexpr size_t kMaxUnits = 2047;  // a 2048-unit buffer with its terminator
  size_t units = 0;
  for (size_t i = 0; i < value.size();) {
    char32_t c;
    size_t n = DecodeUtf8(value, i, c);
    size_t u = 1;
    // An invalid byte counts as one unit, the same as the single U+FFFD that Utf8ToUtf16 would
    // make of it.
    if (n == 0) n = 1;
    else if (c >= 0x10000) u = 2;
    if (units + u > kMaxUnits) return value.substr(0, i);
    units += u;
    i += n;
  }
  return value;
}

// The whole text after leading blanks must be a number, or def is returned: "12", "+12" and "0x0C"
// give 12, while "12px", "-" and "0x" give def.
int IniParseInteger(const std::string& text, int def) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size()) return def;
  if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    uint64_t v = 0;
    i += 2;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return def;
      v = v * 16 + d;
      // Checked after each digit, so v stays far below the 64-bit limit however long the text is.
      if (v > 0xFFFFFFFFull) return def;
    }
    return static_cast<int>(static_cast<uint32_t>(v));  // "0xFFFFFFFF" is -1, as colours expect
  }
  bool neg = false;
  if (text[i] == '+' || text[i] == '-') {
    neg = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return def;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return def;
    v = v * 10 + (c - '0');
    // One more than INT_MAX is let through here because the sign is applied later: "-2147483648"
    // is valid, and the same digits without the minus are refused by the range check below.
    if (v > int64_t(INT_MAX) + 1) return def;
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return def;
  return static_cast<int>(v);
}

// ---------------------------------------------------------------------------------------
// TIniDocument

static std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A value, key or section name must stay on its line: a line break in it would make
// new keys appear in the file.
static std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// Sorts a line into header, key or neither. The original text is kept in each case, because
// Serialize writes that and not the parsed fields; comments, blank lines and lines without a
// usable key therefore pass through unchanged.
TIniDocument::Line TIniDocument::ParseLine(const std::string& text) {
  Line l;
  l.text = text;
  const std::string t = Trim(text);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    // The last bracket closes the name, so "[a]b]" is section "a]b". For "[ab]" close is 3 and the
    // length taken is 2; without a closing bracket the rest of the line is the name.
    const size_t close = t.rfind(']');
    l.isSection = true;
    l.section = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return l;
  }
  // The first '=' splits the line, so a value may hold more of them: "a=b=c" is key "a" with value
  // "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return l;
  l.key = Trim(t.substr(0, eq));
  if (l.key.empty()) return l;
  l.isKey = true;
  l.value = Trim(t.substr(eq + 1));
  return l;
}

// Detects the encoding from the byte order mark, turns the text into UTF-8 and splits it into
// lines. Encoding, line ending and final line break are remembered for Serialize; without a mark
// the bytes are taken as UTF-8.
void TIniDocument::Parse(const std::string& bytes) {
  lines_.clear();
  sections_.clear();
  eol_ = "\n";
  finalEol_ = true;
  std::string text;
  const auto u = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  if (bytes.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
    encoding_ = TIniEncoding::Utf8Bom;
    text = bytes.substr(3);
  } else if (bytes.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
    const bool le = u(0) == 0xFF;
    encoding_ = le ? TIniEncoding::Utf16LeBom : TIniEncoding::Utf16BeBom;
    std::u16string w;
    w.reserve(bytes.size() / 2);
    // Bytes are joined in pairs by the order the mark announced; a single byte left at the end is
    // ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      w += le ? char16_t(u(i) | (u(i + 1) << 8)) : char16_t((u(i) << 8) | u(i + 1));
    text = Utf16ToUtf8(w);
  } else {
    encoding_ = TIniEncoding::Utf8;
    text = bytes;
  }
  if (text.empty()) return;
  const size_t firstNl = text.find('\n');
  // The first line decides the ending for the whole document, so a file with mixed endings comes
  // out uniform when it is written.
  if (firstNl != std::string::npos && firstNl > 0 && text[firstNl - 1] == '\r') eol_ = "\r\n";
  finalEol_ = text.back() == '\n';
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines_.push_back(ParseLine(text.substr(start, end - start)));
    start = nl + 1;
  }
  RebuildIndex();
}

// Joins the raw lines with the remembered ending and restores the mark and encoding. The last line
// gets an ending only if the parsed text had one, also when that last line was added since.
std::string TIniDocument::Serialize() const {
  std::string text;
  for (auto l = lines_.begin(); l != lines_.end(); ++l) {
    text += l->text;
    if (std::next(l) != lines_.end() || finalEol_) text += eol_;
  }
  switch (encoding_) {
    case TIniEncoding::Utf8:
      return text;
    case TIniEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + text;
    case TIniEncoding::Utf16LeBom:
    case TIniEncoding::Utf16BeBom: {
      const bool le = encoding_ == TIniEncoding::Utf16LeBom;
      const std::u16string w = Utf8ToUtf16(text);
      std::string out = le ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
      out.reserve(2 + 2 * w.size());
      for (char16_t c : w) {
        const char lo = char(c & 0xFF), hi = char(c >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
      }
      return out;
    }
  }
  return text;
}

// Names in the index: ASCII case folded, as IniSameText compares them.
static std::string Fold(const std::string& s) {
  std::string f = s;
  for (char& c : f) c = AsciiLower(c);
  return f;
}

// The index holds iterators into its own lines_. Copied iterators would still point into the other
// document, so a copy takes the lines and builds its index anew; assignment does the same.
TIniDocument::TIniDocument(const TIniDocument& other)
    : lines_(other.lines_), encoding_(other.encoding_), eol_(other.eol_), finalEol_(other.finalEol_) {
  RebuildIndex();
}

TIniDocument& TIniDocument::operator=(const TIniDocument& other) {
  if (this != &other) {
    lines_ = other.lines_;
    encoding_ = other.encoding_;
    eol_ = other.eol_;
    finalEol_ = other.finalEol_;
    RebuildIndex();
  }
  return *this;
}

// Must be called in line order within a block: the front of each list is then the first duplicate,
// which is the one read, and lastKey is the place after which SetValue inserts.
void TIniDocument::IndexKey(SectionIndex& s, LineIt key) {
  s.keys[Fold(key->key)].push_back(key);
  s.lastKey = key;
}

void TIniDocument::IndexHeader(LineIt header) {
  auto [s, added] = sections_.try_emplace(Fold(header->section));
  s->second.headers.push_back(header);
  // A section without keys uses its header as lastKey, so its first key is inserted right below
  // the header. A repeated header must not move that position away from the first block.
  if (added) s->second.lastKey = header;
}

// Only keys in the first block of each name are indexed. Later blocks of that name are recorded by
// header alone, so that EraseSection can find them, and keys above the first header belong to no
// section.
void TIniDocument::RebuildIndex() {
  sections_.clear();
  SectionIndex* first = nullptr;  // the block being read is the first of its name
  for (LineIt l = lines_.begin(); l != lines_.end(); ++l) {
    if (l->isSection) {
      IndexHeader(l);
      SectionIndex& s = sections_[Fold(l->section)];
      first = s.headers.size() == 1 ? &s : nullptr;
    } else if (l->isKey && first) {
      IndexKey(*first, l);
    }
  }
}

const TIniDocument::SectionIndex* TIniDocument::Find(const std::string& section) const {
  const auto s = sections_.find(Fold(section));
  return s == sections_.end() ? nullptr : &s->second;
}

// With duplicate keys the first one wins. The value argument is left untouched when nothing is
// found.
bool TIniDocument::FindValue(const std::string& section, const std::string& key, std::string& value) const {
  const SectionIndex* s = Find(section);
  if (!s) return false;
  const auto k = s->keys.find(Fold(key));
  if (k == s->keys.end()) return false;
  value = k->second.front()->value;
  return true;
}

// Walks the lines instead of the index, which holds folded names: this gives the keys in file
// order, in their own spelling, with duplicates repeated.
std::vector<std::string> TIniDocument::KeyNames(const std::string& section) const {
  std::vector<std::string> keys;
  const SectionIndex* s = Find(section);
  if (!s) return keys;
  for (auto l = std::next(s->headers.front()); l != lines_.end() && !l->isSection; ++l)
    if (l->isKey) keys.push_back(l->key);
  return keys;
}

bool TIniDocument::SectionHasKeys(const std::string& section) const {
  const SectionIndex* s = Find(section);
  return s && !s->keys.empty();
}

std::vector<std::string> TIniDocument::SectionNames() const {
  std::vector<std::string> names;
  // Comparing with the first header lists a repeated section once, at its first place. This relies
  // on each header line being present in the index.
  for (auto l = lines_.begin(); l != lines_.end(); ++l)
    if (l->isSection && Find(l->section)->headers.front() == l) names.push_back(l->section);
  return names;
}

// Changes the first matching key, else adds a key to the existing section, else appends a new
// section at the end. Whatever is inserted goes through ParseLine, so the index records what a
// later read of the file would see.
void TIniDocument::SetValue(const std::string& rawSection, const std::string& rawKey, const std::string& rawValue) {
  const std::string section = OneLine(rawSection), key = Trim(OneLine(rawKey)), value = OneLine(rawValue);
  if (key.empty()) return;
  const auto found = sections_.find(Fold(section));
  if (found != sections_.end()) {
    SectionIndex& s = found->second;
    const auto k = s.keys.find(Fold(key));
    if (k != s.keys.end()) {
      Line& l = *k->second.front();
      // The file's spelling of the key is kept, but the spacing is not: setting "KEY" to 5 over
      // "Key = 3" gives "Key=5". The iterator stays the same, so the index needs no change.
      l = ParseLine(l.key + "=" + value);
      return;
    }
    // After the section's last key, so blank lines and comments before the next section stay there.
    const LineIt l = lines_.insert(std::next(s.lastKey), ParseLine(key + "=" + value));
    if (l->isSection) RebuildIndex();  // a name that reads back as a header splits the block
    else if (l->isKey) IndexKey(s, l);
    return;
  }
  const LineIt header = lines_.insert(lines_.end(), ParseLine("[" + section + "]"));
  IndexHeader(header);
  SectionIndex& s = sections_[Fold(header->section)];
  const LineIt l = lines_.insert(lines_.end(), ParseLine(key + "=" + value));
  // The key is indexed only when the new header is the first of its name, the same rule as in
  // RebuildIndex.
  if (l->isSection) IndexHeader(l);
  else if (l->isKey && s.headers.back() == header && s.headers.size() == 1) IndexKey(s, l);
}

// Removes all duplicates of the key in the first block, since removing just one would bring the
// next one's value to light. The header stays, even if no key is left.
void TIniDocument::DeleteKey(const std::string& section, const std::string& key) {
  const auto found = sections_.find(Fold(section));
  if (found == sections_.end()) return;
  SectionIndex& s = found->second;
  const auto k = s.keys.find(Fold(key));
  if (k == s.keys.end()) return;
  for (auto r = k->second.rbegin(); r != k->second.rend(); ++r) {
    // lastKey has to move before its line goes, or it would point at an erased line. In "[s]",
    // "a=1", "b=2", "A=3", deleting "a" first moves it from "A=3" to "b=2"; the search back ends
    // at the header at the latest.
    if (*r == s.lastKey) {
      // The key line before it in the block, or the header.
      LineIt prev = *r;
      do --prev; while (!prev->isKey && !prev->isSection);
      s.lastKey = prev;
    }
    lines_.erase(*r);
  }
  s.keys.erase(k);
}

// Removes each block of that name with its comments and blank lines up to the next header. Index
// entries of other sections stay usable only because erasing lines leaves the iterators to the
// remaining ones valid.
void TIniDocument::EraseSection(const std::string& section) {
  const auto found = sections_.find(Fold(section));
  if (found == sections_.end()) return;
  for (const LineIt header : found->second.headers) {
    LineIt end = std::next(header);
    while (end != lines_.end() && !end->isSection) ++end;
    lines_.erase(header, end);
  }
  sections_.erase(found);
}

// ---------------------------------------------------------------------------------------
// File helpers

static bool ReadWholeFile(const std::string& name, std::string& bytes, int& err) {
  bytes.clear();
  // A pipe or device under the name would block or never end: only a file is read.
  const int fd = qp::platform::OpenFileForReading(name);
  if (fd < 0) {
    err = errno;
    return false;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may change errno.
      err = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// One write may take only part of the data, so the loop goes on from where it stopped. On failure
// errno is left for the caller to report.
static bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The mask can be read only by setting another, which affects the whole process for a moment. The
// static does this once, and the TUnicodeIniFile constructor triggers it ahead of the first write;
// later changes of the mask are not noticed.
static mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// The settings file's name with symbolic links resolved, so that a link stays a link.
static std::string WriteTarget(const std::string& name) { return qp::platform::ReplacementTarget(name); }

namespace {
// Holds an exclusive lock for its lifetime, on a separate file: the settings file is replaced by
// rename, and a lock on it would stay with the old file. For "/a/b.ini" the lock is
// "/a/.b.ini.lock". If that cannot be opened, fd_ stays -1 and the commit goes on without a lock.
class SideLock {
public:
  explicit SideLock(const std::string& target) {
    // Hidden, so that a backup script saved by the user gets no visible companion.
    const size_t slash = target.find_last_of('/');
    const std::string lockName = slash == std::string::npos
                                     ? "." + target + ".lock"
                                     : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
    fd_ = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    // flock needs no write access, so a lock file that may only be read still serves.
    if (fd_ < 0) fd_ = ::open(lockName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Made by root beside a user's file: it belongs to that file's owner like the file.
    struct stat file, lock;
    if (fd_ >= 0 && ::geteuid() == 0 && ::stat(target.c_str(), &file) == 0 && ::fstat(fd_, &lock) == 0 &&
        (lock.st_uid != file.st_uid || lock.st_gid != file.st_gid))
      (void)!::fchown(fd_, file.st_uid, file.st_gid);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~SideLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }

private:
  int fd_ = -1;
};
}  // namespace

// ---------------------------------------------------------------------------------------
// TUnicodeIniFile

TUnicodeIniFile::TUnicodeIniFile(std::string fileName) : fileName_(std::move(fileName)) { CurrentUmask(); }

TUnicodeIniFile::~TUnicodeIniFile() = default;

// Used for both the cached document and the fresh one in Commit, so a change has the same effect
// in memory and on disk.
void TUnicodeIniFile::ApplyTo(TIniDocument& doc, const Change& c) const {
  switch (c.kind) {
    case Change::Set: doc.SetValue(c.section, c.key, c.value); break;
    case Change::Delete: doc.DeleteKey(c.section, c.key); break;
    case Change::Erase: doc.EraseSection(c.section); break;
  }
}

// Brings doc_ up to date with the file and then replays pending_, so reads also see changes that
// are not written yet. A missing file counts as an empty document.
void TUnicodeIniFile::Refresh() {
  struct stat st;
  if (::stat(fileName_.c_str(), &st) != 0) {
    if (!haveStamp_ && pending_.empty() && doc_.SectionNames().empty()) return;
    doc_ = TIniDocument();
    haveStamp_ = false;
    for (const Change& c : pending_) ApplyTo(doc_, c);
    return;
  }
  // An edit in place shows in the size or times, a replacement by rename in the inode. If all
  // agree, the parsed document is reused without reading the file.
  if (haveStamp_ && st.st_dev == dev_ && st.st_ino == ino_ && st.st_size == size_ &&
      st.st_mtim.tv_sec == mtime_.tv_sec && st.st_mtim.tv_nsec == mtime_.tv_nsec &&
      st.st_ctim.tv_sec == ctime_.tv_sec && st.st_ctim.tv_nsec == ctime_.tv_nsec)
    return;
  std::string bytes;
  int err = 0;
  TIniDocument fresh;
  if (ReadWholeFile(fileName_, bytes, err)) fresh.Parse(bytes);
  doc_ = std::move(fresh);
  for (const Change& c : pending_) ApplyTo(doc_, c);
  haveStamp_ = true;
  // The stamp comes from before the read: if another program writes in between, the next call sees
  // a difference and reads again.
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  size_ = st.st_size;
  mtime_ = st.st_mtim;
  ctime_ = st.st_ctim;
}

// Each of these characters could change how the line is read back: '=' would end the key early,
// '[' would start a header and ';' a comment.
bool IniNameAllowed(const std::string& name) {
  return name.find_first_of("=[];\r\n") == std::string::npos;
}

// Brackets are allowed here because ParseLine looks for the last one; only a line break would end
// the header.
bool IniSectionAllowed(const std::string& name) {
  return name.find_first_of("\r\n") == std::string::npos;
}

bool TUnicodeIniFile::Apply(Change c) {
  // A name that would read back as another section or key is never written.
  if (!IniSectionAllowed(c.section) || (c.kind != Change::Erase && !IniNameAllowed(c.key))) {
    lastError_ = "Invalid section or key name";
    return false;
  }
  // The change is made in doc_ at once and queued as well, so that Commit can replay it over
  // whatever the file holds by then. Inside a batch, true means queued, not written.
  Refresh();
  ApplyTo(doc_, c);
  pending_.push_back(std::move(c));
  return batch_ > 0 ? true : Commit();
}

bool TUnicodeIniFile::EndUpdate() {
  // Only the end of the outermost batch writes. A surplus call leaves the count at zero and just
  // commits what is waiting.
  if (batch_ > 0) --batch_;
  return batch_ > 0 ? true : Commit();
}

// Lock first, then read, change, write and take the new stamp, all under that lock: reading
// earlier could lose what another process wrote meanwhile. On failure pending_ is kept, so the
// next commit tries the same changes again.
bool TUnicodeIniFile::Commit() {
  if (pending_.empty()) return true;
  const std::string target = WriteTarget(fileName_);
  std::string reason;
  {
    SideLock lock(target);
    // What other processes wrote since our last read, with our changes on top.
    std::string bytes;
    int err = 0;
    TIniDocument fresh;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // An existing file that cannot be read stops the commit; going on would replace its contents
    // with the pending changes alone.
    if (exists && !ReadWholeFile(target, bytes, err)) {
      reason = std::strerror(err);
    } else {
      if (exists) fresh.Parse(bytes);
      for (const Change& c : pending_) ApplyTo(fresh, c);
      const std::string out = fresh.Serialize();
      // Replacing the file by rename would bypass its own write permission.
      if (exists && ::access(target.c_str(), W_OK) != 0) {
        reason = std::strerror(errno);
      } else {
        qp::platform::TReplaceHow how;
        // An existing file keeps its permission bits. A new one is open to its owner only, and the
        // mask can narrow that further: 0600 with mask 022 stays 0600.
        how.Mode = exists ? (st.st_mode & 07777) : (0600 & ~CurrentUmask());
        qp::platform::TReplaceStep failed{};
        how.FailedAt = &failed;
        const bool ok = qp::platform::ReplaceFileWith(target, [&](int fd) {
          // The new file keeps the old one's owner (root writing a user's file).
          return WriteAll(fd, out) && (!exists || (st.st_uid == ::geteuid() && st.st_gid == ::getegid()) ||
                                       ::fchown(fd, st.st_uid, st.st_gid) == 0 || ::geteuid() != 0);
        }, how);
        // Only a failure to create the new file leads to the in-place write below; a failure at
        // another step is reported as it is.
        if (!ok && failed != qp::platform::TReplaceStep::Create) {
          reason = std::strerror(errno);
        } else if (!ok && exists) {
          // The folder refuses new files but the file itself may be writable: write in place.
          const int wfd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
          // The data must reach the disk before success is reported, hence fsync as part of the
          // condition.
          if (wfd < 0 || !WriteAll(wfd, out) || ::fsync(wfd) != 0) reason = std::strerror(errno);
          if (wfd >= 0) ::close(wfd);
        } else if (!ok) {
          reason = std::strerror(errno);
        }
      }
    }
    if (reason.empty()) {
      // The document just written becomes the cache, with the stamp of the new file, so the next
      // Refresh does not read back our own write.
      doc_ = std::move(fresh);
      pending_.clear();
      struct stat now;
      haveStamp_ = ::stat(fileName_.c_str(), &now) == 0;
      if (haveStamp_) {
        dev_ = now.st_dev;
        ino_ = now.st_ino;
        size_ = now.st_size;
        mtime_ = now.st_mtim;
        ctime_ = now.st_ctim;
      }
      return true;
    }
  }
  // The lock has been released by now, so the handler does not hold up other processes while it
  // runs.
  lastError_ = "Unable to write to " + fileName_ + ": " + reason;
  if (OnWriteError) OnWriteError(fileName_, reason);
  return false;
}

std::string TUnicodeIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) {
  Refresh();
  std::string v;
  // The length limit applies to the default as well as to a stored value.
  return IniCutValue(doc_.FindValue(section, key, v) ? v : def);
}

int TUnicodeIniFile::ReadInteger(const std::string& section, const std::string& key, int def) {
  // The empty default makes a missing key look like an empty value, so missing, empty and
  // malformed values all end in def.
  return IniParseInteger(ReadString(section, key, ""), def);
}

bool TUnicodeIniFile::ReadBool(const std::string& section, const std::string& key, bool def) {
  // Any number other than 0 is true, "-1" included; words such as "yes" are not numbers and give
  // def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TUnicodeIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  return Apply({Change::Set, section, key, value});
}

bool TUnicodeIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool TUnicodeIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

// A section with a header but no keys counts as absent here, although ReadSections lists it.
bool TUnicodeIniFile::SectionExists(const std::string& section) {
  Refresh();
  return doc_.SectionHasKeys(section);
}

bool TUnicodeIniFile::ValueExists(const std::string& section, const std::string& key) {
  Refresh();
  std::string v;
  return doc_.FindValue(section, key, v);
}

std::vector<std::string> TUnicodeIniFile::ReadSection(const std::string& section) {
  Refresh();
  return doc_.KeyNames(section);
}

std::vector<std::string> TUnicodeIniFile::ReadSections() {
  Refresh();
  return doc_.SectionNames();
}

bool TUnicodeIniFile::EraseSection(const std::string& section) { return Apply({Change::Erase, section, "", ""}); }

bool TUnicodeIniFile::DeleteKey(const std::string& section, const std::string& key) {
  return Apply({Change::Delete, section, key, ""});
}

// Writes the queue even inside a batch, without ending the batch, and can also retry changes left
// by a failed write.
bool TUnicodeIniFile::UpdateFile() { return Commit(); }

TIniEncoding TUnicodeIniFile::Encoding() {
  Refresh();
  return doc_.Encoding();
}

// ---------------------------------------------------------------------------------------
// TUnicodeMemIniFile

std::unique_ptr<TUnicodeMemIniFile> TUnicodeMemIniFile::Load(const std::string& fileName) {
  std::string bytes;
  int err = 0;
  struct stat st;
  // stat follows links, so a link to a regular file is accepted, while a folder or device gives
  // null, as does a file that cannot be read.
  if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (!ReadWholeFile(fileName, bytes, err)) return nullptr;
  auto ini = std::make_unique<TUnicodeMemIniFile>();
  ini->doc_.Parse(bytes);
  ini->fileName_ = fileName;
  return ini;
}

std::string TUnicodeMemIniFile::ReadString(const std::string& section, const std::string& key,
                                           const std::string& def) const {
  std::string v;
  // Returns the full value, without the length limit that TUnicodeIniFile applies.
  return doc_.FindValue(section, key, v) ? v : def;
}

int TUnicodeMemIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  return IniParseInteger(ReadString(section, key, ""), def);
}

bool TUnicodeMemIniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::string v;
  return doc_.FindValue(section, key, v);
}

}  // namespace qp
