#pragma once
#include <QString>
#include <ostream>
#include <string>

namespace qptest {
void EnsureApp();  // one QApplication for the whole test program (offscreen)
}

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
