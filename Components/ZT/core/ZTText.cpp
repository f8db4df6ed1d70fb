#include "ZTText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "ZTConsts.h"
#include "ZTSysUtils.h"

namespace zt {

namespace {

// Filled once at start-up from the platform's case table, so searching
// reads one array instead of calling the case mapping per character.
struct TWideUpCaseTable {
  std::array<Char, 65536> up{};
  TWideUpCaseTable() {
    for (uint32_t c = 0; c < 65536; ++c) up[c] = UpCaseChar(static_cast<Char>(c));
  }
};
// Built on first use, so start-up code of other units can search too.
const Char* UpT() {
  static const TWideUpCaseTable table;
  return table.up.data();
}

inline Char Up(Char c) { return UpT()[c]; }

inline Char AsciiUp(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }

bool SameTextAscii(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUp(a[i]) != AsciiUp(b[i])) return false;
  return true;
}

// 0-based index of the first case-insensitive occurrence at or after from,
// npos when none. upSub is already upper-cased.
size_t FindIC(StringView upSub, StringView text, size_t from) {
  const size_t m = upSub.size(), n = text.size();
  if (m == 0 || m > n) return StringView::npos;
  const Char* up = UpT();
  const Char first = upSub[0];
  for (size_t i = from; i + m <= n; ++i) {
    if (up[text[i]] != first) continue;
    size_t k = 1;
    while (k < m && up[text[i + k]] == upSub[k]) ++k;
    if (k == m) return i;
  }
  return StringView::npos;
}

String UpTable(StringView s) {
  const Char* up = UpT();
  String r(s);
  for (auto& c : r) c = up[c];
  return r;
}

// Start positions of matches, the first 16 kept on the stack; the heap part
// grows by half its size.
class TPosArray {
 public:
  void Add(size_t p) {
    if (fCount < kStack) {
      fStack[fCount++] = p;
      return;
    }
    if (fHeap.size() == fHeap.capacity()) fHeap.reserve(fHeap.empty() ? kStack + kStack / 2 : fHeap.capacity() + fHeap.capacity() / 2);
    fHeap.push_back(p);
    ++fCount;
  }
  size_t Count() const { return fCount; }
  size_t operator[](size_t i) const { return i < kStack ? fStack[i] : fHeap[i - kStack]; }

 private:
  static constexpr size_t kStack = 16;
  size_t fStack[kStack];
  std::vector<size_t> fHeap;
  size_t fCount = 0;
};

}  // namespace

Char WideUpCaseChar(Char c) { return Up(c); }

// ---- Search -----------------------------------------------------------------

int PosTextEx(StringView sub, StringView text, int offset) {
  if (sub.empty() || text.empty() || offset < 1) return 0;
  if (static_cast<size_t>(offset) > text.size()) return 0;
  size_t p = FindIC(UpTable(sub), text, static_cast<size_t>(offset - 1));
  return p == StringView::npos ? 0 : static_cast<int>(p) + 1;
}

namespace {
template <class Eq>
int LastPosBy(StringView sub, StringView text, int aLimit, Eq eq) {
  const int64_t n = static_cast<int64_t>(text.size()), m = static_cast<int64_t>(sub.size());
  if (m == 0 || n == 0) return 0;
  int64_t end = (aLimit <= 0 || aLimit > n) ? n : aLimit;
  for (; end >= m; --end) {
    const int64_t start = end - m;  // 0-based
    int64_t k = 0;
    while (k < m && eq(text[static_cast<size_t>(start + k)], sub[static_cast<size_t>(k)])) ++k;
    if (k == m) return static_cast<int>(start) + 1;
  }
  return 0;
}
}  // namespace

int LastPosTextEx(StringView sub, StringView text, int aLimit) {
  const Char* up = UpT();
  return LastPosBy(sub, text, aLimit, [up](Char a, Char b) { return up[a] == up[b]; });
}

int LastPosEx(StringView sub, StringView text, int aLimit) {
  return LastPosBy(sub, text, aLimit, [](Char a, Char b) { return a == b; });
}

