/*
 * Implements the board appearance and the server and client settings declared in the header: each
 * type reads and writes its own settings-file sections, and the appearance also converts to and
 * from the JSON "config" object. TWurBrdAppConfig owns a TWurBrdStyle and hands it the per-state
 * part of every load, save, JSON step and hash. The server and client settings build on
 * TWurBrdSettings_Common, which reads the scrambler key before the stored code because the code is
 * unscrambled with that key. Hashes are built by appending 32-bit little-endian integers and
 * length-prefixed UTF-8 texts to a byte buffer in a fixed order, then hexing its hash.
 */
#include "wurbrdappclasses.h"

#include "WurloSecurity.h"
#include "ZTEncDec.h"
#include "ZTEncDecUtils.h"
#include "ZTFormat.h"
#include "ZTJSON.Utils.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTUriBase.h"
#include "ZTXML.Classes.h"

namespace wurbrd {

using zt::String;

namespace {

// ---- Colours in settings and JSON ----

String ColorText(TAlphaColor c) { return zt::AlphaColorToText(c); }

// The same rule as colours in the settings file: "#" forms, names, "$".
TAlphaColor ColorFromText(zt::StringView text, TAlphaColor def) {
  return zt::TextToAlphaColorDefEx(text, false, true, true, def);
}

TAlphaColor JSONColor(const TJSONValue* obj, zt::StringView path, TAlphaColor def) {
  String text;
  // A member that is absent, or that cannot be read as text, returns def, so the caller's current
  // value stays as it is.
  if (!zt::JSONGetStrByPath(obj, path, text)) return def;
  return ColorFromText(text, def);
}

// Colours go into JSON as the same text the settings file uses, so both read back through
// ColorFromText.
TJSONValue ColorJSON(TAlphaColor c) { return TJSONValue(zt::U8(ColorText(c))); }

// ---- Hash input ----

void AddHashInt(zt::TBytes& b, uint32_t v) {
  // Little-endian: 0x01020304 appends the bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The UTF-8 byte length comes before the bytes, so "ab" then "c" hashes differently from "a" then
// "bc"; "é" appends 02 00 00 00 C3 A9.
void AddHashText(zt::TBytes& b, const String& text) {
  const std::string u = zt::U8(text);
  AddHashInt(b, static_cast<uint32_t>(u.size()));
  b.insert(b.end(), u.begin(), u.end());
}

// Both hashes in this file go through this one call, so the same input always gives the same text.
String HashHex(const zt::TBytes& b) { return zt::HashBytesToHexLower(b, 3); }

// ---- Defaults ----

constexpr TAlphaColor DefFillColor = 0xFF202020;
constexpr TAlphaColor DefHeaderTextColor = 0xFFD3D3D3;
constexpr TAlphaColor DefTileTextColor = 0xFFFFFFFF;
// One entry per TPickupState in enumeration order, indexed like the style arrays.
constexpr TPickupStateArray<TAlphaColor> DefTileFillColor = {0xFF444444, 0xFFB28704, 0xFF2E7D32, 0xFF202020};
constexpr int32_t DefTileSize = 8;
constexpr TTileMode DefTileMode = 0;

constexpr TAlphaColor DefBackColor = 0xFF404040;
constexpr TAlphaColor DefTextColor = 0xFFD3D3D3;
constexpr TAlphaColor DefMediaFillColor = 0xFF202020;
constexpr TAlphaColor DefMediaFontTextColor = 0xFFD3D3D3;

constexpr int32_t DefServerPort = 22703;
constexpr int32_t DefWebServerPort = 8080;
constexpr int32_t DefServerMaxClientsCount = 10;
constexpr int32_t DefItemsCheckTimeout = 60000;
constexpr int32_t DefReconnectAfter = 30;

// The states that are stored and shown.
constexpr std::array<TPickupState, 2> ShownStates = {psPreparing, psReadyForPickup};

// Format templates: %d takes the port number and %s the offending text.
const char16_t* const MsgBadServerPort = u"Chybný port serveru (%d)";
const char16_t* const MsgNoSecurityCode = u"Chybí bezpečnostní kód Wurlo Serveru";
const char16_t* const MsgBadServerAddress = u"Chybná adresa serveru (%s)";
const char16_t* const MsgBadScramblerKey = u"Chybný klíč ScramblerKey (%s)";
const String CRLF = u"\r\n";

// Messages are joined by CR LF with no leading separator: "A" then "B" gives "A\r\nB".
void AddErr(String& aerrtxt, const String& msg) {
  if (!aerrtxt.empty()) aerrtxt += CRLF;
  aerrtxt += msg;
}

// ---- Ini helpers ----

void WriteStr(zt::TCustomIniFile& ini, const String& sect, const String& ident, const String& value) {
  zt::IniWriteSetting(&ini, sect, ident, value, 0);
}

void WriteInt(zt::TCustomIniFile& ini, const String& sect, const String& ident, int32_t value) {
  zt::IniWriteSetting(&ini, sect, ident, zt::IntToStr(value), 0);
}

// A subsection per state, e.g. "Appearance\" followed by the state's name.
String StateSection(TPickupState s) { return String(SectAppearance) + u"\\" + PickupStateToName(s); }

// Eight hexadecimal digits; anything else does not read.
bool ScramblerKeyFromText(zt::StringView text, uint32_t& key) {
  // Surrounding blanks are trimmed first, so " 0000001F " still reads; "1F" fails the length
  // check.
  const String t = zt::Trim(text);
  if (t.size() != 8) return false;
  uint32_t v = 0;
  for (char16_t c : t) {
    uint32_t d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    // Eight digits of four bits each fill exactly 32 bits, so nothing overflows: "0000001F" gives
    // 31. Upper and lower case are both accepted.
    v = (v << 4) | d;
  }
  // key is written only on success; a bad digit leaves it untouched.
  key = v;
  return true;
}

// Both keys live in the Settings section.
const char16_t* const KeyScramblerKey = u"ScramblerKey";
const char16_t* const KeySecuredHash = u"SecuredHash";

}  // namespace

// ---- TWurBrdStyle ----

void TWurBrdStyle::Clear() {
  // All four states are reset, not only the shown ones, so AddHashBytes sees defined values for
  // every state.
  for (int s = 0; s < 4; ++s) {
    WBFillColor[s] = DefFillColor;
    WBHeaderTextColor[s] = DefHeaderTextColor;
    WBTileFillColor[s] = DefTileFillColor[s];
    WBTileTextColor[s] = DefTileTextColor;
    WBTileSize[s] = DefTileSize;
    WBTileMode[s] = DefTileMode;
  }
}

void TWurBrdStyle::Assign(const TWurBrdStyle& asource) {
  WBFillColor = asource.WBFillColor;
  WBHeaderTextColor = asource.WBHeaderTextColor;
  WBTileFillColor = asource.WBTileFillColor;
  WBTileTextColor = asource.WBTileTextColor;
  WBTileSize = asource.WBTileSize;
  WBTileMode = asource.WBTileMode;
}

void TWurBrdStyle::LoadFromIniVirt(zt::TCustomIniFile& aIni) {
  // Only the shown states are read; the other entries keep their current values.
  for (TPickupState s : ShownStates) {
    const String sect = StateSection(s);
    WBFillColor[s] = zt::IniReadColor(&aIni, sect, u"FillColor", DefFillColor);
    WBHeaderTextColor[s] = zt::IniReadColor(&aIni, sect, u"HeaderTextColor", DefHeaderTextColor);
    WBTileFillColor[s] = zt::IniReadColor(&aIni, sect, u"TileFillColor", DefTileFillColor[s]);
    WBTileTextColor[s] = zt::IniReadColor(&aIni, sect, u"TileTextColor", DefTileTextColor);
    // TileSize is taken as stored, with no range check.
    WBTileSize[s] = aIni.ReadInteger(sect, u"TileSize", DefTileSize);
    // An unknown mode name falls back to DefTileMode.
    WBTileMode[s] = TileModeFromName(aIni.ReadString(sect, u"TileMode", TileModeToName(DefTileMode)), DefTileMode);
  }
}

void TWurBrdStyle::SaveToIniVirt(zt::TCustomIniFile& aIni) {
  for (TPickupState s : ShownStates) {
    const String sect = StateSection(s);
    zt::IniWriteColor(&aIni, sect, u"FillColor", WBFillColor[s]);
    zt::IniWriteColor(&aIni, sect, u"HeaderTextColor", WBHeaderTextColor[s]);
    zt::IniWriteColor(&aIni, sect, u"TileFillColor", WBTileFillColor[s]);
    zt::IniWriteColor(&aIni, sect, u"TileTextColor", WBTileTextColor[s]);
    WriteInt(aIni, sect, u"TileSize", WBTileSize[s]);
    WriteStr(aIni, sect, u"TileMode", TileModeToName(WBTileMode[s]));
  }
}

void TWurBrdStyle::SetFromJSON(const TJSONValue& ajson) {
  // Clearing first makes a state missing from the JSON take the defaults instead of keeping the
  // previous values.
  Clear();
  for (TPickupState s : ShownStates) {
    const TJSONValue* st = nullptr;
    // Looks up "boards.appearance.<state name>"; a state that is absent or not an object is
    // skipped and stays at its defaults.
    if (!zt::JSONGetValueByPath(&ajson, u"boards.appearance." + PickupStateToName(s), st) || !st->is_object())
      continue;
    WBFillColor[s] = JSONColor(st, u"fillcolor", WBFillColor[s]);
    WBHeaderTextColor[s] = JSONColor(st, u"headertextcolor", WBHeaderTextColor[s]);
    WBTileFillColor[s] = JSONColor(st, u"tilefillcolor", WBTileFillColor[s]);
    WBTileTextColor[s] = JSONColor(st, u"tiletextcolor", WBTileTextColor[s]);
    int32_t n;
    // tilesize changes only when it reads as an integer.
    if (zt::JSONGetIntByPath(st, u"tilesize", n)) WBTileSize[s] = n;
    String mode;
    if (zt::JSONGetStrByPath(st, u"tilemode", mode)) WBTileMode[s] = TileModeFromName(mode, DefTileMode);
  }
}

void TWurBrdStyle::AddToJSON(TJSONValue& ajson) const {
  // Builds {"boards":{"appearance":{"<state>":{...}}}} with the same member names SetFromJSON
  // reads.
  TJSONValue appearance = TJSONValue::object();
  for (TPickupState s : ShownStates) {
    TJSONValue st = TJSONValue::object();
    st["fillcolor"] = ColorJSON(WBFillColor[s]);
    st["headertextcolor"] = ColorJSON(WBHeaderTextColor[s]);
    st["tilefillcolor"] = ColorJSON(WBTileFillColor[s]);
    st["tiletextcolor"] = ColorJSON(WBTileTextColor[s]);
    st["tilesize"] = WBTileSize[s];
    st["tilemode"] = zt::U8(TileModeToName(WBTileMode[s]));
    appearance[zt::U8(PickupStateToName(s))] = std::move(st);
  }
  TJSONValue boards = TJSONValue::object();
  boards["appearance"] = std::move(appearance);
  // Replaces any "boards" member already in ajson.
  ajson["boards"] = std::move(boards);
}

void TWurBrdStyle::AddHashBytes(zt::TBytes& abytes) const {
  // All four states are hashed in a fixed field order; changing that order or the fields changes
  // the hash that clients compare.
  for (int s = 0; s < 4; ++s) {
    AddHashInt(abytes, WBFillColor[s]);
    AddHashInt(abytes, WBHeaderTextColor[s]);
    AddHashInt(abytes, WBTileFillColor[s]);
    AddHashInt(abytes, WBTileTextColor[s]);
    AddHashInt(abytes, static_cast<uint32_t>(WBTileSize[s]));
    AddHashInt(abytes, WBTileMode[s]);
  }
}

// ---- TWurBrdAppConfig ----

TWurBrdAppConfig::TWurBrdAppConfig() : WurBrdStyle(zt::MakeObj<TWurBrdStyle>()) {}

// Resets the per-state style along with the page and media colours.
void TWurBrdAppConfig::Clear() {
  WurBrdStyle->Clear();
  WBBackColor = DefBackColor;
  WBTextColor = DefTextColor;
  WBMediaFillColor = DefMediaFillColor;
  WBMediaFontTextColor = DefMediaFontTextColor;
}

void TWurBrdAppConfig::Assign(const TWurBrdAppConfig& asource) {
  WBBackColor = asource.WBBackColor;
  WBTextColor = asource.WBTextColor;
  WBMediaFillColor = asource.WBMediaFillColor;
  WBMediaFontTextColor = asource.WBMediaFontTextColor;
  WurBrdStyle->Assign(*asource.WurBrdStyle);
}

// Page and media colours sit in the Appearance section itself; the style writes per-state
// subsections below it.
void TWurBrdAppConfig::LoadFromIniVirt(zt::TCustomIniFile& aIni) {
  WBBackColor = zt::IniReadColor(&aIni, SectAppearance, u"BackColor", DefBackColor);
  WBTextColor = zt::IniReadColor(&aIni, SectAppearance, u"TextColor", DefTextColor);
  WBMediaFillColor = zt::IniReadColor(&aIni, SectAppearance, u"MediaFillColor", DefMediaFillColor);
  WBMediaFontTextColor = zt::IniReadColor(&aIni, SectAppearance, u"MediaFontTextColor", DefMediaFontTextColor);
  WurBrdStyle->LoadFromIni(aIni);
}

void TWurBrdAppConfig::SaveToIniVirt(zt::TCustomIniFile& aIni) {
  zt::IniWriteColor(&aIni, SectAppearance, u"BackColor", WBBackColor);
  zt::IniWriteColor(&aIni, SectAppearance, u"TextColor", WBTextColor);
  zt::IniWriteColor(&aIni, SectAppearance, u"MediaFillColor", WBMediaFillColor);
  zt::IniWriteColor(&aIni, SectAppearance, u"MediaFontTextColor", WBMediaFontTextColor);
  WurBrdStyle->SaveToIni(aIni);
}

void TWurBrdAppConfig::SetFromJSON(const TJSONValue& ajson) {
  // Clear first, so anything absent from the JSON ends up at its default.
  Clear();
  const TJSONValue* config = nullptr;
  // Without an object named "config", every value stays at its default.
  if (!zt::JSONGetValueByPath(&ajson, u"config", config) || !config->is_object()) return;
  // The page colours are written under "back"; older senders wrote "form".
  const TJSONValue* page = nullptr;
  // "back" is used when it is an object; "form" only when "back" is absent or not an object.
  if (!zt::JSONGetValueByPath(config, u"main.appearance.back", page) || !page->is_object()) {
    if (!zt::JSONGetValueByPath(config, u"main.appearance.form", page) || !page->is_object()) page = nullptr;
  }
  if (page != nullptr) {
    WBBackColor = JSONColor(page, u"background.color", WBBackColor);
    WBTextColor = JSONColor(page, u"text.font.color", WBTextColor);
  }
  const TJSONValue* media = nullptr;
  if (zt::JSONGetValueByPath(config, u"main.appearance.media", media) && media->is_object()) {
    WBMediaFillColor = JSONColor(media, u"background.color", WBMediaFillColor);
    WBMediaFontTextColor = JSONColor(media, u"text.font.color", WBMediaFontTextColor);
  }
  // The style reads "boards" under the config object, not at the top level of ajson.
  WurBrdStyle->SetFromJSON(*config);
}

void TWurBrdAppConfig::AddToJSON(TJSONValue& ajson) const {
  // Produces {"background":{"color":...},"text":{"font":{"color":...}}}, the paths SetFromJSON
  // reads.
  auto colorPair = [](TAlphaColor background, TAlphaColor text) {
    TJSONValue o = TJSONValue::object();
    o["background"] = TJSONValue::object();
    o["background"]["color"] = ColorJSON(background);
    o["text"] = TJSONValue::object();
    o["text"]["font"] = TJSONValue::object();
    o["text"]["font"]["color"] = ColorJSON(text);
    return o;
  };
  TJSONValue appearance = TJSONValue::object();
  // Only "back" is written, never "form".
  appearance["back"] = colorPair(WBBackColor, WBTextColor);
  appearance["media"] = colorPair(WBMediaFillColor, WBMediaFontTextColor);
  TJSONValue config = TJSONValue::object();
  config["main"] = TJSONValue::object();
  config["main"]["appearance"] = std::move(appearance);
  WurBrdStyle->AddToJSON(config);
  // Other members of ajson are kept; only the "config" member is set.
  zt::JSONGetOrAddObject(ajson, u"config") = std::move(config);
}

String TWurBrdAppConfig::GetConfigHash() const {
  zt::TBytes b;
  // The leading 1 is the first four bytes, 01 00 00 00, ahead of the media colours and the style.
  AddHashInt(b, 1);
  AddHashInt(b, WBMediaFillColor);
  AddHashInt(b, WBMediaFontTextColor);
  WurBrdStyle->AddHashBytes(b);
  return HashHex(b);
}

// ---- TWurBrdSettings_Common ----

void TWurBrdSettings_Common::Clear() {
  // Also resets the key to the default and drops any remembered invalid key text.
  WBServerClientSecurityCode.clear();
  WBScramblerKey = zt::DefaultScramblerKey;
  WBScramblerKeyInvalid.clear();
}

// Sets the key for the whole process, not just this object.
void TWurBrdSettings_Common::ApplyScramblerKey() const { zt::SetScramblerKey(WBScramblerKey); }

bool TWurBrdSettings_Common::WBScramblerKeyOK(String& aerrtxt) const {
  aerrtxt.clear();
  if (!WBScramblerKeyInvalid.empty()) aerrtxt = zt::Format(MsgBadScramblerKey, {WBScramblerKeyInvalid});
  return aerrtxt.empty();
}

// The result is "wurloboard=" plus the code: the code "1234" gives "wurloboard=1234", passed
// through SecurityCodeEncode when aencnode. The call returns false if the encoded text comes back
// empty.
bool TWurBrdSettings_Common::WBAGetAuthSecuredData(bool aencnode, String& asecureddata) const {
  asecureddata.clear();
  if (WBServerClientSecurityCode.empty()) return false;
  asecureddata = u"wurloboard=" + WBServerClientSecurityCode;
  if (aencnode) asecureddata = SecurityCodeEncode(asecureddata);
  return !asecureddata.empty();
}

void TWurBrdSettings_Common::LoadFromIniVirt(zt::TCustomIniFile& aIni) {
  // The stored code is unscrambled with the key of the same file; the
  // process's key changes only through ApplyScramblerKey.
  // Absent or empty is the default key; anything else that is no key is
  // kept for the settings check.
  const String keyText = zt::Trim(aIni.ReadString(SectSettings, KeyScramblerKey, String()));
  // Three cases: empty gives the default key; "0000001F" gives 31; "12345G78" gives the default
  // key and keeps the text in WBScramblerKeyInvalid for WBScramblerKeyOK.
  uint32_t key = zt::DefaultScramblerKey;
  const bool keyRead = keyText.empty() || ScramblerKeyFromText(keyText, key);
  WBScramblerKey = keyRead ? key : zt::DefaultScramblerKey;
  WBScramblerKeyInvalid = keyRead ? String() : keyText;

  String code;
  // When decoding fails, WBServerClientSecurityCode keeps the value it had before.
  if (SecurityCodeDecode(aIni.ReadString(SectSettings, KeySecuredHash, String()), code, WBScramblerKey))
    WBServerClientSecurityCode = code;
}

void TWurBrdSettings_Common::SaveToIniVirt(zt::TCustomIniFile& aIni) {
  // The scrambled form differs on every call (random salt): a stored value
  // that already holds this code stays, so an unchanged file is not rewritten.
  String stored;
  // The code is rewritten unless the stored value exists, decodes under this object's key and
  // equals the current code; a key change therefore re-scrambles the code under the new key.
  if (SecurityCodeDecode(aIni.ReadString(SectSettings, KeySecuredHash, String()), stored, WBScramblerKey) &&
      aIni.ValueExists(SectSettings, KeySecuredHash) && stored == WBServerClientSecurityCode)
    return;
  WriteStr(aIni, SectSettings, KeySecuredHash, SecurityCodeEncode(WBServerClientSecurityCode, WBScramblerKey));
}

// ---- TWurBrdSettings_Server ----

TWurBrdSettings_Server::TWurBrdSettings_Server() : FWBAllowedClients(std::make_unique<zt::TStringList>()) {}

void TWurBrdSettings_Server::Clear() {
  // The common part first: the code, the key and the invalid-key text.
  TWurBrdSettings_Common::Clear();
  WBServerOpts.clear();
  WBServerPort = DefServerPort;
  WBWebServerPort = DefWebServerPort;
  WBServerMaxClientsCount = DefServerMaxClientsCount;
  FWBAllowedClients->Clear();
}

void TWurBrdSettings_Server::Assign(const TWurBrdSettings_Server& asource) {
  // The common fields are copied here one by one, since TWurBrdSettings_Common has no Assign.
  WBServerClientSecurityCode = asource.WBServerClientSecurityCode;
  WBScramblerKey = asource.WBScramblerKey;
  WBScramblerKeyInvalid = asource.WBScramblerKeyInvalid;
  WBServerOpts = asource.WBServerOpts;
  WBServerPort = asource.WBServerPort;
  WBWebServerPort = asource.WBWebServerPort;
  WBServerMaxClientsCount = asource.WBServerMaxClientsCount;
  FWBAllowedClients->Assign(*asource.FWBAllowedClients);
}

void TWurBrdSettings_Server::LoadFromIniVirt(zt::TCustomIniFile& aIni) {
  TWurBrdSettings_Common::LoadFromIniVirt(aIni);
  WBServerOpts = aIni.ReadString(SectSettings, u"Options", String());
  WBServerPort = aIni.ReadInteger(SectSettings, u"ServerPort", DefServerPort);
  WBWebServerPort = aIni.ReadInteger(SectSettings, u"WebServerPort", DefWebServerPort);
  WBServerMaxClientsCount = aIni.ReadInteger(SectSettings, u"ServerMaxClientsCount", DefServerMaxClientsCount);
  // The allowed-clients list is read only when its subsection exists; otherwise the list keeps its
  // current entries.
  if (zt::IniSectionExists(&aIni, zt::IniSubsectionName(SectSettings, SubAllowedClients))) {
    zt::IniReadIndexedList(&aIni, SectSettings, SubAllowedClients, *FWBAllowedClients);
    // Blank entries are dropped after reading.
    zt::DeleteBlankLines(*FWBAllowedClients);
  }
}

void TWurBrdSettings_Server::SaveToIniVirt(zt::TCustomIniFile& aIni) {
  TWurBrdSettings_Common::SaveToIniVirt(aIni);
  WriteStr(aIni, SectSettings, u"Options", WBServerOpts);
  WriteInt(aIni, SectSettings, u"ServerPort", WBServerPort);
  WriteInt(aIni, SectSettings, u"WebServerPort", WBWebServerPort);
  WriteInt(aIni, SectSettings, u"ServerMaxClientsCount", WBServerMaxClientsCount);
  // Blank entries are removed from the member list itself before writing, so saving changes the
  // object.
  zt::DeleteBlankLines(*FWBAllowedClients);
  zt::IniWriteIndexedList(&aIni, SectSettings, SubAllowedClients, true, *FWBAllowedClients);
}

String TWurBrdSettings_Server::GetConfigHash() const {
  zt::TBytes b;
  AddHashInt(b, 1);
  AddHashText(b, WBServerOpts);
  AddHashInt(b, static_cast<uint32_t>(WBServerPort));
  AddHashInt(b, static_cast<uint32_t>(WBWebServerPort));
  AddHashInt(b, static_cast<uint32_t>(WBServerMaxClientsCount));
  // The security code is part of the hash, so changing only the code changes it; the scrambler key
  // is not.
  AddHashText(b, WBServerClientSecurityCode);
  String clients;
  // Each entry is followed by CR LF: ["a","b"] gives "a\r\nb\r\n", and an empty list adds a zero
  // length.
  for (int i = 0; i < FWBAllowedClients->Count(); ++i) clients += (*FWBAllowedClients)[i] + CRLF;
  AddHashText(b, clients);
  return HashHex(b);
}

bool TWurBrdSettings_Server::WBServer_SettingsOK(String& aerrtxt) const {
  aerrtxt.clear();
  // Ports from 1 to 65535 pass; 0 or a negative value fails with that number in the message.
  if (WBServerPort < 1 || WBServerPort > 65535) AddErr(aerrtxt, zt::Format(MsgBadServerPort, {WBServerPort}));
  // A mistyped scrambler key adds its own message next to any port or code errors.
  if (String keyErr; !WBScramblerKeyOK(keyErr)) AddErr(aerrtxt, keyErr);
  if (WBServerClientSecurityCode.empty()) AddErr(aerrtxt, MsgNoSecurityCode);
  return aerrtxt.empty();
}

// ---- Client options ----

TWurBrdAppOpts AppOptsFromText(zt::StringView atext) {
  // Each table word is looked up in the comma-separated text: "clichg,nocih" yields both options,
  // and unknown words are ignored. The table index is cast to TWurBrdAppOpt, so the table must
  // follow the enum's order.
  TWurBrdAppOpts opts;
  for (size_t i = 0; i < WurBrdAppOptNames.size(); ++i)
    if (zt::IsInDelimitedList(WurBrdAppOptNames[i], atext, u","))
      opts.Include(static_cast<TWurBrdAppOpt>(i));
  return opts;
}

// The reverse of AppOptsFromText, in table order and joined by commas; an empty set gives "".
String AppOptsToText(TWurBrdAppOpts aopts) {
  String text;
  for (size_t i = 0; i < WurBrdAppOptNames.size(); ++i) {
    if (!aopts.Contains(static_cast<TWurBrdAppOpt>(i))) continue;
    if (!text.empty()) text += u",";
    text += WurBrdAppOptNames[i];
  }
  return text;
}

// ---- TWurBrdSettings_Client ----

void TWurBrdSettings_Client::Clear() {
  // The common part first, then the client's own defaults.
  TWurBrdSettings_Common::Clear();
  WBAppOpts = TWurBrdAppOpts();
  WBClientHostAddress.clear();
  WBScenario_Client = bs_2x3_2x6;
  WBClientItemsCheckTimeout = DefItemsCheckTimeout;
  WBClientReconnectAfter = DefReconnectAfter;
}

void TWurBrdSettings_Client::LoadFromIniVirt(zt::TCustomIniFile& aIni) {
  TWurBrdSettings_Common::LoadFromIniVirt(aIni);
  WBAppOpts = AppOptsFromText(aIni.ReadString(SectSettings, u"Options", String()));
  WBClientHostAddress = aIni.ReadString(SectSettings, u"ServerHostAddress", String());
  // An unknown scenario name falls back to bs_2x3_2x6.
  WBScenario_Client = BoardScenarioFromName(
      aIni.ReadString(SectSettings, u"Scenario", BoardScenarioToName(bs_2x3_2x6)), bs_2x3_2x6);
  // The items timeout is taken as stored, with no lower bound.
  WBClientItemsCheckTimeout = aIni.ReadInteger(SectSettings, u"ItemsCheckTimeout", DefItemsCheckTimeout);
  WBClientReconnectAfter = aIni.ReadInteger(SectSettings, u"ReconnectAfter", DefReconnectAfter);
  // A reconnect interval below 1 would reconnect without pause.
  if (WBClientReconnectAfter < 1) WBClientReconnectAfter = 1;
}

void TWurBrdSettings_Client::SaveToIniVirt(zt::TCustomIniFile& aIni) {
  TWurBrdSettings_Common::SaveToIniVirt(aIni);
  // Options are stored as their words, which AppOptsFromText reads back.
  WriteStr(aIni, SectSettings, u"Options", AppOptsToText(WBAppOpts));
  WriteStr(aIni, SectSettings, u"ServerHostAddress", WBClientHostAddress);
  WriteStr(aIni, SectSettings, u"Scenario", BoardScenarioToName(WBScenario_Client));
  WriteInt(aIni, SectSettings, u"ItemsCheckTimeout", WBClientItemsCheckTimeout);
  WriteInt(aIni, SectSettings, u"ReconnectAfter", WBClientReconnectAfter);
}

bool TWurBrdSettings_Client::WBClient_SettingsOK(String& aerrtxt) const {
  aerrtxt.clear();
  if (!zt::IsHostAddressValid(WBClientHostAddress, true))
    AddErr(aerrtxt, zt::Format(MsgBadServerAddress, {WBClientHostAddress}));
  // An empty code fails the check next to an invalid host address, with both messages joined by CR
  // LF.
  if (WBServerClientSecurityCode.empty()) AddErr(aerrtxt, MsgNoSecurityCode);
  return aerrtxt.empty();
}

}  // namespace wurbrd
