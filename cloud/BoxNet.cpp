/*
 * Talks to Box's 2.0 REST interface and turns its JSON replies into a tree of items that starts at
 * BoxNetDrive(). Listing goes down from there: each reply entry becomes an item filled by
 * ReadInfo, and folders are listed recursively. Creating and uploading add the returned entries to
 * the same tree, while deleting and downloading address a file or folder by the ID stored in its
 * item. Requests to the API carry the access token through Bearer, so DoAuth or RefreshAccess must
 * have supplied one first. Addresses are built on the base set by SetApiHost.
 */
#include "cloud/BoxNet.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

namespace qp::cloud {

using nlohmann::json;

// AFolder is the item whose children this list holds; CreateItems passes null for the top level,
// which has no item of its own.
TBoxNetItems::TBoxNetItems(TBoxNetItem* AFolder, TCldCustomBoxNetDrive* AOwner)
    : TCloudItems(AOwner), fOwner(AOwner), FFolder(AFolder) {}
std::unique_ptr<TCloudItem> TBoxNetItems::NewItem() { return std::make_unique<TBoxNetItem>(this, fOwner); }
// The static casts here and in Items hold only while the list contains nothing but TBoxNetItem
// objects, which is what NewItem makes.
TBoxNetItem* TBoxNetItems::Add() { return static_cast<TBoxNetItem*>(TCloudItems::Add()); }
TBoxNetItem* TBoxNetItems::Items(size_t Index) const { return static_cast<TBoxNetItem*>(TCloudItems::Items(Index)); }

static std::string KindPath(const TBoxNetItem* item) { return item->IsFolder() ? "folders/" : "files/"; }

// Given an object, fills the item from it and leaves ownership with the caller. Given null,
// fetches the item's own record first, which needs an owner, a valid ID and the right item type,
// since the type chooses the address. O then points into fetched, so fetched has to live until the
// last property is read.
bool TBoxNetItem::ReadInfo(const json* O) {
  std::unique_ptr<json> fetched;
  if (!O) {
    if (!FOwner) return false;
    fetched = FOwner->GetBearerJSON(FOwner->APIBase() + KindPath(this) + ID);
    O = fetched.get();
    if (!O) return false;
  }
  ID = TCloudBase::GetJSONProp(O, "id");
  SetFileName(TCloudBase::GetJSONProp(O, "name"));
  SetSize(static_cast<int64_t>(TCloudBase::StrToInt64T(TCloudBase::GetJSONProp(O, "size"))));
  SetItemType(TCloudBase::GetJSONProp(O, "type") == "folder" ? ciFolder : ciFile);
  // Dates are converted only when the reply has them, because BoxNetDate raises on text without a
  // year, month and day; otherwise the item keeps the date it had.
  if (TCloudBase::GetJSONValue(O, "created_at"))
    SetCreationDate(TCloudBase::ReplyDate(TCldCustomBoxNetDrive::BoxNetDate, TCloudBase::GetJSONProp(O, "created_at")));
  if (TCloudBase::GetJSONValue(O, "modified_at"))
    SetModifiedDate(TCloudBase::ReplyDate(TCldCustomBoxNetDrive::BoxNetDate, TCloudBase::GetJSONProp(O, "modified_at")));
  Description = TCloudBase::GetJSONProp(O, "description");
  ETag = TCloudBase::GetJSONProp(O, "etag");
  SHA1 = TCloudBase::GetJSONProp(O, "sha1");
  const json* link = TCloudBase::GetJSONValue(O, "shared_link");
  FShareView = TCloudBase::GetJSONProp(link, "url");
  FShare = TCloudBase::GetJSONProp(link, "download_url");
  return true;
}

bool TBoxNetItem::LoadFileInfo() { return FOwner && ReadInfo(nullptr); }

// Not a plain getter: it asks the server to open the item to anyone with the link, then stores
// both addresses from the reply and returns the download one.
std::string TBoxNetItem::GetShare() {
  if (!FOwner) return std::string();
  const std::string url = FOwner->APIBase() + KindPath(this) + ID;
  std::string reply;
  FOwner->HttpsUpdate(TCloudBase::ExtractServer(url), TCloudBase::RemoveServer(url), FOwner->Bearer(false),
                      "{\"shared_link\": {\"access\": \"open\"}}", reply);
  const auto o = TCloudBase::ParseJSONObject(TCloudBase::TrimToJSONObject(reply));
  const json* link = TCloudBase::GetJSONValue(o.get(), "shared_link");
  FShareView = TCloudBase::GetJSONProp(link, "url");
  FShare = TCloudBase::GetJSONProp(link, "download_url");
  return FShare;
}

// ---------------------------------------------------------------------------------------------

TCldCustomBoxNetDrive::TCldCustomBoxNetDrive() {
  FClassName = "TCldBoxNetDrive";
  SetLogFileName(FClassName + ".LOG");
  // Passing the member to its own setter looks idle but builds FAPIBase from the default host.
  SetApiHost(FApiHost);
  App().SetService("Box");
  App().SetDevURL("https://developers.box.com/");
  App().SetCallBackURL("http://127.0.0.1:8888");
  // Has to agree with the port in the callback address above.
  App().SetCallBackPort(8888);
}

void TCldCustomBoxNetDrive::SetApiHost(const std::string& v) {
  FApiHost = v;
  FAPIBase = "https://" + v + "/2.0/";
}

std::unique_ptr<TCloudItems> TCldCustomBoxNetDrive::CreateItems() {
  return std::make_unique<TBoxNetItems>(nullptr, this);
}

// With withLineEnd the value itself ends in CRLF, as Delete and Upload request it; Delete ends its
// If-Match value the same way.
TCoreCloudHeaders TCldCustomBoxNetDrive::Bearer(bool withLineEnd) const {
  TCoreCloudHeaders h;
  AddCloudHeader(h, "Authorization", "Bearer " + FToken_Access + (withLineEnd ? "\r\n" : ""));
  return h;
}

std::unique_ptr<json> TCldCustomBoxNetDrive::GetBearerJSON(const std::string& Url) {
  return ParseJSONObject(HttpsGet(Url, Bearer(false)));
}

// An error object is no proof of good tokens: the status must say so too.
bool TCldCustomBoxNetDrive::TestTokens() {
  if (FToken_Access.empty()) return false;
  const auto o = GetBearerJSON(FAPIBase + "users/me");
  return o && LastStatus() >= 200 && LastStatus() < 300;
}

// Both tokens are replaced together, and only once a new access token has arrived, so a refused
// refresh leaves the old pair in place.
bool TCldCustomBoxNetDrive::RefreshAccess() {
  if (FToken_Refresh.empty()) return false;
  const auto o = PostFormJSON("https://" + WebHost + "/api/oauth2/token",
                              "grant_type=refresh_token&refresh_token=" + URLEncode(FToken_Refresh) +
                                  "&client_id=" + URLEncode(App().Key()) + "&client_secret=" + URLEncode(App().Secret()));
  const std::string token = GetJSONProp(o.get(), "access_token");
  if (token.empty()) return false;
  FToken_Access = token;
  FToken_Refresh = GetJSONProp(o.get(), "refresh_token");
  return true;
}

// Clears first because GetFolderInfo only appends; the empty name selects the root.
void TCldCustomBoxNetDrive::GetDriveInfo() {
  BoxNetDrive()->Clear();
  GetFolderInfo("", BoxNetDrive());
}

// FolderName is empty, a folder ID or a path with slashes. A path is resolved by name in the tree
// already loaded, without requests: "/Docs/2020" looks for Docs at the top level, then for 2020 in
// the list of Docs. The children are appended to Items, so a caller wanting a fresh list clears it
// beforehand.
void TCldCustomBoxNetDrive::GetFolderInfo(const std::string& FolderName, TBoxNetItems* Items, int Depth) {
  std::string id = FolderName;
  if (FolderName.find('/') != std::string::npos) {
    std::vector<std::string> names;
    SplitText('/', FolderName[0] == '/' ? FolderName.substr(1) : FolderName, names);
    TBoxNetItems* level = BoxNetDrive();
    TBoxNetItem* found = nullptr;
    for (const auto& n : names) {
      found = nullptr;
      for (size_t i = 0; level && i < level->Count(); ++i)
        if (level->Items(i)->FileName() == n) found = level->Items(i);
      if (!found) break;
      level = static_cast<TBoxNetItems*>(found->Folder());
    }
    if (found) id = found->ID;
  }
  // Box gives the root folder the ID "0".
  if (id.empty()) id = "0";
  // Only the outermost call starts a listing; the recursive ones belong to it and pass through
  // EnterFolder instead.
  if (Depth == 0) BeginListing(id);
  const auto o = GetBearerJSON(FAPIBase + "folders/" + id);
  const json* collection = GetJSONValue(o.get(), "item_collection");
  // The entries stay in their replies: a copy of a reply's value recurses as deep as the
  // server nested it, and a hostile one nests deeper than the stack goes.
  std::vector<std::unique_ptr<json>> pages;
  // These point into o and pages, so both must outlive the loop that makes the items. Growing
  // pages moves only its unique_ptrs, not the JSON values they own.
  std::vector<const json*> entries;
  std::unordered_set<std::string> ids;
  // Takes a page's entries; false when none of them was new (a service that pages in circles).
  const auto take = [&](const json* e) {
    if (!e || !e->is_array()) return false;
    // Counted before duplicates are dropped, so repeated entries count too.
    CountListingEntries(e->size());
    bool fresh = false;
    for (const json& x : *e) {
      // The type is part of the key so that a file and a folder with the same number stay apart,
      // as "12/file" and "12/folder".
      const std::string xid = GetJSONProp(&x, "id") + "/" + GetJSONProp(&x, "type");
      if (!ids.insert(xid).second) continue;
      entries.push_back(&x);
      fresh = true;
    }
    return fresh;
  };
  take(GetJSONValue(collection, "entries"));
  // A large folder does not fit in the folder reply: the rest comes page by page.
  const int64_t total = GetJSONInt64(collection, "total_count");
  // The offset is the number of entries held so far. With a total of 2500 and 100 in the folder
  // reply, the requests use offsets 100, 1100 and 2100. A page without an entries array, or with
  // nothing new, ends the loop even if the total is not reached.
  while (static_cast<int64_t>(entries.size()) < total) {
    CountListingPage();
    pages.push_back(
        GetBearerJSON(FAPIBase + "folders/" + id + "/items?limit=1000&offset=" + std::to_string(entries.size())));
    if (!take(GetJSONValue(pages.back().get(), "entries"))) break;
  }
  for (const json* e : entries) {
    TBoxNetItem* item = Items->Add();
    item->ReadInfo(e);
    if (item->IsFolder()) {
      // A folder gets its empty list even when EnterFolder then declines the descent, so Folder()
      // can be used on it afterwards.
      item->SetFolder(std::make_unique<TBoxNetItems>(item, this));
      if (EnterFolder(item->ID, Depth + 1))
        GetFolderInfo(item->ID, static_cast<TBoxNetItems*>(item->Folder()), Depth + 1);
    }
  }
}

// A null ci means the root, while an item that is not a folder is refused. Success is judged by an
// ID in the reply; the returned item belongs to the tree.
TCloudItem* TCldCustomBoxNetDrive::CreateFolder(TCloudItem* ci, const std::string& FolderName) {
  auto* parent = dynamic_cast<TBoxNetItem*>(ci);
  if (ci && (!parent || !parent->IsFolder())) return nullptr;
  const std::string body = "{\"name\":\"" + ToUTF8Escaped(FolderName) + "\", \"parent\": {\"id\": \"" +
                           (parent ? ToUTF8Escaped(parent->ID) : std::string("0")) + "\"}}";
  std::string reply;
  HttpsPost(ExtractServer(FAPIBase), RemoveServer(FAPIBase + "folders"), Bearer(false), body, reply);
  const auto o = ParseJSONObject(TrimToJSONObject(reply));
  if (GetJSONProp(o.get(), "id").empty()) return nullptr;
  TBoxNetItems* into = BoxNetDrive();
  if (parent) {
    if (!parent->Folder()) parent->SetFolder(std::make_unique<TBoxNetItems>(parent, this));
    into = static_cast<TBoxNetItems*>(parent->Folder());
  }
  TBoxNetItem* item = into->Add();
  item->ReadInfo(o.get());
  item->SetFolder(std::make_unique<TBoxNetItems>(item, this));
  return item;
}

// Deletes on the server only; the item stays in the tree. A folder goes with all its contents.
bool TCldCustomBoxNetDrive::Delete(TCloudItem* ci) {
  auto* item = dynamic_cast<TBoxNetItem*>(ci);
  if (!item) return false;
  TCoreCloudHeaders h = Bearer(true);
  std::string url;
  if (item->IsFolder()) {
    url = FAPIBase + "folders/" + item->ID + "?recursive=true";
  } else {
    url = FAPIBase + "files/" + item->ID;
    // Makes the deletion conditional: if the file has changed since its ETag was read, the server
    // refuses and the result is false.
    AddCloudHeader(h, "If-Match", item->ETag + "\r\n");
  }
  std::string reply;
  return HttpsDelete(ExtractServer(url), RemoveServer(url), h, reply) == 204;
}

bool TCldCustomBoxNetDrive::Download(TCloudItem* ci, const std::string& TargetFile) {
  auto* item = dynamic_cast<TBoxNetItem*>(ci);
  if (!item) return false;
  HttpsGet(FAPIBase + "files/" + item->ID + "/content", Bearer(false), TargetFile, item->Size());
  return LastStatus() >= 200 && LastStatus() < 300;
}

// A target that is null or not a folder means the root, "0". Returns the last entry of the reply,
// or null if the reply has no entries.
TCloudItem* TCldCustomBoxNetDrive::Upload(TCloudItem* Folder, const std::string& FileName) {
  auto* folder = dynamic_cast<TBoxNetItem*>(Folder);
  if (folder && !folder->IsFolder()) folder = nullptr;
  const std::string name = FileName.substr(FileName.rfind('/') == std::string::npos ? 0 : FileName.rfind('/') + 1);
  const std::string quotedName = FormFileName(name);
  // This is the text between the opening boundary and the file's bytes, so it starts inside the
  // first part. The boundary AaB03x written here must match the one the multipart request
  // declares.
  const std::string data = "Content-Disposition: form-data; name=\"folder_id\"\r\n\r\n" +
                           (folder ? folder->ID : std::string("0")) +
                           "\r\n--AaB03x\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"" +
                           quotedName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::string reply = HttpsPut(FAPIBase + "files/content", "", FileName, Bearer(true), data, hcPostMultiPart);
  const auto o = ParseJSONObject(TrimToJSONObject(reply));
  const json* entries = GetJSONValue(o.get(), "entries");
  if (!entries || !entries->is_array()) return nullptr;
  TBoxNetItems* into = BoxNetDrive();
  if (folder) {
    if (!folder->Folder()) folder->SetFolder(std::make_unique<TBoxNetItems>(folder, this));
    into = static_cast<TBoxNetItems*>(folder->Folder());
  }
  TBoxNetItem* last = nullptr;
  for (const json& e : *entries) {
    last = into->Add();
    last->ReadInfo(&e);
  }
  return last;
}

// ISO 8601 with a numeric offset, as UTC. "Z" is UTC itself, so the time stays.
TDateTime TCldCustomBoxNetDrive::BoxNetDate(const std::string& ADate) {
  const size_t t = ADate.find('T');
  std::vector<std::string> date;
  SplitText('-', ADate.substr(0, t), date);
  if (date.size() < 3) throw EConvertError("'" + ADate + "' is not a valid date and time");
  TDateTime result = EncodeDateTime(StrToIntT(date[0]), StrToIntT(date[1]), StrToIntT(date[2]), 0, 0, 0);
  if (t == std::string::npos) return result;
  std::string time = ADate.substr(t + 1);
  char sign = 0;
  // Only the part after the T is searched, so the dashes of the date cannot be taken for an offset
  // sign.
  size_t cut = time.find('-');
  if (cut != std::string::npos) sign = '-';
  else if ((cut = time.find('+')) != std::string::npos) sign = '+';
  else if ((cut = time.find('Z')) != std::string::npos) sign = 'Z';
  if (!sign) return result;
  std::vector<std::string> hms, off;
  SplitText(':', time.substr(0, cut), hms);
  if (hms.size() < 3) return result;
  // 1899-12-30 is day zero of TDateTime, so this adds a pure fraction of a day.
  result += EncodeDateTime(1899, 12, 30, StrToIntT(hms[0]), StrToIntT(hms[1]), StrToIntT(hms[2]));
  if (sign == 'Z') return result;
  SplitText(':', time.substr(cut + 1), off);
  // Minutes become a fraction of a day: "+05:30" is 330 / 1440. Zones ahead of UTC are subtracted
  // and zones behind it added, so 20:00 at -08:00 becomes 04:00 the next day.
  const double offset = (StrToIntT(off[0]) * 60.0 + (off.size() > 1 ? StrToIntT(off[1]) : 0)) / 1440.0;
  return sign == '+' ? result - offset : result + offset;
}

void TCldBoxNetDrive::DoAuth() {
  TCloudStorageWin::DoAuth();
  // The first function builds the address of the consent page, the second trades the returned code
  // for tokens. Both must send the same callback, since OAuth compares the two.
  RunCodeLogin(
      "",
      [this](const std::string& callback, const std::string& state) {
        return "https://" + ApiHost() + "/oauth2/authorize?state=" + state + "&redirect_uri=" + URLEncode(callback) +
               "&response_type=code&client_id=" + App().Key();
      },
      [this](const std::string& code, const std::string& callback) {
        FToken_Auth = code;
        const auto o = PostFormJSON("https://" + ApiHost() + "/oauth2/token",
                                    "code=" + URLEncode(code) + "&client_id=" + URLEncode(App().Key()) +
                                        "&client_secret=" + URLEncode(App().Secret()) +
                                        "&redirect_uri=" + URLEncode(callback) + "&grant_type=authorization_code");
        TakeTokenReply(o.get(), false);
      });
}

}  // namespace qp::cloud
