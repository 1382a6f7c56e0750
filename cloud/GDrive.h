// The Google Drive client: version 2 of the Drive web interface with the OAuth 2.0 access
// token, and the authorization-code login through the system browser and a loopback listener.
#pragma once

#include "cloud/CloudBaseWin.h"

namespace qp::cloud {

class TCldCustomGDrive;
class TGDriveItem;

class TGDriveItems : public TCloudItems {
 public:
  TGDriveItems(TCldCustomGDrive* AOwner, TGDriveItem* AFolder);
  TGDriveItem* Folder() const { return FFolder; }
  TGDriveItem* Add();
  TGDriveItem* Items(size_t Index) const;

 protected:
  std::unique_ptr<TCloudItem> NewItem() override;

 private:
  TCldCustomGDrive* fOwner;
  TGDriveItem* FFolder;
};

class TGDriveItem : public TCloudItem {
 public:
  TGDriveItem(TCloudItems* Collection, TCldCustomGDrive* Owner) : TCloudItem(Collection), FOwner(Owner) {}
  std::string ID, Description, Link, LastUser, AccessValue, MimeType, Owners, ParentID, DownloadURL, AlternateLink,
      WebContentLink;
  bool CommentsEnabled = false;
  bool ParentRoot = false;
  bool Shared = false;
  bool PublicShare() const { return FPublicShare; }
  void SetPublicShare(bool v);
  // The item after this one in a depth-first walk of the tree.
  TGDriveItem* GetNext();
  void Assign(const TCloudItem& Source) override;

 private:
  friend class TCldCustomGDrive;
  TCldCustomGDrive* FOwner;
  bool FInTree = false;
  bool FPublicShare = false;
};

class TCldCustomGDrive : public TCloudStorageWin {
 public:
  TCldCustomGDrive();

  // Host names (settings): the API endpoint (also the upload and token-information
  // endpoints) and the accounts endpoint (authorization page and token exchange).
  const std::string& ApiHost() const { return FApiHost; }
  void SetApiHost(const std::string& v);
  std::string AccountsHost = "accounts.google.com";
  // Hosts besides the API host that may receive the token with a download address.
  std::vector<std::string> DownloadHostSuffixes = {".googleusercontent.com"};

  TGDriveItems* GDrive() { return static_cast<TGDriveItems*>(Drive()); }
  std::unique_ptr<TCloudItems> CreateItems() override;
  uint32_t GetVersionNr() override { return 0x01000602; }
  bool TestTokens() override;
  bool RefreshAccess() override;
  bool GetQuota(std::vector<std::string>& Quotas);
  int AccessTokenLifeTime();
  void GetDriveInfo() override;
  TCloudItem* CreateFolder(TCloudItem* ci, const std::string& FolderName) override;
  using TCloudStorage::Delete;
  using TCloudStorage::Download;
  bool Delete(TCloudItem* ci) override;
  bool Download(TCloudItem* ci, const std::string& TargetFile) override;
  TCloudItem* Upload(TCloudItem* Folder, const std::string& FileName) override;
  TGDriveItem* Upload(TGDriveItem* Folder, const std::string& FileName, const std::string& Description);
  void SetPublicShare(TGDriveItem* Item, bool v);

 protected:
  void BuildTree(TGDriveItems* Work);
  void FillItem(TGDriveItem* item, const nlohmann::json* o);
  bool TrustedForToken(const std::string& Url) const;
  std::string About() const { return "https://" + FApiHost + "/drive/v2/about/?access_token=" + FToken_Access; }
  std::string FApiHost = "www.googleapis.com";
};

class TCldGDrive : public TCldCustomGDrive {
 public:
  void DoAuth() override;
};

}  // namespace qp::cloud
