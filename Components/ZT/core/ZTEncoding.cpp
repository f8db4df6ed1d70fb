/*
 * Converts between texts and bytes in named encodings, folds or recodes texts between code pages,
 * and writes and reads several escaped forms: letter hex (A to P), plain hex, "#" character codes,
 * C-style backslash escapes, "$" escapes and low-byte stuffing. Encodings from EncodingFromName
 * are handed back through FreeEncodingVar, which releases only those that are not standard or
 * shared. Many routines use ANSI characters as carriers of raw bytes, one character per byte, so
 * the result of one step can be fed to the next as text. The "$" writers always escape "$" itself,
 * so the readers can tell escapes from plain text.
 */
#include "ZTEncoding.h"

#include <algorithm>

#include "ZTCompatibility.h"
#include "ZTConsts.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

String PieceAt(StringView text, StringView sep, int index, int count) {
  String r;
  GetPiece(text, sep, index, r, u"", count);
  return r;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Accepts both cases; -1 for anything else.
int HexVal(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The value of `digits` hexadecimal digits at text[i]; -1 when they are not
// all there or not all hexadecimal.
int64_t HexAt(StringView text, size_t i, size_t digits) {
  // The i > size test comes first so that size - i cannot wrap around.
  if (i > text.size() || text.size() - i < digits) return -1;
  int64_t v = 0;
  for (size_t k = 0; k < digits; ++k) {
    int h = HexVal(text[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Upper-case digits, most significant first; only the low digits of v are written. Example: v 0x1F
// with 4 digits gives "001F".
void AppendHex(String& r, uint32_t v, int digits) {
  for (int k = digits - 1; k >= 0; --k) r.push_back(static_cast<Char>(kHex[(v >> (4 * k)) & 15]));
}

// A code point above U+FFFF becomes a surrogate pair: U+1F600 gives 0xD83D 0xDE00. Callers keep cp
// at U+10FFFF or below.
void AppendCodePoint(String& r, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    r.push_back(static_cast<Char>(0xD800 + (cp >> 10)));
    r.push_back(static_cast<Char>(0xDC00 + (cp & 0x3FF)));
  } else {
    r.push_back(static_cast<Char>(cp));
  }
}

bool InSet(Char c, TCharSetText set) { return set.find(c) != TCharSetText::npos; }

// windows-1250 letters with diacritics to their base letter, bytes 0x80 to
// 0xFF; "." keeps the byte.
constexpr char kAnsiToAsciiHigh[] =
    "..........S.STZZ..........s.stzz"
    "...L.A....S....Z...l.....as.L.lz"
    "RAAAALCCCEEEEIIDDNNOOOO.RUUUUYT."
    "raaaalccceeeeiiddnnoooo.ruuuuyt.";

uint8_t AnsiToAsciiByte(uint8_t b) {
  if (b < 128 || kAnsiToAsciiHigh[b - 128] == '.') return b;
  return static_cast<uint8_t>(kAnsiToAsciiHigh[b - 128]);
}

bool IsTabCrLf(uint32_t c) { return c == 9 || c == 10 || c == 13; }

// Which characters the dollar-escape kinds write as escapes.
bool KindEscapes(int kind, uint32_t c) {
  switch (kind) {
    case 1: return c < 32 || c > 127;
    case 2: return (c < 32 || c > 127) && !IsTabCrLf(c);
    case 3: return c < 32;
    case 4: return c < 32 && !IsTabCrLf(c);
    case 5: return true;
    default: return false;
  }
}

// Example: tab gives "$09" and U+0151 gives "$$0151". The two-digit form holds the character code
// itself, not its ANSI byte.
void AppendDollar(String& r, Char c) {
  if (c < 256) {
    r.push_back(u'$');
    AppendHex(r, c, 2);
  } else {
    r += u"$$";
    AppendHex(r, c, 4);
  }
}

// One dollar escape at text[i] ("$" already seen). Returns the characters
// it takes (0 when it is no escape) and the decoded character.
size_t DollarEscapeAt(StringView text, size_t i, Char& c) {
  if (i + 1 < text.size() && text[i + 1] == u'$') {
    int64_t v = HexAt(text, i + 2, 4);
    if (v >= 0) {
      c = static_cast<Char>(v);
      return 6;
    }
  }
  int64_t v = HexAt(text, i + 1, 2);
  if (v >= 0) {
    c = AnsiByteToChar(static_cast<uint8_t>(v));
    return 3;
  }
  return 0;
}

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

}  // namespace

// ---- Encodings by name ----

TEncodingPtr GetWin1250Encoding() {
  // The ANSI code page is windows-1250 here, so both names share one table.
  return TEncoding::ANSI();
}

// Names are trimmed and compared without regard to case. An empty name or "DEFAULT" gives def (or
// ANSI). A name of digits only is a code-page number, where CP_ANSI maps to the shared table.
// Other names go to the platform lookup. Anything unknown, or a number too long for TryStrToInt,
// falls back the same way. Example: " utf-8 " gives UTF-8.
TEncodingPtr EncodingFromName(StringView name, const TEncodingPtr& def) {
  TEncodingPtr fallback = def ? def : TEncoding::ANSI();
  String n = Trim(name);
  if (n.empty() || SameText(n, u"DEFAULT")) return fallback;
  if (SameText(n, u"UNICODE")) return TEncoding::Unicode();
  if (SameText(n, u"BEUNICODE")) return TEncoding::BigEndianUnicode();
  if (SameText(n, u"ANSI")) return TEncoding::ANSI();
  if (SameText(n, u"ASCII")) return TEncoding::ASCII();
  if (SameText(n, u"UTF-8")) return TEncoding::UTF8();
  if (SameText(n, u"UTF-7")) return TEncoding::UTF7();
  if (SameText(n, u"windows-1250")) return GetWin1250Encoding();
  if (SameText(n, u"OEM")) return TEncoding::GetEncoding(CP_OEM);
  if (SameText(n, u"ISO8859-1")) return TEncoding::GetEncoding(28591);
  if (SameText(n, u"ISO8859-2")) return TEncoding::GetEncoding(28592);
  bool digits = true;
  for (Char c : n) digits = digits && c >= u'0' && c <= u'9';
  TEncodingPtr e;
  if (digits) {
    int32_t cp;
    if (TryStrToInt(n, cp)) e = cp == CP_ANSI ? GetWin1250Encoding() : TEncoding::GetEncoding(cp);
  } else {
    e = TEncoding::GetEncoding(n);
  }
  return e ? e : fallback;
}

// Standard and shared encodings are left alone; any other one loses this reference and the
// variable becomes null.
void FreeEncodingVar(TEncodingPtr& enc) {
  if (!enc || TEncoding::IsStandardEncoding(enc) || enc == GetWin1250Encoding()) return;
  enc.reset();
}

// ---- Bytes and texts ----

TBytes TextToBytesEnc(StringView text, const TEncodingPtr& enc, bool withBOM) {
  const TEncodingPtr& e = enc ? enc : TEncoding::ANSI();
  TBytes r;
  if (withBOM) r = e->GetPreamble();
  TBytes b = e->GetBytes(text);
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

TBytes TextToBytesByName(StringView text, StringView encName, bool withBOM) {
  TEncodingPtr e = EncodingFromName(encName, TEncoding::ANSI());
  TBytes r = TextToBytesEnc(text, e, withBOM);
  FreeEncodingVar(e);
  return r;
}

String BytesToTextEnc(const TBytes& bytes, const TEncodingPtr& enc, bool skipBOM) {
  const TEncodingPtr& e = enc ? enc : TEncoding::ANSI();
  size_t skip = 0;
  // The preamble is skipped only when it matches in full at the start; an encoding with no
  // preamble skips nothing.
  if (skipBOM) {
    TBytes mark = e->GetPreamble();
    if (!mark.empty() && bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin()))
      skip = mark.size();
  }
  return e->GetString(bytes.data() + skip, bytes.size() - skip);
}

// Flag 1 asks the buffer for its encoding; a name other than empty or DEFAULT overrides that, and
// without a detected one the name is used with ANSI as fallback. Flag 2 skips a preamble.
String BytesToTextByName(const TBytes& bytes, StringView encName, int flags) {
  TEncodingPtr e;
  if (flags & 1) TEncoding::GetBufferEncoding(bytes, e, TEncoding::ANSI());
  String n = Trim(encName);
  if (!e || !(n.empty() || SameText(n, u"DEFAULT"))) e = EncodingFromName(n, e ? e : TEncoding::ANSI());
  String r = BytesToTextEnc(bytes, e, (flags & 2) != 0);
  FreeEncodingVar(e);
  return r;
}

void RecodeBytesByNames(TBytes& bytes, StringView fromName, StringView toName, int flags) {
  // The source is always read with detection and preamble skipping; of the flags, only bit 4 is
  // used, and it writes the target preamble.
  String text = BytesToTextByName(bytes, fromName, 3);
  bytes = TextToBytesByName(text, toName, (flags & 4) != 0);
}

// The text's ANSI bytes are read as bytes in fromName, and the recoded bytes come back as ANSI
// characters, so the result is a byte carrier.
void RecodeTextByNames(String& text, StringView fromName, StringView toName) {
  String decoded = BytesToTextByName(TEncoding::ANSI()->GetBytes(text), fromName, 0);
  TBytes to = TextToBytesByName(decoded, toName, false);
  text = TEncoding::ANSI()->GetString(to);
}

// Any value other than Unicode or UTF-8 means ANSI bytes.
TBytes TextToBytesBySTBE(StringView text, TStringToBytesEncoding e) {
  switch (e) {
    case stbeUnicode: return TEncoding::Unicode()->GetBytes(text);
    case stbeUTF8: return TEncoding::UTF8()->GetBytes(text);
    default: return TEncoding::ANSI()->GetBytes(text);
  }
}

String BytesToTextBySTBE(const TBytes& bytes, TStringToBytesEncoding e) {
  switch (e) {
    case stbeUnicode: return TEncoding::Unicode()->GetString(bytes);
    case stbeUTF8: return TEncoding::UTF8()->GetString(bytes);
    default: return TEncoding::ANSI()->GetString(bytes);
  }
}

TBytes TextToUtf8Bytes(StringView text) { return TEncoding::UTF8()->GetBytes(text); }

// The string is returned as it is when no conversion is asked, the page is CP_ANSI or the platform
// knows no such page; otherwise it is read as ANSI text and written in codePage.
RawByteString RawAnsiWithCodePage(const RawByteString& s, int codePage, bool convert) {
  if (!convert || codePage == CP_ANSI) return s;
  TEncodingPtr e = TEncoding::GetEncoding(codePage);
  if (!e) return s;
  TBytes b = e->GetBytes(AnsiToString(s));
  return RawByteString(b.begin(), b.end());
}

TBytes RawAnsiToBytes(const RawByteString& s) { return ToBytes(s); }

// ---- Code-page conversions of texts ----

String AnsiToAsciiText(StringView text) {
  String r;
  r.reserve(text.size());
  // Each character goes through its ANSI byte, the folding table, and back.
  for (Char c : text) r.push_back(AnsiByteToChar(AnsiToAsciiByte(CharToAnsiByte(c))));
  return r;
}

// Round-trips through the ASCII encoding, so the result holds only what that encoding writes for
// each character.
String TextViaAscii(StringView text) { return TEncoding::ASCII()->GetString(TEncoding::ASCII()->GetBytes(text)); }

// The OEM bytes come back as ANSI characters, one per byte.
String TextToOemText(StringView text) {
  TEncodingPtr oem = TEncoding::GetEncoding(CP_OEM);
  return TEncoding::ANSI()->GetString(oem->GetBytes(text));
}

String AnsiToUtf8RawText(StringView text) { return TEncoding::ANSI()->GetString(TextToUtf8Bytes(text)); }

void ConvertTextByCPMode(TConvertTextCPMode mode, String& text) {
  switch (mode) {
    case ctcANSIToASCII: text = AnsiToAsciiText(text); break;
    // Diacritics are folded first, then the folded text is written in the OEM page.
    case ctcANSIToASCIIOem: text = TextToOemText(AnsiToAsciiText(text)); break;
    case ctcAnsiToOEM: text = TextToOemText(text); break;
    case ctcAnsiToUTF8: text = AnsiToUtf8RawText(text); break;
    case ctcNone: break;
  }
}

// ---- Hex forms ----

String TextToLetterHex(StringView text) {
  String r;
  r.reserve(text.size() * 2);
  for (Char c : text) {
    uint8_t b = CharToAnsiByte(c);
    r.push_back(static_cast<Char>(u'A' + (b >> 4)));
    r.push_back(static_cast<Char>(u'A' + (b & 15)));
  }
  return r;
}

String LetterHexToText(StringView text) {
  String r;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    // Letters are not checked; each pair is masked to one byte and an odd last character is
    // dropped.
    int v = (static_cast<int>(text[i]) - u'A') * 16 + (static_cast<int>(text[i + 1]) - u'A');
    r.push_back(AnsiByteToChar(static_cast<uint8_t>(v & 0xFF)));
  }
  return r;
}

bool BytesToLetterHex(TBytes& bytes) {
  TBytes r;
  r.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    r.push_back(static_cast<uint8_t>('A' + (b >> 4)));
    r.push_back(static_cast<uint8_t>('A' + (b & 15)));
  }
  bytes.swap(r);
  return true;
}

// Bytes of 32 or below are trimmed from both ends first, so "  EN\r\n" decodes to 0x4D. A letter
// outside A to P empties the bytes and fails; input that is empty after trimming also fails.
bool LetterHexToBytes(TBytes& bytes) {
  size_t b = 0, e = bytes.size();
  while (b < e && bytes[b] <= 32) ++b;
  while (e > b && bytes[e - 1] <= 32) --e;
  TBytes r;
  r.reserve((e - b) / 2);
  for (size_t i = b; i + 1 < e; i += 2) {
    uint8_t hi = bytes[i], lo = bytes[i + 1];
    if (hi < 'A' || hi > 'P' || lo < 'A' || lo > 'P') {
      bytes.clear();
      return false;
    }
    r.push_back(static_cast<uint8_t>((hi - 'A') << 4 | (lo - 'A')));
  }
  bool ok = e > b;
  bytes.swap(r);
  if (!ok) bytes.clear();
  return ok;
}

String TextToHexAnsi(StringView text) {
  String r;
  r.reserve(text.size() * 2);
  // Only the low byte of each code is written: U+0151 gives "51".
  for (Char c : text) AppendHex(r, c & 0xFF, 2);
  return r;
}

String TextToHex4(StringView text) {
  String r;
  r.reserve(text.size() * 4);
  for (Char c : text) AppendHex(r, c, 4);
  return r;
}

// Each pair of hex digits is read as an ANSI byte; a pair that is not hex gives the replacement,
// and so does an odd last digit. Example: "41Z" gives "A" and the replacement.
String HexToTextAnsi(StringView text, Char replacement) {
  String r;
  size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    int64_t v = HexAt(text, i, 2);
    r.push_back(v < 0 ? replacement : AnsiByteToChar(static_cast<uint8_t>(v)));
  }
  if (i < text.size()) r.push_back(replacement);
  return r;
}

String Hex4ToText(StringView text, Char replacement) {
  String r;
  size_t i = 0;
  for (; i + 3 < text.size(); i += 4) {
    // A group of four that is not all hex gives one replacement character.
    int64_t v = HexAt(text, i, 4);
    r.push_back(v < 0 ? replacement : static_cast<Char>(v));
  }
  if (text.size() - i == 1) r.push_back(replacement);
  return r;
}

// ---- Character codes and backslash escapes ----

String TextToCharCodes(StringView text) {
  String r;
  // Decimal codes of the UTF-16 units: "AB" gives "#65#66".
  for (Char c : text) r += u"#" + IntToStr(c);
  return r;
}

// Splits on "#" and trims each piece, including the one before the first "#". Decimal values from
// 0 to 0x10FFFF become code points; other pieces are skipped. Example: "#65# 66#x" gives "AB".
String CharCodesToText(StringView text) {
  String r;
  size_t start = 0;
  for (;;) {
    size_t p = text.find(u'#', start);
    String part = Trim(text.substr(start, p == StringView::npos ? StringView::npos : p - start));
    int64_t v;
    if (!part.empty() && TryStrToInt64(part, v) && v >= 0 && v <= 0x10FFFF) AppendCodePoint(r, static_cast<uint32_t>(v));
    if (p == StringView::npos) break;
    start = p + 1;
  }
  return r;
}

String DecodeCharCodesOrEscapes(StringView text) {
  if (!text.empty() && text[0] == u'#') return CharCodesToText(text);
  return UnescapeBackslash(text);
}

String EscapeTextC(StringView text, bool escapeHigh) {
  String r;
  r.reserve(text.size());
  for (Char c : text) {
    switch (c) {
      case 7: r += u"\\a"; continue;
      case 8: r += u"\\b"; continue;
      case 9: r += u"\\t"; continue;
      case 10: r += u"\\n"; continue;
      case 11: r += u"\\v"; continue;
      case 12: r += u"\\f"; continue;
      case 13: r += u"\\r"; continue;
      case 27: r += u"\\e"; continue;
      case u'\\': r += u"\\\\"; continue;
      default: break;
    }
    if (c < 32 || (escapeHigh && c >= 128)) {
      if (c < 256) {
        r += u"\\x";
        AppendHex(r, c, 2);
      } else {
        r += u"\\u";
        AppendHex(r, c, 4);
      }
    } else {
      r.push_back(c);
    }
  }
  return r;
}

TBytes EscapeBytesC(const TBytes& bytes, bool escapeHigh) {
  String text;
  text.reserve(bytes.size());
  for (uint8_t b : bytes) text.push_back(b);  // each byte as the character of its value
  String e = EscapeTextC(text, escapeHigh);
  TBytes r;
  r.reserve(e.size());
  for (Char c : e) r.push_back(static_cast<uint8_t>(c));
  return r;
}

String UnescapeBackslash(StringView text) {
  String r;
  r.reserve(text.size());
  size_t n = text.size();
  auto isOct = [](Char c) { return c >= u'0' && c <= u'7'; };
  for (size_t i = 0; i < n; ++i) {
    Char c = text[i];
    if (c != u'\\') {
      r.push_back(c);
      continue;
    }
    if (i + 1 >= n) break;  // a trailing backslash is dropped
    Char k = text[i + 1];
    size_t take = 1;
    switch (k) {
      case u'a': case u'A': r.push_back(7); break;
      case u'b': case u'B': r.push_back(8); break;
      case u't': case u'T': r.push_back(9); break;
      case u'n': case u'N': r.push_back(10); break;
      case u'v': case u'V': r.push_back(11); break;
      case u'f': case u'F': r.push_back(12); break;
      case u'r': case u'R': r.push_back(13); break;
      case u'e': case u'E': r.push_back(27); break;
      case u'p': case u'P': r.push_back(u'|'); break;
      case u'o': case u'O': r.push_back(u'{'); break;
      case u'c': case u'C': r.push_back(u'}'); break;
      case u'l': case u'L': r.push_back(u'<'); break;
      case u'g': case u'G': r.push_back(u'>'); break;
      case u'x': case u'X': {
        int64_t v = HexAt(text, i + 2, 2);
        r.push_back(v < 0 ? u'?' : AnsiByteToChar(static_cast<uint8_t>(v)));
        take = 3;
        break;
      }
      case u'u': {
        int64_t v = HexAt(text, i + 2, 4);
        r.push_back(v < 0 ? u'?' : static_cast<Char>(v));
        take = 5;
        break;
      }
      case u'U': {
        // Eight digits: a code point; above U+FFFF it becomes a surrogate pair.
        int64_t v = HexAt(text, i + 2, 8);
        if (v < 0 || v > 0x10FFFF) {
          r.push_back(u'?');
        } else {
          AppendCodePoint(r, static_cast<uint32_t>(v));
        }
        take = 9;
        break;
      }
      case u'#': {
        String digits(text.substr(i + 2, 3));
        int64_t v = -1;
        bool num = digits.size() == 3;
        for (Char d : digits) num = num && d >= u'0' && d <= u'9';
        if (num) v = (digits[0] - u'0') * 100 + (digits[1] - u'0') * 10 + (digits[2] - u'0');
        r.push_back(v < 0 ? u' ' : static_cast<Char>(v));
        take = 4;
        break;
      }
      default:
        // Octal needs a digit from 1 to 7, or 0 followed by an octal digit: "\012" gives LF, while
        // "\0" alone gives NUL.
        if ((k == u'0' && i + 2 < n && isOct(text[i + 2])) || (k >= u'1' && k <= u'7')) {
          int v = 0;
          for (size_t d = 0; d < 3 && i + 1 + d < n && isOct(text[i + 1 + d]); ++d) v = v * 8 + (text[i + 1 + d] - u'0');
          r.push_back(static_cast<Char>(v));
          take = 3;
        } else if (k == u'0') {
          r.push_back(0);
        } else {
          r.push_back(k);
        }
        break;
    }
    i += take;  // the loop's own step passes the backslash
  }
  return r;
}

String UnescapeText(StringView text) { return UnescapeBackslash(text); }

// A backslash keeps the next character, and "\n" becomes CR LF. "=" with two hex digits gives an
// ANSI byte, or "?" when they are not hex. Example: "a=41\n" gives "aA" then CR LF. A cut-off
// escape throws EConvertError with raise; otherwise the rest is dropped.
String DecodeBackslashEqHex(StringView text, bool raise) {
  String r;
  size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    Char c = text[i];
    if (c == u'\\') {
      if (i + 1 >= n) {
        if (raise) throw EConvertError(u"Unexpected end of string");
        break;
      }
      Char k = text[++i];
      if (k == u'n') {
        r += u"\r\n";
      } else {
        r.push_back(k);
      }
    } else if (c == u'=') {
      if (n - i < 3) {
        if (raise) throw EConvertError(u"Unexpected end of string");
        break;
      }
      int64_t v = HexAt(text, i + 1, 2);
      r.push_back(v < 0 ? u'?' : AnsiByteToChar(static_cast<uint8_t>(v)));
      i += 2;
    } else {
      r.push_back(c);
    }
  }
  return r;
}

