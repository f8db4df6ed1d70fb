/*
 * Tests the text-splitting classes. TCommandParams handles command lines with double-quoted
 * parameters and prefix parameters such as -a. TValuesToData splits comma-separated cells with
 * options for quotes, trimming, skipping empty cells and nulls. The file also covers string-list
 * helpers, file-mask matching and wildcard detection. Cells reads all parsed values back into a
 * vector, so each case compares a whole result.
 */
#include <gtest/gtest.h>

#include "ZTClasses.Text.h"
#include "ZTCompatibility.h"

using namespace zt;

namespace {
std::vector<String> Cells(const TValuesToDataBase& v) {
  std::vector<String> r;
  v.FillStrArray(r, false);
  return r;
}
}  // namespace

TEST(CommandParams, QuotedParametersAndPrefixes) {
  // Double quotes group "b c" into one parameter and are dropped from the value, and the cell's
  // option records that it was quoted. The run of two spaces produces no empty parameter.
  TCommandParams p(u"-a \"b c\"  d");
  EXPECT_EQ(Cells(p), (std::vector<String>{u"-a", u"b c", u"d"}));
  EXPECT_TRUE(p.GetDataCellOpt(1).Contains(dcoOldHasTextQual));
  EXPECT_FALSE(p.GetDataCellOpt(0).Contains(dcoOldHasTextQual));
  // Counting with true skips the -a prefix parameter. With cgpoIgnorePrefixParams, GetParamDef
  // indexes from the first non-prefix parameter, and cgpoTextQualIfNeed restores quotes around a
  // value that contains a space. Indexes out of range on either side give the default, while
  // GetDataCellOpt throws instead.
  EXPECT_EQ(p.GetParamCountEx(true), 2);
  EXPECT_EQ(p.GetParamCountEx(false), 3);
  EXPECT_EQ(p.GetParamDef(0, {cgpoIgnorePrefixParams}, u"x"), u"b c");
  EXPECT_EQ(p.GetParamDef(0, {cgpoIgnorePrefixParams, cgpoTextQualIfNeed}, u"x"), u"\"b c\"");
  EXPECT_EQ(p.GetParamDef(5, {}, u"def"), u"def");
  EXPECT_EQ(p.GetParamDef(-1, {}, u"def"), u"def");
  EXPECT_THROW(p.GetDataCellOpt(3), EArgumentException);
}

TEST(CommandParams, EmptyQuotedPairIsKept) {
  // An empty quoted pair still makes one empty parameter, and GetParams writes it back as two
  // quotes.
  TCommandParams p(u"\"\"");
  ASSERT_EQ(p.Count(), 1);
  EXPECT_EQ(p.GetValue(0), u"");
  EXPECT_EQ(p.GetParams(0), u"\"\"");
}

TEST(CommandParams, GetParamsRequotes) {
  TCommandParams p(u"a \"b c\" d");
  // GetParams joins the parameters from the index to the end and re-quotes where needed. An index
  // past the end gives empty text.
  EXPECT_EQ(p.GetParams(1), u"\"b c\" d");
  EXPECT_EQ(p.GetParams(7), u"");
}

TEST(CommandParams, SetParamsExPastTheEnd) {
  TCommandParams p(u"a b");
  // With start 10 on a two-item list, and again with 0, only the new parameters remain.
  p.SetParamsEx(u"x y z", 10);
  EXPECT_EQ(Cells(p), (std::vector<String>{u"x", u"y", u"z"}));
  p.SetParamsEx(u"q", 0);
  EXPECT_EQ(Cells(p), (std::vector<String>{u"q"}));
}

TEST(ValuesToData, SplitTable) {
  struct Case {
    String text;
    TValuesToDataOptions opts;
    std::vector<String> cells;
  } cases[] = {
      {u"a,'b,c',,d", {}, {u"a", u"b,c", u"", u"d"}},
      {u"a,'b,c',,d", {vtdSkipEmpty}, {u"a", u"b,c", u"d"}},
      {u"", {}, {u""}},
      {u"a,", {}, {u"a", u""}},
      {u"a,", {vtdSkipEmptyNoTextQualCells}, {u"a"}},
      {u"'it''s'", {}, {u"it's"}},
      {u" 'x' ,y", {vtdTrimForCheckTxtQual}, {u"x", u"y"}},
      {u" a , b ", {vtdTrimValues}, {u"a", u"b"}},
      {u"'a',b", {vtdDontProcessQualifier}, {u"'a'", u"b"}},
      {u"NULL,'NULL'", {vtdNullWithoutQuoteAsNullString}, {String(1, Char(0)), u"NULL"}},
  };
  // Each case uses a fresh object. By default, single quotes group a cell and a doubled quote
  // escapes one. Empty text gives one empty cell, and a trailing comma gives an empty last cell,
  // which vtdSkipEmptyNoTextQualCells drops. vtdNullWithoutQuoteAsNullString turns an unquoted
  // NULL into a single zero character, while a quoted NULL stays text.
  for (const auto& c : cases) {
    TValuesToData v;
    v.DataOptions = c.opts;
    v.ProcessText(c.text);
    EXPECT_EQ(Cells(v), c.cells) << U8(c.text);
  }
}

