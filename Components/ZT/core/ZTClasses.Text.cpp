/*
 * Splits a line character by character at a separator, tracking the text qualifier so that
 * separators inside quotes stay in the cell. StoreCell unquotes each raw cell, applies the option
 * flags and appends it to the data-link list. It also records in a parallel vector whether the
 * cell was quoted, so readers can put the qualifiers back. TCommandParams fixes the separator to a
 * blank and the qualifier to a double quote, and can count parameters without those starting with
 * '-' or '/'.
 */
#include "ZTClasses.Text.h"

#include "ZTCompatibility.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {
bool IsPrefixParam(const String& s) { return !s.empty() && (s[0] == u'-' || s[0] == u'/'); }
}  // namespace

TValuesToDataBase::TValuesToDataBase()
    : intData(std::make_unique<TStringList>()), fDataLink(intData.get()), fToTextField(std::make_unique<TToTextField>()) {}

void TValuesToDataBase::Clear() {
  intData->Clear();
  fDataCellOpts.clear();
  fIsEmpty = true;
}

String TValuesToDataBase::PrepareValue(StringView value) { return fToTextField->ToTextFieldPrepareValueRaw(value); }

void TValuesToDataBase::ProcessText(StringView text) {
  // With vtdDontEraseBefore the new cells are appended after those already held.
  if (!DataOptions.Contains(vtdDontEraseBefore)) Clear();
  if (!text.empty()) fIsEmpty = false;
  const Char sep = fToTextField->TextFieldSep;
  const Char qual = fToTextField->TextFieldTextQual;
  String cell;
  bool quoted = false;
  // Qualifiers stay in the cell for StoreCell to strip. Example with a blank separator and a
  // double quote: a "b c" d yields the cells a, "b c" and d.
  for (Char c : text) {
    if (quoted) {
      cell += c;
      if (c == qual) quoted = false;
    } else if (c == qual) {
      cell += c;
      quoted = true;
    } else if (c == sep) {
      StoreCell(std::move(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  // The last cell is stored even when empty, so an empty text still offers one empty cell to
  // StoreCell.
  StoreCell(std::move(cell));
}

void TValuesToDataBase::AddValue(StringView value) { StoreCell(String(value)); }

void TValuesToDataBase::StoreCell(String c) {
  const Char qual = fToTextField->TextFieldTextQual;
  const String qualText(1, qual);
  // Only an unquoted NULL becomes a one-character NUL string, since a quoted one still carries its
  // qualifiers at this point.
  if (DataOptions.Contains(vtdNullWithoutQuoteAsNullString) && c == u"NULL") c = String(1, Char(0));
  bool hasQual = false;
  String value = c;
  if (!DataOptions.Contains(vtdDontProcessQualifier)) {
    // In compat_zt33 mode a leading qualifier alone marks a quoted cell. Otherwise both ends must
    // be qualifiers, after an optional trim, and the cell needs at least two characters.
    if (compat_zt33) {
      if (!c.empty() && c[0] == qual) {
        hasQual = true;
        value = UnquoteText(c, qualText);
      }
    } else {
      String t = DataOptions.Contains(vtdTrimForCheckTxtQual) ? Trim(c) : c;
      if (t.size() >= 2 && t.front() == qual && t.back() == qual) {
        hasQual = true;
        value = UnquoteText(t, qualText);
      }
    }
  }
  // Example: two blanks in a row give an empty unquoted cell, which is dropped here, while ""
  // gives an empty value that is kept.
  if (DataOptions.Contains(vtdSkipEmptyNoTextQualCells) && !hasQual && value.empty()) return;
  value = PrepareValue(value);
  if (DataOptions.Contains(vtdTrimValues)) value = Trim(value);
  if (DataOptions.Contains(vtdSkipEmpty) && value.empty()) return;
  fDataLink->Add(value);
  // Pushed alongside each Add, so the option vector grows with the cells stored here.
  fDataCellOpts.push_back(hasQual ? TDataCellOpts{dcoOldHasTextQual} : TDataCellOpts{});
}

void TValuesToDataBase::Delete(int index) {
  fDataLink->Delete(index);
  if (index >= 0 && static_cast<size_t>(index) < fDataCellOpts.size())
    fDataCellOpts.erase(fDataCellOpts.begin() + index);
}

// A null link falls back to the internal list.
void TValuesToDataBase::SetDataLink(TStringList* aDataLink) { fDataLink = aDataLink ? aDataLink : intData.get(); }

TDataCellOpts TValuesToDataBase::GetDataCellOpt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= fDataCellOpts.size())
    throw EArgumentException(u"Argument out of range");
  return fDataCellOpts[static_cast<size_t>(index)];
}

String TValuesToDataBase::GetValue(int index) const { return fDataLink->Strings(index); }

String TValuesToDataBase::GetValueWithTQ(int index) const {
  // A cell with no recorded option is treated as unquoted.
  bool had = index >= 0 && static_cast<size_t>(index) < fDataCellOpts.size() &&
             fDataCellOpts[static_cast<size_t>(index)].Contains(dcoOldHasTextQual);
  return fToTextField->ToTextFieldGetWithTextQualRaw(GetValue(index), had);
}

bool TValuesToDataBase::GetValueEx(int index, String& data, TVTDGetFieldOpts aGetFieldOpts) const {
  // Without gfoNoException, an out-of-range index is passed on to the list's Strings.
  if (aGetFieldOpts.Contains(gfoNoException) && (index < 0 || index >= Count())) {
    data.clear();
    return false;
  }
  data = GetValue(index);
  return true;
}

bool TValuesToDataBase::TryGetValueWithName(StringView aName, String& data) const {
  int i = fDataLink->IndexOfName(String(aName));
  if (i < 0) return false;
  data = fDataLink->ValueFromIndex(i);
  return true;
}

String TValuesToDataBase::ValueStrDef(StringView aName, StringView def) const {
  String v;
  return TryGetValueWithName(aName, v) ? v : String(def);
}

int TValuesToDataBase::ValueIntDef(StringView aName, int def) const {
  String v;
  return TryGetValueWithName(aName, v) ? StrToIntDef(v, def) : def;
}

String TValuesToDataBase::GetSepText() const {
  String r;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) r += fToTextField->TextFieldSep;
    // Joins the cells with the separator, with their qualifiers restored through GetValueWithTQ.
    r += GetValueWithTQ(i);
  }
  return r;
}

