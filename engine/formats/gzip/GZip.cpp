/*
 * Turns the source files chosen by the file specification into gzip files. Compress scans the
 * sources, works out a target for each and asks the events and the overwrite check before it calls
 * CompressFile. CompressFile opens the source and a temporary output, lets WriteMember fill that
 * with header, deflate data and trailer, and then commits it. WriteMember uses one deflate stream,
 * or DeflateOnThreads for larger sources. FSourceShort carries the reason of a failed member back
 * to CompressFile, and FArchiveFile holds the current target during the run and gets the caller's
 * value back at the end.
 */
#include "engine/formats/gzip/GZip.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/base/DateTime.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/CodecRecord.h"
#include "engine/codecs/Deflate.h"
#include "engine/codecs/ParDeflate.h"
#include "engine/base/AheadPool.h"
#include "engine/codecs/StreamsFilter.h"
#include "engine/write/FileScan.h"

namespace {

constexpr int ERR_SAME_NAMES = 25191;

// Stores the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void PutLe32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

}  // namespace

// The fixed part is ten bytes, and flag 0x08 is set exactly when a name follows. The ninth byte is
// 2 for a member with data; TUnGZip::ExtractEntry turns text translation off when it sees that
// bit.
std::string GzipMemberHeader(const std::string& Stored, int64_t MTime, bool Empty) {
  uint8_t h[10] = {0x1F, 0x8B, 8, static_cast<uint8_t>(Stored.empty() ? 0 : 0x08), 0, 0, 0, 0,
                   static_cast<uint8_t>(Empty ? 4 : 2), 0};
  // MTIME holds 32 bits; a time outside them is written as 0 ("no time").
  PutLe32(h + 4, MTime > 0 && MTime <= 0xFFFFFFFFLL ? static_cast<uint32_t>(MTime) : 0);
  std::string out(reinterpret_cast<const char*>(h), 10);
  // The extra byte is the string's terminating zero, by which a reader finds the end of the name.
  if (!Stored.empty()) out.append(Stored.c_str(), Stored.size() + 1);
  return out;
}

// Crc must be the finished value, not the running one with its bits still inverted. The cast drops
// the high half of Size, so 4294967301 bytes (2^32 + 5) are stored as 5.
void GzipMemberTrailer(uint8_t* Out, uint32_t Crc, uint64_t Size) {
  PutLe32(Out, Crc);
  PutLe32(Out + 4, static_cast<uint32_t>(Size));
}

TGZip::TGZip() : TCompBase(".gz") {
  SetAllowedMethods({cmDeflate});
  FCompressMethod = cmDeflate;
  FDeflateType = dtDeflateN;
  FConfirmOverwrites = true;
  FArcType = atGZip;
  FSwitch = swAdd;
  FDeleteOptions = doAllowUndo;
}

TGZip::~TGZip() = default;

void TGZip::SetArchiveFile(const std::string& Value) {
  TCompressClass::SetArchiveFile(Value);
  // Members are written from the first byte of the file, so the offset is 0 whatever the base
  // class made of the name.
  FArcStartOffset = 0;
}

std::string TGZip::GetMethodName(int Method) {
  if (Method == 0) return "Stored";
  if (Method == 8) return GetDeflateMethodName(atGZip, 0);
  return "Unknown";
}

std::string TGZip::TargetName(const std::string& Source, const std::string& Target, TGZipExt Extension,
                              const std::string& DefaultExt) {
  switch (Extension) {
    case exAppendGZ:
      return ChangeExtension(Target, DefaultExt);
    case exUnderScore: {
      // A path that ends in a folder has no last character of a name to replace. Otherwise
      // "data.txt" becomes "data.tx_".
      if (GetFileName(Target).empty()) return Target;
      return Target.substr(0, Target.size() - 1) + "_";
    }
    case exNone:
    default:
      // The name is kept as chosen unless that would be the source itself, as when a file is
      // compressed into its own folder; only then does it get DefaultExt.
      return Target == Source ? ChangeExtension(Target, DefaultExt) : Target;
  }
}

