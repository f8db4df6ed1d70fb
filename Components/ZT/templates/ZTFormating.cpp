/*
 * Rewrites template values by a "$"-separated format text. ApplyValueFormat reads the pieces once
 * into a TFmtCall and sends a format without a command piece to FormatFixedWidth; otherwise
 * RunCommand picks a Cmd helper or one of the number, price, count, tax and date formatters, and
 * commands that return true then get the width suffix of piece 2. The numeric formatters share
 * FormatNumberText, FormatNumberDecSep and FormatNumberFixed, whose arithmetic goes through
 * CheckedResult and CheckedDivide so that infinite or undefined results raise instead of printing.
 * TFmtValueSet parses one placeholder body and hands "@sys" parameters to its TFmtValueRTD, which
 * keeps separate conversion settings for single values and for the joined text.
 */
#include "ZTFormating.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ZTCSVBase.h"
#include "ZTCompatibility.h"
#include "ZTConsts.h"
#include "ZTConvert.h"
#include "ZTDateTimeUtils.h"
#include "ZTFormat.h"
#include "ZTFormatingBase.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTUtils.h"
#include "ZTXMLBase.NodeFinder.h"
#include "ZTXMLBase.Text.h"
#include "ZTXMLEnt.h"

namespace zt {

namespace {

// Separator of the pieces of a format text; piece 3 is the command and piece 7 the multiplier.
const String kSep = u"$";

String Piece(StringView aFormat, int aIndex) {
  String r;
  GetPiece(aFormat, kSep, aIndex, r);
  return r;
}

// Option pieces such as 4 and 6 are comma lists of flags, so "1,3" holds both "1" and "3".
bool HasOption(StringView aItem, StringView aList) { return IsInDelimitedList(aItem, aList, u","); }

// The platform raised on these; C++ arithmetic gives INF or NaN silently.
double CheckedResult(double x) {
  if (std::isnan(x)) throw EInvalidOp(u"Invalid floating point operation");
  if (std::isinf(x)) throw EOverflow(u"Floating point overflow");
  return x;
}

double CheckedDivide(double a, double b) {
  // A zero divisor is decided before dividing: 0/0 and NaN/0 raise EInvalidOp, and anything else
  // over zero, such as 5/0, raises EZeroDivide.
  if (b == 0) {
    if (a == 0 || std::isnan(a)) throw EInvalidOp(u"Invalid floating point operation");
    throw EZeroDivide(u"Floating point division by zero");
  }
  return CheckedResult(a / b);
}

// Price rounding: half away from zero with the precision guard.
double RoundPricePlaces(int aPlaces, double aValue) { return RoundByMode(rm5to10, -aPlaces, aValue); }

}  // namespace

// ---- Size limits ------------------------------------------------------------

void CheckTemplateSize(int64_t aSize, int64_t aLimit, StringView aWhat) {
  if (aSize <= aLimit) return;
  throw ERangeError(String(aWhat) + u": " + IntToStr(aSize) + u" characters, over the limit of " + IntToStr(aLimit));
}

String ReplaceAllLimited(StringView aText, StringView aOld, StringView aNew, bool aIgnoreCase, int64_t aLimit,
                         StringView aWhat) {
  const uint8_t flags = aIgnoreCase ? srfReplaceAll | srfIgnoreCase : srfReplaceAll;
  // n/m is the most non-overlapping matches the text can hold, so n + n/m*grow bounds the result:
  // 10 characters with "ab" replaced by "abcd" give 10 + 5*2 = 20, and most texts skip the exact
  // count.
  const int64_t n = static_cast<int64_t>(aText.size()), m = static_cast<int64_t>(aOld.size());
  const int64_t grow = static_cast<int64_t>(aNew.size()) - m;
  // Counted only when the text could grow past the limit at all.
  if (m > 0 && grow > 0 && n + n / m * grow > aLimit) {
    // Pos is 1-based and returns 0 when nothing is left; p is moved by m-1 before the next search
    // from p+1, so matches never overlap and "aaa" with "aa" counts 1.
    int64_t count = 0;
    for (int p = 0;;) {
      p = aIgnoreCase ? PosTextEx(aOld, aText, p + 1) : Pos(aOld, aText, p + 1);
      if (p == 0) break;
      ++count;
      p += static_cast<int>(m) - 1;
    }
    // The exact length is checked before StringReplaceFlags builds any text; with no growth or an
    // empty aOld, no check happens.
    CheckTemplateSize(n + count * grow, aLimit, aWhat);
  }
  return StringReplaceFlags(aText, aOld, aNew, flags);
}

TFmtValueOptions HasKeepCountDecimals(StringView aList) {
  return HasOption(u"C3", aList) ? TFmtValueOptions{fvoCount3des} : TFmtValueOptions{};
}

uint8_t RoundingModeFromList(StringView aList, uint8_t aDefault) {
  // The first of the six names found in the list wins, and its index is the mode later given to
  // RoundByModeToInt64.
  for (uint8_t i = 0; i < 6; ++i)
    if (HasOption(RoundModeNames[i], aList)) return i;
  return aDefault;
}

// ---- Number core ------------------------------------------------------------

double FirstWordToFloatDef(StringView aText, double aDefault) {
  const String t = Trim(aText);
  // Only the text before the first blank is parsed, so " 12.5 kg" reads as 12.5; with no blank,
  // substr keeps the whole text.
  const size_t blank = t.find(u' ');
  const StringView word = StringView(t).substr(0, blank);
  if (word.empty()) return aDefault;
  return StrToFloatInvDef(word, aDefault);
}

bool TryNumberTextToFloat(StringView aText, double& aValue, bool aCheck, double aDefault) {
  aValue = aDefault;
  String t(aText);
  // The check works on a copy, and the value is read from that copy afterwards, not from aText.
  if (!CheckNumberTextCore(t, std::nullopt, std::nullopt, aCheck)) return false;
  aValue = FirstWordToFloatDef(t, aDefault);
  return true;
}

String FormatNumberFixed(int aDecimals, int aIntDigits, int aCut, double aValue, double aMultiplier) {
  // Both sizes are checked before Format can allocate a field that wide.
  CheckTemplateSize(aDecimals, TemplateSizeLimit, u"Decimals");
  CheckTemplateSize(aIntDigits, TemplateSizeLimit, u"Digits");
  const double x = CheckedResult(aValue * aMultiplier);
  const int d = std::max(aDecimals, 0);
  String r;
  if (aIntDigits <= 0) {
    r = Format(u"%.*f", {d, x});
  } else {
    // The width counts the integer digits, the point and the decimals: 5.5 with 2 decimals and 3
    // digits gives width 6, "%6.2f" makes "  5.50", and the blanks become "005.50".
    const int width = d <= 0 ? aIntDigits : aIntDigits + d + 1;
    r = Format(u"%*.*f", {width, d, x});
    // The sign goes before the zeros that pad the integer part.
    const size_t minus = r.find(u'-');
    if (minus != String::npos) r.erase(minus, 1);
    for (Char& c : r)
      if (c == u' ') c = u'0';
    if (minus != String::npos) r.insert(r.begin(), u'-');
  }
  // aCut keeps the last aCut characters, so "005.50" with aCut 4 becomes "5.50"; a negative aCut
  // keeps everything.
  if (aCut >= 0 && static_cast<size_t>(aCut) < r.size()) r.erase(0, r.size() - aCut);
  return r;
}

String FormatNumberDecSep(StringView aSeparator, int aDecimals, int aIntDigits, double aValue, double aMultiplier) {
  // Every "." of the fixed text becomes aSeparator, so 12.5 with 2 decimals and "," gives "12,50".
  return StringReplaceAll(FormatNumberFixed(aDecimals, aIntDigits, -1, aValue, aMultiplier), u".", aSeparator);
}

String FormatNumberInvDec(int aDecimals, double aValue) { return FormatNumberDecSep(u".", aDecimals, 0, aValue, 1); }

bool FormatNumberText(StringView aValue, StringView aSeparator, String& aResult, int aDecimals, int aIntDigits,
                      bool aUseDefault, StringView aDefault, bool aContinue, bool aCheck, double aMultiplier,
                      bool aPlus, bool aEmptyForZero, bool aEmptyForOne, uint8_t aRoundingMode) {
  double parsed;
  // ok records only whether the text passed the number check.
  const bool ok = TryNumberTextToFloat(aValue, parsed, aCheck, 0);
  if (aUseDefault && !ok) {
    aResult = String(aDefault);
    // Without aContinue the default stands and the call ends here; with it, formatting goes on and
    // the text set here is replaced below.
    if (!aContinue) return ok;
  }
  // The written value comes from the whole text as an invariant number, 0 when it is none, so a
  // failed check with aContinue prints zero.
  double q = StrToFloatInvDef(aValue, 0);
  // Mode 0 keeps the fraction; any other mode makes q whole before the zero and one tests, so a
  // value rounded to 0 also counts as zero.
  if (aRoundingMode != 0) q = static_cast<double>(RoundByModeToInt64(aRoundingMode, q));
  if ((aEmptyForZero && q == 0) || (aEmptyForOne && q == 1)) {
    aResult.clear();
    return ok;
  }
  aResult = FormatNumberDecSep(aSeparator, aDecimals, aIntDigits, q, aMultiplier);
  // q is still unmultiplied here, and only values above zero get a leading "+".
  if (aPlus && q > 0) aResult.insert(aResult.begin(), u'+');
  return ok;
}

// ---- VAT ----------------------------------------------------------------------

double RoundPrice(int aType, double aValue) {
  switch (aType) {
    case 1: return RoundPricePlaces(2, aValue);
    case 2: return RoundPricePlaces(4, aValue);
    default: return aValue;
  }
}

double RoundPrice2(double aValue) { return RoundPricePlaces(2, aValue); }

// Net 100 at rate 21 gives 100 * 0.21 = 21.00 after rounding to two places.
double VatFromNet(double aAmount, double aRate) { return RoundPrice2(CheckedResult(aAmount * (aRate / 100))); }

double VatInGross(double aAmount, double aRate) {
  // A rate of zero or below means no tax, which also keeps the divisor (rate+100)/100 away from
  // zero.
  if (aRate <= 0) return 0;
  // Gross 121 at rate 21: 121 / 1.21 = 100, so the tax is 21.00.
  return RoundPrice2(CheckedResult(aAmount - CheckedDivide(aAmount, (aRate + 100) / 100)));
}

double TaxByMode(StringView aMode, double aAmount, double aRate) {
  // Modes are compared ignoring case; EI on 100 at 21 gives 121.
  if (SameText(aMode, u"EI")) return CheckedResult(aAmount + VatFromNet(aAmount, aRate));
  if (SameText(aMode, u"IE")) return CheckedResult(aAmount - VatInGross(aAmount, aRate));
  // IEM is not rounded: 121 / 121 * 100 = 100; a rate of -100 divides by zero and raises.
  if (SameText(aMode, u"IEM")) return CheckedResult(CheckedDivide(aAmount, aRate + 100) * 100);
  if (SameText(aMode, u"ET")) return VatFromNet(aAmount, aRate);
  if (SameText(aMode, u"IT")) return VatInGross(aAmount, aRate);
  return aAmount;
}

// ---- Price, count and number commands ------------------------------------------

String FormatPriceText(StringView aValue, StringView aFormat, StringView aDefault) {
  String r;
  // Two decimals with a comma; piece 4 option "1" turns a non-number into aDefault, otherwise it
  // is written as "0,00".
  FormatNumberText(aValue, u",", r, 2, 0, HasOption(u"1", Piece(aFormat, 4)), aDefault, false, true,
                   GetFormatMultiplier(aFormat), false, false, false, 0);
  return r;
}

String FormatPriceRounded(StringView aValue, StringView aFormat) {
  // The value is made whole before the multiplier, so with multiplier 1 the decimals are always
  // ",00".
  const double q = RoundToIntByMode(StrToFloatInvDef(aValue, 0));
  return FormatNumberDecSep(u",", 2, 0, q, GetFormatMultiplier(aFormat));
}

namespace {

String PriceNoEmpty(StringView aValue, StringView aFormat, bool aEmptyForZero) {
  if (Trim(aValue).empty()) return String();
  String r;
  // The empty default is overwritten because aContinue is set, so a non-number prints as "0,00",
  // or as empty when aEmptyForZero.
  FormatNumberText(aValue, u",", r, 2, 0, true, u"", true, true, GetFormatMultiplier(aFormat), false, aEmptyForZero,
                   false, 0);
  return r;
}

String CountText(StringView aValue, StringView aFormat, StringView aDefault, bool aUseDefault, bool aKeepDecimals,
                 bool aEmptyForOne) {
  String r;
  // Counts carry three decimals with a comma and skip the number check.
  FormatNumberText(aValue, u",", r, 3, 0, aUseDefault, aDefault, true, false, GetFormatMultiplier(aFormat), false,
                   false, aEmptyForOne, 0);
  // Unless decimals are kept, an all-zero fraction is dropped: "2,000" becomes "2" while "2,500"
  // stays.
  if (!aKeepDecimals) {
    const size_t comma = r.find(u',');
    if (comma != String::npos) {
      int64_t frac = 0;
      if (!TryStrToInt64(StringView(r).substr(comma + 1), frac) || frac == 0) r.resize(comma);
    }
  }
  return r;
}

}  // namespace

String FormatPriceNoEmpty(StringView aValue, StringView aFormat) { return PriceNoEmpty(aValue, aFormat, false); }
String FormatPriceNoZero(StringView aValue, StringView aFormat) { return PriceNoEmpty(aValue, aFormat, true); }

String FormatPriceAutoDec(StringView aValue, StringView aFormat) {
  String r;
  FormatNumberText(aValue, u",", r, 2, 0, false, u"", false, true, GetFormatMultiplier(aFormat), false, false, false,
                   0);
  return StripTrailingZeros(r, u',');
}

String FormatCountText(StringView aValue, StringView aFormat, StringView aDefault, TFmtValueOptions aOptions) {
  // Piece 4 flags: "1" uses the default, "2" keeps the decimals, "3" empties a count of one; the
  // C3 option also keeps decimals.
  const String p4 = Piece(aFormat, 4);
  const bool keep = HasOption(u"2", p4) || aOptions.Contains(fvoCount3des);
  return CountText(aValue, aFormat, aDefault, HasOption(u"1", p4), keep, HasOption(u"3", p4));
}

String FormatCountNoEmpty(StringView aValue, StringView aFormat) {
  // A blank value gives empty text; with no default, a non-number prints "0", because "0,000"
  // loses its zero fraction.
  if (Trim(aValue).empty()) return String();
  return CountText(aValue, aFormat, u"", false, false, false);
}

String FormatFloat8Strip(double aValue) { return StripTrailingZeros(FormatNumberInvDec(8, aValue), u'.'); }

String FormatFloatCmd(StringView aValue) { return FormatFloat8Strip(FirstWordToFloatDef(aValue, 0)); }

String FormatNumberCmd(StringView aValue, StringView aFormat, StringView aDefault) {
  String v(aValue);
  String def(aDefault);
  // Piece 1 is the separator ("." when empty), 2 the layout, 4 option "1" for the default, 5 text
  // removed from the value, 6 the options, 7 the multiplier.
  String sep = Piece(aFormat, 1);
  if (sep.empty()) sep = u".";
  const String layout = Piece(aFormat, 2);
  bool useDefault = HasOption(u"1", Piece(aFormat, 4));
  const String remove = Piece(aFormat, 5);
  const String opts = Piece(aFormat, 6);

  if (HasOption(u"1", opts)) {
    v = Trim(v);
    if (v.empty()) return String();
  }
  // Option 2 makes the value its own default, taken before the "%" and the removal below, so a
  // non-number comes out as it stood before them.
  if (HasOption(u"2", opts)) {
    def = v;
    useDefault = true;
  }
  const bool percent = HasOption(u"3", opts);
  // Option 3: a trailing "%" is cut for parsing and put back only on a successful, non-empty
  // result.
  if (percent && !v.empty() && v.back() == u'%') v.pop_back();
  if (!remove.empty()) v = StringReplaceAll(v, remove, u"");

  int d, i;
  // Layout "3.2" means 3 integer digits and 2 decimals; a layout with no point, such as "2", gives
  // decimals only, and an empty one gives 8 decimals.
  const size_t dot = layout.find(u'.');
  if (dot == String::npos) {
    d = StrToIntDef(layout, 8);
    i = 0;
  } else {
    i = StrToIntDef(StringView(layout).substr(0, dot), 1);
    d = StrToIntDef(StringView(layout).substr(dot + 1), 8);
  }
  String r;
  // aContinue is false, so a non-number with a default ends as that default; option 7 asks for the
  // check, 4 a plus sign, 5 and 6 empty text for 0 and 1, and a rounding name makes the value
  // whole.
  const bool ok = FormatNumberText(v, sep, r, d, i, useDefault, def, false, HasOption(u"7", opts),
                                   GetFormatMultiplier(aFormat), HasOption(u"4", opts), HasOption(u"5", opts),
                                   HasOption(u"6", opts), RoundingModeFromList(opts, 0));
  if (percent && ok && !r.empty()) r += u'%';
  return r;
}

String FormatTaxCmd(StringView aValue, StringView aFormat, StringView aDefault) {
  String v(aValue);
  // Only a piece 4 of exactly "1" checks the value, giving aDefault when the check fails.
  if (Piece(aFormat, 4) == u"1" && !CheckNumberTextMinMax(v, u"", u"", true)) return String(aDefault);
  const String modeAndDecimals = Piece(aFormat, 2);
  String mode, decimals;
  // Piece 2 holds "mode,decimals", piece 1 the rate, piece 5 the separator; decimals default to 2.
  GetPiece(modeAndDecimals, u",", 1, mode);
  GetPiece(modeAndDecimals, u",", 2, decimals);
  String sep = Piece(aFormat, 5);
  if (sep.empty()) sep = u".";
  // Value "100" with "21$EI,2$FMTTAX" gives 121 and then "121.00".
  const double x = TaxByMode(mode, StrToFloatInvDef(v, 0), StrToFloatInvDef(Piece(aFormat, 1), 0));
  return FormatNumberDecSep(sep, StrToIntDef(decimals, 2), 0, x, 1);
}

// ---- Dates ------------------------------------------------------------------

bool TryStampValueToDate(StringView aText, TDateTime& aValue, bool aAcceptShort, bool aAcceptNoMs,
                         bool aAcceptEmpty) {
  bool ok = false;
  // The parser's verdict is then narrowed by length: empty, under 14 (short) and 14 to 16 (no
  // milliseconds) need their flags; 17 or more keeps the parser's result.
  aValue = ParseStamp17(aText, ok, 1, false, false, false);
  const size_t n = aText.size();
  if (n == 0 && !aAcceptEmpty) ok = false;
  if (n > 0 && n < 14 && !aAcceptShort) ok = false;
  if (n >= 14 && n < 17 && !aAcceptNoMs) ok = false;
  // A rejected stamp leaves the zero date, not a partly parsed one.
  if (!ok) aValue = 0;
  return ok;
}

String FormatDateCmd(StringView aValue, StringView aFormat, StringView aDefault) {
  const String p1 = Piece(aFormat, 1);
  const String p4 = Piece(aFormat, 4);
  TDateTime x = 0;
  bool ok;
  // An empty value means the current time only with piece 4 option "1"; otherwise it gives the
  // default.
  if (aValue.empty()) {
    ok = HasOption(u"1", p4);
    x = Now();
  } else if (SameText(aValue, u"now")) {
    ok = true;
    x = Now();
  } else {
    ok = TryStampValueToDate(aValue, x, HasOption(u"2", p4), HasOption(u"3", p4), false);
  }
  if (!ok) return String(aDefault);
  // Piece 1 chooses the output: XML local time, XMLZ UTC, empty or LONG the long date and time,
  // SHORT the short ones, anything else a FormatDateTime pattern.
  if (SameText(p1, u"XML")) return DateTimeToXmlLocal(false, x);
  if (SameText(p1, u"XMLZ")) return DateTimeToXmlUtc(false, x);
  if (p1.empty() || SameText(p1, u"LONG"))
    return FormatDateTime(FormatSettings.LongDateFormat + u" " + FormatSettings.LongTimeFormat, x);
  if (SameText(p1, u"SHORT"))
    return FormatDateTime(FormatSettings.ShortDateFormat + u" " + FormatSettings.ShortTimeFormat, x);
  return FormatDateTime(p1, x);
}

String FormatDateRelCmd(StringView aValue, StringView aFormat, StringView aDefault) {
  TDateTime x;
  // Only full 17-character stamps are accepted.
  if (!TryStampValueToDate(aValue, x, false, false, false)) return String(aDefault);
  const TDateTime now = Now();
  const TDateTime today = DateOf(now);
  // A time before today's midnight gives the default.
  if (x < today) return String(aDefault);
  const String p1 = Piece(aFormat, 1);
  if (x < today + 1) return FormatDateTime(p1.empty() ? u"h:nn" : StringView(p1), x);
  // Piece 4 is the look-ahead in hours, 8 by default: at 22:00, tomorrow 05:00 is 7 hours ahead
  // and shows "d. h:nn".
  const double hours = StrToIntDef(Piece(aFormat, 4), 8);
  if (x <= now + hours / 24) return FormatDateTime(p1.empty() ? u"d. h:nn" : StringView(p1), x);
  const String p2 = Piece(aFormat, 2);
  return FormatDateTime(p2.empty() ? u"d.m." : StringView(p2), x);
}


// ---- Value-format commands ----------------------------------------------------

double GetFormatMultiplier(StringView aFormat) {
  const String p7 = Piece(aFormat, 7);
  return p7.empty() ? 1 : StrToFloatInvDef(p7, 1);
}

String FormatFixedWidth(StringView aValue, StringView aFormat) {
  // Piece 1 is "[C][R]n" and piece 2 the width w; n blanks go before the value (after it with R),
  // and the value is padded towards w on the other side.
  String p1 = Piece(aFormat, 1);
  const String p2 = Piece(aFormat, 2);
  const int w = StrToIntDef(p2, 0);
  CheckTemplateSize(w, TemplateSizeLimit, u"Width");
  const int len = static_cast<int>(aValue.size());
  bool cut = false;
  // A leading C forces the cut; without it, the cut happens only when n is empty.
  if (!p1.empty() && (p1[0] == u'C' || p1[0] == u'c')) {
    p1.erase(0, 1);
    cut = true;
  }
  String r;
  if (!p1.empty() && (p1[0] == u'R' || p1[0] == u'r')) {
    p1.erase(0, 1);
    const int blanks = StrToIntDef(p1, 0);
    CheckTemplateSize(blanks, TemplateSizeLimit, u"Width");
    r = SpacesOf(w - len) + String(aValue) + SpacesOf(blanks);
    // Right-aligned text is cut from the front, keeping the last w characters.
    if ((cut || p1.empty()) && !p2.empty() && w >= 0 && static_cast<size_t>(w) < r.size())
      r.erase(0, r.size() - w);
    return r;
  }
  const int blanks = StrToIntDef(p1, 0);
  CheckTemplateSize(blanks, TemplateSizeLimit, u"Width");
  // "abc" with "2$5" gives "  abc  " uncut, and "C2$5" cuts that to "  abc".
  r = SpacesOf(blanks) + String(aValue) + SpacesOf(w - len);
  if ((cut || p1.empty()) && !p2.empty()) {
    // A width that is no number keeps the whole text; otherwise the first characters are kept.
    const int keep = StrToIntDef(p2, static_cast<int>(r.size()));
    if (keep >= 0 && static_cast<size_t>(keep) < r.size()) r.resize(keep);
  }
  return r;
}

bool ReplaceValueByMode(String& aValue, StringView aWhat, StringView aWith, StringView aMode) {
  // "=" matches the whole value exactly and "-" the whole value ignoring case; both then replace
  // it with aWith.
  if (aMode == u"=") {
    if (aValue != aWhat) return false;
    aValue = String(aWith);
    return true;
  }
  if (aMode == u"-") {
    if (!AnsiSameText(aValue, aWhat)) return false;
    aValue = String(aWith);
    return true;
  }
  // Any other mode replaces every occurrence ignoring case, grows the text by at most
  // TemplateSizeLimit, and never counts as a match.
  aValue = ReplaceAllLimited(aValue, aWhat, aWith, true, static_cast<int64_t>(aValue.size()) + TemplateSizeLimit,
                             u"REPLACE");
  return false;
}

namespace {

// The parameters of one command, read once.
struct TFmtCall {
  // The whole format text, for formatters that read their own pieces.
  StringView format;
  // cmd is piece 3; each other field is the piece of its number, and p6 is read only by IFEX.
  String p1, p2, cmd, p4, p5, p6;
  StringView def;
  TFmtValueOptions options;
};

// "width;mode;character" after the commands that allow it.
void ApplyWidthSuffix(String& v, const String& p2) {
  String part;
  // Piece 1 of P2 is the width; a missing, zero or negative width adds nothing.
  GetPiece(p2, u";", 1, part);
  const int width = StrToIntDef(part, 0);
  if (width <= 0) return;
  CheckTemplateSize(width, TemplateSizeLimit, u"Width");
  String mode, third;
  GetPiece(p2, u";", 2, mode);
  GetPiece(p2, u";", 3, third);
  String fill = u" ";
  int align = 1;
  int cutMode = 0;
  if (!mode.empty()) {
    // "n" fills with a no-break space, "char" with piece 3, "ascii" with the character whose code
    // is piece 3 (32 by default); "cut" sets cut mode 1, and "left" or "center" turn alignment 1
    // into 0 or 2.
    if (HasOption(u"n", mode))
      fill = String(1, u'\u00A0');
    else if (HasOption(u"char", mode))
      fill = third;
    else if (HasOption(u"ascii", mode))
      fill = String(1, static_cast<Char>(StrToIntDef(third, 32)));
    if (HasOption(u"cut", mode)) cutMode = 1;
    if (HasOption(u"left", mode))
      align = 0;
    else if (HasOption(u"center", mode))
      align = 2;
  }
  // P2 "10;left,cut" gives width 10, alignment 0 and cut mode 1.
  v = PadOrCutText(v, width, align, fill, cutMode);
}

String TrimEnds(StringView text, StringView chars, bool aLeft, bool aRight) {
  // With no characters given, spaces and control characters (codes up to 32) are trimmed.
  auto trimmed = [&](Char c) { return chars.empty() ? c <= u' ' : chars.find(c) != StringView::npos; };
  size_t b = 0, e = text.size();
  if (aLeft)
    while (b < e && trimmed(text[b])) ++b;
  if (aRight)
    while (e > b && trimmed(text[e - 1])) --e;
  return String(text.substr(b, e - b));
}

void CmdIf(String& v, const TFmtCall& c, bool aCondition) {
  const String before = v;
  v = aCondition ? c.p2 : c.p4;
  if (!c.p5.empty()) {
    const auto limit = static_cast<int64_t>(v.size() + before.size()) + TemplateSizeLimit;
    // P5 in the result is replaced, matching case, by the former value: "a$yes [v]$IF$no$[v]" on
    // "A" gives "yes A".
    v = ReplaceAllLimited(v, c.p5, before, false, limit, u"IF");
  }
}

void CmdAsInt(String& v, const TFmtCall& c) {
  int64_t n;
  // The value, else the default, is read as a 64-bit integer; when neither is one, 0.
  if (!TryStrToInt64(v, n) && !TryStrToInt64(c.def, n)) n = 0;
  v = IntToStr(n);
}

void CmdCopy(String& v, const TFmtCall& c) {
  // P1 is the start (1 by default) and P2 the length (the rest by default).
  v = CopyEx(v, StrToIntDef(c.p1, 1), StrToIntDef(c.p2, std::numeric_limits<int>::max()));
  if (HasOption(u"T", c.p4)) v = Trim(v);
  // Option "0" strips leading zeros, so an all-zero text becomes empty.
  if (HasOption(u"0", c.p4)) {
    const size_t first = v.find_first_not_of(u'0');
    v.erase(0, first == String::npos ? v.size() : first);
  }
}

void CmdDbDate(String& v, const TFmtCall& c) {
  // Texts that already hold "." or ":" count as formatted and are left alone.
  if (v.empty() || v.find(u'.') != String::npos || v.find(u':') != String::npos) return;
  const String kind = UpperCase(c.p1);
  if (kind == u"D")
    v = Stamp17DatePart(v);
  else if (kind == u"T")
    v = Stamp17TimePart(v);
  else
    v = Stamp17ToDisplayText(v);
}

void CmdEan(String& v, const TFmtCall& c) {
  if (!compat_zt22e) {
    // Without option 13 or 8 in P4, an 8-character value is taken as EAN-8 and any other as
    // EAN-13.
    int kind;
    if (HasOption(u"13", c.p4))
      kind = ean13;
    else if (HasOption(u"8", c.p4))
      kind = ean8;
    else
      kind = v.size() == 8 ? ean8 : ean13;
    EanPrepareCode(v, kind);
    return;
  }
  // Options 2 to 4 of P4 steer the normalising; option 1 wraps an 8- or 13-character result in an
  // ean element.
  EanNormalizeNumber(v, HasOption(u"2", c.p4), HasOption(u"3", c.p4), HasOption(u"4", c.p4));
  if (HasOption(u"1", c.p4) && (v.size() == 8 || v.size() == 13)) {
    String r;
    XmlElementTags(u"ean", v, u"", r);
    v = r;
  }
}

void CmdIfLen(String& v, const TFmtCall& c) {
  // The length is compared as decimal text with the P1 list: with P1 "8,13", only lengths 8 and 13
  // keep the value.
  if (!HasOption(IntToStr(static_cast<int64_t>(v.size())), c.p1)) v = String(c.def);
}

void CmdMod(String& v, const TFmtCall& c) {
  int32_t n;
  const int64_t divisor = StrToIntDef(c.p1, 0);
  const int64_t offset = StrToIntDef(c.p2, 0);
  // Only a non-negative 32-bit value with a positive divisor is used: "17" with P1 5 and P2 1
  // gives 17 % 5 + 1 = 3; otherwise the default.
  if (TryStrToInt(v, n) && n >= 0 && divisor > 0)
    v = IntToStr(n % divisor + offset);
  else
    v = String(c.def);
}

void CmdPiece(String& v, const TFmtCall& c) {
  String sep = c.p1;
  // An empty P1 means "#" unless option 1 asks for none; then option 2 gives the default and
  // otherwise the value stays.
  if (sep.empty() && !HasOption(u"1", c.p4)) sep = u"#";
  if (sep.empty()) {
    if (HasOption(u"2", c.p4)) v = String(c.def);
    return;
  }
  String index, count;
  GetPiece(c.p2, u",", 1, index);
  GetPiece(c.p2, u",", 2, count);
  String r;
  // P2 is "index,count", both 1 by default.
  GetPieceNeg(v, sep, StrToIntDef(index, 1), r, u"", StrToIntDef(count, 1));
  v = HasOption(u"T", c.p4) ? Trim(r) : r;
}

void CmdPrefixIdAsInt(String& v) {
  String prefix;
  v = IntToStr(SplitTrailingNumber(v, prefix));
}

void CmdReplace(String& v, const TFmtCall& c) {
  if (!c.p1.empty()) {
    // P1 and P2 are what to find and what to put, split into parallel lists by P4 when set; P5 is
    // the mode.
    bool matched = false;
    if (c.p4.empty()) {
      matched = ReplaceValueByMode(v, c.p1, c.p2, c.p5);
    } else {
      const int n = PieceCount(c.p1, c.p4);
      // Pairs are tried in order until one matches; replace-all modes never match, so they apply
      // every pair.
      for (int i = 1; i <= n && !matched; ++i) {
        String what, with;
        GetPiece(c.p1, c.p4, i, what);
        GetPiece(c.p2, c.p4, i, with);
        matched = ReplaceValueByMode(v, what, with, c.p5);
      }
    }
    // With a non-empty P5, a value that no pair matched becomes the default, even after a
    // replace-all mode ran.
    if (!matched && !c.p5.empty()) v = String(c.def);
    return;
  }
  // With P1 empty, option 2 of P5 puts P4 into a non-empty value and option 1 puts P2 into an
  // empty one.
  if (c.p5.empty()) return;
  if (!v.empty()) {
    if (HasOption(u"2", c.p5)) v = c.p4;
  } else if (HasOption(u"1", c.p5)) {
    v = c.p2;
  }
}

void CmdTrim(String& v, const TFmtCall& c) {
  // With P4 set, L and R pick the ends and P1 lists the characters, so a P4 holding neither trims
  // nothing.
  if (c.p4.empty()) {
    v = Trim(v);
    return;
  }
  v = TrimEnds(v, c.p1, HasOption(u"L", c.p4), HasOption(u"R", c.p4));
}

void CmdXml(String& v, const TFmtCall& c) {
  String r;
  if (SameText(c.p1, u"DECODE")) {
    XmlDecodeEntities(v, c.p2 == u"1", r);
  } else if (SameText(c.p1, u"ENCODE")) {
    XmlEncodeEntitiesByFlags(v, true, c.p2 == u"1", r);
  } else {
    // P2 is an entity type; a number outside eetNone to eetXMLCustom falls back to eetNone.
    int type = StrToIntDef(c.p2, 0);
    if (type < eetNone || type > eetXMLCustom) type = eetNone;
    XmlEncodeEntities(v, static_cast<TEncodeEntType>(type), {}, r);
  }
  v = r;
}

void CmdXmlAttr(String& v, const TFmtCall& c) {
  String r;
  XmlAttributeText(c.p1, v, HasOption(u"1", c.p2), HasOption(u"2", c.p2), r);
  v = r;
}

void CmdXmlTag(String& v, const TFmtCall& c) {
  String r;
  // Without P2 the value is wrapped as it stands; with P2 it is first encoded by options 2 and 3
  // and wrapped with flags 4 drop, 5 long and 6 trim.
  if (c.p2.empty()) {
    XmlElementTags(c.p1, v, c.p4, r);
  } else {
    String encoded;
    XmlEncodeEntitiesByFlags(v, HasOption(u"2", c.p2), HasOption(u"3", c.p2), encoded);
    uint8_t flags = 0;
    if (HasOption(u"4", c.p2)) flags |= xefDrop;
    if (HasOption(u"5", c.p2)) flags |= xefLong;
    if (HasOption(u"6", c.p2)) flags |= xefTrim;
    XmlElementText(c.p1, encoded, c.p4, flags, eetNone, r);
  }
  v = r;
}

// Runs the command; false when no width suffix follows it.
bool RunCommand(String& v, const TFmtCall& c) {
  // Names match exactly, in upper case; each branch returns whether the width suffix of P2
  // follows.
  const String& n = c.cmd;
  const StringView f = c.format;
  if (n == u"ASINT") return CmdAsInt(v, c), true;
  if (n == u"COPY") return CmdCopy(v, c), false;
  // DATE ignores the value and writes the current time by the P1 pattern.
  if (n == u"DATE") return v = FormatDateTime(c.p1, Now()), true;
  if (n == u"DBDATE") return CmdDbDate(v, c), true;
  if (n == u"EAN") return CmdEan(v, c), true;
  if (n == u"FLOAT") return v = FormatFloatCmd(v), true;
  if (n == u"FMTCOUNT") return v = FormatCountText(v, f, c.def, c.options), true;
  if (n == u"FMTCOUNTNOE") return v = FormatCountNoEmpty(v, f), true;
  if (n == u"FMTCOUNTX") {
    // The P5 suffix, "x" by default, is added only when the count text is not blank.
    v = SuffixIfNotBlank(FormatCountText(v, f, c.def, c.options), c.p5.empty() ? u"x" : StringView(c.p5), true);
    return true;
  }
  if (n == u"FMTDATE") return v = FormatDateCmd(v, f, c.def), true;
  if (n == u"FMTDATERES") return v = FormatDateRelCmd(v, f, c.def), false;
  if (n == u"FMTNUMBER") return v = FormatNumberCmd(v, f, c.def), false;
  if (n == u"FMTPRICE") return v = FormatPriceText(v, f, c.def), true;
  if (n == u"FMTPRICEAD") return v = FormatPriceAutoDec(v, f), true;
  if (n == u"FMTPRICENOE") return v = FormatPriceNoEmpty(v, f), true;
  if (n == u"FMTPRICENOZ") return v = FormatPriceNoZero(v, f), true;
  if (n == u"FMTPRICER") return v = FormatPriceRounded(v, f), true;
  if (n == u"FMTTAX") return v = FormatTaxCmd(v, f, c.def), false;
  if (n == u"IF") return CmdIf(v, c, SameText(c.p1, v)), false;
  if (n == u"IFNOT") return CmdIf(v, c, !SameText(c.p1, v)), false;
  if (n == u"IFEX") return CmdIf(v, c, TextMatchByModeText(c.p1, v, c.p6)), false;
  if (n == u"IFLEN") return CmdIfLen(v, c), true;
  if (n == u"MOD") return CmdMod(v, c), true;
  if (n == u"PIECE") return CmdPiece(v, c), false;
  if (n == u"PREFIXIDASINT") return CmdPrefixIdAsInt(v), true;
  if (n == u"REPLACE") return CmdReplace(v, c), false;
  if (n == u"TCAT") return v = c.p1 + v + c.p2, false;
  // TEXT leaves the value and only applies the width suffix.
  if (n == u"TEXT") return true;
  if (n == u"TODBVALUE") return v = QuoteSingle(v), true;
  if (n == u"TOCSVFIELD") return v = CsvFieldValue(v), true;
  if (n == u"TOXMLFIELD") {
    String r;
    XmlAttrValueQuoted(v, false, r);
    v = r;
    return true;
  }
  if (n == u"TRIM") return CmdTrim(v, c), true;
  if (n == u"XML") return CmdXml(v, c), true;
  if (n == u"XMLATTR") return CmdXmlAttr(v, c), true;
  if (n == u"XMLTAG") return CmdXmlTag(v, c), true;
  // A conditional written in another case is a condition that never holds.
  if (SameText(n, u"IF") || SameText(n, u"IFNOT") || SameText(n, u"IFEX")) return CmdIf(v, c, false), false;
  // An unknown command leaves the value but still gets the width suffix.
  return true;
}

}  // namespace

void ApplyValueFormat(String& aValue, StringView aFormat, StringView aDefault, TFmtValueOptions aOptions) {
  if (aFormat.empty()) return;
  TFmtCall c;
  c.format = aFormat;
  c.cmd = Piece(aFormat, 3);
  // With no command, pieces 1 and 2 form a plain "[C][R]n$width" layout.
  if (c.cmd.empty()) {
    aValue = FormatFixedWidth(aValue, aFormat);
    return;
  }
  c.p1 = Piece(aFormat, 1);
  c.p2 = Piece(aFormat, 2);
  c.p4 = Piece(aFormat, 4);
  c.p5 = Piece(aFormat, 5);
  c.p6 = Piece(aFormat, 6);
  c.def = aDefault;
  c.options = aOptions;
  if (RunCommand(aValue, c)) ApplyWidthSuffix(aValue, c.p2);
}


// ---- Parsed placeholders ------------------------------------------------------

const String FmtValueNoOverride(1, u'\0');

void TFmtValueRTDData::Clear() {
  fHasProcessData = false;
  TextConvert.clear();
}

void TFmtValueRTDData::UpdateRuntimeSysPar(const String& apar) {
  const String action = Piece(apar, 2);
  if (SameText(action, u"reset"))
    Clear();
  else if (SameText(action, u"convert"))
    TextConvert = Piece(apar, 3);
  // Recomputed after every action, so an unknown action still reflects the current list.
  fHasProcessData = !TextConvert.empty();
}

void TFmtValueRTDData::ProcessData(String& aData) const {
  // The list is applied only while compat_zt281 is on.
  if (!TextConvert.empty() && compat_zt281) ConvertTextDataListAll(aData, TextConvert);
}

// Both targets exist from construction, so ForValue and ForText always have an object to return.
TFmtValueRTD::TFmtValueRTD() : fforValue(MakeObj<TFmtValueRTDData>()), fforText(MakeObj<TFmtValueRTDData>()) {}

void TFmtValueRTD::Clear() {
  fforValue->Clear();
  fforText->Clear();
}

void TFmtValueRTD::UpdateRuntimeSysPar(const String& apar) {
  const String target = Piece(apar, 1);
  // The whole text is passed on, so the target reads pieces 2 and 3 itself; other targets are
  // ignored.
  if (SameText(target, u"v"))
    fforValue->UpdateRuntimeSysPar(apar);
  else if (SameText(target, u"t"))
    fforText->UpdateRuntimeSysPar(apar);
}

TZavinacCmd ZavinacCmdFromName(StringView aName) {
  // The table follows the TZavinacCmd order with index 0 as zcUnknown, so an empty name also gives
  // zcUnknown; names match ignoring case.
  static const char16_t* const kNames[] = {u"", u"sys", u"date", u"hex", u"hexa", u"guid", u"two", u"calc"};
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (SameText(aName, kNames[i])) return static_cast<TZavinacCmd>(i);
  return zcUnknown;
}

TFmtValueSet::TFmtValueSet() : fFmtValueRTD(MakeObj<TFmtValueRTD>()) {}

void TFmtValueSet::ClearEx(bool aClearRTD) {
  HasDefault = false;
  FmtValueType = fvtStandard;
  ZavinacCmd = zcUnknown;
  xid.clear();
  xpar.clear();
  xdef.clear();
  prefixifnotempty.clear();
  suffixifnotempty.clear();
  // The code-0 text marks that no override was given, unlike an empty override.
  valueoverrideifexists = FmtValueNoOverride;
  if (aClearRTD) fFmtValueRTD->Clear();
}

void TFmtValueSet::GetFmtFormat(const String& thispiece) {
  if (thispiece.empty()) {
    // An empty piece clears everything but the runtime conversions.
    ClearEx(false);
    return;
  }
  String body = thispiece;
  FmtValueType = fvtStandard;
  // "#" marks a message type and "@" a command; the marker is dropped and at most 100 characters
  // of the rest are kept.
  if (thispiece[0] == u'#' || thispiece[0] == u'@') {
    FmtValueType = thispiece[0] == u'#' ? fvtGetMsgType : fvtProcessZavinac;
    body = Copy(thispiece, 2, 100);
  }
  String name = body;
  xpar.clear();
  const size_t hash = body.find(u'#');
  // Everything after the first "#" is the format parameter.
  if (hash != String::npos) {
    name = body.substr(0, hash);
    xpar = body.substr(hash + 1);
  }
  xdef.clear();
  prefixifnotempty.clear();
  suffixifnotempty.clear();
  valueoverrideifexists = FmtValueNoOverride;
  const auto stars = std::count(name.begin(), name.end(), u'*');
  HasDefault = stars > 0;
  // With no star the name is only an id; one star splits id and default; more stars give id,
  // default, prefix, suffix and, from five pieces, the override; only the id is upper-cased.
  if (stars == 0) {
    xid = UpperCase(name);
  } else if (stars == 1) {
    const size_t star = name.find(u'*');
    xid = UpperCase(StringView(name).substr(0, star));
    xdef = name.substr(star + 1);
  } else {
    String part;
    GetPiece(name, u"*", 1, part);
    xid = UpperCase(part);
    GetPiece(name, u"*", 2, xdef);
    GetPiece(name, u"*", 3, prefixifnotempty);
    GetPiece(name, u"*", 4, suffixifnotempty);
    if (PieceCount(name, u"*") >= 5) GetPiece(name, u"*", 5, valueoverrideifexists);
  }
  ZavinacCmd = zcUnknown;
  if (FmtValueType == fvtProcessZavinac) {
    ZavinacCmd = ZavinacCmdFromName(xid);
    // "@sys#v$convert$a,b" gives zc_sys_sys with parameter "v$convert$a,b", which sets "a,b" as
    // the conversion list for values.
    if (ZavinacCmd == zc_sys_sys) fFmtValueRTD->UpdateRuntimeSysPar(xpar);
  }
}

}  // namespace zt
