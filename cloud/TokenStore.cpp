// The token store: the desktop keyring when a Secret Service answers, else the stored-value
// form (a running-key XOR, written in a Base64 alphabet) in the private settings file.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "cloud/CloudBase.h"
#include "common/SecretStore.h"
#include "common/UnicodeIni.h"

namespace qp::cloud {

namespace {

constexpr uint16_t kMultiplier = 0x6B8D;
constexpr uint16_t kAddend = 0x1F35;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The order matches the fields arrays in LoadTokens and SaveTokens. The keyring text has no names,
// just positions, so reordering one of them would mix up stored tokens.
const char* const kNames[5] = {"ACCESS_TOKEN", "AUTH_TOKEN", "ACCESS_TOKEN_SECRET", "AUTH_TOKEN_SECRET",
                               "REFRESH_TOKEN"};

int AlphabetIndex(char c) {
  const char* p = std::strchr(kAlphabet, c);
  // Characters outside the alphabet count as 0, the same as "A". The test for c is needed because
  // strchr finds the terminator for a zero character, which would give 64.
  return p && c ? static_cast<int>(p - kAlphabet) : 0;
}

std::string KeyringKey(const TPersistTokens& p) { return "cloud:" + p.Key() + ":" + p.Section(); }

}  // namespace

std::string TCloudBase::ScrambleToken(const std::string& Token, uint16_t Key) {
  std::string bytes;
  uint16_t r = Key;
  for (unsigned char b : Token) {
    // The high byte of the running key covers each byte: with a key of 0x1234, "A" (0x41) becomes
    // 0x53.
    const uint8_t c = b ^ static_cast<uint8_t>(r >> 8);
    bytes += static_cast<char>(c);
    // The next key depends on the scrambled byte, which UnscrambleToken also has at hand. The
    // largest product, 65790 * 27533, still fits a 32-bit int; a much larger multiplier would not.
    r = static_cast<uint16_t>((c + r) * kMultiplier + kAddend);
  }
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    // The first byte goes into the lowest bits and no padding is written, so this is not standard
    // Base64: the single byte 0x41 gives "BB", not "QQ==".
    for (size_t k = 0; k < n; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + k])) << (8 * k);
    for (size_t j = 0; j <= n; ++j) out += kAlphabet[(v >> (6 * j)) & 63];
  }
  return out;
}

std::string TCloudBase::UnscrambleToken(const std::string& Stored, uint16_t Key) {
  std::string bytes;
  for (size_t i = 0; i < Stored.size(); i += 4) {
    const size_t n = std::min<size_t>(4, Stored.size() - i);
    if (n < 2) break;  // a lone last character holds no whole byte
    uint32_t v = 0;
    for (size_t j = 0; j < n; ++j) v |= static_cast<uint32_t>(AlphabetIndex(Stored[i + j])) << (6 * j);
    // n characters hold n - 1 bytes, the reverse of the n + 1 written above: "BB" is 1 + (1 << 6),
    // which is 0x41 again.
    for (size_t k = 0; k + 1 < n; ++k) bytes += static_cast<char>((v >> (8 * k)) & 255);
  }
  std::string out;
  uint16_t r = Key;
  for (unsigned char c : bytes) {
    out += static_cast<char>(c ^ static_cast<uint8_t>(r >> 8));
    r = static_cast<uint16_t>((c + r) * kMultiplier + kAddend);
  }
  return out;
}

void TCloudBase::LoadTokens() {
  const TPersistTokens& p = FPersistTokens;
  if (p.Key().empty() || p.Section().empty() || p.Location() != plIniFile) return;
  std::string* fields[5] = {&FToken_Access, &FToken_Auth, &FToken_Access_Secret, &FToken_Auth_Secret, &FToken_Refresh};
  if (qp::SecretStore().Available()) {
    if (auto s = qp::SecretStore().Read(KeyringKey(p))) {
      std::vector<std::string> parts;
      SplitText('\n', *s, parts);
      // Missing parts clear their fields, so no token from before the load survives.
      for (size_t i = 0; i < 5; ++i) *fields[i] = i < parts.size() ? parts[i] : std::string();
      return;
    }
  }
  // Reached when there is no keyring or it has no entry, so tokens saved to the file earlier still
  // load after a keyring appears.
  qp::TUnicodeIniFile ini(p.Key());
  for (size_t i = 0; i < 5; ++i) *fields[i] = UnscrambleToken(ini.ReadString(p.Section(), kNames[i], ""), kStoreKey);
}

