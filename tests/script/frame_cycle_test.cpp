// The engine driven frame by frame without a window: the backlog's entry and
// exit, the call stack's limit, failed jumps, and the saved forms of the read
// record and the key configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "input/key_config.h"
#include "motion/tween.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "script/backlog_view.h"
#include "script/engine_log.h"
#include "script/engine_services.h"
#include "script/play_modes.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// Runs engines on a headless platform over a temporary game directory, with its own clock: m_now
// starts at 1000 and each Frame advances it by 16 before the engine's update.
class FrameCycleTest : public ::testing::Test {
protected:
    // The game folder holds the script and the saves.
    std::unique_ptr<CVelmora> Boot(const std::string& script, SGameConfig config = SGameConfig()) {
        // Each Boot rewrites main.iet, so engines booted in one test share the directory and see
        // the latest script.
        m_game.Write("main.iet", script);
        config.gameDataPath = config.saveDataPath = m_game.Path();
        auto engine = std::make_unique<CVelmora>(*m_platform, nullptr, nullptr, std::string(),
                                                 std::make_shared<CGameContext>(config));
        // Boot returns false on success; EXPECT is used rather than ASSERT because this helper
        // returns a value.
        EXPECT_FALSE(engine->Boot(false));
        return engine;
    }
    void Frame(CVelmora& engine) {
        // The platform's queue is polled into a list that is then dropped, and the engine updates
        // at the advanced time, for example 1016 on the first frame.
        std::vector<SWindowEvent> drained;
        m_platform->PollEvents(drained);
        engine.UpdateFrame(m_now += 16);
    }
    void Key(int key, bool down) {
        SWindowEvent e;
        e.type = down ? SWindowEvent::KeyDown : SWindowEvent::KeyUp;
        e.key = key;
        m_platform->InjectEvent(e);
    }
    // Press and release each get their own frame, so the key is seen down for one full update.
    void Tap(CVelmora& engine, int key) {
        Key(key, true);
        Frame(engine);
        Key(key, false);
        Frame(engine);
    }

    test::CTempDir m_game;
    std::shared_ptr<IPlatform> m_platform = CreateHeadlessPlatform();
    uint32_t m_now = 1000;
};

TEST_F(FrameCycleTest, BacklogOpensOnlyWithPagesAndClosesPastTheNewest) {
    // Two click waits: the first frame runs f.a and stops at the first [@].
    auto engine = Boot("[var name=f.a data=1][@][var name=f.b data=1][@]");
    engine->PlayModes().SetBacklogAllowed(true);
    Frame(*engine);
    ASSERT_EQ(engine->Executor().WaitReason(), CVelmora::WAIT_CLICK);
    Tap(*engine, 38);  // Up: no backlog yet, nothing changes
    EXPECT_EQ(engine->Executor().WaitReason(), CVelmora::WAIT_CLICK);

    // A backlog that records what the play modes ask of it.
    struct CBacklog : IBacklogView {
        std::vector<std::string> calls;
        bool OpenPaged(const std::string& id) override {
            calls.push_back("open " + id);
            // Returning false here leads to WAIT_BACKLOG below, so false reports the page as
            // opened.
            return false;
        }
        bool StepPage(bool older, bool newer) override {
            calls.push_back(std::string("step ") + (older ? "older" : newer ? "newer" : "none"));
            return newer;  // at the newest page, newer closes
        }
        void ClosePaged() override { calls.push_back("close"); }
    } backlog;
    const std::vector<std::string>& calls = backlog.calls;
    // Until this offer the engine has no backlog view, which is why the first Up did nothing.
    engine->Services().Offer<IBacklogView>(&backlog);
    Tap(*engine, 38);
    EXPECT_EQ(engine->Executor().WaitReason(), CVelmora::WAIT_BACKLOG);
    Tap(*engine, 40);  // Down at the newest page closes
    EXPECT_EQ(engine->Executor().WaitReason(), CVelmora::WAIT_CLICK);
    // Only the first and last calls are fixed; how many steps come between them is left open.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "open backlog");
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(engine->Variables().GetString("f.b"), "");  // the click wait is still there
}

// A stored handler that sets a variable: the tag it queues is a var tag.
CScriptBlock SetterHandler(const std::string& variable) {
    return CScriptBlock("handler", {{"handler", "var"}, {"name", variable}, {"data", "1"}}, 0);
}

