/*
 * Tests TCommentsProcessor and the free comment helpers. It covers line comment kinds chosen by
 * TCommentTypeLineSet and block comments chosen by TCommentTypeTextSet, including XML comments
 * that carry a version range. It also covers removal over string lists, where a block may span
 * lines, the numbered styles of RemoveTextComments, and dotted version text packed into 64 bits.
 */
#include <gtest/gtest.h>

#include "ZTComments.h"

using namespace zt;

namespace {

struct LineCase {
  String line;
  TCommentTypeLineSet types;
  String after;
};

TEST(CommentLines, CutsAsTheRulesSay) {
  const LineCase cases[] = {
        LineCase{u"; remark", {ctlSemicolon}, u""},
        LineCase{u"   ; remark", {ctlSemicolon}, u"   "},
        LineCase{u"key=value ; remark", {ctlSemicolon}, u"key=value ; remark"},
        LineCase{u"a = \"x//y\" // cut", {ctlDelphiDoubleDividePart}, u"a = \"x//y\" "},
        LineCase{u"  //x", {ctlDelphiDoubleDividePart}, u"  "},
        LineCase{u"//x", {ctlDelphiDoubleDividePart}, u""},
        LineCase{u"   // remark", {ctlDelphiDoubleDivideFull}, u"   "},
        LineCase{u"   // remark", {ctlDelphiDoubleDivideFull, ctlEmpty}, u""},
        LineCase{u"a // remark", {ctlDelphiDoubleDivideFull}, u"a // remark"},
        LineCase{u"# hash", {ctlHashCommentFull}, u""},
        LineCase{u"x # hash", {ctlHashCommentFull}, u"x # hash"},
        LineCase{u"x # hash", {ctlHashCommentPart}, u"x "},
        LineCase{u"\"#\" # hash", {ctlHashCommentPart}, u"\"#\" "},
        LineCase{u"select 1 -- why", {ctlSql}, u"select 1 "},
        LineCase{u"   ", {ctlEmpty}, u""},
        LineCase{u"   ", {ctlSemicolon}, u"   "},
        LineCase{u"value", {ctlSemicolon, ctlEmpty, ctlDelphiDoubleDivideFull}, u"value"}};
  TCommentsProcessor cp;
  // The full-line kinds remove a line only when it starts, after spaces, with the marker, and they
  // keep those spaces unless ctlEmpty is also set. The part kinds cut from a marker outside double
  // quotes to the end of the line. A semicolon after a value is kept. LineCommented must be true
  // exactly when removal leaves nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.line));
    String s = c.line;
    cp.RemoveCommentsLine(s, {}, c.types);
    EXPECT_EQ(s, c.after);
    EXPECT_EQ(cp.LineCommented(c.line, c.types), c.after.empty());
  }
}

TEST(CommentTables, ErrorTableLines) {
  // Table files treat blank lines, ; and // as comments, but not #.
  EXPECT_TRUE(IsCommentLineForTables(u""));
  EXPECT_TRUE(IsCommentLineForTables(u"  "));
  EXPECT_TRUE(IsCommentLineForTables(u"; comment"));
  EXPECT_TRUE(IsCommentLineForTables(u"  // comment"));
  EXPECT_FALSE(IsCommentLineForTables(u"# not a table comment"));
  EXPECT_FALSE(IsCommentLineForTables(u"101=Chyba"));
}

struct BlockCase {
  String text;
  TCommentTypeTextSet types;
  String version;
  String after;
};

TEST(CommentBlocks, RemovesBlocks) {
  const BlockCase cases[] = {
        BlockCase{u"{one}b{two}", {cttDelphiCommentBraces}, u"", u"b"},
        BlockCase{u"a/*x*/b", {cttDelphiComment2}, u"", u"ab"},
        BlockCase{u"a/*x", {cttDelphiComment2}, u"", u"a"},
        BlockCase{u"a'/*'b", {cttDelphiComment2}, u"", u"a'/*'b"},
        BlockCase{u"a{x}b/*y*/c", {cttDelphiCommentBraces, cttDelphiComment2}, u"", u"abc"},
        BlockCase{u"a<!--x-->b", {cttXmlComment}, u"", u"ab"},
        BlockCase{u"a<!--x-->b<!--y-->c", {cttXmlComment}, u"", u"abc"},
        BlockCase{u"a<!--x", {cttXmlComment}, u"", u"a"},
        BlockCase{u"<!--[1.0;3.0]keep-->", {cttXmlComment}, u"2.0", u"keep"},
        BlockCase{u"<!--[2.1;]drop-->", {cttXmlComment}, u"2.0", u""},
        BlockCase{u"<!--[;2.0]keep-->", {cttXmlComment}, u"2.0", u"keep"},
        BlockCase{u"<!--[1.0;3.0]keep-->", {cttXmlComment}, u"", u""},
        BlockCase{u"<!--[2.1;]drop-->", {cttXmlComment}, u"", u""},
        BlockCase{u"<!--[1.0;3.0]k-->z", {cttXmlComment}, u"4.0", u"z"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text) + " @" + U8(c.version));
    TCommentsProcessor cp;
    cp.VersionCheck = c.version;
    String s = c.text;
    cp.RemoveCommentsLine(s, c.types, {});
    EXPECT_EQ(s, c.after);
  }
}

