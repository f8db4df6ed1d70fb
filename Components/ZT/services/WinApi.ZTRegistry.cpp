/*
 * Keeps a registry-like tree of keys and typed values in ini files called hives, one file per root
 * key: each key is a section named by its "\"-joined path, and each value is a name=text line
 * whose text starts with a type tag. TRegistry maps its RootKey to a hive (an override set by
 * SetRegistryHiveFile, else a default path). It reads under a shared lock on a companion ".lock"
 * file and changes the hive under an exclusive lock through ChangeHive, which reloads the file,
 * edits it in memory and writes it back. Value calls need a key opened first with OpenKey.
 * TRegistryZTCustom does one-shot reads and writes with a fresh TRegistry per call, and
 * TRegistryIniFileZT maps ini sections onto subkeys of one registry path.
 */
#include "WinApi.ZTRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "ZTMemIniFileComments.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTTextEncoding.h"

namespace zt {

namespace {

// Guards gHiveFiles, the per-root hive overrides; a root missing from the map falls back to
// DefaultHiveFile.
std::mutex gHiveLock;
std::map<THKEY, String> gHiveFiles;

// Each stored value text begins with one of these tags. Each tag's only colon is its last
// character, so DataOfRaw, which cuts at the first colon, always separates tag from data, even
// when the data has colons of its own.
constexpr const char16_t* kTagString = u"sz:";
constexpr const char16_t* kTagExpand = u"expand_sz:";
constexpr const char16_t* kTagInteger = u"dword:";
constexpr const char16_t* kTagBinary = u"hex:";

// Roots other than these two, and the current user when HOME is unset or empty, get an empty path:
// OpenKey then returns false and ChangeHive throws.
String DefaultHiveFile(THKEY aRoot) {
  if (aRoot == HKEY_LOCAL_MACHINE) return u"/etc/ZTAPPS/registry.ini";
  if (aRoot == HKEY_CURRENT_USER) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return String();
    return S(home) + u"/.config/ZTAPPS/registry.ini";
  }
  return String();
}

// "\" separated, without leading or trailing separators.
String NormalKey(const String& aKey) {
  // Only the ends are trimmed: "/Software//X/" becomes "Software\\X", with the inner double
  // separator kept.
  String k = FastStringReplace(aKey, u"/", u"\\", {rfReplaceAll});
  size_t b = 0, e = k.size();
  while (b < e && k[b] == u'\\') ++b;
  while (e > b && k[e - 1] == u'\\') --e;
  return k.substr(b, e - b);
}

bool IsHighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A UTF-16 unit that UTF-8 cannot carry on its own: half of a pair.
bool IsLoneSurrogate(const String& s, size_t i) {
  // A high half is lone when it is last or the next unit is not a low half; a low half is lone
  // when it is first or not preceded by a high half.
  if (IsHighSurrogate(s[i])) return i + 1 >= s.size() || !IsLowSurrogate(s[i + 1]);
  if (IsLowSurrogate(s[i])) return i == 0 || !IsHighSurrogate(s[i - 1]);
  return false;
}

// Space and every control character below it count as blank.
bool IsBlankOrControl(Char c) { return c <= u' '; }

String HexUnit(Char c) { return u"\\u" + IntToHex(c, 4); }

// Keeps a text on one line of the file and whole through it: the escape
// character, line breaks, other control characters, halves of surrogate
// pairs and a blank at the end (the reader trims lines) are escaped; with
// aName the "=" too (it ends a value name). Files written before knew only
// "\\", "\r" and "\n", which read as they always did.
String Escape(const String& s, bool aName) {
  String r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const Char c = s[i];
    if (c == u'\\') r += u"\\\\";
    else if (c == u'\r') r += u"\\r";
    else if (c == u'\n') r += u"\\n";
    else if (c < u' ' || IsLoneSurrogate(s, i) || (aName && c == u'=') || (c == u' ' && i + 1 == s.size()))
      r += HexUnit(c);
    else r += c;
  }
  return r;
}

int HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

String Unescape(const String& s) {
  String r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (s[i] != u'\\' || i + 1 >= s.size()) {
      r += s[i];
      continue;
    }
    const Char n = s[++i];
    // i is at the "u", so four digits need indices i+1..i+4, which requires i+4 < size; otherwise
    // the escape falls through and yields a plain "u".
    if (n == u'u' && i + 4 < s.size()) {
      int v = 0;
      // v becomes -1 at the first non-hex digit, and that also ends the loop.
      for (size_t j = i + 1; j <= i + 4 && v >= 0; ++j) v = HexDigit(s[j]) < 0 ? -1 : v * 16 + HexDigit(s[j]);
      if (v >= 0) {
        r += static_cast<Char>(v);
        i += 4;
        continue;
      }
    }
    // Any escaped character other than r and n stands for itself, so "\\" gives "\" and "\x" gives
    // "x".
    r += n == u'r' ? u'\r' : n == u'n' ? u'\n' : n;
  }
  return r;
}

