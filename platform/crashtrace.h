// What a crash report needs from the system: stacks (the calling thread's, and the stack at
// a fatal signal), demangled names,
// loaded modules, processor, memory and system figures. A fatal signal cannot show a window
// in the process it hit: the handler writes a report file with async-signal-safe calls and
// starts the program again with "--crash-report <file>" to show it, then ends the process
// with the signal's own default action. A fault inside the handler ends it plainly.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qp::platform {

struct TStackFrame {
  std::uintptr_t Address = 0;
  std::string Module;    // the file the address lies in
  std::string Function;  // demangled; empty when unknown
  std::uintptr_t Offset = 0;  // from the start of the function
};

// The calling thread's stack, innermost first, without the `skip` innermost frames.
std::vector<void*> CaptureStack(int skip = 0);
// Names come from each module's own symbol table (local functions too), else the dynamic one.
std::vector<TStackFrame> ResolveStack(const std::vector<void*>& frames);
// A line of backtrace_symbols ("module(symbol+0x1f) [0x4005d0]") as a frame; a line without
// a name ("module(+0x1f30) [...]") is named from the module's symbol table.
TStackFrame ParseSymbolLine(const std::string& line);
std::string Demangle(const std::string& symbol);
// "(00000000004005d0) module: function + 0x1f", the report's stack line.
std::string FormatStackLine(const TStackFrame& frame);

// The kernel's thread id of the caller, and the main thread's (the process id).
long CurrentThreadId();
long MainThreadId();

struct TModule {
  std::uintptr_t Base = 0;
  std::string Path;
};
// The files mapped into a process (the text of /proc/<pid>/maps), each once, by base address.
std::vector<TModule> LoadedModules(const std::string& mapsText);
std::string ReadWholeFile(const std::string& path);

// The report's system figures, as their format strings ask.
struct TSystemFigures {
  std::string OsName, OsDescription;  // "Linux", the distribution's name
  int Major = 0, Minor = 0, Build = 0;
  std::string Bits = "64-Bit", ServicePack;  // the kernel's version string
  std::string CpuVendor, CpuName;
  int CpuMHz = 0;
  std::string CpuFeatures;  // " MMX SSE SSE2 ..." in the report's order
  long long MemoryMiB = 0, FreeMiB = 0;
};
TSystemFigures ReadSystemFigures();
// The processor suffixes for a /proc/cpuinfo "flags" line.
std::string CpuFeatureSuffixes(const std::string& flags);

// A report written by the fatal-signal handler.
struct TFatalReport {
  int Signal = 0;
  long ThreadId = 0, MainThreadId = 0;
  std::uintptr_t FaultAddress = 0;
  std::time_t When = 0;
  std::string Program, WorkDir;
  std::vector<std::string> Arguments;  // the crashed process's command line, program first
  std::vector<std::string> StackLines;  // as backtrace_symbols writes them
  std::string Maps;
};
bool ReadFatalReport(const std::string& file, TFatalReport& report);
std::string SignalName(int signal);

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (each thread gets
// them; an alternate stack is set up for the calling thread so a stack overflow reports too).
// `viewer` is started as `viewer --crash-report <file>`; the handler waits for it.
void InstallFatalSignalHandlers(const std::string& viewer);
void RemoveFatalSignalHandlers();
// Sets up an alternate signal stack for the calling thread (worker threads call it).
void UseAlternateSignalStack();

}  // namespace qp::platform
