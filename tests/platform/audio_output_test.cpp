// The audio outputs: the clocked one takes exactly the samples its clock says
// have passed and writes them as a WAV file; the SDL device plays through
// SDL's disk driver here, and a machine without a device gets no output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Frame n of everything it renders is (n, -n) modulo 16 bits.
class CRamp : public IAudioRenderer {
public:
    void Render(int16_t* frames, int frameCount) override {
        for (int i = 0; i < frameCount; ++i, ++m_frames) {
            frames[2 * i] = int16_t(m_frames);
            frames[2 * i + 1] = int16_t(-int16_t(m_frames));
        }
    }
    uint64_t Frames() const { return m_frames; }

private:
    uint64_t m_frames = 0;
};

uint32_t Le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(ClockedAudioOutput, TakesWhatTheVirtualClockSaysAndWritesItAsAWaveFile) {
    test::CTempDir dir;
    CVirtualClock clock;
    auto ramp = std::make_shared<CRamp>();
    std::string why;
    auto output = CreateClockedAudioOutput(clock, ramp, dir / "out.wav", 0, why);
    ASSERT_TRUE(output) << why;
    for (uint64_t frame = 0; frame < 120; ++frame) {
        clock.SetFrame(frame);
        output->Pump();
        output->Pump();
        EXPECT_EQ(ramp->Frames(), uint64_t(CVirtualClock::FrameTime(frame) - 1000) * 44100 / 1000);
    }
    ASSERT_FALSE(output->Close(why)) << why;
    clock.SetFrame(200);
    output->Pump();
    const uint64_t frames = ramp->Frames();
    EXPECT_EQ(frames, 1983u * 44100 / 1000);  // frame 119 is at 1983 ms; nothing after Close

    const std::string wav = test::ReadFile(dir / "out.wav");
    ASSERT_EQ(wav.size(), 44 + frames * 4);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(wav, 4), 36 + frames * 4);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);
    EXPECT_EQ(Le32(wav, 20), 1u | 2u << 16);  // PCM, stereo
    EXPECT_EQ(Le32(wav, 24), 44100u);
    EXPECT_EQ(Le32(wav, 28), 44100u * 4);
    EXPECT_EQ(Le32(wav, 32), 4u | 16u << 16);  // block align, bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(Le32(wav, 40), frames * 4);
    // Little-endian frames in order.
    const auto n = int16_t(70000 & 0xFFFF);
    EXPECT_EQ(Le32(wav, 44 + 4 * 70000), uint32_t(uint16_t(n)) | uint32_t(uint16_t(-n)) << 16);
}

TEST(ClockedAudioOutput, BoundsTheCatchUpAfterAStallAndReportsAFileItCannotMake) {
    CVirtualClock clock;
    auto ramp = std::make_shared<CRamp>();
    std::string why;
    auto output = CreateClockedAudioOutput(clock, ramp, std::string(), 100, why);
    ASSERT_TRUE(output);
    clock.SetFrame(600);  // ten seconds later
    output->Pump();
    EXPECT_EQ(ramp->Frames(), 4410u);
    clock.SetFrame(601);
    output->Pump();
    EXPECT_EQ(ramp->Frames(), 4410u + (10016u * 44100 / 1000 - 441000u));

    test::CTempDir dir;
    EXPECT_FALSE(CreateClockedAudioOutput(clock, ramp, dir / "none/out.wav", 0, why));
    EXPECT_EQ(why, "No such file or directory");
}

TEST(SdlAudioOutput, PlaysThroughTheDeviceOrSaysWhyThereIsNone) {
    test::CTempDir dir;
    const std::string raw = dir / "device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    auto ramp = std::make_shared<CRamp>();
    std::string why;
    auto output = CreateSdlAudioOutput(ramp, why);
    ASSERT_TRUE(output) << why;
    // The disk driver takes samples at the device's pace.
    for (int i = 0; i < 200 && ramp->Frames() < 8192; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(output->Close(why));
    const uint64_t frames = ramp->Frames();
    EXPECT_GE(frames, 8192u);
    const std::string bytes = test::ReadFile(raw);
    ASSERT_GE(bytes.size(), 4 * 4096u);
    // The device may store silence before our first samples; from frame
    // 1000 of ours on, the left channel carries the ramp frame by frame.
    size_t at = 0;
    while (4 * at + 4 <= bytes.size() && (Le32(bytes, 4 * at) & 0xFFFF) != 1000) ++at;
    ASSERT_LE(4 * (at + 2000), bytes.size());
    for (uint32_t frame = 0; frame < 2000; ++frame)
        ASSERT_EQ(Le32(bytes, 4 * (at + frame)) & 0xFFFF, 1000 + frame) << frame;

    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(CreateSdlAudioOutput(ramp, why));
    EXPECT_FALSE(why.empty());
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
}  // namespace velmora
