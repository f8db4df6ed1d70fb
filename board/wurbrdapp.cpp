/*
 * Two layers share this file. TWurBrdAppBase keeps the application state under its own lock, logs
 * it and reports changes through OnUpdateStatus. Its pickup calls are forwarded to the Do*
 * methods. TWurBrdAppClientBase sends JSON commands over one HTTP client: PrepareRequest sets the
 * token, the certificate pin, the host and the body. Asynchronous answers come back through
 * ClientReceivedData and ClientStatus. OutcomeIsLatest ranks every outcome by request number, so
 * an older request that answers late cannot overwrite newer state. CommandFailedHere ranks a local
 * failure after every request sent so far.
 */
#include "wurbrdapp.h"

#include <algorithm>

#include "WurloSecurity.h"
#include "ZTLogBase.h"
#include "ZTLogLogger.h"
#include "ZTSSLHelperCommon.h"
#include "ZTSysUtils.h"
#include "ZTFormat.h"
#include "wurbrdappsrv.h"

namespace wurbrd {

using zt::String;

TWurBrdAppBase::TWurBrdAppBase() : fWurBrdAppData(std::make_unique<TWurBrdAppData>()) {}

TWurBrdAppBase::~TWurBrdAppBase() = default;

// The line is logged on every call, even when the state is unchanged. OnUpdateStatus fires only
// when one of the four values actually changes.
void TWurBrdAppBase::SetAppState(TWurBrdAppState astate, bool alog, const String& aheader, const String& apublictext,
                                 const String& aerrortext) {
  if (alog) {
    String line = aheader;
    if (!apublictext.empty()) line += u", " + apublictext;
    if (!aerrortext.empty()) line += u", " + aerrortext;
    zt::LogText(line, astate == wbasError ? 4 : 0);
  }
  {
    std::lock_guard lock(fStateLock);
    if (astate == fRT_WurBrdAppState && aheader == fRT_WurBrdAppStateHeader &&
        apublictext == fRT_WurBrdAppStateTextPublic && aerrortext == fRT_WurBrdAppStateTextError)
      return;
    fRT_WurBrdAppState = astate;
    fRT_WurBrdAppStateHeader = aheader;
    fRT_WurBrdAppStateTextPublic = apublictext;
    fRT_WurBrdAppStateTextError = aerrortext;
  }
  // The callback runs after the lock is released. The getters take the same non-recursive mutex,
  // so a callback that reads the state would deadlock if it ran inside the lock.
  if (OnUpdateStatus) OnUpdateStatus(this);
}

// Each getter locks on its own. Reading the header and then a text can therefore mix two different
// states.
TWurBrdAppState TWurBrdAppBase::RT_WurBrdAppState() const {
  std::lock_guard lock(fStateLock);
  return fRT_WurBrdAppState;
}

String TWurBrdAppBase::RT_WurBrdAppStateHeader() const {
  std::lock_guard lock(fStateLock);
  return fRT_WurBrdAppStateHeader;
}

String TWurBrdAppBase::RT_WurBrdAppStateTextPublic() const {
  std::lock_guard lock(fStateLock);
  return fRT_WurBrdAppStateTextPublic;
}

String TWurBrdAppBase::RT_WurBrdAppStateTextError() const {
  std::lock_guard lock(fStateLock);
  return fRT_WurBrdAppStateTextError;
}

void TWurBrdAppBase::ChangePickupState(zt::TObject* Sender, const String& aPickupID, TPickupState aPickupState) {
  DoChangePickupState(Sender, aPickupID, aPickupState);
}

void TWurBrdAppBase::SetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode) {
  DoSetPickupItems(aitems, amode);
}

// The empty set goes through SetPickupItems, so the mode rules apply as usual. With
// wbchmLocalDataOnly only the local list is emptied; in any other mode a set-items command with no
// items is sent.
void TWurBrdAppBase::ClearPickupItems(TWurBrdChangeMode amode) {
  auto empty = zt::MakeObj<TPickupItemSet>();
  SetPickupItems(*empty, amode);
}

// ---- TWurBrdAppClientBase

