/*
 * Sends the cloud clients' web requests through libcurl and turns the outcome into text, files,
 * statuses or exceptions. A public method fills a TCall with URL, headers, body and a sink for the
 * reply, Perform runs it with callbacks that watch limits and the cancel flag, and the method then
 * judges the result. Transport failures come back in the call's code, which has to be read before
 * its status; a cancelled transfer leaves Perform as ECloudCancelled. Progress reports and the
 * transfer callback let Qt handle events, so the program's handlers can run in the middle of a
 * request. Texts for errors and the log pass through Redact.
 */
#include "cloud/CloudBase.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qp::cloud {

namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative,
// count as below 32 and be cut from the end of a name.
bool TrimmedOut(char c) { return static_cast<unsigned char>(c) <= 32; }

// Cuts blanks and control characters from both ends and leaves those inside alone: " ab c\r\n" has
// b = 1 and e = 5 after the loops and gives "ab c". A text of nothing but blanks ends with b equal
// to e and gives an empty string.
std::string TrimControls(const std::string& v) {
  size_t b = 0, e = v.size();
  while (b < e && TrimmedOut(v[b])) ++b;
  while (e > b && TrimmedOut(v[e - 1])) --e;
  return v.substr(b, e - b);
}

// The header block as the original joined it, cut into the lines libcurl wants.
std::vector<std::string> HeaderLines(const TCoreCloudHeaders& Headers) {
  std::string block;
  // Nothing is put between two headers, so a value has to bring its own CRLF when another header
  // follows: "1\r\n" for A and "2" for B give the lines "A: 1" and "B: 2".
  for (const auto& h : Headers) block += h.header + ": " + h.value;
  std::vector<std::string> lines;
  size_t p = 0;
  // The last line needs no CRLF: q then becomes the block's size, and p = size + 2 ends the loop.
  while (p <= block.size()) {
    size_t q = block.find("\r\n", p);
    if (q == std::string::npos) q = block.size();
    // Empty lines are dropped, so a CRLF at the end of the block or a doubled one adds no empty
    // entry.
    if (q > p) lines.push_back(block.substr(p, q - p));
    p = q + 2;
  }
  return lines;
}

// The colon must follow the name directly: "Accept" finds "accept: x" but not "Accept-Language:
// x", where a hyphen stands at that place. The size test comes first so that l[n] stays inside the
// line.
bool HasHeader(const std::vector<std::string>& lines, const char* name) {
  const size_t n = std::strlen(name);
  for (const auto& l : lines)
    if (l.size() > n && l[n] == ':' && strncasecmp(l.c_str(), name, n) == 0) return true;
  return false;
}

void CurlGlobalInit() {
  // A static local is initialised once, even with several threads constructing clients, so
  // libcurl's global set-up runs a single time and before the first handle is made.
  static const bool done = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
  (void)done;
}

}  // namespace

void AddCloudHeader(TCoreCloudHeaders& Headers, const std::string& Name, const std::string& Value) {
  Headers.push_back({Name, Value});
}

void TCloudApp::SetKey(const std::string& v) { FKey = TrimControls(v); }
void TCloudApp::SetSecret(const std::string& v) { FSecret = TrimControls(v); }
// Key and secret are copied as Source holds them, past the trimming setters.
void TCloudApp::Assign(const TCloudApp& Source) {
  FKey = Source.FKey;
  FSecret = Source.FSecret;
  FName = Source.FName;
  FCallBackURL = Source.FCallBackURL;
  FCallBackPort = Source.FCallBackPort;
}

TCloudBase::TCloudBase() {
  FAgent = "Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101";
  // A derived constructor runs after this one, so a class name it sets later does not change the
  // log name formed here.
  FLogFileName = FClassName + ".LOG";
  CurlGlobalInit();
}

TCloudBase::~TCloudBase() = default;

std::string TCloudBase::Version() {
  const uint32_t v = GetVersionNr();
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) +
         "." + std::to_string(v & 255);
}

uint32_t TCloudBase::GetVersionNr() { return 0x01000003; }

void TCloudBase::DoReceivedAccessToken() {
  if (OnReceivedAccessToken) OnReceivedAccessToken(this);
}
void TCloudBase::DoAccessDenied() {
  if (OnAccessDenied) OnAccessDenied(this);
}

// Without a Qt application object, as in a plain command line program, there are no events to
// handle and the call does nothing. With one, handlers run inside the transfer that called this,
// so what they change, such as the cancel flag, takes effect between two blocks.
static void ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TCloudBase::DoDownloadProgress(const std::string& FileName, int64_t Position, int64_t Total) {
  if (OnDownloadProgress) OnDownloadProgress(this, FileName, Position, Total);
  ProcessMessages();
}
void TCloudBase::DoUploadProgress(const std::string& FileName, int64_t Position, int64_t Total) {
  if (OnUploadProgress) OnUploadProgress(this, FileName, Position, Total);
  ProcessMessages();
}

// The key is checked before the tokens are cleared, so a missing key leaves an existing login as
// it was.
void TCloudBase::DoAuth() {
  if (FApp.Key().empty()) throw ECloudError("Missing application key");
  ClearTokens();
}

// ---------------------------------------------------------------------------------------------
// One request over libcurl.

