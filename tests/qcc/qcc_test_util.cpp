/*
 * Supplies the tests with repeatable random bytes, hex conversion in both directions and a way to
 * run an outside program. The program runs in a forked child joined to the parent by two pipes:
 * the parent writes all input, closes that pipe, reads the output to its end and then collects the
 * exit status.
 */
#include "qcc_test_util.h"

#include <random>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace qcctest {

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

std::string Hex(const void* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    const auto* b = static_cast<const std::uint8_t*>(p);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

std::string Hex(const std::vector<std::uint8_t>& v) { return Hex(v.data(), v.size()); }

std::vector<std::uint8_t> Unhex(const std::string& hex) {
    std::vector<std::uint8_t> v;
    // An odd last digit is dropped: "abc" gives the single byte 0xAB.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return v;
}

std::string RunTool(const std::vector<std::string>& argv, const std::string& input, int& exitCode) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        // A write end left open in the child would keep its own stdin from reaching end of file.
        close(in[1]);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached when execv fails; _exit skips the parent's exit handlers and buffered output.
        _exit(127);
    }
    close(in[0]);
    // Otherwise the read loop below would never see end of file.
    close(out[1]);
    // Inputs are small (well below a pipe's buffer), so writing first cannot block.
    std::size_t done = 0;
    while (done < input.size()) {
        const ssize_t w = write(in[1], input.data() + done, input.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    close(in[1]);
    std::string result;
    char buf[4096];
    ssize_t r;
    while ((r = read(out[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(r));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace qcctest
