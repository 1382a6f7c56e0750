/*
 * Turns raw stack addresses into named frames, and carries a crash from the process it hit to the
 * one that shows it. InstallFatalSignalHandlers fills fixed buffers and registers FatalHandler,
 * which writes a text file of header fields, arguments, memory map and stack, then starts the
 * viewer on it and waits. ReadFatalReport parses that file, so both sides must keep the same
 * markers and keys. ResolveStack names live addresses and ParseSymbolLine names stack lines in
 * text form, both through a cache of symbol tables kept under a lock. The remaining functions
 * parse /proc text and system calls into plain figures.
 */
#include "platform/crashtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/paths.h"

namespace qp::platform {

namespace {

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  // Blank or empty text ends here; past this line a non-blank character exists, so the search from
  // the end must succeed. In " ab " the first is at 1 and the last at 2, which gives 2 - 1 + 1 = 2
  // characters.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The function symbols of an ELF file, from its full symbol table when it has one (local
// functions included), else from its dynamic one.
struct TSymbol {
  // Start is the value the file itself states: it counts from the load base in a
  // position-independent file and is an absolute address otherwise.
  std::uint64_t Start = 0, Size = 0;
  std::string Name;
};
struct TSymbolTable {
  bool Relative = true;  // a position-independent file: addresses count from its load base
  std::vector<TSymbol> Symbols;  // by start
};

// Maps the file and copies the names out, so the mapping can be dropped before returning. A file
// that cannot be opened, is shorter than an ELF header or fails a check gives an empty table,
// which LookupSymbol treats as no name found.
TSymbolTable LoadSymbols(const std::string& path) {
  TSymbolTable table;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return table;
  struct stat st {};
  void* map = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Elf64_Ehdr)))
    map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  // The mapping outlives the descriptor, so the file is already closed here and the pointer is the
  // one thing left to release.
  if (map == MAP_FAILED) return table;
  const auto* base = static_cast<const unsigned char*>(map);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Compares by subtraction so that off + len cannot overflow: with size 100, off 90 and len 20
  // the test is 20 <= 10, false. The first half must come first, or size - off could wrap.
  auto inside = [size](std::uint64_t off, std::uint64_t len) { return off <= size && len <= size - off; };
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  // The section table is read in place through the 64-bit structures, so the class, the entry size
  // and the table's whole extent are checked before the first entry is touched.
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
      eh->e_shentsize == sizeof(Elf64_Shdr) && inside(eh->e_shoff, std::uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr))) {
    table.Relative = eh->e_type == ET_DYN;
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    const Elf64_Shdr* symtab = nullptr;
    for (int want : {SHT_SYMTAB, SHT_DYNSYM}) {
      for (unsigned i = 0; i < eh->e_shnum && !symtab; ++i)
        if (sh[i].sh_type == static_cast<unsigned>(want)) symtab = &sh[i];
      if (symtab) break;
    }
    // For a symbol table sh_link is the section index of its string table; an index past the last
    // section leaves the result empty.
    if (symtab && symtab->sh_link < eh->e_shnum && inside(symtab->sh_offset, symtab->sh_size)) {
      const Elf64_Shdr& strtab = sh[symtab->sh_link];
      if (inside(strtab.sh_offset, strtab.sh_size)) {
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + symtab->sh_offset);
        const char* strings = reinterpret_cast<const char*>(base + strtab.sh_offset);
        for (std::uint64_t i = 0; i < symtab->sh_size / sizeof(Elf64_Sym); ++i) {
          const Elf64_Sym& s = syms[i];
          // Leaves out data symbols, functions imported from another module (undefined here, so
          // without a usable address) and names that would start outside the string table.
          if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_value == 0 || s.st_shndx == SHN_UNDEF ||
              s.st_name >= strtab.sh_size)
            continue;
          const char* name = strings + s.st_name;
          // The length is bounded by what is left of the string table, so a last name without a
          // terminator does not read past it.
          table.Symbols.push_back({s.st_value, s.st_size, std::string(name, ::strnlen(name, strtab.sh_size - s.st_name))});
        }
      }
    }
  }
  ::munmap(map, static_cast<size_t>(st.st_size));
  // LookupSymbol searches by bisection and needs this order.
  std::sort(table.Symbols.begin(), table.Symbols.end(),
            [](const TSymbol& a, const TSymbol& b) { return a.Start < b.Start; });
  return table;
}

