// The sound managers on real voices: the volume each voice receives from the
// master volume and the gain factors, fades that continue from where the
// last one stopped, removal and end callbacks.
#include <gtest/gtest.h>

#include "motion/tween.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "sound/mixer.h"
#include "sound/sound_loader.h"
#include "sound/sound_manager.h"
#include "sound/sound_player.h"
#include "sound_fixture.h"

namespace velmora {
namespace {

using test::CSoundFiles;

class SoundManager : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        m_output = CreateClockedAudioOutput(m_clock, m_mixer, std::string(), 0, why);
        ASSERT_TRUE(m_output) << why;
        m_files.Sox("tone.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"synth", "10", "sine", "440"});
        m_files.Sox("blip.wav", {"-r", "44100", "-c", "1", "-b", "16"}, {"synth", "0.1", "sine", "880"});
    }

    std::unique_ptr<CSoundManager> Manager() {
        return std::make_unique<CSoundManager>(std::make_shared<CSoundPlayerFactory>(m_mixer, m_clock),
                                               m_loaders, m_tweens);
    }
    // Runs frame f: tweens, then the output and the voices, as the engine does.
    void Frame(uint64_t f, CSoundManager& manager) {
        m_clock.SetFrame(f);
        m_tweens->Update(m_clock.NowMs());
        m_output->Pump();
        manager.Update();
    }
    int Volume(CSoundManager& manager, int handle) { return manager.Player(handle)->GetVolume(); }

    CSoundFiles m_files;
    CVirtualClock m_clock;
    std::shared_ptr<CMixer> m_mixer = std::make_shared<CMixer>();
    std::shared_ptr<CTweenRegistry> m_tweens = std::make_shared<CTweenRegistry>();
    std::shared_ptr<CSoundLoaders> m_loaders = CSoundLoaders::CreateDefault(std::make_shared<CFileFactory>());
    std::shared_ptr<IAudioOutput> m_output;
};

TEST_F(SoundManager, TheVoiceReceivesTheMasterVolumeTimesEveryFactor) {
    auto manager = Manager();
    const int h = manager->Load(m_files / "tone.wav", false);
    ASSERT_NE(h, 0);
    manager->Play(h, 0, true);
    EXPECT_EQ(Volume(*manager, h), 1000);
    struct SCase {
        int master, gain, user, volume;
    } cases[] = {
        {500, 500, 1000, 250},   {1000, 0, 1000, 0},
        {800, 1500, 1000, 1200},  // above full level is passed on; the voice plays it at full level
        {333, 333, 333, 37},      // 36.926... rounds up
        {1000, 1000, 999, 999},
    };
    for (const SCase& c : cases) {
        manager->SetMasterVolume(c.master);
        manager->SetGain(h, CSoundManager::KEY_GAIN, c.gain, 0);
        manager->SetGain(h, CSoundManager::KEY_USER_GAIN, c.user, 0);
        EXPECT_EQ(Volume(*manager, h), c.volume) << c.master << " " << c.gain << " " << c.user;
    }
    // Silent is not stopped.
    manager->SetGain(h, CSoundManager::KEY_GAIN, 0, 0);
    EXPECT_EQ(manager->GetState(h), 2);
    EXPECT_EQ(manager->GetGain(h), 0);
    EXPECT_EQ(manager->GetGain(h + 1), -1);
    EXPECT_EQ(manager->GetState(h + 1), 0);
}

TEST_F(SoundManager, AFadeContinuesFromTheValueTheRunningOneReached) {
    auto manager = Manager();
    const int h = manager->Load(m_files / "tone.wav", false);
    manager->Play(h, 0, true);
    manager->SetGain(h, CSoundManager::KEY_GAIN, 500, 1000);
    // The fade starts at the next frame; 30 frames later it is half-way.
    for (uint64_t f = 1; f <= 31; ++f) Frame(f, *manager);
    const int halfWay = manager->GetGain(h);
    EXPECT_NEAR(halfWay, 750, 10);
    manager->SetGain(h, CSoundManager::KEY_GAIN, 1000, 1000);
    Frame(32, *manager);
    EXPECT_EQ(manager->GetGain(h), halfWay);
    for (uint64_t f = 33; f <= 62; ++f) Frame(f, *manager);
    EXPECT_NEAR(manager->GetGain(h), (halfWay + 1000) / 2, 10);
    for (uint64_t f = 63; f <= 95; ++f) Frame(f, *manager);
    EXPECT_EQ(manager->GetGain(h), 1000);

    // A fade-out after a part of a fade-in starts from the fade reached.
    const int g = manager->Load(m_files / "tone.wav", false);
    manager->Play(g, 2000, true);
    EXPECT_EQ(Volume(*manager, g), 0);
    for (uint64_t f = 96; f <= 126; ++f) Frame(f, *manager);
    const int reached = manager->GetFactor(g, CSoundManager::KEY_FADE);
    EXPECT_NEAR(reached, 250, 10);
    manager->Stop(g, 1000);
    for (uint64_t f = 127; f <= 157; ++f) Frame(f, *manager);
    EXPECT_NEAR(manager->GetFactor(g, CSoundManager::KEY_FADE), reached / 2, 10);
    EXPECT_EQ(manager->GetState(g), 2);
    for (uint64_t f = 158; f <= 190; ++f) Frame(f, *manager);
    // Faded out and stopped, kept until the next load.
    EXPECT_EQ(manager->GetState(g), 0);
    EXPECT_TRUE(manager->Has(g));
}

TEST_F(SoundManager, StoppedSoundsGoAtTheNextLoadOfAnyManagerAndHandlesAreNeverReused) {
    auto music = Manager();
    auto effects = Manager();
    // A load drops every sound not playing, also one loaded and not yet
    // started: the tags play what they load at once.
    const int a = music->Load(m_files / "tone.wav", false);
    music->Play(a, 0, false);
    const int b = effects->Load(m_files / "blip.wav", true);
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 1);  // each manager counts its own handles
    int finished = 0;
    effects->SetOnFinish(b, [&] { ++finished; });
    effects->Play(b, 0, false);
    for (uint64_t f = 1; f <= 12; ++f) {
        Frame(f, *music);
        effects->Update();
    }
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(music->GetState(a), 1);
    EXPECT_EQ(effects->GetState(b), 0);
    EXPECT_TRUE(effects->Has(b));
    EXPECT_EQ(music->Load(m_files / "missing", false), 0);
    EXPECT_FALSE(effects->Has(b));  // collected by the music manager's load
    EXPECT_TRUE(music->Has(a));
    EXPECT_EQ(effects->Load(m_files / "blip.wav", true), 2);

