// The HTTPS transport against the stand-in: request lines, headers and bodies byte for byte,
// upload framing, progress positions, cancel, short replies, refused connections and
// certificates from an unknown CA.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "cloud/CloudBase.h"
#include "tests/cloud/cloud_test_util.h"

using namespace qp::cloud;
using namespace qpcloudtest;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;

namespace {

// One call of a progress handler, stored by value, so a test can check the whole sequence after
// the transfer has ended.
struct TProgress {
  std::string FileName;
  int64_t Position, Total;
};

class TransportTest : public ::testing::Test {
 protected:
  // Take() discards whatever an earlier test left recorded; without it One() could count a request
  // that this test never sent. The handlers installed here only record, and a test that needs to
  // act during a transfer replaces them.
  void SetUp() override {
    EnsureApp();
    TrustTestCA(c);
    Server().Take();
    c.OnUploadProgress = [this](TCloudBase*, const std::string& f, int64_t p, int64_t t) { up.push_back({f, p, t}); };
    c.OnDownloadProgress = [this](TCloudBase*, const std::string& f, int64_t p, int64_t t) {
      down.push_back({f, p, t});
    };
  }
  // Drains the server's record and expects exactly one request in it. With none recorded it
  // returns a default TRecorded, because back() on an empty vector is undefined; the caller's own
  // checks then fail in the ordinary way. Calling it twice for one request fails the second time.
  TRecorded One() {
    auto r = Server().Take();
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? TRecorded{} : r.back();
  }
  static std::string Folder() { return std::string(); }

  TCloudBase c;
  TempDir dir{"qp-cloud-transport"};
  std::vector<TProgress> up, down;
};

int ClosedPort() { return qp::test::ClosedLoopbackPort(); }

}  // namespace