struct TCloudBase::TCall {
  std::string method = "GET";
  std::string url;
  bool http10 = false;
  std::vector<std::string> headers;
  std::string user, password;
  // Kept apart from body because an empty body is still a body: a POST without data has to
  // announce a length of 0.
  bool hasBody = false;
  std::string body;
  std::function<size_t(char*, size_t)> read;  // streamed body (with readSize bytes)
  // Has to be set together with read, since libcurl announces this length before it asks for the
  // first byte.
  int64_t readSize = -1;
  std::function<bool(const char*, size_t)> write;  // reply sink; false stops the transfer
  bool follow = false;  // downloads follow redirects (https only; no credentials to other hosts)
  bool toFile = false;  // the reply streams to a file, not into memory
  int64_t listed = 0;   // a file's size as the listing gave it (0: not known)
  // progress against the limits
  int64_t received = 0;
  int64_t headerBytes = 0;
  bool framed = false;  // the reply names its length or comes in chunks: the transport sees its end
  std::string overLimit;  // why the transfer was stopped
  // results
  CURLcode code = CURLE_OK;
  std::string error;
  long status = 0;
  // -1 means not looked up yet; WriteCb replaces it at the first block, with 0 where the server
  // names no length.
  int64_t contentLength = -1;
};

namespace {

// What the C callbacks need, handed to them as their user pointer. It lives on Perform's stack and
// is valid just as long as the transfer runs.
struct TCallCtx {
  TCloudBase::TCall* call;
  CURL* h;
  std::atomic<bool>* cancelled;
  QElapsedTimer pump;
};

// Passes one block of the reply to the call's sink. Returning a count other than the one received
// makes libcurl stop with a write error, which is how cancelling, the limits and a failing sink
// end a transfer.
size_t WriteCb(char* p, size_t sz, size_t n, void* ud) {
  auto* x = static_cast<TCallCtx*>(ud);
  if (*x->cancelled) return 0;
  // A broken or hostile server could send for ever: the reply stops at its bound. An error
  // reply is no file's content, so a download gives it the bound of an answer.
  TCloudBase::TCall& c = *x->call;
  long status = 0;
  curl_easy_getinfo(x->h, CURLINFO_RESPONSE_CODE, &status);
  const bool content = status >= 200 && status < 300;
  // Counted before the block is handed on, so a block that crosses the limit is not stored: with
  // 100 bytes listed and 90 received, a block of 20 makes 110 and stops the transfer with 90 in
  // the file.
  c.received += static_cast<int64_t>(sz * n);
  if (content && c.toFile && c.listed > 0 && c.received > c.listed) {
    c.overLimit = "The server sent more than the " + std::to_string(c.listed) + " bytes listed";
    return 0;
  }
  // A successful file download is exempt, as it may be far larger than an answer kept in memory;
  // its bound is the listed size, if one is known.
  if ((!content || !c.toFile) && c.received > TCloudBase::kMaxReplyBytes) {
    c.overLimit = "The server's reply is larger than " + std::to_string(TCloudBase::kMaxReplyBytes >> 20) + " MiB";
    return 0;
  }
  // Looked up before the sink runs, because the sinks of downloads use it as the total for their
  // progress report.
  if (x->call->contentLength < 0) {
    curl_off_t cl = -1;
    curl_easy_getinfo(x->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    x->call->contentLength = cl < 0 ? 0 : cl;
  }
  if (x->call->write && !x->call->write(p, sz * n)) return 0;
  return sz * n;
}

// libcurl calls this with one complete header line at a time, the status line included. A return
// value other than the length stops the transfer.
size_t HeaderCb(char* p, size_t sz, size_t n, void* ud) {
  TCloudBase::TCall& c = *static_cast<TCallCtx*>(ud)->call;
  const size_t len = sz * n;
  // Every reply's headers count on their own (an interim reply, a redirect).
  if (len >= 5 && std::memcmp(p, "HTTP/", 5) == 0) {
    c.headerBytes = 0;
    c.framed = false;
  }
  // The buffer has no terminating NUL, which the comparisons below rely on, hence the copy.
  const std::string line(p, len);
  if (strncasecmp(line.c_str(), "content-length:", 15) == 0 ||
      (strncasecmp(line.c_str(), "transfer-encoding:", 18) == 0 && strcasestr(line.c_str(), "chunked")))
    c.framed = true;
  c.headerBytes += static_cast<int64_t>(len);
  if (c.headerBytes > TCloudBase::kMaxHeaderBytes) {
    c.overLimit = "The server's reply headers are larger than " + std::to_string(TCloudBase::kMaxHeaderBytes >> 10) +
                  " KiB";
    return 0;
  }
  return len;
}

size_t ReadCb(char* p, size_t sz, size_t n, void* ud) {
  auto* x = static_cast<TCallCtx*>(ud);
  // The abort makes curl_easy_perform return an error; Perform then finds the flag still set and
  // throws ECloudCancelled.
  if (*x->cancelled) return CURL_READFUNC_ABORT;
  return x->call->read(p, sz * n);
}

// libcurl calls this often during a transfer and about once a second while nothing moves. A result
// other than 0 stops the transfer.
int XferCb(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<TCallCtx*>(ud);
  // Keeps the window alive while a server is silent, so that Cancel can be pressed.
  if (!x->pump.isValid() || x->pump.elapsed() >= 50) {
    x->pump.start();
    ProcessMessages();
  }
  // Read after the events were handled, so a Cancel pressed in them ends the transfer with this
  // very call.
  return *x->cancelled ? 1 : 0;
}

}  // namespace

// Runs one call and leaves code, error and status in it. A transport failure does not throw here,
// so that each caller can word its own error or clean up first. A status such as 404 is no failure
// for libcurl: code is CURLE_OK then.
void TCloudBase::Perform(TCall& c) {
  FLastStatus = 0;
  CURL* h = curl_easy_init();
  if (!h) {
    c.code = CURLE_FAILED_INIT;
    c.error = curl_easy_strerror(c.code);
    return;
  }
  char errbuf[CURL_ERROR_SIZE] = {};
  TCallCtx ctx{&c, h, &FCancelled, {}};
  curl_slist* hl = nullptr;
  std::vector<std::string> lines = c.headers;
  // libcurl would add what the original never sent.
  lines.push_back("Expect:");
  // A name with nothing behind the colon tells libcurl to leave out the header it would add
  // itself. It is given only where the caller has none of that name, which it would otherwise
  // contradict.
  if (!HasHeader(c.headers, "Accept")) lines.push_back("Accept:");
  if ((c.hasBody || c.read) && !HasHeader(c.headers, "Content-Type")) lines.push_back("Content-Type:");
  // libcurl copies each string into the list but not the list into the handle, so the list is
  // freed after the transfer.
  for (const auto& l : lines) hl = curl_slist_append(hl, l.c_str());

  curl_easy_setopt(h, CURLOPT_URL, c.url.c_str());
  // Other schemes that libcurl knows, such as file or ftp, fail with CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(h, CURLOPT_USERAGENT, FAgent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, c.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // Keeps libcurl from using signals for its time-outs, which do not go together with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!FCAFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, FCAFile.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that takes the request and never answers would hold the program for ever.
  if (FStallTimeout > 0) {
    // Less than 1 byte a second for FStallTimeout seconds ends the call with a time-out error. A
    // slow transfer that keeps moving is not cut off, however long it takes; a setting of 0
    // switches this off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FStallTimeout));
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hl);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteCb);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, HeaderCb);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);
  // The progress function is off by default, and XferCb would not be called without this line.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, XferCb);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  if (!c.user.empty() || !c.password.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, c.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, c.password.c_str());
  }
  // Without follow, a redirect comes back as the reply itself with its 3xx status. With it, at
  // most 5 hops are taken, each to an https address even if the first URL was http.
  if (c.follow) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  // Three ways to send: a streamed body from ReadCb, a body held in memory, or none. Each option
  // makes libcurl choose a verb of its own (POST for post fields, PUT for an upload, GET
  // otherwise), so CUSTOMREQUEST is set just where the wanted verb differs.
  if (c.read) {
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadCb);
    curl_easy_setopt(h, CURLOPT_READDATA, &ctx);
    if (c.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.readSize));
    } else {
      curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(c.readSize));
      if (c.method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, c.method.c_str());
    }
  } else if (c.hasBody) {
    // libcurl does not copy the data, so c.body must stay unchanged until the transfer is over.
    // The explicit size lets it hold NUL bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, c.body.data());
    if (c.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, c.method.c_str());
  } else if (c.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, c.method.c_str());
  }
  c.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &c.status);
  long version = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
  if (version >= CURL_HTTP_VERSION_2_0) c.framed = true;  // a stream ends explicitly
  FLastStatus = c.status;
  // The buffer usually says more than the general text for the code, but libcurl does not fill it
  // for every error.
  if (c.code != CURLE_OK) c.error = errbuf[0] ? errbuf : curl_easy_strerror(c.code);
  // A crossed limit reaches libcurl just as a refused write, so the reason noted by the callback
  // replaces that text.
  if (c.code != CURLE_OK && !c.overLimit.empty()) c.error = c.overLimit;
  curl_slist_free_all(hl);
  curl_easy_cleanup(h);
  // Checked after the handle and the list are freed, so the throw leaks neither. The flag is reset
  // for the next request. It counts even if the transfer had just finished, and one set before the
  // call cancels it too.
  if (FCancelled) {
    FCancelled = false;
    throw ECloudCancelled();
  }
  // Error texts may quote a URL: no secret goes with them.
  c.error = Redact(c.error);
}

