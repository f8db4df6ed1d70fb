/*
 * Text helpers over StringView and String: case-insensitive search, replacement, delimited-list
 * editing, quoting, padding and safe formatting. Case-insensitive searches read a 65536-entry
 * upper-case table that is built once on first use. FastStringReplace is the replacement engine
 * behind the br-tag, percent-field, CR/LF, unquote and text-field helpers. The list helpers split
 * with NonEmptyItems and test membership with IsInDelimitedList, which wraps both item and list in
 * separators and searches with PosTextEx. Public search results are 1-based positions, with 0 for
 * no match, except PosWildcardQ, which gives -1. Apart from the table, a few function-local
 * constant sets and the global FormatSettings read by the safe formatters, nothing is shared, and
 * calls need no order.
 */
#include "ZTText.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <vector>

#include "ZTConsts.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Filled once at start-up from the platform's case table, so searching
// reads one array instead of calling the case mapping per character.
struct TWideUpCaseTable {
  // One entry per code from 0 to 65535; lookups index it by the character value itself.
  std::array<Char, 65536> up{};
  TWideUpCaseTable() {
    for (uint32_t c = 0; c < 65536; ++c) up[c] = UpCaseChar(static_cast<Char>(c));
  }
};
// Built on first use, so start-up code of other units can search too.
const Char* UpT() {
  // A function-local static is initialised exactly once, and C++ makes that first initialisation
  // thread-safe, so concurrent first searches do not race on building the table.
  static const TWideUpCaseTable table;
  return table.up.data();
}

inline Char Up(Char c) { return UpT()[c]; }

// Folds only a to z by subtracting 32, so 'q' (113) becomes 'Q' (81); every other character,
// accented letters included, passes through unchanged.
inline Char AsciiUp(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }

// Equal only when the lengths match and each pair agrees after ASCII folding, so non-ASCII letters
// must match exactly.
bool SameTextAscii(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUp(a[i]) != AsciiUp(b[i])) return false;
  return true;
}

// 0-based index of the first case-insensitive occurrence at or after from,
// npos when none. upSub is already upper-cased.
size_t FindIC(StringView upSub, StringView text, size_t from) {
  // An empty needle gives npos rather than a match at from.
  const size_t m = upSub.size(), n = text.size();
  if (m == 0 || m > n) return StringView::npos;
  const Char* up = UpT();
  const Char first = upSub[0];
  // Plain scan: test the first upper-cased character, then extend k while characters agree; a from
  // past n - m skips the loop and yields npos. Example: upSub "BC", text "abcbc", from 2 gives 3.
  for (size_t i = from; i + m <= n; ++i) {
    if (up[text[i]] != first) continue;
    size_t k = 1;
    while (k < m && up[text[i + k]] == upSub[k]) ++k;
    if (k == m) return i;
  }
  return StringView::npos;
}

// Copies s and maps each character through the table, so a needle is upper-cased once before
// FindIC scans with it.
String UpTable(StringView s) {
  const Char* up = UpT();
  String r(s);
  for (auto& c : r) c = up[c];
  return r;
}

// Start positions of matches, the first 16 kept on the stack; the heap part
// grows by half its size.
class TPosArray {
 public:
  // Fills the 16 stack slots first; only the 17th and later positions touch the vector, whose
  // capacity steps 24, 36, 54 and so on because each reservation adds half the current capacity.
  void Add(size_t p) {
    if (fCount < kStack) {
      fStack[fCount++] = p;
      return;
    }
    if (fHeap.size() == fHeap.capacity()) fHeap.reserve(fHeap.empty() ? kStack + kStack / 2 : fHeap.capacity() + fHeap.capacity() / 2);
    fHeap.push_back(p);
    ++fCount;
  }
  size_t Count() const { return fCount; }
  // Indexes below 16 read the stack slots, higher ones the vector shifted by 16; callers keep i
  // below Count().
  size_t operator[](size_t i) const { return i < kStack ? fStack[i] : fHeap[i - kStack]; }

 private:
  static constexpr size_t kStack = 16;
  size_t fStack[kStack];
  std::vector<size_t> fHeap;
  // Total positions held across both stores.
  size_t fCount = 0;
};

}  // namespace

// Exposes the cached table lookup, so other units get the same mapping as the searches here.
Char WideUpCaseChar(Char c) { return Up(c); }

// ---- Search -----------------------------------------------------------------

int PosTextEx(StringView sub, StringView text, int offset) {
  // offset is 1-based. Example: sub "B", text "abcb", offset 3 starts at index 2, finds index 3
  // and returns 4.
  if (sub.empty() || text.empty() || offset < 1) return 0;
  // An offset past the last character gives 0 before any search.
  if (static_cast<size_t>(offset) > text.size()) return 0;
  size_t p = FindIC(UpTable(sub), text, static_cast<size_t>(offset - 1));
  return p == StringView::npos ? 0 : static_cast<int>(p) + 1;
}

namespace {
// Shared backward scan for both last-position searches; eq decides whether two characters match.
template <class Eq>
int LastPosBy(StringView sub, StringView text, int aLimit, Eq eq) {
  const int64_t n = static_cast<int64_t>(text.size()), m = static_cast<int64_t>(sub.size());
  if (m == 0 || n == 0) return 0;
  // aLimit is the 1-based position a match may end at, at most; zero, negative or past the text
  // means the whole text. Example: sub "bc", text "abcabc": aLimit 0 tries end 6, start index 4,
  // and returns 5; aLimit 4 tries ends 4 then 3 and returns 2.
  int64_t end = (aLimit <= 0 || aLimit > n) ? n : aLimit;
  // end counts down, so the rightmost match is found first; the loop stops once fewer than m
  // characters remain before end.
  for (; end >= m; --end) {
    const int64_t start = end - m;  // 0-based
    int64_t k = 0;
    while (k < m && eq(text[static_cast<size_t>(start + k)], sub[static_cast<size_t>(k)])) ++k;
    if (k == m) return static_cast<int>(start) + 1;
  }
  return 0;
}
}  // namespace

int LastPosTextEx(StringView sub, StringView text, int aLimit) {
  const Char* up = UpT();
  // Both characters go through the table, so the needle needs no upper-casing beforehand.
  return LastPosBy(sub, text, aLimit, [up](Char a, Char b) { return up[a] == up[b]; });
}

