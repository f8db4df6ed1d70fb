/*
 * Exercises TXMLAttributesSL, an ordered name/value list with typed readers, log text, merge
 * modes, XML element output and transfer to and from XML nodes, and also DeleteBlankLines. The
 * Pairs helper flattens a list into 'name=value;...' in order, and Make builds a list through
 * SetAttrib, so most checks compare one string. Parameterised suites cover the add modes, the
 * element output options and the child-node skip lists.
 */
#include "ZTXML.Classes.h"

#include <gtest/gtest.h>

#include <vector>

#include "ZTSysUtils.h"
#include "ZTXMLBase.h"

namespace zt {
namespace {

// name=value pairs of the list, in order.
String Pairs(const TXMLAttributesSL& a) {
  String out;
  // Reading by index through XML_Attributes makes the comparison check order, not just membership.
  for (int i = 0; i < a.Count(); ++i) {
    if (!out.empty()) out += u";";
    out += a.XML_Attributes().GetName(i) + u"=" + a.XML_Attributes().GetValueFromIndex(i);
  }
  return out;
}

using TPairs = std::vector<std::pair<const char16_t*, const char16_t*>>;

TXMLAttributesSL Make(const TPairs& pairs) {
  TXMLAttributesSL a;
  for (auto& [n, v] : pairs) a.SetAttrib(n, v);
  return a;
}

// SetAttribEx with false and XMLAttribSetN drop an empty value, while SetAttribEx with true keeps
// it. Setting an existing name replaces its value in place. InsertAttribToIndex with a name
// already present moves it to the index with the new value, and an index past the end appends.
TEST(XMLAttributesSL, SetGetDeleteInsert) {
  TXMLAttributesSL a;
  a.SetAttrib(u"id", u"1");
  a.SetAttribEx(u"empty", u"", false);
  a.SetAttribEx(u"kept", u"", true);
  a.XMLAttribSetN(u"none", u"");
  a.XMLAttribSet(u"id", u"2");
  EXPECT_EQ(Pairs(a), u"id=2;kept=");
  a.InsertAttribToIndex(0, u"kept", u"k");
  a.InsertAttribToIndex(9, u"last", u"l");
  EXPECT_EQ(Pairs(a), u"kept=k;id=2;last=l");
  a.DeleteAttrib(u"id");
  EXPECT_FALSE(a.AttribExists(u"id"));
  // A missing name reads as empty through GetAttrib, while StrAttribDef returns the given default.
  EXPECT_EQ(a.GetAttrib(u"id"), u"");
  EXPECT_EQ(a.StrAttribDef(u"id", u"d"), u"d");
  EXPECT_EQ(a.StrAttribDef(u"last", u"d"), u"l");
  TXMLAttributesSL b;
  b.Assign(a);
  EXPECT_EQ(Pairs(b), Pairs(a));
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
}

// IntAttribDef falls back to the default when the value is not a whole number, as with '4x', or
// when the name is missing.
TEST(XMLAttributesSL, TypedDefaults) {
  auto a = Make({{u"n", u"42"}, {u"bad", u"4x"}, {u"yes", u"true"}, {u"e", u""}});
  EXPECT_EQ(a.IntAttribDef(u"n", 7), 42);
  EXPECT_EQ(a.IntAttribDef(u"bad", 7), 7);
  EXPECT_EQ(a.IntAttribDef(u"missing", 7), 7);
  EXPECT_TRUE(a.BoolAttribDef(u"yes", false));
  EXPECT_TRUE(a.BoolAttribDef(u"missing", true));
  // HasAttribs(true) counts only non-empty values, so a list holding one empty value reports
  // attributes only when the flag is false.
  EXPECT_TRUE(a.HasAttribs(true));
  auto empty = Make({{u"e", u""}});
  EXPECT_TRUE(empty.HasAttribs(false));
  EXPECT_FALSE(empty.HasAttribs(true));
}

// GetAttribsForLogStd skips empty values and cuts a long value to 25 characters plus '...', so the
// 30-character value keeps 'a' through 'y'. With 40 attributes the whole line is cut to 250
// characters, while GetAttribsForLogEx(0, 0) returns longer text.
TEST(XMLAttributesSL, LogTextCutsValuesAndLine) {
  auto a = Make({{u"skip", u""}, {u"v", u"abcdefghijklmnopqrstuvwxyz0123"}});
  String log;
  a.GetAttribsForLogStd(log);
  EXPECT_EQ(log, u"v=\"abcdefghijklmnopqrstuvwxy...\"");
  TXMLAttributesSL many;
  for (int i = 0; i < 40; ++i) many.SetAttrib(u"name" + IntToStr(i), u"value");
  many.GetAttribsForLogStd(log);
  EXPECT_EQ(log.size(), 250u);
  many.GetAttribsForLogEx(0, 0, log);
  EXPECT_GT(log.size(), 250u);
}

struct AddCase {
  TXMLAttribAddMode mode;
  const char16_t* expected;
};

class XMLAttributesAdd : public ::testing::TestWithParam<AddCase> {};

// Each mode runs the same merge three ways: from another list, from 'name=value' lines, and pushed
// from the source with AddAttribsTo. All three must give the same pairs, and a line with an empty
// name is skipped. xamAll overwrites and adds, xamNonExisting only adds new names, and xamExisting
// only overwrites.
TEST_P(XMLAttributesAdd, ByMode) {
  auto dest = Make({{u"a", u"1"}, {u"b", u"2"}});
  auto src = Make({{u"b", u"20"}, {u"c", u"30"}});
  dest.AddAttribsFrom(src, GetParam().mode);
  EXPECT_EQ(Pairs(dest), GetParam().expected);

  auto viaLines = Make({{u"a", u"1"}, {u"b", u"2"}});
  TStringList lines;
  lines.Add(u"b=20");
  lines.Add(u"c=30");
  lines.Add(u"=skipped");
  viaLines.AddAttribsFromStrings(lines, GetParam().mode);
  EXPECT_EQ(Pairs(viaLines), GetParam().expected);

  auto to = Make({{u"a", u"1"}, {u"b", u"2"}});
  src.AddAttribsTo(to, GetParam().mode);
  EXPECT_EQ(Pairs(to), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, XMLAttributesAdd,
                         ::testing::Values(AddCase{xamAll, u"a=1;b=20;c=30"},
                                           AddCase{xamNonExisting, u"a=1;b=2;c=30"},
                                           AddCase{xamExisting, u"a=1;b=20"}));

// AddAttribsToStrings removes the line for a name whose value is empty, so 'b=old' is gone, and it
// appends a=1 after the untouched z=9. AddAttribsToStringListObj keeps the empty b as its second
// entry.
TEST(XMLAttributesSL, ToListsAndStrings) {
  auto a = Make({{u"a", u"1"}, {u"b", u""}});
  TStringList lines;
  lines.Add(u"b=old");
  lines.Add(u"z=9");
  a.AddAttribsToStrings(lines);
  EXPECT_EQ(lines.Text(), u"z=9\r\na=1\r\n");
  TStringListObj obj;
  a.AddAttribsToStringListObj(obj);
  EXPECT_EQ(obj.GetValue(u"a"), u"1");
  EXPECT_EQ(obj.IndexOfName(u"b"), 1);
}

struct XmlCase {
  const char* name;
  TPairs pairs;
  TXMLGetAttrOpts opts;
  const char16_t* expected;
};

class XMLAttributesXml : public ::testing::TestWithParam<XmlCase> {};

// GetXMLEx escapes '&' and '<' as numeric character references in both attribute values and text.
// With xgaoEmptyIfNoAttributes, a list without attributes produces no text at all. Adding
// xgaoIgnoreEmptyAttributes makes a list of only empty values count as having none.
TEST_P(XMLAttributesXml, Element) {
  const auto& c = GetParam();
  auto a = Make(c.pairs);
  String xml;
  a.GetXMLEx(u"tag", u"v<1", c.opts, xml);
  EXPECT_EQ(xml, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Options, XMLAttributesXml,
    ::testing::Values(
        XmlCase{"plain", {{u"a", u"x&y"}}, {}, u"<tag a=\"x&#38;y\">v&#60;1</tag>"},
        XmlCase{"all_empty_ignored", {{u"a", u""}}, {xgaoEmptyIfNoAttributes, xgaoIgnoreEmptyAttributes}, u""},
        XmlCase{"empty_counts_without_ignore", {{u"a", u""}}, {xgaoEmptyIfNoAttributes}, u"<tag a=\"\">v&#60;1</tag>"},
        XmlCase{"none", {}, {xgaoEmptyIfNoAttributes}, u""}),
    [](const auto& info) { return std::string(info.param.name); });

struct SkipCase {
  const char* name;
  const char16_t* skip;
  const char16_t* expected;
};

class XMLAttributesFromNode : public ::testing::TestWithParam<SkipCase> {};

// SetFromChildNode replaces the existing entries with the attributes of the named child. The skip
// list is split at commas and matched in any case. Only the whole list's ends are trimmed, so '
// type' after a comma matches nothing and Type is kept.
TEST_P(XMLAttributesFromNode, SkipList) {
  IXMLDocument doc;
  CreateXmlDoc(doc);
  ASSERT_TRUE(LoadXmlFromString(doc, u"<r><c ID=\"1\" Type=\"t\" name=\"n\"/></r>"));
  TXMLAttributesSL a;
  a.SetAttrib(u"old", u"x");
  a.SetFromChildNode(XmlDocumentElement(doc), u"c", GetParam().skip);
  EXPECT_EQ(Pairs(a), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, XMLAttributesFromNode,
                         ::testing::Values(SkipCase{"none", u"", u"ID=1;Type=t;name=n"},
                                           SkipCase{"any_case", u"id,type", u"name=n"},
                                           SkipCase{"ends_trimmed", u" id,type ", u"name=n"},
                                           SkipCase{"blank_after_comma", u"id, type", u"Type=t;name=n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With a null node nothing is written, the out node is reset to null, and SetFromNode empties the
// list.
TEST(XMLAttributesSL, NoNodeGivesEmptyListAndNothingWritten) {
  auto a = Make({{u"a", u"1"}});
  a.SetAttribsInNode(nullptr);
  // The out node is set non-null first so that its reset to nullptr can be seen.
  IXMLNode made = reinterpret_cast<IXMLNode>(1);
  a.AddNewNodeAndSetAttribs(nullptr, u"n", made);
  EXPECT_EQ(made, nullptr);
  a.SetFromNode(nullptr, u"");
  EXPECT_EQ(a.Count(), 0);
}

// AddNewNodeAndSetAttribs appends a child that carries the list's attributes. SetAttribsInNode
// overwrites the root's a=0 and adds b, so reading either node back gives the same pairs.
TEST(XMLAttributesSL, IntoNode) {
  IXMLDocument doc;
  CreateXmlDoc(doc);
  ASSERT_TRUE(LoadXmlFromString(doc, u"<r a=\"0\"/>"));
  auto a = Make({{u"a", u"1"}, {u"b", u"2"}});
  IXMLNode child = nullptr;
  a.AddNewNodeAndSetAttribs(XmlDocumentElement(doc), u"c", child);
  ASSERT_NE(child, nullptr);
  a.SetAttribsInNode(XmlDocumentElement(doc));
  TXMLAttributesSL back;
  back.SetFromNode(child, u"");
  EXPECT_EQ(Pairs(back), u"a=1;b=2");
  back.SetFromNode(XmlDocumentElement(doc), u"");
  EXPECT_EQ(Pairs(back), u"a=1;b=2");
}

// Lines holding only spaces or tabs count as blank, and the kept lines are not trimmed.
TEST(DeleteBlankLinesTest, DropsBlankKeepsOrder) {
  TStringList l;
  for (const char16_t* s : {u"", u"a", u"   ", u"b", u"\t", u" c "}) l.Add(s);
  DeleteBlankLines(l);
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], u"a");
  EXPECT_EQ(l[1], u"b");
  EXPECT_EQ(l[2], u" c ");
}

}  // namespace
}  // namespace zt
