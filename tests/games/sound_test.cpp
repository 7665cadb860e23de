// Games that play music, effects and voices headless, with the mix written
// by -audioout: each test sound holds one sample value, so the recording
// shows which sounds played at what volume, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Mono 16-bit 44100 Hz samples all of one value.
std::string ConstantWave(int value, double seconds) {
    const uint32_t frames = static_cast<uint32_t>(seconds * 44100);
    std::string out;
    const auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    };
    out += "RIFF";
    put(36 + frames * 2, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(88200, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) put(static_cast<uint16_t>(static_cast<int16_t>(value)), 2);
    return out;
}

// The output frames rendered by the end of frame f.
size_t RenderedBy(uint64_t frame) {
    return size_t(CVirtualClock::FrameTime(frame) - 1000) * 44100 / 1000;
}

// The level a voice plays at for a volume (per mille), as the output applies
// it: hundredths of a decibel rounded, then back to an amplitude.
double Level(int volume) {
    if (volume >= 1000) return 1.0;
    if (volume <= 0) return 0.0;
    const double hundredths = std::floor(2000.0 * std::log10(volume / 1000.0) + 0.5);
    return std::pow(10.0, hundredths / 2000.0);
}

class CSoundGame {
public:
    CSoundGame() {
        m_dir.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=2\n");
    }
    void Wave(const std::string& name, int value, double seconds) {
        m_dir.Write(name + ".wav", ConstantWave(value, seconds));
    }
    void Script(const std::string& text) { m_dir.Write("main.iet", text); }
    // Runs the game; the left channel of the mix lands in left.
    test::SGameResult Run(int frames, const std::vector<std::string>& input = {}) {
        std::vector<std::string> args = {"-audioout", m_dir / "out.wav"};
        if (!input.empty()) {
            std::string lines;
            for (const std::string& line : input) lines += line + "\n";
            args.insert(args.end(), {"-input", m_dir.Write("input.txt", lines)});
        }
        test::SGameResult r = test::RunGame(m_dir.Path(), frames, args);
        const std::string bytes = test::ReadFile(m_dir / "out.wav");
        left.clear();
        for (size_t i = 44; i + 3 < bytes.size(); i += 4)
            left.push_back(int16_t(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)));
        return r;
    }
    // The first index at or after from holding value, or npos.
    size_t Find(int value, size_t from = 0) const {
        for (size_t i = from; i < left.size(); ++i)
            if (left[i] == value) return i;
        return std::string::npos;
    }
    size_t FindOther(int value, size_t from) const {
        for (size_t i = from; i < left.size(); ++i)
            if (left[i] != value) return i;
        return std::string::npos;
    }
    // The frame whose pump rendered sample index i first.
    static uint64_t FrameStartingAt(size_t i) {
        uint64_t f = 0;
        while (RenderedBy(f) < i) ++f;
        return RenderedBy(f) == i ? f + 1 : 0;
    }

    std::vector<int16_t> left;

private:
    test::CTempDir m_dir;
};

