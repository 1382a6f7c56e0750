#include "shell/ShellNames.h"

#include "common/ByteNames.h"

namespace qp::shell {

QString NameText(const std::string& bytes) { return qp::NameText(bytes); }

std::string NameBytes(const QString& text) { return qp::NameBytes(text); }

QStringList NameArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << NameText(argv[i]);
  return args;
}

}  // namespace qp::shell
