/*
 * Turns numbers and typed argument lists into text. Format drives a TFormatter that walks the
 * template, splits each '%' specifier into index, width and precision, and passes the conversion
 * to the integer, float, pointer or string routines. FormatFloat splits a picture into sections
 * and lays one of them over the number. Every float path first turns the double into a TDecimal of
 * 18 significant digits plus an exponent, rounds those digits as decimal text and reads them by
 * position, so no C locale is involved. Separators and currency layout come from the
 * TFormatSettings passed in, or from the process-wide FormatSettings in the overloads that take
 * none.
 */
#include "ZTFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zt {


namespace {

// Every template fault is raised as EConvertError, and the message quotes the whole template
// rather than the bad specifier.
[[noreturn]] void InvalidFormat(StringView fmt) {
  throw EConvertError(u"Format '" + String(fmt) + u"' invalid or incompatible with argument");
}

[[noreturn]] void ArgumentMissing(StringView fmt) {
  throw EConvertError(u"No argument for format '" + String(fmt) + u"'");
}

// Widens each byte to one Char; it is used only on ASCII digit text from to_chars and to_string.
String Ascii(std::string_view s) { return String(s.begin(), s.end()); }

// ---- Decimal digits of a double -----------------------------------------------
// The value as 0.d1d2...dn x 10^exponent with 18 significant digits, rounded
// half away from zero to fewer digits on request (as the platform's float
// conversion does).
struct TDecimal {
  bool negative = false;
  bool special = false;  // NaN or infinity; text holds the word
  String text;
  std::string digits;    // no leading zeros; empty for zero
  // Position of the decimal point relative to the digits, since the value is 0.digits x
  // 10^exponent: 123.45 has digits "12345" and exponent 3, and 0.0123 has "123" and -1.
  int exponent = 0;
};

TDecimal ToDecimal(double v) {
  TDecimal d;
  if (std::isnan(v)) {
    d.special = true;
    d.text = u"NAN";
    return d;
  }
  if (std::isinf(v)) {
    d.special = true;
    d.text = v < 0 ? u"-INF" : u"INF";
    d.negative = v < 0;
    return d;
  }
  // signbit keeps the sign of -0.0, which leaves digits empty; callers write '-' only when the
  // digits or the rounded parts are non-zero.
  d.negative = std::signbit(v);
  if (v == 0) return d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = s.find('e');
  d.digits.push_back(s[0]);
  d.digits.append(s.substr(2, e - 2));
  int exp10 = 0;
  // A '+' exponent sign is skipped because from_chars does not accept one; a '-' is left in place
  // for from_chars to read.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
  d.exponent = exp10 + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps `keep` significant digits, rounding half away from zero.
void RoundDigits(TDecimal& d, int keep) {
  if (d.digits.empty() || keep >= static_cast<int>(d.digits.size())) return;
  // A negative count means the value lies wholly below the last wanted place, so it becomes zero:
  // 0.0004 kept to 2 decimals has exponent -3, so keep is -1.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  // The first dropped digit alone decides, and since digits hold the magnitude this rounds half
  // away from zero. For example, "1995" kept to 3 becomes "199", carries through the nines to
  // "200", and is trimmed to "2" with the same exponent.
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      // Every kept digit was 9, so the value gains a place: "996" kept to 2 becomes "100" with the
      // exponent raised by one. This branch is also reached with keep 0, where 0.6 at no decimals
      // becomes digits "1" with exponent 1.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Positions outside the digits read as '0'. That supplies trailing zeros of integer parts and,
// through negative positions, leading zeros of fractions.
char DigitAt(const TDecimal& d, int i) {
  return (i >= 0 && i < static_cast<int>(d.digits.size())) ? d.digits[static_cast<size_t>(i)] : '0';
}

// A zero separator turns grouping off. A separator goes before each position whose remaining
// length is a multiple of three, so "1234567" becomes 1,234,567 with ','.
String GroupThousands(const String& intPart, Char sep) {
  if (sep == 0 || intPart.size() <= 3) return intPart;
  String r;
  const size_t n = intPart.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) r.push_back(sep);
    r.push_back(intPart[i]);
  }
  return r;
}

// Digits of a fixed-point text without sign: integer part and `decimals`
// decimals.
void FixedParts(TDecimal d, int decimals, String& intPart, String& fracPart) {
  // Rounding to exponent + decimals significant digits is the same as rounding to `decimals`
  // places after the point. For example, 2.5 at 0 decimals keeps 1 digit of "25" and becomes "3",
  // and 0.0123 at 3 decimals becomes "12" at exponent -1, which is read back as "0" and "012".
  RoundDigits(d, d.exponent + decimals);
  intPart.clear();
  fracPart.clear();
  if (d.digits.empty() || d.exponent <= 0) {
    intPart = u"0";
  } else {
    for (int i = 0; i < d.exponent; ++i) intPart.push_back(static_cast<Char>(DigitAt(d, i)));
  }
  for (int i = 0; i < decimals; ++i) fracPart.push_back(static_cast<Char>(DigitAt(d, d.exponent + i)));
}

bool AllZero(const String& a, const String& b) {
  for (Char c : a)
    if (c != u'0') return false;
  for (Char c : b)
    if (c != u'0') return false;
  return true;
}

// The sign is written apart from the digits, so minDigits counts digits only: -5 with 3 gives
// "-005".
String ExponentText(int e, int minDigits, bool plusSign) {
  String r;
  if (e < 0)
    r.push_back(u'-');
  else if (plusSign)
    r.push_back(u'+');
  String digits = Ascii(std::to_string(e < 0 ? -e : e));
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), u'0');
  return r + digits;
}

