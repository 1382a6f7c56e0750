// qpbench zip-create: makes (or adds to) a zip archive through the zip writer exactly as the
// programs drive it: published properties, events, one Compress call per kind of path.
//
//   qpbench zip-create OUT PATH... [--level s|f|n|x] [--method store|deflate|bzip2|ppmd]
//                      [--zipcrypto P | --aes128 P | --aes192 P | --aes256 P] [--comment TEXT]
//
// A folder is added with everything below it, stored under its own name ("dir/..."); a file
// under its name alone. Exit status: 0 every entry was written, 1 some entry failed (their
// names on standard error), 2 the archive could not be written or the arguments are wrong.
// Passwords are never printed.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/zip/Zip.h"

int ZipCreateMain(int argc, char** argv);

namespace {

int CreateUsage() {
  std::fprintf(stderr,
               "usage: qpbench zip-create OUT PATH... [--level s|f|n|x] [--method store|deflate|bzip2|ppmd]\n"
               "                          [--zipcrypto P | --aes128 P | --aes192 P | --aes256 P] [--comment TEXT]\n");
  return 2;
}

std::string Absolute(const std::string& Path) {
  if (!Path.empty() && Path[0] == '/') return Path;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return Path;
  std::string cwd = buf;
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  std::string p = Path;
  while (p.rfind("./", 0) == 0) p.erase(0, 2);
  return cwd + p;
}

struct TCreateResult {
  std::vector<std::string> Failed;
  std::set<std::string> FailedSet;
  bool ArchiveError = false;
};

}  // namespace

int ZipCreateMain(int argc, char** argv) {
  // argv[1] is "zip-create".
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<std::string> pos;
  TDeflateType level = dtDeflateN;
  TCompressMethod method = cmDeflate;
  TEncryptionMethod enc = emNone;
  std::string password, comment;
  bool hasComment = false;
  int encChoices = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--level" && hasValue) {
      const std::string v = args[++i];
      if (v == "s") level = dtDeflateS;
      else if (v == "f") level = dtDeflateF;
      else if (v == "n") level = dtDeflateN;
      else if (v == "x") level = dtDeflateX;
      else return CreateUsage();
    } else if (a == "--method" && hasValue) {
      const std::string v = args[++i];
      if (v == "store") method = cmStore;
      else if (v == "deflate") method = cmDeflate;
      else if (v == "bzip2") method = cmBz2;
      else if (v == "ppmd") method = cmPPMDi;
      else return CreateUsage();
    } else if ((a == "--zipcrypto" || a == "--aes128" || a == "--aes192" || a == "--aes256") && hasValue) {
      password = args[++i];
      enc = a == "--zipcrypto" ? emZip_V2 : a == "--aes128" ? emAes2_128 : a == "--aes192" ? emAes2_192 : emAes2_256;
      ++encChoices;
    } else if (a == "--comment" && hasValue) {
      comment = args[++i];
      hasComment = true;
    } else if (a.rfind("--", 0) == 0) {
      return CreateUsage();
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() < 2 || encChoices > 1 || (enc != emNone && password.empty())) return CreateUsage();
  const std::string out = Absolute(pos[0]);

  // Folders and files go in separate runs: folders keep their own name in front of what lies
  // below them, files are stored under their name alone.
  std::vector<std::string> folders, files;
  for (std::size_t i = 1; i < pos.size(); ++i) {
    std::string p = Absolute(pos[i]);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
      std::fprintf(stderr, "qpbench: %d %s: %s\n", ERR_FILE_NOT_FOUND, LoadEngineMessage(ERR_FILE_NOT_FOUND).c_str(),
                   pos[i].c_str());
      return 2;
    }
    if (S_ISDIR(st.st_mode))
      folders.push_back(p + "/*");
    else
      files.push_back(p);
  }

  TCreateResult r;
  TZip zip;
  zip.OnError = [&](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    // Extra texts never carry the password (the component drops them).
    std::fprintf(stderr, "qpbench: %d %s%s%s%s\n", ECode, LoadEngineMessage(ECode).c_str(),
                 FileName.empty() ? "" : ": ", FileName.c_str(), Extra.empty() ? "" : (" (" + Extra + ")").c_str());
    if (ECode == ERR_REQUIRED_EVENT || ECode == 25272) return;
    if (FileName.empty() || FileName == out || ECode == ERR_WRITING_FILE || ECode == 25156 || ECode == ERR_DISK_FULL)
      r.ArchiveError = true;
    else if (r.FailedSet.insert(FileName).second)
      r.Failed.push_back(FileName);
  };
  // A name that is already in the archive (or given twice) takes the file given last.
  zip.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t, int,
                         int, bool& Replace) { Replace = true; };
  zip.SetArchiveFile(out);
  zip.SetCompressMethod(method);
  if (zip.CompressMethod() != method) {
    std::fprintf(stderr, "qpbench: %d %s\n", 25326, LoadEngineMessage(25326).c_str());
    return 2;
  }
  zip.SetDeflateType(level);
  if (enc != emNone) {
    zip.SetPassword(password);
    zip.SetEncryptionMethod(enc);
  }
  if (hasComment) zip.SetArchiveCommentText(comment);
  zip.SetStoreEmptySubDirs(true);
  zip.SetIncludeHiddenDirs(true);
  zip.SetAttributes({fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsDirectory, fsArchive, fsCompressed, fsEncrypted});
  zip.SetSwitch(swAdd);

  int written = 0;
  bool anyRun = false;
  auto run = [&](const std::vector<std::string>& Spec, TStoredDirNames Mode, bool Recurse) {
    if (Spec.empty()) return;
    anyRun = true;
    zip.SetFileSpec(Spec);
    zip.SetStoredDirNames(Mode);
    zip.SetRecurseDirs(Recurse);
    zip.SetRelativeDir(byItem);
    written += zip.Compress();
  };
  run(folders, sdRelativeStoreStart, true);
  run(files, sdNone, false);
  if (!anyRun) return CreateUsage();
  struct stat st;
  if (r.ArchiveError || stat(out.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 2;
  for (const std::string& n : r.Failed) std::fprintf(stderr, "%s\n", n.c_str());
  (void)written;
  return r.Failed.empty() ? 0 : 1;
}
