// The software renderer's golden scenes drawn by the GPU renderer, compared
// channel by channel with the golden pictures.
#include <gtest/gtest.h>

#include <cstdio>

#include "display/stage.h"
#include "gpu_fixture.h"
#include "scenes.h"
#include "support/golden.h"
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
    // Turned, scaled and mirrored layers sample the image as the software
    // renderer does, to within 2 in any blue, green or red byte. The golden
    // stays the software renderer's.
    void Compare(const std::string& name) {
        auto screen = Screen();
        const test::SGoldenDifference found =
            test::CompareWithGolden(*screen, test::SourcePath("tests/display/golden/" + name + ".png"),
                                    {.tolerance = 2, .updatable = false});
        std::printf("%s: largest difference %d (at %d,%d)\n", name.c_str(), found.largest, found.x, found.y);
        RecordProperty("largest_difference", found.largest);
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
