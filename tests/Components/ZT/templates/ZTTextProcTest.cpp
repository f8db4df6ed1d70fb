/*
 * Tests the template text processor: the splitter that cuts text into separator-bounded data
 * pieces and rest pieces, the token parser, operator names and typed value comparison, and the
 * {$if}/{$ifdef} directive handling built on them. OlderSplitter switches the global compat_3tq
 * for one scope and puts the old value back when it is destroyed. ListIfDefs supplies directive
 * values from name=value lines, and Process runs one ListIfDefs over a text, with or without
 * pidUseFloatUni. compat_3tq is state shared by every test, so it must be changed only through
 * OlderSplitter, never left set.
 */
#include <gtest/gtest.h>

#include "ZTCompatibility.h"
#include "ZTTextProc.h"

using namespace zt;

namespace {

// Turns the behaviour switch "3tq" on for one scope.
class OlderSplitter {
 public:
  // The current value is saved before it is overwritten, so nested instances restore in reverse
  // order: in OlderSplitterLeavesAFinalDirective, off is destroyed first and puts back true, then
  // sw puts back the value from before the test.
  explicit OlderSplitter(bool on) : fOld(compat_3tq) { compat_3tq = on; }
  ~OlderSplitter() { compat_3tq = fOld; }

 private:
  // The value compat_3tq had when this instance was built.
  bool fOld;
};

// Values from name=value lines; a missing line is a missing name.
class ListIfDefs : public TProcessIfDefFmtCustom {
 public:
  // Each line is added as it is, so "A=" defines A with an empty value, while an empty list leaves
  // every name missing.
  explicit ListIfDefs(std::initializer_list<const char16_t*> lines) {
    for (const char16_t* l : lines) fValues.Add(l);
  }

 protected:
  // aValue is set only when the name is found. That makes "A=" found-but-empty: $ifdef A holds and
  // $ifempty A holds too.
  void GetIfDefValue(const String& aName, String& aValue, bool& aFound) override {
    const int i = fValues.IndexOfName(aName);
    aFound = i >= 0;
    if (aFound) aValue = fValues.ValueFromIndex(i);
  }

 private:
  TStrings fValues;
};

// floatUni defaults to true and adds pidUseFloatUni. PlatformNumberReadingWithoutFloatUni passes
// false so that the platform's settings read the numbers.
String Process(StringView text, std::initializer_list<const char16_t*> values, bool floatUni = true) {
  ListIfDefs p(values);
  if (floatUni) p.OptionsIfDef.Include(pidUseFloatUni);
  String d(text);
  p.ProcessText(d);
  return d;
}

// The pieces are joined by "|" with none before the first, so an empty list gives an empty string;
// the "   " row expects exactly that.
String Join(const TStrings& list) {
  String r;
  for (int i = 0; i < list.Count(); ++i) r += (i ? u"|" : u"") + list[i];
  return r;
}

}  // namespace

// ---- Splitter ----

TEST(ProcessTextChar, SegmentsWithAndWithoutTheOlderSplitter) {
  struct Row {
    const char16_t* text;
    const char16_t* expected;
    const char16_t* expectedOlder;
  } rows[] = {
      {u"", u"", u""},
      {u"abc", u"(abc)", u"(abc)"},
      {u"a{b}c", u"(a)[{b}](c)", u"(a)[{b}](c)"},
      {u"{b}c", u"[{b}](c)", u"[{b}](c)"},
      {u"a{b}", u"(a)[{b}]", u"(a)({b})"},
      {u"{b}", u"[{b}]", u"({b})"},
      {u"a{b{c}d", u"(a)({b)[{c}](d)", u"(a)[{b{c}](d)"},
      {u"a{b", u"(a)({b)", u"(a)({b)"},
      {u"a}b{", u"(a}b{)", u"(a}b{)"},
      {u"{}{}", u"[{}]()[{}]", u"[{}]()({})"},
      {u"x{", u"(x{)", u"(x{)"},
      {u"{", u"({)", u"({)"},
  };
  // OlderSplitter lives inside the loop body, so each pass sets the switch for its own rows and
  // restores it before the next pass.
  for (bool older : {false, true}) {
    OlderSplitter sw(older);
    for (const auto& r : rows) {
      // A new splitter for every row, so nothing carries over between rows. The rows show where
      // the modes differ. A closed piece at the very end is data by default but rest with the
      // switch: "a{b}" gives "[{b}]" against "({b})". With an unmatched opening, the default pairs
      // the closing with the nearest opening before it, so "a{b{c}d" gives "({b)[{c}]", while the
      // switch pairs it with the first opening, giving "[{b{c}]".
      TProcessTextChar p;
      p.TextSepBegin = u'{';
      p.TextSepEnd = u'}';
      p.OnProcData = [](String& d) { d = u"[" + d + u"]"; };
      p.OnProcRest = [](String& d) { d = u"(" + d + u")"; };
      String d = r.text;
      p.ProcessText(d);
      EXPECT_EQ(d, older ? r.expectedOlder : r.expected) << U8(r.text) << (older ? " 3tq" : "");
    }
  }
}

