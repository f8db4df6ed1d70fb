/*
 * Tests TWurBrdAppData, which holds the pickup list and appearance config and answers JSON request
 * bodies through SCServerClientBaseDataEvent. Also tests TWurBrdAppJsonCmd, the envelope used to
 * build request and answer texts. Request feeds one body and returns the answer bytes, which start
 * as "stale"; a command with nothing to send must leave them empty. Table tests run each method
 * and cmd against a seeded two-item list and check both the answer and the list afterwards. Other
 * tests cover exceptions for malformed bodies, config replacement and notification, concurrent
 * readers, the client applying answers, autosave to a file, and the CheckForUpdate long poll.
 */
#include "wurbrdappdata.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ZTTestSupport.h"

using namespace wurbrd;
using zt::String;
using Clock = std::chrono::steady_clock;

namespace {

// Both seeded items carry fixed creation times, so their JSON can be compared verbatim.
const std::string kItemA1 = R"({"id_pickup":"A1","state":"preparing","created":"2024-01-02T03:04:05Z"})";
const std::string kItemB2 = R"({"id_pickup":"B2","state":"readyforpickup","created":"2024-01-02T03:04:06Z"})";
// The seed list includes the version 1 header that a pickup set must carry.
const std::string kSeedList = R"({"header":{"version":1},"items":[)" + kItemA1 + "," + kItemB2 + "]}";

// The same default appearance JSON as in the classes tests, here as the data of a set config
// command.
const std::string kDefaultConfigData =
    R"({"config":{"main":{"appearance":{"back":{"background":{"color":"#404040FF"},"text":{"font":{"color":"#D3D3D3FF"}}},)"
    R"("media":{"background":{"color":"#202020FF"},"text":{"font":{"color":"#D3D3D3FF"}}}}},)"
    R"("boards":{"appearance":{"preparing":{"fillcolor":"#202020FF","headertextcolor":"#D3D3D3FF",)"
    R"("tilefillcolor":"#B28704FF","tiletextcolor":"#FFFFFFFF","tilesize":8,"tilemode":"portrait"},)"
    R"("readyforpickup":{"fillcolor":"#202020FF","headertextcolor":"#D3D3D3FF","tilefillcolor":"#2E7D32FF",)"
    R"("tiletextcolor":"#FFFFFFFF","tilesize":8,"tilemode":"portrait"}}}}})";

const std::string kSuccess = R"({"res":"success","text":""})";

// A get items answer is a success result plus a set items command carrying the whole list.
std::string ItemsAnswer(const std::string& items) {
  return R"({"result":)" + kSuccess + R"(,"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[)" +
         items + "]}}}";
}

std::string Text(const zt::TBytes& b) { return std::string(b.begin(), b.end()); }

// Creation times that the test did not set are "now": shown as NOW.
std::string NormalizeCreated(const std::string& s) {
  // Items the server adds get the current time. Any created value without the seeded prefix
  // becomes NOW, so the expected texts stay fixed.
  const std::string key = R"("created":")";
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t at = s.find(key, pos);
    if (at == std::string::npos) break;
    const size_t start = at + key.size();
    const size_t end = s.find('"', start);
    if (end == std::string::npos) break;
    const std::string value = s.substr(start, end - start);
    // rfind with position 0 is a starts-with test.
    const bool seeded = value.rfind("2024-01-02T03:04:0", 0) == 0;
    out += s.substr(pos, start - pos) + (seeded ? value : "NOW");
    // pos stops at the closing quote, which is copied with the next chunk.
    pos = end;
  }
  return out + s.substr(pos);
}

// The list as "id:state" lines, in order.
std::string ListState(TWurBrdAppData& d) {
  // Reads a copy through GetPickItemListCopy rather than the live list.
  auto set = zt::MakeObj<TPickupItemSet>();
  d.GetPickItemListCopy(*set);
  std::string out;
  for (const auto& it : set->PickupList())
    out += zt::U8(it->PickupID) + ":" + zt::U8(PickupStateToName(it->PickupState)) + ";";
  return out;
}

// Seeds through SetItemsFromJSON and WBPickLst_SetItems, the same route a set items request takes.
void Seed(TWurBrdAppData& d) {
  auto set = zt::MakeObj<TPickupItemSet>();
  set->SetItemsFromJSON(TJSONValue::parse(kSeedList));
  d.WBPickLst_SetItems(*set);
}

std::string Request(TWurBrdAppData& d, const std::string& body, TWBServerClient* client = nullptr) {
  // Starts as "stale" so an answer the event never touched would show in the result.
  zt::TBytes answer = zt::test::Bytes("stale");
  d.SCServerClientBaseDataEvent(client, zt::test::Bytes(body), answer);
  return Text(answer);
}

