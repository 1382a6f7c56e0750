/*
 * Makes a program the current user's default for archive types. Associate turns an extension into
 * a MIME type, saves the user's earlier defaults in the registry, writes the class keys and sets
 * the new default; RemoveAssociation hands the saved list back. Both finish with SyncDesktopEntry,
 * which has to run after the defaults have changed because it lists the types held at that moment.
 * The queries go from extension to MIME type to desktop entry to program, and compare that with
 * ProgramFile().
 */
#include "reg/RegArchive.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/fileops.h"
#include "platform/launch.h"
#include "platform/mimeapps.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace qp {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::vector<std::string> WithoutExe(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& e : list)
    if (Lower(e) != ".exe") out.push_back(e);
  return out;
}

// Lets two spellings of one path compare equal; a path that cannot be resolved stands for itself.
std::string Canonical(const std::string& path) {
  std::string real;
  return platform::CanonicalPath(path, real) ? real : path;
}

// Makes each level in turn: "/home/u" gives "/home", then the whole path once find returns npos.
// Failures of mkdir are ignored, since a level may exist already; the stat at the end decides.
bool MakeFolders(const std::string& dir) {
  for (size_t pos = 1; pos != std::string::npos;) {
    pos = dir.find('/', pos + 1);
    const std::string part = dir.substr(0, pos);
    ::mkdir(part.c_str(), 0755);
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteText(const std::string& file, const std::string& text) {
  return MakeFolders(file.substr(0, file.rfind('/'))) && platform::WriteFileReplacing(file, text.data(), text.size());
}

// A file that cannot be opened reads as empty text, so callers comparing contents see a difference
// and write it.
std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder of a path with a trailing "/".
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The running program's file name without extension.
std::string RunningProgramName() {
  std::string name = platform::ProgramPath();
  name = name.substr(name.rfind('/') + 1);
  // Cuts at the first dot, so "tool.bin.1" gives "tool"; a name without a dot stays whole.
  return name.substr(0, name.find('.'));
}

const char* const kClasses = "Software\\Classes\\";
// The defaults a user had before our program took a type over, by MIME type.
const char* const kPrevious = "Software\\Quillpack\\PreviousDefaults";

}  // namespace

const std::vector<std::string>& MainWindowArcExtensions() {
  static const std::vector<std::string> list{".ace", ".arc", ".arj", ".bh",  ".cab", ".ear", ".enc", ".gz",  ".ha",
                                             ".lha", ".lzh", ".pak", ".pk3", ".pk_", ".rar", ".tar", ".tgz", ".uu",
                                             ".uue", ".qpb", ".qpe", ".xxe", ".z",   ".zip", ".zipx", ".zoo", ".bz2",
                                             ".bz",  ".tbz", ".bz2", ".wsz", ".7z",  ".mim", ".b64"};
  return list;
}

const std::vector<std::string>& OptionsArcExtensions() {
  static const std::vector<std::string> list{".7z",  ".ace", ".arc", ".arj", ".bh",  ".bz",  ".bz2", ".cab", ".ear",
                                             ".enc", ".gz",  ".ha",  ".lha", ".lzh", ".pak", ".pk3", ".pk_", ".rar",
                                             ".tar", ".tbz", ".tgz", ".uu",  ".uue", ".qpb", ".qpe", ".wsz", ".xxe",
                                             ".z",   ".zip", ".zipx", ".zoo", ".mim", ".b64"};
  return list;
}

const std::vector<std::string>& OptionsExtraExtensions() {
  static const std::vector<std::string> list{".7z", ".ace", ".arc", ".arj", ".bh", ".bz",  ".tbz", ".bz2",
                                             ".tbz2", ".cab", ".gz", ".tgz", ".jar", ".lha", ".lzh", ".pk3",
                                             ".rar", ".tar", ".qpb", ".qpe", ".zip", ".zoo"};
  return list;
}

// Fallback types for extensions the desktop does not know. Extensions must be in lower case,
// because MimeTypeOf lowers only its argument.
const std::vector<TOwnMimeType>& OwnMimeTypes() {
  static const std::vector<TOwnMimeType> list{
      {".arc", "application/x-quillpack-arc", "ARC archive"},
      {".bh", "application/x-quillpack-bh", "BH archive"},
      {".ear", "application/x-quillpack-ear", "Enterprise application archive"},
      {".enc", "application/x-quillpack-enc", "Encoded file"},
      {".ha", "application/x-quillpack-ha", "HA archive"},
      {".pk3", "application/x-quillpack-pk3", "PK3 archive"},
      {".pk_", "application/x-quillpack-pku", "Compressed PK file"},
      {".uu", "application/x-quillpack-uu", "UU-encoded file"},
      {".qpb", "application/x-quillpack-backup", "Quillpack backup script"},
      {".qpe", "application/x-quillpack-encrypted", "Quillpack encrypted file"},
      {".xxe", "application/x-quillpack-xxe", "XX-encoded file"},
      {".wsz", "application/x-quillpack-wsz", "Skin archive"},
      {".mim", "application/x-quillpack-mim", "MIME-encoded file"},
      {".b64", "application/x-quillpack-b64", "Base64-encoded file"},
  };
  return list;
}

std::string OwnMimePackage() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  // The texts go into the XML unescaped, so table entries must not contain markup characters such
  // as "&" or "<".
  for (const TOwnMimeType& t : OwnMimeTypes()) {
    xml += std::string("  <mime-type type=\"") + t.MimeType + "\">\n";
    xml += std::string("    <comment>") + t.Comment + "</comment>\n";
    xml += std::string("    <glob pattern=\"*") + t.Extension + "\"/>\n";
    xml += "  </mime-type>\n";
  }
  xml += "</mime-info>\n";
  return xml;
}

