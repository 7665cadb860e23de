// Frame animations on a clock of the test's own: which frame shows when,
// looping and not, slow frames, frames past the end marker, copies of a page
// and the change they report before they are drawn.
#include <gtest/gtest.h>

#include "display/animation_layer.h"
#include "render/soft/layer.h"

namespace velmora {
namespace {

class AnimationTest : public ::testing::Test {
protected:
    // A frame that names itself by its width.
    std::shared_ptr<IDisplayObject> Frame(int width) {
        auto surface = std::make_shared<CSurface>();
        EXPECT_FALSE(surface->Create(width, 1, ISurface::PIXEL_BITS_24, 0));
        auto layer = std::make_shared<CLayer>(std::weak_ptr<IGraphicsRenderer>());
        layer->SetSurface(surface);
        return layer;
    }
    // Frames 1, 2 and 3 wide at 0, 100 and 200 ms, the end at 300, started at 1000.
    std::shared_ptr<CAnimationLayer> Sequence(int loop) {
        now = 1000;
        auto a = std::make_shared<CAnimationLayer>([this] { return now; });
        a->SetFirstFrame(Frame(1));
        a->AddFrame(100, Frame(2));
        a->AddFrame(200, Frame(3));
        a->AddFrame(300, nullptr);
        a->SetLoop(loop);
        return a;
    }
    // The width of the frame shown at the time.
    float ShownAt(CAnimationLayer& a, uint32_t time) {
        now = time;
        a.Advance();
        return a.Width();
    }

    uint32_t now = 0;
};

TEST_F(AnimationTest, FramesByElapsedTime) {
    struct Case {
        const char* name;
        int loop;
        std::vector<std::pair<uint32_t, float>> shown;  // ms since the start, frame shown
    } cases[] = {
        {"endless", -1, {{0, 1}, {99, 1}, {100, 2}, {250, 3}, {299, 3}, {300, 1}, {410, 2}, {3210, 3}}},
        // Two runs, then the frame of 200 ms stays.
        {"once more", 1, {{50, 1}, {250, 3}, {350, 1}, {450, 2}, {550, 3}, {600, 3}, {650, 3}, {5000, 3}}},
        {"no more", 0, {{150, 2}, {300, 3}, {900, 3}}},
    };
    for (const Case& c : cases) {
        auto a = Sequence(c.loop);
        for (const auto& [at, width] : c.shown)
            EXPECT_EQ(ShownAt(*a, 1000 + at), width) << c.name << " at " << at;
    }
}

TEST_F(AnimationTest, ASlowFrameStartsOverAsManyRunsAsHavePassed) {
    // 650 ms after the start with the end at 300: the start moves on by 300
    // twice within one draw, and the frame of 0 ms (50 ms into the run) shows.
    auto a = Sequence(-1);
    EXPECT_EQ(ShownAt(*a, 1650), 1);
    EXPECT_EQ(a->StartTime(), 1600u);
    EXPECT_EQ(ShownAt(*a, 1760), 2);
    // With one further run only the first 300 ms are taken off.
    auto b = Sequence(1);
    EXPECT_EQ(ShownAt(*b, 1650), 3);
    EXPECT_EQ(b->StartTime(), 1300u);
    EXPECT_EQ(b->Loop(), 0);
}

TEST_F(AnimationTest, AFrameAfterTheEndIsNeverShown) {
    auto a = Sequence(-1);
    a->AddFrame(350, Frame(9));
    for (uint32_t at = 0; at < 2000; at += 25) EXPECT_NE(ShownAt(*a, 1000 + at), 9) << at;
    // Without an end marker the last frame stays after its time.
    auto b = Sequence(-1);
    b->Frames().erase(300);
    EXPECT_EQ(ShownAt(*b, 1000 + 100000), 3);
}

TEST_F(AnimationTest, AnEndMarkerAtZeroDoesNotRepeatForever) {
    now = 1000;
    CAnimationLayer a([this] { return now; });
    a.SetFirstFrame(Frame(1));
    a.AddFrame(0, nullptr);
    EXPECT_EQ(ShownAt(a, 5000), 0);  // the marker took the first frame's place: nothing shows
}

TEST_F(AnimationTest, ADueFrameIsAChangeBeforeTheDraw) {
    // Pages and intermediate targets ask for changes before they draw, so a
    // frame that is due must count as one while the object is still clean.
    auto a = Sequence(-1);
    a->Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(a->DirtyFlags(), 0);
    now = 1099;
    EXPECT_EQ(a->DirtyFlags(), 0);
    now = 1100;
    EXPECT_EQ(a->DirtyFlags() & DIRTY_CONTENT, DIRTY_CONTENT);
    a->Draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(a->DirtyFlags(), 0);
    EXPECT_EQ(a->CurrentFrameKey(), 100u);
}

TEST_F(AnimationTest, ACopyKeepsTheFramesAndTheTiming) {
    auto a = Sequence(1);
    a->SetLeft(7);
    EXPECT_EQ(ShownAt(*a, 1250), 3);
    auto copy = std::dynamic_pointer_cast<CAnimationLayer>(a->Clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Left(), 7);
    EXPECT_EQ(copy->Frames().size(), 4u);
    for (uint32_t at : {1350u, 1480u, 1700u}) EXPECT_EQ(ShownAt(*copy, at), ShownAt(*a, at)) << at;
    // A copy without properties is an empty animation.
    EXPECT_TRUE(std::dynamic_pointer_cast<CAnimationLayer>(a->Clone(false))->Frames().empty());
}

}  // namespace
}  // namespace velmora
