// The frame cycle: the engine update of one frame and the executor's step
// through the tags and its waits. The modules update in between, and the
// waits they own are theirs to end.
#include "display/stage.h"
#include "input/input.h"
#include "input/key_config.h"
#include "input/touch.h"
#include "motion/tween.h"
#include "platform/platform.h"
#include "script/engine_events.h"
#include "script/engine_log.h"
#include "script/engine_module.h"
#include "script/engine_services.h"
#include "script/message_text.h"
#include "script/play_modes.h"
#include "script/save_data.h"
#include "script/script_loader.h"
#include "script/sound_channels.h"
#include "script/text_entry.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// A script loop without a wait would never let the frame end; past this many
// tags in one frame the executor yields and goes on in the next frame.
constexpr int kTagsPerFrame = 1000000;

constexpr int kF5 = 116;

}  // namespace

bool CVelmora::RunEventHandler(const char* event) {
    auto it = m_eventHandlers.find(event);
    return it == m_eventHandlers.end() || RunHandler(it->second);
}

void CVelmora::SetEventHandler(const std::string& event, const CScriptBlock& handler) {
    if (handler.GetName().empty())
        m_eventHandlers.erase(event);
    else
        m_eventHandlers[event] = handler;
}

CScriptBlock CVelmora::HandlerBlock(const CScriptBlock& tag) const {
    CScriptBlock block = tag;
    if (block.Has("label") && !block.Has("file")) block.Set("file", m_caret.file);
    return block;
}

void CVelmora::DispatchHandler(int eventType, bool penetration, const CScriptBlock& handler) {
    if (m_playModes->IsAvoidMode()) return;
    if (!penetration) {
        bool* taken = eventType == ILayer::EVENT_CLICK      ? &m_clickTaken
                      : eventType == ILayer::EVENT_ROLLOVER ? &m_rolloverTaken
                                                            : nullptr;
        if (taken) {
            if (*taken) return;
            *taken = true;
        }
    }
    if (m_caret.reason == WAIT_TRANSITION || m_caret.reason > WAIT_OPERATION) {
        m_pendingHandlers.push_back(handler);
        return;
    }
    RunHandler(handler);
}

const CScriptBlock* CVelmora::NextTag() const {
    if (!m_caret.queue.empty()) return &m_caret.queue.front();
    auto script = m_caret.file.empty() ? nullptr : m_scripts->Find(m_caret.file);
    if (!script || m_caret.index >= script->tags.size()) return nullptr;
    return &script->tags[m_caret.index];
}

bool CVelmora::RunNextTag() {
    CScriptBlock tag;
    if (!m_caret.queue.empty()) {
        tag = m_caret.queue.front();
        m_caret.queue.pop_front();
    } else {
        auto script = m_caret.file.empty() ? nullptr : m_scripts->Find(m_caret.file);
        if (!script || m_caret.index >= script->tags.size()) return false;
        tag = script->tags[m_caret.index++];
    }
    RunTag(tag, false);
    return true;
}

bool CVelmora::CheckWaitConditions() {
    if (m_caret.waitTime != 0) {
        if (m_caret.waitTime >= m_frameTime) return false;
        // Auto mode also waits for the synchronised channels' one-shot sounds.
        if (m_playModes->IsAutoMode()) {
            ISoundChannels& sound = m_services->Get<ISoundChannels>();
            for (const std::string& channel : m_playModes->SyncSe())
                if (sound.ChannelState(channel) == 1) return false;
        }
        SetWaitReason(WAIT_NONE);
        return true;
    }
    // The other conditions are the modules' to answer for; without the
    // module a condition names, it holds nothing.
    if (!m_caret.HasModuleCondition()) return false;
    for (const auto& module : m_modules)
        if (module->HoldsWait(m_caret)) return false;
    SetWaitReason(WAIT_NONE);
    return true;
}

void CVelmora::EndModuleWait(int reason) {
    for (const auto& module : m_modules) {
        if (!module->OwnsWait(reason)) continue;
        module->EndWait(reason);
        return;
    }
}

