// qpbench's writing commands: create and update (add or replace), delete and rename. The
// writer is the one the table of formats gives for the archive's extension; every writer is
// driven the same way: published properties, events, one operation.
//
// Names are stored relative to the current folder; a folder is added with everything below
// it ("." is the folder's contents), a file under its path. update, delete and rename work on
// an existing archive of the writer's own kind (detected by content) only.
#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/qpbench.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/formats/Formats.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/cab/MakeCab.h"
#include "engine/formats/tar/Tar.h"
#include "engine/formats/uue/UUEncode.h"
#include "engine/formats/zip/Zip.h"
#include "engine/read/ArcDir.h"

namespace {

using qpbench::ReportError;
using qpbench::TJobResult;

int WriterUsage() { return qpbench::Usage(); }

struct TWriterOptions {
  std::vector<std::string> Positional;
  TDeflateType Level = dtDeflateN;
  bool HasMethod = false;
  TCompressMethod Method = cmDeflate;
  TEncryptionMethod Cipher = emNone;
  bool HasCipher = false;
  std::string Password;
  bool HasPassword = false;
  std::string Comment;
  bool HasComment = false;
  int Threads = 0;  // worker threads of the writer; 0 one per processor
};

bool CipherOf(const std::string& Name, TEncryptionMethod& Cipher) {
  if (Name == "zipcrypto") Cipher = emZip_V2;
  else if (Name == "aes128") Cipher = emAes2_128;
  else if (Name == "aes192") Cipher = emAes2_192;
  else if (Name == "aes256") Cipher = emAes2_256;
  else return false;
  return true;
}

// False on a malformed command line.
bool ParseOptions(const std::vector<std::string>& Args, TWriterOptions& O) {
  int cipherChoices = 0;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    const bool hasValue = i + 1 < Args.size();
    const int taken = qpbench::TakePasswordSwitch(Args, i, O.Password, O.HasPassword);
    if (taken < 0) return false;
    if (taken > 0) continue;
    if (a == "--level" && hasValue) {
      const std::string v = Args[++i];
      if (v == "s") O.Level = dtDeflateS;
      else if (v == "f") O.Level = dtDeflateF;
      else if (v == "n") O.Level = dtDeflateN;
      else if (v == "x") O.Level = dtDeflateX;
      else return false;
    } else if (a == "--method" && hasValue) {
      const std::string v = Args[++i];
      O.HasMethod = true;
      if (v == "store") O.Method = cmStore;
      else if (v == "deflate") O.Method = cmDeflate;
      else if (v == "bzip2") O.Method = cmBz2;
      else if (v == "ppmd") O.Method = cmPPMDi;
      else if (v == "lh5") O.Method = cmFrozen5;
      else if (v == "lh6") O.Method = cmFrozen6;
      else if (v == "fuse") O.Method = cmFuse;
      else if (v == "mszip") O.Method = cmMsZip;
      else if (v == "lzx") O.Method = cmLzx;
      else return false;
    } else if ((a == "--zipcrypto" || a == "--aes128" || a == "--aes192" || a == "--aes256") && hasValue) {
      if (O.HasPassword) return false;
      CipherOf(a.substr(2), O.Cipher);
      O.Password = Args[++i];
      O.HasPassword = !O.Password.empty();
      ++cipherChoices;
    } else if (a == "--cipher" && hasValue) {
      if (!CipherOf(Args[++i], O.Cipher)) return false;
      ++cipherChoices;
    } else if (a == "--threads" && hasValue) {
      const std::string v = Args[++i];
      if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 4) return false;
      O.Threads = std::stoi(v);
    } else if (a == "--comment" && hasValue) {
      O.Comment = Args[++i];
      O.HasComment = true;
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else {
      O.Positional.push_back(a);
    }
  }
  O.HasCipher = cipherChoices > 0;
  if (cipherChoices > 1) return false;
  // A cipher needs a password; a password alone takes the traditional cipher.
  if (O.HasCipher && !O.HasPassword) return false;
  if (O.HasPassword && !O.HasCipher) O.Cipher = emZip_V2;
  return true;
}

