// Display-object properties, change bits and the world transform.
#include <gtest/gtest.h>

#include <cmath>

#include "display/display_object.h"

namespace velmora {
namespace {

// Records what the passes hand to the concrete class.
class CProbe : public CDisplayObject {
public:
    // The probe's copy is a new probe with default properties; nothing of this object is carried
    // over.
    std::shared_ptr<IDisplayObject> Clone(bool) const override { return std::make_shared<CProbe>(); }
    float Width() const override { return 10; }
    float Height() const override { return 4; }
    // Counts prepare passes so a test can tell whether the base class called down at all.
    void OnPrepare(const CMatrix2D&, float, int) override { ++prepared; }
    // Keeps the last world matrix, combined alpha and change bits the base class handed to the
    // draw, for the tests to inspect.
    void OnDraw(const CMatrix2D& world, float alpha, int bits) override {
        ++drawn;
        lastWorld = world;
        lastAlpha = alpha;
        lastBits = bits;
    }
    int prepared = 0, drawn = 0, lastBits = 0;
    float lastAlpha = 0;
    CMatrix2D lastWorld;
};

TEST(DisplayObject, SettersSetTheirBitsOnlyOnRealChange) {
    struct Case {
        const char* name;
        void (*set)(CDisplayObject&);
        int bits;
    } cases[] = {
        {"left", [](CDisplayObject& o) { o.SetLeft(3); }, DIRTY_MATRIX},
        {"top", [](CDisplayObject& o) { o.SetTop(3); }, DIRTY_MATRIX},
        {"anchorx", [](CDisplayObject& o) { o.SetAnchorX(3); }, DIRTY_MATRIX},
        {"anchory", [](CDisplayObject& o) { o.SetAnchorY(3); }, DIRTY_MATRIX},
        {"alpha", [](CDisplayObject& o) { o.SetAlpha(0.5f); }, DIRTY_ALPHA},
        {"xscale", [](CDisplayObject& o) { o.SetXScale(2); }, DIRTY_MATRIX | DIRTY_CONTENT},
        {"yscale", [](CDisplayObject& o) { o.SetYScale(2); }, DIRTY_MATRIX | DIRTY_CONTENT},
        {"rotate", [](CDisplayObject& o) { o.SetRotate(30); }, DIRTY_MATRIX | DIRTY_CONTENT},
        {"reversex", [](CDisplayObject& o) { o.SetReverseX(true); }, DIRTY_MATRIX | DIRTY_CONTENT},
        {"reversey", [](CDisplayObject& o) { o.SetReverseY(true); }, DIRTY_MATRIX | DIRTY_CONTENT},
        {"clip", [](CDisplayObject& o) { o.SetClip(TRectF(1, 1, 2, 2)); }, DIRTY_CONTENT},
        {"negative", [](CDisplayObject& o) { o.SetNegative(true); }, DIRTY_CONTENT},
        {"grayscale", [](CDisplayObject& o) { o.SetGrayscale(true); }, DIRTY_CONTENT},
        {"colormultiply", [](CDisplayObject& o) { o.SetColorMultiply(0x808080); }, DIRTY_CONTENT},
        {"layermode 3", [](CDisplayObject& o) { o.SetLayerMode(3); }, DIRTY_COLORKEY},
        {"layermode 1", [](CDisplayObject& o) { o.SetLayerMode(1); }, 0},
        {"visible", [](CDisplayObject& o) { o.SetVisible(false); }, 0},
    };
    for (const Case& c : cases) {
        CProbe o;
        // A new object starts with the matrix and content bits set, so its first draw is a full
        // one.
        EXPECT_EQ(o.DirtyFlags(), DIRTY_MATRIX | DIRTY_CONTENT);
        o.Draw(CMatrix2D(), 1);  // clears 1, 2 and 4
        ASSERT_EQ(o.DirtyFlags(), 0);
        c.set(o);
        // Each setter must set exactly its listed bits: only layer mode 3 sets the colour-key bit,
        // while mode 1 and visibility set none.
        EXPECT_EQ(o.DirtyFlags(), c.bits) << c.name;
        o.Draw(CMatrix2D(), 1);
        // The bits left after this draw become the baseline, so the repeated set is judged only on
        // what it adds.
        o.AddDirty(0);
        const int after = o.DirtyFlags();
        c.set(o);  // the same value again
        EXPECT_EQ(o.DirtyFlags(), after) << c.name << " set twice";
    }
}

// Properties changed together set the bits each would set alone; values that
// compare equal to the stored ones (a turn more, -0 for 0) change nothing.
TEST(DisplayObject, OneEditSetsTheBitsOfWhatItChanged) {
    CProbe o;
    o.SetRotate(10);
    o.Draw(CMatrix2D(), 1);
    ASSERT_EQ(o.DirtyFlags(), 0);
    o.EditProperties([](SDisplayProperties& p) {
        p.rotate = 370;
        p.left = -0.0f;
        p.visible = true;
    });
    // All three edits match the stored values: 370 is stored as 10, -0 equals 0 under ==, and
    // visible was already true.
    EXPECT_EQ(o.DirtyFlags(), 0);
    EXPECT_EQ(o.Rotate(), 10);
    // Because the -0 edit counted as no change, the stored left keeps its positive zero.
    EXPECT_FALSE(std::signbit(o.Left()));
    o.EditProperties([](SDisplayProperties& p) {
        p.alpha = 0.5f;
        p.negative = true;
        p.layerMode = LAYERMODE_COLORKEY;
    });
    // Each bit comes from one changed field: alpha sets the alpha bit, negative the content bit,
    // colour-key mode the colour-key bit.
    EXPECT_EQ(o.DirtyFlags(), DIRTY_ALPHA | DIRTY_CONTENT | DIRTY_COLORKEY);
    EXPECT_EQ(o.Alpha(), 0.5f);
    EXPECT_TRUE(o.Negative());
    EXPECT_EQ(o.LayerMode(), LAYERMODE_COLORKEY);
}

TEST(DisplayObject, RotationIsStoredModulo360KeepingTheSign) {
    // The remainder keeps the sign of the input, as std::fmod does: 725 - 2 * 360 = 5, while -370
    // + 360 = -10.
    const float cases[][2] = {{725, 5}, {370, 10}, {-30, -30}, {-370, -10}, {360, 0}};
    for (const auto& c : cases) {
        CProbe o;
        o.SetRotate(c[0]);
        EXPECT_FLOAT_EQ(o.Rotate(), c[1]) << c[0];
    }
}

TEST(DisplayObject, WorldTransformRotatesAndScalesAboutTheAnchor) {
    CProbe o;
    o.SetLeft(100);
    o.SetTop(50);
    o.SetAnchorX(10);
    o.SetAnchorY(4);
    o.SetRotate(90);
    o.SetXScale(2);
    o.Draw(CMatrix2D(), 1);
    const CMatrix2D& m = o.lastWorld;
    // The anchor stays where it is; the x axis turns to point down, doubled.
    TPointF anchor = m.Map(10, 4);
    // The anchor (10, 4) lands at left + anchor x = 110 and top + anchor y = 54.
    EXPECT_FLOAT_EQ(anchor.x, 110);
    EXPECT_FLOAT_EQ(anchor.y, 54);
    // One unit to the right of the anchor, (11, 4), lands two units below it at (110, 56): the x
    // axis, turned 90 degrees and scaled by 2.
    TPointF p = m.Map(11, 4);
    EXPECT_FLOAT_EQ(p.x, 110);
    EXPECT_FLOAT_EQ(p.y, 56);
    // Snapping: cos 90 is exactly 0, not 1e-8.
    EXPECT_EQ(m.m11, 0.0f);
    EXPECT_EQ(m.m22, 0.0f);

    CProbe mirrored;
    mirrored.SetReverseX(true);
    mirrored.SetAnchorX(5);
    mirrored.Draw(CMatrix2D(), 1);
    // Mirroring happens about the anchor at x = 5, so x becomes 10 - x: 0 maps to 10 and 10 maps
    // to 0.
    EXPECT_FLOAT_EQ(mirrored.lastWorld.Map(0, 0).x, 10);
    EXPECT_FLOAT_EQ(mirrored.lastWorld.Map(10, 0).x, 0);
}

TEST(DisplayObject, RenderSkipsHiddenScaledAwayAndTransparentObjects) {
    CProbe o;
    // An x scale of 0 leaves no area, so neither the draw nor the prepare reaches the probe.
    o.SetXScale(0);
    o.Draw(CMatrix2D(), 1);
    o.Prepare(CMatrix2D(), 1);
    EXPECT_EQ(o.drawn + o.prepared, 0);
    o.SetXScale(1);
    o.SetVisible(false);
    o.Draw(CMatrix2D(), 1);
    EXPECT_EQ(o.drawn, 0);
    o.SetVisible(true);
    o.SetAlpha(0.5f);
    o.Draw(CMatrix2D(), 1e-7f);  // product below epsilon: not drawn
    EXPECT_EQ(o.drawn, 0);
    EXPECT_EQ(o.DirtyFlags() & DIRTY_ALPHA, 0);    // cleared anyway
    EXPECT_NE(o.DirtyFlags() & DIRTY_CONTENT, 0);  // kept for the real draw
    o.Draw(CMatrix2D(), 0.5f);
    EXPECT_EQ(o.drawn, 1);
    // The alpha passed down is the object's own 0.5 times the parent's 0.5.
    EXPECT_FLOAT_EQ(o.lastAlpha, 0.25f);
    o.Prepare(CMatrix2D(), 1);
    EXPECT_EQ(o.prepared, 1);
}

TEST(DisplayObject, ParentMoveWithoutLinearChangeKeepsContent) {
    CProbe o;
    o.Draw(CMatrix2D(), 1);
    CMatrix2D moved;
    moved.Translate(5, 0);
    o.Draw(moved, 1);
    // A parent matrix that only translates moves the world matrix without reporting a content
    // change.
    EXPECT_EQ(o.lastBits & DIRTY_CONTENT, 0);
    EXPECT_FLOAT_EQ(o.lastWorld.tx, 5);
    CMatrix2D scaled = moved;
    scaled.ScaleColumns(2, 2);
    o.Draw(scaled, 1);
    // Scaling the parent's linear part changes how the content is rasterised, so the content bit
    // is passed down.
    EXPECT_NE(o.lastBits & DIRTY_CONTENT, 0);
}

TEST(DisplayObject, BoundsAndOutlineUseTheFarPixelEdges) {
    CProbe o;  // 10 x 4
    o.SetLeft(5);
    o.SetTop(6);
    TRectF bounds;
    o.ExtendBounds(bounds, CMatrix2D(), false);
    EXPECT_EQ(bounds, TRectF(5, 6, 10, 4));
    TRectF wider(0, 0, 3, 3);
    wider.left = -2;  // not all zero: extended, not replaced
    wider = TRectF::FromEdges(-2, 0, 1, 2);
    o.ExtendBounds(wider, CMatrix2D(), false);
    // The right and bottom edges are the last covered pixels: 5 + 10 - 1 = 14 and 6 + 4 - 1 = 9.
    EXPECT_EQ(wider, TRectF::FromEdges(-2, 0, 14, 9));
    TPolygonList polygons;
    o.AppendOutline(polygons, CMatrix2D(), true);
    ASSERT_EQ(polygons.size(), 1u);
    // The third outline corner is (width - 1, height - 1) = (9, 3).
    EXPECT_EQ(polygons[0][2], (TPointF{9, 3}));
}

TEST(Matrix, InverseUndoesTheMapping) {
    CMatrix2D m;
    m.Translate(10, 20);
    m.RotateDegrees(30);
    m.ScaleColumns(2, 0.5f);
    CMatrix2D inv;
    // Invert returns false when it succeeds and writes the inverse into its argument.
    ASSERT_FALSE(m.Invert(inv));
    TPointF p = m.Map(3, 4);
    TPointF back = inv.Map(p.x, p.y);
    EXPECT_NEAR(back.x, 3, 1e-4);
    EXPECT_NEAR(back.y, 4, 1e-4);
    CMatrix2D flat;
    flat.ScaleColumns(0, 1);
    // A zero column scale makes the matrix singular, so Invert reports failure with true.
    EXPECT_TRUE(flat.Invert(inv));
}

}  // namespace
}  // namespace velmora