// ---------------------------------------------------------------------------------------------
// POST, PUT and DELETE

static std::string StepError(const char* step, int code, const std::string& desc) {
  // For example "HttpSendRequest Error 28 Description ..." for a time-out; the number is libcurl's
  // code.
  return std::string(step) + " Error " + std::to_string(code) + " Description " + desc;
}

// Throws for whatever code it finds, CURLE_OK included, so callers test the code first. The step
// names tell a missing handle, a server that could not be reached or a bad URL, and the rest
// apart. A connection attempt that runs into the 30 seconds belongs to the rest, since libcurl
// reports it as a time-out.
static void RaiseForCall(const TCloudBase::TCall& c) {
  switch (c.code) {
    case CURLE_FAILED_INIT:
      throw ECloudError(StepError("InternetOpen", c.code, c.error));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      throw ECloudError(StepError("InternetConnect", c.code, c.error));
    default:
      throw ECloudError(StepError("HttpSendRequest", c.code, c.error));
  }
}

int TCloudBase::HttpsPost(const std::string& ServerName, const std::string& Resource, const TCoreCloudHeaders& Headers,
                          const std::string& PostData, std::string& Response) {
  return HttpsPost(ServerName, Resource, "", "", Headers, PostData, Response);
}

struct TCloudBase::TVerbRule {
  // The scheme includes "://", because SendRequest puts the server name directly behind it. The
  // last three fields are labels for the log.
  const char* scheme;
  const char* verb;
  bool http10;
  const char* first;
  const char* status;
  const char* result;
};
namespace {
using TVerbRule = TCloudBase::TVerbRule;
// What sets the verbs apart is data here, so that SendRequest holds the one sequence they share.
// POST and PUT go out as HTTP/1.0, DELETE as HTTP/1.1.
const TVerbRule kPost{"https://", "POST", true, "HTTPS POST: ", "HTTPS POST RES:", "HTTPS POST RESULT:"};
const TVerbRule kHttpPost{"http://", "POST", true, "HTTP POST: ", "HTTP POST RES:", "HTTPS POST RESULT:"};
const TVerbRule kUpdate{"https://", "PUT", true, "HTTPS POST: ", "HTTPS POST RES:", "HTTPS POST RESULT:"};
const TVerbRule kDelete{"https://", "DELETE", false, "HTTPS DELETE: ", "HTTPS DELETE RES:", "HTTPS DELETE RESULT:"};
}  // namespace

