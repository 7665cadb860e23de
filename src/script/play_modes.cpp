/*
 * Runs the player-facing modes of a game: auto mode, command and held-key skip, hiding the message
 * window, the paged backlog, the avoid picture, the right-click subroutine and read-text tracking.
 * Tags in STags::kRows, bound through Describe, set their options, and Reset restores the
 * defaults. Each frame, Update reads the key roles and returns false to hold back the executor's
 * step. At input waits, HandleInputWait decides whether a mode starts, and OwnsWait and UpdateWait
 * drive the hidden and backlog waits it enters. Mode changes publish s.status.* variables and run
 * the matching event handlers. SyncSlot and SyncReadRecord save and restore the state.
 */
#include "script/play_modes.h"

#include "script/slot_keys.h"

#include "script/save_data.h"

#include "core/serializer.h"
#include "display/renderer.h"
#include "display/stage.h"
#include "display/velmora_layer.h"
#include "graphics/surface_manager.h"
#include "input/input.h"
#include "input/key_config.h"
#include "motion/tween.h"
#include "script/backlog_view.h"
#include "script/engine_services.h"
#include "script/engine_window.h"
#include "script/message_text.h"
#include "script/script_loader.h"
#include "script/sound_channels.h"
#include "script/tag_call.h"
#include "script/text_entry.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// The length of every hide and backlog fade, in the units of the reset fade, where 1000 is one
// second.
constexpr int kFadeTime = 1000;

// A tween of a layer's opacity that lets go of the layer when it is deleted.
void FadeLayer(CVelmora& engine, const std::shared_ptr<CVelmoraLayer>& layer, float from, float to) {
    // The tween keeps only a weak pointer, so it does not keep the layer alive; once the layer is
    // gone, the remaining steps do nothing.
    std::weak_ptr<CVelmoraLayer> weak = layer;
    auto tween = std::make_unique<TTween<float>>(
        [weak](float alpha) {
            if (auto target = weak.lock()) target->SetAlpha(alpha);
        },
        from, to, kFadeTime);
    const std::shared_ptr<CTweenRegistry>& tweens = engine.Context().Tweens();
    // The layer keeps the registered tween, so a later AbortTweens on the layer stops this fade
    // before a new one starts.
    layer->AddTween(tweens, tweens->Register(std::move(tween)));
}

}  // namespace

// The play-mode tags.
struct CPlayModes::STags {
    using TCall = TTagCall<CPlayModes>;
    // The rows defined below, which Describe binds to this module.
    static const TTagRow<CPlayModes> kRows[];

    static void Automode(const TCall& c) {
        CPlayModes& m = c.state;
        m.m_stopByClick = c.Flag("stopbyclick", true);
        m.m_stopByStop = c.Flag("stopbystop", true);
        // syncse is replaced only when given; the same holds for layer below.
        if (c.Has("syncse")) m.m_syncSe = c.List("syncse");
        if (c.Has("layer") && c.engine.Stage()) {
            SIcon& icon = m.m_icons[c.engine.Stage()->CurrentMessageLayer()];
            icon.layer = c.Text("layer");
            icon.shown = !icon.layer.empty();
        }
        const bool allow = c.Flag("allow", true);
        m.m_autoModeAllowed = allow;
        // Forbidding auto mode also ends a running auto mode, forced.
        if (!allow) m.AutoMode(false, true);
    }
    static void Skip(const TCall& c) {
        // SetSkipAllowed(false) also ends both skip modes.
        c.state.SetSkipAllowed(c.Flag("allow", true));
        if (c.Has("unread")) c.state.m_skipUnread = c.Flag("unread", false);
    }
    static void Alreadyread(const TCall& c) { c.state.m_readTracking = c.Flag("mode", true); }
    static void Hide(const TCall& c) {
        c.state.m_hideAllowed = c.Flag("allow", true);
        if (c.Has("window")) c.state.m_hideList = c.List("window");
    }
    static void Exec(const TCall& c) {
        CPlayModes& m = c.state;
        const std::string& command = c.Text("command");
        const bool hasMode = c.Has("mode");
        const bool mode = c.Text("mode") != "0";
        IEngineWindow* window = c.engine.Window();
        if (command == "rclick") {
            // The rclick, hide and backlog commands only raise a request. HandleRightClick,
            // EnterHideMode and EnterBacklog take it at the next input wait, even when the
            // matching allow is off.
            m.m_rightClickRequest = true;
        } else if (command == "automode") {
            m.AutoMode(hasMode ? mode : true, false);
        } else if (command == "skip") {
            // Without mode, command skip toggles; with mode, it is set, but turning it on still
            // respects m_skipAllowed.
            m.CommandSkip(hasMode ? mode : !m.m_commandSkip, false);
        } else if (command == "hide") {
            m.m_hideRequest = true;
        } else if (command == "backlog") {
            m.m_backlogRequest = true;
        } else if (command == "fullscreen") {
            if (window) window->ToggleFullScreen();
        } else if (command == "minimize") {
            if (window) window->ToggleMinimized();
        }
    }
    static void Rclick(const TCall& c) {
        if (!c.Has("allow")) {
            c.Log(1, "allowパラメータが必要です。");
            return;
        }
        // allow is required; a missing file keeps the current right-click script.
        c.state.m_rightClickEnabled = c.Flag("allow", false);
        if (c.Has("file")) c.state.m_rightClickScript = c.Text("file");
    }
    static void Avoid(const TCall& c) { c.state.SetAvoid(c.Text("file"), c.Int("windowbutton")); }
};

