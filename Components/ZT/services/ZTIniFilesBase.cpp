/*
 * Reads and writes single settings, whole sections and numbered lists of an ini object, optionally
 * scrambled with the machine key, and moves plain passwords into scrambled "...Enc" entries. The
 * read helpers scramble the default first, so a value read from the file and the default both pass
 * through the same unscrambling at the end. The write helpers scramble first and then write only
 * when the stored text differs. TMemIniFileZT redirects reads to alternative subsections and hands
 * its password settings to a short-lived TPasswordLoader. The password global key is an atomic
 * that any thread may read or change.
 */
#include "ZTIniFilesBase.h"

#include <atomic>

#include "ZTColors.h"
#include "ZTCompatibility.h"
#include "ZTEncDec.h"
#include "ZTEncDecUtils.h"
#include "ZTOSUtils.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTTextEncoding.h"

namespace zt {

namespace {

// The starting value of the password global key until SetPasswordGlobalCryptCard replaces it.
constexpr uint32_t BuiltInGlobalCryptCard = 0x3d7f0c64;
// Atomic, so Get and Set may run on different threads without a data race.
std::atomic<uint32_t> PasswordGlobalCryptCard{BuiltInGlobalCryptCard};

// A positional list never grows beyond this many lines, whatever number a
// file names.
constexpr int64_t MaxIndexedListLines = 100000;

// ---------------------------------------------------------------------------


TEncDecTxtFmt FormatOfFlags(uint8_t flags) {
  // Example: flags 3 give edtfEnDeTxt, and flags 4 or 0 give edtfNone, which makes every helper
  // skip scrambling.
  if (flags & isfScrambleEnDeTxt) return edtfEnDeTxt;
  if (flags & isfScrambleBase64) return edtfBase64NoLineBreak;
  return edtfNone;
}

bool WriteDefaultOfFlags(uint8_t flags) {
  // 8 differs from 4 only for the operating system's profile files, which
  // the programs do not use.
  return (flags & (isfWriteDefault | isfWriteDefaultIfFileExists)) != 0;
}

// How IniScrambleText treats a text: as one string, or line by line with the list coder's
// wholeLines argument set to 0 or 1.
enum class TScrambleScope { Whole, ValuePerLine, WholeLines };

// Only the exact idents "*" and "**" choose a per-line scope; any other ident, " *" included, is
// scrambled as one string.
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
  // The key is fetched on each call, so unscrambling needs the same GetMachineKey value that was
  // used to scramble.
  uint32_t key = GetMachineKey();
  if (scope == TScrambleScope::Whole)
    return direction == 0 ? EncodeStringWithKey(text, key, fmt) : DecodeStringWithKey(text, key, fmt);
  // List scopes split the text into lines, code each line and rejoin the lines with CRLF.
  TStringList lines;
  SplitLines(text, lines);
  int wholeLines = scope == TScrambleScope::WholeLines ? 1 : 0;
  bool ok = direction == 0 ? EncodeStringListWithKey(lines, key, fmt, wholeLines)
                           : DecodeStringListWithKey(lines, key, fmt, wholeLines);
  text = ok ? JoinLinesCRLF(lines) : String();
  return ok;
}

// Splits each line at the first '=' only: "a=b=c" gives key "a" and value "b=c", and a line with
// no '=' becomes a key with an empty value.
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
  // The probe default always differs from Stored, so a missing key never reads back equal to it:
  // for an empty Stored the probe "!" differs, and for any other Stored the empty probe does. An
  // existing key that already equals Stored is not written.
  String probe = Stored.empty() ? String(u"!") : String();
  if (ini.ReadString(Section, Ident, probe) != Stored) ini.WriteString(Section, Ident, Stored);
}

