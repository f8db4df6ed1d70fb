/*
 * Parses a formula once into a tree of TNode and evaluates that tree in long double on each Calc.
 * SetFormula lower-cases the text and runs a recursive-descent parser, Expression over Term over
 * Factor, which Lex feeds one token at a time through Curlex. A parse error is thrown as
 * ECalcExpressError, caught by the nearest rule, and leaves fErr set, so no tree is kept.
 * Variables are resolved into the leaves while parsing, so the variable mode must be set before
 * the formula is written. Eval turns NaN and infinite results into the platform's float
 * exceptions.
 */
#include "CalcExpress.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "ZTFormatingBase.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Token kinds; a tree node has the kind of the token it was made from.
constexpr int lxEnd = 0;
// lxEnd and lxOpen must stay the two lowest kinds, because Term allows a leading sign only when
// PrevLex < lxClose, that is, at the start of the formula or right after "(".
constexpr int lxOpen = 1;
constexpr int lxClose = 2;
constexpr int lxPlus = 3;
constexpr int lxMinus = 4;
constexpr int lxMul = 5;
constexpr int lxDiv = 6;
constexpr int lxNumber = 7;
constexpr int lxVariable = 8;
constexpr int lxNegate = 9;
// Kinds 10 to 27 are exactly those in kFunctions and in the cases of Function. Factor treats any
// token in this range as a function name that must be followed by "(".
constexpr int lxFirstFunction = 10;
constexpr int lxLastFunction = 27;
constexpr int lxPower = 31;

struct FunctionName {
  const char16_t* name;
  int kind;
};
// Aliases share a kind, so sgn and sign are both 15. Lex compares against the lower-cased formula,
// so only lower-case names can match.
constexpr FunctionName kFunctions[] = {
    {u"cos", 10},    {u"sin", 11},    {u"tg", 12},      {u"ctg", 13},     {u"abs", 14},
    {u"sgn", 15},    {u"sign", 15},   {u"sqrt", 16},    {u"ln", 17},      {u"exp", 18},
    {u"arcsin", 19}, {u"arccos", 20}, {u"arctg", 21},   {u"arctan", 21},  {u"arcctg", 22},
    {u"sh", 23},     {u"sinh", 23},   {u"ch", 24},      {u"cosh", 24},    {u"th", 25},
    {u"tanh", 25},   {u"cth", 26},    {u"coth", 26},    {u"heaviside", 27}, {u"h", 27},
};

// Parentheses and function arguments nest the parser's recursion, and a long
// chain of operators deepens the tree that evaluation walks recursively:
// both are bounded so that no formula can exhaust the stack.
constexpr int kMaxNesting = 500;
// Each binary operator adds one level above its deeper operand, so about 5000 chained "+" reach
// this limit. MakeNode then throws a plain Exception, which passes the parser's catches and ends
// in SetFormula.
constexpr int kMaxTreeDepth = 5000;

const char16_t* const SInvalidOp = u"Invalid floating point operation";
const char16_t* const SZeroDivide = u"Floating point division by zero";
const char16_t* const SOverflow = u"Floating point overflow";

// Parse and division errors: raised as the platform's base exception, and
// told apart from other failures only inside the parser.
class ECalcExpressError : public Exception {
 public:
  using Exception::Exception;
};

