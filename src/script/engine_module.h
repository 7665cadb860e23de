// A subsystem as the engine sees it: it declares its tags in one descriptor,
// offers and finds services when it is connected, starts over on boot and
// reset, takes part in each frame's update, ends the waits it owns and keeps
// its part of a saved game. The engine owns its modules and calls them in
// the order they were added.
#pragma once

#include <cstdint>

#include "script/module_descriptor.h"

namespace velmora {

class CCaret;
class CEngineEvents;
class CEngineServices;
class CModuleDescriptor;
class CSerializer;

class IEngineModule {
public:
    virtual ~IEngineModule() = default;
    // Its tags, var operations and tag extensions; asked once, when the
    // engine takes the module.
    virtual CModuleDescriptor Describe() = 0;
    // Once every module is taken: offers the module's services and subscribes
    // to the engine's events.
    virtual void Connect(CEngineServices& services, CEngineEvents& events) {
        (void)services;
        (void)events;
    }
    // Boot (reload false) or the reset tag (reload true): back to the state a
    // game starts in.
    virtual void Reset(bool reload) { (void)reload; }
    // Once a frame, after input and the deferred actions and before the
    // executor steps; false keeps the executor from stepping this frame.
    virtual bool Update(uint32_t frameTime) {
        (void)frameTime;
        return true;
    }
    // Whether the executor's wait with this reason is the module's to end.
    virtual bool OwnsWait(int reason) const {
        (void)reason;
        return false;
    }
    // Once a frame while the executor waits with a reason the module owns.
    virtual void UpdateWait(int reason) { (void)reason; }
    // A caption button of the window ends that wait now.
    virtual void EndWait(int reason) { (void)reason; }
    // Whether a condition of a wait that this module answers for (text
    // appearing, a sound or a movie playing) still holds the executor.
    virtual bool HoldsWait(const CCaret& caret) {
        (void)caret;
        return false;
    }
    // The module's part of a saved game: its own fields of the slot (keys
    // from script/slot_keys.h), written when a game is saved and read back
    // after the reset of a load. Returns true when a read failed.
    virtual bool SyncSlot(CSerializer& serializer) {
        (void)serializer;
        return false;
    }
    // A module that rebuilds part of the scene after a load returns its turn
    // here; the save module writes the scenes and replays them from the
    // lowest turn up (messages, then layers, then sound). kNoScene: none.
    static constexpr int kNoScene = -1;
    virtual int ReplayOrder() const { return kNoScene; }
    // The tags the module keeps to rebuild its scene: written after every
    // module's fields; read before the reset of a load and kept for
    // ReplayScene. A read that fails keeps nothing and returns true.
    virtual bool SyncScene(CSerializer& serializer) {
        (void)serializer;
        return false;
    }
    // Runs the kept tags quietly, then forgets them.
    virtual void ReplayScene() {}
};

}  // namespace velmora
