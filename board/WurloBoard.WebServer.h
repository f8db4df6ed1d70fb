// The web server that the board's screen (a browser) talks to: the board
// page rendered from a template, the pickup list as JSON, the media
// playlist, the media files, and the callback through which the playlist
// asks the application server to change pickups.
//
// Routes (lower-cased): "/" and "/index.html", "/api/pickups", "/api/media",
// "/api/callback" (query "mediaid", "mediacmd"), "/media/<file>".
//
// The page and the media script come from the page data file (or, with the
// developer option, from "media/media.dat" and "media/media.yaml" in the
// data folder); they are loaded when the server is activated and loaded
// again whenever their files change. The built-in page is rendered again on
// every page request, so it always shows the live appearance.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "wurbrdappclasses.h"
#include "wurbrdpickuplist.h"

namespace zt {
class THTTPServerZTIndy;
class TUriDataZTServer;
class TIdContext;
}  // namespace zt

namespace wurbrd {

enum TWurloBoardWebServerOpt { wbwsClientsAllowedCompulsory };
using TWurloBoardWebServerOpts = zt::TSet<TWurloBoardWebServerOpt>;

// Runs on a connection thread and must return at once; the owner runs the
// command on a thread of its own.
using TWurloBoardWebServerCallBackMedia =
    std::function<void(const zt::String& amediaid, const zt::String& amediacmd)>;
// Gives the live appearance (an immutable snapshot).
using TWurBrdAppConfigLink = std::function<std::shared_ptr<const TWurBrdAppConfig>()>;

// The page data file's name in the data folder.
inline constexpr const char16_t* WebServerSecuredDataFileNameDef = u"wbwebserver.dat";
// Descriptors the web server leaves to the rest of the board server.
inline constexpr int WebServerDescriptorReserve = 64;
// The page used when the program carries no built-in page.
inline constexpr const char16_t* WebServerNoContentHtml = u"<html><body>NO_CONTENT<body></html>";

class TWurloBoardWebServer : public zt::TObject {
 public:
  TWurloBoardWebServer();
  ~TWurloBoardWebServer() override;
  TWurloBoardWebServer(const TWurloBoardWebServer&) = delete;
  TWurloBoardWebServer& operator=(const TWurloBoardWebServer&) = delete;
  zt::String ClassName() const override { return u"TWurloBoardWebServer"; }

  // Port and transport; with ausessl the certificate store
  // "security_server.xml" of the settings folder is used.
  void InitWebServer(int32_t aport, bool ausessl);
  // Activation loads the page sources first.
  bool GetActive();
  void SetActive(bool Value);
  bool Active() { return GetActive(); }

  // Called by the owner inside the pickup list's lock (lock order: pickup
  // list, then web server). A missing set changes nothing.
  void UpdatePickupItems(const TPickupItemSet* aitems);
  // The answers of the routes.
  zt::String GetPickupsJson();
  zt::String GetMediaJson();
  zt::String GetIndexHtml();

  // The allow-list; fill it before activation. Compared case-insensitively.
  zt::TStringList& AllowedClients() { return *FAllowedClients; }
  bool IsClientAllowed(const zt::String& aip) const;
  // True when amediacmd is the command of a callback item of the playlist
  // that "/api/media" currently answers; only such commands are run.
  bool IsPlaylistCallback(const zt::String& amediacmd);
  void DoCallBackMedia(const zt::String& amediaid, const zt::String& amediacmd);

  // Loads the page sources whose files changed since they were loaded.
  void ReloadPageSources();
  // The built-in page template.
  void LoadDefaultTemplate();
  const zt::String& DefaultIndexHtmlTemplate() const { return RT_CDefaultIndexHtmlTemplate; }

  // The request handler of the HTTP server; runs on its connection threads.
  void OnWebCommand(zt::TIdContext* aServerClient, zt::TUriDataZTServer& aUriData);
  zt::THTTPServerZTIndy& HttpServer() { return *FHttpServer; }

  // Without a link the page shows the default appearance.
  TWurBrdAppConfigLink WurBrdAppConfigLink;
  TWurloBoardWebServerOpts WurloBoardWebServerOpts;
  // Developer option ("yamlfile"): page and script from the media folder.
  bool AllowYamlMediaFromFile_Devel = false;
  // Full name of the page data file; empty: none.
  zt::String WebServerSecuredDataFileName;
  TWurloBoardWebServerCallBackMedia OnCallBackMedia;

 private:
  // Identifies one version of a file: a rewrite or a replacement changes it.
  struct TFileStamp {
    int64_t MTimeNs = 0;
    int64_t Size = -1;
    uint64_t Inode = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  enum TPageSource { pgsBuiltIn, pgsDataFile, pgsDevFile };
  enum TScriptSource { scsNone, scsDataFile, scsDevFile };

  void ServeMediaFile(zt::TUriDataZTServer& aUriData);
  void RefreshPageSources(bool aRenderBuiltIn);
  void ReloadDevMediaYaml();
  void ReloadDevTemplate();
  void ReloadSecuredWebData();
  void UseDefaultTemplate();
  void SetIndexTemplate(const zt::String& atext);
  void SetMediaScript(const zt::String& atext, TScriptSource asource);
  zt::String MediaFolder() const;
  zt::String FolderPlaylistJson() const;
  static bool FileStampOf(const zt::String& afilename, TFileStamp& astamp);

  std::unique_ptr<zt::THTTPServerZTIndy> FHttpServer;
  // Guards what connection threads read: page, script, playlist, pickups.
  mutable std::mutex FCritSection;
  // Serialises loading of the page sources; taken before FCritSection.
  std::mutex FReloadLock;
  std::unique_ptr<zt::TStringList> FAllowedClients;

  zt::String FPickupItemsJson;
  zt::String FIndexHtml;
  zt::String RT_CDefaultIndexHtmlTemplate;
  zt::String FMediaYaml;
  zt::String FMediaJson;                   // playlist of FMediaYaml
  std::vector<zt::String> FMediaCallbacks;  // its callback commands

  // Load state; touched only under FReloadLock.
  TPageSource FPageSource = pgsBuiltIn;
  TScriptSource FScriptSource = scsNone;
  bool FWebDataLoaded = false;
  TFileStamp FWebSecuredDataStamp;
  zt::String FWebDataPage;  // the data file's page template, when it has one
  TFileStamp FHtmlDataStampDevel;
  TFileStamp FYamlDataStampDevel;
  bool FYamlDataLoadedDevel = false;
};

// The file a "/media/" route names, found case-insensitively inside
// amediafolder: the route (as sent, percent-encoded) is decoded once, "/"
// and "\" separate names. A name that leaves the folder (through "..",
// an absolute path, a link pointing outside) raises zt::Exception
// "Invalid path". A name that is not found gives the folder and the name
// as given (which does not exist).
zt::String ResolveMediaPath(const zt::String& amediafolder, const zt::String& aroute);
// True when afilename names a regular file that lies inside amediafolder.
bool MediaFileServable(const zt::String& amediafolder, const zt::String& afilename);
// Content type by the lower-cased extension; "application/octet-stream"
// for anything unknown.
zt::String MimeTypeOfFile(const zt::String& aname);
// The items "pickupsweb" (taken only when it holds "<html" and "</html>")
// and "yamlscript" of a page data file; true when a page was found.
bool ReadSecuredWebData(const zt::String& afile, zt::String& apage, zt::String& ascript);

}  // namespace wurbrd
