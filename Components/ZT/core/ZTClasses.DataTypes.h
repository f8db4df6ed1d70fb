// Value objects that know whether they were set: the text form of a value,
// its data state, and a typed holder that tells a listener before it changes.
#pragma once
#include <cstdint>
#include <functional>

#include "ZTException.h"
#include "ZTObject.h"
#include "ZTString.h"

namespace zt {

// pending: ZTTypes.TZTDataState
enum TZTDataState { xdsNone, xdsOK, xdsNullOrNonText, xdsBadValue };

enum TDataObjOpt : uint32_t { odoSetTextBadValException = 1u << 0 };
using TDataObjOpts = uint32_t;

class TObjDataCustom : public TObject {
 public:
  TObjDataCustom() { ClearOwn(); }
  String ClassName() const override { return u"TObjDataCustom"; }

  TZTDataState datastate = xdsNone;
  TDataObjOpts DataObjOpts = 0;

  virtual void SetTextValue(const String& value) = 0;
  virtual String GetText() const = 0;
  virtual void Clear() { ClearOwn(); }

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

  bool MatchSource(const TObjDataCustom& asource) const;
  bool MatchSourceText(const TObjDataCustom& asource, bool aignorecase) const;

 private:
  void ClearOwn() { datastate = xdsNone; }
};

enum TDataObjNotifyAction { dnaBeforeChange };

template <typename T>
using TDataObjNotify = std::function<void(TObject* aSender, TDataObjNotifyAction aAction, const T& aValue)>;

template <typename T>
class TObjDataCustomType : public TObjDataCustom {
 public:
  TObjDataCustomType() { ClearOwn(); }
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

 private:
  // At construction nobody listens yet and the hook is the base one.
  void ClearOwn() { fData = T{}; }
};

}  // namespace zt