bool IsDigit(Char c) { return c >= u'0' && c <= u'9'; }
bool IsIdentStart(Char c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool IsIdentChar(Char c) { return IsIdentStart(c) || IsDigit(c); }

// The number text with sep as decimal separator; 0 when it is no number.
long double ReadNumber(StringView text, Char sep) {
  // Builds an ASCII copy for std::from_chars with the separator turned into ".", so with "," as
  // separator "3,5" reads as 3.5. A non-ASCII character, a partial parse or an out-of-range value
  // such as "1e5000" gives 0.
  std::string a;
  a.reserve(text.size());
  for (Char c : text) {
    if (c == sep) a += '.';
    else if (c < 128) a += static_cast<char>(c);
    else return 0;
  }
  long double v = 0;
  const auto r = std::from_chars(a.data(), a.data() + a.size(), v);
  if (r.ec != std::errc() || r.ptr != a.data() + a.size() || !std::isfinite(v)) return 0;
  return v;
}

// C++ arithmetic gives INF or NaN where the original platform raised.
long double Checked(long double r, long double a, long double b = 1) {
  // Infinity counts as a zero division only when an operand is 0. For example, 0^-1 raises
  // EZeroDivide, while an overflowing product raises EOverflow. One-operand callers pass b = 1 so
  // that only a counts.
  if (std::isnan(r)) throw EInvalidOp(SInvalidOp);
  if (std::isinf(r)) {
    if (a == 0 || b == 0) throw EZeroDivide(SZeroDivide);
    throw EOverflow(SOverflow);
  }
  return r;
}

long double Exp(long double x) {
  // Raises as soon as e^x overflows, so sh, ch, th and cth fail with EOverflow for large |x|
  // instead of producing infinity.
  const long double r = std::exp(x);
  if (std::isinf(r)) throw EOverflow(SOverflow);
  return r;
}

long double Function(int kind, long double x) {
  switch (kind) {
    case 10: return std::cos(x);
    case 11: return std::sin(x);
    case 12: return std::tan(x);
    // tan(0) is 0, so ctg(0) computes 1/0 = infinity and Checked, seeing the zero tan, raises
    // EZeroDivide.
    case 13: return Checked(1 / std::tan(x), std::tan(x));
    case 14: return std::fabs(x);
    case 15: return x < 0 ? -1 : (x > 0 ? 1 : 0);
    case 16: return std::sqrt(x);
    case 17: return std::log(x);
    case 18: return Exp(x);
    case 19: return std::asin(x);
    case 20: return std::acos(x);
    case 21: return std::atan(x);
    case 22: return std::numbers::pi_v<long double> / 2 - std::atan(x);
    case 23: return (Exp(x) - Exp(-x)) / 2;
    case 24: return (Exp(x) + Exp(-x)) / 2;
    case 25: return (Exp(x) - Exp(-x)) / (Exp(x) + Exp(-x));
    case 26: return (Exp(x) + Exp(-x)) / (Exp(x) - Exp(-x));
    case 27: return x >= 0 ? 1 : 0;
    default: return 0;
  }
}

}  // namespace

struct TCalcExpress::TNode {
  int Kind = 0;
  String Text;  // the number literal, the variable's value or index, the function name
  long double Value = 0;
  int Depth = 1;
  std::unique_ptr<TNode> Left, Right;
};

TCalcExpress::TCalcExpress(TComponent* AOwner, const TFormatSettings& aFormatSettings)
    : TComponent(AOwner), FVariables(std::make_unique<TStrings>()), FormatSettinsInt(aFormatSettings) {
  // Parsing "0" leaves a one-leaf tree, so Calc works before any formula is set.
  SetFormula(u"0");
}

TCalcExpress::~TCalcExpress() = default;

void TCalcExpress::SetVariables(const TStrings& value) {
  FVariables->Clear();
  FVariables->Assign(value);
  FVariables->SetCaseSensitive(false);
  // Leaves hold values or indices looked up at parse time, so the stored formula must be parsed
  // again for a new list to take effect.
  SetFormula(FFormula);
}

// ---- Parsing ----

void TCalcExpress::SetFormula(StringView value) {
  const String text(value);
  Tree.reset();
  fErr = false;
  FFormula = LowCase(text);
  PrevLex = lxEnd;
  Curlex = lxEnd;
  fPos = 1;
  Bc = 0;
  try {
    TNodePtr t = Expression();
    // An unclosed "(" leaves Bc above 0, and a stray ")" drives it below 0; in either case no tree
    // is stored. For example, "(1+2" ends with Bc = 1.
    if (Bc == 0 && !fErr) Tree = std::move(t);
  } catch (const Exception& e) {
    fErr = true;
    if (ErrText.empty()) ErrText = u"\r\n";
    ErrText += u"Init " + text + u"\r\n" + e.Message();
  }
}

