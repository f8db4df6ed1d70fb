/*
 * Converts between UTF-16 texts and bytes for the platform's encodings, each a TEncoding subclass
 * chosen by code page or name. Windows-1250 and CP852 go through a ByteTable built once from a
 * 128-entry table for the upper half; ASCII, UTF-8 and UTF-16 are computed directly; every other
 * code page goes through iconv with a fresh descriptor per call. The six standard instances are
 * function-local statics, so pointer identity tells them apart from the new objects GetEncoding
 * returns. The free ANSI helpers and the URL coding functions build on the same windows-1250 table
 * and the UTF-8 conversions.
 */
#include "ZTTextEncoding.h"

#include <iconv.h>

#include <array>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>

#include "ZTRunTime.h"

namespace zt {

namespace {

// windows-1250, bytes 0x80 to 0xFF. The five bytes Windows leaves
// unassigned keep their own value as the character, so every byte survives
// a trip through a text.
constexpr char16_t kWin1250High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// CP852 (the OEM code page of Czech DOS consoles), bytes 0x80 to 0xFF.
constexpr char16_t kCP852High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

constexpr uint8_t kQuestion = '?';
// GetString of the iconv encoding adds this for each byte that does not decode and for a truncated
// last sequence.
constexpr Char kReplacementChar = 0xFFFD;

// Both directions of one single-byte code page; 0 in the reverse table
// means "no byte" (the character 0 is handled before the lookup).
struct ByteTable {
  // Indexed by byte; filled for all 256 bytes, with bytes below 0x80 mapping to themselves.
  std::array<Char, 256> toChar{};
  // Indexed by UTF-16 code unit, so any Char can be looked up without a bounds check; characters
  // no byte maps to stay 0.
  std::array<uint8_t, 65536> toByte{};
  explicit ByteTable(const char16_t (&high)[128]) {
    for (int b = 0; b < 256; ++b) {
      Char c = b < 128 ? static_cast<Char>(b) : high[b - 128];
      toChar[b] = c;
      // If two bytes mapped to one character, the later (higher) byte would win here.
      toByte[c] = static_cast<uint8_t>(b);
    }
  }
  // Worked example for windows-1250: U+0160 sits at index 10 of the high table, so toByte[0x0160]
  // is 0x8A and ok is true; U+4E00 finds 0, so ok is false and "?" is returned.
  uint8_t Byte(Char c, bool& ok) const {
    ok = c == 0 || toByte[c] != 0;
    return ok ? toByte[c] : kQuestion;
  }
};

// Built on first use and then shared; the 64 KiB reverse table is filled once per process.
const ByteTable& Win1250Table() {
  static const ByteTable t(kWin1250High);
  return t;
}
const ByteTable& CP852Table() {
  static const ByteTable t(kCP852High);
  return t;
}

// Single-byte encoding backed by a ByteTable; it holds the table by reference, which works because
// both tables are function-local statics that live for the whole process.
class TTableEncoding final : public TEncoding {
 public:
  TTableEncoding(const ByteTable& t, int cp, String name) : fTable(t), fCodePage(cp), fName(std::move(name)) {}
  String EncodingName() const override { return fName; }
  int CodePage() const override { return fCodePage; }
  bool IsSingleByte() const override { return true; }
  TBytes GetBytes(StringView s) const override {
    TBytes r;
    r.reserve(s.size());
    bool ok;
    for (size_t i = 0; i < s.size(); ++i) {
      // An unmappable character still gives one byte: the "?" from Byte, with ok false.
      r.push_back(fTable.Byte(s[i], ok));
      // A surrogate pair is one character: one "?".
      if (!ok && s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    }
    return r;
  }
  // Every byte has an entry in toChar, so decoding never fails and the text has exactly n
  // characters.
  String GetString(const uint8_t* p, size_t n) const override {
    String r(n, u'\0');
    for (size_t i = 0; i < n; ++i) r[i] = fTable.toChar[p[i]];
    return r;
  }

 private:
  const ByteTable& fTable;
  int fCodePage;
  String fName;
};

class TAsciiEncoding final : public TEncoding {
 public:
  String EncodingName() const override { return u"us-ascii"; }
  int CodePage() const override { return CP_ASCII; }
  bool IsSingleByte() const override { return true; }
  TBytes GetBytes(StringView s) const override {
    TBytes r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      Char c = s[i];
      // Anything from U+0080 up becomes "?", and a valid surrogate pair is consumed as one "?".
      r.push_back(c < 128 ? static_cast<uint8_t>(c) : kQuestion);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
    }
    return r;
  }
  String GetString(const uint8_t* p, size_t n) const override {
    String r(n, u'\0');
    // Bytes 0x80 to 0xFF decode to "?" here, not to U+FFFD.
    for (size_t i = 0; i < n; ++i) r[i] = p[i] < 128 ? p[i] : u'?';
    return r;
  }
};

class TUTF8Encoding final : public TEncoding {
 public:
  String EncodingName() const override { return u"utf-8"; }
  int CodePage() const override { return CP_UTF8; }
  // GetPreamble gives the mark, but GetBytes never writes it; callers add it themselves.
  TBytes GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }
  // Delegates to StringToUTF8, so the handling of unpaired surrogates is whatever that function
  // does.
  TBytes GetBytes(StringView s) const override {
    std::string u = StringToUTF8(s);
    return TBytes(u.begin(), u.end());
  }
  String GetString(const uint8_t* p, size_t n) const override {
    return UTF8ToString(std::string_view(reinterpret_cast<const char*>(p), n));
  }
};

class TUTF16Encoding final : public TEncoding {
 public:
  explicit TUTF16Encoding(bool bigEndian) : fBig(bigEndian) {}
  String EncodingName() const override { return fBig ? u"unicodeFFFE" : u"utf-16"; }
  int CodePage() const override { return fBig ? CP_UTF16BE : CP_UTF16LE; }
  TBytes GetPreamble() const override { return fBig ? TBytes{0xFE, 0xFF} : TBytes{0xFF, 0xFE}; }
  TBytes GetBytes(StringView s) const override {
    // Two bytes per UTF-16 code unit, with no preamble; for example U+0100 gives 00 01
    // little-endian and 01 00 big-endian.
    TBytes r(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
      uint8_t lo = static_cast<uint8_t>(s[i] & 0xFF), hi = static_cast<uint8_t>(s[i] >> 8);
      r[2 * i] = fBig ? hi : lo;
      r[2 * i + 1] = fBig ? lo : hi;
    }
    return r;
  }
  // An odd last byte is not a character and is dropped.
  String GetString(const uint8_t* p, size_t n) const override {
    // With n = 5, two characters are built from bytes 0-3 and byte 4 is ignored.
    String r(n / 2, u'\0');
    for (size_t i = 0; i < n / 2; ++i) {
      uint8_t a = p[2 * i], b = p[2 * i + 1];
      r[i] = fBig ? static_cast<Char>(a << 8 | b) : static_cast<Char>(b << 8 | a);
    }
    return r;
  }

