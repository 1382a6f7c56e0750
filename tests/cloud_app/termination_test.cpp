// The companion told to end (kill, Ctrl+C, a closed session) in the middle of a download, as a
// whole process against the stand-in: the transfer is cancelled, its partial file is removed
// from the user's folder, nothing is asked, and the program ends with 0 and an empty
// temporary folder. Killed outright it left the partial file beside the target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cloud/BoxNet.h"
#include "cloud/app/CloudLists.h"
#include "common/SecretStore.h"
#include "common/SettingsLocation.h"
#include "common/UnicodeIni.h"
#include "tests/cloud/cloud_test_util.h"
#include "tests/support/AnnouncedProcess.h"
#include "tests/support/TreeSnapshot.h"

using namespace qpcloudtest;

namespace {

struct TCloudTermCase {
  const char* Label;
  int Signal;
};

class CloudTermination : public ::testing::TestWithParam<TCloudTermCase> {};

const TCloudTermCase kCases[] = {{"download_terminated", SIGTERM}, {"download_hung_up", SIGHUP}};

void PrintTo(const TCloudTermCase& c, std::ostream* os) { *os << c.Label; }

std::string CaseName(const ::testing::TestParamInfo<TCloudTermCase>& i) { return i.param.Label; }

}  // namespace

TEST_P(CloudTermination, CancelsTheDownloadAndRemovesItsPartialFile) {
  const TCloudTermCase& c = GetParam();
  qp::test::TempDir root{"qp-cloud-term"};
  const std::string target = root.Sub("down");
  std::filesystem::create_directories(target);
  qp::test::WriteFile(target + "/kept.txt", "the user's own file\n");
  const std::string folder = std::string("Big") + c.Label;
  Server().Control("token", "box", "access=AT-term");
  Server().Control("populate", "box", "folder=" + folder + "&count=1&size=" + std::to_string(8 << 20));

  // The settings file the program finds: the application's registration and a profile whose
  // tokens are saved (no login).
  qp::TSettingsRule rule;
  rule.FileName = "qpc.config.ini";
  rule.LimitedFileName.clear();
  const std::string ini = qp::LocateSettingsFile(QP_SCRIPTED_QPCLOUD, root.Sub("config"), rule).FileName;
  ASSERT_FALSE(ini.empty());
  const std::string section = "Term (Box)";
  {
    qp::TUnicodeIniFile f(ini);
    f.WriteString("Credentials", std::string(qp::cloud::ServiceTexts(qp::cloud::svBox).Provider) + "Key", kAppKey);
    f.WriteString("Credentials", std::string(qp::cloud::ServiceTexts(qp::cloud::svBox).Provider) + "Secret", kAppSecret);
    f.WriteString(section, "Provider", qp::cloud::ServiceTexts(qp::cloud::svBox).Provider);
  }
  TNoKeyring noKeyring;
  qp::SetSecretStore(&noKeyring);
  {
    qp::cloud::TCldBoxNetDrive box;
    box.SetAccessToken("AT-term");
    box.PersistTokens().SetKey(ini);
    box.PersistTokens().SetSection(section);
    box.SaveTokens();
  }
  qp::SetSecretStore(nullptr);
  const auto before = qp::test::TreeSnapshot(target);

  qp::test::TAnnouncedProcess p;
  p.Start({QP_SCRIPTED_QPCLOUD},
          {{"XDG_CONFIG_HOME", root.Sub("config")}, {"HOME", root.Path()}, {"QP_CLOUD_HOST", Server().Host()},
           {"QP_CLOUD_CA", Certs().CA}, {"QP_CLOUD_PROFILE", section}, {"QP_CLOUD_FOLDER", folder},
           {"QP_CLOUD_FILE", "f0000.txt"}, {"QP_CLOUD_TARGET", target}});
  ASSERT_EQ(p.NextLine(), "progress") << p.Output();
  // The partial download is there while the transfer runs.
  ASSERT_EQ(qp::test::TreeSnapshot(target).size(), before.size() + 1);
  p.Signal(c.Signal);
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  EXPECT_TRUE(p.Later().empty()) << "after the end: " << p.Later().front();
  EXPECT_EQ(qp::test::TreeSnapshot(target), before) << "a partial file stayed";
  EXPECT_TRUE(std::filesystem::is_empty(p.TempFolder())) << "a temporary folder was left";
  Server().Take();
}

INSTANTIATE_TEST_SUITE_P(Signals, CloudTermination, ::testing::ValuesIn(kCases), CaseName);
