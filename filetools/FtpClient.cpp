/*
 * Uploads files over FTP with one libcurl handle, which can keep its control connection from one
 * call to the next. Connect and Put set the options of their own transfer, then Perform adds the
 * shared ones from Settings and blocks until the transfer ends. Meanwhile XferInfo reports
 * progress, runs AntiFreeze and hands FAbort to libcurl. A failed transfer goes through Fail,
 * which fills FLastError and calls ErrorHook, and the caller gets false.
 */
#include "filetools/FtpClient.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/fileops.h"

namespace qp::tools {

// Keeps the handle and its message buffer together, because libcurl writes into the buffer for as
// long as the handle has it set.
struct TFtpClient::TCurl {
  CURL* Handle = nullptr;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  TCurl() {
    // A local static, so the global set-up runs once per process however many clients are made.
    static const bool global = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)global;
    Handle = curl_easy_init();
  }
  ~TCurl() {
    if (Handle) curl_easy_cleanup(Handle);
  }
};

// libcurl's own code is judged first, then errno, then the general connect failure.
// CURLE_COULDNT_CONNECT with ETIMEDOUT is therefore TimedOut, and ConnectionRefused only when
// errno says nothing known.
TFtpErrorKind ClassifyFtpError(int CurlCode, int OsErrno, long ResponseCode) {
  switch (static_cast<CURLcode>(CurlCode)) {
    case CURLE_OK: return TFtpErrorKind::None;
    case CURLE_ABORTED_BY_CALLBACK: return TFtpErrorKind::Aborted;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return TFtpErrorKind::HostNotFound;
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED: return TFtpErrorKind::PermissionDenied;
    case CURLE_OPERATION_TIMEDOUT: return TFtpErrorKind::TimedOut;
    case CURLE_UPLOAD_FAILED:
      // An upload refused with another reply, such as 552, goes on to the errno check.
      if (ResponseCode == 550 || ResponseCode == 553 || ResponseCode == 530)
        return TFtpErrorKind::PermissionDenied;
      break;
    default: break;
  }
  switch (OsErrno) {
    case ECONNREFUSED: return TFtpErrorKind::ConnectionRefused;
    case ECONNRESET: return TFtpErrorKind::ConnectionReset;
    case ECONNABORTED: return TFtpErrorKind::ConnectionAborted;
    case ETIMEDOUT: return TFtpErrorKind::TimedOut;
    case EACCES:
    case EPERM: return TFtpErrorKind::PermissionDenied;
    default: break;
  }
  if (CurlCode == CURLE_COULDNT_CONNECT) return TFtpErrorKind::ConnectionRefused;
  return TFtpErrorKind::Other;
}

const char* const kFtpNoTls =
    "The server offers no encrypted connection (FTP over TLS); plain FTP would send the password in the clear. "
    "To allow plain FTP for this server, add its name to PlainHosts in the [FtpSecurity] section of the "
    "settings file.";

TFtpClient::TFtpClient() : FCurl(std::make_unique<TCurl>()) {}
TFtpClient::~TFtpClient() = default;

static uint64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

static std::string Escape(CURL* h, const std::string& s) {
  char* e = curl_easy_escape(h, s.data(), static_cast<int>(s.size()));
  // A failed escape gives an empty text; curl_free accepts the null pointer.
  std::string r = e ? e : "";
  curl_free(e);
  return r;
}

std::string TFtpClient::BaseUrl() const {
  std::string host = Settings.Host;
  // An IPv6 address has colons of its own and needs brackets to set them apart from the port's;
  // one already bracketed stays as it is.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return "ftp://" + host + ":" + std::to_string(Settings.Port) + "/";
}

int TFtpClient::XferInfo(void* Self, int64_t, int64_t, int64_t, int64_t UlNow) {
  auto* c = static_cast<TFtpClient*>(Self);
  if (c->FUploading && c->OnWork) c->OnWork(UlNow);
  const uint64_t now = c->Clock ? c->Clock() : SteadyMilliseconds();
  // At most one pump per 50 ms: after one at 100, a call at 120 is passed over and one at 155
  // pumps again.
  if (c->AntiFreeze && now - c->FLastPump >= 50) {
    c->FLastPump = now;
    c->AntiFreeze();
  }
  // Read last, so an abort set during AntiFreeze counts at once. A non-zero result ends the
  // transfer with CURLE_ABORTED_BY_CALLBACK, which is classified as Aborted.
  return c->FAbort ? 1 : 0;
}