// clang-format off
using T = EAttributeType;
// Each row gives the tag's name, its handler, the description the reference shows, and its
// attributes with their defaults.
const TTagRow<CPlayModes> CPlayModes::STags::kRows[] = {
    {"automode", STags::Automode, "sets how auto mode behaves: its icon, what ends it, the sounds it waits for and whether it is allowed",
     {{"layer", T::LAYER, "", "the icon shown during auto mode for the current message layer; empty hides it"},
      {"stopbyclick", T::FLAG, "1", "a click ends auto mode"},
      {"stopbystop", T::FLAG, "1", "the stop tag ends auto mode"},
      {"syncse", T::LIST, "", "the sound channels whose playback auto mode waits for"},
      {"allow", T::FLAG, "1", "auto mode may run; 0 ends it"}}},
    {"skip", STags::Skip, "sets whether skipping is allowed and whether it passes unread text",
     {{"allow", T::FLAG, "1", "skipping is allowed"},
      {"unread", T::FLAG, "", "skipping also passes text not read yet; unchanged when missing"}}},
    {"alreadyread", STags::Alreadyread, "turns the marking of read text on or off",
     {{"mode", T::FLAG, "1", "mark read text"}}},
    {"hide", STags::Hide, "sets whether the player may hide the message window and which layers hide with it",
     {{"allow", T::FLAG, "1", "the message window may be hidden"},
      {"window", T::LIST, "", "the layers hidden with the message window; unchanged when missing"}}},
    {"exec", STags::Exec, "does what a player's key would: right click, auto mode, skip, hide, backlog, full screen or minimise",
     {{"command", T::TEXT, "", "rclick, automode, skip, hide, backlog, fullscreen or minimize"},
      {"mode", T::FLAG, "", "for automode and skip: on or off; auto mode starts and skip toggles when missing"}}},
    {"rclick", STags::Rclick, "enables or disables the right click and sets the script it runs",
     {{"allow", T::FLAG, "", "the right click is enabled; required"},
      {"file", T::FILE, "", "the script run on a right click; unchanged when missing"}}},
    {"avoid", STags::Avoid, "sets the picture shown and the caption buttons' rule while avoid mode is on",
     {{"file", T::FILE, "", "the image shown above everything while avoid mode is on"},
      {"windowbutton", T::INT, "0", "the caption buttons: 0 do nothing, 1 act on the window, 2 leave avoid mode"}}},
};
// clang-format on

CPlayModes::CPlayModes(CVelmora& engine) : m_engine(engine) {}

CModuleDescriptor CPlayModes::Describe() {
    // The rows are bound to this object, under the module name "play modes".
    return std::move(CModuleDescriptor("play modes").Tags(*this, TTagTable<CPlayModes>(STags::kRows)));
}

