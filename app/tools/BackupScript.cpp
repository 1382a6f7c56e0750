/*
 * Turns a backup script into an INI file and back, and derives from it the archive name, the masks
 * and the settings of the zip writer. The reader and the writer must agree on the numbered
 * sections, on the keyring mark and on the key under which the keyring holds a password.
 * ConfigureBackupWriter calls BackupMasks for the two mask lists, and takes the final archive name
 * from its caller, not from the script. The last functions look at files on disk: two judge what
 * stands under an archive name, and two record and look up a script by the hash of its content.
 */
#include "app/tools/BackupScript.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/tools/ToolHost.h"
#include "common/SecretStore.h"
#include "common/SettingsFile.h"
#include "common/UnicodeIni.h"
#include "crypto/qcc/qccSHA256.h"
#include "engine/base/Masks.h"
#include "engine/base/ScopeExit.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/zip/Zip.h"
#include "engine/io/Streams.h"
#include "filetools/ChecksumFile.h"
#include "filetools/SettingCipher.h"
#include "platform/fileops.h"

namespace qp::tools {

namespace fs = std::filesystem;

// A missing key reads as the empty default, so a gap ends the list: with "0", "1" and "3" present,
// only two entries are returned. "Mode" in [Filters] is no number and is never picked up.
static std::vector<std::string> ReadNumbered(TUnicodeIniFile& Ini, const char* Section) {
  std::vector<std::string> v;
  for (int i = 0; i <= 65535; ++i) {
    const std::string value = Ini.ReadString(Section, std::to_string(i), "");
    if (value.empty()) break;
    v.push_back(value);
  }
  return v;
}

// The reader compares with this exact value and the writer stores it, so a change here would leave
// existing scripts without their keyring password.
static const char* const kKeyringMark = "keyring";

// The keyring key of a script: by its full path, so that two scripts never share a password.
static std::string BackupSecretKey(const std::string& Path) {
  // weakly_canonical also works for a path whose last part does not exist yet, so a script gets
  // its key before its first save. Relative and absolute spellings of one path give the same key.
  // If the path can't be resolved, it is used as given.
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(Path, ec), ec);
  if (ec) full = Path;
  return "backup:" + full.string();
}

// Keys missing from the file get the defaults named here, which differ from those of a new
// TBackupScript: Compression is false here but true there, and CompressionType is 0 instead of 1.
TBackupScript ReadBackupScript(const std::string& Path) {
  TUnicodeIniFile ini(Path);
  TBackupScript s;
  s.Archive = ini.ReadString("Main", "Archive", "");
  s.Compression = ini.ReadBool("Main", "Compression", false);
  s.CompressionType = ini.ReadInteger("Main", "CompressionType", 0);
  s.Timestamp = ini.ReadBool("Main", "TimeStamp", false);
  s.Path = ini.ReadBool("Main", "Path", false);
  s.Message = ini.ReadBool("Main", "Message", false);
  s.RunSilent = ini.ReadBool("Main", "RunSilent", false);
  if (ini.ReadString("Main", "PasswordStore", "") == kKeyringMark) {
    TSecretStore& store = SecretStore();
    std::optional<std::string> pw = store.Available() ? store.Read(BackupSecretKey(Path)) : std::nullopt;
    // An empty answer from the keyring counts as missing too. The caller learns this only from
    // PasswordMissing, since Password is then as empty as for a script without a password.
    if (pw && !pw->empty()) s.Password = *pw;
    else s.PasswordMissing = true;
  } else {
    const std::string pw = ini.ReadString("Main", "Password", "");
    s.Password = pw.empty() ? std::string() : DecryptSettingString(ScriptPassphrase(), pw);
  }
  s.Ftp = ini.ReadString("Main", "Ftp", "");
  // Only the value 1 means include. A script without Mode is therefore read as excluding, although
  // a new TBackupScript starts as including.
  s.IncludeMode = ini.ReadInteger("Filters", "Mode", 0) == 1;
  s.Filters = ReadNumbered(ini, "Filters");
  s.Files = ReadNumbered(ini, "Files");
  return s;
}