// The subcmd is written mixed case here, while the builder writes it lower case, so the server has
// to match it regardless of case. The wait is inserted raw so tests can pass values that are not
// numbers.
std::string CheckForUpdate(const String& items, const String& config, const std::string& wait) {
  return R"({"command":{"method":"get","cmd":"items","subcmd":"CheckForUpdate","data":{"itemshash":")" + zt::U8(items) +
         R"(","confighash":")" + zt::U8(config) + R"(","waittimeout":)" + wait + "}}}";
}

// The wait is measured in whole milliseconds of the framework's tick.
constexpr long long kTickSlackMs = 2;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

// ---- Envelope ----

TEST(WurBrdAppJsonCmd, EmptyEnvelope) {
  TWurBrdAppJsonCmd env;
  // An envelope with neither part serialises as an empty object.
  EXPECT_EQ(env.GetJSONData(), u"{}");
}

TEST(WurBrdAppJsonCmd, ResultAndCommandOrder) {
  TWurBrdAppJsonCmd env;
  env.Set_Result(scrSuccess, u"");
  // The result comes before the command, whichever was set first.
  EXPECT_EQ(zt::U8(env.GetJSONData()), R"({"result":{"res":"success","text":""}})");
  env.SetCmd_Get_Items();
  EXPECT_EQ(zt::U8(env.GetJSONData()),
            R"({"result":{"res":"success","text":""},"command":{"method":"get","cmd":"items"}})");
  EXPECT_EQ(env.GetJSONData(), env.GetJSONData());  // written more than once
}

struct EnvelopeCase {
  const char* name;
  // Fills the envelope; json is the exact text it must serialise to.
  std::function<void(TWurBrdAppJsonCmd&)> build;
  std::string json;
};

class WurBrdAppJsonCmdBuild : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(WurBrdAppJsonCmdBuild, Text) {
  TWurBrdAppJsonCmd env;
  GetParam().build(env);
  EXPECT_EQ(zt::U8(env.GetJSONData()), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Builders, WurBrdAppJsonCmdBuild,
    ::testing::Values(
        EnvelopeCase{"GetConfig", [](auto& e) { e.SetCmd_Get_Config(); },
                     R"({"command":{"method":"get","cmd":"config"}})"},
        EnvelopeCase{"GetInfo", [](auto& e) { e.SetCmd_Get_Info(); }, R"({"command":{"method":"get","cmd":"info"}})"},
        EnvelopeCase{"CheckForUpdate", [](auto& e) { e.SetCmd_Get_Items_CheckForUpdate(u"ab", u"cd", 5000); },
                     R"({"command":{"method":"get","cmd":"items","subcmd":"checkforupdate","data":{"itemshash":"ab","confighash":"cd","waittimeout":5000}}})"},
        EnvelopeCase{"SetItem", [](auto& e) { e.SetCmd_Set_Item(u"\u0159" u"1", psReadyForPickup); },
                     R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"\u01591","state":"readyforpickup"}}})"},
        EnvelopeCase{"SetItemsNoData", [](auto& e) { e.SetCmd_Set_Items_JSONData(nullptr); },
                     R"({"command":{"method":"set","cmd":"items"}})"},
        EnvelopeCase{"SetItemsEmptySet",
                     [](auto& e) { e.SetCmd_Set_Items_PickupSet(*zt::MakeObj<TPickupItemSet>()); },
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[]}}})"},
        EnvelopeCase{"SetConfigData",
                     [](auto& e) { e.SetCmd_Set_Config_JSONData(std::make_unique<TJSONValue>(TJSONValue::object())); },
                     R"({"command":{"method":"set","cmd":"config","data":{}}})"},
        EnvelopeCase{"ErrorWithData",
                     [](auto& e) {
                       e.Set_ResultEx(scrError, u"chyba ě", std::make_unique<TJSONValue>(TJSONValue::parse("[1]")));
                     },
                     R"({"result":{"res":"error","text":"chyba \u011b","data":[1]}})"},
        EnvelopeCase{"ControlCharacters", [](auto& e) { e.Set_Result(scrError, u"a\nb\tc\u001f"); },
                     R"({"result":{"res":"error","text":"a\u000ab\u0009c\u001f"}})"},
        EnvelopeCase{"NoChange", [](auto& e) { e.Set_Result(scrNoChange, u""); },
                     R"({"result":{"res":"nochange","text":""}})"},
        EnvelopeCase{"UnknownResult", [](auto& e) { e.Set_Result(scrUnknown, u"x"); },
                     R"({"result":{"res":"","text":"x"}})"},
        EnvelopeCase{"CommandReplaced",
                     [](auto& e) {
                       e.SetCmd_Get_Items();
                       e.SetCmd_Get_Info();
                     },
                     R"({"command":{"method":"get","cmd":"info"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WurBrdAppJsonCmd, NameLookups) {
  // Method names match regardless of case, get giving 1 and set 2; empty or unknown names return
  // the default passed in. Unknown result names also return the default.
  EXPECT_EQ(JsonMethodFromName(u"GET", 0), 1);
  EXPECT_EQ(JsonMethodFromName(u"Set", 0), 2);
  EXPECT_EQ(JsonMethodFromName(u"", 7), 7);
  EXPECT_EQ(JsonMethodFromName(u"put", 0), 0);
  EXPECT_EQ(SrvCmdResultFromName(u"NoChange", scrError), scrNoChange);
  EXPECT_EQ(SrvCmdResultFromName(u"ok", scrError), scrError);
}