bool CVelmora::HandleInputWait(bool& end) {
    const int reason = m_caret.reason;
    if (m_debugSkipTarget != 0) {
        if (m_caret.index >= m_debugSkipTarget || reason == WAIT_STOP) {
            m_debugSkipTarget = 0;
            // What the skipped tags built appears as a loaded game shows it.
            if (ISaveData* saveData = m_services->Find<ISaveData>()) saveData->Reload();
            m_events->Emit(EEngineEvent::DEBUG_SKIP_OUT);
            end = true;
            return false;
        }
        if (reason == WAIT_OPERATION) {
            SetWaitReason(WAIT_NONE);
            return true;
        }
    }
    if (reason == WAIT_CLICK || reason == WAIT_STOP) {
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& [key, handler] : pass == 0 ? m_keyHandlers : m_repeatKeyHandlers) {
                bool pressed = pass == 0 ? m_input->IsDecide(key) : m_input->IsPush(key);
                if (pressed && !RunHandler(handler)) {
                    end = true;
                    return false;
                }
            }
        }
        if (m_screenDirection != m_previousScreenDirection) {
            m_variables->SetInt("s.status.screendirection", m_screenDirection);
            m_variables->SetInt("s.status.screendirectionprevious", m_previousScreenDirection);
            m_previousScreenDirection = m_screenDirection;
            if (!RunEventHandler("dirchg")) return true;
        }
        switch (m_playModes->HandleInputWait()) {
            case CPlayModes::EInputWait::RunOn:
                return true;
            case CPlayModes::EInputWait::Stop:
                return false;
            case CPlayModes::EInputWait::None:
                break;
        }
        if (m_log->Mode() != 0 && m_input->IsDecide(kF5)) {
            ReloadScripts();
            m_platform.ShowMessageBox(
                "デバッグ",
                "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                "異常な動作になることがあります。",
                EMessageBoxIcon::Information);
        }
    }
    if (reason == WAIT_CLICK) {
        IMessageText& text = m_services->Get<IMessageText>();
        if (m_keyConfig->RoleFired(CVelmoraKeyConfig::Advance, *m_input) || IsSkipping()) {
            if (text.AppearDone()) {
                if (m_caret.HasCondition()) m_variables->SetInt("s.clickskip", 1);
                SetWaitReason(WAIT_NONE);
                return true;
            }
            text.FinishAppear();
            m_variables->SetInt("s.clickskip", 1);
        }
        if (!m_caret.HasCondition() && text.AppearDone()) {
            text.ShowClickGlyph();
            if (m_caret.waitTime == 0 && m_playModes->IsAutoMode()) {
                uint32_t deadline =
                    m_frameTime + static_cast<uint32_t>(m_variables->GetInt("s.automodewait"));
                m_caret.waitTime = deadline ? deadline : 1;
            }
        }
    }
    return CheckWaitConditions();
}

void CVelmora::FinishTransition() {
    const int id = m_transitionTween;
    m_transitionTween = 0;
    m_context->Tweens()->Finish(id);
    if (m_stage) m_stage->EndTransition();
}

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
    // Each frame admits one click and one rollover.
    m_clickTaken = m_rolloverTaken = false;
    std::vector<std::function<void()>> deferred;
    deferred.swap(m_deferred);
    for (auto& action : deferred) action();
    m_events->Emit(EEngineEvent::ENTER_FRAME);
    // Every module updates; any of them can keep the executor from stepping.
    bool step = true;
    for (const auto& module : m_modules) step = module->Update(frameTime) && step;
    if (step) Step();
}

void CVelmora::Step() {
    // Handlers that came while the executor could not take them, in order.
    if (!m_pendingHandlers.empty() && m_caret.reason != WAIT_TRANSITION && m_caret.reason <= WAIT_OPERATION) {
        std::deque<CScriptBlock> pending;
        pending.swap(m_pendingHandlers);
        for (const CScriptBlock& handler : pending) RunHandler(handler);
    }
    bool stop = false;
    int budget = kTagsPerFrame;
    m_endStep = false;
    while (!stop || m_debugSkipTarget != 0) {
        switch (m_caret.reason) {
            case WAIT_EXIT:
                return;
            case WAIT_NONE: {
                if (--budget < 0) {
                    Log(1, CaretPosition() + ": " +
                               Text("待ちのないループが続いているため、次のフレームに続けます。"));
                    return;
                }
                if (m_playModes->TrackRead()) continue;
                if (!RunNextTag()) {
                    const bool wasEmpty = m_callStack.empty();
                    Return();
                    if (wasEmpty) {
                        SetWaitReason(WAIT_EXIT);
                        return;
                    }
                    continue;
                }
                if (m_caret.reason == WAIT_EXIT) return;
                if (m_endStep) {
                    m_endStep = false;
                    return;
                }
                if (m_caret.reason != WAIT_NONE) stop = true;
                break;
            }
            case WAIT_CLICK:
            case WAIT_STOP:
            case WAIT_OPERATION: {
                bool end = false;
                if (!HandleInputWait(end)) stop = true;
                if (end) return;
                break;
            }
            case WAIT_TRANSITION:
                if (m_keyConfig->RoleFired(CVelmoraKeyConfig::Advance, *m_input) || IsSkipping()) {
                    FinishTransition();
                    m_variables->SetInt("s.clickskip", 1);
                }
                stop = true;
                break;
            default:
                // The other waits belong to the module that entered them.
                for (const auto& module : m_modules) {
                    if (!module->OwnsWait(m_caret.reason)) continue;
                    module->UpdateWait(m_caret.reason);
                    break;
                }
                stop = true;
                break;
        }
        // Waits that only another subsystem can end would keep a debug skip
        // spinning here: leave them to the next frame.
        if (stop && m_debugSkipTarget != 0 && m_caret.reason != WAIT_CLICK && m_caret.reason != WAIT_STOP &&
            m_caret.reason != WAIT_OPERATION && m_caret.reason != WAIT_NONE)
            return;
    }
}

}  // namespace velmora
