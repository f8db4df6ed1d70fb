/*
 * Implements TStringList over a vector of items, each holding a text and an object pointer. New
 * lines reach InsertItem through AddObject or InsertObject. In a sorted list the binary search
 * Find places each new line under the duplicate rule, and the case rule in CompareStrings drives
 * Find, IndexOf and Sort alike. When the list owns its objects, FreeObject deletes each one as its
 * item leaves. Text, DelimitedText and CommaText join the lines into one text, and their setters
 * parse such a text back, clearing the list first.
 */
#include "ZTStringList.h"

#include <algorithm>

#include "ZTRunTime.h"

namespace zt {

// Assign copies only the text-format settings, so a copy is unsorted, case-insensitive and not
// owning. Because it does not own, it shares the source's object pointers.
TStringList::TStringList(const TStringList& other) : TObject(other) { Assign(other); }

TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) Assign(other);
  return *this;
}

TStringList::~TStringList() {
  if (fOwnsObjects)
    for (auto& it : fItems) FreeObject(it.obj);
}

// The unique_ptr deletes the object when it goes out of scope; a null pointer is fine.
void TStringList::FreeObject(TObject* obj) {
  std::unique_ptr<TObject> owned(obj);  // the list owns it: free it here
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

int TStringList::CompareStrings(const String& a, const String& b) const {
  return fCaseSensitive ? CompareStr(a, b) : AnsiCompareText(a, b);
}

// Does no bounds check: the callers have already checked the index or got it from Find.
void TStringList::InsertItem(int index, const String& s, TObject* obj) {
  fItems.insert(fItems.begin() + index, Item{s, obj});
  ++fChanges;
}

int TStringList::Add(const String& s) { return AddObject(s, nullptr); }

// A sorted list takes the position Find gives, and an unsorted one appends. Under dupIgnore an
// owned object that is not kept is freed, and under dupError it is freed before the throw, so
// ownership passes to the list in every case. For example, sorted ["a","c"] plus "b" gives index
// 1.
int TStringList::AddObject(const String& s, TObject* obj) {
  int index = Count();
  if (fSorted) {
    if (Find(s, index)) {
      switch (fDuplicates) {
        case TDuplicates::dupIgnore:
          if (fOwnsObjects && obj && obj != fItems[index].obj) FreeObject(obj);
          return index;
        case TDuplicates::dupError:
          if (fOwnsObjects) FreeObject(obj);
          throw EStringListError(u"String list does not allow duplicates");
        case TDuplicates::dupAccept:
          break;
      }
    }
  }
  InsertItem(index, s, obj);
  return index;
}

void TStringList::Insert(int index, const String& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const String& s, TObject* obj) {
  if (fSorted) throw EStringListError(u"Operation not allowed on sorted list");
  // Index may equal Count, which appends.
  if (index < 0 || index > Count())
    throw EStringListError(u"List index out of bounds (" + IntToStr(index) + u")");
  InsertItem(index, s, obj);
}

// The item is erased before its object is freed, so the object no longer appears in the list while
// it is deleted.
void TStringList::Delete(int index) {
  CheckIndex(index);
  TObject* obj = fItems[index].obj;
  fItems.erase(fItems.begin() + index);
  ++fChanges;
  if (fOwnsObjects) FreeObject(obj);
}

void TStringList::Clear() {
  // Moves the items out first, so the list is already empty and fChanges already raised when any
  // owned object's destructor runs.
  auto items = std::move(fItems);
  fItems.clear();
  ++fChanges;
  if (fOwnsObjects)
    for (auto& it : items) FreeObject(it.obj);
}

void TStringList::Exchange(int i, int j) {
  CheckIndex(i);
  CheckIndex(j);
  std::swap(fItems[i], fItems[j]);
  ++fChanges;
}

// The target is an index into the final list: [A,B,C] with Move(0,2) erases to [B,C] and inserts
// to give [B,C,A]. The object pointer moves with its item.
void TStringList::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  Item it = fItems[from];
  fItems.erase(fItems.begin() + from);
  fItems.insert(fItems.begin() + to, it);
  ++fChanges;
}

void TStringList::AddStrings(const TStringList& src) {
  // Goes through AddObject, so this list's sorting and duplicate rules apply. Objects are shared
  // only when this list does not own them, since otherwise both lists would free them.
  for (int i = 0; i < src.Count(); ++i) AddObject(src.fItems[i].s, fOwnsObjects ? nullptr : src.fItems[i].obj);
}

