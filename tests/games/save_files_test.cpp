// Save files across runs of a game: the global files survive a restart, a
// damaged file is refused without changing the game (a damaged global file
// is kept aside, never overwritten), a load repairs positions that an
// edited script moved, auto-save writes at click waits, and the Lua hooks
// run around saving and loading.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "save/save_container.h"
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

// The slot's serializer data with one key-table offset of its layout-0
// table moved by delta (its last 4 bytes locate the table: a count of
// objects, then per object its identity, its entry count and its entries
// of key and offset). Empty when the slot has no such entry.
std::string MoveKeyOffset(const std::string& data, size_t pick, int delta) {
    auto u32 = [&data](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    };
    std::vector<size_t> offsets;  // where each entry's offset is stored
    size_t at = u32(data.size() - 4);
    const uint32_t objects = u32(at);
    at += 4;
    for (uint32_t i = 0; i < objects; ++i) {
        const uint32_t entries = u32(at + 4);
        at += 8;
        for (uint32_t e = 0; e < entries; ++e, at += 8) offsets.push_back(at + 4);
    }
    if (offsets.empty()) return "";
    std::string out = data;
    const size_t where = offsets[pick % offsets.size()];
    const uint32_t moved = u32(where) + uint32_t(delta);
    std::memcpy(out.data() + where, &moved, 4);
    return out;
}

// Damage a well-formed slot in many ways (a key-table offset moved, a byte
// of the values or of the table changed, then packed again so the container
// is whole): each load either takes the slot or leaves the game exactly as
// it was (its variables, its position after the load tag) with the reason
// in the log and in s.result; never a half-loaded or restarted game.
TEST(SaveFiles, ARandomlyDamagedSlotLoadsWholeOrChangesNothing) {
    CSaveGame game;
    game.Script(
        "[if estimate=\"$g.made!=1\"][var name=g.made data=1][var name=f.from data=save]"
        "[var name=f.list data=\"a b c\"][lyc id=a width=4 height=4 color=0xff0000]"
        "[macroadd file=main.iet][save file=s01.dat][exit][/if]\n"
        "[var name=f.from data=start][var name=f.keep data=kept][var name=t.keep data=temporary]"
        "[var name=f.number data=\"$f.number+5\"][lyc id=b width=2 height=2 color=0xff]\n"
        "[var name=s.result data=\"\"]\n"
        "[load file=s01.dat]\n"
        "[var name=f.after data=1][var name=f.layers system=get_layer_info][var name=f.sum "
        "data=\"$f.number+1\"]\n");
    ASSERT_EQ(game.Run(3).exitCode, 0);
    const std::string good = test::ReadFile(game.Save("s01.dat"));
    CSaveContainer::SContent content;
    ASSERT_FALSE(CSaveContainer::Decode(reinterpret_cast<const uint8_t*>(good.data()), good.size(), content));
    const std::string data = content.data.ToString();
    uint32_t tableStart = 0;
    std::memcpy(&tableStart, data.data() + data.size() - 4, 4);

    const std::string message =
        "セーブデータを読み込めませんでした。(s01.dat: "
        "壊れているか、このエンジンのセーブデータではありません)";
    std::mt19937 random(38);
    int refused = 0, loaded = 0;
    for (int round = 0; round < 60; ++round) {
        std::string damaged;
        const char* what = "";
        if (round % 3 == 0) {
            what = "a key offset moved";
            int delta = int(random() % 17) - 8;
            damaged = MoveKeyOffset(data, random(), delta ? delta : 1);
        } else {
            what = round % 3 == 1 ? "a value byte changed" : "a table byte changed";
            damaged = data;
            const size_t from = round % 3 == 1 ? 0 : tableStart;
            const size_t to = round % 3 == 1 ? tableStart : data.size();
            damaged[from + random() % (to - from)] ^= char(1 + random() % 255);
        }
        std::vector<uint8_t> file;
        ASSERT_FALSE(
            CSaveContainer::Encode(CSaveContainer::KIND_SLOT, CMemory(damaged.data(), damaged.size()), file));
        game.Replace("s01.dat", std::string(file.begin(), file.end()));
        SCOPED_TRACE(std::string(what) + ", round " + std::to_string(round));
        const auto r = game.Run(3);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (r.LogHas("main.iet(4): [load] " + message)) {
            ++refused;
            EXPECT_EQ(r.log, std::vector<std::string>{"main.iet(4): [load] " + message});
            EXPECT_EQ(r.Var("f.from"), "start");
            EXPECT_EQ(r.Var("f.keep"), "kept");
            EXPECT_EQ(r.Var("t.keep"), "temporary");
            EXPECT_EQ(r.Var("f.sum"), "6");
            EXPECT_EQ(r.Var("f.after"), "1");
            EXPECT_EQ(r.Var("s.result"), message);
            EXPECT_EQ(r.Var("f.layers.size"), "1");
            EXPECT_EQ(r.Var("f.layers.0.id"), "b");
        } else {
            // Taken: the save's game goes on, after its save tag.
            ++loaded;
            EXPECT_EQ(r.Var("f.keep"), "<unset>") << testing::PrintToString(r.log);
            EXPECT_EQ(r.Var("f.after"), "<unset>");
            EXPECT_EQ(r.Var("s.result"), "");
        }
    }
    std::printf("damaged slots: %d refused, %d loaded\n", refused, loaded);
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

    // A later damage keeps its copy beside the first.
    const std::string again = "BOWG" + std::string(20, 'x');
    game.Replace("saveg.dat", again);
    const auto second = game.Run(3);
    EXPECT_TRUE(second.LogHas(
        "セーブデータが壊れているため読み込まず、別名で残しました。(saveg.dat -> saveg.dat.broken.1)"))
        << testing::PrintToString(second.log);
    EXPECT_EQ(test::ReadFile(game.Save("saveg.dat.broken")), damaged);
    EXPECT_EQ(test::ReadFile(game.Save("saveg.dat.broken.1")), again);
}