TEST_F(TransportTest, RequestsCarryVerbVersionAgentHeadersAndBodyExactly) {
  struct Case {
    const char* verb;
    const char* version;
    // The three verbs share one shape here: server, resource, headers and the reply as an output,
    // with the HTTP status as the result. The lambdas fix the body, so the loop differs only in
    // verb and version.
    std::function<int(TCloudBase&, const std::string&, const std::string&, const TCoreCloudHeaders&, std::string&)> send;
  };
  const std::vector<Case> cases = {
      {"POST", "HTTP/1.0", [](TCloudBase& b, auto& s, auto& r, auto& h, auto& out) { return b.HttpsPost(s, r, h, "a=1&b=\x01\xff", out); }},
      {"PUT", "HTTP/1.0", [](TCloudBase& b, auto& s, auto& r, auto& h, auto& out) { return b.HttpsUpdate(s, r, h, "a=1&b=\x01\xff", out); }},
      {"DELETE", "HTTP/1.1", [](TCloudBase& b, auto& s, auto& r, auto& h, auto& out) { return b.HttpsDelete(s, r, h, "a=1&b=\x01\xff", out); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.verb);
    TCoreCloudHeaders h;
    // The value ends in a line break on purpose. The server must see "Bearer T0K3N" without it,
    // since a stray CRLF inside the header block would end the headers early.
    AddCloudHeader(h, "Authorization", "Bearer T0K3N\r\n");
    AddCloudHeader(h, "Content-Type", "application/json");
    std::string reply;
    EXPECT_EQ(k.send(c, Server().Host(), "/t/status/200?x=1", h, reply), 200);
    EXPECT_EQ(reply, "reply of status 200");
    const TRecorded r = One();
    EXPECT_EQ(r.RequestLine, std::string(k.verb) + " /t/status/200?x=1 " + k.version);
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101");
    EXPECT_EQ(r.Header("Authorization"), "Bearer T0K3N");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    // Six characters of "a=1&b=" plus the bytes 0x01 and 0xff make 8. The two odd bytes show that
    // the body is counted and sent as raw bytes, not as text.
    EXPECT_EQ(r.Header("Content-Length"), "8");
    // These three headers must not be added on the caller's behalf. A Transfer-Encoding would also
    // replace the announced length with another framing.
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Accept"));
    EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
    EXPECT_EQ(r.Body, std::string("a=1&b=\x01\xff"));
  }
  // Without a content type of the caller's none is sent.
  std::string reply;
  c.HttpsPost(Server().Host(), "/t/status/200", {}, "x", reply);
  EXPECT_FALSE(One().HasHeader("Content-Type"));
}

TEST_F(TransportTest, StatusCodesAndReplyBodies) {
  // The old text is there so that the exact comparisons prove each call replaces the reply, rather
  // than appending to it or leaving it alone.
  std::string reply = "old";
  EXPECT_EQ(c.HttpsPost(Server().Host(), "/t/status/404", {}, "", reply), 404);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(c.HttpsPost(Server().Host(), "/t/status/401", {}, "", reply), 401);
  EXPECT_EQ(reply, "reply of status 401");
  EXPECT_EQ(c.HttpsDelete(Server().Host(), "/t/status/204", {}, reply), 204);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(c.HttpsUpdate(Server().Host(), "/t/status/500", {}, "", reply), 500);
  EXPECT_EQ(reply, "reply of status 500");
  // GET delivers the body of an error reply like any other.
  EXPECT_EQ(c.HttpsGet(Server().Url("/t/status/403")), "reply of status 403");
  // HttpsGet returns only text, so the status has to be asked for separately to tell an error page
  // from a good reply.
  EXPECT_EQ(c.LastStatus(), 403);
  Server().Take();
}

// Runs one three-byte file through six upload commands and compares the complete body, because a
// single missing CRLF around a boundary would make a multipart body unreadable to a server.
TEST_F(TransportTest, UploadFramingByteForByte) {
  WriteFile(dir.Sub("abc"), "abc");
  // The part header that the caller supplies. It carries its own blank line at the end, so the
  // file's bytes can follow directly.
  const std::string d = "Content-Disposition: form-data; name=\"f\"; filename=\"abc\"\r\n\r\n";
  struct Case {
    THTTPCommand cmd;
    std::string custom;
    std::string line, body, length, type;
    bool binary;
  };
  // The fixed parts of the lengths come from counting the framing. The opening line "--AaB03x"
  // with CRLF is 10 bytes, the file 3, and the closing CRLF, "--AaB03x--" and CRLF 14, which gives
  // 27. The related form opens with a bare CRLF of 2 bytes instead, so 2 + 3 + 14 = 19. The size
  // of d is added to both.
  const std::vector<Case> cases = {
      {hcPostMultiPart, d, "POST /t/upload HTTP/1.1", "--AaB03x\r\n" + d + "abc\r\n--AaB03x--\r\n",
       std::to_string(d.size() + 27), "multipart/form-data; boundary=AaB03x", false},
      {hcPutMultiPart, d, "PUT /t/upload HTTP/1.1", "--AaB03x\r\n" + d + "abc\r\n--AaB03x--\r\n",
       std::to_string(d.size() + 27), "multipart/form-data; boundary=AaB03x", false},
      {hcPostMultiPartRelated, d, "POST /t/upload HTTP/1.1", "\r\n" + d + "abc\r\n--AaB03x--\r\n",
       std::to_string(d.size() + 19), "multipart/related; boundary=AaB03x", false},
      {hcPost, "", "POST /t/upload HTTP/1.1", "abc", "3", "application/octet-stream", true},
      {hcPut, "", "PUT /t/upload HTTP/1.1", "abc", "3", "application/octet-stream", true},
      {hcPutNoHeader, "", "PUT /t/upload HTTP/1.1", "abc", "3", "", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line + " " + k.type);
    TCoreCloudHeaders h;
    AddCloudHeader(h, "X-Custom", "yes\r\n");
    const std::string reply = c.HttpsPut(Server().Url("/t/upload"), dir.Path(), "abc", h, k.custom, k.cmd);
    EXPECT_NE(reply.find("\"length\": " + k.length), std::string::npos) << reply;
    const TRecorded r = One();
    EXPECT_EQ(r.RequestLine, k.line);
    EXPECT_EQ(r.Body, k.body);
    EXPECT_EQ(r.Header("Content-Length"), k.length);
    EXPECT_EQ(r.Header("Content-Type"), k.type);
    EXPECT_EQ(r.HasHeader("Content-Transfer-Encoding"), k.binary);
    // hcPutNoHeader drops the caller's headers too, not just the content type; the Content-Length
    // checked above still goes out.
    EXPECT_EQ(r.HasHeader("X-Custom"), k.cmd != hcPutNoHeader);
    EXPECT_FALSE(r.HasHeader("Expect"));
  }
}

TEST_F(TransportTest, UploadProgressPerBlockAndMissingFile) {
  WriteFile(dir.Sub("8k"), std::string(8192, 'x'));
  WriteFile(dir.Sub("empty"), "");
  c.HttpsPut(Server().Url("/t/upload"), dir.Path(), "8k", {}, "", hcPut);
  // Two blocks of 4096 bytes give a call each, and one more call repeats the end position: 4096,
  // 8192, 8192. ASSERT is used because the next lines index the list and must not run on a shorter
  // one.
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0].Position, 4096);
  EXPECT_EQ(up[1].Position, 8192);
  EXPECT_EQ(up[2].Position, 8192);
  EXPECT_EQ(up[2].Total, 8192);
  // An upload reports the full local path, joined from the directory and the name that were passed
  // separately.
  EXPECT_EQ(up[0].FileName, dir.Sub("8k"));
  up.clear();
  c.HttpsPut(Server().Url("/t/upload"), dir.Path(), "empty", {}, "", hcPost);
  // With no block to send, only the closing call remains, so a handler must cope with a total of 0
  // before dividing by it.
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].Position, 0);
  EXPECT_EQ(up[0].Total, 0);
  Server().Take();
  // A file that is not there sends nothing; the name may come from the address.
  up.clear();
  // A missing file is not reported by an exception, unlike a file that shrinks while it is being
  // sent.
  EXPECT_EQ(c.HttpsPut(Server().Url("/t/upload/missing"), dir.Path(), "", {}, "", hcPut), "");
  EXPECT_TRUE(up.empty());
  EXPECT_TRUE(Server().Take().empty());
}

