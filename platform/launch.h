// Starting documents and programs the way a desktop user does: the desktop's handler for a
// file's type (xdg-open), a program the user named, and the desktop's text viewer. Every
// start is an argument vector: a name is always exactly one argument, never split at blanks
// or quotes and never read as an option (the names handed over are absolute paths).
#pragma once

#include <string>
#include <vector>

namespace qp::platform {

// A program by name: a name with a "/" as it is (made absolute), a bare name on PATH; ""
// when there is no executable file of that name.
std::string FindProgram(const std::string& name);

// The desktop's opener: "xdg-open" as PATH finds it, else /usr/bin/xdg-open.
std::string DesktopOpener();

// Opens a file (or folder) with the desktop's handler for its type. The opener is given up
// to waitMs to finish: an exit status other than 0 is a failed start; an opener still
// running then (some wait for the application) counts as started and is left to run.
// False when the opener could not be started or failed.
bool OpenWithDesktop(const std::string& path, int waitMs = 2000);

// Starts a program (found as FindProgram finds it) with the arguments and does not wait.
// False when there is no such program or it could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args);

// The argument vector that shows a console program in a terminal window of its own
// (x-terminal-emulator, else xterm), kept open after the program ends until Enter is pressed;
// the program's own vector when neither is found. The program and its arguments stay separate
// arguments: no shell ever reads them.
std::vector<std::string> InTerminal(const std::vector<std::string>& argv);

// The desktop entry id ("org.example.Editor.desktop") of the default application of a MIME
// type, as xdg-mime answers; empty when there is none.
std::string DefaultApplicationFor(const std::string& mimeType);

// A desktop entry's Name in the user's language (LC_ALL, LC_MESSAGES, LANG) where the entry
// has one, else its plain Name; empty when it has none.
std::string DesktopEntryName(const std::string& file);

// What a user calls the default application of a MIME type: its desktop entry's Name as
// DesktopEntryName gives it, the desktop entry id when the entry has no name or cannot be
// found; empty when there is no default application.
std::string DefaultApplicationName(const std::string& mimeType);

// The command that opens a file in the desktop's text viewer (the default application of
// text/plain): its desktop entry's Exec line with the file put in as one argument. Empty
// when the desktop names none, or only a program that runs in a terminal.
std::vector<std::string> TextViewerCommand(const std::string& file);

// Splits a desktop entry's Exec value into arguments and fills in the file: %f %F %u %U
// become the file (one argument), %% a "%", other field codes are dropped.
std::vector<std::string> ExpandDesktopExec(const std::string& exec, const std::string& file);

}  // namespace qp::platform
