/*
 * Exercises how a TZipCommon turns error ids into texts, OnError reports and exceptions, and how
 * its write-access check answers through the same reports. The tests attach a Recorder, provoke
 * errors and compare the stored reports with what went in. DoError only reports; RaiseError
 * reports first and then throws E_RAISE, unless the component is cancelled. The cancel flag also
 * decides which id the handler sees, so several tests set it first. Report counts are asserted
 * before an element is read, so a missing report ends the test instead of indexing an empty
 * vector.
 */
#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/component/Base.h"
#include "tests/support/TestSupport.h"

namespace {
// One OnError call, copied so that it can be inspected after the handler has returned. Attach
// fills it by position and the first three members share a type, so reordering them would still
// compile and silently mix up the fields.
struct Report {
  std::string FileName, ExtendedMsg, VolumeID;
  int ECode;
};

// The handler keeps the addresses of both the recorder and the component, so neither may be moved
// or destroyed while the component can still report. Attach replaces whatever OnError handler was
// set before.
struct Recorder {
  std::vector<Report> Reports;
  void Attach(TZipCommon& z) {
    z.OnError = [this, &z](TObject* Sender, const std::string& f, const std::string& e, const std::string& v,
                           int code) {
      EXPECT_EQ(Sender, &z);
      Reports.push_back({f, e, v, code});
    };
  }
};
}  // namespace

TEST(Messages, TextsOfIds) {
  const std::pair<int, const char*> cases[] = {
      {25101, "64 bit header"},
      {25136, "Error writing to file"},
      {25151, "File fails CRC check"},
      {25159, "Invalid directory... defaulting to current"},
      {25179, "EOF not found"},
      {25232, "Flat ScrollBar requires COMCTL32.dll version 4.71 or above."},
      {25241, "Line found before 'BEGIN'"},
      {25244, "Invalid or unsupported archive type for this operation"},
      {25260, "vovUnrar[].dll not found"},
      {25277, "Required event not assigned"},
      {25443, "User canceled"},
      {25450, "Requires Win32 api"},
      {26517, "Invalid password"},
  };
  for (auto [id, text] : cases) {
    EXPECT_TRUE(HasEngineMessage(id)) << id;
    EXPECT_EQ(LoadEngineMessage(id), text) << id;
  }
  // An id without a text yields a fallback string, not a failure, so HasEngineMessage is needed to
  // tell such an id from a known one.
  EXPECT_FALSE(HasEngineMessage(25105));
  EXPECT_EQ(LoadEngineMessage(25105), "Unknown error");
  EXPECT_STREQ(E_RAISE(25192).what(), "File not found");
}

TEST(Errors, DoErrorReportsWithoutRaising) {
  TZipCommon z;
  Recorder r;
  r.Attach(z);
  EXPECT_NO_THROW(z.DoError("a.zip", "extra", "vol", 25151));
  ASSERT_EQ(r.Reports.size(), 1u);
  EXPECT_EQ(r.Reports[0].FileName, "a.zip");
  EXPECT_EQ(r.Reports[0].ExtendedMsg, "extra");
  EXPECT_EQ(r.Reports[0].VolumeID, "vol");
  EXPECT_EQ(r.Reports[0].ECode, 25151);
  TZipCommon quiet;  // no handler: nothing happens
  EXPECT_NO_THROW(quiet.DoError("a", "", "0", 25151));
}

