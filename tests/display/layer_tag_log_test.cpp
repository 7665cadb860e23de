// The stage's layer tag log as the layer and tween tags keep it: which tags
// each layer path holds after lyc, lyprop, lydel, lyrename and lytween, and
// that replayed (quiet) tags change the scene but not the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "display/module/layer_module.h"
#include "display/stage.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "motion/tween.h"
#include "platform/platform.h"
#include "render/soft/gdi_renderer.h"
#include "script/velmora.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class LayerTagLog : public ::testing::Test {
protected:
    void SetUp() override { Start(nullptr); }
    // The old engine is destroyed before the platform and stage it was built from are replaced.
    void Start(std::shared_ptr<CSurfaceManager> surfaces) {
        m_engine.reset();
        m_platform = CreateHeadlessPlatform();
        m_renderer = std::make_shared<CGdiRenderer>();
        ASSERT_FALSE(m_renderer->InitializeSize(32, 32));
        // The surface manager may be null; only the image cache test passes one.
        m_stage = std::make_shared<CStage>(m_renderer, surfaces, 32, 32, false, "");
        m_engine = std::make_unique<CVelmora>(*m_platform, nullptr, m_stage);
        m_engine->AddModule(std::make_shared<CLayerModule>(*m_engine, m_stage));
    }

    CScriptBlock Tag(const std::string& name, CScriptBlock::CAttributes attributes) {
        // Each tag gets the next line number, starting from 1.
        return CScriptBlock(name, std::move(attributes), ++m_line);
    }
    // Runs a tag and returns it as run.
    CScriptBlock Run(const std::string& name, CScriptBlock::CAttributes attributes, bool quiet = false) {
        CScriptBlock tag = Tag(name, std::move(attributes));
        // Quiet runs replay a tag: the scene changes but the tag log does not.
        m_engine->Executor().RunTag(tag, quiet);
        return tag;
    }
    CScriptBlock Lyc(const std::string& id, const std::string& color = "FF0000") {
        return Run("lyc", {{"id", id}, {"width", "4"}, {"height", "4"}, {"color", color}});
    }
    const CLayerTagLog::TEntries& Log() { return m_stage->TagLog().Entries(); }
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const auto& [path, tags] : Log()) paths.push_back(path);
        return paths;
    }

    std::shared_ptr<IPlatform> m_platform;
    std::shared_ptr<CGdiRenderer> m_renderer;
    std::shared_ptr<CStage> m_stage;
    std::unique_ptr<CVelmora> m_engine;
    int m_line = 0;
};

TEST_F(LayerTagLog, LycStartsTheListAndLypropAppends) {
    Lyc("a", "0000FF");
    // A second lyc for the same path starts the list over, so the first lyc is gone from it.
    const CScriptBlock second = Lyc("a");
    const CScriptBlock prop = Run("lyprop", {{"id", "a"}, {"left", "3"}});
    ASSERT_EQ(Log().count("a"), 1u);
    EXPECT_EQ(Log().at("a"), (CLayerTagLog::TTagList{second, prop}));
    // The second lyc replaced the layer; it did not add a second one.
    EXPECT_EQ(m_stage->Root()->BackChildren().size(), 1u);
    // A failing lyc leaves the layer and its list alone.
    Run("lyc", {{"id", "a"}, {"file", "missing.png"}});
    EXPECT_EQ(Log().at("a"), (CLayerTagLog::TTagList{second, prop}));
    // Replayed tags act but are not logged again.
    Run("lyprop", {{"id", "a"}, {"top", "5"}}, true);
    Run("lyc", {{"id", "b"}, {"width", "1"}, {"height", "1"}, {"color", "00FF00"}}, true);
    EXPECT_EQ(Log().at("a").size(), 2u);
    EXPECT_EQ(Log().count("b"), 0u);
    ASSERT_TRUE(m_stage->FindLayer("b"));
    // The quiet lyprop still reached the layer's back object.
    EXPECT_EQ(m_stage->FindLayer("a")->BackObject()->Top(), 5.0f);
    // The root (!) keeps its own list.
    Run("lyprop", {{"id", "!"}, {"alpha", "128"}});
    EXPECT_EQ(Log().count("!"), 1u);
}

