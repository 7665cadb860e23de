// The engine update of one frame: the clocks, the input, the deferred
// actions and the modules, then the executor's step.
#include "display/stage.h"
#include "input/input.h"
#include "input/touch.h"
#include "motion/tween.h"
#include "script/engine_events.h"
#include "script/engine_module.h"
#include "script/engine_services.h"
#include "script/executor.h"
#include "script/text_entry.h"
#include "script/velmora.h"

namespace velmora {

void CVelmora::UpdateFrame(uint32_t frameTime) {
    m_frameTime = frameTime;
    m_context->Tweens()->Update(frameTime);
    // Also under a dialog: it reads its own events, and a table left behind
    // would hand the game the dialog's last presses once it closes.
    m_touch->Update(frameTime);
    m_input->Update(frameTime);
    if (ITextEntry* entry = m_services->Find<ITextEntry>()) {
        const bool modal = entry->IsModal();
        for (int key = 0; key < CInputBase::kKeyCount; ++key)
            if (modal || (key < CInputBase::kSoftwareKeyCount && !CInputBase::IsPointerKey(key)))
                m_input->OverrideKey(key, 0);
    }
    if (m_stage && m_stage->Transition() == CStage::TRANSITION_NONE) m_stage->Prepare();
    m_executor->NewFrame();
    std::vector<std::function<void()>> deferred;
    deferred.swap(m_deferred);
    for (auto& action : deferred) action();
    m_events->Emit(EEngineEvent::ENTER_FRAME);
    // Every module updates; any of them can keep the executor from stepping.
    bool step = true;
    for (const auto& module : m_modules) step = module->Update(frameTime) && step;
    if (step) m_executor->Step();
}

}  // namespace velmora
