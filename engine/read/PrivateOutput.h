// A private file for decoded data that is not yet an output of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/read/UnBase.h"

// Decoded data that is not yet an output (the tar inside a compressed file, while its entries
// are extracted or tested): written into a file of the process's private temporary folder,
// never into the target. The file and its folder go with the object.
class TPrivateOutputFile {
 public:
  TPrivateOutputFile() = default;
  ~TPrivateOutputFile();
  TPrivateOutputFile(const TPrivateOutputFile&) = delete;
  TPrivateOutputFile& operator=(const TPrivateOutputFile&) = delete;

  // Creates the file (named Leaf) in a new private folder below Caller's TempDir; false after
  // reporting 25235 through Caller.
  bool Open(TDecompressClass& Caller, const std::string& Leaf);
  bool IsOpen() const { return FFile != nullptr; }
  bool Write(const void* Data, int32_t Count);
  // Closes the file (it stays until the object goes); false when a write or the close failed.
  bool Close();
  const std::string& Name() const { return FName; }
  // Copies the file into the target as Caller's output OutputName by the driver's output
  // rules (it takes its name once complete). False after reporting the failure through Caller.
  bool PlaceAsOutput(TDecompressClass& Caller, const std::string& OutputName, const std::string& StoredName,
                     uint32_t DosDate);

 private:
  std::string FFolder;
  std::string FName;
  std::unique_ptr<TFileStream32> FFile;
  bool FFailed = false;
};

// A test that goes into the tar inside a compressed file tests every tar entry: a mask that
// named the compressed file's own entry becomes "*.*".
void TestEveryNestedTarEntry(TDecompressClass& Caller);