int LastPosEx(StringView sub, StringView text, int aLimit) {
  return LastPosBy(sub, text, aLimit, [](Char a, Char b) { return a == b; });
}

// An empty needle counts as absent, unlike the standard find, which reports it at position 0.
bool HasSubStr(StringView sub, StringView text) { return !sub.empty() && text.find(sub) != StringView::npos; }

// Case-insensitive through the table; an empty sub or text gives false.
bool HasSubText(StringView sub, StringView text) { return PosTextEx(sub, text, 1) > 0; }

// Compares through the full table, so non-ASCII letters fold too; an empty prefix, or one longer
// than text, gives false.
bool StartsWithIC(StringView text, StringView prefix) {
  if (prefix.empty() || prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Up(text[i]) != Up(prefix[i])) return false;
  return true;
}

// An empty prefix is false in both modes; the case-sensitive substr is shorter when text is
// shorter, so an over-long prefix fails the comparison.
bool StartsWithEx(StringView text, StringView prefix, bool aIgnoreCase) {
  if (prefix.empty()) return false;
  if (aIgnoreCase) return StartsWithIC(text, prefix);
  return text.substr(0, prefix.size()) == prefix;
}

// Unlike StartsWithEx, an empty suffix is true, and the ignore-case branch folds only ASCII
// letters. When text is shorter than suffix, tail is the whole text and the size check fails.
bool EndsWithEx(StringView text, StringView suffix, bool aIgnoreCase) {
  if (suffix.empty()) return true;
  StringView tail = text.substr(text.size() > suffix.size() ? text.size() - suffix.size() : 0);
  return aIgnoreCase ? SameTextAscii(tail, suffix) : tail == suffix;
}

// The prefix test folds ASCII only; on success the prefix is erased in place, otherwise text is
// left unchanged.
bool StripPrefixText(String& text, StringView prefix) {
  if (prefix.empty() || text.size() < prefix.size()) return false;
  if (!SameTextAscii(StringView(text).substr(0, prefix.size()), prefix)) return false;
  text.erase(0, prefix.size());
  return true;
}

// Mirrors StripPrefixText at the end of text.
bool StripSuffixText(String& text, StringView suffix) {
  if (suffix.empty() || text.size() < suffix.size()) return false;
  if (!SameTextAscii(StringView(text).substr(text.size() - suffix.size()), suffix)) return false;
  text.erase(text.size() - suffix.size());
  return true;
}

// Strips the prefix first, then the suffix on what remains, so "xx" with affix "x" ends empty,
// while "x" alone loses it as a prefix and the suffix then no longer fits.
void StripAffixText(String& text, StringView affix) {
  StripPrefixText(text, affix);
  StripSuffixText(text, affix);
}

// The copying variants leave the caller's text untouched and return the stripped result.
String StripPrefixTextCopy(StringView text, StringView prefix) {
  String r(text);
  StripPrefixText(r, prefix);
  return r;
}

String StripSuffixTextCopy(StringView text, StringView suffix) {
  String r(text);
  StripSuffixText(r, suffix);
  return r;
}

String StripAffixTextCopy(StringView text, StringView affix) {
  String r(text);
  StripAffixText(r, affix);
  return r;
}

// ---- Replace ----------------------------------------------------------------

String FastStringReplace(StringView aSource, StringView aOld, StringView aNew, TReplaceFlags aFlags) {
  // An empty source always yields an empty string; an empty old text, or one longer than the
  // source, returns the source as is.
  if (aSource.empty()) return String();
  if (aOld.empty() || aSource.size() < aOld.size()) return String(aSource);
  const bool ignoreCase = aFlags.Contains(rfIgnoreCase);
  const bool all = aFlags.Contains(rfReplaceAll);

  // Single-character swap on a copy: with ignoreCase both sides go through the table, so replacing
  // "a" by "x" turns "BAnana" into "Bxnxnx"; the new character is written exactly as given.
  if (all && aOld.size() == 1 && aNew.size() == 1) {
    String r(aSource);
    const Char* up = UpT();
    const Char from = ignoreCase ? up[aOld[0]] : aOld[0], to = aNew[0];
    for (size_t i = r.size(); i-- > 0;) {
      if ((ignoreCase ? up[r[i]] : r[i]) == from) r[i] = to;
    }
    return r;
  }

  // Upper-cased once here, because FindIC expects its needle already upper-cased.
  const String upOld = ignoreCase ? UpTable(aOld) : String();
  auto find = [&](size_t from) {
    return ignoreCase ? FindIC(upOld, aSource, from) : aSource.find(aOld, from);
  };

  // No match returns the source unchanged before any positions are stored.
  size_t p = find(0);
  if (p == StringView::npos) return String(aSource);
  // Replace-first: the reserve is exact, since one old text is swapped for one new.
  if (!all) {
    String r;
    r.reserve(aSource.size() - aOld.size() + aNew.size());
    r.append(aSource.substr(0, p)).append(aNew).append(aSource.substr(p + aOld.size()));
    return r;
  }

  // Positions are collected first so the result can be reserved at its final size; each search
  // resumes after the previous match, so matches never overlap. Example: "aaaa" with "aa" to "b"
  // gives positions 0 and 2 and the result "bb".
  TPosArray positions;
  while (p != StringView::npos) {
    positions.Add(p);
    p = find(p + aOld.size());
  }
  // Final length is source + count * (new - old), computed signed because a shorter new text makes
  // the difference negative; for the example above, 4 + 2 * (1 - 2) = 2.
  const int64_t len = static_cast<int64_t>(aSource.size()) +
                      static_cast<int64_t>(positions.Count()) *
                          (static_cast<int64_t>(aNew.size()) - static_cast<int64_t>(aOld.size()));
  String r;
  r.reserve(static_cast<size_t>(len));
  size_t from = 0;
  // Copies the gap before each match, then the new text, and moves past the old text.
  for (size_t i = 0; i < positions.Count(); ++i) {
    r.append(aSource.substr(from, positions[i] - from)).append(aNew);
    from = positions[i] + aOld.size();
  }
  r.append(aSource.substr(from));
  return r;
}

