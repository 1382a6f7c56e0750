// The desktop's file-type defaults: which application opens a MIME type (the freedesktop
// mimeapps.list files), desktop entries found by id, and MIME types of file extensions from
// the shared MIME database. Read straight from the files, so no helper process runs.
#pragma once

#include <string>
#include <vector>

namespace qp::platform {

// $XDG_CONFIG_HOME, $XDG_DATA_HOME (absolute values only, else the documented defaults) and
// the search lists $XDG_CONFIG_DIRS, $XDG_DATA_DIRS.
std::string XdgConfigHome();
std::string XdgDataHome();
std::vector<std::string> XdgConfigDirs();
std::vector<std::string> XdgDataDirs();

// The MIME type of an extension (".zip"), from the "*.ext" globs of the shared MIME database
// in the user's and the system's data folders; a glob of the exact case wins over one that
// matches without regard to case. Empty when no database knows it.
std::string MimeTypeForExtension(const std::string& ext);

// The file of a desktop entry id ("org.example.App.desktop") in the applications folders, the
// user's first; empty when there is none.
std::string FindDesktopEntry(const std::string& id);

// A key of the [Desktop Entry] group of a desktop file, unescaped; empty when missing.
std::string DesktopEntryValue(const std::string& file, const std::string& key);

// The program a desktop entry starts: the first word of its Exec line, found on PATH when it
// is a bare name. Empty when there is none.
std::string DesktopEntryProgram(const std::string& file);

// The desktop entry id that opens a MIME type by default: in the order the mimeapps.list
// files take precedence, the first listed default whose desktop entry exists. Empty: none.
std::string DefaultDesktopEntry(const std::string& mimeType);

// The ids of the user's own default line for the MIME type.
std::vector<std::string> UserDefaults(const std::string& mimeType);
// Makes `id` the user's one default for the MIME type and puts it first among the added
// associations (desktops differ in how they read a longer default list). Lines for other
// types are left as they are.
bool AddUserDefault(const std::string& mimeType, const std::string& id);
// Takes `id` out of the user's defaults and added associations for the type and lists it
// under removed associations; a default line left empty gets `restore` (what the user had).
bool RemoveUserDefault(const std::string& mimeType, const std::string& id,
                       const std::vector<std::string>& restore = {});
// The MIME types whose user default (first entry) is `id`, in file order.
std::vector<std::string> UserDefaultTypes(const std::string& id);

// An argument for a desktop entry's Exec line: quoted (the reserved characters escaped) when
// it holds blanks or reserved characters, "%" doubled, so that a path with blanks, quotes
// or "$" stays one literal argument.
std::string QuoteExecArgument(const std::string& arg);

}  // namespace qp::platform
