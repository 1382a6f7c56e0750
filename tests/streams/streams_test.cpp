/*
 * Exercises the stream classes on real files, memory blocks and /dev/full, checking counts,
 * positions, contents and exceptions. The plain calls return a short count where the Buffer
 * variants raise with the requested and completed counts. Copies run in chunks and pump the engine
 * host's messages in between, which is where a test can raise the cancel flag. The last group
 * follows temporary streams: data goes to a temporary first, Commit puts it in the target's place,
 * and a cancelled, failed or omitted commit has to leave the target untouched and no temporary
 * behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/component/Base.h"
#include "engine/io/Streams.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using qp::test::ReadFile;
using qp::test::WriteFile;

// Counts direct entries only, without descending. The commit tests use it to show that no
// temporary remains beside the target.
size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

// The text depends only on the position, so a test can build it again for comparison. The i / 251
// term breaks the repeat every 26 bytes, so data shifted by such a distance still shows up: at 251
// the sum is 1757 + 1, which gives 'q' instead of 'p'.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  qp::test::TempDir tmp{"qp-streams-test"};
  std::string dir = tmp.Path();
};

// A host whose message pump runs a callback (to cancel from "the user interface").
class PumpHost : public TEngineHost {
 public:
  std::function<void()> OnPump;
  int Pumps = 0;
  void ProcessMessages() override {
    // Counted before the callback runs, so OnPump sees the number of the current pump, starting at
    // 1.
    ++Pumps;
    if (OnPump) OnPump();
  }
};

// Installs a host for one scope and puts the previous one back, also when a failed ASSERT leaves
// the test early. Declare it after the host it points to: locals are destroyed in reverse order,
// so the engine lets go of the host before it dies.
class HostGuard {
 public:
  explicit HostGuard(TEngineHost* h) : FOld(SetEngineHost(h)) {}
  ~HostGuard() { SetEngineHost(FOld); }

 private:
  TEngineHost* FOld;
};

}  // namespace

// ---- File streams --------------------------------------------------------------------------

TEST_F(StreamFiles, FailedOpensGiveAnInvalidHandle) {
  TFileStream32 missing(dir + "/missing.zip", fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(missing.Handle, -1);
  // POSIX lets a folder be opened read-only, but the stream reports an invalid handle all the
  // same.
  TFileStream32 folder(dir, fmOpenRead);
  EXPECT_EQ(folder.Handle, -1);
  TFileStream32 noFolder(dir + "/no/such/a.zip", fmCreate);
  EXPECT_EQ(noFolder.Handle, -1);
  // Constructors do not raise on a failed open, so callers must look at Handle. Calls on such a
  // stream are harmless: reads and writes return 0 and seeks return -1.
  EXPECT_EQ(missing.Read(nullptr, 0), 0);
  char b[4];
  EXPECT_EQ(missing.Read(b, 4), 0);
  EXPECT_EQ(missing.Write(b, 4), 0);
  EXPECT_EQ(missing.Seek(0, soFromEnd), -1);
}

TEST_F(StreamFiles, SparseFileBeyondFourGiB) {
  const std::string name = dir + "/big.bin";
  const int64_t far = (int64_t{5} << 30) + 12345;  // 5 GiB and a bit
  {
    TFileStream32 f(name, fmCreate);
    ASSERT_GE(f.Handle, 0);
    // Growing the file this way leaves a hole, so the test needs hardly any disk space for its 5
    // GiB.
    f.SetSize(far + 100);
    EXPECT_EQ(f.Position(), far + 100);  // the size change leaves the position at the new end
    EXPECT_EQ(f.Size(), far + 100);
    ASSERT_EQ(f.Seek(far, soFromBeginning), far);
    f.WriteBuffer("HIGH", 4);
    EXPECT_EQ(f.Position(), far + 4);
    ASSERT_EQ(f.Seek(-4, soFromCurrent), far);
    // The offset works out to -100 from an end at far + 100, so all three seek origins arrive at
    // the same position.
    ASSERT_EQ(f.Seek(-(100 + 4) + 4, soFromEnd), far);
  }
  TFileStream32 r(name, fmOpenRead | fmShareDenyWrite);
  ASSERT_GE(r.Handle, 0);
  EXPECT_EQ(r.Size(), far + 100);
  char buf[8] = {};
  // Starting two bytes early frames the four letters with zeros from the hole on both sides, which
  // would expose a write at a slightly wrong offset.
  r.SetPosition(far - 2);
  EXPECT_EQ(r.Read(buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), std::string("\0\0HIGH\0\0", 8));
  // A read at the end gives the real count.
  r.SetPosition(far + 96);
  EXPECT_EQ(r.Read(buf, 8), 4);
  // A 32-bit truncation would land at 12345: make sure the byte there is a hole.
  r.SetPosition(12345);
  EXPECT_EQ(r.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], '\0');

  // Copies count in 64 bits as well.
  TMemoryStream32 m;
  // With a count given, the copy starts at the source's current position; a count of 0 would take
  // the whole 5 GiB from the start.
  r.SetPosition(far);
  EXPECT_EQ(m.CopyFrom(r, 100), 100);
  EXPECT_EQ(std::memcmp(m.Memory(), "HIGH", 4), 0);
}

TEST_F(StreamFiles, ShortReadsReportTheRealCount) {
  const std::string name = dir + "/ten.bin";
  WriteFile(name, "0123456789");
  TFileStream32 f(name, fmOpenRead);
  char buf[32];
  // Ten bytes with the position at 6 leave four to read.
  f.SetPosition(6);
  EXPECT_EQ(f.Read(buf, 32), 4);
  f.SetPosition(6);
  try {
    f.ReadBuffer(buf, 32);
    FAIL() << "a short ReadBuffer must raise";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Requested, 32);
    EXPECT_EQ(e.Done, 4);
  }
}

TEST(Streams, WritesToAFullDiskReportTheRealCount) {
  // Writes to /dev/full fail with "no space left", which gives a full disk without filling one.
  // Write answers with 0, and only WriteBuffer turns that into an exception.
  TFileStream32 full("/dev/full", fmOpenWrite);
  ASSERT_GE(full.Handle, 0);
  const std::string data(1000, 'x');
  EXPECT_EQ(full.Write(data.data(), 1000), 0);
  try {
    full.WriteBuffer(data.data(), 1000);
    FAIL() << "a short WriteBuffer must raise";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Requested, 1000);
    EXPECT_EQ(e.Done, 0);
  }
}

TEST_F(StreamFiles, PartialWriteReportsWhatReachedTheFile) {
  // A file-size limit lets the kernel take only part of a write; run it in a child so the
  // limit stays there.
  const std::string name = dir + "/limited.bin";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The signal's default action would kill the child; ignored, a write beyond the limit fails
    // with an error code instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {1000, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &rl);
    TFileStream32 f(name, fmCreate);
    const std::string data(4096, 'y');
    const int32_t n = f.Write(data.data(), 4096);
    // Assertions made in the child would not reach the parent's results, so failures travel as
    // bits of the exit code: 1 for a wrong first count, 2 for a WriteBuffer that did not raise, 4
    // for wrong counts in the exception.
    int code = n == 1000 ? 0 : 1;
    try {
      // The file already stands at its limit of 1000, so none of these ten bytes can be written.
      f.WriteBuffer(data.data(), 10);
      code |= 2;
    } catch (const EWriteError& e) {
      if (e.Done != 0 || e.Requested != 10) code |= 4;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs::file_size(name), 1000u);
}

TEST_F(StreamFiles, HandleStreamLeavesItsHandleOpen) {
  const std::string name = dir + "/h.bin";
  WriteFile(name, "abc");
  const int fd = open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    THandleStream32 h(fd);
    EXPECT_EQ(h.Size(), 3);
  }
  // A closed descriptor would give -1. The 0 also shows that asking for the size left the offset
  // at the start.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);  // still open
  close(fd);
}

TEST_F(StreamFiles, ReadProgressCountsDown) {
  const std::string name = dir + "/p.bin";
  WriteFile(name, Pattern(1000));
  // The buffered window of 256 bytes is smaller than the reads of 600, yet progress must look the
  // same: one event for each Read that delivers bytes, whatever happens underneath. The third read
  // returns 0 and fires nothing.
  for (const bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "plain");
    std::unique_ptr<TFileStream32> stream;
    if (buffered)
      stream = std::make_unique<TBufferedReadStream32>(name, fmOpenRead, 256);
    else
      stream = std::make_unique<TFileStream32>(name, fmOpenRead);
    TFileStream32& f = *stream;
    int64_t left = 1000;
    int fired = 0;
    f.BytesLeft = &left;
    f.ReadProgressEvent = [&](TObject* s) {
      EXPECT_EQ(s, &f);
      ++fired;
    };
    char buf[600];
    EXPECT_EQ(f.Read(buf, 600), 600);
    EXPECT_EQ(f.Read(buf, 600), 400);
    EXPECT_EQ(f.Read(buf, 600), 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(fired, 2);
  }
}

// The buffered reader against the plain file stream: every answer (counts, bytes, positions,
// sizes) must be the same through seeks inside, behind, before and beyond its window, reads
// that straddle its edge or go straight through, the end of the file and writes between reads.
TEST_F(StreamFiles, BufferedReadsMatchThePlainFileStream) {
  constexpr int32_t kWindow = 4096;
  // Three full windows and a partial one, 13522 bytes, so that the operations can also meet a
  // window cut short by the end of the file.
  const std::string content = Pattern(3 * kWindow + 1234);
  WriteFile(dir + "/plain.bin", content);
  WriteFile(dir + "/buffered.bin", content);
  // Each stream has its own file. On a shared one, the plain stream's write would already have
  // changed the bytes under the buffered stream's window.
  TFileStream32 plain(dir + "/plain.bin", fmOpenReadWrite);
  TBufferedReadStream32 buffered(dir + "/buffered.bin", fmOpenReadWrite, kWindow);
  ASSERT_GE(plain.Handle, 0);
  ASSERT_GE(buffered.Handle, 0);
  const int32_t size = static_cast<int32_t>(content.size());
  struct Op {
    char Kind;  // 'b' 'c' 'e' seek from the beginning / current / end, 'r' read, 'w' write,
                // 'h' seek and read 16 bytes at once (from the window when it holds them)
    int64_t Value;
  };
  // The list is one continuous session: each step starts from the position and window the previous
  // one left, so inserting or moving a step changes what the later ones test, and the held count
  // below with them.
  const std::vector<Op> ops = {
      {'r', 10},           {'r', 100},           {'c', 50},          {'r', 1},            // inside the window
      {'h', 30},           {'h', 0},             {'h', kWindow - 16}, {'r', 2},           // held at once
      {'h', kWindow - 8},  {'h', kWindow + 8},                 // across the edge: read, then held in the new window
      {'c', -40},          {'r', 20},            {'b', kWindow - 3}, {'r', 10},           // across its edge
      {'b', 5},            {'r', 5},                                                      // behind it again
      {'b', 100},          {'r', TBufferedReadStream32::StraightRead + 7},                // straight through
      {'r', 3},            {'e', -10},           {'r', 100},         {'r', 100},          // the end
      {'e', 50},           {'r', 10},            {'c', -5000},       {'r', kWindow},      // beyond it
      {'b', -1},           {'c', -999999},       {'r', 8},                                // refused seeks
      {'b', 2 * kWindow},  {'r', 64},            {'b', 2 * kWindow + 8}, {'w', 16},       // write in the window
      {'h', 2 * kWindow + 4},
      {'b', 2 * kWindow},  {'r', 64},            {'b', size - 2},    {'w', 10},           // grow the file
      {'e', 0},            {'b', size - 20},     {'r', 40},          {'r', 0},
  };
  // The write steps take their bytes from the start of this text, so their counts must not exceed
  // its 32 characters.
  const std::string patch = "WRITTEN-OVER-THE-BUFFERED-WINDOW";
  int held = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE("operation " + std::to_string(i));
    const Op& op = ops[i];
    TFileStream32* both[2] = {&plain, &buffered};
    int64_t results[2];
    std::string bytes[2];
    for (int k = 0; k < 2; ++k) {
      TFileStream32& s = *both[k];
      switch (op.Kind) {
        case 'b': results[k] = s.Seek(op.Value, soFromBeginning); break;
        case 'c': results[k] = s.Seek(op.Value, soFromCurrent); break;
        case 'e': results[k] = s.Seek(op.Value, soFromEnd); break;
        case 'r': {
          // The extra byte keeps the string from being empty for a read of 0.
          std::string b(static_cast<std::size_t>(op.Value) + 1, '#');
          results[k] = s.Read(b.data(), static_cast<int32_t>(op.Value));
          bytes[k] = b.substr(0, static_cast<std::size_t>(std::max<int64_t>(results[k], 0)));
          break;
        }
        case 'h': {
          std::string b(16, '#');
          int32_t n = -1;
          // ReadHeldAt answers only when the window holds the whole range and returns -1
          // otherwise; then the usual Seek and Read do the work. As positions are compared after
          // each step, a held read has to move the position just as that pair does.
          if (k == 1 && (n = buffered.ReadHeldAt(op.Value, b.data(), 16)) >= 0) ++held;
          if (n < 0) n = s.Seek(op.Value, soFromBeginning) == op.Value ? s.Read(b.data(), 16) : -1;
          results[k] = n;
          bytes[k] = b.substr(0, static_cast<std::size_t>(std::max(n, 0)));
          break;
        }
        default: results[k] = s.Write(patch.data(), static_cast<int32_t>(op.Value)); break;
      }
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(bytes[1], bytes[0]);
    // Checked after every step, so a wrong position is reported at the operation that caused it
    // and not at a later read.
    EXPECT_EQ(buffered.Position(), plain.Position());
    EXPECT_EQ(buffered.Size(), plain.Size());
  }
  // Of the six 'h' steps, those at 30, 0, kWindow - 16 and kWindow + 8 are held. The one at
  // kWindow - 8 reaches past the window's end, and the last follows a write, which must drop the
  // stale bytes.
  EXPECT_EQ(held, 4);  // not after the edge nor after the write
  // With read progress reported, every read goes through Read.
  uint8_t b[4];
  buffered.ReadProgressEvent = [](TObject*) {};
  EXPECT_EQ(buffered.ReadHeldAt(size - 20, b, 4), -1);
  buffered.ReadProgressEvent = nullptr;
  EXPECT_EQ(ReadFile(dir + "/buffered.bin"), ReadFile(dir + "/plain.bin"));
  // Positioned reads: the descriptor's own offset never moved.
  EXPECT_EQ(lseek(buffered.Handle, 0, SEEK_CUR), 0);
}

// ---- Copies --------------------------------------------------------------------------------

TEST(Streams, CopyFromZeroTakesTheWholeSourceFromItsStart) {
  TMemoryStream32 src;
  const std::string data = Pattern(300000);  // more than two chunks
  src.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // A position in the middle proves that the count 0 rewinds the source first.
  src.SetPosition(12345);
  TMemoryStream32 dst;
  PumpHost host;
  HostGuard g(&host);
  EXPECT_EQ(dst.CopyFrom(src, 0), 300000);
  // 300000 bytes are two chunks of 131072 and a last one of 37856.
  EXPECT_EQ(host.Pumps, 3);  // once per 128 KB chunk
  ASSERT_EQ(dst.Size(), 300000);
  EXPECT_EQ(std::memcmp(dst.Memory(), data.data(), data.size()), 0);
  EXPECT_EQ(dst.CopyCancelFlag, nullptr);  // never left pointing at a finished copy's flag
}

TEST(Streams, CopyFromAShortSourceRaisesWithTheBytesCopied) {
  TMemoryStream32 src;
  const std::string data = Pattern(1000);
  src.WriteBuffer(data.data(), 1000);
  src.SetPosition(0);
  TMemoryStream32 dst;
  try {
    // A count larger than the source is an error, raised only after the 1000 available bytes were
    // written, so the target keeps a partial copy.
    dst.CopyFrom(src, 5000);
    FAIL() << "a short source must raise";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Done, 1000);
  }
  EXPECT_EQ(dst.Size(), 1000);  // what was read was also written
}

TEST(Streams, CancelStopsACopyBetweenChunks) {
  TMemoryStream32 src;
  const std::string data = Pattern(600000);
  src.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  TMemoryStream32 dst;
  bool cancel = false;
  dst.CancelFlag = &cancel;
  PumpHost host;
  host.OnPump = [&] {
    // The flag goes up in the third pump and exactly two chunks arrive, so the flag is looked at
    // after pumping and before the next chunk is copied. A cancelled copy returns its count and
    // does not raise.
    if (host.Pumps == 3) cancel = true;
  };
  HostGuard g(&host);
  EXPECT_EQ(dst.CopyFrom(src, 0), 2 * StreamCopyChunk);
  EXPECT_EQ(dst.Size(), 2 * StreamCopyChunk);
}

TEST_F(StreamFiles, TempStreamCopiesReturnTheRealCount) {
  const std::string target = dir + "/t.zip";
  TMemoryStream32 src;
  const std::string data = Pattern(1000);
  src.WriteBuffer(data.data(), 1000);
  src.SetPosition(0);
  TTempFileStream t(nullptr, fmCreate, target, "");
  ASSERT_GE(t.Handle, 0);
  // The file version returns a short count where the memory version below raises, so callers of
  // this one must compare the result themselves.
  EXPECT_EQ(t.CopyFrom(src, 5000), 1000);  // asked for 5000, the source had 1000

  TTempMemStream m(nullptr, fmCreate, target);
  src.SetPosition(0);
  try {
    m.CopyFrom(src, 5000);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Done, 1000);
  }
}

TEST(Streams, TempFileCopyStopsOnAWriteFailureWithItsCount) {
  TMemoryStream32 src;
  const std::string data = Pattern(1000);
  src.WriteBuffer(data.data(), 1000);
  src.SetPosition(0);
  // In this mode the stream opens the named target itself, so the copy writes straight to
  // /dev/full and not to a temporary.
  TTempFileStream full(nullptr, fmOpenWrite, "/dev/full", "");
  ASSERT_GE(full.Handle, 0);
  try {
    full.CopyFrom(src, 1000);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Done, 0);
  }
}

// ---- Memory streams ------------------------------------------------------------------------

// Writing a 7 MB decode in 4 KB pieces moves the block a few dozen times, not once per piece.
TEST(MemoryStream, WritesGrowTheBlockGeometrically) {
  TMemoryStream32 m;
  const std::string piece = Pattern(4096);
  int growths = 0;
  int64_t capacity = 0;
  // 1792 pieces of 4096 bytes. Growing by a fixed 8192 would move the block 896 times, far above
  // the limit of 40 checked below.
  for (int i = 0; i < 7 * 256; ++i) {
    ASSERT_EQ(m.Write(piece.data(), 4096), 4096);
    if (m.Capacity() != capacity) ++growths, capacity = m.Capacity();
  }
  EXPECT_EQ(m.Size(), 7 * 1024 * 1024);
  EXPECT_LT(growths, 40);
  // However fast the block grows, its capacity stays a multiple of 8192.
  EXPECT_EQ(m.Capacity() % 8192, 0);
}

TEST(MemoryStream, GrowsInEightKilobyteSteps) {
  TMemoryStream32 m;
  m.SetCapacity(1);
  // The size is still 0, so the request for 1 is rounded up to a full step.
  EXPECT_EQ(m.Capacity(), 8192);
  m.SetSize(100);
  EXPECT_EQ(m.Capacity(), 8192);
  m.SetCapacity(100);
  EXPECT_EQ(m.Capacity(), 100);  // asked for exactly its size: no rounding
  m.Clear();
  EXPECT_EQ(m.Capacity(), 0);
  EXPECT_EQ(m.Memory(), nullptr);

  const std::string data = Pattern(10000);
  EXPECT_EQ(m.Write(data.data(), 10000), 10000);
  // 10000 bytes need two steps of 8192.
  EXPECT_EQ(m.Capacity(), 16384);
  EXPECT_EQ(m.Size(), 10000);
  EXPECT_EQ(m.Position(), 10000);

  // A write past the end leaves zeros in the gap.
  m.SetPosition(20000);
  EXPECT_EQ(m.Write("z", 1), 1);
  EXPECT_EQ(m.Size(), 20001);
  // The pointer is fetched after the write, because growing may move the block.
  const char* p = static_cast<const char*>(m.Memory());
  EXPECT_EQ(std::string(p + 10000, 10000), std::string(10000, '\0'));
  EXPECT_EQ(p[20000], 'z');

  // Shrinking moves a position beyond the end to the end.
  m.SetSize(50);
  // The position was 20001 after the last write and would otherwise lie outside the 50 bytes left.
  EXPECT_EQ(m.Position(), 50);
  EXPECT_EQ(std::string(p = static_cast<const char*>(m.Memory()), 50), data.substr(0, 50));
}

TEST(MemoryStream, ReadsAndWritesRefuseBadPositions) {
  TMemoryStream32 m;
  m.WriteBuffer("abcdef", 6);
  char buf[8];
  m.SetPosition(6);
  EXPECT_EQ(m.Read(buf, 8), 0);
  // Setting a bad position is not refused; the reads and writes that follow return 0 instead.
  m.SetPosition(-1);
  EXPECT_EQ(m.Read(buf, 8), 0);
  EXPECT_EQ(m.Write("x", 1), 0);
  m.SetPosition(0);
  EXPECT_EQ(m.Read(buf, -1), 0);
  EXPECT_EQ(m.Write("x", 0), 0);
  // Two past the end of six bytes is accepted and returned as 8.
  EXPECT_EQ(m.Seek(2, soFromEnd), 8);  // no range check on seeks
  m.SetPosition(int64_t{5} << 30);  // beyond what a memory stream holds
  EXPECT_EQ(m.Write("x", 1), 0);
  // Write reports an impossible size with a count of 0, but SetSize has no count to return and
  // raises. Neither changes the stream, as the size below shows.
  EXPECT_THROW(m.SetSize(int64_t{3} << 30), EStreamError);
  EXPECT_EQ(m.Size(), 6);
}

TEST_F(StreamFiles, LoadFromFileAndStream) {
  const std::string name = dir + "/l.bin";
  WriteFile(name, "loaded text");
  TMemoryStream32 m;
  m.WriteBuffer("old", 3);
  m.LoadFromFile(dir + "/missing");  // nothing happens, nothing raised
  EXPECT_EQ(m.Size(), 3);
  // Loading replaces the contents: the three bytes of "old" are gone, not kept in front.
  m.LoadFromFile(name);
  ASSERT_EQ(m.Size(), 11);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 11), "loaded text");
}

// ---- Comment stream ------------------------------------------------------------------------

namespace {

// An end record (22 bytes, comment length at 20) followed by its comment.
std::string EndRecordWithComment(const std::string& comment) {
  std::string r("PK\x05\x06", 4);
  r += std::string(16, '\0');
  r += static_cast<char>(comment.size() & 0xFF);
  r += static_cast<char>(comment.size() >> 8);
  return r + comment;
}

}  // namespace

TEST_F(StreamFiles, CommentStreamLoadCompareAndSet) {
  const std::string archive = dir + "/c.zip";
  const std::string body = std::string(100, 'D') + EndRecordWithComment("hello");
  WriteFile(archive, body);
  TFileStream32 f(archive, fmOpenRead);
  TMainCommentStream c;
  // The record begins at 100 and its comment at 122. LoadComment reads from the stream's current
  // position and keeps it as CommentPos, so this seek has to come first.
  f.SetPosition(122);
  EXPECT_EQ(c.LoadComment(archive, f, 5), 5);
  EXPECT_EQ(c.CommentPos, 122);
  EXPECT_FALSE(c.Changed);
  EXPECT_EQ(c.Position(), 0);

  char buf[16] = {};
  c.SetPosition(3);
  // Read ignores the position set before it and leaves it at 0 again, so calling it in a loop
  // would return the same text each time.
  EXPECT_EQ(c.Read(buf, 16), 5);  // always from the first byte
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(c.Position(), 0);

  EXPECT_FALSE(c.IsChanged("hello", 5));
  EXPECT_TRUE(c.IsChanged("hellO", 5));
  EXPECT_TRUE(c.IsChanged("hell", 4));
  // False means that no new text was taken over, not that something failed. The same answer comes
  // for a null text, so the caller cannot tell the two apart.
  EXPECT_FALSE(c.SetComment("hello", 5));  // same text: nothing written
  EXPECT_FALSE(c.Changed);
  EXPECT_FALSE(c.SetComment(nullptr, 5));
  EXPECT_TRUE(c.SetComment("goodbye", 7));
  EXPECT_TRUE(c.Changed);
  EXPECT_EQ(c.Size(), 7);
  EXPECT_EQ(ReadFile(archive), body);  // the archive itself is not touched by a text

  // A count of 0 loads no comment (never the whole archive); a comment cut short by the
  // end of the file keeps what is there.
  EXPECT_EQ(c.LoadComment(archive, f, 0), 0);
  EXPECT_EQ(c.Size(), 0);
  // From 124 only three of the comment's five bytes are left before the end of the file.
  f.SetPosition(124);
  EXPECT_EQ(c.LoadComment(archive, f, 50), 3);
  EXPECT_EQ(c.Size(), 3);
}

TEST_F(StreamFiles, EmptyCommentCutsTheArchiveAndItsLength) {
  const std::string archive = dir + "/c.zip";
  const std::string head = std::string(100, 'D');
  WriteFile(archive, head + EndRecordWithComment("hello"));
  TMainCommentStream c;
  {
    TFileStream32 f(archive, fmOpenRead);
    f.SetPosition(122);
    c.LoadComment(archive, f, 5);
  }
  // This is the zip end record's signature, "PK\5\6" read low byte first. Together with the
  // record's position it locates the length field at 100 + 20.
  c.EndSignature = 0x06054B50;
  c.EndRecordPos = 100;
  // The result is false although the archive changes: the file shrinks from 127 to 122 bytes and
  // the length field becomes 0.
  EXPECT_FALSE(c.SetComment("", 0));
  EXPECT_EQ(ReadFile(archive), head + EndRecordWithComment(""));
}

TEST_F(StreamFiles, EmptyCommentNeverCutsAnArchiveItDidNotLoadFrom) {
  const std::string archive = dir + "/c.zip";
  const std::string body = std::string(100, 'D') + EndRecordWithComment("hello");
  WriteFile(archive, body);
  TMainCommentStream c;  // never loaded: CommentPos 0
  // Name and contents look as if a comment were present, but a cut at CommentPos 0 would remove
  // the whole archive.
  c.ArchiveName = archive;
  c.WriteBuffer("x", 1);
  EXPECT_FALSE(c.SetComment("", 0));
  EXPECT_EQ(ReadFile(archive), body);
}

// ---- Temporary streams: the commit ---------------------------------------------------------

TEST_F(StreamFiles, CommitPutsTheNewArchiveInPlace) {
  const std::string target = dir + "/a.zip";
  WriteFile(target, "old archive");
  // An unusual mode, so that the check at the end can tell it from a default given to new files.
  chmod(target.c_str(), 0640);
  int begins = 0, ends = 0;
  {
    // The fallback folder does not exist, so the open can only succeed beside the target.
    TTempFileStream t(nullptr, fmCreate, target, "/nonexistent");
    ASSERT_GE(t.Handle, 0);
    EXPECT_TRUE(t.IsTemp);
    EXPECT_EQ(t.FileName.rfind(dir + "/vov", 0), 0u) << "written beside the target: " << t.FileName;
    t.MoveBeginEvent = [&](TStream32*, const std::string& a, bool& cancel,
                           const std::string& tempName) {
      EXPECT_EQ(a, target);
      EXPECT_EQ(tempName, t.FileName);
      EXPECT_FALSE(cancel);
      ++begins;
    };
    t.MoveEndEvent = [&](TObject*) { ++ends; };
    // 70000 bytes are enough to pass the size from which MoveEndEvent is fired.
    const std::string data = Pattern(70000);
    t.WriteBuffer(data.data(), 70000);
    EXPECT_EQ(ReadFile(target), "old archive");  // untouched while the run goes on
    EXPECT_TRUE(t.Commit());
  }
  EXPECT_EQ(ReadFile(target), Pattern(70000));
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);  // more than 65,536 bytes
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old archive's mode
  EXPECT_EQ(EntriesIn(dir), 1u);
}

TEST_F(StreamFiles, FailedOrCancelledRunsLeaveTheTargetByteIdentical) {
  const std::string target = dir + "/a.zip";
  const std::string old = Pattern(5000);
  enum Way { Cancelled, CancelledAtBegin, NoCommit, MoveFails, MoveFailsDiskFull };
  for (Way way : {Cancelled, CancelledAtBegin, NoCommit, MoveFails, MoveFailsDiskFull}) {
    SCOPED_TRACE(way);
    WriteFile(target, old);
    // Declared outside the block because the stream keeps a pointer to it until its destructor has
    // run; the same goes for reports, which the error handler fills.
    bool cancel = false;
    std::vector<int> reports;
    {
      TTempFileStream t(nullptr, fmCreate, target, "");
      ASSERT_GE(t.Handle, 0);
      t.CancelFlag = &cancel;
      t.ErrorEvent = [&](int code, const std::string& name) {
        EXPECT_EQ(name, target);
        reports.push_back(code);
      };
      t.WriteBuffer("new", 3);
      switch (way) {
        case Cancelled:
          cancel = true;
          EXPECT_FALSE(t.Commit());
          break;
        case CancelledAtBegin:
          t.MoveBeginEvent = [](TStream32*, const std::string&, bool& c, const std::string&) { c = true; };
          EXPECT_FALSE(t.Commit());
          break;
        case NoCommit:
          break;  // the writer raised before its commit; the destructor cleans up
        case MoveFails:
          // The handler takes the place of the move, so throwing from it simulates a failed one.
          // Commit passes the exception on to its caller.
          t.MoveTempEvent = [](TStream32*, const std::string&, bool, const std::string&) {
            throw EOSError("Permission denied", EACCES);
          };
          EXPECT_THROW(t.Commit(), EOSError);
          break;
        case MoveFailsDiskFull:
          t.MoveTempEvent = [](TStream32*, const std::string&, bool, const std::string&) {
            throw EOSError("No space left on device", ENOSPC);
          };
          EXPECT_THROW(t.Commit(), EOSError);
          break;
      }
    }
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(EntriesIn(dir), 1u) << "the temporary is gone";
    // Only the full disk goes through ErrorEvent; the refused permission is seen solely as the
    // exception.
    EXPECT_EQ(reports, way == MoveFailsDiskFull ? std::vector<int>{ERR_DISK_FULL} : std::vector<int>{});
  }
}

TEST_F(StreamFiles, TempStreamOpensTheTargetItselfInOtherModes) {
  const std::string target = dir + "/a.zip";
  WriteFile(target, "abc");
  {
    TTempFileStream t(nullptr, fmOpenReadWrite, target, "");
    ASSERT_GE(t.Handle, 0);
    EXPECT_FALSE(t.IsTemp);
    EXPECT_EQ(t.FileName, target);
    // The stream opens at the start of the existing file, so without this seek "def" would
    // overwrite "abc".
    t.Seek(0, soFromEnd);
    t.WriteBuffer("def", 3);
    // There is nothing to move, because the writes went to the target directly, and Commit still
    // reports success.
    EXPECT_TRUE(t.Commit());
  }
  EXPECT_EQ(ReadFile(target), "abcdef");
  EXPECT_EQ(EntriesIn(dir), 1u);
}

TEST_F(StreamFiles, TempStreamFallsBackToTempDirWhenTheTargetFolderIsMissing) {
  const std::string target = dir + "/missing/a.zip";
  TTempFileStream t(nullptr, fmCreate, target, dir);
  ASSERT_GE(t.Handle, 0);
  EXPECT_EQ(t.FileName.rfind(dir + "/vov", 0), 0u);
  t.WriteBuffer("x", 1);
  EXPECT_THROW(t.Commit(), EOSError);  // there is no folder to put it in
  // t is still alive at this point, so the failed Commit itself removed the temporary and did not
  // leave it to the destructor.
  EXPECT_EQ(EntriesIn(dir), 0u);
}

TEST_F(StreamFiles, MemoryTempStreamCommits) {
  const std::string target = dir + "/m.zip";
  WriteFile(target, "old");
  {
    TTempMemStream m(nullptr, fmCreate, target);
    // The data stays in memory until the commit, so there is no real temporary name to give.
    EXPECT_EQ(m.TempName, "NoName");
    m.WriteBuffer("in memory", 9);
    EXPECT_TRUE(m.Commit());
  }
  EXPECT_EQ(ReadFile(target), "in memory");
  bool cancel = true;
  {
    TTempMemStream m(nullptr, fmCreate, target);
    m.CancelFlag = &cancel;
    m.WriteBuffer("discarded", 9);
    // The flag was already set, so Commit declines without raising and the target keeps the result
    // of the first block.
    EXPECT_FALSE(m.Commit());
  }
  EXPECT_EQ(ReadFile(target), "in memory");
  EXPECT_EQ(EntriesIn(dir), 1u);
}

TEST_F(StreamFiles, OwnerCancelAndDiskFullReachTheComponent) {
  const std::string target = dir + "/o.zip";
  WriteFile(target, "old");
  // Declared before the streams so that it outlives them: they hold a pointer to its cancel flag.
  TZipCommon owner;
  std::vector<int> codes;
  owner.OnError = [&](TObject*, const std::string& name, const std::string&, const std::string&, int code) {
    EXPECT_EQ(name, target);
    codes.push_back(code);
  };
  {
    TTempFileStream t(&owner, fmCreate, target, "");
    // The constructor connects the stream to its owner's flag, so cancelling the component reaches
    // a running stream without further setup.
    EXPECT_EQ(t.CancelFlag, owner.CancelPtr());
    t.WriteBuffer("new", 3);
    t.MoveTempEvent = [](TStream32*, const std::string&, bool, const std::string&) {
      throw EOSError("No space left on device", ENOSPC);
    };
    EXPECT_THROW(t.Commit(), EOSError);
  }
  // The stream got no ErrorEvent of its own, so the code arrived through the owner's OnError,
  // once.
  EXPECT_EQ(codes, std::vector<int>{ERR_DISK_FULL});
  EXPECT_EQ(ReadFile(target), "old");
  {
    TTempFileStream t(&owner, fmCreate, target, "");
    t.WriteBuffer("new", 3);
    *owner.CancelPtr() = true;
    EXPECT_FALSE(t.Commit());
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(EntriesIn(dir), 1u);
}