namespace {
// Translates the flag bits into the set type; bits other than the two tested are ignored.
TReplaceFlags FlagsOfByte(uint8_t aFlags) {
  TReplaceFlags f;
  if (aFlags & srfReplaceAll) f.Include(rfReplaceAll);
  if (aFlags & srfIgnoreCase) f.Include(rfIgnoreCase);
  return f;
}
const TReplaceFlags kAllIC{rfReplaceAll, rfIgnoreCase};
const TReplaceFlags kAll{rfReplaceAll};
}  // namespace

// Both byte-flag entries forward to FastStringReplace with the same translated flags.
String StringReplaceFlags(StringView aSource, StringView aOld, StringView aNew, uint8_t aFlags) {
  return FastStringReplace(aSource, aOld, aNew, FlagsOfByte(aFlags));
}

String StringReplaceFlagsEx(StringView aSource, StringView aOld, StringView aNew, uint8_t aFlags) {
  return FastStringReplace(aSource, aOld, aNew, FlagsOfByte(aFlags));
}

// Each of the four spellings is replaced everywhere, case-insensitively, in turn; none contains
// another, so the order does not change the result.
void ReplaceBrTags(String& text, StringView aReplacement) {
  for (StringView tag : {u"<br>", u"</br>", u"<br/>", u"<br />"})
    text = FastStringReplace(text, tag, aReplacement, kAllIC);
}

String ReplaceBrTagsCopy(StringView text, StringView aReplacement) {
  String r(text);
  ReplaceBrTags(r, aReplacement);
  return r;
}

// Replaces each CR and each LF separately, so "a\r\nb" with "|" becomes "a||b", where
// ReplaceLineBreaks gives "a|b".
String ReplaceCrLfChars(StringView text, StringView aReplacement) {
  String r = FastStringReplace(text, u"\r", aReplacement, kAll);
  return FastStringReplace(r, u"\n", aReplacement, kAll);
}

// A CR followed by LF counts as one break; a lone CR or LF also counts as one.
String ReplaceLineBreaks(StringView text, StringView aReplacement) {
  String r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c == u'\r') {
      // ++i skips the LF of a CRLF pair.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      r.append(aReplacement);
    } else if (c == u'\n') {
      r.append(aReplacement);
    } else {
      r.push_back(c);
    }
  }
  return r;
}

// Line breaks are handled first, then the br tags on the result.
String ReplaceLineBreaksAndBr(StringView text, StringView aReplacement) {
  String r = ReplaceLineBreaks(text, aReplacement);
  ReplaceBrTags(r, aReplacement);
  return r;
}

// The name is enclosed in percent signs and matched case-insensitively everywhere, so name "pos"
// also replaces "%POS%" and "%Pos%".
String ReplacePercentField(StringView text, StringView aName, StringView aValue) {
  String field = u"%" + String(aName) + u"%";
  return FastStringReplace(text, field, aValue, kAllIC);
}

void ReplacePercentFieldInPlace(String& text, StringView aName, StringView aValue) {
  text = ReplacePercentField(text, aName, aValue);
}

// Any case-insensitive occurrence of LASTTEXT, with or without percent signs, selects the macro
// branch, where only %LASTTEXT% is substituted and aPrevious is kept. Otherwise the text becomes
// both the result and the new aPrevious, so the next macro sees the last text that had none.
void ApplyLastTextMacro(StringView text, String& aResult, String& aPrevious) {
  if (HasSubText(u"LASTTEXT", text)) {
    aResult = ReplacePercentField(text, u"LASTTEXT", aPrevious);
  } else {
    aResult = String(text);
    aPrevious = String(text);
  }
}

// Characters below 32 become aReplacement; with aAllControls false, tab (9), line feed (10) and
// carriage return (13) are kept.
String ReplaceControlChars(StringView text, bool aAllControls, StringView aReplacement) {
  String r;
  r.reserve(text.size());
  for (Char c : text) {
    const bool kept = !aAllControls && (c == 9 || c == 10 || c == 13);
    if (c < 32 && !kept)
      r.append(aReplacement);
    else
      r.push_back(c);
  }
  return r;
}

String ReplaceControlCharsUnderscore(StringView text) { return ReplaceControlChars(text, false, u"_"); }

// Only characters below 256 fit the set; others are not added.
TSysCharSet CharSetOf(StringView chars) {
  TSysCharSet s;
  for (Char c : chars)
    if (c < 256) s.set(c);
  return s;
}

// A character stays when its membership equals aKeepMember; otherwise aReplacement is written, and
// an empty replacement deletes it.
String FilterCharsBySet(StringView text, const TSysCharSet& aSet, StringView aReplacement, bool aKeepMember) {
  String r;
  r.reserve(text.size());
  for (Char c : text) {
    if (CharInSet(c, aSet) == aKeepMember)
      r.push_back(c);
    else
      r.append(aReplacement);
  }
  return r;
}

// aChoice true also keeps plus and minus signs; both sets are built once, on the first call.
String FilterCharsByChoice(StringView text, bool aChoice, StringView aReplacement) {
  static const TSysCharSet kDigitsSign = CharSetOf(u"0123456789+-");
  static const TSysCharSet kDigits = CharSetOf(u"0123456789");
  return FilterCharsBySet(text, aChoice ? kDigitsSign : kDigits, aReplacement, true);
}

// ---- Wildcards and quotes ---------------------------------------------------

int PosWildcardQ(StringView aPattern, StringView text, bool aCaseSensitive, int aStart) {
  // '?' in the pattern stands for any single character; no match gives -1, not 0.
  if (aPattern.empty() || text.empty()) return -1;
  if (aStart < 1) aStart = 1;
  if (static_cast<size_t>(aStart) > text.size()) return -1;
  String pat, txt;
  // Both sides are upper-cased into local copies, and the views are re-pointed at them.
  if (!aCaseSensitive) {
    pat = UpCase(aPattern);
    txt = UpCase(text);
    aPattern = pat;
    text = txt;
  }
  const size_t m = aPattern.size(), n = text.size();
  // Scans from aStart - 1 for a window where every pattern character is '?' or equal.
  for (size_t i = static_cast<size_t>(aStart - 1); i + m <= n; ++i) {
    size_t k = 0;
    while (k < m && (aPattern[k] == u'?' || aPattern[k] == text[i + k])) ++k;
    if (k == m) return static_cast<int>(i) + 1;
  }
  return -1;
}

