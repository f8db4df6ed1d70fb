/*
 * Turns the operator's media script into the board's playlist JSON. The text is split into lines,
 * anything after an unquoted "#" is dropped, and the "settings:" and "items:" header lines decide
 * which section the following key lines feed. In the items section each "- " line opens a new
 * item, and later key lines fill it until the next item or header. Each parsed item is then turned
 * into a JSON object by its kind, using the script's default duration and margin where the item
 * gives none. Items of an unknown kind are left out of the list.
 */
#include "wurbrdmediascript.h"

#include <array>
#include <cmath>

#include "ZTEncoding.h"
#include "ZTFormatSettings.h"
#include "ZTSysUtils.h"

namespace wurbrd {

using zt::String;
using zt::StringView;

namespace {

constexpr std::array<const char16_t*, 5> VideoExts = {u".mp4", u".avi", u".mov", u".mkv", u".webm"};
constexpr std::array<const char16_t*, 8> ImageExts = {u".jpg", u".jpeg", u".png", u".webp",
                                                     u".gif", u".svg",  u".avif", u".bmp"};

template <size_t N>
bool HasExtOf(StringView aFileName, const std::array<const char16_t*, N>& aExts) {
  // The extension is compared in lower case, so ".MP4" matches. A name without an extension never
  // matches.
  const String ext = zt::LowCase(zt::ExtractFileExt(aFileName));
  if (ext.empty()) return false;
  for (const char16_t* e : aExts)
    if (ext == e) return true;
  return false;
}

// Each "\r", "\n" or "\r\n" ends a line, so "a\n\nb" gives "a", "", "b"; the parser skips the
// empty entry. A last line without a break is kept only when it is not empty.
std::vector<String> SplitLines(StringView text) {
  std::vector<String> lines;
  String cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

enum class TSection { None, Settings, Items };

// A time of day in the process's time format, as the minute of the day;
// -1 when it does not read or lies beyond the day.
int32_t TimeOfDayMinute(StringView aValue) {
  zt::TDateTime t = 0;
  if (!zt::TryStrToTime(aValue, t, zt::FormatSettings)) return -1;
  if (!std::isfinite(t) || t < 0 || t >= 2) return -1;
  // The time is rounded to milliseconds before dividing, so a value just short of a whole minute
  // is not cut down a minute. For example, "12:30" is 0.5208333 of a day, which is 45,000,000 ms
  // and minute 750.
  const int64_t minute = static_cast<int64_t>(std::llround(t * 86400000.0)) / 60000;
  if (minute < 0 || minute >= 1440) return -1;
  return static_cast<int32_t>(minute);
}

// Only weekday digits survive, so "1-5" becomes "15" and "Mon,2" becomes "2". Order and repeats
// stay as written.
String DigitsOneToSeven(StringView aValue) {
  String r;
  for (char16_t c : aValue)
    if (c >= u'1' && c <= u'7') r += c;
  return r;
}

void ApplyItemKey(TMediaItem& item, const String& key, const String& rawValue) {
  const String value = StripValueQuotes(rawValue);
  int32_t n = 0;
  if (zt::SameText(key, u"item")) {
    item.ItemType = value;
  } else if (zt::SameText(key, u"file")) {
    item.MediaFileName = value;
  } else if (zt::SameText(key, u"caption")) {
    item.Caption = zt::UnescapeText(value);
  } else if (zt::SameText(key, u"margin")) {
    // Numbers are read from the raw value. A value that does not read leaves the field as Clear
    // set it: a margin of -1 or a duration of 0.
    if (zt::TryStrToInt(rawValue, n)) item.Margin = n;
  } else if (zt::SameText(key, u"duration")) {
    if (zt::TryStrToInt(rawValue, n)) item.DurationMs = n;
  } else if (zt::SameText(key, u"mediacmd")) {
    item.mediacmd = value;
  } else if (zt::SameText(key, u"mediaid")) {
    item.mediaid = value;
  } else if (zt::SameText(key, u"layoutmode")) {
    item.layoutmode = value;
  } else if (zt::SameText(key, u"command")) {
    item.command = value;
  } else if (zt::SameText(key, u"preptilecolor")) {
    item.preptilecolor.SetData(value);
  } else if (zt::SameText(key, u"preptiletextcolor")) {
    item.preptiletextcolor.SetData(value);
  } else if (zt::SameText(key, u"readytilecolor")) {
    item.readytilecolor.SetData(value);
  } else if (zt::SameText(key, u"readytiletextcolor")) {
    item.readytiletextcolor.SetData(value);
  } else if (zt::SameText(key, u"valid_from")) {
    const int32_t m = TimeOfDayMinute(value);
    // A start minute becomes its first second, so "06:00" gives 21600. Text that does not read
    // gives -1, which MediaItemToJson leaves out.
    item.not_before_s = m < 0 ? -1 : m * 60;
  } else if (zt::SameText(key, u"valid_to")) {
    const int32_t m = TimeOfDayMinute(value);
    // 60 is added so that the named minute counts whole. "22:15" gives 1335 * 60 + 60 = 80160, and
    // "23:59" gives 86400, the top of the range MediaItemToJson accepts.
    item.not_after_s = m < 0 ? -1 : m * 60 + 60;
  } else if (zt::SameText(key, u"valid_dow")) {
    item.valid_dow = DigitsOneToSeven(value);
  }
}

void ApplySettingsKey(const String& key, const String& value, int32_t& defaultduration, int32_t& defaultmargin,
                      int32_t& reloadIntervalMin) {
  int32_t n = 0;
  if (zt::SameText(key, u"defaultduration")) {
    if (zt::TryStrToInt(value, n)) defaultduration = n;
    // The floor is applied even when the value does not read, so a parsed value of 20 ends up as
    // 100.
    if (defaultduration < MediaMinDuration) defaultduration = MediaMinDuration;
  } else if (zt::SameText(key, u"defaultmargin")) {
    if (zt::TryStrToInt(value, n)) defaultmargin = n;
  } else if (zt::SameText(key, u"reloadIntervalMin")) {
    if (zt::TryStrToInt(value, n)) reloadIntervalMin = n;
    // A negative interval is treated like the default 0.
    if (reloadIntervalMin < 0) reloadIntervalMin = 0;
  }
}

void AddPairIfNotEmpty(zt::TJSONValue& obj, StringView name, const String& text) {
  if (!text.empty()) zt::JSONAddPairStr(obj, name, text);
}

// The pair is written only when the record's fisset flag is set, whatever its text.
void AddPairIfSet(zt::TJSONValue& obj, StringView name, const zt::TStringAndSetRec& rec) {
  if (rec.fisset) zt::JSONAddPairStr(obj, name, rec.fdata);
}

}  // namespace

bool IsVideoFileName(StringView aFileName) { return HasExtOf(aFileName, VideoExts); }

bool IsImageFileName(StringView aFileName) { return HasExtOf(aFileName, ImageExts); }

String StripValueQuotes(StringView aValue) {
  // Both ends must be quotes and the value at least two characters long, so a lone "\"" is
  // returned unchanged.
  if (aValue.size() >= 2 && aValue.front() == u'"' && aValue.back() == u'"')
    return String(aValue.substr(1, aValue.size() - 2));
  return String(aValue);
}

String StripLineComment(StringView aLine) {
  bool inQuotes = false;
  for (size_t i = 0; i < aLine.size(); ++i) {
    // Each quote toggles quoting, so in `caption: "No #1" # note` only " # note" is cut. The
    // caller trims the space left behind.
    if (aLine[i] == u'"') inQuotes = !inQuotes;
    else if (aLine[i] == u'#' && !inQuotes) return String(aLine.substr(0, i));
  }
  return String(aLine);
}

bool SplitKeyValue(StringView aLine, String& aKey, String& aValue) {
  // Only the first colon splits, so "valid_from: 12:30" gives the key "valid_from" and the value
  // "12:30".
  const size_t p = aLine.find(u':');
  if (p == StringView::npos) {
    aKey.clear();
    aValue.clear();
    return false;
  }
  aKey = zt::Trim(aLine.substr(0, p));
  aValue = zt::Trim(aLine.substr(p + 1));
  return true;
}

String MediaSrcUrl(StringView aFileName) {
  String r = u"/media/";
  for (char16_t c : aFileName) {
    // For example, "my clip#2.mp4" becomes "/media/my%20clip%232.mp4". Every other character,
    // non-ASCII included, is copied unchanged.
    switch (c) {
      case u'#': r += u"%23"; break;
      case u'?': r += u"%3F"; break;
      case u'%': r += u"%25"; break;
      case u' ': r += u"%20"; break;
      default: r += c;
    }
  }
  return r;
}

void ParseMediaScript(StringView text, int32_t& defaultduration, int32_t& defaultmargin, int32_t& reloadIntervalMin,
                      TMediaItems& items) {
  // The outputs are reset first, so a script without a settings section yields 3000, 50 and 0.
  defaultduration = MediaDefaultDuration;
  defaultmargin = MediaDefaultMargin;
  reloadIntervalMin = 0;
  items.clear();
  TSection section = TSection::None;
  // pending is true while current holds an item that has not yet been appended. It is flushed at
  // each header, at each new "- " line and at the end of the text.
  bool pending = false;
  TMediaItem current;

  auto flushPending = [&]() {
    if (pending) items.push_back(current);
    pending = false;
  };

  String key, value;
  for (const String& rawLine : SplitLines(text)) {
    const String line = zt::Trim(StripLineComment(rawLine));
    if (line.empty()) continue;
    // Headers are matched against the whole trimmed line in any case. Lines before the first
    // header are ignored.
    if (zt::SameText(line, u"settings:") || zt::SameText(line, u"items:")) {
      flushPending();
      section = zt::SameText(line, u"settings:") ? TSection::Settings : TSection::Items;
      continue;
    }
    if (section == TSection::Settings) {
      if (SplitKeyValue(line, key, value))
        ApplySettingsKey(key, value, defaultduration, defaultmargin, reloadIntervalMin);
    } else if (section == TSection::Items) {
      // On the dash line only an "item" key is kept. "- file: a.jpg" opens an item but drops the
      // file. Key lines before the first dash are ignored because pending is still false.
      if (line.size() >= 2 && line[0] == u'-' && line[1] == u' ') {
        flushPending();
        // Clear resets every field, so nothing carries over from the previous item.
        current.Clear();
        pending = true;
        if (SplitKeyValue(StringView(line).substr(2), key, value) && zt::SameText(key, u"item"))
          current.ItemType = StripValueQuotes(value);
      } else if (pending && SplitKeyValue(line, key, value)) {
        ApplyItemKey(current, key, value);
      }
    }
  }
  flushPending();
}

bool MediaItemToJson(const TMediaItem& aItem, int32_t adefaultduration, int32_t adefaultmargin,
                     zt::TJSONValue& aJson) {
  aJson = zt::TJSONValue::object();
  const String kind = zt::Trim(aItem.ItemType);
  if (zt::SameText(kind, u"media")) {
    // The video test runs first. A name that passes neither test adds no type, src or caption, yet
    // the item is still returned.
    const bool video = IsVideoFileName(aItem.MediaFileName);
    const bool image = !video && IsImageFileName(aItem.MediaFileName);
    if (video) {
      zt::JSONAddPairStr(aJson, u"type", u"video");
      zt::JSONAddPairValue(aJson, u"loop", zt::TJSONValue(false));
      zt::JSONAddPairValue(aJson, u"muted", zt::TJSONValue(true));
    } else if (image) {
      zt::JSONAddPairStr(aJson, u"type", u"image");
      // A DurationMs below 1, such as the 0 of "not given", falls back to the script default, for
      // example 3000. An item's own duration is not raised to MediaMinDuration.
      zt::JSONAddPairInt(aJson, u"durationMs", aItem.DurationMs >= 1 ? aItem.DurationMs : adefaultduration);
    }
    if (video || image) {
      zt::JSONAddPairStr(aJson, u"src", MediaSrcUrl(aItem.MediaFileName));
      zt::JSONAddPairStr(aJson, u"caption", aItem.Caption);
      // A margin of 0 is kept; only a negative value takes the default.
      zt::JSONAddPairInt(aJson, u"margin", aItem.Margin >= 0 ? aItem.Margin : adefaultmargin);
    }
  } else if (zt::SameText(kind, u"command")) {
    zt::JSONAddPairStr(aJson, u"type", u"command");
    AddPairIfNotEmpty(aJson, u"command", aItem.command);
    AddPairIfNotEmpty(aJson, u"layoutmode", aItem.layoutmode);
    AddPairIfSet(aJson, u"preptilecolor", aItem.preptilecolor);
    AddPairIfSet(aJson, u"preptiletextcolor", aItem.preptiletextcolor);
    AddPairIfSet(aJson, u"readytilecolor", aItem.readytilecolor);
    AddPairIfSet(aJson, u"readytiletextcolor", aItem.readytiletextcolor);
  } else if (zt::SameText(kind, u"callback")) {
    zt::JSONAddPairStr(aJson, u"type", u"callback");
    AddPairIfNotEmpty(aJson, u"mediaid", aItem.mediaid);
    AddPairIfNotEmpty(aJson, u"mediacmd", aItem.mediacmd);
  } else {
    return false;
  }
  // The -1 of an unset or unreadable time falls outside both ranges and is omitted. not_after_s
  // starts at 1 because the earliest valid_to, "00:00", gives 60.
  if (aItem.not_before_s >= 0 && aItem.not_before_s <= 86399)
    zt::JSONAddPairInt(aJson, u"not_before_s", aItem.not_before_s);
  if (aItem.not_after_s >= 1 && aItem.not_after_s <= 86400)
    zt::JSONAddPairInt(aJson, u"not_after_s", aItem.not_after_s);
  AddPairIfNotEmpty(aJson, u"valid_dow", aItem.valid_dow);
  return true;
}

bool MediaScriptToJson(StringView text, String& json) {
  int32_t defaultduration = 0, defaultmargin = 0, reloadIntervalMin = 0;
  TMediaItems items;
  ParseMediaScript(text, defaultduration, defaultmargin, reloadIntervalMin, items);

  zt::TJSONValue root = zt::TJSONValue::object();
  // The default duration doubles as the playlist's intervalms. shuffle is always false, and the
  // function returns true whatever the script holds.
  zt::JSONAddPairInt(root, u"intervalms", defaultduration);
  zt::JSONAddPairValue(root, u"shuffle", zt::TJSONValue(false));
  zt::JSONAddPairInt(root, u"reloadintervalmin", reloadIntervalMin);
  zt::TJSONValue list = zt::TJSONValue::array();
  for (const TMediaItem& item : items) {
    zt::TJSONValue obj;
    if (MediaItemToJson(item, defaultduration, defaultmargin, obj)) list.push_back(std::move(obj));
  }
  zt::JSONAddPairValue(root, u"items", std::move(list));
  json = zt::JSONToText(root);
  return true;
}

}  // namespace wurbrd
