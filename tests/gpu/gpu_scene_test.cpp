// The software renderer's golden scenes drawn by the GPU renderer, compared
// channel by channel with the golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "display/stage.h"
#include "files/file.h"
#include "gpu_fixture.h"
#include "graphics/png.h"
#include "scenes.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using test::CGpuFixture;

class GpuScene : public CGpuFixture {
protected:
    void Draw(void (*build)(CStage&)) {
        MakeRenderer(scenes::kW, scenes::kH);
        stage = std::make_unique<CStage>(renderer, nullptr, scenes::kW, scenes::kH, false, "");
        build(*stage);
        for (int frame = 0; frame < 2; ++frame) {
            stage->Commit();
            stage->Prepare();
            stage->Draw();
        }
    }
    // Largest difference of any blue, green or red byte from the golden
    // picture, kept apart for the pixels near layers the software renderer
    // resamples (paths given): there it samples half a source pixel off the
    // pixel centres and paints the bounding box of an opaque turned image
    // black, while the GPU draws the image's own quad.
    void Compare(const std::string& name, const std::vector<std::string>& resampledPaths) {
        std::vector<TRectF> boxes;
        for (const std::string& path : resampledPaths) {
            auto node = stage->FindLayer(path);
            ASSERT_TRUE(node) << path;
            TRectF box;
            node->ExtendBounds(box, stage->ScreenMatrix(), false);
            boxes.push_back(box);
        }
        auto resampled = [&](int x, int y) {
            for (const TRectF& b : boxes)
                if (x >= b.left - 2 && x <= b.right + 2 && y >= b.top - 2 && y <= b.bottom + 2) return true;
            return false;
        };
        CFile file;
        const std::string path = test::SourcePath("tests/display/golden/" + name + ".png");
        ASSERT_FALSE(file.Open(path)) << path;
        CSurface golden;
        ASSERT_FALSE(CPng().Load(golden, file));
        auto screen = Screen();
        ASSERT_EQ(screen->Width(), golden.Width());
        ASSERT_EQ(screen->Height(), golden.Height());
        int plain = 0, inResampled = 0, plainPixels = 0;
        TPointI worst;
        for (int y = 0; y < golden.Height(); ++y)
            for (int x = 0; x < golden.Width(); ++x) {
                const uint32_t a = uint32_t(golden.GetPixel(x, y)), b = uint32_t(screen->GetPixel(x, y));
                int d = 0;
                for (int c = 0; c < 24; c += 8)
                    d = std::max(d, std::abs(int((a >> c) & 255) - int((b >> c) & 255)));
                if (resampled(x, y)) {
                    inResampled = std::max(inResampled, d);
                    continue;
                }
                ++plainPixels;
                if (d > plain) {
                    plain = d;
                    worst = {x, y};
                }
            }
        std::printf(
            "%s: largest difference %d over %d pixels drawn alike (worst at %d,%d), %d near resampled "
            "layers\n",
            name.c_str(), plain, plainPixels, worst.x, worst.y, inResampled);
        RecordProperty("largest_difference", plain);
        RecordProperty("largest_difference_resampled", inResampled);
        EXPECT_LE(plain, 2) << name << " at " << worst.x << "," << worst.y;
    }

    std::unique_ptr<CStage> stage;
};

TEST_F(GpuScene, LayersAndBlendModes) {
    Draw(scenes::BuildLayers);
    Compare("layers", {});
}

TEST_F(GpuScene, TransformsClipsMasksAndIntermediateTargets) {
    Draw(scenes::BuildTransforms);
    Compare("transforms", {"rotated", "mirrored", "offright", "group"});
}

}  // namespace
}  // namespace velmora