void CPlayModes::Reset(bool) {
    // Auto mode ends first, while the old settings still stand, so its status variable and its
    // automodeout handler follow the change.
    AutoMode(false, true);
    m_rightClickScript = "rclick.iet";
    m_inRightClick = false;
    m_rightClickCalls = 0;
    m_autoModeAllowed = false;
    m_stopByClick = m_stopByStop = true;
    m_syncSe.clear();
    m_skipAllowed = true;
    m_commandSkip = m_controlSkip = false;
    m_readTracking = true;
    m_inReadText = false;
    m_rightClickEnabled = false;
    m_rightClickRequest = m_hideRequest = false;
    m_hideAllowed = false;
    m_hideList.clear();
    m_backlogAllowed = m_backlogRequest = false;
    m_backlogHideList.clear();
    m_backlogLayers.clear();
    m_backlogId = "backlog";
    m_avoidPicture.clear();
    m_avoidWindowButton = 0;
    m_avoidMode = false;
    m_icons.clear();
}

// Tells whether the key configuration's role fired this frame for the engine's input.
bool CPlayModes::RoleFired(int role) {
    return m_engine.KeyConfig().RoleFired(role, m_engine.Input());
}

bool CPlayModes::RunEventHandler(const char* event) {
    return m_engine.Executor().RunEventHandler(event);
}

bool CPlayModes::AutoMode(bool on, bool force) {
    // Returns true when nothing changes: the mode is already as asked, or it is being turned on
    // while forbidden and not forced. Otherwise it returns what the event handler returns.
    if (on == m_autoMode) return true;
    if (on && !m_autoModeAllowed && !force) return true;
    m_autoMode = on;
    if (CStage* stage = m_engine.Stage()) {
        // The icon of the current message layer shows while auto mode is on.
        auto it = m_icons.find(stage->CurrentMessageLayer());
        // An icon with no picture is left alone. Turning on shows the icon only when its shown
        // flag is set; turning off hides it either way.
        if (it != m_icons.end() && !it->second.layer.empty() && (it->second.shown || !on))
            if (auto layer = stage->FindLayer(it->second.layer)) layer->SetVisible(on);
    }
    m_engine.Variables().SetInt("s.status.automode", on ? 1 : 0);
    CCaret& caret = m_engine.Executor().Caret();
    // waitTime is cleared only when no appear, disappear, sound or video wait is pending, so those
    // waits keep their timing.
    if (!on && !caret.waitAppear && !caret.waitDisappear && caret.waitSound.empty() &&
        caret.waitVideo.empty()) {
        // A click wait reached in auto mode goes back to waiting for input.
        caret.waitTime = 0;
    }
    return RunEventHandler(on ? "automodein" : "automodeout");
}

bool CPlayModes::CommandSkip(bool on, bool force) {
    if (on == m_commandSkip) return true;
    // force turns command skip on even when skipping is forbidden; turning it off ignores the
    // allow flag.
    if (on && !m_skipAllowed && !force) return true;
    m_commandSkip = on;
    m_engine.Variables().SetInt("s.status.commandskip", on ? 1 : 0);
    return RunEventHandler(on ? "commandskipin" : "commandskipout");
}

bool CPlayModes::ControlSkip(bool on) {
    if (on == m_controlSkip) return true;
    // Held-key skip has no force, and it cannot start while skipping is forbidden.
    if (on && !m_skipAllowed) return true;
    m_controlSkip = on;
    m_engine.Variables().SetInt("s.status.controlskip", on ? 1 : 0);
    return RunEventHandler(on ? "controlskipin" : "controlskipout");
}

void CPlayModes::SetSkipAllowed(bool allowed) {
    if (!allowed) {
        // Both skip modes end before the flag is cleared, so each one runs its own out handler.
        CommandSkip(false, true);
        ControlSkip(false);
    }
    m_skipAllowed = allowed;
}

void CPlayModes::AvoidMode(bool on) {
    if (on == m_avoidMode) return;
    m_avoidMode = on;
    if (CStage* stage = m_engine.Stage()) {
        if (on) {
            // The picture covers the game, drawn above everything.
            if (auto surface = stage->Surfaces()->Acquire(m_avoidPicture)) {
                auto layer = stage->Renderer()->CreateLayer();
                layer->SetSurface(surface);
                stage->SetTopmost(layer);
            }
        } else {
            stage->SetTopmost(nullptr);
        }
        // Dragging on the stage stops while the cover is up and starts again when it goes.
        stage->Root()->SuspendDrag(on);
    }
    m_engine.Services().Get<ISoundChannels>().SetMute(on);
    m_engine.Variables().SetInt("s.status.avoid", on ? 1 : 0);
}

