/*
 * Parses "host:port" text into a dotted-quad host and a port, builds random GUID text, computes
 * and normalises EAN check digits, reads a value or a percentage of a base, matches text by plain,
 * mask, regex or comma-option mode, and word-wraps lines. The helpers in the unnamed namespace
 * (ReadOctet, ReadIPv4, ReadDecimal, DivRound100, PadLeftZeros, WrapText) do the parsing, rounding
 * and wrapping that the public routines share. The routines keep no shared state, so they may be
 * called in any order.
 */
#include "ZTUtils.h"

#include <openssl/rand.h>

#include <array>

#include "ZTCompatibility.h"
#include "ZTRegEx.h"
#include "ZTSearchOptions.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {

// Reads one dotted-quad number: decimal digits only, 0 to 255 (leading
// zeros allowed).
bool ReadOctet(StringView s, int& v) {
  // An empty part fails, so "1..2.3" is rejected.
  if (s.empty()) return false;
  v = 0;
  for (Char c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
    // The check runs inside the loop, so a long digit run stops at the first overflow: "0255"
    // passes, while "256" fails at its third digit.
    if (v > 255) return false;
  }
  return true;
}

bool ReadIPv4(StringView s, String& host) {
  std::array<int, 4> octets{};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = s.find(u'.', start);
    if (i < 3 && dot == StringView::npos) return false;
    StringView part = s.substr(start, dot == StringView::npos ? StringView::npos : dot - start);
    if (!ReadOctet(part, octets[i])) return false;
    start = dot == StringView::npos ? s.size() : dot + 1;
  }
  host = IntToStr(octets[0]) + u"." + IntToStr(octets[1]) + u"." + IntToStr(octets[2]) + u"." + IntToStr(octets[3]);
  return true;
}

String PadLeftZeros(StringView s, size_t width) {
  if (s.size() >= width) return String(s);
  return String(width - s.size(), u'0') + String(s);
}

// A plain decimal integer with an optional sign, no blanks.
bool ReadDecimal(StringView s, int64_t& v) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  // A sign alone or empty text fails; at most 18 digits keeps v * 10 within int64.
  if (i == s.size() || s.size() - i > 18) return false;
  v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + (s[i] - u'0');
  }
  if (neg) v = -v;
  return true;
}

// a / 100 rounded to the nearest integer, ties to even.
int64_t DivRound100(int64_t a) {
  // C++ division truncates toward zero, so a negative remainder is moved up by 100: -150 gives q
  // -1, r -50, then q -2, r 50; the tie keeps even -2. 250 gives 2, 350 gives 4.
  int64_t q = a / 100, r = a % 100;
  if (r < 0) {
    r += 100;
    --q;
  }
  if (r > 50 || (r == 50 && (q & 1))) ++q;
  return q;
}

// Greedy word wrap of one line: a line longer than aMaxCol is broken after
// the last break character that keeps it within aMaxCol (or, when there is
// none, after the first one beyond); break characters at the start of the
// next line are dropped.
String WrapText(StringView aLine, StringView aBreak, StringView aBreakChars, int aMaxCol) {
  auto isBreakChar = [&](Char c) { return aBreakChars.find(c) != StringView::npos; };
  // Values below 1 become 1, so each pass still moves lineStart forward.
  if (aMaxCol < 1) aMaxCol = 1;
  String out;
  size_t lineStart = 0;
  const size_t len = aLine.size();
  while (len - lineStart > static_cast<size_t>(aMaxCol)) {
    size_t cut = StringView::npos;  // index just after the chosen break char
    // Keeps the last break character inside the window. With "aa bb cc", break " " and aMaxCol 5,
    // the blank at index 2 gives cut 3. The output is "aa " + aBreak + "bb cc".
    for (size_t i = lineStart; i < lineStart + static_cast<size_t>(aMaxCol); ++i)
      if (isBreakChar(aLine[i])) cut = i + 1;
    if (cut == StringView::npos) {
      for (size_t i = lineStart + static_cast<size_t>(aMaxCol); i < len; ++i)
        if (isBreakChar(aLine[i])) {
          cut = i + 1;
          break;
        }
    }
    // With no break character left, or with only the final character as one, the rest stays as one
    // long line.
    if (cut == StringView::npos || cut >= len) break;
    out.append(aLine.substr(lineStart, cut - lineStart));
    lineStart = cut;
    while (lineStart < len && isBreakChar(aLine[lineStart])) ++lineStart;
    // When only break characters remain, no aBreak is appended, so the output never ends in an
    // empty line.
    if (lineStart >= len) break;
    out.append(aBreak);
  }
  if (lineStart < len) out.append(aLine.substr(lineStart));
  return out;
}

}  // namespace