 private:
  bool fBig;
};

// iconv descriptors are not shared between threads: one per call.
class IconvHandle {
 public:
  // iconv_open returns (iconv_t)-1 on failure; ok() tests for that value, and the destructor
  // closes only a descriptor that opened.
  IconvHandle(const std::string& to, const std::string& from) : fCd(iconv_open(to.c_str(), from.c_str())) {}
  ~IconvHandle() {
    if (ok()) iconv_close(fCd);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return fCd != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return fCd; }

 private:
  iconv_t fCd;
};

// Encoding for any name iconv accepts, converting through UTF-16LE in both directions; a new
// descriptor is opened on every GetBytes and GetString call.
class TIconvEncoding final : public TEncoding {
 public:
  TIconvEncoding(std::string iconvName, int cp, String name)
      : fIconv(std::move(iconvName)), fCodePage(cp), fName(std::move(name)) {
    // The target's own "?" bytes are found once; when the target cannot produce them, a single
    // ASCII "?" byte is used instead.
    fQuestion = Convert(u"?");
    if (fQuestion.empty()) fQuestion = {kQuestion};
  }
  // Requires both directions to open, since GetBytes and GetString each need one.
  static bool Known(const std::string& iconvName) {
    IconvHandle a(iconvName, "UTF-16LE"), b("UTF-16LE", iconvName);
    return a.ok() && b.ok();
  }
  String EncodingName() const override { return fName; }
  int CodePage() const override { return fCodePage; }
  TBytes GetBytes(StringView s) const override { return Convert(s); }
  String GetString(const uint8_t* p, size_t n) const override {
    // Decodes to UTF-16LE bytes and assembles each pair low byte first; a descriptor that does not
    // open gives an empty text.
    IconvHandle cd("UTF-16LE", fIconv);
    String r;
    if (!cd.ok()) return r;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    size_t inLeft = n;
    // Four output bytes per input byte plus 16 of slack; when iconv still reports E2BIG, the loop
    // flushes and continues with the same buffer.
    std::string buf(4 * n + 16, '\0');
    // Only whole two-byte units between outStart and outEnd are turned into characters.
    auto flushOut = [&](char* outStart, char* outEnd) {
      for (char* q = outStart; q + 1 < outEnd; q += 2)
        r.push_back(static_cast<Char>(static_cast<uint8_t>(q[0]) | static_cast<uint8_t>(q[1]) << 8));
    };
    while (inLeft > 0) {
      char* out = buf.data();
      size_t outLeft = buf.size();
      // Advances in and inLeft past what was converted, and out past what was written, so the
      // flush below sees exactly this round's output.
      size_t rc = iconv(cd.get(), &in, &inLeft, &out, &outLeft);
      flushOut(buf.data(), out);
      // A result other than -1 means all input was consumed.
      if (rc != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      // Both EILSEQ and every other error add one U+FFFD; only EILSEQ skips one input byte and
      // goes on.
      r.push_back(kReplacementChar);
      if (errno == EILSEQ) {
        ++in;
        --inLeft;
      } else {
        break;  // an incomplete sequence at the end
      }
    }
    return r;
  }

 private:
  // UTF-16 to the target; what the target cannot hold becomes its "?".
  TBytes Convert(StringView s) const {
    // Encodes to the target by first laying the text out as UTF-16LE bytes, low byte first; a
    // descriptor that does not open gives no bytes.
    IconvHandle cd(fIconv, "UTF-16LE");
    TBytes r;
    if (!cd.ok()) return r;
    std::string src(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
      src[2 * i] = static_cast<char>(s[i] & 0xFF);
      src[2 * i + 1] = static_cast<char>(s[i] >> 8);
    }
    char* in = src.data();
    size_t inLeft = src.size();
    // Eight bytes per UTF-16 unit plus 16 of slack; E2BIG only makes the loop flush and continue.
    std::string buf(8 * s.size() + 16, '\0');
    for (;;) {
      char* out = buf.data();
      size_t outLeft = buf.size();
      size_t rc = iconv(cd.get(), &in, &inLeft, &out, &outLeft);
      // errno is saved at once, before the vector insert, which could otherwise change it.
      int err = errno;
      r.insert(r.end(), buf.data(), out);
      if (rc != static_cast<size_t>(-1)) break;
      if (err == E2BIG) continue;
      r.insert(r.end(), fQuestion.begin(), fQuestion.end());
      // Stops on errors other than EILSEQ, or when fewer than two input bytes remain, after the
      // "?" has been written.
      if (err != EILSEQ || inLeft < 2) break;
      // Skip the character the target cannot hold (a surrogate pair whole).
      size_t skip = 2;
      Char c = static_cast<Char>(static_cast<uint8_t>(in[0]) | static_cast<uint8_t>(in[1]) << 8);
      if (c >= 0xD800 && c <= 0xDBFF && inLeft >= 4) {
        Char d = static_cast<Char>(static_cast<uint8_t>(in[2]) | static_cast<uint8_t>(in[3]) << 8);
        if (d >= 0xDC00 && d <= 0xDFFF) skip = 4;
      }
      in += skip;
      inLeft -= skip;
    }
    // Stateful targets (UTF-7) close their last shift here.
    char* out = buf.data();
    size_t outLeft = buf.size();
    // Null input pointers ask iconv to write its closing shift sequence into the reset buffer.
    iconv(cd.get(), nullptr, nullptr, &out, &outLeft);
    r.insert(r.end(), buf.data(), out);
    return r;
  }

  std::string fIconv;
  int fCodePage;
  String fName;
  TBytes fQuestion;
};

// Maps a Windows code page number to an iconv name: for example 28592 gives "ISO-8859-2" (28592 -
// 28590 = 2), and an unlisted 1252 falls to the default, "CP1252".
std::string IconvNameOfCodePage(int cp) {
  if (cp >= 28591 && cp <= 28605) return "ISO-8859-" + std::to_string(cp - 28590);
  switch (cp) {
    case CP_UTF7: return "UTF-7";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 936: return "GBK";
    case 950: return "BIG5";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 10000: return "MACINTOSH";
    case 50220: return "ISO-2022-JP";
    default: return "CP" + std::to_string(cp);
  }
}

// The one windows-1250 instance behind Default, ANSI and the free ANSI helpers, so all of them
// compare equal as pointers.
const TEncodingPtr& AnsiInstance() {
  static const TEncodingPtr e = std::make_shared<TTableEncoding>(Win1250Table(), CP_ANSI, u"windows-1250");
  return e;
}

}  // namespace

TEncodingPtr TEncoding::Default() { return AnsiInstance(); }
TEncodingPtr TEncoding::ANSI() { return AnsiInstance(); }
TEncodingPtr TEncoding::ASCII() {
  static const TEncodingPtr e = std::make_shared<TAsciiEncoding>();
  return e;
}
TEncodingPtr TEncoding::UTF8() {
  static const TEncodingPtr e = std::make_shared<TUTF8Encoding>();
  return e;
}
TEncodingPtr TEncoding::UTF7() {
  static const TEncodingPtr e = std::make_shared<TIconvEncoding>("UTF-7", CP_UTF7, u"utf-7");
  return e;
}
TEncodingPtr TEncoding::Unicode() {
  static const TEncodingPtr e = std::make_shared<TUTF16Encoding>(false);
  return e;
}
TEncodingPtr TEncoding::BigEndianUnicode() {
  static const TEncodingPtr e = std::make_shared<TUTF16Encoding>(true);
  return e;
}

// Compares pointers only, so an encoding made by GetEncoding for the same code page is not
// standard.
bool TEncoding::IsStandardEncoding(const TEncodingPtr& e) {
  return e && (e == ANSI() || e == ASCII() || e == UTF8() || e == UTF7() || e == Unicode() || e == BigEndianUnicode());
}

// Even the built-in code pages get a fresh object here rather than the static instance.
TEncodingPtr TEncoding::GetEncoding(int codePage) {
  switch (codePage) {
    case CP_ANSI: return std::make_shared<TTableEncoding>(Win1250Table(), CP_ANSI, u"windows-1250");
    case CP_OEM: return std::make_shared<TTableEncoding>(CP852Table(), CP_OEM, u"ibm852");
    case CP_ASCII: return std::make_shared<TAsciiEncoding>();
    case CP_UTF8: return std::make_shared<TUTF8Encoding>();
    case CP_UTF16LE: return std::make_shared<TUTF16Encoding>(false);
    case CP_UTF16BE: return std::make_shared<TUTF16Encoding>(true);
    default: break;
  }
  // Zero and negative numbers are rejected before any iconv name is built.
  if (codePage <= 0) return nullptr;
  std::string name = IconvNameOfCodePage(codePage);
  if (!TIconvEncoding::Known(name)) return nullptr;
  // The name reported is the iconv name in lower case, for example "iso-8859-2" for 28592.
  return std::make_shared<TIconvEncoding>(name, codePage, LowCaseAscii(UTF8ToString(name)));
}

TEncodingPtr TEncoding::GetEncoding(StringView name) {
  // Surrounding blanks and ASCII case are ignored, so " UTF-8 " matches the alias "utf-8".
  String n = LowCaseAscii(Trim(name));
  if (n.empty()) return nullptr;
  struct Alias {
    const char16_t* name;
    int cp;
  };
  static const Alias aliases[] = {
      {u"windows-1250", CP_ANSI}, {u"cp1250", CP_ANSI},     {u"x-cp1250", CP_ANSI},   {u"ibm852", CP_OEM},
      {u"cp852", CP_OEM},         {u"utf-8", CP_UTF8},      {u"utf8", CP_UTF8},       {u"utf-16", CP_UTF16LE},
      {u"utf-16le", CP_UTF16LE},  {u"unicode", CP_UTF16LE}, {u"utf-16be", CP_UTF16BE}, {u"unicodefffe", CP_UTF16BE},
      {u"us-ascii", CP_ASCII},    {u"ascii", CP_ASCII},     {u"utf-7", CP_UTF7},      {u"iso-8859-1", 28591},
      {u"iso-8859-2", 28592},
  };
  for (const auto& a : aliases)
    if (n == a.name) return GetEncoding(a.cp);
  std::string iconvName = StringToUTF8(n);
  // Names reach iconv only when they look like encoding names: iconv treats
  // "//" suffixes as options.
  for (char c : iconvName)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':')) return nullptr;
  if (!TIconvEncoding::Known(iconvName)) return nullptr;
  // Encodings found only through iconv report code page 0 and keep the normalized name.
  return std::make_shared<TIconvEncoding>(iconvName, 0, n);
}

