// The engine object: owns the subsystems as modules, holds the tag table and
// runs the script executor — the position, the call stack, the tag queue and
// the wait reasons that the frame cycle ends.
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

#include "core/script_block.h"
#include "core/serializer.h"
#include "script/game_context.h"
#include "script/tag_call.h"

namespace velmora {

class CEngineLog;
class CPlayModes;
class IEngineModule;
class IMessageText;
class IReadAloud;
class ISoundChannels;
class CNativeLibrary;
class CScriptLoader;
class CStage;
class CVelmoraInput;
class CVelmoraKeyConfig;
class CVelmoraTouch;
class CVelmoraVariables;
class IEngineWindow;
class IPlatform;
class ISaveData;
class ITextEntry;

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

    // platform: clocks, message boxes and the devices. window: the window
    // that owns the engine (null in tests). logFile: where debug mode 1
    // writes instead of standard error (empty: standard error).
    // stage: the layer tree the game draws into (null in tests of the
    // executor alone). context: the game's configuration and folders (null:
    // the defaults).
    CVelmora(IPlatform& platform, IEngineWindow* window, std::shared_ptr<CStage> stage = nullptr,
             const std::string& logFile = std::string(), std::shared_ptr<CGameContext> context = nullptr);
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
    // The places where Lua's event handlers run. The save code runs
    // LUA_HOOK_SAVE before it writes a save file and LUA_HOOK_LOAD after it
    // has read one, with that file's name.
    enum ELuaHook {
        LUA_HOOK_ENTER_FRAME,
        LUA_HOOK_CLICK_WAIT_IN,
        LUA_HOOK_CLICK_WAIT_OUT,
        LUA_HOOK_SAVE,
        LUA_HOOK_LOAD,
        LUA_HOOK_DEBUG_SKIP_OUT,
    };
    using CLuaHook = std::function<void(ELuaHook hook, const std::string& file)>;
    void SetLuaHook(CLuaHook hook) { m_luaHook = std::move(hook); }
    // What the debug server asks of Lua: run chunk and, when it ran and
    // function is not empty, call that function with the engine object and
    // an empty table. The answer is Lua's result text: what setHttpResponse
    // set, or the error. True, with result untouched, without a Lua host.
    using CLuaRequest = std::function<std::string(const std::string& chunk, const std::string& function)>;
    void SetLuaRequest(CLuaRequest request) { m_luaRequest = std::move(request); }
    bool RunLuaRequest(const std::string& chunk, const std::string& function, std::string& result) {
        if (!m_luaRequest) return true;
        result = m_luaRequest(chunk, function);
        return false;
    }
    // Runs the handler Lua set for the hook, if any; the host logs its errors.
    void RunLuaHook(ELuaHook hook, const std::string& file = std::string()) {
        if (m_luaHook) m_luaHook(hook, file);
    }

    // ---- Modules and the tag table
    // Takes a module: it registers its tags now, and takes part in reset,
    // the frame's update and the waits it owns from then on.
    void AddModule(std::shared_ptr<IEngineModule> module);
    // Registers a subsystem's tag table; each handler receives the state.
    template <class TState>
    void RegisterTags(TState& state, TTagTable<TState> table) {
        for (const TTagRow<TState>& row : table) {
            auto run = row.run;
            TState* target = &state;
            m_tags[row.name] = [this, run, target](const CScriptBlock& tag, bool quiet) {
                run(TTagCall<TState>(*this, tag, quiet, *target));
            };
        }
    }
    bool HasTag(const std::string& name) const { return m_tags.count(name) != 0; }
    // A subsystem's part of a tag that another one owns (the debug tag's
    // server attributes): runs after the tag's handler, with the same call.
    using CTagExtension = std::function<void(const CTagCall& call)>;
    void ExtendTag(const std::string& name, CTagExtension run) {
        m_tagExtensions[name].push_back(std::move(run));
    }
    CPlayModes& PlayModes() { return *m_playModes; }
    // The message layers the waits ask; without them all text counts as
    // shown. The text is not owned and must outlive its use here.
    void SetMessageText(IMessageText* text);
    IMessageText& MessageText() { return *m_messageText; }
    // Where shown text goes to be read aloud; null (the default) reads
    // nothing. Not owned.
    void SetReadAloud(IReadAloud* readAloud) { m_readAloud = readAloud; }
    IReadAloud* ReadAloud() const { return m_readAloud; }
    // The effect channels the waits and auto mode ask, and the mute of
    // avoid mode; without them every channel is unknown. Not owned.
    void SetSoundChannels(ISoundChannels* channels);
    ISoundChannels& SoundChannels() { return *m_soundChannels; }
    // A var operation (the system attribute) of a subsystem, given the var
    // tag's call; an empty function removes it.
    using CVarOperation = std::function<void(const CTagCall& call)>;
    void SetVarOperation(const std::string& operation, CVarOperation run);
    const CVarOperation* VarOperation(const std::string& operation) const;

