// Drawing image layers with the software renderer: placement, resampling,
// clipping, masks and clear-pending, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "render/soft/gdi_renderer.h"
#include "render/soft/layer.h"

namespace velmora {
namespace {

std::shared_ptr<CSurface> MakeSurface(int w, int h, ISurface::PIXEL_BITS bits,
                                      const std::function<uint32_t(int, int)>& pixel) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, bits, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits == ISurface::PIXEL_BITS_8)
                s->Line(y)[x] = uint8_t(v);
            else
                std::memcpy(s->Line(y) + x * 4, &v, 4);
        }
    return s;
}

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_shared<CGdiRenderer>();
        ASSERT_FALSE(renderer->InitializeSize(64, 48));
        renderer->Fill(0xFFFFFFFF);
    }
    std::shared_ptr<CLayer> NewLayer(std::shared_ptr<ISurface> image) {
        auto layer = std::dynamic_pointer_cast<CLayer>(renderer->CreateLayer());
        layer->SetSurface(std::move(image));
        return layer;
    }
    uint32_t At(int x, int y) { return uint32_t(renderer->GetPixel(x, y)) & 0xFFFFFF; }
    void DrawAll(IDisplayObject& layer) { layer.Draw(CMatrix2D(), 1.0f); }

    std::shared_ptr<CGdiRenderer> renderer;
};

uint32_t Gradient(int x, int y) {
    return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40;
}