// Loads a path's table on first use and keeps it for the life of the process, an empty one
// included, so a file that failed is not tried again. The reference stays valid after the lock is
// released: a map does not move its nodes on insertion, and nothing is erased here.
const TSymbolTable& SymbolsOf(const std::string& path) {
  static std::mutex lock;
  static std::map<std::string, TSymbolTable> cache;
  std::lock_guard<std::mutex> g(lock);
  auto it = cache.find(path);
  if (it == cache.end()) it = cache.emplace(path, LoadSymbols(path)).first;
  return it->second;
}

// Names the function holding `address` (relative to the module's load base for a
// position-independent module). A return address is looked up one byte back, so that a call
// at a function's end still counts for it.
bool LookupSymbol(const std::string& module, std::uint64_t loadBase, std::uint64_t address, TStackFrame& frame) {
  if (module.empty() || address == 0) return false;
  const TSymbolTable& table = SymbolsOf(module);
  // With load base 0x400000 and address 0x401050, `at` is 0x104f. A function at 0x1000 of size
  // 0x50 has its last byte there, so it is chosen, and Offset below becomes 0x104f + 1 - 0x1000 =
  // 0x50. An address of 0 was refused above because the subtraction would wrap.
  const std::uint64_t at = (table.Relative ? address - loadBase : address) - 1;
  // Finds the first symbol that starts after `at`; the one before it is the candidate. When there
  // is none before it, the address lies below the first function.
  auto it = std::upper_bound(table.Symbols.begin(), table.Symbols.end(), at,
                             [](std::uint64_t a, const TSymbol& s) { return a < s.Start; });
  if (it == table.Symbols.begin()) return false;
  --it;
  // A gap between functions gets no name. A symbol of size 0 is counted as one byte long, so it
  // can still match at its very start.
  if (at >= it->Start + std::max<std::uint64_t>(it->Size, 1)) return false;
  frame.Function = Demangle(it->Name);
  frame.Offset = at + 1 - it->Start;
  return true;
}

}  // namespace

// Takes at most 128 frames. The minimum keeps the start inside the captured range: of 5 frames,
// skip 1 leaves 3, and skip 9 leaves an empty vector.
std::vector<void*> CaptureStack(int skip) {
  void* frames[128];
  const int n = ::backtrace(frames, 128);
  const int first = std::min(n, skip + 1);  // this function too
  return std::vector<void*>(frames + first, frames + n);
}

std::string Demangle(const std::string& symbol) {
  int status = 0;
  char* out = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  // A name that is not mangled, such as a plain C function's, comes back unchanged.
  if (status != 0 || !out) return symbol;
  std::string s = out;
  // __cxa_demangle returns a buffer from malloc that the caller owns, hence the copy first and
  // free rather than delete.
  std::free(out);
  return s;
}

// Gives one frame per address, in the same order. An address outside any loaded module keeps its
// Address with the other fields empty.
std::vector<TStackFrame> ResolveStack(const std::vector<void*>& frames) {
  std::vector<TStackFrame> out;
  for (void* p : frames) {
    TStackFrame f;
    f.Address = reinterpret_cast<std::uintptr_t>(p);
    Dl_info info{};
    if (::dladdr(p, &info) != 0) {
      if (info.dli_fname) f.Module = info.dli_fname;
      // The frame is both source and result here: LookupSymbol reads Module and writes just
      // Function and Offset, and those only on success, so the fallback below starts with both
      // untouched.
      if (LookupSymbol(f.Module, reinterpret_cast<std::uintptr_t>(info.dli_fbase), f.Address, f)) {
        // found in the module's own symbol table
      } else if (info.dli_sname) {
        f.Function = Demangle(info.dli_sname);
        f.Offset = f.Address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
      }
    }
    out.push_back(f);
  }
  return out;
}