TWurBrdAppClientBase::TWurBrdAppClientBase()
    : fWBSettings_Client(zt::MakeObj<TWurBrdSettings_Client>()),
      fintwbclient(std::make_unique<zt::TSCClientHTTPNet>()) {
  auto& c = *fintwbclient;
  c.OnClientReceivedData = [this](zt::TObject* Sender, zt::TContentDataRsp& adata) { ClientReceivedData(Sender, adata); };
  c.OnClientStatusEvent = [this](zt::TObject* Sender, zt::TSCClientStatus astate, const String& atext) {
    ClientStatus(Sender, astate, atext);
  };
  // Requests always use SSL. The port and the endpoint path are the board defaults, and the host
  // is set per request in PrepareRequest.
  c.SCClientHTTPOpts = {zt::scchoSyncDataEvent, zt::scchoUseSSL};
  c.SCDefaultPort = WBEndpointPortDef;
  c.SetHttpEndPoint(WBEndpointPath);
  c.SCClientReadTimeout = 2000;
  c.SCClientConnectTimeout = 3000;
}

TWurBrdAppClientBase::~TWurBrdAppClientBase() {
  // The HTTP client goes first: nothing of it runs afterwards.
  fintwbclient.reset();
  fWBSettings_Client.reset();
}

void TWurBrdAppClientBase::SetSecurityXmlBeside(const String& asettingsfile) {
  WBClientSecurityXml = zt::ExtractFilePath(asettingsfile) + WBSecurityXmlFileName;
}

void TWurBrdAppClientBase::WBClientDisconnect() { fintwbclient->SCClientDisconnect(); }

// A non-empty name turns on logging of the request and response data with byte sizes. An empty
// name only turns that option off.
void TWurBrdAppClientBase::SetLogDataFilename(const String& afilename) {
  auto& logger = fintwbclient->DataLogger();
  logger.SetLogDataFileName(afilename);
  if (!afilename.empty()) {
    logger.LoggerOptions = zt::TLoggerOptions{zt::ldoLogBytesSize};
    fintwbclient->SCClientHTTPOpts.Include(zt::scchoLogReqRespData);
  } else {
    fintwbclient->SCClientHTTPOpts.Exclude(zt::scchoLogReqRespData);
  }
}

// On failure it returns false, fills atext, sets the error state and ranks the failure through
// CommandFailedHere. Only the certificate-store check and SCCheckSettings can fail.
bool TWurBrdAppClientBase::PrepareRequest(const String& ajson, zt::TContentDataReq& arequest, String& atext) {
  atext.clear();
  auto& c = *fintwbclient;
  const auto& settings = *fWBSettings_Client;
  // Scrambled with the key of the settings this client works for, which is
  // the key the board server reading them unscrambles with.
  String token;
  // When the settings hold no secured auth data, the fixed unsecure token is sent instead.
  if (settings.WBAGetAuthSecuredData(false, token))
    token = SecurityCodeEncode(token, settings.WBScramblerKey);
  else
    token = WBClientUnsecureToken;
  c.SCClientAuthHashTokenEnc = token;
  c.SCClientHTTPOpts.Exclude(zt::scchoSSLForceVerifyAccepted);

  // The server must present the certificate of the store: a name alone
  // would let any self-signed certificate with that name take the token.
  // A request sent earlier keeps the settings it was sent with.
  String pin;
  if (!settings.WBAppOpts.Contains(wbaoDontCheckCIH)) {
    // If no store was set beside the settings file, the file of that name in the settings folder
    // is used.
    const String store = WBClientSecurityXml.empty() ? zt::GetSettingsDir() + WBSecurityXmlFileName : WBClientSecurityXml;
    String reason;
    if (!zt::GetSecurityXmlCertPin(store, pin, reason)) {
      // This is ranked before the error state is set. An answer still arriving for an earlier
      // request then loses to this error in OutcomeIsLatest.
      CommandFailedHere();
      SetAppState(wbasError, true, WBStateNotConnected, reason, String());
      atext = reason;
      return false;
    }
  }
  // Hash checking is cleared, so the pin is the only certificate check. With wbaoDontCheckCIH the
  // pin stays empty.
  c.SCClientCertInfoCheckHashMode = zt::cihmNone;
  c.SCClientCertInfoCheckHashData.clear();
  c.SCClientCertPinSHA256 = pin;

  // The host is reassigned only when it differs from the current one.
  if (c.SCHostAddress() != settings.WBClientHostAddress) c.SetSCHostAddress(settings.WBClientHostAddress);
  String detail;
  if (!c.SCCheckSettings(atext, detail)) {
    CommandFailedHere();
    SetAppState(wbasError, true, WBStateNotConnected, atext, detail);
    return false;
  }
  const std::string body = zt::U8(ajson);
  arequest.DataBytes.assign(body.begin(), body.end());
  arequest.DataContentType = u"application/json";
  arequest.DataCharset = u"utf-8";
  return true;
}

