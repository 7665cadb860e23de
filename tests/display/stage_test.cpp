// The stage: screen fitting, the per-frame passes with clearing, widgets
// and message layers above the tree, deleting layers and transitions, and
// the pointer that its prepare pass hands to the layers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "display/stage.h"
#include "files/file_system.h"
#include "files/velmora_pack_file.h"
#include "graphics/image_loader.h"
#include "graphics/png.h"
#include "graphics/surface_manager.h"
#include "input/input.h"
#include "render/soft/gdi_renderer.h"
#include "render/soft/layer.h"
#include "support/test_support.h"

namespace velmora {
namespace {

class CRecorder : public CDisplayObject {
public:
    CRecorder(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    std::shared_ptr<IDisplayObject> Clone(bool) const override {
        return std::make_shared<CRecorder>(m_log, m_name);
    }
    void OnPrepare(const CMatrix2D&, float, int) override { m_log->push_back("prepare " + m_name); }
    void OnDraw(const CMatrix2D&, float, int) override { m_log->push_back(m_name); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

std::shared_ptr<CSurface> Solid(int w, int h, uint32_t colour,
                                ISurface::PIXEL_BITS bits = ISurface::PIXEL_BITS_24) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, bits, 0));
    s->Fill(colour);
    return s;
}

std::shared_ptr<CVelmoraLayer> ImageNode(const std::shared_ptr<IGraphicsRenderer>& renderer,
                                         std::shared_ptr<ISurface> surface) {
    auto node = std::make_shared<CVelmoraLayer>(renderer, std::shared_ptr<IDisplayObject>());
    node->SetSurface(std::move(surface));
    return node;
}

TEST(Stage, FitToWindowScalesCentresAndCuts) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(320, 200));
    struct Case {
        bool sideCut;
        int w, h;
        float scale, ox, oy;
    } cases[] = {
        {false, 320, 240, 2.0f, 0, 0},  // exact double
        {false, 320, 200, 200.0f / 120, (320 - 160 * (200.0f / 120)) / 2, 0},
        {true, 320, 200, 2.0f, 0, -20},
        {false, 160, 100, 1.0f, 80, 50},  // the window is a game of 160 x 100 at scale 1 only when equal
    };
    for (const Case& c : cases) {
        CStage stage(renderer, nullptr, 160, 120, c.sideCut, "");
        stage.FitToWindow(c.w, c.h);
        if (c.w == 160 && c.h == 100) {
            // 160 x 100 window: min(1, 0.833) scales the game down.
            EXPECT_FLOAT_EQ(stage.InputScale(), 100.0f / 120);
            continue;
        }
        EXPECT_FLOAT_EQ(stage.InputScale(), c.scale);
        EXPECT_FLOAT_EQ(stage.InputOffset().x, c.ox);
        EXPECT_FLOAT_EQ(stage.InputOffset().y, c.oy);
        const TPointF corner = stage.ScreenMatrix().Map(160, 120);
        EXPECT_FLOAT_EQ(corner.x, c.ox + 160 * c.scale);
    }
    CStage same(renderer, nullptr, 320, 200, false, "");
    EXPECT_EQ(same.ScreenMatrix(), CMatrix2D());
    EXPECT_EQ(same.InputScale(), 1.0f);
    CStage sized(renderer, nullptr, 0, 0, false, "");
    EXPECT_EQ(sized.GameWidth(), 320);
}

