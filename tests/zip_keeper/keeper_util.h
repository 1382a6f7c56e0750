// Shared helpers of the ZipKeeper tests: archives made by the zip tools, the peers' verdicts,
// the records of a file, and a scripted engine host.
#pragma once

#include <string>
#include <vector>

#include "engine/base/EngineHost.h"
#include "engine/records/ZipRecords.h"

namespace kt {

// Runs a program (absolute path first) in Cwd; its output with its errors.
int Run(const std::vector<std::string>& Argv, std::string* Out = nullptr, const std::string& Cwd = {});
bool Have(const std::string& Program);
// "zip -q ARGS..." in Cwd; false (with a test failure) when zip fails.
bool Zip(const std::string& Cwd, std::vector<std::string> Args);
// unzip -t passes.
bool UnzipOk(const std::string& Zip);
// The names zipnote shows, in directory order.
std::vector<std::string> ZipnoteNames(const std::string& Zip);
// The central records of a zip file.
std::vector<TZipCentralEntry> Central(const std::string& Zip, TZipDirInfo* Info = nullptr);

// Answers the engine's questions from a list (Cancel when it runs out) and keeps them.
struct ScriptedHost : TEngineHost {
  std::vector<TEngineMsgButton> Replies;
  std::vector<TEngineQuestion> Asked;
  TEngineHost* Old = nullptr;
  ScriptedHost() { Old = SetEngineHost(this); }
  ~ScriptedHost() override { SetEngineHost(Old); }
  TEngineMsgButton AskQuestion(const TEngineQuestion& Q) override;
};

}  // namespace kt
