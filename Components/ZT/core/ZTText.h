// The framework's text toolbox: case-insensitive search through one
// process-wide upper-case table, the replace engine that every replace of
// the framework ends in, wildcard and quote-aware search, marked-block
// removal and small replace helpers. Positions are 1-based; 0 is "not
// found" unless a routine says otherwise.
#pragma once
#include <bitset>
#include <cstdint>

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

}  // namespace zt
