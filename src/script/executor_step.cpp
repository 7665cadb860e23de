// The executor's step through the tags and its waits: the tags run until one
// waits, and each frame checks whether the wait has ended. The waits the
// modules own are theirs to end.
#include "input/input.h"
#include "input/key_config.h"
#include "platform/platform.h"
#include "script/engine_events.h"
#include "script/engine_log.h"
#include "script/engine_module.h"
#include "script/engine_services.h"
#include "script/executor.h"
#include "script/message_text.h"
#include "script/play_modes.h"
#include "script/save_data.h"
#include "script/script_loader.h"
#include "script/sound_channels.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// A script loop without a wait would never let the frame end; past this many
// tags in one frame the executor yields and goes on in the next frame.
constexpr int kTagsPerFrame = 1000000;

constexpr int kF5 = 116;

}  // namespace

// Looks at the tag RunNextTag would run without moving the caret. Queued tags come before the
// script's own, and null means neither has one left: no file, no loaded script, or an index at or
// past the end.
const CScriptBlock* CExecutor::NextTag() const {
    if (!m_caret.queue.empty()) return &m_caret.queue.front();
    auto script = m_caret.file.empty() ? nullptr : m_engine.Scripts().Find(m_caret.file);
    if (!script || m_caret.index >= script->tags.size()) return nullptr;
    return &script->tags[m_caret.index];
}

// Runs one tag and answers false only when there was none, which Step takes as the end of the
// script or subroutine. The queue's front is copied before pop_front destroys it. The index is
// advanced before RunTag, so a tag that sets the index itself, as a jump or a false if does, is
// not moved one further afterwards.
bool CExecutor::RunNextTag() {
    CScriptBlock tag;
    if (!m_caret.queue.empty()) {
        tag = m_caret.queue.front();
        m_caret.queue.pop_front();
    } else {
        auto script = m_caret.file.empty() ? nullptr : m_engine.Scripts().Find(m_caret.file);
        if (!script || m_caret.index >= script->tags.size()) return false;
        tag = script->tags[m_caret.index++];
    }
    RunTag(tag, false);
    return true;
}

// Answers true once the current wait has ended, after setting the reason back to none; false keeps
// the wait. A timed wait holds while waitTime is at or after the frame time. With waitTime 5300 it
// holds at frame time 5300 and ends on the first frame past it. A waitTime of 0 means no timed
// wait.
bool CExecutor::CheckWaitConditions() {
    if (m_caret.waitTime != 0) {
        if (m_caret.waitTime >= m_engine.FrameTime()) return false;
        // Auto mode also waits for the synchronised channels' one-shot sounds.
        if (m_engine.PlayModes().IsAutoMode()) {
            ISoundChannels& sound = m_engine.Services().Get<ISoundChannels>();
            for (const std::string& channel : m_engine.PlayModes().SyncSe())
                if (sound.ChannelState(channel) == 1) return false;
        }
        SetWaitReason(WAIT_NONE);
        return true;
    }
    // The other conditions are the modules' to answer for; without the
    // module a condition names, it holds nothing.
    if (!m_caret.HasModuleCondition()) return false;
    // A single module that still holds the caret keeps the whole wait.
    for (const auto& module : m_engine.Modules())
        if (module->HoldsWait(m_caret)) return false;
    SetWaitReason(WAIT_NONE);
    return true;
}

// Only the first module that owns the reason ends it; a reason no module owns is left waiting.
void CExecutor::EndModuleWait(int reason) {
    for (const auto& module : m_engine.Modules()) {
        if (!module->OwnsWait(reason)) continue;
        module->EndWait(reason);
        return;
    }
}

