// qpshellhost: hosts the context-menu library the way a file manager would. It loads the
// library by absolute path, hands it the selection, prints the menu it builds (or shows it
// as a popup menu) and invokes a command; it also registers and unregisters the library.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/registry.h"
#include "shellext/host/HostSide.h"

#ifdef QP_HOST_QT
#include <QApplication>
#include <QCursor>
#include <QMessageBox>

#include "shellext/host/HostPopup.h"
#endif

using namespace qp::shellhost;

namespace {

// The defaults named here repeat the initial values in main (index 0, first 1, flags 0), and 32768
// is the 0x8000 that main adds for the host's own entries, so the text and main change together.
// It goes to stdout for --help and to stderr after an error in the arguments.
const char* const Usage =
    "usage: qpshellhost [options] [--] PATH...\n"
    "       qpshellhost --register | --unregister [--library FILE] [--registry FILE]\n"
    "  --library FILE   the context-menu library (default: the one registered for the class,\n"
    "                   else libqpshellext64.so beside this program)\n"
    "  --registry FILE  the machine registry file to register in and to look in\n"
    "  --flags N        the menu flags (default 0, a normal menu)\n"
    "  --index N        the position the items go to (default 0)\n"
    "  --first N        the first command identifier (default 1)\n"
    "  --prefill N      N entries of the host in the menu (offsets from 32768 on)\n"
    "  --invoke N       invoke the command at offset N after listing the menu\n"
    "  --show           show the menu as a popup menu and invoke the chosen command\n";

// Base 0 lets the prefix choose the notation: "16", "0x10" and "020" all give 16. Empty text,
// trailing characters and values above 32 bits are refused, and out then keeps its old value.
bool ParseNumber(const char* text, uint32_t& out) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (!text[0] || *end || v > 0xFFFFFFFFul) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

std::string HexResult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}


}  // namespace

// The exit status is 2 for arguments it cannot act on, 1 when the library does not load, refuses
// the selection or does not answer S_OK to a command, and 0 otherwise.
int main(int argc, char** argv) {
  std::string library, registry;
  uint32_t flags = CMF_NORMAL, index = 0, first = 1, prefill = 0, invoke = 0;
  bool doInvoke = false, show = false, doRegister = false, doUnregister = false;
  std::vector<std::string> paths;
  bool namesOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Both helpers take the argument after the option and advance the loop's i past it, so that a
    // value is not read again as an option or a path. A lambda cannot return from main, hence the
    // exit.
    auto number = [&](uint32_t& out) {
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], out)) {
        std::cerr << "qpshellhost: " << a << " needs a number\n" << Usage;
        std::exit(2);
      }
      ++i;
    };
    auto text = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::cerr << "qpshellhost: " << a << " needs a value\n" << Usage;
        std::exit(2);
      }
      out = argv[++i];
    };
    // This test comes first so that after "--" even a name such as "--show" is a path. A lone "-"
    // is not a path before that; it ends up as an unknown option.
    if (namesOnly || a.empty() || a[0] != '-') paths.push_back(a);
    else if (a == "--") namesOnly = true;
    else if (a == "--library") text(library);
    else if (a == "--registry") text(registry);
    else if (a == "--flags") number(flags);
    else if (a == "--index") number(index);
    else if (a == "--first") number(first);
    else if (a == "--prefill") number(prefill);
    else if (a == "--invoke") number(invoke), doInvoke = true;
    else if (a == "--show") show = true;
    else if (a == "--register") doRegister = true;
    else if (a == "--unregister") doUnregister = true;
    else if (a == "--help") {
      std::cout << Usage;
      return 0;
    } else {
      std::cerr << "qpshellhost: unknown option " << a << "\n" << Usage;
      return 2;
    }
  }

  // The registry file has to be set before RegisteredLibrary looks in it.
  if (!registry.empty()) qp::platform::SetRegistryFile(qp::platform::RegistryRoot::LocalMachine,
                                                       qp::platform::AbsolutePath(registry));
  // Registering skips the lookup: without --library it takes the file beside this program, not the
  // one an earlier registration names.
  if (library.empty() && !doRegister && !doUnregister) library = RegisteredLibrary();
  if (library.empty()) library = qp::platform::ProgramDir() + "libqpshellext64.so";
  TShellExtLibrary ext(qp::platform::AbsolutePath(library));
  if (!ext.Loaded()) {
    std::cerr << "qpshellhost: " << ext.Error() << "\n";
    return 1;
  }
  if (!registry.empty() && ext.SetRegistryFile) ext.SetRegistryFile(qp::platform::AbsolutePath(registry).c_str());

  if (doRegister || doUnregister) {
    // With both options given, registering wins.
    const HRESULT hr = doRegister ? ext.RegisterServer() : ext.UnregisterServer();
    std::cout << (doRegister ? "register: " : "unregister: ") << HexResult(hr) << "\n";
    return hr == S_OK ? 0 : 1;
  }
  if (paths.empty()) {
    std::cerr << "qpshellhost: no path given\n" << Usage;
    return 2;
  }
  // Full paths, as a file manager hands them; only the root keeps its "/".
  for (std::string& p : paths) {
    p = qp::platform::AbsolutePath(p);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
  }