bool MatchesWildcardMask(StringView aMask, StringView text, bool aCaseSensitive) {
  // The mask is cut at each '*'; empty pieces are skipped, and p carries the position of the last
  // matched piece into the next search.
  const int n = PieceCount(aMask, u"*", false);
  const int64_t len = static_cast<int64_t>(text.size());
  int p = 1;
  for (int i = 1; i <= n; ++i) {
    String piece;
    GetPiece(aMask, u"*", i, piece);
    if (piece.empty()) continue;
    p = PosWildcardQ(piece, text, aCaseSensitive, p);
    const int64_t plen = static_cast<int64_t>(piece.size());
    bool ok;
    // With no star the piece must cover the whole text; the first piece must start at 1, the last
    // must end at the last character, and middle pieces need only be found. Example: mask "a*d" on
    // "abcd" gives p 1 for "a", then finds "d" at 4, which equals 4 - 1 + 1.
    if (n == 1)
      ok = p == 1 && len == plen;
    else if (i == 1)
      ok = p == 1;
    else if (i == n)
      ok = p > 0 && p == len - plen + 1;  // a piece longer than the text never matches
    else
      ok = p > 0;
    if (!ok) return false;
  }
  return true;
}

// Each quote character flips the inside state and is never a match start; a match counts only when
// its state equals aInside, and scanning begins as outside at aStart. Example: sub ",", text
// a,"b,c" and quote '"' give 2 with aInside false and 5 with aInside true.
int PosOutsideQuoteChar(StringView sub, StringView text, Char aQuote, bool aInside, int aStart) {
  if (sub.empty() || aStart < 1) return 0;
  const int64_t n = static_cast<int64_t>(text.size()), m = static_cast<int64_t>(sub.size());
  bool inside = false;
  for (int64_t i = aStart - 1; i + m <= n; ++i) {
    if (text[static_cast<size_t>(i)] == aQuote) {
      inside = !inside;
      continue;
    }
    if (inside == aInside && text.substr(static_cast<size_t>(i), sub.size()) == sub) return static_cast<int>(i) + 1;
  }
  return 0;
}

// aCount returns the number of blocks removed; each block runs from a start marker through the end
// marker after it, both markers included.
String DeleteMarkedBlocks(StringView text, StringView aStartMarker, StringView aEndMarker, int& aCount, Char aQuote) {
  aCount = 0;
  if (aStartMarker.empty() || aEndMarker.empty()) return String(text);
  if (text.empty()) return String();
  // With a non-zero quote character, markers inside quotes are ignored.
  auto find = [&](StringView sub, int from) {
    return aQuote != 0 ? PosOutsideQuoteChar(sub, text, aQuote, false, from) : Pos(sub, text, from);
  };
  String r;
  r.reserve(text.size());
  int index = 1;
  const int len = static_cast<int>(text.size());
  // Example: "a[x]b[y]c" with markers "[" and "]" keeps "a", "b" and "c" and sets aCount to 2.
  for (;;) {
    const int s = find(aStartMarker, index);
    if (s == 0) {
      r.append(text.substr(static_cast<size_t>(index - 1)));
      break;
    }
    r.append(text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(s - index)));
    const int e = find(aEndMarker, s + static_cast<int>(aStartMarker.size()));
    // With a start marker but no end, the text from that marker on is left out of the result.
    if (e == 0) break;
    ++aCount;
    index = e + static_cast<int>(aEndMarker.size());
    // Stops when the end marker closed the text, so no empty tail is appended.
    if (index > len) break;
  }
  return r;
}

String CopyFromMarkerToMarker(StringView text, StringView aStartMarker, StringView aEndMarker) {
  // Both markers must be present, and the end is searched only after the start marker; otherwise
  // the result is empty.
  const int s = Pos(aStartMarker, text, 1);
  if (s == 0) return String();
  const int e = Pos(aEndMarker, text, s + static_cast<int>(aStartMarker.size()));
  if (e == 0) return String();
  return Copy(text, s, e - s + 1);
}

// ---- Delimited lists --------------------------------------------------------

namespace {

// The non-empty items of a delimited text, in order.
std::vector<String> NonEmptyItems(StringView text, StringView aSep) {
  // Example: "a,,b," with "," yields "a" and "b"; an empty separator yields the whole text as one
  // item.
  std::vector<String> items;
  if (text.empty()) return items;
  if (aSep.empty()) {
    items.emplace_back(text);
    return items;
  }
  size_t start = 0;
  for (;;) {
    const size_t p = text.find(aSep, start);
    // The last item runs to the end of the text when no further separator follows.
    const StringView item = text.substr(start, p == StringView::npos ? StringView::npos : p - start);
    if (!item.empty()) items.emplace_back(item);
    if (p == StringView::npos) break;
    start = p + aSep.size();
  }
  return items;
}

// Surrounds the trimmed text with the separator, so a plain substring search matches only whole
// items.
String Wrapped(StringView aSep, StringView text) { return String(aSep) + Trim(text) + String(aSep); }

}  // namespace

// Case-insensitive whole-item test: item " b " in "a,B,c" looks for ",b," in ",a,B,c," and
// succeeds. Spaces around inner list items are not trimmed, so "b" is not found in "a, b".
bool IsInDelimitedList(StringView aItem, StringView aList, StringView aSep) {
  if (aList.empty()) return false;
  return PosTextEx(Wrapped(aSep, aItem), Wrapped(aSep, aList), 1) > 0;
}

// Same wrapping, exact case.
bool IsInDelimitedListCS(StringView aItem, StringView aList, StringView aSep) {
  if (aList.empty()) return false;
  return Wrapped(aSep, aList).find(Wrapped(aSep, aItem)) != String::npos;
}

// Folds ASCII only; an empty array gives false.
bool MatchTextInArray(StringView text, const TArrayOfStr& aArray) {
  for (const auto& s : aArray)
    if (SameTextAscii(text, s)) return true;
  return false;
}