// Takes the line apart by its brackets: "lib.so(run+0x1f) [0x4005d0]" gives Module "lib.so",
// Function "run", Offset 0x1f and Address 0x4005d0. Parts that are absent leave their fields at
// the defaults.
TStackFrame ParseSymbolLine(const std::string& line) {
  TStackFrame f;
  const size_t open = line.find('(');
  const size_t close = line.find(')', open == std::string::npos ? 0 : open);
  const size_t bracket = line.rfind('[');
  if (bracket != std::string::npos) f.Address = std::strtoull(line.c_str() + bracket + 1, nullptr, 16);
  // Without a pair of parentheses there is no symbol part, so the text before the address is taken
  // as the module.
  if (open == std::string::npos || close == std::string::npos) {
    f.Module = Trim(line.substr(0, bracket == std::string::npos ? line.size() : bracket));
    return f;
  }
  f.Module = line.substr(0, open);
  const std::string inner = line.substr(open + 1, close - open - 1);
  const size_t plus = inner.rfind('+');
  // When there is no '+', `plus` is npos and substr takes the whole inner text as the name; Offset
  // then stays 0.
  const std::string name = inner.substr(0, plus);
  if (name.empty() && plus != std::string::npos) {
    // "(+0x1234)": no exported name; the offset counts from the module's load base.
    LookupSymbol(f.Module, 0, std::strtoull(inner.c_str() + plus + 1, nullptr, 16), f);
  } else if (!name.empty()) {
    f.Function = Demangle(name);
    if (plus != std::string::npos) f.Offset = std::strtoull(inner.c_str() + plus + 1, nullptr, 16);
  }
  return f;
}

std::string FormatStackLine(const TStackFrame& frame) {
  char addr[32];
  std::snprintf(addr, sizeof addr, "(%016llx) ", static_cast<unsigned long long>(frame.Address));
  std::string line = addr;
  const size_t slash = frame.Module.rfind('/');
  line += (slash == std::string::npos ? frame.Module : frame.Module.substr(slash + 1)) + ": ";
  // An unknown function ends the line with "?" and shows no offset, which would have nothing to
  // count from.
  if (frame.Function.empty()) return line + "?";
  char off[32];
  std::snprintf(off, sizeof off, " + 0x%llx", static_cast<unsigned long long>(frame.Offset));
  return line + frame.Function + off;
}

long CurrentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }
long MainThreadId() { return static_cast<long>(::getpid()); }

// Reads to the end of the stream instead of asking for a size, since /proc files report 0. A file
// that cannot be opened gives an empty string, the same as an empty file.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file usually has several lines, one per mapped segment; the lowest start among them is kept as
// its base. The map is ordered by path, so the result is sorted again by address.
std::vector<TModule> LoadedModules(const std::string& mapsText) {
  std::map<std::string, std::uintptr_t> lowest;
  std::stringstream in(mapsText);
  for (std::string line; std::getline(in, line);) {
    std::stringstream ls(line);
    std::string range, perms, offset, dev, inode;
    ls >> range >> perms >> offset >> dev >> inode;
    std::string path;
    // The rest of the line is taken whole, so a path with blanks in it stays in one piece.
    std::getline(ls, path);
    path = Trim(path);
    // Drops anonymous memory, which has no path, and entries such as [heap] or [stack], which are
    // not files.
    if (path.empty() || path[0] != '/') continue;
    // The range reads "start-end"; the conversion stops at the dash and so yields the start.
    const std::uintptr_t base = std::strtoull(range.c_str(), nullptr, 16);
    auto [it, added] = lowest.emplace(path, base);
    if (!added) it->second = std::min(it->second, base);
  }
  std::vector<TModule> modules;
  for (const auto& [path, base] : lowest) modules.push_back({base, path});
  std::sort(modules.begin(), modules.end(), [](const TModule& a, const TModule& b) { return a.Base < b.Base; });
  return modules;
}

