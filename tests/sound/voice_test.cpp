// Voices played through the mixer into the headless output on the virtual
// clock: the written WAV is compared with the source samples under the
// volume, pan, frequency and loop rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/audio_output.h"
#include "platform/clock.h"
#include "sound/mixer.h"
#include "sound/sound_loader.h"
#include "sound/sound_player.h"
#include "sound_fixture.h"

namespace velmora {
namespace {

using test::CSoundFiles;

// Output frames rendered by the end of frame f's pump.
uint64_t RenderedBy(uint64_t frame) {
    // FrameTime(0) is 1000 ms; the first voice started after frame 0 reports that start time. So
    // RenderedBy(0) is 0, and each millisecond after that adds 44.1 frames, rounded down. For
    // example, a frame time of 1016 gives 16 * 44100 / 1000 = 705.
    return uint64_t(CVirtualClock::FrameTime(frame) - 1000) * 44100 / 1000;
}

// A headless engine's sound side: each frame the output is brought up to
// the frame's time, then every voice updates.
class CHeadlessSound {
public:
    explicit CHeadlessSound(const std::string& wavPath) {
        std::string why;
        // The output renders m_mixer into a WAV at wavPath, paced by m_clock rather than real
        // time.
        m_output = CreateClockedAudioOutput(m_clock, m_mixer, wavPath, 0, why);
        EXPECT_TRUE(m_output) << why;
        m_path = wavPath;
    }
    std::shared_ptr<CSoundPlayer> Voice(const std::string& path, bool isStatic) {
        std::shared_ptr<ISound> sound;
        // LoadByName returns false on success. isStatic chooses one whole buffer (true) or a
        // streamed ring (false).
        EXPECT_FALSE(m_loaders->LoadByName(sound, path)) << path;
        auto voice = std::make_shared<CSoundPlayer>(m_mixer, m_clock);
        EXPECT_FALSE(voice->Open(sound, isStatic));
        // Keeping the voice here is what makes Frame update it.
        m_voices.push_back(voice);
        return voice;
    }
    // Runs the next frame; returns its number.
    uint64_t Frame() {
        // The clock is set first, then the output renders up to that time, and only then do the
        // voices update, so a voice sees what has already been consumed. m_frame is incremented
        // last, so an on-finish callback fired from Update reads the current frame through
        // Running().
        m_clock.SetFrame(m_frame);
        m_output->Pump();
        for (const auto& voice : m_voices) voice->Update();
        return m_frame++;
    }
    // This is inclusive: frame number `frame` itself is run.
    void RunUntil(uint64_t frame) {
        while (m_frame <= frame) Frame();
    }
    // The written samples, left and right interleaved.
    std::vector<int16_t> Finish() {
        std::string why;
        // Closing finalizes the WAV header. The checks then expect the canonical 44-byte layout,
        // with "data" at byte 36 and samples from byte 44.
        EXPECT_FALSE(m_output->Close(why)) << why;
        const std::string bytes = test::ReadFile(m_path);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(36, 4), "data");
        return CSoundFiles::Samples(bytes.substr(44));
    }
    // The frame being run (inside Frame) or to run next.
    uint64_t Running() const { return m_frame; }

private:
    CVirtualClock m_clock;
    // One mixer is shared by the output and every voice.
    std::shared_ptr<CMixer> m_mixer = std::make_shared<CMixer>();
    std::shared_ptr<CSoundLoaders> m_loaders = CSoundLoaders::CreateDefault(std::make_shared<CFileFactory>());
    std::shared_ptr<IAudioOutput> m_output;
    std::string m_path;
    std::vector<std::shared_ptr<CSoundPlayer>> m_voices;
    // This is the frame the next Frame call will run, which starts at 0.
    uint64_t m_frame = 0;
};

// Decoded 16-bit PCM of a file through our loaders.
std::vector<int16_t> Decode(const std::string& path) {
    std::shared_ptr<ISound> sound;
    auto loaders = CSoundLoaders::CreateDefault(std::make_shared<CFileFactory>());
    EXPECT_FALSE(loaders->LoadByName(sound, path));
    // A failed load yields an empty vector after the EXPECT records the failure.
    return sound ? CSoundFiles::Samples(test::ReadAll(*sound)) : std::vector<int16_t>();
}

// Stereo from mono by doubling each sample.
std::vector<int16_t> Stereo(const std::vector<int16_t>& mono) {
    std::vector<int16_t> out;
    // The output is always stereo, so a mono source at full volume and centre pan appears as each
    // sample repeated left and right.
    for (int16_t s : mono) out.insert(out.end(), {s, s});
    return out;
}

// Exactly equal frames out[at + i] == expected[i]; reports the first difference.
void ExpectFrames(const std::vector<int16_t>& out, size_t atFrame, const std::vector<int16_t>& expected,
                  int tolerance = 0) {
    // The samples are interleaved, so frame n starts at index 2n. For expected index i, i/2 is the
    // frame offset and i%2 is the channel; for example, atFrame 0 and i 5 report frame 2 right.
    // Only the first difference beyond the tolerance is reported.
    ASSERT_LE(2 * atFrame + expected.size(), out.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs(out[2 * atFrame + i] - expected[i]) > tolerance) {
            ADD_FAILURE() << "frame " << atFrame + i / 2 << (i % 2 ? " right" : " left") << ": "
                          << out[2 * atFrame + i] << " instead of " << expected[i];
            return;
        }
}

void ExpectSilence(const std::vector<int16_t>& out, size_t fromFrame, size_t toFrame) {
    // Checks the half-open range [fromFrame, toFrame), cut off at the end of the output.
    for (size_t i = 2 * fromFrame; i < 2 * toFrame && i < out.size(); ++i)
        if (out[i] != 0) {
            ADD_FAILURE() << "frame " << i / 2 << " is not silent: " << out[i];
            return;
        }
}

TEST(Voice, VolumeAndPanBecomeTheAttenuationOfTheOutputBuffer) {
    // Attenuation is in hundredths of a decibel, rounded to the nearest. For example, volume 500
    // is 20·log10(0.5) = -6.02 dB, so -602. Volume 1 is -60 dB, so -6000. Anything from 1000 up is
    // 0, and anything from 0 down is the floor of -10000.
    const std::pair<int, int> volumes[] = {{1000, 0},    {5000, 0},  {999, -1},   {500, -602},
                                           {100, -2000}, {1, -6000}, {0, -10000}, {-3, -10000}};
    for (const auto& [volume, attenuation] : volumes)
        EXPECT_EQ(CSoundPlayer::VolumeToAttenuation(volume), attenuation) << volume;
    // The table bears out that the buffer pan keeps the sign of the pan and has the size of the
    // attenuation at volume 1000 - |pan|. For example, 100 → volume 900 → -92 → 92, and -999 →
    // volume 1 → -6000 → -6000.
    const std::pair<int, int> pans[] = {{1000, 10000}, {5000, 10000},  {500, 602}, {100, 92},
                                        {1, 1},        {0, 0},         {-3, -3},   {-500, -602},
                                        {-999, -6000}, {-1000, -10000}};
    for (const auto& [pan, bufferPan] : pans) EXPECT_EQ(CSoundPlayer::PanToBufferPan(pan), bufferPan) << pan;
}

TEST(Voice, AStaticEffectSitsInOneBufferAndEndsOnTheFirstUpdateAfterItStopped) {
    CSoundFiles files;
    files.Sox("effect.wav", {"-r", "44100", "-c", "2", "-b", "16"},
              {"synth", "0.5", "sine", "440", "sine", "660", "gain", "-6"});
    CHeadlessSound sound(files / "out.wav");
    auto voice = sound.Voice(files / "effect.wav", true);
    ASSERT_TRUE(voice->Buffer());
    // Half a second at 44100 Hz is 22050 frames, and stereo 16-bit uses 4 bytes per frame.
    EXPECT_EQ(voice->Buffer()->Size(), 22050u * 4);
    int finishedAt = -1;
    // Frame 0 runs before Play, so the voice starts at frame 0's time, 1000.
    uint64_t frame = sound.Frame();
    voice->SetOnFinish([&] { finishedAt = int(sound.Running()); });
    ASSERT_FALSE(voice->Play(false));
    EXPECT_EQ(voice->GetState(), 1);
    EXPECT_EQ(voice->GetStartTime(), 1000);
    while (finishedAt < 0 && frame < 60) frame = sound.Frame();
    // The buffer stops while the output renders frame 22050.
    uint64_t expected = 0;
    while (RenderedBy(expected) < 22051) ++expected;
    EXPECT_EQ(finishedAt, int(expected));
    EXPECT_EQ(voice->GetState(), 0);
    EXPECT_EQ(voice->GetStartTime(), 0);
    sound.RunUntil(40);
    const auto out = sound.Finish();
    // The output holds exactly what was rendered by frame 40's time, with two samples per frame.
    EXPECT_EQ(out.size(), RenderedBy(40) * 2);
    ExpectFrames(out, 0, files.SoxSamples("effect.wav"));
    ExpectSilence(out, 22050, RenderedBy(40));
}

TEST(Voice, StreamedMusicPlayedOnceEndsWhenItsLastHalfHasBeenHeard) {
    CSoundFiles files;
    files.Sox("music.wav", {"-r", "44100", "-c", "1", "-b", "16"},
              {"synth", "2.5", "sine", "300", "gain", "-6"});
    CHeadlessSound sound(files / "out.wav");
    auto voice = sound.Voice(files / "music.wav", false);
    // The ring is 176400 bytes, which is two seconds of this mono 16-bit file, in two one-second
    // halves.
    EXPECT_EQ(voice->Buffer()->Size(), 2u * 88200);
    int finishedAt = -1;
    uint64_t frame = sound.Frame();
    voice->SetOnFinish([&] { finishedAt = int(sound.Running()); });
    ASSERT_FALSE(voice->Play(false));
    while (finishedAt < 0 && frame < 400) frame = sound.Frame();
    // The data ran short in the refill at 1 s; the end is the second refill
    // after it, once the cursor passes the middle of the ring again at 3 s.
    uint64_t expected = 0;
    while (RenderedBy(expected) < 3 * 44100 + 2) ++expected;
    EXPECT_EQ(finishedAt, int(expected));
    sound.RunUntil(expected + 5);
    const auto out = sound.Finish();
    ExpectFrames(out, 0, Stereo(files.SoxSamples("music.wav")));
    // The file holds 2.5 s, that is 110250 frames; from there on the output must be silent until
    // the finish.
    ExpectSilence(out, 110250, RenderedBy(expected));
}

TEST(Voice, AStreamedLoopRepeatsSeamlesslyAndAnIntroductionPlaysOnce) {
    CSoundFiles files;
    files.Sox("bgm_a.wav", {"-r", "44100", "-c", "2", "-b", "16"},
              {"synth", "0.7", "sine", "440", "sine", "660", "gain", "-6"});
    files.Sox("bgm_b.src.wav", {"-r", "44100", "-c", "2", "-b", "16"},
              {"synth", "0.45", "square", "220", "sine", "330", "gain", "-9"});
    files.OggEnc("bgm_b.src.wav", "bgm_b.ogg");
    files.Sox("loop.wav", {"-r", "44100", "-c", "2", "-b", "16"},
              {"synth", "0.3", "sine", "500", "gain", "-6"});
    files.OggEnc("loop.wav", "loop.ogg");
    // Only _b is an Ogg: the introduction looks for its sibling with its own extension.
    std::filesystem::copy_file(files / "bgm_b.ogg", files / "intro_b.ogg");
    files.Sox("intro_a.src.wav", {"-r", "44100", "-c", "2", "-b", "16"},
              {"synth", "0.7", "sine", "440", "gain", "-6"});
    files.OggEnc("intro_a.src.wav", "intro_a.ogg");

    CHeadlessSound sound(files / "out.wav");
    auto loop = sound.Voice(files / "loop.ogg", false);
    sound.Frame();
    ASSERT_FALSE(loop->Play(true));
    EXPECT_EQ(loop->GetState(), 2);
    sound.RunUntil(300);  // 5 s: five refills round the ring
    auto out = sound.Finish();
    // Ogg is lossy, so the expected samples are the decoded Ogg repeated end to end, not the Sox
    // source.
    const auto once = Decode(files / "loop.ogg");
    std::vector<int16_t> expected;
    while (expected.size() < out.size()) expected.insert(expected.end(), once.begin(), once.end());
    expected.resize(out.size());
    ExpectFrames(out, 0, expected);

    CHeadlessSound intro(files / "intro.wav");
    auto music = intro.Voice(files / "intro_a.ogg", false);
    intro.Frame();
    ASSERT_FALSE(music->Play(true));
    intro.RunUntil(240);
    out = intro.Finish();
    // The expected output is the introduction's decoded samples followed by repeats of bgm_b.ogg.
    // intro_b.ogg is a byte copy of it, so either file gives the same expectation.
    expected = Decode(files / "intro_a.ogg");
    const auto part = Decode(files / "bgm_b.ogg");
    while (expected.size() < out.size()) expected.insert(expected.end(), part.begin(), part.end());
    expected.resize(out.size());
    ExpectFrames(out, 0, expected);
}

TEST(Voice, VolumePanAndFrequencyShapeTheMixedOutput) {
    CSoundFiles files;
    files.Sox("mono.wav", {"-r", "44100", "-c", "1", "-b", "16"},
              {"synth", "0.5", "sine", "440", "gain", "-3"});
    files.Sox("half.wav", {"-r", "22050", "-c", "1", "-b", "16"},
              {"synth", "0.5", "sine", "300", "gain", "-3"});
    files.Sox("bytes.wav", {"-r", "44100", "-c", "2", "-b", "8"},
              {"synth", "0.5", "sine", "440", "sine", "600", "gain", "-3"});
    const auto mono = files.SoxSamples("mono.wav");
    const auto half = files.SoxSamples("half.wav");
    const std::string bytes = test::ReadFile(files / "bytes.wav").substr(44);

    // Volume 500 (-6.02 dB) on both sides, pan -500 attenuates the right by as much again.
    {
        CHeadlessSound sound(files / "out.wav");
        auto voice = sound.Voice(files / "mono.wav", true);
        voice->SetVolume(500);
        voice->SetPan(-500);
        sound.Frame();
        ASSERT_FALSE(voice->Play(false));
        sound.RunUntil(20);
        const auto out = sound.Finish();
        // The gain is 10^(-602/2000) ≈ 0.5. The left channel gets the volume once; the right gets
        // it squared (≈ 0.25) because the pan takes another 6.02 dB. A tolerance of 1 allows for
        // rounding.
        const double gain = std::pow(10.0, -602 / 2000.0);
        std::vector<int16_t> expected;
        for (int16_t s : mono)
            expected.insert(expected.end(),
                            {int16_t(std::lround(s * gain)), int16_t(std::lround(s * gain * gain))});
        // Resizing cuts the expectation to the rendered length, or pads it with silence.
        expected.resize(2 * RenderedBy(20));
        ExpectFrames(out, 0, expected, 1);
    }
    // Twice the frequency plays every other frame; a 22050 Hz file is
    // stretched between its frames; 8-bit samples fill the upper byte.
    {
        CHeadlessSound sound(files / "out2.wav");
        auto fast = sound.Voice(files / "mono.wav", true);
        auto slow = sound.Voice(files / "half.wav", true);
        auto wide = sound.Voice(files / "bytes.wav", true);
        // 88200 Hz is accepted (false). 250000 is refused (true) and leaves the frequency
        // unchanged.
        ASSERT_FALSE(fast->SetFrequency(88200));
        EXPECT_TRUE(fast->SetFrequency(250000));
        EXPECT_EQ(fast->GetFrequency(), 88200);
        fast->SetPan(1000);   // left silent
        slow->SetPan(-1000);  // right silent
        wide->SetVolume(0);
        sound.Frame();
        ASSERT_FALSE(fast->Play(false));
        ASSERT_FALSE(slow->Play(false));
        ASSERT_FALSE(wide->Play(false));
        sound.RunUntil(30);
        auto out = sound.Finish();
        std::vector<int16_t> expected;
        // Left carries only the slow voice and right only the fast one, while the wide voice plays
        // at volume 0. Output frame i reads half.wav at position i/2, linearly interpolated; for
        // example, i = 3 is halfway between half[1] and half[2]. The fast voice plays every other
        // sample of mono.wav and is silent once 2i passes its 22050 samples.
        for (size_t i = 0; i < 20000; ++i) {
            const double at = i / 2.0;
            const size_t k = size_t(at);
            const double left =
                k + 1 < half.size() ? half[k] + (half[k + 1] - half[k]) * (at - double(k)) : half[k];
            const int16_t right = 2 * i < mono.size() ? mono[2 * i] : 0;
            expected.insert(expected.end(), {int16_t(std::lround(left)), right});
        }
        ExpectFrames(out, 0, expected, 1);

        CHeadlessSound eight(files / "out3.wav");
        auto voice = eight.Voice(files / "bytes.wav", true);
        eight.Frame();
        ASSERT_FALSE(voice->Play(false));
        eight.RunUntil(20);
        out = eight.Finish();
        expected.clear();
        for (size_t i = 0; i < 2 * RenderedBy(20); ++i)
            expected.push_back(int16_t((int(uint8_t(bytes[i])) - 128) * 256));
        ExpectFrames(out, 0, expected);
    }
}

TEST(Voice, AWaveAndAnOggMixByAddition) {
    CSoundFiles files;
    files.Sox("a.wav", {"-r", "44100", "-c", "2", "-b", "16"},
              {"synth", "0.4", "sine", "440", "gain", "-12"});
    files.Sox("b.wav", {"-r", "44100", "-c", "2", "-b", "16"},
              {"synth", "0.4", "sine", "660", "gain", "-12"});
    files.OggEnc("b.wav", "b.ogg");
    CHeadlessSound sound(files / "out.wav");
    auto wave = sound.Voice(files / "a.wav", true);
    auto ogg = sound.Voice(files / "b.ogg", false);
    sound.Frame();
    ASSERT_FALSE(wave->Play(false));
    ASSERT_FALSE(ogg->Play(false));
    sound.RunUntil(30);
    const auto out = sound.Finish();
    const auto a = files.SoxSamples("a.wav");
    const auto b = Decode(files / "b.ogg");
    // Each source is at -12 dB, so their sum stays within 16 bits. Past the shorter source, only
    // the longer one counts.
    std::vector<int16_t> expected(std::max(a.size(), b.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = int16_t((i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0));
    ExpectFrames(out, 0, expected);
}

TEST(Voice, AClosedVoiceCannotPlayAndKeepsItsSettings) {
    CSoundFiles files;
    files.Sox("a.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"synth", "0.1", "sine", "440"});
    CHeadlessSound sound(files / "out.wav");
    auto voice = sound.Voice(files / "a.wav", false);
    voice->SetVolume(700);
    voice->SetPan(300);
    bool called = false;
    voice->SetOnFinish([&] { called = true; });
    // A streamed voice is played looping and then stopped by hand; the test later checks that this
    // never ran the on-finish callback.
    ASSERT_FALSE(voice->Play(true));
    voice->Stop();
    EXPECT_EQ(voice->GetState(), 0);
    voice->Close();
    // Close drops the buffer but keeps volume, pan and the callback.
    EXPECT_FALSE(voice->Buffer());
    // Play reports failure (true) when there is no buffer.
    EXPECT_TRUE(voice->Play(false));
    EXPECT_EQ(voice->GetVolume(), 700);
    EXPECT_EQ(voice->GetPan(), 300);
    EXPECT_TRUE(voice->GetOnFinish());
    voice->ClearOnFinish();
    EXPECT_FALSE(voice->GetOnFinish());
    EXPECT_FALSE(called);
    // Silence, the endless source, fills whatever it is asked for.
    CSoundPlayer::CSilence silence;
    std::string buffer(10, 'x');
    EXPECT_TRUE(silence.Open(nullptr));
    EXPECT_EQ(silence.Read(buffer.data(), 10), 10);
    EXPECT_EQ(buffer, std::string(10, '\0'));
    // 176400 bytes is one second of 44100 Hz 16-bit stereo.
    EXPECT_EQ(silence.GetDataBytes(), 176400);
    sound.Finish();
}

}  // namespace
}  // namespace velmora
