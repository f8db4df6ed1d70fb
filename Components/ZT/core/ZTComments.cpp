#include "ZTComments.h"

#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

namespace {

bool IsBlank(StringView s) { return Trim(s).empty(); }

struct LineMarker {
  TCommentTypeLine type;
  const char16_t* marker;
  // When anywhere is set, the line is cut at the marker wherever it stands; otherwise the marker
  // counts only with blanks before it.
  bool anywhere;
};

// In the order the rules are applied.
constexpr LineMarker kLineMarkers[] = {
    {ctlDelphiDoubleDividePart, u"//", true}, {ctlDelphiDoubleDivideFull, u"//", false},
    {ctlHashCommentFull, u"#", false},        {ctlHashCommentPart, u"#", true},
    {ctlSemicolon, u";", false},              {ctlEmpty, nullptr, false},
    {ctlSql, u"--", true},
};

// Indexed by RemoveTextComments's aStyle 0 to 7; style 0 enables no marker, and ctlEmpty is set
// separately there.
const TCommentTypeLineSet kTextCommentStyles[] = {
    {},
    {ctlHashCommentFull, ctlSemicolon},
    {ctlDelphiDoubleDividePart},
    {ctlDelphiDoubleDivideFull, ctlSemicolon},
    {ctlDelphiDoubleDivideFull, ctlHashCommentFull, ctlSemicolon},
    {ctlHashCommentFull},
    {ctlSql},
    {ctlSemicolon},
};

// Reads one part of a version: decimal digits, modulo 65536.
bool ReadVersionPart(const String& part, uint16_t& v) {
  String p = Trim(part);
  if (p.empty()) return false;
  uint32_t acc = 0;
  for (Char c : p) {
    if (c < u'0' || c > u'9') return false;
    // Masking each step keeps the value modulo 65536, so "65537" reads as 1.
    acc = (acc * 10 + (c - u'0')) & 0xFFFF;
  }
  v = static_cast<uint16_t>(acc);
  return true;
}

// "[from;to]": empty or 0 bounds are open.
bool VersionInRange(uint64_t version, const String& range) {
  // Without ";" the whole text is the lower bound and the upper bound stays open: "[2.0]" matches
  // 2.0 and later.
  String from = range, to;
  int p = Pos(u";", range);
  if (p > 0) {
    from = Copy(range, 1, p - 1);
    to = Copy(range, p + 1);
  }
  // Unreadable bounds also become 0, so they are open too.
  uint64_t lo = VersionTextToInt64Def(from, 0), hi = VersionTextToInt64Def(to, 0);
  if (lo != 0 && version < lo) return false;
  if (hi != 0 && version > hi) return false;
  return true;
}

}  // namespace

// Because ctlEmpty comes after the whole-line markers, "  ; note" with ctlSemicolon and ctlEmpty
// is first cut to "  " and then cleared.
void TCommentsProcessor::ApplyLineRules(String& line, const TCommentTypeLineSet& aTypesLine) const {
  for (const auto& lm : kLineMarkers) {
    if (line.empty()) return;
    if (!aTypesLine.Contains(lm.type)) continue;
    if (lm.type == ctlEmpty) {
      if (IsBlank(line)) line.clear();
      continue;
    }
    int p = TextQual != 0 ? PosOutsideQuoteChar(lm.marker, line, TextQual, false, 1)
                          : Pos(lm.marker, line);
    if (p == 0) continue;
    String before = Copy(line, 1, p - 1);
    // A whole-line marker leaves the blank prefix, not an empty line; only ctlEmpty clears that
    // prefix.
    if (lm.anywhere || IsBlank(before)) line = before;
  }
}

String TCommentsProcessor::RemoveXmlComments(const String& text) const {
  // Version is 0 when VersionCheck is empty or unreadable, and then every XML comment is dropped
  // along with its content.
  uint64_t version = VersionTextToInt64Def(VersionCheck, 0);
  String result;
  int index = 1;
  for (;;) {
    int ps = Pos(u"<!--", text, index);
    if (ps == 0) {
      result += Copy(text, index);
      break;
    }
    result += Copy(text, index, ps - index);
    int pe = Pos(u"-->", text, ps + 4);
    if (pe == 0) break;  // an unclosed comment takes the rest
    String inner = Copy(text, ps + 4, pe - ps - 4);
    if (version != 0 && !inner.empty() && inner[0] == u'[') {
      int pb = Pos(u"]", inner);
      // Keeps what follows "]": "<!--[1.0;2.0]<a/>-->" with VersionCheck "1.5" leaves "<a/>".
      if (pb > 0 && VersionInRange(version, Copy(inner, 2, pb - 2))) result += Copy(inner, pb + 1);
    }
    index = pe + 3;
  }
  return result;
}