// ---- Dispatcher table ----

struct DispatchCase {
  const char* name;
  std::string request;
  // listAfter is the list as ListState prints it once the request has run.
  std::string answer;  // "" is no answer
  std::string listAfter;
};

class WurBrdAppDataDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(WurBrdAppDataDispatch, AnswerAndList) {
  TWurBrdAppData d;
  Seed(d);
  const auto& p = GetParam();
  EXPECT_EQ(NormalizeCreated(Request(d, p.request)), p.answer);
  EXPECT_EQ(ListState(d), p.listAfter);
}

const std::string kSeedState = "A1:preparing;B2:readyforpickup;";
// The answer to set items whose data is not a valid pickup set.
const std::string kBadPickupSet = R"({"result":{"res":"error","text":"Chybn\u00e1 data seznamu pickup\u016f"}})";

// get items answers the whole list. Another subcmd, get item, and bodies holding only a result
// give no answer. set items replaces the list silently, and one bad pickup refuses all of them.
// set item answers the updated list, and finished removes the item. Ids are case-sensitive, a
// numeric id is read as text, and state names match regardless of case. An unknown state or empty
// id answers an error quoting the id and state.
INSTANTIATE_TEST_SUITE_P(
    Commands, WurBrdAppDataDispatch,
    ::testing::Values(
        DispatchCase{"GetItemsAnyCase", R"({"command":{"method":"GET","cmd":"Items"}})", ItemsAnswer(kItemA1 + "," + kItemB2),
                     kSeedState},
        DispatchCase{"GetItemsOtherSubcmd", R"({"command":{"method":"get","cmd":"items","subcmd":"other"}})", "",
                     kSeedState},
        DispatchCase{"GetItem", R"({"command":{"method":"get","cmd":"item"}})", "", kSeedState},
        DispatchCase{"GetInfo", R"({"command":{"method":"get","cmd":"info"}})",
                     R"({"result":{"res":"success","text":"Klient byl ov\u011b\u0159en"}})", kSeedState},
        DispatchCase{"GetConfigDefaults", R"({"command":{"method":"get","cmd":"config"}})",
                     R"({"result":)" + kSuccess + R"(,"command":{"method":"set","cmd":"config","data":)" +
                         kDefaultConfigData + "}}",
                     kSeedState},
        DispatchCase{"SetItems",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[{"id_pickup":"C3","state":"finished","created":"2024-01-02T03:04:07Z"}]}}})",
                     "", "C3:finished;"},
        DispatchCase{"SetItemsEmptySetClears",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[]}}})", "", ""},
        DispatchCase{"SetItemsWithoutHeaderIsRefused",
                     R"({"command":{"method":"set","cmd":"items","data":{"items":[{"id_pickup":"C3"}]}}})",
                     kBadPickupSet, kSeedState},
        DispatchCase{"SetItemsWithoutData", R"({"command":{"method":"set","cmd":"items"}})", kBadPickupSet, kSeedState},
        DispatchCase{"SetItemFinishedRemoves",
                     R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"A1","state":"finished"}}})",
                     ItemsAnswer(kItemB2), "B2:readyforpickup;"},
        DispatchCase{"SetItemChanges",
                     R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"A1","state":"ReadyForPickup"}}})",
                     ItemsAnswer(R"({"id_pickup":"A1","state":"readyforpickup","created":"2024-01-02T03:04:05Z"},)" +
                                 kItemB2),
                     "A1:readyforpickup;B2:readyforpickup;"},
        DispatchCase{"SetItemAdds",
                     R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"\u0159X","state":"PREPARING"}}})",
                     ItemsAnswer(kItemA1 + "," + kItemB2 + R"(,{"id_pickup":"\u0159X","state":"preparing","created":"NOW"})"),
                     kSeedState + "\xC5\x99X:preparing;"},
        DispatchCase{"SetItemCaseSensitiveId",
                     R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"a1","state":"preparing"}}})",
                     ItemsAnswer(kItemA1 + "," + kItemB2 + R"(,{"id_pickup":"a1","state":"preparing","created":"NOW"})"),
                     kSeedState + "a1:preparing;"},
        DispatchCase{"SetItemUnknownState",
                     R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"12","state":"ready"}}})",
                     R"j({"result":{"res":"error","text":"Nezn\u00e1m\u00fd stav pro pickup [12] (ready)"}})j", kSeedState},
        DispatchCase{"SetItemNumericId",
                     R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":12,"state":"ready"}}})",
                     R"j({"result":{"res":"error","text":"Nezn\u00e1m\u00fd stav pro pickup [12] (ready)"}})j", kSeedState},
        DispatchCase{"SetItemEmptyId",
                     R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"","state":"preparing"}}})",
                     R"j({"result":{"res":"error","text":"Nezn\u00e1m\u00fd stav pro pickup [] (preparing)"}})j",
                     kSeedState},
        DispatchCase{"SetItemWithoutData", R"({"command":{"method":"set","cmd":"item"}})",
                     R"j({"result":{"res":"error","text":"Nezn\u00e1m\u00fd stav pro pickup [] ()"}})j", kSeedState},
        DispatchCase{"SetConfig", R"({"command":{"method":"set","cmd":"config","data":{"config":{}}}})",
                     R"({"result":{"res":"success","text":""}})", kSeedState},
        DispatchCase{"ResultAlone", R"({"result":{"res":"success"}})", "", kSeedState},
        DispatchCase{"ResultWithCommand", R"({"result":{"res":"error"},"command":{"method":"get","cmd":"item"}})", "",
                     kSeedState},
        // A request's pickups are each checked as "set" "item" checks one:
        // one that is not a pickup refuses the whole set.
        DispatchCase{"SetItemsMisspelledKeys",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[{"id":"104","status":"preparing"}]}}})",
                     kBadPickupSet, kSeedState},
        DispatchCase{"SetItemsElementsNoObjects",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[1,"x",null]}}})",
                     kBadPickupSet, kSeedState},
        DispatchCase{"SetItemsUnknownState",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[{"id_pickup":"C3","state":"ready"}]}}})",
                     kBadPickupSet, kSeedState},
        DispatchCase{"SetItemsNoState",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[{"id_pickup":"C3"}]}}})",
                     kBadPickupSet, kSeedState},
        DispatchCase{"SetItemsEmptyId",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[{"id_pickup":"","state":"preparing"}]}}})",
                     kBadPickupSet, kSeedState},
        DispatchCase{"SetItemsOneBadAmongGood",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[{"id_pickup":"C3","state":"preparing"},{"id_pickup":"C4","state":""}]}}})",
                     kBadPickupSet, kSeedState},
        DispatchCase{"SetItemsNumericIdAndAnyCase",
                     R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[{"id_pickup":12,"state":"ReadyForPickup"}]}}})",
                     "", "12:readyforpickup;"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RaiseCase {
  const char* name;
  std::string request;
  std::string message;
};

