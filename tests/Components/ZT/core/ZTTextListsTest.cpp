/*
 * Table-driven checks of the delimited-list helpers: membership with and without case folding,
 * reading the value that follows a name in a list, adding, removing and toggling items, a small
 * operator syntax for editing a list, and the words accepted as Booleans. Each table row goes
 * through the helper and its result is compared with the row. On failure the item and list are
 * streamed through U8, so the UTF-16 input prints readably. A row often holds two expectations,
 * one per case mode, so a single input fixes the difference between the two variants.
 */
#include <gtest/gtest.h>

#include "ZTText.h"

using namespace zt;

TEST(DelimitedLists, Membership) {
  // ic is the expected result of IsInDelimitedList and cs that of IsInDelimitedListCS. The rows
  // pin down blank handling: " log " as the whole list matches "log" in both modes, while " log"
  // after a comma in "cliall, log" matches in neither.
  struct Case {
    const char16_t* item;
    const char16_t* list;
    const char16_t* sep;
    bool ic;
    bool cs;
  } cases[] = {
      {u" LOG ", u"cliall,log", u",", true, false},
      {u"log", u"cliall, log", u",", false, false},
      {u"lo", u"log", u",", false, false},
      {u"log", u"", u",", false, false},
      {u"log", u" log ", u",", true, true},
      {u"zun", u"ZUN , zufx", u",", false, false},
      {u"ZUN", u"zufx,ZUN", u",", true, true},
      {u"čaj", u"ČAJ;káva", u";", true, false},
      {u"b", u"a#b#c", u"#", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsInDelimitedList(c.item, c.list, c.sep), c.ic) << U8(c.item) << " in " << U8(c.list);
    EXPECT_EQ(IsInDelimitedListCS(c.item, c.list, c.sep), c.cs) << U8(c.item) << " in " << U8(c.list);
  }
  // MatchTextInArray compares whole entries without case, so "ABC" finds "abc" but "abd" finds
  // nothing.
  EXPECT_TRUE(MatchTextInArray(u"ABC", {u"x", u"abc"}));
  EXPECT_FALSE(MatchTextInArray(u"abd", {u"x", u"abc"}));
}

TEST(DelimitedLists, ListItemValue) {
  // found is the return value and value what lands in the output. A bare name is found with an
  // empty value. The name is matched without case ("SEARCH" in "Search.Mask") while the value
  // keeps its case.
  struct Case {
    const char16_t* name;
    const char16_t* list;
    bool found;
    const char16_t* value;
  } cases[] = {
      {u"search", u"ic,search.regex,all", true, u"regex"},
      {u"search", u"ic,search", true, u""},
      {u"search", u"ic,search.regex", true, u"regex"},
      {u"SEARCH", u"Search.Mask", true, u"Mask"},
      {u"search", u"ic,all", false, u""},
      {u"search", u"", false, u""},
      {u"ic", u" ic , all", false, u""},  // blanks inside stay
  };
  for (const auto& c : cases) {
    // Preset to "junk" so each row proves the output is overwritten, emptied too when the name is
    // absent.
    String v = u"junk";
    EXPECT_EQ(GetListItemValue(c.name, c.list, v, u".", u","), c.found) << U8(c.list);
    EXPECT_EQ(v, c.value) << U8(c.list);
  }
  String v;
  // An empty value separator makes the lookup fail even though the list starts with the name.
  EXPECT_FALSE(GetListItemValue(u"a", u"a.b", v, u"", u","));
}

