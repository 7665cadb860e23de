// The engine object: owns the subsystems, holds the tag table and runs the
// script executor — the position, the call stack, the tag queue and the wait
// reasons that the frame cycle ends.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/serializer.h"
#include "core/script_block.h"

namespace velmora {

class CEngineLog;
class CNativeLibrary;
class CScriptLoader;
class CStage;
class CVelmoraInput;
class CVelmoraKeyConfig;
class CVelmoraTouch;
class CVelmoraVariables;
class IEngineWindow;
class IPlatform;

class CVelmora {
public:
    enum EWaitReason : int {
        WAIT_NONE = 0,
        WAIT_CLICK = 1,
        WAIT_TRANSITION = 2,
        WAIT_STOP = 3,
        WAIT_OPERATION = 4,
        WAIT_HIDDEN = 5,
        WAIT_BACKLOG = 6,
        WAIT_VIDEO = 7,
        WAIT_HTTP = 8,
        WAIT_DIALOG = 9,
        WAIT_LOCK = 13,
        WAIT_EXIT = 14,
    };

    // A handler receives the expanded tag and the quiet flag (true while a
    // loaded save replays its tags).
    using CTagHandler = std::function<void(const CScriptBlock& tag, bool quiet)>;

    // The executor's position and wait state.
    class CCaret : public ISerializable {
    public:
        std::string file;
        uint32_t index = 0;
        int reason = WAIT_NONE;
        int previousReason = WAIT_NONE;
        uint32_t waitTime = 0;  // deadline of a timed wait in ms, 0 = none
        bool waitAppear = false;
        bool waitDisappear = false;
        std::string waitSound;
        std::string waitVideo;
        std::deque<CScriptBlock> queue;
        CScriptBlock pending;

        bool HasCondition() const {
            return waitTime != 0 || waitAppear || waitDisappear || !waitSound.empty() || !waitVideo.empty();
        }
        void ClearConditions();
        void Serialize(CSerializer& serializer) const override;
        bool Deserialize(CSerializer& serializer) override;
    };

    // What the message layers tell the frame cycle (set by the text
    // subsystem; without a message layer all text counts as shown).
    struct SMessageHooks {
        std::function<bool()> appearDone;     // every appearing character is shown
        std::function<bool()> disappearDone;  // the clearing animation ended
        std::function<void()> finishAppear;   // show the appearing text at once
        std::function<void()> showClickGlyph;
        std::function<void()> removeClickGlyph;
        // Starts the appearance of the characters not yet shown; at once
        // (an empty tween list) when immediate is set.
        std::function<void(bool immediate)> startReveal;
        // Boot: every message layer goes, the default font and the current
        // layer are the initial ones.
        std::function<void()> reset;
    };

    // The click-wait glyph of a message layer: the layer shown at a click
    // wait, the one shown at a page end, their offsets, and whether the
    // glyph follows the end of the text.
    struct CGlyphInfo {
        bool homing = false;
        bool hasLayer = false;
        bool hasPageEndLayer = false;
        std::string layer;
        std::string pageEndLayer;
        int left = 0, top = 0;
        int pageEndLeft = 0, pageEndTop = 0;
    };
    // The layer shown while auto mode is on, per message layer.
    struct CIconInfo {
        bool shown = false;
        std::string layer;
    };

    // platform: clocks, message boxes and the devices. window: the window
    // that owns the engine (null in tests). logFile: where debug mode 1
    // writes instead of standard error (empty: standard error).
    // stage: the layer tree the game draws into (null in tests of the
    // executor alone).
    CVelmora(IPlatform& platform, IEngineWindow* window, std::shared_ptr<CStage> stage = nullptr,
             const std::string& logFile = std::string());
    ~CVelmora();
    CVelmora(const CVelmora&) = delete;
    CVelmora& operator=(const CVelmora&) = delete;

    // Resets the executor and loads the boot script; true on failure.
    bool Boot(bool reload);

    // ---- Lua (set by the Lua host)
    // Returns true to drop the tag; error is set when the filter failed.
    using CTagFilter = std::function<bool(const CScriptBlock& tag, std::string& error)>;
    // Calls a Lua function with the tag's attributes; true on failure with the message in error.
    using CLuaCall =
        std::function<bool(const std::string& function, const CScriptBlock& tag, std::string& error)>;
    void SetTagFilter(CTagFilter filter) { m_tagFilter = std::move(filter); }
    void SetLuaCall(CLuaCall call) { m_luaCall = std::move(call); }

    // ---- Tag table
    void RegisterTag(const std::string& name, CTagHandler handler);
    bool HasTag(const std::string& name) const { return m_tags.count(name) != 0; }

