// Movies in whole games run headless: a whole-window movie from the game's
// archive (its pictures at known virtual times, its sound in -audioout, its
// end letting the script go on), skipping it by click, by the right button
// and not at all, the window's close button; video layers (a looping Theora
// movie with alpha over a background, an .mja movie waited for, tweened and
// committed); damaged movies logged and passed over; and the same pictures
// from the GPU renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "movie_media.h"
#include "support/game_run.h"
#include "support/test_support.h"
#include "support/xvfb.h"

namespace velmora {
namespace {

using test::Bottom;
using test::Distance;
using test::Top;

constexpr int kTolerance = 24;
const char* const kSystemIni = "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n";

// The movies the games play, made once: three.mp4 (one second, three
// colours of a third each, 160 x 96, a 440 Hz tone), ten.ogv with its mask
// ten_m.ogv and tenalpha.mja (ten frames at ten a second, 32 x 24; alpha i * 28).
class MovieGames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::FfmpegPath().empty()) return;
        media = new test::CTempDir();
        const test::CTempDir& d = *media;
        test::WriteFrames(d / "three", 30, 160, 96, 3);
        test::WriteFrames(d / "ten", 10, 32, 24);
        std::vector<int> greys;
        for (int i = 0; i < 10; ++i) greys.push_back(i * 28);
        test::WriteMaskFrames(d / "tenmask", greys, 32, 24);
        std::filesystem::create_directories(d / "movies");
        problem =
            test::Ffmpeg({"-framerate", "30", "-i", d / "three/frame-%04d.png", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "libx264", "-preset",
                          "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", d / "movies/three.mp4"});
        if (problem.empty())
            problem = test::Ffmpeg({"-framerate", "10", "-i", d / "ten/frame-%04d.png", "-c:v", "libtheora",
                                    "-q:v", "10", "-pix_fmt", "yuv420p", d / "movies/ten.ogv"});
        if (problem.empty())
            problem =
                test::Ffmpeg({"-framerate", "10", "-i", d / "tenmask/frame-%04d.png", "-c:v", "libtheora",
                              "-q:v", "10", "-pix_fmt", "yuv420p", d / "movies/ten_m.ogv"});
        if (problem.empty())
            problem = test::MakeMja(
                {"create", "-r", "10", "--alpha", d / "tenmask", "-o", d / "movies/tenalpha.mja", d / "ten"});
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }
    void SetUp() override {
        VELMORA_REQUIRE_FFMPEG();
        ASSERT_EQ(problem, "");
    }

    // A game of main.iet and the movies; with packed, all of it in root.pfs
    // alone (a loose file would come first).
    std::string MakeGame(const std::string& script, bool packed = false) {
        test::CTempDir& target = packed ? stage : game;
        // A new game, not the one before it: its exit saved the "s."
        // variables (s.clickskip among them) beside it.
        for (const char* save : {"saveg.dat", "system.dat"}) std::filesystem::remove(game / save);
        target.Write("system.ini", kSystemIni);
        target.Write("main.iet", script);
        for (const char* movie : {"three.mp4", "ten.ogv", "ten_m.ogv", "tenalpha.mja"})
            std::filesystem::copy_file(*media / (std::string("movies/") + movie), target / movie,
                                       std::filesystem::copy_options::overwrite_existing);
        if (packed) {
            const auto r = test::RunProcess(test::BuiltProgram("velmora-pack"),
                                            {"create", "-v", "9", "-o", game / "root.pfs", stage.Path()});
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
        return game.Path();
    }
    test::SGameResult Run(int frames, const std::vector<std::string>& extra = {},
                          const std::string& input = std::string()) {
        std::vector<std::string> args = extra;
        if (!input.empty()) args.insert(args.end(), {"-input", io.Write("input.txt", input)});
        return test::RunGame(game.Path(), frames, args);
    }
    // A frame of the -shots written into shots.
    CSurface& Shot(int frame) {
        auto& surface = loaded[frame];
        if (surface.Width() == 0) {
            CFile file;
            EXPECT_FALSE(file.OpenNative(test::ShotPath(shots.Path(), frame)));
            EXPECT_FALSE(CPng().Load(surface, file));
        }
        return surface;
    }
    uint32_t Pixel(int frame, int x, int y) { return uint32_t(Shot(frame).GetPixel(x, y)); }

    static test::CTempDir* media;
    static std::string problem;
    test::CTempDir game, stage, io, shots;
    std::map<int, CSurface> loaded;
};

