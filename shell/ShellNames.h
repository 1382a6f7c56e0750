// Paths on the command line and in list files are bytes, and a Linux name need not be valid
// UTF-8. Inside the program they travel as QString; these two (common/ByteNames) carry every
// byte there and back.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace qp::shell {

// Valid UTF-8 is decoded as usual; every byte that is not part of a valid sequence becomes
// the lone low surrogate U+DC00 + byte, which no decoded text can hold.
QString NameText(const std::string& bytes);

// The exact inverse of NameText.
std::string NameBytes(const QString& text);

// The program's arguments after its own path, each through NameText.
QStringList NameArguments(int argc, char** argv);

}  // namespace qp::shell