void TCalcExpress::Error(const String& aMessage) {
  fErr = true;
  ErrText = FFormula + u" Error:" + aMessage;
  throw ECalcExpressError(ErrText);
}

void TCalcExpress::PositionError() {
  // Lex has already stepped past the offending character, so it sits at fPos - 1. In "1#2" the "#"
  // repeats the number token, Expression finds no operator after the term, and the message names
  // position 2 and character "#".
  const int p = fPos - 1;
  String c;
  if (p >= 1 && p <= static_cast<int>(FFormula.size())) c = FFormula[static_cast<size_t>(p - 1)];
  Error(u"chybný znak(pozice " + IntToStr(p) + u" znak " + c + u")");
}

void TCalcExpress::Lex() {
  const int len = static_cast<int>(FFormula.size());
  auto at = [&](int pos) -> Char { return pos >= 1 && pos <= len ? FFormula[static_cast<size_t>(pos - 1)] : Char(0); };
  while (fPos <= len && at(fPos) == u' ') ++fPos;
  int kind;
  fLexText.clear();
  const Char c = at(fPos);
  if (fPos > len) {
    kind = lxEnd;
  } else if (IsDigit(c) || (c == u'-' && IsDigit(at(fPos + 1)) && (Curlex == lxEnd || Curlex == lxOpen))) {
    // A "-" directly before a digit joins the number only at the start or after "(", since Curlex
    // still holds the previous token. So "-2*3" reads -2 as one literal, while in "1-2" the minus
    // stays an operator.
    ScanNumber();
    kind = lxNumber;
  } else if (IsIdentStart(c)) {
    ScanIdentifier();
    kind = lxVariable;
    for (const auto& f : kFunctions)
      if (fLexText == f.name) kind = f.kind;
  } else {
    ++fPos;
    switch (c) {
      case u'(': kind = lxOpen; break;
      case u')': kind = lxClose; break;
      case u'+': kind = lxPlus; break;
      case u'-': kind = lxMinus; break;
      case u'*': kind = lxMul; break;
      case u'/': kind = lxDiv; break;
      case u'^': kind = lxPower; break;
      default: kind = Curlex; break;  // fails in the grammar
    }
  }
  PrevLex = Curlex;
  Curlex = kind;
}

void TCalcExpress::ScanNumber() {
  const int len = static_cast<int>(FFormula.size());
  auto at = [&](int pos) -> Char { return pos <= len ? FFormula[static_cast<size_t>(pos - 1)] : Char(0); };
  auto notANumber = [&]() { Error(u"znak " + (fPos <= len ? String(1, at(fPos)) : String()) + u" není číslo"); };
  const int start = fPos;
  if (at(fPos) == u'-') ++fPos;
  while (IsDigit(at(fPos))) ++fPos;
  if (fPos <= len && at(fPos) == FormatSettinsInt.DecimalSeparator) {
    ++fPos;
    if (!IsDigit(at(fPos))) notANumber();
    while (IsDigit(at(fPos))) ++fPos;
  }
  // An "e" right after the digits always starts an exponent. So "2e" fails as incomplete,
  // "2exp(1)" fails at "x", and the product must be written "2*exp(1)".
  if (at(fPos) == u'e' || at(fPos) == u'E') {
    ++fPos;
    if (fPos > len) Error(u"neúplná hodnota");
    if (at(fPos) == u'+' || at(fPos) == u'-') ++fPos;
    if (!IsDigit(at(fPos))) notANumber();
    while (IsDigit(at(fPos))) ++fPos;
  }
  fLexText = FFormula.substr(static_cast<size_t>(start - 1), static_cast<size_t>(fPos - start));
}

