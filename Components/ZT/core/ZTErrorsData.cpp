#include "ZTErrorsData.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "ZTComments.h"
#include "ZTLangTexts.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// pending: ZTEncoding windows-1250 byte to character
Char AnsiByteToChar(uint8_t b) {
  static constexpr char16_t kHigh[128] = {
      0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
      0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
      0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
      0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
      0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
      0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
      0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
      0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
      0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
      0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};
  return b < 0x80 ? Char(b) : Char(kHigh[b - 0x80]);
}

int HexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `count` hex digits at `pos`; -1 when any is missing or not hex.
int64_t ReadHex(StringView s, size_t pos, size_t count) {
  if (pos + count > s.size()) return -1;
  int64_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    int d = HexDigit(s[pos + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool IsOctal(Char c) { return c >= u'0' && c <= u'7'; }

// pending: ZTEncoding.UnescapeText
String UnescapeText(StringView s) {
  String r;
  r.reserve(s.size());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    Char c = s[i];
    if (c != u'\\') {
      r += c;
      ++i;
      continue;
    }
    if (i + 1 >= n) break;  // a trailing backslash is dropped
    Char e = s[i + 1];
    size_t consumed = 1;
    switch (e) {
      case u'a': case u'A': r += Char(7); break;
      case u'b': case u'B': r += Char(8); break;
      case u't': case u'T': r += Char(9); break;
      case u'n': case u'N': r += Char(10); break;
      case u'v': case u'V': r += Char(11); break;
      case u'f': case u'F': r += Char(12); break;
      case u'r': case u'R': r += Char(13); break;
      case u'e': case u'E': r += Char(27); break;
      case u'p': case u'P': r += u'|'; break;
      case u'o': case u'O': r += u'{'; break;
      case u'c': case u'C': r += u'}'; break;
      case u'l': case u'L': r += u'<'; break;
      case u'g': case u'G': r += u'>'; break;
      case u'x': case u'X': {
        int64_t v = ReadHex(s, i + 2, 2);
        r += v < 0 ? u'?' : AnsiByteToChar(static_cast<uint8_t>(v));
        consumed = 3;
        break;
      }
      case u'u': {
        int64_t v = ReadHex(s, i + 2, 4);
        r += v < 0 ? u'?' : Char(v);
        consumed = 5;
        break;
      }
      case u'U': {
        int64_t v = ReadHex(s, i + 6, 4);
        r += v < 0 ? u'?' : Char(v);
        consumed = 9;
        break;
      }
      case u'#': {
        int32_t v = 0;
        String digits(s.substr(i + 2, 3));
        r += TryStrToInt(digits, v) && v >= 0 && v <= 0xFFFF ? Char(v) : u' ';
        consumed = 4;
        break;
      }
      default:
        if ((e == u'0' && i + 2 < n && IsOctal(s[i + 2])) || (e >= u'1' && e <= u'7')) {
          int v = 0;
          size_t k = 0;
          while (k < 3 && i + 1 + k < n && IsOctal(s[i + 1 + k])) v = v * 8 + (s[i + 1 + k++] - u'0');
          r += Char(v);
          consumed = k;
        } else if (e == u'0') {
          r += Char(0);
        } else {
          r += e;
        }
    }
    i += 1 + consumed;
  }
  return r;
}

// pending: ZTFormat.FormatSafe (text arguments only)
String FormatSafe(const String& fmt, const std::vector<String>& args) {
  String r;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != u'%') {
      r += fmt[i];
      continue;
    }
    if (i + 1 >= fmt.size()) return fmt;
    Char k = fmt[i + 1];
    if (k == u'%') {
      r += u'%';
    } else if ((k == u's' || k == u'S') && next < args.size()) {
      r += args[next++];
    } else {
      return fmt;
    }
    ++i;
  }
  return r;
}

// pending: ZTEncoding.DollarEscapeHash
String DollarEscapeHash(StringView s) {
  String r;
  for (Char c : s) {
    if (c == u'$')
      r += u"$24";
    else if (c == u'#')
      r += u"$23";
    else
      r += c;
  }
  return r;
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
    if (acc > 0x80000000LL) return false;
  }
  v = neg ? -acc : acc;
  return v >= INT32_MIN && v <= INT32_MAX;
}

// The registry: filled at start-up, read by every thread afterwards. A
// shared lock keeps a late install from racing with readers.
struct TErrorRegistry {
  std::shared_mutex lock;
  std::map<String, String> items;
};

TErrorRegistry& Registry() {
  static TErrorRegistry registry;
  return registry;
}

bool RegistryLookup(int32_t code, String& text) {
  auto& reg = Registry();
  std::shared_lock<std::shared_mutex> guard(reg.lock);
  auto it = reg.items.find(IntToStr(code));
  if (it == reg.items.end()) return false;
  text = it->second;
  return true;
}

}  // namespace

bool IsInfoErrorCode(int32_t code) {
  return code <= 1 || (code >= 800 && code <= 899) || (code >= 50000 && code <= 59999);
}

bool IsInfoErrorCodeNonZero(int32_t code) { return code != 0 && IsInfoErrorCode(code); }

bool IsErrorCode(int32_t code) { return !IsInfoErrorCode(code); }

bool IsErrorCodeNotExcluded(int32_t code) { return code != 0 && IsErrorCode(code); }

bool IsErrorCodeForErrorFile(int32_t code) {
  return IsErrorCode(code) && !(code >= 40000 && code <= 49999);
}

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

String ErrorCodePrefixText(int32_t code) {
  return code > 9 ? ErrorCodeToText(code, true, false) : String();
}

int32_t ErrorCodeFromText(const String& text, int32_t aDefault) {
  String s = Trim(UpCase(text));
  bool eForm = !s.empty() && s[0] == u'E';
  if (eForm) s.erase(0, 1);
  int p1 = Pos(u".", s);
  int64_t major = 0;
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
    int32_t code = ErrorCodeFromText(Copy(line, 1, p - 1), 2);
    list.SetValue(IntToStr(code), Copy(line, p + 1));  // an empty text removes the code
  }
  return !Trim(text).empty();
}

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
  if (!found && code >= ErrorCodeEBase) found = RegistryLookup((code / 100) * 100, text);
  if (!found) text = aEStr.empty() ? LangUnknownErrorTemplate() : String(u"%s");
  return UnescapeText(text);
}

String FillErrorTemplate(int32_t code, const String& aTemplate, const String& aEStr) {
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
  for (const String& part : {p1, p2}) {
    String t = Trim(part);
    if (!t.empty() && lowText.find(t) != String::npos) return aEStr;
  }
  if (aTemplate == aEStr) return aEStr;
  String ext = (aTemplate.empty() ? String(u"%s") : aTemplate) + u" %s %s";
  size_t rs = aEStr.find(Char(30));
  String head = rs == String::npos ? aEStr : aEStr.substr(0, rs);
  String tail = rs == String::npos ? String() : aEStr.substr(rs + 1);
  return FormatSafe(ext, {head, tail, String(), String()});
}

String FormatErrorMessage(int32_t code, const String& aEStr) {
  return FillErrorTemplate(code, ErrorTextForCode(code, aEStr), aEStr);
}

String ErrorDisplayText(int32_t code, const String& aEStr, bool aFill) {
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
  String word = code == 0 ? u"OK" : u"ERR";
  return display.empty() ? word : word + u"#" + display;
}

}  // namespace zt
