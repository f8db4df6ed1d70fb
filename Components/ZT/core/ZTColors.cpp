/*
 * Converts colours between numbers and text in two forms: desktop colours (TColor) read from
 * "#RRGGBB", identifiers with or without "cl", or integers, and alpha colours (TAlphaColor) read
 * from "#RRGGBBAA" or "#AARRGGBB", "$"/"x" hex, or identifiers with or without "cla". Two constant
 * name tables back every identifier lookup. Desktop names are scanned in both directions, alpha
 * names only from name to value. System colours are turned into RGB through a fixed table before
 * they are written as hex. All formatting goes through Hex2 and all hex parsing through
 * TryHexToUInt32, and no function keeps state between calls.
 */
#include "ZTColors.h"

#include <iterator>

#include "ZTSysUtils.h"

namespace zt {

namespace {

// Pairs an identifier with its desktop value; name points at a static UTF-16 literal, so entries
// own nothing.
struct ColorName {
  const char16_t* name;
  TColor value;
};

// IdentToColor reads this table by name and TryColorToIdent reads it by value, each taking the
// first hit. It holds clNone, clDefault and the system colours, but no entry for system index 25,
// so ColorToText writes that value as hex.
constexpr ColorName kColorNames[] = {
    {u"clBlack", clBlack},
    {u"clMaroon", clMaroon},
    {u"clGreen", clGreen},
    {u"clOlive", clOlive},
    {u"clNavy", clNavy},
    {u"clPurple", clPurple},
    {u"clTeal", clTeal},
    {u"clGray", clGray},
    {u"clSilver", clSilver},
    {u"clRed", clRed},
    {u"clLime", clLime},
    {u"clYellow", clYellow},
    {u"clBlue", clBlue},
    {u"clFuchsia", clFuchsia},
    {u"clAqua", clAqua},
    {u"clWhite", clWhite},
    {u"clMoneyGreen", clMoneyGreen},
    {u"clSkyBlue", clSkyBlue},
    {u"clCream", clCream},
    {u"clMedGray", clMedGray},
    {u"clActiveBorder", clActiveBorder},
    {u"clActiveCaption", clActiveCaption},
    {u"clAppWorkSpace", clAppWorkSpace},
    {u"clBackground", clBackground},
    {u"clBtnFace", clBtnFace},
    {u"clBtnHighlight", clBtnHighlight},
    {u"clBtnShadow", clBtnShadow},
    {u"clBtnText", clBtnText},
    {u"clCaptionText", clCaptionText},
    {u"clDefault", clDefault},
    {u"clGradientActiveCaption", clGradientActiveCaption},
    {u"clGradientInactiveCaption", clGradientInactiveCaption},
    {u"clGrayText", clGrayText},
    {u"clHighlight", clHighlight},
    {u"clHighlightText", clHighlightText},
    {u"clHotLight", clHotLight},
    {u"clInactiveBorder", clInactiveBorder},
    {u"clInactiveCaption", clInactiveCaption},
    {u"clInactiveCaptionText", clInactiveCaptionText},
    {u"clInfoBk", clInfoBk},
    {u"clInfoText", clInfoText},
    {u"clMenu", clMenu},
    {u"clMenuBar", clMenuBar},
    {u"clMenuHighlight", clMenuHighlight},
    {u"clMenuText", clMenuText},
    {u"clNone", clNone},
    {u"clScrollBar", clScrollBar},
    {u"cl3DDkShadow", cl3DDkShadow},
    {u"cl3DLight", cl3DLight},
    {u"clWindow", clWindow},
    {u"clWindowFrame", clWindowFrame},
    {u"clWindowText", clWindowText},
};

// Same pairing for alpha colours, with values in 0xAARRGGBB order.
struct AlphaColorName {
  const char16_t* name;
  TAlphaColor value;
};

// Read only by name through IdentToAlphaColor. Names that share a value, such as claGray and
// claGrey, both parse, but nothing here turns an alpha value back into a name.
constexpr AlphaColorName kAlphaColorNames[] = {
    {u"claAliceblue", claAliceblue},
    {u"claAntiquewhite", claAntiquewhite},
    {u"claAqua", claAqua},
    {u"claAquamarine", claAquamarine},
    {u"claAzure", claAzure},
    {u"claBeige", claBeige},
    {u"claBisque", claBisque},
    {u"claBlack", claBlack},
    {u"claBlanchedalmond", claBlanchedalmond},
    {u"claBlue", claBlue},
    {u"claBlueviolet", claBlueviolet},
    {u"claBrown", claBrown},
    {u"claBurlywood", claBurlywood},
    {u"claCadetblue", claCadetblue},
    {u"claChartreuse", claChartreuse},
    {u"claChocolate", claChocolate},
    {u"claCoral", claCoral},
    {u"claCornflowerblue", claCornflowerblue},
    {u"claCornsilk", claCornsilk},
    {u"claCrimson", claCrimson},
    {u"claCyan", claCyan},
    {u"claDarkblue", claDarkblue},
    {u"claDarkcyan", claDarkcyan},
    {u"claDarkgoldenrod", claDarkgoldenrod},
    {u"claDarkgray", claDarkgray},
    {u"claDarkgreen", claDarkgreen},
    {u"claDarkgrey", claDarkgrey},
    {u"claDarkkhaki", claDarkkhaki},
    {u"claDarkmagenta", claDarkmagenta},
    {u"claDarkolivegreen", claDarkolivegreen},
    {u"claDarkorange", claDarkorange},
    {u"claDarkorchid", claDarkorchid},
    {u"claDarkred", claDarkred},
    {u"claDarksalmon", claDarksalmon},
    {u"claDarkseagreen", claDarkseagreen},
    {u"claDarkslateblue", claDarkslateblue},
    {u"claDarkslategray", claDarkslategray},
    {u"claDarkslategrey", claDarkslategrey},
    {u"claDarkturquoise", claDarkturquoise},
    {u"claDarkviolet", claDarkviolet},
    {u"claDeeppink", claDeeppink},
    {u"claDeepskyblue", claDeepskyblue},
    {u"claDimgray", claDimgray},
    {u"claDimgrey", claDimgrey},
    {u"claDodgerblue", claDodgerblue},
    {u"claFirebrick", claFirebrick},
    {u"claFloralwhite", claFloralwhite},
    {u"claForestgreen", claForestgreen},
    {u"claFuchsia", claFuchsia},
    {u"claGainsboro", claGainsboro},
    {u"claGhostwhite", claGhostwhite},
    {u"claGold", claGold},
    {u"claGoldenrod", claGoldenrod},
    {u"claGray", claGray},
    {u"claGreen", claGreen},
    {u"claGreenyellow", claGreenyellow},
    {u"claGrey", claGrey},
    {u"claHoneydew", claHoneydew},
    {u"claHotpink", claHotpink},
    {u"claIndianred", claIndianred},
    {u"claIndigo", claIndigo},
    {u"claIvory", claIvory},
    {u"claKhaki", claKhaki},
    {u"claLavender", claLavender},
    {u"claLavenderblush", claLavenderblush},
    {u"claLawngreen", claLawngreen},
    {u"claLemonchiffon", claLemonchiffon},
    {u"claLightblue", claLightblue},
    {u"claLightcoral", claLightcoral},
    {u"claLightcyan", claLightcyan},
    {u"claLightgoldenrodyellow", claLightgoldenrodyellow},
    {u"claLightgray", claLightgray},
    {u"claLightgreen", claLightgreen},
    {u"claLightgrey", claLightgrey},
    {u"claLightpink", claLightpink},
    {u"claLightsalmon", claLightsalmon},
    {u"claLightseagreen", claLightseagreen},
    {u"claLightskyblue", claLightskyblue},
    {u"claLightslategray", claLightslategray},
    {u"claLightslategrey", claLightslategrey},
    {u"claLightsteelblue", claLightsteelblue},
    {u"claLightyellow", claLightyellow},
    {u"claLime", claLime},
    {u"claLimegreen", claLimegreen},
    {u"claLinen", claLinen},
    {u"claMagenta", claMagenta},
    {u"claMaroon", claMaroon},
    {u"claMediumaquamarine", claMediumaquamarine},
    {u"claMediumblue", claMediumblue},
    {u"claMediumorchid", claMediumorchid},
    {u"claMediumpurple", claMediumpurple},
    {u"claMediumseagreen", claMediumseagreen},
    {u"claMediumslateblue", claMediumslateblue},
    {u"claMediumspringgreen", claMediumspringgreen},
    {u"claMediumturquoise", claMediumturquoise},
    {u"claMediumvioletred", claMediumvioletred},
    {u"claMidnightblue", claMidnightblue},
    {u"claMintcream", claMintcream},
    {u"claMistyrose", claMistyrose},
    {u"claMoccasin", claMoccasin},
    {u"claNavajowhite", claNavajowhite},
    {u"claNavy", claNavy},
    {u"claOldlace", claOldlace},
    {u"claOlive", claOlive},
    {u"claOlivedrab", claOlivedrab},
    {u"claOrange", claOrange},
    {u"claOrangered", claOrangered},
    {u"claOrchid", claOrchid},
    {u"claPalegoldenrod", claPalegoldenrod},
    {u"claPalegreen", claPalegreen},
    {u"claPaleturquoise", claPaleturquoise},
    {u"claPalevioletred", claPalevioletred},
    {u"claPapayawhip", claPapayawhip},
    {u"claPeachpuff", claPeachpuff},
    {u"claPeru", claPeru},
    {u"claPink", claPink},
    {u"claPlum", claPlum},
    {u"claPowderblue", claPowderblue},
    {u"claPurple", claPurple},
    {u"claRed", claRed},
    {u"claRosybrown", claRosybrown},
    {u"claRoyalblue", claRoyalblue},
    {u"claSaddlebrown", claSaddlebrown},
    {u"claSalmon", claSalmon},
    {u"claSandybrown", claSandybrown},
    {u"claSeagreen", claSeagreen},
    {u"claSeashell", claSeashell},
    {u"claSienna", claSienna},
    {u"claSilver", claSilver},
    {u"claSkyblue", claSkyblue},
    {u"claSlateblue", claSlateblue},
    {u"claSlategray", claSlategray},
    {u"claSlategrey", claSlategrey},
    {u"claSnow", claSnow},
    {u"claSpringgreen", claSpringgreen},
    {u"claSteelblue", claSteelblue},
    {u"claTan", claTan},
    {u"claTeal", claTeal},
    {u"claThistle", claThistle},
    {u"claTomato", claTomato},
    {u"claTurquoise", claTurquoise},
    {u"claViolet", claViolet},
    {u"claWheat", claWheat},
    {u"claWhite", claWhite},
    {u"claWhitesmoke", claWhitesmoke},
    {u"claYellow", claYellow},
    {u"claYellowgreen", claYellowgreen},
};

// The classic default scheme (as on a fresh Windows 10), RGB, by
// system-colour index; 25 is unused.
constexpr uint32_t kSysColorsRGB[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x0078D7, 0xF0F0F0,
};

// Returns the digit value in either case, or -1 for any other character, which TryHexToUInt32
// treats as failure.
int HexVal(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Exactly the given hexadecimal digits, no sign and no blanks.
bool TryHexToUInt32(StringView s, uint32_t& v) {
  // At most eight digits, so the four-bit shifts below never push a set bit out of 32 bits; "" and
  // nine or more digits fail.
  if (s.empty() || s.size() > 8) return false;
  v = 0;
  for (Char c : s) {
    int h = HexVal(c);
    if (h < 0) return false;
    // Each digit shifts the total one nibble left: "1F" gives 0x1, then 0x1F.
    v = v << 4 | static_cast<uint32_t>(h);
  }
  return true;
}

// Two upper-case hex digits of the low byte of b; callers shift the byte they want down first.
String Hex2(uint32_t b) {
  static const char16_t* hex = u"0123456789ABCDEF";
  return String{hex[(b >> 4) & 15], hex[b & 15]};
}

// Compares ident with SameText against each kColorNames entry; color is written only on a match.
bool IdentToColor(StringView ident, TColor& color) {
  for (const auto& c : kColorNames)
    if (SameText(ident, c.name)) {
      color = c.value;
      return true;
    }
  return false;
}

// Uses the same scan over kAlphaColorNames; argb is written only on a match.
bool IdentToAlphaColor(StringView ident, TAlphaColor& argb) {
  for (const auto& c : kAlphaColorNames)
    if (SameText(ident, c.name)) {
      argb = c.value;
      return true;
    }
  return false;
}

}  // namespace

// ---- Desktop colours ----

TColor ResolveSysColor(TColor color) {
  // Bit 31 clear marks an ordinary 0x00BBGGRR colour; clNone and clDefault also have it clear, so
  // they pass through unchanged.
  if ((static_cast<uint32_t>(color) & 0x80000000u) == 0) return color;
  // Only the low byte is the index; bits 8 to 30 of a system colour are ignored.
  uint32_t index = static_cast<uint32_t>(color) & 0xFF;
  // The table has 31 entries, indices 0 to 30; a larger index gives rgb 0, so the result is
  // clBlack.
  uint32_t rgb = index < std::size(kSysColorsRGB) ? kSysColorsRGB[index] : 0;
  // RGB to the desktop form 0x00BBGGRR.
  return static_cast<TColor>((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF));
}

// Resolves first so system colours print as RGB, then writes the bytes low to high as RR, GG, BB.
// clRed (0x0000FF) gives "#FF0000", clNone gives "#FFFFFF", and 0x123456 gives "#563412".
String ColorToHtmlHex(TColor color) {
  uint32_t c = static_cast<uint32_t>(ResolveSysColor(color));
  return u"#" + Hex2(c) + Hex2(c >> 8) + Hex2(c >> 16);
}

// Finds the exact value in kColorNames, and the first matching entry wins; on a miss text is
// cleared.
bool TryColorToIdent(TColor color, String& text, bool aStripCl) {
  for (const auto& c : kColorNames)
    if (c.value == color) {
      text = c.name;
      // Drops the leading "cl", so clBtnFace becomes "BtnFace", which TryTextToColor still reads
      // by retrying with "cl" in front.
      if (aStripCl) text.erase(0, 2);
      return true;
    }
  text.clear();
  return false;
}

// Prefers the identifier; any value without one, including a system colour at index 25, is written
// as "#RRGGBB" of its resolved RGB.
String ColorToText(TColor color, bool aStripCl) {
  String ident;
  return TryColorToIdent(color, ident, aStripCl) ? ident : ColorToHtmlHex(color);
}

bool TryTextToColor(StringView text, TColor& color, TColor def) {
  // color starts as def, so every failing path, including the hex branch, leaves it there.
  color = def;
  if (text.empty()) return false;
  if (text[0] == u'#') {
    // Six digits red, green, blue are needed; what follows them is ignored.
    uint32_t r, g, b;
    // Needs at least seven characters and three valid two-digit pairs: "#12345" fails, and
    // "#FF8000xyz" reads as FF, 80, 00 with the tail ignored.
    if (text.size() < 7 || !TryHexToUInt32(text.substr(1, 2), r) || !TryHexToUInt32(text.substr(3, 2), g) ||
        !TryHexToUInt32(text.substr(5, 2), b))
      return false;
    // The pairs are repacked with red in the low byte, so "#FF8000" gives 0x0080FF.
    color = static_cast<TColor>(b << 16 | g << 8 | r);
    return true;
  }
  // Tries the text as given, then with "cl" in front, so both "clRed" and "Red" give clRed.
  if (IdentToColor(text, color) || IdentToColor(u"cl" + String(text), color)) return true;
  int32_t v;
  // An integer is taken as the raw TColor: 255 is clRed, and -16777211 (0xFF000005) is clWindow, a
  // system colour.
  if (TryStrToInt(text, v)) {
    color = v;
    return true;
  }
  color = def;
  return false;
}

// Swaps the R and B bytes and sets alpha to FF: clRed (0x0000FF) gives 0xFFFF0000, which is
// claRed. Only the low three bytes of color are read.
TAlphaColor ColorToAlphaColor(TColor color) {
  uint32_t c = static_cast<uint32_t>(color);
  return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// ---- Alpha colours ----

String AlphaColorToHtmlHex(TAlphaColor argb) {
  // Writes RR, GG, BB, then AA: claRed (0xFFFF0000) gives "#FF0000FF".
  return u"#" + Hex2(argb >> 16) + Hex2(argb >> 8) + Hex2(argb) + Hex2(argb >> 24);
}

String AlphaColorToText(TAlphaColor argb, int aStyle) {
  // Style 1 keeps the in-memory byte order, so claRed gives "#FFFF0000".
  if (aStyle == 1) return u"#" + Hex2(argb >> 24) + Hex2(argb >> 16) + Hex2(argb >> 8) + Hex2(argb);
  return AlphaColorToHtmlHex(argb);
}

bool HtmlHexToAlphaColor(StringView text, bool aOrderARGB, TAlphaColor& argb) {
  argb = 0;
  String s = Trim(text);
  if (s.empty() || s[0] != u'#') return false;
  String rest = s.substr(1);
  // The "FF" is appended as the last pair, before any reordering, so "#FF0000" becomes "FF0000FF".
  if (rest.size() == 6) rest += u"FF";  // full opacity
  if (rest.size() != 8) return false;
  // For RRGGBBAA text the last pair moves to the front: "#FF000080" becomes "80FF0000", which is
  // 0x80FF0000. With aOrderARGB the eight digits are read as written.
  if (!aOrderARGB) rest = rest.substr(6, 2) + rest.substr(0, 6);
  uint32_t v;
  if (!TryHexToUInt32(rest, v)) return false;
  argb = v;
  return true;
}

// Trimmed text is tried as "#" hex first, then as "$"/"x" hex if allowed, then as an identifier if
// allowed; argb is 0 on every failure.
bool TryTextToAlphaColor(StringView text, bool aOrderARGB, bool aAllowIdent, bool aAllowDollarHex, TAlphaColor& argb) {
  argb = 0;
  String s = Trim(text);
  if (s.empty()) return false;
  if (s[0] == u'#') return HtmlHexToAlphaColor(s, aOrderARGB, argb);
  // One to eight digits are read as written, in AARRGGBB order whatever aOrderARGB says:
  // "$FF00FF00" gives claLime and "x80" gives 0x00000080.
  if (aAllowDollarHex && (s[0] == u'$' || s[0] == u'x')) {
    uint32_t v;
    if (!TryHexToUInt32(StringView(s).substr(1), v)) return false;
    argb = v;
    return true;
  }
  if (!aAllowIdent) return false;
  // "claRed" and "Red" both match; only the name table is consulted here.
  if (IdentToAlphaColor(s, argb) || IdentToAlphaColor(u"cla" + s, argb)) return true;
  argb = 0;
  return false;
}

// Wraps TryTextToAlphaColor and returns def instead of a failure flag.
TAlphaColor TextToAlphaColorDefEx(StringView text, bool aOrderARGB, bool aAllowIdent, bool aAllowDollarHex,
                                  TAlphaColor def) {
  TAlphaColor c;
  return TryTextToAlphaColor(text, aOrderARGB, aAllowIdent, aAllowDollarHex, c) ? c : def;
}

// Accepts only the "#" form, in RRGGBBAA order; identifiers and "$" hex yield def.
TAlphaColor HtmlHexToAlphaColorDef(StringView text, TAlphaColor def) {
  return TextToAlphaColorDefEx(text, false, false, false, def);
}

}  // namespace zt