int TCloudBase::SendRequest(const TVerbRule& rule, const std::string& ServerName, const std::string& Resource,
                            const std::string& UserName, const std::string& Password,
                            const TCoreCloudHeaders& Headers, const std::string& PostData, std::string& Response,
                            bool omitEmptyBody, bool onlyKnownReplies) {
  WriteLog(std::string(rule.first) + ServerName + Resource);
  // Cleared first, so that a caller who catches an exception does not find the answer to an
  // earlier request.
  Response.clear();
  TCall c;
  c.method = rule.verb;
  c.url = std::string(rule.scheme) + ServerName + Resource;
  c.http10 = rule.http10;
  c.headers = HeaderLines(Headers);
  c.user = UserName;
  c.password = Password;
  // With omitEmptyBody false, an empty PostData is still sent as a body of length 0. With it true,
  // as for DELETE, the request then has no body at all.
  c.hasBody = !omitEmptyBody || !PostData.empty();
  c.body = PostData;
  std::string got;
  c.write = [&got](const char* p, size_t n) {
    got.append(p, n);
    return true;
  };
  Perform(c);
  if (c.code != CURLE_OK) RaiseForCall(c);
  WriteLog(std::string(rule.status) + std::to_string(c.status));
  const long s = c.status;
  // With onlyKnownReplies, the body is passed on for these five statuses. After a 404 or 500 the
  // caller gets the status and an empty Response, not a server's error page that would have to be
  // parsed.
  if (!onlyKnownReplies || s == 200 || s == 201 || s == 400 || s == 401 || s == 403) Response = got;
  if (FLogLevel == llDetail) WriteLog(std::string(rule.result) + Response);
  return static_cast<int>(c.status);
}

int TCloudBase::HttpsPost(const std::string& ServerName, const std::string& Resource, const std::string& UserName,
                          const std::string& Password, const TCoreCloudHeaders& Headers, const std::string& PostData,
                          std::string& Response) {
  return SendRequest(kPost, ServerName, Resource, UserName, Password, Headers, PostData, Response, false, true);
}

int TCloudBase::HttpPost(const std::string& ServerName, const std::string& Resource, const TCoreCloudHeaders& Headers,
                         const std::string& PostData, std::string& Response) {
  return SendRequest(kHttpPost, ServerName, Resource, "", "", Headers, PostData, Response, false, false);
}

int TCloudBase::HttpsUpdate(const std::string& ServerName, const std::string& Resource,
                            const TCoreCloudHeaders& Headers, const std::string& PostData, std::string& Response) {
  return SendRequest(kUpdate, ServerName, Resource, "", "", Headers, PostData, Response, false, false);
}

int TCloudBase::HttpsDelete(const std::string& ServerName, const std::string& Resource,
                            const TCoreCloudHeaders& Headers, std::string& Response) {
  return HttpsDelete(ServerName, Resource, Headers, "", Response);
}

int TCloudBase::HttpsDelete(const std::string& ServerName, const std::string& Resource,
                            const TCoreCloudHeaders& Headers, const std::string& PostData, std::string& Response) {
  return SendRequest(kDelete, ServerName, Resource, "", "", Headers, PostData, Response, true, false);
}

// ---------------------------------------------------------------------------------------------
// GET

static std::string OpenUrlError(const std::string& url, const std::string& desc) {
  return "Cannot open URL " + url + (desc.empty() ? "" : "\n" + desc);
}

std::string TCloudBase::HttpsGet(const std::string& Url) { return HttpsGet(Url, TCoreCloudHeaders{}); }

