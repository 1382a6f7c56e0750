// Starting outside programs: argument vectors reach the child unchanged, standard input is
// a channel the caller controls, and a child can be ended.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"

using qp::platform::ChildProcess;
using qp::platform::SpawnOptions;

namespace {

struct TRun {
  std::string Out, Err;
  int Code = -2;
};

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
  o.Args = {"30"};
  o.StdinChannel = true;
  ASSERT_TRUE(c.Start(o));
  EXPECT_TRUE(c.Running());
  c.Terminate();
  EXPECT_FALSE(c.Running());
  EXPECT_EQ(c.ExitCode(), -1);
  EXPECT_NE(c.TermSignal(), 0);
  EXPECT_FALSE(c.WriteStdin("x", 1));
}

TEST(ChildProcess, RefusesRelativeOrMissingPrograms) {
  ChildProcess a, b;
  SpawnOptions o;
  o.Program = "sh";
  EXPECT_FALSE(a.Start(o));
  o.Program = "/no/such/program";
  EXPECT_FALSE(b.Start(o));
}
