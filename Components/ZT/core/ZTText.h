// The framework's text toolbox: case-insensitive search through one
// process-wide upper-case table, the replace engine that every replace of
// the framework ends in, wildcard and quote-aware search, marked-block
// removal and small replace helpers. Positions are 1-based; 0 is "not
// found" unless a routine says otherwise.
#pragma once
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "ZTException.h"
#include "ZTFormat.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

// ---- Case table -------------------------------------------------------------

// The upper-case of one UTF-16 code unit, as all case-insensitive searching
// of the framework compares characters.
Char WideUpCaseChar(Char c);
inline bool SameCharIC(Char a, Char b) { return WideUpCaseChar(a) == WideUpCaseChar(b); }

// ---- Search -----------------------------------------------------------------

// First occurrence of sub at or after offset, ignoring case; 0 when sub or
// text is empty, offset < 1 or nothing fits.
int PosTextEx(StringView sub, StringView text, int offset = 1);
// Start of the last occurrence of sub that ends at or before aLimit
// (aLimit <= 0 or beyond the text: the whole text); 0 when none.
int LastPosTextEx(StringView sub, StringView text, int aLimit = 0);
int LastPosEx(StringView sub, StringView text, int aLimit = 0);  // ordinal
bool HasSubStr(StringView sub, StringView text);                 // ordinal
bool HasSubText(StringView sub, StringView text);
bool StartsWithIC(StringView text, StringView prefix);
bool StartsWithEx(StringView text, StringView prefix, bool aIgnoreCase);  // empty prefix: false
bool EndsWithEx(StringView text, StringView suffix, bool aIgnoreCase);    // empty suffix: true

// Prefix and suffix removal, ASCII case-insensitive.
bool StripPrefixText(String& text, StringView prefix);
bool StripSuffixText(String& text, StringView suffix);
void StripAffixText(String& text, StringView affix);
String StripPrefixTextCopy(StringView text, StringView prefix);
String StripSuffixTextCopy(StringView text, StringView suffix);
String StripAffixTextCopy(StringView text, StringView affix);

// ---- Replace ----------------------------------------------------------------

