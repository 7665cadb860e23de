/*
 * Drives CVelmoraInput through a headless platform, with a millisecond clock that starts at 1000
 * and moves forward one frame at a time. Key events are injected into the platform, and each Frame
 * polls the platform and then calls Update. The tests then read back per-key states, edges, repeat
 * timing, wheel notches, one-frame overrides and pointer mapping. They also check the key
 * configuration's roles and how those roles survive a serializer round trip.
 */
#include <gtest/gtest.h>

#include "core/serializer.h"
#include "input/input.h"
#include "input/key_config.h"
#include "platform/platform.h"

namespace velmora {
namespace {

// Builds a key-down or key-up event for one key code and leaves every other field at its default.
SWindowEvent KeyEvent(int key, bool down) {
    SWindowEvent e;
    e.type = down ? SWindowEvent::KeyDown : SWindowEvent::KeyUp;
    e.key = key;
    return e;
}

class InputTest : public ::testing::Test {
protected:
    std::shared_ptr<IPlatform> platform = CreateHeadlessPlatform();
    CVelmoraInput input{*platform};
    uint32_t now = 1000;

    // Polls before Update so that events injected since the last frame are seen in this one. The
    // drained vector is thrown away.
    void Frame(uint32_t ms = 16) {
        now += ms;
        std::vector<SWindowEvent> drained;
        platform->PollEvents(drained);
        input.Update(now);
    }
    void Physical(int key, bool down) { platform->InjectEvent(KeyEvent(key, down)); }
};

// A pulse gives a down edge in the first frame, then an up edge and a decide in the second, and
// the key is back to Up in the third.
TEST_F(InputTest, SoftwarePulseIsOneClickOverThreeFrames) {
    input.PulseKey(1);
    Frame();
    EXPECT_TRUE(input.IsDownEdge(1));
    EXPECT_FALSE(input.IsDecide(1));  // events still queued: decide waits for the up edge
    Frame();
    EXPECT_TRUE(input.IsUpEdge(1));
    EXPECT_TRUE(input.IsDecide(1));
    Frame();
    EXPECT_EQ(input.State(1), CInputBase::Up);
}

TEST_F(InputTest, HeldKeyRepeatsAfterTheDelay) {
    Physical(65, true);
    std::vector<int> states;
    std::vector<bool> pushes;
    for (int i = 0; i < 40; ++i) {
        Frame(16);
        states.push_back(input.State(65));
        pushes.push_back(input.IsPush(65));
    }
    EXPECT_EQ(states[0], CInputBase::Pressed);
    EXPECT_TRUE(pushes[0]);
    // 31 frames of 16 ms = 496 ms: held; past 500 ms: repeating every frame.
    for (int i = 1; i <= 31; ++i) EXPECT_EQ(states[i], CInputBase::Held) << i;
    for (int i = 32; i < 40; ++i) {
        EXPECT_EQ(states[i], CInputBase::Repeating) << i;
        EXPECT_TRUE(pushes[i]);
    }
    // Releasing the key gives an up edge on the next frame, and the key only reads Up one frame
    // after that.
    Physical(65, false);
    Frame();
    EXPECT_TRUE(input.IsUpEdge(65));
    Frame();
    EXPECT_EQ(input.State(65), CInputBase::Up);
}

// Reading a wheel notch uses it up: the second IsDecide is false. A notch raised before a Frame is
// still there after it, and it can also be read only once.
TEST_F(InputTest, WheelNotchIsSeenByExactlyOneQuery) {
    Frame();
    input.RaiseWheel(-1);
    EXPECT_TRUE(input.IsDecide(CInputBase::kWheelDown));
    EXPECT_FALSE(input.IsDecide(CInputBase::kWheelDown));
    EXPECT_FALSE(input.IsDown(CInputBase::kWheelUp));
    input.RaiseWheel(1);
    Frame();  // the update does not clear or read the wheel keys
    EXPECT_TRUE(input.IsDown(CInputBase::kWheelUp));
    EXPECT_FALSE(input.IsDown(CInputBase::kWheelUp));
}

TEST_F(InputTest, BackgroundWindowAndPointerOutside) {
    Physical(13, true);
    Physical(1, true);
    Frame();
    EXPECT_TRUE(input.IsDown(13));
    SWindowEvent outside;
    outside.type = SWindowEvent::FocusLost;
    platform->InjectEvent(outside);
    // Losing focus releases every key that was down, here both 13 and 1.
    Frame();
    EXPECT_FALSE(input.IsDown(13));
    EXPECT_FALSE(input.IsDown(1));
    input.SetForeground(true);
    input.SetPointerInClient(false);
    input.SetKey(1, true);
    Frame();
    // Key 1, set through SetKey while the pointer is outside the client area, does not read as
    // down.
    input.SetPointerInClient(false);
    EXPECT_FALSE(input.IsDown(1));
}

TEST_F(InputTest, OverridesLastOneFrame) {
    Frame();
    // Key -1 applies the override to every key. Value 2 forces IsPush true for keys 0 and 319, but
    // leaves IsDown false.
    input.OverrideKey(-1, 2);  // bit 1: IsPush
    EXPECT_TRUE(input.IsPush(0));
    EXPECT_TRUE(input.IsPush(319));
    EXPECT_FALSE(input.IsDown(5));
    // With value -1, key 7's IsPush reads false. The Frame that follows drops all overrides.
    input.OverrideKey(7, -1);
    EXPECT_FALSE(input.IsPush(7));
    Frame();
    EXPECT_FALSE(input.IsPush(0));
}

TEST_F(InputTest, PointerMapsToGameCoordinates) {
    input.SetScale(2.0f);
    input.SetOffset(10, 20);
    input.SetPointer(60, 70);
    float x, y;
    // (60 − 10) × 2 = 100 and (70 − 20) × 2 = 100. Since (100, 100) falls outside the rectangle
    // (0, 0, 100, 100), the right and bottom edges are exclusive.
    input.GamePoint(x, y);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 100);
    EXPECT_TRUE(input.IsPointerIn(100, 100, 101, 101));
    EXPECT_FALSE(input.IsPointerIn(0, 0, 100, 100));
}

TEST_F(InputTest, ControllerKeys) {
    // Key 320 and key -1 lie outside the key table too, and they read as not down.
    Physical(256, true);  // injected key events only reach 0..255
    Frame();
    EXPECT_FALSE(input.IsDown(256));
    EXPECT_FALSE(input.IsDown(320));
    EXPECT_FALSE(input.IsDecide(-1));
}

TEST_F(InputTest, RolesAndAltEnter) {
    CVelmoraKeyConfig config;
    Physical(13, true);
    Frame();
    EXPECT_TRUE(config.RoleFired(CVelmoraKeyConfig::Advance, input));
    Physical(13, false);
    Frame();
    Physical(18, true);
    // Enter pressed while Alt (18) is held does not fire Advance.
    Frame();
    Physical(13, true);
    Frame();
    EXPECT_FALSE(config.RoleFired(CVelmoraKeyConfig::Advance, input));  // Alt+Enter is the window's

    input.RaiseWheel(-1);
    EXPECT_TRUE(config.RoleFired(CVelmoraKeyConfig::BacklogNewer, input));
    EXPECT_FALSE(
        config.RoleFired(CVelmoraKeyConfig::Advance, input));  // the notch went to the first role asking

    // Key 136 does not stay in the keys set. It shows up as the wheelUp flag instead, and
    // wheelDown stays off.
    config.SetRole(CVelmoraKeyConfig::ControlSkip, {90, 136});
    const CKeyConfig::SRole* role = config.Role(CVelmoraKeyConfig::ControlSkip);
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->keys, std::set<int>{90});
    EXPECT_TRUE(role->wheelUp);
    EXPECT_FALSE(role->wheelDown);
    Physical(90, true);
    Frame();
    // Two frames make key 90 held rather than a fresh press, so RoleHeld is true and RoleFired is
    // false.
    Frame();
    EXPECT_TRUE(config.RoleHeld(CVelmoraKeyConfig::ControlSkip, input));
    EXPECT_FALSE(config.RoleFired(CVelmoraKeyConfig::ControlSkip, input));  // held, not a new press
}

