// InvokeCommand: the program, verb and arguments of each item, the selection list file, and
// starting the program without waiting for it.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shellext/ContextMenu.h"
#include "shellext/ShellIni.h"

extern char** environ;

namespace qp::shellext {

namespace {

enum TArg { aP, aL, aZ, aS, aE, aFZ, aFS };
enum TProgram { prShell, prArc, prSfx };

struct TCommand {
  TProgram Program;
  const char* Verb;  // null: the builder gets the path alone
  std::vector<TArg> Args;
  const char* ErrorText;
  bool PathInError = true;
};

bool UsesListFile(const TCommand& c) {
  for (TArg a : c.Args)
    if (a == aL) return true;
  return false;
}

const char* const AddMail = "Can not add and mail ";
const char* const AddOrMail = "Can not add or Mail ";
const char* const Add = "Can not add ";
const char* const Open = "Can not open ";
const char* const Mail = "Can not mail ";
const char* const Extract = "Can not extract ";

// The commands of each item set, by offset.
const std::vector<TCommand>* Commands(const std::string& menuKind) {
  static const std::vector<TCommand> menu1 = {
      {prShell, "-amex", {aFZ, aL}, AddMail}, {prShell, "-am", {aFZ, aL}, AddMail}, {prShell, "-al", {aFZ, aL}, Add},
      {prShell, "-alsz", {aFS, aL}, Add},     {prShell, "-at", {aZ, aL}, Add}};
  static const std::vector<TCommand> menu2 = {
      {prArc, "-md5", {aP}, Open},         {prShell, "-amex", {aZ, aL}, AddOrMail}, {prShell, "-am", {aZ, aL}, AddOrMail},
      {prShell, "-a", {aZ, aP}, Add},      {prShell, "-asz", {aS, aP}, Add},        {prShell, "-at", {aZ, aL}, Add}};
  static const std::vector<TCommand> menu3 = {{prArc, "-md5", {aP}, Open},
                                              {prShell, "-m", {aP}, Mail},
                                              {prShell, "-e", {aP, aE}, Extract},
                                              {prShell, "-eth", {aP}, Extract},
                                              {prShell, "-et", {aP}, Extract}};
  static const std::vector<TCommand> menu5 = {{prArc, "-md5", {aP}, Open},
                                              {prShell, "-m", {aP}, Mail},
                                              {prSfx, nullptr, {aP}, "Can not start self-extractor", false},
                                              {prShell, "-e", {aP, aE}, Extract},
                                              {prShell, "-eth", {aP}, Extract},
                                              {prShell, "-et", {aP}, Extract}};
  static const std::vector<TCommand> menu6 = {
      {prShell, "-ets", {aL}, Extract},       {prShell, "-ethl", {aL}, Extract},     {prShell, "-etl", {aL}, Extract},
      {prShell, "-amex", {aFZ, aL}, AddMail}, {prShell, "-am", {aFZ, aL}, AddMail},  {prShell, "-al", {aFZ, aL}, Add},
      {prShell, "-alsz", {aFS, aL}, Add},     {prShell, "-at", {aZ, aL}, Add}};
  if (menuKind == "Menu1") return &menu1;
  if (menuKind == "Menu2") return &menu2;
  if (menuKind == "Menu3") return &menu3;
  if (menuKind == "Menu5") return &menu5;
  if (menuKind == "Menu6") return &menu6;
  return nullptr;
}

// Every list file gets a private folder of its own (mode 0700, made with mkdtemp under
// $TMPDIR or /tmp); the receiving program deletes the file and, with it, the folder.
std::string NewListFolder() {
  std::string base = "/tmp";
  struct stat st;
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/' && ::stat(t, &st) == 0 && S_ISDIR(st.st_mode))
    base = t;
  std::string pattern = RemoveTrailingBackslash(base) + "/qp_XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Removes a list file that nobody will read, and its folder.
void DropListFile(const std::string& name) {
  ::unlink(name.c_str());
  ::rmdir(ExtractFilePath(name).c_str());
}

// A new empty file "qp_<random>.tmp" made with O_EXCL in a new private folder; -1 on
// failure (and no folder left behind).
int CreateListFile(std::string& name) {
  const std::string folder = NewListFolder();
  if (folder.empty()) return -1;
  uint32_t r = 0;
  if (::getrandom(&r, sizeof r, 0) != sizeof r) r = static_cast<uint32_t>(::getpid()) * 2654435761u;
  char part[16];
  std::snprintf(part, sizeof part, "%08X", r);
  name = folder + "/qp_" + part + ".tmp";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ::rmdir(folder.c_str());
  return fd;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class TStart { Started, NoFolder, Failed };

// Starts program with args in folder and does not wait: an intermediate child starts the
// program and ends at once, so the program is never left as a zombie of the host. Only
// async-signal-safe calls run after the fork (the host may have threads).
TStart StartDetached(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return TStart::Failed;
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return TStart::Failed;
  }
  if (middle == 0) {
    ::close(report[0]);
    // The host's fork handlers must not run again in a child of a threaded process.
    const pid_t child = ::_Fork();
    if (child == 0) {
      char code = 'D';
      if (::chdir(folder.c_str()) == 0) {
        // Only the three standard descriptors and default signal handling reach the program.
        ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(report[1]) + 1, ~0u, 0);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), environ);
        code = 'E';
      }
      (void)!::write(report[1], &code, 1);
      ::_exit(127);
    }
    ::_exit(child < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  char code = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &code, 1);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return TStart::Failed;
  if (n == 1) return code == 'D' ? TStart::NoFolder : TStart::Failed;
  return TStart::Started;
}

void ShowError(IOwnerWindow* owner, const std::string& text) {
  if (owner) owner->MessageBox(text.c_str(), "Error", MB_ICONERROR);
}

}  // namespace