std::string CpuFeatureSuffixes(const std::string& flags) {
  std::stringstream in(flags);
  std::vector<std::string> have;
  for (std::string f; in >> f;) have.push_back(f);
  // Compares whole words: "sse2" in the flags does not count as "sse".
  auto has = [&](const char* f) { return std::find(have.begin(), have.end(), f) != have.end(); };
  static const std::pair<const char*, const char*> order[] = {
      {"mmxext", " MMXex"}, {"mmx", " MMX"},       {"sse", " SSE"},        {"sse2", " SSE2"},
      {"pni", " SSE3"},     {"ssse3", " SSSE3"},   {"sse4a", " SSE4A"},    {"sse4_1", " SSE4B"},
      {"sse4_2", " SSE4.2"}, {"3dnowext", " 3DNow!ex"}, {"3dnow", " 3DNow!"}, {"lm", " 64 bits"},
      {"nx", " DEP"}};
  std::string out;
  // The result follows the table's order, not that of the flags: "sse2 mmx" gives " MMX SSE2".
  for (const auto& [flag, suffix] : order)
    if (has(flag)) out += suffix;
  return out;
}

// Each source is read independently, and one that fails leaves its fields at their defaults, so
// callers get a usable structure in any case.
TSystemFigures ReadSystemFigures() {
  TSystemFigures s;
  utsname u{};
  if (::uname(&u) == 0) {
    s.OsName = u.sysname;
    s.ServicePack = u.version;
    // Parsing stops at the first mismatch: "6.8.0-31-generic" gives 6, 8 and 0, and a shorter
    // release leaves the remaining numbers at 0.
    std::sscanf(u.release, "%d.%d.%d", &s.Major, &s.Minor, &s.Build);
    s.Bits = std::strcmp(u.machine, "x86_64") == 0 || std::strcmp(u.machine, "aarch64") == 0 ? "64-Bit" : "32-Bit";
  }
  std::stringstream os(ReadWholeFile("/etc/os-release"));
  for (std::string line; std::getline(os, line);)
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      // 12 is the length of "PRETTY_NAME="; the quotes around the value are removed next.
      s.OsDescription = line.substr(12);
      s.OsDescription.erase(std::remove(s.OsDescription.begin(), s.OsDescription.end(), '"'), s.OsDescription.end());
    }
  std::stringstream cpu(ReadWholeFile("/proc/cpuinfo"));
  for (std::string line; std::getline(cpu, line);) {
    const size_t colon = line.find(':');
    // A line without a colon is the blank one that closes a processor's block. It ends the loop
    // once a model name is known and is passed over before that.
    if (colon == std::string::npos) {
      if (!s.CpuName.empty()) break;  // the first processor is enough
      continue;
    }
    const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (key == "vendor_id") s.CpuVendor = value;
    else if (key == "model name") s.CpuName = value;
    else if (key == "cpu MHz") s.CpuMHz = static_cast<int>(std::lround(std::atof(value.c_str())));
    else if (key == "flags") s.CpuFeatures = CpuFeatureSuffixes(value);
  }
  struct sysinfo si{};
  if (::sysinfo(&si) == 0) {
    // Widens first, then multiplies, then shifts: 4194304 units of 4096 bytes are 17179869184
    // bytes, and >> 20 makes that 16384 MiB.
    s.MemoryMiB = static_cast<long long>(si.totalram) * si.mem_unit >> 20;
    s.FreeMiB = static_cast<long long>(si.freeram) * si.mem_unit >> 20;
  }
  return s;
}

std::string SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "signal " + std::to_string(signal);
  }
}