    // Stopped at once: removed, and its end callback never runs.
    int stoppedEnds = 0;
    music->SetOnFinish(a, [&] { ++stoppedEnds; });
    music->Stop(a, 0);
    EXPECT_FALSE(music->Has(a));
    for (uint64_t f = 13; f <= 20; ++f) Frame(f, *music);
    EXPECT_EQ(stoppedEnds, 0);
}

TEST_F(SoundManager, MutingSilencesEverySoundAndGivesTheComputedVolumeBack) {
    auto manager = Manager();
    const int h = manager->Load(m_files / "tone.wav", false);
    manager->SetGain(h, CSoundManager::KEY_GAIN, 600, 0);
    manager->Play(h, 0, true);
    manager->SetMute(true);
    EXPECT_EQ(Volume(*manager, h), 0);
    manager->SetMasterVolume(500);
    EXPECT_EQ(Volume(*manager, h), 0);
    // A sound that starts while muted is silent too.
    const int late = manager->Load(m_files / "tone.wav", false);
    manager->Play(late, 0, true);
    EXPECT_EQ(Volume(*manager, late), 0);
    manager->SetMute(false);
    EXPECT_EQ(Volume(*manager, h), 300);
    EXPECT_EQ(Volume(*manager, late), 500);
}

TEST_F(SoundManager, APanFadeMovesTheVoiceAcross) {
    auto manager = Manager();
    const int h = manager->Load(m_files / "tone.wav", false);
    manager->Play(h, 0, true);
    manager->SetPan(h, -1000, 0);
    EXPECT_EQ(manager->GetPan(h), -1000);
    manager->SetPan(h, 1000, 500);
    for (uint64_t f = 1; f <= 16; ++f) Frame(f, *manager);
    EXPECT_NEAR(manager->GetPan(h), 0, 40);
    for (uint64_t f = 17; f <= 40; ++f) Frame(f, *manager);
    EXPECT_EQ(manager->GetPan(h), 1000);
    EXPECT_EQ(manager->GetPan(h + 7), 0);
}

}  // namespace
}  // namespace velmora
