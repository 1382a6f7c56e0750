/*
 * Tests the progress reports, host calls, checksums, ARJ block cipher and run timer behind a
 * component. The surroundings are scripted: ScriptedHost logs message pumping and answers
 * questions, and clocks are counters that the tests advance by hand. A DoProgress call pumps the
 * host's messages first and then fires OnProgress, whose handler may cancel the run. The engine
 * host is global, so a test that replaces it does so through HostGuard.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/EngineHost.h"
#include "engine/component/Base.h"
#include "engine/io/Streams.h"

namespace {
// Records the order of pump calls and progress events.
struct ScriptedHost : TEngineHost {
  // Owned by the test and set before the host is installed, since both overrides write through it
  // without a check.
  std::vector<std::string>* Log = nullptr;
  // Answers are used up front to back, one per question, so a test must supply at least as many as
  // it expects questions.
  std::vector<TEngineMsgButton> Replies;
  void ProcessMessages() override { Log->push_back("pump"); }
  TEngineMsgButton AskQuestion(const TEngineQuestion& q) override {
    Log->push_back("ask:" + q.Text);
    // Copied before the erase, which shifts the remaining answers down.
    TEngineMsgButton b = Replies.front();
    Replies.erase(Replies.begin());
    return b;
  }
};

// Declare it after the host, so that it is destroyed first and the engine never keeps a pointer to
// a dead host. It also runs when an ASSERT leaves the test early. It goes back to the default
// host, not to a previous one, so guards do not nest.
struct HostGuard {
  explicit HostGuard(TEngineHost* h) { SetEngineHost(h); }
  ~HostGuard() { SetEngineHost(nullptr); }
};
}  // namespace

TEST(Progress, PercentagesOfEntryAndRun) {
  struct Case {
    int64_t runTotal, remaining, entryTotal, entryDone;
    int byFile, byArchive;
  };
  // The run's share is (runTotal - remaining) / runTotal, so 150 remaining of 100 gives -50
  // percent, raised to 0. In the last row the low 32 bits of all four sizes are zero, so cutting
  // them to 32 bits would give 0 instead of 50.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},             // totals of 0 give 0, no division
      {0, 5, 0, 5, 0, 0},
      {100, 50, 3, 2, 67, 50},        // 2/3 rounds to 67
      {100, 0, 10, 20, 100, 100},     // never above 100
      {100, 150, 10, -5, 0, 0},       // never below 0
      {int64_t{1} << 40, int64_t{1} << 39, int64_t{6} << 32, int64_t{3} << 32, 50, 50},  // 64-bit sizes
  };
  for (const auto& c : cases) {
    TZipCommon z;
    std::vector<std::pair<int, int>> seen;
    z.OnProgress = [&](TObject* Sender, uint8_t f, uint8_t a) {
      EXPECT_EQ(Sender, &z);
      seen.emplace_back(f, a);
    };
    // The remaining bytes are state of the component and must be set before DoProgress, which
    // receives only the totals and the entry's position.
    z.SetBytesRemaining(c.remaining);
    z.DoProgress(c.runTotal, c.entryTotal, c.entryDone);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, c.byFile) << c.entryTotal << "/" << c.entryDone;
    EXPECT_EQ(seen[0].second, c.byArchive) << c.runTotal << "/" << c.remaining;
    EXPECT_EQ(z.FilePercent(), c.byFile);
    EXPECT_EQ(z.ArchivePercent(), c.byArchive);
  }
}

TEST(Progress, PumpRunsBeforeOnProgressAndCanCancel) {
  std::vector<std::string> log;
  ScriptedHost host;
  host.Log = &log;
  HostGuard guard(&host);
  TZipCommon z;
  z.OnProgress = [&](TObject*, uint8_t f, uint8_t) {
    log.push_back("progress " + std::to_string(f));
    if (f >= 50) z.SetCancel(true);  // the user's cancel button
  };
  // Cancelling only sets the flag; it is this loop's own test that stops the work. The handler
  // cancels at 50, so 75 and 100 are never reported.
  for (int64_t done = 0; done <= 100 && !z.GetCancel(); done += 25) z.DoProgress(100, 100, done);
  EXPECT_EQ(log, (std::vector<std::string>{"pump", "progress 0", "pump", "progress 25", "pump", "progress 50"}));
  EXPECT_TRUE(z.GetCancel());
}

TEST(Progress, ExceptionsInsideAreSwallowed) {
  TZipCommon z;
  z.OnProgress = [](TObject*, uint8_t, uint8_t) { throw std::runtime_error("display failed"); };
  EXPECT_NO_THROW(z.DoProgress(10, 10, 5));
  // The percentages are stored even though the handler threw. Unlike here, an exception from
  // OnError does leave DoError.
  EXPECT_EQ(z.FilePercent(), 50);
}

TEST(Progress, StreamProgressUsesStreamPosition) {
  TZipCommon z;
  TMemoryStream32 s;
  const std::string data(1000, 'x');
  // Only 250 of the 1000 bytes are written, which leaves the stream at 250; against the entry
  // total of 1000 set below that gives 25 percent.
  s.WriteBuffer(data.data(), 250);
  int calls = 0;
  z.ReportStreamProgress(s);  // without OnProgress nothing happens
  z.OnProgress = [&](TObject*, uint8_t f, uint8_t) {
    ++calls;
    EXPECT_EQ(f, 25);
  };
  z.SetEntryTotal(1000);
  z.SetRunTotal(1000);
  z.ReportStreamProgress(s);
  EXPECT_EQ(calls, 1);
}

TEST(Host, DefaultAnswersSafestButton) {
  TEngineQuestion q;
  q.Text = "Insert disk";
  // The answer is always one of the offered buttons, preferring the one that gives up: Cancel
  // before No, No before Yes, Abort before Retry. With no buttons it is embNone.
  const std::pair<unsigned, TEngineMsgButton> cases[] = {
      {embRetry | embCancel, embCancel}, {embYes | embNo, embNo}, {embYes | embNo | embCancel, embCancel},
      {embOK, embOK}, {embAbort | embRetry | embIgnore, embAbort}, {embRetry, embRetry}, {0, embNone}};
  for (auto [buttons, expect] : cases) {
    q.Buttons = buttons;
    EXPECT_EQ(EngineHost().AskQuestion(q), expect) << buttons;
  }
  EXPECT_NO_THROW(EngineHost().ProcessMessages());
  { TEngineBusy busy; }
}

TEST(Host, ScriptedHostIsUsedAndRestored) {
  std::vector<std::string> log;
  ScriptedHost host;
  host.Log = &log;
  host.Replies = {embRetry};
  {
    HostGuard guard(&host);
    TEngineQuestion q;
    q.Text = "disk";
    q.Buttons = embRetry | embCancel;
    EXPECT_EQ(EngineHost().AskQuestion(q), embRetry);
  }
  EXPECT_EQ(log, std::vector<std::string>{"ask:disk"});
  EXPECT_NE(&EngineHost(), &host);
}

// UpdateCrc works on the raw register, so the caller seeds CRC-32 with all ones and inverts at the
// end. That lets data arrive in pieces: four and five bytes must give the same check value as nine
// at once.
TEST(Crc, RegistersAdvanceWithoutInversion) {
  TZipCommon z;
  const std::string check = "123456789";
  z.Crc32Val = 0xFFFFFFFFu;
  z.UpdateCrc(32, check.data(), 4);
  z.UpdateCrc(32, check.data() + 4, 5);
  EXPECT_EQ(~z.Crc32Val, 0xCBF43926u);
  z.Crc16Val = 0;
  z.UpdateCrc(16, check.data(), check.size());
  EXPECT_EQ(z.Crc16Val, 0xBB3Du);
  const uint32_t before16 = z.Crc16Val, before32 = z.Crc32Val;
  z.UpdateCrc(8, check.data(), check.size());  // other kinds do nothing
  EXPECT_EQ(z.Crc16Val, before16);
  EXPECT_EQ(z.Crc32Val, before32);
}

// Each run's registers are its own: two components checksumming side by side do not mix.
TEST(Crc, RegistersBelongToTheirComponent) {
  TZipCommon a, b;
  const std::string check = "123456789";
  a.Crc32Val = b.Crc32Val = 0xFFFFFFFFu;
  a.Crc16Val = b.Crc16Val = 0;
  a.UpdateCrc(32, check.data(), 4);
  b.UpdateCrc(32, "abc", 3);
  b.UpdateCrc(16, check.data(), check.size());
  // Continues after b has used both of its registers; a register shared between components would
  // spoil this result.
  a.UpdateCrc(32, check.data() + 4, 5);
  EXPECT_EQ(~a.Crc32Val, 0xCBF43926u);
  EXPECT_EQ(~b.Crc32Val, 0x352441C2u);
  EXPECT_EQ(a.Crc16Val, 0u);
  EXPECT_EQ(b.Crc16Val, 0xBB3Du);
}

TEST(Crc, BlockReaderCountsAndChecksumsWhatItRead) {
  TZipCommon z;
  TMemoryStream32 s;
  const std::string data = "123456789";
  s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  s.SetPosition(0);
  char buf[32] = {};
  z.Crc32Val = 0xFFFFFFFFu;
  EXPECT_EQ(z.ReadBlockHook(s, buf, 0, false, 32), 0);
  // The checksum must cover the 9 bytes read, not the 32 asked for, or the zeros left in the
  // buffer would change it.
  EXPECT_EQ(z.ReadBlockHook(s, buf, 32, false, 32), 9);  // short read gives the real count
  EXPECT_EQ(~z.Crc32Val, 0xCBF43926u);
  EXPECT_EQ(z.ReadBlockHook(s, buf, 32, false, 32), 0);
}

TEST(Crc, ArjBlocksAreXoredWithThePasswordAcrossBlocks) {
  TZipCommon z;
  z.SetArcType(atArj);
  z.SetPassword("abc");
  // Zeros XORed with the password show the key bytes themselves. The second call must go on at
  // "c": "ab" then "cab". Starting over for each block would give "ababc".
  uint8_t block[5] = {0, 0, 0, 0, 0};
  z.AesCryptBlock(block, 2, false);
  z.AesCryptBlock(block + 2, 3, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 5), "abcab");
  z.SetArcType(atTar);  // other types are left alone
  uint8_t other[2] = {1, 2};
  z.AesCryptBlock(other, 2, false);
  EXPECT_EQ(other[0], 1);
}

TEST(Timer, PausedTimeIsNotCounted) {
  TZipTimer t;
  uint64_t tick = 10000;
  t.TickCount = [&] { return tick; };
  t.Pause();  // not started: nothing
  EXPECT_FALSE(t.Paused());
  t.Start();
  tick += 1500;
  t.Pause();
  tick += 60000;
  // 1500 ticks before the pause and 500 after it make 2000, or 2.0 seconds; the 60000 in between
  // are left out.
  t.Resume();
  tick += 500;
  t.Stop();
  EXPECT_FLOAT_EQ(t.ElapsedTime(), 2.0f);
  EXPECT_FALSE(t.Started());
  t.Stop();  // a second stop keeps the result
  EXPECT_FLOAT_EQ(t.ElapsedTime(), 2.0f);
}

TEST(Timer, OnlyPausedAroundHandlersWhenElapsedTimeIsWanted) {
  TZipCommon z;
  uint64_t tick = 0;
  z.Timer().TickCount = [&] { return tick; };
  z.Timer().Start();
  // Starts as true so that the first check fails if the handler never runs. The first call leaves
  // it false, which does the same for the second check.
  bool pausedInHandler = true;
  z.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int) {
    pausedInHandler = z.Timer().Paused();
  };
  z.DoError("f", "", "0", 25151);
  EXPECT_FALSE(pausedInHandler);
  z.OnElapsedTime = [](TObject*, float) {};
  z.DoError("f", "", "0", 25151);
  EXPECT_TRUE(pausedInHandler);
}