    // ---- Executor
    void RunTag(const CScriptBlock& tag, bool quiet);
    // Runs tags until one waits (once per frame).
    void Step();
    bool Jump(const std::string& file, const std::string& label);
    bool Call(const std::string& file, const std::string& label);
    bool Return();
    void SetWaitReason(int reason);
    void Resume();
    int WaitReason() const { return m_caret.reason; }
    bool RunHandler(const CScriptBlock& handler);
    void EnqueueTag(const CScriptBlock& tag) { m_caret.queue.push_back(tag); }
    const CCaret& Caret() const { return m_caret; }
    // The tag the executor takes next (the queue first), or null.
    const CScriptBlock* NextTag() const;
    CCaret& Caret() { return m_caret; }
    const std::deque<CCaret>& CallStack() const { return m_callStack; }

    // The engine update of one frame.
    void UpdateFrame(uint32_t frameTime);
    uint32_t FrameTime() const { return m_frameTime; }

    // ---- Play modes
    bool IsSkipping() const;
    // A debug skip (Lua debugSkip) runs to its target tag.
    bool IsDebugSkipping() const { return m_debugSkipTarget != 0; }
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
    void SetAutoModeAllowed(bool allowed) { m_autoModeAllowed = allowed; }
    void SetAutoModeStops(bool byClick, bool byStop) {
        m_stopByClick = byClick;
        m_stopByStop = byStop;
    }
    bool StopByStop() const { return m_stopByStop; }
    void SetSkipUnread(bool unread) { m_skipUnread = unread; }
    void SetReadTracking(bool on) { m_readTracking = on; }
    void SetRightClick(bool enabled, const std::string* file);
    void RequestRightClick() { m_rightClickRequest = true; }
    void RequestHide() { m_hideRequest = true; }
    void SetHideAllowed(bool allowed) { m_hideAllowed = allowed; }
    void SetHideList(std::vector<std::string> layers) { m_hideList = std::move(layers); }
    void SetSyncSe(std::vector<std::string> channels) { m_syncSe = std::move(channels); }
    const SMessageHooks& MessageHooks() const { return m_messageHooks; }
    void SetAvoid(const std::string& picture, int windowButtonRule);
    // The window's caption buttons: 0 close, 1 maximise (and Alt+Enter),
    // 2 minimise. True when a script handled it (the window must not act).
    bool WindowButton(int button);
    // Every pointer move (cursor auto-hide).
    void PointerMoved();
    void SetCursorAutoHide(uint32_t delay);
    void SetCursorHidden(bool hidden);
    // Reason 2: a screen transition or the reset fade that a click completes.
    // The tween's completion ends the wait.
    void SetTransitionTween(int id) { m_transitionTween = id; }
    // Shows or hides a layer of the tree with a one-second fade.
    void FadeInLayer(const std::string& path);
    void FadeOutLayer(const std::string& path);
    // Runs once at the start of the next engine update.
    void Defer(std::function<void()> action) { m_deferred.push_back(std::move(action)); }
    // Stored event handlers (automodein, hidein, windowbutton, ...); an empty
    // block removes one.
    void SetEventHandler(const std::string& event, const CScriptBlock& handler);
    std::map<int, CScriptBlock>& KeyHandlers(bool repeat) {
        return repeat ? m_repeatKeyHandlers : m_keyHandlers;
    }
    void SetMessageHooks(SMessageHooks hooks) { m_messageHooks = std::move(hooks); }
    // Per message layer name (saved with a game).
    std::map<std::string, CGlyphInfo>& GlyphInfo() { return m_glyphInfo; }
    std::map<std::string, CIconInfo>& IconInfo() { return m_iconInfo; }
    // The read record: per script, the tag indices that have run.
    const std::map<std::string, std::set<int>>& ReadRecord() const { return m_readRecord; }
    // Its saved form: the file count, then per file (in name order) the
    // name, the index count and the indices.
    void WriteReadRecord(CSerializer& serializer) const;
    bool ReadReadRecord(CSerializer& serializer);

    // What the backlog tells the frame cycle (set by the backlog).
    struct SBacklogHooks {
        // Shows the newest page in the message layer named id; true when it
        // cannot (no such layer, no page).
        std::function<bool(const std::string& id)> openPaged;
        // A step through the pages; returns true when the backlog closes.
        std::function<bool(bool older, bool newer)> stepPage;
        std::function<void()> closePaged;
    };
    void SetBacklogHooks(SBacklogHooks hooks) { m_backlogHooks = std::move(hooks); }
    void SetBacklogAllowed(bool allowed) { m_backlogAllowed = allowed; }
    void SetBacklogHideList(std::vector<std::string> layers) { m_backlogHideList = std::move(layers); }
    void SetBacklogLayer(const std::string& messageLayer, const std::string& path) {
        m_backlogLayers[messageLayer] = path;
    }
    void SetBacklogId(const std::string& id) { m_backlogId = id; }
    void RequestBacklog() { m_backlogRequest = true; }

    // ---- Macros
    const std::vector<std::string>& MacroFiles() const { return m_macroFiles; }
    void AddMacroFile(const std::string& file);
    void RemoveMacroFile(const std::string& file);

