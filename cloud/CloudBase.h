// The cloud client component base: application credentials, tokens and where they are kept,
// the log, the progress and token events, and a small blocking HTTPS transport over libcurl.
// Every service client descends from it (through TCloudStorage). Strings are UTF-8.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qp::cloud {

// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

// A transport failure, with the texts of the original component.
class ECloudError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The user pressed Cancel while a request ran; nothing was stored.
class ECloudCancelled : public ECloudError {
 public:
  ECloudCancelled() : ECloudError("Operation cancelled") {}
};
// An invalid date, time or number text.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TLogLevel { llBasic, llDetail };
enum TPersistLocation { plIniFile, plRegistry, plDatabase };
enum TCloudLocale {
  lcDefault, lcEnglish, lcDutch, lcGerman, lcFrench, lcSpanish, lcItalian, lcPortuguese,
  lcGreek, lcDanish, lcRussian, lcRomanian, lcSwedish, lcFinnish, lcTurkish, lcJapanese
};
enum THTTPCommand { hcPost, hcPut, hcPostMultiPart, hcPostMultiPartRelated, hcPutMultiPart, hcPutNoHeader };
enum TCloudItemType { ciFile, ciFolder };

struct TCoreCloudHeader {
  std::string header;
  std::string value;  // carries its own CR LF when another header follows
};
using TCoreCloudHeaders = std::vector<TCoreCloudHeader>;
void AddCloudHeader(TCoreCloudHeaders& Headers, const std::string& Name, const std::string& Value);

class TCloudApp {
 public:
  const std::string& Key() const { return FKey; }
  void SetKey(const std::string& v);  // blanks and control characters trimmed
  const std::string& Secret() const { return FSecret; }
  void SetSecret(const std::string& v);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  const std::string& DevURL() const { return FDevURL; }
  void SetDevURL(const std::string& v) { FDevURL = v; }
  const std::string& Service() const { return FService; }
  void SetService(const std::string& v) { FService = v; }
  const std::string& CallBackURL() const { return FCallBackURL; }
  void SetCallBackURL(const std::string& v) { FCallBackURL = v; }
  int CallBackPort() const { return FCallBackPort; }
  void SetCallBackPort(int v) { FCallBackPort = v; }
  void Assign(const TCloudApp& Source);  // not DevURL and Service

 private:
  std::string FSecret, FKey, FName, FDevURL, FService, FCallBackURL;
  int FCallBackPort = 80;
};

// Where the tokens are kept. Only the INI form exists here (the registry and dataset forms
// store nothing); with a Secret Service the tokens go to the keyring instead (TokenStore.cpp).
class TPersistTokens {
 public:
  TPersistLocation Location() const { return FLocation; }
  void SetLocation(TPersistLocation v) { FLocation = v; }
  const std::string& Section() const { return FSection; }
  void SetSection(const std::string& v) { FSection = v; }
  const std::string& Key() const { return FKey; }
  void SetKey(const std::string& v) { FKey = v; }
  void Assign(const TPersistTokens& Source) { *this = Source; }

 private:
  TPersistLocation FLocation = plIniFile;
  std::string FSection, FKey;
};

class TCloudBase;
using TNotifyEvent = std::function<void(TCloudBase* Sender)>;
using TProgressEvent =
    std::function<void(TCloudBase* Sender, const std::string& FileName, int64_t Position, int64_t Total)>;

class TCloudBase {
 public:
  struct TCall;      // one request (CloudBase.cpp)
  struct TVerbRule;  // verb, version and log labels of POST, PUT and DELETE
  TCloudBase();
  virtual ~TCloudBase();
  TCloudBase(const TCloudBase&) = delete;
  TCloudBase& operator=(const TCloudBase&) = delete;