// Clear frees this list's owned objects first. The sorting, duplicate, case and ownership settings
// stay as they were.
void TStringList::Assign(const TStringList& src) {
  if (&src == this) return;
  Clear();
  fDelimiter = src.fDelimiter;
  fQuoteChar = src.fQuoteChar;
  fStrictDelimiter = src.fStrictDelimiter;
  fNameValueSeparator = src.fNameValueSeparator;
  fLineBreak = src.fLineBreak;
  fTrailingLineBreak = src.fTrailingLineBreak;
  AddStrings(src);
}

const String& TStringList::Strings(int index) const {
  CheckIndex(index);
  return fItems[index].s;
}

// Refused on sorted lists, since the new text could break the order Find relies on.
void TStringList::Put(int index, const String& s) {
  if (fSorted) throw EStringListError(u"Operation not allowed on sorted list");
  CheckIndex(index);
  fItems[index].s = s;
  ++fChanges;
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return fItems[index].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
  CheckIndex(index);
  // The same pointer put back is kept rather than freed.
  if (fOwnsObjects && fItems[index].obj != obj) FreeObject(fItems[index].obj);
  fItems[index].obj = obj;
}

// A sorted list searches with Find, which with dupAccept gives the first equal line. Otherwise the
// search is linear under the same case rule.
int TStringList::IndexOf(const String& s) const {
  if (fSorted) {
    int idx;
    return Find(s, idx) ? idx : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(fItems[i].s, s) == 0) return i;
  return -1;
}