// Scrambling by mode; ok is false when it fails (the text is then empty).
String PasswordScramble(TPasswordLoaderMode mode, uint32_t customCard, const String& text,
                        int direction, bool& ok) {
  String out;
  ok = true;
  switch (mode) {
    case plmNone:
      // No scrambling: the text passes through unchanged with ok true, even when it is empty, so
      // the emptiness check below is not reached.
      return text;
    case plmVolumeCard:
      if (direction == 0) out = EncodePasswordVolumeKey(text);
      else ok = DecodePasswordVolumeKey(text, out);
      break;
    case plmGlobalCard:
    case plmCustomCard: {
      // The global key is read at each call, so an entry unscrambles with whatever key is set at
      // that moment, not the one it was written with.
      uint32_t key = mode == plmGlobalCard ? GetPasswordGlobalCryptCard() : customCard;
      if (direction == 0) EncodePasswordWithKey(text, out, key, edtfBase64NoLineBreak, emCopyMinLen);
      else ok = DecodePasswordWithKey(text, out, key, edtfBase64NoLineBreak, emCopyMinLen);
      break;
    }
  }
  // A scramble that yields nothing counts as a failure, so an empty result never replaces a plain
  // password; a failed unscramble likewise returns an empty string.
  if (direction == 0 && out.empty()) ok = false;
  if (!ok) out.clear();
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
  // Subsection1 is checked first, so when both subsections hold Ident the first wins. For Section
  // "Main" and subsection "Linux", the read comes from "Main\Linux" only if that section has
  // Ident; Default then applies to whichever section was chosen.
  if (!IniAlternativeSubsection1.empty() &&
      ValueExists(Section + u"\\" + IniAlternativeSubsection1, Ident))
    from = Section + u"\\" + IniAlternativeSubsection1;
  else if (!IniAlternativeSubsection2.empty() &&
           ValueExists(Section + u"\\" + IniAlternativeSubsection2, Ident))
    from = Section + u"\\" + IniAlternativeSubsection2;
  String value = TMemIniFileComments::ReadString(from, Ident, Default);
  // Every read passes through this hook, whether it came from the main section or a subsection;
  // here the hook does nothing.
  AfterReadString(value);
  return value;
}

void TMemIniFileZT::AfterReadString(String&) const {}

// Selects the volume-key mode and sets whether plain values move to "Enc" entries by default; the
// file's own PasswordEncode key can still override that choice when it is read.
void TMemIniFileZT::InitPassLoaderStdIniCanEnc(bool aDefCanEncode) {
  IF_PasswordLoaderMode = plmVolumeCard;
  IF_PasswordLoaderOpts = aDefCanEncode ? TPasswordLoaderOpts{ploDefaultEncodePassValue}
                                        : TPasswordLoaderOpts{};
}

bool TMemIniFileZT::ReadPasswordEx(const String& aSection, const String& aIdent,
                                   TPasswordGetMode amode, String& adata) {
  // A fresh loader per call carries this object's mode, options and custom key, while its
  // CanEncodeVarName stays at the default "PasswordEncode".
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
  // The plain value under aIdent is the candidate. A key named CanEncodeVarName in the same
  // section overrides the option, and text that is not a boolean keeps the option's choice.
  String plain = xIni.ReadString(aSection, aIdent, String());
  bool allowed = PasswordLoaderOpts.Contains(ploDefaultEncodePassValue);
  if (!CanEncodeVarName.empty())
    allowed = TextToBoolDef(xIni.ReadString(aSection, CanEncodeVarName, String()), allowed);
  // Nothing moves when encoding is off or the plain entry is empty or missing; an existing "Enc"
  // entry is then left as it is.
  if (!allowed || plain.empty()) return;
  bool ok;
  String scrambled = PasswordScramble(PasswordLoaderMode, CustomCryptCard, plain, 0, ok);
  // A password that cannot be scrambled stays where it is rather than be lost.
  if (!ok) return;
  // Example: "Pass=secret" becomes "PassEnc=" followed by the scrambled text; with plmNone the
  // text moves over unchanged.
  xIni.DeleteKey(aSection, aIdent);
  xIni.WriteString(aSection, aIdent + u"Enc", scrambled);
}

bool TPasswordLoader::ReadPasswordEx(TCustomIniFile& xIni, const String& aSection,
                                     const String& aIdent, TPasswordGetMode amode, String& adata) {
  adata.clear();
  // Migration runs on every read, so the first read after a plain password was put in the file
  // moves it. Only the "Enc" entry is ever returned, so a plain entry that stays in place because
  // encoding is off gives false.
  EncodePasswordInIni(xIni, aSection, aIdent);
  if (!xIni.ValueExists(aSection, aIdent + u"Enc")) return false;
  adata = xIni.ReadString(aSection, aIdent + u"Enc", String());
  // pgmEncoded returns the stored text as it is, with true even when that text is empty.
  if (amode != pgmDecoded) return true;
  bool ok;
  adata = PasswordScramble(PasswordLoaderMode, CustomCryptCard, adata, 1, ok);
  if (!ok) adata.clear();
  // A failed unscramble returns false with adata empty, so ReadPassword then gives aDefault.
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
  // Subclasses override both Virt methods; reaching a base one raises.
  throw Exception(u"LoadFromIniVirt Not Implemented");
}

