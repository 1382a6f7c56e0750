#include "filetools/SettingCipher.h"

#include "crypto/qcc/qccRijndael.h"
#include "crypto/qcc/qccSHA1.h"

namespace qp::tools {

namespace {
// A freshly keyed cipher for each call; its key and chaining state are wiped on the way out.
struct TKeyedCipher {
  explicit TKeyedCipher(const std::string& Passphrase) {
    Cipher.InitFromPassphrase(Passphrase, qcc::TQCC_sha1::Class());
  }
  ~TKeyedCipher() {
    Cipher.Reset();
    Cipher.ClearState();
  }
  qcc::TQCC_rijndael Cipher;
};
}  // namespace

std::string EncryptSettingString(const std::string& Passphrase, const std::string& Plain) {
  TKeyedCipher k(Passphrase);
  std::string buf = Plain;
  k.Cipher.EncryptCFB8bit(buf.data(), buf.data(), buf.size());
  std::string out = qcc::Base64EncodeText(buf);
  qcc::SecureFill(buf.data(), 0, buf.size());
  return out;
}

std::string DecryptSettingString(const std::string& Passphrase, const std::string& Stored) {
  TKeyedCipher k(Passphrase);
  std::string buf = qcc::Base64DecodeText(Stored);
  k.Cipher.DecryptCFB8bit(buf.data(), buf.data(), buf.size());
  return buf;
}

}  // namespace qp::tools
