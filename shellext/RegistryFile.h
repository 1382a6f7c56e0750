// The few registry writes the library makes itself, in the registry stand-in's text form
// (platform/RegistryText.h, header only: nothing of ours is linked) and under the same lock
// file, so that the stand-in reads back what is written here.
#pragma once

#include <string>

namespace qp::shellext {

// The machine root's file: /etc/xdg/Quillpack/registry unless pointed elsewhere.
std::string MachineRegistryFile();
void SetMachineRegistryFile(const std::string& file);

// Makes the key (and its parents) and sets the value; false when the file cannot be written.
bool RegWriteString(const std::string& key, const std::string& name, const std::string& value);
// Removes the key with its subkeys; a missing key is no failure.
bool RegDeleteKey(const std::string& key);

}  // namespace qp::shellext
