/*
 * Parses, builds, writes and reads ordered JSON values. Parsing first scans the raw text for its
 * nesting depth, then parses without exceptions and returns nil on any failure. Pairs are appended
 * straight into the ordered object's member vector, so several members of one name can stand side
 * by side and lookups take the first; replacing drops every member of the name before appending at
 * the end. Output is a compact dump with non-ASCII escaped and the short control escapes
 * lengthened. Path reads split a dotted path into UTF-8 names and follow objects only; path writes
 * create the objects on the way through JSONGetOrAddObject and then replace the last pair.
 */
#include "ZTJSON.Utils.h"

#include <vector>

#include "ZTException.h"

namespace zt {

namespace {

using Members = TJSONValue::object_t::Container;

// Member names are stored as UTF-8 in the container, so every lookup and append converts the name
// first.
std::string Key(StringView name) { return StringToUTF8(name); }

// Nesting depth of arrays and objects, strings skipped; stops counting once
// the limit is passed.
bool NestsTooDeep(std::string_view s) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote inside a string does not end it.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With JSONMaxDepth at 64, the 65th opening bracket outside strings returns true at once,
      // without scanning the rest.
      if (++depth > JSONMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Appends without looking for a member of the same name. Pairs go into
// objects only: anything else first becomes an empty object.
void AppendMember(TJSONValue& obj, StringView name, TJSONValue value) {
  if (!obj.is_object()) obj = TJSONValue::object();
  // The cast reaches the ordered map's underlying vector, so emplace_back appends even when the
  // name exists, where the map's own emplace would keep the old member.
  static_cast<Members&>(obj.get_ref<TJSONValue::object_t&>()).emplace_back(Key(name), std::move(value));
}

// The first member of that name, or nil.
TJSONValue* FindMember(TJSONValue& obj, const std::string& key) {
  if (!obj.is_object()) return nullptr;
  auto& members = static_cast<Members&>(obj.get_ref<TJSONValue::object_t&>());
  for (auto& m : members)
    if (m.first == key) return &m.second;
  return nullptr;
}

void RemoveMember(TJSONValue& obj, const std::string& key) {
  if (!obj.is_object()) return;
  auto& members = static_cast<Members&>(obj.get_ref<TJSONValue::object_t&>());
  // With no member of the name, the rebuild below is skipped.
  if (!FindMember(obj, key)) return;
  // Keys are const inside the container: rebuild it without the name.
  std::vector<std::pair<std::string, TJSONValue>> kept;
  for (auto& m : members)
    if (m.first != key) kept.emplace_back(m.first, std::move(m.second));
  members.clear();
  for (auto& m : kept) members.emplace_back(std::move(m.first), std::move(m.second));
}

std::vector<std::string> SplitPath(StringView path) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    // Example: "a.b.c" gives a, b, c; "a..b" gives a, an empty name, b; a trailing dot gives an
    // empty last name.
    size_t p = path.find(u'.', start);
    names.push_back(Key(path.substr(start, p == StringView::npos ? StringView::npos : p - start)));
    if (p == StringView::npos) break;
    start = p + 1;
  }
  return names;
}

const TJSONValue* FindPath(const TJSONValue* value, StringView path) {
  if (!value) return nullptr;
  // An empty path means the value itself.
  if (path.empty()) return value;
  const TJSONValue* v = value;
  for (const std::string& name : SplitPath(path)) {
    // FindMember takes objects only, so an array or scalar on the way ends the walk with nil; the
    // const_cast is for its signature, and nothing is changed.
    v = FindMember(const_cast<TJSONValue&>(*v), name);
    if (!v) return nullptr;
  }
  return v;
}

// The writer's short escapes (\b \f \n \r \t) become "\u00xx", so every
// character below 32 has the one form.
std::string LongControlEscapes(const std::string& s) {
  std::string r;
  r.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      r.push_back(s[i]);
      continue;
    }
    // The escape's second character is consumed here, so an escaped backslash followed by n stays
    // as it is and is not read as a newline escape.
    char k = s[++i];
    switch (k) {
      case 'b': r += "\\u0008"; break;
      case 'f': r += "\\u000c"; break;
      case 'n': r += "\\u000a"; break;
      case 'r': r += "\\u000d"; break;
      case 't': r += "\\u0009"; break;
      default:
        r.push_back('\\');
        r.push_back(k);
        break;
    }
  }
  return r;
}

std::string DumpAscii(const TJSONValue& value) {
  return LongControlEscapes(value.dump(-1, ' ', true, TJSONValue::error_handler_t::replace));
}

}  // namespace

TJSONValuePtr JSONParseBytes(std::string_view data) {
  // The depth check runs on the raw bytes before the parser sees them.
  if (NestsTooDeep(data)) return nullptr;
  // With exceptions off, bad input yields a discarded value, turned into nil below.
  TJSONValue v = TJSONValue::parse(data.begin(), data.end(), nullptr, false);
  if (v.is_discarded()) return nullptr;
  return std::make_unique<TJSONValue>(std::move(v));
}