TEST(DelimitedLists, Editing) {
  // The rows show that adding skips duplicates within the items and items already present,
  // compared without case ("A" is not added to "a"), and drops empty entries (",,x,," into "a"
  // gives "a,x"). Removing also matches without case and drops empties. Toggling removes present
  // items and appends absent ones.
  struct Case {
    int op;  // 0 add, 1 remove, 2 toggle
    const char16_t* items;
    const char16_t* list;
    const char16_t* expected;
  } cases[] = {
      {0, u"b,a,b", u"a,", u"a,b"},
      {0, u"x", u"", u"x"},
      {0, u",,x,,", u"a", u"a,x"},
      {0, u"A", u"a", u"a"},
      {1, u"b", u"a,,b,c", u"a,c"},
      {1, u"B,c", u"a,b,c,", u"a"},
      {1, u"z", u"", u""},
      {2, u"a,z", u"a,b", u"b,z"},
      {2, u"a,b", u"a,b", u""},
  };
  for (const auto& c : cases) {
    String list = c.list;
    if (c.op == 0) AddMissingToList(c.items, list, u",");
    if (c.op == 1) RemoveItemsFromList(c.items, list, u",");
    if (c.op == 2) ToggleListItems(c.items, list, u",");
    EXPECT_EQ(list, c.expected) << c.op << " " << U8(c.items) << " / " << U8(c.list);
  }
  // The Copy forms return the edited list instead of changing an argument.
  // AddOrRemoveListItemsCopy adds when its flag is true and removes when it is false.
  EXPECT_EQ(RemoveItemsFromListCopy(u"a", u"a,b", u","), u"b");
  EXPECT_EQ(AddOrRemoveListItemsCopy(u"c", u"a,b", u",", true), u"a,b,c");
  EXPECT_EQ(AddOrRemoveListItemsCopy(u"a", u"a,b", u",", false), u"b");
}

TEST(DelimitedLists, OperatorLanguage) {
  // The prefixes used are "+" add, "-" remove (matched without case, "-A"), "=" replace the whole
  // list and "*" toggle. An item without a prefix is added, and a lone "=" empties the list.
  struct Case {
    const char16_t* ops;
    const char16_t* list;
    const char16_t* expected;
  } cases[] = {
      {u"+c,-a", u"a,b", u"b,c"}, {u"=x,y", u"a,b", u"x,y"}, {u"*a,*z", u"a,b", u"b,z"},
      {u"", u"a,b", u"a,b"},      {u"c", u"a,b", u"a,b,c"},   {u"=", u"a,b", u""},
      {u"-A", u"a,b", u"b"},      {u"+a", u"a,b", u"a,b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyListOperatorsCopy(c.ops, c.list, u","), c.expected) << U8(c.ops);
  String list = u"a";
  ApplyListOperators(u"+b", list, u",");
  EXPECT_EQ(list, u"a,b");
  // Inside the list items are joined by "," whatever the operator separator.
  EXPECT_EQ(ApplyListOperatorsCopy(u"+x;+y", u"a", u";"), u"a,x,y");

  // Only a "+", "-" or "=" at the start of an item counts, so "b-c" has no operator.
  EXPECT_TRUE(HasListOperator(u"+a,b", u","));
  EXPECT_TRUE(HasListOperator(u"a,-b", u","));
  EXPECT_TRUE(HasListOperator(u"=a", u","));
  EXPECT_FALSE(HasListOperator(u"a,b-c", u","));
}

TEST(BooleanWords, Table) {
  // Words are trimmed and matched without case. "-1" counts as true. Any other text, the empty
  // string included, is not a Boolean word.
  struct Case {
    const char16_t* text;
    int expected;  // -1: not a Boolean word
  } cases[] = {
      {u" Ano ", 1}, {u"-1", 1}, {u"1", 1},  {u"TRUE", 1}, {u"yes", 1},  {u"0", 0},  {u"False", 0},
      {u"NE", 0},    {u"no", 0}, {u"not", 0}, {u"x", -1},  {u"", -1},    {u"2", -1}, {u"ano ne", -1},
  };
  for (const auto& c : cases) {
    bool v = false;
    const bool ok = TryTextToBool(c.text, v);
    EXPECT_EQ(ok, c.expected >= 0) << U8(c.text);
    if (ok) {
      EXPECT_EQ(v, c.expected == 1) << U8(c.text);
    }
    // The default passed is true, so every unrecognised row (-1) expects true and only the false
    // words expect false.
    EXPECT_EQ(TextToBoolDef(c.text, true), c.expected != 0) << U8(c.text);
  }
  EXPECT_EQ(BoolToStr10(true), u"1");
  EXPECT_EQ(BoolToStr10(false), u"0");
  EXPECT_EQ(BoolToStrEx(false, u"ano", u"ne"), u"ne");
  // StripNegationMark removes a leading "!" and reports it. Once the mark is gone the second call
  // returns false.
  String t = u"!neg";
  EXPECT_TRUE(StripNegationMark(t));
  EXPECT_EQ(t, u"neg");
  EXPECT_FALSE(StripNegationMark(t));
}