// Every failure comes back as false and no exception derived from std::exception leaves.
// FSourceShort then tells CompressFile which side to blame, so it has to be cleared before
// anything can fail.
bool TGZip::WriteMember(TStream32& Source, TStream& Target, const std::string& Stored, int64_t MTime) {
  FSourceShort = false;
  try {
    const int64_t size = Source.Size();
    // FRunCrc stays at this value until the trailer is out, so a member that failed never shows a
    // finished checksum here.
    FRunCrc = 0xFFFFFFFFu;
    SetEntryTotal(size);
    EntrySize = size;
    const std::string h = GzipMemberHeader(Stored, MTime, size == 0);
    Target.WriteBuffer(h.data(), static_cast<int32_t>(h.size()));
    // For an empty source this stays 0, which is the CRC-32 of no data, and goes into the trailer
    // as it is.
    uint32_t crc = 0;
    if (size > 0) {
      TCodecRecord z;
      z.Crc = 0xFFFFFFFFu;
      z.BytesLeft = &FBytesRemaining;
      z.CancelFlag = FCancelPtr;
      TNotifyEvent progress = [this, &Source](TObject*) {
        EntryDone = Source.Position();
        EntryProgress(nullptr);
      };
      // The whole source belongs to the member wherever the caller left the position. The
      // comparison of position and size after the deflate step also relies on starting at 0.
      Source.SetPosition(0);
      const int threads = WorkerThreads > 0 ? WorkerThreads : TAheadPool::DefaultThreads();
      // A source of no more than one block has nothing to share out between workers, so it takes
      // the single stream, as does dtDeflateS.
      if (threads > 1 && FDeflateType != dtDeflateS && size > static_cast<int64_t>(kParDeflateBlock)) {
        if (!DeflateOnThreads(Source, Target, threads, crc)) return false;
      } else if (!DeflateStream(&Source, &Target, z, progress, this, FDeflateType, crc)) {
        return false;
      }
      // A source that changed size while it was read would not match the trailer.
      if (Source.Position() != size) {
        FSourceShort = true;
        return false;
      }
    } else {
      // An empty deflate stream is one empty final block.
      static const uint8_t empty[2] = {0x03, 0x00};
      Target.WriteBuffer(empty, 2);
    }
    uint8_t t[8];
    GzipMemberTrailer(t, crc, static_cast<uint64_t>(size));
    Target.WriteBuffer(t, 8);
    FRunCrc = crc;
    // A cancel that arrives after the last byte still counts as failure, so that CompressFile does
    // not commit the file.
    return !GetCancel();
  } catch (const EReadError&) {
    FSourceShort = true;  // the source gave fewer bytes than its size
    return false;
  } catch (const std::exception&) {
    // FSourceShort is still false here, so CompressFile reports the target as the file that
    // failed.
    return false;
  }
}

// Wraps the two streams and the progress and cancel calls into the callbacks of ParallelDeflate,
// then compares the bytes it took with the source's size. More bytes than expected count as a
// wrong source just as fewer do.
bool TGZip::DeflateOnThreads(TStream32& Source, TStream& Target, int Threads, uint32_t& Crc) {
  const int64_t size = Source.Size();
  int64_t reported = 0;
  TBlockIO io;
  io.Read = [&](uint8_t* Buffer, std::size_t Count) -> std::size_t {
    // The stream takes 32-bit counts, so a request is cut to 16 MiB before the cast. A negative
    // result is passed on as 0 bytes.
    const int32_t n = Source.Read(Buffer, static_cast<int32_t>(std::min<std::size_t>(Count, std::size_t{1} << 24)));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  };
  io.Write = [&](const uint8_t* Data, std::size_t Count) {
    // Unlike a read, a write must move everything, so a block of 40 MiB goes out as 16, 16 and 8
    // MiB.
    for (std::size_t done = 0; done < Count;) {
      const int32_t part = static_cast<int32_t>(std::min<std::size_t>(Count - done, std::size_t{1} << 24));
      Target.WriteBuffer(Data + done, part);
      done += static_cast<std::size_t>(part);
    }
  };
  io.Progress = [&](uint64_t Done) {
    // Done is a running total while FBytesRemaining counts down, so only the growth since the last
    // call is taken off: totals of 100 and then 250 subtract 100 and then 150.
    FBytesRemaining -= static_cast<int64_t>(Done) - reported;
    reported = static_cast<int64_t>(Done);
    EntryDone = reported;
    EntryProgress(nullptr);
    EngineHost().ProcessMessages();
  };
  io.Cancelled = [this] { return GetCancel(); };
  // The clamp keeps the table index between 0 and 3 whatever value FDeflateType holds.
  const int level = DeflateLevels[std::clamp(static_cast<int>(FDeflateType), 0, 3)];
  uint64_t done = 0;
  if (!ParallelDeflate(io, level, Threads, Crc, done)) return false;
  if (static_cast<int64_t>(done) == size) return true;
  FSourceShort = true;
  return false;
}

bool TGZip::CompressFile(const std::string& Source, const std::string& Target, const std::string& Stored,
                         int64_t MTime) {
  TFileStream32 source(Source, fmOpenRead | fmShareDenyNone);
  if (source.Handle < 0) {
    DoError(Source, "", "0", ERR_OPENING_FILE);
    return false;
  }
  // Written beside the target; Commit puts it over the target only when complete.
  TTempFileStream target(this, fmCreate, Target, TempDir());
  if (target.Handle < 0) {
    DoError(Target, "", "0", ERR_OPENING_FILE);
    return false;
  }
  // Progress events raised during WriteMember see the member's name in FFileName; both ways out
  // below put the old name back.
  const std::string saved = FFileName;
  FFileName = Stored;
  if (!WriteMember(source, target, Stored, MTime)) {
    // A source that ended early (or grew) is the source's fault, not the output's.
    if (!GetCancel()) DoError(FSourceShort ? Source : Target, "", "0", FSourceShort ? ERR_READING_FILE : ERR_WRITING_FILE);
    FFileName = saved;
    return false;
  }
  FFileName = saved;
  // The time is set after the last write, because a later write would renew it, and before Commit,
  // while the handle is still open. Failing to set it does not fail the member.
  if (MTime > 0) {
    timespec times[2]{};
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(MTime);
    (void)::futimens(target.Handle, times);
  }
  bool committed = false;
  // An exception from Commit is treated like a false result, so both end in the one report below.
  try {
    committed = target.Commit();
  } catch (const std::exception&) {
    committed = false;
  }
  if (!committed) {
    if (!GetCancel()) DoError(Target, "", "0", ERR_WRITING_FILE);
    return false;
  }
  if (OnRead) OnRead(this, 0, 1);
  // The source is deleted only once its member is in place. If the deletion fails, the error is
  // reported but the member still counts as written.
  if (FSwitch == swMove && DeleteFileProc && !DeleteFileProc(Source, FDeleteOptions))
    DoError(Source, "", "0", 25180);
  return true;
}