class WurBrdAppDataRaise : public ::testing::TestWithParam<RaiseCase> {};

const std::string kNotJson = "Request body is not JSON";
const std::string kNoEnvelope = R"(Request body holds neither "command" nor "result")";

// A non-default config is set first so the test can show an exception leaves both list and config
// unchanged.
TEST_P(WurBrdAppDataRaise, MessageAndNothingChanged) {
  TWurBrdAppData d;
  Seed(d);
  auto config = zt::MakeObj<TWurBrdAppConfig>();
  config->WBMediaFillColor = 1;
  d.SetWurBrdAppConfig(*config);
  const String hash = d.GetConfigHash();
  try {
    Request(d, GetParam().request);
    ADD_FAILURE() << "no exception";
  } catch (const zt::Exception& e) {
    EXPECT_EQ(zt::U8(e.Message()), GetParam().message);
  }
  EXPECT_EQ(ListState(d), kSeedState);
  EXPECT_EQ(d.GetConfigHash(), hash);
}

// The method is checked first: missing, non-text or other than get and set gives "Unknown Method".
// A missing cmd or non-object command gives "Unknown Command", and an unknown cmd gives "Unknown
// Cmd". Bodies that fail to parse, including very deep nesting, get kNotJson; parsed bodies
// lacking both keys get kNoEnvelope.
INSTANTIATE_TEST_SUITE_P(
    Errors, WurBrdAppDataRaise,
    ::testing::Values(RaiseCase{"NoMethod", R"({"command":{"cmd":"items"}})", "Unknown Method"},
                      RaiseCase{"OtherMethod", R"({"command":{"method":"put","cmd":"items"}})", "Unknown Method"},
                      RaiseCase{"MethodNotText", R"({"command":{"method":1,"cmd":"items"}})", "Unknown Method"},
                      RaiseCase{"NoCmd", R"({"command":{"method":"get"}})", "Unknown Command"},
                      RaiseCase{"CommandNotObject", R"({"command":"get"})", "Unknown Command"},
                      RaiseCase{"CmdNotText", R"({"command":{"method":"get","cmd":3}})", "Unknown Command"},
                      RaiseCase{"GetOther", R"({"command":{"method":"get","cmd":"pickups"}})", "Unknown Cmd"},
                      RaiseCase{"SetInfo", R"({"command":{"method":"set","cmd":"info","data":{}}})", "Unknown Cmd"},
                      RaiseCase{"SetOther", R"({"command":{"method":"set","cmd":"all","data":{}}})", "Unknown Cmd"},
                      // Bodies that are no envelope at all.
                      RaiseCase{"NotJSON", R"({"command":)", kNotJson},
                      RaiseCase{"Empty", "", kNotJson},
                      RaiseCase{"TooDeep", std::string(100000, '[') + std::string(100000, ']'), kNotJson},
                      RaiseCase{"Array", R"([{"command":{"method":"get","cmd":"items"}}])", kNoEnvelope},
                      RaiseCase{"Text", R"("hello")", kNoEnvelope},
                      RaiseCase{"MisspelledCommand", R"({"comand":{"method":"get","cmd":"items"}})", kNoEnvelope}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Appearance through commands ----

TEST(WurBrdAppData, SetConfigReplacesAppearanceAndNotifies) {
  TWurBrdAppData d;
  int notified = 0;
  // The handler receives the data object itself as sender.
  d.OnConfigUpdateEvent = [&](zt::TObject* Sender) {
    EXPECT_EQ(Sender, &d);
    ++notified;
  };
  auto wanted = zt::MakeObj<TWurBrdAppConfig>();
  wanted->WBBackColor = 0xFF010203;
  wanted->WBMediaFontTextColor = 0x80FFFFFF;
  wanted->WurBrdStyle->WBTileSize[psReadyForPickup] = 4;
  TJSONValue data = TJSONValue::object();
  // The request data is built by AddToJSON, so it has the same shape get config answers with.
  wanted->AddToJSON(data);
  const std::string req = R"({"command":{"method":"set","cmd":"config","data":)" + data.dump() + "}}";
  EXPECT_EQ(Request(d, req), R"({"result":{"res":"success","text":""}})");
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(d.GetConfigHash(), wanted->GetConfigHash());
  EXPECT_EQ(d.WurBrdAppConfig()->WBBackColor, 0xFF010203u);  // kept, not reset

  // "get" "config" answers what was set.
  EXPECT_EQ(Request(d, R"({"command":{"method":"get","cmd":"config"}})"),
            R"({"result":)" + kSuccess + R"(,"command":{"method":"set","cmd":"config","data":)" + data.dump() + "}}");

  // Parts missing from "data" return to their defaults.
  Request(d, R"({"command":{"method":"set","cmd":"config","data":{"config":{"main":{}}}}})");
  // A second set config notifies again, even though only defaults are stored.
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(d.GetConfigHash(), zt::MakeObj<TWurBrdAppConfig>()->GetConfigHash());
  EXPECT_EQ(d.WurBrdAppConfig()->WBBackColor, 0xFF404040u);
}

// Data that is no appearance object is refused and changes nothing; an
// object without "config" still means the defaults.
TEST(WurBrdAppData, SetConfigDataThatIsNoObjectIsRefused) {
  const std::string kBadConfig = R"({"result":{"res":"error","text":"Chybn\u00e1 data konfigurace"}})";
  // An array, text, number, null, or no data at all are each refused with the same message.
  for (const std::string data : {R"(,"data":[1,2])", R"(,"data":"text")", R"(,"data":7)", R"(,"data":null)", ""}) {
    SCOPED_TRACE(data);
    TWurBrdAppData d;
    auto config = zt::MakeObj<TWurBrdAppConfig>();
    config->WBMediaFillColor = 0x11223344;
    d.SetWurBrdAppConfig(*config);
    int notified = 0;
    d.OnConfigUpdateEvent = [&](zt::TObject*) { ++notified; };
    EXPECT_EQ(Request(d, R"({"command":{"method":"set","cmd":"config")" + data + "}}"), kBadConfig);
    // The refused request must neither change the config nor call the handler.
    EXPECT_EQ(d.GetConfigHash(), config->GetConfigHash());
    EXPECT_EQ(notified, 0);
  }
  TWurBrdAppData d;
  auto config = zt::MakeObj<TWurBrdAppConfig>();
  config->WBMediaFillColor = 0x11223344;
  d.SetWurBrdAppConfig(*config);
  // An object without "config" is accepted and resets everything to defaults.
  EXPECT_EQ(Request(d, R"({"command":{"method":"set","cmd":"config","data":{}}})"), R"({"result":{"res":"success","text":""}})");
  EXPECT_EQ(d.GetConfigHash(), zt::MakeObj<TWurBrdAppConfig>()->GetConfigHash());
}

TEST(WurBrdAppData, SnapshotStaysWhileReplaced) {
  TWurBrdAppData d;
  // WurBrdAppConfig hands out a snapshot; a later replacement must not change one already held.
  auto before = d.WurBrdAppConfig();
  auto c = zt::MakeObj<TWurBrdAppConfig>();
  c->WBTextColor = 5;
  d.SetWurBrdAppConfig(*c);
  EXPECT_EQ(before->WBTextColor, 0xFFD3D3D3u);
  EXPECT_EQ(d.WurBrdAppConfig()->WBTextColor, 5u);
}

// Three readers hash and serialise the config while the main thread replaces it back and forth.
// Every hash must be one of the two known ones, and every answer must be complete.
TEST(WurBrdAppData, ConcurrentSetConfigAndReaders) {
  TWurBrdAppData d;
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  const String h0 = zt::MakeObj<TWurBrdAppConfig>()->GetConfigHash();
  auto c1 = zt::MakeObj<TWurBrdAppConfig>();
  c1->WurBrdStyle->WBTileSize[psPreparing] = 1;
  const String h1 = c1->GetConfigHash();
  std::atomic<int> torn{0};
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        const String h = d.GetConfigHash();
        if (h != h0 && h != h1) ++torn;
        const std::string answer = zt::U8(d.GetCmd_Set_Config_Json(wbjdmResult));
        if (answer.find("\"tilesize\":") == std::string::npos) ++torn;
      }
    });
  TJSONValue data0 = TJSONValue::object(), data1 = TJSONValue::object();
  zt::MakeObj<TWurBrdAppConfig>()->AddToJSON(data0);
  c1->AddToJSON(data1);
  for (int i = 0; i < 200; ++i)
    Request(d, R"({"command":{"method":"set","cmd":"config","data":)" + (i % 2 ? data0 : data1).dump() + "}}");
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

