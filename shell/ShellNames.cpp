/*
 * Collects the arguments after the program name, keeping their order.
 */
#include "shell/ShellNames.h"

namespace qp::shell {

QStringList NameArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << NameText(argv[i]);
  return args;
}

}  // namespace qp::shell
