/*
 * Tests the regular-expression helpers RegExPosLen, RegExPos and RegExMatchWhole on UTF-16 text.
 * Returned positions are one-based and count UTF-16 code units, with 0 meaning no match. The
 * offset is a one-based start, and the match length is written through a reference. Tables cover
 * offsets, bad patterns, the not-empty, ignore-case and multi-line options, and Czech text. Then
 * come a lone surrogate, a long backtracking text and concurrent callers.
 */
#include "ZTRegEx.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zt;

namespace {

struct PosCase {
  const char* pattern;
  const char* text;
  int offset;
  TRegExOptions options;
  int pos;
  int len;
};

void PrintTo(const PosCase& c, std::ostream* os) { *os << c.pattern << " in " << c.text; }

class RegExPosTable : public ::testing::TestWithParam<PosCase> {};

TEST_P(RegExPosTable, PositionAndLength) {
  const auto& c = GetParam();
  // len starts at -1, so a call that never writes it fails the check. A miss must set it to 0.
  int len = -1;
  EXPECT_EQ(RegExPosLen(S(c.pattern), S(c.text), c.offset, c.options, len), c.pos);
  EXPECT_EQ(len, c.len);
  EXPECT_EQ(RegExPos(S(c.pattern), S(c.text), c.offset, c.options), c.pos);
}

// "\\d+" from offset 6 in "ab123c45" skips 123 and finds 45 at 7, while offset 4 starts inside 123
// and gets 23 with length 2. Without roNotEmpty, "x*" matches empty at 1. The four-byte UTF-8
// character takes two UTF-16 units, so x lands at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegExPosTable,
    ::testing::Values(
        PosCase{"\\d+", "ab123c", 1, roNotEmpty, 3, 3},
        PosCase{"\\d+", "ab123c45", 6, roNotEmpty, 7, 2},
        PosCase{"\\d+", "ab123c", 4, roNotEmpty, 4, 2},
        PosCase{"\\d+", "abc", 1, roNotEmpty, 0, 0},
        // offset beyond the text
        PosCase{"a", "abc", 4, roNotEmpty, 0, 0},
        PosCase{"a", "abc", 99, roNotEmpty, 0, 0},
        PosCase{"a", "", 1, roNotEmpty, 0, 0},
        // a bad pattern never raises
        PosCase{"(", "abc", 1, roNotEmpty, 0, 0},
        PosCase{"[z-a]", "abc", 1, roNotEmpty, 0, 0},
        // zero-length matches do not count with the not-empty option
        PosCase{"x*", "abx", 1, roNotEmpty, 3, 1},
        PosCase{"x*", "abx", 1, 0, 1, 0},
        // Czech text: positions count UTF-16 code units
        PosCase{"řeč", "Příliš řeč", 1, roNotEmpty, 8, 3},
        PosCase{"ŘEČ", "Příliš řeč", 1, roNotEmpty, 0, 0},
        PosCase{"ŘEČ", "Příliš řeč", 1, roNotEmpty | roIgnoreCase, 8, 3},
        PosCase{"žluťoučký", "ŽLUŤOUČKÝ kůň", 1, roNotEmpty | roIgnoreCase, 1, 9},
        PosCase{"[á-ž]+", "abc čšž", 1, roNotEmpty, 5, 3},
        // multi-line: ^ at each line start only with the option
        PosCase{"^b", "a\nb", 1, roNotEmpty, 0, 0},
        PosCase{"^b", "a\nb", 1, roNotEmpty | roMultiLine, 3, 1},
        // text outside the basic plane
        PosCase{"x", "\xF0\x9F\x98\x80x", 1, roNotEmpty, 3, 1}));

struct WholeCase {
  const char* pattern;
  const char* text;
  TRegExOptions options;
  bool whole;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.pattern << " on " << c.text; }

class RegExWholeTable : public ::testing::TestWithParam<WholeCase> {};

TEST_P(RegExWholeTable, MatchWhole) {
  const auto& c = GetParam();
  EXPECT_EQ(RegExMatchWhole(S(c.pattern), S(c.text), c.options), c.whole);
}

// The whole text must equal the first match found from the start. "a|ab" matches only a in "ab",
// so it fails, and under roNotEmpty an empty text never matches.
INSTANTIATE_TEST_SUITE_P(Cases, RegExWholeTable,
                         ::testing::Values(WholeCase{"\\d+", "123a", roNotEmpty, false},
                                           WholeCase{"\\d+", "123", roNotEmpty, true},
                                           WholeCase{"\\d+", "a123", roNotEmpty, false},
                                           WholeCase{"(", "(", roNotEmpty, false},
                                           WholeCase{"a*", "", roNotEmpty, false},
                                           // the first match decides, not the longest
                                           WholeCase{"a|ab", "ab", roNotEmpty, false},
                                           WholeCase{"Kůň", "KŮŇ", roNotEmpty, false},
                                           WholeCase{"Kůň", "KŮŇ", roNotEmpty | roIgnoreCase, true},
                                           WholeCase{"č.*ř", "čeřř", roNotEmpty, true}));

TEST(RegExInvalidText, LoneSurrogateDoesNotFailTheMatch) {
  String text = u"ab";
  text.push_back(static_cast<char16_t>(0xD800));
  text += u"cd";
  int len = 0;
  // The lone high surrogate still counts as one unit, so cd is found at 4 (a, b, surrogate, c).
  EXPECT_EQ(RegExPosLen(u"cd", text, 1, roNotEmpty, len), 4);
  EXPECT_EQ(len, 2);
}

TEST(RegExLongText, DeepBacktrackingOnALongText) {
  // Alternation in a repeated group needs far more than the JIT's default stack.
  String text(20000, u'a');
  text += u"b";
  int len = 0;
  // The match starts at 1 and spans all 20001 units.
  EXPECT_EQ(RegExPosLen(u"(a|aa)+b", text, 1, roNotEmpty, len), 1);
  EXPECT_EQ(len, static_cast<int>(text.size()));
  EXPECT_TRUE(RegExMatchWhole(u"(?:a|b)+", text, roNotEmpty));
}

// Each thread uses a pattern of a different length (x plus one to four y), so a result taken from
// another thread's call would show up as a wrong length. Each thread counts its failures in its
// own slot.
TEST(RegExThreads, ConcurrentCallersGetTheirOwnResults) {
  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 500; ++i) {
        String pat = u"x";
        pat.append(static_cast<size_t>(t % 4 + 1), u'y');
        String text = u"aa" + pat + u"b";
        int len = 0;
        if (RegExPosLen(pat, text, 1, roNotEmpty, len) != 3 || len != static_cast<int>(pat.size())) ++bad[t];
        if (RegExMatchWhole(u"\\d+", u"12" + pat, roNotEmpty)) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