  // Properties.
  const std::string& Agent() const { return FAgent; }
  void SetAgent(const std::string& v) { FAgent = v; }
  TCloudApp& App() { return FApp; }
  void SetApp(const TCloudApp& v) { FApp.Assign(v); }
  TPersistTokens& PersistTokens() { return FPersistTokens; }
  void SetPersistTokens(const TPersistTokens& v) { FPersistTokens.Assign(v); }
  bool Logging() const { return FLogging; }
  void SetLogging(bool v) { FLogging = v; }
  TLogLevel LogLevel() const { return FLogLevel; }
  void SetLogLevel(TLogLevel v) { FLogLevel = v; }
  const std::string& LogFileName() const { return FLogFileName; }
  void SetLogFileName(const std::string& v) { FLogFileName = v; }
  std::string Version();
  std::vector<std::string>& Scopes() { return FScopes; }
  std::vector<std::string>& RequestParams() { return FRequestParams; }
  int LastError() const { return FLastError; }
  TCloudLocale Locale() const { return FLocale; }
  void SetLocale(TCloudLocale v) { FLocale = v; }
  std::string TokensAsString();
  void SetTokensAsString(const std::string& v);

  // Events.
  TNotifyEvent OnReceivedAccessToken;
  TNotifyEvent OnAccessDenied;
  TProgressEvent OnDownloadProgress;
  TProgressEvent OnUploadProgress;

  // Additions of this port: the status of the last request (0 when none came), a Cancel
  // request for the transfer in progress (safe from a progress handler or a button), and the
  // trust anchors (empty: the system's certificate store; certificates are always verified).
  long LastStatus() const { return FLastStatus; }
  void Cancel() { FCancelled = true; }
  // Drops a Cancel that came after the last request of an operation, before the next one starts.
  void ClearCancel() { FCancelled = false; }
  const std::string& CAFile() const { return FCAFile; }
  void SetCAFile(const std::string& v) { FCAFile = v; }
  // What a server may send before the request fails: the headers of one reply, and a reply
  // that is kept in memory (every answer but a download to a file; a download is bounded by
  // the size the listing gave, else only by the disk).
  static constexpr int64_t kMaxHeaderBytes = 64 * 1024;
  static constexpr int64_t kMaxReplyBytes = 16 * 1024 * 1024;
  // Seconds a request may go without a byte moving before it fails (0: it waits for ever).
  int StallTimeout() const { return FStallTimeout; }
  void SetStallTimeout(int v) { FStallTimeout = v; }
  // The token fields, for the program and the tests (the subclasses use the fields).
  const std::string& AccessToken() const { return FToken_Access; }
  const std::string& RefreshToken() const { return FToken_Refresh; }
  void SetAccessToken(const std::string& v) { FToken_Access = v; }
  void SetRefreshToken(const std::string& v) { FToken_Refresh = v; }
  void SetOAuthVerifier(const std::string& v) { FOAuth_Verifier = v; }

  // Virtual operations.
  virtual void DoReceivedAccessToken();
  virtual void DoAccessDenied();
  virtual void DoDownloadProgress(const std::string& FileName, int64_t Position, int64_t Total);
  virtual void DoUploadProgress(const std::string& FileName, int64_t Position, int64_t Total);
  virtual uint32_t GetVersionNr();
  virtual bool TestTokens() { return false; }
  virtual bool RefreshAccess() { return false; }
  virtual void DoAuth();
  virtual void LoginResponse(const std::vector<std::string>& QueryFields) { (void)QueryFields; }

  // Token store.
  void LoadTokens();
  void SaveTokens();
  void ClearTokens();
  // Removes what the store keeps for the section Section of the settings file Key outside
  // that section (its keyring entry): a profile deleted and made again under its name must
  // not connect with the tokens of the one deleted.
  static void ForgetTokens(const std::string& Key, const std::string& Section);

