// qpreg: the registrar. The archive manager starts it to change what needs rights or a
// place of its own:
//   qpreg /a                 associate every supported type with the archive manager
//   qpreg /e /A /B           associate the extensions of list A, remove those of list B
//                            (lists of ".ext" joined by ";"; either may be empty)
//   qpreg /r, qpreg /u       register or unregister the context-menu library; machine-wide,
//                            so a user other than root goes through pkexec
//   qpreg --desktop-entry P  print the desktop entry that starts program P (the install uses it)
//   qpreg --mime-package     print the shared MIME info of our own types
//   qpreg --exec-argument P  print P as an argument of a desktop entry's Exec line
// Parameters may also come as one string. Exit code 0 on success, 1 on failure, 2 on a
// command line it does not know.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/launch.h"
#include "platform/mimeapps.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "reg/RegArchive.h"

namespace {

using HRESULT = int;

std::vector<std::string> Tokens(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::stringstream in(argv[i]);
    for (std::string w; in >> w;) out.push_back(w);
  }
  return out;
}

std::vector<std::string> ExtensionList(const std::string& token) {
  std::vector<std::string> out;
  std::stringstream in(token.substr(token.empty() || token[0] != '/' ? 0 : 1));
  for (std::string e; std::getline(in, e, ';');)
    if (!e.empty()) out.push_back(e);
  return out;
}

qp::TRegArchive MainWindowRegistrar() {
  qp::TRegArchive reg;
  reg.SetActivateOnStartup(false);
  reg.SetArcExtensions(qp::MainWindowArcExtensions());
  reg.SetExtDescription("Quillpack");
  reg.SetFileDescription("Quillpack File");
  // The archive manager beside the registrar is the program the types open with.
  reg.SetProgramFile(qp::platform::ProgramDir() + "qparc");
  return reg;
}

int RunElevated(const std::string& verb) {
  const std::string pkexec = qp::platform::FindProgram("pkexec");
  if (pkexec.empty()) {
    std::fprintf(stderr, "qpreg: pkexec is needed to change the machine's registration\n");
    return 1;
  }
  qp::platform::ChildProcess child;
  qp::platform::SpawnOptions opt;
  opt.Program = pkexec;
  opt.Args = {qp::platform::ProgramPath(), verb};
  if (!child.Start(opt)) return 1;
  return child.Finish([](int stream, const char* data, std::size_t size) {
    std::fwrite(data, 1, size, stream == 2 ? stderr : stdout);
  }) == 0 ? 0 : 1;
}

int RegisterContextMenu(bool reg) {
  if (::geteuid() != 0) return RunElevated(reg ? "/r" : "/u");
  const std::string library = qp::platform::ProgramDir() + "libqpshellext64.so";
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "qpreg: %s\n", ::dlerror());
    return 1;
  }
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, reg ? "DllRegisterServer" : "DllUnregisterServer"));
  const int rc = fn && fn() == 0 ? 0 : 1;
  ::dlclose(handle);
  return rc;
}

int Usage() {
  std::fprintf(stderr, "usage: qpreg /a | /e /.ext;... /.ext;... | /r | /u\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> t = Tokens(argc, argv);
  if (t.empty()) return Usage();
  if (t[0] == "--desktop-entry" && argc == 3) {
    std::fputs(qp::QuillpackDesktopEntry(argv[2], qp::QuillpackMimeTypes()).c_str(), stdout);
    return 0;
  }
  if (t[0] == "--exec-argument" && argc == 3) {
    std::fputs(qp::platform::QuoteExecArgument(argv[2]).c_str(), stdout);
    return 0;
  }
  if (t[0] == "--mime-package" && t.size() == 1) {
    std::fputs(qp::OwnMimePackage().c_str(), stdout);
    return 0;
  }
  if ((t[0] == "/r" || t[0] == "/u") && t.size() == 1) return RegisterContextMenu(t[0] == "/r");
  if (t[0] == "/a" && t.size() == 1) return MainWindowRegistrar().AssociateAll() ? 0 : 1;
  if (t[0] == "/e" && t.size() <= 3) {
    qp::TRegArchive reg = MainWindowRegistrar();
    const std::vector<std::string> add = ExtensionList(t.size() > 1 ? t[1] : "");
    const std::vector<std::string> remove = ExtensionList(t.size() > 2 ? t[2] : "");
    bool ok = true;
    // Removals first: two extensions may share a type, and the one kept wins.
    for (const std::string& ext : remove) ok = reg.RemoveAssociation(ext) && ok;
    for (const std::string& ext : add) ok = reg.Associate(ext) && ok;
    return ok ? 0 : 1;
  }
  return Usage();
}