// With the flag set, an ordinary id such as 25136 becomes 25443 on both paths. 25274 and 25275
// keep their id through DoError but not through RaiseError, which is why two columns are needed.
TEST(Errors, CancelTurnsReportsInto25443) {
  struct Case { int in; int outDoError; int outRaise; };
  const Case cases[] = {{25136, 25443, 25443}, {25151, 25443, 25443}, {25274, 25274, 25443},
                        {25275, 25275, 25443}, {25443, 25443, 25443}};
  for (const auto& c : cases) {
    TZipCommon z;
    Recorder r;
    *z.CancelPtr() = true;  // cancelled without the report SetCancel makes
    r.Attach(z);
    z.DoError("f", "", "0", c.in);
    // Once cancelled, RaiseError reports and returns normally, so a caller cannot count on it to
    // leave the calling function.
    EXPECT_NO_THROW(z.RaiseError("f", "", "0", c.in)) << c.in;
    ASSERT_EQ(r.Reports.size(), 2u);
    EXPECT_EQ(r.Reports[0].ECode, c.outDoError) << c.in;
    EXPECT_EQ(r.Reports[1].ECode, c.outRaise) << c.in;
  }
}

TEST(Errors, RaiseErrorReportsThenRaisesTableText) {
  TZipCommon z;
  Recorder r;
  r.Attach(z);
  try {
    z.RaiseError("arc.zip", "", "0", 25326);
    // Reached only if RaiseError came back; FAIL also returns from the test, so a missing
    // exception cannot pass unnoticed.
    FAIL() << "no exception";
  } catch (const E_RAISE& e) {
    EXPECT_STREQ(e.what(), "Unsupported compression method");
  }
  ASSERT_EQ(r.Reports.size(), 1u);
  EXPECT_EQ(r.Reports[0].ECode, 25326);
  TZipCommon noHandler;  // raises without a handler too
  EXPECT_THROW(noHandler.RaiseError("a", "", "0", 25235), E_RAISE);
  try {
    noHandler.RaiseWriteError();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error writing to file");
  }
}

TEST(Errors, HandlerExceptionLeavesAndTimerResumes) {
  TZipCommon z;
  uint64_t tick = 1000;
  z.Timer().TickCount = [&] { return tick; };
  // The handler body is empty, but its presence matters: the timer is paused around OnError only
  // when OnElapsedTime is assigned.
  z.OnElapsedTime = [](TObject*, float) {};
  z.Timer().Start();
  z.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int) {
    EXPECT_TRUE(z.Timer().Paused());
    tick += 5000;  // the user reads the message for five seconds
    throw std::runtime_error("handler");
  };
  EXPECT_THROW(z.DoError("f", "", "0", 25151), std::runtime_error);
  // The timer has to resume while the exception unwinds, or the two seconds that follow would be
  // lost. In ticks: start 1000, handler until 6000, stop at 8000; 7000 elapsed minus 5000 paused
  // leaves 2000, or 2.0 seconds.
  EXPECT_FALSE(z.Timer().Paused());
  tick += 2000;
  z.Timer().Stop();
  EXPECT_FLOAT_EQ(z.Timer().ElapsedTime(), 2.0f);  // the time in the handler is not counted
}

// The limit counts UTF-8 characters, not bytes: 300 two-byte umlauts are 600 bytes and come out as
// 255 * 2 = 510. A cut at byte 255 would fall inside the 128th umlaut.
TEST(Errors, TextsAreCutTo255Characters) {
  TZipCommon z;
  Recorder r;
  r.Attach(z);
  const std::string longName(300, 'v');
  std::string umlauts;
  for (int i = 0; i < 300; ++i) umlauts += "\xC3\xA4";  // two bytes per character
  z.DoError(longName, longName, longName, 25235);
  z.DoError("f", umlauts, "0", 25235);
  ASSERT_EQ(r.Reports.size(), 2u);
  EXPECT_EQ(r.Reports[0].FileName.size(), 300u);  // the file name is not a short text
  EXPECT_EQ(r.Reports[0].ExtendedMsg, std::string(255, 'v'));
  EXPECT_EQ(r.Reports[0].VolumeID, std::string(255, 'v'));
  EXPECT_EQ(r.Reports[1].ExtendedMsg.size(), 510u);  // 255 characters, no split sequence
}