TEST(Stage, SidePictureFillsTheBarsUnlessTheSidesAreCut) {
    test::CTempDir dir;
    CSurface side;
    ASSERT_FALSE(side.Create(40, 30, ISurface::PIXEL_BITS_24, 0));
    side.Fill(0xFF00FF00);
    ASSERT_FALSE(CPng().Save(side, dir / "side.png", -1));
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(160, 60));
    auto surfaces = std::make_shared<CSurfaceManager>(
        renderer,
        CImageLoaders::CreateDefault(std::make_shared<CVelmoraPackFileFactory>(
            std::make_shared<CFileSystem>(CHARSET_UTF8, dir.Path()))),
        0);
    {
        // A 40 x 30 game in the 160 x 60 window: scale 2, bars of 40 on each side.
        CStage stage(renderer, surfaces, 40, 30, false, "side");
        stage.Root()->SetChild("bg", ImageNode(renderer, Solid(40, 30, 0xFF0000FF)));
        stage.Commit();
        stage.Draw();
        EXPECT_FLOAT_EQ(stage.InputOffset().x, 40);
        EXPECT_EQ(renderer->GetPixel(80, 30) & 0xFFFFFF, 0xFF);     // the game
        EXPECT_EQ(renderer->GetPixel(10, 30) & 0xFFFFFF, 0xFF00);   // left bar
        EXPECT_EQ(renderer->GetPixel(150, 30) & 0xFFFFFF, 0xFF00);  // right bar
    }
    {
        CStage stage(renderer, surfaces, 40, 30, true, "side");
        stage.Root()->SetChild("bg", ImageNode(renderer, Solid(40, 30, 0xFF0000FF)));
        stage.Commit();
        stage.Draw();
        // Side cut: scale 4 fills the width, the picture overflows and no bars show.
        EXPECT_FLOAT_EQ(stage.InputScale(), 4.0f);
        EXPECT_FLOAT_EQ(stage.InputOffset().y, -30);
        EXPECT_EQ(renderer->GetPixel(10, 30) & 0xFFFFFF, 0xFF);
    }
}

TEST(Stage, DrawsTreeThenWidgetsMessageLayersAndTopmost) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(16, 16));
    CStage stage(renderer, nullptr, 0, 0, false, "");
    std::vector<std::string> log;
    stage.Root()->SetChild(
        "tree", std::make_shared<CVelmoraLayer>(renderer, std::make_shared<CRecorder>(&log, "tree")));
    stage.Root()->Commit();
    stage.Widgets()[2] = std::make_shared<CRecorder>(&log, "widget2");
    stage.Widgets()[1] = std::make_shared<CRecorder>(&log, "widget1");
    stage.MessageLayers()["message"] = {std::make_shared<CRecorder>(&log, "message"), false};
    stage.MessageLayers()["inserted"] = {std::make_shared<CRecorder>(&log, "inserted"), true};
    stage.SetTopmost(std::make_shared<CRecorder>(&log, "top"));
    stage.Prepare();
    stage.Draw();
    EXPECT_EQ(log,
              (std::vector<std::string>{"prepare tree", "prepare widget1", "prepare widget2",
                                        "prepare message", "tree", "widget1", "widget2", "message", "top"}));
    log.clear();
    // A whole-window movie is all that is drawn.
    stage.SetScreenVideo(std::make_shared<CRecorder>(&log, "movie"));
    stage.Draw();
    EXPECT_EQ(log, std::vector<std::string>{"movie"});
}

// Every frame starts from black, so a layer that fades out over nothing
// fades to black instead of leaving its last frame behind.
TEST(Stage, EveryFrameStartsFromBlack) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(8, 8));
    CStage stage(renderer, nullptr, 0, 0, false, "");
    stage.Root()->SetChild("a", ImageNode(renderer, Solid(8, 8, 0xFF0000FF)));
    stage.Commit();
    stage.Draw();
    EXPECT_EQ(renderer->GetPixel(5, 5) & 0xFFFFFF, 0xFF);
    // A fade of the sole layer: each frame shows it at its opacity over black.
    for (float alpha : {0.5f, 0.25f}) {
        stage.Root()->SetAlpha(alpha);
        stage.Draw();
        const int o = static_cast<int>(alpha * 255.0f + 0.5f);
        EXPECT_EQ(renderer->GetPixel(5, 5) & 0xFFFFFF, (o * 255) >> 8) << alpha;
    }
    std::vector<std::string> deleted;
    stage.DeleteLayer("a", deleted);
    EXPECT_EQ(deleted, std::vector<std::string>{"a"});
    stage.Commit();
    renderer->Fill(0xFFFFFFFF);
    stage.Draw();
    EXPECT_EQ(renderer->GetPixel(5, 5) & 0xFFFFFF, 0);
    deleted.clear();
    stage.DeleteLayer("missing", deleted);
    EXPECT_TRUE(deleted.empty());
}