// Returns the body whatever the status was, so an error reply looks like any other text here; the
// status itself is kept in FLastStatus.
std::string TCloudBase::HttpsGet(const std::string& Url, const TCoreCloudHeaders& Headers) {
  WriteLog("HTTPS GET: " + Url);
  TCall c;
  c.url = Url;
  c.headers = HeaderLines(Headers);
  std::string result;
  c.write = [&result](const char* p, size_t n) {
    result.append(p, n);
    return true;
  };
  Perform(c);
  if (c.code != CURLE_OK) throw ECloudError(OpenUrlError(Redact(Url), c.error));
  WriteLog("HTTPS GET RESULT:" + result);
  return result;
}

// Appends to Stream without clearing it, so what the caller left in it stays in front. The reply
// is held in memory and therefore falls under the general reply limit, whatever Size says; Size
// serves as the progress total.
void TCloudBase::HttpsGet(const std::string& Url, std::string& Stream, int64_t Size) {
  WriteLog("HTTPS GET: " + Url);
  TCall c;
  c.url = Url;
  int64_t pos = 0;
  const std::string shown = Redact(Url);
  c.write = [&](const char* p, size_t n) {
    Stream.append(p, n);
    pos += static_cast<int64_t>(n);
    DoDownloadProgress(shown, pos, Size ? Size : c.contentLength);
    return true;
  };
  Perform(c);
  if (c.code != CURLE_OK) throw ECloudError(OpenUrlError(shown, c.error));
  // An empty reply may never have reached WriteCb, and contentLength is still -1 then; the maximum
  // turns that into 0.
  DoDownloadProgress(shown, pos, Size ? Size : std::max<int64_t>(c.contentLength, 0));
  if (FLogLevel == llDetail) LogStream("HTTPS GET RESULT:", Stream);
}

void TCloudBase::HttpsGet(const std::string& Url, const std::string& FileName, int64_t Size) {
  DownloadToFile(Url, {}, FileName, Size);
}

void TCloudBase::HttpsGet(const std::string& Url, const TCoreCloudHeaders& Headers, const std::string& FileName,
                          int64_t Size) {
  DownloadToFile(Url, Headers, FileName, Size);
}

// Streams the reply into a temporary file and renames it over FileName at the end. Throws if the
// file cannot be made or written or the transfer fails. A complete reply with a status outside 2xx
// throws nothing: the target stays as it was, and the caller has to look at the last status.
void TCloudBase::DownloadToFile(const std::string& Url, const TCoreCloudHeaders& Headers, const std::string& FileName,
                                int64_t Size) {
  WriteLog("HTTPS GET: " + Url);
  const std::string shown = Redact(Url);
  // A name with a NUL would end early at the system and replace another file than the one
  // the user was asked about.
  if (FileName.find('\0') != std::string::npos) {
    std::string name = FileName;
    std::replace(name.begin(), name.end(), '\0', '?');
    throw ECloudError("Cannot create file " + name + "\n" + std::strerror(EINVAL));
  }
  // The reply goes to a new file beside the target and streams there; the target is
  // replaced only by a complete reply of a 2xx status.
  const size_t slash = FileName.rfind('/');
  // The same folder means the same file system, which rename needs to replace the target in one
  // step. "/a/b.txt" gives "/a/.qpcloud-XXXXXX"; a bare name gives one in the current folder.
  std::string tmp = (slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1)) + ".qpcloud-XXXXXX";
  // mkstemp writes the name it chose over the X characters, so from here on tmp is the real path
  // to rename or remove.
  const int fd = mkstemp(tmp.data());
  if (fd < 0) throw ECloudError("Cannot create file " + FileName + "\n" + std::strerror(errno));
  TCall c;
  c.url = Url;
  c.headers = HeaderLines(Headers);
  c.follow = true;
  c.toFile = true;
  // WriteCb stops a reply that grows beyond this size; 0 sets no bound.
  c.listed = Size;
  int64_t pos = 0;
  bool writeFailed = false;
  c.write = [&](const char* p, size_t n) {
    // write may take fewer bytes than offered, for instance on a disk that is filling up, and a
    // signal may interrupt it; the loop goes on with the rest.
    for (size_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, p + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        writeFailed = true;
        return false;
      }
      done += static_cast<size_t>(w);
    }
    pos += static_cast<int64_t>(n);
    DoDownloadProgress(shown, pos, Size ? Size : c.contentLength);
    return true;
  };
  // A cancelled transfer leaves through here, and without the clean-up it would leave the
  // temporary file behind.
  try {
    Perform(c);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  // A reply that ends with its connection names no length: short of the size the listing gave,
  // it broke off, and a part must not pass for the file.
  if (c.code == CURLE_OK && !writeFailed && c.status >= 200 && c.status < 300 && !c.framed && Size > 0 &&
      pos < Size) {
    // Takes the code libcurl itself uses when a reply with a known length breaks off, so both
    // cases go the same way below: with 1000 bytes listed and 600 received, the part is deleted
    // and the call throws.
    c.code = CURLE_PARTIAL_FILE;
    c.error = "The server sent " + std::to_string(pos) + " of the " + std::to_string(Size) + " bytes listed";
  }
  int err = errno;
  // fsync comes before the rename, so that the target's name does not point to data that have not
  // reached the disk yet. It runs only if nothing failed before, so the next test is true exactly
  // when fsync itself failed.
  bool ok = c.code == CURLE_OK && !writeFailed && ::fsync(fd) == 0;
  if (!ok && c.code == CURLE_OK && !writeFailed) {
    err = errno;
    writeFailed = true;
  }
  // The mask can be read only by setting it, hence the two calls. mkstemp makes the file private
  // to the user; this gives it the rights of an ordinary new file, for example 0644 with a mask of
  // 022.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  if (ok && c.status >= 200 && c.status < 300) {
    ok = ::rename(tmp.c_str(), FileName.c_str()) == 0;
    // A complete reply that cannot take the target's place (a folder of that name) is no
    // download: it must not pass for one.
    if (!ok) {
      err = errno;
      writeFailed = true;
    }
  } else {
    ok = false;
  }
  // After a successful rename the temporary name no longer exists; in the other cases the partial
  // or unwanted reply goes away here.
  if (!ok) ::unlink(tmp.c_str());
  WriteLog("HTTPS GET RESULT:" + std::to_string(pos) + " bytes");
  // Tested before the transfer's code, because a failed write also makes libcurl report an error,
  // and that one would hide the cause.
  if (writeFailed) throw ECloudError("Cannot write file " + FileName + "\n" + std::strerror(err));
  if (c.code != CURLE_OK) throw ECloudError(OpenUrlError(shown, c.error));
  DoDownloadProgress(shown, pos, Size ? Size : std::max<int64_t>(c.contentLength, 0));
}

