// The platform's string list: lines with optional attached objects,
// name=value access, sorting, and the comma/delimited and line-break texts
// that files and shared pages are made of.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZTException.h"
#include "ZTObject.h"
#include "ZTString.h"

namespace zt {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TObject {
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : fOwnsObjects(ownsObjects) {}
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  ~TStringList() override;
  String ClassName() const override { return u"TStringList"; }

  int Count() const { return static_cast<int>(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }

  virtual int Add(const String& s);
  virtual int AddObject(const String& s, TObject* obj);
  void Insert(int index, const String& s);
  void InsertObject(int index, const String& s, TObject* obj);
  virtual void Delete(int index);
  virtual void Clear();
  void Exchange(int i, int j);
  void Move(int from, int to);
  void AddStrings(const TStringList& src);
  virtual void Assign(const TStringList& src);
  void Append(const String& s) { Add(s); }

  const String& Strings(int index) const;
  const String& operator[](int index) const { return Strings(index); }
  void Put(int index, const String& s);
  TObject* Objects(int index) const;
  void PutObject(int index, TObject* obj);

  virtual int IndexOf(const String& s) const;
  virtual int IndexOfName(const String& name) const;
  int IndexOfObject(const TObject* obj) const;

  String Names(int index) const;
  String ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, const String& value);
  String Values(const String& name) const;
  // Sets name=value; an empty value removes the line of that name.
  void SetValue(const String& name, const String& value);

  String Text() const;
  void SetText(const String& text);
  String CommaText() const;
  void SetCommaText(const String& text);
  String DelimitedText() const;
  void SetDelimitedText(const String& text);

  bool Find(const String& s, int& index) const;  // sorted lists
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  bool Sorted() const { return fSorted; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return fDuplicates; }
  void SetDuplicates(TDuplicates d) { fDuplicates = d; }
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return fOwnsObjects; }
  void SetOwnsObjects(bool value) { fOwnsObjects = value; }
  Char Delimiter() const { return fDelimiter; }
  void SetDelimiter(Char c) { fDelimiter = c; }
  Char QuoteChar() const { return fQuoteChar; }
  void SetQuoteChar(Char c) { fQuoteChar = c; }
  bool StrictDelimiter() const { return fStrictDelimiter; }
  void SetStrictDelimiter(bool v) { fStrictDelimiter = v; }
  Char NameValueSeparator() const { return fNameValueSeparator; }
  void SetNameValueSeparator(Char c) {
    fNameValueSeparator = c;
    ++fChanges;
  }
  const String& LineBreak() const { return fLineBreak; }
  void SetLineBreak(const String& lb) { fLineBreak = lb; }
  bool TrailingLineBreak() const { return fTrailingLineBreak; }
  void SetTrailingLineBreak(bool v) { fTrailingLineBreak = v; }

  // Compares two texts the way this list does (case rule).
  int CompareStrings(const String& a, const String& b) const;
  // Goes up with every change of the lines, their order or the rules of
  // their names: an index kept outside the list knows when it is out of date.
  uint64_t Changes() const { return fChanges; }

  std::vector<String> ToVector() const;

 private:
  struct Item {
    String s;
    TObject* obj = nullptr;
  };
  void CheckIndex(int index) const;
  void FreeObject(TObject* obj);
  void InsertItem(int index, const String& s, TObject* obj);

  std::vector<Item> fItems;
  bool fSorted = false;
  TDuplicates fDuplicates = TDuplicates::dupIgnore;
  bool fCaseSensitive = false;
  bool fOwnsObjects = false;
  Char fDelimiter = u',';
  Char fQuoteChar = u'"';
  bool fStrictDelimiter = false;
  Char fNameValueSeparator = u'=';
  String fLineBreak = u"\r\n";
  bool fTrailingLineBreak = true;
  uint64_t fChanges = 0;
};

using TStrings = TStringList;

}  // namespace zt
