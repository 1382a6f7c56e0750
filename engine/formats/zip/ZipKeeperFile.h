// The files a TZipKeeper operation reads and writes: a stream that owns its descriptor, and
// the step that puts a finished temporary file in place of its target.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "engine/io/Streams.h"

class TZipKeeper;

// A stream over a descriptor it owns. Every read and write goes to the end of the request
// (short only at the end of the file or on an error).
class TKeeperFile : public THandleStream32 {
 public:
  TKeeperFile() : THandleStream32(-1) {}
  ~TKeeperFile() override { Close(); }
  TKeeperFile(const TKeeperFile&) = delete;
  TKeeperFile& operator=(const TKeeperFile&) = delete;

  // Opens an existing file for reading (a folder is not a file).
  bool OpenRead(const std::string& Name);
  // Opens an existing file for reading and writing; links are not followed.
  bool OpenReadWrite(const std::string& Name);
  // Creates a new file in place of whatever is at Name (a file or a link there is removed
  // first; a link is never followed); mode 0666 less the umask.
  bool CreateFresh(const std::string& Name);
  // Adopts a descriptor opened elsewhere.
  void Adopt(int Fd, const std::string& Name);
  void Close();
  bool IsOpen() const { return Handle >= 0; }
  const std::string& Name() const { return FName; }
  // Reads Count bytes at Pos; false unless all arrived.
  bool ReadAt(int64_t Pos, void* Buffer, int32_t Count);
  // Modification time of the open file (0 when unknown) and setting it.
  struct timespec ModTime();
  void SetModTime(const struct timespec& When);

 private:
  std::string FName;
};

// Puts the finished file Temp in place of Target. With Undo an existing Target goes to the
// trash first and Temp is renamed to its name; when the trash cannot take it (or without
// Undo) Temp replaces Target in one rename. Target is at every moment either the old file or
// the new one. False (Temp kept, errno set) when Temp could not be moved.
bool CommitBeside(const std::string& Temp, const std::string& Target, bool Undo);

// A new empty file beside Target for its replacement (O_EXCL, no link followed); the
// descriptor, or -1. Name receives its path; the file is recorded for clean-up at exit.
int CreateTempBeside(const std::string& Target, std::string& Name);