#ifdef QP_HOST_QT
  // Widgets need a living QApplication, so it is made before the popup and outlives it. It stays
  // null without --show, which the message function below uses to choose between a box and stderr.
  std::unique_ptr<QApplication> app;
  if (show) app = std::make_unique<QApplication>(argc, argv);
#else
  if (show) {
    std::cerr << "qpshellhost: built without a user interface; --show is not available\n";
    return 2;
  }
#endif

  HRESULT hr = S_OK;
  IContextMenu* menu = ext.CreateContextMenu(&hr);
  if (!menu) {
    std::cerr << "qpshellhost: cannot create the context menu: " << HexResult(hr) << "\n";
    return 1;
  }
  int status = 0;
  IShellExtInit* init = nullptr;
  // The object starts with one reference, the host's own, which is given up below whether or not
  // Initialize succeeded. Its destructor is private, so it can only live on the heap and end
  // through Release.
  TDataObject* data = new TDataObject(paths);
  // hr carries the failure of either step, the query or Initialize, to the single test after the
  // release.
  hr = menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init));
  if (Succeeded(hr)) {
    hr = init->Initialize(nullptr, data, nullptr);
    init->Release();
  }
  data->Release();
  if (!Succeeded(hr)) {
    std::cerr << "qpshellhost: the selection was refused: " << HexResult(hr) << "\n";
    menu->Release();
    return 1;
  }

  THostMenu host;
  // The host's identifiers start just above the range offered to the library: with first 1 the
  // library may use 1 to 32768 and the host's entries begin at 32769, which the listing shows as
  // offset 32768. They are inserted first, so --index can place the library's items among them.
  for (uint32_t k = 0; k < prefill; ++k)
    host.InsertMenu(k, MF_BYPOSITION | MF_STRING, first + 0x8000 + k, ("(host entry " + std::to_string(k + 1) + ")").c_str());
  // A success code is printed in decimal because by shell convention it carries a number, one more
  // than the highest offset used; a failure is printed in hexadecimal.
  hr = menu->QueryContextMenu(&host, index, first, first + 0x7FFF, flags);
  std::cout << "result: " << (Succeeded(hr) ? std::to_string(hr) : HexResult(hr)) << "\n"
            << MenuListing(host, first) << std::flush;

  TOwnerWindow owner([&](const std::string& text, const std::string& caption) {
#ifdef QP_HOST_QT
    if (app) {
      QMessageBox::critical(nullptr, QString::fromUtf8(caption.c_str()), QString::fromUtf8(text.c_str()));
      return;
    }
#endif
    std::cerr << caption << ": " << text << "\n";
  });
#ifdef QP_HOST_QT
  if (show && Succeeded(hr)) {
    QMenu popup;
    FillQMenu(popup, host, first);
    // Closing the popup without a choice gives null and leaves an --invoke from the command line
    // in force; a choice replaces its number.
    if (QAction* chosen = popup.exec(QCursor::pos())) {
      invoke = static_cast<uint32_t>(chosen->data().toLongLong());
      doInvoke = true;
    }
  }
#endif
  if (doInvoke) {
    CMINVOKECOMMANDINFO info;
    info.hwnd = &owner;
    // The verb is the offset, not the identifier: with --first 100 the item with identifier 102 is
    // invoked as 2, the number the listing shows.
    info.lpVerb = invoke;
    hr = menu->InvokeCommand(info);
    std::cout << "invoke: " << HexResult(hr) << "\n";
    if (hr != S_OK) status = 1;
  }
  // The object's code lives in the library, so it must be released before ext is destroyed on
  // return and may unload it.
  menu->Release();
  return status;
}
