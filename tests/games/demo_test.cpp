// The bundled demo game, as built and packed: it boots from its archive alone,
// plays its opening movie (which a click skips), shows its title menu, keeps
// its settings, asks the player's name, saves and loads from its save screen
// and by its quick keys, and reaches its closing page by clicks, by auto
// mode and by both skips, without a script error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/golden.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// The demo's archive in a directory of its own, so that nothing the engine
// writes beside the game and no loose file changes what is read.
class CDemoGame {
public:
    CDemoGame() { std::filesystem::copy_file(std::string(DEMO_GAME_DIR) + "/root.pfs", m_dir / "root.pfs"); }
    const std::string& Dir() const { return m_dir.Path(); }
    // With skipOpening, a click in frame 1 skips the opening movie, so the
    // title starts in frame 1.
    test::SGameResult Play(int frames, const std::string& input, const std::vector<std::string>& extra = {},
                           bool skipOpening = true) const {
        const std::string skip = skipOpening ? "1 click 5 5\n" : "";
        std::vector<std::string> args = {"-input", m_io.Write("input.txt", skip + input)};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::RunGame(Dir(), frames, args);
    }

private:
    test::CTempDir m_dir, m_io;
};

int Red(uint32_t p) {
    return (p >> 16) & 0xFF;
}
int Green(uint32_t p) {
    return (p >> 8) & 0xFF;
}
int Blue(uint32_t p) {
    return p & 0xFF;
}

TEST(DemoGame, BootsFromItsArchiveAndWaitsAtTheTitle) {
    CDemoGame game;
    const auto entries =
        test::RunProcess(test::BuiltProgram("velmora-pack"), {"list", game.Dir() + "/root.pfs"});
    ASSERT_EQ(entries.exitCode, 0) << entries.err;
    for (const char* name :
         {"main.iet",      "system.ini",      "bg.png",     "button.png",       "button_hover.png",
          "chara.png",     "chara_blink.png", "glyph.png",  "knob.png",         "nameplate.png",
          "panel.png",     "title.png",       "track.png",  "window.png",       "wipe.png",
          "title_a.ogg",   "title_b.ogg",     "night.ogg",  "click.ogg",        "hover.ogg",
          "aoi_01.ogg",    "aoi_02.ogg",      "aoi_03.ogg", "aoi_04.ogg",       "opening.mp4",
          "fireflies.mja", "saveload.iet",    "slot.png",   "small_button.png", "small_button_hover.png"})
        EXPECT_NE(entries.out.find(std::string(name) + "\t"), std::string::npos) << name;

    test::CTempDir shots;
    const auto run = game.Play(400, "", {"-shots", "1,150,399", "-shotdir", shots.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.Var("f.title"), "1");
    EXPECT_EQ(run.Var("f.scene"), "<unset>");  // the title menu waits for a choice
    // The demo logs level 1 only: script errors.
    EXPECT_EQ(run.log, std::vector<std::string>());
    // Black before the title fades in; then the title's moon (from title.png
    // in the archive) glows below the band.
    EXPECT_EQ(test::ShotPixel(shots.Path(), 1, 640, 560), 0u);
    const uint32_t moon = test::ShotPixel(shots.Path(), 399, 640, 560);
    EXPECT_GT(Red(moon), 200);
    EXPECT_GT(Green(moon), 200);
}

// The opening movie, left to play: a moon rises over the hill to a chime (in
// the archive, drawn over the whole window, its sound in -audioout); the
// title follows by itself.
TEST(DemoGame, PlaysItsOpeningMovieThenTheTitle) {
    CDemoGame game;
    test::CTempDir shots;
    const std::string wav = shots / "sound.wav";
    const auto run =
        game.Play(200, "", {"-shots", "60,199", "-shotdir", shots.Path(), "-audioout", wav}, false);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.Var("f.title"), "1");
    EXPECT_EQ(run.log, std::vector<std::string>());
    // One second in, the moon (drawn at 480 x 270, scaled to the window) is up.
    const uint32_t moon = test::ShotPixel(shots.Path(), 60, 800, 392);
    EXPECT_GT(Red(moon), 200);
    EXPECT_GT(Blue(moon), 180);
    // The chime rings while the movie plays.
    const std::string sound = test::ReadFile(wav);
    ASSERT_GT(sound.size(), 44u + 176400u);
    double sum = 0;
    for (size_t i = 44 + 52920; i < 44 + 176400; i += 2) {
        const int16_t v = int16_t(uint8_t(sound[i]) | uint8_t(sound[i + 1]) << 8);
        sum += double(v) * v;
    }
    EXPECT_GT(sum / (176400 - 52920) * 2, 300.0 * 300.0);
}

