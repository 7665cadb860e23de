// The frame cycle: the engine update of one frame, the executor's waits and
// the play modes (auto mode, command and control skip, hide, the right-click
// subroutine, avoid mode), read tracking and the window buttons.
#include <sys/utsname.h>

#include <cstdio>
#include <ctime>

#include "core/dynamic_variables.h"
#include "display/stage.h"
#include "display/tween.h"
#include "display/display_object.h"
#include "graphics/renderer.h"
#include "graphics/surface_manager.h"
#include "input/input.h"
#include "input/key_config.h"
#include "input/touch.h"
#include "platform/platform.h"
#include "script/engine_log.h"
#include "script/engine_window.h"
#include "script/script_loader.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// A script loop without a wait would never let the frame end; past this many
// tags in one frame the executor yields and goes on in the next frame.
constexpr int kTagsPerFrame = 1000000;

constexpr int kF5 = 116;

}  // namespace

bool CVelmora::IsSkipping() const {
    return (m_skipAllowed && (m_commandSkip || m_controlSkip)) || m_debugSkipTarget != 0;
}

bool CVelmora::RoleFired(int role) {
    return m_keyConfig->RoleFired(role, *m_input);
}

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

bool CVelmora::AutoMode(bool on, bool force) {
    if (on == m_autoMode) return true;
    if (on && !m_autoModeAllowed && !force) return true;
    m_autoMode = on;
    if (m_stage) {
        // The icon of the current message layer shows while auto mode is on.
        auto it = m_iconInfo.find(m_stage->CurrentMessageLayer());
        if (it != m_iconInfo.end() && !it->second.layer.empty() && (it->second.shown || !on))
            if (auto layer = m_stage->FindLayer(it->second.layer)) layer->SetVisible(on);
    }
    m_variables->SetInt("s.status.automode", on ? 1 : 0);
    if (!on && !m_caret.waitAppear && !m_caret.waitDisappear && m_caret.waitSound.empty() &&
        m_caret.waitVideo.empty()) {
        // A click wait reached in auto mode goes back to waiting for input.
        m_caret.waitTime = 0;
    }
    return RunEventHandler(on ? "automodein" : "automodeout");
}

bool CVelmora::CommandSkip(bool on, bool force) {
    if (on == m_commandSkip) return true;
    if (on && !m_skipAllowed && !force) return true;
    m_commandSkip = on;
    m_variables->SetInt("s.status.commandskip", on ? 1 : 0);
    return RunEventHandler(on ? "commandskipin" : "commandskipout");
}

bool CVelmora::ControlSkip(bool on) {
    if (on == m_controlSkip) return true;
    if (on && !m_skipAllowed) return true;
    m_controlSkip = on;
    m_variables->SetInt("s.status.controlskip", on ? 1 : 0);
    return RunEventHandler(on ? "controlskipin" : "controlskipout");
}

void CVelmora::SetSkipAllowed(bool allowed) {
    if (!allowed) {
        CommandSkip(false, true);
        ControlSkip(false);
    }
    m_skipAllowed = allowed;
}

void CVelmora::SwitchCommandSkipOff() {
    CommandSkip(false, true);
}

void CVelmora::AvoidMode(bool on) {
    if (on == m_avoidMode) return;
    m_avoidMode = on;
    if (m_stage) {
        if (on) {
            // The picture covers the game, drawn above everything.
            if (auto surface = m_stage->Surfaces()->Acquire(m_avoidPicture)) {
                auto layer = m_stage->Renderer()->CreateLayer();
                layer->SetSurface(surface);
                m_stage->SetTopmost(layer);
            }
        } else {
            m_stage->SetTopmost(nullptr);
        }
        m_stage->Root()->SuspendDrag(on);
    }
    m_variables->SetInt("s.status.avoid", on ? 1 : 0);
}

void CVelmora::SetAvoid(const std::string& picture, int windowButtonRule) {
    m_avoidPicture = picture;
    m_avoidWindowButton = windowButtonRule;
}

