// The template joiner: placeholders, value sources, options and "@" commands.
#include <gtest/gtest.h>

#include "ZTCompatibility.h"
#include "ZTDateTimeUtils.h"
#include "ZTJoin.h"
#include "ZTLists.h"
#include "ZTLogCapture.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTTestSupport.h"
#include "ZTXML.NodeFinderEx.h"
#include "ZTXMLBase.h"

using namespace zt;

namespace {

// Adds each line in order, so duplicate names keep their order for first-match checks.
TStringList Lines(std::initializer_list<const char16_t*> lines) {
  TStringList l;
  for (const char16_t* s : lines) l.Add(s);
  return l;
}

// The list is passed as TObject*, so either list type fits; nullptr means no list.
String Join(const String& msg, const String& xml, TObject* list = nullptr, TJoinDataOptions options = {}) {
  String r;
  JoinTemplateData(msg, xml, list, r, options);
  return r;
}

struct JoinCase {
  const char16_t* msg;
  TJoinDataOptions options;
  const char16_t* expected;
};

// Every case joins with the same data: XML elements and a list.
void RunCases(std::initializer_list<JoinCase> cases) {
  // The element names differ in case from the placeholders (Price vs %PRICE%). AE has an empty
  // value, B holds another placeholder and SELF holds its own.
  const String xml = u"<data><name>Eva</name><Price>12.5</Price><empty></empty><amp>a&amp;b</amp></data>";
  TStringList list = Lines({u"A=5", u"AE=", u"B=%A%", u"CNT=3", u"SELF=%SELF%"});
  for (const auto& c : cases) {
    EXPECT_EQ(StringToUTF8(Join(c.msg, xml, &list, c.options)), StringToUTF8(c.expected))
        << StringToUTF8(c.msg);
  }
}

}  // namespace

TEST(JoinPlaceholder, Parsing) {
  // "*" splits the name, default, prefix, suffix and override. The first "#" starts the format,
  // and the name is upper-cased.
  auto set = MakeObj<TFmtValueSet>();
  set->GetFmtFormat(u"name*dflt*[*]*X#$5$TEXT");
  EXPECT_EQ(set->xid, u"NAME");
  EXPECT_TRUE(set->HasDefault);
  EXPECT_EQ(set->xdef, u"dflt");
  EXPECT_EQ(set->prefixifnotempty, u"[");
  EXPECT_EQ(set->suffixifnotempty, u"]");
  EXPECT_EQ(set->valueoverrideifexists, u"X");
  EXPECT_EQ(set->xpar, u"$5$TEXT");
  EXPECT_EQ(set->FmtValueType, fvtStandard);

  set->GetFmtFormat(u"a*b*c");
  EXPECT_EQ(set->valueoverrideifexists, FmtValueNoOverride);
  EXPECT_EQ(set->prefixifnotempty, u"c");
  set->GetFmtFormat(u"\u010Dx*d");  // only ASCII letters are upper-cased
  EXPECT_EQ(set->xid, u"\u010DX");
  EXPECT_EQ(set->xdef, u"d");
  set->GetFmtFormat(u"A*&#38;");  // the first "#" splits, even inside a reference
  EXPECT_EQ(set->xdef, u"&");
  EXPECT_EQ(set->xpar, u"38;");
  set->GetFmtFormat(u"plain");
  EXPECT_FALSE(set->HasDefault);
  EXPECT_EQ(set->xpar, u"");

  // A leading "@" makes a command and "#" a message type, each with its own value type.
  set->GetFmtFormat(u"@Date#yyyy");
  EXPECT_EQ(set->FmtValueType, fvtProcessZavinac);
  EXPECT_EQ(set->ZavinacCmd, zc_cmd_date);
  EXPECT_EQ(set->xpar, u"yyyy");
  set->GetFmtFormat(u"#msg");
  EXPECT_EQ(set->FmtValueType, fvtGetMsgType);
  EXPECT_EQ(set->xid, u"MSG");
  // "@" and "#" bodies are cut to 100 characters.
  set->GetFmtFormat(u"@calc#" + String(200, u'1'));
  // "calc#" plus 200 digits is cut to 100 characters; the 5 characters of "calc#" leave 95 for
  // xpar.
  EXPECT_EQ(set->xpar.size(), 100u - 5u);

  EXPECT_EQ(ZavinacCmdFromName(u"HEXA"), zc_cmd_hexa);
  EXPECT_EQ(ZavinacCmdFromName(u"nothing"), zcUnknown);
  EXPECT_EQ(ZavinacCmdFromName(u""), zcUnknown);
}

