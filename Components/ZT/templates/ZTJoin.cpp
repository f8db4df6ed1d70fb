/*
 * Fills a text template by replacing each delimited placeholder with a value, then post-processes
 * the whole text. JoinData may first resolve "{$if" blocks through TProcessIfDefsJD, runs JoinPass
 * once, and with jdoMultiProcess repeats passes while values keep bringing placeholders. For each
 * placeholder JoinPass parses the piece into the shared TFmtValueSet. GetFmtValue then asks the
 * events and GetValueStd, or runs an "@" command through RunZavinacCmd, before defaults, formats,
 * prefix and suffix are applied. Lists of the plain TStringList type are searched through hash
 * tables that live for one join, and CalcFormula evaluates expressions, optionally joining
 * variables into them first.
 */
#include "ZTJoin.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "CalcExpress.h"
#include "ZTClassesBase.h"
#include "ZTCompatibility.h"
#include "ZTConsts.h"
#include "ZTDateTimeUtils.h"
#include "ZTEncoding.h"
#include "ZTFormatingBase.h"
#include "ZTLists.h"
#include "ZTLogBase.h"
#include "ZTSysUtils.h"
#include "ZTText.h"
#include "ZTUtils.h"
#include "ZTXML.NodeFinderEx.h"
#include "ZTXMLBase.Text.h"
#include "ZTXMLEnt.h"

namespace zt {

namespace {

// Returns a copy of the piece that GetPiece picks by index from a "$"-separated parameter text;
// the commands below read pieces 1 to 4.
String DollarPiece(const String& text, int index) {
  String r;
  GetPiece(text, u"$", index, r);
  return r;
}

}  // namespace

// ---- Lists and formulas ---------------------------------------------------------

bool ValueByNameFromList(const TObject* list, const String& name, String& value) {
  // A TStringList is tried before a TStringListObj, and either gives the value that IndexOfName
  // finds. Anything else, including nullptr (dynamic_cast then yields nullptr), gives false and
  // leaves value unchanged.
  if (const auto* strings = dynamic_cast<const TStringList*>(list)) {
    const int i = strings->IndexOfName(name);
    if (i < 0) return false;
    value = strings->ValueFromIndex(i);
    return true;
  }
  if (const auto* objs = dynamic_cast<const TStringListObj*>(list)) {
    const int i = objs->IndexOfName(name);
    if (i < 0) return false;
    value = objs->GetValueFromIndex(i);
    return true;
  }
  return false;
}

namespace {

// Every "%%" becomes "%", from left to right, in place: a long text is not
// copied for it.
void CollapseDoublePercent(String& text) {
  // Compacts with a read index r and a write index w ≤ r, starting at the first pair so the text
  // before it is untouched; each pair is read as one "%". E.g. "a%%%b": the pair at 1 writes "%",
  // the lone "%" at 3 is kept, giving "a%%b".
  const size_t first = text.find(u"%%");
  if (first == String::npos) return;
  size_t w = first;
  for (size_t r = first; r < text.size(); ++w) {
    const bool pair = text[r] == u'%' && r + 1 < text.size() && text[r + 1] == u'%';
    text[w] = text[r];
    r += pair ? 2 : 1;
  }
  text.resize(w);
}

// The name part of a line, or nothing (npos) for a line without a separator.
size_t NameEnd(const String& line, Char sep) { return line.find(sep); }

// 64-bit FNV-1a over the UTF-16 units, upper-cased when the list ignores case so that names equal
// under SameName hash alike; the two halves are XORed into 32 bits.
uint32_t HashName(StringView name, bool caseSensitive) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const Char c : name) {
    h ^= caseSensitive ? c : UpCaseChar(c);
    h *= 1099511628211ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Equal names as the list compares them: exactly, or through the full
// upper-case table.
bool SameName(StringView a, StringView b, bool caseSensitive) {
  // Different lengths never match, even ignoring case, because UpCaseChar maps one unit to one
  // unit.
  if (a.size() != b.size()) return false;
  if (caseSensitive) return a == b;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCaseChar(a[i]) != UpCaseChar(b[i])) return false;
  return true;
}

}  // namespace