void CVelmora::SetRightClick(bool enabled, const std::string* file) {
    m_rightClickEnabled = enabled;
    if (file) m_rightClickScript = *file;
}

void CVelmora::PointerMoved() {
    if (m_cursorAutoHide == 0 || m_cursorHiddenByTag) return;
    if (m_lastPointerMove == 0 && m_window && !m_cursorShown) {
        m_window->ShowCursor(true);
        m_cursorShown = true;
    }
    m_lastPointerMove = m_frameTime ? m_frameTime : 1;
}

void CVelmora::SetCursorAutoHide(uint32_t delay) {
    m_cursorAutoHide = delay;
    m_lastPointerMove = m_frameTime ? m_frameTime : 1;
    if (delay == 0) SetCursorHidden(false);
}

void CVelmora::SetCursorHidden(bool hidden) {
    m_cursorHiddenByTag = hidden;
    if (m_window && m_cursorShown == hidden) m_window->ShowCursor(!hidden);
    m_cursorShown = !hidden;
}

bool CVelmora::WindowButton(int button) {
    if (!m_eventHandlers.count("windowbutton")) return false;
    if (m_avoidMode) {
        if (m_avoidWindowButton == 0) return true;
        if (m_avoidWindowButton == 1) return false;
        if (m_avoidWindowButton == 2) AvoidMode(false);
    }
    switch (m_caret.reason) {
        case WAIT_HIDDEN:
            LeaveHideMode();
            break;
        case WAIT_BACKLOG:
            LeaveBacklog();
            break;
        case WAIT_HTTP:
            SetWaitReason(WAIT_NONE);
            break;
        default:
            break;
    }
    m_variables->SetInt("s.status.windowbutton", button);
    return !RunEventHandler("windowbutton");
}

namespace {

constexpr int kFadeTime = 1000;

// A tween of a layer's opacity that lets go of the layer when it is deleted.
void FadeLayer(const std::shared_ptr<CVelmoraLayer>& layer, float from, float to) {
    std::weak_ptr<CVelmoraLayer> weak = layer;
    auto tween = std::make_unique<TTween<float>>(
        [weak](float alpha) {
            if (auto target = weak.lock()) target->SetAlpha(alpha);
        },
        from, to, kFadeTime);
    layer->AddTween(CTweenRegistry::Instance().Register(std::move(tween)));
}

}  // namespace

void CVelmora::FadeOutLayer(const std::string& path) {
    if (!m_stage) return;
    auto layer = std::dynamic_pointer_cast<CVelmoraLayer>(m_stage->FindLayer(path));
    if (!layer) return;
    layer->AbortTweens();
    FadeLayer(layer, layer->Alpha(), 0.0f);
}

void CVelmora::FadeInLayer(const std::string& path) {
    if (!m_stage) return;
    auto layer = std::dynamic_pointer_cast<CVelmoraLayer>(m_stage->FindLayer(path));
    if (!layer) return;
    layer->AbortTweens();
    layer->SetAlpha(0.0f);
    layer->SetVisible(true);
    FadeLayer(layer, 0.0f, layer->ShownOpacity());
}

bool CVelmora::EnterHideMode() {
    if (m_inRightClick || !((m_hideAllowed && RoleFired(CVelmoraKeyConfig::Hide)) || m_hideRequest))
        return false;
    m_hideRequest = false;
    SetWaitReason(WAIT_HIDDEN);
    if (m_stage) m_stage->Root()->SuspendDrag(true);
    for (const std::string& path : m_hideList) FadeOutLayer(path);
    if (m_messageHooks.removeClickGlyph) m_messageHooks.removeClickGlyph();
    return true;
}

void CVelmora::LeaveHideMode() {
    Resume();
    if (m_stage) m_stage->Root()->SuspendDrag(false);
    for (const std::string& path : m_hideList) FadeInLayer(path);
}

std::string CVelmora::CurrentBacklogLayer() const {
    if (!m_stage) return std::string();
    auto it = m_backlogLayers.find(m_stage->CurrentMessageLayer());
    return it == m_backlogLayers.end() ? std::string() : it->second;
}

