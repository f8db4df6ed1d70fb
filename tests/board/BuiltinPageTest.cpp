// The board page delivered inside the program: it must reach the browser
// whole after the server's comment stripping and placeholder filling.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ZTComments.h"
#include "ZTResources.h"
#include "ZTString.h"
#include "wurbrdpagetemplate.h"

using namespace wurbrd;

namespace {

// The mark the embedded resource must begin with. TemplateText gives nothing without it, and the
// first test checks that it appears exactly once.
const std::string kBOM = "\xEF\xBB\xBF";

// Copies the raw bytes of the resource into a string. It is empty when the program carries no such
// resource, so the tests then fail on their emptiness checks instead of reading through a null
// pointer.
std::string ResourceBytes() {
  auto data = zt::FindResourceData("HTML_PICKUPSWEB");
  if (!data) return {};
  return std::string(reinterpret_cast<const char*>(data->data()), data->size());
}

// The template as the server reads it: the byte-order mark tells UTF-8.
zt::String TemplateText() {
  const std::string bytes = ResourceBytes();
  // Without the leading mark the template is empty. The stripper test then fails at its ASSERT,
  // and every render starts from empty text.
  if (bytes.compare(0, kBOM.size(), kBOM) != 0) return {};
  return zt::UTF8ToString(bytes.substr(kBOM.size()));
}

// Splits on '\n' and drops every '\r', so CRLF and LF text compare equal. For example, "a\r\nb"
// and "a\nb" both give {"a","b"}. A trailing empty line is not kept: "a\n" gives {"a"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every "%name%" with a name of lower-case letters and "_": the form of the
// page's placeholders.
std::vector<std::string> Placeholders(const std::string& text) {
  std::vector<std::string> found;
  // The search resumes one past each '%', so a closing '%' is tried again as an opening one. For
  // example, "%a%b%" yields both "%a%" and "%b%". Repeats are kept in order of appearance.
  for (size_t b = text.find('%'); b != std::string::npos; b = text.find('%', b + 1)) {
    size_t e = b + 1;
    while (e < text.size() && ((text[e] >= 'a' && text[e] <= 'z') || text[e] == '_')) ++e;
    // A match needs at least one name character and a closing '%' right after it. "50% off" and
    // "%Bg%" give nothing, because a space or an upper-case letter ends the scan before any '%'.
    // The size check keeps text[e] in range at the end of the text.
    if (e < text.size() && e > b + 1 && text[e] == '%') found.push_back(text.substr(b, e - b + 1));
  }
  return found;
}

// The values of every attr="..." in the text.
std::vector<std::string> AttributeValues(const std::string& text, const std::string& attr) {
  std::vector<std::string> values;
  // A plain substring search, so an attribute whose name only ends in attr (such as data-href) is
  // counted as well.
  const std::string start = attr + "=\"";
  for (size_t b = text.find(start); b != std::string::npos; b = text.find(start, b + 1)) {
    const size_t e = text.find('"', b + start.size());
    // An unterminated value ends the scan; the values found so far are still returned.
    if (e == std::string::npos) break;
    values.push_back(text.substr(b + start.size(), e - b - start.size()));
  }
  return values;
}

// Renders the embedded template with the given appearance, or a default-constructed one, and
// returns UTF-8 so the tests can search bytes.
std::string Rendered(const TBoardPageAppearance& a = {}) {
  return zt::U8(RenderBoardPageTemplate(TemplateText(), a));
}

// Returns the text between the first `from` and the next `to` after it. It is empty when either
// marker is missing, so an absent block looks the same as an empty one.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t b = text.find(from);
  if (b == std::string::npos) return {};
  const size_t e = text.find(to, b + from.size());
  if (e == std::string::npos) return {};
  return text.substr(b + from.size(), e - b - from.size());
}

}  // namespace

