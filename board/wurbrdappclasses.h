// The board's appearance (colours, tile sizes and tile modes of the two
// visible areas, page and media colours) and the server and client
// settings with the shared security code. The appearance travels in the
// settings file, in the JSON of the command protocol and into the page.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "ZTColors.h"
#include "ZTEncDec.h"
#include "ZTIniFilesBase.h"
#include "ZTJSON.Utils.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "wurbrdtypes.h"

namespace wurbrd {

using zt::TJSONValue;
using zt::TAlphaColor;

// Indexed by TPickupState; only psPreparing and psReadyForPickup are stored
// and shown.
template <class T>
using TPickupStateArray = std::array<T, 4>;

// Settings file sections and keys.
inline constexpr const char16_t* SectSettings = u"Settings";
inline constexpr const char16_t* SectAppearance = u"Appearance";
inline constexpr const char16_t* SubAllowedClients = u"AllowedClients";

// The appearance of the two board areas, per pickup state. Created through
// zt::MakeObj.
class TWurBrdStyle : public zt::TClassClrAfterIni {
 public:
  zt::String ClassName() const override { return u"TWurBrdStyle"; }
  void Clear() override;
  void Assign(const TWurBrdStyle& asource);
  // Clear, then "boards" of the given "config" object; only members present
  // are read, so a state that is missing keeps its defaults.
  void SetFromJSON(const TJSONValue& ajson);
  // Adds "boards" to the given "config" object.
  void AddToJSON(TJSONValue& ajson) const;
  // Every state in enumeration order, integers 32-bit little-endian.
  void AddHashBytes(zt::TBytes& abytes) const;

  TPickupStateArray<TAlphaColor> WBFillColor{};
  TPickupStateArray<TAlphaColor> WBHeaderTextColor{};
  TPickupStateArray<TAlphaColor> WBTileFillColor{};
  TPickupStateArray<TAlphaColor> WBTileTextColor{};
  TPickupStateArray<int32_t> WBTileSize{};
  TPickupStateArray<TTileMode> WBTileMode{};

 protected:
  void LoadFromIniVirt(zt::TCustomIniFile& aIni) override;
  void SaveToIniVirt(zt::TCustomIniFile& aIni) override;
};

// The whole board appearance. Created through zt::MakeObj.
class TWurBrdAppConfig : public zt::TClassClrAfterIni {
 public:
  TWurBrdAppConfig();
  zt::String ClassName() const override { return u"TWurBrdAppConfig"; }
  void Clear() override;
  void Assign(const TWurBrdAppConfig& asource);
  // Clear, then the "config" member; without it everything stays default.
  void SetFromJSON(const TJSONValue& ajson);
  // Adds the "config" member to the given object.
  void AddToJSON(TJSONValue& ajson) const;
  // Lower-case hexadecimal SHA-256; clients compute and compare it, so its
  // input is fixed: the page colours are not part of it.
  zt::String GetConfigHash() const;

  std::unique_ptr<TWurBrdStyle> WurBrdStyle;
  TAlphaColor WBBackColor = 0;
  TAlphaColor WBTextColor = 0;
  TAlphaColor WBMediaFillColor = 0;
  TAlphaColor WBMediaFontTextColor = 0;

 protected:
  void LoadFromIniVirt(zt::TCustomIniFile& aIni) override;
  void SaveToIniVirt(zt::TCustomIniFile& aIni) override;
};

// What server and clients share: the security code.
class TWurBrdSettings_Common : public zt::TClassClrAfterIni {
 public:
  zt::String ClassName() const override { return u"TWurBrdSettings_Common"; }
  void Clear() override;
  // "wurloboard=" and the code, scrambled when aencnode; false and "" when
  // there is no code.
  bool WBAGetAuthSecuredData(bool aencnode, zt::String& asecureddata) const;
  // Makes this file's scrambler key the process's, which scrambles and
  // unscrambles the Bearer tokens. Loading never does it: a program applies
  // the key of the settings it works with, once, when it takes them up.
  void ApplyScramblerKey() const;
  // False with "Chybný klíč ScramblerKey (...)" when the file's
  // "ScramblerKey" was given but is not eight hexadecimal digits.
  bool WBScramblerKeyOK(zt::String& aerrtxt) const;

  zt::String WBServerClientSecurityCode;
  // "ScramblerKey" of the file; its stored code is scrambled with it.
  uint32_t WBScramblerKey = zt::DefaultScramblerKey;
  // The "ScramblerKey" text when it is neither empty nor a key: the key
  // above is then the default, which nobody meant, so the checks name it.
  zt::String WBScramblerKeyInvalid;

 protected:
  // Reads the scrambler key first, then the stored code under it.
  void LoadFromIniVirt(zt::TCustomIniFile& aIni) override;
  void SaveToIniVirt(zt::TCustomIniFile& aIni) override;
};

class TWurBrdSettings_Server : public TWurBrdSettings_Common {
 public:
  TWurBrdSettings_Server();
  zt::String ClassName() const override { return u"TWurBrdSettings_Server"; }
  void Clear() override;
  void Assign(const TWurBrdSettings_Server& asource);
  zt::String GetConfigHash() const;
  // Messages joined by CR LF; true when there is none.
  // A mistyped scrambler key fails it too.
  bool WBServer_SettingsOK(zt::String& aerrtxt) const;

  zt::TStringList& WBAllowedClients() { return *FWBAllowedClients; }
  const zt::TStringList& WBAllowedClients() const { return *FWBAllowedClients; }

  zt::String WBServerOpts;
  int32_t WBServerPort = 0;
  int32_t WBWebServerPort = 0;
  int32_t WBServerMaxClientsCount = 0;

 protected:
  void LoadFromIniVirt(zt::TCustomIniFile& aIni) override;
  void SaveToIniVirt(zt::TCustomIniFile& aIni) override;

 private:
  std::unique_ptr<zt::TStringList> FWBAllowedClients;
};

enum TWurBrdAppOpt { wbaoClientAllowChange, wbaoDontCheckCIH };
using TWurBrdAppOpts = zt::TSet<TWurBrdAppOpt>;

// Option words of a client, in table order.
inline constexpr std::array<const char16_t*, 2> WurBrdAppOptNames = {u"clichg", u"nocih"};
TWurBrdAppOpts AppOptsFromText(zt::StringView atext);
zt::String AppOptsToText(TWurBrdAppOpts aopts);

class TWurBrdSettings_Client : public TWurBrdSettings_Common {
 public:
  zt::String ClassName() const override { return u"TWurBrdSettings_Client"; }
  void Clear() override;
  bool WBClient_SettingsOK(zt::String& aerrtxt) const;

  TWurBrdAppOpts WBAppOpts;
  zt::String WBClientHostAddress;
  TBoardScenario WBScenario_Client = bs_2x3_2x6;
  int32_t WBClientItemsCheckTimeout = 0;
  int32_t WBClientReconnectAfter = 0;

 protected:
  void LoadFromIniVirt(zt::TCustomIniFile& aIni) override;
  void SaveToIniVirt(zt::TCustomIniFile& aIni) override;
};

}  // namespace wurbrd
