// Helpers for the component cipher library tests: random data, hex, and running the
// openssl command line as an oracle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qcctest {

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed);
std::string Hex(const void* p, std::size_t n);
std::string Hex(const std::vector<std::uint8_t>& v);
std::vector<std::uint8_t> Unhex(const std::string& hex);

// Runs a program (absolute path, argument vector, no shell) with input on stdin and
// returns its stdout; exitCode receives the exit status.
std::string RunTool(const std::vector<std::string>& argv, const std::string& input, int& exitCode);

}  // namespace qcctest