String FormatExponent(double v, int precision, const TFormatSettings& fs) {
  TDecimal d = ToDecimal(v);
  if (d.special) return d.text;
  // Precision is the count of significant digits shown, clamped to the 18 that TDecimal holds:
  // 1234.5 at precision 3 rounds to "123" and prints 1.23E+003.
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  RoundDigits(d, precision);
  String r;
  // Zero and -0.0 have empty digits, so they print no sign and give 0.00E+000 at precision 3.
  if (d.negative && !d.digits.empty()) r.push_back(u'-');
  r.push_back(static_cast<Char>(DigitAt(d, 0)));
  if (precision > 1) {
    r.push_back(fs.DecimalSeparator);
    for (int i = 1; i < precision; ++i) r.push_back(static_cast<Char>(DigitAt(d, i)));
  }
  r += u"E" + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, 3, true);
  return r;
}

String FormatGeneral(double v, int precision, const TFormatSettings& fs) {
  TDecimal d = ToDecimal(v);
  if (d.special) return d.text;
  // Unlike FormatExponent, a precision out of range falls back to 15 rather than being clamped.
  if (precision < 1 || precision > 18) precision = 15;
  RoundDigits(d, precision);
  if (d.digits.empty()) return u"0";
  String r;
  if (d.negative) r.push_back(u'-');
  const int n = static_cast<int>(d.digits.size());
  // Scientific form is chosen when the integer part needs more digits than the precision or the
  // value is below 0.0001. With precision 15, 1E15 has exponent 16 and prints as 1E15, 0.0001 has
  // exponent -3 and stays fixed, and 0.00001 prints as 1E-5.
  if (d.exponent > precision || d.exponent < -3) {
    r.push_back(static_cast<Char>(d.digits[0]));
    if (n > 1) {
      r.push_back(fs.DecimalSeparator);
      for (int i = 1; i < n; ++i) r.push_back(static_cast<Char>(d.digits[static_cast<size_t>(i)]));
    }
    r += u"E" + ExponentText(d.exponent - 1, 0, false);
    return r;
  }
  if (d.exponent <= 0) {
    r += u"0";
    r.push_back(fs.DecimalSeparator);
    // Writes one zero for each place between the point and the first digit; exponent -3 gives
    // three.
    for (int i = d.exponent; i < 0; ++i) r.push_back(u'0');
    for (char c : d.digits) r.push_back(static_cast<Char>(c));
    return r;
  }
  // DigitAt pads integers whose digits end early, such as 1500 stored as digits "15" at exponent
  // 4.
  for (int i = 0; i < d.exponent; ++i) r.push_back(static_cast<Char>(DigitAt(d, i)));
  if (n > d.exponent) {
    r.push_back(fs.DecimalSeparator);
    for (int i = d.exponent; i < n; ++i) r.push_back(static_cast<Char>(d.digits[static_cast<size_t>(i)]));
  }
  return r;
}