// Both separators default to '%'. "c%" at the end finds no closing '%', so it stays rest. A
// splitter with no hooks set returns the text unchanged.
TEST(ProcessTextChar, SameSeparatorBothWaysAndNoHooks) {
  TProcessTextChar p;
  EXPECT_EQ(p.TextSepBegin, u'%');
  EXPECT_EQ(p.TextSepEnd, u'%');
  p.OnProcData = [](String& d) { d = u"[" + d + u"]"; };
  p.OnProcRest = [](String& d) { d = u"(" + d + u")"; };
  String d = u"%a% and %b%c%";
  p.ProcessText(d);
  EXPECT_EQ(d, u"[%a%]( and )[%b%](c%)");
  TProcessTextChar plain;
  d = u"a%b%c";
  plain.ProcessText(d);
  EXPECT_EQ(d, u"a%b%c");
}

// ---- Token parser ----

TEST(TextParser, Tokens) {
  struct Row {
    const char16_t* text;
    TTextParserOptions opts;
    const char16_t* expected;
  } rows[] = {
      {u"a>=10", {}, u"a|>=|10"},
      {u"a == b", {}, u"a|==|b"},
      {u"  X  ==  1 ", {}, u"X|==|1"},
      {u"N > -5", {}, u"N|>|-|5"},
      {u"F matchesmask *.txt", {}, u"F|matchesmask|*|.txt"},
      {u"$a.b@c_d%e", {}, u"$a.b@c_d%e"},
      {u"a,b", {}, u"a|,|b"},
      {u"a,b", {tpoDecimalSeparUni}, u"a,b"},
      {u"a:;b;c", {}, u"a|:;|b|;|c"},
      {u"(x+y)*2", {}, u"(|x|+|y|)*|2"},
      {u"a\tb\r\nc\x0B\x0C" u"d\u00A0e", {}, u"a|b|c|d|e"},
      {u"a\x01" u"b", {}, u"a|b"},
      {u"a\x01" u"b", {tpoExactWhiteSpace}, u"a|\x01|b"},
      {u"a\x7F" u"b", {}, u"a|\x7F|b"},
      {u"cena=č\u00E9", {}, u"cena|=|č\u00E9"},
      {u"x[1]{2}|~`", {}, u"x|[|1|]{|2|}|~`"},
      {u"   ", {}, u""},
  };
  // The rows show the rules. Tab, CR, LF, VT, FF and U+00A0 separate tokens, and \x01 is dropped
  // like white space unless tpoExactWhiteSpace keeps it; \x7F is kept as a token. Letters, digits
  // and $ . @ _ % stay inside a word, so "*.txt" splits as "*" and ".txt". Adjacent symbols join
  // into one token (")*", "]{"), but "-5" gives "-" and "5". The comma is a symbol unless
  // tpoDecimalSeparUni.
  for (const auto& r : rows) {
    TTextParser p;
    p.TextParserOptions = r.opts;
    TStrings out;
    p.Parse(r.text, out);
    EXPECT_EQ(Join(out), r.expected) << U8(r.text);
  }
}

// ---- Operators and comparison ----