void CPlayModes::SetAvoid(const std::string& picture, int windowButtonRule) {
    m_avoidPicture = picture;
    m_avoidWindowButton = windowButtonRule;
}

bool CPlayModes::WindowButton(int button) {
    // With no windowbutton handler, the button is left to the window (false). In avoid mode, rule
    // 0 swallows it (true), rule 1 leaves it to the window, and rule 2 leaves avoid mode and
    // carries on.
    if (!m_engine.Executor().HasEventHandler("windowbutton")) return false;
    if (m_avoidMode) {
        if (m_avoidWindowButton == 0) return true;
        if (m_avoidWindowButton == 1) return false;
        if (m_avoidWindowButton == 2) AvoidMode(false);
    }
    // Whatever the executor is waiting for ends before the handler runs, so the handler starts
    // from a running script.
    switch (m_engine.Executor().WaitReason()) {
        case CVelmora::WAIT_HIDDEN:
            LeaveHideMode();
            break;
        case CVelmora::WAIT_BACKLOG:
            LeaveBacklog();
            break;
        case CVelmora::WAIT_HTTP:
            // The request itself goes on; its handler still runs when it ends.
            if (m_engine.Executor().Caret().previousReason == CVelmora::WAIT_HTTP)
                m_engine.Executor().SetWaitReason(CVelmora::WAIT_NONE);
            else
                m_engine.Executor().Resume();
            break;
        case CVelmora::WAIT_DIALOG:
            if (ITextEntry* entry = m_engine.Services().Find<ITextEntry>()) entry->Dismiss();
            break;
        default:
            // A transition is finished at once; any other wait is ended through EndModuleWait.
            if (m_engine.Executor().WaitReason() == CVelmora::WAIT_TRANSITION)
                m_engine.Executor().FinishTransition();
            else
                m_engine.Executor().EndModuleWait(m_engine.Executor().WaitReason());
            break;
    }
    m_engine.Variables().SetInt("s.status.windowbutton", button);
    // The result is the opposite of what the handler reports.
    return !RunEventHandler("windowbutton");
}