// Serves Step's click, stop and operation waits. True means the wait ended and tags run on, false
// stops the frame, and end set to true makes Step return at once. A debug skip is settled first,
// then key handlers, screen direction, play modes and the reload key, and the click last.
bool CExecutor::HandleInputWait(bool& end) {
    const int reason = m_caret.reason;
    if (m_debugSkipTarget != 0) {
        // A debug skip ends when the caret reaches its target index or the script stops; a target
        // of 0 means no skip.
        if (m_caret.index >= m_debugSkipTarget || reason == WAIT_STOP) {
            m_debugSkipTarget = 0;
            // What the skipped tags built appears as a loaded game shows it.
            if (ISaveData* saveData = m_engine.Services().Find<ISaveData>()) saveData->Reload();
            m_engine.Events().Emit(EEngineEvent::DEBUG_SKIP_OUT);
            end = true;
            return false;
        }
        if (reason == WAIT_OPERATION) {
            SetWaitReason(WAIT_NONE);
            return true;
        }
    }
    if (reason == WAIT_CLICK || reason == WAIT_STOP) {
        // Pass 0 runs the handlers whose key was decided this frame, pass 1 the repeat handlers
        // whose key is pushed. A handler answering false ends the frame.
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& [key, handler] : pass == 0 ? m_keyHandlers : m_repeatKeyHandlers) {
                bool pressed = pass == 0 ? m_engine.Input().IsDecide(key) : m_engine.Input().IsPush(key);
                if (pressed && !RunHandler(handler)) {
                    end = true;
                    return false;
                }
            }
        }
        if (m_screenDirection != m_previousScreenDirection) {
            m_engine.Variables().SetInt("s.status.screendirection", m_screenDirection);
            m_engine.Variables().SetInt("s.status.screendirectionprevious", m_previousScreenDirection);
            m_previousScreenDirection = m_screenDirection;
            // The previous direction is updated before the handler runs, so each change is
            // reported once. When the handler answers false, true sends Step round again with
            // whatever wait the handler left.
            if (!RunEventHandler("dirchg")) return true;
        }
        switch (m_engine.PlayModes().HandleInputWait()) {
            case CPlayModes::EInputWait::RunOn:
                return true;
            case CPlayModes::EInputWait::Stop:
                return false;
            case CPlayModes::EInputWait::None:
                break;
        }
        if (m_engine.EngineLog().Mode() != 0 && m_engine.Input().IsDecide(kF5)) {
            ReloadScripts();
            m_engine.Platform().ShowMessageBox(
                "デバッグ",
                "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                "異常な動作になることがあります。",
                EMessageBoxIcon::Information);
        }
    }
    if (reason == WAIT_CLICK) {
        IMessageText& text = m_engine.Services().Get<IMessageText>();
        // A click, or skipping, first completes the text's appearance; only one that comes after
        // the text has appeared ends the wait. s.clickskip becomes 1 whenever the appearance is
        // cut short, but on an ending click only if the caret has a condition.
        if (m_engine.KeyConfig().RoleFired(CVelmoraKeyConfig::Advance, m_engine.Input()) || IsSkipping()) {
            if (text.AppearDone()) {
                if (m_caret.HasCondition()) m_engine.Variables().SetInt("s.clickskip", 1);
                SetWaitReason(WAIT_NONE);
                return true;
            }
            text.FinishAppear();
            m_engine.Variables().SetInt("s.clickskip", 1);
        }
        if (!m_caret.HasCondition() && text.AppearDone()) {
            text.ShowClickGlyph();
            // In auto mode the click wait becomes a timed one, set once because waitTime is then
            // non-zero. At frame time 10000 with s.automodewait 1500, waitTime is 11500. A sum
            // that wraps to 0 is stored as 1.
            if (m_caret.waitTime == 0 && m_engine.PlayModes().IsAutoMode()) {
                uint32_t deadline = m_engine.FrameTime() +
                                    static_cast<uint32_t>(m_engine.Variables().GetInt("s.automodewait"));
                m_caret.waitTime = deadline ? deadline : 1;
            }
        }
    }
    return CheckWaitConditions();
}

// Pending handlers run first, but only outside a transition and with a reason no higher than
// WAIT_OPERATION. The swap empties the queue first, so a handler queued while these run waits for
// a later Step.
void CExecutor::Step() {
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
                // Each round of the loop while no wait is set costs one from the budget, including
                // the rounds in which TrackRead takes the turn.
                if (--budget < 0) {
                    m_engine.Log(
                        1, CaretPosition() + ": " +
                               m_engine.Text("待ちのないループが続いているため、次のフレームに続けます。"));
                    return;
                }
                if (m_engine.PlayModes().TrackRead()) continue;
                if (!RunNextTag()) {
                    // wasEmpty must be read before Return pops a frame. With no caller left, the
                    // end of the script ends the game; otherwise the caller's frame goes on.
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
                // A tag that entered a wait stops the loop, and the wait is first checked on the
                // next frame unless a debug skip keeps the loop running.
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
                if (m_engine.KeyConfig().RoleFired(CVelmoraKeyConfig::Advance, m_engine.Input()) ||
                    IsSkipping()) {
                    FinishTransition();
                    m_engine.Variables().SetInt("s.clickskip", 1);
                }
                stop = true;
                break;
            default:
                // The other waits belong to the module that entered them.
                for (const auto& module : m_engine.Modules()) {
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