TEST(ValuesToData, AppendAndNamedValues) {
  TValuesToData v;
  v.ProcessText(u"port=80,name='x'");
  // vtdDontEraseBefore makes the second ProcessText add its cell to the two from the first, giving
  // three. The value z is not a number, so ValueIntDef returns the default.
  v.DataOptions.Include(vtdDontEraseBefore);
  v.ProcessText(u"bad=z");
  EXPECT_EQ(v.Count(), 3);
  EXPECT_EQ(v.ValueIntDef(u"port", 1), 80);
  EXPECT_EQ(v.ValueIntDef(u"bad", 7), 7);
  EXPECT_EQ(v.ValueStrDef(u"missing", u"d"), u"d");
  String s;
  // gfoNoException turns the out-of-range read into a false result instead of EStringListError.
  EXPECT_FALSE(v.GetValueEx(9, s, {gfoNoException}));
  EXPECT_THROW(v.GetValueEx(9, s, {}), EStringListError);
}

TEST(ValuesToData, DataLinkReceivesCells) {
  TStringList target;
  TValuesToData v;
  // Parsing with a link fills the linked list. After unlinking, the object counts only its own
  // cells, and it has none.
  v.SetDataLink(&target);
  v.ProcessText(u"a,b");
  EXPECT_EQ(target.Count(), 2);
  v.Clear();  // a linked list is not emptied
  EXPECT_EQ(target.Count(), 2);
  EXPECT_TRUE(v.IsEmpty());
  v.SetDataLink(nullptr);
  EXPECT_EQ(v.Count(), 0);
}

TEST(StringListHelpers, MultiSzAndItems) {
  // The buffer holds "a" and "bc", then an empty text that ends the list, so the z after the
  // double zero is not read. Each call replaces the list's previous contents, as the second call
  // shows.
  const Char buf[] = {u'a', 0, u'b', u'c', 0, 0, u'z', 0};
  TStringList l;
  MultiSzToStringList(l, buf, 8);
  EXPECT_EQ(l.ToVector(), (std::vector<String>{u"a", u"bc"}));
  const Char open[] = {u'a', 0, u'b'};
  MultiSzToStringList(l, open, 3);  // an unclosed last text is dropped
  EXPECT_EQ(l.ToVector(), (std::vector<String>{u"a"}));
  EXPECT_EQ(StringListItemDef(&l, 3, u"d"), u"d");
  EXPECT_EQ(StringListItemDef(nullptr, 0, u"d"), u"d");
}

TEST(StringListHelpers, FreeObjects) {
  struct Counted : TObject {
    int* n;
    explicit Counted(int* c) : n(c) { ++*n; }
    ~Counted() override { --*n; }
  };
  int live = 0;
  TStringList l;
  // Frees each attached object and sets its slot to null while keeping the strings. A null slot
  // and a null list are both accepted.
  l.AddObject(u"a", std::make_unique<Counted>(&live).release());
  l.AddObject(u"b", nullptr);
  FreeStringListObjects(&l, false, false);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Objects(0), nullptr);
  FreeStringListObjects(nullptr, true, true);
}

TEST(FileMask, Table) {
  struct Case { const char16_t* name; const char16_t* mask; bool match; } cases[] = {
      {u"abc", u"ab?", true},       {u"ab", u"ab?", false},        {u"ABC.TXT", u"*.txt", true},
      {u"a.txt", u"[!b]*.TXT", true}, {u"b.txt", u"[!b]*.TXT", false}, {u"c.jpg", u"[a-d].JPG", true},
      {u"e.jpg", u"[a-d].jpg", false}, {u"x", u"*", true},             {u"", u"*", true},
      {u"abc", u"a*?c", true},       {u"čaj", u"ČAJ", false},          {u"file.tar.gz", u"*.gz", true},
  };
  // ? matches exactly one character, * matches any run including none, [a-d] matches a range and
  // [!b] a negated set. Letter case is ignored for the ASCII cases, but the č and Č pair is
  // expected not to match.
  for (const auto& c : cases) EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.match) << U8(c.name) << " " << U8(c.mask);
  // A leading ! counts as a wildcard only when the second argument is false, and a [ counts only
  // when it is closed.
  EXPECT_TRUE(HasWildcardChars(u"!abc", false));
  EXPECT_FALSE(HasWildcardChars(u"!abc", true));
  EXPECT_TRUE(HasWildcardChars(u"a[bc]", true));
  EXPECT_FALSE(HasWildcardChars(u"a[bc", true));
}
