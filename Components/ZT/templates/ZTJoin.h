// The template joiner: fills a text template with values. Placeholders
// stand between two delimiters (by default "%"): %name%, %name*default%,
// %name*default*prefix*suffix*override% and any of them with "#" and a
// value format; "%@command#parameters%" runs a built-in command (date, hex,
// GUID, date difference, formula, runtime conversions). Values come from
// events, an XML data text, an XML node and name=value lists, in that
// order; a placeholder without a value stays in the text. A joined text
// longer than its template by more than TemplateSizeLimit characters ends
// the join with ERangeError, as a format error does.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "ZTFormating.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTStringList.h"
#include "ZTTextProc.h"
#include "ZTXMLBase.h"

namespace zt {

enum TJoinDataOption {
  jdoDecodeHTML,                     // 1
  jdoReplaceNonExistingWithDefault,  // 2
  jdoReplaceNonExistingAll,          // 4
  jdoReplaceProcOnEnd,               // 8: "%%" becomes "%" at the end
  jdoMultiProcess,                   // 16: further passes over values that hold placeholders
  jdoUseRawGetField,                 // 32
  jdoUnescapeBackslash,              // 64
  jdoProcessIfDefs,                  // 128: "{$if" blocks first
};
using TJoinDataOptions = TSet<TJoinDataOption>;

enum TProcessIfDefsJDMode { pidmStdOnly, pidmjdStdAndMsg, pidmjdUseGetFmt };

class TJoinData;
using TFmtValueGetValue = std::function<void(TJoinData* Sender, TFmtValueSet* FmtValueSet, String& fValue,
                                             bool& ReplaceValue, bool& StopGetValue)>;
using TFmtValueGetValueObj = TFmtValueGetValue;
using TFmtValuePrepareValue =
    std::function<void(TJoinData* Sender, TFmtValueSet* FmtValueSet, String& fValue, bool& ReplaceValue)>;

class TJoinData : public TObject {
 public:
  TJoinData();
  ~TJoinData() override;
  String ClassName() const override { return u"TJoinData"; }

  void ClearEvents();
  void ClearData();

  String Delimiter = u"%";
  TObject* UserObj = nullptr;
  // A TStringList or a TStringListObj of name=value lines.
  TObject* ValueListLink1 = nullptr;
  TStrings* ValueListLink2 = nullptr;
  TStrings* ValueListLink3 = nullptr;
  // name=value lines for the "@" commands.
  TObject* ValuesListZavinac = nullptr;
  IXMLNode XMLNodeLink = nullptr;
  const String* XMLDataLink = nullptr;
  const String* SelfValueLink = nullptr;
  TJoinDataOptions JoinDataOptions;
  TFmtValueGetValue OnGetValue;
  TFmtValueGetValueObj OnGetValueObj;
  TFmtValuePrepareValue OnPrepareValue;
  void* GetValueData = nullptr;
  TProcessIfDefsJDMode ProcessIfDefsJDMode = pidmStdOnly;
  TFmtValueOptions FmtValueOptions;

  TFmtValueSet& FmtValueSet() const { return *fFmtValueSet; }

  String JoinData(const String& msg);
  // The events, then GetValueStd, for the placeholder in FmtValueSet.
  void GetValue(String& value, bool& found);

 protected:
  virtual void GetValueStd(String& value, bool& found);

 private:
  void ReadFmtOptions();
  String ProcessIfDefs(const String& text);
  String JoinPass(const String& text);
  void ProcessTextEnd(String& work);
  bool GetFmtValue(String& value);
  bool ProcessZavinac(String& value);
  bool RunZavinacCmd(String& value, const String& xml);
  TDateTime TwoCmdDateValue(const String& name, const String& xml);

  // The lines of a name=value list by name (defined in the .cpp).
  struct TListIndex;
  bool ValueFromList(const TObject* list, const String& name, String& value);
  TListIndex& IndexOf(const TStringList& list);

  std::unique_ptr<TFmtValueSet> fFmtValueSet;
  // With jdoMultiProcess, the names whose values came from the data in this
  // join: a chain of values that hold placeholders never needs more passes
  // than one per name. Names that only count as found by the options are not
  // data and do not count.
  std::unordered_set<String> fDataNames;
  bool fValueFromData = false;
  // The longest text this join may make.
  int64_t fTextLimit = 0;
  // Built on the first look-up in a join, dropped when the join ends.
  std::vector<std::unique_ptr<TListIndex>> fListIndexes;
};

// The "{$if" directive processor of a joiner: names are looked up as the
// joiner looks up placeholders.
class TProcessIfDefsJD : public TProcessIfDefFmtCustom {
 public:
  String ClassName() const override { return u"TProcessIfDefsJD"; }

  TJoinData* aJoinDataLink = nullptr;
  TProcessIfDefsJDMode ProcessIfDefsJDMode = pidmStdOnly;

 protected:
  void GetIfDefValue(const String& aName, String& aValue, bool& aFound) override;
};

void JoinTemplateDataEx(const String& msg, const String& xml, TObject* list, String& result, const String& delimiter,
                        const TFmtValuePrepareValue& OnPrepareValue, const TFmtValueGetValueObj& OnGetValueObj,
                        const TFmtValueGetValue& OnGetValue, TJoinDataOptions options);
void JoinTemplateData(const String& msg, const String& xml, TObject* list, String& result,
                      TJoinDataOptions options = {});

// A TStringList or TStringListObj; false for anything else or nullptr.
bool ValueByNameFromList(const TObject* list, const String& name, String& value);

// Evaluates a formula over the variables (name=value lines) and the child
// elements of the XML data's document element; with aJoin, %name% in the
// formula first becomes the value in parentheses. A formula error is
// logged with code 127 and gives false.
bool CalcFormula(const String& formula, long double& r, const TStrings* variables, bool aJoin, const String& xml);
long double CalcFormulaDef(const String& formula, const TStrings* variables, const String& xml, bool aJoin,
                           long double aDefault);

// An OnPrepareValue handler: a non-empty value goes into parentheses.
void WrapValueInParens(TJoinData* Sender, TFmtValueSet* FmtValueSet, String& fValue, bool& ReplaceValue);

}  // namespace zt
