/*
 * Replaces, renames and trashes files so that a failure leaves the old content in place and errno
 * telling the reason. Whole-file writes go through ReplaceThroughTempFile: a new file is made
 * beside the target, filled by a callback, then flushed and renamed by CommitReplacement. Moving
 * and copying to the trash share TrashFile, which picks the trash folder, and TrashInto, which
 * reserves a name there. Since cleanup calls can change errno, the code saves it before them and
 * restores it afterwards.
 */
#include "platform/fileops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/localtime.h"
#include "platform/paths.h"
#include "platform/tempfiles.h"

namespace qp::platform {
namespace {

// Gives a folder that can be opened in any case: "a.txt" gives ".", "/a.txt" gives "/", and
// "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Trailing slashes go first, so "/x/docs/" still gives "docs" and not an empty name.
std::string NameOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Read-only is judged by the owner's write bit alone, and just for regular files; devices, pipes
// and sockets are reported as system files.
uint32_t AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return faDirectory;
  if (S_ISREG(st.st_mode)) return faArchive | ((st.st_mode & S_IWUSR) ? 0u : faReadOnly);
  return faSysFile;
}


// A rename lasts through a power loss only once the folder entry is on disk too. This is done as
// far as possible: a failure is not reported, since the rename has already taken place.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}


std::string PercentEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works on unsigned bytes so that the shift below gives an index from 0 to 15: byte 0xC3 becomes
  // "%C3" and a blank "%20". Slashes stay, as they separate the path's parts.
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Uses lstat, so a symbolic link to a folder does not pass as one. The check after mkdir covers
// another process making the same folder in between.
bool EnsureFolder(const std::string& path, mode_t mode) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (mkdir(path.c_str(), mode) == 0) return true;
  return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureFolderPath(const std::string& path, mode_t mode) {
  // Starts at 1 to step over the leading slash: "/a/b" creates "/a", then "/a/b".
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!EnsureFolder(path.substr(0, i), mode)) return false;
    }
  }
  return true;
}

// Puts `path` (absolute) into the trash folder `trash`; `infoPath` is the Path= value.
// Puts `path` into the trash's files folder under `name`: moved, or (keep) a second name of
// the same file, or a copy where the file system has no second names.
bool PlaceInTrash(const std::string& path, const std::string& dest, bool keep) {
  if (!keep) return RenameNoReplace(path, dest);
  if (link(path.c_str(), dest.c_str()) == 0) return true;
  // The name is taken. TrashInto recognises this errno and tries the next name, so a copy must not
  // be attempted here.
  if (errno == EEXIST) return false;
  const int fd = open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = CopyFileToFd(path, fd) >= 0 && SyncFd(fd);
  const int saved = errno;
  close(fd);
  // A partial copy is removed, so that the trash does not show a damaged file.
  if (!ok) unlink(dest.c_str());
  errno = saved;
  return ok;
}

bool TrashInto(const std::string& trash, const std::string& path, const std::string& infoPath, bool keep) {
  const std::string files = trash + "/files";
  const std::string info = trash + "/info";
  if (!EnsureFolder(files, 0700) || !EnsureFolder(info, 0700)) return false;
  const std::string base = NameOf(path);
  std::tm tm{};
  LocalTimeOf(UnixNow(), tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  const std::string text =
      "[Trash Info]\nPath=" + PercentEncodePath(infoPath) + "\nDeletionDate=" + date + "\n";
  // The info file is created first and exclusively, which reserves the name against other programs
  // using the same trash. For "a.txt" the names tried are "a.txt", "a.txt.2", "a.txt.3" and so on
  // up to 9999.
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? base : base + "." + std::to_string(n);
    const std::string infoFile = info + "/" + name + ".trashinfo";
    const int fd = open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool wrote = WriteAll(fd, text.data(), text.size());
    close(fd);
    if (wrote && PlaceInTrash(path, files + "/" + name, keep)) return true;
    const int saved = errno;
    // The file did not arrive, so its info file must not stay behind and describe something that
    // is not there.
    unlink(infoFile.c_str());
    errno = saved;
    if (wrote && saved == EEXIST) continue;  // a leftover in files/ without its info
    return false;
  }
  return false;
}

}  // namespace

// write may take less than it was given, so the loop goes on from where it stopped. A size of 0
// succeeds without a call.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write that takes nothing sets no errno; reporting a full disk gives callers a reason and
      // keeps the loop from running forever.
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Must run while `target` is still the old file, since its owner and mode are read from there by
// name.
void MatchTargetMode(int fd, const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The owner comes before the mode because a change of owner can clear the set-user and
    // set-group bits.
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only a privileged process may give a file away; an ordinary user keeps their own.
    }
    fchmod(fd, st.st_mode & 07777);
    return;
  }
  // umask returns the current mask only while setting a new one, so it is put back at once. With
  // mask 022 the new file gets 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