TEST(Sound, MusicCrossFadesFrameByFrameAsTheVolumeFormulaSays) {
    CSoundGame game;
    game.Wave("a", 16000, 5);
    game.Wave("b", 8000, 5);
    game.Script(
        "[var name=s.bgmvol data=800]\n"
        "[splay file=a]\n"
        "[wait time=500]\n"
        "[sxfade file=b time=1000]\n"
        "[wait time=1500]\n"
        "[var name=f.end data=1]\n");
    auto r = game.Run(150);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.end"), "1");
    // Before: a alone at the master volume 800.
    const int before = int(std::lrint(16000 * Level(800)));
    const size_t start = game.Find(before);
    ASSERT_NE(start, std::string::npos);
    const size_t change = game.FindOther(before, start);
    ASSERT_NE(change, std::string::npos);
    // The fades take their first step one frame after they start; from
    // then on frame f plays both at elapsed ms into the 1000 ms fade.
    const uint64_t first = CSoundGame::FrameStartingAt(change);
    ASSERT_GT(first, 0u) << "the fade changes the mix at a frame boundary";
    const uint64_t fadeStart = first - 1;
    for (uint64_t f : {fadeStart + 15, fadeStart + 30, fadeStart + 45}) {
        const int elapsed = int(CVirtualClock::FrameTime(f) - CVirtualClock::FrameTime(fadeStart));
        const int oldVolume = 800 * (1000 - elapsed) / 1000, newVolume = 800 * elapsed / 1000;
        const double expected = 16000 * Level(oldVolume) + 8000 * Level(newVolume);
        const size_t at = (RenderedBy(f - 1) + RenderedBy(f)) / 2;
        EXPECT_NEAR(game.left[at], expected, 1.0) << "frame " << f << ", " << elapsed << " ms into the fade";
    }
    // The middle frame: both at half of 800.
    EXPECT_NEAR(game.left[(RenderedBy(fadeStart + 29) + RenderedBy(fadeStart + 30)) / 2], 24000 * Level(400),
                1.0);
    // After: b alone, and a gone.
    const size_t after = RenderedBy(fadeStart + 61);
    EXPECT_EQ(game.left[after], int(std::lrint(8000 * Level(800))));
    EXPECT_EQ(game.left.back(), int(std::lrint(8000 * Level(800))));
}

