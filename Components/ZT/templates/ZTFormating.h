// Value formats of the templates: a placeholder's format text is a small
// command language ("P1$P2$COMMAND$P4$P5$P6$multiplier") that rewrites a
// value for receipts, labels and messages, then pads or cuts it to a
// column. Numbers arrive as text in the invariant form ("," accepted) and
// leave with the separator the command asks for: prices and counts with a
// decimal comma, plain numbers with ".".
#pragma once
#include <cstdint>
#include <memory>

#include "ZTClassesBase.h"
#include "ZTSet.h"
#include "ZTString.h"

namespace zt {

// ---- Size limits ------------------------------------------------------------
// A template asks for sizes in its text: widths, digits, line lengths,
// replacements. No receipt or label needs more than TemplateSizeLimit
// characters from one of them, nor a joined or processed text longer by
// more than that than the text it was made from. More is an ERangeError of
// that format, tag or join: a template never makes a program allocate
// gigabytes.
constexpr int64_t TemplateSizeLimit = int64_t{1} << 20;

// Raises ERangeError "aWhat: aSize characters, over the limit of aLimit"
// when aSize is over aLimit.
void CheckTemplateSize(int64_t aSize, int64_t aLimit, StringView aWhat);
// Every aOld replaced by aNew (ignoring case when asked), as the text
// routines replace; a result longer than aLimit raises ERangeError
// (CheckTemplateSize) before anything is made.
String ReplaceAllLimited(StringView aText, StringView aOld, StringView aNew, bool aIgnoreCase, int64_t aLimit,
                         StringView aWhat);

enum TFmtValueOption { fvoCount3des };  // counts keep their three decimals
using TFmtValueOptions = TSet<TFmtValueOption>;

// {fvoCount3des} when the comma list holds C3.
TFmtValueOptions HasKeepCountDecimals(StringView aList);
// Index 0..5 of the first of none, 5to10, even, trunc, up, simple that is an
// item of the comma list; aDefault when none is.
uint8_t RoundingModeFromList(StringView aList, uint8_t aDefault = 0);

// ---- Number core ------------------------------------------------------------
// Arithmetic that would give an infinite or undefined number raises
// EOverflow, EZeroDivide or EInvalidOp instead of writing "inf" or "nan".

// The trimmed text's first blank-separated word as an invariant number.
double FirstWordToFloatDef(StringView aText, double aDefault);
// The text checked and normalised as a number; aValue is aDefault unless
// the check succeeds.
bool TryNumberTextToFloat(StringView aText, double& aValue, bool aCheck, double aDefault);
// x * m with d decimals ("." separator); with i > 0 zero-padded to i integer
// digits (a minus sign stays first); with aCut >= 0 only that many last
// characters remain.
String FormatNumberFixed(int aDecimals, int aIntDigits, int aCut, double aValue, double aMultiplier);
String FormatNumberDecSep(StringView aSeparator, int aDecimals, int aIntDigits, double aValue, double aMultiplier);
String FormatNumberInvDec(int aDecimals, double aValue);
// The number text written with the given layout; a value that is no number
// gives aDefault when aUseDefault (and ends there unless aContinue), else
// it is written as 0. Returns whether the value was a number.
bool FormatNumberText(StringView aValue, StringView aSeparator, String& aResult, int aDecimals, int aIntDigits,
                      bool aUseDefault, StringView aDefault, bool aContinue, bool aCheck, double aMultiplier,
                      bool aPlus, bool aEmptyForZero, bool aEmptyForOne, uint8_t aRoundingMode);

// ---- VAT ----------------------------------------------------------------------

// Type 1 rounds to 2 places, type 2 to 4, others leave the value (half away
// from zero).
double RoundPrice(int aType, double aValue);
double RoundPrice2(double aValue);
double VatFromNet(double aAmount, double aRate);   // tax of a net amount
double VatInGross(double aAmount, double aRate);   // tax contained in a gross amount
// EI gross from net, IE net from gross, IEM net from gross unrounded, ET tax
// of net, IT tax in gross; another mode gives the amount.
double TaxByMode(StringView aMode, double aAmount, double aRate);

// ---- Price, count and number commands ------------------------------------------
// aFormat is the whole format text; its pieces are read as the commands
// say (P1 piece 1, P2 piece 2, P4 piece 4, P5 piece 5, P6 piece 6).

String FormatPriceText(StringView aValue, StringView aFormat, StringView aDefault);     // FMTPRICE
String FormatPriceRounded(StringView aValue, StringView aFormat);                       // FMTPRICER
String FormatPriceNoEmpty(StringView aValue, StringView aFormat);                       // FMTPRICENOE
String FormatPriceNoZero(StringView aValue, StringView aFormat);                        // FMTPRICENOZ
String FormatPriceAutoDec(StringView aValue, StringView aFormat);                       // FMTPRICEAD
String FormatCountText(StringView aValue, StringView aFormat, StringView aDefault,
                       TFmtValueOptions aOptions);                                      // FMTCOUNT
String FormatCountNoEmpty(StringView aValue, StringView aFormat);                       // FMTCOUNTNOE
String FormatFloat8Strip(double aValue);
String FormatFloatCmd(StringView aValue);                                               // FLOAT
String FormatNumberCmd(StringView aValue, StringView aFormat, StringView aDefault);     // FMTNUMBER
String FormatTaxCmd(StringView aValue, StringView aFormat, StringView aDefault);        // FMTTAX

// ---- Dates ------------------------------------------------------------------

// A compact stamp yyyymmddhhnnsszzz, completed from the zero date when
// short. A full stamp is always taken; aAcceptShort takes one under 14
// characters, aAcceptNoMs one of 14 to 16, aAcceptEmpty an empty one.
bool TryStampValueToDate(StringView aText, TDateTime& aValue, bool aAcceptShort, bool aAcceptNoMs, bool aAcceptEmpty);
String FormatDateCmd(StringView aValue, StringView aFormat, StringView aDefault);       // FMTDATE
String FormatDateRelCmd(StringView aValue, StringView aFormat, StringView aDefault);    // FMTDATERES

// ---- Value-format commands ----------------------------------------------------

// Piece 7 as an invariant number, 1 when empty or no number.
double GetFormatMultiplier(StringView aFormat);
// A format whose command piece is empty: "[C][R]n$width".
String FormatFixedWidth(StringView aValue, StringView aFormat);
// One replacement of REPLACE; true when it counts as a match.
bool ReplaceValueByMode(String& aValue, StringView aWhat, StringView aWith, StringView aMode);
// Rewrites aValue by the format text; an empty format leaves it.
void ApplyValueFormat(String& aValue, StringView aFormat, StringView aDefault, TFmtValueOptions aOptions = {});


// ---- Parsed placeholders ------------------------------------------------------

// One runtime conversion: a comma list of conversion names applied to a
// text (only while the behaviour switch "zt281" is on). Made with MakeObj.
class TFmtValueRTDData : public TClassClrAfter {
 public:
  String ClassName() const override { return u"TFmtValueRTDData"; }
  void Clear() override;

