// A frame redraws only what changed since the last one; these runs take a
// picture of every frame twice, once drawn that way and once with
// -fullredraw (every frame composited whole), and want the same bytes: over
// the scenes of the golden tests, and over random sequences of layer, tween
// and transition tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs the game both ways with a picture of every frame and reports the
// first frame whose pictures differ.
void ExpectSameAsFullRedraw(const std::string& game, int frames, const std::string& inputFile = "",
                            int every = 1) {
    std::string list;
    for (int f = 0; f < frames; f += every) list += (f ? "," : "") + std::to_string(f);
    test::CTempDir incremental, full;
    auto run = [&](const std::string& dir, bool whole) {
        std::vector<std::string> extra = {"-shots", list, "-shotdir", dir};
        if (!inputFile.empty()) extra.insert(extra.end(), {"-input", inputFile});
        if (whole) extra.push_back("-fullredraw");
        return test::RunGame(game, frames, extra);
    };
    const auto a = run(incremental.Path(), false);
    const auto b = run(full.Path(), true);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    for (int f = 0; f < frames; f += every) {
        const std::string mine = ReadBytes(test::ShotPath(incremental.Path(), f));
        const std::string whole = ReadBytes(test::ShotPath(full.Path(), f));
        if (mine.empty() && whole.empty()) continue;  // the game ended before this frame
        ASSERT_EQ(mine, whole) << game << ": frame " << f << " differs from a full redraw";
    }
}

// The games of the golden tests, with their frame counts and input replays.
TEST(IncrementalRedraw, GoldenScenesMatchAFullRedraw) {
    struct SCase {
        const char* game;
        int frames;
        const char* input;
    };
    const SCase cases[] = {
        {"layerscene", 31, ""},   {"tweenscene", 121, ""},
        {"crossfade", 62, ""},    {"rulewipe", 126, ""},
        {"transreplace", 81, ""}, {"transclick", 150, "20 click 5 5\n80 click 5 5\n100 click 5 5\n"},
        {"anime", 43, ""},        {"hidefade", 180, ""},
        {"layered", 5, ""},       {"messages", 120, "10 click 5 5\n"},
        {"reveal", 120, ""},      {"pointer", 90, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.game);
        test::CTempDir dir;
        std::string input;
        if (*c.input) {
            input = dir.Path() + "/input.txt";
            std::ofstream(input) << c.input;
        }
        ExpectSameAsFullRedraw(test::SourcePath(std::string("tests/games/") + c.game), c.frames, input);
    }
}

// The demo from its movie through the title, the settings, the name dialog,
// the wipe into the scene, the text and its click-wait star, the backlog
// and the save screen; stale pixels would last into the later pictures.
TEST(IncrementalRedraw, TheDemoMatchesAFullRedraw) {
    test::CTempDir dir;
    const std::string input = dir.Path() + "/input.txt";
    std::ofstream(input) << "1 click 5 5\n100 click 370 588\n175 text ミナ\n200 key 13\n670 click 640 360\n"
                            "900 wheel 1\n960 wheel -1\n1000 wheel -1\n1060 key 27\n";
    ExpectSameAsFullRedraw(DEMO_GAME_DIR, 1200, input, 20);
}

// A scene of solid layers, some with alpha, moved, turned, scaled, faded,
// hidden, deleted and recreated at random, shown by flips and cross-fades.
std::string RandomScene(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* colours[] = {"0xFF0000", "0x00FF00", "0x0000FF", "0x80FFFFFF", "0x40FF8000", "0xC000FFFF"};
    const char* params[] = {"left", "top", "alpha", "rotate", "xscale", "yscale"};
    std::ostringstream s;
    s << "[lyc id=bg width=96 height=64 color=0x202040]\n";
    for (int step = 0; step < 40; ++step) {
        const std::string id = "L" + std::to_string(pick(0, 5));
        switch (pick(0, 9)) {
            case 0:
            case 1:
                s << "[lyc id=" << id << " width=" << pick(4, 40) << " height=" << pick(4, 30)
                  << " color=" << colours[pick(0, 5)] << "]\n";
                break;
            case 2:
            case 3:
                s << "[lyprop id=" << id << " left=" << pick(-10, 90) << " top=" << pick(-10, 60)
                  << " alpha=" << pick(0, 255) << " visible=" << (pick(0, 4) ? 1 : 0)
                  << " layermode=" << pick(0, 2) << "]\n";
                break;
            case 4:
                s << "[lyprop id=" << id << " rotate=" << pick(0, 359) << " xscale=" << pick(50, 200)
                  << " yscale=" << pick(50, 200) << " anchorx=" << pick(0, 20) << " anchory=" << pick(0, 20)
                  << "]\n";
                break;
            case 5:
            case 6: {
                const char* param = params[pick(0, 5)];
                const int from = param[0] == 'a' ? pick(0, 255) : pick(0, 100);
                const int to = param[0] == 'a' ? pick(0, 255) : pick(0, 150);
                s << "[lytween id=" << id << " param=" << param << " from=" << from << " to=" << to
                  << " time=" << pick(50, 600) << (pick(0, 3) ? "" : " loop=-1") << "]\n";
                break;
            }
            case 7:
                s << "[lydel id=" << id << "]\n";
                break;
            case 8:
                s << "[trans type=1 time=" << pick(0, 400) << "]\n";
                break;
            default:
                s << "[flip]\n";
                break;
        }
        if (pick(0, 2) == 0) s << "[flip]\n[wait time=" << pick(16, 200) << "]\n";
    }
    s << "[flip]\n[wait time=100000]\n";
    return s.str();
}

TEST(IncrementalRedraw, RandomLayerAndTweenSequencesMatchAFullRedraw) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::CTempDir game;
        std::ofstream(game.Path() + "/system.ini") << "[WINDOWS]\nWIDTH=96\nHEIGHT=64\nCHARSET=UTF-8\n";
        std::ofstream(game.Path() + "/main.iet") << RandomScene(seed);
        ExpectSameAsFullRedraw(game.Path(), 240);
    }
}

}  // namespace
}  // namespace velmora