  // Transport. POST, PUT and DELETE return the status; GET delivers the body.
  int HttpsPost(const std::string& ServerName, const std::string& Resource, const TCoreCloudHeaders& Headers,
                const std::string& PostData, std::string& Response);
  int HttpsPost(const std::string& ServerName, const std::string& Resource, const std::string& UserName,
                const std::string& Password, const TCoreCloudHeaders& Headers, const std::string& PostData,
                std::string& Response);
  int HttpPost(const std::string& ServerName, const std::string& Resource, const TCoreCloudHeaders& Headers,
               const std::string& PostData, std::string& Response);
  int HttpsUpdate(const std::string& ServerName, const std::string& Resource, const TCoreCloudHeaders& Headers,
                  const std::string& PostData, std::string& Response);
  int HttpsDelete(const std::string& ServerName, const std::string& Resource, const TCoreCloudHeaders& Headers,
                  std::string& Response);
  int HttpsDelete(const std::string& ServerName, const std::string& Resource, const TCoreCloudHeaders& Headers,
                  const std::string& PostData, std::string& Response);
  std::string HttpsGet(const std::string& Url);
  std::string HttpsGet(const std::string& Url, const TCoreCloudHeaders& Headers);
  // The file forms write the reply to a new file beside FileName and put it in place only when
  // the whole reply of a 2xx status arrived; the stream form appends to Stream.
  void HttpsGet(const std::string& Url, const std::string& FileName, int64_t Size);
  void HttpsGet(const std::string& Url, const TCoreCloudHeaders& Headers, const std::string& FileName, int64_t Size);
  void HttpsGet(const std::string& Url, std::string& Stream, int64_t Size);
  std::string HttpsPut(const std::string& url, const std::string& tgtdir, const std::string& tgtfn,
                       const TCoreCloudHeaders& customheaders, const std::string& customdata,
                       THTTPCommand HttpCommand);

  static std::string HttpError(int ErrorCode);
  static std::string ExtractServer(const std::string& url);
  static std::string RemoveServer(const std::string& url);
  // The host a request to url goes to, as the transport reads the address, with the port when
  // the address names one; "" when it is no address. Unlike ExtractServer, a "?" or "#" ends
  // the host: "https://a?@b/" goes to a.
  static std::string UrlHost(const std::string& url);
  static std::string GetMimeType(const std::string& FileName);
  static std::string AddBackslash(const std::string& s);
  void WriteLog(const std::string& text);
  void LogStream(const std::string& label, const std::string& Stream);
  // Replaces tokens, secrets, codes and signatures in a text with "***" (logs and errors).
  std::string Redact(const std::string& text) const;

  // URL encoders and OAuth 1.0 signing (OAuth.cpp).
  static std::string URLEncode(const std::string& Url);
  static std::string URLEncodeRFC3986(const std::string& Url);
  static std::string URLEncodeTilde(const std::string& Url);
  static std::string HTTPEncode(const std::string& AStr);
  static std::string SpaceEncode(const std::string& Url);
  static std::string ToUTF8Escaped(const std::string& s);
  std::string GenerateNonce();
  static std::string RandomHex();  // 32 uppercase hexadecimal digits from the system's random source
  std::string GenerateTimeStamp();
  std::string GenerateTimeStampDayLightSavingTime();
  void AddOAuthRequestParams(const std::string& AppKey, const std::string& AccessToken);
  void AddOAuthRequestParams(const std::string& AppKey, const std::string& AccessToken, std::string& TS,
                             std::string& Nonce);
  void RemoveOAuthRequestParams();
  // Sets (or, with an empty value, removes) a request parameter by name.
  void SetRequestParam(const std::string& Name, const std::string& Value);
  std::string RequestParamText();
  std::string GetOAuthSigBase(const std::string& URL, const std::string& Key, const std::string& Method);
  static std::string GenerateSignatureBase(const std::string& url, const std::string& consumerKey,
                                           const std::string& httpMethod, const std::string& timeStamp,
                                           const std::string& nonce, const std::string& signatureType,
                                           const std::string& params);
  static std::string GetSignature(const std::string& url, const std::string& appsecret, const std::string& tokensecret);
  std::string SignURL(const std::string& url);
  static std::string GetOAuthHeader(const std::string& AppKey, const std::string& AccessToken, const std::string& TS,
                                    const std::string& Nonce, const std::string& Sig);
  static bool ParseTokens(const std::string& jsonresult, std::string& Token, std::string& Secret);
  std::string ScopeParamText(const std::string& Delimiter, bool Encode);
  // A clock seam for reproducible timestamps (seconds since 1970 UTC); empty: the system clock.
  std::function<int64_t()> Clock;

