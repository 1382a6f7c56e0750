// A preloaded library that fails one chosen call of a program's writes, renames or syncs, so
// that a test can walk a job through every point where the disk can let it down.
//
//   QP_FAULT=OP:N:KIND   OP write|rename|fsync, N the N-th such call (from 1), KIND ENOSPC|EIO|KILL
//   QP_FAULT_REPORT=FILE at the end of a run the count of each OP, one "OP N" line each
//   QP_FAULT_HIT=FILE    made when the fault is injected
//
// Writes and syncs count only on regular files (not the terminal, pipes or folders); a write is
// write, pwrite, writev, pwritev or copy_file_range. KILL ends the process with SIGKILL in
// place of the call.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

enum { OpWrite, OpRename, OpFsync, OpCount };
static const char* const kOpNames[OpCount] = {"write", "rename", "fsync"};

static int gOp = -1;
static long gAt = 0;
static int gKind = 0;  // an errno, or -1 for SIGKILL
static long gCounts[OpCount];

__attribute__((constructor)) static void FaultInit(void) {
  const char* f = getenv("QP_FAULT");
  if (!f) return;
  char op[16] = {0}, kind[16] = {0};
  long at = 0;
  if (sscanf(f, "%15[a-z]:%ld:%15[A-Z]", op, &at, kind) != 3) return;
  for (int i = 0; i < OpCount; ++i)
    if (strcmp(op, kOpNames[i]) == 0) gOp = i;
  gAt = at;
  gKind = strcmp(kind, "KILL") == 0 ? -1 : strcmp(kind, "EIO") == 0 ? EIO : ENOSPC;
}

static void WriteText(const char* Name, const char* Text) {
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, Name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, Text, strlen(Text));
  syscall(SYS_close, fd);
}

__attribute__((destructor)) static void FaultReport(void) {
  const char* name = getenv("QP_FAULT_REPORT");
  if (!name) return;
  char text[256];
  int n = 0;
  for (int i = 0; i < OpCount; ++i)
    n += snprintf(text + n, sizeof text - (size_t)n, "%s %ld\n", kOpNames[i],
                  __atomic_load_n(&gCounts[i], __ATOMIC_SEQ_CST));
  WriteText(name, text);
}

static int IsFile(int Fd) {
  struct stat st;
  return Fd > 2 && fstat(Fd, &st) == 0 && S_ISREG(st.st_mode);
}

// 0 to make the call, else the errno it fails with.
static int Hit(int Op) {
  const long n = __atomic_add_fetch(&gCounts[Op], 1, __ATOMIC_SEQ_CST);
  if (Op != gOp || n != gAt) return 0;
  const char* hit = getenv("QP_FAULT_HIT");
  if (hit) WriteText(hit, kOpNames[Op]);
  if (gKind < 0) kill(getpid(), SIGKILL);
  return gKind;
}

#define REAL(Name) ((__typeof__(&Name))dlsym(RTLD_NEXT, #Name))
#define FAIL_OR(Op, Call)    \
  do {                       \
    const int e = Hit(Op);   \
    if (e) {                 \
      errno = e;             \
      return -1;             \
    }                        \
    return Call;             \
  } while (0)

ssize_t write(int Fd, const void* Buf, size_t N) {
  if (!IsFile(Fd)) return REAL(write)(Fd, Buf, N);
  FAIL_OR(OpWrite, REAL(write)(Fd, Buf, N));
}

ssize_t pwrite(int Fd, const void* Buf, size_t N, off_t At) {
  if (!IsFile(Fd)) return REAL(pwrite)(Fd, Buf, N, At);
  FAIL_OR(OpWrite, REAL(pwrite)(Fd, Buf, N, At));
}

ssize_t pwrite64(int Fd, const void* Buf, size_t N, off64_t At) {
  if (!IsFile(Fd)) return REAL(pwrite64)(Fd, Buf, N, At);
  FAIL_OR(OpWrite, REAL(pwrite64)(Fd, Buf, N, At));
}

ssize_t writev(int Fd, const struct iovec* V, int N) {
  if (!IsFile(Fd)) return REAL(writev)(Fd, V, N);
  FAIL_OR(OpWrite, REAL(writev)(Fd, V, N));
}

ssize_t pwritev(int Fd, const struct iovec* V, int N, off_t At) {
  if (!IsFile(Fd)) return REAL(pwritev)(Fd, V, N, At);
  FAIL_OR(OpWrite, REAL(pwritev)(Fd, V, N, At));
}

ssize_t copy_file_range(int In, off64_t* InAt, int Out, off64_t* OutAt, size_t N, unsigned Flags) {
  if (!IsFile(Out)) return REAL(copy_file_range)(In, InAt, Out, OutAt, N, Flags);
  FAIL_OR(OpWrite, REAL(copy_file_range)(In, InAt, Out, OutAt, N, Flags));
}

int rename(const char* From, const char* To) { FAIL_OR(OpRename, REAL(rename)(From, To)); }

int renameat(int FromDir, const char* From, int ToDir, const char* To) {
  FAIL_OR(OpRename, REAL(renameat)(FromDir, From, ToDir, To));
}

int renameat2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  FAIL_OR(OpRename, REAL(renameat2)(FromDir, From, ToDir, To, Flags));
}

int fsync(int Fd) {
  if (!IsFile(Fd)) return REAL(fsync)(Fd);
  FAIL_OR(OpFsync, REAL(fsync)(Fd));
}

int fdatasync(int Fd) {
  if (!IsFile(Fd)) return REAL(fdatasync)(Fd);
  FAIL_OR(OpFsync, REAL(fdatasync)(Fd));
}
