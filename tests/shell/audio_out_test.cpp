// The engine opens its sound output once at start-up; a headless run writes
// the mixed output of its virtual time with -audioout, the same every run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"
#include "support/xvfb.h"

namespace velmora {
namespace {

TEST(AudioOut, AHeadlessRunWritesItsVirtualTimeAsTheSameWaveFileEveryTime) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");
    // Waits longer than the run, so that the game does not end before it.
    game.Write("main.iet", "[wait time=5000]\n");
    std::string first;
    for (const char* name : {"a.wav", "b.wav"}) {
        const auto r =
            test::RunProcess(test::BuiltProgram("velmora"),
                             {"-game", game.Path(), "-headless", "-frames", "61", "-audioout", game / name});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string wav = test::ReadFile(game / name);
        // Frame 60 runs at 2000 ms: one second of 16-bit stereo after the
        // header. No sound plays yet, so it is silent.
        ASSERT_EQ(wav.size(), 44u + 44100 * 4);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(44), std::string(44100 * 4, '\0'));
        if (first.empty())
            first = wav;
        else
            EXPECT_EQ(wav, first);
    }
}

TEST(AudioOut, OnlyAHeadlessRunCanRecord) {
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");
    game.Write("main.iet", "hello\n");
    const auto r = test::RunProcess(test::BuiltProgram("velmora"),
                                    {"-game", game.Path(), "-frames", "1", "-audioout", game / "out.wav"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "velmora: -audioout needs -headless\n");
    EXPECT_FALSE(test::FileExists(game / "out.wav"));
}

TEST(AudioOut, AWindowWithoutAnAudioDevicePlaysSilentlyAndSaysSoOnce) {
    if (const std::string& problem = test::XvfbDisplayProblem(); !problem.empty()) GTEST_SKIP() << problem;
    test::CTempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\n");
    game.Write("main.iet", "[wait time=5000]\n");
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // A failed audio start leaves a few allocations of the system's libraries
    // that LeakSanitizer cannot name once those libraries are unloaded, so
    // no suppression can match them; this run is about the message.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string previous = asan ? asan : "";
    setenv("ASAN_OPTIONS", (previous.empty() ? "" : previous + ":") .append("detect_leaks=0").c_str(), 1);
    const auto r = test::RunProcess(test::BuiltProgram("velmora"),
                                    {"-game", game.Path(), "-renderer", "soft", "-frames", "30"});
    if (asan)
        setenv("ASAN_OPTIONS", previous.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string line = "velmora: no audio device (";
    const size_t at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("), playing without sound\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora
