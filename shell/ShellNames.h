// Paths on the command line and in list files are bytes, and a Linux name need not be valid
// UTF-8. Inside the program they travel as QString; the two of common/ByteNames carry every
// byte there and back.
#pragma once

#include <QStringList>

#include "common/ByteNames.h"

namespace qp::shell {

using qp::NameBytes;
using qp::NameText;

// The program's arguments after its own path, each through NameText.
QStringList NameArguments(int argc, char** argv);

}  // namespace qp::shell