// ---- Dollar escapes ----

String DollarEscapeCore(StringView text, TCharSetText charSet, bool keepMembers, int low, int high) {
  String r;
  r.reserve(text.size());
  for (Char c : text) {
    // A character stays only when it is not "$", lies strictly between low and high, and its
    // membership in charSet equals keepMembers. Example: low 31, high 127, keepMembers false and
    // set "#" keep "A", while "#" gives "$23" and tab gives "$09".
    bool keep = c != u'$' && low < static_cast<int>(c) && static_cast<int>(c) < high && InSet(c, charSet) == keepMembers;
    if (keep) {
      r.push_back(c);
    } else {
      AppendDollar(r, c);
    }
  }
  return r;
}

String DollarEscapeByKind(StringView text, int kind) {
  // An unknown kind returns the text unchanged, even its "$" characters.
  if (kind < 1 || kind > 5) return String(text);
  String r;
  r.reserve(text.size());
  for (Char c : text) {
    if (c == u'$' || KindEscapes(kind, c)) {
      AppendDollar(r, c);
    } else {
      r.push_back(c);
    }
  }
  return r;
}

String DollarEscapeNonPrintable(StringView text) { return DollarEscapeByKind(text, 1); }
String DollarEscapeNonPrintableKeepTabCrLf(StringView text) { return DollarEscapeByKind(text, 2); }
String DollarEscapeCtl(StringView text) { return DollarEscapeByKind(text, 3); }

