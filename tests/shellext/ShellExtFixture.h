// A program folder of its own for each test: a copy of the context-menu library beside
// recording fake programs (qpshell, qparc, qpsfx), a per-user settings folder and a private
// temporary folder, and the selection's files below data/.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "shellext/host/HostSide.h"
#include "tests/support/TestSupport.h"

namespace qp::shellext::test {

using namespace qp::shellhost;

struct TQuery {
  HRESULT Result = E_FAIL;
  std::string Listing;
};

// What a fake program saw: its working folder, its name, whether descriptor 57 was open and
// its mask of ignored signals ("open|closed <hex>"), and its arguments.
struct TRecord {
  std::string Folder, Program, Inherited;
  std::vector<std::string> Args;
};

// A test name from a case's Name: its number and the first 40 letters and digits.
template <class TCase>
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
  std::string name;
  for (const char* p = info.param.Name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return std::to_string(info.index) + "_" + name.substr(0, 40);
}

class ShellExtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    Bin = Root.Sub("bin/");
    Data = Root.Sub("data/");
    for (const char* d : {"bin", "data", "config", "tmp"}) fs::create_directory(Root.Sub(d));
    fs::copy_file(QP_SHELLEXT_LIBRARY, Bin + "libqpshellext64.so");
    SaveEnv("XDG_CONFIG_HOME", Root.Sub("config"));
    SaveEnv("TMPDIR", Root.Sub("tmp"));
    Library = std::make_unique<TShellExtLibrary>(Bin + "libqpshellext64.so");
    ASSERT_TRUE(Library->Loaded()) << Library->Error();
    for (const char* p : {"qpshell", "qparc", "qpsfx"}) AddFakeProgram(p);
  }
  void TearDown() override {
    if (Menu) Menu->Release();
    Menu = nullptr;
    Library.reset();
    for (auto& [name, value] : FSavedEnv) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  void SaveEnv(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    FSavedEnv.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  // A program that writes what it saw, NUL-separated, to record.<name> beside itself.
  void AddFakeProgram(const std::string& name) {
    const std::string file = Bin + name;
    qp::test::WriteFile(file,
                        "#!/bin/sh\n"
                        "out=\"$(dirname \"$0\")/record.${0##*/}\"\n"
                        "[ -e /proc/$$/fd/57 ] && fd=open || fd=closed\n"
                        "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                        "{ printf '%s\\0' \"$PWD\" \"${0##*/}\" \"$fd $ign\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$out.part\"\n"
                        "mv \"$out.part\" \"$out\"\n");
    ::chmod(file.c_str(), 0755);
  }

  // Waits (bounded) for the fake program to have written its record.
  std::optional<TRecord> WaitForRecord(const std::string& program) {
    const std::string file = Bin + "record." + program;
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(file)) return std::nullopt;
    const std::string bytes = qp::test::ReadFile(file);
    std::filesystem::remove(file);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
      parts.push_back(bytes.substr(start, nul - start));
    if (parts.size() < 3) return std::nullopt;
    return TRecord{parts[0], parts[1], parts[2], std::vector<std::string>(parts.begin() + 3, parts.end())};
  }

  std::string SettingsFile() const { return Root.Sub("config/Quillpack/qp.config.ini"); }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(Root.Sub("config/Quillpack"));
    qp::test::WriteFile(SettingsFile(), text);
  }

  // Files (a trailing "/" makes a folder) below data/; returns their full paths.
  std::vector<std::string> MakeItems(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& n : names) {
      std::string p = Data + n;
      std::filesystem::create_directories(std::filesystem::path(p).parent_path());
      if (!n.empty() && n.back() == '/') {
        std::filesystem::create_directories(p);
        p.pop_back();
      } else {
        qp::test::WriteFile(p, "x");
      }
      paths.push_back(p);
    }
    return paths;
  }

  // A new object initialised with the paths; the result of Initialize.
  HRESULT Select(const std::vector<std::string>& paths, bool hasDropList = true) {
    if (Menu) Menu->Release();
    HRESULT hr = E_FAIL;
    Menu = Library->CreateContextMenu(&hr);
    if (!Menu) return hr;
    IShellExtInit* init = nullptr;
    hr = Menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init));
    if (!Succeeded(hr)) return hr;
    TDataObject* data = new TDataObject(paths, hasDropList);
    hr = init->Initialize(nullptr, data, nullptr);
    data->Release();
    init->Release();
    return hr;
  }

  TQuery Query(uint32_t flags = CMF_NORMAL, uint32_t index = 0, uint32_t prefill = 0) {
    THostMenu host;
    for (uint32_t k = 0; k < prefill; ++k)
      host.InsertMenu(k, MF_BYPOSITION, First + 500 + k, ("host " + std::to_string(k + 1)).c_str());
    TQuery q;
    q.Result = Menu->QueryContextMenu(&host, index, First, First + 100, flags);
    q.Listing = MenuListing(host, First);
    return q;
  }

  HRESULT Invoke(uintptr_t verb) {
    CMINVOKECOMMANDINFO info;
    info.hwnd = &Owner;
    info.lpVerb = verb;
    return Menu->InvokeCommand(info);
  }

  static constexpr uint32_t First = 100;
  qp::test::TempDir Root{"qp-shellext"};
  std::string Bin, Data;
  std::unique_ptr<TShellExtLibrary> Library;
  IContextMenu* Menu = nullptr;
  std::vector<std::string> Messages;  // "caption: text"
  TOwnerWindow Owner{[this](const std::string& text, const std::string& caption) {
    Messages.push_back(caption + ": " + text);
  }};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSavedEnv;
};

}  // namespace qp::shellext::test
