// Small text, path, file and shell routines of the archive drivers (the main window's
// dialogs call several of them too), and the quiet loader through which the outside archiver
// libraries are bound. "\" in a path is written "/" here; texts are UTF-8. LastChar is the
// one of engine/base/Gbls.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Gbls.h"
#include "platform/registry.h"

// The first Count characters (all of a shorter text; empty for Count 0 or less).
std::string StrLeft(const std::string& Text, int Count);
// The last Count characters when Count is less than the length, else the whole text.
std::string StrRight(const std::string& Text, int Count);
// "/" appended unless the text is empty or ends in "/" already.
std::string AddBackSlash(const std::string& Text);
// "/" appended unless the text ends in "/" already (an empty text gives "/").
std::string AddSlash(const std::string& Text);
// One trailing "/" removed.
std::string StripBackSlash(const std::string& Text);
// "*" appended unless the text ends in "*" already (an empty text gives "*").
std::string AddStar(const std::string& Text);
// One trailing "*" removed.
std::string StripStar(const std::string& Text);
// Removes the last character (nothing for an empty text).
void DeleteLastChar(std::string& Text);
// True when the text holds "*" or "?".
bool HasWildcards(const std::string& Mask);
// The size (low 32 bits) of the first file that the path (wildcards allowed) matches; 0
// when none does.
uint32_t GetFileSizeByName(const std::string& Path);
// Head: the text up to and including its last separator ("/" or "\"); Tail: the rest.
void SplitAtLastBackslash(const std::string& Text, std::string& Head, std::string& Tail);

// Splits Path at its last "\" into a key and a value name, opens the key under RootKey
// (making it when missing) and returns the value's text (empty when there is none).
std::string ReadRegistryString(qp::platform::RegistryRoot RootKey, const std::string& Path);

// Opens a document with the desktop's handler for its type, not waiting for it; True when
// the handler could be started. Long paths are passed whole.
bool ShellOpenDocument(const std::string& Path);
// Copies (or moves) files into TargetFolder, which is made when missing. Sources holds one
// path or several separated by zero characters (a trailing zero is allowed). A source with
// wildcards takes the files it matches (never folders), unless something of exactly that
// name exists; a source without them is taken as it is, a folder with everything below it.
// An existing target file is replaced only when the engine host's question is answered Yes.
// True when every source was handled.
bool ShellCopyFiles(const std::string& Sources, const std::string& TargetFolder);
bool ShellMoveFiles(const std::string& Sources, const std::string& TargetFolder);

// Loads an outside archiver library: a plain file name is taken from the library folder
// (below), a name with "/" as it is; the search path is never used. Returns the module
// handle, or null when it cannot be loaded (no message is shown).
void* LoadLibraryQuiet(const std::string& FileName);

namespace qp::outside {

// The folder outside archiver libraries are loaded from: the program folder unless a
// program or a test named another one (trailing "/" added).
std::string ArchiverLibraryFolder();
void SetArchiverLibraryFolder(const std::string& Folder);

// The address of a library entry; null when the module lacks it.
void* LibraryEntry(void* Module, const char* Name);
// Frees a module that LoadLibraryQuiet returned (null is ignored).
void FreeLibraryQuiet(void* Module);

// The program that opens documents for ShellOpenDocument (tests put a recorder in place).
std::string DocumentOpener();
void SetDocumentOpener(const std::string& Program);

}  // namespace qp::outside