// ---- Entries and events ----

TEST(WurBrdAppData, CheckJsonResult) {
  String text;
  // res matches regardless of case and text is copied out. A body without result gives false and
  // empty text; text that is not JSON gives false.
  EXPECT_TRUE(TWurBrdAppData::SCCheckJsonResult(zt::test::Bytes(R"({"result":{"res":"SUCCESS","text":"ok"}})"), text));
  EXPECT_EQ(text, u"ok");
  EXPECT_FALSE(TWurBrdAppData::SCCheckJsonResult(zt::test::Bytes(R"({"result":{"res":"error","text":"bad"}})"), text));
  EXPECT_EQ(text, u"bad");
  EXPECT_FALSE(TWurBrdAppData::SCCheckJsonResult(zt::test::Bytes(R"({"command":{}})"), text));
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(TWurBrdAppData::SCCheckJsonResult(zt::test::Bytes("no json"), text));
}

TEST(WurBrdAppData, ClientAppliesCommandsFromAnswers) {
  TWurBrdAppData server, client;
  Seed(server);
  const std::string answer = Request(server, R"({"command":{"method":"get","cmd":"items"}})");
  // The set items command inside the server's answer is what the client applies.
  client.SCClientBaseDataEvent(nullptr, zt::test::Bytes(answer));
  EXPECT_EQ(ListState(client), kSeedState);
  EXPECT_EQ(client.GetPickupsHash(), server.GetPickupsHash());

  auto c = zt::MakeObj<TWurBrdAppConfig>();
  c->WBMediaFillColor = 0x12345678;
  server.SetWurBrdAppConfig(*c);
  client.SCClientBaseDataEvent(nullptr, zt::test::Bytes(Request(server, R"({"command":{"method":"get","cmd":"config"}})")));
  EXPECT_EQ(client.GetConfigHash(), server.GetConfigHash());

  // A board server's own list may hold a pickup of no known state (the
  // media callback adds one); its answer still reaches the client whole.
  server.WBPickLst_SetItem(u"Z9", psUnknown);
  client.SCClientBaseDataEvent(nullptr, zt::test::Bytes(Request(server, R"({"command":{"method":"get","cmd":"items"}})")));
  EXPECT_EQ(ListState(client), kSeedState + "Z9:;");
  // A second psUnknown for the same id removes it, as the list after the next answer shows.
  server.WBPickLst_SetItem(u"Z9", psUnknown);
  client.SCClientBaseDataEvent(nullptr, zt::test::Bytes(Request(server, R"({"command":{"method":"get","cmd":"items"}})")));
  EXPECT_EQ(ListState(client), kSeedState);

  // A list that is no pickup set leaves the client's copy as it is.
  client.SCClientBaseDataEvent(nullptr, zt::test::Bytes(R"({"result":{"res":"success","text":""},)"
                                                        R"("command":{"method":"set","cmd":"items","data":{"items":[]}}})"));
  EXPECT_EQ(ListState(client), kSeedState);
}

