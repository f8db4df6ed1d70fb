/*
 * Checks three string-list kinds and a helper. TNoNamesStringList treats each whole line as a name
 * and refuses Add with '=', AddObject and Assign. TNamedIntegerList keeps an integer per name, and
 * TStringListObj keeps name=value pairs, with an option that drops empty values.
 * StringsSetNameValue replaces or appends a name=value line in a TStringList.
 */
#include "ZTLists.h"

#include <gtest/gtest.h>

using namespace zt;

// Add raises EStringListError on text holding '=' and leaves the list empty. AddName takes the
// whole text as the name.
TEST(TNoNamesStringList, AddRefusesSeparatorAddNameTakesIt) {
  TNoNamesStringList l;
  EXPECT_THROW(l.Add(u"a=b"), EStringListError);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.AddName(u"a=b"), 0);
  EXPECT_EQ(l.GetName(0), u"a=b");
  EXPECT_EQ(l.IndexOfName(u"a=b"), 0);
  EXPECT_EQ(l.Add(u"plain"), 1);
}

// Each refusal message starts with the class name, then the refused method.
TEST(TNoNamesStringList, AddObjectAndAssignRaiseWithClassName) {
  TNoNamesStringList l;
  try {
    l.AddObject(u"x", std::make_unique<TIntegerObj>(1).release());
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), u"TNoNamesStringList AddObject Not Allowed");
  }
  TStringList other;
  try {
    l.Assign(other);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), u"TNoNamesStringList Assign Not Allowed");
  }
}

// IndexOfName matches the whole line, so "ab" does not find "abc". Deleting a name that is not
// there does nothing.
TEST(TNoNamesStringList, IndexOfNameMatchesWholeLineNotName) {
  TNoNamesStringList l;
  l.AddName(u"abc");
  EXPECT_EQ(l.IndexOfName(u"ABC"), 0);  // case-insensitive by default
  EXPECT_EQ(l.IndexOfName(u"ab"), -1);
  EXPECT_TRUE(l.ValueExists(u"abc"));
  l.DeleteValue(u"abc");
  EXPECT_EQ(l.Count(), 0);
  l.DeleteValue(u"missing");  // no error
}

// AddValueToName creates the name on first use and returns the running total: 2, then 2 + 3 = 5. A
// missing name reads as 0, or as the default given to GetValueEx.
TEST(TNamedIntegerList, AddValueToNameSums) {
  TNamedIntegerList l;
  EXPECT_EQ(l.AddValueToName(u"n", 2), 2);
  EXPECT_EQ(l.AddValueToName(u"n", 3), 5);
  EXPECT_EQ(l.GetValue(u"n"), 5);
  EXPECT_EQ(l.GetValue(u"missing"), 0);
  EXPECT_EQ(l.GetValueEx(u"missing", 7), 7);
  EXPECT_EQ(l.Count(), 1);
}

// AddValue appends even for a name already there, and GetValue reads the first. SetValue changes
// that first entry or appends a new name, so AllSum is 9 + 2 + 4 = 15.
TEST(TNamedIntegerList, AddValueAddsDuplicatesSetValueReplaces) {
  TNamedIntegerList l;
  l.AddValue(u"a", 1);
  l.AddValue(u"a", 2);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetValue(u"a"), 1);
  l.SetValue(u"a", 9);
  EXPECT_EQ(l.GetValueFromIndex(0), 9);
  l.SetValue(u"b", 4);
  EXPECT_EQ(l.GetValue(u"b"), 4);
  EXPECT_EQ(l.AllSum(), 9 + 2 + 4);
}

// A line added without an object reads as 0. An index out of range reads as the default, and
// setting at one is ignored.
TEST(TNamedIntegerList, IndexOutOfRangeAndLinesWithoutObject) {
  TNamedIntegerList l;
  l.AddName(u"bare");
  EXPECT_EQ(l.GetValueFromIndex(0), 0);
  EXPECT_EQ(l.GetValueFromIndexEx(5, -1), -1);
  l.SetValueFromIndex(5, 3);  // ignored
  l.SetValueFromIndex(0, 3);
  EXPECT_EQ(l.GetValueFromIndex(0), 3);
  l.Addinteger(u"x", 8);
  EXPECT_EQ(l.GetValue(u"x"), 8);
}

