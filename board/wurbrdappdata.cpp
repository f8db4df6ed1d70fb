/*
 * Converts JSON envelopes to and from the board's live state. The anonymous helpers read members
 * without failing on a null, non-object or missing value, so a malformed envelope yields empty
 * text or a null pointer instead of an exception. TWurBrdAppJsonCmd keeps the command object and
 * the result object separately and joins them only when GetJSONData produces the text.
 * TWurBrdAppData wraps the thread-safe pickup list and a swap-on-write appearance snapshot. Its
 * entries parse the bytes, and ProcessJsonPacket checks the envelope before ProcessCommand
 * dispatches on method and cmd, returning either an answer text or an empty string for no answer.
 */
#include "wurbrdappdata.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "ZTFormat.h"
#include "ZTJSON.Utils.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"

namespace wurbrd {

using zt::String;

namespace {

// The text of a scalar member as the point-of-sale may send it: a string,
// or a number or Boolean as JSON writes it.
bool MemberText(const TJSONValue* obj, const char* name, String& text) {
  // The text is cleared first so that a false return leaves it empty; ProcessSetItem formats that
  // empty text into its error message.
  text.clear();
  if (obj == nullptr || !obj->is_object()) return false;
  auto it = obj->find(name);
  return it != obj->end() && zt::JSONScalarToText(*it, text);
}

// Unlike MemberText, only a JSON string counts here: a number under the name gives the same empty
// string as a missing member.
String StrMember(const TJSONValue* obj, const char* name) {
  if (obj == nullptr || !obj->is_object()) return String();
  auto it = obj->find(name);
  if (it == obj->end() || !it->is_string()) return String();
  return zt::S(it->get_ref<const std::string&>());
}

// The returned pointer points into obj and stays valid only while obj lives unchanged; a null
// result lets calls nest, as in Member(Member(v, "command"), "data").
const TJSONValue* Member(const TJSONValue* obj, const char* name) {
  if (obj == nullptr || !obj->is_object()) return nullptr;
  auto it = obj->find(name);
  return it == obj->end() ? nullptr : &*it;
}

// The identifier and state of one pickup as a request gives it ("set"
// "item", each element of "set" "items"): true when the identifier is not
// empty and the state is one that a pickup can be set to.
bool ReadPickupIdState(const TJSONValue* obj, String& id, String& stateText, TPickupState& state) {
  MemberText(obj, "id_pickup", id);
  MemberText(obj, "state", stateText);
  // With psUnknown as the default, an unrecognised name fails, and a name that maps to psUnknown
  // is rejected as well.
  state = PickupStateFromName(stateText, psUnknown);
  return state != psUnknown && !id.empty();
}

// Every element of a pickup set's "items" is a pickup that "set" "item"
// would accept.
bool AllItemsArePickups(const TJSONValue& aset) {
  // An empty "items" passes, so a request whose list is empty is accepted and empties the board.
  String id, stateText;
  TPickupState state = psUnknown;
  for (const auto& element : aset.at("items"))
    if (!ReadPickupIdState(&element, id, stateText, state)) return false;
  return true;
}

// Milliseconds: a whole number 0 to 2^32 - 1 (larger ones are cut to it);
// negative, fractional below 0 or non-numeric values count as 0.
uint32_t WaitTimeoutFrom(const TJSONValue* v) {
  if (v == nullptr) return 0;
  constexpr uint64_t kMax = UINT32_MAX;
  // The unsigned test must come first because the JSON library also counts an unsigned number as
  // an integer; only negative integers reach the next test.
  if (v->is_number_unsigned()) return static_cast<uint32_t>(std::min<uint64_t>(v->get<uint64_t>(), kMax));
  if (v->is_number_integer()) return 0;  // negative
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (!std::isfinite(d) || d <= 0) return 0;
    return d >= static_cast<double>(kMax) ? UINT32_MAX : static_cast<uint32_t>(d);
  }
  return 0;
}

String U8Text(const std::string& s) { return zt::S(s); }

// Produces the UTF-8 bytes that form the HTTP answer body.
zt::TBytes TextToUtf8Bytes(const String& text) {
  const std::string u = zt::U8(text);
  return zt::TBytes(u.begin(), u.end());
}

// These command words are compared case-insensitively in ProcessCommand.
const char16_t* const CmdItems = u"items";
const char16_t* const CmdItem = u"item";
const char16_t* const CmdInfo = u"info";
const char16_t* const CmdConfig = u"config";
const char16_t* const SubCmdCheckForUpdate = u"checkforupdate";

const char16_t* const MsgUnknownCommand = u"Unknown Command";
const char16_t* const MsgUnknownMethod = u"Unknown Method";
const char16_t* const MsgUnknownCmd = u"Unknown Cmd";
// The first %s gets the pickup identifier and the second the state text as sent, either of which
// may be empty.
const char16_t* const MsgUnknownPickupState = u"Neznámý stav pro pickup [%s] (%s)";
const char16_t* const MsgBadPickupSet = u"Chybná data seznamu pickupů";
const char16_t* const MsgBadConfig = u"Chybná data konfigurace";
const char16_t* const MsgBodyNotJson = u"Request body is not JSON";
const char16_t* const MsgBodyNoEnvelope = u"Request body holds neither \"command\" nor \"result\"";
const char16_t* const LogClientVerified = u"Ověření klienta: OK";
const char16_t* const TextClientVerified = u"Klient byl ověřen";

// The framework's code of a service message.
constexpr int32_t ServiceMessageErrNr = -1;

}  // namespace

