/*
 * Checks assorted utilities: port ranges and scheme defaults, host:port parsing that rebuilds IPv4
 * text, GUID text forms and uniqueness, EAN check digits and padding, parsing of a value or
 * percentage with its rounding, and the text-match dispatchers selected by type and flag numbers,
 * by search-type enum or by option words. List matching and line wrapping close the file. Two
 * tables are value-parameterised suites whose PrintTo overloads let gtest name a failing row by
 * its text. All tests sit in an anonymous namespace. One test flips the global compat_zzbn and
 * sets it back, so later tests see the default.
 */
#include "ZTUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "ZTCompatibility.h"
#include "ZTRegEx.h"
#include "ZTSearchOptions.h"

using namespace zt;

namespace {

// Only 1 to 65535 is valid. The argument is 64-bit, and the last value has 65536 in its low 32
// bits, so it must not pass either.
TEST(Ports, ValidRange) {
  EXPECT_FALSE(IsValidPortNumber(0));
  EXPECT_TRUE(IsValidPortNumber(1));
  EXPECT_TRUE(IsValidPortNumber(65535));
  EXPECT_FALSE(IsValidPortNumber(65536));
  EXPECT_FALSE(IsValidPortNumber(-1));
  EXPECT_FALSE(IsValidPortNumber(INT64_MIN));
  EXPECT_FALSE(IsValidPortNumber(INT64_MAX));
  EXPECT_FALSE(IsValidPortNumber(65536LL + 4294967296LL * 16));
}

// The scheme is compared without case, either before "://" or as the whole text, and only http
// with 80 and https with 443 count. Text without a scheme, such as "host:80", is never a default.
TEST(Ports, DefaultForScheme) {
  EXPECT_TRUE(IsDefaultPortForScheme(u"http://host/x", 80));
  EXPECT_TRUE(IsDefaultPortForScheme(u"HTTPS://host", 443));
  EXPECT_TRUE(IsDefaultPortForScheme(u"Http", 80));
  EXPECT_FALSE(IsDefaultPortForScheme(u"http://host", 443));
  EXPECT_FALSE(IsDefaultPortForScheme(u"https://host", 80));
  EXPECT_FALSE(IsDefaultPortForScheme(u"ftp://host", 21));
  EXPECT_FALSE(IsDefaultPortForScheme(u"host:80", 80));
}

TEST(Ports, TextToPortDef) {
  // Any failure, whether out of range, negative, non-numeric, empty or overflowing, returns false
  // and stores the default 77. The port is preset to -5 so each row proves it is written.
  struct Row {
    const char16_t* text;
    bool ok;
    int port;
  } rows[] = {{u"8080", true, 8080}, {u"1", true, 1},     {u"65535", true, 65535}, {u"0", false, 77},
              {u"65536", false, 77}, {u"-80", false, 77}, {u"abc", false, 77},     {u"", false, 77},
              {u"99999999999999999999", false, 77}};
  for (const auto& r : rows) {
    int port = -5;
    EXPECT_EQ(TextToPortDef(r.text, port, 77), r.ok) << U8(r.text);
    EXPECT_EQ(port, r.port) << U8(r.text);
  }
}

struct HostCase {
  const char* text;
  bool defIfEmpty;
  bool ok;
  const char* host;
  int port;
};

// Lets gtest print a failing parameter as its input text instead of raw bytes.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.text; }

class SplitHostPortTable : public ::testing::TestWithParam<HostCase> {};

TEST_P(SplitHostPortTable, HostAndPort) {
  const auto& c = GetParam();
  String host = u"?";
  int port = -5;
  EXPECT_EQ(SplitHostPort(S(c.text), u"0.0.0.0", 22703, host, port, c.defIfEmpty), c.ok);
  EXPECT_EQ(U8(host), c.host);
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitHostPortTable,
                         ::testing::Values(HostCase{"192.168.001.010:8080", false, true, "192.168.1.10", 8080},
                                           HostCase{"localhost:8080", false, false, "0.0.0.0", 8080},
                                           HostCase{"10.0.0.1", true, true, "10.0.0.1", 22703},
                                           HostCase{"10.0.0.1", false, false, "10.0.0.1", 22703},
                                           HostCase{"10.0.0.1:", true, true, "10.0.0.1", 22703},
                                           HostCase{"1.2.3.4.5:80", false, true, "1.2.3.4", 80},
                                           HostCase{"1.2.3:80", false, false, "0.0.0.0", 80},
                                           HostCase{"1.2.3.256:80", false, false, "0.0.0.0", 80},
                                           HostCase{"1.2..4:80", false, false, "0.0.0.0", 80},
                                           HostCase{"1.2.3.4:80:rest", false, true, "1.2.3.4", 80},
                                           HostCase{"1.2.3.4:0", false, false, "1.2.3.4", 22703},
                                           HostCase{"1.2.3.4:x", true, false, "1.2.3.4", 22703},
                                           HostCase{"", true, false, "0.0.0.0", 22703}));

TEST(Guid, FormAndFlags) {
  // The flags act as bits: 1 drops the braces, 2 gives lowercase and 4 drops the hyphens, so 7 is
  // 32 bare lowercase digits. Only flags 0 fixes the version digit 4 and the variant digit 8 to B.
  // The set check requires 100 calls to give 100 distinct values.
  struct Row {
    int flags;
    const char16_t* pattern;
  } rows[] = {
      {0, u"\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}"},
      {1, u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"},
      {2, u"\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}"},
      {4, u"\\{[0-9A-F]{32}\\}"},
      {7, u"[0-9a-f]{32}"},
  };
  for (const auto& r : rows) {
    String g = NewGuidText(r.flags);
    EXPECT_TRUE(RegExMatchWhole(r.pattern, g, roNotEmpty)) << r.flags << " " << U8(g);
  }
  std::set<String> seen;
  for (int i = 0; i < 100; ++i) seen.insert(NewGuidText());
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Ean, CheckDigit) {
  // 12 or 7 digits get a check digit appended, and 13 or 8 digits are validated with a wrong last
  // digit replaced. true means the input already carried the right digit. For 9638507 the weighted
  // sum is 9·3+6+3·3+8+5·3+0+7·3 = 86, and 90−86 gives 4. Other lengths are left as they are and
  // return false.
  struct Row {
    const char16_t* in;
    bool ok;
    const char16_t* out;
  } rows[] = {
      {u"400638133393", false, u"4006381333931"},   // 12 digits: check digit appended
      {u"4006381333931", true, u"4006381333931"},
      {u"4006381333930", false, u"4006381333931"},  // wrong check digit replaced
      {u"9638507", false, u"96385074"},
      {u"96385074", true, u"96385074"},
      {u"96385079", false, u"96385074"},
      {u"0000000", false, u"00000000"},
      {u"12345", false, u"12345"},
      {u"", false, u""},
      {u"12345678901234", false, u"12345678901234"},
  };
  for (const auto& r : rows) {
    String code = r.in;
    EXPECT_EQ(EanCheckDigit(code), r.ok) << U8(r.in);
    EXPECT_EQ(code, r.out) << U8(r.in);
  }
}

TEST(Ean, NormalizeNumber) {
  // short8 pads to 8 digits and force13 pads even 8-digit codes to 13. With setCheck and short8,
  // "1234" is padded to 0000123 and then gets check digit 6: 1·3+2+3·3 = 14, and 20−14 = 6.
  // Non-digits, a sign or more than 13 digits fail and leave the code untouched.
  struct Row {
    const char16_t* in;
    bool setCheck, force13, short8;
    bool ok;
    const char16_t* out;
  } rows[] = {
      {u"96385074", false, false, false, true, u"96385074"},
      {u"96385079", true, false, false, true, u"96385074"},
      {u"12345", false, false, true, true, u"00012345"},
      {u"1234", true, false, true, true, u"00001236"},
      {u"12345", true, false, false, true, u"0000000012345"},  // padded to 13, check only for 13 digits
      {u"4006381333930", true, false, false, true, u"4006381333931"},
      {u"4006381333930", false, false, false, true, u"4006381333930"},
      {u"96385074", false, true, false, true, u"0000096385074"},
      {u"12345678901234", false, false, false, false, u"12345678901234"},
      {u"12ab", false, false, false, false, u"12ab"},
      {u"-5", false, false, true, false, u"-5"},
  };
  for (const auto& r : rows) {
    String code = r.in;
    EXPECT_EQ(EanNormalizeNumber(code, r.setCheck, r.force13, r.short8), r.ok) << U8(r.in);
    EXPECT_EQ(code, r.out) << U8(r.in);
  }
}

TEST(Ean, PrepareCode) {
  // The code is trimmed, non-digits become 0 and it is cut or padded to 7 or 12 digits before the
  // check digit is added. "96a8507" becomes 9608507, whose sum is 77, so the check digit is 3.
  // eanAny completes only 7 or 12 digits and leaves other lengths alone.
  struct Row {
    const char16_t* in;
    int kind;
    const char16_t* out;
  } rows[] = {
      {u"  96385 ", ean8, u"00963855"},
      {u"963850712345", ean8, u"96385074"},
      {u"96a8507", ean8, u"96085073"},
      {u"", ean8, u"00000000"},
      {u"40063813339312345", ean13, u"4006381333931"},
      {u" 400638133393 ", ean13, u"4006381333931"},
      {u"12345", eanAny, u"12345"},
      {u"400638133393", eanAny, u"4006381333931"},
      {u"9638507", eanAny, u"96385074"},
  };
  for (const auto& r : rows) {
    String code = r.in;
    EanPrepareCode(code, r.kind);
    EXPECT_EQ(code, r.out) << U8(r.in) << " kind " << r.kind;
  }
}

TEST(Ean, KindFromText) {
  // Only the exact texts "8" and "13" map to 1 and 2, and empty text maps to 0. Anything else,
  // padded numbers included, returns the default.
  EXPECT_EQ(EanKindFromText(u"", 9), 0);
  EXPECT_EQ(EanKindFromText(u"8", 9), 1);
  EXPECT_EQ(EanKindFromText(u"13", 9), 2);
  EXPECT_EQ(EanKindFromText(u" 13 ", 9), 9);
  EXPECT_EQ(EanKindFromText(u"ean13", 9), 9);
}

TEST(ValueOrPercent, Table) {
  // A percentage gives base·n/100 plus offset: 50% of 200 plus 10 is 110. A plain number is taken
  // as is and ignores offset unless force treats it as a percentage (7 of 200 is 14). Halves round
  // to even (0.5 to 0, 1.5 to 2, 2.5 to 2, −1.5 to −2). Outer blanks are trimmed, but a blank
  // before "%" fails, as does overflow. On failure v keeps its -5.
  struct Row {
    const char16_t* text;
    int base, offset;
    bool force;
    bool ok;
    int value;
  } rows[] = {
      {u"50%", 200, 10, false, true, 110}, {u"7", 200, 10, false, true, 7},
      {u"7", 200, 0, true, true, 14},      {u" 25% ", 80, 0, false, true, 20},
      {u"x", 1, 0, false, false, -5},      {u"%", 1, 0, false, false, -5},
      {u"25 %", 80, 0, false, false, -5},  {u"1%", 50, 0, false, true, 0},  // 0.5 -> 0
      {u"3%", 50, 0, false, true, 2},      // 1.5 -> 2
      {u"5%", 50, 0, false, true, 2},      // 2.5 -> 2
      {u"-3%", 50, 0, false, true, -2},    {u"-50%", 200, 0, false, true, -100},
      {u"99999999999%", 2147483647, 0, false, false, -5},
  };
  for (const auto& r : rows) {
    int v = -5;
    EXPECT_EQ(ParseValueOrPercent(r.text, v, r.base, r.offset, r.force), r.ok) << U8(r.text);
    EXPECT_EQ(v, r.value) << U8(r.text);
  }
}

struct MatchCase {
  const char* pattern;
  const char* text;
  uint8_t type, flags;
  bool result;
};

// Names a failing row by pattern, text and both numbers.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.pattern << " / " << c.text << " type " << int(c.type) << " flags " << int(c.flags);
}

class TextMatchByModeTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TextMatchByModeTable, Result) {
  // type 1 is plain text, 2 a mask, 3 a regex, 4 a comma list and 5 always true, while 0 and 9
  // never match. The flags are 1 ignore case, 2 multiline for the regex, 4 whole text, 8 starts
  // with and 16 negate. Whole wins over starts-with when both are set (12). An empty pattern fails
  // unless the whole-text test compares it with empty text. An invalid regex or one matching only
  // empty text is false, which negation turns true.
  const auto& c = GetParam();
  EXPECT_EQ(TextMatchByMode(S(c.pattern), S(c.text), c.type, c.flags), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextMatchByModeTable,
    ::testing::Values(
        // plain text: anywhere, whole, starts with, case, negate
        MatchCase{"bc", "abcd", 1, 0, true}, MatchCase{"BC", "abcd", 1, 0, false},
        MatchCase{"BC", "abcd", 1, 1, true}, MatchCase{"ŘEČ", "příliš řeč", 1, 1, true},
        MatchCase{"abcd", "abcd", 1, 4, true}, MatchCase{"ABCD", "abcd", 1, 4, false},
        MatchCase{"ŽLUŤOUČKÝ", "žluťoučký", 1, 5, true}, MatchCase{"abc", "abcd", 1, 4, false},
        MatchCase{"ab", "abcd", 1, 8, true}, MatchCase{"bc", "abcd", 1, 8, false},
        MatchCase{"AB", "abcd", 1, 9, true}, MatchCase{"bc", "abcd", 1, 16, false},
        MatchCase{"x", "abcd", 1, 16, true}, MatchCase{"", "", 1, 4, true}, MatchCase{"", "abc", 1, 0, false},
        // whole is tested before starts-with
        MatchCase{"ab", "abcd", 1, 12, false},
        // mask
        MatchCase{"a*d", "abcd", 2, 4, true}, MatchCase{"abc", "abcd", 2, 4, false},
        MatchCase{"*a", "aba", 2, 4, false}, MatchCase{"*", "anything", 2, 4, true},
        MatchCase{"A?C*", "abcd", 2, 4, false}, MatchCase{"A?C*", "abcd", 2, 5, true},
        MatchCase{"b?d", "abcd", 2, 0, true}, MatchCase{"b?d", "abcd", 2, 8, false},
        MatchCase{"a?c", "abcd", 2, 8, true}, MatchCase{"Č?Ř", "xčeř", 2, 1, true},
        MatchCase{"a?d", "abcd", 2, 20, true},
        // regular expression
        MatchCase{"\\d+", "ab12", 3, 0, true}, MatchCase{"\\d+", "ab12", 3, 8, false},
        MatchCase{"[a-z]+", "ab12", 3, 8, true}, MatchCase{"\\d+", "123a", 3, 4, false},
        MatchCase{"\\d+", "123", 3, 4, true}, MatchCase{"kůň", "Žluťoučký KŮŇ", 3, 1, true},
        MatchCase{"kůň", "Žluťoučký KŮŇ", 3, 0, false}, MatchCase{"^b$", "a\nb", 3, 0, false},
        MatchCase{"^b$", "a\nb", 3, 2, true}, MatchCase{"(", "(", 3, 0, false},
        MatchCase{"(", "(", 3, 16, true}, MatchCase{"x*", "abc", 3, 0, false},
        // comma list
        MatchCase{"b", "a, b ,c", 4, 0, true}, MatchCase{" c ", "a,b,c", 4, 0, true},
        MatchCase{"B", "a,b,c", 4, 0, false}, MatchCase{"B", "a,b,c", 4, 1, true},
        MatchCase{"b", "abc", 4, 0, false}, MatchCase{"b", "a,b,c", 4, 16, false},
        MatchCase{"č", "a,Č", 4, 1, true},
        // always and unknown types
        MatchCase{"x", "y", 5, 0, true}, MatchCase{"x", "y", 5, 16, false}, MatchCase{"x", "x", 0, 0, false},
        MatchCase{"x", "x", 0, 16, true}, MatchCase{"x", "x", 9, 0, false}, MatchCase{"x", "x", 9, 16, true}));

TEST(TextMatchBySearchType, EveryValue) {
  // One or more rows for every enum value. tssNone is false even for equal texts.
  struct Row {
    TTextSearchSimple v;
    const char16_t* pattern;
    const char16_t* text;
    bool result;
  } rows[] = {
      {tssNone, u"a", u"a", false},           {tssNone, u"", u"", false},
      {tssSameStr_CS, u"Ab", u"Ab", true},    {tssSameStr_CS, u"ab", u"Ab", false},
      {tssSameTextAnsi_IC, u"ČAJ", u"čaj", true}, {tssMaskPos_CS, u"b?", u"abc", true},
      {tssMaskPos_IC, u"B?", u"abc", true},   {tssMaskPos_CS, u"B?", u"abc", false},
      {tssMaskMatch_CS, u"a*c", u"abc", true}, {tssMaskMatch_IC, u"A*C", u"abc", true},
      {tssMaskMatch_CS, u"A*C", u"abc", false}, {tssPos_CS, u"bc", u"abc", true},
      {tssPos_IC, u"BC", u"abc", true},       {tssPos_CS, u"BC", u"abc", false},
      {tssStartingWith_CS, u"ab", u"abc", true}, {tssStartingWith_CS, u"bc", u"abc", false},
      {tssStartingWith_IC, u"AB", u"abc", true}, {tssRegExPos_CS, u"b.", u"abc", true},
      {tssRegExPos_IC, u"B.", u"abc", true},  {tssRegExMatch_CS, u"a.c", u"abc", true},
      {tssRegExMatch_CS, u"a.", u"abc", false}, {tssRegExMatch_IC, u"A.C", u"abc", true},
      {tssCheckOption_CS, u"b", u"abc", true}, {tssCheckOption_IC, u"B", u"abc", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(TextMatchBySearchType(r.pattern, r.text, r.v), r.result) << r.v << " " << U8(r.pattern);
  }
}

TEST(TextMatchByModeText, OptionWords) {
  // "ic" turns on case folding, "full" whole-text matching, "regex" regular expressions,
  // "search.option" the comma-list test and "search.always" an unconditional match, while "not"
  // negates. Without options the search is a case-sensitive substring test.
  EXPECT_TRUE(TextMatchByModeText(u"BC", u"abcd", u"ic"));
  EXPECT_FALSE(TextMatchByModeText(u"BC", u"abcd", u""));
  EXPECT_FALSE(TextMatchByModeText(u"bc", u"abcd", u"full"));
  EXPECT_TRUE(TextMatchByModeText(u"b\\w", u"abcd", u"regex"));
  EXPECT_TRUE(TextMatchByModeText(u"b", u"a, b", u"search.option"));
  EXPECT_FALSE(TextMatchByModeText(u"b", u"a, b", u"search.option,not"));
  EXPECT_TRUE(TextMatchByModeText(u"x", u"y", u"search.always"));
  // a leading "!" is only a negation with the behaviour switch on
  EXPECT_TRUE(TextMatchByModeText(u"bc", u"abcd", u"!ic"));
  // Global switch that makes the leading "!" negate. It is cleared after the checks, and because
  // EXPECT failures do not stop the test the reset always runs.
  compat_zzbn = true;
  EXPECT_FALSE(TextMatchByModeText(u"bc", u"abcd", u"!ic"));
  EXPECT_TRUE(TextMatchByModeText(u"x", u"abcd", u"!ic"));
  compat_zzbn = false;
}

TEST(TextMatchList, AllOrAny) {
  // An empty list passes in all-mode and fails in any-mode. Empty entries are skipped, so a list
  // of only blanks behaves like an empty one, and "a","","c" all match "abc".
  TStringList none;
  EXPECT_TRUE(TextMatchList(u"abc", none, true, tssPos_CS));
  EXPECT_FALSE(TextMatchList(u"abc", none, false, tssPos_CS));

  TStringList l;
  l.Add(u"a");
  l.Add(u"");
  l.Add(u"c");
  EXPECT_TRUE(TextMatchList(u"abc", l, true, tssPos_CS));
  EXPECT_TRUE(TextMatchList(u"xc", l, false, tssPos_CS));
  EXPECT_FALSE(TextMatchList(u"xc", l, true, tssPos_CS));
  EXPECT_FALSE(TextMatchList(u"xyz", l, false, tssPos_CS));

  TStringList blanks;
  blanks.Add(u"");
  EXPECT_TRUE(TextMatchList(u"abc", blanks, true, tssPos_CS));
  EXPECT_FALSE(TextMatchList(u"abc", blanks, false, tssPos_CS));
}

TEST(WrapTextLines, WrapsEachLine) {
  // A line's length counts its trailing break character. At width 7, "aaa bbb " is 8 long, so the
  // break follows "aaa ", while the final "bbb ccc" fits exactly. Text already split by the
  // line-break string is wrapped line by line.
  EXPECT_EQ(WrapTextLines(u"aaa bbb ccc", u"\n", u" ", 7), u"aaa \nbbb ccc");
  EXPECT_EQ(WrapTextLines(u"aaa bbb ccc", u"\n", u" ", 6), u"aaa \nbbb \nccc");
  EXPECT_EQ(WrapTextLines(u"aaa bbb\nccc ddd eee", u"\n", u" ", 8), u"aaa bbb\nccc ddd \neee");
  EXPECT_EQ(WrapTextLines(u"short", u"\r\n", u" ", 80), u"short");
  EXPECT_EQ(WrapTextLines(u"", u"\n", u" ", 5), u"");
  // a word longer than the line is broken at the next break character
  EXPECT_EQ(WrapTextLines(u"abcdefgh ij", u"|", u" ", 4), u"abcdefgh |ij");
  EXPECT_EQ(WrapTextLines(u"abcdefgh", u"|", u" ", 4), u"abcdefgh");
  EXPECT_EQ(WrapTextLines(u"a,b,c,d", u"|", u",", 4), u"a,b,|c,d");
}

}  // namespace
