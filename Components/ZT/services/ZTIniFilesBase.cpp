#include "ZTIniFilesBase.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "ZTColors.h"
#include "ZTCompatibility.h"
#include "ZTEncoding.h"
#include "ZTOSUtils.h"
#include "ZTTextEncoding.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

constexpr uint32_t BuiltInGlobalCryptCard = 0x3d7f0c64;
std::atomic<uint32_t> PasswordGlobalCryptCard{BuiltInGlobalCryptCard};

// A positional list never grows beyond this many lines, whatever number a
// file names.
constexpr int64_t MaxIndexedListLines = 100000;

// ---------------------------------------------------------------------------
// pending: ZTEncDec (scrambler, machine key)

enum TEncDecTxtFmt { edtfNone, edtfBase64, edtfBase64NoLineBreak, edtfEnDeTxt };
enum TEncodeMode { emNone, emCopyMinLen };

TBytes AnsiBytes(StringView s) {
  RawByteString a = StringToAnsi(s);
  return TBytes(a.begin(), a.end());
}

String AnsiText(const TBytes& b) {
  return AnsiToString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

uint32_t GetMachineKey() {
  static const uint32_t key = [] {
    std::ifstream f("/etc/machine-id");
    std::string id((std::istreambuf_iterator<char>(f)), {});
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    uint32_t serial = 0;
    if (!id.empty() && EVP_Digest(id.data(), id.size(), md, &len, EVP_sha256(), nullptr) == 1)
      serial = (uint32_t(md[0]) << 24) | (uint32_t(md[1]) << 16) | (uint32_t(md[2]) << 8) | md[3];
    return serial != 0 ? serial : 0x3C7D1E65u;
  }();
  return key;
}

void XorStream(TBytes& d, uint32_t key) {
  size_t n = d.size();
  uint32_t v = key;
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < 4 && i + k < n; ++k) d[i + k] ^= static_cast<uint8_t>(v >> (8 * k));
    v *= 3;
  }
}

uint32_t SwapHalves(uint32_t k) { return (k << 16) | (k >> 16); }