// ---- Name lookups ----

int JsonMethodFromName(zt::StringView aname, int adefault) {
  // The comparison ignores case, and the returned constant is also the index into JsonMethodNames.
  if (zt::SameText(aname, JsonMethodNames[JsonMethodGet])) return JsonMethodGet;
  if (zt::SameText(aname, JsonMethodNames[JsonMethodSet])) return JsonMethodSet;
  return adefault;
}

// A name's position in SrvCmdResultNames is its enum value, so the array must stay in the order of
// TSrvCmd_Result.
TSrvCmd_Result SrvCmdResultFromName(zt::StringView aname, TSrvCmd_Result adefault) {
  for (size_t i = 0; i < SrvCmdResultNames.size(); ++i)
    if (zt::SameText(aname, SrvCmdResultNames[i])) return static_cast<TSrvCmd_Result>(i);
  return adefault;
}

// Indexes the array directly, so aresult must be one of the four enum values.
String SrvCmdResultToName(TSrvCmd_Result aresult) { return SrvCmdResultNames[aresult]; }

// ---- TWurBrdAppJsonCmd ----

TJSONValue& TWurBrdAppJsonCmd::NewCommand(int amethod, const String& acmd, const String& asubcmd) {
  // Each call builds a fresh object that replaces the stored command; the returned reference lets
  // callers add "data" and lasts until the next command is set.
  auto cmd = std::make_unique<TJSONValue>(TJSONValue::object());
  (*cmd)["method"] = zt::U8(JsonMethodNames.at(amethod));
  (*cmd)["cmd"] = zt::U8(acmd);
  if (!asubcmd.empty()) (*cmd)["subcmd"] = zt::U8(asubcmd);
  SetCommandJSON(std::move(cmd));
  return *int_jsoncmd;
}

// The result is stored apart from the command so that one envelope can carry both, as the
// wbjdmResult answers do.
void TWurBrdAppJsonCmd::NewResult(TSrvCmd_Result aresult, const String& atext, TJSONValuePtr adata) {
  auto res = std::make_unique<TJSONValue>(TJSONValue::object());
  (*res)["res"] = zt::U8(SrvCmdResultToName(aresult));
  (*res)["text"] = zt::U8(atext);
  if (adata) (*res)["data"] = std::move(*adata);
  SetResultJSON(std::move(res));
}

void TWurBrdAppJsonCmd::SetCmd_Get_Items() { NewCommand(JsonMethodGet, CmdItems, String()); }
void TWurBrdAppJsonCmd::SetCmd_Get_Config() { NewCommand(JsonMethodGet, CmdConfig, String()); }
void TWurBrdAppJsonCmd::SetCmd_Get_Info() { NewCommand(JsonMethodGet, CmdInfo, String()); }

