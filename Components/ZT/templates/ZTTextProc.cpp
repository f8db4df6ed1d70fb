/*
 * Turns template text into output by resolving {$if ...}{$else}{$endif} directives. ProcessText
 * and ProcessedText split the text into literal runs and fields, then pass each piece to ProcRest
 * or ProcData. In the directive processor, ProcData parses a field with TIfDefData::SetFmtFormat,
 * which tokenizes it with TTextParser and looks up the operator by name. It then evaluates the
 * directive through EvaluateIfDef and TValueCompareBase::Compare. The resulting fskip state is
 * shared with ProcRest, which drops literal runs while skipping. A directive therefore governs
 * only the pieces that come after it, and the state persists until Clear.
 */
#include "ZTTextProc.h"

#include <compare>

#include "ZTClasses.Text.h"
#include "ZTComments.h"
#include "ZTCompatibility.h"
#include "ZTConsts.h"
#include "ZTFormatSettings.h"
#include "ZTFormatingBase.h"
#include "ZTRegEx.h"
#include "ZTRunTime.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTXMLTypes.h"

namespace zt {

// ---- Token parser ----

int TTextParser::CharClass(Char c) const {
  // Characters above 255 count as identifier characters. The comma check comes before the
  // separator test, so with tpoDecimalSeparUni "1,5" stays one token.
  if (c > 255) return 1;
  const bool exact = TextParserOptions.Contains(tpoExactWhiteSpace);
  if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'$' || c == u'%' ||
      c == u'.' || c == u'@' || c == u'_' || (c == u',' && TextParserOptions.Contains(tpoDecimalSeparUni)))
    return 1;
  // Without tpoExactWhiteSpace every control character is blank. With it, only tab through
  // carriage return, space and 160 are blank, and the other control characters fall to class 3.
  if ((c >= 9 && c <= 13) || c == 32 || c == 160 || (!exact && c <= 31)) return 0;
  if (c == u',' || c == u':' || c == u';') return 2;
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 127) || c <= 31)
    return 3;
  return 1;
}

std::vector<TTextParser::TToken> TTextParser::Tokens(StringView aText) const {
  std::vector<TToken> r;
  size_t i = 0;
  while (i < aText.size()) {
    // Blanks only end a run and never form a token. A run also ends where the class changes, so
    // "x<-5" gives "x", "<-", "5", because '-' is an operator character.
    const int cls = CharClass(aText[i]);
    if (cls == 0) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < aText.size() && CharClass(aText[i]) == cls) ++i;
    r.push_back({start, i});
  }
  return r;
}

void TTextParser::Parse(StringView aText, TStrings& fOutput) const {
  for (const TToken& t : Tokens(aText)) fOutput.Add(String(aText.substr(t.Start, t.End - t.Start)));
}

// ---- Operators and typed comparison ----

const char16_t* const OperatorTypeNames[14] = {u"unknown", u"",        u"<>",         u">=",        u"<=",
                                               u"==",      u"=",       u">",          u"<",         u"matchesmask",
                                               u"startwith", u"checkoption", u"contain", u"regex"};

TOperatorType OperatorTypeFromName(StringView aName, TOperatorType aDefault) {
  // The index equals the enum value. The empty name at index 1 maps to otUndefined, so an empty
  // name never yields aDefault.
  for (int i = 0; i < 14; ++i)
    if (aName == OperatorTypeNames[i]) return static_cast<TOperatorType>(i);
  return aDefault;
}

TOperatorOpts OperatorOptsFromText(StringView aText) {
  TOperatorOpts r;
  if (IsInDelimitedList(u"ignorecase", aText, u",")) r.Include(ooIgnoreCase);
  if (IsInDelimitedList(u"negate", aText, u",")) r.Include(ooNegate);
  return r;
}

void TValueCompareBase::ClearOwn() {
  OptionsComp = {};
  OnCompareGetValue = nullptr;
  OnCompareGetValues = nullptr;
}

