/*
 * Turns a board page template into page text: RenderBoardPageTemplate strips the template's "//"
 * comments, fills the page-wide placeholders, and then fills the per-state placeholders of the
 * preparing and ready-for-pickup states through ReplaceStatePlaceholders. All values come from a
 * TBoardPageAppearance. Tile dimensions come from TileSizeToPx, which picks a TileSizes row by
 * size index and orients it by tile mode, and Px adds the unit.
 */
#include "wurbrdpagetemplate.h"

#include "ZTComments.h"
#include "ZTSysUtils.h"

namespace wurbrd {

using zt::String;

namespace {

struct TTileRow {
  int32_t Long, Short, Font;
};

// Row 10's short side is 180 on purpose: the largest tiles are wider.
constexpr std::array<TTileRow, 11> TileSizes = {{{30, 20, 10},
                                                  {45, 30, 17},
                                                  {60, 40, 23},
                                                  {75, 50, 28},
                                                  {90, 60, 34},
                                                  {105, 70, 40},
                                                  {120, 80, 45},
                                                  {150, 100, 56},
                                                  {180, 120, 68},
                                                  {210, 140, 79},
                                                  {240, 180, 90}}};

String Px(int32_t v) { return zt::IntToStr(v) + u"px"; }

void ReplaceAll(String& text, const String& placeholder, const String& value) {
  text = zt::StringReplaceAll(text, placeholder, value);
}

void ReplaceStatePlaceholders(String& text, TPickupState aState, const TBoardPageAppearance& a) {
  const String state = PickupStateToName(aState);
  // The state's own size index and mode pick the pixels; for example, the default size 8 with mode
  // 0 gives a tile 120px wide and 180px high with a 68px font.
  const TTileSizePx size = TileSizeToPx(a.WBTileSize[aState], a.WBTileMode[aState]);
  ReplaceAll(text, u"%bgcolor_" + state + u"%", zt::AlphaColorToText(a.WBFillColor[aState]));
  ReplaceAll(text, u"%headertextcolor_" + state + u"%", zt::AlphaColorToText(a.WBHeaderTextColor[aState]));
  ReplaceAll(text, u"%tiletextcolor_" + state + u"%", zt::AlphaColorToText(a.WBTileTextColor[aState]));
  ReplaceAll(text, u"%tilecolor_" + state + u"%", zt::AlphaColorToText(a.WBTileFillColor[aState]));
  ReplaceAll(text, u"%tilesize_width_" + state + u"%", Px(size.Width));
  ReplaceAll(text, u"%tilesize_height_" + state + u"%", Px(size.Height));
  ReplaceAll(text, u"%tilesize_font_" + state + u"%", Px(size.Font));
}

}  // namespace

TTileSizePx TileSizeToPx(int32_t aTileSize, TTileMode aTileMode) {
  // An index outside 0..10, such as -1 or 11, falls back to row 0 instead of reading past the
  // array, giving a 20 by 30 portrait tile.
  const TTileRow& row = TileSizes[(aTileSize < 0 || aTileSize > 10) ? 0 : aTileSize];
  switch (aTileMode) {
    case 1: return {row.Short, row.Short, row.Font};
    // Landscape puts the long side across: row 8 gives 180 wide by 120 high.
    case 2: return {row.Long, row.Short, row.Font};
    default: return {row.Short, row.Long, row.Font};
  }
}

String RenderBoardPageTemplate(const String& aTemplate, const TBoardPageAppearance& aAppearance) {
  zt::TCommentsProcessor comments;
  // Comments go before any substitution, so a placeholder inside a "//" comment vanishes with it.
  String text = comments.RemoveCommentsStr(aTemplate, {}, {zt::ctlDelphiDoubleDividePart});
  ReplaceAll(text, u"%name_preparing%", PickupStateToName(psPreparing));
  ReplaceAll(text, u"%name_readyforpickup%", PickupStateToName(psReadyForPickup));
  ReplaceAll(text, u"%bgcolor%", zt::AlphaColorToText(aAppearance.WBBackColor));
  ReplaceAll(text, u"%textcolor%", zt::AlphaColorToText(aAppearance.WBTextColor));
  // Only these two states are filled; a placeholder naming any other state stays in the text
  // unchanged.
  ReplaceStatePlaceholders(text, psReadyForPickup, aAppearance);
  ReplaceStatePlaceholders(text, psPreparing, aAppearance);
  ReplaceAll(text, u"%bgcolor_media%", zt::AlphaColorToText(aAppearance.WBMediaFillColor));
  ReplaceAll(text, u"%textcolor_media%", zt::AlphaColorToText(aAppearance.WBMediaFontTextColor));
  return text;
}

}  // namespace wurbrd