// Gives
// {"method":"get","cmd":"items","subcmd":"checkforupdate","data":{"itemshash":…,"confighash":…,"waittimeout":…}},
// which ProcessCheckForUpdate reads on the server.
void TWurBrdAppJsonCmd::SetCmd_Get_Items_CheckForUpdate(const String& apickuphash, const String& aconfighash,
                                                       uint32_t awaittimeout) {
  TJSONValue& cmd = NewCommand(JsonMethodGet, CmdItems, SubCmdCheckForUpdate);
  TJSONValue data = TJSONValue::object();
  data["itemshash"] = zt::U8(apickuphash);
  data["confighash"] = zt::U8(aconfighash);
  data["waittimeout"] = awaittimeout;
  cmd["data"] = std::move(data);
}

void TWurBrdAppJsonCmd::SetCmd_Set_Item(const String& aPickupId, TPickupState aState) {
  TJSONValue& cmd = NewCommand(JsonMethodSet, CmdItem, String());
  TJSONValue data = TJSONValue::object();
  data["id_pickup"] = zt::U8(aPickupId);
  // The state goes by name, so the receiver maps it back with PickupStateFromName.
  data["state"] = zt::U8(PickupStateToName(aState));
  cmd["data"] = std::move(data);
}

void TWurBrdAppJsonCmd::SetCmd_Set_Items_JSONData(TJSONValuePtr ajsondata) {
  TJSONValue& cmd = NewCommand(JsonMethodSet, CmdItems, String());
  if (ajsondata) cmd["data"] = std::move(*ajsondata);
}

void TWurBrdAppJsonCmd::SetCmd_Set_Items_PickupSet(const TPickupItemSet& apickupset) {
  auto data = std::make_unique<TJSONValue>(TJSONValue::object());
  // Writes the shape that SetItemsFromJSON reads back in ProcessCommand's "set" "items" branch.
  apickupset.AddItemsToJSON(*data);
  SetCmd_Set_Items_JSONData(std::move(data));
}

void TWurBrdAppJsonCmd::SetCmd_Set_Config_JSONData(TJSONValuePtr ajsondata) {
  TJSONValue& cmd = NewCommand(JsonMethodSet, CmdConfig, String());
  if (ajsondata) cmd["data"] = std::move(*ajsondata);
}

void TWurBrdAppJsonCmd::Set_Result(TSrvCmd_Result aresult, const String& atext) {
  NewResult(aresult, atext, nullptr);
}

void TWurBrdAppJsonCmd::Set_ResultEx(TSrvCmd_Result aresult, const String& atext, TJSONValuePtr ajsondata) {
  NewResult(aresult, atext, std::move(ajsondata));
}

String TWurBrdAppJsonCmd::GetJSONData() const {
  TJSONValue env = TJSONValue::object();
  // Both objects are copied into the envelope, so the stored ones stay intact and the text can be
  // taken again.
  if (int_jsonres) env["result"] = *int_jsonres;
  if (int_jsoncmd) env["command"] = *int_jsoncmd;
  return zt::JSONToText(env);
}

// ---- TWurBrdAppData ----

TWurBrdAppData::TWurBrdAppData()
    : fWBPickLst(std::make_unique<TPickupListThrSafe>()), fWurBrdAppConfig(zt::MakeObj<TWurBrdAppConfig>()) {
  // The list's change event runs through PickupListChanged so that both handlers see every change;
  // the lambda captures this, which the list, as a member, cannot outlive.
  fWBPickLst->OnListChanged = [this](zt::TObject* Sender, TPickupItemSet& alist) { PickupListChanged(Sender, alist); };
}

TWurBrdAppData::~TWurBrdAppData() = default;

void TWurBrdAppData::PickupListChanged(zt::TObject* Sender, TPickupItemSet& alist) {
  // The public handler runs before the protected one, and an unset handler is skipped.
  if (OnPickupListChanged) OnPickupListChanged(Sender, alist);
  if (fOnPickupListChanged_Protected) fOnPickupListChanged_Protected(Sender, alist);
}

// -- live appearance --

std::shared_ptr<const TWurBrdAppConfig> TWurBrdAppData::WurBrdAppConfig() const {
  // The lock is held only while the pointer is copied; a caller then reads its snapshot without
  // the lock, even while a new one is swapped in.
  std::lock_guard lock(fConfigLock);
  return fWurBrdAppConfig;
}