const char* B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TBytes Base64Encode(const TBytes& d) {
  TBytes out;
  for (size_t i = 0; i < d.size(); i += 3) {
    uint32_t v = uint32_t(d[i]) << 16;
    if (i + 1 < d.size()) v |= uint32_t(d[i + 1]) << 8;
    if (i + 2 < d.size()) v |= d[i + 2];
    out.push_back(B64[(v >> 18) & 63]);
    out.push_back(B64[(v >> 12) & 63]);
    out.push_back(i + 1 < d.size() ? B64[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < d.size() ? B64[v & 63] : '=');
  }
  return out;
}

bool Base64Decode(const TBytes& in, TBytes& out) {
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (uint8_t c : in) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') break;
    const char* p = std::strchr(B64, c);
    if (!p || c == 0) return false;
    acc = (acc << 6) | static_cast<uint32_t>(p - B64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return true;
}

struct TEncoder {
  TEncodeMode EncodeMode = emNone;
  TEncDecTxtFmt EncDecTxtFmt = edtfNone;
  uint32_t XorCard = 0;
  TStringToBytesEncoding StringEncoding = stbeUnicode;

  bool EncodeBytes(TBytes& d) const {
    if (EncodeMode == emCopyMinLen && !d.empty()) {
      uint32_t n = static_cast<uint32_t>(d.size());
      uint32_t total = 12 + n;
      while (total < 64) total += 4;
      TBytes w;
      auto put = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) w.push_back(static_cast<uint8_t>(v >> (8 * k)));
      };
      put(0x32456487u);
      put(total);
      put(n);
      w.insert(w.end(), d.begin(), d.end());
      for (uint32_t f = 0x2DE655B1u; w.size() < total; f = f * 7 + 5) put(f);
      d = std::move(w);
    }
    if (XorCard != 0) {
      if (d.empty()) return false;
      XorStream(d, XorCard);
      std::reverse(d.begin(), d.end());
      XorStream(d, SwapHalves(XorCard));
    }
    if (EncDecTxtFmt == edtfEnDeTxt) {
      BytesToLetterHex(d);
    } else if (EncDecTxtFmt == edtfBase64 || EncDecTxtFmt == edtfBase64NoLineBreak) {
      d = Base64Encode(d);
    }
    return true;
  }

  bool DecodeBytes(TBytes& d) const {
    if (EncDecTxtFmt == edtfEnDeTxt) {
      if (d.empty() || !LetterHexToBytes(d)) return false;
    } else if (EncDecTxtFmt == edtfBase64 || EncDecTxtFmt == edtfBase64NoLineBreak) {
      TBytes b;
      if (!Base64Decode(d, b)) return false;
      d = std::move(b);
    }
    if (XorCard != 0) {
      if (d.empty()) return false;
      XorStream(d, SwapHalves(XorCard));
      std::reverse(d.begin(), d.end());
      XorStream(d, XorCard);
    }
    if (EncodeMode == emCopyMinLen) {
      auto get = [&](size_t at) {
        return uint32_t(d[at]) | (uint32_t(d[at + 1]) << 8) | (uint32_t(d[at + 2]) << 16) |
               (uint32_t(d[at + 3]) << 24);
      };
      if (d.size() <= 10 || d.size() < 12 || get(4) != d.size()) return false;
      uint64_t n = get(8);
      if (n > d.size() - 12) return false;
      d = TBytes(d.begin() + 12, d.begin() + 12 + static_cast<ptrdiff_t>(n));
    }
    return true;
  }

  TBytes TextBytes(StringView s) const { return TextToBytesBySTBE(s, StringEncoding); }
  String BytesText(const TBytes& b) const { return BytesToTextBySTBE(b, StringEncoding); }

  bool EncodeDecodeString(String& text, int direction) const {
    TBytes d = direction == 0 ? TextBytes(text) : AnsiBytes(text);
    if (!(direction == 0 ? EncodeBytes(d) : DecodeBytes(d))) return false;
    text = direction == 0 ? AnsiText(d) : BytesText(d);
    return true;
  }
};

bool EncodeDecodeStringWithKey(String& text, uint32_t key, int direction, TEncDecTxtFmt fmt) {
  TEncoder e;
  e.EncDecTxtFmt = fmt;
  e.XorCard = key;
  e.StringEncoding = stbeAnsi;
  if (e.EncodeDecodeString(text, direction)) return true;
  text.clear();
  return false;
}

bool EncodePasswordWithKey(const String& pass, String& out, uint32_t key, TEncDecTxtFmt fmt,
                           TEncodeMode mode) {
  TEncoder e{mode, fmt, key, stbeUnicode};
  out = pass;
  if (!e.EncodeDecodeString(out, 0)) out.clear();
  return true;
}

bool DecodePasswordWithKey(const String& stored, String& out, uint32_t key, TEncDecTxtFmt fmt,
                           TEncodeMode mode) {
  if (!stored.empty() && stored[0] == u'=') {
    out = stored.substr(1);
    return true;
  }
  TEncoder e{mode, fmt, key, stbeUnicode};
  out = stored;
  if (e.EncodeDecodeString(out, 1)) return true;
  out.clear();
  return false;
}

// pending: ZTEncDecUtils.HashStringToHex (SHA-1 of the UTF-8 bytes)
String Sha1HexOfUtf8(StringView text) {
  std::string bytes = U8(text);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha1(), nullptr);
  String hex;
  for (unsigned int i = 0; i < len; ++i) hex += IntToHex(md[i], 2);
  return hex;
}

// pending: ZTText.TextToBoolDef
bool TextToBoolDef(const String& text, bool def) {
  String t = LowerCase(Trim(text));
  for (const char16_t* w : {u"-1", u"1", u"true", u"ano", u"yes"})
    if (t == w) return true;
  for (const char16_t* w : {u"0", u"false", u"ne", u"no", u"not"})
    if (t == w) return false;
  return def;
}

