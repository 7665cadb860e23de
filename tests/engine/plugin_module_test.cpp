// A subsystem plugs into the engine from outside the engine's sources: two
// small modules here add a tag, a var operation, a wait reason of their own,
// a service that the other one uses, an event subscription and a saved
// record, and the engine runs them as it runs its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/game_config.h"
#include "core/serializer.h"
#include "platform/platform.h"
#include "save/module/save_module.h"
#include "script/engine_events.h"
#include "script/engine_log.h"
#include "script/engine_module.h"
#include "script/engine_services.h"
#include "script/slot_keys.h"
#include "script/tag_table.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "support/test_support.h"

namespace velmora {
namespace {

// What the bell module offers the others.
class IBell {
public:
    virtual ~IBell() = default;
    virtual void Ring() = 0;
};

// [bell times=N] rings; [bellwait frames=N] waits N frames with a reason of
// its own; var system=get_rings; the rings and the frames seen are saved.
class CBellModule : public IEngineModule, public IBell {
public:
    static constexpr int kWaitBell = 40;
    static constexpr uint32_t kSlotKey = kFirstOutsideKey;

    explicit CBellModule(CVelmora& engine) : m_engine(engine) {}
    ~CBellModule() override {
        if (m_services) m_services->Withdraw<IBell>(this);
        if (m_events) m_events->Unsubscribe(m_subscription);
    }

    CModuleDescriptor Describe() override {
        using T = EAttributeType;
        static const TTagRow<CBellModule> kTags[] = {
            {"bell", Bell, "rings the bell", {{"times", T::INT, "1", "how many times"}}},
            {"bellwait", BellWait, "waits some frames", {{"frames", T::INT, "0", "how many frames"}}},
        };
        static const TTagRow<CBellModule> kQueries[] = {
            {"get_rings", GetRings, "how many times the bell rang"},
        };
        CModuleDescriptor descriptor("bell");
        descriptor.Tags(*this, TTagTable<CBellModule>(kTags))
            .VarOperations(*this, TTagTable<CBellModule>(kQueries));
        return descriptor;
    }
    void Connect(CEngineServices& services, CEngineEvents& events) override {
        m_services = &services;
        m_events = &events;
        services.Offer<IBell>(this);
        m_subscription = events.Subscribe([this](EEngineEvent event, const std::string&) {
            if (event == EEngineEvent::ENTER_FRAME) ++m_frames;
        });
    }
    void Reset(bool) override { m_rings = 0; }
    bool OwnsWait(int reason) const override { return reason == kWaitBell; }
    void UpdateWait(int) override {
        if (--m_waitLeft <= 0) m_engine.Executor().SetWaitReason(CVelmora::WAIT_NONE);
    }
    bool SyncSlot(CSerializer& serializer) override { return serializer.SyncInt(kSlotKey, m_rings); }

    void Ring() override { ++m_rings; }
    int Rings() const { return m_rings; }
    int Frames() const { return m_frames; }

private:
    static void Bell(const TTagCall<CBellModule>& c) {
        for (int i = c.Int("times", 1); i > 0; --i) c.state.Ring();
    }
    static void BellWait(const TTagCall<CBellModule>& c) {
        c.state.m_waitLeft = c.Int("frames");
        c.engine.Executor().SetWaitReason(kWaitBell);
    }
    static void GetRings(const TTagCall<CBellModule>& c) {
        c.engine.Variables().SetInt(c.Text("name"), c.state.m_rings);
    }

