/*
 * Tests color text conversion in two families. TAlphaColor values hold alpha in the top byte and
 * are read from and written to #RRGGBBAA or #AARRGGBB text and color names. Desktop TColor values
 * hold BGR bytes and use cl identifiers, system colors and #RRGGBB text. Each reader is checked on
 * success and failure, including what it leaves in its output variable.
 */
#include <gtest/gtest.h>

#include "ZTColors.h"

using namespace zt;

TEST(AlphaColorText, ReadTable) {
  struct Case {
    const char16_t* text;
    bool argbOrder, ident, dollar;
    bool ok;
    TAlphaColor value;
  } cases[] = {
      {u"#FF0000", false, false, false, true, 0xFFFF0000},
      {u"  #ff0000  ", false, false, false, true, 0xFFFF0000},
      {u"#FF000080", false, false, false, true, 0x80FF0000},
      {u"#FF000080", true, false, false, true, 0xFF000080},
      {u"#FFF", false, false, false, false, 0},
      {u"#FF00000", false, false, false, false, 0},
      {u"#FF0000GG", false, false, false, false, 0},
      {u"#+F000000", false, false, false, false, 0},
      {u"#", false, false, false, false, 0},
      {u"", false, true, true, false, 0},
      {u"$80FF0000", false, false, false, false, 0},
      {u"$80FF0000", false, false, true, true, 0x80FF0000},
      {u"x80FF0000", false, false, true, true, 0x80FF0000},
      {u"$80FF00001", false, false, true, false, 0},
      {u"$", false, false, true, false, 0},
      {u"Red", false, false, false, false, 0},
      {u"Red", false, true, false, true, 0xFFFF0000},
      {u"claRed", false, true, false, true, 0xFFFF0000},
      {u"ALICEBLUE", false, true, false, true, 0xFFF0F8FF},
      {u"claRebeccapurple", false, true, false, false, 0},
      {u"Nonsense", false, true, true, false, 0},
  };
  // A failed read must set the output to 0, overwriting the 123 placed there, and the Def form
  // then returns its default. Six hex digits get alpha FF, and eight are read as RRGGBBAA unless
  // argbOrder is true. Three or seven digits, a non-hex digit, a sign or extra digits fail, while
  // surrounding spaces are ignored. The dollar flag enables AARRGGBB after $ or x. The ident flag
  // enables names with or without cla, ignoring case.
  for (auto& c : cases) {
    TAlphaColor v = 123;
    EXPECT_EQ(TryTextToAlphaColor(c.text, c.argbOrder, c.ident, c.dollar, v), c.ok) << StringToUTF8(c.text);
    EXPECT_EQ(v, c.value) << StringToUTF8(c.text);
    EXPECT_EQ(TextToAlphaColorDefEx(c.text, c.argbOrder, c.ident, c.dollar, 0x12345678),
              c.ok ? c.value : 0x12345678u);
  }
}

TEST(AlphaColorText, WriteForms) {
  // HTML hex is always written as RRGGBBAA in uppercase, so opaque red becomes #FF0000FF.
  // AlphaColorToText with 1 writes AARRGGBB; with 0, or with no argument, it writes RRGGBBAA. The
  // loop checks that writing and then reading gives back each value.
  EXPECT_EQ(AlphaColorToHtmlHex(0xFFFFFFFF), u"#FFFFFFFF");
  EXPECT_EQ(AlphaColorToHtmlHex(0xFFFF0000), u"#FF0000FF");
  EXPECT_EQ(AlphaColorToHtmlHex(0x80123456), u"#12345680");
  EXPECT_EQ(AlphaColorToText(0x80123456, 1), u"#80123456");
  EXPECT_EQ(AlphaColorToText(0x80123456, 0), u"#12345680");
  EXPECT_EQ(AlphaColorToText(0x0a0b0c0d), u"#0B0C0D0A");
  for (TAlphaColor c : {0u, 0xFFFFFFFFu, 0x80FF0000u, 0x01020304u})
    EXPECT_EQ(HtmlHexToAlphaColorDef(AlphaColorToHtmlHex(c), 7), c);
}

TEST(AlphaColorText, DefaultOnlyReadsHashForms) {
  // Only #-prefixed hex is read: names, $ forms and other text return the default.
  // HtmlHexToAlphaColor without # fails and zeroes the output.
  EXPECT_EQ(HtmlHexToAlphaColorDef(u"#00FF00", 1), 0xFF00FF00u);
  EXPECT_EQ(HtmlHexToAlphaColorDef(u"Red", 1), 1u);
  EXPECT_EQ(HtmlHexToAlphaColorDef(u"$FF00FF00", 1), 1u);
  EXPECT_EQ(HtmlHexToAlphaColorDef(u"garbage", 1), 1u);
  TAlphaColor v = 5;
  EXPECT_FALSE(HtmlHexToAlphaColor(u"FF0000", false, v));
  EXPECT_EQ(v, 0u);
}