// ---------------------------------------------------------------------------

// Lines end at CR LF, LF or CR; a final line break adds no empty line.
void SplitLines(const String& text, TStrings& lines) {
  lines.Clear();
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t start = i;
    while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
    lines.Add(text.substr(start, i - start));
    if (i < n && text[i] == u'\r') {
      ++i;
      if (i < n && text[i] == u'\n') ++i;
    } else if (i < n && text[i] == u'\n') {
      ++i;
    }
  }
}

String JoinLinesCRLF(const TStrings& lines) {
  String out;
  for (int i = 0; i < lines.Count(); ++i) out += lines[i] + u"\r\n";
  return out;
}

TEncDecTxtFmt FormatOfFlags(uint8_t flags) {
  if (flags & isfScrambleEnDeTxt) return edtfEnDeTxt;
  if (flags & isfScrambleBase64) return edtfBase64NoLineBreak;
  return edtfNone;
}

bool WriteDefaultOfFlags(uint8_t flags) {
  // 8 differs from 4 only for the operating system's profile files, which
  // the programs do not use.
  return (flags & (isfWriteDefault | isfWriteDefaultIfFileExists)) != 0;
}

enum class TScrambleScope { Whole, ValuePerLine, WholeLines };

TScrambleScope ScopeOfIdent(const String& ident) {
  if (ident == u"*") return TScrambleScope::ValuePerLine;
  // Each position of a "**" list is scrambled on its own, so that it reads
  // back through its numbered key.
  if (ident == u"**") return TScrambleScope::WholeLines;
  return TScrambleScope::Whole;
}

// Scrambles (direction 0) or unscrambles (1) with the machine key; a
// failure empties the text.
bool IniScrambleText(String& text, TScrambleScope scope, TEncDecTxtFmt fmt, int direction) {
  uint32_t key = GetMachineKey();
  if (scope == TScrambleScope::Whole) return EncodeDecodeStringWithKey(text, key, direction, fmt);
  TStringList lines;
  SplitLines(text, lines);
  for (int i = 0; i < lines.Count(); ++i) {
    String line = lines[i];
    if (scope == TScrambleScope::WholeLines) {
      if (!EncodeDecodeStringWithKey(line, key, direction, fmt)) {
        text.clear();
        return false;
      }
    } else {
      size_t eq = line.find(u'=');
      if (eq == String::npos) continue;
      String value = line.substr(eq + 1);
      if (!EncodeDecodeStringWithKey(value, key, direction, fmt)) {
        text.clear();
        return false;
      }
      line = line.substr(0, eq + 1) + value;
    }
    lines.Put(i, line);
  }
  text = JoinLinesCRLF(lines);
  return true;
}

void WriteLines(TCustomIniFile& ini, const String& Section, const TStrings& lines) {
  for (int i = 0; i < lines.Count(); ++i) {
    const String& line = lines[i];
    size_t eq = line.find(u'=');
    if (eq == String::npos) ini.WriteString(Section, line, String());
    else ini.WriteString(Section, line.substr(0, eq), line.substr(eq + 1));
  }
}

// Writes when the stored text differs; an empty value is written for a key
// that is missing.
void ProbeAndWrite(TCustomIniFile& ini, const String& Section, const String& Ident,
                   const String& Stored) {
  String probe = Stored.empty() ? String(u"!") : String();
  if (ini.ReadString(Section, Ident, probe) != Stored) ini.WriteString(Section, Ident, Stored);
}