void TWurBrdAppData::SetWurBrdAppConfig(const TWurBrdAppConfig& aconfig) {
  // The copy is built before the lock is taken, so Assign never runs under it, and readers still
  // holding the old snapshot keep it alive.
  std::shared_ptr<TWurBrdAppConfig> fresh = zt::MakeObj<TWurBrdAppConfig>();
  fresh->Assign(aconfig);
  std::lock_guard lock(fConfigLock);
  fWurBrdAppConfig = std::move(fresh);
}

// The hash is taken from a single snapshot, so it matches one whole appearance.
String TWurBrdAppData::GetConfigHash() const { return WurBrdAppConfig()->GetConfigHash(); }

// -- pickup list --

TChangePickupIdStateRes TWurBrdAppData::WBPickLst_SetItem(const String& aPickupId, TPickupState aState) {
  return fWBPickLst->ChangePickupState(this, aPickupId, aState);
}

void TWurBrdAppData::WBPickLst_SetItems(const TPickupItemSet& apickupset) {
  fWBPickLst->SetFromPickupList(this, apickupset);
}

void TWurBrdAppData::LoadPickLstFromFile(const String& afilename, bool aCallListChanged, int aMaxHoursBack) {
  fWBPickLst->LoadPickLstFromFile(afilename, aCallListChanged, aMaxHoursBack);
}

void TWurBrdAppData::SavePickLstToFile(const String& afilename) { fWBPickLst->SavePickLstToFile(afilename); }

void TWurBrdAppData::GetPickItemListCopy(TPickupItemSet& apcklist) { fWBPickLst->GetPickItemListCopy(apcklist); }

void TWurBrdAppData::InvokePickItemListChanged() { fWBPickLst->InvokePickItemListChanged(); }

String TWurBrdAppData::GetPickupsHash() { return fWBPickLst->GetPickupsHash(); }

void TWurBrdAppData::SetAutoLoadSavePicksFileName(const String& afilename, bool aCallListChanged) {
  fWBPickLst->SetLocalDataPickupFileName(afilename);
  fWBPickLst->RemoveLeftoverTempFiles();
  // Leftover temporary files are removed before the load; an empty name or a missing file loads
  // nothing, and pickups older than 24 hours are dropped.
  if (!afilename.empty() && zt::FileExists(afilename)) fWBPickLst->LoadPickLstFromFile(afilename, aCallListChanged, 24);
}

// -- answer texts --

String TWurBrdAppData::GetCmd_Get_Items_CheckForUpdate_Json(TWBJsonDataMode amode, uint32_t awaittimeout) {
  TWurBrdAppJsonCmd env;
  // In wbjdmResult mode a "success" result goes with the command in the same envelope.
  if (amode == wbjdmResult) env.Set_Result(scrSuccess, String());
  env.SetCmd_Get_Items_CheckForUpdate(GetPickupsHash(), GetConfigHash(), awaittimeout);
  return env.GetJSONData();
}

String TWurBrdAppData::GetCmd_Get_Items_Json() {
  TWurBrdAppJsonCmd env;
  env.SetCmd_Get_Items();
  return env.GetJSONData();
}

String TWurBrdAppData::GetCmd_Get_Config_Json() {
  TWurBrdAppJsonCmd env;
  env.SetCmd_Get_Config();
  return env.GetJSONData();
}

String TWurBrdAppData::GetCmd_Get_Info_Json() {
  TWurBrdAppJsonCmd env;
  env.SetCmd_Get_Info();
  return env.GetJSONData();
}

String TWurBrdAppData::GetCmd_Set_Items_Json(TWBJsonDataMode amode) {
  TWurBrdAppJsonCmd env;
  if (amode == wbjdmResult) env.Set_Result(scrSuccess, String());
  auto data = std::make_unique<TJSONValue>(TJSONValue::object());
  // The whole current list is sent as a "set" "items" command, which a receiving client applies
  // through SCClientBaseDataEvent.
  fWBPickLst->AddPickupItemsToJSON(*data);
  env.SetCmd_Set_Items_JSONData(std::move(data));
  return env.GetJSONData();
}

// Takes the appearance as a parameter so that the long poll can answer with the very snapshot
// whose hash it compared.
String TWurBrdAppData::SetConfigAnswer(TWBJsonDataMode amode, const TWurBrdAppConfig& aconfig) {
  TWurBrdAppJsonCmd env;
  if (amode == wbjdmResult) env.Set_Result(scrSuccess, String());
  auto data = std::make_unique<TJSONValue>(TJSONValue::object());
  aconfig.AddToJSON(*data);
  env.SetCmd_Set_Config_JSONData(std::move(data));
  return env.GetJSONData();
}