bool IsValidPortNumber(int64_t value) { return value >= 1 && value <= 65535; }

// The scheme is the text before "://", or the whole URI when that is absent. Only http (80) and
// https (443) are known; any other scheme gives false.
bool IsDefaultPortForScheme(StringView aUri, int64_t aPort) {
  size_t p = aUri.find(u"://");
  StringView scheme = p == StringView::npos ? aUri : aUri.substr(0, p);
  if (SameText(scheme, u"http")) return aPort == 80;
  if (SameText(scheme, u"https")) return aPort == 443;
  return false;
}

// Blanks, a lone sign, more than 18 digits or a value outside 1..65535 give aDefault and false;
// "+80" is accepted.
bool TextToPortDef(StringView text, int& port, int aDefault) {
  int64_t v = -1;
  if (!ReadDecimal(text, v)) v = -1;
  if (IsValidPortNumber(v)) {
    port = static_cast<int>(v);
    return true;
  }
  port = aDefault;
  return false;
}

bool SplitHostPort(StringView text, StringView aDefHost, int aDefPort, String& host, int& port,
                   bool aDefPortIfEmpty) {
  size_t c1 = text.find(u':');
  StringView hostPart = c1 == StringView::npos ? text : text.substr(0, c1);
  String portPart;
  if (c1 != StringView::npos) {
    size_t c2 = text.find(u':', c1 + 1);
    portPart = String(text.substr(c1 + 1, c2 == StringView::npos ? StringView::npos : c2 - c1 - 1));
  }
  bool hostOk = ReadIPv4(hostPart, host);
  if (!hostOk) host = String(aDefHost);
  // Without this, a missing port fails ReadDecimal and the call returns false even though port
  // gets aDefPort.
  if (aDefPortIfEmpty && portPart.empty()) portPart = IntToStr(aDefPort);
  bool portOk = TextToPortDef(portPart, port, aDefPort);
  return hostOk && portOk;
}

String NewGuidText(int aFlags) {
  std::array<unsigned char, 16> b{};
  // When the random source fails, the result is empty text.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) return String();
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char16_t kHex[] = u"0123456789ABCDEF";
  String r;
  if (!(aFlags & ngfNoBraces)) r += u'{';
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex grouping.
    if ((i == 4 || i == 6 || i == 8 || i == 10) && !(aFlags & ngfNoDashes)) r += u'-';
    r += kHex[b[i] >> 4];
    r += kHex[b[i] & 0x0F];
  }
  if (!(aFlags & ngfNoBraces)) r += u'}';
  // Lower-casing runs last, on the finished text including any braces and dashes.
  if (aFlags & ngfLowerCase) r = LowerCase(r);
  return r;
}

bool EanCheckDigit(String& code) {
  // A code without its check character gets a placeholder that is never a
  // digit, so it is always replaced.
  if (code.size() == 7 || code.size() == 12) code += u' ';
  if (code.size() != 8 && code.size() != 13) return false;
  int sum = 0, weight = 3;
  // Walks from the character just before the check digit toward the start, weighting 3, 1, 3, and
  // so on; non-digits count 0. For "400638133393" the placeholder is added and the sum is 89, so
  // the check digit is 1.
  for (size_t i = code.size() - 1; i-- > 0;) {
    Char c = code[i];
    int d = (c >= u'0' && c <= u'9') ? c - u'0' : 0;
    sum += d * weight;
    weight = weight == 3 ? 1 : 3;
  }
  int check = 10 - sum % 10;
  // A sum that is a multiple of 10 gives check 0, not 10.
  if (check == 10) check = 0;
  Char digit = static_cast<Char>(u'0' + check);
  // true means the check digit was already right; otherwise it is written in and false is
  // returned.
  if (code.back() == digit) return true;
  code.back() = digit;
  return false;
}