String PasswordScramble(TPasswordLoaderMode mode, uint32_t customCard, const String& plain,
                        int direction, bool& ok) {
  String out;
  ok = true;
  switch (mode) {
    case plmNone: return plain;
    case plmVolumeCard:
      if (direction == 0) EncodePasswordWithKey(plain, out, GetMachineKey(), edtfBase64NoLineBreak, emCopyMinLen);
      else ok = DecodePasswordWithKey(plain, out, GetMachineKey(), edtfBase64NoLineBreak, emCopyMinLen);
      break;
    case plmGlobalCard:
    case plmCustomCard: {
      uint32_t key = mode == plmGlobalCard ? GetPasswordGlobalCryptCard() : customCard;
      if (direction == 0) EncodePasswordWithKey(plain, out, key, edtfBase64NoLineBreak, emCopyMinLen);
      else ok = DecodePasswordWithKey(plain, out, key, edtfBase64NoLineBreak, emCopyMinLen);
      break;
    }
  }
  if (direction == 0 && out.empty() && !plain.empty()) ok = false;
  return out;
}

}  // namespace

uint32_t GetPasswordGlobalCryptCard() { return PasswordGlobalCryptCard.load(); }
void SetPasswordGlobalCryptCard(uint32_t aKey) { PasswordGlobalCryptCard.store(aKey); }

// ---------------------------------------------------------------------------
// TMemIniFileZT

TMemIniFileZT::TMemIniFileZT(const String& FileName)
    : TMemIniFileZT(FileName, nullptr, false, true) {}

TMemIniFileZT::TMemIniFileZT(const String& FileName, const TEncodingPtr& Encoding)
    : TMemIniFileZT(FileName, Encoding, false, true) {}

TMemIniFileZT::TMemIniFileZT(const String& FileName, const TEncodingPtr& Encoding, bool CaseSensitive)
    : TMemIniFileZT(FileName, Encoding, CaseSensitive, true) {}

TMemIniFileZT::TMemIniFileZT(const String& FileName, const TEncodingPtr& Encoding, bool CaseSensitive,
                             bool UseLocale)
    : TMemIniFileComments(FileName, Encoding, CaseSensitive, UseLocale) {}

TMemIniFileZT::TMemIniFileZT(std::string* Stream, const TEncodingPtr& Encoding, bool CaseSensitive,
                             bool UseLocale)
    : TMemIniFileComments(Stream, Encoding, CaseSensitive, UseLocale) {}

String TMemIniFileZT::ReadString(const String& Section, const String& Ident,
                                 const String& Default) const {
  String from = Section;
  if (!IniAlternativeSubsection1.empty() &&
      ValueExists(Section + u"\\" + IniAlternativeSubsection1, Ident))
    from = Section + u"\\" + IniAlternativeSubsection1;
  else if (!IniAlternativeSubsection2.empty() &&
           ValueExists(Section + u"\\" + IniAlternativeSubsection2, Ident))
    from = Section + u"\\" + IniAlternativeSubsection2;
  String value = TMemIniFileComments::ReadString(from, Ident, Default);
  AfterReadString(value);
  return value;
}

void TMemIniFileZT::AfterReadString(String&) const {}

void TMemIniFileZT::InitPassLoaderStdIniCanEnc(bool aDefCanEncode) {
  IF_PasswordLoaderMode = plmVolumeCard;
  IF_PasswordLoaderOpts = aDefCanEncode ? TPasswordLoaderOpts{ploDefaultEncodePassValue}
                                        : TPasswordLoaderOpts{};
}

bool TMemIniFileZT::ReadPasswordEx(const String& aSection, const String& aIdent,
                                   TPasswordGetMode amode, String& adata) {
  TPasswordLoader loader;
  loader.PasswordLoaderMode = IF_PasswordLoaderMode;
  loader.PasswordLoaderOpts = IF_PasswordLoaderOpts;
  loader.CustomCryptCard = IF_CustomCryptCard;
  return loader.ReadPasswordEx(*this, aSection, aIdent, amode, adata);
}

String TMemIniFileZT::ReadPassword(const String& aSection, const String& aIdent,
                                   const String& aDefault, TPasswordGetMode amode) {
  String data;
  return ReadPasswordEx(aSection, aIdent, amode, data) ? data : aDefault;
}

// ---------------------------------------------------------------------------
// TPasswordLoader

