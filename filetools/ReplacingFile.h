// Output that replaces a file only once it is complete: the bytes go to a new temporary
// file beside the target (made with O_EXCL, mode 0600), which is flushed to disk, given the
// target's mode and renamed over it by Commit. Without a Commit, or when the Commit fails,
// the temporary is removed and the target stays as it was.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace qp::tools {

// A stream buffer writing to a descriptor; a failed write raises (through the stream,
// whose exception mask includes badbit) EToolError with the system's reason.
class TFdOutBuf : public std::streambuf {
 public:
  TFdOutBuf(int Fd, std::string Name);
  ~TFdOutBuf() override = default;
  void FlushAll();  // raises on failure

 protected:
  int_type overflow(int_type Ch) override;
  int sync() override;
  std::streamsize xsputn(const char* S, std::streamsize N) override;

 private:
  void WriteOut(const char* P, size_t N);
  int FFd;
  std::string FName;
  std::unique_ptr<char[]> FBuf;
  static constexpr size_t kBufSize = 1 << 16;
};

class TReplacingFile {
 public:
  // Raises EToolError when the temporary cannot be made. With NoReplace the Commit never
  // replaces a file: one that appeared at the target meanwhile makes it fail.
  explicit TReplacingFile(const std::string& Target, bool NoReplace = false);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  std::ostream& Stream() { return *FStream; }
  const std::string& TempName() const { return FTempName; }
  // Flushes, syncs and renames over the target; raises EToolError on failure (the temporary
  // is removed then).
  void Commit();

 private:
  void Discard() noexcept;
  std::string FTarget;
  std::string FTempName;
  bool FNoReplace = false;
  int FFd = -1;
  std::unique_ptr<TFdOutBuf> FBuf;
  std::unique_ptr<std::ostream> FStream;
};

// Whether two paths name the same existing file (device and inode, links followed).
bool SameFile(const std::string& A, const std::string& B);

}  // namespace qp::tools