// An open-addressing table of line numbers keyed by a hash of the names
// under the list's case rule. Only the first line of a name is kept, the
// one the list's own search finds.
struct TJoinData::TListIndex {
  const TStringList* list = nullptr;
  // The list's change count the table was made at: an event may change the
  // list during a join, and the table is made again.
  uint64_t changes = 0;
  bool caseSensitive = false;
  Char sep = u'=';
  struct TSlot {
    int32_t line = -1;  // -1: empty
    uint32_t hash = 0;
  };
  std::vector<TSlot> slots;

  // Rebuilds from scratch. The size is the smallest power of two of at least 16 that is not below
  // 1.5 times the line count, so mask arithmetic works and a third of the slots stay empty, which
  // ends every probe. E.g. 20 lines: 16 < 30, so 32 slots. Lines without the separator are
  // skipped, and a later duplicate name lands on the occupied slot and is dropped.
  void Make() {
    changes = list->Changes();
    caseSensitive = list->CaseSensitive();
    sep = list->NameValueSeparator();
    const int count = list->Count();
    size_t size = 16;
    while (size < static_cast<size_t>(count) + static_cast<size_t>(count) / 2) size *= 2;
    slots.assign(size, TSlot());
    for (int i = 0; i < count; ++i) {
      const String& line = list->Strings(i);
      const size_t end = NameEnd(line, sep);
      if (end == String::npos) continue;
      const StringView name = StringView(line).substr(0, end);
      const uint32_t hash = HashName(name, caseSensitive);
      TSlot& slot = slots[Probe(name, hash)];
      if (slot.line < 0) slot = {i, hash};
    }
  }

  // The slot of the name, or the empty slot where it would go.
  size_t Probe(StringView name, uint32_t hash) const {
    // Linear probing from hash & mask; the stored hash filters out most slots before names are
    // compared. Every stored line has a separator, so NameEnd is never npos here.
    const size_t mask = slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const TSlot& slot = slots[at];
      if (slot.line < 0) return at;
      if (slot.hash != hash) continue;
      const String& line = list->Strings(slot.line);
      if (SameName(StringView(line).substr(0, NameEnd(line, sep)), name, caseSensitive)) return at;
    }
  }

  // The first line of the name, -1 when none has it.
  int Find(StringView name) {
    // The table is made on first use and made again when the list's change count has moved, so
    // lines that an event added or deleted are seen.
    if (slots.empty() || changes != list->Changes()) Make();
    return slots[Probe(name, HashName(name, caseSensitive))].line;
  }
};

// The value is everything after the first separator, so "a=b=c" gives "b=c" for the name "a".
bool TJoinData::ValueFromList(const TObject* list, const String& name, String& value) {
  const auto* strings = dynamic_cast<const TStringList*>(list);
  // A descendant may search its own way.
  if (!strings || typeid(*strings) != typeid(TStringList)) return ValueByNameFromList(list, name, value);
  // Making the table costs less than one search of the list line by line.
  TListIndex& index = IndexOf(*strings);
  const int i = index.Find(name);
  if (i < 0) return false;
  const String& line = strings->Strings(i);
  value = line.substr(NameEnd(line, index.sep) + 1);
  return true;
}

// Linear search over the lists indexed in this join. A new list gets an empty table, which its
// first Find fills. The list's address is the key, so the list must stay alive during the join.
TJoinData::TListIndex& TJoinData::IndexOf(const TStringList& list) {
  for (auto& index : fListIndexes)
    if (index->list == &list) return *index;
  fListIndexes.push_back(std::make_unique<TListIndex>());
  fListIndexes.back()->list = &list;
  return *fListIndexes.back();
}

// Always marks the value as replaced; an empty value stays empty instead of becoming "()".
void WrapValueInParens(TJoinData*, TFmtValueSet*, String& fValue, bool& ReplaceValue) {
  ReplaceValue = true;
  if (!fValue.empty()) fValue = u"(" + fValue + u")";
}