bool EanNormalizeNumber(String& code, bool aSetCheck, bool aForce13, bool aAllowShort8) {
  int64_t v = 0;
  // Going through an integer drops leading zeros and any non-digit text; PadLeftZeros restores the
  // width afterwards.
  if (!TryStrToInt64(code, v) || v < 0) return false;
  String digits = IntToStr(v);
  const size_t n = digits.size();
  // Eight digits (or fewer with aAllowShort8) become EAN-8 unless aForce13 is set.
  if (!aForce13 && (n == 8 || (aAllowShort8 && n < 8))) {
    code = PadLeftZeros(digits, 8);
    if (aSetCheck) EanCheckDigit(code);
    return true;
  }
  if (n > 13) return false;
  code = PadLeftZeros(digits, 13);
  // Only a number that already had 13 digits gets its check digit set; a shorter padded one is
  // left as it is.
  if (aSetCheck && n == 13) EanCheckDigit(code);
  return true;
}

void EanPrepareCode(String& code, int aKind) {
  code = Trim(code);
  size_t full = 0;
  if (aKind == ean8)
    full = 8;
  else if (aKind == ean13)
    full = 13;
  // For any other kind, only a length of 7, 8, 12 or 13 gets its check digit completed or fixed.
  if (full == 0) {
    const size_t n = code.size();
    if (n == 7 || n == 8 || n == 12 || n == 13) EanCheckDigit(code);
    return;
  }
  if (code.size() > full) code.resize(full);
  // Padding to one short of full lets EanCheckDigit append the check digit: "123" as ean8 becomes
  // "0000123" plus the check digit.
  if (code.size() < full - 1) code = PadLeftZeros(code, full - 1);
  // Each character other than a digit, "+" or "-" becomes "0", so the length is kept.
  code = FilterCharsByChoice(code, true, u"0");
  EanCheckDigit(code);
}

int EanKindFromText(StringView text, int aDefault) {
  // Empty text gives eanAny whatever aDefault is.
  if (text.empty()) return eanAny;
  if (SameText(text, u"8")) return ean8;
  if (SameText(text, u"13")) return ean13;
  return aDefault;
}

bool ParseValueOrPercent(StringView text, int& value, int aBase, int aOffset, bool aForcePercent) {
  String t = Trim(text);
  bool percent = !t.empty() && t.back() == u'%';
  if (percent) t.pop_back();
  int64_t n = 0;
  if (!ReadDecimal(t, n)) return false;
  int64_t r = n;
  if (percent || aForcePercent) {
    // aBase is a 32-bit value, so this bound keeps aBase * n within 64 bits.
    if (n != 0 && (n > INT64_MAX / 2147483648LL || n < -(INT64_MAX / 2147483648LL))) return false;
    // Halves round to even: "50%" of base 201 gives 10050 / 100 = 100.5, which becomes 100.
    r = static_cast<int64_t>(aOffset) + DivRound100(static_cast<int64_t>(aBase) * n);
  }
  // The result must fit a 32-bit int, or the call fails and value is not touched.
  if (r < INT32_MIN || r > INT32_MAX) return false;
  value = static_cast<int>(r);
  return true;
}

