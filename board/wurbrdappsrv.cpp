#include "wurbrdappsrv.h"

#include <chrono>
#include <vector>

#include "Indy.ZTSrvCli.ServerHTTP.h"
#include "WurloBoard.WebServer.h"
#include "ZTConsts.h"
#include "ZTException.h"
#include "ZTFormat.h"
#include "ZTIdHTTPServer.h"
#include "ZTLog.Init.h"
#include "ZTLog.Provider.Debug.h"
#include "ZTLogBase.h"
#include "ZTLogLogger.h"
#include "ZTNetDiscovery.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace wurbrd {

using zt::String;

namespace {

// Option words of the "Options" setting.
constexpr const char16_t* OptCliAll = u"cliall";
constexpr const char16_t* OptYamlFile = u"yamlfile";
constexpr const char16_t* OptLog = u"log";
constexpr const char16_t* OptHttps = u"https";

constexpr const char16_t* MsgWebServerDisabled = u"WebServer disabled";
constexpr const char16_t* MsgLocalDataInUse = u"Složku %s používá jiný spuštěný server";
constexpr const char16_t* MsgLocalDataNotHeld = u"Složku %s nelze použít: %s";
constexpr const char16_t* MsgLocalDataLockReplaced = u"Složka %s: %s";
constexpr const char16_t* MsgLocalDataLockClosed =
    u"%s to tell whether a server holds it: delete it when no server is running";

bool IsValidPort(int32_t aport) { return aport >= 1 && aport <= 65535; }

bool HasOption(const String& aoptions, const char16_t* aword) { return zt::IsInDelimitedList(aword, aoptions, u","); }

// 1-based field of a ";" list, trimmed; empty past the end.
String Field(const std::vector<String>& afields, size_t aindex) {
  return aindex >= 1 && aindex <= afields.size() ? zt::Trim(afields[aindex - 1]) : String();
}

// The non-empty identifiers of a "," list, each trimmed.
std::vector<String> Identifiers(const String& alist) {
  std::vector<String> ids;
  for (const auto& piece : zt::SplitAt(alist, u',')) {
    String id = zt::Trim(piece);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace

String GetDefaultFilePath(int akind, int aplace) {
  String folder;
  String ext;
  switch (akind) {
    case dfkIni:
      folder = zt::GetIniDataDir();
      ext = u"ini";
      break;
    case dfkLog:
      folder = zt::GetLogDirExpanded();
      ext = u"log";
      break;
    default:
      folder = zt::GetSettingsDir();
      ext = u"json";
      break;
  }
  if (aplace == dfpProgramFolder) folder = zt::GetExeDir();
  if (aplace == dfpLocalDataFolder) folder = zt::GetLocalDataDir();
  return zt::IncludeTrailingPathDelimiter(folder) + zt::GetExeNameNoExt() + u"." + ext;
}

// ---- creation ----

TWurBrdAppServer::TWurBrdAppServer() {
  fDataLogger = std::make_unique<zt::TLogger>();
  fDataLogger->SetLogDataFileName(zt::ChangeFileNamePart(GetDefaultFilePath(dfkLog, dfpKindFolder), u"data", 2));
  fDataLogger->LoggerOptions.Include(zt::ldoDisabled);

  fWBSettings_Server = zt::MakeObj<TWurBrdSettings_Server>();

  fwbserver = std::make_unique<zt::TSCServerHTTP>();
  fwbserver->OnServerClientRecSendData = [this](zt::TSCServerClient& aclient, zt::TIdHTTPRequestInfo& ARequestInfo,
                                                zt::TIdHTTPResponseInfo& AResponseInfo) {
    OnEndpointRequest(aclient, ARequestInfo, AResponseInfo);
  };
  fwbserver->SetHttpEndPoint(WBEndpointPath);
  fwbserver->SetEndpointMode(zt::emPrefix);
  fwbserver->SCServerHTTPOpts = {zt::scshoAuthentificate, zt::scshoUseSSL, zt::scshoClientsAllowedCompulsory};
  fwbserver->SetSCServerListenPort(WBEndpointPortDef);
  fwbserver->SCMaxConnections = WBEndpointMaxConnectionsDef;
  fwbserver->SCAllowedCommands = {zt::hcGET, zt::hcPOST};
  fwbserver->SCSecurityXmlFile = zt::GetSettingsDir() + WBSecurityXmlFileName;

  fdiscserver = std::make_unique<zt::TDiscoveryServer>();
  fdiscserver->DiscoveryId = WBDiscoveryId;
  fdiscserver->DiscoveryPort = WBDiscoveryPort;

  fwbwebsrv = std::make_unique<TWurloBoardWebServer>();
  fwbwebsrv->WurloBoardWebServerOpts.Include(wbwsClientsAllowedCompulsory);
  fwbwebsrv->WebServerSecuredDataFileName = zt::GetUserDataDir() + WebServerSecuredDataFileNameDef;
  TWurBrdAppData* data = fWurBrdAppData.get();
  fwbwebsrv->WurBrdAppConfigLink = [data] { return data->WurBrdAppConfig(); };
  fwbwebsrv->OnCallBackMedia = [this](const String& amediaid, const String& amediacmd) {
    WebCallBackMedia(amediaid, amediacmd);
  };
}

TWurBrdAppServer::~TWurBrdAppServer() {
  // Nothing may call into the servers or the data while they go: callbacks
  // are woken and joined, requests stop coming, the list stops announcing.
  StopMediaCallbacks();
  fwbserver->TrySetSCServerActive(false);
  fWurBrdAppData->SetOnPickupListChanged_Protected(nullptr);
  fwbwebsrv.reset();
  fwbserver.reset();
  fdiscserver.reset();
  fWBSettings_Server.reset();
  fDataLogger.reset();
}

// ---- start ----

bool TWurBrdAppServer::WBSInitAllData(const String& ainifilename, String& aerrtxt) {
  aerrtxt.clear();
  if (zt::FileExists(ainifilename)) {
    auto config = zt::MakeObj<TWurBrdAppConfig>();
    config->LoadFromIniFile(ainifilename);
    fWurBrdAppData->SetWurBrdAppConfig(*config);
    fWBSettings_Server->LoadFromIniFile(ainifilename);
  }
  // The Bearer keys are scrambled with the key of these settings, from now
  // until the server ends.
  fWBSettings_Server->ApplyScramblerKey();
  if (!fWBSettings_Server->WBServer_SettingsOK(aerrtxt)) return false;

  ApplyServerOptions();
  const String& opts = fWBSettings_Server->WBServerOpts;
  if (IsValidPort(fWBSettings_Server->WBWebServerPort))
    fwbwebsrv->InitWebServer(fWBSettings_Server->WBWebServerPort, HasOption(opts, OptHttps));

  fWurBrdAppData->SetOnPickupListChanged_Protected(
      [this](zt::TObject* Sender, TPickupItemSet& alist) { PickupListChangedWeb(Sender, alist); });

  const String localData = zt::GetLocalDataDir();
  zt::ForceDirectoriesEx(localData, false);
  if (!HoldLocalDataFolder(localData, aerrtxt)) return false;
  fWurBrdAppData->SetAutoLoadSavePicksFileName(zt::IncludeTrailingPathDelimiter(localData) + WBPickupDataFileName,
                                               false);

  SetWBServerActive(true);
  if (WBServerActive()) return true;
  aerrtxt = u"Error:" + RT_WurBrdAppStateTextError();
  return false;
}

// Nothing in the folder is read or written before the lock is held: two
// servers on one data file would each overwrite the other's list. A server
// holds a write lock on the lock file; a file held only for reading (by an
// account that opened it while it was open to all) is no server's and is
// set aside. A folder in which no lock file can be made (one on a read-only
// file system, or one the user may not write) takes no data file either:
// the data file's own errors then say why.
bool TWurBrdAppServer::HoldLocalDataFolder(const String& afolder, String& aerrtxt) {
  if (fLocalDataHold) return true;
  auto hold = std::make_unique<zt::TOwnLockFile>();
  String reason;
  switch (hold->Hold(zt::IncludeTrailingPathDelimiter(afolder) + WBPickupLockFileName, reason)) {
    case zt::TOwnLockFile::olsHeld:
      // A file that was held only for reading, and that a new one replaced,
      // is worth a line whatever the log's level, and on standard error too,
      // which a service's journal keeps.
      if (!reason.empty()) {
        const String line = zt::Format(MsgLocalDataLockReplaced, {afolder, reason});
        if (auto hub = zt::GlobalLogRef()) hub->LogAlways(nullptr, 0, line);
        zt::OutputDebugStringZT(line);
      }
      fLocalDataHold = std::move(hold);
      return true;
    case zt::TOwnLockFile::olsNotMade:
      return true;
    case zt::TOwnLockFile::olsInUse:
      aerrtxt = zt::Format(MsgLocalDataInUse, {afolder});
      // Another start putting a new file in place, say.
      if (!reason.empty()) aerrtxt += u" (" + reason + u")";
      return false;
    case zt::TOwnLockFile::olsClosed:
      reason = zt::Format(MsgLocalDataLockClosed, {reason});
      break;
    case zt::TOwnLockFile::olsFailed:
      break;
  }
  aerrtxt = zt::Format(MsgLocalDataNotHeld, {afolder, reason});
  return false;
}

void TWurBrdAppServer::ApplyServerOptions() {
  const String& opts = fWBSettings_Server->WBServerOpts;
  auto& webClients = fwbwebsrv->AllowedClients();
  auto& endpointClients = fwbserver->AllowedClients();
  if (HasOption(opts, OptCliAll)) {
    endpointClients.Clear();
    endpointClients.Add(u"*");
    webClients.Clear();
    webClients.Add(u"*");
  } else {
    endpointClients.Assign(fWBSettings_Server->WBAllowedClients());
    webClients.Assign(fWBSettings_Server->WBAllowedClients());
  }
  fwbwebsrv->AllowYamlMediaFromFile_Devel = HasOption(opts, OptYamlFile);
  if (HasOption(opts, OptLog)) {
    zt::SetFileLogLevel(9);
    fwbserver->SCServerHTTPOpts.Include(zt::scshoLogReqRespBase);
    fDataLogger->LoggerOptions.Exclude(zt::ldoDisabled);
  } else {
    zt::SetFileLogLevel(0);
    fwbserver->SCServerHTTPOpts.Exclude(zt::scshoLogReqRespBase);
    fDataLogger->LoggerOptions.Include(zt::ldoDisabled);
  }
}

bool TWurBrdAppServer::WBServerActive() const { return fwbserver->SCServerActive(); }

void TWurBrdAppServer::SetWBServerActive(bool Value) {
  if (!Value) {
    if (fwbserver->SCServerActive()) {
      SetAppState(wbasError, true, WBStateInactive, u"", u"");
      fwbserver->TrySetSCServerActive(false);
    }
    if (fwbwebsrv->GetActive()) fwbwebsrv->SetActive(false);
    fdiscserver->Stop();
    return;
  }
  if (fwbserver->SCServerActive()) return;

  String key;
  if (fWBSettings_Server->WBAGetAuthSecuredData(false, key))
    fwbserver->SCProcessAuthTokenHash(key, zt::alvmClearAndSet);
  fwbserver->SCMaxConnections = fWBSettings_Server->WBServerMaxClientsCount;
  const int32_t port = fWBSettings_Server->WBServerPort;
  // An invalid port must not wrap into a valid one: 0 fails the check.
  fwbserver->SetSCServerListenPort(IsValidPort(port) ? static_cast<uint16_t>(port) : 0);

  String guitext, detailtext;
  if (!fwbserver->SCCheckState(guitext, detailtext)) {
    SetAppState(wbasError, true, WBStateNotConnected, guitext, detailtext);
    return;
  }
  String errtext;
  if (!fwbserver->SetSCServerActiveEx(true, false, errtext)) {
    SetAppState(wbasError, true, WBStateNotConnected, WBMsgActivateFailed, errtext);
    return;
  }
  SetAppState(wbasOK, true, WBStateConnected, u"", u"");
  zt::logEasyAttrF(zt::ctxaTXA_GREEN, u"WurloBoard Server on port %d", {port});

  if (IsValidPort(port)) StartDiscovery(port);

  const int32_t webport = fWBSettings_Server->WBWebServerPort;
  if (IsValidPort(webport)) {
    const bool https = HasOption(fWBSettings_Server->WBServerOpts, OptHttps);
    zt::logEasyAttrF(zt::ctxaTXA_YELLOW, u"WebServer on port %d %s", {webport, String(https ? u"https" : u"http")});
    fwbwebsrv->SetActive(true);
    InvokePickupsChanged();
  } else {
    fwbwebsrv->SetActive(false);
    zt::logEasyAttrF(zt::ctxaTXA_YELLOW, MsgWebServerDisabled, {});
  }
}

void TWurBrdAppServer::StartDiscovery(int32_t aport) {
  fdiscserver->ServerPortReturned = static_cast<uint16_t>(aport);
  fdiscserver->ServerModeReturned = zt::slmTCP;
  // Clients can still be set up by address when the discovery port is
  // taken; the board itself runs on.
  try {
    fdiscserver->Start();
  } catch (const zt::Exception& E) {
    zt::logExceptionTagged(nullptr, E, u"Discovery", 101);
  } catch (const std::exception& E) {
    zt::logExceptionTagged(nullptr, zt::Exception(zt::S(E.what())), u"Discovery", 101);
  }
}

// ---- endpoint requests ----

void TWurBrdAppServer::OnEndpointRequest(zt::TSCServerClient& aclient, zt::TIdHTTPRequestInfo& ARequestInfo,
                                         zt::TIdHTTPResponseInfo& AResponseInfo) {
  auto noContent = [&] {
    AResponseInfo.SetResponseNo(204);
    AResponseInfo.ContentType.clear();
    AResponseInfo.CharSet.clear();
    AResponseInfo.ContentLength = 0;
  };
  if (ARequestInfo.ContentLength == 0) return noContent();
  if (!zt::SameText(ARequestInfo.ContentType, u"application/json") || !zt::SameText(ARequestInfo.CharSet, u"utf-8")) {
    AResponseInfo.SetResponseNo(400);
    AResponseInfo.ResponseText = u"Bad Request";
    AResponseInfo.ContentLength = 0;
    return;
  }
  const zt::TBytes body(ARequestInfo.PostStream.begin(), ARequestInfo.PostStream.end());
  // A body that never came (chunked and empty) is as empty as a declared one.
  if (body.empty()) return noContent();
  if (fDataLogger->LogDataActive()) fDataLogger->LogDataEx(ARequestInfo.RemoteIP, zt::dtRequest, body);

  zt::TBytes answer;
  try {
    TWBServerClient context;
    context.SCServerClientAlive = [&aclient] { return aclient.CheckClientConnectedAndAlive(); };
    fWurBrdAppData->SCServerClientBaseDataEvent(&context, body, answer);
  } catch (const EWBBadRequest& E) {
    AResponseInfo.SetResponseNo(400);
    AResponseInfo.ResponseText = u"Bad Request";
    AResponseInfo.ContentType = u"text/plain";
    AResponseInfo.CharSet = u"utf-8";
    AResponseInfo.SetContentBytes(zt::U8(E.Message()));
    return;
  }
  if (answer.empty()) return noContent();
  if (fDataLogger->LogDataActive()) fDataLogger->LogDataEx(ARequestInfo.RemoteIP, zt::dtResponse, answer);
  AResponseInfo.SetResponseNo(200);
  AResponseInfo.ContentType = u"application/json";
  AResponseInfo.CharSet = u"utf-8";
  AResponseInfo.SetContentBytes(std::string(answer.begin(), answer.end()));
}

// ---- pickup list ----

void TWurBrdAppServer::DoChangePickupState(zt::TObject*, const String& aPickupID, TPickupState aPickupState) {
  fWurBrdAppData->WBPickLst_SetItem(aPickupID, aPickupState);
}

void TWurBrdAppServer::DoSetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode) {
  fWurBrdAppData->WBPickLst_SetItems(aitems);
}

void TWurBrdAppServer::PickupListChangedWeb(zt::TObject*, TPickupItemSet& alist) {
  if (fwbwebsrv && fwbwebsrv->GetActive()) fwbwebsrv->UpdatePickupItems(&alist);
}

void TWurBrdAppServer::InvokePickupsChanged() { fWurBrdAppData->InvokePickItemListChanged(); }

// ---- media callbacks ----

void TWurBrdAppServer::WebCallBackMedia(const String& amediaid, const String& amediacmd) {
  std::unique_lock lock(fMediaLock);
  ReapMediaCallbacks(lock);
  if (fMediaStopping) return;
  if (static_cast<int>(fMediaThreads.size()) >= WBMaxMediaCallbackThreads) {
    lock.unlock();
    zt::LogText(u"Media callback refused, too many waiting: " + amediacmd, 0);
    return;
  }
  // A record whose thread did not start could never be joined: it goes
  // again, and the command is dropped.
  auto& rec = fMediaThreads.emplace_back();
  try {
    rec.Thread = std::thread([this, &rec, amediaid, amediacmd] {
      MediaCallbackThreadRun(amediaid, amediacmd);
      std::lock_guard done(fMediaLock);
      rec.Done = true;
    });
  } catch (const std::exception& E) {
    fMediaThreads.pop_back();
    lock.unlock();
    zt::LogText(u"Media callback not started: " + amediacmd + u" (" + zt::S(E.what()) + u")", 101);
  }
}

void TWurBrdAppServer::MediaCallbackThreadRun(const String& amediaid, const String& amediacmd) {
  const int delay = zt::StrToIntDef(Field(zt::SplitAt(amediacmd, u';'), 2), 0);
  if (delay > 0) {
    std::unique_lock lock(fMediaLock);
    // Woken early only when the server stops: then the command is dropped.
    if (fMediaWake.wait_for(lock, std::chrono::milliseconds(delay), [this] { return fMediaStopping; })) return;
  }
  try {
    RunMediaCallbackCmd(amediaid, amediacmd);
  } catch (const zt::Exception& E) {
    zt::logExceptionTagged(nullptr, E, u"MediaCallback", 101);
  } catch (const std::exception& E) {
    zt::LogText(u"MediaCallback " + zt::S(E.what()), 101);
  }
}

void TWurBrdAppServer::ReapMediaCallbacks(std::unique_lock<std::mutex>&) {
  for (auto it = fMediaThreads.begin(); it != fMediaThreads.end();) {
    if (!it->Done) {
      ++it;
      continue;
    }
    // A done thread only has to return; it no longer needs the lock.
    it->Thread.join();
    it = fMediaThreads.erase(it);
  }
}

void TWurBrdAppServer::StopMediaCallbacks() {
  std::list<TMediaCallbackThread> threads;
  {
    std::lock_guard lock(fMediaLock);
    fMediaStopping = true;
    // Spliced nodes keep their addresses, which the threads hold.
    threads.splice(threads.end(), fMediaThreads);
  }
  fMediaWake.notify_all();
  for (auto& rec : threads) rec.Thread.join();
}

int TWurBrdAppServer::MediaCallbacksPending() {
  std::unique_lock lock(fMediaLock);
  ReapMediaCallbacks(lock);
  return static_cast<int>(fMediaThreads.size());
}

void TWurBrdAppServer::RunMediaCallbackCmd(const String&, const String& amediacmd) {
  if (amediacmd.empty()) return;
  const auto fields = zt::SplitAt(amediacmd, u';');
  if (!zt::SameText(Field(fields, 1), u"pickup")) return;
  String preparing = Field(fields, 3);
  const String ready = Field(fields, 4);
  const String removed = Field(fields, 5);
  if (zt::IsInDelimitedList(u"clear", preparing, u",")) {
    ClearPickupItems(wbchmStdMode);
    zt::RemoveItemsFromList(u"clear", preparing, u",");
  }
  for (const auto& id : Identifiers(preparing)) fWurBrdAppData->WBPickLst_SetItem(id, psPreparing);
  for (const auto& id : Identifiers(ready)) fWurBrdAppData->WBPickLst_SetItem(id, psReadyForPickup);
  for (const auto& id : Identifiers(removed)) fWurBrdAppData->WBPickLst_SetItem(id, psUnknown);
}

}  // namespace wurbrd
