/*
 * Checks the media script reader, which turns indented key: value text with settings: and items:
 * sections into a JSON playlist string. The parameterized suite runs each script in kScriptCases
 * through MediaScriptToJson and compares the exact JSON text, so key order, escaping and number
 * formatting are all under test. ParseMediaScript is also called directly to inspect raw item
 * fields and the defaults it writes back through its reference arguments. Separate tests cover
 * file-type detection, quote and comment stripping, key splitting and media URL building.
 */
#include "wurbrdmediascript.h"

#include <gtest/gtest.h>

using namespace wurbrd;

namespace {

// One table row: a test-name suffix, the script text, and the exact JSON the conversion must
// return.
struct ScriptCase {
  const char* name;
  const char* script;  // UTF-8
  const char* json;
};

const ScriptCase kScriptCases[] = {
    {"Empty", "", R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[]})"},
    {"SettingsRead", "settings:\n  defaultduration: 5000\n  defaultmargin: 10\n  reloadIntervalMin: 15\n",
     R"({"intervalms":5000,"shuffle":false,"reloadintervalmin":15,"items":[]})"},
    {"DurationRaisedToMinimum", "settings:\ndefaultduration: 50\n",
     R"({"intervalms":100,"shuffle":false,"reloadintervalmin":0,"items":[]})"},
    {"ReloadNegativeRaised", "settings:\nreloadIntervalMin: -5\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[]})"},
    {"ReloadNotNumberKeeps", "settings:\nreloadintervalmin: 7\nRELOADINTERVALMIN: soon\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":7,"items":[]})"},
    {"KeysBeforeSectionIgnored", "defaultduration: 9000\n- item: media\nfile: a.jpg\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[]})"},
    {"ImageWithDefaults", "items:\n- item: media\n  file: a.jpg\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"image","durationMs":3000,"src":"/media/a.jpg","caption":"","margin":50}]})"},
    {"ImageOwnValues", "settings:\ndefaultmargin: 5\nitems:\n- item: \"media\"\n  file: \"b.PNG\"\n"
                       "  duration: 1200\n  margin: 0\n  caption: \"Hello\\nWorld\"\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"image","durationMs":1200,"src":"/media/b.PNG","caption":"Hello\u000aWorld","margin":0}]})"},
    {"QuotedHashStays", "items:\n- item: media\n  file: \"a#b.jpg\"\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"image","durationMs":3000,"src":"/media/a%23b.jpg","caption":"","margin":50}]})"},
    {"CommentDropped", "items: # the list\n- item: media # first\n  file: a.jpg # logo\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"image","durationMs":3000,"src":"/media/a.jpg","caption":"","margin":50}]})"},
    {"VideoAnyCase", "items:\n- item: MEDIA\n  file: clip.MOV\n  duration: 999\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"video","loop":false,"muted":true,"src":"/media/clip.MOV","caption":"","margin":50}]})"},
    {"OtherFileNoType", "items:\n- item: media\n  file: menu.pdf\n  caption: x\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[{}]})"},
    {"UnknownKindLeftOut", "items:\n- item: text\n  file: a.jpg\n- \n  file: b.jpg\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[]})"},
    {"NoItemKeyLeftOut", "items:\n- file: a.jpg\n  caption: c\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[]})"},
    {"ItemKeyOnLaterLine", "items:\n- file: a.jpg\n  item: media\n  file: b.jpg\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"image","durationMs":3000,"src":"/media/b.jpg","caption":"","margin":50}]})"},
    {"OtherKeyOnDashLineIgnored", "items:\n- file: a.jpg\n  item: media\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[{}]})"},
    {"TimeWindowOverMidnight", "items:\n- item: callback\n  valid_from: 22:00\n  valid_to: 02:00\n"
                               "  valid_dow: 1, 2, 9\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"callback","not_before_s":79200,"not_after_s":7260,"valid_dow":"12"}]})"},
    {"TimeNotReadLeftOut", "items:\n- item: callback\n  valid_from: later\n  valid_to: 24:30\n  mediaid: m1\n"
                           "  mediacmd: go\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"callback","mediaid":"m1","mediacmd":"go"}]})"},
    {"EndOfDay", "items:\n- item: callback\n  valid_from: 0:00\n  valid_to: 23:59\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"callback","not_before_s":0,"not_after_s":86400}]})"},
    {"CommandColours", "items:\n- item: command\n  command: clearimage\n  layoutmode: mediaonly\n"
                       "  readytilecolor: \"\"\n  preptilecolor: #FF0000FF\n  preptiletextcolor: \"#00FF00FF\"\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"command","command":"clearimage","layoutmode":"mediaonly","preptilecolor":"",)"
     R"("preptiletextcolor":"#00FF00FF","readytilecolor":""}]})"},
    {"SectionEndsItem", "items:\n- item: callback\nsettings:\n  mediaid: x\n  defaultmargin: 3\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[{"type":"callback"}]})"},
    {"CrLfAndNonAscii", "items:\r\n- item: media\r\n  file: kuře 1.webp\r\n  caption: Připraveno\r\n",
     R"({"intervalms":3000,"shuffle":false,"reloadintervalmin":0,"items":[)"
     R"({"type":"image","durationMs":3000,"src":"/media/ku\u0159e%201.webp","caption":"P\u0159ipraveno","margin":50}]})"},
};