// The type an existing archive has by its content.
TArcType DetectedType(const std::string& Archive) {
  TArcDir probe;
  probe.SetArchiveFile(Archive);
  return probe.ArcType();
}

// The writer for Archive; null (after a message) when no row writes its extension.
std::unique_ptr<TCompBase> WriterFor(const std::string& Archive, const TFormatInfo*& Row) {
  Row = WriterFormatFor(Archive);
  std::unique_ptr<TCompBase> w = Row ? Row->CreateWriter() : nullptr;
  if (!w) std::fprintf(stderr, "qpbench: no archive type is written with the extension of %s\n", Archive.c_str());
  return w;
}

// update, delete and rename change an archive in place: it must exist and be of the kind the
// writer makes.
bool SameKind(const std::string& Archive, const TFormatInfo* Row) {
  struct stat st {};
  if (::stat(Archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "qpbench: %d %s: %s\n", ERR_FILE_NOT_FOUND, LoadEngineMessage(ERR_FILE_NOT_FOUND).c_str(),
                 Archive.c_str());
    return false;
  }
  if (FormatOf(DetectedType(Archive)) != Row) {
    std::fprintf(stderr, "qpbench: %d %s: %s\n", 25244, LoadEngineMessage(25244).c_str(), Archive.c_str());
    return false;
  }
  return true;
}

void ReportWriterErrors(TCompBase& W, TJobResult& R, const std::string& Archive) {
  W.OnError = [&R, Archive](TObject*, const std::string& FileName, const std::string& Extra, const std::string&,
                            int ECode) {
    // Extra texts never carry the password (the component drops them).
    // Nothing to add is no failure; a question the job cannot answer (a read-only archive or
    // folder) leaves the archive unwritten and is.
    if (ECode == 25272) {
      std::fprintf(stderr, "qpbench: %d %s%s%s\n", ECode, LoadEngineMessage(ECode).c_str(),
                   FileName.empty() ? "" : ": ", FileName.c_str());
      return;
    }
    if (FileName.empty() || FileName == Archive || ECode == ERR_WRITING_FILE || ECode == 25156 ||
        ECode == ERR_DISK_FULL) {
      std::fprintf(stderr, "qpbench: %d %s%s%s%s\n", ECode, LoadEngineMessage(ECode).c_str(),
                   FileName.empty() ? "" : ": ", FileName.c_str(), Extra.empty() ? "" : (" (" + Extra + ")").c_str());
      R.ArchiveError = true;
      return;
    }
    // A source that vanished or a link to nothing fails that file; the archive is written.
    if (ECode == ERR_FILE_NOT_FOUND) {
      std::fprintf(stderr, "qpbench: %d %s: %s\n", ECode, LoadEngineMessage(ECode).c_str(), FileName.c_str());
      R.Fail(FileName);
      return;
    }
    ReportError(R, Archive, FileName, Extra, ECode);
  };
}

