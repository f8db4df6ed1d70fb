// The language between a board client (the point-of-sale server, the
// manager) and the board server: the JSON envelope that carries a command, a
// result or both (TWurBrdAppJsonCmd), and the board's live data that answers
// such envelopes (TWurBrdAppData).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ZTException.h"
#include "ZTJSON.Utils.h"
#include "ZTObject.h"
#include "ZTString.h"
#include "wurbrdappclasses.h"
#include "wurbrdpickuplist.h"
#include "wurbrdtypes.h"

namespace wurbrd {

using zt::TJSONValuePtr;

enum TSrvCmd_Result { scrUnknown, scrSuccess, scrError, scrNoChange };
inline constexpr std::array<const char16_t*, 4> SrvCmdResultNames = {u"", u"success", u"error", u"nochange"};

// Method indexes: 0 none, 1 "get", 2 "set".
inline constexpr int JsonMethodNone = 0;
inline constexpr int JsonMethodGet = 1;
inline constexpr int JsonMethodSet = 2;
inline constexpr std::array<const char16_t*, 3> JsonMethodNames = {u"", u"get", u"set"};

// A command alone, or an answer: a "success" result and then the command.
enum TWBJsonDataMode { wbjdmCmd, wbjdmResult };

// "get" gives 1, "set" 2 (any case); anything else the default.
int JsonMethodFromName(zt::StringView aname, int adefault);
TSrvCmd_Result SrvCmdResultFromName(zt::StringView aname, TSrvCmd_Result adefault);
zt::String SrvCmdResultToName(TSrvCmd_Result aresult);

// Builds one envelope: {"result": {...}, "command": {...}}, each pair only
// when set. Every builder replaces what it builds.
class TWurBrdAppJsonCmd : public zt::TObject {
 public:
  zt::String ClassName() const override { return u"TWurBrdAppJsonCmd"; }

  void SetCmd_Get_Items();
  void SetCmd_Get_Config();
  void SetCmd_Get_Info();
  void SetCmd_Get_Items_CheckForUpdate(const zt::String& apickuphash, const zt::String& aconfighash,
                                       uint32_t awaittimeout);
  void SetCmd_Set_Item(const zt::String& aPickupId, TPickupState aState);
  // The envelope takes the data; none gives a command without "data".
  void SetCmd_Set_Items_JSONData(TJSONValuePtr ajsondata);
  void SetCmd_Set_Items_PickupSet(const TPickupItemSet& apickupset);
  void SetCmd_Set_Config_JSONData(TJSONValuePtr ajsondata);

  void Set_Result(TSrvCmd_Result aresult, const zt::String& atext);
  void Set_ResultEx(TSrvCmd_Result aresult, const zt::String& atext, TJSONValuePtr ajsondata);

  // The envelope text, pure ASCII (\u escapes); may be taken repeatedly.
  zt::String GetJSONData() const;

 private:
  void SetCommandJSON(TJSONValuePtr obj) { int_jsoncmd = std::move(obj); }
  void SetResultJSON(TJSONValuePtr obj) { int_jsonres = std::move(obj); }
  TJSONValue& NewCommand(int amethod, const zt::String& acmd, const zt::String& asubcmd);
  void NewResult(TSrvCmd_Result aresult, const zt::String& atext, TJSONValuePtr adata);

  TJSONValuePtr int_jsoncmd;
  TJSONValuePtr int_jsonres;
};

// Per-request context of the endpoint server.
class TWBServerClient : public zt::TObject {
 public:
  zt::String ClassName() const override { return u"TWBServerClient"; }
  // Given by the endpoint server: whether the request's connection is still
  // connected and alive. Unset counts as alive.
  std::function<bool()> SCServerClientAlive;
};

using TNotifyEvent = std::function<void(zt::TObject* Sender)>;

// A request body that is no envelope at all: not JSON, or JSON that holds
// neither "command" nor "result". The endpoint answers it 400.
class EWBBadRequest : public zt::Exception {
 public:
  using Exception::Exception;
  zt::String ClassName() const override { return u"EWBBadRequest"; }
};

// The board's live data: the pickup list and the appearance, and the
// dispatcher of JSON commands against them. Requests arrive on several
// connection threads at once.
class TWurBrdAppData : public zt::TObject {
 public:
  TWurBrdAppData();
  ~TWurBrdAppData() override;
  zt::String ClassName() const override { return u"TWurBrdAppData"; }

