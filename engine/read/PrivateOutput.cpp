/*
 * Keeps decoded data in a file inside a temporary folder of its own until it is copied to an
 * output or thrown away. The calls run Open, Write, Close, then PlaceAsOutput, which reads the
 * file back by name, so the object must still exist at that point.
 */
#include "engine/read/PrivateOutput.h"

#include <unistd.h>

#include <vector>

#include "engine/base/Gbls.h"
#include "platform/tempfiles.h"

TPrivateOutputFile::~TPrivateOutputFile() {
  // The file goes first because rmdir removes only an empty folder.
  FFile.reset();
  if (!FName.empty()) ::unlink(FName.c_str());
  if (!FFolder.empty()) ::rmdir(FFolder.c_str());
}

bool TPrivateOutputFile::Open(TDecompressClass& Caller, const std::string& Leaf) {
  FFolder = qp::platform::CreateTempFolderIn(RemoveBackslash(Caller.TempDir()), "vov");
  const std::string leaf = GetFileName(Leaf);
  // Leaf loses its folders, and a name that cannot be a file here is replaced: "a/.." gives "tar".
  FName = FFolder.empty() ? std::string() : FFolder + "/" + (leaf.empty() || leaf == "." || leaf == ".." ? "tar" : leaf);
  if (!FName.empty()) FFile = std::make_unique<TFileStream32>(FName, fmCreate);
  if (!FFile || FFile->Handle < 0) {
    FFile.reset();
    Caller.DoError(FName.empty() ? Leaf : FName, "", "0", ERR_OPENING_FILE);
    return false;
  }
  return true;
}

bool TPrivateOutputFile::Write(const void* Data, int32_t Count) {
  if (!FFile || FFailed) return false;
  // One short write makes later writes and Close fail too.
  FFailed = FFile->Write(Data, Count) != Count;
  return !FFailed;
}

bool TPrivateOutputFile::Close() {
  if (!FFile) return !FFailed;
  const int fd = FFile->Handle;
  // Taking the handle out lets the result of close be checked here and keeps the stream from
  // closing the same descriptor again.
  FFile->Handle = -1;
  if (fd >= 0 && ::close(fd) != 0) FFailed = true;
  FFile.reset();
  return !FFailed;
}

bool TPrivateOutputFile::PlaceAsOutput(TDecompressClass& Caller, const std::string& OutputName,
                                   const std::string& StoredName, uint32_t DosDate) {
  TFileStream32 in(FName, fmOpenRead | fmShareDenyNone);
  TUnBaseOutput out;
  if (in.Handle < 0 || !Caller.CreateOutput(out, OutputName, StoredName) || !out.Open()) {
    Caller.DoError(OutputName, "", "0", ERR_OPENING_FILE);
    return false;
  }
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    const int32_t n = in.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n <= 0) break;
    if (Caller.WriteOutputBlock(out, buffer.data(), false, n, 0) != n) return false;  // reported there
  }
  // Handed on: it takes its name when the run goes on or ends.
  Caller.SetOutputFileTime(out, OutputName, 0x20, DosDate);
  return true;
}

void TestEveryNestedTarEntry(TDecompressClass& Caller) {
  // This is a working copy, and only its first mask is compared and replaced; SetFileSpec hands it
  // back.
  std::vector<std::string> masks = Caller.FileSpec();
  if (masks.empty())
    masks.push_back("*.*");
  else if (CompareNames(masks.front(), Caller.CurrentFileName()) == 0)
    masks.front() = "*.*";
  Caller.SetFileSpec(masks);
}