// ---------------------------------------------------------------------------------------------
// Upload

std::string TCloudBase::FormFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    // The result goes between quotes in a header, where a quote or backslash needs a backslash
    // before it: a"b becomes a\"b.
    if (c == '"' || c == '\\') out += '\\';
    // A line break has no place in a header, not even quoted.
    out += c == '\r' ? std::string("%0D") : c == '\n' ? std::string("%0A") : std::string(1, c);
  }
  return out;
}

std::string TCloudBase::CombineDirFile(const std::string& dir, const std::string& name) {
  // An empty folder adds no slash, since "/name" would point to the root instead of the current
  // folder.
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string TCloudBase::ExtractUrlFileName(const std::string& url) {
  std::string s = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
  const size_t b = s.rfind('\\');
  return b == std::string::npos ? s : s.substr(b + 1);
}

// Streams a local file as the request's body and returns the reply's text. A file that cannot be
// opened or is not a regular one gives an empty string, and so does a failed transfer, which also
// sets FLastError. A file that fails or shrinks while being read throws, as does cancelling. The
// HTTP status is not judged here.
std::string TCloudBase::HttpsPut(const std::string& url, const std::string& tgtdir, const std::string& tgtfn,
                                 const TCoreCloudHeaders& customheaders, const std::string& customdata,
                                 THTTPCommand HttpCommand) {
  WriteLog("HTTPS PUT: " + url);
  const std::string local = CombineDirFile(tgtdir, tgtfn.empty() ? ExtractUrlFileName(url) : tgtfn);
  const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  struct stat st {};
  // Asked of the open descriptor, so that the type and size belong to the very file that is read
  // below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::string();
  }
  const int64_t fileSize = st.st_size;
  const bool multipart =
      HttpCommand == hcPostMultiPart || HttpCommand == hcPostMultiPartRelated || HttpCommand == hcPutMultiPart;
  std::string prefix, suffix;
  TCall c;
  c.url = "https://" + ExtractServer(url) + RemoveServer(url);
  c.method = (HttpCommand == hcPost || HttpCommand == hcPostMultiPart || HttpCommand == hcPostMultiPartRelated)
                 ? "POST"
                 : "PUT";
  std::vector<std::string> custom = HeaderLines(customheaders);
  switch (HttpCommand) {
    case hcPost:
    case hcPut:
      c.headers = custom;
      c.headers.push_back("Content-Length: " + std::to_string(fileSize));
      c.headers.push_back("Content-Type: application/octet-stream");
      c.headers.push_back("Content-Transfer-Encoding: binary");
      break;
    case hcPostMultiPart:
    case hcPutMultiPart:
      c.headers = custom;
      c.headers.push_back("Content-Type: multipart/form-data; boundary=AaB03x");
      // The body is prefix, custom data, file and suffix. The prefix opens the part, so the custom
      // data have to bring the part's headers and the empty line that ends them.
      prefix = "--AaB03x\r\n";
      suffix = "\r\n--AaB03x--\r\n";
      break;
    case hcPostMultiPartRelated:
      c.headers = custom;
      c.headers.push_back("Content-Type: multipart/related; boundary=AaB03x");
      // Here the prefix holds no boundary, so the custom data have to bring their own boundary
      // lines, those before the file's part included.
      prefix = "\r\n";
      suffix = "\r\n--AaB03x--\r\n";
      break;
    case hcPutNoHeader:
      break;
  }
  // The announced total counts the custom data even where it is not sent.
  c.readSize = static_cast<int64_t>(prefix.size() + customdata.size() + suffix.size()) + fileSize;
  // A plain POST or PUT sends the file alone. For form data the sum above stands: 10 bytes of
  // prefix, 100 of custom data, 1000 of file and 14 of suffix announce 1124.
  if (HttpCommand == hcPost || HttpCommand == hcPut) c.readSize = fileSize;
  std::string pending = multipart ? prefix + customdata : std::string();
  size_t pendingAt = 0;
  // Phase, pending and pos carry the reader's place from one call to the next, since libcurl
  // fetches the body in pieces whose size it chooses.
  int phase = 0;  // 0 before the file, 1 the file, 2 the suffix, 3 done
  int64_t pos = 0;
  // Noted in the reader and thrown after Perform has returned, so that these errors do not pass as
  // exceptions through libcurl's C code.
  bool readFailed = false, shrunk = false;
  int readErrno = 0;
  // Fills buf with at most room bytes. A return of 0 means the end of the body to libcurl, so the
  // loop moves on to the next phase instead of returning empty-handed between two of them.
  c.read = [&](char* buf, size_t room) -> size_t {
    size_t out = 0;
    while (out < room && phase < 3) {
      // Serves the text before the file as well as the suffix. A text larger than room goes out
      // over several calls, with pendingAt marking the place.
      if (pendingAt < pending.size()) {
        const size_t n = std::min(room - out, pending.size() - pendingAt);
        std::memcpy(buf + out, pending.data() + pendingAt, n);
        pendingAt += n;
        out += n;
        continue;
      }
      if (phase == 0) {
        phase = 1;
        continue;
      }
      if (phase == 1) {
        if (out > 0) break;  // a file block goes out on its own, so that progress is per block
        // out is 0 here because of the break above, so the file block may be read to the start of
        // buf.
        const size_t want = std::min<size_t>(4096, room);
        ssize_t got = 0;
        // False at once for an empty file: got stays 0, one progress report is made and the suffix
        // follows.
        if (pos < fileSize) {
          // No more than announced, though the file may have grown.
          const size_t left = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), fileSize - pos));
          do got = ::read(fd, buf, left);
          while (got < 0 && errno == EINTR);
        }
        if (got < 0) {
          readFailed = true;
          readErrno = errno;
          return CURL_READFUNC_ABORT;
        }
        // The length went out in the request: a file that became shorter meanwhile would leave
        // the server waiting for the rest until the stall time-out.
        if (got == 0 && pos < fileSize) {
          shrunk = true;
          return CURL_READFUNC_ABORT;
        }
        pos += got;
        DoUploadProgress(local, pos, fileSize);
        // A file of 10000 bytes goes out as 4096, 4096 and 1808 with one report each. One of 8192
        // ends with a full block and gets a third report.
        if (got == 0 || pos >= fileSize) {
          // A file that ends with a full block still gets the call of the empty read after it.
          if (got > 0 && static_cast<size_t>(got) == want) DoUploadProgress(local, pos, fileSize);
          phase = 2;
          pending = multipart ? suffix : std::string();
          pendingAt = 0;
        }
        // The block is returned before the suffix is touched; the next call sends that from phase
        // 2.
        if (got > 0) return static_cast<size_t>(got);
        continue;
      }
      // Reached once the suffix, possibly an empty one, has gone out.
      phase = 3;
    }
    return out;
  };
  std::string result;
  c.write = [&result](const char* p, size_t n) {
    result.append(p, n);
    return true;
  };
  try {
    // libcurl asks for no body at all when there is none to send.
    if (c.readSize == 0) {
      // With no body the reader is not asked, so the progress report it would make for an empty
      // file is made here.
      DoUploadProgress(local, 0, 0);
      phase = 3;
    }
    Perform(c);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // These two come before the test of c.code: the reader's abort also shows there as an error, and
  // the call would return an empty string without naming the cause.
  if (readFailed) throw ECloudError("I/O error " + std::to_string(readErrno) + ": " + std::strerror(readErrno));
  if (shrunk) throw ECloudError("The file " + local + " became shorter while it was sent");
  if (c.code != CURLE_OK) {
    // Holds libcurl's code, which HttpError turns into text.
    FLastError = c.code;
    return std::string();
  }
  if (FLogLevel == llDetail) WriteLog("HTTPS PUT RESULT:" + result);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Helpers

std::string TCloudBase::HttpError(int ErrorCode) {
  // Blanks and full stops are cut from the end, so that the text can be built into a longer
  // message.
  std::string s = curl_easy_strerror(static_cast<CURLcode>(ErrorCode));
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= 32 || s.back() == '.')) s.pop_back();
  return s;
}

