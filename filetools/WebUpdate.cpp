/*
 * Fetches an information page over HTTPS, gathers its meta tags into a map and compares the
 * published version with the installed one; a second step downloads the file that the map names.
 * The check may follow redirections given in the page itself, and it leaves the map and the
 * address of the last page behind. Download works from these two, so a check has to come first.
 * Both transfers share one set of connection options, and both count as failed unless the HTTP
 * status is 200. Callbacks ask the caller for decisions and report the outcome.
 */
#include "filetools/WebUpdate.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/fileops.h"
#include "platform/tempfiles.h"

namespace qp::tools {

namespace {

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The page is scanned by hand: a regular expression recurses once per character matched, and
// a long tag on a hostile page overflows the stack.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// The value of one attribute inside a tag's text, quoted or bare: the first of that name
// (in any case) among the name=value pairs found from left to right.
bool AttributeValue(const std::string& tag, const std::string& name, std::string& value) {
  const size_t n = tag.size();
  // The next quote at or after a place; the places asked for only grow, so each quote is
  // looked for once.
  struct TNext {
    const std::string& Text;
    char Quote;
    size_t Found = 0;
    bool Known = false;
    size_t At(size_t From) {
      // A result of npos is kept: no quote behind an earlier place means none behind a later one.
      // Without this, a tag full of unclosed quotes would be searched to its end again and again.
      if (!Known || (Found != std::string::npos && Found < From)) Found = Text.find(Quote, From);
      Known = true;
      return Found;
    }
  } dq{tag, '"'}, sq{tag, '\''};
  for (size_t p = 0; p < n;) {
    if (!IsNameStart(tag[p])) {
      ++p;
      continue;
    }
    size_t q = p + 1;
    while (q < n && IsNameChar(tag[q])) ++q;
    size_t r = q;
    while (r < n && IsSpace(tag[r])) ++r;
    // Every start inside the name fails as this one does: the search goes on behind it.
    if (r >= n || tag[r] != '=') {
      p = q;
      continue;
    }
    ++r;
    while (r < n && IsSpace(tag[r])) ++r;
    size_t end = std::string::npos;
    std::string v;
    if (r < n && (tag[r] == '"' || tag[r] == '\'')) {
      const size_t close = (tag[r] == '"' ? dq : sq).At(r + 1);
      if (close != std::string::npos) {
        v = tag.substr(r + 1, close - r - 1);
        end = close + 1;
      }
    } else {
      size_t e = r;
      while (e < n && !IsSpace(tag[e]) && tag[e] != '"' && tag[e] != '\'' && tag[e] != '>') ++e;
      if (e > r) {
        v = tag.substr(r, e - r);
        end = e;
      }
    }
    if (end == std::string::npos) {
      // No usable value, for example an unclosed quote: the search resumes right behind the name,
      // so that a pair further on can still be found.
      p = q;
      continue;
    }
    // Only the tag's side is lowered, so callers must pass the name in lower case.
    if (Lower(tag.substr(p, q - p)) == name) {
      value = v;
      return true;
    }
    // Jumping over the whole value keeps words inside it from being taken for attributes: in
    // name="content=x" content="1.2" the search for content gives 1.2.
    p = end;
  }
  return false;
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  // Returning fewer bytes than were delivered makes libcurl end the transfer with a write error. A
  // body of exactly 1048576 bytes still passes.
  if (body->size() + n > TWebUpdate::kMaxPageSize)
    return 0;  // a page this large is no information page
  body->append(data, n);
  return n;
}

// Setting a second address on a handle that already holds one resolves it against the first: base
// /update/a.htm and reference b.htm give /update/b.htm, while an absolute reference replaces the
// base. The result is empty when either cannot be parsed.
std::string UrlResolved(const std::string& base, const std::string& ref) {
  CURLU* u = curl_url();
  std::string out;
  if (u && curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, ref.c_str(), 0) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK && s) out = s;
    curl_free(s);
  }
  curl_url_cleanup(u);
  return out;
}

}  // namespace

TUpdateInfo ParseUpdatePage(const std::string& page) {
  TUpdateInfo info;
  // Each "<meta" tag (any case, blanks allowed after "<") up to its ">".
  const size_t n = page.size();
  for (size_t p = 0; (p = page.find('<', p)) != std::string::npos;) {
    size_t q = p + 1;
    while (q < n && IsSpace(page[q])) ++q;
    // The character behind the word must not continue it, so "<metadata" is passed over while
    // "<META " and "< meta " count.
    if (q + 4 > n || Lower(page.substr(q, 4)) != "meta" || (q + 4 < n && IsWordChar(page[q + 4]))) {
      ++p;
      continue;
    }
    const size_t close = page.find('>', q + 4);
    if (close == std::string::npos) break;  // no later tag ends either
    const std::string tag = page.substr(q + 4, close - q - 4);
    std::string name, content;
    // A tag lacking either attribute is dropped, and the first tag of a name wins over later ones.
    // Names keep their case here, so the lookups by key are case-sensitive.
    if (AttributeValue(tag, "name", name) && AttributeValue(tag, "content", content) && !info.count(name))
      info[name] = content;
    p = close + 1;
  }
  return info;
}