bool CPlayModes::Update(uint32_t) {
    // Any false return holds back the executor's step this frame. Auto mode is checked first, then
    // command skip, then held-key skip, then avoid.
    if (m_autoMode) {
        // With stopbyclick on, the click role ends auto mode; otherwise only the AutoModeOff role
        // does.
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
    const bool held = m_engine.KeyConfig().RoleHeld(CVelmoraKeyConfig::ControlSkip, m_engine.Input());
    // Held-key skip follows the key. Holding it with skip allowed starts it, releasing it ends it,
    // and the step still goes on.
    if (m_controlSkip && !held)
        ControlSkip(false);
    else if (!m_controlSkip && held && m_skipAllowed)
        ControlSkip(true);
    // Avoid keys count only when a picture is set. While avoid mode is on, Update always returns
    // false, so the script does not advance under the cover.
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

bool CPlayModes::OwnsWait(int reason) const {
    // The executor hands these two waits to UpdateWait.
    return reason == CVelmora::WAIT_HIDDEN || reason == CVelmora::WAIT_BACKLOG;
}

void CPlayModes::UpdateWait(int reason) {
    if (reason == CVelmora::WAIT_HIDDEN) {
        if (RoleFired(CVelmoraKeyConfig::Show)) LeaveHideMode();
        return;
    }
    // The backlog closes on its close role. Otherwise an older-page press wins over a newer-page
    // one, and the backlog also closes when there is no view or StepPage reports true.
    bool close = RoleFired(CVelmoraKeyConfig::CloseBacklog);
    if (!close) {
        const bool older = RoleFired(CVelmoraKeyConfig::BacklogOlder);
        const bool newer = !older && RoleFired(CVelmoraKeyConfig::BacklogNewer);
        IBacklogView* view = m_engine.Services().Find<IBacklogView>();
        close = !view || view->StepPage(older, newer);
    }
    if (close) LeaveBacklog();
}

CPlayModes::EInputWait CPlayModes::HandleInputWait() {
    // The checks run in this order of priority: the right click (RunOn, because the caret has
    // moved), then hide or backlog, then auto mode, then command skip (Stop when one starts), and
    // None when nothing fired.
    if (HandleRightClick()) return EInputWait::RunOn;
    if (EnterHideMode() || EnterBacklog()) return EInputWait::Stop;
    if (RoleFired(CVelmoraKeyConfig::AutoModeOn)) {
        AutoMode(true, false);
        return EInputWait::Stop;
    }
    if (RoleFired(CVelmoraKeyConfig::CommandSkipOn)) {
        CommandSkip(true, false);
        return EInputWait::Stop;
    }
    return EInputWait::None;
}

void CPlayModes::OnCall() {
    // Calls made inside the right-click subroutine are counted, so OnReturn can tell their returns
    // from the subroutine's own.
    if (m_inRightClick) ++m_rightClickCalls;
}

void CPlayModes::OnReturn() {
    if (!m_inRightClick) return;
    // For example, the subroutine calls a label: the count goes to 1. That label's return brings
    // it back to 0, and the next return leaves the right click.
    if (m_rightClickCalls > 0) {
        --m_rightClickCalls;
        return;
    }
    m_inRightClick = false;
    // The subroutine may have changed game-wide settings.
    if (ISaveData* saveData = m_engine.Services().Find<ISaveData>()) saveData->SaveGlobals();
}

bool CPlayModes::HandleRightClick() {
    if (m_inRightClick) {
        // Inside the right click, only the LeaveRightClick role or an exec request leaves it.
        if (!RoleFired(CVelmoraKeyConfig::LeaveRightClick) && !m_rightClickRequest) return false;
        m_rightClickRequest = false;
        // Unwinds the nested calls until the count is 0 or Return reports true; the count goes
        // down only in OnReturn.
        while (m_rightClickCalls != 0 && !m_engine.Executor().Return()) {
        }
        // The way out is always the right-click script's "leave" label.
        m_engine.Executor().Jump(m_rightClickScript, "leave");
        return true;
    }
    if (!((m_rightClickEnabled && RoleFired(CVelmoraKeyConfig::RightClick)) || m_rightClickRequest))
        return false;
    m_rightClickRequest = false;
    // The right click is refused while the caret already runs in the right-click script; a failed
    // Call (true) refuses it too.
    if (m_engine.Executor().Caret().file == m_rightClickScript) return false;
    if (m_engine.Executor().Call(m_rightClickScript, "")) return false;
    m_inRightClick = true;
    m_rightClickCalls = 0;
    return true;
}

void CPlayModes::EnterWait(int reason, const char* event) {
    m_engine.Executor().SetWaitReason(reason);
    // The handler runs only if the executor really took on this wait reason.
    if (m_engine.Executor().WaitReason() == reason) RunEventHandler(event);
}

void CPlayModes::LeaveWait(int reason, const char* event) {
    // The reason is read before Resume changes it, so hideout or backlogout runs only when that
    // wait was the one ending.
    const int leaving = m_engine.Executor().WaitReason();
    m_engine.Executor().Resume();
    if (leaving == reason) RunEventHandler(event);
}

void CPlayModes::FadeOutLayer(const std::string& path) {
    CStage* stage = m_engine.Stage();
    if (!stage) return;
    // Only engine layers can fade; a missing path, or another kind of layer, is skipped.
    auto layer = std::dynamic_pointer_cast<CVelmoraLayer>(stage->FindLayer(path));
    if (!layer) return;
    layer->AbortTweens();
    // The layer fades from its current opacity to 0 and stays visible.
    FadeLayer(m_engine, layer, layer->Alpha(), 0.0f);
}

void CPlayModes::FadeInLayer(const std::string& path) {
    CStage* stage = m_engine.Stage();
    if (!stage) return;
    auto layer = std::dynamic_pointer_cast<CVelmoraLayer>(stage->FindLayer(path));
    if (!layer) return;
    layer->AbortTweens();
    // Opacity goes to 0 before the layer is made visible, so it does not flash at full strength,
    // and then fades to its shown opacity.
    layer->SetAlpha(0.0f);
    layer->SetVisible(true);
    FadeLayer(m_engine, layer, 0.0f, layer->ShownOpacity());
}

bool CPlayModes::EnterHideMode() {
    // Hiding is refused inside the right click. An exec request hides even when the hide key is
    // not allowed.
    if (m_inRightClick || !((m_hideAllowed && RoleFired(CVelmoraKeyConfig::Hide)) || m_hideRequest))
        return false;
    m_hideRequest = false;
    EnterWait(CVelmora::WAIT_HIDDEN, "hidein");
    if (CStage* stage = m_engine.Stage()) stage->Root()->SuspendDrag(true);
    for (const std::string& path : m_hideList) FadeOutLayer(path);
    m_engine.Services().Get<IMessageText>().RemoveClickGlyph();
    return true;
}

void CPlayModes::LeaveHideMode() {
    LeaveWait(CVelmora::WAIT_HIDDEN, "hideout");
    if (CStage* stage = m_engine.Stage()) stage->Root()->SuspendDrag(false);
    for (const std::string& path : m_hideList) FadeInLayer(path);
}

std::string CPlayModes::CurrentBacklogLayer() const {
    CStage* stage = m_engine.Stage();
    if (!stage) return std::string();
    auto it = m_backlogLayers.find(stage->CurrentMessageLayer());
    // Empty when there is no stage or the current message layer has no backlog layer.
    return it == m_backlogLayers.end() ? std::string() : it->second;
}

bool CPlayModes::EnterBacklog() {
    if (m_inRightClick ||
        !((m_backlogAllowed && RoleFired(CVelmoraKeyConfig::OpenBacklog)) || m_backlogRequest))
        return false;
    m_backlogRequest = false;
    // Without a backlog layer or a page nothing changes; the wait goes on.
    IBacklogView* view = m_engine.Services().Find<IBacklogView>();
    // true is returned even when nothing opens, so the input is used up and no other mode starts
    // this frame.
    if (!view || view->OpenPaged(m_backlogId)) return true;
    EnterWait(CVelmora::WAIT_BACKLOG, "backlogin");
    if (CStage* stage = m_engine.Stage()) stage->Root()->SuspendDrag(true);
    for (const std::string& path : m_backlogHideList) FadeOutLayer(path);
    m_engine.Services().Get<IMessageText>().RemoveClickGlyph();
    // The current message layer's backlog layer fades in while the others on the hide list fade
    // out; LeaveBacklog reverses each step.
    const std::string layer = CurrentBacklogLayer();
    if (!layer.empty()) FadeInLayer(layer);
    return true;
}

void CPlayModes::LeaveBacklog() {
    LeaveWait(CVelmora::WAIT_BACKLOG, "backlogout");
    if (CStage* stage = m_engine.Stage()) stage->Root()->SuspendDrag(false);
    for (const std::string& path : m_backlogHideList) FadeInLayer(path);
    const std::string layer = CurrentBacklogLayer();
    if (!layer.empty()) FadeOutLayer(layer);
    if (IBacklogView* view = m_engine.Services().Find<IBacklogView>()) view->ClosePaged();
}

// Marks the tag at the caret as read, per script file, by tag index. Returns true only when ending
// command skip moved the caret.
bool CPlayModes::TrackRead() {
    CCaret& caret = m_engine.Executor().Caret();
    // Nothing is tracked while tracking is off, while tags are queued, or with no current file;
    // the alreadyread tag itself is never marked.
    if (!m_readTracking || !caret.queue.empty() || caret.file.empty()) return false;
    auto script = m_engine.Scripts().Find(caret.file);
    if (!script || caret.index >= script->tags.size()) return false;
    if (script->tags[caret.index].GetName() == "alreadyread") return false;
    std::set<int>& read = m_readRecord[caret.file];
    const int index = static_cast<int>(caret.index);
    if (!read.count(index)) {
        // Reaching unread text while command skip runs, with skipunread off, ends the skip.
        if (!m_skipUnread && m_commandSkip) {
            // Copies, because the caret is a reference and the commandskipout handler can move it.
            const std::string file = caret.file;
            const uint32_t at = caret.index;
            CommandSkip(false, true);
            if (caret.file != file || caret.index != at) return true;
        }
        read.insert(index);
        // s.status.alreadyread is written only when the state changes. The first visit to index 12
        // sets it to 0, and a later visit to the same tag sets it to 1.
        if (m_inReadText) {
            m_engine.Variables().SetInt("s.status.alreadyread", 0);
            m_inReadText = false;
        }
    } else if (!m_inReadText) {
        m_engine.Variables().SetInt("s.status.alreadyread", 1);
        m_inReadText = true;
    }
    return false;
}

bool CPlayModes::SyncReadRecord(CSerializer& s) {
    // The same routine writes and reads. Reading fills a separate map and replaces m_readRecord
    // only on success, so a failed load keeps the old record. It returns true on failure.
    const bool reading = s.IsReading();
    std::map<std::string, std::set<int>> read;
    std::map<std::string, std::set<int>>& record = reading ? read : m_readRecord;
    uint32_t files = static_cast<uint32_t>(record.size());
    bool failed = s.SyncCount(files, 8);
    auto file = record.begin();
    for (uint32_t f = 0; !failed && f < files; ++f) {
        std::string name = reading ? std::string() : file->first;
        uint32_t count = reading ? 0 : static_cast<uint32_t>(file->second.size());
        // The layout is a count of files, then for each file its name, its count of indices and
        // the indices themselves.
        failed = s.SyncString(0, name) || s.SyncCount(count, 4);
        // While writing, the file iterator moves to the next file after each one.
        std::set<int>& indices = reading ? read[name] : (file++)->second;
        auto index = indices.begin();
        for (uint32_t i = 0; !failed && i < count; ++i) {
            int32_t value = reading ? 0 : *index++;
            failed = s.SyncInt(0, value);
            if (reading) indices.insert(value);
        }
    }
    if (reading && !failed) m_readRecord = std::move(read);
    return failed;
}

// The same calls write or read each setting under its slot key, in a fixed order.
bool CPlayModes::SyncSlot(CSerializer& s) {
    using K = ESlotKey;
    s.SyncBool(KeyOf(K::AUTO_MODE_ALLOWED), m_autoModeAllowed);
    s.SyncBool(KeyOf(K::AUTO_MODE), m_autoMode);
    s.SyncBool(KeyOf(K::SKIP_ALLOWED), m_skipAllowed);
    s.SyncBool(KeyOf(K::COMMAND_SKIP), m_commandSkip);
    s.SyncBool(KeyOf(K::CONTROL_SKIP), m_controlSkip);
    s.SyncBool(KeyOf(K::READ_TRACKING), m_readTracking);
    s.SyncBool(KeyOf(K::RIGHT_CLICK), m_rightClickEnabled);
    s.SyncString(KeyOf(K::RIGHT_CLICK_SCRIPT), m_rightClickScript);
    s.SyncBool(KeyOf(K::STOP_BY_CLICK), m_stopByClick);
    s.SyncBool(KeyOf(K::STOP_BY_STOP), m_stopByStop);
    s.SyncStringList(KeyOf(K::SYNC_SE), m_syncSe);
    s.SyncBool(KeyOf(K::SKIP_UNREAD), m_skipUnread);
    s.SyncString(KeyOf(K::AVOID_PICTURE), m_avoidPicture);
    s.SyncInt(KeyOf(K::AVOID_WINDOW_BUTTON), m_avoidWindowButton);
    s.SyncBool(KeyOf(K::HIDE_ALLOWED), m_hideAllowed);
    s.SyncStringList(KeyOf(K::HIDE_LIST), m_hideList);
    s.SyncString(KeyOf(K::BACKLOG_ID), m_backlogId);
    s.SyncBool(KeyOf(K::BACKLOG_ALLOWED), m_backlogAllowed);
    s.SyncStringMap(KeyOf(K::BACKLOG_LAYERS), m_backlogLayers);
    s.SyncStringList(KeyOf(K::BACKLOG_HIDE_LIST), m_backlogHideList);
    // The icons by the layer they sit in; only their pictures are kept.
    std::map<std::string, std::string> icons;
    if (!s.IsReading())
        for (const auto& [layer, icon] : m_icons) icons[layer] = icon.layer;
    s.SyncStringMap(KeyOf(K::AUTO_MODE_ICONS), icons);
    // Writing ends here; the rest rebuilds what reading cannot restore directly.
    if (!s.IsReading()) return false;
    // Restored icons have shown off, so auto mode hides them but does not show them until an
    // automode tag sets their layer again. Layers missing from the slot keep their entries.
    for (const auto& [layer, path] : icons) m_icons[layer] = SIcon{false, path};
    // The modes as the status variables publish them.
    CVelmoraVariables& variables = m_engine.Variables();
    // Reading set the fields directly, without AutoMode or the skip calls, so no handler runs; the
    // status variables are set here to match.
    variables.SetInt("s.status.automode", m_autoMode ? 1 : 0);
    variables.SetInt("s.status.commandskip", m_commandSkip ? 1 : 0);
    variables.SetInt("s.status.controlskip", m_controlSkip ? 1 : 0);
    return s.Failed();
}

}  // namespace velmora
