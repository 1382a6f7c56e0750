#include "engine/formats/tar/UnTar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "platform/fileops.h"
#include "platform/localtime.h"
#include "platform/tempfiles.h"

namespace {


// The packed local date of a Unix time; the floor date when it cannot be converted. The zone
// is read once per run (ScanArchive), not for every entry.
uint32_t DosDateOfUnix(int64_t Seconds) {
  try {
    return DateTimeToDosDateTime(UnixTimeToDateTime(Seconds, true));
  } catch (const std::exception&) {
    return DosDateFloor;
  }
}

// Entry kinds the extractor lists; every other kind is passed over with its data.
bool Listable(const TTarEntry& E) {
  return E.IsRegular() || E.Type == TarTypeFolder || E.Type == TarTypeHardLink || E.Type == TarTypeSymLink;
}

}  // namespace

TUnTar::TUnTar() { SetArcType(atTar); }

TUnTar::~TUnTar() = default;

void TUnTar::ExtractAll(TStream* Stream, int Arg) {
  FListed.clear();
  if (!Stream) return;
  if (ScanArchive(*Stream) > 0) ExtractListed(*Stream, Arg);
  FListed.clear();
}

int TUnTar::ScanArchive(TStream& Stream) {
  PauseTimer();
  const int64_t size = Stream.Size();
  SetArchiveSize(size);
  TTarReader reader(Stream, size, 0);
  qp::platform::ReadTimeZone();
  int64_t total = 0;
  TTarEntry e;
  for (;;) {
    if (GetCancel()) break;
    const TTarStep step = reader.Next(e);
    if (step == TTarStep::End) break;
    if (step == TTarStep::Damaged) {
      DoError(ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
      break;
    }
    if (!Listable(e)) continue;
    TListed l;
    l.Name = TarNameToHost(e.Name);
    const bool folder = e.IsFolder();
    if (folder && (l.Name.empty() || l.Name.back() != '/')) l.Name += '/';
    std::string match = l.Name;
    if (folder) match.pop_back();
    if (match.empty() || !FileSpecMatch(match)) continue;
    l.LinkName = TarNameToHost(e.LinkName);
    l.Type = folder ? TarTypeFolder : e.Type;
    l.Size = e.IsRegular() && !folder ? e.Size : 0;
    l.Mode = e.Mode;
    l.MTime = e.MTime;
    l.DataPos = e.DataPos;
    l.Attributes = folder ? 0x10 : 0x80;
    l.DosDate = DosDateOfUnix(e.MTime);
    NoteFileDate(l.DosDate);
    total += l.Size;
    FListed.push_back(std::move(l));
  }
  SetRunTotal(total);
  SetBytesRemaining(total);
  ResumeTimer();
  return static_cast<int>(FListed.size());
}

void TUnTar::ExtractListed(TStream& Stream, int Mode) {
  for (const TListed& l : FListed) {
    if (GetCancel() || RunStopped()) break;
    SetCurrentFileName(l.Name);
    TUnBaseEntryRecord& rec = CurrentEntry();
    rec.PackedSize = l.Size;
    rec.UnpackedSize = l.Size;
    rec.RunTotal = RunTotal();
    rec.Method = 0;
    Stream.Seek(l.DataPos, soFromBeginning);
    ExtractEntry(Stream, Mode, l);
  }
}

bool TUnTar::MakeHardLink(const TListed& Entry, const std::string& TargetOutput) {
  (void)Entry;
  if (TargetOutput == OutFileName()) return true;
  std::string targetLeaf, leaf;
  const int targetDir = OpenParentBeneath(TargetOutput, false, targetLeaf);
  if (targetDir < 0) return false;
  const int dir = OpenParentBeneath(OutFileName(), true, leaf);
  bool ok = false;
  if (dir >= 0 && !leaf.empty() && leaf != "." && leaf != ".." && !targetLeaf.empty()) {
    struct stat st {};
    // Only what was extracted before (never a folder) may be linked; an old file or link at
    // the new name goes first, so nothing is written through it.
    if (::fstatat(targetDir, targetLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
      struct stat old {};
      if (::fstatat(dir, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(old.st_mode))
        ::unlinkat(dir, leaf.c_str(), 0);
      ok = ::linkat(targetDir, targetLeaf.c_str(), dir, leaf.c_str(), 0) == 0;
    }
  }
  if (dir >= 0) ::close(dir);
  ::close(targetDir);
  return ok;
}

void TUnTar::ExtractEntry(TStream& Stream, int Mode, const TListed& Entry) {
  (void)Mode;
  const uint32_t dosDate = Entry.DosDate;
  SetEntryHostByte(3);
  SetEntryAttributes(((Entry.Mode & 07777u) << 16) | (Entry.Type == TarTypeFolder ? 0x10u : 0x20u));

  if (Entry.Type == TarTypeFolder) {
    if (WritesFiles() && CreateStoredDirs() && !NameRefused() && !OutFileName().empty())
      CreateOutputFolder(OutFileName());
    return;
  }

  if (Entry.Type == TarTypeSymLink || Entry.Type == TarTypeHardLink) {
    std::string targetOutput;
    if (NameRefused()) return;  // reported when the name was set
    if (Entry.Type == TarTypeHardLink) {
      // The linked entry's output name by the same rules (an unsafe name is refused there).
      SetCurrentFileName(Entry.LinkName);
      const bool refused = NameRefused() || Entry.LinkName.empty();
      targetOutput = OutFileName();
      SetCurrentFileName(Entry.Name);
      if (refused) return;
    }
    if (!DoBeginFile(false)) return;
    if (WritesFiles()) {
      bool ok;
      if (Entry.Type == TarTypeSymLink) {
        // An unsafe target is refused (25245) inside.
        ok = CreateOutputLink(OutFileName(), Entry.LinkName);
      } else {
        ok = MakeHardLink(Entry, targetOutput);
        if (!ok) DoError(OutFileName(), Entry.LinkName, "0", ERR_OPENING_FILE);
      }
      if (!ok) {
        UncountEntry();
        return;
      }
    }
    Crc32Val = 0xFFFFFFFFu;
    DoEndFile(32, Crc32Val);
    return;
  }

  if (!DoBeginFile(false)) {
    SkipEntryProgress(Entry.Size);
    return;
  }
  Crc32Val = 0xFFFFFFFFu;
  TUnBaseOutput output;
  if (!CreateOutput(output, OutFileName(), CurrentFileName())) {
    if (WritesFiles()) {
      DoError(OutFileName().empty() ? CurrentFileName() : OutFileName(), "", "0", ERR_OPENING_FILE);
      UncountEntry();
    }
    SkipEntryProgress(Entry.Size);
    return;
  }
  // Never more than the header declares; data cut short fails the entry.
  const int64_t left = UnstoreEntry(Stream, output, 64);
  if (RunStopped()) {
    CloseOutputStream(output);
    return;
  }
  SetEntryUnixTime(Entry.MTime);
  SetOutputFileTime(output, OutFileName(), EntryAttributes(), dosDate);
  const uint32_t reg = Crc32Val;
  DoEndFile(32, left == 0 ? reg : (reg ^ 1u));
}

// ---- the nested tar --------------------------------------------------------------------------

namespace {

// Removes Folder and its parents while they are empty, never ExtractDir or above it.
void RemoveEmptyFoldersBelow(std::string Folder, const std::string& Root) {
  const std::string root = AppendBackslash(Root);
  while (!Folder.empty()) {
    const std::string f = AppendBackslash(Folder);
    if (f.size() <= root.size() || f.compare(0, root.size(), root) != 0) break;
    if (::rmdir(RemoveBackslash(f).c_str()) != 0) break;
    Folder = GetFileDir(RemoveBackslash(f));
  }
}

}  // namespace

int ExtractNestedTar(TDecompressClass& Caller, int Mode, const TOnEnd& OnEndHandler, const std::string& TarFile) {
  // 1.
  if (Caller.WritesFiles() && !PathExists(TarFile)) {
    Caller.DoError(TarFile, "", "0", ERR_OPENING_FILE);
    return 0;
  }
  // 2-3. The tar file moves aside under a fresh name of the private temporary folder (or,
  // on another file system, a fresh name beside it), so an entry of the same name cannot
  // meet it and no existing file is ever removed.
  std::string aside;
  const std::string privateDir = qp::platform::CreateTempFolderIn(RemoveBackslash(Caller.TempDir()), "vov");
  if (!privateDir.empty()) {
    const std::string name = privateDir + "/" + GetFileName(TarFile) + "~";
    if (qp::platform::RenameNoReplace(TarFile, name)) aside = name;
  }
  if (aside.empty()) {
    std::string name;
    const std::string dir = GetFileDir(TarFile);
    const int fd = qp::platform::CreateTempFileIn(dir.empty() ? "." : dir, "." + GetFileName(TarFile) + ".", "~", name);
    if (fd >= 0) {
      ::close(fd);
      if (std::rename(TarFile.c_str(), name.c_str()) == 0)
        aside = name;
      else
        ::unlink(name.c_str());
    }
  }
  if (aside.empty()) {
    if (!privateDir.empty()) ::rmdir(privateDir.c_str());
    Caller.DoError(TarFile, "", "0", ERR_FILE_NOT_FOUND);
    return 0;
  }
  // 4.
  int result = 0;
  {
    TUnTar inner;
    inner.SetArchiveFile(aside);
    if (inner.ArcType() == atTar) {
      inner.SetAsciiTranslation(Caller.AsciiTranslation());
      inner.SetUseStoredDirs(Caller.UseStoredDirs());
      inner.SetCreateStoredDirs(Caller.CreateStoredDirs());
      inner.SetRestoreFileAttr(Caller.RestoreFileAttr());
      inner.SetDateAttribute(Caller.DateAttribute());
      inner.SetExtractDir(Caller.ExtractDir());
      inner.SetFileSpec(Caller.FileSpec());
      inner.SetExcludeSpec(Caller.ExcludeSpec());
      inner.SetRecurseDirs(Caller.RecurseDirs());
      inner.SetConfirmOverwrites(Caller.ConfirmOverwrites());
      inner.SetOverwriteMode(Caller.OverwriteMode());
      inner.SetTempDir(Caller.TempDir());
      inner.OnProgress = Caller.OnProgress;
      inner.OnBegin = Caller.OnBegin;
      inner.OnFileExists = Caller.OnFileExists;
      inner.OnRenameFile = Caller.OnRenameFile;
      inner.OnError = Caller.OnError;
      inner.OnEnd = OnEndHandler;
      inner.TestSink = Caller.TestSink;
      inner.SetCancelPtr(Caller.CancelPtr());
      switch (Mode) {
        case 0:
        case 10:
          result = inner.Extract();
          break;
        case 6:
        case 7:
          result = inner.Test();
          break;
        default:
          break;
      }
    }
  }
  // 5.
  if (result <= 0) {
    if (!qp::platform::RenameNoReplace(aside, TarFile)) Caller.DoError(TarFile, aside, "0", ERR_WRITING_FILE);
  } else {
    ::unlink(aside.c_str());
    if (Caller.UseStoredDirs()) RemoveEmptyFoldersBelow(GetFileDir(TarFile), Caller.ExtractDir());
  }
  if (!privateDir.empty()) ::rmdir(privateDir.c_str());
  return result;
}
