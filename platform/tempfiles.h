// The process's private temporary folder and the temporary names made inside it or
// beside a target file.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace qp::platform {

// A folder made with mkdtemp (mode 0700) under a base folder; everything created
// through it is recorded, and Cleanup removes only that, never following links.
class PrivateTempFolder {
 public:
  // base: where the folder goes; empty means $TMPDIR when it names a folder, else /tmp.
  explicit PrivateTempFolder(std::string base = {});
  ~PrivateTempFolder();
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

  // The folder without a trailing "/"; made on first use; empty when it cannot be made.
  std::string Path();
  // Removes the folder and what lies in it (links are removed, not followed) and every
  // recorded file outside it that is still the very file created. Safe to call twice.
  void Cleanup();

 private:
  std::mutex FLock;
  std::string FBase;
  std::string FPath;
  bool FTried = false;
  int FOwnerFd = -1;  // FPath, open and locked while it is ours
};

// The folder of this process (made on first use, removed at exit).
PrivateTempFolder& ProcessTempFolder();
// Shortcut for ProcessTempFolder().Path().
std::string PrivateTempDir();

// The base that a new private folder would use: $TMPDIR when it is an absolute path to a
// folder, else "/tmp".
std::string SystemTempBase();

// Removes a file or a folder with everything in it, however deep; links are removed, never
// followed. True when it is gone.
bool RemoveTree(const std::string& path);

// Creates a new file "<folder>/<prefix><random><suffix>" with O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600, and returns its open descriptor (read and write); -1 on failure (errno set).
// `name` receives the full path.
int CreateTempFileIn(const std::string& folder, const std::string& prefix, const std::string& suffix,
                     std::string& name);

// Creates a new folder "<parent>/<prefix><random>" with mode 0700; returns its path or "".
std::string CreateTempFolderIn(const std::string& parent, const std::string& prefix);

// Temporary files made outside the private folder (beside a target) are recorded so that
// clean-up at exit can remove them if a run never finished. Forget drops the record
// (after the file was renamed into place or deleted by its owner).
void RememberTempFile(const std::string& path);
void ForgetTempFile(const std::string& path);
// Removes the recorded files that are still the files created (same device and inode).
void RemoveRememberedTempFiles();

}  // namespace qp::platform
