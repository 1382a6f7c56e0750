// URL encoders and OAuth 1.0 (RFC 5849, HMAC-SHA1) request signing.
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "cloud/CloudBase.h"
#include "common/UnicodeIni.h"
#include "crypto/core/qpprim.h"

namespace qp::cloud {

namespace {

const char kUpper[] = "0123456789ABCDEF";
const char kLower[] = "0123456789abcdef";

bool AlnumAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" (C3 A9) gives
// "%C3%A9". The reserve covers the worst case of three output characters for each input byte.
std::string PercentEncode(const std::string& s, const char* keep) {
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    // strchr also finds the terminating zero of keep, so without the test for c a NUL byte would
    // pass through raw instead of becoming "%00".
    if (AlnumAscii(c) || (c && std::strchr(keep, c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kUpper[c >> 4];
      out += kUpper[c & 15];
    }
  }
  return out;
}

std::string Base64(const uint8_t* p, size_t n) {
  const auto& b64 = qp::prim::Radix64::Base64();
  // The buffer starts out full of "=", so the padding is already in place and only data characters
  // are written over it. For a 20-byte digest it is 28 long: six whole groups fill 24, the two
  // bytes left over give three more, and one "=" remains.
  std::string out((n + 2) / 3 * 4, '=');
  b64.EncodeGroups(p, n / 3, out.data());
  if (n % 3) {
    char tail[4];
    b64.EncodeTail(p + n / 3 * 3, n % 3, tail);
    // One leftover byte carries two characters and two carry three, hence 1 + n % 3; copying all
    // four of tail would overwrite the padding.
    std::copy(tail, tail + 1 + n % 3, out.data() + n / 3 * 4);
  }
  return out;
}

}  // namespace

// Escapes "~" as "%7E", the one difference from URLEncodeRFC3986; a space becomes "%20", not "+".
std::string TCloudBase::URLEncode(const std::string& Url) { return PercentEncode(Url, "-._"); }

// RFC 3986 leaves "~" unreserved; signature bases must keep it as servers compute them.
std::string TCloudBase::URLEncodeRFC3986(const std::string& URL) { return PercentEncode(URL, "-._~"); }

// Escapes UTF-16 units rather than UTF-8 bytes, so the result differs from the other encoders
// beyond ASCII: "é" gives "%E9" and "€" gives "%20AC".
std::string TCloudBase::URLEncodeTilde(const std::string& Url) {
  std::string out;
  for (char16_t c : qp::Utf8ToUtf16(Url)) {
    if (c < 128 && (AlnumAscii(static_cast<unsigned char>(c)) || std::strchr("-._~", static_cast<char>(c)))) {
      out += static_cast<char>(c);
      continue;
    }
    std::string hex;
    // Takes the lowest four bits first and puts each digit in front. Leading zeros never appear
    // here, so a tab comes out as "9" and the padding below makes it "09".
    for (unsigned v = c; v; v >>= 4) hex.insert(hex.begin(), kUpper[v & 15]);
    while (hex.size() < 2) hex.insert(hex.begin(), '0');
    out += "%" + hex;
  }
  return out;
}

// Form-style encoding with "+" for a space and lowercase digits: "a b/c" gives "a+b%2fc". The
// output does not match the uppercase escapes that the signature code builds with
// URLEncodeRFC3986.
std::string TCloudBase::HTTPEncode(const std::string& AStr) {
  std::string out;
  for (unsigned char c : AStr) {
    if (AlnumAscii(c) || (c && std::strchr("!$'()*-.@_", c))) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kLower[c >> 4];
      out += kLower[c & 15];
    }
  }
  return out;
}

std::string TCloudBase::SpaceEncode(const std::string& Url) {
  std::string out;
  for (char c : Url) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

std::string TCloudBase::ToUTF8Escaped(const std::string& s) {
  // The JSON writer does the escaping, and the quotes it puts around the text are cut off again,
  // so the caller supplies its own. Non-ASCII characters stay as UTF-8, and invalid bytes are
  // replaced where the default handler would throw.
  const std::string j = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return j.substr(1, j.size() - 2);
}

// A random nonce of the original's shape (32 uppercase hexadecimal digits): a nonce made from
// the tick count repeats within a millisecond, and servers refuse a repeated one.
std::string TCloudBase::GenerateNonce() { return RandomHex(); }

std::string TCloudBase::RandomHex() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    // getrandom may deliver fewer bytes than asked or fail when a signal interrupts it; the loop
    // then asks again for just the rest, so b is full before it is turned into digits.
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string out;
  for (uint8_t c : b) {
    out += kUpper[c >> 4];
    out += kUpper[c & 15];
  }
  return out;
}

// Seconds since 1970 in true UTC, in daylight-saving time too (servers refuse a timestamp an
// hour ahead).
std::string TCloudBase::GenerateTimeStamp() {
  // A Clock that is set replaces the system time, which makes timestamps and so signatures
  // repeatable.
  if (Clock) return std::to_string(Clock());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string TCloudBase::GenerateTimeStampDayLightSavingTime() { return GenerateTimeStamp(); }

// For callers that don't need the timestamp and nonce afterwards. GetOAuthHeader has to be given
// the same two values that were signed, so use the other overload with it.
void TCloudBase::AddOAuthRequestParams(const std::string& AppKey, const std::string& AccessToken) {
  std::string ts, nonce;
  AddOAuthRequestParams(AppKey, AccessToken, ts, nonce);
}

void TCloudBase::AddOAuthRequestParams(const std::string& AppKey, const std::string& AccessToken, std::string& TS,
                                       std::string& Nonce) {
  TS = GenerateTimeStamp();
  Nonce = GenerateNonce();
  // Everything set earlier is dropped, so a request's own parameters have to be added after this
  // call.
  FRequestParams.clear();
  SetRequestParam("oauth_consumer_key", AppKey);
  SetRequestParam("oauth_nonce", Nonce);
  SetRequestParam("oauth_signature_method", "HMAC-SHA1");
  SetRequestParam("oauth_timestamp", TS);
  // An empty access token or verifier leaves its parameter out altogether, because SetRequestParam
  // stores no empty values.
  SetRequestParam("oauth_token", AccessToken);
  SetRequestParam("oauth_version", "1.0");
  SetRequestParam("oauth_verifier", FOAuth_Verifier);
}

void TCloudBase::RemoveOAuthRequestParams() {
  if (FRequestParams.size() >= 6) FRequestParams.erase(FRequestParams.begin(), FRequestParams.begin() + 6);
}

void TCloudBase::SetRequestParam(const std::string& Name, const std::string& Value) {
  // The comparison includes the "=", so setting "oauth_token" cannot hit an entry named
  // "oauth_token_secret". An existing entry is replaced in place and keeps its position.
  auto it = std::find_if(FRequestParams.begin(), FRequestParams.end(),
                         [&](const std::string& e) { return e.compare(0, Name.size() + 1, Name + "=") == 0; });
  if (Value.empty()) {
    if (it != FRequestParams.end()) FRequestParams.erase(it);
  } else if (it != FRequestParams.end()) {
    *it = Name + "=" + Value;
  } else {
    FRequestParams.push_back(Name + "=" + Value);
  }
}

// Joins the entries in the order they were set and escapes nothing; values that need encoding must
// be encoded before SetRequestParam.
std::string TCloudBase::RequestParamText() {
  std::string out;
  for (const auto& p : FRequestParams) out += (out.empty() ? "" : "&") + p;
  return out;
}

// RFC 5849 3.4.1.3.2: the parameters go into the base sorted by name, then value.
std::string TCloudBase::GetOAuthSigBase(const std::string& URL, const std::string& Key, const std::string& Method) {
  (void)Key;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& p : FRequestParams) {
    // Splits at the first "=", so a value may itself contain that character.
    const size_t eq = p.find('=');
    pairs.emplace_back(p.substr(0, eq), eq == std::string::npos ? std::string() : p.substr(eq + 1));
  }
  // Sorting name and value pairs differs from sorting the joined text: "a" must come before "a1",
  // but "a1=x" sorts before "a=x" because "1" is lower than "=".
  std::stable_sort(pairs.begin(), pairs.end());
  std::string params;
  for (const auto& [n, v] : pairs) params += (params.empty() ? "" : "&") + n + "=" + v;
  return GenerateSignatureBase(URL, "", Method, "", "", "", params);
}

std::string TCloudBase::GenerateSignatureBase(const std::string& url, const std::string&, const std::string& httpMethod,
                                              const std::string&, const std::string&, const std::string&,
                                              const std::string& params) {
  std::string m = httpMethod;
  std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // The parameter text is escaped as a whole, so its separators are escaped too: "a=1&b=2" goes in
  // as "a%3D1%26b%3D2". The two bare "&" are then the only ones in the base.
  return m + "&" + URLEncodeRFC3986(url) + "&" + URLEncodeRFC3986(params);
}

std::string TCloudBase::GetSignature(const std::string& url, const std::string& appsecret,
                                     const std::string& tokensecret) {
  // The "&" stays even when the token secret is still empty, as in the first step of a login; the
  // key is then the application secret followed by "&". The url argument is the text that gets
  // signed, normally the result of GetOAuthSigBase.
  const std::string key = URLEncodeRFC3986(appsecret) + "&" + URLEncodeRFC3986(tokensecret);
  qp::prim::HmacSha1 mac(key.data(), key.size());
  mac.Update(url.data(), url.size());
  uint8_t digest[20];
  mac.Final(digest);
  return Base64(digest, sizeof digest);
}

std::string TCloudBase::SignURL(const std::string& url) {
  if (FRequestParams.empty()) return url;
  return url + "?" + RequestParamText();
}

std::string TCloudBase::GetOAuthHeader(const std::string& AppKey, const std::string& AccessToken, const std::string& TS,
                                       const std::string& Nonce, const std::string& Sig) {
  // The Base64 signature can contain "+", "/" and "=", so it has to be escaped; the timestamp and
  // nonce hold just digits and letters and go in as they are.
  return "OAuth oauth_consumer_key=\"" + URLEncode(AppKey) + "\",oauth_signature_method=\"HMAC-SHA1\"," +
         "oauth_timestamp=\"" + TS + "\",oauth_nonce=\"" + Nonce + "\",oauth_signature=\"" + URLEncode(Sig) +
         "\",oauth_version=\"1.0\",oauth_token=\"" + URLEncode(AccessToken) + "\"\r\n";
}

static std::string ValueAfter(const std::string& text, const std::string& key) {
  size_t p = std::string::npos;
  // The key at the start of a pair: "oauth_token=" is no match inside "oauth_token_secret=".
  for (size_t q = text.find(key); q != std::string::npos; q = text.find(key, q + 1))
    if (q == 0 || text[q - 1] == '&') {
      p = q;
      break;
    }
  if (p == std::string::npos) return std::string();
  const size_t v = p + key.size();
  const size_t e = text.find('&', v);
  return text.substr(v, e == std::string::npos ? std::string::npos : e - v);
}

// Overwrites both outputs even when it returns false. Values are taken as they stand in the reply,
// without decoding.
bool TCloudBase::ParseTokens(const std::string& jsonresult, std::string& Token, std::string& Secret) {
  Token = ValueAfter(jsonresult, "oauth_token=");
  Secret = ValueAfter(jsonresult, "oauth_token_secret=");
  return !Token.empty() && !Secret.empty();
}

std::string TCloudBase::ScopeParamText(const std::string& Delimiter, bool Encode) {
  std::string out;
  // Encode applies to the scopes alone; the delimiter goes in unchanged, so it must already suit
  // the address.
  for (size_t i = 0; i < FScopes.size(); ++i) out += (i ? Delimiter : "") + (Encode ? URLEncode(FScopes[i]) : FScopes[i]);
  return out;
}

}  // namespace qp::cloud