static std::string AfterUserInfo(const std::string& url) {
  std::string s = url;
  const size_t scheme = s.find("://");
  if (scheme != std::string::npos) s.erase(0, scheme + 3);
  const size_t at = s.find('@');
  const size_t slash = s.find('/');
  // An @ counts as the end of user info only before the first slash: "u:p@h/a" gives "h/a", while
  // "h/a@b" keeps its path.
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) s.erase(0, at + 1);
  return s;
}

std::string TCloudBase::ExtractServer(const std::string& url) {
  const std::string s = AfterUserInfo(url);
  return s.substr(0, s.find('/'));
}

std::string TCloudBase::RemoveServer(const std::string& url) {
  const std::string s = AfterUserInfo(url);
  const size_t slash = s.find('/');
  return slash == std::string::npos ? s : s.substr(slash);
}

std::string TCloudBase::UrlHost(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::string();
  std::string result;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    result = host;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) result += std::string(":") + port;
    curl_free(port);
  }
  // host is still null if parsing failed, which curl_free accepts.
  curl_free(host);
  curl_url_cleanup(u);
  return result;
}

std::string TCloudBase::GetMimeType(const std::string& FileName) {
  const std::string base = FileName.substr(FileName.rfind('/') == std::string::npos ? 0 : FileName.rfind('/') + 1);
  // Looks at the last path component alone, so a dot in a folder's name does not count as an
  // extension.
  if (base.find('.') == std::string::npos) return "application/octet-stream";
  static QMimeDatabase db;
  // Goes by the name and does not open the file, so it need not exist.
  const QMimeType t = db.mimeTypeForFile(QString::fromStdString(base), QMimeDatabase::MatchExtension);
  return t.isValid() ? t.name().toStdString() : std::string("application/octet-stream");
}

