#include <gtest/gtest.h>

#include "engine/vovZipCheck.h"
#include "fake_extractor.h"
#include "test_util.h"

namespace {

class ZipCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Archive = Dir.Sub("a.zip");
    WriteText(Archive, "x");
    C.SetArchiveFile(Archive);
    C.SetArcType(atZip);
    C.SetFileSpec({"*"});
    C.ExtractorFactory = [this](TArcType) {
      auto x = std::make_unique<TFakeExtractor>();
      x->Entries = Entries;
      return std::unique_ptr<TUnBase>(std::move(x));
    };
    C.OnError = [this](TObject*, const std::string&, const std::string& ext, const std::string&, int id) {
      Log.push_back("error " + std::to_string(id) + (ext.empty() ? "" : " " + ext));
    };
  }
  ScratchDir Dir;
  std::string Archive;
  std::vector<FakeEntry> Entries;
  TZipCheck C;
  std::vector<std::string> Log;
};

TEST_F(ZipCheckTest, UntestableTypesAndAMissingStatusHandlerAreReportedAlone) {
  int other = 0;
  C.TZipCommon::OnActivate = [&](TObject*) { ++other; };
  C.OnElapsedTime = [&](TObject*, float) { ++other; };
  C.OnStatus = [&](TObject*, const std::string&, bool) { ++other; };
  for (TArcType t : {atCab, atTarGz, atTarBz, atHA, atMsGZ, atPak}) {
    C.SetArcType(t);
    C.Activate();
  }
  C.SetArcType(atZip);
  C.SetArchiveFile("");
  C.Activate();
  EXPECT_EQ(Log, std::vector<std::string>(7, "error 25244"));
  C.SetArchiveFile(Archive);
  C.OnStatus = nullptr;
  Log.clear();
  C.Activate();
  EXPECT_EQ(Log, std::vector<std::string>{"error 25277 OnStatus"});
  EXPECT_EQ(other, 0);
}

TEST_F(ZipCheckTest, StatusThenEndPerEntryAndTheTestGoesOnAfterAFailure) {
  Entries = {{"good.txt", "fine"}, {"bad.txt", "damaged", false, "", true}, {"last.txt", "ok"}};
  TObject* statusSender = nullptr;
  C.OnStatus = [&](TObject* s, const std::string& n, bool pass) {
    statusSender = s;
    Log.push_back("status " + n + (pass ? " pass" : " fail"));
  };
  C.OnEnd = [&](TObject*, const std::string& n) { Log.push_back("end " + n); };
  int elapsed = 0;
  C.OnElapsedTime = [&](TObject* s, float) {
    EXPECT_EQ(s, &C);
    ++elapsed;
  };
  C.Activate();
  const std::vector<std::string> want = {"status good.txt pass", "end good.txt", "status bad.txt fail",
                                         "end bad.txt", "error 25151", "status last.txt pass", "end last.txt"};
  EXPECT_EQ(Log, want);
  EXPECT_NE(statusSender, &C);  // the extractor is the sender
  EXPECT_EQ(C.FileCount(), 3);
  EXPECT_EQ(elapsed, 1);
  EXPECT_EQ(C.Extractor(), nullptr);
}

TEST_F(ZipCheckTest, PasswordsEnteredDuringTheTestAreKept) {
  Entries = {{"s.txt", "secret", false, "pw"}};
  C.SetPasswords({"old"});
  C.OnGetPassword = [](TObject*, const std::string&, std::string& pw, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
    pw = "pw";
  };
  bool passed = false;
  C.OnStatus = [&](TObject*, const std::string&, bool pass) { passed = pass; };
  C.Activate();
  EXPECT_TRUE(passed);
  EXPECT_EQ(C.Passwords(), (std::vector<std::string>{"pw", "old"}));
}

TEST_F(ZipCheckTest, CancelInTheStatusHandlerStopsAfterThatEntry) {
  Entries = {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}};
  std::vector<std::string> seen;
  C.OnStatus = [&](TObject*, const std::string& n, bool) {
    seen.push_back(n);
    C.SetCancel(true);
  };
  C.Activate();
  EXPECT_EQ(seen, std::vector<std::string>{"a.txt"});
}

}  // namespace
