// What the sound tags remember for a saved game, and the replay that brings
// the music and looping effects back after a reset, on an engine without a
// window.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "script/play_modes.h"
#include "script/velmora.h"
#include "sound/module/sound_module.h"
#include "sound/sound_manager.h"
#include "sound/sound_player.h"
#include "sound_fixture.h"

namespace velmora {
namespace {

// Each test writes its own main.iet into a fresh folder of synthesized sounds and boots a
// windowless engine with the sound module added. A test may call Boot more than once; each call
// replaces the engine and rebinds m_sound.
class SoundModule : public ::testing::Test {
protected:
    // Makes bgm.wav, rain.wav and wind.wav. Each is three seconds of a 300 Hz sine, 22050 Hz mono
    // 16-bit. The scripts name them without the extension.
    void SetUp() override {
        for (const char* name : {"bgm", "rain", "wind"})
            m_files.Sox(std::string(name) + ".wav", {"-r", "22050", "-c", "1", "-b", "16"},
                        {"synth", "3", "sine", "300"});
    }
    // The engine is destroyed here, while every other member of the fixture is still alive.
    void TearDown() override { m_engine.reset(); }
    void Boot(const std::string& script) {
        // Overwriting main.iet lets a second Boot in the same test run a different script from the
        // same folder.
        m_files.Write("main.iet", script);
        SGameConfig config;
        // Game data and save data share the temporary folder, so nothing is read from or written
        // to the source tree.
        config.gameDataPath = config.saveDataPath = m_files.Path();
        m_engine = std::make_unique<CVelmora>(*m_platform, nullptr, nullptr, std::string(),
                                              std::make_shared<CGameContext>(config));
        std::string why;
        // On failure the module is null and why holds the reason that the assertion prints.
        auto module = CSoundModule::Create(*m_engine, std::string(), why);
        ASSERT_TRUE(module) << why;
        // The raw pointer is taken before the module is handed to the engine. It is used only
        // while m_engine is alive.
        m_sound = module.get();
        m_engine->AddModule(module);
        // Boot returns false when it succeeds.
        ASSERT_FALSE(m_engine->Boot(false));
    }
    // Virtual time advances 16 ms per frame from m_now. The first frame after construction runs at
    // 1016, and m_now carries on across Boot calls.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) m_engine->UpdateFrame(m_now += 16);
    }
    static std::string Attribute(const CScriptBlock& tag, const char* name) {
        return tag.Has(name) ? tag.Get(name) : "<none>";
    }

