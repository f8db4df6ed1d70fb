/*
 * Tests the data-object base TObjDataCustomType through a small int64 subclass. It covers the
 * unset state, text parsing with an optional exception on bad input, state queries and matching
 * between two objects, change notifications, and the XML-style conversion of variants to text.
 * TIntData supplies only parsing, formatting and a hook counter, so every other behaviour checked
 * here comes from the base.
 */
#include "ZTClasses.DataTypes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

#include "ZTXMLTypes.h"

using namespace zt;

namespace {

// An integer holder with a text form, as concrete data objects have.
class TIntData : public TObjDataCustomType<int64_t> {
 public:
  // Empty text clears the value. Text that std::stoll rejects only marks the state xdsBadValue,
  // leaving the stored number as it was.
  void SetTextValue(const String& value) override {
    if (value.empty()) {
      Clear();
      return;
    }
    try {
      SetData(std::stoll(U8(value)));
    } catch (...) {
      datastate = xdsBadValue;
    }
  }
  String GetText() const override { return IsSetOKOrNull() ? S(std::to_string(fData)) : String(); }
  int hookCalls = 0;
  // Counts every call the base makes to the hook, so the notification test can compare it with the
  // calls the handler saw.
  void DoNotify(TDataObjNotifyAction, const int64_t&) override { ++hookCalls; }
};

}  // namespace

TEST(TObjDataCustom, FreshObjectIsNotSet) {
  auto dp = MakeObj<TIntData>();
  TIntData& d = *dp;
  EXPECT_FALSE(d.IsSet());
  EXPECT_EQ(d.datastate, xdsNone);
  EXPECT_EQ(d.Data(), 0);
  EXPECT_EQ(d.TextDef(u"def"), u"def");
}

TEST(TObjDataCustom, SetTextBadValueRaisesOnlyWithOption) {
  auto dp = MakeObj<TIntData>();
  TIntData& d = *dp;
  // Without the option, a bad value only changes the state. With odoSetTextBadValException, the
  // same kind of input raises an Exception whose message ends with the rejected text.
  d.SetText(u"abc");
  EXPECT_EQ(d.datastate, xdsBadValue);
  d.DataObjOpts = {odoSetTextBadValException};
  try {
    d.SetText(u"x12");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Error Bad Value x12");
  }
  d.SetText(u"12");
  EXPECT_TRUE(d.IsSetOKNotNull());
  EXPECT_EQ(d.Text(), u"12");
}

TEST(TObjDataCustom, StateQueriesAndMatching) {
  auto ap = MakeObj<TIntData>(), bp = MakeObj<TIntData>();
  TIntData &a = *ap, &b = *bp;
  a.SetData(5);
  b.SetData(5);
  EXPECT_TRUE(a.MatchSource(b));
  // Once only the state differs, MatchSource fails. MatchSourceText with false still accepts the
  // pair, because both objects give the text "5".
  b.datastate = xdsNullOrNonText;
  EXPECT_FALSE(a.MatchSource(b));
  EXPECT_TRUE(a.MatchSourceText(b, false));
  EXPECT_TRUE(b.IsSetOKOrNull());
  EXPECT_FALSE(b.IsSetOKNotNull());
  String v = u"keep";
  // SetVarIfSet copies the text only in the OK, non-null state, so the null-state object leaves v
  // unchanged.
  b.SetVarIfSet(v);
  EXPECT_EQ(v, u"keep");
  a.SetVarIfSet(v);
  EXPECT_EQ(v, u"5");
  EXPECT_TRUE(a.IsTextNotEmpty());
}

TEST(TObjDataCustomType, NotifiesBeforeEveryChange) {
  auto dp = MakeObj<TIntData>();
  TIntData& d = *dp;
  std::vector<int64_t> seen;
  // The handler is called before each change with the value involved. SetData(3) reports 3, Clear
  // reports the 3 it drops, and Assign reports the incoming 9.
  d.OnNotifyAction = [&](TObject* sender, TDataObjNotifyAction a, const int64_t& v) {
    EXPECT_EQ(sender, &d);
    EXPECT_EQ(a, dnaBeforeChange);
    seen.push_back(v);
  };
  d.SetData(3);
  d.Clear();  // reports the value being dropped
  auto srcp = MakeObj<TIntData>();
  TIntData& src = *srcp;
  src.SetData(9);
  d.Assign(src);
  // The handler saw three calls but the hook saw four, because the handler was attached only after
  // construction.
  EXPECT_EQ((std::vector<int64_t>{3, 3, 9}), seen);
  EXPECT_EQ(d.hookCalls, 4);  // the Clear after construction counts too
  EXPECT_EQ(d.Data(), 9);
  EXPECT_EQ(d.datastate, xdsOK);
  d.Clear();
  EXPECT_EQ(d.Data(), 0);
  EXPECT_FALSE(d.IsSet());
}

TEST(VarToStrXML, Conversions) {
  // With the third argument true, booleans are written as 1 or 0; otherwise as True. An empty
  // variant yields the default text.
  EXPECT_EQ(VarToStrXMLDef(Variant(true), u"", true), u"1");
  EXPECT_EQ(VarToStrXMLDef(Variant(false), u"", true), u"0");
  EXPECT_EQ(VarToStrXMLDef(Variant(true), u"", false), u"True");
  EXPECT_EQ(VarToStrXMLDef(Variant(), u"dflt", false), u"dflt");
  EXPECT_EQ(VarToStrXMLDef(Variant(int64_t{42}), u"", false), u"42");
  EXPECT_EQ(VarToStrXMLNullText(Variant(), u"NULL"), u"NULL");
  EXPECT_EQ(VarToStrXMLEasy(Variant()), u"");
  EXPECT_EQ(VarToStrXMLCopy(Variant(u"t")), u"t");
}

TEST(VarToStrXML, FloatUsesPointWhateverTheLocale) {
  // The locale name is copied because the pointer that setlocale returns may be overwritten by the
  // next call. The locale is restored at the end so that later tests are unaffected.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8");  // may be missing; then C stays
  EXPECT_EQ(VarToStrXMLDef(Variant(1.5), u"", false), u"1.5");
  EXPECT_EQ(VarToStrXMLEasy(Variant(-0.25)), u"-0.25");
  std::setlocale(LC_NUMERIC, saved.c_str());
}