TEST(JoinData, PlaceholdersAndOptions) {
  // Unknown names stay as written unless an option replaces them. Prefix and suffix wrap a value
  // only when it is non-empty, and the default counts as that value ("(0)"). "%%" stays unless
  // jdoReplaceProcOnEnd is set. A default is never HTML-decoded. B's "%A%" is joined again only
  // with jdoMultiProcess.
  RunCases({
      {u"Hi %NAME%!", {}, u"Hi Eva!"},
      {u"Hi %name%!", {}, u"Hi Eva!"},
      {u"%missing%", {}, u"%missing%"},
      {u"[%missing%]", {jdoReplaceNonExistingAll}, u"[]"},
      {u"%missing*n/a%", {}, u"%missing*n/a%"},
      {u"%missing*n/a%", {jdoReplaceNonExistingWithDefault}, u"n/a"},
      {u"%missing%", {jdoReplaceNonExistingWithDefault}, u"%missing%"},
      {u"[%x%]", {}, u"[]"},
      {u"%A*0*(*)%", {}, u"(5)"},
      {u"%AE*0*(*)%", {}, u"(0)"},
      {u"%ZZ*0*(*)%", {}, u"%ZZ*0*(*)%"},
      {u"%A*0*(*)*over%", {}, u"(over)"},
      {u"%empty*-%", {}, u"-"},
      {u"100%% %A%", {}, u"100%% 5"},
      {u"100%% %A%", {jdoReplaceProcOnEnd}, u"100% 5"},
      {u"%A% %A%", {}, u"5 5"},
      {u"%PRICE#$$FMTPRICE%", {}, u"12,50"},
      {u"%PRICE#$8$FMTPRICE%", {}, u"   12,50"},
      {u"%NAME#$5$TEXT%|", {}, u"  Eva|"},
      {u"%amp%", {}, u"a&b"},
      {u"%AMPX*a&amp;b%", {jdoReplaceNonExistingWithDefault}, u"a&amp;b"},
      {u"%AMPX*a&amp;b%", {jdoReplaceNonExistingWithDefault, jdoDecodeHTML}, u"a&amp;b"},
      {u"%A%\\t", {jdoUnescapeBackslash}, u"5\t"},
      {u"%B%", {}, u"%A%"},
      {u"%B%", {jdoMultiProcess}, u"5"},
      {u"%unclosed", {}, u"%unclosed"},
  });
}

TEST(JoinData, EachPlaceholderAtItsOwnPlace) {
  // The value of A holds "%B%": it is not taken for the placeholder that
  // follows it.
  TStringList list = Lines({u"A=%B%", u"B=x"});
  // A single pass moves past each inserted value, so "%B%" from A is left as text.
  EXPECT_EQ(Join(u"%A% %B%", u"", &list), u"%B% x");
  EXPECT_EQ(Join(u"%A% %B%", u"", &list, {jdoMultiProcess}), u"x x");
}

TEST(JoinData, MultiProcessStops) {
  TStringList list = Lines({u"SELF=<%SELF%>", u"A=%B%", u"B=%C%", u"C=%D%", u"D=end", u"Q=%nothing%"});
  // A value that holds its own placeholder stops after two passes.
  EXPECT_EQ(Join(u"%SELF%", u"", &list, {jdoMultiProcess}), u"<<%SELF%>>");
  // A chain without a cycle is followed to its end.
  EXPECT_EQ(Join(u"%A%", u"", &list, {jdoMultiProcess}), u"end");
  // A placeholder with no value ends the loop.
  EXPECT_EQ(Join(u"%Q%", u"", &list, {jdoMultiProcess}), u"%nothing%");
}