// A true result only means the request was handed to the client. Its outcome arrives later through
// ClientReceivedData or ClientStatus.
bool TWurBrdAppClientBase::SendJsonAsync(const String& ajson, int32_t atimeout) {
  zt::TContentDataReq req;
  String text;
  if (!PrepareRequest(ajson, req, text)) return false;
  fintwbclient->ClientSendRequestAsync(req, atimeout);
  // The transfer event codes used in this file are 0 before sending, 1 after the data was taken
  // and 2 on a client error.
  DoTransferEvent(this, 0);
  return true;
}

// Never raises: an exception of any kind is the failure text and the error
// state.
bool TWurBrdAppClientBase::SendJsonSync(const String& ajson, int32_t atimeout, String& atext) {
  // This flag separates a failure inside the send from a failure in preparing the request or
  // checking the answer.
  bool sending = false;
  try {
    zt::TContentDataReq req;
    if (!PrepareRequest(ajson, req, atext)) return false;
    DoTransferEvent(this, 0);
    zt::TContentDataRsp rsp;
    sending = true;
    fintwbclient->ClientSendRequestSync(req, rsp, atimeout);
    sending = false;
    // A rejected answer returns its text in atext but leaves the application state as it was.
    if (!CheckResponse(rsp, atext)) return false;
    return TWurBrdAppData::SCCheckJsonResult(rsp.DataBytes, atext);
  } catch (...) {
    atext = zt::CurrentExceptionMessage();
    // A failed send has set the error state through its status already.
    if (!sending) {
      try {
        CommandFailedHere();
        SetAppState(wbasError, true, WBStateNotConnected, WBClientConnectionError, atext);
      } catch (...) {
        // the text above is all that is left
      }
    }
    return false;
  }
}

// A 204 is accepted without a body. Any other code except 200 returns the response text. A 200
// must carry a non-empty body, JSON content and the utf-8 charset, compared case-insensitively;
// the first check that fails sets the text.
bool TWurBrdAppClientBase::CheckResponse(const zt::TContentDataRsp& aresponse, String& atext) {
  atext.clear();
  if (aresponse.ResponseCode == 204) return true;
  if (aresponse.ResponseCode != 200) {
    atext = aresponse.ResponseText;
    return false;
  }
  if (aresponse.DataBytes.empty())
    atext = WBClientEmptyAnswer;
  else if (!zt::SameText(aresponse.DataContentType, u"application/json"))
    atext = WBClientBadContentType;
  else if (!zt::SameText(aresponse.DataCharset, u"utf-8"))
    atext = WBClientBadCharset;
  return atext.empty();
}

void TWurBrdAppClientBase::ClientReceivedData(zt::TObject* Sender, zt::TContentDataRsp& adata) {
  // The request number is read at the start, so both reports below are judged against the request
  // that produced this event.
  const uint64_t request = zt::TSCClientHTTPCommon::EventRequestNr();
  String text;
  if (CheckResponse(adata, text)) {
    try {
      // Only zt::Exception is caught here, and a data error ends the call before the transfer
      // event.
      WurBrdAppData().SCClientBaseDataEvent(Sender, adata.DataBytes);
    } catch (const zt::Exception& e) {
      // An answer the data cannot take must not end the main loop.
      if (OutcomeIsLatest(request))
        SetAppState(wbasError, true, WBStateNotConnected, String(WBClientConnectionError) + u": " + e.Message(),
                    e.Message());
      return;
    }
    DoTransferEvent(Sender, 1);
  } else if (OutcomeIsLatest(request)) {
    SetAppState(wbasError, true, WBStateNotConnected, String(WBClientConnectionError) + u": " + text, text);
  }
}

void TWurBrdAppClientBase::ClientStatus(zt::TObject* Sender, zt::TSCClientStatus astate, const String& atext) {
  const uint64_t request = zt::TSCClientHTTPCommon::EventRequestNr();
  if (astate == zt::sccsReceived) {
    // An older request that answers late cannot turn a newer error back to OK.
    if (OutcomeIsLatest(request) && RT_WurBrdAppState() != wbasOK)
      SetAppState(wbasOK, false, WBStateConnected, String(), String());
  } else if (astate == zt::sccsError) {
    DoTransferEvent(Sender, 2);
    if (OutcomeIsLatest(request)) SetAppState(wbasError, true, WBStateNotConnected, WBClientConnectionError, atext);
  }
}

// A request number of 0 is always accepted. Any other number is accepted when it is at least the
// highest seen, which then becomes that number. Equal numbers pass, so the status and data events
// of one request both apply. For example, after request 6 has reported, a late answer of request 5
// is ignored.
bool TWurBrdAppClientBase::OutcomeIsLatest(uint64_t arequest) {
  if (arequest == 0) return true;
  std::lock_guard lock(fOutcomeLock);
  if (arequest < fStateRequestNr) return false;
  fStateRequestNr = arequest;
  return true;
}

