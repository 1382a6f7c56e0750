// The key-value tree that stands in for the system registry: one text file per root, the
// current user's under $XDG_CONFIG_HOME/Quillpack (else ~/.config/Quillpack), the machine's
// under /etc/xdg/Quillpack (writable only by root). Key paths use "\" between their parts and
// compare without regard to ASCII case. The file holds "[key path]" lines, each followed by
// "name=value" lines; "\", "=" and line breaks inside names and values are escaped.
#pragma once

#include <string>
#include <vector>

namespace qp::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The file of a root.
std::string RegistryFile(RegistryRoot Root);
// Tests point a root at another file; empty restores the default.
void SetRegistryFile(RegistryRoot Root, const std::string& Path);

bool RegistryKeyExists(RegistryRoot Root, const std::string& Key);
// Makes the key (and its parents); true when it exists afterwards.
bool RegistryCreateKey(RegistryRoot Root, const std::string& Key);
// False when the key or the value is missing.
bool RegistryReadString(RegistryRoot Root, const std::string& Key, const std::string& Name, std::string& Value);
bool RegistryWriteString(RegistryRoot Root, const std::string& Key, const std::string& Name, const std::string& Value);
// The value names of a key, in file order.
std::vector<std::string> RegistryValueNames(RegistryRoot Root, const std::string& Key);

}  // namespace qp::platform
