// The shell helper's command line without any window: the verbs in the order they are
// tested, the target folder of each extraction verb, the selection list file, the loader
// rule and the arguments an elevated restart receives.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qp::shell {

enum class TShellVerb {
  None,
  Extract,            // -e
  ExtractHere,        // -eth
  ExtractListHere,    // -ethl
  ExtractListTo,      // -ethll
  ExtractListSep,     // -ets
  ExtractListSepTo,   // -etss
  ExtractTo,          // -et
  ExtractToList,      // -etl
  AddDialog,          // -at
  Mail,               // -m
  AddOne,             // -a
  AddOne7z,           // -asz
  Sfx,                // -sfx
  AddList,            // -al
  AddList7z,          // -alsz
  AddMailAsk,         // -amex
  AddMail,            // -am
};

// The folder part of a path with its "/" (empty without one); the last name of a path
// (trailing "/" passed over).
std::string FolderPart(const std::string& path);
std::string NamePart(const std::string& path);

// The verb an argument names: exact, case-sensitive; None for anything else.
TShellVerb VerbFromArgument(const std::string& argument);
const char* VerbText(TShellVerb verb);
// -e, -eth, -ethl, -ethll, -ets, -etss.
bool IsExtractionVerb(TShellVerb verb);
// The verbs whose P2 (or P3) is a selection list file, and which argument holds it (2 or 3;
// 0 for none).
int ListArgument(TShellVerb verb);

// The folder one archive is extracted into. `params` are the arguments after the verb (P2,
// P3, ...); `firstListed` is the first archive of the list (-ethl). Folders end in "/".
std::string ExtractTarget(TShellVerb verb, const std::vector<std::string>& params, const std::string& archive,
                          const std::string& firstListed);

// The folder whose write access decides the elevation question before an archive is
// extracted: the target's nearest folder that exists.
std::string NearestExistingFolder(const std::string& path);
// Whether this process may create files in the folder (its effective ids; a read-only file
// system counts as not writable).
bool FolderWritable(const std::string& folder);

// The lines of a selection list file (CR LF or LF ended; empty lines dropped). False when
// the file cannot be read.
bool ReadListFile(const std::string& name, std::vector<std::string>& lines);
// The user a list file must belong to: this user, or under pkexec the user who elevated.
uid_t ListOwner();
// Removes a list file (a plain file of ListOwner(), nothing else) and, when it is left empty,
// the private folder the context menu made for it ("qp_" and six characters).
void RemoveListFile(const std::string& name);
// Writes lines as a new list file in a private folder of its own ("qp_" and six characters)
// in the temporary folder, where RemoveListFile takes both away; its path, or empty.
std::string WriteListFile(const std::vector<std::string>& lines);

// [Loader]: whether the loader is due. reload and last are the setting texts ("0" when
// absent); now and last are day counts from 1899-12-30 in local time. A text that is no
// number counts as "0".
bool LoaderDue(const std::string& reload, const std::string& last, double now);
// The local time now as a day count from 1899-12-30.
double DayCountNow();

}  // namespace qp::shell
