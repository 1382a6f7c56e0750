// qpshell told to end (kill, Ctrl+C, a closed session) in the middle of its work, as a whole
// process: the run is cancelled as by its Cancel button, so a new archive is not left half
// written, an archive that was added to stays as it was, the file being extracted is dropped,
// and the private temporary folder goes. Killed outright it left all of them behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/AnnouncedProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace {

using qp::test::TAnnouncedProcess;
using qp::test::TreeSnapshot;

struct TTermCase {
  const char* Label;
  int Signal;
  bool AddToExisting;  // the archive exists before the run (an add), or the run extracts it
  bool Extract;
};

class ShellTermination : public ::testing::TestWithParam<TTermCase> {};

const TTermCase kCases[] = {
    {"new_archive_terminated", SIGTERM, false, false},
    {"existing_archive_hung_up", SIGHUP, true, false},
    {"extraction_interrupted", SIGINT, false, true},
};

void PrintTo(const TTermCase& c, std::ostream* os) { *os << c.Label; }

std::string CaseName(const ::testing::TestParamInfo<TTermCase>& i) { return i.param.Label; }

// The tree is as Before (the settings the run writes aside) and the run's temporary folder is empty.
void ExpectAsBefore(const std::map<std::string, qp::test::TTreeEntry>& Before, const std::string& Root,
                    const std::string& TempFolder) {
  const auto after = TreeSnapshot(Root);
  for (const auto& [name, entry] : after) {
    if (name.rfind("config/", 0) == 0) continue;
    const auto it = Before.find(name);
    if (it == Before.end()) ADD_FAILURE() << "left behind: " << name;
    else if (entry.Kind == qp::test::TTreeEntry::File && !(entry == it->second)) ADD_FAILURE() << "changed: " << name;
  }
  for (const auto& [name, entry] : Before)
    if (!after.count(name)) ADD_FAILURE() << "gone: " << name;
  EXPECT_TRUE(std::filesystem::is_empty(TempFolder)) << "a temporary folder was left";
}

}  // namespace

TEST_P(ShellTermination, EndsThroughCancelAndLeavesNothingBehind) {
  const TTermCase& c = GetParam();
  qp::test::TempDir root{"qp-shell-term"};
  for (const char* d : {"config", "src", "out", "target"}) std::filesystem::create_directories(root.Sub(d));
  // Large enough for many progress reports: the run is far from its end when it is told to end.
  const std::vector<uint8_t> noise = qp::test::RandomBytes(24u << 20, 11);
  qp::test::WriteFile(root.Sub("src/big.bin"), noise);
  qp::test::WriteFile(root.Sub("src/small.txt"), "a small file\n");
  const std::string archive = root.Sub("out/arc.zip");
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", root.Sub("config")}};

  if (c.AddToExisting || c.Extract) {
    // A complete archive first: the small file for an add, the large one for an extraction.
    TAnnouncedProcess maker;
    maker.Start({QP_SCRIPTED_QPSHELL, "-a", archive, root.Sub(c.Extract ? "src/big.bin" : "src/small.txt")}, env);
    ASSERT_EQ(maker.Wait(), 0) << maker.Output();
  }
  const auto before = TreeSnapshot(root.Path());

  TAnnouncedProcess p;
  std::vector<std::pair<std::string, std::string>> announced = env;
  // The second pump is a progress report of the large file: its data is being written.
  announced.emplace_back("QP_ANNOUNCE_PUMP", "2");
  if (c.Extract) p.Start({QP_SCRIPTED_QPSHELL, "-e", archive, root.Sub("target")}, announced);
  else p.Start({QP_SCRIPTED_QPSHELL, "-a", archive, root.Sub("src/big.bin")}, announced);
  ASSERT_EQ(p.NextLine(), "pump") << p.Output();
  p.Signal(c.Signal);
  // Ended by its own cancel path: the run was not done, so the status says so.
  EXPECT_EQ(p.Wait(), 1) << p.Output();

  // The sources, the archive (new: none; old: unchanged) and the target are as before.
  ExpectAsBefore(before, root.Path(), p.TempFolder());
}

INSTANTIATE_TEST_SUITE_P(Signals, ShellTermination, ::testing::ValuesIn(kCases), CaseName);

