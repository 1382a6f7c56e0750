/*
 * Appends numbered, named blocks to the end of a file and cuts them off again. AddResource copies
 * incoming data into a memory stream; from there a block's data can move to a temporary file and
 * back. AppendToFile strips a valid old trailer, writes header, records and tail with zero
 * digests, then reads the written part back and patches its SHA-1 digest into both places. Until
 * that patch the file carries no valid trailer, so an interrupted write is not taken for a
 * finished one.
 */
#include "sfx/ExtraResManager.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto/core/qpprim_bytes.h"
#include "engine/io/Streams.h"
#include "platform/paths.h"
#include "platform/tempfiles.h"
#include "sfx/HashOld.h"

namespace qp::sfx {

using namespace qp::prim::bytes;

namespace {

// An errno of 0 falls back to EIO, so the text names an error even when no system call set one.
[[noreturn]] void RaiseSystemError() { throw EExtraResError(std::strerror(errno ? errno : EIO)); }

// Null means the open failed, with errno telling why. It is cleared first so that a stale value
// from an earlier call is not reported.
std::unique_ptr<TFileStream32> OpenExisting(const std::string& FileName, uint16_t Mode) {
  errno = 0;
  auto f = std::make_unique<TFileStream32>(FileName, Mode);
  if (f->Handle < 0) return nullptr;
  return f;
}

}  // namespace

// ---- temp options and blocks -------------------------------------------------------------------

TTempOptions::TTempOptions(TExtraResManager& Manager) : FManager(Manager), FTempFolder(qp::platform::ProgramDir()) {}

// The flag changes after the move, so an exception leaves it at its old value and the call can be
// repeated; blocks already moved are then skipped.
void TTempOptions::SetUseTempFiles(bool Value) {
  if (Value == FUseTempFiles) return;
  FManager.Resources().MoveToTempFiles(Value);
  FUseTempFiles = Value;
}

TExtraResource::TExtraResource(TExtraResources& Owner, int32_t ID, std::string Name, std::unique_ptr<TStream> Data)
    : FOwner(Owner), FID(ID), FName(std::move(Name)), FData(std::move(Data)) {}

// The stream goes first so that its file is closed before the name is removed. A block held in
// memory has an empty name and unlinks nothing.
TExtraResource::~TExtraResource() {
  FData.reset();
  if (!FTempFileName.empty()) ::unlink(FTempFileName.c_str());
}

// The data is copied completely before FData is replaced, so a copy that throws leaves the block
// with its old stream. A block already in a file stays there, whatever Folder says.
void TExtraResource::MoveToTempFile(const std::string& Folder) {
  if (!FTempFileName.empty()) return;
  const std::string name = ExtraResTempFileName(Folder);
  auto file = OpenExisting(name, fmOpenReadWrite | fmShareDenyWrite);
  if (!file) {
    const int e = errno;
    ::unlink(name.c_str());
    // unlink may overwrite errno, so the reason for the failed open is put back before it is
    // turned into text.
    errno = e;
    RaiseSystemError();
  }
  file->CopyFrom(*FData, 0);
  file->SetPosition(0);
  FData = std::move(file);
  FTempFileName = name;
}

void TExtraResource::MoveToMemory() {
  if (FTempFileName.empty()) return;
  auto mem = std::make_unique<TMemoryStream32>();
  mem->CopyFrom(*FData, 0);
  mem->SetPosition(0);
  // Assigning destroys the file stream, which must still exist while CopyFrom reads from it; the
  // unlink comes after that.
  FData = std::move(mem);
  ::unlink(FTempFileName.c_str());
  FTempFileName.clear();
}

bool TExtraResources::IsIDUnused(int32_t ID) const {
  for (const auto& r : FItems)
    if (r->ID() == ID) return false;
  return true;
}

// The comparison is by bytes, so names that differ in case count as different.
bool TExtraResources::IsNameUnused(const std::string& Name) const {
  for (const auto& r : FItems)
    if (r->Name() == Name) return false;
  return true;
}

void TExtraResources::MoveToTempFiles(bool Value) {
  for (auto& r : FItems) {
    if (Value) r->MoveToTempFile(FManager.TempOptions().TempFolder());
    else r->MoveToMemory();
  }
}

// The file is created and closed here, and callers open it again by name; removing it is their job
// too. An empty Folder means the current directory.
std::string ExtraResTempFileName(const std::string& Folder) {
  std::string name;
  const int fd = qp::platform::CreateTempFileIn(Folder.empty() ? "." : Folder, "$ER", ".tmp", name);
  if (fd < 0) RaiseSystemError();
  ::close(fd);
  return name;
}

// ---- manager -----------------------------------------------------------------------------------

TExtraResManager::TExtraResManager() : FTempOptions(*this), FResources(*this) {}

TExtraResource& TExtraResManager::AddResource(TStream* Data, int32_t ID, const std::string& Name) {
  // The cut comes before the uniqueness test, so two names that differ only after byte 255 clash.
  // A record stores the name length in a single byte.
  const std::string name = Name.substr(0, 255);
  if (!FResources.IsIDUnused(ID)) throw EExtraResError("Ungültige Resource-ID " + std::to_string(ID));
  if (!FResources.IsNameUnused(name)) throw EExtraResError("Ungültiger Resource-Name " + name);
  auto copy = std::make_unique<TMemoryStream32>();
  if (Data) copy->CopyFrom(*Data, 0);
  copy->SetPosition(0);
  FResources.FItems.push_back(std::make_unique<TExtraResource>(FResources, ID, name, std::move(copy)));
  // The new block lives in memory, so the mode is no longer true for all blocks. Setting it again
  // later moves this block and skips those that already have a file.
  FTempOptions.ForgetTempFiles();
  return *FResources.FItems.back();
}

void TExtraResManager::AppendToFile(const std::string& FileName) {
  // An old valid trailer goes (this also needs the file to exist and be readable).
  StripExtraResTrailer(FileName);
  // Opened for writing, others kept from writing meanwhile.
  auto file = OpenExisting(FileName, fmOpenReadWrite | fmShareDenyWrite);
  if (!file) RaiseSystemError();
  // Header, one record per resource with its data, then the tail with the total size.
  const int64_t t = file->Seek(0, soFromEnd);
  // From here on the file grows beyond t, its end after stripping, which is the length the handler
  // restores.
  try {
    // The first 20 bytes stay zero until the digest is known; the count follows, low byte first,
    // so 300 blocks give 2C 01.
    uint8_t head[22] = {};
    head[20] = static_cast<uint8_t>(FResources.Count());
    head[21] = static_cast<uint8_t>(FResources.Count() >> 8);
    file->WriteBuffer(head, sizeof head);
    for (size_t i = 0; i < FResources.Count(); ++i) {
      TExtraResource& r = FResources.Item(i);
      uint8_t rec[9];
      const int64_t size = r.Data().Size();
      Store32LE(rec, static_cast<uint32_t>(size));
      Store32LE(rec + 4, static_cast<uint32_t>(r.ID()));
      rec[8] = static_cast<uint8_t>(r.Name().size());
      file->WriteBuffer(rec, sizeof rec);
      if (!r.Name().empty()) file->WriteBuffer(r.Name().data(), static_cast<int32_t>(r.Name().size()));
      if (size > 0 && file->CopyFrom(r.Data(), 0) != size) throw EExtraResError(std::strerror(ENOSPC));
      // Copying left the block's stream at its end; the next reader finds it at the start.
      r.Data().SetPosition(0);
    }
    uint8_t tail[24] = {};
    // The tail counts itself. No blocks give 22 + 24 = 46; one block named "A" with 10 data bytes
    // gives 22 + 9 + 1 + 10 + 24 = 66.
    const uint32_t total = static_cast<uint32_t>(file->Position() + sizeof tail - t);
    Store32LE(tail + 20, total);
    file->WriteBuffer(tail, sizeof tail);
    // The digest over what was written, read back from the file.
    file->SetPosition(t + 20);
    // The 44 bytes left out are the two digests and the total, so a total of 66 hashes 22 bytes.
    // With a size given, DigestStream starts at the current position, hence the seek before it.
    const std::string d = THash::DigestStream(THash_SHA1::Class(), *file, total - 44, nullptr, fmtCOPY);
    // The digest goes into both the header and the tail.
    file->SetPosition(t);
    file->WriteBuffer(d.data(), 20);
    file->Seek(-24, soFromEnd);
    file->WriteBuffer(d.data(), 20);
  } catch (...) {
    // A trailer that could not be written completely goes again: the program stays as it was.
    try {
      file->SetSize(t);
    } catch (const std::exception&) {
    }
    // The first error reaches the caller; a failing truncation is swallowed above.
    throw;
  }
}

// ---- reading -----------------------------------------------------------------------------------

bool ReadExtraResFile(const std::string& FileName, TExtraResInfo* Info) {
  auto file = OpenExisting(FileName, fmOpenRead | fmShareDenyWrite);
  if (!file) RaiseSystemError();
  return ReadExtraResTrailer(*file, Info);
}

// False means no valid trailer, or one that could not be cut off. A file that cannot be opened for
// reading raises instead.
bool StripExtraResTrailer(const std::string& FileName) {
  TExtraResInfo info;
  if (!ReadExtraResFile(FileName, &info)) return false;
  auto file = OpenExisting(FileName, fmOpenReadWrite | fmShareDenyWrite);
  if (!file) return false;
  try {
    file->SetSize(file->Size() - info.Total);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace qp::sfx
