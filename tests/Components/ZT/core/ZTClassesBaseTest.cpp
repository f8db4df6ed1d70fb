/*
 * Tests the base-class conventions the helper classes follow. A TClassClr descendant calls its own
 * private ClearOwn at the start of its constructor and chains its Clear override to its parent's,
 * and reaching TClassClr::Clear raises EAbstractError. TClassClrAfter objects made through MakeObj
 * or MakeSharedObj get one Clear after construction. TClassExcept lets DoProcessException decide
 * whether a caught exception is swallowed. The file also checks small value holders,
 * log-description components, enum ordinals and console attribute names.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Sys.ZTTypes.h"
#include "ZTClasses.h"
#include "ZTClassesBase.h"
#include "ZTConsts.h"
#include "ZTTypes.h"

using namespace zt;

namespace {

// Clear at construction: the list is created after the inherited
// constructor, so the first Clear meets no list.
class TOwnsListClr : public TClassClr {
 public:
  // ClearOwn runs before the list is created, so it must cope with a null fList. The 42 assigned
  // after it is the value that survives construction.
  TOwnsListClr() {
    ClearOwn();
    fList = std::make_unique<std::vector<int>>();
    fSetByConstructor = 42;
  }
  void Clear() override { ClearOwn(); }

  // Member initializers run before the constructor body, so these values are already in place when
  // the first ClearOwn runs.
  int clearCalls = 0;
  bool listSeenAtFirstClear = true;
  int fDefaulted = -1;
  int fSetByConstructor = -1;
  std::unique_ptr<std::vector<int>> fList;

 private:
  // On the first call only, records whether the list existed. It then resets the fields and
  // empties the list in place, without replacing it.
  void ClearOwn() {
    if (clearCalls++ == 0) listSeenAtFirstClear = fList != nullptr;
    fDefaulted = 5;
    fSetByConstructor = 7;
    if (fList) fList->clear();
  }
};

class TChildClr : public TOwnsListClr {
 public:
  // Resets only the child's own fields, since the parent's constructor has already reset its
  // level. Clear calls the parent first and then ClearOwn, so a call through the base resets both
  // levels.
  TChildClr() { ClearOwn(); }
  void Clear() override {
    TOwnsListClr::Clear();
    ClearOwn();
  }
  String fChildText;

 private:
  void ClearOwn() { fChildText = u"default"; }
};

class TAfterClr : public TClassClrAfter {
 public:
  // Anything set here is overwritten by the Clear that MakeObj runs afterwards.
  TAfterClr() {
    fList = std::make_unique<std::vector<int>>(3, 1);
    fValue = 99;  // Clear runs later and wins
  }
  // Uses fList without a null check, which relies on Clear running only after the constructor body
  // has created the list.
  void Clear() override {
    ++clearCalls;
    listSeenAtClear = fList != nullptr;
    fValue = 1;
    fList->clear();
  }
  int clearCalls = 0;
  bool listSeenAtClear = false;
  int fValue = 0;
  std::unique_ptr<std::vector<int>> fList;
};

class TForgotClear : public TClassClr {
 public:
  // Chains to the base Clear, which the test expects to raise EAbstractError.
  void Clear() override { TClassClr::Clear(); }
};

class TPolicy : public TClassExcept {
 public:
  explicit TPolicy(bool swallow) : fSwallow(swallow) {}
  String lastDescription;

  // An operation that fails and returns its failure value when swallowed.
  bool ReadSomething() {
    // The caught EOSError goes to ProcessException. A false result rethrows the original
    // exception; otherwise the method returns its failure value, false.
    try {
      throw EOSError(u"cannot open key");
    } catch (const Exception& e) {
      if (!ProcessException(e, u"ReadSomething")) throw;
      return false;
    }
  }

 protected:
  // Leaving aHandled as passed in lets the exception be swallowed. Setting it to false makes
  // ReadSomething rethrow.
  void DoProcessException(const Exception&, const String& aDescription, bool& aHandled) override {
    lastDescription = aDescription;
    if (!fSwallow) aHandled = false;
  }

 private:
  bool fSwallow;
};

}  // namespace

TEST(ClassClr, ClearRunsBeforeConstructorBodyAndSkipsUnassignedList) {
  TOwnsListClr o;
  EXPECT_EQ(o.clearCalls, 1);
  EXPECT_FALSE(o.listSeenAtFirstClear);
  EXPECT_EQ(o.fDefaulted, 5);
  EXPECT_EQ(o.fSetByConstructor, 42);  // the constructor's value stays
  ASSERT_NE(o.fList, nullptr);
  o.fList->push_back(3);
  auto* list = o.fList.get();
  // Now the list exists, so Clear empties it and replaces the constructor's 42.
  o.Clear();
  EXPECT_EQ(o.fList.get(), list);  // emptied, not re-created
  EXPECT_TRUE(o.fList->empty());
  EXPECT_EQ(o.fSetByConstructor, 7);
}

TEST(ClassClr, DerivedClearResetsEveryLevel) {
  TChildClr c;
  EXPECT_EQ(c.fChildText, u"default");
  c.fChildText = u"x";
  c.fDefaulted = 0;
  // Calling through a base reference shows that the overrides are virtual and chained.
  TClassClr& base = c;
  base.Clear();
  EXPECT_EQ(c.fChildText, u"default");
  EXPECT_EQ(c.fDefaulted, 5);
}

TEST(ClassClr, ReachingTheBaseClearIsAnAbstractCall) {
  TForgotClear o;
  EXPECT_THROW(o.Clear(), EAbstractError);
}

TEST(ClassClrAfter, ClearRunsOnceAfterAllConstructorsAndWins) {
  // Both factories run Clear exactly once after the constructor body, and by then the list exists.
  auto o = MakeObj<TAfterClr>();
  EXPECT_EQ(o->clearCalls, 1);
  EXPECT_TRUE(o->listSeenAtClear);
  EXPECT_EQ(o->fValue, 1);
  EXPECT_TRUE(o->fList->empty());
  auto s = MakeSharedObj<TAfterClr>();
  EXPECT_EQ(s->clearCalls, 1);
}

TEST(ClassExcept, HandlerDecidesBetweenFailureValueAndRaise) {
  TPolicy swallow(true);
  EXPECT_FALSE(swallow.ReadSomething());
  EXPECT_EQ(swallow.lastDescription, u"ReadSomething");
  TPolicy raise(false);
  EXPECT_THROW(raise.ReadSomething(), EOSError);
}

TEST(ValueHolders, ValueAndSetObj) {
  // An unset holder returns the default from GetDataDef even though data() is 0. SetData(0) marks
  // it set, so the stored 0 is returned instead of 7.
  TValueAndSetObj<int32_t> v;
  EXPECT_FALSE(v.IsSet());
  EXPECT_EQ(v.data(), 0);
  EXPECT_EQ(v.GetDataDef(7), 7);
  v.SetData(0);
  EXPECT_TRUE(v.IsSet());
  EXPECT_EQ(v.GetDataDef(7), 0);
  TValueAndSetObj<int32_t> w;
  w.Assign(v);
  EXPECT_TRUE(w.IsSet());
  v.Clear();
  EXPECT_FALSE(v.IsSet());
  EXPECT_EQ(v.GetDataDef(7), 7);
}

TEST(ValueHolders, StringAndSetRec) {
  TStringAndSetRec r;
  EXPECT_FALSE(r.fisset);
  // Setting an empty string still marks the record as set. Clear resets both the flag and the
  // text.
  r.SetData(u"");
  EXPECT_TRUE(r.fisset);
  EXPECT_EQ(r.fdata, u"");
  TStringAndSetRec c;
  r.SetData(u"abc");
  c.Assign(r);
  EXPECT_TRUE(c.fisset);
  EXPECT_EQ(c.fdata, u"abc");
  c.Clear();
  EXPECT_FALSE(c.fisset);
  EXPECT_TRUE(c.fdata.empty());
}

TEST(LogNames, SenderAndComponentDescriptions) {
  TLogSenderDescr s;
  EXPECT_TRUE(s.LogDescriptionLSD.empty());

  struct TNamed : TComponentLogDescr {
    using TComponentLogDescr::TComponentLogDescr;
    // This override changes what LogDescriptionLSDC returns, so the getter goes through the
    // virtual method.
    String GetLogDescriptionLSDC() const override { return u"srv:" + fLogDescription; }
  };
  TComponent owner(nullptr);
  // The owner takes the unique_ptr and returns a raw pointer. The component records its owner, and
  // the owner counts it.
  auto* c = owner.InsertComponent(std::make_unique<TComponentLogDescr>(&owner));
  c->SetLogDescriptionLSDC(u"web");
  EXPECT_EQ(c->LogDescriptionLSDC(), u"web");
  EXPECT_EQ(c->Owner(), &owner);
  EXPECT_EQ(owner.ComponentCount(), 1);
  TNamed n(nullptr);
  n.SetLogDescriptionLSDC(u"ep");
  EXPECT_EQ(n.LogDescriptionLSDC(), u"srv:ep");
}

TEST(SharedEnums, OrdinalsAndConversions) {
  // These checks pin enum ordinals, which shift if members are inserted or reordered before them.
  EXPECT_EQ(resAborted, 3);
  EXPECT_EQ(tsNotSet, 2);
  EXPECT_EQ(sesNone, 6);
  EXPECT_EQ(dtConInfoOnly, 7);
  EXPECT_EQ(tssCheckOption_IC, 16);
  EXPECT_EQ(dtfSystemShort, 12);
  EXPECT_EQ(dtsmJsonUni, 8);
  EXPECT_EQ(afmValueAsBytesSystem, 5);
  EXPECT_EQ(prcmdGETSTOPPEDAndClear, 18);
  EXPECT_EQ(BoolToTristate(false), tsFalse);
  EXPECT_EQ(BoolToTristate(true), tsTrue);
  EXPECT_EQ(BoolToGetStrFromErrType(false), gsfeGetTextAsIs);
  EXPECT_EQ(BoolToGetStrFromErrType(true), gsfePrepareErrStr);
  TGetObjectNameOpts opts{gonLogDescr, gonClassName};
  EXPECT_TRUE(opts.Contains(gonClassName));
  EXPECT_FALSE(opts.Contains(gonAction));
}

TEST(ConsoleTextAttrib, NamesAndLookup) {
  EXPECT_EQ(ConsoleTextAttribCount, 62);
  EXPECT_EQ(ctxaTXAR_WHITE_I, 61);
  struct Case {
    const char16_t* name;
    TConsoleTextAttrib expected;
  } cases[] = {
      {u"TXA_Red", ctxaTXA_RED},
      {u"", ctxaNotSet},
      {u"txab_white_i", ctxaTXAB_WHITE_I},
      {u"TXAW_BLACK", ctxaTXAW_BLACK},
      {u"txag_black_i", ctxaTXAG_BLACK_I},
      {u"txar_white_i", ctxaTXAR_WHITE_I},
      {u"txa_pink", ctxaTXA_CYAN},
      {u"txa_red ", ctxaTXA_CYAN},
  };
  // Lookup ignores case and maps empty text to ctxaNotSet. Unknown names, or names with a trailing
  // space, return the supplied default. The stored names are lowercase.
  for (const auto& c : cases) EXPECT_EQ(ConsoleTextAttribFromName(c.name, ctxaTXA_CYAN), c.expected) << U8(c.name);
  EXPECT_EQ(String(ConsoleTextAttribNames[ctxaTXAW_BLACK]), u"txaw_black");
  EXPECT_EQ(String(ConsoleTextAttribNames[ctxaTXAB_BLUE_I]), u"txab_blue_i");
}