bool HasSubStr(StringView sub, StringView text) { return !sub.empty() && text.find(sub) != StringView::npos; }

bool HasSubText(StringView sub, StringView text) { return PosTextEx(sub, text, 1) > 0; }

bool StartsWithIC(StringView text, StringView prefix) {
  if (prefix.empty() || prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Up(text[i]) != Up(prefix[i])) return false;
  return true;
}

bool StartsWithEx(StringView text, StringView prefix, bool aIgnoreCase) {
  if (prefix.empty()) return false;
  if (aIgnoreCase) return StartsWithIC(text, prefix);
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWithEx(StringView text, StringView suffix, bool aIgnoreCase) {
  if (suffix.empty()) return true;
  StringView tail = text.substr(text.size() > suffix.size() ? text.size() - suffix.size() : 0);
  return aIgnoreCase ? SameTextAscii(tail, suffix) : tail == suffix;
}

bool StripPrefixText(String& text, StringView prefix) {
  if (prefix.empty() || text.size() < prefix.size()) return false;
  if (!SameTextAscii(StringView(text).substr(0, prefix.size()), prefix)) return false;
  text.erase(0, prefix.size());
  return true;
}

bool StripSuffixText(String& text, StringView suffix) {
  if (suffix.empty() || text.size() < suffix.size()) return false;
  if (!SameTextAscii(StringView(text).substr(text.size() - suffix.size()), suffix)) return false;
  text.erase(text.size() - suffix.size());
  return true;
}

void StripAffixText(String& text, StringView affix) {
  StripPrefixText(text, affix);
  StripSuffixText(text, affix);
}

String StripPrefixTextCopy(StringView text, StringView prefix) {
  String r(text);
  StripPrefixText(r, prefix);
  return r;
}

String StripSuffixTextCopy(StringView text, StringView suffix) {
  String r(text);
  StripSuffixText(r, suffix);
  return r;
}

String StripAffixTextCopy(StringView text, StringView affix) {
  String r(text);
  StripAffixText(r, affix);
  return r;
}

// ---- Replace ----------------------------------------------------------------

String FastStringReplace(StringView aSource, StringView aOld, StringView aNew, TReplaceFlags aFlags) {
  if (aSource.empty()) return String();
  if (aOld.empty() || aSource.size() < aOld.size()) return String(aSource);
  const bool ignoreCase = aFlags.Contains(rfIgnoreCase);
  const bool all = aFlags.Contains(rfReplaceAll);

  if (all && aOld.size() == 1 && aNew.size() == 1) {
    String r(aSource);
    const Char* up = UpT();
    const Char from = ignoreCase ? up[aOld[0]] : aOld[0], to = aNew[0];
    for (size_t i = r.size(); i-- > 0;) {
      if ((ignoreCase ? up[r[i]] : r[i]) == from) r[i] = to;
    }
    return r;
  }

  const String upOld = ignoreCase ? UpTable(aOld) : String();
  auto find = [&](size_t from) {
    return ignoreCase ? FindIC(upOld, aSource, from) : aSource.find(aOld, from);
  };

  size_t p = find(0);
  if (p == StringView::npos) return String(aSource);
  if (!all) {
    String r;
    r.reserve(aSource.size() - aOld.size() + aNew.size());
    r.append(aSource.substr(0, p)).append(aNew).append(aSource.substr(p + aOld.size()));
    return r;
  }

  TPosArray positions;
  while (p != StringView::npos) {
    positions.Add(p);
    p = find(p + aOld.size());
  }
  const int64_t len = static_cast<int64_t>(aSource.size()) +
                      static_cast<int64_t>(positions.Count()) *
                          (static_cast<int64_t>(aNew.size()) - static_cast<int64_t>(aOld.size()));
  String r;
  r.reserve(static_cast<size_t>(len));
  size_t from = 0;
  for (size_t i = 0; i < positions.Count(); ++i) {
    r.append(aSource.substr(from, positions[i] - from)).append(aNew);
    from = positions[i] + aOld.size();
  }
  r.append(aSource.substr(from));
  return r;
}

namespace {
TReplaceFlags FlagsOfByte(uint8_t aFlags) {
  TReplaceFlags f;
  if (aFlags & srfReplaceAll) f.Include(rfReplaceAll);
  if (aFlags & srfIgnoreCase) f.Include(rfIgnoreCase);
  return f;
}
const TReplaceFlags kAllIC{rfReplaceAll, rfIgnoreCase};
const TReplaceFlags kAll{rfReplaceAll};
}  // namespace

String StringReplaceFlags(StringView aSource, StringView aOld, StringView aNew, uint8_t aFlags) {
  return FastStringReplace(aSource, aOld, aNew, FlagsOfByte(aFlags));
}

String StringReplaceFlagsEx(StringView aSource, StringView aOld, StringView aNew, uint8_t aFlags) {
  return FastStringReplace(aSource, aOld, aNew, FlagsOfByte(aFlags));
}

void ReplaceBrTags(String& text, StringView aReplacement) {
  for (StringView tag : {u"<br>", u"</br>", u"<br/>", u"<br />"})
    text = FastStringReplace(text, tag, aReplacement, kAllIC);
}

String ReplaceBrTagsCopy(StringView text, StringView aReplacement) {
  String r(text);
  ReplaceBrTags(r, aReplacement);
  return r;
}

String ReplaceCrLfChars(StringView text, StringView aReplacement) {
  String r = FastStringReplace(text, u"\r", aReplacement, kAll);
  return FastStringReplace(r, u"\n", aReplacement, kAll);
}

String ReplaceLineBreaks(StringView text, StringView aReplacement) {
  String r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      r.append(aReplacement);
    } else if (c == u'\n') {
      r.append(aReplacement);
    } else {
      r.push_back(c);
    }
  }
  return r;
}

