/*
 * Drives OneDrive over its web interface and mirrors the drive as a tree of items. Requests carry
 * FToken_Access in the address or a header, replies are read as JSON, and FillItem turns one entry
 * into an item. GetDriveInfo empties the tree and rebuilds it by walking the folders, while
 * CreateFolder and Upload add an item once the service has answered with an id. DoAuth obtains the
 * first tokens and keeps the redirect address, which RefreshAccess repeats when it fetches a new
 * access token.
 */
#include "cloud/SkyDrive.h"

#include <nlohmann/json.hpp>

namespace qp::cloud {

using nlohmann::json;

std::unique_ptr<TCloudItem> TSkyDriveItems::NewItem() { return std::make_unique<TSkyDriveItem>(this); }
// The casts here and in Items rely on the list holding nothing but TSkyDriveItem objects, which is
// what NewItem creates.
TSkyDriveItem* TSkyDriveItems::Add() { return static_cast<TSkyDriveItem*>(TCloudItems::Add()); }
TSkyDriveItem* TSkyDriveItems::Items(size_t Index) const {
  return static_cast<TSkyDriveItem*>(TCloudItems::Items(Index));
}

std::string TSkyDriveItem::Share() {
  // An empty link is not remembered as an answer, so each call asks the service again until it
  // returns one. An item outside a collection has no client to ask and gives an empty string.
  if (FShare.empty() && Collection())
    if (auto* o = dynamic_cast<TCldCustomSkyDrive*>(Collection()->CloudStorage())) FShare = o->GetShare(this);
  return FShare;
}

void TSkyDriveItem::Assign(const TCloudItem& Source) {
  TCloudItem::Assign(Source);
  if (auto* s = dynamic_cast<const TSkyDriveItem*>(&Source)) {
    ID = s->ID;
    Access = s->Access;
    Description = s->Description;
    Link = s->Link;
    User = s->User;
    CommentsEnabled = s->CommentsEnabled;
    Shared = s->Shared;
    // Copying can send a request: Share fetches the link if the source has none cached. The
    // const_cast is needed because that call fills the source's cache.
    FShare = const_cast<TSkyDriveItem*>(s)->Share();
    AccessValue = s->AccessValue;
  }
}

TCldCustomSkyDrive::TCldCustomSkyDrive() {
  FClassName = "TCldSkyDrive";
  SetLogFileName(FClassName + ".LOG");
  // Goes through the setter with the default host so that FAPIBase is filled too; requests built
  // from it would otherwise have no host.
  SetApiHost(FApiHost);
  FScopes = {"wl.signin", "wl.basic", "wl.offline_access", "wl.skydrive", "wl.skydrive_update", "wl.offline_access"};
  App().SetService("OneDrive");
  App().SetCallBackURL("");
  App().SetCallBackPort(80);
}

void TCldCustomSkyDrive::SetApiHost(const std::string& v) {
  FApiHost = v;
  // Ends in "/", so paths are appended without a leading slash. Change the host through this
  // setter alone, since GetQuota uses FApiHost directly and the two must agree.
  FAPIBase = "https://" + v + "/v5.0/";
}

std::unique_ptr<TCloudItems> TCldCustomSkyDrive::CreateItems() { return std::make_unique<TSkyDriveItems>(this); }

bool TCldCustomSkyDrive::TestTokens() {
  // AddAccessToken appends just "access_token=" and the token, so the address given to it must
  // already end in "?" or "&".
  const auto o = GetJSONObject(AddAccessToken(FAPIBase + "me?"));
  return !GetJSONProp(o.get(), "id").empty() && !GetJSONProp(o.get(), "name").empty();
}

bool TCldCustomSkyDrive::RefreshAccess() {
  if (FToken_Refresh.empty()) return false;
  // FRedirectURI is set by a login in this object and is not among the stored tokens. After a
  // restart it is empty, and the "/desktop" address on the login host is sent instead.
  const auto o = PostFormJSON("https://" + AuthHost + "/oauth20_token.srf",
                              "client_id=" + URLEncode(App().Key()) + "&client_secret=" + URLEncode(App().Secret()) +
                                  "&code=" + URLEncode(FToken_Auth) + "&redirect_uri=" + URLEncode(FRedirectURI.empty() ? "https://" + AuthHost + "/desktop" : FRedirectURI) +
                                  "&grant_type=refresh_token&refresh_token=" + URLEncode(FToken_Refresh));
  const std::string token = GetJSONProp(o.get(), "access_token");
  // The old access token is replaced only once a new one has arrived, so a refused refresh leaves
  // the fields as they were.
  if (token.empty()) return false;
  FToken_Access = token;
  return true;
}

bool TCldCustomSkyDrive::GetQuota(std::vector<std::string>& Quotas) {
  // Appends to the caller's list without clearing it. The name is added only if this request
  // yields an object, so the list grows by two or three entries, with the quota and the available
  // space as the last two.
  if (const auto me = GetJSONObject(AddAccessToken(FAPIBase + "me?"))) Quotas.push_back(GetJSONProp(me.get(), "name"));
  const auto q = GetJSONObject("https://" + FApiHost + "/v5.0/me/skydrive/quota?access_token=" + FToken_Access);
  Quotas.push_back(GetJSONProp(q.get(), "quota"));
  Quotas.push_back(GetJSONProp(q.get(), "available"));
  return !GetJSONProp(q.get(), "quota").empty();
}

void TCldCustomSkyDrive::FillItem(TSkyDriveItem* item, const json* o) {
  item->ID = GetJSONProp(o, "id");
  item->SetFileName(GetJSONProp(o, "name"));
  item->SetSize(static_cast<int64_t>(StrToInt64T(GetJSONProp(o, "size"))));
  // Dates are set only when the reply has the field, so an entry without one keeps the item's
  // present date.
  if (GetJSONValue(o, "created_time")) item->SetCreationDate(ReplyDate(IsoToDateTime, GetJSONProp(o, "created_time")));
  if (GetJSONValue(o, "updated_time")) item->SetModifiedDate(ReplyDate(IsoToDateTime, GetJSONProp(o, "updated_time")));
  const std::string type = GetJSONProp(o, "type");
  // An album holds other entries and is walked like a folder; every other type, such as a photo,
  // counts as a file.
  item->SetItemType(type == "folder" || type == "album" ? ciFolder : ciFile);
  item->Description = GetJSONProp(o, "description");
  item->Link = GetJSONProp(o, "link");
  if (const json* from = GetJSONValue(o, "from")) {
    item->User.ID = GetJSONProp(from, "id");
    item->User.Name = GetJSONProp(from, "name");
  }
  item->AccessValue = GetJSONProp(GetJSONValue(o, "shared_with"), "access");
  item->Shared = item->AccessValue == "Shared";
}

void TCldCustomSkyDrive::GetDriveInfo() {
  // Cleared before the first request, so a listing that fails midway leaves an empty or partly
  // filled tree, never a mix with old entries.
  SkyDrive()->Clear();
  const auto o = GetJSONObject(AddAccessToken(FAPIBase + "me/skydrive?"));
  FFolderID = GetJSONProp(o.get(), "id");
  GetSkyDriveFolder(FFolderID, SkyDrive());
}

void TCldCustomSkyDrive::GetSkyDriveFolder(const std::string& folderid, TSkyDriveItems* Items, int Depth) {
  // Only the outermost call begins a listing. The recursive calls come with Depth 1 or more and
  // count towards the same one: the top folder's entries are read at 0, those of "a" at 1 and
  // those of "a/b" at 2.
  if (Depth == 0) BeginListing(folderid);
  const auto o = GetJSONObject(AddAccessToken(FAPIBase + folderid + "/files?"));
  const json* data = GetJSONValue(o.get(), "data");
  // A reply without a "data" array leaves this level empty and the walk goes on with the next
  // folder.
  if (!data || !data->is_array()) return;
  CountListingEntries(data->size());
  for (const json& e : *data) {
    TSkyDriveItem* item = Items->Add();
    FillItem(item, &e);
    if (item->IsFolder()) {
      // The empty list is attached before EnterFolder decides, so a folder that is not entered
      // still has a Folder() without entries.
      item->SetFolder(std::make_unique<TSkyDriveItems>(this));
      if (EnterFolder(item->ID, Depth + 1))
        GetSkyDriveFolder(item->ID, static_cast<TSkyDriveItems*>(item->Folder()), Depth + 1);
    }
  }
}

TCloudItem* TCldCustomSkyDrive::CreateFolder(TCloudItem* ci, const std::string& FolderName) {
  auto* parent = dynamic_cast<TSkyDriveItem*>(ci);
  // Null means the top folder, but an item that is a file or belongs to another service is refused
  // rather than replaced by the top folder.
  if (ci && (!parent || !parent->IsFolder())) return nullptr;
  const std::string url = parent ? FAPIBase + parent->ID : FAPIBase + "me/skydrive";
  TCoreCloudHeaders h;
  AddCloudHeader(h, "Authorization", "Bearer " + FToken_Access + "\r\n");
  AddCloudHeader(h, "Content-Type", "application/json");
  std::string reply;
  // The name is escaped for use inside the quotes, so a name with a quotation mark or backslash
  // stays one string: a"b is sent as a\"b.
  HttpsPost(ExtractServer(url), RemoveServer(url), h,
            "{\r\nname: \"" + ToUTF8Escaped(FolderName) + "\"\r\n}", reply);
  if (reply.empty()) return nullptr;
  const auto o = ParseJSONObject(TrimToJSONObject(reply));
  // Without an id the folder was not created, so nothing has been added to the tree at this point.
  if (GetJSONProp(o.get(), "id").empty()) return nullptr;
  TSkyDriveItems* into = SkyDrive();
  if (parent) {
    // A parent without a list gets one first; the new item needs it as its place in the tree.
    if (!parent->Folder()) parent->SetFolder(std::make_unique<TSkyDriveItems>(this));
    into = static_cast<TSkyDriveItems*>(parent->Folder());
  }
  TSkyDriveItem* item = into->Add();
  item->SetFolder(std::make_unique<TSkyDriveItems>(this));
  item->SetItemType(ciFolder);
  item->SetFileName(GetJSONProp(o.get(), "name"));
  if (GetJSONValue(o.get(), "created_time")) item->SetCreationDate(ReplyDate(IsoToDateTime, GetJSONProp(o.get(), "created_time")));
  if (GetJSONValue(o.get(), "updated_time")) item->SetModifiedDate(ReplyDate(IsoToDateTime, GetJSONProp(o.get(), "updated_time")));
  item->ID = GetJSONProp(o.get(), "id");
  return item;
}

bool TCldCustomSkyDrive::Delete(TCloudItem* ci) {
  auto* item = dynamic_cast<TSkyDriveItem*>(ci);
  if (!item) return false;
  const std::string url = AddAccessToken(FAPIBase + item->ID + "?");
  std::string reply;
  // Success is status 204 and no other. The item stays in its collection; this method doesn't
  // touch the tree.
  return HttpsDelete(ExtractServer(url), RemoveServer(url), {}, reply) == 204;
}

bool TCldCustomSkyDrive::Download(TCloudItem* ci, const std::string& TargetFile) {
  auto* item = dynamic_cast<TSkyDriveItem*>(ci);
  if (!item) return false;
  // With suppress_redirects the service answers with the file's address as JSON instead of
  // redirecting, so the address can be checked before it is opened.
  const auto o = GetJSONObject(AddAccessToken(FAPIBase + item->ID + "/content?suppress_redirects=true&"));
  if (!o) return false;
  const std::string location = GetJSONProp(o.get(), "location");
  // The address comes from a reply: only https, and no token goes with it.
  if (location.compare(0, 8, "https://") != 0) throw ECloudError("Cannot open URL " + Redact(location));
  HttpsGet(location, TargetFile, item->Size());
  return LastStatus() >= 200 && LastStatus() < 300;
}

TCloudItem* TCldCustomSkyDrive::Upload(TCloudItem* Folder, const std::string& FileName) {
  auto* folder = dynamic_cast<TSkyDriveItem*>(Folder);
  // An item that is no folder is ignored and the file goes to the top folder, where CreateFolder
  // would return null.
  if (folder && !folder->IsFolder()) folder = nullptr;
  // Keeps what follows the last "/": "/home/a/b.txt" gives "b.txt", and a name without a slash
  // stays whole.
  const std::string name = FileName.substr(FileName.rfind('/') == std::string::npos ? 0 : FileName.rfind('/') + 1);
  // The name is one path segment of the address: encoded, so that "?", "#" or "/" stay in it.
  const std::string reply = HttpsPut(AddAccessToken(FAPIBase + (folder ? folder->ID : "me/skydrive") + "/files/" +
                                                    URLEncodeRFC3986(name) + "?"),
                                     "", FileName, {}, "", hcPutNoHeader);
  const std::string body = TrimToJSONObject(reply);
  if (body.empty()) return nullptr;
  const auto o = ParseJSONObject(body);
  // A reported error is thrown, whereas an empty reply or one without an id returns null; callers
  // have to handle both.
  if (const json* error = GetJSONValue(o.get(), "error"))
    throw ECloudError("Error uploading file: " + Redact(GetJSONProp(error, "message")));
  const std::string id = GetJSONProp(o.get(), "id");
  if (id.empty()) return nullptr;
  // A second request fetches the full description of the new file, such as its dates and size. The
  // upload still counts as done if no object comes back.
  const auto meta = GetJSONObject(AddAccessToken(FAPIBase + id + "?"));
  TSkyDriveItems* into = SkyDrive();
  if (folder) {
    if (!folder->Folder()) folder->SetFolder(std::make_unique<TSkyDriveItems>(this));
    into = static_cast<TSkyDriveItems*>(folder->Folder());
  }
  TSkyDriveItem* item = into->Add();
  if (meta) FillItem(item, meta.get());
  // Set after FillItem, which writes the same three fields, so that they hold the uploaded name
  // and id even without a description.
  item->SetFileName(name);
  item->SetItemType(ciFile);
  item->ID = id;
  return item;
}

std::string TCldCustomSkyDrive::GetShare(TSkyDriveItem* ci) {
  const auto o = GetJSONObject(AddAccessToken(FAPIBase + ci->ID + "/shared_read_link?"));
  return GetJSONProp(o.get(), "link");
}

std::string TCldCustomSkyDrive::AuthorizeURL(const std::string& RedirectURI, const std::string& State) {
  // Locale() is used directly as the index, so the order and length of this table must follow the
  // locale enumeration.
  static const char* const locales[] = {"", "en", "nl", "de", "fr", "es", "it", "pt-pt",
                                        "el", "da", "ru", "ro", "sv", "fi", "tr", "ja"};
  std::string scopes;
  // The scopes are joined first and escaped together below, so the commas are sent as "%2C". State
  // is not escaped and must consist of characters that may stand in an address.
  for (const auto& s : FScopes) scopes += (scopes.empty() ? "" : ",") + s;
  return "https://" + AuthHost + "/authorize?client_id=" + App().Key() + "&response_type=code" +
         (Locale() == lcDefault ? std::string() : "&locale=" + std::string(locales[Locale()])) +
         "&scope=" + URLEncode(scopes) + "&redirect_uri=" + URLEncode(RedirectURI) + "&display=touch&state=" + State;
}

void TCldSkyDrive::DoAuth() {
  TCloudStorageWin::DoAuth();
  // The first function builds the login page's address, the second trades the returned code for
  // tokens. Both get the callback address, because OAuth 2.0 requires the exchange to repeat the
  // one used for the login.
  RunCodeLogin("/desktop", [this](const std::string& callback, const std::string& state) {
        return AuthorizeURL(callback, state);
      },
      [this](const std::string& code, const std::string& callback) {
        FToken_Auth = code;
        // Kept for RefreshAccess, which sends the same address again.
        FRedirectURI = callback;
        const auto o = PostFormJSON("https://" + AuthHost + "/oauth20_token.srf",
                                    "client_id=" + URLEncode(App().Key()) + "&client_secret=" +
                                        URLEncode(App().Secret()) + "&code=" + URLEncode(code) + "&redirect_uri=" +
                                        URLEncode(callback) + "&grant_type=authorization_code");
        TakeTokenReply(o.get(), true);
      });
}

}  // namespace qp::cloud
