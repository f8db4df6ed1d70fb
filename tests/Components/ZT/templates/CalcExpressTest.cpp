/*
 * Tests TCalcExpress, a formula evaluator. SetFormula parses the formula and records any syntax
 * error in fErr and ErrText. CalcEasy evaluates and returns false where Calc throws. In value
 * mode, variables come from name=value lines given to SetVariables; in name mode, they are bound
 * by position to the arguments passed to the evaluation. The checks cover precedence and
 * associativity, every function name, error texts, floating point faults, the decimal separator,
 * extended precision and depth limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "CalcExpress.h"
#include "ZTFormatingBase.h"

using namespace zt;

namespace {

// Created as the template joiner uses it: invariant settings, value mode.
std::unique_ptr<TCalcExpress> NewCalc(std::initializer_list<const char16_t*> vars = {}) {
  // Switches to value mode, then loads the name=value lines; an empty list is allowed.
  auto c = std::make_unique<TCalcExpress>(nullptr, TFormatSettings::Invariant());
  c->SetCalcExpressType(cetUseVariableValues);
  TStrings list;
  for (const char16_t* v : vars) list.Add(v);
  c->SetVariables(list);
  return c;
}

// One evaluation case: the formula, the expected result and the name=value lines it needs.
struct ValueRow {
  const char16_t* formula;
  long double expected;
  std::initializer_list<const char16_t*> vars;
};

constexpr long double kPi = std::numbers::pi_v<long double>;
constexpr long double kE = std::numbers::e_v<long double>;

}  // namespace

TEST(CalcExpress, Values) {
  // Powers associate to the right (2^3^2 = 2^9 = 64). A minus before a literal binds before ^, so
  // -2^2 is 4, but before a variable it applies after the power: -x^2 with x=2 is -4.
  const ValueRow rows[] = {
      {u"1+2*3", 7, {}},
      {u"(1+2)*3", 9, {}},
      {u"7-2-1", 4, {}},
      {u"8/4/2", 1, {}},
      {u"2^3^2", 64, {}},
      {u"2^(3)", 8, {}},
      {u"2^x", 32, {u"x=5"}},
      {u"2^(x)", 32, {u"x=5"}},
      {u"-2^2", 4, {}},
      {u"-x^2", -4, {u"x=2"}},
      {u"-x*2", -6, {u"x=3"}},
      {u"+5", 5, {}},
      {u"-(2+3)*2", -10, {}},
      {u"(-2)*3", -6, {}},
      {u"10/(-2)", -5, {}},
      {u"  1 +  2 ", 3, {}},
      {u"1.5e2", 150, {}},
      {u"1.5E-1*10", 1.5L, {}},
      {u"2e+1", 20, {}},
      {u"0.25", 0.25L, {}},
      {u"SIN(0)+Cos(0)", 1, {}},
      {u"h(0)", 1, {}},
      {u"sgn(-3)", -1, {}},
      // Variables: names ignore case, values are read leniently, anything
      // that is no number counts as 0.
      {u"a+B", 3, {u"A=1", u"b=2"}},
      {u"price*2", 3, {u"PRICE=1,5"}},
      {u"x*2", 30, {u"x=1.5e1"}},
      {u"x+1", 1, {u"x=abc"}},
      {u"x+1", 1, {u"x="}},
      {u"x+1", 1, {u"x=nan"}},
      {u"x+1", 1, {u"x=inf"}},
      {u"missing+1", 1, {}},
      {u"_v1*2", 4, {u"_V1=2"}},
  };
  // Every row gets a fresh calculator. v starts at -12345, so a call that leaves it untouched
  // cannot pass.
  for (const auto& r : rows) {
    auto c = NewCalc(r.vars);
    c->SetFormula(r.formula);
    long double v = -12345;
    ASSERT_TRUE(c->CalcEasy({}, v)) << U8(r.formula) << " " << U8(c->ErrText);
    EXPECT_NEAR(static_cast<double>(v), static_cast<double>(r.expected), 1e-15) << U8(r.formula);
    EXPECT_FALSE(c->fErr);
  }
}

// Checks each function name and alias against the C++ library or a closed form; for example sh(1)
// = (e - 1/e)/2. cos(pi) passes pi as a variable.
TEST(CalcExpress, EachFunction) {
  const ValueRow rows[] = {
      {u"cos(pi)", -1, {u"pi=3.14159265358979323846"}},
      {u"sin(0.5)", std::sin(0.5L), {}},
      {u"tg(1)", std::tan(1.0L), {}},
      {u"ctg(1)", 1 / std::tan(1.0L), {}},
      {u"abs(-2.5)", 2.5L, {}},
      {u"sgn(0)", 0, {}},
      {u"sign(4)", 1, {}},
      {u"sqrt(16)", 4, {}},
      {u"ln(1)", 0, {}},
      {u"exp(1)", kE, {}},
      {u"arcsin(1)", kPi / 2, {}},
      {u"arccos(1)", 0, {}},
      {u"arctg(1)", kPi / 4, {}},
      {u"arctan(-1)", -kPi / 4, {}},
      {u"arcctg(1)", kPi / 4, {}},
      {u"sh(1)", (kE - 1 / kE) / 2, {}},
      {u"sinh(0)", 0, {}},
      {u"ch(1)", (kE + 1 / kE) / 2, {}},
      {u"cosh(0)", 1, {}},
      {u"th(1)", (kE - 1 / kE) / (kE + 1 / kE), {}},
      {u"tanh(0)", 0, {}},
      {u"cth(1)", (kE + 1 / kE) / (kE - 1 / kE), {}},
      {u"coth(-1)", -(kE + 1 / kE) / (kE - 1 / kE), {}},
      {u"heaviside(-0.1)", 0, {}},
      {u"h(2)", 1, {}},
      {u"sqrt(abs(-9))*exp(0)^2", 3, {}},
  };
  for (const auto& r : rows) {
    auto c = NewCalc(r.vars);
    c->SetFormula(r.formula);
    long double v = -12345;
    ASSERT_TRUE(c->CalcEasy({}, v)) << U8(r.formula) << " " << U8(c->ErrText);
    EXPECT_NEAR(static_cast<double>(v), static_cast<double>(r.expected), 1e-15) << U8(r.formula);
  }
}

// ErrText is the lowercased formula, then ' Error:' and the message. A bad character reports its
// 1-based position and the character itself: '2 3' fails at position 3 on '3'. A minus right after
// an operator is rejected, and after ^ a parenthesized exponent may hold only one value, so 2^(3)
// works but 2^(1+1) reports an unclosed parenthesis.
TEST(CalcExpress, ErrorMessages) {
  struct Row {
    const char16_t* formula;
    const char16_t* errText;
  } rows[] = {
      {u"2 3", u"2 3 Error:chybný znak(pozice 3 znak 3)"},
      {u"2%3", u"2%3 Error:chybný znak(pozice 2 znak %)"},
      {u"2 X", u"2 x Error:chybný znak(pozice 3 znak x)"},
      {u"1,5", u"1,5 Error:chybný znak(pozice 2 znak ,)"},
      {u"10/-2", u"10/-2 Error:první musí být operand"},
      {u"1+*2", u"1+*2 Error:první musí být operand"},
      {u"č+1", u"č+1 Error:první musí být operand"},
      {u"1.5e", u"1.5e Error:neúplná hodnota"},
      {u"1.x", u"1.x Error:znak x není číslo"},
      {u"1.", u"1. Error:znak  není číslo"},
      {u"1e+", u"1e+ Error:znak  není číslo"},
      {u"1e+x", u"1e+x Error:znak x není číslo"},
      {u"h+1", u"h+1 Error:není to funkce"},
      {u"Sqrt+4", u"sqrt+4 Error:není to funkce"},
      // Blanks are the space character only.
      {u"1 +\t2", u"1 +\t2 Error:první musí být operand"},
      {u"2^-1", u"2^-1 Error:očekávám hodnotu nebo číslo"},
      {u"2^(1+1)", u"2^(1+1) Error:neukončená závorka"},
      {u"2^(3", u"2^(3 Error:neukončená závorka"},
  };
  for (const auto& r : rows) {
    auto c = NewCalc();
    c->SetFormula(r.formula);
    EXPECT_TRUE(c->fErr) << U8(r.formula);
    EXPECT_EQ(c->ErrText, r.errText) << U8(r.formula);
    long double v = 0;
    EXPECT_FALSE(c->CalcEasy({}, v)) << U8(r.formula);
    // Calc must throw for the same formula; reaching ADD_FAILURE means it returned.
    try {
      c->Calc({}, v);
      ADD_FAILURE() << U8(r.formula);
    } catch (const Exception&) {
    }
  }
}

TEST(CalcExpress, LaterErrorReplacesEarlierAndParseDoesNotClearIt) {
  auto c = NewCalc();
  // Parsing goes on after the first error; the last message stays.
  c->SetFormula(u"10/-2 3");
  EXPECT_EQ(c->ErrText, u"10/-2 3 Error:chybný znak(pozice 7 znak 3)");
  c->SetFormula(u"Sqrt 4");
  EXPECT_EQ(c->ErrText, u"sqrt 4 Error:chybný znak(pozice 6 znak 4)");
  // A clean parse resets fErr but keeps the old ErrText, so callers must test fErr, not ErrText.
  c->SetFormula(u"1+1");
  EXPECT_FALSE(c->fErr);
  EXPECT_EQ(c->ErrText, u"sqrt 4 Error:chybný znak(pozice 6 znak 4)");
  long double v = 0;
  EXPECT_TRUE(c->CalcEasy({}, v));
  EXPECT_EQ(v, 2);
}

// Division by zero is found during evaluation, not at parse time, and then sets fErr and ErrText
// like a syntax error does.
TEST(CalcExpress, DivisionByZeroIsCzechError) {
  auto c = NewCalc({u"z=0"});
  c->SetFormula(u"1/0");
  EXPECT_FALSE(c->fErr);
  long double v = 0;
  EXPECT_FALSE(c->CalcEasy({}, v));
  EXPECT_TRUE(c->fErr);
  EXPECT_EQ(c->ErrText, u"1/0 Error:dělení nulou");
  // The divisor is evaluated first.
  c->SetFormula(u"sqrt(-1)/z");
  // sqrt(-1) alone would raise EInvalidOp, so the division message shows that z was checked before
  // the dividend.
  try {
    c->Calc({}, v);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"sqrt(-1)/z Error:dělení nulou");
  }
}

// Unbalanced parentheses pass the parse with no flag and no message, and fail only during
// evaluation.
TEST(CalcExpress, UnbalancedParenthesesFailWithoutMessage) {
  for (const char16_t* f : {u"(1+2", u"1)+2", u"((1)", u"sin(0"}) {
    auto c = NewCalc();
    c->SetFormula(f);
    EXPECT_FALSE(c->fErr) << U8(f);
    EXPECT_EQ(c->ErrText, u"") << U8(f);
    long double v = 7;
    EXPECT_FALSE(c->CalcEasy({}, v)) << U8(f);
    EXPECT_THROW(c->Calc({}, v), Exception) << U8(f);
  }
}

// Math faults raise exceptions of the named classes, for example ln(0) as EZeroDivide and
// exp(100000) as EOverflow, and leave fErr and ErrText untouched.
TEST(CalcExpress, FloatingPointFaultsRaise) {
  struct Row {
    const char16_t* formula;
    const char16_t* className;
  } rows[] = {
      {u"sqrt(-1)", u"EInvalidOp"},   {u"arcsin(2)", u"EInvalidOp"},  {u"(-8)^0.5", u"EInvalidOp"},
      {u"ln(0)", u"EZeroDivide"},     {u"ctg(0)", u"EZeroDivide"},    {u"cth(0)", u"EZeroDivide"},
      {u"0^(-1)", u"EZeroDivide"},    {u"exp(100000)", u"EOverflow"}, {u"10^5000", u"EOverflow"},
      {u"th(20000)", u"EOverflow"},   {u"1e4000*1e4000", u"EOverflow"}, {u"ln(-1)", u"EInvalidOp"},
  };
  for (const auto& r : rows) {
    auto c = NewCalc();
    c->SetFormula(r.formula);
    ASSERT_FALSE(c->fErr) << U8(r.formula);
    long double v = 0;
    EXPECT_FALSE(c->CalcEasy({}, v)) << U8(r.formula);
    try {
      c->Calc({}, v);
      ADD_FAILURE() << U8(r.formula) << " gave " << static_cast<double>(v);
    } catch (const Exception& e) {
      EXPECT_EQ(e.ClassName(), r.className) << U8(r.formula);
    }
    // No log text: the evaluator's message stays empty.
    EXPECT_FALSE(c->fErr) << U8(r.formula);
    EXPECT_EQ(c->ErrText, u"") << U8(r.formula);
  }
}

// Formula() returns the lowercased text. A name without a value counts as 0 until SetVariables
// reparses the formula, and lines added to Variables() count only after the next SetFormula.
TEST(CalcExpress, VariablesWrittenAfterFormulaReparse) {
  auto c = NewCalc();
  c->SetFormula(u"X*2");
  EXPECT_EQ(c->Formula(), u"x*2");
  long double v = -1;
  ASSERT_TRUE(c->CalcEasy({}, v));
  EXPECT_EQ(v, 0);
  TStrings vars;
  vars.Add(u"x=4");
  c->SetVariables(vars);
  ASSERT_TRUE(c->CalcEasy({}, v));
  EXPECT_EQ(v, 8);
  // Lines added to the list itself count from the next parse on.
  c->Variables().Add(u"y=10");
  c->SetFormula(u"x+y");
  ASSERT_TRUE(c->CalcEasy({}, v));
  EXPECT_EQ(v, 14);
}

// A fresh calculator is in name mode with the formula '0'. Names are bound by their index in the
// list, ignoring case, so a=2 and b=3 give 23. An unknown name or a missing argument fails the
// evaluation, not the parse.
TEST(CalcExpress, NameModeTakesArgumentsByIndex) {
  TCalcExpress c(nullptr, TFormatSettings::Invariant());
  EXPECT_EQ(c.CalcExpressType(), cetUseVariableNames);
  long double v = -1;
  ASSERT_TRUE(c.CalcEasy({}, v));  // "0" after Create
  EXPECT_EQ(v, 0);
  TStrings vars;
  vars.Add(u"a=");
  vars.Add(u"B=");
  c.SetVariables(vars);
  c.SetFormula(u"a*10+b");
  const std::vector<long double> args = {2, 3};
  ASSERT_TRUE(c.CalcEasy(args, v));
  EXPECT_EQ(v, 23);
  // A name that is not in the list, or an index without an argument, fails.
  c.SetFormula(u"a+c");
  EXPECT_FALSE(c.fErr);
  EXPECT_FALSE(c.CalcEasy(args, v));
  c.SetFormula(u"b");
  EXPECT_FALSE(c.CalcEasy(std::vector<long double>{1}, v));
}

// The decimal separator follows the settings, and the other separator then counts as a bad
// character.
TEST(CalcExpress, DecimalSeparatorOfTheSettings) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  TCalcExpress c(nullptr, fs);
  c.SetFormula(u"1,5*2");
  long double v = 0;
  ASSERT_TRUE(c.CalcEasy({}, v)) << U8(c.ErrText);
  EXPECT_EQ(v, 3);
  c.SetFormula(u"1.5");
  EXPECT_TRUE(c.fErr);
  EXPECT_EQ(c.ErrText, u"1.5 Error:chybný znak(pozice 2 znak .)");
}

TEST(CalcExpress, ExtendedPrecision) {
  auto c = NewCalc();
  // 2^-16382 is the smallest normal extended value; it is 0 in double.
  c->SetFormula(u"2^(-16382)*2^100");
  long double v = 0;
  ASSERT_TRUE(c->CalcEasy({}, v));
  EXPECT_EQ(v, std::ldexp(1.0L, -16282));
  // 1e4000 is far past the double range, so this quotient needs long double operands as well.
  c->SetFormula(u"1e4000/1e3999");
  ASSERT_TRUE(c->CalcEasy({}, v));
  EXPECT_NEAR(static_cast<double>(v), 10, 1e-12);
}

// Moderate depth works: 400 nested parentheses or 4000 additions. Much deeper input is refused by
// the parser with an ErrText starting with CRLF and 'Init ', instead of exhausting the stack.
TEST(CalcExpress, DeepFormulasFailInsteadOfExhaustingTheStack) {
  auto nested = [](int n) { return String(static_cast<size_t>(n), u'(') + u"1" + String(static_cast<size_t>(n), u')'); };
  auto chain = [](int n) {
    String f = u"1";
    for (int i = 1; i < n; ++i) f += u"+1";
    return f;
  };
  auto c = NewCalc();
  long double v = 0;
  c->SetFormula(nested(400));
  ASSERT_TRUE(c->CalcEasy({}, v));
  EXPECT_EQ(v, 1);
  c->SetFormula(chain(4000));
  ASSERT_TRUE(c->CalcEasy({}, v));
  EXPECT_EQ(v, 4000);

  for (const String& f : {nested(100000), String(u"sin(") + nested(100000) + u")", chain(200000)}) {
    auto d = NewCalc();
    d->SetFormula(f);
    EXPECT_TRUE(d->fErr);
    EXPECT_EQ(d->ErrText.substr(0, 7), u"\r\nInit ");
    EXPECT_FALSE(d->CalcEasy({}, v));
  }
}