// With 4 requests sent, the floor becomes at least 5. Answers of requests 1 to 4 are then dropped,
// while the answer of the next request, 5, is still accepted. std::max keeps the floor from moving
// backwards.
void TWurBrdAppClientBase::CommandFailedHere() {
  // Ranked after every request sent so far, before the next one.
  const uint64_t next = fintwbclient->RequestsSent() + 1;
  std::lock_guard lock(fOutcomeLock);
  fStateRequestNr = std::max(fStateRequestNr, next);
}

void TWurBrdAppClientBase::SCCliCmdCLient_Get_Items() { SendJsonAsync(WurBrdAppData().GetCmd_Get_Items_Json(), 0); }

void TWurBrdAppClientBase::SCCliCmdCLient_Get_Config() { SendJsonAsync(WurBrdAppData().GetCmd_Get_Config_Json(), 0); }

void TWurBrdAppClientBase::SCCliCmdCLient_Set_Config() {
  SendJsonAsync(WurBrdAppData().GetCmd_Set_Config_Json(wbjdmCmd), 0);
}

void TWurBrdAppClientBase::SCCliCmdCLient_Get_Info() { SendJsonAsync(WurBrdAppData().GetCmd_Get_Info_Json(), 0); }

void TWurBrdAppClientBase::SCCliCmdCLient_CheckForUpdate() {
  const int32_t wait = fWBSettings_Client->WBClientItemsCheckTimeout;
  // The server may hold the request for up to wait, so the local timeout adds wait to the connect
  // and read times. With the constructor's values and a wait of 10000, that gives 3000 + 2000 +
  // 10000 = 15000.
  const int32_t timeout = fintwbclient->SCClientConnectTimeout + fintwbclient->SCClientReadTimeout + wait;
  SendJsonAsync(WurBrdAppData().GetCmd_Get_Items_CheckForUpdate_Json(wbjdmCmd, static_cast<uint32_t>(wait)),
                timeout);
}

bool TWurBrdAppClientBase::SCCliCmdCLient_Set_Config_Sync(String& atext) {
  return SendJsonSync(WurBrdAppData().GetCmd_Set_Config_Json(wbjdmCmd), 0, atext);
}

bool TWurBrdAppClientBase::SCCliCmdCLient_Get_Info_Sync(String& atext) {
  return SendJsonSync(WurBrdAppData().GetCmd_Get_Info_Json(), 0, atext);
}

bool TWurBrdAppClientBase::WBTestConnection(zt::TObject* /*Sender*/, String& aerrstr) {
  String detail;
  bool ok = false;
  try {
    ok = SCCliCmdCLient_Get_Info_Sync(detail);
  } catch (...) {
    ok = false;
    detail = zt::CurrentExceptionMessage();
  }
  // One of two fixed messages is chosen by the outcome, with the client's host address filled in.
  // Any detail from the send follows after a blank line.
  aerrstr = zt::Format(ok ? u"Wurlo Board Server na adrese [%s] byl nalezen a odpovídá"
                          : u"Wurlo Board Server na adrese [%s] neodpovídá nebo odmítl připojení",
                       {fWBSettings_Client->WBClientHostAddress});
  if (!detail.empty()) aerrstr += u"\r\n\r\n" + detail;
  return ok;
}

void TWurBrdAppClientBase::DoChangePickupState(zt::TObject* /*Sender*/, const String& aPickupID,
                                               TPickupState aPickupState) {
  // Without wbaoClientAllowChange the call raises and nothing is sent.
  if (!fWBSettings_Client->WBAppOpts.Contains(wbaoClientAllowChange)) throw zt::Exception(WBClientChangeNotAllowed);
  TWurBrdAppJsonCmd cmd;
  cmd.SetCmd_Set_Item(aPickupID, aPickupState);
  SendJsonAsync(cmd.GetJSONData(), 0);
}

void TWurBrdAppClientBase::DoSetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode) {
  // In local-only mode the data changes here and no command reaches the server.
  if (amode == wbchmLocalDataOnly) {
    WurBrdAppData().WBPickLst_SetItems(aitems);
    return;
  }
  TWurBrdAppJsonCmd cmd;
  cmd.SetCmd_Set_Items_PickupSet(aitems);
  SendJsonAsync(cmd.GetJSONData(), 0);
}

}  // namespace wurbrd
