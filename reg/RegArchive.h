// File associations of the archive manager for the current user. The desktop decides which
// program opens a file by MIME type: associating an extension makes our desktop entry the
// user's default for the extension's type (mimeapps.list), and the answers "which program
// opens it" come from the same files, so they match what the file manager does. The class
// keys of the registry stand-in are written as well, for readers of that tree.
// Plain C++ (no Qt): the registrar and the archive manager both link it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qp {

enum class TRegistrySection { vovHKEY_LOCAL_MACHINE, vovHKEY_CURRENT_USER };

// The desktop entry of the archive manager.
inline constexpr const char* QuillpackDesktopId = "org.quillpack.qparc.desktop";

// The extension lists the program uses.
const std::vector<std::string>& MainWindowArcExtensions();   // the main window's 34 (".bz2" twice)
const std::vector<std::string>& OptionsArcExtensions();      // the options dialog's 33
const std::vector<std::string>& OptionsExtraExtensions();    // the 22 with a class of their own

// Types of our own for extensions the shared MIME database may not know: extension, type.
struct TOwnMimeType {
  const char* Extension;
  const char* MimeType;
  const char* Comment;
};
const std::vector<TOwnMimeType>& OwnMimeTypes();
// The shared MIME info package that declares them.
std::string OwnMimePackage();

class TRegArchive {
public:
  TRegArchive();

  bool ActivateOnStartup() const { return FActivateOnStartup; }
  void SetActivateOnStartup(bool v) { FActivateOnStartup = v; }
  const std::vector<std::string>& ArcExtensions() const { return FArcExtensions; }
  // Copies the list without the entries ".exe" (any case).
  void SetArcExtensions(const std::vector<std::string>& v);
  const std::vector<std::string>& ExtraExtensions() const { return FExtraExtensions; }
  void SetExtraExtensions(const std::vector<std::string>& v);
  std::string ExtDescription() const { return FExtDescription.empty() ? "[Appname]" : FExtDescription; }
  void SetExtDescription(const std::string& v) { FExtDescription = v.empty() ? "[Appname]" : v; }
  std::string FileDescription() const { return FFileDescription.empty() ? "[Appname file]" : FFileDescription; }
  void SetFileDescription(const std::string& v) { FFileDescription = v.empty() ? "[Appname file]" : v; }
  int IconIndex() const { return FIconIndex; }
  void SetIconIndex(int v) { FIconIndex = v; }
  std::string MenuName() const { return FMenuName; }
  void SetMenuName(const std::string& v) { FMenuName = v; }
  std::string ParamString() const { return FParamString.empty() ? "%1" : FParamString; }
  void SetParamString(const std::string& v) { FParamString = v.empty() ? "%1" : v; }
  TRegistrySection RegistrySection() const { return FRegistrySection; }
  void SetRegistrySection(TRegistrySection v) { FRegistrySection = v; }

  // (Sender, Appname): fired by Loaded when the types are not all ours.
  std::function<void(TRegArchive*, const std::string&)> OnAssociation;
  // The start-up test, run once the properties are set.
  void Loaded();

  // The program the associations name; the running program unless set (tests, registrar).
  std::string ProgramFile() const;
  void SetProgramFile(const std::string& path) { FProgramFile = path; }

  // Every extension of ArcExtensions. True when each one could be written.
  bool AssociateAll();
  // Whether every extension of ArcExtensions opens with ProgramFile (true for none).
  bool AllAssociated() const;
  // The program that opens files of the extension for this user: an absolute path without
  // arguments; empty when none.
  std::string GetAssociatedProgram(const std::string& ext) const;

  // One type at a time (the options dialog's list).
  bool Associate(const std::string& ext);
  // Takes our program out of the extension's defaults; whatever the user chose before for
  // that type opens it again. Types we do not open are left alone.
  bool RemoveAssociation(const std::string& ext);
  bool IsAssociated(const std::string& ext) const;
  // The MIME type the desktop gives files with the extension (ours when it knows none).
  static std::string MimeTypeOf(const std::string& ext);
  // The description of the extension's class ("Quillpack ZIP File"); empty when it has none.
  static std::string ClassDescription(const std::string& ext);

private:
  bool SyncDesktopEntry();
  bool EnsureOwnMimeTypes();
  void WriteRegistryClasses(const std::string& ext);

  bool FActivateOnStartup = true;
  std::vector<std::string> FArcExtensions;
  std::vector<std::string> FExtraExtensions;
  std::string FExtDescription = "[Appname]";
  std::string FFileDescription = "[Appname file]";
  int FIconIndex = 0;
  std::string FMenuName;
  std::string FParamString = "%1";
  TRegistrySection FRegistrySection = TRegistrySection::vovHKEY_LOCAL_MACHINE;
  std::string FProgramFile;
};

// Every MIME type the archive manager opens.
std::vector<std::string> QuillpackMimeTypes();
// The desktop entry text of the archive manager, starting `program` (one quoted argument),
// offered for the MIME types given.
std::string QuillpackDesktopEntry(const std::string& program, const std::vector<std::string>& types);

}  // namespace qp
