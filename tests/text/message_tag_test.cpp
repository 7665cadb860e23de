// The message tags in one engine without a window: links running their
// targets, the line-breaking tags, layered message layers, the click-wait
// glyph's choice of layer and the auto-mode icon.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/charset.h"
#include "display/module/layer_module.h"
#include "display/stage.h"
#include "motion/tween.h"
#include "platform/platform.h"
#include "render/soft/gdi_renderer.h"
#include "script/engine_services.h"
#include "script/play_modes.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"
#include "text/font_renderer.h"
#include "text/linkable_text_layer.h"
#include "text/module/message_module.h"

namespace velmora {
namespace {

class MessageTagTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_platform = CreateHeadlessPlatform();
        m_renderer = std::make_shared<CGdiRenderer>();
        // The test requires InitializeSize to return false; any other result ends SetUp here,
        // before a stage is built on the renderer.
        ASSERT_FALSE(m_renderer->InitializeSize(160, 80));
        m_stage = std::make_shared<CStage>(m_renderer, nullptr, 160, 80, false, "");
        m_engine = std::make_unique<CVelmora>(*m_platform, nullptr, m_stage);
        m_engine->AddModule(std::make_shared<CLayerModule>(*m_engine, m_stage));
        auto messages = std::make_shared<CMessageModule>(*m_engine);
        // The raw pointer is taken before the shared_ptr is moved into the engine, because after
        // the move `messages` is empty; the engine keeps the module alive for the rest of the
        // test.
        m_messages = messages.get();
        m_engine->AddModule(std::move(messages));
        // Both modules are added before ConnectModules, and no tag runs until they are connected.
        m_engine->ConnectModules();
        // The 150 by 70 text box fits inside the 160 by 80 stage; one test later narrows it with
        // the font tag.
        Run("fontdefault", {{"face", "IPAGothic"}, {"size", "16"}, {"width", "150"}, {"height", "70"}});
    }

    // Each tag gets the next number from ++m_line, so the blocks run in one test are numbered 1,
    // 2, 3 and so on, in the order they run.
    void Run(const std::string& name, CScriptBlock::CAttributes attributes = {}) {
        m_engine->Executor().RunTag(CScriptBlock(name, std::move(attributes), ++m_line), false);
    }
    void Print(const std::string& text) { Run("print", {{"data", text}}); }
    // Builds a 4 by 4 layer with the given id, hides it and runs flip. Glyph and icon tests start
    // from a hidden layer, so Shown reports only what the glyph or auto-mode code turned on.
    void Layer(const std::string& id) {
        Run("lyc", {{"id", id}, {"width", "4"}, {"height", "4"}, {"color", "FFFF00"}});
        Run("lyprop", {{"id", id}, {"visible", "0"}});
        Run("flip");
    }
    std::shared_ptr<CLinkableTextLayer> Text(const std::string& name = "0") {
        // dynamic_pointer_cast yields null if the named message layer is missing or is not a
        // CLinkableTextLayer; "0" is the layer the reset test expects to be current.
        return std::dynamic_pointer_cast<CLinkableTextLayer>(m_stage->MessageLayers()[name].layer);
    }
    // False both when no layer has the path and when the layer exists but is hidden.
    bool Shown(const std::string& path) {
        auto layer = m_stage->FindLayer(path);
        return layer && layer->Visible();
    }
    // Each frame moves the clock on by 16 ms, so the first frame runs at 1016.
    void Frame() { m_engine->UpdateFrame(m_time += 16); }

    std::shared_ptr<IPlatform> m_platform;
    std::shared_ptr<CGdiRenderer> m_renderer;
    std::shared_ptr<CStage> m_stage;
    std::unique_ptr<CVelmora> m_engine;
    CMessageModule* m_messages = nullptr;  // owned by the engine
    int m_line = 0;
    uint32_t m_time = 1000;
};

TEST_F(MessageTagTest, ALinkRunsItsTargetWhenOneOfItsCharactersIsClicked) {
    Run("link", {{"handler", "var"}, {"name", "f.linked"}, {"data", "1"}});
    Print("Go");
    Run("/link");
    Print("!");
    auto text = Text();
    // Only "Go", printed between link and /link, belongs to the link: one link of two characters.
    // The "!" printed after /link is outside it.
    ASSERT_EQ(text->Links().size(), 1u);
    const auto& chars = text->Links()[0]->Chars();
    ASSERT_EQ(chars.size(), 2u);
    // click calls the second character's click handler only if one is set, then runs two frames
    // before the variable is read.
    auto click = [&] {
        auto handler = chars[1]->highlight->EventHandler(ILayer::EVENT_CLICK);
        if (handler) handler(*chars[1]->highlight, ILayer::EVENT_CLICK);
        Frame();
        Frame();
    };

    // Disabled links drop their handlers; enabling them brings them back.
    Run("linkdisable");
    // With the flag off, click() reaches no working handler, so f.linked is still empty
    // afterwards.
    EXPECT_FALSE(chars[1]->highlight->EventFlag(ILayer::EVENT_CLICK));
    click();
    EXPECT_EQ(m_engine->Variables().GetString("f.linked"), "");
    Run("linkenable");
    click();
    EXPECT_EQ(m_engine->Variables().GetString("f.linked"), "1");
}

