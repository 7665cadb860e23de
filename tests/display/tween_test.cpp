/*
 * Checks the easing curves through Ease(curve, time, begin, change, duration) and EaseByName, then
 * drives TTween, CTweenQueue and CTweenRegistry with an absolute millisecond clock. A probe
 * records every value a tween sets and counts its completions. A tween starts at its first Update
 * plus any delay, and Update returns true once it has finished. A queue runs its tweens in turn,
 * and the registry holds back tweens registered during a pass until the next one.
 */
#include "motion/tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora {
namespace {

TEST(Easing, CurvesAtTheirEndsAndMiddle) {
    // Every curve starts at b and ends at b + c: exactly where a guard says
    // so, within the single-precision constants elsewhere (sine, bounce).
    for (int ease = 0; ease < EASE_COUNT; ++ease) {
        // Begin 10 plus change 90 gives 100 at t equal to the duration of 1000.
        EXPECT_NEAR(Ease(ease, 0, 10, 90, 1000), 10, 1e-5) << ease;
        EXPECT_NEAR(Ease(ease, 1000, 10, 90, 1000), 100, 1e-5) << ease;
    }
    for (int ease : {EASE_IN_EXPO, EASE_OUT_EXPO, EASE_INOUT_EXPO, EASE_IN_ELASTIC, EASE_OUT_ELASTIC,
                     EASE_INOUT_ELASTIC}) {
        EXPECT_EQ(Ease(ease, 0, 10, 90, 1000), 10) << ease;
        EXPECT_EQ(Ease(ease, 1000, 10, 90, 1000), 100) << ease;
    }
    // Each row runs with begin 0, change 100 and duration 1000: easein_quad at 500 is 0.5² × 100 =
    // 25, and easeinout_cubic at 750 is 100 − 4 × 0.25³ × 100 = 93.75. The float literals keep the
    // values within the 1e-9 tolerance.
    const struct {
        const char* name;
        double t, expected;
    } cases[] = {
        {"easein_quad", 500, 25},
        {"easeout_quad", 500, 75},
        {"easeinout_quad", 250, 12.5},
        {"easein_cubic", 500, 12.5},
        {"easeout_cubic", 500, 87.5},
        {"easein_quart", 500, 6.25},
        {"easein_quint", 500, 3.125},
        {"easeinout_cubic", 750, 93.75},
        {"easein_expo", 500, 100 * std::pow(2.0, -5)},
        {"easeout_expo", 500, 100 * (1 - std::pow(2.0, -5))},
        {"easein_sine", 500, 100 - 100 * std::cos(0.5 * double(1.5707964f))},
        {"easeinout_sine", 500, 50 - 50 * std::cos(double(3.1415927f) / 2) + 0},
        {"easein_circ", 500, -100 * (std::sqrt(0.75) - 1)},
        {"easeout_bounce", 500, 100 * (7.5625 * std::pow(0.5 - double(0.54545456f), 2) + 0.75)},
        {"easein_back", 500, 100 * 0.25 * ((double(1.70158f) + 1) * 0.5 - double(1.70158f))},
        {"linear", 300, 30},
        {"no_such_curve", 300, 30},
    };
    // An unknown name falls back to linear, so no_such_curve at 300 of 1000 ms gives 30.
    for (const auto& c : cases)
        EXPECT_NEAR(Ease(EaseByName(c.name), c.t, 0, 100, 1000), c.expected, 1e-9) << c.name;
    EXPECT_EQ(EaseByName("easeinout_bounce"), EASE_INOUT_BOUNCE);
    EXPECT_EQ(EaseByName("EASEIN_QUAD"), EASE_LINEAR);  // names are exact
    // Back overshoots below the start on the way in.
    EXPECT_LT(Ease(EASE_IN_BACK, 200, 0, 100, 1000), 0);
}

// Collects every value a tween pushes through its setter and counts completion callbacks, so a
// test can check both what was shown and how often a tween ended.
struct SProbe {
    std::vector<float> values;
    int completions = 0;
    std::unique_ptr<TTween<float>> Make(double from, double to, int duration, int ease = EASE_LINEAR,
                                        int delay = 0) {
        auto tween = std::make_unique<TTween<float>>([this](float v) { values.push_back(v); }, from, to,
                                                     duration, ease, delay);
        tween->SetCompletion([this] { ++completions; });
        return tween;
    }
    // This is NAN when nothing was set, so an equality check against 0 cannot pass on an empty
    // record.
    float Last() const { return values.empty() ? NAN : values.back(); }
};

// The start is 1000 + delay 200 = 1200; at 1700 the tween is 500 of 1000 ms in, so the value is
// 50.
TEST(Tween, RunsFromDelayToEnd) {
    SProbe p;
    auto t = p.Make(0, 100, 1000, EASE_LINEAR, 200);
    EXPECT_FALSE(t->Update(1000));  // start = 1200
    EXPECT_EQ(p.Last(), 0);
    EXPECT_FALSE(t->Update(1200));
    EXPECT_EQ(p.Last(), 0);
    EXPECT_FALSE(t->Update(1700));
    EXPECT_FLOAT_EQ(p.Last(), 50);
    EXPECT_TRUE(t->Update(2200));
    EXPECT_EQ(p.Last(), 100);
    EXPECT_EQ(p.completions, 1);
    EXPECT_TRUE(t->Update(2300));  // stopped stays finished, no second completion
    EXPECT_EQ(p.completions, 1);
}

// The first Update only starts the run; any later time is already past the end of a zero-length
// tween.
TEST(Tween, ZeroDurationEndsOnTheFirstUpdatePastTheStart) {
    SProbe p;
    auto t = p.Make(5, 9, 0);
    EXPECT_FALSE(t->Update(100));
    EXPECT_EQ(p.Last(), 5);
    EXPECT_TRUE(t->Update(101));
    EXPECT_EQ(p.Last(), 9);
}

// Two 100 ms runs start at 1000: 1130 lands 30 ms into the second run, which ends at 1200.
TEST(Tween, LateFrameCarriesIntoTheNextLoop) {
    SProbe p;
    auto t = p.Make(0, 100, 100);
    t->SetRepeat(1, 0, 0);
    t->Update(1000);
    EXPECT_FALSE(t->Update(1130));  // 30 ms past the end of the first run
    EXPECT_FLOAT_EQ(p.Last(), 30);
    EXPECT_TRUE(t->Update(1200));
    EXPECT_EQ(p.Last(), 100);
}

// One yoyo goes out and back to 0, while two go out, back and out again to 100; the completion
// fires once either way.
TEST(Tween, YoyoEndsWhereItsCountSays) {
    for (int yoyo : {1, 2}) {
        SProbe p;
        auto t = p.Make(0, 100, 100);
        t->SetRepeat(0, yoyo, 0);
        uint32_t now = 1000;
        t->Update(now);
        while (!t->Update(now += 10)) {
        }
        EXPECT_EQ(p.Last(), yoyo == 1 ? 0 : 100) << yoyo;
        EXPECT_EQ(p.completions, 1);
    }
    // Finish of an odd yoyo goes to the start value.
    SProbe p;
    auto t = p.Make(0, 100, 100);
    t->SetRepeat(0, 3, 0);
    t->Update(1000);
    t->Finish();
    EXPECT_EQ(p.Last(), 0);
    EXPECT_EQ(p.completions, 1);
}

// Finish jumps to the end value with one completion; Abort ends the tween with none.
TEST(Tween, EndlessLoopOnlyEndsByFinishOrAbort) {
    SProbe p;
    auto t = p.Make(0, 100, 100);
    t->SetRepeat(-1, 0, 50);
    for (uint32_t now = 1000; now < 20000; now += 16) EXPECT_FALSE(t->Update(now));
    t->Finish();
    EXPECT_EQ(p.Last(), 100);
    EXPECT_EQ(p.completions, 1);
    SProbe q;
    auto u = q.Make(0, 100, 100);
    u->Update(1000);
    u->Abort();
    EXPECT_TRUE(u->Update(1050));
    EXPECT_EQ(q.completions, 0);
}

// The update at 1101 ends a at 10 and starts b at that time, so 1151 is halfway into b and gives
// 25.
TEST(TweenQueue, RunsInTurnWithoutLosingAFrame) {
    SProbe a, b;
    CTweenQueue queue;
    queue.Push(a.Make(0, 10, 100));
    queue.Push(b.Make(20, 30, 100));
    EXPECT_FALSE(queue.Update(1000));
    EXPECT_FALSE(queue.Update(1100 + 1));  // a ends, b starts in the same update
    EXPECT_EQ(a.Last(), 10);
    EXPECT_EQ(b.Last(), 20);
    EXPECT_FALSE(queue.Update(1151));
    EXPECT_FLOAT_EQ(b.Last(), 25);
    queue.Finish();
    EXPECT_EQ(b.Last(), 30);
    EXPECT_EQ(b.completions, 1);
    EXPECT_TRUE(queue.Update(1200));
}

// Ids count up from 1 and are not reused: the tween made in the completion gets 2, and a later one
// gets 3 after both are gone.
TEST(TweenRegistry, TweensMadeDuringAPassJoinAfterIt) {
    CTweenRegistry registry;
    SProbe a, b;
    auto first = a.Make(0, 1, 0);
    first->SetCompletion([&] { registry.Register(b.Make(5, 6, 100)); });
    int id = registry.Register(std::move(first));
    EXPECT_EQ(id, 1);
    registry.Update(1000);
    registry.Update(1001);  // first ends and registers the second
    EXPECT_EQ(registry.Count(), 1u);
    EXPECT_TRUE(b.values.empty());  // not updated in the pass that made it
    registry.Update(1002);
    EXPECT_EQ(b.Last(), 5);
    registry.Finish(2);
    EXPECT_EQ(b.Last(), 6);
    registry.Update(1003);
    EXPECT_EQ(registry.Count(), 0u);
    registry.Abort(42);  // unknown ids are ignored
    EXPECT_EQ(registry.Register(a.Make(0, 1, 10)), 3);
}

}  // namespace
}  // namespace velmora
