/*
 * Tests the settings classes: security code format and encoding, the appearance config
 * TWurBrdAppConfig in its JSON, INI and hash forms, server and client settings checks, option
 * words, and client INI handling. Appearance tests build objects with MakeObj, set every value
 * with FillNonDefault, and compare with ExpectEqualConfig. The default JSON text and hash are
 * pinned as constants. INI tests run TMemIniFileZT over a std::string; UpdateFile writes edits
 * into the string, and the writer's scope ends before a second instance reads the same string.
 */
#include "wurbrdappclasses.h"

#include <gtest/gtest.h>

#include "WurloSecurity.h"
#include "ZTEncDec.h"
#include "ZTMemIniFileComments.h"

using namespace wurbrd;
using zt::String;

namespace {

// Exact output for the defaults: fixed key order, colours as #RRGGBBAA, tile mode as a name. Only
// the preparing and readyforpickup states appear, although the style arrays hold four states.
const std::string kDefaultConfigJSON =
    R"({"config":{"main":{"appearance":{"back":{"background":{"color":"#404040FF"},"text":{"font":{"color":"#D3D3D3FF"}}},)"
    R"("media":{"background":{"color":"#202020FF"},"text":{"font":{"color":"#D3D3D3FF"}}}}},)"
    R"("boards":{"appearance":{"preparing":{"fillcolor":"#202020FF","headertextcolor":"#D3D3D3FF",)"
    R"("tilefillcolor":"#B28704FF","tiletextcolor":"#FFFFFFFF","tilesize":8,"tilemode":"portrait"},)"
    R"("readyforpickup":{"fillcolor":"#202020FF","headertextcolor":"#D3D3D3FF","tilefillcolor":"#2E7D32FF",)"
    R"("tiletextcolor":"#FFFFFFFF","tilesize":8,"tilemode":"portrait"}}}}})";

const char* const kDefaultConfigHash = "f9b53d6440ac180b7512044962da18b73ccbc0dac8d696e24fcb139598fb5a3a";

// An appearance where every value differs from the defaults.
void FillNonDefault(TWurBrdAppConfig& c) {
  c.WBBackColor = 0x11223344;
  c.WBTextColor = 0x55667788;
  c.WBMediaFillColor = 0x99AABBCC;
  c.WBMediaFontTextColor = 0xDDEEFF00;
  auto& s = *c.WurBrdStyle;
  for (TPickupState st : {psPreparing, psReadyForPickup}) {
    // Adding st gives each state its own value, so values swapped between states fail the
    // comparison.
    s.WBFillColor[st] = 0x01020300u + st;
    s.WBHeaderTextColor[st] = 0x04050600u + st;
    s.WBTileFillColor[st] = 0x07080900u + st;
    s.WBTileTextColor[st] = 0x0A0B0C00u + st;
    // psPreparing is 1 and psReadyForPickup 2, as the Defaults tile-fill table implies, so the
    // sizes are 4 and 5.
    s.WBTileSize[st] = 3 + st;
    s.WBTileMode[st] = static_cast<TTileMode>(st);  // square, landscape
  }
}

// Whole style arrays are compared, so all four states count, including those never written to
// JSON.
void ExpectEqualConfig(const TWurBrdAppConfig& a, const TWurBrdAppConfig& b) {
  EXPECT_EQ(a.WBBackColor, b.WBBackColor);
  EXPECT_EQ(a.WBTextColor, b.WBTextColor);
  EXPECT_EQ(a.WBMediaFillColor, b.WBMediaFillColor);
  EXPECT_EQ(a.WBMediaFontTextColor, b.WBMediaFontTextColor);
  EXPECT_EQ(a.WurBrdStyle->WBFillColor, b.WurBrdStyle->WBFillColor);
  EXPECT_EQ(a.WurBrdStyle->WBHeaderTextColor, b.WurBrdStyle->WBHeaderTextColor);
  EXPECT_EQ(a.WurBrdStyle->WBTileFillColor, b.WurBrdStyle->WBTileFillColor);
  EXPECT_EQ(a.WurBrdStyle->WBTileTextColor, b.WurBrdStyle->WBTileTextColor);
  EXPECT_EQ(a.WurBrdStyle->WBTileSize, b.WurBrdStyle->WBTileSize);
  EXPECT_EQ(a.WurBrdStyle->WBTileMode, b.WurBrdStyle->WBTileMode);
}

// Keeps the process-wide scrambler key as the test found it.
struct ScramblerKeyGuard {
  uint32_t saved = zt::GetScramblerKey();
  ~ScramblerKeyGuard() { zt::SetScramblerKey(saved); }
};

}  // namespace

