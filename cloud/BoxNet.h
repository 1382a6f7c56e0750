// The Box client: version 2.0 of the service's web interface with a Bearer token, and the
// authorization-code login through the system browser and a loopback listener.
#pragma once

#include "cloud/CloudBaseWin.h"

namespace qp::cloud {

class TCldCustomBoxNetDrive;
class TBoxNetItem;

class TBoxNetItems : public TCloudItems {
 public:
  TBoxNetItems(TBoxNetItem* AFolder, TCldCustomBoxNetDrive* AOwner);
  TBoxNetItem* Folder() const { return FFolder; }
  TBoxNetItem* Add();
  TBoxNetItem* Items(size_t Index) const;

 protected:
  std::unique_ptr<TCloudItem> NewItem() override;

 private:
  TCldCustomBoxNetDrive* fOwner;
  TBoxNetItem* FFolder;
};

class TBoxNetItem : public TCloudItem {
 public:
  TBoxNetItem(TCloudItems* Collection, TCldCustomBoxNetDrive* Owner) : TCloudItem(Collection), FOwner(Owner) {}
  std::string ID, Description, ETag, SHA1;
  const std::string& Share() const { return FShare; }
  const std::string& ShareView() const { return FShareView; }
  // Fills the item from a reply object, or fetches it first when none is given.
  bool ReadInfo(const nlohmann::json* O = nullptr);
  bool LoadFileInfo();
  std::string GetShare();

 private:
  friend class TCldCustomBoxNetDrive;
  TCldCustomBoxNetDrive* FOwner;
  std::string FShareView, FShare;
};

class TCldCustomBoxNetDrive : public TCloudStorageWin {
 public:
  TCldCustomBoxNetDrive();

  // Host names (settings): the API host (also authorization and code exchange) and the web
  // site host (token refresh).
  const std::string& ApiHost() const { return FApiHost; }
  void SetApiHost(const std::string& v);
  std::string WebHost = "www.box.com";

  TBoxNetItems* BoxNetDrive() { return static_cast<TBoxNetItems*>(Drive()); }
  std::unique_ptr<TCloudItems> CreateItems() override;
  bool TestTokens() override;
  bool RefreshAccess() override;
  void GetDriveInfo() override;
  // Depth: the level below the listing's first folder (0 starts a listing).
  void GetFolderInfo(const std::string& FolderName, TBoxNetItems* Items, int Depth = 0);
  TCloudItem* CreateFolder(TCloudItem* ci, const std::string& FolderName) override;
  using TCloudStorage::Delete;
  using TCloudStorage::Download;
  bool Delete(TCloudItem* ci) override;
  bool Download(TCloudItem* ci, const std::string& TargetFile) override;
  TCloudItem* Upload(TCloudItem* Folder, const std::string& FileName) override;
  std::string GetShare(TBoxNetItem* Item) { return Item ? Item->GetShare() : std::string(); }
  static TDateTime BoxNetDate(const std::string& ADate);

  // A GET of the API with the Bearer header, read as an object.
  std::unique_ptr<nlohmann::json> GetBearerJSON(const std::string& Url);
  TCoreCloudHeaders Bearer(bool withLineEnd) const;

 private:
  std::string FApiHost = "api.box.com";
};

class TCldBoxNetDrive : public TCldCustomBoxNetDrive {
 public:
  void DoAuth() override;
};

}  // namespace qp::cloud
