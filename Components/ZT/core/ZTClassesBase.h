// The three root classes of the framework's settings, state and utility
// classes, and the two value holders that remember whether a value was set.
//
// Defaults live in Clear. A constructor of the "Clear at construction"
// family (TClassClr) calls its own non-virtual ClearOwn() first; its Clear()
// calls the parent's Clear() and then ClearOwn(). The "Clear after
// construction" family (TClassClrAfter) is created through MakeObj, which
// runs AfterConstruction (and so Clear) once the most derived constructor
// has finished.
#pragma once
#include <concepts>
#include <memory>
#include <utility>

#include "ZTException.h"
#include "ZTObject.h"
#include "ZTString.h"

namespace zt {

// Creates an object and then runs its after-construction hook, when it has
// one, as the platform does for every object.
template <class T, class... Args>
std::unique_ptr<T> MakeObj(Args&&... args) {
  auto obj = std::make_unique<T>(std::forward<Args>(args)...);
  if constexpr (requires(T& t) { t.AfterConstruction(); }) obj->AfterConstruction();
  return obj;
}

// Same for objects that are shared between owners.
template <class T, class... Args>
std::shared_ptr<T> MakeSharedObj(Args&&... args) {
  auto obj = std::make_shared<T>(std::forward<Args>(args)...);
  if constexpr (requires(T& t) { t.AfterConstruction(); }) obj->AfterConstruction();
  return obj;
}

// Raised by a Clear that a descendant forgot to override.
[[noreturn]] void AbstractCall(const char* what);

class TClassClr : public TObject {
 public:
  TClassClr() = default;
  String ClassName() const override { return u"TClassClr"; }
  // Puts every field to its default; owned objects are emptied, not freed.
  virtual void Clear() = 0;
};

class TClassClrAfter : public TObject {
 public:
  TClassClrAfter() = default;
  String ClassName() const override { return u"TClassClrAfter"; }
  virtual void Clear() = 0;
  // Runs once every constructor of the chain has finished (see MakeObj).
  virtual void AfterConstruction() { Clear(); }
};

class TClassExcept : public TObject {
 public:
  TClassExcept() = default;
  String ClassName() const override { return u"TClassExcept"; }

  // True: the caller swallows E and returns its failure value; false: the
  // caller raises E again.
  bool ProcessException(const Exception& E, const String& aDescription);

 protected:
  virtual void DoProcessException(const Exception& E, const String& aDescription, bool& aHandled) = 0;
};

// A text that remembers whether it was ever given.
struct TStringAndSetRec {
  String fdata;
  bool fisset = false;

  void Clear() {
    fdata.clear();
    fisset = false;
  }
  void Assign(const TStringAndSetRec& source) {
    fdata = source.fdata;
    fisset = source.fisset;
  }
  // An empty text given here still counts as set.
  void SetData(const String& value) {
    fdata = value;
    fisset = true;
  }
};

// A value that remembers whether it was ever written. Nothing clears it at
// construction: a new holder is 0 and not set.
template <class T>
class TValueAndSetObj : public TObject {
 public:
  TValueAndSetObj() = default;
  String ClassName() const override { return u"TValueAndSetObj"; }

  T data() const { return fdata; }
  void SetData(T value) {
    fdata = value;
    fisset = true;
  }
  bool IsSet() const { return fisset; }
  T GetDataDef(T aDefault) const { return fisset ? fdata : aDefault; }
  void Assign(const TValueAndSetObj& source) {
    fdata = source.fdata;
    fisset = source.fisset;
  }
  void Clear() {
    fisset = false;
    fdata = T{};
  }

 private:
  T fdata{};
  bool fisset = false;
};

// The shared (reference-counted) twin of TClassClrAfter; made with
// MakeSharedObj, which runs Clear once construction is done.
class TInterfacedClassClrAfter : public TObject {
 public:
  TInterfacedClassClrAfter() = default;
  String ClassName() const override { return u"TInterfacedClassClrAfter"; }
  virtual void Clear() = 0;
  virtual void AfterConstruction() { Clear(); }
};

}  // namespace zt