void TFtpClient::Fail(int Code) {
  long os = 0, response = 0;
  curl_easy_getinfo(FCurl->Handle, CURLINFO_OS_ERRNO, &os);
  curl_easy_getinfo(FCurl->Handle, CURLINFO_RESPONSE_CODE, &response);
  FLastError.Kind = ClassifyFtpError(Code, static_cast<int>(os), response);
  // The buffer holds the more exact message but may be empty; Perform clears it first, so no text
  // of an earlier run shows up.
  std::string text =
      FCurl->ErrorBuffer[0] ? FCurl->ErrorBuffer : curl_easy_strerror(static_cast<CURLcode>(Code));
  if (Code == CURLE_USE_SSL_FAILED) text = kFtpNoTls;
  const size_t eol = text.find_first_of("\r\n");
  if (eol != std::string::npos) text.resize(eol);
  // A password never reaches a message, even if a server echoed it.
  if (Settings.Password.size() >= 3)
    for (size_t at; (at = text.find(Settings.Password)) != std::string::npos;)
      text.replace(at, Settings.Password.size(), "***");
  FLastError.Text = text;
  if (ErrorHook) ErrorHook(FLastError);
}

// Sets the shared options anew on each run, since the reset in Connect clears them. The URL and
// the transfer's own options must be set before the call.
bool TFtpClient::Perform(bool Upload) {
  CURL* h = FCurl->Handle;
  FCurl->ErrorBuffer[0] = 0;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, FCurl->ErrorBuffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TFtpClient::XferInfo);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(h, CURLOPT_USERNAME, Settings.User.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, Settings.Password.c_str());
  // Null keeps passive mode; "-" asks for active mode on the machine's default address.
  curl_easy_setopt(h, CURLOPT_FTPPORT, Settings.Passive ? nullptr : "-");
  // TRY goes on in plain FTP when the server has no TLS; ALL fails with CURLE_USE_SSL_FAILED, for
  // which Fail puts in kFtpNoTls.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(Settings.AllowPlain ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Settings.CAFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, Settings.CAFile.c_str());
  if (Settings.StallTimeout > 0) {
    // Less than one byte a second for StallTimeout seconds ends the run as timed out; a long
    // transfer that keeps moving is not limited.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(Settings.StallTimeout));
  }
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 65536L);
  // An abort counts only for the run under way.
  FAbort = false;
  FUploading = Upload;
  const CURLcode rc = curl_easy_perform(h);
  FUploading = false;
  if (rc == CURLE_OK) return true;
  Fail(rc);
  return false;
}

bool TFtpClient::Connect() {
  FLastError = {};
  CURL* h = FCurl->Handle;
  // Clears what an earlier Put left, such as the upload flag and its file pointer, but keeps open
  // connections.
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, BaseUrl().c_str());
  // Without a body the run only connects and logs in; no listing is fetched.
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  FConnected = Perform(false);
  return FConnected;
}

void TFtpClient::Disconnect() {
  // Dropping the handle closes the control connection (curl says QUIT first).
  FCurl = std::make_unique<TCurl>();
  FConnected = false;
}

bool TFtpClient::Put(const std::string& SourcePath, const std::string& DestName) {
  FLastError = {};
  // A pipe or device chosen to upload would block or never end: only a file is sent.
  const int fd = platform::OpenFileForReading(SourcePath);
  FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  // fdopen takes over the descriptor only when it succeeds.
  if (!f && fd >= 0) ::close(fd);
  if (!f) {
    FLastError = {TFtpErrorKind::Other, "Cannot open " + SourcePath};
    if (ErrorHook) ErrorHook(FLastError);
    return false;
  }
  struct stat st {};
  ::fstat(fileno(f), &st);
  std::string dest =
      DestName.empty() ? std::filesystem::path(SourcePath).filename().string() : DestName;
  CURL* h = FCurl->Handle;
  // Each path element is escaped; a leading "/" is the server's root.
  std::string path = dest.front() == '/' ? "%2F" : "";
  // "/pub/a b.txt" becomes "%2Fpub/a%20b.txt"; without the escaped slash the path would start at
  // the login folder.
  size_t start = dest.front() == '/' ? 1 : 0;
  for (;;) {
    const size_t slash = dest.find('/', start);
    path += Escape(
        h, dest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    path += "/";
    start = slash + 1;
  }
  // Undoes the setting from Connect, under which no data would be sent.
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(h, CURLOPT_URL, (BaseUrl() + path).c_str());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  // With no read function set, libcurl reads f itself, so f stays open until Perform has returned.
  curl_easy_setopt(h, CURLOPT_READDATA, f);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
  curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
  if (OnWorkBegin) OnWorkBegin(st.st_size);
  const bool ok = Perform(true);
  std::fclose(f);
  // Called after a failed transfer too, so that each OnWorkBegin gets its end.
  if (OnWorkEnd) OnWorkEnd();
  return ok;
}

}  // namespace qp::tools