std::vector<std::string> QuillpackMimeTypes() {
  std::set<std::string> seen;
  std::vector<std::string> types;
  for (const auto* list : {&MainWindowArcExtensions(), &OptionsArcExtensions()})
    for (const std::string& ext : *list) {
      const std::string type = TRegArchive::MimeTypeOf(ext);
      // The set drops types already listed, while the vector keeps the order of first appearance.
      // An extension in both lists, such as ".zip", adds its type once.
      if (!type.empty() && seen.insert(type).second) types.push_back(type);
    }
  return types;
}

std::string QuillpackDesktopEntry(const std::string& program, const std::vector<std::string>& types) {
  std::string mime;
  // Each type ends with ";", the last one too, as desktop entry lists are written. Without types
  // the MimeType line is left out altogether.
  for (const std::string& t : types) mime += t + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quillpack\n"
         "GenericName=Archive Manager\n"
         "Comment=Open, create, test and extract archives\n"
         "Exec=" + platform::QuoteExecArgument(program) + " %f\n"
         "Icon=org.quillpack.qparc\n"
         "Terminal=false\n"
         "Categories=Utility;Archiving;Compression;\n"
         "Keywords=archive;zip;compress;extract;\n" +
         (mime.empty() ? std::string() : "MimeType=" + mime + "\n");
}

TRegArchive::TRegArchive() = default;

void TRegArchive::SetArcExtensions(const std::vector<std::string>& v) { FArcExtensions = WithoutExe(v); }

// The extra list is kept as given; the ".exe" filter applies to the main list only.
void TRegArchive::SetExtraExtensions(const std::vector<std::string>& v) {
  FExtraExtensions = v;
  FArcExtensions = WithoutExe(FArcExtensions);
}

std::string TRegArchive::ProgramFile() const {
  return FProgramFile.empty() ? platform::ProgramPath() : FProgramFile;
}

// Only reports that some type is not ours, and leaves any association to the handler. The costly
// check, which resolves the extensions one by one, comes last.
void TRegArchive::Loaded() {
  if (!FActivateOnStartup || !OnAssociation || AllAssociated()) return;
  std::string name = ExtDescription() == "[Appname]" ? RunningProgramName() : ExtDescription();
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  OnAssociation(this, name);
}

// The desktop's own answer wins over the table, so an extension it already knows keeps its usual
// type. Empty means neither knows it.
std::string TRegArchive::MimeTypeOf(const std::string& ext) {
  const std::string known = platform::MimeTypeForExtension(ext);
  if (!known.empty()) return known;
  for (const TOwnMimeType& t : OwnMimeTypes())
    if (Lower(ext) == t.Extension) return t.MimeType;
  return {};
}