// A value name as the ini line's name: "@" for the unnamed value (as
// always), the name itself where the ini format keeps it, else the name in
// double quotes with escapes.
String IdentOf(const String& aName) {
  // The unnamed value is stored as "@", so a real name "@" is put in quotes instead ("\"@\"") to
  // keep the two apart.
  if (aName.empty()) return u"@";
  bool plain = aName != u"@" && !IsBlankOrControl(aName.front()) && !IsBlankOrControl(aName.back()) &&
               aName.front() != u';' && aName.front() != u'#' && aName.front() != u'[' && aName.front() != u'"' &&
               !StartsStr(u"//", aName);
  for (size_t i = 0; plain && i < aName.size(); ++i)
    plain = aName[i] != u'=' && aName[i] >= u' ' && !IsLoneSurrogate(aName, i);
  return plain ? aName : u"\"" + Escape(aName, true) + u"\"";
}

String NameOf(const String& aIdent) {
  if (aIdent == u"@") return String();
  if (aIdent.size() >= 2 && aIdent.front() == u'"' && aIdent.back() == u'"')
    return Unescape(aIdent.substr(1, aIdent.size() - 2));
  return aIdent;
}

// A key is a section name: the reader trims it and lines end at control
// characters, so such keys cannot be kept.
bool KeyFitsHive(const String& aKey) {
  // The empty key is the root and always fits.
  if (!aKey.empty() && (IsBlankOrControl(aKey.front()) || IsBlankOrControl(aKey.back()))) return false;
  for (size_t i = 0; i < aKey.size(); ++i)
    if (aKey[i] < u' ' || IsLoneSurrogate(aKey, i)) return false;
  return true;
}

// The hive's lock: shared for reading, exclusive around read-change-write.
class THiveLock {
 public:
  // The lock file is the hive path plus ".lock". flock is retried when a signal interrupts it.
  // Closing the descriptor in the destructor releases the lock, so the lock lasts as long as this
  // object.
  THiveLock(const String& aHive, bool aExclusive) {
    const std::string lock = U8(aHive) + ".lock";
    fFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fFd >= 0) {
      while (::flock(fFd, aExclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    } else if (aExclusive) {
      throw ERegistryException(u"Cannot lock the registry file " + aHive);
    }
  }
  ~THiveLock() {
    if (fFd >= 0) ::close(fFd);
  }
  // Not copyable, so the descriptor is closed exactly once.
  THiveLock(const THiveLock&) = delete;
  THiveLock& operator=(const THiveLock&) = delete;

 private:
  int fFd = -1;
};

// Reads the whole file as UTF-8; callers hold at least a shared THiveLock while it loads.
std::unique_ptr<TMemIniFileComments> LoadHive(const String& aHive) {
  return std::make_unique<TMemIniFileComments>(aHive, TEncoding::UTF8(), false);
}

// Runs a change on the hive under its exclusive lock and writes it back,
// unless the file would grow past what the reader accepts: then the change
// fails and the file stays as it was.
template <typename F>
void ChangeHive(const String& aHive, F&& aChange) {
  // A root without a hive file cannot be changed. The folder is created first so that the lock
  // file beside the hive can be opened.
  if (aHive.empty()) throw ERegistryException(u"Registry root without a hive");
  ForceDirectoriesEx(ExtractFilePath(aHive), true);
  THiveLock lock(aHive, true);
  std::string text;
  if (FileExists(aHive)) {
    const TBytes bytes = ReadSettingsFileBytes(aHive);
    text.assign(bytes.begin(), bytes.end());
  }
  // The ini works over the text buffer: UpdateFile writes the changed lines back into text, which
  // is then size-checked and stored. The exclusive lock covers everything from the read to the
  // replace.
  TMemIniFileComments ini(&text, TEncoding::UTF8(), false, true);
  aChange(ini);
  // Nothing is written when the change left the ini unmodified, for example when creating a key
  // that already exists.
  if (!ini.Modified()) return;
  ini.UpdateFile();
  if (static_cast<int64_t>(text.size()) > MaxIniFileSize)
    throw ERegistryException(u"Registry file would be too large: " + aHive);
  ReplaceSettingsFile(aHive, TBytes(text.begin(), text.end()));
}

// A key exists when its own section does or any section lies beneath it, compared
// case-insensitively, so "A" exists when only "A\B" has a section.
bool KeyInHive(const TMemIniFileComments& aIni, const String& aKey) {
  if (aKey.empty()) return true;
  if (aIni.SectionExists(aKey)) return true;
  TStringList sections;
  aIni.ReadSections(sections);
  const String prefix = aKey + u"\\";
  for (int i = 0; i < sections.Count(); ++i)
    if (StartsText(prefix, sections[i])) return true;
  return false;
}

void AddSection(TMemIniFileComments& aIni, const String& aKey) {
  TStringList lines;
  aIni.GetStrings(lines);
  lines.Add(u"[" + aKey + u"]");
  aIni.SetStrings(lines);
  // Marked modified so that ChangeHive writes the new header back.
  aIni.SetModified(true);
}

// Text without a known tag reads as rdUnknown.
TRegDataType TypeOfRaw(const String& aRaw) {
  if (StartsStr(kTagString, aRaw)) return rdString;
  if (StartsStr(kTagExpand, aRaw)) return rdExpandString;
  if (StartsStr(kTagInteger, aRaw)) return rdInteger;
  if (StartsStr(kTagBinary, aRaw)) return rdBinary;
  return rdUnknown;
}

String DataOfRaw(const String& aRaw) {
  const size_t colon = aRaw.find(u':');
  return colon == String::npos ? String() : aRaw.substr(colon + 1);
}

// The data is the decimal text WriteInteger stored; a missing or non-integer text throws.
int32_t IntegerOfRaw(const String& aName, const String& aRaw) {
  int32_t v = 0;
  if (!TryStrToInt(DataOfRaw(aRaw), v)) throw ERegistryException(u"Invalid data for '" + aName + u"'");
  return v;
}

// Two hex digits make each byte, so "hex:0aFF" gives {0x0A, 0xFF} and "hex:" gives no bytes. An
// odd length or a non-hex digit throws.
std::vector<uint8_t> BytesOfRaw(const String& aName, const String& aRaw) {
  const String hex = DataOfRaw(aRaw);
  if (hex.size() % 2 != 0) throw ERegistryException(u"Invalid data for '" + aName + u"'");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const Char c = hex[j];
      const int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
      if (d < 0) throw ERegistryException(u"Invalid data for '" + aName + u"'");
      v = v * 16 + d;
    }
    bytes.push_back(static_cast<uint8_t>(v));
  }
  return bytes;
}

