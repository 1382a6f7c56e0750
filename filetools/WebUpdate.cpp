#include "filetools/WebUpdate.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <regex>

#include "platform/fileops.h"
#include "platform/tempfiles.h"

namespace qp::tools {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of one attribute inside a tag's text, quoted or bare.
bool AttributeValue(const std::string& tag, const std::string& name, std::string& value) {
  static const std::regex attr(
      R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*("([^"]*)"|'([^']*)'|([^\s"'>]+)))re");
  for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attr); it != std::sregex_iterator();
       ++it) {
    if (Lower((*it)[1].str()) != name) continue;
    value = (*it)[3].matched ? (*it)[3].str() : (*it)[4].matched ? (*it)[4].str() : (*it)[5].str();
    return true;
  }
  return false;
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (body->size() + n > TWebUpdate::kMaxPageSize)
    return 0;  // a page this large is no information page
  body->append(data, n);
  return n;
}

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
  static const std::regex meta(R"re(<\s*meta\b([^>]*)>)re", std::regex::icase);
  for (auto it = std::sregex_iterator(page.begin(), page.end(), meta); it != std::sregex_iterator();
       ++it) {
    const std::string tag = (*it)[1].str();
    std::string name, content;
    if (AttributeValue(tag, "name", name) && AttributeValue(tag, "content", content) &&
        !info.count(name))
      info[name] = content;
  }
  return info;
}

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
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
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
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!CAFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, CAFile.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending ends the transfer instead of hanging the window.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Quillpack update check");
}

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
    url = UrlResolved(url, it->second);
    page.clear();
    FInfo.clear();
    read = !url.empty() && Fetch(url, page);
    if (read) FInfo = ParseUpdatePage(page);
  }
  FPageUrl = url;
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

struct TWebUpdate::TTransfer {
  TWebUpdate* Self;
  int Fd;
  int64_t Received = 0;
  int64_t Announced = 0;
  bool WriteFailed = false;
};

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
            tr->WriteFailed = true;
            return 0;
          }
          done += static_cast<size_t>(w);
        }
        tr->Received += static_cast<int64_t>(n);
        return n;
      });
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(
      h, CURLOPT_XFERINFOFUNCTION,
      +[](void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) -> int {
        auto* tr = static_cast<TTransfer*>(user);
        if (total > 0) tr->Announced = total;
        if (tr->Self->OnDownload) tr->Self->OnDownload(now, total);
        return tr->Self->FCancel ? 1 : 0;
      });
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_cleanup(h);
  received = t.Received;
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
    FCancel = true;
    return false;
  }
  struct stat st {};
  const bool existed = ::lstat(name.c_str(), &st) == 0;
  if (existed && (!OnClientFileExists || !OnClientFileExists(name))) {
    FLastError = "the file exists";
    if (OnDownloadError) OnDownloadError();
    return false;
  }
  FClientFile = name;
  namespace fs = std::filesystem;
  const fs::path target(name);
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
  if (ok && announced > 0 && received != announced) {
    FLastError = "the transfer ended after " + std::to_string(received) + " of " +
                 std::to_string(announced) + " bytes";
    ok = false;
  }
  if (ok) {
    platform::TReplaceStep failed{};
    platform::TReplaceHow how;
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
  if (!ok && !FCancel && OnDownloadError) OnDownloadError();
  return ok;
}

}  // namespace qp::tools
