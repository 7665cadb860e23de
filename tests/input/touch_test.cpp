/*
 * Checks how the multi-touch recogniser turns finger downs, moves, ups and timed updates into key
 * calls. A recording subclass logs each key and pointer call as a string, so every gesture can be
 * compared against an expected log. The last test wires CVelmoraTouch to a real CInput on a
 * headless platform and reads the key table and pointer from there.
 */
#include "input/touch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "platform/platform.h"

namespace velmora {
namespace {

// Records what the recogniser asks of the key table.
class CRecordingTouch : public CMultiTouchBase {
public:
    // Entries are kept in call order. Pointer coordinates are cut down to int.
    std::vector<std::string> log;

protected:
    void KeyDown(int key) override { log.push_back("down " + std::to_string(key)); }
    void KeyUp(int key) override { log.push_back("up " + std::to_string(key)); }
    void KeyReset(int key) override { log.push_back("reset " + std::to_string(key)); }
    void KeyPulse(int key) override { log.push_back("pulse " + std::to_string(key)); }
    void PointerTo(float x, float y) override {
        log.push_back("pointer " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
};

using CLog = std::vector<std::string>;

TEST(Touch, GesturesBecomeKeys) {
    struct SCase {
        const char* name;
        void (*play)(CMultiTouchBase&);
        CLog expected;
    };
    const SCase cases[] = {
        {"tap",
         [](CMultiTouchBase& t) {
             t.Down(1, 10, 20, 1000);
             t.Move(1, 12, 21, 1050);
             t.Up(1, 12, 21, 1100);
         },
         {"down 1", "pointer 10,20", "reset 139", "reset 140", "pointer 12,21", "up 1"}},
        {"two fingers",
         [](CMultiTouchBase& t) {
             t.Down(1, 10, 10, 1000);
             // The second finger resets key 1, presses 139 and moves the pointer to -1,-1. A third
             // finger swaps 139 for 140 in the same way.
             t.Down(2, 50, 10, 1200);
             t.Up(1, 10, 10, 1300);
             t.Up(2, 50, 10, 1310);
         },
         {"down 1", "pointer 10,10", "reset 139", "reset 140", "reset 1", "down 139", "reset 140", "pointer -1,-1",
          "up 139"}},
        {"three fingers",
         [](CMultiTouchBase& t) {
             t.Down(1, 0, 0, 1000);
             t.Down(2, 0, 0, 1100);
             t.Down(3, 0, 0, 1200);
             t.Up(3, 0, 0, 1300);
             t.Up(2, 0, 0, 1300);
             t.Up(1, 0, 0, 1300);
         },
         {"down 1", "pointer 0,0", "reset 139", "reset 140", "reset 1", "down 139", "reset 140", "pointer -1,-1",
          "reset 139", "down 140", "pointer -1,-1", "up 140"}},
        {"flick left",
         [](CMultiTouchBase& t) {
             // Moving 100 px left in 200 ms logs a pulse of 154 and resets key 1, so there is no
             // "up 1".
             t.Down(1, 200, 100, 1000);
             t.Move(1, 150, 105, 1100);
             t.Up(1, 100, 110, 1200);
         },
         {"down 1", "pointer 200,100", "reset 139", "reset 140", "pointer 150,105", "pulse 154", "reset 1",
          "reset 139"}},
        {"slow drag is no flick",
         [](CMultiTouchBase& t) {
             // Moving 100 px over 600 ms ends with a plain "up 1", with no pulse.
             t.Down(1, 0, 0, 1000);
             t.Move(1, 0, 100, 1600);
             t.Up(1, 0, 100, 1700);
         },
         {"down 1", "pointer 0,0", "reset 139", "reset 140", "pointer 0,100", "up 1"}},
    };
    for (const auto& c : cases) {
        CRecordingTouch touch;
        c.play(touch);
        EXPECT_EQ(touch.log, c.expected) << c.name;
    }
}

TEST(Touch, LongPressOnlyWhenEnabledAndStill) {
    CRecordingTouch touch;
    touch.Down(1, 10, 10, 1000);
    // Long press is off by default, so nothing is added to the four entries logged at the down.
    touch.Update(2500);
    EXPECT_EQ(touch.log.size(), 4u);  // off by default
    touch.SetLongPress(true);
    touch.Move(1, 15, 12, 1500);
    // The timer counts from the down at 1000, not from the move. At 2000, exactly 1000 ms have
    // passed, which does not fire; at 2100, 1100 ms have passed, which does.
    touch.Update(2000);  // not yet over a second
    touch.log.clear();
    touch.Update(2100);
    EXPECT_EQ(touch.log, (CLog{"reset 1", "pulse 143"}));
    touch.log.clear();
    touch.Update(2200);
    touch.Up(1, 15, 12, 2300);
    EXPECT_TRUE(touch.log.empty());  // the long press ended the gesture

    CRecordingTouch moved;
    moved.SetLongPress(true);
    moved.Down(1, 10, 10, 1000);
    // A 20 px move cancels the long press.
    moved.Move(1, 30, 10, 1500);
    moved.log.clear();
    moved.Update(2100);
    EXPECT_TRUE(moved.log.empty());
}

TEST(Touch, MaximumAndFlickSetting) {
    CRecordingTouch touch;
    // With at most one touch, the second finger is ignored. With flick sensitivity -1, a 300 px
    // move in 100 ms still ends as "up 1".
    touch.SetMaxTouches(1);
    touch.SetFlickSensitivity(-1);
    touch.Down(1, 0, 0, 1000);
    touch.Down(2, 0, 0, 1010);
    EXPECT_EQ(touch.Count(), 1);
    touch.Up(1, 300, 0, 1100);
    EXPECT_EQ(touch.log.back(), "up 1");
}

TEST(Touch, DrivesTheKeyTable) {
    auto platform = CreateHeadlessPlatform();
    CInput input(*platform);
    CVelmoraTouch touch(input);
    // The finger presses key 1 and moves the raw pointer to the touch point. Key 1 stays down
    // across updates and gives an up edge after Up.
    touch.Down(7, 40, 30, 1000);
    input.Update(1000);
    EXPECT_TRUE(input.IsDownEdge(1));
    int x, y;
    input.RawPoint(x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
    input.Update(1016);
    input.Update(1032);
    EXPECT_TRUE(input.IsDown(1));  // held while the finger stays down
    touch.Up(7, 40, 30, 1040);
    input.Update(1048);
    EXPECT_TRUE(input.IsUpEdge(1));
}

}  // namespace
}  // namespace velmora