// A file that changes while it is sent: one that became shorter ends the upload at once with
// an error (the server would wait for the announced rest), one that grew goes with the length
// the request announced.
TEST_F(TransportTest, UploadOfAFileThatChangesWhileSent) {
  c.SetStallTimeout(2);  // so that a waiting server cannot hold the test long
  const std::string f = dir.Sub("changing");
  WriteFile(f, std::string(65536, 's'));
  // The cut happens after the first block: 5000 - 4096 leaves 904 bytes to read where the request
  // still owes 61440 of its announced 65536. Position 4096 comes up once here, so the file is
  // resized once.
  c.OnUploadProgress = [&](TCloudBase*, const std::string&, int64_t p, int64_t) {
    if (p == 4096) std::filesystem::resize_file(f, 5000);
  };
  try {
    c.HttpsPut(Server().Url("/t/upload"), dir.Path(), "changing", {}, "", hcPut);
    // Reached only if HttpsPut returned normally; ADD_FAILURE records the failure but does not
    // throw, so the catch below is not involved.
    ADD_FAILURE() << "a shorter file passed for sent";
  } catch (const ECloudError& e) {
    EXPECT_EQ(std::string(e.what()), "The file " + f + " became shorter while it was sent");
  }
  // The stand-in records the broken request once it sees the connection end.
  size_t broken = 0;
  // Polls for up to 3000 times 10 ms, about 30 seconds. Take() empties the record, so the loop has
  // to stop at the first non-empty result or the count would be lost.
  for (int i = 0; i < 3000 && broken == 0; ++i) {
    broken = Server().Take().size();
    if (broken == 0) usleep(10000);
  }
  EXPECT_EQ(broken, 1u);
  WriteFile(f, std::string(5000, 'g'));
  c.OnUploadProgress = [&](TCloudBase*, const std::string&, int64_t p, int64_t) {
    // The first 5000 bytes stay the same and the added ones are all 'x', so any byte sent beyond
    // the announced length would show up in the body compared below.
    if (p == 4096) WriteFile(f, std::string(5000, 'g') + std::string(10000, 'x'));
  };
  const std::string reply = c.HttpsPut(Server().Url("/t/upload"), dir.Path(), "changing", {}, "", hcPut);
  EXPECT_NE(reply.find("\"length\": 5000"), std::string::npos) << reply;
  EXPECT_EQ(One().Body, std::string(5000, 'g'));
}