// Fixed point with `decimals` decimals, optionally grouped. Numbers beyond
// 18 integer digits fall back to the general form.
bool FormatFixedUnsigned(double v, int decimals, bool grouped, const TFormatSettings& fs, String& out, bool& negative) {
  // Returns false when out already holds the finished text (NAN, INF or the general form, each
  // carrying its own sign), so callers add nothing. It returns true when out holds the bare
  // digits, and `negative` then tells whether a '-' is due.
  TDecimal d = ToDecimal(v);
  if (d.special) {
    out = d.text;
    return false;
  }
  // An exponent above 18 means a value of 1E18 or more.
  if (d.exponent > 18) {
    out = FormatGeneral(v, 15, fs);
    return false;
  }
  if (decimals > 18) decimals = 18;
  String ip, fp;
  FixedParts(d, decimals, ip, fp);
  // A negative value whose rounded text is all zeros, such as -0.001 at 2 decimals, counts as not
  // negative, so "-0.00" never appears.
  negative = d.negative && !AllZero(ip, fp);
  out = grouped ? GroupThousands(ip, fs.ThousandSeparator) : ip;
  if (decimals > 0) {
    out.push_back(fs.DecimalSeparator);
    out += fp;
  }
  return true;
}

String FormatFixed(double v, int decimals, bool grouped, const TFormatSettings& fs) {
  String body;
  bool negative = false;
  if (!FormatFixedUnsigned(v, decimals, grouped, fs, body, negative)) return body;
  return negative ? u"-" + body : body;
}

String FormatCurrency(double v, int decimals, const TFormatSettings& fs) {
  String n;
  bool negative = false;
  // Currency amounts are always passed for grouping, but a record with a zero ThousandSeparator,
  // as the process record has, leaves them ungrouped.
  if (!FormatFixedUnsigned(v, decimals, true, fs, n, negative)) return n;
  const String& c = fs.CurrencyString;
  if (!negative) {
    // CurrencyFormat sets where the symbol sits around a positive amount; 0 and any unknown value
    // put it directly in front.
    switch (fs.CurrencyFormat) {
      case 1: return n + c;
      case 2: return c + u" " + n;
      case 3: return n + u" " + c;
      default: return c + n;
    }
  }
  // NegCurrFormat 0 and any value above 15 fall to the default, which puts the symbol and amount
  // in parentheses. The other cases place the '-', the brackets and a space as listed.
  switch (fs.NegCurrFormat) {
    case 1: return u"-" + c + n;
    case 2: return c + u"-" + n;
    case 3: return c + n + u"-";
    case 4: return u"(" + n + c + u")";
    case 5: return u"-" + n + c;
    case 6: return n + u"-" + c;
    case 7: return n + c + u"-";
    case 8: return u"-" + n + u" " + c;
    case 9: return u"-" + c + u" " + n;
    case 10: return n + u" " + c + u"-";
    case 11: return c + u" " + n + u"-";
    case 12: return c + u" -" + n;
    case 13: return n + u"- " + c;
    case 14: return u"(" + c + u" " + n + u")";
    case 15: return u"(" + n + u" " + c + u")";
    default: return u"(" + c + n + u")";
  }
}