void TPasswordLoader::InitPassLoaderStdIniCanEnc(bool aDefCanEncode) {
  PasswordLoaderMode = plmVolumeCard;
  PasswordLoaderOpts = aDefCanEncode ? TPasswordLoaderOpts{ploDefaultEncodePassValue}
                                     : TPasswordLoaderOpts{};
}

void TPasswordLoader::EncodePasswordInIni(TCustomIniFile& xIni, const String& aSection,
                                          const String& aIdent) {
  String plain = xIni.ReadString(aSection, aIdent, String());
  bool allowed = PasswordLoaderOpts.Contains(ploDefaultEncodePassValue);
  if (!CanEncodeVarName.empty())
    allowed = TextToBoolDef(xIni.ReadString(aSection, CanEncodeVarName, String()), allowed);
  if (!allowed || plain.empty()) return;
  bool ok;
  String scrambled = PasswordScramble(PasswordLoaderMode, CustomCryptCard, plain, 0, ok);
  // A password that cannot be scrambled stays where it is rather than be lost.
  if (!ok) return;
  xIni.DeleteKey(aSection, aIdent);
  xIni.WriteString(aSection, aIdent + u"Enc", scrambled);
}

bool TPasswordLoader::ReadPasswordEx(TCustomIniFile& xIni, const String& aSection,
                                     const String& aIdent, TPasswordGetMode amode, String& adata) {
  adata.clear();
  EncodePasswordInIni(xIni, aSection, aIdent);
  if (!xIni.ValueExists(aSection, aIdent + u"Enc")) return false;
  adata = xIni.ReadString(aSection, aIdent + u"Enc", String());
  if (amode != pgmDecoded) return true;
  bool ok;
  adata = PasswordScramble(PasswordLoaderMode, CustomCryptCard, adata, 1, ok);
  if (!ok) adata.clear();
  return ok;
}

String TPasswordLoader::ReadPassword(TCustomIniFile& xIni, const String& aSection,
                                     const String& aIdent, const String& aDefault,
                                     TPasswordGetMode amode) {
  String data;
  return ReadPasswordEx(xIni, aSection, aIdent, amode, data) ? data : aDefault;
}

// ---------------------------------------------------------------------------
// TClassClrAfterIni

void TClassClrAfterIni::LoadFromIniVirt(TCustomIniFile&) {
  throw Exception(u"LoadFromIniVirt Not Implemented");
}

void TClassClrAfterIni::SaveToIniVirt(TCustomIniFile&) {
  throw Exception(u"SaveToIniVirt Not Implemented");
}

void TClassClrAfterIni::LoadFromIniFile(const String& aFileName) {
  TMemIniFileZT ini(aFileName);
  LoadFromIni(ini);
}

void TClassClrAfterIni::SaveToIniFile(const String& aFileName) {
  TMemIniFileZT ini(aFileName);
  ini.SetAutoSave(true);
  SaveToIni(ini);
  // Saved here rather than on destruction so that a failed write reaches
  // the caller.
  if (ini.Modified()) ini.UpdateFile();
}

// ---------------------------------------------------------------------------
// Single settings

void IniReadSetting(TCustomIniFile* ini, const String& Section, const String& Ident,
                    const String& Default, uint8_t Flags, String& Result) {
  if (compat_zt60) return IniReadSettingEx(ini, Section, Ident, Default, Flags, Result);
  if (!ini) {
    Result = Default;
    return;
  }
  TEncDecTxtFmt fmt = FormatOfFlags(Flags);
  String def = Default;
  if (fmt != edtfNone) IniScrambleText(def, TScrambleScope::Whole, fmt, 0);
  Result = def;
  struct Unscramble {
    String& result;
    TEncDecTxtFmt fmt;
    ~Unscramble() {
      if (fmt != edtfNone) IniScrambleText(result, TScrambleScope::Whole, fmt, 1);
    }
  } unscramble{Result, fmt};
  if (Trim(Ident).empty()) return;
  if (ini->ValueExists(Section, Ident)) Result = ini->ReadString(Section, Ident, def);
  else if (WriteDefaultOfFlags(Flags)) ini->WriteString(Section, Ident, def);
}