TEST_F(LayerTagLog, LydelErasesTheLayerAndEverythingBelowIt) {
    Lyc("g.a");
    Lyc("g.b.c");
    Lyc("gx");
    Run("lyprop", {{"id", "g"}, {"left", "1"}});
    // Deleting g removes g, g.a and g.b.c from the scene and the log, but not gx, which only
    // shares the letter.
    Run("lydel", {{"id", "g"}});
    EXPECT_EQ(Paths(), std::vector<std::string>{"gx"});
    EXPECT_FALSE(m_stage->FindLayer("g"));
    // animedel is the same tag; a missing layer is no error.
    Run("animedel", {{"id", "gx"}});
    Run("lydel", {{"id", "nothing"}});
    EXPECT_TRUE(Log().empty());
}

TEST_F(LayerTagLog, LyrenameMovesTheListsAndRewritesTheirIds) {
    Lyc("a");
    Lyc("a.x");  // a is an image: nothing is made under it
    EXPECT_FALSE(m_stage->FindLayer("a.x"));
    Run("lydel", {{"id", "a"}});
    Lyc("a.x");
    Run("lyprop", {{"id", "a"}, {"left", "7"}});
    Run("lyprop", {{"id", "a.x"}, {"top", "2"}});
    Lyc("ab");
    auto node = m_stage->FindLayer("a.x");
    Run("lyrename", {{"id", "a"}, {"to", "b.c"}});
    // Every list under a moves to the same place under b.c, while ab stays put even though its
    // name starts with a.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"ab", "b.c", "b.c.x"}));
    for (const std::string path : {"b.c", "b.c.x"})
        for (const CScriptBlock& tag : Log().at(path)) EXPECT_EQ(tag.Get("id"), path) << tag.GetName();
    EXPECT_EQ(Log().at("b.c.x").size(), 2u);
    EXPECT_EQ(Log().at("ab").front().Get("id"), "ab");
    // The same node, now in the new group b.
    EXPECT_EQ(m_stage->FindLayer("b.c.x"), node);
    EXPECT_EQ(m_stage->FindLayer("b")->Kind(), CLayerSet::KIND_GROUP);
    EXPECT_FALSE(m_stage->FindLayer("a"));
}

TEST_F(LayerTagLog, TweensLogTheValueTheyEndOnOrThemselves) {
    Lyc("t");
    struct Case {
        CScriptBlock::CAttributes extra;
        std::string loggedName;
        std::string left;  // the left attribute of a logged lyprop
    } cases[] = {
        {{}, "lyprop", "40"},
        {{{"yoyo", "1"}}, "lyprop", "10"},
        {{{"yoyo", "2"}}, "lyprop", "40"},
        {{{"yoyo", "3"}}, "lyprop", "10"},
        {{{"loop", "2"}}, "lyprop", "40"},
        {{{"loop", "1"}, {"yoyo", "1"}}, "lyprop", "40"},  // yoyo is read only without loop
        {{{"loop", "-1"}}, "lytween", ""},
        {{{"repeat", "-1"}}, "lytween", ""},
        {{{"yoyo", "-1"}}, "lytween", ""},
        {{{"delete", "1"}}, "lytween", ""},
        {{{"delete", "0"}}, "lyprop", "40"},
    };
    // Each case starts with a fresh lyc, so the log for t holds that lyc and then whatever the
    // tween logged.
    for (const Case& c : cases) {
        Lyc("t");
        CScriptBlock::CAttributes attributes = {{"id", "t"}, {"param", "left"}, {"from", "10"}, {"to", "40"}};
        attributes.insert(c.extra.begin(), c.extra.end());
        const CScriptBlock tween = Run("lytween", attributes);
        ASSERT_EQ(Log().at("t").size(), 2u);
        const CScriptBlock& logged = Log().at("t").back();
        EXPECT_EQ(logged.GetName(), c.loggedName) << c.extra.size();
        // Endless tweens and tweens that delete their layer are logged as the tween tag itself;
        // all others are logged as a lyprop of their end value.
        if (c.loggedName == "lytween") {
            EXPECT_EQ(logged, tween);
        } else {
            // An odd yoyo ends back on from (10), while an even one or no yoyo ends on to (40).
            EXPECT_EQ(logged.Attributes(), (CScriptBlock::CAttributes{{"id", "t"}, {"left", c.left}}));
        }
    }
    // An unknown property makes no tween and logs nothing; nor does a replay.
    Lyc("t");
    const size_t tweens = m_engine->Context().Tweens()->Count();
    // width is not a property a tween can drive, so no tween is made and nothing is logged.
    Run("lytween", {{"id", "t"}, {"param", "width"}, {"to", "5"}});
    Run("lytween", {{"id", "t"}, {"param", "top"}, {"to", "5"}}, true);
    EXPECT_EQ(Log().at("t").size(), 1u);
    // Only the quiet tween on top was added, and it left the log alone.
    EXPECT_EQ(m_engine->Context().Tweens()->Count(), tweens + 1);
}