TEST_F(FrameCycleTest, WindowButtonsAndModeHandlers) {
    auto engine = Boot("[hide][@][var name=f.after data=1]");
    Frame(*engine);
    EXPECT_FALSE(engine->PlayModes().WindowButton(0));  // no handler: the window closes
    engine->Executor().SetEventHandler("windowbutton", SetterHandler("f.button"));
    engine->Executor().SetEventHandler("hidein", SetterHandler("f.hidden"));
    engine->Executor().SetEventHandler("hideout", SetterHandler("f.shown"));
    // With a handler the button is taken, and the handler's tag runs on the next frame, hence the
    // Frame before the checks; the button number lands in s.status.windowbutton.
    EXPECT_TRUE(engine->PlayModes().WindowButton(2));
    Frame(*engine);
    EXPECT_EQ(engine->Variables().GetString("f.button"), "1");
    EXPECT_EQ(engine->Variables().GetInt("s.status.windowbutton"), 2);

    Tap(*engine, 32);  // Space hides the message window
    EXPECT_EQ(engine->Executor().WaitReason(), CVelmora::WAIT_HIDDEN);
    // The hidein handler runs one frame after hide mode starts.
    Frame(*engine);
    EXPECT_EQ(engine->Variables().GetString("f.hidden"), "1");
    EXPECT_TRUE(engine->PlayModes().WindowButton(0));  // the button first ends hide mode
    EXPECT_NE(engine->Executor().WaitReason(), CVelmora::WAIT_HIDDEN);
    // Likewise, hideout runs on the frame after the button ended hide mode.
    Frame(*engine);
    EXPECT_EQ(engine->Variables().GetString("f.shown"), "1");

    // Avoid mode decides by its rule: 0 swallows, 1 lets the window act.
    engine->PlayModes().SetAvoid("avoid.png", 0);
    engine->PlayModes().AvoidMode(true);
    // Reset to "0" so that a handler run would show as "1"; the Frame after rule 0 proves that
    // none ran.
    engine->Variables().SetString("f.button", "0");
    EXPECT_TRUE(engine->PlayModes().WindowButton(0));
    Frame(*engine);
    EXPECT_EQ(engine->Variables().GetString("f.button"), "0");
    engine->PlayModes().SetAvoid("avoid.png", 1);
    EXPECT_FALSE(engine->PlayModes().WindowButton(0));
    // Rule 2 returns true and also leaves avoid mode, as the last check shows.
    engine->PlayModes().SetAvoid("avoid.png", 2);
    EXPECT_TRUE(engine->PlayModes().WindowButton(0));
    EXPECT_FALSE(engine->PlayModes().IsAvoidMode());
}

// Collects the engine's log lines (debug level 1).
std::shared_ptr<std::vector<std::string>> CaptureLog(CVelmora& engine) {
    auto lines = std::make_shared<std::vector<std::string>>();
    engine.EngineLog().SetMode(1);
    engine.EngineLog().SetLevel(1);
    engine.EngineLog().SetFilter([lines](const std::string& line) {
        lines->push_back(line);
        return true;
    });
    return lines;
}

// Every way into a subroutine stops at the call stack's limit, with the error
// at the position of what asked for the call.
TEST_F(FrameCycleTest, EveryCallStopsAtTheCallStackLimit) {
    SGameConfig config;
    config.callStackLimit = 3;
    // macro.iet holds *deeper, whose body runs [deeper] again, so the nesting goes on until the
    // limit stops it.
    m_game.Write("macro.iet", "*deeper\n[deeper]\n[return]\n");
    m_game.Write("rclick.iet", "[return]\n");
    auto engine = Boot("[rclick allow=1]\n*r\n[call label=r]\n[@]\n", config);
    auto log = CaptureLog(*engine);
    const std::string full =
        "呼び出しの深さが上限に達したため、呼び出しは行われません。(system.ini の CALL_STACK_LIMIT: 3)";
    Frame(*engine);
    ASSERT_EQ(engine->Executor().WaitReason(), CVelmora::WAIT_CLICK);
    ASSERT_EQ(engine->Executor().CallStack().size(), 3u);
    // The six leading spaces come with three calls on the stack; the empty-stack log lines in
    // FailedJumpsNameWhatIsMissing have none.
    EXPECT_EQ(*log, std::vector<std::string>{"      main.iet(3): [call] " + full});

    struct {
        const char* way;
        std::function<void()> call;
        std::string line;
    } ways[] = {
        {"macro", [&] { engine->Executor().RunTag(CScriptBlock("deeper", {}, 4), false); },
         "      main.iet(4): [deeper] " + full},
        {"handler tag",
         [&] {
             EXPECT_TRUE(engine->Executor().RunHandler(CScriptBlock("lytween", {{"handler", "var"}}, 4)));
         },
         "      main.iet(4): [lytween] " + full},
        {"handler call",
         [&] {
             EXPECT_TRUE(engine->Executor().RunHandler(
                 CScriptBlock("setonclick", {{"label", "r"}, {"call", "1"}}, 4)));
         },
         "      main.iet(4): [setonclick] " + full},
        {"right click", [&] { Tap(*engine, 2); }, "      main.iet(4): " + full},
    };
    for (const auto& w : ways) {
        log->clear();
        w.call();
        EXPECT_EQ(engine->Executor().CallStack().size(), 3u) << w.way;
        EXPECT_EQ(*log, std::vector<std::string>{w.line}) << w.way;
    }
}

