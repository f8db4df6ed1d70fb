/*
 * Serves a pickup board to browsers over HTTP or HTTPS: the index page, the pickups JSON, the
 * media playlist JSON, a callback endpoint and files below the user's media folder. Every request
 * first passes the client allow-list and is then routed by its lower-cased path in OnWebCommand.
 * The page and media script come from a developer pair in the media folder when
 * AllowYamlMediaFromFile_Devel is set, else from the secured XML data file, else from the built-in
 * template, and RefreshPageSources re-reads a source only when its file stamp changes.
 * FCritSection guards the rendered page, JSON and callback list that connection threads read,
 * while FReloadLock keeps reloads one at a time. Media paths are walked name by name ignoring
 * case, and any step whose resolved path leaves the media folder is refused.
 */
#include "WurloBoard.WebServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ZTClassesBase.h"
#include "ZTEncoding.h"
#include "ZTException.h"
#include "ZTFileProcessor.h"
#include "ZTFileUtils.h"
#include "Indy.ZTHttpServer.h"
#include "ZTJSON.Utils.h"
#include "ZTLogBase.h"
#include "ZTResources.h"
#include "ZTSysUtils.h"
#include "ZTXMLBase.h"
#include "ZTXMLEx.h"
#include "wurbrdmediascript.h"
#include "wurbrdpagetemplate.h"