TEST_F(LayerTest, IntegerMoveCompositesWithoutResampling) {
    auto image = MakeSurface(10, 6, ISurface::PIXEL_BITS_24, Gradient);
    auto layer = NewLayer(image);
    layer->SetLeft(5);
    layer->SetTop(2);
    DrawAll(*layer);
    EXPECT_EQ(layer->PlacedImage(), image);  // the image itself, no copy
    EXPECT_EQ(layer->DestinationRect(), TRectI(5, 2, 10, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(At(5 + x, 2 + y), Gradient(x, y) & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(At(4, 2), 0xFFFFFFu);
    EXPECT_EQ(At(15, 2), 0xFFFFFFu);

    // Moving again keeps the image and draws it at the new place.
    renderer->Fill(0xFFFFFFFF);
    layer->SetLeft(-10);
    layer->SetTop(0);
    auto wide = MakeSurface(30, 4, ISurface::PIXEL_BITS_24, Gradient);
    layer->SetSurface(wide);
    DrawAll(*layer);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(At(x, 0), Gradient(x + 10, 0) & 0xFFFFFF) << x;
    EXPECT_EQ(At(20, 0), 0xFFFFFFu);
}

TEST_F(LayerTest, RotationFiltersBilinearlyInsideTheBoundingBox) {
    // Left half dark, right half bright: a filtered edge has values between.
    auto split = [](int x, int) { return x < 8 ? 0xFF101010u : 0xFFC0C0C0u; };
    for (auto bits : {ISurface::PIXEL_BITS_24, ISurface::PIXEL_BITS_32}) {
        SCOPED_TRACE(bits);
        renderer->Fill(0xFFFFFFFF);
        auto layer = NewLayer(MakeSurface(16, 16, bits, split));
        layer->SetLeft(20);
        layer->SetTop(10);
        layer->SetAnchorX(8);
        layer->SetAnchorY(8);
        layer->SetRotate(45);
        DrawAll(*layer);
        const TRectI& box = layer->DestinationRect();
        // The rotated square's box is about 16 * sqrt(2) wide, centred on (28, 18).
        EXPECT_NEAR(box.width, 22, 1);
        EXPECT_NEAR((box.left + box.right) / 2.0, 28, 1);
        EXPECT_FALSE(layer->Clipped());
        // Box corners lie outside the image: black for an opaque image,
        // untouched for one with alpha.
        const uint32_t corner = bits == ISurface::PIXEL_BITS_24 ? 0u : 0xFFFFFFu;
        EXPECT_EQ(At(box.left, box.top), corner);
        EXPECT_EQ(At(box.right, box.bottom), corner);
        EXPECT_EQ(At(box.left - 1, box.top), 0xFFFFFFu);  // outside the box
        // Along the centre row the values run from dark to bright with filtered steps between.
        int between = 0;
        for (int x = box.left; x <= box.right; ++x) {
            const uint32_t v = At(x, 18) & 0xFF;
            if (v > 0x10 && v < 0xC0) ++between;
        }
        EXPECT_GE(between, 1);
        // Inside the halves the filter's rounding stays within a step or two.
        EXPECT_NEAR(int(At(24, 18) & 0xFF), 0x10, 2);
        EXPECT_NEAR(int(At(32, 18) & 0xFF), 0xC0, 2);
    }
}

TEST_F(LayerTest, PlacementCutAtTheTargetIsRebuiltOnTheNextDraw) {
    auto layer = NewLayer(MakeSurface(20, 20, ISurface::PIXEL_BITS_32, Gradient));
    layer->SetXScale(2);
    layer->SetLeft(50);
    DrawAll(*layer);
    // The corner pixel centres 0.5 and 19.5 map to 51 and 89: cut at 63.
    EXPECT_TRUE(layer->Clipped());
    EXPECT_EQ(layer->DestinationRect(), TRectI::FromEdges(51, 0, 63, 19));
    EXPECT_EQ(layer->PlacedImage()->Width(), 13);
    layer->SetLeft(0);
    DrawAll(*layer);
    EXPECT_FALSE(layer->Clipped());
    EXPECT_EQ(layer->PlacedImage()->Width(), 39);
    // Placed pixel (0, 0) samples source (0.5, 0.5): fx = fy = 128, weights
    // 64, 65, 64, 65; red 0|8, green 0|8, blue 64 and alpha 255 give 4, 4, 64 and 254.
    EXPECT_EQ(uint32_t(layer->PlacedImage()->GetPixel(0, 0)), 0xFE040440u);
    // Moved wholly outside: the uncut placement is kept and nothing is drawn.
    layer->SetLeft(100);
    renderer->Fill(0xFFFFFFFF);
    DrawAll(*layer);
    for (int x = 0; x < 64; ++x) ASSERT_EQ(At(x, 0), 0xFFFFFFu);
}

TEST_F(LayerTest, ClipRectangleIsPlacedAtTheLayerOrigin) {
    auto layer = NewLayer(MakeSurface(10, 10, ISurface::PIXEL_BITS_24, Gradient));
    layer->SetLeft(3);
    layer->SetTop(4);
    layer->SetClip(TRectF(2, 1, 3, 2));
    DrawAll(*layer);
    EXPECT_EQ(layer->DestinationRect(), TRectI(3, 4, 3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(3 + x, 4 + y), Gradient(2 + x, 1 + y) & 0xFFFFFF);
    EXPECT_EQ(At(6, 4), 0xFFFFFFu);
    EXPECT_EQ(At(3, 6), 0xFFFFFFu);
}

TEST_F(LayerTest, ClipsCutByTheImageAndTheTargetCopyTheSourcePixels) {
    // A clip reaching past the image, placed across the target's left and
    // top edges: what is inside both shows the source pixel, the rest nothing.
    struct SCase {
        float left, top;
        TRectF clip;
    };
    for (const SCase& c : {SCase{-2, 3, TRectF(5, 6, 8, 6)}, SCase{4, -3, TRectF(-2, 1, 5, 12)},
                           SCase{60, 40, TRectF(0, 0, 10, 10)}}) {
        auto layer = NewLayer(MakeSurface(10, 10, ISurface::PIXEL_BITS_32, Gradient));
        layer->SetLeft(c.left);
        layer->SetTop(c.top);
        layer->SetClip(c.clip);
        renderer->Fill(0xFFFFFFFF);
        DrawAll(*layer);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const int sx = x - int(c.left) + int(c.clip.left), sy = y - int(c.top) + int(c.clip.top);
                const bool inClip =
                    x >= c.left && x < c.left + c.clip.width && y >= c.top && y < c.top + c.clip.height;
                const bool inImage = sx >= 0 && sx < 10 && sy >= 0 && sy < 10;
                ASSERT_EQ(At(x, y), inClip && inImage ? Gradient(sx, sy) & 0xFFFFFF : 0xFFFFFFu)
                    << x << "," << y << " left " << c.left;
            }
    }
}

TEST_F(LayerTest, MaskGivesAlphaToAnOpaqueImage) {
    auto image = MakeSurface(3, 1, ISurface::PIXEL_BITS_24, [](int, int) { return 0xFF000000u; });
    auto mask = MakeSurface(3, 1, ISurface::PIXEL_BITS_8, [](int x, int) {
        return x == 0 ? 0u : x == 1 ? 128u : 255u;
    });
    auto layer = NewLayer(image);
    layer->SetMaskSurface(mask);
    ASSERT_EQ(layer->MaskSurface(), mask);
    DrawAll(*layer);
    // alpha = (255 * (m + 1)) >> 8: 0 leaves white, 128 gives 128, 255 black.
    EXPECT_EQ(At(0, 0), 0xFFFFFFu);
    const uint32_t half = uint32_t(255 + ((128 * (0 - 255)) >> 8));
    EXPECT_EQ(At(1, 0), half * 0x010101u);
    EXPECT_EQ(At(2, 0), 0u);

    // A mask of another size or layout is refused and the old one stays.
    layer->SetMaskSurface(MakeSurface(2, 1, ISurface::PIXEL_BITS_8, [](int, int) { return 0u; }));
    EXPECT_EQ(layer->MaskSurface(), mask);
    layer->SetMaskSurface(MakeSurface(3, 1, ISurface::PIXEL_BITS_32, [](int, int) { return 0u; }));
    EXPECT_EQ(layer->MaskSurface(), mask);
    layer->SetMaskSurface(nullptr);
    EXPECT_EQ(layer->MaskSurface(), nullptr);
}

TEST_F(LayerTest, TransitionMaskWithVagueZeroIsAHardThreshold) {
    auto image = MakeSurface(4, 1, ISurface::PIXEL_BITS_24, [](int, int) { return 0xFF000000u; });
    auto mask = MakeSurface(4, 1, ISurface::PIXEL_BITS_8, [](int x, int) {
        return std::array<uint32_t, 4>{0, 128, 129, 255}[x];
    });
    auto layer = NewLayer(image);
    layer->SetMaskSurface(mask);
    layer->SetMaskTransition(0, 128);
    DrawAll(*layer);
    EXPECT_EQ(At(0, 0), 0u);
    EXPECT_EQ(At(1, 0), 0u);
    EXPECT_EQ(At(2, 0), 0xFFFFFFu);
    EXPECT_EQ(At(3, 0), 0xFFFFFFu);

    // A soft edge: vague 64, step 128 ramps from 255 at 64 to 0 at 192.
    layer->SetMaskTransition(64, 128);
    layer->UpdateTransitionMask();
    auto derived = layer->TransitionMask();
    ASSERT_TRUE(derived);
    EXPECT_EQ(derived->GetPixel(0, 0), 255);
    EXPECT_EQ(derived->GetPixel(1, 0), 128);  // (192 - 128) * 2
    EXPECT_EQ(derived->GetPixel(2, 0), 126);
    EXPECT_EQ(derived->GetPixel(3, 0), 0);
}

TEST_F(LayerTest, ClearPendingCopiesTheFirstLayerAndClearsTheRest) {
    auto target = std::make_shared<CSurface>();
    ASSERT_FALSE(target->Create(8, 8, ISurface::PIXEL_BITS_32, 0));
    target->Fill(0xFF123456);
    renderer->SetRenderTarget(target);
    renderer->SetClearPending(1);
    auto layer = NewLayer(MakeSurface(2, 2, ISurface::PIXEL_BITS_32, [](int, int) { return 0x40FF0000u; }));
    layer->SetLeft(1);
    layer->SetAlpha(0.5f);
    layer->SetLayerMode(LAYERMODE_ADD);
    DrawAll(*layer);
    EXPECT_EQ(renderer->ClearPending(), 0);
    EXPECT_EQ(target->GetPixel(1, 0), 0x40FF0000);  // copied as is
    EXPECT_EQ(target->GetPixel(0, 0), 0);
    EXPECT_EQ(target->GetPixel(7, 7), 0);
    // The next layer blends normally.
    DrawAll(*layer);
    EXPECT_NE(target->GetPixel(1, 0), 0x40FF0000);

    // A layer covering the whole target just replaces it.
    target->Fill(0xFF123456);
    renderer->SetClearPending(1);
    auto cover =
        NewLayer(MakeSurface(8, 8, ISurface::PIXEL_BITS_32, [](int x, int) { return 0x01000000u + x; }));
    DrawAll(*cover);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(target->GetPixel(x, 5), 0x01000000 + x);
    renderer->SetRenderTarget(nullptr);
}

TEST_F(LayerTest, CloneSharesTheImageAndCopiesProperties) {
    auto image = MakeSurface(2, 2, ISurface::PIXEL_BITS_24, Gradient);
    auto layer = NewLayer(image);
    layer->SetLeft(7);
    layer->SetColorKey(0x123456);
    auto copy = std::dynamic_pointer_cast<CLayer>(layer->Clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Surface(), image);
    EXPECT_EQ(copy->Left(), 7);
    EXPECT_EQ(copy->ColorKey(), 0x123456);
    auto blank = std::dynamic_pointer_cast<CLayer>(layer->Clone(false));
    EXPECT_EQ(blank->Surface(), nullptr);
    EXPECT_EQ(blank->Left(), 0);
}

}  // namespace
}  // namespace velmora