String DollarEscapeXmlUnsafe(StringView text) {
  String unsafe = u"\"#$'<>";
  // Under compat_zt62, "&" is left as it is.
  if (!compat_zt62) unsafe.push_back(u'&');
  String r;
  r.reserve(text.size());
  for (Char c : text) {
    if (c < 32 || c >= 128 || InSet(c, unsafe)) {
      AppendDollar(r, c);
    } else {
      r.push_back(c);
    }
  }
  return r;
}

String DollarEscapeChar(StringView text, Char c) {
  String r;
  r.reserve(text.size());
  for (Char k : text) {
    if (k == u'$' || k == c) {
      AppendDollar(r, k);
    } else {
      r.push_back(k);
    }
  }
  return r;
}

String DollarEscapeHash(StringView text) { return DollarEscapeChar(text, u'#'); }

String DollarEscapeSetChoice(StringView text, bool allCtl) { return DollarEscapeByKind(text, allCtl ? 3 : 4); }

String DecodeDollarEscapes(StringView text) { return DecodeDollarEscapesExcept(text, StringView()); }

namespace {

// Copies text, handing each "$" escape (its decoded character and its own
// text) to onEscape instead of copying it.
template <class F>
String WalkDollarEscapes(StringView text, F onEscape) {
  String r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    Char c;
    size_t len = text[i] == u'$' ? DollarEscapeAt(text, i, c) : 0;
    if (len == 0) {
      r.push_back(text[i]);
      continue;
    }
    onEscape(r, c, text.substr(i, len));
    i += len - 1;
  }
  return r;
}

}  // namespace