void TClassClrAfterIni::SaveToIniVirt(TCustomIniFile&) {
  throw Exception(u"SaveToIniVirt Not Implemented");
}

void TClassClrAfterIni::LoadFromIniFile(const String& aFileName) {
  // LoadFromIni reads from a temporary in-memory ini of the file, which ends when this method
  // returns.
  TMemIniFileZT ini(aFileName);
  LoadFromIni(ini);
}

void TClassClrAfterIni::SaveToIniFile(const String& aFileName) {
  TMemIniFileZT ini(aFileName);
  SaveToIni(ini);
  // Saved here rather than on destruction, so that a failed write reaches
  // the caller and a save that raised half-way leaves the file as it was.
  if (ini.Modified()) ini.UpdateFile();
}

// ---------------------------------------------------------------------------
// Single settings

void IniReadSetting(TCustomIniFile* ini, const String& Section, const String& Ident,
                    const String& Default, uint8_t Flags, String& Result) {
  // With the compat_zt60 switch set, the plain form behaves exactly like the Ex form, including
  // the "*" and "**" idents.
  if (compat_zt60) return IniReadSettingEx(ini, Section, Ident, Default, Flags, Result);
  if (!ini) {
    Result = Default;
    return;
  }
  TEncDecTxtFmt fmt = FormatOfFlags(Flags);
  String def = Default;
  // The default is scrambled before use, so it is written to the file in stored form. When it is
  // returned, it goes through the same unscrambling as a value read from the file.
  if (fmt != edtfNone) IniScrambleText(def, TScrambleScope::Whole, fmt, 0);
  Result = def;
  // The guard's destructor unscrambles Result on every return from here on. That includes the
  // early return for a blank Ident, which then yields the unscrambled default.
  struct Unscramble {
    String& result;
    TEncDecTxtFmt fmt;
    ~Unscramble() {
      if (fmt != edtfNone) IniScrambleText(result, TScrambleScope::Whole, fmt, 1);
    }
  } unscramble{Result, fmt};
  // An ident that is empty or only spaces is never read or written.
  if (Trim(Ident).empty()) return;
  // The default is written only when the key is missing and a write-default flag (4 or 8) is set.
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
  // "*" reads the whole section as "name=value" lines joined with CRLF. "**" keeps only the
  // numbered keys and makes a positional list of them, so "0=a" and "2=c" read back as "a", "" and
  // "c".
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
  // The whole text is scrambled before it is split, so for "*" and "**" the lines compared and
  // written below are already in stored form.
  if (fmt != edtfNone) IniScrambleText(stored, ScopeOfIdent(Ident), fmt, 0);
  if (Ident != u"*" && Ident != u"**") {
    ProbeAndWrite(*ini, Section, Ident, stored);
    return;
  }
  TStringList current;
  ini->ReadSectionValues(Section, current);
  if (Ident == u"**") IniIndexedToList(current);
  // When the section already reads back as the same non-empty text, nothing changes; an empty
  // value always goes on to erase the section.
  if (JoinLinesCRLF(current) == stored && !stored.empty()) return;
  TStringList lines;
  SplitLines(stored, lines);
  if (Ident == u"**") IniListToIndexed(lines);
  // Erasing first drops keys that the new text no longer has. Each line is then written through
  // ProbeAndWrite, which finds its key missing and writes it.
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
    // The block ends the ini before the file-not-found error state is cleared, so the clearing
    // comes after all of the ini's own file access.
    TMemIniFileZT ini(FileName);
    IniReadSetting(&ini, Section, Ident, Default, Flags, Result);
  }
  ClearLastErrorFileNotFound();
}

String IniSubsectionName(const String& Section, const String& Sub) {
  // Example: "Main" and "Sub" give "Main\Sub", and an empty Sub gives the section itself.
  return Sub.empty() ? Section : Section + u"\\" + Sub;
}