TEST(WurBrdAppData, RequestTexts) {
  TWurBrdAppData d;
  const std::string items = zt::U8(d.GetPickupsHash());
  const std::string config = zt::U8(d.GetConfigHash());
  // Built from the object's own current hashes.
  EXPECT_EQ(zt::U8(d.GetCmd_Get_Items_CheckForUpdate_Json(wbjdmCmd, 3000)),
            R"({"command":{"method":"get","cmd":"items","subcmd":"checkforupdate","data":{"itemshash":")" + items +
                R"(","confighash":")" + config + R"(","waittimeout":3000}}})");
  EXPECT_EQ(zt::U8(d.GetCmd_Get_Items_Json()), R"({"command":{"method":"get","cmd":"items"}})");
  EXPECT_EQ(zt::U8(d.GetCmd_Get_Config_Json()), R"({"command":{"method":"get","cmd":"config"}})");
  EXPECT_EQ(zt::U8(d.GetCmd_Get_Info_Json()), R"({"command":{"method":"get","cmd":"info"}})");
  EXPECT_EQ(zt::U8(d.GetCmd_Set_Items_Json(wbjdmCmd)),
            R"({"command":{"method":"set","cmd":"items","data":{"header":{"version":1},"items":[]}}})");
  EXPECT_EQ(zt::U8(d.GetCmd_Set_Config_Json(wbjdmCmd)),
            R"({"command":{"method":"set","cmd":"config","data":)" + kDefaultConfigData + "}}");
  EXPECT_EQ(zt::U8(d.GetCmd_Result_GetJson(scrError, u"x")), R"({"result":{"res":"error","text":"x"}})");
}