uint32_t GetFileAttributes(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return faInvalid;
  return AttributesOf(st);
}

uint32_t GetFileAttributesNoFollow(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return faInvalid;
  if (!S_ISLNK(st.st_mode)) return AttributesOf(st);
  struct stat target;
  // A link whose target is gone is reported as a link and nothing more, while an intact one also
  // carries its target's attributes.
  if (stat(path.c_str(), &target) != 0) return faReparsePoint;
  return faReparsePoint | AttributesOf(target);
}

// Of the attributes only faReadOnly has an effect. Setting it takes write permission from
// everybody (0664 becomes 0444); clearing it gives it back to the owner alone (0444 becomes 0644).
bool SetFileAttributes(const std::string& path, uint32_t attr) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  if (attr & faReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  // Nothing to change counts as success, even for a file whose mode the caller may not change.
  if (mode == (st.st_mode & 07777)) return true;
  return chmod(path.c_str(), mode) == 0;
}

bool SyncFd(int fd) {
  for (;;) {
    if (fsync(fd) == 0) return true;
    if (errno == EINTR) continue;
    // Some file systems (pipes, special files) cannot sync; that is not a data loss.
    return errno == EINVAL || errno == EROFS;
  }
}

// Opens first and examines the descriptor afterwards, so the file checked is the one that will be
// read. O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe; it is cleared
// again once the type has been accepted.
int OpenFileForReading(const std::string& path, bool allowBlockDevice) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  else if (!S_ISREG(st.st_mode) && !(allowBlockDevice && S_ISBLK(st.st_mode))) err = EINVAL;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Returns the number of bytes copied, 0 for an empty file, so callers must test for >= 0. On
// failure `fd` may hold part of the data and stays open; removing it is the caller's task.
int64_t CopyFileToFd(const std::string& source, int fd) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  std::vector<char> buf(1 << 17);
  int64_t total = 0;
  for (;;) {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      close(in);
      errno = saved;
      return -1;
    }
    if (n == 0) break;
    if (!WriteAll(fd, buf.data(), static_cast<size_t>(n))) {
      const int saved = errno;
      close(in);
      errno = saved;
      return -1;
    }
    total += n;
  }
  close(in);
  return total;
}

namespace {

// Returns false in every case, so that a caller can note the step and fail in one statement. errno
// is left as it was.
bool Failed(const TReplaceHow& how, TReplaceStep step) {
  if (how.FailedAt) *how.FailedAt = step;
  return false;
}

// Builds a new file beside target through Fill (writing to the descriptor), then renames it
// into place, so that target is either the old file or the whole new one. errno tells a
// failure; the half-made file never stays behind.
bool ReplaceThroughTempFile(const std::string& target, const std::function<bool(int)>& Fill,
                            const TReplaceHow& how = {}) {
  std::string temp;
  // The file is made in the target's own folder because rename works only within one file system.
  const int fd = CreateTempFileIn(FolderOf(target), ".vov", ".tmp", temp);
  if (fd < 0) return Failed(how, TReplaceStep::Create);
  // From here on each way out calls ForgetTempFile, after the file has been renamed or an attempt
  // made to remove it.
  RememberTempFile(temp);
  if (!Fill(fd)) {
    const int saved = errno;
    close(fd);
    unlink(temp.c_str());
    ForgetTempFile(temp);
    errno = saved;
    return Failed(how, TReplaceStep::Fill);
  }
  const bool ok = CommitReplacement(fd, temp, target, how);
  const int saved = errno;
  ForgetTempFile(temp);
  errno = saved;
  return ok;
}

}  // namespace

// Takes over `fd` and `temp`: the descriptor is closed on every path, and on failure the file is
// unlinked. Data is flushed before the rename, so that after a power loss the target's name does
// not lead to content that never reached the disk.
bool CommitReplacement(int fd, const std::string& temp, const std::string& target, const TReplaceHow& how) {
  bool ok = SyncFd(fd);
  int saved = errno;
  if (ok && how.Mode)
    fchmod(fd, *how.Mode);
  else if (ok)
    MatchTargetMode(fd, target);
  // Some file systems report a failed write as late as close, so its result counts; an earlier
  // error keeps its own errno.
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = saved;
    return Failed(how, TReplaceStep::Flush);
  }
  if (!(how.NoReplace ? RenameNoReplace(temp, target) : rename(temp.c_str(), target.c_str()) == 0)) {
    saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return Failed(how, TReplaceStep::Rename);
  }
  SyncFolder(FolderOf(target));
  return true;
}

bool ReplaceFile(const std::string& source, const std::string& target) {
  if (rename(source.c_str(), target.c_str()) == 0) {
    SyncFolder(FolderOf(target));
    return true;
  }
  // Other errors, such as missing permission, would not be cured by copying.
  if (errno != EXDEV) return false;
  // Another file system: build the copy beside the target, then rename it into place.
  if (!ReplaceThroughTempFile(target, [&](int fd) { return CopyFileToFd(source, fd) >= 0; })) return false;
  // The source goes only after the copy has been flushed and renamed, so at least one whole file
  // exists at any moment.
  unlink(source.c_str());
  return true;
}