TEST(DesktopColors, IdentifiersBothWays) {
  String t;
  // Passing true drops the cl prefix. A value with no name fails, and ColorToText then falls back
  // to #RRGGBB built from the BGR bytes.
  EXPECT_TRUE(TryColorToIdent(clRed, t, false));
  EXPECT_EQ(t, u"clRed");
  EXPECT_TRUE(TryColorToIdent(clRed, t, true));
  EXPECT_EQ(t, u"Red");
  EXPECT_FALSE(TryColorToIdent(0x123456, t, false));
  EXPECT_EQ(ColorToText(clBtnFace, false), u"clBtnFace");
  EXPECT_EQ(ColorToText(clBtnFace, true), u"BtnFace");
  EXPECT_EQ(ColorToText(0x563412, false), u"#123456");
  struct Case {
    TColor color;
    const char16_t* name;
  } names[] = {{clBlack, u"clBlack"}, {clMaroon, u"clMaroon"}, {clGreen, u"clGreen"}, {clOlive, u"clOlive"},
               {clNavy, u"clNavy"}, {clPurple, u"clPurple"}, {clTeal, u"clTeal"}, {clGray, u"clGray"},
               {clSilver, u"clSilver"}, {clLime, u"clLime"}, {clYellow, u"clYellow"}, {clBlue, u"clBlue"},
               {clFuchsia, u"clFuchsia"}, {clAqua, u"clAqua"}, {clWhite, u"clWhite"},
               {clMoneyGreen, u"clMoneyGreen"}, {clSkyBlue, u"clSkyBlue"}, {clCream, u"clCream"},
               {clMedGray, u"clMedGray"}, {clWindow, u"clWindow"}, {clWindowText, u"clWindowText"},
               {clHighlight, u"clHighlight"}, {clHighlightText, u"clHighlightText"}, {clBtnText, u"clBtnText"},
               {clGrayText, u"clGrayText"}, {clInfoBk, u"clInfoBk"}};
  for (auto& n : names) {
    EXPECT_EQ(ColorToText(n.color, false), n.name);
    TColor c = 0;
    // The third argument of TryTextToColor is the value a failed read stores.
    EXPECT_TRUE(TryTextToColor(n.name, c, 1));
    EXPECT_EQ(c, n.color);
  }
}

TEST(DesktopColors, SystemColorsResolve) {
  struct Case {
    TColor color;
    const char16_t* hex;
  } cases[] = {
      {clBtnFace, u"#F0F0F0"}, {clWindow, u"#FFFFFF"}, {clWindowText, u"#000000"}, {clHighlight, u"#0078D7"},
      {clHighlightText, u"#FFFFFF"}, {clGrayText, u"#6D6D6D"}, {clInfoBk, u"#FFFFE1"},
      {static_cast<TColor>(0xFF0000FFu), u"#000000"},  // no such index
      {clRed, u"#FF0000"}, {0x00563412, u"#123456"},
  };
  // System colors are written as fixed RGB values, and the entry with an unknown index gives
  // #000000. Ordinary colors are written from their BGR bytes.
  for (auto& c : cases) EXPECT_EQ(ColorToHtmlHex(c.color), c.hex);
  // The resolved value is in BGR order, so highlight #0078D7 comes back as 0xD77800. A non-system
  // color passes through unchanged.
  EXPECT_EQ(ResolveSysColor(clHighlight), 0xD77800);
  EXPECT_EQ(ResolveSysColor(clRed), clRed);
}

TEST(DesktopColors, TextToColor) {
  struct Case {
    const char16_t* text;
    bool ok;
    TColor value;
  } cases[] = {
      {u"#0000FF", true, 0x00FF0000},
      {u"#123456", true, 0x00563412},
      {u"#123456zz", true, 0x00563412},
      {u"#12345", false, 77},
      {u"#FFF", false, 77},
      {u"#12345G", false, 77},
      {u"Red", true, clRed},
      {u"red", true, clRed},
      {u"clRed", true, clRed},
      {u"BtnFace", true, clBtnFace},
      {u"255", true, 255},
      {u"$FF0000", true, 0xFF0000},
      {u"$FF00000F", true, static_cast<TColor>(0xFF00000Fu)},
      {u"", false, 77},
      {u"notacolor", false, 77},
  };
  // After #, six hex digits are read as RRGGBB into BGR and anything after them is ignored; fewer
  // digits or a non-hex digit fail. Names match without regard to case, with or without cl. Plain
  // decimal and $ hex are taken as the raw value, high byte included. Every failure stores 77.
  for (auto& c : cases) {
    TColor v = 0;
    EXPECT_EQ(TryTextToColor(c.text, v, 77), c.ok) << StringToUTF8(c.text);
    EXPECT_EQ(v, c.value) << StringToUTF8(c.text);
  }
}

TEST(DesktopColors, ToAlphaColor) {
  // Adds an opaque alpha byte and reorders BGR to RGB, so 0x00563412 becomes 0xFF123456.
  EXPECT_EQ(ColorToAlphaColor(clRed), 0xFFFF0000u);
  EXPECT_EQ(ColorToAlphaColor(0x00563412), 0xFF123456u);
  EXPECT_EQ(ColorToAlphaColor(clBtnFace), 0xFF0F0000u);  // not resolved
}