// Variables come from the list, then from the XML children, both into calc.Variables(). With
// aJoin, placeholders are filled from those variables, unknown names are replaced too, and each
// value is parenthesized: "%a%*2" with a=1+2 becomes "(1+2)*2".
bool CalcFormula(const String& formula, long double& r, const TStrings* variables, bool aJoin, const String& xml) {
  TCalcExpress calc(nullptr, FormatSettingsInv);
  calc.SetCalcExpressType(cetUseVariableValues);
  if (variables) calc.SetVariables(*variables);
  if (!xml.empty()) XmlTextChildValuesToStrings(xml, &calc.Variables(), 5, u"", u"name");
  String f = formula;
  if (aJoin) {
    JoinTemplateDataEx(formula, u"", &calc.Variables(), f, u"%", WrapValueInParens, nullptr, nullptr,
                       {jdoDecodeHTML, jdoReplaceNonExistingAll, jdoReplaceProcOnEnd, jdoMultiProcess});
  }
  // An empty formula, before or after joining, gives false without a log entry; only an error that
  // sets fErr is logged.
  bool ok = false;
  if (!f.empty()) {
    calc.SetFormula(f);
    if (!calc.fErr) ok = calc.CalcEasy({}, r);
  }
  if (calc.fErr) {
    LogSender(nullptr, 127, calc.ErrText);
    return false;
  }
  return ok;
}

long double CalcFormulaDef(const String& formula, const TStrings* variables, const String& xml, bool aJoin,
                           long double aDefault) {
  // r is returned only when CalcFormula succeeds, otherwise aDefault.
  long double r = aDefault;
  return CalcFormula(formula, r, variables, aJoin, xml) ? r : aDefault;
}

// ---- The joiner ---------------------------------------------------------------

TJoinData::TJoinData() : fFmtValueSet(MakeObj<TFmtValueSet>()) {
  ClearEvents();
  ClearData();
}

TJoinData::~TJoinData() = default;

void TJoinData::ClearEvents() {
  OnGetValue = nullptr;
  OnGetValueObj = nullptr;
  OnPrepareValue = nullptr;
}

void TJoinData::ClearData() {
  UserObj = nullptr;
  Delimiter = u"%";
  GetValueData = nullptr;
  JoinDataOptions = {};
  ValueListLink1 = nullptr;
  ValueListLink2 = nullptr;
  ValueListLink3 = nullptr;
  ValuesListZavinac = nullptr;
  XMLNodeLink = nullptr;
  XMLDataLink = nullptr;
  SelfValueLink = nullptr;
  ProcessIfDefsJDMode = pidmStdOnly;
  FmtValueOptions = {};
  // The shared placeholder set is emptied too, so a reused joiner keeps nothing parsed in an
  // earlier join.
  fFmtValueSet->Clear();
}

// FmtValueOptions changes only when the XML data has an fmtoptions tag; otherwise the value set
// before the join stays.
void TJoinData::ReadFmtOptions() {
  if (!XMLDataLink) return;
  String options;
  if (XmlGetTagValue(*XMLDataLink, u"fmtoptions", options, u"", false, false, false))
    FmtValueOptions = HasKeepCountDecimals(options);
}

String TJoinData::JoinData(const String& msg) {
  ReadFmtOptions();
  // The limit is set once from the original template and holds across all passes: the output may
  // exceed the template by at most TemplateSizeLimit characters.
  fTextLimit = static_cast<int64_t>(msg.size()) + TemplateSizeLimit;
  // Indexes and counted names belong to a single join, so both start empty.
  fListIndexes.clear();
  fDataNames.clear();
  // The template itself is never copied: a long text costs its pages.
  String withIfDefs;
  const bool ifDefs = (compat_zt76q || JoinDataOptions.Contains(jdoProcessIfDefs)) && PosTextEx(u"{$if", msg) > 0;
  // Directive blocks are resolved before any placeholder, with names looked up through this
  // joiner.
  if (ifDefs) withIfDefs = ProcessIfDefs(msg);
  String result = JoinPass(ifDefs ? withIfDefs : msg);
  // Released before any further pass, so only the current and the previous text are held.
  withIfDefs = String();
  String previous;
  // Another pass while values brought placeholders and changed the text; a
  // value holding its own placeholder would grow without end, so never more
  // passes than names taken from the data.
  for (size_t passes = 1; JoinDataOptions.Contains(jdoMultiProcess) && result.find(Delimiter) != String::npos &&
                          result != previous && passes < 1 + fDataNames.size();
       ++passes) {
    // E.g. with 2 distinct names taken from data, the loop runs while passes < 3, so at most
    // passes 2 and 3 follow the first; names found in later passes raise the bound. It also stops
    // when a pass changes nothing or no delimiter remains.
    previous = std::move(result);
    result = JoinPass(previous);
  }
  fListIndexes.clear();
  return result;
}

