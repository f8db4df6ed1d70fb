// Template directives: the splitter that cuts a text into literal runs and
// delimited fields, the token parser, the typed value comparison, and the
// processor of {$if ...}{$else}{$endif} blocks. Values of names come from
// a subclass through an abstract getter.
#pragma once
#include <cstdint>
#include <functional>

#include "ZTClassesBase.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTVariant.h"

namespace zt {

// ---- Token parser ----

enum TTextParserType { tptIdents };
enum TTextParserOption { tpoExactWhiteSpace, tpoDecimalSeparUni };
using TTextParserOptions = TSet<TTextParserOption>;

// A token is a maximal run of characters of one class (identifier, list
// separator, operator); blanks separate tokens and are dropped, so a>=10
// gives "a", ">=", "10".
class TTextParser : public TObject {
 public:
  String ClassName() const override { return u"TTextParser"; }

  TTextParserType TextParserType = tptIdents;
  TTextParserOptions TextParserOptions;

  // Character classes: 0 blank, 1 identifier, 2 list separator, 3 operator.
  int CharClass(Char c) const;
  void Parse(StringView aText, TStrings& fOutput) const;

  struct TToken {
    size_t Start, End;  // 0-based, End exclusive
  };
  std::vector<TToken> Tokens(StringView aText) const;
};

// ---- Operators and typed comparison ----

enum TOperatorType {
  otUnknown,
  otUndefined,
  otNotSame,
  otSameOrBigger,
  otSameOrSmaller,
  otSameAnsi,
  otSame,
  otBigger,
  otSmaller,
  otMask,
  otStartWith,
  otCheckOption,
  otContain,
  otRegEx
};
extern const char16_t* const OperatorTypeNames[14];
// Exact, case-sensitive match with the names; no match gives aDefault.
TOperatorType OperatorTypeFromName(StringView aName, TOperatorType aDefault);

enum TOperatorOpt { ooIgnoreCase, ooNegate };
using TOperatorOpts = TSet<TOperatorOpt>;
// "ignorecase" and "negate" as items of a comma list.
TOperatorOpts OperatorOptsFromText(StringView aText);

enum TValueCompareOption { vcoTryExtended, vcoTryExtendedUni, vcoTryInt64, vcoTryVersion };
using TValueCompareOptions = TSet<TValueCompareOption>;

using TValueCompareGetValueEvent = std::function<void(const String& aValue, bool& afound, Variant& aCondResult)>;
using TValueCompareGetValuesEvent = std::function<void(const String& aValue1, const String& aValue2, bool& afound,
                                                       Variant& aCompareValue1, Variant& aCompareValue2)>;

class TValueCompareBase : public TClassClr {
 public:
  TValueCompareBase() { ClearOwn(); }
  String ClassName() const override { return u"TValueCompareBase"; }
  void Clear() override { ClearOwn(); }

  TValueCompareOptions OptionsComp;
  TValueCompareGetValueEvent OnCompareGetValue;
  TValueCompareGetValuesEvent OnCompareGetValues;

  // The typed value of a text: a number where the options read one,
  // otherwise the text.
  void ValueToVariant(const String& aText, Variant& aValue) const;
  // Values of different types compare as texts; with ooIgnoreCase or "=="
  // as upper-cased texts. Texts compare by UTF-16 code units.
  bool Compare(const String& aVal1, const String& aVal2, TOperatorType aOperType, TOperatorOpts aOperatorOpts) const;

 private:
  void ClearOwn();
};

// ---- Splitter ----

// Cuts a text into rest segments and fields from TextSepBegin through
// TextSepEnd, hands each to its hook and joins what the hooks leave.
class TProcessTextChar : public TClassClr {
 public:
  using TProcessTextEvent = std::function<void(String& aData)>;

  TProcessTextChar() = default;
  String ClassName() const override { return u"TProcessTextChar"; }
  void Clear() override {}

  Char TextSepBegin = u'%';
  Char TextSepEnd = u'%';
  TProcessTextEvent OnProcData;
  TProcessTextEvent OnProcRest;

  void ProcessText(String& aData);
  // The same for a text that stays as it is.
  String ProcessedText(StringView aData);

 protected:
  virtual void ProcRest(String& aData);
  virtual void ProcData(String& aData);
};

// ---- Directives ----

enum TIfDefType { idtNone, idtIf, idtIfDef, idtIfNDef, idtElse, idtEndIf, idtIfEmpty, idtIfNEmpty, idtIfZero, idtIfNZero };

// One directive, parsed from the text between its braces.
class TIfDefData : public TClassClr {
 public:
  TIfDefData() { ClearOwn(); }
  String ClassName() const override { return u"TIfDefData"; }
  void Clear() override { ClearOwn(); }

  TIfDefType IfDefType = idtNone;
  String valuename;
  TOperatorType valoperator = otUnknown;
  TOperatorOpts valoperatoropts;
  // Token 3 of a condition and the tokens that follow it without a blank,
  // so "-5", "*.txt" and a pattern stay whole.
  String compareto;
  TTextParserOptions TextParserOptions;

  void SetFmtFormat(StringView thispiece);

 private:
  void ClearOwn();
};

enum TProcIfState { pisNone, pisSkip, pisDontSkip };
enum TProcessIfDefOption { pidUseFloatUni };
using TProcessIfDefOptions = TSet<TProcessIfDefOption>;

// Resolves {$if}/{$ifdef}/... blocks. Directives do not nest: each one of
// the "$if" family sets the state anew, {$else} toggles it, {$endif} ends
// any block. Braces that hold no directive stay unless skipped.
class TProcessIfDefFmtCustom : public TProcessTextChar {
 public:
  TProcessIfDefFmtCustom();
  String ClassName() const override { return u"TProcessIfDefFmtCustom"; }
  void Clear() override;

  TProcIfState fskip = pisNone;
  TProcessIfDefOptions OptionsIfDef;

  TProcIfState EvaluateIfDef(const TIfDefData& d);

 protected:
  void ProcRest(String& aData) override;
  void ProcData(String& aData) override;
  // The value of a name, and whether the name exists.
  virtual void GetIfDefValue(const String& aName, String& aValue, bool& aFound) = 0;

 private:
  void ClearOwn() { fskip = pisNone; }
};

}  // namespace zt
