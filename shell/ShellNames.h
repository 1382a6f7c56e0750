// Paths on the command line and in list files are bytes, and a Linux name need not be valid
// UTF-8. Inside the program they travel as QString; common/ByteNames carries every byte there
// and back.
#pragma once

#include <QStringList>

#include "common/ByteNames.h"

namespace qp::shell {

using qp::NameArguments;
using qp::NameBytes;
using qp::NameText;

}  // namespace qp::shell