// The processor is made per call and given this joiner, so directive names are resolved by
// GetValue with the joiner's events and links.
String TJoinData::ProcessIfDefs(const String& text) {
  TProcessIfDefsJD proc;
  proc.OptionsIfDef = {pidUseFloatUni};
  proc.ProcessIfDefsJDMode = ProcessIfDefsJDMode;
  proc.aJoinDataLink = this;
  return proc.ProcessedText(text);
}

// Fills the joiner's shared value set as the mode asks, then looks the name up; each placeholder
// that JoinPass parses overwrites the set again. E.g. in pidmjdStdAndMsg "#title" is looked up as
// message type with xid "title". Without a joiner, aFound stays as the caller set it.
void TProcessIfDefsJD::GetIfDefValue(const String& aName, String& aValue, bool& aFound) {
  if (!aJoinDataLink) return;
  TFmtValueSet& set = aJoinDataLink->FmtValueSet();
  switch (ProcessIfDefsJDMode) {
    case pidmjdStdAndMsg:
      if (!aName.empty() && aName[0] == u'#') {
        set.FmtValueType = fvtGetMsgType;
        set.xid = aName.substr(1);
      } else {
        set.FmtValueType = fvtStandard;
        set.xid = aName;
      }
      break;
    case pidmjdUseGetFmt:
      set.GetFmtFormat(aName);
      break;
    case pidmStdOnly:
      set.xid = aName;
      break;
  }
  aJoinDataLink->GetValue(aValue, aFound);
}

// copied marks the end of the text already in work; each replaced placeholder appends the gap
// before it and then its value.
String TJoinData::JoinPass(const String& text) {
  String work;
  const size_t dl = Delimiter.size();
  // An empty delimiter finds no placeholders, so only end processing runs.
  if (dl == 0) {
    work = text;
    ProcessTextEnd(work);
    return work;
  }
  // Each placeholder is replaced at its own place: the span between an
  // opening delimiter and the next one in the unchanged text.
  work.reserve(text.size());
  size_t copied = 0;
  size_t search = 0;
  for (;;) {
    const size_t open = text.find(Delimiter, search);
    if (open == String::npos) break;
    const size_t close = text.find(Delimiter, open + dl);
    if (close == String::npos) break;
    // The search resumes after the closing delimiter, so that delimiter is never reused as an
    // opening one: in "%a% b %c%" the pieces are "a" and "c", not " b ".
    search = close + dl;
    const String piece = text.substr(open + dl, close - open - dl);
    // "%%" gives an empty piece and stays in the text; jdoReplaceProcOnEnd can later turn it into
    // "%".
    if (piece.empty()) continue;
    fFmtValueSet->GetFmtFormat(piece);
    String value;
    // A placeholder without a value stays as written, because copied does not move past it.
    if (!GetFmtValue(value)) continue;
    // Checked before appending, so work never grows past fTextLimit.
    CheckTemplateSize(static_cast<int64_t>(work.size() + (open - copied) + value.size()), fTextLimit, u"Joined text");
    work.append(text, copied, open - copied);
    work += value;
    copied = search;
    // Only names truly found in data count toward the pass bound in JoinData.
    if (fValueFromData && JoinDataOptions.Contains(jdoMultiProcess)) fDataNames.insert(fFmtValueSet->xid);
  }
  CheckTemplateSize(static_cast<int64_t>(work.size() + (text.size() - copied)), fTextLimit, u"Joined text");
  work.append(text, copied, String::npos);
  ProcessTextEnd(work);
  return work;
}