bool WriteBackupScript(const std::string& Path, const TBackupScript& s, bool WithType) {
  TUnicodeIniFile ini(Path);
  ini.BeginUpdate();
  ini.WriteString("Main", "Archive", s.Archive);
  ini.WriteBool("Main", "Compression", s.Compression);
  // Without WithType the key is not written at all. With it, -1 stands for compression being off,
  // whatever level the script still carries.
  if (WithType) ini.WriteInteger("Main", "CompressionType", s.Compression ? s.CompressionType : -1);
  ini.WriteBool("Main", "Timestamp", s.Timestamp);
  ini.WriteBool("Main", "Path", s.Path);
  ini.WriteBool("Main", "Message", s.Message);
  ini.WriteBool("Main", "RunSilent", s.RunSilent);
  TSecretStore& store = SecretStore();
  const std::string key = BackupSecretKey(Path);
  // Becomes true only when the keyring reports the write as done. Otherwise the password goes into
  // the script in enciphered form, so it is not lost.
  bool inKeyring = false;
  if (store.Available()) {
    if (!s.Password.empty()) inKeyring = store.Write(key, s.Password);
    else store.Remove(key);
  }
  // An empty value is written when the keyring has the password, which replaces an enciphered copy
  // left by an earlier save.
  ini.WriteString("Main", "Password",
                  s.Password.empty() || inKeyring ? std::string() : EncryptSettingString(ScriptPassphrase(), s.Password));
  // A mark left behind would make ReadBackupScript ask the keyring and ignore the Password key.
  if (inKeyring) ini.WriteString("Main", "PasswordStore", kKeyringMark);
  else ini.DeleteKey("Main", "PasswordStore");
  ini.WriteString("Main", "Ftp", s.Ftp);
  // Both sections are rewritten whole: keys left from a longer list would bring removed
  // files and masks back at the next load.
  ini.EraseSection("Filters");
  // Mode shares its section with the masks, so it has to be written after the section is erased.
  ini.WriteBool("Filters", "Mode", s.IncludeMode);
  for (size_t i = 0; i < s.Filters.size(); ++i) ini.WriteString("Filters", std::to_string(i), s.Filters[i]);
  ini.EraseSection("Files");
  for (size_t i = 0; i < s.Files.size(); ++i) ini.WriteString("Files", std::to_string(i), s.Files[i]);
  return ini.EndUpdate();
}

// Qt may know no documents location; the folder below the home folder is used then. The result
// ends with "/", so a name can be appended directly.
std::string BackupDocumentsFolder() {
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty()) docs = QDir::homePath() + "/Documents";
  return Ansi(docs) + "/Quillpack/";
}