// The menu with the mouse alone: a button lights up under the pointer; the
// settings' sliders write the text speed and the music volume; Back returns
// to the menu, whose Quit ends the game.
TEST(DemoGame, MenuAndSettingsByMouse) {
    CDemoGame game;
    test::CTempDir shots;
    const auto run = game.Play(600,
                               "100 move 300 575\n"  // onto Start, beside its label
                               "130 move 10 10\n"
                               // Settings; the text-speed knob dragged to 87, the music's past its start.
                               "170 click 640 588\n"
                               "200 move 740 257\n201 down 1\n202 move 940 257\n204 up 1\n"
                               "210 move 750 337\n211 down 1\n212 move 600 337\n214 up 1\n"
                               "230 click 640 518\n"   // Back
                               "260 click 910 588\n",  // Quit
                               {"-shots", "125,165,225", "-shotdir", shots.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.Var("f.textspeed"), "87");
    EXPECT_EQ(run.Var("s.bgmvol"), "0");
    EXPECT_EQ(run.Var("s.sevol"), "1000");
    EXPECT_EQ(run.Var("f.scene"), "<unset>");
    EXPECT_EQ(run.log, std::vector<std::string>());
    const uint32_t lit = test::ShotPixel(shots.Path(), 125, 300, 575);
    const uint32_t dim = test::ShotPixel(shots.Path(), 165, 300, 575);
    EXPECT_GT(Red(lit), Red(dim) + 30);
    // The settings panel covers the moon.
    EXPECT_LT(Red(test::ShotPixel(shots.Path(), 225, 640, 440)), 100);
}

// The mean square of the left channel over frames [from, to) of a
// -audioout recording.
double Loudness(const std::string& wav, int from, int to) {
    const std::string bytes = test::ReadFile(wav);
    const auto at = [](int frame) { return size_t(44 + 4 * (size_t(frame) * 1000 / 60 * 441 / 10)); };
    double sum = 0;
    size_t count = 0;
    for (size_t i = at(from); i + 1 < bytes.size() && i < at(to); i += 4, ++count) {
        const double v = int16_t(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        sum += v * v;
    }
    return count ? sum / double(count) : 0;
}

// Wheel up on the second page opens the backlog on the first over a dimmed
// scene; a click on its voiced words plays the voice again; wheel down past
// the newest page returns to the story, and the next turn reads on.
TEST(DemoGame, TheBacklogShowsTheFirstPageAndReplaysItsVoice) {
    CDemoGame game;
    test::CTempDir shots;
    const auto run =
        game.Play(1700,
                  "100 click 370 588\n175 text ミナ\n200 key 13\n670 click 640 360\n"
                  "1300 wheel 1\n1420 click 330 575\n1500 wheel -1\n1540 wheel -1\n",
                  {"-shots", "1290,1400,1600", "-shotdir", shots.Path(), "-audioout", shots / "out.wav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.log, std::vector<std::string>());
    EXPECT_EQ(run.Var("f.page1"), "1");
    EXPECT_EQ(run.Var("f.page2"), "1");  // the last wheel turn reads on
    EXPECT_EQ(run.Var("f.page3"), "<unset>");
    // The moon dims under the shade and comes back.
    const int before = Red(test::ShotPixel(shots.Path(), 1290, 990, 150));
    EXPECT_LT(Red(test::ShotPixel(shots.Path(), 1400, 990, 150)), before / 2);
    EXPECT_GT(Red(test::ShotPixel(shots.Path(), 1600, 990, 150)), before - 10);
    // The voice over the music is louder than the music alone.
    EXPECT_GT(Loudness(shots / "out.wav", 1425, 1465), 2 * Loudness(shots / "out.wav", 1380, 1420));
}

// Start and a name: the scene comes in through the rule-image wipe, its
// lower left first, and the girl blinks about 3.2 s after it was made.
TEST(DemoGame, TheSceneWipesInAndTheGirlBlinks) {
    CDemoGame game;
    test::CTempDir shots;
    const auto run = game.Play(400, "100 click 370 588\n175 text ミナ\n200 key 13\n",
                               {"-shots", "199,245,330,388,396", "-shotdir", shots.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.log, std::vector<std::string>());
    const std::string& d = shots.Path();
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 2) return false;
        return true;
    };
    // Half-way the lower left shows the scene (within the alpha routine's
    // rounding) while the upper right still shows the title.
    const uint32_t lowerLeft[] = {test::ShotPixel(d, 199, 40, 700), test::ShotPixel(d, 245, 40, 700),
                                  test::ShotPixel(d, 330, 40, 700)};
    const uint32_t upperRight[] = {test::ShotPixel(d, 199, 1240, 20), test::ShotPixel(d, 245, 1240, 20),
                                   test::ShotPixel(d, 330, 1240, 20)};
    EXPECT_FALSE(near(lowerLeft[0], lowerLeft[2]));
    EXPECT_TRUE(near(lowerLeft[1], lowerLeft[2]));
    EXPECT_FALSE(near(upperRight[0], upperRight[2]));
    EXPECT_EQ(upperRight[1], upperRight[0]);
    // Below her left pupil: the iris while the eyes are open, the lid's skin while shut.
    EXPECT_LT(Red(test::ShotPixel(d, 388, 720, 274)), 120);
    EXPECT_GT(Red(test::ShotPixel(d, 396, 720, 274)), 200);
}

// Pixels of a rectangle that are white text in one shot and not in the
// other (the fireflies that drift over it are never white); -1 when a shot
// cannot be read.
int DifferingText(const std::string& dir, int frameA, int frameB, int left, int top, int right, int bottom) {
    CSurface a, b;
    if (test::LoadPicture(test::ShotPath(dir, frameA), a) ||
        test::LoadPicture(test::ShotPath(dir, frameB), b))
        return -1;
    const auto white = [](uint32_t p) { return Red(p) > 200 && Green(p) > 200 && Blue(p) > 200; };
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += white(uint32_t(a.GetPixel(x, y))) != white(uint32_t(b.GetPixel(x, y)));
    return count;
}

// Start and a name, then the scene; page 1 has fully appeared by frame 600.
const char* const kToTheScene = "100 click 370 588\n175 text ミナ\n200 key 13\n";

// The save screen over page 1 (a right click): Save on slot 1 writes the
// slot, its thumbnail and its memory and goes back to the page. Read on to
// page 3, the screen (Escape) shows slot 1 with its thumbnail; its Load
// brings page 1 back through a cross-fade. A second run of the same game
// still knows the slot.
TEST(DemoGame, SavesIntoASlotAndLoadsItBack) {
    CDemoGame game;
    test::CTempDir shots;
    const auto run = game.Play(1400,
                               std::string(kToTheScene) +
                                   "600 down 2\n601 up 2\n"
                                   "640 click 936 130\n"  // Save of slot 1
                                   "700 click 640 360\n1000 click 640 360\n"
                                   "1100 key 27\n"
                                   "1160 click 936 170\n",  // Load of slot 1
                               {"-shots", "599,630,1150,1177,1300", "-shotdir", shots.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.log, std::vector<std::string>());
    // Back on page 1, as saved: the pages after it are unread again.
    EXPECT_EQ(run.Var("f.scene"), "1");
    EXPECT_EQ(run.Var("f.page1"), "<unset>");
    EXPECT_EQ(run.Var("f.page2"), "<unset>");
    EXPECT_EQ(run.Var("s.result"), "<unset>");
    EXPECT_TRUE(std::regex_match(run.Var("g.slot1.date"), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d)")))
        << run.Var("g.slot1.date");
    EXPECT_EQ(run.Var("g.slot1.text"), "「ミナさん、月影の庭へようこそ。」");
    for (const char* file : {"slot1.dat", "slot1.png", "saveg.dat"})
        EXPECT_TRUE(std::filesystem::exists(game.Dir() + "/" + file)) << file;
    EXPECT_FALSE(std::filesystem::exists(game.Dir() + "/slot2.dat"));

    const std::string& d = shots.Path();
    // The screen covers the moon; slot 1's thumbnail shows it small (the
    // scene at a tenth), slot 2's frame is empty.
    EXPECT_LT(Red(test::ShotPixel(d, 630, 990, 150)), 100);
    EXPECT_GT(Red(test::ShotPixel(d, 1150, 282 + 99, 114 + 15)), 150);
    EXPECT_LT(Red(test::ShotPixel(d, 1150, 282 + 99, 214 + 15)), 30);
    // The screen cross-fades into the loaded scene, whose first line is page
    // 1's as it was before the save (page 3's before the load).
    const int fading = Red(test::ShotPixel(d, 1177, 990, 150));
    EXPECT_GT(fading, 80);
    EXPECT_LT(fading, 200);
    EXPECT_GT(Red(test::ShotPixel(d, 1300, 990, 150)), 200);
    EXPECT_GT(DifferingText(d, 599, 1150, 112, 546, 1172, 600), 500);
    EXPECT_EQ(DifferingText(d, 599, 1300, 112, 546, 1172, 600), 0);

    // The slot's memory is game-wide: it outlives the run.
    const auto again = game.Play(700, std::string(kToTheScene) + "600 down 2\n601 up 2\n",
                                 {"-shots", "640", "-shotdir", shots.Path()});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.log, std::vector<std::string>());
    EXPECT_EQ(again.Var("g.slot1.text"), "「ミナさん、月影の庭へようこそ。」");
    EXPECT_GT(Red(test::ShotPixel(d, 640, 282 + 99, 114 + 15)), 150);
}

// F5 on page 2 saves the quick slot; read on to page 3, F9 loads it: page 2
// again, page 1 still read.
TEST(DemoGame, QuickSaveAndQuickLoadByKey) {
    CDemoGame game;
    const auto run = game.Play(1300, std::string(kToTheScene) +
                                         "670 click 640 360\n"
                                         "1000 key 116\n"  // F5
                                         "1010 click 640 360\n"
                                         "1200 key 120\n");  // F9
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.log, std::vector<std::string>());
    EXPECT_TRUE(std::filesystem::exists(game.Dir() + "/quick.dat"));
    EXPECT_EQ(run.Var("f.page1"), "1");
    EXPECT_EQ(run.Var("f.page2"), "<unset>");
}

struct SWayThrough {
    const char* name;
    const char* input;  // after Start and the name dialog (frames 100 to 200)
    int frames;
};

// Test listings name the way, not its bytes.
void PrintTo(const SWayThrough& way, std::ostream* out) {
    *out << way.name;
}

class DemoWayThrough : public ::testing::TestWithParam<SWayThrough> {};

TEST_P(DemoWayThrough, ReachesTheClosingPage) {
    CDemoGame game;
    test::CTempDir shots;
    // Start, then a name typed into the dialog and Enter once its first half second is over.
    const auto run = game.Play(
        GetParam().frames, std::string("100 click 370 588\n175 text ミナ\n200 key 13\n") + GetParam().input,
        {"-shots", "330", "-shotdir", shots.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.Var("f.scene"), "1");
    EXPECT_EQ(run.Var("f.player"), "ミナ");
    for (const char* page : {"f.page1", "f.page2", "f.page3", "f.finished"})
        EXPECT_EQ(run.Var(page), "1") << page;
    // The demo logs level 1 only: script errors.
    EXPECT_EQ(run.log, std::vector<std::string>());
    // The scene is up: the moon of bg.png, the girl's teal coat above the window.
    const uint32_t moon = test::ShotPixel(shots.Path(), 330, 990, 150);
    EXPECT_GT(Red(moon), 200);
    const uint32_t coat = test::ShotPixel(shots.Path(), 330, 690, 505);
    EXPECT_GT(Green(coat), Red(coat) + 30);
    EXPECT_GT(Blue(coat), Red(coat) + 30);
}

// Frames: the scene is built by frame ~270; text then takes up to four
// seconds to appear on a page, so clicks come eight seconds apart.
INSTANTIATE_TEST_SUITE_P(
    Demo, DemoWayThrough,
    ::testing::Values(SWayThrough{"Clicks",
                                  "670 click 640 360\n1170 click 640 360\n1670 click 640 360\n"
                                  "2170 click 640 360\n",
                                  2270},
                      // A (65) starts auto mode: every click wait ends by itself.
                      SWayThrough{"AutoMode", "370 key 65\n", 2270},
                      // Shift (16) starts command skip, which may pass unread text here.
                      SWayThrough{"CommandSkip", "370 key 16\n", 770},
                      // Ctrl (17) held skips everything up to the closing page.
                      SWayThrough{"ControlSkip", "370 down 17\n", 770}),
    [](const ::testing::TestParamInfo<SWayThrough>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
