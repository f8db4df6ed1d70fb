/*
 * Tests the global compatibility switches. SetCompatSwitches asks a callback about each code in
 * the order of CompatSwitchCodes and stores each answer in its compat_ flag, and compatXmlCleanUp
 * follows from three of those codes. CountOn walks the ZT_COMPAT_SWITCHES X-macro list to count
 * the flags that are on. The fixture's TearDown turns every switch off again, so no test leaks
 * switches into the next one. The first test relies on running before any other test in the suite.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "ZTCompatibility.h"
#include "ZTText.h"

using namespace zt;

namespace {

// Expands ZT_COMPAT_SWITCHES with ZT_COUNT, so each listed code adds one when its compat_ flag is
// true; the result runs from 0 to the number of listed codes (203, as the tests expect).
int CountOn() {
  int n = 0;
#define ZT_COUNT(code) n += compat_##code ? 1 : 0;
  ZT_COMPAT_SWITCHES(ZT_COUNT)
#undef ZT_COUNT
  return n;
}

class CompatSwitches : public ::testing::Test {
 protected:
  void TearDown() override {
    // Answering false to every code clears all flags and the derived compatXmlCleanUp, so the
    // absolute CountOn checks in the next test hold.
    SetCompatSwitches([](const String&) { return false; });
  }
};

}  // namespace

TEST_F(CompatSwitches, AllOffWithoutACall) {
  // Runs first in this suite's order of declaration; nothing has set them.
  EXPECT_EQ(CountOn(), 0);
  EXPECT_FALSE(compatXmlCleanUp);
}

TEST_F(CompatSwitches, AskedOncePerCodeInOrder) {
  std::vector<String> asked;
  SetCompatSwitches([&](const String& c) {
    asked.push_back(c);
    return false;
  });
  // The count, the set size and the comparison of each position together show that every entry of
  // CompatSwitchCodes is asked exactly once and in table order.
  ASSERT_EQ(asked.size(), 203u);
  EXPECT_EQ(asked.front(), u"lsql");
  EXPECT_EQ(asked[1], u"nocertcheck");
  EXPECT_EQ(asked.back(), u"zt77d");
  EXPECT_EQ(std::set<String>(asked.begin(), asked.end()).size(), 203u);
  for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], String(CompatSwitchCodes[i]));
}

TEST_F(CompatSwitches, EachCleanUpCodeSetsTheDerivedFlagAlone) {
  struct Case {
    const char16_t* code;
    bool* sw;
  } cases[] = {{u"zt23k", &compat_zt23k}, {u"zt23kn", &compat_zt23kn}, {u"zt23ko", &compat_zt23ko}};
  for (const auto& c : cases) {
    // Only c.code answers true, so a CountOn of 1 with compatXmlCleanUp true shows the derived
    // flag is set without being counted among the listed switches.
    SetCompatSwitches([&](const String& code) { return code == c.code; });
    EXPECT_TRUE(*c.sw);
    EXPECT_TRUE(compatXmlCleanUp);
    EXPECT_EQ(CountOn(), 1);
  }
}

TEST_F(CompatSwitches, SecondCallReplacesTheWholeSet) {
  SetCompatSwitches([](const String&) { return true; });
  EXPECT_EQ(CountOn(), 203);
  EXPECT_TRUE(compat_3t4 && compat_6b33 && compat_nocertcheck && compat_zt77d);
  SetCompatSwitches([](const String&) { return false; });
  EXPECT_EQ(CountOn(), 0);
  EXPECT_FALSE(compatXmlCleanUp);
}

TEST_F(CompatSwitches, LookupFailurePassesOnAndKeepsEarlierAnswers) {
  // The callback throws at 3tg and the exception passes out of SetCompatSwitches; codes asked
  // before it (lsql, 3tb) keep their true answers, while 3tg and later codes such as zt77d stay
  // false as TearDown left them.
  EXPECT_THROW(SetCompatSwitches([](const String& code) {
                 if (code == u"3tg") throw std::runtime_error("lookup");
                 return true;
               }),
               std::runtime_error);
  EXPECT_TRUE(compat_lsql);
  EXPECT_TRUE(compat_3tb);
  EXPECT_FALSE(compat_3tg);
  EXPECT_FALSE(compat_zt77d);
}

TEST_F(CompatSwitches, OptionsListLookup) {
  // The start-up lookup: membership in the "options" list, ignoring case.
  struct Case {
    const char16_t* options;
    bool zun, zufx;
  } cases[] = {
      {u"ZUN,zufx", true, true},
      {u" zufx ", false, true},
      {u"zun, zufx", true, false},  // a blank after a comma hides the next code
      {u"", false, false},
  };
  for (const auto& c : cases) {
    const String options = c.options;
    // Blanks around the whole list are ignored (" zufx " turns zufx on) and case is ignored too
    // ("ZUN"); an empty list turns nothing on.
    SetCompatSwitches([&](const String& code) { return IsInDelimitedList(code, options, u","); });
    EXPECT_EQ(compat_zun, c.zun) << U8(c.options);
    EXPECT_EQ(compat_zufx, c.zufx) << U8(c.options);
    EXPECT_EQ(CountOn(), int(c.zun) + int(c.zufx)) << U8(c.options);
  }
}