TEST(Operators, NamesAndOptions) {
  // Index i of OperatorTypeNames names operator i for all 14. An empty name gives otUndefined
  // whatever the fallback, and any unrecognised name, "REGEX" and "=>" among them, gives the
  // fallback.
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(OperatorTypeFromName(OperatorTypeNames[i], otRegEx), static_cast<TOperatorType>(i)) << i;
  EXPECT_EQ(OperatorTypeFromName(u"", otUnknown), otUndefined);
  EXPECT_EQ(OperatorTypeFromName(u"REGEX", otUnknown), otUnknown);
  EXPECT_EQ(OperatorTypeFromName(u"=>", otSame), otSame);
  // ignorecase is bit 1 and negate bit 2, so both together give 3. Names are matched whole and
  // without regard to case: "IgnoreCase" counts, "negatex" does not.
  EXPECT_EQ(OperatorOptsFromText(u"ignorecase").Bits(), 1u);
  EXPECT_EQ(OperatorOptsFromText(u"negate,IgnoreCase").Bits(), 3u);
  EXPECT_EQ(OperatorOptsFromText(u"negatex").Bits(), 0u);
}

TEST(ValueCompare, TypedComparison) {
  const TValueCompareOptions uni{vcoTryExtendedUni, vcoTryInt64};
  const TValueCompareOptions none{};
  // Notable rows. Without number options "10" > "9" is false, because the texts compare. A number
  // against a text also compares as texts. "B" < "a" goes by code units. otUndefined is true only
  // for "yes", "ano" or "1" with an empty second value. otUnknown is false, and ooNegate turns it
  // true. vcoTryVersion makes "1.10" bigger than "1.9" by parts, where the numeric reading makes
  // it smaller.
  struct Row {
    const char16_t* v1;
    const char16_t* v2;
    TOperatorType op;
    TOperatorOpts opts;
    TValueCompareOptions options;
    bool expected;
  } rows[] = {
      {u"10", u"9", otBigger, {}, uni, true},
      {u"10", u"9", otBigger, {}, none, false},  // texts
      {u"1.5", u"1.50", otSame, {}, uni, true},
      {u"1,5", u"1.5", otSame, {}, uni, true},
      {u"-3", u"-5", otBigger, {}, uni, true},
      {u"abc", u"ABC", otSameAnsi, {}, uni, true},
      {u"abc", u"ABC", otSame, {}, uni, false},
      {u"abc", u"ABC", otSame, {ooIgnoreCase}, uni, true},
      {u"žluť", u"ŽLUŤ", otSameAnsi, {}, uni, true},
      {u"abc", u"abd", otSmaller, {}, uni, true},
      {u"B", u"a", otSmaller, {}, uni, true},  // code units
      {u"10", u"abc", otSmaller, {}, uni, true},  // number and text: texts
      {u"1", u"1", otNotSame, {}, uni, false},
      {u"1", u"2", otNotSame, {}, uni, true},
      {u"2", u"2", otSameOrBigger, {}, uni, true},
      {u"1", u"2", otSameOrBigger, {}, uni, false},
      {u"2", u"2", otSameOrSmaller, {}, uni, true},
      {u"3", u"2", otSameOrSmaller, {}, uni, false},
      {u"yes", u"", otUndefined, {}, uni, true},
      {u"ano", u"", otUndefined, {}, uni, true},
      {u"1", u"", otUndefined, {}, uni, true},
      {u"no", u"", otUndefined, {}, uni, false},
      {u"", u"", otUndefined, {}, uni, false},
      {u"yes", u"x", otUndefined, {}, uni, false},
      {u"a.txt", u"*.txt", otMask, {}, uni, true},
      {u"a.doc", u"*.txt", otMask, {}, uni, false},
      {u"abc", u"ab", otStartWith, {}, uni, true},
      {u"abc", u"AB", otStartWith, {}, uni, false},
      {u"abc", u"AB", otStartWith, {ooIgnoreCase}, uni, true},
      {u"abc", u"", otStartWith, {}, uni, false},
      {u"a,b,c", u"b", otCheckOption, {}, uni, true},
      {u"a,b", u"d", otCheckOption, {}, uni, false},
      {u"hello", u"ell", otContain, {}, uni, true},
      {u"hello", u"ELL", otContain, {}, uni, false},
      {u"abc123", u"[a-z]+\\d+", otRegEx, {}, uni, true},
      {u"abc", u"b", otRegEx, {}, uni, false},
      {u"1", u"1", otUnknown, {}, uni, false},
      {u"1", u"1", otSame, {ooNegate}, uni, false},
      {u"1", u"1", otUnknown, {ooNegate}, uni, true},
      {u"10", u"9", otBigger, {}, TValueCompareOptions{vcoTryInt64}, true},
      {u"1.5", u"2", otSmaller, {}, TValueCompareOptions{vcoTryInt64}, true},  // text and integer: texts
      {u"1.10", u"1.9", otBigger, {}, TValueCompareOptions{vcoTryVersion}, true},
      {u"1.10", u"1.9", otBigger, {}, uni, false},
      {u"1.0", u"1", otSameAnsi, {}, uni, true},
  };
  // A new comparer for every row, so options never leak from one row to the next.
  for (const auto& r : rows) {
    TValueCompareBase c;
    c.OptionsComp = r.options;
    EXPECT_EQ(c.Compare(r.v1, r.v2, r.op, r.opts), r.expected)
        << U8(r.v1) << " " << U8(OperatorTypeNames[r.op]) << " " << U8(r.v2);
  }
}