void TValueCompareBase::ValueToVariant(const String& aText, Variant& aValue) const {
  // A value supplied by the hook wins over every parsing option.
  if (OnCompareGetValue) {
    bool found = false;
    Variant v;
    OnCompareGetValue(aText, found, v);
    if (found) {
      aValue = v;
      return;
    }
  }
  // Version mode skips the float attempts. Otherwise a float parse runs before the int64 one, so
  // where it succeeds an integer text becomes a double.
  if (!OptionsComp.Contains(vcoTryVersion)) {
    double d;
    if (OptionsComp.Contains(vcoTryExtendedUni)) {
      if (TryStrToFloatInv(aText, d)) {
        aValue = d;
        return;
      }
    } else if (OptionsComp.Contains(vcoTryExtended)) {
      if (TryStrToFloat(aText, d, FormatSettings)) {
        aValue = d;
        return;
      }
    }
  } else {
    uint64_t u;
    if (TryVersionTextToInt64(aText, u, 0)) {
      aValue = u;
      return;
    }
  }
  int64_t i;
  if (OptionsComp.Contains(vcoTryInt64) && TryStrToInt64(aText, i)) {
    aValue = i;
    return;
  }
  aValue = aText;
}

namespace {

int KindOf(const Variant& v) {
  if (v.IsNull()) return 0;
  if (v.IsBool()) return 1;
  if (v.IsInteger()) return 2;
  if (v.IsUInt64()) return 3;
  if (v.IsFloat()) return 4;
  return 5;
}

// Both values have the same kind.
std::partial_ordering CompareSameKind(const Variant& a, const Variant& b) {
  switch (KindOf(a)) {
    case 0: return std::partial_ordering::equivalent;
    case 1: return a.AsBool() <=> b.AsBool();
    case 2: return a.AsInteger() <=> b.AsInteger();
    case 3: return a.AsUInt64() <=> b.AsUInt64();
    case 4: return a.AsFloat() <=> b.AsFloat();
    default: return a.AsString() <=> b.AsString();
  }
}

}  // namespace

bool TValueCompareBase::Compare(const String& aVal1, const String& aVal2, TOperatorType aOperType,
                                TOperatorOpts aOperatorOpts) const {
  Variant v1, v2;
  bool found = false;
  // The pair hook can supply both values at once; if it reports nothing found, each text is typed
  // on its own.
  if (OnCompareGetValues) OnCompareGetValues(aVal1, aVal2, found, v1, v2);
  if (!found) {
    ValueToVariant(aVal1, v1);
    ValueToVariant(aVal2, v2);
  }
  // Mixed kinds fall back to texts. For example, double 10 against the text "abc" compares "10"
  // with "abc".
  if (KindOf(v1) != KindOf(v2)) {
    v1 = VarToStrXMLEasy(v1);
    v2 = VarToStrXMLEasy(v2);
  }
  // Upper-casing makes both values texts, so numbers then compare as texts: "9" against "10" is
  // bigger.
  if (aOperatorOpts.Contains(ooIgnoreCase) || aOperType == otSameAnsi) {
    v1 = UpCase(VarToStrXMLEasy(v1));
    v2 = UpCase(VarToStrXMLEasy(v2));
  }
  const String t1 = VarToStrXMLEasy(v1);
  const String t2 = VarToStrXMLEasy(v2);
  // A float NaN is unordered, so every relational operator except otNotSame gives false.
  const std::partial_ordering ord = CompareSameKind(v1, v2);
  bool r;
  switch (aOperType) {
    // Used by "{$if name}" with no operator: true only when nothing is compared against and the
    // value reads as a true boolean.
    case otUndefined: r = t2.empty() && TextToBoolDef(t1, false); break;
    case otNotSame: r = ord != 0; break;
    case otSameOrBigger: r = ord >= 0; break;
    case otSameOrSmaller: r = ord <= 0; break;
    case otSameAnsi:
    case otSame: r = ord == 0; break;
    case otBigger: r = ord > 0; break;
    case otSmaller: r = ord < 0; break;
    case otMask: r = MatchesFileMask(t1, t2); break;
    case otStartWith: r = StartsWithEx(t1, t2, false); break;
    // t2 must be an item of the comma list t1.
    case otCheckOption: r = IsInDelimitedList(t2, t1, u","); break;
    case otContain: r = HasSubStr(t2, t1); break;
    case otRegEx: r = RegExMatchWhole(t2, t1, roNotEmpty); break;
    default: r = false; break;
  }
  // Negation applies last, so an unknown operator with ooNegate yields true.
  return aOperatorOpts.Contains(ooNegate) ? !r : r;
}

