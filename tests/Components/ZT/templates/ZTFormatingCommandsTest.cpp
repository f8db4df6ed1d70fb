// Text commands of the value formats, the width suffix and fixed widths.
#include <gtest/gtest.h>

#include "ZTCompatibility.h"
#include "ZTFormatSettings.h"
#include "ZTFormating.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"

using namespace zt;

namespace {

// One row of a table test: the text given to ApplyValueFormat, the format, the default and the
// text the row expects; all four point at string literals, so they outlive the loop that reads
// them.
struct FmtCase {
  const char16_t* value;
  const char16_t* format;
  const char16_t* def;
  const char16_t* expected;
};

// Each value is copied into a String because ApplyValueFormat rewrites its first argument in
// place. Both sides are compared as UTF-8, so a failing row prints readable text, and the message
// names its value and format. EXPECT_EQ goes on after a failure, so every failing row in the table
// is reported.
void RunCases(std::initializer_list<FmtCase> cases) {
  for (const auto& c : cases) {
    String v = c.value;
    ApplyValueFormat(v, c.format, c.def);
    EXPECT_EQ(StringToUTF8(v), StringToUTF8(c.expected))
        << "value \"" << StringToUTF8(c.value) << "\" format \"" << StringToUTF8(c.format) << "\"";
  }
}

// Same in-place call as RunCases, but it returns the result, for checks that need a computed
// expectation or only part of the result.
String Fmt(StringView value, StringView format, StringView def = u"") {
  String v(value);
  ApplyValueFormat(v, format, def);
  return v;
}

}  // namespace

// The rows read the format as "$"-separated pieces: the last piece names the command, and the
// second holds the width with ";" options. For example, "$5;left$TEXT" on "ab" gives "ab" and
// three blanks. "cut" keeps the rightmost three ("def") unless "left" is also given. With no
// command piece, a leading number adds blanks on the side away from the alignment: "2$6" gives 2 +
// 6 = 8 characters. "C" centres in 6 and drops them.
TEST(FmtWidth, SuffixAndFixedWidth) {
  RunCases({
      {u"ab", u"", u"", u"ab"},
      {u"ab", u"$5$TEXT", u"", u"   ab"},
      {u"ab", u"$5;left$TEXT", u"", u"ab   "},
      {u"ab", u"$6;center$TEXT", u"", u"  ab  "},
      {u"abcdef", u"$3;cut$TEXT", u"", u"def"},
      {u"abcdef", u"$3;left,cut$TEXT", u"", u"abc"},
      {u"abcdef", u"$3;left, cut$TEXT", u"", u"abcdef"},  // items inside the list are not trimmed
      {u"abcdef", u"$3$TEXT", u"", u"abcdef"},
      {u"ab", u"$4;n$TEXT", u"", u"\u00A0\u00A0ab"},
      {u"ab", u"$4;char;*$TEXT", u"", u"**ab"},
      {u"ab", u"$4;ascii;45$TEXT", u"", u"--ab"},
      {u"ab", u"$4;ascii$TEXT", u"", u"  ab"},
      {u"ab", u"$0$TEXT", u"", u"ab"},
      {u"ab", u"$x$TEXT", u"", u"ab"},
      // Fixed width: the command piece is empty.
      {u"ab", u"R$6", u"", u"    ab"},
      {u"ab", u"$6", u"", u"ab    "},
      {u"ab", u"2$6", u"", u"  ab    "},
      {u"ab", u"C2$6", u"", u"  ab  "},
      {u"ab", u"c2$6", u"", u"  ab  "},
      {u"abcdef", u"$2", u"", u"ab"},
      {u"abcdef", u"R$2", u"", u"ef"},
      {u"ab", u"R2$6", u"", u"    ab  "},
      {u"ab", u"CR2$6", u"", u"  ab  "},
      {u"abcdef", u"2", u"", u"  abcdef"},
      {u"abc", u"$x", u"", u"abc"},  // no width: the whole text stays
      // A name that is no command keeps the value; the suffix still applies.
      {u"ab", u"$5$text", u"", u"   ab"},
      {u"ab", u"$5$NOSUCH", u"", u"   ab"},
  });
}