String ReplaceLineBreaksAndBr(StringView text, StringView aReplacement) {
  String r = ReplaceLineBreaks(text, aReplacement);
  ReplaceBrTags(r, aReplacement);
  return r;
}

String ReplacePercentField(StringView text, StringView aName, StringView aValue) {
  String field = u"%" + String(aName) + u"%";
  return FastStringReplace(text, field, aValue, kAllIC);
}

void ReplacePercentFieldInPlace(String& text, StringView aName, StringView aValue) {
  text = ReplacePercentField(text, aName, aValue);
}

void ApplyLastTextMacro(StringView text, String& aResult, String& aPrevious) {
  if (HasSubText(u"LASTTEXT", text)) {
    aResult = ReplacePercentField(text, u"LASTTEXT", aPrevious);
  } else {
    aResult = String(text);
    aPrevious = String(text);
  }
}

String ReplaceControlChars(StringView text, bool aAllControls, StringView aReplacement) {
  String r;
  r.reserve(text.size());
  for (Char c : text) {
    const bool kept = !aAllControls && (c == 9 || c == 10 || c == 13);
    if (c < 32 && !kept)
      r.append(aReplacement);
    else
      r.push_back(c);
  }
  return r;
}

String ReplaceControlCharsUnderscore(StringView text) { return ReplaceControlChars(text, false, u"_"); }

TSysCharSet CharSetOf(StringView chars) {
  TSysCharSet s;
  for (Char c : chars)
    if (c < 256) s.set(c);
  return s;
}

String FilterCharsBySet(StringView text, const TSysCharSet& aSet, StringView aReplacement, bool aKeepMember) {
  String r;
  r.reserve(text.size());
  for (Char c : text) {
    if (CharInSet(c, aSet) == aKeepMember)
      r.push_back(c);
    else
      r.append(aReplacement);
  }
  return r;
}