// The archive must be a regular file after the run.
int WriterExit(const TJobResult& R, const std::string& Archive) {
  struct stat st {};
  if (R.ArchiveError || ::stat(Archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 2;
  return R.Exit();
}

// The text encoder reads one file (its ArchiveFile) and writes the encoded text (OutFilename).
int EncodeText(TUUEncode& W, const std::string& Out, const TWriterOptions& O) {
  if (O.Positional.size() != 2 || O.HasPassword || O.HasComment || O.HasMethod) return WriterUsage();
  TJobResult r;
  ReportWriterErrors(W, r, Out);
  W.SetArchiveFile(qpbench::Absolute(O.Positional[1]));
  W.SetOutFilename(Out);
  W.SetOverwriteMode(omOverwrite);
  if (W.Compress() != 1) r.ArchiveError = true;
  return WriterExit(r, Out);
}

// create and update: the given paths go in relative to the current folder.
int AddPaths(const std::string& Command, const TWriterOptions& O) {
  if (O.Positional.size() < 2) return WriterUsage();
  const std::string out = qpbench::Absolute(O.Positional[0]);
  const TFormatInfo* row = nullptr;
  std::unique_ptr<TCompBase> writer = WriterFor(out, row);
  if (!writer) return 2;
  if (Command == "update" && !SameKind(out, row)) return 2;
  TCompBase& w = *writer;
  if (auto* text = dynamic_cast<TUUEncode*>(&w)) return Command == "create" ? EncodeText(*text, out, O) : 2;
  // A cabinet is written whole: an update would leave only the files it names.
  if (Command == "update" && dynamic_cast<TMakeCab*>(&w)) {
    std::fprintf(stderr, "qpbench: %d %s: %s\n", 25244, LoadEngineMessage(25244).c_str(), out.c_str());
    return 2;
  }
  if (O.HasPassword && !row->Encrypts) {
    std::fprintf(stderr, "qpbench: %s archives are not enciphered\n", row->Name);
    return 2;
  }
  // Names are relative to the current folder; a path outside it is stored under its own
  // name (relative to its folder), and the folder they all share is the base.
  std::string cwd;
  GetCurrentDir(cwd);
  cwd = AppendBackslash(cwd);
  std::string base;
  bool firstBase = true;
  std::vector<std::string> masks;
  for (std::size_t i = 1; i < O.Positional.size(); ++i) {
    std::string p = qpbench::Absolute(O.Positional[i]);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::string own = AppendBackslash(p).rfind(cwd, 0) == 0 ? cwd : AppendBackslash(GetFileDir(p));
    if (firstBase) {
      base = own;
      firstBase = false;
    } else {
      std::size_t n = 0;
      while (n < base.size() && n < own.size() && base[n] == own[n]) ++n;
      base = base.substr(0, base.rfind('/', n == 0 ? 0 : n - 1) + 1);
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      std::fprintf(stderr, "qpbench: %d %s: %s\n", ERR_FILE_NOT_FOUND, LoadEngineMessage(ERR_FILE_NOT_FOUND).c_str(),
                   O.Positional[i].c_str());
      return 2;
    }
    // A folder with everything below it; an empty one as itself.
    if (S_ISDIR(st.st_mode))
      masks.push_back(IsFolderEmpty(p) ? p : p + "/*");
    else
      masks.push_back(p);
  }

  TJobResult r;
  ReportWriterErrors(w, r, out);
  // A name that is already in the archive (or given twice) takes the file given last.
  w.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t, int,
                       int, bool& Replace) { Replace = true; };
  w.SetArchiveFile(out);
  if (O.HasMethod) {
    w.SetCompressMethod(O.Method);
    if (w.CompressMethod() != O.Method) {
      std::fprintf(stderr, "qpbench: %d %s\n", 25326, LoadEngineMessage(25326).c_str());
      return 2;
    }
  }
  w.SetDeflateType(O.Level);
  w.WorkerThreads = O.Threads;
  if (O.HasPassword) {
    w.SetPassword(O.Password);
    w.SetEncryptionMethod(O.Cipher);
  }
  if (O.HasComment) {
    auto* zip = dynamic_cast<TZipBase*>(&w);
    if (!zip) {
      std::fprintf(stderr, "qpbench: %s archives have no comment\n", row->Name);
      return 2;
    }
    zip->SetArchiveCommentText(O.Comment);
  }
  // Tar entries carry the owner of the files: the one running the job.
  if (auto* tar = dynamic_cast<TTar*>(&w)) {
    tar->SetUnixUID(static_cast<uint32_t>(::getuid()));
    tar->SetUnixGID(static_cast<uint32_t>(::getgid()));
    if (const passwd* pw = ::getpwuid(::getuid())) tar->SetUnixUName(pw->pw_name);
    if (const group* gr = ::getgrgid(::getgid())) tar->SetUnixGName(gr->gr_name);
  }
  w.SetStoreEmptySubDirs(true);
  w.SetIncludeHiddenDirs(true);
  w.SetAttributes({fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsDirectory, fsArchive, fsCompressed, fsEncrypted});
  w.SetAttributesEx(w.StoresLinks() ? TvovFileAttributes{} : TvovFileAttributes{fsReparsePoints});
  w.SetConfirmOverwrites(false);
  w.SetSwitch(swAdd);
  w.DefaultDir = base.empty() ? std::string("/") : base;
  w.SetStoredDirNames(sdExplorer_UserDefineDefaultDir);
  w.SetRelativeDir(byItem);
  w.SetRecurseDirs(true);
  w.SetFileSpec(masks);
  // A writer that names its output after the source (one file per source) tells the name;
  // the one file it wrote becomes ARCHIVE.
  std::vector<std::string> produced;
  w.OnFilename = [&produced](TObject*, const std::string&, const std::string& OutFilename) {
    produced.push_back(OutFilename);
  };
  w.Compress();
  struct stat st {};
  if (produced.size() == 1 && produced[0] != out && ::stat(out.c_str(), &st) != 0 &&
      ::stat(produced[0].c_str(), &st) == 0 && std::rename(produced[0].c_str(), out.c_str()) != 0)
    r.ArchiveError = true;
  return WriterExit(r, out);
}

// The writer of an archive changed in place (delete, rename); null with Exit set when the
// arguments are wrong or there is no such archive of the writer's kind.
std::unique_ptr<TCompBase> InPlaceWriter(const TWriterOptions& O, bool ArgsOk, std::string& Out, TJobResult& R,
                                         int& Exit) {
  Exit = 2;
  if (!ArgsOk || O.HasPassword || O.HasComment || O.HasMethod) {
    Exit = WriterUsage();
    return nullptr;
  }
  Out = qpbench::Absolute(O.Positional[0]);
  const TFormatInfo* row = nullptr;
  std::unique_ptr<TCompBase> writer = WriterFor(Out, row);
  if (!writer || !SameKind(Out, row)) return nullptr;
  ReportWriterErrors(*writer, R, Out);
  writer->SetArchiveFile(Out);
  return writer;
}

int DeleteNames(const TWriterOptions& O) {
  std::string out;
  TJobResult r;
  int exit = 2;
  std::unique_ptr<TCompBase> writer = InPlaceWriter(O, O.Positional.size() >= 2, out, r, exit);
  if (!writer) return exit;
  TCompBase& w = *writer;
  std::set<std::string> deleted;
  w.OnDeleteFile = [&deleted](TObject*, const std::string& FileName, int, int) { deleted.insert(FileName); };
  w.SetSwitch(swDelete);
  const std::vector<std::string> names(O.Positional.begin() + 1, O.Positional.end());
  w.SetFileSpec(names);
  w.Compress();
  for (const std::string& n : names) {
    const bool mask = n.find_first_of("*?[") != std::string::npos;
    if (mask ? deleted.empty() : (!deleted.count(n) && !deleted.count(AppendBackslash(n)))) r.Fail(n);
  }
  return WriterExit(r, out);
}

int RenameName(const TWriterOptions& O) {
  std::string out;
  TJobResult r;
  int exit = 2;
  std::unique_ptr<TCompBase> writer = InPlaceWriter(O, O.Positional.size() == 3, out, r, exit);
  if (!writer) return exit;
  TCompBase& w = *writer;
  if (w.RenameEntries({{O.Positional[1], O.Positional[2]}}) == 0) r.Fail(O.Positional[1]);
  return WriterExit(r, out);
}

}  // namespace

namespace qpbench {

int WriterMain(const std::string& Command, const std::vector<std::string>& Args) {
  TWriterOptions o;
  if (!ParseOptions(Args, o)) return WriterUsage();
  if (Command == "create" || Command == "update") return AddPaths(Command, o);
  if (Command == "delete") return DeleteNames(o);
  if (Command == "rename") return RenameName(o);
  return WriterUsage();
}

}  // namespace qpbench