void TCalcExpress::ScanIdentifier() {
  const int start = fPos;
  while (fPos <= static_cast<int>(FFormula.size()) && IsIdentChar(FFormula[static_cast<size_t>(fPos - 1)])) ++fPos;
  fLexText = FFormula.substr(static_cast<size_t>(start - 1), static_cast<size_t>(fPos - start));
}

TCalcExpress::TNodePtr TCalcExpress::MakeNode(int aKind, TNodePtr aLeft, TNodePtr aRight) {
  auto n = std::make_unique<TNode>();
  n->Kind = aKind;
  n->Depth = 1 + std::max(aLeft ? aLeft->Depth : 0, aRight ? aRight->Depth : 0);
  if (n->Depth > kMaxTreeDepth) throw Exception(u"Formula too long");
  n->Left = std::move(aLeft);
  n->Right = std::move(aRight);
  return n;
}

void TCalcExpress::EnterBracket() {
  if (Bc >= kMaxNesting) throw Exception(u"Formula nested too deeply");
  ++Bc;
}

// A number or a variable at the current token.
TCalcExpress::TNodePtr TCalcExpress::Leaf() {
  // In the value mode Text gets the variable's value text and Value its number, 0 when absent. In
  // the name mode both hold the index in Variables; an unknown name gives -1, which Eval rejects.
  auto n = std::make_unique<TNode>();
  n->Kind = Curlex;
  if (Curlex == lxNumber) {
    n->Text = fLexText;
    n->Value = ReadNumber(n->Text, FormatSettinsInt.DecimalSeparator);
  } else if (fCalcExpressType == cetUseVariableValues) {
    const int i = FVariables->IndexOfName(fLexText);
    if (i >= 0) n->Text = FVariables->ValueFromIndex(i);
    n->Value = StrToFloatInvDef(n->Text, 0);
  } else {
    const int i = FVariables->IndexOfName(fLexText);
    n->Text = IntToStr(i);
    n->Value = i;
  }
  return n;
}

// Expression: term, then any number of ("+" | "-") term, ended by ")" or the
// end of the formula.
TCalcExpress::TNodePtr TCalcExpress::Expression() {
  try {
    TNodePtr left = Term();
    // Operators associate to the left, so 1-2-3 is (1-2)-3. A ")" stays the current token, and the
    // Factor that opened the bracket reads past it.
    for (;;) {
      if (Curlex == lxPlus || Curlex == lxMinus) {
        const int op = Curlex;
        TNodePtr right = Term();
        left = MakeNode(op, std::move(left), std::move(right));
      } else if (Curlex == lxClose) {
        --Bc;
        return left;
      } else if (Curlex == lxEnd) {
        return left;
      } else {
        PositionError();
      }
    }
  } catch (const ECalcExpressError&) {
    return nullptr;
  }
}

// Term: an optional sign right after the start or "(", then factor, then any
// number of ("*" | "/") factor. The sign negates the whole term.
TCalcExpress::TNodePtr TCalcExpress::Term() {
  try {
    Lex();
    bool negate = false;
    // Accepts a sign only after the start or "(". So "(-x)" parses, while "1+-2" fails with "první
    // musí být operand".
    if (PrevLex < lxClose) {
      if (Curlex == lxMinus) {
        negate = true;
        Lex();
      } else if (Curlex == lxPlus) {
        Lex();
      }
    }
    TNodePtr left = Factor();
    while (Curlex == lxMul || Curlex == lxDiv) {
      const int op = Curlex;
      Lex();
      TNodePtr right = Factor();
      left = MakeNode(op, std::move(left), std::move(right));
    }
    // The sign covers the whole term, so "-x*y" is -(x*y) and "-x^2" is -(x^2).
    if (negate) left = MakeNode(lxNegate, std::move(left), nullptr);
    return left;
  } catch (const ECalcExpressError&) {
    return nullptr;
  }
}

