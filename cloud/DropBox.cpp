/*
 * Works with Dropbox files over signed OAuth 1.0 requests and keeps the results as a tree of
 * items. Calls pass through Signed, which adds the parameters and signature to an address; JSON
 * replies become items, mostly through FillItem. Items find their remote path by walking up the
 * tree and ask the owning storage for links. Login runs in DoAuth: a request token is fetched, the
 * user approves it in the browser, and the callback trades it for the access token that later
 * calls are signed with.
 */
#include "cloud/DropBox.h"

#include <nlohmann/json.hpp>

namespace qp::cloud {

using nlohmann::json;
using TParams = std::vector<std::pair<std::string, std::string>>;

namespace {

const char kFailedPage[] = "<BODY><HTML>Failed to get access to DropBox account</HTML></BODY>";

// "docs/a.txt" gives "a.txt"; a path that ends in "/" gives an empty name.
std::string LastSegment(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutLeadingSlash(const std::string& path) { return !path.empty() && path[0] == '/' ? path.substr(1) : path; }

// A path as part of an address: each name percent-encoded, so that "#", "?" or "%" in a name
// neither ends the path nor spoils the signature.
std::string PathEncode(const std::string& path) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    // At the last name slash is npos, and the huge length that results makes substr take the rest.
    // The slashes are copied unencoded because they separate the names.
    out += TCloudBase::URLEncodeRFC3986(path.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

// The service takes paths without regard to case or a closing "/".
std::string FolderKey(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Just ASCII letters are folded, so "/Photos/" and "photos" share one key, while other letters
  // keep their case.
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return WithoutLeadingSlash(path);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Items

std::unique_ptr<TCloudItem> TDropBoxItems::NewItem() { return std::make_unique<TDropBoxItem>(this); }
// The downcasts here and in Items hold because NewItem makes TDropBoxItem objects.
TDropBoxItem* TDropBoxItems::Add() { return static_cast<TDropBoxItem*>(TCloudItems::Add()); }
TDropBoxItem* TDropBoxItems::Items(size_t Index) const { return static_cast<TDropBoxItem*>(TCloudItems::Items(Index)); }

// Null when the item belongs to no collection, as with the result of GetFileInfo, or when the
// storage is of another class.
static TCldCustomDropBox* OwnerOf(const TCloudItem* item) {
  return item->Collection() ? dynamic_cast<TCldCustomDropBox*>(item->Collection()->CloudStorage()) : nullptr;
}

// The first call sends a request and the answer is kept. An empty answer is not remembered as a
// failure, so the next call asks again. Share works the same way.
std::string TDropBoxItem::Link() {
  if (FLink.empty())
    if (auto* o = OwnerOf(this)) FLink = o->GetLink(this);
  return FLink;
}

std::string TDropBoxItem::Share() {
  if (FShare.empty())
    if (auto* o = OwnerOf(this)) FShare = o->GetShare(this);
  return FShare;
}

// Climbs from the item's collection to the folder item that holds it, putting each name in front,
// until it meets the root collection, which has no folder item. "c.txt" in "b" in "a" gives
// "a/b/c.txt", with no leading slash.
std::string TDropBoxItem::FullPath() const {
  std::string path = FileName();
  for (auto* items = dynamic_cast<TDropBoxItems*>(Collection()); items && items->Folder();
       items = dynamic_cast<TDropBoxItems*>(items->Folder()->Collection()))
    path = items->Folder()->FileName() + "/" + path;
  return path;
}

void TDropBoxItem::Assign(const TCloudItem& Source) {
  TCloudItem::Assign(Source);
  if (auto* s = dynamic_cast<const TDropBoxItem*>(&Source)) {
    // Link and Share fill the source's own cache, so they are not const and the cast is needed.
    // Copying an item whose links were not asked for yet can therefore send two requests and
    // change the source.
    auto* src = const_cast<TDropBoxItem*>(s);
    FRevision = src->FRevision;
    FLink = src->Link();
    FShare = src->Share();
  }
}

// ---------------------------------------------------------------------------------------------

TCldCustomDropBox::TCldCustomDropBox() {
  FClassName = "TCldDropBox";
  SetLogFileName(FClassName + ".LOG");
  App().SetService("Dropbox");
  // StartListener uses the set port from 1024 up, so with this default the login listens on a free
  // port.
  App().SetCallBackPort(80);
  App().SetCallBackURL("https://www.dropbox.com/home");
  App().SetDevURL("https://www.dropbox.com/developers/apps");
}

std::unique_ptr<TCloudItems> TCldCustomDropBox::CreateItems() { return std::make_unique<TDropBoxItems>(this, nullptr); }

// The order matters: the OAuth fields and the call's parameters must be in the list before the
// base text is built, and the signature joins last because it cannot cover itself. Method is part
// of the signed text and must match the verb really sent, as in UploadTo with "PUT". Callers
// percent-encode free text in Params beforehand.
std::string TCldCustomDropBox::Signed(const std::string& Address, const std::string& Token,
                                      const std::string& TokenSecret, const TParams& Params,
                                      const std::string& Method) {
  AddOAuthRequestParams(App().Key(), Token);
  for (const auto& [name, value] : Params) {
    // OAuth 1.0 signs parameters sorted by name. "file_limit" sorts before the "oauth_" names;
    // "path", "query" and "root" sort after them, and callers pass "path" ahead of "root".
    if (name == "file_limit") {
      FRequestParams.insert(FRequestParams.begin(), name + "=" + value);  // keeps the list in name order
    } else {
      SetRequestParam(name, value);
    }
  }
  const std::string base = GetOAuthSigBase(Address, App().Key(), Method);
  SetRequestParam("oauth_signature", URLEncodeRFC3986(GetSignature(base, App().Secret(), TokenSecret)));
  return SignURL(Address);
}

std::unique_ptr<json> TCldCustomDropBox::SignedJSON(const std::string& Address, const TParams& Params) {
  return GetJSONObject(Signed(Address, FToken_Access, FToken_Access_Secret, Params));
}

// Without a token no request is sent. Otherwise the tokens count as good when the account reply
// carries a "uid"; an error reply or one that does not parse has none.
bool TCldCustomDropBox::TestTokens() {
  if (FToken_Access.empty()) return false;
  const auto o = SignedJSON(Api("/1/account/info"));
  return !GetJSONProp(o.get(), "uid").empty();
}

void TCldCustomDropBox::GetAccountInfo() {
  const auto o = SignedJSON(Api("/1/account/info"));
  FInfo.UserName = GetJSONProp(o.get(), "display_name");
  FInfo.Country = GetJSONProp(o.get(), "country");
  FInfo.UID = GetJSONProp(o.get(), "uid");
  // q may be null, in which case the three quota figures become 0.
  const json* q = GetJSONValue(o.get(), "quota_info");
  FInfo.Quota = GetJSONDouble(q, "quota");
  FInfo.QuotaShared = GetJSONDouble(q, "shared");
  FInfo.QuotaNormal = GetJSONDouble(q, "normal");
}

// Search and GetFileInfo ask for the whole path as the name, since their items have no parent
// folders to rebuild it from; a listing keeps the last segment. A date missing from the reply
// leaves the item's date as it was, and an unreadable one sets it to 0.
void TCldCustomDropBox::FillItem(TDropBoxItem* item, const json* o, bool wholePath) {
  item->SetSize(static_cast<int64_t>(StrToInt64T(GetJSONProp(o, "bytes"))));
  item->SetRevision(GetJSONInt(o, "revision"));
  const std::string path = GetJSONProp(o, "path");
  item->SetFileName(wholePath ? path : LastSegment(WithoutLeadingSlash(path)));
  if (GetJSONValue(o, "client_mtime")) item->SetCreationDate(ReplyDate(DropBoxDate, GetJSONProp(o, "client_mtime")));
  if (GetJSONValue(o, "modified")) item->SetModifiedDate(ReplyDate(DropBoxDate, GetJSONProp(o, "modified")));
  item->SetItemType(GetJSONBool(o, "is_dir") ? ciFolder : ciFile);
}

void TCldCustomDropBox::GetDriveInfo() {
  // This destroys the whole old tree, so item pointers taken from it earlier are no longer valid.
  DDrive()->Clear();
  GetFolderInfo("", DDrive());
}

// Lists one folder into Items and calls itself for the folders inside. Depth 0 marks the start and
// resets the limits, so a nested call must pass a higher value. False means that this folder gave
// no usable list; the result for a subfolder is ignored, so one that fails stays empty and the
// rest goes on. Exceeding a page or entry limit throws through all levels.
bool TCldCustomDropBox::GetFolderInfo(const std::string& FolderName, TDropBoxItems* Items, int Depth) {
  if (Depth == 0) BeginListing(FolderKey(FolderName));
  TParams params;
  if (FFileLimit != 10000) params.emplace_back("file_limit", std::to_string(FFileLimit));
  const auto o = SignedJSON(Api("/1/metadata/" + Root() + "/" + PathEncode(FolderName)), params);
  if (!o || GetJSONValue(o.get(), "error") || GetJSONBool(o.get(), "is_deleted")) return false;
  const json* contents = GetJSONValue(o.get(), "contents");
  if (!contents || !contents->is_array()) return false;
  // Counted before any item is made, so a reply that breaks the limit adds nothing to the tree.
  CountListingEntries(contents->size());
  for (const json& e : *contents) {
    TDropBoxItem* item = Items->Add();
    FillItem(item, &e, false);
    if (item->IsFolder()) {
      // The collection is attached before EnterFolder is asked, so a listed folder has one even
      // when its contents are not fetched.
      item->SetFolder(std::make_unique<TDropBoxItems>(this, item));
      const std::string path = WithoutLeadingSlash(GetJSONProp(&e, "path"));
      if (EnterFolder(FolderKey(path), Depth + 1))
        GetFolderInfo(path, static_cast<TDropBoxItems*>(item->Folder()), Depth + 1);
    }
  }
  return true;
}

std::unique_ptr<TDropBoxItem> TCldCustomDropBox::GetFileInfo(const std::string& FileName) {
  const auto o = SignedJSON(Api("/1/metadata/" + Root() + "/" + PathEncode(FileName)));
  if (!o || GetJSONValue(o.get(), "error") || GetJSONBool(o.get(), "is_deleted")) return nullptr;
  // The item has no collection, so its Link and Share find no owner and stay empty. The caller
  // owns it.
  auto item = std::make_unique<TDropBoxItem>(nullptr);
  FillItem(item.get(), o.get(), true);
  return item;
}

std::unique_ptr<TDropBoxItems> TCldCustomDropBox::Search(const std::string& FolderName, const std::string& Query) {
  const std::string reply =
      HttpsGet(Signed(Api("/1/search/" + Root() + "/" + PathEncode(FolderName)), FToken_Access, FToken_Access_Secret,
                      {{"query", URLEncodeRFC3986(Query)}}));
  const std::string line = reply.substr(0, reply.find_first_of("\r\n"));
  // The reply's first line is a bare array, which ParseJSONObject would refuse, so it is wrapped:
  // [] becomes { "contents": []}. Null then means unreadable text, while an empty collection means
  // no hits.
  const auto o = ParseJSONObject("{ \"contents\": " + line + "}");
  if (!o) return nullptr;
  auto items = std::make_unique<TDropBoxItems>(this, nullptr);
  if (const json* c = GetJSONValue(o.get(), "contents"); c && c->is_array())
    for (const json& e : *c) FillItem(items->Add(), &e, true);
  return items;
}

// An item of another class, or none, gives false without a request.
bool TCldCustomDropBox::Download(TCloudItem* ci, const std::string& TargetFile) {
  auto* item = dynamic_cast<TDropBoxItem*>(ci);
  return item && Download(item->FullPath(), TargetFile);
}

bool TCldCustomDropBox::Download(const std::string& FileName, const std::string& TargetFile) {
  HttpsGet(Signed(Content("/1/files"), FToken_Access, FToken_Access_Secret,
                  {{"path", URLEncodeRFC3986("/" + FileName)}, {"root", Root()}}),
           TargetFile, 0);
  // Success is judged by the status of the request just made, so no other request may come between
  // the two.
  return LastStatus() >= 200 && LastStatus() < 300;
}

// With no folder item the path is empty and the file goes to the root.
TCloudItem* TCldCustomDropBox::Upload(TCloudItem* Folder, const std::string& FileName) {
  auto* folder = dynamic_cast<TDropBoxItem*>(Folder);
  return UploadTo(folder, folder ? folder->FullPath() : std::string(), FileName);
}

TDropBoxItem* TCldCustomDropBox::Upload(const std::string& FolderName, const std::string& FileName) {
  return UploadTo(nullptr, FolderName, FileName);
}

// The upload is signed like every other call (HMAC-SHA1): the PLAINTEXT form would put the
// application secret and the token secret into the address.
TDropBoxItem* TCldCustomDropBox::UploadTo(TDropBoxItem* Folder, const std::string& FolderPath,
                                          const std::string& FileName) {
  // The remote name is the last part of the local path: "/tmp/a.txt" sent to "docs" becomes
  // "docs/a.txt".
  const std::string name = LastSegment(FileName);
  const std::string remote = FolderPath.empty() ? name : FolderPath + "/" + name;
  const std::string url = Signed(Content("/1/files_put"), FToken_Access, FToken_Access_Secret,
                                 {{"path", URLEncodeRFC3986(remote)}, {"root", Root()}}, "PUT");
  const std::string reply = HttpsPut(url, "", FileName, {}, "", hcPut);
  if (reply.empty()) return nullptr;
  const auto o = ParseJSONObject(TrimToJSONObject(reply));
  const std::string path = GetJSONProp(o.get(), "path");
  // A reply without a "path" counts as a failed upload and adds no item.
  if (path.empty()) return nullptr;
  TDropBoxItems* into = Folder && Folder->Folder() ? static_cast<TDropBoxItems*>(Folder->Folder()) : DDrive();
  TDropBoxItem* item = into->Add();
  // Name and size come from the reply, not from the local file, so the item shows what the service
  // reports as stored.
  item->SetFileName(LastSegment(path));
  item->SetSize(static_cast<int64_t>(StrToInt64T(GetJSONProp(o.get(), "bytes"))));
  item->SetItemType(GetJSONBool(o.get(), "is_dir") ? ciFolder : ciFile);
  return item;
}

// Just the remote file is deleted; the item stays in its collection.
bool TCldCustomDropBox::Delete(TCloudItem* ci) {
  auto* item = dynamic_cast<TDropBoxItem*>(ci);
  return item && Delete(item->FullPath());
}

bool TCldCustomDropBox::Delete(const std::string& FileName) {
  const auto o = SignedJSON(Api("/1/fileops/delete"), {{"path", URLEncodeRFC3986("/" + FileName)}, {"root", Root()}});
  // The service answers with the entry it deleted. An error reply has no "path", and the empty
  // text does not contain the name asked for.
  return GetJSONProp(o.get(), "path").find(FileName) != std::string::npos;
}

TCloudItem* TCldCustomDropBox::CreateFolder(TCloudItem* ci, const std::string& FolderName) {
  auto* parent = dynamic_cast<TDropBoxItem*>(ci);
  // No item means the root, but an item that is a file or of another class is refused before any
  // request is sent.
  if (ci && (!parent || !parent->IsFolder())) return nullptr;
  const std::string parentPath = parent ? parent->FullPath() : std::string();
  // "Photos" under "a/b" becomes "/a/b/Photos"; in the root it is "/Photos".
  const std::string path = parentPath.empty() ? "/" + FolderName : "/" + parentPath + "/" + FolderName;
  const auto o = SignedJSON(Api("/1/fileops/create_folder"), {{"path", URLEncodeRFC3986(path)}, {"root", Root()}});
  // The service must echo exactly the path asked for. Any other reply leaves the tree unchanged.
  if (GetJSONProp(o.get(), "path") != path) return nullptr;
  TDropBoxItems* into = DDrive();
  if (parent) {
    // A folder item may not have a collection yet, and the new item needs one to live in.
    if (!parent->Folder()) parent->SetFolder(std::make_unique<TDropBoxItems>(this, parent));
    into = static_cast<TDropBoxItems*>(parent->Folder());
  }
  TDropBoxItem* item = into->Add();
  item->SetFolder(std::make_unique<TDropBoxItems>(this, item));
  item->SetFileName(FolderName);
  item->SetItemType(ciFolder);
  return item;
}

// Asks the service anew on each call and gives an empty text on failure; the caching is done in
// the item's Link.
std::string TCldCustomDropBox::GetLink(TDropBoxItem* Item) {
  const auto o = SignedJSON(Api("/1/media/" + Root() + "/" + PathEncode(Item->FullPath())));
  return GetJSONProp(o.get(), "url");
}

std::string TCldCustomDropBox::GetShare(TDropBoxItem* Item) {
  const auto o = SignedJSON(Api("/1/shares/" + Root() + "/" + PathEncode(Item->FullPath())));
  return GetJSONProp(o.get(), "url");
}

// Reads "Sat, 21 Aug 2010 22:31:20 +0000": the text starts two past the comma, then day 21, month
// 8, year 2010 and 22:31:20 are cut off in turn, and the zone is left unread. An unknown month
// counts as January. Missing parts read as 0, and a day or year of 0 makes EncodeDateTime throw,
// which ReplyDate turns into 0.
TDateTime TCldCustomDropBox::DropBoxDate(const std::string& s) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const size_t comma = s.find(',');
  std::string r = comma == std::string::npos ? s : s.substr(comma + 2);
  // Removes the text up to the separator, and the separator with it. When there is none it takes
  // all that is left, so later calls get empty parts.
  auto take = [&r](char until) {
    const size_t p = r.find(until);
    std::string part = r.substr(0, p);
    r = p == std::string::npos ? std::string() : r.substr(p + 1);
    return part;
  };
  const int day = StrToIntT(take(' '));
  const std::string monthName = take(' ');
  int month = 1;
  for (int i = 0; i < 12; ++i)
    if (monthName == months[i]) month = i + 1;
  const int year = StrToIntT(take(' '));
  const int hour = StrToIntT(take(':'));
  const int minute = StrToIntT(take(':'));
  const int second = StrToIntT(take(' '));
  return EncodeDateTime(year, month, day, hour, minute, second);
}

// ---------------------------------------------------------------------------------------------
// Login

std::string TCldCustomDropBox::RequestTokenURL() { return Signed(Api("/1/oauth/request_token"), "", "", {}); }

std::string TCldCustomDropBox::AuthorizeURL(const std::string& Callback) {
  // FLanguage is the index, so its values must follow the order of this table and stay within 0 to
  // 12. Entry 0 adds no locale to the address.
  static const char* const locales[] = {nullptr, "en", "de", "fr", "", "zh", "it", "ja", "pl", "ru", "pt", "es", "ko"};
  std::string url = "https://" + AuthHost + "/1/oauth/authorize?oauth_token=" + FToken_Auth +
                    "&oauth_callback=" + URLEncode(Callback);
  if (locales[FLanguage]) url += std::string("&locale=") + locales[FLanguage];
  return url;
}

void TCldCustomDropBox::RequestAccessToken() {
  // This call is signed with the request token and its secret, which DoAuth must have stored
  // before.
  const std::string reply = HttpsGet(Signed(Api("/1/oauth/access_token"), FToken_Auth, FToken_Auth_Secret, {}));
  if (reply.find("not an authorized") != std::string::npos) DoAccessDenied();
  std::string token, secret;
  // The access token and its secret are replaced together, and before DoReceivedAccessToken runs,
  // so its handler can already use them.
  if (reply.find("oauth_token_secret") != std::string::npos && ParseTokens(reply, token, secret)) {
    FToken_Access = token;
    FToken_Access_Secret = secret;
    WriteLog("GOT ACCESS TOKENS: " + token + " / " + secret);
    DoReceivedAccessToken();
  }
}

// The steps depend on each other: the request token goes into the authorization address, and the
// listener must be running before ListenerURL can name its port. ShowAuthForm then blocks while
// the callback is served from its modal loop.
void TCldDropBox::DoAuth() {
  TCloudStorageWin::DoAuth();
  const std::string reply = HttpsGet(RequestTokenURL());
  WriteLog("AUTH GET: " + reply);
  std::string token, secret;
  ParseTokens(reply, token, secret);
  FToken_Auth = token;
  FToken_Auth_Secret = secret;
  // Otherwise an error left by an earlier login would be thrown at the end of this one.
  FLoginError.clear();
  // The callback must bring back the request token of this login: it is the login's state.
  const bool listening = StartListener([this](const std::string&, const TQueryFields& q, std::string& body) {
    // A callback has exactly two query fields. Other requests a browser makes, such as for an
    // icon, are refused and the wait goes on.
    if (q.size() != 2) return false;
    const auto t = q.find("oauth_token");
    // The test for an empty value matters when no request token was received: FToken_Auth is then
    // empty too, and an empty field would match it.
    if (t == q.end() || t->second.empty() || t->second != FToken_Auth) {
      body = kFailedPage;
      return false;
    }
    // The exchange runs inside the event loop, where an exception must not escape. Guarded holds
    // it back until RethrowLoginError, after the window has closed.
    Guarded([this] { RequestAccessToken(); });
    body = FToken_Access.empty() ? kFailedPage : kAuthorizedPage;
    // Ends the modal wait in ShowAuthForm, so DoAuth can go on.
    CloseAuthForm();
    return true;
  });
  if (!listening) throw ECloudError("Cannot listen on 127.0.0.1 port " + std::to_string(App().CallBackPort()));
  ShowAuthForm(AuthorizeURL(ListenerURL("/")));
  RethrowLoginError();
}

}  // namespace qp::cloud
