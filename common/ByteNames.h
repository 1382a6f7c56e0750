// File and entry names are bytes, and a Linux name need not be valid UTF-8. Inside the
// programs they travel as QString; these two carry every byte there and back, so a name read
// from an archive or a command line still names its file or entry when it comes back.
#pragma once

#include <QString>
#include <string>

namespace qp {

// Valid UTF-8 is decoded as usual; every byte that is not part of a valid sequence becomes
// the lone low surrogate U+DC00 + byte, which no decoded text can hold.
QString NameText(const std::string& bytes);

// The exact inverse of NameText.
std::string NameBytes(const QString& text);

}  // namespace qp