// The first differing part decides: 1.9 against 1.10 compares 9 with 10 as numbers and gives true.
// With 1.2 installed, 1.2.5 is not newer, because the loop ends with the installed parts.
bool IsNewerVersion(const std::string& installed, const std::string& published) {
  auto parts = [](const std::string& v) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
      const size_t dot = v.find('.', start);
      out.push_back(v.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return out;
  };
  auto number = [](const std::string& s) -> long long {
    // Eighteen digits always fit a long long, so stoll below cannot throw.
    if (s.empty() || s.size() > 18) return 0;
    for (char c : s)
      if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    return std::stoll(s);
  };
  const std::vector<std::string> mine = parts(installed), theirs = parts(published);
  for (size_t i = 0; i < mine.size(); ++i) {
    const long long a = number(mine[i]), b = i < theirs.size() ? number(theirs[i]) : 0;
    if (b > a) return true;
    if (b < a) return false;
  }
  return false;
}

TWebUpdate::TWebUpdate() { curl_global_init(CURL_GLOBAL_DEFAULT); }
TWebUpdate::~TWebUpdate() = default;

std::string TWebUpdate::PublishedVersion() const {
  const auto it = FInfo.find("mxVersion");
  return it == FInfo.end() ? std::string() : it->second;
}

std::string TWebUpdate::SuggestedFileName() const {
  const auto it = FInfo.find("mxClientSideName");
  if (it == FInfo.end()) return {};
  // Outside input: only the last name of a path, and no "." or "..".
  std::string name = it->second;
  // The backslash counts as a separator too: "a\b/setup.bin" gives "setup.bin". A path ending in a
  // separator gives an empty name.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // A zero byte would cut the name short wherever it is passed on through c_str().
  if (name == "." || name == ".." || name.find('\0') != std::string::npos) return {};
  return name;
}

void TWebUpdate::Prepare(void* handle, const std::string& url) {
  CURL* h = handle;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A program comes down this way: HTTPS only, also after a redirect, and the peer checked.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  // This limits HTTP redirects within one transfer; redirections named in the page are counted by
  // CheckForUpdate.
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CAFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, CAFile.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending ends the transfer instead of hanging the window.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Works together with the limit above: the transfer fails when its speed stays below 1 byte per
  // second for 60 seconds, so a slow but moving download goes on.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Quillpack update check");
}

// The bytes are appended to body, so the caller has to pass it empty.
bool TWebUpdate::Fetch(const std::string& url, std::string& body) {
  CURL* h = curl_easy_init();
  if (!h) return false;
  char errbuf[CURL_ERROR_SIZE] = {};
  Prepare(h, url);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) {
    FLastError = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return false;
  }
  // libcurl reports success for an error page such as a 404 as well, so the status needs its own
  // test.
  if (status != 200) {
    FLastError = "HTTP status " + std::to_string(status);
    return false;
  }
  return true;
}

bool TWebUpdate::CheckForUpdate() {
  FInfo.clear();
  FLastError.clear();
  if (OnBeforeGetInfo) OnBeforeGetInfo();
  std::string url = ProductInfoUrl, page;
  bool read = Fetch(url, page);
  if (read) FInfo = ParseUpdatePage(page);
  // A redirection names the page to read instead; a few hops at most, so a loop ends.
  for (int hop = 0; read && hop < 3; ++hop) {
    const auto it = FInfo.find("mxRedirection");
    if (it == FInfo.end() || it->second.empty()) break;
    // Resolved before the map is cleared, since the iterator points into it. The base is the page
    // just read, not the first one.
    url = UrlResolved(url, it->second);
    page.clear();
    FInfo.clear();
    // An address that cannot be resolved ends the check as a failed read. With three hops, at most
    // four pages are fetched.
    read = !url.empty() && Fetch(url, page);
    if (read) FInfo = ParseUpdatePage(page);
  }
  // Kept for Download, which resolves a relative mxDownload value against it.
  FPageUrl = url;
  // Fires after a failed read too, and before the event that tells the outcome.
  if (OnAfterGetInfo) OnAfterGetInfo();
  if (!read || FInfo["mxProduct"].empty() || PublishedVersion().empty()) {
    if (OnDownloadError) OnDownloadError();
    return false;
  }
  if (IsNewerVersion(InstalledVersion, PublishedVersion())) {
    if (OnUpdateAvailable) OnUpdateAvailable();
  } else if (OnNoUpdateFound) {
    OnNoUpdateFound();
  }
  return true;
}

// State shared by the two libcurl callbacks of one download; it lives on FetchToFile's stack for
// as long as the transfer runs.
struct TWebUpdate::TTransfer {
  TWebUpdate* Self;
  int Fd;
  int64_t Received = 0;
  int64_t Announced = 0;
  bool WriteFailed = false;
};

