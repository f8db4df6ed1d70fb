/*
 * Converts the board enumerations to and from their wire names by position in the name tables. A
 * value's name is the table entry at its index, and a name's value is the index of its first
 * case-insensitive match.
 */
#include "wurbrdtypes.h"

#include "ZTSysUtils.h"

namespace wurbrd {

namespace {

template <size_t N>
int IndexOfName(const std::array<const char16_t*, N>& names, zt::StringView aName) {
  // A linear search in which the first match wins; -1 when nothing matches.
  for (size_t i = 0; i < N; ++i)
    if (zt::SameText(aName, names[i])) return static_cast<int>(i);
  return -1;
}

template <size_t N>
zt::String NameOf(const std::array<const char16_t*, N>& names, size_t index) {
  // An index out of range gives the empty text, which is also psUnknown's name: TileModeToName(3)
  // is empty.
  return index < N ? zt::String(names[index]) : zt::String();
}

}  // namespace

zt::String PickupStateToName(TPickupState aState) { return NameOf(PickupStateNames, aState); }
zt::String BoardScenarioToName(TBoardScenario aScenario) { return NameOf(BoardScenarioNames, aScenario); }
zt::String TileModeToName(TTileMode aMode) { return NameOf(TileModeNames, aMode); }

TPickupState PickupStateFromName(zt::StringView aName, TPickupState aDefault) {
  int i = IndexOfName(PickupStateNames, aName);
  // "Finished" matches index 3 and gives psFinished; the empty text gives psUnknown.
  return i < 0 ? aDefault : static_cast<TPickupState>(i);
}

TBoardScenario BoardScenarioFromName(zt::StringView aName, TBoardScenario aDefault) {
  int i = IndexOfName(BoardScenarioNames, aName);
  return i < 0 ? aDefault : static_cast<TBoardScenario>(i);
}

TTileMode TileModeFromName(zt::StringView aName, TTileMode aDefault) {
  int i = IndexOfName(TileModeNames, aName);
  return i < 0 ? aDefault : static_cast<TTileMode>(i);
}

}  // namespace wurbrd