// Each engine runs its own tweens: another engine's frames and its end leave
// them alone.
TEST_F(FrameCycleTest, EnginesKeepTheirTweensApart) {
    auto first = Boot("[@]\n");
    auto second = Boot("[@]\n");
    int value = -1;
    // The tween goes from 0 to 100 over 100 time units and writes each value through the setter
    // into value.
    first->Context().Tweens()->Register(
        std::make_unique<TTween<int>>([&](int v) { value = v; }, 0, 100, 100));
    // The first update at 1000 starts the tween at its start value.
    first->UpdateFrame(1000);
    EXPECT_EQ(value, 0);
    // A much later time on the second engine must not move the first engine's tween, and the
    // second engine does not count that tween either.
    second->UpdateFrame(5000);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(second->Context().Tweens()->Count(), 0u);
    // Destroying the second engine leaves the first engine's tween registered.
    second.reset();
    ASSERT_EQ(first->Context().Tweens()->Count(), 1u);
    // 1100 is 100 past the start, which is the tween's length, so the tween reaches its end value.
    first->UpdateFrame(1100);
    EXPECT_EQ(value, 100);
}

// A jump or call that fails names the file or the label it missed.
TEST_F(FrameCycleTest, FailedJumpsNameWhatIsMissing) {
    // sub.iet exists but holds only *here, so both a missing file and a missing label in an
    // existing file are covered.
    m_game.Write("sub.iet", "*here\n");
    auto engine = Boot("[@]\n");
    auto log = CaptureLog(*engine);
    Frame(*engine);
    const std::string notFound = "指定された場所は見つかりません。";
    struct {
        const char* name;
        CScriptBlock::CAttributes attributes;
        bool handler;
        std::string line;
    } cases[] = {
        {"jump",
         {{"label", "nowhere"}},
         false,
         "main.iet(1): [jump] " + notFound + "(main.iet にラベル *nowhere がありません)"},
        {"call",
         {{"file", "gone"}},
         false,
         "main.iet(1): [call] " + notFound + "(ファイル gone がありません)"},
        {"call",
         {{"file", "sub"}, {"label", "there"}},
         false,
         "main.iet(1): [call] " + notFound + "(sub.iet にラベル *there がありません)"},
        {"setonclick",
         {{"file", "sub"}, {"label", "there"}, {"call", "1"}},
         true,
         "main.iet(1): [setonclick] " + notFound + "(sub.iet にラベル *there がありません)"},
        {"setonclick",
         {{"label", "nowhere"}},
         true,
         "main.iet(1): [setonclick] " + notFound + "(main.iet にラベル *nowhere がありません)"},
    };
    for (const auto& c : cases) {
        log->clear();
        const CScriptBlock tag(c.name, c.attributes, 1);
        // A handler is taken even when its target is missing, so RunHandler still returns true.
        if (c.handler)
            EXPECT_TRUE(engine->Executor().RunHandler(tag));
        else
            engine->Executor().RunTag(tag, false);
        EXPECT_EQ(*log, std::vector<std::string>{c.line}) << c.line;
        // A failed jump or call leaves nothing on the stack and keeps the caret in main.iet.
        EXPECT_TRUE(engine->Executor().CallStack().empty()) << c.line;
        EXPECT_EQ(engine->Executor().Caret().file, "main.iet") << c.line;
    }
}

TEST_F(FrameCycleTest, ReadRecordAndKeyConfigRoundTrip) {
    // Three tags at indices 0, 1 and 2, all run by the first frame, so the read record of main.iet
    // becomes {0, 1, 2}.
    auto engine = Boot("[var name=f.a data=1][var name=f.b data=1][@]");
    Frame(*engine);
    CSerializer writer(CSerializer::LAYOUT_0);
    writer.SetRaw(true);
    engine->PlayModes().SyncReadRecord(writer);
    CMemory data = writer.Finish();
    // The record is read into a second engine booted on another script.
    auto other = Boot("[@]");
    CSerializer reader(data, CSerializer::LAYOUT_0);
    reader.SetRaw(true);
    ASSERT_FALSE(other->PlayModes().SyncReadRecord(reader));
    EXPECT_EQ(other->PlayModes().ReadRecord(), engine->PlayModes().ReadRecord());
    EXPECT_EQ(other->PlayModes().ReadRecord().at("main.iet"), (std::set<int>{0, 1, 2}));

    CVelmoraKeyConfig config;
    config.SetRole(3, {90, 137});
    // Clearing role 4 makes an emptied role part of the round trip as well.
    config.ClearRole(4);
    CSerializer keyWriter(CSerializer::LAYOUT_0);
    config.Sync(keyWriter);
    CMemory keys = keyWriter.Finish();
    CVelmoraKeyConfig loaded;
    CSerializer keyReader(keys, CSerializer::LAYOUT_0);
    ASSERT_FALSE(loaded.Sync(keyReader));
    EXPECT_EQ(loaded.Roles(), config.Roles());
    EXPECT_TRUE(loaded.Role(3)->wheelDown);
}

}  // namespace
}  // namespace velmora