// to_chars writes lower-case hex letters, which are raised to upper case by subtracting 32, so 255
// gives "FF" for both %x and %X.
String UnsignedText(uint64_t v, int base) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  String s = Ascii(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  if (base == 16)
    for (auto& ch : s)
      if (ch >= u'a' && ch <= u'f') ch = static_cast<Char>(ch - 32);
  return s;
}

// Zero-fills on the left up to `precision` digits; a negative or smaller precision leaves the
// digits as they are.
void PadDigits(String& digits, int precision) {
  if (precision > 0 && static_cast<int>(digits.size()) < precision)
    digits.insert(0, static_cast<size_t>(precision - static_cast<int>(digits.size())), u'0');
}

// Built and run once per Format call. fPos is the cursor shared by Run, Spec and ReadNumber, and
// fArgIndex is the next argument, which each conversion and each '*' consume in template order.
class TFormatter {
 public:
  TFormatter(StringView fmt, std::span<const TVarRec> args, const TFormatSettings& fs)
      : fFmt(fmt), fArgs(args), fFs(fs) {}

  String Run() {
    String out;
    out.reserve(fFmt.size() + 16);
    size_t i = 0;
    while (i < fFmt.size()) {
      const size_t next = fFmt.find(u'%', i);
      if (next == StringView::npos) {
        out.append(fFmt.substr(i));
        break;
      }
      out.append(fFmt.substr(i, next - i));
      // Spec continues from just after the '%' and leaves fPos past the type letter, where copying
      // of literal text resumes.
      fPos = next + 1;
      if (fPos < fFmt.size() && fFmt[fPos] == u'%') {
        out.push_back(u'%');
        i = fPos + 1;
        continue;
      }
      out += Spec();
      i = fPos;
    }
    return out;
  }

 private:
  bool AtNumber() const {
    return fPos < fFmt.size() && (fFmt[fPos] == u'*' || (fFmt[fPos] >= u'0' && fFmt[fPos] <= u'9'));
  }

  const TVarRec& NextArg() {
    // Having fewer arguments than specifiers, or an index past the end, raises an error here.
    if (fArgIndex >= fArgs.size()) ArgumentMissing(fFmt);
    return fArgs[fArgIndex++];
  }

  int ReadNumber() {
    // ReadNumber is called only where AtNumber holds. A '*' must take an int-sized argument:
    // Format("%*d", {5, 42}) reads 5 as the width and then 42 as the value.
    if (fFmt[fPos] == u'*') {
      ++fPos;
      const TVarRec& a = NextArg();
      if (a.VType == TVarRec::vtInteger) return a.VInteger;
      if (a.VType == TVarRec::vtInt64 && a.VInt64 >= INT32_MIN && a.VInt64 <= INT32_MAX) return static_cast<int>(a.VInt64);
      InvalidFormat(fFmt);
    }
    int64_t v = 0;
    while (fPos < fFmt.size() && fFmt[fPos] >= u'0' && fFmt[fPos] <= u'9') {
      v = v * 10 + (fFmt[fPos++] - u'0');
      if (v > 0x7FFFFFF) InvalidFormat(fFmt);  // a width that no text could need
    }
    return static_cast<int>(v);
  }

  String Spec() {
    bool left = false;
    int width = -1, precision = -1;
    bool haveWidth = false;
    // A leading number is an index when ':' follows it; "%1:s" takes argument 1, and later
    // specifiers go on from argument 2. Otherwise the number is the width, and no '-' is looked
    // for after it.
    if (AtNumber()) {
      int v = ReadNumber();
      if (fPos < fFmt.size() && fFmt[fPos] == u':') {
        ++fPos;
        if (v < 0) InvalidFormat(fFmt);
        fArgIndex = static_cast<size_t>(v);
      } else {
        width = v;
        haveWidth = true;
      }
    }
    if (!haveWidth) {
      if (fPos < fFmt.size() && fFmt[fPos] == u'-') {
        left = true;
        ++fPos;
      }
      // After an index, or with no leading number, a '-' and a width may follow: "%-5d" pads 42 to
      // "42   ".
      if (AtNumber()) width = ReadNumber();
    }
    if (fPos < fFmt.size() && fFmt[fPos] == u'.') {
      ++fPos;
      // A bare '.' means precision 0.
      precision = AtNumber() ? ReadNumber() : 0;
    }
    // A template that ends inside a specifier, such as "abc%5", is invalid.
    if (fPos >= fFmt.size()) InvalidFormat(fFmt);
    const Char type = fFmt[fPos++];
    String text = Convert(type, precision);
    // Width is only a minimum, so longer text is never cut. A zero or negative width, which '*'
    // can supply, pads nothing.
    if (width > 0 && static_cast<int>(text.size()) < width) {
      const size_t pad = static_cast<size_t>(width) - text.size();
      if (left)
        text.append(pad, u' ');
      else
        text.insert(0, pad, u' ');
    }
    return text;
  }

