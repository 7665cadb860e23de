// Pointer-event handlers on layers: lyevent, the layer seton tags and their
// delon tags. A handler is a copy of the installing tag that the engine runs
// when the layer's event fires; the layer tag log keeps the tags that leave a
// handler or a disabled event behind, so a loaded game gets them back.
#include <iterator>

#include "display/module/layer_handlers.h"
#include "display/module/tag_target.h"
#include "display/stage.h"
#include "script/handler_attributes.h"
#include "script/velmora.h"

namespace velmora {

namespace {

constexpr const char* kEventNames[ILayer::kEventTypeCount] = {"click",  "rollover", "rollout",
                                                              "dragin", "drag",     "dragout"};

int EventType(const std::string& name) {
    for (int type = 0; type < ILayer::kEventTypeCount; ++type)
        if (name == kEventNames[type]) return type;
    return -1;
}

// Only a click and a rollover are taken by the top-most layer; every other
// event reaches all layers under the pointer.
bool Penetrates(const TLayerCall& c, int type) {
    if (type != ILayer::EVENT_CLICK && type != ILayer::EVENT_ROLLOVER) return true;
    return c.Has("penetration") && c.Text("penetration") != "0";
}

TLayerEventHandler MakeHandler(CVelmora& engine, const CScriptBlock& tag, bool penetration) {
    CVelmora* e = &engine;
    CScriptBlock block = engine.Executor().HandlerBlock(tag);
    return [e, block, penetration](ILayer&, int type) {
        e->Executor().DispatchHandler(type, penetration, block);
    };
}

std::shared_ptr<CLayerSet> EventLayer(const TLayerCall& c) {
    std::shared_ptr<CLayerSet> node = c.state.Stage().FindLayer(c.Text("id"));
    // Installs nothing; said only at the detail levels, as scripts often set
    // handlers on layers that a branch did not make.
    if (!node) c.Log(3, kLayerNotFound);
    return node;
}

// The logged tags that install a handler of this type: lyevent init and the seton tag.
bool InstallsHandler(const CScriptBlock& logged, int type) {
    if (logged.GetName() == "lyevent")
        return EventType(logged.Get("type")) == type && logged.Get("mode") == "init";
    return logged.GetName() == std::string("seton") + kEventNames[type];
}

void LayerSeton(const TLayerCall& c, int type) {
    std::shared_ptr<CLayerSet> node = EventLayer(c);
    if (!node) return;
    CPointerEvents::CScope pointer(c.state.Stage().Pointer());
    node->SetEventHandler(type, MakeHandler(c.engine, c.tag, Penetrates(c, type)));
    if (!c.quiet) c.state.Stage().TagLog().Append(c.Text("id"), c.tag);
}

void LayerDelon(const TLayerCall& c, int type) {
    std::shared_ptr<CLayerSet> node = EventLayer(c);
    if (!node) return;
    node->SetEventHandler(type, nullptr);
    // A removed handler must not come back with a loaded game.
    if (!c.quiet)
        c.state.Stage().TagLog().Remove(c.Text("id"),
                                        [type](const CScriptBlock& t) { return InstallsHandler(t, type); });
}

template <int kType>
void Seton(const TLayerCall& c) {
    LayerSeton(c, kType);
}
template <int kType>
void Delon(const TLayerCall& c) {
    LayerDelon(c, kType);
}

}  // namespace

void Lyevent(const TLayerCall& c) {
    const int type = EventType(c.Text("type"));
    if (type < 0) {
        c.Log(1, "type には click, rollover, rollout, dragin, drag, dragout のいずれかを指定してください。");
        return;
    }
    const std::string mode = c.Text("mode", "init");
    if (mode != "init" && mode != "reset" && mode != "enable" && mode != "disable") {
        c.Log(1, "mode には init, reset, enable, disable のいずれかを指定してください。");
        return;
    }
    std::shared_ptr<CLayerSet> node = EventLayer(c);
    if (!node) return;
    const std::string& id = c.Text("id");
    CLayerTagLog& log = c.state.Stage().TagLog();
    auto sameType = [type](const CScriptBlock& t) {
        return t.GetName() == "lyevent" && EventType(t.Get("type")) == type;
    };
    if (mode == "init") {
        CPointerEvents::CScope pointer(c.state.Stage().Pointer());
        node->SetEventHandler(type, MakeHandler(c.engine, c.tag, Penetrates(c, type)));
        node->SetEventFlag(type, true);
        if (c.quiet) return;
        log.Remove(id, sameType);
        log.Append(id, c.tag);
    } else if (mode == "reset") {
        node->SetEventHandler(type, nullptr);
        node->SetEventFlag(type, true);
        if (!c.quiet) log.Remove(id, sameType);
    } else if (mode == "enable") {
        node->SetEventFlag(type, true);
        if (!c.quiet)
            log.Remove(id, [&](const CScriptBlock& t) { return sameType(t) && t.Get("mode") == "disable"; });
    } else {
        node->SetEventFlag(type, false);
        if (!c.quiet) log.Append(id, c.tag);
    }
}

using T = EAttributeType;

#define LAYER_ID \
    { "id", T::LAYER, "", "the layer's path" }
#define PENETRATION \
    { "penetration", T::FLAG, "0", "layers below the top-most one under the pointer get the event too" }

// The seton rows are open: the handler runs a copy of the tag with all its attributes.
// clang-format off
const TTagRow<CLayerModule> kEventTags[] = {
    {"lyevent", Lyevent, "sets, clears, enables or disables a layer's pointer-event handler",
     {LAYER_ID,
      {"type", T::TEXT, "", "click, rollover, rollout, dragin, drag or dragout"},
      {"mode", T::TEXT, "init", "init sets the handler, reset clears it, enable and disable switch the event"},
      PENETRATION,
      VELMORA_HANDLER_ATTRIBUTES},
     true},
    {"setonclick", Seton<ILayer::EVENT_CLICK>, "runs a handler when the layer is clicked",
     {LAYER_ID, PENETRATION, VELMORA_HANDLER_ATTRIBUTES}, true},
    {"setonrollover", Seton<ILayer::EVENT_ROLLOVER>, "runs a handler when the pointer moves onto the layer",
     {LAYER_ID, PENETRATION, VELMORA_HANDLER_ATTRIBUTES}, true},
    {"setonrollout", Seton<ILayer::EVENT_ROLLOUT>, "runs a handler when the pointer leaves the layer",
     {LAYER_ID, VELMORA_HANDLER_ATTRIBUTES}, true},
    {"setondragin", Seton<ILayer::EVENT_DRAGIN>, "runs a handler when the player starts dragging the layer",
     {LAYER_ID, VELMORA_HANDLER_ATTRIBUTES}, true},
    {"setondrag", Seton<ILayer::EVENT_DRAG>, "runs a handler while the player drags the layer",
     {LAYER_ID, VELMORA_HANDLER_ATTRIBUTES}, true},
    {"setondragout", Seton<ILayer::EVENT_DRAGOUT>, "runs a handler when the player drops the layer",
     {LAYER_ID, VELMORA_HANDLER_ATTRIBUTES}, true},
    {"delonclick", Delon<ILayer::EVENT_CLICK>, "removes the layer's click handler", {LAYER_ID}},
    {"delonrollover", Delon<ILayer::EVENT_ROLLOVER>, "removes the layer's rollover handler", {LAYER_ID}},
    {"delonrollout", Delon<ILayer::EVENT_ROLLOUT>, "removes the layer's rollout handler", {LAYER_ID}},
    {"delondragin", Delon<ILayer::EVENT_DRAGIN>, "removes the layer's dragin handler", {LAYER_ID}},
    {"delondrag", Delon<ILayer::EVENT_DRAG>, "removes the layer's drag handler", {LAYER_ID}},
    {"delondragout", Delon<ILayer::EVENT_DRAGOUT>, "removes the layer's dragout handler", {LAYER_ID}},
};
// clang-format on

#undef LAYER_ID
#undef PENETRATION

TTagTable<CLayerModule> LayerEventTags() {
    return TTagTable<CLayerModule>(kEventTags);
}

}  // namespace velmora
