/*
 * Runs a fake extractor over made-up entries in scratch folders and compares what it reports and
 * leaves on disk: the order of events, the error ids, the count returned and the files. The shared
 * fixture sets archive, type, mask and target folder in that order and attaches a recorder, so a
 * test mostly fills Entries, changes a setting or a handler, runs and compares. Tables of cases
 * build a new extractor per row, because a run can change settings and password lists. Tests that
 * need another user or a private mount work in a forked child and hand their result back as its
 * exit code.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "fake_extractor.h"
#include "test_util.h"

namespace {

// Records the events of a run as short texts; progress reports in a row count once.
struct Recorder {
  std::vector<std::string> Events;
  // Kept beside Events so that a test can check the extra text of an error, which the event line
  // leaves out.
  std::vector<std::pair<int, std::string>> Errors;  // id, extra text

  void Add(const std::string& e) {
    // The number of reports depends on how many blocks a file takes. Merging neighbours keeps the
    // expected lists independent of that, while a report after some other event is still recorded.
    if (e == "progress" && !Events.empty() && Events.back() == "progress") return;
    Events.push_back(e);
  }
  // The handlers hold a pointer to this recorder, so it must stay where it is while the extractor
  // fires events. A test that assigns its own handler afterwards replaces the one set here, and
  // that event is no longer recorded.
  void Attach(TZipCommon& c) {
    c.OnActivate = [this](TObject*) { Add("activate"); };
    c.OnDeactivate = [this](TObject*) { Add("deactivate"); };
    // The flag is left as the driver passed it, so recording does not decline an entry. Having
    // OnBegin assigned matters in itself: without it the driver asks no rename question.
    c.OnBegin = [this](TObject*, const std::string& n, int, bool&) { Add("begin " + GetFileName(n)); };
    c.OnEnd = [this](TObject*, const std::string& n, bool pass) {
      Add("end " + GetFileName(n) + (pass ? " pass" : " fail"));
    };
    c.OnProgress = [this](TObject*, uint8_t, uint8_t) { Add("progress"); };
    c.OnElapsedTime = [this](TObject*, float) { Add("elapsed"); };
    // Goes into both lists: Events shows where in the run the error came, Errors carries its id
    // and text.
    c.OnError = [this](TObject*, const std::string&, const std::string& ext, const std::string&, int id) {
      Add("error " + std::to_string(id));
      Errors.emplace_back(id, ext);
    };
  }
  int Count(int id) const {
    return static_cast<int>(std::count_if(Errors.begin(), Errors.end(), [&](auto& e) { return e.first == id; }));
  }
};

// Gives each test its own folder, archive and extractor. Out is only a name at first; a test that
// needs something in it beforehand has to make it with CreateDirPath.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Archive = Dir.Sub("archive.fake");
    WriteFile(Archive, "not a real archive");
    Out = Dir.Sub("out");
    X.SetArchiveFile(Archive);  // detection runs here: the type is set after it
    X.AssignArcType(atZip);
    X.SetFileSpec({"*"});
    X.SetExtractDir(Out);
    Rec.Attach(X);
  }
  // Members are destroyed in reverse order, so the scratch folder has to stand before the
  // extractor that works in it.
  ScratchDir Dir;
  std::string Archive, Out;
  TFakeExtractor X;
  Recorder Rec;
};

TEST_F(DriverTest, EventsComeInTheRunOrderAndFilesAreWritten) {
  // An entry is given as name, content, folder flag, password, damaged flag, inverted flag and
  // attributes; fields left out at the end take their defaults.
  X.Entries = {{"a.txt", "alpha"}, {"sub/", "", true}, {"sub/b.txt", std::string(70000, 'b')}};
  X.SetCreateStoredDirs(true);
  // The count is of files: the folder entry fires OnBegin but does not add to the 2.
  EXPECT_EQ(X.Extract(), 2);
  // "sub/" has nothing after its last slash, so its begin line ends in a blank, and no end event
  // follows for a folder. The 70000 bytes of b.txt show as one progress line however many reports
  // came.
  const std::vector<std::string> want = {"activate", "begin a.txt", "progress", "end a.txt pass", "begin ",
                                         "begin b.txt", "progress", "end b.txt pass", "elapsed", "deactivate"};
  EXPECT_EQ(Rec.Events, want);
  EXPECT_EQ(ReadFile(Out + "/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(Out + "/sub/b.txt"), std::string(70000, 'b'));
  EXPECT_EQ(X.ArchivePercent(), 100);
}

TEST_F(DriverTest, EmptyArchiveNameReportsFileNotFoundAndFiresNoRunEvent) {
  X.SetArchiveFile("");
  EXPECT_EQ(X.Extract(), 0);
  // The whole list is compared, so an activate or deactivate event would fail the test as well.
  EXPECT_EQ(Rec.Events, (std::vector<std::string>{"error 25192"}));
}

TEST_F(DriverTest, DamagedEntryFailsItsCrcAndTheRunGoesOn) {
  // The fifth field makes the check value wrong, the sixth marks an entry that has to pass all the
  // same. One CRC error is therefore expected from three entries.
  X.Entries = {{"bad.txt", "damaged", false, "", true}, {"inv.txt", "inverted", false, "", false, true},
               {"ok.txt", "fine"}};
  X.Extract();
  EXPECT_EQ(Rec.Count(ERR_CRC_CHECK), 1);
  EXPECT_NE(std::find(Rec.Events.begin(), Rec.Events.end(), "end bad.txt fail"), Rec.Events.end());
  EXPECT_NE(std::find(Rec.Events.begin(), Rec.Events.end(), "end inv.txt pass"), Rec.Events.end());
  EXPECT_EQ(ReadFile(Out + "/ok.txt"), "fine");
  // A CRC error is no reason to stop, so the run still reaches its normal closing event.
  EXPECT_EQ(Rec.Events.back(), "deactivate");
}

TEST_F(DriverTest, TestModeWritesNothingAndNamesStoredEntries) {
  X.Entries = {{"d/a.txt", "alpha"}, {"b.txt", "beta", false, "", true}};
  // b.txt counts although its CRC fails: the number says how many entries were gone through, and
  // the errors say which were bad.
  EXPECT_EQ(X.Test(), 2);
  EXPECT_FALSE(Exists(Out + "/d"));
  EXPECT_FALSE(Exists(Out + "/b.txt"));
  EXPECT_NE(std::find(Rec.Events.begin(), Rec.Events.end(), "end a.txt pass"), Rec.Events.end());
  EXPECT_EQ(Rec.Count(ERR_CRC_CHECK), 1);
}

TEST_F(DriverTest, OnBeginDeclineSkipsFilesButNotFolders) {
  X.Entries = {{"keep/", "", true}, {"keep/a.txt", "a"}, {"b.txt", "b"}};
  X.SetCreateStoredDirs(true);
  // This runs for the folder entry too, but its refusal takes effect for files alone: keep/ is
  // made and nothing is put in it.
  X.OnBegin = [](TObject*, const std::string&, int, bool& extract) { extract = false; };
  EXPECT_EQ(X.Extract(), 0);
  EXPECT_TRUE(S_ISDIR(ModeOf(Out + "/keep")));
  EXPECT_FALSE(Exists(Out + "/keep/a.txt"));
  EXPECT_FALSE(Exists(Out + "/b.txt"));
}

TEST_F(DriverTest, RenameRepliesMoveFilesOnlyWhenOnBeginIsAssigned) {
  X.Entries = {{"d/a.txt", "alpha"}, {"d/b.txt", "beta"}};
  X.OnRenameFile = [&](TObject*, const std::string& name, std::string& newName) {
    // For b.txt newName stays as passed in, and the file keeps its own path. The folders
    // moved/deeper do not exist yet, so the driver has to make them.
    if (GetFileName(name) == "a.txt") newName = Out + "/moved/deeper/z.txt";
  };
  EXPECT_EQ(X.Extract(), 2);
  EXPECT_EQ(ReadFile(Out + "/moved/deeper/z.txt"), "alpha");
  EXPECT_EQ(ReadFile(Out + "/d/b.txt"), "beta");
  EXPECT_FALSE(Exists(Out + "/d/a.txt"));
  // Without OnBegin no rename question is asked; without stored folders names are flat.
  ScratchDir d2;
  // OnRenameFile is still assigned here. That a.txt turns up under its own name in the new folder
  // shows that the handler was not asked.
  X.OnBegin = nullptr;
  X.SetUseStoredDirs(false);
  X.SetExtractDir(d2.Path);
  EXPECT_EQ(X.Extract(), 2);
  EXPECT_EQ(ListTree(d2.Path), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(DriverTest, ProgressHandlerExceptionIsSwallowed) {
  X.Entries = {{"a.txt", "alpha"}, {"b.txt", "beta"}};
  // An exception from a handler must not leave Extract or cost a file: both entries count and the
  // content is complete.
  X.OnProgress = [](TObject*, uint8_t, uint8_t) { throw std::runtime_error("display gone"); };
  EXPECT_EQ(X.Extract(), 2);
  EXPECT_EQ(ReadFile(Out + "/b.txt"), "beta");
}

TEST_F(DriverTest, DateAndReadOnlyStateAreRestored) {
  // In DOS attributes 0x01 is read-only and 0x20 is archive, so 0x21 asks for a read-only file.
  // rw.txt takes the default and has to stay writable.
  X.Entries = {{"ro.txt", "r", false, "", false, false, 0x21}, {"rw.txt", "w"}};
  X.Extract();
  struct stat st {};
  ASSERT_EQ(::stat((Out + "/ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // Computed with the engine's own conversions, so the test checks that the stamp reaches the
  // file, not that the conversion itself is right.
  const int64_t want = DateTimeToUnixTime(DosDateTimeToDateTime(0x5A8C6000));
  EXPECT_EQ(static_cast<int64_t>(st.st_mtime), want);
  ASSERT_EQ(::stat((Out + "/rw.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);

  // A format's own Unix time wins over the DOS date for the next file only.
  TUnBaseOutput out;
  // From here the steps of one file are called by hand in the driver's order: create the output,
  // set its time, end the file. The stat has to wait for DoEndFile, since the name does not exist
  // before it.
  X.SetOutputMode(0);
  ASSERT_TRUE(X.CreateOutput(out, Out + "/u.txt", "u.txt"));
  X.SetEntryUnixTime(1300000001);
  // Uses up the Unix time set just before. The same call for v.txt further down has none waiting
  // and falls back to the DOS date.
  X.SetOutputFileTime(out, Out + "/u.txt", 0x20, 0x5A8C6000);
  // Handing in the running CRC as the expected one makes the check succeed whatever was written,
  // as this part is about times only.
  X.DoEndFile(32, X.Crc32Val);  // the file takes its name once checked
  ASSERT_EQ(::stat((Out + "/u.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1300000001);
  ASSERT_TRUE(X.CreateOutput(out, Out + "/v.txt", "v.txt"));
  X.SetOutputFileTime(out, Out + "/v.txt", 0x20, 0x5A8C6000);
  X.DoEndFile(32, X.Crc32Val);
  ASSERT_EQ(::stat((Out + "/v.txt").c_str(), &st), 0);
  EXPECT_EQ(static_cast<int64_t>(st.st_mtime), want);
}

TEST_F(DriverTest, AsciiTranslationOnlyForGzipAndCrcOverTheDecodedBytes) {
  // Seven bytes are decoded and nine written: the two lone line feeds gain a carriage return, the
  // existing pair stays as it is. A CRC taken over the nine bytes would not match the entry.
  X.Entries = {{"t.txt", "a\nb\r\nc\n"}};
  X.SetAsciiTranslation(true);
  X.AssignArcType(atGZip);
  X.Extract();
  EXPECT_EQ(ReadFile(Out + "/t.txt"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(Rec.Count(ERR_CRC_CHECK), 0);
  // Any other type turns the translation off for the run.
  X.SetAsciiTranslation(true);
  X.AssignArcType(atZip);
  // t.txt is left over from the first run and has to be replaced for the second result to show.
  X.SetOverwriteMode(omOverwrite);
  X.Extract();
  EXPECT_EQ(ReadFile(Out + "/t.txt"), "a\nb\r\nc\n");
  // The run clears the setting itself, so a caller has to set it again before the next gzip
  // archive.
  EXPECT_FALSE(X.AsciiTranslation());
}

TEST_F(DriverTest, TranslationKeepsACarriageReturnEndingThePreviousBlock) {
  // Mode 2 with gzip type: blocks written straight through WriteOutputBlock.
  TMemoryStream32 sink;
  // Mode 2 writes to this stream, so it has to be set before CreateOutput; the name "x" makes no
  // file.
  X.SetOutputStream(&sink);
  X.AssignArcType(atGZip);
  X.SetOutputMode(2);
  X.SetAsciiTranslation(true);
  TUnBaseOutput out;
  ASSERT_TRUE(X.CreateOutput(out, "x", "x"));
  EXPECT_EQ(X.WriteOutputBlock(out, "a\r", false, 2, 32), 2);
  // Three bytes go in and four come out. The leading line feed gets no second carriage return
  // because the block before ended in one, which the extractor must remember between calls; the
  // line feed after b does get one.
  EXPECT_EQ(X.WriteOutputBlock(out, "\nb\n", false, 3, 32), 4);
  EXPECT_EQ(std::string(static_cast<char*>(sink.Memory()), static_cast<std::size_t>(sink.Size())), "a\r\nb\r\n");
  // An empty block has no last byte to look at and must simply yield 0.
  EXPECT_EQ(X.WriteOutputBlock(out, "", false, 0, 32), 0);
}

TEST_F(DriverTest, StreamAndMemoryModes) {
  X.Entries = {{"a.txt", "alpha"}, {"b.txt", "beta"}};
  TMemoryStream32 indexed;
  TUnBaseIndexedStream idx{&indexed, {}};
  X.SetIndexedStream(&idx);
  // Mode 1 puts all entries one after another into a single stream and notes in Items where each
  // begins: "alpha" takes bytes 0 to 4, so b.txt starts at 5 and the total is 9.
  EXPECT_EQ(X.ExtractWithMode(1), 2);
  ASSERT_EQ(idx.Items.size(), 2u);
  EXPECT_EQ(idx.Items[1].Name, "b.txt");
  EXPECT_EQ(idx.Items[1].Position, 5);
  EXPECT_EQ(indexed.Size(), 9);
  EXPECT_FALSE(Exists(Out + "/a.txt"));

  // A memory buffer never overflows: what does not fit fails the entry.
  uint8_t buf[7] = {};
  // Seven bytes hold the 5 of "alpha" and the first 2 of "beta". The part that fits is copied, the
  // position stops at 7, and the rest is reported as one write error.
  X.SetOutputBuffer(buf, sizeof buf);
  Rec.Errors.clear();
  X.ExtractWithMode(4);
  EXPECT_EQ(X.OutputBufferPosition(), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), "alphabe");
  EXPECT_EQ(Rec.Count(ERR_WRITING_FILE), 1);
}

// ---- target folder -----------------------------------------------------------------------------

TEST_F(DriverTest, TargetFolderThatCannotBeMadeStopsTheRun) {
  // A plain file stands where a parent folder is needed, so making the path fails even for root,
  // whom permissions would not stop.
  WriteFile(Dir.Sub("plainfile"), "x");
  X.Entries = {{"a.txt", "alpha"}};
  const std::string bad = Dir.Sub("plainfile/sub");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Working inside the scratch folder would expose a driver that went on with bare names after the
  // failure: a.txt would then appear there. The old working folder is put back before the other
  // checks.
  ASSERT_EQ(::chdir(Dir.Path.c_str()), 0);
  Rec.Events.clear();
  X.SetExtractDir(bad);
  EXPECT_EQ(X.ExtractDir(), bad + "/");
  EXPECT_EQ(X.Extract(), 0);
  EXPECT_FALSE(Exists(Dir.Sub("a.txt")));
  (void)::chdir(cwd);
  EXPECT_GE(Rec.Count(ERR_CREATING_DIR), 1);
  // The folder error comes first in the run, no entry is begun, and deactivate still closes it.
  EXPECT_EQ(Rec.Events.front(), "error 25150");
  EXPECT_EQ(Rec.Events.back(), "deactivate");
  EXPECT_EQ(std::count(Rec.Events.begin(), Rec.Events.end(), std::string("begin a.txt")), 0);
}

// ---- overwrite ---------------------------------------------------------------------------------

struct OverwriteCase {
  const char* Label;
  bool Confirm;
  TOverwriteMode Mode;
  // Without a handler Reply and ReplyName go unused; the row then shows what the driver does when
  // it cannot ask.
  bool Handler;
  TOverwriteMode Reply;
  // A bare name is taken to lie in the folder of the existing file, and it counts more than Reply:
  // with "g.txt" and omSkip the entry is still written, as g.txt.
  const char* ReplyName;     // "" none
  bool ExistingReadOnly;
  // expectations
  const char* Content;       // content of "f.txt" afterwards
  const char* Other;         // content of the renamed target, "" when none
  int Count;
  bool StillReadOnly;
  int ErrorId;               // 0 none
};

TEST_F(DriverTest, OverwriteMatrix) {
  const OverwriteCase cases[] = {
      {"no confirm, skip", false, omSkip, false, omSkip, "", true, "old", "", 0, true, 0},
      {"no confirm, overwrite read-only", false, omOverwrite, false, omSkip, "", true, "new", "", 1, false, 0},
      {"confirm, no handler", true, omOverwrite, false, omSkip, "", false, "old", "", 0, false, ERR_REQUIRED_EVENT},
      {"confirm, handler overwrites", true, omSkip, true, omOverwrite, "", true, "new", "", 1, false, 0},
      {"confirm, handler skips", true, omOverwrite, true, omSkip, "", true, "old", "", 0, true, 0},
      {"confirm, bare new name", true, omSkip, true, omSkip, "g.txt", false, "old", "new", 1, false, 0},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.Label);
    ScratchDir d;
    const std::string target = d.Sub("f.txt");
    WriteFile(target, "old");
    if (c.ExistingReadOnly) ::chmod(target.c_str(), 0444);
    // A new extractor per row, because the row without a handler leaves its overwrite mode
    // changed.
    TFakeExtractor x;
    Recorder rec;
    rec.Attach(x);
    x.SetArchiveFile(Archive);
    x.SetFileSpec({"*"});
    x.SetExtractDir(d.Path);
    x.SetConfirmOverwrites(c.Confirm);
    x.SetOverwriteMode(c.Mode);
    std::vector<std::string> asked;
    if (c.Handler) {
      x.OnFileExists = [&](TObject*, const std::string& name, std::string& newName, TOverwriteMode& mode) {
        asked.push_back(name);
        mode = c.Reply;
        newName = c.ReplyName;
      };
    }
    x.Entries = {{"f.txt", "new"}};
    EXPECT_EQ(x.Extract(), c.Count);
    EXPECT_EQ(ReadFile(target), c.Content);
    if (*c.Other) {
      EXPECT_EQ(ReadFile(d.Sub("g.txt")), c.Other);
    }
    // Tests the owner's write bit. Replacing a read-only file leaves a writable one, since the new
    // entry does not ask for read-only; skipping leaves the old mode alone.
    EXPECT_EQ((ModeOf(target) & 0200) == 0, c.StillReadOnly);
    if (c.ErrorId) {
      EXPECT_EQ(rec.Count(c.ErrorId), 1);
      // The row starts with omOverwrite, so omSkip here shows that the driver changed the setting
      // itself and later existing files are kept without a further error.
      EXPECT_EQ(x.OverwriteMode(), omSkip);  // the safe branch stays in force
    }
    if (c.Handler) {
      // One question with the full path; a second question for the same file would lengthen the
      // list.
      EXPECT_EQ(asked, std::vector<std::string>{target});
    }
  }
}

// An existing file is replaced only by a new file that passed its check: the new one is
// written under a private temporary name beside it (never readable by others meanwhile), and
// a damaged entry or a cancel leaves the old file as it was and no temporary behind. Where no
// file was, the one being written is private as well and a damaged or cancelled entry leaves
// nothing at all.
TEST_F(DriverTest, OverwriteKeepsTheOldFileUntilTheNewOneIsChecked) {
  struct Case {
    const char* Label;
    bool Old;
    bool BadCrc;
    bool Cancel;
    const char* After;  // empty: no file
  } cases[] = {
      {"checked", true, false, false, "new"},
      {"damaged", true, true, false, "old"},
      {"cancelled", true, false, true, "old"},
      {"new and checked", false, false, false, "new"},
      {"new and damaged", false, true, false, ""},
      {"new and cancelled", false, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ScratchDir d;
    const std::string target = d.Sub("f.txt");
    if (c.Old) {
      WriteFile(target, "old");
      ::chmod(target.c_str(), 0644);
    }
    TFakeExtractor x;
    x.SetArchiveFile(Archive);
    x.SetFileSpec({"*"});
    x.SetExtractDir(d.Path);
    x.SetOverwriteMode(omOverwrite);
    // progressCalls keeps the other check honest: with no progress report the folder would never
    // be looked at and othersReadable would be 0 for nothing.
    int othersReadable = 0, progressCalls = 0;
    x.OnProgress = [&](TObject*, uint8_t, uint8_t) {
      ++progressCalls;
      // Every file that is not the old one is the output being written.
      for (const auto& e : std::filesystem::directory_iterator(d.Path))
        if (e.path() != target && (ModeOf(e.path().string()) & 0077) != 0) ++othersReadable;
      // Cancelling from a progress report means the output already exists, so the run has
      // something to clean up.
      if (c.Cancel) x.SetCancel(true);
    };
    x.Entries = {{"f.txt", "new" + std::string(100000, 'n'), false, "", c.BadCrc}};
    x.Extract();
    EXPECT_GT(progressCalls, 0);
    EXPECT_EQ(othersReadable, 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(d.Path)) names.push_back(e.path().filename());
    if (*c.After) {
      // Three characters are enough to tell the old content from the new, which goes on with a
      // long row of n.
      EXPECT_EQ(ReadFile(target).substr(0, 3), c.After);
      // Comparing the full listing also proves that no temporary file stayed behind.
      EXPECT_EQ(names, std::vector<std::string>{"f.txt"});
    } else {
      EXPECT_EQ(names, std::vector<std::string>{});
    }
  }
}

TEST_F(DriverTest, FileExistsIsAskedAgainWhileTheReplyExistsToo) {
  ASSERT_TRUE(CreateDirPath(Out));
  WriteFile(Out + "/f.txt", "old");
  WriteFile(Out + "/g.txt", "old g");
  X.SetConfirmOverwrites(true);
  std::vector<std::string> asked;
  X.OnFileExists = [&](TObject*, const std::string& name, std::string& newName, TOverwriteMode& mode) {
    asked.push_back(GetFileName(name));
    // The name was pushed just before, so a size of 1 means the first question. "g.txt" exists as
    // well and leads to a second question; "h.txt" is free and ends it.
    newName = asked.size() == 1 ? "g.txt" : "h.txt";
    // Applies to neither old file: a new name given in the reply goes before the mode, so f.txt
    // and g.txt both keep their content.
    mode = omOverwrite;
  };
  X.Entries = {{"f.txt", "new"}};
  EXPECT_EQ(X.Extract(), 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"f.txt", "g.txt"}));
  EXPECT_EQ(ReadFile(Out + "/h.txt"), "new");
  EXPECT_EQ(ReadFile(Out + "/f.txt"), "old");
  EXPECT_EQ(ReadFile(Out + "/g.txt"), "old g");
}

TEST_F(DriverTest, SpecialFilesAreNeverReplaced) {
  ASSERT_TRUE(CreateDirPath(Out));
  ASSERT_EQ(::mkfifo((Out + "/p").c_str(), 0644), 0);
  X.SetConfirmOverwrites(true);
  // The handler agrees to overwrite, and the driver has to refuse all the same. Opening a pipe for
  // writing would also wait for a reader that never comes.
  X.OnFileExists = [](TObject*, const std::string&, std::string&, TOverwriteMode& mode) { mode = omOverwrite; };
  X.Entries = {{"p", "data"}};
  EXPECT_EQ(X.Extract(), 0);
  EXPECT_TRUE(S_ISFIFO(ModeOf(Out + "/p")));
  EXPECT_EQ(Rec.Count(ERR_UNSUPPORTED_ATTR_OVERWRITE), 1);
}

TEST_F(DriverTest, OutputNameThatIsAFolderReportsFileIsADirectory) {
  ASSERT_TRUE(CreateDirPath(Out + "/d"));
  X.Entries = {{"d", "data"}};
  EXPECT_EQ(X.Extract(), 0);
  EXPECT_EQ(Rec.Count(ERR_FILE_IS_DIRECTORY), 1);
}

// Folders opened for one entry serve the next ones in them; one that went away in between
// (removed by someone else during the run) is made again, a second run starts afresh.
TEST_F(DriverTest, FoldersGoneDuringTheRunAreMadeAgain) {
  X.Entries = {{"d/e/a.txt", "alpha"}, {"d/e/b.txt", "beta"}, {"d/c.txt", "gamma"}};
  // Removes d before b.txt and again before c.txt. d/e is made anew for b.txt and then lost with
  // it, so three files count but only d/c.txt is left. A driver that trusted the folders it had
  // opened earlier would write into deleted ones.
  X.OnBegin = [&](TObject*, const std::string& name, int, bool&) {
    if (GetFileName(name) != "a.txt") std::filesystem::remove_all(Out + "/d");
  };
  EXPECT_EQ(X.Extract(), 3);
  EXPECT_EQ(ListTree(Out), (std::vector<std::string>{"d", "d/c.txt"}));
  EXPECT_EQ(ReadFile(Out + "/d/c.txt"), "gamma");
  X.OnBegin = nullptr;
  // With the handler gone nothing is removed, and folders remembered from the first run must not
  // be relied on: d/e has to be made once more.
  EXPECT_EQ(X.Extract(), 3);
  EXPECT_EQ(ListTree(Out), (std::vector<std::string>{"d", "d/c.txt", "d/e", "d/e/a.txt", "d/e/b.txt"}));
}

// ---- passwords ---------------------------------------------------------------------------------

TEST_F(DriverTest, PasswordFlow) {
  struct Case {
    const char* Label;
    // Stored goes in through SetPassword and List through SetPasswords; when either fits, the
    // handler is not called.
    std::string Stored;
    std::vector<std::string> List;
    std::vector<std::string> Replies;  // "<cancel>" cancels the dialog
    // Limits the questions for one entry: with 2 and the replies a, b, pw the right one is never
    // reached.
    int Attempts;
    bool Handler;
    bool Written;
    int Asked;
    // Compared whole and in order. Each wrong reply gives an invalid-password error, a cancel
    // gives one more with the cancel text, and the entry given up ends in a CRC error.
    std::vector<std::pair<int, std::string>> Errors;
    std::vector<std::string> ListAfter;
  };
  const std::string cancelText = LoadEngineMessage(ERR_USER_CANCELED);
  const Case cases[] = {
      {"stored password fits", "pw", {}, {}, 3, true, true, 0, {}, {}},
      {"list fits", "", {"x", "pw"}, {}, 3, true, true, 0, {}, {"x", "pw"}},
      {"second round fits", "", {}, {"wrong", "pw"}, 3, true, true, 2, {{ERR_INVALID_PASSWORD, ""}}, {"pw"}},
      {"wrong then cancel",
       "",
       {},
       {"wrong", "<cancel>"},
       3,
       true,
       false,
       2,
       {{ERR_INVALID_PASSWORD, ""}, {ERR_INVALID_PASSWORD, cancelText}, {ERR_CRC_CHECK, ""}},
       {}},
      {"attempts run out", "", {}, {"a", "b", "pw"}, 2, true, false, 2,
       {{ERR_INVALID_PASSWORD, ""}, {ERR_INVALID_PASSWORD, ""}, {ERR_CRC_CHECK, ""}}, {}},
      {"no handler", "", {}, {}, 3, false, false, 0, {{ERR_REQUIRED_EVENT, "OnGetPassword"}, {ERR_CRC_CHECK, ""}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ScratchDir d;
    TFakeExtractor x;
    Recorder rec;
    rec.Attach(x);
    x.SetArchiveFile(Archive);
    x.SetFileSpec({"*"});
    x.SetExtractDir(d.Path);
    x.SetPassword(c.Stored);
    x.SetPasswords(c.List);
    x.SetPasswordAttempts(c.Attempts);
    int asked = 0;
    if (c.Handler) {
      x.OnGetPassword = [&](TObject*, const std::string& name, std::string& pw, TSeedKeyRecord&, TSeedKeyRecord&,
                            bool& tryAgain) {
        EXPECT_EQ(name, d.Sub("secret.txt"));
        // Once the replies run out an empty one is given, so an unexpected extra question shows up
        // in the count below instead of reading past the list.
        const std::string reply = asked < static_cast<int>(c.Replies.size()) ? c.Replies[asked] : "";
        ++asked;
        if (reply == "<cancel>")
          tryAgain = false;
        else
          pw = reply;
      };
    }
    x.Entries = {{"secret.txt", "classified", false, "pw"}};
    EXPECT_EQ(x.Extract(), c.Written ? 1 : 0);
    EXPECT_EQ(Exists(d.Sub("secret.txt")), c.Written);
    if (c.Written) {
      EXPECT_EQ(ReadFile(d.Sub("secret.txt")), "classified");
    }
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(rec.Errors, c.Errors);
    // A reply that fits is added to the list, as in the row that ends with "pw". Where a row was
    // written and names no list of its own, the list must be as it was given.
    EXPECT_EQ(x.Passwords(), c.ListAfter.empty() && c.Written ? c.List : c.ListAfter);
  }
}

TEST_F(DriverTest, AfterAFailedPasswordLaterEncryptedEntriesAreSkippedWithoutAsking) {
  int asked = 0;
  X.OnGetPassword = [&](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                        bool& tryAgain) {
    ++asked;
    // Refusing once holds for the rest of the run: two.txt is not asked about, yet it still
    // reports its CRC error, which makes 2. plain.txt between them needs no password and is
    // extracted.
    tryAgain = false;
  };
  X.Entries = {{"one.txt", "1", false, "pw"}, {"plain.txt", "p"}, {"two.txt", "2", false, "pw"}};
  EXPECT_EQ(X.Extract(), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(Exists(Out + "/two.txt"));
  EXPECT_EQ(ReadFile(Out + "/plain.txt"), "p");
  EXPECT_EQ(Rec.Count(ERR_CRC_CHECK), 2);
}

// ---- write access ------------------------------------------------------------------------------

// Runs Body in a child as nobody (uid/gid 65534); the child's exit code is Body's result.
int RunAsNobody(const std::function<int()>& Body) {
  // The ids are dropped for good, so this has to happen in a child. Failed expectations there
  // would not reach the parent, which is why Body returns a number.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Stays 100 when the ids could not be changed, for example when the test is not run as root.
    // The groups go first, because after giving up the user id the process may no longer change
    // them.
    int rc = 100;
    if (::setresgid(65534, 65534, 65534) == 0 && ::setgroups(0, nullptr) == 0 &&
        ::setresuid(65534, 65534, 65534) == 0 && ::geteuid() == 65534)
      rc = Body();
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 200 stands for a child that did not exit normally, such as one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(DriverTest, LimitedUserIsOfferedAnotherFolderWhenTheTargetIsNotWritable) {
  const std::string locked = Dir.Sub("locked");
  const std::string offered = Dir.Sub("offered");
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);  // owned by root: closed to nobody
  // mkdir takes the umask off the mode, so the chmod after it is what really opens the folder to
  // nobody.
  ASSERT_EQ(::mkdir(offered.c_str(), 0777), 0);
  ::chmod(offered.c_str(), 0777);
  ::chmod(Archive.c_str(), 0644);

  // With a handler: the files go to the folder it offers.
  const int rc = RunAsNobody([&] {
    // Built inside the child so that all its file access runs as nobody. The return codes 1 to 3
    // tell which check failed.
    TFakeExtractor x;
    x.SetArchiveFile(Archive);
    x.SetFileSpec({"*"});
    x.SetExtractDir(locked);
    int asked = 0;
    std::string protectedDir;
    x.OnLimitedUser = [&](TObject*, const std::string& dir, std::string& userDir, bool&) {
      ++asked;
      protectedDir = dir;
      userDir = offered;
    };
    x.Entries = {{"a.txt", "alpha"}};
    if (x.Extract() != 1) return 1;
    if (asked != 1 || protectedDir != locked + "/") return 2;
    // The offered folder becomes the extractor's target, with the slash added, and not just the
    // place for this one file.
    if (x.ExtractDir() != offered + "/") return 3;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadFile(offered + "/a.txt"), "alpha");
  EXPECT_FALSE(Exists(locked + "/a.txt"));

  // Without a handler: 25277 naming the event, nothing written.
  const int rc2 = RunAsNobody([&] {
    TFakeExtractor x;
    std::vector<std::pair<int, std::string>> errors;
    x.OnError = [&](TObject*, const std::string&, const std::string& ext, const std::string&, int id) {
      errors.emplace_back(id, ext);
    };
    x.SetArchiveFile(Archive);
    x.SetFileSpec({"*"});
    x.SetExtractDir(locked);
    x.Entries = {{"b.txt", "beta"}};
    if (x.Extract() != 0) return 1;
    // The extra text names the missing event together with the reason it was needed, and it must
    // be the only error.
    if (errors.size() != 1 || errors[0].first != ERR_REQUIRED_EVENT || errors[0].second != "OnLimitedUser/Permissions")
      return 2;
    return 0;
  });
  EXPECT_EQ(rc2, 0);
  EXPECT_FALSE(Exists(locked + "/b.txt"));
}

// ---- disk full ---------------------------------------------------------------------------------

TEST_F(DriverTest, FullDiskEndsTheRunWithItsMessage) {
  // Stream mode over /dev/full: every write fails with ENOSPC.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  THandleStream32 full(fd);
  X.SetOutputStream(&full);
  X.Entries = {{"a.txt", "alpha"}, {"b.txt", "beta"}};
  // Unlike a CRC error, a full disk ends the whole run: one message, no begin for b.txt, and
  // RunStopped stays set afterwards.
  EXPECT_EQ(X.ExtractWithMode(2), 0);
  ::close(fd);
  EXPECT_EQ(Rec.Count(ERR_DISK_FULL), 1);
  EXPECT_EQ(std::count(Rec.Events.begin(), Rec.Events.end(), std::string("begin b.txt")), 0);
  EXPECT_EQ(Rec.Events.back(), "deactivate");
  EXPECT_TRUE(X.RunStopped());
}

TEST_F(DriverTest, FullDiskOnASmallFileSystem) {
  // Files on a 64 KB tmpfs in a private mount namespace of a child process.
  const std::string mnt = Dir.Sub("mnt");
  ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
  // The mount lives in the child's own namespace and disappears with it, so the parent has nothing
  // to unmount.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Exit code 77 means that the system does not allow the set-up; the parent then skips the test
    // instead of failing it.
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
    // Cuts all mounts off from the parent namespace first. Without it the tmpfs could show up
    // outside the child where mounts are shared.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(77);
    bool ok = true;
    // With an old file the full disk must not cost, and with none (no part of the new one
    // may stay behind).
    for (const bool old : {true, false}) {
      TFakeExtractor x;
      int diskFull = 0;
      x.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int id) {
        if (id == ERR_DISK_FULL) ++diskFull;
      };
      x.SetArchiveFile(Archive);
      x.SetFileSpec({"*"});
      x.SetExtractDir(mnt);
      x.SetOverwriteMode(omOverwrite);
      // small.txt fits, the 300000 bytes of big.bin exceed the 64 KB, and after.txt must not be
      // tried although it would fit.
      x.Entries = {{"small.txt", "s"}, {"big.bin", std::string(300000, 'x')}, {"after.txt", "a"}};
      ::unlink((mnt + "/big.bin").c_str());
      // The first round leaves the old big.bin in place, so it is unlinked above and written again
      // only for the round that wants it.
      if (old) WriteFile(mnt + "/big.bin", "old");
      const int n = x.Extract();
      const bool afterWritten = ::access((mnt + "/after.txt").c_str(), F_OK) == 0;
      const bool bigAsBefore =
          old ? ReadFile(mnt + "/big.bin") == "old" : ::access((mnt + "/big.bin").c_str(), F_OK) != 0;
      std::size_t files = 0;
      // Counts names other than small.txt, so a leftover temporary shows: one file is right with
      // the old big.bin, none without.
      for (const auto& e : std::filesystem::directory_iterator(mnt)) files += e.path().filename() != "small.txt";
      // Extract has to return 0 although small.txt comes before the failure, the same as in the
      // stream test.
      ok = ok && n == 0 && diskFull == 1 && !afterWritten && bigAsBefore && files == (old ? 1u : 0u);
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mounts here; the stream test covers disk full";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- masks -------------------------------------------------------------------------------------

TEST_F(DriverTest, MasksSelectEntries) {
  struct Case {
    std::vector<std::string> Spec;
    bool Recurse;
    std::vector<std::string> Exclude;
    const char* Name;
    bool Want;
  };
  const Case cases[] = {
      {{"*"}, true, {}, "a/b/c.txt", true},
      {{}, true, {}, "a.txt", false},
      {{"*.txt"}, true, {}, "deep/x.TXT", true},
      {{"*.txt"}, false, {}, "deep/x.txt", false},
      {{"*.txt"}, false, {}, "x.txt", true},
      {{"docs/*.txt"}, false, {}, "docs/a.txt", true},
      {{"docs/*.txt"}, false, {}, "other/a.txt", false},
      {{"docs/*"}, true, {}, "docs/sub/a.txt", true},
      {{"docs/*"}, true, {}, "other/sub/a.txt", false},
      {{"A/B.TXT"}, false, {}, "a\\b.txt", true},
      {{"*."}, true, {}, "README", true},
      {{"*."}, true, {}, "readme.md", false},
      {{"README"}, true, {}, "README", true},
      {{"*"}, true, {"*.o"}, "src/x.o", false},
      {{"*"}, true, {"build/*"}, "proj/build/x.c", false},
      {{"*"}, true, {"build/*"}, "proj/src/x.c", true},
      {{"", "*.c"}, true, {}, "x.c", true},
      {{"file[0-9].txt"}, true, {}, "file7.txt", true},
      {{"file[!0-9].txt"}, true, {}, "file7.txt", false},
      {{"caf?.txt"}, true, {}, "caf\xC3\xA9.txt", true},  // "?" takes the whole UTF-8 character
      {{"[a-", "*.c"}, true, {}, "x.c", true},            // a bad mask matches nothing, the next one still counts
      {{"*"}, true, {"*.[oa]"}, "lib/x.a", false},
      // A mask's folders are found among the name's folders in their order (FolderMatches).
      {{"a/b/*.txt"}, true, {}, "a/x/b/f.txt", true},
      {{"a/b/*.txt"}, false, {}, "a/x/b/f.txt", true},
      {{"a/b/*.txt"}, true, {}, "a/b/x/f.txt", true},   // recursing: below the mask's folder too
      {{"a/b/*.txt"}, false, {}, "a/b/x/f.txt", false},
      {{"a/b/*.txt"}, true, {}, "b/a/f.txt", false},     // the folders out of order
      {{"a/b/*.txt"}, true, {}, "a/x/b/f.bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // FileSpecMatch may change the list it is given, so every row passes a copy.
    std::vector<std::string> specList = c.Spec;
    EXPECT_EQ(X.FileSpecMatch(c.Name, specList, c.Recurse, c.Exclude), c.Want);
  }
  // An excluded name fires OnExcludeFile; one that merely does not match fires nothing.
  std::vector<std::string> excluded;
  X.OnExcludeFile = [&](TObject*, const std::string& n) { excluded.push_back(n); };
  std::vector<std::string> specList = {"*.c"};
  X.FileSpecMatch("a.o", specList, true, {"*.o"});
  X.FileSpecMatch("a.h", specList, true, {"*.o"});
  EXPECT_EQ(excluded, std::vector<std::string>{"a.o"});
  // "." appended to a mask without one stays in the list.
  specList = {"README"};
  // The name does not match, yet the mask is rewritten in the caller's list, so later calls with
  // that list see "README.".
  X.FileSpecMatch("OTHER", specList, true, {});
  EXPECT_EQ(specList, std::vector<std::string>{"README."});
}

TEST_F(DriverTest, StoreTypesMatchWithDotsAndExcludes) {
  std::vector<std::string> excluded;
  X.OnExcludeFile = [&](TObject*, const std::string& n) { excluded.push_back(n); };
  EXPECT_TRUE(X.MatchesStoreTypes("pic.JPG", {"*.zip", "*.jpg"}, {}));
  EXPECT_TRUE(X.MatchesStoreTypes("Makefile", {"*."}, {}));
  EXPECT_FALSE(X.MatchesStoreTypes("notes.txt", {"*.jpg"}, {}));
  // The name matches a store type, but the exclude mask goes first and fires the event. notes.txt,
  // which merely fits no type, fires none.
  EXPECT_FALSE(X.MatchesStoreTypes("tmp.jpg", {"*.jpg"}, {"tmp*"}));
  EXPECT_EQ(excluded, std::vector<std::string>{"tmp.jpg"});
}

TEST_F(DriverTest, CancelInABeginHandlerStopsTheRun) {
  X.Entries = {{"a.txt", "a"}, {"b.txt", "b"}};
  // The cancel comes before any byte of a.txt is written, so not even the entry being begun leaves
  // a file.
  X.OnBegin = [&](TObject*, const std::string&, int, bool&) { X.SetCancel(true); };
  EXPECT_EQ(X.Extract(), 0);
  EXPECT_FALSE(Exists(Out + "/a.txt"));
  EXPECT_EQ(std::count(Rec.Events.begin(), Rec.Events.end(), std::string("begin b.txt")), 0);
  // A cancelled run still closes with deactivate, so a caller can rely on it to undo what it did
  // on activate.
  EXPECT_EQ(Rec.Events.back(), "deactivate");
}

}  // namespace
