// Settings-file mechanics of every settings class and program: the ini
// object of the framework, the settings base class, the password loader and
// single-setting helpers with defaults, scrambling, indexed lists, colours
// and a digest of a whole ini file.
#pragma once
#include <cstdint>

#include "ZTClassesBase.h"
#include "ZTColors.h"
#include "ZTMemIniFileComments.h"
#include "ZTSet.h"

namespace zt {

enum TPasswordLoaderMode { plmNone, plmVolumeCard, plmGlobalCard, plmCustomCard };
enum TPasswordGetMode { pgmEncoded, pgmDecoded };
enum TPasswordLoaderOpt { ploDefaultEncodePassValue };
using TPasswordLoaderOpts = TSet<TPasswordLoaderOpt>;

// The built-in key of plmGlobalCard password entries; a program may change
// it at start-up.
uint32_t GetPasswordGlobalCryptCard();
void SetPasswordGlobalCryptCard(uint32_t aKey);

// The ini object of the framework: reads may be redirected to alternative
// subsections, and it carries the settings of its password entries.
class TMemIniFileZT : public TMemIniFileComments {
 public:
  explicit TMemIniFileZT(const String& FileName);
  TMemIniFileZT(const String& FileName, const TEncodingPtr& Encoding);
  TMemIniFileZT(const String& FileName, const TEncodingPtr& Encoding, bool CaseSensitive);
  TMemIniFileZT(const String& FileName, const TEncodingPtr& Encoding, bool CaseSensitive, bool UseLocale);
  TMemIniFileZT(std::string* Stream, const TEncodingPtr& Encoding, bool CaseSensitive, bool UseLocale);
  String ClassName() const override { return u"TMemIniFileZT"; }

  // Read from Section\IniAlternativeSubsection1 or ...2 when the value
  // exists there, else from Section; the result goes through AfterReadString.
  String ReadString(const String& Section, const String& Ident,
                    const String& Default) const override;
  virtual void AfterReadString(String& Value) const;

  void InitPassLoaderStdIniCanEnc(bool aDefCanEncode);
  bool ReadPasswordEx(const String& aSection, const String& aIdent, TPasswordGetMode amode,
                      String& adata);
  String ReadPassword(const String& aSection, const String& aIdent, const String& aDefault,
                      TPasswordGetMode amode);

  String IniAlternativeSubsection1;
  String IniAlternativeSubsection2;
  TPasswordLoaderMode IF_PasswordLoaderMode = plmNone;
  TPasswordLoaderOpts IF_PasswordLoaderOpts;
  uint32_t IF_CustomCryptCard = 0;
};

// Moves plain passwords into scrambled "...Enc" entries and reads them back.
class TPasswordLoader : public TObject {
 public:
  String ClassName() const override { return u"TPasswordLoader"; }

  void InitPassLoaderStdIniCanEnc(bool aDefCanEncode);
  void EncodePasswordInIni(TCustomIniFile& xIni, const String& aSection, const String& aIdent);
  bool ReadPasswordEx(TCustomIniFile& xIni, const String& aSection, const String& aIdent,
                      TPasswordGetMode amode, String& adata);
  String ReadPassword(TCustomIniFile& xIni, const String& aSection, const String& aIdent,
                      const String& aDefault, TPasswordGetMode amode);

  TPasswordLoaderMode PasswordLoaderMode = plmNone;
  TPasswordLoaderOpts PasswordLoaderOpts;
  String CanEncodeVarName = u"PasswordEncode";
  uint32_t CustomCryptCard = 0;
};

// The base of settings classes that load and save themselves key by key.
class TClassClrAfterIni : public TClassClrAfter {
 public:
  String ClassName() const override { return u"TClassClrAfterIni"; }

  void LoadFromIni(TCustomIniFile& aIni) { LoadFromIniVirt(aIni); }
  void SaveToIni(TCustomIniFile& aIni) { SaveToIniVirt(aIni); }
  // A missing file leaves every field at its read-time default.
  void LoadFromIniFile(const String& aFileName);
  // Keeps the file's comments, layout and other sections; writes the file
  // only when something changed and raises when that write fails.
  void SaveToIniFile(const String& aFileName);

 protected:
  virtual void LoadFromIniVirt(TCustomIniFile& aIni);
  virtual void SaveToIniVirt(TCustomIniFile& aIni);
};

// Flags of the single-setting helpers (1 wins over 2).
constexpr uint8_t isfScrambleEnDeTxt = 1;
constexpr uint8_t isfScrambleBase64 = 2;
constexpr uint8_t isfWriteDefault = 4;
constexpr uint8_t isfWriteDefaultIfFileExists = 8;

// Single settings; an ini of nullptr gives the default. The Ex forms also
// take the idents "*" (the whole section as lines) and "**" (the section's
// numbered lines as a positional list).
void IniReadSetting(TCustomIniFile* ini, const String& Section, const String& Ident,
                    const String& Default, uint8_t Flags, String& Result);
void IniReadSettingEx(TCustomIniFile* ini, const String& Section, const String& Ident,
                      const String& Default, uint8_t Flags, String& Result);
// Writes only when the stored text changes.
void IniWriteSetting(TCustomIniFile* ini, const String& Section, const String& Ident,
                     const String& Value, uint8_t Flags);
void IniWriteSettingEx(TCustomIniFile* ini, const String& Section, const String& Ident,
                       const String& Value, uint8_t Flags);
void IniReadSettingFromFile(const String& FileName, const String& Section, const String& Ident,
                            const String& Default, uint8_t Flags, String& Result);

String IniSubsectionName(const String& Section, const String& Sub);
bool IniSectionExists(const TCustomIniFile* ini, const String& Section);
// Keys "0", "1", ... up to the first missing one; a missing section leaves
// List as it was.
void IniReadIndexedList(TCustomIniFile* ini, const String& Section, const String& Sub,
                        TStrings& List);
void IniWriteIndexedList(TCustomIniFile* ini, const String& Section, const String& Sub,
                         bool EraseFirst, const TStrings& List);
// "#RRGGBBAA" or "#RRGGBB" (opaque); colours are 0xAARRGGBB values.
TAlphaColor IniReadColor(TCustomIniFile* ini, const String& Section, const String& Ident,
                         TAlphaColor Default);
void IniWriteColor(TCustomIniFile* ini, const String& Section, const String& Ident,
                   TAlphaColor Color);
// SHA-1 of the content with sections and names sorted, in hexadecimal.
void IniDigestText(const TCustomIniFile* ini, String& Digest);

// Numbered lines "n=value" to a positional list and back.
void IniIndexedToList(TStrings& List);
void IniListToIndexed(TStrings& List);

// There are no token privileges here: the call succeeds and changes nothing.
bool SetProcessPrivilege(const String& PrivilegeName, bool Enable, bool& WasEnabled,
                         intptr_t Process = 0);
bool SetDebugPrivilege(bool Enable, bool& WasEnabled);

}  // namespace zt