  String Convert(Char type, int precision) {
    switch (type) {
      case u'd': case u'D': case u'u': case u'U': case u'x': case u'X':
        return Integer(type, precision);
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G':
      case u'n': case u'N': case u'm': case u'M':
        return Float(type, precision);
      // Pointers print as upper-case hex zero-filled to two digits per byte of void*, which is 16
      // digits where a pointer is 8 bytes.
      case u'p': case u'P': {
        const TVarRec& a = NextArg();
        if (a.VType != TVarRec::vtPointer) InvalidFormat(fFmt);
        String s = UnsignedText(reinterpret_cast<uintptr_t>(a.VPointer), 16);
        PadDigits(s, static_cast<int>(sizeof(void*) * 2));
        return s;
      }
      case u's': case u'S': {
        const TVarRec& a = NextArg();
        if (a.VType != TVarRec::vtUnicodeString && a.VType != TVarRec::vtWideChar) InvalidFormat(fFmt);
        // For strings, precision is a maximum length: "%.3s" of "abcdef" gives "abc".
        if (precision >= 0 && static_cast<size_t>(precision) < a.VString.size()) return a.VString.substr(0, static_cast<size_t>(precision));
        return a.VString;
      }
      default:
        InvalidFormat(fFmt);
    }
  }

  String Integer(Char type, int precision) {
    const TVarRec& a = NextArg();
    if (a.VType != TVarRec::vtInteger && a.VType != TVarRec::vtInt64) InvalidFormat(fFmt);
    const bool is32 = a.VType == TVarRec::vtInteger;
    const int64_t v = is32 ? a.VInteger : a.VInt64;
    if (type == u'd' || type == u'D') {
      // The magnitude is found by two's complement negation in unsigned arithmetic, so INT64_MIN
      // gives 9223372036854775808 with no signed overflow.
      const uint64_t mag = v < 0 ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
      String digits = UnsignedText(mag, 10);
      // Precision zero-fills the digits before the sign is added: -42 with "%.5d" gives "-00042".
      PadDigits(digits, precision);
      return v < 0 ? u"-" + digits : digits;
    }
    // Unsigned and hexadecimal read the bits of the argument's own width.
    const uint64_t bits = is32 ? static_cast<uint32_t>(a.VInteger) : static_cast<uint64_t>(a.VInt64);
    // An int -1 gives 4294967295 with %u and FFFFFFFF with %x, while a 64-bit -1 gives sixteen
    // F's.
    String digits = UnsignedText(bits, (type == u'x' || type == u'X') ? 16 : 10);
    PadDigits(digits, precision);
    return digits;
  }