TEST(JoinData, ValueSourcesInOrder) {
  // Order of sources: the self value under "_self", the XML node, the XML text, then lists 1 to 3.
  // "v" comes from the node, but "w" falls through to the text. L1 comes from l1, because it is
  // asked before l2.
  TJoinData join;
  const String xml = u"<d><v>xml</v><w>xmlw</w></d>";
  TStringList l1 = Lines({u"V=l1", u"W=l1", u"L1=one"});
  TStringList l2 = Lines({u"L2=two", u"L1=not"});
  TStringList l3 = Lines({u"L3=three"});
  TStringListObj lo;
  lo.AddValue(u"LO", u"obj");
  const String self = u"me";
  IXMLDocument doc;
  CreateXmlDoc(doc);
  ASSERT_TRUE(LoadXmlFromString(doc, u"<n><v>node</v></n>"));
  join.XMLNodeLink = XmlDocumentElement(doc);
  join.XMLDataLink = &xml;
  join.SelfValueLink = &self;
  join.ValueListLink1 = &l1;
  join.ValueListLink2 = &l2;
  join.ValueListLink3 = &l3;
  EXPECT_EQ(join.JoinData(u"%_self% %v% %w% %L1% %L2% %L3%"), u"me node xmlw one two three");
  // Link 1 also takes a TStringListObj.
  join.ValueListLink1 = &lo;
  EXPECT_EQ(join.JoinData(u"%LO%"), u"obj");

  int calls = 0;
  // OnGetValue is asked once for each of the four placeholders. replace=true supplies a value;
  // stop without a value leaves "%w%" unchanged.
  join.OnGetValue = [&](TJoinData*, TFmtValueSet* set, String& v, bool& replace, bool& stop) {
    ++calls;
    if (set->xid == u"V") {
      v = u"event";
      replace = true;
    }
    if (set->xid == u"W") stop = true;  // stopped without a value: not found
  };
  // OnGetValueObj answers L2 in place of l2's line.
  join.OnGetValueObj = [&](TJoinData*, TFmtValueSet* set, String& v, bool& replace, bool&) {
    if (set->xid == u"L2") {
      v = u"method";
      replace = true;
    }
  };
  EXPECT_EQ(join.JoinData(u"%v% %w% %L2% %L3%"), u"event %w% method three");
  EXPECT_EQ(calls, 4);
  // OnPrepareValue changes found values only; the unknown AE keeps its placeholder.
  join.OnPrepareValue = WrapValueInParens;
  EXPECT_EQ(join.JoinData(u"%v% %AE*%"), u"(event) %AE*%");
}

TEST(JoinData, FmtOptionsFromTheData) {
  EXPECT_EQ(Join(u"%N#$$FMTCOUNT%", u"<d><N>2</N></d>"), u"2");
  // A "fmtoptions" element in the data is read like a caller's options: "C3" keeps three decimals.
  EXPECT_EQ(Join(u"%N#$$FMTCOUNT%", u"<d><N>2</N><fmtoptions>x,C3</fmtoptions></d>"), u"2,000");
}

TEST(JoinData, CaptionTemplate) {
  TStringList list = Lines({u"FRMID=Kuchyně", u"BONNR=12", u"BONCNT=3"});
  // The same caption fills from a list or from lower-case XML elements.
  EXPECT_EQ(Join(u"Wurlo tisk %FRMID% [%BONNR%/%BONCNT%]", u"", &list), u"Wurlo tisk Kuchyně [12/3]");
  EXPECT_EQ(Join(u"Wurlo tisk %FRMID% [%BONNR%/%BONCNT%]",
                 u"<data><frmid>Bar</frmid><bonnr>1</bonnr><boncnt>2</boncnt></data>"),
            u"Wurlo tisk Bar [1/2]");
}

