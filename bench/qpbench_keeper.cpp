// qpbench's commands on whole zip files and self-extractors: split sets, comments and renames
// through TZipKeeper, self-extractors through TMakeSFX and TUnSfx.
//
//   qpbench make-sfx ARCHIVE OUT [--stub FILE]
//   qpbench undo-sfx SFX OUT
//   qpbench split ARCHIVE SIZE OUTNAME [--numbered] [--overwrite]   SIZE: bytes, or with k, m, g
//   qpbench join FIRSTPART OUT
//   qpbench comment ARCHIVE [TEXT]
//   qpbench rename ARCHIVE OLD NEW        (zip archives; other types through their writer)
//
// split writes OUTNAME.z01, .z02 ... and OUTNAME itself last; with --numbered OUTNAME001.zip,
// 002 ... Existing parts are replaced only with --overwrite. join takes any part of either
// naming (or the set's last part) and finds the others beside it.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qpbench.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/zip/ZipKeeper.h"
#include "engine/selfextract/MakeSfx.h"
#include "engine/selfextract/UnSfx.h"
#include "platform/paths.h"

namespace {

int KeeperUsage() { return qpbench::Usage(); }

// Reports of the self-extractor components; any report fails the job.
TOnError Reporter(bool& Failed) {
  return [&Failed](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    std::fprintf(stderr, "qpbench: %d %s%s%s%s\n", ECode, LoadEngineMessage(ECode).c_str(),
                 FileName.empty() ? "" : ": ", FileName.c_str(), Extra.empty() ? "" : (" (" + Extra + ")").c_str());
    Failed = true;
  };
}

// The last error message printed, so that a failure is printed once.
std::string gPrinted;

// A keeper that asks nobody and prints what went wrong.
void Unattended(TZipKeeper& K) {
  K.SetUnattended(true);
  // QP_BENCH_TRASH keeps the program's default: a replaced archive goes to the trash.
  if (!std::getenv("QP_BENCH_TRASH")) K.SetHowToDelete(htdFinal);
  K.OnMessage = [](TObject*, int ErrCode, const std::string& Message) {
    if (ErrCode == 0) return;
    std::fprintf(stderr, "qpbench: %d %s\n", ErrCode, Message.c_str());
    gPrinted = Message;
  };
}

// Status 2 for a keeper whose last operation failed, with its message (some failures reach
// the message event without their number).
int KeeperFailed(const TZipKeeper& K) {
  if (K.Message() != gPrinted) std::fprintf(stderr, "qpbench: %d %s\n", K.ErrCode(), K.Message().c_str());
  return 2;
}

bool IsFile(const std::string& Name) {
  struct stat st {};
  return ::stat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int MakeSfx(const std::vector<std::string>& A) {
  std::vector<std::string> pos;
  std::string stub;
  for (std::size_t i = 0; i < A.size(); ++i) {
    if (A[i] == "--stub" && i + 1 < A.size())
      stub = qpbench::Absolute(A[++i]);
    else if (A[i].rfind("--", 0) == 0)
      return KeeperUsage();
    else
      pos.push_back(A[i]);
  }
  if (pos.size() != 2) return KeeperUsage();
  TMakeSFX m;
  bool failed = false;
  m.OnError = Reporter(failed);
  m.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
  // The stubs lie in the program folder, beside the programs (qpbench lives apart).
  const std::string bin = qp::platform::ProgramDir() + "../bin";
  if (DirExists(bin)) m.SetSfxStubPath(bin);
  m.SetTargetSfx(qpbench::Absolute(pos[1]));
  m.SetArchiveFile(qpbench::Absolute(pos[0]));
  if (!stub.empty()) m.SetSfxStubFile(stub);
  try {
    if (!m.BuildSfx()) failed = true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qpbench: %s\n", e.what());
    failed = true;
  }
  return failed ? 2 : 0;
}

int UndoSfx(const std::vector<std::string>& A) {
  if (A.size() != 2) return KeeperUsage();
  TUnSfx u;
  bool failed = false;
  u.OnError = Reporter(failed);
  u.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
  u.SetArchiveFile(qpbench::Absolute(A[0]));
  if (failed) return 2;
  u.SetOutFilename(qpbench::Absolute(A[1]));
  try {
    u.ExtractArchive();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qpbench: %s\n", e.what());
    failed = true;
  }
  return failed || !IsFile(u.OutFilename()) ? 2 : 0;
}

// "100m" and the like; 0 when the text is no size.
int64_t ParseSize(const std::string& S) {
  char* end = nullptr;
  const long long v = std::strtoll(S.c_str(), &end, 10);
  if (!end || end == S.c_str() || v <= 0) return 0;
  const std::string unit = end;
  const int64_t k = unit.empty() ? 1 : unit == "k" || unit == "K" ? 1024 : unit == "m" || unit == "M" ? 1 << 20
                  : unit == "g" || unit == "G" ? int64_t{1} << 30 : 0;
  return static_cast<int64_t>(v) * k;
}

int Split(const std::vector<std::string>& A) {
  std::vector<std::string> pos;
  bool numbered = false, overwrite = false;
  for (const std::string& a : A) {
    if (a == "--numbered")
      numbered = true;
    else if (a == "--overwrite")
      overwrite = true;
    else if (a.rfind("--", 0) == 0)
      return KeeperUsage();
    else
      pos.push_back(a);
  }
  const int64_t size = pos.size() == 3 ? ParseSize(pos[1]) : 0;
  if (size <= 0) return KeeperUsage();
  TZipKeeper k;
  Unattended(k);
  // Existing parts are asked about through the status event; nothing else is asked.
  k.SetUnattended(false);
  k.OnStatusDisk = [overwrite](TObject*, int, const std::string& File, TZipDiskStatus, TZipDiskAction& Action) {
    if (!overwrite) std::fprintf(stderr, "qpbench: %s exists (--overwrite replaces it)\n", File.c_str());
    Action = overwrite ? zdaOk : zdaCancel;
  };
  k.SetMaxVolumeSize(size);
  k.SetMinFreeVolumeSize(std::min<int64_t>(size, 65536));
  k.SetSpanOptions(numbered ? SpanOpts{} : SpanOpts{spCompatName});
  return k.WriteSpannedSet(qpbench::Absolute(pos[0]), qpbench::Absolute(pos[2])) == 0 ? 0 : 2;
}

// The last part of the set that Part belongs to, and its naming.
bool LastPartOf(const std::string& Part, std::string& Last, bool& Compat) {
  const std::string ext = GetFileExt(Part);
  const std::string stem = Part.substr(0, Part.size() - ext.size());
  auto digits = [](const std::string& S) {
    return !S.empty() && std::all_of(S.begin(), S.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  if (ext.size() >= 3 && (ext[1] == 'z' || ext[1] == 'Z') && digits(ext.substr(2))) {
    Compat = true;
    Last = stem + ".zip";
    return IsFile(Last);
  }
  const std::string base = GetFileName(stem);
  if (base.size() > 3 && digits(base.substr(base.size() - 3))) {
    Compat = false;
    const std::string root = stem.substr(0, stem.size() - 3);
    for (int n = 1; n < 1000; ++n) {
      char num[8];
      std::snprintf(num, sizeof num, "%03d", n);
      if (!IsFile(root + num + ext)) break;
      Last = root + num + ext;
    }
    return !Last.empty();
  }
  Compat = true;
  Last = Part;
  return IsFile(Last);
}

int Join(const std::vector<std::string>& A) {
  if (A.size() != 2) return KeeperUsage();
  std::string last;
  bool compat = true;
  if (!LastPartOf(qpbench::Absolute(A[0]), last, compat)) {
    std::fprintf(stderr, "qpbench: the set of %s is not complete\n", A[0].c_str());
    return 2;
  }
  TZipKeeper k;
  Unattended(k);
  k.SetSpanOptions(compat ? SpanOpts{spCompatName} : SpanOpts{});
  std::string out = qpbench::Absolute(A[1]);
  return k.JoinSpannedSet(last, out) == 0 ? 0 : 2;
}

int Comment(const std::vector<std::string>& A) {
  if (A.empty() || A.size() > 2) return KeeperUsage();
  TZipKeeper k;
  Unattended(k);
  const std::string archive = qpbench::Absolute(A[0]);
  if (!IsFile(archive)) {
    std::fprintf(stderr, "qpbench: %d %s: %s\n", ERR_FILE_NOT_FOUND, LoadEngineMessage(ERR_FILE_NOT_FOUND).c_str(),
                 A[0].c_str());
    return 2;
  }
  k.SetZipFileName(archive);
  if (k.ErrCode() != 0) return KeeperFailed(k);
  if (A.size() == 1) {
    std::printf("%s\n", k.GetZipComment().c_str());
    return 0;
  }
  k.SetZipComment(A[1]);
  return k.ErrCode() == 0 ? 0 : KeeperFailed(k);
}

}  // namespace

namespace qpbench {

bool IsKeeperArchive(const std::string& Archive) {
  TArcDetection d;
  if (!DetectArchiveFile(Absolute(Archive), d)) return false;
  return d.ArcType == atZip || d.ArcType == atJar || d.ArcType == atZipExe || d.ArcType == atJarExe;
}

int KeeperRename(const std::vector<std::string>& A) {
  if (A.size() != 3) return KeeperUsage();
  TZipKeeper k;
  Unattended(k);
  k.SetUseDirOnlyEntries(true);
  k.SetZipFileName(Absolute(A[0]));
  if (k.ErrCode() != 0) return KeeperFailed(k);
  const std::string old = BackslashToSlash(A[1]), taken = BackslashToSlash(A[2]);
  bool known = false, clash = false;
  for (const ZipDirEntry& e : k.ZipContents()) {
    known = known || e.FileName == old || (old.back() == '/' && e.FileName.rfind(old, 0) == 0);
    clash = clash || (e.FileName == taken && taken != old);
  }
  // As the other in-place writers: an unknown name, or a new name already taken, changes nothing.
  if (!known || clash) {
    std::fprintf(stderr, "%s\n", (known ? A[2] : A[1]).c_str());
    return 1;
  }
  // A name already taken is refused as the other writers refuse it: two entries of one name.
  const std::string wanted = BackslashToSlash(A[2]);
  for (const ZipDirEntry& e : k.ZipContents())
    if (e.FileName == wanted) {
      std::fprintf(stderr, "%s\n", A[2].c_str());
      return 1;
    }
  return k.RenameEntries({{A[1], A[2], 0}}) == 0 ? 0 : KeeperFailed(k);
}

int KeeperMain(const std::string& Command, const std::vector<std::string>& Args) {
  if (Command == "make-sfx") return MakeSfx(Args);
  if (Command == "undo-sfx") return UndoSfx(Args);
  if (Command == "split") return Split(Args);
  if (Command == "join") return Join(Args);
  if (Command == "comment") return Comment(Args);
  if (Command == "rename") return KeeperRename(Args);
  return KeeperUsage();
}

}  // namespace qpbench
