// Starting outside programs: argument vectors reach the child unchanged, standard input is
// a channel the caller controls, a child can be ended, and a console program gets a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/launch.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

using qp::platform::ChildProcess;
using qp::platform::SpawnOptions;

namespace {

// Code starts at -2, a value no test here expects, so a result that was never filled in cannot
// pass for an exit status or for the -1 of a child ended by a signal.
struct TRun {
  std::string Out, Err;
  int Code = -2;
};

// Collects what the child prints until Finish returns its exit code. The callback appends because
// one stream may arrive in several pieces; stream 1 goes to Out and any other number to Err.
TRun RunToEnd(ChildProcess& C) {
  TRun r;
  r.Code = C.Finish([&](int Stream, const char* Data, std::size_t Size) {
    (Stream == 1 ? r.Out : r.Err).append(Data, Size);
  });
  return r;
}

}  // namespace

TEST(ChildProcess, ArgumentsArriveUnsplitAndUnquoted) {
  ChildProcess c;
  SpawnOptions o;
  o.Program = "/usr/bin/printf";
  // printf reuses its format until the arguments run out, so each of the five values comes back in
  // its own brackets. Had "two words" been split, there would be an extra pair.
  o.Args = {"[%s]", "two words", "\"quoted\"", "$(no shell)", "-dash", "a;b|c"};
  ASSERT_TRUE(c.Start(o));
  const TRun r = RunToEnd(c);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, "[two words][\"quoted\"][$(no shell)][-dash][a;b|c]");
}

TEST(ChildProcess, StandardInputAndErrorAndExitCode) {
  ChildProcess c;
  SpawnOptions o;
  o.Program = "/bin/sh";
  o.Args = {"-c", "read line; echo \"got:$line\"; echo oops >&2; exit 3"};
  o.StdinChannel = true;
  ASSERT_TRUE(c.Start(o));
  // The 7 bytes include the newline that completes the shell's read.
  ASSERT_TRUE(c.WriteStdin("secret\n", 7));
  c.CloseStdin();
  const TRun r = RunToEnd(c);
  EXPECT_EQ(r.Out, "got:secret\n");
  EXPECT_EQ(r.Err, "oops\n");
  EXPECT_EQ(r.Code, 3);
}

TEST(ChildProcess, WithoutAChannelTheChildReadsNothing) {
  ChildProcess c;
  SpawnOptions o;
  // Without arguments cat copies its input until end of file, so it exits with 0 only if its input
  // ends by itself. An input left open would hang the test here.
  o.Program = "/bin/cat";
  o.WorkDir = "/";
  ASSERT_TRUE(c.Start(o));
  EXPECT_EQ(RunToEnd(c).Code, 0);
}

TEST(ChildProcess, EnvironmentEntriesAreReplaced) {
  ChildProcess c;
  SpawnOptions o;
  o.Program = "/bin/sh";
  o.Args = {"-c", "echo \"$LC_ALL\""};
  o.SetEnv = {"LC_ALL=C.UTF-8"};
  ASSERT_TRUE(c.Start(o));
  EXPECT_EQ(RunToEnd(c).Out, "C.UTF-8\n");
}

TEST(ChildProcess, TerminateEndsAChildAndWritesToItFailQuietly) {
  ChildProcess c;
  SpawnOptions o;
  o.Program = "/bin/sleep";
  // Thirty seconds keeps the child alive well past the Running check, so its end must come from
  // Terminate.
  o.Args = {"30"};
  o.StdinChannel = true;
  ASSERT_TRUE(c.Start(o));
  EXPECT_TRUE(c.Running());
  c.Terminate();
  EXPECT_FALSE(c.Running());
  // A child ended by a signal has no exit status: ExitCode gives -1 and TermSignal holds the
  // nonzero signal number.
  EXPECT_EQ(c.ExitCode(), -1);
  EXPECT_NE(c.TermSignal(), 0);
  EXPECT_FALSE(c.WriteStdin("x", 1));
}

TEST(ChildProcess, RefusesRelativeOrMissingPrograms) {
  ChildProcess a, b;
  SpawnOptions o;
  o.Program = "sh";
  EXPECT_FALSE(a.Start(o));
  // An absolute path that does not exist must already fail in Start, not later through an exit
  // code.
  o.Program = "/no/such/program";
  EXPECT_FALSE(b.Start(o));
}

// A console program started from a window runs in a terminal that stays open until Enter; its
// name reaches it as one argument whatever it holds, and its exit status comes back.
TEST(Launch, ConsoleProgramsRunInATerminalThatStaysOpen) {
  qp::test::TempDir dir("qp-terminal");
  const std::string bin = dir.Sub("bin"), screen = dir.Sub("screen.txt");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(dir.Sub("none"));
  // The stand-in terminal runs what follows -e, with Enter already typed.
  const std::string terminal = "#!/bin/sh\n[ \"$1\" = -e ] || exit 9\nshift\nprintf '\\n' | \"$@\" > '" + screen + "'\n";
  const std::string program = dir.Sub("it's a \"run\" $(id) ;x.run");
  // The script prints its own path and every argument in brackets, so a single pair on the screen
  // shows the name arrived whole and with nothing added.
  qp::test::WriteFile(program, "#!/bin/sh\nprintf '[%s]' \"$0\" \"$@\"\nexit 3\n");
  ::chmod(program.c_str(), 0755);
  const char* path = ::getenv("PATH");
  const std::string savedPath = path ? path : "";

  const struct {
    const char* Name;  // of the terminal on PATH; none: the program alone
  } cases[] = {{"x-terminal-emulator"}, {"xterm"}, {nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name ? c.Name : "no terminal");
    // Emptying bin keeps the terminal of the previous round from being found in this one.
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    if (c.Name) {
      qp::test::WriteFile(bin + "/" + c.Name, terminal);
      ::chmod((bin + "/" + c.Name).c_str(), 0755);
    }
    ::setenv("PATH", (bin + ":" + dir.Sub("none")).c_str(), 1);
    // PATH holds just bin and an empty directory during this call, so a terminal installed on the
    // machine is not picked up. It is restored before the first check that could leave the test.
    const std::vector<std::string> argv = qp::platform::InTerminal({program});
    ::setenv("PATH", savedPath.c_str(), 1);
    if (!c.Name) {
      EXPECT_EQ(argv, std::vector<std::string>{program});
      continue;
    }
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(argv.front(), bin + "/" + c.Name);
    EXPECT_EQ(argv.back(), program);
    ChildProcess child;
    SpawnOptions o;
    o.Program = argv.front();
    o.Args.assign(argv.begin() + 1, argv.end());
    ASSERT_TRUE(child.Start(o));
    // The program's 3 must outlast the prompt and the wait for Enter; a 9 would mean the terminal
    // did not get -e first.
    EXPECT_EQ(RunToEnd(child).Code, 3);
    EXPECT_EQ(qp::test::ReadFile(screen), "[" + program + "]\nPress Enter to close this window. ");
  }
}
