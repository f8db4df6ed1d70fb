/*
 * Checks the text-building helpers: quoting and unquoting, field output driven by TToTextField
 * styles, repeating, padding and cutting, prefixes and suffixes, byte-size and progress-bar text,
 * identifier checks, trailing-number splits, copy helpers with clamped positions, and FormatSafe.
 * FormatSettings is global, so the fixture sets "." as the decimal separator and no thousands
 * separator, then restores the saved settings. Without that, number output in other tests could
 * pick up the changed separators.
 */
#include <gtest/gtest.h>

#include "ZTText.h"

using namespace zt;

namespace {
// The programs run with "." as the decimal separator and no thousands
// separator once the framework has started.
class TextWithInvariantNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole struct is saved so TearDown puts back every field, not just the two changed here.
    fSaved = FormatSettings;
    FormatSettings.DecimalSeparator = u'.';
    FormatSettings.ThousandSeparator = 0;
  }
  void TearDown() override { FormatSettings = fSaved; }
  TFormatSettings fSaved;
};
}  // namespace

TEST(Quoting, QuoteAndUnquote) {
  // Embedded quote characters are doubled. With the third argument true, text is quoted only if it
  // needs it, and a quote character of 0 leaves text unquoted.
  EXPECT_EQ(QuoteWithChar(u"it's", u'\''), u"'it''s'");
  EXPECT_EQ(QuoteWithChar(u"abc", u'\'', true), u"abc");
  EXPECT_EQ(QuoteWithChar(u"a'c", u'\'', true), u"'a''c'");
  EXPECT_EQ(QuoteWithChar(u"abc", 0), u"abc");
  EXPECT_EQ(QuoteSingle(u""), u"''");
  struct Case {
    const char16_t* text;
    const char16_t* quote;
    const char16_t* expected;
  } cases[] = {
      {u"  'it''s'  ", u"'", u"it's"},
      {u" 'abc ", u"'", u" 'abc "},
      {u"'", u"'", u"'"},
      {u"''", u"'", u""},
      {u"\"a\"\"b\"", u"\"", u"a\"b"},
      {u"plain", u"'", u"plain"},
      {u"<<x>>", u"<<", u"<<x>>"},
      {u"<<x<<", u"<<", u"x"},
  };
  // Outer spaces are trimmed only when the rest is fully enclosed; otherwise the original text
  // comes back untouched. A single quote character is not a pair, and a multi-character quote must
  // appear at both ends ("<<x<<" gives "x").
  for (const auto& c : cases) EXPECT_EQ(UnquoteText(c.text, c.quote), c.expected) << U8(c.text);
  EXPECT_EQ(UnquoteDoubleQuotes(u"\"x y\""), u"x y");
}

TEST(Quoting, QuoteIfNeeded) {
  struct Case {
    const char16_t* text;
    bool needs;
    const char16_t* expected;
  } cases[] = {
      {u"", true, u"\"\""},       {u"abc", false, u"abc"}, {u"a b", true, u"\"a b\""},
      {u"a\"b", true, u"\"a\"\"b\""}, {u"\t", true, u"\"\t\""},
  };
  for (const auto& c : cases) {
    // Empty text, spaces, quotes and tabs all need quoting; embedded double quotes are doubled
    // inside the added ones.
    EXPECT_EQ(NeedsQuoting(c.text), c.needs) << U8(c.text);
    EXPECT_EQ(QuoteIfNeeded(c.text), c.expected) << U8(c.text);
  }
}

