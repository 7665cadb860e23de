// lytween, tweenset, /tweenset and lytweendel: layer properties animated by
// tweens, alone or as one sequence.
#include <set>

#include "core/ini.h"
#include "display/layer_properties.h"
#include "display/module/layer_handlers.h"
#include "display/module/tag_target.h"
#include "display/stage.h"
#include "motion/tween.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// The setter of a property on the target, which must not keep it alive.
TTween<float>::CSetter PropertySetter(const STagTarget& target, const std::string& param) {
    // Only a weak reference is kept. The tween then does not keep the layer alive, and once the
    // layer is gone each call does nothing.
    std::weak_ptr<IDisplayObject> weak;
    if (target.node)
        weak = std::static_pointer_cast<IDisplayObject>(target.node);
    else
        weak = target.message;
    using TSet = void (IDisplayObject::*)(float);
    TSet set = param == "left"     ? &IDisplayObject::SetLeft
               : param == "top"    ? &IDisplayObject::SetTop
               : param == "alpha"  ? &IDisplayObject::SetAlpha
               : param == "xscale" ? &IDisplayObject::SetXScale
               : param == "yscale" ? &IDisplayObject::SetYScale
               : param == "rotate" ? &IDisplayObject::SetRotate
                                   : nullptr;
    // An unknown param yields no setter, and Lytween then returns without logging anything.
    if (!set) return nullptr;
    return [weak, set](float value) {
        if (auto object = weak.lock()) (object.get()->*set)(value);
    };
}

// Script units to property units.
double Scale(const std::string& param) {
    // Script alpha runs from 0 to 255 and scales are percentages. For example, from=128 becomes
    // 0.502, and xscale=50 becomes 0.5.
    if (param == "alpha") return 255.0;
    if (param == "xscale" || param == "yscale") return 100.0;
    return 1.0;
}

// Remembers a running tween with its target.
void AddTweenTo(CVelmora& engine, const STagTarget& target, int id) {
    CStage& stage = *engine.Stage();
    // Tree nodes keep their tween ids themselves. Message-layer ids go into the stage's map by
    // name, which is where Lytweendel finds them.
    if (target.node)
        target.node->AddTween(engine.Context().Tweens(), id);
    else if (target.message)
        stage.MessageLayerTweens()[target.messageName].insert(id);
}

}  // namespace

void Lytween(const TLayerCall& c) {
    CVelmora& e = c.engine;
    CStage& stage = c.state.Stage();
    CLayerModule::STweenSet& set = c.state.TweenSet();
    const CScriptBlock& tag = c.tag;
    const bool quiet = c.quiet;
    const std::string& id = tag.Get("id");
    const STagTarget target = FindTagTarget(stage, id);
    if (!target) {
        c.Log(1, kLayerNotFound);
        return;
    }
    const std::string& param = tag.Get("param");
    TTween<float>::CSetter setter = PropertySetter(target, param);
    if (!setter) return;
    const double scale = Scale(param);
    const double from = c.Float("from") / scale, to = c.Float("to") / scale;
    // time takes precedence over msec.
    const int duration = CIni::ToInteger(tag.Has("time") ? tag.Get("time") : tag.Get("msec"));
    auto tween = std::make_unique<TTween<float>>(std::move(setter), from, to, duration,
                                                 EaseByName(tag.Get("ease")), c.Int("delay"));
    // A lone tween shows its start value at once. Inside a tween set the start value is left
    // alone, because earlier tweens in the queue run first.
    if (!set.queue) tween->Apply(from);
    // loop takes precedence over repeat, and yoyo is read only when neither is given, so at most
    // one of loop and yoyo is nonzero.
    int loop = 0, yoyo = 0;
    if (tag.Has("loop"))
        loop = c.Int("loop");
    else if (tag.Has("repeat"))
        loop = c.Int("repeat");
    else
        yoyo = c.Int("yoyo");
    tween->SetRepeat(loop, yoyo, c.Int("loopdelay"));

    const bool sync = c.Flag("sync", false);
    const bool remove = c.Flag("delete", false);
    CVelmora* engine = &e;
    CStage* s = &stage;
    // Only one completion is set, in the order sync, delete, handler.
    if (sync) {
        tween->SetCompletion([engine] { engine->Executor().SetWaitReason(CVelmora::WAIT_NONE); });
    } else if (remove) {
        // The stage is captured by raw pointer, so it must outlive the tween. The deleted paths
        // are also erased from the tag log, so a restore does not rebuild them.
        tween->SetCompletion([s, id] {
            std::vector<std::string> deleted;
            s->DeleteLayer(id, deleted);
            s->TagLog().Erase(deleted);
        });
    } else if (tag.Has("file") || tag.Has("label") || tag.Has("handler")) {
        // The handler block is taken from the tag now and dispatched only when the tween ends.
        tween->SetCompletion([engine, handler = e.Executor().HandlerBlock(tag)] {
            engine->Executor().DispatchHandler(-1, true, handler);
        });
    }

    if (set.queue) {
        set.queue->Push(std::move(tween));
        // The id is remembered so that EndTweenSet can attach the sequence's single tween id to
        // this target.
        set.targets.insert(id);
    } else {
        AddTweenTo(c.engine, target, c.engine.Context().Tweens()->Register(std::move(tween)));
    }
    // Script execution waits until the completion set above clears the wait reason.
    if (sync) e.Executor().SetWaitReason(CVelmora::WAIT_OPERATION);

    if (quiet) return;
    // Finished tweens are restored as the value they end on; endless and
    // deleting ones run again.
    if (loop == -1 || yoyo == -1 || remove) {
        stage.TagLog().Append(id, tag);
        return;
    }
    // An odd yoyo count ends on from. For example, yoyo=1 goes to and then back. The values stay
    // in script units.
    CScriptBlock property("lyprop",
                          {{"id", id}, {param, yoyo > 0 && yoyo % 2 == 1 ? tag.Get("from") : tag.Get("to")}},
                          tag.GetLine());
    property.SetSource(tag.GetSource());
    stage.TagLog().Append(id, property);
}

void TweenSet(const TLayerCall& c) {
    CLayerModule::STweenSet& set = c.state.TweenSet();
    // A second tweenset while a set is open keeps adding to the same queue.
    if (!set.queue) set.queue = std::make_unique<CTweenQueue>();
}

void EndTweenSet(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    CLayerModule::STweenSet& set = c.state.TweenSet();
    if (!set.queue) return;
    // The whole queue runs as one tween under one id.
    const int tweenId = c.engine.Context().Tweens()->Register(std::move(set.queue));
    // Each target is looked up again by id, and a target that is no longer found gets nothing.
    for (const std::string& id : set.targets) AddTweenTo(c.engine, FindTagTarget(stage, id), tweenId);
    set.targets.clear();
}

void Lytweendel(const TLayerCall& c) {
    CStage& stage = c.state.Stage();
    const STagTarget target = FindTagTarget(stage, c.Text("id"));
    if (target.node) {
        target.node->FinishTweens();
    } else if (target.message) {
        std::set<int> ids;
        // operator[] makes an empty entry when there is none. The ids are taken out before they
        // are finished, so the stage's entry is empty afterwards and the loop walks a local set.
        ids.swap(stage.MessageLayerTweens()[target.messageName]);
        for (int id : ids) c.engine.Context().Tweens()->Finish(id);
    } else {
        c.Log(1, kLayerNotFound);
    }
}

}  // namespace velmora
