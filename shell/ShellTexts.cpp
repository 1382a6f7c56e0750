/*
 * Holds the shell helper's user-visible texts as global strings, with a table that ties each
 * string to its key and English default. ResetTextTable and LoadTextTable pass that one table to
 * the shared text functions, so both work on the same set of strings. Readers use the variables in
 * txt directly and need no lookup by key.
 */
#include "shell/ShellTexts.h"

namespace qp::shell {

namespace txt {
// Turns the name list QP_SHELL_TEXTS into one QString definition per name, each empty at program
// start. The table below takes their addresses, so a row whose name is not in the list does not
// compile.
#define QP_DEFINE_TEXT(N) QString N;
QP_SHELL_TEXTS(QP_DEFINE_TEXT)
#undef QP_DEFINE_TEXT
}  // namespace txt

namespace {

// A file dialog filter: descriptions and their patterns alternate, separated by "|", as in "Zip
// files (*.zip)" followed by "*.zip". Od03 searches this text for the TarGZip pair, so a change to
// that pair must be made there too.
const char* const kOd15 =
    "Zip files (*.zip)|*.zip|7-Zip files (*.7z)|*.7z|BH files (*.bh)|*.bh|Cab files (*.cab)|*.cab|Jar files "
    "(*.jar)|*.jar (*.jar)|Lha files (*.lzh, *.lha)|*.lzh|Tar files (*.tar)|*.tar|TarBzip2 files (*.tbz)|*.tbz|"
    "TarGZip files (*.tgz)|*.tgz|All archive files  ( Zip is default, 7zip, Lha, Tar, TarBz2, TarGzip, Cab, Jar, "
    "Bh)(*.zip; *.7z; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.tbz; *.tgz)|*.zip; *.cab; *.gz; *jar; *lzh; "
    "*.lha; *.tar; *.bh; *.7z; *.bz2; *.tbz; *.tgz";

// Builds the od03 filter from kOd15 by inserting the script pair right after the TarGZip pair,
// which leaves the "All archive files" pair last. The searched text must occur in kOd15: otherwise
// find gives npos, adding the 28 characters of the searched text wraps round to 27, and the new
// pair lands inside the 7-Zip one without an error.
std::string Od03() {
  std::string s = kOd15;
  const std::string before = "TarGZip files (*.tgz)|*.tgz|";
  s.insert(s.find(before) + before.size(), "Quillpack backup script (*.qpb)|*.qpb|");
  return s;
}

}  // namespace

// Built on the first call and returned by reference afterwards. The rows point at the txt
// variables, so a write through a row is seen by every reader of that variable.
const std::vector<TUiTextEntry>& ShellTextEntries() {
  using namespace txt;
  // Declared before the table and static like it, because the od03 row takes a pointer into this
  // string, which has to stay valid as long as the table does.
  static const std::string od03Default = Od03();
  // A new text needs a row here as well as its name in QP_SHELL_TEXTS; with the name alone it
  // compiles, but neither ResetTextTable nor LoadTextTable reaches it. The rows are not strictly
  // in key order: St0087 stands before St0062.
  static const std::vector<TUiTextEntry> table = {
      {"St0001", &St0001, "Extracting:", false},
      {"St0003", &St0003, "Could not get interface pointer to IMalloc.", false},
      {"St0029", &St0029, "Can not write first start to registry!", false},
      {"St0030", &St0030, "Compression not supported for this archive", false},
      {"St0033", &St0033, "bytes,", false},
      {"St0038", &St0038, "Compressing:", false},
      {"St0054", &St0054,
       "The disk is a part of a spanned archive set\n\nPlease insert first disk of the spanned archive set.", false},
      {"St0055", &St0055,
       "The disk is a part of a spanned archive set\n\nPlease insert last disk of the spanned archive set.", false},
      {"St0056", &St0056, "Please insert disk# : ", false},
      {"St0057", &St0057, "Header error... (missing or corrupt)\n\nContinue?", false},
      {"St0060", &St0060, "Extract not supported for this filetype.", false},
      {"St0087", &St0087, "%s already exists, overwrite?", false},
      {"St0062", &St0062, "Can not open extract folder.", false},
      {"St0097", &St0097,
       "Exe archive was successfully created. \nBefore distributing the Exe file, please test it in all target "
       "enviroments.\n\nDo you want to test it now?",
       false},
      {"St0098", &St0098, "Can not execute the Exe file.", false},
      {"St0099", &St0099, "Can not create the Exe file.", false},
      {"St0107", &St0107, "Can not find help file.", false},
      {"St0133", &St0133, "Insert disk, press OK when ready...", false},
      {"St0134", &St0134, "Disk write protect error... correct before pressing OK.", false},
      {"St0159", &St0159, "Creating archive from temp file...", false},
      {"St0162", &St0162, "New Archive", false},
      {"St0163", &St0163, "Processing...", false},
      {"St0172", &St0172, "Can not launch the email-client.", false},
      {"St0232", &St0232, "Can not register inproc. server!", false},
      {"St0234", &St0234, "Can not create folder!", false},
      {"St0237", &St0237, "Can not find folder.", false},
      {"St0256", &St0256,
       "You password does not meet the password policy requrirements as specified\nin the Encrypt dialog. Please "
       "modify your password.",
       false},
      {"St0257", &St0257, "Password must be at least %d charcters long.", false},
      {"St0258", &St0258, "Password must contain at least one lowercase charcter. (a-z)", false},
      {"St0259", &St0259, "Password must contain at least one uppercase charcter. (A-Z)", false},
      {"St0260", &St0260, "Password must contain at least one number charcter. (0-9)", false},
      {"St0261", &St0261, "Password must contain at least one symbolic charcter. (!,@,#,$,%,^,*,...)", false},
      {"St0306", &St0306, "Extract", false},
      {"St0342", &St0342, "Add", false},
      {"St0344", &St0344, "Time:", false},
      {"St0345", &St0345, "Use this name:", false},
      {"St0346", &St0346, "Error or aborted by User, check your archive or the extracted files:", false},
      {"St0349", &St0349, "Unknown Error", false},
      {"St0351", &St0351,
       "You do not have the permission to write to this directory.\nIf you use Windows Vista or higher you can try "
       "to elevate\nthis task to admin level to perfom it.\n\nDo you want to elevate this task?",
       false},
      {"cbo01", &cbo01, "Ultra (slowest, high memory req.)", false},
      {"cbo02", &cbo02, "Maximum", false},
      {"cbo03", &cbo03, "Normal", false},
      {"cbo04", &cbo04, "Fast", false},
      {"cbo05", &cbo05, "None", false},
      {"cbo06", &cbo06, "Maximum (slowest)", false},
      {"cbo07", &cbo07, "Super Fast", false},
      {"cbo12", &cbo12, "Frozen 6 (slowest)", false},
      {"cbo13", &cbo13, "Frozen 5 (normal)", false},
      {"cbo14", &cbo14, "Tar", false},
      {"cbo16", &cbo16, "Tar BZip2", false},
      {"cbo19", &cbo19, "PPMd (.zipx)", false},
      {"cbo20", &cbo20, "BZip (.zipx)", false},
      {"od03", &od03, od03Default.c_str(), false},
      {"od15", &od15, kOd15, false},
  };
  return table;
}

void ResetTextTable() { InitializeTexts(ShellTextEntries()); }

void LoadTextTable() { TranslateTexts(ShellTextEntries()); }

}  // namespace qp::shell
