// The root of a board application, shared by the board server and a board
// client: it owns the board's live data and keeps the application's state
// with its status texts, which it logs and announces when they change.
#pragma once
#include <functional>
#include <memory>
#include <mutex>

#include "Net.ZTSrvCli.ClientHTTP.h"
#include "ZTObject.h"
#include "ZTString.h"
#include "wurbrdappclasses.h"
#include "wurbrdappdata.h"
#include "wurbrdpickuplist.h"
#include "wurbrdtypes.h"

namespace wurbrd {

enum TWurBrdAppState { wbasNotSet, wbasOK, wbasInitializing, wbasError };

// wbchmStdMode changes the list and tells the server; wbchmLocalDataOnly
// changes only the local list (a client's view).
enum TWurBrdChangeMode { wbchmStdMode, wbchmLocalDataOnly };

class TWurBrdAppBase : public zt::TObject {
 public:
  TWurBrdAppBase();
  ~TWurBrdAppBase() override;
  zt::String ClassName() const override { return u"TWurBrdAppBase"; }

  TWurBrdAppData& WurBrdAppData() { return *fWurBrdAppData; }

  // When alog: one log line (error number 4 for wbasError, so error states
  // reach the service manager). Stores the four values and fires
  // OnUpdateStatus only when one of them differs.
  void SetAppState(TWurBrdAppState astate, bool alog, const zt::String& aheader, const zt::String& apublictext,
                   const zt::String& aerrortext);

  TWurBrdAppState RT_WurBrdAppState() const;
  zt::String RT_WurBrdAppStateHeader() const;
  zt::String RT_WurBrdAppStateTextPublic() const;
  zt::String RT_WurBrdAppStateTextError() const;

  void ChangePickupState(zt::TObject* Sender, const zt::String& aPickupID, TPickupState aPickupState);
  void SetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode);
  void ClearPickupItems(TWurBrdChangeMode amode);

  TNotifyEvent OnUpdateStatus;

 protected:
  virtual void DoChangePickupState(zt::TObject* Sender, const zt::String& aPickupID, TPickupState aPickupState) = 0;
  virtual void DoSetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode) = 0;

  std::unique_ptr<TWurBrdAppData> fWurBrdAppData;

 private:
  // The state is set from the service thread and read by status readers.
  mutable std::mutex fStateLock;
  TWurBrdAppState fRT_WurBrdAppState = wbasNotSet;
  zt::String fRT_WurBrdAppStateHeader;
  zt::String fRT_WurBrdAppStateTextPublic;
  zt::String fRT_WurBrdAppStateTextError;
};

// Texts of the board client.
inline constexpr const char16_t* WBClientConnectionError = u"Chyba připojení";
inline constexpr const char16_t* WBClientEmptyAnswer = u"Prázdná data odpovědi";
inline constexpr const char16_t* WBClientBadContentType = u"Chybná data odpovědi  (ct)";
inline constexpr const char16_t* WBClientBadCharset = u"Chybná data odpovědi (chs)";
inline constexpr const char16_t* WBClientChangeNotAllowed = u"Error ChangePickupState not allowed";
inline constexpr const char16_t* WBClientUnsecureToken = u"unsecure";

// The client side of the board protocol: a local copy of the board data and
// JSON commands to a board server's endpoint over HTTPS, with the Bearer
// token of the security code. The server must present the first certificate
// of the certificate store WBClientSecurityXml (by default
// "security_server.xml" in the settings folder): the token unscrambles to
// the security code, so it goes to no other server.
//
// Use from the main thread: set WBSettings_Client() (host address, code,
// options, and WBScramblerKey: the key of the settings file the server
// reads), the store, and the appearance in WurBrdAppData(), then send.
class TWurBrdAppClientBase : public TWurBrdAppBase {
 public:
  TWurBrdAppClientBase();
  ~TWurBrdAppClientBase() override;
  zt::String ClassName() const override { return u"TWurBrdAppClientBase"; }

  TWurBrdSettings_Client& WBSettings_Client() { return *fWBSettings_Client; }
  zt::TSCClientHTTPNet& intwbclient() { return *fintwbclient; }
  // The store beside a settings file: the one the board server reading that
  // file presents its certificate from.
  void SetSecurityXmlBeside(const zt::String& asettingsfile);
  zt::String WBClientSecurityXml;

  void WBClientDisconnect();
  // A non-empty name logs request and answer sizes into that file.
  void SetLogDataFilename(const zt::String& afilename);

  // Asynchronous: the answer is applied to the local data on the main thread.
  void SCCliCmdCLient_Get_Items();
  void SCCliCmdCLient_Get_Config();
  void SCCliCmdCLient_Set_Config();
  void SCCliCmdCLient_Get_Info();
  void SCCliCmdCLient_CheckForUpdate();
  // Synchronous: true when the answer's result is "success"; atext gets the
  // result's text, or why nothing was sent or the transport failed. Never
  // raises.
  bool SCCliCmdCLient_Set_Config_Sync(zt::String& atext);
  bool SCCliCmdCLient_Get_Info_Sync(zt::String& atext);
  // "Wurlo Board Server na adrese [...] ..." with the detail below it.
  bool WBTestConnection(zt::TObject* Sender, zt::String& aerrstr);

  // Whether an answer is one the protocol takes; the reason when not.
  static bool CheckResponse(const zt::TContentDataRsp& aresponse, zt::String& atext);

 protected:
  void DoChangePickupState(zt::TObject* Sender, const zt::String& aPickupID, TPickupState aPickupState) override;
  void DoSetPickupItems(const TPickupItemSet& aitems, TWurBrdChangeMode amode) override;
  // 0 sent, 1 received, 2 error.
  virtual void DoTransferEvent(zt::TObject* /*Sender*/, int /*akind*/) {}

 private:
  bool PrepareRequest(const zt::String& ajson, zt::TContentDataReq& arequest, zt::String& atext);
  bool SendJsonAsync(const zt::String& ajson, int32_t atimeout);
  bool SendJsonSync(const zt::String& ajson, int32_t atimeout, zt::String& atext);
  void ClientReceivedData(zt::TObject* Sender, zt::TContentDataRsp& adata);
  void ClientStatus(zt::TObject* Sender, zt::TSCClientStatus astate, const zt::String& atext);
  // The state follows the requests in the order they were sent, whatever
  // order their outcomes arrive in: false when a request sent after
  // arequest has set it already (0: not a request's).
  bool OutcomeIsLatest(uint64_t arequest);
  // A command that failed before or after its request: no outcome of a
  // request sent before it sets the state afterwards.
  void CommandFailedHere();

  std::unique_ptr<TWurBrdSettings_Client> fWBSettings_Client;
  std::unique_ptr<zt::TSCClientHTTPNet> fintwbclient;
  std::mutex fOutcomeLock;
  // The number of the request whose outcome the state shows.
  uint64_t fStateRequestNr = 0;
};

}  // namespace wurbrd
