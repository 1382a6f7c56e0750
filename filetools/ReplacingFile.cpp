/*
 * Collects output in a 64 KiB buffer, writes it to a temporary file in the target's folder and
 * puts that file in the target's place at the end. The stream hands its bytes to the buffer
 * object, whose failed writes throw through the stream. Commit must come last, after all output; a
 * failure in it, or destruction without it, closes and unlinks the temporary.
 */
#include "filetools/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "filetools/ToolErrors.h"
#include "platform/fileops.h"
#include "platform/tempfiles.h"

namespace qp::tools {

void RaiseSystemError(const std::string& What, const std::string& Path, int Errno) {
  std::string text = What;
  text.append(" ").append(Path).append(": ").append(std::strerror(Errno));
  throw EToolError(text);
}

TFdOutBuf::TFdOutBuf(int Fd, std::string Name)
    : FFd(Fd), FName(std::move(Name)), FBuf(new char[kBufSize]) {
  setp(FBuf.get(), FBuf.get() + kBufSize);
}

void TFdOutBuf::WriteOut(const char* P, size_t N) {
  while (N > 0) {
    // One write may take fewer bytes than asked, so the loop goes on with the rest.
    const ssize_t w = ::write(FFd, P, N);
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError("Cannot write", FName, errno);
    }
    P += w;
    N -= static_cast<size_t>(w);
  }
}

void TFdOutBuf::FlushAll() {
  const size_t n = static_cast<size_t>(pptr() - pbase());
  // Emptied before the write, so that a later flush does not send the bytes of a failed write
  // again.
  setp(FBuf.get(), FBuf.get() + kBufSize);
  WriteOut(FBuf.get(), n);
}

TFdOutBuf::int_type TFdOutBuf::overflow(int_type Ch) {
  FlushAll();
  if (!traits_type::eq_int_type(Ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(Ch);
    pbump(1);
  }
  return traits_type::not_eof(Ch);
}

int TFdOutBuf::sync() {
  FlushAll();
  return 0;
}

std::streamsize TFdOutBuf::xsputn(const char* S, std::streamsize N) {
  // A block of 65536 bytes or more skips the buffer; what is buffered goes first to keep the
  // order.
  if (static_cast<size_t>(N) >= kBufSize) {
    FlushAll();
    WriteOut(S, static_cast<size_t>(N));
    return N;
  }
  return std::streambuf::xsputn(S, N);
}

TReplacingFile::TReplacingFile(const std::string& Target, bool NoReplace) : FTarget(Target), FNoReplace(NoReplace) {
  const std::filesystem::path parent = std::filesystem::path(Target).parent_path();
  const std::string folder =
      parent.empty() ? std::filesystem::current_path().string() : parent.string();
  FFd = platform::CreateTempFileIn(folder, ".qp", ".tmp", FTempName);
  if (FFd < 0) RaiseSystemError("Cannot create a file in", folder, errno);
  platform::RememberTempFile(FTempName);
  FBuf = std::make_unique<TFdOutBuf>(FFd, FTempName);
  FStream = std::make_unique<std::ostream>(FBuf.get());
  // With badbit in the mask the stream rethrows the buffer's EToolError instead of swallowing it.
  FStream->exceptions(std::ios::badbit | std::ios::failbit);
}

TReplacingFile::~TReplacingFile() { Discard(); }

// Does nothing after a successful Commit, which leaves no descriptor and no name.
void TReplacingFile::Discard() noexcept {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTempName.empty()) {
    ::unlink(FTempName.c_str());
    platform::ForgetTempFile(FTempName);
    FTempName.clear();
  }
}

void TReplacingFile::Commit() {
  try {
    FBuf->FlushAll();
    const int fd = FFd;
    FFd = -1;  // closed by the commit, whatever it gives
    platform::TReplaceStep failed{};
    platform::TReplaceHow how;
    how.FailedAt = &failed;
    how.NoReplace = FNoReplace;
    if (!platform::CommitReplacement(fd, FTempName, FTarget, how)) {
      if (failed == platform::TReplaceStep::Rename) RaiseSystemError("Cannot create", FTarget, errno);
      RaiseSystemError("Cannot write", FTempName, errno);
    }
    platform::ForgetTempFile(FTempName);
    FTempName.clear();
  } catch (...) {
    Discard();
    throw;
  }
}

bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {
  }, b{};
  // A path that cannot be examined, such as an output not made yet, counts as different.
  if (::stat(A.c_str(), &a) != 0 || ::stat(B.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace qp::tools
