// The verbs the shell helper's main form hands on: adding, mail and the extract-to dialog.
#pragma once

namespace qp::shell {

// Registers the handlers of every such verb; the program calls it before its form starts.
void RegisterShellVerbs();

}  // namespace qp::shell