TEST(JoinCommands, DateHexGuid) {
  // @hex reads groups of four hex digits and @hexa groups of two. A bad group gives what
  // Hex4ToText gives with '?'. @guid gives 38 characters in braces and differs on each call. An
  // unknown command stays as written; "@sys" without a body takes its default.
  const String year = FormatDateTime(u"yyyy", Now());
  EXPECT_EQ(Join(u"%@date#yyyy%", u""), year);
  EXPECT_EQ(Join(u"%@date%", u"").substr(0, 10), FormatDateTime(u"ddddd", Now()));
  EXPECT_EQ(Join(u"%@hex#00410042%", u""), u"AB");
  EXPECT_EQ(Join(u"%@hex#0041zz%", u""), Hex4ToText(u"0041zz", u'?'));
  EXPECT_EQ(Join(u"%@hexa#4142%", u""), u"AB");
  const String guid = Join(u"%@guid%", u"");
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid[0], u'{');
  EXPECT_EQ(guid[9], u'-');
  EXPECT_EQ(guid[37], u'}');
  EXPECT_NE(Join(u"%@guid%", u""), guid);
  EXPECT_EQ(Join(u"%@nothing%", u""), u"%@nothing%");
  EXPECT_EQ(Join(u"%@sys*keep%", u""), u"keep");
}

TEST(JoinCommands, DateDiff) {
  const TDateTime now = Now();
  // DATEDIFF formats the span between the values named by P3 and P4, taken from ValuesListZavinac
  // or the XML; NOW is the current time.
  const String start = DateTimeToStamp17(false, now - EncodeTime(2, 30, 0, 0));
  TStringList list = Lines({(u"START=" + start).c_str()});
  TJoinData join;
  join.ValuesListZavinac = &list;
  EXPECT_EQ(join.JoinData(u"%@two#DATEDIFF$h:nn$START$NOW%"), u"2:30");
  const String xml = u"<d><s>20240101100000000</s><e>20240101123456000</e></d>";
  join.XMLDataLink = &xml;
  // 10:00:00 to 12:34:56 gives 02:34:56; an unknown subcommand gives an empty result.
  EXPECT_EQ(join.JoinData(u"%@two#datediff$hh:nn:ss$s$e%"), u"02:34:56");
  EXPECT_EQ(join.JoinData(u"[%@two#OTHER$h$s$e%]"), u"[]");
}

TEST(JoinCommands, Calc) {
  TStringList vars = Lines({u"price=12,5", u"count=3"});
  TJoinData join;
  join.ValuesListZavinac = &vars;
  // Variables come from the list ("12,5" reads with a comma) and from the XML. With no layout,
  // eight decimals are written. "$5.1" pads: 12.5 / 3 gives 00004.2, and 12.5 × 1.21 = 15.125
  // gives 15.13.
  EXPECT_EQ(join.JoinData(u"%@calc#price*count%"), u"37.50000000");
  EXPECT_EQ(join.JoinData(u"%@calc#price*count$2$,%"), u"37,50");
  EXPECT_EQ(join.JoinData(u"%@calc#price/count$5.1%"), u"00004.2");
  const String xml = u"<d><vat>21</vat></d>";
  join.XMLDataLink = &xml;
  EXPECT_EQ(join.JoinData(u"%@calc#price*(1+vat/100)$2%"), u"15.13");
  EXPECT_EQ(join.JoinData(u"[%@calc*none%]"), u"[none]");

  // Both failures give their default, but only the division by zero writes a log line, number 127.
  test::HubLogCapture log;
  EXPECT_EQ(join.JoinData(u"%@calc*D#1/0$2%"), u"D");
  EXPECT_EQ(join.JoinData(u"%@calc*E#sqrt(0-1)%"), u"E");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].nr, 127);
  EXPECT_EQ(TrimRight(lines[0].text), u"1/0 Error:d\u011Blen\u00ED nulou");
}

TEST(JoinCommands, CalcFormulaDirect) {
  TStringList vars = Lines({u"a=2", u"b=3"});
  long double r = 0;
  // With the fourth argument true, names can be written as %name%. An empty formula fails, and
  // CalcFormulaDef gives its default only when the formula cannot be computed (0 from a-a is a
  // real result).
  EXPECT_TRUE(CalcFormula(u"a*b", r, &vars, false, u""));
  EXPECT_EQ(r, 6);
  EXPECT_TRUE(CalcFormula(u"%a%*%b%", r, &vars, true, u""));
  EXPECT_EQ(r, 6);
  EXPECT_FALSE(CalcFormula(u"", r, &vars, false, u""));
  EXPECT_EQ(CalcFormulaDef(u"a-a", &vars, u"", false, 7), 0);
  EXPECT_EQ(CalcFormulaDef(u"(1+", &vars, u"", false, 7), 7);
}