test::CTempDir* MovieGames::media = nullptr;
std::string MovieGames::problem;

// The frame whose virtual time is the movie's time ms when it starts at frame 0.
int FrameAt(int ms) {
    return (ms * 60 + 999) / 1000;
}

const char* const kWholeWindow =
    "[lyc id=bg width=320 height=240 color=0x808080]\n"
    "[flip]\n"
    "[video file=three.mp4]\n"
    "[var name=f.after data=1]\n"
    "[stop]\n";

TEST_F(MovieGames, AWholeWindowMovieFromTheArchiveShowsItsPicturesAndPlaysItsSound) {
    MakeGame(kWholeWindow, true);
    test::CTempDir out;
    const std::vector<int> frames = {FrameAt(100), FrameAt(500), FrameAt(850), 58, 64};
    std::string list;
    for (int f : frames) list += (list.empty() ? "" : ",") + std::to_string(f);
    const auto r = Run(65, {"-shots", list, "-shotdir", shots.Path(), "-audioout", out / "sound.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.after"), "1");
    // 160 x 96 scaled by 2 into 320 x 240: 320 x 192 from y = 24, black bars.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("colour " + std::to_string(i));
        EXPECT_LE(Distance(Pixel(frames[size_t(i)], 160, 60), Top(i)), kTolerance);
        EXPECT_LE(Distance(Pixel(frames[size_t(i)], 160, 180), Bottom(i)), kTolerance);
        EXPECT_LE(Distance(Pixel(frames[size_t(i)], 160, 10), {0, 0, 0}), 2);
    }
    // The movie's end (at one second, frame 60) gives the game its screen back.
    EXPECT_LE(Distance(Pixel(58, 160, 180), Bottom(2)), kTolerance);
    EXPECT_LE(Distance(Pixel(64, 160, 10), {128, 128, 128}), 2);

    // The tone while the movie plays, silence after it.
    std::string wav = test::ReadFile(out / "sound.wav");
    ASSERT_GT(wav.size(), 44u);
    auto rms = [&](double from, double to) {
        double sum = 0;
        int n = 0;
        for (size_t i = 44 + size_t(from * 44100) * 4; i + 1 < wav.size() && i < 44 + size_t(to * 44100) * 4;
             i += 2, ++n) {
            const int16_t v = int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8);
            sum += double(v) * v;
        }
        return n ? std::sqrt(sum / n) : 0.0;
    };
    const double full = rms(0.1, 0.9);
    EXPECT_GT(full, 1000.0);
    EXPECT_LT(rms(1.05, 1.08), 50.0);

    // s.videovol 500 is -6.02 dB: half the amplitude.
    MakeGame("[var name=s.videovol data=500]\n" + std::string(kWholeWindow), true);
    const auto half = Run(65, {"-audioout", out / "sound.wav"});
    ASSERT_EQ(half.exitCode, 0) << half.err;
    wav = test::ReadFile(out / "sound.wav");
    EXPECT_NEAR(rms(0.1, 0.9) / full, 0.5, 0.02);
}

