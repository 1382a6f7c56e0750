// The Dropbox client: version 1 of the service's web interface, every call signed with
// OAuth 1.0 (HMAC-SHA1), and its three-step login through the system browser.
#pragma once

#include "cloud/CloudBaseWin.h"

namespace qp::cloud {

enum TDropBoxMode { dmRoot, dmSandbox };
enum TDropBoxLanguage {
  dlDefault, dlEnglish, dlGerman, dlFrench, dlIndonesian, dlChinese, dlItalian, dlJapanese,
  dlPolish, dlRussian, dlPortuguese, dlSpanish, dlKorean
};

struct TDropBoxInfo {
  double Quota = 0;
  std::string UID;
  std::string Country;
  double QuotaNormal = 0;
  double QuotaShared = 0;
  std::string UserName;
};

class TCldCustomDropBox;
class TDropBoxItem;

class TDropBoxItems : public TCloudItems {
 public:
  TDropBoxItems(TCloudStorage* AOwner, TDropBoxItem* AFolder) : TCloudItems(AOwner), FFolder(AFolder) {}
  TDropBoxItem* Folder() const { return FFolder; }
  TDropBoxItem* Add();
  TDropBoxItem* Items(size_t Index) const;

 protected:
  std::unique_ptr<TCloudItem> NewItem() override;

 private:
  TDropBoxItem* FFolder;
};

class TDropBoxItem : public TCloudItem {
 public:
  using TCloudItem::TCloudItem;
  std::string Link();   // asks the service while the cache is empty
  std::string Share();  // likewise
  int Revision() const { return FRevision; }
  void SetRevision(int v) { FRevision = v; }
  // The names of the enclosing folders and the item's own, joined by "/", no leading "/".
  std::string FullPath() const;
  void Assign(const TCloudItem& Source) override;

 private:
  std::string FLink, FShare, FAccessValue;
  int FRevision = 0;
};

class TCldCustomDropBox : public TCloudStorageWin {
 public:
  TCldCustomDropBox();

  // Host names of the three endpoints (settings; a port may follow the host).
  std::string ApiHost = "api.dropbox.com";
  std::string ContentHost = "api-content.dropbox.com";
  std::string AuthHost = "www.dropbox.com";

  TDropBoxInfo& Info() { return FInfo; }
  TDropBoxMode Mode() const { return FMode; }
  void SetMode(TDropBoxMode v) { FMode = v; }
  int FileLimit() const { return FFileLimit; }
  void SetFileLimit(int v) {
    if (v >= 1 && v <= 25000) FFileLimit = v;
  }
  TDropBoxLanguage Language() const { return FLanguage; }
  void SetLanguage(TDropBoxLanguage v) { FLanguage = v; }
  TDropBoxItems* DDrive() { return static_cast<TDropBoxItems*>(Drive()); }

  std::unique_ptr<TCloudItems> CreateItems() override;
  uint32_t GetVersionNr() override { return 0x01030102; }
  bool TestTokens() override;
  void GetAccountInfo();
  void GetDriveInfo() override;
  // Depth: the level below the listing's first folder (0 starts a listing).
  bool GetFolderInfo(const std::string& FolderName, TDropBoxItems* Items, int Depth = 0);
  std::unique_ptr<TDropBoxItem> GetFileInfo(const std::string& FileName);
  std::unique_ptr<TDropBoxItem> GetFolderInfo(const std::string& FolderName) { return GetFileInfo(FolderName); }
  std::unique_ptr<TDropBoxItems> Search(const std::string& FolderName, const std::string& Query);
  using TCloudStorage::Delete;
  using TCloudStorage::Download;
  bool Download(TCloudItem* ci, const std::string& TargetFile) override;
  bool Download(const std::string& FileName, const std::string& TargetFile) override;
  TCloudItem* Upload(TCloudItem* Folder, const std::string& FileName) override;
  TDropBoxItem* Upload(const std::string& FolderName, const std::string& FileName);
  bool Delete(TCloudItem* ci) override;
  bool Delete(const std::string& FileName) override;
  TCloudItem* CreateFolder(TCloudItem* ci, const std::string& FolderName) override;
  std::string GetLink(TDropBoxItem* Item);
  std::string GetShare(TDropBoxItem* Item);
  static TDateTime DropBoxDate(const std::string& s);

  // Login steps.
  std::string RequestTokenURL();
  void RequestAccessToken();
  std::string AuthorizeURL(const std::string& Callback);

 protected:
  std::string Root() const { return FMode == dmSandbox ? "sandbox" : "dropbox"; }
  // Signs a GET of address with the token and its secret; Params (already encoded) follow
  // the OAuth parameters. Returns the address with the whole query.
  std::string Signed(const std::string& Address, const std::string& Token, const std::string& TokenSecret,
                     const std::vector<std::pair<std::string, std::string>>& Params,
                     const std::string& Method = "GET");
  std::string Api(const std::string& Path) const { return "https://" + ApiHost + Path; }
  std::string Content(const std::string& Path) const { return "https://" + ContentHost + Path; }
  std::unique_ptr<nlohmann::json> SignedJSON(const std::string& Address,
                                             const std::vector<std::pair<std::string, std::string>>& Params = {});
  void FillItem(TDropBoxItem* item, const nlohmann::json* o, bool wholePath);
  TDropBoxItem* UploadTo(TDropBoxItem* Folder, const std::string& FolderPath, const std::string& FileName);

 private:
  TDropBoxInfo FInfo;
  TDropBoxMode FMode = dmRoot;
  int FFileLimit = 10000;
  TDropBoxLanguage FLanguage = dlDefault;
};

class TCldDropBox : public TCldCustomDropBox {
 public:
  // The login always runs through the system browser and the loopback listener.
  void DoAuth() override;
};

}  // namespace qp::cloud