TEST(Sound, AnEffectIsReplacedAtOnceByTheNextOnItsChannel) {
    CSoundGame game;
    game.Wave("hum", 10000, 5);
    game.Wave("blip", 3000, 0.2);
    game.Script(
        "[seplay id=x file=hum loop=1]\n"
        "[seplay id=y file=hum loop=1 gain=0]\n"
        "[wait time=300]\n"
        "[var name=f.during system=get_sound_info]\n"
        "[seplay id=x file=blip]\n"
        "[var name=f.blip system=get_sound_info id=x]\n"
        "[wait time=500]\n"
        "[var name=f.x.gain data=keep]\n"
        "[var name=f.x system=get_sound_info id=x]\n"
        "[var name=f.after system=get_sound_info]\n"
        "[sestop id=y]\n"
        "[seplay id=x file=nothing]\n");
    auto r = game.Run(60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Never both: the loop stops the moment the blip starts.
    const size_t hum = game.Find(10000);
    ASSERT_NE(hum, std::string::npos);
    const size_t blip = game.FindOther(10000, hum);
    ASSERT_NE(blip, std::string::npos);
    EXPECT_EQ(game.left[blip], 3000);
    const size_t silence = game.FindOther(3000, blip);
    ASSERT_NE(silence, std::string::npos);
    EXPECT_NEAR(double(silence - blip), 0.2 * 44100, 1.0);
    for (size_t i = silence; i < game.left.size(); ++i) ASSERT_EQ(game.left[i], 0) << i;

    EXPECT_EQ(r.Var("f.during.playing"), "0");  // no music
    EXPECT_EQ(r.Var("f.during.gain"), "-1");
    EXPECT_EQ(r.Var("f.during.pan"), "0");
    EXPECT_EQ(r.Var("f.during.size"), "2");
    EXPECT_EQ(r.Var("f.during.0.id"), "x");
    EXPECT_EQ(r.Var("f.during.0.playing"), "2");
    EXPECT_EQ(r.Var("f.during.0.gain"), "1000");
    EXPECT_EQ(r.Var("f.during.1.id"), "y");
    EXPECT_EQ(r.Var("f.during.1.gain"), "0");
    EXPECT_EQ(r.Var("f.blip.playing"), "1");
    // Ended and dropped from the channels: only playing is written.
    EXPECT_EQ(r.Var("f.x.playing"), "0");
    EXPECT_EQ(r.Var("f.x.gain"), "keep");
    EXPECT_EQ(r.Var("f.after.size"), "1");
    EXPECT_EQ(r.Var("f.after.0.id"), "y");
    EXPECT_TRUE(r.LogHas("main.iet(12): [seplay] 指定されたファイルは見つからないか、非対応形式です。"))
        << r.err;
}

TEST(Sound, AVoicePlaysUntilTheNextVoiceOnItsChannelAfterTheClick) {
    CSoundGame game;
    game.Wave("v1", 5000, 10);
    game.Wave("v2", 2000, 10);
    game.Script(
        "[voice id=v file=v1]Good evening.[/voice][@]\n"
        "[voice id=v file=v2]A fine night.[/voice][@]\n");
    auto r = game.Run(120, {"60 click 10 10"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t first = game.Find(5000);
    ASSERT_NE(first, std::string::npos);
    const size_t second = game.FindOther(5000, first);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(game.left[second], 2000);
    // The first voice is heard until the click's frame, never with the second.
    EXPECT_GE(second, RenderedBy(59));
    EXPECT_LE(second, RenderedBy(62));
    for (size_t i = second; i < game.left.size(); ++i) ASSERT_EQ(game.left[i], 2000) << i;
}

TEST(Sound, WaitSeEndsWithTheEffectAndAtOnceWhileSkipping) {
    CSoundGame game;
    game.Wave("chime", 4000, 0.5);
    game.Script(
        "[seplay id=s file=chime]\n"
        "[wait se=s]\n"
        "[var name=f.waited data=1]\n"
        "[seplay id=s file=chime]\n"
        "[wait se=s time=200]\n"
        "[var name=f.timed data=1]\n"
        "[wait se=nochannel]\n"
        "[var name=f.unknown data=1]\n");
    // 0.5 s is 30 frames: the wait ends once the output has played it all.
    auto early = game.Run(28);
    EXPECT_EQ(early.Var("f.waited"), "<unset>");
    auto r = game.Run(36);
    EXPECT_EQ(r.Var("f.waited"), "1");
    EXPECT_EQ(r.Var("f.timed"), "<unset>");
    // With a time: 200 ms from the start of the channel's sound.
    r = game.Run(60);
    EXPECT_EQ(r.Var("f.timed"), "1");
    EXPECT_EQ(r.Var("f.unknown"), "1");

    // Held Ctrl skips: an input-2 wait does not wait at all.
    game.Script(
        "[wait time=100]\n"
        "[seplay id=s file=chime]\n"
        "[wait se=s input=2]\n"
        "[var name=f.skipped data=1]\n"
        "[wait time=100000]\n");
    r = game.Run(15, {"1 down 17"});
    EXPECT_EQ(r.Var("f.skipped"), "1");
    r = game.Run(15);
    EXPECT_EQ(r.Var("f.skipped"), "<unset>");
}

TEST(Sound, VolumeVariablesAndFinishHandlersTakeEffectFromTheNextFrame) {
    CSoundGame game;
    game.Wave("loop", 10000, 5);
    game.Wave("ding", 6000, 0.25);
    game.Script(
        "[splay file=loop gain=500]\n"
        "[setonsoundfinish id=missing label=never]\n"
        "[seplay id=d file=ding]\n"
        "[setonsoundfinish id=d label=done]\n"
        "[wait time=100]\n"
        "[var name=s.bgmvol data=500]\n"
        "[var name=s.segain.d data=0]\n"
        "[wait time=2000]\n"
        "*done\n"
        "[var name=f.done data=\"$f.done+1\"]\n"
        "[var name=f.music system=get_sound_info]\n"
        "[sstop]\n"
        "[var name=f.stopped system=get_sound_info]\n"
        "[wait time=100000]\n"
        "*never\n"
        "[var name=f.never data=1]\n");
    auto r = game.Run(40);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.done"), "1");
    EXPECT_EQ(r.Var("f.never"), "<unset>");
    EXPECT_EQ(r.Var("f.music.playing"), "2");
    EXPECT_EQ(r.Var("f.music.gain"), "500");
    EXPECT_EQ(r.Var("f.stopped.playing"), "0");
    EXPECT_EQ(r.Var("f.stopped.gain"), "-1");
    EXPECT_TRUE(r.LogHas(
        "main.iet(2): [setonsoundfinish] 終了を待つ音声が再生されていないため、ハンドラは設定されません。"));
    // Music at 1000 x 500, with the ding at full level; then the music at
    // 500 x 500 and the ding silenced by its channel's gain.
    const int both = int(std::lrint(10000 * Level(500) + 6000));
    const size_t together = game.Find(both);
    ASSERT_NE(together, std::string::npos);
    const size_t later = game.FindOther(both, together);
    ASSERT_NE(later, std::string::npos);
    EXPECT_EQ(game.left[later], int(std::lrint(10000 * Level(250))));
}

TEST(Sound, ClickingAVoicedLineInTheBacklogPlaysItsVoiceAgain) {
    CSoundGame game;
    game.Wave("hello", 7000, 0.3);
    game.Script(
        "[&linetag allow=0]\n"
        "[backlog allow=1]\n"
        "[fontdefault face=IPAGothic size=24 left=0 top=0 width=320 height=240]\n"
        "[chgmsg id=msg]\n"
        "[voice id=v file=hello]Hello there.[/voice][@]\n"
        "[rp]\n"
        "[var name=f.read data=1]\n"
        "[@]\n");
    // The page is read and ended; wheel up shows it in the backlog screen,
    // where a click on its text plays the voice once more.
    auto r = game.Run(150, {"40 click 300 200", "60 wheel 1", "90 click 30 12"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.read"), "1");
    EXPECT_EQ(r.Var("s.status.backlog"), "<unset>");
    const size_t first = game.Find(7000);
    ASSERT_NE(first, std::string::npos);
    const size_t gap = game.FindOther(7000, first);
    ASSERT_NE(gap, std::string::npos);
    const size_t again = game.Find(7000, gap);
    ASSERT_NE(again, std::string::npos) << "the voice is heard only once";
    EXPECT_GE(again, RenderedBy(90));
    EXPECT_LE(again, RenderedBy(94));
    EXPECT_NEAR(double(game.FindOther(7000, again) - again), 0.3 * 44100, 1.0);
}

// A loaded game plays the looping music and effects of the moment it was
// saved, from their start; a one-shot effect is not played again.
TEST(Sound, ALoadedGamePlaysTheLoopingSoundsOfItsSave) {
    CSoundGame game;
    game.Wave("a", 16000, 0.25);
    game.Wave("r", 1000, 0.25);
    game.Wave("o", 500, 0.2);
    game.Wave("b", 8000, 0.25);
    game.Script(
        "[splay file=a]\n"
        "[seplay id=rain file=r loop=1]\n"
        "[seplay id=once file=o]\n"
        "[save file=s.dat]\n"
        "[wait time=300]\n"
        "[if estimate=\"$g.loaded!=1\"]\n"
        "[var name=g.loaded data=1]\n"
        "[sstop]\n"
        "[sestop id=rain]\n"
        "[splay file=b]\n"
        "[wait time=300]\n"
        "[load file=s.dat]\n"
        "[/if]\n"
        "[var name=f.end data=1]\n"
        "[wait time=2000]\n");
    auto r = game.Run(100);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.end"), "1");
    EXPECT_EQ(r.log, std::vector<std::string>());
    // Saved with a, rain and the one-shot; then b alone; loaded: a and rain
    // again, looping, without the one-shot.
    EXPECT_EQ(game.left[RenderedBy(3)], 17500);
    EXPECT_EQ(game.left[RenderedBy(30)], 8000);
    EXPECT_EQ(game.left[RenderedBy(60)], 17000);
    EXPECT_EQ(game.left[RenderedBy(95)], 17000);
}

TEST(Sound, TheSameRunRecordsTheSameBytes) {
    CSoundGame game;
    game.Wave("a", 12000, 1);
    game.Wave("b", -7000, 0.3);
    game.Script(
        "[sfadein file=a time=300]\n"
        "[sepan id=p pan=0]\n"
        "[seplay id=p file=b pan=-600 loop=1]\n"
        "[sepan id=p pan=600 time=400]\n"
        "[wait time=500]\n"
        "[sfade gain=300 time=200]\n"
        "[wait time=300]\n"
        "[sfadeout time=250]\n"
        "[wait time=100000]\n");
    game.Run(80);
    const std::vector<int16_t> once = game.left;
    game.Run(80);
    EXPECT_EQ(game.left, once);
    EXPECT_GT(once.size(), size_t(44100));
}

}  // namespace
}  // namespace velmora