// Runs on the result of every pass, not only the last, so with several passes "%%" is collapsed
// and backslashes are unescaped each time.
void TJoinData::ProcessTextEnd(String& work) {
  const TFmtValueRTDData& forText = fFmtValueSet->FmtValueRTD().ForText();
  if (forText.fHasProcessData) forText.ProcessData(work);
  if (JoinDataOptions.Contains(jdoReplaceProcOnEnd)) CollapseDoublePercent(work);
  if (JoinDataOptions.Contains(jdoUnescapeBackslash)) work = UnescapeText(work);
}

// A handler can set stop to end the lookup, even without a value. OnGetValueObj runs only when
// OnGetValue neither found a value nor stopped, and GetValueStd returns at once if an event found
// one.
void TJoinData::GetValue(String& value, bool& found) {
  found = false;
  bool stop = false;
  if (OnGetValue) OnGetValue(this, fFmtValueSet.get(), value, found, stop);
  if (!stop && !found && OnGetValueObj) OnGetValueObj(this, fFmtValueSet.get(), value, found, stop);
  if (!stop) GetValueStd(value, found);
}

// The sources are tried in this order: "_self" (any case) through SelfValueLink, a child of
// XMLNodeLink, the XML data text, then the three lists. The first source that has the name wins.
void TJoinData::GetValueStd(String& value, bool& found) {
  if (found) return;
  const String& xid = fFmtValueSet->xid;
  if (SelfValueLink && SameText(xid, u"_self")) {
    value = *SelfValueLink;
    found = true;
    return;
  }
  if (XMLNodeLink && XmlTryGetChildText(XMLNodeLink, xid, value)) {
    found = true;
    return;
  }
  if (XMLDataLink) {
    String v;
    if (JoinDataOptions.Contains(jdoUseRawGetField))
      found = XmlTextGetField(*XMLDataLink, xid, v, fFmtValueSet->xdef, 3, 0);
    else
      found = XmlGetTagValue(*XMLDataLink, xid, v, fFmtValueSet->xdef, true, false, false);
    if (found) {
      value = v;
      return;
    }
  }
  // A null list or any other list type just gives false.
  for (const TObject* list : {ValueListLink1, static_cast<TObject*>(ValueListLink2), static_cast<TObject*>(ValueListLink3)})
    if (ValueFromList(list, xid, value)) {
      found = true;
      return;
    }
}

// Returns false to leave the placeholder in the text.
bool TJoinData::GetFmtValue(String& value) {
  TFmtValueSet& set = *fFmtValueSet;
  bool found = false;
  // Command names count as data: there are only a few of them.
  fValueFromData = false;
  if (set.FmtValueType == fvtProcessZavinac) {
    found = ProcessZavinac(value);
    fValueFromData = found;
  } else if (!set.xid.empty()) {
    GetValue(value, found);
    fValueFromData = found;
    // A missing name still counts as found with jdoReplaceNonExistingAll, with
    // jdoReplaceNonExistingWithDefault when a default was given, and always for the name "x".
    if (!found)
      found = JoinDataOptions.Contains(jdoReplaceNonExistingAll) ||
              (JoinDataOptions.Contains(jdoReplaceNonExistingWithDefault) && set.HasDefault) ||
              SameText(set.xid, u"x");
    if (found) {
      if (JoinDataOptions.Contains(jdoDecodeHTML)) XmlDecodeEntitiesInPlace(value);
      // An empty value, found or forced, takes the default before the format is applied.
      if (value.empty()) value = set.xdef;
      if (!set.xpar.empty()) ApplyValueFormat(value, set.xpar, set.xdef, FmtValueOptions);
    }
  }
  // OnPrepareValue may change the value or clear found, which then leaves the placeholder in the
  // text.
  if (found && OnPrepareValue) OnPrepareValue(this, &set, value, found);
  if (!found) return false;
  // The override replaces any value, including one produced by a command; prefix and suffix are
  // added only to a non-empty result.
  if (set.valueoverrideifexists != FmtValueNoOverride) value = set.valueoverrideifexists;
  if (!value.empty()) value = set.prefixifnotempty + value + set.suffixifnotempty;
  const TFmtValueRTDData& forValue = set.FmtValueRTD().ForValue();
  if (forValue.fHasProcessData) forValue.ProcessData(value);
  return true;
}