// Matches exact lower-case spelling. An empty result also steers WriteRegistryClasses, which then
// writes no icon or open command.
std::string TRegArchive::ClassDescription(const std::string& ext) {
  static const std::vector<std::pair<std::string, std::string>> table{
      {".7z", "Quillpack 7-ZIP File"}, {".ace", "Quillpack ACE File"},   {".arc", "Quillpack ARC File"},
      {".arj", "Quillpack ARJ File"},  {".bh", "Quillpack BH File"},     {".bz", "Quillpack BZIP2 File"},
      {".bz2", "Quillpack BZIP2 File"}, {".tbz2", "Quillpack TBZ File"}, {".tbz", "Quillpack TBZ File"},
      {".cab", "Quillpack CAB File"},  {".gz", "Quillpack GZIP File"},   {".tgz", "Quillpack TGZ File"},
      {".jar", "Quillpack JAR File"},  {".lha", "Quillpack LHA File"},   {".lzh", "Quillpack LZH File"},
      {".pk3", "Quillpack PK3 File"},  {".rar", "Quillpack RAR File"},   {".tar", "Quillpack TAR File"},
      {".qpb", "Quillpack Backup File"}, {".qpe", "Quillpack Encrypted File"}, {".zipx", "Quillpack ZIPX File"},
      {".zip", "Quillpack ZIP File"},  {".zoo", "Quillpack Zoo File"}};
  for (const auto& [e, d] : table)
    if (e == ext) return d;
  return {};
}

std::string TRegArchive::GetAssociatedProgram(const std::string& ext) const {
  const std::string type = MimeTypeOf(ext);
  if (type.empty()) return {};
  const std::string entry = platform::FindDesktopEntry(platform::DefaultDesktopEntry(type));
  return entry.empty() ? std::string() : platform::DesktopEntryProgram(entry);
}

// An extension without a program counts as not ours. Both sides are made canonical, so a link to
// the program still matches.
bool TRegArchive::IsAssociated(const std::string& ext) const {
  const std::string program = GetAssociatedProgram(ext);
  return !program.empty() && Canonical(program) == Canonical(ProgramFile());
}

bool TRegArchive::AllAssociated() const {
  // Every extension must be ours: one that cannot be read counts against, like a foreign one.
  return std::all_of(FArcExtensions.begin(), FArcExtensions.end(),
                     [this](const std::string& ext) { return IsAssociated(ext); });
}

bool TRegArchive::SyncDesktopEntry() {
  // The user's own entry starts this program and offers it only for the types that are ours
  // now: desktops fall back to any entry that lists a type, so a removed type must not stay
  // listed. It hides an installed entry of the same name.
  const std::string file = platform::XdgDataHome() + "/applications/" + QuillpackDesktopId;
  const std::vector<std::string> types = platform::UserDefaultTypes(QuillpackDesktopId);
  struct stat st;
  // With no types and no file there is nothing to do. An existing file is still rewritten when the
  // last type goes, so that it stops offering it.
  if (types.empty() && ::stat(file.c_str(), &st) != 0) return true;
  const std::string text = QuillpackDesktopEntry(ProgramFile(), types);
  // An unchanged entry is not written again.
  return ReadText(file) == text || WriteText(file, text);
}

bool TRegArchive::EnsureOwnMimeTypes() {
  const std::string mimeFolder = platform::XdgDataHome() + "/mime";
  const std::string package = mimeFolder + "/packages/org.quillpack.qparc.xml";
  bool missing = false;
  for (const TOwnMimeType& t : OwnMimeTypes())
    missing = missing || platform::MimeTypeForExtension(t.Extension).empty();
  // One unknown type is enough to install the whole package; when all are known, the updater is
  // not run.
  if (!missing) return true;
  // A package already in place with the same text is not rewritten, but the database update still
  // runs, because the types are not known yet.
  if (ReadText(package) != OwnMimePackage() && !WriteText(package, OwnMimePackage())) return false;
  const std::string updater = platform::FindProgram("update-mime-database");
  if (updater.empty()) return false;
  platform::ChildProcess child;
  platform::SpawnOptions opt;
  opt.Program = updater;
  opt.Args = {"--", mimeFolder};
  if (!child.Start(opt)) return false;
  // The output is read and dropped; an exit code other than 0, or -1 after a signal, counts as
  // failure.
  return child.Finish([](int, const char*, std::size_t) {}) == 0;
}