  // Server entry: a request body in, the answer bytes out (empty: no
  // answer). Raises EWBBadRequest for a body that is no envelope, and
  // "Unknown Command", "Unknown Method" and "Unknown Cmd".
  void SCServerClientBaseDataEvent(TWBServerClient* aserverclient, const zt::TBytes& apacketdata,
                                   zt::TBytes& aanswer);
  // Client entry: applies a command carried in a received answer.
  void SCClientBaseDataEvent(zt::TObject* Sender, const zt::TBytes& apacketdata);
  // True when the answer's result is "success"; atext gets its "text".
  static bool SCCheckJsonResult(const zt::TBytes& apacketdata, zt::String& atext);

  // Answer and request texts.
  zt::String GetCmd_Get_Items_CheckForUpdate_Json(TWBJsonDataMode amode, uint32_t awaittimeout);
  zt::String GetCmd_Get_Items_Json();
  zt::String GetCmd_Get_Config_Json();
  zt::String GetCmd_Get_Info_Json();
  zt::String GetCmd_Set_Items_Json(TWBJsonDataMode amode);
  zt::String GetCmd_Set_Config_Json(TWBJsonDataMode amode);
  zt::String GetCmd_Result_GetJson(TSrvCmd_Result aresult, const zt::String& atext);

  // The live pickup list.
  TChangePickupIdStateRes WBPickLst_SetItem(const zt::String& aPickupId, TPickupState aState);
  void WBPickLst_SetItems(const TPickupItemSet& apickupset);
  void LoadPickLstFromFile(const zt::String& afilename, bool aCallListChanged, int aMaxHoursBack);
  void SavePickLstToFile(const zt::String& afilename);
  void GetPickItemListCopy(TPickupItemSet& apcklist);
  void InvokePickItemListChanged();
  zt::String GetPickupsHash();
  // Makes afilename the auto-save file, removes the temporary files of its
  // saves that a kill cut short, and loads it when it exists, dropping
  // pickups older than 24 hours.
  void SetAutoLoadSavePicksFileName(const zt::String& afilename, bool aCallListChanged);

  // The live appearance: an immutable snapshot, replaced as a whole, so a
  // reader (hash, answer, page) always sees one consistent appearance.
  std::shared_ptr<const TWurBrdAppConfig> WurBrdAppConfig() const;
  void SetWurBrdAppConfig(const TWurBrdAppConfig& aconfig);
  zt::String GetConfigHash() const;

  // Runs under the pickup list's lock (see TPickupListThrSafe).
  TPickupListEvent OnPickupListChanged;
  // Installed by the application server before requests arrive.
  void SetOnPickupListChanged_Protected(TPickupListEvent aevent) { fOnPickupListChanged_Protected = std::move(aevent); }
  // After a "set" "config" command changed the appearance.
  TNotifyEvent OnConfigUpdateEvent;

  // The wait step of the long poll.
  static constexpr uint32_t LongPollStepMs = 100;

 private:
  // arequest: the envelope came in a request (from the point-of-sale or
  // another client), not in a board server's answer, so its pickups are
  // checked one by one.
  zt::String ProcessJsonPacket(TWBServerClient* aclient, const TJSONValue* avalue, bool arequest);
  zt::String ProcessCommand(TWBServerClient* aclient, int amethod, const zt::String& acmd,
                            const zt::String& asubcmd, const TJSONValue* adata, bool arequest);
  zt::String ProcessSetItem(const TJSONValue* adata);
  zt::String ProcessCheckForUpdate(TWBServerClient* aclient, const TJSONValue* adata);
  zt::String SetConfigAnswer(TWBJsonDataMode amode, const TWurBrdAppConfig& aconfig);
  void PickupListChanged(zt::TObject* Sender, TPickupItemSet& alist);

  std::unique_ptr<TPickupListThrSafe> fWBPickLst;
  mutable std::mutex fConfigLock;  // guards only the swap of the snapshot
  std::shared_ptr<const TWurBrdAppConfig> fWurBrdAppConfig;
  TPickupListEvent fOnPickupListChanged_Protected;
};

}  // namespace wurbrd
