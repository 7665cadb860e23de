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
    // picture, over every pixel: turned, scaled and mirrored layers sample
    // the image as the software renderer does.
    void Compare(const std::string& name) {
        CFile file;
        const std::string path = test::SourcePath("tests/display/golden/" + name + ".png");
        ASSERT_FALSE(file.Open(path)) << path;
        CSurface golden;
        ASSERT_FALSE(CPng().Load(golden, file));
        auto screen = Screen();
        ASSERT_EQ(screen->Width(), golden.Width());
        ASSERT_EQ(screen->Height(), golden.Height());
        int largest = 0;
        TPointI worst;
        for (int y = 0; y < golden.Height(); ++y)
            for (int x = 0; x < golden.Width(); ++x) {
                const uint32_t a = uint32_t(golden.GetPixel(x, y)), b = uint32_t(screen->GetPixel(x, y));
                for (int c = 0; c < 24; c += 8) {
                    const int d = std::abs(int((a >> c) & 255) - int((b >> c) & 255));
                    if (d > largest) {
                        largest = d;
                        worst = {x, y};
                    }
                }
            }
        std::printf("%s: largest difference %d (at %d,%d)\n", name.c_str(), largest, worst.x, worst.y);
        RecordProperty("largest_difference", largest);
        EXPECT_LE(largest, 2) << name << " at " << worst.x << "," << worst.y << std::hex << ": golden "
                              << golden.GetPixel(worst.x, worst.y) << ", GPU "
                              << screen->GetPixel(worst.x, worst.y);
    }

    std::unique_ptr<CStage> stage;
};

TEST_F(GpuScene, LayersAndBlendModes) {
    Draw(scenes::BuildLayers);
    Compare("layers");
}

TEST_F(GpuScene, TransformsClipsMasksAndIntermediateTargets) {
    Draw(scenes::BuildTransforms);
    Compare("transforms");
}

}  // namespace
}  // namespace velmora
