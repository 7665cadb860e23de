// Save files across runs of a game: the global files survive a restart, a
// damaged file is refused without changing the game (a damaged global file
// is kept aside, never overwritten), a load repairs positions that an
// edited script moved, auto-save writes at click waits, and the Lua hooks
// run around saving and loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class CSaveGame {
public:
    CSaveGame() {
        m_dir.Write("game/system.ini", "[WINDOWS]\nWIDTH=32\nHEIGHT=16\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    void Script(const std::string& text) { m_dir.Write("game/main.iet", text); }
    test::SGameResult Run(int frames, const std::string& input = "") {
        std::vector<std::string> args = {"-savedir", Saves()};
        if (!input.empty()) args.insert(args.end(), {"-input", m_dir.Write("input.txt", input)});
        return test::RunGame(m_dir / "game", frames, args);
    }
    std::string Saves() const { return m_dir / "saves"; }
    std::string Save(const std::string& name) const { return m_dir / ("saves/" + name); }
    void Replace(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(Saves());
        m_dir.Write("saves/" + name, bytes);
    }

private:
    test::CTempDir m_dir;
};

TEST(SaveFiles, GameWideAndSystemVariablesSurviveARestart) {
    CSaveGame game;
    game.Script(
        "[var name=f.before data=$g.count]\n"
        "[var name=g.count data=\"$g.count+1\"]\n"
        "[var name=s.textspeed data=\"$s.textspeed+10\"]\n");
    for (int run = 1; run <= 3; ++run) {
        const auto r = game.Run(3);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.Var("g.count"), std::to_string(run));
        EXPECT_EQ(r.Var("s.textspeed"), std::to_string(run * 10));
        EXPECT_EQ(r.log, std::vector<std::string>());
    }
    EXPECT_TRUE(test::FileExists(game.Save("saveg.dat")));
    EXPECT_TRUE(test::FileExists(game.Save("system.dat")));
}

// A slot save that cannot be read whole is refused with a message; the
// game goes on as it was, and the script hears of it in s.result.
TEST(SaveFiles, DamagedSlotSavesAreRefusedAndChangeNothing) {
    CSaveGame game;
    game.Script(
        "[if estimate=\"$g.made!=1\"][var name=g.made data=1][var name=f.from data=save]"
        "[save file=s01.dat][exit][/if]\n"
        "[var name=f.from data=start]\n"
        "[var name=s.result data=\"\"]\n"
        "[load file=s01.dat]\n"
        "[var name=f.after data=1]\n");
    ASSERT_EQ(game.Run(3).exitCode, 0);
    const std::string good = test::ReadFile(game.Save("s01.dat"));
    ASSERT_GT(good.size(), 40u);
    {
        // The good save loads: back at its tag, with its variables.
        const auto r = game.Run(3);
        EXPECT_EQ(r.Var("f.from"), "save");
        EXPECT_EQ(r.log, std::vector<std::string>());
    }
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    std::string version = good;
    version[4] = char(0xD0);  // 2000
    version[5] = char(0x07);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"a flipped bit", flipped},
        {"a foreign file", "\x89PNG\r\n\x1a\n" + std::string(64, 'x')},
        {"a newer version", version},
        {"an empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        game.Replace("s01.dat", c.bytes);
        const auto r = game.Run(3);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.Var("f.from"), "start");
        EXPECT_EQ(r.Var("f.after"), "1");
        const std::string message =
            "セーブデータを読み込めませんでした。(s01.dat: "
            "壊れているか、このエンジンのセーブデータではありません)";
        EXPECT_TRUE(r.LogHas("main.iet(4): [load] " + message)) << testing::PrintToString(r.log);
        EXPECT_EQ(r.Var("s.result"), message);
        EXPECT_EQ(test::ReadFile(game.Save("s01.dat")), c.bytes) << "the file is left as it was";
    }
    // No file at all: nothing happens and nothing is said.
    std::filesystem::remove(game.Save("s01.dat"));
    const auto r = game.Run(3);
    EXPECT_EQ(r.Var("f.from"), "start");
    EXPECT_EQ(r.log, std::vector<std::string>());
}

// A damaged saveg.dat is kept as saveg.dat.broken (never overwritten by the
// next write); system.dat still loads.
TEST(SaveFiles, ADamagedGlobalFileIsKeptAside) {
    CSaveGame game;
    game.Script("[var name=g.count data=\"$g.count+1\"]\n[var name=s.kept data=\"$s.kept+1\"]\n");
    ASSERT_EQ(game.Run(3).exitCode, 0);
    const std::string global = test::ReadFile(game.Save("saveg.dat"));
    const std::string damaged = global.substr(0, global.size() - 3);
    game.Replace("saveg.dat", damaged);
    const auto r = game.Run(3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("g.count"), "1");  // started over
    EXPECT_EQ(r.Var("s.kept"), "2");
    EXPECT_TRUE(
        r.LogHas("セーブデータが壊れているため読み込まず、別名で残しました。(saveg.dat -> saveg.dat.broken)"))
        << testing::PrintToString(r.log);
    EXPECT_EQ(test::ReadFile(game.Save("saveg.dat.broken")), damaged);
    EXPECT_TRUE(test::FileExists(game.Save("saveg.dat")));
}