String FilterCharsByChoice(StringView text, bool aChoice, StringView aReplacement) {
  static const TSysCharSet kDigitsSign = CharSetOf(u"0123456789+-");
  static const TSysCharSet kDigits = CharSetOf(u"0123456789");
  return FilterCharsBySet(text, aChoice ? kDigitsSign : kDigits, aReplacement, true);
}

// ---- Wildcards and quotes ---------------------------------------------------

int PosWildcardQ(StringView aPattern, StringView text, bool aCaseSensitive, int aStart) {
  if (aPattern.empty() || text.empty()) return -1;
  if (aStart < 1) aStart = 1;
  if (static_cast<size_t>(aStart) > text.size()) return -1;
  String pat, txt;
  if (!aCaseSensitive) {
    pat = UpCase(aPattern);
    txt = UpCase(text);
    aPattern = pat;
    text = txt;
  }
  const size_t m = aPattern.size(), n = text.size();
  for (size_t i = static_cast<size_t>(aStart - 1); i + m <= n; ++i) {
    size_t k = 0;
    while (k < m && (aPattern[k] == u'?' || aPattern[k] == text[i + k])) ++k;
    if (k == m) return static_cast<int>(i) + 1;
  }
  return -1;
}

bool MatchesWildcardMask(StringView aMask, StringView text, bool aCaseSensitive) {
  const int n = PieceCount(aMask, u"*", false);
  const int64_t len = static_cast<int64_t>(text.size());
  int p = 1;
  for (int i = 1; i <= n; ++i) {
    String piece;
    GetPiece(aMask, u"*", i, piece);
    if (piece.empty()) continue;
    p = PosWildcardQ(piece, text, aCaseSensitive, p);
    const int64_t plen = static_cast<int64_t>(piece.size());
    bool ok;
    if (n == 1)
      ok = p == 1 && len == plen;
    else if (i == 1)
      ok = p == 1;
    else if (i == n)
      ok = p > 0 && p == len - plen + 1;  // a piece longer than the text never matches
    else
      ok = p > 0;
    if (!ok) return false;
  }
  return true;
}

int PosOutsideQuoteChar(StringView sub, StringView text, Char aQuote, bool aInside, int aStart) {
  if (sub.empty() || aStart < 1) return 0;
  const int64_t n = static_cast<int64_t>(text.size()), m = static_cast<int64_t>(sub.size());
  bool inside = false;
  for (int64_t i = aStart - 1; i + m <= n; ++i) {
    if (text[static_cast<size_t>(i)] == aQuote) {
      inside = !inside;
      continue;
    }
    if (inside == aInside && text.substr(static_cast<size_t>(i), sub.size()) == sub) return static_cast<int>(i) + 1;
  }
  return 0;
}

String DeleteMarkedBlocks(StringView text, StringView aStartMarker, StringView aEndMarker, int& aCount, Char aQuote) {
  aCount = 0;
  if (aStartMarker.empty() || aEndMarker.empty()) return String(text);
  if (text.empty()) return String();
  auto find = [&](StringView sub, int from) {
    return aQuote != 0 ? PosOutsideQuoteChar(sub, text, aQuote, false, from) : Pos(sub, text, from);
  };
  String r;
  r.reserve(text.size());
  int index = 1;
  const int len = static_cast<int>(text.size());
  for (;;) {
    const int s = find(aStartMarker, index);
    if (s == 0) {
      r.append(text.substr(static_cast<size_t>(index - 1)));
      break;
    }
    r.append(text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(s - index)));
    const int e = find(aEndMarker, s + static_cast<int>(aStartMarker.size()));
    if (e == 0) break;
    ++aCount;
    index = e + static_cast<int>(aEndMarker.size());
    if (index > len) break;
  }
  return r;
}

String CopyFromMarkerToMarker(StringView text, StringView aStartMarker, StringView aEndMarker) {
  const int s = Pos(aStartMarker, text, 1);
  if (s == 0) return String();
  const int e = Pos(aEndMarker, text, s + static_cast<int>(aStartMarker.size()));
  if (e == 0) return String();
  return Copy(text, s, e - s + 1);
}

}  // namespace zt
