// OAuth 1.0 signing against python3-oauthlib, the URL encoders, the token store, the JSON,
// date and text utilities, the item model and the tree view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <QTreeWidget>
#include <nlohmann/json.hpp>

#include "cloud/CloudBaseWin.h"
#include "common/SecretStore.h"
#include "platform/paths.h"
#include "tests/cloud/cloud_test_util.h"

using namespace qp::cloud;
using namespace qpcloudtest;
using qp::test::ReadFile;
using qp::test::TempDir;

namespace {

// The signature base and signature oauthlib computes for each request of the table.
std::vector<std::pair<std::string, std::string>> OauthlibSignatures(const nlohmann::json& cases) {
  // Each case comes back as one output line, a JSON array of base and signature. json.dumps
  // escapes line breaks inside strings, so the reader can split the output by line. The pairs
  // become tuples again because JSON only has arrays.
  const char* script = R"PY(
import json, sys
from oauthlib.oauth1.rfc5849 import signature as s
for c in json.load(sys.stdin):
    norm = s.normalize_parameters([tuple(p) for p in c["params"]])
    base = s.signature_base_string(c["method"], s.base_string_uri(c["url"]), norm)
    print(json.dumps([base, s.sign_hmac_sha1(base, c["secret"], c["token_secret"])]))
)PY";
  std::string out;
  qp::test::RunOptions how;
  how.Stdin = cases.dump();
  // Every line of the output is parsed as JSON below, so a Python warning mixed into it would make
  // the parse throw.
  how.CaptureStderr = false;
  EXPECT_EQ(qp::test::RunProgram({"/usr/bin/python3", "-c", script}, &out, how), 0);
  std::vector<std::pair<std::string, std::string>> result;
  std::istringstream lines(out);
  // An empty output gives an empty result and no error here; the caller has to compare the count
  // with its number of cases.
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line);
    result.emplace_back(j[0], j[1]);
  }
  return result;
}

}  // namespace