TEST(Quoting, TextFieldStyles) {
  struct Case {
    TToTextFieldStyles styles;
    const char16_t* value;
    bool oldQuoted;
    const char16_t* expected;
  } cases[] = {
      {{}, u"a,b", false, u"'a,b'"},
      {{}, u"x y", false, u"'x y'"},
      {{}, u"xy", false, u"xy"},
      {{}, u"it's", false, u"'it''s'"},
      {{ttfsNoTxtQOnSpace}, u"x y", false, u"x y"},
      {{ttfsTxtQNever}, u"a,b", false, u"a,b"},
      {{ttfsTxtQAlways}, u"xy", false, u"'xy'"},
      {{ttfsTxtQAsOriginal}, u"a,b", false, u"a,b"},
      {{ttfsTxtQAsOriginal}, u"xy", true, u"'xy'"},
      {{ttfsTrim}, u"  xy  ", false, u"xy"},
      {{ttfsConvertCRLF, ttfsTxtQNever}, u"a\r\nb", false, u"a\rb"},
  };
  for (const auto& c : cases) {
    TToTextField f;
    EXPECT_EQ(f.TextFieldSep, u',');
    EXPECT_EQ(f.TextFieldTextQual, u'\'');
    f.ToTextFieldStyles = c.styles;
    // With no styles, a value is quoted when it holds the ',' separator, a space or the qualifier.
    // ttfsTxtQAsOriginal quotes only when oldQuoted says the source was quoted, and
    // ttfsConvertCRLF turns "\r\n" into "\r".
    EXPECT_EQ(f.ToTextFieldEx(c.value, c.oldQuoted), c.expected) << U8(c.value);
  }
  TToTextField f;
  EXPECT_EQ(f.ToTextField(u"a b"), u"'a b'");
  // The raw preparation does not trim, and the raw qualifier call with false adds no quotes.
  EXPECT_EQ(f.ToTextFieldPrepareValueRaw(u" a "), u" a ");
  EXPECT_EQ(f.ToTextFieldGetWithTextQualRaw(u"ab", false), u"ab");
}

TEST(Padding, RepeatAndPad) {
  // The third argument caps the length (3 gives "aba"), a negative length gives empty text, and
  // empty input is filled with spaces only when the last argument is true.
  EXPECT_EQ(RepeatToLength(u"ab", 5, -1, false), u"ababa");
  EXPECT_EQ(RepeatToLength(u"", 5, -1, true), u"     ");
  EXPECT_EQ(RepeatToLength(u"", 5, -1, false), u"");
  EXPECT_EQ(RepeatToLength(u"ab", 5, 3, false), u"aba");
  EXPECT_EQ(RepeatToLength(u"ab", -2, -1, false), u"");
  EXPECT_EQ(RepeatToLen(u"xyz", 7, false), u"xyzxyzx");
  EXPECT_EQ(ReplicateChar(u'-', 3), u"---");
  EXPECT_EQ(SpacesOf(2), u"  ");
  EXPECT_EQ(SpacesOf(-2), u"");
  EXPECT_EQ(UIntToStrPad(6, u'0', -1, 42), u"000042");
  EXPECT_EQ(UIntToStrPad(6, u' ', -1, 42), u"    42");
  // A maximum of 3 keeps the last three digits, so 12345 becomes "345"; a width of 0 adds no
  // padding.
  EXPECT_EQ(UIntToStrPad(6, u'0', 3, 12345), u"345");
  EXPECT_EQ(UIntToStrPad(0, u'0', -1, 7), u"7");

  struct Case {
    const char16_t* text;
    int width;
    int align;
    const char16_t* fill;
    int cut;
    const char16_t* expected;
  } cases[] = {
      {u"abc", 6, 0, u".", 1, u"abc..."},   {u"abc", 6, 1, u".", 1, u"...abc"}, {u"abc", 6, 2, u".", 1, u".abc.."},
      {u"abcdef", 4, 2, u".", 1, u"bcde"},  {u"abcdef", 4, 2, u".", 0, u"abcdef"}, {u"abcdef", 4, 0, u".", 1, u"abcd"},
      {u"abcdef", 4, 1, u".", 1, u"cdef"},  {u"abcdef", 4, 1, u".", 2, u"abcd"},  {u"abcdef", 4, 0, u".", 3, u"cdef"},
      {u"abcdef", 3, 0, u".", 4, u"bcd"},   {u"abc", 0, 0, u".", 1, u""},        {u"abc", 3, 2, u".", 1, u"abc"},
      {u"ab", 5, 0, u"", 1, u"ab   "},     {u"ab", 6, 2, u"xy", 1, u"xyabxy"},
  };
  // Align 0 pads right, 1 pads left and 2 centres with the odd fill character on the right. The
  // cut argument picks which end loses characters: 1 follows the alignment ("abcd", "cdef",
  // "bcde"), 0 never cuts, and 2 and 3 invert it. An empty fill pads with spaces.
  for (const auto& c : cases)
    EXPECT_EQ(PadOrCutText(c.text, c.width, c.align, c.fill, c.cut), c.expected)
        << U8(c.text) << " w" << c.width << " a" << c.align << " m" << c.cut;
}