TEST(CommentLists, DeletesEmptiedLinesAndKeepsShortenedOnes) {
  TStringList sl;
  sl.SetText(u"a=1\r\n; comment\r\n\r\nb=2 // tail\r\n   \r\n");
  TCommentsProcessor cp;
  // A line that becomes empty is deleted, but a line that was empty to begin with stays, as do
  // shortened and space-only lines. The later ctlEmpty pass removes the blank and space-only
  // lines, leaving two.
  cp.RemoveComments(sl, {}, {ctlSemicolon, ctlDelphiDoubleDividePart});
  ASSERT_EQ(sl.Count(), 4);
  EXPECT_EQ(sl[0], u"a=1");
  EXPECT_EQ(sl[1], u"");
  EXPECT_EQ(sl[2], u"b=2 ");
  EXPECT_EQ(sl[3], u"   ");
  cp.RemoveComments(sl, {}, {ctlEmpty});
  ASSERT_EQ(sl.Count(), 2);
}

TEST(CommentLists, BlocksSpanLines) {
  TStringList sl;
  sl.SetText(u"a{\r\nx\r\n}b\r\nc");
  TCommentsProcessor cp;
  // The brace block opened on the first line and closed on the third is removed with the line it
  // covers, which joins a and b.
  cp.RemoveCommentsDelphi(sl);
  ASSERT_EQ(sl.Count(), 2);
  EXPECT_EQ(sl[0], u"ab");
  EXPECT_EQ(sl[1], u"c");
}

TEST(CommentStyles, BoardServerStyles) {
  String text = u"# hash\r\n; semi\r\nx // tail\r\n\r\n-- sql\r\n";
  // The style number picks what is removed. Style 1 drops the # and ; lines, style 2 cuts the //
  // tail, and style 6 drops the SQL -- line. Style 0, or an unknown number, returns the text
  // unchanged. With style 2 and true, the empty line is removed as well.
  EXPECT_EQ(RemoveTextComments(text, 1, false), u"x // tail\r\n\r\n-- sql\r\n");
  EXPECT_EQ(RemoveTextComments(text, 2, true), u"# hash\r\n; semi\r\nx \r\n-- sql\r\n");
  EXPECT_EQ(RemoveTextComments(text, 6, false), u"# hash\r\n; semi\r\nx // tail\r\n\r\n");
  EXPECT_EQ(RemoveTextComments(text, 0, false), text);
  EXPECT_EQ(RemoveTextComments(text, 99, false), text);
}

struct VersionCase {
  String text;
  uint16_t fill;
  bool ok;
  uint64_t value;
};

TEST(VersionNumbers, DottedTexts) {
  const VersionCase cases[] = {
      {u"1.2", 0, true, 0x0001000200000000ull},
      {u"1.2", 0xFFFF, true, 0x00010002FFFFFFFFull},
      {u"1.2.3.4", 0, true, 0x0001000200030004ull},
      {u"1.2.3.4.5", 0, true, 0x0001000200030004ull},
      {u"65537", 0, true, 0x0001000000000000ull},
      {u"1.x", 0, false, 0},
      {u"1..2", 0, false, 0},
      {u"-1", 0, false, 0},
      {u"", 0, false, 0},
      {u"  ", 0, false, 0},
  };
  // Up to four dot-separated parts fill 16-bit fields from the top. Missing parts take the fill
  // value and extra parts are ignored. A part above 65535 keeps only its low 16 bits, so 65537
  // puts 1 in the top field. Non-digits, empty parts, a sign and blank text all fail.
  for (const auto& c : cases) {
    uint64_t v = 0;
    EXPECT_EQ(TryVersionTextToInt64(c.text, v, c.fill), c.ok) << U8(c.text);
    if (c.ok) {
      EXPECT_EQ(v, c.value) << U8(c.text);
    }
  }
  // The Def form returns its default on failure, and a single part leaves the lower fields at 0.
  EXPECT_EQ(VersionTextToInt64Def(u"bad", 7), 7u);
  EXPECT_EQ(VersionTextToInt64Def(u"2", 7), 0x0002000000000000ull);
}

}  // namespace
