// The update check's transfer component over libcurl: reads the maker's update information
// page, compares the published version with the installed one, and downloads the new file
// to a name the caller chooses. HTTPS only, certificates verified; the downloaded file is
// written under a temporary name and renamed only when its length is the announced one.
// Nothing downloaded is ever started. Synchronous: the caller pumps its messages from the
// progress event, where Cancel() may be called.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace qp::tools {

// The meta tags of the information page ("mxVersion" and so on) with their values.
using TUpdateInfo = std::map<std::string, std::string>;

// Every <meta name="..." content="..."> of the page, names as written, in either order of
// the two attributes; quotes may be double or single.
TUpdateInfo ParseUpdatePage(const std::string& page);

// True when Published is newer than Installed: parts compared from the left as integers (a
// part that is no number, or a missing published part, is 0), over the installed parts only.
bool IsNewerVersion(const std::string& installed, const std::string& published);

class TWebUpdate {
 public:
  TWebUpdate();
  ~TWebUpdate();
  TWebUpdate(const TWebUpdate&) = delete;
  TWebUpdate& operator=(const TWebUpdate&) = delete;

  // Settings.
  std::string ProductInfoUrl;    // the information page, https://host/update/updateus.htm
  std::string InstalledVersion;  // dotted numbers
  std::string CAFile;            // certificates to trust instead of the system's (empty: system)

  // Events of a check.
  std::function<void()> OnBeforeGetInfo;
  std::function<void()> OnAfterGetInfo;
  std::function<void()> OnNoUpdateFound;
  std::function<void()> OnUpdateAvailable;
  std::function<void()> OnDownloadError;
  // Events of a download. OnGetClientFileName: the local file, proposed with the suggested
  // name; false cancels. OnClientFileExists: true to overwrite. OnDownload: bytes so far and
  // the announced total (0 when none was announced).
  std::function<bool(std::string& fileName)> OnGetClientFileName;
  std::function<bool(const std::string& fileName)> OnClientFileExists;
  std::function<void(int64_t received, int64_t total)> OnDownload;

  // Reads the page and fires the check's events; false when the page could not be read or
  // lacks the product or version value.
  bool CheckForUpdate();
  // Downloads the published file; false on failure, refusal or cancel (Cancelled() says).
  bool Download();
  void Cancel() { FCancel = true; }
  bool Cancelled() const { return FCancel; }

  const TUpdateInfo& Info() const { return FInfo; }
  std::string PublishedVersion() const;
  // The local name the page suggests (a plain file name; folders and dots-only names dropped).
  std::string SuggestedFileName() const;
  const std::string& ClientFileName() const { return FClientFile; }
  // The transport's last error text (never holds credentials; empty when none).
  const std::string& LastError() const { return FLastError; }

  static constexpr size_t kMaxPageSize = 1 << 20;

 private:
  struct TTransfer;
  bool Fetch(const std::string& url, std::string& body);
  bool FetchToFile(const std::string& url, int fd, int64_t& received, int64_t& announced);
  void Prepare(void* handle, const std::string& url);

  TUpdateInfo FInfo;
  std::string FPageUrl;  // the page read last, against which relative addresses resolve
  std::string FClientFile;
  std::string FLastError;
  bool FCancel = false;
};

}  // namespace qp::tools