    // ---- Executor
    void RunTag(const CScriptBlock& tag, bool quiet);
    // Runs tags until one waits (once per frame).
    void Step();
    // Jump and Call log why they failed, at the position of the tag or
    // handler that asked.
    bool Jump(const std::string& file, const std::string& label);
    bool Call(const std::string& file, const std::string& label);
    bool Return();
    // system.ini CALL_STACK_LIMIT (below 1: this default) bounds the call
    // stack, so that a script that calls itself without end stops with an
    // error instead of eating all memory.
    static constexpr size_t kDefaultCallStackLimit = 10000;
    size_t CallStackLimit() const { return m_callStackLimit; }
    void SetWaitReason(int reason);
    void Resume();
    int WaitReason() const { return m_caret.reason; }
    // The window's caption buttons end a wait that a module owns (a movie,
    // a request) as the module says.
    void EndModuleWait(int reason);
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

    // ---- Events and play modes
    // Command or control skip, or a debug skip (Lua debugSkip) running to
    // its target tag.
    bool IsSkipping() const;
    bool IsDebugSkipping() const { return m_debugSkipTarget != 0; }
    // The tag index a debug skip runs to; 0 ends it.
    void SetDebugSkipTarget(uint32_t index) { m_debugSkipTarget = index; }
    // Reason 2: a screen transition or the reset fade that a click completes.
    // The tween's completion ends the wait.
    void SetTransitionTween(int id) { m_transitionTween = id; }
    int TransitionTween() const { return m_transitionTween; }
    // Finishes the transition tween (its final value and completion action
    // apply) and ends the stage's transition: a click, skipping or a window
    // button cuts a transition short.
    void FinishTransition();
    // Runs once at the start of the next engine update.
    void Defer(std::function<void()> action) { m_deferred.push_back(std::move(action)); }
    // Stored event handlers (automodein, hidein, windowbutton, ...); an empty
    // block removes one.
    void SetEventHandler(const std::string& event, const CScriptBlock& handler);
    bool HasEventHandler(const std::string& event) const { return m_eventHandlers.count(event) != 0; }
    // Runs the stored handler of an event; true when there was none or it failed.
    bool RunEventHandler(const char* event);
    // The handler block an event tag installs: a copy of the tag, whose
    // label without a file names the current script.
    CScriptBlock HandlerBlock(const CScriptBlock& tag) const;
    // Runs an event handler as its event allows (eventType is an
    // ILayer::EVENT_TYPE, or -1 for events that are never consumed): nothing
    // in avoid mode; without penetration, only the first click and the first
    // rollover of a frame run; queued while a transition or a wait above the
    // operation wait holds the executor, and run when it next steps.
    void DispatchHandler(int eventType, bool penetration, const CScriptBlock& handler);
    std::map<int, CScriptBlock>& KeyHandlers(bool repeat) {
        return repeat ? m_repeatKeyHandlers : m_keyHandlers;
    }

    // ---- Save data
    // The save files; without them nothing is saved (not owned).
    void SetSaveData(ISaveData* saveData) { m_saveData = saveData; }
    ISaveData* SaveData() const { return m_saveData; }
    const std::vector<std::shared_ptr<IEngineModule>>& Modules() const { return m_modules; }
    // The executor's fields of a slot save. Saving first refreshes the copy
    // of the tag each position stands at. Loading takes the position, the
    // call stack, the handlers, the key configuration and the variables;
    // true when the data is bad.
    void SaveExecutor(CSerializer& serializer);
    bool LoadExecutor(CSerializer& serializer);
    // Only the position and the call stack, as LoadExecutor reads them.
    static bool ReadSavedPosition(CSerializer& serializer, CCaret& caret, std::deque<CCaret>& stack);
    // The executor goes on with the next frame: a loaded game shows its
    // scene first, and a script that loads in a loop cannot hold a frame.
    void EndStep() { m_endStep = true; }
    // A loaded position whose tag is no longer where it was (the script was
    // edited) moves to the first equal tag of its script; both outcomes are
    // logged.
    void RepairPositions();