// ---- Security code ----

struct SecurityCodeCase {
  const char16_t* code;
  bool ok;
};

class WurloSecurityFormat : public ::testing::TestWithParam<SecurityCodeCase> {};

TEST_P(WurloSecurityFormat, Check) { EXPECT_EQ(SecurityCodeFormatOK(GetParam().code), GetParam().ok); }

// Three digits, a dash and three digits, with neither group starting with 0. Missing dash, a
// letter, a leading zero in either group, a four-digit group and the empty text all fail.
INSTANTIATE_TEST_SUITE_P(Codes, WurloSecurityFormat,
                         ::testing::Values(SecurityCodeCase{u"229-677", true}, SecurityCodeCase{u"476-179", true},
                                           SecurityCodeCase{u"105200", false}, SecurityCodeCase{u"10a-200", false},
                                           SecurityCodeCase{u"023-456", false}, SecurityCodeCase{u"123-056", false},
                                           SecurityCodeCase{u"123-4567", false}, SecurityCodeCase{u"", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(WurloSecurity, EncodeDecodeRoundTrip) {
  const String enc = SecurityCodeEncode(u"229-677");
  EXPECT_FALSE(enc.empty());
  // Two encodings of the same code differ, yet decoding still recovers it.
  EXPECT_NE(enc, SecurityCodeEncode(u"229-677"));  // salted
  String code;
  ASSERT_TRUE(SecurityCodeDecode(enc, code));
  EXPECT_EQ(code, u"229-677");
}

TEST(WurloSecurity, EmptyAndDamaged) {
  // The empty code encodes to empty and decodes back successfully. Damaged text fails and still
  // empties the output.
  EXPECT_EQ(SecurityCodeEncode(u""), u"");
  String code = u"x";
  EXPECT_TRUE(SecurityCodeDecode(u"", code));
  EXPECT_EQ(code, u"");
  code = u"x";
  EXPECT_FALSE(SecurityCodeDecode(u"not scrambled at all", code));
  EXPECT_EQ(code, u"");
}

// Text encoded under one key does not decode under another; the guard puts the key back
// afterwards.
TEST(WurloSecurity, OtherKeyDoesNotDecode) {
  ScramblerKeyGuard guard;
  zt::SetScramblerKey(0x01234567);
  const String enc = SecurityCodeEncode(u"229-677");
  zt::SetScramblerKey(zt::DefaultScramblerKey);
  String code;
  EXPECT_FALSE(SecurityCodeDecode(enc, code));
}

// ---- Appearance ----

TEST(WurBrdAppConfig, Defaults) {
  auto c = zt::MakeObj<TWurBrdAppConfig>();
  EXPECT_EQ(c->WBBackColor, 0xFF404040u);
  EXPECT_EQ(c->WBTextColor, 0xFFD3D3D3u);
  EXPECT_EQ(c->WBMediaFillColor, 0xFF202020u);
  EXPECT_EQ(c->WBMediaFontTextColor, 0xFFD3D3D3u);
  const auto& s = *c->WurBrdStyle;
  // Tile fill is the only default that differs per state; the other style values are the same in
  // all four.
  const TPickupStateArray<TAlphaColor> tileFill = {0xFF444444, 0xFFB28704, 0xFF2E7D32, 0xFF202020};
  for (int st = 0; st < 4; ++st) {
    EXPECT_EQ(s.WBFillColor[st], 0xFF202020u);
    EXPECT_EQ(s.WBHeaderTextColor[st], 0xFFD3D3D3u);
    EXPECT_EQ(s.WBTileFillColor[st], tileFill[st]);
    EXPECT_EQ(s.WBTileTextColor[st], 0xFFFFFFFFu);
    EXPECT_EQ(s.WBTileSize[st], 8);
    EXPECT_EQ(s.WBTileMode[st], 0);
  }
}

TEST(WurBrdAppConfig, DefaultJSONAndHash) {
  auto c = zt::MakeObj<TWurBrdAppConfig>();
  TJSONValue j = TJSONValue::object();
  c->AddToJSON(j);
  // Pins the exact default JSON, key order included.
  EXPECT_EQ(j.dump(), kDefaultConfigJSON);
  EXPECT_EQ(zt::U8(c->GetConfigHash()), kDefaultConfigHash);
}

TEST(WurBrdAppConfig, JSONRoundTripKeepsEveryValue) {
  auto a = zt::MakeObj<TWurBrdAppConfig>();
  FillNonDefault(*a);
  TJSONValue j = TJSONValue::object();
  a->AddToJSON(j);
  auto b = zt::MakeObj<TWurBrdAppConfig>();
  // SetFromJSON must read back everything AddToJSON wrote.
  b->SetFromJSON(j);
  ExpectEqualConfig(*a, *b);
  EXPECT_EQ(a->GetConfigHash(), b->GetConfigHash());
  // The filled config must not hash like a default one.
  EXPECT_NE(a->GetConfigHash(), zt::MakeObj<TWurBrdAppConfig>()->GetConfigHash());
}

TEST(WurBrdAppConfig, PageColoursReadFromFormWhenBackIsMissing) {
  // With only "form" present, its colours are used for the page: #0A0B0C80 becomes 0x800A0B0C.
  // Media keeps its default.
  const auto j = TJSONValue::parse(
      R"({"config":{"main":{"appearance":{"form":{"background":{"color":"#010203FF"},"text":{"font":{"color":"#0A0B0C80"}}}}}}})");
  auto c = zt::MakeObj<TWurBrdAppConfig>();
  c->SetFromJSON(j);
  EXPECT_EQ(c->WBBackColor, 0xFF010203u);
  EXPECT_EQ(c->WBTextColor, 0x800A0B0Cu);
  EXPECT_EQ(c->WBMediaFillColor, 0xFF202020u);
}

TEST(WurBrdAppConfig, BackWinsOverForm) {
  const auto j = TJSONValue::parse(
      R"({"config":{"main":{"appearance":{"form":{"background":{"color":"#010203FF"}},"back":{"background":{"color":"#040506FF"}}}}}})");
  auto c = zt::MakeObj<TWurBrdAppConfig>();
  c->SetFromJSON(j);
  EXPECT_EQ(c->WBBackColor, 0xFF040506u);
  // "back" carries no text colour, so the default stays; form's text is not used once back exists.
  EXPECT_EQ(c->WBTextColor, 0xFFD3D3D3u);
}

TEST(WurBrdAppConfig, SetFromJSONClearsFirstAndReadsOnlyPresentKeys) {
  auto c = zt::MakeObj<TWurBrdAppConfig>();
  FillNonDefault(*c);
  // Every value is reset to its default first, then only keys present are read. "Square" matches
  // regardless of case; an unreadable colour string and a number where text is expected both leave
  // the default.
  c->SetFromJSON(TJSONValue::parse(
      R"({"config":{"boards":{"appearance":{"readyforpickup":{"tilesize":12,"tilemode":"Square","fillcolor":"nonsense","tiletextcolor":7}}}}})"));
  const auto& s = *c->WurBrdStyle;
  EXPECT_EQ(c->WBBackColor, 0xFF404040u);
  EXPECT_EQ(s.WBTileSize[psPreparing], 8);
  EXPECT_EQ(s.WBTileSize[psReadyForPickup], 12);
  EXPECT_EQ(s.WBTileMode[psReadyForPickup], 1);
  EXPECT_EQ(s.WBFillColor[psReadyForPickup], 0xFF202020u);      // unreadable: default
  EXPECT_EQ(s.WBTileTextColor[psReadyForPickup], 0xFFFFFFFFu);  // not a text: default
}

TEST(WurBrdAppConfig, WithoutConfigEverythingIsDefault) {
  auto c = zt::MakeObj<TWurBrdAppConfig>();
  FillNonDefault(*c);
  // Without a "config" key nothing is read, so everything returns to defaults and hashes as the
  // default constant.
  c->SetFromJSON(TJSONValue::parse(R"({"main":{}})"));
  EXPECT_EQ(zt::U8(c->GetConfigHash()), kDefaultConfigHash);
  EXPECT_EQ(c->WBBackColor, 0xFF404040u);
}

TEST(WurBrdAppConfig, HashIgnoresPageColoursAndHashesTileModeAsInteger) {
  auto a = zt::MakeObj<TWurBrdAppConfig>();
  // Back and text colours are left out of the hash.
  a->WBBackColor = 1;
  a->WBTextColor = 2;
  EXPECT_EQ(zt::U8(a->GetConfigHash()), kDefaultConfigHash);
  a->WurBrdStyle->WBTileMode[psUnknown] = 2;  // hashed although never shown
  EXPECT_NE(zt::U8(a->GetConfigHash()), kDefaultConfigHash);
}

TEST(WurBrdAppConfig, AssignCopiesEverything) {
  auto a = zt::MakeObj<TWurBrdAppConfig>();
  FillNonDefault(*a);
  // psFinished is never written to JSON, yet Assign still copies it.
  a->WurBrdStyle->WBTileSize[psFinished] = 99;
  auto b = zt::MakeObj<TWurBrdAppConfig>();
  b->Assign(*a);
  ExpectEqualConfig(*a, *b);
}

TEST(WurBrdAppConfig, IniRoundTrip) {
  std::string stream;
  auto a = zt::MakeObj<TWurBrdAppConfig>();
  FillNonDefault(*a);
  {
    zt::TMemIniFileZT ini(&stream, nullptr, false, false);
    a->SaveToIni(ini);
    // UpdateFile writes the edits into stream; the block ends before a second reader opens the
    // same string.
    ini.UpdateFile();
  }
  EXPECT_NE(stream.find("[Appearance\\readyforpickup]"), std::string::npos);
  EXPECT_NE(stream.find("TileMode=landscape"), std::string::npos);
  // 0x11223344 is stored as #22334411, moving alpha from the front to the end.
  EXPECT_NE(stream.find("BackColor=#22334411"), std::string::npos);
  zt::TMemIniFileZT ini(&stream, nullptr, false, false);
  auto b = zt::MakeObj<TWurBrdAppConfig>();
  b->LoadFromIni(ini);
  ExpectEqualConfig(*a, *b);
}

// ---- Settings checks and options ----

TEST(WurBrdSettings, ServerChecks) {
  // The default port passes, so only the missing-code message remains.
  auto s = zt::MakeObj<TWurBrdSettings_Server>();
  String err;
  EXPECT_FALSE(s->WBServer_SettingsOK(err));
  EXPECT_EQ(err, u"Chybí bezpečnostní kód Wurlo Serveru");
  s->WBServerPort = 0;
  EXPECT_FALSE(s->WBServer_SettingsOK(err));
  // Messages are joined by CRLF, port before code.
  EXPECT_EQ(err, u"Chybný port serveru (0)\r\nChybí bezpečnostní kód Wurlo Serveru");
  s->WBServerClientSecurityCode = u"229-677";
  s->WBServerPort = 65536;
  EXPECT_FALSE(s->WBServer_SettingsOK(err));
  // 65536 is refused and 65535 accepted, so the port check stops at 65535.
  EXPECT_EQ(err, u"Chybný port serveru (65536)");
  s->WBServerPort = 65535;
  s->WBWebServerPort = -1;  // not checked here
  EXPECT_TRUE(s->WBServer_SettingsOK(err));
  EXPECT_EQ(err, u"");
}

TEST(WurBrdSettings, ClientChecks) {
  // The empty address is quoted as "()" in its message. Both host:port and a bare host name pass.
  auto c = zt::MakeObj<TWurBrdSettings_Client>();
  String err;
  EXPECT_FALSE(c->WBClient_SettingsOK(err));
  EXPECT_EQ(err, u"Chybná adresa serveru ()\r\nChybí bezpečnostní kód Wurlo Serveru");
  c->WBClientHostAddress = u"192.168.1.10:22703";
  c->WBServerClientSecurityCode = u"229-677";
  EXPECT_TRUE(c->WBClient_SettingsOK(err));
  c->WBClientHostAddress = u"boardhost";
  EXPECT_TRUE(c->WBClient_SettingsOK(err));
}

TEST(WurBrdSettings, AuthData) {
  auto s = zt::MakeObj<TWurBrdSettings_Server>();
  String data = u"x";
  // Without a code it returns false and empties data.
  EXPECT_FALSE(s->WBAGetAuthSecuredData(false, data));
  EXPECT_EQ(data, u"");
  s->WBServerClientSecurityCode = u"229-677";
  ASSERT_TRUE(s->WBAGetAuthSecuredData(false, data));
  // Plain form is "wurloboard=" followed by the code; the true flag yields text that
  // DecodeTextFixedKey turns back into it.
  EXPECT_EQ(data, u"wurloboard=229-677");
  ASSERT_TRUE(s->WBAGetAuthSecuredData(true, data));
  EXPECT_EQ(zt::DecodeTextFixedKey(data), u"wurloboard=229-677");
}

struct OptsCase {
  const char16_t* text;
  bool allowChange;
  bool dontCheck;
  const char16_t* written;
};

class WurBrdAppOptsText : public ::testing::TestWithParam<OptsCase> {};

TEST_P(WurBrdAppOptsText, ReadAndWrite) {
  const auto& p = GetParam();
  const TWurBrdAppOpts o = AppOptsFromText(p.text);
  EXPECT_EQ(o.Contains(wbaoClientAllowChange), p.allowChange);
  EXPECT_EQ(o.Contains(wbaoDontCheckCIH), p.dontCheck);
  EXPECT_EQ(AppOptsToText(o), p.written);
}

// Words match regardless of case and spaces around the whole text are ignored. Spaces after a
// comma are not trimmed, so " nocih" is not read. Output uses a fixed order and lower case, and
// partial or extended words are ignored.
INSTANTIATE_TEST_SUITE_P(Words, WurBrdAppOptsText,
                         ::testing::Values(OptsCase{u"", false, false, u""},
                                           OptsCase{u"nocih,CLICHG", true, true, u"clichg,nocih"},
                                           OptsCase{u" clichg ", true, false, u"clichg"},
                                           OptsCase{u"clichg, nocih", true, false, u"clichg"},
                                           OptsCase{u"clich,nocihx", false, false, u""}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(WurBrdSettings, ClientIniReadAndWrite) {
  ScramblerKeyGuard guard;
  // No SecuredHash line is present, so the code reads as empty.
  std::string stream =
      "[Settings]\r\nOptions=nocih\r\nServerHostAddress=board.local:22703\r\nScenario=BS_1X5_2X10\r\n"
      "ItemsCheckTimeout=5000\r\nReconnectAfter=0\r\n";
  auto c = zt::MakeObj<TWurBrdSettings_Client>();
  {
    zt::TMemIniFileZT ini(&stream, nullptr, false, false);
    c->LoadFromIni(ini);
  }
  EXPECT_TRUE(c->WBAppOpts.Contains(wbaoDontCheckCIH));
  EXPECT_FALSE(c->WBAppOpts.Contains(wbaoClientAllowChange));
  EXPECT_EQ(c->WBClientHostAddress, u"board.local:22703");
  EXPECT_EQ(c->WBScenario_Client, bs_1x5_2x10);
  EXPECT_EQ(c->WBClientItemsCheckTimeout, 5000);
  // ReconnectAfter=0 is read as 1, and 1 is what the save writes back.
  EXPECT_EQ(c->WBClientReconnectAfter, 1);
  EXPECT_EQ(c->WBServerClientSecurityCode, u"");

  c->WBScenario_Client = bs_1x8_2x16;
  c->WBServerClientSecurityCode = u"476-179";
  {
    zt::TMemIniFileZT ini(&stream, nullptr, false, false);
    c->SaveToIni(ini);
    ini.UpdateFile();
  }
  // The scenario is written by its lower-case name.
  EXPECT_NE(stream.find("Scenario=bs_1x8_2x16"), std::string::npos);
  EXPECT_NE(stream.find("ReconnectAfter=1"), std::string::npos);
  auto d = zt::MakeObj<TWurBrdSettings_Client>();
  zt::TMemIniFileZT ini(&stream, nullptr, false, false);
  d->LoadFromIni(ini);
  // The code round-trips through the INI in whatever form SaveToIni stores it.
  EXPECT_EQ(d->WBServerClientSecurityCode, u"476-179");
  EXPECT_EQ(d->WBScenario_Client, bs_1x8_2x16);
}

TEST(WurBrdSettings, UnknownScenarioReadsAsDefault) {
  std::string stream = "[Settings]\r\nScenario=bs_9x9\r\n";
  auto c = zt::MakeObj<TWurBrdSettings_Client>();
  c->WBScenario_Client = bs_1x8_2x16;
  zt::TMemIniFileZT ini(&stream, nullptr, false, false);
  c->LoadFromIni(ini);
  // An unknown name gives bs_2x3_2x6 rather than keeping the value set before loading.
  EXPECT_EQ(c->WBScenario_Client, bs_2x3_2x6);
}