void TValuesToDataBase::FillStrings(TStringList& strings, bool aIncludeTextQualifier) const {
  if (aIncludeTextQualifier) {
    strings.Clear();
    for (int i = 0; i < Count(); ++i) strings.Add(GetValueWithTQ(i));
  } else {
    strings.Assign(*fDataLink);
  }
}

void TValuesToDataBase::FillStrArray(std::vector<String>& strarray, bool aIncludeTextQualifier) const {
  strarray.clear();
  for (int i = 0; i < Count(); ++i) strarray.push_back(aIncludeTextQualifier ? GetValueWithTQ(i) : GetValue(i));
}

TCommandParams::TCommandParams(StringView aParams) {
  // Only vtdSkipEmptyNoTextQualCells is set, so runs of blanks give no empty parameters, but a
  // quoted "" stays as one.
  ToTextField().ToTextFieldStyles = TToTextFieldStyles{};
  ToTextField().TextFieldSep = u' ';
  ToTextField().TextFieldTextQual = u'"';
  DataOptions = TValuesToDataOptions{vtdSkipEmptyNoTextQualCells};
  if (!aParams.empty()) ProcessText(aParams);
}

void TCommandParams::SetParams(StringView aParams) {
  // The explicit Clear empties the list even when DataOptions holds vtdDontEraseBefore.
  Clear();
  ProcessText(aParams);
}

void TCommandParams::SetParamsEx(StringView aParams, int aFromIndex) {
  if (aFromIndex <= 0) {
    SetParams(aParams);
    return;
  }
  while (Count() > aFromIndex) Delete(Count() - 1);
  ProcessText(aParams);
}

int TCommandParams::GetParamCountEx(bool fIgnorePrefixParams) const {
  if (!fIgnorePrefixParams) return Count();
  int n = 0;
  for (int i = 0; i < Count(); ++i)
    if (!IsPrefixParam(GetValue(i))) ++n;
  return n;
}

String TCommandParams::GetParamDef(int Index, TCmdGetParOpts aOpts, StringView adef) const {
  if (Index < 0) return String(adef);
  int found = -1;
  // Index then counts only parameters not starting with '-' or '/'. In -v a /x b, Index 1 finds b
  // at position 3.
  if (aOpts.Contains(cgpoIgnorePrefixParams)) {
    int n = 0;
    for (int i = 0; i < Count(); ++i) {
      if (IsPrefixParam(GetValue(i))) continue;
      if (n++ == Index) {
        found = i;
        break;
      }
    }
  } else if (Index < Count()) {
    found = Index;
  }
  if (found < 0) return String(adef);
  String v = GetValue(found);
  return aOpts.Contains(cgpoTextQualIfNeed) ? QuoteIfNeeded(v) : v;
}

String TCommandParams::GetParams(int aFromIndex) const {
  String r;
  // A negative aFromIndex starts at 0. Each parameter goes through GetParamDef with
  // cgpoTextQualIfNeed, and the parts are joined with a blank.
  for (int i = aFromIndex < 0 ? 0 : aFromIndex; i < Count(); ++i)
    AppendWithSep(r, GetParamDef(i, TCmdGetParOpts{cgpoTextQualIfNeed}, u""), u" ", false);
  return r;
}

