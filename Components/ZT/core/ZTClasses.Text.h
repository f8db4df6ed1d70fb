// Splitting one line into cells at a separator with a text qualifier, the
// command-line form of it, and a few string-list helpers.
#pragma once
#include <memory>
#include <vector>

#include "ZTSet.h"
#include "ZTStringList.h"
#include "ZTText.h"

namespace zt {

// These options are read in StoreCell and ProcessText. The qualifier step can be switched off or
// made to trim first, and an unquoted NULL can become a NUL string. Empty cells can be dropped,
// either all of them or only the unquoted ones, and values can be trimmed. vtdDontEraseBefore
// makes ProcessText append instead of starting over.
enum TValuesToDataOption {
  vtdDontProcessQualifier,
  vtdDontEraseBefore,
  vtdNullWithoutQuoteAsNullString,
  vtdSkipEmptyNoTextQualCells,
  vtdTrimForCheckTxtQual,
  vtdTrimValues,
  vtdSkipEmpty
};
using TValuesToDataOptions = TSet<TValuesToDataOption>;

// Set for a cell that was read with qualifiers, so GetValueWithTQ can put them back.
enum TDataCellOpt { dcoOldHasTextQual };
using TDataCellOpts = TSet<TDataCellOpt>;

// Makes GetValueEx report an out-of-range index by returning false with empty data.
enum TVTDGetFieldOpt { gfoNoException };
using TVTDGetFieldOpts = TSet<TVTDGetFieldOpt>;

// cgpoIgnorePrefixParams counts only parameters not starting with '-' or '/'. cgpoTextQualIfNeed
// passes the result through QuoteIfNeeded.
enum TCmdGetParOpt { cgpoIgnorePrefixParams, cgpoTextQualIfNeed };
using TCmdGetParOpts = TSet<TCmdGetParOpt>;

class TValuesToDataBase : public TObject {
 public:
  TValuesToDataBase();
  ~TValuesToDataBase() override = default;
  String ClassName() const override { return u"TValuesToDataBase"; }

  virtual void Clear();
  void ProcessText(StringView text);
  void AddValue(StringView value);
  void Delete(int index);
  void SetDataLink(TStringList* aDataLink);
  TStringList* DataLink() const { return fDataLink; }
  // Counts the current data link, so the count of an outside list shows here.
  int Count() const { return fDataLink->Count(); }
  // Turns true on Clear and false once ProcessText receives a non-empty text.
  bool IsEmpty() const { return fIsEmpty; }
  TToTextField& ToTextField() { return *fToTextField; }

  TDataCellOpts GetDataCellOpt(int index) const;
  virtual String GetValue(int index) const;
  virtual String GetValueWithTQ(int index) const;
  bool GetValueEx(int index, String& data, TVTDGetFieldOpts aGetFieldOpts) const;
  bool TryGetValueWithName(StringView aName, String& data) const;
  String ValueStrDef(StringView aName, StringView def) const;
  int ValueIntDef(StringView aName, int def) const;
  String GetSepText() const;
  void FillStrings(TStringList& strings, bool aIncludeTextQualifier) const;
  void FillStrArray(std::vector<String>& strarray, bool aIncludeTextQualifier) const;

  TValuesToDataOptions DataOptions;

 protected:
  virtual String PrepareValue(StringView value);

 private:
  void StoreCell(String cell);

  bool fIsEmpty = false;
  // Holds one entry per cell stored by StoreCell, and Delete keeps it in step with the list.
  std::vector<TDataCellOpts> fDataCellOpts;
  std::unique_ptr<TStringList> intData;
  // Points at intData or at an outside list that this object does not free.
  TStringList* fDataLink;
  std::unique_ptr<TToTextField> fToTextField;
};

class TValuesToData : public TValuesToDataBase {
 public:
  using TValuesToDataBase::TValuesToDataBase;
  String ClassName() const override { return u"TValuesToData"; }
};

// A command line: blank-separated, double-quoted parameters.
class TCommandParams : public TValuesToData {
 public:
  explicit TCommandParams(StringView aParams = u"");
  String ClassName() const override { return u"TCommandParams"; }

  void SetParams(StringView aParams);
  void SetParamsEx(StringView aParams, int aFromIndex);
  void AddParam(StringView aParam) { AddValue(aParam); }
  int GetParamCountEx(bool fIgnorePrefixParams) const;
  String GetParamDef(int Index, TCmdGetParOpts aOpts, StringView adef) const;
  String GetParams(int aFromIndex) const;
};

// String-list helpers.
void FreeStringListObjects(TStringList* aList, bool aClear, bool aFree);
bool TryStringListItem(const TStringList* aList, int aIndex, String& aText);
String StringListItemDef(const TStringList* aList, int aIndex, StringView aDefault);
void StringsToArray(const TStringList& aList, std::vector<String>& aArray);
// Items separated by NUL, the list closed by a second NUL.
void MultiSzToStringList(TStringList& aList, const Char* aBuffer, int aLength);
bool HasWildcardChars(StringView text, bool aIgnoreExclamation);
inline bool IsWildcardMask(StringView text, bool aIgnoreExclamation) { return HasWildcardChars(text, aIgnoreExclamation); }
bool MatchesFileMask(StringView aFileName, StringView aMask);

}  // namespace zt
