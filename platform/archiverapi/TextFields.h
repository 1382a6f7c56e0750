// Small text helpers shared by the archiver libraries and the engine's drivers of them:
// copying a text into a fixed field of a record, and wiping a text that held a secret.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace qp::archivers {

// Copies S into Field, cut to fit, always zero-terminated.
template <std::size_t N>
void CopyField(char (&Field)[N], const std::string& S) {
  const std::size_t n = std::min(S.size(), N - 1);
  std::memcpy(Field, S.data(), n);
  Field[n] = 0;
}

// Overwrites the text's bytes before it is emptied (a password must not linger). The whole
// buffer is wiped: behind a shorter text it may still hold an earlier, longer one.
inline void WipeText(std::string& S) {
  S.resize(S.capacity());
  volatile char* p = S.data();
  for (std::size_t i = 0; i < S.size(); ++i) p[i] = 0;
  S.clear();
}

}  // namespace qp::archivers