TEST_F(TransportTest, DownloadProgressAndStoredFile) {
  // The last argument is the size known from a listing, and 0 means none is known. The total
  // reported to the handler then comes from the length the reply names.
  c.HttpsGet(Server().Url("/t/bytes/100000"), dir.Sub("got"), 0);
  EXPECT_EQ(std::filesystem::file_size(dir.Sub("got")), 100000u);
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down.back().Position, 100000);
  EXPECT_EQ(down.back().Total, 100000);
  // A download reports the address here, not the target path, whereas an upload reports the local
  // file.
  EXPECT_EQ(down.back().FileName, Server().Url("/t/bytes/100000"));
  // Equal neighbours are allowed, since a position may be reported twice; only a step backwards is
  // wrong.
  for (size_t i = 1; i < down.size(); ++i) EXPECT_GE(down[i].Position, down[i - 1].Position);
  // Without a length and without Size the total is 0 in every call.
  down.clear();
  std::string stream;
  // A non-const string variable selects the overload that stores the body in that string. A path
  // has to be passed as a temporary or a const string, as in the other calls; held in a plain
  // variable it would be overwritten with the reply.
  c.HttpsGet(Server().Url("/t/bytes/70000?nolength=1"), stream, 0);
  EXPECT_EQ(stream.size(), 70000u);
  for (const auto& p : down) EXPECT_EQ(p.Total, 0);
  EXPECT_EQ(down.back().Position, 70000);
  // An empty reply gives one call at position 0.
  down.clear();
  c.HttpsGet(Server().Url("/t/bytes/0"), dir.Sub("zero"), 0);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].Position, 0);
  // A successful reply without any bytes must still create the file.
  EXPECT_TRUE(qp::test::Exists(dir.Sub("zero")));
  // An error status leaves the target as it was.
  WriteFile(dir.Sub("keep"), "keep");
  c.HttpsGet(Server().Url("/t/status/404"), dir.Sub("keep"), 0);
  EXPECT_EQ(c.LastStatus(), 404);
  EXPECT_EQ(ReadFile(dir.Sub("keep")), "keep");
  Server().Take();
}

// A target the reply cannot be stored as is an error, and no other file takes its place.
TEST_F(TransportTest, TargetThatCannotTakeTheReplyIsAnErrorAndTouchesNothing) {
  WriteFile(dir.Sub("report.txt"), "mine");
  std::filesystem::create_directory(dir.Sub("Docs"));
  WriteFile(dir.Sub("Docs/inside"), "in");
  // The first target has a NUL byte in its middle. Treated as a C string it would end at
  // "report.txt" and overwrite that file. The NUL is added as a one-character string because a
  // literal starting with it would convert to an empty string. The second target is an existing
  // directory.
  for (const std::string& target : {dir.Sub("report.txt") + std::string(1, '\0') + ".part", dir.Sub("Docs")}) {
    EXPECT_THROW(c.HttpsGet(Server().Url("/t/bytes/100"), target, 0), ECloudError) << target;
  }
  EXPECT_EQ(ReadFile(dir.Sub("report.txt")), "mine");
  EXPECT_EQ(ReadFile(dir.Sub("Docs/inside")), "in");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename());
  // directory_iterator gives no fixed order, so the names are sorted before comparing. The exact
  // list also rules out a leftover temporary file.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Docs", "report.txt"}));
  Server().Take();
}

TEST_F(TransportTest, CancelLeavesNoPartialFile) {
  WriteFile(dir.Sub("keep"), "keep");
  c.OnDownloadProgress = [](TCloudBase* s, const std::string&, int64_t p, int64_t) {
    // Waiting for a position above 0 makes the cancel fall after data has arrived, when there is
    // something partial to clean up.
    if (p > 0) s->Cancel();
  };
  EXPECT_THROW(c.HttpsGet(Server().Url("/t/bytes/20000000"), dir.Sub("keep"), 0), ECloudCancelled);
  // The first call had an existing file to preserve, this one has none; the new name must not
  // appear at all.
  EXPECT_THROW(c.HttpsGet(Server().Url("/t/bytes/20000000"), dir.Sub("new"), 0), ECloudCancelled);
  EXPECT_EQ(ReadFile(dir.Sub("keep")), "keep");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"keep"});
  // Mid-upload.
  WriteFile(dir.Sub("big"), std::string(4 << 20, 'u'));
  int64_t last = 0;
  c.OnUploadProgress = [&last](TCloudBase* s, const std::string&, int64_t p, int64_t) {
    last = p;
    // Cancels after 1 MiB of a 4 MiB file. The last position staying below 4194304 shows that the
    // rest was not sent before the cancel took effect.
    if (p >= (1 << 20)) s->Cancel();
  };
  EXPECT_THROW(c.HttpsPut(Server().Url("/t/upload"), dir.Path(), "big", {}, "", hcPut), ECloudCancelled);
  EXPECT_LT(last, 4 << 20);
  // The component works again after a cancel.
  EXPECT_EQ(c.HttpsGet(Server().Url("/t/status/200")), "reply of status 200");
  Server().Take();
}

