// Whole scenes built in C++, drawn by the stage through the software
// renderer and compared byte for byte with golden pictures. The pictures
// were written by this test (VELMORA_UPDATE_GOLDEN=1) after the hand-computed
// pixel checks below passed and the pictures were looked at.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/stage.h"
#include "render/soft/gdi_renderer.h"
#include "scenes.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using scenes::Background;
using scenes::kH;
using scenes::kW;
using scenes::Rgb;

class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_shared<CGdiRenderer>();
        ASSERT_FALSE(renderer->InitializeSize(kW, kH));
        stage = std::make_unique<CStage>(renderer, nullptr, kW, kH, false, "");
    }
    uint32_t At(int x, int y) { return uint32_t(renderer->GetPixel(x, y)) & 0xFFFFFF; }
    void Show() {
        stage->Commit();
        stage->Prepare();
        stage->Draw();
    }
    // Compares the screen with the golden picture (blue, green, red bytes).
    void CompareWithGolden(const std::string& name) {
        test::CompareWithGolden(*renderer, test::SourcePath("tests/display/golden/" + name + ".png"));
    }

    std::shared_ptr<CGdiRenderer> renderer;
    std::unique_ptr<CStage> stage;
};

TEST_F(Scene, LayersAndBlendModes) {
    scenes::BuildLayers(*stage);
    Show();

    // Hand-computed pixels.
    EXPECT_EQ(At(150, 5), Background(150, 5) & 0xFFFFFF);
    // The disc's opaque centre through the alpha routine at a = 255:
    // d + ((255 * (s - d)) >> 8) on blue 30, green 60, red 64.
    EXPECT_EQ(At(30, 30), 0xFEC700u);
    // The rim at alpha 128 over the background (blue x, green 2y, red 64):
    // d + ((128 * (s - d)) >> 8) per channel at (10 + 19, 10 + 2) (r = 17.5).
    {
        const int x = 29, y = 12, d[3] = {x, y * 2, 64}, s[3] = {0, 200, 255};
        uint32_t want = 0;
        for (int c = 0; c < 3; ++c) want |= uint32_t(d[c] + ((128 * (s[c] - d[c])) >> 8)) << (8 * c);
        EXPECT_EQ(At(x, y), want);
    }
    EXPECT_EQ(At(75, 52), 0xC80000u);  // 9 alone
    EXPECT_EQ(At(85, 60), 0x0000C8u);  // 10 over 9
    // Add at half opacity: min255(d + ((128 * s) >> 8)).
    {
        const int x = 120, y = 20, d[3] = {x, y * 2, 64}, s[3] = {100, 100, 0};
        uint32_t want = 0;
        for (int c = 0; c < 3; ++c) want |= uint32_t(std::min(255, d[c] + ((128 * s[c]) >> 8))) << (8 * c);
        EXPECT_EQ(At(x, y), want);
    }
    // Screen, opaque at full opacity: min255(s + d - ((s * d) >> 8)).
    {
        const int x = 80, y = 95, d[3] = {x, y * 2, 64}, s[3] = {160, 80, 0};
        uint32_t want = 0;
        for (int c = 0; c < 3; ++c)
            want |= uint32_t(std::min(255, s[c] + d[c] - ((s[c] * d[c]) >> 8))) << (8 * c);
        EXPECT_EQ(At(x, y), want);
    }
    // Colour key: key-coloured squares show the background, white ones are copied.
    EXPECT_EQ(At(130, 80), 0xFFFFFFu);
    EXPECT_EQ(At(135, 80), Background(135, 80) & 0xFFFFFF);
    // Multiply with alpha 0 at the left edge leaves the background.
    EXPECT_EQ(At(10, 85), Background(10, 85) & 0xFFFFFF);
    CompareWithGolden("layers");
}

TEST_F(Scene, TransformsClipsMasksAndIntermediateTargets) {
    scenes::BuildTransforms(*stage);
    Show();

    // Mirrored about its centre: screen column 70 + i samples source column
    // 29.5 - i on row 5.5. The last column has no right neighbour and is taken
    // as is; inside, fx = fy = 128 give weights 64, 65, 64, 65: red from 176 and
    // 184 makes 180, green from 60 and 72 makes 66, blue stays 100.
    EXPECT_EQ(At(70, 10), uint32_t(Rgb(29 * 8, 5 * 12, 100)) & 0xFFFFFF);
    EXPECT_EQ(At(77, 10), uint32_t(Rgb(180, 66, 100)) & 0xFFFFFF);
    // The clip's content sits at the layer's own origin.
    EXPECT_EQ(At(110, 5), uint32_t(Rgb(10 * 8, 5 * 12, 100)) & 0xFFFFFF);
    EXPECT_EQ(At(121, 12), uint32_t(Rgb(21 * 8, 12 * 12, 100)) & 0xFFFFFF);
    EXPECT_EQ(At(122, 5), 0x282828u);
    // x = -10 shows the image from column 10.
    EXPECT_EQ(At(0, 90), uint32_t(Rgb(80, 0, 100)) & 0xFFFFFF);
    // The transition mask: mask 6x, vague 32, step 128 -> opaque up to 96, gone from 160.
    EXPECT_EQ(At(10, 60), 0xFEFEFEu);  // x 0: mask 0, alpha 255 through the alpha routine
    EXPECT_EQ(At(49, 60), 0x282828u);  // x 39: mask 234
    CompareWithGolden("transforms");
}

}  // namespace
}  // namespace velmora
