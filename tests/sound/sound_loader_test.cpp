// Name resolution through the loaders, and the introduction rule: x_a plays
// once, then its sibling x_b, which alone is rewound.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/file.h"
#include "sound/sound_loader.h"
#include "sound/vorbis.h"
#include "sound/wave.h"
#include "sound_fixture.h"

namespace velmora {
namespace {

using test::CSoundFiles;
using test::ReadAll;

class SoundLoaders : public ::testing::Test {
protected:
    // The log callback collects each line the loaders report, so a test can compare them exactly
    // or check that none came.
    SoundLoaders()
        : m_loaders(CSoundLoaders::CreateDefault(
              std::make_shared<CFileFactory>(), [this](const std::string& line) { m_log.push_back(line); })) {
    }
    // Makes a 16-bit mono sine, by default 0.2 seconds at 8000 Hz.
    std::string Tone(const std::string& name, const char* frequency, const char* seconds = "0.2",
                     const char* rate = "8000") {
        return m_files.Sox(name, {"-r", rate, "-c", "1", "-b", "16"}, {"synth", seconds, "sine", frequency});
    }
    std::string Ogg(const std::string& name, const char* frequency) {
        // Ogg files are encoded from an intermediate WAVE file named after the target plus
        // .src.wav.
        Tone(name + ".src.wav", frequency);
        return m_files.OggEnc(name + ".src.wav", name);
    }
    // The class of the source a name resolves to, or "" when none.
    std::string Resolve(const std::string& name) {
        std::shared_ptr<ISound> sound;
        // LoadByName returns true on failure, so an empty string means the name resolved to
        // nothing.
        if (m_loaders->LoadByName(sound, m_files / name)) return "";
        EXPECT_TRUE(sound);
        // The concrete decoder class shows which format the loaders picked.
        return dynamic_cast<CVorbis*>(sound.get()) ? "vorbis"
               : dynamic_cast<CWave*>(sound.get()) ? "wave"
                                                   : "?";
    }

    CSoundFiles m_files;
    std::vector<std::string> m_log;
    std::shared_ptr<CSoundLoaders> m_loaders;
};

TEST_F(SoundLoaders, ResolveNamesByExtensionThenByContent) {
    Ogg("voice01.ogg", "440");
    Tone("voice01.wav", "440");
    Tone("bgm02.WAV", "440");
    Tone("effect.wav", "440");
    // Renamed to an extension no loader knows, so only the content can identify it.
    std::filesystem::rename(m_files / "effect.wav", m_files / "effect.snd");
    Ogg("cased.Ogg", "440");
    Tone("wave_named.wav", "440");
    std::filesystem::rename(m_files / "wave_named.wav", m_files / "wave_named.ogg");
    // With voice01.ogg and voice01.wav both present, the bare name resolves to the Ogg file.
    EXPECT_EQ(Resolve("voice01"), "vorbis");
    EXPECT_EQ(Resolve("voice01.wav"), "wave");
    // The bare name still finds bgm02.WAV despite its upper-case extension.
    EXPECT_EQ(Resolve("bgm02"), "wave");
    // An unknown or miscased extension is decoded by its content.
    EXPECT_EQ(Resolve("effect.snd"), "wave");
    EXPECT_EQ(Resolve("cased.Ogg"), "vorbis");
    // WAVE content under an .ogg name is still decoded as WAVE.
    EXPECT_EQ(Resolve("wave_named.ogg"), "wave");
    // Successful resolutions write nothing to the log.
    EXPECT_TRUE(m_log.empty());
}

TEST_F(SoundLoaders, LogOneLineNamingAFileThatCannotBeLoaded) {
    // A RIFF header announcing a 16-byte format chunk, with the file ending right after that
    // chunk's header.
    m_files.Write("broken.wav", std::string("RIFF\x10\0\0\0WAVEfmt \x10\0\0\0", 20));
    m_files.Write("noise.ogg", std::string(3000, 'n'));
    EXPECT_EQ(Resolve("missing"), "");
    EXPECT_EQ(Resolve("broken.wav"), "");
    EXPECT_EQ(Resolve("noise.ogg"), "");
    // One line per failure, in order, naming the full path and the decoder's reason.
    EXPECT_EQ(m_log, (std::vector<std::string>{
                         "sound \"" + (m_files / "missing") + "\": no such file",
                         "sound \"" + (m_files / "broken.wav") +
                             "\": the format chunk runs past the end of the file",
                         "sound \"" + (m_files / "noise.ogg") + "\": not an Ogg Vorbis stream",
                     }));
}

TEST_F(SoundLoaders, AnIntroductionPlaysOnceAndItsContinuationLoops) {
    for (const char* kind : {"wav", "ogg"}) {
        SCOPED_TRACE(kind);
        const std::string ext = kind;
        const std::string a = "se_a." + ext, b = "se_b." + ext;
        if (ext == "wav") {
            Tone(a, "440", "0.1");
            Tone(b, "880", "0.15");
        } else {
            Ogg(a, "440");
            Ogg(b, "880");
        }
        // The same files under names without the rule.
        std::filesystem::copy_file(m_files / a, m_files / ("intro." + ext));
        std::filesystem::copy_file(m_files / b, m_files / ("loop." + ext));
        std::shared_ptr<ISound> intro, loop;
        ASSERT_FALSE(m_loaders->LoadByName(intro, m_files / ("intro." + ext)));
        ASSERT_FALSE(m_loaders->LoadByName(loop, m_files / ("loop." + ext)));
        const std::string introPcm = ReadAll(*intro);
        const std::string loopPcm = ReadAll(*loop);
        std::shared_ptr<ISound> sound;
        // The bare name se_a picks up se_a together with its sibling se_b.
        ASSERT_FALSE(m_loaders->LoadByName(sound, m_files / ("se_a")));
        EXPECT_EQ(sound->GetDataBytes(), int(introPcm.size()));
        EXPECT_EQ(sound->GetLoopPartBytes(), int(loopPcm.size()));
        // The introduction runs straight into the continuation, even inside one read.
        EXPECT_TRUE(ReadAll(*sound, 999) == introPcm + loopPcm);
        sound->Rewind();
        // After Rewind only the continuation plays; the introduction is not heard again.
        EXPECT_TRUE(ReadAll(*sound) == loopPcm);
        // Removes this pass's files before the other kind is made.
        for (const std::string& name : {a, b, "intro." + ext, "loop." + ext})
            std::filesystem::remove(m_files / name);
    }
}

TEST_F(SoundLoaders, WithoutAContinuationInTheSameFormatTheIntroductionLoopsAlone) {
    Tone("alone_a.wav", "440", "0.1");
    Tone("other_a.wav", "440", "0.1");
    // other_b is at 16000 Hz while other_a is at 8000 Hz, so it is not a continuation in the same
    // format.
    Tone("other_b.wav", "440", "0.1", "16000");
    for (const char* name : {"alone_a.wav", "other_a.wav"}) {
        std::shared_ptr<ISound> sound;
        ASSERT_FALSE(m_loaders->LoadByName(sound, m_files / name));
        // With no usable sibling the sound has no loop part.
        EXPECT_EQ(sound->GetLoopPartBytes(), 0) << name;
        const std::string pcm = ReadAll(*sound);
        // The whole introduction is read, and Rewind gives it again from its start.
        EXPECT_EQ(int(pcm.size()), sound->GetDataBytes());
        sound->Rewind();
        EXPECT_TRUE(ReadAll(*sound) == pcm);
    }
}

}  // namespace
}  // namespace velmora
