// Console text attributes by name: the values that log packets and inline
// colour codes carry. The attribute bits behind them belong to the console
// output.
#pragma once
#include <array>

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

}  // namespace zt