TEST_F(MovieGames, ClicksSkipAMovieAsItsSkipModeSays) {
    const struct {
        const char* name;
        const char* skip;
        const char* input;
        const char* after;
        const char* clickskip;
    } cases[] = {
        {"a click, skip 1", "", "10 click 5 5\n", "1", "1"},
        {"Enter, skip 1", "", "10 key 13\n", "1", "1"},
        {"a click, skip 0", " skip=0", "10 click 5 5\n", "<unset>", "<unset>"},
        {"a click, skip 2", " skip=2", "10 click 5 5\n", "<unset>", "<unset>"},
        {"the right button, skip 2", " skip=2", "10 key 2\n", "1", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeGame(std::string("[video file=three.mp4") + c.skip + "]\n[var name=f.after data=1]\n[stop]\n");
        const auto r = Run(20, {}, c.input);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.Var("f.after"), c.after);
        EXPECT_EQ(r.Var("s.clickskip"), c.clickskip);
    }
}

TEST_F(MovieGames, TheClickThatSkipsAMovieDoesNotReachTheLayersUnderIt) {
    MakeGame(
        "[lyc id=button width=320 height=240 color=0x808080]\n[flip]\n[setonclick id=button label=pressed]\n"
        "[video file=three.mp4]\n[var name=f.after data=1]\n[stop]\n*pressed\n[var name=f.pressed data=1]\n"
        "[stop]\n");
    const auto r = Run(30, {}, "10 click 100 100\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.after"), "1");
    EXPECT_EQ(r.Var("f.pressed"), "<unset>");
    // Once the movie is over the layer takes clicks again.
    const auto later = Run(30, {}, "10 click 100 100\n20 click 100 100\n");
    EXPECT_EQ(later.Var("f.pressed"), "1");
}

TEST_F(MovieGames, TheCloseButtonEndsTheMovieBeforeItsHandlerRuns) {
    MakeGame(
        "[setonwindowbutton label=closing]\n[video file=three.mp4 skip=0]\n[var name=f.after "
        "data=1]\n[stop]\n"
        "*closing\n[var name=f.closing data=1]\n[stop]\n");
    const auto r = Run(20, {}, "10 close\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.closing"), "1");
    EXPECT_EQ(r.Var("s.status.windowbutton"), "0");
}

TEST_F(MovieGames, MoviesThatCannotPlayAreLoggedAndPassedOver) {
    game.Write("bad.mp4", std::string(4000, 'x'));
    game.Write("bad.ogv", std::string(4000, 'x'));
    MakeGame(
        "[video file=bad.mp4]\n[var name=f.one data=1]\n"
        "[video file=none.mp4]\n[var name=f.two data=1]\n"
        "[video id=v file=bad.ogv]\n[video id=w file=none]\n[var name=f.three data=1]\n[stop]\n");
    const auto r = Run(3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"f.one", "f.two", "f.three"}) EXPECT_EQ(r.Var(name), "1") << name;
    auto has = [&](const std::string& text) {
        for (const auto& line : r.log)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("main.iet(1): [video] 指定されたファイルは非対応形式です。(bad.mp4: no movie container"));
    EXPECT_TRUE(has("main.iet(3): [video] 指定されたファイルは見つかりません。(none.mp4)"));
    EXPECT_TRUE(has("main.iet(5): [video] 指定されたファイルは非対応形式です。(bad.ogv: no Theora stream)"));
    EXPECT_TRUE(has("main.iet(6): [video] 指定されたファイルは見つかりません。(none)"));
}

