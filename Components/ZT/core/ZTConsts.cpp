#include "ZTConsts.h"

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
    if (UpCase(ConsoleTextAttribNames[static_cast<size_t>(i)]) == wanted) return static_cast<TConsoleTextAttrib>(i);
  }
  return aDefault;
}

}  // namespace zt
