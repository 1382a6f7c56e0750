#include "engine/formats/zip/ZipKeeperFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/Gbls.h"
#include "platform/fileops.h"
#include "platform/tempfiles.h"

bool TKeeperFile::OpenRead(const std::string& Name) {
  Close();
  const int fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  Adopt(fd, Name);
  return true;
}

bool TKeeperFile::OpenReadWrite(const std::string& Name) {
  Close();
  const int fd = ::open(Name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  Adopt(fd, Name);
  return true;
}

bool TKeeperFile::CreateFresh(const std::string& Name) {
  Close();
  struct stat st {};
  if (::lstat(Name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (::unlink(Name.c_str()) != 0) return false;
  }
  const int fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  Adopt(fd, Name);
  return true;
}

void TKeeperFile::Adopt(int Fd, const std::string& Name) {
  Close();
  Handle = Fd;
  FName = Name;
}

void TKeeperFile::Close() {
  if (Handle >= 0) ::close(Handle);
  Handle = -1;
}

bool TKeeperFile::ReadAt(int64_t Pos, void* Buffer, int32_t Count) {
  if (Pos < 0 || Seek(Pos, soFromBeginning) != Pos) return false;
  return Read(Buffer, Count) == Count;
}

struct timespec TKeeperFile::ModTime() {
  struct stat st {};
  if (Handle < 0 || ::fstat(Handle, &st) != 0) return {};
  return st.st_mtim;
}

void TKeeperFile::SetModTime(const struct timespec& When) {
  if (Handle < 0 || (When.tv_sec == 0 && When.tv_nsec == 0)) return;
  const struct timespec times[2] = {When, When};
  ::futimens(Handle, times);
}

bool CommitBeside(const std::string& Temp, const std::string& Target, bool Undo) {
  struct stat st {};
  const bool exists = ::lstat(Target.c_str(), &st) == 0;
  // The old file goes to the trash as a second name first, then the new one is renamed over
  // it: the name holds the old or the whole new file at every moment, even if the run dies.
  // A trash that cannot take it (a full disk) fails the operation: the old file stays, and the
  // undo the user asked for is never dropped silently.
  if (exists && Undo && S_ISREG(st.st_mode) && !qp::platform::CopyToTrash(Target)) return false;
  if (!qp::platform::ReplaceFile(Temp, Target)) return false;
  qp::platform::ForgetTempFile(Temp);
  return true;
}

int CreateTempBeside(const std::string& Target, std::string& Name) {
  const std::string dir = GetFileDir(Target);
  const std::string folder = dir.empty() ? std::string(1, '.') : dir;
  const int fd = qp::platform::CreateTempFileIn(folder, ".qpzk", ".tmp", Name);
  if (fd < 0) return fd;
  qp::platform::RememberTempFile(Name);
  // The new file gets the mode (and owner) the target has, or a new file's mode.
  qp::platform::MatchTargetMode(fd, Target);
  return fd;
}