String DecodeDollarEscapesExcept(StringView text, TCharSetText charSet) {
  return WalkDollarEscapes(text, [&](String& r, Char c, StringView escape) {
    // An escape whose character is in charSet stays as written, so with "#" in the set "$23"
    // survives; an empty set decodes every escape.
    if (InSet(c, charSet)) r.append(escape);
    else r.push_back(c);
  });
}

String DollarEscapesUnicodeToAnsi(StringView text, bool raw) {
  // With raw, each escape is rewritten in the form AppendDollar writes ("$$0041" becomes "$41");
  // otherwise its character's ANSI byte goes in two digits. Text outside escapes is copied.
  return WalkDollarEscapes(text, [&](String& r, Char c, StringView) {
    if (raw) {
      AppendDollar(r, c);
    } else {
      r.push_back(u'$');
      AppendHex(r, CharToAnsiByte(c), 2);
    }
  });
}

TBytes DollarEscapesToBytes(const RawByteString& s) {
  TBytes r;
  r.reserve(s.size());
  auto hv = [](char c) { return HexVal(static_cast<Char>(static_cast<unsigned char>(c))); };
  for (size_t i = 0; i < s.size(); ++i) {
    // Only the two-digit form is read; "$" without two hex digits after it is kept as a byte.
    if (s[i] == '$' && i + 2 < s.size() && hv(s[i + 1]) >= 0 && hv(s[i + 2]) >= 0) {
      r.push_back(static_cast<uint8_t>(hv(s[i + 1]) * 16 + hv(s[i + 2])));
      i += 2;
    } else {
      r.push_back(static_cast<uint8_t>(s[i]));
    }
  }
  return r;
}

