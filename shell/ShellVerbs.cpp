/*
 * Gathers the registration of the add, mail and extract-to verbs in one call.
 */
#include "shell/ShellVerbs.h"

#include "shell/Adding.h"
#include "shell/ExtractTo.h"
#include "shell/Mail.h"

namespace qp::shell {

void RegisterShellVerbs() {
  RegisterAddVerbs();
  RegisterMailVerbs();
  RegisterExtractToVerbs();
}

}  // namespace qp::shell