TEST_F(LayerTagLog, SyncWaitsForTheTweenAndDeleteRemovesTheLayer) {
    Lyc("s");
    Lyc("d");
    Run("lytween", {{"id", "s"},
                    {"param", "alpha"},
                    {"from", "0"},
                    {"to", "255"},
                    {"time", "100"},
                    {"sync", "1"},
                    {"delete", "1"}});
    // With sync set, the executor waits on the tween.
    EXPECT_EQ(m_engine->Executor().WaitReason(), CVelmora::WAIT_OPERATION);
    EXPECT_EQ(m_stage->FindLayer("s")->Alpha(), 0.0f);  // from at once
    Run("lytween",
        {{"id", "d"}, {"param", "xscale"}, {"from", "50"}, {"to", "200"}, {"time", "100"}, {"delete", "1"}});
    // The xscale from value of 50 is applied at once as 0.5.
    EXPECT_EQ(m_stage->FindLayer("d")->XScale(), 0.5f);
    m_engine->Context().Tweens()->Update(5000);
    // Two updates, 100 apart, match the tweens' time of 100.
    m_engine->Context().Tweens()->Update(5100);
    EXPECT_EQ(m_engine->Executor().WaitReason(), CVelmora::WAIT_NONE);
    ASSERT_TRUE(m_stage->FindLayer("s"));
    EXPECT_EQ(m_stage->FindLayer("s")->Alpha(), 1.0f);
    // The tween on d had delete set, so its layer and its log entries are gone once it ends.
    EXPECT_FALSE(m_stage->FindLayer("d"));
    EXPECT_EQ(Log().count("d"), 0u);
    EXPECT_EQ(Log().count("s"), 1u);
}

TEST_F(LayerTagLog, ImagesGoBackToTheCacheWhenTheirLayersGo) {
    test::CTempDir dir;
    CSurface image;
    ASSERT_FALSE(image.Create(4, 4, ISurface::PIXEL_BITS_24, 0));
    image.Fill(0xFF336699);
    // Save returns false on success.
    ASSERT_FALSE(CPng().Save(image, dir / "pic.png", -1));
    auto surfaces = std::make_shared<CSurfaceManager>(
        m_renderer,
        CImageLoaders::CreateDefault(std::make_shared<CVelmoraPackFileFactory>(
            std::make_shared<CFileSystem>(CHARSET_UTF8, dir.Path()))),
        1 << 20);
    Start(surfaces);
    Run("lyc", {{"id", "a"}, {"file", "pic"}});
    Run("lyc", {{"id", "b"}, {"file", "pic"}});
    auto shown = m_stage->FindLayer("a")->Surface();
    ASSERT_TRUE(shown);
    // Both layers use the same cached surface for pic, so it has two users.
    EXPECT_EQ(surfaces->UseCount(shown), 2);
    // A deleted layer keeps its image while the front page shows it.
    Run("lydel", {{"id", "a"}});
    m_stage->Commit();
    // Once the commit drops a from the front page, only b still uses the image.
    EXPECT_EQ(surfaces->UseCount(shown), 1);
    Run("lyc", {{"id", "b"}, {"width", "1"}, {"height", "1"}, {"color", "000000"}});
    // The new lyc for b takes effect only on the back page; the front page still shows the image.
    EXPECT_EQ(surfaces->UseCount(shown), 1);
    m_stage->Commit();
    EXPECT_TRUE(surfaces->InUseMap().empty());
    // With no users left, the image leaves the in-use map but stays in the cache.
    EXPECT_EQ(surfaces->CacheMap().size(), 1u);
}

}  // namespace
}  // namespace velmora