// Both sides sign the same plain values. The loop computes our base and signature and records the
// inputs, with the nonce and timestamp just generated, in a JSON table. oauthlib then runs once
// over the whole table, and the results are compared by index, so both lists must keep the order
// of the cases.
TEST(OAuth1, SignatureBasesAndSignaturesMatchOauthlib) {
  struct Case {
    // All values are plain, not encoded. An empty token or verifier means that the parameter is
    // left out of the request, on our side and in the table alike.
    std::string method, url, appKey, token, verifier, secret, tokenSecret;
    std::vector<std::pair<std::string, std::string>> own;  // the request's own parameters, plain
  };
  // The cases differ where encoding can go wrong: a method in lower case, a path already holding
  // %20, a port in the URL, secrets with "&", "~" and "%", and values full of reserved or
  // non-ASCII characters.
  const std::vector<Case> cases = {
      {"GET", "https://api.example.com/1/oauth/request_token", "key", "", "", "secret", "", {}},
      {"get", "https://api.example.com/1/oauth/access_token", "key", "reqtok", "v3rifier", "s", "reqsecret", {}},
      {"GET", "https://api.example.com/1/metadata/dropbox/a%20b", "k", "tok", "", "s&x", "ts",
       {{"file_limit", "25000"}}},
      {"GET", "https://api-content.example.com/1/files", "k", "tok", "", "sec~ret", "t~s",
       {{"path", "/a/b c/~tilde+plus&amp=é"}, {"root", "dropbox"}}},
      {"POST", "https://api.example.com:8443/1/search/sandbox/x", "k e y", "tok/=", "", "%s", "!*'()",
       {{"query", "reserved :/?#[]@!$&'()*+,;= chars"}}},
  };
  nlohmann::json table = nlohmann::json::array();
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& k : cases) {
    TCloudBase c;
    // A fixed clock makes the timestamp predictable; the nonce stays random and is passed on to
    // oauthlib instead.
    c.Clock = [] { return int64_t{1700000000}; };
    c.SetOAuthVerifier(k.verifier);
    std::string ts, nonce;
    c.AddOAuthRequestParams(k.appKey, k.token, ts, nonce);
    EXPECT_EQ(ts, "1700000000");
    EXPECT_EQ(nonce.size(), 32u);
    // Five parameters are always there: key, nonce, signature method, timestamp and version. Token
    // and verifier add one each when set, so the first case has 5, the second 7 and the others 6.
    EXPECT_EQ(c.RequestParams().size(), 5u + !k.token.empty() + !k.verifier.empty());
    // Values go into the list encoded, as the clients add them.
    for (auto& p : c.RequestParams()) {
      // The split is at the first "=", as a value may hold one itself: "oauth_token=tok/=" keeps
      // the value "tok/=", which becomes "tok%2F%3D".
      const size_t eq = p.find('=');
      p = p.substr(0, eq + 1) + TCloudBase::URLEncodeRFC3986(p.substr(eq + 1));
    }
    // The request's own parameters go in after the loop above, already encoded. Added before it
    // they would be encoded twice, "/" ending up as "%252F".
    for (const auto& [n, v] : k.own) c.SetRequestParam(n, TCloudBase::URLEncodeRFC3986(v));
    const std::string base = c.GetOAuthSigBase(k.url, k.appKey, k.method);
    ours.emplace_back(base, TCloudBase::GetSignature(base, k.secret, k.tokenSecret));
    // oauthlib gets the values plain, since normalize_parameters does the encoding and sorting
    // itself.
    nlohmann::json params = nlohmann::json::array();
    params.push_back({"oauth_consumer_key", k.appKey});
    params.push_back({"oauth_nonce", nonce});
    params.push_back({"oauth_signature_method", "HMAC-SHA1"});
    params.push_back({"oauth_timestamp", ts});
    if (!k.token.empty()) params.push_back({"oauth_token", k.token});
    params.push_back({"oauth_version", "1.0"});
    if (!k.verifier.empty()) params.push_back({"oauth_verifier", k.verifier});
    for (const auto& [n, v] : k.own) params.push_back({n, v});
    std::string method = k.method;
    // The cast to unsigned char is needed because toupper is undefined for negative values. Our
    // side was given "get" as it stands, so a match shows that GetOAuthSigBase puts the method in
    // upper case.
    for (char& ch : method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    table.push_back({{"method", method}, {"url", k.url}, {"params", params}, {"secret", k.secret},
                     {"token_secret", k.tokenSecret}});
  }
  const auto theirs = OauthlibSignatures(table);
  // Stops the test if the script gave too few lines, as the loop below would then read past the
  // end of theirs.
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].first, theirs[i].first) << i;
    EXPECT_EQ(ours[i].second, theirs[i].second) << i;
  }
}

