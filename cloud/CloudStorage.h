// The remote file store on top of the cloud base: the tree of remote items (Drive) and the
// storage operations each service client implements.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "cloud/CloudBase.h"

namespace qp::cloud {

class TCloudItem;
class TCloudStorage;

// A collection of items; an item's class comes from NewItem (each service has its own).
class TCloudItems {
 public:
  explicit TCloudItems(TCloudStorage* AOwner) : FCloudStorage(AOwner) {}
  virtual ~TCloudItems();
  TCloudItems(const TCloudItems&) = delete;
  TCloudItems& operator=(const TCloudItems&) = delete;

  TCloudItem* Add();
  TCloudItem* Insert(size_t Index);
  size_t Count() const { return FItems.size(); }
  TCloudItem* Items(size_t Index) const { return FItems.at(Index).get(); }
  TCloudItem* operator[](size_t Index) const { return Items(Index); }
  void SetItems(size_t Index, const TCloudItem& Source);  // assigns Source's values
  void Delete(size_t Index);
  void Clear();
  TCloudStorage* CloudStorage() const { return FCloudStorage; }
  int Tag() const { return FTag; }
  void SetTag(int v) { FTag = v; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 protected:
  virtual std::unique_ptr<TCloudItem> NewItem();  // the item class of the collection

 private:
  TCloudStorage* FCloudStorage;
  int FTag = 0;
  std::vector<std::unique_ptr<TCloudItem>> FItems;
};

class TCloudItem {
 public:
  explicit TCloudItem(TCloudItems* Collection) : FCollection(Collection) {}
  virtual ~TCloudItem();
  TCloudItem(const TCloudItem&) = delete;
  TCloudItem& operator=(const TCloudItem&) = delete;

  // The children of a folder; none until a service fills it. The item owns them.
  TCloudItems* Folder() const { return FFolder.get(); }
  void SetFolder(std::unique_ptr<TCloudItems> v) { FFolder = std::move(v); }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& v) { FFileName = v; }
  TCloudItemType ItemType() const { return FItemType; }
  void SetItemType(TCloudItemType v) { FItemType = v; }
  int64_t Size() const { return FSize; }
  void SetSize(int64_t v) { FSize = v; }
  TDateTime ModifiedDate() const { return FModifiedDate; }
  void SetModifiedDate(TDateTime v) { FModifiedDate = v; }
  TDateTime CreationDate() const { return FCreationDate; }
  void SetCreationDate(TDateTime v) { FCreationDate = v; }
  int Tag() const { return FTag; }
  void SetTag(int v) { FTag = v; }
  TCloudItems* Collection() const { return FCollection; }
  bool IsFolder() const { return FItemType == ciFolder; }

  // Copies the name, size, dates, type and tag; never the children.
  virtual void Assign(const TCloudItem& Source);

 private:
  TCloudItems* FCollection;
  std::unique_ptr<TCloudItems> FFolder;
  std::string FFileName;
  TCloudItemType FItemType = ciFile;
  int64_t FSize = 0;
  TDateTime FModifiedDate = 0;
  TDateTime FCreationDate = 0;
  int FTag = 0;
};

class TCloudStorage : public TCloudBase {
 public:
  TCloudStorage() = default;
  ~TCloudStorage() override;

  // The root collection, of the service's collection class.
  TCloudItems* Drive();
  const std::string& APIBase() const { return FAPIBase; }

  virtual std::unique_ptr<TCloudItems> CreateItems();
  virtual void GetDriveInfo();
  virtual TCloudItem* CreateFolder(TCloudItem* ci, const std::string& FolderName);
  virtual bool Delete(TCloudItem* ci);
  virtual bool Delete(const std::string& FileName);
  virtual bool Download(TCloudItem* ci, const std::string& TargetFile);
  virtual bool Download(const std::string& FileName, const std::string& TargetFile);
  // Each service uploads into a folder item (none: the root); the new item, or none.
  virtual TCloudItem* Upload(TCloudItem* Folder, const std::string& FileName);

  // The connect sequence without a login: the stored tokens are tested, and refreshed and
  // tested again when they fail; the refreshed tokens are saved. False: a login is needed.
  bool TestOrRefreshTokens();

  // How many folder levels a listing goes down (a setting): a service whose tree never ends
  // must not keep the program listing until it runs out of stack.
  int MaxListingDepth() const { return FMaxListingDepth; }
  void SetMaxListingDepth(int v) { FMaxListingDepth = v; }
  // How many further pages (beyond a folder's first reply) and how many entries one listing
  // takes (settings), far above any real drive: a service that sends new pages or entries
  // without end must not keep the window listing until it is closed.
  int64_t MaxListingPages() const { return FMaxListingPages; }
  void SetMaxListingPages(int64_t v) { FMaxListingPages = v; }
  int64_t MaxListingEntries() const { return FMaxListingEntries; }
  void SetMaxListingEntries(int64_t v) { FMaxListingEntries = v; }

 protected:
  // A listing that starts at the folder Key (it counts as entered).
  void BeginListing(const std::string& Key);
  // Whether the listing goes into the folder Key at Depth (1 for a folder of the starting
  // one): never twice into one folder (a tree that loops back), never below MaxListingDepth.
  bool EnterFolder(const std::string& Key, int Depth);
  // A further page of the listing, and the entries a reply of it brought: beyond the limits
  // the listing ends with an error.
  void CountListingPage();
  void CountListingEntries(size_t Count);

  std::string FAPIBase;

 private:
  std::unique_ptr<TCloudItems> FDrive;
  std::unordered_set<std::string> FEntered;
  int FMaxListingDepth = 1000;
  int64_t FMaxListingPages = 10000;
  int64_t FMaxListingEntries = 1000000;
  int64_t FListingPages = 0;
  int64_t FListingEntries = 0;
};

}  // namespace qp::cloud
