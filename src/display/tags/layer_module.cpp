/*
 * Ties the layer tag handlers to one stage and registers them with the engine. Registration adds
 * two tables to the same module instance: first the fixed name-to-handler rows here, where
 * animedel reuses lydel's handler and "/tweenset" closes tweenset, then the pointer-event table
 * that LayerEventTags builds.
 */
#include "display/tags/layer_module.h"

#include "display/stage.h"
#include "display/tags/layer_handlers.h"
#include "display/tween.h"
#include "script/velmora.h"

namespace velmora {

namespace {

// clang-format off
const TTagRow<CLayerModule> kTags[] = {
    {"lyc", Lyc},
    {"lydel", Lydel},
    {"animedel", Lydel},
    {"lyrename", Lyrename},
    {"lyprop", Lyprop},
    {"lyedit", Lyedit},
    {"lysave", Lysave},
    {"lydrag", Lydrag},
    {"slider", Slider},
    {"uidel", Uidel},
    {"flip", Flip},
    {"trans", Trans},
    {"lytween", Lytween},
    {"tweenset", TweenSet},
    {"/tweenset", EndTweenSet},
    {"lytweendel", Lytweendel},
};
// clang-format on

}  // namespace

CLayerModule::CLayerModule(std::shared_ptr<CStage> stage) : m_stage(std::move(stage)) {}

CLayerModule::~CLayerModule() = default;

void CLayerModule::RegisterTags(CVelmora& engine) {
    engine.RegisterTags(*this, TTagTable<CLayerModule>(kTags));
    engine.RegisterTags(*this, LayerEventTags());
}

}  // namespace velmora