// A movie cut off mid-stream (an MP4 with its index first, as a download
// or copy that stopped leaves it; an Ogg Theora layer cut at half and at
// nine tenths) plays what it has, then says where the file stopped.
TEST_F(MovieGames, MoviesCutShortSayWhereTheyStopped) {
    const std::string fast = game / "fast.mp4";
    ASSERT_EQ(
        test::Ffmpeg({"-i", *media / "movies/three.mp4", "-c", "copy", "-movflags", "+faststart", fast}), "");
    // ten.ogv is mostly headers: a second of FFmpeg's busy test picture is
    // cut in its frames.
    const std::string whole = game / "whole.ogv";
    ASSERT_EQ(test::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=30:duration=1", "-c:v",
                            "libtheora", "-q:v", "10", "-pix_fmt", "yuv420p", whole}),
              "");
    const std::string mp4 = test::ReadFile(fast);
    const std::string ogv = test::ReadFile(whole);
    game.Write("cut.mp4", mp4.substr(0, mp4.size() / 2));
    game.Write("half.ogv", ogv.substr(0, ogv.size() / 2));
    game.Write("most.ogv", ogv.substr(0, ogv.size() * 9 / 10));
    MakeGame(
        "[video file=cut.mp4]\n[var name=f.one data=1]\n"
        "[video id=h file=half.ogv]\n[video id=m file=most.ogv]\n[wait time=1500]\n[var name=f.two "
        "data=1]\n");
    const auto r = Run(150);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.one"), "1");
    EXPECT_EQ(r.Var("f.two"), "1");
    const std::string stopped = "動画の途中が壊れているため、再生を止めました。(";
    auto line = [&](const std::string& start) {
        for (const auto& l : r.log)
            if (l.find(stopped + start) != std::string::npos) return l;
        return std::string();
    };
    EXPECT_NE(line("cut.mp4: the file ends after frame ")
                  .find(" of 30 (cut short at " + std::to_string(mp4.size() / 2) + " bytes)"),
              std::string::npos)
        << testing::PrintToString(r.log);
    for (const char* file : {"half.ogv", "most.ogv"})
        EXPECT_NE(line(std::string(file) + ": frame ")
                      .find(": the file ends before its stream does (cut short after "),
                  std::string::npos)
            << file << "\n"
            << testing::PrintToString(r.log);
}