TEST_F(TransportTest, ShortReplyRefusedConnectionAndUnknownCA) {
  try {
    c.HttpsGet(Server().Url("/t/short"), dir.Sub("short"), 0);
    ADD_FAILURE() << "a short reply passed";
  } catch (const ECloudError& e) {
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // text after the address is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open URL " + Server().Url("/t/short"), 0), 0u) << e.what();
  }
  EXPECT_FALSE(qp::test::Exists(dir.Sub("short")));
  EXPECT_THROW(c.HttpsGet(Server().Url("/t/short")), ECloudError);
  Server().Take();

  // HttpsPost takes host and port without a scheme, while the GET and PUT calls below need the
  // full address.
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
  std::string reply;
  try {
    c.HttpsPost(closed, "/x", {}, "", reply);
    ADD_FAILURE();
  } catch (const ECloudError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("InternetConnect Error 7 Description ", 0), 0u) << e.what();
  }
  EXPECT_THROW(c.HttpsGet("https://" + closed + "/x"), ECloudError);
  WriteFile(dir.Sub("abc"), "abc");
  // A refused upload does not throw as POST and GET do. A caller has to look at LastError() to
  // tell it from a server that answered with nothing.
  EXPECT_EQ(c.HttpsPut("https://" + closed + "/x", dir.Path(), "abc", {}, "", hcPut), "");
  EXPECT_EQ(c.LastError(), 7);
  EXPECT_FALSE(TCloudBase::HttpError(c.LastError()).empty());

  // A server whose certificate no trusted CA signed is refused, and the reason is shown.
  c.SetCAFile(Certs().OtherCA);
  try {
    c.HttpsGet(Server().Url("/t/status/200"));
    ADD_FAILURE() << "an unknown CA was accepted";
  } catch (const ECloudError& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  try {
    c.HttpsPost(Server().Host(), "/t/status/200", {}, "", reply);
    ADD_FAILURE();
  } catch (const ECloudError& e) {
    // A rejected certificate is reported under HttpSendRequest, while the refused connection above
    // came under InternetConnect, so code that matches on the message must know both.
    EXPECT_EQ(std::string(e.what()).rfind("HttpSendRequest Error 60 Description SSL certificate problem", 0), 0u)
        << e.what();
  }
  c.SetCAFile("");  // the system's store does not know the test CA either
  EXPECT_THROW(c.HttpsGet(Server().Url("/t/status/200")), ECloudError);
  // The record was emptied before the refused connections, so an empty one here proves that no
  // request was handed over to a server whose certificate had been rejected.
  EXPECT_TRUE(Server().Take().empty());
}

// A server that takes the request and never answers: the request fails once nothing has
// moved for StallTimeout seconds, instead of holding the program for ever.
TEST_F(TransportTest, SilentServerEndsInAnError) {
  c.SetStallTimeout(1);
  try {
    c.HttpsGet(Server().Url("/t/silent"));
    ADD_FAILURE() << "a silent server was waited for";
  } catch (const ECloudError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open URL " + Server().Url("/t/silent"), 0), 0u) << e.what();
  }
  std::string reply;
  try {
    c.HttpsPost(Server().Host(), "/t/silent", {}, "x", reply);
    ADD_FAILURE() << "a silent server was waited for";
  } catch (const ECloudError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("HttpSendRequest Error 28 Description ", 0), 0u) << e.what();
  }
  // Both requests did reach the server, so the errors came from waiting for an answer and not from
  // failing to connect.
  EXPECT_EQ(Server().Take().size(), 2u);
}

