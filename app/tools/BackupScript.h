// Backup scripts (".qpb"): an INI file that names a zip archive, the files and folders that
// go into it, include or exclude masks and a few options.
//
//   [Main]    Archive, Compression (1/0), CompressionType (0 Maximum .. 3 Super Fast, -1 off),
//             Timestamp, Path (relative names), Message, RunSilent, Password (enciphered,
//             Base64), Ftp (profile name)
//   [Filters] Mode (1 include, 0 exclude), "0", "1", ... one mask each
//   [Files]   "0", "1", ... one file or folder each (folders end with "/")
//
// Numbered keys are read from "0" up to the first empty one.
#pragma once

#include <ctime>
#include <string>
#include <vector>

class TZip;

namespace qp::tools {

struct TBackupScript {
  std::string Archive;
  bool Compression = true;
  int CompressionType = 1;  // level index; -1 when compression is off
  bool Timestamp = false;
  bool Path = false;
  bool Message = false;
  bool RunSilent = false;
  std::string Password;  // in clear, in memory only
  // The script keeps its password in the desktop keyring, which does not have it (the script
  // was moved, or the keyring is not there): the run must not go on without one.
  bool PasswordMissing = false;
  std::string Ftp;
  bool IncludeMode = true;
  std::vector<std::string> Filters;
  std::vector<std::string> Files;
};

// A script's password goes to the desktop keyring (key "backup:<script path>") when one is
// there, and the script holds only the mark [Main] PasswordStore=keyring; without a keyring
// it is the enciphered setting of old. A script is a document that travels, and the
// passphrase of that setting is known to every copy of the program.
TBackupScript ReadBackupScript(const std::string& Path);
// Writes every key; the numbered sections are rewritten whole. WithType adds CompressionType
// (the run writes it, closing the wizard does not). Returns false when the file refused.
bool WriteBackupScript(const std::string& Path, const TBackupScript& Script, bool WithType);

// The archive name a run uses: ".zip" as the extension (exact case); a name without a folder
// goes into the user's documents folder under "Quillpack".
std::string NormaliseBackupArchive(const std::string& Name);
// The user's folder for such names (documents folder + "/Quillpack/").
std::string BackupDocumentsFolder();
// "<folder>/yyyymmddhhnnss_<name>" of a local time.
std::string TimestampedName(const std::string& Archive, const std::tm& Local);

// The writer's masks for the script: FileSpec and ExcludeSpec.
void BackupMasks(const TBackupScript& Script, std::vector<std::string>& FileSpec, std::vector<std::string>& ExcludeSpec);
// Sets up a zip writer for the script (level, stored names, password, masks, archive name).
void ConfigureBackupWriter(TZip& Zip, const TBackupScript& Script, const std::string& ArchiveFile);
// Whether a file is an archive the engine recognises (only a regular file can be one).
bool IsValidArchive(const std::string& Path);
// Something other than a file or a folder is under the name (a pipe, a device, a socket):
// the writer's first look at it would wait for a writer of the pipe or read for ever.
bool IsNoArchiveFile(const std::string& Path);

// A script the wizard of this user saved (its content unchanged since) is trusted: it may run
// from the command line without a question.
void TrustBackupScript(const std::string& Path);
bool IsTrustedBackupScript(const std::string& Path);

}  // namespace qp::tools