  String Float(Char type, int precision) {
    const TVarRec& a = NextArg();
    // Only double arguments are accepted, so an integer passed for %f raises EConvertError.
    if (a.VType != TVarRec::vtExtended) InvalidFormat(fFmt);
    const double v = a.VExtended;
    // Default precisions are 15 significant digits for e and g, 2 decimals for f and n, and
    // CurrencyDecimals for m. Type m is the only one that reaches the default branch.
    switch (type) {
      case u'e': case u'E':
        return FormatExponent(v, precision < 0 ? 15 : precision, fFs);
      case u'f': case u'F':
        return FormatFixed(v, precision < 0 ? 2 : precision, false, fFs);
      case u'g': case u'G':
        return FormatGeneral(v, precision < 0 ? 15 : precision, fFs);
      case u'n': case u'N':
        return FormatFixed(v, precision < 0 ? 2 : precision, true, fFs);
      default:
        return FormatCurrency(v, precision < 0 ? fFs.CurrencyDecimals : precision, fFs);
    }
  }

  StringView fFmt;
  std::span<const TVarRec> fArgs;
  const TFormatSettings& fFs;
  size_t fPos = 0;
  size_t fArgIndex = 0;
};

}  // namespace

String Format(StringView aFormat, std::span<const TVarRec> aArgs, const TFormatSettings& aSettings) {
  return TFormatter(aFormat, aArgs, aSettings).Run();
}

// Reads the process-wide FormatSettings at each call, so a change to that record affects later
// calls.
String Format(StringView aFormat, std::span<const TVarRec> aArgs) { return Format(aFormat, aArgs, FormatSettings); }

// ---- Picture formatting -------------------------------------------------------

namespace {

// The sections of a picture at ";" outside quoted text.
std::vector<String> PictureSections(StringView f) {
  // There is always at least one section. Quote characters stay in the section text for
  // AnalysePicture and ApplyPicture to handle. For example, "0.00;(0.00);'none'" gives three
  // sections.
  std::vector<String> parts(1);
  Char quote = 0;
  for (Char c : f) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';') {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(c);
  }
  return parts;
}

// Counts read from one picture section. decPlaces is the number of fraction placeholders and
// minDec the position of the last '0' among them. minInt counts the integer placeholders from the
// first '0' on, and expDigits the zeros after an exponent marker, up to four.
struct TPicture {
  int intPlaces = 0, minInt = 0, decPlaces = 0, minDec = 0;
  bool thousands = false, scientific = false, expPlus = false;
  int expDigits = 0;
};

TPicture AnalysePicture(StringView s) {
  TPicture p;
  bool afterPoint = false, sawZeroInt = false;
  int intSinceZero = 0;
  Char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const Char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      quote = c;
    } else if ((c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
      // E or e counts as an exponent marker only when a sign follows it. The zeros after it set
      // the minimum exponent width, and the --i undoes the loop's own increment.
      p.scientific = true;
      p.expPlus = s[i + 1] == u'+';
      i += 2;
      while (i < s.size() && s[i] == u'0' && p.expDigits < 4) {
        ++p.expDigits;
        ++i;
      }
      --i;
    } else if (p.scientific) {
      // Everything after the exponent marker is ignored while counting.
      continue;
    } else if (c == u'.') {
      afterPoint = true;
    } else if (c == u',') {
      if (!afterPoint) p.thousands = true;
    } else if (c == u'0' || c == u'#') {
      if (afterPoint) {
        ++p.decPlaces;
        // For example, "0.0##" gives decPlaces 3 and minDec 1.
        if (c == u'0') p.minDec = p.decPlaces;
      } else {
        ++p.intPlaces;
        if (c == u'0' && !sawZeroInt) sawZeroInt = true;
        // Once a '0' has been seen, later '#' places also count as required: "#0#" gives minInt 2
        // and "#,##0" gives 1.
        if (sawZeroInt) ++intSinceZero;
      }
    }
  }
  p.minInt = intSinceZero;
  return p;
}