TEST(Errors, RequiredEventReport) {
  for (const char* event : {"OnLimitedUser/Permissions", "OnNextVolume", "OnGetPassword", "OnFileExists"}) {
    TZipCommon z;
    Recorder r;
    r.Attach(z);
    // One id covers every missing event; the event's name travels in ExtendedMsg, so a handler can
    // still say which one is needed.
    z.ReportRequiredEvent(event, "arc.zip");
    ASSERT_EQ(r.Reports.size(), 1u);
    EXPECT_EQ(r.Reports[0].ECode, 25277);
    EXPECT_EQ(r.Reports[0].ExtendedMsg, event);
    EXPECT_EQ(r.Reports[0].FileName, "arc.zip");
    EXPECT_EQ(LoadEngineMessage(r.Reports[0].ECode), "Required event not assigned");
  }
}

TEST(Errors, PasswordNeverReachesAReportOrAnException) {
  const std::string secret = "Tr0ub4dor&3";
  struct Case { int code; std::string extra; std::string expect; };
  const Case cases[] = {
      {26517, secret, ""},                        // the rejected password
      {26517, "almost-" + secret, ""},            // any text given with 26517
      {26522, "guess", ""},
      {26517, "User canceled", "User canceled"},  // the dialog was cancelled
      {25151, secret, ""},                        // the component's own password under any id
      {25151, "listed-pw", ""},                   // one of Passwords
      {25235, "tried " + secret + " on it", ""},  // a text carrying the password
      {25235, "pw", "pw"},                        // too short to be taken as a secret inside a text
      {25150, "ExtractDir", "ExtractDir"},        // other extra texts pass
  };
  for (const auto& c : cases) {
    TZipCommon z;
    z.SetPassword(secret);
    // The one-letter entry is there for the "pw" row: it occurs inside that text, which would come
    // out blank if very short passwords were searched for too.
    z.SetPasswords({"listed-pw", "p"});
    Recorder r;
    r.Attach(z);
    z.DoError("a.zip", c.extra, "0", c.code);
    try {
      z.RaiseError("a.zip", c.extra, "0", c.code);
    } catch (const E_RAISE& e) {
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos);
      // The exception carries exactly the table text, so nothing from the extra text can show up
      // in what().
      EXPECT_EQ(std::string(e.what()), LoadEngineMessage(c.code));
    }
    ASSERT_EQ(r.Reports.size(), 2u);
    for (const auto& rep : r.Reports) {
      EXPECT_EQ(rep.ExtendedMsg, c.expect) << c.code << " " << c.extra;
      EXPECT_EQ(rep.VolumeID.find(secret), std::string::npos);
    }
  }
}

TEST(Errors, SetCancelReportsUserCanceled) {
  TZipCommon z;
  Recorder r;
  r.Attach(z);
  z.SetArchiveFile("/tmp/a.zip");
  // Setting the flag reports at once, while clearing it below adds no report. Writing through
  // CancelPtr, as the table test above does, skips this report.
  z.SetCancel(true);
  EXPECT_TRUE(z.GetCancel());
  ASSERT_EQ(r.Reports.size(), 1u);
  EXPECT_EQ(r.Reports[0].ECode, 25443);
  z.SetCancel(false);
  EXPECT_FALSE(z.GetCancel());
  EXPECT_EQ(r.Reports.size(), 1u);
}

TEST(Errors, OneCancelStopsOwnerAndSubordinate) {
  TZipCommon owner, sub;
  // Both components now read and write one flag held by the owner, so the owner must outlive the
  // subordinate's use of the pointer.
  sub.SetCancelPtr(owner.OwnCancelFlag());
  sub.SetCancel(true);
  EXPECT_TRUE(owner.GetCancel());
  // Attached only after SetCancel, so the report made by cancelling is not recorded and the
  // DoError below is the single entry.
  Recorder r;
  r.Attach(sub);
  sub.DoError("f", "", "0", 25136);
  ASSERT_EQ(r.Reports.size(), 1u);
  EXPECT_EQ(r.Reports[0].ECode, 25443);
  sub.SetCancelPtr(nullptr);  // back to its own flag
  EXPECT_FALSE(sub.GetCancel());
}

