// The play modes: auto mode, command and control skip, hide mode, the
// backlog mode, the right-click subroutine and avoid mode, with the read
// record that skipping consults and the auto-mode icon of each message
// layer. The executor asks them at its input waits; their keys are read once
// a frame before it steps.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "script/engine_module.h"

namespace velmora {

class CSerializer;

class CPlayModes : public IEngineModule {
public:
    explicit CPlayModes(CVelmora& engine);

    CModuleDescriptor Describe() override;
    void Reset(bool reload) override;
    // The play-mode keys; false when one of them ended the frame's update.
    bool Update(uint32_t frameTime) override;
    bool OwnsWait(int reason) const override;
    // Hide mode and the backlog: the keys that leave them.
    void UpdateWait(int reason) override;
    // The modes' settings and states in a slot save.
    bool SyncSlot(CSerializer& serializer) override;

    // Command or control skip (when skipping is allowed).
    bool IsSkipping() const { return m_skipAllowed && (m_commandSkip || m_controlSkip); }
    // Each returns the result of the mode's handler (true: none ran).
    bool AutoMode(bool on, bool force);
    bool CommandSkip(bool on, bool force);
    bool ControlSkip(bool on);
    void SetSkipAllowed(bool allowed);
    void AvoidMode(bool on);
    bool IsAutoMode() const { return m_autoMode; }
    bool IsCommandSkip() const { return m_commandSkip; }
    bool IsControlSkip() const { return m_controlSkip; }
    bool IsAvoidMode() const { return m_avoidMode; }
    // The effect channels auto mode waits for (automode syncse).
    const std::vector<std::string>& SyncSe() const { return m_syncSe; }
    // Whether stop ends auto mode.
    bool StopByStop() const { return m_stopByStop; }
    void SetAvoid(const std::string& picture, int windowButtonRule);
    void SetBacklogAllowed(bool allowed) { m_backlogAllowed = allowed; }
    // The message layer the backlog shows its pages in.
    void SetBacklogId(const std::string& id) { m_backlogId = id; }
    const std::string& BacklogId() const { return m_backlogId; }
    // The layers faded out while the backlog is open.
    void SetBacklogHideList(const std::vector<std::string>& paths) { m_backlogHideList = paths; }
    // The layer faded in while the backlog is open over a message layer
    // (an empty path: none).
    void SetBacklogLayer(const std::string& messageLayer, const std::string& path) {
        if (path.empty())
            m_backlogLayers.erase(messageLayer);
        else
            m_backlogLayers[messageLayer] = path;
    }
    // The backlog that pages are shown from; none until it exists.

    // At the click and stop waits: the right-click subroutine, hide mode, the
    // backlog and the roles that switch auto mode and command skip on.
    enum class EInputWait {
        None,   // nothing happened: the wait goes on as usual
        RunOn,  // the right-click subroutine was entered or left: run it now
        Stop,   // a mode was entered: the frame's step ends
    };
    EInputWait HandleInputWait();
    // The window's caption buttons: 0 close, 1 maximise (and Alt+Enter),
    // 2 minimise. True when a script handled it (the window must not act).
    bool WindowButton(int button);

    // The executor entered or left a subroutine: the right-click
    // subroutine's depth follows.
    void OnCall();
    void OnReturn();

    // Read tracking of the tag about to run; true when a handler moved the
    // position and the next tag must be taken again.
    bool TrackRead();
    // The read record: per script, the tag indices that have run.
    const std::map<std::string, std::set<int>>& ReadRecord() const { return m_readRecord; }
    // Its saved form: the file count, then per file (in name order) the
    // name, the index count and the indices. A reader takes it only whole.
    bool SyncReadRecord(CSerializer& serializer);

private:
    bool RoleFired(int role);
    bool RunEventHandler(const char* event);
    bool HandleRightClick();
    bool EnterHideMode();
    void LeaveHideMode();
    bool EnterBacklog();
    void LeaveBacklog();
    // Enters a wait of this module and runs its entry handler.
    void EnterWait(int reason, const char* event);
    // Goes back to the wait before and, when the wait left was reason, runs
    // the exit handler.
    void LeaveWait(int reason, const char* event);
    // The backlog layer path of the current message layer, or empty.
    std::string CurrentBacklogLayer() const;
    // Shows or hides a layer of the tree with a one-second fade.
    void FadeInLayer(const std::string& path);
    void FadeOutLayer(const std::string& path);

    struct STags;
    CVelmora& m_engine;

    // A reset restores these.
    bool m_autoMode = false;
    bool m_autoModeAllowed = false;
    bool m_stopByClick = true;
    bool m_stopByStop = true;
    std::vector<std::string> m_syncSe;
    bool m_skipAllowed = true;
    bool m_commandSkip = false;
    bool m_controlSkip = false;
    bool m_readTracking = true;
    bool m_inReadText = false;
    bool m_rightClickEnabled = false;
    std::string m_rightClickScript = "rclick.iet";
    bool m_rightClickRequest = false;
    bool m_hideRequest = false;
    bool m_inRightClick = false;
    int m_rightClickCalls = 0;
    bool m_hideAllowed = false;
    std::vector<std::string> m_hideList;
    bool m_backlogAllowed = false;
    bool m_backlogRequest = false;
    std::vector<std::string> m_backlogHideList;
    std::map<std::string, std::string> m_backlogLayers;
    std::string m_backlogId = "backlog";
    std::string m_avoidPicture;
    int m_avoidWindowButton = 0;
    bool m_avoidMode = false;
    // The layer shown while auto mode is on, per message layer.
    struct SIcon {
        bool shown = false;
        std::string layer;
    };
    std::map<std::string, SIcon> m_icons;
    // Kept across resets.
    bool m_skipUnread = false;
    std::map<std::string, std::set<int>> m_readRecord;
};

}  // namespace velmora
