// The settings string cipher: a short 8-bit string (a stored password) enciphered into
// Base64 text and back. Rijndael keyed with the SHA-1 digest of a passphrase, CFB with
// 8-bit feedback from the encryption of the zero block, so the text is exactly as long as
// Base64 of the input. It hides a password from a glance at the file, nothing more: keep
// the files it goes into private (mode 0600).
#pragma once

#include <string>

namespace qp::tools {

std::string EncryptSettingString(const std::string& Passphrase, const std::string& Plain);
std::string DecryptSettingString(const std::string& Passphrase, const std::string& Stored);

}  // namespace qp::tools