// With enc given, an encoding without a preamble always returns 0, because startsWith rejects an
// empty mark.
size_t TEncoding::GetBufferEncoding(const TBytes& buf, TEncodingPtr& enc, const TEncodingPtr& defEnc) {
  auto startsWith = [&buf](const TBytes& mark) {
    return !mark.empty() && buf.size() >= mark.size() && std::equal(mark.begin(), mark.end(), buf.begin());
  };
  if (enc) {
    TBytes mark = enc->GetPreamble();
    return startsWith(mark) ? mark.size() : 0;
  }
  // Marks are tried in this order; UTF-8's EF BB BF and the two UTF-16 marks share no first byte,
  // so at most one matches.
  for (const TEncodingPtr& e : {UTF8(), Unicode(), BigEndianUnicode()}) {
    TBytes mark = e->GetPreamble();
    if (startsWith(mark)) {
      enc = e;
      return mark.size();
    }
  }
  enc = defEnc ? defEnc : Default();
  return 0;
}

RawByteString StringToAnsi(StringView s) {
  TBytes b = AnsiInstance()->GetBytes(s);
  return RawByteString(b.begin(), b.end());
}

String AnsiToString(std::string_view a) {
  return AnsiInstance()->GetString(reinterpret_cast<const uint8_t*>(a.data()), a.size());
}