std::string TCloudBase::AddBackslash(const std::string& s) {
  // An empty path stays empty, as a slash alone would mean the root folder.
  return s.empty() || s.back() == '/' ? s : s + "/";
}

// Works in two passes: first the secrets this object holds, wherever they stand, then values
// recognised by the name before them, which also catches tokens in a reply that have not been
// stored yet.
std::string TCloudBase::Redact(const std::string& text) const {
  std::string s = text;
  for (const std::string* secret :
       {&FToken_Access, &FToken_Refresh, &FToken_Auth, &FToken_Access_Secret, &FToken_Auth_Secret, &FApp.Secret()}) {
    // An empty secret would be found at every position, and a very short one would blank out
    // ordinary text.
    if (secret->size() < 4) continue;
    // The search goes on behind the three asterisks just written, so it does not look at its own
    // output again.
    for (size_t p = s.find(*secret); p != std::string::npos; p = s.find(*secret, p + 3)) s.replace(p, secret->size(), "***");
  }
  // Form and query values ("name=value"), JSON members ("name": "value") and Bearer headers.
  static const char* const kNames[] = {"access_token", "refresh_token", "code", "client_secret",
                                       "oauth_signature", "oauth_token", "oauth_token_secret"};
  auto blank = [](const std::string& where, size_t from, size_t to) {
    if (to > from && where.compare(from, to - from, "***") != 0) return true;
    return false;
  };
  for (const char* name : kNames) {
    // For "code" the two forms are code= and "code" with its quotes; the first character tells
    // them apart below.
    for (const std::string& form : {std::string(name) + "=", "\"" + std::string(name) + "\""}) {
      const bool json = form[0] == '"';
      for (size_t p = s.find(form); p != std::string::npos; p = s.find(form, p + 1)) {
        // Without this, the end of a longer name would match: error_code=5 has an underscore
        // before "code" and keeps its value. In JSON the opening quote does the same job.
        if (!json && p > 0 && (std::isalnum(static_cast<unsigned char>(s[p - 1])) || s[p - 1] == '_')) continue;
        size_t v = p + form.size();
        if (json) {
          while (v < s.size() && (s[v] == ' ' || s[v] == ':')) ++v;
          // A JSON value that is not a string, such as a number or null, is left readable.
          if (v >= s.size() || s[v] != '"') continue;
          ++v;
        }
        // The value runs up to the next separator, so code=abc&state=1 becomes code=***&state=1.
        size_t e = v;
        while (e < s.size() && s[e] != '&' && s[e] != '"' && s[e] != '\r' && s[e] != '\n' && s[e] != ' ' &&
               s[e] != ',')
          ++e;
        if (blank(s, v, e)) s.replace(v, e - v, "***");
      }
    }
  }
  for (size_t p = s.find("Bearer "); p != std::string::npos; p = s.find("Bearer ", p + 1)) {
    // 7 is the length of "Bearer " with its blank; the word stays in the text and just the token
    // behind it is replaced.
    size_t e = p + 7;
    while (e < s.size() && s[e] != '"' && s[e] != '\r' && s[e] != '\n' && s[e] != ' ' && s[e] != ',') ++e;
    if (blank(s, p + 7, e)) s.replace(p + 7, e - p - 7, "***");
  }
  return s;
}

void TCloudBase::WriteLog(const std::string& text) {
  if (!FLogging || FLogFileName.empty()) return;
  std::string path = FLogFileName;
  // A bare file name goes to the user's documents folder; one with a slash or colon is taken as a
  // path and used as it is.
  if (path.find('/') == std::string::npos && path.find(':') == std::string::npos) {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    path = AddBackslash(docs.toStdString()) + path;
  }
  // The log may quote replies: private to the user, and never a secret in it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A log that cannot be opened, for instance because its name is a symbolic link, is skipped
  // silently, so that logging does not make a request fail.
  if (fd < 0) return;
  // The line is built whole and written with one call, so that in append mode it lands at the end
  // of the file in one piece.
  const std::string line = DateTimeToIso(Now()) + ":" + Redact(text) + "\r\n";
  const ssize_t w = ::write(fd, line.data(), line.size());
  (void)w;
  ::close(fd);
}

void TCloudBase::LogStream(const std::string& label, const std::string& Stream) { WriteLog(label + Stream); }

}  // namespace qp::cloud