void TCloudBase::SaveTokens() {
  const TPersistTokens& p = FPersistTokens;
  if (p.Key().empty() || p.Section().empty() || p.Location() != plIniFile) return;
  const std::string* fields[5] = {&FToken_Access, &FToken_Auth, &FToken_Access_Secret, &FToken_Auth_Secret,
                                  &FToken_Refresh};
  bool inKeyring = false;
  if (qp::SecretStore().Available()) {
    std::string joined;
    bool any = false;
    for (size_t i = 0; i < 5; ++i) {
      // Empty tokens keep their line, since LoadTokens goes by position.
      joined += (i ? "\n" : "") + *fields[i];
      any = any || !fields[i]->empty();
    }
    if (any) {
      // If the write fails, inKeyring stays false and the scrambled tokens go to the file instead.
      inKeyring = qp::SecretStore().Write(KeyringKey(p), joined);
    } else {
      qp::SecretStore().Remove(KeyringKey(p));
      inKeyring = true;
    }
  }
  // The file holds tokens in a reversible form: the user's eyes only. An existing file is made
  // private first, since its replacement takes over its mode before the tokens are in it.
  ::chmod(p.Key().c_str(), 0600);
  qp::TUnicodeIniFile ini(p.Key());
  ini.BeginUpdate();
  // Once the keyring holds the tokens, the file's values are overwritten with empty strings, which
  // removes copies saved there earlier.
  for (size_t i = 0; i < 5; ++i)
    ini.WriteString(p.Section(), kNames[i], inKeyring ? std::string() : ScrambleToken(*fields[i], kStoreKey));
  ini.EndUpdate();
  ::chmod(p.Key().c_str(), 0600);
}

void TCloudBase::ClearTokens() {
  FToken_Access.clear();
  FToken_Auth.clear();
  FToken_Access_Secret.clear();
  FToken_Auth_Secret.clear();
  FToken_Refresh.clear();
  // With all five fields empty, saving removes the keyring entry and blanks the values in the
  // file.
  SaveTokens();
}

void TCloudBase::ForgetTokens(const std::string& Key, const std::string& Section) {
  if (Key.empty() || Section.empty() || !qp::SecretStore().Available()) return;
  TPersistTokens p;
  p.SetKey(Key);
  p.SetSection(Section);
  // Only the keyring entry goes; the settings file and the tokens in memory stay as they are.
  qp::SecretStore().Remove(KeyringKey(p));
}

std::string TCloudBase::TokensAsString() {
  return ScrambleToken(FToken_Access + "&" + FToken_Auth + "&" + FToken_Access_Secret + "&" + FToken_Auth_Secret +
                           "&" + FToken_Refresh,
                       kStringKey);
}

void TCloudBase::SetTokensAsString(const std::string& v) {
  std::string plain = UnscrambleToken(v, kStringKey);
  std::string* fields[4] = {&FToken_Access, &FToken_Auth, &FToken_Access_Secret, &FToken_Auth_Secret};
  // Cuts at the first four "&" and gives the whole remainder to the refresh token: "a&b&c&d&e&f"
  // ends with "e&f". The other four must not contain "&". Text that runs out early leaves the
  // later fields empty.
  for (auto* f : fields) {
    const size_t amp = plain.find('&');
    *f = plain.substr(0, amp);
    plain = amp == std::string::npos ? std::string() : plain.substr(amp + 1);
  }
  FToken_Refresh = plain;
}

}  // namespace qp::cloud
