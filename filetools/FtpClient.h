// The FTP client of the upload window, over libcurl: log in, put one file (binary, passive
// or active), report the bytes sent, abort on request. Errors are classified so that the
// window can show its own messages; their texts never hold the password.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qp::tools {

struct TFtpSettings {
  std::string Host;
  int Port = 21;
  std::string User;
  std::string Password;
  bool Passive = true;
  // Plain FTP sends the password and the file in the clear: the connection is FTP over TLS
  // (AUTH TLS, the server's certificate checked) unless plain FTP was allowed for the server,
  // which then still gets TLS where it offers it.
  bool AllowPlain = false;
  std::string CAFile;  // trust anchors; empty: the system's
  // Seconds in which no byte moves before a transfer fails (a server that stops reading the
  // upload would otherwise hold it for ever); 0: no limit.
  int StallTimeout = 300;
};

// The text of a failure because the server offers no TLS.
extern const char* const kFtpNoTls;

enum class TFtpErrorKind {
  None,
  HostNotFound,
  PermissionDenied,
  ConnectionReset,
  ConnectionAborted,
  ConnectionRefused,
  TimedOut,
  Aborted,  // the user cancelled
  Other,
};

struct TFtpError {
  TFtpErrorKind Kind = TFtpErrorKind::None;
  std::string Text;  // first line of the client's message, password removed
};

// Classifies a libcurl result and the system error number behind it.
TFtpErrorKind ClassifyFtpError(int CurlCode, int OsErrno, long ResponseCode);

class TFtpClient {
 public:
  TFtpClient();
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  TFtpSettings Settings;

  // Logs in (a connection that the put then uses). False on failure; LastError() says why
  // and the error hook has heard of it.
  bool Connect();
  bool Connected() const { return FConnected; }
  void Disconnect();
  // Sends the file under DestName (a path on the server; "/..." from the root, otherwise
  // below the login folder; empty: the source's own name). False on failure or abort.
  bool Put(const std::string& SourcePath, const std::string& DestName);
  // Asks the running transfer to stop (from a work handler or the message pump).
  void Abort() { FAbort = true; }
  const TFtpError& LastError() const { return FLastError; }

  // Work events: begin with the size announced, progress with the bytes sent, end.
  std::function<void(int64_t Max)> OnWorkBegin;
  std::function<void(int64_t Count)> OnWork;
  std::function<void()> OnWorkEnd;
  // Runs inside blocking calls at most every 50 ms so that windows stay alive.
  std::function<void()> AntiFreeze;
  // Milliseconds of a monotonic clock that paces AntiFreeze; unset: the steady clock.
  std::function<uint64_t()> Clock;
  // The error hook: every failure's classification goes here.
  std::function<void(const TFtpError& Error)> ErrorHook;

 private:
  struct TCurl;
  bool Perform(bool Upload);
  std::string BaseUrl() const;
  void Fail(int Code);
  static int XferInfo(void* Self, int64_t DlTotal, int64_t DlNow, int64_t UlTotal, int64_t UlNow);
  std::unique_ptr<TCurl> FCurl;
  bool FConnected = false;
  bool FAbort = false;
  bool FUploading = false;
  uint64_t FLastPump = 0;
  TFtpError FLastError;
};

}  // namespace qp::tools
