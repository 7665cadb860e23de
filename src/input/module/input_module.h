// The player's hands and the window: keyconfig (the keys of each role),
// mouse (moving the pointer, hiding the cursor and hiding it after a while
// without a move) and caption.
#pragma once

#include <cstdint>

#include "script/engine_module.h"

namespace velmora {

class CInputModule : public IEngineModule {
public:
    explicit CInputModule(CVelmora& engine);

    CModuleDescriptor Describe() override;
    // The cursor hides once the pointer has not moved for the delay.
    bool Update(uint32_t frameTime) override;

    // Every pointer move shows an auto-hidden cursor again.
    void PointerMoved();
    // The cursor's hiding in a slot save.
    bool SyncSlot(CSerializer& serializer) override;

private:
    struct STags;
    void SetCursorAutoHide(uint32_t delay);
    void SetCursorHidden(bool hidden);
    CVelmora& m_engine;
    uint32_t m_cursorAutoHide = 0;
    uint32_t m_lastPointerMove = 0;
    bool m_cursorHiddenByTag = false;
    bool m_cursorShown = true;
};

}  // namespace velmora
