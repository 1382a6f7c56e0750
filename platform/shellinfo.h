// What the desktop knows about a file name (type name, icon). The engine has no desktop
// of its own: a program with a user interface installs providers; without them the
// engine's fallbacks apply.
#pragma once

#include <functional>
#include <string>

namespace qp::platform {

// Type name for a file name ("" when unknown).
using TypeNameProvider = std::function<std::string(const std::string& fileName)>;
// Icon index for a file name in the program's icon list (-1 when unknown).
using IconIndexProvider = std::function<int(const std::string& fileName)>;

void SetTypeNameProvider(TypeNameProvider provider);
void SetIconIndexProvider(IconIndexProvider provider);

std::string ShellTypeName(const std::string& fileName);  // "" without a provider
int ShellIconIndex(const std::string& fileName);         // -1 without a provider

}  // namespace qp::platform