TBytes DollarEscapeBytesByKind(const TBytes& bytes, int kind) {
  if (kind < 1 || kind > 5) return bytes;
  TBytes r;
  r.reserve(bytes.size());
  for (uint8_t b : bytes) {
    // The same kinds as for text, applied to byte values, so under kinds 1, 2 and 5 every byte
    // from 128 up is escaped.
    if (b == '$' || KindEscapes(kind, b)) {
      r.push_back('$');
      r.push_back(static_cast<uint8_t>(kHex[b >> 4]));
      r.push_back(static_cast<uint8_t>(kHex[b & 15]));
    } else {
      r.push_back(b);
    }
  }
  return r;
}

String ConvertTextByTextConvertType(StringView text, TTextConvertType t) {
  switch (t) {
    case tctHexAnsi_0_31: return DollarEscapeByKind(text, 3);
    case tctHexAnsi_0_31_NoTabCRLF: return DollarEscapeByKind(text, 4);
    case tctHexAscii_0_31_128_X_NoTabCRLF: return DollarEscapeByKind(text, 2);
    case tctHexAll: return DollarEscapeByKind(text, 5);
    case tctBackSlashStd: return EscapeTextC(text, false);
    case tctBackSlashStd_128: return EscapeTextC(text, true);
    case tctNone: break;
  }
  return String(text);
}

