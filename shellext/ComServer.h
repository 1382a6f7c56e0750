// The server side of the library: live objects and locks, the class factory, registration.
#pragma once

#include <string>

#include "shellext/ShellExtApi.h"

namespace qp::shellext {

// Writes or removes the registry entries of the context-menu class; false when a step failed
// (the entries written before it stay).
bool UpdateRegistry(bool doRegister);

}  // namespace qp::shellext