// Finds aName among name-value pairs; a name present without a value gives true and an empty
// aValue. Example: "a=1,b=2" with name "B" builds ",a=1,b=2=", finds ",B=" at 5 and reads from
// index 7 to the end, giving "2".
bool GetListItemValue(StringView aName, StringView aList, String& aValue, StringView aValueSep, StringView aListSep) {
  aValue.clear();
  if (aList.empty() || aValueSep.empty()) return false;
  const String list = String(aListSep) + Trim(aList);
  // The value separator after the list lets a last bare name be found too;
  // it never becomes part of a value.
  const String wrapped = list + String(aValueSep);
  const String key = String(aListSep) + String(aName) + String(aValueSep);
  const int p = PosTextEx(key, wrapped, 1);
  if (p > 0) {
    const size_t from = static_cast<size_t>(p - 1) + key.size();
    // A match on the appended value separator lies at the end of list, so the value stays empty.
    if (from < list.size()) {
      // An empty list separator lets the value run to the end of the list.
      size_t to = aListSep.empty() ? StringView::npos : list.find(aListSep, from);
      if (to == String::npos) to = list.size();
      aValue = list.substr(from, to - from);
    }
    return true;
  }
  // Without a name-separator match, a bare item still counts, as "b" does in "a=1,b,c".
  return IsInDelimitedList(aName, aList, aListSep);
}

// A trailing separator is removed first so that appends do not create an empty item; the leading
// separator added to an empty list is stripped at the end. Example: list "a,b," with items "b,c"
// gives "a,b,c".
void AddMissingToList(StringView aItems, String& aList, StringView aSep) {
  StripSuffixText(aList, aSep);
  for (const auto& item : NonEmptyItems(aItems, aSep)) {
    // The list grows as items are added, so an item repeated in aItems is added only once.
    if (!IsInDelimitedList(item, aList, aSep)) aList += String(aSep) + item;
  }
  StripPrefixText(aList, aSep);
  StripSuffixText(aList, aSep);
}

// The list is rebuilt from its non-empty items, so empty items and stray separators also
// disappear.
void RemoveItemsFromList(StringView aItems, String& aList, StringView aSep) {
  String r;
  for (const auto& item : NonEmptyItems(aList, aSep)) {
    if (IsInDelimitedList(item, aItems, aSep)) continue;
    if (!r.empty()) r += aSep;
    r += item;
  }
  aList = r;
}

String RemoveItemsFromListCopy(StringView aItems, StringView aList, StringView aSep) {
  String r(aList);
  RemoveItemsFromList(aItems, r, aSep);
  return r;
}

String AddOrRemoveListItemsCopy(StringView aItems, StringView aList, StringView aSep, bool aAdd) {
  String r(aList);
  if (aAdd)
    AddMissingToList(aItems, r, aSep);
  else
    RemoveItemsFromList(aItems, r, aSep);
  return r;
}

// Each item is classified against the list as it stands before any change; present ones are then
// removed and absent ones added. Example: list "a,b" toggled with "b,c" gives "a,c".
void ToggleListItems(StringView aItems, String& aList, StringView aSep) {
  String held, missing;
  for (const auto& item : NonEmptyItems(aItems, aSep)) {
    String& group = IsInDelimitedList(item, aList, aSep) ? held : missing;
    if (!group.empty()) group += aSep;
    group += item;
  }
  if (!held.empty()) RemoveItemsFromList(held, aList, aSep);
  if (!missing.empty()) AddMissingToList(missing, aList, aSep);
}

// Prepending aPrefix lets an operator at the very start count. Example: prefix "," and text "+x"
// give ",+x", which contains ",+".
bool HasListOperator(StringView aListText, StringView aPrefix) {
  const String text = String(aPrefix) + String(aListText);
  for (Char op : {u'=', u'+', u'-', u'*'}) {
    if (text.find(String(aPrefix) + op) != String::npos) return true;
  }
  return false;
}

// A leading '=' empties the list before the rest applies. Pieces are split by aSep, but items
// inside a piece are always comma-separated. Example: list "a,b" with "+c;-a" and separator ";"
// becomes "b,c".
void ApplyListOperators(StringView aOperators, String& aList, StringView aSep) {
  if (aOperators.empty()) return;
  if (aOperators[0] == u'=') {
    aList.clear();
    aOperators.remove_prefix(1);
  }
  const int n = PieceCount(aOperators, aSep, false);
  for (int i = 1; i <= n; ++i) {
    String piece;
    GetPiece(aOperators, aSep, i, piece);
    if (piece.empty()) continue;
    const StringView rest = StringView(piece).substr(1);
    switch (piece[0]) {
      case u'*': ToggleListItems(rest, aList, u","); break;
      case u'+': AddMissingToList(rest, aList, u","); break;
      case u'-': RemoveItemsFromList(rest, aList, u","); break;
      // A piece without an operator character is added whole, its first character included.
      default: AddMissingToList(piece, aList, u","); break;
    }
  }
}

String ApplyListOperatorsCopy(StringView aOperators, StringView aList, StringView aSep) {
  String r(aList);
  ApplyListOperators(aOperators, r, aSep);
  return r;
}

// ---- Boolean words ----------------------------------------------------------

bool TryTextToBool(StringView text, bool& aValue) {
  // Words are compared after trimming, folding ASCII only; any other text returns false and leaves
  // aValue unchanged.
  static const TArrayOfStr kTrue{u"-1", u"1", u"true", u"ano", u"yes"};
  static const TArrayOfStr kFalse{u"0", u"false", u"ne", u"no", u"not"};
  const String t = Trim(text);
  if (MatchTextInArray(t, kTrue)) {
    aValue = true;
    return true;
  }
  if (MatchTextInArray(t, kFalse)) {
    aValue = false;
    return true;
  }
  return false;
}

// aDefault is used whenever the text matches neither word list.
bool TextToBoolDef(StringView text, bool aDefault) {
  bool v;
  return TryTextToBool(text, v) ? v : aDefault;
}

String BoolToStr10(bool aValue) { return aValue ? u"1" : u"0"; }

String BoolToStrEx(bool aValue, StringView aTrueText, StringView aFalseText) {
  return String(aValue ? aTrueText : aFalseText);
}

// Removes one leading '!' and reports whether it was there, so "!!x" becomes "!x".
bool StripNegationMark(String& text) {
  if (text.empty() || text[0] != u'!') return false;
  text.erase(0, 1);
  return true;
}

// ---- Quoting ----------------------------------------------------------------

String QuoteWithChar(StringView text, Char aQuote, bool aOnlyIfContained) {
  // A zero quote character leaves the text as is. Embedded quotes are doubled, so ab'c with '
  // becomes 'ab''c'. With aOnlyIfContained, text without the quote character is returned unquoted.
  if (aQuote == 0) return String(text);
  if (aOnlyIfContained && text.find(aQuote) == StringView::npos) return String(text);
  String r;
  // The reserve covers the two enclosing quotes; doubled inner quotes grow the string beyond it.
  r.reserve(text.size() + 2);
  r.push_back(aQuote);
  for (Char c : text) {
    r.push_back(c);
    if (c == aQuote) r.push_back(c);
  }
  r.push_back(aQuote);
  return r;
}

