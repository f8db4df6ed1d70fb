/*
 * Runs the board page template code over fixed inputs with gtest. A parameterized table checks the
 * pixel width, height and font that TileSizeToPx gives per size and mode. Two plain tests render
 * templates and compare the UTF-8 output.
 */
#include "wurbrdpagetemplate.h"

#include <gtest/gtest.h>

using namespace wurbrd;

namespace {

struct TileCase {
  const char* name;
  int32_t size;
  TTileMode mode;
  int32_t width, height, font;
};

// Mode 0 is portrait, 1 square and 2 landscape, so size 10 gives 180x240, 180x180 and 240x180.
// Sizes 11 and -1 fall back to the size 0 values, and mode 7 acts as portrait.
const TileCase kTileCases[] = {
    {"DefaultPortrait", 8, 0, 120, 180, 68}, {"Size0Portrait", 0, 0, 20, 30, 10},
    {"TooLargeIsRow0", 11, 0, 20, 30, 10},   {"NegativeIsRow0", -1, 0, 20, 30, 10},
    {"Size10Landscape", 10, 2, 240, 180, 90}, {"Size10Square", 10, 1, 180, 180, 90},
    {"Size10Portrait", 10, 0, 180, 240, 90}, {"Size5Square", 5, 1, 70, 70, 40},
    {"Size3Landscape", 3, 2, 75, 50, 28},   {"UnknownModeIsPortrait", 1, 7, 30, 45, 17},
    {"Size9", 9, 0, 140, 210, 79},          {"Size2", 2, 0, 40, 60, 23},
    {"Size4", 4, 0, 60, 90, 34},            {"Size6", 6, 0, 80, 120, 45},
    {"Size7", 7, 2, 150, 100, 56},
};

class TileSizeTest : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileSizeTest, Pixels) {
  const auto& c = GetParam();
  const TTileSizePx px = TileSizeToPx(c.size, c.mode);
  EXPECT_EQ(px.Width, c.width);
  EXPECT_EQ(px.Height, c.height);
  EXPECT_EQ(px.Font, c.font);
}

INSTANTIATE_TEST_SUITE_P(Table, TileSizeTest, ::testing::ValuesIn(kTileCases),
                         [](const ::testing::TestParamInfo<TileCase>& info) { return std::string(info.param.name); });

TEST(BoardPageTemplate, Placeholders) {
  TBoardPageAppearance a;
  // Renders as #112233 followed by 80, so the top byte goes last.
  a.WBBackColor = 0x80112233;
  a.WBTileSize[psReadyForPickup] = 10;
  a.WBTileMode[psReadyForPickup] = 2;
  // -1 is out of range, so the preparing tile gets 20px, 30px and 10px.
  a.WBTileSize[psPreparing] = -1;
  const zt::String tmpl =
      u"%name_preparing%|%name_readyforpickup%|%bgcolor%|%textcolor%|%bgcolor_media%|%textcolor_media%\n"
      u"%bgcolor_readyforpickup%|%headertextcolor_readyforpickup%|%tilecolor_readyforpickup%|"
      u"%tiletextcolor_readyforpickup%\n"
      u"%tilesize_width_readyforpickup%|%tilesize_height_readyforpickup%|%tilesize_font_readyforpickup%\n"
      u"%tilecolor_preparing%|%tilesize_width_preparing%|%tilesize_height_preparing%|%tilesize_font_preparing%\n"
      u"%BGCOLOR%|%bgcolor%%bgcolor%";
  // Only lowercase placeholders are replaced, so %BGCOLOR% stays as written. Each \n becomes \r\n,
  // with one more at the end.
  EXPECT_EQ(zt::U8(RenderBoardPageTemplate(tmpl, a)),
            "preparing|readyforpickup|#112233" "80|#D3D3D3FF|#202020FF|#D3D3D3FF\r\n"
            "#202020FF|#D3D3D3FF|#2E7D32FF|#FFFFFFFF\r\n"
            "240px|180px|90px\r\n"
            "#B28704FF|20px|30px|10px\r\n"
            "%BGCOLOR%|#11223380#11223380\r\n");
}

TEST(BoardPageTemplate, LineCommentsRemovedOutsideQuotes) {
  const zt::String tmpl = u"<p>a</p> // note\n\nvar u = \"http://x\"; // cut\n<b>%x%</b>";
  // Both "//" line tails are cut, but the // inside the quoted URL is kept. %x% is unknown and
  // stays as written.
  EXPECT_EQ(zt::U8(RenderBoardPageTemplate(tmpl, TBoardPageAppearance())),
            "<p>a</p> \r\n\r\nvar u = \"http://x\"; \r\n<b>%x%</b>\r\n");
}

}  // namespace