    // ---- Text entry
    // The widget that typing goes to (null: none); the shell hands it the
    // window's events. While one is active the key table still follows the
    // devices every frame, but the game reads the keyboard as released and,
    // under a modal entry, the mouse buttons too, and the stage's pointer
    // events stop: no press made for the widget reaches the game, neither
    // while it is open nor after it closes. Not owned; it must outlive its
    // use here.
    void SetTextEntry(ITextEntry* entry);
    ITextEntry* TextEntry() const { return m_textEntry; }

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
    CGameContext& Context() { return *m_context; }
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
    // Takes the edited file of a cached script (name as cached). Positions
    // in it keep their distance from the label they stand under while that
    // label's section still reaches them, else go to the label's start; a
    // label that is gone sends them to the start of the nearest earlier
    // label still there. Variables are untouched. True when the script is
    // not cached or its file does not load (the old form stays, logged).
    bool ReloadScript(const std::string& name);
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
    using CTagHandler = std::function<void(const CScriptBlock& tag, bool quiet)>;

    void ResetExecutor(bool reload);
    void SetSystemVariables();
    // Reasons 1, 3 and 4; true: the loop goes on this frame, false: stop.
    // end is set when the whole update ends here.
    bool HandleInputWait(bool& end);
    // The current position, with the tag's line, for log lines.
    std::string TagPosition(const CScriptBlock& tag) const;
    // "file(line)" of the tag the executor ran last in the current script.
    std::string CaretPosition() const;
    // Logs at the position of the tag or handler being run, else at the
    // executor's position.
    void LogHere(int level, const std::string& message);
    // True, with the error logged, when one more call would pass the limit.
    bool CallStackFull();
    bool RunMacro(const CScriptBlock& tag);
    // Reason 0: takes and runs the next tag; returns false at the end.
    bool RunNextTag();
    // Reasons 1, 3 and 4: the wait conditions; true when the wait ended.
    bool CheckWaitConditions();
    void RefreshSavedTag(CCaret& caret) const;
    void RepairPosition(CCaret& caret);

    IPlatform& m_platform;
    std::shared_ptr<CGameContext> m_context;
    IEngineWindow* m_window;
    std::shared_ptr<CStage> m_stage;
    std::unique_ptr<CEngineLog> m_log;
    std::unique_ptr<CVelmoraInput> m_input;
    std::unique_ptr<CVelmoraTouch> m_touch;
    std::unique_ptr<CVelmoraKeyConfig> m_keyConfig;
    std::unique_ptr<CVelmoraVariables> m_variables;
    std::unique_ptr<CScriptLoader> m_scripts;
    std::unordered_map<std::string, CTagHandler> m_tags;
    std::unordered_map<std::string, std::vector<CTagExtension>> m_tagExtensions;

    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    size_t m_callStackLimit = kDefaultCallStackLimit;
    // The tag or handler being run: error lines of Jump and Call name it.
    const CScriptBlock* m_positionTag = nullptr;
    std::vector<std::string> m_macroFiles;
    uint32_t m_frameTime = 0;

    std::vector<std::shared_ptr<IEngineModule>> m_modules;
    std::shared_ptr<CPlayModes> m_playModes;
    IMessageText* m_messageText;
    IReadAloud* m_readAloud = nullptr;
    ISoundChannels* m_soundChannels;
    std::map<std::string, CVarOperation> m_varOperations;
    int m_screenDirection = 0;
    int m_previousScreenDirection = 0;
    uint32_t m_debugSkipTarget = 0;
    int m_transitionTween = 0;
    std::vector<std::function<void()>> m_deferred;
    std::map<std::string, CScriptBlock> m_eventHandlers;
    std::map<int, CScriptBlock> m_keyHandlers;
    std::map<int, CScriptBlock> m_repeatKeyHandlers;
    std::deque<CScriptBlock> m_pendingHandlers;
    ITextEntry* m_textEntry = nullptr;
    ISaveData* m_saveData = nullptr;
    bool m_endStep = false;
    // The click and the rollover taken by a handler this frame.
    bool m_clickTaken = false;
    bool m_rolloverTaken = false;
    CTagFilter m_tagFilter;
    CLuaCall m_luaCall;
    CLuaHook m_luaHook;
    CLuaRequest m_luaRequest;

    std::mt19937 m_random;
    std::map<std::string, std::unique_ptr<CNativeLibrary>> m_nativeLibraries;
};

}  // namespace velmora