// A server that sends without end (a body, or header lines) cannot fill the memory: the
// request fails on its normal path. A download is bounded by the size the listing gave.
TEST_F(TransportTest, EndlessRepliesAreCutOff) {
  const std::string body = "The server's reply is larger than 16 MiB";
  const std::string headers = "The server's reply headers are larger than 64 KiB";
  // path is just a label for the trace. The whole message is compared, as prefix plus reason, so
  // the cause must reach the caller and not only a general failure.
  struct Case {
    std::string path;
    std::function<void()> run;
    std::string prefix, reason;
  };
  // Declared outside the cases because the lambdas hold references to them, and stream is examined
  // after the loop.
  std::string reply, stream;
  const std::string endless = Server().Url("/t/endless");
  // The last case needs no endless reply: 1000 bytes against a listed size of 999 already exceed
  // the bound by one. GET puts the reason on a new line after the address, while POST puts it
  // after its numbered description.
  const std::vector<Case> cases = {
      {"text", [&] { c.HttpsGet(endless); }, "Cannot open URL " + endless + "\n", body},
      {"stream", [&] { c.HttpsGet(endless, stream, 0); }, "Cannot open URL " + endless + "\n", body},
      {"post", [&] { c.HttpsPost(Server().Host(), "/t/endless", {}, "x", reply); }, "HttpSendRequest Error 23 Description ", body},
      {"headers", [&] { c.HttpsGet(Server().Url("/t/headers")); }, "Cannot open URL " + Server().Url("/t/headers") + "\n", headers},
      {"file headers", [&] { c.HttpsGet(Server().Url("/t/headers"), dir.Sub("h"), 0); },
       "Cannot open URL " + Server().Url("/t/headers") + "\n", headers},
      {"listed size", [&] { c.HttpsGet(Server().Url("/t/bytes/1000"), dir.Sub("listed"), 999); },
       "Cannot open URL " + Server().Url("/t/bytes/1000") + "\n", "The server sent more than the 999 bytes listed"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    try {
      k.run();
      ADD_FAILURE() << "an endless reply was taken";
    } catch (const ECloudError& e) {
      EXPECT_EQ(std::string(e.what()), k.prefix + k.reason);
    }
  }
  // The string may keep what arrived before the cut, but it must not have grown past the limit.
  EXPECT_LE(stream.size(), size_t(TCloudBase::kMaxReplyBytes));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // A file larger than any answer still comes down, bounded by its listed size or by nothing.
  for (int64_t size : {int64_t(0), int64_t(20000000)}) {
    // 20000000 bytes exceed 16 MiB, which is 16777216, so the limit for replies held in memory
    // must not apply to downloads into a file. Size 0 sets no bound, and the exact size is just
    // allowed.
    c.HttpsGet(Server().Url("/t/bytes/20000000"), dir.Sub("big"), size);
    EXPECT_EQ(std::filesystem::file_size(dir.Sub("big")), 20000000u);
  }
  Server().Take();
}

// A download whose reply names no length ends with the connection: short of the size the
// listing gave, it broke off and stores nothing. A reply that names its length is taken as it
// is (the file may have changed since the listing).
TEST_F(TransportTest, UnframedDownloadShortOfTheListedSizeFails) {
  const std::string unframed = Server().Url("/t/bytes/500?nolength=1");
  try {
    c.HttpsGet(unframed, dir.Sub("cut"), 1000);
    ADD_FAILURE() << "a part passed for the file";
  } catch (const ECloudError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open URL " + unframed + "\nThe server sent 500 of the 1000 bytes listed");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  struct Case {
    std::string Url;
    int64_t Listed;
  };
  // The three accepted cases: an unframed reply that reaches its listed 500 bytes, an unframed
  // reply with no size to compare against, and a reply that names 500 bytes itself although 1000
  // were listed.
  for (const Case& k : {Case{unframed, 500}, Case{unframed, 0}, Case{Server().Url("/t/bytes/500"), 1000}}) {
    c.HttpsGet(k.Url, dir.Sub("whole"), k.Listed);
    EXPECT_EQ(std::filesystem::file_size(dir.Sub("whole")), 500u) << k.Url << " " << k.Listed;
  }
  Server().Take();
}

// The same secrets travel through a header, an address, a body and a failing request, since each
// could reach the log by its own route.
TEST_F(TransportTest, LogHoldsNoSecretAndIsPrivate) {
  c.SetAccessToken("ACCESS-123456");
  c.SetRefreshToken("REFRESH-987654");
  c.App().SetSecret("APP-SECRET-42");
  c.SetLogging(true);
  c.SetLogLevel(llDetail);
  c.SetLogFileName(dir.Sub("cloud.log"));
  TCoreCloudHeaders h;
  AddCloudHeader(h, "Authorization", "Bearer ACCESS-123456");
  c.HttpsGet(Server().Url("/t/status/200?access_token=ACCESS-123456&client_secret=APP-SECRET-42"), h);
  std::string reply;
  // The value XYZ is not given to the component through any setter, so it can be hidden only
  // because of the field it stands in, not by searching for known secrets.
  c.HttpsPost(Server().Host(), "/t/status/200", {}, "refresh_token=REFRESH-987654&code=XYZ", reply);
  try {
    c.HttpsGet("https://127.0.0.1:" + std::to_string(ClosedPort()) + "/?access_token=ACCESS-123456");
  } catch (const ECloudError& e) {
    // The exception text is checked as well, because programs tend to show or store it outside the
    // log.
    EXPECT_EQ(std::string(e.what()).find("ACCESS-123456"), std::string::npos) << e.what();
  }
  const std::string log = ReadFile(dir.Sub("cloud.log"));
  // Proves that the requests were logged; the searches for secrets below would also succeed on an
  // empty file.
  EXPECT_NE(log.find("HTTPS GET: "), std::string::npos);
  EXPECT_NE(log.find("HTTPS POST RES:200"), std::string::npos);
  for (const char* secret : {"ACCESS-123456", "REFRESH-987654", "APP-SECRET-42", "XYZ"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // The line starts with eight characters, a 'T', six more and a colon, so the colon is at 8 + 1 +
  // 6 = 15. The size test comes first to keep the indexing within the string.
  EXPECT_TRUE(log.size() > 16 && log[8] == 'T' && log[15] == ':') << log;
  struct stat st {};
  ASSERT_EQ(stat(dir.Sub("cloud.log").c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also holds. What remains must be read and
  // write for the owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Logging off writes nothing.
  c.SetLogging(false);
  // A fresh name makes the check meaningful: with logging off the file must not even be created.
  c.SetLogFileName(dir.Sub("off.log"));
  c.HttpsGet(Server().Url("/t/status/200"));
  EXPECT_FALSE(qp::test::Exists(dir.Sub("off.log")));
  Server().Take();
}

TEST(CloudBase, UrlSplitMimeAndVersion) {
  struct Case {
    const char* url;
    const char* server;
    const char* resource;
  };
  // An '@' ends the user and password only when it stands before the first slash of the path;
  // those in "/a/b@c?q=x@y" belong to the resource. The port stays with the server and the scheme
  // may be absent.
  for (const Case& k : {Case{"https://user:pw@host.example:8443/a/b@c?q=x@y", "host.example:8443", "/a/b@c?q=x@y"},
                        Case{"https://host.example", "host.example", "host.example"},
                        Case{"host/p?x=1", "host", "/p?x=1"}, Case{"http://h/x@y", "h", "/x@y"}}) {
    EXPECT_EQ(TCloudBase::ExtractServer(k.url), k.server) << k.url;
    EXPECT_EQ(TCloudBase::RemoveServer(k.url), k.resource) << k.url;
  }
  // A name without an extension and one with an unknown extension both fall back to the general
  // binary type.
  EXPECT_EQ(TCloudBase::GetMimeType("/x/README"), "application/octet-stream");
  EXPECT_EQ(TCloudBase::GetMimeType("a.qpunknownext"), "application/octet-stream");
  EXPECT_EQ(TCloudBase::GetMimeType("a.png"), "image/png");
  TCloudBase c;
  EXPECT_EQ(c.Version(), "1.0.0.3");
  EXPECT_EQ(c.LogFileName(), "TCloudBase.LOG");
  // Exactly one slash joins the two parts, whether or not the directory already ends in one.
  EXPECT_EQ(TCloudBase::CombineDirFile("/a", "b"), "/a/b");
  EXPECT_EQ(TCloudBase::CombineDirFile("/a/", "b"), "/a/b");
  EXPECT_EQ(TCloudBase::CombineDirFile("", "b"), "b");
  // Blanks, tabs and line ends around a key are removed when it is set, as they easily come along
  // when a key is pasted.
  c.App().SetKey("  key\t\n");
  EXPECT_EQ(c.App().Key(), "key");
  try {
    c.App().SetKey("");
    c.DoAuth();
    ADD_FAILURE();
  } catch (const ECloudError& e) {
    EXPECT_STREQ(e.what(), "Missing application key");
  }
}
