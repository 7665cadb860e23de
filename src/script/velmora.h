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
#include "script/caret.h"
#include "script/game_context.h"
#include "script/tag_call.h"

namespace velmora {

class CAttributeCheck;
class CEngineEvents;
class CEngineLog;
class CEngineServices;
class CPlayModes;
class CTagTable;
class IEngineModule;
class CSharedLibrary;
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
    using CCaret = velmora::CCaret;
    using enum EWaitReason;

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

    // ---- Modules, services, events and the tag table
    // Takes a module and registers its descriptor; it takes part in reset,
    // the frame's update and the waits it owns from then on. A tag or var
    // operation that an earlier module registered is taken over (logged).
    void AddModule(std::shared_ptr<IEngineModule> module);
    // Connects every module taken so far that is not yet connected: each
    // offers its services and subscribes to events. Boot connects them too.
    void ConnectModules();
    const std::vector<std::shared_ptr<IEngineModule>>& Modules() const { return m_modules; }
    CEngineServices& Services() { return *m_services; }
    CEngineEvents& Events() { return *m_events; }
    CTagTable& Tags() { return *m_tagTable; }
    // While set, a handler that reads an attribute its table does not
    // declare is logged (once per tag and attribute).
    void SetCheckAttributes(bool check);
    CPlayModes& PlayModes() { return *m_playModes; }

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
    // The executor's fields of a slot save. Saving first refreshes the copy
    // of the tag each position stands at. Loading takes the position, the
    // call stack, the handlers, the key configuration and the variables;
    // true when the data is bad.
    bool SyncExecutor(CSerializer& serializer);
    // Only the position (which a slot must have) and the call stack, as
    // SyncExecutor writes and reads them.
    static bool SyncSavedPosition(CSerializer& serializer, CCaret& caret, std::deque<CCaret>& stack);
    // The executor goes on with the next frame: a loaded game shows its
    // scene first, and a script that loads in a loop cannot hold a frame.
    void EndStep() { m_endStep = true; }
    // A loaded position whose tag is no longer where it was (the script was
    // edited) moves to the first equal tag of its script; both outcomes are
    // logged.
    void RepairPositions();

    // ---- Log (texts in the engine charset)
    void Log(int level, const std::string& text);
    // "file(line): [tag] message"
    void LogTag(int level, const CScriptBlock& tag, const std::string& message);
    // Logs at the position of the tag or handler being run, else at the
    // executor's position.
    void LogHere(int level, const std::string& message);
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
    CSharedLibrary* NativeLibrary(const std::string& module, std::string& error);

private:
    void ResetExecutor(bool reload);
    void SetSystemVariables();
    // Reasons 1, 3 and 4; true: the loop goes on this frame, false: stop.
    // end is set when the whole update ends here.
    bool HandleInputWait(bool& end);
    // The current position, with the tag's line, for log lines.
    std::string TagPosition(const CScriptBlock& tag) const;
    // "file(line)" of the tag the executor ran last in the current script.
    std::string CaretPosition() const;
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
    std::unique_ptr<CTagTable> m_tagTable;
    std::unique_ptr<CEngineServices> m_services;
    std::unique_ptr<CEngineEvents> m_events;

    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    size_t m_callStackLimit = kDefaultCallStackLimit;
    // The tag or handler being run: error lines of Jump and Call name it.
    const CScriptBlock* m_positionTag = nullptr;
    uint32_t m_frameTime = 0;

    std::vector<std::shared_ptr<IEngineModule>> m_modules;
    size_t m_connected = 0;
    std::unique_ptr<CAttributeCheck> m_attributeCheck;
    std::shared_ptr<CPlayModes> m_playModes;
    int m_screenDirection = 0;
    int m_previousScreenDirection = 0;
    uint32_t m_debugSkipTarget = 0;
    int m_transitionTween = 0;
    std::vector<std::function<void()>> m_deferred;
    std::map<std::string, CScriptBlock> m_eventHandlers;
    std::map<int, CScriptBlock> m_keyHandlers;
    std::map<int, CScriptBlock> m_repeatKeyHandlers;
    std::deque<CScriptBlock> m_pendingHandlers;
    bool m_endStep = false;
    // The click and the rollover taken by a handler this frame.
    bool m_clickTaken = false;
    bool m_rolloverTaken = false;

    std::mt19937 m_random;
    std::map<std::string, std::unique_ptr<CSharedLibrary>> m_nativeLibraries;
};

}  // namespace velmora