bool CVelmora::EnterBacklog() {
    if (m_inRightClick ||
        !((m_backlogAllowed && RoleFired(CVelmoraKeyConfig::OpenBacklog)) || m_backlogRequest))
        return false;
    m_backlogRequest = false;
    // Without a backlog layer or a page nothing changes; the wait goes on.
    if (!m_backlogHooks.openPaged || m_backlogHooks.openPaged(m_backlogId)) return true;
    SetWaitReason(WAIT_BACKLOG);
    if (m_stage) m_stage->Root()->SuspendDrag(true);
    for (const std::string& path : m_backlogHideList) FadeOutLayer(path);
    if (m_messageHooks.removeClickGlyph) m_messageHooks.removeClickGlyph();
    const std::string layer = CurrentBacklogLayer();
    if (!layer.empty()) FadeInLayer(layer);
    return true;
}

void CVelmora::LeaveBacklog() {
    Resume();
    if (m_stage) m_stage->Root()->SuspendDrag(false);
    for (const std::string& path : m_backlogHideList) FadeInLayer(path);
    const std::string layer = CurrentBacklogLayer();
    if (!layer.empty()) FadeOutLayer(layer);
    if (m_backlogHooks.closePaged) m_backlogHooks.closePaged();
}

void CVelmora::WriteReadRecord(CSerializer& s) const {
    s.WriteU32(static_cast<uint32_t>(m_readRecord.size()));
    for (const auto& [file, indices] : m_readRecord) {
        s.WriteString(file);
        s.WriteU32(static_cast<uint32_t>(indices.size()));
        for (int index : indices) s.WriteInt(index);
    }
}

bool CVelmora::ReadReadRecord(CSerializer& s) {
    std::map<std::string, std::set<int>> record;
    uint32_t files = 0;
    bool failed = s.ReadCount(files, 8);
    for (uint32_t f = 0; !failed && f < files; ++f) {
        std::string name;
        uint32_t count = 0;
        failed = s.ReadString(name) || s.ReadCount(count, 4);
        std::set<int>& indices = record[name];
        for (uint32_t i = 0; !failed && i < count; ++i) {
            int32_t index = 0;
            failed = s.ReadInt(index);
            indices.insert(index);
        }
    }
    if (!failed) m_readRecord = std::move(record);
    return failed;
}

bool CVelmora::HandleRightClick() {
    if (m_inRightClick) {
        if (!RoleFired(CVelmoraKeyConfig::LeaveRightClick) && !m_rightClickRequest) return false;
        m_rightClickRequest = false;
        while (m_rightClickCalls != 0 && !Return()) {
        }
        Jump(m_rightClickScript, "leave");
        return true;
    }
    if (!((m_rightClickEnabled && RoleFired(CVelmoraKeyConfig::RightClick)) || m_rightClickRequest))
        return false;
    m_rightClickRequest = false;
    if (m_caret.file == m_rightClickScript) return false;
    if (Call(m_rightClickScript, "")) return false;
    m_inRightClick = true;
    m_rightClickCalls = 0;
    return true;
}