// P1 is compared with the value without regard to case ("Ano" matches "ANO"). On a match IF gives
// P2; IFNOT gives P2 on a mismatch and P4 otherwise. Each occurrence of the P5 letter in the
// chosen piece is replaced by the value: "[X]" with "q" gives "[q]". IFEX compares by the regular
// expression in P1 when P5 is "regex".
TEST(FmtIf, Conditions) {
  RunCases({
      {u"ano", u"ANO$ano$IF$ne", u"", u"ano"},
      {u"Ano", u"ANO$ano$IF$ne", u"", u"ano"},
      {u"xyz", u"ANO$ano$IF$ne", u"", u"ne"},
      {u"q", u"p$[X]$IFNOT$$X", u"", u"[q]"},
      {u"p", u"p$[X]$IFNOT$<X>$X", u"", u"<p>"},
      {u"p", u"p$5$IFNOT", u"", u""},  // no width suffix after IF commands
      {u"abc", u"^a.c$yes$IFEX$no$$regex", u"", u"yes"},
      {u"xabc", u"^a.c$yes$IFEX$no$$regex", u"", u"no"},
      // A conditional written in another case never holds.
      {u"yes", u"yes$then$If$else", u"", u"else"},
      {u"yes", u"yes$then$ifnot$else", u"", u"else"},
      {u"v", u"v$then$Ifex$else [X]$X", u"", u"else [v]"},
  });
}

// The rows expect the following. ASINT reads "$10" as hexadecimal 16, and gives a default only
// when that default is itself a number. COPY takes a 1-based start and a length, and a negative
// start counts from the end. DBDATE splits a 17-digit stamp into date ("D") and time ("t"). PIECE
// cuts at "#" unless P1 names the separator, and a piece out of range gives "". For TRIM, P1 is
// the set of characters and P4 the sides.
TEST(FmtText, Commands) {
  RunCases({
      {u"12abc", u"$$ASINT", u"7", u"7"},
      {u"$10", u"$$ASINT", u"", u"16"},
      {u"abc", u"$$ASINT", u"x", u"0"},
      {u"-5", u"$$ASINT", u"", u"-5"},
      {u"5", u"$4$ASINT", u"", u"   5"},
      {u"abcdef", u"2$3$COPY", u"", u"bcd"},
      {u"abcdef", u"-2$$COPY", u"", u"ef"},
      {u"abcdef", u"$-2$COPY", u"", u"abcd"},
      {u"000123", u"$$COPY$0", u"", u"123"},
      {u" 0012 ", u"$$COPY$T,0", u"", u"12"},
      {u"20240102030405006", u"D$$DBDATE", u"", u"02.01.2024"},
      {u"20240102030405006", u"t$$DBDATE", u"", u"03:04:05"},
      {u"20240102030405006", u"$$DBDATE", u"", u"02.01.2024 03:04:05"},
      {u"02.01.2024", u"D$$DBDATE", u"", u"02.01.2024"},
      {u"", u"D$12$DBDATE", u"", u"            "},
      {u"12345678", u"8,13$$IFLEN", u"bad", u"12345678"},
      {u"1234", u"8,13$$IFLEN", u"bad", u"bad"},
      {u"7", u"5$1$MOD", u"D", u"3"},
      {u"-7", u"5$1$MOD", u"D", u"D"},
      {u"abc", u"5$1$MOD", u"D", u"D"},
      {u"7", u"0$$MOD", u"D", u"D"},
      {u"2147483647", u"5$$MOD", u"D", u"2"},
      {u"a#b#c", u"$2$PIECE", u"", u"b"},
      {u"a#b#c", u"$-1$PIECE", u"", u"c"},
      {u"a#b#c", u"$2,2$PIECE", u"", u"b#c"},
      {u"a#b#c", u"$5$PIECE", u"", u""},
      {u" a ;b", u";$1$PIECE$T", u"", u"a"},
      {u"a#b", u"$$PIECE$1", u"D", u"a#b"},
      {u"a#b", u"$$PIECE$1,2", u"D", u"D"},
      {u"ABC0042", u"$$PREFIXIDASINT", u"", u"42"},
      {u"abc", u"$$PREFIXIDASINT", u"", u"0"},
      {u"X123456789012345678", u"$$PREFIXIDASINT", u"", u"0"},
      {u"a", u"<$>$TCAT", u"", u"<a>"},
      {u"it's", u"$$TODBVALUE", u"", u"'it''s'"},
      {u"a\"c", u"$$TOCSVFIELD", u"", u"\"a\"\"c\""},
      {u"  ab \t", u"$$TRIM", u"", u"ab"},
      {u"xxabxx", u"x$$TRIM$R", u"", u"xxab"},
      {u"xxabxx", u"x$$TRIM$L", u"", u"abxx"},
      {u"xyabyx", u"xy$$TRIM$L,R", u"", u"ab"},
      {u"  ab  ", u"$$TRIM$R", u"", u"  ab"},
      {u" ab ", u"$4$TRIM", u"", u"  ab"},
  });
}