HRESULT TContextMenu::InvokeCommand(const CMINVOKECOMMANDINFO& info) {
  try {
    return DoInvokeCommand(info);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TContextMenu::DoInvokeCommand(const CMINVOKECOMMANDINFO& info) {
  LibraryDir = LibraryFolder();
  const std::string programs[] = {LibraryDir + "qpshell", LibraryDir + "qparc", LibraryDir + "qpsfx"};
  if (info.lpVerb >= 0x10000) return E_FAIL;
  // Our programs are started by absolute path only: a bare name would be looked for in the
  // item's folder.
  if (LibraryDir.empty() || LibraryDir[0] != '/') return E_FAIL;
  const std::vector<TCommand>* commands = Commands(MenuKind);
  if (!commands) return E_FAIL;
  const std::size_t offset = info.lpVerb & 0xFFFF;
  if (offset >= commands->size()) return E_INVALIDARG;
  const TCommand& command = (*commands)[offset];

  const std::string& p = SelectedPath;
  const std::string errorText = command.PathInError ? command.ErrorText + p : std::string(command.ErrorText);
  const bool listFile = UsesListFile(command);
  std::string list;
  if (listFile) {
    // One path a line: a name holding a line break cannot be handed over whole, and a part
    // of it must not be taken for another path.
    for (const std::string& item : SelectionList) {
      if (item.find_first_of("\r\n") != std::string::npos) {
        ShowError(info.hwnd, errorText);
        return E_FAIL;
      }
      list += item + "\r\n";
    }
    const int fd = CreateListFile(ListFileName);
    if (fd < 0) {
      ShowError(info.hwnd, errorText);
      return E_FAIL;
    }
    const bool written = WriteAll(fd, list);
    if (::close(fd) != 0 || !written) {
      DropListFile(ListFileName);
      ShowError(info.hwnd, errorText);
      return E_FAIL;
    }
  }

  std::vector<std::string> args;
  if (command.Verb) args.push_back(command.Verb);
  const std::string folderPath = ExtractFilePath(p);
  for (TArg a : command.Args) {
    switch (a) {
      case aP: args.push_back(p); break;
      case aL: args.push_back(ListFileName); break;
      case aZ: args.push_back(ChangeFileExt(p, ".zip")); break;
      case aS: args.push_back(ChangeFileExt(p, ".7z")); break;
      case aE: args.push_back(RemoveTrailingBackslash(ChangeFileExt(p, ""))); break;
      case aFZ: args.push_back(folderPath + ChangeFileExt(ExtractFileName(RemoveTrailingBackslash(folderPath)), ".zip")); break;
      case aFS: args.push_back(folderPath + ChangeFileExt(ExtractFileName(RemoveTrailingBackslash(folderPath)), ".7z")); break;
    }
  }

  const TStart started = StartDetached(programs[command.Program], args, folderPath.empty() ? "." : folderPath);
  if (started != TStart::Started && listFile) DropListFile(ListFileName);  // nobody will read it
  if (started == TStart::NoFolder) {
    ShowError(info.hwnd, "Can not set Current dir.");
    return E_FAIL;
  }
  if (started == TStart::Failed) ShowError(info.hwnd, errorText);
  return S_OK;
}

}  // namespace qp::shellext