// Fixture with no setup; each row of kScriptCases becomes one Playlist test.
class MediaScriptToJsonTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(MediaScriptToJsonTest, Playlist) {
  zt::String json;
  // Success is required even for an empty script and for scripts whose items are all dropped.
  ASSERT_TRUE(MediaScriptToJson(zt::S(GetParam().script), json));
  EXPECT_EQ(zt::U8(json), GetParam().json);
}

// Each instance is named after the row's name field, so names must stay unique and use only
// characters gtest accepts in test names.
INSTANTIATE_TEST_SUITE_P(Scripts, MediaScriptToJsonTest, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// Calls the parser directly with zeroed outputs; afterwards the three defaults read 3000, 50 and 0
// even though the script has no settings section.
TEST(MediaScriptParse, ItemFields) {
  int32_t dd = 0, dm = 0, rl = 0;
  TMediaItems items;
  ParseMediaScript(u"items:\n- item: media\n  file: x.gif\n  margin: wide\n  duration: 7\n- item: callback\n", dd, dm,
                   rl, items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(dd, 3000);
  EXPECT_EQ(dm, 50);
  EXPECT_EQ(rl, 0);
  EXPECT_EQ(items[0].ItemType, u"media");
  EXPECT_EQ(items[0].MediaFileName, u"x.gif");
  // The value wide is not a number, so the item keeps -1.
  EXPECT_EQ(items[0].Margin, -1);
  // Unlike defaultduration, an item duration of 7 is stored as written, with no raise to 100.
  EXPECT_EQ(items[0].DurationMs, 7);
  EXPECT_FALSE(items[0].preptilecolor.fisset);
  EXPECT_EQ(items[1].ItemType, u"callback");
  EXPECT_EQ(items[1].DurationMs, 0);
  // Without valid_from and valid_to, both time bounds stay -1.
  EXPECT_EQ(items[1].not_before_s, -1);
  EXPECT_EQ(items[1].not_after_s, -1);
}

TEST(MediaScriptHelpers, FileKinds) {
  struct Row {
    const char16_t* name;
    bool video, image;
  } rows[] = {{u"a.mp4", true, false},  {u"a.AVI", true, false},   {u"a.mov", true, false},
              {u"a.mkv", true, false},  {u"a.WebM", true, false},  {u"a.jpg", false, true},
              {u"a.JPEG", false, true}, {u"a.png", false, true},   {u"a.webp", false, true},
              {u"a.gif", false, true},  {u"a.svg", false, true},   {u"a.avif", false, true},
              {u"a.bmp", false, true},  {u"a.pdf", false, false},  {u"mp4", false, false},
              {u"", false, false},      {u"dir.jpg/x", false, false}};
  for (const auto& r : rows) {
    EXPECT_EQ(IsVideoFileName(r.name), r.video) << zt::U8(r.name);
    EXPECT_EQ(IsImageFileName(r.name), r.image) << zt::U8(r.name);
  }
}

// StripValueQuotes removes only one surrounding pair, and only when the text both starts and ends
// with a quote and is longer than one character, so "a"" loses just its outer pair.
// StripLineComment skips a # inside quotes and keeps the space before the comment.
TEST(MediaScriptHelpers, TextPieces) {
  EXPECT_EQ(StripValueQuotes(u"\"a\""), u"a");
  EXPECT_EQ(StripValueQuotes(u"\"\""), u"");
  EXPECT_EQ(StripValueQuotes(u"\""), u"\"");
  EXPECT_EQ(StripValueQuotes(u"\"a\"\""), u"a\"");
  EXPECT_EQ(StripValueQuotes(u"a\""), u"a\"");
  EXPECT_EQ(StripLineComment(u"a # b"), u"a ");
  EXPECT_EQ(StripLineComment(u"\"a # b\" # c"), u"\"a # b\" ");
  EXPECT_EQ(StripLineComment(u"# all"), u"");
  zt::String k, v;
  // The split is at the first colon only and both sides are trimmed, so a:b.jpg stays whole.
  EXPECT_TRUE(SplitKeyValue(u" file :  a:b.jpg ", k, v));
  EXPECT_EQ(k, u"file");
  EXPECT_EQ(v, u"a:b.jpg");
  EXPECT_FALSE(SplitKeyValue(u"no colon", k, v));
  // Space, #, ? and % are percent-encoded, while the slash between folders is kept, all behind a
  // /media/ prefix.
  EXPECT_EQ(MediaSrcUrl(u"sub/a b#c?d%e.jpg"), u"/media/sub/a%20b%23c%3Fd%25e.jpg");
}

}  // namespace