    test::CSoundFiles m_files;
    std::shared_ptr<IPlatform> m_platform = CreateHeadlessPlatform();
    std::unique_ptr<CVelmora> m_engine;
    CSoundModule* m_sound = nullptr;
    uint32_t m_now = 1000;
};

TEST_F(SoundModule, TagsRememberTheLoopingMusicAndEffectsAndAReplayBringsThemBack) {
    Boot(
        "[splay file=bgm]\n"
        "[sfade gain=600]\n"
        "[span pan=-300]\n"
        "[seplay id=x file=rain loop=1]\n"
        "[seplay id=x file=wind]\n"  // a one-shot replaces x's loop
        "[seplay id=y file=rain loop=1 gain=700]\n"
        "[seplay id=z file=wind loop=1]\n"
        "[sestop id=z]\n"
        "[sefade id=w gain=200]\n"  // no sound on w: an empty tag with the gain
        "[stop]\n");
    // These frames give the script time to run through to [stop].
    Frames(3);
    ASSERT_TRUE(m_sound->MusicRemembered());
    EXPECT_EQ(m_sound->RememberedMusic().GetName(), "splay");
    EXPECT_EQ(Attribute(m_sound->RememberedMusic(), "gain"), "600");
    EXPECT_EQ(Attribute(m_sound->RememberedMusic(), "pan"), "-300");
    const auto& effects = m_sound->RememberedEffects();
    // x, y and w stay; z is gone because [sestop] removed it.
    ASSERT_EQ(effects.size(), 3u);
    // The one-shot on x replaced the looping tag with an empty one. Its name is "".
    EXPECT_EQ(effects.at("x").GetName(), "");
    EXPECT_EQ(effects.at("y").GetName(), "seplay");
    EXPECT_EQ(effects.at("w").GetName(), "");
    EXPECT_EQ(Attribute(effects.at("w"), "gain"), "200");
    EXPECT_EQ(effects.count("z"), 0u);

    // As a loaded game does: everything stops, then the remembered tags run quiet.
    const bool musicRemembered = m_sound->MusicRemembered();
    const CScriptBlock music = m_sound->RememberedMusic();
    const std::map<std::string, CScriptBlock> remembered = effects;
    m_engine->Executor().RunTag(CScriptBlock("reset", {}, 1), false);
    Frames(2);
    // State 0 is stopped. Elsewhere in these tests Play(false) gives 1 and Play(true) gives 2.
    EXPECT_EQ(m_sound->Music().GetState(m_sound->CurrentMusic()), 0);
    EXPECT_TRUE(m_sound->Channels().empty());
    m_sound->SetRemembered(musicRemembered, music, remembered);
    m_sound->Replay();
    // State 2 means the music was replayed looping, with the remembered fade and pan applied.
    EXPECT_EQ(m_sound->Music().GetState(m_sound->CurrentMusic()), 2);
    EXPECT_EQ(m_sound->Music().GetGain(m_sound->CurrentMusic()), 600);
    EXPECT_EQ(m_sound->Music().GetPan(m_sound->CurrentMusic()), -300);
    // Only y comes back: x and w hold empty tags, so they play nothing.
    ASSERT_EQ(m_sound->Channels().size(), 1u);
    EXPECT_EQ(m_sound->Effects().GetGain(m_sound->Channels().at("y")), 700);
    // Replaying remembered nothing new.
    EXPECT_EQ(m_sound->RememberedMusic(), music);
    EXPECT_EQ(m_sound->RememberedEffects(), remembered);
}

// Music is remembered only while it loops. loop=0 plays once (state 1), and a fade-out forgets it
// at once even though it keeps playing.
TEST_F(SoundModule, MusicPlayedOnceOrStoppedIsNotRemembered) {
    Boot(
        "[splay file=bgm]\n"
        "[var name=f.looping data=1]\n"
        "[splay file=bgm loop=0]\n"
        "[stop]\n");
    Frames(2);
    EXPECT_FALSE(m_sound->MusicRemembered());
    EXPECT_EQ(m_sound->Music().GetState(m_sound->CurrentMusic()), 1);

    Boot(
        "[splay file=bgm]\n"
        "[sfadeout time=100]\n"
        "[stop]\n");
    Frames(2);
    EXPECT_FALSE(m_sound->MusicRemembered());
    // Fading out still plays; the handle stays current.
    EXPECT_EQ(m_sound->Music().GetState(m_sound->CurrentMusic()), 2);
    Frames(10);
    // Ten more frames are 160 ms, more than the 100 ms fade, so the music has stopped.
    EXPECT_EQ(m_sound->Music().GetState(m_sound->CurrentMusic()), 0);
}

// Avoid mode sets both managers to muted and the looping effect's player to volume 0. Leaving
// avoid mode puts the volume back to 1000.
TEST_F(SoundModule, AvoidModeMutesBothManagers) {
    Boot(
        "[splay file=bgm]\n"
        "[seplay id=x file=rain loop=1]\n"
        "[stop]\n");
    Frames(2);
    m_engine->PlayModes().AvoidMode(true);
    EXPECT_TRUE(m_sound->Music().Muted());
    EXPECT_TRUE(m_sound->Effects().Muted());
    EXPECT_EQ(m_sound->Effects().Player(m_sound->Channels().at("x"))->GetVolume(), 0);
    m_engine->PlayModes().AvoidMode(false);
    EXPECT_FALSE(m_sound->Music().Muted());
    EXPECT_EQ(m_sound->Effects().Player(m_sound->Channels().at("x"))->GetVolume(), 1000);
}

}  // namespace
}  // namespace velmora
