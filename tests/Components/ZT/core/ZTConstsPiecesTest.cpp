/*
 * Table-driven tests for the piece helpers of ZTConsts, which split text at a separator string and
 * count, fetch or split pieces by one-based index. Each case lists the input and the expected
 * result, and a failure prints the input text through U8.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ZTConsts.h"

using namespace zt;

TEST(Pieces, PieceCount) {
  struct Case {
    const char16_t* text;
    const char16_t* sep;
    bool emptyIsOne;
    int expected;
  } cases[] = {
      {u"a,,b", u",", false, 3}, {u"", u",", false, 0},  {u"", u",", true, 1},   {u"a", u"", false, 0},
      {u"abc", u",", false, 1},  {u"a,", u",", false, 2}, {u"a::b::", u"::", false, 3}, {u":::", u"::", false, 2},
  };
  // An empty separator gives 0 pieces, and empty text gives 0 unless emptyIsOne asks for 1. A
  // trailing separator adds an empty last piece, so "a::b::" has 3 pieces, and ":::" has 2 because
  // matching runs left to right and leaves a lone ":".
  for (const auto& c : cases) EXPECT_EQ(PieceCount(c.text, c.sep, c.emptyIsOne), c.expected) << U8(c.text);
}

TEST(Pieces, GetPieceFamily) {
  struct Case {
    const char16_t* text;
    int index;
    int count;
    const char16_t* expected;
    bool found;
  } cases[] = {
      {u"a,b,c", 2, 2, u"b,c", true}, {u"a,b,c", 3, 5, u"c", true},   {u"a,b,c", 4, 1, u"def", false},
      {u"a,b,c", 1, 1, u"a", true},   {u"a,b,c", 0, 1, u"def", false}, {u"a,b,c", 1, 0, u"def", false},
      {u"", 1, 1, u"def", false},     {u"a,,c", 2, 1, u"", true},     {u"a,b,", 3, 1, u"", true},
  };
  for (const auto& c : cases) {
    String r;
    // Indexes start at 1, and count takes that many pieces joined by the separator, stopping at
    // the end ("a,b,c", index 3, count 5 gives "c"). Index 0, count 0, an index past the end or
    // empty text return false and put the default into r; empty pieces are found, with an empty
    // result.
    EXPECT_EQ(GetPiece(c.text, u",", c.index, r, u"def", c.count), c.found) << U8(c.text) << c.index;
    EXPECT_EQ(r, c.expected) << U8(c.text) << c.index;
  }
  String r;
  GetPieceToEnd(u"a#b#c#d", u"#", 2, r);
  EXPECT_EQ(r, u"b#c#d");
  // The default is trimmed as well: " x " comes back as "x" when index 5 does not exist.
  GetPieceTrim(u"a; b ;c", u";", 2, r, u" x ");
  EXPECT_EQ(r, u"b");
  GetPieceTrim(u"a;b", u";", 5, r, u" x ");
  EXPECT_EQ(r, u"x");
  EXPECT_EQ(GetPieceIntDef(u"a;42;x", u";", 2, -1), 42);
  // A piece that is not a number ("x") gives the default, just as a missing piece does.
  EXPECT_EQ(GetPieceIntDef(u"a;42;x", u";", 3, -1), -1);
  EXPECT_EQ(GetPieceIntDef(u"a;42;x", u";", 9, -1), -1);
}

TEST(Pieces, NegativeIndexAndCount) {
  struct Case {
    int index;
    int count;
    const char16_t* expected;
  } cases[] = {{-1, 1, u"d"}, {-2, 1, u"c"}, {-2, 2, u"c,d"}, {1, -2, u"a,b"}, {-4, 1, u"a"}, {-5, 1, u"none"}};
  for (const auto& c : cases) {
    String r;
    // Negative indexes count from the end, so -4 of four pieces is the first piece and -5 falls
    // back to the default.
    GetPieceNeg(u"a,b,c,d", u",", c.index, r, u"none", c.count);
    EXPECT_EQ(r, c.expected) << c.index << " " << c.count;
  }
}

TEST(Pieces, SplitAtEverySeparator) {
  using V = std::vector<String>;
  // Unlike PieceCount, SplitAt yields one more element than there are separators, so empty text
  // gives one empty string.
  EXPECT_EQ(SplitAt(u"a;b;;c", u';'), (V{u"a", u"b", u"", u"c"}));
  EXPECT_EQ(SplitAt(u";", u';'), (V{u"", u""}));
  EXPECT_EQ(SplitAt(u"", u';'), (V{u""}));
  EXPECT_EQ(SplitAt(u"abc", u';'), (V{u"abc"}));
}

TEST(Pieces, SplitAtFirst) {
  String before, after;
  SplitAtFirst(u"keyXvalueXmore", before, after, false, u"X");
  EXPECT_EQ(before, u"key");
  EXPECT_EQ(after, u"valueXmore");
  // The true flag makes the search ignore case, so the lowercase "č" already matches the separator
  // "Č".
  SplitAtFirst(u"ačbČc", before, after, true, u"Č");
  EXPECT_EQ(before, u"a");
  EXPECT_EQ(after, u"bČc");
  // Without the separator, all of the text goes to before and after is emptied.
  SplitAtFirst(u"nothing", before, after, false, u"=");
  EXPECT_EQ(before, u"nothing");
  EXPECT_EQ(after, u"");
}
