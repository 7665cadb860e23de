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
#include "script/scene_record.h"

namespace velmora {

class CStage;
class CTweenQueue;

class CLayerModule : public IEngineModule {
public:
    CLayerModule(CVelmora& engine, std::shared_ptr<CStage> stage);
    ~CLayerModule() override;

    CModuleDescriptor Describe() override;
    void Reset(bool reload) override;
    // A loaded game's layers: the back page empties when the fields are
    // read, then, after the message layers' text, the layer tags replay
    // (each layer made, then changed) and the log is the saved one. The
    // load shows the page, at once or through its transition.
    bool SyncSlot(CSerializer& serializer) override;
    int ReplayOrder() const override { return 20; }
    bool SyncScene(CSerializer& serializer) override;
    void ReplayScene() override;

    CStage& Stage() { return *m_stage; }
    // The group that tweenset opens: its queue and the ids it animates.
    struct STweenSet {
        std::unique_ptr<CTweenQueue> queue;
        std::set<std::string> targets;
    };
    STweenSet& TweenSet() { return m_tweenSet; }

    // Screen transitions. A new one stops the tween of the one before it
    // and returns its own number, which its tween's completion passes to
    // EndTransition; RunTransition then keeps the tween's id (the frame
    // cycle finishes it when a click cuts the transition short) and makes
    // the executor wait with the reason (2 or 4).
    int NewTransition();
    void RunTransition(int tweenId, int waitReason);
    // Commits the back page and ends the executor's wait for the
    // transition; a transition replaced by a newer one does nothing here.
    void EndTransition(int serial);

private:
    CVelmora* m_engine = nullptr;
    std::shared_ptr<CStage> m_stage;
    STweenSet m_tweenSet;
    // A loaded game's layer tags, until they replay.
    TTagLists m_loadedTags;
    int m_transitionSerial = 0;
    int m_transitionTween = 0;
    bool m_transitionWait = false;
};

}  // namespace velmora