enum TReplaceFlag { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag>;
constexpr uint8_t srfReplaceAll = 1;
constexpr uint8_t srfIgnoreCase = 2;

// Replaces the first (or every non-overlapping) occurrence of aOld; the
// search always runs on the unchanged source.
String FastStringReplace(StringView aSource, StringView aOld, StringView aNew, TReplaceFlags aFlags);
// The same with the flags as one byte: 1 = all, 2 = ignore case.
String StringReplaceFlags(StringView aSource, StringView aOld, StringView aNew, uint8_t aFlags);
String StringReplaceFlagsEx(StringView aSource, StringView aOld, StringView aNew, uint8_t aFlags);

// "<br>", "</br>", "<br/>", "<br />" in any case.
void ReplaceBrTags(String& text, StringView aReplacement);
String ReplaceBrTagsCopy(StringView text, StringView aReplacement);
// Every CR, then every LF (so CR LF gives two replacements).
String ReplaceCrLfChars(StringView text, StringView aReplacement);
// CR LF, a lone CR and a lone LF each give one replacement.
String ReplaceLineBreaks(StringView text, StringView aReplacement);
String ReplaceLineBreaksAndBr(StringView text, StringView aReplacement);
// Every "%" + name + "%", ignoring case.
String ReplacePercentField(StringView text, StringView aName, StringView aValue);
void ReplacePercentFieldInPlace(String& text, StringView aName, StringView aValue);
// "%LASTTEXT%" stands for the previous text; a text without "LASTTEXT"
// becomes the new previous text.
void ApplyLastTextMacro(StringView text, String& aResult, String& aPrevious);
// Characters 0..31 replaced; without aAllControls tab, LF and CR are kept.
String ReplaceControlChars(StringView text, bool aAllControls, StringView aReplacement);
String ReplaceControlCharsUnderscore(StringView text);

// A set of 8-bit character codes; a character above 255 is never a member.
using TSysCharSet = std::bitset<256>;
TSysCharSet CharSetOf(StringView chars);
inline bool CharInSet(Char c, const TSysCharSet& set) { return c < 256 && set.test(c); }
// Keeps each character whose membership equals aKeepMember; the others
// become aReplacement (which may be empty).
String FilterCharsBySet(StringView text, const TSysCharSet& aSet, StringView aReplacement, bool aKeepMember);
// Keeps digits and "+" and "-" (aChoice true) or digits only.
String FilterCharsByChoice(StringView text, bool aChoice, StringView aReplacement);

// ---- Wildcards and quotes ---------------------------------------------------

// "?" matches any one character. 1-based start, or -1 when nothing matches
// (also for an empty pattern or text, or aStart beyond the text).
int PosWildcardQ(StringView aPattern, StringView text, bool aCaseSensitive, int aStart = 1);
// "*" and "?" mask; each piece is taken at its first occurrence, so "*a"
// does not match "aba".
bool MatchesWildcardMask(StringView aMask, StringView text, bool aCaseSensitive);
// Search that only looks outside (aInside false) or inside quoted stretches.
int PosOutsideQuoteChar(StringView sub, StringView text, Char aQuote, bool aInside, int aStart = 1);
// Removes every block from a start marker through the next end marker; an
// unclosed block is dropped to the end. aQuote 0: markers are found anywhere.
String DeleteMarkedBlocks(StringView text, StringView aStartMarker, StringView aEndMarker, int& aCount, Char aQuote = 0);
// From the first start marker through the first character of the end
// marker after it; empty when either is missing.
String CopyFromMarkerToMarker(StringView text, StringView aStartMarker, StringView aEndMarker);

// ---- Delimited lists --------------------------------------------------------
// Membership trims the item and the list at their ends (not next to
// separators inside) and ignores case through the case table.

bool IsInDelimitedList(StringView aItem, StringView aList, StringView aSep);
bool IsInDelimitedListCS(StringView aItem, StringView aList, StringView aSep);
bool MatchTextInArray(StringView text, const TArrayOfStr& aArray);  // ASCII case folded
// Items "name" + aValueSep + "value" (as "search.regex" in "ic,search.regex,all");
// a bare name gives an empty value and true.
bool GetListItemValue(StringView aName, StringView aList, String& aValue, StringView aValueSep, StringView aListSep);
void AddMissingToList(StringView aItems, String& aList, StringView aSep);
void RemoveItemsFromList(StringView aItems, String& aList, StringView aSep);
String RemoveItemsFromListCopy(StringView aItems, StringView aList, StringView aSep);
String AddOrRemoveListItemsCopy(StringView aItems, StringView aList, StringView aSep, bool aAdd);
void ToggleListItems(StringView aItems, String& aList, StringView aSep);
// True when an item of the list text starts with "=", "+", "-" or "*"
// (with aPrefix ",").
bool HasListOperator(StringView aListText, StringView aPrefix);
// Edits a list by operator pieces: "=" first empties it, "+item" adds,
// "-item" removes, "*item" toggles, a bare item adds. Items inside the list
// are joined by ",".
void ApplyListOperators(StringView aOperators, String& aList, StringView aSep);
String ApplyListOperatorsCopy(StringView aOperators, StringView aList, StringView aSep);

// ---- Boolean words ----------------------------------------------------------
// True: "-1", "1", "true", "ano", "yes"; false: "0", "false", "ne", "no",
// "not"; trimmed, any case.

bool TryTextToBool(StringView text, bool& aValue);
bool TextToBoolDef(StringView text, bool aDefault);
String BoolToStr10(bool aValue);
String BoolToStrEx(bool aValue, StringView aTrueText, StringView aFalseText);
bool StripNegationMark(String& text);

// ---- Quoting ----------------------------------------------------------------

// quote + text with every quote doubled + quote. Quote 0: unchanged; with
// aOnlyIfContained, only a text that contains the quote is quoted.
String QuoteWithChar(StringView text, Char aQuote, bool aOnlyIfContained = false);
String QuoteSingle(StringView text);
bool NeedsQuoting(StringView text);  // double quote or blank inside, or empty/blank
String QuoteIfNeeded(StringView text);
// The trimmed text between the quotes, doubled quotes undoubled; a text not
// both starting and ending with the quote comes back unchanged.
String UnquoteText(StringView text, StringView aQuote);
String UnquoteDoubleQuotes(StringView text);

enum TToTextFieldStyle { ttfsTrim, ttfsConvertCRLF, ttfsNoTxtQOnSpace, ttfsTxtQAlways, ttfsTxtQNever, ttfsTxtQAsOriginal };
using TToTextFieldStyles = TSet<TToTextFieldStyle>;

// A field value made ready for a separated line: prepared, then given its
// text qualifier when needed.
class TToTextFieldBase : public TObject {
 public:
  TToTextFieldBase() = default;
  String ClassName() const override { return u"TToTextFieldBase"; }

  Char TextFieldSep = u',';
  Char TextFieldTextQual = u'\'';

  String ToTextFieldPrepareValueRaw(StringView aWhat) { return DoPrepareValue(aWhat); }
  String ToTextFieldGetWithTextQualRaw(StringView aValue, bool aOldHasTextQual) {
    return DoGetWithTextQual(aValue, aOldHasTextQual);
  }
  String ToTextFieldEx(StringView aWhat, bool aOldHasTextQual);
  String ToTextField(StringView aWhat) { return ToTextFieldEx(aWhat, false); }

 protected:
  virtual String DoPrepareValue(StringView aWhat) = 0;
  virtual String DoGetWithTextQual(StringView aValue, bool aOldHasTextQual) = 0;
};

class TToTextField : public TToTextFieldBase {
 public:
  TToTextField() = default;
  String ClassName() const override { return u"TToTextField"; }
  TToTextFieldStyles ToTextFieldStyles;

