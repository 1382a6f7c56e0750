// Every write, rename and sync of a job that changes an archive in place (update, delete,
// rename, comment; zip and tar) fails in turn with a full disk, an I/O error or a kill, through
// a preloaded library that the tests build (fault_shim.c). After each run the archive is the
// original or the complete new one, never neither; a failure never ends with status 0, and a
// failure that the program saw leaves no half-made file beside the archive. The same jobs on
// an archive reached through a symbolic link change the file it points to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Job {
  const char* Name;
  const char* Archive;  // file name of the archive, which tells its type
  std::vector<std::string> Args;  // qpbench's command and its arguments behind the archive
  bool Trash = false;             // the replaced archive goes to the trash (the default)
};

std::ostream& operator<<(std::ostream& O, const Job& J) { return O << J.Name; }

const char* const kKinds[] = {"ENOSPC", "EIO", "KILL"};
const char* const kOps[] = {"write", "rename", "fsync"};

class WriteFaults : public ::testing::TestWithParam<Job> {
 protected:
  void SetUp() override {
    qpbench_ = qp::test::QpbenchPath();
    if (::access(qpbench_.c_str(), X_OK) != 0) GTEST_SKIP() << "qpbench is not built: " << qpbench_;
    if (::access(QP_FAULT_SHIM, R_OK) != 0) GTEST_SKIP() << "the fault library is not built: " << QP_FAULT_SHIM;
    src_ = tmp_.Sub("src");
    arc_ = tmp_.Sub("arc");
    fs::create_directories(src_);
    fs::create_directories(arc_);
    fs::create_directories(tmp_.Sub("tmp"));
    qp::test::WriteFile(src_ + "/a.txt", qp::test::RandomBytes(70000, 3));
    qp::test::WriteFile(src_ + "/b.txt", std::string(30000, 'b'));
    qp::test::WriteFile(src_ + "/new.txt", "added later\n");
    archive_ = arc_ + "/" + GetParam().Archive;
  }

  // qpbench with Args (ARCHIVE stands for the archive), the fault library loaded; its status,
  // -1 when it was killed. Its temporary folder goes into a TMPDIR of the test's own: a run
  // that ended by itself, failed or not, must have removed it; one that was killed cannot.
  int Run(const std::vector<std::string>& Args, const std::string& Fault, std::string* Out = nullptr) {
    const std::string temp = tmp_.Sub("tmp");
    std::vector<std::string> argv = {"/usr/bin/env", "LD_PRELOAD=" QP_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0",
                                     "QP_FAULT_REPORT=" + tmp_.Sub("counts"), "QP_FAULT_HIT=" + tmp_.Sub("hit"),
                                     "TMPDIR=" + temp};
    if (!Fault.empty()) argv.push_back("QP_FAULT=" + Fault);
    if (GetParam().Trash) argv.insert(argv.end(), {"QP_BENCH_TRASH=1", "XDG_DATA_HOME=" + tmp_.Sub("share")});
    argv.push_back(qpbench_);
    for (const std::string& a : Args) argv.push_back(a == "ARCHIVE" ? archive_ : a == "LINK" ? link_ : a);
    qp::test::RunOptions how;
    how.Cwd = src_;
    std::string out;
    const int rc = qp::test::RunProgram(argv, &out, how);
    if (Out) *Out = out;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(temp)) left.push_back(e.path().filename().string());
    if (rc != -1) {
      EXPECT_EQ(left, std::vector<std::string>{}) << "a temporary item stayed behind: " << Fault << " " << out;
    }
    fs::remove_all(temp);
    fs::create_directories(temp);
    return rc;
  }

  std::map<std::string, long> Counts() {
    std::map<std::string, long> c;
    std::istringstream in(qp::test::ReadFile(tmp_.Sub("counts")));
    std::string op;
    long n = 0;
    while (in >> op >> n) c[op] = n;
    return c;
  }

  // What qpbench lists (sizes, checksums, names) when it tests the archive whole; empty when not.
  std::string Verdict() {
    std::string listing;
    if (Run({"test", "ARCHIVE"}, "") != 0 || Run({"list", "ARCHIVE"}, "", &listing) != 0) return {};
    return listing;
  }

  std::vector<std::string> Beside() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(arc_)) names.push_back(e.path().filename().string());
    return names;
  }

  void Restore(const std::vector<uint8_t>& Bytes) {
    fs::remove_all(arc_);
    fs::create_directories(arc_);
    qp::test::WriteFile(archive_, Bytes);
  }

  qp::test::TempDir tmp_{"qp-write-faults"};
  // The job's arguments with Archive (ARCHIVE or LINK) behind the command.
  std::vector<std::string> JobArgs(const std::string& Archive) const {
    std::vector<std::string> args = GetParam().Args;
    args.insert(args.begin() + 1, Archive);
    return args;
  }

  std::string qpbench_, src_, arc_, archive_, link_;
};