TEST_F(MessageTagTest, LineBreakingTagsSplitTheirTextIntoCharacters) {
    Run("prohibit", {{"head", "」x"}});
    // The head set arrives as one string and is split per character, so the two-byte bracket and
    // the "x" become separate entries.
    EXPECT_EQ(Text()->HeadProhibit(), (std::vector<std::string>{"」", "x"}));
    // An absent set takes its default again.
    EXPECT_EQ(Text()->FootProhibit(), CTextLayer::DefaultFootProhibit(Text()->Charset()));

    // With the digits as word parts a number is one unit and moves to the
    // next line whole; without them it breaks between digits.
    Run("font", {{"width", "80"}});
    // The font tag narrows the box to 80. Without word parts each digit is a unit of its own, so
    // only one digit starts the second line.
    Print("aaa 1234567");
    ASSERT_EQ(Text()->Lines().size(), 2u);
    EXPECT_EQ(Text()->Lines()[1]->blocks[0]->text.size(), 1u);
    // rp empties the page so the second case starts from line one again.
    Run("rp");
    Run("wordparts", {{"parts", "0123456789"}});
    Print("aaa 1234567");
    ASSERT_EQ(Text()->Lines().size(), 2u);
    // With the digits as word parts, the whole number becomes one block and moves to the second
    // line together.
    EXPECT_EQ(Text()->Lines()[1]->blocks[0]->text, "1234567");

    // indent reads consecutive pairs: the line after a 「 starts under it.
    Run("rp");
    Run("indent", {{"pair", "「」"}});
    Print("a「bbbbbbbb」");
    ASSERT_GE(Text()->Lines().size(), 2u);
    EXPECT_TRUE(Text()->Lines()[1]->blocks[0]->indent);
}

TEST_F(MessageTagTest, SceinAndSceoutRunTheShowAndHideLists) {
    for (const char* type : {"show", "hide"})
        Run("scetween",
            {{"mode", "add"}, {"type", type}, {"param", "alpha"}, {"diff", "-255"}, {"time", "100"}});
    // Both lists hold an alpha tween with a diff of -255 over 100 ms. On this scale a full alpha
    // of 1 corresponds to 255, so the diff takes 1 down to 0.
    Print("ab");
    auto& registry = *m_engine->Context().Tweens();
    auto alpha = [&] { return Text()->Lines()[0]->blocks[0]->body[0]->Alpha(); };
    // show is an appear list: from own value + diff back to the own value.
    Run("scein");
    // The first Update at the current time starts the tweens; the show tween begins at own value
    // plus diff, which is 0.
    registry.Update(m_time);
    EXPECT_FLOAT_EQ(alpha(), 0);
    // 200 ms is past the 100 ms tween, so alpha is back at its own value.
    registry.Update(m_time += 200);
    EXPECT_FLOAT_EQ(alpha(), 1);
    // hide is a disappear list: from the own value to own value + diff.
    Run("sceout");
    registry.Update(m_time);
    EXPECT_FLOAT_EQ(alpha(), 1);
    registry.Update(m_time += 200);
    EXPECT_FLOAT_EQ(alpha(), 0);
    // init empties a list: scein then shows the text at once.
    Run("scetween", {{"mode", "init"}, {"type", "show"}});
    Run("scein");
    // With the show list emptied, scein sets full alpha at once, with no Update call.
    EXPECT_FLOAT_EQ(alpha(), 1);
}

TEST_F(MessageTagTest, LayeredMessageLayersJoinAndLeaveTheTree) {
    // layered 1 puts the message layer into the stage tree under id "w", with the text layer
    // itself as the back object. layered 0 marks it not inserted and removes it from the tree
    // again.
    Run("chgmsg", {{"id", "w"}, {"layered", "1"}});
    EXPECT_TRUE(m_stage->MessageLayers()["w"].inserted);
    ASSERT_NE(m_stage->FindLayer("w"), nullptr);
    EXPECT_EQ(m_stage->FindLayer("w")->BackObject(), m_stage->MessageLayers()["w"].layer);
    Run("chgmsg", {{"id", "w"}, {"layered", "0"}});
    EXPECT_FALSE(m_stage->MessageLayers()["w"].inserted);
    EXPECT_EQ(m_stage->FindLayer("w"), nullptr);
}

