#include "engine/formats/tar/UnTar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>

#include "engine/base/DateTime.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Gbls.h"
#include "platform/fileops.h"
#include "platform/localtime.h"
#include "platform/tempfiles.h"

namespace {


// The packed local date of a Unix time; the floor date when it cannot be converted. The zone
// is read once per run (ScanArchive), not for every entry.
// Entry kinds the extractor lists; every other kind is passed over with its data.
bool Listable(const TTarEntry& E) {
  return E.IsRegular() || E.Sparse || E.Type == TarTypeFolder || E.Type == TarTypeHardLink ||
         E.Type == TarTypeSymLink;
}

}  // namespace

TUnTar::TUnTar() { SetArcType(atTar); }

TUnTar::~TUnTar() = default;

void TUnTar::ExtractAll(TStream* Stream, int Arg) {
  FListed.clear();
  FListedCount = 0;
  if (!Stream) return;
  FListedCount = ScanArchive(*Stream);
  if (FListedCount > 0) ExtractListed(*Stream, Arg);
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
    l.Size = (e.IsRegular() || e.Sparse) && !folder ? e.Size : 0;
    l.Sparse = e.Sparse && !folder;
    if (l.Sparse) {
      l.SparseBad = e.SparseBad;
      l.RealSize = e.RealSize;
      l.PiecesPos = e.PiecesPos;
      l.SparseMap = std::move(e.SparseMap);
      if (!l.SparseBad) l.Size = e.PiecesSize();
    }
    l.Mode = e.Mode;
    l.MTime = e.MTime;
    l.DataPos = e.DataPos;
    l.Attributes = folder ? 0x10 : 0x80;
    l.DosDate = UnixTimeToDosDateTime(e.MTime, true);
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
  FLinksMade.clear();
  // Hard links name only files of this run: those are noted as they are written.
  for (const TListed& l : FListed)
    if (l.Type == TarTypeHardLink) SetTrackRunOutputs(true);
  for (const TListed& l : FListed) {
    if (GetCancel() || RunStopped()) break;
    SetCurrentFileName(l.Name);
    TUnBaseEntryRecord& rec = CurrentEntry();
    rec.PackedSize = l.Size;
    rec.UnpackedSize = l.Sparse && !l.SparseBad ? l.RealSize : l.Size;
    rec.RunTotal = RunTotal();
    rec.Method = 0;
    Stream.Seek(l.DataPos, soFromBeginning);
    ExtractEntry(Stream, Mode, l);
  }
}

bool TUnTar::MakeHardLink(const std::string& TargetOutput) {
  // A link to a symbolic link this run made is made again as a symbolic link of the same
  // text, checked from its own place: the text may reach farther from there.
  const auto made = FLinksMade.find(TargetOutput);
  if (made != FLinksMade.end() && TargetOutput != OutFileName()) {
    std::string leaf;
    const int dir = OpenParentBeneath(TargetOutput, false, leaf);
    char text[4096];
    ssize_t n = -1;
    if (dir >= 0) {
      n = ::readlinkat(dir, leaf.c_str(), text, sizeof text);
      ::close(dir);
    }
    if (n >= 0 && static_cast<std::size_t>(n) == made->second.size() &&
        made->second.compare(0, made->second.size(), text, static_cast<std::size_t>(n)) == 0) {
      if (MakeOutputLink(OutFileName(), made->second) != loMade) return false;
      FLinksMade[OutFileName()] = made->second;
      return true;
    }
  }
  return MakeOutputHardLink(OutFileName(), TargetOutput) == loMade;
}