bool IniSectionExists(const TCustomIniFile* ini, const String& Section) {
  return ini && ini->SectionExists(Section);
}

void IniReadIndexedList(TCustomIniFile* ini, const String& Section, const String& Sub,
                        TStrings& List) {
  String section = IniSubsectionName(Section, Sub);
  // A null ini or a missing section returns before List.Clear, so List keeps its old content.
  if (!IniSectionExists(ini, section)) return;
  List.Clear();
  // Reading stops at the first missing number: keys "0", "1" and "3" give two items. At most
  // MaxIndexedListLines items are read.
  for (int64_t i = 0; i < MaxIndexedListLines; ++i) {
    String key = IntToStr(i);
    if (!ini->ValueExists(section, key)) break;
    String value;
    // Reads through IniReadSetting with no flags, so nothing is scrambled and no default is
    // written, and the compat_zt60 switch applies as it does to any single setting.
    IniReadSetting(ini, section, key, String(), 0, value);
    List.Add(value);
  }
}

void IniWriteIndexedList(TCustomIniFile* ini, const String& Section, const String& Sub,
                         bool EraseFirst, const TStrings& List) {
  if (!ini) return;
  String section = IniSubsectionName(Section, Sub);
  // Without EraseFirst, numbered keys above List.Count() left from a longer earlier list remain,
  // and IniReadIndexedList reads them back.
  if (EraseFirst) ini->EraseSection(section);
  // Each item goes through IniWriteSetting, so an item whose value is unchanged is not rewritten.
  for (int i = 0; i < List.Count(); ++i) IniWriteSetting(ini, section, IntToStr(i), List[i], 0);
}

TAlphaColor IniReadColor(TCustomIniFile* ini, const String& Section, const String& Ident,
                         TAlphaColor Default) {
  String text;
  IniReadSetting(ini, Section, Ident, String(), 0, text);
  // The text is read with an empty default, so a missing key hands an empty string to
  // TextToAlphaColorDefEx, whose fallback is Default.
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
    // Section names are sorted with duplicates dropped, and key names are sorted with duplicates
    // kept, so the digest does not depend on the order within the file.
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
      // Lines are joined with CR alone, and a null ini hashes the empty text.
      if (i > 0) text += u'\r';
      text += out[i];
    }
  }
  Digest = HashStringToHex(text, 2, TEncoding::UTF8());
}

void IniIndexedToList(TStrings& List) {
  std::vector<String> positional;
  for (int i = 0; i < List.Count(); ++i) {
    const String& line = List[i];
    size_t eq = line.find(u'=');
    String name = eq == String::npos ? line : line.substr(0, eq);
    // Names longer than 9 characters are skipped before std::stoll, so the conversion always fits.
    // Non-numeric names are dropped, while a line with no '=' whose whole text is digits counts as
    // that number with an empty value.
    if (name.empty() || name.size() > 9) continue;
    bool digits = true;
    for (Char c : name) digits = digits && c >= u'0' && c <= u'9';
    if (!digits) continue;
    int64_t n = std::stoll(U8(name));
    if (n >= MaxIndexedListLines) continue;
    // Gaps are filled with empty strings, and a repeated number keeps its last value: "2=c",
    // "0=a", "2=d" give "a", "", "d".
    if (static_cast<int64_t>(positional.size()) <= n) positional.resize(static_cast<size_t>(n) + 1);
    positional[static_cast<size_t>(n)] = eq == String::npos ? String() : line.substr(eq + 1);
  }
  List.Clear();
  for (const auto& v : positional) List.Add(v);
}

void IniListToIndexed(TStrings& List) {
  // Example: "a" and "b" become "0=a" and "1=b".
  for (int i = 0; i < List.Count(); ++i) List.Put(i, IntToStr(i) + u"=" + List[i]);
}

bool SetProcessPrivilege(const String&, bool, bool&, intptr_t) { return true; }

bool SetDebugPrivilege(bool Enable, bool& WasEnabled) {
  // Returns true whatever Enable is, and leaves WasEnabled unchanged.
  return SetProcessPrivilege(u"SeDebugPrivilege", Enable, WasEnabled);
}

}  // namespace zt