// Temporary files that writes of ended processes left (NAME.tmp-PID-N) are
// removed at start; a running process's, and files of other names, stay.
TEST(SaveFiles, TemporaryFilesOfEndedProcessesAreRemovedAtStart) {
    CSaveGame game;
    game.Script("[var name=f.done data=1]\n");
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    const std::string dead = std::to_string(ended), live = std::to_string(getpid());
    const std::vector<std::string> removed = {"s01.dat.tmp-" + dead + "-0", "saveg.dat.tmp-" + dead + "-3"};
    const std::vector<std::string> kept = {"s01.dat.tmp-" + live + "-0", "notes.tmp-x-0",
                                           "s01.dat.tmp-" + dead, ".tmp-" + dead + "-0", "s01.dat"};
    for (const auto& name : removed) game.Replace(name, "half");
    for (const auto& name : kept) game.Replace(name, "kept");
    const auto r = game.Run(3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Var("f.done"), "1");
    for (const auto& name : removed) EXPECT_FALSE(test::FileExists(game.Save(name))) << name;
    for (const auto& name : kept) EXPECT_EQ(test::ReadFile(game.Save(name)), "kept") << name;
}

// A slot never takes the name of the engine's own files, and never lands
// outside the save folder through a link inside it; loads through such a
// link are refused too.
TEST(SaveFiles, SlotsUnderEngineNamesOrThroughLinksOutAreRefused) {
    test::CTempDir outside;
    CSaveGame game;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[save file=saveg.dat]", "saveg.dat: エンジンが使うファイルの名前です"},
        {"[save file=system.dat]", "system.dat: エンジンが使うファイルの名前です"},
        {"[save file=sub/../saveg.dat]", "sub\\..\\saveg.dat: エンジンが使うファイルの名前です"},
        {"[save file=SYSTEM.dat]", ""},
        {"[save file=saveg.dat.broken]", "saveg.dat.broken: エンジンが使うファイルの名前です"},
        {"[save file=s01.dat.tmp-1-0]", "s01.dat.tmp-1-0: エンジンが使うファイルの名前です"},
        {"[save file=out/s.dat]", "out\\s.dat: リンクの先がセーブフォルダーの外です"},
        {"[save file=link.dat]", "link.dat: リンクの先がセーブフォルダーの外です"},
        {"[save file=in/s.dat]", ""},
        {"[load file=out/old.dat]", "out\\old.dat: リンクの先がセーブフォルダーの外です"},
    };
    std::string script = "[var name=g.mark data=1]\n";
    for (const auto& [tag, why] : cases) script += tag + "\n";
    game.Script(script);
    std::filesystem::create_directories(game.Save("inner"));
    std::filesystem::create_directory_symlink(outside.Path(), game.Save("out"));
    std::filesystem::create_directory_symlink(game.Save("inner"), game.Save("in"));
    outside.Write("target.dat", "outside");
    std::filesystem::create_symlink(outside / "target.dat", game.Save("link.dat"));
    {
        // A save in the outside folder to load through the link.
        std::vector<uint8_t> file;
        ASSERT_FALSE(CSaveContainer::Encode(CSaveContainer::KIND_SLOT, CMemory("x", 1), file));
        outside.Write("old.dat", std::string(file.begin(), file.end()));
    }
    const auto r = game.Run(3);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t refused = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [tag, why] = cases[i];
        if (why.empty()) continue;
        ++refused;
        const std::string name = tag.substr(1, tag.find(' ') - 1);
        const char* message = name == "save" ? "セーブデータを書き込めませんでした。("
                                             : "セーブデータを読み込めませんでした。(";
        EXPECT_TRUE(
            r.LogHas("main.iet(" + std::to_string(i + 2) + "): [" + name + "] " + message + why + ")"))
            << tag << "\n"
            << testing::PrintToString(r.log);
    }
    EXPECT_EQ(r.log.size(), refused) << testing::PrintToString(r.log);
    // The global files are the engine's, written at the exit.
    EXPECT_EQ(test::ReadFile(game.Save("saveg.dat")).substr(0, 4), "BOWG");
    EXPECT_EQ(test::ReadFile(game.Save("system.dat")).substr(0, 4), "BOWX");
    EXPECT_FALSE(test::FileExists(game.Save("saveg.dat.broken")));
    EXPECT_EQ(test::ReadFile(outside / "target.dat"), "outside");
    EXPECT_FALSE(test::FileExists(outside / "s.dat"));
    EXPECT_TRUE(test::FileExists(game.Save("inner/s.dat")));
    EXPECT_TRUE(test::FileExists(game.Save("SYSTEM.dat")));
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
