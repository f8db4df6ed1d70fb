// Colours in the platform's two forms and their texts. A desktop colour
// (TColor) is 0x00BBGGRR, or with the top bit set a system colour whose low
// byte is the Windows system-colour index. An alpha colour (TAlphaColor) is
// 0xAARRGGBB. Settings and the board's JSON store "#RRGGBBAA".
#pragma once
#include <cstdint>

#include "ZTString.h"

namespace zt {

using TColor = int32_t;
using TAlphaColor = uint32_t;

// Standard desktop colours (0x00BBGGRR).
constexpr TColor clBlack = 0x000000;
// Red sits in the low byte, so ColorToHtmlHex writes clMaroon (0x000080) as "#800000".
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
// clRed keeps 0xFF in the low byte and clBlue in the third byte, the reverse of claRed and
// claBlue; ColorToAlphaColor swaps these bytes.
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
// clNone has bit 31 clear, so ResolveSysColor leaves it as it is. ColorToAlphaColor reads only its
// low three bytes and gives 0xFFFFFFFF, which is claWhite.
constexpr TColor clNone = 0x1FFFFFFF;
// The low three bytes of clDefault are zero, so its hex text would be "#000000"; ColorToText
// writes "clDefault" instead, because the name table holds it.
constexpr TColor clDefault = 0x20000000;

// System colours: the top bit and the system-colour index.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
// clSystemColor is 0xFF000000, a negative int32. ResolveSysColor tests only bit 31 and takes the
// index from the low byte, so clScrollBar reads entry 0 of its table.
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
// Index 25 is skipped: no name maps to it, though ResolveSysColor's table still has an entry
// there.
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
// Index 30 is the highest named index and the last entry of ResolveSysColor's table; any higher
// index resolves to black.
constexpr TColor clMenuBar = clSystemColor | 30;

// Alpha colours: the CSS colour names, opaque.
constexpr TAlphaColor claAliceblue = 0xFFF0F8FF;
// AlphaColorToHtmlHex writes claAliceblue as "#F0F8FFFF", with the alpha byte moved to the end.
constexpr TAlphaColor claAntiquewhite = 0xFFFAEBD7;
// claAqua and claCyan share one value, as do claFuchsia and claMagenta and every gray/grey pair.
// Both spellings parse to the same colour.
constexpr TAlphaColor claAqua = 0xFF00FFFF;
constexpr TAlphaColor claAquamarine = 0xFF7FFFD4;
constexpr TAlphaColor claAzure = 0xFFF0FFFF;
constexpr TAlphaColor claBeige = 0xFFF5F5DC;
constexpr TAlphaColor claBisque = 0xFFFFE4C4;
constexpr TAlphaColor claBlack = 0xFF000000;
constexpr TAlphaColor claBlanchedalmond = 0xFFFFEBCD;
// ColorToAlphaColor gives claBlue for clBlue (0xFF0000): the third byte moves to the low byte and
// alpha FF is added.
constexpr TAlphaColor claBlue = 0xFF0000FF;
constexpr TAlphaColor claBlueviolet = 0xFF8A2BE2;
constexpr TAlphaColor claBrown = 0xFFA52A2A;
constexpr TAlphaColor claBurlywood = 0xFFDEB887;
constexpr TAlphaColor claCadetblue = 0xFF5F9EA0;
constexpr TAlphaColor claChartreuse = 0xFF7FFF00;
constexpr TAlphaColor claChocolate = 0xFFD2691E;
constexpr TAlphaColor claCoral = 0xFFFF7F50;
constexpr TAlphaColor claCornflowerblue = 0xFF6495ED;
constexpr TAlphaColor claCornsilk = 0xFFFFF8DC;
constexpr TAlphaColor claCrimson = 0xFFDC143C;
constexpr TAlphaColor claCyan = 0xFF00FFFF;
constexpr TAlphaColor claDarkblue = 0xFF00008B;
constexpr TAlphaColor claDarkcyan = 0xFF008B8B;
constexpr TAlphaColor claDarkgoldenrod = 0xFFB8860B;
constexpr TAlphaColor claDarkgray = 0xFFA9A9A9;
constexpr TAlphaColor claDarkgreen = 0xFF006400;
constexpr TAlphaColor claDarkgrey = 0xFFA9A9A9;
constexpr TAlphaColor claDarkkhaki = 0xFFBDB76B;
constexpr TAlphaColor claDarkmagenta = 0xFF8B008B;
constexpr TAlphaColor claDarkolivegreen = 0xFF556B2F;
constexpr TAlphaColor claDarkorange = 0xFFFF8C00;
constexpr TAlphaColor claDarkorchid = 0xFF9932CC;
constexpr TAlphaColor claDarkred = 0xFF8B0000;
constexpr TAlphaColor claDarksalmon = 0xFFE9967A;
constexpr TAlphaColor claDarkseagreen = 0xFF8FBC8F;
constexpr TAlphaColor claDarkslateblue = 0xFF483D8B;
constexpr TAlphaColor claDarkslategray = 0xFF2F4F4F;
constexpr TAlphaColor claDarkslategrey = 0xFF2F4F4F;
constexpr TAlphaColor claDarkturquoise = 0xFF00CED1;
constexpr TAlphaColor claDarkviolet = 0xFF9400D3;
constexpr TAlphaColor claDeeppink = 0xFFFF1493;
constexpr TAlphaColor claDeepskyblue = 0xFF00BFFF;
constexpr TAlphaColor claDimgray = 0xFF696969;
constexpr TAlphaColor claDimgrey = 0xFF696969;
constexpr TAlphaColor claDodgerblue = 0xFF1E90FF;
constexpr TAlphaColor claFirebrick = 0xFFB22222;
constexpr TAlphaColor claFloralwhite = 0xFFFFFAF0;
constexpr TAlphaColor claForestgreen = 0xFF228B22;
constexpr TAlphaColor claFuchsia = 0xFFFF00FF;
constexpr TAlphaColor claGainsboro = 0xFFDCDCDC;
constexpr TAlphaColor claGhostwhite = 0xFFF8F8FF;
constexpr TAlphaColor claGold = 0xFFFFD700;
constexpr TAlphaColor claGoldenrod = 0xFFDAA520;
constexpr TAlphaColor claGray = 0xFF808080;
constexpr TAlphaColor claGreen = 0xFF008000;
constexpr TAlphaColor claGreenyellow = 0xFFADFF2F;
constexpr TAlphaColor claGrey = 0xFF808080;
constexpr TAlphaColor claHoneydew = 0xFFF0FFF0;
constexpr TAlphaColor claHotpink = 0xFFFF69B4;
constexpr TAlphaColor claIndianred = 0xFFCD5C5C;
constexpr TAlphaColor claIndigo = 0xFF4B0082;
constexpr TAlphaColor claIvory = 0xFFFFFFF0;
constexpr TAlphaColor claKhaki = 0xFFF0E68C;
constexpr TAlphaColor claLavender = 0xFFE6E6FA;
constexpr TAlphaColor claLavenderblush = 0xFFFFF0F5;
constexpr TAlphaColor claLawngreen = 0xFF7CFC00;
constexpr TAlphaColor claLemonchiffon = 0xFFFFFACD;
constexpr TAlphaColor claLightblue = 0xFFADD8E6;
constexpr TAlphaColor claLightcoral = 0xFFF08080;
constexpr TAlphaColor claLightcyan = 0xFFE0FFFF;
constexpr TAlphaColor claLightgoldenrodyellow = 0xFFFAFAD2;
constexpr TAlphaColor claLightgray = 0xFFD3D3D3;
constexpr TAlphaColor claLightgreen = 0xFF90EE90;
constexpr TAlphaColor claLightgrey = 0xFFD3D3D3;
constexpr TAlphaColor claLightpink = 0xFFFFB6C1;
constexpr TAlphaColor claLightsalmon = 0xFFFFA07A;
constexpr TAlphaColor claLightseagreen = 0xFF20B2AA;
constexpr TAlphaColor claLightskyblue = 0xFF87CEFA;
constexpr TAlphaColor claLightslategray = 0xFF778899;
constexpr TAlphaColor claLightslategrey = 0xFF778899;
constexpr TAlphaColor claLightsteelblue = 0xFFB0C4DE;
constexpr TAlphaColor claLightyellow = 0xFFFFFFE0;
constexpr TAlphaColor claLime = 0xFF00FF00;
constexpr TAlphaColor claLimegreen = 0xFF32CD32;
constexpr TAlphaColor claLinen = 0xFFFAF0E6;
constexpr TAlphaColor claMagenta = 0xFFFF00FF;
constexpr TAlphaColor claMaroon = 0xFF800000;
constexpr TAlphaColor claMediumaquamarine = 0xFF66CDAA;
constexpr TAlphaColor claMediumblue = 0xFF0000CD;
constexpr TAlphaColor claMediumorchid = 0xFFBA55D3;
constexpr TAlphaColor claMediumpurple = 0xFF9370DB;
constexpr TAlphaColor claMediumseagreen = 0xFF3CB371;
constexpr TAlphaColor claMediumslateblue = 0xFF7B68EE;
constexpr TAlphaColor claMediumspringgreen = 0xFF00FA9A;
constexpr TAlphaColor claMediumturquoise = 0xFF48D1CC;
constexpr TAlphaColor claMediumvioletred = 0xFFC71585;
constexpr TAlphaColor claMidnightblue = 0xFF191970;
constexpr TAlphaColor claMintcream = 0xFFF5FFFA;
constexpr TAlphaColor claMistyrose = 0xFFFFE4E1;
constexpr TAlphaColor claMoccasin = 0xFFFFE4B5;
constexpr TAlphaColor claNavajowhite = 0xFFFFDEAD;
constexpr TAlphaColor claNavy = 0xFF000080;
constexpr TAlphaColor claOldlace = 0xFFFDF5E6;
constexpr TAlphaColor claOlive = 0xFF808000;
constexpr TAlphaColor claOlivedrab = 0xFF6B8E23;
constexpr TAlphaColor claOrange = 0xFFFFA500;
constexpr TAlphaColor claOrangered = 0xFFFF4500;
constexpr TAlphaColor claOrchid = 0xFFDA70D6;
constexpr TAlphaColor claPalegoldenrod = 0xFFEEE8AA;
constexpr TAlphaColor claPalegreen = 0xFF98FB98;
constexpr TAlphaColor claPaleturquoise = 0xFFAFEEEE;
constexpr TAlphaColor claPalevioletred = 0xFFDB7093;
constexpr TAlphaColor claPapayawhip = 0xFFFFEFD5;
constexpr TAlphaColor claPeachpuff = 0xFFFFDAB9;
constexpr TAlphaColor claPeru = 0xFFCD853F;
constexpr TAlphaColor claPink = 0xFFFFC0CB;
constexpr TAlphaColor claPlum = 0xFFDDA0DD;
constexpr TAlphaColor claPowderblue = 0xFFB0E0E6;
constexpr TAlphaColor claPurple = 0xFF800080;
constexpr TAlphaColor claRed = 0xFFFF0000;
constexpr TAlphaColor claRosybrown = 0xFFBC8F8F;
constexpr TAlphaColor claRoyalblue = 0xFF4169E1;
constexpr TAlphaColor claSaddlebrown = 0xFF8B4513;
constexpr TAlphaColor claSalmon = 0xFFFA8072;
constexpr TAlphaColor claSandybrown = 0xFFF4A460;
constexpr TAlphaColor claSeagreen = 0xFF2E8B57;
constexpr TAlphaColor claSeashell = 0xFFFFF5EE;
constexpr TAlphaColor claSienna = 0xFFA0522D;
constexpr TAlphaColor claSilver = 0xFFC0C0C0;
constexpr TAlphaColor claSkyblue = 0xFF87CEEB;
constexpr TAlphaColor claSlateblue = 0xFF6A5ACD;
constexpr TAlphaColor claSlategray = 0xFF708090;
constexpr TAlphaColor claSlategrey = 0xFF708090;
constexpr TAlphaColor claSnow = 0xFFFFFAFA;
constexpr TAlphaColor claSpringgreen = 0xFF00FF7F;
constexpr TAlphaColor claSteelblue = 0xFF4682B4;
constexpr TAlphaColor claTan = 0xFFD2B48C;
constexpr TAlphaColor claTeal = 0xFF008080;
constexpr TAlphaColor claThistle = 0xFFD8BFD8;
constexpr TAlphaColor claTomato = 0xFFFF6347;
constexpr TAlphaColor claTurquoise = 0xFF40E0D0;
constexpr TAlphaColor claViolet = 0xFFEE82EE;
constexpr TAlphaColor claWheat = 0xFFF5DEB3;
// Only an all-equal value like claWhite writes the same text in both orders: "#FFFFFFFF".
constexpr TAlphaColor claWhite = 0xFFFFFFFF;
constexpr TAlphaColor claWhitesmoke = 0xFFF5F5F5;
// claYellow is "#FFFF00FF" in RRGGBBAA text and "#FFFFFF00" in AlphaColorToText style 1.
constexpr TAlphaColor claYellow = 0xFFFFFF00;
constexpr TAlphaColor claYellowgreen = 0xFF9ACD32;

// ---- Desktop colours ----

// A system colour as RGB from the classic default scheme; others unchanged.
TColor ResolveSysColor(TColor color);
// "#RRGGBB" of the resolved colour, upper case.
String ColorToHtmlHex(TColor color);
// Looks up the exact desktop value in the name table; on a miss it returns false with text empty,
// and aStripCl drops the leading "cl".
bool TryColorToIdent(TColor color, String& text, bool aStripCl);
// Writes the identifier when one exists, else "#RRGGBB" of the resolved colour.
String ColorToText(TColor color, bool aStripCl);
// "#RRGGBB", an identifier with or without "cl", or an integer; color is
// def when the text does not read.
bool TryTextToColor(StringView text, TColor& color, TColor def);
// Desktop to alpha: the B and R bytes swap places and alpha becomes FF; the top byte of the input
// is not read.
TAlphaColor ColorToAlphaColor(TColor color);

// ---- Alpha colours ----

String AlphaColorToHtmlHex(TAlphaColor argb);
// Style 1: "#AARRGGBB"; any other: "#RRGGBBAA".
String AlphaColorToText(TAlphaColor argb, int aStyle = 0);
// Reads "#" with six or eight hex digits. aOrderARGB says the eight are AARRGGBB rather than
// RRGGBBAA. Six digits get "FF" appended as the last pair, which is the alpha only when aOrderARGB
// is false.
bool HtmlHexToAlphaColor(StringView text, bool aOrderARGB, TAlphaColor& argb);
// Works on trimmed text. "#" is always tried, while "$"/"x" hex and identifiers are tried only
// when their flags allow; argb is 0 on failure.
bool TryTextToAlphaColor(StringView text, bool aOrderARGB, bool aAllowIdent, bool aAllowDollarHex, TAlphaColor& argb);
// Same parse as TryTextToAlphaColor, returning def on failure.
TAlphaColor TextToAlphaColorDefEx(StringView text, bool aOrderARGB, bool aAllowIdent, bool aAllowDollarHex,
                                  TAlphaColor def);
// Accepts only "#RRGGBBAA" or "#RRGGBB"; anything else gives def.
TAlphaColor HtmlHexToAlphaColorDef(StringView text, TAlphaColor def);

}  // namespace zt
