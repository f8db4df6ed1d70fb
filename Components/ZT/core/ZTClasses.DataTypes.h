// Value objects that know whether they were set: the text form of a value,
// its data state, and a typed holder that tells a listener before it changes.
#pragma once
#include <cstdint>
#include <functional>

#include "ZTClassesBase.h"
#include "ZTException.h"
#include "ZTObject.h"
#include "ZTSet.h"
#include "ZTString.h"
#include "ZTTypes.h"

namespace zt {

enum TDataObjOpt { odoSetTextBadValException };
using TDataObjOpts = TSet<TDataObjOpt>;

// Data objects are made with MakeObj: Clear runs once construction is done.

class TObjDataCustom : public TObject {
 public:
  String ClassName() const override { return u"TObjDataCustom"; }

  TZTDataState datastate = xdsNone;
  TDataObjOpts DataObjOpts;

  virtual void SetTextValue(const String& value) = 0;
  virtual String GetText() const = 0;
  virtual void Clear() { datastate = xdsNone; }
  virtual void AfterConstruction() { Clear(); }

  String Text() const { return GetText(); }
  // Raises "Error Bad Value <value>" when asked to and the value did not take.
  void SetText(const String& value);

  bool IsSet() const { return datastate != xdsNone; }
  bool IsSetOKOrNull() const { return datastate == xdsOK || datastate == xdsNullOrNonText; }
  bool IsSetOKNotNull() const { return datastate == xdsOK; }
  bool IsTextNotEmpty() const { return !GetText().empty(); }
  bool IsTextEmpty() const { return GetText().empty(); }
  bool IsTextTrimEmpty() const;

  String TextDef(const String& fDefault) const { return datastate == xdsOK ? GetText() : fDefault; }
  void SetVarIfSet(String& value) const {
    if (datastate == xdsOK) value = GetText();
  }
  void SetVarIfSet(TStringAndSetRec& value) const {
    if (datastate == xdsOK) value.SetData(GetText());
  }

  bool MatchSource(const TObjDataCustom& asource) const;
  bool MatchSourceText(const TObjDataCustom& asource, bool aignorecase) const;
};

enum TDataObjNotifyAction { dnaBeforeChange };

template <typename T>
using TDataObjNotify = std::function<void(TObject* aSender, TDataObjNotifyAction aAction, const T& aValue)>;

template <typename T>
class TObjDataCustomType : public TObjDataCustom {
 public:
  String ClassName() const override { return u"TObjDataCustomType"; }

  TDataObjNotify<T> OnNotifyAction;

  const T& Data() const { return fData; }
  void SetData(const T& Value) {
    Notify(dnaBeforeChange, Value);
    fData = Value;
    datastate = xdsOK;
  }

  void Clear() override {
    Notify(dnaBeforeChange, fData);
    TObjDataCustom::Clear();
    fData = T{};
  }
  virtual void DoNotify(TDataObjNotifyAction /*aAction*/, const T& /*aValue*/) {}
  virtual void Assign(const TObjDataCustomType<T>& asource) {
    Notify(dnaBeforeChange, asource.fData);
    datastate = asource.datastate;
    fData = asource.fData;
  }

 protected:
  T fData{};

  void Notify(TDataObjNotifyAction aAction, const T& aValue) {
    DoNotify(aAction, aValue);
    if (OnNotifyAction) OnNotifyAction(this, aAction, aValue);
  }
};

// A 64-bit counter value. Its text is the value read as signed (values from
// 2^63 up come out negative); setting text parses an unsigned number.
enum TDataCounterValueAction { dcvaInc, dcvaDec, dcvaSetZero };

class TObjUInt64 : public TObjDataCustomType<uint64_t> {
 public:
  String ClassName() const override { return u"TObjUInt64"; }

  void SetTextValue(const String& value) override;
  String GetText() const override;

  // Wrap at the 64-bit bounds; the listener sees the new value first.
  uint64_t Inc();
  uint64_t Dec();
  // dcvaSetZero stores 0 without notifying and keeps the state.
  void CounterValueAction(TDataCounterValueAction aValueAction);
  bool IsSetNonZero() const { return datastate != xdsNone && fData != 0; }
};

}  // namespace zt
