/*
 * Tests CsvField and its object form TToCSVField, which format one CSV value. The TCsvFieldStyles
 * set decides whether the value gets the text qualifier, whether an inner qualifier is doubled or
 * replaced, and how line breaks are converted. CsvFieldValue is the form that always quotes.
 */
#include <gtest/gtest.h>

#include "ZTCSVBase.h"

using namespace zt;

namespace {

// One case: the value, the styles, whether the original field was quoted (read by
// cfsTxtQualAsOriginal) and the expected output.
struct CsvRow {
  const char16_t* what;
  TCsvFieldStyles styles;
  bool oldHasTextQual;
  const char16_t* expected;
};

}  // namespace

TEST(CsvField, StylesDecideQualifierAndLineBreaks) {
  // cfsTxtQualNever and cfsTxtQualAsOriginal win over cfsTxtQualAlways. cfsTxtQualOnText leaves
  // numbers bare, and cfsTxtQualOnID quotes 'id' in either case. Trimming and line-break
  // conversion happen before the qualifier check, so ' a\r\n' with Trim and CRLFtoBR ends as plain
  // 'a'.
  const CsvRow rows[] = {
      // Quoted without any style: separator, qualifier, CR or LF inside.
      {u"plain", {}, false, u"plain"},
      {u"a;b", {}, false, u"\"a;b\""},
      {u"a\"b", {}, false, u"\"a\"\"b\""},
      {u"a\nb", {}, false, u"\"a\nb\""},
      {u"a\rb", {}, false, u"\"a\rb\""},
      {u"a b", {}, false, u"a b"},
      {u"a,b", {}, false, u"a,b"},
      {u" a b ", {cfsTrim}, false, u"a b"},
      {u"always", {cfsTxtQualAlways}, false, u"\"always\""},
      {u"a;b", {cfsTxtQualNever}, false, u"a;b"},
      {u"a;b", {cfsTxtQualNever, cfsTxtQualAlways}, false, u"a;b"},
      {u"x", {cfsTxtQualAsOriginal}, true, u"\"x\""},
      {u"a;b", {cfsTxtQualAsOriginal}, false, u"a;b"},
      {u"a;b", {cfsTxtQualAsOriginal, cfsTxtQualAlways}, false, u"a;b"},
      {u"", {cfsTxtQualIfNotEmpty}, false, u""},
      {u"x", {cfsTxtQualIfNotEmpty}, false, u"\"x\""},
      {u"a b", {cfsTxtQualOnSpace}, false, u"\"a b\""},
      {u"ab", {cfsTxtQualOnSpace}, false, u"ab"},
      {u"abc", {cfsTxtQualOnText}, false, u"\"abc\""},
      {u"12.5", {cfsTxtQualOnText}, false, u"12.5"},
      {u"-3", {cfsTxtQualOnText}, false, u"-3"},
      {u"", {cfsTxtQualOnText}, false, u""},
      {u"id", {cfsTxtQualOnID}, false, u"\"id\""},
      {u"ID", {cfsTxtQualOnID}, false, u"\"ID\""},
      {u"idx", {cfsTxtQualOnID}, false, u"idx"},
      {u"a\"b", {cfsNoTxtQualOnTxtQual}, false, u"a\"b"},
      {u"a\"b;", {cfsNoTxtQualOnTxtQual}, false, u"\"a\"\"b;\""},
      {u"a\r\nb", {cfsNoTxtQualOnCROrLF}, false, u"a\r\nb"},
      {u"a\r\nb\r\n", {cfsCRLFtoCR, cfsNoTxtQualOnCROrLF}, false, u"a\rb\r"},
      {u"a\rb\r\nc\n", {cfsCRtoCRLF, cfsNoTxtQualOnCROrLF}, false, u"a\r\nb\r\nc\n"},
      {u"a\r\nb", {cfsCRLFtoBR}, false, u"a<BR/>b"},
      {u"a\rb", {cfsCRtoCRLF, cfsCRLFtoBR}, false, u"a<BR/>b"},
      {u" a\r\n", {cfsTrim, cfsCRLFtoBR}, false, u"a"},
      {u"a\"b", {cfsTxtQualAlways, cfsTxtQualReplIfTxtQual}, false, u"\"a'b\""},
      {u"a\"b", {cfsTxtQualReplIfTxtQual}, false, u"\"a'b\""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(CsvField(r.what, r.styles, r.oldHasTextQual), r.expected)
        << U8(r.what) << " styles " << r.styles.Bits();
}

// Always quoted, with inner quotes doubled: a"c becomes six characters.
TEST(CsvField, ValueIsAlwaysQuoted) {
  EXPECT_EQ(CsvFieldValue(u"a\"c"), u"\"a\"\"c\"");
  EXPECT_EQ(CsvFieldValue(u"a\"c").size(), 6u);
  EXPECT_EQ(CsvFieldValue(u""), u"\"\"");
  EXPECT_EQ(CsvFieldValue(u" 12 "), u"\" 12 \"");
}

// The defaults are ';' as separator, '"' as qualifier, no styles and a single quote as
// replacement. After switching the separator to ',', a ',' triggers quoting and ';' no longer
// does.
TEST(CsvField, ObjectKeepsItsOwnSeparatorQualifierAndReplacement) {
  TToCSVField f;
  EXPECT_EQ(f.TextFieldSep, u';');
  EXPECT_EQ(f.TextFieldTextQual, u'"');
  EXPECT_TRUE(f.CsvToCsvFmt.Empty());
  EXPECT_EQ(f.CsvReplaceTextQualSpec, u"'");
  f.TextFieldSep = u',';
  f.CsvToCsvFmt = {cfsTxtQualReplIfTxtQual};
  f.CsvReplaceTextQualSpec = u"&quot;";
  EXPECT_EQ(f.ToTextField(u"a,\"b\""), u"\"a,&quot;b&quot;\"");
  EXPECT_EQ(f.ToTextField(u"a;b"), u"a;b");
  // Another qualifier than the double quote is doubled, never replaced.
  f.TextFieldTextQual = u'\'';
  EXPECT_EQ(f.ToTextField(u"it's"), u"'it''s'");
}
