/*
 * Tests TPieceEx, which splits a text into the part before a "from" separator, the part between it
 * and a "to" separator, and the part after, together with the free helpers built on it. SepCase
 * rows give the options, the search mode, the three expected parts and the expected fPosFrom,
 * fSizeFrom, fPosTo and fSizeTo. Positions are one-based, and 0 means not found. Further tables
 * cover PieceGetBetween with integer flags and the two-part PieceSeparateData. Each PrintTo
 * overload lets gtest name a failing row by its data.
 */
#include "ZTPieceEx.h"
#include "ZTException.h"

#include <gtest/gtest.h>

using namespace zt;

namespace {

struct SepCase {
  const char* data;
  const char* from;
  const char* to;
  TPieceExOptions options;
  TPieceExMode mode;
  const char* before;
  const char* between;
  const char* after;
  // posTo counts from the start of the text that follows from, not of the whole data. In
  // "ERR#[103]:x", from is at 5 of the data, and to is at 4 of "103]:x".
  int posFrom, sizeFrom, posTo, sizeTo;
};

void PrintTo(const SepCase& c, std::ostream* os) { *os << c.data; }

class PieceExSeparate : public ::testing::TestWithParam<SepCase> {};

// When to is missing, posTo is 0 and everything after from goes into between ("ERR#[103:x"). When
// from is missing, the whole data goes into before.
TEST_P(PieceExSeparate, PartsAndPositions) {
  const auto& c = GetParam();
  TPieceEx p(c.options);
  p.PieceExMode = c.mode;
  String b, m, a;
  p.SeparateDataEx(S(c.data), b, m, a, S(c.from), S(c.to));
  EXPECT_EQ(U8(b), c.before);
  EXPECT_EQ(U8(m), c.between);
  EXPECT_EQ(U8(a), c.after);
  EXPECT_EQ(p.fPosFrom, c.posFrom);
  EXPECT_EQ(p.fSizeFrom, c.sizeFrom);
  EXPECT_EQ(p.fPosTo, c.posTo);
  EXPECT_EQ(p.fSizeTo, c.sizeTo);
}

// Case matters unless ignored. In "aXbxc", from "x" is found at 4 and no "X" follows it, so c ends
// up in between; with peoIngoreCase, from matches the X at 2. Regex rows report match lengths, for
// example "\\d+" over "123" gives sizeFrom 3, and the last row finds "ČERVENÁ" with sizeFrom 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, PieceExSeparate,
    ::testing::Values(
        SepCase{"ERR#[103]:x", "[", "]", {}, pemPosEx, "ERR#", "103", ":x", 5, 1, 4, 1},
        SepCase{"ERR#[103:x", "[", "]", {}, pemPosEx, "ERR#", "103:x", "", 5, 1, 0, 1},
        SepCase{"ERR#103", "[", "]", {}, pemPosEx, "ERR#103", "", "", 0, 1, 0, 1},
        SepCase{"a<<b>>c", "<<", ">>", {peoBeforeAfterIncludeFromTo}, pemPosEx, "a<<", "b", ">>c", 2, 2, 2, 2},
        SepCase{"a<<b>>c", "<<", ">>", {peoBetweenIncludeFromTotxt}, pemPosEx, "a", "<<b>>", "c", 2, 2, 4, 2},
        // with the separators kept in between, "to" is searched after the leading "from"
        SepCase{"x|a|y", "|", "|", {peoBetweenIncludeFromTotxt}, pemPosEx, "x", "|a|", "y", 2, 1, 3, 1},
        SepCase{"a/b/c/d", "/", "/", {peoFromFromRight}, pemPosEx, "a/b/c", "d", "", 6, 1, 0, 1},
        SepCase{"a/b/c/d", "/", "/", {peoToFromRight}, pemPosEx, "a", "b/c", "d", 2, 1, 4, 1},
        SepCase{"aXbxc", "x", "X", {}, pemPosEx, "aXb", "c", "", 4, 1, 0, 1},
        SepCase{"aXbxc", "x", "X", {peoIngoreCase}, pemPosEx, "a", "b", "c", 2, 1, 2, 1},
        SepCase{"úŽasný", "ž", "N", {peoIngoreCase}, pemPosEx, "ú", "as", "ý", 2, 1, 3, 1},
        SepCase{" a [ b ] c ", "[", "]", {peoTrimResults}, pemPosEx, "a", "b", "c", 4, 1, 4, 1},
        // empty separators count only when allowed
        SepCase{"abc", "", "", {}, pemPosEx, "abc", "", "", 0, 0, 0, 0},
        SepCase{"abc", "", "", {peoAllowEmptySep}, pemPosEx, "", "abc", "", 1, 0, 4, 0},
        SepCase{"", "[", "]", {}, pemPosEx, "", "", "", 0, 0, 0, 0},
        // "from" at the very end leaves an empty between: "to" is not searched
        SepCase{"abc[", "[", "]", {}, pemPosEx, "abc", "", "", 4, 1, 0, 1},
        // regular-expression separators take the match length
        SepCase{"id=123;name=x", "\\d+", ";", {}, pemPosRegex, "id=", "", "name=x", 4, 3, 1, 1},
        SepCase{"ab12cd345ef", "\\d+", "\\d+", {}, pemPosRegex, "ab", "cd", "ef", 3, 2, 3, 3},
        SepCase{"xČERVENÁy", "červená", "y", {peoIngoreCase}, pemPosRegex, "x", "", "", 2, 7, 1, 1}));