// The ok flag is not passed on; callers cannot tell a real 0x3F from an unmappable character.
uint8_t CharToAnsiByte(Char c) {
  bool ok;
  return Win1250Table().Byte(c, ok);
}

// Every byte decodes, including the five unassigned ones, which map to their own value.
Char AnsiByteToChar(uint8_t b) { return Win1250Table().toChar[b]; }

String URLEncode(StringView s) {
  static const char* hex = "0123456789ABCDEF";
  std::string u = StringToUTF8(s);
  String r;
  r.reserve(u.size() * 3);
  // Works on UTF-8 bytes, so "é" (C3 A9) becomes "%C3%A9" and a space becomes "+".
  for (unsigned char c : u) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      r.push_back(c);
    } else if (c == ' ') {
      r.push_back(u'+');
    } else {
      r.push_back(u'%');
      r.push_back(static_cast<Char>(hex[c >> 4]));
      r.push_back(static_cast<Char>(hex[c & 15]));
    }
  }
  return r;
}

String URLDecode(StringView s) {
  // Gives -1 for a non-hex character, which makes the caller keep the "%" as it stands.
  auto hexVal = [](Char c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  // Bytes collect so that multi-byte UTF-8 escapes join into one character;
  // characters that were never escaped keep their UTF-8 form.
  std::string bytes;
  for (size_t i = 0; i < s.size(); ++i) {
    Char c = s[i];
    if (c == u'+') {
      bytes.push_back(' ');
    } else if (c == u'%' && i + 2 < s.size() && hexVal(s[i + 1]) >= 0 && hexVal(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hexVal(s[i + 1]) * 16 + hexVal(s[i + 2])));
      i += 2;
    } else {
      size_t j = i;
      // A high surrogate is taken with the next unit so StringToUTF8 sees the whole pair; the next
      // unit is not checked to be a low surrogate.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) ++j;
      bytes += StringToUTF8(s.substr(i, j - i + 1));
      i = j;
    }
  }
  // The decoded bytes are read as UTF-8, so escapes that do not form valid UTF-8 depend on
  // UTF8ToString.
  return UTF8ToString(bytes);
}

}  // namespace zt