// For ".zip" the extension key points to class "qp.zip", which holds "Quillpack ZIP File", the
// icon and the open command. Write results are ignored, so a registry failure here does not make
// Associate fail.
void TRegArchive::WriteRegistryClasses(const std::string& ext) {
  using platform::RegistryRoot;
  using platform::RegistryWriteString;
  const std::string program = ProgramFile();
  const std::string cls = "qp" + ext;
  RegistryWriteString(RegistryRoot::CurrentUser, kClasses + ext, "", cls);
  const std::string description = ClassDescription(ext);
  RegistryWriteString(RegistryRoot::CurrentUser, kClasses + cls, "", description.empty() ? ExtDescription() : description);
  // An extension outside the description table, such as ".uu", gets only the link and the general
  // description.
  if (description.empty()) return;
  RegistryWriteString(RegistryRoot::CurrentUser, kClasses + cls + "\\DefaultIcon", "",
                      FolderOf(program) + "icons/qp.ico");
  RegistryWriteString(RegistryRoot::CurrentUser, kClasses + cls + "\\Shell\\Open\\Command", "",
                      "\"" + program + "\" \"" + ParamString() + "\"");
  if (!FMenuName.empty()) RegistryWriteString(RegistryRoot::CurrentUser, kClasses + cls + "\\Shell\\Open", "", FMenuName);
}

bool TRegArchive::Associate(const std::string& ext) {
  if (Lower(ext) == ".exe") return false;
  const std::string type = MimeTypeOf(ext);
  if (type.empty()) return false;
  bool ok = true;
  // The type came from our own table here, so the desktop must learn it before a default for it
  // can have effect.
  if (platform::MimeTypeForExtension(ext).empty()) ok = EnsureOwnMimeTypes();
  // The user's own choice is kept, to come back when the type is given up again.
  const std::vector<std::string> previous = platform::UserDefaults(type);
  // When our entry already comes first the saved list stays as it is; otherwise associating twice
  // would replace the user's choice with our own id. Two ids are saved as "a.desktop;b.desktop;",
  // under the MIME type.
  if (!previous.empty() && previous.front() != QuillpackDesktopId) {
    std::string ids;
    for (const std::string& id : previous) ids += id + ";";
    platform::RegistryWriteString(platform::RegistryRoot::CurrentUser, kPrevious, type, ids);
  }
  WriteRegistryClasses(ext);
  // The call stands left of "&& ok" so that it runs even after an earlier step failed.
  ok = platform::AddUserDefault(type, QuillpackDesktopId) && ok;
  return SyncDesktopEntry() && ok;
}

// Works on the MIME type, so other extensions that share it lose the default as well. An extension
// without a type has nothing to give up and counts as success.
bool TRegArchive::RemoveAssociation(const std::string& ext) {
  const std::string type = MimeTypeOf(ext);
  if (type.empty()) return true;
  // The registry's class link goes only when it is still ours.
  std::string cls;
  // The link is emptied rather than deleted, and the "qp" class keys stay.
  if (platform::RegistryReadString(platform::RegistryRoot::CurrentUser, kClasses + ext, "", cls) && cls == "qp" + ext)
    platform::RegistryWriteString(platform::RegistryRoot::CurrentUser, kClasses + ext, "", "");
  std::string saved;
  std::vector<std::string> previous;
  if (platform::RegistryReadString(platform::RegistryRoot::CurrentUser, kPrevious, type, saved)) {
    // Splits the list Associate saved; the empty check skips blank parts. Without a saved list,
    // previous stays empty.
    std::stringstream in(saved);
    for (std::string id; std::getline(in, id, ';');)
      if (!id.empty()) previous.push_back(id);
  }
  const bool ok = platform::RemoveUserDefault(type, QuillpackDesktopId, previous);
  return SyncDesktopEntry() && ok;
}

bool TRegArchive::AssociateAll() {
  bool ok = true;
  // A failed extension does not stop the rest; the result is true only when all succeeded.
  for (const std::string& ext : FArcExtensions) ok = Associate(ext) && ok;
  return ok;
}

}  // namespace qp