  // JSON utilities (CloudJson.cpp). An object is an nlohmann::json holding an object.
  std::unique_ptr<nlohmann::json> GetJSONObject(const std::string& URL);
  std::string GetJSONValue(const std::string& URL, const std::string& ID);
  static const nlohmann::json* GetJSONValue(const nlohmann::json* O, const std::string& ID);
  static std::string GetJSONProp(const nlohmann::json* O, const std::string& ID);
  static std::string GetJSONProp(const std::string& JSON, const std::string& ID);
  static int32_t GetJSONInt(const nlohmann::json* O, const std::string& ID);
  static int64_t GetJSONInt64(const nlohmann::json* O, const std::string& ID);
  static double GetJSONDouble(const nlohmann::json* O, const std::string& ID);
  static bool GetJSONBool(const nlohmann::json* O, const std::string& ID);  // JSON true
  static size_t JSONArrayCount(const nlohmann::json* A);
  static const nlohmann::json* JSONArrayItem(const nlohmann::json* A, size_t Index);
  static std::string TrimToJSONObject(const std::string& Text);
  static std::string StripLineBreaks(const std::string& Text);
  // Parses a reply text as an object; nullptr when it is none.
  static std::unique_ptr<nlohmann::json> ParseJSONObject(const std::string& Text);
  static int32_t StrToIntT(const std::string& s);
  static uint64_t StrToInt64T(const std::string& s);

  // Dates (CloudDates.cpp).
  static TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec = 0);
  static void DecodeDateTime(TDateTime dt, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                             int& MSec);
  static TDateTime IsoToDateTime(const std::string& s);
  static TDateTime IsoToDate(const std::string& s);
  static TDateTime LongDateStrToDateTime(const std::string& s);
  static TDateTime EpochToTime(const std::string& s);
  static TDateTime MSecToTime(int64_t mSec);
  static std::string DateTimeToIso(TDateTime dt);
  static std::string DateTimeToIsoDelimited(TDateTime dt);
  static std::string DateTimeToWL(TDateTime dt);
  static std::string DateToWL(TDateTime d);
  static std::string DateTimeToMSec(TDateTime dt);
  static TDateTime DateTimeToDaylightSavings(TDateTime dt);
  // A date member of a reply read by Convert; 0 (no date) when its text does not read: one odd
  // date must not cost the whole listing.
  static TDateTime ReplyDate(TDateTime (*Convert)(const std::string&), const std::string& Text);
  static TDateTime Now();

  // Text routines.
  static void SplitText(char Delimiter, const std::string& Text, std::vector<std::string>& List);
  static int TextPos(const std::string& Part, const std::string& S, int& Index);
  static std::string ZeroPad(int64_t n, int width);
  // A file name as the quoted-string of a form part's filename parameter: a quote or a
  // backslash goes as a quoted pair (the name stays the user's), a line break percent-encoded.
  static std::string FormFileName(const std::string& name);
  static std::string CombineDirFile(const std::string& dir, const std::string& name);
  static std::string ExtractUrlFileName(const std::string& url);

  // The stored-value form of the token store (TokenStore.cpp), for the tests.
  static std::string ScrambleToken(const std::string& Token, uint16_t Key);
  static std::string UnscrambleToken(const std::string& Stored, uint16_t Key);
  static constexpr uint16_t kStoreKey = 0x5A3C;
  static constexpr uint16_t kStringKey = 0x2E71;

 protected:
  // Query parameters of the request being signed, name=value in the order added.
  std::vector<std::string> FRequestParams;
  std::vector<std::string> FScopes;
  std::string FToken_Access, FToken_Auth, FToken_Auth_Secret, FToken_Access_Secret, FToken_Refresh;
  std::string FOAuth_Verifier;
  std::string FClassName = "TCloudBase";  // for the log file's default name

  void Perform(TCall& c);
  int SendRequest(const TVerbRule& rule, const std::string& ServerName, const std::string& Resource,
                  const std::string& UserName, const std::string& Password, const TCoreCloudHeaders& Headers,
                  const std::string& PostData, std::string& Response, bool omitEmptyBody, bool onlyKnownReplies);

 private:
  TCloudApp FApp;
  TPersistTokens FPersistTokens;
  std::string FLogFileName;
  std::string FAgent;
  int FLastError = 0;
  TLogLevel FLogLevel = llBasic;
  bool FLogging = false;
  TCloudLocale FLocale = lcDefault;
  long FLastStatus = 0;
  std::atomic<bool> FCancelled{false};
  std::string FCAFile;
  int FStallTimeout = 300;
  void DownloadToFile(const std::string& Url, const TCoreCloudHeaders& Headers, const std::string& FileName,
                      int64_t Size);
};

}  // namespace qp::cloud