TJSONValuePtr JSONParseBytes(const TBytes& data) {
  return JSONParseBytes(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void JSONAddPairStr(TJSONValue& obj, StringView name, StringView text) { AppendMember(obj, name, StringToUTF8(text)); }

void JSONAddPairInt(TJSONValue& obj, StringView name, int32_t value) { AppendMember(obj, name, value); }

void JSONAddPairCardinal(TJSONValue& obj, StringView name, uint32_t value) { AppendMember(obj, name, value); }

void JSONAddPairValue(TJSONValue& obj, StringView name, TJSONValue value) { AppendMember(obj, name, std::move(value)); }

void JSONAddPairDateTime(TJSONValue& obj, StringView name, TDateTimeDateType aSourceZone, TDateTime dt, int aZoneMode) {
  JSONAddPairStr(obj, name, DateTimeToXmlText(aSourceZone, 0, aZoneMode, true, dt));
}

String JSONToText(const TJSONValue& value) {
  std::string s = DumpAscii(value);
  // Widening each byte is enough because DumpAscii's output is ASCII only.
  return String(s.begin(), s.end());  // ASCII only
}

bool JSONScalarToText(const TJSONValue& value, String& text) {
  // A string gives its content without quotes; a number or Boolean its JSON text, e.g. 1.5 gives
  // "1.5" and true gives "true".
  if (value.is_string()) {
    text = UTF8ToString(value.get_ref<const std::string&>());
    return true;
  }
  if (value.is_number() || value.is_boolean()) {
    text = UTF8ToString(value.dump());
    return true;
  }
  return false;
}

TBytes JSONToUtf8Bytes(const TJSONValue& value) {
  std::string s = DumpAscii(value);
  return TBytes(s.begin(), s.end());
}

bool JSONGetStrByPath(const TJSONValue* value, StringView path, String& text) {
  // Cleared first so that every failed read leaves an empty text.
  text.clear();
  const TJSONValue* v = FindPath(value, path);
  if (!v || !v->is_string()) return false;
  text = UTF8ToString(v->get_ref<const std::string&>());
  return true;
}

bool JSONGetIntByPath(const TJSONValue* value, StringView path, int32_t& n) {
  n = 0;
  const TJSONValue* v = FindPath(value, path);
  if (!v) return false;
  // A non-negative integer is held as unsigned, so both kinds are checked: 3000000000 exceeds
  // INT32_MAX and fails, -5 passes the signed branch, and 2.0, being a float, falls through to
  // false.
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > INT32_MAX) return false;
    n = static_cast<int32_t>(u);
    return true;
  }
  if (v->is_number_integer()) {
    int64_t i = v->get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return false;
    n = static_cast<int32_t>(i);
    return true;
  }
  return false;
}

bool JSONGetCardinalByPath(const TJSONValue* value, StringView path, uint32_t& n) {
  n = 0;
  const TJSONValue* v = FindPath(value, path);
  // Unsigned values also count as integers here, so only floats, Booleans, strings and the rest
  // stop; -1 reaches the signed branch and fails its range check.
  if (!v || !v->is_number_integer()) return false;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > UINT32_MAX) return false;
    n = static_cast<uint32_t>(u);
    return true;
  }
  int64_t i = v->get<int64_t>();
  if (i < 0 || i > static_cast<int64_t>(UINT32_MAX)) return false;
  n = static_cast<uint32_t>(i);
  return true;
}

bool JSONGetValueByPath(const TJSONValue* value, StringView path, const TJSONValue*& v) {
  v = FindPath(value, path);
  return v != nullptr;
}

bool JSONGetDateTimeByPath(const TJSONValue* value, StringView path, bool aZoneMode, TDateTime& dt) {
  dt = 0;
  String text;
  if (!JSONGetStrByPath(value, path, text)) return false;
  // A text of exactly 10 characters is parsed as a date alone; any other length goes to the
  // date-time parser with aZoneMode.
  bool ok = text.size() == 10 ? TryXmlDateToDateTime(text, dt, false) : TryXmlDateTimeToDateTime(text, dt, aZoneMode);
  // Reset so that a failed conversion always leaves 0.
  if (!ok) dt = 0;
  return ok;
}

TJSONValue& JSONGetOrAddObject(TJSONValue& obj, StringView name) {
  std::string key = Key(name);
  TJSONValue* m = FindMember(obj, key);
  // An existing object is returned in place and keeps its position.
  if (m && m->is_object()) return *m;
  // A member of the name that is not an object is removed, with any others of that name, so the
  // new object is the first of its name.
  if (m) RemoveMember(obj, key);
  AppendMember(obj, name, TJSONValue::object());
  // Looked up again because appending may reallocate the member vector; the result is the new
  // object, as no earlier member of the name remains.
  return *FindMember(obj, key);
}

void JSONReplacePair(TJSONValue& obj, StringView name, TJSONValue value) {
  // The replaced pair moves to the end of the member order.
  RemoveMember(obj, Key(name));
  AppendMember(obj, name, std::move(value));
}

TJSONValue* JSONFindOrCreatePath(TJSONValue* obj, StringView path, String& lastName, TJSONValue*& parent) {
  if (!obj || path.empty()) throw EArgumentException(u"JSONFindOrCreatePath: nil objekt nebo prázdná cesta");
  std::vector<std::string> names = SplitPath(path);
  if (names.empty()) throw EArgumentException(u"JSONFindOrCreatePath: neplatná cesta");
  TJSONValue* o = obj;
  // Every name but the last becomes an object, replacing a non-object of that name: "a.b.c" on
  // {"a":1} gives {"a":{"b":{}}}, with c as the last name.
  for (size_t i = 0; i + 1 < names.size(); ++i) o = &JSONGetOrAddObject(*o, UTF8ToString(names[i]));
  lastName = UTF8ToString(names.back());
  parent = o;
  // Nil when the last name is not present yet; lastName and parent are set either way.
  return FindMember(*o, names.back());
}

void JSONSetValueByPath(TJSONValue* obj, StringView path, TJSONValue value) {
  String lastName;
  TJSONValue* parent = nullptr;
  JSONFindOrCreatePath(obj, path, lastName, parent);
  // parent is set whenever the call above returns rather than throws.
  JSONReplacePair(*parent, lastName, std::move(value));
}

void JSONSetStrByPath(TJSONValue* obj, StringView path, StringView text) {
  JSONSetValueByPath(obj, path, TJSONValue(StringToUTF8(text)));
}

}  // namespace zt