void TUnTar::ExtractEntry(TStream& Stream, int Mode, const TListed& Entry) {
  (void)Mode;
  const uint32_t dosDate = Entry.DosDate;
  SetEntryHostByte(3);
  SetEntryAttributes(((Entry.Mode & 07777u) << 16) | (Entry.Type == TarTypeFolder ? 0x10u : 0x20u));

  if (Entry.Type == TarTypeFolder) {
    if (!WritesFiles() || NameRefused() || OutFileName().empty()) return;
    // Made here only when asked for; its mode and time are set once the run has written its
    // files, as tar does, also on the folder made for those files when it was not.
    if (CreateStoredDirs() ? !CreateOutputFolder(OutFileName()) : !UseStoredDirs()) return;
    TUnBaseOutput none;
    SetEntryUnixTime(Entry.MTime);
    SetOutputFileTime(none, OutFileName(), EntryAttributes(), dosDate);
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
        if (ok)
          FLinksMade[OutFileName()] = Entry.LinkName;
        else
          FLinksMade.erase(OutFileName());
      } else {
        // Refused (25245) or failed (25136) reported inside.
        ok = MakeHardLink(targetOutput);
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
  if (Entry.Sparse && Entry.SparseBad) {
    // No file is made from pieces whose places are not known.
    DoError(CurrentFileName(), "", "0", ERR_CORRUPT_INPUT);
    SkipEntryProgress(Entry.Size);
    UncountEntry();
    Crc32Val = 0xFFFFFFFFu;
    DoEndFile(32, Crc32Val ^ 1u);
    return;
  }
  Crc32Val = 0xFFFFFFFFu;
  TUnBaseOutput output;
  if (!OpenEntryOutput(output, OutFileName(), CurrentFileName())) {
    SkipEntryProgress(Entry.Size);
    return;
  }
  // Never more than the header declares; data cut short fails the entry.
  const int64_t left = Entry.Sparse ? (UnstoreSparse(Stream, output, Entry) ? 0 : 1) : UnstoreEntry(Stream, output, 64);
  if (RunStopped()) {
    CloseOutputStream(output);
    return;
  }
  SetEntryUnixTime(Entry.MTime);
  SetOutputFileTime(output, OutFileName(), EntryAttributes(), dosDate);
  const uint32_t reg = Crc32Val;
  DoEndFile(32, left == 0 ? reg : (reg ^ 1u));
}

bool TUnTar::LeavesHoles(const TUnBaseOutput& Output) const {
  return WritesFiles() && Output.File && Output.Stream == Output.File.get() && !AsciiTranslation();
}

bool TUnTar::WriteHole(TUnBaseOutput& Output, int64_t Count) {
  if (Count <= 0 || OutputMode() == 7 || OutputMode() == 9) return true;
  if (LeavesHoles(Output)) {
    // A hole of the file system, as the file had: nothing is written.
    const int64_t from = Output.Stream->Position();
    if (from >= 0 && Count <= std::numeric_limits<int64_t>::max() - from &&
        Output.Stream->Seek(Count, soFromCurrent) == from + Count)
      return true;
    DoError(OutFileName(), "", "0", ERR_WRITING_FILE);  // longer than the file system allows
    return false;
  }
  static const uint8_t zeros[65536] = {};
  while (Count > 0 && !GetCancel() && !RunStopped()) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, sizeof zeros));
    if (WriteOutputBlock(Output, zeros, true, n, 0) != n) return false;
    Count -= n;
    EngineHost().ProcessMessages();
  }
  return Count <= 0;
}

bool TUnTar::UnstoreSparse(TStream& Stream, TUnBaseOutput& Output, const TListed& Entry) {
  if (Stream.Seek(Entry.PiecesPos, soFromBeginning) != Entry.PiecesPos) return false;
  TUnBaseEntryRecord& rec = CurrentEntry();
  int64_t at = 0;
  for (const TTarSparsePiece& p : Entry.SparseMap) {
    if (GetCancel() || RunStopped()) return false;
    if (!WriteHole(Output, p.Offset - at)) return false;
    rec.PackedSize = p.Size;
    if (UnstoreEntry(Stream, Output, 64) != 0) return false;
    at = p.Offset + p.Size;
  }
  if (!WriteHole(Output, Entry.RealSize - at)) return false;
  if (LeavesHoles(Output)) {
    // A file that ends in a hole (passed over, or a last piece of no bytes) gets its length
    // from the system.
    try {
      Output.Stream->SetSize(Entry.RealSize);
    } catch (const std::exception&) {
      DoError(OutFileName(), "", "0", ERR_WRITING_FILE);
      return false;
    }
  }
  return !GetCancel() && !RunStopped();
}

// ---- the nested tar --------------------------------------------------------------------------

int ExtractNestedTar(TDecompressClass& Caller, int Mode, const TOnEnd& OnEndHandler, const std::string& TarFile,
                     int* Listed) {
  if (Listed) *Listed = 0;
  if (!PathExists(TarFile)) {
    Caller.DoError(TarFile, "", "0", ERR_OPENING_FILE);
    return 0;
  }
  int result = 0;
  {
    TUnTar inner;
    inner.SetArchiveFile(TarFile);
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
      if (Listed) *Listed = inner.ListedCount();
    }
  }
  return result;
}