TEST(Stage, CrossFadeDrawsTheBackPageOverTheFront) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(4, 4));
    CStage stage(renderer, nullptr, 0, 0, false, "");
    stage.Root()->SetChild("bg", ImageNode(renderer, Solid(4, 4, 0xFF0000C8)));  // blue 200
    stage.Commit();
    stage.Root()->SetChild("bg", ImageNode(renderer, Solid(4, 4, 0xFFC80000)));  // red 200, back page only
    ASSERT_FALSE(stage.BeginCrossFade());
    stage.TransitionLayer()->SetAlpha(0.5f);
    stage.Draw();
    // Front blue 200 with the back page at opacity 128: 200 + ((128 * -200) >> 8) = 100.
    EXPECT_EQ(renderer->GetPixel(1, 1) & 0xFFFFFF, (100 << 16) | 100);
    // Ending the transition commits the back page.
    stage.EndTransition();
    EXPECT_EQ(stage.Transition(), CStage::TRANSITION_NONE);
    stage.Draw();
    EXPECT_EQ(renderer->GetPixel(1, 1) & 0xFFFFFF, 200 << 16);
}

// A rule of 0, 80, 160, 240 on white over black: each pixel is the back
// page at the mask value the software formula gives for its rule value,
// composited by the alpha routine d + ((a * (s - d)) >> 8).
TEST(Stage, RuleTransitionRevealsByRuleValue) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(4, 1));
    CStage stage(renderer, nullptr, 0, 0, false, "");
    stage.Root()->SetChild("bg", ImageNode(renderer, Solid(4, 1, 0xFF000000)));
    stage.Commit();
    // The new page's fourth bytes are 0: an image without alpha is opaque under the mask.
    stage.Root()->SetChild("bg", ImageNode(renderer, Solid(4, 1, 0x00FFFFFF)));
    auto rule = std::make_shared<CSurface>();
    ASSERT_FALSE(rule->Create(4, 1, ISurface::PIXEL_BITS_8, 0));
    for (int x = 0; x < 4; ++x) rule->Line(0)[x] = uint8_t(x * 80);
    struct Case {
        int vague, step;
        int shown[4];
    } cases[] = {
        {0, 0, {254, 0, 0, 0}},      // the start: rule value 0 is at the threshold
        {0, 100, {254, 254, 0, 0}},  // a hard edge: rule values up to the step
        {0, 255, {254, 254, 254, 254}},
        // Soft: alpha = floor((step + vague - m) * 256 / (2 * vague)) between the edges.
        {64,
         100,
         {254, (((100 + 64 - 80) * 256 / 128) * 255) >> 8, (((100 + 64 - 160) * 256 / 128) * 255) >> 8, 0}},
        {64,
         200,
         {254, 254, (((200 + 64 - 160) * 256 / 128) * 255) >> 8,
          (((200 + 64 - 240) * 256 / 128) * 255) >> 8}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(stage.BeginRuleTransition(*rule, c.vague));
        EXPECT_EQ(stage.RuleStep(), -c.vague);
        stage.SetRuleStep(c.step);
        stage.Draw();
        for (int x = 0; x < 4; ++x) {
            const int grey = std::min(c.shown[x], 254);
            EXPECT_EQ(renderer->GetPixel(x, 0) & 0xFFFFFF, (grey << 16) | (grey << 8) | grey)
                << "vague " << c.vague << " step " << c.step << " x " << x;
        }
    }
    stage.Commit();
    EXPECT_EQ(stage.Transition(), CStage::TRANSITION_NONE);
    EXPECT_FALSE(stage.TransitionLayer()->MaskSurface());
    EXPECT_EQ(stage.TransitionLayer()->MaskTransition().first, -1);
}

// A rule smaller than the game is repeated from the top-left corner.
TEST(Stage, ASmallRuleIsRepeated) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(5, 2));
    CStage stage(renderer, nullptr, 0, 0, false, "");
    stage.Root()->SetChild("bg", ImageNode(renderer, Solid(5, 2, 0xFFFFFFFF)));
    auto rule = std::make_shared<CSurface>();
    ASSERT_FALSE(rule->Create(2, 1, ISurface::PIXEL_BITS_8, 0));
    rule->Line(0)[0] = 0;
    rule->Line(0)[1] = 200;
    ASSERT_FALSE(stage.BeginRuleTransition(*rule, 0));
    stage.SetRuleStep(100);
    stage.Draw();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(renderer->GetPixel(x, y) & 0xFFFFFF, x % 2 == 0 ? 0xFEFEFEu : 0u) << x << "," << y;
}