void FreeStringListObjects(TStringList* aList, bool aClear, bool aFree) {
  if (!aList) return;
  try {
    for (int i = 0; i < aList->Count(); ++i) {
      TObject* obj = aList->Objects(i);
      if (!obj) continue;
      aList->PutObject(i, nullptr);  // a list that owns its objects frees it here
      // For a list that does not own its objects, each object is deleted here when the temporary
      // owner goes out of scope at the end of the statement.
      if (!aList->OwnsObjects()) std::unique_ptr<TObject> owned(obj);
    }
    if (aClear) aList->Clear();
    // Deletes the list itself, so the caller's pointer must not be used afterward.
    if (aFree) std::unique_ptr<TStringList> list(aList);
  } catch (const Exception&) {
    // Freeing is best effort, as on the way out.
  }
}

bool TryStringListItem(const TStringList* aList, int aIndex, String& aText) {
  if (!aList || aIndex < 0 || aIndex >= aList->Count()) return false;
  aText = aList->Strings(aIndex);
  return true;
}

String StringListItemDef(const TStringList* aList, int aIndex, StringView aDefault) {
  String s;
  return TryStringListItem(aList, aIndex, s) ? s : String(aDefault);
}

void StringsToArray(const TStringList& aList, std::vector<String>& aArray) { aArray = aList.ToVector(); }

void MultiSzToStringList(TStringList& aList, const Char* aBuffer, int aLength) {
  aList.Clear();
  if (!aBuffer) return;
  String cur;
  // Empty items are skipped, an item is added only once its NUL is seen, and two NULs in a row end
  // the scan.
  for (int i = 0; i < aLength; ++i) {
    Char c = aBuffer[i];
    if (c != 0) {
      cur += c;
      continue;
    }
    if (!cur.empty()) aList.Add(cur);
    cur.clear();
    if (i + 1 < aLength && aBuffer[i + 1] == 0) break;
  }
}

bool HasWildcardChars(StringView text, bool aIgnoreExclamation) {
  // A leading '!' counts as a wildcard unless aIgnoreExclamation is set. '[' and ']' count only
  // when both appear somewhere in the text.
  if (!aIgnoreExclamation && !text.empty() && text[0] == u'!') return true;
  if (text.find_first_of(u"*?") != StringView::npos) return true;
  return text.find(u'[') != StringView::npos && text.find(u']') != StringView::npos;
}

namespace {
// Only ASCII A to Z fold, so matching ignores case for those letters alone.
Char FoldAZ(Char c) { return (c >= u'A' && c <= u'Z') ? static_cast<Char>(c + 32) : c; }

// Matches name[ni..] against mask[mi..]; bracket sets and "*" backtracking.
bool MaskMatch(StringView name, size_t ni, StringView mask, size_t mi) {
  while (mi < mask.size()) {
    Char m = mask[mi];
    if (m == u'*') {
      while (mi < mask.size() && (mask[mi] == u'*' || mask[mi] == u'?')) {
        // A "?" right after a "*" adds nothing.
        ++mi;
      }
      if (mi == mask.size()) return true;
      // Tries every split point, including the end of the name, for the rest of the mask.
      for (size_t k = ni; k <= name.size(); ++k)
        if (MaskMatch(name, k, mask, mi)) return true;
      return false;
    }
    if (ni >= name.size()) return false;
    Char c = name[ni];
    if (m == u'?') {
      ++ni;
      ++mi;
      continue;
    }
    if (m == u'[') {
      // A '[' with no closing ']' falls through and is compared as a literal character.
      size_t close = mask.find(u']', mi + 1);
      if (close != StringView::npos) {
        size_t p = mi + 1;
        bool negate = p < close && mask[p] == u'!';
        if (negate) ++p;
        bool in = false;
        for (; p < close; ++p) {
          if (p + 2 < close && mask[p + 1] == u'-') {
            Char lo = FoldAZ(mask[p]), hi = FoldAZ(mask[p + 2]);
            if (FoldAZ(c) >= lo && FoldAZ(c) <= hi) in = true;
            p += 2;
          } else if (FoldAZ(mask[p]) == FoldAZ(c)) {
            in = true;
          }
        }
        // Example: "[!0-9]" against 'x' gives negate true and in false, so the character passes.
        // An empty "[]" never matches.
        if (in == negate) return false;
        ++ni;
        mi = close + 1;
        continue;
      }
    }
    if (FoldAZ(m) != FoldAZ(c)) return false;
    ++ni;
    ++mi;
  }
  // The whole name must be used up, not only the mask.
  return ni == name.size();
}
}  // namespace

bool MatchesFileMask(StringView aFileName, StringView aMask) {
  // A mask ending in '?' is matched with a '.' appended to both the name and the mask. So "ab"
  // against "a?" compares "ab." with "a?.".
  if (!aMask.empty() && aMask.back() == u'?') {
    String n = String(aFileName) + u".";
    String m = String(aMask) + u".";
    return MaskMatch(n, 0, m, 0);
  }
  return MaskMatch(aFileName, 0, aMask, 0);
}

}  // namespace zt