TEST(JoinCommands, SysConversions) {
  // The settings are read whatever the switch says; they apply only with it.
  const String msg = u"%@sys#v$convert$encodebase64%%A% %@sys#v$reset%%A%";
  TStringList list = Lines({u"A=hi"});
  EXPECT_EQ(Join(msg, u"", &list), u"hi hi");
  test::SwitchOn on(compat_zt281);
  // Mode "v" lasts until "reset", so the second %A% is plain again.
  EXPECT_EQ(Join(msg, u"", &list), u"aGk= hi");
  EXPECT_EQ(Join(u"%@sys#t$convert$encodebase64%%A%", u"", &list), u"aGk=");
}

TEST(JoinData, IfDefBlocksFirst) {
  // "{$if}" compares a name's value, with a numeric compare for N > -5. "{$ifdef}" is true when
  // the name has a value anywhere; Loyalty comes from the XML without regard to case.
  TStringList list = Lines({u"PAID=ano", u"CARD=1234", u"N=5"});
  const String xml = u"<d><loyalty>12</loyalty></d>";
  const String msg = u"{$if PAID == ano}Zaplaceno %CARD%{$else}K \u00FAhrad\u011B{$endif}|{$ifdef Loyalty}%LOYALTY%{$endif}"
                     u"|{$ifdef none}x{$endif}|{$if N > -5}big{$endif}";
  EXPECT_EQ(Join(msg, xml, &list, {jdoProcessIfDefs}), u"Zaplaceno 1234|12||big");
  // Without the option or the switch the directives stay.
  EXPECT_EQ(Join(u"{$if PAID == ano}a{$endif}", xml, &list), u"{$if PAID == ano}a{$endif}");
  {
    test::SwitchOn on(compat_zt76q);
    EXPECT_EQ(Join(u"{$if PAID == ne}a{$else}b{$endif}", xml, &list), u"b");
  }
  TJoinData join;
  join.ValueListLink1 = &list;
  join.JoinDataOptions = {jdoProcessIfDefs};
  // In this mode "#CARD" is tested as well, and the parsing leaves the shared FmtValueSet as
  // standard. pidmjdUseGetFmt parses the name with GetFmtFormat, so lower case matches.
  join.ProcessIfDefsJDMode = pidmjdStdAndMsg;
  EXPECT_EQ(join.JoinData(u"{$ifdef #CARD}m{$endif}{$ifdef CARD}s{$endif}"), u"ms");
  EXPECT_EQ(join.FmtValueSet().FmtValueType, fvtStandard);
  join.ProcessIfDefsJDMode = pidmjdUseGetFmt;
  EXPECT_EQ(join.JoinData(u"{$ifdef card}g{$endif}"), u"g");
}

TEST(JoinData, DecodeHtmlAndRawGetField) {
  TStringList list = Lines({u"AMPL=x&amp;y&#65;"});
  EXPECT_EQ(Join(u"%AMPL%", u"", &list), u"x&amp;y&#65;");
  // jdoDecodeHTML decodes list values, while XML values are decoded always. jdoUseRawGetField
  // gives what XmlTextGetField gives with these arguments.
  EXPECT_EQ(Join(u"%AMPL%", u"", &list, {jdoDecodeHTML}), u"x&yA");
  const String xml = u"<d><n>a&amp;b</n></d>";
  String raw;
  ASSERT_TRUE(XmlTextGetField(xml, u"N", raw, u"", 3, 0));
  EXPECT_EQ(Join(u"%n%", xml, nullptr, {jdoUseRawGetField}), raw);
  EXPECT_EQ(Join(u"%n%", xml), u"a&b");
}