// P1 and P2 are lists of matching "from" and "with" items, split by P4. P5 "=" needs the whole
// value to match, and a miss gives the default. With no mode, each occurrence is replaced. Modes 1
// and 2 act on an empty and a non-empty value: with "1,2", "" gives P2 "E" and "abc" gives P4 "F".
TEST(FmtReplace, PairsModesAndDefaults) {
  RunCases({
      {u"b", u"a;b$x;y$REPLACE$;$=", u"D", u"y"},
      {u"c", u"a;b$x;y$REPLACE$;$=", u"D", u"D"},
      {u"banana", u"a;b$x;y$REPLACE$;", u"D", u"yxnxnx"},
      {u"A", u"a$x$REPLACE$$-", u"D", u"x"},
      {u"A", u"a$x$REPLACE$$=", u"D", u"D"},
      {u"Banana", u"a$x$REPLACE", u"D", u"Bxnxnx"},
      {u"banana", u"a$x$REPLACE$$zz", u"D", u"D"},  // replaced, then no match gives the default
      {u"b", u"a;b$x$REPLACE$;$=", u"D", u""},      // a missing with-item is empty
      {u"", u"$E$REPLACE$F$1,2", u"D", u"E"},
      {u"abc", u"$E$REPLACE$F$1,2", u"D", u"F"},
      {u"abc", u"$E$REPLACE$F$1", u"D", u"abc"},
      {u"", u"$E$REPLACE$F$2", u"D", u""},
      {u"abc", u"$E$REPLACE$F", u"D", u"abc"},
  });
  // Called directly, mode "=" reports its match with true. The empty mode replaces without regard
  // to case ("X" turns "xx" into "yy"), yet the call returns false.
  String v = u"x";
  EXPECT_TRUE(ReplaceValueByMode(v, u"x", u"y", u"="));
  EXPECT_EQ(v, u"y");
  v = u"";
  EXPECT_TRUE(ReplaceValueByMode(v, u"", u"y", u"="));
  EXPECT_EQ(v, u"y");
  v = u"xx";
  EXPECT_FALSE(ReplaceValueByMode(v, u"X", u"y", u""));
  EXPECT_EQ(v, u"yy");
}