namespace wurbrd {

using zt::String;
using zt::StringView;
namespace fs = std::filesystem;

namespace {

constexpr const char* DefaultTemplateResourceName = "HTML_PICKUPSWEB";
constexpr const char16_t* MediaRoutePrefix = u"/media/";
constexpr const char16_t* InvalidPathText = u"Invalid path";
// Page sources are read whole into memory; larger files are not pages.
constexpr int64_t MaxPageSourceFileSize = 16 * 1024 * 1024;
// Used both as the folder playlist's interval and as each image's duration in it.
constexpr int32_t FolderPlaylistIntervalMs = 8000;
constexpr const char16_t* SecurityServerFileName = u"security_server.xml";
constexpr const char16_t* TextPlainUtf8 = u"text/plain; charset=utf-8";
constexpr const char16_t* TextHtmlUtf8 = u"text/html; charset=utf-8";
constexpr const char16_t* JsonUtf8 = u"application/json; charset=utf-8";
constexpr const char16_t* CharSetUtf8 = u"utf-8";

// Ext is lower-case with its dot, matching what MimeTypeOfFile compares against.
struct TMimeEntry {
  const char16_t* Ext;
  const char16_t* Type;
};

// Every extension that the media script plays, and nothing else.
constexpr TMimeEntry MimeTypes[] = {
    {u".jpg", u"image/jpeg"},      {u".jpeg", u"image/jpeg"},      {u".png", u"image/png"},
    {u".gif", u"image/gif"},       {u".webp", u"image/webp"},      {u".svg", u"image/svg+xml"},
    {u".avif", u"image/avif"},     {u".bmp", u"image/bmp"},        {u".mp4", u"video/mp4"},
    {u".webm", u"video/webm"},     {u".mov", u"video/quicktime"},  {u".mkv", u"video/x-matroska"},
    {u".avi", u"video/x-msvideo"},
};

// The folder playlist keeps to the formats every board browser plays.
constexpr const char16_t* FolderPlaylistExts[] = {u"jpg", u"jpeg", u"png", u"webp", u"gif", u"mp4"};

// Paths cross through UTF-8, the byte form fs::path holds on POSIX.
fs::path ToPath(StringView s) { return fs::path(zt::StringToUTF8(s)); }
String FromPath(const fs::path& p) { return zt::UTF8ToString(p.string()); }

bool StartsWithNoCase(StringView s, StringView prefix) {
  return s.size() >= prefix.size() && zt::AnsiSameText(s.substr(0, prefix.size()), prefix);
}

// Percent-decoding of a URL path: "+" is a plus sign there, not a blank.
String DecodeUrlPath(StringView s) { return zt::URLDecode(zt::StringReplaceAll(s, u"+", u"%2B")); }

// The names of a path below the media folder; false when the path is
// absolute or climbs above the folder.
bool SplitMediaNames(StringView arel, std::vector<String>& anames) {
  // Names are split on either slash; empty names and "." are dropped and ".." drops the last kept
  // name, so "a/./b/../c" gives {a, c} while "../a" fails.
  anames.clear();
  // A NUL would end the name early when handed to the C file calls.
  if (arel.find(u'\0') != StringView::npos) return false;
  if (!arel.empty() && (arel.front() == u'/' || arel.front() == u'\\')) return false;
  size_t start = 0;
  // Running while start <= size takes the last name; for "a/" start reaches 2, past the size, and
  // the loop ends.
  while (start <= arel.size()) {
    size_t end = arel.find_first_of(u"/\\", start);
    if (end == StringView::npos) end = arel.size();
    const StringView name = arel.substr(start, end - start);
    if (name == u"..") {
      if (anames.empty()) return false;
      anames.pop_back();
    } else if (!name.empty() && name != u".") {
      anames.emplace_back(name);
    }
    start = end + 1;
  }
  return true;
}

bool PathExistsNoFollow(const fs::path& p) {
  struct stat st {};
  // lstat counts a link as present even when its target is gone, so the exact name still wins over
  // a case-insensitive match.
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of adir named aname: exactly when there is one, else the first
// (in byte order) whose name equals it ignoring case; empty when none.
fs::path FindEntryNoCase(const fs::path& adir, const String& aname) {
  const fs::path exact = ToPath(aname);
  if (PathExistsNoFollow(adir / exact)) return exact;
  std::error_code ec;
  fs::directory_iterator it(adir, ec);
  fs::path best;
  // Using increment(ec) ends the scan on a read error instead of throwing.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    fs::path name = it->path().filename();
    if (!zt::AnsiSameText(FromPath(name), aname)) continue;
    // Keeping the smallest native name makes the choice independent of directory order: "A.jpg"
    // beats "a.jpg".
    if (best.empty() || name.native() < best.native()) best = std::move(name);
  }
  return best;
}

bool LiesInside(const fs::path& acanonical, const fs::path& afolder) {
  const std::string& c = acanonical.native();
  std::string f = afolder.native();
  if (c == f) return true;
  // The added slash stops "/media2/x" from passing as inside "/media".
  if (f.empty() || f.back() != '/') f += '/';
  return c.compare(0, f.size(), f) == 0;
}

struct TMediaLookup {
  fs::path Found;  // inside the folder; links not resolved
  fs::path Canonical;
  bool Exists = false;  // a regular file
};

// Walks the names from the media folder down, each found ignoring case.
// Every step must stay inside the folder once links are resolved.
TMediaLookup LookupMedia(const String& amediafolder, const std::vector<String>& anames) {
  TMediaLookup r;
  fs::path cur = ToPath(amediafolder);
  // Preset to the folder joined with the names as given, so a caller still gets a path when the
  // walk stops early.
  r.Found = cur;
  for (const String& n : anames) r.Found /= ToPath(n);
  std::error_code ec;
  // The folder's own resolved path is the bound every step is compared with; a missing folder
  // returns with Exists false.
  const fs::path folder = fs::canonical(cur, ec);
  if (ec) return r;
  for (const String& n : anames) {
    const fs::path entry = FindEntryNoCase(cur, n);
    if (entry.empty()) return r;
    cur /= entry;
    // Each step is resolved, so a link anywhere in the chain that points out of the folder throws
    // rather than quietly failing.
    const fs::path canon = fs::canonical(cur, ec);
    if (ec) return r;  // a dangling link
    if (!LiesInside(canon, folder)) throw zt::Exception(InvalidPathText);
    r.Canonical = canon;
  }
  // With no names Canonical stays empty and Exists false, so the folder itself is never served.
  if (anames.empty()) return r;
  r.Found = cur;
  // Tested on the resolved path: a link to a regular file counts, a directory does not.
  r.Exists = fs::is_regular_file(r.Canonical, ec);
  return r;
}

TMediaLookup LookupMediaRoute(const String& amediafolder, const String& aroute) {
  String rel = DecodeUrlPath(aroute);
  // The prefix is dropped ignoring case; a route without it is split whole.
  if (StartsWithNoCase(rel, MediaRoutePrefix)) rel.erase(0, zt::StringView(MediaRoutePrefix).size());
  std::vector<String> names;
  if (!SplitMediaNames(rel, names)) throw zt::Exception(InvalidPathText);
  return LookupMedia(amediafolder, names);
}

// A text read from bytes: a byte-order mark decides, else adefault.
String BytesToTextDetect(const zt::TBytes& abytes, const zt::TEncodingPtr& adefault) {
  zt::TEncodingPtr enc;
  const size_t mark = zt::TEncoding::GetBufferEncoding(abytes, enc, adefault);
  // mark is the number of leading bytes taken by a byte-order mark, skipped before decoding.
  return enc->GetString(abytes.data() + mark, abytes.size() - mark);
}

// A page source file as text; empty when it cannot be read or is too big.
String ReadPageSourceFile(const String& afilename) {
  // A size that cannot be read gives -1 and does not stop the read.
  if (zt::FileSizeByFindDef(afilename, -1) > MaxPageSourceFileSize) return String();
  String text;
  zt::FileToString(afilename, text);
  return text;
}

// Ignores case only because callers pass an already lowered text and a lower-case word.
bool ContainsNoCase(const String& alowered, StringView aword) { return alowered.find(aword) != String::npos; }

TBoardPageAppearance PageAppearanceOf(const TWurBrdAppConfig& acfg) {
  TBoardPageAppearance a;
  a.WBBackColor = acfg.WBBackColor;
  a.WBTextColor = acfg.WBTextColor;
  a.WBMediaFillColor = acfg.WBMediaFillColor;
  a.WBMediaFontTextColor = acfg.WBMediaFontTextColor;
  // WurBrdStyle is dereferenced, so every config passed here must carry a style.
  const TWurBrdStyle& s = *acfg.WurBrdStyle;
  a.WBFillColor = s.WBFillColor;
  a.WBHeaderTextColor = s.WBHeaderTextColor;
  a.WBTileFillColor = s.WBTileFillColor;
  a.WBTileTextColor = s.WBTileTextColor;
  a.WBTileSize = s.WBTileSize;
  a.WBTileMode = s.WBTileMode;
  return a;
}

// The callback commands of a script that converts.
std::vector<String> CallbackCommandsOf(const String& ascript) {
  int32_t duration = 0, margin = 0, reload = 0;
  TMediaItems items;
  // Only items matters here; the timing values are read and dropped.
  ParseMediaScript(ascript, duration, margin, reload, items);
  std::vector<String> r;
  for (const TMediaItem& item : items) {
    // Keeps items whose trimmed type is "callback" in any case and that have a command.
    if (zt::SameText(zt::Trim(item.ItemType), u"callback") && !item.mediacmd.empty()) r.push_back(item.mediacmd);
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free helpers

String ResolveMediaPath(const String& amediafolder, const String& aroute) {
  // Throws on a path that is invalid or leaves the folder.
  return FromPath(LookupMediaRoute(amediafolder, aroute).Found);
}

// The same walk a request takes, but every failure, including a path outside the folder, becomes
// false.
bool MediaFileServable(const String& amediafolder, const String& afilename) {
  std::vector<String> names;
  if (!SplitMediaNames(afilename, names)) return false;
  try {
    return LookupMedia(amediafolder, names).Exists;
  } catch (const zt::Exception&) {
    return false;
  }
}

String MimeTypeOfFile(const String& aname) {
  // Lower-casing makes "PHOTO.JPG" image/jpeg; any extension not in the table gets
  // application/octet-stream.
  const String ext = zt::LowCase(zt::ExtractFileExt(aname));
  for (const TMimeEntry& e : MimeTypes) {
    if (ext == e.Ext) return e.Type;
  }
  return u"application/octet-stream";
}

bool ReadSecuredWebData(const String& afile, String& apage, String& ascript) {
  apage.clear();
  ascript.clear();
  try {
    if (!zt::FileExists(afile)) return false;
    // Thrown so the oversized file is logged by the handler below like any other read failure.
    if (zt::FileSizeByFindDef(afile, -1) > MaxPageSourceFileSize) throw zt::EInOutError(u"Page data file too large");
    zt::IXMLDocument doc;
    zt::CreateXmlDoc(doc);
    zt::LoadXmlFromFile(doc, afile, {zt::xloFileException, zt::xloEmptyException});
    zt::IXMLNode root = zt::XmlDocumentElement(doc);
    if (!root) return false;
    zt::TEncodedXmlBase container;
    zt::TBytes bytes;
    if (container.GetDecDataBytes(root, u"pickupsweb", bytes)) {
      String page = BytesToTextDetect(bytes, zt::TEncoding::UTF8());
      const String lowered = zt::LowCase(page);
      // The page is kept only when it has both "<html" and "</html>" in any case; the script is
      // kept without such a check.
      if (ContainsNoCase(lowered, u"<html") && ContainsNoCase(lowered, u"</html>")) apage = std::move(page);
    }
    if (container.GetDecDataBytes(root, u"yamlscript", bytes)) {
      ascript = BytesToTextDetect(bytes, zt::TEncoding::UTF8());
    }
    // True only when a page was found, even if a script was read.
    return !apage.empty();
  } catch (const zt::Exception& e) {
    zt::logExceptionTagged(nullptr, e, u"XDWD", 101);
    apage.clear();
    ascript.clear();
    return false;
  }
}

// ---------------------------------------------------------------------------
// TWurloBoardWebServer

TWurloBoardWebServer::TWurloBoardWebServer()
    : FHttpServer(std::make_unique<zt::THTTPServerZTIndy>(nullptr)),
      FAllowedClients(std::make_unique<zt::TStringList>()) {
  // Host entries match ignoring case.
  FAllowedClients->SetCaseSensitive(false);
  FHttpServer->SetOnCommand(
      [this](zt::TIdContext* aServerClient, zt::TUriDataZTServer& aUriData) { OnWebCommand(aServerClient, aUriData); });
  // Hosts off the allow-list get their 403 without taking places or threads
  // from the boards; and the board's connections never take the last
  // descriptors, which the endpoint, the logs and the data file need.
  zt::TIdHTTPServerEx& platform = FHttpServer->IdHTTPServer();
  // Checked before a connection is handed to a thread, and again in OnWebCommand.
  platform.OnQueryClientKnown = [this](const String& aip) { return IsClientAllowed(aip); };
  platform.DescriptorReserve = WebServerDescriptorReserve;
  // A browser's request comes with its connection: it wakes one thread, once.
  platform.DeferAccept = true;
  // Done here so RT_CDefaultIndexHtmlTemplate is set before the server can first be activated.
  LoadDefaultTemplate();
}

TWurloBoardWebServer::~TWurloBoardWebServer() {
  // Stops the connection threads before the state they read goes away.
  try {
    // A failure while stopping is swallowed, as the destructor must not throw; the explicit reset
    // then ends the server while the other members still exist.
    FHttpServer->TrySetActive(false);
  } catch (const zt::Exception&) {
  }
  FHttpServer.reset();
}

void TWurloBoardWebServer::InitWebServer(int32_t aport, bool ausessl) {
  // The port is cut to 16 bits: 70000 becomes 4464.
  FHttpServer->SetPortInt(static_cast<uint16_t>(aport));
  zt::TNetServerBaseSSLZT& link = FHttpServer->IndySSL();
  zt::TSSLSettingsZT& ssl = link.SSL().SSLSettingsZT();
  if (ausessl) {
    link.OptionsCom.Include(zt::soUseSSL);
    ssl.SecurityXMLFile = zt::GetSettingsDir() + SecurityServerFileName;
  } else {
    link.OptionsCom.Exclude(zt::soUseSSL);
    ssl.SecurityXMLFile.clear();
  }
  // Ciphers, options and verify mode are reset on every call, with SSL on or off.
  ssl.SSLCiphersZT = zt::sscDefault;
  ssl.SSLOptionsZT = {};
  ssl.SSLVerifyModeZT = {};
  FHttpServer->IndyLogServerSessions = false;
}

bool TWurloBoardWebServer::GetActive() { return FHttpServer->Active(); }

void TWurloBoardWebServer::SetActive(bool Value) {
  // Activation reloads the sources first so the first request already sees the current files.
  if (Value == GetActive()) return;
  if (Value) ReloadPageSources();
  FHttpServer->SetActive(Value);
}

void TWurloBoardWebServer::UpdatePickupItems(const TPickupItemSet* aitems) {
  if (!aitems) return;
  // The JSON is built outside the lock; only the swap of the text holds it.
  zt::TJSONValue json = zt::TJSONValue::object();
  aitems->AddItemsToJSON(json);
  String text = zt::JSONToText(json);
  std::lock_guard<std::mutex> lock(FCritSection);
  FPickupItemsJson = std::move(text);
}

String TWurloBoardWebServer::GetPickupsJson() {
  std::lock_guard<std::mutex> lock(FCritSection);
  // "{}" until the first update arrives.
  return FPickupItemsJson.empty() ? String(u"{}") : FPickupItemsJson;
}

String TWurloBoardWebServer::GetMediaJson() {
  zt::LogText(u"TWurloBoardWebServer.GetMediaJson", 0);
  RefreshPageSources(false);
  {
    std::lock_guard<std::mutex> lock(FCritSection);
    // A loaded script answers; otherwise the folder playlist is built afresh on each call.
    if (!FMediaYaml.empty()) return FMediaJson;
  }
  return FolderPlaylistJson();
}

String TWurloBoardWebServer::GetIndexHtml() {
  zt::LogText(u"TWurloBoardWebServer.GetIndexHtml", 0);
  RefreshPageSources(true);
  std::lock_guard<std::mutex> lock(FCritSection);
  return FIndexHtml;
}

bool TWurloBoardWebServer::IsClientAllowed(const String& aip) const {
  const zt::TStringList& list = *FAllowedClients;
  // An empty list lets every host in unless wbwsClientsAllowedCompulsory is set, which then
  // refuses every host.
  if (list.Count() == 0) return !WurloBoardWebServerOpts.Contains(wbwsClientsAllowedCompulsory);
  for (int i = 0; i < list.Count(); ++i) {
    // A "*" anywhere in the list admits every host before any address is compared.
    if (list[i] == u"*") return true;
  }
  const String ip = zt::Trim(aip);
  for (int i = 0; i < list.Count(); ++i) {
    if (zt::AnsiSameText(zt::Trim(list[i]), ip)) return true;
  }
  return false;
}

bool TWurloBoardWebServer::IsPlaylistCallback(const String& amediacmd) {
  if (amediacmd.empty()) return false;
  RefreshPageSources(false);
  std::lock_guard<std::mutex> lock(FCritSection);
  // Only a command listed as a callback item in the current script is passed on, so other commands
  // from a request are dropped.
  return std::find(FMediaCallbacks.begin(), FMediaCallbacks.end(), amediacmd) != FMediaCallbacks.end();
}

void TWurloBoardWebServer::DoCallBackMedia(const String& amediaid, const String& amediacmd) {
  if (OnCallBackMedia) OnCallBackMedia(amediaid, amediacmd);
}

void TWurloBoardWebServer::ReloadPageSources() { RefreshPageSources(false); }

void TWurloBoardWebServer::LoadDefaultTemplate() {
  String text;
  if (auto data = zt::FindResourceData(DefaultTemplateResourceName)) {
    const zt::TBytes bytes(data->begin(), data->end());
    text = BytesToTextDetect(bytes, nullptr);
  }
  // A missing or empty resource leaves WebServerNoContentHtml as the built-in page.
  RT_CDefaultIndexHtmlTemplate = text.empty() ? String(WebServerNoContentHtml) : std::move(text);
}

// ---------------------------------------------------------------------------
// Requests

void TWurloBoardWebServer::OnWebCommand(zt::TIdContext* /*aServerClient*/, zt::TUriDataZTServer& aUriData) {
  zt::TUriDataZTServer& d = aUriData;
  if (!IsClientAllowed(d.Client_RemoteIP())) {
    d.ResponseCode = 403;
    d.ContentType = TextPlainUtf8;
    d.CharSet = CharSetUtf8;
    d.ResponseTextDecoded = u"Forbidden";
    return;
  }
  // Lower-cased, so "/API/Pickups" reaches the same handler.
  const String route = zt::LowCase(d.UriZT().Path() + d.UriZT().Document());
  if (route == u"/" || route == u"/index.html") {
    d.ContentType = TextHtmlUtf8;
    d.CharSet = CharSetUtf8;
    d.ResponseData = GetIndexHtml();
  } else if (route == u"/api/pickups") {
    d.ContentType = JsonUtf8;
    d.CharSet = CharSetUtf8;
    d.ResponseData = GetPickupsJson();
  } else if (route == u"/api/media") {
    d.ContentType = JsonUtf8;
    d.CharSet = CharSetUtf8;
    d.ResponseData = GetMediaJson();
  } else if (route == u"/api/callback") {
    // The parameters arrive decoded; the answer is an empty 200.
    const String mediaid = d.RequestUriParams().Values(u"mediaid");
    const String mediacmd = d.RequestUriParams().Values(u"mediacmd");
    if (IsPlaylistCallback(mediacmd)) DoCallBackMedia(mediaid, mediacmd);
  } else if (route.rfind(MediaRoutePrefix, 0) == 0) {
    ServeMediaFile(d);
  } else {
    d.ResponseCode = 404;
    d.ContentType = TextPlainUtf8;
    d.CharSet = CharSetUtf8;
    d.ResponseTextDecoded = u"Not found";
  }
}

void TWurloBoardWebServer::ServeMediaFile(zt::TUriDataZTServer& d) {
  // The path as sent: decoding it once here keeps "%25" and "+" in names.
  const TMediaLookup found = LookupMediaRoute(MediaFolder(), d.UriZT().PathAndDoc());
  // An invalid path has already thrown out of this handler; a missing or non-regular file falls
  // through to 404.
  if (found.Exists) {
    // The resolved path is opened, so the file read is the one checked inside the folder, while
    // the type comes from the name as found.
    auto stream = std::make_shared<std::ifstream>(found.Canonical, std::ios::binary);
    if (*stream) {
      d.ContentType = MimeTypeOfFile(FromPath(found.Found));
      d.ResponseStream = std::move(stream);
      d.ResponseStreamFree = true;
      return;
    }
  }
  d.ResponseCode = 404;
  d.ResponseTextDecoded = u"Not found";
}

// ---------------------------------------------------------------------------
// Page sources

void TWurloBoardWebServer::RefreshPageSources(bool aRenderBuiltIn) {
  // Reloads run one at a time; FCritSection is held only briefly inside, so readers are not kept
  // waiting on file reads.
  std::lock_guard<std::mutex> reload(FReloadLock);
  if (AllowYamlMediaFromFile_Devel) {
    ReloadDevMediaYaml();
    ReloadDevTemplate();
  } else if (FPageSource == pgsDevFile) {
    FPageSource = pgsBuiltIn;  // the option was switched off
  }
  // The secured file is consulted only while no developer page is active.
  if (FPageSource != pgsDevFile) ReloadSecuredWebData();
  if (FPageSource == pgsBuiltIn) {
    bool empty = false;
    {
      std::lock_guard<std::mutex> lock(FCritSection);
      empty = FIndexHtml.empty();
    }
    // Index requests re-render the built-in page so config colour changes show; other callers
    // render only when there is no page yet.
    if (aRenderBuiltIn || empty) UseDefaultTemplate();
  }
}

void TWurloBoardWebServer::ReloadDevMediaYaml() {
  const String name = MediaFolder() + u"media.yaml";
  TFileStamp stamp;
  if (FileStampOf(name, stamp)) {
    bool held = false;
    {
      std::lock_guard<std::mutex> lock(FCritSection);
      held = !FMediaYaml.empty();
    }
    // An unchanged stamp is skipped only while a script is held, so a script that failed to
    // convert is retried on every refresh.
    if (held && stamp == FYamlDataStampDevel) return;
    FYamlDataStampDevel = stamp;
    FYamlDataLoadedDevel = true;
    SetMediaScript(ReadPageSourceFile(name), scsDevFile);
  } else if (FYamlDataLoadedDevel) {
    FYamlDataLoadedDevel = false;
    FYamlDataStampDevel = {};
    // A removed file drops the script only if the script came from it.
    if (FScriptSource == scsDevFile) SetMediaScript(String(), scsNone);
  }
}

void TWurloBoardWebServer::ReloadDevTemplate() {
  const String name = MediaFolder() + u"media.dat";
  TFileStamp stamp;
  if (!FileStampOf(name, stamp)) {
    FHtmlDataStampDevel = {};
    if (FPageSource == pgsDevFile) FPageSource = pgsBuiltIn;
    return;
  }
  // Unchanged and already shown: nothing to read.
  if (FPageSource == pgsDevFile && stamp == FHtmlDataStampDevel) return;
  FHtmlDataStampDevel = stamp;
  SetIndexTemplate(ReadPageSourceFile(name));
  FPageSource = pgsDevFile;
}

void TWurloBoardWebServer::ReloadSecuredWebData() {
  TFileStamp stamp;
  // An empty file name counts as a missing file.
  const bool exists = !WebServerSecuredDataFileName.empty() && FileStampOf(WebServerSecuredDataFileName, stamp);
  if (!exists) {
    // A deleted file takes its page and script with it.
    if (!FWebDataLoaded) return;
    FWebDataLoaded = false;
    FWebSecuredDataStamp = {};
    FWebDataPage.clear();
    if (FScriptSource == scsDataFile) SetMediaScript(String(), scsNone);
    if (FPageSource == pgsDataFile) FPageSource = pgsBuiltIn;
    return;
  }
  if (FWebDataLoaded && stamp == FWebSecuredDataStamp) {
    // Back from the developer page: the data file's page again.
    if (FPageSource != pgsDataFile && !FWebDataPage.empty()) {
      SetIndexTemplate(FWebDataPage);
      FPageSource = pgsDataFile;
    }
    return;
  }
  String page, script;
  // The result is not checked; on failure page and script are simply empty.
  ReadSecuredWebData(WebServerSecuredDataFileName, page, script);
  // The stamp is stored even after a failed read, so a bad file is not read again until it
  // changes.
  FWebSecuredDataStamp = stamp;
  FWebDataLoaded = true;
  FWebDataPage = page;
  if (!page.empty()) {
    SetIndexTemplate(page);
    FPageSource = pgsDataFile;
  } else {
    FPageSource = pgsBuiltIn;
  }
  SetMediaScript(script, scsDataFile);
}

void TWurloBoardWebServer::UseDefaultTemplate() { SetIndexTemplate(RT_CDefaultIndexHtmlTemplate); }

void TWurloBoardWebServer::SetIndexTemplate(const String& atext) {
  std::shared_ptr<const TWurBrdAppConfig> cfg;
  // The default config is used when there is no link or it returns none.
  if (WurBrdAppConfigLink) cfg = WurBrdAppConfigLink();
  if (!cfg) cfg = zt::MakeObj<TWurBrdAppConfig>();
  String html = RenderBoardPageTemplate(atext, PageAppearanceOf(*cfg));
  std::lock_guard<std::mutex> lock(FCritSection);
  FIndexHtml = std::move(html);
}

void TWurloBoardWebServer::SetMediaScript(const String& atext, TScriptSource asource) {
  String json;
  std::vector<String> callbacks;
  bool ok = false;
  if (!atext.empty()) {
    try {
      ok = MediaScriptToJson(atext, json);
      // Callbacks are collected only from a script that converted.
      if (ok) callbacks = CallbackCommandsOf(atext);
    } catch (const zt::Exception& e) {
      zt::logExceptionTagged(nullptr, e, u"tmp", 101);
      ok = false;
    }
  }
  // FScriptSource is written outside FCritSection; every caller runs under FReloadLock.
  FScriptSource = ok ? asource : scsNone;
  std::lock_guard<std::mutex> lock(FCritSection);
  // A failed or empty script clears the text, JSON and callbacks together.
  FMediaYaml = ok ? atext : String();
  FMediaJson = ok ? std::move(json) : String();
  FMediaCallbacks = std::move(callbacks);
}

String TWurloBoardWebServer::MediaFolder() const { return zt::GetUserDataDir() + u"media/"; }

String TWurloBoardWebServer::FolderPlaylistJson() const {
  const String folder = MediaFolder();
  auto files = zt::MakeObj<zt::TFileList>();
  files->BaseFileNameStyle = zt::gfnsFileName;
  for (const char16_t* ext : FolderPlaylistExts) files->ContainOnlyList().Add(String(u"*.") + ext);
  files->IncludeList().Add(folder + u"*.*");
  // Only the folder's top level is listed, limited to the playlist extensions.
  files->PrepareFileList(nullptr);

  zt::TJSONValue json = zt::TJSONValue::object();
  zt::JSONAddPairInt(json, u"intervalms", FolderPlaylistIntervalMs);
  zt::JSONAddPairValue(json, u"shuffle", false);
  zt::JSONAddPairInt(json, u"reloadintervalmin", 0);
  zt::TJSONValue items = zt::TJSONValue::array();
  const zt::TStringList& names = files->FileList();
  for (int i = 0; i < names.Count(); ++i) {
    const String& name = names[i];
    // The same test a media request passes, so the playlist lists only files that can be served.
    if (!MediaFileServable(folder, name)) continue;
    zt::TJSONValue item = zt::TJSONValue::object();
    // mp4 files play as muted, non-looping video; the rest show as images for the interval.
    if (zt::SameText(zt::ExtractFileExtNoDot(name), u"mp4")) {
      zt::JSONAddPairStr(item, u"type", u"video");
      zt::JSONAddPairValue(item, u"loop", false);
      zt::JSONAddPairValue(item, u"muted", true);
    } else {
      zt::JSONAddPairStr(item, u"type", u"image");
      zt::JSONAddPairInt(item, u"durationMs", FolderPlaylistIntervalMs);
    }
    zt::JSONAddPairStr(item, u"src", MediaSrcUrl(name));
    zt::JSONAddPairStr(item, u"caption", u"");
    items.push_back(std::move(item));
  }
  zt::JSONAddPairValue(json, u"items", std::move(items));
  return zt::JSONToText(json);
}

bool TWurloBoardWebServer::FileStampOf(const String& afilename, TFileStamp& astamp) {
  struct stat st {};
  // stat follows links; anything but a regular file counts as missing.
  if (::stat(zt::StringToUTF8(afilename).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The stamp joins mtime in nanoseconds (1.5 s gives 1500000000), size and inode, so a file
  // swapped in by rename is seen even when mtime and size match.
  astamp.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  astamp.Size = static_cast<int64_t>(st.st_size);
  astamp.Inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace wurbrd