namespace {

// A list whose line i holds aLine(i).
template <class F>
std::shared_ptr<TStringList> ListOf(int aCount, F aLine) {
  // Line i holds aLine(i) for i from 1 to aCount; the shared_ptr lets the lambdas below capture
  // the list by value.
  auto list = std::make_shared<TStringList>();
  for (int i = 1; i <= aCount; ++i) list->Add(aLine(i));
  return list;
}

// A1=%A2%%A2%, A2=%A3%%A3%, ... An=x: each name doubles the text.
std::shared_ptr<TStringList> DoublingChain(int n) {
  // For n = 16, A16 is "x" and each step up doubles it, so A1 expands to 2^15 x's. For n = 22 it
  // would be 2^21 characters, and the join refuses that.
  return ListOf(n, [n](int i) {
    const String next = u"%A" + IntToStr(i + 1) + u"%";
    return u"A" + IntToStr(i) + u"=" + (i < n ? next + next : String(u"x"));
  });
}

}  // namespace

TEST(JoinLimits, OversizedFormatIsAnErrorOfTheJoin) {
  TStringList list = Lines({u"A=x"});
  // A format's size error comes out of Join as ERangeError; a small width still works.
  EXPECT_THROW(Join(u"%A#$2147483647$TEXT%", u"", &list), ERangeError);
  EXPECT_THROW(Join(u"a %A#$300000000% b", u"", &list), ERangeError);
  EXPECT_EQ(Join(u"%A#$3$TEXT%", u"", &list), u"  x");
}

TEST(JoinLimits, PassesAreBoundedByTheNamesOfTheData) {
  // With every span counting as found, each pass finds new "names" (x, and
  // the text between the copies): only A comes from the data, so two passes.
  auto result = std::make_shared<String>();
  // The ASSERT fails if the join does not end within the time given.
  ASSERT_TRUE(test::EndsWithin(60, [result] {
    TStringList list = Lines({u"A=%A%%A%%x%A% y"});
    *result = Join(u"%A%", u"", &list, {jdoReplaceNonExistingAll, jdoMultiProcess});
  }));
  EXPECT_EQ(*result, u"%A%%A%%x%A% y%A%%A%%x%A% yA% y");
}

TEST(JoinLimits, DoublingChainEndsAtTheSizeLimit) {
  auto result = std::make_shared<String>();
  // A chain without a cycle is followed to its end...
  ASSERT_TRUE(test::EndsWithin(60, [result, list = DoublingChain(16)] {
    *result = Join(u"%A1%", u"", list.get(), {jdoMultiProcess});
  }));
  EXPECT_EQ(*result, String(size_t{1} << 15, u'x'));
  // ... unless the text grows past the limit on the way.
  auto error = std::make_shared<String>();
  ASSERT_TRUE(test::EndsWithin(60, [error, list = DoublingChain(22)] {
    try {
      Join(u"%A1%", u"", list.get(), {jdoMultiProcess});
    } catch (const ERangeError& e) {
      *error = e.Message();
    }
  }));
  // The error message names the joined text as what grew too large.
  EXPECT_NE(error->find(u"Joined text"), String::npos) << StringToUTF8(*error);
}

TEST(JoinLookups, ManyDistinctNamesFromAnEvent) {
  // 200,000 names answered by an event: each name is taken once, and never
  // searched for among the names before it.
  auto result = std::make_shared<String>();
  ASSERT_TRUE(test::EndsWithin(60, [result] {
    String msg;
    for (int i = 0; i < 200000; ++i) msg += u"%N" + IntToStr(i) + u"%";
    TJoinData join;
    join.OnGetValue = [](TJoinData*, TFmtValueSet* set, String& v, bool& replace, bool&) {
      // xid "N123" gives "123,", so the result shows that each name was answered in order.
      v = set->xid.substr(1) + u",";
      replace = true;
    };
    *result = join.JoinData(msg);
  }));
  EXPECT_EQ(result->substr(0, 8), u"0,1,2,3,");
  EXPECT_EQ(result->substr(result->size() - 7), u"199999,");
}

