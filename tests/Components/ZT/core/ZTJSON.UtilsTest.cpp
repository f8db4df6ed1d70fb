/*
 * Checks the JSON helpers: parsing bytes into a value pointer that is empty on failure, turning
 * scalars into text, writing pure-ASCII text, adding pairs, and reading and writing members by
 * dotted path. The Parse helper wraps JSONParseBytes for tests that need a value. TimeZoneGuard
 * fixes TZ for date-time checks and puts the old setting back afterwards. The last test feeds
 * random bytes and every cut of a document to the parser.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "ZTException.h"
#include "ZTJSON.Utils.h"
#include "ZTSysUtils.h"

using namespace zt;

namespace {
// A failed parse records a test failure but returns an empty TJSONValue, so the test goes on
// instead of dereferencing an empty pointer.
TJSONValue Parse(std::string_view s) {
  TJSONValuePtr p = JSONParseBytes(s);
  EXPECT_TRUE(p) << s;
  return p ? *p : TJSONValue();
}

// Runs a test body with a fixed time zone, restoring the old one after.
class TimeZoneGuard {
 public:
  // The old value is copied into fOld before setenv, because the pointer getenv returns need not
  // survive a later change to the environment. tzset makes the C time functions read the new TZ.
  explicit TimeZoneGuard(const char* tz) {
    const char* old = getenv("TZ");
    fHad = old != nullptr;
    if (fHad) fOld = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Unsets TZ when it was absent before, so a variable that was never set is not left set to an
  // empty string.
  ~TimeZoneGuard() {
    if (fHad) {
      setenv("TZ", fOld.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells "TZ was never set" apart from "TZ was set", which fOld alone cannot do.
  bool fHad = false;
  std::string fOld;
};
}  // namespace

// Only strings, numbers and booleans convert. For null, an array or an object the call answers
// false and leaves text as it was.
TEST(JSONScalar, TextOfScalarsOnly) {
  String text = u"unchanged";
  const TJSONValue values[] = {TJSONValue("P\u0159\u00edliš"), TJSONValue(101), TJSONValue(-2.5), TJSONValue(true)};
  const String texts[] = {u"Příliš", u"101", u"-2.5", u"true"};
  for (size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(JSONScalarToText(values[i], text)) << i;
    EXPECT_EQ(text, texts[i]);
  }
  text = u"unchanged";
  for (const TJSONValue& v : {TJSONValue(nullptr), TJSONValue::array({1}), TJSONValue::object()}) {
    EXPECT_FALSE(JSONScalarToText(v, text));
    EXPECT_EQ(text, u"unchanged");
  }
}

// A leading UTF-8 byte order mark is accepted. Trailing text, single quotes, a trailing comma, an
// invalid byte inside a string, and empty input are refused.
TEST(JSONParse, ValidAndInvalidInput) {
  EXPECT_TRUE(JSONParseBytes(std::string_view("{\"a\":true,\"b\":[1,2]}")));
  EXPECT_TRUE(JSONParseBytes(std::string_view("null")));
  EXPECT_TRUE(JSONParseBytes(std::string_view("\xEF\xBB\xBF{}")));
  TJSONValuePtr b = JSONParseBytes(std::string_view("{\"t\":true,\"f\":false}"));
  ASSERT_TRUE(b);
  EXPECT_TRUE((*b)["t"].is_boolean());
  for (const char* bad : {"", "{", "{\"a\":}", "[1,2", "nul", "{\"a\":1}x", "\"\xFF\"", "{'a':1}", "[1,]"})
    EXPECT_FALSE(JSONParseBytes(std::string_view(bad))) << bad;
  EXPECT_FALSE(JSONParseBytes(TBytes{0xFF, 0x00}));
  EXPECT_FALSE(JSONParseBytes(TBytes()));
}

// JSONMaxDepth nested arrays parse and one more level is refused. 100000 open braces are refused
// without raising.
TEST(JSONParse, NestingLimit) {
  std::string ok = std::string(JSONMaxDepth, '[') + std::string(JSONMaxDepth, ']');
  std::string deep = std::string(JSONMaxDepth + 1, '[') + std::string(JSONMaxDepth + 1, ']');
  EXPECT_TRUE(JSONParseBytes(ok));
  EXPECT_FALSE(JSONParseBytes(deep));
  EXPECT_FALSE(JSONParseBytes(std::string(100000, '{')));
  // Brackets inside strings do not count.
  std::string inString = "[\"" + std::string(200, '[') + "\\\"{\"]";
  EXPECT_TRUE(JSONParseBytes(inString));
}

TEST(JSONText, PureAsciiWithLowerCaseEscapes) {
  TJSONValue o = TJSONValue::object();
  JSONAddPairStr(o, u"jméno", u"Příliš žluťoučký");
  JSONAddPairStr(o, u"ctl", u"a\tb\nc\r\x01\b\f\x1F\x7F");
  JSONAddPairStr(o, u"astral", u"\U0001F354");
  JSONAddPairStr(o, u"quote", u"\"\\/");
  String t = JSONToText(o);
  for (Char c : t) ASSERT_LT(c, 128);
  EXPECT_EQ(t,
            u"{\"jm\\u00e9no\":\"P\\u0159\\u00edli\\u0161 \\u017elu\\u0165ou\\u010dk\\u00fd\","
            u"\"ctl\":\"a\\u0009b\\u000ac\\u000d\\u0001\\u0008\\u000c\\u001f\\u007f\","
            u"\"astral\":\"\\ud83c\\udf54\",\"quote\":\"\\\"\\\\/\"}");
  TBytes b = JSONToUtf8Bytes(o);
  // The text is all ASCII, so widening each UTF-8 byte to a Char must give the same string.
  EXPECT_EQ(String(b.begin(), b.end()), t);
  TJSONValuePtr back = JSONParseBytes(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, o);
}

// Adding never replaces: a second "z" is appended after the others, and a path read finds the
// first one. Adding a pair to a non-object turns it into an object holding just that pair.
TEST(JSONPairs, AddKeepsOrderAndDuplicates) {
  TJSONValue o = TJSONValue::object();
  JSONAddPairInt(o, u"z", -5);
  JSONAddPairCardinal(o, u"a", 4000000000u);
  JSONAddPairValue(o, u"arr", TJSONValue::array({1, 2}));
  JSONAddPairStr(o, u"z", u"again");
  EXPECT_EQ(JSONToText(o), u"{\"z\":-5,\"a\":4000000000,\"arr\":[1,2],\"z\":\"again\"}");
  int32_t n;
  EXPECT_TRUE(JSONGetIntByPath(&o, u"z", n));  // the first of that name
  EXPECT_EQ(n, -5);
  TJSONValue notObject = 5;
  JSONAddPairInt(notObject, u"x", 1);
  EXPECT_EQ(JSONToText(notObject), u"{\"x\":1}");
}

// With TZ at UTC local and UTC times agree. Going by the expected text, 2 writes a trailing "Z"
// and 0 does not, and a zero date-time is written as an empty string. An empty string reads back
// as false with dt set to 0. A date alone reads as that day's midnight.
TEST(JSONPairs, DateTimes) {
  TimeZoneGuard tz("UTC");
  TJSONValue o = TJSONValue::object();
  JSONAddPairDateTime(o, u"d", dtdtUtc, EncodeDateTime(2024, 1, 15, 9, 30, 0, 0), 2);
  JSONAddPairDateTime(o, u"zero", dtdtUtc, 0, 2);
  JSONAddPairDateTime(o, u"raw", dtdtUtc, EncodeDateTime(2024, 1, 15, 9, 30, 5, 0), 0);
  EXPECT_EQ(JSONToText(o), u"{\"d\":\"2024-01-15T09:30:00Z\",\"zero\":\"\",\"raw\":\"2024-01-15T09:30:05\"}");
  TDateTime dt;
  EXPECT_TRUE(JSONGetDateTimeByPath(&o, u"d", true, dt));
  EXPECT_NEAR(dt, EncodeDateTime(2024, 1, 15, 9, 30, 0, 0), 1e-8);
  JSONAddPairStr(o, u"day", u"2024-02-29");
  EXPECT_TRUE(JSONGetDateTimeByPath(&o, u"day", true, dt));
  EXPECT_EQ(dt, EncodeDate(2024, 2, 29));
  EXPECT_FALSE(JSONGetDateTimeByPath(&o, u"zero", true, dt));
  EXPECT_EQ(dt, 0);
  EXPECT_FALSE(JSONGetDateTimeByPath(&o, u"missing", true, dt));
}

// Every dot splits the path, so the key "c.d" cannot be reached. The empty path gives the root
// only to JSONGetValueByPath. A failed read clears its output: "" for strings, 0 for ints, nullptr
// for the value pointer. 4294967296 fits neither int32 nor uint32.
TEST(JSONPaths, TypedReads) {
  TJSONValue v = Parse(
      R"({"a":{"b":{"s":"text","i":-7,"u":4294967295,"big":4294967296,"f":1.5,"t":true,"n":null}},"c.d":1})");
  struct Case {
    const char16_t* path;
    bool str, i32, u32, any;
  } cases[] = {
      {u"a.b.s", true, false, false, true},   {u"a.b.i", false, true, false, true},
      {u"a.b.u", false, false, true, true},   {u"a.b.big", false, false, false, true},
      {u"a.b.f", false, false, false, true},  {u"a.b.t", false, false, false, true},
      {u"a.b.n", false, false, false, true},  {u"a.b", false, false, false, true},
      {u"a.x", false, false, false, false},   {u"a.b.s.x", false, false, false, false},
      {u"c.d", false, false, false, false},   {u"", false, false, false, true},
  };
  for (auto& c : cases) {
    String s = u"x";
    int32_t i = 9;
    uint32_t u = 9;
    const TJSONValue* any = &v;
    EXPECT_EQ(JSONGetStrByPath(&v, c.path, s), c.str) << StringToUTF8(c.path);
    EXPECT_EQ(JSONGetIntByPath(&v, c.path, i), c.i32) << StringToUTF8(c.path);
    // i holds what JSONGetIntByPath stored just before. So the cardinal read is also expected to
    // succeed for a non-negative int32, and to fail for -7.
    EXPECT_EQ(JSONGetCardinalByPath(&v, c.path, u), c.u32 || (c.i32 && i >= 0)) << StringToUTF8(c.path);
    EXPECT_EQ(JSONGetValueByPath(&v, c.path, any), c.any) << StringToUTF8(c.path);
    if (!c.str) {
      EXPECT_EQ(s, u"");
    }
    if (!c.i32) {
      EXPECT_EQ(i, 0);
    }
    if (!c.any) {
      EXPECT_EQ(any, nullptr);
    }
  }
  String s;
  int32_t i;
  uint32_t u;
  EXPECT_TRUE(JSONGetStrByPath(&v, u"a.b.s", s));
  EXPECT_EQ(s, u"text");
  EXPECT_TRUE(JSONGetIntByPath(&v, u"a.b.i", i));
  EXPECT_EQ(i, -7);
  EXPECT_TRUE(JSONGetCardinalByPath(&v, u"a.b.u", u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_FALSE(JSONGetStrByPath(nullptr, u"a", s));
  // A string member is not a number.
  TJSONValue str = Parse(R"({"n":"12"})");
  // No conversion from string to number is made, and the failed read still sets i to 0.
  EXPECT_FALSE(JSONGetIntByPath(&str, u"n", i));
  EXPECT_EQ(i, 0);
}

// Missing objects along the path are created. Setting a name that exists removes the old pair and
// appends the new one at the end, so "c" moves after "d".
TEST(JSONPaths, SetCreatesObjectsOnTheWay) {
  TJSONValue o = TJSONValue::object();
  JSONSetStrByPath(&o, u"a.b.c", u"1");
  EXPECT_EQ(JSONToText(o), u"{\"a\":{\"b\":{\"c\":\"1\"}}}");
  JSONSetStrByPath(&o, u"a.b.d", u"2");
  JSONSetStrByPath(&o, u"a.b.c", u"3");  // replaced, moved to the end
  EXPECT_EQ(JSONToText(o), u"{\"a\":{\"b\":{\"d\":\"2\",\"c\":\"3\"}}}");
  JSONSetValueByPath(&o, u"top", 5);
  EXPECT_EQ(JSONToText(o), u"{\"a\":{\"b\":{\"d\":\"2\",\"c\":\"3\"}},\"top\":5}");

  // The number 5 under "a" is in the way, so it is removed and a new object is appended at the
  // end, after "z".
  TJSONValue n = Parse(R"({"a":5,"z":0})");
  JSONSetStrByPath(&n, u"a.b.c", u"x");
  EXPECT_EQ(JSONToText(n), u"{\"z\":0,\"a\":{\"b\":{\"c\":\"x\"}}}");

  TJSONValue e = TJSONValue::object();
  JSONSetStrByPath(&e, u"a..b", u"x");  // empty names are names too
  EXPECT_EQ(JSONToText(e), u"{\"a\":{\"\":{\"b\":\"x\"}}}");
}

// On success the call returns the node, stores the last name in last and the enclosing object in
// parent. A missing last name gives nullptr here. An empty path or a null root raises
// EArgumentException.
TEST(JSONPaths, FindOrCreateReportsAndRaises) {
  TJSONValue o = Parse(R"({"a":{"b":1}})");
  String last;
  TJSONValue* parent = nullptr;
  TJSONValue* found = JSONFindOrCreatePath(&o, u"a.b", last, parent);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, 1);
  EXPECT_EQ(last, u"b");
  EXPECT_EQ(parent, &o["a"]);
  EXPECT_EQ(JSONFindOrCreatePath(&o, u"a.x", last, parent), nullptr);
  try {
    JSONFindOrCreatePath(&o, u"", last, parent);
    FAIL();
  } catch (const EArgumentException& ex) {
    EXPECT_EQ(ex.Message(), u"JSONFindOrCreatePath: nil objekt nebo prázdná cesta");
  }
  EXPECT_THROW(JSONFindOrCreatePath(nullptr, u"a", last, parent), EArgumentException);
  EXPECT_THROW(JSONSetStrByPath(nullptr, u"a", u"x"), EArgumentException);
}

TEST(JSONPaths, GetOrAddObjectAndReplace) {
  TJSONValue o = Parse(R"({"x":1,"obj":{"k":1},"y":2})");
  TJSONValue& existing = JSONGetOrAddObject(o, u"obj");
  existing["k2"] = 2;
  EXPECT_EQ(JSONToText(o), u"{\"x\":1,\"obj\":{\"k\":1,\"k2\":2},\"y\":2}");
  JSONGetOrAddObject(o, u"x");
  EXPECT_EQ(JSONToText(o), u"{\"obj\":{\"k\":1,\"k2\":2},\"y\":2,\"x\":{}}");
  JSONGetOrAddObject(o, u"new");
  JSONReplacePair(o, u"y", std::string("\xC4\x8D"));
  EXPECT_EQ(JSONToText(o), u"{\"obj\":{\"k\":1,\"k2\":2},\"x\":{},\"new\":{},\"y\":\"\\u010d\"}");
  JSONReplacePair(o, u"missing", 1);
  EXPECT_EQ(o.back(), 1);
}

// Whatever arrives on the wire, parsing answers a value or nil and never
// throws: random bytes and every cut of a valid document.
TEST(JSONParse, HostileInputNeverThrows) {
  // The fixed seed makes every run see the same bytes. Each cut shorter than the document must
  // fail, since the object's closing brace is its last character.
  std::mt19937 gen(777);
  std::uniform_int_distribution<int> byteDist(0, 255);
  const std::string doc = R"({"header":{"version":1},"items":[{"id_pickup":"A1","state":"ready","created":""}],"t":"\u010d\n"})";
  for (size_t len = 0; len <= 300; ++len) {
    std::string random;
    for (size_t i = 0; i < len; ++i) random.push_back(static_cast<char>(byteDist(gen)));
    EXPECT_NO_THROW(JSONParseBytes(random));
    if (len <= doc.size()) {
      TJSONValuePtr cut;
      EXPECT_NO_THROW(cut = JSONParseBytes(std::string_view(doc).substr(0, len)));
      if (len < doc.size()) {
        EXPECT_FALSE(cut) << len;
      }
    }
  }
  TJSONValuePtr whole = JSONParseBytes(doc);
  ASSERT_TRUE(whole);
  String s;
  EXPECT_TRUE(JSONGetStrByPath(whole.get(), u"t", s));
  EXPECT_EQ(s, u"č\n");
}