TBytes ConvertBytesByTextConvertType(const TBytes& bytes, TTextConvertType t) {
  switch (t) {
    case tctHexAnsi_0_31: return DollarEscapeBytesByKind(bytes, 3);
    case tctHexAnsi_0_31_NoTabCRLF: return DollarEscapeBytesByKind(bytes, 4);
    case tctHexAscii_0_31_128_X_NoTabCRLF: return DollarEscapeBytesByKind(bytes, 2);
    case tctHexAll: return DollarEscapeBytesByKind(bytes, 5);
    case tctBackSlashStd: return EscapeBytesC(bytes, false);
    case tctBackSlashStd_128: return EscapeBytesC(bytes, true);
    case tctNone: break;
  }
  return bytes;
}

String GetPieceDecoded(StringView text, int index, int count) {
  // Splitting comes before decoding, so an escaped "#" ("$23") stays inside its piece.
  return DecodeDollarEscapes(PieceAt(text, u"#", index, count));
}

String GetPieceDecodedTrim(StringView text, int index, int count) {
  // Trimming before decoding keeps escaped edge spaces ("$20"); the second trim removes them too
  // unless compat_3tn is set.
  String r = DecodeDollarEscapes(Trim(PieceAt(text, u"#", index, count)));
  return compat_3tn ? r : Trim(r);
}