// ---- the fatal-signal handler ------------------------------------------------------------
// Everything it uses is prepared at installation; inside it only async-signal-safe calls run.

namespace {

// Installing, removing and the handler's own reset walk this one list, so a signal added here is
// covered by the three of them.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Fixed buffers, filled before the handlers are registered, because the handler must not allocate
// or read the environment.
char g_viewer[PATH_MAX];
char g_template[PATH_MAX];
char g_program[PATH_MAX];
// Set on the handler's first entry, so that a later one can tell that a report is already under
// way. The type is one a signal handler may access.
volatile sig_atomic_t g_inHandler = 0;
bool g_installed = false;

// Repeats after a partial write and gives up on an error, since the handler has nowhere to report
// it.
void Put(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    const ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Formats by hand because snprintf is not on the list of async-signal-safe functions. Digits are
// filled in from the end of the buffer: 255 in base 16 stores 'f' twice and prints "ff". The loop
// runs at least once, so 0 prints "0". The base must not exceed 16, the number of digit
// characters.
void PutNumber(int fd, unsigned long long v, int base = 10) {
  char buf[32];
  int i = sizeof buf - 1;
  buf[i] = 0;
  do {
    buf[--i] = "0123456789abcdef"[v % static_cast<unsigned>(base)];
    v /= static_cast<unsigned>(base);
  } while (v && i > 0);
  Put(fd, buf + i);
}

void PutField(int fd, const char* key, unsigned long long v, int base = 10) {
  Put(fd, key);
  PutNumber(fd, v, base);
  Put(fd, "\n");
}

// Copies a file whose length is not known beforehand (a /proc file).
void CopyFile(int fd, const char* path) {
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buf[4096];
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) {
    // Turns each zero byte into a line end, so that ReadFatalReport gets one argument per line.
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] == '\0') buf[i] = '\n';  // the command line's separators
    if (::write(fd, buf, static_cast<size_t>(n)) != n) break;
  }
  ::close(in);
}