// ---- Splitter ----

void TProcessTextChar::ProcRest(String& aData) {
  if (OnProcRest) OnProcRest(aData);
}

void TProcessTextChar::ProcData(String& aData) {
  if (OnProcData) OnProcData(aData);
}

void TProcessTextChar::ProcessText(String& aData) {
  if (aData.empty()) return;
  aData = ProcessedText(aData);
}

String TProcessTextChar::ProcessedText(StringView aData) {
  if (aData.empty()) return String();
  // The older splitter neither restarts a field at a second begin separator
  // nor treats a field that ends the text as a field.
  const bool older = compat_3tq;
  const StringView d = aData;
  const size_t n = d.size();
  String out;
  out.reserve(n);
  auto pass = [&](size_t from, size_t to, bool data) {
    String seg(d.substr(from, to - from));
    if (data) ProcData(seg);
    else ProcRest(seg);
    out += seg;
  };
  bool inField = false;
  size_t segStart = 0;
  for (size_t i = 0; i < n; ++i) {
    const Char c = d[i];
    // The last character always closes the current segment, before any separator test. A field
    // counts as data there only when the text ends on TextSepEnd, so "a%x" ends with the rest
    // segment "%x".
    if (i + 1 == n) {
      pass(segStart, n, inField && c == TextSepEnd && !older);
    } else if (!inField) {
      if (c == TextSepBegin) {
        // A field at position 0 produces no empty rest segment before it.
        if (i != 0) pass(segStart, i, false);
        segStart = i;
        inField = true;
      }
    } else if (c == TextSepEnd) {
      pass(segStart, i + 1, true);
      segStart = i + 1;
      inField = false;
    } else if (c == TextSepBegin && !older) {
      pass(segStart, i, false);
      segStart = i;
    }
  }
  return out;
}

// ---- Directives ----

namespace {

struct DirectiveWord {
  const char16_t* word;
  TIfDefType type;
};
constexpr DirectiveWord kDirectiveWords[] = {
    {u"$if", idtIf},           {u"$ifdef", idtIfDef},   {u"$ifndef", idtIfNDef},
    {u"$ifempty", idtIfEmpty}, {u"$ifnempty", idtIfNEmpty}, {u"$ifzero", idtIfZero},
    {u"$ifnzero", idtIfNZero}, {u"$else", idtElse},     {u"$endif", idtEndIf},
};

}  // namespace

void TIfDefData::ClearOwn() {
  IfDefType = idtNone;
  valuename.clear();
  valoperator = otUnknown;
  valoperatoropts = {};
  compareto.clear();
}