namespace {
// Gives each test a component with an existing archive and a scripted answer to which folders are
// writable. The list starts empty, so every folder is read-only until a test adds one. The probe
// compares whole strings, so a trailing slash counts.
struct WriteAccessCase : ::testing::Test {
  TZipCommon z;
  Recorder r;
  std::vector<std::string> asked;
  std::vector<std::string> writable;
  std::string archive;
  qp::test::TempDir scratch{"qp-write-access"};
  void SetUp() override {
    r.Attach(z);
    // Setting the name detects the archive, which keeps only names of files that exist.
    archive = scratch.Sub("write_access_case.zip");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // SetArchiveFile looks at it.
    std::ofstream(archive) << "not really an archive, but a file that exists";
    z.SetArchiveFile(archive);
    z.FolderWritableProbe = [this](const std::string& f) {
      return std::find(writable.begin(), writable.end(), f) != writable.end();
    };
  }
};
}  // namespace

TEST_F(WriteAccessCase, MissingHandlerReports25277) {
  std::string folder = "/protected/";
  EXPECT_FALSE(z.CheckWriteAccess(folder));
  ASSERT_EQ(r.Reports.size(), 1u);
  EXPECT_EQ(r.Reports[0].ECode, 25277);
  EXPECT_EQ(r.Reports[0].ExtendedMsg, "OnLimitedUser/Permissions");
  EXPECT_EQ(r.Reports[0].FileName, archive);
}

TEST_F(WriteAccessCase, SameProtectedFolderIsAskedAgainUntilCancel) {
  const std::string existing = ::testing::TempDir();  // exists, but the probe says read-only
  int rounds = 0;
  z.OnLimitedUser = [&](TObject*, const std::string& dir, std::string& user, bool& cancel) {
    asked.push_back(dir);
    // Rounds one and two offer the same read-only folder and lead to another question without a
    // report; round three cancels, which gives the single 25274.
    if (++rounds < 3)
      user = existing;
    else
      cancel = true;
  };
  std::string folder = existing;
  EXPECT_FALSE(z.CheckWriteAccess(folder));
  EXPECT_EQ(rounds, 3);
  ASSERT_EQ(r.Reports.size(), 1u);
  EXPECT_EQ(r.Reports[0].ECode, 25274);  // not turned into 25443
}

TEST_F(WriteAccessCase, OfferedFolderMustExistAndBeWritable) {
  const std::string good = ::testing::TempDir();
  // CheckWriteAccess probes the folder with a trailing slash and hands that form back, while
  // TempDir may lack one, so the list holds the slashed form.
  writable.push_back(good.back() == '/' ? good : good + "/");
  int rounds = 0;
  z.OnLimitedUser = [&](TObject*, const std::string&, std::string& user, bool&) {
    // The first offer does not exist and brings report 25158, naming the protected folder and not
    // the offer; the second is accepted and replaces the caller's folder.
    user = ++rounds == 1 ? "/no/such/folder" : good;
  };
  std::string folder = "/protected/";
  EXPECT_TRUE(z.CheckWriteAccess(folder));
  EXPECT_EQ(folder, writable[0]);
  ASSERT_EQ(r.Reports.size(), 1u);
  EXPECT_EQ(r.Reports[0].ECode, 25158);
  EXPECT_EQ(r.Reports[0].FileName, "/protected/");
}

TEST_F(WriteAccessCase, NoCheckWhenNothingIsWritten) {
  z.SetOutputMode(7);  // testing only
  std::string folder = "/protected/";
  // The probe would call this folder read-only and no OnLimitedUser is set, so a check that did
  // run would show up as report 25277.
  EXPECT_TRUE(z.CheckWriteAccess(folder));
  EXPECT_TRUE(r.Reports.empty());
}