TEST(JoinLookups, ManyDistinctNamesFromAList) {
  // 100,000 names looked up last line first: the list is not searched line
  // by line for each of them.
  auto result = std::make_shared<String>();
  ASSERT_TRUE(test::EndsWithin(60, [result, list = ListOf(100000, [](int i) {
                                   return u"Name" + IntToStr(i) + u"=" + IntToStr(i) + u";";
                                 })] {
    String msg;
    for (int i = 100000; i >= 1; --i) msg += u"%NAME" + IntToStr(i) + u"%";
    *result = Join(msg, u"", list.get());
  }));
  // Names looked up last line first still get their own values.
  EXPECT_EQ(result->substr(0, 14), u"100000;99999;9");
  EXPECT_EQ(result->substr(result->size() - 4), u"2;1;");
}

TEST(JoinLookups, ListRulesStayTheSame) {
  // Each join is run as it is, and after enough look-ups ("%E%", empty) for
  // the joiner to index the list: both give what the list's search gives.
  auto both = [](const String& msg, TStringList& list, const String& expected) {
    String warm;
    for (int i = 0; i < 20; ++i) warm += u"%E%";
    // The top line "E=" answers the 20 "%E%" look-ups with "". It uses the list's own separator so
    // the colon list works, and Delete restores the list afterwards.
    list.Insert(0, String(u"E") + list.NameValueSeparator());
    EXPECT_EQ(Join(msg, u"", &list), expected) << StringToUTF8(msg);
    EXPECT_EQ(Join(warm + msg, u"", &list), expected) << StringToUTF8(msg);
    list.Delete(0);
  };
  TStringList list = Lines({u"name=lower", u"NAME=upper", u"dup=1", u"DUP=2", u"noseparator", u"\u010C=ansi"});
  // Names compare without regard to case (the whole table, not only ASCII);
  // the first line of a name wins; a line without "=" has no name.
  both(u"%name%|%dup%|%noseparator%|%\u010D%", list, u"lower|1|%noseparator%|ansi");
  // Placeholders upper-case only ASCII, so %name% finds "NAME", but "č" no longer matches "Č".
  list.SetCaseSensitive(true);
  both(u"%name%|%dup%|%\u010D%", list, u"upper|2|%\u010D%");

  TStringList colon = Lines({u"A:1", u"B=2"});
  colon.SetNameValueSeparator(u':');
  // With ":" as separator, "B=2" has no name.
  both(u"%a%%b%", colon, u"1%b%");

  // A list that an event changes during the join is read as it is then.
  TStringList changing = Lines({u"A=1", u"Z=9"});
  for (int i = 0; i < 20; ++i) changing.Add(u"E=");
  TJoinData join;
  join.ValueListLink1 = &changing;
  // The event never sets replace, so ADD, RENAME, CASE and PUT stay as written while the list
  // changes under the join.
  join.OnGetValue = [&](TJoinData*, TFmtValueSet* set, String&, bool&, bool&) {
    if (set->xid == u"ADD") changing.Add(u"B=2");
    if (set->xid == u"RENAME") changing.Put(0, u"C=3");
    if (set->xid == u"CASE") changing.SetCaseSensitive(true);
    if (set->xid == u"PUT") changing.Put(0, u"Q=7");
  };
  String warm;
  for (int i = 0; i < 20; ++i) warm += u"%E%";
  EXPECT_EQ(join.JoinData(warm + u"%A%%B%%ADD%%B%"), u"1%B%%ADD%2");
  // RENAME replaces "A=1" with "C=3": A is then not found, and C and Z are.
  EXPECT_EQ(join.JoinData(warm + u"%A%%RENAME%%A%%C%%Z%"), u"1%RENAME%%A%39");
  changing.Insert(1, u"\u017D=upper");
  changing.Add(u"\u017E=lower");
  // "Ž=upper" comes first and wins while case is ignored. After CASE, only the exact "ž" matches.
  EXPECT_EQ(join.JoinData(warm + u"%\u017E%%CASE%%\u017E%"), u"upper%CASE%lower");
  // A line given another name is found by that name, without a look-up of
  // the old one first.
  EXPECT_EQ(join.JoinData(warm + u"%PUT%%Q%"), u"%PUT%7");
}