TEST(BuiltinPage, EmbeddedAsUtf8WithByteOrderMark) {
  const std::string bytes = ResourceBytes();
  // Guarantees that the substr calls below have bytes past the mark to compare.
  ASSERT_GT(bytes.size(), kBOM.size());
  EXPECT_EQ(bytes.substr(0, kBOM.size()), kBOM);
  // Exactly one mark: the repository file is stored without one.
  EXPECT_NE(bytes.substr(kBOM.size(), kBOM.size()), kBOM);
  // The text after the mark must start the document at once: nothing may come before the doctype.
  EXPECT_EQ(zt::U8(TemplateText()).substr(0, 15), "<!DOCTYPE html>");
}

TEST(BuiltinPage, CommentStripperKeepsEveryLine) {
  const zt::String tmpl = TemplateText();
  ASSERT_FALSE(tmpl.empty());
  zt::TCommentsProcessor comments;
  // Strips comments as the server does before filling placeholders. Equality through Lines ignores
  // line-end changes but not a single shortened or dropped line. A "//" that the stripper treats
  // as a line comment would cut the rest of that line.
  const zt::String stripped = comments.RemoveCommentsStr(tmpl, {}, {zt::ctlDelphiDoubleDividePart});
  EXPECT_EQ(Lines(zt::U8(stripped)), Lines(zt::U8(tmpl)));
}

TEST(BuiltinPage, EveryPlaceholderReplaced) {
  const std::string html = Rendered();
  ASSERT_FALSE(html.empty());
  // Comparing with an empty vector makes a failure print the placeholders left in the output.
  EXPECT_EQ(Placeholders(html), std::vector<std::string>{});
  // The template uses every placeholder of the appearance, and no other
  // (a misspelt one would reach the browser as it is).
  const std::set<std::string> known = {
      "%name_preparing%", "%name_readyforpickup%", "%bgcolor%", "%textcolor%", "%bgcolor_media%",
      "%textcolor_media%", "%bgcolor_preparing%", "%headertextcolor_preparing%", "%tiletextcolor_preparing%",
      "%tilecolor_preparing%", "%tilesize_width_preparing%", "%tilesize_height_preparing%",
      "%tilesize_font_preparing%", "%bgcolor_readyforpickup%", "%headertextcolor_readyforpickup%",
      "%tiletextcolor_readyforpickup%", "%tilecolor_readyforpickup%", "%tilesize_width_readyforpickup%",
      "%tilesize_height_readyforpickup%", "%tilesize_font_readyforpickup%"};
  // The set comparison ignores order and repeats. A placeholder used several times counts once,
  // but any name outside `known` fails the test.
  const std::vector<std::string> used = Placeholders(zt::U8(TemplateText()));
  EXPECT_EQ(std::set<std::string>(used.begin(), used.end()), known);
}