// Under a file-size limit (ulimit -f) smaller than the archive would grow, the write fails as on
// a full disk: the run ends with its error status and says why, no temporary is left beside
// the archive or in the temporary folder, and the archive is as it was. Ended by SIGXFSZ, the
// program left its half-written temporary behind.
TEST(ShellFileSizeLimit, AddFailsLikeAFullDiskAndKeepsTheArchive) {
  qp::test::TempDir root{"qp-shell-fsize"};
  for (const char* d : {"config", "src", "out"}) std::filesystem::create_directories(root.Sub(d));
  qp::test::WriteFile(root.Sub("src/big.bin"), qp::test::RandomBytes(1u << 20, 12));
  qp::test::WriteFile(root.Sub("src/small.txt"), "a small file\n");
  const std::string archive = root.Sub("out/arc.zip");
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", root.Sub("config")},
                                                                {"QP_ANSWER_BOXES", "1"}};
  {
    TAnnouncedProcess maker;
    maker.Start({QP_SCRIPTED_QPSHELL, "-a", archive, root.Sub("src/small.txt")}, env);
    ASSERT_EQ(maker.Wait(), 0) << maker.Output();
  }
  const auto before = TreeSnapshot(root.Path());

  TAnnouncedProcess p;
  p.FileSizeLimit = 256 << 10;
  p.Start({QP_SCRIPTED_QPSHELL, "-a", archive, root.Sub("src/big.bin")}, env);
  EXPECT_EQ(p.Wait(), 1) << p.Output();
  // The one message of a failed add, as on a full disk.
  EXPECT_EQ(p.Later(), std::vector<std::string>{"box Error or aborted by User, check your archive or the extracted files: arc.zip"})
      << p.Output();

  ExpectAsBefore(before, root.Path(), p.TempFolder());
}

// A pipe or a device (through a link) under the archive's name: the add says it cannot open
// it and ends with its error status at once, and the pipe or link is as it was. The writer's
// look at a pipe waited for a writer of it for ever, and so did 7zz.
TEST(ShellAddToNoFile, PipeOrDeviceAsArchiveIsAnOpenError) {
  qp::test::TempDir root{"qp-shell-nofile"};
  for (const char* d : {"config", "src", "out"}) std::filesystem::create_directories(root.Sub(d));
  qp::test::WriteFile(root.Sub("src/small.txt"), "a small file\n");
  struct TCase {
    const char* Verb;
    const char* Name;
    bool Pipe;  // else a link to a zero device
  };
  for (const TCase& c : {TCase{"-a", "pipe.zip", true}, TCase{"-a", "zero.zip", false}, TCase{"-asz", "pipe.7z", true},
                         TCase{"-asz", "zero.7z", false}}) {
    SCOPED_TRACE(std::string(c.Verb) + " " + c.Name);
    const std::string archive = root.Sub(std::string("out/") + c.Name);
    if (c.Pipe) {
      ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(qp::test::ZeroDevice(root.Sub("zero")), archive);
    }
    TAnnouncedProcess p;
    p.Start({QP_SCRIPTED_QPSHELL, c.Verb, archive, root.Sub("src/small.txt")},
            {{"XDG_CONFIG_HOME", root.Sub("config")}, {"QP_ANSWER_BOXES", "1"}});
    EXPECT_EQ(p.Wait(), 1) << p.Output();
    EXPECT_EQ(p.Later(), std::vector<std::string>{"box Error opening file: " + archive}) << p.Output();
    const auto kind = std::filesystem::symlink_status(archive).type();
    EXPECT_EQ(kind, c.Pipe ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
    std::filesystem::remove(archive);
  }
}

// A folder named like an archive ("photos.zip"), selected and given "Add to photos.zip": the
// archive's name is that folder, which no writer can write. The run says it cannot open it
// and fails; it ended silently, the 7z route even with success and nothing written.
TEST(ShellAddToNoFile, FolderUnderTheArchivesNameIsAnOpenError) {
  qp::test::TempDir root{"qp-shell-folder-name"};
  std::filesystem::create_directories(root.Sub("config"));
  for (const char* verb : {"-a", "-asz", "-al"}) {
    SCOPED_TRACE(verb);
    const std::string folder = root.Sub(std::strcmp(verb, "-asz") == 0 ? "photos.7z" : "photos.zip");
    std::filesystem::create_directories(folder);
    qp::test::WriteFile(folder + "/one.txt", "one\n");
    // The list file goes with the run, as it should.
    const auto before = TreeSnapshot(root.Path());
    std::string item = folder;
    if (std::strcmp(verb, "-al") == 0) {
      item = root.Sub("list.txt");
      qp::test::WriteFile(item, folder + "\r\n");
    }
    TAnnouncedProcess p;
    p.Start({QP_SCRIPTED_QPSHELL, verb, folder, item}, {{"XDG_CONFIG_HOME", root.Sub("config")}, {"QP_ANSWER_BOXES", "1"}},
            root.Path());
    EXPECT_EQ(p.Wait(), 1) << p.Output();
    EXPECT_EQ(p.Later(), std::vector<std::string>{"box Error opening file: " + folder}) << p.Output();
    ExpectAsBefore(before, root.Path(), p.TempFolder());
    std::filesystem::remove_all(folder);
  }
}