// A save made, then the script edited: tags added on a line before the
// saved position move it, and the load finds its tag again; lines inserted
// before it change its line, and the load says it could not repair it.
TEST(SaveFiles, ALoadRepairsPositionsThatAnEditedScriptMoved) {
    const std::string load = "[if estimate=\"$g.saved==1\"][load file=s.dat][/if]\n";
    const std::string saveAndWait =
        "[var name=g.saved data=1][save file=s.dat]\n"
        "[var name=f.mark data=\"$f.mark+1\"]\n"
        "[@]\n";
    CSaveGame game;
    game.Script(load + "[var name=f.a data=1]\n" + saveAndWait);
    ASSERT_EQ(game.Run(3).exitCode, 0);
    {
        // Unchanged: the load continues right after the save.
        const auto r = game.Run(3);
        EXPECT_EQ(r.Var("f.mark"), "1");
        EXPECT_EQ(r.log, std::vector<std::string>());
    }
    game.Script(load + "[var name=f.a data=1][var name=f.b data=2][var name=f.c data=3]\n" + saveAndWait);
    {
        const auto r = game.Run(3);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.log.size(), 1u) << testing::PrintToString(r.log);
        const std::string prefix = "ロードデータを自己修復しました file:main.iet index:";
        ASSERT_EQ(r.log[0].rfind(prefix, 0), 0u) << r.log[0];
        int from = 0, to = 0;
        ASSERT_EQ(std::sscanf(r.log[0].c_str() + prefix.size(), "%d->%d", &from, &to), 2) << r.log[0];
        EXPECT_EQ(to, from + 2);
        EXPECT_EQ(r.Var("f.mark"), "1");  // the tag after the save, found again
        EXPECT_EQ(r.Var("f.b"), "<unset>");
    }
    game.Script(load + "\n[var name=f.a data=1]\n" + saveAndWait);
    {
        const auto r = game.Run(3);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.log.size(), 1u) << testing::PrintToString(r.log);
        EXPECT_EQ(r.log[0].rfind("ロードデータの自己修復に失敗しました file:main.iet index:", 0), 0u)
            << r.log[0];
    }
}

// Auto-save mode 2 writes autosave.dat at a click wait, but not while
// skipping; mode 0 leaves the exit save to the global files.
TEST(SaveFiles, AutoSaveModeTwoSavesAtClickWaitsUnlessSkipping) {
    CSaveGame game;
    game.Script(
        "[skip allow=1]\n"
        "[autosave allow=2]\n"
        "[var name=f.page data=1]\n"
        "[@]\n"
        "[autosave allow=0]\n"
        "[var name=f.done data=1]\n"
        "[@]\n");
    auto r = game.Run(5, "2 click 1 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.done"), "1");
    EXPECT_TRUE(test::FileExists(game.Save("autosave.dat")));

    std::filesystem::remove(game.Save("autosave.dat"));
    r = game.Run(5, "0 down 17\n");  // control skip from the start
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.done"), "1");
    EXPECT_FALSE(test::FileExists(game.Save("autosave.dat")));
}

TEST(SaveFiles, LuaHooksRunAroundSavingAndLoading) {
    CSaveGame game;
    // The hooks are set by a Lua call before the save.
    game.Script(
        "[lua]\n"
        "function hook(e) e:setEventHandler{onSave = \"saved\", onLoad = \"loaded\"} end\n"
        "function saved(e, p) e:tag{\"var\", name = \"g.savedas\", data = p.file} end\n"
        "function loaded(e, p) e:tag{\"var\", name = \"g.loadedfrom\", data = p.file} end\n"
        "[/lua]\n"
        "[calllua function=hook]\n"
        "[if estimate=\"$g.round!=1\"][var name=g.round data=1][save file=h.dat][/if]\n"
        "[if estimate=\"$g.round==1\"][var name=g.round data=2][load file=h.dat][/if]\n"
        "[var name=f.end data=1]\n");
    const auto r = game.Run(3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("g.savedas"), "h.dat");
    EXPECT_EQ(r.Var("g.loadedfrom"), "h.dat");
    EXPECT_EQ(r.Var("f.end"), "1");
    EXPECT_EQ(r.log, std::vector<std::string>());
}

// A script that loads in a loop goes on one load a frame: the game keeps
// running and closes when asked.
TEST(SaveFiles, ALoadInALoopTakesAFrameEach) {
    CSaveGame game;
    game.Script(
        "[save file=l.dat]\n"
        "[var name=g.loads data=\"$g.loads+1\"]\n"
        "[load file=l.dat]\n");
    const auto r = game.Run(10);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("g.loads"), "10");
    EXPECT_EQ(r.log, std::vector<std::string>());
}

}  // namespace
}  // namespace velmora
