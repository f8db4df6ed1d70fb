/*
 * Tests the zt platform layer by example: UTF-8 and UTF-16 conversion, case mapping, 1-based
 * string helpers, integer parsing, file names, day-count dates, TStringList, events and the
 * main-thread call queue. Most tests fill a table of inputs and expected results and check every
 * row in a loop. The Event and MainThreadQueue tests start a std::thread that captures locals by
 * reference, and join it before the test returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "ZTEvent.h"
#include "ZTMainThread.h"
#include "ZTStringList.h"
#include "ZTRunTime.h"

using namespace zt;

TEST(Utf, RoundTripsCzechAndAstral) {
  std::string s = "Připraveno k výdeji \xF0\x9F\x8D\x94";
  String w = UTF8ToString(s);
  // The twenty letters and spaces before the last character take one unit each, so 20 + 2 = 22.
  EXPECT_EQ(w.size(), 22u);  // the burger is a surrogate pair
  EXPECT_EQ(StringToUTF8(w), s);
  // ASCII runs before, between and after other characters.
  struct Case { String in; std::string out; } cases[] = {
      {u"", ""}, {u"plain {\"id\": 1}", "plain {\"id\": 1}"}, {u"\u00e9ab", "\xC3\xA9" "ab"},
      {u"ab\u00e9", "ab\xC3\xA9"}, {u"a\u00e9\u00e9b", "a\xC3\xA9\xC3\xA9" "b"},
      {String(u"x") + char16_t(0xD800), "x\xEF\xBF\xBD"},
  };
  // The last row holds a high surrogate with no low surrogate after it, which cannot be encoded
  // and becomes the three-byte replacement character.
  for (auto& c : cases) EXPECT_EQ(StringToUTF8(c.in), c.out);
}

TEST(Utf, BadBytesBecomeReplacementCharacter) {
  struct Case { std::string in; String out; } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong "/"
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogate in UTF-8
  };
  // Decoding replaces each bad byte on its own: the overlong pair gives two replacement characters
  // and the encoded surrogate three, while a lead byte cut short at the end gives one.
  for (auto& c : cases) EXPECT_EQ(UTF8ToString(c.in), c.out);
  EXPECT_EQ(StringToUTF8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// Names that are not UTF-8 (a folder made on a Latin-1 system) are told
// from those that are by the same decoder, and shown with the bytes that
// are not UTF-8 escaped, everything else readable.
TEST(Utf, NotUTF8IsToldAndShownEscaped) {
  struct Case {
    std::string in;
    bool utf8;
    String shown;
  } cases[] = {
      {"", true, u""},
      {"/tmp/caf\xC3\xA9/", true, u"/tmp/café/"},
      {"/tmp/caf\xE9/", false, u"/tmp/caf\\xe9/"},
      {"\xE8" "esk\xE9 caf\xC3\xA9", false, u"\\xe8esk\\xe9 café"},  // windows-1250 beside UTF-8
      {"a\xC3", false, u"a\\xc3"},                                    // cut short at the end
      {"\xE2\x82x", false, u"\\xe2\\x82x"},                          // cut short inside
      {"\xC0\xAF", false, u"\\xc0\\xaf"},                            // overlong "/"
      {"\xED\xA0\x80", false, u"\\xed\\xa0\\x80"},                  // surrogate
      {"\xF0\x9F\x8D\x94\xFF", false, u"\U0001F354\\xff"},
      {"\xEF\xBF\xBD", true, u"\uFFFD"},  // a real replacement character is UTF-8
      // Shown escaped though they are UTF-8: control characters and the
      // backslash, which would make the line ambiguous.
      {"a\\b\tc\x7F\xC2\x85", true, u"a\\x5cb\\x09c\\x7f\\xc2\\x85"},
  };
  for (const auto& c : cases) {
    // Streaming the raw input names the failing row in the message.
    EXPECT_EQ(IsUTF8(c.in), c.utf8) << c.in;
    EXPECT_EQ(UTF8ToStringEscaped(c.in), c.shown) << c.in;
  }
}

// UpCase and LowCase map Czech letters, UpCaseAscii changes only a to z, and only AnsiSameText
// folds case beyond ASCII, so SameText keeps č and Č apart.
TEST(CaseTable, CzechLetters) {
  EXPECT_EQ(UpCase(u"čřžáíéůěňťď"), u"ČŘŽÁÍÉŮĚŇŤĎ");
  EXPECT_EQ(LowCase(u"ČŘŽ ABC"), u"čřž abc");
  EXPECT_EQ(UpCaseAscii(u"abč"), u"ABč");
  EXPECT_TRUE(AnsiSameText(u"Připraveno", u"PŘIPRAVENO"));
  EXPECT_FALSE(SameText(u"č", u"Č"));
}

TEST(SysUtils, PositionsAndCopies) {
  // Positions are 1-based, and the optional third argument is where the search starts; an empty
  // needle gives 0.
  EXPECT_EQ(Pos(u"b", u"abcb"), 2);
  EXPECT_EQ(Pos(u"b", u"abcb", 3), 4);
  EXPECT_EQ(Pos(u"", u"abc"), 0);
  EXPECT_EQ(Copy(u"abcdef", 2, 3), u"bcd");
  // A start past the end gives an empty copy, and a start of 0 reads from the first character.
  EXPECT_EQ(Copy(u"abc", 5, 1), u"");
  EXPECT_EQ(Copy(u"abc", 0, 2), u"ab");
  String s = u"abcdef";
  // Removes two characters from position 2, the "bc".
  Delete(s, 2, 2);
  EXPECT_EQ(s, u"adef");
}

TEST(SysUtils, IntegerTexts) {
  // Leading blanks and "$" or "0x" hex are accepted, the full int32 range fits, and overflow,
  // trailing blanks and empty text fail.
  struct Case { String in; bool ok; int32_t v; } cases[] = {
      {u"12", true, 12}, {u" -7", true, -7}, {u"$FF", true, 255}, {u"0x10", true, 16},
      {u"2147483647", true, 2147483647}, {u"2147483648", false, 0}, {u"12 ", false, 0},
      {u"", false, 0}, {u"abc", false, 0}, {u"-2147483648", true, INT32_MIN},
  };
  for (auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.in, v), c.ok) << StringToUTF8(c.in);
    // The value is checked only on success; nothing is expected of it after a failed parse.
    if (c.ok) {
      EXPECT_EQ(v, c.v);
    }
  }
  EXPECT_THROW(StrToInt(u"x"), EConvertError);
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
}

TEST(SysUtils, FileNames) {
  EXPECT_EQ(ExtractFilePath(u"/a/b/c.txt"), u"/a/b/");
  EXPECT_EQ(ExtractFileName(u"/a/b/c.txt"), u"c.txt");
  // Only the last path part is searched for a dot, so "/a.b/c" has no extension.
  EXPECT_EQ(ExtractFileExt(u"/a.b/c"), u"");
  EXPECT_EQ(ChangeFileExt(u"/a/prog", u".ini"), u"/a/prog.ini");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
}

TEST(SysUtils, DayCountDates) {
  // Dates count days from 1899-12-30 as day 0, so 1970-01-01 is 25569.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  int y, m, d, h, n, s, ms;
  DecodeDateTime(EncodeDateTime(2026, 2, 28, 23, 59, 58, 999), y, m, d, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{2026, 2, 28, 23, 59, 58, 999}));
  // Days are numbered with Saturday as 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 12)), 7);  // a Saturday
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
  TDateTime dt;
  // 2025 is not a leap year.
  EXPECT_FALSE(TryEncodeDate(2025, 2, 29, dt));
}

TEST(StringList, NameValueAndSorting) {
  TStringList sl;
  sl.Add(u"b=2");
  sl.Add(u"A=1");
  sl.SetValue(u"c", u"3");
  // Names match case-insensitively, so "a" finds "A=1".
  EXPECT_EQ(sl.Values(u"a"), u"1");
  // An empty value removes the entry: three items become two.
  sl.SetValue(u"B", u"");
  EXPECT_EQ(sl.Count(), 2);
  sl.SetSorted(true);
  EXPECT_EQ(sl[0], u"A=1");
  // With sorting on, adding an existing string returns its index and adds nothing.
  EXPECT_EQ(sl.Add(u"a=1"), 0);  // duplicates ignored, case-insensitively
  EXPECT_EQ(sl.Count(), 2);
}

TEST(StringList, CommaTextBothWays) {
  struct Case { std::vector<String> items; String text; } cases[] = {
      {{u"a", u"b c", u"d\"e"}, u"a,\"b c\",\"d\"\"e\""},
      {{u""}, u"\"\""},
      {{u"x", u"", u"y"}, u"x,,y"},
      {{u"line\r\nbreak"}, u"\"line\r\nbreak\""},
  };
  for (auto& c : cases) {
    TStringList sl;
    for (auto& s : c.items) sl.Add(s);
    // Items with blanks, quotes, line breaks or nothing in them are quoted, and inner quotes are
    // doubled.
    EXPECT_EQ(sl.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(back.ToVector(), c.items);
  }
  TStringList sl;
  sl.SetCommaText(u"a b, c,");  // blanks separate outside quotes; a trailing comma adds ""
  EXPECT_EQ(sl.ToVector(), (std::vector<String>{u"a", u"b", u"c", u""}));
}

TEST(StringList, TextLines) {
  TStringList sl;
  // CRLF, LF and CR all end a line, and a trailing break adds no empty line.
  sl.SetText(u"a\r\nb\nc\rd\r\n");
  EXPECT_EQ(sl.ToVector(), (std::vector<String>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(sl.Text(), u"a\r\nb\r\nc\r\nd\r\n");
  // Four lines hold indexes 0 to 3, so index 4 throws.
  EXPECT_THROW(sl.Strings(4), EStringListError);
}

TEST(StringList, OwnsObjects) {
  struct Counted : TObject {
    int* n;
    explicit Counted(int* c) : n(c) { ++*n; }
    ~Counted() override { --*n; }
  };
  int live = 0;
  {
    // The list owns its objects: Delete destroys one, taking live from 2 to 1, and the list's
    // destructor frees the rest.
    TStringList sl(true);
    sl.AddObject(u"a", std::make_unique<Counted>(&live).release());
    sl.AddObject(u"b", std::make_unique<Counted>(&live).release());
    sl.Delete(0);
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);
}

TEST(Event, AutoResetWakesOnce) {
  TEvent ev(false, false);
  std::thread t([&] { ev.SetEvent(); });
  EXPECT_EQ(ev.WaitFor(5000), TWaitResult::wrSignaled);
  t.join();
  // The first wait used up the single signal, so the second wait times out.
  EXPECT_EQ(ev.WaitFor(10), TWaitResult::wrTimeout);
}

TEST(MainThreadQueue, SynchronizeRunsOnMainThread) {
  MainThread::SetMainThread();
  std::thread::id ranOn;
  std::thread t([&] { MainThread::Synchronize([&] { ranOn = std::this_thread::get_id(); }); });
  // Polls until the worker's queued call has been run on this thread.
  while (!MainThread::CheckSynchronize(50)) {
  }
  t.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SysUtils, DatesOutsideTheRangeStayAsTheyAre) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(std::nan(""), y, m, d, h, n, s, ms);  // no undefined behaviour
  // Days outside the range decode as day 0, and the local and UTC conversions return such values
  // unchanged.
  EXPECT_EQ(y, 1899);
  DecodeDateTime(1e300, y, m, d, h, n, s, ms);
  EXPECT_EQ(y, 1899);
  EXPECT_EQ(LocalToUTC(1e9), 1e9);
  EXPECT_EQ(UTCToLocal(-1e9), -1e9);
  TDateTime t;
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, t));
}