void FatalHandler(int sig, siginfo_t* info, void*) {
  // Entered again while a report is being written: end the process instead of starting a second
  // report.
  if (g_inHandler) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
  }
  g_inHandler = 1;
  // From here a fault of any kind ends the program plainly.
  for (int s : kFatalSignals) ::signal(s, SIG_DFL);
  char path[PATH_MAX];
  // mkstemp overwrites the X's in place, so it works on a copy, which afterwards holds the real
  // name to hand to the viewer.
  std::memcpy(path, g_template, sizeof path);
  const int fd = ::mkstemp(path);
  if (fd >= 0) {
    Put(fd, "QPCRASH\n");
    PutField(fd, "signal=", static_cast<unsigned>(sig));
    PutField(fd, "thread=", static_cast<unsigned long long>(::syscall(SYS_gettid)));
    PutField(fd, "main=", static_cast<unsigned long long>(::getpid()));
    // Written in base 16, as ReadFatalReport expects for this key; the other numbers are decimal.
    PutField(fd, "address=", reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr), 16);
    PutField(fd, "time=", static_cast<unsigned long long>(::time(nullptr)));
    Put(fd, "program=");
    Put(fd, g_program);
    Put(fd, "\n");
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) {
      Put(fd, "cwd=");
      Put(fd, cwd);
      Put(fd, "\n");
    }
    Put(fd, "--args\n");
    CopyFile(fd, "/proc/self/cmdline");
    // The command line ends in a zero byte that CopyFile has turned into a line end, so this
    // marker starts on a line of its own.
    Put(fd, "--maps\n");
    CopyFile(fd, "/proc/self/maps");
    Put(fd, "--stack\n");
    void* frames[128];
    const int n = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
    // The system call itself: the library's fork takes the allocator's locks first, and a
    // crash inside malloc leaves one of them taken for good.
    const pid_t child = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr));
    // In the child execl returns only when it fails, and _exit then leaves without running the
    // exit handlers copied from the crashed process.
    if (child == 0) {
      ::execl(g_viewer, g_viewer, "--crash-report", path, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Keeps the crashed process in place until the viewer has ended; a wait interrupted by a
    // signal is taken up again. If no child could be made, the program goes straight on to its
    // end.
    if (child > 0) {
      int status;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // The kernel blocks a signal while its handler runs, so raise alone would leave it pending.
  // Unblocking it lets the default action, restored above, end the process with the original
  // signal.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

// After a stack overflow the ordinary stack has no room for a handler, so the thread gets 256 KiB
// of its own. A filled vector marks the thread as done, and it must not be resized later because
// the kernel keeps the address.
void UseAlternateSignalStack() {
  static thread_local std::vector<char> stack;
  if (!stack.empty()) return;
  stack.resize(256 * 1024);
  stack_t ss{};
  ss.ss_sp = stack.data();
  ss.ss_size = stack.size();
  ::sigaltstack(&ss, nullptr);
}

// The order matters: the buffers, the unwinder and the alternate stack must be ready before
// sigaction, since a fatal signal may arrive right after it.
void InstallFatalSignalHandlers(const std::string& viewer) {
  std::snprintf(g_viewer, sizeof g_viewer, "%s", viewer.c_str());
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, as it would depend on the working folder at the moment of the
  // crash.
  std::snprintf(g_template, sizeof g_template, "%s/qp-crash-XXXXXX", tmp && tmp[0] == '/' ? tmp : "/tmp");
  std::snprintf(g_program, sizeof g_program, "%s", ProgramPath().c_str());
  void* warm[2];
  ::backtrace(warm, 2);  // loads the unwinder now, not inside the handler
  UseAlternateSignalStack();
  struct sigaction sa{};
  sa.sa_sigaction = FatalHandler;
  // SA_SIGINFO passes the fault address to the handler, and SA_ONSTACK makes it run on the
  // alternate stack.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kFatalSignals) ::sigaction(s, &sa, nullptr);
  g_inHandler = 0;
  g_installed = true;
}

// Puts back the system's default actions, not handlers that were there before installation.
// Without an installation it does nothing.
void RemoveFatalSignalHandlers() {
  if (!g_installed) return;
  for (int s : kFatalSignals) ::signal(s, SIG_DFL);
  g_installed = false;
}

// Adds to the lists and to Maps without clearing them, so `report` should be a fresh one. Fields
// whose keys are absent keep their defaults.
bool ReadFatalReport(const std::string& file, TFatalReport& report) {
  const std::string text = ReadWholeFile(file);
  std::stringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "QPCRASH") return false;
  enum { Header, Args, Maps, Stack } part = Header;
  while (std::getline(in, line)) {
    if (line == "--args") { part = Args; continue; }
    if (line == "--maps") { part = Maps; continue; }
    if (line == "--stack") { part = Stack; continue; }
    switch (part) {
      case Header: {
        // Splits at the first '=', so a program path or folder may itself contain one.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) break;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "signal") report.Signal = std::atoi(value.c_str());
        else if (key == "thread") report.ThreadId = std::atol(value.c_str());
        else if (key == "main") report.MainThreadId = std::atol(value.c_str());
        else if (key == "address") report.FaultAddress = std::strtoull(value.c_str(), nullptr, 16);
        else if (key == "time") report.When = static_cast<std::time_t>(std::atoll(value.c_str()));
        else if (key == "program") report.Program = value;
        else if (key == "cwd") report.WorkDir = value;
        break;
      }
      case Args: if (!line.empty()) report.Arguments.push_back(line); break;
      // getline strips the line end; it is put back so that LoadedModules can read the text as it
      // reads /proc.
      case Maps: report.Maps += line + "\n"; break;
      case Stack: if (!line.empty()) report.StackLines.push_back(line); break;
    }
  }
  // A file with the right first line but no signal number counts as no report.
  return report.Signal != 0;
}

}  // namespace qp::platform