bool TextMatchByMode(StringView aPattern, StringView aText, uint8_t aType, uint8_t aFlags) {
  // tmfNot inverts the final result of every type, including tmtAlways and an unknown type.
  const bool ic = aFlags & tmfIgnoreCase;
  const bool whole = aFlags & tmfWhole;
  const bool starts = aFlags & tmfStartsWith;
  const bool negate = aFlags & tmfNot;
  bool r = false;
  switch (aType) {
    case tmtStr:
      if (whole)
        r = ic ? AnsiSameText(aPattern, aText) : aPattern == aText;
      else {
        int p = ic ? PosTextEx(aPattern, aText, 1) : Pos(aPattern, aText, 1);
        r = starts ? p == 1 : p > 0;
      }
      break;
    case tmtMask:
      if (whole)
        r = MatchesWildcardMask(aPattern, aText, !ic);
      else {
        int p = PosWildcardQ(aPattern, aText, !ic, 1);
        r = starts ? p == 1 : p > 0;
      }
      break;
    case tmtRegex: {
      // roNotEmpty is always set; case and multi-line come from the flags.
      TRegExOptions o = roNotEmpty | (ic ? roIgnoreCase : 0) | ((aFlags & tmfMultiLine) ? roMultiLine : 0);
      if (whole)
        r = RegExMatchWhole(aPattern, aText, o);
      else {
        int p = RegExPos(aPattern, aText, 1, o);
        r = starts ? p == 1 : p > 0;
      }
      break;
    }
    case tmtOption: {
      // Items and pattern compare trimmed, as the framework's comma lists do.
      String pattern = Trim(aPattern);
      if (ic) pattern = UpCase(pattern);
      size_t start = 0;
      for (;;) {
        size_t comma = aText.find(u',', start);
        // Empty items between commas are compared too, so an empty pattern matches "a,,b".
        String item = Trim(aText.substr(start, comma == StringView::npos ? StringView::npos : comma - start));
        if (ic) item = UpCase(item);
        if (item == pattern) {
          r = true;
          break;
        }
        if (comma == StringView::npos) break;
        start = comma + 1;
      }
      break;
    }
    case tmtAlways:
      return !negate;
    default:
      // An unknown type gives false, or true when tmfNot is set.
      return negate;
  }
  return negate ? !r : r;
}

bool TextMatchBySearchType(StringView aPattern, StringView aText, TTextSearchSimple aSearchType) {
  uint8_t type = 0, flags = 0;
  TextSearchSimpleToTypeFlags(aSearchType, type, flags);
  return TextMatchByMode(aPattern, aText, type, flags);
}

bool TextMatchByModeText(StringView aPattern, StringView aText, StringView aModeText) {
  bool invert = false;
  // A leading "!" inverts only when compat_zzbn is set; otherwise it stays in the mode text given
  // to the parser.
  if (compat_zzbn && !aModeText.empty() && aModeText[0] == u'!') {
    invert = true;
    aModeText.remove_prefix(1);
  }
  uint8_t flags = 0;
  uint8_t type = ParseSearchOptionsSimple(aModeText, flags, tmtStr, 0);
  bool r = TextMatchByMode(aPattern, aText, type, flags);
  return invert ? !r : r;
}

bool TextMatchList(StringView aText, const TStringList& aPatterns, bool aAll, TTextSearchSimple aSearchType) {
  for (int i = 0; i < aPatterns.Count(); ++i) {
    const String& pattern = aPatterns[i];
    // Empty patterns are skipped, so a list of only empty patterns gives aAll itself.
    if (pattern.empty()) continue;
    bool m = TextMatchBySearchType(pattern, aText, aSearchType);
    if (aAll && !m) return false;
    if (!aAll && m) return true;
  }
  return aAll;
}

String WrapTextLines(StringView text, StringView aBreak, StringView aBreakChars, int aMaxCol) {
  // An empty aBreak cannot split the text, so the whole text is wrapped as one line.
  if (aBreak.empty()) return WrapText(text, aBreak, aBreakChars, aMaxCol);
  String out;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(aBreak, start);
    StringView line = text.substr(start, p == StringView::npos ? StringView::npos : p - start);
    out += WrapText(line, aBreak, aBreakChars, aMaxCol);
    if (p == StringView::npos) break;
    out.append(aBreak);
    // Existing breaks are kept, and each line between them is wrapped on its own.
    start = p + aBreak.size();
  }
  return out;
}

}  // namespace zt