void TIfDefData::SetFmtFormat(StringView thispiece) {
  Clear();
  if (thispiece.empty()) return;
  String word, rest;
  // The directive word is the text before the first space and is matched ignoring case; all that
  // follows is the name or the condition.
  SplitAtFirst(thispiece, word, rest, false, u" ");
  for (const auto& w : kDirectiveWords)
    if (SameText(word, w.word)) IfDefType = w.type;
  switch (IfDefType) {
    case idtIfDef:
    case idtIfNDef:
    case idtIfEmpty:
    case idtIfNEmpty:
    case idtIfZero:
    case idtIfNZero:
      valuename = rest;
      break;
    case idtIf: {
      TTextParser parser;
      parser.TextParserOptions = TextParserOptions;
      const auto tokens = parser.Tokens(rest);
      auto text = [&](size_t from, size_t to) { return rest.substr(from, to - from); };
      if (tokens.size() > 0) valuename = text(tokens[0].Start, tokens[0].End);
      // With fewer than two tokens the empty name selects otUndefined.
      valoperator = OperatorTypeFromName(tokens.size() > 1 ? text(tokens[1].Start, tokens[1].End) : String(), otUnknown);
      if (tokens.size() > 2) {
        size_t last = 2;
        while (last + 1 < tokens.size() && tokens[last + 1].Start == tokens[last].End) ++last;
        compareto = text(tokens[2].Start, tokens[last].End);
      }
      break;
    }
    default:
      break;
  }
}

TProcessIfDefFmtCustom::TProcessIfDefFmtCustom() {
  TextSepBegin = u'{';
  TextSepEnd = u'}';
  // Runs after the separators are set, so a new processor starts outside any block.
  ClearOwn();
}

void TProcessIfDefFmtCustom::Clear() {
  TProcessTextChar::Clear();
  // ProcessText never resets fskip, so a block left open carries into the next text unless Clear
  // runs in between.
  ClearOwn();
}

TProcIfState TProcessIfDefFmtCustom::EvaluateIfDef(const TIfDefData& d) {
  String value;
  bool found = false;
  // A name is looked up only when one was given; otherwise the value is empty and not found.
  if (!d.valuename.empty()) GetIfDefValue(d.valuename, value, found);
  auto choose = [](bool keep) { return keep ? pisDontSkip : pisSkip; };
  switch (d.IfDefType) {
    case idtIf: {
      TValueCompareBase c;
      c.OptionsComp = OptionsIfDef.Contains(pidUseFloatUni) ? TValueCompareOptions{vcoTryExtendedUni, vcoTryInt64}
                                                             : TValueCompareOptions{vcoTryExtended, vcoTryInt64};
      return choose(c.Compare(value, d.compareto, d.valoperator, d.valoperatoropts));
    }
    case idtIfDef: return choose(found);
    case idtIfNDef: return choose(!found);
    case idtIfEmpty: return choose(value.empty());
    case idtIfNEmpty: return choose(!value.empty());
    // An empty or unreadable value reads as 0, so it counts as zero.
    case idtIfZero: return choose(StrToFloatInvDef(value, 0) == 0);
    case idtIfNZero: return choose(StrToFloatInvDef(value, 0) != 0);
    default: return pisNone;
  }
}

void TProcessIfDefFmtCustom::ProcRest(String& aData) {
  if (fskip == pisSkip) aData.clear();
}

void TProcessIfDefFmtCustom::ProcData(String& aData) {
  TIfDefData d;
  if (OptionsIfDef.Contains(pidUseFloatUni)) d.TextParserOptions.Include(tpoDecimalSeparUni);
  // The outer characters are assumed to be the braces and are cut off; a field shorter than two
  // characters stays idtNone.
  if (aData.size() >= 2) d.SetFmtFormat(StringView(aData).substr(1, aData.size() - 2));
  switch (d.IfDefType) {
    case idtElse:
      aData.clear();
      // In pisNone state, outside a block, {$else} changes nothing.
      if (fskip == pisSkip) fskip = pisDontSkip;
      else if (fskip == pisDontSkip) fskip = pisSkip;
      break;
    case idtEndIf:
      aData.clear();
      fskip = pisNone;
      break;
    case idtNone:
      // Braces holding no directive are left as text unless a block is being skipped.
      if (fskip == pisSkip) aData.clear();
      break;
    default:
      aData.clear();
      // A new directive replaces the state without regard to an enclosing block, so nested blocks
      // cannot be represented.
      fskip = EvaluateIfDef(d);
      break;
  }
}

}  // namespace zt
