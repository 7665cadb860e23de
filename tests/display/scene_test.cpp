// Whole scenes built in C++, drawn by the stage through the software
// renderer and compared byte for byte with golden pictures. The pictures
// were written by this test (VELMORA_UPDATE_GOLDEN=1) after the hand-computed
// pixel checks below passed and the pictures were looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "display/stage.h"
#include "files/file.h"
#include "graphics/gdi_renderer.h"
#include "graphics/png.h"
#include "support/test_support.h"

namespace velmora {
namespace {

constexpr int kW = 160, kH = 120;

std::shared_ptr<CSurface> Make(int w, int h, ISurface::PIXEL_BITS bits,
                               const std::function<uint32_t(int, int)>& f) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, bits, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = f(x, y);
            if (bits == ISurface::PIXEL_BITS_8)
                s->Line(y)[x] = uint8_t(v);
            else
                std::memcpy(s->Line(y) + x * 4, &v, 4);
        }
    return s;
}

uint32_t Rgb(int r, int g, int b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}
uint32_t Background(int x, int y) {
    return Rgb(64, y * 2, x);
}

std::shared_ptr<CVelmoraLayer> Add(CStage& stage, const std::string& path, std::shared_ptr<ISurface> surface,
                                   float left, float top) {
    auto node = std::make_shared<CVelmoraLayer>(stage.Renderer(), std::shared_ptr<IDisplayObject>());
    node->SetSurface(std::move(surface));
    node->SetLeft(left);
    node->SetTop(top);
    stage.Root()->SetChild(path, node);
    return node;
}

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
        const std::string path = test::SourcePath("tests/display/golden/" + name + ".png");
        CPng png;
        if (std::getenv("VELMORA_UPDATE_GOLDEN")) {
            ASSERT_FALSE(png.Save(*renderer, path, 9));
            return;
        }
        CFile file;
        ASSERT_FALSE(file.Open(path)) << path;
        CSurface golden;
        ASSERT_FALSE(png.Load(golden, file));
        ASSERT_EQ(golden.Width(), kW);
        ASSERT_EQ(golden.Height(), kH);
        int differences = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if ((uint32_t(golden.GetPixel(x, y)) & 0xFFFFFF) != At(x, y) && differences++ < 5)
                    ADD_FAILURE() << name << " differs at " << x << "," << y;
        EXPECT_EQ(differences, 0);
    }

    std::shared_ptr<CGdiRenderer> renderer;
    std::unique_ptr<CStage> stage;
};

TEST_F(Scene, LayersAndBlendModes) {
    Add(*stage, "bg", Make(kW, kH, ISurface::PIXEL_BITS_24, Background), 0, 0);
    // A disc with a half-transparent rim.
    Add(*stage, "sprite",
        Make(40, 40, ISurface::PIXEL_BITS_32,
             [](int x, int y) {
                 const double r = std::hypot(x - 19.5, y - 19.5);
                 return r < 16 ? Rgb(255, 200, 0) : r < 19 ? (Rgb(255, 200, 0) & 0xFFFFFF) | 0x80000000u : 0u;
             }),
        10, 10);
    // Children 9 and 10 of a group: 10 is on top.
    auto ui = std::make_shared<CVelmoraLayer>(renderer);
    stage->Root()->SetChild("ui", ui);
    ui->SetLeft(70);
    ui->SetTop(50);
    Add(*stage, "ui.9", Make(30, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(200, 0, 0); }), 0, 0);
    Add(*stage, "ui.10", Make(30, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(0, 0, 200); }), 10,
        5);
    auto glow =
        Add(*stage, "glow", Make(40, 30, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(0, 100, 100); }),
            110, 10);
    glow->SetLayerMode(LAYERMODE_ADD);
    glow->SetAlpha(0.5f);
    auto shade = Add(*stage, "shade",
                     Make(50, 30, ISurface::PIXEL_BITS_32,
                          [](int x, int) { return (uint32_t(x * 5) << 24) | (Rgb(255, 128, 0) & 0xFFFFFF); }),
                     10, 80);
    shade->SetLayerMode(LAYERMODE_MULTIPLY);
    auto screen =
        Add(*stage, "screen", Make(30, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(0, 80, 160); }),
            70, 90);
    screen->SetLayerMode(LAYERMODE_SCREEN);
    auto key =
        Add(*stage, "key",
            Make(20, 20, ISurface::PIXEL_BITS_24,
                 [](int x, int y) { return ((x / 5 + y / 5) & 1) ? Rgb(0, 255, 0) : Rgb(255, 255, 255); }),
            130, 80);
    key->SetLayerMode(LAYERMODE_COLORKEY);
    key->SetColorKey(0x00FF00);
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
    Add(*stage, "bg", Make(kW, kH, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(40, 40, 40); }), 0, 0);
    auto arrow = [](int x, int y) {
        return (y >= 8 && y < 12) || (x >= 20 && std::abs(y - 10) < 30 - x) ? Rgb(250, 250, 80)
                                                                            : Rgb(30, 90, 200);
    };
    auto rotated = Add(*stage, "rotated", Make(30, 20, ISurface::PIXEL_BITS_24, arrow), 20, 15);
    rotated->SetAnchorX(15);
    rotated->SetAnchorY(10);
    rotated->SetRotate(30);
    rotated->SetXScale(1.5f);
    auto source = Make(30, 20, ISurface::PIXEL_BITS_24, [](int x, int y) { return Rgb(x * 8, y * 12, 100); });
    auto mirrored = Add(*stage, "mirrored", source, 70, 5);
    mirrored->SetReverseX(true);
    mirrored->SetAnchorX(15);
    auto clipped = Add(*stage, "clipped", source, 110, 5);
    clipped->SetClip(TRectF(10, 5, 12, 8));
    auto masked =
        Add(*stage, "masked",
            Make(40, 20, ISurface::PIXEL_BITS_24, [](int, int) { return Rgb(255, 255, 255); }), 10, 60);
    masked->SetMaskSurface(Make(40, 20, ISurface::PIXEL_BITS_8, [](int x, int) { return uint32_t(x * 6); }));
    masked->SetMaskTransition(32, 128);
    Add(*stage, "offleft", source, -10, 90);
    auto offright = Add(*stage, "offright", source, 145, 95);
    offright->SetRotate(20);
    // A group drawn through its target: two overlapping sprites with alpha,
    // the whole group turned and half transparent.
    auto group = std::make_shared<CVelmoraLayer>(renderer);
    stage->Root()->SetChild("group", group);
    Add(*stage, "group.a", Make(24, 24, ISurface::PIXEL_BITS_32, [](int, int) { return 0xC0FF0000u; }), 0, 0);
    Add(*stage, "group.b", Make(24, 24, ISurface::PIXEL_BITS_32, [](int, int) { return 0x8000FF00u; }), 12,
        12);
    group->SetIntermediateRender(true);
    group->SetLeft(80);
    group->SetTop(50);
    group->SetAlpha(0.75f);
    group->SetRotate(10);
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
