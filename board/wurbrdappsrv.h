// The board server itself: the application object that owns the board data,
// the server settings, the HTTPS endpoint that the point-of-sale talks to,
// the discovery responder, the board's web server and the request data
// logger; it wires them together, starts them from the settings file and
// stops them again.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "ZTLockFile.h"
#include "ZTString.h"
#include "wurbrdapp.h"
#include "wurbrdappclasses.h"

namespace zt {
class TSCServerHTTP;
class TSCServerClient;
class TDiscoveryServer;
class TLogger;
class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;
}  // namespace zt

namespace wurbrd {

class TWurloBoardWebServer;

// Fixed identity and ports of the board server.
inline constexpr const char16_t* WBEndpointPath = u"wurloboard\\v1\\";
inline constexpr uint16_t WBEndpointPortDef = 22703;
inline constexpr int32_t WBEndpointMaxConnectionsDef = 10;
inline constexpr const char16_t* WBDiscoveryId = u"wurloboard";
inline constexpr int32_t WBDiscoveryPort = 37901;
inline constexpr const char16_t* WBSecurityXmlFileName = u"security_server.xml";
inline constexpr const char16_t* WBPickupDataFileName = u"wurloboarddata.json";
// Beside the data file: the lock a running server holds.
inline constexpr const char16_t* WBPickupLockFileName = u"wurloboarddata.lock";

// Status headers.
inline constexpr const char16_t* WBStateConnected = u"Připojen";
inline constexpr const char16_t* WBStateNotConnected = u"Nepřipojen";
inline constexpr const char16_t* WBStateInactive = u"Neaktivní";
inline constexpr const char16_t* WBMsgActivateFailed = u"Nepodařilo se aktivovat server";

// More media callbacks than this waiting at once are refused: each holds a
// thread until its delay has passed.
constexpr int WBMaxMediaCallbackThreads = 64;

// File kinds and places of GetDefaultFilePath.
constexpr int dfkIni = 0;
constexpr int dfkLog = 1;
constexpr int dfkJson = 2;
constexpr int dfpKindFolder = 0;
constexpr int dfpProgramFolder = 1;
constexpr int dfpLocalDataFolder = 2;
// The folder, the program's name and the kind's extension.
zt::String GetDefaultFilePath(int akind, int aplace);

class TWurBrdAppServer : public TWurBrdAppBase {
 public:
  TWurBrdAppServer();
  ~TWurBrdAppServer() override;
  zt::String ClassName() const override { return u"TWurBrdAppServer"; }

  // Loads the settings file, checks it, configures and starts the servers.
  // False with the reason in aerrtxt; nothing is started when the settings
  // fail their check.
  bool WBSInitAllData(const zt::String& ainifilename, zt::String& aerrtxt);

  bool WBServerActive() const;
  void SetWBServerActive(bool Value);

  // The endpoint's request handler (on the connection's thread).
  void OnEndpointRequest(zt::TSCServerClient& aclient, zt::TIdHTTPRequestInfo& ARequestInfo,
                         zt::TIdHTTPResponseInfo& AResponseInfo);
  // Runs inside the pickup list's lock.
  void PickupListChangedWeb(zt::TObject* Sender, TPickupItemSet& alist);
  // The web server's media callback: returns at once; the command runs on a
  // thread of its own after the delay it names.
  void WebCallBackMedia(const zt::String& amediaid, const zt::String& amediacmd);
  // "pickup;delay;preparing ids;ready ids;removed ids"
  void RunMediaCallbackCmd(const zt::String& amediaid, const zt::String& amediacmd);
  // Announces the current list without saving it.
  void InvokePickupsChanged();

  zt::TSCServerHTTP& wbserver() { return *fwbserver; }
  zt::TDiscoveryServer& discserver() { return *fdiscserver; }
  TWurloBoardWebServer& wbwebsrv() { return *fwbwebsrv; }
  zt::TLogger& DataLogger() { return *fDataLogger; }
  TWurBrdSettings_Server& WBSettings_Server() { return *fWBSettings_Server; }
  // Media callbacks started and not yet finished.
  int MediaCallbacksPending();

 protected:
  void DoChangePickupState(zt::TObject* Sender, const zt::String& aPickupID, TPickupState aPickupState) override;
  void DoSetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode) override;

 private:
  struct TMediaCallbackThread {
    std::thread Thread;
    bool Done = false;
  };

  void ApplyServerOptions();
  void StartDiscovery(int32_t aport);
  void MediaCallbackThreadRun(const zt::String& amediaid, const zt::String& amediacmd);
  void ReapMediaCallbacks(std::unique_lock<std::mutex>& alock);
  void StopMediaCallbacks();
  bool HoldLocalDataFolder(const zt::String& afolder, zt::String& aerrtxt);

  // The local-data folder's lock file, held for as long as this server
  // lives (the last member to go), so that a second server on the same
  // program folder cannot start and write the same data file.
  std::unique_ptr<zt::TOwnLockFile> fLocalDataHold;
  std::unique_ptr<zt::TLogger> fDataLogger;
  std::unique_ptr<TWurBrdSettings_Server> fWBSettings_Server;
  std::unique_ptr<zt::TSCServerHTTP> fwbserver;
  std::unique_ptr<zt::TDiscoveryServer> fdiscserver;
  std::unique_ptr<TWurloBoardWebServer> fwbwebsrv;

  // Media callback threads: tracked so that stopping can wake and join them
  // before the data they change goes away.
  std::mutex fMediaLock;
  std::condition_variable fMediaWake;
  bool fMediaStopping = false;
  std::list<TMediaCallbackThread> fMediaThreads;
};

}  // namespace wurbrd
