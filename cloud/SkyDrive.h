// The OneDrive client: version 5.0 of the Live Connect web interface with the OAuth 2.0
// access token, and the authorization-code login (its redirect goes to the loopback listener).
#pragma once

#include "cloud/CloudBaseWin.h"

namespace qp::cloud {

class TSkyDriveItem;

class TSkyDriveItems : public TCloudItems {
 public:
  using TCloudItems::TCloudItems;
  TSkyDriveItem* Add();
  TSkyDriveItem* Items(size_t Index) const;

 protected:
  std::unique_ptr<TCloudItem> NewItem() override;
};

struct TSkyDriveUser {
  std::string Name;
  std::string ID;
};
enum TSkyDriveItemAccess { iaPublic, iaPrivate };

class TSkyDriveItem : public TCloudItem {
 public:
  using TCloudItem::TCloudItem;
  std::string ID, Description, Link, AccessValue;
  TSkyDriveItemAccess Access = iaPublic;
  TSkyDriveUser User;
  bool CommentsEnabled = false;
  bool Shared = false;
  std::string Share();  // asks the service while the cache is empty
  void Assign(const TCloudItem& Source) override;

 private:
  std::string FShare;
};

class TCldCustomSkyDrive : public TCloudStorageWin {
 public:
  TCldCustomSkyDrive();

  // Host names (settings): the API endpoint and the authorization and login endpoint.
  const std::string& ApiHost() const { return FApiHost; }
  void SetApiHost(const std::string& v);
  std::string AuthHost = "login.live.com";

  const std::string& FolderID() const { return FFolderID; }
  TSkyDriveItems* SkyDrive() { return static_cast<TSkyDriveItems*>(Drive()); }
  std::unique_ptr<TCloudItems> CreateItems() override;
  uint32_t GetVersionNr() override { return 0x01010102; }
  bool TestTokens() override;
  bool RefreshAccess() override;
  bool GetQuota(std::vector<std::string>& Quotas);
  void GetDriveInfo() override;
  // Depth: the level below the listing's first folder (0 starts a listing).
  void GetSkyDriveFolder(const std::string& folderid, TSkyDriveItems* Items, int Depth = 0);
  TCloudItem* CreateFolder(TCloudItem* ci, const std::string& FolderName) override;
  using TCloudStorage::Delete;
  using TCloudStorage::Download;
  bool Delete(TCloudItem* ci) override;
  bool Download(TCloudItem* ci, const std::string& TargetFile) override;
  TCloudItem* Upload(TCloudItem* Folder, const std::string& FileName) override;
  std::string GetShare(TSkyDriveItem* ci);
  std::string AuthorizeURL(const std::string& RedirectURI, const std::string& State);

 protected:
  std::string AddAccessToken(const std::string& url) const { return url + "access_token=" + FToken_Access; }
  void FillItem(TSkyDriveItem* item, const nlohmann::json* o);
  // The redirect address of the last login (the token exchange and refresh repeat it).
  std::string FRedirectURI;

 private:
  std::string FApiHost = "apis.live.net";
  std::string FFolderID;
};

class TCldSkyDrive : public TCldCustomSkyDrive {
 public:
  void DoAuth() override;
};

}  // namespace qp::cloud