    // ---- Log (texts in the engine charset)
    void Log(int level, const std::string& text);
    // "file(line): [tag] message"
    void LogTag(int level, const CScriptBlock& tag, const std::string& message);
    // A message of our own (UTF-8 source text) in the engine charset.
    std::string Text(const char* utf8) const;
    CEngineLog& EngineLog() { return *m_log; }

    // ---- Subsystems
    IPlatform& Platform() { return m_platform; }
    IEngineWindow* Window() { return m_window; }
    CStage* Stage() { return m_stage.get(); }
    // The window's client area changed: the stage fits the picture into it
    // and the pointer follows.
    void FitToWindow(int width, int height);
    CVelmoraInput& Input() { return *m_input; }
    CVelmoraTouch& Touch() { return *m_touch; }
    CVelmoraKeyConfig& KeyConfig() { return *m_keyConfig; }
    CVelmoraVariables& Variables() { return *m_variables; }
    CScriptLoader& Scripts() { return *m_scripts; }
    std::mt19937& Random() { return m_random; }

    // Discards every parsed script and reloads the current one and those on
    // the call stack (positions are kept).
    void ReloadScripts();
    // The game screen's size in game pixels.
    int GameWidth() const;
    int GameHeight() const;

    // The licence notices of the engine and its libraries.
    static std::string Copyright();

    // Native libraries loaded by callnative, kept until the engine goes.
    CNativeLibrary* NativeLibrary(const std::string& module, std::string& error);
    // calllua: true on failure (no Lua host, or the function failed).
    bool CallLua(const std::string& function, const CScriptBlock& tag, std::string& error);

private:
    void ResetExecutor();
    void SetSystemVariables();
    bool RoleFired(int role);
    bool RunEventHandler(const char* event);
    // The play-mode keys of UpdateFrame; false ends the update there.
    bool PlayModeKeys();
    // Reasons 1, 3 and 4; true: the loop goes on this frame, false: stop.
    // end is set when the whole update ends here.
    bool HandleInputWait(bool& end);
    bool HandleRightClick();
    bool EnterHideMode();
    void LeaveHideMode();
    bool EnterBacklog();
    void LeaveBacklog();
    // The backlog layer path of the current message layer, or empty.
    std::string CurrentBacklogLayer() const;
    // Read tracking of the tag about to run; true when a handler moved the
    // position and the next tag must be taken again.
    bool TrackRead();
    void SwitchCommandSkipOff();
    // The current position, with the tag's line, for log lines.
    std::string TagPosition(const CScriptBlock& tag) const;
    bool RunMacro(const CScriptBlock& tag);
    // Reason 0: takes and runs the next tag; returns false at the end.
    bool RunNextTag();
    // Reasons 1, 3 and 4: the wait conditions; true when the wait ended.
    bool CheckWaitConditions();

    IPlatform& m_platform;
    IEngineWindow* m_window;
    std::shared_ptr<CStage> m_stage;
    std::unique_ptr<CEngineLog> m_log;
    std::unique_ptr<CVelmoraInput> m_input;
    std::unique_ptr<CVelmoraTouch> m_touch;
    std::unique_ptr<CVelmoraKeyConfig> m_keyConfig;
    std::unique_ptr<CVelmoraVariables> m_variables;
    std::unique_ptr<CScriptLoader> m_scripts;
    std::unordered_map<std::string, CTagHandler> m_tags;

    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    std::vector<std::string> m_macroFiles;
    uint32_t m_frameTime = 0;

    // Play modes (a reset restores the first group).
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
    std::string m_rightClickScript;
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
    SBacklogHooks m_backlogHooks;
    std::string m_avoidPicture;
    int m_avoidWindowButton = 0;
    bool m_avoidMode = false;
    uint32_t m_cursorAutoHide = 0;
    uint32_t m_lastPointerMove = 0;
    bool m_cursorHiddenByTag = false;
    bool m_cursorShown = true;
    int m_screenDirection = 0;
    int m_previousScreenDirection = 0;
    uint32_t m_debugSkipTarget = 0;
    int m_transitionTween = 0;
    std::vector<std::function<void()>> m_deferred;
    std::map<std::string, CScriptBlock> m_eventHandlers;
    std::map<int, CScriptBlock> m_keyHandlers;
    std::map<int, CScriptBlock> m_repeatKeyHandlers;
    SMessageHooks m_messageHooks;
    std::map<std::string, CGlyphInfo> m_glyphInfo;
    std::map<std::string, CIconInfo> m_iconInfo;
    CTagFilter m_tagFilter;
    CLuaCall m_luaCall;
    // Kept across resets.
    bool m_skipUnread = false;
    std::map<std::string, std::set<int>> m_readRecord;

    std::mt19937 m_random;
    std::map<std::string, std::unique_ptr<CNativeLibrary>> m_nativeLibraries;
};

}  // namespace velmora