// A key configuration saved before role 17 existed.
class COlderKeyConfig : public CVelmoraKeyConfig {
public:
    // Removing the role from m_roles means the saved object has no entry for SelfVoicing.
    COlderKeyConfig() { m_roles.erase(SelfVoicing); }
};

TEST_F(InputTest, SelfVoicingIsVAndSurvivesSavesWithoutIt) {
    CVelmoraKeyConfig config;
    Physical(86, true);
    Frame();
    EXPECT_TRUE(config.RoleFired(CVelmoraKeyConfig::SelfVoicing, input));
    for (int role = 0; role < CVelmoraKeyConfig::SelfVoicing; ++role)
        EXPECT_FALSE(config.RoleFired(role, input)) << role;  // V means nothing else

    // Returns ReadObject's result. As the ASSERT_FALSE calls show, false means the read succeeded.
    auto roundTrip = [](const CVelmoraKeyConfig& saved, CVelmoraKeyConfig& loaded) {
        CSerializer writer(CSerializer::LAYOUT_0);
        writer.WriteObject(0, saved);
        CMemory bytes = writer.Finish();
        CSerializer reader(bytes, CSerializer::LAYOUT_0);
        return reader.ReadObject(0, loaded);
    };
    // An older save keeps its roles and gains the new one's default.
    COlderKeyConfig older;
    older.SetRole(CVelmoraKeyConfig::Advance, {32});
    CVelmoraKeyConfig loaded;
    // The role is cleared before loading, so finding key 86 afterwards shows the default was
    // restored for a role missing from the save.
    loaded.ClearRole(CVelmoraKeyConfig::SelfVoicing);
    ASSERT_FALSE(roundTrip(older, loaded));
    EXPECT_EQ(loaded.Role(CVelmoraKeyConfig::Advance)->keys, std::set<int>{32});
    EXPECT_EQ(loaded.Role(CVelmoraKeyConfig::SelfVoicing)->keys, std::set<int>{86});
    // A role the game emptied stays empty.
    config.ClearRole(CVelmoraKeyConfig::SelfVoicing);
    ASSERT_FALSE(roundTrip(config, loaded));
    EXPECT_TRUE(loaded.Role(CVelmoraKeyConfig::SelfVoicing)->keys.empty());
}

}  // namespace
}  // namespace velmora