TEST_F(MessageTagTest, TheGlyphBeforeAPageEndIsThePageEndLayer) {
    Layer("g");
    Layer("p");
    // g is the ordinary click-wait glyph; p is the one used when the next tag is rp.
    Run("glyph", {{"layer", "g"}, {"rplayer", "p"}});
    IMessageText& hooks = m_engine->Services().Get<IMessageText>();
    hooks.ShowClickGlyph();
    EXPECT_TRUE(Shown("g"));
    EXPECT_FALSE(Shown("p"));
    hooks.RemoveClickGlyph();
    EXPECT_FALSE(Shown("g"));

    // rp is only queued, not run. ShowClickGlyph then picks p from the queued tag, and g stays
    // hidden.
    m_engine->Executor().EnqueueTag(CScriptBlock("rp", {}, 1));
    hooks.ShowClickGlyph();
    EXPECT_TRUE(Shown("p"));
    EXPECT_FALSE(Shown("g"));
    hooks.RemoveClickGlyph();
    EXPECT_FALSE(Shown("p"));

    // A name of no layer leaves the glyph unset.
    Run("glyph", {{"layer", "missing"}});
    EXPECT_FALSE(m_messages->State().GlyphInfo()["0"].hasLayer);
}

// The automode tag sets up auto mode, and exec turns it on. stop must then do three things: show
// the click glyph, end auto mode and leave the executor waiting with WAIT_STOP.
TEST_F(MessageTagTest, StopShowsTheGlyphAndEndsAutoMode) {
    Layer("g");
    Run("glyph", {{"layer", "g"}});
    Run("automode");
    Run("exec", {{"command", "automode"}});
    ASSERT_TRUE(m_engine->PlayModes().IsAutoMode());
    Run("stop");
    EXPECT_TRUE(Shown("g"));
    EXPECT_FALSE(m_engine->PlayModes().IsAutoMode());
    EXPECT_EQ(m_engine->Executor().WaitReason(), CVelmora::WAIT_STOP);
}

TEST_F(MessageTagTest, ResetRemovesEveryMessageLayer) {
    Run("chgmsg", {{"id", "w"}, {"layered", "1"}});
    Run("fontdefault", {{"size", "30"}});
    Print("text");
    // Reset(true) drops the layered "w" from both the tree and the map but keeps "backlog". It
    // also makes "0" the current layer again, and the size 30 set before the reset does not carry
    // over: the next print comes out at 24.
    m_messages->Reset(true);
    EXPECT_EQ(m_stage->FindLayer("w"), nullptr);
    EXPECT_EQ(m_stage->MessageLayers().count("w"), 0u);
    EXPECT_EQ(m_stage->MessageLayers().count("backlog"), 1u);
    EXPECT_EQ(m_engine->Variables().GetString("s.current_message_layer"), "0");
    Print("x");
    EXPECT_EQ(Text()->Property().size, 24);
}

TEST_F(MessageTagTest, TheAutoModeIconShowsWhileAutoModeIsOn) {
    Layer("icon");
    // Only the layer is named here. The icon follows the mode: it is shown when exec turns auto
    // mode on and hidden when mode 0 turns it off.
    Run("automode", {{"layer", "icon"}});
    Run("exec", {{"command", "automode"}});
    EXPECT_TRUE(Shown("icon"));
    Run("exec", {{"command", "automode"}, {"mode", "0"}});
    EXPECT_FALSE(Shown("icon"));
}

// Two games in one process: each engine keeps the charset of its own
// configuration and a glyph cache of its own, bounded by its GLYPH_CACHE_SIZE.
TEST(MessageEngines, EachKeepsItsCharsetAndItsGlyphCache) {
    auto platform = CreateHeadlessPlatform();
    SGameConfig sjis;
    sjis.charset = CHARSET_SJIS;
    // 3 << 20 is 3,145,728 bytes, the limit the first engine's glyph cache must report.
    sjis.glyphCacheSize = 3 << 20;
    // Only the first engine gets a context built from this config; the second is built with
    // default arguments.
    CVelmora first(*platform, nullptr, nullptr, std::string(), std::make_shared<CGameContext>(sjis));
    CVelmora second(*platform, nullptr);
    // Each engine gets a message module of its own and connects it.
    for (CVelmora* engine : {&first, &second}) {
        engine->AddModule(std::make_shared<CMessageModule>(*engine));
        engine->ConnectModules();
    }
    // The first engine converts the literal to a two-byte string in its SJIS charset. The second
    // returns the UTF-8 bytes unchanged.
    EXPECT_EQ(first.Text("表"), "\x95\x5C");
    EXPECT_EQ(second.Text("表"), "表");
    // Find gives a pointer to the registered shared_ptr or null, so the ASSERT stops the test
    // before either pointer is dereferenced.
    const auto* a = first.Services().Find<std::shared_ptr<CFontRenderer::CGlyphCache>>();
    const auto* b = second.Services().Find<std::shared_ptr<CFontRenderer::CGlyphCache>>();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->get(), b->get());
    EXPECT_EQ((*a)->Limit(), 3 << 20);
    // Without a configured size, the second cache uses kDefaultGlyphCacheBytes.
    EXPECT_EQ((*b)->Limit(), CFontRenderer::kDefaultGlyphCacheBytes);
}

}  // namespace
}  // namespace velmora