String QuoteSingle(StringView text) { return QuoteWithChar(text, u'\''); }

// A double quote, a space, or text that is empty or only blanks after Trim all need quoting.
bool NeedsQuoting(StringView text) {
  return text.find(u'"') != StringView::npos || text.find(u' ') != StringView::npos || Trim(text).empty();
}

String QuoteIfNeeded(StringView text) { return NeedsQuoting(text) ? QuoteWithChar(text, u'"') : String(text); }

// Works on the trimmed text, but text that does not qualify is returned untrimmed. It needs at
// least two quote lengths, so a lone quote is returned as is. Example: "a""b" with a double quote
// gives a"b.
String UnquoteText(StringView text, StringView aQuote) {
  const String t = Trim(text);
  if (aQuote.empty() || t.size() < 2 * aQuote.size()) return String(text);
  const StringView tv(t);
  if (tv.substr(0, aQuote.size()) != aQuote || tv.substr(tv.size() - aQuote.size()) != aQuote) return String(text);
  const StringView inner = tv.substr(aQuote.size(), tv.size() - 2 * aQuote.size());
  return FastStringReplace(inner, String(aQuote) + String(aQuote), aQuote, TReplaceFlags{rfReplaceAll});
}

String UnquoteDoubleQuotes(StringView text) { return UnquoteText(text, u"\""); }

// The value is prepared first and the qualifier decision is made on the prepared value, so
// trimming can remove spaces that would otherwise force quoting.
String TToTextFieldBase::ToTextFieldEx(StringView aWhat, bool aOldHasTextQual) {
  const String prepared = DoPrepareValue(aWhat);
  return DoGetWithTextQual(prepared, aOldHasTextQual);
}

// Trim runs before the CRLF change; each CRLF becomes a single CR.
String TToTextField::DoPrepareValue(StringView aWhat) {
  String v(aWhat);
  if (ToTextFieldStyles.Contains(ttfsTrim)) v = Trim(v);
  if (ToTextFieldStyles.Contains(ttfsConvertCRLF)) v = FastStringReplace(v, u"\r\n", u"\r", TReplaceFlags{rfReplaceAll});
  return v;
}

// Never beats AsOriginal, which reuses whether the old value was quoted; otherwise quoting follows
// Always, or a value holding the qualifier, the separator, or a space unless ttfsNoTxtQOnSpace is
// set.
String TToTextField::DoGetWithTextQual(StringView aValue, bool aOldHasTextQual) {
  bool quote;
  if (ToTextFieldStyles.Contains(ttfsTxtQNever))
    quote = false;
  else if (ToTextFieldStyles.Contains(ttfsTxtQAsOriginal))
    quote = aOldHasTextQual;
  else
    quote = ToTextFieldStyles.Contains(ttfsTxtQAlways) || aValue.find(TextFieldTextQual) != StringView::npos ||
            aValue.find(TextFieldSep) != StringView::npos ||
            (!ToTextFieldStyles.Contains(ttfsNoTxtQOnSpace) && aValue.find(u' ') != StringView::npos);
  // QuoteWithChar also doubles qualifiers inside the value.
  return quote ? QuoteWithChar(aValue, TextFieldTextQual) : String(aValue);
}

// ---- Padding and fixed width ------------------------------------------------

String RepeatToLength(StringView text, int aLength, int aMaximum, bool aSpaceIfEmpty) {
  // An empty unit gives an empty result unless aSpaceIfEmpty, in which case a single space is
  // repeated.
  String unit(text);
  if (unit.empty()) {
    if (!aSpaceIfEmpty) return String();
    unit = u" ";
  }
  // A non-negative aMaximum caps the length; a negative one means no cap.
  if (aMaximum >= 0 && aMaximum < aLength) aLength = aMaximum;
  if (aLength <= 0) return String();
  String r = unit;
  while (r.size() < static_cast<size_t>(aLength)) r += r;
  r.resize(static_cast<size_t>(aLength));
  return r;
}

String RepeatToLen(StringView text, int aLength, bool aSpaceIfEmpty) {
  return RepeatToLength(text, aLength, -1, aSpaceIfEmpty);
}

String ReplicateChar(Char c, int aLength) { return aLength > 0 ? String(static_cast<size_t>(aLength), c) : String(); }

String SpacesOf(int aCount) { return ReplicateChar(u' ', aCount); }

String UIntToStrPad(int aWidth, Char aPadChar, int aKeepLast, uint64_t aValue) {
  // A negative width is treated as 0.
  String r = Format(u"%" + IntToStr(aWidth < 0 ? 0 : aWidth) + u"u", {aValue});
  // Only leading spaces become aPadChar; the first non-space ends the swap. Example: 42 at width 5
  // with '0' gives "00042", and aKeepLast 3 then keeps "042".
  if (aPadChar != u' ') {
    for (auto& c : r) {
      if (c != u' ') break;
      c = aPadChar;
    }
  }
  // A negative aKeepLast keeps everything; otherwise leading characters are cut so only the last
  // aKeepLast remain.
  if (aKeepLast >= 0 && r.size() > static_cast<size_t>(aKeepLast)) r.erase(0, r.size() - static_cast<size_t>(aKeepLast));
  return r;
}

// aAlign 1 right-aligns, 2 centres, anything else left-aligns; the fill is repeated to the gap,
// with a space when the fill is empty.
String PadOrCutText(StringView text, int aWidth, int aAlign, StringView aFill, int aCutMode) {
  if (aWidth <= 0) return String();
  const int len = static_cast<int>(text.size());
  if (len == aWidth) return String(text);
  if (len < aWidth) {
    const int d = aWidth - len;
    const String pad = RepeatToLength(aFill, d, -1, true);
    switch (aAlign) {
      case 1: return pad + String(text);
      // Centring puts half the gap, rounded down, before the text and cuts the rest after it.
      // Example: "ab" to width 5 with fill "." gives ".ab..".
      case 2: return (pad.substr(0, static_cast<size_t>(d / 2)) + String(text) + pad).substr(0, static_cast<size_t>(aWidth));
      default: return String(text) + pad;
    }
  }
  // Over-long text is cut only when aCutMode is non-zero; modes 2, 3 and 4 keep the start, end or
  // middle, and other modes follow aAlign.
  if (aCutMode == 0) return String(text);
  const int e = len - aWidth;
  int align = aAlign;
  if (aCutMode == 2) align = 0;
  if (aCutMode == 3) align = 1;
  if (aCutMode == 4) align = 2;
  switch (align) {
    case 1: return String(text.substr(static_cast<size_t>(e)));
    // The middle cut drops half the excess, rounded down, from the front. Example: "abcdef" to
    // width 4 keeps "bcde".
    case 2: return String(text.substr(static_cast<size_t>(e / 2), static_cast<size_t>(aWidth)));
    default: return String(text.substr(0, static_cast<size_t>(aWidth)));
  }
}

