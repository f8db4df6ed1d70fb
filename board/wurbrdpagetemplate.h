// The board page: the tile sizes of the page and the rendering of a page
// template with the board's appearance filled into its placeholders.
#pragma once
#include <array>
#include <cstdint>

#include "ZTColors.h"
#include "ZTString.h"
#include "wurbrdtypes.h"

namespace wurbrd {

// What the page shows of the board's appearance; the per-state arrays are
// indexed by TPickupState.
struct TBoardPageAppearance {
  zt::TAlphaColor WBBackColor = 0xFF404040;
  zt::TAlphaColor WBTextColor = 0xFFD3D3D3;
  zt::TAlphaColor WBMediaFillColor = 0xFF202020;
  zt::TAlphaColor WBMediaFontTextColor = 0xFFD3D3D3;
  std::array<zt::TAlphaColor, 4> WBFillColor{0xFF202020, 0xFF202020, 0xFF202020, 0xFF202020};
  std::array<zt::TAlphaColor, 4> WBHeaderTextColor{0xFFD3D3D3, 0xFFD3D3D3, 0xFFD3D3D3, 0xFFD3D3D3};
  std::array<zt::TAlphaColor, 4> WBTileFillColor{0xFF444444, 0xFFB28704, 0xFF2E7D32, 0xFF202020};
  std::array<zt::TAlphaColor, 4> WBTileTextColor{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  std::array<int32_t, 4> WBTileSize{8, 8, 8, 8};
  std::array<TTileMode, 4> WBTileMode{0, 0, 0, 0};
};

struct TTileSizePx {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Font = 0;
};

// Size index 0..10 (any other: 0) and tile mode (1 square, 2 landscape,
// anything else portrait) to pixels.
TTileSizePx TileSizeToPx(int32_t aTileSize, TTileMode aTileMode);

// "//" line comments removed (not inside double quotes), then every
// placeholder replaced, case-sensitive.
zt::String RenderBoardPageTemplate(const zt::String& aTemplate, const TBoardPageAppearance& aAppearance);

}  // namespace wurbrd