TEST(OAuth1, HeaderSignedUrlAndTokenReplies) {
  // Values are percent-encoded inside the quotes, the signature "a+b/c=" becoming "a%2Bb%2Fc%3D",
  // and the closing CRLF belongs to the result.
  EXPECT_EQ(TCloudBase::GetOAuthHeader("app key", "tok/1", "1700000000", "ABCDEF", "a+b/c="),
            "OAuth oauth_consumer_key=\"app%20key\",oauth_signature_method=\"HMAC-SHA1\","
            "oauth_timestamp=\"1700000000\",oauth_nonce=\"ABCDEF\",oauth_signature=\"a%2Bb%2Fc%3D\","
            "oauth_version=\"1.0\",oauth_token=\"tok%2F1\"\r\n");
  TCloudBase c;
  // Without parameters the URL comes back unchanged, with no "?" at its end.
  EXPECT_EQ(c.SignURL("https://h/x"), "https://h/x");
  c.SetRequestParam("a", "1");
  c.SetRequestParam("b", "2");
  // Setting a name again replaces its value in place: "a" stays ahead of "b" and does not appear
  // twice.
  c.SetRequestParam("a", "3");
  EXPECT_EQ(c.SignURL("https://h/x"), "https://h/x?a=3&b=2");
  // An empty value removes the parameter rather than sending "a=".
  c.SetRequestParam("a", "");
  EXPECT_EQ(c.RequestParamText(), "b=2");
  std::string t, s;
  // The fields are found by name, in whatever order they come, and others such as uid are passed
  // over.
  EXPECT_TRUE(TCloudBase::ParseTokens("oauth_token_secret=S1&uid=4&oauth_token=T1", t, s));
  EXPECT_EQ(t, "T1");
  EXPECT_EQ(s, "S1");
  // A reply with one token missing fails but still writes both outputs: t gets "T", and the "S1"
  // left in s from the call before is cleared.
  EXPECT_FALSE(TCloudBase::ParseTokens("oauth_token=T", t, s));
  EXPECT_EQ(t, "T");
  EXPECT_EQ(s, "");
  c.Scopes() = {"https://x/auth/drive", "b c"};
  // The flag encodes each scope by itself. The separator goes in as given, so "+" stays a plus
  // sign while the blank inside "b c" becomes "%20".
  EXPECT_EQ(c.ScopeParamText("+", true), "https%3A%2F%2Fx%2Fauth%2Fdrive+b%20c");
  EXPECT_EQ(c.ScopeParamText(",", false), "https://x/auth/drive,b c");
  EXPECT_NE(c.GenerateNonce(), c.GenerateNonce());
}

TEST(Encoders, CharacterSets) {
  // The two UTF-8 bytes of "é" are encoded one by one. This encoder and the RFC 3986 one below
  // differ here only in "~", which OAuth signing needs left as it is.
  EXPECT_EQ(TCloudBase::URLEncode("a ~\xC3\xA9"), "a%20%7E%C3%A9");
  EXPECT_EQ(TCloudBase::URLEncodeRFC3986("a ~\xC3\xA9"), "a%20~%C3%A9");
  // This one encodes the code point, not the UTF-8 bytes: "é" is U+00E9 and gives "%E9", the euro
  // sign U+20AC gives "%20AC".
  EXPECT_EQ(TCloudBase::URLEncodeTilde("a ~\xC3\xA9"), "a%20~%E9");
  EXPECT_EQ(TCloudBase::URLEncodeTilde("\xE2\x82\xAC"), "%20AC");
  // Form style: a blank becomes "+", and the hex digits are in lower case, unlike in the encoders
  // above.
  EXPECT_EQ(TCloudBase::HTTPEncode("a b/c"), "a+b%2fc");
  EXPECT_EQ(TCloudBase::HTTPEncode("!$'()*-.@_~"), "!$'()*-.@_%7e");
  // Only the blank changes; "%" and "/" stay, so text that is already encoded is not encoded
  // again.
  EXPECT_EQ(TCloudBase::SpaceEncode("a b%/\xC3\xA9"), "a%20b%/\xC3\xA9");
  EXPECT_EQ(TCloudBase::ToUTF8Escaped("a\"b\\c\n\xC3\xA9"), "a\\\"b\\\\c\\n\xC3\xA9");
}

// ---------------------------------------------------------------------------------------------

