// A thin layer over the JSON values of nlohmann::ordered_json (member order
// is part of the board's protocol): parsing UTF-8 that never throws, typed
// pairs, pure-ASCII output, typed reads at a dotted path and setting a value
// at a dotted path with the objects on the way created.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ZTDateTimeUtils.h"
#include "ZTString.h"

namespace zt {

using TJSONValue = nlohmann::ordered_json;
using TJSONValuePtr = std::unique_ptr<TJSONValue>;

// Deeper nesting than this is refused by the parser.
constexpr int JSONMaxDepth = 64;

// nil when the bytes are not valid JSON (or nest too deep).
TJSONValuePtr JSONParseBytes(const TBytes& data);
TJSONValuePtr JSONParseBytes(std::string_view data);

// Append a pair to an object; an existing pair of that name stays. A value
// that is not an object becomes an empty object first.
void JSONAddPairStr(TJSONValue& obj, StringView name, StringView text);
void JSONAddPairInt(TJSONValue& obj, StringView name, int32_t value);
void JSONAddPairCardinal(TJSONValue& obj, StringView name, uint32_t value);
void JSONAddPairValue(TJSONValue& obj, StringView name, TJSONValue value);
// The XML date-time form "yyyy-mm-ddThh:nn:ss" with the zone mode's suffix;
// 0 is written as "".
void JSONAddPairDateTime(TJSONValue& obj, StringView name, TDateTimeDateType aSourceZone, TDateTime dt, int aZoneMode);

// Every character below 32 and above 127 as "\u" and four lower-case
// hexadecimal digits (a pair for characters above U+FFFF): pure ASCII.
String JSONToText(const TJSONValue& value);
// The text of a scalar as a peer may send it: a string as it stands, a
// number or Boolean as JSON writes it; false for null, arrays and objects.
bool JSONScalarToText(const TJSONValue& value, String& text);
TBytes JSONToUtf8Bytes(const TJSONValue& value);

// Reads at a path of member names separated by "."; false and an empty
// text, 0 or nil when the path is missing or leads to another kind.
bool JSONGetStrByPath(const TJSONValue* value, StringView path, String& text);
bool JSONGetIntByPath(const TJSONValue* value, StringView path, int32_t& n);
bool JSONGetCardinalByPath(const TJSONValue* value, StringView path, uint32_t& n);
bool JSONGetValueByPath(const TJSONValue* value, StringView path, const TJSONValue*& v);
// A 10-character text is a date alone; otherwise a date-time, converted to
// UTC with aZoneMode set.
bool JSONGetDateTimeByPath(const TJSONValue* value, StringView path, bool aZoneMode, TDateTime& dt);

// The object member name; made (at the end) when missing or not an object.
TJSONValue& JSONGetOrAddObject(TJSONValue& obj, StringView name);
// Removes the member name and appends it with value.
void JSONReplacePair(TJSONValue& obj, StringView name, TJSONValue value);
// Walks a dotted path, creating objects for every name but the last.
// Returns the member at the last name, or nil. Raises EArgumentException
// for a nil object or an empty path.
TJSONValue* JSONFindOrCreatePath(TJSONValue* obj, StringView path, String& lastName, TJSONValue*& parent);
void JSONSetValueByPath(TJSONValue* obj, StringView path, TJSONValue value);
void JSONSetStrByPath(TJSONValue* obj, StringView path, StringView text);

}  // namespace zt