TEST(ValueCompare, EventsSupplyTypedValues) {
  TValueCompareBase c;
  c.OptionsComp = {vcoTryExtendedUni};
  Variant v;
  // Under vcoTryExtendedUni, a text that reads as a number becomes a float Variant, and anything
  // else stays a string.
  c.ValueToVariant(u"2.5", v);
  EXPECT_TRUE(v.IsFloat());
  c.ValueToVariant(u"x", v);
  EXPECT_TRUE(v.IsString());
  // The hook answers only "ten". "9" is not found, so it is read the usual way, and 10.0 > 9
  // holds.
  c.OnCompareGetValue = [](const String& s, bool& found, Variant& r) {
    if (s == u"ten") {
      found = true;
      r = 10.0;
    }
  };
  EXPECT_TRUE(c.Compare(u"ten", u"9", otBigger, {}));
  // This hook supplies both values at once and wins over the texts: "z" < "a" holds because 1 < 2.
  c.OnCompareGetValues = [](const String&, const String&, bool& found, Variant& a, Variant& b) {
    found = true;
    a = int64_t{1};
    b = int64_t{2};
  };
  EXPECT_TRUE(c.Compare(u"z", u"a", otSmaller, {}));
  // Clear empties the options and drops both hooks.
  c.Clear();
  EXPECT_TRUE(c.OptionsComp.Empty());
  EXPECT_FALSE(c.OnCompareGetValue);
  EXPECT_FALSE(c.OnCompareGetValues);
}

// ---- Directives ----

TEST(IfDefData, DirectiveWords) {
  struct Row {
    const char16_t* piece;
    TIfDefType type;
    const char16_t* valuename;
    TOperatorType op;
    const char16_t* compareto;
  } rows[] = {
      {u"$if X == 1", idtIf, u"X", otSameAnsi, u"1"},
      {u"$IF  X  ==  1 ", idtIf, u"X", otSameAnsi, u"1"},
      {u"$if X", idtIf, u"X", otUndefined, u""},
      {u"$if", idtIf, u"", otUndefined, u""},
      {u"$if N > -5", idtIf, u"N", otBigger, u"-5"},
      {u"$if F matchesmask *.txt", idtIf, u"F", otMask, u"*.txt"},
      {u"$if F regex ^a.*z$ ignored", idtIf, u"F", otRegEx, u"^a.*z$"},
      {u"$if X = a b", idtIf, u"X", otSame, u"a"},
      {u"$if X ~ 1", idtIf, u"X", otUnknown, u"1"},
      {u"$ifdef A B", idtIfDef, u"A B", otUnknown, u""},
      {u"$ifndef A", idtIfNDef, u"A", otUnknown, u""},
      {u"$ifempty A", idtIfEmpty, u"A", otUnknown, u""},
      {u"$ifnempty A", idtIfNEmpty, u"A", otUnknown, u""},
      {u"$ifzero A", idtIfZero, u"A", otUnknown, u""},
      {u"$ifnzero A", idtIfNZero, u"A", otUnknown, u""},
      {u"$Else", idtElse, u"", otUnknown, u""},
      {u"$endif", idtEndIf, u"", otUnknown, u""},
      {u"$endif trailing", idtEndIf, u"", otUnknown, u""},
      {u"$iff X", idtNone, u"", otUnknown, u""},
      {u"abc", idtNone, u"", otUnknown, u""},
      {u"", idtNone, u"", otUnknown, u""},
  };
  // valuename is preset to "stale" to show that SetFmtFormat resets every field, even for a piece
  // that is no directive. The rows show more. Keywords ignore case. "==" gives otSameAnsi and "="
  // gives otSame. compareto takes one token and ignores the rest. $ifdef keeps the whole
  // remainder, "A B", as the name. "$iff" is not a directive.
  for (const auto& r : rows) {
    TIfDefData d;
    d.valuename = u"stale";
    d.SetFmtFormat(r.piece);
    EXPECT_EQ(d.IfDefType, r.type) << U8(r.piece);
    EXPECT_EQ(d.valuename, r.valuename) << U8(r.piece);
    EXPECT_EQ(d.valoperator, r.op) << U8(r.piece);
    EXPECT_EQ(d.compareto, r.compareto) << U8(r.piece);
    EXPECT_TRUE(d.valoperatoropts.Empty());
  }
}