bool ReplaceFileWith(const std::string& target, const std::function<bool(int fd)>& fill, std::optional<mode_t> mode) {
  // Without a mode the new file takes that of the file it replaces, through MatchTargetMode.
  return ReplaceThroughTempFile(target, fill, TReplaceHow{mode});
}

bool ReplaceFileWith(const std::string& target, const std::function<bool(int fd)>& fill, const TReplaceHow& how) {
  return ReplaceThroughTempFile(target, fill, how);
}

bool WriteFileReplacing(const std::string& target, const void* data, size_t size) {
  return ReplaceThroughTempFile(target, [&](int fd) { return WriteAll(fd, data, size); });
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two codes mean that the file system or the kernel does not know the flag. Others, EEXIST
  // among them, are real answers and go to the caller.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails when `to` exists.
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return false;
  // Folders cannot be hard-linked, so the target is looked up before an ordinary rename.
  if (S_ISDIR(st.st_mode)) {
    if (lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
  }
  if (link(from.c_str(), to.c_str()) != 0) return false;
  if (unlink(from.c_str()) != 0) {
    const int saved = errno;
    // The old name could not be removed, so the new one is taken back; otherwise the file would be
    // left with two names.
    unlink(to.c_str());
    errno = saved;
    return false;
  }
  return true;
}

bool FreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) {
  struct statvfs vs;
  if (statvfs(path.c_str(), &vs) != 0) return false;
  freeBytes = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
  totalBytes = static_cast<uint64_t>(vs.f_blocks) * vs.f_frsize;
  return true;
}

// A path that does not exist yet is judged by its folder, where it would be created. If neither
// can be read the answer is false.
bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 && stat(FolderOf(a).c_str(), &sa) != 0) return false;
  if (stat(b.c_str(), &sb) != 0 && stat(FolderOf(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev;
}

// Renaming onto a symbolic link would replace the link itself, so the file behind it is returned
// as the target. A link that leads nowhere is returned as it is.
std::string ReplacementTarget(const std::string& path) {
  struct stat st;
  char resolved[PATH_MAX];
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved)) return resolved;
  return path;
}

namespace {

bool TrashFile(const std::string& path, bool keep) {
  const std::string full = AbsolutePath(path);
  struct stat st;
  // lstat, because a symbolic link is trashed itself and not the file it points at.
  if (lstat(full.c_str(), &st) != 0) return false;
  std::string dataHome;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    dataHome = x;
  } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    dataHome = std::string(h) + "/.local/share";
  }
  const std::string homeTrash = dataHome.empty() ? std::string() : dataHome + "/Trash";
  if (!homeTrash.empty()) {
    struct stat ht;
    // The home trash is used when it lies on the file's own device, where a rename can move the
    // file without copying it.
    if (EnsureFolderPath(dataHome, 0700) && EnsureFolder(homeTrash, 0700) &&
        stat(homeTrash.c_str(), &ht) == 0 && ht.st_dev == st.st_dev)
      return TrashInto(homeTrash, full, full, keep);
  }
  // The top folder of the file's own file system.
  std::string top = FolderOf(full);
  // Climbs as long as the folder above is on the same device: for "/mnt/usb/docs/a.txt" on a
  // mounted stick it stops at "/mnt/usb".
  for (;;) {
    if (top == "/") break;
    const std::string up = FolderOf(top);
    struct stat us;
    if (stat(up.c_str(), &us) != 0 || us.st_dev != st.st_dev) break;
    top = up;
  }
  const std::string trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(getuid());
  // Only the user's own private folder is a trash: another user's, a shared one or a link
  // (which could lead anywhere) is never used; the home trash is the last resort then.
  struct stat ts;
  if (lstat(trash.c_str(), &ts) != 0 && mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const bool own = lstat(trash.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode) && ts.st_uid == getuid() &&
                   (ts.st_mode & 07777) == 0700;
  if (!own) return !homeTrash.empty() && TrashInto(homeTrash, full, full, keep);
  // In a trash at the top of a volume Path= is relative to that top, so it holds wherever the
  // volume is mounted. "/mnt/usb" has 8 characters, so the cut at 9 leaves "docs/a.txt".
  std::string rel = full.substr(top == "/" ? 1 : top.size() + 1);
  return TrashInto(trash, full, rel, keep);
}

}  // namespace

bool MoveToTrash(const std::string& path) { return TrashFile(path, false); }

// Leaves the file at its place and puts a second name or a copy of it into the trash.
bool CopyToTrash(const std::string& path) { return TrashFile(path, true); }

}  // namespace qp::platform