String TWurBrdAppData::GetCmd_Set_Config_Json(TWBJsonDataMode amode) {
  return SetConfigAnswer(amode, *WurBrdAppConfig());
}

String TWurBrdAppData::GetCmd_Result_GetJson(TSrvCmd_Result aresult, const String& atext) {
  TWurBrdAppJsonCmd env;
  env.Set_Result(aresult, atext);
  return env.GetJSONData();
}

// -- entries --

void TWurBrdAppData::SCServerClientBaseDataEvent(TWBServerClient* aserverclient, const zt::TBytes& apacketdata,
                                                 zt::TBytes& aanswer) {
  // Cleared so that every no-answer path leaves it empty, which the endpoint answers with 204.
  aanswer.clear();
  TJSONValuePtr value = zt::JSONParseBytes(apacketdata);
  // The point-of-sale must be able to tell a body that was not understood
  // from a command that needs no answer.
  if (!value) throw EWBBadRequest(MsgBodyNotJson);
  if (Member(value.get(), "command") == nullptr && Member(value.get(), "result") == nullptr)
    throw EWBBadRequest(MsgBodyNoEnvelope);
  // true marks this as a request, so ProcessCommand checks every pickup it sets.
  const String answer = ProcessJsonPacket(aserverclient, value.get(), true);
  if (!answer.empty()) aanswer = TextToUtf8Bytes(answer);
}

void TWurBrdAppData::SCClientBaseDataEvent(zt::TObject* /*Sender*/, const zt::TBytes& apacketdata) {
  // No envelope checks happen here: a body that fails to parse gives a null value, for which
  // ProcessJsonPacket returns nothing.
  TJSONValuePtr value = zt::JSONParseBytes(apacketdata);
  ProcessJsonPacket(nullptr, value.get(), false);
}

// Text that is not JSON, or that has no "result", gives false with atext left empty.
bool TWurBrdAppData::SCCheckJsonResult(const zt::TBytes& apacketdata, String& atext) {
  atext.clear();
  TJSONValuePtr value = zt::JSONParseBytes(apacketdata);
  const TJSONValue* res = Member(value.get(), "result");
  if (res == nullptr) return false;
  atext = StrMember(res, "text");
  return SrvCmdResultFromName(StrMember(res, "res"), scrUnknown) == scrSuccess;
}

String TWurBrdAppData::ProcessJsonPacket(TWBServerClient* aclient, const TJSONValue* avalue, bool arequest) {
  // A result that comes with the envelope is read and has no further effect.
  if (const TJSONValue* res = Member(avalue, "result")) (void)SrvCmdResultFromName(StrMember(res, "res"), scrUnknown);
  const TJSONValue* command = Member(avalue, "command");
  if (command == nullptr) return String();
  const TJSONValue* cmd = Member(command, "cmd");
  // A "cmd" that is missing or not a string raises an error, while a non-string "subcmd" simply
  // counts as absent.
  if (cmd == nullptr || !cmd->is_string()) throw zt::Exception(MsgUnknownCommand);
  // JsonMethodFromName returns only get, set or the default, so past this check the method is get
  // or set.
  const int method = JsonMethodFromName(StrMember(command, "method"), JsonMethodNone);
  if (method == JsonMethodNone) throw zt::Exception(MsgUnknownMethod);
  return ProcessCommand(aclient, method, U8Text(cmd->get_ref<const std::string&>()), StrMember(command, "subcmd"),
                        Member(command, "data"), arequest);
}