TEST(BuiltinPage, DocumentAndAreas) {
  const std::string html = Rendered();
  for (const char* part :
       {"<html lang=\"cs\">", "<meta charset=\"utf-8\">", "<meta name=\"viewport\"", "<title>WurloBoard</title>",
        "<h1>Připraveno k výdeji</h1>", "<h1>Připravujeme</h1>", "id=\"readyforpickup\"", "id=\"preparing\"",
        "id=\"top\"", "id=\"prep\"", "id=\"media\"", "id=\"slide\"", "id=\"slideVid\"", "id=\"cap\"",
        "id=\"dbglog\"", "</html>"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
  // The ready-for-pickup heading must come before the preparing heading in the rendered page.
  EXPECT_LT(html.find("Připraveno k výdeji"), html.find("Připravujeme"));
}

TEST(BuiltinPage, ScriptSurvivesWhole) {
  const std::string html = Rendered();
  const std::string script = Between(html, "<script>", "</script>");
  ASSERT_FALSE(script.empty());
  // The last entry includes a CRLF, so the script's ending must reach the output byte for byte
  // after stripping and filling.
  for (const char* part : {"\"/api/pickups\"", "\"/api/media?ts=\"", "\"/api/callback?\"", "var POLL_MS = 1000;", "setInterval(pollPickups, POLL_MS);",
                           "var NAME_READY = \"readyforpickup\";", "var NAME_PREPARING = \"preparing\";",
                           "textContent = id;", "loadPlaylist();\r\n})();"})
    EXPECT_NE(script.find(part), std::string::npos) << part;
  // Card texts come from the network: never parsed as markup.
  EXPECT_EQ(script.find("innerHTML"), std::string::npos);
  EXPECT_EQ(script.find("insertAdjacentHTML"), std::string::npos);
  EXPECT_EQ(script.find("document.write"), std::string::npos);
  // Counts every brace, including those in strings. Depth may never go below zero and must end at
  // zero, so losing a line's end would most likely unbalance it.
  int depth = 0;
  for (char c : script) {
    if (c == '{') ++depth;
    if (c == '}') --depth;
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
}

TEST(BuiltinPage, NoExternalRequests) {
  // Checks the raw template, so a request added through a placeholder value would not be caught
  // here.
  const std::string html = zt::U8(TemplateText());
  for (const char* part : {"http:", "https:", "src=\"", "@import", "url("})
    EXPECT_EQ(html.find(part), std::string::npos) << part;
  // The only link is the empty icon, which keeps the browser from asking for one.
  EXPECT_EQ(AttributeValues(html, "href"), std::vector<std::string>{"data:,"});
}

TEST(BuiltinPage, AppearanceReachesStyles) {
  TBoardPageAppearance a;
  // Colours render as #RRGGBBAA. 0xFF010203 gives "#010203FF". 0x80112233 gives "#11223380", so
  // the alpha part is kept rather than forced opaque.
  a.WBBackColor = 0xFF010203;
  a.WBTextColor = 0xFF040506;
  a.WBMediaFillColor = 0xFF070809;
  a.WBMediaFontTextColor = 0xFF0A0B0C;
  a.WBFillColor[psReadyForPickup] = 0x80112233;
  a.WBHeaderTextColor[psReadyForPickup] = 0xFF445566;
  a.WBTileFillColor[psReadyForPickup] = 0xFF778899;
  a.WBTileTextColor[psReadyForPickup] = 0xFFAABBCC;
  // Size 10 in mode 2 must give the 240/180/90 px figures below, and size 3 in mode 1 the 50/50/28
  // px ones.
  a.WBTileSize[psReadyForPickup] = 10;
  a.WBTileMode[psReadyForPickup] = 2;
  a.WBFillColor[psPreparing] = 0xFF123456;
  a.WBTileFillColor[psPreparing] = 0xFF654321;
  a.WBTileSize[psPreparing] = 3;
  a.WBTileMode[psPreparing] = 1;
  // The preparing tile text colour is left at its default, which must render as #FFFFFFFF.
  const std::string html = Rendered(a);
  for (const char* part :
       {"body {\r\n  background: #010203FF;\r\n  color: #040506FF;",
        "#media { grid-area: media; background: #070809FF; color: #0A0B0CFF; }",
        "#top { grid-area: top; background: #11223380; }", "#top h1 { color: #445566FF; }",
        "#prep { grid-area: prep; background: #123456FF; }",
        "#readyforpickup .card {\r\n  width: calc(240px * var(--tileScale));\r\n"
        "  height: calc(180px * var(--tileScale));\r\n  font-size: calc(90px * var(--tileScale));\r\n"
        "  background: var(--readyTileColor, #778899FF);\r\n  color: var(--readyTileTextColor, #AABBCCFF);",
        "#preparing .card {\r\n  width: calc(50px * var(--tileScale));\r\n"
        "  height: calc(50px * var(--tileScale));\r\n  font-size: calc(28px * var(--tileScale));\r\n"
        "  background: var(--prepTileColor, #654321FF);\r\n  color: var(--prepTileTextColor, #FFFFFFFF);"})
    EXPECT_NE(html.find(part), std::string::npos) << part;
}