TEST(WurBrdAppData, ListEventsReachBothHandlers) {
  TWurBrdAppData d;
  std::vector<std::string> calls;
  // Both handlers run once per actual change, the public one first; a repeat that changes nothing
  // calls neither.
  d.OnPickupListChanged = [&](zt::TObject*, TPickupItemSet& l) { calls.push_back("pub" + std::to_string(l.Count())); };
  d.SetOnPickupListChanged_Protected(
      [&](zt::TObject*, TPickupItemSet& l) { calls.push_back("srv" + std::to_string(l.Count())); });
  Request(d, R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"A1","state":"preparing"}}})");
  Request(d, R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"A1","state":"preparing"}}})");  // no change
  EXPECT_EQ(calls, (std::vector<std::string>{"pub1", "srv1"}));
}

TEST(WurBrdAppData, AutoLoadSaveFile) {
  zt::test::TempDir dir;
  const String file = zt::S(dir.file("wurloboarddata.json"));
  {
    TWurBrdAppData d;
    // false means the file is not read now; after the first change the list is written to it.
    d.SetAutoLoadSavePicksFileName(file, false);  // no file yet
    Request(d, R"({"command":{"method":"set","cmd":"item","data":{"id_pickup":"N1","state":"preparing"}}})");
    ASSERT_TRUE(std::filesystem::exists(zt::U8(file)));
  }
  // An old pickup next to the fresh one is dropped when the file is loaded.
  auto set = zt::MakeObj<TPickupItemSet>();
  set->LoadPickLstFromFile(file);
  // Appends the seeded item, whose creation time is older, next to the fresh one.
  set->SetItemsFromJSON([&] {
    TJSONValue j = TJSONValue::object();
    set->AddItemsToJSON(j);
    j["items"].push_back(TJSONValue::parse(kItemA1));
    return j;
  }());
  set->SavePickLstToFile(file);
  TWurBrdAppData d;
  int events = 0;
  d.OnPickupListChanged = [&](zt::TObject*, TPickupItemSet&) { ++events; };
  d.SetAutoLoadSavePicksFileName(file, true);
  EXPECT_EQ(ListState(d), "N1:preparing;");
  // The load raises one list-changed event.
  EXPECT_EQ(events, 1);
}

// ---- Long poll ----

class WurBrdAppDataLongPoll : public ::testing::Test {
 protected:
  // Every long-poll test starts from the seeded list.
  void SetUp() override { Seed(d); }
  TWurBrdAppData d;
};

TEST_F(WurBrdAppDataLongPoll, ChangedItemsHashAnswersAtOnce) {
  const auto t = Clock::now();
  // "0000" is not the current list hash, so the answer is the list without waiting.
  const std::string a = Request(d, CheckForUpdate(u"0000", d.GetConfigHash(), "5000"));
  EXPECT_LT(MsSince(t), 1000);
  EXPECT_EQ(a, ItemsAnswer(kItemA1 + "," + kItemB2));
}

TEST_F(WurBrdAppDataLongPoll, ChangedConfigHashAnswersAtOnce) {
  const auto t = Clock::now();
  const std::string a = Request(d, CheckForUpdate(d.GetPickupsHash(), u"old", "5000"));
  EXPECT_LT(MsSince(t), 1000);
  EXPECT_EQ(a, R"({"result":)" + kSuccess + R"(,"command":{"method":"set","cmd":"config","data":)" + kDefaultConfigData +
                   "}}");
}

TEST_F(WurBrdAppDataLongPoll, ConfigIsComparedBeforeItems) {
  // Both hashes stale with no wait: config is sent.
  const std::string a = Request(d, CheckForUpdate(u"old", u"old", "0"));
  EXPECT_NE(a.find(R"("cmd":"config")"), std::string::npos);
}