String TWurBrdAppData::ProcessCommand(TWBServerClient* aclient, int amethod, const String& acmd,
                                      const String& asubcmd, const TJSONValue* adata, bool arequest) {
  if (amethod == JsonMethodGet) {
    if (zt::SameText(acmd, CmdItems)) {
      // "get" "items" without a subcmd answers with the whole list; an unknown subcmd, and "get"
      // "item", get no answer.
      if (asubcmd.empty()) return GetCmd_Set_Items_Json(wbjdmResult);
      if (zt::SameText(asubcmd, SubCmdCheckForUpdate)) return ProcessCheckForUpdate(aclient, adata);
      return String();
    }
    if (zt::SameText(acmd, CmdItem)) return String();
    if (zt::SameText(acmd, CmdInfo)) {
      zt::LogSender(this, ServiceMessageErrNr, LogClientVerified);
      return GetCmd_Result_GetJson(scrSuccess, TextClientVerified);
    }
    if (zt::SameText(acmd, CmdConfig)) return GetCmd_Set_Config_Json(wbjdmResult);
    throw zt::Exception(MsgUnknownCmd);
  }

  // Here the method can only be "set", since "none" was rejected earlier.
  if (zt::SameText(acmd, CmdItems)) {
    auto set = zt::MakeObj<TPickupItemSet>();
    // Data that is no pickup set must not empty the board. A board server's
    // own list may hold pickups of no known state (the media callback adds
    // them), so only a request's pickups are checked one by one.
    if (adata == nullptr || !set->SetItemsFromJSON(*adata) || (arequest && !AllItemsArePickups(*adata)))
      return GetCmd_Result_GetJson(scrError, MsgBadPickupSet);
    // A list that was accepted and applied gets no answer.
    WBPickLst_SetItems(*set);
    return String();
  }
  if (zt::SameText(acmd, CmdItem)) return ProcessSetItem(adata);
  if (zt::SameText(acmd, CmdConfig)) {
    // Only an object is an appearance; anything else must not reset it.
    if (adata == nullptr || !adata->is_object()) return GetCmd_Result_GetJson(scrError, MsgBadConfig);
    // The appearance is read into a new object, copied into a fresh snapshot, and the event fires
    // after the swap, so its handlers see the new appearance.
    auto config = zt::MakeObj<TWurBrdAppConfig>();
    config->SetFromJSON(*adata);
    SetWurBrdAppConfig(*config);
    if (OnConfigUpdateEvent) OnConfigUpdateEvent(this);
    return GetCmd_Result_GetJson(scrSuccess, String());
  }
  throw zt::Exception(MsgUnknownCmd);
}

String TWurBrdAppData::ProcessSetItem(const TJSONValue* adata) {
  String id, stateText;
  TPickupState state = psUnknown;
  // On failure the message names the identifier and state text as received; on success the state
  // is changed and the whole list is returned.
  if (!ReadPickupIdState(adata, id, stateText, state))
    return GetCmd_Result_GetJson(scrError, zt::Format(MsgUnknownPickupState, {id, stateText}));
  WBPickLst_SetItem(id, state);
  return GetCmd_Set_Items_Json(wbjdmResult);
}

// Holds the connection thread until the client's hashes are out of date,
// the wait has passed or the client has gone.
String TWurBrdAppData::ProcessCheckForUpdate(TWBServerClient* aclient, const TJSONValue* adata) {
  // A missing or non-string hash skips its check; when both are empty only the timeout or a lost
  // client ends the wait.
  const String itemshash = StrMember(adata, "itemshash");
  const String confighash = StrMember(adata, "confighash");
  const uint32_t waittimeout = WaitTimeoutFrom(Member(adata, "waittimeout"));
  const uint64_t start = zt::GetTickCount64Ex();
  // Each pass checks the appearance, then the pickups, then the timeout, then the connection. With
  // a waittimeout of 250 the checks run at about 0, 100 and 200 ms, a final 50 ms sleep follows,
  // and then "nochange" is returned. A waittimeout of 0 answers after a single pass.
  for (;;) {
    if (!confighash.empty()) {
      const auto config = WurBrdAppConfig();
      if (config->GetConfigHash() != confighash) return SetConfigAnswer(wbjdmResult, *config);
    }
    if (!itemshash.empty() && GetPickupsHash() != itemshash) return GetCmd_Set_Items_Json(wbjdmResult);
    const uint64_t elapsed = zt::GetTickCount64Ex() - start;
    if (elapsed >= waittimeout) return GetCmd_Result_GetJson(scrNoChange, String());
    // A client that has gone gets an empty answer; an unset alive check counts as alive.
    if (aclient != nullptr && aclient->SCServerClientAlive && !aclient->SCServerClientAlive()) return String();
    // Since elapsed is below waittimeout at this point, the difference is positive, and capping
    // the step keeps the last sleep from running past the timeout.
    const uint64_t step = std::min<uint64_t>(LongPollStepMs, waittimeout - elapsed);
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
  }
}

}  // namespace wurbrd
