/*
 * Turns a comma-separated option text into a search type, a replace type and a byte of tmf flags.
 * It starts from the caller's defaults and adds or clears bits word by word. A compatibility
 * switch sends the text to an older letter-code parser, which ignores the defaults and the mode
 * and builds the result from scratch. Type names map to numbers through tables whose index is the
 * type. A fixed table maps the simple search enumeration onto the same type and flag pair.
 */
#include "ZTSearchOptions.h"

#include <array>

#include "ZTCompatibility.h"
#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {

// Names by type; the replace table has no name for type 5.
constexpr std::array<const char16_t*, 6> kSearchTypeNames = {u"", u"str", u"mask", u"regex", u"option", u"always"};
constexpr std::array<const char16_t*, 5> kReplaceTypeNames = {u"", u"str", u"mask", u"regex", u"always"};

// Looks aWord up among the comma-separated items of aText through IsInDelimitedList; the old
// parser below tests "R" and "RR" as separate words.
bool Has(StringView aText, StringView aWord) { return IsInDelimitedList(aWord, aText, u","); }

// The index of the first matching name is the type number, so each table's order must follow the
// tmt constants. The empty first entry makes an empty name give tmtNone rather than aDefault.
template <size_t N>
uint8_t TypeFromName(const std::array<const char16_t*, N>& names, StringView aName, uint8_t aDefault) {
  for (size_t i = 0; i < N; ++i)
    if (SameText(aName, names[i])) return static_cast<uint8_t>(i);
  return aDefault;
}

// The older code form of the option text (behaviour switch "zzb").
void ParseSearchOptionsOld(StringView aText, uint8_t& aSearchType, uint8_t& aReplaceType, uint8_t& aFlags) {
  // Defaults and mode play no part here. The first letter found in the order R, M, T/TR, S, O
  // picks the search type.
  aReplaceType = tmtNone;
  aFlags = 0;
  if (Has(aText, u"R")) {
    aSearchType = tmtRegex;
  } else if (Has(aText, u"M")) {
    aSearchType = tmtMask;
  } else if (Has(aText, u"T") || Has(aText, u"TR")) {
    aSearchType = tmtStr;
    aFlags = tmfWhole;
  } else if (Has(aText, u"S")) {
    aSearchType = tmtStr;
    aFlags = tmfStartsWith;
  } else if (Has(aText, u"O")) {
    aSearchType = tmtOption;
  } else {
    aSearchType = tmtStr;
  }
  if (!Has(aText, u"C")) aFlags |= tmfIgnoreCase;

  // Every branch except RR overwrites aFlags, so the search flags set above survive only with RNO
  // or RR. Example "M,C": search is mask; replace falls to plain text with flags 0, gains
  // tmfIgnoreCase (no RC) and tmfAll (no RF), giving 33.
  if (!Has(aText, u"RNO")) {
    if (Has(aText, u"RR")) {
      aReplaceType = tmtRegex;
    } else {
      if (Has(aText, u"RM")) {
        aReplaceType = tmtMask;
        aFlags = 0;
      } else if (Has(aText, u"RT") || (Has(aText, u"RTR") && !Has(aText, u"RC"))) {
        aReplaceType = tmtStr;
        aFlags = tmfWhole;
      } else {
        aReplaceType = tmtStr;
        aFlags = 0;
      }
      if (!Has(aText, u"RC")) aFlags |= tmfIgnoreCase;
    }
  }
  // Without RF, replacing applies to every occurrence.
  if (!Has(aText, u"RF")) aFlags |= tmfAll;
}

}  // namespace

uint8_t SearchTypeFromName(StringView aName, uint8_t aDefault) {
  return TypeFromName(kSearchTypeNames, aName, aDefault);
}

uint8_t ReplaceTypeFromName(StringView aName, uint8_t aDefault) {
  return TypeFromName(kReplaceTypeNames, aName, aDefault);
}