TEST_F(WurBrdAppDataLongPoll, NoChangeAfterTheWait) {
  const auto t = Clock::now();
  // Both hashes current, so the request waits the full 300 ms and answers nochange.
  const std::string a = Request(d, CheckForUpdate(d.GetPickupsHash(), d.GetConfigHash(), "300"));
  const auto ms = MsSince(t);
  EXPECT_EQ(a, R"({"result":{"res":"nochange","text":""}})");
  EXPECT_GE(ms, 300 - kTickSlackMs);
  EXPECT_LT(ms, 1500);
}

TEST_F(WurBrdAppDataLongPoll, WithoutHashesWaitsTheWholeTime) {
  const auto t = Clock::now();
  // Empty hashes are not treated as changed, so the request waits the whole time.
  EXPECT_EQ(Request(d, CheckForUpdate(u"", u"", "200")), R"({"result":{"res":"nochange","text":""}})");
  EXPECT_GE(MsSince(t), 200 - kTickSlackMs);
}

struct WaitCase {
  const char* name;
  std::string wait;
};

class WurBrdAppDataLongPollWait : public WurBrdAppDataLongPoll, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WurBrdAppDataLongPollWait, CountsAsZero) {
  const auto t = Clock::now();
  EXPECT_EQ(Request(d, CheckForUpdate(d.GetPickupsHash(), d.GetConfigHash(), GetParam().wait)),
            R"({"result":{"res":"nochange","text":""}})");
  EXPECT_LT(MsSince(t), 1000);  // far below the 5000 a misread value would wait
  // The hashes are still compared once.
  EXPECT_NE(Request(d, CheckForUpdate(u"x", d.GetConfigHash(), GetParam().wait)).find(R"("cmd":"items")"),
            std::string::npos);
}

// Zero, negative, text, null, object and negative fractional waits all count as no wait, and the
// hashes are still compared once.
INSTANTIATE_TEST_SUITE_P(Values, WurBrdAppDataLongPollWait,
                         ::testing::Values(WaitCase{"Zero", "0"}, WaitCase{"Negative", "-5000"},
                                           WaitCase{"Text", R"("5000")"}, WaitCase{"Null", "null"},
                                           WaitCase{"Object", "{}"}, WaitCase{"NegativeFloat", "-1.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WurBrdAppDataLongPoll, AnswersEarlyWhenAnotherThreadChangesTheList) {
  const String items = d.GetPickupsHash();
  std::thread changer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Finishing A1 removes it, which changes the list hash during the wait.
    d.WBPickLst_SetItem(u"A1", psFinished);
  });
  const auto t = Clock::now();
  const std::string a = Request(d, CheckForUpdate(items, d.GetConfigHash(), "5000"));
  const auto ms = MsSince(t);
  changer.join();
  EXPECT_EQ(a, ItemsAnswer(kItemB2));
  // At least 250 ms shows the answer came from the change, not from the first comparison.
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 2000);
}

TEST_F(WurBrdAppDataLongPoll, AnswersEarlyWhenAnotherThreadChangesTheAppearance) {
  const String config = d.GetConfigHash();
  std::thread changer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An appearance change arriving mid-wait ends the wait with the new config.
    Request(d, R"({"command":{"method":"set","cmd":"config","data":{"config":{"boards":{"appearance":{"preparing":{"tilesize":3}}}}}}})");
  });
  const std::string a = Request(d, CheckForUpdate(d.GetPickupsHash(), config, "5000"));
  changer.join();
  EXPECT_NE(a.find(R"("cmd":"config")"), std::string::npos);
  EXPECT_NE(a.find(R"("tilesize":3)"), std::string::npos);
}

TEST_F(WurBrdAppDataLongPoll, GivesUpWhenTheClientLeaves) {
  std::atomic<bool> connected{true};
  std::atomic<int> asked{0};
  TWBServerClient client;
  // The poll asks SCServerClientAlive while waiting; once it returns false the wait ends with an
  // empty answer.
  client.SCServerClientAlive = [&] {
    ++asked;
    return connected.load();
  };
  std::thread leaver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    connected = false;
  });
  const auto t = Clock::now();
  const std::string a = Request(d, CheckForUpdate(d.GetPickupsHash(), d.GetConfigHash(), "5000"), &client);
  const auto ms = MsSince(t);
  leaver.join();
  EXPECT_EQ(a, "");
  EXPECT_GE(ms, 250);
  EXPECT_LT(ms, 2000);
  // Asked at least twice, so the client is checked repeatedly, not only at the start.
  EXPECT_GE(asked.load(), 2);
}

TEST_F(WurBrdAppDataLongPoll, ChangeWinsOverALeftClient) {
  TWBServerClient client;
  client.SCServerClientAlive = [] { return false; };
  // The items hash differs, so the list is answered even though the client reports it has gone.
  EXPECT_NE(Request(d, CheckForUpdate(u"x", u"", "5000"), &client), "");
}
