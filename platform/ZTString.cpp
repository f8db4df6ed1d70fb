/*
 * Converts between UTF-8 bytes and the UTF-16 String, escapes byte texts for messages, and keeps
 * one case table for the whole process. IsUTF8 and UTF8ToStringEscaped are both built on
 * UTF8ToString and StringToUTF8, so those two converters alone decide what counts as valid UTF-8.
 * UpCase, LowCase and the Char variants read the table that Tables() builds on first use. The
 * Ascii variants touch only A-Z and a-z.
 */
#include "ZTString.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <mutex>

namespace zt {

// Each bad lead byte, cut-off sequence, bad continuation, overlong form, encoded surrogate or
// value above U+10FFFF becomes one U+FFFD and moves on by a single byte, so C0 80 gives two
// U+FFFD. For example, C3 A9 starts with cp 0x03, and (0x03 << 6) | 0x29 gives U+00E9.
String UTF8ToString(std::string_view s) {
  String out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    if (i + len > n) { out.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok) {
      // Reject overlong forms and surrogates encoded in UTF-8.
      static const uint32_t minv[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < minv[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    }
    if (!ok) { out.push_back(0xFFFD); ++i; continue; }
    // Above the BMP the value is split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
    // which gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<Char>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<Char>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<Char>(cp));
    }
    i += len;
  }
  return out;
}

std::string StringToUTF8(StringView s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A run of ASCII (most texts, all of the board's JSON) is copied as it is.
    size_t run = i;
    while (run < s.size() && s[run] < 0x80) ++run;
    if (run != i) {
      const size_t at = out.size();
      out.resize(at + (run - i));
      char* d = out.data() + at;
      for (; i < run; ++i) *d++ = static_cast<char>(s[i]);
      // Leaves when the text ended inside the ASCII run, since the code below reads s[i].
      if (i == s.size()) break;
    }
    uint32_t cp = s[i];
    // A high surrogate followed by a low one is joined, and the extra ++i uses up the low half.
    // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, written as F0 9F 98
    // 80.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // Not ASCII here: the run above took every such character.
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Checks by a round trip. Any byte that UTF8ToString replaces comes back as EF BF BD and no longer
// matches, so the result is false. Empty input gives true.
bool IsUTF8(std::string_view s) { return StringToUTF8(UTF8ToString(s)) == s; }

String UTF8ToStringEscaped(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  String out;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    if ((c & 0xE0) == 0xC0) len = 2;
    else if ((c & 0xF0) == 0xE0) len = 3;
    else if ((c & 0xF8) == 0xF0) len = 4;
    // One character at a time through the one decoder, so what counts as
    // UTF-8 here is what UTF8ToString takes.
    const std::string_view one = s.substr(i, len);
    // A lead byte whose sequence is cut off by the end of s, or does not decode, leaves text empty
    // and is escaped on its own. The bytes after it are then looked at one at a time.
    const String text = c >= 0x80 && one.size() == len && IsUTF8(one) ? UTF8ToString(one) : String();
    // Decoded U+0080..U+009F are control characters and are escaped like ASCII controls and DEL.
    // The backslash is escaped too, so every backslash in the output starts an escape; byte 0x1B,
    // for example, becomes "\x1b".
    const bool shown = c >= 0x80 ? !text.empty() && !(text[0] >= 0x80 && text[0] <= 0x9F)
                                 : c >= 0x20 && c != 0x7F && c != '\\';
    if (!shown) {
      out += {u'\\', u'x', static_cast<Char>(hex[c >> 4]), static_cast<Char>(hex[c & 15])};
      ++i;
    } else if (c < 0x80) {
      out.push_back(c);
      ++i;
    } else {
      out += text;
      i += len;
    }
  }
  return out;
}

namespace {

// Holds two 65536-entry tables indexed by UTF-16 unit. Surrogates map to themselves, and a mapping
// whose result lies outside the BMP is dropped, so that unit keeps its own value. Without a
// C.UTF-8 locale only the ASCII letters are mapped.
struct CaseTables {
  Char up[65536];
  Char low[65536];
  CaseTables() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (uint32_t c = 0; c < 65536; ++c) {
      up[c] = low[c] = static_cast<Char>(c);
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (loc) {
        wint_t u = towupper_l(static_cast<wint_t>(c), loc);
        wint_t l = towlower_l(static_cast<wint_t>(c), loc);
        if (u < 0x10000) up[c] = static_cast<Char>(u);
        if (l < 0x10000) low[c] = static_cast<Char>(l);
      } else if (c < 128) {
        if (c >= 'a' && c <= 'z') up[c] = static_cast<Char>(c - 32);
        if (c >= 'A' && c <= 'Z') low[c] = static_cast<Char>(c + 32);
      }
    }
    if (loc) freelocale(loc);
  }
};

// Built on the first call. A function-local static is initialised once, even when several threads
// call at the same time.
const CaseTables& Tables() {
  static const CaseTables t;
  return t;
}

}  // namespace

Char UpCaseChar(Char c) { return Tables().up[c]; }
Char LowCaseChar(Char c) { return Tables().low[c]; }

// Maps unit by unit, so characters outside the BMP, stored as surrogate pairs, come back
// unchanged.
String UpCase(StringView s) {
  const auto& t = Tables();
  String r(s);
  for (auto& c : r) c = t.up[c];
  return r;
}

String LowCase(StringView s) {
  const auto& t = Tables();
  String r(s);
  for (auto& c : r) c = t.low[c];
  return r;
}

String UpCaseAscii(StringView s) {
  String r(s);
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<Char>(c - 32);
  return r;
}

String LowCaseAscii(StringView s) {
  String r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<Char>(c + 32);
  return r;
}

}  // namespace zt