// ---- Building ---------------------------------------------------------------

String WrapIfNotBlank(StringView text, StringView aPrefix, StringView aSuffix, StringView aDefault, bool aTrimTest) {
  // Empty text falls back to aDefault; a blank value comes back without prefix or suffix, so with
  // aTrimTest a run of spaces is returned as it was.
  const StringView v = text.empty() ? aDefault : text;
  const bool blank = aTrimTest ? Trim(v).empty() : v.empty();
  if (blank) return String(v);
  return String(aPrefix) + String(v) + String(aSuffix);
}

String PrefixIfNotBlank(StringView text, StringView aPrefix, bool aTrimTest) {
  return WrapIfNotBlank(text, aPrefix, u"", u"", aTrimTest);
}

String SuffixIfNotBlank(StringView text, StringView aSuffix, bool aTrimTest) {
  return WrapIfNotBlank(text, u"", aSuffix, u"", aTrimTest);
}

void SetDefaultIfEmpty(String& text, StringView aDefault) {
  if (text.empty()) text = String(aDefault);
}

String DefaultIfEmpty(StringView text, StringView aDefault) { return String(text.empty() ? aDefault : text); }

// aSep goes in only between existing content and new text; with aSkipEmpty false, empty text still
// adds a separator when aVar is not empty.
void AppendWithSep(String& aVar, StringView text, StringView aSep, bool aSkipEmpty) {
  if (aSkipEmpty && text.empty()) return;
  if (!aVar.empty()) aVar += aSep;
  aVar += text;
}

String ExceptionToText(StringView aPrefix, const Exception& E) {
  // The colon follows the prefix only when it is not blank, so an empty prefix yields just the
  // class name, a space and the message.
  return SuffixIfNotBlank(aPrefix, u":", true) + E.ClassName() + u" " + E.Message();
}

// Units step by 1024, and sizes below 1024 show as whole bytes. Example: 1536 gives 1.50 kB.
String ByteSizeToTextByIndex(int aFormatIndex, uint64_t aSize) {
  if (aSize < 1024) return UIntToStr(aSize) + u" B";
  double value;
  const char16_t* unit;
  if (aSize < (uint64_t(1) << 20)) {
    value = static_cast<double>(aSize) / 1024;
    unit = u"kB";
  } else if (aSize < (uint64_t(1) << 30)) {
    value = static_cast<double>(aSize) / (1 << 20);
    unit = u"MB";
  } else if (aSize < (uint64_t(1) << 40)) {
    // From gigabytes up, the size is first shifted down to units of 1 << 20 bytes before
    // conversion, so the bytes below that unit are dropped.
    value = static_cast<double>(aSize >> 20) / 1024;
    unit = u"GB";
  } else if (aSize < (uint64_t(1) << 50)) {
    value = static_cast<double>(aSize >> 20) / (1 << 20);
    unit = u"TB";
  } else {
    value = static_cast<double>(aSize >> 20) / (1 << 30);
    unit = u"PB";
  }
  // Index 1 appends the exact byte count; any other index gives the rounded value only.
  if (aFormatIndex == 1) return FormatSafe(u"%.2f %s (%d B)", {value, unit, aSize});
  return FormatSafe(u"%.2f %s", {value, unit});
}

String ProgressBarText(int64_t aPosition, int64_t aMaximum, StringView aTemplate, StringView aChars, int aWidth,
                       bool aWithNumbers) {
  // The appended "[I-]" supplies defaults by position: aChars may set the left end, fill, empty
  // cell and right end, and any it leaves out fall back to '[', 'I', '-' and ']'.
  const String c = String(aChars) + u"[I-]";
  if (aMaximum <= 0) return String();
  if (aPosition > aMaximum) aPosition = aMaximum;
  if (aPosition < 0) aPosition = 0;
  int inner = aWidth;
  // An end character that is a space takes no width and is trimmed away later.
  if (c[0] != u' ') --inner;
  if (c[3] != u' ') --inner;
  if (inner < 0) inner = 0;
  // Example: width 12 with the default ends leaves 10 inner cells; position 3 of 10 fills 3,
  // giving "[III-------]".
  int filled = static_cast<int>(std::nearbyint(static_cast<double>(aPosition) / static_cast<double>(aMaximum) * inner));
  filled = std::clamp(filled, 0, inner);
  String bar;
  bar.push_back(c[0]);
  bar.append(static_cast<size_t>(filled), c[1]);
  bar.append(static_cast<size_t>(inner - filled), c[2]);
  bar.push_back(c[3]);
  // Trim removes space end characters; with aWithNumbers, " 3 / 10" follows in the example.
  bar = Trim(bar);
  if (aWithNumbers) bar += u" " + IntToStr(aPosition) + u" / " + IntToStr(aMaximum);
  // With a template, %PROGR%, %POS% and %MAX% are replaced case-insensitively, in that order.
  if (aTemplate.empty()) return bar;
  String r = ReplacePercentField(aTemplate, u"PROGR", bar);
  r = ReplacePercentField(r, u"POS", IntToStr(aPosition));
  return ReplacePercentField(r, u"MAX", IntToStr(aMaximum));
}

namespace {
// Letters of any script count, as the platform's identifier test takes them.
bool IsIdentLetter(Char c) {
  // Beyond ASCII, a character counts when upper- or lower-casing changes it.
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_') return true;
  return c >= 0x80 && (UpCaseChar(c) != c || LowCaseChar(c) != c);
}
// The first character must be a letter or underscore; later ones may also be ASCII digits.
bool IsValidIdent(StringView text) {
  if (text.empty() || !IsIdentLetter(text[0])) return false;
  for (Char c : text.substr(1))
    if (!IsIdentLetter(c) && !(c >= u'0' && c <= u'9')) return false;
  return true;
}
}  // namespace