// Regex mode throws an Exception for either from-right option, whether it applies to from or to.
TEST(PieceExRegex, FromRightRaises) {
  TPieceEx p({peoFromFromRight});
  p.PieceExMode = pemPosRegex;
  String b, m, a;
  try {
    p.SeparateDataEx(u"abc", b, m, a, u"b", u"c");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"RegEx FromRight not supported");
  }
  TPieceEx q({peoToFromRight});
  q.PieceExMode = pemPosRegex;
  EXPECT_THROW(q.SeparateDataEx(u"abc", b, m, a, u"a", u"c"), Exception);
}

// A pattern that cannot be compiled is treated as a separator that is not found: all the data goes
// to before, and fPosFrom stays 0.
TEST(PieceExRegex, BadPatternIsNotFound) {
  TPieceEx p({});
  p.PieceExMode = pemPosRegex;
  String b, m, a;
  p.SeparateDataEx(u"a(b", b, m, a, u"(", u"b");
  EXPECT_EQ(b, u"a(b");
  EXPECT_EQ(p.fPosFrom, 0);
}

TEST(PieceExSeparate, OutputMayAliasTheInput) {
  TPieceEx p({});
  String s = u"a[b]c", m, a;
  // s is both the input and the before output. The expected parts show that the whole input is
  // split before before is written.
  p.SeparateDataEx(s, s, m, a, u"[", u"]");
  EXPECT_EQ(s, u"a");
  EXPECT_EQ(m, u"b");
  EXPECT_EQ(a, u"c");
}

struct BetweenCase {
  const char* data;
  const char* from;
  const char* to;
  int flags;
  TPieceExMode mode;
  const char* result;
};

void PrintTo(const BetweenCase& c, std::ostream* os) { *os << c.data; }

class PieceGetBetweenTable : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(PieceGetBetweenTable, Result) {
  const auto& c = GetParam();
  EXPECT_EQ(U8(PieceGetBetween(S(c.data), S(c.from), S(c.to), c.flags, c.mode)), c.result);
}

// Flags as the rows use them: 1 searches for from from the right, 2 searches for to from the
// right, 4 ignores case, 8 trims, and 16 keeps the separators in the result. The "<b" rows give
// empty text for different reasons: with 4, from matches "<B" and nothing lies before ">" (the
// "<Bx>" row gives x); without 4, from is not found. A missing to also gives "".
INSTANTIATE_TEST_SUITE_P(Cases, PieceGetBetweenTable,
                         ::testing::Values(BetweenCase{"ERR#[103]:x", "[", "]", 0, pemPosEx, "103"},
                                           BetweenCase{"ERR#[103:x", "[", "]", 0, pemPosEx, ""},
                                           BetweenCase{"ERR#103]:x", "[", "]", 0, pemPosEx, ""},
                                           BetweenCase{"whole text", "", "", 0, pemPosEx, "whole text"},
                                           BetweenCase{"a(b)c(d)e", "(", ")", 1, pemPosEx, "d"},
                                           BetweenCase{"a(b)c)e", "(", ")", 2, pemPosEx, "b)c"},
                                           BetweenCase{"a<B>c", "<b", ">", 4, pemPosEx, ""},
                                           BetweenCase{"a<B>c", "<b", ">", 0, pemPosEx, ""},
                                           BetweenCase{"a<b>c", "<B", ">", 4, pemPosEx, ""},
                                           BetweenCase{"a<Bx>c", "<b", ">", 4, pemPosEx, "x"},
                                           BetweenCase{"a[ b ]c", "[", "]", 8, pemPosEx, "b"},
                                           BetweenCase{"a[b]c", "[", "]", 16, pemPosEx, "[b]"},
                                           BetweenCase{"v=12;w", "=\\s*", ";", 0, pemPosRegex, "12"},
                                           BetweenCase{"", "", "", 0, pemPosEx, ""}));

struct LegacyCase {
  const char* data;
  const char* from;
  int options;
  const char* before;
  const char* after;
};

void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.data; }

class PieceSeparateDataTable : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(PieceSeparateDataTable, BeforeAndAfter) {
  const auto& c = GetParam();
  String b, a;
  PieceSeparateData(S(c.data), S(c.from), c.options, b, a);
  EXPECT_EQ(U8(b), c.before);
  EXPECT_EQ(U8(a), c.after);
}

// Options here are 1 for searching from the right, 2 for ignoring case ("x" matches the X) and 4
// for trimming. When from is not found, the whole text goes to before and after is empty.
INSTANTIATE_TEST_SUITE_P(Cases, PieceSeparateDataTable,
                         ::testing::Values(LegacyCase{"host:8080/path/x", "/", 0, "host:8080", "path/x"},
                                           LegacyCase{"host:8080/path/x", "/", 1, "host:8080/path", "x"},
                                           LegacyCase{"aXbxc", "x", 2, "a", "bxc"},
                                           LegacyCase{" a = b ", "=", 4, "a", "b"},
                                           LegacyCase{"abc", "=", 0, "abc", ""},
                                           LegacyCase{"abc", "", 0, "abc", ""}));

TEST(PieceSeparateDataEx, TemporaryObject) {
  String b, m, a;
  // The helper builds its own TPieceEx for this one call, so the options are passed straight in,
  // and trimming applies to all three parts.
  PieceSeparateDataEx(u"k: [v] rest", u"[", u"]", {peoTrimResults}, b, m, a);
  EXPECT_EQ(b, u"k:");
  EXPECT_EQ(m, u"v");
  EXPECT_EQ(a, u"rest");
}

}  // namespace