TEST(Building, Affixes) {
  EXPECT_EQ(WrapIfNotBlank(u"x", u"[", u"]", u"d", false), u"[x]");
  // Empty text is wrapped around the default; with an empty default the result stays empty.
  EXPECT_EQ(WrapIfNotBlank(u"", u"[", u"]", u"d", false), u"[d]");
  EXPECT_EQ(WrapIfNotBlank(u"", u"[", u"]", u"", false), u"");
  // With the last argument true, whitespace-only text counts as blank and is returned unchanged.
  EXPECT_EQ(WrapIfNotBlank(u"  ", u"[", u"]", u"", true), u"  ");
  EXPECT_EQ(WrapIfNotBlank(u"  ", u"[", u"]", u"", false), u"[  ]");
  EXPECT_EQ(PrefixIfNotBlank(u"x", u"-", false), u"-x");
  EXPECT_EQ(SuffixIfNotBlank(u"", u":", false), u"");
  String s;
  SetDefaultIfEmpty(s, u"def");
  EXPECT_EQ(s, u"def");
  EXPECT_EQ(DefaultIfEmpty(u"v", u"def"), u"v");
  EXPECT_EQ(IfThenStr(true, u"a", u"b"), u"a");
  EXPECT_EQ(IfThenText(false, u"a", u"b"), u"b");
  EXPECT_EQ(IfThenInt(false, 1, 2), 2);
  String v;
  // With true, empty items add nothing; with false, the separator is added even for an empty item.
  AppendWithSep(v, u"a", u", ", true);
  AppendWithSep(v, u"", u", ", true);
  AppendWithSep(v, u"b", u", ", true);
  EXPECT_EQ(v, u"a, b");
  AppendWithSep(v, u"", u", ", false);
  EXPECT_EQ(v, u"a, b, ");
  EXPECT_EQ(ExceptionToText(u"Načtení", EConvertError(u"bad")), u"Načtení:EConvertError bad");
  // A whitespace-only context gets no ':' and is kept, giving " EConvertError bad".
  EXPECT_EQ(ExceptionToText(u" ", EConvertError(u"bad")), u" EConvertError bad");
}

TEST_F(TextWithInvariantNumbers, ByteSizes) {
  struct Case {
    int index;
    uint64_t size;
    const char* expected;
  } cases[] = {
      {0, 0, "0 B"},
      {1, 1023, "1023 B"},
      {1, 1536, "1.50 kB (1536 B)"},
      {0, 1048576, "1.00 MB"},
      {0, 1073741824ull * 3 / 2, "1.50 GB"},
      {0, 1099511627776ull, "1.00 TB"},
      {0, 1125899906842624ull * 2, "2.00 PB"},
      {1, 1125899906842624ull, "1.00 PB (1125899906842624 B)"},
  };
  // Sizes below 1024 stay in bytes. Larger sizes use two decimals of the largest unit (1536 / 1024
  // = 1.50 kB), and index 1 adds the exact byte count in brackets.
  for (const auto& c : cases) EXPECT_EQ(U8(ByteSizeToTextByIndex(c.index, c.size)), c.expected) << c.size;
}

