/*
 * Enciphers a file under a password into a header, a stored name and cipher text, and turns such
 * files, or those of the headerless older format, back into plain data. The path functions open
 * their input through OpenFileStream, write through TReplacingFile and call Commit only once the
 * stream function has returned. Both directions of the current format build their cipher in
 * KeyedCipher, so the header must carry the identities, mode and salt the writer used.
 * EncryptCipherClass affects writing only; reading takes the class from the header.
 */
#include "filetools/EncryptedFile.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "crypto/qcc/qccRijndael.h"
#include "crypto/qcc/qccSHA1.h"
#include "crypto/qcl/qclLibrary.h"
#include "filetools/ReplacingFile.h"
#include "filetools/ToolErrors.h"
#include "platform/fileops.h"

namespace qp::tools {

namespace fs = std::filesystem;

// Null until SetEncryptCipherIndex picks a class or the first EncryptFileStream falls back to
// Rijndael and stores that here.
qcl::TQCLClass EncryptCipherClass = nullptr;

void EnsureCipherLibrary() {
  static bool done = false;
  if (done) return;
  qcl::InitCipherLibrary();
  // Set only after InitCipherLibrary has returned, so a call that throws is tried again the next
  // time.
  done = true;
}

void SetEncryptCipherIndex(int Index) {
  switch (Index) {
    case 0: EncryptCipherClass = qcl::TCipher_Rijndael::Class(); break;
    case 1: EncryptCipherClass = qcl::TCipher_Twofish::Class(); break;
    case 2: EncryptCipherClass = qcl::TCipher_TEAN::Class(); break;
    default: break;
  }
}

// ---- header ---------------------------------------------------------------------------------

static void PutU32(uint8_t* p, uint32_t v) {
  // Lowest byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The fields go out one by one at fixed offsets because the struct in memory may hold padding, for
// instance between the five bytes of Magic and Version and the 32-bit CipherIdentity. Unpack must
// mirror each offset.
void EncryptedFileHeader::Pack(uint8_t Out[kHeaderSize]) const {
  std::memcpy(Out, Magic, 4);
  Out[4] = Version;
  PutU32(Out + 5, CipherIdentity);
  Out[9] = Mode;
  PutU32(Out + 10, HashIdentity);
  Out[14] = SaltLength;
  std::memcpy(Out + 15, Salt, 16);
  Out[31] = CheckLength;
  std::memcpy(Out + 32, CheckText, 16);
  std::memcpy(Out + 48, Reserved, 8);
  Out[56] = static_cast<uint8_t>(NameLength);
  Out[57] = static_cast<uint8_t>(NameLength >> 8);
}

// Takes the bytes as they come and judges none of them. Callers bound what they use: ReadCheckText
// limits CheckLength, DecryptFileStream refuses unknown modes.
void EncryptedFileHeader::Unpack(const uint8_t In[kHeaderSize]) {
  std::memcpy(Magic, In, 4);
  Version = In[4];
  CipherIdentity = GetU32(In + 5);
  Mode = In[9];
  HashIdentity = GetU32(In + 10);
  SaltLength = In[14];
  std::memcpy(Salt, In + 15, 16);
  CheckLength = In[31];
  std::memcpy(CheckText, In + 32, 16);
  std::memcpy(Reserved, In + 48, 8);
  NameLength = static_cast<uint16_t>(In[56] | In[57] << 8);
}

bool EncryptedFileHeader::IsCurrentFormat() const {
  return std::memcmp(Magic, "QPE!", 4) == 0 && Version == kFormatVersion;
}

// Ties the length to this one header by hashing 36 bytes: salt, check text and the length's low
// half. The salt must still be intact here, so both directions make or check the record before
// they overwrite it.
static uint32_t LengthTag(const EncryptedFileHeader& H, uint32_t Low32) {
  uint8_t data[16 + 16 + 4];
  std::memcpy(data, H.Salt, 16);
  std::memcpy(data + 16, H.CheckText, 16);
  PutU32(data + 32, Low32);
  const std::string d = qcl::TQCLHash::DigestOfBuffer(qcl::THash_SHA512::Class(), data, sizeof data,
                                                      qcl::TFormat_Copy::Class());
  return GetU32(reinterpret_cast<const uint8_t*>(d.data()));
}

// Only the low 32 bits are kept: a length of 4294967301 (2^32 + 5) is recorded as 5.
void EncryptedFileHeader::SetDataLength(uint64_t Length) {
  const uint32_t low = static_cast<uint32_t>(Length);
  PutU32(Reserved, low);
  PutU32(Reserved + 4, LengthTag(*this, low));
}

bool EncryptedFileHeader::RecordedDataLength(uint32_t& Low32) const {
  static const uint8_t kNone[8] = {};
  if (std::memcmp(Reserved, kNone, 8) == 0) return false;
  // Low32 is written before the tag is compared, so its value counts only when the result is true.
  Low32 = GetU32(Reserved);
  return GetU32(Reserved + 4) == LengthTag(*this, Low32);
}

// ---- password check and names ----------------------------------------------------------------

std::string PasswordCheckText(const std::string& HexDigest) {
  std::string r;
  // Indexes 2, 10, ... 122 of a 128-digit digest give exactly 16 characters; a shorter digest
  // gives fewer.
  for (size_t i = 2; i < HexDigest.size() && r.size() < 16; i += 8) r += HexDigest[i];
  return r;
}

std::string PasswordCheckTextOf(const std::string& Password) {
  EnsureCipherLibrary();
  std::string hex =
      qcl::TQCLHash::DigestString(qcl::THash_SHA512::Class(), Password, qcl::TFormat_HEX::Class());
  std::string check = PasswordCheckText(hex);
  // The full digest is wiped once its 16 characters are taken, as only those belong in the file.
  qcl::OverwriteString(hex);
  return check;
}

std::string HiddenStoredName(const std::string& InputName) {
  const std::string name = fs::path(InputName).filename().string();
  // The folder is gone by now, so a dot in a folder name does not count. Only the last extension
  // stays: "a/report.tar.gz" gives "encrypted.gz", a name without a dot plain "encrypted".
  const size_t dot = name.rfind('.');
  return "encrypted" + (dot == std::string::npos ? std::string() : name.substr(dot));
}

std::string SafeStoredName(const std::string& Stored) {
  std::string s = Stored;
  // The cut at the first NUL comes before the other checks, so that they see the same name a C
  // file call would.
  const size_t cut = s.find('\0');
  if (cut != std::string::npos) s.resize(cut);
  // A backslash ends a folder here too, though it is an ordinary character in Linux names. The dot
  // check has to follow this cut: "docs/.." becomes ".." and only then is emptied.
  const size_t sep = s.find_last_of("/\\");
  if (sep != std::string::npos) s = s.substr(sep + 1);
  if (s == "." || s == "..") s.clear();
  // Control characters (a line break, an escape) make a name that is not what it shows.
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
  return s;
}

std::string ProposedOutputName(const std::string& Input) {
  const fs::path p(Input);
  if (p.extension().string() != ".qpe") return (p.parent_path() / p.stem()).string();
  const std::string stored = SafeStoredName(ReadStoredName(Input));
  // A stored name that cannot be read or used falls back to dropping the extension, so "dir/a.qpe"
  // then gives "dir/a".
  const std::string name = stored.empty() ? p.stem().string() : stored;
  return (p.parent_path() / name).string();
}

// Input files are the user's choice: a pipe or device there would block the open or never
// end, so only a regular file is read. The stream opens the checked file itself through its
// descriptor, not the name again.
static bool OpenFileStream(const std::string& Path, std::ifstream& In) {
  const int fd = platform::OpenFileForReading(Path);
  if (fd < 0) return false;
  // The /proc path exists only while fd is open, so the stream must be opened before the close.
  // The close may change errno, which OpenInput still needs for its message.
  In.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
  const int err = errno;
  ::close(fd);
  errno = err;
  return In.is_open();
}

// The bytes from a stream's position to its end; -1 when it cannot seek.
static int64_t RemainingBytes(std::istream& In) {
  const std::streamoff at = In.tellg();
  if (at < 0) {
    // A refused position must not leave the stream in a failed state, or the reads that follow
    // would deliver nothing.
    In.clear();
    return -1;
  }
  In.seekg(0, std::ios::end);
  const std::streamoff end = In.tellg();
  In.clear();
  // Callers read on from where they were, so the position is put back. At byte 70 of a 100-byte
  // file the result is 30.
  In.seekg(at, std::ios::beg);
  return end >= at ? static_cast<int64_t>(end - at) : -1;
}

// ---- writing --------------------------------------------------------------------------------

namespace {
// Key material wiped whatever way the scope is left.
struct TSecret {
  std::string Text;
  ~TSecret() { qcl::OverwriteString(Text); }
};

// Makes the keyed cipher for both directions. The cipher object comes first because its KeyBytes
// decides how long a key is derived.
std::unique_ptr<qcl::TQCLCipher> KeyedCipher(qcl::TQCLClass CipherClass, qcl::TQCLClass HashClass,
                                             qcl::TCipherMode Mode, const std::string& Password,
                                             const uint8_t Salt[16]) {
  std::unique_ptr<qcl::TQCLCipher> cipher =
      qcl::TQCLCipher::New(qcl::CipherClassOrDefault(CipherClass));
  TSecret seed{std::string(reinterpret_cast<const char*>(Salt), kSaltLength)};
  TSecret key{qcl::TQCLHash::DeriveKey(qcl::HashClassOrDefault(HashClass), Password, seed.Text,
                                       cipher->Traits().KeyBytes, qcl::TFormat_Copy::Class(),
                                       kKeyDerivationIndex)};
  cipher->SetMode(Mode);
  // With an empty vector the IV comes from the FF filler, so none is stored in the file; the salt
  // in the key derivation is what makes two files under one password differ.
  cipher->Init(key.Text, std::string_view(), 0xFF);
  return cipher;
}
}  // namespace

void EncryptFileStream(std::istream& Source, std::ostream& Dest, const std::string& Password,
                       const std::string& StoredName, qcl::ICipherProgress* Progress) {
  EnsureCipherLibrary();
  if (!EncryptCipherClass) EncryptCipherClass = qcl::TCipher_Rijndael::Class();
  EncryptedFileHeader h;
  const std::string check = PasswordCheckTextOf(Password);
  // The copy takes 16 bytes unasked, which holds because PasswordCheckTextOf picks 16 characters
  // from a SHA-512 digest.
  std::memcpy(h.CheckText, check.data(), 16);
  // The salt comes from the kernel, never from a clock-seeded generator.
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop runs
  // until all 16 are there; errors other than EINTR raise.
  while (got < sizeof h.Salt) {
    const ssize_t n = ::getrandom(h.Salt + got, sizeof h.Salt - got, 0);
    if (n < 0 && errno != EINTR) RaiseSystemError("Cannot read random bytes", "", errno);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::unique_ptr<qcl::TQCLCipher> cipher =
      KeyedCipher(EncryptCipherClass, qcl::THash_SHA512::Class(), qcl::cmCBCx, Password, h.Salt);
  // Asked of the cipher itself, so the header names the class in use even where KeyedCipher put in
  // the default.
  h.CipherIdentity = cipher->Identity();
  h.HashIdentity = qcl::THash_SHA512::Class()->Identity();
  h.Mode = qcl::cmCBCx;
  // The length field has 16 bits; a longer name is cut to 65535 bytes so that the field and the
  // bytes written agree.
  const std::string name = StoredName.substr(0, 0xFFFF);
  h.NameLength = static_cast<uint16_t>(name.size());
  // Exactly the length measured here is enciphered and recorded; a source that cannot tell
  // its length goes to its end without a record.
  const int64_t length = RemainingBytes(Source);
  // Needs the salt and check text already in place, and must come before Pack copies the reserved
  // bytes out.
  if (length >= 0) h.SetDataLength(static_cast<uint64_t>(length));
  uint8_t raw[kHeaderSize];
  h.Pack(raw);
  qcl::OverwriteBuffer(h.Salt, sizeof h.Salt);
  Dest.write(reinterpret_cast<const char*>(raw), kHeaderSize);
  Dest.write(name.data(), static_cast<std::streamsize>(name.size()));
  if (!Dest) throw EToolError("Stream write error");
  cipher->EncipherStream(Source, Dest, length, Progress);
}

static std::ifstream OpenInput(const std::string& Path) {
  std::ifstream in;
  if (!OpenFileStream(Path, in)) RaiseSystemError("Cannot open", Path, errno);
  return in;
}

void EncryptFile(const std::string& Source, const std::string& Dest, const std::string& Password,
                 const std::string& StoredName, qcl::ICipherProgress* Progress) {
  if (SameFile(Source, Dest)) throw EToolError("Input and output files are the same.");
  std::ifstream in = OpenInput(Source);
  TReplacingFile out(Dest);
  EncryptFileStream(in, out.Stream(), Password, StoredName, Progress);
  out.Commit();
}

// ---- reading --------------------------------------------------------------------------------

static bool ReadHeader(std::istream& In, EncryptedFileHeader& H) {
  uint8_t raw[kHeaderSize];
  In.read(reinterpret_cast<char*>(raw), kHeaderSize);
  // A file shorter than 58 bytes has no whole header; H then keeps its defaults.
  if (In.gcount() != kHeaderSize) return false;
  H.Unpack(raw);
  return true;
}

bool IsCurrentFormat(const std::string& FileName) {
  // By magic and version alone: a header cut short after them is a damaged file of this
  // format, not a file of the older one.
  std::ifstream in;
  char start[5];
  // A file of fewer than five bytes fails the read and counts as not current, as does one that
  // cannot be opened. DecryptFile meets the open error again in OpenInput and raises there.
  return OpenFileStream(FileName, in) && in.read(start, 5) && std::memcmp(start, "QPE!", 4) == 0 &&
         static_cast<uint8_t>(start[4]) == kFormatVersion;
}

std::string ReadCheckText(const std::string& FileName) {
  std::ifstream in;
  EncryptedFileHeader h;
  if (!OpenFileStream(FileName, in) || !ReadHeader(in, h)) return {};
  // CheckLength is a byte from the file and may say up to 255, while CheckText holds 16.
  return std::string(h.CheckText, std::min<size_t>(h.CheckLength, 16));
}

std::string ReadStoredName(const std::string& FileName) {
  std::ifstream in;
  EncryptedFileHeader h;
  if (!OpenFileStream(FileName, in) || !ReadHeader(in, h)) return {};
  std::string name(h.NameLength, '\0');
  in.read(name.data(), h.NameLength);
  // Cut to what arrived: a header that announces 40 bytes with 12 behind it gives a name of 12.
  name.resize(static_cast<size_t>(in.gcount()));
  return name;
}

void DecryptFileStream(std::istream& Source, std::ostream& Dest, const std::string& Password,
                       qcl::ICipherProgress* Progress) {
  EnsureCipherLibrary();
  EncryptedFileHeader h;
  // Magic and version are not looked at here; DecryptFile has chosen this reader by them.
  if (!ReadHeader(Source, h)) throw EToolError(kDamagedFile);
  const qcl::TQCLClass cipherClass = qcl::CipherClassByIdentity(h.CipherIdentity);
  const qcl::TQCLClass hashClass = qcl::HashClassByIdentity(h.HashIdentity);
  // Refused before the byte is cast to TCipherMode below.
  if (h.Mode > qcl::cmECBx) throw EToolError("Unknown cipher mode");
  // Compared before the key is derived and before anything is written, so a wrong password leaves
  // Dest untouched.
  if (std::string(h.CheckText, 16) != PasswordCheckTextOf(Password)) throw EWrongPassword();
  Source.ignore(h.NameLength);
  // ignore stops at the end of the stream, so a smaller count means the name was cut short.
  // Afterwards the stream stands at the cipher text, where RemainingBytes must start.
  if (Source.gcount() != h.NameLength) throw EToolError(kDamagedFile);
  // The format itself cannot tell a cut file: every length is a valid cipher text.
  uint32_t recorded = 0;
  const int64_t length = RemainingBytes(Source);
  // The length is narrowed to 32 bits like the record. With 1000 recorded and 900 bytes left this
  // raises before any output.
  if (length >= 0 && h.RecordedDataLength(recorded) && static_cast<uint32_t>(length) != recorded)
    throw EToolError(kDamagedFile);
  std::unique_ptr<qcl::TQCLCipher> cipher =
      KeyedCipher(cipherClass, hashClass, static_cast<qcl::TCipherMode>(h.Mode), Password, h.Salt);
  qcl::OverwriteBuffer(h.Salt, sizeof h.Salt);
  cipher->DecipherStream(Source, Dest, length, Progress);
}

void DecryptOlderStream(std::istream& Source, std::ostream& Dest, const std::string& Password,
                        qcl::ICipherProgress* Progress) {
  uint8_t key[32];
  // The fill has to come first: SHA-1 then overwrites the first 20 bytes and the last 12 stay FF.
  std::memset(key, 0xFF, sizeof key);
  {
    qcc::TQCC_sha1 sha;
    sha.Init();
    sha.UpdateStr(Password);
    sha.Final(key);
  }
  qcc::TQCC_rijndael aes;
  // Wipes cipher state and key on every way out, the throws included. Declared after both, it is
  // destroyed while they still exist.
  struct TBurn {
    qcc::TQCC_rijndael& A;
    uint8_t* K;
    ~TBurn() {
      A.Burn();
      qcc::SecureFill(K, 0, 32);
    }
  } burn{aes, key};
  const std::uint32_t bits = std::min(256, aes.GetMaxKeySize());
  aes.Init(key, bits, nullptr);
  uint8_t check[32];
  // The check block is the key enciphered under itself. Reset then ends that chain, so that the
  // data is deciphered as a chain of its own.
  aes.EncryptCBC(key, check, sizeof check);
  aes.Reset();
  uint8_t stored[32];
  const int64_t start = static_cast<int64_t>(Source.tellg());
  Source.read(reinterpret_cast<char*>(stored), sizeof stored);
  if (Source.gcount() != 32) throw EToolError(kDamagedFile);
  if (std::memcmp(stored, check, 32) != 0) throw EWrongPassword();
  // The format stores no length, so a file cut before the run cannot be told from a whole
  // one; the size it has now is what a read that stops short (a cut meanwhile, a read
  // error) is told by.
  int64_t left = RemainingBytes(Source);
  // Progress is told in stream positions: 1000 bytes of data behind a check block at 0 give first
  // 32 and size 1032. An unknown size is -1.
  const int64_t first = start + 32, size = left < 0 ? -1 : first + left;
  // Holds deciphered data, hence the wiping type. 8192 is a multiple of the 16-byte cipher block,
  // so only the last read can end in a partial block.
  TSecret buf{std::string(8192, '\0')};
  for (int64_t done = first;;) {
    const std::streamsize want =
        left < 0 ? 8192 : static_cast<std::streamsize>(std::min<int64_t>(8192, left));
    if (want == 0) break;
    if (Progress) Progress->Progress(first, size, done);
    Source.read(buf.Text.data(), want);
    const std::streamsize n = Source.gcount();
    // With a known length each read must deliver all it asked for; without one, a short read is
    // simply the end and leaves the loop below.
    if (Source.bad() || (left >= 0 && n != want)) throw EToolError(kDamagedFile);
    done += n;
    if (left >= 0) left -= n;
    aes.DecryptCBC(buf.Text.data(), buf.Text.data(), static_cast<size_t>(n));
    Dest.write(buf.Text.data(), n);
    if (!Dest) throw EToolError("Stream write error");
    if (n < want) break;
  }
}

void DecryptFile(const std::string& Source, const std::string& Dest, const std::string& Password,
                 qcl::ICipherProgress* Progress) {
  if (SameFile(Source, Dest)) throw EToolError("Input and output files are the same.");
  // Decided through a separate open, so the stream opened next still stands at byte 0 for either
  // reader.
  const bool current = IsCurrentFormat(Source);
  std::ifstream in = OpenInput(Source);
  // The output never replaces a file: one made there since the dialog looked stays.
  TReplacingFile out(Dest, true);
  if (current) DecryptFileStream(in, out.Stream(), Password, Progress);
  else DecryptOlderStream(in, out.Stream(), Password, Progress);
  out.Commit();
}

}  // namespace qp::tools