// While a transition runs, a change to a layer that both pages share (a
// tween moves it) reaches the transition layer in the next frame, although
// drawing the front page first clears its change bits.
TEST(Stage, ASharedLayerChangedDuringATransitionIsDrawnAgain) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(8, 1));
    CStage stage(renderer, nullptr, 0, 0, false, "");
    auto dot = ImageNode(renderer, Solid(1, 1, 0xFFFFFFFF));
    stage.Root()->SetChild("dot", dot);
    stage.Commit();
    ASSERT_FALSE(stage.BeginCrossFade());
    stage.Draw();  // the transition layer shows the page at opacity 1: the dot at 0
    EXPECT_EQ(renderer->GetPixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    dot->SetLeft(5);  // as a tween does: both pages, one shared object
    stage.Draw();
    EXPECT_EQ(renderer->GetPixel(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(renderer->GetPixel(5, 0) & 0xFFFFFF, 0xFFFFFFu);
}

// takess keeps the last frame drawn with the letterbox margins of that
// moment; savess scales the game area without them.
TEST(Stage, SnapshotScalesTheGameAreaWithoutTheBars) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(40, 20));
    CStage stage(renderer, nullptr, 20, 20, false, "");  // bars of 10 left and right
    EXPECT_FALSE(stage.ScaledSnapshot(4, 4));
    auto left = ImageNode(renderer, Solid(10, 20, 0xFFFF0000));
    auto right = ImageNode(renderer, Solid(10, 20, 0xFF0000FF));
    right->SetLeft(10);
    stage.Root()->SetChild("l", left);
    stage.Root()->SetChild("r", right);
    stage.Commit();
    stage.Draw();
    stage.TakeSnapshot();
    ASSERT_TRUE(stage.Snapshot());
    EXPECT_EQ(stage.Snapshot()->Width(), 40);
    EXPECT_EQ(stage.Snapshot()->PixelBits(), ISurface::PIXEL_BITS_24);
    EXPECT_EQ(stage.SnapshotMargins().x, 10.0f);
    auto small = stage.ScaledSnapshot(4, 2);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->Width(), 4);
    EXPECT_EQ(small->Height(), 2);
    EXPECT_EQ(small->PixelBits(), ISurface::PIXEL_BITS_24);
    // The scaler steps by 65535, not 65536: its first column takes a hair of the bar.
    EXPECT_EQ(small->GetPixel(0, 0) & 0xFFFFFF, 0xFE0000);
    EXPECT_EQ(small->GetPixel(3, 1) & 0xFFFFFF, 0x0000FE);
    EXPECT_FALSE(stage.ScaledSnapshot(CSurface::kMaxDimension + 1, 1));
}

// A game drawn twice as large in its window: a layer is hit where it is drawn.
// The pointer's game position goes through the screen matrix before the
// layer's inverse, so the layer at game (40, 40)..(59, 59) takes the window's
// (80, 80)..(119, 119).
TEST(Stage, PointerHitsLayersWhereTheScaledScreenShowsThem) {
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->InitializeSize(320, 240));
    CStage stage(renderer, nullptr, 160, 120, false, "");
    stage.FitToWindow(320, 240);
    ASSERT_FLOAT_EQ(stage.InputScale(), 2.0f);
    CInputBase input;
    input.SetScale(1.0f / stage.InputScale());
    stage.SetPointerInput(&input);
    auto node = ImageNode(renderer, Solid(20, 20, 0xFFFFFFFF, ISurface::PIXEL_BITS_32));
    node->SetLeft(40);
    node->SetTop(40);
    std::vector<int> events;
    for (int type : {ILayer::EVENT_ROLLOVER, ILayer::EVENT_ROLLOUT})
        node->SetEventHandler(type, [&events](ILayer&, int event) { events.push_back(event); });
    stage.Root()->SetChild("button", node);
    stage.Commit();
    const struct {
        int x, y;  // window pixels
        std::vector<int> events;
    } steps[] = {
        {180, 180, {}},  // game (90, 90): beside the layer, where an unscaled point would land on it
        {60, 60, {}},   {100, 100, {ILayer::EVENT_ROLLOVER}},
        {118, 118, {}}, {121, 100, {ILayer::EVENT_ROLLOUT}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.x) + ", " + std::to_string(step.y));
        events.clear();
        input.SetPointer(step.x, step.y);
        stage.Prepare();
        EXPECT_EQ(events, step.events);
    }
    stage.SetPointerInput(nullptr);
}

}  // namespace
}  // namespace velmora