// Assign replaces the whole contents, so "z" is gone.
TEST(TNamedIntegerList, AssignCopiesAndClearFrees) {
  TNamedIntegerList a, b;
  a.AddValue(u"x", 1);
  a.AddValue(u"y", 2);
  b.AddValue(u"z", 3);
  b.Assign(a);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.GetValue(u"y"), 2);
  EXPECT_FALSE(b.ValueExists(u"z"));
  b.Delete(0);
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
}

// Case-sensitive and sorted with duplicates accepted, so "b" and "B" stay separate entries.
TEST(TNamedIntegerList, SortedCaseSensitiveWithDuplicates) {
  TNamedIntegerList l;
  l.SetCaseSensitive(true);
  l.SetDuplicates(TDuplicates::dupAccept);
  l.SetSorted(true);
  l.AddValue(u"b", 2);
  l.AddValue(u"a", 1);
  l.AddValue(u"B", 3);
  EXPECT_EQ(l.GetValue(u"a"), 1);
  EXPECT_EQ(l.GetValue(u"B"), 3);
  EXPECT_EQ(l.GetValue(u"b"), 2);
}

// With sloDontAddEmpty an empty value removes an existing name and skips a missing one.
TEST(TStringListObj, DontAddEmptyRemovesOrSkips) {
  TStringListObj l;
  l.Options = {sloDontAddEmpty};
  l.SetValue(u"a", u"1");
  l.SetValue(u"a", u"");
  EXPECT_EQ(l.Count(), 0);
  l.SetValue(u"missing", u"");
  EXPECT_EQ(l.Count(), 0);
}

TEST(TStringListObj, WithoutOptionEmptyValueIsKept) {
  TStringListObj l;
  l.SetValue(u"a", u"");
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.CountNonEmpty(), 0);
  EXPECT_FALSE(l.HasNonEmptyValues());
  EXPECT_EQ(l.GetValueDef(u"a", u"d"), u"");
  EXPECT_EQ(l.GetValueDef(u"b", u"d"), u"d");
}

// AddValueToName appends text to the first entry's value, or creates the name. An index out of
// range reads as "".
TEST(TStringListObj, ValuesByNameAndIndex) {
  TStringListObj l;
  EXPECT_EQ(l.AddValue(u"a", u"1"), 0);
  EXPECT_EQ(l.AddValue(u"a", u"2"), 1);
  EXPECT_EQ(l.GetValue(u"a"), u"1");
  EXPECT_EQ(l.AddValueToName(u"a", u"x"), u"1x");
  EXPECT_EQ(l.AddValueToName(u"n", u"y"), u"y");
  l.InsertValue(0, u"first", u"f");
  EXPECT_EQ(l.GetName(0), u"first");
  EXPECT_EQ(l.GetValueFromIndex(0), u"f");
  EXPECT_EQ(l.GetValueFromIndex(99), u"");
  l.SetName(0, u"renamed");
  EXPECT_EQ(l.GetValue(u"renamed"), u"f");
  l.AddName(u"bare");
  EXPECT_EQ(l.GetValue(u"bare"), u"");
  l.SetValueFromIndex(l.IndexOfName(u"bare"), u"now");
  EXPECT_EQ(l.GetValue(u"bare"), u"now");
  l.DeleteValue(u"renamed");
  EXPECT_EQ(l.IndexOfName(u"renamed"), -1);
}

// Each line is split at its first '=' only, so "k2=v=2" has the value "v=2".
TEST(TStringListObj, AddStringsAndAssign) {
  TStringList src;
  src.Add(u"k1=v1");
  src.Add(u"k2=v=2");
  TStringListObj a;
  a.AddStrings(src);
  EXPECT_EQ(a.GetValue(u"k2"), u"v=2");
  TStringListObj b;
  b.AddValue(u"old", u"o");
  b.Assign(a);
  EXPECT_EQ(b.Count(), 2);
  EXPECT_EQ(b.GetValue(u"k1"), u"v1");
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
}

// An existing name keeps its place with the new value. A missing one is appended, as "c=" for an
// empty value.
TEST(StringsSetNameValue, ReplacesOrAppends) {
  TStringList l;
  l.Add(u"a=1");
  l.Add(u"b=2");
  StringsSetNameValue(l, u"a", u"9");
  StringsSetNameValue(l, u"c", u"");
  EXPECT_EQ(l.Strings(0), u"a=9");
  EXPECT_EQ(l.Strings(2), u"c=");
}
