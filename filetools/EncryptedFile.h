// The encrypted file (".qpe"): one file enciphered under a password, with a 58-byte header.
//
//   0  "QPE!"            15 salt (16 bytes)          48 length record (8 bytes, below)
//   4  version 20        31 check length 16          56 stored-name length N (16 bits)
//   5  cipher identity   32 check text (16 hex       58 stored name (N bytes)
//   9  mode (1, CBC)        characters)              58+N cipher text, as long as the file
//  10  hash identity
//  14  salt length 16
//
// All integers little-endian. Key = the library's key derivation over SHA-512 (index 1, the
// salt as seed) of the cipher's key size; CBC with the IV E(FF..FF) and a CFB-8 tail. The
// check text is 16 characters of the hexadecimal SHA-512 digest of the password.
//
// Bytes 48-55 are reserved in the format (other readers ignore them). The writer puts the
// cipher text's length there: its low 32 bits, then a 32-bit tag (the first bytes of the
// SHA-512 digest of salt, check text and those 32 bits), so that a file cut short or grown is
// told from a whole one. A file whose bytes there are not such a record (zero from older
// writers, anything from others) is read without the length check.
//
// Files without the header are read by the older format: a 32-byte check block, then the
// data in Rijndael CBC (256-bit key from SHA-1 of the password padded with FF bytes).
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "crypto/qcl/qclCipher.h"

namespace qp::tools {

inline constexpr int kHeaderSize = 58;
inline constexpr uint8_t kFormatVersion = 20;
inline constexpr int kSaltLength = 16;
inline constexpr uint32_t kKeyDerivationIndex = 1;
inline constexpr const char* kDamagedFile = "The encrypted file is damaged or incomplete.";

struct EncryptedFileHeader {
  char Magic[4] = {'Q', 'P', 'E', '!'};
  uint8_t Version = kFormatVersion;
  uint32_t CipherIdentity = 0;
  uint8_t Mode = 1;
  uint32_t HashIdentity = 0;
  uint8_t SaltLength = kSaltLength;
  uint8_t Salt[16] = {};
  uint8_t CheckLength = 16;
  char CheckText[16] = {};
  uint8_t Reserved[8] = {};
  uint16_t NameLength = 0;

  void Pack(uint8_t Out[kHeaderSize]) const;
  void Unpack(const uint8_t In[kHeaderSize]);
  bool IsCurrentFormat() const;
  // The length record in Reserved (salt and check text must be set first).
  void SetDataLength(uint64_t Length);
  // False when Reserved holds no record; else Low32 is the recorded length's low 32 bits.
  bool RecordedDataLength(uint32_t& Low32) const;
};

// The cipher class of the next file: TCipher_Rijndael at start, set by the dialog's list
// (0 Rijndael, 1 Twofish, 2 TEAN; other indexes change nothing).
extern qcl::TQCLClass EncryptCipherClass;
void SetEncryptCipherIndex(int Index);

// Registers the library's classes and their identities once (the main window does this at
// start; the tools make sure of it).
void EnsureCipherLibrary();

// 16 characters of a 128-character hexadecimal digest: positions 3, 11, 19, ... 123.
std::string PasswordCheckText(const std::string& HexDigest);
// The check text of a password (SHA-512, upper-case hexadecimal).
std::string PasswordCheckTextOf(const std::string& Password);

// "encrypted" plus the input's extension (with its dot), the name stored when the file
// name is to stay hidden.
std::string HiddenStoredName(const std::string& InputName);

// Writes header, stored name and cipher text of Source (from its position to its end).
void EncryptFileStream(std::istream& Source, std::ostream& Dest, const std::string& Password,
                       const std::string& StoredName, qcl::ICipherProgress* Progress);
// Encrypts a file through a temporary beside the destination; raises on any failure, and
// then the destination is as it was and no temporary remains. The input is never changed;
// an input that is the destination itself is refused.
void EncryptFile(const std::string& Source, const std::string& Dest, const std::string& Password,
                 const std::string& StoredName, qcl::ICipherProgress* Progress);

// ---- reading ------------------------------------------------------------------------------
// True when the file starts with the magic and version 20 (also when it is cut short after).
bool IsCurrentFormat(const std::string& FileName);
std::string ReadCheckText(const std::string& FileName);
// The stored name as it stands (may be short or hostile: see SafeStoredName).
std::string ReadStoredName(const std::string& FileName);
// A stored name made fit to be a file name in the encrypted file's folder: its last path
// element; empty when nothing usable is left ("", ".", "..", or a control character in it).
std::string SafeStoredName(const std::string& Stored);
// The output name proposed for an input: without its extension unless the extension is
// ".qpe" (exact case); then the folder of the input plus the stored name.
std::string ProposedOutputName(const std::string& Input);

// Deciphers a current-format stream positioned at its start. Raises EWrongPassword when the
// check text differs, qcl::EQCLException for identities that are not registered, EToolError
// (kDamagedFile) when header or name are cut short or the length record does not match.
void DecryptFileStream(std::istream& Source, std::ostream& Dest, const std::string& Password,
                       qcl::ICipherProgress* Progress);
// Deciphers an older-format stream (check block first). Raises EWrongPassword, EToolError
// (kDamagedFile) when the check block is cut short or the data ends before the size the
// stream had when the check block was read. That format stores no length: a file cut after
// its check block cannot be told from a whole one.
void DecryptOlderStream(std::istream& Source, std::ostream& Dest, const std::string& Password,
                        qcl::ICipherProgress* Progress);
// Either format, by the header, into Dest through a temporary that is renamed to it when
// complete; never over a file: one that exists at Dest by then makes it raise.
void DecryptFile(const std::string& Source, const std::string& Dest, const std::string& Password,
                 qcl::ICipherProgress* Progress);

}  // namespace qp::tools
