/*
 * Defines the code rules, the process-wide template registry and the text forms built from a code
 * and a caller's text. Codes up to ErrorCodeEBase are written in decimal and higher ones as "E"
 * major "." minor; ErrorCodeFromText reads both forms back. LoadErrorStrings parses a table into a
 * string list, and InstallErrorStrings swaps the registry over to it. FormatErrorMessage looks a
 * code up and fills its template. ErrorDisplayText and ErrorResultText then add the bracketed code
 * and the OK or ERR word on top.
 */
#include "ZTErrorsData.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "ZTComments.h"
#include "ZTEncoding.h"
#include "ZTLangTexts.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {


// The registry: filled at start-up, read by every thread afterwards. A
// shared lock keeps a late install from racing with readers.
struct TErrorRegistry {
  std::shared_mutex lock;
  std::map<String, String> items;
};

// A function-local static is built on the first call, and only once, even when several threads
// make that first call together.
TErrorRegistry& Registry() {
  static TErrorRegistry registry;
  return registry;
}

// The text is copied while the shared lock is held, so a later swap of the map cannot leave the
// caller with a dangling reference.
bool RegistryLookup(int32_t code, String& text) {
  auto& reg = Registry();
  std::shared_lock<std::shared_mutex> guard(reg.lock);
  auto it = reg.items.find(IntToStr(code));
  if (it == reg.items.end()) return false;
  text = it->second;
  return true;
}

}  // namespace

// Codes 0, 1 and every negative code count as information, as do 800..899 and 50000..59999. Every
// other code is an error.
bool IsInfoErrorCode(int32_t code) {
  return code <= 1 || (code >= 800 && code <= 899) || (code >= 50000 && code <= 59999);
}

bool IsInfoErrorCodeNonZero(int32_t code) { return code != 0 && IsInfoErrorCode(code); }

bool IsErrorCode(int32_t code) { return !IsInfoErrorCode(code); }

bool IsErrorCodeNotExcluded(int32_t code) { return code != 0 && IsErrorCode(code); }

bool IsErrorCodeForErrorFile(int32_t code) {
  return IsErrorCode(code) && !(code >= 40000 && code <= 49999);
}

// 10012345 is 12345 past the base, giving major 123 and minor 45: "E123.45", or "[E123.45]:" with
// brackets. The base itself stays decimal. Majors are padded to three digits and minors to two, so
// 10000105 gives "E001.05" and 10123400 gives "E1234.00".
String ErrorCodeToText(int32_t code, bool aBrackets, bool aEmptyForInfoLow) {
  if (aEmptyForInfoLow && code <= 1) return String();
  String t;
  if (code <= ErrorCodeEBase) {
    t = IntToStr(code);
  } else {
    int32_t rest = code - ErrorCodeEBase;
    String major = IntToStr(rest / 100), minor = IntToStr(rest % 100);
    if (major.size() < 3) major.insert(0, 3 - major.size(), u'0');
    if (minor.size() < 2) minor.insert(0, 2 - minor.size(), u'0');
    t = u"E" + major + u"." + minor;
  }
  return aBrackets ? u"[" + t + u"]:" : t;
}

// Codes of 9 and below, negatives included, get no prefix. Code 10 gives "[10]:".
String ErrorCodePrefixText(int32_t code) {
  return code > 9 ? ErrorCodeToText(code, true, false) : String();
}

int32_t ErrorCodeFromText(const String& text, int32_t aDefault) {
  String s = Trim(UpCase(text));
  bool eForm = !s.empty() && s[0] == u'E';
  if (eForm) s.erase(0, 1);
  int p1 = Pos(u".", s);
  int64_t major = 0;
  // Case is ignored. "e123.45" reads as 10012345. Without the E, "404.7" reads as 404 and the part
  // after the dot is dropped. A major of -1 is refused like unreadable text. An E-code's minor
  // that does not read, or that falls outside 0..99, becomes 0.
  if (!ReadDecimal(p1 > 0 ? Copy(s, 1, p1 - 1) : s, major) || major == -1) return aDefault;
  if (!eForm) return static_cast<int32_t>(major);
  int64_t minor = 0;
  if (p1 > 0) {
    int p2 = Pos(u".", s, p1 + 1);
    String m = p2 > 0 ? Copy(s, p1 + 1, p2 - p1 - 1) : Copy(s, p1 + 1);
    if (!ReadDecimal(m, minor) || minor < 0 || minor > 99) minor = 0;
  }
  // A major too large for a 32-bit code does not read.
  int64_t code = ErrorCodeEBase + major * 100 + minor;
  if (code < INT32_MIN || code > INT32_MAX) return aDefault;
  return static_cast<int32_t>(code);
}

bool LoadErrorStrings(TStringList& list, const String& text, bool aClearFirst) {
  TStringList lines;
  lines.SetText(text);
  if (aClearFirst) list.Clear();
  for (int i = 0; i < lines.Count(); ++i) {
    const String& line = lines[i];
    if (IsCommentLineForTables(line)) continue;
    int p = Pos(u"=", line);
    if (p == 0) continue;
    // A key that does not parse files its text under code 2. "E1.2" and "10000102" land on the
    // same key, so the later line wins.
    int32_t code = ErrorCodeFromText(Copy(line, 1, p - 1), 2);
    list.SetValue(IntToStr(code), Copy(line, p + 1));  // an empty text removes the code
  }
  // Returns true for any non-blank text, even when every line was skipped.
  return !Trim(text).empty();
}