void TCommentsProcessor::ApplyBlockRules(String& text, const TCommentTypeTextSet& aTypesText) const {
  int count = 0;
  if (aTypesText.Contains(cttDelphiCommentBraces))
    text = DeleteMarkedBlocks(text, u"{", u"}", count, u'\'');
  if (aTypesText.Contains(cttDelphiComment2))
    text = DeleteMarkedBlocks(text, u"/*", u"*/", count, u'\'');
  if (aTypesText.Contains(cttXmlComment)) text = RemoveXmlComments(text);
}

bool TCommentsProcessor::LineCommented(const String& line, const TCommentTypeLineSet& aTypesLine) const {
  String s = line;
  ApplyLineRules(s, aTypesLine);
  return s.empty();
}

void TCommentsProcessor::RemoveCommentsLine(String& line, const TCommentTypeTextSet& aTypesText,
                                            const TCommentTypeLineSet& aTypesLine) const {
  ApplyLineRules(line, aTypesLine);
  ApplyBlockRules(line, aTypesText);
}

void TCommentsProcessor::RemoveComments(TStringList& data, const TCommentTypeTextSet& aTypesText,
                                        const TCommentTypeLineSet& aTypesLine) const {
  if (!aTypesLine.Empty()) {
    // Walks backward so that Delete does not shift lines not yet visited.
    for (int i = data.Count() - 1; i >= 0; --i) {
      String s = data[i];
      ApplyLineRules(s, aTypesLine);
      if (s == data[i]) {
        // An empty line that the rules did not touch stays unless blank lines are comments.
        if (s.empty() && aTypesLine.Contains(ctlEmpty)) data.Delete(i);
        continue;
      }
      // A line cut to empty is deleted; a shortened line is written back.
      if (s.empty())
        data.Delete(i);
      else
        data.Put(i, s);
    }
  }
  if (!aTypesText.Empty()) {
    // Block rules run on the joined text so a block comment can span lines; the line count may
    // change.
    String all = data.Text();
    ApplyBlockRules(all, aTypesText);
    data.SetText(all);
  }
}

String TCommentsProcessor::RemoveCommentsStr(const String& adata, const TCommentTypeTextSet& aTypesText,
                                             const TCommentTypeLineSet& aTypesLine) const {
  TStringList sl;
  sl.SetText(adata);
  RemoveComments(sl, aTypesText, aTypesLine);
  return sl.Text();
}

void TCommentsProcessor::RemoveCommentsDelphi(TStringList& data) const {
  RemoveComments(data, {cttDelphiCommentBraces, cttDelphiComment2}, {ctlDelphiDoubleDividePart});
}

bool IsCommentLineForTables(const String& line) {
  TCommentsProcessor cp;
  return cp.LineCommented(line, {ctlDelphiDoubleDivideFull, ctlSemicolon, ctlEmpty});
}

// Missing parts keep aFill, parts after the fourth are ignored, and an empty part fails: "1.2"
// with fill 0 gives 0x0001000200000000, while "1..2" fails.
bool TryVersionTextToInt64(const String& text, uint64_t& value, uint16_t aFill) {
  value = 0;
  if (IsBlank(text)) return false;
  uint16_t parts[4] = {aFill, aFill, aFill, aFill};
  int idx = 0, start = 1;
  const int n = static_cast<int>(text.size());
  while (idx < 4) {
    int p = Pos(u".", text, start);
    int end = p == 0 ? n + 1 : p;
    if (!ReadVersionPart(Copy(text, start, end - start), parts[idx])) return false;
    ++idx;
    if (p == 0) break;
    start = p + 1;
  }
  value = (uint64_t(parts[0]) << 48) | (uint64_t(parts[1]) << 32) | (uint64_t(parts[2]) << 16) |
          uint64_t(parts[3]);
  return true;
}

uint64_t VersionTextToInt64Def(const String& text, uint64_t aDefault) {
  uint64_t v = 0;
  return TryVersionTextToInt64(text, v, 0) ? v : aDefault;
}

// A style outside 0 to 7 gives an empty rule set, and aWithEmpty then decides only ctlEmpty.
String RemoveTextComments(const String& text, int aStyle, bool aWithEmpty) {
  TCommentTypeLineSet types;
  if (aStyle >= 0 && aStyle < static_cast<int>(std::size(kTextCommentStyles)))
    types = kTextCommentStyles[aStyle];
  if (aWithEmpty)
    types.Include(ctlEmpty);
  else
    types.Exclude(ctlEmpty);
  TCommentsProcessor cp;
  return cp.RemoveCommentsStr(text, {}, types);
}

}  // namespace zt
