// The software renderer's golden scenes drawn by the GPU renderer, compared
// channel by channel with the golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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
    // Largest difference of any blue, green or red byte from the golden picture.
    int LargestDifference(const std::string& name) {
        CFile file;
        const std::string path = test::SourcePath("tests/display/golden/" + name + ".png");
        EXPECT_FALSE(file.Open(path)) << path;
        CSurface golden;
        EXPECT_FALSE(CPng().Load(golden, file));
        auto screen = Screen();
        EXPECT_EQ(screen->Width(), golden.Width());
        EXPECT_EQ(screen->Height(), golden.Height());
        int largest = 0;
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
        return largest;
    }

    std::unique_ptr<CStage> stage;
    TPointI worst;
};

TEST_F(GpuScene, LayersAndBlendModes) {
    Draw(scenes::BuildLayers);
    const int largest = LargestDifference("layers");
    RecordProperty("largest_difference", largest);
    std::printf("layers: largest difference %d at %d,%d\n", largest, worst.x, worst.y);
    EXPECT_LE(largest, 2);
}

TEST_F(GpuScene, TransformsClipsMasksAndIntermediateTargets) {
    Draw(scenes::BuildTransforms);
    const int largest = LargestDifference("transforms");
    RecordProperty("largest_difference", largest);
    std::printf("transforms: largest difference %d at %d,%d\n", largest, worst.x, worst.y);
    EXPECT_LE(largest, 2);
}

}  // namespace
}  // namespace velmora