TEST(ProcessIfDefs, Blocks) {
  struct Row {
    const char16_t* text;
    std::initializer_list<const char16_t*> values;
    const char16_t* expected;
  } rows[] = {
      {u"a{$if X == 1}b{$else}c{$endif}d", {u"X=1"}, u"abd"},
      {u"a{$if X == 1}b{$else}c{$endif}d", {u"X=2"}, u"acd"},
      {u"a{$if X == 1}b{$else}c{$endif}d", {}, u"acd"},
      {u"{$IF X == 1}b{$ELSE}c{$ENDIF}", {u"X=1"}, u"b"},
      {u"{$if X}yes{$endif}", {u"X=true"}, u"yes"},
      {u"{$if X}yes{$endif}", {u"X=1"}, u"yes"},
      {u"{$if X}yes{$endif}", {u"X=ano"}, u"yes"},
      {u"{$if X}yes{$endif}", {u"X=yes"}, u"yes"},
      {u"{$if X}yes{$endif}", {u"X=no"}, u""},
      {u"{$if X}yes{$endif}", {u"X=0"}, u""},
      {u"{$if X}yes{$endif}", {u"X="}, u""},
      {u"{$if X}yes{$endif}", {}, u""},
      {u"{$if N > 9}big{$endif}", {u"N=10"}, u"big"},
      {u"{$if N == abc}t{$endif}", {u"N=ABC"}, u"t"},
      {u"{$if X  ==  1 }ok{$endif}", {u"X=1"}, u"ok"},
      {u"{$if N > -5}gt{$endif}", {u"N=-3"}, u"gt"},
      {u"{$if N > -5}gt{$endif}", {u"N=-7"}, u""},
      {u"{$if F matchesmask *.txt}m{$endif}", {u"F=a.txt"}, u"m"},
      {u"{$if F matchesmask *.txt}m{$endif}", {u"F=a.doc"}, u""},
      {u"{$if X regex ^a.*z$}r{$endif}", {u"X=abcz"}, u"r"},
      {u"{$if X regex ^a.*z$}r{$endif}", {u"X=abc"}, u""},
      {u"{$if X checkoption b}c{$endif}", {u"X=a,b"}, u"c"},
      {u"{$if X contain ll}c{$endif}", {u"X=hello"}, u"c"},
      {u"{$if X startwith he}s{$endif}", {u"X=hello"}, u"s"},
      {u"{$if X <> 1}n{$endif}", {u"X=2"}, u"n"},
      {u"{$if X >= 10}y{$endif}", {u"X=10"}, u"y"},
      {u"{$if X <= 10}y{$endif}", {u"X=11"}, u""},
      {u"{$if X < 10}y{$endif}", {u"X=9.5"}, u"y"},
      {u"{$if X = abc}y{$endif}", {u"X=ABC"}, u""},
      {u"{$if X ~ 1}y{$else}n{$endif}", {u"X=1"}, u"n"},
      {u"{$if X == 1.0}y{$endif}", {u"X=1"}, u"y"},
      {u"{$if X = 1,5}y{$endif}", {u"X=1.5"}, u"y"},
      {u"{$ifdef A}x{$endif}", {u"A="}, u"x"},
      {u"{$ifdef A}x{$endif}", {}, u""},
      {u"{$ifndef A}x{$endif}", {}, u"x"},
      {u"{$ifndef A}x{$endif}", {u"A="}, u""},
      {u"{$ifempty A}x{$endif}", {}, u"x"},
      {u"{$ifempty A}x{$endif}", {u"A="}, u"x"},
      {u"{$ifempty A}x{$endif}", {u"A=1"}, u""},
      {u"{$ifnempty A}x{$endif}", {u"A=1"}, u"x"},
      {u"{$ifnempty A}x{$endif}", {}, u""},
      {u"{$ifzero A}x{$endif}", {u"A=0"}, u"x"},
      {u"{$ifzero A}x{$endif}", {u"A=0.00"}, u"x"},
      {u"{$ifzero A}x{$endif}", {u"A=abc"}, u"x"},
      {u"{$ifzero A}x{$endif}", {u"A=2"}, u""},
      {u"{$ifnzero A}x{$endif}", {u"A=0,5"}, u"x"},
      {u"{$ifnzero A}x{$endif}", {}, u""},
      {u"{abc} {$if X == 1}{abc}{$endif}", {u"X=2"}, u"{abc} "},
      {u"{abc} {$if X == 1}{abc}{$endif}", {u"X=1"}, u"{abc} {abc}"},
      {u"a{b", {}, u"a{b"},
      {u"{$if A}{$if B}x{$endif}y{$endif}", {u"A=yes", u"B=no"}, u"y"},
      {u"{$if A}{$if B}x{$endif}y{$endif}", {u"A=no", u"B=no"}, u"y"},
      {u"{$if A}{$if B}x{$endif}y{$endif}", {u"A=no", u"B=yes"}, u"xy"},
      {u"{$else}a{$endif}b", {}, u"ab"},
      {u"{$ifdef A}1{$else}2{$else}3{$endif}", {u"A=x"}, u"13"},
      {u"{$ifdef A}a{$ifdef B}b{$endif}", {u"B=x"}, u"b"},
      {u"", {}, u""},
  };
  // The nested rows show that an $if inside another does not nest: each directive sets the state
  // anew and the first $endif ends skipping. With A=no and B=yes the text gives "xy", and a second
  // $else flips back, giving "13". Non-directive pieces such as "{abc}" stay as they are unless
  // they fall in a skipped branch.
  for (const auto& r : rows) EXPECT_EQ(Process(r.text, r.values), r.expected) << U8(r.text);
}