TEST(Building, ProgressBars) {
  struct Case {
    int64_t pos, max;
    const char16_t* tmpl;
    const char16_t* chars;
    int width;
    bool numbers;
    const char16_t* expected;
  } cases[] = {
      {5, 10, u"", u"", 12, false, u"[IIIII-----]"},
      {15, 10, u"", u"", 12, false, u"[IIIIIIIIII]"},
      {0, 10, u"", u"", 12, false, u"[----------]"},
      {5, 0, u"x", u"", 12, false, u""},
      {1, 8, u"", u"", 6, false, u"[----]"},   // 0.5 rounds to even
      {3, 8, u"", u"", 6, false, u"[II--]"},   // 1.5 rounds to even
      {5, 10, u"", u" #. ", 10, false, u"#####....."},
      // the defaults are appended, so a short text shifts them
      {5, 10, u"", u"<", 6, true, u"<[[II- 5 / 10"},
      {5, 10, u"Stav %progr% (%Pos%/%MAX%)", u"", 6, false, u"Stav [II--] (5/10)"},
  };
  // The width includes the two brackets, so 12 leaves 10 cells and 5/10 fills 5. Positions past
  // the maximum fill every cell, and a maximum of 0 gives empty text even with a template.
  // Template placeholders match in any case.
  for (const auto& c : cases)
    EXPECT_EQ(ProgressBarText(c.pos, c.max, c.tmpl, c.chars, c.width, c.numbers), c.expected) << c.pos << "/" << c.max;
}

TEST(Building, IdentifiersAndTrailingNumbers) {
  EXPECT_TRUE(IsValidIdentDotted(u"_a1", false));
  EXPECT_FALSE(IsValidIdentDotted(u"1a", false));
  EXPECT_FALSE(IsValidIdentDotted(u"a.b", false));
  // The second argument allows a single dot between two non-empty parts; letters outside ASCII are
  // accepted.
  EXPECT_TRUE(IsValidIdentDotted(u"a.b", true));
  EXPECT_FALSE(IsValidIdentDotted(u"a.b.c", true));
  EXPECT_FALSE(IsValidIdentDotted(u"a.", true));
  EXPECT_TRUE(IsValidIdentDotted(u"číslo", false));
  EXPECT_FALSE(IsValidIdentDotted(u"", false));

  struct Case {
    const char16_t* text;
    const char16_t* prefix;
    int64_t number;
  } cases[] = {
      {u"abc123", u"abc", 123},
      {u"123", u"", 123},
      {u"abc", u"abc", 0},
      {u"", u"", 0},
      {u"x12345678901234567", u"x", 12345678901234567},
      {u"x123456789012345678", u"x123456789012345678", 0},
      {u"99999999999999999999", u"", 0},
  };
  for (const auto& c : cases) {
    String prefix;
    // Up to 17 trailing digits are split off as the number; with 18 digits the whole text stays as
    // the prefix and the number is 0.
    EXPECT_EQ(SplitTrailingNumber(c.text, prefix), c.number) << U8(c.text);
    EXPECT_EQ(prefix, c.prefix) << U8(c.text);
  }
}