  bool fHasProcessData = false;
  String TextConvert;

  // "reset" clears; "convert" takes piece 3 as the list.
  void UpdateRuntimeSysPar(const String& apar);
  void ProcessData(String& aData) const;
};

// The conversions of each substituted value and of the whole joined text.
class TFmtValueRTD : public TClassClrAfter {
 public:
  TFmtValueRTD();
  String ClassName() const override { return u"TFmtValueRTD"; }
  void Clear() override;

  TFmtValueRTDData& ForValue() const { return *fforValue; }
  TFmtValueRTDData& ForText() const { return *fforText; }
  // Piece 1 "v" or "t" chooses the target; the rest goes to it.
  void UpdateRuntimeSysPar(const String& apar);

 private:
  std::unique_ptr<TFmtValueRTDData> fforValue;
  std::unique_ptr<TFmtValueRTDData> fforText;
};

enum TFmtValueType { fvtStandard, fvtProcessZavinac, fvtGetMsgType };
enum TZavinacCmd { zcUnknown, zc_sys_sys, zc_cmd_date, zc_cmd_hex, zc_cmd_hexa, zc_cmd_guid, zc_cmd_two, zc_cmd_calc };

TZavinacCmd ZavinacCmdFromName(StringView aName);

// The one-character text of code 0: no override was given.
extern const String FmtValueNoOverride;

// One placeholder body: "name", "name*default", "name*default*prefix*suffix
// *override", each optionally followed by "#" and a format; "@command" and
// "#name" forms. Made with MakeObj.
class TFmtValueSet : public TClassClrAfter {
 public:
  TFmtValueSet();
  String ClassName() const override { return u"TFmtValueSet"; }
  void Clear() override { ClearEx(true); }
  // The runtime conversions are kept unless aClearRTD.
  void ClearEx(bool aClearRTD);
  void GetFmtFormat(const String& thispiece);

  TFmtValueRTD& FmtValueRTD() const { return *fFmtValueRTD; }

  bool HasDefault = false;
  TFmtValueType FmtValueType = fvtStandard;
  TZavinacCmd ZavinacCmd = zcUnknown;
  String xid;
  String xpar;
  String xdef;
  String prefixifnotempty;
  String suffixifnotempty;
  String valueoverrideifexists;

 private:
  std::unique_ptr<TFmtValueRTD> fFmtValueRTD;
};

}  // namespace zt
