/*
 * Checks the lookups between names and the pickup state, board scenario and tile mode values.
 * Lookups from a name ignore letter case but not blanks, and give the caller's fallback for a name
 * they do not know; names produced from a value are lower case.
 */
#include "wurbrdtypes.h"

#include <gtest/gtest.h>

using namespace wurbrd;

namespace {

// Empty text gives psUnknown, whose name is empty, not the fallback psFinished; a leading or
// trailing blank, or an unknown word, gives the fallback.
TEST(PickupStateNames, Lookup) {
  struct Row {
    const char16_t* name;
    TPickupState result;
  } rows[] = {{u"preparing", psPreparing},   {u"PREPARING", psPreparing},       {u"Preparing", psPreparing},
              {u"readyforpickup", psReadyForPickup}, {u"FINISHED", psFinished}, {u"", psUnknown},
              {u"cooking", psFinished},     {u" preparing", psFinished},      {u"preparing ", psFinished}};
  for (const auto& r : rows) EXPECT_EQ(PickupStateFromName(r.name, psFinished), r.result) << zt::U8(r.name);
  EXPECT_EQ(PickupStateToName(psUnknown), u"");
  EXPECT_EQ(PickupStateToName(psPreparing), u"preparing");
  EXPECT_EQ(PickupStateToName(psReadyForPickup), u"readyforpickup");
  EXPECT_EQ(PickupStateToName(psFinished), u"finished");
}

// Each scenario survives a round trip through its name, also upper-cased; an empty or unknown name
// gives the fallback.
TEST(BoardScenarioNames, Lookup) {
  const TBoardScenario all[] = {bs_2x3_2x6, bs_2x4_2x8, bs_1x4_2x6_2x8, bs_1x5_2x10, bs_1x8_2x16};
  for (auto s : all) {
    EXPECT_EQ(BoardScenarioFromName(BoardScenarioToName(s), bs_2x3_2x6), s);
    EXPECT_EQ(BoardScenarioFromName(zt::UpCase(BoardScenarioToName(s)), bs_2x3_2x6), s);
  }
  EXPECT_EQ(BoardScenarioToName(bs_1x4_2x6_2x8), u"bs_1x4_2x6_2x8");
  EXPECT_EQ(BoardScenarioFromName(u"", bs_1x8_2x16), bs_1x8_2x16);
  EXPECT_EQ(BoardScenarioFromName(u"bs_9x9", bs_2x4_2x8), bs_2x4_2x8);
}

// Modes are the numbers 0 to 2; an out-of-range number such as 7 has an empty name.
TEST(TileModeNames, Lookup) {
  EXPECT_EQ(TileModeFromName(u"portrait", 9), 0);
  EXPECT_EQ(TileModeFromName(u"Square", 9), 1);
  EXPECT_EQ(TileModeFromName(u"LANDSCAPE", 9), 2);
  EXPECT_EQ(TileModeFromName(u"", 9), 9);
  EXPECT_EQ(TileModeFromName(u"round", 9), 9);
  EXPECT_EQ(TileModeToName(2), u"landscape");
  EXPECT_EQ(TileModeToName(7), u"");
}

}  // namespace
