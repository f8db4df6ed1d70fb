// The formula evaluator: an arithmetic formula (the four operations, powers,
// parentheses, named functions, numbers with exponents, variables) parsed
// once into a tree and evaluated in extended precision. Its Czech messages
// are part of the interface: the template joiner logs them.
#pragma once
#include <memory>
#include <span>

#include "ZTComponent.h"
#include "ZTException.h"
#include "ZTFormatSettings.h"
#include "ZTString.h"
#include "ZTStringList.h"

namespace zt {

enum TCalcExpressType { cetUseVariableNames, cetUseVariableValues };

using TArrayOfExtended = std::span<const long double>;

class TCalcExpress : public TComponent {
 public:
  TCalcExpress(TComponent* AOwner, const TFormatSettings& aFormatSettings);
  ~TCalcExpress() override;
  String ClassName() const override { return u"TCalcExpress"; }

  // Variable names are matched ignoring case. In the value mode each
  // variable is replaced by its value text while the formula is parsed (a
  // missing or non-numeric value counts as 0); in the name mode a variable
  // stands for the argument at its index in Variables.
  TCalcExpressType CalcExpressType() const { return fCalcExpressType; }
  void SetCalcExpressType(TCalcExpressType value) { fCalcExpressType = value; }

  // The formula as parsed (lower-cased). Writing it parses; a failure sets
  // fErr and ErrText and leaves no tree.
  const String& Formula() const { return FFormula; }
  void SetFormula(StringView value);

  // name=value lines. Writing copies them and parses the formula again;
  // the list itself may be filled before the formula is written.
  TStrings& Variables() { return *FVariables; }
  void SetVariables(const TStrings& value);

  // Raises on failure: the Czech message of a parse or division error (as
  // ErrText), EInvalidOp, EZeroDivide or EOverflow for a result that is no
  // finite number.
  void Calc(TArrayOfExtended args, long double& res);
  // Calc, false on any exception of the platform's base class.
  bool CalcEasy(TArrayOfExtended args, long double& res);

  bool fErr = false;
  // The formula + " Error:" + the message of the last failure; a new parse
  // does not clear it.
  String ErrText;

 private:
  struct TNode;
  using TNodePtr = std::unique_ptr<TNode>;

  void Lex();
  void ScanNumber();
  void ScanIdentifier();
  TNodePtr Expression();
  TNodePtr Term();
  TNodePtr Factor();
  TNodePtr Leaf();
  TNodePtr MakeNode(int aKind, TNodePtr aLeft, TNodePtr aRight);
  void EnterBracket();
  [[noreturn]] void Error(const String& aMessage);
  [[noreturn]] void PositionError();
  long double Eval(const TNode* aNode, TArrayOfExtended args);

  TCalcExpressType fCalcExpressType = cetUseVariableNames;
  int Bc = 0;
  int PrevLex = 0;
  int Curlex = 0;
  int fPos = 1;
  String fLexText;
  String FFormula;
  TNodePtr Tree;
  std::unique_ptr<TStrings> FVariables;
  bool FDefaultNames = false;
  TFormatSettings FormatSettinsInt;
};

}  // namespace zt
