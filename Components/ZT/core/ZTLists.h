// Name lists whose values live in objects attached to the lines: a list of
// names with owned value objects, a name-to-integer list and a name-to-text
// list, plus a name=value setter for plain string lists.
#pragma once
#include <cstdint>
#include <memory>

#include "ZTSet.h"
#include "ZTStringList.h"

namespace zt {

class TIntegerObj : public TObject {
 public:
  TIntegerObj() = default;
  explicit TIntegerObj(int32_t v) : fValue(v) {}
  String ClassName() const override { return u"TIntegerObj"; }
  int32_t Value() const { return fValue; }
  void SetValue(int32_t v) { fValue = v; }

 private:
  int32_t fValue = 0;
};

class TStringObj : public TObject {
 public:
  TStringObj() = default;
  explicit TStringObj(String v) : fValue(std::move(v)) {}
  String ClassName() const override { return u"TStringObj"; }
  const String& Value() const { return fValue; }
  void SetValue(const String& v) { fValue = v; }

 private:
  String fValue;
};

// Every line is a name; a value is the object attached to the line, owned
// by the list.
class TNoNamesStringList : public TStringList {
 public:
  TNoNamesStringList() : TStringList(true) {}
  String ClassName() const override { return u"TNoNamesStringList"; }

  int Add(const String& S) override;
  int AddObject(const String& S, TObject* obj) override;
  void Clear() override { TStringList::Clear(); }
  void Delete(int Index) override { TStringList::Delete(Index); }
  int IndexOfName(const String& Name) const override;
  void Assign(const TStringList& Source) override;

  int AddName(const String& S);
  bool ValueExists(const String& Name) const { return IndexOfName(Name) >= 0; }
  void DeleteValue(const String& Name);
  String GetName(int Index) const { return Strings(Index); }

 protected:
  // Adds a line with an owned object, bypassing the checks of AddObject.
  int AddNameWithObject(const String& S, std::unique_ptr<TObject> obj);
};

class TNamedIntegerList : public TNoNamesStringList {
 public:
  String ClassName() const override { return u"TNamedIntegerList"; }
  using TNoNamesStringList::Assign;
  virtual void Assign(const TNamedIntegerList& Source);

  int AddValue(const String& Name, int32_t Value);
  int Addinteger(const String& Name, int32_t ValueToAdd);
  void SetValue(const String& Name, int32_t Value);
  int32_t AddValueToName(const String& Name, int32_t ValueToAdd);
  int32_t GetValue(const String& Name) const { return GetValueEx(Name, 0); }
  int32_t GetValueEx(const String& Name, int32_t fDefault) const;
  int32_t GetValueFromIndex(int Index) const { return GetValueFromIndexEx(Index, 0); }
  int32_t GetValueFromIndexEx(int Index, int32_t fDefault) const;
  void SetValueFromIndex(int Index, int32_t Value);
  int64_t AllSum() const;
};

enum TStringListObjOption { sloDontAddEmpty };
using TStringListObjOptions = TSet<TStringListObjOption>;

class TStringListObj : public TObject {
 public:
  TStringListObj() : fNoNamesStringList(std::make_unique<TNoNamesStringList>()) {}
  String ClassName() const override { return u"TStringListObj"; }

  TStringListObjOptions Options;

  virtual void Assign(const TStringListObj& Source);
  virtual void Clear() { fNoNamesStringList->Clear(); }

  String GetValue(const String& Name) const;
  String GetValueDef(const String& Name, const String& fDefault) const;
  String GetValueFromIndex(int Index) const;
  String GetName(int Index) const { return fNoNamesStringList->GetName(Index); }
  void SetName(int Index, const String& Value) { fNoNamesStringList->Put(Index, Value); }
  void SetValue(const String& Name, const String& Value);
  void SetValueFromIndex(int Index, const String& Value);
  int AddValue(const String& Name, const String& Value);
  void InsertValue(int index, const String& Name, const String& Value);
  int AddName(const String& S) { return fNoNamesStringList->AddName(S); }
  String AddValueToName(const String& Name, const String& ValueToAdd);
  void DeleteValue(const String& Name) { fNoNamesStringList->DeleteValue(Name); }
  void Delete(int Index) { fNoNamesStringList->Delete(Index); }
  int IndexOfName(const String& S) const { return fNoNamesStringList->IndexOfName(S); }
  void AddStrings(const TStringList& astrings);

  int Count() const { return fNoNamesStringList->Count(); }
  int CountNonEmpty() const;
  bool HasNonEmptyValues() const { return CountNonEmpty() > 0; }
  void Sort() { fNoNamesStringList->Sort(); }
  bool Sorted() const { return fNoNamesStringList->Sorted(); }
  void SetSorted(bool v) { fNoNamesStringList->SetSorted(v); }

 private:
  std::unique_ptr<TNoNamesStringList> fNoNamesStringList;
};

// Sets the line name=value of a plain string list, replacing the line of
// that name or adding one at the end.
void StringsSetNameValue(TStringList& strings, const String& name, const String& value);

}  // namespace zt