bool CVelmora::TrackRead() {
    if (!m_readTracking || !m_caret.queue.empty() || m_caret.file.empty()) return false;
    auto script = m_scripts->Find(m_caret.file);
    if (!script || m_caret.index >= script->tags.size()) return false;
    if (script->tags[m_caret.index].GetName() == "alreadyread") return false;
    std::set<int>& read = m_readRecord[m_caret.file];
    const int index = static_cast<int>(m_caret.index);
    if (!read.count(index)) {
        if (!m_skipUnread && m_commandSkip) {
            const std::string file = m_caret.file;
            const uint32_t at = m_caret.index;
            SwitchCommandSkipOff();
            if (m_caret.file != file || m_caret.index != at) return true;
        }
        read.insert(index);
        if (m_inReadText) {
            m_variables->SetInt("s.status.alreadyread", 0);
            m_inReadText = false;
        }
    } else if (!m_inReadText) {
        m_variables->SetInt("s.status.alreadyread", 1);
        m_inReadText = true;
    }
    return false;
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
    auto appearDone = [this] { return !m_messageHooks.appearDone || m_messageHooks.appearDone(); };
    if (m_caret.waitTime != 0) {
        if (m_caret.waitTime >= m_frameTime) return false;
        // Auto mode waits for the synchronised effect channels too; they
        // are asked once the sound manager exists.
        SetWaitReason(WAIT_NONE);
        return true;
    }
    if (m_caret.waitAppear) {
        if (!appearDone()) return false;
    } else if (m_caret.waitDisappear) {
        if (m_messageHooks.disappearDone && !m_messageHooks.disappearDone()) return false;
    } else if (m_caret.waitSound.empty() && m_caret.waitVideo.empty()) {
        return false;
    }
    SetWaitReason(WAIT_NONE);
    return true;
}

