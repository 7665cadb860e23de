#include "shell/fps.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace velmora {
namespace {

// A clock that tests move by hand; sleeping moves it too.
class CScriptedClock : public IClock {
public:
    uint32_t NowMs() override { return now; }
    uint32_t now = 5000;
};

struct SPacerFixture {
    CScriptedClock clock;
    std::vector<uint32_t> sleeps;
    CFps fps{clock, [this](uint32_t ms) {
                 sleeps.push_back(ms);
                 clock.now += ms;
             }};
};

TEST(Fps, SteadyFramesSleepToTheSchedule) {
    SPacerFixture f;
    EXPECT_TRUE(f.fps.Pace());  // the first frame starts the schedule
    std::vector<uint32_t> times;
    for (int i = 0; i < 6; ++i) {
        f.clock.now += 2;  // 2 ms of work per frame
        EXPECT_TRUE(f.fps.Pace());
        times.push_back(f.fps.FrameTime());
    }
    // 16.67 ms apart on average: the single-precision fractions carry over.
    EXPECT_EQ(times, (std::vector<uint32_t>{5016, 5033, 5049, 5066, 5083, 5099}));
}

TEST(Fps, FallingBehindUpdatesWithoutDrawingUntilCaughtUp) {
    SPacerFixture f;
    f.fps.Pace();
    f.clock.now += 50;  // one slow frame: three periods lost
    std::vector<bool> draws;
    for (int i = 0; i < 5; ++i) {
        draws.push_back(f.fps.Pace());
        f.clock.now += 1;
    }
    // Three quick updates catch up with the clock, then drawing resumes.
    EXPECT_EQ(draws, (std::vector<bool>{false, false, false, true, true}));
    ASSERT_EQ(f.sleeps.size(), 2u);
    EXPECT_EQ(f.sleeps[0], 13u);
}

TEST(Fps, StallOfASecondRestartsTheSchedule) {
    SPacerFixture f;
    f.fps.Pace();
    f.clock.now += 1500;
    EXPECT_TRUE(f.fps.Pace());
    EXPECT_TRUE(f.sleeps.empty());
    f.clock.now += 1;
    EXPECT_TRUE(f.fps.Pace());
    EXPECT_EQ(f.fps.FrameTime(), 5000u + 1500 + 16);
}

TEST(Fps, UnthrottledNeverWaitsNorDrops) {
    SPacerFixture f;
    f.fps.Pace();
    f.fps.SetUnthrottled(true);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(f.fps.Pace());
    EXPECT_TRUE(f.sleeps.empty());
    f.fps.SetUnthrottled(false);
    EXPECT_TRUE(f.fps.Pace());  // starts a fresh schedule
    f.clock.now += 1;
    EXPECT_TRUE(f.fps.Pace());
    EXPECT_EQ(f.sleeps.size(), 1u);
}

}  // namespace
}  // namespace velmora