namespace {

// Keeps the entries in a plain map, so that a test can look at Items to see what was stored or
// removed.
struct TMemoryKeyring : qp::TSecretStore {
  std::map<std::string, std::string> Items;
  bool Available() override { return true; }
  bool Write(const std::string& k, const std::string& v) override { return Items[k] = v, true; }
  // nullopt tells a missing entry from one stored with an empty value.
  std::optional<std::string> Read(const std::string& k) override {
    auto it = Items.find(k);
    return it == Items.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void Remove(const std::string& k) override { Items.erase(k); }
};
// Puts a store in place for the length of a test and takes it out again even when an ASSERT
// returns early. It does not own the store: declare the store first, so that it is destroyed after
// this scope has let go of it.
struct TKeyringScope {
  explicit TKeyringScope(qp::TSecretStore* s) { qp::SetSecretStore(s); }
  ~TKeyringScope() { qp::SetSecretStore(nullptr); }
};

}  // namespace

TEST(TokenStore, ScrambledFormLengthsAndRoundTrip) {
  // The stored form takes one character for every 6 bits, rounded up, without padding: 1000 bytes
  // are 8000 bits, 8000 / 6 = 1333.3, so 1334 characters.
  for (auto [n, chars] : {std::pair{1, 2}, {2, 3}, {3, 4}, {1000, 1334}, {1535, 2047}}) {
    const std::string token(static_cast<size_t>(n), 'q');
    const std::string stored = TCloudBase::ScrambleToken(token, TCloudBase::kStoreKey);
    EXPECT_EQ(stored.size(), static_cast<size_t>(chars));
    // A run of equal characters in the token must not show as the same run in the stored form.
    if (n >= 3) {
      EXPECT_EQ(stored.find("qqq"), std::string::npos);
    }
    EXPECT_EQ(TCloudBase::UnscrambleToken(stored, TCloudBase::kStoreKey), token);
  }
  // The explicit length 10 takes in the literal's closing NUL after its 9 bytes, so a zero byte
  // has to survive the round trip too.
  const std::string all = std::string("a&b=\x01\xff \xC3\xA9", 10);
  EXPECT_EQ(TCloudBase::UnscrambleToken(TCloudBase::ScrambleToken(all, 7), 7), all);
  EXPECT_EQ(TCloudBase::ScrambleToken("", 7), "");
}

TEST(TokenStore, WithoutKeyringTheFileIsPrivateAndHoldsNoPlainToken) {
  TempDir dir("qp-cloud-tokens");
  TNoKeyring none;
  TKeyringScope scope(&none);
  TCloudBase a;
  a.PersistTokens().SetKey(dir.Sub("qpc.config.ini"));
  a.PersistTokens().SetSection("Cloud 1 (Box)");
  a.SetAccessToken("ACCESS&TOKEN-1");
  a.SetRefreshToken("REFRESH-TOKEN-2");
  a.SaveTokens();
  struct stat st {};
  ASSERT_EQ(stat(dir.Sub("qpc.config.ini").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadFile(dir.Sub("qpc.config.ini"));
  // All five names are written, though only the access and refresh tokens were set.
  for (const char* name : {"ACCESS_TOKEN=", "AUTH_TOKEN=", "ACCESS_TOKEN_SECRET=", "AUTH_TOKEN_SECRET=", "REFRESH_TOKEN="})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  EXPECT_EQ(text.find("ACCESS&TOKEN-1"), std::string::npos);
  EXPECT_EQ(text.find("REFRESH-TOKEN-2"), std::string::npos);
  TCloudBase b;
  // A second client gets only the file and section from the first, so the tokens it loads must
  // come from the disk.
  b.PersistTokens().Assign(a.PersistTokens());
  b.LoadTokens();
  EXPECT_EQ(b.AccessToken(), "ACCESS&TOKEN-1");
  EXPECT_EQ(b.RefreshToken(), "REFRESH-TOKEN-2");
  // A token with "&" does not survive the one-string form: it shifts the fields after it.
  TCloudBase d;
  d.SetTokensAsString(b.TokensAsString());
  EXPECT_EQ(d.AccessToken(), "ACCESS");
  // Clearing works on the stored tokens as well as on the client: a fresh client finds none, and
  // the names are gone from the file.
  b.ClearTokens();
  TCloudBase e;
  e.PersistTokens().Assign(a.PersistTokens());
  e.LoadTokens();
  EXPECT_EQ(e.AccessToken(), "");
  EXPECT_NE(ReadFile(dir.Sub("qpc.config.ini")).find("REFRESH_TOKEN="), std::string::npos);
  // Without a section nothing is written.
  TCloudBase f;
  f.PersistTokens().SetKey(dir.Sub("other.ini"));
  f.SetAccessToken("x");
  f.SaveTokens();
  EXPECT_FALSE(qp::test::Exists(dir.Sub("other.ini")));
}

// Run by the test below in a process of its own that the fault library kills at its first
// rename: it saves a token into the settings file named by QP_TOKEN_CHILD_FILE.
TEST(TokenStoreChild, DISABLED_SavesAToken) {
  // Without the variable, as when someone runs the disabled tests by hand, the test stops here
  // before it touches a file.
  const char* file = getenv("QP_TOKEN_CHILD_FILE");
  ASSERT_NE(file, nullptr);
  TNoKeyring none;
  TKeyringScope scope(&none);
  TCloudBase a;
  a.PersistTokens().SetKey(file);
  a.PersistTokens().SetSection("Cloud 1 (Box)");
  a.SetAccessToken("ACCESS-TOKEN-1");
  a.SaveTokens();
}

TEST(TokenStore, AFileOthersCouldReadIsPrivateBeforeTheTokensGoIn) {
  TempDir dir("qp-cloud-tokens");
  const std::string file = dir.Sub("qpc.config.ini");
  qp::test::WriteFile(file, "[General]\nView=1\n");
  // Set explicitly, because the mode of a newly created file depends on the umask.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // Killed just before the new file takes the old one's place: what is on disk then is what
  // another user could have read while the tokens were written.
  const std::string self = qp::platform::ProgramPath();
  const std::string hit = dir.Sub("hit");
  // The variables are set after the fork, in the child alone, so the test process keeps its own
  // environment. LD_PRELOAD is read when a program starts, which is why the child has to exec this
  // binary again.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("QP_TOKEN_CHILD_FILE", file.c_str(), 1);
    setenv("LD_PRELOAD", QP_FAULT_SHIM, 1);
    // AddressSanitizer otherwise refuses to start when a preloaded library comes ahead of its
    // runtime.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    setenv("QP_FAULT", "rename:1:KILL", 1);
    setenv("QP_FAULT_HIT", hit.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests",
          "--gtest_filter=TokenStoreChild.DISABLED_SavesAToken", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and buffers copied from the
    // parent, and a normal exit with 127 fails the signal check below.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(qp::test::Exists(hit));
  int withToken = 0;
  // The new file's name is not known here, so every file in the directory is looked at.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    const std::string text = ReadFile(e.path().string());
    // Passes over files without the token line and those where its value is empty.
    if (text.find("ACCESS_TOKEN=") == std::string::npos ||
        text.find("ACCESS_TOKEN=\n") != std::string::npos)
      continue;
    ++withToken;
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    // 077 covers all group and other bits; a file still at 0644 would leave 044 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
  }
  // Exactly one file, the new one, may hold the token. Zero would mean that the loop checked no
  // permissions at all; two, that the old file was written as well.
  EXPECT_EQ(withToken, 1);
}

TEST(TokenStore, WithKeyringTheFileHoldsEmptyValues) {
  TempDir dir("qp-cloud-tokens");
  TMemoryKeyring ring;
  TKeyringScope scope(&ring);
  TCloudBase a;
  a.PersistTokens().SetKey(dir.Sub("qpc.config.ini"));
  a.PersistTokens().SetSection("Cloud 2 (Dropbox)");
  a.SetAccessToken("ACCESS-TOKEN-1");
  a.SaveTokens();
  // Tokens that are not set make no entry.
  EXPECT_EQ(ring.Items.size(), 1u);
  const std::string text = ReadFile(dir.Sub("qpc.config.ini"));
  EXPECT_NE(text.find("ACCESS_TOKEN=\n"), std::string::npos) << text;
  TCloudBase b;
  b.PersistTokens().Assign(a.PersistTokens());
  // The file holds only an empty value, so this token can come from nowhere but the keyring.
  b.LoadTokens();
  EXPECT_EQ(b.AccessToken(), "ACCESS-TOKEN-1");
  b.ClearTokens();
  EXPECT_TRUE(ring.Items.empty());
}

// ---------------------------------------------------------------------------------------------

TEST(Json, ValuesAndTrimming) {
  const auto o = TCloudBase::ParseJSONObject(
      R"({"s":"t\u00e9xt","n":12345678901,"d":1.5,"b":true,"z":null,"a":[1,2,3],"o":{"k":"v"}})");
  ASSERT_TRUE(o);
  // Escapes are decoded to UTF-8. Numbers come back as text, while a boolean reads as empty, just
  // like a missing name.
  EXPECT_EQ(TCloudBase::GetJSONProp(o.get(), "s"), "t\xC3\xA9xt");
  EXPECT_EQ(TCloudBase::GetJSONProp(o.get(), "n"), "12345678901");
  EXPECT_EQ(TCloudBase::GetJSONProp(o.get(), "b"), "");
  EXPECT_EQ(TCloudBase::GetJSONProp(o.get(), "missing"), "");
  EXPECT_EQ(TCloudBase::GetJSONInt64(o.get(), "n"), 12345678901);
  EXPECT_EQ(TCloudBase::GetJSONInt64(o.get(), "s"), 0);
  EXPECT_EQ(TCloudBase::GetJSONInt64(o.get(), "missing"), 0);
  // Numbers a size or a count cannot hold read as missing, never as a wrapped or undefined value.
  const auto w = TCloudBase::ParseJSONObject(
      R"({"big":1e300,"small":-1e300,"u":18446744073709551615,"f":2.9,"neg":-7,"i32":4294967296,"top":9.3e18})");
  ASSERT_TRUE(w);
  EXPECT_EQ(TCloudBase::GetJSONInt64(w.get(), "big"), 0);
  EXPECT_EQ(TCloudBase::GetJSONInt64(w.get(), "small"), 0);
  // 18446744073709551615 is 2^64 - 1 and 9.3e18 lies just above 2^63, about 9.22e18, so neither
  // fits a signed 64-bit value.
  EXPECT_EQ(TCloudBase::GetJSONInt64(w.get(), "u"), 0);
  EXPECT_EQ(TCloudBase::GetJSONInt64(w.get(), "top"), 0);
  // Fractions are cut off, not rounded.
  EXPECT_EQ(TCloudBase::GetJSONInt64(w.get(), "f"), 2);
  EXPECT_EQ(TCloudBase::GetJSONInt64(w.get(), "neg"), -7);
  EXPECT_EQ(TCloudBase::GetJSONInt64(w.get(), "i32"), 4294967296);
  // 4294967296 is 2^32: it fits 64 bits, as the line above shows, but not an int.
  EXPECT_EQ(TCloudBase::GetJSONInt(w.get(), "i32"), 0);
  EXPECT_EQ(TCloudBase::GetJSONInt(w.get(), "neg"), -7);
  EXPECT_EQ(TCloudBase::GetJSONInt(w.get(), "big"), 0);
  EXPECT_DOUBLE_EQ(TCloudBase::GetJSONDouble(o.get(), "d"), 1.5);
  EXPECT_EQ(TCloudBase::JSONArrayCount(TCloudBase::GetJSONValue(o.get(), "a")), 3u);
  EXPECT_EQ(TCloudBase::GetJSONProp(R"({"k":"v\u00e9"})", "k"), "v\xC3\xA9");
  // Valid JSON that is not an object is refused like broken text, with a null result.
  EXPECT_FALSE(TCloudBase::ParseJSONObject("[1,2]"));
  EXPECT_FALSE(TCloudBase::ParseJSONObject("{broken"));
  // Cuts from the first "{" to the last "}", so nested objects stay whole.
  EXPECT_EQ(TCloudBase::TrimToJSONObject("HTTP junk {\"a\":{}} trailing"), "{\"a\":{}}");
  EXPECT_EQ(TCloudBase::TrimToJSONObject("abc"), "a");
  EXPECT_EQ(TCloudBase::TrimToJSONObject(""), "");
  EXPECT_EQ(TCloudBase::StripLineBreaks("a\r\nb\tc"), "abc");
  // Skips leading blanks and reads up to the first character that does not fit. StrToIntT below is
  // strict instead: "123abc" gives 0, not 123. Both take hexadecimal, here with "0x", there with
  // "$".
  EXPECT_EQ(TCloudBase::StrToInt64T("  123abc"), 123u);
  EXPECT_EQ(TCloudBase::StrToInt64T("0x1F!"), 31u);
  EXPECT_EQ(TCloudBase::StrToInt64T("abc"), 0u);
  EXPECT_EQ(TCloudBase::StrToIntT("123abc"), 0);
  EXPECT_EQ(TCloudBase::StrToIntT(" $ff"), 255);
  EXPECT_EQ(TCloudBase::StrToIntT("-42"), -42);
  std::vector<std::string> parts;
  // A separator at the end makes an empty last piece, and an empty text makes one empty piece, not
  // none. Each call replaces what parts held.
  TCloudBase::SplitText(',', "a,b,", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", ""}));
  TCloudBase::SplitText(',', "", parts);
  EXPECT_EQ(parts, std::vector<std::string>{""});
  int index = -1;
  // Positions count from 1, and the text to look for comes first.
  EXPECT_EQ(TCloudBase::TextPos("cd", "abcd", index), 3);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(TCloudBase::ZeroPad(7, 3), "007");
}

TEST(Dates, ConversionsAndZones) {
  const TDateTime dt = TCloudBase::EncodeDateTime(2013, 5, 4, 7, 8, 9);
  EXPECT_EQ(TCloudBase::DateTimeToIso(dt), "20130504T070809");
  EXPECT_EQ(TCloudBase::DateTimeToIsoDelimited(dt), "2013-05-04T07:08:09.0000000Z");
  EXPECT_EQ(TCloudBase::DateToWL(TCloudBase::EncodeDateTime(2013, 5, 4, 0, 0, 0)), "2013-05-04T00:00:00Z");
  // The zone in the text is not applied: "+02:00" and "Z" give the same clock time.
  EXPECT_EQ(TCloudBase::DateTimeToIso(TCloudBase::IsoToDateTime("2013-05-04T07:08:09+02:00")), "20130504T070809");
  EXPECT_EQ(TCloudBase::DateTimeToIso(TCloudBase::IsoToDateTime("2013-05-04T07:08:09Z")), "20130504T070809");
  // A zero date becomes the first day of year 1. The year is not padded, so the text is "1", "01",
  // "01" run together.
  EXPECT_EQ(TCloudBase::DateTimeToIso(TCloudBase::IsoToDate("0000-00-00")), "10101T000000");
  EXPECT_EQ(TCloudBase::DateTimeToIso(TCloudBase::LongDateStrToDateTime("Sat May 04 07:08:09 2013")),
            "20130504T070809");
  EXPECT_EQ(TCloudBase::DateTimeToIso(TCloudBase::EpochToTime("86401")), "19700102T000001");
  EXPECT_EQ(TCloudBase::DateTimeToIso(TCloudBase::MSecToTime(1000)), "19700101T000001");
  EXPECT_THROW(TCloudBase::IsoToDateTime("2013-13-04T07:08:09"), EConvertError);
  EXPECT_THROW(TCloudBase::IsoToDateTime("2013-05-04T25:08:09"), EConvertError);
  EXPECT_THROW(TCloudBase::EpochToTime("12x"), EConvertError);
  // The zone offset: hours only, minutes always "00"; TZ is set per case.
  const char* const saved = getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string savedTz = saved ? saved : "";
  // POSIX zone strings count westward, so the sign is reversed: "IST-5:30" lies east of UTC and
  // gives "+05:00", its half hour dropped.
  for (auto [tz, offset] : {std::pair{"UTC0", "+00:00"}, {"XST-1:30", "+01:00"}, {"IST-5:30", "+05:00"},
                            {"EST5", "-05:00"}}) {
    setenv("TZ", tz, 1);
    tzset();
    const std::string wl = TCloudBase::DateTimeToWL(dt);
    EXPECT_EQ(wl, std::string("2013-05-04T07:08:09") + offset) << tz;
  }
  setenv("TZ", "UTC0", 1);
  tzset();
  // The result counts seconds: 15829 days of 86400 plus 25689 for 07:08:09 make 1367651289. The
  // zone is set to UTC first, so that a local offset cannot shift it.
  EXPECT_EQ(TCloudBase::DateTimeToMSec(dt), "1367651289");
  // Puts the zone back for the tests that follow; a variable that was not set is removed, not left
  // empty.
  if (saved) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// ---------------------------------------------------------------------------------------------

TEST(ItemModel, BaseOperationsOwnershipAndTree) {
  // Qt needs an application object before the first widget, here the tree, is made.
  EnsureApp();
  TCloudStorageWin s;
  EXPECT_EQ(s.Drive()->Count(), 0u);
  EXPECT_TRUE(s.Delete(std::string("x")));
  EXPECT_TRUE(s.Download(std::string("x"), "/nonexistent/y"));
  // The cast picks the overload that takes an item. A null item is refused, while the overloads
  // taking a string report success in this base class.
  EXPECT_FALSE(s.Delete(static_cast<TCloudItem*>(nullptr)));
  EXPECT_FALSE(s.Download(static_cast<TCloudItem*>(nullptr), "y"));
  EXPECT_EQ(s.CreateFolder(nullptr, "x"), nullptr);
  s.CloseAuthForm();  // no window: nothing happens
  TCloudItem* folder = s.Drive()->Add();
  folder->SetFileName("docs");
  folder->SetItemType(ciFolder);
  folder->SetFolder(std::make_unique<TCloudItems>(&s));
  TCloudItem* sub = folder->Folder()->Add();
  sub->SetFileName("deep");
  sub->SetItemType(ciFolder);
  sub->SetFolder(std::make_unique<TCloudItems>(&s));
  sub->Folder()->Add()->SetFileName("leaf.txt");
  // Inserting ahead of folder must leave that pointer valid, as it is used again below.
  TCloudItem* file = s.Drive()->Insert(0);
  file->SetFileName("a.txt");
  file->SetSize(42);
  file->SetTag(7);
  // Assign copies the fields, never the children.
  TCloudItem* other = s.Drive()->Add();
  other->Assign(*folder);
  EXPECT_EQ(other->FileName(), "docs");
  EXPECT_EQ(other->Folder(), nullptr);
  // The other direction: folder takes over the fields of a.txt but keeps its own children. The
  // Assign from other further down gives it back its name and type before the tree is filled.
  folder->Assign(*file);
  EXPECT_EQ(folder->Size(), 42);
  EXPECT_NE(folder->Folder(), nullptr);
  folder->Assign(*other);

  QTreeWidget tree;
  s.FillTreeView(&tree);
  ASSERT_EQ(tree.topLevelItemCount(), 3);
  EXPECT_EQ(tree.topLevelItem(0)->text(0), "a.txt");
  EXPECT_EQ(tree.topLevelItem(1)->child(0)->child(0)->text(0), "leaf.txt");
  EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0));
  // Each row carries a pointer to its item, which is how a row leads back to the model.
  EXPECT_EQ(tree.topLevelItem(1)->data(0, Qt::UserRole).value<void*>(), folder);
  tree.resize(240, 160);
  tree.expandAll();
  tree.grab().save(QString::fromStdString(ScreenshotPath("cloud_tree")));
  // The pointers taken above must not be used after this. Filling the tree again also drops the
  // rows that still carry them.
  s.Drive()->Clear();
  s.FillTreeView(&tree);
  EXPECT_EQ(tree.topLevelItemCount(), 0);
  EXPECT_EQ(tree.currentItem(), nullptr);

  TAuthFormSettings settings;
  settings.Caption = "Sign in";
  settings.Width = 640;
  s.SetAuthFormSettings(settings);
  EXPECT_EQ(s.AuthFormSettings().Caption, "Sign in");
  // Height was not set, so it keeps the default of the settings type.
  EXPECT_EQ(s.AuthFormSettings().Height, 600);
}