TEST(Copies, CopyHelpers) {
  struct Case {
    int from, count;
    const char16_t* expected;
  } cases[] = {{2, 3, u"bcd"}, {1, 0, u""}, {2, -1, u"bcdef"}, {2, -2, u"bcde"}, {-2, 2, u"ef"}, {-1, 5, u"f"}, {0, 2, u"ab"}, {5, 10, u"ef"}, {-10, 2, u"ab"}};
  // Positions start at 1, with 0 treated as 1. A negative start counts from the end (-2 gives
  // "ef"), and a count of -1 runs to the end while -2 also drops the last character. Out-of-range
  // values clamp (5,10 gives "ef").
  for (const auto& c : cases) EXPECT_EQ(CopyEx(u"abcdef", c.from, c.count), c.expected) << c.from << " " << c.count;
  EXPECT_EQ(CopyAfter(u"abcdef", 2, 3), u"de");
  EXPECT_EQ(CopyFromEnd(u"abcdef", 2, 1), u"de");
  // The second argument skips that many characters at the end before the last n are taken; too
  // large a count clamps to the start.
  EXPECT_EQ(CopyFromEnd(u"abcdef", 2, 0), u"ef");
  EXPECT_EQ(CopyFromEnd(u"abcdef", 9, 1), u"abcde");
  EXPECT_EQ(CopyFromEnd(u"abcdef", 2, 9), u"");
  EXPECT_EQ(CharAtDef(u"abc", 0, u'?'), u'a');
  // CharAtDef uses 0-based indexes, CharAtPosDef 1-based positions, and CharFromEndDef an offset
  // back from the last character.
  EXPECT_EQ(CharAtDef(u"abc", 3, u'?'), u'?');
  EXPECT_EQ(CharAtPosDef(u"abc", 3, u'?'), u'c');
  EXPECT_EQ(CharAtPosDef(u"abc", 0, u'?'), u'?');
  EXPECT_EQ(CharFromEndDef(u"abc", u'?', 0), u'c');
  EXPECT_EQ(CharFromEndDef(u"abc", u'?', 3), u'?');
  String t = u"x";
  EXPECT_EQ(StrFromPtrDef(&t, u"d"), u"x");
  EXPECT_EQ(StrFromPtrDef(nullptr, u"d"), u"d");
  EXPECT_EQ(StrToCharArray(u"ab").size(), 2u);
  EXPECT_EQ(IntToDecText(-5), u"-5");
  EXPECT_EQ(Int64ToText(-9000000000), u"-9000000000");
  int32_t n = 0;
  EXPECT_EQ(StrToIntDataState(u"42", n), xdsOK);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(StrToIntDataState(u"4x", n), xdsBadValue);
  // A value beyond the int32 range is reported as a bad value.
  EXPECT_EQ(StrToIntDataState(u"9999999999", n), xdsBadValue);
  Char buf[3] = {0, 0, 0};
  MoveChars(u"ab", buf, 2);
  EXPECT_EQ(buf[1], u'b');
  uint8_t bytes[2] = {0, 0};
  const uint8_t src[2] = {1, 2};
  MoveBytes(bytes, src, 2);
  EXPECT_EQ(bytes[1], 2);
}

TEST_F(TextWithInvariantNumbers, FormatSafeGivesTheTemplateOnFailure) {
  struct Case {
    const char16_t* fmt;
    std::vector<TVarRec> args;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"%s %s", {u"a", u"b"}, u"a b"},
      {u"%s %s", {u"a"}, u"%s %s"},
      {u"%d", {u"x"}, u"%d"},
      {u"50%", {}, u"50%"},
      {u"%q", {1}, u"%q"},
      {u"%.2f %s", {1.5, u"kB"}, u"1.50 kB"},
      {u"Soubor %s nenalezen %s %s", {u"C:\\a.txt", u"", u""}, u"Soubor C:\\a.txt nenalezen  "},
  };
  // Too few arguments, a wrong argument type or an unknown specifier returns the template
  // unchanged, and a lone trailing '%' passes through as is.
  for (const auto& c : cases) EXPECT_EQ(FormatSafe(c.fmt, c.args), c.expected) << U8(c.fmt);
  EXPECT_EQ(FormatSafe(u"%d/%d", {1, 2}), u"1/2");
  TFormatSettings fs = TFormatSettings::Create();
  fs.DecimalSeparator = u',';
  // The given settings supply the ',' separator, and 1.25 rounds up to 1.3.
  EXPECT_EQ(FormatSafeFS(u"%.1f", {1.25}, fs), u"1,3");
  EXPECT_EQ(FormatSafeFS(u"%.1f", {u"x"}, fs), u"%.1f");
  EXPECT_EQ(FormatFloatSafe(u"0.00", 1.5), u"1.50");
}