TEST(FmtEan, PreparedOrNormalised) {
  // The switch must start off, because the second half of this test turns it on.
  ASSERT_FALSE(compat_zt22e);
  RunCases({
      {u"123456789012", u"$$EAN", u"", u"1234567890128"},
      {u"12345670", u"$$EAN", u"", u"12345670"},
      {u"12345678", u"$$EAN", u"", u"12345670"},
      {u"1234567", u"$$EAN$8", u"", u"12345670"},
      {u"12345670", u"$$EAN$13", u"", u"0000123456708"},
      {u"12a4567", u"$$EAN$8", u"", u"12045679"},
  });
  // With the switch on, the P4 numbers mean other things: 1 wraps the code in an ean tag, 2
  // corrects a wrong check digit, and 3 or "4,2" pad with zeros to 13 or 8 digits. Text that is
  // not digits, or is too long, stays as it is.
  test::SwitchOn on(compat_zt22e);
  RunCases({
      {u"4006381333931", u"$$EAN$1", u"", u"<ean>4006381333931</ean>"},
      {u"4006381333932", u"$$EAN$2", u"", u"4006381333931"},
      {u"4006381333932", u"$$EAN$1,2", u"", u"<ean>4006381333931</ean>"},
      {u"12345678", u"$$EAN$3", u"", u"0000012345678"},
      {u"123", u"$$EAN$4,2", u"", u"00000123"},
      {u"123", u"$$EAN", u"", u"0000000000123"},
      {u"abc", u"$$EAN$1", u"", u"abc"},
      {u"12345678901234", u"$$EAN", u"", u"12345678901234"},
  });
}

// DECODE and ENCODE are matched in either case. XMLATTR drops the attribute for an empty value
// unless P2 is 2. XMLTAG trims the value and encodes "<". For an empty value, P2 1 gives a
// self-closing tag and 5 an empty pair. P4 adds attributes to the tag.
TEST(FmtXml, Commands) {
  RunCases({
      {u"a&lt;b&#65;", u"DECODE$$XML", u"", u"a<bA"},
      {u"&eacute;", u"decode$1$XML", u"", u"\u00E9"},
      {u"a<b", u"ENCODE$$XML", u"", u"a&#60;b"},
      {u"id", u"XMLATTR", u"", u"id"},
      {u"", u"id$$XMLATTR", u"", u""},
      {u"", u"id$2$XMLATTR", u"", u"id=\"\""},
      {u"x<y", u"b$$XMLTAG", u"", u"<b>x&#60;y</b>"},
      {u" x ", u"b$6$XMLTAG", u"", u"<b>x</b>"},
      {u"", u"b$5$XMLTAG", u"", u"<b></b>"},
      {u"", u"b$1$XMLTAG", u"", u"<b/>"},
      {u"\u00E9<", u"b$2,3$XMLTAG", u"", u"<b>&#233;&#60;</b>"},
      {u"a", u"b$$XMLTAG$k=\"1\"", u"", u"<b k=\"1\">a</b>"},
      {u"", u"b$4$XMLTAG", u"", u"    "},  // dropped, then padded: P2 is the width too
  });
  // Characters above 126 are encoded only on request.
  EXPECT_NE(Fmt(u"\u00E9", u"ENCODE$1$XML"), u"\u00E9");
  EXPECT_EQ(Fmt(u"\u00E9", u"ENCODE$$XML"), u"\u00E9");
  // TOXMLFIELD quotes the value and encodes "<", while "é" stays as it is.
  EXPECT_EQ(Fmt(u"\u00E9<", u"$$TOXMLFIELD"), u"\"\u00E9&#60;\"");
  // A type number outside the list counts as 0 (no encoding); P2 is also
  // the width, which a long value leaves alone.
  EXPECT_EQ(Fmt(u"<abcdefghijk>", u"X$12$XML"), u"<abcdefghijk>");
  EXPECT_EQ(Fmt(u"<abcdefghijk>", u"X$0$XML"), u"<abcdefghijk>");
}