bool CVelmora::HandleInputWait(bool& end) {
    const int reason = m_caret.reason;
    if (m_debugSkipTarget != 0) {
        if (m_caret.index >= m_debugSkipTarget || reason == WAIT_STOP) {
            m_debugSkipTarget = 0;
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
        if (HandleRightClick()) return true;
        if (EnterHideMode()) return false;
        if (EnterBacklog()) return false;
        if (RoleFired(CVelmoraKeyConfig::AutoModeOn)) {
            AutoMode(true, false);
            return false;
        }
        if (RoleFired(CVelmoraKeyConfig::CommandSkipOn)) {
            CommandSkip(true, false);
            return false;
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
    auto appearDone = [this] { return !m_messageHooks.appearDone || m_messageHooks.appearDone(); };
    if (reason == WAIT_CLICK) {
        if (RoleFired(CVelmoraKeyConfig::Advance) || IsSkipping()) {
            if (appearDone()) {
                if (m_caret.HasCondition()) m_variables->SetInt("s.clickskip", 1);
                SetWaitReason(WAIT_NONE);
                return true;
            }
            if (m_messageHooks.finishAppear) m_messageHooks.finishAppear();
            m_variables->SetInt("s.clickskip", 1);
        }
        if (!m_caret.HasCondition() && appearDone()) {
            if (m_messageHooks.showClickGlyph) m_messageHooks.showClickGlyph();
            if (m_caret.waitTime == 0 && m_autoMode) {
                uint32_t deadline =
                    m_frameTime + static_cast<uint32_t>(m_variables->GetInt("s.automodewait"));
                m_caret.waitTime = deadline ? deadline : 1;
            }
        }
    }
    return CheckWaitConditions();
}

bool CVelmora::PlayModeKeys() {
    if (m_autoMode) {
        bool stop = m_stopByClick ? RoleFired(CVelmoraKeyConfig::AutoModeOffByClick)
                                  : RoleFired(CVelmoraKeyConfig::AutoModeOff);
        if (stop) {
            AutoMode(false, true);
            return false;
        }
    }
    if (m_commandSkip && RoleFired(CVelmoraKeyConfig::CommandSkipOff)) {
        CommandSkip(false, true);
        return false;
    }
    const bool held = m_keyConfig->RoleHeld(CVelmoraKeyConfig::ControlSkip, *m_input);
    if (m_controlSkip && !held)
        ControlSkip(false);
    else if (!m_controlSkip && held && m_skipAllowed)
        ControlSkip(true);
    if (!m_avoidPicture.empty()) {
        if (!m_avoidMode) {
            if (RoleFired(CVelmoraKeyConfig::AvoidOn)) {
                AvoidMode(true);
                return false;
            }
        } else {
            if (RoleFired(CVelmoraKeyConfig::AvoidOff)) AvoidMode(false);
            return false;
        }
    }
    return true;
}

void CVelmora::UpdateFrame(uint32_t frameTime) {
    m_frameTime = frameTime;
    CTweenRegistry::Instance().Update(frameTime);
    if (m_caret.reason != WAIT_DIALOG) {
        m_touch->Update(frameTime);
        m_input->Update(frameTime);
    }
    if (m_stage && m_stage->Transition() == CStage::TRANSITION_NONE) m_stage->Prepare();
    std::vector<std::function<void()>> deferred;
    deferred.swap(m_deferred);
    for (auto& action : deferred) action();
    if (m_cursorAutoHide != 0 && m_lastPointerMove != 0 &&
        frameTime - m_lastPointerMove >= m_cursorAutoHide) {
        if (m_window && m_cursorShown) m_window->ShowCursor(false);
        m_cursorShown = false;
        m_lastPointerMove = 0;
    }
    if (!PlayModeKeys()) return;
    Step();
}

void CVelmora::Step() {
    bool stop = false;
    int budget = kTagsPerFrame;
    while (!stop || m_debugSkipTarget != 0) {
        switch (m_caret.reason) {
            case WAIT_EXIT:
                return;
            case WAIT_NONE: {
                if (--budget < 0) {
                    Log(1, m_caret.file + "(" + std::to_string(m_caret.index) +
                               "): " + Text("待ちのないループが続いているため、次のフレームに続けます。"));
                    return;
                }
                if (TrackRead()) continue;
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
                if (RoleFired(CVelmoraKeyConfig::Advance) || IsSkipping()) {
                    const int id = m_transitionTween;
                    m_transitionTween = 0;
                    CTweenRegistry::Instance().Finish(id);
                    if (m_stage) m_stage->EndTransition();
                    m_variables->SetInt("s.clickskip", 1);
                }
                stop = true;
                break;
            case WAIT_HIDDEN:
                if (RoleFired(CVelmoraKeyConfig::Show)) LeaveHideMode();
                stop = true;
                break;
            case WAIT_BACKLOG: {
                bool close = RoleFired(CVelmoraKeyConfig::CloseBacklog);
                if (!close) {
                    const bool older = RoleFired(CVelmoraKeyConfig::BacklogOlder);
                    const bool newer = !older && RoleFired(CVelmoraKeyConfig::BacklogNewer);
                    close = !m_backlogHooks.stepPage || m_backlogHooks.stepPage(older, newer);
                }
                if (close) LeaveBacklog();
                stop = true;
                break;
            }
            case WAIT_HTTP:
                if (m_variables->GetInt("s.http.cancel") != 0) SetWaitReason(WAIT_NONE);
                stop = true;
                break;
            default:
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

void CVelmora::SetSystemVariables() {
    const CDynamicVariables& config = CDynamicVariables::Instance();
    m_variables->SetInt("s.engineversion", 2386);
    m_variables->SetInt("s.minimumsupportversion", 1103);
    m_variables->SetInt("s.savedataversion", 1002);
    m_variables->SetString("s.datapath", config.GetString("GameDataPath"));
    m_variables->SetString("s.savepath", config.GetString("SaveDataPath"));
    m_variables->SetString("s.copyright", Copyright());
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid", "s.status.windowbutton"})
        m_variables->SetInt(name, 0);
    // __DATE__ is "Mmm dd yyyy"; the weekday is worked out from it.
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string date = __DATE__;
    int month = static_cast<int>(std::string(kMonths).find(date.substr(0, 3)) / 3) + 1;
    int day = std::stoi(date.substr(4, 2));
    int year = std::stoi(date.substr(7, 4));
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    std::mktime(&t);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char built[64];
    std::snprintf(built, sizeof built, "%s %s %2d %s %d", kDays[t.tm_wday], date.substr(0, 3).c_str(), day,
                  __TIME__, year);
    m_variables->SetString("s.builddate", built);
    struct utsname name {};
    int major = 0, minor = 0;
    if (uname(&name) == 0) std::sscanf(name.release, "%d.%d", &major, &minor);
    m_variables->SetString("s.windowsversion", std::to_string(major) + "." + std::to_string(minor));
    m_variables->SetInt("s.windowstouch", m_platform.HasTouchDevice() ? 1 : 0);
}

}  // namespace velmora