// Uppercase with no separators: {0x0A, 0xFF} gives "0AFF".
String HexOf(const std::vector<uint8_t>& aBytes) {
  static const char16_t* digits = u"0123456789ABCDEF";
  String r;
  for (uint8_t b : aBytes) {
    r += digits[b >> 4];
    r += digits[b & 15];
  }
  return r;
}

// true becomes -1 and false 0. Floats round to the nearest integer, with halves away from zero
// (2.5 gives 3). Text goes through StrToInt, which throws on non-numbers. Any other kind, such as
// null, throws EConvertError.
int32_t VariantToInteger(const Variant& v) {
  if (v.IsInteger()) return static_cast<int32_t>(v.AsInteger());
  if (v.IsUInt64()) return static_cast<int32_t>(v.AsUInt64());
  if (v.IsBool()) return v.AsBool() ? -1 : 0;
  if (v.IsFloat()) return static_cast<int32_t>(std::llround(v.AsFloat()));
  if (v.IsString()) return StrToInt(v.AsString());
  throw EConvertError(u"Could not convert variant of type (Null) into type (Integer)");
}

// Long and short spellings of each root; ParseRegistryPath matches them case-insensitively.
struct TRootName {
  const char16_t* name;
  THKEY key;
};
// "HKCU" is not a name of the system's own, but without it "HKCU\Software\X"
// lands under HKEY_CURRENT_USER\HKCU.
constexpr TRootName kRootNames[] = {
    {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}, {u"HKCR", HKEY_CLASSES_ROOT},
    {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER}, {u"HKCU", HKEY_CURRENT_USER},
    {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {u"HKLM", HKEY_LOCAL_MACHINE},
    {u"HKEY_USERS", HKEY_USERS},               {u"HKU", HKEY_USERS},
    {u"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {u"HKCC", HKEY_CURRENT_CONFIG},
    {u"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// Granting rights: keys have none here, so after the checks nothing can be
// granted.
bool GrantRights(const String& aSubKey, TRegRightsType aRightsType) {
  // Returns false for every key and rights type that passes these two checks.
  if (aSubKey.empty()) throw ERegistryException(u"Cannot Set Rights on Empty Registry Key");
  if (aRightsType == rrtUnknown) throw ERegistryException(u"Uknown Access Type");
  return false;
}

}  // namespace

// ------------------------------------------------------------- hive files

String RegistryHiveFile(THKEY aRoot) {
  {
    std::lock_guard<std::mutex> g(gHiveLock);
    auto it = gHiveFiles.find(aRoot);
    if (it != gHiveFiles.end()) return it->second;
  }
  return DefaultHiveFile(aRoot);
}

void SetRegistryHiveFile(THKEY aRoot, const String& aFile) {
  std::lock_guard<std::mutex> g(gHiveLock);
  // An empty file removes the override, so the root goes back to its default hive.
  if (aFile.empty())
    gHiveFiles.erase(aRoot);
  else
    gHiveFiles[aRoot] = aFile;
}

// ---------------------------------------------------------------- TRegistry

TRegistry::TRegistry(uint32_t aAccess) : Access(aAccess) {}

// A leading separator makes the path absolute from the root; otherwise it extends the open key.
// With "Software" open, "X" opens "Software\X", "\X" opens "X", and "" keeps "Software".
bool TRegistry::OpenKey(const String& aKey, bool aCanCreate) {
  const bool absolute = !aKey.empty() && (aKey[0] == u'\\' || aKey[0] == u'/');
  String path = NormalKey(aKey);
  if (!absolute && fOpen && !fCurrentPath.empty()) path = path.empty() ? fCurrentPath : fCurrentPath + u"\\" + path;
  if (!KeyFitsHive(path)) return false;
  try {
    if (RegistryHiveFile(RootKey).empty()) return false;
    // Missing keys are created only with aCanCreate. Errors, such as a failed lock or a file grown
    // too large, become false. On any failure fCurrentPath and fOpen stay unchanged, so the
    // previously open key remains open.
    if (!KeyExists(u"\\" + path) && !(aCanCreate && CreateKey(u"\\" + path))) return false;
  } catch (const Exception&) {
    return false;
  }
  fCurrentPath = path;
  fOpen = true;
  return true;
}

// Ignores the open key: aKey is always taken from the root. When the hive file does not exist yet,
// only the root exists.
bool TRegistry::KeyExists(const String& aKey) const {
  const String hive = RegistryHiveFile(RootKey);
  const String key = NormalKey(aKey);
  if (hive.empty() || !KeyFitsHive(key)) return false;
  if (!FileExists(hive)) return key.empty();
  THiveLock lock(hive, false);
  return KeyInHive(*LoadHive(hive), key);
}

// Returns true or throws. Parent keys get no sections of their own; they exist through the prefix
// rule of KeyInHive.
bool TRegistry::CreateKey(const String& aKey) {
  const String key = NormalKey(aKey);
  if (!KeyFitsHive(key)) throw ERegistryException(u"Invalid registry key name");
  ChangeHive(RegistryHiveFile(RootKey), [&](TMemIniFileComments& ini) {
    if (!KeyInHive(ini, key)) AddSection(ini, key);
  });
  return true;
}

// Removes the key's section and every section beneath it. The root cannot be deleted, and the
// result is false when no section matched.
bool TRegistry::DeleteKey(const String& aKey) {
  const String key = NormalKey(aKey);
  if (key.empty() || !KeyFitsHive(key)) return false;
  bool found = false;
  ChangeHive(RegistryHiveFile(RootKey), [&](TMemIniFileComments& ini) {
    TStringList sections;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i)
      if (SameText(sections[i], key) || StartsText(key + u"\\", sections[i])) {
        ini.EraseSection(sections[i]);
        found = true;
      }
  });
  return found;
}

// Lists the first path element below the open key of each section, without duplicates. With "A"
// open and sections "A\B", "A\B\C" and "A\D", the result is "B" and "D". The section "A" itself is
// skipped because it lacks the trailing separator.
void TRegistry::GetKeyNames(TStrings& aList) const {
  aList.Clear();
  const String hive = RegistryHiveFile(RootKey);
  if (!fOpen || hive.empty() || !FileExists(hive)) return;
  THiveLock lock(hive, false);
  TStringList sections;
  LoadHive(hive)->ReadSections(sections);
  const String prefix = fCurrentPath.empty() ? String() : fCurrentPath + u"\\";
  for (int i = 0; i < sections.Count(); ++i) {
    if (!prefix.empty() && !StartsText(prefix, sections[i])) continue;
    String rest = sections[i].substr(prefix.size());
    const size_t sep = rest.find(u'\\');
    if (sep != String::npos) rest.resize(sep);
    if (!rest.empty() && aList.IndexOf(rest) < 0) aList.Add(rest);
  }
}

// Stored names are turned back through NameOf, so the unnamed value is listed as "".
void TRegistry::GetValueNames(TStrings& aList) const {
  aList.Clear();
  const String hive = RegistryHiveFile(RootKey);
  if (!fOpen || hive.empty() || !FileExists(hive)) return;
  THiveLock lock(hive, false);
  TStringList idents;
  LoadHive(hive)->ReadSection(fCurrentPath, idents);
  for (int i = 0; i < idents.Count(); ++i) aList.Add(NameOf(idents[i]));
}

// Returns the stored tagged text. aFound is false when no key is open, the hive file is missing or
// the value does not exist.
String TRegistry::Raw(const String& aName, bool& aFound) const {
  aFound = false;
  const String hive = RegistryHiveFile(RootKey);
  if (!fOpen || hive.empty() || !FileExists(hive)) return String();
  THiveLock lock(hive, false);
  auto ini = LoadHive(hive);
  if (!ini->ValueExists(fCurrentPath, IdentOf(aName))) return String();
  aFound = true;
  return ini->ReadString(fCurrentPath, IdentOf(aName), String());
}

// Only an open key can take values; the write runs under ChangeHive.
void TRegistry::WriteRaw(const String& aName, const String& aRaw) {
  if (!fOpen) throw ERegistryException(u"Failed to set data for '" + aName + u"'");
  ChangeHive(RegistryHiveFile(RootKey),
             [&](TMemIniFileComments& ini) { ini.WriteString(fCurrentPath, IdentOf(aName), aRaw); });
}

bool TRegistry::ValueExists(const String& aName) const {
  bool found;
  Raw(aName, found);
  return found;
}

TRegDataType TRegistry::GetDataType(const String& aName) const {
  bool found;
  const String raw = Raw(aName, found);
  return found ? TypeOfRaw(raw) : rdUnknown;
}

// Sizes follow the system's rules. A string counts as UTF-16 bytes including the terminating zero:
// "abc" gives (3+1)*2 = 8, and "" gives 0. An integer is 4 bytes, and "hex:0AFF" is 2. An unknown
// kind gives the length of its text after the first colon.
int32_t TRegistry::GetDataSize(const String& aName) const {
  bool found;
  const String raw = Raw(aName, found);
  if (!found) return -1;
  switch (TypeOfRaw(raw)) {
    case rdString:
    case rdExpandString: {
      const String text = Unescape(DataOfRaw(raw));
      return text.empty() ? 0 : static_cast<int32_t>((text.size() + 1) * 2);
    }
    case rdInteger:
      return 4;
    case rdBinary:
      return static_cast<int32_t>(DataOfRaw(raw).size() / 2);
    default:
      return static_cast<int32_t>(DataOfRaw(raw).size());
  }
}

String TRegistry::ReadString(const String& aName) const {
  bool found;
  const String raw = Raw(aName, found);
  const TRegDataType t = found ? TypeOfRaw(raw) : rdUnknown;
  // Both string kinds are accepted. A missing value throws the same error as a wrong type.
  if (t != rdString && t != rdExpandString) throw ERegistryException(u"Invalid data type for '" + aName + u"'");
  return Unescape(DataOfRaw(raw));
}

int32_t TRegistry::ReadInteger(const String& aName) const {
  bool found;
  const String raw = Raw(aName, found);
  if (!found || TypeOfRaw(raw) != rdInteger) throw ERegistryException(u"Invalid data type for '" + aName + u"'");
  return IntegerOfRaw(aName, raw);
}

std::vector<uint8_t> TRegistry::ReadBinaryData(const String& aName) const {
  bool found;
  const String raw = Raw(aName, found);
  if (!found || TypeOfRaw(raw) != rdBinary) throw ERegistryException(u"Invalid data type for '" + aName + u"'");
  return BytesOfRaw(aName, raw);
}

String TRegistry::GetDataAsString(const String& aName) const {
  bool found;
  const String raw = Raw(aName, found);
  if (!found) throw ERegistryException(u"Invalid data type for '" + aName + u"'");
  // Integers come back as decimal text and binary data as uppercase hex.
  switch (TypeOfRaw(raw)) {
    case rdString:
    case rdExpandString:
      return Unescape(DataOfRaw(raw));
    case rdInteger:
      return IntToStr(IntegerOfRaw(aName, raw));
    case rdBinary:
      return HexOf(BytesOfRaw(aName, raw));
    default:
      throw ERegistryException(u"Invalid data type for '" + aName + u"'");
  }
}

void TRegistry::WriteString(const String& aName, const String& aValue) {
  WriteRaw(aName, kTagString + Escape(aValue, false));
}

void TRegistry::WriteExpandString(const String& aName, const String& aValue) {
  WriteRaw(aName, kTagExpand + Escape(aValue, false));
}

void TRegistry::WriteInteger(const String& aName, int32_t aValue) { WriteRaw(aName, kTagInteger + IntToStr(aValue)); }

// False when no key is open or the value does not exist.
bool TRegistry::DeleteValue(const String& aName) {
  if (!fOpen) return false;
  bool found = false;
  ChangeHive(RegistryHiveFile(RootKey), [&](TMemIniFileComments& ini) {
    found = ini.ValueExists(fCurrentPath, IdentOf(aName));
    if (found) ini.DeleteKey(fCurrentPath, IdentOf(aName));
  });
  return found;
}

// ------------------------------------------------------------ free routines

bool ParseRegistryPath(const String& aPath, THKEY& aRootKey, String& aSubKey, THKEY aDefaultRoot) {
  // "hkcu/Software/X" gives HKEY_CURRENT_USER with "Software\X", and "HKLM" alone gives that root
  // with an empty subkey. When no root name matches, the whole path becomes the subkey under
  // aDefaultRoot and the result is false.
  const String path = FastStringReplace(Trim(aPath), u"/", u"\\", {rfReplaceAll});
  const size_t sep = path.find(u'\\');
  const String first = sep == String::npos ? path : path.substr(0, sep);
  const String rest = sep == String::npos ? String() : path.substr(sep + 1);
  for (const TRootName& r : kRootNames) {
    if (SameText(first, r.name)) {
      aRootKey = r.key;
      aSubKey = rest;
      return true;
    }
  }
  aRootKey = aDefaultRoot;
  aSubKey = path;
  return false;
}

uint32_t RegistryViewFlag(TRegGetType aView) {
  switch (aView) {
    case rgt32Bit:
      return KEY_WOW64_32KEY;
    case rgt64bit:
      return KEY_WOW64_64KEY;
    default:
      return 0;
  }
}

uint32_t RegistryAccessFlags(bool aAllowCreate, TRegGetType aView) {
  return (aAllowCreate ? KEY_ALL_ACCESS : KEY_READ) | RegistryViewFlag(aView);
}

// aText ends up as aDefault when the value is missing or any read throws; the same text is also
// returned.
String ReadRegValueTextDef(const TRegistry& aReg, const String& aName, const String& aDefault, String& aText) {
  aText = aDefault;
  try {
    if (aReg.ValueExists(aName)) aText = aReg.GetDataAsString(aName);
  } catch (const Exception&) {
    aText = aDefault;
  }
  return aText;
}

bool ReadRegBinaryValue(const TRegistry& aReg, const String& aName, std::vector<uint8_t>& aBytes) {
  aBytes.clear();
  try {
    // Only binary values are read; otherwise aBytes stays empty.
    if (aReg.GetDataType(aName) != rdBinary) return false;
    aBytes = aReg.ReadBinaryData(aName);
    return true;
  } catch (const Exception&) {
    aBytes.clear();
    return false;
  }
}

// -------------------------------------------------------- TRegistryZTCustom

bool TRegistryZTCustom::GetRegStringEx(THKEY aRootKey, const String& aSubKey, const String& ValName,
                                       String& resvalue, const String& fDefValue, bool aCanCreateKey) {
  // resvalue holds the default in every failure case. With aCanCreateKey the open may create the
  // key. A wrong type becomes false when ProcessException handles it under its tag, and is
  // rethrown otherwise.
  resvalue = fDefValue;
  TRegistry reg(RegistryAccessFlags(aCanCreateKey, RegGetType));
  reg.RootKey = aRootKey;
  if (!reg.OpenKey(aSubKey, aCanCreateKey) || !reg.ValueExists(ValName)) return false;
  try {
    resvalue = reg.ReadString(ValName);
    return true;
  } catch (const Exception& e) {
    resvalue = fDefValue;
    if (ProcessException(e, u"SRGTR")) return false;
    throw;
  }
}

String TRegistryZTCustom::GetRegString(THKEY aRootKey, const String& aSubKey, const String& ValName,
                                       const String& fDefValue) {
  String v;
  GetRegStringEx(aRootKey, aSubKey, ValName, v, fDefValue, false);
  return v;
}

String TRegistryZTCustom::GetRegString(const String& aFullKey, const String& ValName, const String& fDefValue) {
  THKEY root;
  String sub;
  // A path without a root name is read under the current user.
  ParseRegistryPath(aFullKey, root, sub, HKEY_CURRENT_USER);
  return GetRegString(root, sub, ValName, fDefValue);
}

bool TRegistryZTCustom::GetRegDataEx(THKEY aRootKey, const String& aSubKey, const String& ValName,
                                     Variant& resvalue, bool aCanCreateKey) {
  resvalue = Variant();
  TRegistry reg(RegistryAccessFlags(aCanCreateKey, RegGetType));
  reg.RootKey = aRootKey;
  if (!reg.OpenKey(aSubKey, aCanCreateKey) || !reg.ValueExists(ValName)) return false;
  try {
    // An empty string (size 0) counts as not read. Integers become int64 variants. Binary values
    // become hex text, and unknown kinds throw into the handler below.
    if (reg.GetDataSize(ValName) <= 0) return false;
    switch (reg.GetDataType(ValName)) {
      case rdString:
      case rdExpandString:
        resvalue = reg.ReadString(ValName);
        break;
      case rdInteger:
        resvalue = static_cast<int64_t>(reg.ReadInteger(ValName));
        break;
      default:
        resvalue = reg.GetDataAsString(ValName);
        break;
    }
    return true;
  } catch (const Exception& e) {
    // A value that cannot be converted was not read: no success with an
    // empty value.
    resvalue = Variant();
    if (ProcessException(e, u"XRSRDE")) return false;
    throw;
  }
}

Variant TRegistryZTCustom::GetRegData(THKEY aRootKey, const String& aSubKey, const String& ValName,
                                      const Variant& fDefValue) {
  Variant v;
  // The default is returned whenever the read fails, including for an empty string.
  return GetRegDataEx(aRootKey, aSubKey, ValName, v, false) ? v : fDefValue;
}

Variant TRegistryZTCustom::GetRegData(const String& aFullKey, const String& ValName, const Variant& fDefValue) {
  THKEY root;
  String sub;
  ParseRegistryPath(aFullKey, root, sub, HKEY_CURRENT_USER);
  return GetRegData(root, sub, ValName, fDefValue);
}

bool TRegistryZTCustom::WriteStep(TRegistry& aReg, const String& aSubKey, const String& ValName,
                                  const Variant& Value, TRegDataType fNewRegDataType) {
  // Opens the key, creating it if needed. With rdUnknown the existing value's type is kept; a new
  // value then has no type and throws.
  if (!aReg.OpenKey(aSubKey, true)) return false;
  TRegDataType t = fNewRegDataType;
  if (t == rdUnknown && aReg.ValueExists(ValName)) t = aReg.GetDataType(ValName);
  switch (t) {
    case rdString:
    // The stored tag becomes "sz:", so an expandable value reads back as rdString afterwards.
    case rdExpandString:  // written as a plain string, as the system does
      aReg.WriteString(ValName, VarToStr(Value));
      return true;
    case rdInteger:
      aReg.WriteInteger(ValName, VariantToInteger(Value));
      return true;
    case rdBinary:
      throw ERegistryException(u"Not Implemented");
    default:
      throw ERegistryException(u"Uknown Registry DataType");
  }
}

bool TRegistryZTCustom::SetRegData(THKEY aRootKey, const String& aSubKey, const String& ValName,
                                   const Variant& Value, TRegDataType fNewRegDataType) {
  TRegistry reg(KEY_ALL_ACCESS | RegistryViewFlag(RegGetType));
  reg.RootKey = aRootKey;
  bool ok = false;
  try {
    // The first attempt swallows all errors. The key is then closed and the write retried once;
    // only the retry's errors reach ProcessException, so a write that always fails, such as binary
    // data, runs twice.
    ok = WriteStep(reg, aSubKey, ValName, Value, fNewRegDataType);
  } catch (const Exception&) {
    ok = false;
  }
  if (ok) return true;
  try {
    reg.CloseKey();
    return WriteStep(reg, aSubKey, ValName, Value, fNewRegDataType);
  } catch (const Exception& e) {
    if (ProcessException(e, u"SRSTR")) return false;
    throw;
  }
}

bool TRegistryZTCustom::SetRegData(const String& aFullKey, const String& ValName, const Variant& Value,
                                   TRegDataType fNewRegDataType) {
  THKEY root;
  String sub;
  ParseRegistryPath(aFullKey, root, sub, HKEY_CURRENT_USER);
  return SetRegData(root, sub, ValName, Value, fNewRegDataType);
}

bool TRegistryZTCustom::SetRegString(THKEY aRootKey, const String& aSubKey, const String& ValName,
                                     const String& Value) {
  return SetRegData(aRootKey, aSubKey, ValName, Variant(Value), rdString);
}

bool TRegistryZTCustom::SetRegString(const String& aFullKey, const String& ValName, const String& Value) {
  return SetRegData(aFullKey, ValName, Variant(Value), rdString);
}

bool TRegistryZTCustom::CreateRegKeyIfNotExist(THKEY aRootKey, const String& aSubKey, bool fSetFullRights) {
  TRegistry reg(KEY_ALL_ACCESS | RegistryViewFlag(RegGetType));
  reg.RootKey = aRootKey;
  bool result = false;
  try {
    try {
      // With fSetFullRights, a key that exists or was created ends with GrantRights' result, which
      // is false here.
      result = reg.KeyExists(aSubKey) || reg.CreateKey(aSubKey);
    } catch (const Exception&) {
      result = false;
    }
    if (fSetFullRights && result) result = GrantRights(NormalKey(aSubKey), rrtKeyAllAccess);
  } catch (const Exception& e) {
    if (ProcessException(e, u"CRREGKEY")) return result;
    throw;
  }
  return result;
}

bool TRegistryZTCustom::CreateRegKeyIfNotExist(const String& aFullKey, bool fSetFullRights) {
  THKEY root;
  String sub;
  ParseRegistryPath(aFullKey, root, sub, HKEY_CURRENT_USER);
  return CreateRegKeyIfNotExist(root, sub, fSetFullRights);
}

bool TRegistryZTCustom::SetRegRights(THKEY aRootKey, const String& aSubKey, TRegRightsWho,
                                     TRegRightsType aRightsType) {
  TRegistry reg(KEY_ALL_ACCESS | RegistryViewFlag(RegGetType));
  reg.RootKey = aRootKey;
  try {
    // The checks throw so that they reach ProcessException under this tag; otherwise the result is
    // GrantRights'.
    if (aSubKey.empty()) throw ERegistryException(u"Registry Key Empty");
    if (!reg.KeyExists(aSubKey)) throw ERegistryException(u"Registry Key Not Found " + aSubKey);
    return GrantRights(NormalKey(aSubKey), aRightsType);
  } catch (const Exception& e) {
    if (ProcessException(e, u"SETREGRIGHTS")) return false;
    throw;
  }
}

bool TRegistryZTCustom::GetRegRights(THKEY aRootKey, const String& aSubKey, TRegRightsWho,
                                     TRegRightsType& aRightsType, bool aException) {
  aRightsType = rrtUnknown;
  TRegistry reg(KEY_QUERY_VALUE | RegistryViewFlag(RegGetType));
  reg.RootKey = aRootKey;
  try {
    if (aSubKey.empty()) {
      if (aException) throw ERegistryException(u"Registry Key Empty");
      return false;
    }
    if (!reg.KeyExists(aSubKey)) {
      if (aException) throw ERegistryException(u"Registry Key Not Found " + aSubKey);
      return false;
    }
    // Keys carry no access list here: no rights type can be read.
    return false;
  } catch (const Exception& e) {
    if (ProcessException(e, u"GETREGRIGHTS") || !aException) return false;
    throw;
  }
}

String TRegistryZTCustom::GetDefaultPrinterReg() {
  String device =
      GetRegString(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", u"Device", u"");
  // Only the text before the first comma is kept: "Name,driver,port" gives "Name".
  const size_t comma = device.find(u',');
  if (comma != String::npos) device.resize(comma);
  return device;
}

// ------------------------------------------------------- TRegistryIniFileZT

TRegistryIniFileZT::TRegistryIniFileZT(const String& aFullRegPath, bool aAllowCreate)
    : TCustomIniFile(String()), fFullRegPath(aFullRegPath), fReg(RegistryAccessFlags(aAllowCreate, rgtDefault)) {
  String sub;
  ParseRegistryPath(aFullRegPath, fRootKeyZT, sub, HKEY_CURRENT_USER);
  // The leading separator makes the stored subkey absolute, so every section's key is built from
  // the root. fReg stays open at this key for ReadSections; when the open fails, fReg stays closed
  // and ReadSections lists nothing.
  fSubKeyZT = StartsStr(u"\\", sub) ? sub : u"\\" + sub;
  fReg.RootKey = fRootKeyZT;
  fReg.OpenKey(fSubKeyZT, aAllowCreate);
}

// "\Software\App" with section "Main" gives "\Software\App\Main". An empty section leaves a
// trailing separator, which NormalKey trims, so it names the base key itself.
String TRegistryIniFileZT::KeyOf(const String& aSection) const { return fSubKeyZT + u"\\" + aSection; }

// Each call uses a fresh read-only TRegistry. Any value type comes back as text, and the default
// is kept when the key or the value cannot be read.
String TRegistryIniFileZT::ReadString(const String& Section, const String& Ident, const String& Default) const {
  TRegistry reg(KEY_READ);
  reg.RootKey = fRootKeyZT;
  String text = Default;
  if (reg.OpenKey(KeyOf(Section), false)) ReadRegValueTextDef(reg, Ident, Default, text);
  return text;
}

void TRegistryIniFileZT::WriteString(const String& Section, const String& Ident, const String& Value) {
  TRegistry reg;
  reg.RootKey = fRootKeyZT;
  // Creates the section's key when it is missing and stores the value as a plain "sz:" string.
  if (!reg.OpenKey(KeyOf(Section), true)) throw ERegistryException(u"Failed to create key " + Section);
  reg.WriteString(Ident, Value);
}

void TRegistryIniFileZT::ReadSection(const String& Section, TStrings& Strings) const {
  Strings.Clear();
  TRegistry reg(KEY_READ);
  reg.RootKey = fRootKeyZT;
  if (reg.OpenKey(KeyOf(Section), false)) reg.GetValueNames(Strings);
}

// Lists the immediate subkeys of the base key through the registry kept open since construction.
void TRegistryIniFileZT::ReadSections(TStrings& Strings) const { fReg.GetKeyNames(Strings); }

void TRegistryIniFileZT::ReadSectionValues(const String& Section, TStrings& Strings) const {
  Strings.Clear();
  TRegistry reg(KEY_READ);
  reg.RootKey = fRootKeyZT;
  if (!reg.OpenKey(KeyOf(Section), false)) return;
  TStringList names;
  reg.GetValueNames(names);
  for (int i = 0; i < names.Count(); ++i) {
    String text;
    // A value that cannot be read appears as "name=" with empty text.
    Strings.Add(names[i] + u"=" + ReadRegValueTextDef(reg, names[i], String(), text));
  }
}

void TRegistryIniFileZT::EraseSection(const String& Section) {
  TRegistry reg;
  reg.RootKey = fRootKeyZT;
  // Also deletes every subkey beneath the section; with an empty section that is the whole base
  // key.
  reg.DeleteKey(KeyOf(Section));
}

void TRegistryIniFileZT::DeleteKey(const String& Section, const String& Ident) {
  TRegistry reg;
  reg.RootKey = fRootKeyZT;
  if (reg.OpenKey(KeyOf(Section), false)) reg.DeleteValue(Ident);
}

// True also when only deeper subkeys of the section have sections of their own.
bool TRegistryIniFileZT::SectionExists(const String& Section) const {
  TRegistry reg(KEY_READ);
  reg.RootKey = fRootKeyZT;
  return reg.KeyExists(KeyOf(Section));
}

bool TRegistryIniFileZT::ValueExists(const String& Section, const String& Ident) const {
  TRegistry reg(KEY_READ);
  reg.RootKey = fRootKeyZT;
  return reg.OpenKey(KeyOf(Section), false) && reg.ValueExists(Ident);
}

}  // namespace zt