 protected:
  String DoPrepareValue(StringView aWhat) override;
  String DoGetWithTextQual(StringView aValue, bool aOldHasTextQual) override;
};

// ---- Padding and fixed width ------------------------------------------------

// text repeated and cut to aLength; aMaximum >= 0 below aLength lowers it;
// an empty text repeats a blank with aSpaceIfEmpty, else gives empty.
String RepeatToLength(StringView text, int aLength, int aMaximum, bool aSpaceIfEmpty);
String RepeatToLen(StringView text, int aLength, bool aSpaceIfEmpty);
String ReplicateChar(Char c, int aLength);
String SpacesOf(int aCount);
// Right-aligned unsigned decimal; padding blanks become aPadChar; with
// aKeepLast >= 0 only that many last characters stay.
String UIntToStrPad(int aWidth, Char aPadChar, int aKeepLast, uint64_t aValue);
// aAlign 0 left, 1 right, 2 centre; aCutMode 0 never cuts, 1 cuts by aAlign,
// 2 left, 3 right, 4 centre.
String PadOrCutText(StringView text, int aWidth, int aAlign, StringView aFill, int aCutMode);

// ---- Building ---------------------------------------------------------------

String WrapIfNotBlank(StringView text, StringView aPrefix, StringView aSuffix, StringView aDefault, bool aTrimTest);
String PrefixIfNotBlank(StringView text, StringView aPrefix, bool aTrimTest);
String SuffixIfNotBlank(StringView text, StringView aSuffix, bool aTrimTest);
void SetDefaultIfEmpty(String& text, StringView aDefault);
String DefaultIfEmpty(StringView text, StringView aDefault);
inline String IfThenStr(bool aFlag, StringView a, StringView b) { return String(aFlag ? a : b); }
inline String IfThenText(bool aFlag, StringView a, StringView b) { return String(aFlag ? a : b); }
inline int IfThenInt(bool aFlag, int a, int b) { return aFlag ? a : b; }
void AppendWithSep(String& aVar, StringView text, StringView aSep, bool aSkipEmpty);
// prefix + ":" (when the prefix is not blank) + class name + " " + message.
String ExceptionToText(StringView aPrefix, const Exception& E);
// "1023 B", "1.50 kB", "1.50 kB (1536 B)" (index 1) ... up to "PB".
String ByteSizeToTextByIndex(int aFormatIndex, uint64_t aSize);
// A text bar such as "[IIIII-----]"; aChars gives left end, filled, empty and
// right end (missing ones from "[I-]"); aTemplate may hold %PROGR%, %POS%
// and %MAX%.
String ProgressBarText(int64_t aPosition, int64_t aMaximum, StringView aTemplate, StringView aChars, int aWidth,
                       bool aWithNumbers);
bool IsValidIdentDotted(StringView text, bool aAllowDot);
// Decimal digits at the end split off: "abc123" gives "abc" and 123; 18 or
// more trailing digits after a prefix give the whole text and 0.
int64_t SplitTrailingNumber(StringView text, String& aPrefix);

// ---- Copies and characters --------------------------------------------------

// Negative aFrom and aCount count from the end.
String CopyEx(StringView text, int aFrom, int aCount);
String CopyAfter(StringView text, int aCount, int aOffset);
String CopyFromEnd(StringView text, int aCount, int aOffsetFromEnd);
Char CharAtDef(StringView text, int aIndex0, Char aDefault);
Char CharAtPosDef(StringView text, int aPos, Char aDefault);
Char CharFromEndDef(StringView text, Char aDefault, int aDistance);
String StrFromPtrDef(const String* aText, StringView aDefault);
std::vector<Char> StrToCharArray(StringView text);
String IntToDecText(int32_t aValue);
String Int64ToText(int64_t aValue);
TZTDataState StrToIntDataState(StringView text, int32_t& aValue);
void MoveChars(const Char* aSource, Char* aDest, size_t aCount);
void MoveBytes(void* aDest, const void* aSource, size_t aCount);

// Format that gives the template itself back when it does not fit its
// arguments (errors other than the framework's exceptions pass on).
String FormatSafe(StringView aFormat, std::span<const TVarRec> aArgs);
String FormatSafe(StringView aFormat, std::initializer_list<TVarRec> aArgs);
String FormatSafe(StringView aFormat, const std::vector<TVarRec>& aArgs);
String FormatSafeFS(StringView aFormat, std::span<const TVarRec> aArgs, const TFormatSettings& aSettings);
String FormatSafeFS(StringView aFormat, std::initializer_list<TVarRec> aArgs, const TFormatSettings& aSettings);
// FormatFloat, or the plain float text when the picture fails.
String FormatFloatSafe(StringView aFormat, double aValue);

}  // namespace zt
