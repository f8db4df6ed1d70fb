/*
 * Looks up console attribute names and implements the piece helpers. Every piece reader goes
 * through GetPiece, which finds the start by skipping separators and then the end by counting
 * them. The negative-index form first gets the total from PieceCount.
 */
#include "ZTConsts.h"

#include <limits>

#include "ZTSysUtils.h"
#include "ZTText.h"

namespace zt {

const std::array<const char16_t*, ConsoleTextAttribCount> ConsoleTextAttribNames = {
    u"",
    u"txa_blue",
    u"txa_green",
    u"txa_red",
    u"txa_yellow",
    u"txa_violet",
    u"txa_cyan",
    u"txa_white",
    u"txa_blue_i",
    u"txa_green_i",
    u"txa_red_i",
    u"txa_yellow_i",
    u"txa_violet_i",
    u"txa_cyan_i",
    u"txa_white_i",
    u"txab_blue",
    u"txab_green",
    u"txab_red",
    u"txab_yellow",
    u"txab_violet",
    u"txab_cyan",
    u"txab_white",
    u"txab_blue_i",
    u"txab_green_i",
    u"txab_red_i",
    u"txab_yellow_i",
    u"txab_violet_i",
    u"txab_cyan_i",
    u"txab_white_i",
    u"txaw_black",
    u"txaw_blue",
    u"txaw_green",
    u"txaw_red",
    u"txaw_yellow",
    u"txaw_violet",
    u"txaw_cyan",
    u"txaw_white",
    u"txaw_black_i",
    u"txaw_blue_i",
    u"txaw_green_i",
    u"txaw_red_i",
    u"txaw_yellow_i",
    u"txaw_violet_i",
    u"txaw_cyan_i",
    u"txaw_white_i",
    u"txag_black",
    u"txag_blue",
    u"txag_green",
    u"txag_red",
    u"txag_yellow",
    u"txag_violet",
    u"txag_cyan",
    u"txag_white",
    u"txag_black_i",
    u"txag_blue_i",
    u"txag_green_i",
    u"txag_red_i",
    u"txag_yellow_i",
    u"txag_violet_i",
    u"txag_cyan_i",
    u"txag_white_i",
    u"txar_white_i",
};

TConsoleTextAttrib ConsoleTextAttribFromName(StringView aName, TConsoleTextAttrib aDefault) {
  const String wanted = UpCase(aName);
  for (int i = 0; i < ConsoleTextAttribCount; ++i) {
    // Both sides are upper-cased, so "TXA_Red" finds ctxaTXA_RED. An empty aName equals the empty
    // name at index 0, so it gives ctxaNotSet, not aDefault.
    if (UpCase(ConsoleTextAttribNames[static_cast<size_t>(i)]) == wanted) return static_cast<TConsoleTextAttrib>(i);
  }
  return aDefault;
}

int PieceCount(StringView text, StringView aSep, bool aEmptyIsOne) {
  if (aSep.empty()) return 0;
  if (text.empty()) return aEmptyIsOne ? 1 : 0;
  int n = 1;
  // Each search resumes after the whole separator. With "," the text "a,,b" gives 3, and with "aa"
  // the text "aaa" gives 2, because the match is counted once with no overlap.
  for (size_t p = text.find(aSep); p != StringView::npos; p = text.find(aSep, p + aSep.size())) ++n;
  return n;
}

bool GetPiece(StringView text, StringView aSep, int aIndex, String& aResult, StringView aDefault, int aCount) {
  aResult = String(aDefault);
  if (text.empty() || aSep.empty() || aIndex < 1 || aCount < 1) return false;
  // Start of piece aIndex.
  size_t start = 0;
  // Skips aIndex - 1 separators. For "a;b;c" and aIndex 3, start moves to 2 and then to 4. If a
  // separator is missing, the piece does not exist and aResult keeps the default.
  for (int i = 1; i < aIndex; ++i) {
    size_t p = text.find(aSep, start);
    if (p == StringView::npos) return false;
    start = p + aSep.size();
  }
  // End of piece aIndex + aCount - 1, or the end of the text.
  size_t end = start;
  // Pieces before the last keep their trailing separator in the span. For "a;b;c", index 1 and
  // count 2, the first pass sets end to 2 and the second to 3, giving "a;b". Running out of
  // separators takes the rest of the text.
  for (int i = 0; i < aCount; ++i) {
    size_t p = text.find(aSep, end);
    if (p == StringView::npos) {
      end = text.size();
      break;
    }
    end = (i == aCount - 1) ? p : p + aSep.size();
  }
  aResult = String(text.substr(start, end - start));
  return true;
}

bool GetPieceToEnd(StringView text, StringView aSep, int aIndex, String& aResult, StringView aDefault) {
  // An int-maximum count makes GetPiece run until no separator is left, which ends the span at the
  // text end.
  return GetPiece(text, aSep, aIndex, aResult, aDefault, std::numeric_limits<int>::max());
}

bool GetPieceTrim(StringView text, StringView aSep, int aIndex, String& aResult, StringView aDefault, int aCount) {
  const bool found = GetPiece(text, aSep, aIndex, aResult, aDefault, aCount);
  // The trim also applies when aResult holds the default because the piece was missing.
  aResult = Trim(aResult);
  return found;
}

int32_t GetPieceIntDef(StringView text, StringView aSep, int aIndex, int32_t aDefault) {
  String piece;
  // A missing piece and a piece that does not parse as an integer both give aDefault.
  if (!GetPiece(text, aSep, aIndex, piece)) return aDefault;
  return StrToIntDef(piece, aDefault);
}

bool GetPieceNeg(StringView text, StringView aSep, int aIndex, String& aResult, StringView aDefault, int aCount) {
  // For "a;b;c" (3 pieces), index -1 becomes -1 + 3 + 1 = 3, that is "c", and count -1 becomes 2.
  // Values still below 1 after the shift make GetPiece fail.
  if (aIndex < 0 || aCount < 0) {
    const int n = PieceCount(text, aSep, false);
    if (aCount < 0) aCount += n;
    if (aIndex < 0) aIndex += n + 1;
  }
  return GetPiece(text, aSep, aIndex, aResult, aDefault, aCount);
}

std::vector<String> SplitAt(StringView text, Char aSep) {
  std::vector<String> parts;
  size_t start = 0;
  for (;;) {
    // An empty text gives one empty piece, and a trailing separator adds an empty last piece.
    const size_t p = text.find(aSep, start);
    if (p == StringView::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, p - start));
    start = p + 1;
  }
}

void SplitAtFirst(StringView text, String& aBefore, String& aAfter, bool aIgnoreCase, StringView aSep) {
  // The search result is taken as 1-based, with 0 meaning no match, hence the p - 1 offsets below.
  const int p = aIgnoreCase ? PosTextEx(aSep, text, 1) : Pos(aSep, text, 1);
  if (p == 0) {
    aBefore = String(text);
    aAfter.clear();
    return;
  }
  aBefore = String(text.substr(0, static_cast<size_t>(p - 1)));
  aAfter = String(text.substr(static_cast<size_t>(p - 1) + aSep.size()));
}

}  // namespace zt
