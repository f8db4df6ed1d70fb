// Console text attributes by name: the values that log packets and inline
// colour codes carry. The attribute bits behind them belong to the console
// output.
#pragma once
#include <vector>
#include <array>
#include <cstdint>

#include "ZTString.h"

namespace zt {

enum TConsoleTextAttrib {
  ctxaNotSet,
  ctxaTXA_BLUE,
  ctxaTXA_GREEN,
  ctxaTXA_RED,
  ctxaTXA_YELLOW,
  ctxaTXA_VIOLET,
  ctxaTXA_CYAN,
  ctxaTXA_WHITE,
  ctxaTXA_BLUE_I,
  ctxaTXA_GREEN_I,
  ctxaTXA_RED_I,
  ctxaTXA_YELLOW_I,
  ctxaTXA_VIOLET_I,
  ctxaTXA_CYAN_I,
  ctxaTXA_WHITE_I,
  ctxaTXAB_BLUE,
  ctxaTXAB_GREEN,
  ctxaTXAB_RED,
  ctxaTXAB_YELLOW,
  ctxaTXAB_VIOLET,
  ctxaTXAB_CYAN,
  ctxaTXAB_WHITE,
  ctxaTXAB_BLUE_I,
  ctxaTXAB_GREEN_I,
  ctxaTXAB_RED_I,
  ctxaTXAB_YELLOW_I,
  ctxaTXAB_VIOLET_I,
  ctxaTXAB_CYAN_I,
  ctxaTXAB_WHITE_I,
  ctxaTXAW_BLACK,
  ctxaTXAW_BLUE,
  ctxaTXAW_GREEN,
  ctxaTXAW_RED,
  ctxaTXAW_YELLOW,
  ctxaTXAW_VIOLET,
  ctxaTXAW_CYAN,
  ctxaTXAW_WHITE,
  ctxaTXAW_BLACK_I,
  ctxaTXAW_BLUE_I,
  ctxaTXAW_GREEN_I,
  ctxaTXAW_RED_I,
  ctxaTXAW_YELLOW_I,
  ctxaTXAW_VIOLET_I,
  ctxaTXAW_CYAN_I,
  ctxaTXAW_WHITE_I,
  ctxaTXAG_BLACK,
  ctxaTXAG_BLUE,
  ctxaTXAG_GREEN,
  ctxaTXAG_RED,
  ctxaTXAG_YELLOW,
  ctxaTXAG_VIOLET,
  ctxaTXAG_CYAN,
  ctxaTXAG_WHITE,
  ctxaTXAG_BLACK_I,
  ctxaTXAG_BLUE_I,
  ctxaTXAG_GREEN_I,
  ctxaTXAG_RED_I,
  ctxaTXAG_YELLOW_I,
  ctxaTXAG_VIOLET_I,
  ctxaTXAG_CYAN_I,
  ctxaTXAG_WHITE_I,
  ctxaTXAR_WHITE_I
};

constexpr int ConsoleTextAttribCount = 62;

// The name of each value: its identifier without "ctxa", in lower case;
// ctxaNotSet has the empty name.
extern const std::array<const char16_t*, ConsoleTextAttribCount> ConsoleTextAttribNames;

// Compares aName with the names in value order, ignoring case; the first
// equal name gives its value, no match gives aDefault.
TConsoleTextAttrib ConsoleTextAttribFromName(StringView aName, TConsoleTextAttrib aDefault);

// ---- Pieces of a delimited text ------------------------------------------
// Pieces are the stretches between separators, numbered from 1; empty
// pieces count. Separators are found left to right, ordinal, no overlap.

// Empty separator: 0; empty text: 1 with aEmptyIsOne, else 0.
int PieceCount(StringView text, StringView aSep, bool aEmptyIsOne = false);
// Pieces aIndex .. aIndex + aCount - 1 with the separators between them
// (to the end of the text when fewer remain). aResult is aDefault when the
// piece does not exist; the result tells whether it exists.
bool GetPiece(StringView text, StringView aSep, int aIndex, String& aResult, StringView aDefault = u"", int aCount = 1);
bool GetPieceToEnd(StringView text, StringView aSep, int aIndex, String& aResult, StringView aDefault = u"");
// GetPiece, then trimmed (a default too).
bool GetPieceTrim(StringView text, StringView aSep, int aIndex, String& aResult, StringView aDefault = u"", int aCount = 1);
int32_t GetPieceIntDef(StringView text, StringView aSep, int aIndex, int32_t aDefault);
// A negative index counts from the end (-1 is the last piece); a negative
// count is added to the piece count.
bool GetPieceNeg(StringView text, StringView aSep, int aIndex, String& aResult, StringView aDefault = u"", int aCount = 1);
// Splits at the first separator; without one, aBefore is the whole text.
void SplitAtFirst(StringView text, String& aBefore, String& aAfter, bool aIgnoreCase, StringView aSep);
// Every piece between the separators, in order, empty ones kept (a text
// without the separator is one piece).
std::vector<String> SplitAt(StringView text, Char aSep);

}  // namespace zt