// The map is built without the lock and swapped in whole, so readers see either the old table or
// the new one. Because `items` is declared before the guard, the old entries are freed only after
// the lock is released. A key that appears twice keeps its last text.
void InstallErrorStrings(const TStringList& list) {
  std::map<String, String> items;
  for (int i = 0; i < list.Count(); ++i) {
    const String& line = list[i];
    int p = Pos(u"=", line);
    if (p <= 1) continue;
    items[Copy(line, 1, p - 1)] = Copy(line, p + 1);
  }
  auto& reg = Registry();
  std::unique_lock<std::shared_mutex> guard(reg.lock);
  reg.items.swap(items);
}

String ErrorTextForCode(int32_t code, const String& aEStr) {
  String text;
  bool found = RegistryLookup(code, text);
  // An E-code falls back to its major's entry. For example, 10012345 tries 10012300 next.
  if (!found && code >= ErrorCodeEBase) found = RegistryLookup((code / 100) * 100, text);
  // With no entry, a non-empty caller's text stands alone as "%s", while an empty one gets the
  // unknown-error template.
  if (!found) text = aEStr.empty() ? LangUnknownErrorTemplate() : String(u"%s");
  return UnescapeText(text);
}

String FillErrorTemplate(int32_t code, const String& aTemplate, const String& aEStr) {
  // Codes 0, 1 and negatives keep the caller's text unwrapped.
  if (code < 2) return aEStr;
  if (aEStr.empty()) return StringReplaceAll(aTemplate, u"%s", u"", true);
  // A text that already holds the template's words is not wrapped again.
  String lowTemplate = LowCase(aTemplate), lowText = LowCase(aEStr);
  String p1 = lowTemplate, p2;
  int s1 = Pos(u"%s", lowTemplate);
  if (s1 > 0) {
    p1 = Copy(lowTemplate, 1, s1 - 1);
    int s2 = Pos(u"%s", lowTemplate, s1 + 2);
    p2 = s2 > 0 ? Copy(lowTemplate, s1 + 2, s2 - s1 - 2) : Copy(lowTemplate, s1 + 2);
  }
  // Take template "Cannot open %s" and text "cannot open x.txt". The trimmed part before the first
  // %s, "cannot open", is found in the lowered text, so the text comes back unchanged. A template
  // without %s is checked as a whole.
  for (const String& part : {p1, p2}) {
    String t = Trim(part);
    if (!t.empty() && lowText.find(t) != String::npos) return aEStr;
  }
  if (aTemplate == aEStr) return aEStr;
  String ext = (aTemplate.empty() ? String(u"%s") : aTemplate) + u" %s %s";
  // The text splits at the first character 30 into head and tail. Both go to FormatSafe, followed
  // by two empty strings.
  size_t rs = aEStr.find(Char(30));
  String head = rs == String::npos ? aEStr : aEStr.substr(0, rs);
  String tail = rs == String::npos ? String() : aEStr.substr(rs + 1);
  return FormatSafe(ext, {head, tail, String(), String()});
}

String FormatErrorMessage(int32_t code, const String& aEStr) {
  return FillErrorTemplate(code, ErrorTextForCode(code, aEStr), aEStr);
}

String ErrorDisplayText(int32_t code, const String& aEStr, bool aFill) {
  // Information codes yield the trimmed text alone, empty if blank. Errors get the bracketed code
  // first: code 404 with text "x" and no fill gives "[404]:x" before escaping.
  if (code == 0) return String();
  String text = aFill ? FormatErrorMessage(code, aEStr) : aEStr;
  if (IsInfoErrorCode(code)) {
    text = Trim(text);
    return text.empty() ? text : DollarEscapeHash(text);
  }
  return DollarEscapeHash(Trim(ErrorCodeToText(code, true, false) + text));
}

String ErrorResultText(int32_t code, const String& aEStr, bool aFill, bool aWithPrefix) {
  String display = ErrorDisplayText(code, aEStr, aFill);
  if (!aWithPrefix) return display;
  // Only code 0 gives "OK". Every other code, information codes included, gives "ERR", followed by
  // '#' and the display text when that text is not empty.
  String word = code == 0 ? u"OK" : u"ERR";
  return display.empty() ? word : word + u"#" + display;
}

// A signed decimal number of 32 bits, nothing else.
bool ReadDecimal(const String& text, int64_t& v) {
  String s = Trim(text);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  if (i >= s.size()) return false;
  int64_t acc = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    acc = acc * 10 + (s[i] - u'0');
    // The cap at 2147483648 keeps the sum far from 64-bit overflow and still lets "-2147483648"
    // read. "2147483648" passes the loop but fails the range check below, and v has already been
    // set by then.
    if (acc > 0x80000000LL) return false;
  }
  v = neg ? -acc : acc;
  return v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace zt
