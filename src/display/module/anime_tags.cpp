// anime: frame animations. mode=init makes the animation with its first
// frame at id, mode=add adds a frame from a time on, mode=end sets the time
// at which the sequence ends or starts over. animedel deletes it like any
// layer (layer_tags.cpp).
#include "core/charset.h"
#include "display/animation_layer.h"
#include "display/layer_properties.h"
#include "display/module/layer_handlers.h"
#include "display/module/tag_target.h"
#include "display/renderer.h"
#include "display/stage.h"
#include "graphics/image_loader.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "script/velmora.h"

namespace velmora {

namespace {

struct SFrameMade {
    std::shared_ptr<IDisplayObject> layer;
    std::shared_ptr<void> hold;  // the images' use in the surface cache
};

// A frame: the image (with its 8-bit mask) in a new image layer anchored at
// its centre, with the tag's layer properties. Empty, with the failure
// logged, when an image cannot be used.
SFrameMade MakeFrame(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    const std::shared_ptr<CSurfaceManager>& surfaces = stage.Surfaces();
    SImageProblem problem;
    std::shared_ptr<ISurface> image = surfaces ? surfaces->Acquire(c.Text("file"), &problem) : nullptr;
    if (!image) {
        LogWithDetail(c, kBadImage, c.Text("file"),
                      c.Has("file") ? ImageProblemNote(problem) : "file の指定が必要です");
        return {};
    }
    std::shared_ptr<ISurface> mask;
    if (c.Has("mask")) {
        mask = surfaces->Acquire(c.Text("mask"), &problem);
        if (!mask || mask->PixelBits() != ISurface::PIXEL_BITS_8) {
            LogWithDetail(c, kBadImage, c.Text("mask"),
                          mask ? "8ビットの画像ではありません" : ImageProblemNote(problem));
            if (mask) surfaces->Release(mask);
            surfaces->Release(image);
            return {};
        }
    }
    SFrameMade made;
    std::shared_ptr<void> imageHold = SurfaceHold(surfaces, image);
    std::shared_ptr<void> maskHold = mask ? SurfaceHold(surfaces, mask) : nullptr;
    made.hold = std::shared_ptr<void>(nullptr, [imageHold, maskHold](void*) {});
    // economize: surfaces here have no reserved hook to pass the images to.
    std::shared_ptr<ILayer> layer = stage.Renderer()->CreateLayer();
    if (!layer) return {};
    layer->SetSurface(image);
    if (mask) layer->SetMaskSurface(mask);
    layer->SetAnchorX(layer->Width() * 0.5f);
    layer->SetAnchorY(layer->Height() * 0.5f);
    ApplyLayerProperties(*layer, c.tag.Attributes(), c.engine.Context().Charset());
    made.layer = layer;
    return made;
}

// The animation at id, as the back page holds it; null when id names none.
std::shared_ptr<CVelmoraLayer> FindAnimation(CStage& stage, const std::string& id) {
    auto node = std::dynamic_pointer_cast<CVelmoraLayer>(stage.FindLayer(id));
    if (!node || node->Kind() != CLayerSet::KIND_WRAPPER ||
        !std::dynamic_pointer_cast<CAnimationLayer>(node->BackObject()))
        return nullptr;
    return node;
}

void Init(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    const std::string& id = c.Text("id");
    std::shared_ptr<CVelmoraLayer> node;
    if (c.engine.Executor().IsDebugSkipping()) {
        // A debug skip makes an empty image node in its place.
        node = std::make_shared<CVelmoraLayer>(stage.Renderer(), std::shared_ptr<IDisplayObject>());
    } else {
        SFrameMade first = MakeFrame(c);
        if (!first.layer) return;  // the old layer at id stays
        IClock* clock = &c.engine.Platform().Clock();
        auto animation = std::make_shared<CAnimationLayer>([clock] { return clock->NowMs(); });
        animation->SetFirstFrame(first.layer, first.hold);
        animation->SetLoop(c.Int("loop", -1));
        node = std::make_shared<CVelmoraLayer>(stage.Renderer(), animation);
    }
    std::vector<std::string> deleted;
    stage.DeleteLayer(id, deleted);
    if (!c.quiet) stage.TagLog().Erase(deleted);
    stage.Root()->SetChild(id, node);
    if (!c.quiet) stage.TagLog().Reset(id, c.tag);
}

// add (a frame) and end (the end marker).
void AddOrEnd(const TLayerCall& c, bool end) {
    CStage& stage = c.state.Stage();
    const std::string& id = c.Text("id");
    const int time = c.Int("time");
    if (time < 0) {
        LogWithDetail(c, "不正なパラメータです。", c.Text("time"), "time は 0 以上です");
        return;
    }
    if (!c.engine.Executor().IsDebugSkipping()) {
        std::shared_ptr<CVelmoraLayer> node = FindAnimation(stage, id);
        if (!node) {
            c.Log(1, "指定されたアニメーションが見つかりません。");
            return;
        }
        SFrameMade frame;
        if (!end) {
            frame = MakeFrame(c);
            if (!frame.layer) return;
        }
        // Like every scene change, on the back page.
        auto animation = std::dynamic_pointer_cast<CAnimationLayer>(node->EditableObject());
        if (!animation) return;
        animation->AddFrame(static_cast<uint32_t>(time), frame.layer, frame.hold);
    }
    if (!c.quiet) stage.TagLog().Append(id, c.tag);
}

}  // namespace

void Anime(const TLayerCall& c) {
    const std::string& mode = c.Text("mode");
    if (mode == "init")
        Init(c);
    else if (mode == "add")
        AddOrEnd(c, false);
    else if (mode == "end")
        AddOrEnd(c, true);
    else
        c.Log(1, "modeパラメータが不正です。");
}

}  // namespace velmora
