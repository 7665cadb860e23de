// Laid-out text drawn by the software renderer, checked pixel by pixel
// against the glyph cells first and then byte for byte against golden
// pictures (written with VELMORA_UPDATE_GOLDEN=1 after the pixel checks
// passed and the pictures were looked at).
#include <gtest/gtest.h>

#include "core/charset.h"
#include "core/encoding.h"
#include "support/golden.h"
#include "support/test_support.h"
#include "text/linkable_text_layer.h"
#include "text_fixture.h"

namespace velmora {
namespace {

constexpr int kW = 320, kH = 160;

std::string J(const char* utf8) {
    return Utf8ToEngine(utf8, CHARSET_SJIS);
}

class TextPicture : public ::testing::Test {
protected:
    void SetUp() override {
        layer = std::make_shared<CLinkableTextLayer>(services.renderer, services.FontRenderer(),
                                                     std::make_shared<CTweenRegistry>());
        property.face = property.rubyFace = test::kGothicFile;
        property.SetAttributes(
            {{"left", "10"}, {"top", "8"}, {"width", "300"}, {"height", "150"}, {"rubysize", "10"}});
    }
    void Draw() {
        layer->SetProperty(property);
        services.renderer->Clear();
        CMatrix2D identity;
        layer->Prepare(identity, 1);
        layer->Draw(identity, 1);
    }
    void Style(const std::map<std::string, std::string>& attrs) {
        property.SetAttributes(attrs);
        layer->SetProperty(property);
    }
    uint32_t At(int x, int y) { return uint32_t(services.renderer->GetPixel(x, y)) & 0xFFFFFF; }
    void CompareWithGolden(const std::string& name) {
        test::CompareWithGolden(*services.renderer, test::SourcePath("tests/text/golden/" + name + ".png"));
    }
    // Every pixel of a character equals its glyph cell blended over black
    // with the normal blend, d + ((a * (s - d)) >> 8).
    void ExpectCellAt(const CTextLayer::COneChar& c, int x0, int y0) {
        ISurface& page = *c.layer->Surface();
        const TRectF cell = c.layer->Clip();
        int differences = 0;
        for (int y = 0; y < int(cell.height); ++y)
            for (int x = 0; x < int(cell.width); ++x) {
                const uint32_t s = uint32_t(page.GetPixel(int(cell.left) + x, int(cell.top) + y));
                const uint32_t a = s >> 24;
                uint32_t want = 0;
                for (int ch = 0; ch < 3; ++ch) want |= ((a * ((s >> (8 * ch)) & 0xFF)) >> 8) << (8 * ch);
                differences += At(x0 + x, y0 + y) != want;
            }
        EXPECT_EQ(differences, 0);
    }

    test::STextServices services{kW, kH, CHARSET_SJIS};
    CFontProperty property;
    std::shared_ptr<CLinkableTextLayer> layer;
};

TEST_F(TextPicture, RubyShadowAndBreaking) {
    Style({{"style", "shadow"}, {"shadowcolor", "0x303080"}, {"color", "0xFFF0C0"}});
    ASSERT_EQ(layer->AddUnit(J("漢字"), J("かんじ")), 0);
    ASSERT_EQ(layer->PrintText(J("の「テスト」です。Velmora draws text, line by line; 日本語の文章も。")), 0);
    Draw();
    // The first body character: left + its x in the block, top + ruby row.
    const auto& block = *layer->Lines()[0]->blocks[0];
    const auto& kan = *block.body[0];
    EXPECT_EQ(kan.x, 0);
    EXPECT_EQ(kan.y, 10 + 1);
    ExpectCellAt(kan, 10, 8 + 11);
    // The ruby is spread over the base: (50 - 33) / 4 between its cells.
    const auto& ka = *block.rubyChars[0];
    EXPECT_FLOAT_EQ(ka.x, 17.0f / 4);
    EXPECT_EQ(At(5, 5), 0u);
    CompareWithGolden("ruby_shadow");
}

TEST_F(TextPicture, OutlineUnderlineCentred) {
    Style({{"style", "outline,underline"},
           {"outlinecolor", "0x0000C0"},
           {"align", "center"},
           {"rubysize", "0"},
           {"size", "20"}});
    ASSERT_EQ(layer->PrintText(J("中央揃えの行\n二行目はもっと長い行です")), 0);
    Draw();
    const auto& line = *layer->Lines()[0];
    // Six cells of 20 + 2 centred in 300: x = 10 + (300 - 132) / 2.
    EXPECT_EQ(line.width, 132);
    ExpectCellAt(*line.blocks[0]->body[0], 10 + 84, 8 + 2);
    CompareWithGolden("outline_underline_center");
}

TEST_F(TextPicture, VerticalWriting) {
    Style({{"vertical", "1"},
           {"left", "300"},
           {"top", "4"},
           {"width", "150"},
           {"rubysize", "0"},
           {"size", "20"}});
    ASSERT_EQ(layer->PrintText(J("縦書きの「文章」、\n二行目です。")), 0);
    Draw();
    // Nothing right of the origin; the first line's glyphs end just left of it.
    for (int y = 0; y < kH; ++y)
        for (int x = 300; x < kW; ++x) ASSERT_EQ(At(x, y), 0u) << x << "," << y;
    int rightmost = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 300; ++x)
            if (At(x, y)) rightmost = std::max(rightmost, x);
    EXPECT_GE(rightmost, 295);
    CompareWithGolden("vertical");
}

}  // namespace
}  // namespace velmora