// Writes to fd but leaves it open: closing it, or handing it to the commit, is up to Download.
bool TWebUpdate::FetchToFile(const std::string& url, int fd, int64_t& received,
                             int64_t& announced) {
  CURL* h = curl_easy_init();
  if (!h) return false;
  char errbuf[CURL_ERROR_SIZE] = {};
  TTransfer t{this, fd};
  Prepare(h, url);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* tr = static_cast<TTransfer*>(user);
        const size_t n = size * count;
        size_t done = 0;
        while (done < n) {
          const ssize_t w = ::write(tr->Fd, data + done, n - done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            // Returning 0 makes libcurl stop with its general write error; the flag lets the
            // message name the file as the cause.
            tr->WriteFailed = true;
            return 0;
          }
          done += static_cast<size_t>(w);
        }
        tr->Received += static_cast<int64_t>(n);
        return n;
      });
  // libcurl calls the progress function only when this option is switched off.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(
      h, CURLOPT_XFERINFOFUNCTION,
      +[](void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) -> int {
        auto* tr = static_cast<TTransfer*>(user);
        // The total is 0 as long as no length is known, so only a positive one is kept.
        if (total > 0) tr->Announced = total;
        if (tr->Self->OnDownload) tr->Self->OnDownload(now, total);
        // Read after OnDownload, so a Cancel() made in that handler takes effect at once; a
        // nonzero result aborts the transfer.
        return tr->Self->FCancel ? 1 : 0;
      });
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_cleanup(h);
  received = t.Received;
  // The length is -1 when the server sent none; the total seen by the progress function then
  // stands in, and 0 means unknown.
  announced = length > 0 ? length : t.Announced;
  if (rc != CURLE_OK) {
    FLastError = t.WriteFailed ? std::string("cannot write the file")
                 : errbuf[0]   ? errbuf
                               : curl_easy_strerror(rc);
    return false;
  }
  if (status != 200) {
    FLastError = "HTTP status " + std::to_string(status);
    return false;
  }
  return true;
}

bool TWebUpdate::Download() {
  // Reset here, so a Cancel() made before this call has no effect on it.
  FCancel = false;
  FLastError.clear();
  FClientFile.clear();
  const auto it = FInfo.find("mxDownload");
  const std::string url =
      it == FInfo.end() || it->second.empty() ? std::string() : UrlResolved(FPageUrl, it->second);
  if (url.empty()) {
    FLastError = "no download address";
    if (OnDownloadError) OnDownloadError();
    return false;
  }
  std::string name = SuggestedFileName();
  if (!OnGetClientFileName || !OnGetClientFileName(name) || name.empty()) {
    // A refused or empty name counts as a cancel, not an error: OnDownloadError stays silent and
    // Cancelled() gives true.
    FCancel = true;
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a link whose target is missing still counts as an existing
  // file and leads to the question.
  const bool existed = ::lstat(name.c_str(), &st) == 0;
  if (existed && (!OnClientFileExists || !OnClientFileExists(name))) {
    FLastError = "the file exists";
    if (OnDownloadError) OnDownloadError();
    return false;
  }
  FClientFile = name;
  namespace fs = std::filesystem;
  const fs::path target(name);
  // The temporary goes into the target's own folder, because a rename cannot cross file systems.
  const std::string folder =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  std::string temp;
  const int fd =
      platform::CreateTempFileIn(folder, "." + target.filename().string() + ".", ".part", temp);
  if (fd < 0) {
    FLastError = "cannot create a file in " + folder;
    if (OnDownloadError) OnDownloadError();
    return false;
  }
  platform::RememberTempFile(temp);
  int64_t received = 0, announced = 0;
  bool ok = FetchToFile(url, fd, received, announced);
  // With 1000 bytes announced and 900 received the file is refused; without an announced length
  // there is nothing to compare.
  if (ok && announced > 0 && received != announced) {
    FLastError = "the transfer ended after " + std::to_string(received) + " of " +
                 std::to_string(announced) + " bytes";
    ok = false;
  }
  if (ok) {
    platform::TReplaceStep failed{};
    platform::TReplaceHow how;
    // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of
    // 027 gives mode 0640.
    how.Mode = 0644 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }();
    // A file that appeared after the question is never replaced unasked.
    how.NoReplace = !existed;
    how.FailedAt = &failed;
    ok = platform::CommitReplacement(fd, temp, name, how);
    if (!ok)
      FLastError = failed == platform::TReplaceStep::Rename ? "cannot rename the downloaded file"
                                                            : "cannot write the file";
  } else {
    ::close(fd);
    ::unlink(temp.c_str());
  }
  platform::ForgetTempFile(temp);
  // A cancel during the transfer also gives false, but without the error event.
  if (!ok && !FCancel && OnDownloadError) OnDownloadError();
  return ok;
}

}  // namespace qp::tools
