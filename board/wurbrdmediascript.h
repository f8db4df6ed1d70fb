// The board's media script: a small line-based text in a YAML-like form
// that the operator writes, parsed into media items and turned into the
// playlist JSON that the board page plays.
#pragma once
#include <cstdint>
#include <vector>

#include "ZTClassesBase.h"
#include "ZTJSON.Utils.h"
#include "ZTString.h"

namespace wurbrd {

struct TMediaItem {
  zt::String ItemType;  // "media", "command", "callback"
  zt::String Caption;
  int32_t Margin = -1;     // pixels; -1 none given
  int32_t DurationMs = 0;  // 0 none given
  zt::String MediaFileName;
  zt::String mediaid;
  zt::String mediacmd;
  zt::String command;
  zt::String layoutmode;
  zt::TStringAndSetRec preptilecolor;
  zt::TStringAndSetRec preptiletextcolor;
  zt::TStringAndSetRec readytilecolor;
  zt::TStringAndSetRec readytiletextcolor;
  int32_t not_before_s = -1;  // seconds of the day; -1 none
  int32_t not_after_s = -1;
  zt::String valid_dow;  // weekday digits 1 (Monday) to 7

  void Clear() { *this = TMediaItem(); }
};

using TMediaItems = std::vector<TMediaItem>;

constexpr int32_t MediaDefaultDuration = 3000;
constexpr int32_t MediaMinDuration = 100;
constexpr int32_t MediaDefaultMargin = 50;

// Parses the script; items is emptied first.
void ParseMediaScript(zt::StringView text, int32_t& defaultduration, int32_t& defaultmargin,
                      int32_t& reloadIntervalMin, TMediaItems& items);

// Parses and converts the script to the playlist JSON (pure ASCII).
bool MediaScriptToJson(zt::StringView text, zt::String& json);

// Extension tests, any case.
bool IsVideoFileName(zt::StringView aFileName);
bool IsImageFileName(zt::StringView aFileName);

// One pair of surrounding double quotes removed, when there is one.
zt::String StripValueQuotes(zt::StringView aValue);
// Everything from the first "#" outside double quotes removed.
zt::String StripLineComment(zt::StringView aLine);
// Key before the first ":" and value after it, both trimmed; false without ":".
bool SplitKeyValue(zt::StringView aLine, zt::String& aKey, zt::String& aValue);
// "/media/" and the file name, with the characters that would end or break
// the URL path ("#", "?", "%", blank) percent-encoded; "/" stays.
zt::String MediaSrcUrl(zt::StringView aFileName);
// The playlist object of one item; false when the item is left out.
bool MediaItemToJson(const TMediaItem& aItem, int32_t adefaultduration, int32_t adefaultmargin,
                     zt::TJSONValue& aJson);

}  // namespace wurbrd