// DATE ignores the value and formats the current time with P1. Width 6 around the 4-digit year
// adds two blanks.
TEST(FmtDateCmd, CurrentTime) {
  EXPECT_EQ(Fmt(u"ignored", u"yyyy$$DATE"), FormatDateTime(u"yyyy", Now()));
  EXPECT_EQ(Fmt(u"ignored", u"yyyy$6$DATE"), u"  " + FormatDateTime(u"yyyy", Now()));
  // An empty format writes the short date and the long time.
  EXPECT_EQ(Fmt(u"", u"$$DATE").substr(0, 10), FormatDateTime(u"ddddd", Now()));
}

// GetFormatMultiplier reads the seventh "$" piece (after six "$") with either "." or "," as the
// decimal mark. An empty or unreadable piece gives 1.
TEST(FmtMultiplier, Piece7) {
  EXPECT_EQ(GetFormatMultiplier(u"$$$$$$2.5"), 2.5);
  EXPECT_EQ(GetFormatMultiplier(u"$$$$$$2,5"), 2.5);
  EXPECT_EQ(GetFormatMultiplier(u""), 1);
  EXPECT_EQ(GetFormatMultiplier(u"$$$$$$abc"), 1);
}

TEST(FmtSizeLimits, OversizedRequestsAreFormatErrors) {
  // Widths, blanks, digits and replacements that would make more than a
  // million characters: an error of the format, never an allocation of
  // that size.
  const String manyX(2000, u'X');
  const String manyB(1000, u'b');
  const String thousandChars(1000, u'v');
  struct SizeCase {
    String value;
    String format;
  };
  // Each row would pass 1048576 characters. For IFNOT, 2000 "X"s each replaced by the
  // 1000-character value give 2,000,000. For REPLACE, 2000 "a"s each becoming 1000 "b"s also give
  // 2,000,000.
  const SizeCase cases[] = {
      {u"x", u"$2147483647$TEXT"},
      {u"x", u"$2000000;left$TEXT"},
      {u"x", u"$0XCCCCCCC$TEXT"},  // a hexadecimal width is still a width
      {u"x", u"$300000000"},
      {u"x", u"$100000000"},
      {u"x", u"$0XCCCCCCC"},
      {u"x", u"C$0XCCCCCCC"},
      {u"x", u"R$300000000"},
      {u"x", u"2147483647$1"},
      {u"x", u"R2147483647$1"},
      {u"1", u"$.2147483647$FMTNUMBER"},
      {u"1", u"$2147483647.2$FMTNUMBER"},
      {u"1", u"21$EI,2147483647$FMTTAX"},
      {thousandChars, u"p$" + manyX + u"$IFNOT$$X"},
      {String(2000, u'a'), u"a$" + manyB + u"$REPLACE"},
  };
  for (const auto& c : cases) {
    String v = c.value;
    // The format is cut to 40 characters in the message, since some formats here hold thousands of
    // characters.
    EXPECT_THROW(ApplyValueFormat(v, c.format, u""), ERangeError) << StringToUTF8(c.format.substr(0, 40));
  }
  // Up to the limit a width is still a width, and a replacement that does
  // not lengthen a long value is no error.
  EXPECT_EQ(Fmt(u"ab", u"$1048576$TEXT").size(), 1048576u);
  EXPECT_EQ(Fmt(u"ab", u"$1048576").size(), 1048576u);
  EXPECT_EQ(Fmt(u"ab", u"R$1048576").size(), 1048576u);
  // Replacing one character by one keeps 2,000,000 characters, which is no growth and so no error.
  EXPECT_EQ(Fmt(String(2000000, u'a'), u"a$b$REPLACE"), String(2000000, u'b'));
  // 1000 "X"s times a 1000-character value give exactly 1,000,000, which is under the limit.
  EXPECT_EQ(Fmt(thousandChars, u"p$" + String(1000, u'X') + u"$IFNOT$$X").size(), 1000000u);
  EXPECT_EQ(Fmt(u"1", u"$.3$FMTNUMBER"), u"1.000");
}