void ParseSearchOptions(StringView aText, int aMode, uint8_t& aSearchType, uint8_t& aReplaceType,
                        uint8_t& aFlags, uint8_t aDefaultSearchType, uint8_t aDefaultReplaceType,
                        uint8_t aDefaultFlags) {
  // The old form ignores aMode and all three defaults.
  if (compat_zzb) {
    ParseSearchOptionsOld(aText, aSearchType, aReplaceType, aFlags);
    return;
  }
  aFlags = aDefaultFlags;
  aSearchType = aDefaultSearchType;
  aReplaceType = aDefaultReplaceType;

  // "clr" is tested first, so it drops only the default flags: "ic,clr" still ends with
  // tmfIgnoreCase. "one" is tested after "all", so "all,one" clears tmfAll.
  if (Has(aText, u"clr")) aFlags = 0;
  if (Has(aText, u"ic")) aFlags |= tmfIgnoreCase;
  if (Has(aText, u"full")) aFlags |= tmfWhole;
  if (Has(aText, u"all")) aFlags |= tmfAll;
  if (Has(aText, u"one")) aFlags &= static_cast<uint8_t>(~tmfAll);
  if (Has(aText, u"multiline")) aFlags |= tmfMultiLine;
  if (Has(aText, u"not")) aFlags |= tmfNot;

  uint8_t kind = tmtNone;
  // "regex" wins when both "regex" and "mask" are present.
  if (Has(aText, u"regex"))
    kind = tmtRegex;
  else if (Has(aText, u"mask"))
    kind = tmtMask;
  if (kind != tmtNone) {
    if (aMode == 0 || aMode == 2) aSearchType = kind;
    if (aMode == 1 || aMode == 2) aReplaceType = kind;
  }

  String name;
  // The explicit "search." and "replace." items are applied last and override "regex"/"mask". An
  // unknown name falls back to the caller's default, not to the kind set above. Example
  // "regex,search.str" in mode 0 gives tmtStr.
  if (GetListItemValue(u"search", aText, name, u".", u","))
    aSearchType = SearchTypeFromName(name, aDefaultSearchType);
  if (GetListItemValue(u"replace", aText, name, u".", u","))
    aReplaceType = ReplaceTypeFromName(name, aDefaultReplaceType);
}

uint8_t ParseSearchOptionsSimple(StringView aText, uint8_t& aFlags, uint8_t aDefaultSearchType,
                                 uint8_t aDefaultFlags) {
  uint8_t searchType = 0, replaceType = 0;
  // The replace default is tmtNone and the replace result is discarded.
  ParseSearchOptions(aText, 0, searchType, replaceType, aFlags, aDefaultSearchType, tmtNone, aDefaultFlags);
  return searchType;
}

void TextSearchSimpleToTypeFlags(TTextSearchSimple aValue, uint8_t& aType, uint8_t& aFlags) {
  struct Row {
    uint8_t type, flags;
  };
  // Indexed by the enumeration's ordinal; the two check-option values fall
  // to case-sensitive containment.
  static constexpr std::array<Row, 17> kRows = {{{0, 0},
                                                 {1, 4},
                                                 {1, 5},
                                                 {2, 0},
                                                 {2, 1},
                                                 {2, 4},
                                                 {2, 5},
                                                 {1, 0},
                                                 {1, 1},
                                                 {1, 8},
                                                 {1, 9},
                                                 {3, 0},
                                                 {3, 1},
                                                 {3, 4},
                                                 {3, 5},
                                                 {1, 0},
                                                 {1, 0}}};
  // Only the low seven bits of the ordinal index the table. Example: ordinal 0x85 reads row 5, and
  // a masked value of 17 or more gives tmtNone with no flags.
  const unsigned v = static_cast<unsigned>(aValue) & 0x7F;
  if (v < kRows.size()) {
    aType = kRows[v].type;
    aFlags = kRows[v].flags;
  } else {
    aType = tmtNone;
    aFlags = 0;
  }
}

}  // namespace zt