void IniReadSettingEx(TCustomIniFile* ini, const String& Section, const String& Ident,
                      const String& Default, uint8_t Flags, String& Result) {
  if (!ini) {
    Result = Default;
    return;
  }
  TEncDecTxtFmt fmt = FormatOfFlags(Flags);
  TScrambleScope scope = ScopeOfIdent(Ident);
  String def = Default;
  if (fmt != edtfNone) IniScrambleText(def, scope, fmt, 0);
  Result = def;
  struct Unscramble {
    String& result;
    TEncDecTxtFmt fmt;
    TScrambleScope scope;
    ~Unscramble() {
      if (fmt != edtfNone) IniScrambleText(result, scope, fmt, 1);
    }
  } unscramble{Result, fmt, scope};
  if (Trim(Ident).empty()) return;
  bool writeDefault = WriteDefaultOfFlags(Flags);
  if (Ident == u"*" || Ident == u"**") {
    if (ini->SectionExists(Section)) {
      TStringList lines;
      ini->ReadSectionValues(Section, lines);
      if (Ident == u"**") IniIndexedToList(lines);
      Result = JoinLinesCRLF(lines);
    } else if (writeDefault) {
      TStringList lines;
      SplitLines(def, lines);
      if (Ident == u"**") IniListToIndexed(lines);
      WriteLines(*ini, Section, lines);
    }
    return;
  }
  if (ini->ValueExists(Section, Ident)) Result = ini->ReadString(Section, Ident, def);
  else if (writeDefault) ini->WriteString(Section, Ident, def);
}

void IniWriteSetting(TCustomIniFile* ini, const String& Section, const String& Ident,
                     const String& Value, uint8_t Flags) {
  if (compat_zt60) return IniWriteSettingEx(ini, Section, Ident, Value, Flags);
  if (!ini) return;
  String stored = Value;
  TEncDecTxtFmt fmt = FormatOfFlags(Flags);
  if (fmt != edtfNone) IniScrambleText(stored, TScrambleScope::Whole, fmt, 0);
  ProbeAndWrite(*ini, Section, Ident, stored);
}

void IniWriteSettingEx(TCustomIniFile* ini, const String& Section, const String& Ident,
                       const String& Value, uint8_t Flags) {
  if (!ini) return;
  String stored = Value;
  TEncDecTxtFmt fmt = FormatOfFlags(Flags);
  if (fmt != edtfNone) IniScrambleText(stored, ScopeOfIdent(Ident), fmt, 0);
  if (Ident != u"*" && Ident != u"**") {
    ProbeAndWrite(*ini, Section, Ident, stored);
    return;
  }
  TStringList current;
  ini->ReadSectionValues(Section, current);
  if (Ident == u"**") IniIndexedToList(current);
  if (JoinLinesCRLF(current) == stored && !stored.empty()) return;
  TStringList lines;
  SplitLines(stored, lines);
  if (Ident == u"**") IniListToIndexed(lines);
  ini->EraseSection(Section);
  for (int i = 0; i < lines.Count(); ++i) {
    const String& line = lines[i];
    size_t eq = line.find(u'=');
    if (eq == String::npos) ProbeAndWrite(*ini, Section, line, String());
    else ProbeAndWrite(*ini, Section, line.substr(0, eq), line.substr(eq + 1));
  }
}

void IniReadSettingFromFile(const String& FileName, const String& Section, const String& Ident,
                            const String& Default, uint8_t Flags, String& Result) {
  {
    TMemIniFileZT ini(FileName);
    IniReadSetting(&ini, Section, Ident, Default, Flags, Result);
  }
  ClearLastErrorFileNotFound();
}

String IniSubsectionName(const String& Section, const String& Sub) {
  return Sub.empty() ? Section : Section + u"\\" + Sub;
}

