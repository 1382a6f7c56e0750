/*
 * Keeps the tree of remote items and the bounds on listing it, with neutral defaults for the
 * operations a service overrides. A listing calls BeginListing first, which resets the counters
 * and the set of entered folders; it then reports its pages and entries, and asks EnterFolder
 * before going down. Those counters belong to the storage object, so two listings must not overlap
 * on it.
 */
#include "cloud/CloudStorage.h"

namespace qp::cloud {

TCloudItems::~TCloudItems() = default;

std::unique_ptr<TCloudItem> TCloudItems::NewItem() { return std::make_unique<TCloudItem>(this); }

// The vector holds pointers, so the returned item stays in place while the collection grows, until
// it is deleted or cleared.
TCloudItem* TCloudItems::Add() {
  FItems.push_back(NewItem());
  return FItems.back().get();
}

// An Index past the end appends: with two items, 9 is taken as 2.
TCloudItem* TCloudItems::Insert(size_t Index) {
  Index = std::min(Index, FItems.size());
  return FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(Index), NewItem())->get();
}

void TCloudItems::SetItems(size_t Index, const TCloudItem& Source) { FItems.at(Index)->Assign(Source); }

void TCloudItems::Delete(size_t Index) {
  if (Index < FItems.size()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
}

void TCloudItems::Clear() { FItems.clear(); }

TCloudItem::~TCloudItem() = default;

void TCloudItem::Assign(const TCloudItem& Source) {
  FFileName = Source.FFileName;
  FSize = Source.FSize;
  FModifiedDate = Source.FModifiedDate;
  FCreationDate = Source.FCreationDate;
  FItemType = Source.FItemType;
  FTag = Source.FTag;
}

TCloudStorage::~TCloudStorage() = default;

TCloudItems* TCloudStorage::Drive() {
  // Made on first use, so that the service's own collection class is the one made.
  if (!FDrive) FDrive = CreateItems();
  return FDrive.get();
}

std::unique_ptr<TCloudItems> TCloudStorage::CreateItems() { return std::make_unique<TCloudItems>(this); }
void TCloudStorage::GetDriveInfo() { Drive()->Clear(); }
TCloudItem* TCloudStorage::CreateFolder(TCloudItem*, const std::string&) { return nullptr; }
bool TCloudStorage::Delete(TCloudItem*) { return false; }
bool TCloudStorage::Delete(const std::string&) { return true; }
bool TCloudStorage::Download(TCloudItem*, const std::string&) { return false; }
bool TCloudStorage::Download(const std::string&, const std::string&) { return true; }
TCloudItem* TCloudStorage::Upload(TCloudItem*, const std::string&) { return nullptr; }

void TCloudStorage::BeginListing(const std::string& Key) {
  FEntered.clear();
  FEntered.insert(Key);
  FListingPages = 0;
  FListingEntries = 0;
}

void TCloudStorage::CountListingPage() {
  if (++FListingPages > FMaxListingPages)
    throw ECloudError("The listing was stopped: the server sent more than " + std::to_string(FMaxListingPages) +
                      " pages");
}

void TCloudStorage::CountListingEntries(size_t Count) {
  FListingEntries += static_cast<int64_t>(Count);
  if (FListingEntries > FMaxListingEntries)
    throw ECloudError("The listing was stopped: the server sent more than " + std::to_string(FMaxListingEntries) +
                      " entries");
}

// The depth is tested before the key is stored, so a folder refused as too deep can still be
// entered by a shorter path.
bool TCloudStorage::EnterFolder(const std::string& Key, int Depth) {
  return Depth <= FMaxListingDepth && FEntered.insert(Key).second;
}

bool TCloudStorage::TestOrRefreshTokens() {
  if (TestTokens()) return true;
  // Saving waits for the second test, so refreshed tokens that fail it are not stored.
  if (!RefreshAccess() || !TestTokens()) return false;
  SaveTokens();
  return true;
}

}  // namespace qp::cloud
