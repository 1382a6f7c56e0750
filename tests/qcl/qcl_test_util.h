// Small helpers shared by the cipher library tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "crypto/qcl/qclLibrary.h"

namespace qcltest {

inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

inline std::string Hex(const std::string& s) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

inline std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// The exception text of a call that must raise EQCLException ("" when it raised nothing).
template <typename F>
std::string QclError(F&& f) {
  try {
    f();
  } catch (const qcl::EQCLException& e) {
    return e.what();
  }
  return std::string();
}

// Runs a shell command line built only from fixed text and our own temporary paths.
inline std::string RunCapture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The library as the program sets it up; repeated calls change nothing.
inline void SetUpLibrary() { qcl::InitCipherLibrary(); }

}  // namespace qcltest
