/*
 * Drives version 2 of the Google Drive web interface and mirrors the drive as a tree of items,
 * each of which may hold a list of children. A login or token refresh must first supply
 * FToken_Access, which the calls then append to their addresses as a query parameter. A listing
 * runs in two stages: GetDriveInfo reads the pages into a flat work list, then BuildTree copies
 * that list into the tree by parent id. Creating and uploading send hand-built JSON metadata and
 * add the new item to the local tree once the service has answered. JSON describing a file becomes
 * an item through FillItem, wherever it came from.
 */
#include "cloud/GDrive.h"

#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace qp::cloud {

using nlohmann::json;

namespace {

// Drive reports a folder as a file of this type, so it is what FillItem tests to recognise one and
// what CreateFolder sends to make one.
const char kFolderMime[] = "application/vnd.google-apps.folder";

std::string Quoted(const std::string& s) { return "\"" + TCloudBase::ToUTF8Escaped(s) + "\""; }

// The last path element; "/" and "\" both separate.
std::string LastElement(const std::string& path) {
  // "a/b\c" gives "c", a path without a separator comes back whole, and one that ends in a
  // separator gives an empty string.
  const size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// The metadata body: one line, ", " never, ": " after every colon, texts escaped.
std::string MetadataBody(const std::vector<std::pair<std::string, std::string>>& members, const TGDriveItem* parent) {
  // The opening brace makes the size 1, so a comma goes in only from the second member on: title
  // "a" and description "b" give {"title": "a","description": "b"}.
  std::string body = "{";
  for (const auto& [name, value] : members) body += (body.size() > 1 ? "," : "") + Quoted(name) + ": " + Quoted(value);
  // Without a parent the body names none, and the callers then file the new item in the top-level
  // list.
  if (parent)
    body += ",\"parents\": [{\"kind\": \"drive#parentReference\",\"id\": " + Quoted(parent->ID) + ",\"isRoot\": false}]";
  return body + "}";
}

}  // namespace

// AFolder is the item whose children this list holds. It is null for the top-level list and for
// the flat work list, and that null is what ends the climb in GetNext.
TGDriveItems::TGDriveItems(TCldCustomGDrive* AOwner, TGDriveItem* AFolder)
    : TCloudItems(AOwner), fOwner(AOwner), FFolder(AFolder) {}
// Every element is made here as a TGDriveItem, which is what makes the static casts in Add and
// Items valid.
std::unique_ptr<TCloudItem> TGDriveItems::NewItem() { return std::make_unique<TGDriveItem>(this, fOwner); }
TGDriveItem* TGDriveItems::Add() { return static_cast<TGDriveItem*>(TCloudItems::Add()); }
TGDriveItem* TGDriveItems::Items(size_t Index) const { return static_cast<TGDriveItem*>(TCloudItems::Items(Index)); }

// Records the flag and passes the change on to the service at once; an item without an owner only
// records it.
void TGDriveItem::SetPublicShare(bool v) {
  FPublicShare = v;
  if (FOwner) FOwner->SetPublicShare(this, v);
}

// Steps through the tree depth first, parents before children. With A holding A1 and A2, followed
// by B, the order is A, A1, A2, B, then null.
TGDriveItem* TGDriveItem::GetNext() {
  if (Folder() && Folder()->Count() > 0) return static_cast<TGDriveItem*>(Folder()->Items(0));
  for (const TCloudItem* item = this; item;) {
    auto* items = dynamic_cast<TGDriveItems*>(item->Collection());
    if (!items) return nullptr;
    // The bound is written i + 1 < Count() so that an empty list cannot wrap around below zero.
    // The last entry finds no successor here and falls through to the climb.
    for (size_t i = 0; i + 1 < items->Count(); ++i)
      if (items->Items(i) == item) return items->Items(i + 1);
    // Goes on with the folder that holds this list, whose own next sibling is the successor
    // wanted.
    item = items->Folder();
  }
  return nullptr;
}

// ParentID, ParentRoot and FInTree are not among the fields copied here, so BuildTree sets them on
// its copies itself. A source of another item class hands over only the base part.
void TGDriveItem::Assign(const TCloudItem& Source) {
  TCloudItem::Assign(Source);
  if (auto* s = dynamic_cast<const TGDriveItem*>(&Source)) {
    ID = s->ID;
    MimeType = s->MimeType;
    Description = s->Description;
    Link = s->Link;
    LastUser = s->LastUser;
    Owners = s->Owners;
    CommentsEnabled = s->CommentsEnabled;
    DownloadURL = s->DownloadURL;
    AlternateLink = s->AlternateLink;
    WebContentLink = s->WebContentLink;
    Shared = s->Shared;
  }
}

// ---------------------------------------------------------------------------------------------

TCldCustomGDrive::TCldCustomGDrive() {
  FClassName = "TCldGDrive";
  SetLogFileName(FClassName + ".LOG");
  // Run even for the default host, because this call is what builds FAPIBase.
  SetApiHost(FApiHost);
  FScopes = {"https://www.googleapis.com/auth/drive", "https://www.googleapis.com/auth/drive.file"};
  App().SetService("Google Drive");
  App().SetCallBackURL("http://127.0.0.1:8889/");
  App().SetCallBackPort(8889);
  App().SetDevURL("https://console.developers.google.com/");
}

void TCldCustomGDrive::SetApiHost(const std::string& v) {
  FApiHost = v;
  // The trailing slash lets callers append an item id directly, or a "?" query to address the
  // whole collection.
  FAPIBase = "https://" + v + "/drive/v2/files/";
}

std::unique_ptr<TCloudItems> TCldCustomGDrive::CreateItems() { return std::make_unique<TGDriveItems>(this, nullptr); }

bool TCldCustomGDrive::TestTokens() {
  const auto o = GetJSONObject(About());
  return !GetJSONProp(o.get(), "name").empty();
}

// The old access token stays in place until the reply holds a new one, so a failed refresh changes
// nothing.
bool TCldCustomGDrive::RefreshAccess() {
  if (FToken_Refresh.empty()) return false;
  const auto o = PostFormJSON("https://" + AccountsHost + "/o/oauth2/token",
                              "client_id=" + URLEncode(App().Key()) + "&client_secret=" + URLEncode(App().Secret()) +
                                  "&refresh_token=" + URLEncode(FToken_Refresh) + "&grant_type=refresh_token");
  const std::string token = GetJSONProp(o.get(), "access_token");
  if (token.empty()) return false;
  FToken_Access = token;
  return true;
}

bool TCldCustomGDrive::GetQuota(std::vector<std::string>& Quotas) {
  const auto o = GetJSONObject(About());
  if (!o) return false;
  // Appends name, total and used bytes in that order without clearing the list first. The three
  // entries are added even when the name is empty and the result is false.
  for (const char* k : {"name", "quotaBytesTotal", "quotaBytesUsed"}) Quotas.push_back(GetJSONProp(o.get(), k));
  return !GetJSONProp(o.get(), "name").empty();
}

int TCldCustomGDrive::AccessTokenLifeTime() {
  const auto o = GetJSONObject("https://" + FApiHost + "/oauth2/v1/tokeninfo?access_token=" + FToken_Access);
  return GetJSONInt(o.get(), "expires_in");
}

void TCldCustomGDrive::FillItem(TGDriveItem* item, const json* o) {
  item->ID = GetJSONProp(o, "id");
  item->SetFileName(GetJSONProp(o, "title"));
  item->MimeType = GetJSONProp(o, "mimeType");
  item->SetItemType(item->MimeType == kFolderMime ? ciFolder : ciFile);
  item->SetSize(static_cast<int64_t>(StrToInt64T(GetJSONProp(o, "fileSize"))));
  // A date missing from the reply leaves the item's present value alone.
  if (GetJSONValue(o, "createdDate")) item->SetCreationDate(ReplyDate(IsoToDateTime, GetJSONProp(o, "createdDate")));
  if (GetJSONValue(o, "modifiedDate")) item->SetModifiedDate(ReplyDate(IsoToDateTime, GetJSONProp(o, "modifiedDate")));
  item->DownloadURL = GetJSONProp(o, "downloadUrl");
  item->AlternateLink = GetJSONProp(o, "alternateLink");
  item->WebContentLink = GetJSONProp(o, "webContentLink");
  item->Shared = GetJSONBool(o, "shared");
  std::string owners;
  // An entry that is not text still takes its place as an empty name: "A", 5, "B" becomes "A,,B".
  if (const json* a = GetJSONValue(o, "ownerNames"); a && a->is_array())
    for (const json& n : *a) owners += (owners.empty() ? "" : ",") + (n.is_string() ? n.get<std::string>() : "");
  item->Owners = owners;
  // Only the first parent counts, so an item filed in several folders shows up under one of them.
  if (const json* first = JSONArrayItem(GetJSONValue(o, "parents"), 0)) {
    item->ParentRoot = GetJSONBool(first, "isRoot");
    item->ParentID = GetJSONProp(first, "id");
  }
}

// The token goes only to the API host and the configured download hosts, over https.
bool TCldCustomGDrive::TrustedForToken(const std::string& Url) const {
  if (Url.compare(0, 8, "https://") != 0) return false;
  // The host the request really goes to: "https://other?@api-host/" must not pass for the API.
  const std::string host = UrlHost(Url);
  if (host.empty()) return false;
  if (host == FApiHost) return true;
  // The API host above is compared together with its port, whereas the suffixes are matched
  // against the name alone.
  const std::string name = host.substr(0, host.find(':'));
  // The name must be longer than the suffix: ".example.com" accepts "a.example.com" but not
  // itself. An entry needs its leading dot, or it would also match longer names that merely end
  // the same way.
  for (const auto& suffix : DownloadHostSuffixes)
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

void TCldCustomGDrive::GetDriveInfo() {
  // The old tree goes first and the new one is built only after the last page, so a listing that
  // throws leaves the tree empty.
  GDrive()->Clear();
  TGDriveItems work(this, nullptr);
  std::string address = FAPIBase + "?maxResults=1000&access_token=" + FToken_Access;
  // A page that links back to one already read ends the listing: it would never end.
  std::unordered_set<std::string> read{FAPIBase + "?maxResults=1000"};
  BeginListing("");
  for (bool first = true; !address.empty(); first = false) {
    if (!first) CountListingPage();
    const auto page = GetJSONObject(address);
    address.clear();
    const std::string next = GetJSONProp(page.get(), "nextLink");
    // The set holds addresses without the token, just as the service sends them, so a repeated
    // link is recognised. A link that fails either test ends the listing after the current page.
    if (!next.empty() && TrustedForToken(next) && read.insert(next).second)
      address = next + "&access_token=" + FToken_Access;
    const json* items = GetJSONValue(page.get(), "items");
    if (!items || !items->is_array())
      throw ECloudError("No drive info returned. Verify that the Drive API is turned on in the Google services panel");
    CountListingEntries(items->size());
    for (const json& e : *items) {
      const json* labels = GetJSONValue(&e, "labels");
      const json* trashed = GetJSONValue(labels, "trashed");
      // Only an explicit false keeps an entry; one without labels or without a boolean flag is
      // skipped like a trashed one.
      if (!trashed || !trashed->is_boolean() || trashed->get<bool>()) continue;
      TGDriveItem* item = work.Add();
      FillItem(item, &e);
      // Removes the item just added: without a parent id BuildTree could never find it a place.
      if (item->ParentID.empty()) work.Delete(work.Count() - 1);
    }
  }
  BuildTree(&work);
}

// Items whose parent is already in the tree join it, pass after pass, until a pass places
// nothing more. Ids find their tree item through a map instead of a walk of the whole tree;
// nothing joins below MaxListingDepth levels.
void TCldCustomGDrive::BuildTree(TGDriveItems* Work) {
  struct TPlaced {
    TGDriveItem* Item;
    int Depth;
  };
  std::unordered_map<std::string, TPlaced> placed;
  for (size_t i = 0; i < Work->Count(); ++i) {
    TGDriveItem* w = Work->Items(i);
    // Items directly under the root seed the tree at depth 1; all others wait for their parent in
    // the passes below.
    if (!w->ParentRoot) continue;
    TGDriveItem* copy = GDrive()->Add();
    copy->Assign(*w);
    copy->ParentID = w->ParentID;
    copy->ParentRoot = true;
    copy->FInTree = w->FInTree = true;
    // emplace keeps the first entry for an id, so if an id occurs twice, its children gather under
    // the first copy.
    placed.emplace(copy->ID, TPlaced{copy, 1});
  }
  // No real count equals this value, so the first pass is never mistaken for a stalled one.
  size_t lastRemaining = SIZE_MAX;
  for (;;) {
    size_t remaining = 0;
    for (size_t i = 0; i < Work->Count(); ++i) {
      TGDriveItem* w = Work->Items(i);
      if (w->FInTree) continue;
      // Counted as unplaced up front and taken back once placed, so each continue below leaves it
      // counted. For C in B, B in A and A in the root, listed in that order, the first pass places
      // B and leaves 1, the second places C and leaves 0.
      ++remaining;
      const auto found = placed.find(w->ParentID);
      // A parent at exactly the limit still takes children: with a limit of 3, depth 4 is filled
      // and depth 5 is not.
      if (found == placed.end() || found->second.Depth > MaxListingDepth()) continue;
      TGDriveItem* parent = found->second.Item;
      const int depth = found->second.Depth + 1;
      if (!parent->Folder()) parent->SetFolder(std::make_unique<TGDriveItems>(this, parent));
      TGDriveItem* copy = static_cast<TGDriveItems*>(parent->Folder())->Add();
      copy->Assign(*w);
      copy->ParentID = w->ParentID;
      copy->FInTree = w->FInTree = true;
      placed.emplace(copy->ID, TPlaced{copy, depth});
      --remaining;
    }
    // An unchanged count means no later pass can help. Items whose parent was never listed, or
    // whose parents form a ring, stay out of the tree.
    if (remaining == 0 || remaining == lastRemaining) break;
    lastRemaining = remaining;
  }
}

TCloudItem* TCldCustomGDrive::CreateFolder(TCloudItem* ci, const std::string& FolderName) {
  auto* parent = dynamic_cast<TGDriveItem*>(ci);
  // Null means the top level, but an item that is not a folder is refused before anything is sent.
  if (ci && (!parent || !parent->IsFolder())) return nullptr;
  TCoreCloudHeaders h;
  AddCloudHeader(h, "Content-Type", "application/json\r\n");
  std::string reply;
  HttpsPost(ExtractServer(FAPIBase), RemoveServer(FAPIBase + "?access_token=" + FToken_Access), h,
            MetadataBody({{"title", LastElement(FolderName)}, {"mimeType", kFolderMime}}, parent), reply);
  const auto o = ParseJSONObject(TrimToJSONObject(reply));
  // The title in the reply is the sign of success; the local tree is touched only after this test.
  if (GetJSONProp(o.get(), "title").empty()) return nullptr;
  TGDriveItems* into = GDrive();
  if (parent) {
    if (!parent->Folder()) parent->SetFolder(std::make_unique<TGDriveItems>(this, parent));
    into = static_cast<TGDriveItems*>(parent->Folder());
  }
  TGDriveItem* item = into->Add();
  FillItem(item, o.get());
  // Type and size are set outright, whatever the reply said about them. The list owns the item,
  // and the caller gets a borrowed pointer.
  item->SetItemType(ciFolder);
  item->SetSize(0);
  return item;
}

bool TCldCustomGDrive::Delete(TCloudItem* ci) {
  auto* item = dynamic_cast<TGDriveItem*>(ci);
  if (!item) return false;
  std::string reply;
  // Moves the item to the service's trash instead of erasing it. The local item stays in the tree,
  // and GetDriveInfo leaves it out at the next listing.
  HttpsPost(ExtractServer(FAPIBase), RemoveServer(FAPIBase + item->ID + "/trash?access_token=" + FToken_Access), {},
            "", reply);
  const auto o = ParseJSONObject(TrimToJSONObject(reply));
  return o && !GetJSONValue(o.get(), "error");
}

bool TCldCustomGDrive::Download(TCloudItem* ci, const std::string& TargetFile) {
  auto* item = dynamic_cast<TGDriveItem*>(ci);
  if (!item) return false;
  // An item without a download link ends up here too, since an empty address fails the https test;
  // it throws where a wrong item type merely returns false.
  if (!TrustedForToken(item->DownloadURL)) throw ECloudError("Cannot open URL " + Redact(item->DownloadURL));
  HttpsGet(item->DownloadURL + "&access_token=" + FToken_Access, TargetFile, item->Size());
  return LastStatus() >= 200 && LastStatus() < 300;
}

TCloudItem* TCldCustomGDrive::Upload(TCloudItem* Folder, const std::string& FileName) {
  auto* folder = dynamic_cast<TGDriveItem*>(Folder);
  // Anything that is not a folder falls back to the top level, unlike CreateFolder, which refuses
  // it.
  return Upload(folder && folder->IsFolder() ? folder : nullptr, FileName, "");
}

// Works in two requests: the first posts the metadata and obtains an id, the second sends the
// content to that id. A null result comes from the second, when the entry already exists on the
// service. Folder is not checked for being a folder here; the overload above does that for its
// callers.
TGDriveItem* TCldCustomGDrive::Upload(TGDriveItem* Folder, const std::string& FileName,
                                      const std::string& Description) {
  // A local file's name: here a backslash is part of it, not a folder's end.
  const std::string name = FileName.substr(FileName.rfind('/') + 1);
  TCoreCloudHeaders h;
  AddCloudHeader(h, "Content-Type", "application/json\r\n");
  std::string reply;
  HttpsPost(ExtractServer(FAPIBase), RemoveServer(FAPIBase + "?access_token=" + FToken_Access), h,
            MetadataBody({{"title", name}, {"description", Description}, {"mimeType", GetMimeType(FileName)}}, Folder),
            reply);
  const std::string id = GetJSONProp(reply, "id");
  // The service's reply is shown: a token it echoes is not.
  if (id.empty()) throw ECloudError("Upload Error: " + Redact(reply));
  const std::string quotedName = FormFileName(name);
  const std::string part = "Content-Disposition: form-data; name=\"userfile\"; filename=\"" + quotedName +
                           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::string content = HttpsPut("https://" + FApiHost + "/upload/drive/v2/files/" + id + "/?access_token=" +
                                           FToken_Access,
                                       "", FileName, {}, part, hcPutMultiPart);
  if (content.empty()) return nullptr;
  const auto o = ParseJSONObject(TrimToJSONObject(content));
  if (!o) return nullptr;
  TGDriveItems* into = GDrive();
  if (Folder) {
    if (!Folder->Folder()) Folder->SetFolder(std::make_unique<TGDriveItems>(this, Folder));
    into = static_cast<TGDriveItems*>(Folder->Folder());
  }
  TGDriveItem* item = into->Add();
  // Filled from the reply to the second request, so the size and links describe the file after its
  // content was sent.
  FillItem(item, o.get());
  return item;
}

// Sharing adds a permission that lets anyone read, and unsharing deletes the permission whose id
// is "anyone". The reply is not examined, and the item's own flag is set by
// TGDriveItem::SetPublicShare, not here.
void TCldCustomGDrive::SetPublicShare(TGDriveItem* Item, bool v) {
  TCoreCloudHeaders h;
  AddCloudHeader(h, "Content-Type", "application/json\r\n");
  std::string reply;
  if (v) {
    HttpsPost(ExtractServer(FAPIBase), RemoveServer(FAPIBase + Item->ID + "/permissions/?access_token=" + FToken_Access),
              h, "{\"role\": \"reader\",\"type\": \"anyone\",\"value\": \"me\"}", reply);
  } else {
    HttpsDelete(ExtractServer(FAPIBase),
                RemoveServer(FAPIBase + Item->ID + "/permissions/anyone/?access_token=" + FToken_Access), h, reply);
  }
}

void TCldGDrive::DoAuth() {
  TCloudStorageWin::DoAuth();
  // Indexed by Locale(), so the order must follow that enumeration, and a new locale needs its
  // entry here or the lookup runs past the end.
  static const char* const locales[] = {"", "en", "nl", "de", "fr", "es", "it", "pt",
                                        "el", "da", "ru", "ro", "sv", "fi", "tr", "ja"};
  RunCodeLogin(
      "/",
      [this](const std::string& callback, const std::string& state) {
        return "https://" + AccountsHost + "/o/oauth2/auth?scope=" + ScopeParamText("+", true) + "&state=" + state +
               "&redirect_uri=" + URLEncode(callback) + "&response_type=code&client_id=" + App().Key() +
               "&approval_prompt=force" + (Locale() == lcDefault ? std::string() : "&hl=" + std::string(locales[Locale()]));
      },
      [this](const std::string& code, const std::string& callback) {
        FToken_Auth = code;
        // OAuth requires the redirect address here to equal the one sent with the authorization
        // request, which is why the same callback is handed to both steps.
        const auto o = PostFormJSON("https://" + AccountsHost + "/o/oauth2/token",
                                    "code=" + URLEncode(code) + "&client_id=" + URLEncode(App().Key()) +
                                        "&client_secret=" + URLEncode(App().Secret()) +
                                        "&redirect_uri=" + URLEncode(callback) + "&grant_type=authorization_code");
        TakeTokenReply(o.get(), false);
      });
}

}  // namespace qp::cloud