// Factor: "(" expression, a number, a variable or function "(" expression,
// then any number of "^" exponent, where the exponent is a number or a
// variable, optionally in parentheses.
TCalcExpress::TNodePtr TCalcExpress::Factor() {
  try {
    TNodePtr n;
    if (Curlex == lxOpen) {
      EnterBracket();
      n = Expression();
    } else if (Curlex == lxNumber || Curlex == lxVariable) {
      n = Leaf();
    } else if (Curlex >= lxFirstFunction && Curlex <= lxLastFunction) {
      const int fn = Curlex;
      Lex();
      if (Curlex != lxOpen) Error(u"není to funkce");
      EnterBracket();
      n = MakeNode(fn, Expression(), nullptr);
    } else {
      Error(u"první musí být operand");
    }
    // Moves past the operand, or past the ")" where Expression stopped, so the power loop sees the
    // next token.
    Lex();
    while (Curlex == lxPower) {
      Lex();
      const bool paren = Curlex == lxOpen;
      if (paren) Lex();
      // The exponent is one number or variable, optionally in parentheses: "2^(3)" parses,
      // "2^(1+1)" fails. Powers nest to the left, so 2^3^2 is (2^3)^2 = 64.
      if (Curlex != lxNumber && Curlex != lxVariable) Error(u"očekávám hodnotu nebo číslo");
      n = MakeNode(lxPower, std::move(n), Leaf());
      if (paren) {
        Lex();
        if (Curlex != lxClose) Error(u"neukončená závorka");
      }
      Lex();
    }
    return n;
  } catch (const ECalcExpressError&) {
    return nullptr;
  }
}

// ---- Evaluation ----

long double TCalcExpress::Eval(const TNode* aNode, TArrayOfExtended args) {
  const int k = aNode->Kind;
  switch (k) {
    case lxNumber:
      return aNode->Value;
    case lxVariable:
      // Value is the index Leaf stored. An index outside args, including -1 for an unknown name,
      // raises ERangeError.
      if (fCalcExpressType == cetUseVariableNames) {
        const long double i = aNode->Value;
        if (i < 0 || i >= static_cast<long double>(args.size())) throw ERangeError(u"Variable index out of range");
        return Checked(args[static_cast<size_t>(i)], 1);
      }
      return Checked(aNode->Value, 1);
    case lxDiv: {
      // The divisor is evaluated first, so a zero divisor is reported before the dividend is
      // evaluated. Error also sets fErr and ErrText here, while Tree stays in place.
      const long double r = Eval(aNode->Right.get(), args);
      if (r == 0) Error(u"dělení nulou");
      const long double l = Eval(aNode->Left.get(), args);
      return Checked(l / r, l, r);
    }
    case lxPlus:
    case lxMinus:
    case lxMul:
    case lxPower: {
      const long double l = Eval(aNode->Left.get(), args);
      const long double r = Eval(aNode->Right.get(), args);
      if (k == lxPlus) return Checked(l + r, l, r);
      if (k == lxMinus) return Checked(l - r, l, r);
      if (k == lxMul) return Checked(l * r, l, r);
      return Checked(std::pow(l, r), l, r);
    }
    case lxNegate:
      return -Eval(aNode->Left.get(), args);
    default: {
      // Only function nodes reach here, with the argument in Left. ln(0) gives -infinity with a
      // zero argument and so EZeroDivide; sqrt(-1) gives NaN and so EInvalidOp.
      const long double x = Eval(aNode->Left.get(), args);
      return Checked(Function(k, x), x);
    }
  }
}

void TCalcExpress::Calc(TArrayOfExtended args, long double& res) {
  if (!Tree) throw Exception(u"No formula to evaluate");
  // res is written only when Eval returns; on any exception it keeps its previous value.
  res = Eval(Tree.get(), args);
}

bool TCalcExpress::CalcEasy(TArrayOfExtended args, long double& res) {
  try {
    Calc(args, res);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace zt