// Splits at the first separator and skips lines that have none. It searches linearly even when the
// list is sorted.
int TStringList::IndexOfName(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    const String& s = fItems[i].s;
    auto p = s.find(fNameValueSeparator);
    if (p != String::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(const TObject* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (fItems[i].obj == obj) return i;
  return -1;
}

String TStringList::Names(int index) const {
  const String& s = Strings(index);
  auto p = s.find(fNameValueSeparator);
  return p == String::npos ? String() : s.substr(0, p);
}

String TStringList::ValueFromIndex(int index) const {
  const String& s = Strings(index);
  auto p = s.find(fNameValueSeparator);
  // Everything after the first separator: "a=b=c" has name "a" and value "b=c".
  return p == String::npos ? String() : s.substr(p + 1);
}

void TStringList::SetValueFromIndex(int index, const String& value) {
  // An empty value deletes the line, as SetValue does. Put throws on a sorted list.
  if (value.empty()) {
    Delete(index);
    return;
  }
  String name = Names(index);
  Put(index, name + fNameValueSeparator + value);
}

String TStringList::Values(const String& name) const {
  int i = IndexOfName(name);
  return i >= 0 ? ValueFromIndex(i) : String();
}

void TStringList::SetValue(const String& name, const String& value) {
  int i = IndexOfName(name);
  if (!value.empty()) {
    String line = name + fNameValueSeparator + value;
    // Add follows the sorting rules, while Put throws on a sorted list when the name already
    // exists.
    if (i < 0) Add(line);
    else Put(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

String TStringList::Text() const {
  String r;
  for (int i = 0; i < Count(); ++i) {
    r += fItems[i].s;
    // An empty list gives an empty text. By default the last line is followed by a break too.
    if (fTrailingLineBreak || i + 1 < Count()) r += fLineBreak;
  }
  return r;
}

void TStringList::SetText(const String& text) {
  Clear();
  size_t i = 0, n = text.size();
  // With any of the three usual breaks, CR, LF and CRLF all end a line, so "a\nb\r\nc" gives a, b,
  // c. A final break adds no empty line.
  if (fLineBreak == u"\r\n" || fLineBreak == u"\n" || fLineBreak == u"\r") {
    while (i < n) {
      size_t start = i;
      while (i < n && text[i] != u'\r' && text[i] != u'\n') ++i;
      Add(text.substr(start, i - start));
      if (i < n && text[i] == u'\r') ++i;
      if (i < n && text[i] == u'\n') ++i;
    }
  } else {
    while (i < n) {
      // Other breaks are split exactly. An empty break leaves the whole text as one line.
      size_t p = fLineBreak.empty() ? String::npos : text.find(fLineBreak, i);
      if (p == String::npos) {
        Add(text.substr(i));
        break;
      }
      Add(text.substr(i, p - i));
      i = p + fLineBreak.size();
    }
  }
}

String TStringList::DelimitedText() const {
  // A single empty line is written as two quote characters, so that parsing gives one empty item
  // rather than none.
  if (Count() == 1 && fItems[0].s.empty()) return String(2, fQuoteChar);
  String r;
  for (int i = 0; i < Count(); ++i) {
    const String& s = fItems[i].s;
    bool quote = false;
    for (Char c : s)
      if ((!fStrictDelimiter && c <= u' ') || c == fQuoteChar || c == fDelimiter) {
        quote = true;
        break;
      }
    if (i > 0) r += fDelimiter;
    r += quote ? AnsiQuotedStr(s, fQuoteChar) : s;
  }
  return r;
}

void TStringList::SetDelimitedText(const String& text) {
  Clear();
  size_t p = 0, n = text.size();
  auto at = [&](size_t k) -> Char { return k < n ? text[k] : Char(0); };
  auto skipBlanks = [&] {
    if (!fStrictDelimiter)
      while (p < n && text[p] >= 1 && text[p] <= u' ') ++p;
  };
  skipBlanks();
  while (p < n) {
    String s;
    if (at(p) == fQuoteChar) {
      ++p;
      while (p < n) {
        if (text[p] == fQuoteChar) {
          // Inside quotes a doubled quote stands for one quote character.
          if (at(p + 1) == fQuoteChar) {
            s += fQuoteChar;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += text[p++];
      }
    } else {
      size_t start = p;
      while (p < n && ((!fStrictDelimiter && text[p] > u' ') || fStrictDelimiter) && text[p] != fDelimiter) ++p;
      s = text.substr(start, p - start);
    }
    Add(s);
    skipBlanks();
    if (at(p) == fDelimiter) {
      // A delimiter at the very end adds an empty last item: "a,b," gives a, b and "". Between two
      // delimiters the loop reads an empty item.
      if (p + 1 >= n) Add(String());
      ++p;
      skipBlanks();
    }
  }
}

String TStringList::CommaText() const {
  // Uses a temporary list with the default comma, double quote and non-strict rule over a copy of
  // the items. The copy is cleared so the temporary's destructor has no items left.
  TStringList tmp;
  tmp.fItems = fItems;
  String r = tmp.DelimitedText();
  tmp.fItems.clear();
  return r;
}

void TStringList::SetCommaText(const String& text) {
  // Switches to comma, double quote and non-strict parsing for this call only, then restores this
  // list's settings.
  Char d = fDelimiter, q = fQuoteChar;
  bool strict = fStrictDelimiter;
  fDelimiter = u',';
  fQuoteChar = u'"';
  fStrictDelimiter = false;
  SetDelimitedText(text);
  fDelimiter = d;
  fQuoteChar = q;
  fStrictDelimiter = strict;
}

// Needs the list sorted by CompareStrings. When the text is missing, index is the insertion point:
// for ["a","c","e"], "d" moves lo to 2 and hi to 1, giving index 2 and false. A match under
// dupAccept keeps searching to the left for the first equal line, and otherwise the search stops
// at that match.
bool TStringList::Find(const String& s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = CompareStrings(fItems[mid].s, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (fDuplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  // Stable, so lines that compare equal keep their order.
  std::stable_sort(fItems.begin(), fItems.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.s, b.s) < 0; });
  ++fChanges;
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // Sorts indices so that compare sees the list unchanged while it runs, then rebuilds the items
  // in that order. fSorted is left as it was.
  std::vector<int> order(fItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(fItems.size());
  for (int i : order) sorted.push_back(fItems[i]);
  fItems.swap(sorted);
  ++fChanges;
}

void TStringList::SetSorted(bool value) {
  // Turning the flag off keeps the current order.
  if (value && !fSorted) Sort();
  fSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == fCaseSensitive) return;
  fCaseSensitive = value;
  ++fChanges;
  // A sorted list is sorted again, because the new case rule can change the order.
  if (fSorted) Sort();
}

std::vector<String> TStringList::ToVector() const {
  std::vector<String> v;
  v.reserve(fItems.size());
  for (auto& it : fItems) v.push_back(it.s);
  return v;
}

}  // namespace zt
