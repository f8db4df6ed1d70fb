/*
 * Implements name lists whose values are objects owned by the list's lines. TNoNamesStringList
 * refuses name=value lines in Add, and refuses AddObject and Assign, so lines enter through
 * AddName or AddNameWithObject. TNamedIntegerList and TStringListObj build on it, keeping a
 * TIntegerObj or TStringObj on each line and making one when a line has none. Reads at an index
 * out of range or at a line without the right object give the default. StringsSetNameValue works
 * on plain lists of name=value lines instead.
 */
#include "ZTLists.h"

namespace zt {

// ---- TNoNamesStringList ----

int TNoNamesStringList::Add(const String& S) {
  // A text holding the separator would be a name=value line; refusing it keeps every line a bare
  // name.
  if (S.find(NameValueSeparator()) != String::npos) throw EStringListError(ClassName() + u" Direct Add Not Allowed");
  return TStringList::AddObject(S, nullptr);
}

int TNoNamesStringList::AddObject(const String&, TObject* obj) {
  // The caller handed over the object; the list owns what it is given.
  std::unique_ptr<TObject> owned(obj);
  // Always throws; the unique_ptr above deletes obj during unwinding.
  throw EStringListError(ClassName() + u" AddObject Not Allowed");
}

void TNoNamesStringList::Assign(const TStringList&) { throw EStringListError(ClassName() + u" Assign Not Allowed"); }

// Takes any text, separator included, unlike Add.
int TNoNamesStringList::AddName(const String& S) { return TStringList::AddObject(S, nullptr); }

int TNoNamesStringList::AddNameWithObject(const String& S, std::unique_ptr<TObject> obj) {
  // The line is added with nil and given the object afterwards; the object is released to the list
  // only for a non-negative index, and deleted here otherwise.
  int i = TStringList::AddObject(S, nullptr);
  if (i >= 0) PutObject(i, obj.release());
  return i;
}

// Each line is a whole name, so a name lookup is a plain line lookup.
int TNoNamesStringList::IndexOfName(const String& Name) const { return IndexOf(Name); }

void TNoNamesStringList::DeleteValue(const String& Name) {
  int i = IndexOfName(Name);
  if (i >= 0) Delete(i);
}

// ---- TNamedIntegerList ----

void TNamedIntegerList::Assign(const TNamedIntegerList& Source) {
  // Without this return, Clear would empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  for (int i = 0; i < Source.Count(); ++i) AddValue(Source.GetName(i), Source.GetValueFromIndex(i));
}

int TNamedIntegerList::AddValue(const String& Name, int32_t Value) {
  return AddNameWithObject(Name, std::make_unique<TIntegerObj>(Value));
}

// ValueToAdd is stored as the line's value, not added to anything; SetValueFromIndex makes the
// TIntegerObj.
int TNamedIntegerList::Addinteger(const String& Name, int32_t ValueToAdd) {
  int i = AddName(Name);
  if (i >= 0) SetValueFromIndex(i, ValueToAdd);
  return i;
}

void TNamedIntegerList::SetValue(const String& Name, int32_t Value) {
  int i = IndexOfName(Name);
  if (i < 0) AddValue(Name, Value);
  else SetValueFromIndex(i, Value);
}

int32_t TNamedIntegerList::AddValueToName(const String& Name, int32_t ValueToAdd) {
  int i = IndexOfName(Name);
  if (i < 0) {
    AddValue(Name, ValueToAdd);
    return ValueToAdd;
  }
  // Summed as unsigned so overflow wraps: 2147483647 plus 1 gives -2147483648.
  int32_t v = static_cast<int32_t>(static_cast<uint32_t>(GetValueFromIndex(i)) + static_cast<uint32_t>(ValueToAdd));
  SetValueFromIndex(i, v);
  return v;
}

int32_t TNamedIntegerList::GetValueEx(const String& Name, int32_t fDefault) const {
  int i = IndexOfName(Name);
  return i < 0 ? fDefault : GetValueFromIndexEx(i, fDefault);
}

int32_t TNamedIntegerList::GetValueFromIndexEx(int Index, int32_t fDefault) const {
  if (Index < 0 || Index >= Count()) return fDefault;
  // The cast yields nil for a line without an object or with another class, which gives the
  // default.
  auto* obj = dynamic_cast<TIntegerObj*>(Objects(Index));
  return obj ? obj->Value() : fDefault;
}

void TNamedIntegerList::SetValueFromIndex(int Index, int32_t Value) {
  if (Index < 0 || Index >= Count()) return;
  auto* obj = dynamic_cast<TIntegerObj*>(Objects(Index));
  if (!obj) {
    // A line without a TIntegerObj is given a new one holding the value.
    PutObject(Index, std::make_unique<TIntegerObj>(Value).release());
    return;
  }
  obj->SetValue(Value);
}

int64_t TNamedIntegerList::AllSum() const {
  int64_t sum = 0;
  // Summed in 64 bits, so large 32-bit values do not overflow the total.
  for (int i = 0; i < Count(); ++i) sum += GetValueFromIndex(i);
  return sum;
}

// ---- TStringListObj ----

void TStringListObj::Assign(const TStringListObj& Source) {
  if (&Source == this) return;
  Clear();
  // Values are copied as texts, so the copy gets its own TStringObj objects; Options is not
  // copied.
  for (int i = 0; i < Source.Count(); ++i) AddValue(Source.GetName(i), Source.GetValueFromIndex(i));
}

String TStringListObj::GetValue(const String& Name) const { return GetValueDef(Name, String()); }

String TStringListObj::GetValueDef(const String& Name, const String& fDefault) const {
  int i = IndexOfName(Name);
  return i < 0 ? fDefault : GetValueFromIndex(i);
}

String TStringListObj::GetValueFromIndex(int Index) const {
  if (Index < 0 || Index >= Count()) return String();
  auto* obj = dynamic_cast<TStringObj*>(fNoNamesStringList->Objects(Index));
  return obj ? obj->Value() : String();
}

void TStringListObj::SetValue(const String& Name, const String& Value) {
  int i = IndexOfName(Name);
  // With sloDontAddEmpty an empty value deletes the line of that name rather than storing it; a
  // missing name stays missing.
  if (Options.Contains(sloDontAddEmpty) && Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i < 0) AddValue(Name, Value);
  else SetValueFromIndex(i, Value);
}

void TStringListObj::SetValueFromIndex(int Index, const String& Value) {
  if (Index < 0 || Index >= Count()) return;
  auto* obj = dynamic_cast<TStringObj*>(fNoNamesStringList->Objects(Index));
  if (!obj) {
    fNoNamesStringList->PutObject(Index, std::make_unique<TStringObj>(Value).release());
    return;
  }
  obj->SetValue(Value);
}

int TStringListObj::AddValue(const String& Name, const String& Value) {
  int i = fNoNamesStringList->AddName(Name);
  // The line is added bare, and SetValueFromIndex attaches the TStringObj.
  if (i >= 0) SetValueFromIndex(i, Value);
  return i;
}

void TStringListObj::InsertValue(int index, const String& Name, const String& Value) {
  // Made before the line is inserted, so a failing allocation leaves the list unchanged.
  auto obj = std::make_unique<TStringObj>(Value);
  fNoNamesStringList->Insert(index, Name);
  fNoNamesStringList->PutObject(index, obj.release());
}

String TStringListObj::AddValueToName(const String& Name, const String& ValueToAdd) {
  int i = IndexOfName(Name);
  if (i < 0) {
    AddValue(Name, ValueToAdd);
    return ValueToAdd;
  }
  // Appends text: "ab" with "c" added becomes "abc".
  String v = GetValueFromIndex(i) + ValueToAdd;
  SetValueFromIndex(i, v);
  return v;
}

void TStringListObj::AddStrings(const TStringList& astrings) {
  // Appends every source line as a new entry, even where the name is already present, since
  // AddValue does not look it up.
  for (int i = 0; i < astrings.Count(); ++i) AddValue(astrings.Names(i), astrings.ValueFromIndex(i));
}

int TStringListObj::CountNonEmpty() const {
  int n = 0;
  for (int i = 0; i < Count(); ++i)
    if (!GetValueFromIndex(i).empty()) ++n;
  return n;
}

void StringsSetNameValue(TStringList& strings, const String& name, const String& value) {
  String line = name + strings.NameValueSeparator() + value;
  // Only the first line of the name is replaced, with the whole name=value text; a missing name is
  // appended.
  int i = strings.IndexOfName(name);
  if (i < 0) strings.Add(line);
  else strings.Put(i, line);
}

}  // namespace zt
