// Where an image layer lands, for placements a script can ask for: clips and
// scales beyond every range place nothing rather than overflow the
// renderers' fixed-point steps.
#include <gtest/gtest.h>

#include <limits>

#include "display/image_layer.h"

namespace velmora {
namespace {

struct CBoxProbe : CImageLayer {
    using CImageLayer::PlacementBox;
};

TEST(PlacementBox, HugeClipsAndScalesPlaceNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CMatrix2D identity;
    const CMatrix2D shrunk{1e-6f, 0, 5, 0, 1e-6f, 5};
    const CMatrix2D flat{0, 0, 5, 0, 1, 0};
    const struct {
        const char* what;
        CMatrix2D matrix;
        TRectF clip;
        bool placed;
    } cases[] = {
        {"whole image", identity, TRectF(), true},
        {"clip inside", identity, TRectF(1, 1, 4, 4), true},
        {"clip around the largest image", identity, TRectF(-16384, -16384, 32769, 32769), true},
        {"clip to 1e20", identity, TRectF(0, 0, 1e20f, 1e20f), false},
        {"clip from -1e20", identity, TRectF(-1e20f, 0, 2e20f, 4), false},
        {"clip of NaN", identity, TRectF(nan, 0, 4, 4), false},
        {"shrunk a millionfold", shrunk, TRectF(), false},
        {"flat", flat, TRectF(), true},
    };
    for (const auto& c : cases) {
        const auto box = CBoxProbe::PlacementBox(c.matrix, c.clip, 10, 10);
        EXPECT_EQ(box.valid, c.placed) << c.what;
    }
    const auto clipped = CBoxProbe::PlacementBox(identity, TRectF(1, 2, 3, 4), 10, 10);
    EXPECT_EQ(clipped.src, TRectI(1, 2, 3, 4));
    EXPECT_EQ(clipped.Rect(), TRectI(0, 0, 3, 4));
}

}  // namespace
}  // namespace velmora