// The early returns up to the access check come before OnActivate, so a run refused there raises
// neither OnActivate nor OnDeactivate.
int TGZip::Compress() {
  FFilesAdded = 0;
  FFilesDone = 0;
  // Nothing to write without a target and names.
  if ((FArchiveFile.empty() && DefaultDir.empty()) || FFileSpec.empty()) return 0;
  // A gzip file holds one file: nothing to delete or list.
  if (FSwitch == swDelete) {
    DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    return 0;
  }
  if (FSwitch == swRead) return 0;
  // The output folder must take new files.
  std::string outDir = GetFileDir(FArchiveFile);
  // The folder is that of the archive name, else DefaultDir, else the current folder. It is
  // checked for write access and also receives the targets when there are several sources.
  if (outDir.empty()) outDir = DefaultDir;
  if (outDir.empty()) GetCurrentDir(outDir);
  outDir = AppendBackslash(outDir);
  if (!CheckWriteAccess(outDir)) return 0;
  outDir = AppendBackslash(outDir);
  ResetRunState();
  // The run begins.
  const std::string archiveFile = FArchiveFile;
  // Saved so that a change made to the setting during the run does not outlast it.
  const bool keptConfirm = FConfirmOverwrites;
  if (OnActivate) OnActivate(this);
  if (OnElapsedTime) FTimer.Start();
  try {
    // The files of FileSpec, in scan order.
    const std::vector<TSourceFile> found = ScanSourceFiles();
    if (found.empty() && !GetCancel()) DoError("", archiveFile, "0", ERR_NOTHING_TO_DO);

    // One gzip file per source file.
    std::set<std::string> written;
    int index = 0;
    for (const TSourceFile& f : found) {
      EngineHost().ProcessMessages();
      if (GetCancel()) break;
      // The archive name is used as the target only for a single source. With /a/x.txt and
      // /b/y.txt and the archive /out/all.gz, the naming rule starts from /out/x.txt and
      // /out/y.txt.
      const std::string target =
          TargetName(f.Path, found.size() == 1 ? archiveFile : outDir + GetFileName(f.Path), FExtension, FDefaultExt);
      bool extract = true;
      if (OnBegin) {
        PauseTimer();
        OnBegin(this, f.Path, ++index, extract);
        ResumeTimer();
      } else {
        ++index;
      }
      if (!extract) {
        // A file the OnBegin handler turned down still gets its OnEnd, with false.
        if (OnEnd) OnEnd(this, target, false);
        continue;
      }
      // A target that is the source itself, or (moving) one this run already wrote from a
      // source now deleted, is never replaced.
      if (target == f.Path || (FSwitch == swMove && written.count(target))) {
        DoError(f.Path, target, "0", ERR_SAME_NAMES);
        if (OnEnd) OnEnd(this, target, false);
        continue;
      }
      FArchiveFile = target;
      bool stop = false;
      const bool write = MayWriteTarget(target, f.Date, OnFileExists, stop);
      // A stop ends the whole run, while a false answer without it skips only this file, which
      // still gets OnEnd with false.
      if (stop) break;
      bool success = false;
      if (write) {
        int64_t mtime = f.MTime;
        // Any other date setting replaces the source's own time. If the conversion throws, mtime
        // keeps the file's time and the member is still written.
        if (FDateAttribute != daFileDate) {
          try {
            mtime = DateTimeToUnixTime(DosDateToDateTimeV(GetFileDate(f.Date)));
          } catch (const std::exception&) {
          }
        }
        // The member's name is the file's name without folders, as the format has it.
        success = CompressFile(f.Path, target, GetFileName(f.Path), mtime);
        if (success) {
          ++FFilesDone;
          // Only finished targets are remembered. When /a/x.txt and /b/x.txt are moved into one
          // folder, the second is refused, because the first now exists only in that target.
          written.insert(target);
        }
      }
      if (OnEnd) OnEnd(this, target, success);
    }
  } catch (const std::exception&) {
    // The run ends with the count reached so far.
  }
  // The run ends.
  FArchiveFile = archiveFile;
  FFilesAdded = FFilesDone;
  if (OnElapsedTime) {
    FTimer.Stop();
    OnElapsedTime(this, FTimer.ElapsedTime());
  }
  FConfirmOverwrites = keptConfirm;
  if (OnDeactivate) OnDeactivate(this);
  return FFilesDone;
}