// ---- "@" commands -----------------------------------------------------------------

bool TJoinData::ProcessZavinac(String& value) {
  // A command that throws leaves its placeholder unreplaced instead of ending the join.
  try {
    return RunZavinacCmd(value, XMLDataLink ? *XMLDataLink : String());
  } catch (const Exception&) {
    return false;
  }
}

TDateTime TJoinData::TwoCmdDateValue(const String& name, const String& xml) {
  // NOW (any case) is the current time. Any other name comes from the XML element of that name
  // when the text holds its start tag, and otherwise from ValuesListZavinac.
  if (SameText(name, u"NOW")) return Now();
  String text;
  if (ContainsText(xml, u"<" + name + u">"))
    XmlGetTagValueDef(xml, name, u"", false, text);
  else
    ValueByNameFromList(ValuesListZavinac, name, text);
  return Stamp17ToDateTime(text, 3, true);
}

bool TJoinData::RunZavinacCmd(String& value, const String& xml) {
  const TFmtValueSet& set = *fFmtValueSet;
  const String& par = set.xpar;
  switch (set.ZavinacCmd) {
    case zcUnknown: return false;
    case zc_sys_sys: value = set.xdef; return true;
    case zc_cmd_date: value = FormatDateTime(par, Now()); return true;
    case zc_cmd_hex: value = Hex4ToText(par, u'?'); return true;
    case zc_cmd_hexa: value = HexToTextAnsi(par, u'?'); return true;
    case zc_cmd_guid: value = NewGuidText(0); return true;
    case zc_cmd_two:
      value.clear();
      // Only DATEDIFF is known, and any other "two" command gives an empty text. The difference is
      // piece 4 minus piece 3, formatted by piece 2.
      if (SameText(DollarPiece(par, 1), u"DATEDIFF")) {
        const TDateTime diff =
            TwoCmdDateValue(DollarPiece(par, 4), xml) - TwoCmdDateValue(DollarPiece(par, 3), xml);
        value = FormatDateTime(DollarPiece(par, 2), diff);
      }
      return true;
    case zc_cmd_calc: {
      // The default stands when the formula piece is empty or the formula fails.
      value = set.xdef;
      const String formula = DollarPiece(par, 1);
      if (formula.empty()) return true;
      long double r = std::numeric_limits<long double>::min();
      // Variables are passed only when ValuesListZavinac is a TStrings, and the formula is
      // evaluated without joining.
      const auto* variables = dynamic_cast<const TStrings*>(ValuesListZavinac);
      // A formula that fails keeps the default.
      if (!CalcFormula(formula, r, variables, false, xml)) return true;
      const String layout = DollarPiece(par, 2);
      const String separator = DollarPiece(par, 3);
      // The result becomes text through FormatNumberInvDec(8, ...), then goes through the
      // FMTNUMBER command with the separator and layout from pieces 3 and 2.
      value = FormatNumberCmd(FormatNumberInvDec(8, static_cast<double>(r)), separator + u"$" + layout + u"$FMTNUMBER$1",
                              set.xdef);
      return true;
    }
  }
  return false;
}

// ---- Entry points -------------------------------------------------------------

void JoinTemplateDataEx(const String& msg, const String& xml, TObject* list, String& result, const String& delimiter,
                        const TFmtValuePrepareValue& OnPrepareValue, const TFmtValueGetValueObj& OnGetValueObj,
                        const TFmtValueGetValue& OnGetValue, TJoinDataOptions options) {
  // A local joiner: XMLDataLink points at xml only while this call runs, and the list indexes end
  // with it.
  TJoinData join;
  join.XMLDataLink = &xml;
  join.ValueListLink1 = list;
  join.OnPrepareValue = OnPrepareValue;
  join.OnGetValueObj = OnGetValueObj;
  join.OnGetValue = OnGetValue;
  join.Delimiter = delimiter;
  join.JoinDataOptions = options;
  result = join.JoinData(msg);
}

void JoinTemplateData(const String& msg, const String& xml, TObject* list, String& result, TJoinDataOptions options) {
  JoinTemplateDataEx(msg, xml, list, result, u"%", nullptr, nullptr, nullptr, options);
}

}  // namespace zt