bool IniSectionExists(const TCustomIniFile* ini, const String& Section) {
  return ini && ini->SectionExists(Section);
}

void IniReadIndexedList(TCustomIniFile* ini, const String& Section, const String& Sub,
                        TStrings& List) {
  String section = IniSubsectionName(Section, Sub);
  if (!IniSectionExists(ini, section)) return;
  List.Clear();
  for (int64_t i = 0; i < MaxIndexedListLines; ++i) {
    String key = IntToStr(i);
    if (!ini->ValueExists(section, key)) break;
    String value;
    IniReadSetting(ini, section, key, String(), 0, value);
    List.Add(value);
  }
}

void IniWriteIndexedList(TCustomIniFile* ini, const String& Section, const String& Sub,
                         bool EraseFirst, const TStrings& List) {
  if (!ini) return;
  String section = IniSubsectionName(Section, Sub);
  if (EraseFirst) ini->EraseSection(section);
  for (int i = 0; i < List.Count(); ++i) IniWriteSetting(ini, section, IntToStr(i), List[i], 0);
}

TAlphaColor IniReadColor(TCustomIniFile* ini, const String& Section, const String& Ident,
                         TAlphaColor Default) {
  String text;
  IniReadSetting(ini, Section, Ident, String(), 0, text);
  return TextToAlphaColorDefEx(text, false, true, true, Default);
}

void IniWriteColor(TCustomIniFile* ini, const String& Section, const String& Ident,
                   TAlphaColor Color) {
  IniWriteSetting(ini, Section, Ident, AlphaColorToText(Color, 0), 0);
}

void IniDigestText(const TCustomIniFile* ini, String& Digest) {
  String text;
  if (ini) {
    TStringList sections;
    ini->ReadSections(sections);
    TStringList sorted;
    sorted.SetDuplicates(TDuplicates::dupIgnore);
    sorted.SetSorted(true);
    for (int i = 0; i < sections.Count(); ++i) sorted.Add(sections[i]);
    TStringList out;
    for (int s = 0; s < sorted.Count(); ++s) {
      out.Add(u"[" + sorted[s] + u"]");
      TStringList names;
      ini->ReadSection(sorted[s], names);
      names.SetDuplicates(TDuplicates::dupAccept);
      names.SetSorted(true);
      for (int i = 0; i < names.Count(); ++i)
        out.Add(names[i] + u"=" + ini->ReadString(sorted[s], names[i], String()));
    }
    for (int i = 0; i < out.Count(); ++i) {
      if (i > 0) text += u'\r';
      text += out[i];
    }
  }
  Digest = Sha1HexOfUtf8(text);
}

void IniIndexedToList(TStrings& List) {
  std::vector<String> positional;
  for (int i = 0; i < List.Count(); ++i) {
    const String& line = List[i];
    size_t eq = line.find(u'=');
    String name = eq == String::npos ? line : line.substr(0, eq);
    if (name.empty() || name.size() > 9) continue;
    bool digits = true;
    for (Char c : name) digits = digits && c >= u'0' && c <= u'9';
    if (!digits) continue;
    int64_t n = std::stoll(U8(name));
    if (n >= MaxIndexedListLines) continue;
    if (static_cast<int64_t>(positional.size()) <= n) positional.resize(static_cast<size_t>(n) + 1);
    positional[static_cast<size_t>(n)] = eq == String::npos ? String() : line.substr(eq + 1);
  }
  List.Clear();
  for (const auto& v : positional) List.Add(v);
}

void IniListToIndexed(TStrings& List) {
  for (int i = 0; i < List.Count(); ++i) List.Put(i, IntToStr(i) + u"=" + List[i]);
}

bool SetProcessPrivilege(const String&, bool, bool&, intptr_t) { return true; }

bool SetDebugPrivilege(bool Enable, bool& WasEnabled) {
  return SetProcessPrivilege(u"SeDebugPrivilege", Enable, WasEnabled);
}

}  // namespace zt
