// The board's shared enumerations and their wire names. The name tables are
// indexed by the value; wire names are lower case.
#pragma once
#include <array>
#include <cstdint>

#include "ZTString.h"

namespace wurbrd {

enum TPickupState { psUnknown, psPreparing, psReadyForPickup, psFinished };

enum TBoardScenario { bs_2x3_2x6, bs_2x4_2x8, bs_1x4_2x6_2x8, bs_1x5_2x10, bs_1x8_2x16 };

// The tile mode is a plain index in a byte: 0 portrait, 1 square, 2 landscape.
using TTileMode = uint8_t;

inline constexpr std::array<const char16_t*, 4> PickupStateNames = {u"", u"preparing", u"readyforpickup",
                                                                   u"finished"};
inline constexpr std::array<const char16_t*, 5> BoardScenarioNames = {
    u"bs_2x3_2x6", u"bs_2x4_2x8", u"bs_1x4_2x6_2x8", u"bs_1x5_2x10", u"bs_1x8_2x16"};
inline constexpr std::array<const char16_t*, 3> TileModeNames = {u"portrait", u"square", u"landscape"};

zt::String PickupStateToName(TPickupState aState);
zt::String BoardScenarioToName(TBoardScenario aScenario);
zt::String TileModeToName(TTileMode aMode);

// The first wire name equal to aName ignoring case, else aDefault. The empty
// text is the name of psUnknown.
TPickupState PickupStateFromName(zt::StringView aName, TPickupState aDefault);
TBoardScenario BoardScenarioFromName(zt::StringView aName, TBoardScenario aDefault);
TTileMode TileModeFromName(zt::StringView aName, TTileMode aDefault);

}  // namespace wurbrd