// stat follows links, so a link to a folder counts as one. A path that can't be examined is no
// folder.
static bool IsFolder(const std::string& P) {
  struct stat st {};
  return ::stat(P.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string NormaliseBackupArchive(const std::string& Name) {
  fs::path p(Name);
  // The last extension is replaced, not added to: "data.tar" becomes "data.zip", and "Set.ZIP"
  // becomes "Set.zip" because the comparison is case-sensitive.
  if (p.extension().string() != ".zip") p.replace_extension(".zip");
  std::string n = p.string();
  // A bare name goes to the documents folder; a folder that does not exist yet is made by
  // the run, never glued behind another folder.
  if (p.parent_path().empty()) n = BackupDocumentsFolder() + n;
  return n;
}

std::string TimestampedName(const std::string& Archive, const std::tm& t) {
  char stamp[32];
  // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 print as "2024" and
  // "03". The stamp goes in front of the file name and leaves the folder alone, so the archives of
  // one script sort by time.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d_", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  const fs::path p(Archive);
  return (p.parent_path() / (stamp + p.filename().string())).string();
}

void BackupMasks(const TBackupScript& s, std::vector<std::string>& FileSpec, std::vector<std::string>& ExcludeSpec) {
  FileSpec.clear();
  ExcludeSpec.clear();
  for (const std::string& e : s.Files) {
    std::string folder = e;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!IsFolder(e)) {
      // A file of the list is that file: brackets or a star in its name are no mask. An
      // entry that names nothing (a mask written into the script) stays a mask.
      struct stat st {};
      FileSpec.push_back(::stat(e.c_str(), &st) == 0 ? PathNameMask(e) : e);
    } else if (s.IncludeMode && !s.Filters.empty()) {
      for (const std::string& m : s.Filters) FileSpec.push_back(folder + m);
    } else {
      FileSpec.push_back(folder + "*.*");
    }
  }
  if (!s.IncludeMode) ExcludeSpec = s.Filters;
}

void ConfigureBackupWriter(TZip& z, const TBackupScript& s, const std::string& ArchiveFile) {
  z.SetArcType(atZip);
  z.SetSwitch(swAdd);
  z.SetCompressMethod(s.Compression ? cmDeflate : cmStore);
  static const TDeflateType levels[] = {dtDeflateX, dtDeflateN, dtDeflateF, dtDeflateS};
  // An index outside the table, such as the -1 of a script saved without compression, leaves the
  // writer's own level in place.
  if (s.Compression && s.CompressionType >= 0 && s.CompressionType < 4) z.SetDeflateType(levels[s.CompressionType]);
  z.SetStoreFilesOfType({".ACE", ".ARC", ".ARJ", ".BH", ".CAB", ".ENC", ".GZ", ".HA", ".JAR", ".LHA", ".LZH", ".PAK",
                         ".PK3", ".PK_", ".RAR", ".TAR", ".TGZ", ".UUE", ".UU", ".WAR", ".XXE", ".Z", ".ZIP", ".ZOO"});
  z.SetRecurseDirs(true);
  z.SetIncludeHiddenDirs(true);
  // Without a settings file, empty folders are stored.
  z.SetStoreEmptySubDirs(SettingsIni ? SettingsIni->ReadBool("Misc", "Empty", true) : true);
  z.DefaultDir = "Dummy";
  z.SetStoredDirNames(s.Path ? sdRelativeStoreStart : sdAbsoluteNoRoot);
  z.SetEncryptionMethod(emNone);
  // Encryption was switched off just above, so an empty password gives a plain archive.
  if (!s.Password.empty()) {
    z.SetPassword(s.Password);
    z.SetEncryptionMethod(emZip_V2);
  }
  std::vector<std::string> masks, exclude;
  BackupMasks(s, masks, exclude);
  z.SetFileSpec(masks);
  z.SetExcludeSpec(exclude);
  z.SetTempDir(Ansi(HostTempFolder()));
  z.SetArchiveFile(ArchiveFile);
}

bool IsValidArchive(const std::string& Path) {
  const int fd = platform::OpenFileForReading(Path);  // a pipe would block, /dev/zero never end
  if (fd < 0) return false;
  // Declared before the stream, so it runs after the stream is destroyed and the descriptor stays
  // open as long as the stream exists.
  const auto closer = OnScopeExit([fd] { ::close(fd); });
  THandleStream32 f(fd);
  TArcDetection d;
  return IsArchiveType(DetectArcType(&f, Path, d));
}

// A name under which nothing exists gives false, so a new archive is not refused.
bool IsNoArchiveFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// ---- trust --------------------------------------------------------------------------------

static std::string ContentKey(const std::string& Path) {
  // Returns an empty string when the file can't be opened; both callers take that as having no
  // key.
  const int fd = platform::OpenFileForReading(Path);  // a pipe would block or never end
  FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!f) {
    // When fdopen fails, the descriptor is still ours to close. Once it succeeds, fclose closes
    // both.
    if (fd >= 0) ::close(fd);
    return {};
  }
  qcc::TQCC_sha256 sha;
  sha.Init();
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) sha.Update(buf, n);
  std::fclose(f);
  uint8_t d[32];
  sha.Final(d);
  return HexUpper(d, sizeof d);
}

// The hash of the content is the key and the path is only the value stored with it. An edit of the
// script gives another hash, so the old entry no longer matches. Nothing is recorded without
// settings or when the script can't be read.
void TrustBackupScript(const std::string& Path) {
  const std::string key = ContentKey(Path);
  if (SettingsIni && !key.empty()) SettingsIni->WriteString("TrustedScripts", key, fs::absolute(Path).string());
}

bool IsTrustedBackupScript(const std::string& Path) {
  const std::string key = ContentKey(Path);
  // Only the key is looked up; the stored path plays no part. An unreadable script or absent
  // settings give false.
  return SettingsIni && !key.empty() && SettingsIni->ValueExists("TrustedScripts", key);
}

}  // namespace qp::tools
