// Each service client against its stand-in: the whole road from the login (the test plays
// the browser) through the token store, a 2,500-entry listing, folders, uploads and
// downloads of 0, 1 and 50 MB, deletes and quota, to an expired token and a broken refresh.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "cloud/BoxNet.h"
#include "cloud/DropBox.h"
#include "cloud/GDrive.h"
#include "cloud/SkyDrive.h"
#include "common/SecretStore.h"
#include "tests/cloud/cloud_test_util.h"

using namespace qp::cloud;
using namespace qpcloudtest;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;

namespace {

struct TService {
  std::string Name;  // the stand-in's store
  std::function<std::unique_ptr<TCloudStorageWin>()> Make;
  bool HasRefresh;
  // What the create-folder request for "docs" at the root looks like on the wire.
  std::function<void(const TRecorded&)> CheckCreateFolder;
  // The quota figures as the status line shows them (empty: the service gives none).
  std::function<std::vector<std::string>(TCloudStorageWin&)> Quota;
  size_t ListingRequests;  // requests of the first listing, paging included
};

template <class T>
std::unique_ptr<TCloudStorageWin> Prepared(const std::function<void(T&)>& Hosts) {
  auto c = std::make_unique<T>();
  Hosts(*c);
  c->App().SetKey(kAppKey);
  c->App().SetSecret(kAppSecret);
  c->App().SetCallBackPort(0);  // a free port: tests run side by side
  c->SetLoginTimeout(60);
  TrustTestCA(*c);
  return c;
}

std::string Body(const TRecorded& r) { return r.Body; }

const TService kServices[] = {
    {"dropbox",
     [] {
       return Prepared<TCldDropBox>([](TCldDropBox& c) { c.ApiHost = c.ContentHost = c.AuthHost = Server().Host(); });
     },
     false,
     [](const TRecorded& r) {
       EXPECT_EQ(r.RequestLine.rfind("GET /1/fileops/create_folder?oauth_consumer_key=app-key&oauth_nonce=", 0), 0u)
           << r.RequestLine;
       EXPECT_NE(r.RequestLine.find("&oauth_version=1.0&path=%2Fdocs&root=dropbox&oauth_signature="),
                 std::string::npos)
           << r.RequestLine;
     },
     [](TCloudStorageWin& s) {
       auto& d = static_cast<TCldDropBox&>(s);
       d.GetAccountInfo();
       return std::vector<std::string>{d.Info().UserName, std::to_string(int64_t(d.Info().Quota)),
                                       std::to_string(int64_t(d.Info().QuotaNormal + d.Info().QuotaShared))};
     },
     2},
    {"gdrive",
     [] {
       return Prepared<TCldGDrive>([](TCldGDrive& c) {
         c.SetApiHost(Server().Host());
         c.AccountsHost = Server().Host();
       });
     },
     true,
     [](const TRecorded& r) {
       EXPECT_EQ(r.RequestLine.rfind("POST /drive/v2/files/?access_token=AT-", 0), 0u) << r.RequestLine;
       EXPECT_EQ(Body(r), R"({"title": "docs","mimeType": "application/vnd.google-apps.folder"})");
       EXPECT_EQ(r.Header("Content-Type"), "application/json");
     },
     [](TCloudStorageWin& s) {
       std::vector<std::string> q;
       static_cast<TCldGDrive&>(s).GetQuota(q);
       return q;
     },
     3},
    {"skydrive",
     [] {
       return Prepared<TCldSkyDrive>([](TCldSkyDrive& c) {
         c.SetApiHost(Server().Host());
         c.AuthHost = Server().Host();
       });
     },
     true,
     [](const TRecorded& r) {
       EXPECT_EQ(r.RequestLine, "POST /v5.0/me/skydrive HTTP/1.0");
       EXPECT_EQ(Body(r), "{\r\nname: \"docs\"\r\n}");
       EXPECT_EQ(r.Header("Authorization").rfind("Bearer AT-", 0), 0u);
       EXPECT_EQ(r.Header("Content-Type"), "application/json");
     },
     [](TCloudStorageWin& s) {
       std::vector<std::string> q;
       static_cast<TCldSkyDrive&>(s).GetQuota(q);
       return q;
     },
     3},
    {"box",
     [] {
       return Prepared<TCldBoxNetDrive>([](TCldBoxNetDrive& c) {
         c.SetApiHost(Server().Host());
         c.WebHost = Server().Host();
       });
     },
     true,
     [](const TRecorded& r) {
       EXPECT_EQ(r.RequestLine, "POST /2.0/folders HTTP/1.0");
       EXPECT_EQ(Body(r), R"({"name":"docs", "parent": {"id": "0"}})");
       EXPECT_EQ(r.Header("Authorization").rfind("Bearer AT-", 0), 0u);
     },
     [](TCloudStorageWin&) { return std::vector<std::string>(); },
     5},
};


TCloudItem* Find(TCloudItems* items, const std::string& name) {
  for (const auto& i : *items)
    if (i->FileName() == name) return i.get();
  return nullptr;
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

class ClientTest : public ::testing::TestWithParam<TService> {
 protected:
  void SetUp() override {
    EnsureApp();
    Server().Take();
  }
  TempDir dir{"qp-cloud-client"};
};

std::string Name(const ::testing::TestParamInfo<TService>& i) { return i.param.Name; }

}  // namespace

TEST_P(ClientTest, MissingApplicationKey) {
  auto c = GetParam().Make();
  c->App().SetKey(" ");
  try {
    c->DoAuth();
    ADD_FAILURE();
  } catch (const ECloudError& e) {
    EXPECT_STREQ(e.what(), "Missing application key");
  }
  EXPECT_TRUE(Server().Take().empty());
}

TEST_P(ClientTest, CancelledLoginClosesTheListener) {
  auto c = GetParam().Make();
  std::string opened;
  SetBrowserOpener([&opened](const std::string& url) {
    opened = url;
    return true;
  });
  TLoginAnswer answer(true);
  int closed = 0, received = 0;
  c->OnAuthFormClose = [&closed](TCloudBase*) { ++closed; };
  c->OnReceivedAccessToken = [&received](TCloudBase*) { ++received; };
  c->DoAuth();
  SetBrowserOpener({});
  EXPECT_EQ(answer.Shown, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(c->AccessToken(), "");
  EXPECT_EQ(c->AuthForm(), nullptr);
  EXPECT_NE(opened.find("127.0.0.1%3A"), std::string::npos) << opened;
}

TEST_P(ClientTest, WholeRoad) {
  const TService& svc = GetParam();
  TNoKeyring noKeyring;
  qp::SetSecretStore(&noKeyring);
  auto c = svc.Make();
  c->SetLogging(true);
  c->SetLogLevel(llDetail);
  c->SetLogFileName(dir.Sub("client.log"));

  // The login: a forged callback is refused, the real one brings the tokens.
  TBrowser browser(true);
  SetBrowserOpener([&browser](const std::string& url) { return browser.Open(url); });
  int received = 0, closed = 0;
  c->OnReceivedAccessToken = [&received](TCloudBase*) { ++received; };
  c->OnAuthFormClose = [&closed](TCloudBase*) { ++closed; };
  {
    TLoginAnswer answer;
    c->DoAuth();
    browser.Wait();
    EXPECT_EQ(answer.Shown, 1);
  }
  SetBrowserOpener({});
  EXPECT_EQ(browser.ForgedStatus, 400);
  EXPECT_EQ(browser.AuthStatus, 302);
  EXPECT_EQ(browser.CallbackStatus, 200);
  EXPECT_NE(browser.CallbackBody.find("succesfully authorized"), std::string::npos);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(closed, 1);
  ASSERT_FALSE(c->AccessToken().empty());
  EXPECT_EQ(c->RefreshToken().empty(), !svc.HasRefresh);
  // The browser's argument vector carries no secret.
  EXPECT_EQ(browser.OpenedUrl.find(kAppSecret), std::string::npos);
  EXPECT_EQ(browser.OpenedUrl.find(c->AccessToken()), std::string::npos);
  const std::string firstAccess = c->AccessToken(), firstRefresh = c->RefreshToken();

  // Tokens kept in the private settings file (no keyring here) and read back.
  c->PersistTokens().SetKey(dir.Sub("qpc.config.ini"));
  c->PersistTokens().SetSection("Cloud 1 (" + svc.Name + ")");
  c->SaveTokens();
  struct stat st {};
  ASSERT_EQ(stat(dir.Sub("qpc.config.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(dir.Sub("qpc.config.ini")).find(firstAccess), std::string::npos);
  auto d = svc.Make();
  d->SetLogging(true);
  d->SetLogFileName(dir.Sub("client.log"));
  d->PersistTokens().Assign(c->PersistTokens());
  d->LoadTokens();
  EXPECT_EQ(d->AccessToken(), firstAccess);
  EXPECT_TRUE(d->TestTokens());
  Server().Take();

  // A folder of 2,500 entries.
  Server().Control("populate", svc.Name, "folder=big&count=2500");
  d->GetDriveInfo();
  EXPECT_EQ(Server().Take().size(), svc.ListingRequests);
  TCloudItem* big = Find(d->Drive(), "big");
  ASSERT_NE(big, nullptr);
  ASSERT_NE(big->Folder(), nullptr);
  EXPECT_EQ(big->Folder()->Count(), 2500u);
  EXPECT_NE(Find(big->Folder(), "f2499.txt"), nullptr);
  EXPECT_EQ(Find(big->Folder(), "f0007.txt")->Size(), 1);

  // Create a folder.
  TCloudItem* docs = d->CreateFolder(nullptr, "docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->FileName(), "docs");
  EXPECT_TRUE(docs->IsFolder());
  auto created = Server().Take();
  ASSERT_EQ(created.size(), 1u);
  svc.CheckCreateFolder(created[0]);
  EXPECT_TRUE(InTree(svc.Name, "/docs/"));
  // Not into a file.
  EXPECT_EQ(d->CreateFolder(Find(big->Folder(), "f0001.txt"), "x"), nullptr);

  // Upload and download 0 bytes, 1 byte and 50 MB, byte for byte.
  WriteFile(dir.Sub("empty.bin"), "");
  WriteFile(dir.Sub("one.bin"), "\x7f");
  {
    std::ofstream f(dir.Sub("large.bin"), std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 9));
    for (int i = 0; i < 50; ++i) {
      block[0] = static_cast<char>(i);
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  struct Transfer {
    const char* name;
    bool intoDocs;
  };
  for (const Transfer& t : {Transfer{"empty.bin", true}, Transfer{"one.bin", true}, Transfer{"large.bin", false}}) {
    SCOPED_TRACE(t.name);
    const long peakBefore = PeakKiB();
    int64_t lastUp = -1, lastDown = -1;
    d->OnUploadProgress = [&lastUp](TCloudBase*, const std::string&, int64_t p, int64_t) { lastUp = p; };
    d->OnDownloadProgress = [&lastDown](TCloudBase*, const std::string&, int64_t p, int64_t) { lastDown = p; };
    TCloudItem* up = d->Upload(t.intoDocs ? docs : nullptr, dir.Sub(t.name));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->FileName(), t.name);
    const std::string path = (t.intoDocs ? "/docs/" : "/") + std::string(t.name);
    const auto remote = Server().Control("sha", svc.Name, "path=" + path);
    const std::string local = Sha256File(dir.Sub(t.name));
    EXPECT_EQ(remote["sha256"], local);
    EXPECT_EQ(lastUp, static_cast<int64_t>(std::filesystem::file_size(dir.Sub(t.name))));
    const std::string back = dir.Sub(std::string("back-") + t.name);
    EXPECT_TRUE(d->Download(up, back));
    EXPECT_EQ(Sha256File(back), local);
    EXPECT_EQ(lastDown, static_cast<int64_t>(std::filesystem::file_size(back)));
    // Streamed both ways: the peak memory never grew by anything near the file's size. (The
    // address sanitizer holds freed blocks back for a while, so there the peak says nothing.)
#if !defined(__SANITIZE_ADDRESS__)
    if (std::string(t.name) == "large.bin") {
      EXPECT_LT(PeakKiB() - peakBefore, 20 * 1024);
    }
#else
    (void)peakBefore;
#endif
    d->OnUploadProgress = nullptr;
    d->OnDownloadProgress = nullptr;
  }
  Server().Take();

  // Delete a file and a folder with what is in it.
  ASSERT_NE(docs->Folder(), nullptr);
  TCloudItem* one = Find(docs->Folder(), "one.bin");
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(d->Delete(one));
  EXPECT_FALSE(InTree(svc.Name, "/docs/one.bin"));
  EXPECT_TRUE(InTree(svc.Name, "/docs/empty.bin"));
  EXPECT_TRUE(d->Delete(docs));
  EXPECT_FALSE(InTree(svc.Name, "/docs/"));
  EXPECT_TRUE(InTree(svc.Name, "/large.bin"));

  // Quota figures.
  const auto quota = svc.Quota(*d);
  const std::map<std::string, std::vector<std::string>> quotas = {
      {"dropbox", {"Test User", "2147483648", "5120"}},
      {"gdrive", {"Test User", "16106127360", "5120"}},
      {"skydrive", {"Test User", "26843545600", "26843540000"}},
      {"box", {}}};
  EXPECT_EQ(quota, quotas.at(svc.Name));
  Server().Take();

  // An expired token: refreshed, saved and used again; without a refresh a login is needed.
  Server().Control("expire", svc.Name);
  EXPECT_FALSE(d->TestTokens());
  EXPECT_EQ(d->TestOrRefreshTokens(), svc.HasRefresh);
  if (svc.HasRefresh) {
    EXPECT_NE(d->AccessToken(), firstAccess);
    auto e = svc.Make();
    e->PersistTokens().Assign(d->PersistTokens());
    e->LoadTokens();
    EXPECT_EQ(e->AccessToken(), d->AccessToken());
    EXPECT_TRUE(e->TestTokens());
    // A refresh whose token is refused again: the connect ends in a new login.
    Server().Control("brokenrefresh", svc.Name);
    Server().Control("expire", svc.Name);
    EXPECT_FALSE(d->TestOrRefreshTokens());
    EXPECT_FALSE(d->TestTokens());
  }

  // No token or secret reached the log.
  const std::string log = ReadFile(dir.Sub("client.log"));
  EXPECT_NE(log.find("HTTPS GET: "), std::string::npos);
  for (const std::string& secret : {std::string(kAppSecret), firstAccess, firstRefresh, d->AccessToken()}) {
    if (!secret.empty()) {
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
  }
  qp::SetSecretStore(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Services, ClientTest, ::testing::ValuesIn(kServices), Name);

// A file goes up under its own name, whatever it holds: blanks, quotes, a backslash (an
// ordinary character of a name here) or letters beyond ASCII; the listing gives it back.
TEST_P(ClientTest, UploadKeepsTheLocalName) {
  const TService& s = GetParam();
  auto c = s.Make();
  Server().Control("token", s.Name, "access=AT-names");
  c->SetAccessToken("AT-names");
  const std::vector<std::string> names = {"a b.zip", "say \"hi\".zip", "back\\slash.zip", "\xC3\xBC.zip"};
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    WriteFile(dir.Sub(n), n);
    EXPECT_NE(c->Upload(nullptr, dir.Sub(n)), nullptr);
    EXPECT_TRUE(InTree(s.Name, "/" + n));
  }
  c->GetDriveInfo();
  for (const auto& n : names) EXPECT_NE(Find(c->Drive(), n), nullptr) << n;
  Server().Take();
}
