/*
 * Checks how comma-separated option words become a search type, a replace type and a flag byte,
 * and how older letter codes and a single enum value map to the same outputs. The table cases show
 * which default each missing or unknown word leaves in place, and how the mode argument routes
 * "regex" and "mask" (0 to search, 1 to replace, 2 to both). Other cases show that "clr" drops the
 * default flags before the other words count. The old codes are read only while the global switch
 * compat_zzb is on, so the fixture sets it and then restores it.
 */
#include "ZTSearchOptions.h"

#include <gtest/gtest.h>

#include "ZTCompatibility.h"

using namespace zt;

namespace {

// One table row: the option text and mode, the three defaults handed to the parser, and the three
// values it must produce.
struct OptCase {
  const char* text;
  int mode;
  uint8_t defSearch, defReplace, defFlags;
  uint8_t search, replace, flags;
};

// Lets gtest name a failing parameter by its text and mode instead of dumping the struct bytes.
void PrintTo(const OptCase& c, std::ostream* os) { *os << "\"" << c.text << "\" mode " << c.mode; }

class ParseSearchOptionsTable : public ::testing::TestWithParam<OptCase> {};

TEST_P(ParseSearchOptionsTable, TypesAndFlags) {
  const auto& c = GetParam();
  // 99 matches no expected value, so an output the parser never writes fails the check instead of
  // passing by chance.
  uint8_t s = 99, r = 99, f = 99;
  ParseSearchOptions(S(c.text), c.mode, s, r, f, c.defSearch, c.defReplace, c.defFlags);
  EXPECT_EQ(s, c.search);
  EXPECT_EQ(r, c.replace);
  EXPECT_EQ(f, c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSearchOptionsTable,
    ::testing::Values(OptCase{"ic,full", 0, 1, 0, 0, 1, 0, 5},
                      OptCase{"regex,ic,multiline", 0, 1, 0, 0, 3, 0, 3},
                      OptCase{"search.option,not", 0, 1, 0, 0, 4, 0, 16},
                      // "clr" is applied before the other words, wherever it stands
                      OptCase{"clr,ic", 0, 1, 0, 36, 1, 0, 1},
                      OptCase{"ic,clr", 0, 1, 0, 36, 1, 0, 1},
                      OptCase{"all,one", 0, 1, 0, 0, 1, 0, 0},
                      OptCase{"all,one", 0, 1, 0, 32, 1, 0, 0},
                      OptCase{"all", 0, 1, 0, 0, 1, 0, 32},
                      OptCase{"search.MASK", 0, 1, 0, 0, 2, 0, 0},
                      OptCase{"ic,search.mask,all", 0, 1, 0, 0, 2, 0, 33},
                      OptCase{"search.xyz", 0, 1, 0, 0, 1, 0, 0},
                      OptCase{"search", 0, 1, 0, 0, 0, 0, 0},
                      OptCase{"ic,search", 0, 1, 0, 0, 0, 0, 1},
                      OptCase{"search.always", 0, 1, 0, 0, 5, 0, 0},
                      OptCase{"nothing,known", 2, 3, 2, 7, 3, 2, 7},
                      OptCase{"", 0, 1, 1, 4, 1, 1, 4},
                      // words are trimmed at the ends of the list and compared in any case
                      OptCase{" IC,Full ", 0, 1, 0, 0, 1, 0, 5},
                      OptCase{"REGEX", 0, 1, 0, 0, 3, 0, 0},
                      // "regex" and "mask" go where the mode says
                      OptCase{"regex", 1, 1, 1, 0, 1, 3, 0},
                      OptCase{"regex", 2, 1, 1, 0, 3, 3, 0},
                      OptCase{"mask", 0, 1, 1, 0, 2, 1, 0},
                      OptCase{"mask,regex", 2, 1, 1, 0, 3, 3, 0},
                      OptCase{"replace.always", 1, 1, 1, 0, 1, 4, 0},
                      OptCase{"replace.option", 1, 1, 1, 0, 1, 1, 0},
                      OptCase{"replace.regex,search.str", 0, 3, 1, 0, 1, 3, 0}));

// The simple form returns the search type and writes only the flags; with empty text both come
// straight from the defaults (2 and 9).
TEST(ParseSearchOptionsSimple, ReturnsTheSearchType) {
  uint8_t f = 0;
  // "regex" gives type 3 and "ic" adds flag 1, matching the "regex,ic,multiline" row of the table.
  EXPECT_EQ(ParseSearchOptionsSimple(u"regex,ic", f, 1, 0), 3);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(ParseSearchOptionsSimple(u"", f, 2, 9), 2);
  EXPECT_EQ(f, 9);
}

// Name lookup ignores case, maps an empty name to 0 and returns the given default for an unknown
// name; replace names accept "always" (4) but not "option", which falls back to 9.
TEST(SearchTypeNames, Lookup) {
  EXPECT_EQ(SearchTypeFromName(u"STR", 9), 1);
  EXPECT_EQ(SearchTypeFromName(u"option", 9), 4);
  EXPECT_EQ(SearchTypeFromName(u"always", 9), 5);
  EXPECT_EQ(SearchTypeFromName(u"", 9), 0);
  EXPECT_EQ(SearchTypeFromName(u"x", 9), 9);
  EXPECT_EQ(ReplaceTypeFromName(u"Always", 9), 4);
  EXPECT_EQ(ReplaceTypeFromName(u"option", 9), 9);
  EXPECT_EQ(ReplaceTypeFromName(u"", 9), 0);
}

// The older code form is read only with the behaviour switch on.
class OldSearchOptions : public ::testing::Test {
 protected:
  // compat_zzb is process-wide, so TearDown turns it off again or later tests would parse the
  // older code form.
  void SetUp() override { compat_zzb = true; }
  void TearDown() override { compat_zzb = false; }
};

TEST_F(OldSearchOptions, Codes) {
  struct Row {
    const char* text;
    uint8_t search, replace, flags;
  } rows[] = {
      {"R", 3, 1, 33},            // replace part resets the flags, then ignore case and all
      {"M,C,RNO,RF", 2, 0, 0},    // no replace part, no "all"
      {"T,RNO,RF", 1, 0, 5},
      {"TR,C,RNO,RF", 1, 0, 4},
      {"S,RNO", 1, 0, 41},
      {"O,RR", 4, 3, 33},         // "RR" keeps the search flags
      {"P,RM,RF", 1, 2, 1},
      {"RT,RC", 1, 1, 36},
      {"RTR", 1, 1, 37},
      {"RTR,RC,RF", 1, 1, 0},
  };
  for (const auto& r : rows) {
    uint8_t s = 99, rp = 99, f = 99;
    // Every row uses mode 0 and defaults of 5, and no expected search or replace value is 5, so
    // each row shows those two outputs were written by the parser.
    ParseSearchOptions(S(r.text), 0, s, rp, f, 5, 5, 5);
    EXPECT_EQ(s, r.search) << r.text;
    EXPECT_EQ(rp, r.replace) << r.text;
    EXPECT_EQ(f, r.flags) << r.text;
  }
}

TEST(TextSearchSimpleToTypeFlags, Table) {
  struct Row {
    TTextSearchSimple v;
    uint8_t type, flags;
  } rows[] = {{tssNone, 0, 0},           {tssSameStr_CS, 1, 4},      {tssSameTextAnsi_IC, 1, 5},
              {tssMaskPos_CS, 2, 0},     {tssMaskPos_IC, 2, 1},      {tssMaskMatch_CS, 2, 4},
              {tssMaskMatch_IC, 2, 5},   {tssPos_CS, 1, 0},          {tssPos_IC, 1, 1},
              {tssStartingWith_CS, 1, 8}, {tssStartingWith_IC, 1, 9}, {tssRegExPos_CS, 3, 0},
              {tssRegExPos_IC, 3, 1},    {tssRegExMatch_CS, 3, 4},   {tssRegExMatch_IC, 3, 5},
              {tssCheckOption_CS, 1, 0}, {tssCheckOption_IC, 1, 0}};
  // In every pair except tssCheckOption, the _IC variant's flags are its _CS counterpart's plus 1
  // (MaskMatch 4 to 5, StartingWith 8 to 9); both tssCheckOption values give type 1 with flags 0.
  for (const auto& r : rows) {
    uint8_t t = 99, f = 99;
    TextSearchSimpleToTypeFlags(r.v, t, f);
    EXPECT_EQ(t, r.type) << r.v;
    EXPECT_EQ(f, r.flags) << r.v;
    // the high bit of the value is ignored
    TextSearchSimpleToTypeFlags(static_cast<TTextSearchSimple>(r.v | 0x80), t, f);
    EXPECT_EQ(t, r.type) << r.v;
    EXPECT_EQ(f, r.flags) << r.v;
  }
}

}  // namespace