TEST_P(WriteFaults, OriginalOrNewArchiveAndNoSuccessOnFailure) {
  const Job& job = GetParam();
  std::string out;
  ASSERT_EQ(Run({"create", "ARCHIVE", "a.txt", "b.txt"}, "", &out), 0) << out;
  const std::vector<uint8_t> original = qp::test::ReadBytes(archive_);
  const std::string oldListing = Verdict();
  ASSERT_FALSE(oldListing.empty());

  const std::vector<std::string> args = JobArgs("ARCHIVE");
  // The job without faults: what the new archive holds, and how many calls it makes.
  ASSERT_EQ(Run(args, "", &out), 0) << out;
  const std::map<std::string, long> counts = Counts();
  const std::vector<uint8_t> changed = qp::test::ReadBytes(archive_);
  const std::string newListing = Verdict();
  ASSERT_FALSE(newListing.empty());
  ASSERT_NE(changed, original);
  ASSERT_GT(counts.at("write"), 0);
  ASSERT_GT(counts.at("rename"), 0);
  ASSERT_GT(counts.at("fsync"), 0);

  int runs = 0;
  for (const char* op : kOps) {
    for (long n = 1; n <= counts.at(op); ++n) {
      for (const char* kind : kKinds) {
        const std::string fault = std::string(op) + ":" + std::to_string(n) + ":" + kind;
        SCOPED_TRACE(fault);
        Restore(original);
        fs::remove(tmp_.Sub("hit"));
        const int rc = Run(args, fault, &out);
        ++runs;
        ASSERT_TRUE(fs::exists(tmp_.Sub("hit"))) << "the fault was not reached: " << out;
        const std::vector<uint8_t> now = qp::test::ReadBytes(archive_);
        if (now != original && now != changed) {
          // The same entries written again need not be the same bytes; the archive must be whole.
          EXPECT_EQ(Verdict(), newListing) << "neither the original nor the new archive remains: " << out;
        }
        if (std::string(kind) == "KILL") {
          EXPECT_EQ(rc, -1);
          continue;
        }
        EXPECT_NE(rc, 0) << "a failed job ended with success; the archive is "
                         << (now == original ? "the original" : "new") << ": " << out;
        EXPECT_EQ(now, original) << "a failed job changed the archive: " << out;
        EXPECT_EQ(Beside(), std::vector<std::string>{job.Archive}) << "a half-made file stays beside the archive";
      }
    }
  }
  RecordProperty("runs", runs);
}

// The first write fails: the job fails and the archive stays as it was (a comment whose write
// failed once ended with success).
TEST_P(WriteFaults, AFailedFirstWriteIsAFailure) {
  std::string out;
  ASSERT_EQ(Run({"create", "ARCHIVE", "a.txt", "b.txt"}, "", &out), 0) << out;
  const std::vector<uint8_t> original = qp::test::ReadBytes(archive_);
  for (const char* kind : {"ENOSPC", "EIO"}) {
    SCOPED_TRACE(kind);
    EXPECT_NE(Run(JobArgs("ARCHIVE"), std::string("write:1:") + kind, &out), 0) << out;
    EXPECT_EQ(qp::test::ReadBytes(archive_), original);
    EXPECT_EQ(Beside(), std::vector<std::string>{GetParam().Archive});
  }
}

// An archive reached through a symbolic link: the file it points to changes, the link stays
// a link, and nothing is left beside the link.
TEST_P(WriteFaults, ThroughASymbolicLink) {
  std::string out;
  ASSERT_EQ(Run({"create", "ARCHIVE", "a.txt", "b.txt"}, "", &out), 0) << out;
  const std::vector<uint8_t> original = qp::test::ReadBytes(archive_);
  const std::string links = tmp_.Sub("links");
  fs::create_directories(links);
  link_ = links + "/" + GetParam().Archive;
  fs::create_symlink("../arc/" + std::string(GetParam().Archive), link_);
  ASSERT_EQ(Run(JobArgs("LINK"), "", &out), 0) << out;
  EXPECT_TRUE(fs::is_symlink(link_)) << "the link was replaced";
  EXPECT_EQ(fs::read_symlink(link_), "../arc/" + std::string(GetParam().Archive));
  EXPECT_NE(qp::test::ReadBytes(archive_), original) << "the archive the link points to did not change";
  EXPECT_EQ(std::distance(fs::directory_iterator(links), fs::directory_iterator()), 1);
  EXPECT_FALSE(Verdict().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ZipAndTar, WriteFaults,
    ::testing::Values(Job{"ZipUpdate", "t.zip", {"update", "new.txt", "--threads", "1"}},
                      Job{"ZipDelete", "t.zip", {"delete", "b.txt"}},
                      Job{"ZipRename", "t.zip", {"rename", "a.txt", "z.txt"}},
                      Job{"ZipComment", "t.zip", {"comment", "a new comment"}},
                      Job{"ZipRenameOldToTrash", "t.zip", {"rename", "a.txt", "z.txt"}, true},
                      Job{"TarUpdate", "t.tar", {"update", "new.txt"}},
                      Job{"TarDelete", "t.tar", {"delete", "b.txt"}},
                      Job{"TarRename", "t.tar", {"rename", "a.txt", "z.txt"}}),
    [](const ::testing::TestParamInfo<Job>& I) { return std::string(I.param.Name); });

}  // namespace
