// File operations of the host: safe replacement, renames that never replace, free space,
// the attribute mapping and the trash.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qp::platform {

// Attribute bits as the archive formats store them.
inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faHidden = 0x02;
inline constexpr uint32_t faSysFile = 0x04;
inline constexpr uint32_t faVolumeID = 0x08;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;
inline constexpr uint32_t faNormal = 0x80;
inline constexpr uint32_t faReparsePoint = 0x400;
inline constexpr uint32_t faInvalid = 0xFFFFFFFFu;  // no such file

// Attributes of a path (links followed): a folder is faDirectory; a regular file is
// faArchive, plus faReadOnly when its owner may not write it; anything else (device,
// fifo, socket) is faSysFile. faInvalid when the path does not exist.
uint32_t GetFileAttributes(const std::string& path);
// As GetFileAttributes, but a symbolic link itself gives faReparsePoint added to what it
// points to (or faReparsePoint alone when dangling).
uint32_t GetFileAttributesNoFollow(const std::string& path);
// Only faReadOnly has a meaning here: set removes every write bit, clear gives the owner
// the write bit back. The other bits are ignored. False when the file cannot be changed.
bool SetFileAttributes(const std::string& path, uint32_t attr);

// Gives the open file `fd`, which is to replace `target`, the target's permission bits and
// (where allowed) its owner and group; for a target that does not exist yet, the bits a new
// file would get (0666 less the umask).
void MatchTargetMode(int fd, const std::string& target);

// The file a replacement of `path` must replace: the file a symbolic link at `path` points to
// (so the link stays a link), else `path` itself.
std::string ReplacementTarget(const std::string& path);

// Flushes a descriptor's data to the disk; false on failure.
bool SyncFd(int fd);

// Writes all `size` bytes to `fd` (again after an interruption); false with errno on failure
// (ENOSPC when the file takes no more).
bool WriteAll(int fd, const void* data, size_t size);

// Moves `source` over `target` so that `target` is at every moment either the old file or
// the complete new one: a rename on the same file system, otherwise a copy into a
// temporary file beside the target, flushed, then renamed over it. On failure the target
// is untouched and `source` is kept; errno tells why (ENOSPC for a full disk).
bool ReplaceFile(const std::string& source, const std::string& target);

// Builds the new content of `target` through `fill` (which writes the open descriptor of a
// temporary file beside the target and returns false with errno set on failure), flushes it,
// gives it `mode` (else the target's mode, MatchTargetMode) and renames it over the target:
// the target is at every moment either the old file or the whole new one. On failure the
// temporary is gone and errno tells why.
bool ReplaceFileWith(const std::string& target, const std::function<bool(int fd)>& fill,
                     std::optional<mode_t> mode = std::nullopt);

// The step at which a replacement failed, for callers that word the cases apart.
enum class TReplaceStep : uint8_t { Create, Fill, Flush, Rename };

// How a replacement takes the target's place.
struct TReplaceHow {
  std::optional<mode_t> Mode;        // else the target's mode (MatchTargetMode)
  bool NoReplace = false;            // only where no target exists (RenameNoReplace)
  TReplaceStep* FailedAt = nullptr;  // receives the failed step
};
bool ReplaceFileWith(const std::string& target, const std::function<bool(int fd)>& fill, const TReplaceHow& how);

// The second half of every replacement, for callers that fill the temporary file `temp`
// (open as `fd`, beside `target`) over time: flushes it, gives it its mode, closes `fd` and
// renames `temp` over `target`, then flushes the folder. `fd` is closed either way; on
// failure `temp` is removed and errno tells why.
bool CommitReplacement(int fd, const std::string& temp, const std::string& target, const TReplaceHow& how = {});

// Writes `data` to a temporary file beside `target`, flushes it and renames it over the
// target. On failure nothing but the temporary (removed again) was touched.
bool WriteFileReplacing(const std::string& target, const void* data, size_t size);

// Opens a file the user chose for reading without waiting: a named pipe would block the open
// until a writer comes, and pipes and character devices (/dev/zero) may never end. Keeps only
// a regular file, or a disk when `allowBlockDevice`; the descriptor returned blocks again.
// Otherwise -1 with errno (EISDIR for a folder, EINVAL for anything else that is no file).
int OpenFileForReading(const std::string& path, bool allowBlockDevice = false);

// Copies the whole of `source` into the open descriptor `fd` from its current position.
// Returns the bytes copied; -1 on a read or write error (errno set).
int64_t CopyFileToFd(const std::string& source, int fd);

// Renames without ever replacing an existing `to` (renameat2 with RENAME_NOREPLACE;
// a link-and-unlink for files on file systems without it). False with errno EEXIST when
// `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Free space for an unprivileged writer and total size of the file system holding `path`.
bool FreeSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes);

// True when both paths (or, for a path that does not exist, its folder) lie on the same
// file system.
bool SameFileSystem(const std::string& a, const std::string& b);

// Moves a file or folder to the user's trash (freedesktop trash rules): the home trash
// when it is on the same file system, else "<top>/.Trash-<uid>" of the file's file system,
// used only when it is a folder (no link) of the user with mode 0700 (made so when missing);
// otherwise the home trash (which fails across file systems). False when nothing was moved.
bool MoveToTrash(const std::string& path);
// Puts the file into the trash as MoveToTrash does but leaves it where it is (the trash gets
// a second name of it, or a copy): replacing it afterwards never leaves the name empty.
bool CopyToTrash(const std::string& path);

}  // namespace qp::platform