    CVelmora& m_engine;
    CEngineServices* m_services = nullptr;
    CEngineEvents* m_events = nullptr;
    int m_subscription = 0;
    int32_t m_rings = 0;
    int m_frames = 0;
    int m_waitLeft = 0;
};

// [knock] rings whatever bell is offered; it names no other module. It reads
// an attribute its table does not declare, which the check reports.
class CKnockModule : public IEngineModule {
public:
    explicit CKnockModule(CVelmora& engine) : m_engine(engine) {}
    CModuleDescriptor Describe() override {
        static const TTagRow<CKnockModule> kTags[] = {
            {"knock", Knock, "rings the bell that is offered"},
        };
        return std::move(CModuleDescriptor("knock").Tags(*this, TTagTable<CKnockModule>(kTags)));
    }

private:
    static void Knock(const TTagCall<CKnockModule>& c) {
        if (c.Flag("loud", false)) c.LogText(3, "loud");
        if (IBell* bell = c.engine.Services().Find<IBell>()) bell->Ring();
    }
    CVelmora& m_engine;
};

class PluginModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_config.saveDataPath = m_game.Path();
        m_config.gameDataPath = m_game.Path();
        m_config.debugMode = 1;
        m_config.debugLevel = 3;
    }
    void TearDown() override {
        // The modules go with the engine that connected them.
        m_bell.reset();
        m_save.reset();
        m_engine.reset();
    }
    void Boot(const std::string& script) {
        m_game.Write("main.iet", script);
        m_engine = std::make_unique<CVelmora>(*m_platform, nullptr, nullptr, m_game / "log.txt",
                                              std::make_shared<CGameContext>(m_config));
        // The knock module comes first: it finds the bell only when it rings.
        m_engine->AddModule(std::make_shared<CKnockModule>(*m_engine));
        m_bell = std::make_shared<CBellModule>(*m_engine);
        m_engine->AddModule(m_bell);
        m_save = std::make_shared<CSaveModule>(*m_engine);
        m_engine->AddModule(m_save);
        ASSERT_FALSE(m_engine->Boot(false));
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) m_engine->UpdateFrame(m_now += 16);
    }
    std::string Log() { return test::ReadFile(m_game / "log.txt"); }

    test::CTempDir m_game;
    SGameConfig m_config;
    std::shared_ptr<IPlatform> m_platform = CreateHeadlessPlatform();
    std::unique_ptr<CVelmora> m_engine;
    std::shared_ptr<CBellModule> m_bell;
    std::shared_ptr<CSaveModule> m_save;
    uint32_t m_now = 1000;
};

TEST_F(PluginModuleTest, TagsServicesWaitsEventsAndVarOperationsOfAnOutsideModuleRun) {
    Boot(
        "[bell times=2][knock][bellwait frames=3][var name=f.after data=1]"
        "[var name=f.rings system=get_rings][stop]");
    Frames(1);
    EXPECT_EQ(m_bell->Rings(), 3);
    EXPECT_EQ(m_engine->Executor().WaitReason(), CBellModule::kWaitBell);
    EXPECT_FALSE(m_engine->Variables().Find("f.after"));
    // The wait ends in its third frame; the script goes on in the next.
    Frames(3);
    EXPECT_FALSE(m_engine->Variables().Find("f.after"));
    Frames(1);
    EXPECT_EQ(m_engine->Executor().WaitReason(), CVelmora::WAIT_STOP);
    EXPECT_EQ(m_engine->Variables().GetInt("f.rings"), 3);
    EXPECT_EQ(m_bell->Frames(), 5);
}

TEST_F(PluginModuleTest, TheModulesRecordRoundTripsThroughASlot) {
    Boot("[bell times=5][stop]");
    Frames(1);
    const CMemory slot = m_save->SaveSlot();
    m_engine->Executor().RunTag(CScriptBlock("bell", {}, 1), false);
    EXPECT_EQ(m_bell->Rings(), 6);
    ASSERT_FALSE(m_save->Restore(slot, CSerializer::LAYOUT_0));
    EXPECT_EQ(m_bell->Rings(), 5);
}

TEST_F(PluginModuleTest, TheTablesAreTheEnginesAndUndeclaredReadsAreReported) {
    Boot("[knock loud=1][knock loud=1][bell times=1][stop]");
    m_engine->SetCheckAttributes(true);
    Frames(1);
    const std::string log = Log();
    // Once per tag and attribute, at the tag.
    const std::string report = "[knock] the handler reads the attribute \"loud\"";
    const size_t at = log.find(report);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(report, at + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("[bell] the handler reads"), std::string::npos) << log;

    // The descriptors are kept as declared, for the reference and lint.
    const STagEntry* bell = m_engine->Tags().FindTag("bell");
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->module, "bell");
    ASSERT_TRUE(bell->Attribute("times"));
    EXPECT_STREQ(bell->Attribute("times")->def, "1");
    ASSERT_TRUE(m_engine->Tags().FindVarOperation("get_rings"));
    EXPECT_TRUE(m_engine->Tags().FindTag("jump"));
}

TEST_F(PluginModuleTest, ATagTakenOverByALaterModuleIsLogged) {
    m_game.Write("main.iet", "[stop]");
    m_engine = std::make_unique<CVelmora>(*m_platform, nullptr, nullptr, m_game / "log.txt",
                                          std::make_shared<CGameContext>(m_config));
    m_engine->EngineLog().SetMode(1);
    m_engine->EngineLog().SetLevel(3);
    m_engine->AddModule(std::make_shared<CBellModule>(*m_engine));
    m_engine->AddModule(std::make_shared<CBellModule>(*m_engine));
    EXPECT_NE(Log().find("[bell] is registered by two modules"), std::string::npos) << Log();
}

}  // namespace
}  // namespace velmora
