// Numbered, named data blocks appended behind the last byte of a file, under a trailer whose
// content a SHA-1 digest protects (layout from the file's old end T, little-endian):
//
//   D (20)  count N (16)  N x [length L (32), ID (32), name length n (8), name, L data bytes]
//   D (20)  total (32: bytes from T to the end, this field included)
//
// D is the SHA-1 digest of the count and the records. Appending first cuts off a valid
// trailer, so a second append replaces the blocks rather than stacking them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sfx/ExtraResReader.h"

class TStream;

namespace qp::sfx {

class EExtraResError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TExtraResManager;
class TExtraResources;

class TTempOptions {
 public:
  explicit TTempOptions(TExtraResManager& Manager);
  bool UseTempFiles() const { return FUseTempFiles; }
  // A change moves every block's data between memory and temporary files.
  void SetUseTempFiles(bool Value);
  // Only stores the flag (a new block switches the mode off this way).
  void ForgetTempFiles() { FUseTempFiles = false; }
  const std::string& TempFolder() const { return FTempFolder; }
  void SetTempFolder(const std::string& Value) { FTempFolder = Value; }

 private:
  TExtraResManager& FManager;
  bool FUseTempFiles = true;
  std::string FTempFolder;
};

class TExtraResource {
 public:
  TExtraResource(TExtraResources& Owner, int32_t ID, std::string Name, std::unique_ptr<TStream> Data);
  ~TExtraResource();
  TExtraResource(const TExtraResource&) = delete;
  TExtraResource& operator=(const TExtraResource&) = delete;

  int32_t ID() const { return FID; }
  const std::string& Name() const { return FName; }
  TStream& Data() { return *FData; }
  const std::string& TempFileName() const { return FTempFileName; }
  // Moves the data into a new temporary file in Folder, or back into memory.
  void MoveToTempFile(const std::string& Folder);
  void MoveToMemory();

 private:
  TExtraResources& FOwner;
  int32_t FID;
  std::string FName;
  std::unique_ptr<TStream> FData;
  std::string FTempFileName;
};

class TExtraResources {
 public:
  explicit TExtraResources(TExtraResManager& Manager) : FManager(Manager) {}
  ~TExtraResources() { Clear(); }
  void Clear() { FItems.clear(); }
  bool IsIDUnused(int32_t ID) const;
  bool IsNameUnused(const std::string& Name) const;
  void MoveToTempFiles(bool Value);
  size_t Count() const { return FItems.size(); }
  TExtraResource& Item(size_t Index) { return *FItems[Index]; }
  TExtraResManager& Manager() { return FManager; }

 private:
  friend class TExtraResManager;
  TExtraResManager& FManager;
  std::vector<std::unique_ptr<TExtraResource>> FItems;
};

class TExtraResManager {
 public:
  TExtraResManager();
  TTempOptions& TempOptions() { return FTempOptions; }
  TExtraResources& Resources() { return FResources; }

  // Copies all of Data (from its start; null: an empty block); the ID is checked first, then
  // the name. Names longer than 255 bytes are cut to 255.
  TExtraResource& AddResource(TStream* Data, int32_t ID, const std::string& Name);
  // Cuts a valid trailer off FileName, then appends the blocks under a new one.
  void AppendToFile(const std::string& FileName);

 private:
  TTempOptions FTempOptions;
  TExtraResources FResources;
};

// Raises EExtraResError with the system's text when the file cannot be opened.
bool ReadExtraResFile(const std::string& FileName, TExtraResInfo* Info = nullptr);
bool StripExtraResTrailer(const std::string& FileName);
// A new empty file "$ER..." in Folder.
std::string ExtraResTempFileName(const std::string& Folder);

}  // namespace qp::sfx
