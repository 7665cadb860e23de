// The display subsystem's tags as an engine module: lyc, lydel, animedel,
// lyrename, lyprop, lyedit, lysave, lydrag, uidel, flip, trans, the tween
// tags lytween, tweenset, /tweenset and lytweendel, and the pointer-event tags
// lyevent, seton... and delon.... Scene changes go to the back page; flip and
// trans show them; event handlers act on what is on screen at once.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "script/engine_module.h"

namespace velmora {

class CStage;
class CTweenQueue;

class CLayerModule : public IEngineModule {
public:
    explicit CLayerModule(std::shared_ptr<CStage> stage);
    ~CLayerModule() override;

    void RegisterTags(CVelmora& engine) override;

    CStage& Stage() { return *m_stage; }
    // The group that tweenset opens: its queue and the ids it animates.
    struct STweenSet {
        std::unique_ptr<CTweenQueue> queue;
        std::set<std::string> targets;
    };
    STweenSet& TweenSet() { return m_tweenSet; }

private:
    std::shared_ptr<CStage> m_stage;
    STweenSet m_tweenSet;
};

}  // namespace velmora