TEST(ProcessIfDefs, PlatformNumberReadingWithoutFloatUni) {
  // Without the invariant reading the platform's settings read numbers; a
  // number they cannot read compares as text.
  EXPECT_EQ(Process(u"{$if N > 9}big{$endif}", {u"N=10"}, false), u"big");
  // "10x" cannot be read as a number, so it compares as text against "9", and '1' < '9' makes it
  // false.
  EXPECT_EQ(Process(u"{$if N > 9}big{$endif}", {u"N=10x"}, false), u"");
}

TEST(ProcessIfDefs, OlderSplitterLeavesAFinalDirective) {
  OlderSplitter sw(true);
  // With the switch, a final "{$endif}" is a rest piece and stays literal. With X=2 it falls
  // inside the skipped branch and goes too.
  EXPECT_EQ(Process(u"{$if X == 1}a{$endif}", {u"X=1"}), u"a{$endif}");
  EXPECT_EQ(Process(u"{$if X == 1}a{$endif}", {u"X=2"}), u"");
  // With the switch, "{a{$ifdef X}" is one data piece that is no directive, so the whole text is
  // kept. Without it, "{a" is rest, the $ifdef skips "b", and the final $endif is handled.
  EXPECT_EQ(Process(u"{a{$ifdef X}b{$endif}", {}), u"{a{$ifdef X}b{$endif}");
  OlderSplitter off(false);
  EXPECT_EQ(Process(u"{a{$ifdef X}b{$endif}", {}), u"{a");
}

TEST(ProcessIfDefs, ClearResetsTheState) {
  ListIfDefs p({});
  EXPECT_EQ(p.TextSepBegin, u'{');
  EXPECT_EQ(p.TextSepEnd, u'}');
  // The $ifdef is never closed, so the state after ProcessText stays pisSkip. Clear returns it to
  // pisNone, and the next text "y" then comes through whole.
  String d = u"{$ifdef A}x";
  p.ProcessText(d);
  EXPECT_EQ(p.fskip, pisSkip);
  p.Clear();
  EXPECT_EQ(p.fskip, pisNone);
  d = u"y";
  p.ProcessText(d);
  EXPECT_EQ(d, u"y");
}
