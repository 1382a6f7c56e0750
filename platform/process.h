// Starting outside programs: an argument vector and an absolute path, never a shell. The
// child's standard output and error come back through pipes; its standard input is either
// nothing or a channel the caller writes (how passwords reach a child: never in its argument
// vector or environment).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qp::platform {

struct SpawnOptions {
  std::string Program;                 // absolute path of the program
  std::vector<std::string> Args;       // the arguments after the program's own name
  std::string WorkDir;                 // the child's current folder; empty: this process's
  std::vector<std::string> SetEnv;     // "NAME=value" entries added to (or replacing in) the environment
  bool StdinChannel = false;           // true: WriteStdin feeds the child; false: it reads nothing
  bool MergeStderr = false;            // standard error joins standard output
  bool NewSession = false;             // no controlling terminal: questions are read from standard input
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // a child still running is ended
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program. Only the three standard descriptors reach the child. False (errno
  // set) when it could not be started.
  bool Start(const SpawnOptions& Options);
  pid_t Pid() const { return FPid; }
  bool Running() const { return FPid > 0 && !FReaped; }

  // Writes to the child's standard input; false when the child has gone (no signal is
  // raised). CloseStdin gives the child the end of its input.
  bool WriteStdin(const void* Data, std::size_t Size);
  void CloseStdin();

  // Waits up to TimeoutMs (-1: no limit) for output and hands each piece to Sink (stream 1
  // standard output, 2 standard error). Returns false once the child has ended and all its
  // output was read (its status is then known), true while it runs.
  using OutputSink = std::function<void(int Stream, const char* Data, std::size_t Size)>;
  bool Pump(int TimeoutMs, const OutputSink& Sink);

  // Reads everything until the child ends; returns ExitCode().
  int Finish(const OutputSink& Sink);

  // Ends the child: SIGTERM, then SIGKILL when it has not gone after GraceMs.
  void Terminate(int GraceMs = 500);

  // After the end: the exit code (0..255), or -1 when a signal ended the child.
  int ExitCode() const { return FExitCode; }
  int TermSignal() const { return FSignal; }

 private:
  void CloseFd(int& Fd);
  bool Reap(bool Block);

  pid_t FPid = -1;
  bool FReaped = false;
  int FStdin = -1;
  int FOut = -1;
  int FErr = -1;
  int FExitCode = -1;
  int FSignal = 0;
};

// Starts a program and does not wait for it (its end is collected in the background).
// False when it could not be started.
bool StartDetached(const std::string& Program, const std::vector<std::string>& Args);

}  // namespace qp::platform
