// The script executor: the position and the call stack, the step through the
// tags, the waits and what ends them, the stored event and key handlers, and
// their saved form. The engine owns one and wires it to the modules.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "core/script_block.h"
#include "core/serializer.h"
#include "script/caret.h"

namespace velmora {

class CVelmora;

class CExecutor {
public:
    using enum EWaitReason;

    explicit CExecutor(CVelmora& engine);
    CExecutor(const CExecutor&) = delete;
    CExecutor& operator=(const CExecutor&) = delete;

    // Drops the queued tags and the handlers waiting to run; the engine does
    // this before the modules reset, so that what they run on leaving a mode
    // is not kept.
    void DropQueued();
    // Back to the start of file with nothing on the call stack and no
    // handlers. callStackLimit below 1 takes the default.
    void Reset(const std::string& file, int callStackLimit);

    // ---- The step
    void RunTag(const CScriptBlock& tag, bool quiet);
    // Runs tags until one waits (once per frame).
    void Step();
    // A new frame admits one click and one rollover again.
    void NewFrame() { m_clickTaken = m_rolloverTaken = false; }
    // The executor goes on with the next frame: a loaded game shows its
    // scene first, and a script that loads in a loop cannot hold a frame.
    void EndStep() { m_endStep = true; }
    // Jump and Call log why they failed, at the position of the tag or
    // handler that asked.
    bool Jump(const std::string& file, const std::string& label);
    bool Call(const std::string& file, const std::string& label);
    bool Return();
    // system.ini CALL_STACK_LIMIT (below 1: this default) bounds the call
    // stack, so that a script that calls itself without end stops with an
    // error instead of eating all memory.
    static constexpr size_t kDefaultCallStackLimit = 10000;
    void EnqueueTag(const CScriptBlock& tag) { m_caret.queue.push_back(tag); }
    const CCaret& Caret() const { return m_caret; }
    CCaret& Caret() { return m_caret; }
    // The tag the executor takes next (the queue first), or null.
    const CScriptBlock* NextTag() const;
    const std::deque<CCaret>& CallStack() const { return m_callStack; }
    // "file(line)" of a tag, a line below 0 naming the tag's own source.
    std::string TagPosition(const CScriptBlock& tag) const;

    // ---- Waits
    void SetWaitReason(int reason);
    void Resume();
    int WaitReason() const { return m_caret.reason; }
    // The window's caption buttons end a wait that a module owns (a movie,
    // a request) as the module says.
    void EndModuleWait(int reason);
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

    // ---- Handlers
    bool RunHandler(const CScriptBlock& handler);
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
    bool Sync(CSerializer& serializer);
    // Only the position (which a slot must have) and the call stack, as
    // Sync writes and reads them.
    static bool SyncSavedPosition(CSerializer& serializer, CCaret& caret, std::deque<CCaret>& stack);
    // A loaded position whose tag is no longer where it was (the script was
    // edited) moves to the first equal tag of its script; both outcomes are
    // logged.
    void RepairPositions();

    // ---- Scripts edited while the game runs
    // Discards every parsed script and reloads the current one and those on
    // the call stack (positions are kept).
    void ReloadScripts();
    // Takes the edited file of a cached script (name as cached). Positions
    // in it keep their distance from the label they stand under while that
    // label's section still reaches them, else go to the label's start.
    // Variables are untouched. A form that cannot be the whole file (it ends
    // inside a tag, a quote, a comment or a lua block), that lost a label a
    // position stands under, or where a position would fall past its end is
    // not taken: an editor may still be writing it. True, with the log line
    // in why (engine charset), when the old form stays: also when the
    // script is not cached (why empty) or its file does not load.
    bool ReloadScript(const std::string& name, std::string& why);

    // Logs at the position of the tag or handler being run, else at the
    // executor's position.
    void LogHere(int level, const std::string& message);

private:
    // Reasons 1, 3 and 4; true: the loop goes on this frame, false: stop.
    // end is set when the whole update ends here.
    bool HandleInputWait(bool& end);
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

    CVelmora& m_engine;
    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    size_t m_callStackLimit = kDefaultCallStackLimit;
    // The tag or handler being run: error lines of Jump and Call name it.
    const CScriptBlock* m_positionTag = nullptr;
    int m_screenDirection = 0;
    int m_previousScreenDirection = 0;
    uint32_t m_debugSkipTarget = 0;
    int m_transitionTween = 0;
    std::map<std::string, CScriptBlock> m_eventHandlers;
    std::map<int, CScriptBlock> m_keyHandlers;
    std::map<int, CScriptBlock> m_repeatKeyHandlers;
    std::deque<CScriptBlock> m_pendingHandlers;
    bool m_endStep = false;
    // The click and the rollover taken by a handler this frame.
    bool m_clickTaken = false;
    bool m_rolloverTaken = false;
};

}  // namespace velmora