String ApplyPicture(StringView s, double v, bool withSign, const TFormatSettings& fs) {
  const TPicture p = AnalysePicture(s);
  TDecimal d = ToDecimal(v);
  String intText, fracText, expText;
  if (p.scientific) {
    // Scientific pictures show one integer digit and decPlaces fraction digits. With "0.00E+00",
    // 1234.5 rounds to "123", which gives 1, then 23, then exponent +03.
    RoundDigits(d, 1 + p.decPlaces);
    intText = String(1, static_cast<Char>(DigitAt(d, 0)));
    for (int i = 1; i <= p.decPlaces; ++i) fracText.push_back(static_cast<Char>(DigitAt(d, i)));
    const int e = d.digits.empty() ? 0 : d.exponent - 1;
    expText = ExponentText(e, p.expDigits, p.expPlus);
  } else {
    String ip, fp;
    FixedParts(d, p.decPlaces, ip, fp);
    // A lone zero integer part is dropped, so "#.##" prints 0.5 as ".5"; minInt then restores the
    // zeros the picture requires.
    if (ip == u"0") ip.clear();
    while (static_cast<int>(ip.size()) < p.minInt) ip.insert(ip.begin(), u'0');
    intText = p.thousands ? GroupThousands(ip, fs.ThousandSeparator) : ip;
    fracText = fp;
  }
  while (static_cast<int>(fracText.size()) > p.minDec && !fracText.empty() && fracText.back() == u'0') fracText.pop_back();
  // Marks a result whose shown digits are all zero, so that no '-' is placed before it.
  const bool zero = AllZero(intText, fracText) && (d.digits.empty() || !p.scientific);

  String out;
  bool intDone = false, expDone = false, afterPoint = false;
  size_t decIndex = 0;
  Char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const Char c = s[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out.push_back(c);
      continue;
    }
    if (c == u'"' || c == u'\'') {
      quote = c;
    } else if ((c == u'E' || c == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-') && !expDone) {
      // Only the first exponent marker is expanded. Its zero placeholders are skipped because
      // expText already has its width.
      expDone = true;
      out.push_back(c);
      out += expText;
      i += 2;
      while (i < s.size() && s[i] == u'0') ++i;
      --i;
    } else if (c == u'.' && !afterPoint) {
      afterPoint = true;
      if (!intDone) {
        out += intText;
        intDone = true;
      }
      // No decimal separator is written when every fraction digit was trimmed, so "0.##" prints 3
      // as "3".
      if (!fracText.empty()) out.push_back(fs.DecimalSeparator);
    } else if (c == u'0' || c == u'#') {
      // The whole integer text is written at the first integer placeholder, or at the point if
      // none comes before it. Later integer placeholders add nothing, so "#,##0" writes the
      // grouped number once.
      if (!afterPoint) {
        if (!intDone) out += intText;
        intDone = true;
      } else if (decIndex < fracText.size()) {
        out.push_back(fracText[decIndex++]);
      }
    } else if (c == u',') {
      // the thousands flag only
    } else {
      out.push_back(c);
    }
  }
  // The '-' goes before everything, literal prefix text included. The negative and zero sections
  // pass withSign false and supply their own marks.
  if (withSign && d.negative && !zero) out.insert(out.begin(), u'-');
  return out;
}

}  // namespace

String FormatFloat(StringView aFormat, double aValue, const TFormatSettings& aSettings) {
  // NaN and infinity ignore the picture.
  if (std::isnan(aValue) || std::isinf(aValue)) return ToDecimal(aValue).text;
  if (aFormat.empty()) return FormatGeneral(aValue, 15, aSettings);
  const std::vector<String> sections = PictureSections(aFormat);
  // Exact zero takes a non-empty third section, and a negative value takes a non-empty second
  // section with its magnitude. Anything else takes the first section, with '-' added for
  // negatives: "0.00;(0.00)" prints -2 as "(2.00)".
  if (aValue == 0 && sections.size() >= 3 && !sections[2].empty()) return ApplyPicture(sections[2], 0.0, false, aSettings);
  if (aValue < 0 && sections.size() >= 2 && !sections[1].empty()) return ApplyPicture(sections[1], -aValue, false, aSettings);
  return ApplyPicture(sections[0], aValue, true, aSettings);
}

String FormatFloat(StringView aFormat, double aValue) { return FormatFloat(aFormat, aValue, FormatSettings); }

}  // namespace zt
