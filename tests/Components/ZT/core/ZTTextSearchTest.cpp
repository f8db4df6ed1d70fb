/*
 * Exercises the search-and-replace engine and the search helpers built around it. Replacement is
 * tried with every flag combination, and the Ex variant must agree with the plain one. Occurrence
 * counts are grown into the thousands. Positions are 1-based with 0 for no match, except in the
 * wildcard search, which returns -1. Prefix and suffix tests, affix stripping, and line-break,
 * tag, percent-field and control-character replacement follow, then wildcard search and masks,
 * quote-aware search and removal of marked blocks. Most rows are narrow UTF-8 literals converted
 * with S and compared through U8, so Czech letters exercise case folding beyond ASCII.
 */
#include <gtest/gtest.h>

#include "ZTText.h"

using namespace zt;

namespace {
// Shorthands for the srf flag combinations, stored as uint8_t to fit the table's flags field.
const uint8_t kAll = srfReplaceAll, kIC = srfIgnoreCase, kAllIC = srfReplaceAll | srfIgnoreCase;
}

TEST(ReplaceEngine, FlagCombinationsAndEdges) {
  // Without srfReplaceAll only the first match is replaced. In "aXbxc", case-sensitive "x" first
  // hits the lowercase x, giving "aXb-c", while ignoring case hits "X" first, giving "a-bxc".
  // Replaced text is never searched again, so "aaaa" with "aa" to "a" gives "aa". An empty search
  // text, or one longer than the source, leaves the source unchanged.
  struct Case {
    const char* source;
    const char* old;
    const char* repl;
    uint8_t flags;
    const char* expected;
  } cases[] = {
      // one-character path and the general path, every flag combination
      {"aXbxc", "x", "-", kAllIC, "a-b-c"},
      {"aXbxc", "x", "-", kAll, "aXb-c"},
      {"aXbxc", "x", "-", kIC, "a-bxc"},
      {"aXbxc", "x", "-", 0, "aXb-c"},
      {"aXbxc", "x", "--", kAllIC, "a--b--c"},
      {"aXbxc", "x", "", kAllIC, "abc"},
      {"aXbxc", "X", "-", kAll, "a-bxc"},
      // non-overlapping, never re-searched
      {"aaaa", "aa", "a", kAll, "aa"},
      {"aaa", "aa", "b", kAll, "ba"},
      {"abab", "ab", "abab", kAll, "abababab"},
      // empty inputs
      {"", "x", "y", kAllIC, ""},
      {"abc", "", "y", kAllIC, "abc"},
      {"ab", "abc", "y", kAllIC, "ab"},
      {"abc", "z", "y", kAllIC, "abc"},
      {"abc", "abc", "", kAll, ""},
      // Czech letters through the case table
      {"čaj Čaj ČAJ", "čaj", "tea", kAllIC, "tea tea tea"},
      {"řeka Řeka", "Ř", "r", kAllIC, "reka reka"},
      {"Žluťoučký kůň", "KŮŇ", "pes", kIC, "Žluťoučký pes"},
      {"á Á á", "á", "a", kAll, "a Á a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8(StringReplaceFlags(S(c.source), S(c.old), S(c.repl), c.flags)), c.expected)
        << c.source << " / " << c.old << " / " << int(c.flags);
    // Checked on every row, so the two implementations must stay in step for all flag
    // combinations.
    EXPECT_EQ(StringReplaceFlagsEx(S(c.source), S(c.old), S(c.repl), c.flags),
              StringReplaceFlags(S(c.source), S(c.old), S(c.repl), c.flags));
  }
}

TEST(ReplaceEngine, ManyOccurrencesGrowPastTheStackPositions) {
  // The source is n copies of "ab." and every copy must be replaced. The counts sit next to 16 and
  // 24, with a large 1000 as well.
  for (int n : {15, 16, 17, 24, 25, 37, 1000}) {
    String src, expected;
    for (int i = 0; i < n; ++i) {
      src += u"ab.";
      expected += u"X.";
    }
    // FastStringReplace takes its flags as a braced set. With rfIgnoreCase, "AB" matches the
    // lowercase source.
    EXPECT_EQ(FastStringReplace(src, u"AB", u"X", {rfReplaceAll, rfIgnoreCase}), expected) << n;
    EXPECT_EQ(FastStringReplace(src, u"ab", u"X", {rfReplaceAll}), expected) << n;
  }
}

TEST(CaseInsensitiveSearch, PosTextEx) {
  // offset is the 1-based start of the search and expected the 1-based hit, or 0. An offset below
  // 1 or past the end gives 0, as does an empty substring. Czech letters fold case, so "č" finds
  // "Č" at 3.
  struct Case {
    const char* sub;
    const char* text;
    int offset;
    int expected;
  } cases[] = {
      {"č", "abČd", 1, 3},   {"Č", "abčd", 1, 3},   {"ř", "ŘŘ", 2, 2},    {"ÁBC", "xábc", 1, 2},
      {"abc", "xAbC", 0, 0}, {"abc", "xAbC", -1, 0}, {"", "abc", 1, 0},   {"a", "", 1, 0},
      {"a", "abca", 2, 4},   {"a", "abca", 5, 0},    {"bc", "abc", 3, 0}, {"ab", "AB", 1, 1},
      {"ž", "z", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PosTextEx(S(c.sub), S(c.text), c.offset), c.expected) << c.sub << " in " << c.text;
}

TEST(CaseInsensitiveSearch, LastPosAndContainment) {
  // ic is expected from LastPosTextEx and cs from LastPosEx. A match counts only when it ends
  // within the first limit characters. In "abXab" a limit of 4 gives 1, since the second "ab" ends
  // at 5, and a limit of 1 gives 0. A limit of 0, or one past the end, searches the whole text.
  struct Case {
    const char* sub;
    const char* text;
    int limit;
    int ic;
    int cs;
  } cases[] = {
      {"ab", "abXab", 4, 1, 1}, {"ab", "abXab", 0, 4, 4},  {"ab", "abXab", 99, 4, 4}, {"AB", "abXab", 0, 4, 0},
      {"ab", "abXab", 1, 0, 0}, {"ab", "abXab", 2, 1, 1},  {"", "abc", 0, 0, 0},     {"Č", "čxč", 0, 3, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastPosTextEx(S(c.sub), S(c.text), c.limit), c.ic) << c.sub << " " << c.text << " " << c.limit;
    EXPECT_EQ(LastPosEx(S(c.sub), S(c.text), c.limit), c.cs) << c.sub << " " << c.text << " " << c.limit;
  }
  // HasSubStr is case-sensitive and false for an empty substring. HasSubText folds Czech case.
  // StartsWithIC rejects an empty prefix.
  EXPECT_TRUE(HasSubStr(u"b", u"abc"));
  EXPECT_FALSE(HasSubStr(u"B", u"abc"));
  EXPECT_FALSE(HasSubStr(u"", u"abc"));
  EXPECT_TRUE(HasSubText(u"ŘE", u"Mořeplavec"));
  EXPECT_TRUE(StartsWithIC(u"Čerstvé", u"čer"));
  EXPECT_FALSE(StartsWithIC(u"Čerstvé", u""));
}

TEST(CaseInsensitiveSearch, PrefixSuffixTests) {
  // With an empty affix StartsWithEx is false but EndsWithEx is true, in either case mode.
  struct Case {
    const char* text;
    const char* affix;
    bool ic;
    bool starts;
    bool ends;
  } cases[] = {
      {"abc", "", false, false, true}, {"abc", "", true, false, true},  {"abc", "AB", true, true, false},
      {"abc", "AB", false, false, false}, {"abc", "BC", true, false, true}, {"abc", "bc", false, false, true},
      {"ab", "xab", true, false, false}, {"čab", "ČA", true, true, false}, {"abč", "BČ", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsWithEx(S(c.text), S(c.affix), c.ic), c.starts) << c.text << " " << c.affix;
    EXPECT_EQ(EndsWithEx(S(c.text), S(c.affix), c.ic), c.ends) << c.text << " " << c.affix;
  }
}

TEST(CaseInsensitiveSearch, StripAffixes) {
  // The in-place strippers match without case and return whether anything was removed. An empty
  // affix, or one longer than the text, removes nothing.
  String s = u"PreTextPRE";
  EXPECT_TRUE(StripPrefixText(s, u"pre"));
  EXPECT_EQ(s, u"TextPRE");
  EXPECT_TRUE(StripSuffixText(s, u"pre"));
  EXPECT_EQ(s, u"Text");
  EXPECT_FALSE(StripPrefixText(s, u""));
  EXPECT_FALSE(StripSuffixText(s, u"LongerText"));
  // StripAffixTextCopy removes the same text from both ends, here a pair of quotes.
  EXPECT_EQ(StripAffixTextCopy(u"\"x\"", u"\""), u"x");
  EXPECT_EQ(StripPrefixTextCopy(u"abc", u"AB"), u"c");
  EXPECT_EQ(StripSuffixTextCopy(u"abc", u"BC"), u"a");
  EXPECT_EQ(StripPrefixTextCopy(u"čx", u"Č"), u"čx");  // ASCII folding only
}

TEST(ReplaceHelpers, LineBreaksAndTags) {
  // ReplaceLineBreaks treats CRLF as one break and a lone CR or LF as one each. "\n\r" is two
  // breaks because LF followed by CR is not a pair. ReplaceCrLfChars replaces every CR and LF
  // separately.
  EXPECT_EQ(ReplaceLineBreaks(u"a\r\nb\rc\nd", u"|"), u"a|b|c|d");
  EXPECT_EQ(ReplaceCrLfChars(u"a\r\nb\rc\nd", u"|"), u"a||b|c|d");
  EXPECT_EQ(ReplaceLineBreaks(u"\n\r", u"|"), u"||");
  // br tags are replaced in any letter case, and in closing and self-closing forms with or without
  // a space.
  EXPECT_EQ(ReplaceBrTagsCopy(u"a<br>b</BR>c<Br/>d<br />e", u"\n"), u"a\nb\nc\nd\ne");
  EXPECT_EQ(ReplaceLineBreaksAndBr(u"a\r\nb<br>c", u" "), u"a b c");
}

TEST(ReplaceHelpers, PercentFieldsAndLastText) {
  // The field name inside the percent signs is matched without case, and every occurrence is
  // replaced.
  EXPECT_EQ(ReplacePercentField(u"x %Name% y %NAME%", u"name", u"Eva"), u"x Eva y Eva");
  String t = u"%a%%A%";
  ReplacePercentFieldInPlace(t, u"a", u"1");
  EXPECT_EQ(t, u"11");

  // Text containing %lasttext% is expanded from previous, which stays as it was. Plain text
  // becomes the result and is also stored as previous for the next call.
  String result, previous = u"old";
  ApplyLastTextMacro(u"%lasttext% + new", result, previous);
  EXPECT_EQ(result, u"old + new");
  EXPECT_EQ(previous, u"old");
  ApplyLastTextMacro(u"plain", result, previous);
  EXPECT_EQ(result, u"plain");
  EXPECT_EQ(previous, u"plain");
}

TEST(ReplaceHelpers, ControlCharsAndFilters) {
  // With true, tab, LF, CR and \x01 all become the replacement. The underscore variant keeps tab,
  // LF and CR and turns the other control characters, \x1f included, into "_".
  EXPECT_EQ(ReplaceControlChars(u"a\tb\nc\x01" u"d\re", true, u" "), u"a b c d e");
  EXPECT_EQ(ReplaceControlCharsUnderscore(u"a\tb\nc\x01" u"d\re\x1f"), u"a\tb\nc_d\re_");
  // The rows show true keeping digits, "+" and "-" while dropping the space (empty replacement),
  // and false turning each non-digit into ".".
  EXPECT_EQ(FilterCharsByChoice(u"+420 123-456", true, u""), u"+420123-456");
  EXPECT_EQ(FilterCharsByChoice(u"+420 123-456", false, u"."), u".420.123.456");
  // With false the members of the set are replaced ("a" and "1"). With true the non-members are
  // replaced.
  EXPECT_EQ(FilterCharsBySet(u"ač1", CharSetOf(u"a1"), u"?", false), u"?č?");
  // A character above 255 is never a member.
  EXPECT_EQ(FilterCharsBySet(u"Ā", CharSetOf(u"\u0100"), u"x", true), u"x");
}

TEST(Wildcards, PosWildcardQ) {
  // "?" stands for one character. start is 1-based, and the result is the 1-based hit or -1. An
  // empty pattern, an empty text or a start past the end gives -1. With cs false Czech letters
  // fold.
  struct Case {
    const char* pattern;
    const char* text;
    bool cs;
    int start;
    int expected;
  } cases[] = {
      {"a?c", "xxabc", true, 1, 3}, {"a?c", "xxabd", true, 1, -1}, {"", "abc", true, 1, -1},
      {"a", "", true, 1, -1},       {"c", "abc", true, 4, -1},     {"c", "abc", true, 3, 3},
      {"A?C", "xxabc", true, 1, -1}, {"A?C", "xxabc", false, 1, 3}, {"Č?", "xčř", false, 1, 2},
      {"a", "aXa", true, 2, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PosWildcardQ(S(c.pattern), S(c.text), c.cs, c.start), c.expected) << c.pattern << " " << c.text;
}

TEST(Wildcards, MatchesWildcardMask) {
  // The mask is matched against the text as a whole, so "abc" fails on "abcd". "*" alone matches
  // even an empty text, an empty mask matches anything, and cs false folds case for ASCII and
  // Czech.
  struct Case {
    const char* mask;
    const char* text;
    bool cs;
    bool expected;
  } cases[] = {
      {"abc", "abcd", true, false}, {"abc", "abc", true, true},   {"a*d", "abcd", true, true},
      {"*a", "aba", true, false},   {"ab*b", "ab", true, true},   {"*", "anything", true, true},
      {"*", "", true, true},        {"", "abc", true, true},      {"a*", "", true, false},
      {"*.txt", "log.TXT", false, true}, {"*.txt", "log.TXT", true, false}, {"*abc", "a", true, false},
      {"a*c*e", "abcde", true, true}, {"a*x*e", "abcde", true, false}, {"?b*", "abc", true, true},
      {"*č", "Řeč", true, true},     {"ř*", "Řeč", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesWildcardMask(S(c.mask), S(c.text), c.cs), c.expected) << c.mask << " " << c.text;
}

TEST(QuoteAwareSearch, PosOutsideQuoteChar) {
  // With inside false, matches between single quotes are skipped. After an unclosed quote
  // everything counts as quoted ("'ab" gives 0), as does a search for the quote itself. A start of
  // 0 gives 0.
  struct Case {
    const char* sub;
    const char* text;
    bool inside;
    int start;
    int expected;
  } cases[] = {
      {"x", "'x'x", false, 1, 4}, {"x", "'x'x", true, 1, 2}, {"x", "x", false, 0, 0},
      {"", "x", false, 1, 0},     {"'", "'a'", false, 1, 0}, {"ab", "'ab", false, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PosOutsideQuoteChar(S(c.sub), S(c.text), u'\'', c.inside, c.start), c.expected) << c.sub << " " << c.text;
}

TEST(MarkedBlocks, DeleteMarkedBlocks) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
    char16_t quote;
    const char* expected;
    int count;
  } cases[] = {
      {"a/*x*/b", "/*", "*/", 0, "ab", 1},
      {"a/*x", "/*", "*/", 0, "a", 0},
      {"a/*x*/b/*y*/c", "/*", "*/", 0, "abc", 2},
      {"a/*x*/", "/*", "*/", 0, "a", 1},
      {"", "/*", "*/", 0, "", 0},
      {"a/*x*/b", "", "*/", 0, "a/*x*/b", 0},
      {"plain", "/*", "*/", 0, "plain", 0},
      {"'/*'a/*x*/b", "/*", "*/", u'\'', "'/*'ab", 1},
      {"<!-- x -->y", "<!--", "-->", 0, "y", 1},
  };
  for (const auto& c : cases) {
    // Preset to -1 so each row proves count is written, zero included.
    int count = -1;
    EXPECT_EQ(U8(DeleteMarkedBlocks(S(c.text), S(c.start), S(c.end), count, c.quote)), c.expected) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  // The copy includes both markers. It is empty when the end marker is missing or comes without a
  // start marker.
  EXPECT_EQ(CopyFromMarkerToMarker(u"ab<cd>ef", u"<", u">"), u"<cd>");
  EXPECT_EQ(CopyFromMarkerToMarker(u"ab<cd", u"<", u">"), u"");
  EXPECT_EQ(CopyFromMarkerToMarker(u"ab>cd", u"<", u">"), u"");
}