TEST_F(MovieGames, ADeletedVideoLayerStopsItsMovie) {
    // The layer stays on screen until the commit; then its decoder stops.
    MakeGame(
        "[video id=v file=ten.ogv loop=1]\n[flip]\n[wait time=200]\n[lydel id=v]\n[wait video=v]\n"
        "[var name=f.unwaited data=1]\n[flip]\n[wait time=100]\n[var name=f.gone data=1]\n[stop]\n");
    const auto r = Run(40, {"-shots", "13,39", "-shotdir", shots.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.unwaited"), "1");
    EXPECT_EQ(r.Var("f.gone"), "1");
    EXPECT_GT(Distance(Pixel(13, 5, 5), {0, 0, 0}), 30);
    EXPECT_LE(Distance(Pixel(39, 5, 5), {0, 0, 0}), 2);
}

// A Theora movie with its mask, looping over a grey background; beside it an
// .mja movie with alpha that the script waits for, then tweens and commits.
const char* const kLayers =
    "[lyc id=bg width=320 height=240 color=0x404040]\n"
    "[video id=th file=ten.ogv loop=1]\n"
    "[lyprop id=th left=20 top=20]\n"
    "[video id=mj file=tenalpha]\n"
    "[lyprop id=mj left=200 top=20]\n"
    "[flip]\n"
    "[wait video=mj]\n"
    "[var name=f.waited data=1]\n"
    "[lytween id=mj param=top from=20 to=120 time=500]\n"
    "[wait time=600]\n"
    "[trans type=0]\n"
    "[var name=f.done data=1]\n"
    "[stop]\n";

// The colour a pixel of colour c with alpha a shows over the grey 0x404040.
test::SRgb Over(test::SRgb c, int alpha) {
    auto mix = [&](int v) { return (v * alpha + 0x40 * (255 - alpha) + 127) / 255; };
    return {mix(c.r), mix(c.g), mix(c.b)};
}

TEST_F(MovieGames, VideoLayersPlayWithAlphaLoopWaitAndMoveLikeLayers) {
    // From the archive: "tenalpha" is tenalpha.mja there, and ten.ogv finds its mask there.
    MakeGame(kLayers, true);
    // Frame k of either movie shows from k * 100 ms after the tag (frame 0).
    // The .mja movie ends at one second (frame 60): the wait ends and its
    // layer moves down from 20 to 120 in half a second.
    const std::vector<int> frames = {FrameAt(350), FrameAt(950), 75, FrameAt(1450), 160};
    std::string list;
    for (int f : frames) list += (list.empty() ? "" : ",") + std::to_string(f);
    const auto early = Run(FrameAt(950) + 1);
    EXPECT_EQ(early.Var("f.waited"), "<unset>");
    const auto r = Run(161, {"-shots", list, "-shotdir", shots.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.waited"), "1");
    EXPECT_EQ(r.Var("f.done"), "1");
    for (int frame : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // The Theora movie loops: its frame counts on, its picture starts over.
        const int th = frame * 1000 / 60 / 100 % 10;
        EXPECT_LE(Distance(Pixel(frame, 20 + 5, 20 + 5), Over(Top(th), th * 28)), kTolerance);
        EXPECT_LE(Distance(Pixel(frame, 20 + 5, 20 + 18), Over(Bottom(th), th * 28)), kTolerance);
        // The .mja movie stops on its last frame.
        const int mj = std::min(frame * 1000 / 60 / 100, 9);
        const int top = frame <= 60 ? 20 : std::min(120, 20 + (frame - 60) * 100 * 1000 / 60 / 500);
        EXPECT_LE(Distance(Pixel(frame, 200 + 16, top + 4), Over(Top(mj), mj * 28)), kTolerance);
    }
    // Where the .mja layer was before it moved, the background shows.
    EXPECT_LE(Distance(Pixel(160, 200 + 16, 20 + 4), {0x40, 0x40, 0x40}), 2);
}

TEST_F(MovieGames, TheGpuRendererShowsTheSamePictures) {
    if (const std::string& why = test::XvfbDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
    for (const char* script : {kWholeWindow, kLayers}) {
        MakeGame(script);
        test::CTempDir soft, gpu;
        for (const auto& [renderer, dir] : {std::pair{"soft", &soft}, std::pair{"gpu", &gpu}}) {
            // Mesa keeps allocations for the life of the process behind frames
            // LeakSanitizer cannot name: no leak checks in the GPU run (as in
            // tests/gpu); the software run keeps them.
            const char* saved = std::getenv("ASAN_OPTIONS");
            const std::string previous = saved ? saved : "";
            if (std::string(renderer) == "gpu") setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            const auto r = test::RunGame(game.Path(), 31,
                                         {"-renderer", renderer, "-shots", "30", "-shotdir", dir->Path()});
            if (saved)
                setenv("ASAN_OPTIONS", previous.c_str(), 1);
            else
                unsetenv("ASAN_OPTIONS");
            ASSERT_EQ(r.exitCode, 0) << renderer << ": " << r.err;
        }
        CSurface a, b;
        CFile fa, fb;
        ASSERT_FALSE(fa.OpenNative(test::ShotPath(soft.Path(), 30)));
        ASSERT_FALSE(fb.OpenNative(test::ShotPath(gpu.Path(), 30)));
        ASSERT_FALSE(CPng().Load(a, fa));
        ASSERT_FALSE(CPng().Load(b, fb));
        int largest = 0;
        // Inside the pictures, away from the edges that the two renderers resample differently.
        for (const auto& [x, y] :
             {std::pair{160, 60}, {160, 180}, {25, 25}, {25, 38}, {216, 24}, {160, 10}}) {
            const uint32_t p = uint32_t(a.GetPixel(x, y)), q = uint32_t(b.GetPixel(x, y));
            for (int c = 0; c < 24; c += 8)
                largest = std::max(largest, std::abs(int((p >> c) & 255) - int((q >> c) & 255)));
        }
        EXPECT_LE(largest, 3);
    }
}

}  // namespace
}  // namespace velmora
