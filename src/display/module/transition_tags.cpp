// flip and trans show the back page: at once, through a cross-fade, or
// through a rule image whose grey levels decide which pixels change first.
// takess captures the screen and savess writes that capture, scaled, as PNG.
#include <algorithm>

#include "display/module/layer_handlers.h"
#include "display/module/tag_target.h"
#include "display/stage.h"
#include "graphics/image_loader.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "motion/tween.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// The executor's wait while a timed transition runs: 2 lets a click or
// skipping cut it short, 4 lets it run to its end. input="2" allows the
// cut only while skipping.
int TransitionWait(const TLayerCall& c) {
    const std::string& input = c.Text("input");
    if (input == "0") return CVelmora::WAIT_OPERATION;
    if (input == "2")
        return c.engine.Executor().IsSkipping() ? CVelmora::WAIT_TRANSITION : CVelmora::WAIT_OPERATION;
    return CVelmora::WAIT_TRANSITION;
}

// Registers the transition's tween, starting now, and lets the executor wait.
template <typename T>
void RunTransitionTween(const TLayerCall& c, int serial, std::unique_ptr<TTween<T>> tween) {
    CLayerModule* module = &c.state;
    tween->SetCompletion([module, serial] { module->EndTransition(serial); });
    // Its first step is the frame of the tag: a time of 0 ends on the next frame.
    tween->Update(c.engine.FrameTime());
    const int id = c.engine.Context().Tweens()->Register(std::move(tween));
    c.state.RunTransition(id, TransitionWait(c));
}

void CrossFade(const TLayerCall& c, int time) {
    CStage& stage = c.state.Stage();
    const int serial = c.state.NewTransition();
    if (stage.BeginCrossFade()) {
        stage.EndTransition();
        c.Log(1, "トランジション用のレンダーターゲットを作れません。");
        return;
    }
    std::weak_ptr<ILayer> layer = stage.TransitionLayer();
    stage.TransitionLayer()->SetAlpha(0.0f);
    RunTransitionTween(c, serial,
                       std::make_unique<TTween<float>>(
                           [layer](float alpha) {
                               if (auto l = layer.lock()) l->SetAlpha(alpha);
                           },
                           0.0, 1.0, time));
}

// A rule that cannot be used leaves the screen, and a running transition,
// as they are.
void RuleTransition(const TLayerCall& c, int time) {
    CStage& stage = c.state.Stage();
    const std::shared_ptr<CSurfaceManager>& surfaces = stage.Surfaces();
    SImageProblem problem;
    std::shared_ptr<ISurface> rule = surfaces ? surfaces->Acquire(c.Text("rule"), &problem) : nullptr;
    if (!rule) {
        LogWithDetail(c, "エクスターナルトランジション用のルール画像が読み込めません。", c.Text("rule"),
                      ImageProblemNote(problem));
        return;
    }
    if (rule->PixelBits() != ISurface::PIXEL_BITS_8) {
        surfaces->Release(rule);
        LogWithDetail(
            c, "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。",
            c.Text("rule"));
        return;
    }
    int vague = c.Int("vague");
    if (vague < 0 || vague > 255) {
        LogWithDetail(c, "vague は 0 から 255 までです。", c.Text("vague"), "範囲内に収めます");
        vague = std::clamp(vague, 0, 255);
    }
    const int serial = c.state.NewTransition();
    // The stage keeps its own copy at the game size.
    const bool failed = stage.BeginRuleTransition(*rule, vague);
    surfaces->Release(rule);
    if (failed) {
        stage.EndTransition();
        c.Log(1, "トランジション用のレンダーターゲットを作れません。");
        return;
    }
    CStage* s = &stage;
    RunTransitionTween(
        c, serial,
        std::make_unique<TTween<int>>([s](int step) { s->SetRuleStep(step); }, -vague, 255 + vague, time));
}

}  // namespace

// flip, and trans type 0 before its wait. Nothing happens in a debug skip.
void Flip(const TLayerCall& c) {
    if (!c.engine.Executor().IsDebugSkipping()) c.state.Stage().Commit();
}

void Trans(const TLayerCall& c) {
    CVelmora& e = c.engine;
    if (e.Executor().IsDebugSkipping()) return;
    const std::string& type = c.Text("type");
    if (type != "0" && type != "1" && type != "2") {
        LogWithDetail(c, "trans の type は 0、1、2 のいずれかです。", type);
        return;
    }
    int time = c.Int("time");
    if (time < 0) {
        LogWithDetail(c, "time は 0 以上です。", c.Text("time"), "0 とします");
        time = 0;
    }
    if (type == "0") {
        c.state.NewTransition();
        c.state.Stage().Commit();
        if (e.Executor().WaitReason() == CVelmora::WAIT_LOCK) return;
        // The operation wait ends on the next frame: its deadline is now.
        e.Executor().SetWaitReason(CVelmora::WAIT_OPERATION);
        e.Executor().Caret().waitTime = e.FrameTime() ? e.FrameTime() : 1;
        return;
    }
    if (type == "1")
        CrossFade(c, time);
    else
        RuleTransition(c, time);
}

void Takess(const TLayerCall& c) {
    c.state.Stage().TakeSnapshot();
}

void Savess(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    const int width = c.Int("width", stage.GameWidth());
    const int height = c.Int("height", stage.GameHeight());
    if (width < 1 || height < 1) {
        c.Log(1, "不正なパラメータです。");
        return;
    }
    if (!c.Has("file")) {
        c.Log(1, "file の指定が必要です。");
        return;
    }
    const std::shared_ptr<ISurface>& snapshot = stage.Snapshot();
    if (!snapshot || snapshot->Width() <= 0) {
        c.Log(1, "takess で画面を取り込む前の savess です。何も書き込みません。");
        return;
    }
    std::shared_ptr<ISurface> image = stage.ScaledSnapshot(width, height);
    if (!image) {
        LogWithDetail(c, "不正なパラメータです。", std::to_string(width) + "x" + std::to_string(height),
                      "この大きさの画像は作れません");
        return;
    }
    SavePngToSaveFolder(c, *image, c.Text("file"));
}

}  // namespace velmora