// The whole text is decoded before it is split, so an escaped separator also splits. Bit 1 of
// pieceFlags takes piece 1 and bit 2 takes piece 2, joined in that order; without raw each piece
// is decoded again as "#" codes or backslash escapes.
String DecodeEscapedPieces(StringView text, int pieceFlags, bool raw, StringView separator) {
  String whole = DecodeDollarEscapes(text);
  String r;
  for (int piece = 1; piece <= 2; ++piece) {
    if (!(pieceFlags & piece)) continue;
    String p = PieceAt(whole, separator, piece, 1);
    r += raw ? p : DecodeCharCodesOrEscapes(p);
  }
  return r;
}

// ---- URL forms ----

// The platform encoder keeps only letters, digits and "-._~", so the
// double quote, "#", "'", "<", ">" and "%" are encoded already.
String UrlEncodeExtended(StringView text) { return URLEncode(text); }

String UrlDecodeText(StringView text) { return URLDecode(text); }

// ---- Byte stuffing ----

void StuffLowBytes(TBytes& bytes) {
  TBytes r;
  r.reserve(bytes.size() + bytes.size() / 8);
  for (uint8_t b : bytes) {
    if (b >= 1 && b <= 3) {
      r.push_back(1);
      r.push_back(static_cast<uint8_t>('0' + b));
    } else {
      r.push_back(b);
    }
  }
  bytes.swap(r);
}

// Empty input fails, and so does a 1 at the very end; either failure leaves the bytes empty.
bool UnstuffLowBytes(TBytes& bytes) {
  if (bytes.empty()) return false;
  TBytes r;
  r.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 1) {
      r.push_back(bytes[i]);
      continue;
    }
    if (i + 1 >= bytes.size()) {
      bytes.clear();
      return false;
    }
    r.push_back(static_cast<uint8_t>(bytes[++i] - '0'));
  }
  bytes.swap(r);
  return true;
}

}  // namespace zt
