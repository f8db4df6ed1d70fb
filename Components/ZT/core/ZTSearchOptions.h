// Search and replace options written as one short word list (for example
// "ic,full" or "regex,ic,multiline"): the match type and its flags, combined
// with the caller's defaults, and the mapping of the simple search
// enumeration onto the same type and flags. TextMatchByMode (ZTUtils) reads
// the result.
#pragma once
#include <cstdint>

#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

// Match types.
constexpr uint8_t tmtNone = 0;
constexpr uint8_t tmtStr = 1;     // plain text
constexpr uint8_t tmtMask = 2;    // "*"/"?" mask
constexpr uint8_t tmtRegex = 3;   // regular expression
constexpr uint8_t tmtOption = 4;  // search: item of a comma list; replace: always
constexpr uint8_t tmtAlways = 5;  // search only: always true

// Match flags.
constexpr uint8_t tmfIgnoreCase = 1;
constexpr uint8_t tmfMultiLine = 2;
constexpr uint8_t tmfWhole = 4;
constexpr uint8_t tmfStartsWith = 8;
constexpr uint8_t tmfNot = 16;
constexpr uint8_t tmfAll = 32;

// aMode: which type "regex" and "mask" set: 0 the search type, 1 the
// replace type, 2 both.
void ParseSearchOptions(StringView aText, int aMode, uint8_t& aSearchType, uint8_t& aReplaceType,
                        uint8_t& aFlags, uint8_t aDefaultSearchType, uint8_t aDefaultReplaceType,
                        uint8_t aDefaultFlags);
// ParseSearchOptions with mode 0 and no replace part; returns the search type.
uint8_t ParseSearchOptionsSimple(StringView aText, uint8_t& aFlags, uint8_t aDefaultSearchType,
                                 uint8_t aDefaultFlags);

// The type named aName (ASCII case ignored, the empty name is type 0), else
// aDefault.
uint8_t SearchTypeFromName(StringView aName, uint8_t aDefault);
uint8_t ReplaceTypeFromName(StringView aName, uint8_t aDefault);

void TextSearchSimpleToTypeFlags(TTextSearchSimple aValue, uint8_t& aType, uint8_t& aFlags);

}  // namespace zt
