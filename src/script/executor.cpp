/*
 * Runs script tags and moves the script position. RunTag expands a copy of a tag, logs it and
 * offers it to the Lua tag filter. It then sends it to the tag table and its extensions, else to a
 * macro, else to a Lua function. Jump, Call and Return move the caret and the call stack, and Call
 * and Return push and pop a variable scope. SetWaitReason and Resume switch the wait, emitting the
 * click-wait events and asking for autosaves. RunHandler moves to a handler's place and queues its
 * tag, and DispatchHandler limits handlers to one click and one rollover a frame, deferring them
 * during transitions and long waits. CPositionScope keeps m_positionTag on the tag being run, so
 * error lines name it.
 */
#include "script/executor.h"

#include <algorithm>
#include <utility>

#include "display/stage.h"
#include "motion/tween.h"
#include "script/attribute_check.h"
#include "script/engine_events.h"
#include "script/engine_log.h"
#include "script/engine_services.h"
#include "script/message_text.h"
#include "script/play_modes.h"
#include "script/save_data.h"
#include "script/script_host.h"
#include "script/script_loader.h"
#include "script/tag_table.h"
#include "script/velmora.h"
#include "script/velmora_variables.h"

namespace velmora {

namespace {

// A name whose first byte is 0x0B belongs to the engine, such as the handler marker. Such names
// are kept out of the tag log.
bool IsInternalName(const std::string& name) {
    return !name.empty() && name[0] == '\x0B';
}

// Marks the tag a handler queues: when no tag or macro has its name, it
// names a Lua function.
const char kAttrHandlerTag[] = "\x0Bhandler";

const char kPlaceNotFound[] = "指定された場所は見つかりません。";

// Makes a tag the position of error lines while it runs.
class CPositionScope {
public:
    // Points the slot at the tag and remembers the outer value. The destructor restores that value
    // on every return path, so nested runs hand the position back in order.
    CPositionScope(const CScriptBlock*& slot, const CScriptBlock& tag)
        : m_slot(slot), m_outer(std::exchange(slot, &tag)) {}
    ~CPositionScope() { m_slot = m_outer; }
    CPositionScope(const CPositionScope&) = delete;
    CPositionScope& operator=(const CPositionScope&) = delete;

private:
    const CScriptBlock*& m_slot;
    const CScriptBlock* m_outer;
};

}  // namespace

CExecutor::CExecutor(CVelmora& engine) : m_engine(engine) {}

void CExecutor::DropQueued() {
    m_caret.queue.clear();
    m_pendingHandlers.clear();
}

void CExecutor::Reset(const std::string& file, int callStackLimit) {
    m_caret = CCaret();
    m_caret.file = file;
    m_callStack.clear();
    m_screenDirection = m_previousScreenDirection = 0;
    m_debugSkipTarget = 0;
    m_eventHandlers.clear();
    m_keyHandlers.clear();
    m_repeatKeyHandlers.clear();
    // A limit of 0 or below takes the default of 10000; 50 stays 50.
    m_callStackLimit = callStackLimit > 0 ? static_cast<size_t>(callStackLimit) : kDefaultCallStackLimit;
}

bool CExecutor::IsSkipping() const {
    return m_engine.PlayModes().IsSkipping() || m_debugSkipTarget != 0;
}

std::string CExecutor::TagPosition(const CScriptBlock& tag) const {
    // A negative line means the tag came from its own source: line -7 of source "src" gives
    // "src(7)".
    if (tag.GetLine() < 0) return tag.GetSource() + "(" + std::to_string(-tag.GetLine()) + ")";
    return m_caret.file + "(" + std::to_string(tag.GetLine()) + ")";
}

std::string CExecutor::CaretPosition() const {
    // The caret's index is the next tag, so index-1 is the last one run. Index 0 uses tag 0, and
    // an index past the end falls back to the last tag: index 5 with 3 tags reads tags[2]. With no
    // script loaded, the line is 0.
    auto script = m_caret.file.empty() ? nullptr : m_engine.Scripts().Find(m_caret.file);
    int line = 0;
    if (script && !script->tags.empty()) {
        const size_t last = std::min<size_t>(m_caret.index ? m_caret.index - 1 : 0, script->tags.size() - 1);
        line = script->tags[last].GetLine();
    }
    return m_caret.file + "(" + std::to_string(line) + ")";
}

void CExecutor::LogHere(int level, const std::string& message) {
    if (m_positionTag)
        m_engine.LogTag(level, *m_positionTag, message);
    else
        m_engine.Log(level, CaretPosition() + ": " + message);
}

bool CExecutor::CallStackFull() {
    // The stack may hold up to the limit: with a limit of 3, the calls that take it to 1, 2 and 3
    // entries pass, and the next one is refused.
    if (m_callStack.size() < m_callStackLimit) return false;
    LogHere(1, m_engine.Text("呼び出しの深さが上限に達したため、呼び出しは行われません。") +
                   m_engine.Text("(system.ini の CALL_STACK_LIMIT: ") + std::to_string(m_callStackLimit) +
                   ")");
    return true;
}

void CExecutor::RunTag(const CScriptBlock& source, bool quiet) {
    // Expansion works on a copy so that the stored tag keeps its raw values, which the log below
    // prints.
    CScriptBlock tag = source;
    CPositionScope position(m_positionTag, tag);
    m_engine.Variables().ExpandAttributes(tag);
    if (m_engine.Variables().TakeStringLimitHit()) m_engine.LogTag(1, tag, m_engine.StringLimitText());
    if (!quiet && m_engine.EngineLog().Enabled(3) && !IsInternalName(tag.GetName())) {
        std::string attrs;
        for (const auto& [key, raw] : source.Attributes()) {
            if (IsInternalName(key)) continue;
            attrs += " " + key + "=\"" + raw + "\"";
            // A value starting with "$" also shows its expansion: x="$a" with a equal to 3 logs
            // x="$a"(3).
            if (!raw.empty() && raw[0] == '$') attrs += "(" + tag.Get(key) + ")";
        }
        if (tag.GetLine() == 0)
            m_engine.Log(3, "[" + tag.GetName() + attrs + "]");
        else
            m_engine.Log(3, TagPosition(tag) + ": [" + tag.GetName() + attrs + "]");
    }
    IScriptHost* host = m_engine.Services().Find<IScriptHost>();
    // Quiet tags and tags with a negative line skip the filter. When the filter reports an error,
    // the tag runs anyway; only a veto without an error drops it.
    if (host && !quiet && tag.GetLine() >= 0) {
        std::string error;
        const bool veto = host->FilterTag(tag, error);
        if (!error.empty())
            m_engine.Log(1, "[Lua] TagFilter " + tag.GetName() + ": " + error);
        else if (veto)
            return;
    }
    CTagTable& tags = m_engine.Tags();
    // Tag-table entries come first. Extensions run after the entry with the same call, and when an
    // attribute check is present it wraps both.
    if (const STagEntry* entry = tags.FindTag(tag.GetName())) {
        const CTagCall call(m_engine, tag, quiet);
        const auto* extensions = tags.Extensions(tag.GetName());
        auto run = [&] {
            entry->run(call);
            if (extensions)
                for (const STagEntry* extension : *extensions) extension->run(call);
        };
        if (CAttributeCheck* check = m_engine.AttributeCheck())
            check->Run(tag, *entry, extensions, run);
        else
            run();
        return;
    }
    // After macros, a name is tried as a Lua function only when the tag was queued by a handler.
    if (RunMacro(tag)) return;
    if (tag.Has(kAttrHandlerTag) && host) {
        std::string error;
        if (host->CallFunction(tag.GetName(), tag, error)) m_engine.LogTag(1, tag, error);
        return;
    }
    m_engine.LogTag(1, tag, m_engine.Text("未知のタグ、または未定義のマクロです。"));
}

bool CExecutor::RunMacro(const CScriptBlock& tag) {
    const std::vector<std::string> macroFiles = m_engine.Tags().MacroFiles();
    // Macro files are searched from the last one listed, so a later file's macro hides an earlier
    // one. A file whose Load reports failure is skipped.
    for (auto file = macroFiles.rbegin(); file != macroFiles.rend(); ++file) {
        std::string name = *file;
        if (m_engine.Scripts().Load(name)) continue;
        auto script = m_engine.Scripts().Find(name);
        if (!script || !script->labels.count(tag.GetName())) continue;
        // The macro exists; only a full call stack stops the call, and Call said so.
        if (Call(*file, tag.GetName())) return true;
        // The tag's expanded attributes become string variables of the scope that Call just
        // pushed.
        CVelmoraVariables* scope = m_engine.Variables().GetTopScope();
        for (const auto& [key, value] : tag.Attributes()) scope->SetString(key, value);
        return true;
    }
    return false;
}

bool CExecutor::Jump(const std::string& file, const std::string& label) {
    // An empty file means the current script. Load returns true on failure.
    std::string name = file.empty() ? m_caret.file : file;
    CScriptLoader& scripts = m_engine.Scripts();
    auto script = scripts.Load(name) ? nullptr : scripts.Find(name);
    if (!script) {
        LogHere(1, m_engine.Text(kPlaceNotFound) + m_engine.Text("(ファイル ") + name +
                       m_engine.Text(" がありません)"));
        return true;
    }
    uint32_t index = 0;
    // An empty label starts at tag 0.
    if (!label.empty()) {
        auto it = script->labels.find(label);
        if (it == script->labels.end()) {
            LogHere(1, m_engine.Text(kPlaceNotFound) + "(" + name + m_engine.Text(" にラベル *") + label +
                           m_engine.Text(" がありません)"));
            return true;
        }
        index = it->second;
    }
    // The caret changes only after both lookups succeed. Jumping drops the wait, its conditions,
    // the queued tags and the click glyph.
    m_caret.file = name;
    m_caret.index = index;
    m_caret.reason = WAIT_NONE;
    m_caret.ClearConditions();
    m_caret.queue.clear();
    m_engine.Services().Get<IMessageText>().RemoveClickGlyph();
    return false;
}

bool CExecutor::Call(const std::string& file, const std::string& label) {
    if (CallStackFull()) return true;
    // The caller is copied before Jump overwrites the caret, and it is pushed only once the jump
    // succeeds, so a failed call leaves the stack and scopes as they were.
    CCaret caller = m_caret;
    if (Jump(file, label)) return true;
    m_callStack.push_back(std::move(caller));
    m_engine.PlayModes().OnCall();
    m_engine.Variables().PushScope();
    return false;
}

bool CExecutor::Return() {
    // Returning with an empty stack reports failure and changes nothing. Otherwise the whole
    // caller caret comes back, including its queue and wait reason.
    if (m_callStack.empty()) return true;
    m_caret = m_callStack.back();
    m_callStack.pop_back();
    m_engine.PlayModes().OnReturn();
    m_engine.Variables().PopScope();
    return false;
}

void CExecutor::SetWaitReason(int reason) {
    // While the lock wait holds, no other reason can replace it.
    if (m_caret.reason == WAIT_LOCK) return;
    // Resume restores this value: from a click wait, SetWaitReason(WAIT_STOP) and then Resume
    // return to the click wait.
    m_caret.previousReason = m_caret.reason;
    m_caret.reason = reason;
    ISaveData* saveData = m_engine.Services().Find<ISaveData>();
    if (reason == WAIT_NONE) {
        if (m_caret.previousReason == WAIT_CLICK) m_engine.Events().Emit(EEngineEvent::CLICK_WAIT_OUT);
        m_caret.ClearConditions();
        m_engine.Services().Get<IMessageText>().RemoveClickGlyph();
    } else if (reason == WAIT_CLICK) {
        m_engine.Events().Emit(EEngineEvent::CLICK_WAIT_IN);
        if (saveData) saveData->AutoSaveCheck(IsSkipping());
    } else if (reason == WAIT_STOP) {
        if (saveData) saveData->AutoSaveCheck(IsSkipping());
    } else if (reason == WAIT_EXIT && m_caret.previousReason != WAIT_EXIT) {
        if (saveData) saveData->AutoSave();
    }
}

void CExecutor::Resume() {
    m_caret.reason = m_caret.previousReason;
}

void CExecutor::FinishTransition() {
    const int id = m_transitionTween;
    // The field is cleared before Finish runs the tween's completion, so no transition tween is
    // recorded while that completion runs.
    m_transitionTween = 0;
    m_engine.Context().Tweens()->Finish(id);
    if (CStage* stage = m_engine.Stage()) stage->EndTransition();
}

bool CExecutor::RunHandler(const CScriptBlock& handler) {
    // A handler with no name counts as a failure.
    if (handler.GetName().empty()) return true;
    CPositionScope position(m_positionTag, handler);
    const bool hasFile = handler.Has("file"), hasLabel = handler.Has("label");
    // A bare handler still gets a fresh caret, with the caller pushed so that Return resumes it.
    // Unlike Call, this pushes no variable scope.
    if (!hasFile && !hasLabel) {
        if (handler.Has("handler")) {
            if (CallStackFull()) return true;
            m_callStack.push_back(m_caret);
            m_caret = CCaret();
            m_engine.PlayModes().OnCall();
        }
    } else {
        const std::string& call = handler.Get("call");
        // A call attribute other than "0" calls; otherwise the handler jumps.
        bool failed = handler.Has("call") && call != "0" ? Call(handler.Get("file"), handler.Get("label"))
                                                         : Jump(handler.Get("file"), handler.Get("label"));
        if (failed) return true;
    }
    if (handler.Has("handler")) {
        // The queued tag carries all of the handler's attributes plus the internal marker. It is
        // queued after the move, so it runs first at the new position.
        CScriptBlock tag(handler.Get("handler"), handler.Attributes(), handler.GetLine());
        tag.SetSource(handler.GetSource());
        tag.Set(kAttrHandlerTag, "1");
        m_caret.queue.push_back(tag);
    }
    return false;
}

bool CExecutor::RunEventHandler(const char* event) {
    // A missing handler also returns true.
    auto it = m_eventHandlers.find(event);
    return it == m_eventHandlers.end() || RunHandler(it->second);
}

void CExecutor::SetEventHandler(const std::string& event, const CScriptBlock& handler) {
    if (handler.GetName().empty())
        m_eventHandlers.erase(event);
    else
        m_eventHandlers[event] = handler;
}

CScriptBlock CExecutor::HandlerBlock(const CScriptBlock& tag) const {
    CScriptBlock block = tag;
    // Filling in the file keeps the handler pointed at the script where it was set, even after the
    // caret moves elsewhere.
    if (block.Has("label") && !block.Has("file")) block.Set("file", m_caret.file);
    return block;
}

void CExecutor::DispatchHandler(int eventType, bool penetration, const CScriptBlock& handler) {
    if (m_engine.PlayModes().IsAvoidMode()) return;
    if (!penetration) {
        // Only clicks and rollovers are counted. A penetrating handler neither checks nor sets the
        // flags.
        bool* taken = eventType == ILayer::EVENT_CLICK      ? &m_clickTaken
                      : eventType == ILayer::EVENT_ROLLOVER ? &m_rolloverTaken
                                                            : nullptr;
        if (taken) {
            if (*taken) return;
            *taken = true;
        }
    }
    // A transition, or any reason numbered above WAIT_OPERATION, defers the handler until the
    // executor next steps.
    if (m_caret.reason == WAIT_TRANSITION || m_caret.reason > WAIT_OPERATION) {
        m_pendingHandlers.push_back(handler);
        return;
    }
    RunHandler(handler);
}

}  // namespace velmora