// Only the first dot splits; the part after it must itself be a plain identifier, so "a.b" passes
// and "a.b.c" fails.
bool IsValidIdentDotted(StringView text, bool aAllowDot) {
  if (!aAllowDot) return IsValidIdent(text);
  const size_t p = text.find(u'.');
  if (p == StringView::npos) return IsValidIdent(text);
  return IsValidIdent(text.substr(0, p)) && IsValidIdent(text.substr(p + 1));
}

int64_t SplitTrailingNumber(StringView text, String& aPrefix) {
  // k counts the digits at the end of text.
  size_t k = 0;
  while (k < text.size() && text[text.size() - 1 - k] >= u'0' && text[text.size() - 1 - k] <= u'9') ++k;
  // No trailing digits, or 18 or more after a non-empty prefix, leaves the whole text as prefix
  // and returns 0. Example: "item42" gives prefix "item" and 42.
  if (k == 0 || (k >= 18 && k < text.size())) {
    aPrefix = String(text);
    return 0;
  }
  aPrefix = String(text.substr(0, text.size() - k));
  int64_t v = 0;
  // A number too long for 64 bits gives 0.
  if (!TryStrToInt64(text.substr(text.size() - k), v)) v = 0;
  return v;
}

// ---- Copies and characters --------------------------------------------------

String CopyEx(StringView text, int aFrom, int aCount) {
  // A negative aCount is added to the length, and a negative aFrom counts from the end, -1 being
  // the last character. Example: "abcdef" with aFrom -2 and aCount -4 becomes Copy at 5 for 2.
  if (aCount == 0) return String();
  const int len = static_cast<int>(text.size());
  if (aCount < 0) aCount += len;
  if (aFrom < 0) aFrom += len + 1;
  return Copy(text, aFrom, aCount);
}

String CopyAfter(StringView text, int aCount, int aOffset) {
  // Skips aOffset characters, a negative offset counting as 0, then copies aCount from the next
  // one.
  if (aOffset < 0) aOffset = 0;
  return Copy(text, aOffset + 1, aCount);
}

String CopyFromEnd(StringView text, int aCount, int aOffsetFromEnd) {
  // end is the 1-based last character kept. Example: "abcdef" with aCount 2 and aOffsetFromEnd 1
  // gives end 5 and start 4, so "de".
  const int64_t end = static_cast<int64_t>(text.size()) - aOffsetFromEnd;  // 1-based, inclusive
  int64_t start = end - aCount + 1;
  if (aCount <= 0 || end < 1) return String();
  if (start < 1) start = 1;
  // A negative offset moves end past the text; the copy then runs from start to the end of the
  // text.
  if (end > static_cast<int64_t>(text.size())) return String(text.substr(static_cast<size_t>(start - 1)));
  return String(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(end - start + 1)));
}

// The index is 0-based; any index outside the text yields aDefault.
Char CharAtDef(StringView text, int aIndex0, Char aDefault) {
  return (aIndex0 >= 0 && static_cast<size_t>(aIndex0) < text.size()) ? text[static_cast<size_t>(aIndex0)] : aDefault;
}

Char CharAtPosDef(StringView text, int aPos, Char aDefault) { return CharAtDef(text, aPos - 1, aDefault); }

// aDistance 0 is the last character; an empty text yields aDefault.
Char CharFromEndDef(StringView text, Char aDefault, int aDistance) {
  return CharAtDef(text, static_cast<int>(text.size()) - 1 - aDistance, aDefault);
}

// A null pointer gives aDefault.
String StrFromPtrDef(const String* aText, StringView aDefault) { return aText ? *aText : String(aDefault); }

std::vector<Char> StrToCharArray(StringView text) { return std::vector<Char>(text.begin(), text.end()); }

String IntToDecText(int32_t aValue) { return IntToStr(aValue); }

String Int64ToText(int64_t aValue) { return IntToStr(aValue); }

// Any text that TryStrToInt rejects maps to xdsBadValue.
TZTDataState StrToIntDataState(StringView text, int32_t& aValue) {
  return TryStrToInt(text, aValue) ? xdsOK : xdsBadValue;
}

// memmove handles overlapping ranges; a zero count skips the call entirely.
void MoveChars(const Char* aSource, Char* aDest, size_t aCount) {
  if (aCount) std::memmove(aDest, aSource, aCount * sizeof(Char));
}

void MoveBytes(void* aDest, const void* aSource, size_t aCount) {
  if (aCount) std::memmove(aDest, aSource, aCount);
}

// When formatting throws an Exception, the format string itself is returned unformatted; other
// exception types propagate.
String FormatSafeFS(StringView aFormat, std::span<const TVarRec> aArgs, const TFormatSettings& aSettings) {
  try {
    return Format(aFormat, aArgs, aSettings);
  } catch (const Exception&) {
    return String(aFormat);
  }
}

// Wraps the list in a span, which views the arguments without copying them.
String FormatSafeFS(StringView aFormat, std::initializer_list<TVarRec> aArgs, const TFormatSettings& aSettings) {
  return FormatSafeFS(aFormat, std::span<const TVarRec>(aArgs.begin(), aArgs.size()), aSettings);
}

// Uses the global FormatSettings.
String FormatSafe(StringView aFormat, std::span<const TVarRec> aArgs) {
  return FormatSafeFS(aFormat, aArgs, FormatSettings);
}

String FormatSafe(StringView aFormat, std::initializer_list<TVarRec> aArgs) {
  return FormatSafe(aFormat, std::span<const TVarRec>(aArgs.begin(), aArgs.size()));
}

String FormatSafe(StringView aFormat, const std::vector<TVarRec>& aArgs) {
  return FormatSafe(aFormat, std::span<const TVarRec>(aArgs.data(), aArgs.size()));
}

// On an Exception, the value is written with FloatToStr and the global settings instead.
String FormatFloatSafe(StringView aFormat, double aValue) {
  try {
    return FormatFloat(aFormat, aValue);
  } catch (const Exception&) {
    return FloatToStr(aValue, FormatSettings);
  }
}

}  // namespace zt
